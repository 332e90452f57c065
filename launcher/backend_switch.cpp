#include "backend_switch.h"

#include <cstring>

namespace {

constexpr std::size_t kRows = sizeof kBackendFiles / sizeof kBackendFiles[0];
using StagedPath = char[kEntryNameSize];

// Row i is staged as "~qv1" to "~qv5" beside its runtime file.
void StagedName(char (&name)[5], std::size_t row) {
    std::memcpy(name, "~qv", 3);
    name[3] = static_cast<char>('1' + row);
    name[4] = '\0';
}

bool StagedPathOf(StagedPath& path, std::size_t row) {
    char name[5];
    StagedName(name, row);
    return PathBeside(path, kBackendFiles[row].destination, name);
}

// Copies the row's source beside its runtime file; false when the row keeps its file.
bool StageRow(FileSystem& files, TemporaryFiles& temporaries, const char* source,
              const char* staged, RunLog& log) {
    if (files.KindOf(staged) != PathKind::kNothing) {
        log.Line("backend: %s kept: %s is there already and is not the switch's", source, staged);
        return false;
    }
    // Without a record the copy is still made: only the recovery after a kill is lost.
    const bool recorded = temporaries.Record(staged);
    if (files.CopyNew(source, staged)) {
        return true;
    }
    const std::uint32_t error = files.LastError();
    if (recorded && files.RemoveTemporary(staged)) {
        temporaries.Drop(staged);
    }
    log.Line("backend: %s kept: copying %s failed (error %u)", source, staged, error);
    return false;
}

void PlaceRow(FileSystem& files, TemporaryFiles& temporaries, const char* staged,
              const char* destination, RunLog& log) {
    if (files.MoveReplacing(staged, destination)) {
        log.Line("backend: %s put in place", destination);
        temporaries.Forget(staged);
        return;
    }
    log.Line("backend: %s kept: renaming %s over it failed (error %u)", destination, staged,
             files.LastError());
    if (files.RemoveTemporary(staged)) {
        temporaries.Forget(staged);
    }
}

} // namespace

bool IsBackendStaging(const char* path, const char* destination) {
    for (std::size_t row = 0; row < kRows; ++row) {
        StagedPath staged;
        if (StagedPathOf(staged, row) && std::strcmp(path, staged) == 0) {
            return destination[0] == '\0' ||
                   std::strcmp(destination, kBackendFiles[row].destination) == 0;
        }
    }
    return false;
}

void SwitchRenderingBackend(FileSystem& files, TemporaryFiles& temporaries,
                            const char* graphicsRequest, RunLog& log) {
    const bool openGl = std::strcmp(graphicsRequest, "opengl") == 0;
    StagedPath staged[kRows];
    bool isStaged[kRows] = {};
    for (std::size_t row = 0; row < kRows; ++row) {
        const BackendFile& file = kBackendFiles[row];
        isStaged[row] = StagedPathOf(staged[row], row) &&
                        StageRow(files, temporaries,
                                 openGl ? file.openGlSource : file.directXSource, staged[row], log);
    }

    // From here on, a start that finds a staged copy still there renames it into place.
    for (std::size_t row = 0; row < kRows; ++row) {
        if (isStaged[row]) {
            temporaries.PlaceAtRestart(staged[row], kBackendFiles[row].destination);
        }
    }
    temporaries.Save();
    for (std::size_t row = 0; row < kRows; ++row) {
        if (isStaged[row]) {
            PlaceRow(files, temporaries, staged[row], kBackendFiles[row].destination, log);
        }
    }
    temporaries.Save();
}

void SwitchRenderingBackend(FileSystem& files, TemporaryFiles& temporaries,
                            const char* graphicsRequest) {
    SwitchRenderingBackend(files, temporaries, graphicsRequest, NullRunLog());
}

void SwitchRenderingBackend(FileSystem& files, const char* graphicsRequest) {
    TemporaryFiles temporaries(files);
    SwitchRenderingBackend(files, temporaries, graphicsRequest);
}
