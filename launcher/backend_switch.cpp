#include "backend_switch.h"

#include <cstring>

namespace {

constexpr std::size_t kRows = sizeof kBackendFiles / sizeof kBackendFiles[0];

// Row i is staged as "~qv1" to "~qv5" beside its runtime file.
void StagedName(char (&name)[5], std::size_t row) {
    std::memcpy(name, "~qv", 3);
    name[3] = static_cast<char>('1' + row);
    name[4] = '\0';
}

} // namespace

void SwitchRenderingBackend(FileSystem& files, TemporaryFiles& temporaries,
                            const char* graphicsRequest) {
    const bool openGl = std::strcmp(graphicsRequest, "opengl") == 0;
    char staged[kRows][kEntryNameSize];
    bool isStaged[kRows] = {};
    for (std::size_t row = 0; row < kRows; ++row) {
        const BackendFile& file = kBackendFiles[row];
        char name[5];
        StagedName(name, row);
        if (!PathBeside(staged[row], file.destination, name) || !temporaries.Record(staged[row])) {
            continue;
        }
        isStaged[row] = files.CopyNew(openGl ? file.openGlSource : file.directXSource, staged[row]);
        if (!isStaged[row]) {
            temporaries.Drop(staged[row]);
        }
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
