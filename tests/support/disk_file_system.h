// The file system of the working directory's real files, as the platform the tests are built
// for reaches it: the launcher's own Windows calls under Wine, the C library natively.
#pragma once

#include "file_system.h"

FileSystem& DiskFileSystem();
