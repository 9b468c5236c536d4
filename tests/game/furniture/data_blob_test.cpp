/*
 * Checks the two kinds of data reached through a BLOB handle: groups of tagged items found by name
 * or index, and instance records with a name, a model name and a placement. Writers make the
 * bytes, a handle is wrapped around them with or without ownership, and lookups then follow the
 * counts and offsets inside the data. Damaged copies show that such a lookup ends in null or zero
 * and that a bad instance blob is refused with a message. The last part loads whole files from a
 * data tree.
 */
#include "game/furniture/data_blob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/files/file_layer_fixture.h"
#include "lib/ins_writer.h"
#include "platform/little_endian.h"

namespace {

// Puts base + i in the first float of each 12-byte frame and leaves the rest zero, so the first
// float at an address tells which item and frame it belongs to.
std::vector<uint8_t> blobFrames(int count, float base) {
    std::vector<uint8_t> data(static_cast<size_t>(count) * 12);
    for (int i = 0; i < count; ++i) LE_putF32(data.data() + 12 * i, base + static_cast<float>(i));
    return data;
}

// Groups "alpha" (two items) and "beta" (one item): global items 0, 1, 2.
std::vector<uint8_t> sampleGroupedBlob() {
    // The frame counts 3, 5 and 1 differ, which puts the items 3 and 8 frames after the first one;
    // the rebasing test relies on these distances.
    return tools::writeGroupedBlob(
        {{"alpha", {{3, blobFrames(3, 10.0f)}, {5, blobFrames(5, 20.0f)}}}, {"beta", {{7, blobFrames(1, 30.0f)}}}});
}

class GroupedBlob : public ::testing::Test {
protected:
    // The handle does not own the bytes, so there is no teardown: the fixture's vector releases
    // them.
    void SetUp() override { BLOB_wrap(&handle, bytes.data(), static_cast<uint32_t>(bytes.size()), 0); }
    std::vector<uint8_t> bytes = sampleGroupedBlob();
    BLOB handle{};
};

TEST_F(GroupedBlob, LookupsByNameIndexAndGlobalIndex) {
    EXPECT_EQ(BLOB_groupCount(&handle), 2);
    EXPECT_EQ(BLOB_totalItems(&handle), 3);
    EXPECT_EQ(BLOB_itemCountByName(&handle, "alpha"), 2);
    EXPECT_EQ(BLOB_itemCountByIndex(&handle, 1), 1);
    EXPECT_EQ(BLOB_firstTagByName(&handle, "beta"), 7u);
    EXPECT_EQ(BLOB_firstTagByIndex(&handle, 0), 3u);
    EXPECT_EQ(LE_getF32(BLOB_firstDataByIndex(&handle, 1)), 30.0f);
    // Global indices run on through the groups: 1 is the second item of "alpha" and 2 the first of
    // "beta".
    EXPECT_EQ(BLOB_itemTag(&handle, 1), 5u);
    EXPECT_EQ(LE_getF32(BLOB_itemData(&handle, 1)), 20.0f);
    EXPECT_EQ(LE_getF32(BLOB_itemData(&handle, 2)), 30.0f);
}

TEST_F(GroupedBlob, MissesGiveNullOrZero) {
    EXPECT_EQ(BLOB_findEntry(&handle, 0, "ALPHA"), nullptr);  // names are case-sensitive
    EXPECT_EQ(BLOB_itemCountByName(&handle, "Alpha"), 0);
    // With a null name the entry is chosen by index. When a name is given it decides instead, and
    // the index does not have to match.
    EXPECT_EQ(BLOB_findEntry(&handle, 2, nullptr), nullptr);
    EXPECT_EQ(BLOB_findEntry(&handle, -1, nullptr), nullptr);
    EXPECT_EQ(BLOB_itemTag(&handle, 3), 0u);
    EXPECT_EQ(BLOB_itemData(&handle, -1), nullptr);
    EXPECT_EQ(BLOB_firstTagByName(&handle, nullptr), 0u);

    const std::vector<uint8_t> none = tools::writeGroupedBlob({});
    BLOB empty{};
    BLOB_wrap(&empty, const_cast<uint8_t*>(none.data()), static_cast<uint32_t>(none.size()), 0);
    EXPECT_EQ(BLOB_groupCount(&empty), 0);
    EXPECT_EQ(BLOB_totalItems(&empty), 0);
    EXPECT_EQ(BLOB_findEntry(&empty, 0, nullptr), nullptr);
    EXPECT_EQ(BLOB_itemData(&empty, 0), nullptr);
}

TEST_F(GroupedBlob, CountsAndOffsetsPastTheEndAreNeverFollowed) {
    // A group count larger than the groups written: the walk stops at the end.
    std::vector<uint8_t> grown = bytes;
    LE_putU32(grown.data(), 1000);
    BLOB_wrap(&handle, grown.data(), static_cast<uint32_t>(grown.size()), 0);
    // Index 999 is below the claimed count of 1000, so the count alone would let it through; the
    // end of the bytes has to stop the walk.
    EXPECT_EQ(BLOB_findEntry(&handle, 999, nullptr), nullptr);
    // A huge item count in the first group hides every group from there on.
    std::vector<uint8_t> items = bytes;
    // The item count of the first group. The next group's place follows from it, so with a wrong
    // count the later groups cannot be found either.
    LE_putU32(items.data() + 8, 0x10000000);
    BLOB_wrap(&handle, items.data(), static_cast<uint32_t>(items.size()), 0);
    EXPECT_EQ(BLOB_findEntry(&handle, 0, nullptr), nullptr);
    EXPECT_EQ(BLOB_totalItems(&handle), 0);
    // A data offset outside the blob gives no data; a name offset outside never matches.
    std::vector<uint8_t> offsets = bytes;
    // Past the group count, the first group's name offset and item count, and the first item's tag
    // lies that item's data offset.
    LE_putU32(offsets.data() + 4 + 8 + 4, static_cast<uint32_t>(offsets.size()));
    LE_putU32(offsets.data() + 4, 0xFFFFFF00u);
    BLOB_wrap(&handle, offsets.data(), static_cast<uint32_t>(offsets.size()), 0);
    EXPECT_EQ(BLOB_itemData(&handle, 0), nullptr);
    EXPECT_EQ(BLOB_findEntry(&handle, 0, "alpha"), nullptr);
    EXPECT_NE(BLOB_findEntry(&handle, 0, "beta"), nullptr);
}

TEST_F(GroupedBlob, RebasingMakesTwelveByteOffsetsAddressFrames) {
    // The handle is told that it owns this copy, so BLOB_free releases it; the fixture's own
    // vector must not be passed that way.
    auto* owned = static_cast<uint8_t*>(MEM_allocThreadPool(bytes.size()));
    std::memcpy(owned, bytes.data(), bytes.size());
    BLOB_wrap(&handle, owned, static_cast<uint32_t>(bytes.size()), 1);
    const auto offsetOf = [&](int32_t i) { return static_cast<uint32_t>(BLOB_itemData(&handle, i) - handle.data); };
    // Taken before the rebase, which changes what BLOB_itemData returns. The distance from the
    // first item is counted in 12-byte records and then applied in 36-byte frames, so the first
    // item stays where it is.
    const uint32_t before[3] = {offsetOf(0), offsetOf(1), offsetOf(2)};
    ASSERT_EQ(BLOB_rebaseFrames(&handle), 1);
    EXPECT_EQ(offsetOf(0), before[0]);
    EXPECT_EQ(offsetOf(1), before[0] + (before[1] - before[0]) / 12 * 36);  // 3 records on: 108 bytes
    EXPECT_EQ(offsetOf(1), before[0] + 108);
    EXPECT_EQ(BLOB_itemData(&handle, 2), nullptr);  // 8 records on lies past this small blob
    BLOB_free(&handle);
    EXPECT_EQ(handle.data, nullptr);
}

TEST(InstanceBlob, BuiltRecordLaysOutBothNamesAfterTheRecord) {
    BLOB handle{};
    // The vectors are scale, angles and position, in that order. The size is 8 for the header, 44
    // for the record, 2 for "a" and 6 for "crate" with their terminators: 60, with the names at 52
    // and 54.
    INSTANCE_buildBlob(&handle, VEC3{1.0f, 2.0f, 3.0f}, VEC3{370.0f, -10.0f, 0.0f}, VEC3{4.0f, 5.0f, 6.0f}, "a",
                       "crate");
    ASSERT_NE(handle.data, nullptr);
    EXPECT_EQ(handle.size, 60u);
    EXPECT_EQ(handle.owned, 1u);
    EXPECT_EQ(INSTANCE_checkBlob(handle.data, handle.size, "built"), 1);
    EXPECT_EQ(LE_getU32(handle.data), 1u);
    ASSERT_EQ(INSTANCE_count(&handle), 1u);
    const uint8_t* record = INSTANCE_record(&handle, 0);
    EXPECT_EQ(LE_getU32(record + INSTANCE_NAME_AT), 52u);
    EXPECT_EQ(LE_getU32(record + INSTANCE_MODEL_NAME_AT), 54u);
    EXPECT_STREQ(INSTANCE_name(handle.data, record), "a");
    EXPECT_STREQ(INSTANCE_modelName(handle.data, record), "crate");
    const VEC3 position = INSTANCE_position(record);
    const VEC3 scale = INSTANCE_scale(record);
    const VEC3 angles = INSTANCE_angles(record);
    EXPECT_EQ(position.z, 6.0f);
    EXPECT_EQ(scale.y, 2.0f);
    // Angles are reduced by whole turns with their sign kept: 370 reads as 10, and -10 stays as it
    // is.
    EXPECT_FLOAT_EQ(angles.x, 10.0f);
    EXPECT_FLOAT_EQ(angles.y, -10.0f);
    EXPECT_EQ(INSTANCE_record(&handle, 1), nullptr);
    BLOB_free(&handle);
}

TEST(InstanceBlob, WrittenFilesMatchTheRecordLayoutAndBadOnesAreRefused) {
    const std::vector<uint8_t> good = tools::writeIns({{"crate01", "crate", {1, 2, 3}, {1, 1, 1}, {0, 0, 90}},
                                                       {"barrel#", "barrel2", {0, 0, 0}, {2, 2, 2}, {0, 0, 0}}});
    ASSERT_EQ(INSTANCE_checkBlob(good.data(), good.size(), "two.ins"), 1);
    BLOB handle{};
    BLOB_wrap(&handle, const_cast<uint8_t*>(good.data()), static_cast<uint32_t>(good.size()), 0);
    EXPECT_STREQ(INSTANCE_modelName(handle.data, INSTANCE_record(&handle, 1)), "barrel2");

    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        size_t keep;
    };
    // Records start at 8 and are 44 bytes long, with the name offset at 36 and the model name
    // offset at 40. A count of 3 would need 8 + 3 x 44 = 140 bytes. Keeping one byte less cuts the
    // last terminator, and 7 bytes are one short of the header.
    const Case cases[] = {
        {"count past the end", 4, 3, good.size()},
        {"huge count", 4, 0xFFFFFFFFu, good.size()},
        {"name offset outside", 8 + 36, static_cast<uint32_t>(good.size()), good.size()},
        {"model offset outside", 8 + 44 + 40, 0x7FFFFFFFu, good.size()},
        {"last name unterminated", 0, 0, good.size() - 1},
        {"header cut", 0, 0, 7},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(c.keep));
        // An offset of 0 means that nothing is overwritten and the case is just the shortened
        // copy.
        if (c.at != 0) LE_putU32(bytes.data() + c.at, c.value);
        testing::internal::CaptureStderr();
        EXPECT_EQ(INSTANCE_checkBlob(bytes.data(), bytes.size(), "bad.ins"), 0) << c.what;
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find("FURNITURE > bad.ins: "), std::string::npos) << c.what << ": " << message;
    }
}

class BlobFiles : public FileLayerTest {};

TEST_F(BlobFiles, LoadReadsWholeFilesAndMissingFilesGiveNoData) {
    writeHostFile("places/t01/cells/hall.ins", "abcdefgh");
    BLOB handle{};
    // The backslashes and capitals must still find the lower-case file. The load does not look at
    // the contents: these eight letters are no instance blob and are taken as they are.
    ASSERT_EQ(BLOB_load(&handle, "places\\T01\\cells\\HALL.INS", BLOB_LOAD_FLAGS), 1);
    EXPECT_EQ(handle.size, 8u);
    EXPECT_EQ(handle.owned, 1u);
    EXPECT_EQ(std::memcmp(handle.data, "abcdefgh", 8), 0);
    BLOB_free(&handle);
    EXPECT_EQ(BLOB_load(&handle, "places/t01/cells/none.ins", BLOB_LOAD_FLAGS), 0);
    EXPECT_EQ(handle.data, nullptr);
    // A failed load leaves a handle that can still be asked for its count.
    EXPECT_EQ(INSTANCE_count(&handle), 0u);
}

}  // namespace
