// The thread an object belongs to. The window and the desktop calls belong to the thread that
// owns the splash window; an object that makes them records that thread when it is made and
// checks each call against it. A call from another thread is reported to a handler that a test
// program installs; the shipped program installs none, so there a check is one load of a
// pointer and one comparison, and nothing is reported.
#pragma once

#include <windows.h>

// Told the call that came from a thread other than its object's.
using WrongThreadHandler = void (*)(const char* call);

// Installs handler for every later check; null stops the reports. Tests install theirs before
// any thread of theirs starts.
void SetWrongThreadHandler(WrongThreadHandler handler);

class ThreadOwner {
  public:
    // Owned by the calling thread.
    ThreadOwner();

    // Reports call when a handler is installed and the calling thread is not the owner.
    void Check(const char* call) const;
    // True on the owning thread.
    bool IsCurrent() const { return GetCurrentThreadId() == thread_; }

  private:
    DWORD thread_;
};
