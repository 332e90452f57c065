#!/usr/bin/env python3
"""Starts two launchers on one installation with a pending patch of a few thousand files, at the
same moment and staggered by up to 300 ms, and checks that their runs never overlap: while the
first one's game runs, the second has started no game of its own; once that game ends the second
takes over and runs after it, or, if the first outlasted its wait of about 10 s, it has ended
having waited that long. Afterwards the screen is back at its own mode, the
patch is applied whole and nothing is lost.

Then a launcher is started while another one's game keeps running past the wait: it must end
with status 0 having touched nothing, checked against a byte-exact snapshot of the installation
and the screen mode and taskbar as a separate program sees them, before and after.

    double_start_test.py QUORVANTA_EXE STAND_IN_GAME_EXE [--part K/N]

With --part K/N it takes only every N-th of its cases from the K-th on (fault_support.Share).

Environment: QUORVANTA_WINE_STATE (the Wine of cmake/wine-env.sh), QUORVANTA_FAULT_SEED
(default: chosen and printed).
"""
import os
import shutil
import subprocess
import sys
import time

from fault_support import (RUN_FILES, Clock, KillTest, check_installation, digest, file_digests,
                           lay_out_launcher, mixed_patch, report_faults, windows_path)

PATCH_FILES = 3000
STAGGERS = [0.0, 0.0, 0.05, 0.1, 0.2, 0.3]
LAUNCHER_FILES = ["quorvanta.exe", "install.txt", "jre/bin/javaw.exe"]
ALLOWED_AFTER_RUN = RUN_FILES
GUARD_WAIT = 10.0  # how long a launcher waits for the one before it


class GameReport:
    """The stand-in game's report: one block per game run, appended as each game starts."""

    def __init__(self, path):
        self.path = path

    def runs(self):
        try:
            with open(self.path) as report:
                text = report.read()
        except FileNotFoundError:
            return []
        runs = []
        for block in text.split("end\n")[:-1]:
            runs.append(dict(line.split("=", 1) for line in block.splitlines() if "=" in line))
        return runs

    def wait_for(self, count, limit=90):
        deadline = time.monotonic() + limit
        while len(self.runs()) < count and time.monotonic() < deadline:
            time.sleep(0.02)
        return len(self.runs()) >= count


class Harness:
    def __init__(self, test):
        self.wine = test.wine
        self.work = work = test.work
        launcher_exe, stand_in_exe, seed = test.launcher_exe, test.stand_in_exe, test.seed
        self.stand_in = stand_in_exe
        self.template = os.path.join(work, "template")
        self.path = os.path.join(work, "installation")
        self.release = os.path.join(work, "release")
        self.report = GameReport(os.path.join(work, "games.txt"))
        lay_out_launcher(self.template, launcher_exe, stand_in_exe)
        self.patch = mixed_patch(seed, PATCH_FILES, [], directories=(6, 5, 4))
        self.patch.write(self.template)
        self.digests = self.patch.digests()
        self.untouched = file_digests(self.template, LAUNCHER_FILES)
        self.wine.env.update(STAND_IN_REPORT=windows_path(self.report.path),
                             STAND_IN_WAIT_FOR=windows_path(self.release),
                             STAND_IN_WAIT_LIMIT_MS="90000")

    def reset(self):
        shutil.rmtree(self.path, ignore_errors=True)
        shutil.copytree(self.template, self.path)
        for stale in (self.release, self.report.path):
            if os.path.exists(stale):
                os.remove(stale)

    def desktop(self):
        """Screen size and taskbar as a separate program sees them: the stand-in run directly."""
        probe_report = GameReport(os.path.join(self.work, "desktop.txt"))
        if os.path.exists(probe_report.path):
            os.remove(probe_report.path)
        env = dict(self.wine.env, STAND_IN_REPORT=windows_path(probe_report.path))
        del env["STAND_IN_WAIT_FOR"]
        subprocess.run([self.wine.loader, self.stand_in], env=env, stdin=subprocess.DEVNULL,
                       timeout=60, check=False)
        runs = probe_report.runs()
        if not runs:
            return None
        return runs[0]["screen_width"], runs[0]["screen_height"], runs[0]["taskbar"]

    def snapshot(self):
        """Every directory and file below the installation, with each file's bytes' digest."""
        entries = {}
        for directory, subdirectories, files in os.walk(self.path):
            relative = os.path.relpath(directory, self.path)
            for name in subdirectories:
                entries[os.path.join(relative, name)] = "directory"
            for name in files:
                entries[os.path.join(relative, name)] = digest(os.path.join(directory, name))
        return entries

    def wait(self, launcher, limit):
        """The launcher's exit status, or None when it has not ended within limit seconds."""
        try:
            return launcher.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            return None

    def end_all(self, launchers):
        for launcher in launchers:
            if launcher.poll() is None:
                launcher.kill()
                launcher.wait()


def time_one_run(harness):
    """Seconds from a lone launcher's start to its game's start."""
    harness.reset()
    open(harness.release, "w").close()
    clock = Clock()
    launcher = harness.wine.start_launcher(harness.path)
    try:
        if not harness.report.wait_for(1):
            raise AssertionError("a lone launcher started no game")
        lead = clock.seconds()
        if launcher.wait(timeout=60) != 0:
            raise AssertionError("a lone launcher failed")
    finally:
        harness.end_all([launcher])
    return lead


def wait_for_ends(launchers, limit):
    """Seconds from now until each launcher ended (None for one still running at the limit)."""
    clock = Clock()
    ends = [None] * len(launchers)
    while None in ends and clock.seconds() < limit:
        for index, launcher in enumerate(launchers):
            if ends[index] is None and launcher.poll() is not None:
                ends[index] = clock.seconds()
        time.sleep(0.01)
    return ends


def double_start(harness, stagger, hold, before, faults):
    """Two launchers, the second started stagger seconds after the first; before is the desktop
    as the test found it. Either the second runs after the first, or, when the first's run
    outlasts its wait, it ends at once having waited that long."""
    harness.reset()
    clock = Clock()
    first = harness.wine.start_launcher(harness.path)
    time.sleep(stagger)
    second = harness.wine.start_launcher(harness.path)
    started = [0.0, clock.seconds()]
    launchers = [first, second]
    name = f"stagger {stagger * 1000:.0f} ms"
    try:
        if not harness.report.wait_for(1):
            faults.append(f"{name}: no game started")
            return
        # A launcher running beside the first would have reached its game by now.
        time.sleep(hold)
        during = len(harness.report.runs())
        open(harness.release, "w").close()
        offset = clock.seconds()
        ends = [None if end is None else offset + end
                for end in wait_for_ends(launchers, GUARD_WAIT + 60)]
        statuses = [launcher.poll() for launcher in launchers]
    finally:
        harness.end_all(launchers)
    after = harness.desktop()
    runs = harness.report.runs()
    outcome = check_installation(harness.path, harness.digests, harness.untouched)
    extra = sorted(set(outcome.leftovers) - ALLOWED_AFTER_RUN)
    print(f"{name}: statuses {statuses}, {during} game(s) while the first ran, {len(runs)} in "
          f"all; {outcome}; desktop afterwards {after}")
    if during != 1:
        faults.append(f"{name}: {during} games ran at once")
    if None in ends:
        faults.append(f"{name}: a launcher did not end")
    elif len(runs) == 1:
        gave_up = 0 if ends[0] < ends[1] else 1
        waited = ends[gave_up] - started[gave_up]
        print(f"{name}: the launcher that found the guard taken gave up after {waited:.1f} s")
        if waited < GUARD_WAIT - 0.5:
            faults.append(f"{name}: a launcher gave up after {waited:.1f} s, before its wait")
    elif len(runs) != 2:
        faults.append(f"{name}: {len(runs)} games in all")
    for number, run in enumerate(runs):
        if (run.get("screen_width"), run.get("screen_height")) != ("800", "600"):
            faults.append(f"{name}: game {number} saw the screen at "
                          f"{run.get('screen_width')} x {run.get('screen_height')}")
    if statuses != [0, 0]:
        faults.append(f"{name}: exit statuses {statuses}")
    if after != before:
        faults.append(f"{name}: the desktop was {before} at the start and {after} after")
    if outcome.waiting or extra or outcome.faults:
        faults.append(f"{name}: patch not applied whole: {outcome}, extra {extra[:5]}, "
                      f"{outcome.faults[:5]}")


def start_while_game_runs(harness, faults):
    """A second launcher while the first one's game runs on past the wait."""
    harness.reset()
    first = harness.wine.start_launcher(harness.path)
    second = None
    try:
        if not harness.report.wait_for(1):
            faults.append("while a game runs: the first launcher started no game")
            return
        before = (harness.snapshot(), harness.desktop())
        clock = Clock()
        second = harness.wine.start_launcher(harness.path)
        status = harness.wait(second, GUARD_WAIT + 30)
        waited = clock.seconds()
        after = (harness.snapshot(), harness.desktop())
        games = len(harness.report.runs())
        print(f"while a game runs: the second launcher ended with status {status} after "
              f"{waited:.1f} s; {games} game(s); desktop {before[1]} -> {after[1]}")
        if status != 0:
            faults.append(f"while a game runs: the second launcher ended with status {status}")
        if first.poll() is not None:
            faults.append("while a game runs: the first launcher ended early")
        if games != 1:
            faults.append(f"while a game runs: {games} games started")
        if after[1] != before[1]:
            faults.append(f"while a game runs: desktop {before[1]} became {after[1]}")
        changed = sorted(path for path in set(before[0]) | set(after[0])
                         if before[0].get(path) != after[0].get(path))
        if changed:
            faults.append(f"while a game runs: the installation changed: {changed[:5]}")
        open(harness.release, "w").close()
        if harness.wait(first, 60) != 0:
            faults.append("while a game runs: the first launcher failed")
    finally:
        harness.end_all([first] + ([second] if second else []))


def main():
    test = KillTest("double-start")
    print(f"seed {test.seed}, {test.share}")
    work = test.work
    harness = Harness(test)
    faults = []
    total = Clock()
    try:
        time_one_run(harness)  # the first run also starts Wine's own processes
        lead = time_one_run(harness)
        desktop = harness.desktop()
        print(f"a lone launcher reaches its game after {lead:.2f} s; desktop {desktop}")
        for case, stagger in enumerate(STAGGERS):
            if test.share.takes(case):
                double_start(harness, stagger, hold=lead + 1.0, before=desktop, faults=faults)
        if test.share.takes(len(STAGGERS)):
            start_while_game_runs(harness, faults)
    finally:
        harness.wine.stop_everything()
    print(f"{total.seconds():.0f} s")
    return report_faults(faults, work)


if __name__ == "__main__":
    sys.exit(main())
