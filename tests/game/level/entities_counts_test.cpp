// entities.ini's counts of placed objects: a pickup's spawn limit and a car's rounds. A value that
// is no number, or one past the int range, is refused where it stands, naming the file, the
// section and the key, and the count keeps what it had.
#include <gtest/gtest.h>

#include <string>

#include "game/entities/level_fixture.h"
#include "game/level/level_entities.h"
#include "lib/ini_text_writer.h"

namespace {

using EntitiesCounts = WorldLevelFixture;

TEST_F(EntitiesCounts, ACountThatIsNoWholeNumberInRangeIsRefusedNamingFileSectionAndKey) {
    struct Case {
        const char* section;  // "pickup" or "furniture"
        const char* key;
        const char* value;  // empty: the key alone
        const char* kept;   // null: taken
    };
    const Case cases[] = {
        {"pickup", "spawn_limit", "12", nullptr},     {"pickup", "spawn_limit", "-4.5", nullptr},
        {"furniture", "ammo", "2147483647", nullptr}, {"furniture", "ammo", "-2147483648", nullptr},
        {"pickup", "spawn_limit", "1e20", "0"},       {"pickup", "spawn_limit", "2147483648", "0"},
        {"pickup", "spawn_limit", "-3e9", "0"},       {"furniture", "ammo", "1e400", "-1"},
        {"furniture", "ammo", "nan", "-1"},           {"furniture", "ammo", "inf", "-1"},
        {"furniture", "ammo", "plenty", "-1"},        {"furniture", "ammo", "", "-1"},
    };
    for (const Case& c : cases) {
        tools::IniTextWriter ini;
        ini.raw(std::string("[") + c.section + " thing1]");
        ini.raw("refname nothing_here");
        ini.raw(std::string(c.key) + (c.value[0] != '\0' ? " " : "") + c.value);
        writeHostFile("places/test/t01/entities.ini", ini.text());
        testing::internal::CaptureStderr();
        LEVEL::ReadEntitiesFrom("places\\test\\t01\\entities.ini");
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string refusal = std::string("LEVEL > places\\test\\t01\\entities.ini:3: [") + c.section +
                                    " thing1] " + c.key + " " + (c.value[0] != '\0' ? c.value : "(no value)") +
                                    " is not a whole number within -2147483648 to 2147483647; ";
        if (c.kept == nullptr) {
            EXPECT_EQ(said.find("is not a whole number"), std::string::npos) << c.value << ": " << said;
        } else {
            EXPECT_NE(said.find(refusal + c.kept + " is kept\n"), std::string::npos) << c.value << ": " << said;
        }
    }
}

// A trigger's NPC outcome whose point, state or post cannot be what it says is refused where it
// stands, naming the file, line, trigger and key, and left out: read as written, a word or nan
// sends the NPC to the level's origin, 1e39 to infinity, and a two-number point takes 0 for its
// height.
TEST_F(EntitiesCounts, ATriggersNpcOutcomeThatCannotRunAsWrittenIsRefusedNamingTheLine) {
    struct Case {
        const char* outcome;
        const char* why;  // null: taken
    };
    const char* point =
        "a target point takes three numbers within 100000 of the level's origin (or npc, object, "
        "player, reset or goto)";
    const Case cases[] = {
        {"npc thrower target -3.8 -4.2 0.1", nullptr},
        {"npc thrower target player", nullptr},
        {"npc thrower target npc other", nullptr},
        {"npc thrower target goto on", nullptr},
        {"npc thrower state state_defend throwpost target throw1", nullptr},
        {"npc walker patrol 2", nullptr},
        {"npc walker patrol p2", nullptr},
        {"npc thrower target nan nan nan", point},
        {"npc thrower target a b c", point},
        {"npc thrower target 1e39 0 0.1", point},
        {"npc thrower target 1e6 0 0.1", point},
        {"npc thrower target -3.8 -4.2", point},
        {"npc thrower target -3.8 -4.2 0.1 9", point},
        // Each number within the farthest point is not enough: this one lies 141 km away.
        {"npc thrower target 99999 99999 0.1", point},
        {"npc thrower target 70000 70000 0", nullptr},
        {"npc thrower goto 99999 0 99999", "a goto point takes three numbers within 100000 of the level's origin"},
        {"", "the outcome gives no command"},
        {"npc thrower target npc", "a target npc or object takes the name after it"},
        {"npc thrower goto 1 x 2", "a goto point takes three numbers within 100000 of the level's origin"},
        {"npc thrower fireat 1 2", "a fireat point takes three numbers within 100000 of the level's origin"},
        {"npc thrower place 1 2 3 nan", "a place point takes three numbers within 100000 of the level's origin"},
        {"npc thrower state state_dance", "the state is none an NPC has"},
        {"npcgroup gang state", "the state is none an NPC has"},
        {"npc walker patrol 2.5", "the post is not a whole number"},
    };
    for (const Case& c : cases) {
        tools::IniTextWriter ini;
        ini.raw("[trigger hall]");
        ini.raw("pos 0 0 0");
        ini.raw(std::string("outcome2 ") + c.outcome);
        writeHostFile("places/test/t01/entities.ini", ini.text());
        testing::internal::CaptureStderr();
        LEVEL::ReadEntitiesFrom("places\\test\\t01\\entities.ini");
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string refusal = std::string("LEVEL > places\\test\\t01\\entities.ini:3: trigger 'hall' outcome2 ") +
                                    (c.outcome[0] != '\0' ? c.outcome : "(no value)") + " is refused: ";
        if (c.why == nullptr) {
            EXPECT_EQ(said.find("is refused"), std::string::npos) << c.outcome << ": " << said;
        } else {
            EXPECT_NE(said.find(refusal + c.why + "; left out\n"), std::string::npos) << c.outcome << ": " << said;
        }
    }
}

// A level camera's number no float holds is refused by the camera reader naming the level's file
// and line and the camera, as in cameras.ini: read as written, nan or 1e39 puts its eye nowhere.
TEST_F(EntitiesCounts, ALevelCamerasNumberNoFloatHoldsIsRefusedNamingTheLine) {
    tools::IniTextWriter ini;
    ini.raw("[camera intro_cam]");
    ini.raw("source_position nan 1e39 3");
    ini.raw("source_position 1 2 3");
    writeHostFile("places/test/t01/entities.ini", ini.text());
    testing::internal::CaptureStderr();
    LEVEL::ReadEntitiesFrom("places\\test\\t01\\entities.ini");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("CAMERA > places\\test\\t01\\entities.ini line 2: [CAMERA intro_cam] source_position nan 1e39 "
                        "3 is refused: it takes numbers a float holds; the value is kept\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("line 3"), std::string::npos) << said;
}

}  // namespace
