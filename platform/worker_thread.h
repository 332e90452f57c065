// A function run on a thread of its own. The thread is made with CreateThread, so it needs
// nothing of the C runtime's thread set-up; its handle has one owner, which waits for the thread
// to end before it lets the handle go.
#pragma once

#include "owned_handle.h"

class WorkerThread {
  public:
    using Body = void (*)(void* context);

    WorkerThread() = default;
    // Waits for a started thread to end.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs body(context) on a new thread; false when no thread could be made. Starts at most
    // once.
    bool Start(Body body, void* context);
    // Waits until a started thread has ended; returns at once when none was started.
    void Join();

  private:
    static DWORD WINAPI Run(void* self);

    OwnedHandle thread_;
    Body body_ = nullptr;
    void* context_ = nullptr;
};
