// The character animation object over a generated database: queueing and refusals, cross-fades
// and cuts, held poses, the first request on a model without a skeleton, root motion in both
// root modes and the foot events.
#include "game/characters/char_anim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "anim/anm_system.h"
#include "anim_object_fixture.h"
#include "base/files/data_table.h"
#include "base/files/file_layer_fixture.h"
#include "char_body_support.h"
#include "game/characters/character.h"
#include "lib/ani_writer.h"
#include "lib/anim_db_writer.h"
#include "lib/byte_writer.h"
#include "lib/collis_ini_writer.h"
#include "physics/collision_material.h"

namespace {

using tools::AnimDbEntry;

// Ids: 11 the walk (loops), 12 a ten-frame swing, 13 a pose, 14 a second walk, 15 a name only.
constexpr int32_t kWalk = 11;
constexpr int32_t kSwing = 12;
constexpr int32_t kPose = 13;
constexpr int32_t kWalk2 = 14;
constexpr int32_t kMissing = 15;

std::vector<uint8_t> swingAni(float length) {
    tools::AniDescription d;
    d.length = length;
    tools::AniBone root;
    root.rotations = {{0, {0, 0, 0, 1}}, {length, {0, 0, 0.7071068f, 0.7071068f}}};
    root.positions = {{0, {0, 0, 1}}};
    d.bones.push_back(root);
    return tools::writeAni(d);
}

class CharAnimTest : public AnimObjectFixture {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        std::vector<AnimDbEntry> entries = tools::walkAnimDbEntries();
        const AnimDbEntry walk = entries.back();
        AnimDbEntry swing;
        swing.name = "swing";
        swing.animation = swingAni(10.0f);
        AnimDbEntry pose;
        pose.name = "pose";
        pose.animation = swingAni(30.0f);
        pose.flags = 0x10;
        AnimDbEntry walk2 = walk;
        walk2.name = "walk2";
        AnimDbEntry missing;
        missing.name = "missing";
        entries.insert(entries.end(), {swing, pose, walk2, missing});
        loadDatabase(entries);
        ASSERT_EQ(ANIMDB_get()->count, 16);
    }

    static int play(CHARANIM* a, int32_t id, uint32_t flags = 0, float blend = 0.1333333f) {
        return ANIM_playBase(a, id, flags, 0.0f, blend, 0.0f, 1.0f, 0.0f);
    }

    static const MATRIX& world(CHARANIM* a) { return *CHARMODEL_world(&a->model); }
};

TEST_F(CharAnimTest, BlendTimesBecomeFramesAtTheFrameTimeButNeverFinerThanThirtyAFrame) {
    struct Case {
        float frameTime;
        float seconds;
        float frames;
    };
    for (const Case& c : {Case{1.0f / 30.0f, 0.1333333f, 4.0f}, Case{1.0f / 60.0f, 0.1333333f, 4.0f},
                          Case{1.0f / 15.0f, 0.2f, 3.0f}, Case{1.0f / 30.0f, 0.0f, 0.0f}}) {
        ANM_getSystem()->frameTime = c.frameTime;
        ANIM_REQUEST_RING ring{};
        ANIM_queueRequest(&ring, kWalk, 0, 0.5f, c.seconds, 0.0f, 1.0f, 0.0f);
        EXPECT_NEAR(ring.entries[0].blendDuration, c.frames, 1e-4f) << c.frameTime;
    }
}

TEST_F(CharAnimTest, TheRingHoldsOnePendingRequestAndANewerOneReplacesIt) {
    ANIM_REQUEST_RING ring{};
    ANIM_queueRequest(&ring, kWalk, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    ANIM_queueRequest(&ring, kSwing, 0, 0.0f, 0.0f, 0.0f, 1.0f, 5.0f);
    EXPECT_EQ((ring.write - ring.read + 2) % 2, 1);
    EXPECT_EQ(ring.entries[ring.read].id, kSwing);
    EXPECT_FLOAT_EQ(ring.entries[ring.read].startTime, 5.0f);
    // Flag 0x1 empties the ring first.
    ring.read = 1;
    ring.write = 0;
    ANIM_queueRequest(&ring, kPose, 1, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    EXPECT_EQ(ring.read, 0);
    EXPECT_EQ(ring.write, 1);
    EXPECT_EQ(ring.entries[0].id, kPose);
}

TEST_F(CharAnimTest, PlayRefusesWhatAlreadyPlaysOrWaits) {
    auto a = object();
    ASSERT_EQ(play(a.get(), kSwing), 1);
    a->Update(nullptr);
    ASSERT_EQ(a->base.idA, kSwing);
    // The current unfinished animation, without 0x40, is refused and nothing is queued.
    EXPECT_EQ(play(a.get(), kSwing), 0);
    EXPECT_EQ(a->base.queue.read, a->base.queue.write);
    EXPECT_EQ(play(a.get(), kSwing, ANIM_PLAY_ALLOW_DUPLICATE), 1);
    // With a request waiting, its id is the one refused.
    EXPECT_EQ(play(a.get(), kSwing), 0);
    EXPECT_EQ(play(a.get(), kWalk), 1);
    EXPECT_EQ(play(a.get(), kWalk), 0);
    a->Update(nullptr);
    ASSERT_EQ(a->base.idB, kWalk);
    // Fading in, with an empty queue: B is refused.
    EXPECT_EQ(play(a.get(), kWalk), 0);
    // 0x80 with 0x2: refused while A runs.
    a->base.idA = kWalk;
    EXPECT_EQ(play(a.get(), kWalk, ANIM_PLAY_FLUSH | ANIM_PLAY_UNLESS_RUNNING), 0);
}

TEST_F(CharAnimTest, AFinishedAnimationMayBePlayedAgain) {
    auto a = object();
    play(a.get(), kSwing);
    a->Update(nullptr);
    for (int i = 0; i < 12; ++i) a->Update(nullptr);
    ASSERT_TRUE(ANIM_isFinished(a.get()));
    EXPECT_EQ(play(a.get(), kSwing), 1);
}

TEST_F(CharAnimTest, ARequestCrossFadesOverItsBlendFramesAndThenPlaysAlone) {
    auto a = object();
    play(a.get(), kWalk);
    a->Update(nullptr);
    ANIMCTRL* first = a->base.current;
    ASSERT_NE(first, nullptr);
    play(a.get(), kWalk2);
    a->Update(nullptr);
    ASSERT_NE(a->base.blend, nullptr);
    EXPECT_EQ(a->base.idB, kWalk2);
    EXPECT_NE(a->base.incoming, first) << "the new animation takes the other controller";
    EXPECT_EQ(CHARMODEL_skeleton(&a->model)->rootController, a->base.blend);
    for (int i = 0; i < 4 && a->base.blend != nullptr; ++i) a->Update(nullptr);
    EXPECT_EQ(a->base.blend, nullptr);
    EXPECT_EQ(a->base.idA, kWalk2);
    EXPECT_EQ(a->base.idB, -1);
    EXPECT_FLOAT_EQ(a->base.requestTimer, -1.0f);
}

TEST_F(CharAnimTest, ARestartInAnySlotEndsItsFadeAndSkipsTheDuplicateTest) {
    auto a = object();
    play(a.get(), kWalk);
    a->Update(nullptr);
    play(a.get(), kWalk2);
    a->Update(nullptr);
    ASSERT_NE(a->base.blend, nullptr);
    a->base.flagsB |= ANIMDB_WAIT_FOR_END;
    EXPECT_EQ(ANIM_playSlot(a.get(), &a->base, kWalk2, ANIM_PLAY_RESTART, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f), 1);
    EXPECT_EQ(a->base.blend, nullptr);
    EXPECT_EQ(a->base.idA, kWalk2);
    EXPECT_EQ(a->base.flagsA & ANIMDB_WAIT_FOR_END, 0u);
    EXPECT_EQ(a->base.queue.entries[a->base.queue.read].id, kWalk2);
    // Without it, the same request is a duplicate of what plays.
    EXPECT_EQ(ANIM_playSlot(a.get(), &a->base, kWalk2, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f), 0);
}

TEST_F(CharAnimTest, ACutRequestReplacesTheAnimationWithoutABlend) {
    auto a = object();
    play(a.get(), kWalk);
    a->Update(nullptr);
    play(a.get(), kSwing, ANIM_PLAY_CUT);
    a->Update(nullptr);
    EXPECT_EQ(a->base.blend, nullptr);
    EXPECT_EQ(a->base.idA, kSwing);
    EXPECT_EQ(a->base.idB, -1);
    EXPECT_EQ(CHARMODEL_skeleton(&a->model)->rootController, a->base.current);
}

TEST_F(CharAnimTest, RequestsForReservedMissingOrNamelessEntriesAreDropped) {
    for (int32_t id : {3, kMissing, 400}) {
        auto a = object();
        EXPECT_EQ(play(a.get(), id), 1);
        a->Update(nullptr);
        EXPECT_EQ(a->base.idA, -1) << id;
        EXPECT_EQ(a->base.queue.read, a->base.queue.write) << id;
    }
}

TEST_F(CharAnimTest, AHeldPoseEasesTheShorterWayAcrossTheLoopSeam) {
    auto a = object();
    play(a.get(), kPose);
    a->Update(nullptr);
    ASSERT_EQ(a->base.idA, kPose);
    ANIMCTRL* pose = a->base.current;
    EXPECT_TRUE(pose->GetFlags() & ANIMCTRL_PAUSED);
    const float length = ANIMDB_getAnimLength(kPose);
    ASSERT_GT(length, 4.0f);
    a->base.timeMode = 1;
    a->base.heldTime = 2.0f;
    a->base.targetTime = length - 2.0f;
    // Half the way each update, backwards through 0.
    const float expected[] = {0.0f, length - 1.0f, length - 1.5f};
    for (float held : expected) {
        a->Update(nullptr);
        EXPECT_NEAR(a->base.heldTime, held, 1e-4f);
        EXPECT_NEAR(pose->GetTime(), held, 1e-4f) << "the paused controller follows";
    }
    // Time mode 0 snaps; a target beyond the length wraps.
    a->base.timeMode = 0;
    a->base.targetTime = length + 3.0f;
    a->Update(nullptr);
    EXPECT_NEAR(a->base.heldTime, 3.0f, 1e-4f);
}

TEST_F(CharAnimTest, ARequestMadeBeforeTheSkeletonExistsStartsOnTheNextUpdate) {
    auto a = object(false);
    ASSERT_EQ(CHARMODEL_skeleton(&a->model), nullptr);
    EXPECT_EQ(play(a.get(), kWalk), 1);
    a->Update(nullptr);
    ANM_SKELETON* skeleton = CHARMODEL_skeleton(&a->model);
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(a->base.idA, kWalk);
    EXPECT_EQ(skeleton->rootController, a->base.current);
    EXPECT_FLOAT_EQ(ANM_getSystem()->frameTime, 1.0f / 30.0f) << "the frame time is given back";
    // The first pose is evaluated: the root at the feet gave its place to the root record, and
    // the head stands over the pelvis at its full height.
    EXPECT_NEAR(skeleton->pose[skeleton->current][1].m[3][2], 1.65f, 0.05f);
}

TEST_F(CharAnimTest, RootMotionMovesTheWorldMatrixOrTheBones) {
    // The walk strides 1.4 m along y in 30 frames.
    auto free = object();
    auto inPose = object();
    ANIM_setRootMode(inPose.get(), 1);
    for (CHARANIM* a : {free.get(), inPose.get()}) {
        play(a, kWalk);
        for (int i = 0; i < 16; ++i) a->Update(nullptr);
    }
    EXPECT_NEAR(world(free.get()).m[3][1], 1.4f * 15.0f / 30.0f, 0.1f);
    EXPECT_NEAR(world(free.get()).m[3][0], 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(world(inPose.get()).m[3][1], 0.0f) << "the world matrix stays";
    EXPECT_FLOAT_EQ(inPose->rootMotion[1], 0.0f);
    const ANM_SKELETON* bones = CHARMODEL_skeleton(&inPose->model);
    EXPECT_NEAR(bones->pose[bones->current][1].m[3][1], 1.4f * 15.0f / 30.0f, 0.1f) << "the bones carry it";

    // A model that asks for none gets none unless 0x4 forces it.
    auto still = object();
    still->model.flags |= CHARMODEL_NO_ROOT_MOTION;
    play(still.get(), kWalk);
    for (int i = 0; i < 8; ++i) still->Update(nullptr);
    EXPECT_FLOAT_EQ(world(still.get()).m[3][1], 0.0f);
    still->flags |= CHARANIM_FORCE_ROOT_MOTION;
    still->Update(nullptr);
    EXPECT_GT(world(still.get()).m[3][1], 0.0f);
}

TEST_F(CharAnimTest, ReAimingSendsOneDeltaAlongTheHeadingAndClearsItself) {
    auto a = object();
    play(a.get(), kWalk);
    for (int i = 0; i < 4; ++i) a->Update(nullptr);
    const float y = world(a.get()).m[3][1];
    ANIM_setRootHeading(a.get(), 90.0f);
    a->Update(nullptr);
    const float r = std::sqrt(a->rootMotion[0] * a->rootMotion[0] + a->rootMotion[1] * a->rootMotion[1]);
    ASSERT_GT(r, 0.0f);
    // 90 degrees: along +x, the way a model turned to 90 looks.
    EXPECT_NEAR(world(a.get()).m[3][0], r, 1e-4f);
    EXPECT_NEAR(world(a.get()).m[3][1], y, 1e-4f);
    EXPECT_EQ(a->flags & CHARANIM_REAIM_ROOT, 0u);
    a->Update(nullptr);
    EXPECT_GT(world(a.get()).m[3][1], y) << "the next delta follows the character again";
}

TEST_F(CharAnimTest, TheHeadingTurnsTheWorldMatrixUnlessItsRotationIsKept) {
    auto a = object();
    a->orientation[2] = 90.0f;
    a->Update(nullptr);
    // -90 degrees about z: x goes to -y.
    EXPECT_NEAR(world(a.get()).m[0][1], -1.0f, 1e-5f);
    a->flags |= CHARANIM_KEEP_ROTATION;
    a->orientation[2] = 0.0f;
    a->Update(nullptr);
    EXPECT_NEAR(world(a.get()).m[0][1], -1.0f, 1e-5f);
}

TEST_F(CharAnimTest, StandAloneAnimationsAreSharedThroughTheDataTable) {
    writeHostFile("chars/extra.ANI", std::string(16, 'x'));
    ANIM_setFolder("chars");
    DATABASE_ENTRY* first = ANIM_loadAni("extra");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ANIM_loadAni("EXTRA"), first);
    EXPECT_EQ(first->references, 2u);
    EXPECT_EQ(first->size, 16u);
    EXPECT_EQ(ANIM_loadAni("absent"), nullptr);
    DATABASE_release(first);
    DATABASE_release(first);
}

// A character steered towards a point walks at its walk's database speed, a factor of 30 frames a
// second (three quarters of it in water): the walk cycle's 1.4 units a cycle at 1.3 make 1.82
// units a second, not thirty times that.
TEST_F(AnimObjectFixture, ASteeredCharacterWalksAtItsDatabaseSpeed) {
    std::vector<AnimDbEntry> entries = tools::walkAnimDbEntries();
    AnimDbEntry walk = entries.back();
    walk.speed = 1.3f;
    while (entries.size() < 251) {
        AnimDbEntry unused;
        unused.name = "unused" + std::to_string(entries.size());
        entries.push_back(unused);
    }
    entries.push_back(walk);  // 251: the plain walk of a character that holds nothing
    loadDatabase(entries);
    for (const bool inWater : {false, true}) {
        CHARACTER c(nullptr, "walker");
        c.animation = object().release();
        if (inWater) c.flags2 |= CHARACTER_FLAG2_IN_WATER;
        ASSERT_EQ(CHAR_moveTowards(&c, VEC3{0.0f, 5.0f, 0.0f}, 1, VEC3{0.0f, 5.0f, 0.0f}, 1), 0);
        c.animation->Update(nullptr);
        ASSERT_EQ(c.animation->base.idA, 251);
        CHAR_moveTowards(&c, VEC3{0.0f, 5.0f, 0.0f}, 1, VEC3{0.0f, 5.0f, 0.0f}, 1);
        ASSERT_NE(c.animation->base.current, nullptr);
        EXPECT_FLOAT_EQ(c.animation->base.current->GetSpeed(), (inWater ? 0.75f : 1.0f) * 1.3f * 30.0f) << inWater;
    }
}

}  // namespace
