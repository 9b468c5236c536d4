/*
 * Implements events and blocking waits on the one process-wide dispatcher lock and condition. A
 * handle is first turned into a shared object, which keeps the object alive for the call, and its
 * state is then read or changed under the lock. Setting an event wakes every sleeper, and each
 * woken waiter rechecks its own objects, because the condition does not say what changed. Thread
 * ends take part through the same WaitableObject interface, so the wait loop treats them like
 * events.
 */
#include "platform/kernel/sync.h"

#include "platform/kernel/handle_table.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/threads.h"
#include "platform/kernel/wait_dispatcher.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

class EventObject final : public WaitableObject {
public:
    EventObject(bool manual, bool initial)
        : WaitableObject(KernelObjectKind::Event), manualReset(manual), signalled(initial) {}
    bool isSignalled() const override { return signalled; }
    // The waiter that takes an auto-reset signal clears it in the same critical section, so one
    // signal satisfies one wait. A manual-reset event stays signalled until ResetEvent.
    void onWaitSatisfied() override {
        if (!manualReset) signalled = false;
    }

    const bool manualReset;
    bool signalled;  // guarded by the dispatcher lock
};

using EventNames = PlatformMap<PlatformString, std::weak_ptr<EventObject>>;

// Named events, under the dispatcher lock. Never destroyed (see the handle table).
EventNames& eventNames() {
    static EventNames* names = new (std::malloc(sizeof(EventNames))) EventNames();
    return *names;
}

std::shared_ptr<WaitableObject> waitableFromHandle(HANDLE handle) {
    if (handle == GetCurrentThread()) return THREADS_currentObject();
    std::shared_ptr<KernelObject> object = HANDLETABLE_get(handle);
    if (!object || (object->kind() != KernelObjectKind::Thread && object->kind() != KernelObjectKind::Event)) {
        // The kind check is what makes the static cast below valid.
        return nullptr;
    }
    return std::static_pointer_cast<WaitableObject>(object);
}

BOOL setEventState(HANDLE event, bool signalled) {
    std::shared_ptr<EventObject> object = HANDLETABLE_getAs<EventObject>(event, KernelObjectKind::Event);
    if (!object) return FALSE;
    {
        std::lock_guard<std::mutex> lock(DISPATCHER_mutex());
        object->signalled = signalled;
    }
    // The state changed under the lock, so a waiter either saw it in its check or is asleep and
    // gets this wake-up. A reset can satisfy no wait and wakes nobody.
    if (signalled) DISPATCHER_condition().notify_all();
    return TRUE;
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    std::shared_ptr<EventObject> object;
    bool existed = false;
    if (name && name[0] != '\0') {
        if (std::strlen(name) >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(DISPATCHER_mutex());
        // Lookup and creation share one lock hold, so two threads cannot both create the same
        // name. The map holds weak pointers: once the last owner is gone, lock() gives null and
        // the entry is refilled with a new event.
        std::weak_ptr<EventObject>& entry = eventNames()[PlatformString(name)];
        object = entry.lock();
        existed = object != nullptr;
        if (!object) {
            object = PLATFORM_makeShared<EventObject>(manualReset != FALSE, initialState != FALSE);
            entry = object;
        }
    } else {
        object = PLATFORM_makeShared<EventObject>(manualReset != FALSE, initialState != FALSE);
    }
    HANDLE handle = HANDLETABLE_add(object);
    if (handle) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL SetEvent(HANDLE event) {
    return setEventState(event, true);
}

BOOL ResetEvent(HANDLE event) {
    return setEventState(event, false);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::shared_ptr<WaitableObject> objects[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = waitableFromHandle(handles[i]);
        if (!objects[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        // Compares objects, not handles, so two handles to one event are caught as well. Waiting
        // for any object allows duplicates.
        for (DWORD j = 0; waitAll && j < i; ++j) {
            if (objects[j] == objects[i]) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return WAIT_FAILED;
            }
        }
    }

    // Fixed once, so wake-ups meant for others do not lengthen the wait: a 50 ms wait woken after
    // 20 ms sleeps at most 30 ms more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    DWORD result = WAIT_TIMEOUT;
    {
        std::unique_lock<std::mutex> lock(DISPATCHER_mutex());
        for (;;) {
            if (waitAll) {
                bool every = true;
                // Looks at every object before taking any signal, so a wait-all that has to go on
                // waiting consumes nothing.
                for (DWORD i = 0; i < count && every; ++i) every = objects[i]->isSignalled();
                if (every) {
                    for (DWORD i = 0; i < count; ++i) objects[i]->onWaitSatisfied();
                    result = WAIT_OBJECT_0;
                    break;
                }
            } else {
                DWORD found = count;
                for (DWORD i = 0; i < count && found == count; ++i) {
                    if (objects[i]->isSignalled()) found = i;
                }
                if (found < count) {
                    objects[found]->onWaitSatisfied();
                    result = WAIT_OBJECT_0 + found;
                    break;
                }
            }
            // The time-out is tested after the objects, so 0 milliseconds still polls them once.
            if (milliseconds == INFINITE) {
                DISPATCHER_condition().wait(lock);
            } else if (milliseconds == 0 || std::chrono::steady_clock::now() >= deadline) {
                break;
            } else {
                DISPATCHER_condition().wait_until(lock, deadline);
            }
        }
    }
    // Called after the lock's scope has closed, because it takes the same non-recursive mutex.
    THREADS_honourPendingSuspend();
    return result;
}
