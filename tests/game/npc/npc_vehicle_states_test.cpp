// The passenger state on a car of a generated level: seated while the car drives, and once the
// car has arrived either the arrival event every frame (no "exit") or the way out.
#include <gtest/gtest.h>

#include <memory>

#include "../vehicles/car_fixture.h"
#include "game/characters/character.h"
#include "game/entities/entity_flags.h"
#include "game/entities/level_global_entities.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_state.h"
#include "game/npc/npc_state_records.h"

namespace {

class NpcPassenger : public CarLevel {
protected:
    void TearDown() override {
        rider_.reset();
        LEVEL::ClearGlobalEntities();
        CarLevel::TearDown();
    }
    // A rider with a brain and no model, seated in the car by the state's Enter.
    CHARACTER* seat(CCar* car, uint32_t flags) {
        rider_ = std::make_unique<CHARACTER>(nullptr, "rider");
        NPC_initBrainEmpty(&rider_->brain, rider_.get());
        record_ = NPC_PASSENGER_RECORD{car->nameId, flags, 0};
        NPC_enterState(&rider_->brain, NPC_STATE_PASSENGER, &record_);
        return rider_.get();
    }
    // Whether one update raised event_arrived.
    bool arrivedOnUpdate() {
        rider_->brain.raisedEvents = 0;
        rider_->brain.currentState->Update(0.1f, &record_);
        return (rider_->brain.raisedEvents & (1u << NPC_EVENT_ARRIVED)) != 0;
    }

    std::unique_ptr<CHARACTER> rider_;
    NPC_PASSENGER_RECORD record_{};
};

TEST_F(NpcPassenger, WithoutExitArrivalIsRaisedEveryFrameOnceTheCarHasArrived) {
    CCar* car = makeCar("van", carIni());
    ASSERT_EQ(LEVEL::AddGlobalEntity(car), 1);
    CHARACTER* rider = seat(car, 0);
    ASSERT_NE(rider->brain.currentState, nullptr);
    EXPECT_EQ(rider->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u) << "the car was found";
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(arrivedOnUpdate()) << "driving, frame " << frame;
    car->arrived = 1;
    for (int frame = 0; frame < 5; ++frame) EXPECT_TRUE(arrivedOnUpdate()) << "arrived, frame " << frame;
}

TEST_F(NpcPassenger, WithExitTheRiderGetsOutAndArrivalComesOnceItIsOut) {
    CCar* car = makeCar("van", carIni());
    ASSERT_EQ(LEVEL::AddGlobalEntity(car), 1);
    seat(car, NPC_VEHICLE_EXIT);
    car->arrived = 1;
    EXPECT_FALSE(arrivedOnUpdate()) << "the door opens first";
    EXPECT_TRUE(arrivedOnUpdate()) << "out (no animation to wait for)";
}

TEST_F(NpcPassenger, ACarThatIsNotThereMarksTheRiderForDeletion) {
    rider_ = std::make_unique<CHARACTER>(nullptr, "rider");
    NPC_initBrainEmpty(&rider_->brain, rider_.get());
    record_ = NPC_PASSENGER_RECORD{NAMEHASH_fromString("nocar"), 0, 0};
    NPC_enterState(&rider_->brain, NPC_STATE_PASSENGER, &record_);
    EXPECT_NE(rider_->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    EXPECT_FALSE(arrivedOnUpdate());
}

}  // namespace
