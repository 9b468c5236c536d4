// Character models: parts and head variants, the face timing of unrigged heads (talking and
// blinking), part visibility following the body, and the bone-scale ramps.
#include "game/characters/char_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/maths/matrix.h"
#include "base/maths/random.h"
#include "base/system/clock.h"
#include "base/text/name_hash.h"
#include "char_body_support.h"
#include "game/characters/char_bones.h"
#include "lm/instance/lm_instance.h"
#include "lm/resources/lm_texture.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;

class CharModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = SYS_getFrameValues();
        SYS_setFrameValues(SYS_FRAME_VALUES{30.0f, kDt, 1.0f, 2.0f});
        RAND_seed(69);
        // The blinks draw from the faces' own sequence, which every model updated before moves on.
        CHARMODEL_restartFaceDraws();
        CHARMODEL_setBody(&model, body.instance());
        head = CHARMODEL_addPartInstance(&model, CHARMODEL_HEAD_KIND, parts.instance(false), 0);
        // The four faces: closed, two open shapes and eyes shut.
        for (int32_t slot = 0; slot < CHARMODEL_HEAD_VARIANTS; ++slot)
            faces[slot] = CHARMODEL_addPartInstance(&model, ~slot, parts.instance(false), 0);
    }
    void TearDown() override { SYS_setFrameValues(saved); }

    // The face state after each of n frames.
    std::vector<int32_t> run(int frames) {
        std::vector<int32_t> states;
        for (int i = 0; i < frames; ++i) {
            CHARMODEL_update(&model, nullptr, 0);
            states.push_back(model.head.face);
        }
        return states;
    }

    SYS_FRAME_VALUES saved{};
    chartest::BareTemplate body;
    chartest::BareTemplate parts;
    CHARMODEL model;
    LM_Instance* head = nullptr;
    LM_Instance* faces[CHARMODEL_HEAD_VARIANTS] = {};
};

TEST_F(CharModelTest, PartsStopAtFourAndTheClosedHeadBecomesTheDrawnHead) {
    EXPECT_EQ(model.partCount, 1);
    EXPECT_EQ(model.parts[0], faces[0]) << "filling slot 0 replaces the head part";
    for (int32_t kind : {6, 14, 3})
        EXPECT_NE(CHARMODEL_addPartInstance(&model, kind, parts.instance(false), 0), nullptr);
    EXPECT_EQ(CHARMODEL_addPartInstance(&model, 9, parts.instance(false), 0), nullptr);
    EXPECT_EQ(model.partCount, 4);
    EXPECT_NE(CHARMODEL_getPartMatrix(&model, 3), nullptr);
    EXPECT_EQ(CHARMODEL_getPartMatrix(&model, 4), nullptr);
}

TEST_F(CharModelTest, QuietTalkingKeepsTheMouthClosed) {
    HEAD_setTalking(1, &model);
    EXPECT_EQ(model.head.face, HEAD_FACE_OPEN_SHORT);
    for (uint32_t quiet : {0x100u, 0xFF00u}) {
        model.head.soundLevel = quiet;
        for (int32_t face : run(60)) EXPECT_EQ(face, HEAD_FACE_CLOSED) << quiet;
    }
    EXPECT_EQ(model.parts[0], faces[0]);
}

TEST_F(CharModelTest, LoudTalkingCyclesOpenShortThenWideThenClosed) {
    HEAD_setTalking(1, &model);
    model.head.soundLevel = 0x2000;
    std::vector<int32_t> changes = {model.head.face};
    std::vector<int> lengths = {0};
    for (int frame = 0; frame < 300; ++frame) {
        const int32_t face = run(1).back();
        if (face != changes.back()) {
            changes.push_back(face);
            lengths.push_back(0);
        }
        ++lengths.back();
        // From the first change on, the drawn head is the face's variant.
        if (changes.size() > 1) {
            EXPECT_EQ(model.parts[0], faces[HEAD_variantOfFace(face)]) << frame;
        }
    }
    ASSERT_GT(changes.size(), 12u);
    bool sawWide = false;
    for (size_t i = 1; i < changes.size(); ++i) {
        const int32_t from = changes[i - 1], to = changes[i];
        const bool allowed =
            (from == HEAD_FACE_CLOSED && to == HEAD_FACE_OPEN_SHORT) ||
            (from == HEAD_FACE_OPEN_SHORT && (to == HEAD_FACE_OPEN_WIDE || to == HEAD_FACE_OPEN_VARIANT)) ||
            ((from == HEAD_FACE_OPEN_WIDE || from == HEAD_FACE_OPEN_VARIANT) && to == HEAD_FACE_CLOSED);
        EXPECT_TRUE(allowed) << from << " -> " << to;
        sawWide = sawWide || to == HEAD_FACE_OPEN_WIDE;
        // Closed lasts 0.1 s; wide 0.15 to 0.33 s (whole frames, the last partial one included).
        if (i + 1 < changes.size() && to == HEAD_FACE_CLOSED) {
            EXPECT_NEAR(lengths[i], 4, 1) << i;
        }
        if (i + 1 < changes.size() && to == HEAD_FACE_OPEN_WIDE) {
            EXPECT_GE(lengths[i], 4) << i;
            EXPECT_LE(lengths[i], 11) << i;
        }
    }
    EXPECT_TRUE(sawWide);
    HEAD_setTalking(0, &model);
    EXPECT_EQ(model.head.face, HEAD_FACE_CLOSED);
    EXPECT_EQ(model.parts[0], faces[0]);
}

TEST_F(CharModelTest, EyesCloseForAShortMomentEveryThreeToSixSecondsUnlessBlinkingIsStopped) {
    std::vector<int32_t> states = run(30 * 30);
    std::vector<int> starts;
    for (size_t i = 0; i < states.size(); ++i) {
        if (states[i] == HEAD_FACE_EYES_CLOSED && (i == 0 || states[i - 1] != HEAD_FACE_EYES_CLOSED))
            starts.push_back(static_cast<int>(i));
    }
    ASSERT_GE(starts.size(), 5u);
    for (size_t k = 0; k < starts.size(); ++k) {
        int closed = 0;
        while (starts[k] + closed < static_cast<int>(states.size()) &&
               states[starts[k] + closed] == HEAD_FACE_EYES_CLOSED)
            ++closed;
        EXPECT_NEAR(closed, 5, 1) << "0.15 s shut";
        if (k > 0) {
            const float gap = (starts[k] - starts[k - 1]) * kDt;
            EXPECT_GE(gap, 3.0f);
            EXPECT_LE(gap, 6.25f);
        }
    }
    model.flags |= MODELINST_NO_BLINK;
    for (int32_t face : run(30 * 10)) EXPECT_NE(face, HEAD_FACE_EYES_CLOSED);
}

// Blinking stopped while the eyes are shut opens them on the next update, whatever the blink
// timer's random draws were.
TEST_F(CharModelTest, BlinkingStoppedMidBlinkOpensTheEyes) {
    HEAD_blinkNow(&model);
    run(1);
    ASSERT_EQ(model.head.face, HEAD_FACE_EYES_CLOSED);
    model.flags |= MODELINST_NO_BLINK;
    for (int32_t face : run(30 * 10)) EXPECT_NE(face, HEAD_FACE_EYES_CLOSED);
}

TEST_F(CharModelTest, HidingTheBodyHidesThePartsOnTheNextUpdate) {
    CHARMODEL_addPartInstance(&model, 6, parts.instance(false), 0);
    model.MODELINST::SetVisible(false);
    EXPECT_TRUE(LMINSTANCE_isFlag1(model.parts[1]));
    CHARMODEL_update(&model, nullptr, 0);
    for (int32_t p = 0; p < model.partCount; ++p) EXPECT_FALSE(LMINSTANCE_isFlag1(model.parts[p])) << p;
    model.MODELINST::SetVisible(true);
    CHARMODEL_update(&model, nullptr, 0);
    for (int32_t p = 0; p < model.partCount; ++p) EXPECT_TRUE(LMINSTANCE_isFlag1(model.parts[p])) << p;
    // The model's own form does the parts at once.
    model.SetVisible(false);
    EXPECT_FALSE(LMINSTANCE_isFlag1(model.parts[1]));
    EXPECT_TRUE(model.flags & MODELINST_HIDDEN);
}

// Also for a model that carries 0x10 in its flags from its owner's set-up (the player's model
// starts with 0x30) while its body shows: its parts are placed and shown all the same.
TEST_F(CharModelTest, PlacedPartsHangFromTheirBonesInTheWorld) {
    LM_Instance* hand = CHARMODEL_addPartInstance(&model, 6, parts.instance(false), 0);
    ANM_SKELETON* skeleton = CHARMODEL_skeleton(&model);
    MAT_identity(&skeleton->pose[skeleton->current][6]);
    for (const uint32_t flags : {0x0u, 0x30u}) {
        model.flags |= flags;
        skeleton->pose[skeleton->current][6].m[3][0] = flags == 0 ? 0.5f : 0.75f;
        CHARMODEL_world(&model)->m[3][1] = 2.0f;
        CHARMODEL_update(&model, nullptr, 1);
        const MATRIX& placed = *CHARMODEL_getPartMatrix(&model, 1);
        EXPECT_EQ(model.parts[1], hand);
        EXPECT_FLOAT_EQ(placed.m[3][0], flags == 0 ? 0.5f : 0.75f) << flags;
        EXPECT_FLOAT_EQ(placed.m[3][1], 2.0f) << flags;
        for (int32_t p = 0; p < model.partCount; ++p) EXPECT_TRUE(LMINSTANCE_isFlag1(model.parts[p])) << flags;
    }
}

TEST_F(CharModelTest, BoneScaleRampsTakeAQuarterSecond) {
    struct Case {
        bool down;
        float amount;
        float target;
    };
    for (const Case& c : {Case{true, 100.0f, 0.7f}, Case{false, 100.0f, 1.2f}}) {
        model.boneScale = model.scaleTarget = 1.0f;
        model.scaleDuration = 0.0f;
        if (c.down) {
            CHARMODEL_rampBoneScaleDown(&model, c.amount);
        } else {
            CHARMODEL_rampBoneScaleUp(&model, c.amount);
        }
        EXPECT_NEAR(CHARMODEL_boneScale(&model), 1.0f, 1e-5f);
        model.head.clock += 0.125f;
        EXPECT_NEAR(CHARMODEL_boneScale(&model), (1.0f + c.target) * 0.5f, 1e-4f);
        model.head.clock += 0.2f;
        EXPECT_NEAR(CHARMODEL_boneScale(&model), c.target, 1e-5f);
    }
}

// A shrunk head: the skeleton's head bone scales about its origin once posed, so the head part
// hung from it is drawn smaller by the ramp's factor and stays so.
TEST_F(CharModelTest, TheBoneScaleShrinksTheHeadBoneAndThePartHungFromIt) {
    ANM_SKELETON* skeleton = CHARMODEL_skeleton(&model);
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->callbacks[ANIM_HEAD_BONE], nullptr) << "nothing to scale before a ramp";
    CHARMODEL_rampBoneScaleDown(&model, 100.0f);
    ASSERT_NE(skeleton->callbacks[ANIM_HEAD_BONE], nullptr);
    model.head.clock += 1.0f;
    for (int frame = 0; frame < 2; ++frame) {
        MATRIX& pose = skeleton->pose[skeleton->current][ANIM_HEAD_BONE];
        MAT_identity(&pose);
        pose.m[3][2] = 1.6f;
        skeleton->callbacks[ANIM_HEAD_BONE](skeleton, ANIM_HEAD_BONE, skeleton->contexts[ANIM_HEAD_BONE]);
        CHARMODEL_update(&model, nullptr, 1);
        const MATRIX& placed = *CHARMODEL_getPartMatrix(&model, 0);
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(std::sqrt(placed.m[r][0] * placed.m[r][0] + placed.m[r][1] * placed.m[r][1] +
                                  placed.m[r][2] * placed.m[r][2]),
                        0.7f, 1e-5f)
                << "row " << r << " frame " << frame;
        }
        EXPECT_NEAR(placed.m[3][2], 1.6f, 1e-5f) << "it shrinks where it hangs";
    }
    // Grown back to its size, the bone is left as the animation posed it.
    CHARMODEL_rampBoneScaleUp(&model, 0.0f);
    model.head.clock += 1.0f;
    MATRIX& pose = skeleton->pose[skeleton->current][ANIM_HEAD_BONE];
    MAT_identity(&pose);
    skeleton->callbacks[ANIM_HEAD_BONE](skeleton, ANIM_HEAD_BONE, skeleton->contexts[ANIM_HEAD_BONE]);
    EXPECT_EQ(pose.m[0][0], 1.0f);
}

TEST_F(CharModelTest, AClosedHeadPutOnLaterWearsTheBodysSkin) {
    LM_Texture skin{};
    LM_Texture own{};
    const uint32_t skinName = STRING_hashNoCase(0, "SKIN");
    const auto named = [&](LM_Instance* instance, LM_Texture* texture) {
        instance->nameCount = 1;
        instance->names[0] = LM_InstanceName{skinName, nullptr};
        LMINSTANCE_setTexture(instance, 0, texture);
        return instance;
    };
    CHARMODEL fresh;
    CHARMODEL_setBody(&fresh, named(body.instance(), &skin));
    LM_Instance* head = named(parts.instance(false), &own);
    CHARMODEL_addPartInstance(&fresh, CHARMODEL_HEAD_KIND, head, 0);
    // As an open-mouth face it keeps its own; as the closed head replacing the drawn one it wears
    // the skin.
    LM_Instance* open = named(parts.instance(false), &own);
    CHARMODEL_addPartInstance(&fresh, ~1, open, 0);
    EXPECT_EQ(open->names[0].texture, &own);
    LM_Instance* closed = named(parts.instance(false), &own);
    CHARMODEL_addPartInstance(&fresh, ~0, closed, 0);
    EXPECT_EQ(fresh.parts[0], closed);
    EXPECT_EQ(closed->names[0].texture, &skin);
    // The instances go with the model; the textures are the test's.
    LMINSTANCE_setTexture(fresh.instance, 0, nullptr);
    LMINSTANCE_setTexture(closed, 0, nullptr);
    LMINSTANCE_setTexture(open, 0, nullptr);
}

}  // namespace
