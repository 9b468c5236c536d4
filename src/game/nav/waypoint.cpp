/*
 * Turns waypoint sections into WAYPOINT items and answers queries about their triggers, animations
 * and groups. WAYPOINTS_load must run first; then ReadKey gathers a section's lines into a record,
 * Allocate hands out an item, and Create fills it from the record and files it in the tables.
 * Variable-length lists are kept outside the item in a shared scratch buffer, reached through
 * tables keyed by name id and guarded by a flag on the item. FreeAll drops everything at once, so
 * no pointer obtained from here may be kept across it or across another load.
 */
#include "game/nav/waypoint.h"

#include <cstring>

#include "base/memory/block_list.h"
#include "base/memory/hash_table.h"
#include "base/memory/scratch.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "base/text/string_format.h"
#include "game/characters/anim_db.h"
#include "platform/ascii_case.h"

namespace {

constexpr uint32_t kWaypointsPerBlock = 50;
constexpr uint32_t kGroupSourcesPerBlock = 16;

// The groups table is keyed by group id and points into groupSources; the other four are keyed by
// waypoint name id. The waypoints table points to items of list, while the trigger and animation
// tables point to blocks inside scratch.
struct WAYPOINT_TABLES {
    BLOCKLIST* list;
    BLOCKLIST* groupSources;
    HASHTABLE groups;
    HASHTABLE waypoints;
    HASHTABLE waitTriggers;
    HASHTABLE tripTriggers;
    HASHTABLE animations;
    SCRATCH scratch;
};

WAYPOINT_TABLES g_waypointTables = {};

// Copies up to eight names of a list line as name ids; the rest is refused.
int32_t readIdList(const INIFILE_TOKENS* tokens, uint32_t* ids, const char* key) {
    int32_t count = 0;
    // Token 0 is the key itself, so values start at 1. The count returned replaces that of an
    // earlier line with the same key, and ids beyond it mean nothing.
    for (uint32_t t = 1; t < tokens->count; ++t) {
        if (count == WAYPOINT_LIST_VALUES) {
            DEBUG_printf("WAYPOINTS > '%s' holds more than %d values, the rest are ignored\n", key,
                         WAYPOINT_LIST_VALUES);
            break;
        }
        ids[count++] = STRING_hashNoCase(0, tokens->tokens[t]);
    }
    return count;
}

// A null text becomes an empty one, so the hashing in Create gets a terminated string.
void copyName(char* out, const char* text) {
    STRING_copyBounded(WAYPOINT_NAME_SIZE, out, text != nullptr ? text : "");
}

// Blocks are not given back one by one; the space returns only when FreeAll releases the whole
// buffer.
void* takeScratch(uint32_t bytes) {
    return SCRATCH_alloc(&g_waypointTables.scratch, bytes, 4);
}

// The block is the count followed by the ids, so three ids take 4 * (1 + 3) = 16 bytes. The flag
// is set only after both the allocation and the insert succeed, and that is what lets the getters
// treat a dropped list as an empty one.
void storeTriggerList(WAYPOINT* waypoint, HASHTABLE* table, uint32_t flag, int32_t count, const uint32_t* ids) {
    if (count <= 0) return;
    auto* block = static_cast<uint32_t*>(takeScratch(4u * (1u + static_cast<uint32_t>(count))));
    if (block == nullptr) return;
    block[0] = static_cast<uint32_t>(count);
    std::memcpy(block + 1, ids, 4u * static_cast<uint32_t>(count));
    if (HASHTABLE_insert(table, waypoint->nameId, block)) waypoint->flags |= flag;
}

// The paths know their groups by id alone; the text and file stay here for their messages.
void rememberGroupSource(uint32_t groupId, const WAYPOINT_SECTION* record) {
    // Checking the table before allocating keeps the first waypoint's text and file for a group,
    // and spends no list item on the later waypoints of that group.
    if (g_waypointTables.groupSources == nullptr || HASHTABLE_find(&g_waypointTables.groups, groupId) != nullptr)
        return;
    auto* source = static_cast<WAYPOINT_GROUP_SOURCE*>(BLOCLIST_alloc(g_waypointTables.groupSources));
    if (source == nullptr) return;
    STRING_copyBounded(WAYPOINT_NAME_SIZE, source->group, record->group);
    STRING_copyBounded(WAYPOINT_FILE_SIZE, source->file, record->file != nullptr ? record->file : "");
    HASHTABLE_insert(&g_waypointTables.groups, groupId, source);
}

const uint32_t* listOf(const HASHTABLE* table, const WAYPOINT* waypoint, uint32_t flag) {
    // The flag must be tested before the lookup: waypoints of the same name share one key, so
    // without it a waypoint that stored no list would be given its namesake's.
    if ((waypoint->flags & flag) == 0) return nullptr;
    return static_cast<const uint32_t*>(HASHTABLE_find(table, waypoint->nameId));
}

}  // namespace

void WAYPOINTS_load() {
    // Loading again starts from empty tables and does not leak the previous blocks. On the very
    // first call the zeroed globals make FreeAll skip both lists and the scratch buffer.
    WAYPOINTS::FreeAll();
    g_waypointTables.list =
        BLOCKLIST_create(nullptr, kWaypointsPerBlock, sizeof(WAYPOINT), 0, kWaypointsPerBlock, 0, "WAYPOINTS");
    g_waypointTables.groupSources = BLOCKLIST_create(nullptr, kGroupSourcesPerBlock, sizeof(WAYPOINT_GROUP_SOURCE), 0,
                                                     kGroupSourcesPerBlock, 0, "WAYPOINT GROUPS");
    HASHTABLE_init(&g_waypointTables.groups, 16);
    HASHTABLE_init(&g_waypointTables.waypoints, 50);
    HASHTABLE_init(&g_waypointTables.waitTriggers, 32);
    HASHTABLE_init(&g_waypointTables.tripTriggers, 32);
    HASHTABLE_init(&g_waypointTables.animations, 32);
    SCRATCH_init(&g_waypointTables.scratch, WAYPOINT_SCRATCH_BYTES);
}

void WAYPOINTS::ReadKey(WAYPOINT_SECTION* record, const INIFILE_TOKENS* tokens) {
    if (tokens->count == 0) return;
    const char* key = tokens->tokens[0];
    if (PLATFORM_compareIgnoringCase(key, "group") == 0) {
        copyName(record->group, INIFILE_getString(0, tokens));
    } else if (PLATFORM_compareIgnoringCase(key, "pos") == 0) {
        for (int i = 0; i < 3; ++i) record->position[i] = INIFILE_getFloat(i, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "npc_group") == 0) {
        const char* name = INIFILE_getString(0, tokens);
        // A line without a name stores 0, the same as a zeroed record that had no such line.
        record->npcGroupId = name != nullptr ? STRING_hashNoCase(0, name) : 0;
    } else if (PLATFORM_compareIgnoringCase(key, "order") == 0) {
        record->order = INIFILE_getFloat(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "velocity") == 0) {
        record->velocity = INIFILE_getFloat(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "delay") == 0) {
        record->delay = INIFILE_getFloat(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "waittrigger") == 0) {
        record->waitCount = readIdList(tokens, record->waitIds, key);
    } else if (PLATFORM_compareIgnoringCase(key, "triptrigger") == 0) {
        record->tripCount = readIdList(tokens, record->tripIds, key);
    } else if (PLATFORM_compareIgnoringCase(key, "looped") == 0) {
        record->looped = INIFILE_getBool(0, tokens);
    } else if (PLATFORM_compareIgnoringCaseN(key, "anim", 4) == 0 && key[4] >= '1' && key[4] <= '5' && key[5] == '\0') {
        // The digit picks the row, so "anim3" fills anims[2].
        int32_t* list = record->anims[key[4] - '1'];
        // Clearing the row first makes a repeated line replace the earlier one entirely, even when
        // it holds fewer values.
        std::memset(list, 0, sizeof(record->anims[0]));
        for (uint32_t t = 1; t < tokens->count; ++t) {
            if (t > WAYPOINT_LIST_VALUES) {
                DEBUG_printf("WAYPOINTS > '%s' holds more than %d values, the rest are ignored\n", key,
                             WAYPOINT_LIST_VALUES);
                break;
            }
            // The database's first animation reads as none, like a missing one.
            const int32_t index = ANIMDB_findByName(tokens->tokens[t]);
            // The slot follows the token's place, so a name that is not found leaves a 0 in its
            // slot here; Create squeezes those gaps out.
            list[t - 1] = index > 0 ? index : 0;
        }
    }
}

// Returns null before WAYPOINTS_load and after FreeAll. Callers must check, since Create writes
// through its pointer without a test.
WAYPOINT* WAYPOINTS::Allocate() {
    if (g_waypointTables.list == nullptr) return nullptr;
    return static_cast<WAYPOINT*>(BLOCLIST_alloc(g_waypointTables.list));
}

WAYPOINT* WAYPOINTS::Create(WAYPOINT* waypoint, const WAYPOINT_SECTION* record) {
    waypoint->flags = 0;
    // The name id has to be set before the lists are stored, because it is their key in the
    // tables.
    waypoint->nameId = STRING_hashNoCase(0, record->name);
    // A second waypoint of the same name keeps the first one's table entry.
    HASHTABLE_insert(&g_waypointTables.waypoints, waypoint->nameId, waypoint);
    waypoint->groupId = STRING_hashNoCase(0, record->group);
    rememberGroupSource(waypoint->groupId, record);
    std::memcpy(waypoint->position, record->position, sizeof(waypoint->position));
    waypoint->order = record->order;
    waypoint->npcGroupId = record->npcGroupId;
    waypoint->velocity = record->velocity;
    waypoint->delay = record->delay;
    if (record->looped) waypoint->flags |= WAYPOINT_LOOPED;

    storeTriggerList(waypoint, &g_waypointTables.waitTriggers, WAYPOINT_HAS_WAIT_TRIGGERS, record->waitCount,
                     record->waitIds);
    storeTriggerList(waypoint, &g_waypointTables.tripTriggers, WAYPOINT_HAS_TRIP_TRIGGERS, record->tripCount,
                     record->tripIds);

    // The animation block starts with one count per list, followed by the non-zero values of all
    // lists packed end to end. With counts 2, 0, 1, 0, 0 it takes 5 + 3 = 8 words: the counts in
    // words 0 to 4, the first list in 5 and 6, the third in 7.
    uint32_t counts[WAYPOINT_ANIM_LISTS] = {};
    uint32_t total = 0;
    for (int n = 0; n < WAYPOINT_ANIM_LISTS; ++n) {
        for (int32_t value : record->anims[n]) counts[n] += value != 0 ? 1u : 0u;
        total += counts[n];
    }
    // A waypoint without animations takes no scratch space and keeps its flag clear.
    if (total != 0) {
        auto* block = static_cast<uint32_t*>(takeScratch(4u * (WAYPOINT_ANIM_LISTS + total)));
        if (block != nullptr) {
            std::memcpy(block, counts, sizeof(counts));
            uint32_t at = WAYPOINT_ANIM_LISTS;
            // The values must be packed in the same list order as the counts, since GetAnim finds
            // a list by adding up the counts before it.
            for (const auto& list : record->anims) {
                for (int32_t value : list) {
                    if (value != 0) block[at++] = static_cast<uint32_t>(value);
                }
            }
            if (HASHTABLE_insert(&g_waypointTables.animations, waypoint->nameId, block)) {
                waypoint->flags |= WAYPOINT_HAS_ANIMATIONS;
            }
        }
    }
    return waypoint;
}

// Every pointer and the scratch state are reset after release, so a second call finds no list or
// buffer to release again.
void WAYPOINTS::FreeAll() {
    if (g_waypointTables.list != nullptr) BLOCKLIST_destroy(g_waypointTables.list);
    g_waypointTables.list = nullptr;
    if (g_waypointTables.groupSources != nullptr) BLOCKLIST_destroy(g_waypointTables.groupSources);
    g_waypointTables.groupSources = nullptr;
    HASHTABLE_destroy(&g_waypointTables.groups);
    HASHTABLE_destroy(&g_waypointTables.waypoints);
    HASHTABLE_destroy(&g_waypointTables.tripTriggers);
    HASHTABLE_destroy(&g_waypointTables.waitTriggers);
    HASHTABLE_destroy(&g_waypointTables.animations);
    if (g_waypointTables.scratch.owned) SCRATCH_release(&g_waypointTables.scratch);
    g_waypointTables.scratch = SCRATCH{};
}

WAYPOINT* WAYPOINTS::Find(uint32_t nameId) {
    return static_cast<WAYPOINT*>(HASHTABLE_find(&g_waypointTables.waypoints, nameId));
}

const WAYPOINT_GROUP_SOURCE* WAYPOINTS::GroupSource(uint32_t groupId) {
    return static_cast<const WAYPOINT_GROUP_SOURCE*>(HASHTABLE_find(&g_waypointTables.groups, groupId));
}

BLOCKLIST* WAYPOINTS::List() {
    return g_waypointTables.list;
}

int WAYPOINTS::GetWaitTriggerCount(const WAYPOINT* waypoint) {
    const uint32_t* list = listOf(&g_waypointTables.waitTriggers, waypoint, WAYPOINT_HAS_WAIT_TRIGGERS);
    return list != nullptr ? static_cast<int>(list[0]) : 0;
}

int WAYPOINTS::GetTripTriggerCount(const WAYPOINT* waypoint) {
    const uint32_t* list = listOf(&g_waypointTables.tripTriggers, waypoint, WAYPOINT_HAS_TRIP_TRIGGERS);
    return list != nullptr ? static_cast<int>(list[0]) : 0;
}

// The index must lie between 0 and GetWaitTriggerCount - 1; it is not checked. Word 0 of the block
// is the count, hence the 1 + i. The result is 0 when the waypoint has no list.
uint32_t WAYPOINTS::GetWaitTrigger(const WAYPOINT* waypoint, int i) {
    const uint32_t* list = listOf(&g_waypointTables.waitTriggers, waypoint, WAYPOINT_HAS_WAIT_TRIGGERS);
    return list != nullptr ? list[1 + i] : 0;
}

uint32_t WAYPOINTS::GetTripTrigger(const WAYPOINT* waypoint, int i) {
    const uint32_t* list = listOf(&g_waypointTables.tripTriggers, waypoint, WAYPOINT_HAS_TRIP_TRIGGERS);
    return list != nullptr ? list[1 + i] : 0;
}

// Counts only the values that were kept, so a line with three names of which one was not found
// gives 2.
int WAYPOINTS::GetAnimCount(const WAYPOINT* waypoint, int n) {
    const uint32_t* block = listOf(&g_waypointTables.animations, waypoint, WAYPOINT_HAS_ANIMATIONS);
    if (block == nullptr || n < 0 || n >= WAYPOINT_ANIM_LISTS) return 0;
    return static_cast<int>(block[n]);
}

// Here i is the place within list n after the gaps were removed, and must stay below
// GetAnimCount(waypoint, n): a larger one would run on into the next list. Only n is
// range-checked.
int32_t WAYPOINTS::GetAnim(const WAYPOINT* waypoint, int i, int n) {
    const uint32_t* block = listOf(&g_waypointTables.animations, waypoint, WAYPOINT_HAS_ANIMATIONS);
    if (block == nullptr || n < 0 || n >= WAYPOINT_ANIM_LISTS) return 0;
    uint32_t at = WAYPOINT_ANIM_LISTS + static_cast<uint32_t>(i);
    // Skips the lists before n. With counts 2, 0, 1, 0, 0, asking for i = 0 of n = 2 gives 5 + 0 +
    // 2 + 0 = word 7.
    for (int list = 0; list < n; ++list) at += block[list];
    return static_cast<int32_t>(block[at]);
}

uint32_t WAYPOINTS::ScratchUsed() {
    return static_cast<uint32_t>(SCRATCH_used(&g_waypointTables.scratch));
}
