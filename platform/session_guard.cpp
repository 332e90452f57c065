#include "session_guard.h"

namespace {

constexpr char kGuardName[] = "Local\\QuorvantaLauncherSession";

} // namespace

SessionGuard SessionGuard::Take(DWORD waitMilliseconds) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kGuardName);
    if (mutex == nullptr) {
        return SessionGuard(nullptr, false);
    }
    switch (WaitForSingleObject(mutex, waitMilliseconds)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        return SessionGuard(mutex, false);
    case WAIT_TIMEOUT:
        CloseHandle(mutex);
        return SessionGuard(nullptr, true);
    default:
        CloseHandle(mutex);
        return SessionGuard(nullptr, false);
    }
}

SessionGuard::~SessionGuard() {
    if (mutex_ != nullptr) {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
}
