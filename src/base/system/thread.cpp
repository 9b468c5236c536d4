// Thread registry and records; starting, suspending, resuming and stopping
// workers; the memory layer's per-thread pools; sleeping.
//
// Sections: registry; the memory layer's locator; creation; queries; priority;
// suspend and resume; stop and reap; sleeping and handle wrappers.

#include "base/system/thread.h"

#include "base/memory/block_list.h"
#include "base/system/event.h"
#include "base/system/startup.h"
#include "platform/windows.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace {

// ---------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------

constexpr uint32_t kRecordsPerBlock = 16;
// Finished word: bit 0 once the procedure has returned; kReaped while the
// record is being freed; kWaited while a THREAD_stopAndWait caller owns the
// record. A waiter must still hold the record, handle included, after the
// worker has finished, so the reaper and THREAD_stop free only a record whose
// word is exactly kFinished.
constexpr uint32_t kFinished = 1;
constexpr uint32_t kReaped = 2;
constexpr uint32_t kWaited = 4;

alignas(16) unsigned char g_storage[BLOCKLIST_storageSize(kRecordsPerBlock, sizeof(THREAD_RECORD))];
std::atomic<BLOCKLIST*> g_registry{nullptr};
std::atomic<uint32_t> g_registryGeneration{0};

// The calling thread's record, kept by the thread itself for the memory layer,
// which asks for it inside every allocation and so must not take the registry's
// lock (a registry operation may allocate while holding it). Set when the
// thread's procedure starts, cleared before the record can be freed.
thread_local THREAD_RECORD* t_record;

struct StartRecord {
    THREAD_PROCEDURE procedure;
    void* argument;
};

std::atomic_ref<uint32_t> flagsOf(THREAD_RECORD* record) {
    return std::atomic_ref<uint32_t>(record->flags);
}

std::atomic_ref<uint32_t> finishedOf(THREAD_RECORD* record) {
    return std::atomic_ref<uint32_t>(record->finished);
}

std::atomic_ref<uint32_t> threadIdOf(THREAD_RECORD* record) {
    return std::atomic_ref<uint32_t>(record->threadId);
}

bool isCallersRecord(THREAD_RECORD* record) {
    return threadIdOf(record).load(std::memory_order_relaxed) == GetCurrentThreadId();
}

int matchId(BLOCKLIST*, void* item, void* argument) {
    auto* record = static_cast<THREAD_RECORD*>(item);
    return threadIdOf(record).load(std::memory_order_relaxed) == *static_cast<DWORD*>(argument) ? 1 : 0;
}

int matchFinished(BLOCKLIST*, void* item, void*) {
    auto* record = static_cast<THREAD_RECORD*>(item);
    return finishedOf(record).load(std::memory_order_acquire) == kFinished ? 1 : 0;
}

void setDirectory(THREAD_RECORD* record) {
    std::memset(record->directory, 0, sizeof(record->directory));
    std::strncpy(record->directory, THREAD_START_DIRECTORY, sizeof(record->directory) - 1);
}

// A used record with everything after its used mark cleared. Searches of the
// registry see it as soon as the list hands it out, so the words they read are
// cleared atomically; the list has already set the flags to the bare mark.
THREAD_RECORD* takeRecord() {
    BLOCKLIST* registry = g_registry.load(std::memory_order_acquire);
    auto* record = registry != nullptr ? static_cast<THREAD_RECORD*>(BLOCLIST_alloc(registry)) : nullptr;
    if (record != nullptr) {
        threadIdOf(record).store(0, std::memory_order_relaxed);
        finishedOf(record).store(0, std::memory_order_relaxed);
        auto* rest = reinterpret_cast<unsigned char*>(record) + offsetof(THREAD_RECORD, queue);
        std::memset(rest, 0, sizeof(*record) - offsetof(THREAD_RECORD, queue));
    }
    return record;
}

void freeRecord(THREAD_RECORD* record) {
    THREAD_releaseRecord(&record->queue);
    EVENT_close(record->resumeEvent);
    record->resumeEvent = nullptr;
    BLOCKLIST_free(g_registry.load(std::memory_order_acquire), record);
}

// Only one caller frees a finished record, even when reapers and an explicit
// stop meet on it; a record a waiter holds is left to the waiter.
bool freeIfFinished(THREAD_RECORD* record) {
    uint32_t finished = kFinished;
    if (!finishedOf(record).compare_exchange_strong(finished, kReaped, std::memory_order_acq_rel)) {
        return false;
    }
    CloseHandle(record->handle);
    record->handle = nullptr;
    freeRecord(record);
    return true;
}

// ---------------------------------------------------------------------------
// The memory layer's locator
// ---------------------------------------------------------------------------

MEM_THREAD_POOLS* locateThreadPools() {
    return t_record != nullptr ? &t_record->pools : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and the registry
// ---------------------------------------------------------------------------

DWORD THREAD_create(HANDLE* handle, THREAD_PROCEDURE procedure, void* argument) {
    SYS_init();
    if (handle != nullptr) {
        *handle = nullptr;
    }
    if (procedure == nullptr) {
        return 0;
    }
    auto* start = static_cast<StartRecord*>(MEM_alloc(sizeof(StartRecord), 0));
    if (start == nullptr) {
        return 0;
    }
    start->procedure = procedure;
    start->argument = argument;
    DWORD id = 0;
    HANDLE created = CreateThread(nullptr, 0, THREAD_entry, start, CREATE_SUSPENDED, &id);
    if (created == nullptr) {
        MEM_freeMemory(start);
        return 0;
    }
    if (handle != nullptr) {
        *handle = created;
    }
    return id;
}

DWORD WINAPI THREAD_entry(LPVOID startRecord) {
    auto* start = static_cast<StartRecord*>(startRecord);
    const StartRecord copy = *start;
    MEM_freeMemory(start);
    // The creator fills the record before it lets the thread go.
    t_record = THREAD_findRecord(GetCurrentThreadId());
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const DWORD result = copy.procedure(copy.argument);
    CoUninitialize();
    t_record = nullptr;
    THREAD_markFinished(GetCurrentThreadId());
    return result;
}

THREAD_RECORD* THREAD_start(THREAD_PROCEDURE procedure, uint32_t flags, uint32_t, void* argument, const char* name) {
    SYS_init();
    THREAD_reapFinished();
    THREAD_RECORD* record = takeRecord();
    if (record == nullptr) {
        return nullptr;
    }
    record->resumeEvent = EVENT_create();
    if (record->resumeEvent == nullptr || THREAD_initQueue(&record->queue) == 0) {
        freeRecord(record);
        return nullptr;
    }
    HANDLE handle = nullptr;
    const DWORD id = THREAD_create(&handle, procedure, argument);
    if (id == 0) {
        freeRecord(record);
        return nullptr;
    }
    threadIdOf(record).store(id, std::memory_order_relaxed);
    record->handle = handle;
    record->name = name;
    THREAD_setPriorityLevel(record, flags & THREAD_PRIORITY_MASK);
    MEM_initThreadPoolRecord(&record->pools);
    setDirectory(record);
    if ((flags & THREAD_START_SUSPENDED) != 0) {
        flagsOf(record).fetch_or(THREAD_SUSPENDED);
    } else {
        THREAD_resume(record);
    }
    return record;
}

THREAD_RECORD* THREAD_start(THREAD_PROCEDURE procedure, void* argument, const char* name) {
    return THREAD_start(procedure, 0, 0, argument, name);
}

THREAD_RECORD* THREAD_start(THREAD_PROCEDURE procedure) {
    return THREAD_start(procedure, 0, 0, nullptr, nullptr);
}

void THREAD_initMain() {
    if (g_registry.load(std::memory_order_acquire) == nullptr) {
        std::memset(g_storage, 0, sizeof(g_storage));
        g_registry.store(BLOCKLIST_create(g_storage, kRecordsPerBlock, sizeof(THREAD_RECORD), BLOCKLIST_USED_TOP_BIT,
                                          kRecordsPerBlock, BLOCKLIST_SHARED, "THREADS"),
                         std::memory_order_release);
    }
    THREAD_RECORD* record = takeRecord();
    if (record == nullptr) {
        return;
    }
    threadIdOf(record).store(GetCurrentThreadId(), std::memory_order_relaxed);
    record->name = THREAD_MAIN_NAME;
    record->handle = GetCurrentThread();
    record->started = 1;
    record->resumeEvent = EVENT_create();
    THREAD_initQueue(&record->queue);
    MEM_initThreadPoolRecord(&record->pools);
    setDirectory(record);
    THREAD_setPriorityLevel(record, THREAD_LEVEL_NORMAL);
    t_record = record;
    MEM_setThreadPoolsLocator(locateThreadPools);
}

void THREAD_closeRegistry() {
    t_record = nullptr;
    BLOCKLIST_destroy(g_registry.exchange(nullptr, std::memory_order_acq_rel));
    g_registryGeneration.fetch_add(1, std::memory_order_acq_rel);
}

uint32_t THREAD_registryGeneration() {
    return g_registryGeneration.load(std::memory_order_acquire);
}

THREAD_RECORD* THREAD_getRecord() {
    return THREAD_findRecord(GetCurrentThreadId());
}

THREAD_RECORD* THREAD_findRecord(DWORD threadId) {
    BLOCKLIST* registry = g_registry.load(std::memory_order_acquire);
    if (registry == nullptr) {
        return nullptr;
    }
    return static_cast<THREAD_RECORD*>(BLOCKLIST_find(registry, matchId, &threadId));
}

uint32_t THREAD_countRecords() {
    BLOCKLIST* registry = g_registry.load(std::memory_order_acquire);
    return registry != nullptr ? BLOCKLIST_countUsed(registry) : 0;
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

int64_t THREAD_getId(THREAD_RECORD* record) {
    record = THREAD_recordOrCaller(record);
    return record != nullptr ? int64_t{threadIdOf(record).load(std::memory_order_relaxed)} : -1;
}

uint32_t THREAD_getPriority(THREAD_RECORD* record) {
    record = THREAD_recordOrCaller(record);
    return record != nullptr ? flagsOf(record).load() & THREAD_PRIORITY_MASK : 0;
}

int THREAD_isSuspended(THREAD_RECORD* record) {
    record = THREAD_recordOrCaller(record);
    return record != nullptr && (flagsOf(record).load() & THREAD_SUSPENDED) != 0 ? 1 : 0;
}

int THREAD_isStopRequested(THREAD_RECORD* record) {
    record = THREAD_recordOrCaller(record);
    return record != nullptr && (flagsOf(record).load() & THREAD_STOP_REQUESTED) != 0 ? 1 : 0;
}

int THREAD_isFinished(THREAD_RECORD* record) {
    record = THREAD_recordOrCaller(record);
    return record != nullptr && (finishedOf(record).load(std::memory_order_acquire) & ~kWaited) != 0 ? 1 : 0;
}

void* THREAD_getPoolState(size_t offset) {
    THREAD_RECORD* record = THREAD_getRecord();
    return record != nullptr ? reinterpret_cast<unsigned char*>(&record->pools) + offset : nullptr;
}

char* THREAD_getDirectory(THREAD_RECORD* record) {
    record = THREAD_recordOrCaller(record);
    return record != nullptr ? record->directory : nullptr;
}

const char* THREAD_getName(THREAD_RECORD* record) {
    record = THREAD_recordOrCaller(record);
    return record != nullptr ? record->name : nullptr;
}

HANDLE THREAD_getHandle(THREAD_RECORD* record) {
    record = THREAD_recordOrCaller(record);
    return record != nullptr ? record->handle : nullptr;
}

// ---------------------------------------------------------------------------
// Priority
// ---------------------------------------------------------------------------

int THREAD_platformPriority(uint32_t level) {
    switch (level) {
        case THREAD_LEVEL_LOWEST: return THREAD_PRIORITY_LOWEST;
        case THREAD_LEVEL_BELOW_NORMAL: return THREAD_PRIORITY_BELOW_NORMAL;
        case THREAD_LEVEL_ABOVE_NORMAL: return THREAD_PRIORITY_ABOVE_NORMAL;
        case THREAD_LEVEL_HIGHEST: return THREAD_PRIORITY_HIGHEST;
        default: return THREAD_PRIORITY_NORMAL;
    }
}

int THREAD_setPriorityLevel(THREAD_RECORD* record, uint32_t level) {
    record = THREAD_recordOrCaller(record);
    if (record == nullptr) {
        return 0;
    }
    uint32_t flags = flagsOf(record).load();
    while (!flagsOf(record).compare_exchange_weak(flags,
                                                  (flags & ~THREAD_PRIORITY_MASK) | (level & THREAD_PRIORITY_MASK))) {
    }
    return THREAD_setPriority(level & THREAD_PRIORITY_MASK, &record->handle);
}

int THREAD_setPriority(uint32_t level, HANDLE* handleSlot) {
    if (handleSlot == nullptr) {
        return 0;
    }
    if (*handleSlot == nullptr) {
        *handleSlot = GetCurrentThread();
    }
    return SetThreadPriority(*handleSlot, THREAD_platformPriority(level)) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Suspend and resume
// ---------------------------------------------------------------------------

int THREAD_suspend(THREAD_RECORD* record) {
    record = THREAD_recordOrCaller(record);
    if (record == nullptr) {
        return 0;
    }
    flagsOf(record).fetch_or(THREAD_SUSPENDED);
    if (isCallersRecord(record)) {
        EVENT_wait(record->resumeEvent);
    } else {
        std::atomic_ref<uint32_t>(record->externalSuspends).fetch_add(1);
        SuspendThread(record->handle);
    }
    return 1;
}

int THREAD_resume(THREAD_RECORD* record) {
    record = THREAD_recordOrCaller(record);
    if (record == nullptr) {
        return 0;
    }
    flagsOf(record).fetch_and(~THREAD_SUSPENDED);
    std::atomic_ref<uint32_t> external(record->externalSuspends);
    uint32_t pending = external.load();
    if (std::atomic_ref<uint32_t>(record->started).exchange(1) == 0) {
        ResumeThread(record->handle);  // the suspension the thread was created with
    } else if (pending > 0 && external.compare_exchange_strong(pending, pending - 1)) {
        ResumeThread(record->handle);
    } else {
        EVENT_set(record->resumeEvent);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Stop and reap
// ---------------------------------------------------------------------------

void THREAD_markFinished(DWORD threadId) {
    if (THREAD_RECORD* record = THREAD_findRecord(threadId)) {
        if (record == t_record) {
            t_record = nullptr;
        }
        // A waiter's claim stays on the word.
        std::atomic_ref<uint32_t> finished = finishedOf(record);
        uint32_t word = finished.load(std::memory_order_relaxed);
        while ((word & (kFinished | kReaped)) == 0 &&
               !finished.compare_exchange_weak(word, word | kFinished, std::memory_order_acq_rel)) {
        }
    }
}

int THREAD_stop(THREAD_RECORD* record) {
    record = THREAD_recordOrCaller(record);
    if (record == nullptr) {
        return 0;
    }
    flagsOf(record).fetch_or(THREAD_STOP_REQUESTED);
    return freeIfFinished(record) ? 1 : 0;
}

int THREAD_stopAndWait(THREAD_RECORD* record) {
    record = THREAD_recordOrCaller(record);
    if (record == nullptr || isCallersRecord(record) || record->handle == GetCurrentThread()) {
        return 0;
    }
    // Claim the record before anything else: from here until it is freed below
    // neither the reaper (inside any thread's THREAD_start) nor THREAD_stop may
    // close its handle or hand it to a new thread. A record already being freed
    // or waited for belongs to someone else.
    std::atomic_ref<uint32_t> finished = finishedOf(record);
    uint32_t word = finished.load(std::memory_order_acquire);
    do {
        if ((word & (kReaped | kWaited)) != 0) {
            return 0;
        }
    } while (!finished.compare_exchange_weak(word, word | kWaited, std::memory_order_acq_rel));
    flagsOf(record).fetch_or(THREAD_STOP_REQUESTED);
    if ((flagsOf(record).load() & THREAD_SUSPENDED) != 0) {
        THREAD_resume(record);
    }
    WaitForSingleObject(record->handle, INFINITE);
    finished.store(kReaped, std::memory_order_release);
    CloseHandle(record->handle);
    record->handle = nullptr;
    freeRecord(record);
    return 1;
}

void THREAD_reapFinished() {
    BLOCKLIST* registry = g_registry.load(std::memory_order_acquire);
    if (registry == nullptr) {
        return;
    }
    // A record another thread is already freeing no longer matches, so the
    // walk always moves on.
    // The reaper only frees: by the time it acts on what the search found,
    // another reaper may have freed the record and a new thread taken it, and a
    // stop request would then land on that live thread.
    while (auto* record = static_cast<THREAD_RECORD*>(BLOCKLIST_find(registry, matchFinished, nullptr))) {
        freeIfFinished(record);
    }
}

void THREAD_resetDirectories() {
    BLOCKLIST* registry = g_registry.load(std::memory_order_acquire);
    if (registry == nullptr) {
        return;
    }
    BLOCKLIST_find(
        registry,
        [](BLOCKLIST*, void* item, void*) {
            auto* record = static_cast<THREAD_RECORD*>(item);
            MEM_initThreadPoolRecord(&record->pools);
            setDirectory(record);
            return 0;
        },
        nullptr);
}

// ---------------------------------------------------------------------------
// Sleeping and handle wrappers
// ---------------------------------------------------------------------------

uint32_t SYS_sleep(uint32_t milliseconds) {
    Sleep(milliseconds);
    return milliseconds;
}

uint32_t SYS_sleepIfNonZero(uint32_t milliseconds) {
    if (milliseconds != 0) {
        Sleep(milliseconds);
    }
    return milliseconds;
}

void SYS_yield() {
    Sleep(0);
}

int THREAD_closeHandle(HANDLE handle) {
    return CloseHandle(handle) ? 1 : 0;
}

DWORD THREAD_resumeHandle(HANDLE handle) {
    return ResumeThread(handle);
}

DWORD THREAD_suspendHandle(HANDLE handle) {
    return SuspendThread(handle);
}
