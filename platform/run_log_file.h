// The run log of the running launcher, appended to quorvanta-log.txt as the run goes.
#pragma once

#include <windows.h>

#include "owned_handle.h"
#include "run_log.h"

class FileRunLog final : public RunLog {
  public:
    // Keeps the previous run's log as kPreviousRunLogFileName and starts a new one in the
    // working directory, whose first line names the launcher's version and that directory.
    // Without a log file that can be written, every line goes nowhere and the run goes on.
    void Open();

  private:
    // Each line goes to the file at once, so a crash or a kill keeps every line before it.
    void Append(const char* bytes, std::size_t size) override;
    std::uint32_t Milliseconds() override;

    OwnedHandle file_;
    DWORD start_ = 0;
};

// The running launcher's log, opened once the launcher knows it is the only one running.
extern FileRunLog g_runLog;
