#!/usr/bin/python3
"""korbd's relays end to end: korb_sim on a pseudo-terminal, korbd with a raw TCP and a
COM-port-control relay on free loopback ports, pyserial's rfc2217:// client and raw sockets.

usage: relay_e2e.py MODE KORB_SIM KORBD      MODE: control (relay_control = yes), refused,
                                             chain (a second korbd opens the relay as rfc2217://)
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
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
        env = dict(os.environ, KORB_PORTS="COM1=" + os.path.join(link, "COM1"))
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
