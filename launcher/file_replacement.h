// Putting a rewritten file in place in one step, so that a crash or a power cut leaves either
// the old file or the whole new one. The launcher writes the new bytes to a temporary beside
// the file, has them reach the disk, then renames the temporary over the file. Realised once on
// the Windows calls and once on the POSIX calls for the native tests; CMake picks one.
#pragma once

#include <cstdio>

// Flushes file's buffer and asks the system to write what the file holds to the disk. False
// when any of it could not be written.
bool FlushToDisk(std::FILE* file);

// Replaces destination with source by one rename that reaches the disk before it returns.
// False, with both files left as they were, when destination cannot be replaced.
bool ReplaceByRename(const char* source, const char* destination);
