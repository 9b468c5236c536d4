// The UI pages of cutscenes: UICreate's pip of its own, opened from the level's "CutScene" folder
// and destroyed alone, and PlayScaryPip's page from the "Pips" folder, shown once per load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text/name_hash.h"
#include "cutscene_lines.h"
#include "game/cutscene/cutscene.h"
#include "game/cutscene/cutscene_scene_commands.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_setup.h"
#include "game/entities/level_table.h"
#include "game/ui/pips.h"
#include "game/ui/ui_fixture.h"
#include "lib/ui_page_writer.h"

namespace {

using cutscenetest::CommandLines;
using cutscenetest::fire;

// Stands up a small level on disk and runs the two page-showing commands against its pips. SetUp
// selects the level and writes its setup.ini, whose [FOLDERS] entries say where pages are looked
// for, before building the setup from it; then it opens GAMEUI as the current pip and creates the
// cutscene manager. A test plants its page files first and adds its lines after, because the files
// are read while a line is being built. TearDown takes the cutscenes down first, while the pips
// and the level still stand.
class CutscenePages : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        PIPS_init("VANTREL");
        LEVEL_resetSelection();
        LEVEL::Select("places/test/t01", 1, LEVEL_MODE_PLAIN);
        text("places/test/t01/setup.ini", "[FOLDERS]\nPips pips\nCutScene cutscenes\n");
        LEVEL::CreateSetup(&setup_, LEVEL_SETUP_HANDLERS, LEVEL_SETUP_ENTRIES);
        LEVEL::SetCurrentSetup(&setup_);
        // The game's own pip stays current throughout.
        game_ = PIPS_open("GAMEUI", nullptr);
        PIPS_setCurrent(game_);
        CUTSCENE_createManager();
    }
    void TearDown() override {
        CUTSCENE_destroyAll();
        // The setup stops being the current one before it is freed, so the level code is not left
        // pointing at it.
        LEVEL::SetCurrentSetup(nullptr);
        LEVEL::FreeSetup(&setup_);
        LEVEL_resetSelection();
        PIPS_shutdown();
        UiTest::TearDown();
    }
    void text(const std::string& relative, const std::string& contents) {
        plant(relative, std::vector<uint8_t>(contents.begin(), contents.end()));
    }
    void slf(const std::string& relative) {
        tools::SlfPage page;
        tools::SlfObject object;
        object.name = "box";
        object.width = object.height = 10;
        page.objects.push_back(object);
        text(relative, tools::writeSlfPage(page));
    }
    // "UI/talk.ini" in the cutscene folder, with the pages "first" (its start) and "second".
    void plantTalk() {
        tools::PipFile file;
        file.screens.push_back({"", "first", {}, {}});
        file.screens.push_back({"", "second", {}, {}});
        file.start = "first";
        text("places/test/t01/cutscenes/UI/talk.ini", tools::writePipFile(file));
        slf("places/test/t01/cutscenes/UI/first.slf");
        slf("places/test/t01/cutscenes/UI/second.slf");
    }

    LEVEL_SETUP setup_{};
    PIP* game_ = nullptr;
};

TEST_F(CutscenePages, UICreateShowsItsPageInItsOwnPipAndDestroysOnlyThatPip) {
    plantTalk();
    {
        // The block bounds the life of the lines: leaving it deletes both commands, and the checks
        // after it look at what that did to the pip.
        CommandLines lines;
        auto* named = lines.add<CutsceneUICreate>("UICreate talk 0 second");
        // The name differs in case, yet both lines share the one pip 'UI/talk'; the token after
        // the name is the keep flag.
        auto* start = lines.add<CutsceneUICreate>("UICreate TALK yes");
        ASSERT_NE(named, nullptr);
        PIP* talk = PIPS_find("UI/talk");
        ASSERT_NE(talk, nullptr);
        EXPECT_EQ(talk->pageCount, 2u);
        // Adding the lines has read both pages in, but a page goes up only when a command fires.
        EXPECT_EQ(talk->current, nullptr);
        EXPECT_EQ(named->pageId, NAMEHASH_fromString("second"));
        EXPECT_EQ(start->pageId, talk->startPage) << "without a page name the pip's start page";
        EXPECT_EQ(start->keep, 1);

        fire(named);
        ASSERT_NE(talk->current, nullptr);
        EXPECT_EQ(talk->current->nameId, NAMEHASH_fromString("second"));
        EXPECT_EQ(PIPS_current(), game_) << "the game's pip stays current";
        fire(start);
        EXPECT_EQ(talk->current->nameId, NAMEHASH_fromString("second")) << "a page already up stays";
        start->execute(nullptr, 0, 1, 0.0f);
        EXPECT_NE(talk->current, nullptr) << "a kept page survives a forced call";
        // This line was given 0 for keep, so the forced call takes the page down; reset() further
        // down does so even for the kept one.
        named->execute(nullptr, 0, 1, 0.0f);
        EXPECT_EQ(talk->current, nullptr);
        fire(start);
        EXPECT_EQ(talk->current->nameId, talk->startPage);
        start->reset();
        EXPECT_EQ(talk->current, nullptr);
    }
    // The commands went with their lines: their pip is gone, the game's is untouched.
    EXPECT_EQ(PIPS_find("UI/talk"), nullptr);
    EXPECT_EQ(PIPS_find("GAMEUI"), game_);
    EXPECT_EQ(PIPS_current(), game_);

    CommandLines lines;
    auto* missing = lines.add<CutsceneUICreate>("UICreate nothing 0 page");
    // The line builds its command although there is no such pip file, and firing that command has
    // to pass without a pip.
    fire(missing);
    EXPECT_EQ(PIPS_find("UI/nothing"), nullptr);
}

TEST_F(CutscenePages, AScaryPipShowsItsPageOncePerLoadedCutscene) {
    slf("places/test/t01/pips/boo.slf");
    text("places/test/t01/cutscenes/scary.ini", "[0.5]\nPlayScaryPip boo\nPlayScaryPip missing\n");
    CUTSCENE* cutscene = CUTSCENE_load("places/test/t01/cutscenes/scary.ini");
    ASSERT_NE(cutscene, nullptr);
    ASSERT_NE(cutscene->keyframes, nullptr);
    ASSERT_NE(cutscene->keyframes->commands, nullptr);
    EXPECT_EQ(cutscene->keyframes->commands->next, nullptr) << "the missing pip added no command";
    ASSERT_NE(PIPS_findPageIn(game_, NAMEHASH_fromString("places/test/t01/pips/boo.slf")), nullptr);
    for (int play = 0; play < 2; ++play) {
        ASSERT_EQ(CUTSCENE_play(cutscene), 1);
        while (CUTSCENE_updateAll(0.25f) != 0) {
        }
        // The second turn reloads nothing, so the pip has had its one showing and no page may be
        // up.
        EXPECT_EQ(PIPS_hasPage(), play == 0 ? 1 : 0) << "play " << play;
        // Closed by hand, or the first turn's page would still be up and spoil the second turn's
        // check.
        PIPS_closePage();
    }
}

}  // namespace
