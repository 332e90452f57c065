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

// Reads the update at source whole and checks that it is a launcher this Windows can start.
bool IsRunnableLauncher(FileSystem& files, const char* source, const LauncherImageRules& rules,
                        RunLog& log) {
    // One update is checked per start, on the thread that merges; the buffer is too large for
    // the stack.
    static char image[kMostLauncherImageSize];
    std::size_t size = 0;
    bool whole = false;
    const FileResult read = files.ReadFileStart(source, image, sizeof image, size, whole);
    if (!read) {
        log.Line("update: the launcher's own update waits: reading %s failed (error %u)", source,
                 read.error());
        return false;
    }
    const LauncherImageVerdict verdict =
        CheckLauncherImage(image, whole ? size : kMostLauncherImageSize + 1, rules);
    if (!verdict.Accepted()) {
        log.Line("update: %s is not taken as the launcher, it stays in the patch: %s", source,
                 verdict.reason);
        return false;
    }
    return true;
}

} // namespace

bool UpdateRunningLauncher(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                           const LauncherImageRules& rules, RunLog& log) {
    if (!IsRunnableLauncher(files, source, rules, log)) {
        return false;
    }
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

bool TakeBackLauncherUpdate(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                            RunLog& log) {
    if (!temporaries.IsRecorded(kAsideLauncher) || !IsFree(files, source)) {
        log.Line("update: the old launcher can't take its name back: %s is there already", source);
        return false;
    }
    FileResult taken = files.MoveNew(kLauncherImage, source);
    if (taken) {
        taken = files.MoveNew(kAsideLauncher, kLauncherImage);
        if (!taken) {
            files.MoveNew(source, kLauncherImage);
        }
    }
    if (!taken) {
        log.Line("update: the old launcher can't take its name back (error %u)", taken.error());
        return false;
    }
    temporaries.Drop(kAsideLauncher);
    log.Line("update: the old launcher has its name back; the update waits in %s again", source);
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
