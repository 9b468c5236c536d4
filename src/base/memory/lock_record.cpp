#include "base/memory/lock_record.h"

#include "base/memory/block_list.h"

#include <atomic>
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
    if (lock != nullptr) {
        InitializeCriticalSection(&lock->section);
    }
    return lock;
}

void LOCK_delete(LOCK_RECORD* lock) {
    if (lock == nullptr) {
        return;
    }
    DeleteCriticalSection(&lock->section);
    std::lock_guard<std::mutex> guard(g_listGuard);
    if (g_list != nullptr) {
        BLOCKLIST_free(g_list, lock);
    }
}

void LOCK_enter(LOCK_RECORD* lock) {
    EnterCriticalSection(&lock->section);
}

int LOCK_tryEnter(LOCK_RECORD* lock) {
    return TryEnterCriticalSection(&lock->section);
}

void LOCK_leave(LOCK_RECORD* lock) {
    LeaveCriticalSection(&lock->section);
}

namespace {

int deleteSection(BLOCKLIST*, void* item, void*) {
    DeleteCriticalSection(&static_cast<LOCK_RECORD*>(item)->section);
    return 0;
}

}  // namespace

void LOCK_deleteAll() {
    std::lock_guard<std::mutex> guard(g_listGuard);
    if (g_list == nullptr) {
        return;
    }
    BLOCKLIST_find(g_list, deleteSection, nullptr);
    BLOCKLIST_destroy(g_list);
    g_list = nullptr;
    g_listGeneration.fetch_add(1, std::memory_order_acq_rel);
}

uint32_t LOCK_listGeneration() {
    return g_listGeneration.load(std::memory_order_acquire);
}

uint32_t LOCK_countTaken() {
    std::lock_guard<std::mutex> guard(g_listGuard);
    return g_list != nullptr ? BLOCKLIST_countUsed(g_list) : 0;
}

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
