/*
 * Exercises the Win32-style thread calls of the platform layer: creation, suspend counts, exit
 * codes, priorities, ids, per-thread COM initialisation and the count of usable cores. Most tests
 * start a thread on one of the small procedures here, hand it a record on the test's own stack,
 * and read the atomics after a wait has shown that they were written. Waits without limit stand
 * where something must happen, and short timeouts of 10 to 30 ms where nothing may happen yet.
 */
#include "platform/kernel/threads.h"
#include "platform/kernel/com.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/time.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// Carries signals and results between a test and its thread. The events are manual-reset and start
// unset, so a signal given before the other side waits is not lost.
struct Shared {
    std::atomic<int> runs{0};
    std::atomic<DWORD> seenId{0};
    // The start value is neither 0 nor 1, the two answers the self-suspension test accepts, so a
    // result that was never written fails there.
    std::atomic<DWORD> suspendResult{0xDEAD};
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE passed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~Shared() {
        CloseHandle(started);
        CloseHandle(go);
        CloseHandle(passed);
    }
};

DWORD WINAPI countAndReturn(LPVOID parameter) {
    auto* shared = static_cast<Shared*>(parameter);
    shared->seenId = GetCurrentThreadId();
    shared->runs++;
    return 42;
}

// Signals before suspending, since a stopped thread cannot signal. SuspendThread on the calling
// thread returns only after somebody resumes it, so runs stays 0 for as long as the thread is
// held.
DWORD WINAPI suspendSelf(LPVOID parameter) {
    auto* shared = static_cast<Shared*>(parameter);
    SetEvent(shared->started);
    shared->suspendResult = SuspendThread(GetCurrentThread());
    shared->runs++;
    return 7;
}

// Spins (yielding) until another thread has really stopped in its self-suspension:
// a thread suspended at least once more than we add ourselves answers 1 or more.
void waitUntilSuspended(HANDLE thread) {
    // Each probe is undone before its answer is looked at, which leaves the target's count as it
    // was. While the target still runs, the count goes 0, 1, 0 and the loop yields; once it has
    // stopped itself, it goes 1, 2, 1 and the loop ends with the target still suspended.
    for (;;) {
        DWORD count = SuspendThread(thread);
        ResumeThread(thread);
        if (count >= 1) return;
        SwitchToThread();
    }
}

TEST(Threads, CreatedSuspendedRunsOnlyAfterResumeAndReportsItsExitCode) {
    Shared shared;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, countAndReturn, &shared, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    // The thread begins with a suspend count of 1, so the wait must run out and the procedure must
    // not have counted a run.
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    EXPECT_EQ(shared.runs, 0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    // ResumeThread answers the count from before the call: 1 here, which drops to 0 and lets the
    // thread start.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(shared.runs, 1);
    EXPECT_EQ(shared.seenId, id);
    EXPECT_EQ(GetThreadId(thread), id);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    // A finished thread stays signalled.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Threads, SuspendCountsNestAsOnWindows) {
    Shared shared;
    HANDLE thread = CreateThread(nullptr, 0, countAndReturn, &shared, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(SuspendThread(thread), 1u);  // count 2
    EXPECT_EQ(ResumeThread(thread), 2u);   // count 1: still held
    EXPECT_EQ(WaitForSingleObject(thread, 10), WAIT_TIMEOUT);
    EXPECT_EQ(ResumeThread(thread), 1u);  // count 0: runs
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(ResumeThread(thread), 0u);  // resuming a running or ended thread changes nothing
    EXPECT_EQ(shared.runs, 1);
    CloseHandle(thread);
}

// The order matters: started shows that the thread is about to stop, the probe loop shows that it
// has, and only then does a resume count. A resume sent earlier could find a count of 0, change
// nothing, and leave the thread suspended for good.
TEST(Threads, AThreadSuspendsItselfAndAnotherResumesIt) {
    Shared shared;
    HANDLE thread = CreateThread(nullptr, 0, suspendSelf, &shared, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(shared.started, INFINITE), WAIT_OBJECT_0);
    waitUntilSuspended(thread);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    EXPECT_EQ(shared.runs, 0);

    // An answer of 1 also shows that the probe loop left no extra suspension behind.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(shared.runs, 1);
    // Usually 0, but the thread may suspend itself while a probe from waitUntilSuspended is
    // holding the count at 1, and then its own call answers 1.
    EXPECT_LE(shared.suspendResult.load(), 1u);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(thread);
}

// Setting passed is the visible proof that the thread got beyond its wait on go.
DWORD WINAPI waitForGoThenPass(LPVOID parameter) {
    auto* shared = static_cast<Shared*>(parameter);
    SetEvent(shared->started);
    WaitForSingleObject(shared->go, INFINITE);
    SetEvent(shared->passed);
    return 0;
}

TEST(Threads, AThreadSuspendedFromOutsideStopsAtTheEndOfItsNextWait) {
    Shared shared;
    HANDLE thread = CreateThread(nullptr, 0, waitForGoThenPass, &shared, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(shared.started, INFINITE), WAIT_OBJECT_0);
    // The previous count is 0, as the thread has signalled started and is in its wait or on the
    // way there.
    EXPECT_EQ(SuspendThread(thread), 0u);
    // This satisfies the wait, yet the suspension holds the thread before it can set passed, so
    // the 30 ms wait below times out. The resume then lets it through without go being set again.
    SetEvent(shared.go);
    EXPECT_EQ(WaitForSingleObject(shared.passed, 30), WAIT_TIMEOUT);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(shared.passed, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
}

// With the handle closed the test can no longer wait on the thread itself, so it relies on the
// passed event to see that the thread lives on.
TEST(Threads, ClosingTheHandleDoesNotEndTheThread) {
    Shared shared;
    HANDLE thread = CreateThread(nullptr, 0, waitForGoThenPass, &shared, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(shared.started, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
    SetEvent(shared.go);
    EXPECT_EQ(WaitForSingleObject(shared.passed, INFINITE), WAIT_OBJECT_0);
    // A closed handle gives the failure value, all bits set, which cannot be mistaken for a
    // previous suspend count.
    EXPECT_EQ(ResumeThread(thread), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Threads, PrioritiesAreCheckedAndRecorded) {
    Shared shared;
    // Kept suspended so that the thread cannot end while its priority is being set and read back.
    HANDLE thread = CreateThread(nullptr, 0, countAndReturn, &shared, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
    for (int priority : {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL,
                         THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_IDLE, THREAD_PRIORITY_TIME_CRITICAL}) {
        EXPECT_TRUE(SetThreadPriority(thread, priority));
        EXPECT_EQ(GetThreadPriority(thread), priority);
    }
    // 7 is not one of the accepted priorities. The refusal must leave the old value in place,
    // which is the last one the loop set, THREAD_PRIORITY_TIME_CRITICAL.
    EXPECT_FALSE(SetThreadPriority(thread, 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);

    // The pseudo handle stands for whichever thread uses it.
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());

    ResumeThread(thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_ERROR_RETURN);
}

TEST(Threads, ThreadIdsAreUniqueAndNeverZero) {
    std::set<DWORD> ids{GetCurrentThreadId()};
    // One record per thread, as a shared one would keep only the last id written.
    Shared shared[4];
    HANDLE threads[4];
    for (int i = 0; i < 4; ++i) {
        threads[i] = CreateThread(nullptr, 0, countAndReturn, &shared[i], 0, nullptr);
        ASSERT_NE(threads[i], nullptr);
    }
    // TRUE asks for all four threads, so every seenId is written before the loop below reads it.
    EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, INFINITE), WAIT_OBJECT_0);
    for (int i = 0; i < 4; ++i) {
        ids.insert(shared[i].seenId);
        CloseHandle(threads[i]);
    }
    // Four new threads and the calling one make 5; a repeated id would collapse in the set and
    // give fewer.
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids.count(0), 0u);
}

TEST(Threads, CreateThreadWithoutProcedureFails) {
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Takes the thread's count through 1, 2, 1, 0 and 1 again. The third S_OK proves that two
// uninitialise calls really brought it back to 0; with a count left over the answer would be
// S_FALSE.
DWORD WINAPI initialiseComTwice(LPVOID parameter) {
    auto* results = static_cast<HRESULT*>(parameter);
    results[0] = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    results[1] = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
    CoUninitialize();
    results[2] = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
    return 0;
}

TEST(Threads, ComInitialisationIsCountedPerThread) {
    // A slot the thread never writes stays E_FAIL and fails its check.
    HRESULT results[3] = {E_FAIL, E_FAIL, E_FAIL};
    HANDLE thread = CreateThread(nullptr, 0, initialiseComTwice, results, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The array lives on this stack, so the thread has to finish before it is read or goes out of
    // scope.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(results[0], S_OK);
    EXPECT_EQ(results[1], S_FALSE);
    EXPECT_EQ(results[2], S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // this thread has its own count
    CoUninitialize();
}

// A thread pinned to some of the cores the process may use counts only those: the workers a
// pool starts from it inherit the same mask.
TEST(Threads, UsableCoresAreTheCoresOfTheAffinityMask) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cores;
    // The allowed core numbers need not start at 0 or be adjacent, so they are collected rather
    // than assumed.
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &allowed)) cores.push_back(c);
    }
    EXPECT_EQ(PLATFORM_usableCores(), static_cast<int>(cores.size()));
    for (const size_t pinned : {size_t{1}, size_t{2}, size_t{3}}) {
        // Stops at the number of cores there are: with two allowed cores only 1 and 2 are tried.
        if (pinned > cores.size()) break;
        SCOPED_TRACE(pinned);
        int seen = 0;
        // An id of 0 means the calling thread, so the pinning happens on a short-lived thread and
        // the test's own mask stays whole. With cores 0 to 7 and pinned at 2, the mask holds 6 and
        // 7. If the mask cannot be set, seen stays 0 and the check fails.
        std::thread([&] {
            cpu_set_t mask;
            CPU_ZERO(&mask);
            // The last cores rather than the first: a count of cores from 0 up would pass too.
            for (size_t i = cores.size() - pinned; i < cores.size(); ++i) CPU_SET(cores[i], &mask);
            if (sched_setaffinity(0, sizeof mask, &mask) == 0) seen = PLATFORM_usableCores();
        }).join();
        EXPECT_EQ(seen, static_cast<int>(pinned));
    }
}

}  // namespace
