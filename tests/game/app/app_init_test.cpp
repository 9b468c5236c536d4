// The start-up hook over a data tree made by the project's writers: archives
// searched in mount order, settings then command line, the video mode and its
// windowed bit, the language probe, the engine's name and the path macros.
#include "game/app/app_init.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files/environment.h"
#include "base/files/file_layer_fixture.h"
#include "base/memory/memory_pool.h"
#include "base/system/renderer.h"
#include "base/system/settings.h"
#include "game/app/profile_slots.h"
#include "game/core/settings.h"
#include "game/ui/control_redefine.h"
#include "game/ui/string_db.h"
#include "lib/startup_ini_writer.h"
#include "lib/tdb_writer.h"
#include "lm/core/lm_pool.h"
#include "platform/command_line.h"

namespace {

// The start-up changes process-wide state: the settings, the video mode, the text language, the
// key glyphs and the open archives. The fixture puts these back afterwards. A test plants its
// files and sets its command line first, then calls APP_init itself.
class AppInit : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        SETTINGS_reset();
        SYS_resetVideoMode();
        language_ = ENV_getLanguage();
    }
    void TearDown() override {
        APP_closeArchives();
        SETTINGS_reset();
        // The start-up sets the text language: a later page would look for its tables and fonts.
        ENV_setLanguage(language_);
        REDEFINE_clearKeyGlyphs();
        const char* argv[] = {"vantrel"};
        PLATFORM_setCommandLine(1, argv);
        FileLayerTest::TearDown();
    }
    static void commandLine(std::vector<const char*> words) {
        words.insert(words.begin(), "vantrel");
        PLATFORM_setCommandLine(static_cast<int>(words.size()), words.data());
    }

    uint32_t language_ = 0;
    void settingsFile(const std::vector<tools::IniSection>& sections) {
        writeHostFile("settings.ini", tools::writeSectionedIni(sections));
    }
    static std::string resolved(const char* path) {
        char out[ENV_PATH_SIZE] = {};
        ENV_resolvePath(path, out);
        return out;
    }
};

// The file and the command line disagree on the level and the width, and the command line's m05
// and 800 win. The depth is only in the file, so its 16 must survive into the mode's format.
TEST_F(AppInit, SettingsCommandLineAndVideoMode) {
    settingsFile({{"options", {{"level", {"m02"}}}}, {"pc", {{"width", {"640"}}, {"depth", {"16"}}}}});
    commandLine({"level=m05", "width=800,height=600", "windowed=1", "backend=headless"});
    APP_init();
    const SETTINGS* s = SETTINGS_get();
    EXPECT_STREQ(s->level, "m05");
    const SYS_VIDEOMODE_VALUES mode = SYS_getVideoMode();
    EXPECT_EQ(mode.width, 800);
    EXPECT_EQ(mode.height, 600);
    EXPECT_EQ(mode.format, 16);
    EXPECT_EQ(mode.modeFlags & SETTINGS_VIDEO_WINDOWED, SETTINGS_VIDEO_WINDOWED);
    EXPECT_STREQ(SYS_getRenderer()->name, APP_ENGINE_NAME);
    EXPECT_EQ(LM_getPoolSettings()->poolSize, APP_ENGINE_POOL_SIZE);
    EXPECT_STREQ(PROFILE_getSlot(PROFILE_SLOT_RENDER)->label, "Context Render");
}

TEST_F(AppInit, SmallRequestsComeFromBlockListsInTheMainHeapAndTheEnginePool) {
    commandLine({});
    APP_init();
    APP_init();  // a second start-up keeps the lists that serve live items
    const LM_PoolSettings* engine = LM_getPoolSettings();
    ASSERT_EQ(engine->smallListCount, MEM_DEFAULT_SMALL_LISTS);
    EXPECT_EQ(engine->smallLists[MEM_DEFAULT_SMALL_LISTS - 1].largest, 128u);
    MEM_POOL* heap = MEM_getMainHeap();
    ASSERT_EQ(heap->smallListCount, MEM_DEFAULT_SMALL_LISTS);
    // 24 bytes is within the 128-byte limit read above from the engine's last list and 4096 is
    // not, so the first should be a list item and the second a block with a header.
    void* small = MEM_allocMemory(heap, 24, 0);
    void* large = MEM_allocMemory(heap, 4096, 0);
    EXPECT_EQ(MEM_findBlockHeader(small, 0), nullptr);  // an item of a list, not a block
    EXPECT_NE(MEM_findBlockHeader(large, 0), nullptr);
    MEM_freeMemory(small);
    MEM_freeMemory(large);
}

// The file turns the window on and the command line turns it off. The flag has to be worked out
// after both are read; setting it as soon as the file says 1 would leave it standing here.
TEST_F(AppInit, WindowedBitFollowsTheFinalValueOnly) {
    settingsFile({{"pc", {{"windowed", {"1"}}}}});
    commandLine({"windowed=0"});
    APP_init();
    EXPECT_EQ(SYS_getVideoMode().modeFlags & SETTINGS_VIDEO_WINDOWED, 0u);
}

TEST_F(AppInit, PathMacrosResolveAndSettingsCannotOverrideThem) {
    writeHostFile("settings.ini", "[env]\nset GLOBAL elsewhere\nset MUSIC audio/music\n");
    commandLine({});
    APP_init();
    EXPECT_STREQ(ENV_getValue("GLOBAL"), "global");
    EXPECT_STREQ(ENV_getValue("MUSIC"), "audio/music");
    // Dropping the last letter leaves the root with its slash: if "$(ROOT)/x" resolves to /t/x,
    // root is /t/. The last check then expects $(RENDER)/d to be /t/d, right under the root.
    const std::string base = resolved("$(ROOT)/x");
    const std::string root = base.substr(0, base.size() - 1);
    EXPECT_EQ(resolved("$(LM)/arial"), resolved("global/LM/arial"));
    EXPECT_EQ(resolved("$(INIS)/control.ini"), resolved("global/inis/control.ini"));
    EXPECT_EQ(resolved("$(TEXT)/a.tdb"), resolved("UI/TEXT/a.tdb"));
    EXPECT_EQ(resolved("$(FX)/b"), resolved("global/FX/b"));
    EXPECT_EQ(resolved("$(AUDIO)/c"), resolved("audio/c"));
    EXPECT_EQ(resolved("$(RENDER)/d"), root + "d");
}

TEST_F(AppInit, FirstArchiveMountedIsSearchedFirst) {
    // Both archives hold which.ini with different text, so the answer shows which one was searched
    // first. only.txt is in the second alone and shows that a miss in the first goes on to the
    // next.
    plantArchive("DUVU.MFS", {{"global/inis/which.ini", bytesOf("first")}});
    plantArchive("KVT.MFS", {{"global/inis/which.ini", bytesOf("second")}, {"only.txt", bytesOf("kvt")}});
    commandLine({});
    APP_init();
    ASSERT_NE(APP_getArchive(0), nullptr);
    ASSERT_NE(APP_getArchive(1), nullptr);
    EXPECT_EQ(load("$(INIS)/which.ini"), "first");
    EXPECT_EQ(load("only.txt"), "kvt");
    APP_closeArchives();
    EXPECT_EQ(APP_getArchive(0), nullptr);
    EXPECT_EQ(load("only.txt"), "<none>");
}

TEST_F(AppInit, AnArchiveThatIsThereButCannotBeReadEndsTheProgramNamingIt) {
    struct Case {
        const char* archive;
        std::string bytes;
    };
    // The second image gives its length because it holds zero bytes: without the 12, the string
    // would end after its fifth byte.
    const Case cases[] = {
        {"DUVU.MFS", "not an archive at all"},
        {"KVT.MFS", std::string("MFS4\x01\x00\x00\x00\xff\xff\xff\x7f", 12)},  // a table past the end
        {"KVT.MFS", ""},
    };
    for (const Case& c : cases) {
        writeHostFile(c.archive, c.bytes);
        commandLine({});
        EXPECT_EXIT(APP_init(), ::testing::ExitedWithCode(1), std::string(c.archive) + ": the archive cannot be read")
            << c.archive;
        // A broken DUVU.MFS left behind could stop the next case before it reaches KVT.MFS.
        std::filesystem::remove(dataRoot() / c.archive);
    }
    // A link to a good archive out of the game's folders is refused as such, and the run stops
    // naming the archive, not the files it holds.
    plantArchive("KVT.MFS", {{"only.txt", bytesOf("kvt")}});
    // The archive is good and only its place changes, so a refusal can come only from the link.
    std::filesystem::rename(dataRoot() / "KVT.MFS", base() / "KVT.MFS");
    std::filesystem::create_symlink(base() / "KVT.MFS", dataRoot() / "KVT.MFS");
    commandLine({});
    EXPECT_EXIT(APP_init(), ::testing::ExitedWithCode(1),
                "it is a link out of the game's folders.*KVT.MFS: the archive cannot be read")
        << "a link out";
    std::filesystem::remove(dataRoot() / "KVT.MFS");
    // Missing archives are no fault: files come from the disk.
    commandLine({});
    APP_init();
    EXPECT_EQ(APP_getArchive(0), nullptr);
    EXPECT_EQ(APP_getArchive(1), nullptr);
}

TEST_F(AppInit, SettingsInsideAnArchiveAreRead) {
    // settings.ini exists only inside the archive, so the start-up has to mount the archives
    // before it reads the settings.
    plantArchive("KVT.MFS", {{"settings.ini", bytesOf("[pc]\nheight 555\n")}});
    commandLine({});
    APP_init();
    EXPECT_EQ(SETTINGS_get()->height, 555);
}

// The first installed movie folder gives the text language, over settings.ini's key, and no
// movie folder gives English whatever the key says; the string tables loaded next are that
// language's.
TEST_F(AppInit, MovieFoldersSetTheTextLanguageOverTheSettingsKey) {
    struct Case {
        std::vector<std::string> folders;
        const char* key;
        int32_t language;
    };
    // The number is an index into STRDB_LANGUAGES. With both GER and FRE installed the answer is
    // 1, though the key says german and GER is created first, so neither the key nor the order of
    // creation decides.
    const Case cases[] = {
        {{}, "english", 0},
        {{}, "french", 0},
        {{"VIDEO/FRE"}, "english", 1},
        {{"VIDEO/GER", "VIDEO/FRE"}, "german", 1},
        {{"VIDEO/RUS"}, "french", 5},
        {{"video/ita"}, "english", 3},  // any letter case
    };
    // Each table holds one string, id 100, whose text is the first three letters of its language's
    // entry in the list, so the text read back tells which table was loaded.
    for (const char* language : STRDB_LANGUAGES) {
        const std::vector<uint8_t> table = tools::writeTdb({{100, std::u16string(language, language + 3)}});
        writeHostFile(std::string("UI/TEXT/GLOBAL_") + language + ".tdb", std::string(table.begin(), table.end()));
    }
    STRDB_init();
    for (const Case& c : cases) {
        const std::string what = std::string(c.key) + " with " + std::to_string(c.folders.size()) + " folders";
        // Both spellings go, as they are separate folders on a file system that tells letter case
        // apart; one left over could decide the next case's language.
        std::filesystem::remove_all(dataRoot() / "VIDEO");
        std::filesystem::remove_all(dataRoot() / "video");
        for (const std::string& folder : c.folders) std::filesystem::create_directories(dataRoot() / folder);
        settingsFile({{"registration", {{"language", {c.key}}}}});
        commandLine({});
        APP_init();
        EXPECT_EQ(TEXTDB_getLanguage(), c.language) << what;
        TEXTDB_loadLanguage();
        const WCHAR* text = STRDB_get(100);
        ASSERT_NE(text, nullptr) << what;
        const std::string expected(STRDB_LANGUAGES[c.language], 3);
        EXPECT_EQ(std::string(text, text + 3), expected) << what;
        APP_closeArchives();
    }
    STRDB_shutdown();
}

}  // namespace

namespace {

class StartLevel : public AppInit {};

TEST_F(StartLevel, ALevelOnDiskOrInAnArchiveStartsAndAMissingOneEndsTheRunWithOneLine) {
    // A level can be a folder holding setup.ini or an .ini file with the level's own name. The
    // archive's entry is stored with backslashes and capitals but is asked for below with slashes
    // and small letters.
    writeHostFile("places/disk/s01/setup.ini", "[section]\n");
    writeHostFile("places/beside/s02.ini", "[section]\n");
    plantArchive("KVT.MFS", {{"places\\packed\\s03\\SETUP.INI", bytesOf("[section]\n")}});
    APP_init();
    for (const char* level : {"", "places/disk/s01", "places\\disk\\s01\\", "places/beside/s02", "places/packed/s03"}) {
        // Written straight into the record after the start-up, so one APP_init serves every name.
        // The empty name passes as well: no level was asked for.
        std::strcpy(SETTINGS_get()->level, level);
        APP_checkStartLevel();  // returns: the level is there
    }
    std::strcpy(SETTINGS_get()->level, "places/none/s99");
    // The pattern is anchored at both ends and its one free stretch, the data tree's path, cannot
    // cross a line break, so a second line of output would fail it.
    EXPECT_EXIT(APP_checkStartLevel(), testing::ExitedWithCode(PLATFORM_BAD_INPUT_EXIT_CODE),
                "^vantrel: level 'places/none/s99' is not in the data tree \\(looked for places/none/s99/setup.ini "
                "and places/none/s99.ini in [^\n]*\\)\n$");
}

}  // namespace
