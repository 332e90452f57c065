#include "backend_switch.h"

#include <cstring>

namespace {

using TemporaryPath = char[kEntryNameSize];

// The directory part of path, through its last backslash.
bool FolderOf(TemporaryPath& folder, const char* path) {
    return PathBeside(folder, path, "");
}

// What the layout says of a row: it switches (its source is there, and so is its runtime folder),
// it keeps its file at every start alike (one of them is not there), or that can't be told now.
enum class RowLayout { kSwitches, kKept, kUnknown };

RowLayout LayoutOf(FileSystem& files, std::size_t row, const char* source, RunLog& log) {
    const char* destination = kBackendFiles[row].destination;
    const PathKind sourceKind = files.KindOf(source);
    if (sourceKind == PathKind::kUnknown) {
        log.Line("backend: the switch waits: whether %s is there can't be told", source);
        return RowLayout::kUnknown;
    }
    if (sourceKind != PathKind::kFile) {
        log.Line("backend: %s kept: %s is not there", destination, source);
        return RowLayout::kKept;
    }
    TemporaryPath folder;
    const PathKind folderKind =
        FolderOf(folder, destination) ? files.KindOf(folder) : PathKind::kNothing;
    if (folderKind == PathKind::kUnknown) {
        log.Line("backend: the switch waits: whether %s is there can't be told", folder);
        return RowLayout::kUnknown;
    }
    if (folderKind != PathKind::kDirectory) {
        log.Line("backend: %s kept: its folder %s is not there", destination, folder);
        return RowLayout::kKept;
    }
    return RowLayout::kSwitches;
}

// Removes what this switch staged, rows [0, count) of switching; the runtime is as it was.
void Unstage(TemporaryFiles& temporaries, const bool* switching, std::size_t count, RunLog& log) {
    for (std::size_t row = 0; row < count; ++row) {
        TemporaryPath staged;
        StagedPathOf(staged, row);
        if (!switching[row]) {
            continue;
        }
        const FileResult removed = temporaries.RemoveAndForget(staged);
        if (!removed) {
            log.Line("backend: %s could not be removed (error %u); a later start removes it",
                     staged, removed.error());
        }
    }
    const FileResult saved = temporaries.Save();
    if (!saved) {
        log.Line("backend: the record could not be updated (error %u)", saved.error());
    }
}

// Makes the staged copy of every switching row; false, with nothing of them left, when one
// can't be made.
bool StageRows(FileSystem& files, TemporaryFiles& temporaries, const char* graphicsRequest,
               const bool* switching, RunLog& log) {
    for (std::size_t row = 0; row < kBackendRows; ++row) {
        if (!switching[row]) {
            continue;
        }
        TemporaryPath staged;
        StagedPathOf(staged, row);
        const char* source = BackendSourceOf(row, graphicsRequest);
        if (files.KindOf(staged) != PathKind::kNothing) {
            log.Line(temporaries.IsRecorded(staged)
                         ? "backend: the switch waits: %s of an earlier start is still to be put "
                           "in place"
                         : "backend: the switch waits: %s is there already and is not the "
                           "switch's",
                     staged);
            Unstage(temporaries, switching, row, log);
            return false;
        }
        const FileResult recorded = temporaries.Record(staged);
        const FileResult copied = recorded ? files.CopyNew(source, staged) : recorded;
        if (!copied) {
            if (recorded) {
                log.Line("backend: the switch waits: copying %s to %s failed (error %u)", source,
                         staged, copied.error());
            } else {
                log.Line("backend: the switch waits: the record of temporaries can't be written "
                         "(error %u)",
                         recorded.error());
            }
            Unstage(temporaries, switching, recorded ? row + 1 : row, log);
            return false;
        }
    }
    return true;
}

// Whether each switching row has an old file in its place that must leave it first; false when a
// runtime path holds what the switch can't move aside (a folder, or what can't be told), so that
// no row switches.
bool FindOldFiles(FileSystem& files, const bool* switching, bool* oldFile, RunLog& log) {
    for (std::size_t row = 0; row < kBackendRows; ++row) {
        oldFile[row] = false;
        if (!switching[row]) {
            continue;
        }
        const char* destination = kBackendFiles[row].destination;
        const PathKind kind = files.KindOf(destination);
        if (kind != PathKind::kFile && kind != PathKind::kNothing) {
            log.Line("backend: the switch waits: %s is not a file the switch can replace",
                     destination);
            return false;
        }
        oldFile[row] = kind == PathKind::kFile;
    }
    return true;
}

// Forgets the aside names of rows [first, end) that were recorded but never used.
void ForgetUnusedAsideNames(TemporaryFiles& temporaries, const bool* oldFile, std::size_t first,
                            std::size_t end) {
    for (std::size_t row = first; row < end; ++row) {
        TemporaryPath aside;
        AsidePathOf(aside, row);
        if (oldFile[row]) {
            temporaries.Forget(aside);
        }
    }
}

// Records the aside name of every old file, each to be put back over its runtime file by a start
// that finds it, in one write of the record; false, with nothing recorded, when a name is taken or
// the record can't be written.
bool RecordAsideNames(FileSystem& files, TemporaryFiles& temporaries, const bool* oldFile,
                      RunLog& log) {
    for (std::size_t row = 0; row < kBackendRows; ++row) {
        TemporaryPath aside;
        AsidePathOf(aside, row);
        if (oldFile[row] && files.KindOf(aside) != PathKind::kNothing) {
            log.Line(temporaries.IsRecorded(aside)
                         ? "backend: the switch waits: %s of an earlier start is still to be put "
                           "back"
                         : "backend: the switch waits: %s is there already and is not the "
                           "switch's",
                     aside);
            return false;
        }
    }
    std::size_t noted = 0;
    bool notedAll = true;
    for (; noted < kBackendRows && notedAll; ++noted) {
        TemporaryPath aside;
        AsidePathOf(aside, noted);
        notedAll = !oldFile[noted] || temporaries.Note(aside, kBackendFiles[noted].destination);
    }
    const FileResult saved = notedAll ? temporaries.Save() : FileResult::Failed(0);
    if (!saved) {
        log.Line("backend: the switch waits: the record of temporaries can't be written "
                 "(error %u)",
                 saved.error());
        // Only the names this call noted: the row whose note failed is not among them.
        ForgetUnusedAsideNames(temporaries, oldFile, 0, notedAll ? noted : noted - 1);
    }
    return static_cast<bool>(saved);
}

// Renames the old files of rows [0, count) back into their places, last row first. One that
// can't be put back stays recorded, and the next start puts it back before anything else.
void PutBackOldFiles(FileSystem& files, TemporaryFiles& temporaries, const bool* movedAside,
                     std::size_t count, RunLog& log) {
    for (std::size_t row = count; row-- > 0;) {
        if (!movedAside[row]) {
            continue;
        }
        TemporaryPath aside;
        AsidePathOf(aside, row);
        const char* destination = kBackendFiles[row].destination;
        const FileResult back = files.MoveNew(aside, destination);
        if (back) {
            temporaries.Forget(aside);
        } else {
            log.Line("backend: %s could not be put back as %s (error %u); the next start puts it "
                     "back",
                     aside, destination, back.error());
        }
    }
}

// Moves every old file aside, in row order, so that no staged file goes in before all of them
// have left their places. When one can't leave (held open by a lingering game), those moved so
// far go back and the staged copies are removed: the runtime is wholly as it was.
bool MoveOldFilesAside(FileSystem& files, TemporaryFiles& temporaries, const bool* switching,
                       const bool* oldFile, RunLog& log) {
    for (std::size_t row = 0; row < kBackendRows; ++row) {
        if (!oldFile[row]) {
            continue;
        }
        TemporaryPath aside;
        AsidePathOf(aside, row);
        const char* destination = kBackendFiles[row].destination;
        const FileResult moved = files.MoveNew(destination, aside);
        if (!moved) {
            log.Line("backend: the switch waits: %s can't leave its place (error %u); no file "
                     "is switched",
                     destination, moved.error());
            ForgetUnusedAsideNames(temporaries, oldFile, row, kBackendRows);
            PutBackOldFiles(files, temporaries, oldFile, row, log);
            Unstage(temporaries, switching, kBackendRows, log);
            return false;
        }
    }
    return true;
}

// Sets what a start that finds the temporaries does with them: once the switch is committed it
// puts the staged rows in place and removes the old files; before, it removes the staged rows
// and puts the old files back.
void MarkCommitted(TemporaryFiles& temporaries, const bool* switching, const bool* oldFile,
                   bool committed) {
    for (std::size_t row = 0; row < kBackendRows; ++row) {
        TemporaryPath staged;
        StagedPathOf(staged, row);
        TemporaryPath aside;
        AsidePathOf(aside, row);
        const char* destination = kBackendFiles[row].destination;
        if (switching[row]) {
            temporaries.PlaceAtRestart(staged, committed ? destination : "");
        }
        if (oldFile[row]) {
            temporaries.PlaceAtRestart(aside, committed ? "" : destination);
        }
    }
}

// Every old file is aside: from here on a start that finds a staged copy still there renames it
// into place. When the record can't say so, the old files go back and the staged copies go.
bool Commit(FileSystem& files, TemporaryFiles& temporaries, const bool* switching,
            const bool* oldFile, RunLog& log) {
    MarkCommitted(temporaries, switching, oldFile, true);
    const FileResult saved = temporaries.Save();
    if (!saved) {
        log.Line("backend: the switch waits: the record of temporaries can't be written "
                 "(error %u)",
                 saved.error());
        MarkCommitted(temporaries, switching, oldFile, false);
        PutBackOldFiles(files, temporaries, oldFile, kBackendRows, log);
        Unstage(temporaries, switching, kBackendRows, log);
    }
    return static_cast<bool>(saved);
}

// Renames every staged row into its place, which its old file has left, then removes the old
// files of the rows put in place. A row whose rename fails stays staged and recorded, with its
// old file aside, and a later start finishes it; false then.
bool PlaceRows(FileSystem& files, TemporaryFiles& temporaries, const bool* switching,
               const bool* oldFile, RunLog& log) {
    bool placedAll = true;
    bool placed[kBackendRows] = {};
    for (std::size_t row = 0; row < kBackendRows; ++row) {
        if (!switching[row]) {
            continue;
        }
        TemporaryPath staged;
        StagedPathOf(staged, row);
        const char* destination = kBackendFiles[row].destination;
        const FileResult renamed = files.MoveReplacing(staged, destination);
        placed[row] = static_cast<bool>(renamed);
        if (renamed) {
            log.Line("backend: %s put in place", destination);
            temporaries.Forget(staged);
        } else {
            log.Line("backend: renaming %s over %s failed (error %u); a later start finishes it",
                     staged, destination, renamed.error());
            placedAll = false;
        }
    }
    for (std::size_t row = 0; row < kBackendRows; ++row) {
        TemporaryPath aside;
        AsidePathOf(aside, row);
        if (!oldFile[row] || !placed[row]) {
            continue;
        }
        const FileResult removed = temporaries.RemoveAndForget(aside);
        if (!removed) {
            log.Line("backend: %s could not be removed (error %u); a later start removes it", aside,
                     removed.error());
        }
    }
    const FileResult saved = temporaries.Save();
    if (!saved) {
        log.Line("backend: the record could not be updated (error %u)", saved.error());
    }
    return placedAll;
}

} // namespace

SwitchResult SwitchRenderingBackend(FileSystem& files, TemporaryFiles& temporaries,
                                    const char* graphicsRequest, RunLog& log) {
    bool switching[kBackendRows] = {};
    bool oldFile[kBackendRows] = {};
    SwitchResult result{false, 0};
    bool layoutKnown = true;
    for (std::size_t row = 0; row < kBackendRows && layoutKnown; ++row) {
        const RowLayout layout = LayoutOf(files, row, BackendSourceOf(row, graphicsRequest), log);
        switching[row] = layout == RowLayout::kSwitches;
        layoutKnown = layout != RowLayout::kUnknown;
        result.rows += switching[row] ? 1 : 0;
    }
    // A row kept for an existence check that failed would stay kept for good: nothing switches.
    if (!layoutKnown || !FindOldFiles(files, switching, oldFile, log) ||
        !StageRows(files, temporaries, graphicsRequest, switching, log)) {
        return result;
    }
    if (!RecordAsideNames(files, temporaries, oldFile, log)) {
        Unstage(temporaries, switching, kBackendRows, log);
        return result;
    }
    result.complete = MoveOldFilesAside(files, temporaries, switching, oldFile, log) &&
                      Commit(files, temporaries, switching, oldFile, log) &&
                      PlaceRows(files, temporaries, switching, oldFile, log);
    return result;
}

namespace {

// Whether row's staged copy is recorded to go in place and is still there to do so.
bool StagedRowWaits(FileSystem& files, TemporaryFiles& temporaries, std::size_t row) {
    TemporaryPath staged;
    StagedPathOf(staged, row);
    const char* destination = temporaries.DestinationOf(staged);
    return destination != nullptr && destination[0] != '\0' &&
           files.KindOf(staged) != PathKind::kNothing;
}

void RemoveRecorded(TemporaryFiles& temporaries, const char* path, RunLog& log) {
    const FileResult removed = temporaries.RemoveAndForget(path);
    if (removed) {
        log.Line("sweep: %s removed", path);
    } else {
        log.Line("sweep: %s could not be removed (error %u)", path, removed.error());
    }
}

// The old files that a switch moved aside and had not yet replaced go back into their places,
// which nothing else took meanwhile, so that the runtime is whole as it was.
void PutBackRecordedOldFiles(FileSystem& files, TemporaryFiles& temporaries, RunLog& log) {
    for (std::size_t row = 0; row < kBackendRows; ++row) {
        TemporaryPath aside;
        AsidePathOf(aside, row);
        const char* destination = temporaries.DestinationOf(aside);
        if (destination == nullptr || destination[0] == '\0') {
            continue;
        }
        if (files.KindOf(aside) == PathKind::kNothing) {
            temporaries.Forget(aside);
            continue;
        }
        const FileResult back = files.MoveNew(aside, destination);
        if (back) {
            log.Line("sweep: %s put back as %s", aside, destination);
            temporaries.Forget(aside);
        } else {
            log.Line("sweep: %s still waits to be put back as %s (error %u)", aside, destination,
                     back.error());
        }
    }
}

// Renames the staged rows recorded with their destinations into place, and removes those
// recorded for removal. A row whose rename fails stays staged and recorded.
void PlaceRecordedStagedRows(FileSystem& files, TemporaryFiles& temporaries, RunLog& log) {
    for (std::size_t row = 0; row < kBackendRows; ++row) {
        TemporaryPath staged;
        StagedPathOf(staged, row);
        const char* destination = temporaries.DestinationOf(staged);
        if (destination == nullptr) {
            continue;
        }
        if (destination[0] != '\0') {
            const FileResult placed = files.MoveReplacing(staged, destination);
            if (placed) {
                log.Line("sweep: %s finished as %s", staged, destination);
                temporaries.Forget(staged);
                continue;
            }
            if (files.KindOf(staged) != PathKind::kNothing) {
                log.Line("sweep: %s still waits to be put in place as %s (error %u)", staged,
                         destination, placed.error());
                continue;
            }
        }
        RemoveRecorded(temporaries, staged, log);
    }
}

// The old files of rows whose new file is in place are removed. One whose row still waits stays
// with it; one whose place is empty (its row's new file is gone) goes back, as the only file of
// its row.
void RemoveRecordedOldFiles(FileSystem& files, TemporaryFiles& temporaries, RunLog& log) {
    for (std::size_t row = 0; row < kBackendRows; ++row) {
        TemporaryPath aside;
        AsidePathOf(aside, row);
        const char* recorded = temporaries.DestinationOf(aside);
        if (recorded == nullptr || recorded[0] != '\0' || StagedRowWaits(files, temporaries, row)) {
            continue;
        }
        const char* destination = kBackendFiles[row].destination;
        if (files.KindOf(destination) == PathKind::kNothing &&
            files.KindOf(aside) == PathKind::kFile) {
            const FileResult back = files.MoveNew(aside, destination);
            if (back) {
                log.Line("sweep: %s put back as %s: its place was empty", aside, destination);
                temporaries.Forget(aside);
            } else {
                log.Line("sweep: %s still waits to be put back as %s (error %u)", aside,
                         destination, back.error());
            }
            continue;
        }
        RemoveRecorded(temporaries, aside, log);
    }
}

} // namespace

void FinishStagedRows(FileSystem& files, TemporaryFiles& temporaries, RunLog& log) {
    PutBackRecordedOldFiles(files, temporaries, log);
    PlaceRecordedStagedRows(files, temporaries, log);
    RemoveRecordedOldFiles(files, temporaries, log);
}
