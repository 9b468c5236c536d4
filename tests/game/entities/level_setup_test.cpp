/*
 * Checks how the set-up of a level is put together from two ini files, a global one and the
 * level's own. CreateSetup already collects the folder and file lists, so the tests write their
 * files before calling create(); handlers for other sections are registered afterwards and run by
 * ReadSections. The handlers append to one shared list, which lets a test compare the calls and
 * their order at once. Further tests cover an unreadable file, the search for a file through the
 * listed folders and the registration of the front-end section.
 */
#include "game/entities/level_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/entities/level_selection.h"
#include "game/level/frontend_section.h"
#include "level_fixture.h"
#include "lib/ini_text_writer.h"
#include "support/without_file_rights.h"

namespace {

using tools::IniTextWriter;

// Global because the handlers are plain functions without a context argument; SetUp empties it so
// that calls of an earlier test do not count.
std::vector<std::string> g_setupCalls;

// What each section handler saw: "<section>:<begin or key>:<first token>".
template <int Which>
void recordSection(int sectionBegins, INIFILE_TOKENS* tokens) {
    // A handler is not told which section it serves, so each value of Which makes a separate
    // function with its own name. On a begin call the first token is the section name as the file
    // spells it, hence "bloom:begin:BLOOM" further down.
    static const char* const kNames[] = {"bloom", "animate", "fog", "furniture"};
    g_setupCalls.push_back(std::string(kNames[Which]) + (sectionBegins ? ":begin:" : ":key:") + tokens->tokens[0]);
}

class LevelSetup : public WorldLevelFixture {
protected:
    void SetUp() override {
        WorldLevelFixture::SetUp();
        g_setupCalls.clear();
        LEVEL::Select("places/test/t01", 1, LEVEL_MODE_FRONTEND_BACKGROUND);
    }
    // The set-up is freed before the base class resets the selection. The made flag skips this for
    // a test that ended before create() or ran it only in a child process.
    void TearDown() override {
        if (made) LEVEL::FreeSetup(&setup);
        WorldLevelFixture::TearDown();
    }

    void writeGlobal(const IniTextWriter& ini) { writeHostFile("places/global/setup.ini", ini.text()); }
    // The folder has to match the one SetUp selects, or create() would not find the file.
    void writeLevel(const IniTextWriter& ini) { writeHostFile("places/test/t01/setup.ini", ini.text()); }
    void create() {
        // The two numbers are the capacities for handlers and for entries in each list; the tests
        // below fill both up.
        LEVEL::CreateSetup(&setup, LEVEL_SETUP_HANDLERS, LEVEL_SETUP_ENTRIES);
        made = true;
    }

    LEVEL_SETUP setup{};
    bool made = false;
};

TEST_F(LevelSetup, FolderListsCollectEntriesOfBothFiles) {
    IniTextWriter global;
    global.section("FILES");
    global.line("video", {"intro.bik"});
    global.section("bloom");
    // The same key under a section that is not a folder list must not be collected, which is why
    // the count below is 2 and not 3.
    global.line("pips", {"not_a_folder"});
    global.section("folders");
    global.line("Pips", {"ui/common"});
    writeGlobal(global);
    IniTextWriter level;
    level.section("FOLDERS");
    level.line("pips", {"ui/t01"});
    level.line("furn", {"models"});
    writeLevel(level);
    create();

    // Section and entry names match without regard to case: "Pips" under "folders" and "pips"
    // under "FOLDERS" both answer to "PIPS".
    EXPECT_EQ(LEVEL::CountFolders(&setup, LEVEL_LIST_FOLDERS, "PIPS"), 2);
    EXPECT_STREQ(LEVEL::GetFolder(&setup, LEVEL_LIST_FOLDERS, "pips", 0), "ui/common");  // global file first
    EXPECT_STREQ(LEVEL::GetFolder(&setup, LEVEL_LIST_FOLDERS, "pips", 1), "ui/t01");
    EXPECT_EQ(LEVEL::GetFolder(&setup, LEVEL_LIST_FOLDERS, "pips", 2), nullptr);
    EXPECT_STREQ(LEVEL::GetFolder(&setup, LEVEL_LIST_FILES, "video", 0), "intro.bik");
    EXPECT_EQ(LEVEL::GetFolder(&setup, LEVEL_LIST_FILES, "video", 1), nullptr);
    // The whole name has to match, so "video" does not serve "video2". The next check shows that
    // the two lists are kept apart.
    EXPECT_EQ(LEVEL::GetFolder(&setup, LEVEL_LIST_FILES, "video2", 0), nullptr);
    EXPECT_EQ(LEVEL::CountFolders(&setup, LEVEL_LIST_FILES, "pips"), 0);
}

TEST_F(LevelSetup, ListsKeepTwentyEntriesAndSkipAPathNamingAnEarlierEntry) {
    IniTextWriter level;
    level.section("FOLDERS");
    level.line("cutscene", {"cuts"});
    level.line("other", {"CUTSCENE"});  // its path is the name of an earlier entry
    // "cutscene" takes one place and "other" is skipped, so 19 of the 25 lines still fit into the
    // 20 places and the rest are dropped without an error.
    for (int i = 0; i < 25; ++i) level.line("furn", {"models" + std::to_string(i)});
    writeLevel(level);
    create();
    EXPECT_EQ(setup.entryCounts[LEVEL_LIST_FOLDERS], LEVEL_SETUP_ENTRIES);
    EXPECT_EQ(LEVEL::CountFolders(&setup, LEVEL_LIST_FOLDERS, "other"), 0);
    EXPECT_EQ(LEVEL::CountFolders(&setup, LEVEL_LIST_FOLDERS, "furn"), LEVEL_SETUP_ENTRIES - 1);
    // A list whose section appears in neither file gets no entries array at all.
    EXPECT_EQ(setup.entries[LEVEL_LIST_FILES], nullptr);
}

TEST_F(LevelSetup, LevelSectionsOverrideAndFlagZeroSectionsCountOnlyInTheLevelFile) {
    IniTextWriter global;
    global.section("bloom");
    global.line("global_bloom", {"1"});
    global.section("animate");
    global.line("global_animate", {"1"});
    global.section("fog");
    global.line("global_fog", {"1"});
    global.section("unknown");
    global.line("ignored", {"1"});
    writeGlobal(global);
    IniTextWriter level;
    level.section("BLOOM");
    level.line("level_bloom", {"2"});
    level.section("furniture");
    level.line("level_furniture", {"2"});
    writeLevel(level);
    create();
    LEVEL::RegisterSection(&setup, "bloom", recordSection<0>, 1);
    LEVEL::RegisterSection(&setup, "animate", recordSection<1>, 0);
    LEVEL::RegisterSection(&setup, "fog", recordSection<2>, 1);
    LEVEL::RegisterSection(&setup, "furniture", recordSection<3>, 0);
    LEVEL::ReadSections(&setup);
    // The level file comes first, in its own order, and its bloom replaces the global one
    // entirely: global_bloom is not seen. The global file then adds only fog, which has flag 1 and
    // is absent from the level file. Its animate is passed over because of flag 0, and "unknown"
    // has no handler.
    EXPECT_EQ(g_setupCalls,
              (std::vector<std::string>{"bloom:begin:BLOOM", "bloom:key:level_bloom", "furniture:begin:furniture",
                                        "furniture:key:level_furniture", "fog:begin:fog", "fog:key:global_fog"}));
}

TEST_F(LevelSetup, MissingFilesAndAFullHandlerTable) {
    create();  // neither file exists
    EXPECT_EQ(setup.entryCounts[0] + setup.entryCounts[1], 0);
    for (int i = 0; i < LEVEL_SETUP_HANDLERS; ++i) {
        EXPECT_EQ(LEVEL::RegisterSection(&setup, ("s" + std::to_string(i)).c_str(), recordSection<0>, 1), 1);
    }
    // Registering returns 1 while there is a free place and 0 once the table is full.
    EXPECT_EQ(LEVEL::RegisterSection(&setup, "one_too_many", recordSection<0>, 1), 0);
    LEVEL::RegisterSection(&setup, "a_name_longer_than_its_field", recordSection<0>, 1);
    LEVEL::ReadSections(&setup);
    EXPECT_TRUE(g_setupCalls.empty());
}

// A level set-up file that stands there and cannot be read stops the run naming it, as a missing
// level does: run on, the level would have no sections and no furniture. The file without the
// rights is tried without root's overrides of file modes, as a player runs.
TEST_F(LevelSetup, ALevelSetUpFileThatCannotBeReadStopsTheRunNamingIt) {
    const std::filesystem::path file = dataRoot() / "places/test/t01/setup.ini";
    for (const std::string what : {"dangling link", "link loop", "no rights"}) {
        SCOPED_TRACE(what);
        // Removes the link itself and not its target, and does nothing on the first pass, when
        // there is no file yet.
        std::filesystem::remove(file);
        if (what == "dangling link") {
            // Writing and deleting a placeholder leaves the level's folder behind, which the link
            // needs to be created in.
            writeHostFile("places/test/t01/placeholder", "");
            std::filesystem::remove(dataRoot() / "places/test/t01/placeholder");
            std::filesystem::create_symlink("gone.ini", file);
        } else if (what == "link loop") {
            // The link names itself, so opening it can never reach a file.
            std::filesystem::create_symlink("setup.ini", file);
        } else {
            IniTextWriter level;
            level.section("FOLDERS");
            level.line("furn", {"models"});
            writeLevel(level);
            std::filesystem::permissions(file, std::filesystem::perms::none);
            // Tried out first, because a process that keeps root's rights would read the file in
            // spite of its mode; the row is then skipped. The object ends with this block, and the
            // child process below makes its own.
            const test_support::WithoutFileRights player;
            if (!player.works()) {
                GTEST_LOG_(INFO) << "the row without rights is left out: " << player.why();
                continue;
            }
        }
        const std::string said = "places/test/t01/setup.ini: the level's set-up file cannot be read";
        // create() runs in a child process that must exit with code 1 and print the text. The
        // parent's setup stays untouched and made stays false, so TearDown has nothing to free.
        EXPECT_EXIT(
            {
                const test_support::WithoutFileRights player;
                create();
            },
            ::testing::ExitedWithCode(1), said);
    }
}

TEST_F(LevelSetup, FindFileLooksThroughTheFolderEntriesOnDiskAndInArchives) {
    IniTextWriter level;
    level.section("FOLDERS");
    level.line("CutScene", {"cuts_a"});
    level.line("cutscene", {"cuts_b"});
    level.line("pips", {"ui"});
    writeLevel(level);
    writeHostFile("places/test/t01/cuts_b/intro.ini", "[cutscene]\n");
    ASSERT_NE(mount("PACK.MFS", {{"places/test/t01/ui/hud.slf", bytesOf("pip")}}), nullptr);
    create();

    char found[LEVEL_FOLDER_PATH_SIZE] = {};
    // cuts_a is listed first but holds no such file, so the search has to go on to the second
    // entry of the same name. The result is the folder with a closing slash, without the file
    // name.
    EXPECT_EQ(LEVEL::FindFile(&setup, "cutscene", "places/test/t01", "intro", ".ini", found), 1);
    EXPECT_STREQ(found, "places/test/t01/cuts_b/");
    // hud.slf exists only in the mounted archive.
    EXPECT_EQ(LEVEL::FindFile(&setup, "pips", "places/test/t01", "hud", ".slf", found), 1);
    EXPECT_STREQ(found, "places/test/t01/ui/");
    EXPECT_EQ(LEVEL::FindFile(&setup, "pips", "places/test/t01", "menu", ".slf", found), 0);
    EXPECT_EQ(LEVEL::FindFile(&setup, "furn", "places/test/t01", "hud", ".slf", found), 0);
    MFS_unmountAll();
}

TEST_F(LevelSetup, FrontEndSectionIsRegisteredOnceWithFlagZero) {
    create();
    // FRONTEND_registerSection takes no set-up and works on the current one, so this has to come
    // first.
    LEVEL::SetCurrentSetup(&setup);
    FRONTEND_registerSection();
    FRONTEND_registerSection();
    ASSERT_EQ(setup.handlerCount, 1);
    EXPECT_STREQ(setup.handlers[0].name, "frontend");
    EXPECT_EQ(setup.handlers[0].flag, 0u);
    EXPECT_NE(FRONTEND_getState() & FRONTEND_STATE_SECTION_REGISTERED, 0u);
    // The set-up is a member of the fixture and ends with the test; the global pointer must not
    // outlive it.
    LEVEL::SetCurrentSetup(nullptr);
}

}  // namespace
