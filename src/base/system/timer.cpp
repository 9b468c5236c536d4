/*
 * Serves a table of periodic callback slots from a single one-shot multimedia timer, and reads the
 * clocks. Each tick fires the slot the previous tick recorded as due, ages the active slots by the
 * delay just waited, records the next due slot and arms the timer for it. Slots and timer state
 * share g_mutex, which is dropped around callbacks. TIMER_init must run before ticks arrive;
 * TIMER_step does the same work without the platform timer. The clock functions use only the
 * atomics, so they need no lock.
 */
#include "base/system/timer.h"

#include "platform/windows.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// due is chosen by one tick and fired by the following one; currentDelay is the delay armed
// between them, and the next tick subtracts it as the elapsed time.
struct TimerState {
    TIMER_SLOT* due;
    UINT eventId;
    uint32_t currentDelay;
    uint32_t spare;
    uint64_t frequency;
};

TIMER_SLOT g_slots[TIMER_SLOT_COUNT];
TimerState g_state;
std::atomic<uint64_t> g_frequency{0};
std::atomic<TIMER_CLOCK_SOURCE> g_clockSource{nullptr};

// Guards the slot table, the state and the re-arming. Slot callbacks run
// outside it, so they may change slots.
std::mutex g_mutex;
// Set by TIMER_stop: a tick that sees it arms nothing.
bool g_stopping;
// True while an event is armed; a failed timeSetEvent leaves it false, so a later TIMER_init can
// arm again.
bool g_running;

void clearSlot(TIMER_SLOT* slot) {
    std::memset(slot, 0, sizeof(*slot));
}

// Threads racing here at worst query twice and store the same value, since the frequency is fixed
// while the system runs; relaxed order is enough.
uint64_t frequency() {
    uint64_t f = g_frequency.load(std::memory_order_relaxed);
    if (f == 0) {
        LARGE_INTEGER value{};
        QueryPerformanceFrequency(&value);
        f = static_cast<uint64_t>(value.QuadPart);
        g_frequency.store(f, std::memory_order_relaxed);
    }
    return f;
}

// Steps 2 and 3 of a tick, under the lock.
uint32_t chooseNextLocked() {
    // Three slots of 50 ms added together: the first fires after 50 ms, leaving the others at 0,
    // so the delay is 1. The second then fires, the third stands at -1 and the late delay applies.
    TIMER_SLOT* next = TIMER_findNext(g_state.currentDelay);
    g_state.due = next;
    if (next == nullptr) {
        return TIMER_IDLE_DELAY_MS;
    }
    if (next->remaining < 0) {
        return TIMER_LATE_DELAY_MS;
    }
    // A slot due right now would re-arm with no delay at all; one millisecond
    // keeps the timer thread from spinning on it.
    return next->remaining == 0 ? 1u : static_cast<uint32_t>(next->remaining);
}

// Step 1 of a tick: takes the due slot off the record under the lock and
// answers the callback to run outside it.
TIMER_CALLBACK takeDueLocked() {
    TIMER_SLOT* due = g_state.due;
    if (due == nullptr) {
        return nullptr;
    }
    g_state.due = nullptr;
    // Added before the elapsed delay is subtracted: a 50 ms slot goes 50, 100, then back to 50 in
    // TIMER_findNext. Adding instead of resetting carries lateness over, so the rhythm holds.
    due->remaining += static_cast<int32_t>(due->period);
    return due->callback;
}

}  // namespace

void TIMER_init() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_running) {
        return;
    }
    // Only the state is cleared; slots already in the table stay and are served.
    std::memset(&g_state, 0, sizeof(g_state));
    g_stopping = false;
    // The lock is held while arming, so the first tick cannot run on before its event id is
    // stored.
    g_state.eventId = timeSetEvent(TIMER_IDLE_DELAY_MS, TIMER_RESOLUTION_MS, TIMER_callback, 0, TIME_ONESHOT);
    g_running = g_state.eventId != 0;
    g_state.frequency = frequency();
}

void TIMER_stop() {
    UINT id;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_stopping = true;
        id = g_state.eventId;
        g_state.eventId = 0;
        g_running = false;
    }
    // Waits for a tick that is running; that tick sees the stop and arms nothing.
    if (id != 0) {
        // Called with the lock released, because a running tick needs g_mutex to finish.
        timeKillEvent(id);
    }
}

void CALLBACK TIMER_callback(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    TIMER_CALLBACK callback;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_stopping) {
            return;
        }
        callback = takeDueLocked();
    }
    if (callback != nullptr) {
        callback();
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    // Tested again because TIMER_stop may have run while the callback was outside the lock.
    if (g_stopping) {
        return;
    }
    const uint32_t delay = chooseNextLocked();
    if (g_state.eventId != 0) {
        timeKillEvent(g_state.eventId);
    }
    g_state.currentDelay = delay;
    g_state.eventId = timeSetEvent(delay, TIMER_RESOLUTION_MS, TIMER_callback, 0, TIME_ONESHOT);
    g_running = g_state.eventId != 0;
}

uint32_t TIMER_step() {
    TIMER_CALLBACK callback;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        callback = takeDueLocked();
    }
    if (callback != nullptr) {
        callback();
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    const uint32_t delay = chooseNextLocked();
    g_state.currentDelay = delay;
    return delay;
}

// Takes no lock itself: chooseNextLocked calls it with g_mutex held, and that mutex is not
// recursive.
TIMER_SLOT* TIMER_findNext(uint32_t elapsed) {
    TIMER_SLOT* next = nullptr;
    for (TIMER_SLOT& slot : g_slots) {
        if ((slot.flags & TIMER_SLOT_ACTIVE) == 0) {
            continue;
        }
        slot.remaining -= static_cast<int32_t>(elapsed);
        // A slot with exactly 1000 ms left is not chosen yet; it ages through idle ticks until it
        // drops below.
        if (slot.remaining < TIMER_HORIZON_MS && (next == nullptr || slot.remaining < next->remaining)) {
            next = &slot;
        }
    }
    return next;
}

TIMER_SLOT* TIMER_addSlot(TIMER_CALLBACK callback, uint32_t period) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (TIMER_SLOT& slot : g_slots) {
        if ((slot.flags & TIMER_SLOT_ACTIVE) == 0) {
            clearSlot(&slot);
            slot.flags = TIMER_SLOT_ACTIVE;
            slot.period = period;
            slot.remaining = static_cast<int32_t>(period);
            slot.callback = callback;
            return &slot;
        }
    }
    return nullptr;
}

// The time already running is kept; the new period counts from the next firing.
int TIMER_setPeriod(TIMER_SLOT* slot, uint32_t period) {
    std::lock_guard<std::mutex> lock(g_mutex);
    slot->period = period;
    return 1;
}

int TIMER_clearSlot(TIMER_SLOT* slot) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A stale due pointer would make the next tick fire whatever slot had since been added in this
    // place.
    if (g_state.due == slot) {
        g_state.due = nullptr;
    }
    clearSlot(slot);
    return 1;
}

int TIMER_clearAll() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.due = nullptr;
    std::memset(g_slots, 0, sizeof(g_slots));
    return 0;
}

void TIMER_fireSlot(TIMER_SLOT* slot) {
    TIMER_CALLBACK callback;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Firing by hand pushes the slot back a full period: 30 ms left of 50 becomes 80.
        slot->remaining += static_cast<int32_t>(slot->period);
        callback = slot->callback;
    }
    if (callback != nullptr) {
        callback();
    }
}

uint32_t TIMER_getCurrentDelay() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state.currentDelay;
}

UINT TIMER_getEventId() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state.eventId;
}

TIMER_SLOT* TIMER_getDueSlot() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state.due;
}

TIMER_SLOT* TIMER_getSlot(int index) {
    return index >= 0 && index < TIMER_SLOT_COUNT ? &g_slots[index] : nullptr;
}

// ---------------------------------------------------------------------------
// Clocks
// ---------------------------------------------------------------------------

uint64_t TIMER_countsToMicroseconds(uint64_t counter, uint64_t frequency) {
    if (frequency == 0) {
        return 0;
    }
    // Whole seconds and the rest apart: counter x 1e6 would overflow after a
    // few weeks of uptime with a fast counter.
    const uint64_t seconds = counter / frequency;
    // At 10,000,000 counts a second, 25,000,000 gives 2 seconds and a rest of 5,000,000, together
    // 2,500,000 microseconds; fractions round down.
    const uint64_t rest = counter % frequency;
    return seconds * 1000000u + rest * 1000000u / frequency;
}

uint64_t TIMER_getMicroseconds() {
    if (TIMER_CLOCK_SOURCE source = g_clockSource.load(std::memory_order_acquire)) {
        return source();
    }
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return TIMER_countsToMicroseconds(static_cast<uint64_t>(counter.QuadPart), frequency());
}

double TIMER_toSeconds(uint64_t microseconds) {
    // The single-precision constant is slightly below 1e-6, so 1,000,000 gives about 0.9999999975.
    return static_cast<double>(microseconds) * static_cast<double>(1e-6f);
}

uint32_t TIMER_getMilliseconds() {
    if (TIMER_CLOCK_SOURCE source = g_clockSource.load(std::memory_order_acquire)) {
        return static_cast<uint32_t>(source() / 1000u);
    }
    TIMECAPS caps{};
    const bool fine = timeGetDevCaps(&caps, sizeof(caps)) == MMSYSERR_NOERROR;
    if (fine) {
        // Each timeBeginPeriod needs a timeEndPeriod with the same value, hence the shared flag.
        timeBeginPeriod(caps.wPeriodMin);
    }
    const uint32_t now = timeGetTime();
    if (fine) {
        timeEndPeriod(caps.wPeriodMin);
    }
    return now;
}

void TIMER_setClockSource(TIMER_CLOCK_SOURCE source) {
    g_clockSource.store(source, std::memory_order_release);
}
