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
import shutil
import subprocess
import sys
import time
import zlib

from hostile_support import (IAC, SB, SE, VISITOR, WILL, Bbs, Caller, Failure, Witnesses,
                             players_without_password, records_of)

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
