// The guard that lets one launcher at a time run in a user session: a named mutex in the
// session's namespace, held until the process ends. It covers every installation, because two
// launchers of any installation would fight over the same screen.
#pragma once

#include <windows.h>

#include <utility>

#include "owned_handle.h"

class SessionGuard {
  public:
    // Waits up to waitMilliseconds for the guard. A guard left by a launcher that ended without
    // releasing it (killed, or replaced by a relaunched copy) counts as free. When the mutex
    // cannot be had at all the launcher is not held back: it runs unguarded, as it would have
    // without this guard.
    static SessionGuard Take(DWORD waitMilliseconds);

    SessionGuard(SessionGuard&&) = default;
    SessionGuard& operator=(SessionGuard&&) = delete;
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;
    ~SessionGuard();

    // True when another launcher still held the guard at the end of the wait.
    bool anotherRuns() const { return anotherRuns_; }

  private:
    SessionGuard(OwnedHandle mutex, bool anotherRuns)
        : mutex_(std::move(mutex)), anotherRuns_(anotherRuns) {}

    OwnedHandle mutex_; // held; null when the guard was not taken
    bool anotherRuns_;
};

// How long a starting launcher waits for the one before it: long enough for a relaunched copy
// to outlast its predecessor's end.
constexpr DWORD kSessionGuardWait = 10000;
