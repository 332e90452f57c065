#!/usr/bin/env python3
"""Kills the launcher (kill -9 of its Wine process) at random moments while it switches the
runtime's five 3D files from the DirectX build to the OpenGL build, with files large enough that
the copies take a while. After every kill no runtime file may be cut, no runtime may hold files
of both builds, and only a kill inside the closing renames may leave runtime files waiting,
whole, aside or staged beside their places; the next start, which runs before any game does,
must find it all DirectX or all OpenGL, leave no temporary and no record of one, and leave the
backend folders unchanged.

    killed_switch_test.py QUORVANTA_EXE STAND_IN_GAME_EXE [--part K/N]

With --part K/N it takes only every N-th of its cases from the K-th on (fault_support.Share).

Environment: QUORVANTA_WINE_STATE (the Wine of cmake/wine-env.sh), QUORVANTA_FAULT_ROUNDS
(kills, default 30), QUORVANTA_FAULT_SECONDS (no kill starts after this many seconds, once
MINIMUM_ROUNDS are done; default 150), QUORVANTA_FAULT_SEED (default: chosen and printed).
"""
import os
import random
import shutil
import sys
import time

from fault_support import (Clock, KillTest, digest, lay_out_launcher, poll_until,
                           report_faults, runtime_backend_files, time_whole_run, windows_text,
                           write_file)

RUNTIME_FILES = ["jre/" + file for file in runtime_backend_files()]
SIZES = [6 << 20, 9 << 20, 4 << 20, 12 << 20, 5 << 20]
TEMPORARY_NAMES = {"~qv1", "~qv2", "~qv3", "~qv4", "~qv5", "~qvc", "~qva", "~qvn",
                   "~qo1", "~qo2", "~qo3", "~qo4", "~qo5",
                   "quorvanta-temporaries.txt", "quorvanta-temporaries.new"}
MINIMUM_ROUNDS = 10


def backend_path(backend, runtime_file):
    return "jre/" + backend + runtime_file[3:]


class Installation:
    def __init__(self, work, launcher_exe, stand_in_exe, seed):
        self.template = os.path.join(work, "template")
        self.path = os.path.join(work, "installation")
        lay_out_launcher(self.template, launcher_exe, stand_in_exe)
        with open(os.path.join(self.template, "install.txt"), "wb") as settings:
            settings.write(windows_text(b"jre\\bin\\", b"world", b"main", b"32", b"opengl",
                                        b"game"))
        rng = random.Random(seed)
        self.builds = {}
        for backend in ("directx", "opengl"):
            for runtime_file, size in zip(RUNTIME_FILES, SIZES):
                data = rng.randbytes(size)
                write_file(os.path.join(self.template, backend_path(backend, runtime_file)), data)
                self.builds[(backend, runtime_file)] = digest(
                    os.path.join(self.template, backend_path(backend, runtime_file)))
                if backend == "directx":
                    write_file(os.path.join(self.template, runtime_file), data)

    def reset(self):
        shutil.rmtree(self.path, ignore_errors=True)
        shutil.copytree(self.template, self.path)

    def runtime(self):
        """'directx', 'opengl', or a description of the mix."""
        found = []
        for row, runtime_file in enumerate(RUNTIME_FILES):
            now = digest(os.path.join(self.path, runtime_file))
            names = [b for b in ("directx", "opengl") if self.builds[(b, runtime_file)] == now]
            found.append(names[0] if names else
                         "waiting" if now is None and self.waits(row) else "cut")
        return found[0] if len(set(found)) == 1 and found[0] != "cut" else "mixed " + str(found)

    def waits(self, row):
        """Whether the missing runtime file of row waits whole beside its place: its DirectX
        file aside, or its OpenGL file staged."""
        folder = os.path.join(self.path, os.path.dirname(RUNTIME_FILES[row]))
        return (digest(os.path.join(folder, f"~qo{row + 1}")) ==
                self.builds[("directx", RUNTIME_FILES[row])] or
                digest(os.path.join(folder, f"~qv{row + 1}")) ==
                self.builds[("opengl", RUNTIME_FILES[row])])

    def faults(self):
        faults = []
        for (backend, runtime_file), expected in self.builds.items():
            if digest(os.path.join(self.path, backend_path(backend, runtime_file))) != expected:
                faults.append(f"{backend_path(backend, runtime_file)}: the backend folder changed")
        return faults

    def temporaries(self):
        return sorted(os.path.relpath(os.path.join(directory, name), self.path)
                      for directory, _, names in os.walk(self.path)
                      for name in names if name in TEMPORARY_NAMES)

    def switch_started(self):
        return os.path.exists(os.path.join(self.path, "jre", "bin", "~qv1"))

    def record_exists(self):
        return os.path.exists(os.path.join(self.path, "quorvanta-temporaries.txt"))


def calibrate(wine, installation):
    """Times one whole run: from its start to the first staged copy, and from there to the end of
    the switch (its record gone)."""

    def failure(status):
        if status != 0 or installation.runtime() != "opengl" or installation.temporaries():
            return (f"status {status}, runtime {installation.runtime()}, "
                    f"left {installation.temporaries()}")
        return ""

    return time_whole_run(wine, installation,
                          lambda launcher: poll_until(installation.switch_started, launcher),
                          lambda: not installation.record_exists(), failure)


def main():
    test = KillTest("killed-switch", rounds=30, seconds=150)
    wine, rounds, budget, rng, work = test.wine, test.rounds, test.budget, test.rng, test.work
    print(f"seed {test.seed}, {rounds} kills, {test.share}")
    total = Clock()
    installation = Installation(work, test.launcher_exe, test.stand_in_exe, test.seed)
    faults = []
    outcomes = {}
    renaming = 0  # kills that came inside the five renames
    try:
        calibrate(wine, installation)  # the first run also starts Wine's own processes
        lead, switch = calibrate(wine, installation)
        print(f"a whole run: the switch starts after {lead:.2f} s and lasts {switch:.2f} s")
        for round_number in range(rounds):
            if not test.share.takes(round_number):
                continue
            if round_number >= MINIMUM_ROUNDS and total.seconds() > budget:
                print(f"stopped before kill {round_number}: {budget:.0f} s have passed")
                break
            installation.reset()
            launcher = wine.start_launcher(installation.path)
            if round_number % 3 == 0:
                how = "after the start"
                time.sleep(rng.uniform(0, lead + switch))
            else:
                how = "during the switch"
                while not installation.switch_started() and launcher.poll() is None:
                    time.sleep(0.001)
                time.sleep(rng.uniform(0, switch * 1.1))
            wine.kill_launcher(launcher)
            killed = installation.runtime()
            left = installation.temporaries()
            status = wine.run_launcher(installation.path)
            after = installation.runtime()
            remaining = installation.temporaries()
            outcomes[after] = outcomes.get(after, 0) + 1
            print(f"kill {round_number} {how}: runtime {killed}, {len(left)} temporaries; "
                  f"after the next start: {after}, {remaining}")
            if "cut" in killed or ("'directx'" in killed and "'opengl'" in killed):
                faults.append(f"kill {round_number}: runtime {killed} after the kill")
            renaming += killed.startswith("mixed")
            if after not in ("directx", "opengl"):
                faults.append(f"kill {round_number}: runtime {after} after the next start")
            if remaining:
                faults.append(f"kill {round_number}: the next start left {remaining}")
            if status != 0:
                faults.append(f"kill {round_number}: the next start ended with {status}")
            faults += [f"kill {round_number}: {fault}" for fault in installation.faults()]
    finally:
        wine.stop_everything()
    print(f"runtime after the next start: {outcomes}; {renaming} kills inside the renames, "
          f"completed by the next start; {total.seconds():.0f} s")
    return report_faults(faults, work, shown=40)


if __name__ == "__main__":
    sys.exit(main())
