/*
 * Flushes a stream down to the disk and renames one file over another, with the rename written
 * through before returning.
 */
#include "file_replacement.h"

#include <windows.h>

#include <io.h>

bool FlushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) {
        return false;
    }
    // The system handle under the stream's descriptor, which FlushFileBuffers needs.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != FALSE;
}

bool ReplaceByRename(const char* source, const char* destination) {
    return MoveFileExA(source, destination, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
           FALSE;
}
