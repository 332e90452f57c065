// Everything the launch sequence does to the screen, the files and the processes, as one
// interface: the running launcher binds it to the splash window, tests to a recording fake.
#pragma once

#include <cstdint>

#include "install_settings.h"
#include "start_failure.h"

class LaunchOperations {
  public:
    virtual ~LaunchOperations() = default;

    // Hides the taskbar, keeping what ShowTaskbar needs to show the same window again.
    virtual void HideTaskbar() = 0;
    // Remembers the current screen mode, then switches to the one asked for if the display
    // accepts it.
    virtual void SwitchDisplayMode(int width, int height, int bitsPerPixel) = 0;
    // Draws the splash once, at the screen size in force now.
    virtual void PaintSplash() = 0;
    // Puts the backend that graphicsRequest names in force.
    virtual void SwitchRenderingBackend(const char* graphicsRequest) = 0;
    // Moves the files waiting below source into the same places below destination.
    virtual void MergePatchDirectory(const char* source, const char* destination) = 0;
    virtual void SetDesktopEnabled(bool enabled) = 0;
    // Writes "output.txt" for the program that settings name.
    virtual void WriteLaunchDiagnostics(const InstallSettings& settings) = 0;
    // Starts program with the three command-line words, waits for it to end and yields its
    // exit code, or, when no process could be started, the program tried and the error.
    virtual ChildRun StartChildAndWait(const char* program, const char* word0, const char* word1,
                                       const char* word2) = 0;
    virtual void ShowTaskbar() = 0;
    virtual void RestoreDisplayMode() = 0;
    // Starts a fresh copy of the launcher. True when the copy started and this process ends
    // there, with status 0 and nothing of it run any more: the running launcher ends inside
    // the call, so only operations that merely record the launch see true returned. False
    // when the copy could not be started, with failure telling why; the launch then goes on to
    // its normal end.
    virtual bool RelaunchLauncher(StartFailure& failure) = 0;
    // Tells the player that the game could not be started, once the desktop is back, and
    // returns once the player has seen it. Tells nothing after the user's session has ended.
    virtual void ReportFailedStart(const StartFailure& failure) = 0;
};
