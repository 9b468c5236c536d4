// The tools' cutscene writer against the game's reader: every line the writer calls good builds
// its command, the lines it refuses are the ones the game would drop or misread, and a DisplayText
// file it writes reads back into the text object it describes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files/file_layer_fixture.h"
#include "cutscene_lines.h"
#include "game/cutscene/cutscene.h"
#include "game/cutscene/cutscene_text.h"
#include "lib/cutscene_writer.h"

namespace {

using cutscenetest::CommandLines;

// Puts the same command lines through the tools' checker and through the game's tokenizer and
// command factory, and compares the verdicts. The checker takes its words already split, so the
// cases are word lists, and joined() turns a list into the one line that CommandLines::add
// tokenizes; it labels the failures too. The second test goes by way of files: it writes two text
// files below the fixture's data root, then adds DisplayText lines, which read those files as they
// are built. g_cutsceneFolder therefore has to be set before the lines are added.
std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
    return line;
}

TEST(CutsceneWriterTokens, GoodLinesBuildTheirCommandsAndBadOnesAreRefused) {
    const std::vector<std::vector<std::string>> good = {
        {"GamePause"},
        {"WaitForButtons", "combo", "2", "action", "0.5", "cover", "1"},
        {"GameResumeByButtons", "plain", "1", "PAUSE"},
        {"DebugText", "2", "10", "20", "hello"},
        {"PSystemCreate", "effects\\smoke.pea", "2", "1", "2", "3"},
        {"UICreate", "talk", "yes", "second"},
        {"ScreenFade", "1", "0", "0", "0", "no"},
        {"PlayerPosition", "0", "1", "2", "3", "90", "locked", "restore"},
        {"PlayerMoveTo", "1", "2", "3", "Run"},
        {"PlayerFacePoint", "1", "2", "3"},
        {"PlayerFaceCharacter", "guard", "snap"},
        {"PlayerHealthReplenish", "25"},
        {"PlayerAnim", "wave", "1"},
        {"PlayerDive", "1", "2", "3", "4", "slide", "left"},
        {"NPCPosition", "guard", "1", "1", "2", "3", "0"},
        {"NPCMoveTo", "guard", "1", "2", "3"},
        {"NPCFacePoint", "guard", "1", "2", "3", "Snap"},
        {"NPCFaceCharacter", "guard", "player1"},
        {"MoveToWayPoint", "player1", "door", "Run"},
        {"TurnToWayPoint", "player1", "door"},
        {"PositionAtWayPoint", "1", "player1", "door", "restore"},
        {"PlayVoiceOver", "INTRO"},
        {"PlayNPCSpeech", "guard", "LEVELSPEECH", "HELLO"},
        {"PlaySound", "LEVELMISC", "CREAK", "threed", "1", "2", "3"},
        {"ActivateNPCGroup", "squad", "NotActiveAfter"},
        {"DisplayText", "2", "title.ini", "0.5", "0.5"},
        {"CameraCutTo", "2", "intro_cam"},
    };
    for (const auto& words : good) {
        std::string what;
        EXPECT_TRUE(tools::checkCutsceneCommand(words, &what)) << joined(words) << ": " << what;
        CommandLines lines;
        CutsceneCommand* command = lines.add(joined(words));
        ASSERT_NE(command, nullptr) << joined(words);
        // The id indexes the game's name table, so this shows that the line built the command of
        // its first word and not just some command. The comparison minds case, so the lists spell
        // the names as the table does.
        EXPECT_STREQ(CUTSCENE_commandNames[command->id], words[0].c_str());
    }
    struct Bad {
        std::vector<std::string> words;
        const char* said;
    };
    const Bad bad[] = {
        {{"NoSuchCommand"}, "no cutscene command"},
        {{"CameraTrack", "1"}, "dropped"},
        {{"CameraCutTo", "2"}, "takes 2 tokens, not 1"},
        {{"GamePause", "now"}, "takes 0 tokens"},
        {{"PlayerPosition", "0", "1", "2", "3", "90", "locked", "sideways"}, "token 7 'sideways'"},
        {{"ScreenFade", "1", "0", "0", "0", "maybe"}, "token 5"},
        {{"PlayerHealthReplenish", "2.5"}, "token 1"},
        {{"WaitForButtons", "combo", "2", "action", "0.5", "cover"}, "take 4 words"},
        {{"WaitForButtons", "combo", "1", "action", "soon"}, "'soon' is no time"},
        {{"DisplayText", "later", "title.ini"}, "token 1"},
    };
    for (const Bad& b : bad) {
        std::string what;
        EXPECT_FALSE(tools::checkCutsceneCommand(b.words, &what)) << joined(b.words);
        EXPECT_NE(what.find(b.said), std::string::npos) << joined(b.words) << ": " << what;
    }
    // The string has a letter for each token. Empty and null are different answers, so a caller
    // has to test for null before reading the letters.
    EXPECT_STREQ(tools::cutsceneCommandTokens("cameracutto"), "ns");
    EXPECT_STREQ(tools::cutsceneCommandTokens("KillPlayer"), "");
    EXPECT_EQ(tools::cutsceneCommandTokens("LightFade"), nullptr);
}

class CutsceneTextFiles : public FileLayerTest {};

TEST_F(CutsceneTextFiles, AWrittenTextFileReadsBackIntoItsTextObject) {
    tools::CutsceneTextFile file;
    // No font: fonts need the engine, which this test does not open.
    file.size[0] = 300.0f;
    file.size[1] = 40.0f;
    file.startPos[0] = 20.0f;
    file.startPos[1] = 30.5f;
    file.colour[1] = 0.25f;
    // The whole string has to come back as one value, neither split at a blank nor cut at the ';'.
    file.text = "TWO WORDS; AND MORE";
    file.letterDelay = 0.125f;
    file.scrollSpeed = 2.0f;
    writeHostFile("cuts/title.ini", tools::writeCutsceneTextFile(file));
    tools::CutsceneTextFile plain = file;
    plain.teletype = false;
    plain.letterDelay = -1.0f;
    writeHostFile("cuts/plain.ini", tools::writeCutsceneTextFile(plain));
    // The file names in the lines are relative to this global folder, which a cutscene load
    // otherwise sets. It can be emptied straight after the lines are added, as the texts have been
    // read by then.
    std::snprintf(g_cutsceneFolder, sizeof g_cutsceneFolder, "cuts");
    CommandLines lines;
    auto* title = lines.add<CutsceneDisplayText>("DisplayText 2 title.ini");
    auto* scroll = lines.add<CutsceneDisplayText>("DisplayText 2 plain.ini");
    g_cutsceneFolder[0] = '\0';
    ASSERT_NE(title->text, nullptr);
    // This stops the test on a mismatch because the next line casts to CutsceneTeleType, which
    // holds only for the letters kind.
    ASSERT_EQ(title->text->kind, CUTSCENE_TEXT_LETTERS);
    EXPECT_EQ(static_cast<CutsceneTeleType*>(title->text)->letterDelay, 0.125f);
    EXPECT_EQ(title->text->string, "TWO WORDS; AND MORE");
    EXPECT_EQ(title->text->size[0], 300.0f);
    EXPECT_EQ(title->text->startPos[1], 30.5f);
    EXPECT_EQ(title->text->colour[1], 0.25f);
    EXPECT_EQ(title->text->colour[3], 1.0f);
    ASSERT_NE(scroll->text, nullptr);
    EXPECT_EQ(scroll->text->kind, CUTSCENE_TEXT_PLAIN);
    EXPECT_EQ(scroll->text->string, "TWO WORDS; AND MORE");
}

}  // namespace
