// Cutscene files read into sorted keyframes, played and advanced with the generic commands on
// "player1"; the player's recorded steps count each cover command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/environment.h"
#include "base/files/file_layer_fixture.h"
#include "base/text/name_hash.h"
#include "game/core/call_trace.h"
#include "game/core/game_state.h"
#include "game/cutscene/cutscene.h"
#include "game/cutscene/cutscene_command.h"
#include "game/cutscene/cutscene_text.h"
#include "game/player/player_fixture.h"
#include "game/player/player_steps.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"
#include "lib/cutscene_writer.h"
#include "lib/level_builder.h"

namespace {

using Lines = std::vector<std::vector<std::string>>;

// Writes small cutscene files below the fixture's data root, loads them with the game's reader and
// advances them with CUTSCENE_updateAll, checking the keyframe list first and the player,
// inventory and game state afterwards. SetUp creates the manager, without which no cutscene loads,
// then a fresh player 1 and a step observer that counts PLAYER::EnterCover, so covers() tells how
// often a PlayerCover step fired. The observer and GAME_STATE are global, so TearDown puts them
// back. Tests that check messages capture stderr around the load, since lines are reported while
// they are read.
class CutscenePlayer : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        CUTSCENE_createManager();
        player_ = playertest::makePlayer1();
        s_covers = 0;
        // The lambda captures nothing, so the count lives in a static member, and SetUp zeroes it
        // for each test.
        PLAYER_setStepObserver([](const char* step) { s_covers += std::string(step) == "PLAYER::EnterCover"; });
        GAME_STATE.modeWord = 0;
        // The file layer takes paths of at most ENV_PATH_SIZE bytes, terminator included; under a
        // temporary folder deep enough the cutscene files' paths pass it, and no file would load.
        const size_t room = (dataRoot() / "levels/CutScene/").string().size() + kLongestFileName;
        // room leaves out the terminator, so a path of exactly ENV_PATH_SIZE characters is already
        // one byte too long; hence >= and not >. Skipping here keeps the test body from running,
        // and TearDown still runs.
        if (room >= ENV_PATH_SIZE) {
            GTEST_SKIP() << "the temporary folder " << base() << " leaves no room for a cutscene file's path within"
                         << " ENV_PATH_SIZE (" << ENV_PATH_SIZE << " bytes), the longest path the file layer takes";
        }
    }
    void TearDown() override {
        PLAYER_setStepObserver(nullptr);
        PLAYER::DestroyAll();
        GAME_STATE.modeWord = 0;
        CUTSCENE_destroyAll();
        FileLayerTest::TearDown();
    }

    CUTSCENE* load(const std::string& name, const std::string& text) {
        writeHostFile("levels/CutScene/" + name, text);
        // The file is written with host separators and opened by the game's backslash path; both
        // name the same file below the data root.
        return CUTSCENE_load(("levels\\CutScene\\" + name).c_str());
    }
    CUTSCENE* load(const std::string& name, const std::vector<tools::CutsceneSection>& sections) {
        return load(name, tools::writeCutsceneFile(sections));
    }

    // Walks the list in its own order, so comparing the result checks the sorting along with the
    // times.
    static std::vector<float> times(const CUTSCENE* cutscene) {
        std::vector<float> out;
        for (const CUTSCENE_KEYFRAME* k = cutscene->keyframes; k != nullptr; k = k->next) out.push_back(k->time);
        return out;
    }
    static std::vector<uint32_t> ids(const CUTSCENE_KEYFRAME* keyframe) {
        std::vector<uint32_t> out;
        for (const CutsceneCommand* c = keyframe->commands; c != nullptr; c = c->next) out.push_back(c->id);
        return out;
    }

    static int covers() { return s_covers; }

    static inline int s_covers = 0;
    // The longest name of a cutscene file these tests write.
    static constexpr size_t kLongestFileName = 32;
    PLAYER* player_ = nullptr;
};

TEST_F(CutscenePlayer, FramesAndSecondsNameOneKeyframeOnlyWhenTheFloatsAreEqual) {
    // The sections are given out of time order. Frame 30 times CUTSCENE_FRAME_SECONDS is exactly
    // 1.0f, so it shares a keyframe with the section at 1 second, and the four sections make three
    // keyframes.
    CUTSCENE* cutscene = load("join.ini", {{.byFrame = true, .at = 30, .commands = {{"PlayerCover"}}},
                                           {.at = 1.0f, .commands = {{"PlayerMortal"}}},
                                           {.byFrame = true, .at = 45, .commands = {{"PlayerImmortal"}}},
                                           {.at = 1.5f, .commands = {{"PlayerCollisionOn"}}}});
    ASSERT_NE(cutscene, nullptr);
    EXPECT_STREQ(cutscene->name, "join");
    const float frame45 = 45.0f * CUTSCENE_FRAME_SECONDS;
    // The premise of the test: the product for frame 45 misses 1.5f by a rounding, and the order
    // expected below puts it just after.
    ASSERT_NE(frame45, 1.5f);
    EXPECT_EQ(times(cutscene), (std::vector<float>{1.0f, 1.5f, frame45}));
    EXPECT_EQ(ids(cutscene->keyframes), (std::vector<uint32_t>{CUTSCENE_CMD_PLAYER_COVER, CUTSCENE_CMD_PLAYER_MORTAL}));
    EXPECT_EQ(cutscene->length, frame45 + CUTSCENE_FRAME_SECONDS);
    EXPECT_EQ(cutscene->remaining, -1.0f);
    EXPECT_EQ(cutscene->interruptable, 1u);
}

TEST_F(CutscenePlayer, LinesThatBuildNothingAreDroppedAndTheLengthIsTheLastTimeAndOneFrame) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<float> times;
        std::vector<uint32_t> firstIds;
        float length;
        uint32_t interruptable;
    };
    const float frame = CUTSCENE_FRAME_SECONDS;
    // Ids in the lists: 0 is GamePause, 19 PlayerMortal, 20 PlayerImmortal, 24 PlayerCover. A
    // dropped name still leaves its keyframe, so '[1]' with two dropped lines keeps the time 1 and
    // the length 1 plus a frame. The non-interruptable head opens no section: the line after it
    // joins the keyframe at 1, giving 19 and 20. A file without keyframes has -1 as its last time,
    // so the length stays below zero.
    const Case cases[] = {
        {"a last keyframe at 2 s", "[0]\nPlayerCover\n[2.0]\nplayercover\n", {0.0f, 2.0f}, {24}, 2.0f + frame, 1},
        {"dropped names keep the length", "[1]\nCameraTrack\nNPCMoveToPointRelative\n", {1.0f}, {}, 1.0f + frame, 1},
        {"the table's closing entries",
         "[0]\nNumCommands\nUndefined\nNoSuchCommand\ngamepause\n",
         {0.0f},
         {0},
         frame,
         1},
        {"a line before any time", "PlayerCover\n[0.5]\nPlayerMortal\n", {0.5f}, {19}, 0.5f + frame, 1},
        {"a head that is no number is left out",
         "[later]\nPlayerMortal\n[1]\nPlayerMortal\n",
         {1.0f},
         {19},
         1.0f + frame,
         1},
        {"a non-interruptable head between lines",
         "[1]\nPlayerMortal\n[NON_INTERUPTABLE]\nPlayerImmortal\n",
         {1.0f},
         {19, 20},
         1.0f + frame,
         0},
        {"the quoted spelling with a blank", "[\"non interruptable\"]\n[0]\nPlayerMortal\n", {0.0f}, {19}, frame, 0},
        {"the unquoted spelling is no time", "[NON INTERRUPTABLE]\nPlayerMortal\n", {}, {}, -1.0f + frame, 1},
        {"no keyframes never plays", "; nothing\n", {}, {}, -1.0f + frame, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case has a file name of its own, because a name that is already loaded is answered
        // from memory without reading the file.
        CUTSCENE* cutscene = load("case" + std::to_string(n++) + ".ini", c.text);
        ASSERT_NE(cutscene, nullptr) << c.what;
        EXPECT_EQ(times(cutscene), c.times) << c.what;
        if (cutscene->keyframes != nullptr) {
            EXPECT_EQ(ids(cutscene->keyframes), c.firstIds) << c.what;
        }
        EXPECT_FLOAT_EQ(cutscene->length, c.length) << c.what;
        EXPECT_EQ(cutscene->interruptable, c.interruptable) << c.what;
    }
}

// An unknown or malformed command line is said in one line naming the file and the line: a
// misspelt PlayerPause would otherwise leave the pause out of the cutscene without a trace.
TEST_F(CutscenePlayer, UnknownAndMalformedCommandLinesAreSaidOnceNamingTheFileAndLine) {
    struct Case {
        const char* line;
        std::vector<uint32_t> ids;  // of the keyframe's commands
        const char* said;           // after "line 2: "; empty for nothing
    };
    // Values count from 1 after the name, and the first bad one is the one named. 1e39 is above
    // the largest float, about 3.4e38, so it is said to be no number; 1e10 and 3e38 do fit a float
    // and fail on the range. 86400 seconds is one day. A message does not always mean a dropped
    // line: PlayerPause ignores stray values and is built, and so is PSystemCreate with an unknown
    // effect. CameraTrack is dropped without a word.
    const Case cases[] = {
        {"PlayerPause", {15}, ""},
        {"PlayerPaws", {}, "'PlayerPaws' is no cutscene command; the line is skipped"},
        {"NumCommands", {}, "'NumCommands' is no cutscene command; the line is skipped"},
        {"PlayerPause nan 1e39 x", {15}, "PlayerPause takes no values; 'nan' and what follows it are ignored"},
        {"CameraTrack 1 2 3", {}, ""},
        {"PlayerPosition 1 2 3 4 90", {11}, ""},
        {"PlayerPosition 1 a 3 4 90", {}, "value 2 'a' of PlayerPosition is not a number; the line is skipped"},
        {"PlayerPosition nan 1e39 x 4 inf", {}, "value 1 'nan' of PlayerPosition is not a number; the line is skipped"},
        {"DisplayText 1e39 none.ini", {}, "value 1 '1e39' of DisplayText is not a number; the line is skipped"},
        {"DisplayText 1e10 none.ini", {}, "value 1 '1e10' of DisplayText is not from 0 to 86400; the line is skipped"},
        // Moving to the origin in place of a point no float holds would be a silent wrong value.
        {"PlayerMoveTo 1e39 0 0.1", {}, "value 1 '1e39' of PlayerMoveTo is not a number; the line is skipped"},
        {"PlayerMoveTo 2.047 0 0", {12}, ""},
        // A point no level reaches would have the player walk for ever.
        {"PlayerMoveTo 3e38 -3e38 0.1",
         {},
         "value 1 '3e38' of PlayerMoveTo is not from -100000 to 100000; the line is skipped"},
        {"PSystemCreate nosuch.pea 1 2 0 0",
         {7},
         "effect 'nosuch.pea' is none the level's effects define; the step shows nothing"},
        {"ScreenFade 0.5 0 0 0 0", {9}, ""},
        {"ScreenFade 0.5 1e10 0 0 0", {}, "value 2 '1e10' of ScreenFade is not from 0 to 1; the line is skipped"},
        {"ScreenFade 1e10 0 0 0 0", {}, "value 1 '1e10' of ScreenFade is not from 0 to 86400; the line is skipped"},
        {"ScreenFade -1 0 0 0 0", {}, "value 1 '-1' of ScreenFade is not from 0 to 86400; the line is skipped"},
        {"CameraCutTo 2", {}, "CameraCutTo takes a time and a camera; the line is skipped"},
        {"PlayVoiceOver", {}, "PlayVoiceOver takes the name of a voice-over; the line is skipped"},
        {"PSystemCreate smoke.pea", {}, "PSystemCreate takes an effect, a time and a place X Y Z; the line is skipped"},
        {"PSystemCreate smoke.pea 2 1 1",
         {},
         "PSystemCreate takes an effect, a time and a place X Y Z; the line is skipped"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "said" + std::to_string(n++) + ".ini";
        // Lines are reported while the file is read, so the capture has to enclose the load.
        testing::internal::CaptureStderr();
        CUTSCENE* cutscene = load(name, std::string("[0]\n") + c.line + "\n");
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_NE(cutscene, nullptr) << c.line;
        ASSERT_NE(cutscene->keyframes, nullptr) << c.line;
        EXPECT_EQ(ids(cutscene->keyframes), c.ids) << c.line;
        if (c.said[0] == '\0') {
            EXPECT_EQ(said, "") << c.line;
            continue;
        }
        EXPECT_EQ(said.rfind("[CUTSCENE] ", 0), 0u) << said;
        EXPECT_NE(said.find(name + " line 2: " + c.said + "\n"), std::string::npos) << said;
        // The first line break is also the last character, so there is exactly one line.
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    }
}

// A file of other bytes (a picture saved under the name) says its first lines and counts the rest,
// as every reader does, and plays nothing.
TEST_F(CutscenePlayer, AFileOfOtherBytesSaysItsFirstLinesAndCountsTheRest) {
    std::string bytes;
    // Seven bytes a line, the line break included; the three that are not printable ASCII come out
    // as '?' in the messages.
    for (int line = 0; line < 10; ++line) bytes += std::string("\x89PNG\xff\xfe\n", 7);
    testing::internal::CaptureStderr();
    CUTSCENE* cutscene = load("bytes.ini", bytes);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(cutscene, nullptr);
    EXPECT_EQ(cutscene->keyframes, nullptr);
    std::string expected;
    for (int line = 1; line <= 8; ++line) {
        expected += "[CUTSCENE] levels\\CutScene\\bytes.ini line " + std::to_string(line) +
                    ": '?PNG?"
                    "?' stands before any section; the line is passed over\n";
    }
    // Ten lines less the eight that are quoted leaves two to count.
    expected += "[CUTSCENE] levels\\CutScene\\bytes.ini: 2 more lines are passed over\n";
    EXPECT_EQ(said, expected);
}

// A time section that is no time from 0 to the longest a cutscene runs is said naming the file
// and line, and it and its lines are left out: taken as 0 it would fire its steps at the start,
// and a time no frame step counts down would keep the cutscene playing for ever.
TEST_F(CutscenePlayer, ATimeSectionThatIsNoTimeIsSaidAndLeftOutWithItsLines) {
    struct Case {
        const char* head;
        const char* said;  // after "line 3: "; empty for nothing
    };
    const std::string rule = " is not a time from 0 to 86400 seconds; it and its lines are skipped";
    // '[FRAME]' has an empty value, which the message prints as '[FRAME ]'. 86401 is one second
    // past the limit; 99999999999 frames, at about 30 to the second, are far past it too; 1e39
    // fits no float.
    const Case cases[] = {
        {"[FRAME 60]", ""},
        {"[FRAME 0]", ""},
        {"[2]", ""},
        {"[FRAME nan]", "the time section [FRAME nan]"},
        {"[FRAME 99999999999]", "the time section [FRAME 99999999999]"},
        {"[FRAME -15]", "the time section [FRAME -15]"},
        {"[FRAME]", "the time section [FRAME ]"},
        {"[FRAME inf]", "the time section [FRAME inf]"},
        {"[99999999999]", "the time section [99999999999]"},
        {"[86401]", "the time section [86401]"},
        {"[-1]", "the time section [-1]"},
        {"[one]", "the time section [one]"},
        {"[1e39]", "the time section [1e39]"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "time" + std::to_string(n++) + ".ini";
        testing::internal::CaptureStderr();
        CUTSCENE* cutscene = load(name, std::string("[0.5]\nPlayerCover\n") + c.head + "\nPlayerMortal\n");
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_NE(cutscene, nullptr) << c.head;
        ASSERT_NE(cutscene->keyframes, nullptr) << c.head;
        if (c.said[0] == '\0') {
            EXPECT_EQ(said, "") << c.head;
            // A good section adds a second keyframe. '[FRAME 0]' sorts ahead of 0.5, so the test
            // asks for a neighbour and not for a given time.
            ASSERT_NE(cutscene->keyframes->next, nullptr) << c.head;
            continue;
        }
        // The good keyframe stays alone; the refused section's line joined none.
        EXPECT_EQ(times(cutscene), (std::vector<float>{0.5f})) << c.head;
        EXPECT_EQ(ids(cutscene->keyframes), (std::vector<uint32_t>{CUTSCENE_CMD_PLAYER_COVER})) << c.head;
        EXPECT_FLOAT_EQ(cutscene->length, 0.5f + CUTSCENE_FRAME_SECONDS) << c.head;
        EXPECT_EQ(said, "[CUTSCENE] levels\\CutScene\\" + name + " line 3: " + c.said + rule + "\n") << said;
    }
}

// A time given by two sections keeps one keyframe with the steps of both, said naming the second:
// a section copied by mistake would otherwise run its steps twice without a word.
TEST_F(CutscenePlayer, ATimeGivenTwiceIsSaidAndItsLinesJoinTheFirst) {
    struct Case {
        const char* text;
        std::vector<float> times;
        const char* said;  // empty for nothing
    };
    // The third case gives the same moment in frames and in seconds: 30 frames are exactly 1.0f,
    // so the two meet, and the message quotes the second section as it was written.
    const Case cases[] = {
        {"[1]\nPlayerCover\n[2]\nPlayerMortal\n", {1.0f, 2.0f}, ""},
        {"[1]\nPlayerCover\n[1]\nPlayerMortal\n",
         {1.0f},
         "line 3: the time section [1] is given a second time; its lines join the first's\n"},
        {"[FRAME 30]\nPlayerCover\n[1]\nPlayerMortal\n",
         {1.0f},
         "line 3: the time section [1] is given a second time; its lines join the first's\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "twice" + std::to_string(n++) + ".ini";
        testing::internal::CaptureStderr();
        CUTSCENE* cutscene = load(name, c.text);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_NE(cutscene, nullptr) << c.text;
        EXPECT_EQ(times(cutscene), c.times) << c.text;
        if (c.said[0] == '\0') {
            EXPECT_EQ(said, "") << c.text;
            continue;
        }
        // Cases with a message get here; the steps of the first section come before those of the
        // second, so the cover stands before 19, PlayerMortal.
        EXPECT_EQ(ids(cutscene->keyframes), (std::vector<uint32_t>{CUTSCENE_CMD_PLAYER_COVER, 19})) << c.text;
        EXPECT_EQ(said, "[CUTSCENE] levels\\CutScene\\" + name + " " + c.said) << said;
    }
}

TEST_F(CutscenePlayer, CommandNamesMatchWithoutCaseAndTheClosingEntriesNever) {
    EXPECT_EQ(CUTSCENE_commandId("gamepause"), 0u);
    EXPECT_EQ(CUTSCENE_commandId("GAMEPAUSE"), 0u);
    EXPECT_EQ(CUTSCENE_commandId("SectionReset"), 81u);
    EXPECT_EQ(CUTSCENE_commandId("PlayerGunsReadyOff"), 30u);
    // The name table goes on past the last command. Looking up one of those closing names gives
    // CUTSCENE_COMMAND_COUNT, the id of no command, though 'NumCommands' does stand in the table
    // at that index.
    EXPECT_EQ(CUTSCENE_commandId("NumCommands"), CUTSCENE_COMMAND_COUNT);
    EXPECT_EQ(CUTSCENE_commandId("Undefined"), CUTSCENE_COMMAND_COUNT);
    EXPECT_STREQ(CUTSCENE_commandNames[CUTSCENE_COMMAND_COUNT], "NumCommands");
}

TEST_F(CutscenePlayer, ANameIsReadOnceAndUnloadTakesItOut) {
    CUTSCENE* first = load("intro.ini", "[0]\nPlayerCover\n");
    ASSERT_NE(first, nullptr);
    // The same name in another folder and another case, with other contents: the load has to give
    // back the first cutscene, and the times show that this file was not read.
    writeHostFile("other/INTRO.ini", "[0]\nPlayerMortal\n[9]\nPlayerMortal\n");
    EXPECT_EQ(CUTSCENE_load("other\\INTRO.ini"), first);
    EXPECT_EQ(CUTSCENE_find("Intro"), first);
    EXPECT_EQ(times(first), (std::vector<float>{0.0f}));
    EXPECT_EQ(CUTSCENE_load("levels\\CutScene\\missing.ini"), nullptr);
    EXPECT_EQ(CUTSCENE_find("missing"), nullptr);
    EXPECT_STREQ(g_cutsceneFolder, "levels\\CutScene");

    EXPECT_EQ(CUTSCENE_unload(first), 1);
    EXPECT_EQ(CUTSCENE_find("intro"), nullptr);
    // It has left the list of loaded cutscenes, so there is nothing to unload and the answer is 0.
    EXPECT_EQ(CUTSCENE_unload(first), 0);
}

TEST_F(CutscenePlayer, ALongNameIsCutAt255Characters) {
    const std::string longName(300, 'n');
    // The longest name a path can carry under this test's data root (up to 200 characters), so
    // that the file loads wherever the temporary folder lies.
    const size_t rootLength = (dataRoot() / "levels/CutScene/").string().size();
    // One byte goes to the terminator and four to '.ini'. With a path size of 256 and a root of
    // 60, for example, 256 - 1 - 60 - 4 leaves 191 for the name. The subtraction cannot go below
    // zero: SetUp skips the test unless the root leaves room for 32 characters and the terminator,
    // which is at least 28 here.
    const size_t fits = ENV_PATH_SIZE - 1 - rootLength - std::strlen(".ini");
    const std::string name = longName.substr(0, std::min<size_t>(200, fits));
    writeHostFile("levels/CutScene/" + name + ".ini", "[0]\nPlayerCover\n");
    CUTSCENE* cutscene = CUTSCENE_load(("levels\\CutScene\\" + name + ".ini").c_str());
    ASSERT_NE(cutscene, nullptr) << name.size() << " characters";
    EXPECT_EQ(std::string(cutscene->name), name);
    // A path longer than the name field finds nothing on disk, and its name never overruns.
    testing::internal::CaptureStderr();
    EXPECT_EQ(CUTSCENE_load(("x\\" + longName + ".ini").c_str()), nullptr);
    testing::internal::GetCapturedStderr();
}

TEST_F(CutscenePlayer, AKeyframeAtZeroFiresInPlayAndAgainInTheFirstFrame) {
    CUTSCENE* cutscene =
        load("zero.ini", {{.at = 0.0f, .commands = {{"PlayerCover"}}}, {.at = 0.5f, .commands = {{"PlayerPause"}}}});
    ASSERT_NE(cutscene, nullptr);
    // Cleared beforehand, so that the 1 seen after the start can only come from CUTSCENE_play.
    player_->body.collideWorld = 0;
    EXPECT_EQ(CUTSCENE_play(cutscene), 1);
    EXPECT_EQ(covers(), 1);
    EXPECT_EQ(player_->body.collideWorld, 1) << "a cutscene starts with the player colliding";
    EXPECT_EQ(CUTSCENE_play(cutscene), 0) << "a running cutscene is not restarted";
    EXPECT_EQ(covers(), 1);

    EXPECT_EQ(CUTSCENE_updateAll(0.25f), 1u);
    // The first window runs from 0 to 0.25 and includes its start, so the keyframe at 0 that fired
    // in CUTSCENE_play fires again. A command in such a place must bear being run twice.
    EXPECT_EQ(covers(), 2);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_NORMAL);
    // 0.5 s is the end of this window and the start of the next: it fires in both.
    CUTSCENE_updateAll(0.25f);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_SCRIPTED);
    // Put back by hand, so that the scripted state seen after the next step proves a second firing
    // and not a leftover of the first.
    PLAYER::SetMoveState(PLAYER_STATE_NORMAL);
    CUTSCENE_updateAll(0.01f);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_SCRIPTED);
    EXPECT_EQ(covers(), 2) << "a passed keyframe runs again unfired";
    EXPECT_EQ(CUTSCENE_isPlaying(), 1u);
}

TEST_F(CutscenePlayer, RemainingExactlyZeroStillRunsAndAFinishedCutscenePlaysAgainFromTheStart) {
    CUTSCENE* cutscene = load("end.ini", {{.at = 0.5f, .commands = {{"PlayerCover"}}}});
    ASSERT_NE(cutscene, nullptr);
    const float length = cutscene->length;
    ASSERT_EQ(CUTSCENE_play(cutscene), 1);
    // One step as long as the whole cutscene brings remaining to exactly 0, which still counts as
    // playing. The next step takes it below 0, and only then is it finished and set back to -1.
    EXPECT_EQ(CUTSCENE_updateAll(length), 1u);
    EXPECT_EQ(cutscene->remaining, 0.0f);
    EXPECT_EQ(cutscene->finished, 0u);
    EXPECT_EQ(CUTSCENE_updateAll(0.01f), 0u);
    EXPECT_EQ(cutscene->remaining, -1.0f);
    EXPECT_EQ(cutscene->finished, 1u);
    EXPECT_EQ(covers(), 1);
    EXPECT_EQ(CUTSCENE_update(cutscene, 1.0f, 0), -1.0f) << "an idle cutscene does not move";

    // Cancels the commands with this id. The mark would stop them from acting if it outlived the
    // start, so CUTSCENE_play clears it.
    CUTSCENE_signalCommands(cutscene, CUTSCENE_CMD_PLAYER_COVER);
    EXPECT_EQ(cutscene->keyframes->commands->cancelled, 1u);
    ASSERT_EQ(CUTSCENE_play(cutscene), 1);
    EXPECT_EQ(cutscene->finished, 0u);
    EXPECT_EQ(cutscene->keyframes->commands->cancelled, 0u) << "starting resets every command";
    CUTSCENE_updateAll(0.5f);
    EXPECT_EQ(covers(), 2);
}

// A cutscene holds the player in the scripted state, not the cutscene state: what refuses damage
// is the cutscene playing, and only while it plays.
TEST_F(CutscenePlayer, ThePlayerTakesNoDamageWhileACutscenePlays) {
    CUTSCENE* cutscene =
        load("hold.ini", {{.at = 0.1f, .commands = {{"PlayerPause"}}}, {.at = 1.0f, .commands = {{"PlayerMortal"}}}});
    ASSERT_NE(cutscene, nullptr);
    player_->health = 100.0f;
    // Without armour the 10 points come off the health alone: 100 goes to 90 once the cutscene is
    // over.
    player_->armour = 0.0f;
    ASSERT_EQ(CUTSCENE_play(cutscene), 1);
    // Past the PlayerPause at 0.1 and short of the end at about 1.03, so the cutscene is still
    // playing when the damage comes.
    ASSERT_EQ(CUTSCENE_updateAll(0.25f), 1u);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_SCRIPTED);
    EXPECT_EQ(PLAYER::ApplyDamage(10.0f), 0);
    EXPECT_EQ(player_->health, 100.0f);
    while (CUTSCENE_updateAll(0.25f) != 0u) {
    }
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_SCRIPTED) << "the cutscene never gave the player back";
    EXPECT_EQ(PLAYER::ApplyDamage(10.0f), 1) << "with the cutscene over the player is hurt again";
    EXPECT_EQ(player_->health, 90.0f);
}

TEST_F(CutscenePlayer, ASkipRunsAnInterruptableCutsceneToItsEndOnly) {
    CUTSCENE* open = load("open.ini", {{.at = 3.0f, .commands = {{"PlayerCover"}}}});
    CUTSCENE* held = load("held.ini", {{.at = 3.0f, .nonInterruptableBefore = true, .commands = {{"PlayerMortal"}}}});
    ASSERT_NE(open, nullptr);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->interruptable, 0u);
    CUTSCENE_play(open);
    CUTSCENE_play(held);
    // The last argument asks for a skip. It carries this cutscene from 0 past its keyframe at 3 s
    // to the end in one step, firing the cover on the way; the held one just moves on by 0.1 s.
    EXPECT_EQ(CUTSCENE_update(open, 0.1f, 1), -1.0f);
    EXPECT_EQ(covers(), 1);
    EXPECT_GT(CUTSCENE_update(held, 0.1f, 1), 0.0f);
}

TEST_F(CutscenePlayer, UpdateAllIsTheFramesCutsceneStepEvenWithoutAManager) {
    std::vector<std::string> calls;
    static std::vector<std::string>* s_calls = nullptr;
    // The observer captures nothing, so it reaches the local vector through this static pointer;
    // the observer has to be taken off before the vector goes.
    s_calls = &calls;
    GAME_setCallObserver([](const char* step, float) { s_calls->push_back(step); });
    CUTSCENE_destroyAll();
    EXPECT_EQ(CUTSCENE_updateAll(0.1f), 0u);
    EXPECT_EQ(CUTSCENE_isPlaying(), 0u);
    EXPECT_EQ(CUTSCENE_load("levels\\CutScene\\any.ini"), nullptr);
    GAME_setCallObserver(nullptr);
    // CUTSCENE_updateAll reports its step even though there is no manager; the two other calls
    // made meanwhile report nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"CUTSCENE_update"}));
    CUTSCENE_createManager();
}

// The generic commands that steer the player, each fired once on a fresh player set up as the
// case says.
TEST_F(CutscenePlayer, GenericCommandsActOnThePlayerAndTheGame) {
    struct Case {
        const char* command;
        int32_t state;   // state word before
        uint32_t flags;  // player flags before
        float health;
        uint32_t modeWord;
        int32_t wantState;
        int32_t wantMoveMode;
        uint32_t wantFlags;
        float wantHealth;
        int32_t wantFatal;  // the death by damage's sound
    };
    // State 6 is the scripted state, and KillPlayer and SectionReset end in state 2. PlayerResume
    // gives state 0 back with mode word 1 but not with 3. PlayerMortal and PlayerImmortal touch
    // the lowest flag alone: 3 becomes 2 and 2 becomes 3. PlayerDisableCombat is told from
    // PlayerPause by move mode 3. KillPlayer on a player already in state 2 does nothing, so
    // health stays 5 and no sound is made. SectionReset leaves the same state and health as
    // KillPlayer but without the death's sound.
    const Case cases[] = {
        {"PlayerPause", 0, 0, 50.0f, 0, 6, 0, 0, 50.0f, 0},
        {"PlayerResume", 6, 0, 50.0f, 3, 6, 0, 0, 50.0f, 0},
        {"PlayerResume", 6, 0, 50.0f, 1, 0, 0, 0, 50.0f, 0},
        {"PlayerDisableCombat", 0, 0, 50.0f, 0, 6, 3, 0, 50.0f, 0},
        {"PlayerAllowCombat", 6, 0, 50.0f, 0, 0, 0, 0, 50.0f, 0},
        {"PlayerMortal", 0, 3, 50.0f, 0, 0, 0, 2, 50.0f, 0},
        {"PlayerImmortal", 0, 2, 50.0f, 0, 0, 0, 3, 50.0f, 0},
        {"playergunsreadyon", 2, 0, 50.0f, 0, 2, 0, 0, 50.0f, 0},
        {"KillPlayer", 0, 0, 50.0f, 0, 2, 0, 0, -1.0f, 1},
        {"KillPlayer", 2, 0, 5.0f, 0, 2, 0, 0, 5.0f, 0},
        {"SectionReset", 0, 0, 50.0f, 0, 2, 0, 0, -1.0f, 0},
    };
    static int s_fatal = 0;
    for (const Case& c : cases) {
        PLAYER::DestroyAll();
        PLAYER* player = playertest::makePlayer1();
        PLAYER::SetMoveState(c.state);
        player->playerFlags = c.flags;
        player->health = c.health;
        GAME_STATE.modeWord = c.modeWord;
        s_fatal = 0;
        // Set after the player is prepared, so steps from the preparation are not counted. It
        // takes the place of the fixture's observer, so covers() no longer counts in this test.
        PLAYER_setStepObserver([](const char* step) { s_fatal += std::string(step) == "FATAL"; });
        CutsceneCommand command(CUTSCENE_commandId(c.command));
        command.execute(nullptr, 1, 0, 0.0f);
        PLAYER_setStepObserver(nullptr);
        const std::string what = std::string(c.command) + " mode " + std::to_string(c.modeWord);
        EXPECT_EQ(player->stateWord, c.wantState) << what;
        EXPECT_EQ(player->moveMode, c.wantMoveMode) << what;
        EXPECT_EQ(player->playerFlags, c.wantFlags) << what;
        EXPECT_EQ(player->health, c.wantHealth) << what;
        EXPECT_EQ(s_fatal, c.wantFatal) << what;
    }
}

// The commands on the player's inventory and body.
TEST_F(CutscenePlayer, GenericCommandsActOnTheInventoryAndTheBody) {
    INVENTORY* inventory = player_->inventory;
    ASSERT_NE(inventory, nullptr);
    const auto fire = [](const char* name) { CutsceneCommand(CUTSCENE_commandId(name)).execute(nullptr, 1, 0, 0.0f); };
    fire("PlayerInfiniteAmmo");
    EXPECT_EQ(inventory->flags & INVENTORY_FLAG_INFINITE_AMMO, INVENTORY_FLAG_INFINITE_AMMO);
    fire("PlayerFiniteAmmo");
    EXPECT_EQ(inventory->flags & INVENTORY_FLAG_INFINITE_AMMO, 0u);
    // Both slots start on real indices, so the -1 below shows that the command emptied the two of
    // them.
    inventory->current[0] = 2;
    inventory->current[1] = 1;
    fire("HolsterWeapons");
    EXPECT_EQ(inventory->current[0], -1);
    EXPECT_EQ(inventory->current[1], -1);
    player_->body.collideWorld = 1;
    fire("PlayerCollisionOff");
    EXPECT_EQ(player_->body.collideWorld, 0);
    fire("PlayerCollisionOn");
    EXPECT_EQ(player_->body.collideWorld, 1);
}

// Infinite ammunition fills every gun (the reserve to the gun's capacity, an empty or reloading
// clip to its size); finite ammunition only stops the guns firing for free: what they hold then
// stays, and without a fill before it nothing changes.
TEST_F(CutscenePlayer, FiniteAmmunitionLeavesTheGunsAsTheFillLeftThem) {
    const char* armoury = "[gun pistol]\nclip_size 15\nclips 6\nreload_time 10\n";
    ARMOURY::LoadText(armoury, std::strlen(armoury));
    INVENTORY* inventory = player_->inventory;
    ASSERT_NE(inventory, nullptr);
    ASSERT_EQ(inventory->AddWeapon(-1, NAMEHASH_fromString("pistol"), 4, 0, nullptr), 1);
    GunInstance* gun = WEAPON::AsGun(inventory->GetWeapon(NAMEHASH_fromString("pistol")));
    ASSERT_NE(gun, nullptr);
    struct Case {
        int32_t clip, reserve;
        bool reloading, fill;  // fill: PlayerInfiniteAmmo runs before PlayerFiniteAmmo
        int32_t wantClip, wantReserve;
    };
    // Six clips of 15 make a capacity of 90, the reserve after a fill. The level's four clips are
    // 60 rounds, 15 in the clip and 45 in reserve. The fill tops up the clip only when it is empty
    // or a reload is under way, so 4 stays 4 in the third case and becomes 15 in the fourth.
    const Case cases[] = {
        {15, 45, false, true, 15, 90},  // the four clips the level gives
        {0, 0, false, true, 15, 90},    // an empty gun
        {4, 20, false, true, 4, 90},    // a part-used clip is kept
        {4, 20, true, true, 15, 90},    // a reload under way ends full
        {7, 30, false, false, 7, 30},   // finite alone takes nothing
    };
    const auto fire = [](const char* name) { CutsceneCommand(CUTSCENE_commandId(name)).execute(nullptr, 1, 0, 0.0f); };
    for (const Case& c : cases) {
        gun->clip = c.clip;
        gun->reserve = c.reserve;
        // A timer above 0 is what marks a reload under way.
        gun->reloadTimer = c.reloading ? 1.0f : 0.0f;
        if (c.fill) fire("PlayerInfiniteAmmo");
        fire("PlayerFiniteAmmo");
        EXPECT_EQ(inventory->flags & INVENTORY_FLAG_INFINITE_AMMO, 0u);
        EXPECT_EQ(gun->clip, c.wantClip) << c.clip << "/" << c.reserve;
        EXPECT_EQ(gun->reserve, c.wantReserve) << c.clip << "/" << c.reserve;
    }
    // The guns were made from the armoury's definitions, so they go before the armoury is shut
    // down.
    inventory->Clear();
    ARMOURY::Shutdown();
}

TEST_F(CutscenePlayer, GenericCommandsActOnlyWhenFiredAndNotCancelled) {
    static std::vector<int32_t> s_pauses;
    s_pauses.clear();
    CUTSCENE_setPauseHandler([](int32_t paused) { s_pauses.push_back(paused); });
    CutsceneCommand pause(CUTSCENE_CMD_GAME_PAUSE);
    CutsceneCommand resume(CUTSCENE_CMD_GAME_RESUME);
    pause.execute(nullptr, 0, 0, 0.1f);
    pause.execute(nullptr, 0, 1, 0.1f);  // forced: GamePause holds back
    resume.execute(nullptr, 0, 1, 0.1f);
    pause.execute(nullptr, 1, 0, 0.1f);
    pause.signal();
    pause.execute(nullptr, 1, 0, 0.1f);
    CUTSCENE_setPauseHandler(nullptr);
    // Of the five calls two get through: the forced resume gives 0 and the fired pause gives 1.
    // The first call neither fires nor forces and does nothing, the forced pause is held back, and
    // the pause fired after signal() is cancelled.
    EXPECT_EQ(s_pauses, (std::vector<int32_t>{0, 1}));

    CutsceneCommand cover(CUTSCENE_CMD_PLAYER_COVER);
    PLAYER::DestroyAll();
    cover.execute(nullptr, 1, 0, 0.1f);  // no player: nothing, and no fault
    player_ = playertest::makePlayer1();
    // Cover is not held back when forced, unlike GamePause; it is the one cover counted.
    cover.execute(nullptr, 0, 1, 0.1f);
    EXPECT_EQ(covers(), 1);

    GAMEINST instance{};
    GAME_STATE.instance = &instance;
    GAME_STATE.nextLevelRequested = 0;
    CutsceneCommand over(CUTSCENE_CMD_GAME_OVER);
    over.execute(nullptr, 1, 0, 0.0f);
    EXPECT_EQ(instance.flags & GAMEINST_END_REQUESTED, GAMEINST_END_REQUESTED);
    EXPECT_EQ(GAME_STATE.nextLevelRequested, 1);
    // instance is a local of this test, so the global pointer has to be cleared before it goes.
    GAME_STATE.instance = nullptr;
    GAME_STATE.nextLevelRequested = 0;
}

// The sample level's cutscene, as the level builder writes it into the level folder, played
// through: what its keyframes do to the player shows at each of its times.
TEST_F(CutscenePlayer, TheSampleLevelsCutscenePlaysItsGenericCommandsInTimeOrder) {
    std::vector<tools::LevelFile> files;
    std::string error;
    ASSERT_TRUE(tools::buildLevelFiles(tools::sampleLevelDescription(), "setup", &files, &error)) << error;
    const auto file = std::find_if(files.begin(), files.end(),
                                   [](const tools::LevelFile& f) { return f.first == "cutscenes/intro.ini"; });
    ASSERT_NE(file, files.end());
    const auto setup =
        std::find_if(files.begin(), files.end(), [](const tools::LevelFile& f) { return f.first == "setup.ini"; });
    ASSERT_NE(setup, files.end());
    EXPECT_NE(std::string(setup->second.begin(), setup->second.end()).find("CutScene cutscenes"), std::string::npos);

    // Its title text lies beside it.
    const auto title = std::find_if(files.begin(), files.end(),
                                    [](const tools::LevelFile& f) { return f.first == "cutscenes/intro_title.ini"; });
    ASSERT_NE(title, files.end());
    // Written before the cutscene is loaded, because its DisplayText line reads the title while it
    // is being built.
    writeHostFile("levels/CutScene/intro_title.ini", std::string(title->second.begin(), title->second.end()));

    CUTSCENE* intro = load("intro.ini", std::string(file->second.begin(), file->second.end()));
    ASSERT_NE(intro, nullptr);
    const auto* text = [&]() -> const CutsceneDisplayText* {
        for (const CUTSCENE_KEYFRAME* k = intro->keyframes; k != nullptr; k = k->next) {
            for (const CutsceneCommand* c = k->commands; c != nullptr; c = c->next) {
                // 42 is the id of DisplayText, and that is what makes the cast hold.
                if (c->id == 42) return static_cast<const CutsceneDisplayText*>(c);
            }
        }
        return nullptr;
    }();
    ASSERT_NE(text, nullptr);
    ASSERT_NE(text->text, nullptr);
    EXPECT_EQ(text->text->kind, CUTSCENE_TEXT_LETTERS);
    EXPECT_EQ(text->text->string, "THE SAMPLE LEVEL");
    EXPECT_EQ(times(intro), (std::vector<float>{0.0f, 15 * CUTSCENE_FRAME_SECONDS, 1.0f, 2.0f}));
    EXPECT_FLOAT_EQ(intro->length, 2.0f + CUTSCENE_FRAME_SECONDS);

    player_->health = 100.0f;
    INVENTORY* inventory = player_->inventory;
    ASSERT_NE(inventory, nullptr);
    inventory->current[0] = 2;
    ASSERT_EQ(CUTSCENE_play(intro), 1);
    // Starting already fires the keyframe at 0, so the player is held and immortal before a first
    // step.
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_SCRIPTED);
    EXPECT_EQ(player_->playerFlags & PLAYER_FLAG_IMMORTAL, PLAYER_FLAG_IMMORTAL);
    // 0.6 s in all: past frame 15 at 0.5 s and short of the keyframe at 1 s, so the weapons are
    // away but the ammunition is still finite. The 0.5 s step after it reaches 1.1 s.
    CUTSCENE_updateAll(0.6f);
    EXPECT_EQ(inventory->current[0], -1) << "holstered at frame 15";
    EXPECT_EQ(inventory->flags & INVENTORY_FLAG_INFINITE_AMMO, 0u);
    CUTSCENE_updateAll(0.5f);
    EXPECT_EQ(inventory->flags & INVENTORY_FLAG_INFINITE_AMMO, INVENTORY_FLAG_INFINITE_AMMO);
    EXPECT_EQ(CUTSCENE_isPlaying(), 1u);
    // 2.1 s in all, which is past both the last keyframe at 2 s and the length of about 2.03 s: a
    // keyframe crossed in the step that overruns the end still fires.
    CUTSCENE_updateAll(1.0f);
    EXPECT_EQ(inventory->flags & INVENTORY_FLAG_INFINITE_AMMO, 0u);
    EXPECT_EQ(player_->playerFlags & PLAYER_FLAG_IMMORTAL, 0u);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_NORMAL);
    CUTSCENE_updateAll(0.1f);
    EXPECT_EQ(CUTSCENE_isPlaying(), 0u);
}

}  // namespace
