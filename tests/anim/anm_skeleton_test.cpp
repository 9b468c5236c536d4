// Skeletons: initialisation, the bone pass, root extraction, callbacks and the system object.
#include "anim_fixture.h"

#include "base/maths/matrix.h"
#include "base/maths/quaternion.h"
#include "base/system/debug.h"
#include "base/system/version.h"

#include <cstring>

namespace {

using AnimSkeletonTest = AnimTest;

TEST_F(AnimSkeletonTest, SystemRegistersItsVersionAndHandsOutSkeletons) {
    ANM_SYSTEM* system = ANM_getSystem();
    // Initialising again hands back the same object.
    EXPECT_EQ(ANM_initSystem(), system);
    const SYS_VERSION* version = SYS_findVersion("AnimLib");
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version->version, "1.1.3.1 - 11-AUGUST-2004");
    EXPECT_EQ(version->packed, 0x01010301u);

    ANM_SKELETON* full = ANM_createSkeleton(20, 0x3);
    // 20 bones is the limit. A request for 21 still returns a skeleton, but one with no bones and
    // without the initialised flag, so a null test alone does not reveal the refusal.
    ANM_SKELETON* tooMany = ANM_createSkeleton(21, 0x3);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(tooMany, nullptr);
    EXPECT_EQ(full->boneCount, 20);
    EXPECT_EQ(full->flags, 0x3u | ANM_SKELETON_INITIALISED);
    EXPECT_EQ(tooMany->boneCount, 0);
    EXPECT_EQ(tooMany->flags, 0u);
    // The skeleton with no bones takes up a place too.
    EXPECT_EQ(ANM_skeletonsInUse(), 2u);
    MATRIX m;
    EXPECT_EQ(ANM_getBoneMatrix(full, 19, &m), 1);
    // Bone matrices start as identity, before any evaluation.
    EXPECT_EQ(MAT_isIdentity(&m), 1);
    EXPECT_EQ(ANM_freeSkeleton(full), 1);
    ANM_SKELETON outside;
    EXPECT_EQ(ANM_freeSkeleton(&outside), 0);
    // Freeing a skeleton that is not the library's changes nothing; the one left in use is
    // `tooMany`.
    EXPECT_EQ(ANM_skeletonsInUse(), 1u);
    // The work areas: released areas go back, foreign ones answer 3.
    ANM_WORKAREA* area = ANM_getWorkArea(system, 1);
    // The result area is found as the one still in use.
    EXPECT_EQ(ANM_findResultWorkArea(system), area);
    EXPECT_EQ(ANM_releaseWorkArea(system, area), 0);
    ANM_WORKAREA foreign{};
    EXPECT_EQ(ANM_releaseWorkArea(system, &foreign), 3);
    // With every area released there is no result to find, and this ends the program with the same
    // message as running out of areas.
    EXPECT_EXIT(ANM_findResultWorkArea(system), testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "No work areas left");
}

TEST_F(AnimSkeletonTest, RootPositionDeltasStartAtZero) {
    tools::AniDescription d = chainAni(2, 0.0f);
    // y and z both move 0.1 a frame, but z starts at 1, so an absolute z could not pass for a
    // delta.
    d.bones[0].positions = {vecKey(0.0f, 0.0f, 0.0f, 1.0f), vecKey(30.0f, 0.0f, 3.0f, 4.0f)};
    ANM_FILECONTROLLER* file = load(d);
    ASSERT_NE(file, nullptr);
    ANM_SKELETON* skeleton = ANM_createSkeleton(2, 0);
    ANIMCTRL leaf(skeleton, file);
    skeleton->rootController = &leaf;
    // Picks the bone without a parent, here bone 0, and from then on its motion goes to the root
    // record.
    ANM_findRootBone(&leaf, skeleton, ANM_ROOT_POSITION | ANM_ROOT_DELTAS);
    ASSERT_EQ(skeleton->rootBone, 0);
    ASSERT_EQ(ANM_getRootRecord(skeleton, 0), &skeleton->root);
    EXPECT_EQ(ANM_getRootRecord(skeleton, 1), nullptr);
    leaf.SetTime(10.0f);
    ANM_evaluateSkeleton(skeleton);
    // x and y arrive as the change since the previous time (0 -> 10: y 1), z as the change since
    // the previous evaluation, which the first evaluation does not have.
    EXPECT_NEAR(skeleton->root.position.y, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(skeleton->root.position.z, 0.0f);
    MATRIX m;
    ANM_getBoneMatrix(skeleton, 0, &m);
    EXPECT_FLOAT_EQ(m.m[3][1], 0.0f);  // the root bone keeps no position
    // Both rules now have an earlier value to work from: 10 more frames give 1 in y and 1 in z.
    leaf.SetTime(20.0f);
    ANM_evaluateSkeleton(skeleton);
    EXPECT_NEAR(skeleton->root.position.y, 1.0f, 1e-5f);
    EXPECT_NEAR(skeleton->root.position.z, 1.0f, 1e-5f);
}

TEST_F(AnimSkeletonTest, RootDeltaAddsTheRootOffsetWhenTheLoopWraps) {
    tools::AniDescription d = chainAni(1, 0.0f);
    d.bones[0].positions = {vecKey(0.0f, 0.0f, 0.0f, 0.0f), vecKey(30.0f, 0.0f, 3.0f, 0.0f)};
    d.hasRootOffset = true;
    // The offset is the distance covered by one whole loop, equal to the y of the last key.
    d.rootOffset[1] = 3.0f;
    ANM_FILECONTROLLER* file = load(d);
    ANM_SKELETON* skeleton = ANM_createSkeleton(1, 0);
    ANIMCTRL leaf(skeleton, file);
    leaf.SetFlags(ANIMCTRL_LOOP);
    skeleton->rootController = &leaf;
    ANM_setRootBone(skeleton, ANM_ROOT_POSITION | ANM_ROOT_DELTAS, 0);
    // The first call sets the time the delta starts from; the second then passes the end at 30,
    // and 31 - 30 = 1.
    leaf.SetTime(29.0f);
    leaf.SetTime(31.0f);  // wraps to 1 with the forward flag
    ASSERT_EQ(leaf.GetFlags() & ANIMCTRL_WRAPPED_FORWARD, ANIMCTRL_WRAPPED_FORWARD);
    ANM_evaluateSkeleton(skeleton);
    // Position at 1 minus position at 29 (between the last key and the loop back to 0), plus a loop.
    float at1[4], at29[4];
    const ANM_TRACK* track = ANM_findTrack(file, ANM_TRACK_POSITION);
    ANM_evaluateTrack(track, 0, nullptr, nullptr, 1.0f, 1.0f, 1, at1);
    ANM_evaluateTrack(track, 0, nullptr, nullptr, 29.0f, 29.0f, 1, at29);
    // 0.1 - 2.9 is -2.8, a jump backward; adding the loop's 3 gives 0.2, the true motion of two
    // frames.
    EXPECT_NEAR(skeleton->root.position.y, at1[1] - at29[1] + 3.0f, 1e-5f);
}

TEST_F(AnimSkeletonTest, RootRotationDeltasAreTheTurnSinceThePreviousTime) {
    ANM_FILECONTROLLER* file = load(chainAni(1, 90.0f));  // 0 to 90 degrees about z over 30 frames
    ANM_SKELETON* skeleton = ANM_createSkeleton(1, 0);
    ANIMCTRL leaf(skeleton, file);
    skeleton->rootController = &leaf;
    ANM_setRootBone(skeleton, ANM_ROOT_ROTATION | ANM_ROOT_DELTAS, 0);
    // Both steps cover 10 frames, and 10 of 30 frames make 30 degrees. An absolute rotation would
    // give 60 at the second time.
    for (float t : {10.0f, 20.0f}) {
        leaf.SetTime(t);
        ANM_evaluateSkeleton(skeleton);
        expectSameRotation(skeleton->root.rotation, quatOf(rotKey(0.0f, 30.0f).q));
        MATRIX m;
        ANM_getBoneMatrix(skeleton, 0, &m);
        EXPECT_NEAR(m.m[0][0], 1.0f, 1e-5f) << "the root bone keeps no rotation";
    }
}

// During an evaluation ANM_getBoneMatrix still returns the last finished pose, so a callback can't
// read the pose being built.
TEST_F(AnimSkeletonTest, BoneCallbacksReadThePreviousPose) {
    ANM_FILECONTROLLER* file = load(chainAni(2, 90.0f));
    ANM_SKELETON* skeleton = ANM_createSkeleton(2, 0);
    ANIMCTRL leaf(skeleton, file);
    skeleton->rootController = &leaf;
    leaf.SetTime(15.0f);
    ANM_evaluateSkeleton(skeleton);
    MATRIX before;
    ANM_getBoneMatrix(skeleton, 1, &before);
    struct Seen {
        MATRIX read;
        int calls;
    } seen{};
    // The callback is a plain function pointer, so its state travels as an integer made from the
    // address of `seen`, which must stay alive until the callback is cleared.
    ANM_setBoneCallback(
        skeleton, 1,
        [](ANM_SKELETON* s, int bone, uintptr_t context) {
            auto* out = reinterpret_cast<Seen*>(context);
            ANM_getBoneMatrix(s, bone, &out->read);
            ++out->calls;
        },
        reinterpret_cast<uintptr_t>(&seen));
    leaf.SetTime(25.0f);
    ANM_evaluateSkeleton(skeleton);
    EXPECT_EQ(seen.calls, 1);
    // A bytewise compare is right here: the callback should have read the very same matrix, not a
    // recomputed one.
    EXPECT_EQ(std::memcmp(&seen.read, &before, sizeof before), 0);
    MATRIX after;
    ANM_getBoneMatrix(skeleton, 1, &after);
    EXPECT_NE(std::memcmp(&after, &before, sizeof before), 0);
    ANM_clearBoneCallback(skeleton, 1);
    // The call count stays at 1, since a cleared callback is not run any more.
    ANM_evaluateSkeleton(skeleton);
    EXPECT_EQ(seen.calls, 1);
}

TEST_F(AnimSkeletonTest, AnEvaluationInsideAnotherEndsTheProgram) {
    ANM_FILECONTROLLER* file = load(chainAni(1, 90.0f));
    ANM_SKELETON* skeleton = ANM_createSkeleton(1, 0);
    ANIMCTRL leaf(skeleton, file);
    skeleton->rootController = &leaf;
    // The callback runs while its own skeleton is being evaluated, so its call starts a second
    // evaluation inside the first, which aborts.
    ANM_setBoneCallback(
        skeleton, 0, [](ANM_SKELETON* s, int, uintptr_t) { ANM_evaluateSkeleton(s); }, 0);
    EXPECT_EXIT(ANM_evaluateSkeleton(skeleton), testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "overlap");
}

TEST_F(AnimSkeletonTest, ABoneBeforeItsParentHangsFromTheOrigin) {
    // File bone 0 is the child of file bone 1, listed first.
    tools::AniDescription d = chainAni(2, 0.0f);
    // Bones are worked through in file order, so bone 0 comes up before its parent's matrix of
    // this pass exists and is placed without it: x is 2, not 2 + 5.
    d.bones[0].parent = 1;
    d.bones[0].positions = {vecKey(0.0f, 2.0f, 0, 0)};
    d.bones[1].parent = -1;
    d.bones[1].positions = {vecKey(0.0f, 5.0f, 0, 0)};
    ANM_FILECONTROLLER* file = load(d);
    ANM_SKELETON* skeleton = ANM_createSkeleton(2, 0);
    ANIMCTRL leaf(skeleton, file);
    skeleton->rootController = &leaf;
    ANM_evaluateSkeleton(skeleton);
    MATRIX m;
    ANM_getBoneMatrix(skeleton, 0, &m);
    EXPECT_FLOAT_EQ(m.m[3][0], 2.0f);  // not 7
    // The parent link itself is still reported; only the placement goes without it.
    EXPECT_EQ(leaf.GetParentBone(0), 1);
    MATRIX local;
    EXPECT_EQ(ANM_getLocalMatrix(skeleton, 1, &local), 0);  // the root has no parent
}

TEST_F(AnimSkeletonTest, ScaleAccumulatesDownTheChainUnlessKept) {
    tools::AniDescription d = chainAni(2, 0.0f);
    d.bones[0].scales = {vecKey(0.0f, 2.0f, 2.0f, 2.0f)};
    d.bones[1].scales = {vecKey(0.0f, 3.0f, 3.0f, 3.0f)};
    ANM_FILECONTROLLER* file = load(d);
    ANM_SKELETON* skeleton = ANM_createSkeleton(2, 0);
    // The leaf writes unit scales: a cross-fade at value 1 carries the file's scales through.
    ANIMCTRL under(skeleton, file);
    ANIMCTRL leaf(skeleton, file);
    // At fade value 1 the pose comes wholly from `leaf`, including its scales.
    ANM_BLENDCONTROLLER blend(&leaf, 0, &under, 1.0f, 1.0f, 1.0f);
    skeleton->rootController = &blend;
    ANM_evaluateSkeleton(skeleton);
    // `current` selects the buffer the last evaluation wrote, so it has to be read again after
    // each one.
    const int n = skeleton->current;
    EXPECT_FLOAT_EQ(skeleton->scale[n][0].x, 2.0f);
    // The parent's 2 times the bone's own 3.
    EXPECT_FLOAT_EQ(skeleton->scale[n][1].x, 6.0f);
    MATRIX m;
    ANM_getBoneMatrix(skeleton, 1, &m);
    EXPECT_FLOAT_EQ(m.m[0][0], 6.0f);
    // Root flag 0x10 keeps the accumulated scales and ignores the scale track.
    ANM_setRootBone(skeleton, ANM_ROOT_KEEP_SCALES, 0);
    // This pass writes the other buffer, not the one that holds 2 and 6. Its scales are still the
    // initial 1, and with the flag set they are used as they stand.
    ANM_evaluateSkeleton(skeleton);
    EXPECT_FLOAT_EQ(skeleton->scale[skeleton->current][1].x, 1.0f);  // the buffer reset two passes ago
    ANM_getBoneMatrix(skeleton, 1, &m);
    EXPECT_FLOAT_EQ(m.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(skeleton->root.scale.x, 1.0f);
}

}  // namespace
