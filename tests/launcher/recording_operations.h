// A LaunchOperations that records every call as one line of text, so a test can compare the
// whole order of a run. The game and a relaunch are taken as started unless the test says
// otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launch_operations.h"

class RecordingOperations : public LaunchOperations {
  public:
    std::int32_t childStatus = 0;
    bool childStarts = true;
    bool relaunchStarts = true;
    // Why the game, or the relaunch, did not start, where the test says it did not.
    StartFailure childFailure{"C:\\jre\\bin\\javaw.exe", 193, false};
    StartFailure relaunchFailure{"quorvanta.exe", 2, false};
    std::vector<std::string> calls;

    void HideTaskbar() override { calls.push_back("HideTaskbar"); }
    void SwitchDisplayMode(int width, int height, int bitsPerPixel) override {
        calls.push_back("SwitchDisplayMode(" + std::to_string(width) + ", " +
                        std::to_string(height) + ", " + std::to_string(bitsPerPixel) + ")");
    }
    void PaintSplash() override { calls.push_back("PaintSplash"); }
    void SwitchRenderingBackend(const char* graphicsRequest) override {
        calls.push_back(std::string("SwitchRenderingBackend(") + graphicsRequest + ")");
    }
    void MergePatchDirectory(const char* source, const char* destination) override {
        calls.push_back(std::string("MergePatchDirectory(") + source + ", " + destination + ")");
    }
    void SetDesktopEnabled(bool enabled) override {
        calls.push_back(enabled ? "SetDesktopEnabled(true)" : "SetDesktopEnabled(false)");
    }
    void WriteLaunchDiagnostics(const InstallSettings& settings) override {
        calls.push_back(std::string("WriteLaunchDiagnostics(") + settings.childProgram + "|" +
                        settings.childArg1 + ")");
    }
    ChildRun StartChildAndWait(const char* program, const char* word0, const char* word1,
                               const char* word2) override {
        calls.push_back(std::string("StartChildAndWait(") + program + "|" + word0 + "|" + word1 +
                        "|" + word2 + ")");
        ChildRun run{};
        run.started = childStarts;
        run.exitCode = childStarts ? childStatus : -1;
        if (!childStarts) {
            run.failure = childFailure;
        }
        return run;
    }
    void ShowTaskbar() override { calls.push_back("ShowTaskbar"); }
    void RestoreDisplayMode() override { calls.push_back("RestoreDisplayMode"); }
    bool RelaunchLauncher(StartFailure& failure) override {
        calls.push_back("RelaunchLauncher");
        if (!relaunchStarts) {
            failure = relaunchFailure;
        }
        return relaunchStarts;
    }
    void ReportFailedStart(const StartFailure& failure) override {
        calls.push_back(std::string("ReportFailedStart(") + failure.program + "|" +
                        std::to_string(failure.error) + ")");
    }
};
