#!/usr/bin/env python3
"""Runs against the real gunmo-bbs with a hostile BBS directory and hostile
callers: symlinks out of the directory, FIFOs, a users file's lock held by
another program, a full disk, kill -9 during new players, a compressed
stream nobody agreed to, bytes that are not keys, a record moved under a
visit.

Each run prints one line: its figure (nothing lost, nobody let in) and the
keystroke round trip of a logged-in caller (Rico Suave, in the game's menu)
who presses a key every 50 ms throughout. A key not answered within the
stall bound is a stall.

  hostile_runs.py --program build/.../gunmo-bbs [--work DIR] [--quick]

--quick (the suite's form, from ctest) makes each run short and fails only
on a stall; the full form (scripts/reliability) fails on any figure that is
not what it must be too. Every server is a child on 127.0.0.1, port 0, and
is stopped (SIGTERM, then SIGKILL) whatever happens.
"""

import argparse
import fcntl
import os
import random
import re
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time
import zlib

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

def run_symlinks(bbs, witnesses, args):
    outside = bbs.directory.rstrip("/") + "-outside"
    shutil.rmtree(outside, ignore_errors=True)
    os.makedirs(outside)
    victims = {"TEMP0.TMP": "victim0", "TEMP1.TMP": "victim1", "IGMLIST.DAT": "victim-list"}
    for name, victim in victims.items():
        open(os.path.join(outside, victim), "w").write("keep me\n")
        os.symlink(os.path.join(outside, victim), bbs.path(name))
    if os.path.lexists(bbs.path("USERS.TXT.lock")):
        os.remove(bbs.path("USERS.TXT.lock"))  # init's own, empty
    os.symlink(os.path.join(outside, "made-lock"), bbs.path("USERS.TXT.lock"))
    # The shop cannot write its entry through the link: the BBS says so and
    # does not serve a closed shop.
    refused_list = not bbs.start(expect_refusal=True)
    if not refused_list:
        bbs.stop()
    named_list = "IGMLIST.DAT" in open(bbs.log_path, errors="replace").read()
    os.remove(bbs.path("IGMLIST.DAT"))
    bbs.start()
    witnesses.start(bbs.port)
    visitor = Caller(bbs.port)  # channel 1: TEMP1.TMP
    if visitor.log_in(VISITOR):
        visitor.send("v")
        visitor.expect("Your choice: ")
    visitor.close()
    newcomer = Caller(bbs.port)
    newcomer.new_player("Nuevo")
    newcomer.expect("cannot be saved")
    newcomer.close()
    witnesses.finish()
    bbs.stop()
    os.symlink(os.path.join(outside, "made-bbs-lock"), bbs.path("BBS.LCK.new"))
    os.replace(bbs.path("BBS.LCK.new"), bbs.path("BBS.LCK"))
    started = bbs.start(expect_refusal=True)
    if started:
        bbs.stop()
    changed = sum(open(os.path.join(outside, v)).read() != "keep me\n" for v in victims.values())
    made = len(os.listdir(outside)) - len(victims)
    shutil.rmtree(outside, ignore_errors=True)
    figure = "outside files changed or made: %d of 5%s; with IGMLIST.DAT a link: %s" % (
        changed + made, "" if not started else "; the server started on a BBS.LCK symlink",
        "refused to start, naming it" if refused_list and named_list else "NOT refused with its name")
    return figure, changed + made == 0 and not started and refused_list and named_list


def run_fifo(bbs, witnesses, args):
    bbs.start()
    witnesses.start(bbs.port)
    os.remove(bbs.path("USERS.TXT"))
    os.mkfifo(bbs.path("USERS.TXT"))
    tries = 2 if args.quick else 10
    answered = 0
    for i in range(tries):
        caller = Caller(bbs.port)
        if caller.expect("Your name: ") and caller.send("%s\r\n" % VISITOR) and \
                caller.expect("cannot be read just now", 5):
            answered += 1
        caller.close()
    witnesses.finish()
    bbs.stop()
    os.remove(bbs.path("USERS.TXT"))
    os.mkfifo(bbs.path("BBS.LCK.fifo"))
    os.replace(bbs.path("BBS.LCK.fifo"), bbs.path("BBS.LCK"))
    begun = time.monotonic()
    started = bbs.start(expect_refusal=True)
    refused_in = time.monotonic() - begun
    if started:
        bbs.stop()
    os.remove(bbs.path("BBS.LCK"))
    figure = "logins answered with USERS.TXT a FIFO: %d of %d; a FIFO BBS.LCK refused in %.1f s" % (
        answered, tries, refused_in)
    return figure, answered == tries and not started


def run_held_lock(bbs, witnesses, args):
    bbs.start()
    witnesses.start(bbs.port)
    lock = os.open(bbs.path("USERS.TXT.lock"), os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(lock, fcntl.LOCK_EX)
    caller = Caller(bbs.port)
    begun = time.monotonic()
    told_to_wait = caller.new_player("Nuevo") and caller.expect("One moment, please...")
    gave_up = caller.expect("cannot be saved just now", 10)
    took = time.monotonic() - begun
    caller.close()
    os.close(lock)  # released: the next try stores it
    again = Caller(bbs.port)
    saved = again.new_player("Nuevo") and again.expect("Your choice: ")
    again.close()
    witnesses.finish()
    bbs.stop()
    figure = "a password save with the lock held: told to wait %s, given up after %.1f s; " \
             "stored once the lock was free: %s" % (
                 "yes" if told_to_wait else "NO", took, "yes" if saved else "NO")
    return figure, told_to_wait and gave_up and saved and took < 8


def run_full_disk(bbs, witnesses, args):
    mount_point = bbs.directory.rstrip("/") + "-tmpfs"
    os.makedirs(mount_point, exist_ok=True)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mount_point],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        return "skipped: this machine cannot mount a tmpfs (%s)" % (
            mounted.stderr.strip().splitlines() or ["not permitted"])[-1], None
    try:
        small = Bbs(bbs.program, os.path.join(mount_point, "bbs"))
        small.log_path = bbs.log_path  # the log stays off the full disk
        small.make()
        # Started first: a shop that cannot write its entry does not serve.
        small.start()
        filler = small.path("FILLER")
        with open(filler, "wb", buffering=0) as fill:
            try:
                while True:
                    fill.write(b"\0" * 512)
            except OSError:
                pass
        witnesses.start(small.port)
        tries = 6 if args.quick else 30
        for i in range(tries):
            # A little room each time: the users file, then the record, fit or not.
            os.truncate(filler, max(0, os.path.getsize(filler) - 2048))
            caller = Caller(small.port)
            caller.new_player("Nuevo%d" % i)
            caller.expect("Your choice: ", 3)
            caller.close()
        witnesses.finish()
        small.stop()
        unguarded = players_without_password(small.directory)
        made = len(records_of(small.path("QVURN", "PLAYER.DAT"))) - 6
        figure = "records without a password: %d (%d new players tried, %d made)" % (
            len(unguarded), tries, made)
        return figure, not unguarded
    finally:
        subprocess.run(["umount", mount_point], capture_output=True)
        shutil.rmtree(mount_point, ignore_errors=True)


def run_kill9(bbs, witnesses, args):
    rounds = 3 if args.quick else 40
    dice = random.Random(1988)
    for round_number in range(rounds):
        bbs.start()
        witness = witnesses.start(bbs.port)
        callers = [Caller(bbs.port) for _ in range(3)]
        for i, caller in enumerate(callers):
            caller.new_player("Kill%d_%d" % (round_number, i))
        time.sleep(dice.random() * 0.05)
        witness.finish()  # its server is about to die: no stall of its own
        bbs.kill9()
        for caller in callers:
            caller.close()
    bbs.start()  # the next start-up removes what the killed ones left
    witnesses.start(bbs.port)
    witnesses.finish()
    bbs.stop()
    unguarded = players_without_password(bbs.directory)
    stale = [n for n in os.listdir(bbs.directory) if n.startswith("USERS.TXT.new.")]
    figure = "%d kills during new players: records without a password: %d, stale temporary " \
             "files left: %d" % (rounds, len(unguarded), len(stale))
    return figure, not unguarded and not stale


def run_compress2(bbs, witnesses, args):
    bbs.start()
    witnesses.start(bbs.port)
    before = bbs.cpu_seconds()
    dropped = 0
    bombs = 0
    bomb = bytes([IAC, SB, 86, IAC, SE]) + zlib.compress(b"a" * (4 << 20), 9)
    # Bombs for a while, the witness typing meanwhile.
    until = time.monotonic() + (1 if args.quick else 5)
    while time.monotonic() < until:
        bombs += 1
        caller = Caller(bbs.port)
        caller.expect("Your name: ")
        caller.send(bomb)
        dropped += caller.wait_closed(5)
        caller.close()
        time.sleep(0.02)
    cpu = bbs.cpu_seconds() - before
    witnesses.finish()
    bbs.stop()
    figure = "compressed streams begun without agreement: %d of %d dropped, server CPU %.0f ms" % (
        dropped, bombs, cpu * 1000)
    return figure, dropped == bombs


def run_keep_alive(bbs, witnesses, args):
    idle = 2 if args.quick else 5
    bbs.start("--idle-seconds", str(idle))
    witnesses.start(bbs.port)
    lines = 4 if args.quick else 10
    callers = [Caller(bbs.port) for _ in range(lines)]
    keep_alive = [bytes([IAC, 241]), b"\0", bytes([IAC, WILL, 24])]  # NOP, NUL, negotiation
    deadline = time.monotonic() + idle * 2 + 2
    while time.monotonic() < deadline and not all(c.closed for c in callers):
        for i, caller in enumerate(callers):
            if not caller.closed:
                caller.send(keep_alive[i % len(keep_alive)])
                caller.read_some(0)
        time.sleep(0.25)
    held = sum(not c.closed for c in callers)
    for caller in callers:
        caller.close()
    witnesses.finish()
    bbs.stop()
    figure = "lines held past the idle time (%d s) by bytes that are not keys: %d of %d" % (
        idle, held, lines)
    return figure, held == 0


def run_record_moved(bbs, witnesses, args):
    bbs.start()
    witnesses.start(bbs.port)
    player_file = bbs.path("QVURN", "PLAYER.DAT")
    original = open(player_file, "rb").read()
    # The game starts anew: the same players in another order, Ana's number
    # (5) now Rico Suave's, and every other number another player's.
    def moved():
        records = records_of(player_file)
        open(player_file, "wb").write(b"".join(records[-1:] + records[:-1]))
        return open(player_file, "rb").read()

    refused = 0
    written_to_another = 0
    # In the game's menu when it moves: no hand-off to the shop.
    caller = Caller(bbs.port)
    if caller.log_in(VISITOR):
        after = moved()
        caller.send("v")
        refused += caller.expect("Your player record changed in the game", 5)
        written_to_another += open(player_file, "rb").read() != after
    caller.close()
    # In the shop when it moves: a purchase, and nothing written back.
    open(player_file, "wb").write(original)
    caller = Caller(bbs.port)
    if caller.log_in(VISITOR) and caller.send("v") and caller.expect("What will it be"):
        after = moved()
        for key in ("b", "1\r\n", "y", "q"):
            caller.send(key)
            time.sleep(0.05)
        refused += caller.expect("Your player record changed in the game while you were here", 5)
        written_to_another += open(player_file, "rb").read() != after
    caller.close()
    witnesses.finish()
    bbs.stop()
    figure = "records written to another player: %d; callers told their record changed: %d of 2" % (
        written_to_another, refused)
    return figure, written_to_another == 0 and refused == 2


RUNS = [
    ("symlinks", run_symlinks),
    ("FIFO", run_fifo),
    ("held lock", run_held_lock),
    ("full disk", run_full_disk),
    ("kill -9", run_kill9),
    ("COMPRESS2", run_compress2),
    ("keep-alive bytes", run_keep_alive),
    ("record moved", run_record_moved),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--work", default=None)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--only", default=None, help="one run, by its name")
    args = parser.parse_args()
    work = args.work or os.path.join(os.environ.get("TMPDIR", "/tmp"),
                                     "gunmo-hostile-%d" % os.getpid())
    os.makedirs(work, exist_ok=True)
    stalls = 0
    unsound = 0
    for name, function in RUNS:
        if args.only and args.only != name:
            continue
        bbs = Bbs(args.program, os.path.join(work, name.replace(" ", "-")))
        witnesses = Witnesses()
        try:
            bbs.make()
            figure, sound = function(bbs, witnesses, args)
        except (Failure, OSError) as error:
            figure, sound = "FAILED: %s" % error, False
        finally:
            witnesses.finish()
            bbs.stop()
        stalled = witnesses.stalled()
        stalls += stalled
        unsound += sound is False
        print("%s: %s; %s%s" % (name, figure, witnesses.summary(), "; STALLED" if stalled else ""),
              flush=True)
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    if stalls or (unsound and not args.quick):
        print("hostile runs FAILED: %d stalled, %d unsound" % (stalls, unsound))
        return 1
    print("hostile runs: nothing lost, nobody let in, no stall" if not unsound else
          "hostile runs: no stall (%d figures not as they must be: see above)" % unsound)
    return 0


if __name__ == "__main__":
    sys.exit(main())
