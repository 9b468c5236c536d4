// How a message line is shown: one "module: text" style for the prefixes the
// modules write, data paths with "/"; and where a quiet thread's lines go.
#include "base/system/run_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/kernel/quiet_thread.h"
#include "support/temp_folder.h"

namespace {

TEST(RunLogLines, EveryModulesPrefixBecomesModuleColon) {
    struct Case {
        const char* line;
        const char* shown;
        const char* module;
    };
    const Case cases[] = {
        {"[LM] Texture \"x\" could not be made", "lm: Texture \"x\" could not be made", "lm"},
        {"[LM_OCTREE] Cannot open \"a\"", "lm: Cannot open \"a\"", "lm"},
        {"LEVEL > places\\sample\\s01\\setup running", "level: places/sample/s01/setup running", "level"},
        {"FURNITURE_MODEL > No type 'a'", "furniture_model: No type 'a'", "furniture_model"},
        {"CELL::LoadLevel > Cannot use 'c'", "cell: Cannot use 'c'", "cell"},
        {"ENTITY_MANAGER:CreateEntity -> Cannot allocate entity", "entity_manager: Cannot allocate entity",
         "entity_manager"},
        {"MFS_open(): \"KVT.MFS\" is shorter", "mfs: \"KVT.MFS\" is shorter", "mfs"},
        {"MEM_freeMemory: 0x10 is not a live block", "mem: 0x10 is not a live block", "mem"},
        {"D3DX: image refused: x", "d3dx: image refused: x", "d3dx"},
        {"sound: bank \"A\" refused", "sound: bank \"A\" refused", "sound"},
        {"vantrel: level 'a' is not in the data tree", "vantrel: level 'a' is not in the data tree", "vantrel"},
        // No prefix to go by: the text stays, and names no module.
        {"/tmp/run.txt:2: unknown event 'x'", "/tmp/run.txt:2: unknown event 'x'", ""},
        {"Unsupported Primitive Type! (id:0x00000003)", "Unsupported Primitive Type! (id:0x00000003)", ""},
        {"LM ERROR: Failed", "LM ERROR: Failed", ""},
        {"A > B", "a: B", "a"},
        {"fatal: CELL::LoadLevel > Cannot use 'c' (x.cpp, line 3)", "cell: fatal: Cannot use 'c' (x.cpp, line 3)",
         "cell"},
        {"fatal: worker gave up", "fatal: worker gave up", "fatal"},
        {"a > b", "a > b", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const PlatformString shown = RUNLOG_presentLine(c.line, std::string(c.line).size());
        EXPECT_STREQ(shown.c_str(), c.shown) << c.line;
        EXPECT_STREQ(RUNLOG_moduleOf(shown).c_str(), c.module) << c.line;
    }
}

// stderr's descriptor on a file for the object's span: the terminal, as a test reads it back.
class TerminalOnFile {
public:
    explicit TerminalOnFile(const std::string& path) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int sink = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (saved_ >= 0 && sink >= 0) dup2(sink, STDERR_FILENO);
        if (sink >= 0) ::close(sink);
        ok_ = saved_ >= 0 && sink >= 0;
    }
    ~TerminalOnFile() { restore(); }
    TerminalOnFile(const TerminalOnFile&) = delete;
    TerminalOnFile& operator=(const TerminalOnFile&) = delete;
    bool ok() const { return ok_; }
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

private:
    int saved_ = -1;
    bool ok_ = false;
};

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A line written by a quiet thread (the sound device search hands its thread to libraries that
// complain on stderr) goes to the log only; the other threads' lines still reach the terminal
// meanwhile, and the log too.
TEST(RunLogRoute, AQuietThreadsLinesGoToTheLogAndNotTheTerminal) {
    test_support::TempFolder folder;
    const std::string terminal = (folder.path() / "terminal.txt").string();
    TerminalOnFile redirect(terminal);
    ASSERT_TRUE(redirect.ok());
    const int logged = RUNLOG_start(folder.path().c_str(), "header", nullptr);
    std::thread([] {
        const PlatformQuietThread quiet;
        std::fprintf(stderr, "ALSA lib pcm.c: cannot find card\n");
    }).join();
    std::fprintf(stderr, "sound: the game's own line\n");
    RUNLOG_stop();
    redirect.restore();
    ASSERT_EQ(logged, 1);
    const std::string shown = readWholeFile(terminal);
    const std::string log = readWholeFile((folder.path() / RUNLOG_FILE_NAME).string());
    EXPECT_NE(shown.find("the game's own line"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("cannot find card"), std::string::npos) << shown;
    EXPECT_NE(log.find("the game's own line"), std::string::npos) << log;
    EXPECT_NE(log.find("cannot find card"), std::string::npos) << log;
}

// A log on a full disk takes nothing: that is said once, at the start on the caller's problem
// line, or on the terminal when a later line finds it full, and the run goes on without the log
// rather than with one that silently stays empty.
TEST(RunLogRoute, ALogOnAFullDiskIsSaidOnceAndTheRunGoesOnWithoutIt) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    test_support::TempFolder folder;
    // The previous log's name is a folder, so the log is not moved aside and its name leads to
    // a device that is always full.
    std::filesystem::create_directories(folder.path() / RUNLOG_PREVIOUS_FILE_NAME / "kept");
    std::filesystem::create_symlink("/dev/full", folder.path() / RUNLOG_FILE_NAME);
    const std::string log = (folder.path() / RUNLOG_FILE_NAME).string();
    for (const bool header : {true, false}) {
        const std::string terminal = (folder.path() / "terminal.txt").string();
        TerminalOnFile redirect(terminal);
        ASSERT_TRUE(redirect.ok());
        std::string problem;
        const int logged = RUNLOG_start(folder.path().c_str(), header ? "header" : nullptr, &problem);
        std::fprintf(stderr, "sound: one line\n");
        std::fprintf(stderr, "sound: another line\n");
        RUNLOG_stop();
        redirect.restore();
        const std::string shown = readWholeFile(terminal);
        const std::string said = log + ": cannot be written: No space left on device; the run goes on without it";
        EXPECT_NE(shown.find("one line"), std::string::npos) << shown;
        EXPECT_NE(shown.find("another line"), std::string::npos) << shown;
        if (header) {
            EXPECT_EQ(logged, 0);
            EXPECT_EQ(problem, said);
            EXPECT_EQ(shown.find("cannot be written"), std::string::npos) << shown;
        } else {
            EXPECT_EQ(logged, 1);
            const size_t at = shown.find("vantrel: " + said + "\n");
            EXPECT_NE(at, std::string::npos) << shown;
            EXPECT_EQ(shown.find("cannot be written", at + said.size()), std::string::npos) << "said once: " << shown;
        }
    }
}

}  // namespace
