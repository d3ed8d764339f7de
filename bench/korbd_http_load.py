#!/usr/bin/python3
"""The CPU cost of korbd's HTTP side against its gpsd side: 16 simulated receivers and no
client, then 10 gpsd clients watching JSON, then 10 page clients (each loads the page and
its state once, then follows /events) plus a Prometheus-like scrape of /metrics every second.
Reads korbd's CPU time from /proc/PID/schedstat.

usage: bench/korbd_http_load.py BUILD_DIR [SECONDS]      (default 20 s per run)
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
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
RECEIVERS = 16
CLIENTS = 10


def cpu_seconds(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1e9


def http_get(port, path):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(("GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % path).encode())
    data = b""
    while True:
        d = s.recv(1 << 16)
        if not d:
            break
        data += d
    s.close()
    return data


def run(tmp, kind):
    link = os.path.join(tmp, "links-" + kind)
    os.makedirs(link)
    sim = subprocess.Popen([os.path.join(BUILD, "sim/korb_sim"), "--receivers",
                            ",".join(["nav", "timing"] * (RECEIVERS // 2)), "--link", link],
                           stdout=subprocess.PIPE, text=True)
    ports = [sim.stdout.readline().split()[0] for _ in range(RECEIVERS)]
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, "cfg"),
               KORB_PORTS=",".join("%s=%s/%s" % (p, link, p) for p in ports))
    log = open(os.path.join(tmp, "korbd-%s.log" % kind), "w+")
    korbd = subprocess.Popen([os.path.join(BUILD, "korbd/korbd"), "--gpsd", "127.0.0.1:0",
                              "--http", "127.0.0.1:0"], env=env, stderr=log)
    gpsd_port = http_port = None
    while gpsd_port is None or http_port is None:
        time.sleep(0.1)
        log.seek(0)
        text = log.read()
        m = re.search(r"gpsd: listening on 127\.0\.0\.1:(\d+)", text)
        gpsd_port = int(m.group(1)) if m else None
        m = re.search(r"http: listening on 127\.0\.0\.1:(\d+)", text)
        http_port = int(m.group(1)) if m else None
    socks = []
    for _ in range(CLIENTS if kind != "none" else 0):
        if kind == "gpsd":
            s = socket.create_connection(("127.0.0.1", gpsd_port))
            s.sendall(b'?WATCH={"enable":true,"json":true};')
        else:
            http_get(http_port, "/")
            http_get(http_port, "/api/state")
            s = socket.create_connection(("127.0.0.1", http_port))
            s.sendall(b"GET /events HTTP/1.1\r\nHost: x\r\n\r\n")
        s.setblocking(False)
        socks.append(s)
    received = 0

    def pump(until):
        nonlocal received
        next_scrape = time.time()
        while time.time() < until:
            if kind == "http" and time.time() >= next_scrape:
                received += len(http_get(http_port, "/metrics"))
                next_scrape += 1.0
            wait = max(0, min(until, next_scrape if kind == "http" else until) - time.time())
            if not socks:
                time.sleep(wait)
                continue
            r, _, _ = select.select(socks, [], [], wait)
            for s in r:
                try:
                    received += len(s.recv(1 << 16))
                except BlockingIOError:
                    pass

    pump(time.time() + 8)  # every receiver reaches its fix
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
    if kind != "none" and received == 0:
        sys.exit("the %s clients got nothing" % kind)
    return (c1 - c0) / (t1 - t0), received / (t1 - t0)


def main():
    with tempfile.TemporaryDirectory(prefix="korbd-http-load-") as tmp:
        base, _ = run(tmp, "none")
        gpsd, gpsd_rate = run(tmp, "gpsd")
        http, http_rate = run(tmp, "http")
    print("korbd, %d receivers, no client:           %.3f %% of one core" %
          (RECEIVERS, 100 * base))
    print("  + %d gpsd JSON clients:                 %.3f %% (%.0f bytes/s)" %
          (CLIENTS, 100 * gpsd, gpsd_rate))
    print("  + %d page clients and a 1 s scrape:     %.3f %% (%.0f bytes/s)" %
          (CLIENTS, 100 * http, http_rate))
    g, h = max(0.0, gpsd - base), max(0.0, http - base)
    print("gpsd side: %.3f %% of one core; HTTP side: %.3f %%" % (100 * g, 100 * h))
    print("target: HTTP side no more than the gpsd side: %s" % ("met" if h <= g else "MISSED"))


main()
