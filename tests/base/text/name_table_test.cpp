/*
 * Checks the hash table that maps a name, or a pair of names, to a pointer. Keys with the same
 * hash form a chain of slots, and a removed entry leaves a marker so that searches can pass over
 * it. Calls report through their result and through the table's status, which tells a duplicate
 * from a full table, for example. Growing and rebuilding can replace the table, so a caller must
 * go on with the pointer it gets back. The last test runs random operations against a std::map.
 */
#include "base/text/name_table.h"

#include "base/text/name_hash.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Turns small numbers into distinguishable pointers, which these tests only compare and never
// follow.
void* val(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

// Counts the markers in the slots themselves, as a check on the table's own deleted counter. The
// mask is the slot count minus one, so the loop includes it.
uint32_t deletedMarkers(const NAMETABLE& t) {
    uint32_t n = 0;
    for (uint32_t i = 0; i <= t.mask; ++i) {
        n += t.slots[i].key == NAMETABLE_DELETED_KEY ? 1 : 0;
    }
    return n;
}

// Owns the key texts, so that the pointers it hands out stay valid while a table uses them.
struct Names {
    std::vector<std::string> texts;
    explicit Names(int n) {
        for (int i = 0; i < n; ++i) {
            texts.push_back("MSG_NAME_" + std::to_string(i));
        }
    }
    const char* operator[](size_t i) const { return texts[i].c_str(); }
};

}  // namespace

TEST(NameTable, CreateRoundsExpectedTimes1Point1UpToAPowerOfTwo) {
    // 116 x 1.1 is 127.6 and fits 128 slots, while 117 x 1.1 is 128.7 and needs 256. Four slots
    // are the least, even for 0 expected entries.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 4}, {1, 4}, {3, 4}, {4, 8}, {64, 128}, {116, 128}, {117, 256}};
    for (const auto& [expected, slots] : cases) {
        SCOPED_TRACE(expected);
        NAMETABLE* t = NAMETABLE_create(expected, NAMETABLE_NO_CASE);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->mask + 1, slots);
        EXPECT_EQ(t->count, 0u);
        EXPECT_EQ(t->owned, 1u);
        EXPECT_EQ(t->flags, NAMETABLE_NO_CASE);
        EXPECT_EQ(deletedMarkers(*t), 0u);
        NAMETABLE_destroy(t);
    }
}

TEST(NameTable, SecondKeysAreEitherAbsentOnBothSidesOrEqual) {
    NAMETABLE* t = NAMETABLE_create(8, 0);
    // A missing second key is a key of its own: this entry lives beside "left" and "right" and is
    // found only by passing null again.
    ASSERT_NE(NAMETABLE_insertKeys(t, "door", nullptr, val(1)), nullptr);
    ASSERT_NE(NAMETABLE_insertKeys(t, "door", "left", val(2)), nullptr);
    ASSERT_NE(NAMETABLE_insertKeys(t, "door", "right", val(3)), nullptr);
    EXPECT_EQ(t->count, 3u);

    // The refused insert returns null and leaves the stored value alone, so the lookup of "left"
    // below still gives 2 and not 4.
    EXPECT_EQ(NAMETABLE_insertKeys(t, "door", "left", val(4)), nullptr);
    EXPECT_EQ(t->status, NAMETABLE_DUPLICATE);
    EXPECT_EQ(t->count, 3u);

    EXPECT_EQ(NAMETABLE_findKeys(t, "door", nullptr)->value, val(1));
    EXPECT_EQ(NAMETABLE_findKeys(t, "door", "left")->value, val(2));
    EXPECT_EQ(NAMETABLE_findKeys(t, "door", "right")->value, val(3));
    EXPECT_EQ(NAMETABLE_findKeys(t, "door", "up"), nullptr);
    EXPECT_EQ(t->status, NAMETABLE_NOT_FOUND);
    EXPECT_EQ(NAMETABLE_findKeys(t, "Door", nullptr), nullptr);  // case counts in this table
    EXPECT_EQ(NAMETABLE_findKeys(t, nullptr, nullptr), nullptr);
    // The same keys under another hash are not the entry.
    EXPECT_EQ(NAMETABLE_find(t, NAMETABLE_hashKeys(t, "door", nullptr) + 1, "door", nullptr), nullptr);

    EXPECT_EQ(NAMETABLE_removeKeys(t, "door", "left"), NAMETABLE_DONE);
    EXPECT_EQ(NAMETABLE_findKeys(t, "door", "left"), nullptr);
    EXPECT_EQ(NAMETABLE_findKeys(t, "door", "right")->value, val(3));
    EXPECT_EQ(NAMETABLE_removeKeys(t, "door", "left"), NAMETABLE_NOT_FOUND);
    EXPECT_EQ(t->count, 2u);
    EXPECT_EQ(t->deleted, 1u);
    // The first key is required: without it an insert is refused, and a search finds nothing.
    EXPECT_EQ(NAMETABLE_insertKeys(t, nullptr, nullptr, val(5)), nullptr);
    NAMETABLE_destroy(t);
}

TEST(NameTable, CaseBlindTablesFoldBothHashAndComparison) {
    NAMETABLE* t = NAMETABLE_create(8, NAMETABLE_NO_CASE);
    EXPECT_EQ(NAMETABLE_hashKeys(t, "PLAYER", nullptr), NAMEID("player"));
    // A pair is hashed by using the hash of the first key as the starting value for the second,
    // each folded to lower case.
    EXPECT_EQ(NAMETABLE_hashKeys(t, "Hud", "Top"),
              NAMETABLE_hashString("top", 3, NAMETABLE_hashString("hud", 3, 0, 0), 0));
    ASSERT_NE(NAMETABLE_insertKeys(t, "Player", "One", val(1)), nullptr);
    EXPECT_EQ(NAMETABLE_findKeys(t, "PLAYER", "one")->value, val(1));
    EXPECT_EQ(NAMETABLE_insertKeys(t, "player", "ONE", val(2)), nullptr);
    EXPECT_EQ(t->status, NAMETABLE_DUPLICATE);
    // The result has a sign as with strcmp, so a longer key comes after its own prefix.
    EXPECT_EQ(NAMETABLE_compareKeys(t, "abc", "ABC"), 0);
    EXPECT_LT(NAMETABLE_compareKeys(t, "abc", "ABD"), 0);
    EXPECT_GT(NAMETABLE_compareKeys(t, "abcd", "ABC"), 0);
    NAMETABLE_destroy(t);

    NAMETABLE* exact = NAMETABLE_create(8, 0);
    EXPECT_NE(NAMETABLE_compareKeys(exact, "abc", "ABC"), 0);
    EXPECT_EQ(NAMETABLE_hashKeys(exact, "PLAYER", nullptr), STRING_hash("PLAYER"));
    NAMETABLE_destroy(exact);
}

TEST(NameTable, InsertOfKeysBehindADeletedSlotIsADuplicate) {
    // One hash for every key: they chain from slot 1.
    NAMETABLE* t = NAMETABLE_create(4, 0);
    ASSERT_EQ(t->mask, 7u);
    ASSERT_NE(NAMETABLE_insert(t, 1, "a", nullptr, val(1)), nullptr);
    ASSERT_NE(NAMETABLE_insert(t, 1, "b", nullptr, val(2)), nullptr);
    ASSERT_NE(NAMETABLE_insert(t, 1, "c", nullptr, val(3)), nullptr);
    // The marker in slot 2 keeps the chain whole. If the slot became empty, a search for "c" would
    // stop there and miss it in slot 3.
    ASSERT_EQ(NAMETABLE_remove(t, 1, "b", nullptr), NAMETABLE_DONE);
    EXPECT_EQ(t->slots[2].key, NAMETABLE_DELETED_KEY);

    // The insert meets the free slot 2 before it meets "c". It has to follow the chain to its end
    // before reusing the slot, or the table would hold "c" twice.
    EXPECT_EQ(NAMETABLE_insert(t, 1, "c", nullptr, val(4)), nullptr);
    EXPECT_EQ(t->status, NAMETABLE_DUPLICATE);
    EXPECT_EQ(t->count, 2u);

    // "d" is nowhere in the chain, so it takes the first marker passed on the way, and the deleted
    // count falls back to 0.
    NAMETABLE_SLOT* d = NAMETABLE_insert(t, 1, "d", nullptr, val(5));
    EXPECT_EQ(d, &t->slots[2]);
    EXPECT_EQ(t->deleted, 0u);
    ASSERT_EQ(NAMETABLE_remove(t, 1, "c", nullptr), NAMETABLE_DONE);
    EXPECT_EQ(NAMETABLE_find(t, 1, "c", nullptr), nullptr);
    NAMETABLE_destroy(t);
}

TEST(NameTable, FullTableRefusesInsertsAndSearchesStopAfterOneRound) {
    NAMETABLE* t = NAMETABLE_create(0, 0);
    ASSERT_EQ(t->mask, 3u);
    // count > 3 x 0.9 + 1 refuses: four entries fill all four slots.
    const char* keys[] = {"k0", "k1", "k2", "k3", "k4"};
    // The limit is 3.7, so the insert that finds three entries is accepted and the one that finds
    // four is refused.
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(NAMETABLE_insertKeys(t, keys[i], nullptr, val(i + 1)), nullptr) << i;
    }
    EXPECT_EQ(NAMETABLE_insertKeys(t, keys[4], nullptr, val(5)), nullptr);
    EXPECT_EQ(t->status, NAMETABLE_FULL);
    // No empty slot is left to end the search, so it gives up after visiting every slot and
    // reports REBUILD in place of NOT_FOUND.
    EXPECT_EQ(NAMETABLE_findKeys(t, keys[4], nullptr), nullptr);
    EXPECT_EQ(t->status, NAMETABLE_REBUILD);
    EXPECT_EQ(NAMETABLE_findKeys(t, keys[3], nullptr)->value, val(4));

    // With no empty slot left, a freed slot still takes a new entry.
    ASSERT_EQ(NAMETABLE_removeKeys(t, keys[0], nullptr), NAMETABLE_REBUILD);
    // The removal brought the count down to 3, below the limit of 3.7, so the insert passes the
    // check and reuses the marker.
    ASSERT_NE(NAMETABLE_insertKeys(t, keys[4], nullptr, val(5)), nullptr);
    EXPECT_EQ(NAMETABLE_findKeys(t, keys[4], nullptr)->value, val(5));
    NAMETABLE_destroy(t);
}

TEST(NameTable, RemoveAdvisesARebuildWhenDeletedSlotsCrowdTheTable) {
    NAMETABLE* t = NAMETABLE_create(4, 0);  // 8 slots
    const Names names(6);
    for (size_t i = 0; i < 6; ++i) {
        ASSERT_NE(NAMETABLE_insertKeys(t, names[i], nullptr, val(i + 1)), nullptr);
    }
    // Both results fit the rule that a rebuild is advised once mask - count is less than twice the
    // deleted slots. REBUILD still means that the entry was removed.
    EXPECT_EQ(NAMETABLE_removeKeys(t, names[0], nullptr), NAMETABLE_DONE);     // 7 - 5 = 2, not < 2
    EXPECT_EQ(NAMETABLE_removeKeys(t, names[1], nullptr), NAMETABLE_REBUILD);  // 7 - 4 = 3 < 4
    EXPECT_EQ(t->count, 4u);
    EXPECT_EQ(t->deleted, 2u);
    EXPECT_EQ(deletedMarkers(*t), 2u);
    NAMETABLE_destroy(t);
}

TEST(NameTable, StaticTableGrowsIntoAnOwnedOneAndIsZeroFilled) {
    // Static storage starts out as zeros, which is the state of an empty slot: its key is null.
    static NAMETABLE_SLOT slots[64];
    static NAMETABLE header;
    // The slot count must be a power of two, as the mask is derived from it, so 48 is refused. A
    // single slot is refused as well.
    EXPECT_FALSE(NAMETABLE_initStatic(&header, slots, 48, 0));
    EXPECT_FALSE(NAMETABLE_initStatic(&header, slots, 1, 0));
    ASSERT_TRUE(NAMETABLE_initStatic(&header, slots, 64, 0));
    EXPECT_EQ(header.owned, 0u);

    NAMETABLE* table = &header;
    const Names names(200);
    // 64 slots take 58 entries (count > 63 x 0.9 + 1 refuses); the 59th rebuilds
    // for floor(63 x 0.9) + 2 + 64 = 122 entries, which is 256 slots.
    EXPECT_EQ(NAMETABLE_growthSize(table, 64), 122u);
    for (size_t i = 0; i < 58; ++i) {
        // The address of the pointer is passed because a growing insert may put another table in
        // its place. The hash comes from the current table, whose flags decide about case.
        ASSERT_NE(NAMETABLE_insertGrowing(&table, NAMETABLE_hashKeys(table, names[i], nullptr), names[i], nullptr,
                                          val(i + 1), 64),
                  nullptr);
    }
    EXPECT_EQ(table, &header);
    ASSERT_NE(
        NAMETABLE_insertGrowing(&table, NAMETABLE_hashKeys(table, names[58], nullptr), names[58], nullptr, val(59), 64),
        nullptr);
    ASSERT_NE(table, &header);
    // 122 x 1.1 is 134.2, which rounds up to 256 slots.
    EXPECT_EQ(table->mask + 1, 256u);
    EXPECT_EQ(table->owned, 1u);
    EXPECT_EQ(table->count, 59u);
    // The old header and the caller's slots are cleared once the entries have moved, so no stale
    // key can be found through them.
    EXPECT_EQ(header.slots, nullptr);
    EXPECT_EQ(header.count, 0u);
    for (const NAMETABLE_SLOT& slot : slots) {
        EXPECT_EQ(slot.key, nullptr);
    }
    // 256 slots accept an insert until the count exceeds 255 x 0.9 + 1 = 230.5, so the remaining
    // names fit without growing again.
    for (size_t i = 59; i < 200; ++i) {
        ASSERT_NE(NAMETABLE_insertGrowing(&table, NAMETABLE_hashKeys(table, names[i], nullptr), names[i], nullptr,
                                          val(i + 1), 64),
                  nullptr);
    }
    for (size_t i = 0; i < 200; ++i) {
        const NAMETABLE_SLOT* slot = NAMETABLE_findKeys(table, names[i], nullptr);
        ASSERT_NE(slot, nullptr) << i;
        EXPECT_EQ(slot->value, val(i + 1));
    }
    NAMETABLE_destroy(table);
}

TEST(NameTable, RebuildKeepsEveryEntryAndTheHashItWasStoredWith) {
    NAMETABLE* t = NAMETABLE_create(32, 0);
    const Names names(30);
    for (size_t i = 0; i < 30; ++i) {
        // The hashes are made up and have nothing to do with the names. A rebuild that computed
        // them anew would place the entries elsewhere, and the lookups below would fail.
        ASSERT_NE(NAMETABLE_insert(t, static_cast<uint32_t>(i * 1000), names[i], "x", val(i + 1)), nullptr);
    }
    ASSERT_EQ(NAMETABLE_removeKeys(t, "nothing", nullptr), NAMETABLE_NOT_FOUND);
    ASSERT_EQ(NAMETABLE_remove(t, 5000, names[5], "x"), NAMETABLE_DONE);
    // Asked for fewer entries than it holds, the rebuilt table still takes them all.
    t = NAMETABLE_rebuild(t, 0);
    ASSERT_NE(t, nullptr);
    // 30 entries less the removed one. The rebuild copies live entries only, so the marker
    // disappears too.
    EXPECT_EQ(t->count, 29u);
    EXPECT_EQ(t->deleted, 0u);
    for (size_t i = 0; i < 30; ++i) {
        const NAMETABLE_SLOT* slot = NAMETABLE_find(t, static_cast<uint32_t>(i * 1000), names[i], "x");
        if (i == 5) {
            EXPECT_EQ(slot, nullptr);
        } else {
            ASSERT_NE(slot, nullptr) << i;
            EXPECT_EQ(slot->value, val(i + 1));
        }
    }
    NAMETABLE_destroy(t);
}

TEST(NameTable, BehavesAsAMapOverManyMixedOperations) {
    // A fixed seed repeats the same sequence in each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(77);
    NAMETABLE* t = NAMETABLE_create(0, NAMETABLE_NO_CASE);
    const Names names(150);
    const char* seconds[] = {nullptr, "a", "B"};
    // The reference: name index and index into seconds, mapped to the value last inserted. 150
    // names with 3 second keys give 450 possible entries, few enough for duplicates and removals
    // to be frequent.
    std::map<std::pair<size_t, int>, uintptr_t> model;
    // Each insert attempt gets a fresh value, so an outdated or wrongly overwritten entry is
    // noticed, and starting at 1 keeps null out.
    uintptr_t nextValue = 1;
    for (int step = 0; step < 10000; ++step) {
        const size_t n = rng() % 150;
        const int s = static_cast<int>(rng() % 3);
        const auto key = std::make_pair(n, s);
        const bool present = model.count(key) != 0;
        switch (rng() % 3) {
            case 0: {
                const uintptr_t v = nextValue++;
                NAMETABLE_SLOT* slot = NAMETABLE_insertGrowing(&t, NAMETABLE_hashKeys(t, names[n], seconds[s]),
                                                               names[n], seconds[s], val(v), 16);
                // The insert must succeed exactly when the model lacks the key.
                ASSERT_EQ(slot != nullptr, !present) << "step " << step;
                if (!present) {
                    model[key] = v;
                } else {
                    EXPECT_EQ(t->status, NAMETABLE_DUPLICATE);
                }
                break;
            }
            case 1: {
                const uint32_t status = NAMETABLE_removeKeys(t, names[n], seconds[s]);
                // Both DONE and REBUILD mean that the entry was removed; only NOT_FOUND means that
                // it was absent.
                ASSERT_EQ(status == NAMETABLE_NOT_FOUND, !present) << "step " << step;
                model.erase(key);
                if (t->status == NAMETABLE_REBUILD) {
                    // Following the advice at once mixes rebuilds into the run. The returned table
                    // replaces t, and the old pointer must not be used again.
                    t = NAMETABLE_rebuild(t, t->count);
                    ASSERT_NE(t, nullptr);
                }
                break;
            }
            default: {
                const NAMETABLE_SLOT* slot = NAMETABLE_findKeys(t, names[n], seconds[s]);
                ASSERT_EQ(slot != nullptr, present) << "step " << step;
                if (present) {
                    EXPECT_EQ(slot->value, val(model[key]));
                }
                break;
            }
        }
        ASSERT_EQ(t->count, model.size());
    }
    // Each live slot holds a distinct entry of the model.
    std::map<std::pair<std::string, std::string>, int> live;
    for (uint32_t i = 0; i <= t->mask; ++i) {
        const NAMETABLE_SLOT& slot = t->slots[i];
        if (NAMETABLE_isLive(slot)) {
            // The empty text stands for a missing second key. No entry uses an empty one, so the
            // two cannot be confused.
            ++live[{slot.key, slot.secondKey != nullptr ? slot.secondKey : ""}];
        }
    }
    // The count already equals the model's size after every step, so equal sizes here show that no
    // entry is stored twice.
    EXPECT_EQ(live.size(), model.size());
    NAMETABLE_destroy(t);
}
