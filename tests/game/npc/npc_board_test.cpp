// What the NPCs of a level share: names and codes, sides, the look queue, the stimulus bank and
// the "ai" constants.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/npc/npc_board.h"
#include "game/npc/npc_state.h"

namespace {

// The end pointer is the address of the terminating null, so the tokenizer gets the characters of
// the text without it.
void tokenize(INIFILE_TOKENS* line, const char* text) {
    INIFILE_tokenizeLine(text, text + std::strlen(text), line);
}

TEST(NpcNames, EventsStatesAndCodesByName) {
    EXPECT_EQ(NPC_eventFromName("EVENT_SEE_ENEMY"), 7);
    // Names match whatever their case, as the upper-case line above shows, and an unknown name
    // gives NPC_EVENT_NONE instead of a number that could be taken for an event.
    EXPECT_EQ(NPC_eventFromName("event_see_armed"), 6);
    EXPECT_EQ(NPC_eventFromName("event_hear_warning"), 9);
    EXPECT_EQ(NPC_eventFromName("event_group_10_remaining"), 22);
    EXPECT_EQ(NPC_eventFromName("event_nothing"), NPC_EVENT_NONE);
    EXPECT_STREQ(NPC_eventName(10), "event_hear_noise");

    EXPECT_STREQ(NPCSTATE_name(0), "state_anim");
    EXPECT_STREQ(NPCSTATE_name(12), "state_cutscene");
    // Numbers without a state still give a readable text. The reverse lookup marks failure with
    // -1, because 0 is a real state, state_anim.
    EXPECT_STREQ(NPCSTATE_name(13), "UNKNOWN");
    EXPECT_STREQ(NPCSTATE_name(0xFFFF), "UNKNOWN");
    EXPECT_EQ(NPCSTATE_fromName("STATE_PASSENGER"), NPCSTATE_fromName("state_passenger"));
    EXPECT_EQ(NPCSTATE_fromName("state_passenger"), 6);
    EXPECT_EQ(NPCSTATE_fromName(""), -1);
    EXPECT_EQ(NPCSTATE_fromName("state_dance"), -1);

    // The codes don't follow the order of the words: friend is 2, between player and enemy_1. The
    // lookup takes only the hash, so the word is streamed to make a failure readable.
    const struct {
        const char* word;
        int32_t code;
    } codes[] = {{"neutral", 0}, {"player", 1}, {"enemy_1", 3}, {"enemy_2", 4}, {"enemy_3", 5}, {"friend", 2}};
    for (const auto& c : codes) EXPECT_EQ(NPC_codeFromHash(NAMEHASH_fromString(c.word)), c.code) << c.word;
}

TEST(NpcSides, FriendsAndEnemies) {
    EXPECT_TRUE(NPC_sidesHostile(1, 2));
    EXPECT_TRUE(NPC_sidesHostile(2, 1));
    EXPECT_TRUE(NPC_sidesHostile(2, 3));
    EXPECT_FALSE(NPC_sidesHostile(2, 2));
    // Side 6 counts as a friend of side 2, so it is hostile to side 1 and at peace with side 2.
    // Side 0 is hostile to nobody here and not even friendly to itself.
    EXPECT_TRUE(NPC_sidesHostile(6, 1));
    EXPECT_FALSE(NPC_sidesHostile(6, 2));
    EXPECT_TRUE(NPC_sidesHostile(7, 4));
    EXPECT_FALSE(NPC_sidesHostile(0, 1));
    // The friend table has a row for every side, and sides past it are nobody's.
    for (int32_t side = 0; side < NPC_SIDE_COUNT; ++side) EXPECT_EQ(NPC_sidesFriendly(side, side), side != 0);
    EXPECT_FALSE(NPC_sidesFriendly(8, 8));
    EXPECT_FALSE(NPC_sidesHostile(9, 1));
    EXPECT_FALSE(NPC_sidesHostile(1, 40));
}

// Sixty-four lookers: once the queue is full each looks once in 64 frames, never two in a frame.
TEST(NpcTurnQueue, EachLooksOnceInSixtyFourFramesAndNeverTwoAtOnce) {
    NPC_TURN_QUEUE queue{1, 0, 0xFFFFFFFFu, 0};
    uint32_t tickets[64] = {};
    std::vector<int> looks(64, 0);
    std::vector<int> lastFrame(64, -1);
    // The run is 384 frames long. The first 128 let the queue fill and settle; the remaining 256
    // are four rounds of 64, which is where the four looks per NPC at the end come from.
    for (uint32_t frame = 0; frame < 64 * 6; ++frame) {
        int turns = 0;
        for (int npc = 0; npc < 64; ++npc) {
            if (!NPC_takeTurn(&queue, &tickets[npc], frame)) continue;
            // Requeueing in the same frame as the turn puts the NPC back in line at once, which
            // the exact gap of 64 frames depends on.
            NPC_requeue(&queue, &tickets[npc]);
            ++turns;
            if (frame >= 128) {
                ++looks[npc];
                if (lastFrame[npc] >= 0) {
                    EXPECT_EQ(frame - static_cast<uint32_t>(lastFrame[npc]), 64u) << npc;
                }
            }
            // This is recorded during the settling frames too, so the first counted look is
            // already measured against the one before it.
            lastFrame[npc] = static_cast<int>(frame);
        }
        EXPECT_LE(turns, 1) << frame;
    }
    // With at most one turn a frame, 64 times 4 looks in 256 frames also proves that no counted
    // frame goes unused.
    for (int npc = 0; npc < 64; ++npc) EXPECT_EQ(looks[npc], 4) << npc;
}

class NpcStimuli : public ::testing::Test {
protected:
    // The board is shared by all tests, so each one starts by setting it up again.
    void SetUp() override { NPC_initAi(nullptr, 1); }
    // The level is repeated as the x of the last vector, which gives records of different levels
    // different points.
    static void post(int32_t level) {
        NPC_postStimulus(VEC3{0, 0, 0}, level, 1, VEC3{static_cast<float>(level), 0, 0});
    }
    // A multiset ignores the order of the records but still counts equal levels.
    static std::multiset<int32_t> heard() {
        std::multiset<int32_t> levels;
        for (int32_t i = 0; i < NPC_stimulusCount(); ++i) levels.insert(NPC_stimulus(i)->level);
        return levels;
    }
};

TEST_F(NpcStimuli, HeardOnlyInTheFrameAfterTheFlip) {
    post(3);
    EXPECT_EQ(NPC_stimulusCount(), 0) << "not before the flip";
    NPC_stepBoard(1.0f / 30.0f);
    ASSERT_EQ(NPC_stimulusCount(), 1);
    EXPECT_EQ(NPC_stimulus(0)->level, 3);
    // Nothing was posted since the last flip, so this one brings up an empty bank.
    NPC_stepBoard(1.0f / 30.0f);
    EXPECT_EQ(NPC_stimulusCount(), 0) << "gone one frame later";
}

TEST_F(NpcStimuli, AFullBankKeepsItsStrongestRecords) {
    // Eight records fill the bank. A ninth of level 1 is lost; a higher one takes the place of the
    // lowest record if that is below 5. The two levels aren't compared: in the third case a 2
    // overwrites the 3, and in the fourth even a 9 can't displace a 5.
    const struct {
        std::vector<int32_t> bank;
        int32_t posted;
        std::multiset<int32_t> after;
    } cases[] = {
        {{2, 3, 4, 2, 3, 4, 2, 3}, 1, {2, 3, 4, 2, 3, 4, 2, 3}},  // a plain noise is lost
        {{2, 3, 4, 2, 3, 4, 2, 3}, 2, {2, 3, 4, 2, 3, 4, 2, 3}},  // replaces the first weakest (2 by 2)
        {{5, 5, 3, 5, 4, 5, 5, 5}, 2, {5, 5, 2, 5, 4, 5, 5, 5}},  // even a stronger record goes
        {{5, 6, 5, 7, 5, 5, 5, 5}, 9, {5, 6, 5, 7, 5, 5, 5, 5}},  // nothing below 5: dropped
        {{1, 4, 4, 4, 4, 4, 4, 4}, 3, {3, 4, 4, 4, 4, 4, 4, 4}},
    };
    for (const auto& c : cases) {
        NPC_initAi(nullptr, 1);
        for (int32_t level : c.bank) post(level);
        post(c.posted);
        // A step of zero seconds still flips the banks.
        NPC_stepBoard(0.0f);
        EXPECT_EQ(heard(), c.after) << "posting " << c.posted;
    }
}

TEST(NpcAi, DifficultyDefaultsAndTheSectionsValues) {
    // Values read from the section are adjusted by difficulty: an allowance of 10 becomes 12, 10
    // or 8. At difficulty 2 the results differ from the defaults, 8 against 7 and 0.85 against
    // 0.75, so the two can't be mixed up.
    const struct {
        int32_t difficulty;
        int32_t allowance;
        float npcDamage;
        float reach;
        int32_t readAllowance;  // the section gives 10
        float readNpcDamage;    // the section gives 1.0
    } cases[] = {{0, 12, 1.2f, 30.0f, 12, 1.2f}, {1, 10, 1.0f, 50.0f, 10, 1.0f}, {2, 7, 0.75f, 50.0f, 8, 0.85f}};
    for (const auto& c : cases) {
        NPC_initAi(nullptr, c.difficulty);
        EXPECT_EQ(NPC_aiConstants()->shotAllowance, c.allowance);
        EXPECT_FLOAT_EQ(NPC_aiConstants()->npcDamageFactor, c.npcDamage);
        EXPECT_FLOAT_EQ(NPC_aiConstants()->meleeReachA, c.reach);
        INIFILE_TOKENS* line = INIFILE_allocTokens();
        for (const char* text : {"shot_allowance 10", "npc_damage 1.0"}) {
            tokenize(line, text);
            NPC_readAiKey(0, line);
        }
        EXPECT_EQ(NPC_aiConstants()->shotAllowance, c.readAllowance) << c.difficulty;
        EXPECT_FLOAT_EQ(NPC_aiConstants()->npcDamageFactor, c.readNpcDamage) << c.difficulty;
        // An allowance below 1 would make the aim error divide by 0.
        tokenize(line, "shot_allowance 0");
        NPC_readAiKey(0, line);
        EXPECT_EQ(NPC_aiConstants()->shotAllowance, 1);
        INIFILE_freeTokens(line);
    }
}

TEST(NpcAi, TheGrenadeCooldownCountsDown) {
    NPC_initAi(nullptr, 1);
    EXPECT_EQ(NPC_grenadeCooldown(), 0.0f);
    NPC_startGrenadeCooldown();
    for (int i = 0; i < 69; ++i) NPC_stepBoard(0.1f);
    EXPECT_GT(NPC_grenadeCooldown(), 0.0f) << "still blocked at 6.9 s";
    // The total is now 7.01 s. The extra hundredth absorbs the rounding error of 69 float steps,
    // which could otherwise leave a tiny remainder.
    NPC_stepBoard(0.11f);
    EXPECT_LE(NPC_grenadeCooldown(), 0.0f);
}

}  // namespace
