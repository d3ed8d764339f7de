#!/usr/bin/python3
"""korbd's soak: 16 simulated receivers (8 timing) at 38400 baud on pseudo-terminals, 32 gpsd clients (half
watching every receiver, half one receiver each), 4 raw relay clients, a metrics scrape every
second and 4 page clients on /events, for MINUTES of real time. Checks that every gpsd client
got a TPV of each receiver it watches for every second without a gap, that each relay client
got the receiver's bytes in order without a loss (against the simulator's record), that every
scrape answered, that the event streams kept flowing, and that korbd's RSS, sampled every
minute, stays within 10 % of its value after 5 minutes; prints CPU per component.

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
import urllib.request

BUILD = sys.argv[1]
MINUTES = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
RECEIVERS = 16
CLIENTS = 32
WARMUP = 20  # seconds for every receiver to reach its fix
RSS_BASE = 5 * 60  # seconds of running after which the RSS is the reference
RELAYS = 4
PAGES = 4
BAUD = 38400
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


class Raw:
    """A relay or event stream client: keeps what arrives and when it last did."""

    def __init__(self, port, request=b""):
        self.s = socket.create_connection(("127.0.0.1", port))
        if request:
            self.s.sendall(request)
        self.s.setblocking(False)
        self.data = bytearray()
        self.last = time.time()
        self.longest = 0.0
        self.closed = False

    def pump(self, counting):
        try:
            d = self.s.recv(1 << 16)
        except BlockingIOError:
            return
        if not d:
            self.closed = True
            return
        now = time.time()
        if counting:
            self.longest = max(self.longest, now - self.last)
        self.last = now
        self.data += d


def recorded(record, com):
    """Every byte the simulator sent on COMn, in order."""
    out = bytearray()
    with open(record) as f:
        for line in f:
            parts = line.split()
            if len(parts) > 3 and parts[1] == com and parts[2] == "out":
                out += bytes(int(h, 16) for h in parts[3:])
    return out


def main():
    # Short paths: a WATCH naming a device must stay within the protocol's 80 characters.
    tmp = tempfile.mkdtemp(prefix="ks-", dir="/tmp")
    link = os.path.join(tmp, "l")
    personalities = ",".join(["nav", "timing"] * (RECEIVERS // 2))
    record = os.path.join(tmp, "record.txt")
    sim = subprocess.Popen([os.path.join(BUILD, "sim/korb_sim"), "--receivers", personalities,
                            "--link", link, "--record", record, "--baud", str(BAUD)],
                           stdout=subprocess.PIPE, text=True)
    ports = [sim.stdout.readline().split()[0] for _ in range(RECEIVERS)]
    paths = [os.path.join(link, p) for p in ports]
    os.makedirs(os.path.join(tmp, "cfg", "Corvane"))
    with open(os.path.join(tmp, "cfg", "Corvane", "korbd.conf"), "w") as f:
        for i, com in enumerate(ports):
            f.write("[%s]\nline = %d 8-O-1\n" % (com, BAUD))
            if i < RELAYS:
                f.write("relay_tcp = 127.0.0.1:0\n")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, "cfg"),
               KORB_PORTS=",".join("%s=%s" % kv for kv in zip(ports, paths)))
    log_path = os.path.join(tmp, "korbd.log")
    log = open(log_path, "w+")
    korbd = subprocess.Popen([os.path.join(BUILD, "korbd/korbd"), "--gpsd", "127.0.0.1:0",
                              "--http", "127.0.0.1:0", "--max-clients", "64"], env=env,
                             stderr=log)
    port = http = None
    relay_ports = {}
    end = time.time() + 20
    while time.time() < end and korbd.poll() is None and (
            port is None or http is None or len(relay_ports) < RELAYS):
        time.sleep(0.1)
        log.seek(0)
        text = log.read()
        m = re.search(r"gpsd: listening on 127\.0\.0\.1:(\d+)", text)
        port = int(m.group(1)) if m else None
        m = re.search(r"http: listening on 127\.0\.0\.1:(\d+)", text)
        http = int(m.group(1)) if m else None
        relay_ports = dict(re.findall(r"(COM\d+) tcp relay: listening on 127\.0\.0\.1:(\d+)",
                                      text))
    if port is None or http is None or len(relay_ports) < RELAYS:
        sys.exit("korbd did not start:\n" + open(log_path).read())
    relays = {com: Raw(int(p)) for com, p in relay_ports.items()}
    pages = [Raw(http, b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") for _ in range(PAGES)]
    scrapes = scrape_failures = 0
    next_scrape = time.time() + 1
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
        raws = list(relays.values()) + pages
        r, _, _ = select.select([c.s for c in clients + raws if not c.closed], [], [], 0.2)
        by_sock = {c.s: c for c in clients + raws}
        for s in r:
            by_sock[s].pump(counting)
        if time.time() >= next_scrape:
            next_scrape += 1
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % http, timeout=2) as m:
                    ok = m.status == 200 and b"korb_" in m.read()
            except OSError:
                ok = False
            scrapes += 1
            scrape_failures += not ok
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
    for com, c in relays.items():
        whole = recorded(record, com)
        # The relay client joined late: its bytes are one unbroken stretch of the record.
        if c.closed or len(c.data) < 1000 or bytes(c.data) not in whole:
            failures.append("relay %s: %d bytes, not one stretch of the %d recorded" %
                            (com, len(c.data), len(whole)))
    for i, p in enumerate(pages):
        if p.closed or p.longest > 5 or not p.data.startswith(b"HTTP/1.1 200"):
            failures.append("page client %d: closed=%s, longest silence %.1f s" %
                            (i, p.closed, p.longest))
    if scrape_failures:
        failures.append("%d of %d scrapes failed" % (scrape_failures, scrapes))
    expected = sum(len([c.device] if c.device else paths) for c in clients) * seconds
    got = sum(c.tpvs for c in clients)
    base = next((kib for minute, kib in rss if minute >= RSS_BASE // 60), None)
    if base is not None:
        off = [(m, kib) for m, kib in rss if m >= RSS_BASE // 60 and abs(kib - base) > base / 10]
        if off:
            failures.append("RSS more than 10 %% off its %d KiB at 5 minutes: %s" % (base, off))
    print("soak: %.1f minutes, %d receivers at %d baud, %d gpsd clients" %
          ((t1 - start) / 60, RECEIVERS, BAUD, CLIENTS))
    print("TPVs received after the warm-up: %d of about %d expected, gaps: %d" %
          (got, expected, sum(len(c.gaps) for c in clients)))
    print("relay clients: %s bytes, every one in order" %
          ", ".join("%s %d" % (com, len(c.data)) for com, c in relays.items()))
    print("metrics scrapes: %d, failed %d; event streams: %d, longest silence %.1f s" %
          (scrapes, scrape_failures, PAGES, max(p.longest for p in pages)))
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
