#include "base/system/thread_queue.h"

#include "base/memory/lock_record.h"
#include "base/system/event.h"
#include "base/system/thread.h"

#include <cstring>

namespace {

// Leaves the lock, waits for the event, enters again. The two events only wake
// waiters: every waiter tests the free count again under the lock.
void waitUnlocked(THREAD_QUEUE* queue, EVENT_RECORD* event) {
    LOCK_leave(queue->lock);
    EVENT_wait(event);
    LOCK_enter(queue->lock);
}

}  // namespace

int THREAD_initQueue(THREAD_QUEUE* queue) {
    std::memset(queue, 0, sizeof(*queue));
    queue->freeCount = THREAD_QUEUE_SIZE;
    queue->lock = LOCK_create();
    queue->posted = EVENT_create();
    queue->freed = EVENT_create();
    if (queue->lock == nullptr || queue->posted == nullptr || queue->freed == nullptr) {
        THREAD_releaseRecord(queue);
        return 0;
    }
    return 1;
}

void THREAD_releaseRecord(THREAD_QUEUE* queue) {
    LOCK_delete(queue->lock);
    EVENT_close(queue->posted);
    EVENT_close(queue->freed);
    std::memset(queue, 0, sizeof(*queue));
}

void THREAD_postMessage(THREAD_RECORD* record, uintptr_t word1, uintptr_t word2, uint32_t flags) {
    record = THREAD_recordOrCaller(record);
    if (record == nullptr || record->queue.lock == nullptr) {
        return;
    }
    THREAD_QUEUE* queue = &record->queue;
    LOCK_enter(queue->lock);
    bool waited = false;
    while (queue->freeCount == 0) {
        waitUnlocked(queue, queue->freed);
        waited = true;
    }
    queue->entries[queue->writeIndex] = THREAD_MESSAGE{word1, word2};
    queue->writeIndex = (queue->writeIndex + 1) % THREAD_QUEUE_SIZE;
    --queue->freeCount;
    EVENT_set(queue->posted);
    if ((flags & THREAD_POST_SYNC) != 0) {
        while (queue->freeCount != THREAD_QUEUE_SIZE) {
            waitUnlocked(queue, queue->freed);
            waited = true;
        }
    }
    // One take sets "freed" once, which wakes one waiter. A waiter that got
    // what it waited for passes the signal on, so that a second poster waiting
    // on the same queue re-tests instead of sleeping through its turn.
    if (waited) {
        EVENT_set(queue->freed);
    }
    LOCK_leave(queue->lock);
}

int THREAD_getMessage(THREAD_MESSAGE* message) {
    THREAD_RECORD* record = THREAD_getRecord();
    if (record == nullptr || record->queue.lock == nullptr || message == nullptr) {
        return 0;
    }
    THREAD_QUEUE* queue = &record->queue;
    LOCK_enter(queue->lock);
    while (queue->freeCount == THREAD_QUEUE_SIZE) {
        waitUnlocked(queue, queue->posted);
    }
    *message = queue->entries[queue->readIndex];
    queue->readIndex = (queue->readIndex + 1) % THREAD_QUEUE_SIZE;
    ++queue->freeCount;
    EVENT_set(queue->freed);
    LOCK_leave(queue->lock);
    return 1;
}

int THREAD_isQueueEmpty(THREAD_RECORD* record, int wait) {
    record = THREAD_recordOrCaller(record);
    if (record == nullptr || record->queue.lock == nullptr) {
        return 1;
    }
    THREAD_QUEUE* queue = &record->queue;
    for (;;) {
        LOCK_enter(queue->lock);
        const bool empty = queue->freeCount == THREAD_QUEUE_SIZE;
        LOCK_leave(queue->lock);
        // Waiting on "freed" here would take the signal a blocked poster needs,
        // so the wait polls, giving up the time slice between looks.
        if (empty || wait == 0) {
            return empty ? 1 : 0;
        }
        SYS_yield();
    }
}

uint32_t THREAD_countQueued(THREAD_RECORD* record) {
    record = THREAD_recordOrCaller(record);
    if (record == nullptr || record->queue.lock == nullptr) {
        return 0;
    }
    LOCK_enter(record->queue.lock);
    const uint32_t queued = THREAD_QUEUE_SIZE - record->queue.freeCount;
    LOCK_leave(record->queue.lock);
    return queued;
}
