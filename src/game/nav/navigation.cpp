/*
 * Builds the level's navigation graph and answers searches for free nodes and cover. Nodes and
 * cover points live in two block lists, and three hash tables, keyed by hashes that ignore case,
 * lead to them by node name, by set and by cover set. Loading goes in a fixed order: Init, then
 * ReadKey, Allocate and Add for the sections, then ResolveLinks once the nodes are in. The
 * searches walk a set's chain from its first node and pass over whatever is leased. They hand out
 * a node without stamping it, so taking it is a separate step for the caller.
 */
#include "game/nav/navigation.h"

#include <cmath>
#include <cstring>

#include "base/maths/vector.h"
#include "base/memory/block_list.h"
#include "base/memory/hash_table.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "base/text/string_format.h"
#include "game/common/target.h"
#include "game/entities/entity_manager.h"
#include "game/nav/game_clock.h"
#include "platform/ascii_case.h"

namespace {

// The set tables hold just the first node of a chain. The rest hang on NAVNODE::next for sets and
// on NAVCOVER::next for coverSets, so one node can be in both chains at once.
struct NAV_TABLES {
    BLOCKLIST* nodes;
    BLOCKLIST* covers;
    HASHTABLE names;
    HASHTABLE sets;
    HASHTABLE coverSets;
};

NAV_TABLES g_navTables = {};
NAV_FURNITURE_MATRIX_HOOK g_navFurnitureMatrix = nullptr;

void copyNavName(char* out, const char* text) {
    STRING_copyBounded(NAV_NAME_SIZE, out, text != nullptr ? text : "");
}

float squaredDistance(NAV_POSITION a, NAV_POSITION b) {
    const VEC3 from = {a.x, a.y, a.z};
    const VEC3 to = {b.x, b.y, b.z};
    return VEC_distanceSquared(&from, &to);
}

// A null cover counts as free, which lets callers pass node->cover without testing it first.
bool coverLeased(const NAVCOVER* cover, float now) {
    return cover != nullptr && now - cover->lastUse < NAVCOVER_LEASE_SECONDS;
}

bool nodeLeased(const NAVNODE* node, float now) {
    return now - node->lastUse < NAVNODE_LEASE_SECONDS;
}

int freeCoverMatrix(BLOCKLIST*, void* item, void*) {
    NAVCOVER::FreeMatrix(static_cast<NAVCOVER*>(item));
    return 0;
}

// NAVCOVER::Init alone puts nodes into this table, so the nodes of the chain have a cover, and the
// walks below read node->cover without a null test.
NAVNODE* firstOfCoverSet(uint32_t set) {
    return static_cast<NAVNODE*>(HASHTABLE_find(&g_navTables.coverSets, set));
}

}  // namespace

float NAV_headingFrom(NAV_POSITION threat, NAV_POSITION point) {
    return TARGET::HeadingFromVector(point.x - threat.x, point.y - threat.y);
}

void NAVNODE::Init() {
    // Drops the lists and tables of an earlier level first, because the assignments below would
    // otherwise lose the old list pointers.
    Shutdown();
    g_navTables.nodes = BLOCKLIST_create(nullptr, 100, sizeof(NAVNODE), 0, 100, 0, "NAVNODE");
    g_navTables.covers = BLOCKLIST_create(nullptr, 30, sizeof(NAVCOVER), 0, 30, 0, "NAVCOVER");
    HASHTABLE_init(&g_navTables.names, 512);
    HASHTABLE_init(&g_navTables.sets, 128);
    HASHTABLE_init(&g_navTables.coverSets, 128);
}

// The first token is the key and picks the field, ignoring case. Flags and floats go through
// tables of member pointers, so another key of those kinds takes one more row; the remaining keys
// need their own branch. Link keys must be exactly link1 to link4: "link5" and "link12" are
// ignored like an unknown key.
void NAVNODE::ReadKey(NAVNODE_SECTION* record, const INIFILE_TOKENS* tokens) {
    if (tokens->count == 0) return;
    const char* key = tokens->tokens[0];
    struct FLAG_KEY {
        const char* key;
        int32_t NAVNODE_SECTION::*field;
    };
    static constexpr FLAG_KEY kFlagKeys[] = {
        {"cover_stand", &NAVNODE_SECTION::coverStand},
        {"cover_over", &NAVNODE_SECTION::coverOver},
        {"cover_kneel_left", &NAVNODE_SECTION::coverKneelLeft},
        {"cover_kneel_right", &NAVNODE_SECTION::coverKneelRight},
        {"cover_stand_left", &NAVNODE_SECTION::coverStandLeft},
        {"cover_stand_right", &NAVNODE_SECTION::coverStandRight},
        {"fixed_gun", &NAVNODE_SECTION::fixedGun},
    };
    struct FLOAT_KEY {
        const char* key;
        float NAVNODE_SECTION::*field;
    };
    static constexpr FLOAT_KEY kFloatKeys[] = {
        {"cover_angle", &NAVNODE_SECTION::coverAngle},
        {"cover_range_minus", &NAVNODE_SECTION::coverRangeMinus},
        {"cover_range_plus", &NAVNODE_SECTION::coverRangePlus},
        {"cover_width", &NAVNODE_SECTION::coverWidth},
    };
    for (const FLAG_KEY& row : kFlagKeys) {
        if (PLATFORM_compareIgnoringCase(key, row.key) == 0) {
            record->*row.field = INIFILE_getBool(0, tokens);
            return;
        }
    }
    for (const FLOAT_KEY& row : kFloatKeys) {
        if (PLATFORM_compareIgnoringCase(key, row.key) == 0) {
            record->*row.field = INIFILE_getFloat(0, tokens);
            return;
        }
    }
    if (PLATFORM_compareIgnoringCase(key, "set") == 0) {
        copyNavName(record->set, INIFILE_getString(0, tokens));
    } else if (PLATFORM_compareIgnoringCase(key, "pos") == 0) {
        record->position.x = INIFILE_getFloat(0, tokens);
        record->position.y = INIFILE_getFloat(1, tokens);
        record->position.z = INIFILE_getFloat(2, tokens);
    } else if (PLATFORM_compareIgnoringCaseN(key, "link", 4) == 0 && key[4] >= '1' && key[4] <= '4' && key[5] == '\0') {
        // Whatever its number, a link takes the first free slot; a fifth is dropped.
        for (auto& link : record->links) {
            if (link[0] == '\0') {
                copyNavName(link, INIFILE_getString(0, tokens));
                break;
            }
        }
    } else if (PLATFORM_compareIgnoringCase(key, "furn_object") == 0) {
        copyNavName(record->furnObject, INIFILE_getString(0, tokens));
    } else if (PLATFORM_compareIgnoringCase(key, "furn_frames") == 0) {
        record->furnFrames = INIFILE_getInt(0, tokens);
    }
}

// Null before Init and after Shutdown, when there is no list to take from.
NAVNODE* NAVNODE::Allocate() {
    if (g_navTables.nodes == nullptr) return nullptr;
    return static_cast<NAVNODE*>(BLOCLIST_alloc(g_navTables.nodes));
}

// Files the node under its name and set and gives it a cover if the record asks for one. Links are
// kept as name hashes here, since a target may come later in the file; ResolveLinks turns them
// into pointers.
NAVNODE* NAVNODE::Add(NAVNODE* node, const NAVNODE_SECTION* record) {
    node->nameId = STRING_hashNoCase(0, record->name);
    // The hash ignores case, so names that differ only in case count as duplicates too.
    if (!HASHTABLE_insert(&g_navTables.names, node->nameId, node)) {
        DEBUG_ABORT("NAVNODE > Duplicate node name '%s'\n", record->name);
    }
    // Ten seconds back lies well outside the 0.075 s lease, so a new node is free at once.
    node->lastUse = GAMECLOCK_now() - 10.0f;
    node->next = nullptr;
    if (record->set[0] != '\0') {
        const uint32_t set = STRING_hashNoCase(0, record->set);
        auto* first = static_cast<NAVNODE*>(HASHTABLE_find(&g_navTables.sets, set));
        if (first == nullptr) {
            HASHTABLE_insert(&g_navTables.sets, set, node);
        } else {
            // Goes in right behind the first node, which keeps the table entry valid and needs no
            // walk to the end. Adding A, B and C gives the chain A, C, B.
            node->next = first->next;
            first->next = node;
        }
    }
    node->position = record->position;
    for (int i = 0; i < NAVNODE_LINKS; ++i) {
        // Id 0 marks an empty slot, and ResolveLinks skips it.
        node->links[i].targetId = record->links[i][0] != '\0' ? STRING_hashNoCase(0, record->links[i]) : 0;
        node->links[i].target = nullptr;
        node->links[i].length = 0.0f;
    }
    node->cover = nullptr;
    // A fixed gun alone is no cover: it has no side to hide behind.
    const bool cover = record->coverStand != 0 || record->coverOver != 0 || record->coverKneelLeft != 0 ||
                       record->coverKneelRight != 0 || record->coverStandLeft != 0 || record->coverStandRight != 0;
    // Without a cover list, or when it yields no item, the node stays usable with a null cover.
    if (cover && g_navTables.covers != nullptr) {
        if (auto* item = static_cast<NAVCOVER*>(BLOCLIST_alloc(g_navTables.covers))) {
            node->cover = NAVCOVER::Init(item, node, record);
        }
    }
    return node;
}

// Fills the cover and chains its owner into the cover set. It does not set owner->cover: Add does
// so with the returned pointer, and nothing may walk the chain before that.
NAVCOVER* NAVCOVER::Init(NAVCOVER* cover, NAVNODE* owner, const NAVNODE_SECTION* record) {
    cover->owner = owner;
    cover->flags = (record->coverKneelLeft ? NAVCOVER_KNEEL_LEFT : 0u) |
                   (record->coverKneelRight ? NAVCOVER_KNEEL_RIGHT : 0u) |
                   (record->coverStandLeft ? NAVCOVER_STAND_LEFT : 0u) |
                   (record->coverStandRight ? NAVCOVER_STAND_RIGHT : 0u) | (record->coverStand ? NAVCOVER_STAND : 0u) |
                   (record->coverOver ? NAVCOVER_OVER : 0u) | (record->fixedGun ? NAVCOVER_FIXED_GUN : 0u);
    cover->next = nullptr;
    cover->matrix = nullptr;
    if (record->set[0] != '\0') {
        const uint32_t set = STRING_hashNoCase(0, record->set);
        // Appends at the tail, unlike the set chain in Add, so A, B and C stay in that order. The
        // cover searches depend on the order when candidates tie.
        NAVNODE* node = firstOfCoverSet(set);
        if (node == nullptr) {
            HASHTABLE_insert(&g_navTables.coverSets, set, owner);
        } else {
            while (node->cover->next != nullptr) node = node->cover->next;
            node->cover->next = owner;
        }
    }
    cover->angle = record->coverAngle;
    // Both ranges are added to the angle, so coverRangeMinus is negative for a window that opens
    // below it. Angle 350 with -30 and +30 gives 320 and 380, and 380 wraps to 20. Low above high
    // then tells WindowPasses that the window crosses north. One turn is corrected at most, so the
    // sums must not stray further than that.
    cover->windowLow = record->coverAngle + record->coverRangeMinus;
    if (cover->windowLow < 0.0f) cover->windowLow += 360.0f;
    cover->windowHigh = record->coverAngle + record->coverRangePlus;
    if (cover->windowHigh >= 360.0f) cover->windowHigh -= 360.0f;
    cover->width = record->coverWidth;
    cover->lastUse = GAMECLOCK_now() - 10.0f;
    cover->furnitureId = STRING_hashNoCase(0, record->furnObject);
    cover->frames = record->furnFrames;
    return cover;
}

// Run this after the last Add, as a target added later stays unresolved. A name that matches no
// node leaves target null and length 0, so users of a link must test target. Links are one-way:
// nothing is written to the target. Nodes at (0,0,0) and (3,4,0) give a length of 5.
void NAVNODE::ResolveLinks() {
    HASHTABLE_ITER it;
    HASHTABLE_iterBegin(&it, &g_navTables.names);
    while (auto* node = static_cast<NAVNODE*>(HASHTABLE_iterNext(&it))) {
        for (NAVNODE_LINK& link : node->links) {
            if (link.targetId == 0) continue;
            link.target = static_cast<NAVNODE*>(HASHTABLE_find(&g_navTables.names, link.targetId));
            if (link.target != nullptr) link.length = std::sqrt(squaredDistance(node->position, link.target->position));
        }
    }
}

void NAVNODE::Shutdown() {
    // The matrices go before the list, because the pointers to them are stored in its items.
    if (g_navTables.covers != nullptr) {
        // The copies are made on demand during play; nobody else owns them.
        BLOCKLIST_find(g_navTables.covers, freeCoverMatrix, nullptr);
        BLOCKLIST_destroy(g_navTables.covers);
    }
    g_navTables.covers = nullptr;
    HASHTABLE_destroy(&g_navTables.coverSets);
    if (g_navTables.nodes != nullptr) BLOCKLIST_destroy(g_navTables.nodes);
    // Cleared so that Allocate returns null and a second Shutdown does not destroy the list again.
    g_navTables.nodes = nullptr;
    HASHTABLE_destroy(&g_navTables.sets);
    HASHTABLE_destroy(&g_navTables.names);
}

NAVNODE* NAVNODE::FindByName(uint32_t nameId) {
    return static_cast<NAVNODE*>(HASHTABLE_find(&g_navTables.names, nameId));
}

// Nearest node of the set whose own lease and cover lease have both run out, or null. The
// comparison is strict, so of two equally near nodes the earlier in the chain wins. A node 300
// units off passes (90000), one at 320 does not (102400).
NAVNODE* NAVNODE::FindNearest(uint32_t set, NAV_POSITION p) {
    const float now = GAMECLOCK_now();
    NAVNODE* best = nullptr;
    float bestDistance = NAV_SEARCH_LIMIT_SQUARED;
    for (auto* node = static_cast<NAVNODE*>(HASHTABLE_find(&g_navTables.sets, set)); node != nullptr;
         node = node->next) {
        if (nodeLeased(node, now) || coverLeased(node->cover, now)) continue;
        const float d = squaredDistance(node->position, p);
        if (d < bestDistance) {
            bestDistance = d;
            best = node;
        }
    }
    return best;
}

// Finds the node by name within one set and ignores leases, so the result may be in use.
NAVNODE* NAVNODE::FindInGroup(uint32_t set, uint32_t nameId) {
    for (auto* node = static_cast<NAVNODE*>(HASHTABLE_find(&g_navTables.sets, set)); node != nullptr;
         node = node->next) {
        if (node->nameId == nameId) return node;
    }
    return nullptr;
}

bool NAVNODE::GroupExists(uint32_t set) {
    return HASHTABLE_find(&g_navTables.sets, set) != nullptr;
}

// Stamps the cover without asking whether it is free; test IsCoverTaken first if that matters. The
// claim must be renewed to last: stamped at 50.0, the cover is free again from about 50.1. The
// node's own lease is left alone.
int NAVNODE::ClaimCover(NAVNODE* node) {
    if (node->cover == nullptr) return 0;
    node->cover->lastUse = GAMECLOCK_now();
    return 1;
}

// One second back is beyond the 0.1 s lease, so the cover is free immediately.
int NAVNODE::ReleaseCover(NAVNODE* node) {
    if (node->cover == nullptr) return 0;
    node->cover->lastUse = GAMECLOCK_now() - 1.0f;
    return 1;
}

int NAVNODE::IsCoverTaken(const NAVNODE* node) {
    return coverLeased(node->cover, GAMECLOCK_now()) ? 1 : 0;
}

// Tells whether the set has some unleased cover, without regard to distance or heading. A cover it
// reports may still fail the window test of the searches.
bool NAVCOVER::FindFree(uint32_t set) {
    const float now = GAMECLOCK_now();
    for (NAVNODE* node = firstOfCoverSet(set); node != nullptr; node = node->cover->next) {
        if (!coverLeased(node->cover, now)) return true;
    }
    return false;
}

// A wrapped window has low above high and takes headings on either side of north: with 320 and 20,
// both 350 and 10 pass and 180 fails. Equal bounds let nothing through.
bool NAVCOVER::WindowPasses(const NAVCOVER* cover, float heading) {
    const float low = cover->windowLow;
    const float high = cover->windowHigh;
    if (low > high) return heading > low || heading < high;
    return heading > low && heading < high;
}

// Nearest free cover to a whose window admits the heading from the threat to the node. The
// distance test comes before the window test, so headings are computed just for nodes that could
// still win. Fixed guns count as distance 0, so they also escape the search limit, and the first
// one that passes cannot be beaten.
NAVNODE* NAVCOVER::FindNearest(uint32_t set, NAV_POSITION a, NAV_POSITION threat) {
    const float now = GAMECLOCK_now();
    NAVNODE* best = nullptr;
    float bestDistance = NAV_SEARCH_LIMIT_SQUARED;
    for (NAVNODE* node = firstOfCoverSet(set); node != nullptr; node = node->cover->next) {
        const NAVCOVER* cover = node->cover;
        if (coverLeased(cover, now)) continue;
        // A manned gun is worth more than any nearer cover that also faces the threat.
        const float d = (cover->flags & NAVCOVER_FIXED_GUN) != 0 ? 0.0f : squaredDistance(a, node->position);
        if (!(d < bestDistance)) continue;
        if (!WindowPasses(cover, NAV_headingFrom(threat, node->position))) continue;
        best = node;
        bestDistance = d;
    }
    return best;
}

// Like FindNearest, but accepts just covers farther from the threat than a is, and gives fixed
// guns no preference. With the threat 10 units from a, a cover 8 units from it is skipped (64
// against 100) and one at 12 (144) stays in.
NAVNODE* NAVCOVER::FindNearestFacing(uint32_t set, NAV_POSITION a, NAV_POSITION threat) {
    const float now = GAMECLOCK_now();
    const float threatDistance = squaredDistance(a, threat);
    NAVNODE* best = nullptr;
    float bestDistance = NAV_SEARCH_LIMIT_SQUARED;
    for (NAVNODE* node = firstOfCoverSet(set); node != nullptr; node = node->cover->next) {
        const NAVCOVER* cover = node->cover;
        if (coverLeased(cover, now)) continue;
        if (!(squaredDistance(node->position, threat) > threatDistance)) continue;
        const float d = squaredDistance(a, node->position);
        // The lower bound leaves out cover within one unit of a, where the seeker already stands.
        if (!(d > 1.0f && d < bestDistance)) continue;
        if (!WindowPasses(cover, NAV_headingFrom(threat, node->position))) continue;
        best = node;
        bestDistance = d;
    }
    return best;
}

// Tells whether the cover's sides suit a heading: one up to 90 degrees above the angle needs a
// right flag, one below it a left flag. The shift by a full turn lets the difference work across
// north. For angle 350, heading 10 becomes 370, which is 20 above and needs a right flag.
bool NAVCOVER::CoversHeading(const NAVCOVER* cover, float heading) {
    if (cover->angle < 180.0f && heading >= 180.0f) {
        heading -= 360.0f;
    } else if (cover->angle >= 180.0f && heading < 180.0f) {
        heading += 360.0f;
    }
    if ((cover->flags & NAVCOVER_OVER) != 0) return true;
    const float above = heading - cover->angle;
    if (above > 0.0f && above < 90.0f && (cover->flags & (NAVCOVER_KNEEL_RIGHT | NAVCOVER_STAND_RIGHT)) == 0) {
        return false;
    }
    const float below = cover->angle - heading;
    if (below > 0.0f && below < 90.0f && (cover->flags & (NAVCOVER_KNEEL_LEFT | NAVCOVER_STAND_LEFT)) == 0) {
        return false;
    }
    return true;
}

// Returning the old hook lets a caller put it back later; null switches the look-up off.
NAV_FURNITURE_MATRIX_HOOK NAV_setFurnitureMatrixHook(NAV_FURNITURE_MATRIX_HOOK hook) {
    const NAV_FURNITURE_MATRIX_HOOK previous = g_navFurnitureMatrix;
    g_navFurnitureMatrix = hook;
    return previous;
}

// Returns the furniture entity, or null when the manager or the entity is not found. A returned
// entity does not mean there is a matrix, so test cover->matrix separately. The first copy is kept
// and not refreshed until FreeMatrix drops it.
ENTITY* NAVCOVER::CacheFurnitureMatrix(NAVCOVER* cover) {
    ENTITY_MANAGER* furniture = ENTITY_MANAGER::Find("Furniture");
    ENTITY* entity = furniture != nullptr ? ENTITY_MANAGER::FindById(furniture, cover->furnitureId) : nullptr;
    if (entity == nullptr) return nullptr;
    if (cover->matrix == nullptr) {
        // The hook fills a local array first, so memory is taken only once it has succeeded.
        float matrix[16];
        if (g_navFurnitureMatrix != nullptr && g_navFurnitureMatrix(entity, matrix)) {
            cover->matrix = static_cast<float*>(MEM_allocThreadPool(sizeof(matrix)));
            std::memcpy(cover->matrix, matrix, sizeof(matrix));
        }
    }
    return entity;
}

// Clearing the pointer makes a repeated call harmless and lets CacheFurnitureMatrix copy afresh.
void NAVCOVER::FreeMatrix(NAVCOVER* cover) {
    if (cover->matrix != nullptr) MEM_freeMemory(cover->matrix);
    cover->matrix = nullptr;
}
