// The run log of the running launcher, appended to quorvanta-log.txt as the run goes. One log is
// shared by the splash window's thread and the launch's thread: each line, with the limit and
// the file's end that it may bring, is written under the log's lock, so lines never mix.
#pragma once

#include <windows.h>

#include "owned_handle.h"
#include "run_log.h"

// No log file grows past this size; a line that would take it further ends the writing.
constexpr DWORD kRunLogFileLimit = 256 * 1024;

class FileRunLog final : public RunLog {
  public:
    FileRunLog();
    ~FileRunLog();
    FileRunLog(const FileRunLog&) = delete;
    FileRunLog& operator=(const FileRunLog&) = delete;

    // Keeps the previous run's log as kPreviousRunLogFileName and starts a new one in the
    // working directory, whose first line names the launcher's version and that directory.
    // Where the previous log can't be kept aside, this run's lines follow it in the same file,
    // but only while that file has no other name and is no link, and only up to
    // kRunLogFileLimit. Without a log file that can be written, every line goes nowhere and the
    // run goes on.
    // Called before any line is written.
    void Open();

  private:
    // Opens the file for this run's lines: a new one after the previous log went aside, or, when
    // it could not, the previous log itself if it passes the checks. rotationError is 0 when the
    // previous log went aside or there was none.
    void OpenFile(DWORD rotationError);
    // Each line goes to the file at once, so a crash or a kill keeps every line before it.
    void Append(const char* bytes, std::size_t size) override;
    std::uint32_t Milliseconds() override;

    // Held around each line and around Open; a thread that holds it may take it again, as the
    // line that says the limit is reached is written from inside the line that reached it.
    CRITICAL_SECTION lock_;
    OwnedHandle file_;
    DWORD size_ = 0;
    bool closing_ = false;
    DWORD start_ = 0;
};
