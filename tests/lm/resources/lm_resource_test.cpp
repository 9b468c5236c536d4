// Engine pool and typed resource lists: block-list capacity and pool overflow, counters, list
// links, zero-filled records and the fatal paths.
#include "lm/resources/lm_resource.h"
#include "base/memory/memory_pool.h"
#include "lm/core/lm_pool.h"
#include "lm/resources/lm_texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Gives each test a fresh engine pool and a freshly initialised type table. The table is reached
// through a global accessor, so the exact values that tests expect of used, overflow and peak
// depend on this set-up. A test picks a type by kind, allocates records from it, checks counters
// and links, and frees them before the fixture tears down.
class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        LM_createPool();
        // A fatal failure here leaves SetUp before the types are initialised; googletest then
        // skips the test body but still runs TearDown.
        ASSERT_EQ(LM_poolExists(), 1);
        LM_initResources(LM_getResourceTypes());
    }
    void TearDown() override {
        // Reverse order of SetUp: the types go first, while the pool that serves their overflow
        // records still exists.
        LM_destroyResources(LM_getResourceTypes());
        LM_destroyPool();
    }
};

// Runs without the fixture because it needs a moment when no pool exists, and creates and destroys
// the pool itself.
TEST(LmPool, AlignCodeAndPoolAllocations) {
    // The code is the base-two logarithm of the alignment, less one: 16 is 2 to the 4th, giving 3,
    // and 64 is 2 to the 6th, giving 5.
    EXPECT_EQ(LM_alignCode(4), 1u);
    EXPECT_EQ(LM_alignCode(8), 2u);
    EXPECT_EQ(LM_alignCode(16), 3u);
    EXPECT_EQ(LM_alignCode(64), 5u);
    EXPECT_EQ(LM_alloc(16, 0), nullptr);  // no pool yet
    LM_createPool();
    ASSERT_NE(MEM_findPool(LM_POOL_NAME), nullptr);
    char* copy = LM_strdup("frontBuffer", 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "frontBuffer");
    EXPECT_STREQ(MEM_getPoolNameByAddress(copy), LM_POOL_NAME);
    // The alignment code shares one flags argument with MEM_ZERO, so both requests are checked on
    // the same block: address divisible by 16, and 64 zero bytes.
    auto* zeroed = static_cast<unsigned char*>(LM_alloc(64, MEM_ZERO | LM_alignCode(16)));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(zeroed) % 16, 0u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(zeroed[i], 0);
    EXPECT_EQ(LM_alloc(LM_DEFAULT_POOL_SIZE * 2, 0), nullptr);  // too big: null, not an abort
    LM_destroyPool();
    EXPECT_EQ(MEM_findPool(LM_POOL_NAME), nullptr);
}

TEST_F(ResourceTest, KindsAreSetUpFromTheirTable) {
    struct Row {
        LM_ResourceKind kind;
        const char* name;
        uint8_t type;
        int32_t capacity;
        int32_t alignment;
    };
    const Row rows[] = {{LM_KIND_LIGHT, "LM_LIGHT", 0xF0, 10, 4},
                        {LM_KIND_DIRECTIONAL_LIGHT, "LM_DirectionalLight", 0xF2, 3500, 4},
                        {LM_KIND_MATERIAL, "LM_MATERIAL", 0xE0, 1200, 4},
                        {LM_KIND_VIEWPORT, "LM_Viewport", 0x10, 4, 4},
                        {LM_KIND_CAMERA, "LM_Camera", 0x11, 12, 8},
                        {LM_KIND_TEXTURE, "LM_Texture", 0xE1, 300, 4},
                        {LM_KIND_PSHADER, "LM_PShader", 0xEF, 0, 4}};
    for (const Row& row : rows) {
        const LM_ResourceType* type = LM_getResourceType(row.kind);
        EXPECT_STREQ(type->name, row.name);
        EXPECT_EQ(type->type, row.type) << row.name;
        EXPECT_EQ(type->capacity, row.capacity) << row.name;
        EXPECT_EQ(type->alignment, row.alignment) << row.name;
        EXPECT_EQ(type->typeFlags & LM_TYPEFLAG_OVERFLOW, LM_TYPEFLAG_OVERFLOW) << row.name;
        // Comparing the two conditions checks both directions: a kind with capacity 0 has no block
        // list, and a kind with a capacity has one.
        EXPECT_EQ(type->list == nullptr, row.capacity == 0) << row.name;
        EXPECT_NE(type->lock, nullptr) << row.name;
    }
}

// Fills all 300 slots, spills one record into the pool, then frees from the end, the middle and
// finally the whole list. Records in slots count in used and pool records in overflow, while peak
// covers both: 300 + 1 = 301.
TEST_F(ResourceTest, TexturesOverflowIntoThePoolPastTheirBlockList) {
    LM_ResourceType* type = LM_getResourceType(LM_KIND_TEXTURE);
    std::vector<LM_BaseResource*> records;
    for (int i = 0; i < 300; ++i) records.push_back(LM_allocResource(type));
    for (LM_BaseResource* r : records) {
        EXPECT_EQ(r->flags & LM_ALLOC_METHOD_MASK, LM_ALLOC_FROM_LIST);
        EXPECT_EQ(r->count, 1);
        EXPECT_EQ(r->type, 0xE1);
    }
    EXPECT_EQ(type->used, 300);
    LM_BaseResource* extra = LM_allocResource(type);
    EXPECT_EQ(extra->flags & LM_ALLOC_METHOD_MASK, LM_ALLOC_FROM_POOL);
    EXPECT_STREQ(MEM_getPoolNameByAddress(extra), LM_POOL_NAME);
    EXPECT_EQ(type->overflow, 1);
    EXPECT_EQ(type->peak, 301);
    // The list keeps allocation order, the overflow record last.
    EXPECT_EQ(type->head, records.front());
    EXPECT_EQ(type->tail, extra);
    EXPECT_EQ(extra->previous, records.back());

    LM_freeResource(extra, type);
    EXPECT_EQ(type->overflow, 0);
    EXPECT_EQ(type->used, 300);
    EXPECT_EQ(type->tail, records.back());
    // Removes a record from the middle, so its neighbours 9 and 11 must be joined to each other
    // and used drops from 300 to 299.
    LM_freeResource(records[10], type);
    EXPECT_EQ(type->used, 299);
    EXPECT_EQ(records[9]->next, records[11]);
    EXPECT_EQ(records[11]->previous, records[9]);
    EXPECT_EQ(type->peak, 301);  // never decreases
    // A freed slot is taken again before the pool.
    LM_BaseResource* again = LM_allocResource(type);
    EXPECT_EQ(again->flags & LM_ALLOC_METHOD_MASK, LM_ALLOC_FROM_LIST);
    EXPECT_EQ(type->overflow, 0);
    // Walks the live list instead of the vector, whose entry 10 was already freed. The successor
    // is read first because a record's links cannot be relied on after the free.
    for (LM_BaseResource* r = type->head; r;) {
        LM_BaseResource* next = r->next;
        LM_freeResource(r, type);
        r = next;
    }
    EXPECT_EQ(type->used, 0);
    EXPECT_EQ(type->head, nullptr);
    EXPECT_EQ(type->tail, nullptr);
}

TEST_F(ResourceTest, PixelShadersAlwaysComeFromThePool) {
    LM_ResourceType* type = LM_getResourceType(LM_KIND_PSHADER);
    LM_BaseResource* a = LM_allocResource(type);
    LM_BaseResource* b = LM_allocResource(type);
    EXPECT_EQ(a->flags & LM_ALLOC_METHOD_MASK, LM_ALLOC_FROM_POOL);
    // With capacity 0 there are no slots to use, so both records count as overflow only; peak
    // still reaches 2 and keeps that value after the frees.
    EXPECT_EQ(type->used, 0);
    EXPECT_EQ(type->overflow, 2);
    LM_freeResource(a, type);
    LM_freeResource(b, type);
    EXPECT_EQ(type->overflow, 0);
    EXPECT_EQ(type->peak, 2);
}

TEST_F(ResourceTest, ARecordFromTheBlockListIsZeroBeyondItsHeader) {
    LM_ResourceType* type = LM_getResourceType(LM_KIND_TEXTURE);
    // The cast relies on the LM_BaseResource header lying at the very start of LM_Texture.
    auto* first = reinterpret_cast<LM_Texture*>(LM_allocResource(type));
    std::memset(first->name, 'x', sizeof(first->name));
    first->width = 77;
    LM_freeResource(&first->resource, type);
    auto* second = reinterpret_cast<LM_Texture*>(LM_allocResource(type));
    // The zero checks below prove something only if this is the slot that was just filled with 'x'
    // and 77, hence the fatal assertion.
    ASSERT_EQ(second, first);  // the same slot
    EXPECT_EQ(second->width, 0u);
    EXPECT_EQ(second->name[0], '\0');
    EXPECT_EQ(second->name[LM_TEXTURE_NAME_SIZE - 1], '\0');
    LM_freeResource(&second->resource, type);
}

TEST_F(ResourceTest, NullIsIgnoredAndLinkingAppends) {
    LM_ResourceType* type = LM_getResourceType(LM_KIND_CAMERA);
    LM_freeResource(nullptr, type);
    EXPECT_EQ(type->used, 0);
    LM_BaseResource* a = LM_allocResource(type);
    LM_BaseResource* b = LM_allocResource(type);
    // Unlinked by hand, then linked back: it comes last.
    type->head = b;
    // Together with the new head this takes a out of the list by hand: b is now the first record
    // and was already the tail.
    b->previous = nullptr;
    EXPECT_EQ(LM_linkResourceLocked(a, type), a);
    EXPECT_EQ(type->head, b);
    EXPECT_EQ(type->tail, a);
    EXPECT_EQ(a->previous, b);
    EXPECT_EQ(b->next, a);
    LM_freeResource(a, type);
    LM_freeResource(b, type);
}

using ResourceDeathTest = ResourceTest;

TEST_F(ResourceDeathTest, AFullKindWithoutOverflowEndsTheProgramWithItsName) {
    LM_ResourceType kind{};
    // One slot and no overflow flag: the first allocation takes the slot and the second has
    // nowhere to go.
    LM_initResourceType(&kind, "LM_Widget", 32, 1, 0, 4, 0x42);
    LM_allocResource(&kind);
    // The statement runs in a child process, so the parent carries on; the text is a pattern
    // matched against the child's error output.
    EXPECT_DEATH(LM_allocResource(&kind), "No more LM_Widgets available from blocklist and overflow is disabled!");
}

TEST_F(ResourceDeathTest, AnInvalidAllocationMethodEndsTheProgram) {
    LM_ResourceType* type = LM_getResourceType(LM_KIND_LIGHT);
    LM_BaseResource* r = LM_allocResource(type);
    // Overwrites the record's allocation method, leaving the free unable to tell whether it came
    // from the list or the pool.
    r->flags = 1;
    EXPECT_DEATH(LM_freeResource(r, type), "LM_LIGHT has an unsupported/invalid allocation method!");
}

TEST(LmPoolDeathTest, AnOverflowThePoolCannotServeIsFatalNotANullWrite) {
    // The size has to be set before LM_createPool, which is why this test does without the
    // fixture. 0x20000 is 128 KiB, half of the 0x40000 item size asked for below.
    LM_getPoolSettings()->poolSize = 0x20000;
    LM_createPool();
    LM_initResources(LM_getResourceTypes());
    LM_ResourceType* type = LM_getResourceType(LM_KIND_PSHADER);
    type->itemSize = 0x40000;  // larger than the whole pool
    EXPECT_DEATH(LM_allocResource(type), "No memory left in \"LM POOL\" for another LM_PShader");
    type->itemSize = sizeof(LM_Texture);
    LM_destroyResources(LM_getResourceTypes());
    LM_destroyPool();
    // The settings outlive this test, so the default size is put back for pools that later tests
    // create.
    LM_getPoolSettings()->poolSize = LM_DEFAULT_POOL_SIZE;
}

}  // namespace
