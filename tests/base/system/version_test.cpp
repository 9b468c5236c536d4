/*
 * Exercises the version table and the packed version number in each record. The table is shared by
 * the whole process, and the capacity test leaves it full for whatever runs after it in the same
 * process.
 */
#include "base/system/version.h"

#include <gtest/gtest.h>

TEST(Version, TheBaseLibraryRecordsItselfBeforeMain) {
    const SYS_VERSION* base = SYS_findVersion("Base");
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base->version, "1.2.10.14 - 17th-AUGUST-2004");
    EXPECT_EQ(base->packed, 0x01021014u);
}

TEST(Version, PackedBytesAndTheirCount) {
    struct Case {
        uint32_t packed;
        uint32_t bytes[4];
        int parts;
    };
    // Byte 0 is the lowest, so 0x01021014 gives 0x14 first and 0x01 last. Only nonzero bytes count
    // as parts: 0x00000100 has one, not two.
    const Case cases[] = {
        {0x01021014u, {0x14, 0x10, 0x02, 0x01}, 4},
        {0x00000100u, {0x00, 0x01, 0x00, 0x00}, 1},
        {0x01000000u, {0, 0, 0, 1}, 1},
        {0x00000000u, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packed);
        const SYS_VERSION record{"x", "x", c.packed, nullptr};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(VERSION_getByte(&record, i), c.bytes[i]);
        }
        EXPECT_EQ(VERSION_getByte(&record, 4), 0u);
        EXPECT_EQ(VERSION_countParts(&record), c.parts);
    }
}

TEST(Version, TheTableRefusesEntriesPastItsCapacity) {
    int added = 0;
    while (SYS_addVersion("lib", "1.0", 0x01000000u, "") == 1) {
        // Bounds the loop if the table never refuses.
        ASSERT_LE(++added, SYS_VERSION_CAPACITY);
    }
    EXPECT_EQ(SYS_getVersionCount(), SYS_VERSION_CAPACITY);
    EXPECT_EQ(SYS_getVersion(SYS_VERSION_CAPACITY), nullptr);
    EXPECT_STREQ(SYS_getVersion(0)->name, "Base");
}
