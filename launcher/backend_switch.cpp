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
              const char* staged) {
    if (files.KindOf(staged) != PathKind::kNothing) {
        return false;
    }
    // Without a record the copy is still made: only the recovery after a kill is lost.
    const bool recorded = temporaries.Record(staged);
    if (files.CopyNew(source, staged)) {
        return true;
    }
    if (recorded && files.RemoveTemporary(staged)) {
        temporaries.Drop(staged);
    }
    return false;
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
                            const char* graphicsRequest) {
    const bool openGl = std::strcmp(graphicsRequest, "opengl") == 0;
    StagedPath staged[kRows];
    bool isStaged[kRows] = {};
    for (std::size_t row = 0; row < kRows; ++row) {
        const BackendFile& file = kBackendFiles[row];
        isStaged[row] = StagedPathOf(staged[row], row) &&
                        StageRow(files, temporaries,
                                 openGl ? file.openGlSource : file.directXSource, staged[row]);
    }

    // From here on, a start that finds a staged copy still there renames it into place.
    for (std::size_t row = 0; row < kRows; ++row) {
        if (isStaged[row]) {
            temporaries.PlaceAtRestart(staged[row], kBackendFiles[row].destination);
        }
    }
    temporaries.Save();
    for (std::size_t row = 0; row < kRows; ++row) {
        if (!isStaged[row]) {
            continue;
        }
        if (files.MoveReplacing(staged[row], kBackendFiles[row].destination) ||
            files.RemoveTemporary(staged[row])) {
            temporaries.Forget(staged[row]);
        }
    }
    temporaries.Save();
}

void SwitchRenderingBackend(FileSystem& files, const char* graphicsRequest) {
    TemporaryFiles temporaries(files);
    SwitchRenderingBackend(files, temporaries, graphicsRequest);
}
