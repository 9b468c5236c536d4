#include "base/system/thread.h"

#include "base/memory/memory_pool.h"
#include "base/memory/test_pool.h"
#include "base/system/event.h"
#include "base/system/library_test_support.h"
#include "base/system/startup.h"
#include "platform/windows.h"

#include "base/system/test_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

class ThreadTest : public testing::Test {
protected:
    // Every test starts on a library of its own: an earlier suite's may hold changed directories.
    void SetUp() override {
        closeLibraryIfStarted();
        SYS_init();
    }
};

// Waits for the worker's procedure to return (its platform thread handle is
// signalled once the thread has ended).
void waitForEnd(THREAD_RECORD* record) {
    ASSERT_EQ(WaitForSingleObject(THREAD_getHandle(record), INFINITE), WAIT_OBJECT_0);
}

struct Observed {
    THREAD_RECORD* record = nullptr;
    const char* name = nullptr;
    char directory[THREAD_DIRECTORY_SIZE] = {};
    MEM_THREAD_POOLS* pools = nullptr;
    void* poolState = nullptr;
    int64_t id = 0;
};

DWORD observeSelf(void* argument) {
    auto* seen = static_cast<Observed*>(argument);
    seen->record = THREAD_getRecord();
    seen->name = THREAD_getName(nullptr);
    std::strcpy(seen->directory, THREAD_getDirectory(nullptr));
    seen->pools = MEM_getThreadPools();
    seen->poolState = THREAD_getPoolState(0);
    seen->id = THREAD_getId(nullptr);
    return 42;
}

DWORD returnAtOnce(void*) {
    return 0;
}

DWORD runUntilStopRequested(void*) {
    while (THREAD_isStopRequested(nullptr) == 0) {
        SYS_yield();
    }
    return 0;
}

DWORD waitForRelease(void* argument) {
    static_cast<Signal*>(argument)->wait();
    return 0;
}

}  // namespace

TEST_F(ThreadTest, TheMainThreadIsRegisteredFirstAndAnswersTheMemoryLayer) {
    THREAD_RECORD* main = THREAD_getRecord();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(THREAD_countRecords(), 1u);
    EXPECT_STREQ(THREAD_getName(main), "Main Thread");
    EXPECT_EQ(THREAD_getId(nullptr), int64_t{GetCurrentThreadId()});
    EXPECT_EQ(THREAD_getHandle(main), GetCurrentThread());
    EXPECT_STREQ(THREAD_getDirectory(nullptr), "//exec");
    EXPECT_EQ(THREAD_getPriority(nullptr), THREAD_LEVEL_NORMAL);
    EXPECT_EQ(MEM_getThreadPools(), &main->pools);
    EXPECT_EQ(THREAD_getPoolState(0), &main->pools);
    EXPECT_EQ(MEM_getThreadDefaultPool(), MEM_getMainHeap());
}

TEST_F(ThreadTest, AThreadWithoutARecordGetsTheDefaults) {
    THREAD_MESSAGE message{7, 8};
    int64_t id = 0;
    int empty = 0;
    int got = 1;
    void* poolState = &message;
    std::thread([&] {
        id = THREAD_getId(nullptr);
        empty = THREAD_isQueueEmpty(nullptr, 1);
        THREAD_postMessage(nullptr, 1, 2, THREAD_POST_SYNC);
        got = THREAD_getMessage(&message);
        poolState = THREAD_getPoolState(0);
    }).join();
    EXPECT_EQ(id, -1);
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(message.word1, 7u);
    EXPECT_EQ(message.word2, 8u);
    EXPECT_EQ(poolState, nullptr);
}

TEST_F(ThreadTest, AWorkerRunsWithItsOwnRecordAndIsFreedOnceStopped) {
    Observed seen;
    THREAD_RECORD* worker = THREAD_start(observeSelf, &seen, "Worker");
    ASSERT_NE(worker, nullptr);
    waitForEnd(worker);

    EXPECT_EQ(seen.record, worker);
    EXPECT_STREQ(seen.name, "Worker");
    EXPECT_STREQ(seen.directory, "//exec");
    EXPECT_EQ(seen.pools, &worker->pools);
    EXPECT_EQ(seen.poolState, &worker->pools);
    EXPECT_EQ(seen.id, int64_t{worker->threadId});
    EXPECT_NE(worker->threadId, GetCurrentThreadId());
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeThread(THREAD_getHandle(worker), &exitCode));
    EXPECT_EQ(exitCode, 42u);

    // Finished but still registered until stopped.
    EXPECT_EQ(THREAD_isFinished(worker), 1);
    EXPECT_EQ(THREAD_countRecords(), 2u);
    EXPECT_EQ(THREAD_stop(worker), 1);
    EXPECT_EQ(THREAD_countRecords(), 1u);
}

TEST_F(ThreadTest, StopOnARunningThreadOnlyRequestsIt) {
    Signal release;
    THREAD_RECORD* worker = THREAD_start(waitForRelease, &release, "Blocked");
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(THREAD_isStopRequested(worker), 0);
    EXPECT_EQ(THREAD_stop(worker), 0);
    EXPECT_EQ(THREAD_isStopRequested(worker), 1);
    EXPECT_EQ(THREAD_countRecords(), 2u);
    release.set();
    EXPECT_EQ(THREAD_stopAndWait(worker), 1);
    EXPECT_EQ(THREAD_countRecords(), 1u);
}

TEST_F(ThreadTest, AWorkerLoopLeavesWhenItsStopIsRequested) {
    struct Loop {
        Signal started;
        std::atomic<int> rounds{0};
    } loop;
    THREAD_RECORD* worker = THREAD_start(
        [](void* argument) -> DWORD {
            auto* state = static_cast<Loop*>(argument);
            while (THREAD_isStopRequested(nullptr) == 0) {
                if (state->rounds.fetch_add(1) == 0) {
                    state->started.set();  // the loop is running
                }
                SYS_yield();
            }
            return 0;
        },
        &loop, "Loop");
    ASSERT_NE(worker, nullptr);
    loop.started.wait();
    EXPECT_EQ(THREAD_stopAndWait(worker), 1);
    EXPECT_GE(loop.rounds.load(), 1);
}

// Stopping sets a bit in the record's flags word, which is also the registry's
// used mark; starting fills the words a search compares. Another thread
// searching the registry all the while must see each record whole: under
// ThreadSanitizer any plain access to those words is reported as a race.
TEST_F(ThreadTest, WorkersStartAndStopWhileAnotherThreadSearchesTheRegistry) {
    constexpr int kRounds = 100;
    std::atomic<DWORD> current{0};
    std::atomic<bool> done{false};
    std::atomic<int> found{0};
    std::thread searcher([&] {
        while (!done.load()) {
            if (THREAD_findRecord(current.load()) != nullptr) {
                found.fetch_add(1);
            }
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        THREAD_RECORD* worker = THREAD_start(runUntilStopRequested, nullptr, "Stopped");
        ASSERT_NE(worker, nullptr);
        // Stop only once the searcher has met this worker, so that every stop
        // falls among searches.
        const int before = found.load();
        current.store(static_cast<DWORD>(THREAD_getId(worker)));
        while (found.load() == before) {
            SYS_yield();
        }
        EXPECT_EQ(THREAD_stopAndWait(worker), 1);
    }
    done.store(true);
    searcher.join();
    EXPECT_EQ(THREAD_countRecords(), 1u);
}

// Every THREAD_start reaps finished records. A waiter's worker finishes before
// the waiter returns, so a start on another thread in that window must leave
// the record, and its handle, to the waiter: otherwise the stop would wait on a
// closed handle, report the wrong result, or reach a record already handed to
// one of the short-lived workers (which would then see a stop it was never sent).
TEST_F(ThreadTest, StopAndWaitKeepsItsRecordWhileAnotherThreadReaps) {
    constexpr int kRounds = 300;
    std::atomic<bool> done{false};
    std::atomic<int> strayStops{0};
    std::atomic<int> briefStarted{0};
    std::thread starter([&] {
        while (!done.load()) {
            THREAD_RECORD* brief = THREAD_start(
                [](void* argument) -> DWORD {
                    for (int i = 0; i < 4; ++i) {
                        if (THREAD_isStopRequested(nullptr) != 0) {
                            static_cast<std::atomic<int>*>(argument)->fetch_add(1);
                            break;
                        }
                        SYS_yield();
                    }
                    return 0;
                },
                &strayStops, "Brief");
            if (brief != nullptr) {
                briefStarted.fetch_add(1);
            }
        }
    });
    int stopped = 0;
    for (int round = 0; round < kRounds; ++round) {
        THREAD_RECORD* worker = THREAD_start(runUntilStopRequested, nullptr, "Stopped");
        EXPECT_NE(worker, nullptr);
        if (worker == nullptr) {
            break;
        }
        // Alternate between stopping at once and stopping a worker well under way.
        if ((round & 1) != 0) {
            SYS_yield();
        }
        const int result = THREAD_stopAndWait(worker);
        EXPECT_EQ(result, 1) << "round " << round;
        stopped += result;
    }
    done.store(true);
    starter.join();
    EXPECT_EQ(stopped, kRounds);
    EXPECT_GT(briefStarted.load(), 0);
    EXPECT_EQ(strayStops.load(), 0);
    // The last short-lived workers end on their own; reap them.
    while (THREAD_countRecords() > 1) {
        THREAD_reapFinished();
        SYS_yield();
    }
    EXPECT_EQ(THREAD_countRecords(), 1u);
}

TEST_F(ThreadTest, StopAndWaitRefusesTheCallerAndTheMainThread) {
    EXPECT_EQ(THREAD_stopAndWait(nullptr), 0);
    EXPECT_EQ(THREAD_stopAndWait(THREAD_getRecord()), 0);
    EXPECT_EQ(THREAD_countRecords(), 1u);
}

TEST_F(ThreadTest, AWorkerStartedSuspendedRunsOnlyOnceResumed) {
    struct Start {
        std::atomic<bool> ran{false};
        Signal done;
    } start;
    THREAD_RECORD* worker = THREAD_start(
        [](void* argument) -> DWORD {
            auto* state = static_cast<Start*>(argument);
            state->ran = true;
            state->done.set();
            return 0;
        },
        THREAD_START_SUSPENDED | THREAD_LEVEL_ABOVE_NORMAL, 0, &start, "Loader");
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(THREAD_isSuspended(worker), 1);
    EXPECT_EQ(THREAD_getPriority(worker), THREAD_LEVEL_ABOVE_NORMAL);
    EXPECT_EQ(GetThreadPriority(THREAD_getHandle(worker)), THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_FALSE(start.ran.load());

    EXPECT_EQ(THREAD_resume(worker), 1);
    start.done.wait();
    EXPECT_TRUE(start.ran.load());
    EXPECT_EQ(THREAD_isSuspended(worker), 0);
    EXPECT_EQ(THREAD_stopAndWait(worker), 1);
}

// The level loader's pattern: each round ends with a handshake and the thread
// suspending itself; the main thread answers with a resume, which may come
// before the worker has actually suspended.
TEST_F(ThreadTest, ASelfSuspendedWorkerRunsOneRoundPerResume) {
    constexpr int kRounds = 50;
    struct Rounds {
        Signal roundDone;
        std::atomic<int> count{0};
    } rounds;
    THREAD_RECORD* worker = THREAD_start(
        [](void* argument) -> DWORD {
            auto* state = static_cast<Rounds*>(argument);
            for (int i = 0; i < kRounds; ++i) {
                state->count.fetch_add(1);
                state->roundDone.set();
                THREAD_suspend(nullptr);
            }
            return 0;
        },
        &rounds, "Rounds");
    ASSERT_NE(worker, nullptr);
    for (int round = 1; round <= kRounds; ++round) {
        rounds.roundDone.wait();
        ASSERT_EQ(rounds.count.load(), round);
        EXPECT_EQ(THREAD_resume(worker), 1);
    }
    waitForEnd(worker);
    EXPECT_EQ(rounds.count.load(), kRounds);
    EXPECT_EQ(THREAD_stop(worker), 1);
}

TEST_F(ThreadTest, PriorityLevelsMapToPlatformPriorities) {
    struct Case {
        uint32_t level;
        int platform;
    };
    const Case cases[] = {
        {THREAD_LEVEL_NORMAL, THREAD_PRIORITY_NORMAL},
        {THREAD_LEVEL_LOWEST, THREAD_PRIORITY_LOWEST},
        {THREAD_LEVEL_BELOW_NORMAL, THREAD_PRIORITY_BELOW_NORMAL},
        {THREAD_LEVEL_ABOVE_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL},
        {THREAD_LEVEL_HIGHEST, THREAD_PRIORITY_HIGHEST},
        {7, THREAD_PRIORITY_NORMAL},  // unknown levels apply normal and are kept
    };
    THREAD_RECORD* worker = THREAD_start(returnAtOnce, THREAD_START_SUSPENDED, 0, nullptr, "Idle");
    ASSERT_NE(worker, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // Start from a different platform priority so the check sees a change.
        SetThreadPriority(THREAD_getHandle(worker), THREAD_PRIORITY_IDLE);
        EXPECT_EQ(THREAD_setPriorityLevel(worker, c.level), 1);
        EXPECT_EQ(THREAD_getPriority(worker), c.level);
        EXPECT_EQ(THREAD_isSuspended(worker), 1);  // the level byte leaves the other flags alone
        EXPECT_EQ(GetThreadPriority(THREAD_getHandle(worker)), c.platform);
    }
    EXPECT_EQ(THREAD_stopAndWait(worker), 1);
}

TEST_F(ThreadTest, AnEmptyHandleSlotMeansTheCallingThread) {
    HANDLE slot = nullptr;
    EXPECT_EQ(THREAD_setPriority(THREAD_LEVEL_LOWEST, &slot), 1);
    EXPECT_EQ(slot, GetCurrentThread());
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_LOWEST);
}

TEST_F(ThreadTest, StartingAWorkerReusesTheRecordOfOneThatFinished) {
    THREAD_RECORD* first = THREAD_start(returnAtOnce, nullptr, "First");
    ASSERT_NE(first, nullptr);
    waitForEnd(first);
    EXPECT_EQ(THREAD_countRecords(), 2u);

    Signal release;
    THREAD_RECORD* second = THREAD_start(waitForRelease, &release, "Second");
    EXPECT_EQ(second, first);
    EXPECT_EQ(THREAD_countRecords(), 2u);
    EXPECT_STREQ(THREAD_getName(second), "Second");
    EXPECT_EQ(THREAD_isFinished(second), 0);
    release.set();
    EXPECT_EQ(THREAD_stopAndWait(second), 1);
}

TEST_F(ThreadTest, TheRegistryGrowsPastItsFirstBlock) {
    constexpr int kWorkers = 40;
    std::vector<THREAD_RECORD*> workers;
    for (int i = 0; i < kWorkers; ++i) {
        THREAD_RECORD* worker = THREAD_start(returnAtOnce, THREAD_START_SUSPENDED, 0, nullptr, "Many");
        ASSERT_NE(worker, nullptr);
        workers.push_back(worker);
    }
    EXPECT_EQ(THREAD_countRecords(), uint32_t{kWorkers + 1});
    for (size_t i = 0; i < workers.size(); ++i) {
        for (size_t j = i + 1; j < workers.size(); ++j) {
            ASSERT_NE(workers[i]->threadId, workers[j]->threadId);
        }
        EXPECT_EQ(THREAD_findRecord(workers[i]->threadId), workers[i]);
    }
    for (THREAD_RECORD* worker : workers) {
        EXPECT_EQ(THREAD_stopAndWait(worker), 1);
    }
    EXPECT_EQ(THREAD_countRecords(), 1u);
}

TEST_F(ThreadTest, EachThreadPushesPoolsOnItsOwnStack) {
    TestPool pool("WORKER POOL", 64 * 1024);
    ASSERT_NE(pool.pool(), nullptr);
    struct Pools {
        Signal pushed;
        Signal release;
        MEM_POOL* seen = nullptr;
        MEM_POOL* owner = nullptr;
    } state;
    THREAD_RECORD* worker = THREAD_start(
        [](void* argument) -> DWORD {
            auto* s = static_cast<Pools*>(argument);
            MEM_pushThreadPool("WORKER POOL");
            s->seen = MEM_getThreadDefaultPool();
            void* block = MEM_alloc(32, 0);
            s->owner = MEM_findPoolByAddress(block);
            MEM_freeMemory(block);
            s->pushed.set();
            s->release.wait();
            MEM_popThreadPool();
            return 0;
        },
        &state, "Pools");
    ASSERT_NE(worker, nullptr);
    state.pushed.wait();
    EXPECT_EQ(state.seen, pool.pool());
    EXPECT_EQ(state.owner, pool.pool());
    EXPECT_EQ(worker->pools.current, pool.pool());
    EXPECT_EQ(MEM_getThreadDefaultPool(), MEM_getMainHeap());  // the main thread's own stack is untouched
    state.release.set();
    EXPECT_EQ(THREAD_stopAndWait(worker), 1);
}

// A registered thread's own record, not only the shared one, lets go of a pool the thread destroys
// while it is current (and still on its stack): its next allocation must come from the main heap.
TEST_F(ThreadTest, DestroyingItsCurrentPoolHandsARegisteredThreadBackToTheMainHeap) {
    struct Seen {
        MEM_POOL* current = nullptr;
        MEM_POOL* owner = nullptr;
        int pushed = 0;
        int popped = 0;
    } seen;
    THREAD_RECORD* worker = THREAD_start(
        [](void* argument) -> DWORD {
            auto* s = static_cast<Seen*>(argument);
            {
                TestPool gone("WORKER GONE", 64 * 1024);
                s->pushed = MEM_pushThreadPool("WORKER GONE");
            }
            s->current = MEM_getThreadDefaultPool();
            void* block = MEM_alloc(32, 0);
            s->owner = MEM_findPoolByAddress(block);
            MEM_freeMemory(block);
            s->popped = MEM_popThreadPool();
            return 0;
        },
        &seen, "Gone");
    ASSERT_NE(worker, nullptr);
    waitForEnd(worker);
    EXPECT_EQ(seen.pushed, 1);
    EXPECT_EQ(seen.current, MEM_getMainHeap());
    EXPECT_EQ(seen.owner, MEM_getMainHeap());
    EXPECT_EQ(seen.popped, 1);
    EXPECT_EQ(THREAD_stopAndWait(worker), 1);
}

TEST_F(ThreadTest, ResettingDirectoriesRestoresEveryRecord) {
    THREAD_RECORD* worker = THREAD_start(returnAtOnce, THREAD_START_SUSPENDED, 0, nullptr, "Dir");
    ASSERT_NE(worker, nullptr);
    std::strcpy(THREAD_getDirectory(worker), "//host/elsewhere");
    std::strcpy(THREAD_getDirectory(nullptr), "//host/other");
    THREAD_getRecord()->pools.depth = 3;
    THREAD_resetDirectories();
    EXPECT_STREQ(THREAD_getDirectory(worker), "//exec");
    EXPECT_STREQ(THREAD_getDirectory(nullptr), "//exec");
    EXPECT_EQ(THREAD_getRecord()->pools.depth, 0);
    EXPECT_EQ(THREAD_getRecord()->pools.current, MEM_getMainHeap());
    EXPECT_EQ(THREAD_stopAndWait(worker), 1);
}

TEST_F(ThreadTest, EventsKeepOneSignalAndCloseTogether) {
    const uint32_t before = EVENT_countOpen();
    EVENT_RECORD* event = EVENT_create();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(EVENT_countOpen(), before + 1);
    // Auto-reset: two sets before a wait leave one signal.
    EXPECT_EQ(EVENT_set(event), 1);
    EXPECT_EQ(EVENT_set(event), 1);
    EXPECT_EQ(EVENT_wait(event), 1);
    EXPECT_EQ(WaitForSingleObject(event->handle, 0), WAIT_TIMEOUT);

    HANDLE handle = event->handle;
    EVENT_closeAll();
    EXPECT_EQ(EVENT_countOpen(), 0u);
    EXPECT_FALSE(CloseHandle(handle));  // already closed
    EXPECT_EQ(EVENT_set(nullptr), 0);
    EXPECT_EQ(EVENT_wait(nullptr), 0);
}
