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

}  // namespace
