#!/usr/bin/env python3
"""Kills the launcher (kill -9 of its Wine process) at random moments while it moves a pending
patch of about 2,000 files into the installation, and checks after every kill that no update is
lost or half written: each patch file still waits under patch/, unchanged, or is complete at its
destination, and each destination holds either its old bytes or the complete new ones. A normal
run afterwards must finish the merge and leave no temporary behind.

Every second round, where a tmpfs can be mounted, patch/ is a volume of its own, so that no file
can be renamed into place and every one takes the copy path: the big files, one of them with a
name too long for a second name beside it, are then killed part-way through their copies.

The patch also brings a tree of new folders, which the installation lacks: four at the top and
two inside existing ones. Each moves whole, in one rename, so after every kill each is wholly
under patch/ or wholly in place. Where patch/ shares the volume, each round starts with a third
kill, aimed at the moment the first new folder shows at its destination (a merge file by file
would be in the middle of it then). On the copy path that rename fails (another volume) and they
go file by file like the rest, so there only the per-file check holds.

    killed_merge_test.py QUORVANTA_EXE STAND_IN_GAME_EXE [--part K/N]

With --part K/N it takes only every N-th of its cases from the K-th on (fault_support.Share).

Environment: QUORVANTA_WINE_STATE (the Wine of cmake/wine-env.sh), QUORVANTA_FAULT_ROUNDS
(rounds of two or three kills each, default 20), QUORVANTA_FAULT_SECONDS (no round starts after this
many seconds, once MINIMUM_ROUNDS are done; default 120, for a busy host), QUORVANTA_FAULT_SEED
(default: chosen and printed).
"""
import os
import random
import shutil
import subprocess
import sys
import time

from fault_support import (RUN_FILES, Clock, KillTest, check_installation, digest, file_digests,
                           lay_out_launcher, mixed_patch, report_faults, time_whole_run,
                           write_file)

BIG_SIZES = [3 << 20, 5 << 20, 8 << 20, 4 << 20, 6 << 20, 7 << 20]
LONG_NAME = "media/" + "L" * 236 + ".bin"  # 240 bytes: no room for "<name>.suffix" beside it
OTHER_FILES = {"saves/slot1.sav": b"a saved game\n", "readme.txt": b"version 1\n"}
LAUNCHER_FILES = ["quorvanta.exe", "install.txt", "jre/bin/javaw.exe"]
ALLOWED_AFTER_RUN = RUN_FILES
MINIMUM_ROUNDS = 4
# Folders the installation lacks, each with three levels of files below it; the last two lie in
# directories that the installation has.
NEW_FOLDERS = ["addon0", "addon1", "addon2", "addon3", "data/set0/bonus0", "data/set5/bonus1"]


def add_new_folders(patch, seed):
    rng = random.Random(seed + 2)
    for folder in NEW_FOLDERS:
        for zone in range(4):
            for room in range(4):
                for thing in range(5):
                    size = rng.choice([0, 1, 512, 4096, 20000])
                    patch.add(f"{folder}/zone{zone}/room{room}/thing{thing}.dat",
                              rng.randbytes(size))


def check_new_folders(installation, patch_digests):
    """Faults where a new folder is split: part of it waiting under patch/, part in place."""
    new, _ = patch_digests
    faults = []
    whole_in_patch = whole_in_place = 0
    for folder in NEW_FOLDERS:
        files = [relative for relative in new if relative.startswith(folder + "/")]
        waiting = sum(digest(os.path.join(installation, "patch", f)) == new[f] for f in files)
        placed = sum(digest(os.path.join(installation, f)) == new[f] for f in files)
        if waiting == len(files) and not os.path.lexists(os.path.join(installation, folder)):
            whole_in_patch += 1
        elif placed == len(files) and not os.path.lexists(
                os.path.join(installation, "patch", folder)):
            whole_in_place += 1
        else:
            faults.append(f"new folder {folder} split: {waiting} of {len(files)} files waiting, "
                          f"{placed} in place")
    return faults, whole_in_patch, whole_in_place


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
        add_new_folders(self.patch, seed)
        self.patch.write(self.template)
        for folder in NEW_FOLDERS:
            parent = os.path.dirname(folder)
            assert not os.path.lexists(os.path.join(self.template, folder)), folder
            assert os.path.isdir(os.path.join(self.template, parent)), folder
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


def wait_until_any_exists(paths, launcher, limit=60):
    """Waits until any of the paths exists; False if the launcher ended or the limit passed
    first."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline and launcher.poll() is None:
        if any(os.path.lexists(path) for path in paths):
            return True
        time.sleep(0.001)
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
    print(f"seed {test.seed}, {rounds} rounds of two or three kills, {test.share}")
    total = Clock()
    installation = Installation(work, test.launcher_exe, test.stand_in_exe, test.seed)
    faults = []
    kills = mid_merge = with_leftovers = copied_rounds = 0
    # Kills after which some new folders were wholly waiting and others wholly in place.
    between_new_folders = 0
    try:
        calibrate(wine, installation)  # the first run also starts Wine's own processes
        lead, merge = calibrate(wine, installation)
        print(f"a whole run: the merge starts after {lead:.2f} s and lasts {merge:.2f} s")
        for round_number in range(rounds):
            if not test.share.takes(round_number):
                continue
            if round_number >= MINIMUM_ROUNDS and total.seconds() > budget:
                print(f"stopped before round {round_number}: {budget:.0f} s have passed")
                break
            elsewhere = installation.reset(patch_elsewhere=round_number % 4 >= 2)
            copied_rounds += elsewhere
            waiting = 1.0
            kinds = ["big files" if round_number % 2 == 0 else "merge", "after start"]
            if not elsewhere:
                kinds.insert(0, "new folders")
            for kill_number, kind in enumerate(kinds):
                launcher = wine.start_launcher(installation.path)
                if kind == "new folders":
                    how = "as the new folders arrive"
                    wait_until_any_exists([os.path.join(installation.path, folder)
                                           for folder in NEW_FOLDERS], launcher)
                    time.sleep(rng.uniform(0, 0.01))
                elif kind == "big files":
                    how = "during the big files"
                    wait_until_changed(installation, [installation.media], launcher)
                    time.sleep(rng.uniform(0, 0.015))
                elif kind == "merge":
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
                folders = ""
                if not elsewhere:
                    split, in_patch, in_place = check_new_folders(installation.path,
                                                                  installation.digests)
                    outcome.faults += split
                    between_new_folders += in_patch > 0 and in_place > 0
                    folders = f", new folders {in_place} in place, {in_patch} waiting"
                print(f"round {round_number} kill {kill_number} {how}{where}{note}: {outcome}"
                      + folders + (f" {outcome.leftovers[:3]}" if outcome.leftovers else ""))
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
          f"files, {copied_rounds} rounds on the copy path, {between_new_folders} between the "
          f"new folders, {total.seconds():.0f} s")
    return report_faults(faults, work, shown=40)


if __name__ == "__main__":
    sys.exit(main())
