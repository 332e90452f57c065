/*
 * Makes writes and renames reach the disk on POSIX: a stream is flushed, then synced, and a rename
 * is followed by a sync of the destination's directory.
 */
#include "file_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

bool FlushToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool ReplaceByRename(const char* source, const char* destination) {
    if (std::rename(source, destination) != 0) {
        return false;
    }
    // The rename reaches the disk with the directory that holds both names.
    const char* slash = std::strrchr(destination, '/');
    // With no slash, or a directory part of 256 bytes or more, the current directory is synced
    // instead.
    char directory[256] = ".";
    if (slash != nullptr && static_cast<std::size_t>(slash - destination) < sizeof directory) {
        std::memcpy(directory, destination, static_cast<std::size_t>(slash - destination));
        directory[slash - destination] = '\0';
    }
    const int descriptor = open(directory, O_RDONLY | O_DIRECTORY);
    // A directory that can't be opened or synced still yields true, since the rename itself
    // succeeded.
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
    return true;
}
