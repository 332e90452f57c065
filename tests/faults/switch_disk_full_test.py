#!/usr/bin/env python3
"""Runs the launcher, with settings that ask for the OpenGL backend, in an installation on a
small tmpfs that has room for none, two or four of the switch's five copies, and checks that the
full disk never leaves the runtime mixed: while the game runs, every runtime file still holds its
old (DirectX) bytes, no staged copy is left, the request is still pending (in install.txt or in
the record of temporaries) and the log says why the switch waits. Once space is freed, one start
switches the whole runtime: while its game runs every runtime file holds the OpenGL bytes, and
it leaves no temporary, no record and settings that say graphicsChanged.

    switch_disk_full_test.py QUORVANTA_EXE STAND_IN_GAME_EXE

Mounting the tmpfs needs root; where the host refuses it the test is skipped (exit 77).
"""
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from fault_support import (Clock, Wine, digest, fill, free_bytes, lay_out_launcher, mount_tmpfs,
                           report_faults, runtime_backend_files, unmount, windows_path,
                           windows_text, write_file)

MIB = 1 << 20
FILESYSTEM_SIZE = 32 * MIB
RUNTIME_FILES = ["jre/" + file for file in runtime_backend_files()]
RUNTIME_SIZE = MIB
RECORD = "quorvanta-temporaries.txt"
TEMPORARY_NAMES = {"~qv1", "~qv2", "~qv3", "~qv4", "~qv5", "~qvc", "~qva", "~qvn",
                   "~qo1", "~qo2", "~qo3", "~qo4", "~qo5"}
REQUEST = windows_text(b"jre\\bin\\", b"world", b"main", b"32", b"opengl", b"game")
TAKEN = windows_text(b"jre\\bin\\", b"world", b"main", b"32", b"graphicsChanged", b"game")

# How much room is left when the launcher starts: none (not even the record or the log can be
# written), or room for some of the five copies, so that a later one fails part-way.
CASES = [
    ("full to the last byte", 0),
    ("room for two of the five copies", 2 * RUNTIME_SIZE + RUNTIME_SIZE // 2),
    ("room for four of the five copies", 4 * RUNTIME_SIZE + RUNTIME_SIZE // 2),
]


def backend_path(backend, runtime_file):
    return "jre/" + backend + runtime_file[3:]


class Installation:
    def __init__(self, path, launcher_exe, stand_in_exe):
        self.path = path
        self.launcher_exe = launcher_exe
        self.stand_in_exe = stand_in_exe
        rng = random.Random(21)
        self.builds = {(backend, runtime_file): rng.randbytes(RUNTIME_SIZE)
                       for backend in ("directx", "opengl") for runtime_file in RUNTIME_FILES}
        self.digests = {key: hashlib.sha256(data).hexdigest() for key, data in self.builds.items()}

    def lay_out(self):
        shutil.rmtree(self.path, ignore_errors=True)
        lay_out_launcher(self.path, self.launcher_exe, self.stand_in_exe)
        write_file(self.at("install.txt"), REQUEST)
        for (backend, runtime_file), data in self.builds.items():
            write_file(self.at(backend_path(backend, runtime_file)), data)
            if backend == "directx":
                write_file(self.at(runtime_file), data)

    def at(self, relative):
        return os.path.join(self.path, relative)

    def runtime(self):
        """Each runtime file as 'old', 'new' or 'cut'."""
        found = []
        for runtime_file in RUNTIME_FILES:
            now = digest(self.at(runtime_file))
            found.append("old" if now == self.digest_of("directx", runtime_file) else
                         "new" if now == self.digest_of("opengl", runtime_file) else "cut")
        return found

    def digest_of(self, backend, runtime_file):
        return self.digests[(backend, runtime_file)]

    def temporaries(self):
        return sorted(os.path.relpath(os.path.join(directory, name), self.path)
                      for directory, _, names in os.walk(self.path)
                      for name in names if name in TEMPORARY_NAMES)

    def read(self, relative):
        try:
            with open(self.at(relative), "rb") as data:
                return data.read()
        except FileNotFoundError:
            return None

    def log_lines(self, start):
        """The lines of this run's log whose text (after the time) starts with start."""
        text = (self.read("quorvanta-log.txt") or b"").decode(errors="replace")
        lines = [line.strip().partition(" ")[2] for line in text.splitlines()]
        return [line for line in lines if line.startswith(start)]

    def backend_faults(self):
        return [f"{backend_path(backend, runtime_file)}: the backend folder changed"
                for (backend, runtime_file) in self.builds
                if digest(self.at(backend_path(backend, runtime_file)))
                != self.digest_of(backend, runtime_file)]


class Game:
    """The stand-in game's report, and the file it waits for before it ends."""

    def __init__(self, wine, work):
        self.report = os.path.join(work, "game-report.txt")
        self.go = os.path.join(work, "game-may-end")
        wine.env.update(STAND_IN_REPORT=windows_path(self.report),
                        STAND_IN_WAIT_FOR=windows_path(self.go))

    def runs(self):
        try:
            with open(self.report, "rb") as runs:
                return runs.read().count(b"\nend\n")
        except FileNotFoundError:
            return 0


def run_watching_the_game(wine, installation, game):
    """Runs the launcher; while its game runs (it has reported, and waits), notes the runtime
    and the temporaries, then lets the game end. Returns the launcher's status, whether the game
    ran, and the runtime and temporaries as they were while it ran."""
    if os.path.exists(game.go):
        os.remove(game.go)
    before = game.runs()
    launcher = wine.start_launcher(installation.path)
    deadline = time.monotonic() + 60
    while game.runs() == before and launcher.poll() is None and time.monotonic() < deadline:
        time.sleep(0.02)
    ran = game.runs() == before + 1
    runtime, temporaries = installation.runtime(), installation.temporaries()
    with open(game.go, "wb"):
        pass
    try:
        status = launcher.wait(timeout=120)
    except subprocess.TimeoutExpired:
        wine.kill_launcher(launcher)
        status = "no end within 120 s"
    return status, ran, runtime, temporaries


def run_case(wine, mount_point, installation, game, leave):
    """Returns the faults found in one case; prints what happened."""
    installation.lay_out()
    ballast = os.path.join(mount_point, "ballast")
    fill(ballast, leave)
    print(f"  {free_bytes(mount_point)} bytes free at the start")
    faults = []

    status, ran, runtime, temporaries = run_watching_the_game(wine, installation, game)
    waits = installation.log_lines("backend: the switch waits") + installation.log_lines(
        "settings: request \"opengl\" left in install.txt")
    print(f"  on the full disk: status {status}, runtime while the game ran "
          f"{' '.join(runtime)}, temporaries {temporaries}; the log: {waits}")
    if status != 0 or not ran:
        faults.append(f"on the full disk the launcher ended with {status}, game ran: {ran}")
    if runtime != ["old"] * len(RUNTIME_FILES):
        faults.append(f"the runtime was {' '.join(runtime)} while the game ran on the full disk")
    if temporaries or installation.temporaries():
        faults.append(f"left on the full disk: {temporaries} {installation.temporaries()}")
    pending = (installation.read("install.txt") == REQUEST
               or b":backend>opengl\r\n" in (installation.read(RECORD) or b""))
    if not pending:
        faults.append("the request is neither in install.txt nor pending in the record")
    if leave > 0 and not waits:
        faults.append("the log does not say why the switch waits")

    os.remove(ballast)
    status, ran, runtime, temporaries = run_watching_the_game(wine, installation, game)
    print(f"  with space freed: status {status}, runtime while the game ran "
          f"{' '.join(runtime)}, temporaries {installation.temporaries()}")
    if status != 0 or not ran:
        faults.append(f"with space freed the launcher ended with {status}, game ran: {ran}")
    if runtime != ["new"] * len(RUNTIME_FILES):
        faults.append(f"the runtime was {' '.join(runtime)} while the game ran with space freed")
    if installation.temporaries() or installation.read(RECORD) is not None:
        faults.append(f"left with space freed: {installation.temporaries()}, record "
                      f"{installation.read(RECORD)}")
    if installation.read("install.txt") != TAKEN:
        faults.append("with space freed, install.txt does not say graphicsChanged")
    return faults + installation.backend_faults()


def main():
    # Ended from outside (a test time-out): still unmount on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended from outside"))
    launcher_exe, stand_in_exe = sys.argv[1:3]
    wine = Wine()
    work = tempfile.mkdtemp(prefix="quorvanta-switch-disk-full-")
    mount_point = os.path.join(work, "disk")
    os.mkdir(mount_point)
    mount_tmpfs(mount_point, FILESYSTEM_SIZE)
    game = Game(wine, work)
    installation = Installation(os.path.join(mount_point, "installation"), launcher_exe,
                                stand_in_exe)
    faults = []
    clock = Clock()
    try:
        for name, leave in CASES:
            print(name)
            faults += [f"{name}: {fault}"
                       for fault in run_case(wine, mount_point, installation, game, leave)]
    finally:
        wine.stop_everything()
        unmount(mount_point)
    print(f"{clock.seconds():.0f} s in all")
    return report_faults(faults, work, shown=20)


if __name__ == "__main__":
    sys.exit(main())
