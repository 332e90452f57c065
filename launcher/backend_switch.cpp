#include "backend_switch.h"

#include <cstring>

namespace {

using StagedPath = char[kEntryNameSize];

// The directory part of path, through its last backslash.
bool FolderOf(StagedPath& folder, const char* path) {
    return PathBeside(folder, path, "");
}

// Whether the layout lets row switch: its source is there, and so is its runtime folder.
bool LayoutSwitches(FileSystem& files, std::size_t row, const char* source, RunLog& log) {
    const char* destination = kBackendFiles[row].destination;
    if (files.KindOf(source) != PathKind::kFile) {
        log.Line("backend: %s kept: %s is not there", destination, source);
        return false;
    }
    StagedPath folder;
    if (!FolderOf(folder, destination) || files.KindOf(folder) != PathKind::kDirectory) {
        log.Line("backend: %s kept: its folder %s is not there", destination, folder);
        return false;
    }
    return true;
}

// Removes what this switch staged, rows [0, count) of switching; the runtime is as it was.
void Unstage(FileSystem& files, TemporaryFiles& temporaries, const bool* switching,
             std::size_t count, RunLog& log) {
    for (std::size_t row = 0; row < count; ++row) {
        StagedPath staged;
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
        StagedPath staged;
        StagedPathOf(staged, row);
        const char* source = BackendSourceOf(row, graphicsRequest);
        if (files.KindOf(staged) != PathKind::kNothing) {
            log.Line(temporaries.IsRecorded(staged)
                         ? "backend: the switch waits: %s of an earlier start is still to be put "
                           "in place"
                         : "backend: the switch waits: %s is there already and is not the "
                           "switch's",
                     staged);
            Unstage(files, temporaries, switching, row, log);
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
            Unstage(files, temporaries, switching, recorded ? row + 1 : row, log);
            return false;
        }
    }
    return true;
}

// From here on, a start that finds a staged copy still there renames it into place.
bool RecordDestinations(FileSystem& files, TemporaryFiles& temporaries, const bool* switching,
                        RunLog& log) {
    for (std::size_t row = 0; row < kBackendRows; ++row) {
        StagedPath staged;
        StagedPathOf(staged, row);
        if (switching[row]) {
            temporaries.PlaceAtRestart(staged, kBackendFiles[row].destination);
        }
    }
    const FileResult saved = temporaries.Save();
    if (!saved) {
        log.Line("backend: the switch waits: the record of temporaries can't be written "
                 "(error %u)",
                 saved.error());
        for (std::size_t row = 0; row < kBackendRows; ++row) {
            StagedPath staged;
            StagedPathOf(staged, row);
            if (switching[row]) {
                temporaries.PlaceAtRestart(staged, "");
            }
        }
        Unstage(files, temporaries, switching, kBackendRows, log);
    }
    return static_cast<bool>(saved);
}

// Renames the staged rows over their runtime files in row order; false at the first that fails,
// which stays staged together with every row after it.
bool PlaceRows(FileSystem& files, TemporaryFiles& temporaries, const bool* switching, RunLog& log) {
    bool placedAll = true;
    for (std::size_t row = 0; row < kBackendRows && placedAll; ++row) {
        if (!switching[row]) {
            continue;
        }
        StagedPath staged;
        StagedPathOf(staged, row);
        const char* destination = kBackendFiles[row].destination;
        const FileResult placed = files.MoveReplacing(staged, destination);
        if (placed) {
            log.Line("backend: %s put in place", destination);
            temporaries.Forget(staged);
        } else {
            log.Line("backend: the switch waits: renaming %s over %s failed (error %u); a later "
                     "start finishes it",
                     staged, destination, placed.error());
            placedAll = false;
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
    SwitchResult result{false, 0};
    for (std::size_t row = 0; row < kBackendRows; ++row) {
        switching[row] = LayoutSwitches(files, row, BackendSourceOf(row, graphicsRequest), log);
        result.rows += switching[row] ? 1 : 0;
    }
    result.complete = StageRows(files, temporaries, graphicsRequest, switching, log) &&
                      RecordDestinations(files, temporaries, switching, log) &&
                      PlaceRows(files, temporaries, switching, log);
    return result;
}

void FinishStagedRows(FileSystem& files, TemporaryFiles& temporaries, RunLog& log) {
    bool earlierRowWaits = false;
    for (std::size_t row = 0; row < kBackendRows; ++row) {
        StagedPath staged;
        StagedPathOf(staged, row);
        const char* destination = temporaries.DestinationOf(staged);
        if (destination == nullptr) {
            continue;
        }
        if (destination[0] != '\0') {
            if (earlierRowWaits) {
                continue;
            }
            const FileResult placed = files.MoveReplacing(staged, destination);
            if (placed) {
                log.Line("sweep: %s finished as %s", staged, destination);
                temporaries.Forget(staged);
                continue;
            }
            // Still there: it waits for a later start, and so do the rows after it.
            if (files.KindOf(staged) != PathKind::kNothing) {
                log.Line("sweep: %s still waits to be put in place as %s (error %u)", staged,
                         destination, placed.error());
                earlierRowWaits = true;
                continue;
            }
        }
        const FileResult removed = temporaries.RemoveAndForget(staged);
        if (removed) {
            log.Line("sweep: %s removed", staged);
        } else {
            log.Line("sweep: %s could not be removed (error %u)", staged, removed.error());
        }
    }
}
