// The four light slots of a lit model: the slot set's take, release and fade, the choice of
// point lights that push displaceable level lights out and bring them back, the frame's pass
// over a quad instance in a cell, and the picture that pass gives on the software device.
#include "game/effects/light_slots.h"

#include <gtest/gtest.h>

#include <memory>

#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/cells/portal.h"
#include "game/characters/point_lights.h"
#include "game/core/cover_latch.h"
#include "game/effects/lights.h"
#include "game/entities/entity_manager.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/instance/lm_quad_fixture.h"

namespace {

TEST(LightSlotSet, TakeReleaseAndFadeKeepTheMasksAndIdsInStep) {
    LIGHTS_SLOTSET set;
    LIGHTS_initSlots(&set);
    EXPECT_EQ(LIGHTS_takeSlot(&set, 5, 1), -1);  // every slot holds its level light
    LIGHTS_releaseSlot(&set, 2, 1);
    LIGHTS_releaseSlot(&set, 1, 0);
    EXPECT_EQ(set.freeMask, 0x4u);
    EXPECT_EQ(set.fadingMask, 0x2u);
    EXPECT_EQ(set.intensity[2], 0.0f);
    EXPECT_EQ(set.intensity[1], 1.0f);
    EXPECT_EQ(LIGHTS_findSlot(&set, 1), -1);
    EXPECT_EQ(LIGHTS_findSlot(&set, 3), 3);

    // A slot fading out reaches nothing after 0.1 s and becomes free; one taken without
    // "immediate" keeps its intensity and rises from there.
    EXPECT_NEAR(LIGHTS_fadeSlot(&set, 1, 0.05f), 0.5f, 1e-6f);
    EXPECT_EQ(LIGHTS_fadeSlot(&set, 1, 0.05f), 0.0f);
    EXPECT_EQ(set.freeMask, 0x6u);
    EXPECT_EQ(set.fadingMask, 0u);
    EXPECT_EQ(LIGHTS_takeSlot(&set, 6, 0), 1);  // the lowest free slot
    EXPECT_EQ(set.ids[1], 6);
    EXPECT_NEAR(LIGHTS_fadeSlot(&set, 1, 0.03f), 0.3f, 1e-6f);
    EXPECT_EQ(LIGHTS_fadeSlot(&set, 1, 1.0f), 1.0f);
    EXPECT_EQ(LIGHTS_fadeSlot(&set, 2, 1.0f), 0.0f);  // a free slot stays dark
    LIGHTS_releaseLightSlot(&set, 6, 1);
    LIGHTS_releaseLightSlot(&set, 42, 1);  // held by no slot: nothing
    EXPECT_EQ(set.freeMask, 0x6u);
}

TEST(LightSlotSet, SettersPackColoursAndSwitchTheirFlags) {
    LIGHTS_MODEL model;
    const VEC3 orange = {255.0f, 128.0f, 0.0f};
    LIGHTS_setFixedColour1(&model, 1, &orange);
    EXPECT_EQ(model.colour1, 0xFF0080FFu);
    EXPECT_EQ(model.flags, LIGHTS_MODEL_FIXED_COLOUR1);
    LIGHTS_setFixedAmbient(&model, 1, nullptr);
    LIGHTS_setFixedColour1(&model, 0, nullptr);
    EXPECT_EQ(model.colour1, 0xFF0080FFu);
    EXPECT_EQ(model.flags, LIGHTS_MODEL_FIXED_AMBIENT);
    LIGHTS_setHookFlags(&model, 1, 1);
    LIGHTS_setHookFlags(&model, 0, 1);
    EXPECT_EQ(model.flags, LIGHTS_MODEL_FIXED_AMBIENT | LIGHTS_MODEL_HOOK2);
    const VEC3 back = LIGHTS_unpackColour(0xFF0080FFu);
    EXPECT_EQ(LIGHTS_packColour(back), 0xFF0080FFu);
}

constexpr VEC3 kRed = {1.0f, 0.0f, 0.0f};
constexpr VEC3 kGreen = {0.0f, 1.0f, 0.0f};
constexpr VEC3 kAway = {0.0f, 0.0f, 1.0f};  // travelling from the camera onto the quad's face

class LightPass : public lmtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(LMLIB_open(), 1);
        quad.open("Lights");
        quad.build(0xFFFFFFFFu);
        LIGHTS_reset();
        PORTAL::ResetVisibility();
        pool = LIGHTS_createPointLightPool();
        cell = std::make_unique<CELL>();
        cell->flags = CELL_FLAG_VISIBLE;
        // Level light 0 red from behind the camera, the others dark; no ambient; point lights
        // take their own colour times their score.
        LIGHTS_setSlot(0, kRed, kAway, 0, 1.0f, 0.0f, 0.0f);
        LIGHTS_setSlot(LIGHTS_SLOT_AMBIENT, {}, kAway, 0, 0.0f, 0.0f, 0.0f);
        LIGHTS_setSlot(LIGHTS_SLOT_POINT, {1.0f, 1.0f, 1.0f}, kAway, 0, 0.0f, 1.0f, 0.0f);
        instance = LMINSTANCE_create(quad.model);
        LMINSTANCE_setPosition(instance, 0.0f, 0.0f, 6.0f);
        LMINSTANCE_updateWorld(instance);
        model = std::make_unique<LIGHTS_MODEL>();
        LIGHTS_bindModel(model.get(), instance, 1.0f);
    }

    void TearDown() override {
        model.reset();
        LMINSTANCE_destroy(instance);
        LIGHTS_freePointLightPool();
        quad.close();
        EngineTest::TearDown();
    }

    // One pass past the view test (no camera made a visibility pass here).
    void light() {
        model->flags |= LIGHTS_MODEL_SHOW_NEXT;
        LIGHTS_lightModel(model.get(), cell.get(), nullptr, 1);
    }

    POINTLIGHT* cellPoint(const char* name, VEC3 colour, VEC3 position) {
        POINTLIGHT* point = ENTITY_MANAGER_new<POINTLIGHT>(pool, name);
        LIGHTS_initPointLight(name, colour, position, point);
        CELL_ENTITY::AddToList(&cell->pointLights, point);
        return point;
    }

    // The engine light in the slot, as a colour.
    VEC3 slotColour(int32_t k) const {
        const LM_DirectionalLight* l = model->engineLights[k];
        return {l->colour[0], l->colour[1], l->colour[2]};
    }

    lmtest::LitQuad quad;
    ENTITY_MANAGER* pool = nullptr;
    std::unique_ptr<CELL> cell;
    LM_Instance* instance = nullptr;
    std::unique_ptr<LIGHTS_MODEL> model;
};

TEST_F(LightPass, BindingAttachesFourLightsFillsTheSlotsAndScalesTheSphereAndShaders) {
    EXPECT_EQ(instance->lightCount, 4u);
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(model->slots.ids[k], k);
        ASSERT_NE(model->engineLights[k], nullptr);
    }
    EXPECT_FLOAT_EQ(model->radius, 1.5f);
    ASSERT_NE(instance->firstPart, nullptr);
    EXPECT_FLOAT_EQ(instance->firstPart->shaderScale, 1.0f);
    // A scaled model's parts hand their shaders their own base times the model's scale.
    instance->firstPart->baseShaderScale = 0.75f;
    LIGHTS_bindModel(model.get(), instance, 2.0f);  // bound again: nothing attached twice
    EXPECT_EQ(instance->lightCount, 4u);
    EXPECT_FLOAT_EQ(model->radius, 3.0f);
    EXPECT_FLOAT_EQ(instance->firstPart->shaderScale, 1.5f);
    EXPECT_FLOAT_EQ(instance->firstPart->baseShaderScale, 0.75f) << "the base is kept for the next binding";

    light();
    EXPECT_TRUE(LMINSTANCE_isFlag1(instance));
    EXPECT_EQ(slotColour(0).x, 1.0f);
    EXPECT_EQ(slotColour(1).x, 0.0f);
    EXPECT_EQ(model->engineLights[0]->direction[2], 1.0f);
    EXPECT_EQ(model->flags & LIGHTS_MODEL_LIT_ONCE, LIGHTS_MODEL_LIT_ONCE);
}

TEST_F(LightPass, AModelIsShownOnlyInAVisibleCellAndCulledWithoutAView) {
    light();
    ASSERT_TRUE(LMINSTANCE_isFlag1(instance));
    cell->flags = 0;
    light();
    EXPECT_FALSE(LMINSTANCE_isFlag1(instance));
    EXPECT_FALSE(model->flags & LIGHTS_MODEL_CULLED);

    // No camera passed this frame: culled, and shown again without a cell to test against.
    cell->flags = CELL_FLAG_VISIBLE;
    model->flags &= ~LIGHTS_MODEL_SHOW_NEXT;  // the hidden cell's pass left it unused
    LIGHTS_lightModel(model.get(), cell.get(), nullptr, 1);
    EXPECT_FALSE(LMINSTANCE_isFlag1(instance));
    EXPECT_TRUE(model->flags & LIGHTS_MODEL_CULLED);
    LIGHTS_lightModel(model.get(), nullptr, nullptr, 1);
    EXPECT_TRUE(LMINSTANCE_isFlag1(instance));

    // Under the full black cover the pass leaves everything as it was.
    SCREENFX_setCoverLatch();
    cell->flags = 0;
    light();
    EXPECT_TRUE(LMINSTANCE_isFlag1(instance));
    SCREENFX_clearCoverLatch();
    cell->flags = CELL_FLAG_VISIBLE;
    model->flags &= ~LIGHTS_MODEL_SHOW_NEXT;

    // The one-shot cull, and an unlit model.
    model->flags |= LIGHTS_MODEL_CULL_NEXT;
    LIGHTS_lightModel(model.get(), nullptr, nullptr, 1);
    EXPECT_FALSE(LMINSTANCE_isFlag1(instance));
    EXPECT_EQ(model->flags & (LIGHTS_MODEL_CULL_NEXT | LIGHTS_MODEL_CULLED), LIGHTS_MODEL_CULLED);
    model->flags |= LIGHTS_MODEL_UNLIT;
    light();
    EXPECT_FALSE(LMINSTANCE_isFlag1(instance));
}

TEST_F(LightPass, ATemporaryLightReplacesLevelLightThreeWithNoDisplaceableLights) {
    // A cell point light right beside the model is never chosen without displaceable lights.
    cellPoint("lamp:4", kGreen, {0.0f, 0.0f, 5.0f});
    POINTLIGHT* flash = ENTITY_MANAGER_new<POINTLIGHT>(pool, "flash");
    LIGHTS_placePointLight(flash, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 5.0f}, 0.0f, 1.0f);
    light();
    EXPECT_EQ(model->points[0], nullptr);
    EXPECT_EQ(model->points[LIGHTS_TEMPORARY_ENTRY], flash);
    // Age 0 with no rise: range squared 25, distance 1: score 1 - 1/25.
    EXPECT_NEAR(model->pointScores[LIGHTS_TEMPORARY_ENTRY], 0.96f, 1e-6f);
    EXPECT_EQ(model->slots.ids[3], 3);
    EXPECT_NEAR(slotColour(3).z, 0.96f, 1e-6f);
    EXPECT_EQ(slotColour(3).y, 0.0f);
    EXPECT_EQ(model->engineLights[3]->direction[2], 1.0f);  // from the light to the model
    EXPECT_EQ(slotColour(0).x, 1.0f);

    // Out of reach, level light 3 (dark here) is back in the slot.
    flash->position = {0.0f, 0.0f, -10.0f};
    light();
    EXPECT_EQ(model->points[LIGHTS_TEMPORARY_ENTRY], nullptr);
    EXPECT_EQ(slotColour(3).z, 0.0f);
}

// The shadow weights the pass writes per slot: a level light none, a point light its score (and
// its slot's intensity); several strong ones together at most 1, in proportion.
TEST_F(LightPass, PointLightsWeighTheShadowByTheirScoresAndLevelLightsNotAtAll) {
    light();
    for (int32_t k = 0; k < LIGHTS_MODEL_SLOTS; ++k) EXPECT_EQ(model->shadowWeights[k], 0.0f) << k;

    POINTLIGHT* flash = ENTITY_MANAGER_new<POINTLIGHT>(pool, "flash");
    LIGHTS_placePointLight(flash, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 5.0f}, 0.0f, 1.0f);
    light();
    EXPECT_NEAR(model->shadowWeights[3], 0.96f, 1e-6f) << "the temporary light in level light 3's slot";
    EXPECT_EQ(model->shadowWeights[0], 0.0f);

    LIGHTS_addDisplaceable(2);
    LIGHTS_addDisplaceable(1);
    cellPoint("near:4", kGreen, {0.0f, 0.0f, 5.0f});  // score 0.9375
    cellPoint("far:4", kGreen, {0.0f, 2.0f, 6.0f});   // score 0.75
    light();
    const float total = 0.96f + 0.9375f + 0.75f;
    EXPECT_NEAR(model->shadowWeights[1], 0.75f / total, 1e-5f) << "the farther light took the slot of level light 1";
    EXPECT_NEAR(model->shadowWeights[2], 0.9375f / total, 1e-5f);
    EXPECT_NEAR(model->shadowWeights[3], 0.96f / total, 1e-5f);
    EXPECT_NEAR(model->shadowWeights[1] + model->shadowWeights[2] + model->shadowWeights[3], 1.0f, 1e-5f);
}

TEST_F(LightPass, PointLightsPushDisplaceableLightsOutInOrderAndLetThemBackOneAPass) {
    LIGHTS_addDisplaceable(2);
    LIGHTS_addDisplaceable(1);
    POINTLIGHT* near = cellPoint("near:4", kGreen, {0.0f, 0.0f, 5.0f});  // score 1 - 1/16
    POINTLIGHT* far = cellPoint("far:4", kGreen, {0.0f, 2.0f, 6.0f});    // score 1 - 4/16
    cellPoint("faint:4", kGreen, {0.0f, 3.9f, 6.0f});                    // below 0.1: never
    LIGHTS_chooseLights(cell.get(), model.get(), 1);
    EXPECT_EQ(model->displaced, 2);
    // Level light 2 left first; the best candidate takes the last free entry.
    EXPECT_EQ(model->slots.ids[2], 5);
    EXPECT_EQ(model->points[1], near);
    EXPECT_EQ(model->slots.ids[1], 4);
    EXPECT_EQ(model->points[0], far);
    EXPECT_NEAR(model->pointScores[1], 0.9375f, 1e-6f);

    // Both go out of reach: two slots free, but only level light 1, the last pushed out,
    // returns on this pass; level light 2 on the next.
    near->position = {0.0f, 0.0f, -20.0f};
    far->position = {0.0f, 0.0f, -20.0f};
    LIGHTS_chooseLights(cell.get(), model.get(), 1);
    EXPECT_EQ(model->points[0], nullptr);
    EXPECT_EQ(model->points[1], nullptr);
    EXPECT_EQ(model->displaced, 1);
    EXPECT_EQ(model->slots.ids[1], 1);
    EXPECT_EQ(model->slots.ids[2], -1);
    LIGHTS_chooseLights(cell.get(), model.get(), 1);
    EXPECT_EQ(model->displaced, 0);
    EXPECT_EQ(model->slots.ids[2], 2);
    EXPECT_EQ(model->slots.freeMask, 0u);
}

TEST_F(LightPass, TheFirstPassJumpsToItsTargetsAndLaterOnesFadeAtFrameRate) {
    model->slots.intensity[0] = 0.0f;
    LIGHTS_frameStep(0.01f);
    light();
    EXPECT_EQ(slotColour(0).x, 1.0f);
    model->slots.intensity[0] = 0.0f;
    light();
    EXPECT_NEAR(slotColour(0).x, 0.1f, 1e-6f);
    // The snap flag makes any pass jump.
    model->slots.intensity[0] = 0.0f;
    LIGHTS_setSnap();
    light();
    EXPECT_EQ(slotColour(0).x, 1.0f);
}

TEST_F(LightPass, LockedLightsFollowTheModelOrGoBlackWhenIgnored) {
    LIGHTS_setSlot(1, kGreen, {0.0f, 1.0f, 0.0f}, 1, 1.0f, 0.0f, 0.0f);
    light();
    EXPECT_TRUE(model->engineLights[1]->flags & LIGHTS_ENGINE_LOCKED);
    EXPECT_EQ(model->engineLights[1]->localDirection[2], -1.0f);  // (x, -z, -y)
    EXPECT_EQ(slotColour(1).y, 1.0f);
    model->flags |= LIGHTS_MODEL_NO_LOCKED;
    light();
    const LM_DirectionalLight* l = model->engineLights[1];
    EXPECT_FALSE(l->flags & LIGHTS_ENGINE_LOCKED);
    EXPECT_EQ(l->direction[0], 0.0f);
    EXPECT_EQ(l->direction[1], 0.0f);
    EXPECT_EQ(l->direction[2], 1.0f);
    EXPECT_EQ(slotColour(1).y, 0.0f);
    EXPECT_EQ(slotColour(0).x, 1.0f);  // unlocked lights are untouched
}

TEST_F(LightPass, TheAmbientIsHalfTheRecordsContributionOrTheFixedColour) {
    LIGHTS_setSlot(LIGHTS_SLOT_AMBIENT, {0.5f, 0.5f, 0.5f}, kAway, 0, 0.0f, 1.0f, 0.0f);
    light();
    // Colour x A (the second colour, grey 0x80) x 0.5.
    EXPECT_NEAR(instance->colour[0], 0.5f * 0.5019608f * 0.5f, 1e-6f);
    EXPECT_EQ(instance->colour[3], 1.0f);
    EXPECT_NEAR(model->brightness, 0.5019608f, 1e-6f);
    const VEC3 blue = {0.0f, 0.0f, 255.0f};
    LIGHTS_setFixedAmbient(model.get(), 1, &blue);
    light();
    EXPECT_EQ(instance->colour[0], 0.0f);
    EXPECT_EQ(instance->colour[2], 1.0f);
}

TEST_F(LightPass, AQuadLitByALevelLightAndAPointLightShowsTheirSum) {
    LIGHTS_addDisplaceable(1);
    cellPoint("lamp:2", kGreen, {0.0f, 0.0f, 5.0f});  // one unit in front: score 0.75
    LMRENDER_setAmbient(0.0f, 0.0f, 0.0f, 1.0f);
    LM_Camera* camera = quad.makeCamera();
    light();
    int cx = 0, cy = 0;
    lmtest::LitQuad::screenPoint(camera, 0.0f, 0.0f, 6.0f, &cx, &cy);
    const std::vector<uint32_t> both = quad.drawFrame(instance, camera);
    EXPECT_TRUE(d3d9test::near(lmtest::LitQuad::at(both, cx, cy), 0xFFBF00u, 3))
        << d3d9test::hex(lmtest::LitQuad::at(both, cx, cy));
    EXPECT_EQ(lmtest::LitQuad::at(both, 4, 4), 0x00003Fu);  // the clear colour round it

    // Moved beyond the lamp's reach, only the level light is left.
    LMINSTANCE_setPosition(instance, 0.0f, 0.0f, 8.0f);
    LMINSTANCE_updateWorld(instance);
    light();
    lmtest::LitQuad::screenPoint(camera, 0.0f, 0.0f, 8.0f, &cx, &cy);
    const std::vector<uint32_t> red = quad.drawFrame(instance, camera);
    EXPECT_TRUE(d3d9test::near(lmtest::LitQuad::at(red, cx, cy), 0xFF0000u, 3))
        << d3d9test::hex(lmtest::LitQuad::at(red, cx, cy));
    quad.dropCamera(camera);
}

// The light's debug line: drawn for a light with any colour, not for a black one.
class LightDebugLine : public lmtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(LMLIB_open(), 1);
        LM_immInit(270, 983040, 393216, 16, 65536, 65536, 4);
        LM_immFlip();
        LM_setImmEnabled(1);
        LM_setRenderThread(0xFFFFFFFF);
        LM_setDebugDepthOn();
        LM_createDebugLines(8);
    }
    void TearDown() override {
        LM_freeDebugLines();
        LM_immShutdown();
        LM_setImmEnabled(0);
        EngineTest::TearDown();
    }
};

TEST_F(LightDebugLine, ALightWithColourDrawsOneLineAndABlackOneNone) {
    LIGHT light{};
    LIGHTS_setLight(&light, 0, VEC3{0.0f, 0.0f, -1.0f}, 1.0f, VEC3{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f);
    LIGHTS_drawDebug(&light, VEC3{1.0f, 2.0f, 3.0f});
    EXPECT_EQ(LM_getDebugLineBatch(0)->vertexCount, 0u) << "a black light draws nothing";
    light.colour = VEC3{0.00002f, 0.00002f, 0.0f};
    LIGHTS_drawDebug(&light, VEC3{1.0f, 2.0f, 3.0f});
    EXPECT_EQ(LM_getDebugLineBatch(0)->vertexCount, 0u) << "nor one too dark to see";
    light.colour = VEC3{0.25f, 0.1f, 0.0f};
    LIGHTS_drawDebug(&light, VEC3{1.0f, 2.0f, 3.0f});
    EXPECT_EQ(LM_getDebugLineBatch(0)->vertexCount, 2u);
    EXPECT_EQ(LM_getDebugLineBatch(0)->primitiveCount, 1u);
}

}  // namespace
