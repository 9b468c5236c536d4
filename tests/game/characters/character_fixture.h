// A room for characters: a row of cells (awake), the "NPCS" and "CORPSEs" managers, a small
// armoury and a chars.ini whose models have no body file (the characters then stand where they
// are put, with no skeleton), the effects they show (flames, smoke, blood) and the mesh decals
// they leave, and placements built in memory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../collision/collision_fixture.h"
#include "../effects/effect_files.h"
#include "base/text/name_hash.h"
#include "game/characters/char_anim.h"
#include "game/characters/character.h"
#include "game/characters/chars_ini.h"
#include "game/characters/corpse.h"
#include "game/effects/decal_mesh.h"
#include "game/effects/hit_effects.h"
#include "game/entities/entity_group.h"
#include "game/entities/entity_manager.h"
#include "game/weapons/armoury.h"

namespace chartest {

// The damage numbers in the hit tests come from here. A bullet9mm does 40 at the muzzle, tripled
// for the head and halved for a limb, while dud has equal damage and damage_min, the case that
// does not fall off with distance. Changing a value here changes the expected health in those
// tests.
inline const char* const kCharacterArmoury = R"([projectile bullet9mm]
damage 40
damage_min 10
head_multiply 3
limb_multiply 0.5
body_multiply 1
[projectile dud]
damage 25
damage_min 25
body_multiply 1
[gun Beretta]
damage 30
clip_size 15
clips 4
bullet bullet9mm
class pistol
[gun dudgun]
bullet dud
class pistol
[gun mossberg]
clip_size 6
clips 3
class shotgun
[melee BKNIFE]
[missile grenade]
type grenade
[missile molotov]
type molotov
[missile pipebomb]
type pipebomb
)";

class CharacterRoom : public collision_test::WorldCollisionTest {
protected:
    // The order matters: the cells and data root come first, then the models and armoury a
    // placement names, then the effects, and last the managers that hold the characters and
    // bodies. A fatal assertion only returns from the function it stands in, so the failure check
    // is repeated after each call that can raise one.
    void SetUp() override {
        WorldCollisionTest::SetUp();
        if (HasFatalFailure()) return;
        buildRow(2);
        cellAt(0)->flags |= CELL_FLAG_ACTIVE;
        cellAt(1)->flags |= CELL_FLAG_ACTIVE;
        writeHostFile("chars/global/chars.ini", "[guard]\nbody no_such_body\n");
        CHARS_load("chars/global/", CHARS_GLOBAL_BANK);
        ARMOURY::Shutdown();
        ARMOURY::LoadText(kCharacterArmoury, std::strlen(kCharacterArmoury));
        startEffects();
        if (HasFatalFailure()) return;
        // Difficulty 1 and a damage scale of 1 leave a placement's shot timings and the armoury's
        // damage as written, so tests can compare against the plain numbers.
        NPCS_setDifficulty(1, 0);
        NPCS_setDamageScale(1.0f);
        NPCS_init();
        CORPSE_init();
    }
    // Characters and corpses go first, while the effects, armoury and models they refer to still
    // exist. The loading switch is a global and is put back to 0 so that it does not leak into the
    // next test.
    void TearDown() override {
        NPCS_free();
        CORPSE_free();
        HITFX_unload();
        PARTICLES_loadingGlobals = 0;
        PARTICLES_shutdown();
        DECALMESH_destroyPool();
        ENTITY_GROUP::FreeAll();
        ARMOURY::Shutdown();
        CHARS_unloadAll();
        WorldCollisionTest::TearDown();
    }

    // Every effect the characters name, loaded as start-up effects whenever one asks.
    void startEffects() {
        std::vector<std::string> files = {"effects\\jfireperson.pea", "effects\\corpse_smoke.pea"};
        files.insert(files.end(), std::begin(HITFX_EFFECT_FILES), std::end(HITFX_EFFECT_FILES));
        // Taken by value because the path is rewritten: the game names its effects with
        // backslashes, the planted host file needs forward slashes.
        for (std::string file : files) {
            std::replace(file.begin(), file.end(), '\\', '/');
            effects_test::plantEffectFile(dataRoot(), file);
        }
        ASSERT_EQ(PARTICLES_init(nullptr), 1);
        // Must be on before HITFX_load, since effects load only while a level or the globals are
        // loading. It stays on until TearDown, so an effect first asked for in the middle of a
        // test still loads.
        PARTICLES_loadingGlobals = 1;
        HITFX_load();
        DECALMESH_createPool();
    }

    // The effect plays a system of the named effect file.
    static bool plays(const PARTICLESYS* effect, const char* file) {
        // A playing effect is matched by its slot's address: it belongs to the definition if the
        // slot lies inside that definition's array. With an instanceCount of 4, slots + 3 matches
        // and slots + 4 does not.
        const PARTICLEDEF* definition = PARTICLES_findSystem(file);
        return effect != nullptr && definition != nullptr && effect->slot != nullptr &&
               effect->slot >= definition->slots && effect->slot < definition->slots + definition->instanceCount;
    }
    // Effects playing, not counting those asked to go.
    static int32_t effectsLive() {
        // An entity asked to go stays in the manager's list for a while, so the flag has to be
        // tested to leave it out of the count.
        int32_t n = 0;
        ENTITY_MANAGER* effects = PARTICLES_manager();
        for (ENTITY* e = ENTITY_MANAGER::First(effects); e != nullptr; e = ENTITY_MANAGER::Next(effects, e)) {
            n += (e->flags & ENTITY_FLAG_DELETE_REQUESTED) == 0;
        }
        return n;
    }
    static int32_t effectsOf(const char* file) {
        int32_t n = 0;
        ENTITY_MANAGER* effects = PARTICLES_manager();
        for (ENTITY* e = ENTITY_MANAGER::First(effects); e != nullptr; e = ENTITY_MANAGER::Next(effects, e)) {
            n += (e->flags & ENTITY_FLAG_DELETE_REQUESTED) == 0 && plays(static_cast<PARTICLESYS*>(e), file);
        }
        return n;
    }

    // An enabled, vulnerable guard of side 2 with 100 health and a pistol drawn, standing in c0.
    static NPC_PLACEMENT placement(const char* name, uint32_t extraFlags = 0) {
        NPC_PLACEMENT p{};
        // The placement starts zeroed and the copy stops one byte short, so a name that is too
        // long is cut but still terminated.
        std::strncpy(p.name, name, sizeof p.name - 1);
        p.modelNameId = NAMEHASH_fromString("guard");
        p.position[0] = 1.0f;
        p.position[2] = 0.0f;
        p.nameIdA = NAMEHASH_fromString(name);
        p.nameIdB = NAMEHASH_fromString("voice_a");
        p.weapon1 = NAMEHASH_fromString("beretta");
        // NPC_RECORD_KEEP_HEIGHT keeps the character at the height given, with no floor needed
        // under it; a test that wants it dropped to the floor clears the flag.
        p.recordFlags = NPC_RECORD_ENABLED | NPC_RECORD_VULNERABLE | NPC_RECORD_KEEP_HEIGHT | extraFlags;
        p.idleAnimation = -1;
        p.initialState = -1;
        p.initialParameter = 0xFFFF;
        p.maxHealth = 100.0f;
        p.side = 2;
        p.sightRange = 20.0f;
        p.viewAngle = 90.0f;
        p.hearingRadius = 10.0f;
        p.shotInterval = 0.4f;
        p.burstSize = 3.0f;
        p.burstPause = 1.0f;
        p.memoryTime = 4.0f;
        p.headMode = 0;
        p.propDropThreshold = 100.0f;
        p.accuracy = 50.0f;
        return p;
    }

    // Gives null when the placement is refused, for example with a max health of 0, so callers
    // check before use.
    static CHARACTER* make(const NPC_PLACEMENT& p) {
        return CHAR_createNPC(ENTITY_MANAGER::CreateEntity(ENTITY_MANAGER::Find(NPCS_MANAGER_NAME)), &p);
    }
    static CHARACTER* guard(const char* name = "guard1", uint32_t extraFlags = 0) {
        return make(placement(name, extraFlags));
    }

    static ENTITY_MANAGER* corpses() { return ENTITY_MANAGER::Find(CORPSES_MANAGER_NAME); }
    static int32_t liveCorpses() {
        int32_t n = 0;
        for (ENTITY* e = ENTITY_MANAGER::First(corpses()); e != nullptr; e = ENTITY_MANAGER::Next(corpses(), e)) {
            n += (e->flags & ENTITY_FLAG_DELETE_REQUESTED) == 0;
        }
        return n;
    }
    static const BulletType* bullet(const char* weapon) {
        // An unknown weapon and one that is not a gun both end as null here, because a
        // dynamic_cast of null is null.
        const auto* gun = dynamic_cast<const WeaponTypeGun*>(ARMOURY::FindType(NAMEHASH_fromString(weapon)));
        return gun != nullptr ? gun->bullet : nullptr;
    }
    // The event is a bit number, not a mask, and must be below 32. Bits stay set until a test
    // clears raisedEvents.
    static bool raised(const CHARACTER* c, int32_t event) { return (c->brain.raisedEvents & (1u << event)) != 0; }
};

}  // namespace chartest
