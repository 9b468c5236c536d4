// entities.ini's counts of placed objects: a pickup's spawn limit and a car's rounds. A value that
// is no number, or one past the int range, is refused where it stands, naming the file, the
// section and the key, and the count keeps what it had.
#include <gtest/gtest.h>

#include <string>

#include "game/cells/section.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_fixture.h"
#include "game/level/level_entities.h"
#include "game/script/script.h"
#include "game/script/trigger.h"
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

// A death line's section must be one the level has (or 0, which leaves every section): another
// number, one past an int among them, would switch to a section that loads nothing around the
// player (and the one after the last int overflows). It is refused naming the file and line, and
// the outcome left out.
TEST_F(EntitiesCounts, ADeathLinesSectionTheLevelLacksIsRefusedNamingTheLine) {
    tools::IniTextWriter sections;
    sections.raw("[section 1]");
    sections.raw("cell hall");
    sections.raw("[section 2]");
    sections.raw("cell yard");
    writeHostFile("places/test/t01/sections.ini", sections.text());
    SECTION::LoadAllFrom("places\\test\\t01\\sections.ini");
    ASSERT_EQ(SECTION::Count(), 2);
    struct Case {
        const char* outcome;
        bool taken;
    };
    const Case cases[] = {
        {"death 2", true},
        {"death 0", true},
        {"death die", true},
        {"death endlevel", true},
        {"death 99999999999999999999", false},
        {"death 2147483647", false},
        {"death 3", false},
        {"death -1", false},
        {"death 1.5", false},
        {"death two", false},
        {"death", false},
    };
    for (const Case& c : cases) {
        tools::IniTextWriter ini;
        ini.raw("[trigger yard_gate]");
        ini.raw("pos 0 0 0");
        ini.raw(std::string("outcome2 ") + c.outcome);
        writeHostFile("places/test/t01/entities.ini", ini.text());
        testing::internal::CaptureStderr();
        LEVEL::ReadEntitiesFrom("places\\test\\t01\\entities.ini");
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string refusal =
            std::string("LEVEL > places\\test\\t01\\entities.ini:3: trigger 'yard_gate' outcome2 ") + c.outcome +
            " is refused: it takes die, endlevel, scripted, 0 or a section the level has; "
            "left out\n";
        if (c.taken) {
            EXPECT_EQ(said.find("is refused"), std::string::npos) << c.outcome << ": " << said;
        } else {
            EXPECT_NE(said.find(refusal), std::string::npos) << c.outcome << ": " << said;
            EXPECT_EQ(said.find(" is refused"), said.rfind(" is refused")) << "said once: " << said;
        }
    }
    SECTION::LoadAllFrom("no sections.ini");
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

// A trigger's place, size or radius that no volume can have is refused where it stands and the
// trigger keeps what it had: a nan place is in no cell and overlaps nothing, an infinite size
// overlaps everything. A key no trigger has (outcome0, outcome99) would be an outcome that never
// runs: it is said as passed over.
TEST_F(EntitiesCounts, ATriggersPlaceSizeOrKeyThatCannotBeIsSaidNamingTheLine) {
    struct Case {
        const char* line;
        const char* said;  // after "LEVEL > places\test\t01\entities.ini"; empty: taken
        VEC3 at;
    };
    const std::string keys =
        " is no key of a trigger (pos, primitive, radius, size, enabled, outcome1 to outcome9, outcomeA); the line "
        "is passed over\n";
    const std::string atKept = "; the trigger keeps its value\n";
    const std::string point = ":3: trigger 'hall' pos %s is refused: it takes a point X Y Z within 100000 m" + atKept;
    const std::string sizes = ":3: trigger 'hall' size %s is refused: it takes three sizes of 0 to 100000 m" + atKept;
    const auto with = [](const std::string& format, const char* values) {
        const size_t at = format.find("%s");
        return format.substr(0, at) + values + format.substr(at + 2);
    };
    const std::string nanPoint = with(point, "nan 0 1");
    const std::string shortPoint = with(point, "1 2");
    const std::string farPoint = with(point, "1e6 0 0");
    const std::string hugeSize = with(sizes, "1e39 2.4 2");
    const std::string negativeSize = with(sizes, "-1 2.4 2");
    const std::string zero = ":3: trigger 'hall': outcome0" + keys;
    const std::string ninetyNine = ":3: trigger 'hall': outcome99" + keys;
    const Case cases[] = {
        {"pos 4 5 6", "", {4.0f, 5.0f, 6.0f}},
        {"pos nan 0 1", nanPoint.c_str(), {1.0f, 1.0f, 1.0f}},
        {"pos 1 2", shortPoint.c_str(), {1.0f, 1.0f, 1.0f}},
        {"pos 1e6 0 0", farPoint.c_str(), {1.0f, 1.0f, 1.0f}},
        {"size 2 2.4 2", "", {1.0f, 1.0f, 1.0f}},
        {"size 1e39 2.4 2", hugeSize.c_str(), {1.0f, 1.0f, 1.0f}},
        {"size -1 2.4 2", negativeSize.c_str(), {1.0f, 1.0f, 1.0f}},
        {"radius nan",
         ":3: trigger 'hall' radius nan is refused: it takes one radius of 0 to 100000 m; the trigger "
         "keeps its value\n",
         {1.0f, 1.0f, 1.0f}},
        {"outcome0 note never", zero.c_str(), {1.0f, 1.0f, 1.0f}},
        {"outcome99 note never", ninetyNine.c_str(), {1.0f, 1.0f, 1.0f}},
        {"outcomeA note kept", "", {1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCRIPT::Init();
        TRIGGER::CreatePool();
        tools::IniTextWriter ini;
        ini.raw("[trigger hall]");
        ini.raw("pos 1 1 1");
        ini.raw(c.line);
        writeHostFile("places/test/t01/entities.ini", ini.text());
        testing::internal::CaptureStderr();
        LEVEL::ReadEntitiesFrom("places\\test\\t01\\entities.ini");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said,
                  c.said[0] == '\0' ? std::string() : "LEVEL > places\\test\\t01\\entities.ini" + std::string(c.said))
            << c.line;
        auto* trigger = static_cast<TRIGGER*>(ENTITY_MANAGER::FindByName(TRIGGER::Pool(), "hall"));
        ASSERT_NE(trigger, nullptr) << c.line;
        VEC3 at{};
        trigger->GetPosition(&at);
        EXPECT_EQ(at.x, c.at.x) << c.line;
        EXPECT_EQ(at.y, c.at.y) << c.line;
        EXPECT_EQ(at.z, c.at.z) << c.line;
        TRIGGER::DestroyPool();
        SCRIPT::Shutdown();
    }
}

// A section of one kind and name given twice would make a second object of the name (a second
// trigger runs the first's outcomes too): it and its lines are passed over, said where it stands.
// A file of other bytes says its first lines and counts the rest, as every reader does.
TEST_F(EntitiesCounts, ASectionGivenTwiceOrAFileOfOtherBytesIsSaid) {
    SCRIPT::Init();
    TRIGGER::CreatePool();
    tools::IniTextWriter ini;
    ini.raw("[trigger hall]");
    ini.raw("pos 1 1 1");
    ini.raw("outcome1 note first");
    ini.raw("[TRIGGER Hall]");
    ini.raw("pos 9 9 9");
    ini.raw("outcome1 note second");
    writeHostFile("places/test/t01/entities.ini", ini.text());
    testing::internal::CaptureStderr();
    LEVEL::ReadEntitiesFrom("places\\test\\t01\\entities.ini");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "LEVEL > places\\test\\t01\\entities.ini:4: [TRIGGER Hall] is given a second time (first at line "
              "1); it and its lines are passed over\n");
    auto* trigger = static_cast<TRIGGER*>(ENTITY_MANAGER::FindByName(TRIGGER::Pool(), "hall"));
    ASSERT_NE(trigger, nullptr);
    VEC3 at{};
    trigger->GetPosition(&at);
    EXPECT_EQ(at.x, 1.0f);
    int commands = 0;
    for (const SCRIPT_COMMAND* c = SCRIPT::FindList(trigger->listId)->first; c != nullptr; c = c->next) ++commands;
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(LEVEL::EntitySectionCount(), 1);
    TRIGGER::DestroyPool();
    SCRIPT::Shutdown();

    std::string bytes;
    for (int line = 0; line < 9; ++line) bytes += std::string("\x89PNG\xff\xfe\n", 7);
    writeHostFile("places/test/t01/entities.ini", bytes);
    testing::internal::CaptureStderr();
    LEVEL::ReadEntitiesFrom("places\\test\\t01\\entities.ini");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("LEVEL > places\\test\\t01\\entities.ini:1: '?PNG?"
                        "?' stands before any section; the line is passed over\n"),
              0u)
        << said;
    EXPECT_NE(said.find("LEVEL > places\\test\\t01\\entities.ini: 1 more lines are passed over\n"), std::string::npos)
        << said;
    EXPECT_EQ(LEVEL::EntitySectionCount(), 0);
}

}  // namespace
