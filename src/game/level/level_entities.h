// "entities.ini" of the level folder: the placed objects of a level. Each
// section is one object; the header's first word names its type (matched by
// name id only) and the second its name. Key lines fill a staging record for
// the type, and the object is made when the next header or the end of the
// file is reached. Read once per level load, after the cells exist.
#pragma once

#include <cstdint>

// Section types, by the name id of the header's first word.
constexpr uint32_t ENTITIES_TYPE_MONSTER_GENERATOR = 0x3521A34Cu;  // "monster_generator"
constexpr uint32_t ENTITIES_TYPE_NAVNODE = 0x1BB1F33Du;            // "navnode"
constexpr uint32_t ENTITIES_TYPE_SOUND = 0x422F56ADu;              // "sound"
constexpr uint32_t ENTITIES_TYPE_PLACED = 0x713B8DBDu;             // "pickup": furniture or pickup
constexpr uint32_t ENTITIES_TYPE_WAR_BUBBLE = 0x4C244236u;         // "warbubble"
constexpr uint32_t ENTITIES_TYPE_WAYPOINT = 0x99798DD7u;           // "waypoint"
constexpr uint32_t ENTITIES_TYPE_IGNORED = 0xA2E5F03Du;            // "npc"
constexpr uint32_t ENTITIES_TYPE_CAR = 0x9AD6F738u;                // "furniture": a car
constexpr uint32_t ENTITIES_TYPE_CAMERA = 0xA8A267FDu;             // "camera"
constexpr uint32_t ENTITIES_TYPE_TRIGGER = 0xFADB1064u;            // "trigger"

namespace LEVEL {

// Reads "<level folder>\entities.ini" when it exists; a missing file places nothing.
void ReadEntities();
// The same for a named file (tests).
void ReadEntitiesFrom(const char* path);
// Sections that selected a reader in the last read.
int32_t EntitySectionCount();

}  // namespace LEVEL
