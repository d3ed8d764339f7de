#!/usr/bin/python3
"""korbd's relays end to end: korb_sim on a pseudo-terminal, korbd with a raw TCP and a
COM-port-control relay on free loopback ports, pyserial's rfc2217:// client and raw sockets.

usage: relay_e2e.py MODE KORB_SIM KORBD      MODE: control (relay_control = yes), refused,
                                             chain (a second korbd opens the relay as rfc2217://),
                                             stall (a fast tcp:// source, a client that stops
                                             reading beside one that reads)
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import serial

MODE, SIM, KORBD = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def frames(data):
    """(code, body) of every whole DLE frame in data."""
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


def sim_input(record):
    data = bytearray()
    with open(record) as f:
        for line in f:
            parts = line.split()
            if len(parts) > 3 and parts[1] == "COM1" and parts[2] == "in":
                data += bytes(int(h, 16) for h in parts[3:])
    return bytes(data)


def read_for(s, seconds):
    data, end = bytearray(), time.time() + seconds
    while time.time() < end:
        s.settimeout(max(end - time.time(), 0.01))
        try:
            d = s.recv(65536)
        except socket.timeout:
            break
        if not d:
            break
        data += d
    return bytes(data)


def main():
    with tempfile.TemporaryDirectory(prefix="korbd-relay-") as tmp:
        link = os.path.join(tmp, "links")
        os.makedirs(link)
        record = os.path.join(tmp, "record.txt")
        source = Source() if MODE == "stall" else None
        # The mismatch receiver runs at 4800 while korbd opens at 9600: only a line change
        # through the relay makes its reports readable.
        sim = subprocess.Popen([SIM, "--receivers", "nav" if MODE == "chain" else "mismatch",
                                "--link", link, "--record",
                                record], stdout=subprocess.PIPE, text=True)
        sim.stdout.readline()
        conf = os.path.join(tmp, "korbd.conf")
        with open(conf, "w") as f:
            f.write("[COM1]\nrelay_rfc2217 = 127.0.0.1:0\nrelay_tcp = 127.0.0.1:0\n"
                    "relay_control = %s\n" % ("yes" if MODE == "control" else "no"))
        log_path = os.path.join(tmp, "korbd.log")
        log = open(log_path, "w+")
        env = dict(os.environ, KORB_PORTS="COM1=" + (source.url if source else
                                                     os.path.join(link, "COM1")))
        k = subprocess.Popen([KORBD, "--config", conf, "--gpsd", "127.0.0.1:0", "--http", "127.0.0.1:0"], env=env,
                             stdout=log, stderr=log)
        ports, end = {}, time.time() + 10
        while len(ports) < 4 and time.time() < end:
            text = open(log_path).read()
            for name, pat in (("gpsd", r"gpsd: listening on 127\.0\.0\.1:(\d+)"),
                              ("rfc2217", r"COM1 rfc2217 relay: listening on 127\.0\.0\.1:(\d+)"),
                              ("tcp", r"COM1 tcp relay: listening on 127\.0\.0\.1:(\d+)"),
                              ("http", r"http: listening on 127\.0\.0\.1:(\d+)")):
                m = re.search(pat, text)
                if m:
                    ports[name] = int(m.group(1))
            time.sleep(0.05)
        check(len(ports) == 4, "korbd listens for gpsd, both relays and http")
        try:
            if len(ports) == 4 and MODE == "chain":
                chain(ports, tmp)
            elif len(ports) == 4 and MODE == "stall":
                stall(ports, source, log_path)
            elif len(ports) == 4:
                run(ports, record)
        finally:
            k.send_signal(signal.SIGTERM)
            check(k.wait(10) == 0, "korbd ends with status 0")
            sim.send_signal(signal.SIGINT)
            sim.wait(10)
            if failures:
                print("---- korbd log\n" + open(log_path).read())
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("ok")
    return 0


def chain(ports, tmp):
    """korbd opens the first one's relay as its port; both serve gpsd clients at once."""
    log_path = os.path.join(tmp, "korbd-b.log")
    log = open(log_path, "w+")
    env = dict(os.environ, KORB_PORTS="COM1=rfc2217://127.0.0.1:%d" % ports["rfc2217"],
               XDG_CONFIG_HOME=os.path.join(tmp, "cfg-b"))
    b = subprocess.Popen([KORBD, "--gpsd", "127.0.0.1:0", "--http", "127.0.0.1:0"], env=env, stdout=log, stderr=log)
    try:
        port, end = None, time.time() + 10
        while port is None and time.time() < end:
            m = re.search(r"gpsd: listening on 127\.0\.0\.1:(\d+)", open(log_path).read())
            port = int(m.group(1)) if m else None
            time.sleep(0.05)
        check(port is not None, "the second korbd listens")
        if port is None:
            return
        far = socket.create_connection(("127.0.0.1", port))
        near = socket.create_connection(("127.0.0.1", ports["gpsd"]))
        for s in (far, near):
            s.sendall(b'?WATCH={"enable":true,"json":true};\n')
        got_far, got_near = read_for(far, 8), read_for(near, 1)
        check(b'"class":"TPV"' in got_far and b'rfc2217://127.0.0.1' in got_far,
              "fixes through the relay at the second korbd")
        check(b'"class":"TPV"' in got_near, "the first korbd's gpsd client keeps receiving")
    finally:
        b.send_signal(signal.SIGTERM)
        check(b.wait(10) == 0, "the second korbd ends with status 0")
        if failures:
            print("---- second korbd log\n" + open(log_path).read())


class Source:
    """The receiver behind tcp://: korbd's connection, then, once go is set, a stream of
    numbered lines far faster than a receiver's, so a backlog bound is reached in a second."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.url = "tcp://127.0.0.1:%d" % self.listener.getsockname()[1]
        self.go, self.done = threading.Event(), threading.Event()
        self.sent, self.started = bytearray(), None
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        conn, _ = self.listener.accept()
        # korbd's queries are read and ignored.
        threading.Thread(target=lambda: [None for _ in iter(lambda: conn.recv(4096), b"")],
                         daemon=True).start()
        self.go.wait()
        n = 0
        # 4 MiB at about 4 MB/s: a reader keeps up, a stopped one passes the 1 MiB bound.
        while len(self.sent) < 4 << 20:
            chunk = b"".join(b"%08d\n" % (n + i) for i in range(1000))
            n += 1000
            conn.sendall(chunk)
            self.sent += chunk
            time.sleep(len(chunk) / 4e6)
        self.done.set()


def stall(ports, source, log_path):
    """A relay client that stops reading is dropped by the backlog bound within seconds, its
    kernel buffers holding little; another one on the same receiver gets every byte in order."""
    stuck = socket.create_connection(("127.0.0.1", ports["tcp"]))
    stuck_peer = "127.0.0.1:%d" % stuck.getsockname()[1]
    reader = socket.create_connection(("127.0.0.1", ports["tcp"]))
    end = time.time() + 5
    while time.time() < end and open(log_path).read().count("tcp relay: client") < 2:
        time.sleep(0.02)
    got = bytearray()

    def read():
        reader.settimeout(3)
        try:
            while True:
                d = reader.recv(65536)
                if not d:
                    return
                got.extend(d)
        except socket.timeout:
            pass
    t = threading.Thread(target=read)
    t.start()
    source.started = time.time()
    source.go.set()
    dropped = None
    pattern = re.compile(r"COM1 tcp relay: client %s dropped: it fell more than 1048576 bytes "
                         r"behind \((\d+) bytes out" % re.escape(stuck_peer))
    while dropped is None and time.time() < source.started + 8:
        m = pattern.search(open(log_path).read())
        if m:
            dropped = (time.time() - source.started, int(m.group(1)))
        time.sleep(0.02)
    check(dropped is not None and dropped[0] < 3,
          "the client that stopped reading is dropped with its log line within 3 s: %s; %s" %
          (dropped, [l for l in open(log_path).read().splitlines() if stuck_peer in l]))
    # What it still reads ends in korbd's close: the little its kernel buffers held.
    held, eof = 0, False
    stuck.settimeout(3)
    try:
        while True:
            d = stuck.recv(65536)
            if not d:
                eof = True
                break
            held += len(d)
    except OSError:
        pass
    check(eof and held < 512 * 1024,
          "the stopped client's socket is closed after the %d bytes its buffers held" % held)
    source.done.wait(10)
    t.join(10)
    check(source.done.is_set() and bytes(got) == bytes(source.sent),
          "the reading client got all %d bytes in order: %d, first difference at %s" %
          (len(source.sent), len(got),
           next((i for i, (a, b) in enumerate(zip(got, source.sent)) if a != b), "-")))
    if dropped:
        print("stall: stopped client dropped %.2f s after the stream began, %d bytes out to it, "
              "%d KiB left in its buffers; the reader got %d bytes" %
              (dropped[0], dropped[1], held // 1024, len(got)))
    stuck.close()
    reader.close()


def run(ports, record):
    url = "rfc2217://127.0.0.1:%d?ign_set_control" % ports["rfc2217"]
    raw = socket.create_connection(("127.0.0.1", ports["tcp"]))
    gpsd = socket.create_connection(("127.0.0.1", ports["gpsd"]))
    gpsd.sendall(b'?WATCH={"enable":true,"json":true};\n')
    if MODE == "refused":
        try:
            serial.serial_for_url(url, baudrate=4800, timeout=1)
            check(False, "a speed change is refused with relay_control = no")
        except (serial.SerialException, ValueError) as e:
            check("rejected" in str(e), "pyserial names the refusal: %s" % e)
        # At the line korbd has (the receivers' 9600 8-O-1), the client may open.
        c = serial.serial_for_url(url, baudrate=9600, parity=serial.PARITY_ODD, timeout=1)
        c.close()
        return
    c = serial.serial_for_url(url, baudrate=4800, parity=serial.PARITY_ODD, timeout=0.2)
    time.sleep(1.5)  # let the receiver's bytes at the old speed drain
    c.reset_input_buffer()
    read_for(raw, 0.1)
    # Both clients get the same bytes: the raw client's stream holds the telnet client's.
    got_raw, got_rfc = bytearray(), bytearray()
    end = time.time() + 3
    while time.time() < end:
        got_rfc += c.read(4096)
        got_raw += read_for(raw, 0.05)
    codes = {code for code, _ in frames(bytes(got_rfc))}
    check(len(frames(bytes(got_rfc))) >= 3,
          "reports decode at the new speed through the relay, codes %s" % sorted(codes))
    mid = bytes(got_rfc[len(got_rfc) // 3:len(got_rfc) // 3 + 200])
    check(len(mid) == 200 and mid in bytes(got_raw), "the raw client got the same bytes")
    tpv = read_for(gpsd, 3)
    check(b'"class":"TPV"' in tpv, "the gpsd client keeps getting reports")

    # Two writers, byte by byte interleaved: the receiver gets each frame whole.
    w2 = socket.create_connection(("127.0.0.1", ports["tcp"]))
    a = bytes([0x10, 0x8E, 0x41, 0x10, 0x10, 0x41, 0x41, 0x10, 0x03])
    b = bytes([0x10, 0x8E, 0x42, 0x42, 0x42, 0x42, 0x10, 0x03])
    for _ in range(3):
        for i in range(max(len(a), len(b))):
            if i < len(a):
                raw.sendall(a[i:i + 1])
            if i < len(b):
                w2.sendall(b[i:i + 1])
            time.sleep(0.002)
    time.sleep(1)
    scrape = urllib.request.urlopen("http://127.0.0.1:%d/metrics" % ports["http"], timeout=5).read()
    check(b'korb_clients{kind="relay"} 3' in scrape,
          "the scrape counts the three relay clients: %s" %
          [l for l in scrape.split(b"\n") if l.startswith(b"korb_clients")])
    got = [f for f in frames(sim_input(record)) if f[0] == 0x8E and f[1][:1] in (b"A", b"B")]
    check(got.count((0x8E, b"A\x10AA")) == 3 and got.count((0x8E, b"BBBB")) == 3 and
          len(got) == 6, "six whole frames from two writers, got %s" % got)
    # A relay serves 16 clients at once (raw and w2 are two); the 17th is closed at once.
    more = [socket.create_connection(("127.0.0.1", ports["tcp"])) for _ in range(14)]
    time.sleep(0.5)
    extra = socket.create_connection(("127.0.0.1", ports["tcp"]))
    extra.settimeout(5)
    try:
        first = extra.recv(1)
    except (socket.timeout, ConnectionResetError):
        first = None
    check(first == b"", "the 17th relay client is closed, got %r" % first)
    check(len(read_for(more[-1], 2)) > 0, "the 16th relay client still gets the receiver's bytes")
    for m in more + [extra]:
        m.close()
    c.close()


sys.exit(main())
