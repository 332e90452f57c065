#include "start_failure_notice.h"

#include <windows.h>

#include <cstring>

#include "run_log.h"

namespace {

constexpr char kNoticeTitle[] = "Quorvanta";

// The system's own words for error, in the user's language; empty when it has none.
void SystemWordsFor(std::uint32_t error, char (&words)[512]) {
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, words, sizeof words, nullptr) == 0) {
        words[0] = '\0';
    }
}

// The run log's full path; its name alone where the working directory can't be told.
void RunLogPath(char (&path)[kFailedProgramSize]) {
    const DWORD length = GetFullPathNameA(kRunLogFileName, sizeof path, path, nullptr);
    if (length == 0 || length >= sizeof path) {
        std::strcpy(path, kRunLogFileName);
    }
}

} // namespace

void ShowStartFailure(const StartFailure& failure) {
    char words[512];
    SystemWordsFor(failure.error, words);
    char logPath[kFailedProgramSize];
    RunLogPath(logPath);
    char text[kStartFailureTextSize];
    ComposeStartFailureText(failure, words, logPath, text);
    MessageBoxA(nullptr, text, kNoticeTitle, MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
}
