// What the player is told when the game can't be started, and what the launcher then ends with.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for a program's path as the system resolves it in full.
constexpr std::size_t kFailedProgramSize = 1024;
// Room for the whole text shown to the player.
constexpr std::size_t kStartFailureTextSize = 4096;

// Why no process could be started.
struct StartFailure {
    // The file whose start failed, as a full path; the name as given when no file of it was
    // found. Empty when no program was named at all (no readable "install.txt").
    char program[kFailedProgramSize];
    // The Windows error of the failed start, or of the last search for the file.
    std::uint32_t error;
    // The start was left out on purpose, as nothing begins once the user's session has ended:
    // nothing failed, and nothing is reported.
    bool notBegun;
};

// The end of a start of the game: its exit code once it ran, or why it never started.
struct ChildRun {
    bool started;
    std::int32_t exitCode; // when started
    StartFailure failure;  // when not started
};

// The launcher's exit status after a start that failed: the start's Windows error, and never 0,
// which would read as success.
int FailedStartStatus(const StartFailure& failure);

// Writes the text shown to the player into text: that the game could not be started, the
// program that was tried, the reason in the system's words (reason, with any "%1" in it standing
// for the program) and its number, and where the run log is. A text that doesn't fit is cut.
void ComposeStartFailureText(const StartFailure& failure, const char* reason,
                             const char* runLogPath, char (&text)[kStartFailureTextSize]);
