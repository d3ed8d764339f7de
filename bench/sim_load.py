#!/usr/bin/env python3
# korb_sim's whole-process load: N simulated receivers at 1x, each pseudo-terminal opened and
# read by a client as the monitor would, for a while; prints the simulator's CPU share of one
# core (the scheduler's runtime from /proc) and its wake-ups (context switches) per second.
#
# usage: bench/sim_load.py KORB_SIM [SECONDS] [RECEIVERS]   (alternate two binaries to compare)
import os
import select
import subprocess
import sys
import termios
import time


def cpu_seconds(pid):
    # The scheduler's own runtime, in nanoseconds: finer than the tick-based times of stat.
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def switches(pid):
    n = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if "ctxt_switches" in line:
                n += int(line.split()[1])
    return n


def main():
    binary = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 16
    kinds = ",".join("timing" if i % 2 else "nav" for i in range(count))
    sim = subprocess.Popen([binary, "--receivers", kinds], stdout=subprocess.PIPE, text=True)
    fds = []
    try:
        for _ in range(count):
            path = sim.stdout.readline().split()[1]
            fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            a = termios.tcgetattr(fd)
            a[0] = 0
            a[1] = 0
            a[3] &= ~(termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN)
            a[2] |= termios.PARENB | termios.PARODD | termios.CLOCAL | termios.CREAD
            termios.tcsetattr(fd, termios.TCSANOW, a)
            fds.append(fd)
        time.sleep(2)  # past start-up and acquisition
        c0, s0, t0 = cpu_seconds(sim.pid), switches(sim.pid), time.monotonic()
        got = 0
        while time.monotonic() - t0 < seconds:
            ready, _, _ = select.select(fds, [], [], 0.5)
            for fd in ready:
                got += len(os.read(fd, 65536))
        wall = time.monotonic() - t0
        cpu = cpu_seconds(sim.pid) - c0
        wake = (switches(sim.pid) - s0) / wall
        print(f"{binary}: {count} receivers, {wall:.0f} s: cpu {100 * cpu / wall:.3f} % of a core, "
              f"{wake:.0f} wake-ups/s, {got / wall:.0f} B/s read")
    finally:
        sim.terminate()
        sim.wait()
        for fd in fds:
            os.close(fd)


if __name__ == "__main__":
    main()
