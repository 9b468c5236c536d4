// The armoury's particle effects: each named file is found among the loaded effects or loaded
// with the pool the line asks for (bounded), those read at start-up outlive every level, and a
// gun's flash effect starts at its muzzle as it fires.
#include "../effects/effects_fixture.h"
#include "base/files/environment.h"
#include "base/text/name_hash.h"
#include "game/cells/cell.h"
#include "game/effects/hit_shots.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_model.h"
#include "game/furniture/furniture_type.h"
#include "game/player/player.h"
#include "game/weapons/armoury.h"
#include "game/weapons/weapon.h"
#include "physics/collision_material.h"

namespace {

class ArmouryEffects : public effects_test::EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        ARMOURY::Shutdown();
        for (const char* name : {"fx/muzzle.pea", "fx/one.pea", "fx/two.pea", "fx/three.pea", "fx/splash.pea"}) {
            plantEffect(name, effects_test::loopingEffect());
        }
        start();
    }
    void TearDown() override {
        ARMOURY::Shutdown();
        ENV_removeValue("INIS");
        EffectsTest::TearDown();
    }
};

TEST_F(ArmouryEffects, PoolsAreBoundedAndAStartUpReadKeepsItsEffectsForTheWholeRun) {
    plant("inis/armoury.ini",
          "[gun sparks]\neffect fx/muzzle.pea a b 100000\neffects fx/one.pea x 0 fx/two.pea x 7 fx/three.pea x -4\n"
          "[missile rock]\neffect_water fx/splash.pea x 3\n");
    ASSERT_EQ(ENV_setValue("INIS", "inis"), ENV_DONE);
    LEVEL_FLAGS.store(0);  // no level loading: only the start-up read may load effects
    ARMOURY::Init();
    const WeaponType* sparks = ARMOURY::FindType(NAMEHASH_fromString("sparks"));
    ASSERT_NE(sparks, nullptr);
    const struct {
        const PARTICLEDEF* effect;
        const char* name;
        uint32_t instances;
    } cases[] = {
        {sparks->effect, "fx/muzzle.pea", WEAPON_MAX_PARTICLE_POOL},
        {sparks->effects[0], "fx/one.pea", 1},
        {sparks->effects[1], "fx/two.pea", 7},
        {sparks->effects[2], "fx/three.pea", 1},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.effect, nullptr) << c.name;
        EXPECT_EQ(c.effect, PARTICLES_findSystem(c.name)) << c.name;
        EXPECT_EQ(c.effect->instanceCount, c.instances) << c.name;
        EXPECT_EQ(c.effect->group, 1u) << c.name;
    }
    const auto* rock = dynamic_cast<const WeaponTypeThrowable*>(ARMOURY::FindType(NAMEHASH_fromString("rock")));
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->surfaces[3].effect, PARTICLES_findSystem("fx/splash.pea"));
    EXPECT_EQ(PARTICLES_loadingGlobals, 0u);
    const int32_t loaded = PARTICLES_definitionCount();
    PARTICLES_unloadLevel();
    EXPECT_EQ(PARTICLES_definitionCount(), loaded);

    // Read again outside the start-up, a line names what is loaded already or nothing.
    ARMOURY::Shutdown();
    const std::string later = "[gun later]\neffect fx/one.pea\n[gun missing]\neffect fx/nowhere.pea\n";
    ARMOURY::LoadText(later.data(), later.size());
    EXPECT_EQ(ARMOURY::FindType(NAMEHASH_fromString("later"))->effect, PARTICLES_findSystem("fx/one.pea"));
    EXPECT_EQ(ARMOURY::FindType(NAMEHASH_fromString("missing"))->effect, nullptr);
}

// A burning throwable shows its attach effect from the moment the player takes it into the hand:
// the object keeps the effect; a throwable without one, an object of no throwable type and an
// object that keeps no effects get none.
TEST_F(ArmouryEffects, ABurningThrowableKeepsItsAttachEffectInTheHand) {
    const std::string text =
        "[missile bottle]\ntype molotov\neffect_attach fx/one.pea\n[missile rock]\ntype throwable\n";
    ARMOURY::LoadText(text.data(), text.size());
    const struct {
        const char* model;
        bool keeps;  // the object's type keeps effects
        bool burns;
    } cases[] = {{"bottle", true, true}, {"rock", true, false}, {"crate", true, false}, {"bottle", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << (c.keeps ? "" : ", keeping none"));
        FURNITURE_TYPE kind{};
        if (c.keeps) kind.flags |= FURNTYPE_FLAG_ATTACH_EFFECTS;
        FURNITURE_MODEL model{};
        model.nameId = NAMEHASH_fromString(c.model);
        FURNITURE held{nullptr, c.model};
        held.type = &kind;
        held.model = &model;
        PLAYER::AttachThrowEffect(&held);
        EXPECT_EQ(held.secondEffect != 0, c.burns);
        EXPECT_EQ(PARTICLES_fromHandle(held.secondEffect) != nullptr, c.burns);
        FURNITURE::StopSecondEffect(&held);
        held.model = nullptr;
        held.type = nullptr;
    }
}

// The effects that run (a cartridge of no effect makes an empty entity), each checked to stand
// at the muzzle.
int32_t runningAtMuzzle(const VEC3& muzzle) {
    int32_t running = 0;
    for (ENTITY* e = ENTITY_MANAGER::First(PARTICLES_manager()); e != nullptr;
         e = ENTITY_MANAGER::Next(PARTICLES_manager(), e)) {
        const auto* effect = static_cast<const PARTICLESYS*>(e);
        if (effect->system == nullptr) continue;
        ++running;
        EXPECT_EQ(effect->position.x, muzzle.x);
        EXPECT_EQ(effect->position.z, muzzle.z);
    }
    return running;
}

// Fired, a gun hands its own flash effect to the muzzle flash: one effect at the muzzle for the
// shot, none for the shotgun's further pellets, and none from a gun that names no effect.
TEST_F(ArmouryEffects, AGunsFlashEffectStartsAtItsMuzzleOncePerShot) {
    const std::string text =
        "[gun sparks]\neffect fx/muzzle.pea\nclip_size 5\nclips 2\n"
        "[gun scatter]\neffect fx/muzzle.pea\nclass shotgun\nclip_size 5\nclips 2\n"
        "[gun plain]\nclip_size 5\nclips 2\n";
    ARMOURY::LoadText(text.data(), text.size());
    HITFX_initPools(HITFX_SHOT_POOL);
    COLLISMATERIAL_load();
    CELL room{};
    FURNITURE player{nullptr, "player1"};
    player.cell = &room;
    WEAPON_setPlayer(&player);
    const VEC3 muzzle = {1.0f, 2.0f, 1.5f};
    const struct {
        const char* gun;
        int32_t effects;
    } cases[] = {{"sparks", 1}, {"scatter", 1}, {"plain", 0}};
    for (const auto& c : cases) {
        GunInstance* gun = WEAPON::AsGun(ARMOURY::CreateWeapon(NAMEHASH_fromString(c.gun), -1, 0));
        ASSERT_NE(gun, nullptr) << c.gun;
        gun->muzzle = muzzle;
        FIRE_REQUEST request;
        request.target = VEC3{10.0f, 2.0f, 1.5f};
        const int32_t before = runningAtMuzzle(muzzle);
        EXPECT_EQ(gun->Fire(request), 1) << c.gun;
        EXPECT_EQ(runningAtMuzzle(muzzle) - before, c.effects) << c.gun;
        ARMOURY::DestroyWeapon(gun);
    }
    // The flash's cell light holds the room, which goes with this test.
    CELL::ReleaseDynamicLight();
    WEAPON_setPlayer(nullptr);
    COLLISMATERIAL_free();
    HITFX_freePools();
}

}  // namespace
