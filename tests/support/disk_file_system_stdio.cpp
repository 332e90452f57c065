/*
 * Gives tests the C library's file system as the one shared disk file system.
 */
#include "disk_file_system.h"

#include "stdio_file_system.h"

FileSystem& DiskFileSystem() {
    static StdioFileSystem files;
    return files;
}
