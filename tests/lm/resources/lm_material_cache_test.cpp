// The named-resource cache: sharing equal materials between databases, chains of one name,
// the unnamed list, reference counts, purge, and the re-entrant lock under two threads.
#include "lm/resources/lm_material_cache.h"
#include "base/memory/hash_table.h"
#include "base/memory/memory_pool.h"
#include "base/text/name_hash.h"
#include "lm/core/lm_locks.h"
#include "lm/core/lm_pool.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

// Owner keys tell databases apart. They must differ from each other and from 0, the key under
// which LMMAT_find looks when it is given no database.
constexpr uint32_t kDatabaseA = 0xA1;
constexpr uint32_t kDatabaseB = 0xB2;

// The pool comes first, then the resource types, then the cache, and teardown runs the other way.
// Destroying the cache must destroy the materials it still holds, so tests may end with cached
// records and open references.
class MaterialCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        LM_createPool();
        LM_initResources(LM_getResourceTypes());
        LMCACHE_create();
        ASSERT_NE(LMCACHE_getTable(), nullptr);
    }
    void TearDown() override {
        LMCACHE_destroy();
        // Checked after the cache is gone but before the resource types are, because the counters
        // belong to the resource type.
        EXPECT_EQ(materials()->used + materials()->overflow, 0) << "every material destroyed";
        LM_destroyResources(LM_getResourceTypes());
        LM_destroyPool();
    }

    static LM_ResourceType* materials() { return LM_getResourceType(LM_KIND_MATERIAL); }

    // A material with one texture pass of one stage; `texture` (a special slot, so that nothing
    // is released) and `blend` vary its contents.
    static LM_MATERIAL* make(uintptr_t texture = 0x1000, int32_t blend = 1) {
        // The low bit marks a special slot rather than a texture pointer, so 0x1000 is stored as
        // 0x1001 and the made-up address is never followed on release.
        texture |= 1;
        auto* m = LM_allocResourceOf<LM_MATERIAL>(LM_KIND_MATERIAL);
        m->flags = 1;
        m->word80 = 0x80000000u;
        m->passCount = 1;
        // The pass and the data block come from the engine's allocator because the material owns
        // them and its release hands them back there.
        auto* pass = static_cast<LM_PASS*>(LM_alloc(sizeof(LM_PASS), MEM_ZERO));
        pass->kind = LM_PASSKIND_TEXTURE;
        // One reference stands for the material itself; the pass goes when its last holder does.
        pass->references = 1;
        pass->stageCount = 1;
        pass->stages[0].texture = texture;
        pass->stages[0].words[LM_STAGE_BLEND] = blend;
        m->passes[0] = pass;
        m->data = LM_alloc(16, MEM_ZERO);
        m->dataSize = 16;
        return m;
    }

    // Both counters are summed, so a record counts as live whichever of the two it was counted
    // under.
    static int live() { return materials()->used + materials()->overflow; }
};

TEST_F(MaterialCacheTest, TwoDatabasesLoadingAnEqualMaterialShareOneRecord) {
    const uint32_t hash = STRING_hashNoCase(0, "brick");
    LM_MATERIAL* first = make();
    EXPECT_EQ(LMCACHE_add(first, hash, kDatabaseA), 1);
    // Adding takes no reference. The count grows only through LMCACHE_find, so each successful
    // find needs one LMMAT_releaseRef.
    EXPECT_EQ(first->references, 0);
    LM_MATERIAL* second = make();
    // A result of 0 means an equal material is already cached. The newcomer stays with the caller,
    // flagged as uncached, and the cached record passes to the newcomer's owner key.
    EXPECT_EQ(LMCACHE_add(second, hash, kDatabaseB), 0);
    EXPECT_TRUE(second->flags & LM_MATFLAG_UNCACHED);
    // The loader gives its copy up and binds the cached one.
    LMMAT_discard(second);
    // Discarding gives up what the material holds; the record is returned to its pool as a
    // separate step.
    LM_freeResourceOf(second, LM_KIND_MATERIAL);
    // The record carries a single owner key, now that of database B, so the first database no
    // longer finds it.
    EXPECT_EQ(LMCACHE_find(hash, kDatabaseA), nullptr);
    EXPECT_EQ(LMCACHE_find(hash, kDatabaseB), first);
    EXPECT_EQ(first->ownerKey, kDatabaseB);
    // The one successful find counted; the failed one before it left the count alone.
    EXPECT_EQ(first->references, 1);
    EXPECT_EQ(LMMAT_find("BRICK", nullptr), nullptr);  // owner key 0
    EXPECT_EQ(live(), 1);
}

TEST_F(MaterialCacheTest, DifferentMaterialsOfOneNameShareAChainAndRemovingTheFirstKeepsTheRest) {
    const uint32_t hash = STRING_hashNoCase(0, "metal");
    LM_MATERIAL* a = make(0x1000);
    // The texture sets b apart and the blend word sets c apart, so neither equals a and all three
    // are kept.
    LM_MATERIAL* b = make(0x2000);
    LM_MATERIAL* c = make(0x1000, 2);
    EXPECT_EQ(LMCACHE_add(a, hash, kDatabaseA), 1);
    EXPECT_EQ(LMCACHE_add(b, hash, kDatabaseB), 1);
    EXPECT_EQ(LMCACHE_add(c, hash, 0xC3), 1);
    // New entries join at the end, so the chain keeps the order of adding.
    EXPECT_EQ(a->chainNext, b);
    EXPECT_EQ(b->chainNext, c);
    // These finds also take references: b is found twice in this test and c once, which the
    // releases further down match.
    EXPECT_EQ(LMCACHE_find(hash, kDatabaseB), b);
    EXPECT_EQ(LMCACHE_find(hash, 0xC3), c);
    // The table entry points at the first record of the chain, so removing a must repoint the
    // entry to b or the rest would be lost.
    LMCACHE_remove(a);
    EXPECT_EQ(LMCACHE_find(hash, kDatabaseA), nullptr);
    EXPECT_EQ(LMCACHE_find(hash, kDatabaseB), b);
    // A plain table lookup shows the new head of the chain and, unlike LMCACHE_find, ignores the
    // owner key.
    EXPECT_EQ(HASHTABLE_find(LMCACHE_getTable(), hash), b);
    LMCACHE_remove(c);  // the end of the chain
    EXPECT_EQ(b->chainNext, nullptr);
    LMCACHE_add(c, hash, 0xC3);
    LMMAT_releaseRef(b);
    LMMAT_releaseRef(b);
    LMMAT_releaseRef(c);
    // a left the cache by hand: destroy it the way a loader would.
    a->flags |= LM_MATFLAG_UNCACHED;
    a->references = 0;
    LMMAT_releaseRef(a);
    EXPECT_EQ(live(), 1);
}

TEST_F(MaterialCacheTest, NamedMaterialsWaitForThePurgeUnnamedOnesGoAtOnce) {
    const uint32_t hash = STRING_hashNoCase(0, "glass");
    LM_MATERIAL* named = make();
    LMCACHE_add(named, hash, kDatabaseA);
    ASSERT_EQ(LMCACHE_find(hash, kDatabaseA), named);
    LM_MATERIAL* held = make(0x3000);
    LMCACHE_add(held, STRING_hashNoCase(0, "held"), kDatabaseA);
    // The result is dropped but its reference stays, and that is what carries this material
    // through the first purge.
    LMCACHE_find(STRING_hashNoCase(0, "held"), kDatabaseA);
    LM_MATERIAL* unnamed = make();
    LMCACHE_addUnnamed(unnamed);
    // Set by hand because joining the unnamed list takes no reference.
    unnamed->references = 1;
    LM_MATERIAL* unnamedIdle = make(0x4000);
    LMCACHE_addUnnamed(unnamedIdle);
    EXPECT_EQ(live(), 4);

    LMMAT_releaseRef(named);  // count 0, still cached
    EXPECT_EQ(live(), 4);
    // A cached material at count 0 can be picked up again, which raises its count to 1; the next
    // release takes it back to 0.
    EXPECT_EQ(LMCACHE_find(hash, kDatabaseA), named);
    LMMAT_releaseRef(named);

    LMMAT_purge(0);  // the unreferenced named material goes; held and unnamed ones stay
    EXPECT_EQ(live(), 3);
    EXPECT_EQ(LMCACHE_find(hash, kDatabaseA), nullptr);
    // The unnamed list grows at its front, so the material added last is its head.
    EXPECT_EQ(LMCACHE_getUnnamed(), unnamedIdle);

    LMMAT_releaseRef(unnamed);  // unnamed reaching 0: destroyed at once
    EXPECT_EQ(live(), 2);
    EXPECT_EQ(LMCACHE_getUnnamed(), unnamedIdle);
    // The destroyed material was second in the list, so the head's link must be cleared or it
    // would point at freed memory.
    EXPECT_EQ(unnamedIdle->chainNext, nullptr);
    LMMAT_releaseRef(unnamedIdle);  // count already 0: destroyed
    EXPECT_EQ(live(), 1);
    EXPECT_EQ(LMCACHE_getUnnamed(), nullptr);

    LMMAT_purge(1);  // everything, held or not
    EXPECT_EQ(live(), 0);
}

TEST_F(MaterialCacheTest, PurgeVisitsEveryChainWhileTheTableChangesUnderIt) {
    // Enough chains of two to make removals and re-insertions move entries about.
    std::vector<LM_MATERIAL*> kept;
    for (uint32_t i = 0; i < 200; ++i) {
        // Keys such as 0x100, 0x300 and 0x500 share their low nine bits, which crowds them into
        // one run of neighbouring slots, the case where removing an entry disturbs the others
        // most.
        const uint32_t hash = 0x100 + i * 512;  // every key starts at the same slot
        LMCACHE_add(make(0x1000), hash, 1);
        LM_MATERIAL* second = make(0x2000);
        LMCACHE_add(second, hash, 2);
        // Odd chains keep a reference on their second material, so the purge has to drop the head
        // and leave the tail; even chains vanish whole.
        if (i % 2) {
            LMCACHE_find(hash, 2);
            kept.push_back(second);
        }
    }
    LMMAT_purge(0);
    // Of 400 materials, the 200 first ones and the 100 unreferenced second ones go, which leaves
    // 100.
    EXPECT_EQ(live(), 100);
    for (uint32_t i = 1; i < 200; i += 2) {
        // Chain i is odd, so i / 2 is its place in the list: 1 gives 0, 3 gives 1, 199 gives 99.
        EXPECT_EQ(LMCACHE_find(0x100 + i * 512, 2), kept[i / 2]) << i;
        EXPECT_EQ(LMCACHE_find(0x100 + i * 512, 1), nullptr) << i;
    }
}

TEST_F(MaterialCacheTest, TheEqualityRuleComparesOnlyItsFields) {
    struct Case {
        const char* what;
        std::function<void(LM_MATERIAL*)> change;
        bool equal;
    };
    // Rows marked true name fields the comparison ignores. Materials that differ only there share
    // one cached record, and the later one's values are dropped with its copy.
    const Case cases[] = {
        {"flags", [](LM_MATERIAL* m) { m->flags |= 2; }, false},
        {"data size", [](LM_MATERIAL* m) { m->dataSize = 8; }, false},
        {"0x80000000 word", [](LM_MATERIAL* m) { m->word80 = 0; }, false},
        {"database word", [](LM_MATERIAL* m) { m->databaseWord = 5; }, false},
        {"stage texture", [](LM_MATERIAL* m) { m->passes[0]->stages[0].texture = 0x9001; }, false},
        {"coordinate index", [](LM_MATERIAL* m) { m->passes[0]->stages[0].words[LM_STAGE_COORD_INDEX] = 1; }, false},
        {"generation mode", [](LM_MATERIAL* m) { m->passes[0]->stages[0].words[LM_STAGE_GENERATION] = 3; }, false},
        {"stage blend", [](LM_MATERIAL* m) { m->passes[0]->stages[0].words[LM_STAGE_BLEND] = 9; }, false},
        {"stage count", [](LM_MATERIAL* m) { m->passes[0]->stageCount = 2; }, false},
        {"pass kind", [](LM_MATERIAL* m) { m->passes[0]->kind = 2; }, false},
        {"sort key", [](LM_MATERIAL* m) { m->sortKey = -10005; }, true},
        {"address mode", [](LM_MATERIAL* m) { m->passes[0]->stages[0].words[LM_STAGE_ADDRESS_U] = 1; }, true},
        {"pass alpha reference", [](LM_MATERIAL* m) { m->passes[0]->alphaRef = 7; }, true},
        {"data contents", [](LM_MATERIAL* m) { static_cast<unsigned char*>(m->data)[3] = 9; }, true},
    };
    for (const Case& c : cases) {
        LM_MATERIAL* a = make();
        // Both sides start from the same make() defaults, so the single edit to b is the only
        // difference under test.
        LM_MATERIAL* b = make();
        c.change(b);
        EXPECT_EQ(LMMAT_equal(a, b), c.equal ? 1 : 0) << c.what;
        // These were never cached, so the test itself must release their contents and then free
        // the records.
        LMMAT_release(a);
        LMMAT_release(b);
        LM_freeResourceOf(a, LM_KIND_MATERIAL);
        LM_freeResourceOf(b, LM_KIND_MATERIAL);
    }
    // Passes of other kinds compare by kind only.
    LM_MATERIAL* a = make();
    // Texture and blend both differ, yet for a pass of kind 2 the stages are not looked at.
    LM_MATERIAL* b = make(0x7000, 4);
    a->passes[0]->kind = b->passes[0]->kind = 2;
    EXPECT_EQ(LMMAT_equal(a, b), 1);
    a->passCount = b->passCount = 0;
    EXPECT_EQ(LMMAT_equal(a, b), 1);
    // The count goes back to 1 so that the pass is reached and freed when the material is
    // destroyed; the unnamed list hands both to teardown.
    a->passCount = b->passCount = 1;
    LMCACHE_addUnnamed(a);
    LMCACHE_addUnnamed(b);
}

TEST_F(MaterialCacheTest, ReferenceCountsHoldUnderTwoThreads) {
    const uint32_t hashes[2] = {STRING_hashNoCase(0, "wood"), STRING_hashNoCase(0, "stone")};
    LMCACHE_add(make(0x1000), hashes[0], kDatabaseA);
    LMCACHE_add(make(0x2000), hashes[1], kDatabaseA);
    auto worker = [&](int seed) {
        for (int i = 0; i < 2000; ++i) {
            // The seed starts the threads on different names, and each then alternates, so both
            // counts are raised and lowered from two sides. The assertion leaves only the lambda
            // when it fails.
            LM_MATERIAL* m = LMCACHE_find(hashes[(i + seed) % 2], kDatabaseA);
            ASSERT_NE(m, nullptr);
            // An unnamed material made, counted and released on this thread: its release takes the
            // cache lock again inside the lock. A release may destroy the material and so release
            // its textures under the engine's locks, which come before the cache lock.
            LM_MATERIAL* scratch = make(0x5000 + static_cast<uintptr_t>(seed) * 0x100);
            // The engine lock is taken before the cache lock and given back after it. Taking them
            // the other way round here could deadlock with a thread that already holds the first.
            LM_lock();
            LMCACHE_enterLock();
            LMCACHE_addUnnamed(scratch);
            // The count is still 0, so this release destroys the unnamed material at once, while
            // both locks are held.
            LMMAT_releaseRef(scratch);
            LMCACHE_leaveLock();
            LM_unlock();
            LMMAT_releaseRef(m);
        }
    };
    std::thread other(worker, 1);
    worker(0);
    // The worker refers to the local hash array, so the thread must end before this function
    // returns.
    other.join();
    for (uint32_t hash : hashes) {
        LM_MATERIAL* m = LMCACHE_find(hash, kDatabaseA);
        ASSERT_NE(m, nullptr);
        // After 4000 balanced find and release pairs the count is back at 0, so this find must
        // make it exactly 1. A lost update would show as another number.
        EXPECT_EQ(m->references, 1);
        LMMAT_releaseRef(m);
    }
    // The two named materials stay cached at count 0; all 4000 scratch materials are gone.
    EXPECT_EQ(live(), 2);
}

}  // namespace
