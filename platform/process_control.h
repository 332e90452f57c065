// Starting the game and waiting for it, replacing the launcher with a fresh copy, and the
// launcher's normal end.
#pragma once

#include <cstdint>

#include "launcher_probe.h"
#include "run_log.h"
#include "start_failure.h"

// Starts program (its name resolved in the working directory, then along PATH) with the command
// line "word0 word1 word2", waits with no time limit until it has ended and returns its exit
// code as a signed value; -1 when no process could be started, and without any attempt when the
// command line or the value of PATH does not fit its fixed buffer. While the program runs, messages
// sent to the calling thread's windows are handled; posted ones wait.
std::int32_t StartChildAndWait(const char* program, const char* word0, const char* word1,
                               const char* word2);
// The same, telling log the program, its command line, and its exit code or the start's error.
std::int32_t StartChildAndWait(const char* program, const char* word0, const char* word1,
                               const char* word2, RunLog& log);
// The same, telling apart a program that ran (whatever its exit code) from one that never
// started, and then which file was tried and the error.
ChildRun RunChild(const char* program, const char* word0, const char* word1, const char* word2,
                  RunLog& log);

// Starts ".\quorvanta.exe" with the command line "noargs" and, once it has been created, ends
// this process at once with status 0: no exit routine runs and no stream is flushed. Returns
// -1 only when the copy could not be started.
int RelaunchLauncher();
// The same, telling log whether the copy started.
int RelaunchLauncher(RunLog& log);
// The same, telling failure which file was tried and the error when the copy did not start.
int RelaunchLauncher(RunLog& log, StartFailure& failure);

// Starts a staged launcher update for its probe (launcher_probe.h) with the Win32 process calls:
// the program at path, with the command line of that path and the probe word, inheriting no
// handle.
class Win32LauncherProbe final : public LauncherProbe {
  public:
    ProbeOutcome Probe(const char* path) override;
};

// The normal end: exit routines run, streams are flushed, the process ends with status.
[[noreturn]] void ExitLauncher(int status);
