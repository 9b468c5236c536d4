// How a message line is shown: one "module: text" style for the prefixes the
// modules write, data paths with "/"; and where a quiet thread's lines go.
#include "base/system/run_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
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

// stderr's descriptor on a pipe for the object's span, read whole by a thread of its own: the
// terminal, where a limit on the size of files must not reach it.
class TerminalOnPipe {
public:
    TerminalOnPipe() {
        std::fflush(stderr);
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        saved_ = dup(STDERR_FILENO);
        dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        reader_ = std::thread([this, from = ends[0]] {
            char buffer[4096];
            for (ssize_t got; (got = ::read(from, buffer, sizeof buffer)) > 0;) text_.append(buffer, size_t(got));
            ::close(from);
        });
    }
    ~TerminalOnPipe() { restore(); }
    TerminalOnPipe(const TerminalOnPipe&) = delete;
    TerminalOnPipe& operator=(const TerminalOnPipe&) = delete;
    bool ok() const { return saved_ >= 0; }
    // Puts the terminal back and gives what was written meanwhile.
    std::string restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        return text_;
    }

private:
    int saved_ = -1;
    std::thread reader_;
    std::string text_;
};

// Files limited to no bytes for the object's span, as a full disk takes none; the limit's signal
// is ignored so that a write fails instead.
class NoRoomForFiles {
public:
    NoRoomForFiles() {
        getrlimit(RLIMIT_FSIZE, &saved_);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = saved_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoRoomForFiles() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, signal_);
    }
    NoRoomForFiles(const NoRoomForFiles&) = delete;
    NoRoomForFiles& operator=(const NoRoomForFiles&) = delete;

private:
    rlimit saved_{};
    void (*signal_)(int) = SIG_DFL;
};

// A log on a full disk takes nothing: that is said once, at the start on the caller's problem
// line, or on the terminal when a later line finds it full, and the run goes on without the log
// rather than with one that silently stays empty.
TEST(RunLogRoute, ALogOnAFullDiskIsSaidOnceAndTheRunGoesOnWithoutIt) {
    test_support::TempFolder folder;
    const std::string log = (folder.path() / RUNLOG_FILE_NAME).string();
    for (const bool header : {true, false}) {
        TerminalOnPipe redirect;
        ASSERT_TRUE(redirect.ok());
        std::string problem;
        int logged = 0;
        {
            const NoRoomForFiles full;
            logged = RUNLOG_start(folder.path().c_str(), header ? "header" : nullptr, &problem);
            std::fprintf(stderr, "sound: one line\n");
            std::fprintf(stderr, "sound: another line\n");
            RUNLOG_stop();
        }
        const std::string shown = redirect.restore();
        const std::string said = log + ": cannot be written: " + std::strerror(EFBIG) + "; the run goes on without it";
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

// The log is only ever a regular file of the user's folder. When the old log cannot be moved
// aside (its previous name taken by a folder), whatever else stands at the log's name is left as
// it is: a link is never written through (to a file outside the folder), a FIFO never held open
// waiting for a reader. The reason is the caller's one problem line, and the run goes on with
// its lines on the terminal.
TEST(RunLogRoute, ALinkOrAFifoAtTheLogsNameIsLeftAloneAndTheRunGoesOnWithoutALog) {
    enum Kind { LINK, FIFO };
    const struct {
        Kind kind;
        const char* reason;
    } cases[] = {{LINK, "it is a link"}, {FIFO, "it is not a regular file"}};
    for (const auto& c : cases) {
        test_support::TempFolder folder;
        std::filesystem::create_directories(folder.path() / "user" / RUNLOG_PREVIOUS_FILE_NAME / "kept");
        const std::filesystem::path outside = folder.path() / "elsewhere.txt";
        std::ofstream(outside) << "not the game's";
        const std::string log = (folder.path() / "user" / RUNLOG_FILE_NAME).string();
        if (c.kind == LINK) std::filesystem::create_symlink(outside, log);
        if (c.kind == FIFO) {
            ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
        }
        SCOPED_TRACE(c.reason);
        TerminalOnPipe redirect;
        ASSERT_TRUE(redirect.ok());
        std::string problem;
        // A start held in the FIFO's open would never come back: the test ends it by its alarm.
        alarm(20);
        const int logged = RUNLOG_start((folder.path() / "user").c_str(), "header", &problem);
        alarm(0);
        std::fprintf(stderr, "sound: one line\n");
        RUNLOG_stop();
        const std::string shown = redirect.restore();
        EXPECT_EQ(logged, 0);
        EXPECT_EQ(problem, log + ": cannot be written: " + c.reason + "; the run goes on without it");
        EXPECT_NE(shown.find("sound: one line"), std::string::npos) << shown;
        EXPECT_EQ(readWholeFile(outside.string()), "not the game's");
        EXPECT_EQ(std::filesystem::symlink_status(log).type(),
                  c.kind == LINK ? std::filesystem::file_type::symlink : std::filesystem::file_type::fifo);
    }
}

}  // namespace
