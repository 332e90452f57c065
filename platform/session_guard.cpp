/*
 * Takes the session's named mutex, waiting for it; the guard keeps the handle only when ownership
 * was won, and the destructor releases it.
 */
#include "session_guard.h"

#include <utility>

namespace {

constexpr char kGuardName[] = "Local\\QuorvantaLauncherSession";

} // namespace

SessionGuard SessionGuard::Take(DWORD waitMilliseconds) {
    OwnedHandle mutex(CreateMutexA(nullptr, FALSE, kGuardName));
    if (!mutex.isOpen()) {
        return SessionGuard(OwnedHandle(), false);
    }
    switch (WaitForSingleObject(mutex.get(), waitMilliseconds)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        return SessionGuard(std::move(mutex), false);
    case WAIT_TIMEOUT:
        // Timed out: another launcher still holds it, so no handle is kept and anotherRuns is set.
        return SessionGuard(OwnedHandle(), true);
    default:
        return SessionGuard(OwnedHandle(), false);
    }
}

SessionGuard::~SessionGuard() {
    if (mutex_.isOpen()) {
        ReleaseMutex(mutex_.get());
    }
}
