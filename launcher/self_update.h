// Replacing the running launcher's own file with its update, so that a kill at any moment but
// one leaves a whole launcher under its name.
//
// Windows can't replace or delete a running image, but it can rename it. The update is first
// made complete beside the image as kStagedLauncher, by a rename from the patch tree or, where
// that fails, by a copy; the record then already names all that a later start needs. Only then do
// two renames run back to back: the image to kAsideLauncher, and the staged update to its name.
// A kill between those two renames is the one moment that leaves no kLauncherImage; a later start
// that runs finds the update whole and gives it the name.
#pragma once

#include "file_system.h"
#include "run_log.h"
#include "temporary_files.h"

// Puts the update at source in the place of the running launcher, kLauncherImage; this run goes
// on with the old image, and a later start removes it. True when the update has the launcher's
// name; otherwise it stays at source, and log says why: an aside image that is still there
// postpones it to a later start, and so does a failure.
bool UpdateRunningLauncher(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                           RunLog& log);

// Run by the start's recovery: gives a whole staged update the launcher's name (by the swap, or
// alone where a kill left no launcher), removes a staged copy that a kill cut short, and removes
// the aside image once a launcher is in place and the image no longer runs.
void FinishLauncherUpdate(FileSystem& files, TemporaryFiles& temporaries, RunLog& log);

// Whether path is one of the temporaries that FinishLauncherUpdate looks after.
bool IsLauncherUpdateTemporary(const char* path);
