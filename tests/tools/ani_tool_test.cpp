// vantrel-tool ani: images written from a text description and the generated walk cycle, read
// back by the animation library.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "anim/anm_controller.h"
#include "anim/anm_file.h"
#include "base/maths/matrix.h"
#include "lib/ani_writer.h"
#include "lib/cribs_ini_writer.h"
#include "support/temp_folder.h"

namespace {

class AniTool : public ::testing::Test {
protected:
    void SetUp() override { ANM_shutdown(); }
    void TearDown() override { ANM_shutdown(); }

    int tool(const std::string& arguments, std::string* errors = nullptr) const {
        std::string out, err;
        const int status =
            test_support::runCommandApart("'" + std::string(VANTREL_TOOL) + "' " + arguments, temp_.path(), &out, &err);
        if (errors) *errors = err;
        return status;
    }
    std::string path(const std::string& name) const { return (temp_.path() / name).string(); }
    std::string quoted(const std::string& name) const { return "'" + path(name) + "'"; }
    void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
    std::vector<uint8_t> read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    test_support::TempFolder temp_;
};

TEST_F(AniTool, ADescriptionBecomesAnImageTheLibraryPlays) {
    write("turn.txt",
          "# two bones, the second turning about z\n"
          "alignment 8\nlength 10\n"
          "bone -1\nrot 0 0 0 0 1\npos 0 0 0 1\n"
          "bone 0 5\nrot 0 0 0 0 1\nrot 10 0 0 0.7071068 0.7071068\npos 0 2 0 0\n"
          "event 5 0x20\n");
    ASSERT_EQ(tool("ani " + quoted("turn.txt") + " " + quoted("turn.ani")), 0);
    std::vector<uint8_t> image = read("turn.ani");
    ANM_FILECONTROLLER* file = ANM_createFileController(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->boneCount, 2);
    EXPECT_EQ(file->fileToSkeleton[1], 5);
    ANM_SKELETON* skeleton = ANM_createSkeleton(6, 0);
    ANIMCTRL leaf(skeleton, file);
    skeleton->rootController = &leaf;
    leaf.SetTime(6.0f);
    ANM_evaluateSkeleton(skeleton);
    EXPECT_EQ(skeleton->events, 0x20u);
    MATRIX bone;
    ANM_getBoneMatrix(skeleton, 5, &bone);
    // Half of the quarter turn at 6 of 10 frames would be 54 degrees; the translation sits 2 along
    // x from the root, which stands 1 up.
    EXPECT_NEAR(std::atan2(bone.m[1][0], bone.m[0][0]) * 180.0f / 3.14159265f, 54.0f, 0.1f);
    EXPECT_NEAR(bone.m[3][0], 2.0f, 1e-5f);
    EXPECT_NEAR(bone.m[3][2], 1.0f, 1e-5f);
}

TEST_F(AniTool, FaultsInADescriptionNameTheirLine) {
    std::string errors;
    write("bad.txt", "length 10\nrot 0 0 0 0 1\n");
    EXPECT_EQ(tool("ani " + quoted("bad.txt") + " " + quoted("out.ani"), &errors), 1);
    EXPECT_NE(errors.find("line 2"), std::string::npos) << errors;
    write("bad2.txt", "layout an32\n");
    EXPECT_EQ(tool("ani " + quoted("bad2.txt") + " " + quoted("out.ani"), &errors), 1);
    EXPECT_EQ(tool("ani only-one-word", &errors), 2);
}

// The walk cycle the sample data tree carries: 20 bones from one root, looping with root motion
// along +y, a foot event each half cycle.
TEST_F(AniTool, TheWalkCyclePlaysOnATwentyBoneSkeleton) {
    ASSERT_EQ(tool("ani --walk-cycle " + quoted("walk.ani")), 0);
    std::vector<uint8_t> image = read("walk.ani");
    EXPECT_EQ(image, tools::writeAni(tools::walkCycleAni()));
    ANM_FILECONTROLLER* file = ANM_createFileController(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->boneCount, 20);
    EXPECT_EQ(ANM_findFirstChild(file, -1), 0);
    ANM_SKELETON* skeleton = ANM_createSkeleton(20, 0);
    ANIMCTRL leaf(skeleton, file);
    leaf.SetFlags(ANIMCTRL_LOOP);
    skeleton->rootController = &leaf;
    ANM_findRootBone(&leaf, skeleton, ANM_ROOT_POSITION | ANM_ROOT_DELTAS);
    ASSERT_EQ(skeleton->rootBone, 0) << "the root at the feet drives the skeleton's bone 0";
    ANM_getSystem()->frameTime = 1.0f / 30.0f;
    float travelled = 0.0f;
    uint32_t events = 0;
    for (int frame = 0; frame < 60; ++frame) {  // two cycles
        leaf.Update();
        ANM_evaluateSkeleton(skeleton);
        travelled += skeleton->root.position.y;
        events |= skeleton->events;
    }
    EXPECT_NEAR(travelled, 2.8f, 1e-3f);  // two strides of 1.4
    EXPECT_EQ(events, 0x3u);
    // The pelvis keeps its height over the root and the head sits above it.
    MATRIX head, pelvis;
    ANM_getBoneMatrix(skeleton, 1, &head);
    ANM_getBoneMatrix(skeleton, 2, &pelvis);
    EXPECT_NEAR(pelvis.m[3][2], 1.0f, 0.05f);
    EXPECT_GT(head.m[3][2], pelvis.m[3][2] + 0.4f);
}

// Two bones of a generated pose played on a fresh 20-bone skeleton at a frame, and the events
// that frame raised.
struct PosedBones {
    MATRIX first, second;
    uint32_t events = 0;
};
PosedBones poseBonesAt(const tools::AniDescription& pose, float frame, int32_t first, int32_t second) {
    PosedBones posed;
    std::vector<uint8_t> image = tools::writeAni(pose);
    ANM_FILECONTROLLER* file = ANM_createFileController(image.data(), static_cast<uint32_t>(image.size()));
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return posed;
    ANM_SKELETON* skeleton = ANM_createSkeleton(20, 0);
    ANIMCTRL leaf(skeleton, file);
    skeleton->rootController = &leaf;
    leaf.SetTime(frame);
    ANM_evaluateSkeleton(skeleton);
    ANM_getBoneMatrix(skeleton, first, &posed.first);
    ANM_getBoneMatrix(skeleton, second, &posed.second);
    posed.events = skeleton->events;
    skeleton->rootController = nullptr;
    return posed;
}

// The standing pose held by the sample's idles: at any frame both feet are side by side under
// the hips, level and neither ahead of the other, with no travel and no footsteps. The walk's
// first frame, which the idles used to hold, has them a stride apart.
TEST_F(AniTool, TheStandingPoseKeepsTheFeetTogetherAtEveryFrame) {
    struct Case {
        const char* what;
        tools::AniDescription pose;
        float frame;
        bool together;
    };
    const Case cases[] = {
        {"standing, first frame", tools::standAni(), 0.0f, true},
        {"standing, mid-way", tools::standAni(), 14.0f, true},
        {"standing, last frame", tools::standAni(), 29.0f, true},
        {"the walk's first frame", tools::walkCycleAni(), 0.0f, false},
    };
    for (const Case& c : cases) {
        const PosedBones feet =
            poseBonesAt(c.pose, c.frame, tools::SAMPLE_BONE_LEFT_FOOT, tools::SAMPLE_BONE_RIGHT_FOOT);
        const float apart =
            std::fabs(feet.first.m[3][1] - feet.second.m[3][1]) + std::fabs(feet.first.m[3][2] - feet.second.m[3][2]);
        if (c.together) {
            EXPECT_LT(apart, 0.01f) << c.what;
            EXPECT_EQ(feet.events, 0u) << c.what;
        } else {
            EXPECT_GT(apart, 0.3f) << c.what;
        }
    }
}

// The generated arm poses played on the character skeleton, which faces +y: the weapon pose's
// arm hangs at rest and is raised ahead of the shoulder to aim, as are both arms of a pair, and
// a blow swings the arm out ahead. An arm raised with the wrong turn would point behind the
// body, where a gun held up would fire from behind the player's back.
TEST_F(AniTool, TheRaisedArmsOfTheWeaponPoseAndTheBlowPointAhead) {
    struct Case {
        const char* what;
        tools::AniDescription pose;
        float frame;
        int32_t shoulder;
        int32_t hand;
        bool raised;
    };
    const Case cases[] = {
        {"one gun at rest", tools::weaponPoseAni(false), 0.0f, tools::SAMPLE_BONE_RIGHT_UPPERARM,
         tools::SAMPLE_BONE_RIGHT_HAND, false},
        {"one gun aimed", tools::weaponPoseAni(false), 60.0f, tools::SAMPLE_BONE_RIGHT_UPPERARM,
         tools::SAMPLE_BONE_RIGHT_HAND, true},
        {"one gun: the free arm", tools::weaponPoseAni(false), 60.0f, tools::SAMPLE_BONE_LEFT_UPPERARM,
         tools::SAMPLE_BONE_LEFT_HAND, false},
        {"a pair aimed: right", tools::weaponPoseAni(true), 60.0f, tools::SAMPLE_BONE_RIGHT_UPPERARM,
         tools::SAMPLE_BONE_RIGHT_HAND, true},
        {"a pair aimed: left", tools::weaponPoseAni(true), 60.0f, tools::SAMPLE_BONE_LEFT_UPPERARM,
         tools::SAMPLE_BONE_LEFT_HAND, true},
        {"a recoil's kick", tools::weaponPoseAni(false), 19.0f, tools::SAMPLE_BONE_RIGHT_UPPERARM,
         tools::SAMPLE_BONE_RIGHT_HAND, true},
        {"a blow's swing", tools::blowAni(), 15.0f, tools::SAMPLE_BONE_RIGHT_UPPERARM, tools::SAMPLE_BONE_RIGHT_HAND,
         true},
    };
    for (const Case& c : cases) {
        const PosedBones arm = poseBonesAt(c.pose, c.frame, c.shoulder, c.hand);
        const MATRIX& shoulder = arm.first;
        const MATRIX& hand = arm.second;
        const float ahead = hand.m[3][1] - shoulder.m[3][1];
        const float up = hand.m[3][2] - shoulder.m[3][2];
        if (c.raised) {
            EXPECT_GT(ahead, 0.45f) << c.what << ": the hand reaches out ahead of the shoulder";
            EXPECT_NEAR(up, 0.0f, 0.15f) << c.what << ": at the shoulder's height";
        } else {
            EXPECT_NEAR(ahead, 0.0f, 0.05f) << c.what << ": the arm hangs";
            EXPECT_LT(up, -0.45f) << c.what;
        }
    }
}

// The close finishing move's head blow: upright at its start, the head driven a good way ahead
// of the hips where the blow lands (frame 8) and held there, and upright again at its end, the
// hips staying where they stand.
TEST_F(AniTool, TheHeadBlowDrivesTheHeadAheadAndBringsItBack) {
    const struct {
        float frame;
        bool ahead;
    } cases[] = {{0.0f, false}, {8.0f, true}, {10.0f, true}, {23.0f, false}};
    const PosedBones standing =
        poseBonesAt(tools::standAni(), 0.0f, tools::SAMPLE_BONE_PELVIS, tools::SAMPLE_BONE_HEAD);
    for (const auto& c : cases) {
        const PosedBones posed =
            poseBonesAt(tools::headBlowAni(), c.frame, tools::SAMPLE_BONE_PELVIS, tools::SAMPLE_BONE_HEAD);
        const float ahead = posed.second.m[3][1] - posed.first.m[3][1];
        const float standingAhead = standing.second.m[3][1] - standing.first.m[3][1];
        if (c.ahead) {
            EXPECT_GT(ahead - standingAhead, 0.25f) << c.frame;
        } else {
            EXPECT_NEAR(ahead, standingAhead, 0.02f) << c.frame;
        }
        EXPECT_NEAR(posed.first.m[3][2], standing.first.m[3][2], 0.01f) << c.frame << ": the hips";
    }
}

}  // namespace
