// Portals: set-up from CELLPORT.BIN records, the portal table, the doors and
// the level INI's "portal" sections. Visibility is in portal_visibility.cpp.
#include "game/cells/portal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "base/sound/library.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "collide/primitive.h"
#include "game/audio/game_audio.h"
#include "game/audio/game_sounds.h"
#include "game/cells/cell_entity.h"
#include "game/collision/shape_query.h"
#include "game/core/call_trace.h"
#include "game/core/person.h"
#include "game/entities/cell_entity_type.h"
#include "game/entities/entity.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_door.h"
#include "platform/ascii_case.h"

namespace {

// Portals live in one array allocated whole by SetupAll, and the hash table maps each name's hash
// to a pointer into it. The array therefore must not move or be freed while the table is in use;
// FreeAll drops both together. Everything else here reaches a portal through At, the find methods
// or a cell's own portal list.
PORTAL* g_portalArray = nullptr;
int32_t g_portalArrayCount = 0;
HASHTABLE g_portalTable = {0, 0xFFFFFFFFu, 0, nullptr};
// Tells whether g_portalTable has been initialised. FindById answers null and FreeAll skips the
// destroy while it is false, and Setup makes the table itself if needed.
bool g_portalTableMade = false;
// The portal named by the last "portal" section head, kept between calls of ReadPortalLine. It
// points into g_portalArray, so FreeAll must clear it.
PORTAL* g_iniPortal = nullptr;

float portalAxis(const VEC3& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// Whether a body standing at feet may be reached by the leaf at all: within the opening's height,
// and for a swinging leaf within a disc about its hinge out to the end of the opening farthest
// from it (the most any leaf that fits the opening reaches), for a sliding leaf in the opening.
bool bodyNearLeaf(const PORTAL* portal, FURNITURE* leaf, const FURNITURE_DOOR* record, const VEC3& feet) {
    const VEC3& low = portal->volume.min;
    const VEC3& high = portal->volume.max;
    // Feet are the bottom of the body. A body that only touches the top or bottom of the opening
    // does not count as within it.
    if (feet.z >= high.z || feet.z + PERSON_BODY_HEIGHT <= low.z) return false;
    if (record->motion == DOOR_SWING && portal->thinAxis != 2) {
        VEC3 hinge{};
        leaf->GetPosition(&hinge);
        // The horizontal axis that runs along the opening: y when the box is thin in x, otherwise
        // x. A box thin in z has no such axis, so it takes the rectangle test below even for a
        // swinging leaf.
        const int across = portal->thinAxis == 0 ? 1 : 0;
        const float at = portalAxis(hinge, across);
        // The farther of the two ends seen from the hinge, plus the body's radius. With the hinge
        // at 2 and an opening from 2 to 3 this is max(0, 1) = 1 plus the radius. The distance is
        // compared squared, which saves a root.
        const float reach =
            std::max(std::fabs(at - portalAxis(low, across)), std::fabs(portalAxis(high, across) - at)) +
            PERSON_BODY_RADIUS;
        const float dx = feet.x - hinge.x, dy = feet.y - hinge.y;
        return dx * dx + dy * dy < reach * reach;
    }
    return feet.x > low.x - PERSON_BODY_RADIUS && feet.x < high.x + PERSON_BODY_RADIUS &&
           feet.y > low.y - PERSON_BODY_RADIUS && feet.y < high.y + PERSON_BODY_RADIUS;
}

// Whether the leaf, as it stands, is in an upright body of the given radius standing at feet.
bool leafMeetsBody(FURNITURE* leaf, const VEC3& feet, float radius) {
    CCapsulePrimitive body;
    // The capsule starts one radius above the feet and its straight part is the height less both
    // round ends, so the whole shape spans exactly the body. For a height of 1.8 and a radius of
    // 0.3 the straight part runs from 0.3 to 1.5.
    COLSHAPE_initCapsule(&body, VEC3{feet.x, feet.y, feet.z + radius}, radius, PERSON_BODY_HEIGHT - 2.0f * radius,
                         nullptr);
    body.axis = VEC3{0.0f, 0.0f, 1.0f};
    return WORLD_shapeHitsDoor(body, leaf);
}

// Whether the leaf, one closing step of dt on, would stand in the body of player1 or a character
// of either cell of the portal. The leaf is tried there by its own collision shapes and put back.
bool leafWouldMeetPerson(const PORTAL* portal, FURNITURE* leaf, const FURNITURE_DOOR* record, float dt) {
    // Only bodies that bodyNearLeaf lets through take a place, and the search stops at eight. This
    // cheap test comes first so that the leaf is moved and its shapes queried only when somebody
    // is close.
    VEC3 bodies[8];
    int count = 0;
    for (const CELL* cell : {portal->firstCell, portal->secondCell}) {
        if (cell == nullptr) continue;
        for (ENTITY* e = cell->entities.first; e != nullptr && count < 8; e = CELL_ENTITY::Next(e)) {
            auto* person = static_cast<CELL_ENTITY*>(e);
            // Entities already asked to be deleted no longer hold a door open.
            if (!CELL_ENTITY_isPerson(person->type) || (person->flags & ENTITY_FLAG_DELETE_REQUESTED) != 0) continue;
            VEC3 feet{};
            person->GetPosition(&feet);
            if (bodyNearLeaf(portal, leaf, record, feet)) bodies[count++] = feet;
        }
    }
    if (count == 0) return false;
    // Copied before the trial, because record is the door's live state and the same value is
    // needed to put the leaf back.
    const float now = record->amount;
    // The amount is measured in the same unit as dt and stops at 0, which is shut. From 0.30 with
    // a dt of 0.05 the leaf is tried at 0.25; from 0.02 it is tried at 0.
    FURNITURE_DOORS::SetDoorAmount(leaf, std::max(now - dt, 0.0f));
    bool met = false;
    for (int i = 0; i < count && !met; ++i) met = leafMeetsBody(leaf, bodies[i], PERSON_BODY_RADIUS);
    // Must run whether or not a body was met, since the caller expects the leaf where it stood and
    // then steps or turns it from there.
    FURNITURE_DOORS::SetDoorAmount(leaf, now);
    return met;
}

// The way the portal's doors open when pushed from a cell (null: from no side): +1 or -1 for the
// first wing; each further wing swings the other way.
float openingDirection(const PORTAL* portal, const CELL* fromCell) {
    float direction = 1.0f;
    // Doors that open "in" give +1 from the first cell and -1 from the second; "out" gives -1 and
    // +1. A null cell counts as the first side, and sliding doors give +1 from either side.
    if (portal->doorDirection != PORTAL_DOORS_SLIDE) {
        if (portal->doorDirection == PORTAL_DOORS_OUT) direction = -1.0f;
        if (fromCell != nullptr && fromCell == portal->secondCell) direction = -direction;
    }
    return direction;
}

// Whether any wing of the portal, as it stands now, stands in an upright body at feet.
bool doorsMeetBody(const PORTAL* portal, const VEC3& feet, float radius) {
    for (int32_t i = 0; i < portal->doorCount && i < PORTAL_MAX_DOORS; ++i) {
        if (portal->doors[i] != nullptr && FURNITURE_DOORS::Door(portal->doors[i]) != nullptr &&
            leafMeetsBody(portal->doors[i], feet, radius))
            return true;
    }
    return false;
}

// 0xFF, then blue, green and red, each channel x 255 rounded; red lowest.
uint32_t packTint(VEC3 colour) {
    auto channel = [](float value) {
        // Rounds halves away from zero and then clamps, so 0.5 becomes 127.5 and then 128, while
        // 1.2 becomes 306 and then 255. Without the clamp a bright channel would spill into its
        // neighbour.
        const long rounded = std::lround(value * 255.0f);
        return static_cast<uint32_t>(rounded < 0 ? 0 : (rounded > 255 ? 255 : rounded));
    };
    // For example (1, 0.5, 0) packs to 0xFF0080FF.
    return 0xFF000000u | (channel(colour.z) << 16) | (channel(colour.y) << 8) | channel(colour.x);
}

// The quad in the box's mid-plane across its thinnest axis, its plane and the
// cell on the plane's positive side.
void buildQuad(PORTAL* portal) {
    const VEC3 c = portal->volume.centre;
    const VEC3 h = portal->volume.halfExtents;
    int thin = 2;
    // x is chosen only when strictly the smallest; otherwise the smaller of y and z wins, and z
    // takes a tie between them. Half extents of (1, 0.1, 2) give y, since 2 > 0.1.
    if (h.x < h.y && h.x < h.z) {
        thin = 0;
    } else if (h.z > h.y) {
        thin = 1;
    }
    portal->thinAxis = thin;
    if (thin == 0) {
        // The corners go round the quad, so each one and the next share an edge. computeViewPlanes
        // builds its four edge planes from such pairs and would get diagonals from any other
        // order.
        portal->corners[0] = {c.x, c.y - h.y, c.z - h.z};
        portal->corners[1] = {c.x, c.y + h.y, c.z - h.z};
        portal->corners[2] = {c.x, c.y + h.y, c.z + h.z};
        portal->corners[3] = {c.x, c.y - h.y, c.z + h.z};
        portal->plane.normal = {-1.0f, 0.0f, 0.0f};
    } else if (thin == 1) {
        portal->corners[0] = {c.x - h.x, c.y, c.z - h.z};
        portal->corners[1] = {c.x + h.x, c.y, c.z - h.z};
        portal->corners[2] = {c.x + h.x, c.y, c.z + h.z};
        portal->corners[3] = {c.x - h.x, c.y, c.z + h.z};
        portal->plane.normal = {0.0f, 1.0f, 0.0f};
    } else {
        portal->corners[0] = {c.x - h.x, c.y - h.y, c.z};
        portal->corners[1] = {c.x + h.x, c.y - h.y, c.z};
        portal->corners[2] = {c.x + h.x, c.y + h.y, c.z};
        portal->corners[3] = {c.x - h.x, c.y + h.y, c.z};
        portal->plane.normal = {0.0f, 0.0f, -1.0f};
    }
    const VEC3 n = portal->plane.normal;
    const VEC3 p = portal->corners[0];
    // Makes n.p + d zero on the quad. With x thin at c.x = 5 the normal is (-1, 0, 0) and d is 5,
    // so a point at x = 4 gives +1: the positive side is the one with the lower x.
    portal->plane.d = -(n.x * p.x + n.y * p.y + n.z * p.z);

    // Either cell may be null. The side is worked out from whichever exists, the first by
    // preference, and the other cell simply gets the opposite side.
    CELL* cell = portal->firstCell != nullptr ? portal->firstCell : portal->secondCell;
    CELL* other = cell == portal->firstCell ? portal->secondCell : portal->firstCell;
    portal->frontCell = nullptr;
    if (cell == nullptr) return;
    // The centre of the whole cell can lie on the wrong side of the portal when the cell is bent
    // round it. The first sub-box that overlaps the portal's box on all three axes is a better
    // witness, so its centre replaces the cell's when there is one.
    VEC3 reference = cell->volume.centre;
    for (int32_t i = 0; i < cell->subBoxCount; ++i) {
        const CELL_SUBBOX& box = cell->subBoxes[i];
        bool overlaps = true;
        for (int axis = 0; axis < 3 && overlaps; ++axis) {
            overlaps = std::fabs(portalAxis(box.centre, axis) - portalAxis(c, axis)) <
                       portalAxis(box.halfExtents, axis) + portalAxis(h, axis);
        }
        if (overlaps) {
            reference = box.centre;
            break;
        }
    }
    bool positive = false;
    // These three tests follow the normals chosen above: -x, +y and -z. With x thin, c.x = 5 and a
    // reference at x = 2, the cell lies on the positive side and becomes the front cell. Changing
    // a normal means changing its test too.
    if (thin == 0) positive = c.x > reference.x;
    if (thin == 1) positive = reference.y > c.y;
    if (thin == 2) positive = c.z > reference.z;
    portal->frontCell = positive ? cell : other;
}

// Samples the two colours at the portal's middle. A portal with one cell takes that cell's sample
// as it is; with two, each channel is the mean, so 0.2 and 0.6 give 0.4 and the door suits both
// rooms.
void averageSamples(const PORTAL* portal, VEC3* a, VEC3* b) {
    CELL* first = portal->firstCell != nullptr ? portal->firstCell : portal->secondCell;
    CELL::SampleColourMap(first, portal->volume.centre, a, b);
    if (portal->firstCell == nullptr || portal->secondCell == nullptr) return;
    VEC3 a2;
    VEC3 b2;
    CELL::SampleColourMap(portal->secondCell, portal->volume.centre, &a2, &b2);
    *a = {(a->x + a2.x) * 0.5f, (a->y + a2.y) * 0.5f, (a->z + a2.z) * 0.5f};
    *b = {(b->x + b2.x) * 0.5f, (b->y + b2.y) * 0.5f, (b->z + b2.z) * 0.5f};
}

void setPortalFlag(PORTAL* portal, uint32_t flag, bool on) {
    if (on) {
        portal->flags |= flag;
    } else {
        portal->flags &= ~flag;
    }
}

struct PortalWord {
    const char* word;
    uint32_t value;
};

// The value of a word of the table (ignoring case); fallback when absent or unknown.
uint32_t portalWord(const INIFILE_TOKENS* tokens, const PortalWord* table, size_t size, uint32_t fallback) {
    const char* word = INIFILE_getString(0, tokens);
    // Callers pass the present setting as fallback, so a missing or misspelt word changes nothing.
    if (word == nullptr) return fallback;
    for (size_t i = 0; i < size; ++i) {
        if (PLATFORM_compareIgnoringCase(word, table[i].word) == 0) return table[i].value;
    }
    return fallback;
}

// A tint given as three 0-255 channels, in the 0-1 form packTint takes.
VEC3 tintArgument(const INIFILE_TOKENS* tokens) {
    return {INIFILE_getFloat(0, tokens) / 255.0f, INIFILE_getFloat(1, tokens) / 255.0f,
            INIFILE_getFloat(2, tokens) / 255.0f};
}

// "DOOROPEN" of the global effects: every portal's doors sound alike unless the level
// INI names another effect.
void findDoorSound(GAMESOUND* sound) {
    // Initialised before any test, so that each early return leaves a sound without a bank, which
    // means silent doors.
    GAMESOUND_init(sound);
    if (!SOUND_isOpen()) return;
    SOUND_BANK* bank = SOUND_findBank("GLOBAL_EFFECTS");
    int sample = -1;
    if (bank == nullptr || FAILED(SOUND_findSampleInBank(GAME_soundName(GAME_SOUND_DOOROPEN), bank, &sample)) ||
        sample < 0)
        return;
    sound->bank = bank;
    sound->sample = sample;
}

}  // namespace

int32_t PORTAL::SetupAll(const CELLBIN* bin) {
    // Makes a repeated call start afresh: the old table holds pointers into the old array, so both
    // must go before new ones are built.
    FreeAll();
    HASHTABLE_init(&g_portalTable, 0);
    g_portalTableMade = true;
    g_portalArrayCount = static_cast<int32_t>(bin->portalCount);
    // The trailing () zeroes every portal, so door slots start null and stamps start at 0.
    // UpdateVisibility never leaves the frame number at 0, so a fresh portal does not look already
    // visited.
    g_portalArray = bin->portalCount == 0 ? nullptr : new PORTAL[bin->portalCount]();
    for (uint32_t i = 0; i < bin->portalCount; ++i) {
        CELLBIN_PORTAL record;
        CELLBIN_readPortal(bin, i, &record);
        Setup(&g_portalArray[i], record);
    }
    return g_portalArrayCount;
}

void PORTAL::FreeAll() {
    for (int32_t i = 0; i < g_portalArrayCount; ++i) {
        // The door instances belong to the "Furniture" manager, which the
        // level's unload has already destroyed with its entities.
        for (FURNITURE*& door : g_portalArray[i].doors) door = nullptr;
    }
    // Can be called again with nothing loaded: deleting a null array does nothing, and the table
    // is destroyed only if it was made.
    delete[] g_portalArray;
    g_portalArray = nullptr;
    g_portalArrayCount = 0;
    if (g_portalTableMade) HASHTABLE_destroy(&g_portalTable);
    g_portalTableMade = false;
    g_iniPortal = nullptr;
}

int32_t PORTAL::Count() {
    return g_portalArrayCount;
}

PORTAL* PORTAL::At(int32_t index) {
    return index >= 0 && index < g_portalArrayCount ? &g_portalArray[index] : nullptr;
}

PORTAL* PORTAL::FindById(uint32_t nameId) {
    return g_portalTableMade ? static_cast<PORTAL*>(HASHTABLE_find(&g_portalTable, nameId)) : nullptr;
}

PORTAL* PORTAL::FindByName(const char* name) {
    // Uses the same seed and case-blind hash as Setup, so a name is found however its letters are
    // cased.
    return FindById(STRING_hashNoCase(0, name));
}

void PORTAL::Setup(PORTAL* portal, const CELLBIN_PORTAL& record) {
    if (!g_portalTableMade) {
        HASHTABLE_init(&g_portalTable, 0);
        g_portalTableMade = true;
    }
    portal->nameId = STRING_hashNoCase(0, record.name);
    // The test is on the hash, so two different names that hash alike are also reported as
    // duplicates.
    if (HASHTABLE_find(&g_portalTable, portal->nameId) != nullptr) {
        DEBUG_abortPrintf("PORTAL::Setup > Duplicate cell name '%s'\n", record.name);
    }
    if (!HASHTABLE_insert(&g_portalTable, portal->nameId, portal)) DEBUG_abortPrintf("PORTAL::Setup > Out of memory\n");
    // The cells must be loaded before the portals, because they are looked up here and the
    // pointers are kept for the portal's life.
    portal->firstCell = CELL::FindByName(STRING_hashNoCase(0, record.firstCell));
    portal->secondCell = CELL::FindByName(STRING_hashNoCase(0, record.secondCell));
    // Assigns rather than adds, so a portal starts enclosed, unlocked and shut until its doors or
    // the level INI say otherwise.
    portal->flags = PORTAL_FLAG_ENCLOSED;
    portal->doorDirection = PORTAL_DOORS_IN;
    portal->cleared = 0;
    CELL_buildVolume(&portal->volume, record.centre, record.halfExtents, record.angles);

    const uint32_t doors = record.doorCount > PORTAL_MAX_DOORS ? PORTAL_MAX_DOORS : record.doorCount;
    portal->doorCount = 0;
    if (doors == 0) {
        // With no door to close it the portal counts as open, which is what lets the visibility
        // walk pass through it.
        portal->flags |= PORTAL_FLAG_OPEN | PORTAL_FLAG_FULLY_OPEN;
    } else {
        // Needs the cells and the volume set above, as the doors take their starting tints from
        // the colours sampled at the portal's middle.
        VEC3 a;
        VEC3 b;
        averageSamples(portal, &a, &b);
        for (uint32_t i = 0; i < doors; ++i) {
            // A door item is an instance record whose names count from the item's start.
            const uint8_t* item = CELLBIN_door(record, i);
            FURNITURE* door = FURNITURE::CreateInstance(nullptr, item, item, nullptr);
            // A door that could not be made is left out and doorCount does not advance, so the
            // slots in use have no gaps. UpdateDoors and SetDoorLighting rely on this when they
            // use doors[i] without a null test.
            if (door == nullptr) continue;
            FURNITURE_DOORS::MakeDoor(door, portal);
            door->portal = portal;
            door->lighting.flags |= PORTAL_DOOR_DIFFUSE_TINT | PORTAL_DOOR_VERTEX_TINT;
            door->lighting.colour1 = packTint(a);
            door->lighting.colour2 = packTint(b);
            portal->doors[portal->doorCount++] = door;
        }
    }
    findDoorSound(&portal->doorSound);
    // Comes after the cells and the volume are set, since it reads both.
    buildQuad(portal);
}

VEC3 PORTAL::GetNormal(const PORTAL* portal, const CELL* cell) {
    const VEC3 n = portal->plane.normal;
    return cell == portal->frontCell ? n : VEC3{-n.x, -n.y, -n.z};
}

PORTAL* PORTAL::NearestDoor(const CELL* cell, const VEC3& at, float reach2, bool unlockedOnly) {
    if (cell == nullptr) return nullptr;
    PORTAL* best = nullptr;
    // Starting from reach2 makes the limit and the search one test: with 4 only portals closer
    // than 2 qualify, and of two equally near the first in the cell's list is kept.
    float bestDistance = reach2;
    for (int32_t i = 0; i < cell->portalCount; ++i) {
        PORTAL* portal = CELL_portal(cell, i);
        if (portal == nullptr || portal->doorCount <= 0) continue;
        if (unlockedOnly && (portal->flags & PORTAL_FLAG_LOCKED) != 0) continue;
        const VEC3& c = portal->volume.centre;
        const float dx = c.x - at.x, dy = c.y - at.y, dz = c.z - at.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 < bestDistance) {
            bestDistance = d2;
            best = portal;
        }
    }
    return best;
}

PORTAL* PORTAL::DoorInBody(const CELL* cell, const VEC3& feet, float radius) {
    if (cell == nullptr) return nullptr;
    for (int32_t i = 0; i < cell->portalCount; ++i) {
        PORTAL* portal = CELL_portal(cell, i);
        // Returns the first match in the cell's portal order, not the nearest one.
        if (portal != nullptr && doorsMeetBody(portal, feet, radius)) return portal;
    }
    return nullptr;
}

float PORTAL::ClearingDirection(PORTAL* portal, const CELL* fromCell, const VEC3& feet, float radius) {
    struct Kept {
        float direction, amount;
    } kept[PORTAL_MAX_DOORS] = {};
    const int32_t count = std::min<int32_t>(portal->doorCount, PORTAL_MAX_DOORS);
    const float first = openingDirection(portal, fromCell);
    // Tries the natural way first. For "in" doors pushed from the second cell that is -1, so the
    // wings are tried at -1 and +1, then at +1 and -1.
    for (const float way : {first, -first}) {
        // Each wing tried full open that way, and put back as it stood.
        float wing = way;
        for (int32_t i = 0; i < count; ++i, wing = -wing) {
            FURNITURE_DOOR* door = FURNITURE_DOORS::Door(portal->doors[i]);
            if (door == nullptr) continue;
            // Saved before direction is overwritten. The second round saves again, which is
            // harmless because the first has already put the same values back.
            kept[i] = Kept{door->direction, door->amount};
            door->direction = wing;
            FURNITURE_DOORS::SetDoorAmount(portal->doors[i], door->fullAmount);
        }
        // Tested only once all wings stand open, so that either wing of a double door can rule the
        // direction out.
        const bool met = doorsMeetBody(portal, feet, radius);
        // The wings are restored before the result is looked at, so each way out of the method
        // leaves them as they stood.
        for (int32_t i = 0; i < count; ++i) {
            FURNITURE_DOOR* door = FURNITURE_DOORS::Door(portal->doors[i]);
            if (door == nullptr) continue;
            door->direction = kept[i].direction;
            FURNITURE_DOORS::SetDoorAmount(portal->doors[i], kept[i].amount);
        }
        if (!met) return way;
        // A sliding door goes one way whichever side it is pushed from.
        if (portal->doorDirection == PORTAL_DOORS_SLIDE) break;
    }
    return 0.0f;
}

void PORTAL::OpenDoorsAtOnce(PORTAL* portal, float direction) {
    if (portal->doorCount <= 0) return;
    const FURNITURE_DOOR* first = FURNITURE_DOORS::Door(portal->doors[0]);
    if (first == nullptr) return;
    GAME_noteCall("DOOR stands open");
    // The sign carries the direction into SetDoorsTime: -1 with a full travel of 90 becomes -90,
    // which reaches the full travel and so also marks the portal fully open.
    SetDoorsTime(portal, direction * first->fullTravel);
}

bool PORTAL::OpenDoors(PORTAL* portal, const CELL* fromCell, int force, float speed) {
    if (force == 0 && (portal->flags & PORTAL_FLAG_LOCKED) != 0) return false;
    float direction = openingDirection(portal, fromCell);
    for (int32_t i = 0; i < portal->doorCount; ++i) {
        const FURNITURE_DOOR* record = FURNITURE_DOORS::Door(portal->doors[i]);
        // Read before the push, which may change the state. The sound then plays only if the first
        // wing was at rest and shut, and not when an already moving or open door is pushed again.
        const bool closed = record != nullptr && record->state == DOOR_IDLE && record->amount == 0.0f;
        // The portal plays its own sound, once for both wings.
        FURNITURE_DOORS::PushDoor(portal->doors[i], direction, speed, nullptr);
        if (closed && i == 0) {
            const float centre[3] = {portal->volume.centre.x, portal->volume.centre.y, portal->volume.centre.z};
            AUDIO::PlayHandleAtPosition(&portal->doorSound, centre);
        }
        // The wings of a double door swing apart.
        direction = -direction;
    }
    return true;
}

bool PORTAL::CloseDoors(PORTAL* portal, int force) {
    if (force == 0 && (portal->flags & PORTAL_FLAG_LOCKED) != 0) return false;
    for (int32_t i = 0; i < portal->doorCount; ++i) {
        // Only marks the door; the movement itself comes from later UpdateDoors calls, which may
        // turn an unlocked leaf back.
        if (FURNITURE_DOOR* record = FURNITURE_DOORS::Door(portal->doors[i])) record->state = DOOR_CLOSING;
    }
    return true;
}

void PORTAL::SetDoorsTime(PORTAL* portal, float angle) {
    for (int32_t i = 0; i < portal->doorCount; ++i) {
        FURNITURE_DOOR* door = FURNITURE_DOORS::Door(portal->doors[i]);
        if (door == nullptr) continue;
        float a = angle;
        door->direction = 1.0f;
        // A swinging wing keeps the sign as its direction and uses the size as its travel. The
        // angle is negated at the end of each round, so -45 gives the first wing direction -1 and
        // the second +1.
        if (door->motion == DOOR_SWING && a < 0.0f) {
            a = -a;
            door->direction = -1.0f;
        }
        // Turns travel into the door's own amount by proportion: 45 of a full travel of 90, with a
        // full amount of 2, gives 45 / 90 * 2 = 1.
        FURNITURE_DOORS::SetDoorAmount(portal->doors[i], a / door->fullTravel * door->fullAmount);
        if (a != 0.0f) {
            portal->flags |= PORTAL_FLAG_OPEN;
            if (a >= door->fullTravel) portal->flags |= PORTAL_FLAG_FULLY_OPEN;
        } else {
            portal->flags &= ~(PORTAL_FLAG_OPEN | PORTAL_FLAG_FULLY_OPEN);
        }
        door->timer = 0.0f;
        // Any movement under way is dropped along with its timer, so the door rests at the amount
        // just set.
        door->state = DOOR_IDLE;
        angle = -angle;
    }
}

void PORTAL::UpdateDoors(PORTAL* portal, float dt) {
    const uint32_t frame = ENTITY_getFrameNumber();
    for (int32_t i = 0; i < portal->doorCount; ++i) {
        FURNITURE* door = portal->doors[i];
        // The stamp lets a portal be updated more than once in a frame, for instance from both of
        // its cells, without its doors moving twice.
        if (door->frameStamp == frame) continue;
        door->frameStamp = frame;
        // A door never shuts through someone: the leaf turns back and opens again. A locked
        // portal's doors close only when forced, and that close is kept.
        const FURNITURE_DOOR* record = FURNITURE_DOORS::Door(door);
        // Checked before Update, with the same dt, so the leaf is tested where this step would put
        // it and turned back before it gets there.
        if (record != nullptr && record->state == DOOR_CLOSING && (portal->flags & PORTAL_FLAG_LOCKED) == 0 &&
            leafWouldMeetPerson(portal, door, record, dt)) {
            FURNITURE_DOORS::TurnBack(door);
        }
        door->Update(dt);
        door->SetActive(1);
    }
}

void PORTAL::SetDoorLighting(PORTAL* portal, int on) {
    for (int32_t i = 0; i < portal->doorCount; ++i) portal->doors[i]->SetActive(on != 0 ? 1 : 0);
}

void PORTAL::UpdateDoorLighting(PORTAL* portal) {
    // One visible cell is enough, because the door can be seen from either side. A missing cell
    // counts as not visible.
    const bool seen = (portal->firstCell != nullptr && (portal->firstCell->flags & CELL_FLAG_VISIBLE) != 0) ||
                      (portal->secondCell != nullptr && (portal->secondCell->flags & CELL_FLAG_VISIBLE) != 0);
    SetDoorLighting(portal, seen ? 1 : 0);
}

bool PORTAL::FirstDoorHasModelFlag(const PORTAL* portal) {
    return portal->doorCount > 0 && (portal->doors[0]->lighting.flags & FURNITURE_LIGHT_0X400) != 0;
}

void PORTAL::ReadPortalLine(int isHead, INIFILE_TOKENS* tokens) {
    if (tokens == nullptr || tokens->count == 0) return;
    if (isHead != 0) {
        // Cleared before the name is looked up, so the lines after an unknown or nameless section
        // are ignored instead of changing the portal of the section before.
        g_iniPortal = nullptr;
        if (tokens->count > 1 && PLATFORM_compareIgnoringCase(tokens->tokens[0], "portal") == 0) {
            g_iniPortal = FindByName(tokens->tokens[1]);
        }
        return;
    }
    PORTAL* portal = g_iniPortal;
    if (portal == nullptr) return;
    const char* key = tokens->tokens[0];
    static const PortalWord kHinges[] = {{"rotate", 0}, {"slidex", 1}, {"slidey", 2}, {"slide", 3}};
    static const PortalWord kDirections[] = {
        {"in", PORTAL_DOORS_IN}, {"out", PORTAL_DOORS_OUT}, {"slide", PORTAL_DOORS_SLIDE}};
    if (PLATFORM_compareIgnoringCase(key, "hinge") == 0) {
        for (int32_t i = 0; i < portal->doorCount; ++i) {
            FURNITURE_DOORS::SetMotion(portal->doors[i],
                                       portalWord(tokens, kHinges, 4, FURNITURE_DOORS::GetMotion(portal->doors[i])));
        }
    } else if (PLATFORM_compareIgnoringCase(key, "doordir") == 0) {
        // openingDirection reads this afresh each time, so nothing needs to be recalculated on the
        // doors.
        portal->doorDirection = portalWord(tokens, kDirections, 3, portal->doorDirection);
    } else if (PLATFORM_compareIgnoringCase(key, "locked") == 0) {
        setPortalFlag(portal, PORTAL_FLAG_LOCKED, INIFILE_getBool(0, tokens) != 0);
    } else if (PLATFORM_compareIgnoringCase(key, "transparent") == 0) {
        setPortalFlag(portal, PORTAL_FLAG_TRANSPARENT, INIFILE_getBool(0, tokens) != 0);
    } else if (PLATFORM_compareIgnoringCase(key, "enclosed") == 0) {
        setPortalFlag(portal, PORTAL_FLAG_ENCLOSED, INIFILE_getBool(0, tokens) != 0);
    } else if (PLATFORM_compareIgnoringCase(key, "vertex") == 0 || PLATFORM_compareIgnoringCase(key, "diffuse") == 0) {
        const bool vertex = PLATFORM_compareIgnoringCase(key, "vertex") == 0;
        // Replaces the tint that Setup sampled from the cells: "vertex" goes to colour2 and
        // "diffuse" to colour1, the same slots Setup fills.
        const uint32_t tint = packTint(tintArgument(tokens));
        for (int32_t i = 0; i < portal->doorCount; ++i) {
            FURNITURE* door = portal->doors[i];
            *(vertex ? &door->lighting.colour2 : &door->lighting.colour1) = tint;
            door->lighting.flags |= vertex ? PORTAL_DOOR_VERTEX_TINT : PORTAL_DOOR_DIFFUSE_TINT;
        }
        portal->flags |= vertex ? PORTAL_FLAG_VERTEX_TINT : PORTAL_FLAG_DIFFUSE_TINT;
    } else if (PLATFORM_compareIgnoringCase(key, "open") == 0) {
        float angle = INIFILE_getFloat(0, tokens);
        // Turns angles above 180 into the negative way round, so 270 becomes -90 and swings the
        // first wing in the other direction, while 180 stays as it is.
        if (angle > 180.0f) angle -= 360.0f;
        SetDoorsTime(portal, angle);
    } else if (PLATFORM_compareIgnoringCase(key, "limit") == 0) {
        for (int32_t i = 0; i < portal->doorCount; ++i)
            FURNITURE_DOORS::SetFullTravel(portal->doors[i], INIFILE_getFloat(0, tokens));
    } else if (PLATFORM_compareIgnoringCase(key, "open_time") == 0) {
        for (int32_t i = 0; i < portal->doorCount; ++i)
            FURNITURE_DOORS::SetFullAmount(portal->doors[i], INIFILE_getFloat(0, tokens));
    } else if (PLATFORM_compareIgnoringCase(key, "close_time") == 0) {
        for (int32_t i = 0; i < portal->doorCount; ++i)
            FURNITURE_DOORS::SetAutoCloseTime(portal->doors[i], INIFILE_getFloat(0, tokens));
    } else if (PLATFORM_compareIgnoringCase(key, "open_effect") == 0) {
        // The count includes the key, so three tokens mean both arguments are present; with fewer
        // the sound chosen by findDoorSound stays.
        if (tokens->count >= 3)
            AUDIO::FindEffect(INIFILE_getString(0, tokens), INIFILE_getString(1, tokens), &portal->doorSound);
    } else if (PLATFORM_compareIgnoringCase(key, "bullet_time") == 0) {
        setPortalFlag(portal, PORTAL_FLAG_BULLET_TIME, INIFILE_getBool(0, tokens) != 0);
    }
}
