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
#include "launcher_image.h"
#include "run_log.h"
#include "temporary_files.h"

// Puts the update at source in the place of the running launcher, kLauncherImage; this run goes
// on with the old image, and a later start removes it. The update is first read whole and
// checked against rules: one that is not a launcher this Windows can start never takes the
// name. True when the update has the launcher's name; otherwise it stays at source, and log says
// why: a refused image, an aside image that is still there, and a failure.
bool UpdateRunningLauncher(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                           const LauncherImageRules& rules, RunLog& log);

// Undoes a swap that this run made when the new launcher could not be started after all: the
// update goes back to source and the old image, this run's own, takes the launcher's name back.
// The two renames run back to back, as the swap's do. False, with nothing changed, when a name
// is taken.
bool TakeBackLauncherUpdate(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                            RunLog& log);

// Run by the start's recovery: gives a whole staged update the launcher's name (by the swap, or
// alone where a kill left no launcher), removes a staged copy that a kill cut short, and removes
// the aside image once a launcher is in place and the image no longer runs.
void FinishLauncherUpdate(FileSystem& files, TemporaryFiles& temporaries, RunLog& log);

// Whether path is one of the temporaries that FinishLauncherUpdate looks after.
bool IsLauncherUpdateTemporary(const char* path);
