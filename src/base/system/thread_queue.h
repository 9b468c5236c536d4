// Thread message queues: eight entries of two words in each thread record.
//
// Any thread may post to a thread's queue; only the owning thread takes
// messages out of it. A post to a full queue waits until the owner takes one;
// a synchronous post (THREAD_POST_SYNC) returns only once the owner has taken
// every message out of the queue (taken, not necessarily handled). Waits have no
// time-out. The words are the caller's: pointer-sized, so a request may carry
// a pointer.
#pragma once

#include <cstdint>

struct EVENT_RECORD;
struct LOCK_RECORD;
struct THREAD_RECORD;

constexpr uint32_t THREAD_QUEUE_SIZE = 8;
constexpr uint32_t THREAD_POST_SYNC = 0x200;

struct THREAD_MESSAGE {
    uintptr_t word1;
    uintptr_t word2;
};

struct THREAD_QUEUE {
    uint32_t freeCount;   // 8 when empty, 0 when full
    uint32_t writeIndex;  // 0-7
    uint32_t readIndex;   // 0-7
    LOCK_RECORD* lock;
    EVENT_RECORD* posted;  // set after every post
    EVENT_RECORD* freed;   // set after every take
    THREAD_MESSAGE entries[THREAD_QUEUE_SIZE];
};

// Clears the queue, sets the free count to 8 and creates its lock and events.
// 1 done, 0 when a lock or an event could not be had (nothing is kept then).
int THREAD_initQueue(THREAD_QUEUE* queue);
// Deletes the lock, closes both events and clears the queue.
void THREAD_releaseRecord(THREAD_QUEUE* queue);

// Posts to the thread's queue (the calling thread's when null); nothing
// happens when there is no such record.
void THREAD_postMessage(THREAD_RECORD* record, uintptr_t word1, uintptr_t word2, uint32_t flags);

// Takes the next message of the calling thread's own queue, waiting for one.
// 1 done; 0 (message untouched) when the calling thread has no record.
int THREAD_getMessage(THREAD_MESSAGE* message);

// Whether the queue is empty; with wait set, first waits until it is. True
// when the record is null and the calling thread has none.
int THREAD_isQueueEmpty(THREAD_RECORD* record, int wait);

// Messages waiting in the queue (for tests and statistics).
uint32_t THREAD_countQueued(THREAD_RECORD* record);
