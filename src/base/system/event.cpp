#include "base/system/event.h"

#include "base/memory/block_list.h"
#include "platform/windows.h"

#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kFirstCount = 32;
constexpr uint32_t kGrowth = 16;

alignas(16) unsigned char g_storage[BLOCKLIST_storageSize(kFirstCount, sizeof(EVENT_RECORD))];
BLOCKLIST* g_list;
// Guards the creation and destruction of the list itself; the list is shared,
// so taking and returning records is locked by the list.
std::mutex g_listGuard;

BLOCKLIST* createListLocked() {
    std::memset(g_storage, 0, sizeof(g_storage));
    g_list = BLOCKLIST_create(g_storage, kFirstCount, sizeof(EVENT_RECORD), BLOCKLIST_USED_TOP_BIT, kGrowth,
                              BLOCKLIST_RECORDED_OPTION | BLOCKLIST_SHARED, "EVENTS");
    return g_list;
}

BLOCKLIST* list() {
    std::lock_guard<std::mutex> guard(g_listGuard);
    return g_list != nullptr ? g_list : createListLocked();
}

int closeHandle(BLOCKLIST*, void* item, void*) {
    auto* event = static_cast<EVENT_RECORD*>(item);
    if (event->handle != nullptr) {
        CloseHandle(event->handle);
        event->handle = nullptr;
    }
    return 0;
}

}  // namespace

void EVENT_initList() {
    std::lock_guard<std::mutex> guard(g_listGuard);
    if (g_list == nullptr) {
        createListLocked();
    }
}

EVENT_RECORD* EVENT_create() {
    BLOCKLIST* events = list();
    if (events == nullptr) {
        return nullptr;
    }
    auto* event = static_cast<EVENT_RECORD*>(BLOCLIST_alloc(events));
    if (event == nullptr) {
        return nullptr;
    }
    event->handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (event->handle == nullptr) {
        BLOCKLIST_free(events, event);
        return nullptr;
    }
    return event;
}

int EVENT_set(EVENT_RECORD* event) {
    return event != nullptr && SetEvent(event->handle) ? 1 : 0;
}

int EVENT_wait(EVENT_RECORD* event) {
    return event != nullptr && WaitForSingleObject(event->handle, INFINITE) == WAIT_OBJECT_0 ? 1 : 0;
}

void EVENT_close(EVENT_RECORD* event) {
    if (event == nullptr) {
        return;
    }
    closeHandle(nullptr, event, nullptr);
    std::lock_guard<std::mutex> guard(g_listGuard);
    if (g_list != nullptr) {
        BLOCKLIST_free(g_list, event);
    }
}

void EVENT_closeAll() {
    std::lock_guard<std::mutex> guard(g_listGuard);
    if (g_list == nullptr) {
        return;
    }
    BLOCKLIST_find(g_list, closeHandle, nullptr);
    BLOCKLIST_destroy(g_list);
    g_list = nullptr;
}

uint32_t EVENT_countOpen() {
    std::lock_guard<std::mutex> guard(g_listGuard);
    return g_list != nullptr ? BLOCKLIST_countUsed(g_list) : 0;
}
