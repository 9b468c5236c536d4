// WaitForButtons and GameResumeByButtons: the prompt lists their lines build, the limits they
// refuse, and a cutscene that reaches one plays on.
#include "game/cutscene/cutscene_prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "base/files/file_layer_fixture.h"
#include "base/text/name_hash.h"
#include "cutscene_lines.h"
#include "game/cutscene/cutscene.h"
#include "game/cutscene/cutscene_tokens.h"

namespace {

using cutscenetest::CommandLines;

// Checks the prompt commands first as parsed lines, then against the limits of a line, and last
// inside a running cutscene. A line gives a word for the kind, a count and then the prompts, and
// CommandLines builds the CutscenePromptCommand whose entries are compared with the case's list.
// No file is read for the single lines, so the test that checks messages sets the reading place
// itself and clears it afterwards. The last test loads a file and needs the cutscene manager,
// which its fixture creates and destroys.
TEST(CutscenePrompts, PlainAndComboLinesBuildTheirEntries) {
    struct Entry {
        const char* word;
        int32_t index;
        float time;
    };
    struct Case {
        const char* line;
        uint32_t id;
        int32_t combo;
        std::vector<Entry> entries;
    };
    // The combo field is 0 for a line that says combo and 1 for other words, so it does not read
    // as a yes. Combo prompts are pairs of a word and a time; the others are bare words with time
    // 0. 'any 3' with two words still gets three entries, the last filled with
    // CUTSCENE_PROMPT_NONE, and a count of 0 or less gives none.
    const Case cases[] = {
        {"WaitForButtons combo 2 action 0.5 cover 1.0", 3, 0, {{"action", 16, 0.5f}, {"cover", 17, 1.0f}}},
        {"GameResumeByButtons plain 1 PAUSE", 2, 1, {{"PAUSE", CUTSCENE_PROMPT_PAUSE, 0.0f}}},
        {"WaitForButtons COMBO 1 Forward -2", 3, 0, {{"forward", 0, -2.0f}}},
        {"WaitForButtons any 3 shoot_left fight_shield",
         3,
         1,
         {{"shoot_left", 6, 0}, {"fight_shield", 15, 0}, {"", CUTSCENE_PROMPT_NONE, 0}}},
        {"WaitForButtons any 0 forward", 3, 1, {}},
        {"WaitForButtons any -4", 3, 1, {}},
    };
    for (const Case& c : cases) {
        CommandLines lines;
        auto* prompt = lines.add<CutscenePromptCommand>(c.line);
        ASSERT_NE(prompt, nullptr) << c.line;
        EXPECT_EQ(prompt->id, c.id) << c.line;
        EXPECT_EQ(prompt->duration, 1.0f) << c.line;
        EXPECT_EQ(prompt->combo, c.combo) << c.line;
        ASSERT_EQ(prompt->entryCount, static_cast<int32_t>(c.entries.size())) << c.line;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const CUTSCENE_PROMPT& entry = prompt->entries[i];
            EXPECT_EQ(entry.action, c.entries[i].word[0] != '\0' ? NAMEHASH_fromString(c.entries[i].word) : 0u)
                << c.line << " " << i;
            EXPECT_EQ(entry.actionIndex, c.entries[i].index) << c.line << " " << i;
            EXPECT_EQ(entry.pressTime, c.entries[i].time) << c.line << " " << i;
        }
    }
}

TEST(CutscenePrompts, UnknownWordsAndCountsNoLineCouldHoldAreReported) {
    CUTSCENE_setReadingPlace("cuts/prompt.ini", 4);
    CommandLines lines;
    testing::internal::CaptureStderr();
    auto* huge = lines.add<CutscenePromptCommand>("WaitForButtons plain 2000000000 forward");
    auto* combo = lines.add<CutscenePromptCommand>("WaitForButtons combo 1023 forward 1");
    auto* odd = lines.add<CutscenePromptCommand>("WaitForButtons plain 1 jump");
    const std::string said = testing::internal::GetCapturedStderr();
    CUTSCENE_setReadingPlace(nullptr, 0);
    // A count beyond what a line could hold leaves no entries and no array, while an unknown word
    // below keeps its entry, marked CUTSCENE_PROMPT_NONE.
    EXPECT_EQ(huge->entryCount, 0);
    EXPECT_EQ(huge->entries, nullptr);
    EXPECT_EQ(combo->entryCount, 0);
    ASSERT_EQ(odd->entryCount, 1);
    EXPECT_EQ(odd->entries[0].actionIndex, CUTSCENE_PROMPT_NONE);
    EXPECT_NE(said.find("cuts/prompt.ini line 4: 2000000000 prompts"), std::string::npos) << said;
    EXPECT_NE(said.find("'jump' names no control action"), std::string::npos) << said;
    // The most a line holds is still taken.
    EXPECT_EQ(lines.add<CutscenePromptCommand>("WaitForButtons combo 1022")->entryCount, 1022);
}

class CutscenePromptPlay : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        CUTSCENE_createManager();
    }
    void TearDown() override {
        CUTSCENE_destroyAll();
        FileLayerTest::TearDown();
    }
};

TEST_F(CutscenePromptPlay, ACutsceneReachingAPromptPlaysToItsEnd) {
    writeHostFile("cuts/wait.ini", "[0.5]\nWaitForButtons combo 1 action 0.5\n[1]\nGameResumeByButtons x 1 PAUSE\n");
    CUTSCENE* cutscene = CUTSCENE_load("cuts/wait.ini");
    ASSERT_NE(cutscene, nullptr);
    EXPECT_FLOAT_EQ(cutscene->length, 2.0f + CUTSCENE_FRAME_SECONDS) << "the prompts last a second each";
    ASSERT_EQ(CUTSCENE_play(cutscene), 1);
    int frames = 0;
    while (CUTSCENE_updateAll(0.1f) != 0 && frames < 100) ++frames;
    EXPECT_EQ(cutscene->finished, 1u);
    // The length is about 2.033 s: the prompt at 1 s, its own second, and one frame. Twenty steps
    // of 0.1 s leave about 0.033 s, and the next step ends it without being counted.
    EXPECT_EQ(frames, 20);
}

}  // namespace
