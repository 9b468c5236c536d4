// Objectives read at the level load from the "objectives" entries of the
// level's "FILES" list, in the level folder.
#include <gtest/gtest.h>

#include "game/characters/character.h"
#include "game/entities/level_fixture.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_setup.h"
#include "game/objectives/objective.h"
#include "game/script/script.h"
#include "lib/ini_text_writer.h"
#include "lib/objectives_ini_writer.h"

namespace {

// Each test writes a level's files to the host, builds the level setup from them and loads the
// objectives it names. The objectives keep their commands in script lists, so scripts are started
// before any load and shut down after the objectives are freed.
class ObjectiveFiles : public WorldLevelFixture {
protected:
    void SetUp() override {
        WorldLevelFixture::SetUp();
        SCRIPT::Init();
    }
    void TearDown() override {
        OBJECTIVE_freeAll();
        SCRIPT::Shutdown();
        EXPECT_EQ(SCRIPT::CountLists(), 0);
        // The level must let go of the setup before its memory is freed.
        LEVEL::SetCurrentSetup(nullptr);
        if (made_) LEVEL::FreeSetup(&setup_);
        WorldLevelFixture::TearDown();
    }

    LEVEL_SETUP setup_{};
    // Set once setup_ is built, so that a test that stops earlier does not free a setup that was
    // never made.
    bool made_ = false;
};

TEST_F(ObjectiveFiles, EveryObjectivesEntryOfTheLevelIsReadAndMissingOnesAreSkipped) {
    LEVEL::Select("places/test/t01", 1, LEVEL_MODE_PLAIN);
    tools::IniTextWriter level;
    level.section("FILES");
    level.line("objectives", {"goals.ini"});
    level.line("objectives", {"absent.ini"});
    // Backslashes and capitals must still find extra/more.ini on the host.
    level.line("objectives", {"Extra\\MORE.ini"});
    writeHostFile("places/test/t01/setup.ini", level.text());
    writeHostFile("places/test/t01/goals.ini",
                  tools::writeObjectivesIni({{.name = "first", .conditionLines = {{{"external", "x"}}}}}));
    writeHostFile("places/test/t01/extra/more.ini",
                  tools::writeObjectivesIni({{.name = "second", .outcomes = {"note hello"}},
                                             {.name = "third", .conditionLines = {{{"kills", "gang"}}}}}));
    LEVEL::CreateSetup(&setup_, LEVEL_SETUP_HANDLERS, LEVEL_SETUP_ENTRIES);
    made_ = true;
    LEVEL::SetCurrentSetup(&setup_);

    // An event from before the load: reading the objectives clears it.
    OBJECTIVE_raiseEvent(OBJECTIVE_EVENT_FIRES);
    OBJECTIVE_loadAll();
    EXPECT_EQ(OBJECTIVE_eventWord(), 0u);
    ASSERT_NE(OBJECTIVE_find("first"), nullptr);
    ASSERT_NE(OBJECTIVE_find("second"), nullptr);
    ASSERT_EQ(OBJECTIVE_first(), OBJECTIVE_find("third"));  // the last one read is the newest
    // Only second has an outcome, so only it has a command list.
    EXPECT_EQ(SCRIPT::CountLists(), 1);

    // A second load starts from an empty list, freeing what the first made.
    OBJECTIVE_loadAll();
    int count = 0;
    for (const OBJECTIVE* objective = OBJECTIVE_first(); objective != nullptr; objective = objective->next) ++count;
    EXPECT_EQ(count, 3);
    // The second load adds no second list for the same objective.
    EXPECT_EQ(SCRIPT::CountLists(), 1);
}

}  // namespace
