// The inventory: adding and removing weapons, ammunition, the hand queries and selection.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/weapons/inventory.h"
#include "weapons_fixture.h"

namespace {

class Inventory : public WeaponsTest {
protected:
    void TearDown() override {
        inventory.Clear();
        WeaponsTest::TearDown();
    }
    // Fills the named slots with Berettas' neighbours: each slot its own weapon.
    void fill(std::initializer_list<int32_t> slots) {
        static const char* const names[INVENTORY_SLOTS] = {"Beretta", "mossberg", "AK47", "BKNIFE", "Grenade"};
        for (int32_t slot : slots)
            ASSERT_EQ(inventory.AddWeapon(slot, NAMEHASH_fromString(names[slot]), 1, 0, nullptr), 1);
    }
    INVENTORY inventory;
};

TEST_F(Inventory, AddingAHeldWeaponOnlyAddsClips) {
    ASSERT_EQ(inventory.AddWeapon(-1, NAMEID("Beretta"), 2, 0, nullptr), 1);
    // Two clips with no loose rounds: one full clip in the gun and one in reserve.
    const GunInstance* gun = WEAPON::AsGun(inventory.GetSlot(0));
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->clip, 15);
    EXPECT_EQ(gun->reserve, 15);
    EXPECT_EQ(inventory.AddWeapon(-1, NAMEID("Beretta"), 1, 0, nullptr), 1);
    EXPECT_EQ(inventory.GetSlot(1), nullptr);
    EXPECT_EQ(gun->reserve, 30);
    EXPECT_EQ(ARMOURY::InstanceCount(), 1);
    EXPECT_EQ(inventory.FindSlotByName("BERETTA"), 0);
    EXPECT_EQ(inventory.GetWeaponByName("mossberg"), nullptr);
}

TEST_F(Inventory, AddingToAFullInventoryOrAnUnknownIdDoesNothing) {
    fill({0, 1, 2, 3, 4});
    load("[gun spare]\nclip_size 3\nclips 1\n");
    EXPECT_EQ(inventory.AddWeapon(-1, NAMEID("spare"), 1, 0, nullptr), 0);
    EXPECT_EQ(inventory.AddWeapon(7, NAMEID("spare"), 1, 0, nullptr), 0);
    inventory.RemoveWeapon(NAMEID("AK47"));
    EXPECT_EQ(inventory.AddWeapon(-1, NAMEID("nosuch"), 1, 0, nullptr), 0);
    EXPECT_EQ(inventory.AddWeapon(-1, NAMEID("spare"), 1, 0, nullptr), 1);
    EXPECT_EQ(inventory.FindSlot(NAMEID("spare")), 2);
    EXPECT_EQ(ARMOURY::InstanceCount(), 5);
    inventory.Clear();
    EXPECT_EQ(ARMOURY::InstanceCount(), 0);
    EXPECT_EQ(inventory.current[0], -1);
}

TEST_F(Inventory, EmptyHandQueries) {
    EXPECT_EQ(inventory.GetWeaponClass(0), WEAPON_CLASS_OTHER);
    EXPECT_EQ(inventory.GetKind(0), INVENTORY_NONE);
    EXPECT_EQ(inventory.GetHandMode(1), INVENTORY_NONE);
    EXPECT_EQ(inventory.GetClipRounds(0), 0);
    EXPECT_EQ(inventory.IsReloading(0), 0);
    EXPECT_EQ(inventory.IsReadyToFire(0), 0);
    EXPECT_EQ(inventory.IsSingleShotSight(0), 1);
    VEC3 where;
    EXPECT_EQ(inventory.GetHandModelPosition(0, &where), 0);
    EXPECT_EQ(inventory.HasUsableWeapon(), 0);
    FIRE_REQUEST request;
    request.target = VEC3{10.0f, 0.0f, 1.0f};
    EXPECT_EQ(inventory.Fire(0, request), 0);

    fill({2, 3});
    EXPECT_EQ(inventory.HasMelee(), 1);
    EXPECT_EQ(inventory.HasUsableWeapon(), 1);
    inventory.SelectSlot(0, 2);
    EXPECT_EQ(inventory.GetKind(0), WEAPON_KIND_GUN);
    EXPECT_EQ(inventory.GetHandMode(0), WEAPON_HAND_BOTH_FIXED);
    EXPECT_EQ(inventory.IsSingleShotSight(0), 0);
    EXPECT_EQ(inventory.GetClipRounds(0), 30);
    EXPECT_EQ(inventory.Fire(0, request), 1);
    EXPECT_EQ(inventory.GetClipRounds(0), 29);
}

TEST_F(Inventory, SelectNextNeverWrapsAndPreviousDoes) {
    fill({0, 3});
    ASSERT_EQ(inventory.SelectSlot(0, 3), 1);
    EXPECT_EQ(inventory.SelectNext(0), 0);
    EXPECT_EQ(inventory.current[0], 3);

    INVENTORY other;
    other.AddWeapon(2, NAMEID("AK47"), 1, 0, nullptr);
    other.AddWeapon(0, NAMEID("Beretta"), 1, 0, nullptr);
    ASSERT_EQ(other.SelectSlot(0, 0), 1);
    // From 0: slots 4 and 3 are empty, 2 is taken.
    EXPECT_EQ(other.SelectPrevious(0), 1);
    EXPECT_EQ(other.current[0], 2);
    EXPECT_EQ(other.previous[0], 0);
    other.Holster(0);
    EXPECT_EQ(other.SelectPrevious(0), 0);  // an empty hand has nothing to step from
    other.Clear();

    INVENTORY far;
    far.AddWeapon(1, NAMEID("Beretta"), 1, 0, nullptr);
    far.AddWeapon(0, NAMEID("mossberg"), 1, 0, nullptr);
    far.SelectSlot(0, 0);
    // From 0 the previous three are 4, 3 and 2: slot 1 is out of reach.
    EXPECT_EQ(far.SelectPrevious(0), 0);
    far.Clear();
}

TEST_F(Inventory, BestGunLooksAtTheFirstThreeSlotsOnly) {
    inventory.AddWeapon(0, NAMEID("Beretta"), 1, 0, nullptr);   // 15 rounds
    inventory.AddWeapon(1, NAMEID("mossberg"), 3, 0, nullptr);  // 18
    load("[gun big]\nclip_size 100\nclips 2\n");
    inventory.AddWeapon(4, NAMEID("big"), 2, 0, nullptr);  // 200, in slot 4
    EXPECT_EQ(inventory.SelectBestGun(0), 1);
    EXPECT_EQ(inventory.current[0], 1);

    // An equal count keeps the lower slot; empty guns are never best.
    INVENTORY tied;
    tied.AddWeapon(2, NAMEID("Beretta"), 1, 0, nullptr);
    tied.AddWeapon(1, NAMEID("AK47"), 0, 15, nullptr);
    EXPECT_EQ(tied.SelectBestGun(0), 1);
    EXPECT_EQ(tied.current[0], 1);
    tied.Clear();
    INVENTORY dry;
    dry.AddWeapon(0, NAMEID("Beretta"), 0, 0, nullptr);
    EXPECT_EQ(dry.SelectBestGun(0), 0);
    dry.Clear();
}

TEST_F(Inventory, HolsterThenToggleBringsBackTheWeapon) {
    fill({0, 2});
    inventory.SelectSlot(0, 2);
    inventory.Holster(0);
    EXPECT_EQ(inventory.current[0], -1);
    inventory.Toggle(0);
    EXPECT_EQ(inventory.current[0], 2);

    // Without a previous slot, toggle selects the next one.
    INVENTORY fresh;
    fresh.AddWeapon(1, NAMEID("mossberg"), 1, 0, nullptr);
    fresh.Toggle(0);
    EXPECT_EQ(fresh.current[0], 1);
    // Selecting an id not held puts the hand's weapon away.
    fresh.Select(0, NAMEID("nosuch"));
    EXPECT_EQ(fresh.current[0], -1);
    EXPECT_EQ(fresh.previous[0], 1);
    fresh.Select(0, NAMEID("mossberg"));
    EXPECT_EQ(fresh.current[0], 1);
    EXPECT_EQ(fresh.DetachHandModel(0), nullptr);
    EXPECT_EQ(fresh.current[0], -1);
    fresh.Clear();
}

TEST_F(Inventory, InfiniteAmmunitionAndBoxes) {
    inventory.AddWeapon(0, NAMEID("Beretta"), 0, 3, nullptr);
    inventory.AddWeapon(1, NAMEID("AK47"), 1, 0, nullptr);
    EXPECT_EQ(inventory.GiveAmmo(NAMEID("Beretta"), 1), 1);
    EXPECT_EQ(WEAPON::AsGun(inventory.GetSlot(0))->reserve, 15);
    EXPECT_EQ(inventory.GiveAmmo(NAMEID("mossberg"), 1), 0);
    inventory.SetInfiniteAmmo(1);
    EXPECT_EQ(inventory.flags & INVENTORY_FLAG_INFINITE_AMMO, INVENTORY_FLAG_INFINITE_AMMO);
    EXPECT_EQ(WEAPON::AsGun(inventory.GetSlot(0))->reserve, 60);
    EXPECT_EQ(WEAPON::AsGun(inventory.GetSlot(0))->clip, 3);  // neither empty nor reloading
    inventory.SetInfiniteAmmo(0);
    EXPECT_EQ(inventory.flags, 0u);

    inventory.SelectSlot(0, 0);
    inventory.SetReloadTimer(0, -1.0f);
    EXPECT_EQ(inventory.IsReloading(0), 1);
    inventory.ClearReloadTimer(0);
    EXPECT_EQ(inventory.IsReloading(0), 0);
}

TEST_F(Inventory, APropNeedsAModelAndOnlyOneIsHeld) {
    // Outside a level no furniture can be made: nothing is held and nothing breaks.
    inventory.AttachProp("chars\\props/helmet", nullptr);
    EXPECT_EQ(inventory.prop, nullptr);
    EXPECT_EQ(inventory.flags & INVENTORY_FLAG_PROP, 0u);
    inventory.DropProp(1.0f, 2.0f);
    EXPECT_EQ(inventory.prop, nullptr);
}

}  // namespace

namespace {

// Counts a damaged set-up line can hand over: whatever they are, the gun's counts stay between 0
// and what an int32_t holds, and a later box of clips keeps them there.
TEST_F(Inventory, CountsBeyondTheRangeNeverWrapBelowZero) {
    const struct {
        int32_t clips, rounds;
        int32_t clip, reserve;
    } cases[] = {
        {INT32_MAX, 0, 15, INT32_MAX},  // the reserve held at the largest count
        {INT32_MIN, 0, 0, 0},           // below zero: nothing carried
        {-1, 0, 0, 0},
        {3, 0, 15, 30},
        {INT32_MAX, INT32_MAX, 15, INT32_MAX - 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clips << " clips, " << c.rounds << " rounds");
        ASSERT_EQ(inventory.AddWeapon(-1, NAMEID("Beretta"), c.clips, c.rounds, nullptr), 1);
        const GunInstance* gun = WEAPON::AsGun(inventory.GetSlot(0));
        ASSERT_NE(gun, nullptr);
        EXPECT_EQ(gun->clip, c.clip);
        EXPECT_EQ(gun->reserve, c.reserve);
        inventory.AddWeapon(-1, NAMEID("Beretta"), INT32_MAX, 0, nullptr);
        inventory.AddWeapon(-1, NAMEID("Beretta"), INT32_MIN, 0, nullptr);
        EXPECT_GE(gun->reserve, 0);
        EXPECT_GE(gun->clip, 0);
        inventory.Clear();
    }
}

}  // namespace
