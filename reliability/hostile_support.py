"""What the hostile runs (hostile_runs.py) share: the BBS under test as a
child program, a caller on its telnet port, the witnesses whose keys tell
a stall, and readers of the files a run checks."""

import os
import re
import select
import shutil
import signal
import socket
import statistics
import subprocess
import threading
import time

PASSWORD = "tres palabras"
WITNESS = "Rico Suave"   # record 0 of init --samples
VISITOR = "Ana"          # record 5
RECORD_SIZE = 236
STALL_BOUND = 3.0        # seconds a key of the witness may take
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240


class Failure(Exception):
    pass


def records_of(path):
    data = open(path, "rb").read()
    return [data[i:i + RECORD_SIZE] for i in range(0, len(data) - RECORD_SIZE + 1, RECORD_SIZE)]


def record_name(record):
    """The name as the login knows it: the game's colour codes taken out (an
    accent and a character, or an accent, "r" and a character)."""
    length = min(record[0], 79)
    stored = record[1:1 + length].decode("cp437")
    plain, i = "", 0
    while i < len(stored):
        if stored[i] != "`":
            plain += stored[i]
        elif i + 1 < len(stored) and stored[i + 1] == "r":
            i += 2
        else:
            i += 1
        i += 1
    return plain


def users_lines(path):
    try:
        text = open(path, "rb").read().decode("utf-8", "replace")
    except FileNotFoundError:
        return {}
    lines = {}
    for line in text.split("\n"):
        fields = line.split("\t")
        if len(fields) >= 2 and fields[0]:
            lines[fields[0].lower()] = fields
    return lines


def players_without_password(directory):
    """Records whose name has no hash in USERS.TXT: the next caller's to claim.
    The samples await a password from the sysop, which also keeps them."""
    users = users_lines(os.path.join(directory, "USERS.TXT"))
    missing = []
    for record in records_of(os.path.join(directory, "QVURN", "PLAYER.DAT")):
        fields = users.get(record_name(record).lower())
        guarded = fields and (fields[1] or "awaiting-password" in fields[2:])
        if not guarded:
            missing.append(record_name(record))
    return missing


class Bbs:
    """A BBS directory made by init --samples, and its server while one runs."""

    def __init__(self, program, directory):
        self.program = program
        self.directory = directory
        self.process = None
        self.port = None
        self.log_path = directory.rstrip("/") + ".log"

    def make(self):
        shutil.rmtree(self.directory, ignore_errors=True)
        run([self.program, "init", "--samples", "--parents", self.directory])
        for name in (WITNESS, VISITOR):
            run([self.program, "passwd", "--dir", self.directory, name], PASSWORD + "\n")

    def path(self, *parts):
        return os.path.join(self.directory, *parts)

    def start(self, *extra, expect_refusal=False):
        log = open(self.log_path, "ab")
        self.process = subprocess.Popen(
            [self.program, "serve", "--dir", self.directory, "--listen", "127.0.0.1:0",
             "--channels", "12", "--charset", "cp437", *extra],
            stdout=subprocess.PIPE, stderr=log, stdin=subprocess.DEVNULL)
        log.close()
        deadline = time.monotonic() + 10
        line = b""
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 0.1)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 4096)
                if not chunk:
                    break
                line += chunk
                found = re.search(rb"telnet \S+ (\d+)", line)
                if found:
                    self.port = int(found.group(1))
                    return True
            elif self.process.poll() is not None:
                break
        if expect_refusal:
            self.process.wait(timeout=10)
            return False
        self.stop()
        raise Failure("the server did not start (see %s)" % self.log_path)

    def pid(self):
        return self.process.pid

    def cpu_seconds(self):
        fields = open("/proc/%d/stat" % self.process.pid).read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def kill9(self):
        self.process.kill()
        self.process.wait()
        self.process = None

    def stop(self):
        if self.process is None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process = None

    def log(self):
        try:
            return open(self.log_path, "rb").read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""


def run(command, given=None):
    done = subprocess.run(command, input=given, text=True, capture_output=True, timeout=30)
    if done.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(command), done.stderr.strip()))


class Caller:
    """A telnet caller on a socket: answers every offer with a refusal, keeps
    the data bytes, and waits for texts with a bound."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.data = b""
        self.seen = 0
        self.closed = False
        self._state = 0

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        try:
            self.socket.sendall(data)
            return True
        except OSError:
            return False

    def _take(self, chunk):
        out = bytearray()
        for byte in chunk:
            if self._state == 0:
                if byte == IAC:
                    self._state = 1
                else:
                    out.append(byte)
            elif self._state == 1:
                if byte in (DO, DONT, WILL, WONT):
                    self._state = byte
                elif byte == SB:
                    self._state = SB
                else:
                    if byte == IAC:
                        out.append(byte)
                    self._state = 0
            elif self._state == SB:
                if byte == IAC:
                    self._state = SE
            elif self._state == SE:
                self._state = 0 if byte == SE else SB
            else:
                answer = WONT if self._state == DO else DONT if self._state == WILL else None
                if answer is not None:
                    self.send(bytes([IAC, answer, byte]))
                self._state = 0
        self.data += bytes(out)

    def read_some(self, wait):
        if self.closed:
            return False
        ready, _, _ = select.select([self.socket], [], [], max(wait, 0))
        if not ready:
            return False
        try:
            chunk = self.socket.recv(65536)
        except OSError:
            chunk = b""
        if not chunk:
            self.closed = True
            return False
        self._take(chunk)
        return True

    def expect(self, text, wait=10.0):
        wanted = text.encode("cp437") if isinstance(text, str) else text
        deadline = time.monotonic() + wait
        while self.data.find(wanted, self.seen) < 0:
            if not self.read_some(deadline - time.monotonic()) and \
                    (self.closed or time.monotonic() >= deadline):
                return False
        self.seen = self.data.find(wanted, self.seen) + len(wanted)
        return True

    def wait_closed(self, wait):
        deadline = time.monotonic() + wait
        while not self.closed and time.monotonic() < deadline:
            self.read_some(deadline - time.monotonic())
        return self.closed

    def log_in(self, name, password=PASSWORD):
        return (self.expect("Your name: ") and self.send(name + "\r\n") and
                self.expect("Password: ") and self.send(password + "\r\n") and
                self.expect("Your choice: "))

    def new_player(self, name, password=PASSWORD):
        """Up to the second password of a new name; whether the first asks came."""
        return (self.expect("Your name: ") and self.send(name + "\r\n") and
                self.expect("Choose a password: ") and self.send(password + "\r\n") and
                self.expect("The same password again: ") and self.send(password + "\r\n"))

    def close(self):
        try:
            self.socket.close()
        except OSError:
            pass


class Witness(threading.Thread):
    """The logged-in caller whose keys must always be answered: a key the
    game's menu does not know, then its prompt again, every 50 ms."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.caller = Caller(port)
        if not self.caller.log_in(WITNESS):
            raise Failure("the witness could not log in")
        self.round_trips = []
        self.unanswered = 0
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.is_set():
            start = time.monotonic()
            if not self.caller.send("x") or not self.caller.expect("Your choice: ", STALL_BOUND):
                self.unanswered += 1
                return
            self.round_trips.append(time.monotonic() - start)
            self.stopping.wait(0.05)

    def finish(self):
        # Some keys at least, also when the run itself was over in a moment.
        deadline = time.monotonic() + 2
        while len(self.round_trips) < 10 and self.is_alive() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.stopping.set()
        self.join(STALL_BOUND + 5)
        self.caller.close()
        return self

    def stalled(self):
        return self.unanswered > 0 or any(t > STALL_BOUND for t in self.round_trips)

    def summary(self):
        if not self.round_trips:
            return "keystroke round trip: no key answered"
        ms = [t * 1000 for t in self.round_trips]
        return "keystroke round trip median %.1f ms, max %.1f ms over %d keys%s" % (
            statistics.median(ms), max(ms), len(ms),
            ", %d NOT ANSWERED within %.0f s" % (self.unanswered, STALL_BOUND)
            if self.unanswered else "")


class Witnesses:
    """Round trips over a run that starts several servers."""

    def __init__(self):
        self.all = []

    def start(self, port):
        witness = Witness(port)
        witness.start()
        self.all.append(witness)
        return witness

    def finish(self):
        for witness in self.all:
            if witness.is_alive():
                witness.finish()

    def stalled(self):
        return any(w.stalled() for w in self.all)

    def summary(self):
        merged = Witness.__new__(Witness)
        merged.round_trips = [t for w in self.all for t in w.round_trips]
        merged.unanswered = sum(w.unanswered for w in self.all)
        return Witness.summary(merged)


# ---- The runs: each returns (figure, sound) and uses the witnesses given ----
