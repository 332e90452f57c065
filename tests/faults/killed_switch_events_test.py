#!/usr/bin/env python3
"""The launcher killed (kill -9 of its Wine process) at each file event in the runtime's folders
while it switches the five 3D files from the DirectX build to the OpenGL build, two ways: with
nothing in the way, and with one runtime file held open by another program (sharing reading and
writing, not deletion), so that the old files moved aside before it go back. A first, whole run
of each way, watched through inotify, lists the events; each round then starts the launcher on a
fresh installation, kills it as soon as it sees the chosen event, and checks:

- right after the kill, every runtime file holds its DirectX or its OpenGL bytes, or is missing
  while its DirectX file waits aside as ~qoN or its OpenGL file staged as ~qvN beside it, named
  by the record with its place; no runtime holds files (present or waiting) of both builds; and
  every file with a temporary's name is one the record on disk names;
- once the holder lets go, one start (it runs the game once and ends with 0) leaves the runtime
  wholly OpenGL, no file with a temporary's name, no record, install.txt saying graphicsChanged
  and the backend folders unchanged.

    killed_switch_events_test.py QUORVANTA_EXE STAND_IN_GAME_EXE PIPED_FILE_HOLDER_EXE

Environment: QUORVANTA_WINE_STATE (the Wine of cmake/wine-env.sh), QUORVANTA_FAULT_SECONDS (no
kill starts after this many seconds once each way has had its whole run; default 300),
QUORVANTA_FAULT_SEED (default: chosen and printed). With --part K/N it takes only every N-th of
the kill points from the K-th on (fault_support.Share).
"""
import collections
import os
import random
import shutil
import sys
import time

from fault_support import (RUN_FILES, Clock, FileEvents, Holder, KillTest, digest, event_label,
                           game_runs, lay_out_launcher, promptly, report_faults,
                           runtime_backend_files, windows_path, windows_text, write_file)

RUNTIME_FILES = ["jre/" + file for file in runtime_backend_files()]
RUNTIME_SIZE = 64 << 10
RECORD = "quorvanta-temporaries.txt"
TEMPORARY_NAMES = {"~qv1", "~qv2", "~qv3", "~qv4", "~qv5", "~qo1", "~qo2", "~qo3", "~qo4",
                   "~qo5", "~qvc", "~qva", "~qvn"}
REQUEST_SETTINGS = windows_text(b"jre\\bin\\", b"world", b"main", b"32", b"opengl", b"game")
SWITCHED_SETTINGS = windows_text(b"jre\\bin\\", b"world", b"main", b"32", b"graphicsChanged",
                                 b"game")
# The runtime file a lingering game holds in the second way: the rows before it go aside first.
HELD_ROW = 3
WAYS = ("nothing held", f"row {HELD_ROW + 1} held")


def backend_path(backend, runtime_file):
    return "jre/" + backend + runtime_file[3:]


def temporary_path(row, kind):
    """Where row's old file waits aside (kind "o") or its new file is staged (kind "v")."""
    return os.path.dirname(RUNTIME_FILES[row]) + f"/~q{kind}{row + 1}"


def windows_relative(relative):
    return ".\\" + relative.replace("/", "\\")


class Installation:
    """The launcher, settings asking for OpenGL and a DirectX runtime with both builds beside it,
    laid out afresh for each round."""

    def __init__(self, work, launcher_exe, stand_in_exe, seed):
        self.template = os.path.join(work, "template")
        self.path = os.path.join(work, "installation")
        lay_out_launcher(self.template, launcher_exe, stand_in_exe)
        write_file(os.path.join(self.template, "install.txt"), REQUEST_SETTINGS)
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

    def reset(self):
        shutil.rmtree(self.path, ignore_errors=True)
        shutil.copytree(self.template, self.path)

    def at(self, relative):
        return os.path.join(self.path, relative)

    def folders(self):
        """The runtime's folders, where the switch makes, renames and removes its files."""
        return {self.at(folder): folder.replace("/", "\\") + "\\"
                for folder in {os.path.dirname(runtime_file) for runtime_file in RUNTIME_FILES}}

    def record(self):
        try:
            with open(self.at(RECORD), "rb") as record:
                return record.read().decode(errors="replace")
        except FileNotFoundError:
            return ""

    def runtime(self):
        """Each runtime file as 'old', 'new', 'old aside', 'new staged' or 'cut'."""
        record = self.record()
        found = []
        for row, runtime_file in enumerate(RUNTIME_FILES):
            now = digest(self.at(runtime_file))
            state = ("old" if now == self.builds[("directx", runtime_file)] else
                     "new" if now == self.builds[("opengl", runtime_file)] else "cut")
            for kind, backend, name in (("o", "directx", "old aside"),
                                        ("v", "opengl", "new staged")):
                waiting = temporary_path(row, kind)
                line = (f"{windows_relative(waiting)}>{windows_relative(runtime_file)}\r\n")
                if (now is None and digest(self.at(waiting)) ==
                        self.builds[(backend, runtime_file)] and line in record):
                    state = name
            found.append(state)
        return found

    def temporaries(self):
        return sorted(os.path.relpath(os.path.join(directory, name), self.path).replace(os.sep,
                                                                                         "/")
                      for directory, _, names in os.walk(self.path)
                      for name in names if name in TEMPORARY_NAMES)

    def recorded(self):
        """The paths that the record on disk names, with forward slashes and no leading ./."""
        return {line.partition(">")[0].removeprefix(".\\").replace("\\", "/")
                for line in self.record().split("\r\n")[:-1]}

    def backend_faults(self):
        return [f"{backend_path(backend, runtime_file)}: the backend folder changed"
                for (backend, runtime_file), expected in self.builds.items()
                if digest(self.at(backend_path(backend, runtime_file))) != expected]


class Runs:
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

    def start(self, target):
        """Starts the launcher and kills it as soon as target ((what, name), occurrence) has
        come; target None lets it run to its end. Returns the events seen and whether the target
        came."""
        events = FileEvents(self.installation.folders(), RUN_FILES)
        seen = []
        counts = collections.Counter()
        hit = False
        deadline = time.monotonic() + 60
        try:
            launcher = self.wine.start_launcher(self.installation.path)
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
        """A round of way killed at target (None: run to its end), then the start after it.
        Returns the events seen, whether the target came, what the kill left, and the faults."""
        self.number += 1
        installation = self.installation
        installation.reset()
        holder = None
        if way != WAYS[0]:
            holder = Holder(self.wine, self.holder_exe, installation.at(RUNTIME_FILES[HELD_ROW]),
                            "readwrite")
        try:
            self.report("killed")
            seen, hit = self.start(target)
            runtime = installation.runtime()
            temporaries = installation.temporaries()
            recorded = installation.recorded()
        finally:
            if holder:
                holder.release()
        state = f"runtime {', '.join(runtime)}, temporaries {temporaries}"
        faults = []
        if "cut" in runtime:
            faults.append(f"a runtime file is cut or missing: {state}")
        if {"old", "old aside"} & set(runtime) and {"new", "new staged"} & set(runtime):
            faults.append(f"the runtime holds both builds: {state}")
        unnamed = [path for path in temporaries if path not in recorded]
        if unnamed:
            faults.append(f"{unnamed} there, yet the record names only {sorted(recorded)}")
        return seen, hit, state, faults + self.start_after()

    def start_after(self):
        installation = self.installation
        report = self.report("after")
        try:
            status = self.wine.run_launcher(installation.path)
        except AssertionError as error:
            status = str(error)
        faults = []
        games = game_runs(report)
        runtime = installation.runtime()
        if status != 0 or games != 1 or runtime != ["new"] * len(RUNTIME_FILES):
            faults.append(f"the start after ended with {status}, {games} games, runtime "
                          f"{', '.join(runtime)}")
        left = installation.temporaries()
        if left:
            faults.append(f"left after the start after: {left}")
        for bookkeeping in (RECORD, "quorvanta-temporaries.new"):
            if os.path.exists(installation.at(bookkeeping)):
                faults.append(f"{bookkeeping} still there after the start after")
        with open(installation.at("install.txt"), "rb") as settings:
            if settings.read() != SWITCHED_SETTINGS:
                faults.append("install.txt does not say graphicsChanged")
        return faults + installation.backend_faults()


def main():
    test = KillTest("killed-switch-events", seconds=300)
    print(f"seed {test.seed}")
    total = Clock()
    runs = Runs(test)
    events = {}
    kills = {way: 0 for way in WAYS}
    missed = {way: 0 for way in WAYS}
    faults = []
    try:
        runs.one(WAYS[0])  # also starts Wine's own processes
        for way in WAYS:
            clock = Clock()
            events[way], _, state, found = runs.one(way)
            print(f"{way}: a whole run and the start after it ({clock.seconds():.1f} s); the run "
                  f"left {state}; {len(events[way])} events: "
                  + (", ".join(map(event_label, events[way])) or "none"))
            faults += [f"{way}, a whole run: {fault}" for fault in found]
        stopped = False
        kill_point = -1
        for way in WAYS:
            for target in events[way]:
                kill_point += 1
                if not test.share.takes(kill_point):
                    continue
                if total.seconds() > test.budget:
                    stopped = True
                    break
                _, hit, state, found = runs.one(way, target)
                kills[way] += hit
                missed[way] += not hit
                label = event_label(target)
                print(f"{way}, killed at {label}: " + ("" if hit else "the event never came; ")
                      + state)
                faults += [f"{way}, {label}: {fault}" for fault in found]
        if stopped:
            print(f"stopped: {test.budget:.0f} s have passed")
    finally:
        runs.wine.stop_everything()
    for way in WAYS:
        print(f"{way}: {kills[way]} kills, {missed[way]} events never came")
    print(f"{sum(kills.values())} kills, {total.seconds():.0f} s in all")
    return report_faults(faults, test.work, shown=40)


if __name__ == "__main__":
    sys.exit(main())
