#include "runtime_files.h"

#include <cstring>

const char* BackendSourceOf(std::size_t row, const char* graphicsRequest) {
    const BackendFile& file = kBackendFiles[row];
    return std::strcmp(graphicsRequest, "opengl") == 0 ? file.openGlSource : file.directXSource;
}

void StagedPathOf(char (&path)[kEntryNameSize], std::size_t row) {
    const char* destination = kBackendFiles[row].destination;
    const std::size_t directoryLength =
        static_cast<std::size_t>(std::strrchr(destination, '\\') + 1 - destination);
    std::memcpy(path, destination, directoryLength);
    std::memcpy(path + directoryLength, "~qv", 3);
    path[directoryLength + 3] = static_cast<char>('1' + row);
    path[directoryLength + 4] = '\0';
}

std::size_t StagedRowOf(const char* path) {
    for (std::size_t row = 0; row < kBackendRows; ++row) {
        char staged[kEntryNameSize];
        StagedPathOf(staged, row);
        if (std::strcmp(path, staged) == 0) {
            return row;
        }
    }
    return kBackendRows;
}
