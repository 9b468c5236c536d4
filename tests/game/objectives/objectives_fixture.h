// The level state objectives and monster generators read: the "NPCS",
// "Triggers", "CCar" and "Furniture" managers, groups, generators and the
// script lists, made per test and left clean; and the script commands that ran.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../script/script_fixture.h"
#include "base/text/name_hash.h"
#include "game/cells/section.h"
#include "game/characters/character.h"
#include "game/core/call_trace.h"
#include "game/entities/entity_group.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_global_entities.h"
#include "game/furniture/furniture.h"
#include "game/objectives/monster_generator.h"
#include "game/objectives/objective.h"
#include "game/player/player_fixture.h"
#include "game/script/script.h"
#include "game/script/trigger.h"
#include "game/vehicles/car.h"
#include "lib/objectives_ini_writer.h"

class ObjectivesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        NPCS_init();
        TRIGGER::CreatePool();
        SCRIPT::Init();
        CCar::Init();
        ENTITY_MANAGER::Create(&furniture_, "Furniture", sizeof(FURNITURE), 8, 8);
        MONSTERGEN_createManager();
        recordScriptCommands(&ran_);
    }
    void TearDown() override {
        GAME_setCallObserver(nullptr);
        // No section stays current for the next test.
        SECTION::UnloadAll();
        PLAYER::DestroyAll();
        LEVEL::ClearGlobalEntities();
        OBJECTIVE_freeAll();
        SCRIPT::Shutdown();
        EXPECT_EQ(SCRIPT::CountLists(), 0);
        MONSTERGEN_destroyManager();
        ENTITY_MANAGER::Destroy(&furniture_);
        CCar::Unload();
        TRIGGER::DestroyPool();
        NPCS_free();
        ENTITY_GROUP::FreeAll();
    }

    static void load(const std::vector<tools::ObjectiveDefinition>& objectives) {
        const std::string text = tools::writeObjectivesIni(objectives);
        OBJECTIVE_loadText(text.c_str(), static_cast<uint32_t>(text.size()));
    }

public:
    // A character at full health (100), in no cell.
    CHARACTER* npc(const char* name) {
        CHARACTER* character = ENTITY_MANAGER_new<CHARACTER>(ENTITY_MANAGER::Find(NPCS_MANAGER_NAME), name);
        character->maxHealth = character->health = 100.0f;
        return character;
    }
    // A trigger with no outcome, in no cell.
    TRIGGER* trigger(const char* name) {
        TRIGGER_DEFINITION definition;
        TRIGGER::BeginDefinition(&definition, name);
        return TRIGGER::Create(&definition, ENTITY_MANAGER::CreateEntity(TRIGGER::Pool()));
    }
    CCar* car(const char* name) { return CCar::NewInstance(name); }
    FURNITURE* furniture(const char* name) { return ENTITY_MANAGER_new<FURNITURE>(&furniture_, name); }

    // A member of the group of that name, through a character of the "NPCS" manager.
    CHARACTER* member(const char* group, const char* name) {
        CHARACTER* character = npc(name);
        ENTITY_GROUP::SetAndJoin(&character->group, character, NAMEID(group));
        return character;
    }

protected:
    // The script commands run since the last call.
    std::vector<std::string> takeRan() { return std::exchange(ran_, {}); }

    ENTITY_MANAGER furniture_ = {};
    std::vector<std::string> ran_;
};
