#include "launch_sequence.h"

#include <cstring>

#include "patch_merge.h"

int ColourDepthFor(const char* colourDepth) {
    return std::strcmp(colourDepth, "32") == 0 ? 32 : 16;
}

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

    std::int32_t status = operations.StartChildAndWait(settings.childProgram, settings.childArg0,
                                                       settings.childArg1, settings.childArg2);

    operations.ShowTaskbar();
    operations.RestoreDisplayMode();
    if (status == RESTART_EXIT_CODE && operations.RelaunchLauncher()) {
        return kLaunchEndStatus;
    }
    operations.PaintSplash();
    return kLaunchEndStatus;
}
