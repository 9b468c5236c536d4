// The lit model's render pass: the light record made on first use and kept up to date (place,
// instances, strength, direction under and without the freeze), its registration with the
// frame's records, and the draw lists of plain and character models.
#include <gtest/gtest.h>

#include <cmath>

#include "base/system/clock.h"
#include "char_body_support.h"
#include "game/characters/char_model.h"
#include "game/effects/lights.h"
#include "lm/instance/lm_instance.h"
#include "lm/resources/lm_light.h"
#include "lm/shadow/lm_shadow_fixture.h"
#include "lm/shadow/lm_shadowmap.h"

namespace {

// The length of the frame that SetUp installs. The slow-turn test derives its step from it: 0.6 a
// second over 1/30 s is 0.02 a pass.
constexpr float kRenderDt = 1.0f / 30.0f;

// The shadow mode, the direction freeze, the light slots and the frame values are global state, so
// SetUp puts each into a known state and TearDown resets them. A test may therefore change any of
// them without affecting the next one.
class ModelRender : public lmtest::ShadowEngineTest {
protected:
    void SetUp() override {
        ShadowEngineTest::SetUp();
        // Has to be read before the next line replaces the values, because TearDown puts back what
        // is held here.
        saved = SYS_getFrameValues();
        SYS_setFrameValues(SYS_FRAME_VALUES{30.0f, kRenderDt, 1.0f, 2.0f});
        LMSHADOWMAP_setMode(0);
        LMSHADOWMAP_setDirectionFreeze(0);
        mainLight({0.0f, 0.0f, -1.0f});
    }

    void TearDown() override {
        LMSHADOWMAP_clear();
        LMSHADOWMAP_setMode(0);
        LMSHADOWMAP_setDirectionFreeze(0);
        LIGHTS_reset();
        SYS_setFrameValues(saved);
        ShadowEngineTest::TearDown();
    }

    // Writes slot 0 with everything but the direction fixed, so a changed record direction can
    // only come from the argument.
    static void mainLight(VEC3 direction) { LIGHTS_setSlot(0, {1.0f, 1.0f, 1.0f}, direction, 0, 1.0f, 0.0f, 0.0f); }

    // A model whose instance stands at (x, y, z).
    static void place(MODELINST* model, LM_Instance* instance, float x, float y, float z) {
        model->instance = instance;
        // Row 3 of the world matrix is the translation. The other rows are left alone, and a later
        // write here moves the model for its next pass.
        instance->node.world.m[3][0] = x;
        instance->node.world.m[3][1] = y;
        instance->node.world.m[3][2] = z;
    }

    static void expectDirection(const LM_ShadowCaster* record, VEC3 want, const char* what) {
        EXPECT_NEAR(record->direction[0], want.x, 1e-5f) << what;
        EXPECT_NEAR(record->direction[1], want.y, 1e-5f) << what;
        EXPECT_NEAR(record->direction[2], want.z, 1e-5f) << what;
    }

    SYS_FRAME_VALUES saved{};
    chartest::BareTemplate bodies;
};

TEST_F(ModelRender, TheFirstPassMakesTheRecordAndEveryPassPlacesAndRegistersIt) {
    struct Case {
        int32_t mode;
        uint32_t flags;
        int32_t blur;
        uint32_t recordFlags;
    };
    for (const Case& c : {Case{0, 0u, 1, 0u}, Case{2, MODELINST_RECORD_EVERY_FRAME, 2, LMSHADOW_EVERY_FRAME}}) {
        // Starts each case with no registered records, so the count of 1 below belongs to this
        // model alone.
        LMSHADOWMAP_clear();
        LMSHADOWMAP_setMode(c.mode);
        MODELINST model;
        place(&model, bodies.instance(false), 1.0f, 2.0f, 3.0f);
        model.flags |= c.flags;
        // Added to the instance's height: 3.0 + 0.9 gives the centre z of 3.9 expected below,
        // while x has no offset and stays 1.0.
        model.offset[2] = 0.9f;
        model.radius = 1.5f;
        LM_Instance* held = bodies.instance(false);
        EXPECT_EQ(model.lightRecord, nullptr);
        model.Render(nullptr, held);
        const LM_ShadowCaster* record = model.lightRecord;
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->blurPasses, c.blur);
        // The mask limits the comparison to these two bits. With the freeze off, the no-fade-in
        // bit has to be clear in both cases.
        EXPECT_EQ(record->flags & (LMSHADOW_EVERY_FRAME | LMSHADOW_NO_FADE_IN), c.recordFlags);
        EXPECT_EQ(record->projection[0], 1.0f);
        EXPECT_EQ(record->projection[1], 4.0f);
        EXPECT_FLOAT_EQ(record->centre[0], 1.0f);
        EXPECT_FLOAT_EQ(record->centre[2], 3.9f);
        EXPECT_EQ(record->radius, 1.5f);
        // The attachment joins the record behind the model's own instance but stays out of the
        // draw list, which holds one entry.
        ASSERT_EQ(record->instanceCount, 2);
        EXPECT_EQ(record->instances[0], model.instance);
        EXPECT_EQ(record->instances[1], held);
        EXPECT_EQ(LMSHADOWMAP_registeredCount(), 1u);
        ASSERT_EQ(model.drawCount, 1);
        EXPECT_EQ(model.drawList[0], model.instance);

        // The next pass keeps the record, follows the instance and drops a gone attachment.
        model.instance->node.world.m[3][0] = 5.0f;
        // Without an attachment the instance count falls to 1, and registering the same record
        // again must not add a second entry.
        model.Render(nullptr, nullptr);
        EXPECT_EQ(model.lightRecord, record);
        EXPECT_FLOAT_EQ(record->centre[0], 5.0f);
        EXPECT_EQ(record->instanceCount, 1);
        EXPECT_EQ(LMSHADOWMAP_registeredCount(), 1u);
        // Destroyed only after the pass above dropped it; any earlier, the record would still
        // point at a destroyed instance.
        LMINSTANCE_destroy(held);
        MODELINST_releaseLightRecord(&model);
        EXPECT_EQ(model.lightRecord, nullptr);
        EXPECT_EQ(LMSHADOWMAP_registeredCount(), 0u) << "a released record leaves the frame's records";
    }
}

TEST_F(ModelRender, StrengthFollowsTheModelsBrightnessAboveATenth) {
    // The expected values fit (level - 0.1) / 0.9 held between 0 and 1: 0.55 gives 0.45 / 0.9 =
    // 0.5, and 3.0 stops at 1.
    const struct {
        float level;
        float strength;
    } cases[] = {{0.0f, 0.0f}, {0.1f, 0.0f}, {0.55f, 0.5f}, {1.0f, 1.0f}, {3.0f, 1.0f}};
    // One model serves all the levels, so the strength has to be worked out again on each pass,
    // not just when the record is made.
    MODELINST model;
    place(&model, bodies.instance(false), 0.0f, 0.0f, 0.0f);
    for (const auto& c : cases) {
        model.light.brightness = c.level;
        model.Render(nullptr, nullptr);
        EXPECT_NEAR(model.lightRecord->shade[0], c.strength, 1e-5f) << c.level;
    }
}

// A low light is steepened to z = -0.8191 (a unit vector still); the freeze takes the target at
// once and skips the fade-in, otherwise each component moves at most 0.6 a second.
TEST_F(ModelRender, TheDirectionTurnsSlowlyTowardsTheSteepenedLightUnlessFrozen) {
    // Horizontal and two units long, so the target has to be both steepened and made unit: about
    // (0.574, 0, -0.819).
    mainLight({2.0f, 0.0f, 0.0f});
    const float x = std::sqrt(1.0f - 0.8191f * 0.8191f);
    MODELINST slow;
    place(&slow, bodies.instance(false), 0.0f, 0.0f, 0.0f);
    slow.Render(nullptr, nullptr);
    // The record starts at (0, 0, -1). Both gaps to the target, 0.574 in x and 0.181 in z, exceed
    // the step of 0.02, so each component moves the full step to (0.02, 0, -0.98), which is then
    // divided by its length.
    const float step = kRenderDt * 0.6f;
    const float length = std::sqrt(step * step + (1.0f - step) * (1.0f - step));
    expectDirection(slow.lightRecord, {step / length, 0.0f, -(1.0f - step) / length}, "one slow step");
    EXPECT_EQ(slow.lightRecord->flags & LMSHADOW_NO_FADE_IN, 0u);
    // 120 passes allow 2.4 of movement per component, far more than the larger gap of 0.574, so
    // the direction has settled on the target.
    for (int i = 0; i < 120; ++i) slow.Render(nullptr, nullptr);
    expectDirection(slow.lightRecord, {x, 0.0f, -0.8191f}, "after four seconds");

    LMSHADOWMAP_setDirectionFreeze(1);
    // A new model is needed: the first one has already reached the target and could not show that
    // the freeze gets there in one pass.
    MODELINST frozen;
    place(&frozen, bodies.instance(false), 0.0f, 0.0f, 0.0f);
    frozen.Render(nullptr, nullptr);
    expectDirection(frozen.lightRecord, {x, 0.0f, -0.8191f}, "frozen");
    EXPECT_NE(frozen.lightRecord->flags & LMSHADOW_NO_FADE_IN, 0u);
}

TEST_F(ModelRender, WeightedSlotLightsLeanTheDirection) {
    // Frozen, each pass takes its target at once, so the expected values need no allowance for
    // slow steps.
    LMSHADOWMAP_setDirectionFreeze(1);
    LM_DirectionalLight side{};
    side.resource.type = LMLIGHT_DIRECTIONAL_TYPE;
    side.direction[1] = 0.5f;  // steep enough already: only made unit
    // Made unit this is about (0, 0.447, -0.894), already beyond the -0.8191 limit.
    side.direction[2] = -1.0f;
    MODELINST model;
    place(&model, bodies.instance(false), 0.0f, 0.0f, 0.0f);
    model.light.engineLights[2] = &side;
    // Unweighted, the slot light changes nothing.
    model.Render(nullptr, nullptr);
    expectDirection(model.lightRecord, {0.0f, 0.0f, -1.0f}, "unweighted");
    // Half weight: half the main light plus half the slot light, normalised.
    model.light.shadowWeights[2] = 0.5f;
    model.Render(nullptr, nullptr);
    const float unit = std::sqrt(1.25f);
    // The main light's share drops to 0.5 as the slot light gains 0.5: y is about 0.224 and z
    // about -0.947, which normalise to (0, 0.230, -0.973).
    const float y = 0.5f * 0.5f / unit, z = -0.5f - 0.5f / unit;
    const float length = std::sqrt(y * y + z * z);
    expectDirection(model.lightRecord, {0.0f, y / length, z / length}, "half weight");
    // The model holds a pointer to a light on the stack, so it is detached before the test ends.
    model.light.engineLights[2] = nullptr;
}

TEST_F(ModelRender, ACharacterModelDrawsItsBodyThenItsParts) {
    CHARMODEL model;
    CHARMODEL_setBody(&model, bodies.instance(false));
    LM_Instance* head = CHARMODEL_addPartInstance(&model, CHARMODEL_HEAD_KIND, bodies.instance(false), 0);
    LM_Instance* hand = CHARMODEL_addPartInstance(&model, 6, bodies.instance(false), 0);
    model.Render(nullptr, nullptr);
    // Asserted, since the lines below index three entries.
    ASSERT_EQ(model.drawCount, 3);
    EXPECT_EQ(model.drawList[0], model.instance);
    EXPECT_EQ(model.drawList[1], head);
    EXPECT_EQ(model.drawList[2], hand);
    EXPECT_EQ(model.lightRecord->instanceCount, 1) << "parts are drawn, not recorded";
}

}  // namespace
