// Starting a Windows program from a test or a benchmark and waiting for it to end. The started
// process's handle has one owner, which closes it; the thread's handle is closed at once.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "owned_handle.h"

// Whether the started program inherits this process's inheritable handles, as the launcher's
// game does.
enum class HandleInheritance { kNone, kInherit };

class StartedProcess {
  public:
    // Starts commandLine. program names the file to start; null takes it from the command
    // line's first word. workingDirectory null keeps this process's own.
    StartedProcess(const char* program, std::string commandLine,
                   const char* workingDirectory = nullptr,
                   HandleInheritance inheritance = HandleInheritance::kNone) {
        commandLine.push_back('\0'); // the system may write into the line it is given
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr,
                            inheritance == HandleInheritance::kInherit, 0, nullptr,
                            workingDirectory, &startup, &created)) {
            startError_ = GetLastError();
            return;
        }
        OwnedHandle thread(created.hThread);
        process_ = OwnedHandle(created.hProcess);
    }

    bool started() const { return process_.isOpen(); }
    // The error of CreateProcessA when the program did not start.
    DWORD startError() const { return startError_; }
    HANDLE handle() const { return process_.get(); }

    // Waits up to milliseconds for the program to end and returns its exit code; nullopt when
    // it still runs then or never started.
    std::optional<DWORD> Wait(DWORD milliseconds = INFINITE) const {
        if (!started() || WaitForSingleObject(process_.get(), milliseconds) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        DWORD exitCode = 0;
        GetExitCodeProcess(process_.get(), &exitCode);
        return exitCode;
    }

  private:
    OwnedHandle process_;
    DWORD startError_ = 0;
};

// Starts commandLine, waits until the program has ended and returns its exit code; nullopt when
// it could not be started. program as for StartedProcess.
inline std::optional<DWORD> RunProgram(const char* program, const std::string& commandLine,
                                       HandleInheritance inheritance = HandleInheritance::kNone) {
    return StartedProcess(program, commandLine, nullptr, inheritance).Wait();
}
