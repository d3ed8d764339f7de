#!/usr/bin/python3
"""korbd end to end: korb_sim receivers on pseudo-terminals, korbd on a free loopback port,
and real clients: the stock gpsd client library, raw sockets, a client that never reads, and
the command line's exit statuses.

usage: korbd_e2e.py MODE KORB_SIM KORBD [GPS_CLIENT]
MODE: libgps, raw, slow, reopen, cli; crowd, readers, hostile, signals, ser2net, mute (drills of
hostile clients, signals, a peer that goes and one that never acknowledges a line change); http, metrics, browser (the HTTP side: raw requests,
promtool and a real prometheus, headless Chromium). KORB_SCREENSHOT=FILE keeps the browser's
screenshot of the page.
"""
import base64
import json
import select
import urllib.request
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

MODE, SIM, KORBD = sys.argv[1], sys.argv[2], sys.argv[3]
GPS_CLIENT = sys.argv[4] if len(sys.argv) > 4 else None
failures = []
daemons = []  # every korbd started, for its log on failure


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


class Sim:
    def __init__(self, tmp, receivers="nav,timing"):
        self.link = os.path.join(tmp, "links")
        os.makedirs(self.link, exist_ok=True)
        self.record = os.path.join(tmp, "record-%d.txt" % time.monotonic_ns())
        self.proc = subprocess.Popen(
            [SIM, "--receivers", receivers, "--link", self.link, "--record", self.record],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.ports = {}
        for _ in receivers.split(","):
            line = self.proc.stdout.readline().split()
            self.ports[line[0]] = os.path.join(self.link, line[0])

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(10)

    def env(self):
        return ",".join("%s=%s" % kv for kv in sorted(self.ports.items()))

    def frames(self, com):
        """Packets the receiver on COMn sent, in order, as (code, data)."""
        data = bytearray()
        with open(self.record) as f:
            for line in f:
                parts = line.split()
                if len(parts) > 3 and parts[1] == com and parts[2] == "out":
                    data += bytes(int(h, 16) for h in parts[3:])
        out, i, n = [], 0, len(data)
        while i < n - 1:
            if data[i] != 0x10 or data[i + 1] in (0x10, 0x03):
                i += 1
                continue
            code, j, body = data[i + 1], i + 2, bytearray()
            while j < n - 1:
                if data[j] == 0x10:
                    if data[j + 1] == 0x10:
                        body.append(0x10)
                        j += 2
                        continue
                    if data[j + 1] == 0x03:
                        out.append((code, bytes(body)))
                    break
                body.append(data[j])
                j += 1
            i = j
        return out

    def positions(self, com):
        """Latitude and longitude in degrees of every position report, in order."""
        deg = 180 / 3.141592653589793
        got = []
        for code, d in self.frames(com):
            if code == 0x4A and len(d) == 20:
                lat, lon = struct.unpack(">ff", d[0:8])
            elif code == 0x84 and len(d) == 36:
                lat, lon = struct.unpack(">dd", d[0:16])
            elif code == 0x8F and len(d) == 68 and d[0] == 0xAC:
                lat, lon = struct.unpack(">dd", d[36:52])
            else:
                continue
            got.append((lat * deg, lon * deg))
        return got

    def selections(self, com):
        """The used satellites of every 0x6D, in order; a negative PRN is tracked, not used."""
        got = []
        for code, d in self.frames(com):
            if code == 0x6D and len(d) >= 17:
                nsv = d[0] >> 4
                prns = struct.unpack("%db" % min(nsv, len(d) - 17), d[17:17 + nsv])
                got.append(sorted(p for p in prns if p > 0))
        return got


class Korbd:
    def __init__(self, tmp, ports_env, *args):
        env = dict(os.environ, KORB_PORTS=ports_env, XDG_CONFIG_HOME=os.path.join(tmp, "cfg"))
        self.log_path = os.path.join(tmp, "korbd-%d.log" % time.monotonic_ns())
        self.log = open(self.log_path, "w+")
        # The HTTP listener takes a free port too, unless the test names one.
        http = [] if any(a.startswith("--http") for a in args) else ["--http", "127.0.0.1:0"]
        self.proc = subprocess.Popen([KORBD, "--gpsd", "127.0.0.1:0", *http, *args], env=env,
                                     stdout=self.log, stderr=self.log)
        self.port = None
        daemons.append(self)
        end = time.time() + 10
        while self.port is None and time.time() < end and self.proc.poll() is None:
            m = re.search(r"gpsd: listening on 127\.0\.0\.1:(\d+)", self.text())
            if m:
                self.port = int(m.group(1))
            time.sleep(0.05)
        check(self.port is not None, "korbd listens; log: " + self.text())

    def text(self):
        with open(self.log_path) as f:
            return f.read()

    def http_port(self):
        m = re.search(r"http: listening on 127\.0\.0\.1:(\d+)", self.text())
        return int(m.group(1)) if m else None

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        rc = self.proc.wait(10)
        check(rc == 0, "korbd ends with status 0 on SIGTERM, got %s" % rc)


class Lines:
    """A raw client: lines as they come, with a time limit."""

    def __init__(self, port, rcvbuf=0):
        self.s = socket.socket()
        if rcvbuf:
            self.s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.s.connect(("127.0.0.1", port))
        self.buf = b""

    def send(self, text):
        self.s.sendall(text.encode("latin-1"))

    def line(self, wait=3.0):
        end = time.time() + wait
        while b"\n" not in self.buf:
            left = end - time.time()
            if left <= 0:
                return None
            self.s.settimeout(left)
            try:
                d = self.s.recv(65536)
            except socket.timeout:
                return None
            if not d:
                return None
            self.buf += d
        line, self.buf = self.buf.split(b"\n", 1)
        return line + b"\n"

    def until(self, pattern, wait=8.0):
        end = time.time() + wait
        seen = []
        while time.time() < end:
            l = self.line(end - time.time())
            if l is None:
                break
            seen.append(l)
            if re.search(pattern, l):
                return l, seen
        return None, seen


def mode_libgps(tmp):
    sim = Sim(tmp)
    k = Korbd(tmp, sim.env())
    out = subprocess.run([GPS_CLIENT, "127.0.0.1", str(k.port), "10"], capture_output=True,
                         text=True, timeout=30)
    check(out.returncode == 0, "libgps client status 0: " + out.stderr)
    lines = out.stdout.splitlines()
    check(any(l == "VERSION 1.0.0 3.14" or re.fullmatch(r"VERSION \S+ 3\.14", l) for l in lines),
          "VERSION with protocol 3.14")
    for com, path in sim.ports.items():
        tpv = [l.split() for l in lines if l.startswith("TPV " + path + " ")]
        sky = [l.split() for l in lines if l.startswith("SKY " + path + " ")]
        check(len(tpv) >= 3, "%s: at least three TPV reports, got %d" % (com, len(tpv)))
        check(len(sky) >= 3, "%s: at least three SKY reports, got %d" % (com, len(sky)))
        if not tpv or not sky:
            continue
        last = tpv[-1]
        check(last[2] == "3", "%s: a 3D fix, got mode %s" % (com, last[2]))
        lat, lon = float(last[3]), float(last[4])
        recent = sim.positions(com)[-4:]
        check(any(abs(lat - a) <= 1e-6 and abs(lon - b) <= 1e-6 for a, b in recent),
              "%s: fix %.9f %.9f within 1e-6 deg of one of the latest reports %s" %
              (com, lat, lon, recent))
        # Noise moves every fix: the match above is the latest report, not the start position.
        check(len(set(recent)) > 1, "%s: the simulated position moves" % com)
        s = sky[-1]
        visible, used = int(s[2]), int(s[3])
        sats = dict(p.split(":") for p in s[4:])
        used_prns = sorted(int(p) for p, u in sats.items() if u == "1")
        check(visible == len(sats) and visible >= 4, "%s: satellites listed: %s" % (com, s))
        check(used == len(used_prns), "%s: uSat matches the used flags" % com)
        check(used_prns in sim.selections(com)[-3:],
              "%s: used flags %s are the receiver's selection %s" %
              (com, used_prns, sim.selections(com)[-3:]))
        check(any(u == "0" for u in sats.values()), "%s: a tracked but unused satellite" % com)
    k.stop()
    sim.stop()


def mode_raw(tmp):
    sim = Sim(tmp, "nav")
    k = Korbd(tmp, sim.env())
    path = sim.ports["COM1"]
    c = Lines(k.port)
    first = c.line()
    check(first is not None and first.startswith(b'{"class":"VERSION"') and
          first.endswith(b"\r\n"), "VERSION first, CR LF ended: %r" % first)
    # gps3: no ';', no newline.
    c.send('?WATCH={"enable":true,"json":true}')
    l, seen = c.until(rb'"class":"WATCH"', 3)
    check(l is not None and any(b'"class":"DEVICES"' in x and path.encode() in x for x in seen),
          "DEVICES then WATCH for a request without terminator: %r" % seen)
    l, seen = c.until(rb'"class":"TPV".*"mode":3', 10)
    check(l is not None, "a 3D TPV after the unterminated WATCH")
    # A request line far over the limit: ERROR, and the connection goes on.
    c.send('?WATCH={"device":"' + "x" * 5000 + '"}\n')
    l, seen = c.until(rb'"class":"ERROR"', 3)
    check(l is not None, "ERROR for a 5000-byte request")
    c.send("?VERSION;")
    l, seen = c.until(rb'"class":"VERSION"', 3)
    check(l is not None, "VERSION after the oversized request")
    # OpenCPN: "class" inside, NMEA only, no terminator, on a second connection.
    n = Lines(k.port)
    n.line()
    n.send('?WATCH={"class":"WATCH", "nmea":true}')
    l, seen = n.until(rb"^\$GPGGA,\d{6}\.\d\d,\d{4}\.\d+,[NS],\d{5}\.\d+,[EW],1,", 8)
    check(l is not None, "pseudo-NMEA GGA with a fix for OpenCPN's request: %r" % seen[-3:])
    l, seen = n.until(rb"^\$GPGSV", 4)
    check(l is not None, "pseudo-NMEA GSV")
    # Every line of a few seconds of everything stays under 4096 bytes.
    c.send('?WATCH={"enable":true,"json":true,"nmea":true,"pps":true};?POLL;?DEVICES;')
    end, longest, count = time.time() + 4, 0, 0
    while time.time() < end:
        l = c.line(end - time.time())
        if l is None:
            break
        count += 1
        longest = max(longest, len(l))
        check(l.endswith(b"\r\n"), "CR LF line end: %r" % l[-20:])
    check(count > 10 and longest < 4096, "%d lines, longest %d bytes" % (count, longest))
    k.stop()
    sim.stop()


def tpv_gaps(c, paths, seconds):
    """Largest gap between TPVs of each device, watched for the given seconds."""
    last = {p: time.time() for p in paths}
    gap = {p: 0.0 for p in paths}
    end = time.time() + seconds
    while time.time() < end:
        l = c.line(end - time.time())
        if l is None:
            break
        m = re.match(rb'\{"class":"TPV","device":"([^"]+)","mode":3', l)
        if m:
            p = m.group(1).decode()
            now = time.time()
            gap[p] = max(gap[p], now - last[p])
            last[p] = now
    now = time.time()
    return {p: max(gap[p], now - last[p]) for p in paths}


def mode_slow(tmp):
    sim = Sim(tmp)
    k = Korbd(tmp, sim.env())
    paths = list(sim.ports.values())
    stuck = Lines(k.port, rcvbuf=2048)
    stuck.send('?WATCH={"enable":true,"json":true,"nmea":true,"pps":true};')
    live = Lines(k.port)
    live.send('?WATCH={"enable":true,"json":true};')
    l, _ = live.until(rb'"class":"TPV".*"mode":3', 12)
    check(l is not None, "the reading client gets a fix")
    gaps = tpv_gaps(live, paths, 10)
    check(all(g < 2.5 for g in gaps.values()),
          "a TPV of every receiver at least every 2.5 s beside a client that never reads: %s" %
          gaps)
    check(k.proc.poll() is None, "korbd still runs")
    k.stop()
    sim.stop()


def mode_reopen(tmp):
    sim = Sim(tmp, "nav")
    k = Korbd(tmp, sim.env())
    c = Lines(k.port)
    c.send('?WATCH={"enable":true,"json":true};')
    l, _ = c.until(rb'"class":"TPV".*"mode":3', 12)
    check(l is not None, "a fix before the line goes")
    sim.stop()  # the pseudo-terminal goes away, the link with it
    l, seen = c.until(rb'"class":"DEVICE","path"', 6)
    check(l is not None and b"activated" not in l, "DEVICE without activated when it goes: %r" % l)
    sim2 = Sim(tmp, "nav")  # the same link path, a new pseudo-terminal
    l, seen = c.until(rb'"class":"DEVICE".*"activated"', 10)
    check(l is not None, "DEVICE activated again after the reopen")
    l, _ = c.until(rb'"class":"TPV".*"mode":3', 15)
    check(l is not None, "fixes again after the reopen, without a restart")
    log = k.text()
    check("COM1: " in log and "reopening" in log, "the loss is logged: " + log)
    check(len(re.findall(r"COM1: opened", log)) == 2, "opened twice: " + log)
    k.stop()
    sim2.stop()


def run(args, env_extra=None, wait=5):
    env = dict(os.environ, **(env_extra or {}))
    return subprocess.run([KORBD, *args], capture_output=True, text=True, timeout=wait, env=env)


def mode_cli(tmp):
    env = {"KORB_PORTS": "", "XDG_CONFIG_HOME": os.path.join(tmp, "cfg")}
    r = run(["--version"], env)
    check(r.returncode == 0 and re.fullmatch(r"korbd \S+\n", r.stdout), "--version: %r" % r.stdout)
    r = run(["--help"], env)
    check(r.returncode == 0 and "--gpsd" in r.stdout and "--config" in r.stdout, "--help")
    r = run(["--frobnicate"], env)
    check(r.returncode == 2 and "unknown option '--frobnicate'" in r.stderr, "usage error: 2")
    bad = os.path.join(tmp, "bad.conf")
    with open(bad, "w") as f:
        f.write("ports = all\ncolour = blue\n[COM1]\nline = 9600 9-O-1\n")
    r = run(["--config", bad], env)
    check(r.returncode == 1 and bad + ":2: unknown key 'colour'" in r.stderr and
          bad + ":4: line: not a line" in r.stderr, "config errors: status 1, named: " + r.stderr)
    r = run(["--config", os.path.join(tmp, "missing.conf")], env)
    check(r.returncode == 1 and "cannot read the config file" in r.stderr, "missing --config")
    # The default file is read from XDG_CONFIG_HOME.
    os.makedirs(os.path.join(tmp, "cfg", "Corvane"), exist_ok=True)
    with open(os.path.join(tmp, "cfg", "Corvane", "korbd.conf"), "w") as f:
        f.write("max_clients = many\n")
    r = run([], env)
    check(r.returncode == 1 and "korbd.conf:1: max_clients:" in r.stderr, "default config")
    os.remove(os.path.join(tmp, "cfg", "Corvane", "korbd.conf"))
    # A taken port: status 1, named.
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen()
    taken = s.getsockname()[1]
    r = run(["--gpsd", "127.0.0.1:%d" % taken], env)
    check(r.returncode == 1 and "port is taken by another program (a gpsd may run there)" in
          r.stderr, "taken port: status 1: " + r.stderr)
    s.close()
    # SIGHUP rereads the config: a second listen address appears, the bad file is refused.
    good = os.path.join(tmp, "good.conf")
    s2 = socket.socket()
    s2.bind(("127.0.0.1", 0))
    second = s2.getsockname()[1]
    s2.close()
    with open(good, "w") as f:
        f.write("log_level = info\n")
    k = Korbd(tmp, "", "--config", good)
    with open(good, "w") as f:
        f.write("gpsd = 127.0.0.1:%d\n" % second)
    k.proc.send_signal(signal.SIGHUP)
    end = time.time() + 5
    while time.time() < end and ("listening on 127.0.0.1:%d" % second) not in k.text():
        time.sleep(0.05)
    # The switch still wins over the file's gpsd key, so the first address stays.
    check(("listening on 127.0.0.1:%d" % second) not in k.text(), "the switch wins on SIGHUP")
    with open(good, "w") as f:
        f.write("nonsense\n")
    k.proc.send_signal(signal.SIGHUP)
    end = time.time() + 5
    while time.time() < end and "config not changed" not in k.text():
        time.sleep(0.05)
    check("config not changed" in k.text() and k.proc.poll() is None,
          "a bad config on SIGHUP is refused and korbd goes on: " + k.text())
    c = Lines(k.port)
    check((c.line() or b"").startswith(b'{"class":"VERSION"'), "still serving after SIGHUP")
    k.stop()


def get(port, path, timeout=5):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=timeout) as r:
        return r.status, r.headers, r.read().decode("utf-8")


def raw_request(port, data, wait=3.0):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(data)
    s.settimeout(wait)
    got = b""
    try:
        while b"\r\n\r\n" not in got:
            d = s.recv(65536)
            if not d:
                break
            got += d
    except socket.timeout:
        pass
    s.close()
    return got.decode("latin-1")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def wait_until(f, wait):
    end = time.time() + wait
    while time.time() < end:
        v = f()
        if v:
            return v
        time.sleep(0.2)
    return None


def mode_http(tmp):
    sim = Sim(tmp)
    k = Korbd(tmp, sim.env())
    port = k.http_port()
    check(port is not None, "http listener named in the log")
    # The first paint carries the satellite table: the page works without the script.
    def painted():
        _, _, page = get(port, "/")
        return page if all(page.count("<td>yes</td>") and ("card-" + c) in page
                           for c in sim.ports) else None
    page = wait_until(painted, 10) or get(port, "/")[2]
    for com in sim.ports:
        card = page[page.find('id="card-%s"' % com):]
        check('<table class="sats">' in card and "used /" in card and "3D fix" in card,
              "%s: the first paint shows the fix and the satellite table" % com)
    check(page.count('class="sat used"') >= 4, "the sky plot has dots in the first paint")
    status, headers, state = get(port, "/api/state")
    state = json.loads(state)
    check(status == 200 and [r["port"] for r in state["receivers"]] == sorted(sim.ports),
          "/api/state lists every receiver")
    # Only the page's own files: tricks reach nothing, other methods are refused.
    for path in ["/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "//etc/passwd",
                 "/page.js/../../etc/passwd", "/web/", "/korbd/web/page.js", "/index.html/.",
                 "/.git/config", "/page.js%00.html"]:
        r = raw_request(port, ("GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % path).encode())
        check(r.startswith("HTTP/1.1 404"), "%s: 404, got %r" % (path, r[:40]))
    for method in ["POST", "PUT", "DELETE", "PATCH", "CONNECT", "TRACE"]:
        r = raw_request(port, ("%s / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n" %
                               method).encode())
        check(r.startswith("HTTP/1.1 405"), "%s: 405, got %r" % (method, r[:40]))
    r = raw_request(port, b"GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + b"a" * 20000 + b"\r\n\r\n")
    check(r.startswith("HTTP/1.1 431"), "oversized request head: 431, got %r" % r[:40])
    r = raw_request(port, b"HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
    check(r.startswith("HTTP/1.1 200") and "version=0.0.4" in r and r.endswith("\r\n\r\n"),
          "HEAD /metrics: headers only")
    # The event stream: an event per receiver each second.
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /events HTTP/1.1\r\nHost: x\r\n\r\n")
    data, end = b"", time.time() + 3.5
    s.settimeout(0.5)
    while time.time() < end:
        try:
            data += s.recv(65536)
        except socket.timeout:
            pass
    s.close()
    text = data.decode("utf-8", "replace")
    check("text/event-stream" in text and "retry: 2000" in text, "event stream headers")
    for com in sim.ports:
        n = text.count('"port":"%s"' % com)
        check(3 <= n <= 6, "%s: one event a second, got %d in 3.5 s" % (com, n))
    # A port held by another program: named, status 1.
    held = socket.socket()
    held.bind(("127.0.0.1", 0))
    held.listen()
    r = run(["--gpsd", "127.0.0.1:0", "--http", "127.0.0.1:%d" % held.getsockname()[1]],
            {"KORB_PORTS": "", "XDG_CONFIG_HOME": os.path.join(tmp, "cfg")})
    check(r.returncode == 1 and "http: cannot listen" in r.stderr and "taken" in r.stderr,
          "taken http port: status 1: " + r.stderr)
    held.close()
    k.stop()
    sim.stop()


def mode_metrics(tmp):
    sim = Sim(tmp)
    # The timing receiver feeds a time daemon's socket (here a bare datagram socket), so that
    # the time service's families are in the scrape too.
    sock_path = os.path.join(tmp, "refclock.sock")
    refclock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    refclock.bind(sock_path)
    os.makedirs(os.path.join(tmp, "cfg", "Corvane"), exist_ok=True)
    with open(os.path.join(tmp, "cfg", "Corvane", "korbd.conf"), "w") as f:
        f.write("[COM2]\nchrony_sock = %s\n" % sock_path)
    k = Korbd(tmp, sim.env())
    port = k.http_port()
    # Wait for the fixes, the timing report and time samples, so the scrape has every family.
    def complete():
        t = get(port, "/metrics")[2]
        return (t.count("korb_position_latitude_degrees{") == 2 and "korb_minor_alarm{" in t
                and "korb_time_offset_seconds{" in t)
    wait_until(complete, 15)
    status, headers, text = get(port, "/metrics")
    check(status == 200 and headers["Content-Type"].startswith("text/plain; version=0.0.4"),
          "/metrics content type: %s" % headers["Content-Type"])
    for family in ["korb_bytes_received_total", "korb_packets_received_total",
                   "korb_garbage_bytes_total", "korb_frames_dropped_total", "korb_reopens_total",
                   "korb_last_packet_age_seconds", "korb_fix_mode", "korb_satellites_tracked",
                   "korb_satellites_used", "korb_satellite_signal", "korb_dop",
                   "korb_position_latitude_degrees", "korb_clock_bias_seconds",
                   "korb_clock_bias_rate", "korb_pps_quantization_error_seconds",
                   "korb_survey_progress_ratio", "korb_minor_alarm", "korb_clients",
                   "korb_time_samples_sent_total", "korb_time_samples_suppressed_total",
                   "korb_time_offset_seconds",
                   "korb_client_lines_dropped_total", "korb_build_info"]:
        check(("\n# TYPE %s " % family) in "\n" + text, "family %s in the scrape" % family)
    sent = re.search(r'korb_time_samples_sent_total\{port="COM2"\} (\d+)', text)
    check(sent and int(sent.group(1)) > 0 and "korb_time_samples_sent_total{port=\"COM1\"}"
          not in text, "time samples counted for the fed port only")
    refclock.close()
    lint = subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True,
                          text=True, timeout=30)
    check(lint.returncode == 0 and not lint.stdout.strip() and not lint.stderr.strip(),
          "promtool check metrics: rc %d %s %s" % (lint.returncode, lint.stdout, lint.stderr))
    # A real prometheus scraping every second.
    prom_port = free_port()
    cfg = os.path.join(tmp, "prom.yml")
    with open(cfg, "w") as f:
        f.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n"
                "  - job_name: korbd\n    static_configs:\n"
                "      - targets: ['127.0.0.1:%d']\n" % port)
    plog = open(os.path.join(tmp, "prometheus.log"), "w+")
    prom = subprocess.Popen(["prometheus", "--config.file=" + cfg,
                             "--storage.tsdb.path=" + os.path.join(tmp, "tsdb"),
                             "--web.listen-address=127.0.0.1:%d" % prom_port],
                            stdout=plog, stderr=plog)
    try:
        def query():
            try:
                _, _, body = get(prom_port, "/api/v1/query?query=korb_satellites_used")
            except OSError:
                return None
            res = json.loads(body)["data"]["result"]
            got = {r["metric"].get("port"): float(r["value"][1]) for r in res}
            return got if set(got) == set(sim.ports) else None
        got = wait_until(query, 40)
        check(got is not None and all(v > 0 for v in got.values()),
              "prometheus returns korb_satellites_used of every receiver: %s" % got)
        _, _, body = get(prom_port, "/api/v1/targets")
        targets = json.loads(body)["data"]["activeTargets"]
        check(targets and targets[0]["health"] == "up" and not targets[0]["lastError"],
              "the scrape target is up: %s" % targets)
    finally:
        prom.terminate()
        prom.wait(20)
        if failures:
            plog.seek(0)
            print("---- prometheus log\n" + plog.read()[-3000:])
    k.stop()
    sim.stop()


class Browser:
    """Headless Chromium driven over its DevTools pipe (fds 3 and 4)."""

    FLAGS = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync"] + \
            (["--no-sandbox"] if os.geteuid() == 0 else [])

    def __init__(self, tmp):
        self.r_in, self.w_in = os.pipe()
        self.r_out, self.w_out = os.pipe()

        def fds():
            a, b = os.dup(self.r_in), os.dup(self.w_out)
            os.dup2(a, 3)
            os.dup2(b, 4)
        self.err_path = os.path.join(tmp, "chromium-cdp.log")
        self.proc = subprocess.Popen(
            ["chromium", *self.FLAGS, "--user-data-dir=" + tempfile.mkdtemp(dir=tmp),
             "--enable-logging=stderr", "--v=0", "--remote-debugging-pipe",
             "--window-size=1100,1250", "about:blank"],
            preexec_fn=fds, close_fds=False, stdout=subprocess.DEVNULL,
            stderr=open(self.err_path, "w"))
        os.close(self.r_in)
        os.close(self.w_out)
        self.buf, self.next_id, self.events, self.session = b"", 0, [], None

    def call(self, method, params=None, wait=20):
        self.next_id += 1
        m = {"id": self.next_id, "method": method, "params": params or {}}
        if self.session:
            m["sessionId"] = self.session
        os.write(self.w_in, json.dumps(m).encode() + b"\0")
        end = time.time() + wait
        while True:
            while b"\0" in self.buf:
                msg, self.buf = self.buf.split(b"\0", 1)
                r = json.loads(msg)
                if r.get("id") == self.next_id:
                    if "error" in r:
                        raise RuntimeError("%s: %s" % (method, r["error"]))
                    return r["result"]
                self.events.append(r)
            ready, _, _ = select.select([self.r_out], [], [], max(0, end - time.time()))
            if not ready:
                raise TimeoutError(method)
            self.buf += os.read(self.r_out, 1 << 20)

    def open(self, url):
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Runtime", "Log", "Page"):
            self.call(domain + ".enable")
        self.call("Page.navigate", {"url": url})

    def eval(self, expr):
        return self.call("Runtime.evaluate", {"expression": expr,
                                              "returnByValue": True})["result"].get("value")

    def errors(self):
        out = []
        for e in self.events:
            m, p = e.get("method"), e.get("params", {})
            if m == "Runtime.exceptionThrown":
                out.append(p["exceptionDetails"].get("exception", {}).get("description", "?"))
            elif m == "Log.entryAdded" and p["entry"]["level"] == "error":
                out.append(p["entry"]["text"] + " " + p["entry"].get("url", ""))
            elif m == "Runtime.consoleAPICalled" and p["type"] in ("error", "assert"):
                out.append(str(p["args"]))
        return out

    def close(self):
        try:
            self.session = None
            self.call("Browser.close", wait=5)
        except (OSError, TimeoutError, RuntimeError):
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def mode_browser(tmp):
    sim = Sim(tmp)
    k = Korbd(tmp, sim.env())
    port = k.http_port()
    url = "http://127.0.0.1:%d/" % port
    wait_until(lambda: get(port, "/metrics")[2].count("korb_satellites_used{") == 2, 15)
    plain = [*Browser.FLAGS, "--user-data-dir=" + tempfile.mkdtemp(dir=tmp),
             "--enable-logging=stderr", "--v=0"]
    # The command line's own dump and screenshot: the server's first paint.
    dump = subprocess.run(["chromium", *plain, "--dump-dom", url], capture_output=True,
                          text=True, timeout=60)
    for com in sim.ports:
        check(('id="card-%s"' % com) in dump.stdout, "--dump-dom: %s has a card" % com)
    shot = os.path.join(tmp, "first.png")
    subprocess.run(["chromium", *plain, "--window-size=1100,1250", "--screenshot=" + shot, url],
                   capture_output=True, timeout=60)
    with open(shot, "rb") as f:
        png = f.read()
    check(png.startswith(b"\x89PNG") and len(png) > 20000, "--screenshot wrote the page")
    # Live: the script takes the events for 5 s.
    b = Browser(tmp)
    try:
        b.open(url)
        time.sleep(5)
        dom = b.eval("document.documentElement.outerHTML") or ""
        updates = int(b.eval("document.body.dataset.updates || '0'"))
        check(updates >= 3 * len(sim.ports), "the script took the live events: %d" % updates)
        check("Live, updated" in dom, "the page says it is live")
        for com in sim.ports:
            card = b.eval("(document.getElementById('card-%s') || {}).outerHTML || ''" % com)
            check("3D fix" in card and re.search(r"\d+ used / \d+ tracked", card) and
                  re.search(r'class="utc">20\d\d-\d\d-\d\dT\d\d:\d\d:\d\dZ', card) and
                  re.search(r'class="gps">week \d+, \d+ s', card),
                  "%s: the live card shows fix, satellites and time" % com)
            dots = b.eval("document.querySelectorAll('#card-%s svg.sky g.sat').length" % com)
            check(dots >= 4, "%s: the sky plot has %s dots" % (com, dots))
        timing = [c for c in sim.ports if "Timing, last hour" in
                  (b.eval("document.getElementById('card-%s').textContent" % c) or "")]
        check(len(timing) == 1, "the timing receiver's card has its charts: %s" % timing)
        png = base64.b64decode(b.call("Page.captureScreenshot", {"format": "png"})["data"])
        if os.environ.get("KORB_SCREENSHOT"):
            with open(os.environ["KORB_SCREENSHOT"], "wb") as f:
                f.write(png)
        errors = b.errors()
        check(not errors, "no JavaScript or load error: %s" % errors)
    finally:
        b.close()
    with open(b.err_path) as f:
        log = f.read()
    bad = [l for l in log.splitlines() if "CONSOLE" in l or "Uncaught" in l]
    check(not bad, "no console message in Chromium's log: %s" % bad[:5])
    k.stop()
    sim.stop()


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def served(port):
    """True when a new client gets the greeting."""
    try:
        c = Lines(port)
        return (c.line(3) or b"").startswith(b'{"class":"VERSION"')
    except OSError:
        return False


def wait_log(k, text, wait=5):
    end = time.time() + wait
    while time.time() < end and text not in k.text():
        time.sleep(0.05)
    return text in k.text()


def mode_crowd(tmp):
    """500 connections at once, then 100 reset ones: the limit answered, memory bounded."""
    sim = Sim(tmp, "nav")
    k = Korbd(tmp, sim.env())
    before = rss_kib(k.proc.pid)
    socks = []
    for _ in range(500):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", k.port))
        socks.append(s)
    time.sleep(1)
    greeted = refused = 0
    for s in socks:
        s.setblocking(True)
        s.settimeout(5)
        try:
            first = s.recv(4096)
        except OSError:
            first = b""
        greeted += first.startswith(b'{"class":"VERSION"')
        refused += b"too many clients" in first
    check(greeted == 64 and refused == 436,
          "64 clients served, 436 told 'too many clients': %d, %d" % (greeted, refused))
    check(k.proc.poll() is None and rss_kib(k.proc.pid) < before + 16384,
          "korbd alive, RSS %d KiB from %d KiB" % (rss_kib(k.proc.pid), before))
    for s in socks:
        s.close()
    # Watchers that vanish with a reset while korbd writes to them.
    for _ in range(100):
        s = socket.socket()
        s.connect(("127.0.0.1", k.port))
        s.sendall(b'?WATCH={"enable":true,"json":true,"nmea":true};')
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()
    time.sleep(1)
    # Every slot came back: the full limit is served again.
    again = [Lines(k.port) for _ in range(64)]
    check(all((c.line(3) or b"").startswith(b'{"class":"VERSION"') for c in again),
          "64 clients served after the crowd and the resets")
    check("refused: already 64 clients (max_clients)" in k.text(), "the refusals are logged")
    k.stop()
    sim.stop()


def mode_readers(tmp):
    """A client that never reads beside 30 that read every line on time: the stuck one is
    dropped once its backlog passes the bound, and korbd's memory stays bounded."""
    sim = Sim(tmp)
    k = Korbd(tmp, sim.env())
    before = rss_kib(k.proc.pid)
    paths = list(sim.ports.values())
    stuck = Lines(k.port, rcvbuf=2048)
    # Answers it never reads fill its backlog at once; the stream then keeps it over the
    # bound until korbd gives up on it.
    stuck.send('?WATCH={"enable":true,"json":true,"nmea":true,"raw":1};' + "?POLL;" * 100)
    stuck_peer = "127.0.0.1:%d" % stuck.s.getsockname()[1]
    readers = [Lines(k.port) for _ in range(30)]
    for c in readers:
        c.send('?WATCH={"enable":true,"json":true};')
    for c in readers:
        c.until(rb'"class":"TPV".*"mode":3', 15)
    # The 30 readers are read in turn; every one gets every receiver's TPV every second.
    last = [{p: time.time() for p in paths} for _ in readers]
    worst = 0.0
    rss = rss_kib(k.proc.pid)
    end = time.time() + 12
    while time.time() < end:
        r, _, _ = select.select([c.s for c in readers], [], [], 0.5)
        rss = max(rss, rss_kib(k.proc.pid))
        for i, c in enumerate(readers):
            if c.s not in r:
                continue
            c.s.settimeout(0)
            try:
                c.buf += c.s.recv(65536)
            except OSError:
                pass
            *lines, c.buf = c.buf.split(b"\n")
            for l in lines:
                m = re.match(rb'\{"class":"TPV","device":"([^"]+)","mode":3', l)
                if m:
                    now = time.time()
                    p = m.group(1).decode()
                    worst = max(worst, now - last[i][p])
                    last[i][p] = now
    now = time.time()
    worst = max([worst] + [now - t for d in last for t in d.values()])
    check(worst < 1.6, "every reader got each receiver's TPV at least every 1.6 s: %.2f" % worst)
    m = re.search(r"gpsd: client %s closed after losing (\d+) lines \(it did not read\)" %
                  re.escape(stuck_peer), k.text())
    check(m is not None, "korbd drops the client that never reads, and says why: %s" %
          [l for l in k.text().splitlines() if stuck_peer in l])
    # What it finally reads ends in the service's close, not in more data.
    got, eof, until = 0, False, time.time() + 5
    stuck.s.settimeout(3)
    try:
        while time.time() < until:
            d = stuck.s.recv(65536)
            if not d:
                eof = True
                break
            got += len(d)
    except OSError:
        pass
    check(eof and got < 256 * 1024,
          "the stuck client's socket is closed by korbd after %d bytes it held" % got)
    check(rss < before + 8192, "RSS stays within 8 MiB of the start: %d KiB from %d KiB" %
          (rss, before))
    print("readers: worst TPV gap %.2f s, stuck client dropped after losing %s lines, "
          "%d KiB left for it, peak RSS +%d KiB" % (worst, m and m.group(1), got // 1024,
                                                     rss - before))
    check(k.proc.poll() is None and served(k.port), "korbd still serves")
    k.stop()
    sim.stop()


def mode_hostile(tmp):
    """A byte a second, a half-closed client, a 1 MiB request without newline."""
    sim = Sim(tmp, "nav")
    k = Korbd(tmp, sim.env())
    before = rss_kib(k.proc.pid)
    slow = Lines(k.port)
    slow.line()
    slow.send('?WATCH={')
    t0 = time.time()
    closed_at = None
    for ch in '"enable":true,"json":true,"device":"/dev/null' * 2:
        try:
            slow.send(ch)
        except OSError:
            closed_at = time.time()
            break
        slow.s.settimeout(1)
        try:
            d = slow.s.recv(4096)
            if not d:
                closed_at = time.time()
                break
            slow.buf += d
        except socket.timeout:
            pass
    check(closed_at is not None and closed_at - t0 < 14 and b"request timed out" in slow.buf,
          "a byte a second is timed out within 14 s: %r after %s" %
          (slow.buf[-80:], closed_at and closed_at - t0))
    check("no complete request in 10 s of sending" in k.text(), "the timeout is logged")
    # Half-closed after its requests: the answers, then the end.
    h = Lines(k.port)
    h.send("?VERSION;?DEVICES;")
    h.s.shutdown(socket.SHUT_WR)
    got = b""
    h.s.settimeout(5)
    while True:
        d = h.s.recv(65536)
        if not d:
            break
        got += d
    check(got.count(b'"class":"VERSION"') == 2 and b'"class":"DEVICES"' in got,
          "a half-closed client gets its answers, then the end: %r" % got[:200])
    # 1 MiB without a newline, read while sent: refused, then served again.
    big = Lines(k.port)
    big.line()
    answers = []

    def drain():
        big.s.settimeout(3)
        try:
            while True:
                d = big.s.recv(65536)
                if not d:
                    break
                answers.append(d)
        except OSError:
            pass
    t = threading.Thread(target=drain)
    t.start()
    big.send('?WATCH={"device":"' + "x" * (1 << 20))
    big.send("\n?VERSION;")
    t.join()
    text = b"".join(answers)
    check(b'"class":"ERROR"' in text and text.rstrip().endswith(b"}") and
          b'"class":"VERSION"' in text, "1 MiB refused, VERSION after: %r" % text[-120:])
    check(k.proc.poll() is None and rss_kib(k.proc.pid) < before + 8192,
          "korbd alive, RSS %d KiB from %d KiB" % (rss_kib(k.proc.pid), before))
    check(served(k.port), "still serving")
    k.stop()
    sim.stop()


def mode_signals(tmp):
    """SIGHUP with a broken config keeps the running one; SIGTERM closes every client."""
    sim = Sim(tmp, "nav")
    conf = os.path.join(tmp, "k.conf")
    with open(conf, "w") as f:
        f.write("max_clients = 3\n")
    k = Korbd(tmp, sim.env(), "--config", conf)
    with open(conf, "w") as f:
        f.write("max_clients = 50\ncolour = blue\n")
    k.proc.send_signal(signal.SIGHUP)
    check(wait_log(k, "config not changed: the file has errors"), "the reload is refused")
    check(conf + ":2: unknown key 'colour'" in k.text(), "and says why: " + k.text())
    clients = [Lines(k.port) for _ in range(3)]
    for c in clients:
        c.send('?WATCH={"enable":true,"json":true};')
    check(all((c.line() or b"").startswith(b'{"class":"VERSION"') for c in clients),
          "three clients served")
    extra = Lines(k.port)
    check(b"too many clients" in (extra.line() or b""), "the running max_clients = 3 holds")
    for c in clients:
        c.until(rb'"class":"TPV"', 10)
    k.proc.send_signal(signal.SIGTERM)
    t0 = time.time()
    ends = []
    for c in clients:
        c.s.settimeout(5)
        try:
            while c.s.recv(65536):
                pass
            ends.append("eof")
        except OSError as e:
            ends.append(str(e))
    rc = k.proc.wait(10)
    check(ends == ["eof"] * 3 and time.time() - t0 < 5,
          "SIGTERM: each client sees its connection end cleanly: %s" % ends)
    check(rc == 0 and "stopping" in k.text(), "korbd ends with status 0, logged: %s" % rc)
    sim.stop()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def mode_ser2net(tmp):
    """The receiver behind ser2net: ser2net killed mid-stream, then back on the same port."""
    sim = Sim(tmp, "nav")
    port = free_port()
    conf = os.path.join(tmp, "ser2net.yaml")
    with open(conf, "w") as f:
        f.write("connection: &com1\n    accepter: tcp,127.0.0.1,%d\n"
                "    connector: serialdev,%s,9600o81,local\n" % (port, sim.ports["COM1"]))

    def ser2net():
        p = subprocess.Popen(["ser2net", "-n", "-u", "-c", conf, "-P",
                              os.path.join(tmp, "ser2net.pid")],
                             stdout=subprocess.DEVNULL,
                             stderr=open(os.path.join(tmp, "ser2net.log"), "a"))
        end = time.time() + 10
        while time.time() < end:
            try:
                socket.create_connection(("127.0.0.1", port)).close()
                break
            except OSError:
                time.sleep(0.1)
        return p
    s2n = ser2net()
    url = "tcp://127.0.0.1:%d" % port
    k = Korbd(tmp, "COM1=" + url)
    c = Lines(k.port)
    c.send('?WATCH={"enable":true,"json":true};')
    l, _ = c.until(rb'"class":"TPV".*"mode":3', 15)
    check(l is not None, "fixes through ser2net: " + open(os.path.join(tmp, "ser2net.log")).read())
    s2n.kill()  # mid-stream: the receiver sends all the time
    s2n.wait(5)
    l, _ = c.until(rb'"class":"DEVICE","path"', 6)
    check(l is not None and b"activated" not in l, "DEVICE without activated when it goes: %r" % l)
    time.sleep(1)
    c0, t0 = cpu_seconds(k.proc.pid), time.time()
    time.sleep(4)
    share = (cpu_seconds(k.proc.pid) - c0) / (time.time() - t0)
    check(share < 0.05, "no busy loop while ser2net is gone: %.1f %% of a core" % (100 * share))
    check(re.search(r"COM1: .*; reopening", k.text()) is not None, "the loss named: " + k.text())
    s2n = ser2net()
    l, _ = c.until(rb'"class":"DEVICE".*"activated"', 15)
    check(l is not None, "DEVICE activated again when ser2net is back")
    l, _ = c.until(rb'"class":"TPV".*"mode":3', 15)
    check(l is not None, "fixes again after ser2net returned, without a restart")
    check(k.proc.poll() is None, "korbd still runs")
    k.stop()
    s2n.kill()
    s2n.wait(5)
    sim.stop()


def mode_mute(tmp):
    """A remote line whose COM-port server never acknowledges a speed change a relay client asks
    for: the change fails by name in its time limit, the old speed stays, and meanwhile the
    loop serves the other receiver and every client as before."""
    mute = socket.socket()
    mute.bind(("127.0.0.1", 0))
    mute.listen(4)
    held = []  # korbd's connections: read and never answered

    def serve_mute():
        while True:
            try:
                c, _ = mute.accept()
            except OSError:
                return
            held.append(c)
            threading.Thread(target=lambda: [None for _ in iter(lambda: c.recv(4096), b"")],
                             daemon=True).start()
    threading.Thread(target=serve_mute, daemon=True).start()
    url = "rfc2217://127.0.0.1:%d" % mute.getsockname()[1]
    sim = Sim(tmp, "nav")
    conf = os.path.join(tmp, "mute.conf")
    with open(conf, "w") as f:
        f.write("[COM1]\nrelay_rfc2217 = 127.0.0.1:0\nrelay_control = yes\n")
    k = Korbd(tmp, "COM1=%s,COM2=%s" % (url, sim.ports["COM1"]), "--config", conf)
    m = None
    end = time.time() + 5
    while m is None and time.time() < end:
        m = re.search(r"COM1 rfc2217 relay: listening on 127\.0\.0\.1:(\d+)", k.text())
        time.sleep(0.05)
    check(m is not None, "the relay listens")
    watcher = Lines(k.port)
    watcher.send('?WATCH={"enable":true,"json":true};')
    l, _ = watcher.until(rb'"class":"TPV","device":"[^"]+","mode":3', 15)
    check(l is not None, "fixes from the second receiver")
    tpvs = [time.time()]

    def watch():
        while True:
            l = watcher.line(10)
            if l is None:
                return
            if re.match(rb'\{"class":"TPV","device":"[^"]+","mode":3', l):
                tpvs.append(time.time())
    threading.Thread(target=watch, daemon=True).start()
    probe = Lines(k.port)
    probe.line()
    relay = Lines(int(m.group(1)) if m else 1)
    # WILL COM-PORT, then SET-BAUDRATE 19200.
    relay.s.sendall(bytes([255, 251, 44, 255, 250, 44, 1, 0, 0, 0x4B, 0, 255, 240]))
    t0 = time.time()
    failed = None
    worst = 0.0
    cause = "COM1: %s: the server refused the line settings: no answer to SET-BAUDRATE " \
            "within 2 s" % url
    while time.time() < t0 + 7 and failed is None:
        sent = time.time()
        probe.send("?VERSION;")
        l, _ = probe.until(rb'"class":"VERSION"', 3)
        worst = max(worst, (time.time() - sent) if l else 3.0)
        if cause in k.text():
            failed = time.time() - t0
        time.sleep(0.05)
    check(failed is not None and 1.9 < failed < 2 * 2 + 1.5,
          "the unanswered change is named after its 2 s limit: %s s; log: %s" %
          (failed, [l for l in k.text().splitlines() if "COM1" in l]))
    check(worst < 0.5, "the loop answers a gpsd client within 0.5 s throughout: %.2f s" % worst)
    # The relay client's answer: the speed kept, 9600.
    relay.line(2)  # telnet has no lines: what came stays in the buffer
    answer = relay.buf
    check(bytes([255, 250, 44, 101, 0, 0, 0x25, 0x80, 255, 240]) in answer,
          "the relay client is told the speed stayed 9600: %r" % answer)
    check("set the line" not in k.text(), "no change is logged as made")
    gaps = [b - a for a, b in zip(tpvs, tpvs[1:])] + ([time.time() - tpvs[-1]] if tpvs else [99])
    check(len(tpvs) >= 4 and max(gaps) < 1.6,
          "the other receiver's TPV at least every 1.6 s meanwhile: %d, worst %.2f s" %
          (len(tpvs), max(gaps)))
    print("mute: failure named after %.2f s, worst gpsd answer %.3f s, worst TPV gap %.2f s" %
          (failed or -1, worst, max(gaps)))
    check(k.proc.poll() is None, "korbd still runs")
    k.stop()
    sim.stop()
    mute.close()


def main():
    with tempfile.TemporaryDirectory(prefix="korbd-e2e-") as tmp:
        {"libgps": mode_libgps, "raw": mode_raw, "slow": mode_slow, "reopen": mode_reopen,
         "cli": mode_cli, "http": mode_http, "metrics": mode_metrics,
         "browser": mode_browser, "crowd": mode_crowd, "readers": mode_readers,
         "hostile": mode_hostile, "signals": mode_signals,
         "ser2net": mode_ser2net, "mute": mode_mute}[MODE](tmp)
        if failures:
            for k in daemons:
                print("---- korbd log", k.log_path, "\n" + k.text())
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("ok")
    return 0


sys.exit(main())
