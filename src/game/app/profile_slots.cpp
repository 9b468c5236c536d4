/*
 * Keeps one profiler counter per slot, with its name, label and name hash in parallel arrays
 * indexed by the slot number. Static set-up registers the counters, while PROFILE_initSlots later
 * fills in hashes and labels, so lookup by name works only after that call. Timed code brackets
 * its work with the begin and end calls, and the report prints what the counters have gathered.
 */
#include "game/app/profile_slots.h"

#include "base/text/name_hash.h"
#include "game/furniture/furniture.h"

namespace {

struct ProfileSlotName {
    const char* name;
    const char* label;
};

// Rows stand in the order of the slot numbers, so a new slot needs its row at the same position.
// The name "target" occurs twice, at 5 and 19.
constexpr ProfileSlotName kProfileSlotNames[PROFILE_SLOT_COUNT] = {
    {"MAIN", "Main Loop"},
    {"RENDER", "Context Render"},
    {"ALL", "Game>All"},
    {"level", "Game>Level"},
    {"camera", "Game>Camera"},
    {"target", "Game>Target"},
    {"model", "Game>Model"},
    {"fog", "Game>Fog"},
    {"watcher", "Game>NpcWatcher"},
    {"speech", "Game>SpeechManager"},
    {"cell", "Game>Cell"},
    {"bullet", "Game>Bullet"},
    {"objective", "Game>Objectives"},
    {"timer", "Game>EntityTimer"},
    {"particles", "Game>Particles"},
    {"spline", "Game>WaypointSpline"},
    {"cribs", "Game>Cribs"},
    {"constraints", "Game>Constraints"},
    {"projector", "Game>Projectors"},
    {"target", "Game>Target"},
    {"audio", "Game>Audio"},
    {"anim_furn", "Game>AnimFurn"},
    {"furn", "Furn>Update"},
    {"furn_model", "Furn>UpdateModel"},
};

PROFILE_COUNTER g_profileSlots[PROFILE_SLOT_COUNT];
uint32_t g_profileSlotIds[PROFILE_SLOT_COUNT];

// Links the slots into the profiler's list before main() runs, and takes them
// out again at exit, last slot first.
struct ProfileSlotSetUp {
    ProfileSlotSetUp() {
        for (PROFILE_COUNTER& slot : g_profileSlots) {
            PROFILE_addCounter(&slot, -1, -1, 320, 3, 0.008f);
            slot.flags = PROFILE_SLOT_FLAGS;
            slot.label = nullptr;
        }
        // The furniture stands floors below the slots and times its model part in its own.
        FURNITURE_setModelCounter(&g_profileSlots[PROFILE_SLOT_FURN_MODEL]);
    }
    ~ProfileSlotSetUp() {
        // Detached first, so the furniture no longer holds a pointer to a counter about to leave
        // the list.
        FURNITURE_setModelCounter(nullptr);
        for (int i = PROFILE_SLOT_COUNT - 1; i >= 0; --i) PROFILE_remove(&g_profileSlots[i]);
    }
} g_profileSlotSetUp;

}  // namespace

PROFILE_COUNTER* PROFILE_getSlot(PROFILE_SLOT slot) {
    return slot >= 0 && slot < PROFILE_SLOT_COUNT ? &g_profileSlots[slot] : nullptr;
}

const char* PROFILE_getSlotName(PROFILE_SLOT slot) {
    return slot >= 0 && slot < PROFILE_SLOT_COUNT ? kProfileSlotNames[slot].name : nullptr;
}

uint32_t PROFILE_getSlotNameId(PROFILE_SLOT slot) {
    return slot >= 0 && slot < PROFILE_SLOT_COUNT ? g_profileSlotIds[slot] : 0;
}

void PROFILE_initSlots() {
    for (int i = 0; i < PROFILE_SLOT_COUNT; ++i) {
        g_profileSlotIds[i] = STRING_hashNoCase(0, kProfileSlotNames[i].name);
        g_profileSlots[i].flags |= PROFILE_SLOT_FLAGS;
        g_profileSlots[i].label = kProfileSlotNames[i].label;
    }
}

// The slot indexes the array unchecked, unlike in PROFILE_getSlot, so callers must pass one below
// PROFILE_SLOT_COUNT.
void PROFILE_begin(PROFILE_SLOT slot) {
    PROFILE_begin(&g_profileSlots[slot]);
}

void PROFILE_end(PROFILE_SLOT slot) {
    PROFILE_end(&g_profileSlots[slot]);
}

PROFILE_COUNTER* PROFILE_findSlot(const char* name) {
    const uint32_t id = name != nullptr ? STRING_hashNoCase(0, name) : 0;
    // Compares hashes alone, ignoring case, and the first match wins: "target" gives slot 5, and
    // slot 19 can be reached only by number.
    for (int i = 0; i < PROFILE_SLOT_COUNT; ++i) {
        if (g_profileSlotIds[i] == id) return &g_profileSlots[i];
    }
    return nullptr;
}

void PROFILE_writeSlotReport(std::FILE* out, uint32_t frames) {
    std::fprintf(out, "Profile of %u frames\n", frames);
    std::fprintf(out, "Times in microseconds\n%-4s %-12s %-20s %10s %14s %12s %12s\n", "slot", "name", "label", "calls",
                 "total", "average", "peak frame");
    for (int i = 0; i < PROFILE_SLOT_COUNT; ++i) {
        const PROFILE_COUNTER& c = g_profileSlots[i];
        // Time per call, not per frame: 300 microseconds over 4 calls print as 75.0. A slot that
        // never ran prints 0.0 instead of dividing by zero.
        const double average = c.totalCalls != 0 ? static_cast<double>(c.totalTime) / c.totalCalls : 0.0;
        std::fprintf(out, "%-4d %-12s %-20s %10u %14llu %12.1f %12llu\n", i, kProfileSlotNames[i].name,
                     kProfileSlotNames[i].label, c.totalCalls, static_cast<unsigned long long>(c.totalTime), average,
                     static_cast<unsigned long long>(c.peakTime));
    }
}
