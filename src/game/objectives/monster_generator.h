// MONSTERGEN: a placed cell entity that spawns NPCs in waves. It waits until
// every NPC of its previous wave has left its group, waits its delay, then makes
// the next wave from its NPC templates (existing NPCs copied by name), and
// deletes itself when its waves are used up. The NPCs of one generator form an
// entity group, through which scripts count what is left of a wave.
//
// Game thread.
#pragma once

#include <cstdint>

#include "game/cells/cell_entity.h"

struct INIFILE_TOKENS;
struct ENTITY_GROUP;

constexpr const char* MONSTERGEN_MANAGER_NAME = "MONSTERGEN";
constexpr uint32_t MONSTERGEN_RECORD_SIZE = 164;
constexpr int32_t MONSTERGEN_MAX_TEMPLATES = 8;
// Tries to find a template for one NPC of a wave before it is skipped.
constexpr int32_t MONSTERGEN_TEMPLATE_TRIES = 8;

constexpr uint32_t MONSTERGEN_FLAG_ACTIVE = 1;
constexpr uint32_t MONSTERGEN_FLAG_ONSCREEN = 2;
constexpr uint32_t MONSTERGEN_FLAG_RANDOM_ORDER = 4;
constexpr uint32_t MONSTERGEN_FLAG_EXHAUSTED = 8;

// What the entities.ini reader gathers for one monster-generator section; zero
// it before the section's key lines and copy the section's name into it.
struct MONSTERGEN_SECTION {
    char name[ENTITY_NAME_SIZE];
    VEC3 position;
    int32_t active;
    int32_t onscreen;
    int32_t randomOrder;
    int32_t spawns;
    int32_t perSpawn;
    float delay;
    uint32_t templates[MONSTERGEN_MAX_TEMPLATES];  // name ids; 0 for an unused entry
};

class MONSTERGEN : public CELL_ENTITY {
public:
    MONSTERGEN(ENTITY_MANAGER* manager, const MONSTERGEN_SECTION* section);
    void Update(float dt) override;
    void GetPosition(VEC3* out) override;
    void GetSecondPosition(VEC3* out) override;

    // Name id of "MG%08x" of the generator's identity: the key of its group.
    uint32_t GroupKey() const;

    uint32_t generatorFlags = 0;
    uint32_t identity = 0;  // unique among the level's generators
    uint32_t groupKey = 0;
    VEC3 position = {};
    int32_t wavesLeft = 0;
    int32_t perWave = 0;
    float delay = 0.0f;
    float timer = 0.0f;
    int32_t cursor = 0;
    int32_t templateCount = 0;
    uint32_t templates[MONSTERGEN_MAX_TEMPLATES] = {};
};

// One key line of a monster-generator section into the staging record;
// unknown keys are ignored, "npc" names past the eighth are refused with a warning.
void MONSTERGEN_readKey(MONSTERGEN_SECTION* section, const INIFILE_TOKENS* tokens);
// Builds a generator in record (a record of the "MONSTERGEN" manager) from the
// staging record; null when record is null.
MONSTERGEN* MONSTERGEN_create(void* record, const MONSTERGEN_SECTION* section);
// Makes the "MONSTERGEN" manager for the level and returns it.
ENTITY_MANAGER* MONSTERGEN_createManager();
ENTITY_MANAGER* MONSTERGEN_manager();  // null between levels
void MONSTERGEN_setActive(MONSTERGEN* generator, int on);
// Destroys the manager with every generator.
void MONSTERGEN_destroyManager();
MONSTERGEN* MONSTERGEN_find(uint32_t nameId);
// The group of the generator with that entity name id, or null when there is no
// such generator or its group does not exist yet.
ENTITY_GROUP* MONSTERGEN_findGroup(uint32_t nameId);
