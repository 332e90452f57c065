// Starts a program and, until it ends, pings every top-level window of its process at a fixed
// interval with SendMessageTimeout(WM_NULL, SMTO_ABORTIFHUNG, 1000 ms), the way the system and
// other programs probe whether a window still answers. Prints key=value lines: the number of
// pings, how many were answered and how many timed out, the median, 99th percentile and slowest
// answer in milliseconds, and the program's exit code.
//
//   window_pinger INTERVAL_MS PROGRAM [COMMAND LINE...]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "started_process.h"

namespace {

struct WindowSearch {
    DWORD process;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->process) {
        search->found.push_back(window);
    }
    return TRUE;
}

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t index = static_cast<std::size_t>(fraction * (values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_pinger INTERVAL_MS PROGRAM [COMMAND LINE...]\n");
        return 2;
    }
    const DWORD interval = std::strtoul(argv[1], nullptr, 10);
    std::string commandLine = argv[2];
    for (int i = 3; i < argc; ++i) {
        commandLine += std::string(" ") + argv[i];
    }
    const StartedProcess program(argv[2], commandLine);
    if (!program.started()) {
        std::fprintf(stderr, "cannot start %s: error %lu\n", argv[2],
                     static_cast<unsigned long>(program.startError()));
        return 2;
    }
    const DWORD id = GetProcessId(program.handle());
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> answers;
    long timedOut = 0;
    long gone = 0;
    while (WaitForSingleObject(program.handle(), interval) == WAIT_TIMEOUT) {
        WindowSearch search{id, {}};
        EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
        for (HWND window : search.found) {
            LARGE_INTEGER before, after;
            QueryPerformanceCounter(&before);
            DWORD_PTR result = 0;
            const bool answered =
                SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) != 0;
            QueryPerformanceCounter(&after);
            if (answered) {
                answers.push_back(Milliseconds(before, after, frequency));
            } else if (!IsWindow(window)) {
                ++gone; // destroyed between the search and the ping: no answer was owed
            } else {
                ++timedOut;
            }
        }
    }
    const std::optional<DWORD> exitCode = program.Wait();
    std::printf("pings=%ld\nanswered=%ld\ntimed_out=%ld\nwindow_gone=%ld\n",
                static_cast<long>(answers.size()) + timedOut + gone,
                static_cast<long>(answers.size()), timedOut, gone);
    std::printf("median_ms=%.2f\np99_ms=%.2f\nmax_ms=%.2f\nexit_code=%lu\n",
                Percentile(answers, 0.5), Percentile(answers, 0.99), Percentile(answers, 1.0),
                static_cast<unsigned long>(exitCode.value_or(0xDEAD)));
    return 0;
}
