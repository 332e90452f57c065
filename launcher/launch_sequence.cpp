#include "launch_sequence.h"

#include <cstring>

#include "patch_merge.h"

int ColourDepthFor(const char* colourDepth) {
    return std::strcmp(colourDepth, "32") == 0 ? 32 : 16;
}

namespace {

// The last paint, then the player is told, over the desktop as it was before the run. A start
// left out on purpose ends the run as a game that ran would.
int EndAfterFailedStart(LaunchOperations& operations, const StartFailure& failure) {
    if (failure.notBegun) {
        return kLaunchEndStatus;
    }
    operations.PaintSplash();
    operations.ReportFailedStart(failure);
    return FailedStartStatus(failure);
}

} // namespace

int RunLaunchSequence(LaunchOperations& operations, const InstallSettings& settings) {
    operations.HideTaskbar();
    operations.SwitchDisplayMode(kRunWidth, kRunHeight, ColourDepthFor(settings.colourDepth));
    operations.PaintSplash();
    if (IsBackendRequest(settings.graphicsRequest)) {
        operations.SwitchRenderingBackend(settings.graphicsRequest);
    }
    operations.MergePatchDirectory(kPatchSource, kPatchDestination);
    operations.SetDesktopEnabled(true);
    operations.WriteLaunchDiagnostics(settings);

    const ChildRun child = operations.StartChildAndWait(settings.childProgram, settings.childArg0,
                                                        settings.childArg1, settings.childArg2);

    operations.ShowTaskbar();
    operations.RestoreDisplayMode();
    if (!child.started) {
        return EndAfterFailedStart(operations, child.failure);
    }
    if (child.exitCode == RESTART_EXIT_CODE) {
        StartFailure relaunchFailure{};
        if (operations.RelaunchLauncher(relaunchFailure)) {
            return kLaunchEndStatus;
        }
        return EndAfterFailedStart(operations, relaunchFailure);
    }
    operations.PaintSplash();
    return kLaunchEndStatus;
}
