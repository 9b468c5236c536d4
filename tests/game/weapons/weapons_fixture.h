// A small armoury for the weapons tests, read from text before each test and cleared after.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/text/name_hash.h"
#include "game/cells/cell.h"
#include "game/effects/hit_shots.h"
#include "game/furniture/furniture.h"
#include "game/weapons/armoury.h"
#include "game/weapons/weapon.h"
#include "physics/collision_material.h"

inline const char* const kWeaponsFixtureText = R"([projectile bullet9mm]
damage 40
[projectile buckshot]
mass - 2.5
head_multiply 3
ricochet yes
[gun Beretta]
model beretta
damage 30
range 50
rate_of_fire 600
reload_time 30
clip_size 15
clips 4
bullet bullet9mm
class pistol
fire_sound global_effects::shot1 global_effects::shot2
[gun mossberg]
model mossberg
damage 150
range 500
rate_of_fire 60
reload_time 15
clip_size 6 shells
clips 3
class shotgun
[gun AK47]
model ak47
damage 50
range 0
rate_of_fire 600
reload_time 45
clip_size 30
clips 3
sight automatic
hands HoldBothHandedFixed
class rifle
fire_sound global_effects::ak
[gun silentgun]
loud false
clip_size 10
clips 2
[melee BKNIFE]
[missile Grenade]
type grenade
trigger_timer 3.0
effective_radius 6
set_on_fire_radius 2
damage_player_radius 4
strength 90
life_timer 5
storable yes
[missile Pipebomb]
type pipebomb
[missile rock]
type boulder
[AmmoBox ammo_beretta]
Weapon Beretta
NumClips 2
[GameBox dispenser]
type 2
time 1.5
pickup ammo_beretta
)";

class WeaponsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ARMOURY::Shutdown();
        load(kWeaponsFixtureText);
        HITFX_initPools(HITFX_SHOT_POOL);
        // A shot asks the world once as it starts, and the world's answer starts from the
        // default material.
        COLLISMATERIAL_load();
        player.cell = &room;
        WEAPON_setPlayer(&player);
    }
    void TearDown() override {
        // A shot's muzzle flash left its cell light in the room, which goes with the test.
        CELL::ReleaseDynamicLight();
        ARMOURY::Shutdown();
        WEAPON_setPlayer(nullptr);
        HITFX_freePools();
        COLLISMATERIAL_free();
    }

    // The bullets fired so far, oldest first.
    static std::vector<HITFX_SHOT> shots() {
        std::vector<HITFX_SHOT> fired;
        for (HITFX_SHOT* shot = HITFX_firstActive(); shot != nullptr; shot = shot->next) fired.push_back(*shot);
        std::reverse(fired.begin(), fired.end());
        return fired;
    }
    static void clearShots() { HITFX_initPools(HITFX_SHOT_POOL); }
    // A shooter standing in the room.
    FURNITURE* shooter(const char* name) {
        shooters.push_back(std::make_unique<FURNITURE>(nullptr, name));
        shooters.back()->cell = &room;
        return shooters.back().get();
    }
    static void load(const std::string& text) { ARMOURY::LoadText(text.data(), text.size()); }
    template <typename T>
    static T* type(const char* name) {
        return dynamic_cast<T*>(ARMOURY::FindType(NAMEHASH_fromString(name)));
    }

    // A cell of no size and no contents: bullets fired in it fly on without hitting anything.
    CELL room{};
    // player1, firing when a request names no shooter.
    FURNITURE player{nullptr, "player1"};
    std::vector<std::unique_ptr<FURNITURE>> shooters;
};
