// The game's light records: name keys, point-light radii, the rise and fall of
// temporary lights, the reset at level load and what a record contributes.
#include "game/effects/lights.h"

#include <gtest/gtest.h>

#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/characters/point_lights.h"
#include "game/entities/entity_manager.h"

namespace {

// A slot of 0 to 7 is the number in the name less one. The parser answers -1 for the ambient light
// and also for a light number it can't use, -2 for the point record, -3 for "ambient2", and -99999
// for a name that is no key.
struct NameCase {
    const char* name;
    int32_t slot;
    int32_t lock;  // 7: left as the caller set it
};

// Case doesn't matter, but a key must end where its word ends: "point x" is a key and "pointx" is
// not. The lock suffix must match to the end as well, so "light4:lockx" still gives slot 3 but
// writes a lock of 0.
TEST(LightNames, KeysGiveTheirSlotsAndOnlyNumberedLightsWriteTheLock) {
    const NameCase cases[] = {
        {"light3:LOCK", 2, 1}, {"light1", 0, 0},   {"LIGHT8:lock", 7, 1},    {"light9", -1, 7},
        {"lightx", -1, 7},     {"point", -2, 7},   {"point x", -2, 7},       {"pointx", -99999, 7},
        {"ambient2", -3, 7},   {"ambient", -1, 7}, {"ambient2 hall", -3, 7}, {"lamp:12", -99999, 7},
        {"light2", 1, 0},      {"", -99999, 7},    {"light4:lockx", 3, 0},
    };
    for (const NameCase& c : cases) {
        // The parser writes only 0 or 1, so a 7 that survives the call proves the lock was not
        // touched.
        int32_t lock = 7;
        EXPECT_EQ(LIGHTS_parseLightName(c.name, &lock), c.slot) << c.name;
        EXPECT_EQ(lock, c.lock) << c.name;
    }
}

// The pool and the dynamic list belong to the module, not to a test, so each test starts from a
// reset and a new pool. The tests count list entries from zero and rely on that.
class PointLights : public testing::Test {
protected:
    void SetUp() override {
        LIGHTS_reset();
        pool = LIGHTS_createPointLightPool();
    }
    void TearDown() override { LIGHTS_freePointLightPool(); }
    POINTLIGHT* make(const char* name) { return ENTITY_MANAGER_new<POINTLIGHT>(pool, name); }
    ENTITY_MANAGER* pool = nullptr;
};

TEST_F(PointLights, RadiusComesFromTheDigitsAfterTheLastColon) {
    const struct {
        const char* name;
        float rangeSquared;
    } cases[] = {{"lamp:12", 144.0f}, {"lamp", 25.0f}, {"lamp:x", 25.0f}, {"a:3:2.5", 6.25f}, {":7", 25.0f}};
    for (const auto& c : cases) {
        POINTLIGHT* light = make(c.name);
        LIGHTS_initPointLight(c.name, {1.0f, 0.5f, 0.25f}, {1.0f, 2.0f, 3.0f}, light);
        EXPECT_EQ(light->rangeSquared, c.rangeSquared) << c.name;
        EXPECT_EQ(light->temporary, 0u);
        // A light that is not temporary has no rise or fall, so its effective range is the full
        // squared range.
        EXPECT_EQ(LIGHTS_effectiveRange(light), c.rangeSquared);
        VEC3 at;
        light->GetPosition(&at);
        EXPECT_EQ(at.y, 2.0f);
    }
}

// The light has a rise of 1 s and a fall of 1 s. Its squared range of 25 starts at half, grows
// linearly to full at age 1 and shrinks the same way: at age 0.5 it is 25 x (0.5 + 0.5 x 0.5) =
// 18.75, and at age 1.5 it is 18.75 again.
TEST_F(PointLights, TemporaryLightSwellsThenShrinksAndGoesPastItsTimes) {
    POINTLIGHT* light = make("Flash");
    LIGHTS_placePointLight(light, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 1.0f, 1.0f);
    EXPECT_EQ(LIGHTS_dynamicList()->count, 1);
    EXPECT_FLOAT_EQ(LIGHTS_effectiveRange(light), 12.5f);
    LIGHTS_frameStep(0.5f);
    EXPECT_EQ(LIGHTS_frameTime(), 0.5f);
    EXPECT_FLOAT_EQ(LIGHTS_effectiveRange(light), 25.0f * 0.75f);
    LIGHTS_frameStep(0.5f);
    EXPECT_FLOAT_EQ(LIGHTS_effectiveRange(light), 25.0f);
    LIGHTS_frameStep(0.5f);
    EXPECT_FLOAT_EQ(LIGHTS_effectiveRange(light), 25.0f * 0.75f);
    // Counted before the light expires, so that the last check shows its record was deleted and
    // not merely unlinked from the list.
    const int32_t records = ENTITY_MANAGER_liveRecords();
    // Steps of 0.5 add up to exactly 2 in floating point, so this lands on the limit itself; a
    // light goes only once its age is greater than rise plus fall.
    LIGHTS_frameStep(0.5f);  // age 2: not past its times yet
    EXPECT_EQ(LIGHTS_dynamicList()->count, 1);
    LIGHTS_frameStep(0.01f);
    EXPECT_EQ(LIGHTS_dynamicList()->count, 0);
    EXPECT_EQ(LIGHTS_dynamicList()->first, nullptr);
    EXPECT_EQ(ENTITY_MANAGER_liveRecords(), records - 1);
}

// Cell lists and the dynamic list link lights through the same cellNext field, so a light can be
// in only one of them. Placing must therefore unlink it from its cell first, or the cell's chain
// would run on into the dynamic list.
TEST_F(PointLights, PlacingMovesALightIntoTheDynamicListNewestFirstAndOnlyOnce) {
    CELL_ENTITY_LIST cellList = {nullptr, 0};
    POINTLIGHT* a = make("a");
    CELL_ENTITY::AddToList(&cellList, a);
    POINTLIGHT* b = make("b");
    LIGHTS_placePointLight(a, {}, {}, 0.1f, 0.1f);
    EXPECT_EQ(cellList.count, 0);
    LIGHTS_placePointLight(b, {}, {}, 0.1f, 0.1f);
    LIGHTS_placePointLight(a, {}, {}, 0.1f, 0.1f);  // already listed: keeps its place
    ASSERT_EQ(LIGHTS_dynamicList()->count, 2);
    EXPECT_EQ(LIGHTS_dynamicList()->first, b);
    EXPECT_EQ(b->cellNext, a);
    // Two lights expiring in one step: the walk reads each next before deleting.
    LIGHTS_frameStep(1.0f);
    EXPECT_EQ(LIGHTS_dynamicList()->count, 0);
}

TEST(LightRecords, ResetClearsTheTablesButKeepsTemplateAndAmbient) {
    // Type 1 is passed on purpose: the ambient record must still read back as type 0 below.
    LIGHTS_setSlot(-1, {0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 1.0f}, 1, 1.0f, 0.0f, 0.0f);
    LIGHTS_setSlot(2, {1.0f, 1.0f, 1.0f}, {0.0f, 3.0f, 0.0f}, 1, 1.0f, 2.0f, 3.0f);
    LIGHTS_setSlot(5, {1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, 0, 1.0f, 2.0f, 3.0f);
    LIGHTS_addDisplaceable(2);
    LIGHTS_setSnap();
    LIGHTS_reset();
    for (int32_t slot = 0; slot < 8; ++slot) {
        const LIGHT* light = LIGHTS_slotRecord(slot);
        EXPECT_EQ(light->active, 0u) << slot;
        EXPECT_EQ(light->tintWeight, 1.0f) << slot;
        VEC3 sum;
        // The tint weight is 1 after a reset and both inputs are non-zero, so a colour or map
        // weight left behind would show in the sum.
        LIGHTS_contribution(light, {1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}, &sum);
        EXPECT_EQ(sum.x + sum.y + sum.z, 0.0f) << slot;
    }
    EXPECT_EQ(LIGHTS_slotRecord(2)->type, 1u);  // the type word survives the clear
    EXPECT_EQ(LIGHTS_displaceableCount(), 0);
    // An index past the end of the list reads as -1, not as a stale slot.
    EXPECT_EQ(LIGHTS_displaceable(0), -1);
    EXPECT_EQ(LIGHTS_snap(), 0u);
    // Ambient records are always ordinary, and a level without one keeps the last.
    EXPECT_EQ(LIGHTS_slotRecord(-1)->active, 1u);
    EXPECT_EQ(LIGHTS_slotRecord(-1)->type, 0u);
    EXPECT_EQ(LIGHTS_slotRecord(-1)->colour.x, 0.5f);
}

// (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). The engine's axes take (x, -z, -y), which
// gives -0.8 for y and -0.6 for z.
TEST(LightRecords, SettingNormalisesAndTurnsTheDirectionIntoEngineAxes) {
    LIGHTS_reset();
    LIGHTS_setSlot(0, {1.0f, 1.0f, 1.0f}, {0.0f, 3.0f, 4.0f}, 0, 1.0f, 1.0f, 0.0f);
    const LIGHT* light = LIGHTS_slotRecord(0);
    EXPECT_FLOAT_EQ(light->direction.y, 0.6f);
    EXPECT_FLOAT_EQ(light->direction.z, 0.8f);
    EXPECT_FLOAT_EQ(light->engineDirection.y, -0.8f);
    EXPECT_FLOAT_EQ(light->engineDirection.z, -0.6f);
    EXPECT_EQ(LIGHTS_shadowDirection().z, 4.0f);  // raw, as given
    // A direction of zero length can't be normalised; it has to stay zero instead of turning into
    // NaN.
    LIGHTS_setSlot(1, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 0, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(LIGHTS_slotRecord(1)->direction.z, 0.0f);
    EXPECT_EQ(LIGHTS_slotRecord(9), nullptr);
}

// The sum is colour x own weight + colour x first input x tint weight + first input x second input
// x map weight. For x that is 0.2 x 0.5 + 0.2 x 0.5 x 2 + 0.5 x 1 x 3. The map term leaves out the
// light's own colour, so even a black light can contribute through it.
TEST(LightRecords, ContributionAddsOwnTintAndMapTerms) {
    LIGHT light = {};
    LIGHTS_setLight(&light, 0, {0.0f, 0.0f, 1.0f}, 0.5f, {0.2f, 0.4f, 1.0f}, 2.0f, 3.0f);
    VEC3 out;
    LIGHTS_contribution(&light, {0.5f, 1.0f, 0.0f}, {1.0f, 0.5f, 2.0f}, &out);
    EXPECT_FLOAT_EQ(out.x, 0.1f + 0.2f + 1.5f);
    EXPECT_FLOAT_EQ(out.y, 0.2f + 0.8f + 1.5f);
    EXPECT_FLOAT_EQ(out.z, 0.5f + 0.0f + 0.0f);
}

// Slots 4 to 7 are the alternatives of slots 0 to 3, each filled from the slot four below it. Slot
// 6 stays inactive because slot 2 was never set.
TEST(LightRecords, DefaultsFillOnlyInactiveAlternativesFromTheLevelTable) {
    LIGHTS_reset();
    LIGHTS_setSlot(0, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 0, 1.0f, 1.0f, 0.0f);
    LIGHTS_setSlot(1, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 0, 1.0f, 1.0f, 0.0f);
    LIGHTS_setSlot(5, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 0, 1.0f, 1.0f, 0.0f);
    LIGHTS_fillDefaults();
    EXPECT_EQ(LIGHTS_slotRecord(4)->colour.x, 1.0f);
    EXPECT_EQ(LIGHTS_slotRecord(5)->colour.z, 1.0f);  // its own, not slot 1's
    EXPECT_EQ(LIGHTS_slotRecord(6)->active, 0u);      // nothing to copy from
}

TEST(LightRecords, LevelObjectsFillSlotsNegateLockedDirectionsAndListDisplaceables) {
    LIGHTS_reset();
    const LIGHTS_OBJECT objects[] = {
        {"light1:lock", {}, {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, 1.0f, 0.0f, 0.0f, 1},
        {"light6", {}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1.0f, 0.0f, 0.0f, 1},  // slot 5: never displaced
        {"lamp", {}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1.0f, 0.0f, 0.0f, 1},    // not a key
        {"light2", {}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1.0f, 0.0f, 0.0f, 1},
        {"light3", {}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1.0f, 0.0f, 0.0f, 1},
        {"light4", {}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1.0f, 0.0f, 0.0f, 1},
        {"ambient", {}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1.0f, 0.0f, 0.0f, 1},  // a fifth: refused
    };
    // Load order matters: the displaceable list keeps it, and it holds four entries at most. Were
    // "ambient" loaded earlier, it would take the place of one of the numbered lights.
    for (const LIGHTS_OBJECT& object : objects) LIGHTS_loadLevelObject(object);
    EXPECT_EQ(LIGHTS_slotRecord(0)->type, 1u);
    EXPECT_EQ(LIGHTS_slotRecord(0)->direction.z, -1.0f);
    EXPECT_EQ(LIGHTS_slotRecord(5)->active, 1u);
    // Asserted, because the entries read next would be -1 in a shorter list.
    ASSERT_EQ(LIGHTS_displaceableCount(), 4);
    EXPECT_EQ(LIGHTS_displaceable(0), 0);
    // Entry 3 is still the slot of "light4", so the refused fifth light did not overwrite the last
    // entry.
    EXPECT_EQ(LIGHTS_displaceable(3), 3);
}

}  // namespace
