// Records of subsystems that are not built yet but that the world code reads
// (objectives, monster generators): the smallest stand-ins that carry the
// fields and entry points those callers use, under the names the real modules
// will have. Characters and cars live in standins_simulation.cpp. Each goes when
// its owner lands.
#pragma once

#include <cstdint>

#include "game/entities/entity.h"
#include "game/entities/entity_group.h"

struct INIFILE_TOKENS;

// --- Characters (standins_simulation.cpp) ------------------------------------------------

constexpr const char* NPCS_MANAGER_NAME = "NPCS";
constexpr uint32_t NPCS_RECORD_SIZE = 1408;

// Character flags the world code reads.
constexpr uint32_t CHARACTER_FLAG_ACTIVE = 0x1;  // the first character flag: placed and running
constexpr uint32_t CHARACTER_FLAG_GLOBAL = 0x8;  // updated with the level's global entities

class CHARACTER : public ENTITY {
public:
    CHARACTER(ENTITY_MANAGER* manager, const char* name);
    // Leaves its group.
    ~CHARACTER() override;
    void Update(float dt) override;
    void GetPosition(VEC3* out) override;
    void GetSecondPosition(VEC3* out) override;

    uint32_t characterFlags = 0;
    float health = 100.0f;
    float fullHealth = 100.0f;
    uint32_t templateId = 0;  // the NPC a spawned copy was made from (0 for none)
    ENTITY_GROUP_LINK group = {};
};

// Makes the "NPCS" manager (when absent) and returns it.
ENTITY_MANAGER* NPCS_init();
// Destroys the "NPCS" manager with its characters.
void NPCS_shutdown();
// Builds a spawned NPC in record (a record of the "NPCS" manager) as a copy of
// the template and joins it to the group of groupKey. The copy's character
// flags are the template's without the first flag. Null when record is null.
CHARACTER* CHAR_createSpawned(const char* name, void* record, uint32_t groupKey, CHARACTER* templateNpc);
