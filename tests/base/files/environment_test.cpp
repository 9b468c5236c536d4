/*
 * Covers the macro environment from single values up to whole paths, then the region settings kept
 * beside it. The first group sets, reads, removes and expands macros with nothing but the
 * environment open. The second resolves paths on the full file layer fixture, where expansion
 * repeats until no macro is left and the start directory is put in front. The region tests use no
 * fixture: they start from SYS_initAppInfo, which fills the shared record, or only read the fixed
 * table.
 */
#include "base/files/environment.h"
#include "base/files/file_layer_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

class Environment : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset comes before open because sizes take effect on opening. One test below leaves very
        // small sizes behind, and the others count on the defaults.
        ENV_reset();
        ENV_open();
    }
    void TearDown() override { ENV_close(); }

    // Runs a single expansion pass and returns the text as a string. The result of
    // ENV_expandMacros, whether a complete macro was met, goes to seen when the caller wants it.
    static std::string expand(const char* input, bool* seen = nullptr) {
        char out[ENV_PATH_SIZE];
        const bool any = ENV_expandMacros(input, out);
        if (seen != nullptr) *seen = any;
        return out;
    }
};

TEST_F(Environment, SetResultCodes) {
    // The longest name and value that fit: 31 and 127 characters, each one short of the length
    // refused below.
    const std::string name31(31, 'N');
    const std::string value127(127, 'v');
    EXPECT_EQ(ENV_setValue(name31.c_str(), "x"), ENV_DONE);
    EXPECT_EQ(ENV_setValue(std::string(32, 'N').c_str(), "x"), ENV_NAME_TOO_LONG);  // 5
    EXPECT_EQ(ENV_setValue("LONG", value127.c_str()), ENV_DONE);
    EXPECT_EQ(ENV_setValue("LONGER", std::string(128, 'v').c_str()), ENV_VALUE_TOO_LONG);  // 4
    EXPECT_EQ(ENV_setValue("", "x"), ENV_EMPTY_NAME);
    EXPECT_EQ(ENV_setValue(nullptr, "x"), ENV_EMPTY_NAME);
    // Only the 31-letter name and LONG were stored; the refused calls used up no entry.
    EXPECT_EQ(ENV_count(), 2u);
    // Fills the rest of the table, starting at the two entries already there, so the names run
    // from M2 upwards.
    for (uint32_t i = ENV_count(); i < ENV_DEFAULT_ENTRIES; ++i) {
        ASSERT_EQ(ENV_setValue(("M" + std::to_string(i)).c_str(), "v"), ENV_DONE);
    }
    EXPECT_EQ(ENV_setValue("FIFTYFIRST", "v"), ENV_FULL);  // 3
    // Replacing keeps the count, even in a full table.
    EXPECT_EQ(ENV_setValue("long", "short now"), ENV_DONE);
    EXPECT_STREQ(ENV_getValue("LONG"), "short now");
    EXPECT_EQ(ENV_count(), ENV_DEFAULT_ENTRIES);
    // A removal makes room again.
    EXPECT_EQ(ENV_removeValue("m10"), ENV_DONE);
    EXPECT_EQ(ENV_setValue("FIFTYFIRST", "v"), ENV_DONE);
}

TEST_F(Environment, NamesIgnoreCaseAndValuesKeepIt) {
    ASSERT_EQ(ENV_setValue("Inis", "Global\\Inis"), ENV_DONE);
    EXPECT_STREQ(ENV_getValue("INIS"), "Global\\Inis");
    EXPECT_STREQ(ENV_getValue("inis"), "Global\\Inis");
    // A name must match in full; the beginning of a defined one is not enough.
    EXPECT_EQ(ENV_getValue("INI"), nullptr);
    // Longer than any name that can be stored, so the lookup finds nothing instead of matching a
    // shortened form.
    EXPECT_EQ(ENV_getValue(std::string(40, 'I').c_str()), nullptr);
    // A null value is stored as empty text. Reading it gives "", which differs from the null
    // returned for an undefined name.
    ASSERT_EQ(ENV_setValue("EMPTY", nullptr), ENV_DONE);
    EXPECT_STREQ(ENV_getValue("empty"), "");
}

TEST_F(Environment, RemoveAndCopy) {
    ENV_setValue("A", "alpha");
    ENV_setValue("B", "beta");
    // The source comes first and the target second. The target must already exist: the copy to
    // "missing" below returns 0.
    EXPECT_EQ(ENV_copyValue("a", "b"), 1);
    EXPECT_STREQ(ENV_getValue("B"), "alpha");
    EXPECT_EQ(ENV_copyValue("a", "missing"), 0);
    EXPECT_EQ(ENV_removeValue("a"), ENV_DONE);
    EXPECT_EQ(ENV_getValue("A"), nullptr);
    EXPECT_EQ(ENV_count(), 1u);
    EXPECT_EQ(ENV_removeValue("A"), ENV_NOT_FOUND);
    // The length is checked before the search, so 32 letters give the length code and not
    // ENV_NOT_FOUND.
    EXPECT_EQ(ENV_removeValue(std::string(32, 'A').c_str()), ENV_NAME_TOO_LONG);
}

TEST_F(Environment, IterationVisitsEveryMacroOnce) {
    const std::map<std::string, std::string> defined = {{"ROOT", "."}, {"GLOBAL", "global"}, {"INIS", "global\\inis"}};
    for (const auto& [name, value] : defined) ENV_setValue(name.c_str(), value.c_str());
    std::map<std::string, std::string> seen;
    const char* name = nullptr;
    const char* value = nullptr;
    // Null starts the walk, and each returned pointer is the position to pass to the next call. No
    // order is promised here, so the results are gathered in a map and compared as a whole.
    for (const void* it = ENV_nextEntry(nullptr, &name, &value); it != nullptr; it = ENV_nextEntry(it, &name, &value)) {
        // The insertion fails if a name comes up a second time.
        EXPECT_TRUE(seen.emplace(name, value).second) << name;
    }
    EXPECT_EQ(seen, defined);
}

TEST_F(Environment, ClosedOrSizelessEnvironmentsStoreNothing) {
    ENV_close();
    EXPECT_EQ(ENV_setValue("A", "x"), ENV_FULL);
    EXPECT_EQ(ENV_getValue("A"), nullptr);
    EXPECT_EQ(ENV_removeValue("A"), ENV_NOT_FOUND);
    // With room for no entries the environment still opens and reports itself open, but the first
    // set finds it full.
    ENV_setSizes(0, 128, 32);
    ENV_open();
    EXPECT_EQ(ENV_isOpen(), 1);
    EXPECT_EQ(ENV_setValue("A", "x"), ENV_FULL);
    ENV_close();
    // Two entries, values of 8 bytes and names of 4, both counting the ending zero. So "1234567"
    // and "ABC" just fit, while one character more is refused.
    ENV_setSizes(2, 8, 4);  // handed over by the application
    ENV_open();
    EXPECT_EQ(ENV_setValue("ABC", "1234567"), ENV_DONE);
    EXPECT_EQ(ENV_setValue("ABCD", "1"), ENV_NAME_TOO_LONG);
    EXPECT_EQ(ENV_setValue("X", "12345678"), ENV_VALUE_TOO_LONG);
    // The two refusals above took no entry, so Y gets the second and last one and Z finds the
    // table full.
    EXPECT_EQ(ENV_setValue("Y", "1"), ENV_DONE);
    EXPECT_EQ(ENV_setValue("Z", "1"), ENV_FULL);
}

TEST_F(Environment, OnePassExpansion) {
    ENV_setValue("INIS", "global\\inis");
    // The value is stored as written; a macro inside it is expanded only when a path is.
    ENV_setValue("OUTER", "$(INIS)/x");
    struct Case {
        const char* input;
        const char* output;
        bool seen;
    } cases[] = {
        {"$(INIS)/control.ini", "global\\inis/control.ini", true},
        {"$(inis)", "global\\inis", true},
        {"$(NOTHING)/x", "/x", true},
        {"$()/x", "/x", true},
        {"a/$(OUTER)", "a/$(INIS)/x", true},  // the inner macro waits for the next pass
        {"plain/path", "plain/path", false},
        {"$ (INIS)", "$ (INIS)", false},
        {"keep/$(INIS", "keep/", false},  // unclosed: the pass stops there
    };
    // An undefined or empty name expands to nothing yet still counts as seen. An unclosed one does
    // not count, and only the text before it is kept.
    for (const auto& c : cases) {
        bool seen = false;
        EXPECT_EQ(expand(c.input, &seen), c.output) << c.input;
        EXPECT_EQ(seen, c.seen) << c.input;
    }
}

TEST_F(Environment, ExpansionDropsWhatDoesNotFit) {
    // The value would bring the text to 300 characters, more than the buffer takes. It is left out
    // whole and the text after it still goes in, whereas plain text is cut at the last free
    // character, as the 400 letters show.
    ENV_setValue("BIG", std::string(100, 'b').c_str());
    const std::string input = std::string(200, 'x') + "$(BIG)/end";
    EXPECT_EQ(expand(input.c_str()), std::string(200, 'x') + "/end");
    EXPECT_EQ(expand(std::string(400, 'y').c_str()), std::string(ENV_PATH_SIZE - 1, 'y'));
}

using Resolving = FileLayerTest;

TEST_F(Resolving, MacrosExpandBeforeTheNameIsNormalised) {
    ENV_setValue("INIS", "global\\inis");
    // GLOBAL is defined only afterwards, which is fine because names are looked up when a path is
    // resolved. "$(TEXT)/english.txt" takes two passes: first "$(GLOBAL)/text/english.txt", then
    // "global/text/english.txt".
    ENV_setValue("TEXT", "$(GLOBAL)/text");
    ENV_setValue("GLOBAL", "global");
    char out[ENV_PATH_SIZE];
    ASSERT_NE(ENV_resolvePath("$(INIS)/control.ini", out), nullptr);
    EXPECT_EQ(std::string(out), start() + "global\\inis\\control.ini");
    ASSERT_NE(ENV_resolvePath("$(TEXT)/english.txt", out), nullptr);
    EXPECT_EQ(std::string(out), start() + "global\\text\\english.txt");
    // The ".." removes "inis", which is part of the path only once the macro is expanded. This
    // variant leaves the start directory off.
    ASSERT_NE(ENV_resolvePathNoDirectory("$(INIS)/../a", out), nullptr);
    EXPECT_STREQ(out, "global\\a");
}

TEST_F(Resolving, AMacroThatNamesItselfIsReportedNotLoopedOn) {
    // Two kinds of endless expansion: SELF gets longer with each pass, while PING and PONG turn
    // into each other at the same length. A check on length alone would miss the second.
    ENV_setValue("SELF", "x/$(SELF)");
    ENV_setValue("PING", "$(PONG)");
    ENV_setValue("PONG", "$(PING)");
    char out[ENV_PATH_SIZE];
    for (const char* path : {"$(SELF)/a.ini", "$(PING)"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(ENV_resolvePath(path, out), nullptr) << path;
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find("still holds macros"), std::string::npos) << message;
    }
    // A path that cannot be resolved opens no file.
    EXPECT_EQ(FILE_open("$(SELF)/a.ini", 0), nullptr);
}

TEST_F(Resolving, AnExpansionTooLongForAPathIsRefused) {
    ENV_setValue("BIG", std::string(120, 'b').c_str());
    char out[ENV_PATH_SIZE];
    testing::internal::CaptureStderr();
    // Three times 120 letters and two slashes make 362 characters. A single pass would quietly
    // drop what does not fit, but resolving must fail, or a shortened path could name another
    // file.
    EXPECT_EQ(ENV_resolvePath("$(BIG)/$(BIG)/$(BIG)", out), nullptr);
    EXPECT_EQ(ENV_resolvePath(std::string(250, 'c').c_str(), out), nullptr);  // fits alone, not after the directory
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("too long"), std::string::npos) << message;
}

TEST(Region, LocaleDefaults) {
    struct Case {
        uint32_t locale;
        uint32_t region;
        uint32_t tv;
    } cases[] = {{0, 0, ENV_TV_PAL},
                 {6, 1, ENV_TV_NTSC},
                 {7, 2, ENV_TV_NTSC},
                 {9, 4, ENV_TV_PAL},
                 {12, ENV_REGION_UNKNOWN, ENV_TV_NTSC},
                 {40, ENV_REGION_UNKNOWN, ENV_TV_NTSC}};
    for (const auto& c : cases) {
        // Each call fills the whole record again, so no case depends on the one before. Territory
        // and language both start as the locale, while region and TV standard are derived from it.
        SYS_initAppInfo(c.locale);
        const ENV_APPINFO* app = ENV_getAppInfo();
        EXPECT_EQ(app->flags, 1u);
        EXPECT_EQ(app->region, c.region) << c.locale;
        EXPECT_EQ(app->tvStandard, c.tv) << c.locale;
        EXPECT_EQ(app->territory, c.locale);
        EXPECT_EQ(app->language, c.locale);
        EXPECT_EQ(ENV_getOption(0), 2u);
        EXPECT_EQ(ENV_getOption(1), 1u);
        EXPECT_STREQ(ENV_getTitle(), ENV_DEFAULT_TITLE);
    }
}

TEST(Region, SettingsKeepFifteenAndDeriveTheTvStandard) {
    SYS_initAppInfo(6);  // USA, NTSC
    ENV_REGION_SETTINGS settings{"Game", 7, ENV_KEEP, 1, ENV_KEEP, ENV_KEEP, {99, 99}, 42};
    // Only the territory is given, so region and language stay as locale 6 set them. The TV
    // standard is not kept: it is worked out again from territory 1, which turns NTSC into PAL.
    ENV_setRegion(&settings);
    EXPECT_EQ(ENV_getTerritory(), 1u);  // France
    EXPECT_EQ(ENV_getTvStandard(), ENV_TV_PAL);
    EXPECT_EQ(ENV_getRegion(), 1u);    // kept
    EXPECT_EQ(ENV_getLanguage(), 6u);  // kept
    EXPECT_STREQ(ENV_getLanguageName(), "USA");
    EXPECT_STREQ(ENV_getTitle(), "Game");
    EXPECT_EQ(ENV_getSettingsWord(), 7u);
    EXPECT_EQ(ENV_getLastWord(), 42u);
    EXPECT_EQ(ENV_getAppInfo()->flags, 3u);

    // As the start-up stores it: nine words, the title first.
    const uintptr_t stored[9] = {reinterpret_cast<uintptr_t>("Stored"), 0, 3, 30, 2, ENV_KEEP, 0, 0, 5};
    // The words stand in the same order as the settings fields: region 3, territory 30, language
    // 2, and a TV standard left to be derived.
    ENV_applyStoredRegion(stored);
    EXPECT_STREQ(ENV_getTitle(), "Stored");
    EXPECT_EQ(ENV_getLastWord(), 5u);
    EXPECT_EQ(ENV_getTvStandard(), ENV_TV_NTSC);  // no row has territory 30
    EXPECT_EQ(ENV_getRegion(), 3u);
    EXPECT_STREQ(ENV_getLanguageName(), "Germany");
    ENV_setLanguage(30);
    EXPECT_EQ(ENV_getLanguageName(), nullptr);
    ENV_setTerritory(9);
    // Here too ENV_KEEP means deriving from the territory, and 9 gives PAL. The explicit value set
    // next wins over the territory.
    ENV_setTvStandard(ENV_KEEP);
    EXPECT_EQ(ENV_getTvStandard(), ENV_TV_PAL);
    ENV_setTvStandard(ENV_TV_NTSC);
    EXPECT_EQ(ENV_getTvStandard(), ENV_TV_NTSC);
}

TEST(Region, TableRowsStandInOrderAndFirstMatchWins) {
    uint32_t rows = 0;
    const ENV_REGION_ROW* table = ENV_getRegionTable(&rows);
    ASSERT_EQ(rows, 13u);
    EXPECT_STREQ(table[9].territoryName, "Dutch");
    // A row's position is not its territory: row 9 holds territory 10. Rows must therefore be
    // looked up with ENV_findRegionRow, which gives null for a territory without a row.
    EXPECT_EQ(table[9].territory, 10u);
    EXPECT_STREQ(table[10].regionName, "North America");
    EXPECT_STREQ(ENV_findRegionRow(12)->tvName, "NTSC");
    EXPECT_STREQ(ENV_findRegionRow(9)->regionName, "Australasia");
    EXPECT_EQ(ENV_findRegionRow(13), nullptr);
}

}  // namespace
