// Texture projectors: the ten-entry table and its "projector" sections (enable, fade, transform,
// sync, names longer than their field), the pulse with its delay, and switching by name.
#include "game/screen/projector.h"

#include "../entities/section_line.h"
#include "base/text/name_hash.h"
#include "lm/core/lm_engine.h"
#include "lm/database/lm_model_cache.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

void projector(int begins, std::vector<std::string> words) {
    sectionLine(PROJECTOR_keyHandler, begins, std::move(words));
}

class ProjectorTest : public lmtest::EngineTest {
protected:
    void SetUp() override {
        lmtest::EngineTest::SetUp();
        ASSERT_EQ(LMLIB_open(), 1);
        PROJECTOR_register(nullptr);
    }
    void TearDown() override {
        for (LM_LIGHT* light : lights) LMLIGHT_destroy(light);
        PROJECTOR_initTable();
        lmtest::EngineTest::TearDown();
    }

    // An engine projector of that name and colour, placed at x = 5.
    LM_LIGHT* addLight(const std::string& name, float red, float green, float blue) {
        auto* light = LMLIGHT_initResource(LM_allocResourceOf<LM_LIGHT>(LM_KIND_LIGHT));
        light->nameHash = NAMEHASH_fromString(name.c_str());
        light->colour[0] = red;
        light->colour[1] = green;
        light->colour[2] = blue;
        light->world.m[3][0] = 5.0f;
        EXPECT_EQ(LMLIGHT_add(light), 1);
        lights.push_back(light);
        return light;
    }

    static bool on(const LM_LIGHT* light) { return (light->resource.flags & LMLIGHT_RESOURCE_ACTIVE) != 0; }

    std::vector<LM_LIGHT*> lights;
};

TEST_F(ProjectorTest, TheTableHoldsTenEntriesAndFourSyncs) {
    LM_LIGHT* lamp = addLight("lamp", 1.0f, 0.5f, 0.25f);
    for (int i = 0; i < 11; ++i) {
        projector(1, {"projector", i == 0 ? "lamp" : "other" + std::to_string(i)});
        projector(0, {"enable", "1"});
    }
    EXPECT_EQ(PROJECTOR_count(), 10);
    // The eleventh section's lines went nowhere: the tenth entry is as its own section left it.
    projector(0, {"sync", "crane"});
    EXPECT_EQ(PROJECTOR_entry(9)->syncCount, 0);

    PROJECTOR_ENTRY* entry = PROJECTOR_entry(0);
    EXPECT_EQ(entry->projector, lamp);
    EXPECT_EQ(entry->baseColour[1], 0.5f);
    EXPECT_EQ(entry->oscillator.base.m[3][0], 5.0f);  // from the projector's matrix
    EXPECT_EQ(PROJECTOR_entry(1)->projector, nullptr);
    EXPECT_TRUE(on(lamp));

    PROJECTOR_register(nullptr);
    projector(1, {"projector", "lamp"});
    for (const char* name : {"a", "b", "c", "d", "e"}) projector(0, {"sync", name});
    EXPECT_EQ(PROJECTOR_entry(0)->syncCount, 4);
    EXPECT_EQ(PROJECTOR_entry(0)->syncNames[3], NAMEHASH_fromString("d"));
}

TEST_F(ProjectorTest, TheFadeHoldsThroughItsDelayThenPulses) {
    LM_LIGHT* lamp = addLight("lamp", 1.0f, 0.5f, 0.0f);
    projector(1, {"projector", "lamp"});
    projector(0, {"enable", "1"});
    projector(0, {"fade", "4", "2", "0.25", "0.5"});
    EXPECT_EQ(lamp->colour[0], 0.0f);
    PROJECTOR_updateAll(1.0f);
    PROJECTOR_updateAll(0.5f);
    EXPECT_EQ(lamp->colour[0], 0.0f);  // still in the delay
    // Then at 0, period / 2 and period after it: base, base + amplitude / 2, base + amplitude;
    // then down again.
    const struct {
        float dt;
        float level;
    } steps[] = {{0.5f, 0.25f}, {2.0f, 0.5f}, {2.0f, 0.75f}, {2.0f, 0.5f}, {2.0f, 0.25f}, {2.0f, 0.5f}};
    for (const auto& step : steps) {
        PROJECTOR_updateAll(step.dt);
        EXPECT_FLOAT_EQ(lamp->colour[0], step.level) << PROJECTOR_entry(0)->fadeTime;
        EXPECT_FLOAT_EQ(lamp->colour[1], step.level * 0.5f);
    }
    EXPECT_TRUE(on(lamp));

    // A zero period gives no pulse: the base level stays.
    projector(0, {"fade", "0", "0", "0.3"});
    PROJECTOR_updateAll(1.0f);
    EXPECT_FLOAT_EQ(lamp->colour[0], 0.3f);
    PROJECTOR_updateAll(1.5f);
    EXPECT_FLOAT_EQ(lamp->colour[0], 0.3f);
    // A negative period stops fading; the colour stays where it was.
    projector(0, {"fade", "-1"});
    PROJECTOR_updateAll(1.0f);
    EXPECT_FLOAT_EQ(lamp->colour[0], 0.3f);
}

TEST_F(ProjectorTest, TheTransformMovesTheProjectorAndDisabledEntriesSwitchItOff) {
    LM_LIGHT* lamp = addLight("lamp", 1.0f, 1.0f, 1.0f);
    projector(1, {"projector", "lamp"});
    projector(0, {"enable", "1"});
    projector(0, {"transform", "tx", "2", "0", "0"});  // two units a second along x
    PROJECTOR_updateAll(0.5f);
    EXPECT_NEAR(lamp->world.m[3][0], 6.0f, 1e-5f);
    EXPECT_TRUE(on(lamp));

    PROJECTOR_enableByName("LAMP", 0);
    EXPECT_FALSE(on(lamp));
    PROJECTOR_updateAll(0.5f);
    EXPECT_FALSE(on(lamp));
    EXPECT_NEAR(lamp->world.m[3][0], 6.0f, 1e-5f);  // not moved while off
    PROJECTOR_enable(NAMEHASH_fromString("nothing"), 1);
    EXPECT_FALSE(on(lamp));
    PROJECTOR_enable(NAMEHASH_fromString("lamp"), 1);
    PROJECTOR_updateAll(0.5f);
    EXPECT_NEAR(lamp->world.m[3][0], 7.0f, 1e-5f);
}

TEST_F(ProjectorTest, ALongNameIsCutInItsFieldAndBindsByTheWholeName) {
    const std::string name(40, 'p');
    projector(1, {"projector", name});
    PROJECTOR_ENTRY* entry = PROJECTOR_entry(0);
    EXPECT_EQ(std::string(entry->name), name.substr(0, PROJECTOR_NAME_SIZE - 1));
    EXPECT_EQ(entry->projector, nullptr);
    // The projector appears later (its cell's scene loaded): binding finds it by the whole name.
    LM_LIGHT* light = addLight(name, 0.5f, 0.5f, 0.5f);
    addLight(name.substr(0, PROJECTOR_NAME_SIZE - 1), 1.0f, 1.0f, 1.0f);
    PROJECTOR_bindAll();
    EXPECT_EQ(entry->projector, light);
    EXPECT_EQ(entry->baseColour[0], 0.5f);
    LMLIGHT_destroy(light);
    lights.erase(lights.begin());
    PROJECTOR_bindAll();
    EXPECT_EQ(entry->projector, nullptr);
}

}  // namespace
