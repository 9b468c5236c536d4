// The state parameter readers: the words of a script line after the state's name give the same
// records level.bin carries, over an animation database of three names.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "../characters/anim_db_support.h"
#include "base/files/file_layer_fixture.h"
#include "base/text/name_hash.h"
#include "game/npc/npc_state.h"

namespace {

// Splits a script line into words, passes them to NPCSTATE_readParams and compares the record that
// comes back word by word. The fixture first loads an animation database of three entries, because
// animation names are stored as their index in it. One table holds lines read in full, a second
// holds lines with words that are left out and reported, and the last test covers states and sizes
// that yield no record. A returned size of 0 stands for no record.
std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

class NpcStateParams : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        // 0 walk and 1 wave keep their root; 2 kneel moves it.
        std::vector<tools::AnimDbEntry> entries(3);
        // The index in this vector is the id the expected records hold, so adding or reordering
        // entries changes the tables below.
        entries[0].name = "walk";
        entries[0].flags = ANIMDB_ZERO_OLD_ROOT;
        entries[1].name = "wave";
        entries[1].flags = ANIMDB_ZERO_OLD_ROOT;
        entries[2].name = "kneel";
        animdbtest::loadGlobal(dataRoot(), entries);
    }
    void TearDown() override {
        // The database is shut down before the file layer it was loaded through.
        ANIMDB_shutdown();
        FileLayerTest::TearDown();
    }

    // The record's words, or nothing when the reader gave none.
    static std::vector<uint32_t> Read(const char* state, const std::string& line, uint32_t room = 64) {
        const std::vector<std::string> words = splitWords(line);
        std::vector<const char*> tokens;
        // The tokens point into the strings of words, which must stay unchanged until the reader
        // has returned.
        for (const std::string& w : words) tokens.push_back(w.c_str());
        // 16 words are 64 bytes, the default room. Room and the returned size both count bytes.
        uint32_t out[16] = {};
        const int32_t id = NPCSTATE_fromName(state);
        const uint32_t size = NPCSTATE_readParams(static_cast<uint16_t>(id), tokens.data(),
                                                  static_cast<int32_t>(tokens.size()), out, room);
        if (size != 0) {
            // A reader gives the full record or nothing, so a size other than 0 has to match the
            // state's record size.
            EXPECT_EQ(size, NPCSTATE_recordSize(static_cast<uint16_t>(id))) << state;
        }
        // Turns bytes into words: 40 bytes give 10 words, and a size of 0 gives an empty vector.
        return std::vector<uint32_t>(out, out + size / 4);
    }
};

// Id 0 is walk, so no animation needs a value of its own; an unknown name such as nosuch is stored
// as this too.
constexpr uint32_t kNone = 0xFFFFFFFFu;

TEST_F(NpcStateParams, EachKindReadsItsWordsIntoItsRecord) {
    // Keywords are matched without regard to case. Flags add up: "LOOP walk wave" gives 1 + 32 =
    // 33, where 32 is the pin, while the line with kneel gets no pin because kneel moves its root.
    // In the driver line "enter exit" gives 1 + 2 = 3. A patrol's "anim 3" is stored as 2,
    // counting from 0, and a trailing "start" without a point changes nothing.
    const struct {
        const char* state;
        const char* line;
        std::vector<uint32_t> record;
    } cases[] = {
        // count, flags (pin when no named animation moves its root), up to 8 ids
        {"state_anim", "", {0, 32, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"state_anim", "LOOP walk wave", {2, 1 | 32, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"state_anim", "random single blend looplast walk kneel", {2, 4 | 8 | 16 | 2, 0, 2, 0, 0, 0, 0, 0, 0}},
        {"state_anim", "nosuch", {1, 0, kNone, 0, 0, 0, 0, 0, 0, 0}},
        {"state_patrol",
         "yard RUN trigger group delay random cannot_fall pickuphealth",
         {NAMEID("yard"), 1 | 2 | 4 | 8 | 64 | 128 | 0x100000, 0, kNone, 0, 0}},
        {"state_patrol",
         "yard anim 3 moveanim wave navigate hall start gate",
         {NAMEID("yard"), 16 | 32 | 256, 2, 1, NAMEID("hall"), NAMEID("gate")}},
        {"state_patrol", "yard start", {NAMEID("yard"), 0, 0, kNone, 0, 0}},
        {"state_patrol", "", {0, 0, 0, kNone, 0, 0}},
        {"state_flee", "Exit_A", {NAMEID("exit_a")}},
        {"state_flee", "", {0}},
        {"state_cower", "kneel", {2}},
        {"state_cower", "", {kNone}},
        {"state_die", "ONFIRE delete", {3}},
        {"state_driver", "truck road enter exit dock", {NAMEID("truck"), NAMEID("road"), 3, NAMEID("dock")}},
        {"state_driver", "truck NoSpline", {NAMEID("truck"), 0, 0, 0}},
        {"state_passenger", "truck exit dock", {NAMEID("truck"), 2, NAMEID("dock")}},
        {"state_passenger", "truck Enter", {NAMEID("truck"), 1, 0}},
        {"state_mental", "thugs preanim wave", {NAMEID("thugs"), 1}},
        {"state_mental", "", {0, kNone}},
        {"state_attack", "west target post preanim kneel lock", {NAMEID("west"), NAMEID("post"), 2, 64}},
        {"state_defend", "crouch stay locked", {0, 0, kNone, 7}},
        // "lock" is attack's; to defend it is a group name, as any other word.
        {"state_defend", "lock", {NAMEID("lock"), 0, kNone, 0}},
        {"state_attach", "lift", {NAMEID("lift"), 0}},
        {"state_gang", "Boss", {1}},
        {"state_gang", "", {0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Read(c.state, c.line), c.record) << c.state << " " << c.line;
    }
}

// A word that is left out does not spoil the rest of the record: "yard sprint run" still gets the
// run flag. A keyword whose value is missing or unusable sets no flag either, so "yard anim two"
// ends with flags 0.
TEST_F(NpcStateParams, WordsAKindCannotTakeAreLeftOutWithAMessage) {
    const struct {
        const char* state;
        const char* line;
        std::vector<uint32_t> record;
        const char* message;
    } cases[] = {
        {"state_die", "onfire burn", {1}, "NPC > state_die: 'burn' left out"},
        {"state_gang", "boss chief", {1}, "NPC > state_gang: 'chief' left out"},
        {"state_flee", "exit now", {NAMEID("exit")}, "NPC > state_flee: 'now' left out"},
        {"state_cower", "kneel wave", {2}, "NPC > state_cower: 'wave' left out"},
        {"state_attach", "lift car", {NAMEID("lift"), 0}, "NPC > state_attach: 'car' left out"},
        {"state_patrol",
         "yard sprint run",
         {NAMEID("yard"), 1, 0, kNone, 0, 0},
         "NPC > state_patrol: 'sprint' left out"},
        {"state_patrol", "yard anim two", {NAMEID("yard"), 0, 0, kNone, 0, 0}, "NPC > state_patrol: 'two' left out"},
        {"state_mental", "thugs preanim", {NAMEID("thugs"), kNone}, "NPC > state_mental: 'preanim' left out"},
        {"state_attack", "west target", {NAMEID("west"), 0, kNone, 0}, "NPC > state_attack: 'target' left out"},
        // A ninth animation does not fit the record.
        {"state_anim",
         "walk walk walk walk walk walk walk walk wave",
         {8, 32, 0, 0, 0, 0, 0, 0, 0, 0},
         "NPC > state_anim: 'wave' left out (a line names at most 8 animations)"},
    };
    for (const auto& c : cases) {
        // Captured per case, so that a message from one line cannot satisfy the check of another.
        testing::internal::CaptureStderr();
        const std::vector<uint32_t> record = Read(c.state, c.line);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(record, c.record) << c.state << " " << c.line;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.state << " " << c.line << ": " << log;
    }
}

TEST_F(NpcStateParams, KindsWithoutARecordAndRoomTooSmallGiveNone) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Read("state_cutscene", "").empty());
    EXPECT_TRUE(Read("state_cutscene", "now").empty());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("NPC > state_cutscene takes no parameters"), std::string::npos) << log;

    const char* words[] = {"walk"};
    uint32_t out[16] = {};
    // The room is ample here, so the 0 comes from the state id and not from the size.
    EXPECT_EQ(NPCSTATE_readParams(13, words, 1, out, sizeof out), 0u);
    EXPECT_EQ(NPCSTATE_readParams(0xFFFF, words, 1, out, sizeof out), 0u);
    // The record is a count, the flags and 8 ids: 10 words or 40 bytes, so 39 is one byte short.
    EXPECT_TRUE(Read("state_anim", "walk", 39).empty()) << "the 40-byte record does not fit";
    // The count says 3 but the array is null, so the reader has to check the pointer before it
    // trusts the count.
    EXPECT_EQ(NPCSTATE_readParams(NPC_STATE_FLEE, nullptr, 3, out, sizeof out), 4u) << "no words: the empty record";
    EXPECT_EQ(out[0], 0u);
}

}  // namespace
