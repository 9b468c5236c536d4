// Hits, pushes and blasts on limp bodies, and the touches of nearby furniture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "collide/primitive.h"
#include "game/entities/entity_flags.h"
#include "ragdoll_fixture.h"

namespace {

// A limp body here is a real ragdoll from RAGDOLL_start whose bodies are then overwritten, so
// distances, forces and speeds are exact numbers instead of results of the rest pose. The helpers
// write into the slot's own rig, the one the hit functions reach through the ragdoll.
class RagdollHits : public RagdollLevel {
protected:
    // A limp character high in the hall whose bodies the test then places.
    CORPSE* limp(const VEC3& at = VEC3{-3.0f, 2.0f, 2.0f}, uint32_t type = CELL_ENTITY_CHARACTER) {
        CORPSE* p = person(at, type);
        RAGDOLL_start(p, &p->ragdoll, RAGDOLL_MODE_ANY_SLOT, 1, VEC3{});
        // ASSERT cannot be used in a function that returns a value, so a failed start is only
        // recorded and the test goes on.
        EXPECT_EQ(p->ragdoll.state, RAGDOLL_STATE_RAGDOLL);
        return p;
    }

    // Needs a ragdoll that holds a slot, since the index is -1 after a release. Writes through the
    // reference change the rig the ragdoll code itself works on.
    static CRIB& rigOf(CORPSE* p) { return *RAGDOLL_slotCrib(p->ragdoll.slot); }

    // Body k at (k, 0, distance(k)): the x axis passes each centre at its distance.
    template <typename Distance>
    static void lineUp(CRIB& rig, Distance distance) {
        // Only the positions change. A test that also depends on the collision shapes has to run
        // RAGDOLL_update afterwards to bring them along.
        for (int32_t k = 0; k < rig.liveBodyCount; ++k) {
            rig.liveBodies[k].position = VEC3{static_cast<float>(k), 0.0f, distance(k)};
        }
    }

    // Zeroes what the start seeded and what an earlier case left, so that the next expectation can
    // read the fields as the effect of one call.
    static void clearMotion(CRIB& rig) {
        for (int32_t k = 0; k < rig.liveBodyCount; ++k) {
            rig.liveBodies[k].force = VEC3{};
            rig.liveBodies[k].velocity = VEC3{};
            rig.liveBodies[k].angularVelocity = VEC3{};
        }
    }
};

// The hit function measures how far each body centre lies from the line and returns the row of the
// nearest one in reach, or -1. Since lineUp puts body k at x = k, the x of the returned point
// tells which body was met.
TEST_F(RagdollHits, AHitLineFindsTheNearestPartWithinReach) {
    CORPSE* p = limp();
    CRIB& rig = rigOf(p);
    const VEC3 d{1.0f, 0.0f, 0.0f};
    const VEC3 o{-5.0f, 0.0f, 0.0f};
    struct Case {
        const char* what;
        float (*distance)(int32_t);
        int32_t row;
    };
    // In the second case body 10 is at 0.7 - 0.10 = 0.6 and wins over body 9 at 0.61. In the last
    // case bodies 3 and 4 tie at 0.6 and the earlier row is kept.
    const Case cases[] = {
        {"chest nearest at 0.6", [](int32_t k) { return 0.6f + 0.01f * static_cast<float>(k); }, 0},
        {"left lower leg nearest at 0.6", [](int32_t k) { return 0.7f - 0.01f * static_cast<float>(k); }, 10},
        {"all at 0.75", [](int32_t) { return 0.75f; }, -1},
        {"both upper arms at 0.6", [](int32_t k) { return k == 3 || k == 4 ? 0.6f : 0.7f; }, 3},
    };
    for (const Case& c : cases) {
        lineUp(rig, c.distance);
        // The nines are a marker: a miss must leave the caller's point as it was.
        VEC3 at{9.0f, 9.0f, 9.0f};
        const int32_t row = RAGDOLL_hitBodyPart(d, o, &p->ragdoll, &at);
        EXPECT_EQ(row, c.row) << c.what;
        if (row >= 0) {
            EXPECT_EQ(at.x, static_cast<float>(RAGDOLL_bodyParts[row].body)) << c.what;
        } else {
            EXPECT_EQ(at.x, 9.0f) << c.what;
        }
    }
    EXPECT_STREQ(RAGDOLL_bodyParts[3].name, "RightUpperarm");
    // With every centre exactly on the line, distance cannot be the cause of the miss; only the
    // direction without length can.
    lineUp(rig, [](int32_t) { return 0.0f; });
    EXPECT_EQ(RAGDOLL_hitBodyPart(VEC3{}, o, &p->ragdoll, nullptr), -1) << "a zero direction";
    RAGDOLL animated{};
    animated.state = RAGDOLL_STATE_ANIMATED;
    EXPECT_EQ(RAGDOLL_hitBodyPart(d, o, &animated, nullptr), -1) << "no rig";
}

// The table of body parts has rows for the full rig, so a smaller rig must not be indexed by rows
// whose body it lacks. Chest, pelvis and head keep the indices 0, 1 and 2.
TEST_F(RagdollHits, ARigWithFewerBodiesSkipsTheRowsItLacks) {
    tools::CribRig small = tools::sampleCribRig();
    small.bodies.resize(3);  // chest, pelvis, head
    std::vector<tools::CribUniversal> kept;
    for (const tools::CribUniversal& u : small.universals) {
        bool ok = true;
        // A joint stays only if both its bodies and its parent survive the cut; otherwise the
        // written file would name a body it does not define.
        for (const std::string& name : {u.bodyA, u.bodyB, u.parent}) {
            ok = ok && (name == "Chest" || name == "Pelvis" || name == "Head");
        }
        if (ok) kept.push_back(u);
    }
    small.universals = kept;
    small.hinges.clear();
    writeHostFile("chars/global/cribs.ini", tools::writeCribsIni(small));
    // SetUp has already loaded the full rig, so the slots must be built again from the file just
    // written.
    CRIBS_init();
    ASSERT_EQ(RAGDOLL_slotCrib(0)->liveBodyCount, 3);
    CORPSE* p = limp();
    CRIB& rig = rigOf(p);
    lineUp(rig, [](int32_t) { return 3.0f; });
    EXPECT_EQ(RAGDOLL_hitBodyPart(VEC3{1, 0, 0}, VEC3{}, &p->ragdoll, nullptr), -1);
    // Moving the head alone to 0.1 from the line shows that a row present in the small rig is
    // still found after the misses at 3.0.
    rig.liveBodies[2].position = VEC3{0.0f, 0.0f, 0.1f};
    EXPECT_EQ(RAGDOLL_hitBodyPart(VEC3{1, 0, 0}, VEC3{}, &p->ragdoll, nullptr), 2);
    const float strength = 1.0f;
    // The line runs along y through x = 9, z = 9, far from all three bodies. With no part found
    // there is no factor to scale by, and even the velocity shared by all bodies stays zero.
    RAGDOLL_hit(&p->ragdoll, VEC3{0, 1, 0}, VEC3{9, 9, 9}, VEC3{0, 1, 0}, &strength, 1.0f, 1.0f);  // no part
    EXPECT_EQ(rig.liveBodies[0].velocity.y, 0.0f);
}

// A hit has two effects: a force on the part the line meets, scaled by that part's factor, and a
// velocity and spin given to every body. The spin has the same size as the force on the part.
TEST_F(RagdollHits, HitsScaleTheStrengthsByThePartAndPushEveryBody) {
    CORPSE* p = limp();
    CRIB& rig = rigOf(p);
    // Were the length of 2 not divided out, each expected value below would come out doubled.
    const VEC3 d{0.0f, 2.0f, 0.0f};  // not unit: the impulse normalises it
    const VEC3 through{0.0f, 0.0f, 0.0f};
    enum Kind { HIT, HIT_SCALED, PUSH };
    struct Case {
        Kind kind;
        float s1;  // expected force on the chest and angular velocity of every body
        float s2;  // expected velocity of every body
    };
    // The chest's factor is 100.
    const Case cases[] = {
        {HIT, 100.0f * 0.1f * 0.15f, 2.0f * 3.0f * 0.5f},
        {HIT_SCALED, 100.0f * 0.1f * 0.15f, 4.0f * 0.5f * 0.5f},
        {PUSH, 100.0f * 0.1f, 0.25f},
    };
    for (const Case& c : cases) {
        // The line is the y axis, so the chest is 0.1 away and the others at least 3, which makes
        // the chest the part whose factor applies.
        lineUp(rig, [](int32_t k) { return k == 0 ? 0.1f : 3.0f; });
        clearMotion(rig);
        const float strength = 0.1f;
        const float strengths[2] = {0.1f, 4.0f};
        switch (c.kind) {
            case HIT: RAGDOLL_hit(&p->ragdoll, d, through, d, &strength, 2.0f, 3.0f); break;
            case HIT_SCALED: RAGDOLL_hitScaled(&p->ragdoll, d, through, strengths, 0.5f); break;
            case PUSH: RAGDOLL_push(&p->ragdoll, d, through, 0.1f, 0.25f); break;
        }
        EXPECT_NEAR(rig.liveBodies[0].force.y, c.s1, 1e-4f) << c.kind;
        EXPECT_EQ(rig.liveBodies[1].force.y, 0.0f) << c.kind;
        for (int32_t k = 0; k < rig.liveBodyCount; ++k) {
            EXPECT_NEAR(rig.liveBodies[k].velocity.y, c.s2, 1e-4f) << c.kind << " body " << k;
            EXPECT_NEAR(rig.liveBodies[k].angularVelocity.y, std::fmin(c.s1, 25.12f), 1e-4f) << c.kind;
            EXPECT_EQ(rig.liveBodies[k].changed, 1);
        }
    }
    // The limits hold.
    clearMotion(rig);
    // The bodies are still lined up from the last case, so the chest is met again: 100 * 5 = 500
    // is cut to a spin of 25.12, and the velocity of 100 to 20.
    RAGDOLL_push(&p->ragdoll, d, through, 5.0f, 100.0f);
    EXPECT_FLOAT_EQ(rig.liveBodies[4].velocity.y, 20.0f);
    EXPECT_FLOAT_EQ(rig.liveBodies[4].angularVelocity.y, 25.12f);
    // A death that is not limp takes no hit.
    CORPSE* q = person(VEC3{1, 1, 0});
    RAGDOLL_start(q, &q->ragdoll, RAGDOLL_MODE_ANIMATED, 1, VEC3{});
    const float strength = 1.0f;
    RAGDOLL_hit(&q->ragdoll, d, through, d, &strength, 1.0f, 1.0f);
    RAGDOLL_push(&q->ragdoll, d, through, 1.0f, 1.0f);
}

// A line shape that meets a part pushes it and keeps a nearly settled ragdoll going by raising its
// settle timer; a miss changes neither.
TEST_F(RagdollHits, AShotLinePushesThePartItReaches) {
    CORPSE* p = limp();
    CRIB& rig = rigOf(p);
    RAGDOLL_update(1.0f / 30.0f);  // places the shapes
    clearMotion(rig);
    // Read after the update, because the update also moves the bodies.
    const VEC3 head = rig.liveBodies[2].position;
    struct Case {
        const char* what;
        VEC3 origin;
        float settleBefore;
        int32_t hit;
        float settleAfter;
    };
    const Case cases[] = {
        {"through the head", VEC3{head.x - 3.0f, head.y, head.z}, 0.5f, 1, 2.5f},
        {"a timer above 2 stays", VEC3{head.x - 3.0f, head.y, head.z}, 3.0f, 1, 3.0f},
        {"far above", VEC3{head.x - 3.0f, head.y, head.z + 5.0f}, 0.5f, 0, 0.5f},
    };
    for (const Case& c : cases) {
        clearMotion(rig);
        p->ragdoll.settleTimer = c.settleBefore;
        CLinePrimitive line;
        // The line runs from 3 before the head to 3 beyond it. Its length of 6 does not enter the
        // push, which stays 80 * 0.15 * 2 = 24.
        COLSHAPE_initLine(&line, c.origin, VEC3{6.0f, 0.0f, 0.0f});
        VEC3 at{};
        EXPECT_EQ(RAGDOLL_lineHitPart(&p->ragdoll, line, 2.0f, &at), c.hit) << c.what;
        EXPECT_FLOAT_EQ(p->ragdoll.settleTimer, c.settleAfter) << c.what;
        if (c.hit) {
            EXPECT_EQ(at.z, head.z) << c.what;
            EXPECT_NEAR(rig.liveBodies[2].force.x, 80.0f * 0.15f * 2.0f, 1e-3f) << c.what;
        }
    }
    // The box is centred on the head, so it is refused for its kind and not for missing.
    CBoxPrimitive box;
    COLSHAPE_initBox(&box, head, 1, 1, 1, nullptr);
    EXPECT_EQ(RAGDOLL_lineHitPart(&p->ragdoll, box, 1.0f, nullptr), 0) << "a box hits nothing";
}

TEST_F(RagdollHits, ABlastPushesTheWholeRigOnlyWhenItReachesABodyCentre) {
    CORPSE* p = limp();
    CRIB& rig = rigOf(p);
    lineUp(rig, [](int32_t) { return 0.0f; });
    // A zero frame gives no sub-step, so the bodies stay where lineUp put them.
    RAGDOLL_update(0.0f);
    clearMotion(rig);
    // 0.3 beside the chest: the chest's box (0.19 half wide) reaches into a
    // radius of 0.2, its centre does not.
    const VEC3 centre{-0.3f, 0.0f, 0.0f};
    RAGDOLL_forEachActive(centre, 10.0f, 0.2f);
    for (int32_t k = 0; k < rig.liveBodyCount; ++k) EXPECT_EQ(rig.liveBodies[k].force.x, 0.0f) << k;
    // Only the chest, 0.3 away, is inside 0.35; body 1 is already 1.3 away. Still every body gets
    // the full 10 along x, so one centre in reach is enough and the force does not fall off along
    // the rig.
    RAGDOLL_forEachActive(centre, 10.0f, 0.35f);
    for (int32_t k = 0; k < rig.liveBodyCount; ++k) {
        EXPECT_FLOAT_EQ(rig.liveBodies[k].force.x, 10.0f) << k;
        EXPECT_FLOAT_EQ(rig.liveBodies[k].force.y, 0.0f) << k;
    }
    // An owner going away is left alone.
    clearMotion(rig);
    p->flags |= ENTITY_FLAG_DELETE_REQUESTED;
    // The radius of 5 covers the chest easily, which leaves the owner's flag as the only reason
    // for no push.
    RAGDOLL_forEachActive(centre, 10.0f, 5.0f);
    EXPECT_EQ(rig.liveBodies[0].force.x, 0.0f);
}

// The ragdoll's update may only leave a force and a wake request on the crate. Moving it belongs
// to the world step, so the test checks the state between the two calls.
TEST_F(RagdollHits, TouchingARestingCrateWakesAndPushesItWhileOnlyTheRagdollMoves) {
    FURNITURE* box = crate(VEC3{-3.0f, 2.0f, 0.5f});
    ASSERT_FALSE(moving(box));
    const VEC3 before = box->body->position;
    // The legs reach into the crate's top.
    CORPSE* p = limp(VEC3{-3.0f, 2.0f, 0.62f});
    RAGDOLL_update(1.0f / 30.0f);
    // The list holds static shapes first and entity shapes after them, so a larger entity end
    // means at least one entity shape.
    EXPECT_GT(RAGDOLL_nearbyEntityEnd(), RAGDOLL_nearbyStaticEnd()) << "the crate's shape is listed";
    EXPECT_NE(box->stateBits & FURNITURE_STATE_WAKE, 0u);
    EXPECT_LT(box->body->force.z, 0.0f) << "pushed down by the legs";
    EXPECT_EQ(box->body->position.z, before.z);
    EXPECT_EQ(box->body->velocity.z, 0.0f);
    EXPECT_FALSE(moving(box));
    // The crate's body must not be named in the contacts left by the ragdoll's update; its share
    // of the touch reaches it as the force checked above.
    for (int32_t c = 0; c < SIM_world->contactCount; ++c) {
        EXPECT_NE(SIM_world->contacts[c].bodyA, box->body);
        EXPECT_NE(SIM_world->contacts[c].bodyB, box->body);
    }
    SIM_step(1.0f / 30.0f);
    EXPECT_TRUE(moving(box)) << "the world step wakes it";
    EXPECT_EQ(p->ragdoll.state, RAGDOLL_STATE_RAGDOLL);
}

TEST_F(RagdollHits, TheNearbyListTakesOnlyShapesNearTheRig) {
    FURNITURE* near = crate(VEC3{-2.0f, 2.0f, 0.5f});
    // The near crate is 1 from the ragdoll along x and this one 6, so it must stay off the list.
    FURNITURE* far = crate(VEC3{3.0f, 3.0f, 0.5f});
    ASSERT_NE(near, nullptr);
    ASSERT_NE(far, nullptr);
    limp(VEC3{-3.0f, 2.0f, 1.0f});
    RAGDOLL_update(1.0f / 30.0f);
    EXPECT_EQ(RAGDOLL_nearbyStaticEnd(), 0);
    EXPECT_EQ(RAGDOLL_nearbyEntityEnd(), 1) << "the near crate alone";
    EXPECT_EQ(RAGDOLL_nearbyCount(), 1);
}

// Depth times normal is subtracted where the body is bodyA and added where it is bodyB. The first
// two touches give (0, 0, -0.1) and (0.2, 0, 0); the third would show as 0.5 in y if foreign
// contacts were counted.
TEST_F(RagdollHits, TheContactPushSumsDepthTimesNormalAwayFromTheBody) {
    RIGIDBODY body{};
    RIGIDBODY other{};
    struct Touch {
        RIGIDBODY* a;
        RIGIDBODY* b;
        float depth;
        VEC3 normal;
    };
    const Touch touches[4] = {
        {&body, &other, 0.1f, VEC3{0, 0, 1}},
        {&other, &body, 0.2f, VEC3{1, 0, 0}},
        {&other, nullptr, 0.5f, VEC3{0, 1, 0}},  // not the body's
        {&body, nullptr, 0.0f, VEC3{0, 1, 0}},   // no depth
    };
    CONTACT contacts[4] = {};
    for (int i = 0; i < 4; ++i) {
        contacts[i].bodyA = touches[i].a;
        contacts[i].bodyB = touches[i].b;
        contacts[i].depth = touches[i].depth;
        contacts[i].normal = touches[i].normal;
    }
    const VEC3 push = RAGDOLL_contactPush(contacts, 4, &body);
    EXPECT_FLOAT_EQ(push.x, 0.2f);
    EXPECT_FLOAT_EQ(push.y, 0.0f);
    EXPECT_FLOAT_EQ(push.z, -0.1f);
}

TEST_F(RagdollHits, TheHeadingIsClearUnlessTheLevelStopsTheLine) {
    // Declared before the model, the template is destroyed after it, so the model does not outlive
    // the source of its instance.
    chartest::BareTemplate body;
    CHARMODEL model;
    CHARMODEL_setBody(&model, body.instance());
    MATRIX& world = *CHARMODEL_world(&model);
    world.m[3][0] = 0.5f;
    world.m[3][1] = -2.5f;
    world.m[3][2] = 0.3f;
    // The model faces +y; -90 degrees turns that to +x, up the ramp.
    EXPECT_FALSE(RAGDOLL_isHeadingClear(&world, hall, -90.0f, 3.0f));
    // The same length in the opposite direction is clear, so the sign of the angle matters and not
    // just the reach.
    EXPECT_TRUE(RAGDOLL_isHeadingClear(&world, hall, 90.0f, 3.0f));
    EXPECT_TRUE(RAGDOLL_isHeadingClear(&world, hall, 0.0f, 1.0f));
}

}  // namespace
