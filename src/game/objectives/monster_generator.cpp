/*
 * Spawns NPCs in waves from placed generators and keeps the one manager that holds those
 * generators. MONSTERGEN_readKey gathers a section's keys in a staging record, MONSTERGEN_create
 * builds the generator from it, and Update makes a wave once the generator's group is empty and
 * its delay has run. The group key joins these parts: spawned NPCs enter the group under it,
 * Update reads the member count through it and MONSTERGEN_findGroup looks it up for other modules.
 * MONSTERGEN_createManager has to run before the first generator is built.
 */
#include "game/objectives/monster_generator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/maths/random.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/characters/character.h"
#include "game/entities/entity_group.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_global_entities.h"
#include "game/entities/level_selection.h"
#include "platform/ascii_case.h"

namespace {

ENTITY_MANAGER g_generatorManager = {};
bool g_generatorManagerMade = false;
// Identities of the level's generators: unique while the level runs, and the
// same from run to run (the group and NPC names are made from them).
uint32_t g_nextGeneratorIdentity = 1;

// Random order: sixteen swaps of two templates.
constexpr int kGeneratorShuffleSwaps = 16;

}  // namespace

MONSTERGEN::MONSTERGEN(ENTITY_MANAGER* owner, const MONSTERGEN_SECTION* section)
    : CELL_ENTITY(owner, section->name, 0, 0) {
    position = section->position;
    // The cell is found from the position, so the position has to be set first.
    CELL_ENTITY::SetCell(this, CELL::FindCellAtPoint(position));
    wavesLeft = section->spawns;
    perWave = section->perSpawn;
    delay = section->delay;
    identity = g_nextGeneratorIdentity++;
    char groupName[16];
    std::snprintf(groupName, sizeof groupName, "MG%08x", identity);
    groupKey = STRING_hashNoCase(0, groupName);
    if (section->active != 0) generatorFlags |= MONSTERGEN_FLAG_ACTIVE;
    if (section->onscreen != 0) generatorFlags |= MONSTERGEN_FLAG_ONSCREEN;
    if (section->randomOrder != 0) generatorFlags |= MONSTERGEN_FLAG_RANDOM_ORDER;
    for (uint32_t id : section->templates) {
        // Unused entries are squeezed out: ids 5, 0, 9 become 5, 9 with a count of 2. Update steps
        // its cursor through this packed list.
        if (id != 0 && templateCount < MONSTERGEN_MAX_TEMPLATES) templates[templateCount++] = id;
    }
    // More than one template is required, which also keeps the modulo from a zero divisor. Both
    // picks may be the same entry, and that swap changes nothing.
    if ((generatorFlags & MONSTERGEN_FLAG_RANDOM_ORDER) != 0 && templateCount > 1) {
        const auto count = static_cast<uint32_t>(templateCount);
        for (int swap = 0; swap < kGeneratorShuffleSwaps; ++swap) {
            const uint32_t a = RAND_next() % count;
            const uint32_t b = RAND_next() % count;
            std::swap(templates[a], templates[b]);
        }
    }
}

void MONSTERGEN::GetPosition(VEC3* out) {
    *out = position;
}

void MONSTERGEN::GetSecondPosition(VEC3* out) {
    *out = position;
}

uint32_t MONSTERGEN::GroupKey() const {
    return groupKey;
}

void MONSTERGEN::Update(float dt) {
    if ((generatorFlags & MONSTERGEN_FLAG_ACTIVE) == 0) return;
    const ENTITY_GROUP* group = ENTITY_GROUP::Find(groupKey, 1);
    // Before the first wave the group may not exist, which counts as empty.
    if (group != nullptr && group->memberCount > 0) return;
    // This test stands after the group test, so a generator outlives its last wave until that
    // wave's NPCs have left the group.
    if (wavesLeft <= 0) {
        generatorFlags |= MONSTERGEN_FLAG_EXHAUSTED;
        RequestDelete();
        return;
    }
    // Time counts only while the group is empty, so the delay runs from the end of a wave, and
    // before the first one too.
    timer += dt;
    if (timer < delay) return;
    timer = 0.0f;

    ENTITY_MANAGER* npcs = ENTITY_MANAGER::Find(NPCS_MANAGER_NAME);
    for (int32_t i = 0; i < perWave && npcs != nullptr; ++i) {
        CHARACTER* templateNpc = nullptr;
        // The cursor moves on after a hit or a miss and is kept between waves. With two templates
        // and three NPCs per wave, one wave takes A, B, A and the next begins with B.
        for (int32_t attempt = 0; attempt < MONSTERGEN_TEMPLATE_TRIES && templateCount > 0; ++attempt) {
            templateNpc = static_cast<CHARACTER*>(ENTITY_MANAGER::FindById(npcs, templates[cursor]));
            cursor = cursor + 1 < templateCount ? cursor + 1 : 0;
            if (templateNpc != nullptr) break;
        }
        if (templateNpc == nullptr) continue;
        char npcName[ENTITY_NAME_SIZE];
        // The second NPC of the generator with identity 3 is named "MG00000003_01".
        std::snprintf(npcName, sizeof npcName, "MG%08x_%02x", identity, static_cast<uint32_t>(i) & 0xffu);
        CHARACTER* npc = CHAR_createSpawned(ENTITY_MANAGER::CreateEntity(npcs), templateNpc, npcName);
        if (npc == nullptr) continue;
        // Membership is what holds back the next wave, as Update returns early while the group has
        // members.
        ENTITY_GROUP::SetAndJoin(&npc->group, npc, groupKey);
        CHAR_setEnabled(npc, 1);
    }
    // The wave is spent even when no template was found, so a generator whose templates are gone
    // still comes to its end.
    wavesLeft -= 1;
}

void MONSTERGEN_readKey(MONSTERGEN_SECTION* section, const INIFILE_TOKENS* tokens) {
    if (tokens->count == 0) return;
    const char* key = tokens->tokens[0];
    if (PLATFORM_compareIgnoringCase(key, "pos") == 0) {
        section->position = VEC3{INIFILE_getFloat(0, tokens), INIFILE_getFloat(1, tokens), INIFILE_getFloat(2, tokens)};
    } else if (PLATFORM_compareIgnoringCase(key, "active") == 0) {
        section->active = INIFILE_getBool(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "onscreen") == 0) {
        section->onscreen = INIFILE_getBool(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "random_order") == 0) {
        section->randomOrder = INIFILE_getBool(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "num_spawns") == 0) {
        section->spawns = INIFILE_getInt(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "num_per_spawn") == 0) {
        section->perSpawn = INIFILE_getInt(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "spawn_delay") == 0) {
        section->delay = INIFILE_getFloat(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "npc") == 0) {
        const uint32_t names = tokens->count - 1;
        if (names > static_cast<uint32_t>(MONSTERGEN_MAX_TEMPLATES)) {
            DEBUG_printf(
                "MONSTERGEN > %s\\entities.ini, generator '%s' names more than %d npc templates, the rest are "
                "ignored\n",
                LEVEL::Folder(), section->name, MONSTERGEN_MAX_TEMPLATES);
        }
        // A later "npc" line replaces the names of an earlier one instead of adding to them.
        std::memset(section->templates, 0, sizeof section->templates);
        for (uint32_t n = 0; n < names && n < static_cast<uint32_t>(MONSTERGEN_MAX_TEMPLATES); ++n) {
            section->templates[n] = STRING_hashNoCase(0, tokens->tokens[n + 1]);
        }
    }
}

MONSTERGEN* MONSTERGEN_create(void* record, const MONSTERGEN_SECTION* section) {
    if (record == nullptr) return nullptr;
    return new (record) MONSTERGEN(&g_generatorManager, section);
}

ENTITY_MANAGER* MONSTERGEN_createManager() {
    if (!g_generatorManagerMade) {
        // MONSTERGEN_create constructs the object inside a record, so a record must be at least as
        // large as the class.
        const auto size = static_cast<uint32_t>(std::max<size_t>(MONSTERGEN_RECORD_SIZE, sizeof(MONSTERGEN)));
        ENTITY_MANAGER::Create(&g_generatorManager, MONSTERGEN_MANAGER_NAME, size, 8, 8);
        g_generatorManagerMade = true;
        // Numbering restarts only with a new manager; a repeated call must not hand out identities
        // that living generators hold.
        g_nextGeneratorIdentity = 1;
    }
    return &g_generatorManager;
}

ENTITY_MANAGER* MONSTERGEN_manager() {
    return g_generatorManagerMade ? &g_generatorManager : nullptr;
}

// Switching off leaves the timer and the remaining waves as they are, so switching on resumes
// where the generator stopped.
void MONSTERGEN_setActive(MONSTERGEN* generator, int on) {
    if (on != 0) {
        generator->generatorFlags |= MONSTERGEN_FLAG_ACTIVE;
    } else {
        generator->generatorFlags &= ~MONSTERGEN_FLAG_ACTIVE;
    }
}

void MONSTERGEN_destroyManager() {
    if (!g_generatorManagerMade) return;
    ENTITY_MANAGER::Destroy(&g_generatorManager);
    g_generatorManagerMade = false;
}

MONSTERGEN* MONSTERGEN_find(uint32_t nameId) {
    if (!g_generatorManagerMade) return nullptr;
    return static_cast<MONSTERGEN*>(ENTITY_MANAGER::FindById(&g_generatorManager, nameId));
}

ENTITY_GROUP* MONSTERGEN_findGroup(uint32_t nameId) {
    const MONSTERGEN* generator = MONSTERGEN_find(nameId);
    return generator != nullptr ? ENTITY_GROUP::Find(generator->GroupKey(), 0) : nullptr;
}
