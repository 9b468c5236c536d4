// The level's speech lines: the file's kinds and speakers, the rotation, and the gap and repeat
// timers that space lines out.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/text/name_hash.h"
#include "game/npc/speech.h"
#include "game/player/player.h"
#include "game/player/player_fixture.h"

namespace {

// Lines without a sound bank are never said: the test gives every line a bank of its own.
int g_fakeBank;

// Each test parses a small text into the zeroed table_, then asks it for lines and runs its
// timers. The table holds both the rotation and the timers, so one pick changes what the next
// returns, and parse must come first. A parse leaves a gap that blocks unforced picks until the
// test clears it or lets it run out.
class Speech : public ::testing::Test {
protected:
    void SetUp() override {
        player_ = playertest::makePlayer1();
        ASSERT_NE(player_, nullptr);
        // A player with no health silences even a forced pick, so the fixture gives it some.
        player_->health = 100.0f;
    }
    void TearDown() override {
        SPEECH_free(&table_);
        PLAYER::DestroyAll();
    }
    void parse(const std::string& text) {
        SPEECH_parse(&table_, text.data(), text.size(), "test.txt");
        for (int32_t i = 0; i < table_.lineCount; ++i)
            table_.lines[i].bank = reinterpret_cast<SOUND_BANK*>(&g_fakeBank);
    }
    int32_t pick(const char* speaker, int32_t kind, int force = 0) {
        GAMESOUND* line = SPEECH_pickLine(&table_, NAMEHASH_fromString(speaker), kind, force);
        // The line's index in table_.lines follows file order, so tests can name lines by number;
        // -1 stands for no line.
        return line == nullptr ? -1 : static_cast<int32_t>(line - table_.lines);
    }
    // Seconds, in frames of 0.1 s, until the speaker may speak again (the repeat delay starts
    // counting the frame after the gap's last one, so a frame or two more).
    float secondsUntil(const char* speaker) {
        const uint32_t id = NAMEHASH_fromString(speaker);
        for (int frame = 0; frame < 1000; ++frame) {
            // The gap holds back every speaker, the repeat timer only the one who spoke last.
            const bool held = table_.gapTimer > 0.0f || (table_.repeatTimer > 0.0f && id == table_.lastSpeaker);
            if (!held) return static_cast<float>(frame) * 0.1f;
            SPEECH_updateTimers(0.1f, &table_);
        }
        // After 1000 frames, 100 s, the wait is given up; -1 lies outside every expected range.
        return -1.0f;
    }

    PLAYER* player_ = nullptr;
    SPEECH_TABLE table_{};
};

const char* const kLines =
    "[event seeenemy]\n"
    "alan x a1\n"
    "alan x a2\n"
    "bert x b1\n"
    "[event hearnoise]\n"
    "alan x a3\n"
    "[unknown head]\n"
    "alan x ignored\n"
    "[logic whimper]\n"
    "carl x c1\n"
    "carl x c2\n"
    "carl x c3\n"
    "carl x c4\n";

TEST_F(Speech, KindsAndSpeakersFromTheFile) {
    parse(kLines);
    EXPECT_EQ(table_.speakerCount, 3);
    EXPECT_EQ(table_.lineCount, 9) << "every line has its place, whatever its section";
    EXPECT_FLOAT_EQ(table_.gapTimer, 2.0f) << "nobody speaks in a level's first two seconds";
    EXPECT_EQ(pick("alan", 5), -1);
    table_.gapTimer = 0.0f;
    const int32_t first = pick("alan", 5, 1);
    EXPECT_TRUE(first == 0 || first == 1) << first;
    EXPECT_EQ(pick("bert", 5, 1), 2);
    EXPECT_EQ(pick("alan", 8, 1), 3);
    EXPECT_EQ(pick("bert", 8, 1), -1) << "no lines of that kind";
    EXPECT_EQ(pick("dave", 5, 1), -1) << "no such speaker";
}

TEST_F(Speech, OneSpeakerWaitsLongerEachTimeAndAnotherResetsTheDelay) {
    parse(kLines);
    table_.gapTimer = 0.0f;
    ASSERT_GE(pick("alan", 5), 0);
    EXPECT_NEAR(secondsUntil("alan"), 3.0f, 0.25f);
    ASSERT_GE(pick("alan", 5), 0);
    EXPECT_NEAR(secondsUntil("alan"), 6.0f, 0.25f) << "the 3 s gap, then 3 s of repeat delay";
    ASSERT_GE(pick("alan", 5), 0);
    EXPECT_NEAR(secondsUntil("alan"), 9.0f, 0.25f) << "then 6 s";
    // Bert's pick makes alan no longer the last speaker, so only the 3 s gap is left to wait out.
    ASSERT_GE(pick("bert", 5), 0);
    EXPECT_FLOAT_EQ(table_.repeatDelay, 0.0f);
    EXPECT_NEAR(secondsUntil("alan"), 3.0f, 0.25f) << "another speaker between resets the delay";
}

TEST_F(Speech, FourLinesCycleFromARandomStartAndAForcedPickStillSetsTheTimers) {
    parse(kLines);
    std::vector<int32_t> said;
    for (int i = 0; i < 5; ++i) said.push_back(pick("carl", 0, 1));
    EXPECT_EQ(std::set<int32_t>(said.begin(), said.begin() + 4), (std::set<int32_t>{5, 6, 7, 8}));
    EXPECT_EQ(said[4], said[0]);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(said[i], said[i - 1] == 8 ? 5 : said[i - 1] + 1);
    EXPECT_FLOAT_EQ(table_.gapTimer, 3.0f);
    EXPECT_EQ(pick("carl", 0), -1) << "unforced, the gap holds";
}

TEST_F(Speech, NothingIsSaidWithoutALivingPlayer) {
    parse(kLines);
    // With the gap cleared and the pick forced, only the player's health can refuse the line.
    table_.gapTimer = 0.0f;
    player_->health = 0.0f;
    EXPECT_EQ(pick("bert", 5, 1), -1);
}

TEST_F(Speech, ALaterRunOfASpeakerReplacesItsEarlierOneAndANinthSpeakerIsLeftOut) {
    std::string text = "[event seeenemy]\nalan x a1\nalan x a2\nbert x b1\nalan x a3\n";
    for (int i = 0; i < 8; ++i) text += "s" + std::to_string(i) + " x line\n";
    testing::internal::CaptureStderr();
    parse(text);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(table_.speakerCount, 8);
    EXPECT_NE(said.find("more than 8 speakers; \"s6\""), std::string::npos) << said;
    EXPECT_EQ(pick("alan", 5, 1), 3) << "the second run, one line";
    EXPECT_EQ(pick("alan", 5, 1), 3);
}

TEST_F(Speech, MatchingALineTakesTheOtherKindsNextLine) {
    parse("[logic doubletap]\nvic x v1\nvic x v2\n[player doubletap]\nvic x p1\nvic x p2\nvic x p3\n");
    SPEECH_SPEAKER& vic = table_.speakers[0];
    // Kind 3 stands at its second line, so kind 4 is moved to 1 to match.
    vic.next[3] = 1;
    EXPECT_EQ(SPEECH_matchLine(&table_, NAMEHASH_fromString("vic"), 4, 3), 1);
    EXPECT_EQ(vic.next[4], 1);
    // Index 2 exists among kind 4's three lines but not among kind 3's two, so the match falls
    // back to 0.
    vic.next[4] = 2;
    EXPECT_EQ(SPEECH_matchLine(&table_, NAMEHASH_fromString("vic"), 3, 4), 0) << "kind 3 has only two lines";
    EXPECT_EQ(SPEECH_matchLine(&table_, NAMEHASH_fromString("nobody"), 3, 4), 0);
}

}  // namespace
