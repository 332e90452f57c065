// Starts as the launcher does and merges ".\patch\" into ".\": the start's recovery first, then
// the merge, through the Windows file calls. Tests copy it to the name of a file in the patch to
// watch a running image be updated. Exit status 0.
#include <windows.h>

#include "launcher_image_rules.h"
#include "patch_merge.h"
#include "process_control.h"
#include "run_log.h"
#include "updater.h"
#include "win32_file_system.h"

namespace {

class SilentReport final : public MergeReport {};

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    Win32FileSystem files;
    Win32LauncherProbe probe;
    Updater updater(files, NullRunLog(), RunnableLauncherImageRules(), probe);
    SilentReport report;
    updater.MergePatchDirectory(kPatchSource, kPatchDestination, report);
    return 0;
}
