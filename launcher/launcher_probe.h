// The probe start of a launcher update: the one proof that Windows will start it.
//
// The check of an update's bytes can't tell whether Windows will start it: an import of a DLL
// that this Windows lacks, or an entry point that crashes, passes any check of its shape. So an
// update that passed the check is staged whole beside the launcher and started once, with
// kLauncherProbeWord as its only argument. A launcher started so loads what every run of it
// loads of itself (its dialog template, its icon and its version resource) and ends at once with
// kLauncherProbeStatus, a status no other program gives; it takes no session guard, makes no
// window, reads and writes no file and changes nothing on the desktop. Only an update whose
// probe start ends with that status may take the launcher's name.
#pragma once

#include <cstdint>
#include <cstring>

// The whole argument of a probe start; any other command line runs the launcher as usual.
constexpr char kLauncherProbeWord[] = "/quorvanta-probe-5e1d9a";
// The status of a launcher that answered a probe start ("QVpr"): neither a Windows error
// status nor a status a run of the launcher or a game ends with.
constexpr std::uint32_t kLauncherProbeStatus = 0x51567072;
// A probe start still running after this long is ended, and the update refused.
constexpr std::uint32_t kLauncherProbeLimitMs = 10000;

// Whether arguments, the command line after the program's own name, ask for a probe start.
inline bool IsLauncherProbe(const char* arguments) {
    return std::strcmp(arguments, kLauncherProbeWord) == 0;
}

// How a probe start ended.
enum class ProbeEnd {
    kAnswered,    // ended with kLauncherProbeStatus
    kStartFailed, // not started; value is the start's Windows error
    kOtherStatus, // ended with another status, value
    kTimedOut,    // still running after kLauncherProbeLimitMs, and ended by the launcher
};

struct ProbeOutcome {
    ProbeEnd end = ProbeEnd::kStartFailed;
    std::uint32_t value = 0;

    bool Answered() const { return end == ProbeEnd::kAnswered; }
};

// Starts a staged launcher update for its probe. The running launcher does it with the Win32
// process calls; tests give any outcome.
class LauncherProbe {
  public:
    // Starts the program file at path with kLauncherProbeWord as its argument, waits for it at
    // most kLauncherProbeLimitMs (then ends it) and tells how it ended. Once it returns, the
    // process has ended and holds the file no more.
    virtual ProbeOutcome Probe(const char* path) = 0;

  protected:
    ~LauncherProbe() = default;
};
