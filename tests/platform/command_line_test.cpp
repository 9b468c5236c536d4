#include "platform/command_line.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/module.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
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

namespace {

// The status the child's own exit handler ends it with.
constexpr int kExitHandlersEnded = 42;

// What a child process that refuses says on stderr, and its exit status (-1 when it did not exit).
struct Refusal {
    int status = -1;
    std::string said;
};

// The child has an exit handler of its own that says so, and refuses from `threads` threads at
// once (none: from its main thread); its main thread meanwhile goes on as a drawing thread would.
Refusal refuseFrom(int threads) {
    int ends[2];
    if (pipe(ends) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], STDERR_FILENO);
        ::close(ends[0]);
        ::close(ends[1]);
        // It ends the child itself: in a test binary run whole the handlers registered after it (run
        // before it) are this process's own, and the ones before it belong to the other tests' state
        // the child inherited, which is not the child's to tear down.
        std::atexit([] {
            std::fputs("the exit handlers ran\n", stderr);
            std::_Exit(kExitHandlersEnded);
        });
        if (threads == 0) PLATFORM_refuseInput("refused from the %s thread", "main");
        std::vector<std::thread> refusing;
        for (int i = 0; i < threads; ++i) refusing.emplace_back([] { PLATFORM_refuseInput("refused from a thread"); });
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(ends[1]);
    Refusal refusal;
    char buffer[256];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) refusal.said.append(buffer, size_t(got));
    ::close(ends[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) refusal.status = WEXITSTATUS(status);
    return refusal;
}

}  // namespace

// A refusal from a thread other than the main one (the level loader's, while the main thread draws
// the loading screen) ends the process as the fatal abort does: its line said, without the exit
// handlers, which would free what the main thread still draws with. However many threads refuse at
// once, one line is said. From the main thread the exit handlers run as at any exit.
TEST(CommandLine, ARefusalFromAnotherThreadEndsTheProcessWithoutTheExitHandlersSaidOnce) {
    const struct {
        const char* what;
        int threads;
        const char* said;
        int status;
    } cases[] = {
        {"the main thread", 0, "vantrel: refused from the main thread\nthe exit handlers ran\n", kExitHandlersEnded},
        {"a loader thread", 1, "vantrel: refused from a thread\n", PLATFORM_BAD_INPUT_EXIT_CODE},
        {"four threads at once", 4, "vantrel: refused from a thread\n", PLATFORM_BAD_INPUT_EXIT_CODE},
    };
    for (const auto& c : cases) {
        const Refusal refusal = refuseFrom(c.threads);
        EXPECT_EQ(refusal.status, c.status) << c.what;
        EXPECT_EQ(refusal.said, c.said) << c.what;
    }
}
