// The program's command line before anything starts: help and the version, the
// words it refuses with their one line, the usage's rows for every settings key,
// and the settings words applied to the record (a later word wins, an empty value
// is empty).
#include "game/app/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/settings.h"
#include "vantrel_version.h"

namespace {

struct Checked {
    CMDLINE_Verdict verdict;
    std::string out, errors;
};

// Rewinds because writing leaves the position after the last byte, and closes the file, so f must
// not be used afterwards; a tmpfile disappears on closing. c stays an int so that a byte of 0xFF
// is not taken for EOF.
std::string readBack(std::FILE* f) {
    std::string text;
    std::rewind(f);
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text += static_cast<char>(c);
    std::fclose(f);
    return text;
}

Checked check(std::vector<const char*> words) {
    words.insert(words.begin(), "vantrel");
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    Checked result;
    result.verdict = CMDLINE_check(static_cast<int>(words.size()), words.data(), out, errors);
    result.out = readBack(out);
    result.errors = readBack(errors);
    return result;
}

// The variable is read by the check; each test starts without it.
class CommandLineCheck : public ::testing::Test {
protected:
    void SetUp() override {
        const char* backend = std::getenv("VANTREL_BACKEND");
        // The value is copied because getenv's pointer need not outlive the unsetenv below.
        // hadBackend_ is kept beside it, as an empty saved_ could mean either an unset variable or
        // one set to nothing.
        saved_ = backend != nullptr ? backend : "";
        hadBackend_ = backend != nullptr;
        unsetenv("VANTREL_BACKEND");
    }
    void TearDown() override {
        if (hadBackend_)
            setenv("VANTREL_BACKEND", saved_.c_str(), 1);
        else
            unsetenv("VANTREL_BACKEND");
    }

private:
    std::string saved_;
    bool hadBackend_ = false;
};

TEST_F(CommandLineCheck, HelpAndVersionAnswerOnTheOutputWhateverElseIsThere) {
    struct Case {
        std::vector<const char*> words;
        const char* answer;
    };
    // -h is answered even after the unusable width=abc, and --help beats --version though it comes
    // later, so the check has to look through the whole line before it answers or refuses.
    const Case cases[] = {
        {{"--help"}, "usage: vantrel [KEY=VALUE]..."},
        {{"width=abc", "-h"}, "usage: vantrel"},
        {{"help"}, "windowed=on|off"},
        {{"level=m01", "--version"}, "vantrel " VANTREL_VERSION "\n"},
        {{"--version", "--help"}, "usage: vantrel"},
    };
    for (const Case& c : cases) {
        const Checked got = check(c.words);
        EXPECT_EQ(got.verdict, CMDLINE_ANSWERED) << c.words.front();
        EXPECT_NE(got.out.find(c.answer), std::string::npos) << got.out;
        EXPECT_EQ(got.errors, "") << c.words.front();
    }
}

TEST_F(CommandLineCheck, AWordItCannotUseIsOneLineNamingTheWordAndWhy) {
    struct Case {
        std::vector<const char*> words;
        const char* line;  // the whole error output
    };
    // -640 would be in range without its sign, so its row shows that the minus is read as part of
    // the number; a lone minus or a double one is no number at all. widht= is close enough to
    // width= to earn a suggestion, and territory= gets none.
    const Case cases[] = {
        {{"width=abc"}, "vantrel: width=abc: not a whole number (320 to 7680)\n"},
        {{"windowed=banana"}, "vantrel: windowed=banana: not on or off (on/off, yes/no, true/false, 1/0)\n"},
        {{"width=0"}, "vantrel: width=0: outside 320 to 7680\n"},
        {{"width=-800"}, "vantrel: width=-800: outside 320 to 7680\n"},
        {{"width=-640"}, "vantrel: width=-640: outside 320 to 7680\n"},
        {{"width=-"}, "vantrel: width=-: not a whole number (320 to 7680)\n"},
        {{"width=--640"}, "vantrel: width=--640: not a whole number (320 to 7680)\n"},
        {{"backend=foo"}, "vantrel: backend=foo: not one of headless, sdl, auto\n"},
        {{"frames=0"}, "vantrel: frames=0: outside 1 to 1000000\n"},
        {{"frames=12x"}, "vantrel: frames=12x: not a whole number (1 to 1000000)\n"},
        {{"musicvol=101"}, "vantrel: musicvol=101: outside 0 to 100\n"},
        {{"depth=24"}, "vantrel: depth=24: not one of 16, 32\n"},
        // Unknown words stop the run too.
        {{"-windowed"}, "vantrel: -windowed: not an option vantrel knows (vantrel --help lists them)\n"},
        {{"widht=800"}, "vantrel: widht=: no such word; did you mean width=? (vantrel --help lists the words)\n"},
        {{"territory=usa"}, "vantrel: territory=: no such word (vantrel --help lists the words)\n"},
        {{"m05"}, "vantrel: m05: not a word vantrel knows: words are key=value (vantrel --help lists them)\n"},
        {{"=x"}, "vantrel: =x: not a word vantrel knows: words are key=value (vantrel --help lists them)\n"},
        // An empty value is an empty value, never the next word.
        {{"width=", "height=600"}, "vantrel: width=: needs a value (width=320-7680)\n"},
        {{"screenshot="}, "vantrel: screenshot=: needs a value (screenshot=FILE)\n"},
        {{"level"}, "vantrel: level: needs a value (level=NAME)\n"},
        // Settings share a word; the run's words do not.
        {{"width=800,height=abc"}, "vantrel: height=abc: not a whole number (240 to 4320)\n"},
        {{"width=800,data=tree"}, "vantrel: data=tree: needs a word of its own\n"},
        {{"width=800,,height=600"}, "vantrel: : not a setting (settings may share a word: width=800,height=600)\n"},
        // The first bad word is the one named.
        {{"audio=off", "sfxvol=x", "width=1"}, "vantrel: sfxvol=x: not a whole number (0 to 100)\n"},
    };
    for (const Case& c : cases) {
        const Checked got = check(c.words);
        EXPECT_EQ(got.verdict, CMDLINE_MISTAKEN) << c.words.front();
        // Compared whole, so a second complaint would fail the test: in the last case width=1 is
        // out of range too, yet only sfxvol=x is reported.
        EXPECT_EQ(got.errors, c.line) << c.words.front();
        EXPECT_EQ(got.out, "") << c.words.front();
    }
}

TEST_F(CommandLineCheck, GoodWordsRunInAnyLetterCaseAndAnEmptyLevelMeansNone) {
    // The first row is a run with no words at all. Some values sit right on their limits: 0 and
    // 100 for the volumes, 1000000 for frames. The comma in shots/a,b.png is part of the file
    // name, since screenshot is not a setting.
    const std::vector<const char*> good[] = {
        {},
        {"level=places/sample/s01", "width=800,height=600", "windowed=1"},
        {"BackEnd=headless", "inputscript=run.txt", "WINDOWED=Yes", "depth=16"},
        {"level=", "audio=off", "musicvol=0", "sfxvol=100", "keyboard=false", "editor=on", "define=anything"},
        {"frames=1000000", "screenshot=shots/a,b.png", "profile=p.txt", "calllog=c.txt", "data=tree"},
    };
    for (const std::vector<const char*>& words : good) {
        const Checked got = check(words);
        // The row without words has no front() to print; calling it on an empty vector is
        // undefined.
        EXPECT_EQ(got.verdict, CMDLINE_RUN) << (words.empty() ? "(none)" : words.front()) << ": " << got.errors;
        EXPECT_EQ(got.errors, "");
    }
    // SETTINGS_TEXT_SIZE letters leave no room for a terminating zero in a text of that size, so
    // the value should be one letter too long. The temporary string lives until check has
    // returned.
    const Checked tooLong = check({("level=" + std::string(SETTINGS_TEXT_SIZE, 'x')).c_str()});
    EXPECT_EQ(tooLong.verdict, CMDLINE_MISTAKEN);
    EXPECT_NE(tooLong.errors.find(": longer than 259 characters\n"), std::string::npos) << tooLong.errors;
}

// A later word wins, and a key given again is said naming both words: the run goes on.
TEST_F(CommandLineCheck, AKeyGivenAgainIsSaidAndTheLaterWordIsTaken) {
    struct Case {
        std::vector<const char*> words;
        const char* said;  // the whole error output
    };
    // The word passed over is quoted as it was typed, FRAMES=10 in capitals, though keys match in
    // any letter case. When settings share a word, only the one setting is quoted: height=600, not
    // width=800,height=600.
    const Case cases[] = {
        {{"frames=10", "width=800"}, ""},
        {{"frames=10", "frames=20"},
         "vantrel: frames=20: frames= is given again; the later word is taken and frames=10 is passed over\n"},
        {{"FRAMES=10", "level=a", "frames=20"},
         "vantrel: frames=20: frames= is given again; the later word is taken and FRAMES=10 is passed over\n"},
        {{"width=800,height=600", "height=700"},
         "vantrel: height=700: height= is given again; the later word is taken and height=600 is passed over\n"},
        {{"width=800,width=900"},
         "vantrel: width=900: width= is given again; the later word is taken and width=800 is passed over\n"},
        // A run's word keeps its commas: one word, not two.
        {{"screenshot=a,screenshot=b.png"}, ""},
    };
    for (const Case& c : cases) {
        const Checked got = check(c.words);
        // The notice goes to the error stream, yet the verdict is still to run, so error output
        // does not by itself mean a refusal.
        EXPECT_EQ(got.verdict, CMDLINE_RUN) << c.words.back();
        EXPECT_EQ(got.errors, c.said) << c.words.back();
    }
}

TEST_F(CommandLineCheck, TheBackendVariableIsCheckedUnlessTheWordIsGiven) {
    // "window" is not a known backend, and it stays set for the next two checks: the first refuses
    // it by the variable's name, the second passes because backend= on the command line takes its
    // place. SDL in capitals then shows that the variable's letter case does not matter.
    setenv("VANTREL_BACKEND", "window", 1);
    Checked got = check({});
    EXPECT_EQ(got.verdict, CMDLINE_MISTAKEN);
    EXPECT_EQ(got.errors, "vantrel: VANTREL_BACKEND=window: not one of headless, sdl, auto\n");
    got = check({"backend=headless"});
    EXPECT_EQ(got.verdict, CMDLINE_RUN) << got.errors;
    setenv("VANTREL_BACKEND", "SDL", 1);
    EXPECT_EQ(check({}).verdict, CMDLINE_RUN);
}

TEST_F(CommandLineCheck, TheUsageHasAnAlignedRowForEverySettingsKeyAndEveryWord) {
    std::FILE* out = std::tmpfile();
    CMDLINE_printUsage(out);
    const std::string usage = readBack(out);
    // Every key of the settings tables is a word of the command line, and a setting.
    for (const INFILE_LINE_DATA* table : {SETTINGS_OPTIONS_LINES, SETTINGS_PC_LINES}) {
        // The tables carry no count: a row with a null keyword ends them.
        for (const INFILE_LINE_DATA* row = table; row->keyword != nullptr; ++row) {
            const CMDLINE_WORD* word = CMDLINE_findWord(row->keyword, std::string(row->keyword).size());
            ASSERT_NE(word, nullptr) << row->keyword;
            EXPECT_TRUE(word->setting) << row->keyword;
        }
    }
    // Each word's row: the key and value, then its meaning starting in one column.
    size_t column = std::string::npos;
    // The first word fixes the column and the later ones must match it. With a line starting at
    // offset 41 and its meaning at 70, the column is 29.
    for (int i = 0; i < CMDLINE_WORD_COUNT; ++i) {
        const CMDLINE_WORD& word = CMDLINE_WORDS[i];
        EXPECT_NE(std::string(word.meaning), "") << word.key;
        // Takes the first place the text occurs, so a meaning that also appeared earlier in the
        // usage would be measured on the wrong line.
        const size_t meaning = usage.find(word.meaning);
        ASSERT_NE(meaning, std::string::npos) << word.key;
        // For a meaning on the very first line rfind gives npos, and adding 1 wraps it to 0, which
        // is that line's start.
        const size_t lineStart = usage.rfind('\n', meaning) + 1;
        if (column == std::string::npos) column = meaning - lineStart;
        EXPECT_EQ(meaning - lineStart, column) << word.key;
        EXPECT_NE(usage.find("  " + std::string(word.key) + "=" + word.value), std::string::npos) << word.key;
    }
    for (const char* other : {"--version", "VANTREL_DATA_DIR", "VANTREL_USER_DIR", "exit status"}) {
        EXPECT_NE(usage.find(other), std::string::npos) << other;
    }
}

// CMDLINE_apply works on the process's one settings record, so it is reset on both sides of each
// test.
class CommandLineSettings : public ::testing::Test {
protected:
    void SetUp() override { SETTINGS_reset(); }
    void TearDown() override { SETTINGS_reset(); }
};

TEST_F(CommandLineSettings, ALaterWordWinsAndAnEmptyValueIsEmpty) {
    struct Case {
        const char* line;
        const char* level;
        int width;
        int windowed;
    };
    // 1024 and 0 are the width and windowed values the reset leaves. Settings inside one word
    // apply from left to right, so width=800,width=640 ends at 640. The quotes keep "my level"
    // together as one value despite its space.
    const Case cases[] = {
        {"level=m01 level=m05", "m05", 1024, 0},
        {"width=800,width=640 windowed=1 windowed=0", "", 640, 0},
        {"level=m01 level= windowed=1", "", 1024, 1},  // level= is no level, windowed=1 is not its value
        {"level= windowed=1", "", 1024, 1},
        {"\"level=my level\" width=700", "my level", 700, 0},
        {"screenshot=a,width=10 width=900", "", 900, 0},  // a run's word keeps its commas
        {"data=x level=m02,width=800", "m02", 800, 0},
    };
    for (const Case& c : cases) {
        SETTINGS_reset();
        // Filled in beforehand so that level= has something to clear; on an empty record the row
        // would pass even if the word were ignored.
        std::strcpy(SETTINGS_get()->level, "from-settings-ini");
        CMDLINE_apply(c.line);
        const SETTINGS* s = SETTINGS_get();
        // Rows that do not mention level must leave the earlier name alone, so the empty level in
        // their table entry is not used. The search is for the bare text "level" anywhere in the
        // line.
        const char* level = std::string(c.line).find("level") == std::string::npos ? "from-settings-ini" : c.level;
        EXPECT_STREQ(s->level, level) << c.line;
        EXPECT_EQ(s->width, c.width) << c.line;
        EXPECT_EQ(s->windowed, c.windowed) << c.line;
    }
}

}  // namespace
