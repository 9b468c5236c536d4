// The armoury's particle effects: each named file is found among the loaded effects or loaded
// with the pool the line asks for (bounded), and those read at start-up outlive every level.
#include "../effects/effects_fixture.h"
#include "base/files/environment.h"
#include "game/weapons/armoury.h"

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

}  // namespace
