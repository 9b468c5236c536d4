// A fire zone over a generated row of cells (10 units each along x, joined by portals): the
// people it sets alight are the real characters of its cell and of the cells beyond its portals.
#include "../collision/collision_fixture.h"
#include "effect_files.h"
#include "game/characters/char_world.h"
#include "game/characters/character.h"
#include "game/effects/particles.h"
#include "game/entities/level_flags.h"
#include "game/particles/pe_render.h"
#include "lib/particles_ini_writer.h"
#include "lib/pea_writer.h"
#include "lm/resources/lm_texture_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

class FireZoneCells : public collision_test::WorldCollisionTest {
protected:
    void SetUp() override {
        WorldCollisionTest::SetUp();
        buildRow(3);
        NPCS_init();
        lmtest::startFileLayerOn(folder.path());
        LEVEL_FLAGS.store(LEVEL_FLAG_LOADING);
        tools::PeaWriter effect;
        effect.group("g").newSystem(20, {{"ENABLED", "1"}, {"NAME", "flame"}});
        effect.addpop("POINTEMITTERS", {{"COUNT", "1"}, {"FRAMECOMP", "0"}, {"LIFESPAN", "1000"}});
        plant("effects/fire.pea", effect.text());
        plant("particles.ini", tools::ParticlesIniWriter{}.radius("fire", 10.0f).fire("fire", "flame").text());
        ASSERT_EQ(PARTICLES_init("particles.ini"), 1);
        // A character burns only while its own flames play.
        effects_test::plantEffectFile(folder.path(), "effects/jfireperson.pea");
        CHAR_loadEffects();
        static const PE_VertexSink sink{[](void*, uint32_t, int32_t, LM_Camera*, const PE_VERTEX*, uint32_t) {},
                                        nullptr};
        PE_setVertexSink(&sink);
    }
    void TearDown() override {
        PE_setVertexSink(nullptr);
        PARTICLES_shutdown();
        LEVEL_FLAGS.store(0);
        lmtest::stopFileLayer();
        WorldCollisionTest::TearDown();
        NPCS_free();
    }
    void plant(const std::string& relative, const std::string& text) const {
        const auto path = folder / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    CHARACTER* personAt(float x, int cell) {
        return static_cast<CHARACTER*>(addPerson(CELL_ENTITY_CHARACTER, cellAt(cell), VEC3{x, 0, 0}));
    }

    test_support::TempFolder folder;
};

TEST_F(FireZoneCells, TheLivingWithinReachCatchFireOnBothSidesOfAPortal) {
    PARTICLEDEF* def = PARTICLES_loadSystem(1, "effects/fire.pea", "fire");
    ASSERT_NE(def, nullptr);
    // Radius 10: the reach is the square root of 0.33 x 100, about 5.74, from x = 3.
    PARTICLESYS* fire = PARTICLESYS::CreateAt(&def, VEC3{3, 0, 0});
    ASSERT_NE(fire, nullptr);
    struct Case {
        float x;
        int cell;
        uint32_t flags;  // beside enabled
        bool burns;
    };
    const Case cases[] = {
        {0.0f, 0, 0, true},                          // in the zone's cell
        {7.5f, 1, 0, true},                          // beyond the portal, within reach
        {-4.0f, 0, 0, false},                        // out of reach
        {13.0f, 1, 0, false},                        // beyond the portal, out of reach
        {2.0f, 0, CHARACTER_FLAG_DEAD, false},       // the dead do not catch fire
        {4.0f, 0, CHARACTER_FLAG_FIREPROOF, false},  // nor the fireproof
    };
    std::vector<CHARACTER*> targets;
    for (const Case& c : cases) {
        targets.push_back(personAt(c.x, c.cell));
        targets.back()->characterFlags |= c.flags;
    }
    fire->Update(0.0f);
    for (size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ((targets[i]->characterFlags & CHARACTER_FLAG_BURNING) != 0, cases[i].burns) << "at " << cases[i].x;
    }
}

}  // namespace
