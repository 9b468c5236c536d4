#include "base/system/thread_queue.h"

#include "base/system/event.h"
#include "base/system/startup.h"
#include "base/system/thread.h"

#include "base/system/test_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A worker that waits for `go`, then takes `expected` messages from its own
// queue and keeps them in order.
struct Receiver {
    Signal go;
    int expected = 0;
    std::atomic<int> takesStarted{0};
    std::vector<THREAD_MESSAGE> received;

    static DWORD run(void* argument) {
        auto* self = static_cast<Receiver*>(argument);
        self->go.wait();
        for (int i = 0; i < self->expected; ++i) {
            THREAD_MESSAGE message{};
            self->takesStarted.fetch_add(1);
            THREAD_getMessage(&message);
            self->received.push_back(message);
        }
        return 0;
    }
};

class ThreadQueueTest : public testing::Test {
protected:
    void SetUp() override { SYS_init(); }

    THREAD_RECORD* startReceiver(Receiver& receiver, int expected) {
        receiver.expected = expected;
        return THREAD_start(Receiver::run, &receiver, "Receiver");
    }

    // Posts do not wait while the queue has room, so the count shows when the
    // posting threads have got their messages in.
    static void waitUntilQueued(THREAD_RECORD* worker, uint32_t count) {
        while (THREAD_countQueued(worker) != count) {
            SYS_yield();
        }
    }

    static void expectInOrder(const std::vector<THREAD_MESSAGE>& received, int count) {
        ASSERT_EQ(received.size(), size_t(count));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(received[i].word1, uintptr_t(i + 1)) << "message " << i;
            EXPECT_EQ(received[i].word2, uintptr_t(100 + i)) << "message " << i;
        }
    }
};

}  // namespace

TEST_F(ThreadQueueTest, APostToTheCallersOwnQueueComesBackWithBothWords) {
    const auto pointer = reinterpret_cast<uintptr_t>(this);
    THREAD_postMessage(nullptr, pointer, 0xFFFFFFFFull + 5, 0);
    EXPECT_EQ(THREAD_isQueueEmpty(nullptr, 0), 0);
    EXPECT_EQ(THREAD_countQueued(nullptr), 1u);
    THREAD_MESSAGE message{};
    EXPECT_EQ(THREAD_getMessage(&message), 1);
    EXPECT_EQ(message.word1, pointer);
    EXPECT_EQ(message.word2, 0xFFFFFFFFull + 5);
    EXPECT_EQ(THREAD_isQueueEmpty(nullptr, 0), 1);
}

TEST_F(ThreadQueueTest, MessagesKeepTheirOrderAcrossTheWrapOfTheRing) {
    // Three rounds of a full queue on the caller's own queue move both indices
    // round the ring three times.
    int next = 1;
    int taken = 1;
    for (int round = 0; round < 3; ++round) {
        for (uint32_t i = 0; i < THREAD_QUEUE_SIZE - round; ++i, ++next) {
            THREAD_postMessage(nullptr, uintptr_t(next), uintptr_t(99 + next), 0);
        }
        EXPECT_EQ(THREAD_countQueued(nullptr), THREAD_QUEUE_SIZE - round);
        for (; taken < next; ++taken) {
            THREAD_MESSAGE message{};
            ASSERT_EQ(THREAD_getMessage(&message), 1);
            EXPECT_EQ(message.word1, uintptr_t(taken));
            EXPECT_EQ(message.word2, uintptr_t(99 + taken));
        }
    }
    EXPECT_EQ(THREAD_isQueueEmpty(nullptr, 0), 1);
}

TEST_F(ThreadQueueTest, TheNinthPostWaitsUntilTheReceiverTakesOne) {
    Receiver receiver;
    THREAD_RECORD* worker = startReceiver(receiver, 9);
    ASSERT_NE(worker, nullptr);
    for (int i = 0; i < 8; ++i) {
        THREAD_postMessage(worker, uintptr_t(i + 1), uintptr_t(100 + i), 0);
    }
    EXPECT_EQ(THREAD_countQueued(worker), 8u);
    EXPECT_EQ(worker->queue.freeCount, 0u);

    Signal aboutToPost;
    int takesBeforeReturn = -1;
    std::thread poster([&] {
        aboutToPost.set();
        THREAD_postMessage(worker, 9, 108, 0);
        takesBeforeReturn = receiver.takesStarted.load();
    });
    aboutToPost.wait();
    receiver.go.set();
    poster.join();
    // The ninth message only found room once the receiver had begun taking.
    EXPECT_GE(takesBeforeReturn, 1);
    EXPECT_EQ(THREAD_stopAndWait(worker), 1);
    expectInOrder(receiver.received, 9);
}

TEST_F(ThreadQueueTest, ASynchronousPostReturnsOnlyWhenTheQueueIsEmpty) {
    Receiver receiver;
    THREAD_RECORD* worker = startReceiver(receiver, 3);
    ASSERT_NE(worker, nullptr);
    THREAD_postMessage(worker, 1, 100, 0);
    THREAD_postMessage(worker, 2, 101, 0);
    EXPECT_EQ(THREAD_countQueued(worker), 2u);  // plain posts return at once

    std::atomic<bool> returned{false};
    std::thread poster([&] {
        THREAD_postMessage(worker, 3, 102, THREAD_POST_SYNC);
        returned = true;
    });
    waitUntilQueued(worker, 3);
    EXPECT_FALSE(returned.load());  // the receiver has taken nothing yet
    receiver.go.set();
    poster.join();
    // Taken out, including the two posted before the synchronous one.
    EXPECT_EQ(THREAD_countQueued(worker), 0u);
    EXPECT_EQ(THREAD_isQueueEmpty(worker, 0), 1);
    EXPECT_EQ(THREAD_stopAndWait(worker), 1);
    expectInOrder(receiver.received, 3);
}

TEST_F(ThreadQueueTest, TwoSynchronousPostersBothReturnOnceTheQueueDrains) {
    Receiver receiver;
    THREAD_RECORD* worker = startReceiver(receiver, 2);
    ASSERT_NE(worker, nullptr);
    std::thread first([&] { THREAD_postMessage(worker, 1, 100, THREAD_POST_SYNC); });
    std::thread second([&] { THREAD_postMessage(worker, 2, 101, THREAD_POST_SYNC); });
    // Both messages are in before the receiver starts, so both posters wait on
    // the same queue; each take wakes only one waiter.
    waitUntilQueued(worker, 2);
    receiver.go.set();
    first.join();
    second.join();
    EXPECT_EQ(THREAD_countQueued(worker), 0u);
    EXPECT_EQ(THREAD_stopAndWait(worker), 1);
    ASSERT_EQ(receiver.received.size(), 2u);
    EXPECT_EQ(receiver.received[0].word1 + receiver.received[1].word1, 3u);
}

TEST_F(ThreadQueueTest, WaitingForAnEmptyQueueReturnsOnceTheReceiverHasTakenAll) {
    Receiver receiver;
    THREAD_RECORD* worker = startReceiver(receiver, 5);
    ASSERT_NE(worker, nullptr);
    for (int i = 0; i < 5; ++i) {
        THREAD_postMessage(worker, uintptr_t(i + 1), uintptr_t(100 + i), 0);
    }
    EXPECT_EQ(THREAD_isQueueEmpty(worker, 0), 0);
    receiver.go.set();
    EXPECT_EQ(THREAD_isQueueEmpty(worker, 1), 1);
    EXPECT_EQ(THREAD_countQueued(worker), 0u);
    EXPECT_EQ(THREAD_stopAndWait(worker), 1);
    expectInOrder(receiver.received, 5);
}
