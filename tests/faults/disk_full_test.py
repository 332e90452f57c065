#!/usr/bin/env python3
"""Runs the launcher in an installation on a small tmpfs that is full, or fills up during the
merge, and checks that no update is lost or half written: each patch file still waits under
patch/, unchanged, or is complete at its destination, and each destination holds either its old
bytes or the complete new ones. With patch/ on the same volume every file is renamed into place,
which needs no space, even with 0 bytes free. With patch/ on a volume of its own (a second tmpfs
mounted there) every file takes the copy path, long-named ones included, and copies fail
part-way. Once space is freed, the next run completes.

    disk_full_test.py QUORVANTA_EXE STAND_IN_GAME_EXE

Mounting the tmpfs needs root; where the host refuses it the test is skipped (exit 77).
"""
import os
import shutil
import signal
import sys
import tempfile

from fault_support import (RUN_FILES, Patch, Wine, check_installation, file_digests, fill,
                           free_bytes, lay_out_launcher, mount_tmpfs, report_faults, unmount,
                           windows_path, write_file)

MIB = 1 << 20
FILESYSTEM_SIZE = 32 * MIB
LAUNCHER_FILES = ["quorvanta.exe", "install.txt", "jre/bin/javaw.exe", "saves/slot1.sav"]
ALLOWED_AFTER_RUN = RUN_FILES


def patch_for_a_small_disk():
    """Small updates that fit, and big ones, new or replacing a smaller file, that don't."""
    patch = Patch()
    for index in range(60):
        old = bytes([index]) * 3000 if index % 2 == 0 else None
        patch.add(f"data/part{index % 4}/item{index:02}.dat", bytes([index + 1]) * 9000, old)
    patch.add("media/intro.bin", b"\x01" * (9 * MIB), b"\x02" * MIB)
    patch.add("media/outro.bin", b"\x03" * (7 * MIB))
    patch.add("media/theme.bin", b"\x04" * (2 * MIB), b"\x05" * (2 * MIB))
    # No room beside this name for a longer one: its copy goes to a short name beside it. Larger
    # than the room left on the nearly full disk, so that its copy runs out of space part-way.
    patch.add("media/" + "L" * 236 + ".bin", b"\x06" * (5 * MIB), b"\x07" * MIB)
    return patch


# How much room is left on the disk when the launcher starts, whether patch/ is on a volume of
# its own, and what follows.
CASES = [
    ("nearly full, patch/ elsewhere: the small files fit, the big ones fail part-way", 4 * MIB,
     True),
    ("full to the last byte, patch/ elsewhere: every copy fails", 0, True),
    ("full to the last byte, patch/ on the same volume: every file is renamed into place", 0,
     False),
]


def game_runs(wine):
    """How many times the stand-in game has run in this case."""
    report = wine.env["STAND_IN_REPORT_UNIX"]
    if not os.path.exists(report):
        return 0
    with open(report, "rb") as runs:
        return runs.read().split(b"\n").count(b"end")


def run_case(wine, mount_point, launcher_exe, stand_in_exe, leave, patch_elsewhere):
    """Returns the faults found in one case; prints what happened."""
    installation = os.path.join(mount_point, "installation")
    shutil.rmtree(installation, ignore_errors=True)
    if os.path.exists(wine.env["STAND_IN_REPORT_UNIX"]):
        os.remove(wine.env["STAND_IN_REPORT_UNIX"])
    lay_out_launcher(installation, launcher_exe, stand_in_exe)
    patch_volume = os.path.join(installation, "patch")
    if patch_elsewhere:
        os.mkdir(patch_volume)
        mount_tmpfs(patch_volume, 64 * MIB)
    try:
        return run_launcher_twice(wine, mount_point, installation, leave, patch_elsewhere)
    finally:
        if patch_elsewhere:
            unmount(patch_volume)


def run_launcher_twice(wine, mount_point, installation, leave, patch_elsewhere):
    write_file(os.path.join(installation, "saves", "slot1.sav"), b"a saved game\n")
    patch = patch_for_a_small_disk()
    patch.write(installation)
    digests = patch.digests()
    untouched = file_digests(installation, LAUNCHER_FILES)
    ballast = os.path.join(mount_point, "ballast")
    fill(ballast, leave)
    print(f"  {free_bytes(mount_point)} bytes free at the start")

    faults = []
    status = wine.run_launcher(installation)
    if game_runs(wine) != 1:
        faults.append("the game did not start on the full disk")
    outcome = check_installation(installation, digests, untouched)
    extra = sorted(set(outcome.leftovers) - ALLOWED_AFTER_RUN)
    print(f"  on the full disk: status {status}, {outcome} {outcome.leftovers}")
    if status != 0:
        faults.append(f"the launcher ended with {status} on the full disk")
    if patch_elsewhere and outcome.waiting == 0:
        faults.append("the disk never filled: no copy failed")
    if not patch_elsewhere and outcome.waiting != 0:
        faults.append(f"{outcome.waiting} files were not renamed into place on the full disk")
    faults += outcome.faults
    faults += [f"{path}: left behind on the full disk" for path in extra]

    os.remove(ballast)
    status = wine.run_launcher(installation)
    if game_runs(wine) != 2:
        faults.append("the game did not start with space freed")
    outcome = check_installation(installation, digests, untouched)
    extra = sorted(set(outcome.leftovers) - ALLOWED_AFTER_RUN)
    print(f"  with space freed: status {status}, {outcome} {outcome.leftovers}")
    if status != 0 or outcome.waiting or extra:
        faults.append(f"the run with space freed left {outcome}, status {status}, extra {extra}")
    faults += outcome.faults
    return faults


def main():
    # Ended from outside (a test time-out): still unmount on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended from outside"))
    launcher_exe, stand_in_exe = sys.argv[1:3]
    wine = Wine()
    work = tempfile.mkdtemp(prefix="quorvanta-disk-full-")
    mount_point = os.path.join(work, "disk")
    os.mkdir(mount_point)
    mount_tmpfs(mount_point, FILESYSTEM_SIZE)
    report = os.path.join(work, "game-report.txt")
    wine.env.update(STAND_IN_REPORT_UNIX=report, STAND_IN_REPORT=windows_path(report))
    faults = []
    try:
        for name, leave, patch_elsewhere in CASES:
            print(name)
            faults += [f"{name}: {fault}" for fault in
                       run_case(wine, mount_point, launcher_exe, stand_in_exe, leave,
                                patch_elsewhere)]
    finally:
        wine.stop_everything()
        unmount(mount_point)
    return report_faults(faults, work, shown=20)


if __name__ == "__main__":
    sys.exit(main())
