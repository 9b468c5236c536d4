// The string database over tables written by the project's writer: lookup order (main, then
// extras in order, then the default), entries behind extra header words, bad tables refused,
// the language load with its keyboard table, and narrow/wide copies.
#include "game/ui/string_db.h"
#include "base/memory/memory_pool.h"
#include "game/ui/control_redefine.h"
#include "lib/tdb_writer.h"
#include "lm/resources/lm_texture_fixture.h"
#include "platform/little_endian.h"

#include <gtest/gtest.h>

namespace {

// Runs each test over a temporary folder that stands in for the game's data root. Tests plant
// tables there as real files, load them through the TEXT variable or a language load, and compare
// what an id looks up to. The string database, the language and the keyboard id are shared state
// outside the fixture, so setup gives them known values and teardown puts the language settings
// back to 0. The file layer has to start before any table is loaded and stops last.
class StringDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        lmtest::startFileLayerOn(folder.path());
        ASSERT_EQ(ENV_setValue("TEXT", "ui/text"), ENV_DONE);
        STRDB_init();
        STRDB_setDefault();
        TEXTDB_setLanguage(0);
        TEXTDB_setKeyboardLanguageId(9);
    }

    void TearDown() override {
        STRDB_shutdown();
        // A language's load names the keys in glyphs every font shares.
        REDEFINE_clearKeyGlyphs();
        TEXTDB_setKeyboardLanguageId(0);
        TEXTDB_setLanguage(0);
        lmtest::stopFileLayer();
    }

    // A failed assertion here leaves just this helper, not the calling test, so a failed write
    // also shows up later as a table that does not load.
    void plant(const std::string& relative, const std::vector<uint8_t>& bytes) const {
        const auto path = folder / relative;
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(tools::writeFile(path.string(), bytes));
    }

    // The words in extra go between the 36-byte header and the entries, moving the entries by 4
    // bytes per word.
    void plantTable(const std::string& name, const std::vector<tools::TdbString>& strings,
                    const std::vector<uint32_t>& extra = {}) const {
        plant("ui/text/" + name + ".tdb", tools::writeTdb(strings, extra));
    }

    static std::u16string get(uint32_t id) { return std::u16string(STRDB_get(id)); }

    test_support::TempFolder folder;
};

TEST_F(StringDbTest, MainBeatsExtrasTheFirstEntryWinsAndUnknownIdsGetTheDefault) {
    EXPECT_EQ(get(1), u"Error: String not Found");  // before any table
    plantTable("main", {{1, u"main one"}, {2, u"main two"}, {2, u"main two again"}});
    // Three extra words push the entries 12 bytes on.
    plantTable("extraA", {{1, u"extra one"}, {3, u"extra three"}}, {7, 8, 9});
    plantTable("extraB", {{3, u"later three"}, {4, u"four"}});
    ASSERT_NE(STRDB_addTable("$(TEXT)/main.tdb", 1), nullptr);
    STRDB_TABLE* extraA = STRDB_addTable("$(TEXT)/extraA.tdb", 0);
    ASSERT_NE(extraA, nullptr);
    // Three extra words take 3 * 4 = 12 bytes, so the entries start at byte 48.
    EXPECT_EQ(extraA->entries - extraA->data, 36 + 12);
    ASSERT_NE(STRDB_addTable("$(TEXT)/extraB.tdb", 0), nullptr);
    EXPECT_EQ(STRDB_addTable("$(TEXT)/missing.tdb", 0), nullptr);
    // The main table is not counted, and the failed load of the missing file adds nothing.
    EXPECT_EQ(STRDB_extraCount(), 2u);
    // Id 1 is in main and extraA, id 3 in both extras, id 4 in extraB alone and id 5 nowhere, so
    // each lookup step decides a case.
    const struct {
        uint32_t id;
        const char16_t* text;
    } cases[] = {
        {1, u"main one"}, {2, u"main two"}, {3, u"extra three"}, {4, u"four"}, {5, u"Error: String not Found"}};
    for (const auto& c : cases) EXPECT_EQ(get(c.id), c.text) << c.id;
    // Without the main table the extras answer; after freeing everything, the default.
    STRDB_releaseMain();
    EXPECT_EQ(get(1), u"extra one");
    STRDB_freeAll();
    EXPECT_EQ(get(4), u"Error: String not Found");
}

TEST_F(StringDbTest, ATableWhoseCountsOffsetsOrEndsLeaveTheFileIsRefused) {
    const std::vector<uint8_t> good = tools::writeTdb({{1, u"ab"}, {2, u"c"}});
    const char* reason = nullptr;
    EXPECT_EQ(STRDB_check(good.data(), good.size(), &reason), 1);
    struct Case {
        const char* name;
        size_t at;  // the 32-bit word patched, or SIZE_MAX to cut the file
        uint32_t value;
        // Bytes left after a cut; 0 keeps the whole file.
        size_t keep;
    };
    // 0x40000000 extra words of 4 bytes make 2^32, which wraps to 0 in 32-bit arithmetic, so a
    // size check done in 32 bits would let it pass. Dropping the last 2 bytes removes the final
    // string's terminator.
    const Case cases[] = {
        {"count", 28, 1000, 0},
        {"extra words", 32, 0x40000000u, 0},
        {"offset", 36 + 8 + 4, 50, 0},
        {"no end", SIZE_MAX, 0, good.size() - 2},
        {"short header", SIZE_MAX, 0, 20},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps it to a single fault.
        std::vector<uint8_t> bad = good;
        if (c.at != SIZE_MAX) LE_putU32(bad.data() + c.at, c.value);
        if (c.keep != 0) bad.resize(c.keep);
        EXPECT_EQ(STRDB_check(bad.data(), bad.size(), &reason), 0) << c.name;
        plant("ui/text/bad.tdb", bad);
        EXPECT_EQ(STRDB_addTable("$(TEXT)/bad.tdb", 0), nullptr) << c.name;
        EXPECT_EQ(STRDB_extraCount(), 0u) << c.name;
    }
}

TEST_F(StringDbTest, ALanguageLoadReadsItsTablesAndTheKeyboardOfTheLayout) {
    for (const char* language : {"English", "French"}) {
        const std::u16string tag = language[0] == 'E' ? u"en " : u"fr ";
        for (int i = 0; i < STRDB_DATABASE_COUNT; ++i) {
            plantTable(std::string(STRDB_DATABASES[i]) + "_" + language,
                       {{static_cast<uint32_t>(100 + i), tag + u"db"}});
        }
        plantTable(std::string("KEYBOARD_") + language, {{1, tag + u"Escape"}});
    }
    // There are German key names but no German databases, so the keyboard table has to be chosen
    // apart from the text language.
    plantTable("KEYBOARD_German", {{1, u"de Escape"}});

    TEXTDB_loadLanguage();
    EXPECT_EQ(STRDB_extraCount(), 14u);  // 13 databases and the keyboard
    EXPECT_EQ(get(100), u"en db");
    // Database i holds id 100 + i, so this id comes from i = 13.
    EXPECT_EQ(get(113), u"en db");
    EXPECT_EQ(get(1), u"en Escape");

    // A second language replaces the first rather than queueing behind it.
    TEXTDB_setLanguage(1);
    TEXTDB_setKeyboardLanguageId(0x0407);  // German (Germany): primary language 7
    TEXTDB_loadLanguage();
    EXPECT_EQ(STRDB_extraCount(), 14u);
    EXPECT_EQ(get(105), u"fr db");
    // KEYBOARD_French also holds id 1, so this answer shows that the layout, not the text
    // language, picks the table.
    EXPECT_EQ(get(1), u"de Escape");

    // The low ten bits of an id are the primary language: 0x0809 gives 9 and 0x0C0C gives 12. An
    // unlisted language such as 31 falls back to English.
    const struct {
        uint32_t id;
        const char* name;
    } layouts[] = {{7, "German"},  {10, "Spanish"},     {12, "French"},     {16, "Italian"}, {25, "Russian"},
                   {9, "English"}, {0x0809, "English"}, {0x0C0C, "French"}, {31, "English"}};
    for (const auto& l : layouts) EXPECT_STREQ(TEXTDB_keyboardLanguage(l.id), l.name) << l.id;
}

TEST_F(StringDbTest, NarrowAndWideCopiesKeepOneUnitPerByte) {
    WCHAR* wide = STRDB_toWide("Save \xE9");
    ASSERT_NE(wide, nullptr);
    // Byte 0xE9 must widen to 0x00E9; sign extension would give 0xFFE9.
    EXPECT_EQ(std::u16string(wide), u"Save \u00E9");
    char* narrow = STRDB_toNarrow(u"A\u0141B");
    ASSERT_NE(narrow, nullptr);
    // Narrowing keeps the low byte, so 0x0141 becomes 0x41. The literal is split because the B
    // would otherwise be read as another hex digit of the escape.
    EXPECT_STREQ(narrow,
                 "A\x41"
                 "B");
    // Both copies belong to the caller and go back through the memory pool.
    MEM_freeMemory(wide);
    MEM_freeMemory(narrow);
}

}  // namespace
