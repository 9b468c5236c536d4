/*
 * Runs a reference-counted table of named data blocks through loading, adding, finding and
 * releasing. The fixture gives each test a new table, one eight-byte file and a LIGHTS macro that
 * leads to its folder. Load, add and find hand out references, release takes one back and returns
 * 1 once the entry is gone, and peek looks a name up without counting. The tests therefore use
 * peek to see whether an entry is still there without changing the count they check.
 */
#include "base/files/data_table.h"
#include "base/files/file_layer_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DataTables : public FileLayerTest {
protected:
    void SetUp() override {
        // The base goes first: it opens the environment and starts the file layer, and a closed
        // environment would refuse the macro set below.
        FileLayerTest::SetUp();
        ASSERT_EQ(DATABASE_create(4, &table, "TEST TABLE", 8), 1);
        writeHostFile("global/lights/sun.dat", "sunlight");
        ASSERT_EQ(ENV_setValue("LIGHTS", "global\\lights"), ENV_DONE);
    }
    void TearDown() override {
        // The table goes while the file layer and the environment it was filled through are still
        // up.
        DATABASE_destroy(&table);
        FileLayerTest::TearDown();
    }

    DATABASE table{};
};

TEST_F(DataTables, LoadingTwiceSharesOneEntry) {
    uint32_t size = 0;
    DATABASE_ENTRY* first = DATABASE_load(&size, &table, "global/lights/sun.dat", 0, 0, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(size, 8u);
    // Nine bytes are compared although the size is 8: the loaded block carries a zero after the
    // text that the size leaves out.
    EXPECT_EQ(std::string(static_cast<const char*>(first->data), 9), std::string("sunlight\0", 9));
    EXPECT_NE(first->flags & DATABASE_OWNED, 0u);
    DATABASE_ENTRY* second = DATABASE_load(&size, &table, "global/lights/sun.dat", 0, 0, 1);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->references, 2u);
    // Both pointers are the same entry, so two releases through one of them return both loads: 2
    // to 1 gives 0, 1 to 0 gives 1.
    EXPECT_EQ(DATABASE_release(first), 0);
    EXPECT_EQ(DATABASE_peek(&table, "global/lights/sun.dat"), first);
    EXPECT_EQ(DATABASE_release(first), 1);
    EXPECT_EQ(DATABASE_peek(&table, "global/lights/sun.dat"), nullptr);
    EXPECT_EQ(DATABASE_release(first), 0);  // released already: nothing happens
}

TEST_F(DataTables, SpellingsOfOnePathShareAnEntry) {
    DATABASE_ENTRY* entry = DATABASE_load(nullptr, &table, "global/lights/sun.dat", 0, 0, 0);
    ASSERT_NE(entry, nullptr);
    for (const char* spelling : {"GLOBAL\\LIGHTS\\SUN.DAT", "$(LIGHTS)/sun.dat", "global/x/../lights/Sun.dat"}) {
        uint32_t size = 0;
        EXPECT_EQ(DATABASE_find(&table, spelling, &size), entry) << spelling;
        EXPECT_EQ(size, 8u);
    }
    // One reference from the load and one from each of the three finds.
    EXPECT_EQ(entry->references, 4u);
}

TEST_F(DataTables, AnonymousLoadsReadAgainAndStayHidden) {
    DATABASE_ENTRY* named = DATABASE_load(nullptr, &table, "global/lights/sun.dat", 0, 0, 0);
    DATABASE_ENTRY* anonymous = DATABASE_load(nullptr, &table, "global/lights/sun.dat", DATABASE_ANONYMOUS, 0, 0);
    ASSERT_NE(named, nullptr);
    ASSERT_NE(anonymous, nullptr);
    EXPECT_NE(anonymous, named);
    EXPECT_NE(anonymous->data, named->data);
    EXPECT_EQ(named->references, 1u);
    EXPECT_EQ(DATABASE_release(anonymous), 1);
    EXPECT_EQ(DATABASE_peek(&table, "global/lights/sun.dat"), named);

    // This time the named entry goes first, so the lookup below fails while an anonymous entry for
    // the same path is still held.
    DATABASE_ENTRY* alone = DATABASE_load(nullptr, &table, "global/lights/sun.dat", DATABASE_ANONYMOUS, 0, 0);
    EXPECT_EQ(DATABASE_release(named), 1);
    EXPECT_EQ(DATABASE_peek(&table, "global/lights/sun.dat"), nullptr);  // the anonymous one is never found
    EXPECT_EQ(DATABASE_release(alone), 1);
}

TEST_F(DataTables, PinnedEntriesOutliveTheirCount) {
    static char block[] = "pinned data";
    DATABASE_ENTRY* entry = DATABASE_add(&table, "pinned.dat", block, sizeof block, DATABASE_PINNED);
    ASSERT_NE(entry, nullptr);
    // The add's own reference is dropped here. The count reaches zero, but the pin keeps the entry
    // and the result stays 0.
    EXPECT_EQ(DATABASE_release(entry), 0);
    EXPECT_EQ(entry->references, 0u);
    EXPECT_EQ(DATABASE_peek(&table, "pinned.dat"), entry);
    // Finding a pinned entry with no references counts up from zero, so these two calls bring it
    // to 2.
    ASSERT_EQ(DATABASE_find(&table, "pinned.dat", nullptr), entry);
    ASSERT_EQ(DATABASE_find(&table, "pinned.dat", nullptr), entry);
    EXPECT_EQ(DATABASE_unpinRelease(entry), 0);  // two references: only one dropped
    EXPECT_EQ(DATABASE_peek(&table, "pinned.dat"), entry);
    EXPECT_EQ(DATABASE_unpinRelease(entry), 1);
    EXPECT_EQ(DATABASE_peek(&table, "pinned.dat"), nullptr);
    EXPECT_STREQ(block, "pinned data");  // not owned: the block stays the caller's
}

TEST_F(DataTables, AddingATakenNameNeverStealsIt) {
    static char one[] = "one";
    static char two[] = "two";
    DATABASE_ENTRY* first = DATABASE_add(&table, "same.dat", one, 3, 0);
    DATABASE_ENTRY* second = DATABASE_add(&table, "SAME.DAT", two, 3, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The name differs only in case, so it is taken. The add still succeeds, but its entry is
    // anonymous and releasing it cannot remove the first.
    EXPECT_NE(second->flags & DATABASE_ANONYMOUS, 0u);
    EXPECT_EQ(DATABASE_release(second), 1);
    EXPECT_EQ(DATABASE_peek(&table, "same.dat"), first);
}

TEST_F(DataTables, FailedLoadsLeaveTheTableAlone) {
    // A marker value: it must survive the failed load, which leaves the caller's size unwritten.
    uint32_t size = 77;
    EXPECT_EQ(DATABASE_load(&size, &table, "missing.dat", 0, 0, 0), nullptr);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(DATABASE_peek(&table, "missing.dat"), nullptr);
    EXPECT_EQ(DATABASE_find(&table, "missing.dat", &size), nullptr);
}

TEST_F(DataTables, ManyEntriesGrowTheTable) {
    // Forty entries are far more than either number given to DATABASE_create. Each has its index
    // as its size, so the second loop can tell that a name still leads to its own entry after
    // growth.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "n" + std::to_string(i);
        ASSERT_NE(DATABASE_add(&table, name.c_str(), nullptr, static_cast<uint32_t>(i), 0), nullptr);
    }
    for (int i = 0; i < 40; ++i) {
        uint32_t size = 0;
        const std::string name = "N" + std::to_string(i);
        ASSERT_NE(DATABASE_find(&table, name.c_str(), &size), nullptr) << name;
        EXPECT_EQ(size, static_cast<uint32_t>(i));
    }
}

TEST_F(DataTables, TheGlobalTableIsMadeOnce) {
    DATABASE* global = DATABASE_getGlobal();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(DATABASE_getGlobal(), global);
    ASSERT_NE(DATABASE_load(nullptr, global, "global/lights/sun.dat", 0, 0, 0), nullptr);
    EXPECT_NE(DATABASE_peek(global, "GLOBAL/LIGHTS/SUN.DAT"), nullptr);
    EXPECT_EQ(DATABASE_peek(&table, "GLOBAL/LIGHTS/SUN.DAT"), nullptr);  // tables are apart
}

}  // namespace
