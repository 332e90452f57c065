/*
 * Starts one thread through the static Run, which calls the stored body with its context; the
 * destructor joins, so the thread ends before the object does.
 */
#include "worker_thread.h"

WorkerThread::~WorkerThread() {
    Join();
}

bool WorkerThread::Start(Body body, void* context) {
    if (thread_.isOpen()) {
        return false;
    }
    // Both are stored before CreateThread, since Run reads them on the new thread as soon as it
    // starts.
    body_ = body;
    context_ = context;
    thread_ = OwnedHandle(CreateThread(nullptr, 0, Run, this, 0, nullptr));
    return thread_.isOpen();
}

void WorkerThread::Join() {
    if (thread_.isOpen()) {
        WaitForSingleObject(thread_.get(), INFINITE);
    }
}

DWORD WINAPI WorkerThread::Run(void* self) {
    auto* thread = static_cast<WorkerThread*>(self);
    thread->body_(thread->context_);
    return 0;
}
