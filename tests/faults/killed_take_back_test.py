#!/usr/bin/env python3
"""Kills the launcher (kill -9 of its Wine process) at each file event of a start whose launcher
update is swapped in, whose game then asks for a fresh launcher (exit status -2), and whose new
launcher can't be started by that relaunch: while the game runs, another program holds the new
quorvanta.exe open sharing only deletion (piped_file_holder.exe "delete"), so that it can be
renamed but not started. The update is the same launcher with bytes appended: it answers its
probe start, and a digest tells it from the old one. The old launcher must take its name back;
the player is then told, in one message box, that the fresh launcher could not be started (a
player played by notice_closer.exe), and the run ends with that start's error, 32.

A first whole run, watched through inotify on the installation directory and patch\\, lists the
events: files created, closed after writing, renamed away and in, deleted. Each kill round then
starts the launcher, holds the new quorvanta.exe once the game runs, kills the launcher as soon as
it sees the chosen event (every third round up to 2 ms later), lets the file go and checks:

- quorvanta.exe is whole, the old launcher or the new one. The one exception is a kill between
  two renames that run back to back (the swap's, or the take-back's): no quorvanta.exe and the
  old launcher in ~qva. A user then has no quorvanta.exe to start; the only launcher on disk is
  ~qva, so it is started once under that name, as that user would.
- Every ~qv* file there is named in the record of temporaries.
- Then starts of quorvanta.exe (each runs the stand-in game, which ends with 0) each start the
  game once and end with 0, and leave a whole quorvanta.exe and no temporary.

    killed_take_back_test.py QUORVANTA_EXE STAND_IN_GAME_EXE PIPED_FILE_HOLDER_EXE NOTICE_CLOSER_EXE

Environment: QUORVANTA_WINE_STATE (the Wine of cmake/wine-env.sh), QUORVANTA_FAULT_ROUNDS
(rounds over every event, default 2), QUORVANTA_FAULT_SECONDS (no kill starts after this many
seconds once the first round is done; default 240), QUORVANTA_FAULT_SEED (default: chosen and
printed). With --part K/N it takes only every N-th of the kill points from the K-th on
(fault_support.Share).
"""
import collections
import os
import shutil
import subprocess
import sys
import time

from fault_support import (RUN_FILES, Clock, FileEvents, Holder, KillTest, NoticeCloser, digest,
                           event_label, game_runs, lay_out_launcher, promptly, report_faults,
                           windows_path, write_file)

UNRELATED = RUN_FILES | {"game-may-end"}
RECORD = "quorvanta-temporaries.txt"
SETTLED_FILES = {"quorvanta.exe", "install.txt", "jre/bin/javaw.exe", RECORD, "game-may-end",
                 "patch/quorvanta.exe"} | RUN_FILES
NORMAL_STARTS = 2
LATE_KILL = 0.002
# The relaunch asks for a fresh launcher once; the starts after the kill end normally.
RELAUNCH_EXIT_CODES = "0xFFFFFFFE"
# The error of the relaunch's start while the new launcher is held without read sharing.
ERROR_SHARING_VIOLATION = 32


class Installation:
    """The launcher, its settings and the game, with the update waiting in patch\\."""

    def __init__(self, work, launcher_exe, stand_in_exe, rng):
        self.template = os.path.join(work, "template")
        self.path = os.path.join(work, "installation")
        lay_out_launcher(self.template, launcher_exe, stand_in_exe)
        with open(launcher_exe, "rb") as launcher:
            old = launcher.read()
        write_file(os.path.join(self.template, "patch", "quorvanta.exe"),
                   old + rng.randbytes(4096))
        self.old = digest(os.path.join(self.template, "quorvanta.exe"))
        self.new = digest(os.path.join(self.template, "patch", "quorvanta.exe"))

    def reset(self):
        shutil.rmtree(self.path, ignore_errors=True)
        shutil.copytree(self.template, self.path)

    def at(self, relative):
        return os.path.join(self.path, relative)

    def launcher_state(self, relative):
        """'old', 'new', 'none' or 'cut' for a launcher file or a copy of one."""
        found = digest(self.at(relative))
        return {self.old: "old", self.new: "new", None: "none"}.get(found, "cut")

    def files(self):
        return sorted(os.path.relpath(os.path.join(directory, name), self.path).replace(os.sep,
                                                                                         "/")
                      for directory, _, names in os.walk(self.path) for name in names)

    def record(self):
        try:
            with open(self.at(RECORD), "rb") as record:
                lines = record.read().decode(errors="replace").split("\r\n")
        except FileNotFoundError:
            return {}
        return dict(line.partition(">")[::2] for line in lines[:-1])


class Runs:
    def __init__(self, test):
        self.wine = test.wine
        self.holder_exe = sys.argv[3]
        self.closer_exe = sys.argv[4]
        self.work = test.work
        self.installation = Installation(test.work, test.launcher_exe, test.stand_in_exe,
                                         test.rng)
        self.number = 0

    def report(self, name):
        path = os.path.join(self.work, "games", f"{self.number}-{name}.txt")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.wine.env["STAND_IN_REPORT"] = windows_path(path)
        return path

    def start(self, name):
        return subprocess.Popen([self.wine.loader, name], cwd=self.installation.path,
                                env=self.wine.env, stdin=subprocess.DEVNULL)

    def killed_run(self, target=None, late=0, limit=90):
        """The start with the relaunch that can't start the new launcher, killed at target
        ((what, name), occurrence) late seconds after it; None lets it run to its end. Returns the
        events seen and whether the target came."""
        installation = self.installation
        report = self.report("killed")
        go = installation.at("game-may-end")
        self.wine.env.update(STAND_IN_EXIT_CODES=RELAUNCH_EXIT_CODES,
                             STAND_IN_WAIT_FOR=windows_path(go))
        events = FileEvents({installation.path: "", installation.at("patch"): "patch\\"},
                            UNRELATED)
        seen, counts, hit, holder = [], collections.Counter(), False, None
        deadline = time.monotonic() + limit
        closer = NoticeCloser(self.wine, self.closer_exe)
        try:
            launcher = self.start("quorvanta.exe")
            with promptly():
                while not hit and time.monotonic() < deadline:
                    ended = launcher.poll() is not None
                    for event in events.read(0.05):
                        counts[event] += 1
                        seen.append((event, counts[event]))
                        if seen[-1] == target:
                            hit = True
                            break
                    if hit or ended:
                        break
                    if holder is None and game_runs(report) == 1:
                        # The game runs with the new launcher in place: from now on it can be
                        # renamed, not started.
                        if installation.launcher_state("quorvanta.exe") == "new":
                            holder = Holder(self.wine, self.holder_exe,
                                            installation.at("quorvanta.exe"), "delete")
                        write_file(go, b"")
                if hit:
                    time.sleep(late)
                    launcher.kill()
            if target is not None:
                self.wine.kill_launcher(launcher)
            elif launcher.wait(timeout=max(deadline - time.monotonic(), 1)) != \
                    ERROR_SHARING_VIOLATION:
                raise AssertionError(f"a whole run ended with {launcher.returncode}, not with "
                                     f"the relaunch's error {ERROR_SHARING_VIOLATION}")
        finally:
            events.close()
            # A game that a kill left waiting ends now.
            write_file(go, b"")
            if holder:
                holder.release()
            self.wine.env.update(STAND_IN_EXIT_CODES="0")
            self.wine.env.pop("STAND_IN_WAIT_FOR", None)
            boxes = closer.close()
        if target is None and boxes != 1:
            raise AssertionError(f"a whole run showed {boxes} message boxes, not one")
        return seen, hit, holder is not None

    def after_kill(self):
        installation = self.installation
        image = installation.launcher_state("quorvanta.exe")
        aside = installation.launcher_state("~qva")
        state = (f"quorvanta.exe {image}, ~qva {aside}, ~qvn {installation.launcher_state('~qvn')}"
                 f", ~qvr {installation.launcher_state('~qvr')}, patch "
                 f"{installation.launcher_state('patch/quorvanta.exe')}")
        gap = image == "none" and aside == "old"
        faults = []
        if image not in ("old", "new") and not gap:
            faults.append(f"no whole launcher under its name: {state}")
        record = installation.record()
        for name in ("~qvn", "~qva", "~qvr"):
            if os.path.exists(installation.at(name)) and ".\\" + name not in record:
                faults.append(f"{name} is not in the record {record}: {state}")
        return state, gap, faults

    def finish(self, gap):
        """Starts ~qva once where the kill left no quorvanta.exe, then quorvanta.exe
        NORMAL_STARTS times: each must run the game once, end with 0 and leave a whole
        quorvanta.exe. Then nothing of the launcher's own but the record may be left."""
        installation = self.installation
        faults = []
        names = (["~qva"] if gap else []) + ["quorvanta.exe"] * NORMAL_STARTS
        closer = NoticeCloser(self.wine, self.closer_exe)
        for index, name in enumerate(names):
            if not os.path.isfile(installation.at(name)):
                faults.append(f"no {name} to start")
                continue
            report = self.report(f"start-{index}")
            launcher = self.start(name)
            try:
                status = launcher.wait(timeout=120)
            except subprocess.TimeoutExpired:
                launcher.kill()
                launcher.wait()
                status = "no end within 120 s"
            games = game_runs(report)
            image = installation.launcher_state("quorvanta.exe")
            if status != 0 or games != 1 or image not in ("old", "new"):
                faults.append(f"start {index} ({name}) ended with {status}, {games} games, "
                              f"quorvanta.exe {image}")
        boxes = closer.close()
        if boxes:
            faults.append(f"the starts after the kill showed {boxes} message boxes")
        left = [relative for relative in installation.files() if relative not in SETTLED_FILES]
        if left:
            faults.append(f"left behind: {left}")
        if installation.launcher_state("patch/quorvanta.exe") not in ("new", "none"):
            faults.append("the waiting update changed")
        return faults

    def one(self, target=None, late=0):
        self.number += 1
        self.installation.reset()
        seen, hit, held = self.killed_run(target, late)
        state, gap, faults = self.after_kill()
        return seen, hit, held, gap, state, faults + self.finish(gap)


def main():
    test = KillTest("killed-take-back", rounds=2, seconds=240)
    print(f"seed {test.seed}, {test.rounds} rounds over every event")
    total = Clock()
    runs = Runs(test)
    kills, gaps = collections.Counter(), collections.Counter()
    missed = 0
    faults = []
    try:
        events, _, held, _, state, found = runs.one()
        print(f"{len(events)} events: " + ", ".join(map(event_label, events)))
        print(f"a whole run: {state}")
        faults += [f"a whole run: {fault}" for fault in found]
        if not held:
            faults.append("a whole run: the new launcher was never in place while the game ran")
        if runs.installation.launcher_state("quorvanta.exe") != "old":
            faults.append("a whole run: the old launcher did not take its name back")
        stopped = False
        kill_point = -1
        for round_number in range(test.rounds):
            for target in events:
                kill_point += 1
                if not test.share.takes(kill_point):
                    continue
                if round_number > 0 and total.seconds() > test.budget:
                    stopped = True
                    break
                late = test.rng.uniform(0, LATE_KILL) if round_number % 3 == 2 else 0
                _, hit, _, gap, state, found = runs.one(target, late)
                label = event_label(target)
                kills[label] += hit
                missed += not hit
                gaps[label] += gap
                when = f" +{late * 1000:.2f} ms" if late else ""
                print(f"round {round_number}, {label}{when}: "
                      + ("" if hit else "the event never came; ") + state +
                      ("; no quorvanta.exe, so ~qva was started once" if gap else ""))
                faults += [f"round {round_number}, {label}{when}: {fault}" for fault in found]
            if stopped:
                print(f"stopped in round {round_number}: {test.budget:.0f} s have passed")
                break
    finally:
        runs.wine.stop_everything()
    gap_kills = ", ".join(f"{label} {count}" for label, count in gaps.items() if count)
    print("kills per event: " + ", ".join(f"{label} {count}" for label, count in kills.items())
          + f"; {missed} events never came; {sum(gaps.values())} kills between back-to-back "
          f"renames ({gap_kills or 'none'})")
    print(f"{total.seconds():.0f} s in all")
    return report_faults(faults, test.work, shown=40)


if __name__ == "__main__":
    sys.exit(main())
