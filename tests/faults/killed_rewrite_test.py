#!/usr/bin/env python3
"""Kills the launcher (kill -9 of its Wine process) at many moments around the rewrite of
"install.txt" that takes a pending backend request: at the first change of any file in the
installation, plus delays from none to a few tens of milliseconds. After every kill
"install.txt" must hold either its old bytes or the complete rewritten ones, and the next start
must start the game.

    killed_rewrite_test.py QUORVANTA_EXE STAND_IN_GAME_EXE [--part K/N]

With --part K/N it takes only every N-th of its cases from the K-th on (fault_support.Share).

Environment: QUORVANTA_WINE_STATE (the Wine of cmake/wine-env.sh), QUORVANTA_FAULT_ROUNDS
(kills, default 40), QUORVANTA_FAULT_SECONDS (no kill after this many seconds once
MINIMUM_ROUNDS are done; default 150), QUORVANTA_FAULT_SEED (default: chosen and printed).
"""
import os
import shutil
import sys
import time

from fault_support import (Clock, KillTest, lay_out_launcher, report_faults,
                           runtime_backend_files, windows_path, windows_text, write_file)

OLD_SETTINGS = windows_text(b"jre\\bin\\", b"world", b"main", b"32", b"opengl", b"game")
NEW_SETTINGS = windows_text(b"jre\\bin\\", b"world", b"main", b"32", b"graphicsChanged", b"game")
BACKEND_FILES = runtime_backend_files()
# Delays after the first change, in seconds; every kill past the list takes a random one.
DELAYS = [0, 0, 0, 0.0001, 0.0002, 0.0003, 0.0005, 0.0007, 0.001, 0.0015, 0.002, 0.003,
          0.005, 0.008, 0.012, 0.02, 0.03, 0.05]
MINIMUM_ROUNDS = len(DELAYS)


def lay_out(installation, launcher_exe, stand_in_exe):
    lay_out_launcher(installation, launcher_exe, stand_in_exe)
    for file in BACKEND_FILES:
        for backend in ("opengl", "directx"):
            write_file(os.path.join(installation, "jre", backend, file), backend.encode())
        write_file(os.path.join(installation, "jre", file), b"old")
    with open(os.path.join(installation, "install.txt"), "wb") as settings:
        settings.write(OLD_SETTINGS)


def listing(directory):
    """Name, size and change time of each entry; a file renamed away between the listing and
    its look reads as size and time -1, which differs from any earlier listing too."""
    found = []
    with os.scandir(directory) as entries:
        for entry in entries:
            try:
                status = entry.stat()
                found.append((entry.name, status.st_size, status.st_mtime_ns))
            except FileNotFoundError:
                found.append((entry.name, -1, -1))
    return sorted(found)


def pause(seconds):
    """Waits precisely, also for fractions of a millisecond."""
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        pass


def kill_at_first_change(wine, installation, delay):
    """Starts the launcher, kills it delay seconds after the first change of the installation
    directory's listing and returns the names there at the kill (None if it never changed)."""
    before = listing(installation)
    launcher = wine.start_launcher(installation)
    deadline = time.monotonic() + 60
    changed = False
    while time.monotonic() < deadline and launcher.poll() is None:
        if listing(installation) != before:
            changed = True
            break
    pause(delay)
    launcher.kill()
    launcher.wait()
    names = sorted(os.listdir(installation)) if changed else None
    deadline = time.monotonic() + 10
    while wine.running_launchers() and time.monotonic() < deadline:
        time.sleep(0.02)
    if wine.running_launchers():
        raise AssertionError("quorvanta.exe still runs after the kill")
    return names


def main():
    test = KillTest("killed-rewrite", rounds=40, seconds=150)
    launcher_exe, stand_in_exe = test.launcher_exe, test.stand_in_exe
    wine, budget, rng, work = test.wine, test.budget, test.rng, test.work
    rounds = max(test.rounds, MINIMUM_ROUNDS)
    print(f"seed {test.seed}, up to {rounds} kills, {test.share}")
    installation = os.path.join(work, "installation")
    faults = []
    seen = {"old": 0, "new": 0, "old with temporary": 0, "new with temporary": 0}
    total = Clock()
    try:
        lay_out(installation, launcher_exe, stand_in_exe)
        wine.run_launcher(installation)  # starts Wine's own processes
        for number in range(rounds):
            if not test.share.takes(number):
                continue
            if number >= MINIMUM_ROUNDS and total.seconds() > budget:
                print(f"stopped before kill {number}: {budget:.0f} s have passed")
                break
            shutil.rmtree(installation)
            lay_out(installation, launcher_exe, stand_in_exe)
            delay = DELAYS[number] if number < len(DELAYS) else rng.uniform(0, 0.01)
            names = kill_at_first_change(wine, installation, delay)
            with open(os.path.join(installation, "install.txt"), "rb") as settings:
                settings_bytes = settings.read()
            state = {OLD_SETTINGS: "old", NEW_SETTINGS: "new"}.get(settings_bytes)
            if state is None:
                faults.append(f"kill {number} ({delay * 1000:.1f} ms): install.txt holds "
                              f"{settings_bytes[:80]!r}")
                continue
            if names and "install.txt.new" in names:
                state += " with temporary"
            seen[state] += 1
            # A report of its own: a game that the killed launcher had started may still run.
            report = os.path.join(work, f"games-{number}.txt")
            wine.env["STAND_IN_REPORT"] = windows_path(report)
            status = wine.run_launcher(installation)
            with open(os.path.join(installation, "install.txt"), "rb") as settings:
                after = settings.read()
            games = open(report).read().count("\nend\n") if os.path.exists(report) else 0
            left = os.path.exists(os.path.join(installation, "install.txt.new"))
            if status != 0 or games != 1 or after != NEW_SETTINGS or left:
                faults.append(f"kill {number} ({delay * 1000:.1f} ms, {state}): the next start "
                              f"ended {status}, {games} games, settings {after[:60]!r}, "
                              f"temporary left: {left}")
    finally:
        wine.stop_everything()
    print("install.txt at the kills: " + ", ".join(f"{count} {state}"
                                                    for state, count in seen.items()))
    print(f"{total.seconds():.0f} s")
    return report_faults(faults, work)


if __name__ == "__main__":
    sys.exit(main())
