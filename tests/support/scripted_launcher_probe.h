// Probe starts of launcher updates for tests of the updates on a file tree (launcher_probe.h): a
// staged update "starts" as the bytes of its file say, so that a test puts an update that can't
// start in the patch like any other.
#pragma once

#include <string>
#include <vector>

#include "file_system.h"
#include "launcher_image.h"
#include "launcher_probe.h"

// Tails of a launcher update (LauncherImageWithTail) that a ScriptedLauncherProbe reads as how
// its probe start ends; any other update answers.
constexpr char kTailStartFails[] = "probe: start fails";
constexpr char kTailCrashes[] = "probe: crashes";
constexpr char kTailHangs[] = "probe: hangs";
constexpr char kTailHeld[] = "probe: held by another program";

constexpr std::uint32_t kCrashStatus = 0xC0000005;

class ScriptedLauncherProbe final : public LauncherProbe {
  public:
    explicit ScriptedLauncherProbe(FileSystem& files) : files_(files) {}

    ProbeOutcome Probe(const char* path) override {
        probed.push_back(path);
        static char bytes[kMostLauncherImageSize];
        std::size_t size = 0;
        bool whole = false;
        // The read is not one of the launcher's own file calls: a failure injected into it
        // once is passed over by reading again.
        FileResult read = files_.ReadFileStart(path, bytes, sizeof bytes, size, whole);
        if (!read) {
            read = files_.ReadFileStart(path, bytes, sizeof bytes, size, whole);
        }
        if (!read) {
            return {ProbeEnd::kStartFailed, read.error()};
        }
        const std::string image(bytes, size);
        const auto endsWith = [&image](const std::string& tail) {
            return image.size() >= tail.size() &&
                   image.compare(image.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (endsWith(kTailStartFails)) {
            return {ProbeEnd::kStartFailed, kErrorBadExeFormat};
        }
        if (endsWith(kTailCrashes)) {
            return {ProbeEnd::kOtherStatus, kCrashStatus};
        }
        if (endsWith(kTailHeld)) {
            return {ProbeEnd::kStartFailed, kErrorSharingViolation};
        }
        if (endsWith(kTailHangs)) {
            return {ProbeEnd::kTimedOut, 0};
        }
        return {ProbeEnd::kAnswered, kLauncherProbeStatus};
    }

    // The paths probed, one per probe start.
    std::vector<std::string> probed;

  private:
    FileSystem& files_;
};

// A probe that every update answers, for tests that make no launcher update of their own.
class AnsweringLauncherProbe final : public LauncherProbe {
  public:
    ProbeOutcome Probe(const char*) override { return {ProbeEnd::kAnswered, kLauncherProbeStatus}; }
};

inline LauncherProbe& AnsweringProbe() {
    static AnsweringLauncherProbe probe;
    return probe;
}
