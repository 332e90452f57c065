#include "process_control.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "owned_handle.h"
#include "program_search.h"

// The start-up record handed to every new process, as the 32-bit launcher builds it.
static_assert(sizeof(void*) != 4 || sizeof(STARTUPINFOA) == 68, "unexpected STARTUPINFOA layout");

// The search tells errors apart by the numbers the Win32 calls leave.
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(kErrorPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(kErrorInvalidDrive == ERROR_INVALID_DRIVE);
static_assert(kErrorNoMoreFiles == ERROR_NO_MORE_FILES);
static_assert(kErrorBadNetPath == ERROR_BAD_NETPATH);
static_assert(kErrorBadNetName == ERROR_BAD_NET_NAME);
static_assert(kErrorBadPathname == ERROR_BAD_PATHNAME);
static_assert(kErrorBadExeFormat == ERROR_BAD_EXE_FORMAT);
static_assert(kErrorFilenameExcedRange == ERROR_FILENAME_EXCED_RANGE);

namespace {

constexpr char kLauncherName[] = "quorvanta.exe";
constexpr char kRelaunchCommandLine[] = "noargs";

// Blocks until process has ended, handling no window message. The wait goes through user32 so
// that what this thread drew last reaches the screen on systems that show a thread's drawing
// only while it waits there; with an empty wake mask no message ends the wait, but some systems
// still wake it now and then, so only the process handle itself ends the loop.
void WaitUntilEnded(HANDLE process) {
    for (;;) {
        const DWORD result = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, 0);
        if (result == WAIT_OBJECT_0) {
            return;
        }
        if (result != WAIT_OBJECT_0 + 1) {
            WaitForSingleObject(process, INFINITE);
            return;
        }
    }
}

// Existence test and process creation on the Win32 calls; what follows a creation is the
// subclass's own.
class Win32ProgramStarter : public ProgramStarter {
  public:
    ExistenceResult Exists(const char* path) override {
        if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
            return {true, 0};
        }
        return {false, GetLastError()};
    }

    bool IsLeadByte(unsigned char byte) override { return IsDBCSLeadByte(byte) != FALSE; }

  protected:
    // A created process: its process and thread handles.
    struct Created {
        OwnedHandle process;
        OwnedHandle thread;
    };

    // Creates the process with the candidate as the application name, so that the system does
    // no search of its own; the child inherits the handles, the environment and the working
    // directory. Returns 0, or the error of the creation.
    static DWORD Create(const char* path, const char* commandLine, Created& created) {
        // The system may write into the command line it is given, so it gets a copy.
        char line[kCommandLineSize];
        const std::size_t length = std::strlen(commandLine);
        if (length >= sizeof(line)) {
            return ERROR_BUFFER_OVERFLOW;
        }
        std::memcpy(line, commandLine, length + 1);
        STARTUPINFOA startup;
        std::memset(&startup, 0, sizeof(startup));
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(path, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &process)) {
            return GetLastError();
        }
        created.process = OwnedHandle(process.hProcess);
        created.thread = OwnedHandle(process.hThread);
        return 0;
    }
};

// Starts the program and waits for it to end.
class WaitingStarter : public Win32ProgramStarter {
  public:
    StartResult Start(const char* path, const char* commandLine) override {
        Created created;
        if (const DWORD error = Create(path, commandLine, created)) {
            return {false, 0, error};
        }
        WaitUntilEnded(created.process.get());
        DWORD exitCode = static_cast<DWORD>(-1);
        GetExitCodeProcess(created.process.get(), &exitCode);
        return {true, static_cast<std::int32_t>(exitCode), 0};
    }
};

// Starts the program in place of this process: once it exists, this process ends with status 0
// without running exit routines or flushing streams, its handles left to the system.
// ExitProcess is not enough for that: some C runtimes flush their open streams when they are
// detached at process exit. Ending the process by termination detaches nothing.
class ReplacingStarter : public Win32ProgramStarter {
  public:
    StartResult Start(const char* path, const char* commandLine) override {
        Created created;
        if (const DWORD error = Create(path, commandLine, created)) {
            return {false, 0, error};
        }
        TerminateProcess(GetCurrentProcess(), 0);
        ExitProcess(0); // not reached: termination of the own process does not return
    }
};

// Where PATH is read; it holds no file size, and the launcher has one thread.
char g_pathValue[kPathValueSize];

enum class PathVariable { kMissing, kRead, kTooLong };

// Reads the value of PATH into g_pathValue.
PathVariable ReadPathVariable() {
    SetLastError(0);
    const DWORD length = GetEnvironmentVariableA("PATH", g_pathValue, sizeof(g_pathValue));
    if (length == 0) {
        g_pathValue[0] = '\0';
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? PathVariable::kMissing
                                                        : PathVariable::kRead;
    }
    return length < sizeof(g_pathValue) ? PathVariable::kRead : PathVariable::kTooLong;
}

} // namespace

std::int32_t StartChildAndWait(const char* program, const char* word0, const char* word1,
                               const char* word2) {
    char commandLine[kCommandLineSize];
    if (!BuildCommandLine(word0, word1, word2, commandLine)) {
        return kStartFailed;
    }
    const PathVariable path = ReadPathVariable();
    if (path == PathVariable::kTooLong) {
        return kStartFailed;
    }
    WaitingStarter starter;
    return StartProgramSearchingPath(starter, program, commandLine,
                                     path == PathVariable::kRead ? g_pathValue : nullptr);
}

int RelaunchLauncher() {
    ReplacingStarter starter;
    return StartProgram(starter, kLauncherName, kRelaunchCommandLine);
}

void ExitLauncher(int status) {
    std::exit(status);
}
