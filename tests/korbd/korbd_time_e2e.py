#!/usr/bin/python3
"""korbd's time service against the real chronyd: korb_sim --realtime on a pseudo-terminal,
korbd feeding chronyd's SOCK or SHM reference clock, chronyd run privately with -x (it never
touches the clock), its command socket in a private directory, no NTP or command ports.

usage: korbd_time_e2e.py MODE KORB_SIM KORBD     MODE: sock, gated, shm, leap, crossing
"""
import datetime
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MODE, SIM, KORBD = sys.argv[1], sys.argv[2], sys.argv[3]
CHRONYD = shutil.which("chronyd") or "/usr/sbin/chronyd"
CHRONYC = shutil.which("chronyc") or "/usr/bin/chronyc"
failures = []
procs = []
logs = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def start(args, log, env=None):
    f = open(log, "w+")
    logs.append(log)
    p = subprocess.Popen(args, stdout=f, stderr=f, env=env)
    procs.append(p)
    return p


def stop(p):
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def text(path):
    with open(path) as f:
        return f.read()


class Chrony:
    def __init__(self, tmp, refclock):
        self.cmd = os.path.join(tmp, "cmd")
        os.makedirs(self.cmd, exist_ok=True)
        os.chmod(self.cmd, 0o700)  # chronyd refuses a command socket others may reach
        self.conf = os.path.join(tmp, "chrony.conf")
        with open(self.conf, "w") as f:
            f.write("%s\nbindcmdaddress %s/chronyd.sock\ncmdport 0\nport 0\n"
                    "pidfile %s/chronyd.pid\n" % (refclock, self.cmd, self.cmd))
        self.log = os.path.join(tmp, "chronyd-%d.log" % time.monotonic_ns())
        self.start()

    def start(self):
        # As root: stay root (no drop to _chrony, who could not reach these folders); as
        # anyone else: -U lets chronyd start unprivileged, as that same user.
        user = ["-u", "root"] if os.geteuid() == 0 else ["-U", "-u", pwd.getpwuid(os.geteuid())[0]]
        self.proc = start([CHRONYD, "-x", "-d", *user, "-f", self.conf], self.log)

    def stop(self):
        stop(self.proc)

    def chronyc(self, *args):
        out = subprocess.run([CHRONYC, "-h", self.cmd + "/chronyd.sock", *args],
                             capture_output=True, text=True, timeout=10)
        return out.stdout

    def source(self, refid):
        """(state char, reach, offset in seconds or None) of the named source."""
        for line in self.chronyc("sources").splitlines():
            f = line.split()
            if len(f) >= 6 and f[1] == refid and line[0] == "#":
                m = re.search(r"([+-]?\d+)(ns|us|ms|s)\[", line)
                scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
                off = float(m.group(1)) * scale[m.group(2)] if m else None
                return line[1], int(f[4], 8), off
        return None, 0, None


def sim(tmp, *extra, realtime=True):
    link = os.path.join(tmp, "links")
    os.makedirs(link, exist_ok=True)
    clock = ["--realtime"] if realtime else []
    p = start([SIM, *clock, "--receivers", "timing", "--link", link, *extra],
              os.path.join(tmp, "sim.log"))
    end = time.time() + 10
    while not os.path.exists(os.path.join(link, "COM1")) and time.time() < end:
        time.sleep(0.05)
    return p, os.path.join(link, "COM1")


def korbd(tmp, com1, section):
    cfg = os.path.join(tmp, "cfg", "Corvane")
    os.makedirs(cfg, exist_ok=True)
    with open(os.path.join(cfg, "korbd.conf"), "w") as f:
        f.write("[COM1]\n" + section)
    env = dict(os.environ, KORB_PORTS="COM1=" + com1, XDG_CONFIG_HOME=os.path.join(tmp, "cfg"))
    log = os.path.join(tmp, "korbd.log")
    # A free HTTP port too: the default one would meet other tests running in parallel.
    return start([KORBD, "--gpsd", "127.0.0.1:0", "--http", "127.0.0.1:0", "--log-level", "debug"],
                 log, env), log


def counts(log):
    """(samples sent, failed, suppressed so far) from korbd's debug lines."""
    sent = failed = held = 0
    for m in re.finditer(r"time sample (\d+), offset \S+ s, leap \d, (\d+) failed", text(log)):
        sent, failed = int(m.group(1)), int(m.group(2))
    for m in re.finditer(r"time sample held back \((\w+)\), (\d+) so far", text(log)):
        held = int(m.group(2))
    return sent, failed, held


def wait_source(c, refid, seconds):
    end = time.time() + seconds
    got = (None, 0, None)
    while time.time() < end:
        got = c.source(refid)
        if got[0] == "*":
            break
        time.sleep(1)
    return got


def mode_sock(tmp):
    sock = os.path.join(tmp, "refclock", "korb.sock")
    os.makedirs(os.path.dirname(sock))
    c = Chrony(tmp, "refclock SOCK %s refid KORB poll 0" % sock)
    s, com1 = sim(tmp)
    k, log = korbd(tmp, com1, "chrony_sock = %s\n" % sock)
    time.sleep(20)
    state, reach, off = c.source("KORB")
    check(state == "*", "chronyd selected KORB after 20 s: " + c.chronyc("sources"))
    check(reach != 0, "KORB reachable")
    check(off is not None and abs(off) < 0.020, "KORB offset below 20 ms, got %s" % off)
    # chronyd goes away while korbd feeds: failures counted and logged once, then resumed.
    c.stop()
    time.sleep(4)
    sent0, failed0, _ = counts(log)
    check(failed0 >= 2, "samples counted as failed while chronyd is gone, got %d" % failed0)
    check(text(log).count("cannot send to chronyd") == 1, "the failure logged once")
    c.start()
    time.sleep(4)
    sent1, failed1, _ = counts(log)
    check(sent1 > sent0, "samples sent again after chronyd returned (%d -> %d)" % (sent0, sent1))
    check("chronyd takes samples at %s again" % sock in text(log), "the recovery logged")
    got = wait_source(c, "KORB", 20)
    check(got[1] != 0, "KORB reachable again after chronyd's restart: " + c.chronyc("sources"))
    stop(k)
    stop(s)
    c.stop()


def mode_gated(tmp):
    sock = os.path.join(tmp, "refclock", "korb.sock")
    os.makedirs(os.path.dirname(sock))
    c = Chrony(tmp, "refclock SOCK %s refid KORB poll 0" % sock)
    s, com1 = sim(tmp, "--fault", "no-fix", "--fault", "reject-time")
    k, log = korbd(tmp, com1, "chrony_sock = %s\n" % sock)
    time.sleep(6)
    _, _, held0 = counts(log)
    time.sleep(8)
    sent, _, held1 = counts(log)
    state, reach, _ = c.source("KORB")
    check(reach == 0 and state != "*", "KORB unreachable without a fix: " + c.chronyc("sources"))
    check(sent == 0, "no sample sent without a fix, got %d" % sent)
    check(held1 >= held0 + 5, "suppressions keep counting (%d -> %d)" % (held0, held1))
    check(len(re.findall(r"time samples held back: ", text(log))) <= 2,
          "each reason logged once per change, not every second")
    stop(k)
    stop(s)
    c.stop()


def mode_shm(tmp):
    unit = 100 + os.getpid() % 100  # away from the units a real ntpd or gpsd would take
    key = "0x%08x" % (0x4E545030 + unit)
    subprocess.run(["ipcrm", "-M", key], capture_output=True)
    try:
        c = Chrony(tmp, "refclock SHM %d:perm=0600 refid KSHM poll 0" % unit)
        s, com1 = sim(tmp)
        k, log = korbd(tmp, com1, "shm_unit = %d\n" % unit)
        got = wait_source(c, "KSHM", 25)
        check(got[0] == "*", "chronyd selected the SHM source: " + c.chronyc("sources"))
        check(got[2] is not None and abs(got[2]) < 0.020, "SHM offset below 20 ms: %s" % (got,))
        stop(k)
        stop(s)
        c.stop()
    finally:
        subprocess.run(["ipcrm", "-M", key], capture_output=True)


def mode_leap(tmp):
    sock = os.path.join(tmp, "refclock", "korb.sock")
    os.makedirs(os.path.dirname(sock))
    c = Chrony(tmp, "refclock SOCK %s refid KORB poll 0" % sock)
    today = datetime.datetime.now(datetime.timezone.utc).date()
    s, com1 = sim(tmp, "--leap", "insert@" + today.isoformat())
    k, log = korbd(tmp, com1, "chrony_sock = %s\n" % sock)
    got = wait_source(c, "KORB", 25)
    check(got[0] == "*", "chronyd selected KORB: " + c.chronyc("sources"))
    leaps = re.findall(r"time sample \d+, offset \S+ s, leap (\d)", text(log))
    check(leaps and all(l == "1" for l in leaps), "every sample today carries leap 1: %s" % leaps)
    # chronyd itself announces leaps only on 30 June and 31 December, which the host's clock
    # rarely is; that it selects the source shows it takes the flagged samples.
    stop(k)
    stop(s)
    c.stop()


def mode_crossing(tmp):
    """Across a simulated insertion (the receiver's own time, not the host's; no chronyd): the
    flag is on to the end of the UTC day, the inserted second is held back, then the samples
    go on one second later against the system clock, without the flag."""
    sock = os.path.join(tmp, "refclock", "korb.sock")
    os.makedirs(os.path.dirname(sock))
    import socket
    r = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    r.bind(sock)
    # GPS week 2451, Thursday 2026-12-31 23:59:37 UTC; the leap second is 23 s later.
    s, com1 = sim(tmp, "--week", "2451", "--tow", "431995", "--leap", "insert@2026-12-31",
                 realtime=False)
    k, log = korbd(tmp, com1, "chrony_sock = %s\n" % sock)
    end = time.time() + 40
    while time.time() < end and "leap_second" not in text(log):
        time.sleep(0.5)
    time.sleep(4)
    stop(k)
    stop(s)
    seq = []
    for line in text(log).splitlines():
        m = re.search(r"time sample \d+, offset (\S+) s, leap (\d)", line)
        if m:
            seq.append((float(m.group(1)), int(m.group(2))))
        elif "held back (leap_second)" in line:
            seq.append(("leap", None))
    marks = [i for i, x in enumerate(seq) if x[0] == "leap"]
    check(len(marks) == 1, "the inserted second held back once: %s" % seq)
    if len(marks) != 1:
        return
    before, after = seq[:marks[0]], seq[marks[0] + 1:]
    check(len(before) >= 5 and all(l == 1 for _, l in before),
          "leap 1 on every sample up to the leap: %s" % before)
    check(len(after) >= 2 and all(l == 0 for _, l in after), "leap 0 after it: %s" % after)
    if before and after:
        # Each second the offset stays the same (the receiver's clock against the host's); after
        # the inserted second it is one second lower.
        step = after[0][0] - before[-1][0]
        check(abs(step + 1.0) < 0.2, "offset one second lower after the leap, got %+.3f" % step)


def main():
    if not os.path.exists(CHRONYD):
        print("SKIP: chronyd not installed")
        return 77
    with tempfile.TemporaryDirectory(prefix="korbd-time-") as tmp:
        try:
            {"sock": mode_sock, "gated": mode_gated, "shm": mode_shm, "leap": mode_leap,
             "crossing": mode_crossing}[MODE](tmp)
        finally:
            for p in procs:
                stop(p)
            if failures:
                for log in logs:
                    print("---", log)
                    print(text(log)[-3000:])
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("ok")
    return 0


sys.exit(main())
