#!/usr/bin/env python3
"""Kills the launcher (kill -9 of its Wine process) at random moments while it moves a pending
patch of about 2,000 files into the installation, and checks after every kill that no update is
lost or half written: each patch file still waits under patch/, unchanged, or is complete at its
destination, and each destination holds either its old bytes or the complete new ones. A normal
run afterwards must finish the merge and leave no temporary behind.

Every second round, where a tmpfs can be mounted, patch/ is a volume of its own, so that no file
can be renamed into place and every one takes the copy path: the big files, one of them with a
name too long for a second name beside it, are then killed part-way through their copies.

    killed_merge_test.py QUORVANTA_EXE STAND_IN_GAME_EXE

Environment: QUORVANTA_WINE_STATE (the Wine of cmake/wine-env.sh), QUORVANTA_FAULT_ROUNDS
(rounds of two kills each, default 20), QUORVANTA_FAULT_SECONDS (no round starts after this
many seconds, once MINIMUM_ROUNDS are done; default 120, for a busy host), QUORVANTA_FAULT_SEED
(default: chosen and printed).
"""
import os
import random
import shutil
import subprocess
import sys
import time

from fault_support import (RUN_FILES, Clock, KillTest, check_installation, file_digests,
                           lay_out_launcher, mixed_patch, report_faults, time_whole_run,
                           write_file)

BIG_SIZES = [3 << 20, 5 << 20, 8 << 20, 4 << 20, 6 << 20, 7 << 20]
LONG_NAME = "media/" + "L" * 236 + ".bin"  # 240 bytes: no room for "<name>.suffix" beside it
OTHER_FILES = {"saves/slot1.sav": b"a saved game\n", "readme.txt": b"version 1\n"}
LAUNCHER_FILES = ["quorvanta.exe", "install.txt", "jre/bin/javaw.exe"]
ALLOWED_AFTER_RUN = RUN_FILES
MINIMUM_ROUNDS = 4


class Installation:
    def __init__(self, work, launcher_exe, stand_in_exe, seed):
        self.template = os.path.join(work, "template")
        self.path = os.path.join(work, "installation")
        lay_out_launcher(self.template, launcher_exe, stand_in_exe)
        for relative, data in OTHER_FILES.items():
            write_file(os.path.join(self.template, relative), data)
        self.patch = mixed_patch(seed, 2000 - len(BIG_SIZES) - 1, BIG_SIZES)
        self.patch.add(LONG_NAME, random.Random(seed).randbytes(6 << 20),
                       random.Random(seed + 1).randbytes(1 << 20))
        self.patch.write(self.template)
        self.patch_volume = os.path.join(self.path, "patch")
        self.patch_mounted = False
        self.digests = self.patch.digests()
        self.untouched = file_digests(self.template, LAUNCHER_FILES + list(OTHER_FILES))
        # Where the merge shows first: the first directory of small files, and the big files.
        self.watched = [os.path.join(self.path, "patch", "data", "set0", "part0", "level0"),
                        os.path.join(self.path, "patch", "media")]
        self.media = os.path.join(self.path, "media")

    def reset(self, patch_elsewhere=False):
        """A fresh copy of the template; patch/ on a tmpfs of its own when patch_elsewhere and
        the host lets it be mounted. Returns whether patch/ is elsewhere."""
        self.unmount_patch()
        shutil.rmtree(self.path, ignore_errors=True)
        shutil.copytree(self.template, self.path,
                        ignore=shutil.ignore_patterns("patch") if patch_elsewhere else None)
        if patch_elsewhere:
            os.mkdir(self.patch_volume)
            mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256m", "tmpfs",
                                      self.patch_volume], capture_output=True).returncode == 0
            self.patch_mounted = mounted
            shutil.copytree(os.path.join(self.template, "patch"), self.patch_volume,
                            dirs_exist_ok=True)
        return self.patch_mounted

    def unmount_patch(self):
        if self.patch_mounted:
            if subprocess.run(["umount", self.patch_volume]).returncode != 0:
                subprocess.run(["umount", "-l", self.patch_volume])
            self.patch_mounted = False

    def check(self):
        return check_installation(self.path, self.digests, self.untouched)

    def listing(self, directory):
        try:
            with os.scandir(directory) as entries:
                return sorted((e.name, e.stat().st_size, e.stat().st_mtime_ns) for e in entries)
        except FileNotFoundError:
            return None


def wait_until_changed(installation, directories, launcher, limit=60):
    """Waits until the listing of any of the directories changes; False if the launcher ended or
    the limit passed first."""
    before = [installation.listing(d) for d in directories]
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline and launcher.poll() is None:
        if [installation.listing(d) for d in directories] != before:
            return True
        time.sleep(0.002)
    return False


def calibrate(wine, installation):
    """Times one whole run: from its start to the first sign of the merge, and from there to the
    moment the last patch file has left."""

    def failure(status):
        outcome = installation.check()
        if status != 0 or outcome.faults or outcome.waiting:
            return f"status {status}, {outcome}, {outcome.faults}"
        return ""

    return time_whole_run(
        wine, installation,
        lambda launcher: wait_until_changed(installation, installation.watched, launcher),
        lambda: not installation.listing(installation.watched[-1]), failure)


def main():
    test = KillTest("killed-merge", rounds=20, seconds=120)
    wine, rounds, budget, rng, work = test.wine, test.rounds, test.budget, test.rng, test.work
    print(f"seed {test.seed}, {rounds} rounds of two kills")
    total = Clock()
    installation = Installation(work, test.launcher_exe, test.stand_in_exe, test.seed)
    faults = []
    kills = mid_merge = with_leftovers = copied_rounds = 0
    try:
        calibrate(wine, installation)  # the first run also starts Wine's own processes
        lead, merge = calibrate(wine, installation)
        print(f"a whole run: the merge starts after {lead:.2f} s and lasts {merge:.2f} s")
        for round_number in range(rounds):
            if round_number >= MINIMUM_ROUNDS and total.seconds() > budget:
                print(f"stopped after {round_number} rounds: {budget:.0f} s have passed")
                break
            elsewhere = installation.reset(patch_elsewhere=round_number % 4 >= 2)
            copied_rounds += elsewhere
            waiting = 1.0
            for kill_number in range(2):
                launcher = wine.start_launcher(installation.path)
                if kill_number == 0 and round_number % 2 == 0:
                    how = "during the big files"
                    wait_until_changed(installation, [installation.media], launcher)
                    time.sleep(rng.uniform(0, 0.015))
                elif kill_number == 0:
                    how = "during the merge"
                    wait_until_changed(installation, installation.watched, launcher)
                    time.sleep(rng.uniform(0, merge))
                else:
                    how = "after the start"
                    time.sleep(rng.uniform(0.5 * lead, 1.5 * lead + merge * waiting))
                ended = launcher.poll() is not None
                wine.kill_launcher(launcher)
                kills += 1
                outcome = installation.check()
                outcome.leftovers = sorted(set(outcome.leftovers) - ALLOWED_AFTER_RUN)
                if outcome.waiting and outcome.placed:
                    mid_merge += 1
                if outcome.leftovers:
                    with_leftovers += 1
                waiting = outcome.waiting / len(installation.digests[0])
                note = " (it had ended)" if ended else ""
                where = " (copy path)" if elsewhere else ""
                print(f"round {round_number} kill {kill_number} {how}{where}{note}: {outcome}"
                      + (f" {outcome.leftovers[:3]}" if outcome.leftovers else ""))
                faults += [f"round {round_number} kill {kill_number}: {f}" for f in outcome.faults]
            status = wine.run_launcher(installation.path)
            outcome = installation.check()
            extra = sorted(set(outcome.leftovers) - ALLOWED_AFTER_RUN)
            if status != 0 or outcome.waiting or extra:
                faults.append(f"round {round_number}: the clean run left {outcome}, status "
                              f"{status}, extra files {extra[:5]}")
            faults += [f"round {round_number} clean run: {f}" for f in outcome.faults]
            if os.listdir(os.path.join(installation.path, "patch")):
                faults.append(f"round {round_number}: patch/ is not empty after the clean run")
    finally:
        wine.stop_everything()
        installation.unmount_patch()
    print(f"{kills} kills, {mid_merge} in the middle of the merge, {with_leftovers} left extra "
          f"files, {copied_rounds} rounds on the copy path, {total.seconds():.0f} s")
    return report_faults(faults, work, shown=40)


if __name__ == "__main__":
    sys.exit(main())
