/*
 * Checks the table of playable levels and what happens when one of them is started. A start picks
 * a row, sets the selected folder and start point, raises the load request in LEVEL_FLAGS and,
 * outside background starts, may raise the furthest row and the index stored in the registry.
 * These are shared state, so tests and loops call LEVEL_resetSelection or set the flags before
 * each check. Storing needs the progress key, which a test makes with makeProgressKey. The last
 * two tests make writing the registry file fail and look at what is said on stderr.
 */
#include "game/entities/level_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "base/text/name_hash.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_selection.h"
#include "game/entities/registry_progress.h"
#include "level_fixture.h"
#include "lib/ini_text_writer.h"
#include "platform/kernel/platform_folders.h"
#include "platform/kernel/registry.h"
#include "support/file_size_limit.h"

namespace {

using LevelTable = WorldLevelFixture;

// In play order, so the position is the index the registry stores: m02 is 0, m31 is 15 and m25 is
// 16. The number in a row is one higher.
const char* const kRowNames[LEVEL_ROW_COUNT] = {"m02", "m19", "m26", "m27", "m01", "m05", "m07", "m28", "m08",
                                                "m11", "m29", "m23", "m20", "m30", "m24", "m31", "m25"};

TEST_F(LevelTable, RowsAreFoundByNameIndexAndFrontEndIdInPlayOrder) {
    std::set<uint32_t> frontEndIds;
    for (int32_t i = 0; i < LEVEL_ROW_COUNT; ++i) {
        SCOPED_TRACE(kRowNames[i]);
        const LEVEL_ROW* row = LEVEL_rowByIndex(i);
        ASSERT_NE(row, nullptr);
        // The lookups must return the same row object, not merely an equal one; other tests
        // compare rows by address too.
        EXPECT_EQ(LEVEL_findByHash(NAMEID(kRowNames[i])), row);
        EXPECT_EQ(LEVEL_findByFrontEndId(row->frontEndId), row);
        EXPECT_EQ(row->number, i + 1);
        // insert reports false for an id already in the set, so two rows sharing a front-end id
        // fail here.
        EXPECT_TRUE(frontEndIds.insert(row->frontEndId).second);
        EXPECT_EQ(std::string(row->folder).substr(0, 7), "places/");
    }
    // A row's name and the last part of its folder can differ: the row m31 lives in a folder named
    // m06, and m06 is no row name.
    EXPECT_STREQ(LEVEL_findByHash(NAMEID("m31"))->folder, "places/chinatown/m06");
    EXPECT_EQ(LEVEL_findByHash(NAMEID("m06")), nullptr);
    EXPECT_EQ(LEVEL_findByHash(0), nullptr);
    EXPECT_EQ(LEVEL_rowByIndex(-1), nullptr);
    EXPECT_EQ(LEVEL_rowByIndex(LEVEL_ROW_COUNT), nullptr);
    EXPECT_EQ(LEVEL_findByFrontEndId(0), nullptr);
}

TEST_F(LevelTable, FolderM06IsStoredAsLevelM31) {
    makeProgressKey();
    LEVEL_startByName("places/chinatown/m06");
    // The path gets a separate row with number -1, yet progress is stored under index 15, the
    // place of m31.
    EXPECT_EQ(REGISTRY_getLevels(), 15u);
    EXPECT_EQ(LEVEL_getCurrentRow()->number, -1);  // the path itself is not a row name

    LEVEL_resetSelection();
    // Stored progress only rises, so it has to go back to 0; otherwise the 15 from the first half
    // would satisfy the check below.
    REGISTRY_setLevels(0);
    LEVEL_start(LEVEL_findByHash(NAMEID("m31")), 2);
    EXPECT_EQ(REGISTRY_getLevels(), 15u);
    EXPECT_EQ(LEVEL_getFurthestRow(), LEVEL_rowByIndex(15));
    EXPECT_EQ(LEVEL::StartPoint(), 2);
}

TEST_F(LevelTable, StartingALevelClosesTheInGamePageAndThenReleasesTheRunningLevel) {
    // Static, because the hooks are lambdas without a capture and could not reach a local vector.
    static std::vector<const char*> calls;
    calls.clear();
    LEVEL_setInGamePageCloser([] { calls.push_back("page"); });
    LEVEL_setReleaseHook([] { calls.push_back("release"); });
    // Nothing runs at the first start, so only the page is closed; the second start closes the
    // page and then releases the level begun by the first. That gives page, page, release.
    LEVEL_start(LEVEL_rowByIndex(3), 1);
    LEVEL_start(LEVEL_rowByIndex(4), 1);
    // The hooks are global and would otherwise still be called by starts in later tests.
    LEVEL_setInGamePageCloser(nullptr);
    LEVEL_setReleaseHook(nullptr);
    EXPECT_EQ(calls, (std::vector<const char*>{"page", "page", "release"}));
}

TEST_F(LevelTable, StoredProgressOnlyRises) {
    makeProgressKey();
    LEVEL_start(LEVEL_rowByIndex(10), 1);
    EXPECT_EQ(REGISTRY_getLevels(), 10u);
    // Going back to an earlier level changes the current row but neither the stored index nor the
    // furthest row.
    LEVEL_start(LEVEL_rowByIndex(3), 1);
    EXPECT_EQ(REGISTRY_getLevels(), 10u);
    EXPECT_EQ(LEVEL_getFurthestRow(), LEVEL_rowByIndex(10));
    EXPECT_EQ(LEVEL_getCurrentRow(), LEVEL_rowByIndex(3));
}

// Start-up offers the furthest level the registry keeps: it raises the furthest row and never
// lowers it.
TEST_F(LevelTable, TheStoredFurthestLevelRaisesTheFurthestRowAtStartUp) {
    // held is the furthest row before the offer and furthest the one after it. With row 10 held an
    // offer of 4 changes nothing, with row 2 held an offer of 16 wins. Indexes run from 0 to
    // LEVEL_ROW_COUNT - 1, so an offer of LEVEL_ROW_COUNT leaves no row at all.
    struct Case {
        const char* what;
        int32_t held;  // -1: none
        uint32_t offered;
        int32_t furthest;  // -1: none
    };
    const Case cases[] = {
        {"none held: the offered row", -1, 4, 4},
        {"the first row", -1, 0, 0},
        {"a later row held stays", 10, 4, 10},
        {"an earlier row held is raised", 2, 16, 16},
        {"an index past the table offers nothing", -1, LEVEL_ROW_COUNT, -1},
    };
    for (const Case& c : cases) {
        LEVEL_resetSelection();
        if (c.held >= 0) LEVEL_raiseFurthestRow(LEVEL_rowByIndex(c.held));
        LEVEL_offerFurthestIndex(c.offered);
        EXPECT_EQ(LEVEL_getFurthestRow(), c.furthest < 0 ? nullptr : LEVEL_rowByIndex(c.furthest)) << c.what;
    }
}

// A completed level's next is the following row of the table, at its first start point; the
// last row, an unknown level's row, no row at all and a next row whose level the data tree does
// not hold (here the third, m26) have none: nothing starts, and the tree's end, like the table's,
// is not named as a fault.
TEST_F(LevelTable, TheNextLevelIsTheFollowingRowUntilTheLast) {
    struct Case {
        const char* what;
        const char* started;  // null: nothing started
        int32_t next;         // -1: none
    };
    // A path is matched to a row by its last part: places/chinatown/m31 finds row 15, whose next
    // is 16, although that row's folder is m06. The path ending in m06 finds no row and so has
    // nothing to follow it.
    const Case cases[] = {
        {"the first row", "places/gas/m02", 1},
        {"a folder named m06: a row of its own", "places/chinatown/m06", -1},
        {"row m31", "places/chinatown/m31", 16},
        {"the last row", "places/docks/m25", -1},
        {"an unknown level", "places/test/t01", -1},
        {"nothing started", nullptr, -1},
        {"the next row's level not in the tree", "places/vietnam/m19", -1},
    };
    tools::IniTextWriter setup;
    setup.section("FILES");
    for (int32_t r = 0; r < LEVEL_ROW_COUNT; ++r) {
        // Row 2 gets no file, which makes it the level missing from the tree; starting m19, row 1,
        // then has no next. For the others a set-up file with nothing but a section header is
        // enough to count as present.
        if (r != 2) writeHostFile(std::string(LEVEL_rowByIndex(r)->folder) + "/setup.ini", setup.text());
    }
    for (const Case& c : cases) {
        LEVEL_resetSelection();
        if (c.started != nullptr) LEVEL_startByName(c.started);
        const LEVEL_ROW* before = LEVEL_getCurrentRow();
        // startByName has already raised the load request. With the flags cleared, a bit seen
        // afterwards can only come from LEVEL_startNext.
        LEVEL_FLAGS.store(0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(LEVEL_startNext(), c.next >= 0 ? 1 : 0) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("not in the data tree"), std::string::npos) << c.what;
        if (c.next >= 0) {
            EXPECT_EQ(LEVEL_getCurrentRow(), LEVEL_rowByIndex(c.next)) << c.what;
            EXPECT_STREQ(LEVEL::Folder(), LEVEL_rowByIndex(c.next)->folder) << c.what;
            EXPECT_EQ(LEVEL::StartPoint(), 1) << c.what;
            EXPECT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_LOAD_REQUESTED, 0u) << c.what;
        } else {
            // A refused next start must leave the current row and the flags as they were.
            EXPECT_EQ(LEVEL_getCurrentRow(), before) << c.what;
            EXPECT_EQ(LEVEL_FLAGS.load(), 0u) << c.what;
        }
    }
}

TEST_F(LevelTable, BackgroundStartsTouchNeitherTheFurthestRowNorTheRegistry) {
    makeProgressKey();
    // The last argument makes this a background start. The key exists and row 4 would raise
    // progress from 0, so a 0 in the registry shows that the mode, not a missing key, kept it from
    // being stored.
    LEVEL_startWithMode(LEVEL_rowByIndex(4), 1, 1);
    EXPECT_EQ(REGISTRY_getLevels(), 0u);
    EXPECT_EQ(LEVEL_getFurthestRow(), nullptr);
    EXPECT_EQ(LEVEL_FLAGS.load(), LEVEL_FLAG_FRONTEND_BACKGROUND | LEVEL_FLAG_LOAD_REQUESTED);
    EXPECT_EQ(LEVEL_getCurrentRowId(), NAMEID("m01"));
}

TEST_F(LevelTable, UnknownLevelGetsARowOfItsOwnAndLeavesTheRegistryAlone) {
    makeProgressKey();
    // A value other than 0 makes it visible if an unknown level were to overwrite the stored
    // progress.
    REGISTRY_setLevels(3);
    LEVEL_startByName("places/test/t01");
    const LEVEL_ROW* row = LEVEL_getCurrentRow();
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->folder, "places/test/t01");
    // The name id comes from the last part of the path, and number -1 marks a row that is not in
    // the table.
    EXPECT_EQ(row->nameId, NAMEID("t01"));
    EXPECT_EQ(row->number, -1);
    EXPECT_EQ(row->frontEndValues[0], 6);
    EXPECT_EQ(row->frontEndValues[1], 6);
    EXPECT_EQ(LEVEL::StartPoint(), 1);
    EXPECT_EQ(REGISTRY_getLevels(), 3u);
    EXPECT_EQ(LEVEL_getFurthestRow(), nullptr);
}

TEST_F(LevelTable, WithoutTheKeyNothingIsStored) {
    // No progress key was made here, so the index 16 has nowhere to go; the level is still
    // requested.
    LEVEL_start(LEVEL_rowByIndex(16), 1);
    EXPECT_EQ(REGISTRY_getLevels(), 0u);
    EXPECT_EQ(LEVEL_FLAGS.load() & LEVEL_FLAG_LOAD_REQUESTED, LEVEL_FLAG_LOAD_REQUESTED);
}

TEST_F(LevelTable, StartPointsBelowOneBecomeOne) {
    // 0 and -5 both become 1, while a start point of 4 passes through unchanged.
    for (int32_t given : {0, -5}) {
        LEVEL_start(LEVEL_rowByIndex(0), given);
        EXPECT_EQ(LEVEL::StartPoint(), 1);
    }
    LEVEL_start(LEVEL_rowByIndex(0), 4);
    EXPECT_EQ(LEVEL::StartPoint(), 4);
}

TEST_F(LevelTable, StartingFromARowClearsTheFrontEndBackgroundBit) {
    // Two bits are set so that the check can tell clearing one bit from resetting the whole state.
    FRONTEND_setState(FRONTEND_STATE_BACKGROUND | FRONTEND_STATE_SECTION_REGISTERED);
    LEVEL_start(LEVEL_rowByIndex(1), 1);
    EXPECT_EQ(FRONTEND_getState(), FRONTEND_STATE_SECTION_REGISTERED);
}

// A case gives the flags before, the mode asked for and the flags expected after. For example,
// background and running with a checkpoint restart gives restart, load requested and running:
// background goes, running stays.
struct ModeCase {
    uint32_t flagsBefore;
    int32_t mode;
    uint32_t flagsAfter;
};

// The mode bits are replaced, the load request raised, the other bits kept.
const ModeCase kModeCases[] = {
    {0, LEVEL_MODE_PLAIN, LEVEL_FLAG_LOAD_REQUESTED},
    {LEVEL_FLAG_CHECKPOINT_RESTART, LEVEL_MODE_FRONTEND_BACKGROUND,
     LEVEL_FLAG_FRONTEND_BACKGROUND | LEVEL_FLAG_LOAD_REQUESTED},
    {LEVEL_FLAG_FRONTEND_BACKGROUND | LEVEL_FLAG_RUNNING, LEVEL_MODE_CHECKPOINT_RESTART,
     LEVEL_FLAG_CHECKPOINT_RESTART | LEVEL_FLAG_LOAD_REQUESTED | LEVEL_FLAG_RUNNING},
    {LEVEL_FLAG_MODE_BITS | LEVEL_FLAG_LOADING, LEVEL_MODE_PLAIN, LEVEL_FLAG_LOAD_REQUESTED | LEVEL_FLAG_LOADING},
};

TEST_F(LevelTable, SelectionReplacesTheModeBitsAndRequestsALoad) {
    for (const ModeCase& c : kModeCases) {
        SCOPED_TRACE(c.mode);
        LEVEL_FLAGS.store(c.flagsBefore);
        LEVEL::Select("places/gas/m02", 3, c.mode);
        EXPECT_EQ(LEVEL_FLAGS.load(), c.flagsAfter);
        // Select changed the flags, so they are put back to let RequestStart begin from the same
        // state. It takes no folder and must treat the bits in the same way.
        LEVEL_FLAGS.store(c.flagsBefore);
        LEVEL::RequestStart(5, c.mode);
        EXPECT_EQ(LEVEL_FLAGS.load(), c.flagsAfter);
        EXPECT_EQ(LEVEL::StartPoint(), 5);
    }
    LEVEL::ClearFlags();
    EXPECT_EQ(LEVEL_FLAGS.load(), 0u);
    // Loading turns into running, while a load requested in the meantime stays raised and is not
    // lost.
    LEVEL_FLAGS.store(LEVEL_FLAG_LOADING | LEVEL_FLAG_LOAD_REQUESTED);
    LEVEL::MarkLoaded();
    EXPECT_EQ(LEVEL_FLAGS.load(), LEVEL_FLAG_RUNNING | LEVEL_FLAG_LOAD_REQUESTED);
}

TEST_F(LevelTable, SetupNameComesFromAnIniBesideThePathOrFallsBackToSetup) {
    // No m02.ini lies beside the folder, so the name falls back to "setup". The closing slash is
    // dropped before the path is joined with a backslash.
    LEVEL::Select("places/gas/m02/", 1, LEVEL_MODE_FRONTEND_BACKGROUND);
    EXPECT_STREQ(LEVEL::SetupName(), "setup");
    EXPECT_STREQ(LEVEL::Folder(), "places/gas/m02");
    EXPECT_STREQ(LEVEL::Path(), "places/gas/m02\\setup");

    writeHostFile("places/test/arena.ini", "[fog]\n");
    // The extension is exchanged for .ini, and since arena.ini exists its name becomes the set-up
    // name and the folder above it the level folder.
    LEVEL::Select("places/test/arena.lvl", 1, LEVEL_MODE_FRONTEND_BACKGROUND);
    EXPECT_STREQ(LEVEL::SetupName(), "arena");
    EXPECT_STREQ(LEVEL::Folder(), "places/test");
    EXPECT_STREQ(LEVEL::Path(), "places/test\\arena");
}

using LevelProgressOnAFullDisk = WorldLevelFixture;

// What `run` says on stderr with files limited to `bytes`: it goes through a pipe, as a captured
// file would be as full as the disk.
template <typename Run>
std::string saidWithFilesLimitedTo(rlim_t bytes, Run run) {
    // The pipe is read only after run has returned, so what run prints has to fit into the pipe's
    // buffer or the write would block. If no pipe can be made, the returned text matches none of
    // the expected lines.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "no pipe";
    // Text still buffered from before has to go to the old stderr and not into the pipe.
    std::fflush(stderr);
    const int savedStderr = dup(2);
    dup2(pipeEnds[1], 2);
    {
        // The block ends the limit as soon as run returns, before the output is collected.
        const test_support::FileSizeLimit full(bytes);
        run();
    }
    // Flushed while descriptor 2 is still the pipe; after the next line the rest would go to the
    // real stderr.
    std::fflush(stderr);
    dup2(savedStderr, 2);
    close(savedStderr);
    // The last open write end has to be closed, or read would wait for more data instead of
    // reporting the end.
    close(pipeEnds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
    close(pipeEnds[0]);
    return said;
}

TEST_F(LevelProgressOnAFullDisk, IsSaidOnceAndLeavesTheRecordedLevelAlone) {
    makeProgressKey();
    // Stored while writing still works, so there is a known value in the file to compare with at
    // the end.
    ASSERT_EQ(REGISTRY_setLevels(2), 0);
    const std::string said = saidWithFilesLimitedTo(0, [] {
        LEVEL_start(LEVEL_rowByIndex(5), 1);
        // This start would raise the progress again and fail in the same way, but must add no
        // second message; the text names only the first level, row 5 with number 6.
        LEVEL_start(LEVEL_rowByIndex(6), 1);
    });
    // The level, and the level table's count and the registry's: the two counts differ by one.
    const std::string line =
        "level: the furthest level reached, level 6, places/print/m05 (\"Levels\" 5 in the registry, which counts "
        "from 0), cannot be recorded in the registry file (" +
        std::string(PLATFORM_getUserDataFolder()) + "/registry.ini: File too large)\n";
    EXPECT_EQ(said, line);
    EXPECT_EQ(LEVEL_FLAGS.load() & LEVEL_FLAG_LOAD_REQUESTED, LEVEL_FLAG_LOAD_REQUESTED);  // the game plays on
    // Reloading first makes the check ask for what the file kept, not for a value still held in
    // memory.
    PLATFORM_reloadRegistry();
    EXPECT_EQ(REGISTRY_getLevels(), 2u);
}

// A first run whose registry file cannot be written (a full disk, a folder in its place) says so
// once at start-up, with the file and the reason: the progress key is not kept, and without the
// line the player's progress would go unrecorded without a word.
TEST_F(LevelProgressOnAFullDisk, AProgressKeyThatCannotBeKeptIsSaidAtStartUp) {
    const std::string file = std::string(PLATFORM_getUserDataFolder()) + "/registry.ini";
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "a full disk");
        if (folder) {
            // Succeeds only if nothing stands under that name, so it also shows that the failed
            // first pass left no file behind.
            ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
        }
        // Starts at the value that means success, so the check below fails if the call never ran.
        int32_t created = 0;
        const std::string said =
            saidWithFilesLimitedTo(folder ? RLIM_INFINITY : 0, [&created] { created = REGISTRY_createKey(); });
        EXPECT_NE(created, 0);
        // A folder in the file's place is named, once, as a file that cannot be read.
        const std::string line =
            folder ? "registry: " + file + " cannot be read: it is a folder; progress is not recorded\n"
                   : "registry: the key of the furthest level reached cannot be kept in the registry file (" + file +
                         ": File too large); progress is not recorded\n";
        EXPECT_NE(said.find(line), std::string::npos) << said;
        // The first and the last place of the phrase are the same only if it occurs once; that it
        // occurs at all is checked just above.
        EXPECT_EQ(said.find("progress is not recorded"), said.rfind("progress is not recorded")) << "once: " << said;
        // The folder has to go before the registry is loaded again, so that the last call below
        // can write its file.
        if (folder) rmdir(file.c_str());
        PLATFORM_reloadRegistry();
    }
    // With room again the key is kept and nothing is said.
    testing::internal::CaptureStderr();
    EXPECT_EQ(REGISTRY_createKey(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
