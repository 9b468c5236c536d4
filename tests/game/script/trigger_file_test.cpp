// Trigger sections of a level's entities.ini, as the entities reader stages and builds them.
#include <gtest/gtest.h>

#include <string>

#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_fixture.h"
#include "game/level/level_entities.h"
#include "game/script/script.h"
#include "game/script/trigger.h"
#include "lib/ini_text_writer.h"
#include "lib/script_writer.h"

namespace {

class TriggerFile : public WorldLevelFixture {
protected:
    void SetUp() override {
        WorldLevelFixture::SetUp();
        SCRIPT::Init();
        TRIGGER::CreatePool();
    }
    void TearDown() override {
        TRIGGER::DestroyPool();
        SCRIPT::Shutdown();
        WorldLevelFixture::TearDown();
    }
};

TEST_F(TriggerFile, EachSectionStartsFromClearedKeysAndAnOverlongOutcomeIsReportedWhereItStands) {
    tools::IniTextWriter ini;
    tools::writeTriggerSection(ini, {.name = "first",
                                     .position = {1.0f, 2.0f, 3.0f},
                                     .sphere = true,
                                     .radius = 2.0f,
                                     .enabled = false,
                                     .outcomes = {{'1', tools::scriptNoteLine("first")}}});
    ini.raw("[trigger second]");
    ini.raw("pos 4 5 6");
    ini.raw("outcome2 note " + std::string(140, 'x'));
    ini.raw("outcome3 note kept");
    writeHostFile("places/test/t01/entities.ini", ini.text());

    testing::internal::CaptureStderr();
    LEVEL::ReadEntitiesFrom("places\\test\\t01\\entities.ini");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("places\\test\\t01\\entities.ini:9: trigger 'second' outcome2"), std::string::npos) << said;

    auto* first = static_cast<TRIGGER*>(ENTITY_MANAGER::FindByName(TRIGGER::Pool(), "first"));
    auto* second = static_cast<TRIGGER*>(ENTITY_MANAGER::FindByName(TRIGGER::Pool(), "second"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->state, 0u);
    EXPECT_EQ(first->box, 0);
    // Nothing of the first section carries over: no "enabled" key reads as off, no
    // "primitive" as a sphere of radius 0.
    EXPECT_EQ(second->state, 0u);
    EXPECT_EQ(second->box, 0);
    VEC3 at{};
    second->GetPosition(&at);
    EXPECT_EQ(at.z, 6.0f);
    int commands = 0;
    for (const SCRIPT_COMMAND* c = SCRIPT::FindList(second->listId)->first; c != nullptr; c = c->next) ++commands;
    EXPECT_EQ(commands, 1);
}

// An outcome that cannot act on its NPC when it runs names the entities.ini file and the line of
// that outcome: the level is long read by then, and the name alone leaves the line to be hunted.
TEST_F(TriggerFile, AnOutcomeThatFindsNoNpcWhenItRunsNamesItsFileAndLine) {
    struct Case {
        const char* key;
        uint32_t line;
        const char* said;  // after "<file> line <n>: "
    };
    const Case cases[] = {
        {"outcome1 npc hallghost_a wake", 3, "no NPC named 'hallghost_a' is in the level; its npc line does nothing"},
        {"outcome4 npc hallghost_b damage 5", 4,
         "no NPC named 'hallghost_b' is in the level; its npc line does nothing"},
    };
    tools::IniTextWriter ini;
    ini.raw("[trigger haunted]");
    ini.raw("pos 0 0 0");
    for (const Case& c : cases) ini.raw(c.key);
    writeHostFile("places/test/t01/entities.ini", ini.text());
    testing::internal::CaptureStderr();
    LEVEL::ReadEntitiesFrom("places\\test\\t01\\entities.ini");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    auto* trigger = static_cast<TRIGGER*>(ENTITY_MANAGER::FindByName(TRIGGER::Pool(), "haunted"));
    ASSERT_NE(trigger, nullptr);

    testing::internal::CaptureStderr();
    TRIGGER::Fire(trigger);
    const std::string said = testing::internal::GetCapturedStderr();
    for (const Case& c : cases) {
        const std::string line =
            "script: places\\test\\t01\\entities.ini line " + std::to_string(c.line) + ": " + c.said + "\n";
        EXPECT_NE(said.find(line), std::string::npos) << c.key << "\n" << said;
    }
    // A line run from no file says no place.
    SCRIPT_LIST* plain = SCRIPT::FindOrCreateList(STRING_hashNoCase(0, "plain"));
    SCRIPT::RunCommand(plain, "O npc hallghost_c wake");
    testing::internal::CaptureStderr();
    SCRIPT::RunList(plain);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "script: no NPC named 'hallghost_c' is in the level; its npc line does nothing\n");
}

// An outcome slot given twice keeps its first line and says the second naming the file and line:
// the second would otherwise replace the first without a word.
TEST_F(TriggerFile, AnOutcomeSlotGivenTwiceKeepsItsFirstLineAndSaysTheSecond) {
    tools::IniTextWriter ini;
    ini.raw("[trigger hall]");
    ini.raw("pos 0 0 0");
    ini.raw("outcome2 note first");
    ini.raw("outcome3 note third");
    ini.raw("outcome2 note second");
    writeHostFile("places/test/t01/entities.ini", ini.text());
    testing::internal::CaptureStderr();
    LEVEL::ReadEntitiesFrom("places\\test\\t01\\entities.ini");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "LEVEL > places\\test\\t01\\entities.ini:5: trigger 'hall' outcome2 note second is refused: outcome2 is "
              "given a second time, the first stays; left out\n");

    TRIGGER_DEFINITION definition;
    TRIGGER::BeginDefinition(&definition, "hall");
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    for (const std::string line : {"outcome2 note first", "outcome2 note second"}) {
        INIFILE_tokenizeLine(line.data(), line.data() + line.size(), tokens);
        TRIGGER::ReadKey(&definition, tokens);
    }
    INIFILE_freeTokens(tokens);
    EXPECT_STREQ(definition.outcomes[1], "O,note,first");
}

}  // namespace
