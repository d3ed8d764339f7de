#!/usr/bin/python3
"""korbd's soak: 16 simulated receivers (8 timing) on pseudo-terminals, 32 gpsd clients (half
watching every receiver, half one receiver each) for MINUTES of real time. Checks that every
client got a TPV of each receiver it watches for every second, without a gap, and that korbd's
RSS, sampled every minute, stays within 10 % of its value after 5 minutes; prints CPU per
component.

usage: bench/korbd_soak.py BUILD_DIR [MINUTES]      (default 60)
"""
import calendar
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
MINUTES = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
RECEIVERS = 16
CLIENTS = 32
WARMUP = 20  # seconds for every receiver to reach its fix
RSS_BASE = 5 * 60  # seconds of running after which the RSS is the reference
TPV = re.compile(rb'\{"class":"TPV","device":"([^"]+)","mode":3.*?"time":"([^".]+)(?:\.\d+)?Z"')


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


class Client:
    def __init__(self, port, device):
        self.s = socket.create_connection(("127.0.0.1", port))
        watch = '{"enable":true,"json":true%s}' % (',"device":"%s"' % device if device else "")
        self.s.sendall(("?WATCH=" + watch + ";").encode())
        self.s.setblocking(False)
        self.device = device
        self.buf = b""
        self.last = {}  # device: last TPV second
        self.gaps = []  # (device, from, to)
        self.tpvs = 0
        self.closed = False

    def pump(self, counting):
        try:
            d = self.s.recv(1 << 16)
        except BlockingIOError:
            return
        if not d:
            self.closed = True
            return
        self.buf += d
        *lines, self.buf = self.buf.split(b"\n")
        for l in lines:
            m = TPV.match(l)
            if not m:
                continue
            dev = m.group(1).decode()
            t = calendar.timegm(time.strptime(m.group(2).decode(), "%Y-%m-%dT%H:%M:%S"))
            prev = self.last.get(dev)
            if counting and prev is not None and t != prev + 1:
                self.gaps.append((dev, prev, t))
            self.last[dev] = t
            if counting:
                self.tpvs += 1


def main():
    # Short paths: a WATCH naming a device must stay within the protocol's 80 characters.
    tmp = tempfile.mkdtemp(prefix="ks-", dir="/tmp")
    link = os.path.join(tmp, "l")
    personalities = ",".join(["nav", "timing"] * (RECEIVERS // 2))
    sim = subprocess.Popen([os.path.join(BUILD, "sim/korb_sim"), "--receivers", personalities,
                            "--link", link], stdout=subprocess.PIPE, text=True)
    ports = [sim.stdout.readline().split()[0] for _ in range(RECEIVERS)]
    paths = [os.path.join(link, p) for p in ports]
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, "cfg"),
               KORB_PORTS=",".join("%s=%s" % kv for kv in zip(ports, paths)))
    log_path = os.path.join(tmp, "korbd.log")
    log = open(log_path, "w+")
    korbd = subprocess.Popen([os.path.join(BUILD, "korbd/korbd"), "--gpsd", "127.0.0.1:0",
                              "--max-clients", "64"], env=env, stderr=log)
    port = None
    while port is None and korbd.poll() is None:
        time.sleep(0.1)
        log.seek(0)
        m = re.search(r"listening on 127\.0\.0\.1:(\d+)", log.read())
        port = int(m.group(1)) if m else None
    if port is None:
        sys.exit("korbd did not start:\n" + open(log_path).read())
    clients = [Client(port, None if i < CLIENTS // 2 else paths[i % RECEIVERS])
               for i in range(CLIENTS)]
    start = time.time()
    end = start + MINUTES * 60
    cpu0 = None
    rss, next_sample = [], start + 60
    while time.time() < end and korbd.poll() is None:
        counting = time.time() > start + WARMUP
        if counting and cpu0 is None:
            cpu0 = (time.time(), cpu_seconds(korbd.pid), cpu_seconds(sim.pid),
                    os.times().user + os.times().system)
        r, _, _ = select.select([c.s for c in clients if not c.closed], [], [], 0.5)
        by_sock = {c.s: c for c in clients}
        for s in r:
            by_sock[s].pump(counting)
        if time.time() >= next_sample:
            rss.append((round((time.time() - start) / 60), rss_kib(korbd.pid)))
            print("minute %d: korbd RSS %d KiB" % rss[-1], flush=True)
            next_sample += 60
    alive = korbd.poll() is None
    t1 = time.time()
    cpu = ((cpu_seconds(korbd.pid) - cpu0[1]) / (t1 - cpu0[0]),
           (cpu_seconds(sim.pid) - cpu0[2]) / (t1 - cpu0[0]),
           (os.times().user + os.times().system - cpu0[3]) / (t1 - cpu0[0])) if alive else None
    korbd.send_signal(signal.SIGTERM)
    rc = korbd.wait(10)
    sim.send_signal(signal.SIGINT)
    sim.wait(10)

    failures = []
    if not alive or rc != 0:
        failures.append("korbd ended early or with status %s" % rc)
    seconds = int(t1 - start - WARMUP)
    for i, c in enumerate(clients):
        watched = [c.device] if c.device else paths
        missing = [d for d in watched if d not in c.last]
        if c.closed or missing or c.gaps:
            failures.append("client %d: closed=%s, no TPV of %s, gaps %s" %
                            (i, c.closed, missing, c.gaps[:5]))
    expected = sum(len([c.device] if c.device else paths) for c in clients) * seconds
    got = sum(c.tpvs for c in clients)
    base = next((kib for minute, kib in rss if minute >= RSS_BASE // 60), None)
    if base is not None:
        off = [(m, kib) for m, kib in rss if m >= RSS_BASE // 60 and abs(kib - base) > base / 10]
        if off:
            failures.append("RSS more than 10 %% off its %d KiB at 5 minutes: %s" % (base, off))
    print("soak: %.1f minutes, %d receivers, %d gpsd clients" % ((t1 - start) / 60, RECEIVERS,
                                                                  CLIENTS))
    print("TPVs received after the warm-up: %d of about %d expected, gaps: %d" %
          (got, expected, sum(len(c.gaps) for c in clients)))
    print("korbd RSS KiB by minute: %s" % " ".join("%d:%d" % x for x in rss))
    if cpu:
        print("CPU (share of one core): korbd %.2f %%, korb_sim %.2f %%, clients %.2f %%" %
              tuple(100 * x for x in cpu))
    for f in failures:
        print("FAIL:", f)
    if failures:
        print("korbd log:", log_path)
        sys.exit(1)
    print("soak: ok")


main()
