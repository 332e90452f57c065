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

// Blocks until process has ended. Messages sent to windows of the calling thread are handled
// meanwhile, so a thread that owns a window keeps answering them: a program that sends to every
// window (a broadcast, as a game's toolkit or a display change makes) would otherwise wait for
// this one until the process ends. Posted messages stay queued. Some systems wake such a wait
// now and then with nothing sent, so only the process handle itself ends the loop.
void WaitUntilEnded(HANDLE process) {
    for (;;) {
        const DWORD result =
            MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_SENDMESSAGE);
        if (result == WAIT_OBJECT_0) {
            return;
        }
        if (result != WAIT_OBJECT_0 + 1) {
            WaitForSingleObject(process, INFINITE);
            return;
        }
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// Existence test and process creation on the Win32 calls; what follows a creation is the
// subclass's own.
class Win32ProgramStarter : public ProgramStarter {
  public:
    explicit Win32ProgramStarter(RunLog& log) : log_(log) {}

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
    DWORD Create(const char* path, const char* commandLine, Created& created) {
        return CreateChild(path, commandLine, created);
    }

    RunLog& log_;

  private:
    static DWORD CreateChild(const char* path, const char* commandLine, Created& created) {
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
    using Win32ProgramStarter::Win32ProgramStarter;

    StartResult Start(const char* path, const char* commandLine) override {
        Created created;
        if (const DWORD error = Create(path, commandLine, created)) {
            return {false, 0, error};
        }
        log_.Line("start: %s started, waiting for it to end", path);
        WaitUntilEnded(created.process.get());
        DWORD exitCode = static_cast<DWORD>(-1);
        GetExitCodeProcess(created.process.get(), &exitCode);
        started_ = true;
        return {true, static_cast<std::int32_t>(exitCode), 0};
    }

    bool started() const { return started_; }

  private:
    bool started_ = false;
};

// Starts the program in place of this process: once it exists, this process ends with status 0
// without running exit routines or flushing streams, its handles left to the system.
// ExitProcess is not enough for that: some C runtimes flush their open streams when they are
// detached at process exit. Ending the process by termination detaches nothing.
class ReplacingStarter : public Win32ProgramStarter {
  public:
    using Win32ProgramStarter::Win32ProgramStarter;

    StartResult Start(const char* path, const char* commandLine) override {
        Created created;
        if (const DWORD error = Create(path, commandLine, created)) {
            return {false, 0, error};
        }
        log_.Line("relaunch: %s started, this run ends", path);
        TerminateProcess(GetCurrentProcess(), 0);
        ExitProcess(0); // not reached: termination of the own process does not return
    }
};

// Where PATH is read; it holds no file size, and the launcher starts one program at a time.
char g_pathValue[kPathValueSize];

enum class PathVariable { kMissing, kRead, kTooLong };

// Reads the value of PATH into g_pathValue; where it is too long, length is the room it needs.
PathVariable ReadPathVariable(DWORD& length) {
    SetLastError(0);
    length = GetEnvironmentVariableA("PATH", g_pathValue, sizeof(g_pathValue));
    if (length == 0) {
        g_pathValue[0] = '\0';
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? PathVariable::kMissing
                                                        : PathVariable::kRead;
    }
    return length < sizeof(g_pathValue) ? PathVariable::kRead : PathVariable::kTooLong;
}

// The PATH entry named by report, terminated, in text; one longer than the log's line is cut
// there, and the log marks the line as cut.
void CopyEntry(const SearchReport& report, char (&text)[kRunLogLineSize]) {
    const std::size_t length =
        report.entryLength < sizeof(text) - 1 ? report.entryLength : sizeof(text) - 1;
    std::memcpy(text, report.entry, length);
    text[length] = '\0';
}

// Tells log why a start found nothing it could run: what ended the search, the last file tried
// and the error of the call on it that failed, its existence test or its start.
void LogWhyNotStarted(RunLog& log, const char* step, const char* program,
                      const SearchReport& report) {
    const char* call = report.lastCallWasStart ? "start" : "test";
    const auto error = static_cast<std::uint32_t>(report.error);
    char entry[kRunLogLineSize];
    CopyEntry(report, entry);
    switch (report.end) {
    case SearchEnd::kStarted:
        break;
    case SearchEnd::kNameTooLong:
        log.Line("%s: %s could not be started: the name is longer than %u bytes, no file was "
                 "tried",
                 step, program, static_cast<std::uint32_t>(kProgramNameLimit));
        break;
    case SearchEnd::kStopped:
        log.Line("%s: %s could not be started: the %s of %s failed (error %u), which ends the "
                 "search",
                 step, program, call, report.lastCandidate, error);
        break;
    case SearchEnd::kSearchedEverywhere:
        log.Line("%s: %s could not be started: not found; last tried %s, its %s failed "
                 "(error %u)",
                 step, program, report.lastCandidate, call, error);
        break;
    case SearchEnd::kEntryEmpty:
        log.Line("%s: %s could not be started: the PATH entry \"%s\" is empty without its "
                 "quotes, which ends the search; last tried %s, its %s failed (error %u)",
                 step, program, entry, report.lastCandidate, call, error);
        break;
    case SearchEnd::kEntryTooLong:
        log.Line("%s: %s could not be started: the PATH entry \"%s\" is %u characters long, "
                 "%u or more end the search; last tried %s, its %s failed (error %u)",
                 step, program, entry, static_cast<std::uint32_t>(report.entryLength),
                 static_cast<std::uint32_t>(kPathEntryLimit), report.lastCandidate, call, error);
        break;
    case SearchEnd::kEntryWithNameTooLong:
        log.Line("%s: %s could not be started: the PATH entry \"%s\" with the name makes %u "
                 "characters or more, which ends the search; last tried %s, its %s failed "
                 "(error %u)",
                 step, program, entry, static_cast<std::uint32_t>(kSearchPathLimit),
                 report.lastCandidate, call, error);
        break;
    }
}

// Where the failure of a start is told to the player: the file whose start failed, in full, or
// the name as given when none was found, and the error of the call that failed.
StartFailure FailureOf(const char* program, const SearchReport& report, DWORD fallbackError) {
    StartFailure failure{};
    const bool fileFound = report.lastCallWasStart && report.lastCandidate[0] != '\0';
    const DWORD length = fileFound ? GetFullPathNameA(report.lastCandidate, sizeof failure.program,
                                                      failure.program, nullptr)
                                   : 0;
    if (length == 0 || length >= sizeof failure.program) {
        const char* name = fileFound ? report.lastCandidate : program;
        std::strncpy(failure.program, name, sizeof failure.program - 1);
        failure.program[sizeof failure.program - 1] = '\0';
    }
    failure.error = report.error != 0 ? report.error : fallbackError;
    return failure;
}

ChildRun NotStarted(const char* program, const SearchReport& report, DWORD fallbackError) {
    ChildRun run{};
    run.exitCode = kStartFailed;
    run.failure = FailureOf(program, report, fallbackError);
    return run;
}

} // namespace

std::int32_t StartChildAndWait(const char* program, const char* word0, const char* word1,
                               const char* word2) {
    return StartChildAndWait(program, word0, word1, word2, NullRunLog());
}

std::int32_t StartChildAndWait(const char* program, const char* word0, const char* word1,
                               const char* word2, RunLog& log) {
    return RunChild(program, word0, word1, word2, log).exitCode;
}

ChildRun RunChild(const char* program, const char* word0, const char* word1, const char* word2,
                  RunLog& log) {
    const SearchReport nothingTried;
    char commandLine[kCommandLineSize];
    if (!BuildCommandLine(word0, word1, word2, commandLine)) {
        log.Line("start: the command line of %s is too long, nothing started", program);
        return NotStarted(program, nothingTried, ERROR_FILENAME_EXCED_RANGE);
    }
    log.Line("start: program %s, command line \"%s\"", program, commandLine);
    DWORD pathLength = 0;
    const PathVariable path = ReadPathVariable(pathLength);
    if (path == PathVariable::kTooLong) {
        log.Line("start: PATH is %u characters long, more than the %u that fit, nothing started",
                 static_cast<std::uint32_t>(pathLength - 1),
                 static_cast<std::uint32_t>(kPathValueSize - 1));
        return NotStarted(program, nothingTried, ERROR_BAD_ENVIRONMENT);
    }
    WaitingStarter starter(log);
    SearchReport report;
    const std::int32_t exitCode = StartProgramSearchingPath(
        starter, program, commandLine, path == PathVariable::kRead ? g_pathValue : nullptr, report);
    if (!starter.started()) {
        LogWhyNotStarted(log, "start", "the program", report);
        return NotStarted(program, report, ERROR_FILENAME_EXCED_RANGE);
    }
    log.Line("start: the program ended with exit code %d", exitCode);
    ChildRun run{};
    run.started = true;
    run.exitCode = exitCode;
    return run;
}

int RelaunchLauncher() {
    return RelaunchLauncher(NullRunLog());
}

int RelaunchLauncher(RunLog& log) {
    StartFailure failure;
    return RelaunchLauncher(log, failure);
}

int RelaunchLauncher(RunLog& log, StartFailure& failure) {
    log.Line("relaunch: starting %s \"%s\"", kLauncherName, kRelaunchCommandLine);
    ReplacingStarter starter(log);
    SearchReport report;
    const int status = StartProgram(starter, kLauncherName, kRelaunchCommandLine, report);
    LogWhyNotStarted(log, "relaunch", kLauncherName, report);
    log.Line("relaunch: this run ends normally");
    failure = FailureOf(kLauncherName, report, ERROR_FILENAME_EXCED_RANGE);
    return status;
}

ProbeOutcome Win32LauncherProbe::Probe(const char* path) {
    // The staged file's own path is the first word: the probe is no process of the launcher's
    // name.
    char line[MAX_PATH + sizeof kLauncherProbeWord];
    const std::size_t length = std::strlen(path);
    if (length >= MAX_PATH) {
        return {ProbeEnd::kStartFailed, ERROR_BUFFER_OVERFLOW};
    }
    std::memcpy(line, path, length);
    line[length] = ' ';
    std::memcpy(line + length + 1, kLauncherProbeWord, sizeof kLauncherProbeWord);
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION created{};
    if (!CreateProcessA(path, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &created)) {
        return {ProbeEnd::kStartFailed, GetLastError()};
    }
    const OwnedHandle process(created.hProcess);
    const OwnedHandle thread(created.hThread);
    if (WaitForSingleObject(process.get(), kLauncherProbeLimitMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        // Until it is gone, it holds the file that goes back to the patch.
        WaitForSingleObject(process.get(), kLauncherProbeLimitMs);
        return {ProbeEnd::kTimedOut, 0};
    }
    DWORD status = 0;
    GetExitCodeProcess(process.get(), &status);
    return {status == kLauncherProbeStatus ? ProbeEnd::kAnswered : ProbeEnd::kOtherStatus, status};
}

void ExitLauncher(int status) {
    std::exit(status);
}
