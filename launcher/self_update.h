// Replacing the running launcher's own file with its update, so that a kill at any moment but
// one leaves a whole launcher under its name, and so that nothing but a launcher that Windows
// has been seen to start ever takes that name.
//
// Windows can't replace or delete a running image, but it can rename it. The update passes one
// gate, however the running launcher was started: its bytes are read whole and checked, it is
// made complete beside the image as kStagedLauncher (by a rename from the patch tree or, where
// that fails, by a copy), and that staged file is started once in probe mode (launcher_probe.h).
// Only once it has answered is it recorded as ready to take the name; then two renames run back
// to back: the image to kAsideLauncher, and the staged update to its name. A kill between those
// two renames is the one moment that leaves no kLauncherImage; a later start that runs finds the
// update whole and gives it the name.
//
// An update refused by its probe start is remembered by its print (its size and a hash of its
// bytes) in the record, so that later starts refuse the same bytes without starting them again.
#pragma once

#include "file_system.h"
#include "launcher_image.h"
#include "launcher_probe.h"
#include "run_log.h"
#include "temporary_files.h"

// What the gate needs besides the files: what an update must be on this Windows, and how it is
// started for its probe.
struct LauncherGate {
    const LauncherImageRules& rules;
    LauncherProbe& probe;
};

// What the gate did with the update of one start.
struct LauncherGateResult {
    // The update has the launcher's name.
    bool swappedIn = false;
    // The update has left the patch: swapped in, or found to be the launcher in place already.
    bool settled = false;
    // The update's print, once its bytes were read and checked; empty otherwise.
    char print[kLauncherPrintSize] = {};
};

// Puts the update at source (a file or a folder of the patch tree that has the launcher's name)
// in the place of kLauncherImage, through the gate; this run goes on with the image it runs
// from, and a later start removes the old one. An update that is not a launcher this Windows
// starts never takes the name: it stays at source, and log says why.
LauncherGateResult UpdateLauncher(FileSystem& files, TemporaryFiles& temporaries,
                                  const char* source, bool isFile, const LauncherGate& gate,
                                  RunLog& log);

// Undoes a swap that this run made when the new launcher could not be started after all: the
// update, remembered by print as refused, goes aside as kFailedLauncher and the old image gets
// the launcher's name back, by two renames back to back, as the swap's; the update then waits in
// the patch again where that name is free. A kill on the way is finished by the next start.
// False when there is nothing to take back or a name is taken.
bool TakeBackLauncherUpdate(FileSystem& files, TemporaryFiles& temporaries, const char* print,
                            RunLog& log);

// Gives the old launcher, kept as kAsideLauncher because its name was taken when it should have
// got it back, its name, once the name is free. Logs where it still can't. Does nothing when
// no launcher waits for its name.
void GiveBackLauncherName(FileSystem& files, TemporaryFiles& temporaries, RunLog& log);

// Run by the start's recovery: gives a whole staged update that passed the gate the launcher's
// name (by the swap, or alone where a kill left no launcher), puts a staged or failed update back
// in the patch tree or removes it, finishes a take-back, gives a waiting old launcher its name
// back, and removes the aside image once a launcher is in place and the image no longer runs.
void FinishLauncherUpdate(FileSystem& files, TemporaryFiles& temporaries, RunLog& log);

// Whether path is one of the temporaries that FinishLauncherUpdate looks after.
bool IsLauncherUpdateTemporary(const char* path);
