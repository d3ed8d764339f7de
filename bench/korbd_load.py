#!/usr/bin/python3
"""korbd's CPU cost under load: 16 simulated receivers (korb_sim on pseudo-terminals) and 0,
then 32, gpsd clients watching JSON, each reading everything. Reads korbd's user+system time
from /proc (schedstat, nanoseconds) and prints the cost per receiver-second and per connected client.

usage: bench/korbd_load.py BUILD_DIR [SECONDS]      (default 30 s per run)
"""
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1]
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
RECEIVERS = 16
CLIENTS = 32
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    # schedstat counts nanoseconds on the CPU; stat only whole clock ticks.
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0]) / 1e9
    except OSError:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def run(tmp, clients):
    link = os.path.join(tmp, "links-%d" % clients)
    os.makedirs(link)
    personalities = ",".join(["nav", "timing"] * (RECEIVERS // 2))
    sim = subprocess.Popen([os.path.join(BUILD, "sim/korb_sim"), "--receivers", personalities,
                            "--link", link], stdout=subprocess.PIPE, text=True)
    ports = [sim.stdout.readline().split()[0] for _ in range(RECEIVERS)]
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, "cfg"),
               KORB_PORTS=",".join("%s=%s/%s" % (p, link, p) for p in ports))
    log = open(os.path.join(tmp, "korbd-%d.log" % clients), "w+")
    korbd = subprocess.Popen([os.path.join(BUILD, "korbd/korbd"), "--gpsd", "127.0.0.1:0", "--http", "off",
                              "--max-clients", "64"], env=env, stderr=log)
    port = None
    while port is None:
        time.sleep(0.1)
        log.seek(0)
        m = re.search(r"listening on 127\.0\.0\.1:(\d+)", log.read())
        port = int(m.group(1)) if m else None
    socks = []
    for _ in range(clients):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b'?WATCH={"enable":true,"json":true};')
        s.setblocking(False)
        socks.append(s)
    # Let every receiver reach its fix before measuring.
    warm_end = time.time() + 8
    received = 0

    def pump(until):
        nonlocal received
        while time.time() < until:
            if not socks:
                time.sleep(until - time.time())
                break
            r, _, _ = select.select(socks, [], [], max(0, until - time.time()))
            for s in r:
                try:
                    received += len(s.recv(1 << 16))
                except BlockingIOError:
                    pass

    pump(warm_end)
    received = 0
    c0, t0 = cpu_seconds(korbd.pid), time.time()
    pump(t0 + SECONDS)
    c1, t1 = cpu_seconds(korbd.pid), time.time()
    korbd.send_signal(signal.SIGTERM)
    korbd.wait(10)
    sim.send_signal(signal.SIGINT)
    sim.wait(10)
    for s in socks:
        s.close()
    log.seek(0)
    text = log.read()
    if text.count(": opened ") != RECEIVERS:
        sys.exit("not every receiver opened:\n" + text)
    if clients and received == 0:
        sys.exit("the clients got nothing:\n" + text)
    return (c1 - c0) / (t1 - t0), received / (t1 - t0)


def main():
    with tempfile.TemporaryDirectory(prefix="korbd-load-") as tmp:
        base, _ = run(tmp, 0)
        loaded, rate = run(tmp, CLIENTS)
    per_receiver = base / RECEIVERS
    per_client = max(0.0, loaded - base) / CLIENTS
    print("korbd, %d receivers, no client:  %.3f %% of one core" % (RECEIVERS, 100 * base))
    print("korbd, %d receivers, %d clients: %.3f %% of one core (%.0f bytes/s to clients)" %
          (RECEIVERS, CLIENTS, 100 * loaded, rate))
    print("per receiver-second: %.1f us CPU" % (per_receiver * 1e6))
    print("per connected client (16 receivers): %.1f us CPU per second" % (per_client * 1e6))
    print("target: under 1 %% of one core in total: %s" % ("met" if loaded < 0.01 else "MISSED"))


main()
