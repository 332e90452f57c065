// Starts as the launcher does and merges ".\patch\" into ".\": leftovers swept first, then the
// merge, through the Windows file calls. Tests copy it to the name of a file in the patch to
// watch a running image be updated. Exit status 0.
#include <windows.h>

#include "patch_merge.h"
#include "temporary_files.h"
#include "win32_file_system.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    Win32FileSystem files;
    TemporaryFiles temporaries(files);
    temporaries.SweepLeftovers();
    MergePatchDirectory(files, temporaries, kPatchSource, kPatchDestination);
    return 0;
}
