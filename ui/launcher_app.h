// The launcher's application object: runs the splash dialog, which runs the launch, and ends the
// program with the launch's status.
#pragma once

#include "framework/application.h"

class CLauncherApp : public CWinApp {
  public:
    CLauncherApp();

    // Runs the splash modally. Yields FALSE, so the program ends when the dialog does instead
    // of running a message loop of its own.
    BOOL InitInstance() override;
    // The launch's status: what WinMain returns.
    int ExitInstance() override;

  private:
    int m_nLaunchStatus = 0;
};

extern CLauncherApp theApp;
