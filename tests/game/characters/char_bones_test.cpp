// The bone services of a posed character: world bone queries through the model's matrix, the
// body-part test's head, rows and misses, the look control's limits and fades, and the bone
// tables.
#include "game/characters/char_bones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "anim/anm_system.h"
#include "base/maths/matrix.h"
#include "base/text/name_hash.h"
#include "char_body_support.h"
#include "collide/line_tests.h"
#include "collide/primitive.h"
#include "standing_pose_support.h"

namespace {

constexpr float kDegrees = 57.2957795f;
// Where the whole figure stands in the world; every test line is given relative to it.
constexpr VEC3 kStand{5.0f, -3.0f, 2.0f};

class CharBonesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ANM_getSystem()->frameTime = 0.1f;
        a = std::make_unique<CHARANIM>();
        CHARMODEL_setBody(&a->model, body.instance());
        skeleton = CHARMODEL_skeleton(&a->model);
        ASSERT_NE(skeleton, nullptr);
        chartest::poseStanding(skeleton);
        MAT_translation(CHARMODEL_world(&a->model), kStand.x, kStand.y, kStand.z);
    }
    void TearDown() override {
        a.reset();
        ANM_shutdown();
    }

    int32_t shoot(VEC3 from, VEC3 vector, float radius = 0.0f) {
        CLinePrimitive line;
        COLSHAPE_initLine(&line, VEC3{from.x + kStand.x, from.y + kStand.y, from.z + kStand.z}, vector);
        line.radius = radius;
        return ANIM_testBodyParts(a.get(), line);
    }

    // One run of the look control on the spine bone, as the skeleton evaluation makes it.
    void look() { ANIM_lookCallback(skeleton, ANIM_LOOK_BONE, reinterpret_cast<uintptr_t>(a.get())); }
    const MATRIX& spine() const { return skeleton->pose[skeleton->current][ANIM_LOOK_BONE]; }
    // A target at a heading offset (degrees) from the character's, horizontally `distance` from
    // the spine bone and `rise` above it. A character looks along its heading, as everywhere in
    // the game.
    VEC3 targetAt(float offset, float distance, float rise) const {
        const float h = (a->orientation[2] + offset) / kDegrees;
        return VEC3{kStand.x + std::sin(h) * distance, kStand.y + std::cos(h) * distance, kStand.z + 1.0f + rise};
    }

    chartest::BareTemplate body;
    std::unique_ptr<CHARANIM> a;
    ANM_SKELETON* skeleton = nullptr;
};

TEST_F(CharBonesTest, BoneQueriesComposeTheSkeletonPoseWithTheModelsWorldMatrix) {
    MATRIX turn;
    MAT_rotationZ(&turn, 1.5707963f);
    turn.m[3][0] = kStand.x;
    turn.m[3][1] = kStand.y;
    turn.m[3][2] = kStand.z;
    *CHARMODEL_world(&a->model) = turn;
    // Bone 3 sits at (-0.25, 0, 1.4); a quarter turn about z takes x to y.
    VEC3 p;
    ANIM_getBoneWorldPos(a.get(), 3, &p);
    EXPECT_NEAR(p.x, kStand.x, 1e-5f);
    EXPECT_NEAR(p.y, kStand.y - 0.25f, 1e-5f);
    EXPECT_NEAR(p.z, kStand.z + 1.4f, 1e-5f);

    MATRIX rotation;
    ANIM_getBoneWorldRotation(a.get(), 3, &rotation);
    EXPECT_EQ(rotation.m[3][0], 0.0f);
    EXPECT_NEAR(rotation.m[0][1], 1.0f, 1e-6f);

    VEC3 local;
    ANIM_getBoneLocalPos(a.get(), 3, &local);
    EXPECT_FLOAT_EQ(local.x, -0.25f);
    EXPECT_FLOAT_EQ(local.z, 1.4f);
}

TEST_F(CharBonesTest, ShotLinesReportTheHeadFirstThenTheFirstCapsuleRowTouched) {
    struct Case {
        const char* what;
        VEC3 from;
        VEC3 vector;
        int32_t part;
    };
    const VEC3 across{0.0f, 2.0f, 0.0f};
    const Case cases[] = {
        {"down through head and torso", {0.0f, 0.0f, 2.5f}, {0.0f, 0.0f, -2.0f}, ANIM_BODY_PART_HEAD},
        {"torso", {0.0f, -1.0f, 1.2f}, across, 1},
        {"left thigh", {-0.1f, -1.0f, 0.7f}, across, 2},
        {"right thigh", {0.1f, -1.0f, 0.7f}, across, 3},
        {"left shin", {-0.1f, -1.0f, 0.3f}, across, 4},
        {"right shin", {0.1f, -1.0f, 0.3f}, across, 5},
        {"left upper arm", {-0.375f, -1.0f, 1.4f}, across, 6},
        {"right upper arm", {0.375f, -1.0f, 1.4f}, across, 7},
        {"left forearm", {-0.625f, -1.0f, 1.4f}, across, 8},
        {"right forearm", {0.625f, -1.0f, 1.4f}, across, 9},
        {"through both arms and the torso", {-1.0f, 0.0f, 1.4f}, {2.0f, 0.0f, 0.0f}, 1},
        {"wide of the body", {1.5f, -1.0f, 1.0f}, across, ANIM_BODY_PART_NONE},
        {"stops short of the torso", {0.0f, -1.0f, 1.2f}, {0.0f, 0.5f, 0.0f}, ANIM_BODY_PART_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(shoot(c.from, c.vector), c.part) << c.what;
}

// Asked only which part, the test names the part it names when asked where too, and a part left
// out of those tried lets the line on to the next part it meets in the test's order. Lines from
// about him every way, near and far, thin and thick.
TEST_F(CharBonesTest, WhichPartAloneNamesThePartTheWhereTestNamesAndSkipsThePartsLeftOut) {
    ANIM_BODY_SHAPES shapes;
    ANIM_bodyShapes(a.get(), &shapes);
    uint32_t seed = 777u;
    const auto random = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    int met = 0;
    for (int i = 0; i < 20000; ++i) {
        const VEC3 from{kStand.x + random(-2.0f, 2.0f), kStand.y + random(-2.0f, 2.0f), kStand.z + random(-0.5f, 2.5f)};
        const VEC3 at{kStand.x + random(-0.7f, 0.7f), kStand.y + random(-0.4f, 0.4f), kStand.z + random(0.0f, 2.0f)};
        const float reach = random(0.2f, 3.0f);
        CLinePrimitive line;
        COLSHAPE_initLine(&line, from, VEC3{(at.x - from.x) * reach, (at.y - from.y) * reach, (at.z - from.z) * reach});
        line.radius = i % 5 == 0 ? random(0.0f, 0.1f) : 0.0f;
        VEC3 point;
        VEC3 normal;
        const int32_t part = ANIM_testBodyShapes(shapes, line, &point, &normal);
        ASSERT_EQ(ANIM_testBodyShapes(shapes, line), part) << "line " << i;
        if (part == ANIM_BODY_PART_NONE) continue;
        ++met;
        // Without the part met first, the first of the others met, found part by part.
        const uint32_t others = ANIM_BODY_ALL_PARTS & ~(1u << part);
        int32_t next = ANIM_BODY_PART_NONE;
        for (int32_t p : {ANIM_BODY_PART_HEAD, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
            if (p == part || next != ANIM_BODY_PART_NONE) continue;
            if (ANIM_testBodyShapes(shapes, line, nullptr, nullptr, 1u << p) == p) next = p;
        }
        ASSERT_EQ(ANIM_testBodyShapes(shapes, line, &point, &normal, others), next) << "line " << i;
        ASSERT_EQ(ANIM_testBodyShapes(shapes, line, nullptr, nullptr, others), next) << "line " << i;
        ASSERT_EQ(ANIM_testBodyShapes(shapes, line, nullptr, nullptr, 0u), ANIM_BODY_PART_NONE);
        // Every line that meets a part passes through its ball.
        VEC3 centre;
        float radius = 0.0f;
        ANIM_bodyPartBall(shapes, part, &centre, &radius);
        CSpherePrimitive ball;
        COLSHAPE_initSphere(&ball, centre, radius, nullptr);
        EXPECT_TRUE(COLL_lineSphereOverlap(line, ball)) << "line " << i;
    }
    EXPECT_GT(met, 2000);
}

TEST_F(CharBonesTest, AThickLineTouchesAShapeThatAThinOneMisses) {
    // 0.05 beside the forearm's surface.
    EXPECT_EQ(shoot({0.625f, -1.0f, 1.5f}, {0.0f, 2.0f, 0.0f}), ANIM_BODY_PART_NONE);
    EXPECT_EQ(shoot({0.625f, -1.0f, 1.5f}, {0.0f, 2.0f, 0.0f}, 0.06f), 9);
}

TEST_F(CharBonesTest, ATargetInRangeTurnsTheSpineAndTheWeightRisesToOne) {
    a->flags |= CHARANIM_LOOK | CHARANIM_LOOK_DROP;
    ANIM_setLookTarget(a.get(), targetAt(30.0f, 10.0f, 10.0f * std::tan(40.0f / kDegrees)));
    EXPECT_EQ(skeleton->callbacks[ANIM_LOOK_BONE], ANIM_lookCallback);
    EXPECT_TRUE(a->flags & CHARANIM_LOOK_CALLBACK);

    look();
    // At most pi x 0.1 radians a step; the weight by 0.3.
    EXPECT_NEAR(a->lookPitch, 0.31415927f, 1e-5f);
    EXPECT_NEAR(a->lookYaw, -0.31415927f, 1e-5f);
    EXPECT_NEAR(a->lookWeight, 0.3f, 1e-6f);
    for (int i = 0; i < 4; ++i) look();
    // 40 degrees up is held at 25.
    EXPECT_NEAR(a->lookPitch, 25.0f / kDegrees, 1e-5f);
    EXPECT_NEAR(a->lookYaw, -30.0f / kDegrees, 1e-5f);
    EXPECT_FLOAT_EQ(a->lookWeight, 1.0f);
    EXPECT_TRUE(a->flags & CHARANIM_LOOK_TARGET);

    MATRIX expected;
    MAT_fromEuler(&expected, a->lookPitch, 0.0f, a->lookYaw);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(spine().m[r][c], expected.m[r][c], 1e-6f) << r << c;
    }
    EXPECT_FLOAT_EQ(spine().m[3][2], 1.0f);
}

TEST_F(CharBonesTest, TargetsOutOfRangeAreNotLookedAtAndTheWeightFades) {
    struct Case {
        const char* what;
        float offset;
        float distance;
        uint32_t drop;
        bool keptTarget;
    };
    const Case cases[] = {
        {"90 degrees off, dropped", 90.0f, 10.0f, CHARANIM_LOOK_DROP, false},
        {"behind, kept", 180.0f, 10.0f, 0u, true},
        {"60 units away, dropped", 0.0f, 60.0f, CHARANIM_LOOK_DROP, false},
        {"60 units away, kept", 0.0f, 60.0f, 0u, true},
    };
    for (const Case& c : cases) {
        a->flags = CHARANIM_LOOK | CHARANIM_LOOK_TARGET | c.drop;
        a->lookTarget = targetAt(c.offset, c.distance, 0.0f);
        a->lookWeight = 0.5f;
        a->lookPitch = 0.2f;
        chartest::poseStanding(skeleton);
        look();
        EXPECT_EQ((a->flags & CHARANIM_LOOK_TARGET) != 0, c.keptTarget) << c.what;
        EXPECT_NEAR(a->lookWeight, 0.2f, 1e-6f) << c.what;
        EXPECT_FLOAT_EQ(a->lookPitch, 0.2f) << c.what;
        chartest::poseStanding(skeleton);
        look();
        EXPECT_EQ(a->lookWeight, 0.0f) << c.what;
        // Faded out: the bone keeps the pose the animation gave it.
        EXPECT_EQ(spine().m[0][0], 1.0f) << c.what;
        EXPECT_EQ(spine().m[1][2], 0.0f) << c.what;
    }
}

TEST_F(CharBonesTest, ATargetAtTheBoneItselfGivesALevelLook) {
    a->flags = CHARANIM_LOOK | CHARANIM_LOOK_TARGET;
    a->lookTarget = VEC3{kStand.x, kStand.y, kStand.z + 1.0f};
    a->lookPitch = 0.1f;
    look();
    EXPECT_EQ(a->lookPitch, 0.0f);
    EXPECT_FALSE(std::isnan(spine().m[0][0]));
}

TEST_F(CharBonesTest, TheLookCallbackIsInstalledOnceAndOnlyWithLookControl) {
    ANIM_lookAt(a.get(), 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(a->flags & CHARANIM_LOOK_TARGET);
    EXPECT_EQ(skeleton->callbacks[ANIM_LOOK_BONE], nullptr);
    EXPECT_FALSE(a->flags & CHARANIM_LOOK_CALLBACK);

    a->flags |= CHARANIM_LOOK;
    ANIM_lookAt(a.get(), 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(skeleton->callbacks[ANIM_LOOK_BONE], ANIM_lookCallback);
    EXPECT_EQ(skeleton->contexts[ANIM_LOOK_BONE], reinterpret_cast<uintptr_t>(a.get()));
    EXPECT_FLOAT_EQ(a->lookTarget.y, 2.0f);
}

// The look turns the spine by the target's bearing less the heading, also where the two lie on
// either side of north (a heading of 340 and a target at 10 are 30 degrees apart, not 330).
TEST_F(CharBonesTest, TheLookTurnsByTheTargetsBearingLessTheHeadingAcrossNorth) {
    for (const float heading : {0.0f, 340.0f, 20.0f, 200.0f}) {
        for (const float offset : {-30.0f, 30.0f}) {
            a->orientation[2] = heading;
            a->flags = CHARANIM_LOOK | CHARANIM_LOOK_TARGET | CHARANIM_LOOK_DROP;
            a->lookTarget = targetAt(offset, 10.0f, 0.0f);
            a->lookYaw = a->lookPitch = a->lookWeight = 0.0f;
            for (int i = 0; i < 6; ++i) look();
            EXPECT_TRUE(a->flags & CHARANIM_LOOK_TARGET) << heading << " " << offset;
            EXPECT_NEAR(a->lookYaw, -offset / kDegrees, 1e-4f) << heading << " " << offset;
        }
    }
}

// A character's look angle reaches the look bone through the look hook: it installs the look
// control when there is none, tips the bone down by the angle with no target to look at, adds to
// a look that tracks one, and leaves the pose alone once the angle is back at 0.
TEST_F(CharBonesTest, TheLookAngleTipsTheLookBoneDownThroughTheHook) {
    ANIM_setLookHook(a.get(), 0.0f, 0.0f);
    EXPECT_EQ(skeleton->callbacks[ANIM_LOOK_BONE], nullptr) << "no angle, no look control";

    ANIM_setLookHook(a.get(), 30.0f, 0.0f);
    EXPECT_EQ(skeleton->callbacks[ANIM_LOOK_BONE], ANIM_lookCallback);
    look();
    MATRIX down;
    MAT_fromEuler(&down, -30.0f / kDegrees, 0.0f, 0.0f);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(spine().m[r][c], down.m[r][c], 1e-5f) << r << " " << c;
    }

    // Looking at a level target straight ahead, the hook's angle is laid over the look's own turn.
    a->flags |= CHARANIM_LOOK;
    ANIM_setLookTarget(a.get(), targetAt(30.0f, 10.0f, 0.0f));
    look();
    const float s = std::sin(a->lookWeight * 3.14159265f * 0.5f);
    MATRIX both;
    MAT_fromEuler(&both, s * a->lookPitch - 30.0f / kDegrees, 0.0f, s * a->lookYaw);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(spine().m[r][c], both.m[r][c], 1e-5f) << r << " " << c;
    }

    // Back at 0 with nothing to look at, the weight fades and then the pose is the animation's.
    ANIM_dropLook(a.get());
    ANIM_setLookHook(a.get(), 0.0f, 0.0f);
    chartest::poseStanding(skeleton);
    const MATRIX before = spine();
    look();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(spine().m[r][c], before.m[r][c]) << r << " " << c;
    }
}

TEST(CharBoneTables, NamesAndPartIdsCoverNineteenBones) {
    EXPECT_STREQ(ANIM_boneName(0), "bone:Hips");
    EXPECT_STREQ(ANIM_boneName(18), "bone:RightHand");
    EXPECT_EQ(ANIM_boneName(19), nullptr);
    EXPECT_EQ(ANIM_boneName(-1), nullptr);
    for (int32_t i = 0; i < ANIM_BONE_NAMES; ++i) EXPECT_EQ(ANIM_boneIndexFromId(ANIM_bonePartId(i)), i + 1) << i;
    EXPECT_EQ(ANIM_boneIndexFromId(NAMEID("Head")), 5);
    EXPECT_EQ(ANIM_boneIndexFromId(NAMEID("tail")), 2);
}

}  // namespace
