/*
 * Tests an open-addressing hash table from 32-bit keys to non-null pointers, reading its slots
 * directly to check how entries are laid out. A key starts at its value modulo the slot count and
 * moves on to the next slot on a collision. Removal may leave a deleted marker that keeps later
 * entries of the chain reachable; such markers count as used until they are reused or cleared.
 * Small hand-built chains pin down these rules, and a long random run compares the table with a
 * standard map.
 */
#include "base/memory/hash_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

namespace {

// Turns a number into a distinct pointer value; the tests compare these pointers and never
// dereference them.
void* val(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

// The mask alone is not enough: it is 0 both for a table without slots and for a table with a
// single slot.
uint32_t slotsOf(const HASHTABLE& t) {
    return t.slots != nullptr ? t.mask + 1 : 0;
}

uint32_t deletedSlots(const HASHTABLE& t) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < slotsOf(t); ++i) {
        n += t.slots[i].value == HASHTABLE_DELETED ? 1 : 0;
    }
    return n;
}

// A multiset keeps duplicates, so a value visited twice is noticed. Null can end the loop because
// the table refuses to store it.
std::multiset<uintptr_t> iterate(HASHTABLE* t) {
    std::multiset<uintptr_t> values;
    HASHTABLE_ITER it;
    HASHTABLE_iterBegin(&it, t);
    while (void* v = HASHTABLE_iterNext(&it)) {
        values.insert(reinterpret_cast<uintptr_t>(v));
    }
    return values;
}

// A table of 8 slots whose keys 1, 9 and 17 share start slot 1 and sit in slots 1-3.
struct Chain : ::testing::Test {
    HASHTABLE t{};
    void SetUp() override {
        HASHTABLE_init(&t, 8);
        ASSERT_EQ(HASHTABLE_insert(&t, 1, val(100)), 1);
        ASSERT_EQ(HASHTABLE_insert(&t, 9, val(900)), 1);
        ASSERT_EQ(HASHTABLE_insert(&t, 17, val(1700)), 1);
        // Confirms the layout the tests rely on: 1, 9 and 17 all leave remainder 1 modulo 8, so
        // the third key ends up two slots further on.
        ASSERT_EQ(HASHTABLE_findSlot(&t, 17), 3);
    }
    void TearDown() override { HASHTABLE_destroy(&t); }
};

}  // namespace

TEST(HashTable, ClearSizesSlotsToAPowerOfTwoWithA90PercentLimit) {
    struct Case {
        uint32_t n, slots, limit;
    };
    // From 2 slots on, the limit is 90 percent rounded down, less one: 128 slots give 115.2, then
    // 115, then 114. A single slot has the limit 0.
    const Case cases[] = {{1, 1, 0},       {2, 2, 0},       {3, 4, 2},      {5, 8, 6},
                          {128, 128, 114}, {129, 256, 229}, {512, 512, 459}};
    HASHTABLE t;
    HASHTABLE_init(&t, 0);
    EXPECT_EQ(t.slots, nullptr);
    EXPECT_EQ(t.mask, 0u);
    EXPECT_EQ(t.used, 0xFFFFFFFFu);
    EXPECT_EQ(t.limit, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        ASSERT_TRUE(HASHTABLE_clear(&t, c.n));
        EXPECT_EQ(slotsOf(t), c.slots);
        EXPECT_EQ(t.limit, c.limit);
        EXPECT_EQ(t.used, 0u);
    }
    // A size no table can have leaves the table without slots, still usable.
    EXPECT_FALSE(HASHTABLE_clear(&t, 0x80000001u));
    EXPECT_EQ(t.slots, nullptr);
    EXPECT_EQ(HASHTABLE_insert(&t, 5, val(50)), 1);
    EXPECT_EQ(HASHTABLE_find(&t, 5), val(50));
    HASHTABLE_destroy(&t);
    EXPECT_EQ(t.slots, nullptr);
}

TEST(HashTable, EmptyTableGrowsTo2Then4And8AsUsedSlotsReachTheLimit) {
    // Slot count after each of the first 14 inserts.
    const uint32_t expected[] = {2, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 32};
    HASHTABLE t;
    HASHTABLE_init(&t, 0);
    for (uint32_t i = 0; i < 14; ++i) {
        // The multiplier is odd, so the products stay distinct even though they wrap at 32 bits.
        ASSERT_EQ(HASHTABLE_insert(&t, i * 0x9E3779B9u, val(i + 1)), 1);
        EXPECT_EQ(slotsOf(t), expected[i]) << "after insert " << i + 1;
    }
    for (uint32_t i = 0; i < 14; ++i) {
        EXPECT_EQ(HASHTABLE_find(&t, i * 0x9E3779B9u), val(i + 1));
    }
    EXPECT_TRUE(HASHTABLE_grow(&t));
    EXPECT_EQ(slotsOf(t), 64u);
    EXPECT_EQ(iterate(&t).size(), 14u);
    HASHTABLE_destroy(&t);
}

TEST(HashTable, InsertKeepsAPresentValueStoreReplacesIt) {
    HASHTABLE t;
    HASHTABLE_init(&t, 0);
    EXPECT_EQ(HASHTABLE_find(&t, 42), nullptr);
    EXPECT_EQ(HASHTABLE_insert(&t, 42, val(1)), 1);
    EXPECT_EQ(HASHTABLE_insert(&t, 42, val(2)), 0);
    EXPECT_EQ(HASHTABLE_find(&t, 42), val(1));
    EXPECT_EQ(HASHTABLE_store(&t, 42, val(3)), 1);
    EXPECT_EQ(HASHTABLE_find(&t, 42), val(3));
    // A slot's state is told by its value and not by its key, which leaves key 0 free for use.
    EXPECT_EQ(HASHTABLE_store(&t, 0, val(4)), 1);  // key 0 is an ordinary key
    EXPECT_EQ(HASHTABLE_find(&t, 0), val(4));
    // Values that are slot states are refused.
    EXPECT_EQ(HASHTABLE_insert(&t, 7, nullptr), 0);
    EXPECT_EQ(HASHTABLE_insert(&t, 7, val(HASHTABLE_DELETED)), 0);
    EXPECT_EQ(HASHTABLE_store(&t, 42, nullptr), 0);
    EXPECT_EQ(HASHTABLE_find(&t, 42), val(3));
    EXPECT_EQ(HASHTABLE_findSlot(&t, 7), -1);
    HASHTABLE_destroy(&t);
}

TEST_F(Chain, InsertOfAKeyBehindADeletedSlotFindsItInsteadOfStoringItTwice) {
    ASSERT_EQ(HASHTABLE_remove(&t, 9), 1);
    EXPECT_EQ(t.slots[2].value, HASHTABLE_DELETED);
    // The search must go past the deleted slot 2 and reach the live entry in slot 3. Stopping at
    // the first reusable slot would store key 17 twice.
    EXPECT_EQ(HASHTABLE_insert(&t, 17, val(1701)), 0);
    EXPECT_EQ(HASHTABLE_store(&t, 17, val(1702)), 1);
    EXPECT_EQ(HASHTABLE_findSlot(&t, 17), 3);
    ASSERT_EQ(HASHTABLE_remove(&t, 17), 1);
    // A second copy of the key would show up here, after the first one is removed.
    EXPECT_EQ(HASHTABLE_find(&t, 17), nullptr);
    EXPECT_EQ(HASHTABLE_remove(&t, 17), 0);
}

TEST_F(Chain, NewKeyReusesTheFirstDeletedSlot) {
    ASSERT_EQ(HASHTABLE_remove(&t, 9), 1);
    const uint32_t used = t.used;
    // Key 25 also starts at slot 1. The probe runs to the empty slot 4 to be sure the key is
    // absent, then goes back to the deleted slot 2.
    EXPECT_EQ(HASHTABLE_insert(&t, 25, val(2500)), 1);
    EXPECT_EQ(HASHTABLE_findSlot(&t, 25), 2);
    // The deleted slot was already counted as used, so filling it changes nothing in the count.
    EXPECT_EQ(t.used, used);
    EXPECT_EQ(HASHTABLE_find(&t, 17), val(1700));
}

TEST_F(Chain, RemovingBeforeAnEmptySlotClearsTheDeletedRunBehindIt) {
    ASSERT_EQ(HASHTABLE_remove(&t, 9), 1);  // slot 3 is live: slot 2 becomes deleted
    EXPECT_EQ(t.used, 3u);
    // With an empty slot next in line, no chain runs through slot 3, so no marker is needed; the
    // same then holds for slot 2, and used drops from 3 to 1.
    ASSERT_EQ(HASHTABLE_remove(&t, 17), 1);  // slot 4 is empty: slots 3 and 2 become empty
    EXPECT_EQ(deletedSlots(t), 0u);
    EXPECT_EQ(t.used, 1u);
    EXPECT_EQ(HASHTABLE_find(&t, 1), val(100));
}

TEST(HashTable, RemovalClearsADeletedRunAcrossTheWrap) {
    HASHTABLE t;
    HASHTABLE_init(&t, 8);
    ASSERT_EQ(HASHTABLE_insert(&t, 7, val(70)), 1);    // slot 7
    ASSERT_EQ(HASHTABLE_insert(&t, 15, val(150)), 1);  // wraps to slot 0
    EXPECT_EQ(HASHTABLE_findSlot(&t, 15), 0);
    // Slot 0 follows slot 7 and is live, so slot 7 must stay marked or key 15 could no longer be
    // reached.
    ASSERT_EQ(HASHTABLE_remove(&t, 7), 1);
    EXPECT_EQ(t.slots[7].value, HASHTABLE_DELETED);
    EXPECT_EQ(HASHTABLE_find(&t, 15), val(150));
    ASSERT_EQ(HASHTABLE_remove(&t, 15), 1);
    EXPECT_EQ(deletedSlots(t), 0u);
    EXPECT_EQ(t.used, 0u);
    HASHTABLE_destroy(&t);

    HASHTABLE none;
    HASHTABLE_init(&none, 0);
    // A table without slots answers 1 here, whereas a table with slots answers 0 for an absent
    // key.
    EXPECT_EQ(HASHTABLE_remove(&none, 3), 1);
}

TEST(HashTable, IterationVisitsEveryLiveValueOnce) {
    HASHTABLE t;
    HASHTABLE_init(&t, 16);
    EXPECT_TRUE(iterate(&t).empty());
    // Keys in slot 0, the last slot, a collision chain and a deleted slot among them.
    for (uint32_t key : {0u, 15u, 16u, 3u, 19u, 35u, 8u}) {
        ASSERT_EQ(HASHTABLE_insert(&t, key, val(key + 1000)), 1);
    }
    // Keys 3, 19 and 35 sit in slots 3, 4 and 5, so removing the middle one leaves a deleted
    // marker for the iterator to skip.
    ASSERT_EQ(HASHTABLE_remove(&t, 19), 1);
    ASSERT_GT(deletedSlots(t), 0u);
    EXPECT_EQ(iterate(&t), (std::multiset<uintptr_t>{1000, 1015, 1016, 1003, 1035, 1008}));
    HASHTABLE_destroy(&t);
    EXPECT_TRUE(iterate(&t).empty());
}

TEST(HashTable, ResizeKeepsEveryEntryWhateverTheNewSize) {
    HASHTABLE t;
    HASHTABLE_init(&t, 64);
    for (uint32_t key = 0; key < 40; ++key) {
        // Multiples of 64 all start at slot 0 of a 64-slot table, which makes one chain of 40
        // entries.
        ASSERT_EQ(HASHTABLE_insert(&t, key * 64, val(key + 1)), 1);
    }
    // The requests 4 and 0 are too small for 40 entries, so the table has to choose a size that
    // holds them all.
    for (uint32_t n : {256u, 4u, 0u}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(HASHTABLE_resize(&t, n));
        for (uint32_t key = 0; key < 40; ++key) {
            EXPECT_EQ(HASHTABLE_find(&t, key * 64), val(key + 1));
        }
        EXPECT_EQ(t.used, 40u);
    }
    HASHTABLE_destroy(&t);
}

TEST(HashTable, BehavesAsAMapOverManyMixedOperations) {
    std::mt19937 rng(20240611);
    HASHTABLE t;
    HASHTABLE_init(&t, 0);
    std::unordered_map<uint32_t, uintptr_t> model;
    // Each write gets a new number, so an outdated value can be told from the current one;
    // counting starts at 1 because null is refused.
    uintptr_t nextValue = 1;
    // Few distinct keys, many of them sharing start slots, so deleted slots are
    // met and reused all the time.
    auto randomKey = [&] {
        // Up to 128 slots, the 64 keys that are multiples of 128 all start at slot 0; the other 32
        // keys are 64 to 95.
        const uint32_t k = rng() % 96;
        return k < 64 ? k * 128 : k;
    };
    for (int step = 0; step < 20000; ++step) {
        const uint32_t key = randomKey();
        const bool present = model.count(key) != 0;
        switch (rng() % 5) {
            case 0:
            case 1: {
                const uintptr_t v = nextValue++;
                ASSERT_EQ(HASHTABLE_insert(&t, key, val(v)), present ? 0 : 1) << "step " << step;
                // Like the table's insert, emplace leaves a present key unchanged, whereas the
                // assignment in the store case replaces the value.
                model.emplace(key, v);
                break;
            }
            case 2: {
                const uintptr_t v = nextValue++;
                ASSERT_EQ(HASHTABLE_store(&t, key, val(v)), 1);
                model[key] = v;
                break;
            }
            case 3:
                ASSERT_EQ(HASHTABLE_remove(&t, key), present ? 1 : 0) << "step " << step;
                model.erase(key);
                break;
            default: ASSERT_EQ(HASHTABLE_find(&t, key), present ? val(model[key]) : nullptr) << "step " << step; break;
        }
        if (step % 500 == 0) {
            std::multiset<uintptr_t> expected;
            for (const auto& [k, v] : model) {
                expected.insert(v);
            }
            ASSERT_EQ(iterate(&t), expected) << "step " << step;
        }
    }
    // No key is left in two live slots.
    std::map<uint32_t, int> liveKeys;
    for (uint32_t i = 0; i < slotsOf(t); ++i) {
        if (t.slots[i].value != 0 && t.slots[i].value != HASHTABLE_DELETED) {
            ++liveKeys[t.slots[i].key];
        }
    }
    EXPECT_EQ(liveKeys.size(), model.size());
    for (const auto& [key, count] : liveKeys) {
        EXPECT_EQ(count, 1) << key;
    }
    HASHTABLE_destroy(&t);
}
