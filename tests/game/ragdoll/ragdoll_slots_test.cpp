/*
 * Ragdoll slots are followed from the level load to their release, together with the animated
 * death used when no slot can be had. CRIBS_init copies the rig into each slot, RAGDOLL_start
 * claims a slot and seeds its bodies from the owner's pose, RAGDOLL_update steps them, and a
 * release or the owner's destruction frees the slot. Slot flags, owners, the high mark and the
 * ordinary limit are global state, so tests that depend on particular slot numbers set the limit
 * before the first start. The sub-step arithmetic is checked alone, without a level.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>

#include "anim/anm_system.h"
#include "base/system/settings.h"
#include "dynamics/sim_info.h"
#include "game/entities/entity_flags.h"
#include "ragdoll_fixture.h"

namespace {

// Each step is held between 0.01 and 0.011111 s and at most three are made, so a long frame loses
// time and a very short one gains some.
TEST(RagdollSubSteps, AFrameGetsAtMostThreeStepsOfTheClampedLength) {
    struct Case {
        float dt;
        int32_t count;
        float step[3];
    };
    // A frame of 0.1 makes three steps and drops the remaining 0.0667. A frame of 0.005 is raised
    // to one step of 0.01. For 0.02, the first step leaves 0.008889, which is enough for a second
    // step raised to 0.01. Zero, tiny, negative and NaN frames make none.
    const Case cases[] = {
        {0.1f, 3, {0.011111f, 0.011111f, 0.011111f}},
        {1.0f / 30.0f, 3, {0.011111f, 0.011111f, 0.011111f}},
        {0.005f, 1, {0.01f}},
        {0.015f, 1, {0.011111f}},  // 0.003889 left: too little for another
        {0.02f, 2, {0.011111f, 0.01f}},
        {0.0f, 0, {}},
        {1e-8f, 0, {}},
        {-1.0f, 0, {}},
        {std::numeric_limits<float>::quiet_NaN(), 0, {}},
    };
    for (const Case& c : cases) {
        float steps[3] = {};
        // The count bounds the loop below over two arrays of three, so a wrong count must stop the
        // test here.
        ASSERT_EQ(RAGDOLL_subSteps(c.dt, steps), c.count) << "dt " << c.dt;
        for (int32_t i = 0; i < c.count; ++i) EXPECT_FLOAT_EQ(steps[i], c.step[i]) << "dt " << c.dt << " step " << i;
    }
}

TEST_F(RagdollLevel, TheLevelLoadWritesTheRagdollParametersAndCopiesTheRig) {
    const SIMINFO* info = RAGDOLL_parameters();
    // The addresses are compared: the world reads the very record the ragdoll code writes, not a
    // copy of it.
    EXPECT_EQ(SIM_world->parameters, info);
    EXPECT_FLOAT_EQ(info->projection_timestep_multiplier, 1.4f);
    EXPECT_FLOAT_EQ(info->contacts_relaxation_timestep_multiplier, 5.0f);
    EXPECT_FLOAT_EQ(info->max_linear_error_to_compensate, 0.45f);
    EXPECT_FLOAT_EQ(info->pair_diagonal_scale, 1.1f);
    EXPECT_EQ(info->use_contact_pairs, 1);
    EXPECT_EQ(info->fast_limits, 0);
    for (int32_t slot = 0; slot < RAGDOLL_SLOTS; ++slot) {
        const CRIB* crib = RAGDOLL_slotCrib(slot);
        EXPECT_EQ(crib->liveBodyCount, 11) << slot;
        EXPECT_EQ(crib->liveUniversalCount, RAGDOLL_slotCrib(0)->liveUniversalCount) << slot;
        // Two slots sharing one body array would make two ragdolls overwrite each other's motion.
        if (slot > 0) {
            EXPECT_NE(crib->liveBodies, RAGDOLL_slotCrib(0)->liveBodies) << "each slot has its own rig";
        }
        EXPECT_EQ(RAGDOLL_slotFlag(slot), RAGDOLL_SLOT_FREE);
    }
    EXPECT_EQ(RAGDOLL_highMark(), 0);
}

TEST_F(RagdollLevel, TheDetailLevelSetsTheOrdinaryLimit) {
    struct Case {
        int32_t detail;
        int32_t before;
        int32_t limit;
    };
    // Detail 0 sets a limit of 1, details 1 and 2 set 2, and 7 leaves the earlier 3 alone. In the
    // first three cases the earlier limit differs from the expected one, so an unchanged value
    // would be noticed.
    const Case cases[] = {{0, 2, 1}, {1, 3, 2}, {2, 1, 2}, {7, 3, 3}};
    for (const Case& c : cases) {
        SYS_setDetailLevel(c.detail);
        RAGDOLL_setLimit(c.before);
        CRIBS_init();
        EXPECT_EQ(RAGDOLL_limit(), c.limit) << "detail " << c.detail;
    }
    // The detail level outlives the fixture, so later tests would otherwise load their level at 7.
    SYS_setDetailLevel(2);
}

// The limit splits the four slots: those below it serve both slot modes, those from it upwards
// only ANY_SLOT.
TEST_F(RagdollLevel, TheSlotPolicyFillsTheOrdinarySlotsThenTheHighOnesThenAnimates) {
    RAGDOLL_setLimit(2);
    struct Step {
        int32_t mode;
        int32_t slot;  // -1: an animated death
        int32_t highMark;
    };
    // With a limit of 2, slots 0 and 1 go first, even to ANY_SLOT. The third start is ordinary and
    // finds both taken, so it animates although 2 and 3 are free. ANY_SLOT then takes the high
    // slots from the top, 3 before 2. The high mark stays at 2 because only slots below the limit
    // raise it.
    const Step steps[] = {
        {RAGDOLL_MODE_ORDINARY, 0, 1}, {RAGDOLL_MODE_ANY_SLOT, 1, 2}, {RAGDOLL_MODE_ORDINARY, -1, 2},
        {RAGDOLL_MODE_ANY_SLOT, 3, 2}, {RAGDOLL_MODE_ANY_SLOT, 2, 2}, {RAGDOLL_MODE_ANY_SLOT, -1, 2},
    };
    float x = -4.0f;
    for (const Step& s : steps) {
        CORPSE* p = person(VEC3{x += 1.2f, 0, 0});
        RAGDOLL_start(p, &p->ragdoll, s.mode, 5, VEC3{});
        EXPECT_EQ(p->ragdoll.slot, s.slot) << "mode " << s.mode;
        EXPECT_EQ(p->ragdoll.state, s.slot >= 0 ? RAGDOLL_STATE_RAGDOLL : RAGDOLL_STATE_ANIMATED);
        EXPECT_EQ(p->ragdoll.stateCopy, p->ragdoll.state);
        EXPECT_EQ(RAGDOLL_highMark(), s.highMark);
        if (s.slot >= 0) {
            EXPECT_EQ(RAGDOLL_slotFlag(s.slot), RAGDOLL_SLOT_IN_USE);
            EXPECT_EQ(RAGDOLL_slotOwner(s.slot), p);
            EXPECT_EQ(p->ragdoll.landed, 0);
        }
    }
    // Mode 2 never takes a slot, even with one free.
    RAGDOLL_release(&people[0]->entity.ragdoll);
    CORPSE* player = person(VEC3{-3, -3, 0}, CELL_ENTITY_PLAYER);
    RAGDOLL_start(player, &player->ragdoll, RAGDOLL_MODE_ANIMATED, 5, VEC3{});
    EXPECT_EQ(player->ragdoll.state, RAGDOLL_STATE_ANIMATED);
    EXPECT_EQ(RAGDOLL_slotFlag(0), RAGDOLL_SLOT_FREE);
}

TEST_F(RagdollLevel, ReleasingLowersTheHighMarkOnlyForASlotBelowIt) {
    RAGDOLL_setLimit(2);
    CORPSE* a = person(VEC3{-3, 0, 0});
    CORPSE* b = person(VEC3{-1, 0, 0});
    CORPSE* c = person(VEC3{1, 0, 0});
    RAGDOLL_start(a, &a->ragdoll, RAGDOLL_MODE_ORDINARY, 1, VEC3{});
    RAGDOLL_start(b, &b->ragdoll, RAGDOLL_MODE_ORDINARY, 1, VEC3{});
    RAGDOLL_start(c, &c->ragdoll, RAGDOLL_MODE_ANY_SLOT, 1, VEC3{});
    ASSERT_EQ(c->ragdoll.slot, 3);
    ASSERT_EQ(RAGDOLL_highMark(), 2);
    RAGDOLL_release(&c->ragdoll);
    EXPECT_EQ(RAGDOLL_highMark(), 2) << "slot 3 is above the high mark";
    EXPECT_EQ(RAGDOLL_slotFlag(3), RAGDOLL_SLOT_FREE);
    EXPECT_EQ(c->ragdoll.slot, -1);
    EXPECT_EQ(c->ragdoll.state, RAGDOLL_STATE_NONE);
    // The mark falls from 2 to 1 although b still holds slot 1, so it cannot be read as the index
    // of the last slot in use.
    RAGDOLL_release(&a->ragdoll);
    EXPECT_EQ(RAGDOLL_highMark(), 1);
    EXPECT_EQ(RAGDOLL_slotFlag(0), RAGDOLL_SLOT_FREE);
    EXPECT_EQ(RAGDOLL_slotOwner(0), nullptr);
}

// The request must start from an empty queue with no fade running, or the older request or the
// fade would compete with the death animation.
TEST_F(RagdollLevel, AnAnimatedDeathQueuesTheDeathRequest) {
    // A cross-fade in progress (or none), a pending request and every flag set: the death ends
    // the fade, empties the ring and leaves the death request alone in it.
    for (bool blending : {false, true}) {
        CORPSE* p = person(VEC3{-3, 0, 0}, CELL_ENTITY_CORPSE);
        CHARANIM* a = p->animation;
        ANIMSLOT& slot = a->base;
        if (blending) {
            slot.current = &slot.controllers[0];
            slot.incoming = &slot.controllers[1];
            slot.idA = 20;
            slot.idB = 21;
            // Built in the slot's own storage with placement new, so ending the fade must not hand
            // this pointer to delete.
            slot.blend = new (slot.blendStorage) ANM_BLENDCONTROLLER(slot.current, 0, slot.incoming, 1, 0, 4);
        }
        a->base.flagsB = 0xFFFF;
        // Request 30 must be gone afterwards: the checks on the queue find one entry, and its id
        // is 77.
        ANIM_queueRequest(&slot.queue, 30, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
        RAGDOLL_startCorpse(p, &p->ragdoll, 77);
        EXPECT_EQ(p->ragdoll.state, RAGDOLL_STATE_ANIMATED);
        EXPECT_EQ(p->ragdoll.landed, 1);
        EXPECT_FLOAT_EQ(p->ragdoll.settleTimer, 5.0f);
        EXPECT_EQ(slot.blend, nullptr);
        EXPECT_EQ(slot.incoming, nullptr);
        // The fade ended: the incoming animation became the current one, and only a current
        // controller loses the wait bit.
        EXPECT_EQ(slot.idA, blending ? 21 : -1);
        EXPECT_EQ(slot.flagsA, blending ? 0x200u & ~0x40u : 0x200u);
        EXPECT_EQ(slot.flagsB, 0x200u);
        EXPECT_EQ(slot.queue.read, 0);
        // Entry 0 is meaningful only if something was written, hence the assertion before it is
        // read.
        ASSERT_EQ(slot.queue.write, 1);
        const ANIM_REQUEST& r = slot.queue.entries[0];
        EXPECT_EQ(r.id, 77);
        EXPECT_EQ(r.flags, 1u);
        EXPECT_FLOAT_EQ(r.timer, 0.1f);
        // 0.1 s at the library's tick (at least 1/30 s) in frames.
        const float tick = std::fmax(ANM_getSystem()->frameTime, 1.0f / 30.0f);
        // At the fixture's tick of 1/30 s this is 0.1 * 30 = 3 frames.
        EXPECT_FLOAT_EQ(r.blendDuration, 0.1f / tick);
        EXPECT_FLOAT_EQ(r.blendStart, 0.0f);
        EXPECT_FLOAT_EQ(r.blendEnd, 1.0f);
        EXPECT_FLOAT_EQ(r.startTime, 0.0f);
    }
}

TEST_F(RagdollLevel, OnlyPeopleAndCorpsesDie) {
    for (uint32_t type : {CELL_ENTITY_FURNITURE, CELL_ENTITY_CAR, CELL_ENTITY_PICKUP}) {
        CORPSE* p = person(VEC3{-3, 0, 0}, type);
        RAGDOLL_start(p, &p->ragdoll, RAGDOLL_MODE_ORDINARY, 1, VEC3{});
        RAGDOLL_startCorpse(p, &p->ragdoll, 1);
        EXPECT_EQ(p->ragdoll.state, RAGDOLL_STATE_NONE) << type;
        EXPECT_EQ(p->animation->base.queue.write, 0) << type;
    }
    EXPECT_EQ(RAGDOLL_highMark(), 0);
    EXPECT_EQ(RAGDOLL_slotFlag(0), RAGDOLL_SLOT_FREE);
}

TEST_F(RagdollLevel, WithoutARigAWorldOrASkeletonEveryDeathIsAnimated) {
    enum Lack { NO_RIG, NO_WORLD, NO_SKELETON };
    for (Lack lack : {NO_RIG, NO_WORLD, NO_SKELETON}) {
        CORPSE* p = person(VEC3{-3, 0, 0});
        // Kept so that the pointer can be put back; the next round and TearDown need the world
        // again.
        SIM* world = SIM_world;
        if (lack == NO_RIG) {
            writeHostFile("chars/global/cribs.ini", "[body]\nname Broken\nactive 1\nparent World\n");
            CRIBS_init();
        }
        if (lack == NO_WORLD) SIM_world = nullptr;
        if (lack == NO_SKELETON) {
            LM_Instance* body = p->animation->model.instance;
            ANM_freeSkeleton(body->animation);
            // Cleared after the free so that the start finds no skeleton instead of a pointer to
            // released memory.
            body->animation = nullptr;
        }
        RAGDOLL_start(p, &p->ragdoll, RAGDOLL_MODE_ANY_SLOT, 1, VEC3{});
        EXPECT_EQ(p->ragdoll.state, RAGDOLL_STATE_ANIMATED) << lack;
        // Runs before the world is put back, because the update too must cope with a null world.
        RAGDOLL_update(1.0f / 30.0f);  // nothing to step, nothing read
        SIM_world = world;
    }
}

TEST_F(RagdollLevel, ADeletedOwnerGivesItsSlotBack) {
    RAGDOLL_setLimit(2);
    CORPSE* p = person(VEC3{-3, 0, 1});
    RAGDOLL_start(p, &p->ragdoll, RAGDOLL_MODE_ORDINARY, 1, VEC3{});
    ASSERT_EQ(p->ragdoll.slot, 0);
    // Destroying the corpse is the only thing that frees the slot here; RAGDOLL_release is not
    // called. From this point p dangles, and the update below must not reach it through the slot.
    people.clear();
    EXPECT_EQ(RAGDOLL_slotFlag(0), RAGDOLL_SLOT_FREE);
    EXPECT_EQ(RAGDOLL_slotOwner(0), nullptr);
    EXPECT_EQ(RAGDOLL_highMark(), 0);
    RAGDOLL_update(1.0f / 30.0f);
    CORPSE* q = person(VEC3{-3, 0, 1});
    RAGDOLL_start(q, &q->ragdoll, RAGDOLL_MODE_ORDINARY, 1, VEC3{});
    EXPECT_EQ(q->ragdoll.slot, 0);
}

// Starting velocity is the bones' displacement over one tick divided by the tick, plus the
// velocity passed in. Without it a running character would drop from a standstill.
TEST_F(RagdollLevel, SeedingTakesTheBonesMotionOverOneTickPlusTheEntityVelocity) {
    CORPSE* p = person(VEC3{-3, 0, 1});
    const float tick = ANM_getSystem()->frameTime;
    // Root motion kept in the pose: every bone moves by the root delta of the tick.
    ANIM_setRootMode(p->animation, 1);
    // A delta of 0.1 * tick divided by the tick gives 0.1 along y, so with the passed (1, 0, 0)
    // each body starts at (1, 0.1, 0). All bones shift alike, so no spin arises.
    CHARMODEL_skeleton(&p->animation->model)->root.position = VEC3{0.0f, 0.1f * tick, 0.0f};
    RAGDOLL_start(p, &p->ragdoll, RAGDOLL_MODE_ORDINARY, 1, VEC3{1.0f, 0.0f, 0.0f});
    const CRIB* crib = RAGDOLL_slotCrib(p->ragdoll.slot);
    for (int32_t k = 0; k < crib->liveBodyCount; ++k) {
        const RIGIDBODY& b = crib->liveBodies[k];
        EXPECT_NEAR(b.velocity.x, 1.0f, 1e-3f) << k;
        EXPECT_NEAR(b.velocity.y, 0.1f, 1e-3f) << k;
        EXPECT_FLOAT_EQ(b.angularVelocity.z, 0.0f);
        EXPECT_FLOAT_EQ(b.linearDampingTime, 10.0f);
        EXPECT_FLOAT_EQ(b.angularDampingTime, 0.1f);
    }
    // The bodies sit where the pose puts them: the pelvis on bone 2.
    const MATRIX& pelvis = CHARMODEL_skeleton(&p->animation->model)->pose[0][2];
    // Body and bone numbers differ: the pelvis is body 1 but bone 2. The added 1.0 is the height
    // at which the person stands, as the pose is relative to the model.
    EXPECT_NEAR(crib->liveBodies[1].position.z, pelvis.m[3][2] + 1.0f, 0.05f);

    // No tick length: the entity's velocity alone, clamped.
    ANM_getSystem()->frameTime = 0.0f;
    CORPSE* q = person(VEC3{1, 0, 1});
    RAGDOLL_start(q, &q->ragdoll, RAGDOLL_MODE_ORDINARY, 1, VEC3{30.0f, 0.0f, -2.0f});
    ANM_getSystem()->frameTime = tick;
    const CRIB* second = RAGDOLL_slotCrib(q->ragdoll.slot);
    for (int32_t k = 0; k < second->liveBodyCount; ++k) {
        EXPECT_FLOAT_EQ(second->liveBodies[k].velocity.x, 20.0f);
        EXPECT_FLOAT_EQ(second->liveBodies[k].velocity.z, -2.0f);
    }
}

TEST_F(RagdollLevel, ARagdollThatNeverLandsIsReleasedAfterTenSeconds) {
    CORPSE* p = person(VEC3{-3, 2, 1});
    p->groundHeight = -50.0f;
    RAGDOLL_start(p, &p->ragdoll, RAGDOLL_MODE_ORDINARY, 1, VEC3{});
    int32_t frames = 0;
    // The cap of 400 frames ends the loop should the release never come.
    while (p->ragdoll.state == RAGDOLL_STATE_RAGDOLL && frames < 400) {
        ragdollFrame();
        ++frames;
    }
    // 300 frames of three sub-steps of 0.011111 s make 9.9999 s.
    EXPECT_GE(frames, 300);
    // One frame more is allowed because 9.9999 s is just short of ten and rounding decides which
    // frame crosses it.
    EXPECT_LE(frames, 301);
    EXPECT_EQ(RAGDOLL_slotFlag(0), RAGDOLL_SLOT_FREE);
    EXPECT_EQ(bodyfalls(), 0);
}

// The delete request only stops the stepping. The slot stays taken until the owner is destroyed or
// releases it, so it cannot pass to another body while the owner still refers to it.
TEST_F(RagdollLevel, AnOwnerGoingAwayIsSkippedButKeepsItsSlot) {
    CORPSE* p = person(VEC3{-3, 2, 1});
    RAGDOLL_start(p, &p->ragdoll, RAGDOLL_MODE_ORDINARY, 1, VEC3{});
    const VEC3 before = RAGDOLL_slotCrib(0)->liveBodies[0].position;
    p->flags |= ENTITY_FLAG_DELETE_REQUESTED;
    // Ten frames are a third of a second, long enough for a body that was still stepped to fall
    // visibly.
    for (int i = 0; i < 10; ++i) RAGDOLL_update(1.0f / 30.0f);
    EXPECT_EQ(RAGDOLL_slotCrib(0)->liveBodies[0].position.z, before.z);
    EXPECT_EQ(RAGDOLL_slotFlag(0), RAGDOLL_SLOT_IN_USE);
}

}  // namespace
