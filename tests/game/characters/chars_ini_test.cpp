// chars.ini: the two banks and their lookup order, the key schema, bind poses computed from an
// animation's first frame, the refusals, and the fatal lookup of a model nobody listed.
#include "game/characters/chars_ini.h"

#include <gtest/gtest.h>

#include <string>

#include "anim/anm_controller.h"
#include "anim/anm_file.h"
#include "anim/anm_system.h"
#include "base/files/file_layer_fixture.h"
#include "base/maths/matrix.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "game/characters/char_model.h"
#include "lib/ani_writer.h"
#include "lib/byte_writer.h"

namespace {

class CharsIni : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        const std::vector<uint8_t> walk = tools::writeAni(tools::walkCycleAni());
        writeHostFile("chars/walk.ani", std::string(walk.begin(), walk.end()));
    }
    void TearDown() override {
        CHARS_unloadAll();
        ANM_shutdown();
        FileLayerTest::TearDown();
    }
};

TEST_F(CharsIni, TheLevelsModelsComeFirstAndGoWithTheLevel) {
    writeHostFile("places/global/chars.ini",
                  "body ignored.lmd\n"
                  "[guard]\nbody guard_global\ntexture0 skin_a\nTexture1 body_a\nscale 1.25\n"
                  "[cook]\nbody cook\nhead cook_head\nhead_closed cook_c\nhead_open1 cook_o1\nhead_open2 cook_o2\n"
                  "head_blink cook_b\nlefthand hand_l\nrighthand hand_r\nhelmet hat\nbindpose stand\n");
    writeHostFile("places/level1/chars.ini", "[guard]\nbody guard_level\nskintexture skin_b\n");
    CHARS_load("places/global/", CHARS_GLOBAL_BANK);
    CHARS_load("places/level1", CHARS_LEVEL_BANK);
    EXPECT_EQ(CHARS_modelCount(CHARS_GLOBAL_BANK), 2);
    EXPECT_EQ(CHARS_modelCount(CHARS_LEVEL_BANK), 1);

    const CHARS_MODEL* guard = CHARS_findModel(NAMEHASH_fromString("GUARD"));
    ASSERT_NE(guard, nullptr);
    EXPECT_STREQ(guard->body, "guard_level");
    EXPECT_STREQ(guard->skinTexture, "skin_b");
    EXPECT_FLOAT_EQ(guard->scale, 1.0f);

    const CHARS_MODEL* cook = CHARS_findModel(NAMEHASH_fromString("cook"));
    ASSERT_NE(cook, nullptr);
    EXPECT_STREQ(cook->head, "cook_head");
    EXPECT_STREQ(cook->headClosed, "cook_c");
    EXPECT_STREQ(cook->headOpen1, "cook_o1");
    EXPECT_STREQ(cook->headOpen2, "cook_o2");
    EXPECT_STREQ(cook->headBlink, "cook_b");
    EXPECT_STREQ(cook->leftHand, "hand_l");
    EXPECT_STREQ(cook->rightHand, "hand_r");
    EXPECT_STREQ(cook->helmet, "hat");
    EXPECT_STREQ(cook->bindPose, "stand");

    CHARS_unload();
    guard = CHARS_findModel(NAMEHASH_fromString("guard"));
    ASSERT_NE(guard, nullptr);
    EXPECT_STREQ(guard->body, "guard_global") << "lines before the first section belong to no model";
    EXPECT_STREQ(guard->skinTexture, "skin_a");
    EXPECT_STREQ(guard->bodyTexture, "body_a");
    EXPECT_FLOAT_EQ(guard->scale, 1.25f);
    EXPECT_EQ(CHARS_findModel(NAMEHASH_fromString("nobody")), nullptr);
}

TEST_F(CharsIni, BindPosesTakeTheirBlendAndTheInverseOfTheFirstFrame) {
    writeHostFile("places/global/chars.ini",
                  "[bindposes]\nstand chars/walk\nlean chars/walk 0.5\n"
                  "[guard]\nbindpose lean\n[cook]\nbindpose stand\n[mute]\n");
    CHARS_load("places/global/", CHARS_GLOBAL_BANK);
    EXPECT_EQ(CHARS_modelCount(CHARS_GLOBAL_BANK), 3);
    struct Case {
        const char* model;
        int32_t slot;
        float blend;
    };
    for (const Case& c : {Case{"cook", 0, 0.8f}, Case{"guard", 1, 0.5f}}) {
        EXPECT_EQ(CHARS_findModelByName(c.model), c.slot) << c.model;
        const CHARS_BINDPOSE* pose = CHARS_findBindPose(NAMEHASH_fromString(c.model));
        ASSERT_NE(pose, nullptr) << c.model;
        EXPECT_FLOAT_EQ(pose->blend, c.blend) << c.model;
    }
    EXPECT_EQ(CHARS_findModelByName("mute"), 0);
    EXPECT_EQ(CHARS_findBindPose(NAMEHASH_fromString("mute")), nullptr);
    // The walk's head stands some 1.65 m up at its first frame, its hand beside the hip.
    const CHARS_BINDPOSE* stand = CHARS_getBindPose(0);
    MATRIX head, hand;
    ASSERT_TRUE(MAT_invert(&stand->inverseBind[1], &head));
    ASSERT_TRUE(MAT_invert(&stand->inverseBind[6], &hand));
    EXPECT_NEAR(head.m[3][2], 1.65f, 0.05f);
    EXPECT_NEAR(head.m[3][0], 0.0f, 0.01f);
    EXPECT_NEAR(hand.m[3][0], -0.3f, 0.05f);
    EXPECT_LT(hand.m[3][2], 1.2f);

    // Building a model takes the bind pose (its body and parts cannot be loaded here).
    CHARMODEL model;
    CHAR_loadModelByName("guard", &model, nullptr);
    EXPECT_FLOAT_EQ(model.bindBlend, 0.5f);
    EXPECT_EQ(model.inverseBind, CHARS_getBindPose(1)->inverseBind);
    EXPECT_EQ(model.instance, nullptr);
}

// A character's skeleton takes the root's motion out of the pose (the characters' root mode)
// while the walk plays. The body is skinned through the bind pose, so a point of the body at a
// bone's rest place is drawn where the posed bone stands: that must stay at the rest height, the
// hands at arm height and the head on top, or guns, hit capsules and the head part come apart
// from the drawn body.
TEST_F(CharsIni, TheWalkingSkeletonKeepsEveryBoneAtItsBindPoseHeight) {
    writeHostFile("places/global/chars.ini", "[bindposes]\nstand chars/walk\n");
    CHARS_load("places/global/", CHARS_GLOBAL_BANK);
    const CHARS_BINDPOSE* stand = CHARS_getBindPose(0);
    ASSERT_NE(stand, nullptr);
    const std::vector<uint8_t> walk = tools::writeAni(tools::walkCycleAni());
    ANM_FILECONTROLLER* file = ANM_createFileController(walk.data(), static_cast<uint32_t>(walk.size()));
    ASSERT_NE(file, nullptr);
    ANM_SKELETON* skeleton = ANM_createSkeleton(CHARS_BONES, 0);
    ASSERT_NE(skeleton, nullptr);
    ANIMCTRL controller(skeleton, file);
    skeleton->rootController = &controller;
    ANM_findRootBone(&controller, skeleton,
                     ANM_ROOT_KEEP_SCALES | ANM_ROOT_DELTAS | ANM_ROOT_POSITION | ANM_ROOT_SCALE);
    ANM_getSystem()->frameTime = 1.0f;
    float travel = 0.0f;
    for (int frame = 0; frame < 40; ++frame) {
        ANM_updateRootController(skeleton);
        ANM_evaluateSkeleton(skeleton);
        travel += skeleton->root.position.y;
        if (frame % 8 != 7) continue;
        for (int bone = 1; bone < CHARS_BONES; ++bone) {
            MATRIX rest, pose;
            ASSERT_TRUE(MAT_invert(&stand->inverseBind[bone], &rest));
            ANM_getBoneMatrix(skeleton, bone, &pose);
            EXPECT_NEAR(pose.m[3][2], rest.m[3][2], 0.2f) << "bone " << bone << " at frame " << frame;
        }
        MATRIX head, hand, foot;
        ANM_getBoneMatrix(skeleton, 1, &head);
        ANM_getBoneMatrix(skeleton, 14, &hand);
        ANM_getBoneMatrix(skeleton, 4, &foot);
        EXPECT_NEAR(head.m[3][2], 1.65f, 0.1f) << frame;
        EXPECT_GT(hand.m[3][2], 0.4f) << frame;
        EXPECT_LT(hand.m[3][2], 1.0f) << frame;
        EXPECT_LT(foot.m[3][2], 0.25f) << frame;
    }
    // The walk's travel went to the root record, not into the pose.
    EXPECT_GT(travel, 1.0f);
    skeleton->rootController = nullptr;
    ANM_freeSkeleton(skeleton);
    ANM_freeFileController(file);
}

TEST_F(CharsIni, OverlongNamesAndAnEleventhBindPoseAreRefused) {
    std::string text = "[bindposes]\n";
    for (int i = 0; i < 11; ++i) text += "pose" + std::to_string(i) + " chars/walk\n";
    text += "[guard]\nbody " + std::string(260, 'b') + "\nhead " + std::string(259, 'h') + "\n";
    writeHostFile("places/global/chars.ini", text);
    CHARS_load("places/global/", CHARS_GLOBAL_BANK);
    const CHARS_MODEL* guard = CHARS_findModel(NAMEHASH_fromString("guard"));
    ASSERT_NE(guard, nullptr);
    EXPECT_STREQ(guard->body, "");
    EXPECT_EQ(std::string(guard->head), std::string(259, 'h'));
    EXPECT_NE(CHARS_getBindPose(9), nullptr);
    EXPECT_EQ(CHARS_getBindPose(10), nullptr);
}

// A key line without its value is said and changes nothing: "head_skinned" alone would otherwise
// clear the skinned head an earlier line gave.
TEST_F(CharsIni, AKeyWithoutItsValueIsSaidAndKeepsWhatTheFieldHad) {
    writeHostFile("places/global/chars.ini", "[guard]\nhead_skinned chars/head\nhead_skinned\nbody\n");
    testing::internal::CaptureStderr();
    CHARS_load("places/global/", CHARS_GLOBAL_BANK);
    const std::string said = testing::internal::GetCapturedStderr();
    const CHARS_MODEL* guard = CHARS_findModel(NAMEHASH_fromString("guard"));
    ASSERT_NE(guard, nullptr);
    EXPECT_STREQ(guard->headSkinned, "chars/head");
    EXPECT_STREQ(guard->name, "guard");
    EXPECT_EQ(said,
              "places/global/chars.ini: [guard] head_skinned gives no value, ignored\n"
              "places/global/chars.ini: [guard] body gives no value, ignored\n");
}

TEST_F(CharsIni, AMissingFileLeavesTheBankEmpty) {
    CHARS_load("places/none", CHARS_LEVEL_BANK);
    EXPECT_EQ(CHARS_modelCount(CHARS_LEVEL_BANK), 0);
}

TEST_F(CharsIni, AModelNobodyListedEndsTheProgram) {
    writeHostFile("places/global/chars.ini", "[guard]\nbody guard\n");
    CHARS_load("places/global/", CHARS_GLOBAL_BANK);
    CHARMODEL model;
    EXPECT_EXIT(CHAR_loadModelByName("thief", &model, nullptr), testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE),
                "ERROR: Attempting to load model not specified in CHARS.INI");
}

}  // namespace
