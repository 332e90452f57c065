#!/usr/bin/env python3
"""The record of temporaries held open by another program (a backup tool, a scanner) during a
start that has a backend switch to make, and the launcher killed (kill -9 of its Wine process)
at each file event of that start. The record is held two ways: shared for reading and writing
but not deletion, so the launcher can read it but not replace it, and shared with nobody, so it
can't even be read. What the earlier start left, one of:

- a request: install.txt asks for OpenGL, and the record names a copy that a killed merge left
  (still there);
- a pending switch: install.txt already says graphicsChanged, and the record names the switch to
  OpenGL as pending, and the merge's copy;
- a half-placed switch: rows 1-3 already hold OpenGL, rows 4 and 5 wait staged as ~qv4 and ~qv5,
  recorded with their destinations, and the switch is pending (a runtime file was held open).

A first, whole run of each way, watched through inotify on every folder the start may write in,
lists the events; each kill round then starts the launcher on a fresh installation with the
record held, kills it as soon as it sees the chosen event, and checks:

- right after the kill, every runtime file holds its old (DirectX) or its new (OpenGL) bytes,
  and every file with a temporary's name is one the record on disk names;
- once the holder lets go, two starts (each runs the game once and ends with 0) leave every
  runtime file old or new after the first, and after the second: the runtime wholly OpenGL, no
  file with a temporary's name anywhere in the installation, no record of temporaries,
  install.txt saying graphicsChanged and the backend folders unchanged.

    held_record_test.py QUORVANTA_EXE STAND_IN_GAME_EXE PIPED_FILE_HOLDER_EXE [--part K/N]

With --part K/N it takes only every N-th of its cases from the K-th on (fault_support.Share).

Environment: QUORVANTA_WINE_STATE (the Wine of cmake/wine-env.sh), QUORVANTA_FAULT_ROUNDS
(rounds over every event of both ways, default 1), QUORVANTA_FAULT_SECONDS (no kill starts after
this many seconds once the first round is done; default 300), QUORVANTA_FAULT_SEED (default:
chosen and printed).
"""
import collections
import os
import random
import shutil
import subprocess
import sys
import time

from fault_support import (RUN_FILES, Clock, FileEvents, Holder, KillTest, digest, event_label,
                           game_runs, lay_out_launcher, promptly, report_faults,
                           runtime_backend_files, windows_path, windows_text, write_file)

RUNTIME_FILES = ["jre/" + file for file in runtime_backend_files()]
RUNTIME_SIZE = 256 << 10
RECORD = "quorvanta-temporaries.txt"
# The copy of a merge that an earlier start recorded, made in part and left when it was killed.
LEFT_COPY = "data/~qvc"
LEFT_COPY_LINE = b".\\data\\~qvc\r\n"
PENDING_LINE = b":backend>opengl\r\n"
TEMPORARY_NAMES = {"~qv1", "~qv2", "~qv3", "~qv4", "~qv5", "~qvc", "~qva", "~qvn",
                   "~qo1", "~qo2", "~qo3", "~qo4", "~qo5"}
SHARINGS = ("readwrite", "none")
STARTS_AFTER = 2
REQUEST_SETTINGS = windows_text(b"jre\\bin\\", b"world", b"main", b"32", b"opengl", b"game")
SWITCHED_SETTINGS = windows_text(b"jre\\bin\\", b"world", b"main", b"32", b"graphicsChanged",
                                 b"game")
# Rows 4 and 5 as a switch stages them, for the half-placed switch.
STAGED_ROWS = (3, 4)


def backend_path(backend, runtime_file):
    return "jre/" + backend + runtime_file[3:]


def staged_path(row):
    return os.path.dirname(RUNTIME_FILES[row]) + f"/~qv{row + 1}"


def windows_relative(relative):
    return (".\\" + relative.replace("/", "\\")).encode()


def request(installation):
    installation.write("install.txt", REQUEST_SETTINGS)
    installation.write(LEFT_COPY, b"part of a copy")
    installation.write(RECORD, LEFT_COPY_LINE)


def pending_switch(installation):
    installation.write("install.txt", SWITCHED_SETTINGS)
    installation.write(LEFT_COPY, b"part of a copy")
    installation.write(RECORD, PENDING_LINE + LEFT_COPY_LINE)


def half_placed_switch(installation):
    installation.write("install.txt", SWITCHED_SETTINGS)
    record = PENDING_LINE
    for row, runtime_file in enumerate(RUNTIME_FILES):
        new = installation.read(backend_path("opengl", runtime_file))
        if row in STAGED_ROWS:
            installation.write(staged_path(row), new)
            record += (windows_relative(staged_path(row)) + b">" +
                       windows_relative(runtime_file) + b"\r\n")
        else:
            installation.write(runtime_file, new)
    installation.write(RECORD, record)


EARLIER_STARTS = {"request": request, "pending switch": pending_switch,
                  "half-placed switch": half_placed_switch}


class Installation:
    """The launcher and a DirectX runtime with both builds beside it, laid out afresh for each
    round with what an earlier start left."""

    def __init__(self, work, launcher_exe, stand_in_exe, seed):
        self.template = os.path.join(work, "template")
        self.path = os.path.join(work, "installation")
        lay_out_launcher(self.template, launcher_exe, stand_in_exe)
        rng = random.Random(seed)
        self.builds = {}
        for backend in ("directx", "opengl"):
            for runtime_file in RUNTIME_FILES:
                data = rng.randbytes(RUNTIME_SIZE)
                write_file(os.path.join(self.template, backend_path(backend, runtime_file)), data)
                self.builds[(backend, runtime_file)] = digest(
                    os.path.join(self.template, backend_path(backend, runtime_file)))
                if backend == "directx":
                    write_file(os.path.join(self.template, runtime_file), data)
        os.makedirs(os.path.join(self.template, os.path.dirname(LEFT_COPY)))

    def reset(self, earlier):
        shutil.rmtree(self.path, ignore_errors=True)
        shutil.copytree(self.template, self.path)
        EARLIER_STARTS[earlier](self)

    def write(self, relative, data):
        write_file(self.at(relative), data)

    def read(self, relative):
        with open(self.at(relative), "rb") as data:
            return data.read()

    def at(self, relative):
        return os.path.join(self.path, relative)

    def folders(self):
        """Every folder in which the start may make, rename or remove a file, with the prefix
        of its names."""
        folders = {self.path: ""}
        for relative in {os.path.dirname(runtime_file) for runtime_file in RUNTIME_FILES} | {
                os.path.dirname(LEFT_COPY)}:
            folders[self.at(relative)] = relative.replace("/", "\\") + "\\"
        return folders

    def runtime(self):
        """Each runtime file as 'old', 'new' or 'cut'."""
        found = []
        for runtime_file in RUNTIME_FILES:
            now = digest(self.at(runtime_file))
            found.append("old" if now == self.builds[("directx", runtime_file)] else
                         "new" if now == self.builds[("opengl", runtime_file)] else "cut")
        return found

    def temporaries(self):
        return sorted(os.path.relpath(os.path.join(directory, name), self.path).replace(os.sep,
                                                                                         "/")
                      for directory, _, names in os.walk(self.path)
                      for name in names if name in TEMPORARY_NAMES)

    def recorded(self):
        """The paths that the record on disk names, with forward slashes and no leading ./."""
        try:
            with open(self.at(RECORD), "rb") as record:
                lines = record.read().decode(errors="replace").split("\r\n")
        except FileNotFoundError:
            return set()
        return {line.partition(">")[0].removeprefix(".\\").replace("\\", "/")
                for line in lines[:-1]}

    def log_lines_about(self, word):
        """The texts (after the time) of this run's log lines that hold word."""
        try:
            text = self.read("quorvanta-log.txt").decode(errors="replace")
        except FileNotFoundError:
            return []
        return [line.strip().partition(" ")[2] for line in text.splitlines() if word in line]

    def backend_faults(self):
        return [f"{backend_path(backend, runtime_file)}: the backend folder changed"
                for (backend, runtime_file), expected in self.builds.items()
                if digest(self.at(backend_path(backend, runtime_file))) != expected]


class Runs:
    """Rounds on a fresh installation, each with game reports of its own."""

    def __init__(self, test):
        self.wine = test.wine
        self.holder_exe = sys.argv[3]
        self.work = test.work
        self.installation = Installation(test.work, test.launcher_exe, test.stand_in_exe,
                                         test.seed)
        self.number = 0

    def report(self, name):
        path = os.path.join(self.work, "games", f"{self.number}-{name}.txt")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.wine.env["STAND_IN_REPORT"] = windows_path(path)
        return path

    def warm_up(self):
        """A whole run with nothing held, which also starts Wine's own processes."""
        self.installation.reset("request")
        self.report("warm-up")
        return self.wine.run_launcher(self.installation.path)

    def held_start(self, target):
        """Starts the launcher and kills it as soon as target ((what, name), occurrence) has
        come; target None lets it run to its end. Returns the events seen and whether the target
        came."""
        installation = self.installation
        events = FileEvents(installation.folders(), RUN_FILES)
        seen = []
        counts = collections.Counter()
        hit = False
        deadline = time.monotonic() + 60
        try:
            launcher = self.wine.start_launcher(installation.path)
            with promptly():
                while not hit and time.monotonic() < deadline:
                    ended = launcher.poll() is not None
                    for event in events.read(0.05):
                        counts[event] += 1
                        seen.append((event, counts[event]))
                        if seen[-1] == target:
                            hit = True
                            launcher.kill()
                            break
                    if ended:
                        break
        finally:
            events.close()
        if target is not None:
            self.wine.kill_launcher(launcher)
        elif launcher.wait(timeout=max(deadline - time.monotonic(), 1)) != 0:
            raise AssertionError(f"a whole run ended with {launcher.returncode}")
        return seen, hit

    def one(self, way, target=None):
        """A round: after the earlier start of way, the record held as way's sharing says during
        a start killed at target (None: run to its end), then the holder lets go and the starts
        after it run. Returns the events seen, whether the target came, what the kill left, and
        the faults."""
        earlier, sharing = way
        self.number += 1
        installation = self.installation
        installation.reset(earlier)
        holder = Holder(self.wine, self.holder_exe, installation.at(RECORD), sharing)
        try:
            self.report("held")
            seen, hit = self.held_start(target)
            said = installation.log_lines_about("record of temporaries")
            runtime = installation.runtime()
            temporaries = installation.temporaries()
            recorded = installation.recorded()
        finally:
            holder.release()
        state = f"runtime {' '.join(runtime)}, temporaries {temporaries}"
        faults = []
        if target is None:
            state += f"; the log: {said}"
            if not said:
                faults.append("the log does not say that the record is in the way")
        if "cut" in runtime:
            faults.append(f"a runtime file is cut: {state}")
        unnamed = [path for path in temporaries if path not in recorded]
        if unnamed:
            faults.append(f"{unnamed} made, yet the record names only {sorted(recorded)}")
        return seen, hit, state, faults + self.starts_after()

    def starts_after(self):
        installation = self.installation
        faults = []
        for index in range(STARTS_AFTER):
            report = self.report(f"start-{index}")
            try:
                status = self.wine.run_launcher(installation.path)
            except AssertionError as error:
                status = str(error)
            games = game_runs(report)
            runtime = installation.runtime()
            if status != 0 or games != 1 or "cut" in runtime:
                faults.append(f"start {index} after the release ended with {status}, {games} "
                              f"games, runtime {' '.join(runtime)}")
        runtime = installation.runtime()
        if runtime != ["new"] * len(RUNTIME_FILES):
            faults.append(f"the runtime is {' '.join(runtime)} after {STARTS_AFTER} starts")
        left = installation.temporaries()
        if left:
            faults.append(f"left after {STARTS_AFTER} starts: {left}")
        for bookkeeping in (RECORD, "quorvanta-temporaries.new"):
            if os.path.exists(installation.at(bookkeeping)):
                faults.append(f"{bookkeeping} still there after {STARTS_AFTER} starts")
        with open(installation.at("install.txt"), "rb") as settings:
            if settings.read() != SWITCHED_SETTINGS:
                faults.append("install.txt does not say graphicsChanged")
        return faults + installation.backend_faults()


def way_label(way):
    earlier, sharing = way
    return f"{earlier}, record shared {sharing}"


def main():
    test = KillTest("held-record", rounds=1, seconds=300)
    rounds, budget = test.rounds, test.budget
    print(f"seed {test.seed}, {rounds} rounds over every event, {test.share}")
    total = Clock()
    runs = Runs(test)
    ways = [(earlier, sharing) for earlier in EARLIER_STARTS for sharing in SHARINGS]
    events = {}
    kills = {way: collections.Counter() for way in ways}
    missed = {way: 0 for way in ways}
    seconds = {way: 0.0 for way in ways}
    faults = []
    try:
        status = runs.warm_up()
        if status != 0:
            faults.append(f"the warm-up run ended with {status}")
        for way in ways:
            clock = Clock()
            events[way], _, state, found = runs.one(way)
            print(f"{way_label(way)}: a whole run and the starts after it "
                  f"({clock.seconds():.1f} s); the held start left {state}; "
                  f"{len(events[way])} events: "
                  + (", ".join(map(event_label, events[way])) or "none"))
            faults += [f"{way_label(way)}, a whole run: {fault}" for fault in found]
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
                    _, hit, state, found = runs.one(way, target)
                    label = event_label(target)
                    kills[way][label] += hit
                    missed[way] += not hit
                    seconds[way] += clock.seconds()
                    print(f"{way_label(way)}, round {round_number}, killed at {label}: "
                          + ("" if hit else "the event never came; ") + state)
                    faults += [f"{way_label(way)}, round {round_number}, {label}: {fault}"
                               for fault in found]
            if stopped:
                print(f"stopped in round {round_number}: {budget:.0f} s have passed")
                break
    finally:
        runs.wine.stop_everything()
    for way in ways:
        print(f"{way_label(way)}: {sum(kills[way].values())} kills, "
              f"{missed[way]} events never came, {seconds[way]:.0f} s")
    print(f"{sum(sum(counter.values()) for counter in kills.values())} kills, "
          f"{total.seconds():.0f} s in all")
    return report_faults(faults, test.work, shown=40)


if __name__ == "__main__":
    sys.exit(main())
