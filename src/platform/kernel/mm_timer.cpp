/*
 * Runs every timer on one detached thread, which the first accepted timeSetEvent starts. The
 * timers live in a map under the service mutex; the thread sleeps until the earliest due time,
 * takes that entry and runs its callback with the mutex released, so a callback may itself set and
 * kill timers. runningId marks the callback in progress, which lets timeKillEvent wait for its
 * return.
 */
#include "platform/kernel/mm_timer.h"

#include "platform/kernel/sync.h"
#include "platform/kernel/time.h"
#include "platform/platform_allocator.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT kMaximumDelay = 1000000;

struct TimerEntry {
    Clock::time_point due;
    UINT period = 0;
    bool periodic = false;
    bool setsEvent = false;
    LPTIMECALLBACK callback = nullptr;
    DWORD_PTR user = 0;
};

struct TimerService {
    std::mutex mutex;
    std::condition_variable wake;          // the timer thread waits for the next due time
    std::condition_variable callbackDone;  // killers wait for a running callback to return
    PlatformMap<UINT, TimerEntry> timers;
    UINT nextId = 1;
    // 0 while no callback runs; no timer ever gets id 0, so the two cannot be confused.
    UINT runningId = 0;
    bool threadStarted = false;
    std::thread::id timerThread;
};

// Never destroyed: the timer thread runs until the process ends.
TimerService& service() {
    static TimerService* instance = new (std::malloc(sizeof(TimerService))) TimerService();
    return *instance;
}

void timerThreadMain() {
    TimerService& s = service();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.timerThread = std::this_thread::get_id();
    for (;;) {
        if (s.timers.empty()) {
            s.wake.wait(lock);
            continue;
        }
        // The map is keyed by id and not by due time, so the earliest timer is found by a scan.
        auto next = s.timers.begin();
        for (auto it = s.timers.begin(); it != s.timers.end(); ++it) {
            if (it->second.due < next->second.due) next = it;
        }
        Clock::time_point now = Clock::now();
        if (now < next->second.due) {
            // A copy: the entry may be killed (and freed) while this thread waits.
            const Clock::time_point due = next->second.due;
            s.wake.wait_until(lock, due);
            continue;
        }
        UINT id = next->first;
        // A copy, since the entry is erased below or may be killed by another thread once the
        // mutex is released.
        TimerEntry entry = next->second;
        if (entry.periodic) {
            // Keep the beat of the period; after a long stall, start again from now.
            next->second.due += std::chrono::milliseconds(entry.period);
            // With a period of 10 ms, a timer due at 100 and run at 103 is next due at 110. Run at
            // 150, that beat is already past and moves to 150, so missed beats do not pile up.
            if (next->second.due < now) next->second.due = now;
        } else {
            s.timers.erase(next);
        }
        // Set before the mutex is released, so a killer that finds a one-shot entry already erased
        // still sees the callback and waits for it.
        s.runningId = id;
        lock.unlock();
        if (entry.setsEvent) {
            SetEvent(reinterpret_cast<HANDLE>(entry.callback));
        } else {
            entry.callback(id, 0, entry.user, 0, 0);
        }
        lock.lock();
        s.runningId = 0;
        s.callbackDone.notify_all();
    }
}

}  // namespace

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    if (!callback || delay > kMaximumDelay || (flags & TIME_CALLBACK_EVENT_PULSE) != 0) return 0;
    TimerService& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.threadStarted) {
        try {
            std::thread(timerThreadMain).detach();
        } catch (...) {
            return 0;
        }
        s.threadStarted = true;
    }
    // Ids count upward and skip 0 (the failure result), ids still in the map, and the running one,
    // or a kill of the new timer would wait for the old callback.
    UINT id = s.nextId;
    while (id == 0 || id == s.runningId || s.timers.count(id) != 0) ++id;
    s.nextId = id + 1;

    TimerEntry& entry = s.timers[id];
    entry.due = Clock::now() + std::chrono::milliseconds(delay);
    entry.period = delay;
    entry.periodic = (flags & TIME_PERIODIC) != 0;
    entry.setsEvent = (flags & TIME_CALLBACK_EVENT_SET) != 0;
    entry.callback = callback;
    entry.user = user;
    // The new timer may be due before the one the thread is sleeping for.
    s.wake.notify_all();
    return id;
}

MMRESULT timeKillEvent(UINT timerId) {
    TimerService& s = service();
    std::unique_lock<std::mutex> lock(s.mutex);
    // Erased before the wait below, so a periodic timer cannot fire again in the meantime.
    bool known = s.timers.erase(timerId) != 0;
    bool running = timerId != 0 && s.runningId == timerId;
    if (!known && !running) return MMSYSERR_INVALPARAM;
    // The timer thread must not wait here: it is the one that clears runningId, so a callback
    // killing its own timer would block for ever.
    if (std::this_thread::get_id() != s.timerThread) {
        s.callbackDone.wait(lock, [&] { return s.runningId != timerId; });
    }
    s.wake.notify_all();
    return TIMERR_NOERROR;
}
