// The session guard between threads of one process, which hold it as separate launchers would:
// a mutex is owned by a thread, so a guard taken on another thread is held by "someone else".
#include "session_guard.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// What the other holder does with the guard before this thread asks for it.
enum class OtherHolder { None, Holds, Released, EndedHolding };

// Runs on a thread of its own: takes the guard and hands it to a second owner, signals, then
// ends holding it, as a killed launcher does, keeps it, or drops it after 200 ms. After the drop
// the thread stays alive, so that only the release can have freed the guard.
struct Holder {
    OtherHolder behaviour;
    HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    static DWORD WINAPI Run(void* context) {
        auto& holder = *static_cast<Holder*>(context);
        {
            SessionGuard first = SessionGuard::Take(0);
            const SessionGuard guard = static_cast<SessionGuard&&>(first);
            SetEvent(holder.taken);
            if (holder.behaviour == OtherHolder::EndedHolding) {
                ExitThread(0); // no destructor runs: the mutex is left abandoned
            }
            WaitForSingleObject(holder.release,
                                holder.behaviour == OtherHolder::Released ? 200 : INFINITE);
        }
        WaitForSingleObject(holder.finish, INFINITE);
        return 0;
    }

    ~Holder() {
        for (HANDLE event : {taken, release, finish}) {
            CloseHandle(event);
        }
    }
};

struct GuardCase {
    const char* name;
    OtherHolder other;
    bool anotherRuns;
};

class SessionGuardTake : public testing::TestWithParam<GuardCase> {};

TEST_P(SessionGuardTake, WaitsForAHolderAndCountsAnAbandonedGuardAsFree) {
    const GuardCase& c = GetParam();
    Holder holder{c.other};
    HANDLE thread = nullptr;
    if (c.other != OtherHolder::None) {
        thread = CreateThread(nullptr, 0, Holder::Run, &holder, 0, nullptr);
        ASSERT_EQ(WaitForSingleObject(holder.taken, 5000), WAIT_OBJECT_0);
        if (c.other == OtherHolder::EndedHolding) {
            WaitForSingleObject(thread, 5000);
        }
    }

    const ULONGLONG start = GetTickCount64();
    {
        const SessionGuard guard = SessionGuard::Take(1500);
        const ULONGLONG waited = GetTickCount64() - start;
        EXPECT_EQ(guard.anotherRuns(), c.anotherRuns);
        if (c.anotherRuns) {
            EXPECT_GE(waited, 1400u); // it did wait before giving up
        } else {
            EXPECT_LT(waited, 1000u); // it took over as soon as the holder let go
        }
    }

    if (thread != nullptr) {
        SetEvent(holder.release);
        SetEvent(holder.finish);
        WaitForSingleObject(thread, 5000);
        CloseHandle(thread);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionGuardTake,
                         testing::Values(GuardCase{"Free", OtherHolder::None, false},
                                         GuardCase{"Held", OtherHolder::Holds, true},
                                         GuardCase{"Released", OtherHolder::Released, false},
                                         GuardCase{"Abandoned", OtherHolder::EndedHolding, false}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
