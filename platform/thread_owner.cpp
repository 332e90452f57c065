#include "thread_owner.h"

namespace {

// Set by tests before their threads start and only read afterwards.
WrongThreadHandler g_wrongThreadHandler = nullptr;

} // namespace

void SetWrongThreadHandler(WrongThreadHandler handler) {
    g_wrongThreadHandler = handler;
}

ThreadOwner::ThreadOwner() : thread_(GetCurrentThreadId()) {}

void ThreadOwner::Check(const char* call) const {
    if (g_wrongThreadHandler != nullptr && GetCurrentThreadId() != thread_) {
        g_wrongThreadHandler(call);
    }
}
