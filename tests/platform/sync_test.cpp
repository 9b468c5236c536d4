/*
 * Checks events and critical sections by running real threads against them and observing who gets
 * through. Worker functions receive a pointer to a small struct on the test's stack, which ties
 * them to the handle or section under test and to an atomic for their result. A test therefore
 * waits for its workers to end before the struct goes out of scope. That something stays blocked
 * is shown by a short timed wait that must time out, while expected progress is awaited without
 * limit, so a slow machine does not cause a false failure.
 */
#include "platform/kernel/sync.h"
#include "platform/kernel/critical_section.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/threads.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Shared by all threads of one test. It owns neither the event nor the counter.
struct Waiter {
    HANDLE event;
    std::atomic<int>* released;
};

// Counts itself after the wait returns and before the thread ends, so a test that has waited for
// the thread sees the increment.
DWORD WINAPI waitOnEvent(LPVOID parameter) {
    auto* waiter = static_cast<Waiter*>(parameter);
    DWORD result = WaitForSingleObject(waiter->event, INFINITE);
    (*waiter->released)++;
    return result;
}

TEST(Events, AnAutoResetEventReleasesOneWaiterPerSignal) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    std::atomic<int> released{0};
    Waiter waiter{event, &released};
    HANDLE threads[2] = {CreateThread(nullptr, 0, waitOnEvent, &waiter, 0, nullptr),
                         CreateThread(nullptr, 0, waitOnEvent, &waiter, 0, nullptr)};

    // No need to wait until the threads are blocked: an auto-reset event stays set until a waiter
    // takes it.
    ASSERT_TRUE(SetEvent(event));
    DWORD first = WaitForMultipleObjects(2, threads, FALSE, INFINITE);
    ASSERT_LT(first, WAIT_OBJECT_0 + 2);
    // Picks the thread that has not ended: if index 0 finished first, this is threads[1].
    HANDLE other = threads[1 - (first - WAIT_OBJECT_0)];
    EXPECT_EQ(WaitForSingleObject(other, 30), WAIT_TIMEOUT);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // the signal was taken

    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(other, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(released, 2);
    for (HANDLE thread : threads) CloseHandle(thread);
    CloseHandle(event);
}

TEST(Events, AManualResetEventStaysSignalledUntilReset) {
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);

    std::atomic<int> released{0};
    Waiter waiter{event, &released};
    HANDLE threads[3];
    // The event is already set, so these threads pass whenever they start, and all three must get
    // through on the one signal.
    for (HANDLE& thread : threads) thread = CreateThread(nullptr, 0, waitOnEvent, &waiter, 0, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(3, threads, TRUE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(released, 3);

    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
    for (HANDLE thread : threads) CloseHandle(thread);
    CloseHandle(event);
}

TEST(Events, WaitingForAllTakesTheSignalsOnlyWhenAllAreSet) {
    // Both are auto-reset; only the first starts signalled.
    HANDLE events[2] = {CreateEventA(nullptr, FALSE, TRUE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    // A failed wait for all must leave the first event set, which the next line relies on.
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_OBJECT_0);  // the first was still set
    SetEvent(events[0]);
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT);  // both were taken
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    // The same handle twice is refused when waiting for all.
    HANDLE twice[2] = {events[0], events[0]};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    for (HANDLE event : events) CloseHandle(event);
}

TEST(Events, NamedEventsAreSharedWithinTheProcess) {
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, "vantrel-test-event");
    // The last error is read right after creation, because it alone tells a new event from an
    // existing one.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Asks for auto-reset, but the name already exists, so the type given here has no effect.
    HANDLE second = CreateEventA(nullptr, FALSE, FALSE, "vantrel-test-event");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_NE(first, second);
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // manual reset, as first made
    CloseHandle(first);
    CloseHandle(second);
}

TEST(Events, BadHandlesFailTheWait) {
    HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    struct Case {
        HANDLE handle;
        const char* what;
    } cases[] = {
        {nullptr, "null"},
        {INVALID_HANDLE_VALUE, "invalid value"},
        {closed, "closed"},
        {reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1234)), "made up"},
    };
    for (const Case& c : cases) {
        // Cleared so that the code checked below must come from this wait.
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(c.handle, 0), WAIT_FAILED) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.what;
        EXPECT_FALSE(SetEvent(c.handle)) << c.what;
    }
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(0, &event, FALSE, 0), WAIT_FAILED);
    // The count has to be refused before the array is read, since only one handle stands behind
    // the pointer.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, &event, FALSE, 0), WAIT_FAILED);
    CloseHandle(event);
}

// A tryResult of -1 means no attempt yet, distinct from TRUE and FALSE.
struct LockProbe {
    CRITICAL_SECTION* section;
    HANDLE entered;
    std::atomic<int> tryResult{-1};
};

DWORD WINAPI tryEnterOnce(LPVOID parameter) {
    auto* probe = static_cast<LockProbe*>(parameter);
    BOOL taken = TryEnterCriticalSection(probe->section);
    probe->tryResult = taken;
    // Leaves only after a successful entry, so the probe never changes who holds the section.
    if (taken) LeaveCriticalSection(probe->section);
    return 0;
}

DWORD WINAPI enterAndSignal(LPVOID parameter) {
    auto* probe = static_cast<LockProbe*>(parameter);
    EnterCriticalSection(probe->section);
    SetEvent(probe->entered);
    LeaveCriticalSection(probe->section);
    return 0;
}

// The attempt needs its own thread, because the owner would simply enter again. Waiting for that
// thread makes the result ready to read.
int tryFromAnotherThread(LockProbe& probe) {
    HANDLE thread = CreateThread(nullptr, 0, tryEnterOnce, &probe, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return probe.tryResult;
}

TEST(CriticalSections, TheOwnerEntersTwiceAndOthersWaitUntilItLeavesTwice) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    LockProbe probe{&section, CreateEventA(nullptr, TRUE, FALSE, nullptr)};

    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));  // entered a second time by its owner
    EXPECT_EQ(tryFromAnotherThread(probe), FALSE);

    // Starts while the section is held twice, so one leave must not let it in.
    HANDLE blocked = CreateThread(nullptr, 0, enterAndSignal, &probe, 0, nullptr);
    LeaveCriticalSection(&section);
    EXPECT_EQ(WaitForSingleObject(probe.entered, 30), WAIT_TIMEOUT);  // still held once
    EXPECT_EQ(tryFromAnotherThread(probe), FALSE);

    LeaveCriticalSection(&section);
    EXPECT_EQ(WaitForSingleObject(probe.entered, INFINITE), WAIT_OBJECT_0);
    // The worker signals before it leaves the section, so the next attempt could still find it
    // held without this wait.
    WaitForSingleObject(blocked, INFINITE);
    EXPECT_EQ(tryFromAnotherThread(probe), TRUE);

    CloseHandle(blocked);
    CloseHandle(probe.entered);
    DeleteCriticalSection(&section);
}

}  // namespace
