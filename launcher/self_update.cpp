#include "self_update.h"

#include <cstring>

namespace {

bool IsFree(FileSystem& files, const char* path) {
    return files.KindOf(path) == PathKind::kNothing;
}

// The two renames, with no other file call between them. When the second fails, the old image
// takes its name back. The staged update stays recorded for a later start until it has the
// launcher's name. The caller has seen kAsideLauncher free: it is recorded, so a file of that
// name must be this run's own.
FileResult SwapInStagedLauncher(FileSystem& files, TemporaryFiles& temporaries) {
    FileResult swapped = temporaries.Record(kAsideLauncher);
    if (swapped) {
        swapped = files.MoveNew(kLauncherImage, kAsideLauncher);
    }
    if (!swapped) {
        return swapped;
    }
    swapped = files.MoveNew(kStagedLauncher, kLauncherImage);
    if (!swapped) {
        files.MoveNew(kAsideLauncher, kLauncherImage);
        return swapped;
    }
    // Gone from its name: a record that still names it loses nothing.
    temporaries.Drop(kStagedLauncher);
    return swapped;
}

// Makes the update whole beside the launcher. A rename can't be cut, so what it stages is
// recorded as complete from the start; a copy is recorded as complete only once it is.
// copied tells whether the source is still there.
FileResult StageLauncher(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                         bool& copied) {
    copied = false;
    FileResult staged = temporaries.Record(kStagedLauncher, kLauncherImage);
    if (!staged) {
        return staged;
    }
    staged = files.MoveNew(source, kStagedLauncher);
    if (staged) {
        return staged;
    }
    staged = temporaries.Record(kStagedLauncher);
    if (staged) {
        staged = files.CopyNew(source, kStagedLauncher);
    }
    if (staged) {
        staged = temporaries.Record(kStagedLauncher, kLauncherImage);
    }
    copied = static_cast<bool>(staged);
    if (!copied && files.RemoveTemporary(kStagedLauncher)) {
        temporaries.Drop(kStagedLauncher);
    }
    return staged;
}

} // namespace

bool UpdateRunningLauncher(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                           RunLog& log) {
    // Both names must be free: a file there is an earlier update's, or not the launcher's.
    if (!IsFree(files, kAsideLauncher) || !IsFree(files, kStagedLauncher)) {
        log.Line("update: the launcher's own update waits: %s or %s is still there", kAsideLauncher,
                 kStagedLauncher);
        return false;
    }
    bool copied = false;
    FileResult updated = StageLauncher(files, temporaries, source, copied);
    if (!updated) {
        log.Line("update: the launcher's own update waits: staging it as %s failed (error %u)",
                 kStagedLauncher, updated.error());
        return false;
    }
    updated = SwapInStagedLauncher(files, temporaries);
    if (!updated) {
        log.Line("update: the launcher's own update waits: swapping it in failed (error %u)",
                 updated.error());
        // The update waits where it was; one that can't go back stays staged for a later start.
        if (copied ? files.RemoveTemporary(kStagedLauncher)
                   : files.MoveNew(kStagedLauncher, source)) {
            temporaries.Drop(kStagedLauncher);
        }
        return false;
    }
    log.Line("update: the launcher's own update swapped in; this run goes on with the old one");
    if (copied) {
        files.RemoveFile(source);
    }
    return true;
}

void FinishLauncherUpdate(FileSystem& files, TemporaryFiles& temporaries, RunLog& log) {
    const char* destination = temporaries.DestinationOf(kStagedLauncher);
    bool staged = destination != nullptr && destination[0] != '\0';
    if (destination != nullptr && !staged && files.RemoveTemporary(kStagedLauncher)) {
        log.Line("sweep: %s removed", kStagedLauncher);
        temporaries.Forget(kStagedLauncher);
    }
    if (staged && IsFree(files, kStagedLauncher)) {
        temporaries.Forget(kStagedLauncher);
        staged = false;
    }
    if (staged && IsFree(files, kLauncherImage)) {
        // A kill between the two renames: the old image is aside, the update whole beside it.
        if (files.MoveNew(kStagedLauncher, kLauncherImage)) {
            log.Line("sweep: the launcher's own update finished");
            temporaries.Forget(kStagedLauncher);
        }
        staged = false;
    }
    // The aside image goes only while a launcher is in place: until then it is the only one.
    if (temporaries.IsRecorded(kAsideLauncher) && files.KindOf(kLauncherImage) == PathKind::kFile &&
        files.RemoveTemporary(kAsideLauncher)) {
        log.Line("sweep: %s removed", kAsideLauncher);
        temporaries.Forget(kAsideLauncher);
    }
    if (!staged) {
        return;
    }
    if (!IsFree(files, kAsideLauncher)) {
        log.Line("sweep: the launcher's own update still waits: %s is still there", kAsideLauncher);
        return;
    }
    const FileResult swapped = SwapInStagedLauncher(files, temporaries);
    if (swapped) {
        log.Line("sweep: the launcher's own update finished");
    } else {
        log.Line("sweep: the launcher's own update still waits (error %u)", swapped.error());
    }
}

bool IsLauncherUpdateTemporary(const char* path) {
    return std::strcmp(path, kStagedLauncher) == 0 || std::strcmp(path, kAsideLauncher) == 0;
}
