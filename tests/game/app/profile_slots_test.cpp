// The game's profiler slots: named at start-up, found by name, nested scopes
// counted once, disabled slots untouched.
#include "game/app/profile_slots.h"

#include <gtest/gtest.h>

namespace {

TEST(ProfileSlots, NamesLabelsAndLookUp) {
    PROFILE_initSlots();
    EXPECT_STREQ(PROFILE_getSlot(PROFILE_SLOT_MAIN)->label, "Main Loop");
    EXPECT_STREQ(PROFILE_getSlot(PROFILE_SLOT_FURN_MODEL)->label, "Furn>UpdateModel");
    EXPECT_EQ(PROFILE_findSlot("render"), PROFILE_getSlot(PROFILE_SLOT_RENDER));
    EXPECT_EQ(PROFILE_findSlot("constraints"), PROFILE_getSlot(PROFILE_SLOT_CONSTRAINTS));
    // Two slots share "target": the first is found, code keeps both by index.
    EXPECT_EQ(PROFILE_findSlot("target"), PROFILE_getSlot(PROFILE_SLOT_TARGET_TIME));
    EXPECT_EQ(PROFILE_findSlot("nothing"), nullptr);
    EXPECT_EQ(PROFILE_findSlot(nullptr), nullptr);  // every slot is named
    for (int i = 0; i < PROFILE_SLOT_COUNT; ++i) {
        EXPECT_EQ(PROFILE_getSlot(static_cast<PROFILE_SLOT>(i))->flags & PROFILE_SLOT_FLAGS, PROFILE_SLOT_FLAGS);
    }
}

TEST(ProfileSlots, NestedScopesCountOnceAndDisabledSlotsStayEmpty) {
    PROFILE_initSlots();
    PROFILE_COUNTER* level = PROFILE_getSlot(PROFILE_SLOT_LEVEL);
    const uint32_t calls = level->totalCalls;
    PROFILE_begin(PROFILE_SLOT_LEVEL);
    PROFILE_begin(PROFILE_SLOT_LEVEL);
    PROFILE_end(PROFILE_SLOT_LEVEL);
    EXPECT_EQ(level->totalCalls, calls);
    PROFILE_end(PROFILE_SLOT_LEVEL);
    EXPECT_EQ(level->totalCalls, calls + 1);
    EXPECT_EQ(level->depth, 0u);

    PROFILE_COUNTER* spline = PROFILE_getSlot(PROFILE_SLOT_SPLINE);
    spline->flags &= ~PROFILE_ENABLED;
    PROFILE_begin(PROFILE_SLOT_SPLINE);
    PROFILE_end(PROFILE_SLOT_SPLINE);
    EXPECT_EQ(spline->depth, 0u);
    EXPECT_EQ(spline->totalCalls, 0u);
    spline->flags |= PROFILE_ENABLED;
}

}  // namespace
