// The settings record: defaults, "settings.ini" through its four sections, and
// the command line's key=value words over it.
#include "game/core/settings.h"
#include "game/app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/files/environment.h"
#include "base/files/file_layer_fixture.h"
#include "lib/startup_ini_writer.h"

namespace {

using tools::IniSection;

class SettingsFile : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        SETTINGS_reset();
    }
    void TearDown() override {
        SETTINGS_reset();
        FileLayerTest::TearDown();
    }
    void readSettings(const std::vector<IniSection>& sections) {
        writeHostFile("settings.ini", tools::writeSectionedIni(sections));
        SETTINGS_read();
    }
    void readSettingsText(const std::string& text) {
        writeHostFile("settings.ini", text);
        SETTINGS_read();
    }
    static std::string expand(const char* path) {
        char out[ENV_PATH_SIZE] = {};
        ENV_expandMacros(path, out);
        return out;
    }
};

TEST_F(SettingsFile, NoFileAndNoArgumentsKeepTheDefaults) {
    SETTINGS_read();
    CMDLINE_apply("");
    const SETTINGS* s = SETTINGS_get();
    EXPECT_EQ(s->width, 1024);
    EXPECT_EQ(s->height, 768);
    EXPECT_EQ(s->depth, 32);
    EXPECT_EQ(s->windowed, 0);
    EXPECT_EQ(s->audio, 1);
    EXPECT_EQ(s->musicvol, 100);
    EXPECT_EQ(s->sfxvol, 100);
    EXPECT_STREQ(s->level, "");
    EXPECT_STREQ(s->namePointer, "VANTREL");
    EXPECT_STREQ(s->saveGamePointer, "VANTREL");
    EXPECT_EQ(s->territory, 1);
    EXPECT_EQ(s->language, 6);
    EXPECT_EQ(s->tvStandard, 0);
    EXPECT_EQ(s->editor, 1);
    EXPECT_EQ(s->keyboard, 1);
}

// The fixture of the start-up check: a file, then level=m05 width=800,height=600 windowed=1.
TEST_F(SettingsFile, FileThenCommandLine) {
    readSettings({
        {"options", {{"level", {"m02"}}, {"audio", {"off"}}, {"musicvol", {"60"}}, {"define", {"DEMO", "3"}}}},
        {"registration",
         {{"territory", {"EUROPE"}}, {"language", {"german"}}, {"tv", {"secam"}}, {"name", {"Player One"}}}},
        {"pc", {{"width", {"640"}}, {"height", {"480"}}, {"depth", {"16"}}, {"keyboard", {"no"}}}},
    });
    CMDLINE_apply("level=m05 width=800,height=600 windowed=1");
    const SETTINGS* s = SETTINGS_get();
    EXPECT_STREQ(s->level, "m05");
    EXPECT_EQ(s->width, 800);
    EXPECT_EQ(s->height, 600);
    EXPECT_EQ(s->depth, 16);
    EXPECT_EQ(s->windowed, 1);
    EXPECT_EQ(s->audio, 0);
    EXPECT_EQ(s->musicvol, 60);
    EXPECT_EQ(s->sfxvol, 100);
    EXPECT_EQ(s->territory, 0);
    EXPECT_EQ(s->language, 2);
    EXPECT_EQ(s->tvStandard, 3);
    EXPECT_STREQ(s->namePointer, "Player One");
    EXPECT_EQ(s->keyboard, 0);
}

// Unknown sections, keys and lines before the first section are passed over, each said naming
// the file and line; a file of other bytes says its first few and counts the rest.
TEST_F(SettingsFile, UnknownSectionsKeysAndLinesBeforeTheFirstSectionAreIgnored) {
    testing::internal::CaptureStderr();
    readSettingsText(
        "width 111\n"
        "[graphics]\nwidth 222\n"
        "[options]\nwidth 333\nvolume 5\nsfxvol 40\n"
        "[PC]\nWIDTH 1280\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "settings.ini line 1: 'width' stands before any section; the line is passed over\n"
              "settings.ini line 2: [graphics] is no section of the file; its lines are passed over\n"
              "settings.ini line 5: [options] width is no key of the section; the line is passed over\n"
              "settings.ini line 6: [options] volume is no key of the section; the line is passed over\n");
    const SETTINGS* s = SETTINGS_get();
    EXPECT_EQ(s->width, 1280);
    EXPECT_EQ(s->sfxvol, 40);

    // An editor's byte-order mark before the first head is no line.
    testing::internal::CaptureStderr();
    readSettingsText("\xEF\xBB\xBF[pc]\nwidth 1280\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    std::string bytes;
    for (int line = 0; line < 12; ++line) bytes += std::string("\x89PNG\xff\xfe\n", 7);
    testing::internal::CaptureStderr();
    readSettingsText(bytes);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("settings.ini line 1: '?PNG?"
                        "?' stands before any section; the line is passed over\n"),
              0u)
        << said;
    EXPECT_NE(said.find("settings.ini line 8: '?PNG"), std::string::npos) << said;
    EXPECT_EQ(said.find("settings.ini line 9:"), std::string::npos) << said;
    EXPECT_NE(said.find("settings.ini: 4 more lines are passed over\n"), std::string::npos) << said;
    EXPECT_EQ(s->width, 1280);
}

// A head or key given again is said once, at its first line, with how often and where the last
// stands: by hand a second [pc] or a key pasted a thousand times would otherwise change what the
// first gave without a word. A key whose lines add (define, set) may stand many times.
TEST_F(SettingsFile, AHeadOrKeyGivenAgainIsSaidOnceWithItsCount) {
    std::string many = "[pc]\n";
    for (int i = 0; i < 1001; ++i) many += "width " + std::to_string(640 + i) + "\n";
    const struct {
        std::string text;
        std::string said;
        int width;
    } cases[] = {
        {"[pc]\nwidth 800\n[options]\nsfxvol 40\n[PC]\nheight 600\n",
         "settings.ini line 1: [pc] is given 2 times (the last at line 5); the lines of each are read in turn\n", 800},
        {many, "settings.ini line 2: [pc] width is given 1001 times (the last at line 1002); the last taken is kept\n",
         1640},
        {"[options]\ndefine A 1\ndefine B 2\n[env]\nset A 1\nset B 2\n", "", 1024},
    };
    for (const auto& c : cases) {
        SETTINGS_reset();
        testing::internal::CaptureStderr();
        readSettingsText(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.text.substr(0, 60);
        EXPECT_EQ(SETTINGS_get()->width, c.width) << c.text.substr(0, 60);
    }
}

// settings.ini is edited by hand: a value the command line would refuse, a truth word or a choice
// not in its table, or a word for a number is refused with one line naming the file, line, section
// and key, and the setting keeps what it had (the start-up reads the file with the command line's
// own check).
TEST_F(SettingsFile, AValueTheCommandLineWouldRefuseIsRefusedNamingTheLine) {
    struct Case {
        const char* section;
        const char* line;
        const char* why;  // after "is refused: "; empty when the value is taken
    };
    const Case cases[] = {
        {"pc", "width 800", ""},
        {"pc", "width 1e39", "'1e39' is not a whole number a 32-bit integer holds"},
        {"pc", "width 99999999999", "'99999999999' is not a whole number a 32-bit integer holds"},
        {"pc", "width 100", "outside 320 to 7680"},
        {"pc", "width 800.5", "not a whole number (320 to 7680)"},
        {"pc", "height nan", "'nan' is not a whole number a 32-bit integer holds"},
        {"pc", "depth 7", "not one of 16, 32"},
        {"pc", "keyboard 7", "'7' is not on or off (on/off, yes/no, true/false, 1/0)"},
        {"pc", "windowed maybe", "'maybe' is not on or off (on/off, yes/no, true/false, 1/0)"},
        {"registration", "language klingon",
         "'klingon' is not one of english, french, german, italian, spanish, american, japanese, korean, "
         "australian, dutch, portugese, russian"},
        {"registration", "language french", ""},
        {"options", "musicvol 1e10", "'1e10' is not a whole number a 32-bit integer holds"},
        {"options", "musicvol 101", "outside 0 to 100"},
        {"options", "sfxvol -100", "outside 0 to 100"},
        {"options", "sfxvol 40", ""},
    };
    for (const Case& c : cases) {
        SETTINGS_reset();
        writeHostFile("settings.ini", std::string("; hand-edited\n[") + c.section + "]\n" + c.line + "\n");
        testing::internal::CaptureStderr();
        SETTINGS_read("settings.ini", CMDLINE_settingProblem);
        const std::string said = testing::internal::GetCapturedStderr();
        const SETTINGS* s = SETTINGS_get();
        if (c.why[0] == '\0') {
            EXPECT_EQ(said, "") << c.line;
            continue;
        }
        const std::string line(c.line);
        const std::string key = line.substr(0, line.find(' '));
        EXPECT_EQ(said, "settings.ini line 3: [" + std::string(c.section) + "] " + line + " is refused: " + c.why +
                            "; " + key + " keeps its value\n")
            << c.line;
        EXPECT_EQ(s->width, 1024) << c.line;
        EXPECT_EQ(s->height, 768) << c.line;
        EXPECT_EQ(s->depth, 32) << c.line;
        EXPECT_EQ(s->keyboard, 1) << c.line;
        EXPECT_EQ(s->windowed, 0) << c.line;
        EXPECT_EQ(s->language, 6) << c.line;
        EXPECT_EQ(s->musicvol, 100) << c.line;
        EXPECT_EQ(s->sfxvol, 100) << c.line;
    }
}

TEST_F(SettingsFile, AFileThatCannotBeReadEndsTheProgramNamingIt) {
    std::filesystem::create_directories(dataRoot() / "settings.ini");
    EXPECT_EXIT(SETTINGS_read(), ::testing::ExitedWithCode(1), "settings.ini: the file cannot be read");
}

TEST_F(SettingsFile, AnEmptyFileKeepsTheDefaults) {
    readSettingsText("");
    EXPECT_EQ(SETTINGS_get()->width, 1024);
}

TEST_F(SettingsFile, TextLongerThanItsFieldIsCut) {
    const std::string longName(400, 'n');
    readSettings({{"registration", {{"savegame", {longName}}}}});
    EXPECT_EQ(std::string(SETTINGS_get()->savegame), longName.substr(0, SETTINGS_TEXT_SIZE - 1));
}

TEST_F(SettingsFile, EnvSetDefinesAMacroOnlyWithExactlyTwoWords) {
    readSettingsText("[env]\nset FOO bar\nset LONE\nset MANY a b\n");
    EXPECT_EQ(expand("$(FOO)/x"), "bar/x");
    EXPECT_EQ(ENV_getValue("LONE"), nullptr);
    EXPECT_EQ(ENV_getValue("MANY"), nullptr);
}

TEST_F(SettingsFile, CommandLineWords) {
    struct Case {
        const char* line;
        int windowed;
        int width;
        int territory;
        const char* level;
    };
    const Case cases[] = {
        {"windowed=yes", 1, 1024, 1, ""},
        {"windowed=on", 1, 1024, 1, ""},
        {"windowed=TRUE", 1, 1024, 1, ""},
        {"windowed=1 windowed=0", 0, 1024, 1, ""},
        {"territory=europe", 0, 1024, 1, ""},           // [registration] is not for the command line
        {"backend=headless width=640", 0, 640, 1, ""},  // another program word is passed over
        {"width=640 level", 0, 640, 1, ""},             // a lone last word changes nothing
        {"level=\"my level\" width=700", 0, 700, 1, "my level"},
        {"width = 700", 0, 1024, 1, ""},  // a key, "=" and a value apart are three words of no use
        {"width=abc", 0, 0, 1, ""},       // not a number reads as 0 (the program refuses it first)
        {"width=", 0, 0, 1, ""},          // an empty value, never the next word
    };
    for (const Case& c : cases) {
        SETTINGS_reset();
        CMDLINE_apply(c.line);
        const SETTINGS* s = SETTINGS_get();
        EXPECT_EQ(s->windowed, c.windowed) << c.line;
        EXPECT_EQ(s->width, c.width) << c.line;
        EXPECT_EQ(s->territory, c.territory) << c.line;
        EXPECT_STREQ(s->level, c.level) << c.line;
    }
}

TEST(SettingsCommandLine, ProgramNameIsSkipped) {
    struct Case {
        const char* line;
        const char* rest;
    };
    const Case cases[] = {
        {"vantrel level=m05", "level=m05"},
        {"\"/opt/my games/vantrel\" level=m05", " level=m05"},  // the blank is a word separator
        {"\"/opt/my games/vantrel\"", ""},
        {"vantrel", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(CMDLINE_skipProgramName(c.line), c.rest) << c.line;
}

}  // namespace
