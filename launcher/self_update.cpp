#include "self_update.h"

#include <cstring>

namespace {

bool IsFree(FileSystem& files, const char* path) {
    return files.KindOf(path) == PathKind::kNothing;
}

// The two renames, with no other file call between them. When the second fails, the old image
// takes its name back. The staged update stays recorded for a later start until it has the
// launcher's name.
bool SwapInStagedLauncher(FileSystem& files, TemporaryFiles& temporaries) {
    if (!IsFree(files, kAsideLauncher) || !temporaries.Record(kAsideLauncher)) {
        return false;
    }
    if (!files.MoveNew(kLauncherImage, kAsideLauncher)) {
        return false;
    }
    if (!files.MoveNew(kStagedLauncher, kLauncherImage)) {
        files.MoveNew(kAsideLauncher, kLauncherImage);
        return false;
    }
    temporaries.Drop(kStagedLauncher);
    return true;
}

// Makes the update whole beside the launcher. A rename can't be cut, so what it stages is
// recorded as complete from the start; a copy is recorded as complete only once it is.
// copied tells whether the source is still there.
bool StageLauncher(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                   bool& copied) {
    copied = false;
    if (!temporaries.Record(kStagedLauncher, kLauncherImage)) {
        return false;
    }
    if (files.MoveNew(source, kStagedLauncher)) {
        return true;
    }
    copied = temporaries.Record(kStagedLauncher) && files.CopyNew(source, kStagedLauncher) &&
             temporaries.Record(kStagedLauncher, kLauncherImage);
    if (!copied && files.RemoveTemporary(kStagedLauncher)) {
        temporaries.Drop(kStagedLauncher);
    }
    return copied;
}

} // namespace

bool UpdateRunningLauncher(FileSystem& files, TemporaryFiles& temporaries, const char* source) {
    // Both names must be free: a file there is an earlier update's, or not the launcher's.
    if (!IsFree(files, kAsideLauncher) || !IsFree(files, kStagedLauncher)) {
        return false;
    }
    bool copied = false;
    if (!StageLauncher(files, temporaries, source, copied)) {
        return false;
    }
    if (!SwapInStagedLauncher(files, temporaries)) {
        // The update waits where it was; one that can't go back stays staged for a later start.
        if (copied ? files.RemoveTemporary(kStagedLauncher)
                   : files.MoveNew(kStagedLauncher, source)) {
            temporaries.Drop(kStagedLauncher);
        }
        return false;
    }
    if (copied) {
        files.RemoveFile(source);
    }
    return true;
}

void FinishLauncherUpdate(FileSystem& files, TemporaryFiles& temporaries) {
    const char* destination = temporaries.DestinationOf(kStagedLauncher);
    bool staged = destination != nullptr && destination[0] != '\0';
    if (destination != nullptr && !staged && files.RemoveTemporary(kStagedLauncher)) {
        temporaries.Forget(kStagedLauncher);
    }
    if (staged && IsFree(files, kStagedLauncher)) {
        temporaries.Forget(kStagedLauncher);
        staged = false;
    }
    if (staged && IsFree(files, kLauncherImage)) {
        // A kill between the two renames: the old image is aside, the update whole beside it.
        if (files.MoveNew(kStagedLauncher, kLauncherImage)) {
            temporaries.Forget(kStagedLauncher);
        }
        staged = false;
    }
    // The aside image goes only while a launcher is in place: until then it is the only one.
    if (temporaries.IsRecorded(kAsideLauncher) && files.KindOf(kLauncherImage) == PathKind::kFile &&
        files.RemoveTemporary(kAsideLauncher)) {
        temporaries.Forget(kAsideLauncher);
    }
    if (staged) {
        SwapInStagedLauncher(files, temporaries);
    }
}

bool IsLauncherUpdateTemporary(const char* path) {
    return std::strcmp(path, kStagedLauncher) == 0 || std::strcmp(path, kAsideLauncher) == 0;
}
