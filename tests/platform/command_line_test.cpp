#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>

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
