/*
 * Hands out auto-reset events as records of one shared block list, made on first use over static
 * storage. The mutex guards the list pointer, while the list's own lock covers taking records.
 * EVENT_create uses the list after dropping the mutex, so EVENT_closeAll must wait until no thread
 * is creating, setting or waiting on events.
 */
#include "base/system/event.h"

#include "base/memory/block_list.h"
#include "platform/windows.h"

#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kFirstEventCount = 32;
constexpr uint32_t kEventGrowth = 16;

alignas(16) unsigned char g_eventStorage[BLOCKLIST_storageSize(kFirstEventCount, sizeof(EVENT_RECORD))];
BLOCKLIST* g_eventList;
// Guards the creation and destruction of the list itself; the list is shared,
// so taking and returning records is locked by the list.
std::mutex g_eventListGuard;

BLOCKLIST* createListLocked() {
    // Runs with the guard held. The storage may still hold records of a list destroyed earlier, so
    // it is zeroed before reuse.
    std::memset(g_eventStorage, 0, sizeof(g_eventStorage));
    g_eventList = BLOCKLIST_create(g_eventStorage, kFirstEventCount, sizeof(EVENT_RECORD), BLOCKLIST_USED_TOP_BIT,
                                   kEventGrowth, BLOCKLIST_RECORDED_OPTION | BLOCKLIST_SHARED, "EVENTS");
    return g_eventList;
}

BLOCKLIST* list() {
    std::lock_guard<std::mutex> guard(g_eventListGuard);
    return g_eventList != nullptr ? g_eventList : createListLocked();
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
    std::lock_guard<std::mutex> guard(g_eventListGuard);
    if (g_eventList == nullptr) {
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
        // Without a handle the record goes back at once, so the failure uses up no slot.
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
    // The handle goes before the record: once freed, the record may be handed out again, and
    // closing then would hit the new owner's handle.
    closeHandle(nullptr, event, nullptr);
    std::lock_guard<std::mutex> guard(g_eventListGuard);
    if (g_eventList != nullptr) {
        BLOCKLIST_free(g_eventList, event);
    }
}

void EVENT_closeAll() {
    std::lock_guard<std::mutex> guard(g_eventListGuard);
    if (g_eventList == nullptr) {
        return;
    }
    // Handles come first, while the list can still reach its records.
    BLOCKLIST_find(g_eventList, closeHandle, nullptr);
    BLOCKLIST_destroy(g_eventList);
    g_eventList = nullptr;
}

uint32_t EVENT_countOpen() {
    std::lock_guard<std::mutex> guard(g_eventListGuard);
    return g_eventList != nullptr ? BLOCKLIST_countUsed(g_eventList) : 0;
}
