#include "platform/command_line.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

TEST(CommandLine, WordsWithBlanksAreQuotedAndArgumentsSkipTheProgram) {
    const char* argv[] = {"/opt/vantrel/vantrel", "level=m01", "name=Big Joe", "windowed=1"};
    PLATFORM_setCommandLine(4, argv);
    EXPECT_STREQ(GetCommandLineA(), "/opt/vantrel/vantrel level=m01 \"name=Big Joe\" windowed=1");
    EXPECT_STREQ(PLATFORM_getArguments(), "level=m01 \"name=Big Joe\" windowed=1");
    EXPECT_NE(PLATFORM_getInstance(), nullptr);
}

TEST(CommandLine, NoArgumentsGivesAnEmptyText) {
    const char* argv[] = {"vantrel"};
    PLATFORM_setCommandLine(1, argv);
    EXPECT_STREQ(PLATFORM_getArguments(), "");
    EXPECT_FALSE(std::string(PLATFORM_getExecutableFolder()).empty());
}

TEST(CommandLine, TheModuleIsTheProgramAndItsPathIsCutToTheBuffer) {
    EXPECT_EQ(GetModuleHandleA(nullptr), PLATFORM_getInstance());
    EXPECT_EQ(GetModuleHandleA("d3d9.dll"), nullptr);
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, MAX_PATH);
    std::string full(path);
    EXPECT_EQ(full.size(), length);
    EXPECT_EQ(full.substr(full.rfind('/') + 1), "test_platform");

    char small[5];
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof(small)), sizeof(small));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), full.substr(0, 4));
}

namespace {

struct Checked {
    int help = 0;
    std::string out, errors;
};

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
    result.help = PLATFORM_checkCommandLine(static_cast<int>(words.size()), words.data(), out, errors);
    result.out = readBack(out);
    result.errors = readBack(errors);
    return result;
}

}  // namespace

TEST(CommandLine, HelpListsTheWordsAndUnknownWordsAreReported) {
    struct Case {
        std::vector<const char*> words;
        int help;
        const char* inOut;     // expected on the help output, or ""
        const char* inErrors;  // expected on the error output, or "" for none at all
    };
    const Case cases[] = {
        {{"--help"}, 1, "inputscript=FILE", ""},
        {{"backend=sdl", "-h"}, 1, "backend=headless|sdl|auto", ""},
        {{"BackEnd=headless", "inputscript=run.txt"}, 0, "", ""},
        {{"backend=headless", "-windowed", "level"}, 0, "", "unknown command-line word '-windowed'"},
        {{"level"}, 0, "", "unknown command-line word 'level' is ignored"},
        {{"=x"}, 0, "", "'=x'"},
    };
    for (const Case& c : cases) {
        const Checked got = check(c.words);
        EXPECT_EQ(got.help, c.help) << c.words.front();
        EXPECT_NE(got.out.find(c.inOut), std::string::npos) << got.out;
        if (*c.inErrors) {
            EXPECT_NE(got.errors.find(c.inErrors), std::string::npos) << got.errors;
        } else {
            EXPECT_EQ(got.errors, "") << c.words.front();
        }
    }
}
