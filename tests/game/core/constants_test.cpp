// "constants.ini": each section's keys fill their floats; keys of another
// section, unknown sections and missing numbers leave the built-in values.
#include "game/core/constants.h"

#include <gtest/gtest.h>

#include <string>

#include "base/files/file_layer_fixture.h"
#include "lib/startup_ini_writer.h"
#include "support/source_file.h"

namespace {

class ConstantsFile : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        CONSTANTS_reset();
    }
    void TearDown() override {
        CONSTANTS_reset();
        FileLayerTest::TearDown();
    }
    void load(const std::vector<tools::IniSection>& sections) {
        writeHostFile("global/inis/constants.ini", tools::writeSectionedIni(sections));
        CONSTANTS_load();
    }
};

TEST_F(ConstantsFile, MissingFileLeavesTheBuiltInValues) {
    CONSTANTS_load();
    EXPECT_EQ(CONSTANTS.healthInitial, 100.0f);
    EXPECT_EQ(CONSTANTS.trailYCap, 0.0f);
}

TEST_F(ConstantsFile, WidthBelongsToTheSectionItIsUnder) {
    load({
        {"bullet", {{"width", {"1", "2", "3"}}, {"speed", {"9"}}}},
        {"BulletTrail", {{"width", {"4", "5", "6"}}, {"length", {"9"}}}},
    });
    EXPECT_EQ(CONSTANTS.bulletWidth[0], 1.0f);
    EXPECT_EQ(CONSTANTS.bulletWidth[2], 3.0f);
    EXPECT_EQ(CONSTANTS.trailWidth[0], 4.0f);
    EXPECT_EQ(CONSTANTS.trailWidth[2], 6.0f);
    EXPECT_EQ(CONSTANTS.trailSpeed, 0.0f);    // "speed" under [bullet]
    EXPECT_EQ(CONSTANTS.bulletLength, 3.0f);  // "length" under [bullettrail]: the built-in one
}

TEST_F(ConstantsFile, FewerNumbersThanTheKeyTakesLeaveZeros) {
    load({{"muzzleflash", {{"model_colour", {"0.5"}}, {"model_time", {"0.25", "0.75", "9"}}}},
          {"weather", {{"health_initial", {"77"}}}}});
    EXPECT_EQ(CONSTANTS.modelColour[0], 0.5f);
    EXPECT_EQ(CONSTANTS.modelColour[1], 0.0f);
    EXPECT_EQ(CONSTANTS.modelColour[2], 0.0f);
    EXPECT_EQ(CONSTANTS.modelTime[1], 0.75f);
    EXPECT_EQ(CONSTANTS.modelIntensity, 0.0f);  // the third time went nowhere
    EXPECT_EQ(CONSTANTS.healthInitial, 100.0f);
}

// A constant that is no number, or a [health] amount a player cannot live with, is refused with
// one line naming the file, line, section and key, and keeps its value: "health_initial nan" would
// otherwise move the player with no input.
TEST_F(ConstantsFile, ANumberThatIsNoneOrOutOfItsRangeIsRefusedNamingTheLine) {
    struct Case {
        const char* section;
        const char* line;
        const char* why;  // after "is refused: "; empty when the value is taken
    };
    const Case cases[] = {
        {"health", "health_initial 100", ""},
        {"health", "health_initial nan", "'nan' is not a number a float holds"},
        {"health", "health_initial 1e39", "'1e39' is not a number a float holds"},
        {"health", "health_initial 0", "a player starts with more than 0"},
        {"health", "time_spawn -3", "a wait is 0 seconds or more"},
        {"health", "time_spawn 30", ""},
        {"health", "armour_percent lots", "'lots' is not a number a float holds"},
        {"health", "armour_percent 150", "a share is from 0 to 100 percent"},
        {"health", "small_health_pickup -5", "an amount is 0 or more"},
        {"muzzleflash", "model_colour 1 nan 0", "'nan' is not a number a float holds"},
        {"killrack", "full_count 3", ""},
        {"killrack", "full_count -5", "a count is 0 or more"},
        {"killrack", "secondary_timer -1", "a time is 0 seconds or more"},
        // A kill's worth may be a penalty.
        {"killrack", "friendly -50", ""},
    };
    for (const Case& c : cases) {
        CONSTANTS_reset();
        CONSTANTS.healthInitial = 77.0f;
        CONSTANTS.spawnTime = 5.0f;
        CONSTANTS.armourPercent = 50.0f;
        writeHostFile("global/inis/constants.ini", std::string("[") + c.section + "]\n" + c.line + "\n");
        testing::internal::CaptureStderr();
        CONSTANTS_load();
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.why[0] == '\0') {
            EXPECT_EQ(said, "") << c.line;
            continue;
        }
        const std::string line(c.line);
        const std::string key = line.substr(0, line.find(' '));
        EXPECT_NE(said.find("constants.ini line 2: [" + std::string(c.section) + "] " + line + " is refused: " + c.why +
                            "; " + key + " keeps its value\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(CONSTANTS.healthInitial, 77.0f) << c.line;
        EXPECT_EQ(CONSTANTS.spawnTime, 5.0f) << c.line;
        EXPECT_EQ(CONSTANTS.armourPercent, 50.0f) << c.line;
        EXPECT_EQ(CONSTANTS.smallHealthPickup, 0.0f) << c.line;
        EXPECT_EQ(CONSTANTS.modelColour[0], 0.0f) << c.line;
        EXPECT_EQ(CONSTANTS.fullCount, 0.0f) << c.line;
        EXPECT_EQ(CONSTANTS.secondaryTimer, 0.0f) << c.line;
    }
}

// A section or key the file does not know is passed over naming the file and line: a misspelt
// key would otherwise keep its default without a word.
TEST_F(ConstantsFile, AnUnknownSectionOrKeyIsSaidNamingTheLine) {
    struct Case {
        const char* text;
        const char* said;  // after "constants.ini line "; empty for nothing
    };
    const Case cases[] = {
        {"[killrack]\nfull_count 5\n", ""},
        {"[killrack]\nful_count 5\n", "2: [killrack] ful_count is no key of the section; the line is passed over\n"},
        {"[weather]\nhealth_initial 77\nrain 3\n",
         "1: [weather] is no section of the file; its lines are passed over\n"},
        {"health_initial 77\n[health]\n", "1: 'health_initial' stands before any section; the line is passed over\n"},
        {"[health]\nsmall_health_pickup 5\n[killrack]\nfull_count 5\n[health]\nbig_health_pickup 9\n",
         "1: [health] is given 2 times (the last at line 5); the lines of each are read in turn\n"},
        {"[killrack]\nfull_count 5\nfull_count 6\n",
         "2: [killrack] full_count is given 2 times (the last at line 3); the last taken is kept\n"},
    };
    for (const Case& c : cases) {
        CONSTANTS_reset();
        writeHostFile("global/inis/constants.ini", c.text);
        testing::internal::CaptureStderr();
        CONSTANTS_load();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, c.said[0] == '\0' ? std::string() : std::string("global\\inis\\constants.ini line ") + c.said)
            << c.text;
        EXPECT_EQ(CONSTANTS.healthInitial, CONSTANTS_RECORD{}.healthInitial) << c.text;  // the built-in, untouched
    }
}

// The sample tree's file is the writer's sample, and every key of it lands.
TEST_F(ConstantsFile, SampleFileIsTheWritersAndSetsEveryField) {
    const std::string sample = tools::writeSectionedIni(tools::sampleConstants(), "Game tuning numbers.");
    EXPECT_EQ(readSourceFile("data/global/inis/constants.ini"), sample);
    writeHostFile("global/inis/constants.ini", sample);
    CONSTANTS_load();
    const float* values = reinterpret_cast<const float*>(&CONSTANTS);
    for (size_t i = 0; i < sizeof(CONSTANTS_RECORD) / sizeof(float); ++i) {
        if (i == 1) continue;  // initial armour is 0 in the sample
        EXPECT_NE(values[i], 0.0f) << "field " << i;
    }
    EXPECT_EQ(CONSTANTS.unarmedKill, 30.0f);
    EXPECT_EQ(CONSTANTS.friendly, -50.0f);
}

// A key whose 0 no level can be played with (a player who starts dead, a streak or a trail with
// nothing to scale by) keeps a value it can be played with when its line is refused or left out,
// and a 0 is refused with its line as a word is: the game goes on either way.
TEST_F(ConstantsFile, AKeyWhoseZeroCannotBePlayedKeepsAPlayableValueWhenRefusedOrLeftOut) {
    struct Case {
        const char* section;
        const char* line;  // empty: the section without the key
        const char* why;   // after "is refused: "; empty when nothing is said
    };
    const Case cases[] = {
        {"health", "health_initial nan", "'nan' is not a number a float holds"},
        {"health", "health_initial 1e39", "'1e39' is not a number a float holds"},
        {"health", "health_initial 0", "a player starts with more than 0"},
        {"health", "", ""},
        {"bullet", "length nan", "'nan' is not a number a float holds"},
        {"bullet", "length 0", "a streak is longer than 0"},
        {"bullet", "length", "a streak is longer than 0"},
        {"bullet", "", ""},
        {"bullettrail", "width 0 0 1", "the first two widths must not add up to 0"},
        {"bullettrail", "width 0", "the first two widths must not add up to 0"},
        {"bullettrail", "width 1 -1 2", "the first two widths must not add up to 0"},
        {"bullettrail", "width nan 1 1", "'nan' is not a number a float holds"},
        {"bullettrail", "", ""},
    };
    for (const Case& c : cases) {
        const std::string line = c.line[0] != '\0' ? c.line : std::string("[") + c.section + "] left out";
        CONSTANTS_reset();
        writeHostFile("global/inis/constants.ini", std::string("[") + c.section + "]\n" + c.line + "\n");
        testing::internal::CaptureStderr();
        CONSTANTS_load();
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.why[0] == '\0') {
            EXPECT_EQ(said, "") << line;
        } else {
            const std::string key = line.substr(0, line.find(' '));
            const std::string given = line == key ? key + " (no value)" : line;
            EXPECT_NE(said.find("constants.ini line 2: [" + std::string(c.section) + "] " + given +
                                " is refused: " + c.why + "; " + key + " keeps its value\n"),
                      std::string::npos)
                << said;
        }
        EXPECT_EQ(CONSTANTS.healthInitial, 100.0f) << line;
        EXPECT_EQ(CONSTANTS.bulletLength, 3.0f) << line;
        EXPECT_EQ(CONSTANTS.trailWidth[0], 0.01f) << line;
        EXPECT_EQ(CONSTANTS.trailWidth[1], 0.02f) << line;
    }
    // A streak or a trail the file can scale by is taken.
    load({{"bullet", {{"length", {"2"}}, {"alpha", {"0.5"}}}}, {"bullettrail", {{"width", {"0", "1"}}}}});
    EXPECT_EQ(CONSTANTS.bulletLength, 2.0f);
    EXPECT_EQ(CONSTANTS.trailWidth[1], 1.0f);
    load({{"bullet", {{"alpha", {"0.25"}}}}});
    EXPECT_EQ(CONSTANTS.bulletLength, 2.0f) << "a key the file leaves out keeps what it was";
}

}  // namespace
