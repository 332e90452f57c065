// The launcher's updates as a start runs them, through the one object that the launcher itself
// drives (Updater), for tests that look at the files they leave.
#pragma once

#include "file_system.h"
#include "install_settings.h"
#include "patch_merge.h"
#include "run_log.h"
#include "scripted_launcher_probe.h"
#include "updater.h"

// A merge report that keeps nothing.
class SilentReport final : public MergeReport {};

// A start's merge of source into destination: the recovery, then the merge.
inline void MergeAsAStart(FileSystem& files, const char* source = kPatchSource,
                          const char* destination = kPatchDestination, RunLog& log = NullRunLog()) {
    ScriptedLauncherProbe probe(files);
    Updater updater(files, log, LauncherImageRules{}, probe);
    SilentReport report;
    updater.MergePatchDirectory(source, destination, report);
}

// A start's switch alone: the recovery, then the switch to graphicsRequest.
inline void SwitchAsAStart(FileSystem& files, const char* graphicsRequest) {
    ScriptedLauncherProbe probe(files);
    Updater updater(files, NullRunLog(), LauncherImageRules{}, probe);
    updater.SwitchRenderingBackend(graphicsRequest);
}

// A start that carries out graphicsRequest, taken from the settings as a start takes it, and
// then merges the patch tree.
inline void SwitchAndMergeAsAStart(FileSystem& files, const char* graphicsRequest,
                                   RunLog& log = NullRunLog()) {
    ScriptedLauncherProbe probe(files);
    Updater updater(files, log, LauncherImageRules{}, probe);
    SilentReport report;
    if (IsBackendRequest(graphicsRequest)) {
        updater.KeepRequest(graphicsRequest);
        updater.SwitchRenderingBackend(graphicsRequest);
    }
    updater.MergePatchDirectory(kPatchSource, kPatchDestination, report);
}
