/*
 * Hands out critical sections from one block list and counts the enters on each. The list is
 * created in static storage at first use, under a mutex that guards taking and returning records
 * but not entering them. Tear-down deletes the sections, drops the list and moves a generation
 * number on, so that holders can tell a stale record; a later create then builds a new list.
 */
#include "base/memory/lock_record.h"

#include "base/memory/block_list.h"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kFirstCount = 32;
constexpr uint32_t kGrowth = 16;

alignas(16) unsigned char g_storage[BLOCKLIST_storageSize(kFirstCount, sizeof(LOCK_RECORD))];
BLOCKLIST* g_list;

// The list itself is not shared (its records are the locks), so taking and
// returning records is serialised here. A plain mutex: it needs no set-up and
// never allocates, which the memory layer relies on while it starts.
std::mutex g_listGuard;
std::atomic<uint32_t> g_listGeneration{0};

// Call with g_listGuard held. The storage is zeroed at each creation, since after a tear-down it
// may still hold earlier records.
BLOCKLIST* listLocked() {
    if (g_list == nullptr) {
        std::memset(g_storage, 0, sizeof(g_storage));
        g_list = BLOCKLIST_create(g_storage, kFirstCount, sizeof(LOCK_RECORD), BLOCKLIST_USED_TOP_BIT, kGrowth,
                                  BLOCKLIST_RECORDED_OPTION, nullptr);
    }
    return g_list;
}

}  // namespace

void LOCK_initList() {
    std::lock_guard<std::mutex> guard(g_listGuard);
    listLocked();
}

LOCK_RECORD* LOCK_create() {
    LOCK_RECORD* lock;
    {
        std::lock_guard<std::mutex> guard(g_listGuard);
        BLOCKLIST* list = listLocked();
        lock = list != nullptr ? static_cast<LOCK_RECORD*>(BLOCLIST_alloc(list)) : nullptr;
    }
    // The record is already taken, so it can be set up outside the guard. The count is reset
    // because a reused record may carry an old one.
    if (lock != nullptr) {
        lock->entered = 0;
        InitializeCriticalSection(&lock->section);
    }
    return lock;
}

void LOCK_delete(LOCK_RECORD* lock) {
    if (lock == nullptr) {
        return;
    }
    // Done before the record goes back, as another thread may take and initialise it from then on.
    DeleteCriticalSection(&lock->section);
    std::lock_guard<std::mutex> guard(g_listGuard);
    if (g_list != nullptr) {
        BLOCKLIST_free(g_list, lock);
    }
}

void LOCK_enter(LOCK_RECORD* lock) {
    EnterCriticalSection(&lock->section);
    // Counted only once the section is held, and LOCK_leave counts down before giving it up: two
    // nested enters give 2, and two leaves bring it back to 0. The atomic access lets
    // LOCK_deleteAll read the count without entering the section.
    std::atomic_ref<uint32_t>(lock->entered).fetch_add(1, std::memory_order_relaxed);
}

int LOCK_tryEnter(LOCK_RECORD* lock) {
    const int taken = TryEnterCriticalSection(&lock->section);
    if (taken) std::atomic_ref<uint32_t>(lock->entered).fetch_add(1, std::memory_order_relaxed);
    return taken;
}

void LOCK_leave(LOCK_RECORD* lock) {
    std::atomic_ref<uint32_t>(lock->entered).fetch_sub(1, std::memory_order_relaxed);
    LeaveCriticalSection(&lock->section);
}

namespace {

int deleteSection(BLOCKLIST*, void* item, void* stillEntered) {
    auto* lock = static_cast<LOCK_RECORD*>(item);
    if (std::atomic_ref<uint32_t>(lock->entered).load(std::memory_order_relaxed) != 0) {
        ++*static_cast<uint32_t*>(stillEntered);
    }
    DeleteCriticalSection(&lock->section);
    return 0;
}

}  // namespace

void LOCK_deleteAll() {
    std::lock_guard<std::mutex> guard(g_listGuard);
    if (g_list == nullptr) {
        return;
    }
    uint32_t stillEntered = 0;
    // The sections live inside the list's records, so they are deleted before the list is
    // destroyed.
    BLOCKLIST_find(g_list, deleteSection, &stillEntered);
    BLOCKLIST_destroy(g_list);
    g_list = nullptr;
    g_listGeneration.fetch_add(1, std::memory_order_acq_rel);
    if (stillEntered != 0) {
        // The messages and the debug output are closed by now: stderr is what is left.
        std::fprintf(stderr,
                     "LOCK_deleteAll > %u lock records are still entered; their holders will leave deleted locks\n",
                     stillEntered);
        assert(stillEntered == 0);
    }
}

uint32_t LOCK_listGeneration() {
    return g_listGeneration.load(std::memory_order_acquire);
}

uint32_t LOCK_countTaken() {
    std::lock_guard<std::mutex> guard(g_listGuard);
    return g_list != nullptr ? BLOCKLIST_countUsed(g_list) : 0;
}

// Sections set up here belong to the caller and carry no count, so LOCK_deleteAll neither deletes
// nor reports them.
void CRITSEC_init(CRITICAL_SECTION* section) {
    InitializeCriticalSection(section);
}

void CRITSEC_delete(CRITICAL_SECTION* section) {
    DeleteCriticalSection(section);
}

void CRITSEC_enter(CRITICAL_SECTION* section) {
    EnterCriticalSection(section);
}

int CRITSEC_tryEnter(CRITICAL_SECTION* section) {
    return TryEnterCriticalSection(section);
}

void CRITSEC_leave(CRITICAL_SECTION* section) {
    LeaveCriticalSection(section);
}
