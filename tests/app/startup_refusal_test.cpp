// The game's start on what a user types, run as the real program: help and the
// version on stdout, every word it cannot use refused with one line and status 2
// before anything starts, folders and files it cannot use (no data tree, a level
// that is not there, a bad input script) refused with one line and status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "game/app/command_line.h"
#include "lib/cameras_ini_writer.h"
#include "lib/startup_ini_writer.h"
#include "platform/command_line.h"
#include "platform/dsound/dsound_sim.h"
#include "support/temp_folder.h"
#include "vantrel_version.h"

namespace {

namespace fs = std::filesystem;

class GameStart : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(base_ / "data");
        fs::create_directories(base_ / "user");
        fs::create_directories(base_ / "empty");
        fs::create_directories(base_ / "data/global/inis");
        std::ofstream(base_ / "data/settings.ini") << tools::writeSectionedIni(tools::sampleSettings());
        std::ofstream(base_ / "data/global/inis/constants.ini") << tools::writeSectionedIni(tools::sampleConstants());
        // The least a tree needs to start: the main view's camera.
        std::ofstream(base_ / "data/global/inis/cameras.ini") << tools::writeCamerasIni(tools::sampleCameras());
        std::ofstream(base_ / "file.txt") << "x";
        std::ofstream(base_ / "typo.txt") << "0 key_down a\n3 mouse_mvoe 1 1\n";
        std::ofstream(base_ / "huge.txt") << "5 resize 32767 32767\n";
        fs::create_directories(base_ / "folder.txt");
    }

    struct Run {
        int status;
        std::string out, errors;
    };

    // Runs the game headless in `folder` with the given environment and words.
    Run run(const std::string& environment, const std::string& words, const std::string& folder = "") const {
        std::string command = "cd '" + (base_ / folder).string() +
                              "' && env -u VANTREL_DATA_DIR VANTREL_BACKEND=headless VANTREL_USER_DIR='" +
                              (base_ / "user").string() + "' " + environment + " '" + VANTREL_GAME + "' " + words;
        Run r;
        r.status = test_support::runCommandApart(command, base_, &r.out, &r.errors);
        return r;
    }

    std::string dataDir() const { return "VANTREL_DATA_DIR='" + (base_ / "data").string() + "'"; }

    test_support::TempFolder temp_;
    const fs::path& base_ = temp_.path();
};

size_t lineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(GameStart, HelpAndTheVersionGoToStdoutAndEndTheRun) {
    struct Case {
        const char* words;
        const char* answer;
    };
    const Case cases[] = {
        {"--help", "usage: vantrel [KEY=VALUE]..."},
        {"-h", "windowed=on|off"},
        {"level=m01 help", "backend=headless|sdl|auto"},
        {"--version", "vantrel " VANTREL_VERSION "\n"},
    };
    for (const Case& c : cases) {
        const Run r = run(dataDir(), c.words);
        EXPECT_EQ(r.status, 0) << c.words << ": " << r.errors;
        EXPECT_NE(r.out.find(c.answer), std::string::npos) << c.words << ": " << r.out;
        EXPECT_EQ(r.errors, "") << c.words;
    }
}

TEST_F(GameStart, AWordItCannotUseStopsTheStartWithOneLineAndStatus2) {
    struct Case {
        const char* words;
        const char* line;
    };
    const Case cases[] = {
        {"width=abc", "vantrel: width=abc: not a whole number (320 to 7680)\n"},
        {"windowed=banana", "vantrel: windowed=banana: not on or off (on/off, yes/no, true/false, 1/0)\n"},
        {"width=0", "vantrel: width=0: outside 320 to 7680\n"},
        {"backend=foo", "vantrel: backend=foo: not one of headless, sdl, auto\n"},
        {"-windowed", "vantrel: -windowed: not an option vantrel knows (vantrel --help lists them)\n"},
        {"level=m01 widht=800",
         "vantrel: widht=: no such word; did you mean width=? (vantrel --help lists the words)\n"},
        // An empty value is an empty value: height=600 is not width's value.
        {"width= height=600", "vantrel: width=: needs a value (width=320-7680)\n"},
        {"frames=12x", "vantrel: frames=12x: not a whole number (1 to 1000000)\n"},
    };
    for (const Case& c : cases) {
        const Run r = run(dataDir(), c.words);
        EXPECT_EQ(r.status, CMDLINE_USAGE_EXIT_CODE) << c.words;
        EXPECT_EQ(r.errors, c.line) << c.words;
        EXPECT_EQ(r.out, "") << c.words;
    }
    EXPECT_FALSE(fs::exists(base_ / "user/vantrel.log")) << "refused before the run starts";
}

// A key given twice runs with the later word, and the terminal says which word was passed over.
TEST_F(GameStart, AKeyGivenTwiceRunsWithTheLaterWordAndSaysSo) {
    const Run r = run(dataDir() + " timeout 100", "frames=3 frames=5");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors.find("vantrel: frames=5: frames= is given again; the later word is taken and frames=3 is "
                            "passed over\n"),
              0u)
        << r.errors;
}

TEST_F(GameStart, FoldersFilesAndLevelsItCannotUseStopTheStartWithOneLineAndStatus1) {
    const std::string b = base_.string();
    const int refused = PLATFORM_BAD_INPUT_EXIT_CODE;
    struct Case {
        const char* what;
        std::string environment;
        std::string words;
        std::string folder;  // where it starts
        std::string message;
    };
    const Case cases[] = {
        {"missing data folder", "VANTREL_DATA_DIR=" + b + "/nothing", "", "",
         "VANTREL_DATA_DIR=" + b + "/nothing: no such folder"},
        {"data folder is a file", "VANTREL_DATA_DIR=" + b + "/file.txt", "", "", "a file, not a folder"},
        {"missing user folder", dataDir() + " VANTREL_USER_DIR=" + b + "/gone", "", "",
         "VANTREL_USER_DIR=" + b + "/gone"},
        {"script with a typo", dataDir(), "inputscript=" + b + "/typo.txt", "", b + "/typo.txt:2: "},
        // A window no larger than the largest picture the game draws, as width= and height= take.
        {"script with a window too large", dataDir(), "inputscript=" + b + "/huge.txt", "",
         b + "/huge.txt:1: bad size in 'resize'"},
        {"script is a folder", dataDir(), "inputscript=" + b + "/folder.txt", "", "a folder, not an input script"},
        {"started outside a data tree", "", "", "empty",
         "vantrel: " + b +
             "/empty is not a data tree (it holds no settings.ini, DUVU.MFS or KVT.MFS): start vantrel "
             "in one, or name one with data=FOLDER or VANTREL_DATA_DIR\n"},
        {"data= is no data tree", "", "data=empty", "",
         "vantrel: data=empty: not a data tree (it holds no settings.ini"},
        {"the variable names no data tree", "VANTREL_DATA_DIR=" + b + "/empty", "", "",
         "VANTREL_DATA_DIR=" + b + "/empty: not a data tree"},
        {"a level that is not there", dataDir(), "level=places/none/s99", "",
         "vantrel: level 'places/none/s99' is not in the data tree (looked for places/none/s99/setup.ini and "
         "places/none/s99.ini in " +
             b + "/data)\n"},
    };
    for (const Case& c : cases) {
        const Run r = run(c.environment, c.words, c.folder);
        EXPECT_EQ(r.status, refused) << c.what << ": " << r.errors;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.what << ": " << r.errors;
        EXPECT_EQ(r.out, "") << c.what;
    }
    // The start-up refusals are one line each, never the fatal abort's report.
    for (const char* words : {"level=places/none/s99", "data=empty"}) {
        const Run r = run(dataDir(), words);
        EXPECT_EQ(lineCount(r.errors), 1u) << words << ": " << r.errors;
        EXPECT_EQ(r.errors.find("fatal"), std::string::npos) << r.errors;
    }
}

TEST_F(GameStart, AWindowWithoutADisplayRunsHeadlessAndFramesEndEveryRun) {
    struct Case {
        const char* environment;
        const char* words;
        const char* said;  // on stderr, or "" for no word of the back end
    };
    // SDL's video, trying a display it cannot open, opens the D-Bus library, whose connection is
    // never freed: not ours to report in a sanitized game.
    std::ofstream(base_ / "leaks.txt") << "leak:libdbus-1.so\n";
    const std::string leaks = "LSAN_OPTIONS=suppressions='" + (base_ / "leaks.txt").string() + "' ";
    const Case cases[] = {
        {"-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER", "backend=sdl frames=3",
         "platform: backend=sdl: no display (DISPLAY and WAYLAND_DISPLAY are not set); running headless\n"},
        {"-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER VANTREL_BACKEND=sdl", "frames=3",
         "platform: VANTREL_BACKEND=sdl: no display"},
        // A display named that cannot be opened: SDL would fall back to a driver that draws
        // nowhere, and the run would pass for a windowed one.
        {"-u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:65535", "backend=sdl frames=3",
         "platform: the sdl back end cannot start; running headless\n"},
        // A window on SDL's display-less driver: frames= ends it as it ends a headless run.
        {"-u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy", "backend=sdl frames=5 windowed=0", ""},
    };
    for (const Case& c : cases) {
        const Run r = run(dataDir() + " timeout 100 env " + c.environment + " " + leaks, c.words);
        EXPECT_EQ(r.status, 0) << c.words << ": " << r.errors;
        if (*c.said)
            EXPECT_NE(r.errors.find(c.said), std::string::npos) << r.errors;
        else
            EXPECT_EQ(r.errors.find("platform: "), std::string::npos) << r.errors;
    }
}

// A sound device whose open never returns (SDL's disk driver writing to a FIFO nobody reads, as a
// hung sound server would): the game still ends at its frame limit, and on SIGTERM, with status 0,
// saying it closed without the device's search.
TEST_F(GameStart, AGameWhoseSoundDeviceNeverOpensEndsAtItsLimitAndOnSigterm) {
    if (!DSOUND_hasSdlOutput()) GTEST_SKIP() << "built without SDL2";
    const std::string fifo = (base_ / "sound.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string window =
        " env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + fifo +
        "'";
    const char* said = "dsound: the sound device search has not ended";
    const Run limited = run(dataDir() + " timeout -s KILL 60" + window, "backend=sdl frames=5");
    EXPECT_EQ(limited.status, 0) << limited.errors;
    EXPECT_NE(limited.errors.find(said), std::string::npos) << limited.errors;
    // No limit: SIGTERM after two seconds, and SIGKILL twenty seconds later for a game that
    // would not end (its status would be 137).
    const Run terminated = run(dataDir() + " timeout --preserve-status -k 20 -s TERM 2" + window, "backend=sdl");
    EXPECT_EQ(terminated.status, 0) << terminated.errors;
    EXPECT_NE(terminated.errors.find(said), std::string::npos) << terminated.errors;
}

// A disk with no room left: each file the user asked for that cannot be written is named with the
// system's reason, the run ends with status 1 (a recording is refused before the run), and no
// empty or cut-short file stays behind. The game runs with files limited to no bytes (the reason
// then is EFBIG's); its messages reach the test through a pipe, which the limit does not touch.
TEST_F(GameStart, FilesAFullDiskCannotTakeAreNamedAndLeaveNothingBehind) {
    fs::create_directories(base_ / "out");
    struct Case {
        const char* what;
        std::string words;
        std::string said;
        int status;
        const char* file;
    };
    const std::string out = (base_ / "out").string();
    const std::string full = std::strerror(EFBIG);
    const Case cases[] = {
        {"screenshot", "frames=3 screenshot=" + out + "/shot.png",
         "vantrel: cannot write the screenshot " + out + "/shot.png (" + full + ")", 1, "shot.png"},
        {"recording", "frames=3 recordsound=" + out + "/mix.wav",
         "recordsound=" + out + "/mix.wav cannot be written: " + full, PLATFORM_BAD_INPUT_EXIT_CODE, "mix.wav"},
        {"profile report", "frames=3 profile=" + out + "/report.csv",
         "vantrel: cannot write the profile report " + out + "/report.csv (" + full + ")", 1, "report.csv"},
    };
    for (const Case& c : cases) {
        const std::string command =
            "cd '" + base_.string() +
            "' && { (trap '' XFSZ; ulimit -f 0; env VANTREL_BACKEND=headless VANTREL_USER_DIR='" +
            (base_ / "user").string() + "' " + dataDir() + " '" + VANTREL_GAME + "' " + c.words +
            "; echo \"status $?\") 2>&1; } | cat";
        std::string output;
        test_support::runCommand(command, base_ / "full.log", &output);
        EXPECT_NE(output.find("status " + std::to_string(c.status) + "\n"), std::string::npos)
            << c.what << ": " << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << c.what << ": " << output;
        EXPECT_FALSE(fs::exists(base_ / "out" / c.file)) << c.what;
    }
}

// An input script that is a FIFO is refused at once, not waited on for a writer; a refusal that
// quotes the script's words shows its control bytes escaped, never raw to the terminal.
TEST_F(GameStart, AFifoOrControlBytesInAnInputScriptAreRefusedPlainly) {
    const std::string fifo = (base_ / "script.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Run r = run(dataDir() + " timeout 20", "inputscript=" + fifo);
    EXPECT_EQ(r.status, PLATFORM_BAD_INPUT_EXIT_CODE) << r.errors;
    EXPECT_NE(r.errors.find(fifo + ": not a regular file"), std::string::npos) << r.errors;

    std::ofstream(base_ / "bell.txt") << "0 key_down a\n3 \x1b[31mkey_dwn\x07 a\n";
    const Run bell = run(dataDir(), "inputscript=" + (base_ / "bell.txt").string());
    EXPECT_EQ(bell.status, PLATFORM_BAD_INPUT_EXIT_CODE) << bell.errors;
    EXPECT_NE(bell.errors.find("<0x1b>[31mkey_dwn<0x07>"), std::string::npos) << bell.errors;
    EXPECT_EQ(bell.errors.find('\x1b'), std::string::npos) << "no raw escape byte reaches the terminal";
}

// A damaged registry file is named once, with its first damaged line, and the game runs on it.
TEST_F(GameStart, ADamagedRegistryFileIsNamedWithItsLine) {
    std::ofstream(base_ / "user/registry.ini") << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orbelle Studios Ltd.\\Vantrel]\n"
                                                  "\"Levels\"=dword:-1\n";
    const Run r = run(dataDir(), "frames=2");
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::string said = "registry.ini line 2 is damaged";
    EXPECT_NE(r.errors.find(said), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find(said, r.errors.find(said) + 1), std::string::npos) << "once: " << r.errors;
}

TEST_F(GameStart, TheLogKeepsTheRunsMessagesAndThePreviousRunsLog) {
    for (const char* words : {"frames=2", "frames=3"}) {
        const Run r = run(dataDir(), words);
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(r.out, "") << "only what the user asks for goes to stdout";
        EXPECT_NE(r.errors.find("sound: "), std::string::npos) << r.errors;
    }
    auto read = [&](const char* name) {
        std::ifstream in(base_ / "user" / name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string log = read("vantrel.log");
    const std::string previous = read("vantrel.log.1");
    EXPECT_NE(log.find(" frames=3; data tree "), std::string::npos) << log;
    EXPECT_NE(previous.find(" frames=2; data tree "), std::string::npos) << previous;
    // Every message of the run, each line with its time and its channel.
    const Run last = run(dataDir(), "frames=1");
    const std::string logged = read("vantrel.log");
    size_t messages = 0;
    for (size_t start = 0; start < last.errors.size();) {
        const size_t end = last.errors.find('\n', start);
        const std::string line = last.errors.substr(start, end - start);
        EXPECT_NE(logged.find(" " + line + "\n"), std::string::npos) << line;
        start = end + 1;
        ++messages;
    }
    EXPECT_GT(messages, 0u);
    for (size_t start = 0; start < logged.size();) {
        const size_t end = logged.find('\n', start);
        const std::string line = logged.substr(start, end - start);
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[8])) && line[9] == ' ') << line;
        EXPECT_NE(line.find(": ", 10), std::string::npos) << line;
        start = end + 1;
    }
}

// A place script is read as an input script is: whole, a regular file only, never waited on (a
// FIFO or a device node named by mistake is refused at once), and a line that is no place is
// refused under its own number, however long it is or whatever its bytes.
TEST_F(GameStart, APlaceScriptThatIsNoFileOfPlacesIsRefusedAtOnceNamingItsLine) {
    const std::string b = base_.string();
    ASSERT_EQ(mkfifo((base_ / "places.fifo").c_str(), 0600), 0);
    // A node of its own, made here (the null device's numbers), where the system lets a test make one.
    const bool device = mknod((base_ / "places.node").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    const std::string good = "10 1.0 2.0 90\n# a comment\n\n";
    std::ofstream(base_ / "binary.txt", std::ios::binary) << good << std::string("12\0 1 2 3\n", 10);
    std::ofstream(base_ / "bytes.txt", std::ios::binary) << "\x89PNG\xff\xfe\n";
    std::ofstream(base_ / "late.txt") << good << "2147483648 1 2 90\n";
    std::ofstream(base_ / "negative.txt") << good << "-5 1 2 90\n";
    std::ofstream(base_ / "long.txt") << good << std::string(300, '1') << " 1 2 90\n";
    std::ofstream(base_ / "huge.txt") << good << "10 1e39 2 90\n";
    std::ofstream(base_ / "words.txt") << good << "10 1 2 90 5\n";
    std::ofstream(base_ / "turned.txt") << good << "10 1 2 3.4e38\n";
    std::ofstream(base_ / "backwards.txt") << good << "10 1 2 -3.4e38\n";
    std::ofstream(base_ / "past.txt") << good << "10 1 2 360.5\n";
    const struct {
        const char* what;
        std::string file;
        std::string said;
    } cases[] = {
        {"a FIFO", "places.fifo", "placescript=" + b + "/places.fifo: not a regular file"},
        {"a device node", "places.node", "placescript=" + b + "/places.node: not a regular file"},
        {"a folder", "folder.txt", "placescript=" + b + "/folder.txt: a folder, not a place script"},
        {"a zero byte", "binary.txt", "binary.txt line 4: not FRAME X Y HEADING"},
        {"other bytes", "bytes.txt", "bytes.txt line 1: not FRAME X Y HEADING"},
        {"a frame past the largest", "late.txt", "late.txt line 4: the frame is not a whole number of 0 to 2147483647"},
        {"a frame before the first", "negative.txt", "negative.txt line 4: the frame is not a whole number"},
        {"a line past 255 characters", "long.txt", "long.txt line 4: longer than 255 characters"},
        {"an X past the floats", "huge.txt", "huge.txt line 4: not FRAME X Y HEADING"},
        {"a fifth word", "words.txt", "words.txt line 4: not FRAME X Y HEADING"},
        {"a heading near the float's end", "turned.txt",
         "turned.txt line 4: the heading is not a number of degrees of -360 to 360"},
        {"a heading near the float's end the other way", "backwards.txt", "backwards.txt line 4: the heading is not"},
        {"a heading past a turn", "past.txt", "past.txt line 4: the heading is not"},
    };
    for (const auto& c : cases) {
        if (c.file == "places.node" && !device) continue;
        const Run r = run(dataDir() + " timeout 20", "frames=2 placescript=" + (base_ / c.file).string());
        EXPECT_EQ(r.status, PLATFORM_BAD_INPUT_EXIT_CODE) << c.what << ": " << r.errors;
        EXPECT_NE(r.errors.find(c.said), std::string::npos) << c.what << ": " << r.errors;
        EXPECT_EQ(lineCount(r.errors), 1u) << c.what << ": " << r.errors;
    }
}

// An output that would be written over one of the run's own inputs, over another output or over a
// file the game keeps in the user's folder is refused before the run, naming both, and what stood
// there stays as it was. The same file is found by its name, through a link, or by a second name.
TEST_F(GameStart, AnOutputOverAnInputAnotherOutputOrAFileOfTheGamesIsRefusedNamingBoth) {
    const std::string b = base_.string();
    const std::string user = b + "/user";
    std::ofstream(base_ / "keys.txt") << "1 key_down DIK_W\n2 key_up DIK_W\n";
    std::ofstream(base_ / "places.txt") << "# no places\n";
    std::ofstream(base_ / "user/registry.ini") << "[kept]\n";
    std::ofstream(base_ / "user/vantrel.log") << "the last run's log\n";
    fs::create_directories(base_ / "user/SCREENSHOT");
    std::ofstream(base_ / "user/SCREENSHOT/screen_0000.bmp") << "a picture";
    fs::create_symlink(base_ / "keys.txt", base_ / "link.txt");
    fs::create_hard_link(base_ / "keys.txt", base_ / "second.txt");
    fs::create_symlink(base_ / "user", base_ / "mine");
    const struct {
        const char* what;
        std::string words;
        std::string said;
        const char* kept;  // a file that stays as it was, relative to the test's folder
    } cases[] = {
        {"the call log over the input script", "calllog=keys.txt inputscript=keys.txt",
         "calllog=" + b + "/keys.txt names the file of inputscript=" + b + "/keys.txt", "keys.txt"},
        {"the call log over the place script", "placescript=places.txt calllog=places.txt",
         "calllog=" + b + "/places.txt names the file of placescript=" + b + "/places.txt", "places.txt"},
        {"the profile report over the input script by a link", "inputscript=keys.txt profile=link.txt",
         "profile=" + b + "/link.txt names the file of inputscript=" + b + "/keys.txt", "keys.txt"},
        {"a screenshot over the input script by a second name", "inputscript=keys.txt screenshot=second.txt",
         "screenshot=" + b + "/second.txt names the file of inputscript=", "keys.txt"},
        {"two outputs on one new file", "calllog=out.txt profile=out.txt",
         "calllog=" + b + "/out.txt names the file of profile=" + b + "/out.txt", ""},
        {"the recording over the screenshot", "screenshot=shot.bmp recordsound=shot.bmp",
         "recordsound=" + b + "/shot.bmp names the file of screenshot=" + b + "/shot.bmp", ""},
        {"the registry", "calllog=user/registry.ini", "calllog=" + user + "/registry.ini is in the user folder " + user,
         "user/registry.ini"},
        {"the run log", "calllog=user/vantrel.log", "calllog=" + user + "/vantrel.log is in the user folder",
         "user/vantrel.log"},
        {"an F12 picture, through a link to the folder", "screenshot=mine/SCREENSHOT/screen_0000.bmp",
         "screenshot=" + b + "/mine/SCREENSHOT/screen_0000.bmp is in the user folder",
         "user/SCREENSHOT/screen_0000.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string before;
        if (*c.kept) before = std::string(std::istreambuf_iterator<char>(std::ifstream(base_ / c.kept).rdbuf()), {});
        const Run r = run(dataDir() + " timeout 60", "frames=5 " + c.words);
        EXPECT_EQ(r.status, PLATFORM_BAD_INPUT_EXIT_CODE) << r.errors;
        EXPECT_NE(r.errors.find("vantrel: " + c.said), std::string::npos) << r.errors;
        EXPECT_EQ(lineCount(r.errors), 1u) << r.errors;
        if (*c.kept) {
            std::ifstream in(base_ / c.kept);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before) << c.kept;
        }
        EXPECT_FALSE(fs::exists(base_ / "out.txt"));
        EXPECT_FALSE(fs::exists(base_ / "shot.bmp"));
    }
}

// What stands at a file of the user's that the game reads as it starts and cannot read (a FIFO at
// the keys' file and at a profile the profile page lists) is said once, with its reason and what
// the game does then.
TEST_F(GameStart, AFileOfTheUsersThatCannotBeReadIsSaidOnce) {
    fs::create_directories(base_ / "user/SaveGame");
    const fs::path keys = base_ / "user/redefine.bin";
    const fs::path profile = base_ / "user/SaveGame/Profile 1.dat";
    ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(profile.c_str(), 0600), 0);
    const Run r = run("timeout 60", std::string("data='") + VANTREL_SAMPLE_TREE + "' frames=20 page=Profile");
    EXPECT_EQ(r.status, 0) << r.errors;
    for (const fs::path& fifo : {keys, profile}) {
        const std::string said = fifo.string() + " cannot be read: it is not a regular file";
        const size_t first = r.errors.find(said);
        EXPECT_NE(first, std::string::npos) << r.errors;
        EXPECT_EQ(r.errors.find(fifo.string()), first) << "said once:\n" << r.errors;
        EXPECT_EQ(r.errors.rfind(fifo.string()), first) << "said once:\n" << r.errors;
    }
}

}  // namespace
