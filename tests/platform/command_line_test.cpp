#include "platform/command_line.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/module.h"

#include <gtest/gtest.h>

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

TEST(CommandLine, WordsSplitAtBlanksOutsideQuotesAndALaterWordWins) {
    const char* argv[] = {"/opt/my games/vantrel", "screenshot=a.png", "level=m01", "name=Big Joe",
                          "SCREENSHOT=b.png",      "level=",           "data=x"};
    PLATFORM_setCommandLine(7, argv);
    EXPECT_EQ(PLATFORM_commandLineValue("screenshot"), "b.png");
    EXPECT_EQ(PLATFORM_commandLineValue("level"), "") << "an empty later word wins too";
    EXPECT_EQ(PLATFORM_commandLineValue("name"), "Big Joe");
    EXPECT_EQ(PLATFORM_commandLineValue("vantrel"), "");

    const char* cursor = "  one \"two words\"\t\"\" three\"x\"y ";
    std::vector<std::string> words;
    for (PlatformString word; PLATFORM_nextCommandWord(&cursor, &word);) words.emplace_back(word.c_str());
    EXPECT_EQ(words, (std::vector<std::string>{"one", "two words", "", "threexy"}));
}
