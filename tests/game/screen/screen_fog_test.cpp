// Screen fog: the "fog" and "screenfog" sections (defaults, graded colours, layer addressing and
// the refusals that name the level file), the setting of the eye's cell with two fading slots,
// the fog's glide reaching the camera's lens, the camera's particle system held by handle, and
// the sprites' layers stepped by the camera's motion.
#include "game/screen/screen_fog.h"

#include "../effects/effects_fixture.h"
#include "../entities/section_line.h"
#include "base/text/name_hash.h"
#include "game/cells/cell.h"
#include "game/entities/entity_flags.h"
#include "lm/camera/lm_camera.h"
#include "lm/core/lm_engine.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture_fixture.h"
#include "screen_camera.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Feeds one line of a level's section to the fog handler. With begins at 1 the words open a
// section, with 0 they are a key line for the section opened last, so the order of the calls
// decides which setting a line changes.
void fog(int begins, std::vector<std::string> words) {
    sectionLine(SCREENFOG_keyHandler, begins, std::move(words));
}

// The same for sprite sets, which have a handler of their own. Here "screenfog" opens a section
// with a set's name and layer count, while inside a fog section the same word is a key that picks
// a set by name and scales it.
void sprites(int begins, std::vector<std::string> words) {
    sectionLine(SCREENFOG_spriteKeyHandler, begins, std::move(words));
}

uint32_t id(const char* name) {
    return NAMEHASH_fromString(name);
}

// Four named cells and the current camera whose eye cell walks them.
class FogCells {
protected:
    // Settings are tied to cells by the hash of the name, so a cell needs nothing but its nameId
    // to be matched.
    FogCells() {
        for (int i = 0; i < 4; ++i) {
            cells[i] = CELL{};
            cells[i].nameId = NAMEHASH_fromString(kCellNames[i]);
        }
    }

    // One frame: the update reads the cell from the current camera's eye, so the cell has to be
    // set before the call.
    void enter(int cell, float dt) {
        view.camera()->eyeCell = &cells[cell];
        SCREENFOG_update(dt);
    }

    static constexpr const char* kCellNames[4] = {"hall", "yard", "store", "roof"};
    CELL cells[4];
    // The lens a test gives the view: the fixture's, for the release at tear-down fogs or clears it.
    LM_Camera lens{};
    // Declared last, so it is destroyed first: its destructor takes the engine camera off the view
    // while the lens and the cells still exist.
    screen_test::ScreenCamera view;
};

// FogCells is a base, so the cells and the current camera are there before SetUp registers the fog
// and are still there when TearDown releases it.
class ScreenFogTest : public ::testing::Test, protected FogCells {
protected:
    void SetUp() override { SCREENFOG_register(nullptr); }
    void TearDown() override { SCREENFOG_release(); }
};

TEST_F(ScreenFogTest, ACellWithoutASettingIsWhiteFromZeroToAHundredWithoutSprites) {
    SCREENFOG_update(0.1f);  // no eye cell: nothing happens
    EXPECT_EQ(SCREENFOG_currentSetting(), nullptr);
    // A far distance of -1 marks a state that no setting has reached yet.
    EXPECT_EQ(SCREENFOG_state()->farDistance, -1.0f);
    enter(0, 0.1f);
    ASSERT_EQ(SCREENFOG_currentSetting(), SCREENFOG_defaultSetting());
    const SCREENFOG_STATE* state = SCREENFOG_state();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(state->colour[i], 1.0f);
    EXPECT_EQ(state->nearDistance, 0.0f);
    // The first setting is copied outright. A glide at this dt would have moved the distance by
    // one unit only, from -1 to 0.
    EXPECT_EQ(state->farDistance, 100.0f);
    EXPECT_EQ(SCREENFOG_currentSetting()->spriteSet, nullptr);
    EXPECT_EQ(SCREENFOG_particleSystem(), 0u);
}

TEST_F(ScreenFogTest, TheFogSectionGradesColoursAndMapsCells) {
    // A section line without a name changes the default setting.
    fog(1, {"fog"});
    // These distances go to the default setting, which was 0 to 100 before.
    fog(0, {"distance", "2", "30"});
    EXPECT_EQ(SCREENFOG_defaultSetting()->farDistance, 30.0f);

    fog(1, {"fog", "mist"});
    fog(0, {"cells", "yard", "roof"});
    fog(0, {"screenfog", "rain", "0.5"});
    SCREENFOG_SETTING* mist = SCREENFOG_findSetting(id("mist"));
    ASSERT_NE(mist, nullptr);
    EXPECT_EQ(SCREENFOG_cellSetting(id("yard")), mist);
    EXPECT_EQ(SCREENFOG_cellSetting(id("roof")), mist);
    // A cell that no section names has no setting of its own here. The fallback to the default
    // happens in the update, not in this lookup.
    EXPECT_EQ(SCREENFOG_cellSetting(id("hall")), nullptr);
    EXPECT_EQ(mist->spriteSetName, id("rain"));
    EXPECT_EQ(mist->spriteScale, 0.5f);
    // A line without a scale puts it back to 1 and does not keep the 0.5 of the line before.
    fog(0, {"screenfog", "snow"});
    EXPECT_EQ(mist->spriteScale, 1.0f);

    // Each channel darkened by 10 % of the range, then its contrast raised by 20 %.
    struct Case {
        std::vector<std::string> words;
        float expected[4];
    };
    // All cases write to the same setting in turn. Alpha is not graded: 128 stays 128/255. A lone
    // value fills all three colour channels, and alpha returns to 1 although the case before left
    // it at 128/255.
    const Case cases[] = {
        {{"colour", "255", "128", "0"}, {237.0f / 255, 96.0f / 255, 0.0f, 1.0f}},
        {{"colour", "0", "0", "0", "128"}, {0.0f, 0.0f, 0.0f, 128.0f / 255}},
        {{"colour", "255"}, {237.0f / 255, 237.0f / 255, 237.0f / 255, 1.0f}},
    };
    for (const Case& c : cases) {
        fog(0, c.words);
        // The tolerance allows one step of an 8-bit channel, with a little slack for the float
        // comparison.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(mist->colour[i], c.expected[i], 1.1f / 255) << c.words[1] << " " << i;
    }
}

TEST_F(ScreenFogTest, SpriteSetLinesAddressLayersAndBadNumbersAreRefused) {
    // The capture has to start before the first bad line, for the refusals are reported on stderr
    // and read back together at the end.
    testing::internal::CaptureStderr();
    sprites(1, {"screenfog", "rain", "3"});
    SCREENFOG_SET* rain = SCREENFOG_findSet(id("rain"));
    ASSERT_NE(rain, nullptr);
    ASSERT_EQ(rain->sprites.layerCount, 3);
    EXPECT_EQ(rain->sprites.roll, 1);
    // Layers start evenly spaced in depth, index / count: 0, 1/3 and 2/3 for three layers.
    EXPECT_FLOAT_EQ(rain->sprites.layers[1].depth, 1.0f / 3);
    // Layer 0 asks for 0 to 1 but reads back as 0.1 to 0.9, the same range as the layers this line
    // does not address.
    sprites(0, {"alpharange", "0", "0", "1"});
    sprites(0, {"uvscale", "2", "0.25"});
    sprites(0, {"uvdrift", "1", "0.5", "-0.5"});
    // The words after the layer are red, green, blue and alpha. Alpha lands in the top byte, so 0,
    // 0, 0, 128 packs to 0x80000000, and the other corners keep their opaque white.
    sprites(0, {"rgbaBR", "1", "0", "0", "0", "128"});
    sprites(0, {"roll", "false"});
    sprites(0, {"uvscale", "3", "9"});  // past the last layer
    sprites(0, {"uvscale", "-1", "9"});
    // Layer indices start at 0, so 2 is the last of three. Had either refused line been applied, a
    // size of 9 would show up here.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(rain->sprites.layers[i].alphaLow, 0.1f);
        EXPECT_FLOAT_EQ(rain->sprites.layers[i].alphaHigh, 0.9f);
        EXPECT_EQ(rain->sprites.layers[i].size, i == 2 ? 0.25f : 1.0f);
    }
    EXPECT_EQ(rain->sprites.layers[1].driftY, -0.5f);
    EXPECT_EQ(rain->sprites.layers[1].corners[SCREENFOG_BOTTOM_RIGHT].colour, 0x80000000u);
    EXPECT_EQ(rain->sprites.layers[1].corners[SCREENFOG_TOP_LEFT].colour, 0xFFFFFFFFu);
    EXPECT_EQ(rain->sprites.roll, 0);

    // A count below one or beyond one batch makes no set, and its lines go nowhere.
    sprites(1, {"screenfog", "none", "0"});
    sprites(0, {"uvscale", "0", "5"});
    sprites(1, {"screenfog", "huge", std::to_string(SCREENFOG_MAX_LAYERS + 1)});
    EXPECT_EQ(SCREENFOG_findSet(id("none")), nullptr);
    EXPECT_EQ(SCREENFOG_findSet(id("huge")), nullptr);
    // Without a count a set gets four layers. A good section after two refused ones is read
    // normally.
    sprites(1, {"screenfog", "dust"});
    EXPECT_EQ(SCREENFOG_findSet(id("dust"))->sprites.layerCount, 4);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("layer 3 of a set of 3"), std::string::npos) << messages;
    EXPECT_NE(messages.find("layer -1"), std::string::npos) << messages;
    EXPECT_NE(messages.find("\"none\" of 0 layers refused"), std::string::npos) << messages;
    EXPECT_NE(messages.find("\"huge\""), std::string::npos) << messages;
    // The refusals name the level file they come from, so a bad number can be traced to its place.
    EXPECT_NE(messages.find(".ini: "), std::string::npos) << messages;
}

// A set rises by dt while its cell is the current one and falls by twice dt after it is left. A
// set that is still above 0 when left needs one of two fading slots; the steps below choose dt so
// that the slots fill up in a known order.
TEST_F(ScreenFogTest, CrossingCellsQuicklyKeepsTwoSetsFadingAndCutsTheThird) {
    const char* const sets[4] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) {
        sprites(1, {"screenfog", sets[i], "2"});
        fog(1, {"fog", sets[i]});
        fog(0, {"cells", kCellNames[i]});
        fog(0, {"screenfog", sets[i]});
    }
    SCREENFOG_SET* set[4];
    for (int i = 0; i < 4; ++i) set[i] = SCREENFOG_findSet(id(sets[i]));
    enter(0, 0.25f);
    // The set starts at 0 and rises by dt, here to 0.25.
    EXPECT_FLOAT_EQ(set[0]->level, 0.25f);
    enter(1, 0.25f);  // a fades out by twice dt, reaches 0 and leaves its slot at once
    EXPECT_EQ(set[0]->level, 0.0f);
    EXPECT_EQ(SCREENFOG_fadingSet(0), nullptr);

    // Set a climbs to 0.5 while b, at 0.25, falls by 1 and is gone, so both slots are free again.
    enter(0, 0.5f);
    // Set a drops from 0.5 to 0.498 and takes slot 0. The tiny dt changes the cell while hardly
    // moving the levels.
    enter(1, 0.001f);
    // Set b has to reach about 0.1 here, or it would die at once when left. Set a is still near
    // 0.3, so it keeps its slot.
    enter(1, 0.1f);
    enter(2, 0.001f);
    EXPECT_EQ(SCREENFOG_fadingSet(0), set[0]);
    EXPECT_EQ(SCREENFOG_fadingSet(1), set[1]);
    // Set c stands at only 0.001, but a and b are both still well above 0, so it finds no slot.
    enter(3, 0.001f);
    // Both slots busy: c is cut at once.
    EXPECT_EQ(set[2]->level, 0.0f);
    EXPECT_EQ(set[2]->sprites.enabled, 0);
    EXPECT_EQ(SCREENFOG_fadingSet(0), set[0]);
    EXPECT_EQ(SCREENFOG_fadingSet(1), set[1]);
    EXPECT_EQ(set[3]->sprites.enabled, 1);

    // Back into b: it leaves its slot where it had faded to and rises again.
    const float before = set[1]->level;
    enter(1, 0.001f);
    // Slot 1 stays empty although d was just left: d had only 0.001, and twice dt takes it to 0
    // within this update.
    EXPECT_EQ(SCREENFOG_fadingSet(1), nullptr);
    EXPECT_FLOAT_EQ(set[1]->level, before + 0.001f);
}

// Each value moves towards its target at a fixed rate and stops there. Starting from white and 0
// to 100, one step of 0.1 gives colour 1 - 0.2 = 0.8, near 0 + 1 = 1 and far 100 - 1 = 99.
TEST_F(ScreenFogTest, TheFogGlidesUpByDtDownByTwiceDtAndItsRangeByTenDt) {
    view.setEngine(&lens);
    fog(1, {"fog", "dark"});
    fog(0, {"cells", "yard"});
    fog(0, {"colour", "0", "0", "0", "0"});
    fog(0, {"distance", "10", "50"});
    enter(0, 0.1f);  // the default, copied at once
    enter(1, 0.1f);
    const SCREENFOG_STATE* state = SCREENFOG_state();
    EXPECT_FLOAT_EQ(state->colour[0], 0.8f);
    EXPECT_FLOAT_EQ(state->nearDistance, 1.0f);
    EXPECT_FLOAT_EQ(state->farDistance, 99.0f);
    // The camera's lens fogs as the fog glides.
    EXPECT_NE(lens.projectionFlags & LM_CAMPROJ_FOG, 0u);
    EXPECT_FLOAT_EQ(lens.fogStart, 1.0f);
    EXPECT_FLOAT_EQ(lens.fogEnd, 99.0f);
    enter(1, 1.0f);
    EXPECT_FLOAT_EQ(state->colour[0], 0.0f);
    // The near distance would go from 1 to 11 in this step and is stopped at its target of 10, as
    // the colour is stopped at 0.
    EXPECT_FLOAT_EQ(state->nearDistance, 10.0f);
    enter(0, 0.25f);
    EXPECT_FLOAT_EQ(state->colour[0], 0.25f);
    EXPECT_FLOAT_EQ(state->colour[3], 0.25f);
    // A level's release clears it.
    SCREENFOG_release();
    // TearDown releases once more after this, so a second release in a row has to be harmless.
    EXPECT_EQ(lens.projectionFlags & LM_CAMPROJ_FOG, 0u);
}

// The fog's particle effects are real ones, loaded while the level loads.
class ScreenFogParticlesTest : public effects_test::EffectsTest, protected FogCells {
protected:
    // The effects are planted before start(), and the fog comes last, so that its "particles"
    // lines can find them by name.
    void SetUp() override {
        effects_test::EffectsTest::SetUp();
        plantEffect("chimney", effects_test::loopingEffect());
        plantEffect("steam", effects_test::loopingEffect());
        start();
        SCREENFOG_register(nullptr);
    }
    // The fog goes first: its settings point to particle effects that belong to the fixture, and
    // it may still hold a system.
    void TearDown() override {
        SCREENFOG_release();
        effects_test::EffectsTest::TearDown();
    }
};

TEST_F(ScreenFogParticlesTest, TheLineNamesTheEffectAndItsCountOfSystems) {
    fog(1, {"fog", "smoke"});
    fog(0, {"particles", "chimney"});
    fog(1, {"fog", "mist"});
    fog(0, {"particles", "steam", "4"});
    fog(1, {"fog", "dust"});
    fog(0, {"particles", "missing"});
    const struct {
        // A line without a count gives two instances. An effect that is not found leaves the
        // setting without particles, which a null effect stands for here.
        const char* setting;
        const char* effect;
        uint32_t count;
    } cases[] = {{"smoke", "chimney", 2}, {"mist", "steam", 4}, {"dust", nullptr, 0}};
    for (const auto& c : cases) {
        const SCREENFOG_SETTING* setting = SCREENFOG_findSetting(id(c.setting));
        ASSERT_NE(setting, nullptr) << c.setting;
        if (c.effect == nullptr) {
            EXPECT_EQ(setting->particles, nullptr) << c.setting;
            continue;
        }
        ASSERT_EQ(setting->particles, PARTICLES_findSystem(c.effect)) << c.setting;
        ASSERT_NE(setting->particles, nullptr) << c.setting;
        EXPECT_EQ(setting->particles->instanceCount, c.count) << c.setting;
    }
}

TEST_F(ScreenFogParticlesTest, TheCameraParticlesFollowTheEyeAndComeBackWhenReclaimed) {
    // The view keeps the lens's address, so a change to its matrix is seen by the next update
    // without setting the camera again.
    LM_Camera& camera = lens;
    camera.world._41 = 1.0f;
    camera.world._42 = 2.0f;
    camera.world._43 = 3.0f;
    view.setEngine(&camera);
    fog(1, {"fog", "smoke"});
    fog(0, {"cells", "yard"});
    fog(0, {"particles", "chimney"});
    enter(1, 0.1f);
    const uint32_t first = SCREENFOG_particleSystem();
    ASSERT_NE(first, 0u);
    PARTICLESYS* system = PARTICLES_fromHandle(first);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->position.z, 3.0f);
    camera.world._43 = 7.0f;
    enter(1, 0.1f);
    // The same handle at a new place: the system is moved with the eye, not made anew for each
    // frame.
    EXPECT_EQ(SCREENFOG_particleSystem(), first);
    EXPECT_EQ(system->position.z, 7.0f);

    // The system is taken away behind the fog's back. The next update finds that its handle no
    // longer leads to a system and makes another, with a new handle, at the eye's present place.
    particlesReclaim(system);
    enter(1, 0.1f);
    const uint32_t second = SCREENFOG_particleSystem();
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    PARTICLESYS* again = PARTICLES_fromHandle(second);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->position.z, 7.0f);

    enter(0, 0.1f);  // the default has none: the system goes
    EXPECT_EQ(SCREENFOG_particleSystem(), 0u);
    // The fog forgets its handle at once but only asks for the system's deletion, so the system
    // can still be read here.
    EXPECT_NE(again->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
}

// The sections are the same as in the test before. Only the engine camera is absent, so there is
// no eye position to put a system at, and the handle stays 0.
TEST_F(ScreenFogParticlesTest, NoSystemIsMadeWithoutACameraLens) {
    fog(1, {"fog", "smoke"});
    fog(0, {"cells", "yard"});
    fog(0, {"particles", "chimney"});
    enter(1, 0.1f);
    EXPECT_EQ(SCREENFOG_particleSystem(), 0u);
}

// Layers stepped by the camera's motion, with a texture and a camera on an open engine.
class ScreenFogSpritesTest : public lmtest::TextureEngineTest {
protected:
    // The texture is planted and the immediate buffers are opened before the fog is registered, as
    // the tests load the one and draw into the other.
    void SetUp() override {
        lmtest::TextureEngineTest::SetUp();
        plantSolid("fog/rain.wim", 0x80FFFFFFu);
        LM_immInit(64, 983040, 0, 0, 0, 0, 16);
        LM_immFlip();
        LM_setImmEnabled(1);
        LM_setRenderThread(0xFFFFFFFF);
        SCREENFOG_register(nullptr);
        camera = LMCAMERA_create(1.0f, 1.0f, 0.1f, 100.0f, 0);
    }
    void TearDown() override {
        SCREENFOG_release();
        LMCAMERA_destroy(camera);
        LM_immShutdown();
        LM_setImmEnabled(0);
        lmtest::TextureEngineTest::TearDown();
    }
    LM_Camera* camera = nullptr;
};

TEST_F(ScreenFogSpritesTest, TheCameraMovingForwardBringsLayersNearerAndTheBatchHoldsSixVerticesEach) {
    sprites(1, {"screenfog", "rain", "4"});
    // The line gives a backslash and no extension, yet has to find the planted fog/rain.wim.
    sprites(0, {"texture", "fog\\rain"});
    // No drift of its own, so that any change in depth below comes from the camera alone.
    sprites(0, {"drift", "0", "0", "0"});
    sprites(0, {"uvdrift", "0", "0.5", "0"});
    SCREENFOG_SET* rain = SCREENFOG_findSet(id("rain"));
    ASSERT_NE(rain->sprites.texture, nullptr);
    // Switched on by hand, since this test enters no cell and runs no update that would do it.
    rain->sprites.enabled = 1;
    // A copy, because drawing steps the layers in place.
    std::vector<SCREENFOG_LAYER> start(rain->sprites.layers, rain->sprites.layers + 4);

    // The first draw has no earlier camera position to compare with, so it only applies the drift
    // over time and leaves the depths alone.
    SCREENFOG_drawSprites(&rain->sprites, camera, 0.1f, 1.0f);  // takes the camera afresh
    for (int i = 0; i < 4; ++i) {
        // The drift is 0.5 * 0.1 = 0.05, wrapped into 0 to 1: a start of 0.97 would end at 0.02.
        EXPECT_NEAR(rain->sprites.layers[i].x, start[i].x + 0.05f - (start[i].x + 0.05f >= 1.0f ? 1.0f : 0.0f), 1e-5f);
        EXPECT_FLOAT_EQ(rain->sprites.layers[i].depth, start[i].depth);
    }
    // One unit forward (along z): every layer 0.1 nearer, the nearest wrapped to the far end.
    camera->world._43 += 1.0f;
    // With dt at 0 the drift adds nothing, so only the camera's step counts.
    SCREENFOG_drawSprites(&rain->sprites, camera, 0.0f, 1.0f);
    EXPECT_NEAR(rain->sprites.layers[1].depth, 0.25f - 0.1f, 1e-5f);
    EXPECT_NEAR(rain->sprites.layers[3].depth, 0.75f - 0.1f, 1e-5f);
    // Layer 0 started at depth 0, so 0 - 0.1 wraps round to 0.9.
    EXPECT_NEAR(rain->sprites.layers[0].depth, 0.9f, 1e-5f);

    const LM_ImmSet* set = LM_immGetSet(0);
    uint32_t vertices = 0;
    // The count is overwritten on each pass, so what remains is that of the last batch, 4 layers *
    // 6 vertices, and not a sum over both draws.
    for (const LM_ImmBatch* b = set->temporaryFirst[LM_immGetBufferIndex()]; b != nullptr; b = b->next) {
        vertices = LM_immGetVertexCount(b);
    }
    EXPECT_EQ(vertices, 24u);
}

}  // namespace
