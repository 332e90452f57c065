#!/usr/bin/env python3
"""Kills the launcher (kill -9 of its Wine process) at each file event of its own update, once
the update is renamed into place and once it is copied (patch\\quorvanta.exe held open by another
program, without delete sharing, so that it can be read but not renamed), several rounds per
event. The update is the same launcher with bytes appended, so that a digest tells it from the
old one, and the check of a launcher update accepts it as a whole launcher.

A first run of each way, watched through inotify on the installation directory and patch\\, lists
the events: files created, closed after writing, renamed away and in, deleted. Each kill round
then starts the launcher, kills it as soon as it sees the chosen event (every third round up to
2 ms later), and checks:

- quorvanta.exe is whole, the old launcher or the new one, and the update is whole somewhere.
  The one exception is a kill between the two renames that swap the update in: no
  quorvanta.exe, the old launcher in ~qva and the whole update in ~qvn. Such kills are counted.
  A user then has no quorvanta.exe to start; the only launcher on disk is ~qva, so it is started
  once under that name, as that user would.
- ~qvn and ~qva, where they are, are named in the record of temporaries, ~qvn as ready to take
  the launcher's name only when it is the whole update.
- Once the holder lets go, two starts of quorvanta.exe (each runs the stand-in game, which ends
  with 0) leave the new launcher in place, patch\\ empty, no temporary and no record of one, and
  the settings and the runtime as they were.

    killed_self_update_test.py QUORVANTA_EXE STAND_IN_GAME_EXE PIPED_FILE_HOLDER_EXE [--part K/N]

With --part K/N it takes only every N-th of its cases from the K-th on (fault_support.Share).

Environment: QUORVANTA_WINE_STATE (the Wine of cmake/wine-env.sh), QUORVANTA_FAULT_ROUNDS
(rounds over every event of both ways, default 3), QUORVANTA_FAULT_SECONDS (no kill starts after
this many seconds once the first round is done; default 240), QUORVANTA_FAULT_SEED (default:
chosen and printed).
"""
import collections
import os
import shutil
import subprocess
import sys
import time

from fault_support import (RUN_FILES, Clock, FileEvents, Holder, KillTest, digest, event_label,
                           game_runs, lay_out_launcher, promptly, report_faults, windows_path, write_file)

# Written by every run, and not part of an update.
UNRELATED = RUN_FILES

# Appended to the launcher: the update, and a copy that takes a while. With the launcher (at
# most 64 KiB) it stays within the largest launcher update that a start accepts, 1 MiB
# (kMostLauncherImageSize).
MOST_LAUNCHER_IMAGE_SIZE = 1 << 20
OVERLAY_SIZE = MOST_LAUNCHER_IMAGE_SIZE - (64 << 10)
SETTLED_FILES = {"quorvanta.exe", "install.txt", "jre/bin/javaw.exe"} | RUN_FILES
UNTOUCHED = ["install.txt", "jre/bin/javaw.exe"]
RECORD = "quorvanta-temporaries.txt"
NORMAL_STARTS = 2
# A kill in every third round comes up to this long after its event; a whole update takes a
# few milliseconds.
LATE_KILL = 0.002


class Installation:
    """The launcher, its settings and the game, with the update waiting in patch\\."""

    def __init__(self, work, launcher_exe, stand_in_exe, rng):
        self.template = os.path.join(work, "template")
        self.path = os.path.join(work, "installation")
        lay_out_launcher(self.template, launcher_exe, stand_in_exe)
        with open(launcher_exe, "rb") as launcher:
            old = launcher.read()
        update = old + rng.randbytes(OVERLAY_SIZE)
        if len(update) > MOST_LAUNCHER_IMAGE_SIZE:
            raise AssertionError(f"the update, {len(update)} bytes, is larger than a start "
                                 f"accepts")
        write_file(os.path.join(self.template, "patch", "quorvanta.exe"), update)
        self.old = digest(os.path.join(self.template, "quorvanta.exe"))
        self.new = digest(os.path.join(self.template, "patch", "quorvanta.exe"))
        self.untouched = {relative: digest(os.path.join(self.template, relative))
                          for relative in UNTOUCHED}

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
        """The record of temporaries: each path named, with the destination of its rename ('' for
        a temporary that a start removes)."""
        try:
            with open(self.at(RECORD), "rb") as record:
                lines = record.read().decode(errors="replace").split("\r\n")
        except FileNotFoundError:
            return {}
        return dict(line.partition(">")[::2] for line in lines[:-1])

    def changed(self):
        return [f"{relative} changed" for relative, expected in self.untouched.items()
                if digest(self.at(relative)) != expected]


def start(wine, installation, name):
    """Starts the program name of the installation directory, as a user would."""
    return subprocess.Popen([wine.loader, name], cwd=installation.path, env=wine.env,
                            stdin=subprocess.DEVNULL)


def run_launcher(wine, installation, target=None, late=0, limit=60):
    """Starts the launcher and kills it as soon as target ((what, name), occurrence) has come,
    late seconds after it; target None lets it run to its end. Returns the events seen and
    whether the target came."""
    events = FileEvents({installation.path: "", installation.at("patch"): "patch\\"},
                        UNRELATED)
    seen = []
    counts = collections.Counter()
    hit = False
    deadline = time.monotonic() + limit
    try:
        launcher = start(wine, installation, "quorvanta.exe")
        with promptly():
            while not hit and time.monotonic() < deadline:
                ended = launcher.poll() is not None
                for event in events.read(0.05):
                    counts[event] += 1
                    seen.append((event, counts[event]))
                    if seen[-1] == target:
                        hit = True
                        break
                if ended:
                    break
            if hit:
                # A sleep, not a spin: the launcher must be able to go on meanwhile.
                time.sleep(late)
                launcher.kill()
    finally:
        events.close()
    if target is not None:
        wine.kill_launcher(launcher)
    elif launcher.wait(timeout=max(deadline - time.monotonic(), 1)) != 0:
        raise AssertionError(f"a whole run ended with {launcher.returncode}")
    return seen, hit


def after_kill(installation):
    """What the kill left, and its faults."""
    image = installation.launcher_state("quorvanta.exe")
    aside = installation.launcher_state("~qva")
    staged = installation.launcher_state("~qvn")
    source = installation.launcher_state("patch/quorvanta.exe")
    state = f"quorvanta.exe {image}, ~qva {aside}, ~qvn {staged}, patch {source}"
    faults = []
    gap = image == "none" and aside == "old" and staged == "new"
    if image not in ("old", "new") and not gap:
        faults.append(f"no whole launcher under its name: {state}")
    if source not in ("new", "none"):
        faults.append(f"the waiting update changed: {state}")
    if "new" not in (image, staged, source):
        faults.append(f"the update is nowhere whole: {state}")
    # What the next start will act on: every temporary there is recorded before it is made, and
    # a staged update counts as complete only once it is.
    record = installation.record()
    for name in ("~qvn", "~qva"):
        if os.path.exists(installation.at(name)) and ".\\" + name not in record:
            faults.append(f"{name} is not in the record {record}: {state}")
    if record.get(".\\~qvn") and staged not in ("new", "none"):
        faults.append(f"~qvn is recorded as complete: {state}")
    return state, gap, faults + installation.changed()


class Runs:
    """Runs of the launcher on a fresh installation, each with game reports of its own."""

    def __init__(self, test):
        self.wine = test.wine
        self.holder_exe = sys.argv[3]
        self.work = test.work
        self.installation = Installation(test.work, test.launcher_exe, test.stand_in_exe,
                                         test.rng)
        self.number = 0

    def report(self, name):
        """Points the games of the next start at a report of their own; returns its path."""
        path = os.path.join(self.work, "games", f"{self.number}-{name}.txt")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.wine.env["STAND_IN_REPORT"] = windows_path(path)
        return path

    def warm_up(self):
        """A run without an update, which also starts Wine's own processes."""
        self.installation.reset()
        shutil.rmtree(self.installation.at("patch"))
        self.report("warm-up")
        return self.wine.run_launcher(self.installation.path)

    def one(self, way, target=None, late=0):
        """Runs the launcher, the copy way with the update held, kills it at target (late
        seconds after it; None lets it run to its end), checks what that left, lets the update
        go and finishes with the normal starts. Returns the events seen, whether the target
        came, whether the kill left no quorvanta.exe, what it left, and the faults."""
        self.number += 1
        self.installation.reset()
        holder = None
        if way == "copy":
            holder = Holder(self.wine, self.holder_exe,
                            self.installation.at("patch/quorvanta.exe"))
        try:
            self.report("killed")  # a game it may have started counts for no start below
            seen, hit = run_launcher(self.wine, self.installation, target, late)
            state, gap, faults = after_kill(self.installation)
        finally:
            if holder:
                holder.release()
        return seen, hit, gap, state, faults + self.finish(gap)

    def finish(self, gap):
        """Starts ~qva once when the kill left no quorvanta.exe, then quorvanta.exe
        NORMAL_STARTS times; each must run the game once and leave a whole quorvanta.exe.
        Checks what they leave."""
        installation = self.installation
        faults = []
        names = (["~qva"] if gap else []) + ["quorvanta.exe"] * NORMAL_STARTS
        for index, name in enumerate(names):
            if not os.path.isfile(installation.at(name)):
                faults.append(f"no {name} to start")
                continue
            report = self.report(f"start-{index}")
            launcher = start(self.wine, installation, name)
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
        image = installation.launcher_state("quorvanta.exe")
        if image != "new":
            faults.append(f"quorvanta.exe is {image} after the starts")
        patch = installation.at("patch")
        if not os.path.isdir(patch):
            faults.append("patch\\ is gone")
        elif os.listdir(patch):
            faults.append(f"patch\\ still holds {sorted(os.listdir(patch))}")
        left = [relative for relative in installation.files() if relative not in SETTLED_FILES]
        if left:
            faults.append(f"left behind: {left}")
        return faults + installation.changed()


def main():
    test = KillTest("killed-self-update", rounds=3, seconds=240)
    rounds, budget, rng = test.rounds, test.budget, test.rng
    print(f"seed {test.seed}, {rounds} rounds over every event, {test.share}")
    total = Clock()
    runs = Runs(test)
    ways = ("rename", "copy")
    events = {}
    kills = {way: collections.Counter() for way in ways}
    gaps = {way: collections.Counter() for way in ways}
    missed = {way: 0 for way in ways}
    seconds = {way: 0.0 for way in ways}
    faults = []
    try:
        runs.warm_up()
        for way in ways:
            events[way], _, _, _, found = runs.one(way)
            print(f"{way}: {len(events[way])} events: " + ", ".join(map(event_label,
                                                                        events[way])))
            faults += [f"{way}, a whole run: {fault}" for fault in found]
            if not events[way]:
                faults.append(f"{way}: the update showed no file event")
        stopped = False
        kill_point = -1
        for round_number in range(rounds):
            for way in ways:
                for target in events[way]:
                    kill_point += 1
                    if not test.share.takes(kill_point):
                        continue
                    if round_number > 0 and total.seconds() > budget:
                        stopped = True
                        break
                    clock = Clock()
                    late = rng.uniform(0, LATE_KILL) if round_number % 3 == 2 else 0
                    _, hit, gap, state, found = runs.one(way, target, late)
                    label = event_label(target)
                    kills[way][label] += hit
                    missed[way] += not hit
                    gaps[way][label] += gap
                    seconds[way] += clock.seconds()
                    when = f" +{late * 1000:.2f} ms" if late else ""
                    print(f"{way} round {round_number}, {label}{when}: "
                          + ("" if hit else "the event never came; ") + state +
                          ("; no quorvanta.exe, so ~qva was started once" if gap else ""))
                    faults += [f"{way} round {round_number}, {label}{when}: {fault}"
                               for fault in found]
            if stopped:
                print(f"stopped in round {round_number}: {budget:.0f} s have passed")
                break
    finally:
        runs.wine.stop_everything()
    for way in ways:
        gap_kills = ", ".join(f"{label} {count}" for label, count in gaps[way].items() if count)
        print(f"{way}: kills per event: "
              + ", ".join(f"{label} {count}" for label, count in kills[way].items())
              + f"; {missed[way]} events never came; {sum(gaps[way].values())} kills between "
              f"the two renames ({gap_kills or 'none'}), each followed by one start of ~qva; "
              f"{seconds[way]:.0f} s")
    print(f"{total.seconds():.0f} s in all")
    return report_faults(faults, test.work, shown=40)


if __name__ == "__main__":
    sys.exit(main())
