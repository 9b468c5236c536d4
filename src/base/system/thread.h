// Threads: the registry of every thread the base library knows (the main
// thread first, then each worker it starts), their records, and starting,
// steering and stopping workers.
//
// A record carries the thread's priority level and state flags, its
// eight-entry message queue (thread_queue.h), its default memory pool state
// (the memory layer asks the registry for the calling thread's pools) and its
// current directory. Records live in one shared block list. A worker's record
// stays registered after its procedure returns (finished) until THREAD_stop or
// the next THREAD_start frees it; a caller that keeps a record pointer must not
// use it after that.
//
// Every operation that takes a record accepts null for the calling thread and
// does nothing (0, or the stated default) when that thread has no record.
//
// Suspending and resuming behave like a per-thread semaphore: a resume that
// arrives before the thread suspends itself is kept, so a worker that signals
// "done" and then suspends cannot miss the resume that answers it.
#pragma once

#include "base/memory/memory_pool.h"
#include "base/system/thread_queue.h"
#include "platform/win_types.h"

#include <cstddef>
#include <cstdint>

struct EVENT_RECORD;

// Flags word: bits 0-7 the priority level; the others below. The top bit is
// the registry's used mark.
constexpr uint32_t THREAD_PRIORITY_MASK = 0xFF;
constexpr uint32_t THREAD_SUSPENDED = 0x100;
constexpr uint32_t THREAD_STOP_REQUESTED = 0x800;

// THREAD_start flags: the priority level in the low byte, and a start in the
// suspended state.
constexpr uint32_t THREAD_START_SUSPENDED = THREAD_SUSPENDED;

// Priority levels; any other value applies normal priority (and is kept).
constexpr uint32_t THREAD_LEVEL_NORMAL = 0;
constexpr uint32_t THREAD_LEVEL_LOWEST = 1;
constexpr uint32_t THREAD_LEVEL_BELOW_NORMAL = 2;
constexpr uint32_t THREAD_LEVEL_ABOVE_NORMAL = 3;
constexpr uint32_t THREAD_LEVEL_HIGHEST = 4;

constexpr size_t THREAD_DIRECTORY_SIZE = 276;
constexpr const char* THREAD_START_DIRECTORY = "//exec";
constexpr const char* THREAD_MAIN_NAME = "Main Thread";

using THREAD_PROCEDURE = DWORD (*)(void* argument);

// The first three words are read by registry searches on any thread while the
// record's own thread and its starter change them without the registry's lock:
// they are read and written only atomically (the flags word is also the
// registry's used mark, see block_list.h). The rest of the record belongs to
// the thread and to whoever starts or stops it.
struct THREAD_RECORD {
    uint32_t flags;     // see above
    uint32_t threadId;  // the registry key
    uint32_t finished;  // bit 0: the procedure has returned; other bits: the registry's own
    THREAD_QUEUE queue;
    HANDLE handle;  // the main thread's is the current-thread pseudo handle
    MEM_THREAD_POOLS pools;
    char directory[THREAD_DIRECTORY_SIZE];
    const char* name;  // the caller's text, not copied
    // Resume bookkeeping (see the header comment).
    EVENT_RECORD* resumeEvent;
    uint32_t started;           // the platform thread has been let go once
    uint32_t externalSuspends;  // suspensions made by other threads, not yet resumed
};

// --- Creation and the registry -------------------------------------------------

// Creates a suspended platform thread running procedure(argument) through
// THREAD_entry (the base library starts first when it has not). Stores the
// handle and returns the thread id; 0 (handle null) on failure.
DWORD THREAD_create(HANDLE* handle, THREAD_PROCEDURE procedure, void* argument);

// The platform entry of every worker: the start record is freed, COM is
// initialised for the thread around the procedure, and the thread's record is
// marked finished when it returns. Returns the procedure's result.
DWORD WINAPI THREAD_entry(LPVOID startRecord);

// Frees the records of finished threads, then registers a new thread running
// procedure(argument) with the priority level flags & 255, the main heap as its
// pool, "//exec" as its directory and a fresh queue. It runs at once unless
// flags has THREAD_START_SUSPENDED. The spare word is not used. Null on failure.
THREAD_RECORD* THREAD_start(THREAD_PROCEDURE procedure, uint32_t flags, uint32_t spare, void* argument,
                            const char* name);
THREAD_RECORD* THREAD_start(THREAD_PROCEDURE procedure, void* argument, const char* name);
THREAD_RECORD* THREAD_start(THREAD_PROCEDURE procedure);

// Creates the registry and registers the calling thread as "Main Thread"
// (start-up, once).
void THREAD_initMain();
// Forgets the registry (shutdown, once every other thread has stopped): its lock goes with the
// others, and the next start-up makes it anew.
void THREAD_closeRegistry();
// Counts the registry's closes. Every record goes with the registry, and the next start-up hands
// the same slots out again: a holder that keeps a thread's record across calls (a loader thread
// started once and resumed for each request) notes the count it started the thread under and
// starts a new thread once the count has moved on.
uint32_t THREAD_registryGeneration();

// The calling thread's record, found by its id; null when not registered.
THREAD_RECORD* THREAD_getRecord();
// The record of the thread with that id, or null.
THREAD_RECORD* THREAD_findRecord(DWORD threadId);
// Registered records (for tests and statistics).
uint32_t THREAD_countRecords();

// -1 when the calling thread has no record.
int64_t THREAD_getId(THREAD_RECORD* record);
uint32_t THREAD_getPriority(THREAD_RECORD* record);
int THREAD_isSuspended(THREAD_RECORD* record);
int THREAD_isStopRequested(THREAD_RECORD* record);
int THREAD_isFinished(THREAD_RECORD* record);
// The address of the calling thread's pool state plus offset; null when unregistered.
void* THREAD_getPoolState(size_t offset);
// The thread's current directory buffer (THREAD_DIRECTORY_SIZE bytes), or null.
char* THREAD_getDirectory(THREAD_RECORD* record);
const char* THREAD_getName(THREAD_RECORD* record);
HANDLE THREAD_getHandle(THREAD_RECORD* record);

// Stores the level in the low byte of the flags and applies it. 1 done.
int THREAD_setPriorityLevel(THREAD_RECORD* record, uint32_t level);
// Applies a level to the thread in the handle slot; a slot holding null is
// first filled with the current-thread pseudo handle. 1 done.
int THREAD_setPriority(uint32_t level, HANDLE* handleSlot);
// The platform priority a level applies.
int THREAD_platformPriority(uint32_t level);

// Suspending the calling thread returns once another thread resumes it (or at
// once when a resume is already waiting). Another thread is stopped at its next
// sleep or wait. Both return 1, or 0 without a record.
int THREAD_suspend(THREAD_RECORD* record);
int THREAD_resume(THREAD_RECORD* record);

// Sets the finished word of the record with that id.
void THREAD_markFinished(DWORD threadId);

// Requests the stop (worker loops test THREAD_isStopRequested). When the
// thread has finished, also closes its handle, releases its queue and frees the
// record: 1; otherwise 0 (also while a THREAD_stopAndWait caller holds it).
int THREAD_stop(THREAD_RECORD* record);

// Requests the stop, resumes the thread when it is suspended, waits for its
// procedure to return and frees the record. The record is the caller's from
// the call until the return: nothing else frees or reuses it meanwhile. 1 done;
// 0 for no record, the calling thread's own record, the main thread's, or a
// record another caller is already stopping and waiting for or freeing.
int THREAD_stopAndWait(THREAD_RECORD* record);

// Frees the record of every finished thread.
void THREAD_reapFinished();

// For every record: pool state back to the main heap, directory "//exec".
void THREAD_resetDirectories();

// --- Sleeping and thin handle wrappers ------------------------------------------

// Sleep(ms); returns ms.
uint32_t SYS_sleep(uint32_t milliseconds);
// Sleeps only when ms is not 0; returns ms.
uint32_t SYS_sleepIfNonZero(uint32_t milliseconds);
// Gives up the rest of the time slice.
void SYS_yield();

int THREAD_closeHandle(HANDLE handle);
DWORD THREAD_resumeHandle(HANDLE handle);
DWORD THREAD_suspendHandle(HANDLE handle);

// The given record, or the calling thread's when it is null: calls that take a
// thread record accept null for "this thread".
inline THREAD_RECORD* THREAD_recordOrCaller(THREAD_RECORD* record) {
    return record != nullptr ? record : THREAD_getRecord();
}
