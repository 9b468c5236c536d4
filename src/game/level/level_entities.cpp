// entities.ini: section types dispatched by name id to staging records, each
// object made by the component that owns its type.
#include "game/level/level_entities.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/file.h"
#include "base/text/ini_file.h"
#include "base/text/ini_passed_over.h"
#include "base/text/name_hash.h"
#include "game/audio/sound_entity.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/core/call_trace.h"
#include "game/entities/entity_flags.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_global_entities.h"
#include "game/entities/level_selection.h"
#include "game/furniture/data_blob.h"
#include "game/furniture/furniture.h"
#include "game/furniture/pickup.h"
#include "game/level/war_bubble.h"
#include "game/nav/navigation.h"
#include "game/nav/waypoint.h"
#include "game/objectives/monster_generator.h"
#include "game/script/trigger.h"
#include "game/vehicles/car.h"
#include "platform/ascii_case.h"

namespace {

constexpr int kEntitiesNameSize = 64;
// A placed object whose position lies just below a cell's floor is looked for
// once more this much higher.
constexpr float kEntitiesPlacedRaise = 0.5f;

// Filled key by key while its section is read, then used once by entitiesCreatePlaced.
// Value-initialised to zeros and empty strings; entitiesBeginSection sets the defaults that are
// not zero.
struct ENTITIES_PLACED {
    char name[kEntitiesNameSize];
    char instanceName[kEntitiesNameSize];
    char modelName[kEntitiesNameSize];
    char cellName[kEntitiesNameSize];
    VEC3 position;
    VEC3 angles;
    VEC3 scale;
    VEC3 velocity;
    int32_t visible;
    float spawnTime;
    int32_t spawnLimit;
    // A car's: the angles its opening parts start at (bonnet to the second extra propeller,
    // 0 leaving a part shut), its place among the level's global entities, its rounds.
    float partAngles[CAR_PART_COUNT];
    int32_t alwaysOn;
    int32_t ammo;
};

// The state of one read of the file. typeId tells which staging record the current lines fill, and
// 0 makes entitiesOnLine drop them. War bubbles and cameras have no record here: their own readers
// hold what they read.
struct ENTITIES_READER {
    uint32_t typeId = 0;  // 0 when the section selected no reader
    const char* path = "";
    const BinifileClass* ini = nullptr;
    int32_t sections = 0;
    char name[kEntitiesNameSize] = {};
    NAVNODE_SECTION navnode;
    WAYPOINT_SECTION waypoint;
    SOUNDENTITY_DESCRIPTION sound;
    ENTITIES_PLACED placed;
    MONSTERGEN_SECTION monster;
    TRIGGER_DEFINITION trigger;
    INIFILE_PASSED_OVER passedOver;
    // Each named section read: a second of one kind and name would make a second object of the
    // name (a second trigger runs the first's list as well as its own).
    struct Named {
        uint32_t typeId;
        uint32_t nameId;
        // Line of the first header, quoted in the message about a second one.
        uint32_t line;
    };
    std::vector<Named> named;
};

// The parser's callbacks receive nothing but tokens, so the state they share lives here. It serves
// one read at a time.
ENTITIES_READER g_entitiesReader;

// Gate for header types. A new type needs a case here as well as in entitiesBeginSection,
// entitiesOnLine and entitiesCreateSection, otherwise its sections are skipped whole or read
// without effect.
bool entitiesReadsType(uint32_t id) {
    switch (id) {
        case ENTITIES_TYPE_MONSTER_GENERATOR:
        case ENTITIES_TYPE_NAVNODE:
        case ENTITIES_TYPE_SOUND:
        case ENTITIES_TYPE_PLACED:
        case ENTITIES_TYPE_WAR_BUBBLE:
        case ENTITIES_TYPE_WAYPOINT:
        case ENTITIES_TYPE_IGNORED:
        case ENTITIES_TYPE_CAR:
        case ENTITIES_TYPE_CAMERA:
        case ENTITIES_TYPE_TRIGGER: return true;
        default: return false;
    }
}

// Null becomes an empty string, and text too long for the field is cut with its terminator kept: a
// 64-byte field holds at most 63 characters.
void entitiesCopyText(char* field, size_t size, const char* text) {
    std::snprintf(field, size, "%s", text != nullptr ? text : "");
}

// Value indexes count from the word after the key, so "pos 1 2 3" gives x 1, y 2, z 3.
VEC3 entitiesVector(const INIFILE_TOKENS* tokens) {
    return {INIFILE_getFloat(0, tokens), INIFILE_getFloat(1, tokens), INIFILE_getFloat(2, tokens)};
}

// A count of a placed object (rounds, spawns): a number within the int range, cut to a whole one
// as ever. Anything else keeps the count it had, and says so: a value past the range has no int
// to become.
void entitiesReadCount(int32_t* count, const INIFILE_TOKENS* tokens) {
    const ENTITIES_READER& r = g_entitiesReader;
    const char* text = INIFILE_getString(0, tokens);
    double value = 0.0;
    // The bounds are open and lie one outside the int range because the cast drops the fraction:
    // 2147483647.5 still becomes 2147483647 and 2.9 becomes 2, while 2147483648 is refused. A NaN
    // fails both comparisons and is refused too.
    if (text != nullptr && INIFILE_isNumber(text, &value) && value > -2147483649.0 && value < 2147483648.0) {
        *count = static_cast<int32_t>(value);
        return;
    }
    std::fprintf(stderr,
                 "LEVEL > %s:%u: [%s %s] %s %s is not a whole number within -2147483648 to 2147483647; %d is kept\n",
                 r.path, r.ini != nullptr ? r.ini->line : 0u, r.typeId == ENTITIES_TYPE_CAR ? "furniture" : "pickup",
                 r.placed.name, tokens->tokens[0], text != nullptr ? text : "(no value)", *count);
}

// Handles both "pickup" and "furniture" sections, so a key may be stored that its kind never uses:
// "vel", "ammo", "always_on" and "cell" matter only to a "furniture" section. A repeated key
// overwrites the earlier value, and an unknown one is dropped silently.
void entitiesReadPlaced(ENTITIES_PLACED* record, const INIFILE_TOKENS* tokens) {
    const char* key = tokens->tokens[0];
    if (PLATFORM_compareIgnoringCase(key, "name") == 0) {
        entitiesCopyText(record->instanceName, sizeof record->instanceName, INIFILE_getString(0, tokens));
    } else if (PLATFORM_compareIgnoringCase(key, "refname") == 0) {
        entitiesCopyText(record->modelName, sizeof record->modelName, INIFILE_getString(0, tokens));
        // Opening angles belong to the model, so naming one clears them. Part lines must therefore
        // follow "refname": an angle given before it is lost.
        for (float& angle : record->partAngles) angle = 0.0f;
    } else if (PLATFORM_compareIgnoringCase(key, "pos") == 0) {
        record->position = entitiesVector(tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "rot") == 0) {
        record->angles = entitiesVector(tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "scale") == 0) {
        record->scale = entitiesVector(tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "vel") == 0) {
        record->velocity = entitiesVector(tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "visible") == 0) {
        record->visible = INIFILE_getBool(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "spawn_time") == 0) {
        record->spawnTime = INIFILE_getFloat(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "spawn_limit") == 0) {
        entitiesReadCount(&record->spawnLimit, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "cell") == 0) {
        entitiesCopyText(record->cellName, sizeof record->cellName, INIFILE_getString(0, tokens));
    } else if (PLATFORM_compareIgnoringCase(key, "always_on") == 0) {
        record->alwaysOn = INIFILE_getBool(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "ammo") == 0) {
        entitiesReadCount(&record->ammo, tokens);
    } else {
        // Whatever is left may be a car part's name; its value is the angle the part starts at.
        for (int32_t part = CAR_PART_BONNET; part < CAR_PART_COUNT; ++part) {
            if (PLATFORM_compareIgnoringCase(key, CAR_PART_NAMES[part]) != 0) continue;
            record->partAngles[part] = INIFILE_getFloat(0, tokens);
            break;
        }
    }
}

// A hidden placed object: a car hides through its own visible word, which its path and a script's
// wake read and set again, so that it shows once it is put on a path or woken; anything else is
// hidden with its body so that it stands in nobody's way until a script shows it where it was
// placed.
void entitiesHidePlaced(FURNITURE* instance) {
    // Decided by what was actually made, not by the section's type, since a "furniture" section
    // can also yield an object that is no car.
    if (instance->CELL_ENTITY::type != CELL_ENTITY_CAR) {
        FURNITURE::SetHidden(instance, 1);
        return;
    }
    if (auto* car = dynamic_cast<CCar*>(instance)) {
        CAR_lightModel(car, 0);
        car->SetVisible(0);
    }
}

// A placed furniture, pickup or car: the instance made in the cell that holds
// its position (for a car, else the cell its "cell" key names).
void entitiesCreatePlaced(const ENTITIES_PLACED& record, bool car) {
    // The cell may still be null after these lookups and is passed on as it is; whether an
    // instance came out is checked further down.
    CELL* cell = CELL::FindCellContaining(record.position);
    if (cell == nullptr && !car) {
        // With a floor at 10.0, a pickup placed at z 9.8 is in no cell there, but the second look
        // at 10.3 finds the room. Only the lookup is raised; the object keeps its own position.
        const VEC3 raised = {record.position.x, record.position.y, record.position.z + kEntitiesPlacedRaise};
        cell = CELL::FindCellContaining(raised);
    }
    // The named cell is a fallback only: a position that lies inside some cell wins over it.
    if (cell == nullptr && car && record.cellName[0] != '\0') {
        cell = CELL::FindByName(STRING_hashNoCase(0, record.cellName));
    }
    // A "name" line overrides the header's name; without one, [pickup crate1] makes an instance
    // called crate1.
    const char* instanceName = record.instanceName[0] != '\0' ? record.instanceName : record.name;
    // The record is packed into a temporary blob because the furniture factory builds its
    // instances from that form.
    BLOB blob = {};
    INSTANCE_buildBlob(&blob, record.scale, record.angles, record.position, instanceName, record.modelName);
    FURNITURE* instance = nullptr;
    if (const uint8_t* item = INSTANCE_record(&blob, 0)) {
        instance = FURNITURE::CreateInstance(cell, blob.data, item, nullptr);
    }
    // Freed only now, since CreateInstance reads the blob's data. The instance stays null both
    // when the blob has no record 0 and when the factory makes nothing, so one check covers the
    // two.
    BLOB_free(&blob);
    if (instance == nullptr) {
        std::fprintf(stderr, "LEVEL > entities.ini: cannot place '%s' (model '%s')\n", instanceName, record.modelName);
        return;
    }
    // A body given a velocity sets off with it: a resting body would keep it unused.
    const VEC3& v = record.velocity;
    // For "furniture" sections whose object is no car and has a body; a car's "vel" line is not
    // used.
    if (car && instance->CELL_ENTITY::type != CELL_ENTITY_CAR && instance->body != nullptr &&
        (v.x != 0.0f || v.y != 0.0f || v.z != 0.0f)) {
        FURNITURE::AddVelocity(instance, v);
    }
    // The static cast below relies on this type check. For an object that is no car, the part
    // angles and "always_on" are left unused.
    if (car && instance->CELL_ENTITY::type == CELL_ENTITY_CAR) {
        auto* placedCar = static_cast<CCar*>(instance);
        for (int32_t part = CAR_PART_BONNET; part < CAR_PART_COUNT; ++part) {
            // Zero and negative angles leave the part as it was made: 45 snaps it open, -45 does
            // nothing.
            if (record.partAngles[part] > 0.0f) placedCar->SnapPart(part, record.partAngles[part]);
        }
        // LEVEL::Load empties the global list before it reads the entities, so a car added here
        // stays on it for the level.
        if (record.alwaysOn != 0) LEVEL::AddGlobalEntity(placedCar);
    }
    if (record.visible == 0) entitiesHidePlaced(instance);
    // Written for every object of a "furniture" section, car or not; without an "ammo" line the
    // value is -1.
    if (car) instance->ammo = record.ammo;
    // The made instance decides again: if the model turns out to be plain furniture, the spawn
    // values are dropped.
    if (instance->CELL_ENTITY::type == CELL_ENTITY_PICKUP) {
        auto* pickup = static_cast<Pickup*>(instance);
        pickup->spawnTime = record.spawnTime;
        pickup->spawnLimit = record.spawnLimit;
    }
}

// Turns the finished staging record into an object. It runs once a section's lines are all read,
// from entitiesOnSection or entitiesOnEnd. Camera and ignored sections fall to the default, as a
// camera's lines have already gone to CAMERA::ReadLine.
void entitiesCreateSection() {
    ENTITIES_READER& r = g_entitiesReader;
    switch (r.typeId) {
        case ENTITIES_TYPE_NAVNODE:
            // When no node can be allocated the section is dropped without a message; waypoints do
            // the same.
            if (NAVNODE* node = NAVNODE::Allocate()) NAVNODE::Add(node, &r.navnode);
            break;
        case ENTITIES_TYPE_WAYPOINT:
            if (WAYPOINT* waypoint = WAYPOINTS::Allocate()) WAYPOINTS::Create(waypoint, &r.waypoint);
            break;
        case ENTITIES_TYPE_SOUND:
            // A level shown behind the front end gets no sound entities, though their sections are
            // still read and counted.
            if ((LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_FRONTEND_BACKGROUND) == 0) {
                SOUNDENTITY::Create(r.name, &r.sound);
            }
            break;
        case ENTITIES_TYPE_PLACED: entitiesCreatePlaced(r.placed, false); break;
        case ENTITIES_TYPE_CAR: entitiesCreatePlaced(r.placed, true); break;
        case ENTITIES_TYPE_MONSTER_GENERATOR:
            GAME_noteCall("MONSTERGEN_create");
            if (ENTITY_MANAGER* manager = MONSTERGEN_manager()) {
                MONSTERGEN_create(ENTITY_MANAGER::CreateEntity(manager), &r.monster);
            }
            break;
        // Takes no record: BeginSection and ReadKey have gathered the values inside WarBubble.
        case ENTITIES_TYPE_WAR_BUBBLE: WarBubble::Create(); break;
        case ENTITIES_TYPE_TRIGGER:
            GAME_noteCall("TRIGGER::Create");
            if (ENTITY_MANAGER* manager = TRIGGER::Pool()) {
                TRIGGER::Create(&r.trigger, ENTITY_MANAGER::CreateEntity(manager));
            }
            break;
        default: break;
    }
}

// Resets the type's staging record before its first line, so that a key missing from this section
// does not inherit the value of the previous section of the same type.
void entitiesBeginSection(uint32_t id, const char* name) {
    ENTITIES_READER& r = g_entitiesReader;
    entitiesCopyText(r.name, sizeof r.name, name);
    switch (id) {
        case ENTITIES_TYPE_NAVNODE:
            r.navnode = NAVNODE_SECTION{};
            entitiesCopyText(r.navnode.name, sizeof r.navnode.name, name);
            break;
        case ENTITIES_TYPE_WAYPOINT:
            r.waypoint = WAYPOINT_SECTION{};
            entitiesCopyText(r.waypoint.name, sizeof r.waypoint.name, name);
            r.waypoint.file = r.path;
            break;
        case ENTITIES_TYPE_SOUND: r.sound = SOUNDENTITY_DESCRIPTION{}; break;
        case ENTITIES_TYPE_PLACED:
        case ENTITIES_TYPE_CAR:
            r.placed = ENTITIES_PLACED{};
            entitiesCopyText(r.placed.name, sizeof r.placed.name, name);
            // Defaults where zero would be wrong: a zero scale would shrink the object to nothing,
            // and a zero visible word would hide it.
            r.placed.scale = {1.0f, 1.0f, 1.0f};
            r.placed.visible = 1;
            r.placed.ammo = -1;
            break;
        case ENTITIES_TYPE_MONSTER_GENERATOR:
            r.monster = MONSTERGEN_SECTION{};
            entitiesCopyText(r.monster.name, sizeof r.monster.name, name);
            break;
        case ENTITIES_TYPE_TRIGGER: TRIGGER::BeginDefinition(&r.trigger, name); break;
        case ENTITIES_TYPE_WAR_BUBBLE: WarBubble::BeginSection(name); break;
        default: break;
    }
}

// A header ends the section before it, so that object is made first, while its record is intact.
// Only then is the new type looked at and its record reset; two pickups in a row share one record.
void entitiesOnSection(INIFILE_TOKENS* tokens) {
    ENTITIES_READER& r = g_entitiesReader;
    if (r.sections > 0 && r.typeId != 0) entitiesCreateSection();
    // Cleared before any early return, so the lines under an empty, unknown or repeated header are
    // dropped instead of filling the previous record.
    r.typeId = 0;
    if (tokens->count < 1) return;
    const uint32_t id = STRING_hashNoCase(0, tokens->tokens[0]);
    if (!entitiesReadsType(id)) return;
    const uint32_t line = r.ini != nullptr ? r.ini->line : 0u;
    // Sections without a name and ignored ones may repeat freely. For the others type and name
    // count together: [pickup a] and [trigger a] are both read, a second [pickup a] is not.
    if (tokens->count >= 2 && tokens->tokens[1][0] != '\0' && id != ENTITIES_TYPE_IGNORED) {
        const uint32_t nameId = STRING_hashNoCase(0, tokens->tokens[1]);
        for (const ENTITIES_READER::Named& seen : r.named) {
            if (seen.typeId != id || seen.nameId != nameId) continue;
            INIFILE_passOver(&r.passedOver, line,
                             "[" + INIFILE_shownToken(tokens->tokens[0]) + " " + INIFILE_shownToken(tokens->tokens[1]) +
                                 "] is given a second time (first at line " + std::to_string(seen.line) +
                                 "); it and its lines are passed over");
            // typeId is still 0 here, so the lines that follow are skipped too, and the section is
            // not counted.
            return;
        }
        r.named.push_back({id, nameId, line});
    }
    entitiesBeginSection(id, tokens->count >= 2 ? tokens->tokens[1] : "");
    // A camera section reads as one of cameras.ini: its handler sees the section line too.
    if (id == ENTITIES_TYPE_CAMERA) CAMERA::ReadLine(1, tokens);
    // Counts ignored and camera sections as well, and counts a section even if its object later
    // fails to be made.
    r.sections += 1;
    r.typeId = id;
}

// Hands each key line to the reader of the current type; nothing is created until the section
// ends.
void entitiesOnLine(INIFILE_TOKENS* tokens) {
    ENTITIES_READER& r = g_entitiesReader;
    if (r.typeId == 0 || tokens->count < 1) return;
    switch (r.typeId) {
        case ENTITIES_TYPE_NAVNODE: NAVNODE::ReadKey(&r.navnode, tokens); break;
        case ENTITIES_TYPE_WAYPOINT: WAYPOINTS::ReadKey(&r.waypoint, tokens); break;
        case ENTITIES_TYPE_SOUND: SOUNDENTITY::ReadKey(&r.sound, tokens); break;
        case ENTITIES_TYPE_PLACED:
        case ENTITIES_TYPE_CAR: entitiesReadPlaced(&r.placed, tokens); break;
        case ENTITIES_TYPE_MONSTER_GENERATOR: MONSTERGEN_readKey(&r.monster, tokens); break;
        case ENTITIES_TYPE_CAMERA:
            // The place is lent for this one call and withdrawn after it, because the path and the
            // INI object last only as long as this read. Triggers are handled the same way below.
            CAMERA_setReadingFile(r.path, r.ini);
            CAMERA::ReadLine(0, tokens);
            CAMERA_setReadingFile(nullptr, nullptr);
            break;
        case ENTITIES_TYPE_WAR_BUBBLE: WarBubble::ReadKey(tokens); break;
        case ENTITIES_TYPE_TRIGGER: {
            TRIGGER::SetReadingPlace(r.path, r.ini != nullptr ? r.ini->line : 0u);
            const TRIGGER_KEY_RESULT read = TRIGGER::ReadKey(&r.trigger, tokens);
            TRIGGER::SetReadingPlace(nullptr, 0);
            // The limit printed is one less than the buffer size, which leaves room for the
            // terminator. Results not named in this chain need no message.
            if (read == TRIGGER_KEY_OUTCOME_TOO_LONG) {
                std::fprintf(stderr, "LEVEL > %s:%u: trigger '%s' %s longer than %d characters, left out\n", r.path,
                             r.ini != nullptr ? r.ini->line : 0u, r.trigger.name, tokens->tokens[0],
                             TRIGGER_OUTCOME_SIZE - 1);
            } else if (read == TRIGGER_KEY_OUTCOME_REFUSED || read == TRIGGER_KEY_VALUE_REFUSED) {
                char given[160];
                std::fprintf(stderr, "LEVEL > %s:%u: trigger '%s' %s%s is refused: %s; %s\n", r.path,
                             r.ini != nullptr ? r.ini->line : 0u, r.trigger.name, tokens->tokens[0],
                             INIFILE_valuesText(tokens, given, sizeof given), TRIGGER::RefusedBecause(),
                             read == TRIGGER_KEY_VALUE_REFUSED ? "the trigger keeps its value" : "left out");
            } else if (read == TRIGGER_KEY_IGNORED) {
                // outcome0 or outcome99 would be an outcome that never runs.
                INIFILE_passOver(&r.passedOver, r.ini != nullptr ? r.ini->line : 0u,
                                 "trigger '" + std::string(r.trigger.name) +
                                     "': " + INIFILE_shownToken(tokens->tokens[0]) +
                                     " is no key of a trigger (pos, primitive, radius, size, enabled, outcome1 to "
                                     "outcome9, outcomeA); the line is passed over");
            }
            break;
        }
        default: break;
    }
}

// The last section has no header after it to finish it. In a file of [pickup a] and [pickup b], a
// is made when b's header is read and b is made here.
void entitiesOnEnd(INIFILE_TOKENS*) {
    if (g_entitiesReader.sections > 0 && g_entitiesReader.typeId != 0) entitiesCreateSection();
    g_entitiesReader.typeId = 0;
}

}  // namespace

namespace LEVEL {

void ReadEntities() {
    // The added 16 bytes hold the backslash, the 12 characters of the file name and the
    // terminator, 14 in all.
    char path[LEVEL_PATH_SIZE + 16];
    std::snprintf(path, sizeof path, "%s\\%s", Folder(), "entities.ini");
    ReadEntitiesFrom(path);
}

void ReadEntitiesFrom(const char* path) {
    // Reset before the file is looked for, so a level without one reports 0 sections rather than
    // the previous level's count, and names seen earlier do not count as repeats.
    g_entitiesReader = ENTITIES_READER{};
    if (!FILE_exists(path)) return;
    BinifileClass* ini = INIFILE_open(path, 0);
    if (ini == nullptr) return;
    // Borrowed from the caller, not copied, so it must stay valid until the parse is over; it is
    // set back to an empty string below.
    g_entitiesReader.path = path;
    g_entitiesReader.ini = ini;
    g_entitiesReader.passedOver = INIFILE_PASSED_OVER{"LEVEL > ", path, 0, true};
    // Without text there is nothing to parse, but the INI object still has to be closed and
    // deleted.
    if (ini->text != nullptr) {
        INIFILE_parseSaying(ini, entitiesOnSection, entitiesOnLine, entitiesOnEnd, &g_entitiesReader.passedOver);
    }
    // Both pointers are dropped before the object they refer to goes away. The rest of the reader
    // stays, since EntitySectionCount reads its count afterwards.
    g_entitiesReader.ini = nullptr;
    g_entitiesReader.path = "";
    // The INI object belongs to this function: closing it does not free the object itself, hence
    // the delete.
    INIFILE_close(ini);
    delete ini;
}

int32_t EntitySectionCount() {
    return g_entitiesReader.sections;
}

}  // namespace LEVEL
