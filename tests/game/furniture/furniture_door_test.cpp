/*
 * Drives one furniture door through FURNITURE_DOORS and checks the results in three places: the
 * door record, the portal's flags and the instance's render matrix. Some cases pose the door
 * directly by amount, while others push it and step Update through opening, waiting and closing.
 * The record's amount and applied travel must agree with the matrix, and the portal must show open
 * and fully open only while the door is so. The last case swaps the door for a timed slide on the
 * same instance.
 */
#include "game/furniture/furniture_door.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/maths/matrix.h"
#include "furniture_engine_models.h"
#include "game/cells/portal.h"
#include "game/furniture/furniture.h"
#include "physics/collision_material.h"

namespace {

// A door instance of its own (no manager) at the origin, facing +x, kept by a portal of its own.
class FurnitureDoor : public ::testing::Test {
protected:
    // The pool and model cache must be open before the template is made, and renderInstance must
    // be set before any door call moves the matrix that the tests read.
    void SetUp() override {
        furntest::openModelCache();
        model = furntest::nodeTemplate({{"door", {}}});
        door = std::make_unique<FURNITURE>(nullptr, "door01");
        door->renderInstance = LMINSTANCE_create(model);
        record = FURNITURE_DOORS::MakeDoor(door.get(), &portal);
    }
    // Teardown runs in reverse: the door goes first because its render instance was made from the
    // template, and the cache closes last.
    void TearDown() override {
        door.reset();
        LMINSTANCE_destroy(model);
        furntest::closeModelCache();
    }
    // Runs the instance's update for a number of steps.
    void run(float seconds, float dt = 0.05f) {
        // The small tolerance keeps rounding in the summed float from adding a step: 0.6 s at 0.05
        // gives 12 updates, not 13.
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt) door->Update(dt);
    }
    const MATRIX& world() const { return *FURNITURE_renderMatrix(door.get()); }

    LM_Instance* model = nullptr;
    PORTAL portal{};
    std::unique_ptr<FURNITURE> door;
    // Belongs to the door instance, so the fixture doesn't free it; it is valid only while the
    // door hook is in place.
    FURNITURE_DOOR* record = nullptr;
};

TEST_F(FurnitureDoor, DefaultsAndAccessors) {
    EXPECT_EQ(door->updateHook, &FURNITURE_DOORS::DoorUpdate);
    EXPECT_EQ(door->ownsParameters, 1u);
    EXPECT_EQ(FURNITURE_DOORS::GetFullTravel(door.get()), 90.0f);
    EXPECT_EQ(FURNITURE_DOORS::GetFullAmount(door.get()), 0.5f);
    EXPECT_EQ(FURNITURE_DOORS::GetAutoCloseTime(door.get()), 5.0f);
    EXPECT_EQ(FURNITURE_DOORS::GetMotion(door.get()), DOOR_SWING);
    FURNITURE_DOORS::SetAutoCloseTime(door.get(), 2.0f);
    EXPECT_EQ(record->autoCloseTime, 2.0f);
}

TEST_F(FurnitureDoor, OpeningTheOtherWaySwingsBackwardsWithoutFullyOpenFlag) {
    // The sign picks the direction and the size is the amount: 0.5 equals the full amount, so the
    // whole travel of 90 is applied, negated.
    FURNITURE_DOORS::OpenDoorTowards(door.get(), -0.5f);
    EXPECT_FLOAT_EQ(record->applied, -90.0f);
    EXPECT_EQ(record->direction, -1.0f);
    EXPECT_EQ(portal.flags & PORTAL_FLAG_OPEN, PORTAL_FLAG_OPEN);
    EXPECT_EQ(portal.flags & PORTAL_FLAG_FULLY_OPEN, 0u);  // 0.5 is compared against the travel of 90
    // A quarter turn: the local x axis now lies along world y.
    EXPECT_NEAR(std::fabs(world().m[0][1]), 1.0f, 1e-5f);
    EXPECT_NEAR(world().m[0][0], 0.0f, 1e-5f);

    FURNITURE_DOORS::OpenDoorTowards(door.get(), 0.0f);
    EXPECT_EQ(portal.flags, 0u);
    EXPECT_NEAR(world().m[0][0], 1.0f, 1e-5f);  // turned back
}

TEST_F(FurnitureDoor, PushedDoorOpensThenClosesAfterFiveSeconds) {
    FURNITURE_DOORS::PushDoor(door.get(), 1.0f, 1.0f, nullptr);
    EXPECT_EQ(record->state, DOOR_START_OPENING);
    run(0.6f);
    EXPECT_EQ(record->state, DOOR_IDLE);
    EXPECT_EQ(record->amount, 0.5f);
    EXPECT_FLOAT_EQ(record->applied, 90.0f);
    EXPECT_EQ(portal.flags, PORTAL_FLAG_OPEN | PORTAL_FLAG_FULLY_OPEN);
    run(4.8f);
    EXPECT_EQ(record->state, DOOR_IDLE);  // still within the auto-close time
    // Opening ends at most 0.6 s after the push, so the 5 s wait must run out between 5.4 s and
    // 5.7 s.
    run(0.3f);
    EXPECT_EQ(record->state, DOOR_CLOSING);
    EXPECT_EQ(portal.flags & PORTAL_FLAG_FULLY_OPEN, 0u);
    run(0.6f);
    EXPECT_EQ(record->state, DOOR_IDLE);
    EXPECT_EQ(record->amount, 0.0f);
    EXPECT_EQ(portal.flags, 0u);
    EXPECT_NEAR(world().m[0][0], 1.0f, 1e-5f);
}

TEST_F(FurnitureDoor, ALockedPortalKeepsTheDoorOpenAndAPushRestartsTheTimer) {
    FURNITURE_DOORS::PushDoor(door.get(), 1.0f, 1.0f, nullptr);
    run(0.6f);
    run(4.0f);
    FURNITURE_DOORS::PushDoor(door.get(), 1.0f, 1.0f, nullptr);  // fully open: timer back to 0
    EXPECT_EQ(record->timer, 0.0f);
    // Without the restart the wait would stand at 4.0 + 4.5 = 8.5 s, well past the 5 s limit.
    run(4.5f);
    EXPECT_EQ(record->state, DOOR_IDLE);
    portal.flags |= PORTAL_FLAG_LOCKED;
    run(10.0f);
    EXPECT_EQ(record->state, DOOR_IDLE);
    EXPECT_EQ(record->amount, 0.5f);
    portal.flags &= ~PORTAL_FLAG_LOCKED;
    run(0.7f);
    EXPECT_EQ(record->state, DOOR_CLOSING);
}

TEST_F(FurnitureDoor, SlidingKindsMoveAlongTheirAxisAndZIgnoresDirection) {
    struct Case {
        uint32_t motion;
        float direction;
        VEC3 expected;
    };
    const Case cases[] = {
        {DOOR_SLIDE_X, 1.0f, {-2.0f, 0.0f, 0.0f}},
        {DOOR_SLIDE_Y, -1.0f, {0.0f, 2.0f, 0.0f}},
        {DOOR_SLIDE_Z, -1.0f, {0.0f, 0.0f, -2.0f}},
    };
    for (const Case& c : cases) {
        MATRIX identity;
        MAT_identity(&identity);
        FURNITURE_setRenderMatrix(door.get(), identity);
        // Reset together with the matrix, so each case starts with no travel recorded and none in
        // the pose.
        record->applied = 0.0f;
        FURNITURE_DOORS::SetMotion(door.get(), c.motion);
        FURNITURE_DOORS::SetFullTravel(door.get(), 2.0f);
        record->direction = c.direction;
        FURNITURE_DOORS::SetDoorAmount(door.get(), 0.5f);
        EXPECT_NEAR(world().m[3][0], c.expected.x, 1e-6f) << c.motion;
        EXPECT_NEAR(world().m[3][1], c.expected.y, 1e-6f) << c.motion;
        EXPECT_NEAR(world().m[3][2], c.expected.z, 1e-6f) << c.motion;
    }
}

TEST_F(FurnitureDoor, SlideHookMovesUntilItsTimeRunsOut) {
    FURNITURE_SLIDE slide{0.5f, 2.0f, {0.0f, 0.0f, 1.0f}};
    FURNITURE_DOORS::SetSlideHook(door.get(), &slide);
    EXPECT_EQ(door->ownsParameters, 0u);  // the door record went with the hook change
    // Eight updates run but the 0.5 s slide uses only four, so the rest must leave the door where
    // it stopped.
    run(1.0f, 0.125f);
    EXPECT_NEAR(world().m[3][2], 1.0f, 1e-5f);  // four steps of 0.25
    EXPECT_EQ(door->updateHook, nullptr);
    EXPECT_EQ(door->parameters, nullptr);
}

}  // namespace
