/*
 * Gives tests the Windows-call file system as the one shared disk file system.
 */
#include "disk_file_system.h"

#include "win32_file_system.h"

FileSystem& DiskFileSystem() {
    static Win32FileSystem files;
    return files;
}
