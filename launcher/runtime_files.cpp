/*
 * Maps each runtime file row to its backend's source and builds the reserved names beside each
 * destination that the switch uses for staged ("v") and set-aside ("o") copies. The reverse
 * lookups rebuild every row's reserved name and compare, so both directions share one naming rule.
 */
#include "runtime_files.h"

#include <cstring>

const char* BackendSourceOf(std::size_t row, const char* graphicsRequest) {
    const BackendFile& file = kBackendFiles[row];
    // Only the exact text "opengl" selects OpenGL; any other request selects DirectX.
    return std::strcmp(graphicsRequest, "opengl") == 0 ? file.openGlSource : file.directXSource;
}

namespace {

// Writes "~q", kind and the row's digit beside row's runtime file into path.
void ReservedPathOf(char (&path)[kEntryNameSize], std::size_t row, char kind) {
    const char* destination = kBackendFiles[row].destination;
    // The length runs through the last backslash, so ".\jre\bin\j3d.dll" (row 1) gives 10 and the
    // staged name ".\jre\bin\~qv2".
    const std::size_t directoryLength =
        static_cast<std::size_t>(std::strrchr(destination, '\\') + 1 - destination);
    std::memcpy(path, destination, directoryLength);
    path[directoryLength] = '~';
    path[directoryLength + 1] = 'q';
    path[directoryLength + 2] = kind;
    path[directoryLength + 3] = static_cast<char>('1' + row);
    path[directoryLength + 4] = '\0';
}

std::size_t ReservedRowOf(const char* path, char kind) {
    for (std::size_t row = 0; row < kBackendRows; ++row) {
        char reserved[kEntryNameSize];
        ReservedPathOf(reserved, row, kind);
        if (std::strcmp(path, reserved) == 0) {
            return row;
        }
    }
    // No row matched; kBackendRows serves as the not-found value.
    return kBackendRows;
}

} // namespace

void StagedPathOf(char (&path)[kEntryNameSize], std::size_t row) {
    ReservedPathOf(path, row, 'v');
}

std::size_t StagedRowOf(const char* path) {
    return ReservedRowOf(path, 'v');
}

void AsidePathOf(char (&path)[kEntryNameSize], std::size_t row) {
    ReservedPathOf(path, row, 'o');
}

std::size_t AsideRowOf(const char* path) {
    return ReservedRowOf(path, 'o');
}
