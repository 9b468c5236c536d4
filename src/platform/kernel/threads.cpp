/*
 * Runs the program's threads on detached std::threads and keeps a ThreadObject for each, whose
 * suspend count, exit code, priority and ended flag change under the dispatcher lock. CreateThread
 * starts a thread held; threadMain sets up its thread-local identity, waits for the count to reach
 * 0, runs the procedure, then records the result and wakes the waiters. Suspension is a counter
 * that a thread checks for itself, so ResumeThread has only to lower it and signal the shared
 * condition.
 */
#include "platform/kernel/threads.h"

#include "platform/kernel/handle_table.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/wait_dispatcher.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

namespace {

constexpr DWORD kFailed = 0xFFFFFFFFu;
inline const HANDLE kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

class ThreadObject final : public WaitableObject {
public:
    explicit ThreadObject(DWORD threadId) : WaitableObject(KernelObjectKind::Thread), id(threadId) {}
    // Never goes back to false, and this class leaves onWaitSatisfied as it is, so an ended thread
    // satisfies any number of waits.
    bool isSignalled() const override { return finished; }

    const DWORD id;
    // Guarded by the dispatcher lock.
    DWORD suspendCount = 0;
    bool finished = false;
    DWORD exitCode = STILL_ACTIVE;
    int priority = THREAD_PRIORITY_NORMAL;
};

std::atomic<DWORD> g_nextThreadId{4};
thread_local DWORD t_threadId = 0;

DWORD newThreadId() {
    DWORD id = g_nextThreadId.fetch_add(4, std::memory_order_relaxed);
    // Ids run 4, 8, 12 and so on. If the counter wraps to 0 the next value is taken, because 0
    // means "no id yet" in t_threadId.
    return id != 0 ? id : g_nextThreadId.fetch_add(4, std::memory_order_relaxed);
}

// The calling thread's object. Threads made by CreateThread get theirs at start;
// any other thread (the main thread, the timer thread) gets one on first need,
// and that one is marked ended when the thread goes away.
struct CurrentThread {
    std::shared_ptr<ThreadObject> object;
    bool adopted = false;

    ~CurrentThread() {
        // A thread made by CreateThread has already recorded its real exit code in threadMain;
        // only adopted threads are ended here.
        if (!object || !adopted) return;
        {
            std::lock_guard<std::mutex> lock(DISPATCHER_mutex());
            object->finished = true;
            object->exitCode = 0;
        }
        DISPATCHER_condition().notify_all();
    }
};
thread_local CurrentThread t_current;

std::shared_ptr<ThreadObject> currentThreadObject() {
    if (!t_current.object) {
        t_current.object = PLATFORM_makeShared<ThreadObject>(GetCurrentThreadId());
        t_current.adopted = true;
    }
    return t_current.object;
}

std::shared_ptr<ThreadObject> threadFromHandle(HANDLE thread) {
    if (thread == kCurrentThreadPseudoHandle) return currentThreadObject();
    return HANDLETABLE_getAs<ThreadObject>(thread, KernelObjectKind::Thread);
}

// The condition is shared with every other waiter, so the count is tested again after each
// wake-up. The wait releases the lock while the thread sleeps.
void waitWhileSuspended(ThreadObject& self, std::unique_lock<std::mutex>& lock) {
    while (self.suspendCount > 0) DISPATCHER_condition().wait(lock);
}

// Holds its own shared pointer, so the object outlives a handle closed while the thread runs.
void threadMain(std::shared_ptr<ThreadObject> self, LPTHREAD_START_ROUTINE startAddress, LPVOID parameter) {
    // Set before the procedure runs, so that GetCurrentThreadId inside it gives the id that
    // CreateThread reported.
    t_threadId = self->id;
    t_current.object = self;
    {
        std::unique_lock<std::mutex> lock(DISPATCHER_mutex());
        waitWhileSuspended(*self, lock);
    }
    DWORD exitCode = startAddress(parameter);
    {
        std::lock_guard<std::mutex> lock(DISPATCHER_mutex());
        // The code and the ended flag change in one lock hold, so whoever sees the thread ended
        // also reads its final exit code.
        self->exitCode = exitCode;
        self->finished = true;
    }
    DISPATCHER_condition().notify_all();
}

// Accepts -2 to 2 and the two outliers -15 and 15; 3 or -3 is refused.
bool isValidPriority(int priority) {
    return (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
           priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
}

}  // namespace

std::shared_ptr<WaitableObject> THREADS_currentObject() {
    return currentThreadObject();
}

void THREADS_honourPendingSuspend() {
    // Without an object no handle can refer to this thread, so nobody can have suspended it.
    if (!t_current.object) return;
    std::unique_lock<std::mutex> lock(DISPATCHER_mutex());
    waitWhileSuspended(*t_current.object, lock);
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE startAddress, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    if (!startAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = PLATFORM_makeShared<ThreadObject>(newThreadId());
    // Every thread starts held, so that it cannot finish before its creator has the handle.
    thread->suspendCount = 1;
    // The handle is made before the thread, so a failure here leaves no thread running.
    HANDLE handle = HANDLETABLE_add(thread);
    if (!handle) return nullptr;
    try {
        std::thread(threadMain, thread, startAddress, parameter).detach();
    } catch (...) {
        HANDLETABLE_remove(handle, KernelObjectKind::Thread);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Stored before the thread is released, so its procedure can already find the id there.
    if (threadId) *threadId = thread->id;
    // With CREATE_SUSPENDED the starting count of 1 stays, and the caller's first ResumeThread
    // lets the thread run.
    if ((creationFlags & CREATE_SUSPENDED) == 0) ResumeThread(handle);
    return handle;
}

DWORD ResumeThread(HANDLE thread) {
    std::shared_ptr<ThreadObject> object = threadFromHandle(thread);
    if (!object) return kFailed;
    DWORD previous;
    {
        std::lock_guard<std::mutex> lock(DISPATCHER_mutex());
        previous = object->suspendCount;
        if (previous > 0) --object->suspendCount;
    }
    // Only the step from 1 to 0 frees a thread; from 3 to 2, or at 0 already, there is nobody to
    // wake.
    if (previous == 1) DISPATCHER_condition().notify_all();
    return previous;
}

DWORD SuspendThread(HANDLE thread) {
    std::shared_ptr<ThreadObject> object = threadFromHandle(thread);
    if (!object) return kFailed;
    std::unique_lock<std::mutex> lock(DISPATCHER_mutex());
    DWORD previous = object->suspendCount;
    if (previous >= MAXIMUM_SUSPEND_COUNT) {
        SetLastError(ERROR_SIGNAL_REFUSED);
        return kFailed;
    }
    ++object->suspendCount;
    // A thread suspending itself parks here and returns once resumed. For another thread the count
    // is merely raised, and the target stops at its next check.
    if (object->id == GetCurrentThreadId()) waitWhileSuspended(*object, lock);
    return previous;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    std::shared_ptr<ThreadObject> object = threadFromHandle(thread);
    if (!object) return FALSE;
    if (!isValidPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(DISPATCHER_mutex());
    object->priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    std::shared_ptr<ThreadObject> object = threadFromHandle(thread);
    if (!object) return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard<std::mutex> lock(DISPATCHER_mutex());
    return object->priority;
}

DWORD GetCurrentThreadId() {
    // No allocation here: the memory pools ask for the thread id inside operator new.
    if (t_threadId == 0) t_threadId = newThreadId();
    return t_threadId;
}

HANDLE GetCurrentThread() {
    return kCurrentThreadPseudoHandle;
}

DWORD GetThreadId(HANDLE thread) {
    std::shared_ptr<ThreadObject> object = threadFromHandle(thread);
    // 0 can stand for failure because newThreadId never hands it out.
    return object ? object->id : 0;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    std::shared_ptr<ThreadObject> object = threadFromHandle(thread);
    if (!object) return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(DISPATCHER_mutex());
    *exitCode = object->exitCode;
    return TRUE;
}

BOOL SwitchToThread() {
    THREADS_honourPendingSuspend();
    sched_yield();
    return TRUE;
}

int PLATFORM_usableCores() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(1, CPU_COUNT(&mask));
    // More processors than a cpu_set_t holds: ask with a mask as large as the kernel's.
    for (int processors = 2 * CPU_SETSIZE; processors <= (1 << 16); processors *= 2) {
        // The call fails with EINVAL when the mask is smaller than the kernel's, so the size
        // doubles up to 65536 processors; any other error ends the search.
        cpu_set_t* large = CPU_ALLOC(processors);
        if (!large) break;
        const size_t size = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(size, large);
        const int got = sched_getaffinity(0, size, large);
        const int count = got == 0 ? CPU_COUNT_S(size, large) : 0;
        CPU_FREE(large);
        if (got == 0) return std::max(1, count);
        if (errno != EINVAL) break;
    }
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
