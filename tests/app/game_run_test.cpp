// The game run as a user runs it, headless, on a data tree with the sample
// start-up files: it starts, runs its frames and exits 0, takes its settings
// words from the command line without calling them unknown, and its first
// start creates the progress key in the user's registry file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <stb_image.h>

#include <set>
#include <span>
#include <sstream>

#include "app/run_checks.h"
#include "app/x_screen.h"
#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/maths/random.h"
#include "base/sound/bank_format.h"
#include "base/system/debug.h"
#include "base/system/startup.h"
#include "base/text/name_hash.h"
#include "game/audio/game_sounds.h"
#include "game/furniture/data_blob.h"
#include "game/particles/pe_engine.h"
#include "game/particles/pe_parse.h"
#include "game/particles/pe_render.h"
#include "lib/cameras_ini_writer.h"
#include "lib/car_ini_writer.h"
#include "lib/car_model_writer.h"
#include "lib/char_model_writer.h"
#include "lib/level_builder.h"
#include "lib/pea_writer.h"
#include "lib/profile_writer.h"
#include "lib/random_input_writer.h"
#include "lib/sample_option_pages.h"
#include "lib/startup_ini_writer.h"
#include "lib/ui_page_writer.h"
#include "lib/wav.h"
#include "platform/backend.h"
#include "platform/command_line.h"
#include "platform/kernel/platform_folders.h"
#include "support/temp_folder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

namespace fs = std::filesystem;

using run_checks::Check;
using run_checks::SampleBox;
using run_checks::sampleCentredBox;
using run_checks::SampleLevelShape;
using run_checks::sampleLevelShape;
using run_checks::sampleTriple;
using run_checks::sampleWords;

class GameRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(base_ / "data/global/inis");
        fs::create_directories(base_ / "user");
        std::ofstream(base_ / "data/settings.ini") << tools::writeSectionedIni(tools::sampleSettings());
        std::ofstream(base_ / "data/global/inis/constants.ini") << tools::writeSectionedIni(tools::sampleConstants());
        std::ofstream(base_ / "data/global/inis/cameras.ini") << tools::writeCamerasIni(tools::sampleCameras());
    }

    int run(const std::string& words, std::string* output) const {
        const std::string command = "env VANTREL_BACKEND=headless VANTREL_RASTER_THREADS=1 VANTREL_DATA_DIR='" +
                                    (base_ / "data").string() + "' VANTREL_USER_DIR='" + (base_ / "user").string() +
                                    "' '" + VANTREL_GAME + "' " + words;
        return test_support::runCommand(command, base_ / "run.log", output);
    }

    std::string registryText() const {
        std::ifstream in(base_ / "user/registry.ini");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    test_support::TempFolder temp_;
    const fs::path& base_ = temp_.path();
};

// Every view renders through a camera of cameras.ini and the main view's is "player1": a file
// without it, or no file at all, stops start-up naming the file and what is wrong; a flat field
// of view is refused and the game starts.
TEST_F(GameRun, ACamerasIniWithoutPlayer1StopsStartUpAndAFlatFieldOfViewIsRefused) {
    struct Case {
        const char* what;
        tools::CamerasIni file;
        const char* named;
    };
    tools::CamerasIni noPlayer = tools::sampleCameras();
    noPlayer.cameras.erase(noPlayer.cameras.begin());
    tools::CamerasIni disabledOnly = tools::sampleCameras();
    disabledOnly.cameras[0].enable.reset();  // no "enable": the section makes no camera
    const Case cases[] = {
        {"no player1 section", noPlayer, "no camera \"player1\""},
        {"player1 never enabled", disabledOnly, "no camera \"player1\""},
    };
    for (const Case& c : cases) {
        std::ofstream(base_ / "data/global/inis/cameras.ini") << tools::writeCamerasIni(c.file);
        std::string output;
        EXPECT_NE(run("", &output), 0) << c.what << ": " << output;
        EXPECT_NE(output.find("cameras.ini"), std::string::npos) << c.what << ": " << output;
        EXPECT_NE(output.find(c.named), std::string::npos) << c.what << ": " << output;
    }
    // A field of view that would divide by tan 0 is refused with its line, and the game starts
    // with the built-in one.
    tools::CamerasIni flat = tools::sampleCameras();
    flat.globals->fov = 0.0f;
    std::ofstream(base_ / "data/global/inis/cameras.ini") << tools::writeCamerasIni(flat);
    std::string started;
    EXPECT_EQ(run("", &started), 0) << started;
    EXPECT_NE(started.find("cameras.ini line "), std::string::npos) << started;
    EXPECT_NE(started.find("fov"), std::string::npos) << started;
    EXPECT_NE(started.find("is refused"), std::string::npos) << started;
    // No file at all stops it the same way.
    fs::remove(base_ / "data/global/inis/cameras.ini");
    std::string output;
    EXPECT_EQ(run("", &output), DEBUG_ABORT_EXIT_CODE) << output;
    EXPECT_NE(output.find("cameras.ini was not found"), std::string::npos) << output;
}

TEST_F(GameRun, StartsRunsItsFramesAndExitsCleanly) {
    struct Case {
        const char* words;
    };
    const Case cases[] = {{""}, {"width=800,height=600 windowed=1"}, {"audio=off sfxvol=20"}};
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(run(c.words, &output), 0) << c.words << ": " << output;
        EXPECT_EQ(output.find("vantrel: "), std::string::npos) << c.words << ": " << output;
    }
    EXPECT_NE(registryText().find("Orbelle Studios Ltd.\\Vantrel]"), std::string::npos) << registryText();
}

// The yard route's events (data/input/yard_and_exit.txt) before it walks through the hall's
// doorway on frame 520, without its screenshots: player1 stands in the doorway facing the yard.
std::string yardRouteToTheDoorway() {
    std::ifstream route(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "yard_and_exit.txt");
    std::ostringstream events;
    for (std::string line; std::getline(route, line);) {
        if (line.empty() || line[0] == '#' || std::stoi(line) >= 520 || line.find("F12") != std::string::npos) continue;
        events << line << "\n";
    }
    return events.str();
}

// How often the simulation reported bodies moving again after all had rested (its first report
// counts too).
int simulationWakes(const std::string& output) {
    int count = 0;
    for (size_t at = output.find("sim: bodies moving: "); at != std::string::npos;
         at = output.find("sim: bodies moving: ", at + 1)) {
        ++count;
    }
    return count;
}

// A screenshot of the sample level once the cover has cleared, of the given size: the first
// section's start seen through "player1".
void expectFirstRoomView(const fs::path& png, int expectedWidth, int expectedHeight) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << png;
    EXPECT_EQ(width, expectedWidth);
    EXPECT_EQ(height, expectedHeight);
    // The view is "player1"'s, behind and a little above the player at the first section's
    // start, looking down the row of rooms past his left shoulder (he stands right of the
    // middle): the floor of the first room fills the bottom of the picture on both sides of the
    // player, in the greys of its checker texture, and the walls stand at both sides.
    const auto pixelAt = [&](int x, int y) {
        const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const auto isGeometry = [](const std::array<int, 3>& p) { return std::max({p[0], p[1], p[2]}) >= 0x40; };
    int floorPixels = 0, floorSeen = 0;
    for (int y = height * 8 / 10; y < height * 88 / 100; ++y) {
        // Above the HUD's boxes at the bottom corners, between the crate stack and the room's
        // right side, on both sides of the player.
        for (int x = width * 39 / 100; x < width * 75 / 100; ++x) {
            if (x >= width * 50 / 100 && x < width * 67 / 100) continue;  // the player
            const std::array<int, 3> p = pixelAt(x, y);
            ++floorPixels;
            // The floor's greys: no channel far from the others.
            if (isGeometry(p) && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) <= 16) ++floorSeen;
        }
    }
    EXPECT_GT(floorSeen, floorPixels * 9 / 10) << floorSeen << " of " << floorPixels;
    int wallSeen = 0;
    for (int y = height * 4 / 10; y < height * 6 / 10; ++y) {
        if (isGeometry(pixelAt(2, y))) ++wallSeen;
        if (isGeometry(pixelAt(width - 3, y))) ++wallSeen;
    }
    EXPECT_GT(wallSeen, height * 2 / 10 * 2 * 9 / 10) << wallSeen;
    stbi_image_free(pixels);
}

// The sample data tree as scripts/run.sh builds it, and a headless run on it
// that names the tree on its command line and asks for a screenshot and the
// profiler's report. The runs only read the tree: the build makes it once (the
// sample_data target, with the same script and tools) and each test's folder links
// to it, so the tests need not share a process to share the tree.
class SampleTreeRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(base_ / "user");
        ASSERT_TRUE(fs::is_directory(VANTREL_SAMPLE_TREE)) << VANTREL_SAMPLE_TREE << " was not built";
        fs::create_directory_symlink(VANTREL_SAMPLE_TREE, base_ / "tree");
    }

    // Every run's whole call log is judged once the row's own asserts are done.
    void TearDown() override { judge_.report(); }

    // The row meets the run check for a fault still open, which the reason names.
    void exempt(Check check, const std::string& reason) { judge_.exempt(check, reason); }

    // Drawing the frames is most of a run's time (the device draws in software); runs whose
    // checks read no pixels, or only the UI pages' boxes (placed by the screen's scale), ask
    // for a window a quarter of the sample settings' size.
    static constexpr const char* kSmallWindow = " width=400,height=300";

    // A sanitized game runs four to five times slower than the default build's. There, a script
    // played twice only to compare the two end states is played once: the sanitizers look at the
    // same code in one play, and the default build compares the states.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr int kPlaysToCompare = 1;
    static constexpr size_t kLargeSizesToRun = 1;
#else
    static constexpr int kPlaysToCompare = 2;
    static constexpr size_t kLargeSizesToRun = 2;
#endif

    // VANTREL_DATA_DIR names a folder that does not exist: the command line's tree wins.
    // ctest already runs a test on every core, so the game draws on one thread: handing each
    // draw's rows to other threads only costs time here (a fifth of a run on two busy cores);
    // the device's pixel tests run at 1, 2, 3 and 8 threads.
    int run(const std::string& words, std::string* output) const {
        return runAs("run", "user", words, output);
    }

    // A run with a log and a user folder of its own (runs side by side need them); a run still
    // going after `limit` seconds (0: no limit) is killed, and its status says so.
    // `environment` holds more NAME=value words for the game's environment.
    int runAs(const std::string& name, const std::string& user, const std::string& words, std::string* output,
              int limit = 0, const std::string& environment = "") const {
        std::ostringstream command;
        command << "cd '" << base_.string()
                << "' && env VANTREL_BACKEND=headless VANTREL_RASTER_THREADS=1 VANTREL_DATA_DIR='"
                << (base_ / "no-such-tree").string() << "' VANTREL_USER_DIR='" << (base_ / user).string() << "' "
                << environment << " ";
        if (limit > 0) command << "timeout -s KILL " << limit << " ";
        command << "'" << VANTREL_GAME << "' " << words;
        const int status = test_support::runCommand(command.str(), base_ / (name + ".log"), output);
        judge_.judgeRun(words, base_);
        return status;
    }

    test_support::TempFolder temp_;
    const fs::path& base_ = temp_.path();
    // Read by the const runs: the faults of their call logs are the row's to report.
    mutable run_checks::RunJudge judge_;
};

TEST_F(SampleTreeRun, TheTreeHoldsBothArchivesAndTheLooseSettings) {
    for (const char* name : {"DUVU.MFS", "KVT.MFS", "settings.ini", "global/vertex shaders skinning.mfs",
                             "global/vertex shaders projrcvr.mfs"}) {
        EXPECT_TRUE(fs::is_regular_file(base_ / "tree" / name)) << name;
    }
}

// The window's frame buffers, depth buffer and render targets are the device's, not the game's:
// at the common desktop sizes and up to the largest size offered, the level starts with its
// files, sound and effects, none of them turned away for want of memory. The full-screen
// 1920 x 1080 run looks at the picture once the cover has cleared; the largest draws the level's
// first frames (the load hands over on the third), on a headless desktop large enough to hold
// its window, and F12 on its last frame writes that frame whole (a bitmap larger than the game's
// heap), the same picture as the run's own at interior points. That window is wider than the
// picture's shape: the picture is 5760 x 4320, centred in it between black bars.
TEST_F(SampleTreeRun, TheSampleLevelRunsAtTheLargestScreenSizes) {
    struct Case {
        const char* words;
        const char* environment;
        int width, height;
        bool looked;
    };
    const Case cases[] = {
        {"windowed=off width=1920 height=1080 frames=40", "", 1920, 1080, true},
        {"width=7680 height=4320 frames=4 inputscript=f12.txt", "VANTREL_HEADLESS_SCREEN=7680x4400", 7680, 4320, false},
    };
    std::ofstream(base_ / "f12.txt") << "3 key_down DIK_F12\n4 key_up DIK_F12\n";
    // The largest size's loading frames take a core for tens of seconds sanitized: the sanitizers
    // see the same code at 1920 x 1080, and the default build runs both.
    for (const Case& c : std::span(cases, kLargeSizesToRun)) {
        std::string output;
        ASSERT_EQ(
            runAs("large", "user", std::string("data=tree level=places/sample/s01 screenshot=large.png ") + c.words,
                  &output, 0, c.environment),
            0)
            << c.words << ": " << output;
        for (const char* failure : {"memory", "missing", "cannot be loaded", "fatal", "cannot write"}) {
            EXPECT_EQ(output.find(failure), std::string::npos) << c.words << ": " << output;
        }
        EXPECT_NE(output.find("level: places/sample/s01/setup running"), std::string::npos)
            << c.words << ": " << output;
        if (c.looked) {
            expectFirstRoomView(base_ / "large.png", c.width, c.height);
            continue;
        }
        const fs::path shot = base_ / "user" / "SCREENSHOT" / "screen_0000.bmp";
        ASSERT_TRUE(fs::exists(shot)) << output;
        int width = 0, height = 0, channels = 0;
        unsigned char* last = stbi_load((base_ / "large.png").c_str(), &width, &height, &channels, 3);
        ASSERT_NE(last, nullptr) << c.words;
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        const int picture = c.height * 4 / 3, left = (c.width - picture) / 2;
        // The bitmap read in place: 24-bit rows, bottom row first, blue-green-red.
        const uint64_t stride = (static_cast<uint64_t>(picture) * 3 + 3) & ~uint64_t{3};
        EXPECT_EQ(fs::file_size(shot), 54 + stride * static_cast<uint64_t>(c.height));
        std::ifstream bitmap(shot, std::ios::binary);
        int differing = 0;
        for (int gy = 1; gy < 8; ++gy) {
            for (int gx = 1; gx < 8; ++gx) {
                const int x = picture * gx / 8, y = c.height * gy / 8;
                char bgr[3] = {};
                bitmap.seekg(static_cast<std::streamoff>(54 + stride * static_cast<uint64_t>(c.height - 1 - y) +
                                                         static_cast<uint64_t>(x) * 3));
                bitmap.read(bgr, 3);
                const unsigned char* p = last + (static_cast<size_t>(y) * c.width + left + x) * 3;
                if (static_cast<unsigned char>(bgr[2]) != p[0] || static_cast<unsigned char>(bgr[1]) != p[1] ||
                    static_cast<unsigned char>(bgr[0]) != p[2])
                    ++differing;
            }
        }
        EXPECT_EQ(differing, 0) << "of 49 points";
        stbi_image_free(last);
    }
}

TEST_F(SampleTreeRun, ALevelThatIsNotThereEndsTheRunWithItsName) {
    std::string output;
    EXPECT_NE(run("data=tree level=places/nowhere/s99", &output), 0);
    EXPECT_NE(output.find("places/nowhere/s99"), std::string::npos) << output;
}

TEST_F(SampleTreeRun, AHeadlessRunOfTheSampleLevelWritesItsScreenshotAndReport) {
    std::string output;
    // Headless frames are 1/30 s of game time each: 300 frames give the crate thrown at the
    // start time to knock the stack over and for everything to come to rest.
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=300 screenshot=shot.png profile=profile.txt", &output), 0)
        << output;
    const size_t moving = output.find("sim: bodies moving: 1");
    EXPECT_NE(moving, std::string::npos) << output;
    EXPECT_NE(output.find("sim: all bodies at rest", moving), std::string::npos) << output;
    // Every line in one style, whichever module wrote it, and paths with "/".
    for (size_t start = 0; start < output.size();) {
        const size_t end = output.find('\n', start);
        const std::string line = output.substr(start, end - start);
        const size_t colon = line.find(": ");
        EXPECT_TRUE(colon != std::string::npos && colon > 0 &&
                    line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == colon)
            << line;
        EXPECT_EQ(line.find('\\'), std::string::npos) << line;
        start = end == std::string::npos ? output.size() : end + 1;
    }
    // The tree's UI font and string tables load without a word.
    EXPECT_EQ(output.find("ui: "), std::string::npos) << output;

    expectFirstRoomView(base_ / "shot.png", 800, 600);  // the sample settings' window

    std::ifstream in(base_ / "profile.txt");
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(report.find("Main Loop"), std::string::npos) << report;
    EXPECT_NE(report.find("Furn>UpdateModel"), std::string::npos) << report;
}

// The sample level's "player" section makes "player1" of the sample character: the loader
// registers its sections, places it at the first section's start and spawns it, with no stand-in
// between; the picture from behind it shows its blue body just right of the lower middle (the
// view looks past his left shoulder), where the floor was before there was a player.
TEST_F(SampleTreeRun, Player1IdlesAtTheFirstSectionsStartSeenFromBehind) {
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=30 screenshot=player.png calllog=calls.txt", &output), 0)
        << output;
    std::vector<std::string> names;
    {
        std::ifstream in(base_ / "calls.txt");
        std::string line;
        while (std::getline(in, line)) names.push_back(line.substr(0, line.rfind(' ')));
    }
    auto at = std::find(names.begin(), names.end(), "PLAYER::Register");
    for (const char* step : {"place player1", "PLAYER::Spawn", "loader thread done"}) {
        at = std::find(at, names.end(), step);
        EXPECT_NE(at, names.end()) << step << " missing or out of order";
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "PLAYER::Spawn"), 1);
    EXPECT_NE(std::find(at, names.end(), "PLAYER::DestroyAll"), names.end()) << "the unload destroys it";
    EXPECT_EQ(output.find("player: "), std::string::npos) << output;

    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((base_ / "player.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << output;
    // The body's colour (2050C0) lit, blue well above red and green, across his back.
    int body = 0, all = 0;
    for (int y = height * 70 / 100; y < height * 80 / 100; ++y) {
        for (int x = width * 56 / 100; x < width * 60 / 100; ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            ++all;
            if (p[2] >= 0x80 && p[2] > p[0] + 0x40 && p[2] > p[1] + 0x20) ++body;
        }
    }
    EXPECT_GT(body, all * 8 / 10) << body << " of " << all;
    stbi_image_free(pixels);
}

// A level whose COLLISION.BIN is cut short: the level loader thread gives up while the main
// thread draws the loading screen. Were the abort to run the exit handlers, they would free
// what the main thread still draws with. Of runs started all at once, each ends with the
// abort's status and its one report as its last words: no second report, none of the
// sanitizers', and no run hangs.
TEST_F(SampleTreeRun, ALevelWithItsCollisionFileCutShortEndsEveryRunWithOneAbort) {
    // The sample tree with a copy of its level whose collision file lost its second half.
    fs::create_directories(base_ / "cut/places/sample");
    // The archives are copied: the file layer does not follow a link out of the tree.
    for (const char* name : {"DUVU.MFS", "KVT.MFS"}) fs::copy_file(base_ / "tree" / name, base_ / "cut" / name);
    for (const char* name : {"settings.ini", "global"}) {
        fs::create_symlink(base_ / "tree" / name, base_ / "cut" / name);
    }
    fs::copy(base_ / "tree/places/sample/s01", base_ / "cut/places/sample/s01", fs::copy_options::recursive);
    const fs::path collision = base_ / "cut/places/sample/s01/cells/COLLISION.BIN";
    fs::resize_file(collision, fs::file_size(collision) / 2);

    constexpr int kRuns = 8;
    std::array<int, kRuns> statuses{};
    std::array<std::string, kRuns> outputs;
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i) {
        const std::string name = "cut" + std::to_string(i);
        fs::create_directories(base_ / (name + "-user"));
        runs.emplace_back([this, i, name, &statuses, &outputs] {
            statuses[i] =
                runAs(name, name + "-user", "data=cut level=places/sample/s01 frames=300" + std::string(kSmallWindow),
                      &outputs[i], 90);
        });
    }
    for (std::thread& t : runs) t.join();
    const std::regex lastWords(R"(cell: fatal: COLLISION\.BIN[^\n]*\n+)");
    for (int i = 0; i < kRuns; ++i) {
        const std::string& output = outputs[i];
        EXPECT_EQ(statuses[i], DEBUG_ABORT_EXIT_CODE) << "run " << i << ": " << output;
        const size_t report = output.find("cell: fatal: ");
        ASSERT_NE(report, std::string::npos) << "run " << i << ": " << output;
        EXPECT_EQ(output.find("fatal: ", report + std::strlen("cell: fatal: ")), std::string::npos)
            << "run " << i << ": a second report\n"
            << output;
        EXPECT_TRUE(std::regex_match(output.substr(report), lastWords)) << "run " << i << ": " << output;
    }
}

// A fatal ends the run without its exit handlers: the call log gathered so far goes to its draft
// beside calllog='s file, which the report names, and the old file stays as it was. A draft of that
// file that a run killed during its save left behind (its process gone) is cleared by the next
// save of the file; a draft of another file, or of a run still going, stays.
TEST_F(SampleTreeRun, AnAbortedRunKeepsItsCallLogInTheDraftItNames) {
    fs::create_directories(base_ / "cut/places/sample");
    for (const char* name : {"DUVU.MFS", "KVT.MFS"}) fs::copy_file(base_ / "tree" / name, base_ / "cut" / name);
    for (const char* name : {"settings.ini", "global"}) fs::create_symlink(base_ / "tree" / name, base_ / "cut" / name);
    fs::copy(base_ / "tree/places/sample/s01", base_ / "cut/places/sample/s01", fs::copy_options::recursive);
    fs::resize_file(base_ / "cut/places/sample/s01/cells/COLLISION.BIN", 16);
    std::ofstream(base_ / "old.log") << "the old log\n";
    // A process that has ended: its number names no running program while the test runs.
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string killed = "old.log.new-" + std::to_string(gone) + "-1";
    const std::string running = "old.log.new-" + std::to_string(getpid()) + "-1";
    const std::string other = "other.log.new-" + std::to_string(gone) + "-1";
    for (const std::string& draft : {killed, running, other}) std::ofstream(base_ / draft) << "half a log";
    fs::create_directories(base_ / "user");
    std::string output;
    EXPECT_EQ(
        runAs("run", "user", "data=cut level=places/sample/s01 frames=300 calllog=old.log" + std::string(kSmallWindow),
              &output, 90),
        DEBUG_ABORT_EXIT_CODE)
        << output;
    ASSERT_NE(output.find("cell: fatal: "), std::string::npos) << output;
    const std::regex named("vantrel: the call log of the run so far is in (\\S+); (\\S+) stays as it was\n");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(output, found, named)) << output;
    EXPECT_EQ(fs::path(found[2].str()), base_ / "old.log");
    const fs::path draft = found[1].str();
    EXPECT_EQ(draft.parent_path(), base_);
    EXPECT_EQ(draft.filename().string().rfind("old.log.new-", 0), 0u) << draft;
    std::ifstream in(draft);
    const std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(std::regex_search(lines, std::regex("^[^\\n]+ [0-9]+\\.[0-9]{6}\\n"))) << lines.substr(0, 400);
    std::ifstream oldIn(base_ / "old.log");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(oldIn)), std::istreambuf_iterator<char>()), "the old log\n");
    EXPECT_FALSE(fs::exists(base_ / killed));
    EXPECT_TRUE(fs::exists(base_ / running));
    EXPECT_TRUE(fs::exists(base_ / other));
}

// The placed furniture of one of the sample level's cells: name and position, from its
// instance file in the tree.
std::vector<std::pair<std::string, VEC3>> samplePlacements(const fs::path& insFile) {
    std::ifstream in(insFile, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::pair<std::string, VEC3>> placed;
    if (bytes.size() < 8) return placed;
    BLOB blob{};
    BLOB_wrap(&blob, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    for (uint32_t i = 0; i < INSTANCE_count(&blob); ++i) {
        const uint8_t* record = INSTANCE_record(&blob, i);
        placed.emplace_back(INSTANCE_name(bytes.data(), record), INSTANCE_position(record));
    }
    return placed;
}

// Where a point of the world lands in the headless run's picture. The view is the "player1"
// camera of the sample cameras.ini at rest: from 4 units behind the player's camera anchor,
// which is 1.6 above the first section's start (0, 0, 0.1), along -x and 10 degrees above it,
// 1.2 radians across the picture's width; z is up. The player's aim step turns the orbit every
// frame, which brings a camera that looks down closer by 0.75 of its polar angle. It looks past
// player1's left shoulder (he stands right of the middle): its target's offset (0.6 to the side, 0.6 up) is held 0.6 from the
// anchor, which puts the point it looks at 0.42 to the picture's left (+y) and 0.42 up, and the
// aim step's turn takes it 0.05 back.
std::array<int, 2> sampleProjection(const VEC3& point, int width, int height) {
    const float polar = 10.0f * 0.017453292f;
    const float radius = 4.0f - 0.75f * polar;
    const VEC3 lookAt{-0.047f, 0.422f, 2.124f};
    const VEC3 eye{-radius * std::cos(polar), 0.0f, 1.7f + radius * std::sin(polar)};
    // The camera's rows: forward, the side its first row points to (the picture's left), up.
    VEC3 f{lookAt.x - eye.x, lookAt.y - eye.y, lookAt.z - eye.z};
    const float fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    f = {f.x / fl, f.y / fl, f.z / fl};
    const float sl = std::sqrt(f.x * f.x + f.y * f.y);
    const VEC3 left{-f.y / sl, f.x / sl, 0.0f};
    const VEC3 up{f.y * left.z - f.z * left.y, f.z * left.x - f.x * left.z, f.x * left.y - f.y * left.x};
    const VEC3 d{point.x - eye.x, point.y - eye.y, point.z - eye.z};
    const auto dot = [](const VEC3& a, const VEC3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const float depth = dot(d, f);
    const float focal = static_cast<float>(width) * 0.5f / std::tan(0.6f);
    return {static_cast<int>(std::lround(width * 0.5f - focal * dot(d, left) / depth)),
            static_cast<int>(std::lround(height * 0.5f - focal * dot(d, up) / depth))};
}

// Whether a pixel is the colour or a shade of it between three fifths and the whole (a frame of
// three fifths of a texture's colour, and what filtering blends of the two), within 16 on each
// channel (the picture keeps 5 or 6 bits a channel).
bool sampleIsShadeOf(const unsigned char* p, uint32_t colour, float darkest = 0.55f) {
    const float c[3] = {static_cast<float>(colour >> 16 & 0xFF), static_cast<float>(colour >> 8 & 0xFF),
                        static_cast<float>(colour & 0xFF)};
    const float shade = (p[0] * c[0] + p[1] * c[1] + p[2] * c[2]) / (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    bool within = shade >= darkest && shade <= 1.1f;
    for (int k = 0; k < 3; ++k) within = within && std::fabs(p[k] - shade * c[k]) <= 16.0f;
    return within;
}

// The share of a part of a picture file (fractions of its width and height) whose pixels pass a
// test of their three channels.
template <typename Test>
float samplePictureShare(const fs::path& file, float x0, float x1, float y0, float y1, Test test) {
    int w = 0, h = 0, n = 0;
    unsigned char* picture = stbi_load(file.c_str(), &w, &h, &n, 3);
    EXPECT_NE(picture, nullptr) << file;
    if (picture == nullptr) return 0.0f;
    int hits = 0, all = 0;
    for (int y = static_cast<int>(h * y0); y < static_cast<int>(h * y1); ++y) {
        for (int x = static_cast<int>(w * x0); x < static_cast<int>(w * x1); ++x) {
            ++all;
            if (test(picture + (static_cast<size_t>(y) * w + x) * 3)) ++hits;
        }
    }
    stbi_image_free(picture);
    return all > 0 ? static_cast<float>(hits) / static_cast<float>(all) : 0.0f;
}

// The floor's greys (no channel far from the others), the rooms' pale bricks and player1's
// shirt.
bool sampleIsFloorGrey(const unsigned char* p) {
    return std::max({p[0], p[1], p[2]}) >= 0x30 && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) <= 16;
}
bool sampleIsBrick(const unsigned char* p) {
    return sampleIsShadeOf(p, 0xC8BCA4u);
}
bool sampleIsShirt(const unsigned char* p) {
    return sampleIsShadeOf(p, tools::kSampleCharacterBodyColour);
}

// His shirt or his skin (the guards wear the same).
bool sampleIsHim(const unsigned char* p) {
    return sampleIsShirt(p) || sampleIsShadeOf(p, tools::kSampleCharacterSkinColour);
}

// Where the view stands close to him he may be at the picture's edge or out of it, but never over
// the crosshair nor filling the picture: under 30 % of the picture above the HUD and under 10 % of
// its middle fifth.
void sampleExpectHimClearOfTheAim(const fs::path& file, const std::string& where) {
    EXPECT_LT(samplePictureShare(file, 0.0f, 1.0f, 0.0f, 0.85f, sampleIsHim), 0.3f) << where << ": his body";
    EXPECT_LT(samplePictureShare(file, 0.4f, 0.6f, 0.4f, 0.6f, sampleIsHim), 0.1f) << where << ": on the crosshair";
}

// One drawn frame as viewcheck=on's call-log lines give it (the run draws each frame again
// without him): his share of the picture and of its middle fifth, his health, whether he crouches,
// the standing thing his body enters and the body the eye stands in ("-" for none).
struct SampleViewSees {
    float him = -1.0f, middle = -1.0f, health = 100.0f;
    int crouched = 0;
    std::string enters = "-", inside = "-";
};

// Every frame's view lines of a run, by input-script frame.
std::map<int, SampleViewSees> sampleViewSees(const fs::path& callLog) {
    std::map<int, SampleViewSees> frames;
    std::ifstream in(callLog);
    SampleViewSees his;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VIEW his ", 0) == 0) {
            const size_t healthAt = line.find(" health "), crouchAt = line.find(" crouched "),
                         entersAt = line.find(" enters ");
            if (healthAt != std::string::npos) his.health = std::stof(line.substr(healthAt + 8));
            if (crouchAt != std::string::npos) his.crouched = std::stoi(line.substr(crouchAt + 10));
            his.enters = "?";
            if (entersAt != std::string::npos) std::istringstream(line.substr(entersAt + 8)) >> his.enters;
            continue;
        }
        SampleViewSees f = his;
        int frame = 0;
        char inside[64] = {};
        if (std::sscanf(line.c_str(),
                        "VIEW sees him %f middle %f colour %*f band %*f hidden %*d frame %d camera %*s inside %63s",
                        &f.him, &f.middle, &frame, inside) == 4) {
            f.inside = inside;
            frames[frame] = f;
        }
    }
    return frames;
}

// The same judged from the drawn pictures themselves, where blue furniture or a guard beside him
// would pass for him by colour. Crouched, his view drops further than his head and his head may
// take 15 % of the middle; a dead body is the death view's to frame. `middleOpen`, where given, is
// a known fault's larger share (docs/modules.md, the camera's "Left open").
void sampleExpectViewClearOfHim(const std::map<int, SampleViewSees>& frames, int frame, const std::string& where,
                                float middleOpen = 0.0f) {
    const auto at = frames.find(frame);
    ASSERT_NE(at, frames.end()) << where << ": the frame's view line";
    const SampleViewSees& f = at->second;
    if (f.health <= 0.0f) return;
    EXPECT_LT(f.him, 0.3f) << where << ": his body";
    EXPECT_LT(f.middle, std::max(middleOpen, f.crouched != 0 ? 0.15f : 0.1f)) << where << ": on the crosshair";
}

// The share of a 9 x 9 square about the point's projection in the colour or a shade of it.
float sampleColourShare(const unsigned char* pixels, int width, int height, const VEC3& point, uint32_t colour,
                        float darkest = 0.55f) {
    const std::array<int, 2> at = sampleProjection(point, width, height);
    int near = 0, all = 0;
    for (int y = at[1] - 4; y <= at[1] + 4; ++y) {
        for (int x = at[0] - 4; x <= at[0] + 4; ++x) {
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            ++all;
            if (sampleIsShadeOf(pixels + (static_cast<size_t>(y) * width + x) * 3, colour, darkest)) ++near;
        }
    }
    return all == 0 ? 0.0f : static_cast<float>(near) / static_cast<float>(all);
}

// The mean shade of the colour (the brightness along it, 1 for the colour itself) over the 5 x 5
// square about a pixel.
float sampleMeanShade(const unsigned char* pixels, int width, int height, int atX, int atY, uint32_t colour) {
    const std::array<int, 2> at = {atX, atY};
    const float c[3] = {static_cast<float>(colour >> 16 & 0xFF), static_cast<float>(colour >> 8 & 0xFF),
                        static_cast<float>(colour & 0xFF)};
    float sum = 0.0f;
    int all = 0;
    for (int y = at[1] - 2; y <= at[1] + 2; ++y) {
        for (int x = at[0] - 2; x <= at[0] + 2; ++x) {
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            sum += (p[0] * c[0] + p[1] * c[1] + p[2] * c[2]) / (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            ++all;
        }
    }
    return all == 0 ? 0.0f : sum / static_cast<float>(all);
}

// The picture after the crates settle shows each model where it stands, in its own colours:
// the crate stack where the crates' centres project, in the crate texture's (its colour and its
// darker frame), the car's paint where its body projects, and the closed door in the doorway
// behind it.
TEST_F(SampleTreeRun, TheSettledCratesTheCarAndTheClosedDoorAreDrawnWhereTheyStand) {
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=300 screenshot=shot.png", &output), 0) << output;
    ASSERT_NE(output.find("sim: all bodies at rest"), std::string::npos) << output;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((base_ / "shot.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << output;
    const auto share = [&](const VEC3& point, uint32_t colour, float darkest = 0.55f) {
        return sampleColourShare(pixels, width, height, point, colour, darkest);
    };
    const fs::path cells = base_ / "tree/places/sample/s01/cells";
    int crates = 0;
    for (const auto& [name, position] : samplePlacements(cells / "entry.ins")) {
        if (name.rfind("crate", 0) != 0) continue;
        ++crates;
        // The crate's colour, B08040, and its frame's, in the shade of the faces away from the
        // light darker still.
        EXPECT_GE(share(position, 0xB08040u, 0.35f), 0.9f) << name;
    }
    EXPECT_EQ(crates, 6);
    // The crates are lit by the level's lights: the top of the crate nearest the view faces the
    // light from above and shows the full colour; the stack's faces towards the view take
    // little of it and are clearly darker. Unlit, both would show the texture as it is.
    const float top = sampleMeanShade(pixels, width, height, width * 19 / 64, height * 3 / 4, 0xB08040u);
    const float front = sampleMeanShade(pixels, width, height, width * 23 / 64, height * 29 / 60, 0xB08040u);
    EXPECT_GE(top, 0.9f);
    EXPECT_GE(front, 0.55f);
    EXPECT_LE(front, top - 0.15f);
    bool car = false;
    for (const auto& [name, position] : samplePlacements(cells / "hall.ins")) {
        if (name != "car1") continue;
        car = true;
        // The body's middle stands 0.725 above the car's place, its paint 3060A0. Parked by the
        // hall's north side, it shows beside the doorway's jamb by its near side, 0.9 from its
        // place towards the start's line; the point is 1 along it towards the doorway, clear of
        // the hall's guards beyond.
        EXPECT_GE(share(VEC3{position.x - 1.0f, position.y - 0.9f, position.z + 0.725f}, 0x3060A0u), 0.9f) << name;
    }
    EXPECT_TRUE(car);
    // The door fills the doorway between the hall and the yard, whose middle is (15, 0, 2).
    EXPECT_GE(share(VEC3{15.0f, 0.0f, 2.3f}, 0x806040u), 0.9f);
    stbi_image_free(pixels);
}

// Whether a box of the sample UI pages shows in a screenshot: its colour at interior points
// (a fifth, half and four fifths across and down), on the 640 x 480 UI screen scaled to the
// picture, or in the given colour when the screen that drives the page tints it. A
// half-transparent box is not looked for.
// The brightness (r + g + b) of a picture's 7 x 7 interior points, row by row; empty when the
// picture cannot be read.
std::vector<int> sampleInteriorSums(const fs::path& picture) {
    std::vector<int> sums;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(picture.c_str(), &width, &height, &channels, 3);
    EXPECT_NE(pixels, nullptr) << picture;
    if (pixels == nullptr) return sums;
    for (int y = 1; y < 8; ++y) {
        for (int x = 1; x < 8; ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y * height / 8) * width + x * width / 8) * 3;
            sums.push_back(p[0] + p[1] + p[2]);
        }
    }
    stbi_image_free(pixels);
    return sums;
}

// Whether the HUD's health bar is red at column x of its middle row (y 276) in a 400 x 300
// picture: the bar is red from its start (x 12) to as far as his health reaches (x 137 when full).
bool sampleHealthBarRedAt(const fs::path& picture, int x) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(picture.c_str(), &width, &height, &channels, 3);
    EXPECT_NE(pixels, nullptr) << picture;
    if (pixels == nullptr) return false;
    const unsigned char* p = pixels + (static_cast<size_t>(276) * width + x) * 3;
    const bool red = p[0] > 150 && p[1] < 80 && p[2] < 80;
    stbi_image_free(pixels);
    return red;
}

void expectSampleUiBox(const fs::path& png, const char* page, const char* object, bool shown, uint32_t tinted = 0) {
    const tools::SampleUiBox* box = nullptr;
    for (size_t i = 0; i < tools::SAMPLE_UI_BOX_COUNT; ++i) {
        const tools::SampleUiBox& b = tools::SAMPLE_UI_BOXES[i];
        if (std::strcmp(b.page, page) == 0 && std::strcmp(b.object, object) == 0) box = &b;
    }
    for (size_t i = 0; i < tools::SAMPLE_OPTION_UI_BOX_COUNT; ++i) {
        const tools::SampleUiBox& b = tools::SAMPLE_OPTION_UI_BOXES[i];
        if (std::strcmp(b.page, page) == 0 && std::strcmp(b.object, object) == 0) box = &b;
    }
    ASSERT_NE(box, nullptr) << page << " " << object;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << png;
    const uint32_t argb = tinted != 0 ? tinted : box->argb;
    const int want[3] = {static_cast<int>(argb >> 16 & 0xFF), static_cast<int>(argb >> 8 & 0xFF),
                         static_cast<int>(argb & 0xFF)};
    for (const float fx : {0.2f, 0.5f, 0.8f}) {
        for (const float fy : {0.2f, 0.5f, 0.8f}) {
            const int x = static_cast<int>((box->x + box->width * fx) * width / 640.0f);
            const int y = static_cast<int>((box->y + box->height * fy) * height / 480.0f);
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            const bool match =
                std::abs(p[0] - want[0]) <= 12 && std::abs(p[1] - want[1]) <= 12 && std::abs(p[2] - want[2]) <= 12;
            EXPECT_EQ(match, shown) << png.filename() << " " << page << " " << object << " at " << x << "," << y << ": "
                                    << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
        }
    }
    stbi_image_free(pixels);
}

// The words of a text row of the sample pages (SAMPLE_UI_TEXTS, SAMPLE_OPTION_UI_TEXTS) in a
// screenshot: inside the row's band both the text's colour and the band's show, so the row holds
// words, not a flat bar. The text is white or the menus' selected red unless a colour is given.
void expectSampleUiText(const fs::path& png, const char* page, const char* object, uint32_t colour = 0) {
    const tools::SampleUiText* row = nullptr;
    for (size_t i = 0; i < tools::SAMPLE_UI_TEXT_COUNT; ++i) {
        const tools::SampleUiText& r = tools::SAMPLE_UI_TEXTS[i];
        if (std::strcmp(r.page, page) == 0 && std::strcmp(r.object, object) == 0) row = &r;
    }
    for (size_t i = 0; i < tools::SAMPLE_OPTION_UI_TEXT_COUNT; ++i) {
        const tools::SampleUiText& r = tools::SAMPLE_OPTION_UI_TEXTS[i];
        if (std::strcmp(r.page, page) == 0 && std::strcmp(r.object, object) == 0) row = &r;
    }
    ASSERT_NE(row, nullptr) << page << " " << object;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << png;
    auto near = [](const unsigned char* p, uint32_t argb, int tolerance) {
        return std::abs(p[0] - static_cast<int>(argb >> 16 & 0xFF)) <= tolerance &&
               std::abs(p[1] - static_cast<int>(argb >> 8 & 0xFF)) <= tolerance &&
               std::abs(p[2] - static_cast<int>(argb & 0xFF)) <= tolerance;
    };
    constexpr uint32_t kWhite = 0xFFFFFFFFu;
    constexpr uint32_t kSelected = 0xFFF03232u;
    int text = 0, band = 0, all = 0;
    // A pixel in from the band's edges, on the screenshot's scale.
    for (int y = (row->y + 2) * height / 480; y < (row->y + row->height - 2) * height / 480; ++y) {
        for (int x = (row->x + 2) * width / 640; x < (row->x + row->width - 2) * width / 640; ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            ++all;
            if (colour != 0 ? near(p, colour, 40) : near(p, kWhite, 40) || near(p, kSelected, 40)) ++text;
            if (near(p, tools::SAMPLE_UI_ROW_BAND, 12)) ++band;
        }
    }
    EXPECT_GE(text, 8) << png.filename() << " " << page << " " << object << ": no words in the text's colour";
    if (row->band) {
        EXPECT_GE(band, all / 3) << png.filename() << " " << page << " " << object << ": the band is covered";
    }
    stbi_image_free(pixels);
}

// The HUD's ammunition count: white glyph pixels inside its text box, none in the same box's
// width further left on its frame's line (where the bar's frame ends).
// Whether the marker's text shows in the label of the HUD's meter group: white strokes over the
// frame's dark grey, at least a few rows of them.
void expectSampleMarkerText(const fs::path& png, bool shown) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << png;
    const tools::SampleUiBox& box = tools::SAMPLE_HUD_MARKER;
    int white = 0;
    for (int y = box.y * height / 480; y < (box.y + box.height) * height / 480; ++y) {
        for (int x = box.x * width / 640; x < (box.x + box.width) * width / 640; ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++white;
        }
    }
    stbi_image_free(pixels);
    if (shown) {
        EXPECT_GE(white, 20) << png.filename() << ": the marker's text";
    } else {
        EXPECT_EQ(white, 0) << png.filename() << ": no marker text";
    }
}

void expectSampleHudCount(const fs::path& png) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << png;
    const tools::SampleUiBox& box = tools::SAMPLE_HUD_CLIPS;
    auto whiteIn = [&](int x0, int y0, int x1, int y1) {
        int white = 0;
        for (int y = y0 * height / 480; y < y1 * height / 480; ++y) {
            for (int x = x0 * width / 640; x < x1 * width / 640; ++x) {
                const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
                if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++white;
            }
        }
        return white;
    };
    EXPECT_GT(whiteIn(box.x, box.y, box.x + box.width, box.y + box.height), 10) << png.filename();
    EXPECT_EQ(whiteIn(box.x - 300, box.y, box.x - 300 + box.width, box.y + box.height), 0) << png.filename();
    stbi_image_free(pixels);
}

// The white glyph pixels of a HUD count's text box, row by row (true where a stroke is).
std::vector<bool> sampleHudCountStrokes(const fs::path& png, const tools::SampleUiBox& box) {
    std::vector<bool> strokes;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
    EXPECT_NE(pixels, nullptr) << png;
    if (pixels == nullptr) return strokes;
    for (int y = box.y * height / 480; y < (box.y + box.height) * height / 480; ++y) {
        for (int x = box.x * width / 640; x < (box.x + box.width) * width / 640; ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            strokes.push_back(p[0] > 200 && p[1] > 200 && p[2] > 200);
        }
    }
    stbi_image_free(pixels);
    return strokes;
}

// The rooms have no ceilings: above the first room's far wall, and above the hall's seen through
// the doorway, the level's sky shows in its colour (4A78B4) where the clear colour would.
TEST_F(SampleTreeRun, TheSkyShowsAboveTheFarWalls) {
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=30 screenshot=sky.png", &output), 0) << output;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((base_ / "sky.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << output;
    // Walls stand 4 high; the doorway is 3.5. The last point lies above the hall's far wall, seen
    // over the first room's.
    for (const VEC3& point : {VEC3{5.0f, -3.0f, 5.0f}, VEC3{5.0f, 0.0f, 5.0f}, VEC3{5.0f, 3.0f, 5.0f},
                              VEC3{5.0f, 0.0f, 4.5f}, VEC3{15.0f, 0.0f, 6.5f}}) {
        EXPECT_GE(sampleColourShare(pixels, width, height, point, 0x4A78B4u), 0.9f)
            << point.x << " " << point.y << " " << point.z;
    }
    stbi_image_free(pixels);
}

// The steps of the run, one "name dt" line each.
std::vector<std::string> readSampleCallLog(const fs::path& path) {
    std::vector<std::string> names;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) names.push_back(line.substr(0, line.rfind(' ')));
    return names;
}

// The door and gun script of data/input up to (not including) a frame, without its pictures, with
// more events of the caller's: the lines in the order of their frames.
std::string sampleDoorAndGunScript(int before, std::vector<std::pair<int, std::string>> events) {
    std::ifstream door(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "door_and_gun.txt");
    for (std::string line; std::getline(door, line);) {
        const size_t space = line.find(' ');
        if (line.empty() || line[0] == '#' || space == std::string::npos) continue;
        const int frame = std::atoi(line.c_str());
        if (frame < before && line.find("DIK_F12") == std::string::npos)
            events.emplace_back(frame, line.substr(space + 1));
    }
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string script;
    for (const auto& [frame, event] : events) script += std::to_string(frame) + ' ' + event + '\n';
    return script;
}

// The car's nap: once the level has faded in, player1 backs away from the start into the trigger
// behind it, which puts the sample car to sleep and arms a timer that wakes it a second later. The car's paint (3060A0)
// shows through the doorway before, is gone while it sleeps and is back at the end, once he has
// stepped off the room's wall (backed against it, the view stands off the wall and looks down past
// his shoulder, below the doorway).
TEST_F(SampleTreeRun, TheTriggerBehindTheStartPutsTheCarToSleepAndItsTimerWakesIt) {
    std::ofstream(base_ / "nap.txt")
        << "46 key_down DIK_F12\n47 key_up DIK_F12\n48 key_down DIK_S\n90 key_down DIK_F12\n"
           "91 key_up DIK_F12\n98 key_up DIK_S\n100 key_down DIK_W\n115 key_up DIK_W\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=150 inputscript=nap.txt calllog=calls.txt "
                  "screenshot=woken.png",
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto parked = std::find(names.begin(), names.end(), "CCar::SetVisible car1 0");
    ASSERT_NE(parked, names.end()) << output;
    const auto woken = std::find(parked, names.end(), "CCar::SetVisible car1 1");
    ASSERT_NE(woken, names.end());
    EXPECT_LT(std::find(names.begin(), names.end(), "SCRIPT command car_parked"), parked + 1);
    EXPECT_LT(std::find(parked, names.end(), "SCRIPT command car_woken"), woken);
    // The share of the picture in the car's paint.
    const auto paint = [&](const fs::path& picture) {
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load(picture.c_str(), &width, &height, &channels, 3);
        EXPECT_NE(pixels, nullptr) << picture;
        if (pixels == nullptr) return 0.0f;
        int n = 0;
        for (int i = 0; i < width * height; ++i) {
            const unsigned char* p = pixels + 3 * static_cast<size_t>(i);
            n += std::abs(p[0] - 0x30) <= 10 && std::abs(p[1] - 0x60) <= 10 && std::abs(p[2] - 0xA0) <= 10 ? 1 : 0;
        }
        stbi_image_free(pixels);
        return static_cast<float>(n) / static_cast<float>(width * height);
    };
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    EXPECT_GT(paint(shots / "screen_0000.bmp"), 0.002f) << "the car before its nap";
    EXPECT_EQ(paint(shots / "screen_0001.bmp"), 0.0f) << "asleep, out of the world";
    EXPECT_GT(paint(base_ / "woken.png"), 0.002f) << "woken";
}

TEST_F(SampleTreeRun, TheCallLogShowsTheFrameAndTheGameUpdateInOrder) {
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 calllog=calls.txt" + std::string(kSmallWindow), &output), 0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    // The first frame of the running level: the engine's flip, then the game update's steps in
    // their order, then the render.
    const char* order[] = {"LM_immFlip",    "PIPS_update",     "LEVEL::Update",        "SIM_step",
                           "AUDIO::Update", "CUTSCENE_update", "LMCONTEXT_renderFrame"};
    auto at = std::find(names.begin(), names.end(), "loader thread done");
    ASSERT_NE(at, names.end());
    at = std::find(at, names.end(), "LMCONTEXT_renderFrame");
    for (const char* step : order) {
        at = std::find(at, names.end(), step);
        EXPECT_NE(at, names.end()) << step << " missing or out of order";
    }

    // The sample's animated crate: its section is registered while the level loads, and every
    // game update advances the animated objects.
    const auto done = std::find(names.begin(), names.end(), "loader thread done");
    EXPECT_LT(std::find(names.begin(), names.end(), "ANIMATE_register"), done);
    EXPECT_NE(std::find(done, names.end(), "ANIMATE_updateAll"), names.end());

    // The level shows the loading screen in frames of its own, not counted in the run's 60.
    EXPECT_NE(output.find("5 cells (4 loaded), 3 sections, section 1"), std::string::npos) << output;
    const auto loading = std::count(names.begin(), names.end(), "LEVEL::RenderLoadingFrame");
    const auto frames = std::count(names.begin(), names.end(), "LMCONTEXT_renderFrame");
    EXPECT_GE(loading, 3);
    // The run's 60 game frames, give or take the frame that ran out.
    EXPECT_GE(frames, 60);
    EXPECT_LE(frames, 61);
}

TEST_F(SampleTreeRun, ThePauseKeyOfTheSampleControlsPausesAndResumesTheGame) {
    // Escape, the sample control.ini's pause key, pressed twice (the loading screen's frames are
    // not the script's: its frame 5 is the level's fifth or so on any machine). The first press
    // comes in the level's first second, while the level-start fade's black cover is up: it is
    // kept, and the pause page opens once the level shows. The second resumes. The pad's START
    // (its button 9), the pad's pause key, does the same, though it is no back button.
    const std::pair<const char*, const char*> scripts[] = {
        {"escape", "5 key_down DIK_ESCAPE\n8 key_up DIK_ESCAPE\n70 key_down DIK_ESCAPE\n75 key_up DIK_ESCAPE\n"},
        {"start", "2 pad_attach\n5 pad_button 0 9 1\n8 pad_button 0 9 0\n70 pad_button 0 9 1\n75 pad_button 0 9 0\n"},
    };
    for (const auto& [name, keys] : scripts) {
        SCOPED_TRACE(name);
        std::ofstream(base_ / "pause.txt") << keys;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 frames=130 calllog=calls.txt inputscript=pause.txt "
                      "screenshot=resumed.png" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
        auto at = std::find(names.begin(), names.end(), "loader thread done");
        ASSERT_NE(at, names.end());
        const auto pause = std::find(at, names.end(), "PAUSE");
        ASSERT_NE(pause, names.end()) << "the first press opens the pause page";
        EXPECT_EQ(std::count(names.begin(), names.end(), "PAUSE"), 1);
        // Not under the cover: after the fade's second (30 frames at the headless run's rate).
        EXPECT_GE(std::count(at, pause, std::string("LMCONTEXT_renderFrame")), 25);
        // While paused the game update's steps run with no time; the second press resumes.
        const auto resume = std::find(pause, names.end(), "HUD");
        ASSERT_NE(resume, names.end()) << "the second press resumes the game";
        EXPECT_GE(std::count(pause, resume, std::string("LMCONTEXT_renderFrame")), 20);
        EXPECT_NE(std::find(resume, names.end(), "SIM_step"), names.end()) << "the world runs again";
        // Back on the HUD page once the game runs again, with the ammunition count.
        expectSampleUiBox(base_ / "resumed.png", "HUD", "health", true);
        expectSampleHudCount(base_ / "resumed.png");
    }

    // Without the script nothing pauses.
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=60 calllog=still.txt" + std::string(kSmallWindow), &output),
              0)
        << output;
    const std::vector<std::string> still = readSampleCallLog(base_ / "still.txt");
    EXPECT_EQ(std::count(still.begin(), still.end(), "PAUSE"), 0);
}

// A key or pad button tapped so quickly that it is up again before the next frame reads it (the
// script sends the press and the release on one frame) still counts: Escape (the pad's START) so
// tapped pauses the game, and tapped again on the pause page resumes it.
TEST_F(SampleTreeRun, AKeyTappedBetweenTwoFramesStillPausesAndResumes) {
    const std::pair<const char*, const char*> scripts[] = {
        {"Escape", "40 key_down DIK_ESCAPE\n40 key_up DIK_ESCAPE\n70 key_down DIK_ESCAPE\n70 key_up DIK_ESCAPE\n"},
        {"START", "5 pad_attach\n40 pad_button 0 9 1\n40 pad_button 0 9 0\n70 pad_button 0 9 1\n70 pad_button 0 9 0\n"},
    };
    for (const auto& [name, taps] : scripts) {
        SCOPED_TRACE(name);
        std::ofstream(base_ / "taps.txt") << taps;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 frames=110 calllog=calls.txt inputscript=taps.txt" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
        const auto loaded = std::find(names.begin(), names.end(), "loader thread done");
        ASSERT_NE(loaded, names.end());
        const auto pause = std::find(loaded, names.end(), "PAUSE");
        ASSERT_NE(pause, names.end()) << "the first tap pauses";
        EXPECT_EQ(std::count(names.begin(), names.end(), "PAUSE"), 1);
        const auto resume = std::find(pause, names.end(), "HUD");
        ASSERT_NE(resume, names.end()) << "the second tap resumes";
        EXPECT_NE(std::find(resume, names.end(), "SIM_step"), names.end()) << "the world runs again";
    }
}

// The sample controls' screenshot key, pressed once the level runs, writes one BMP of the frame in
// the user's folder: the window's size, bottom row first, and a drawn world, not a cleared target.
TEST_F(SampleTreeRun, TheScreenshotKeyWritesTheFrameAsABitmapInTheUsersFolder) {
    // The press comes in the last frames, so that the run's own picture of its last frame shows
    // nearly the same scene.
    std::ofstream(base_ / "shot.txt") << "50 key_down DIK_F12\n52 key_up DIK_F12\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=60 inputscript=shot.txt screenshot=last.png" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const fs::path folder = base_ / "user" / "SCREENSHOT";
    ASSERT_TRUE(fs::exists(folder / "screen_0000.bmp")) << output;
    EXPECT_FALSE(fs::exists(folder / "screen_0001.bmp")) << "one press, one picture";
    std::ifstream in(folder / "screen_0000.bmp", std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    constexpr int kWidth = 400;
    constexpr int kHeight = 300;
    ASSERT_EQ(file.size(), 54u + kWidth * kHeight * 3);
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
    };
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(u32(18), static_cast<uint32_t>(kWidth));
    EXPECT_EQ(u32(22), static_cast<uint32_t>(kHeight));
    int width = 0, height = 0, channels = 0;
    unsigned char* last = stbi_load((base_ / "last.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    // Row y of the screen is row height - 1 - y of the file, each pixel blue, green, red.
    int same = 0;
    std::set<uint32_t> colours;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* b = &file[54 + (static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 3];
            const unsigned char* p = last + (static_cast<size_t>(y) * kWidth + x) * 3;
            same += std::abs(b[2] - p[0]) + std::abs(b[1] - p[1]) + std::abs(b[0] - p[2]) <= 24;
            colours.insert(static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16));
        }
    }
    stbi_image_free(last);
    EXPECT_GE(same, kWidth * kHeight * 9 / 10) << "the bitmap shows the frame the run ended on";
    EXPECT_GE(colours.size(), 50u) << "the world was drawn";
}

// The sample level's scripts: the trigger around the first section's start, where player1
// stands, runs its list in the first running frame; the yard's, far from the player, never;
// and the 2 s timer runs its list 2 s of game time later.
TEST_F(SampleTreeRun, TheStartTriggerFiresInTheFirstFrameAndTheTimerTwoSecondsLater) {
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=90 calllog=calls.txt" + std::string(kSmallWindow), &output),
              0)
        << output;
    std::vector<std::pair<std::string, float>> calls;
    std::ifstream in(base_ / "calls.txt");
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.rfind(' ');
        calls.emplace_back(line.substr(0, space), std::strtof(line.c_str() + space + 1, nullptr));
    }
    const auto named = [&](auto from, const std::string& name) {
        return std::find_if(from, calls.end(), [&](const auto& call) { return call.first == name; });
    };
    const auto done = named(calls.begin(), "loader thread done");
    ASSERT_NE(done, calls.end());
    const auto firstFrame = named(done, "CELL::UpdateTransition");
    ASSERT_NE(firstFrame, calls.end());
    const auto entered = named(calls.begin(), "SCRIPT command start_area_entered");
    ASSERT_NE(entered, calls.end()) << output;
    EXPECT_GT(entered, firstFrame);
    EXPECT_LT(entered, named(firstFrame + 1, "CELL::UpdateTransition"));
    EXPECT_EQ(named(entered + 1, "SCRIPT command start_area_entered"), calls.end());
    EXPECT_EQ(named(calls.begin(), "SCRIPT command yard_gate_entered"), calls.end());

    const auto rang = named(calls.begin(), "SCRIPT command first_wait_rang");
    ASSERT_NE(rang, calls.end());
    float counted = 0.0f;
    for (auto call = calls.begin(); call != rang; ++call) {
        if (call->first == "TIMER::UpdateAll") counted += call->second;
    }
    EXPECT_NEAR(counted, 2.0f, 0.05f);
    EXPECT_EQ(named(rang + 1, "SCRIPT command first_wait_rang"), calls.end());
}

// The sample pages: without a level the front end's splash page "Orbelle" on its first legal
// page (the logo comes with the second); over the running level the HUD, and the pause page once the pause
// key is pressed (the HUD is then gone). The resumed HUD is checked with the pause key above.
TEST_F(SampleTreeRun, TheSamplePagesShowOverTheFrontEndAndTheLevel) {
    std::string output;
    ASSERT_EQ(run("data=tree frames=10 screenshot=front.png" + std::string(kSmallWindow), &output), 0) << output;
    expectSampleUiBox(base_ / "front.png", "Orbelle", "leg1", true);
    expectSampleUiBox(base_ / "front.png", "Orbelle", "leg2", true);
    expectSampleUiBox(base_ / "front.png", "Orbelle", "logo", false);
    std::ofstream(base_ / "pause.txt") << "40 key_down DIK_ESCAPE\n45 key_up DIK_ESCAPE\n";
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=70 inputscript=pause.txt screenshot=paused.png" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    // The title and the five entries. The level named on the command line is not in the level
    // table, so it has no name or number to show (the keys' tour, from the level select, reads them).
    for (size_t i = 0; i < tools::SAMPLE_UI_TEXT_COUNT; ++i) {
        const tools::SampleUiText& text = tools::SAMPLE_UI_TEXTS[i];
        if (std::strcmp(text.page, "PAUSE") == 0 && std::strncmp(text.object, "level", 5) != 0) {
            expectSampleUiText(base_ / "paused.png", "PAUSE", text.object);
        }
    }
    expectSampleUiBox(base_ / "paused.png", "HUD", "health", false);
}

// Over the running level the HUD shows player1's state: the health bar full and in the HUD's red
// (0.87, 0, 0) over the white picture the page gives it, and the ammunition count (loaded and
// spare rounds) over its frame.
TEST_F(SampleTreeRun, TheHudShowsThePlayersHealthAndAmmunition) {
    std::string output;
    ASSERT_EQ(
        run("data=tree level=places/sample/s01 frames=150 screenshot=hud.png" + std::string(kSmallWindow), &output), 0)
        << output;
    expectSampleUiBox(base_ / "hud.png", "HUD", "health", true);
    expectSampleHudCount(base_ / "hud.png");
    // No NPC is marked yet: the meter group stays hidden.
    expectSampleUiBox(base_ / "hud.png", "HUD", "healthframenpc", false);
    expectSampleMarkerText(base_ / "hud.png", false);
}

// The profile, options and key redefinition pages of the front end, each opened over the splash
// page by name: its title band shows in its own colour, the splash page's logo is covered, and
// every text of the page shows its words from the string tables, not their "not found" (the
// call log names the words each text draws).
TEST_F(SampleTreeRun, TheProfileAndOptionsPagesOpenFromTheFrontEnd) {
    for (size_t i = 0; i < tools::SAMPLE_OPTION_UI_BOX_COUNT; ++i) {
        if (std::strcmp(tools::SAMPLE_OPTION_UI_BOXES[i].object, "title") != 0) continue;
        const char* page = tools::SAMPLE_OPTION_UI_BOXES[i].page;
        SCOPED_TRACE(page);
        std::string output;
        const std::string shot = std::string(page) + ".png";
        const std::string log = std::string(page) + "-calls.txt";
        ASSERT_EQ(run("data=tree frames=6 page=" + std::string(page) + " screenshot=" + shot + " calllog=" + log +
                          kSmallWindow,
                      &output),
                  0)
            << output;
        EXPECT_EQ(output.find("no page of that name"), std::string::npos) << output;
        // The words each string id drew last.
        std::map<uint32_t, std::string> drawn;
        for (const std::string& name : readSampleCallLog(base_ / log)) {
            if (name.rfind("UI text ", 0) != 0) continue;
            const size_t space = name.find(' ', 8);
            drawn[static_cast<uint32_t>(std::stoul(name.substr(8, space - 8)))] = name.substr(space + 1);
        }
        for (size_t t = 0; t < tools::SAMPLE_OPTION_UI_TEXT_COUNT; ++t) {
            const tools::SampleUiText& text = tools::SAMPLE_OPTION_UI_TEXTS[t];
            if (std::strcmp(text.page, page) != 0 || !text.band) continue;
            const auto words = drawn.find(text.stringId);
            ASSERT_NE(words, drawn.end()) << text.object << ": string " << text.stringId << " never drawn";
            EXPECT_EQ(words->second.find("not Found"), std::string::npos) << text.object << ": " << words->second;
            EXPECT_FALSE(words->second.empty()) << text.object;
        }
        expectSampleUiBox(base_ / shot, page, "title", true);
        expectSampleUiBox(base_ / shot, "Orbelle", "logo", false);
        if (std::strcmp(page, "Profile") == 0) expectSampleUiBox(base_ / shot, page, "profile1", false);
    }
}

// In the level the profile page saves the game: accept on the first slot writes its file, named
// after the slot's string, in the user's folder, and the slot then shows its picture.
TEST_F(SampleTreeRun, TheInGameProfilePageSavesTheGameIntoTheUsersFolder) {
    std::string output;
    std::ofstream(base_ / "accept.txt") << "30 key_down DIK_RETURN\n32 key_up DIK_RETURN\n";
    ASSERT_EQ(
        run("data=tree level=places/sample/s01 frames=50 page=Profile inputscript=accept.txt screenshot=saved.png" +
                std::string(kSmallWindow),
            &output),
        0)
        << output;
    EXPECT_EQ(output.find("no page of that name"), std::string::npos) << output;
    const fs::path saved = base_ / "user/SaveGame/Profile 1.dat";
    ASSERT_TRUE(fs::is_regular_file(saved)) << output;
    EXPECT_EQ(fs::file_size(saved), 176u);
    // The slot is read again: its level has no picture of its own, so it shows the general one.
    expectSampleUiBox(base_ / "saved.png", "Profile", "profile1", true);
}

// In a level of the level table the profile page says which level a save takes: the row's three
// texts under the slot's, each inside its own box at the small and the middle window size. Every
// text pixel on their rows lies inside one of their boxes: the second level's name once ran under
// its longer second line.
TEST_F(SampleTreeRun, TheInGameProfilePageNamesTheLevelASaveTakes) {
    const char* const lines[] = {"levelname2", "leveldate2", "levelnum2"};
    std::vector<const tools::SampleUiText*> boxes;
    for (size_t i = 0; i < tools::SAMPLE_OPTION_UI_TEXT_COUNT; ++i) {
        const tools::SampleUiText& r = tools::SAMPLE_OPTION_UI_TEXTS[i];
        for (const char* line : lines) {
            if (std::strcmp(r.page, "Profile") == 0 && std::strcmp(r.object, line) == 0) boxes.push_back(&r);
        }
    }
    ASSERT_EQ(boxes.size(), 3u);
    struct Case {
        const char* level;
        const char* window;
    };
    for (const Case c : {Case{"places/gas/m02", kSmallWindow}, Case{"places/vietnam/m19", kSmallWindow},
                         Case{"places/vietnam/m19", " width=800,height=600"}}) {
        SCOPED_TRACE(std::string(c.level) + c.window);
        std::string output;
        ASSERT_EQ(
            run("data=tree level=" + std::string(c.level) + " frames=60 page=Profile screenshot=level.png" + c.window,
                &output),
            0)
            << output;
        for (const char* line : lines) expectSampleUiText(base_ / "level.png", "Profile", line);
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load((base_ / "level.png").c_str(), &width, &height, &channels, 3);
        ASSERT_NE(pixels, nullptr);
        int astray = 0;
        for (const tools::SampleUiText* row : boxes) {
            for (int y = row->y * height / 480; y < (row->y + row->height) * height / 480; ++y) {
                for (int x = 0; x < width; ++x) {
                    const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
                    if (p[0] < 200 || p[1] < 200 || p[2] < 200) continue;
                    const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const tools::SampleUiText* b) {
                        return x >= b->x * width / 640 && x < (b->x + b->width) * width / 640 &&
                               y >= b->y * height / 480 && y < (b->y + b->height) * height / 480;
                    });
                    if (!inside) ++astray;
                }
            }
        }
        stbi_image_free(pixels);
        EXPECT_EQ(astray, 0) << "text pixels beside the level's lines";
    }
}

// The menus' pointer, drawn centred on the mouse, is the sample's own picture: a white dot ringed
// in near-black. A missing picture draws as a checker of 4-texel blocks, grey on the dark page.
TEST_F(SampleTreeRun, TheMenusPointerIsAWhiteDotRingedInBlack) {
    std::ofstream(base_ / "point.txt") << "10 mouse_at 400 300\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=30 page=Profile inputscript=point.txt "
                  "screenshot=point.png width=800,height=600",
                  &output),
              0)
        << output;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((base_ / "point.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(width, 800);
    auto dimmest = [&](int x, int y) {
        const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
        return static_cast<int>(std::min({p[0], p[1], p[2]}));
    };
    auto brightest = [&](int x, int y) {
        const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
        return static_cast<int>(std::max({p[0], p[1], p[2]}));
    };
    // The dot: 16 virtual pixels are 20 here, the dot's radius about 7 and its ring out to 9.
    for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{4, 0}, std::pair{-4, 0}, std::pair{0, 4}, std::pair{0, -4},
                                 std::pair{3, 3}, std::pair{-3, -3}}) {
        EXPECT_GE(dimmest(400 + dx, 300 + dy), 215) << dx << ", " << dy;
    }
    for (const auto& [dx, dy] : {std::pair{8, 0}, std::pair{-9, 0}, std::pair{0, 8}, std::pair{0, -9}}) {
        EXPECT_LE(brightest(400 + dx, 300 + dy), 60) << dx << ", " << dy;
    }
    stbi_image_free(pixels);
}

// The yard's screen fog drifts dust before the eye: soft round motes, each fading to nothing at
// its rim. Once each was a flat pane of colour with hard edges, over the whole yard and over
// player1. The motes are what tells the picture from the same run without them (the fog's
// sprite scale 0, a copy of the level): where a mote ends, the picture's difference falls away
// by degrees, never from a clear step to nothing between two pixels.
TEST_F(SampleTreeRun, TheYardsDustDriftsAsSoftMotesWithoutHardEdges) {
    fs::create_directories(base_ / "clear/places/sample");
    // The archives are copied: the file layer does not follow a link out of the tree.
    for (const char* name : {"DUVU.MFS", "KVT.MFS"}) fs::copy_file(base_ / "tree" / name, base_ / "clear" / name);
    for (const char* name : {"settings.ini", "global", "effects", "AUDIO"}) {
        fs::create_symlink(base_ / "tree" / name, base_ / "clear" / name);
    }
    fs::copy(base_ / "tree/places/sample/s01", base_ / "clear/places/sample/s01", fs::copy_options::recursive);
    const fs::path setup = base_ / "clear/places/sample/s01/setup.ini";
    std::string text;
    {
        std::ifstream in(setup);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t at = text.find("screenfog dust 0.6");
    ASSERT_NE(at, std::string::npos) << "the yard's fog names its dust";
    text.replace(at, std::string("screenfog dust 0.6").size(), "screenfog dust 0");
    fs::remove(setup);
    std::ofstream(setup) << text;
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "door_and_gun.txt", base_ / "door.txt");

    std::vector<unsigned char> pictures[2];
    int width = 0, height = 0;
    for (int dusty = 0; dusty < 2; ++dusty) {
        std::string output;
        const std::string shot = dusty != 0 ? "dust.png" : "clear.png";
        ASSERT_EQ(
            run(std::string("data=") + (dusty != 0 ? "tree" : "clear") +
                    " level=places/sample/s01 frames=648 inputscript=door.txt width=800,height=600 screenshot=" + shot,
                &output),
            0)
            << output;
        int channels = 0;
        unsigned char* pixels = stbi_load((base_ / shot).c_str(), &width, &height, &channels, 3);
        ASSERT_NE(pixels, nullptr) << shot;
        pictures[dusty].assign(pixels, pixels + static_cast<size_t>(width) * height * 3);
        stbi_image_free(pixels);
    }
    // Above the HUD and beside the crosshair, both drawn over the motes.
    auto difference = [&](int x, int y) {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        int most = 0;
        for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(pictures[1][i + c] - pictures[0][i + c]));
        return most;
    };
    int dusted = 0, hardEdges = 0;
    for (int y = 0; y < height * 8 / 10; ++y) {
        for (int x = 0; x + 1 < width; ++x) {
            if (std::abs(x - width / 2) < 30 && std::abs(y - height / 2) < 30) continue;
            const int here = difference(x, y), next = difference(x + 1, y);
            if (here > 2) ++dusted;
            if ((here >= 12 && next <= 1) || (next >= 12 && here <= 1)) ++hardEdges;
        }
    }
    EXPECT_GT(dusted, 500) << "the dust shows";
    EXPECT_LT(hardEdges, 20) << "a mote ends in a hard edge";
}

// A level started by name is not in the level table and the string tables hold no lines for it:
// the profile page opened from its pause page leaves the level's lines empty, and no page it
// passes shows the tables' "not found" text.
TEST_F(SampleTreeRun, TheProfilePageOfALevelStartedByNameShowsNoMissingText) {
    std::ofstream(base_ / "profile.txt") << "60 key_down DIK_ESCAPE\n62 key_up DIK_ESCAPE\n80 key_down DIK_DOWN\n"
                                            "82 key_up DIK_DOWN\n90 key_down DIK_RETURN\n92 key_up DIK_RETURN\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=130 inputscript=profile.txt calllog=calls.txt "
                  "screenshot=profile.png" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto paused = std::find(names.begin(), names.end(), "PAUSE");
    ASSERT_NE(std::find(paused, names.end(), "Profile"), names.end()) << "the profile page opened from the pause page";
    std::ifstream log(base_ / "calls.txt");
    int texts = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.rfind("UI text ", 0) != 0) continue;
        ++texts;
        EXPECT_EQ(line.find("not Found"), std::string::npos) << line;
    }
    EXPECT_GT(texts, 10) << "the pages drew their words";
    expectSampleUiText(base_ / "profile.png", "Profile", "profiledim1");
}

// Saving into a slot that already has a file asks first: the question's dark blue panel covers
// the page until the player clicks "No" on it (the mouse first pushed into the window's corner).
// Over it all the page's heading says what choosing a slot does here: save the game.
TEST_F(SampleTreeRun, TheInGameProfilePageAsksBeforeOverwritingASavedSlot) {
    const std::string twice =
        "30 key_down DIK_RETURN\n32 key_up DIK_RETURN\n40 key_down DIK_RETURN\n"
        "42 key_up DIK_RETURN\n";
    std::ofstream(base_ / "twice.txt") << twice;
    // "No" lies at (577, 290) of the 640 x 480 screen: (360, 181) of the 400 x 300 window.
    std::ofstream(base_ / "no.txt") << twice
                                    << "45 mouse_move -5000 -5000\n46 mouse_move 360 181\n"
                                       "48 mouse_down left\n50 mouse_up left\n";
    // The panel over the page's plain background at (400, 260) of the screen.
    const auto panelShown = [](const fs::path& png) {
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
        if (pixels == nullptr) return false;
        const unsigned char* p = pixels + (static_cast<size_t>(260 * height / 480) * width + 400 * width / 640) * 3;
        const bool blue = p[2] > p[0] + 10;
        stbi_image_free(pixels);
        return blue;
    };
    for (const char* script : {"twice", "no"}) {
        SCOPED_TRACE(script);
        std::string output;
        const std::string name = script;
        fs::create_directories(base_ / name);
        ASSERT_EQ(runAs(name, name,
                        "data=tree level=places/sample/s01 frames=60 page=Profile inputscript=" + name +
                            ".txt screenshot=" + name + ".png" + kSmallWindow,
                        &output),
                  0)
            << output;
        EXPECT_EQ(fs::file_size(base_ / name / "SaveGame/Profile 1.dat"), 176u);
        EXPECT_EQ(panelShown(base_ / (name + ".png")), name == "twice");
        expectSampleUiText(base_ / (name + ".png"), "Profile", tools::SAMPLE_PROFILE_HEADING, 0xFFFFFFFFu);
    }
}

// The sample tree damaged as a fuzzer damages it: the intro's smoke effect with every number huge,
// the player's model line twice and weapon counts past 32 bits in the level's set-up, and the
// first profile slot's save with a wrong check sum. The run goes on to its end, each damage named
// where it stands (the save once), the damaged save left as it was and its slot drawn empty.
TEST_F(SampleTreeRun, DamagedDataIsNamedAndTheSampleLevelRunsOn) {
    const fs::path tree = base_ / "damaged";
    fs::create_directories(tree / "places/sample");
    // The archives and the two changed folders are copied: the file layer mounts archives only
    // from files of the tree itself.
    for (const auto& entry : fs::directory_iterator(base_ / "tree")) {
        const std::string name = entry.path().filename().string();
        if (name == "places") continue;
        if (name == "effects" || entry.path().extension() == ".MFS") {
            fs::copy(entry.path(), tree / name, fs::copy_options::recursive);
        } else {
            fs::create_symlink(entry.path(), tree / name);
        }
    }
    fs::copy(base_ / "tree/places/sample/s01", tree / "places/sample/s01", fs::copy_options::recursive);
    const auto readText = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const fs::path smoke = tree / "effects/smoke.pea";
    const std::string hugeSmoke = tools::peaEveryNumberHuge(readText(smoke));
    std::ofstream(smoke, std::ios::binary | std::ios::trunc) << hugeSmoke;
    const fs::path setup = tree / "places/sample/s01/setup.ini";
    std::string setupText = readText(setup);
    const std::string model = "model sample_guard\n";
    const size_t at = setupText.find(model);
    ASSERT_NE(at, std::string::npos) << setupText;
    setupText.insert(at + model.size(), model + "weapon_add Beretta 99999999999999999999\nweapon_add Nope 4\n");
    std::ofstream(setup, std::ios::binary | std::ios::trunc) << setupText;
    fs::create_directories(base_ / "user/SaveGame");
    const std::vector<uint8_t> damagedSave =
        tools::writeProfile(tools::emptyProfileBlock(), tools::ProfileVariant::BadCrc);
    const fs::path save = base_ / "user/SaveGame/Profile 1.dat";
    std::ofstream(save, std::ios::binary)
        .write(reinterpret_cast<const char*>(damagedSave.data()), static_cast<std::streamsize>(damagedSave.size()));

    std::string output;
    ASSERT_EQ(run("data=damaged level=places/sample/s01 frames=45 cutscene=intro page=Profile screenshot=damaged.png" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    for (const char* named : {"effects/smoke.pea(3): COUNT:99999999999999999999 is beyond", "setup.ini line ",
                              "the model is given twice; the second (sample_guard) is refused",
                              "weapon_add Beretta 99999999999999999999 is out of range", "state: hash "}) {
        EXPECT_NE(output.find(named), std::string::npos) << named << "\n" << output;
    }
    // Every refusal names the file as the tree spells it and the line; a damaged effect is
    // named once, however often the level asks for its file.
    EXPECT_TRUE(std::regex_search(output, std::regex("setup\\.ini line [0-9]+: weapon_add names no weapon type: Nope")))
        << output;
    EXPECT_EQ(output.find("setup.INI"), std::string::npos) << output;
    const std::string smokeNamed = "effects/smoke.pea(3): COUNT:99999999999999999999 is beyond";
    EXPECT_EQ(output.find(smokeNamed, output.find(smokeNamed) + 1), std::string::npos) << output;
    const std::string damaged = "SaveGame/Profile 1.dat is damaged; its slot is shown empty and the file is kept";
    const size_t first = output.find(damaged);
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(damaged, first + 1), std::string::npos) << "named once\n" << output;
    EXPECT_EQ(readText(save), std::string(damagedSave.begin(), damagedSave.end()));
    expectSampleUiBox(base_ / "damaged.png", "Profile", "title", true);
    expectSampleUiBox(base_ / "damaged.png", "Profile", "profile1", false);
}

// A FIFO or a device where the game reads a file (in the user's folder, in the tree, in an
// archive's place, among a level's files) is named as a file that cannot be read and never waited
// on: the run goes on as it would without the file, or stops where it cannot start without it, and
// the node stands where it stood. A save goes through beside a FIFO of its temporary file's old
// name. A run is killed after a minute, so that an open that waits fails its row.
TEST_F(SampleTreeRun, AFifoOrADeviceWhereTheGameReadsAFileIsNamedAndNeverWaitedOn) {
    const fs::path tree = base_ / "nodes";
    fs::create_directories(tree);
    // The folders whose files become nodes are copied, the archives too: the file layer mounts
    // archives only from files of the tree itself.
    for (const auto& entry : fs::directory_iterator(base_ / "tree")) {
        const std::string name = entry.path().filename().string();
        if (name == "places" || name == "AUDIO" || name == "settings.ini" || entry.path().extension() == ".MFS") {
            fs::copy(entry.path(), tree / name, fs::copy_options::recursive);
        } else {
            fs::create_symlink(entry.path(), tree / name);
        }
    }
    std::ofstream(base_ / "accept.txt") << "30 key_down DIK_RETURN\n32 key_up DIK_RETURN\n";
    struct Case {
        const char* file;  // under the test's folder: the user's folder or the tree
        bool device;       // else a FIFO
        const char* words;
        int status;
        const char* said;  // what the reader says besides the file's name, or null
    };
    const Case cases[] = {
        {"user/registry.ini", false, "", 0, "registry.ini cannot be read"},
        {"user/redefine.bin", false, "", 0, nullptr},
        {"user/SaveGame/Profile 1.dat", false, " page=Profile", 0, nullptr},
        {"user/SaveGame/Profile 1.dat.new", false, " page=Profile inputscript=accept.txt", 0, nullptr},
        {"nodes/settings.ini", false, "", 1, "vantrel: settings.ini: the file cannot be read"},
        {"nodes/settings.ini", true, "", 1, "vantrel: settings.ini: the file cannot be read"},
        {"nodes/KVT.MFS", false, "", 1, "vantrel: KVT.MFS: the archive cannot be read"},
        {"nodes/AUDIO/GLOBAL_EFFECTS.wsb", false, "", 0, nullptr},
        {"nodes/places/sample/s01/timers.ini", false, "", 0, nullptr},
        {"nodes/places/sample/s01/timers.ini", true, "", 0, nullptr},
        {"nodes/places/sample/s01/objectives.ini", false, "", 0, nullptr},
        {"nodes/places/sample/s01/audio.ini", false, "", 0, nullptr},
        {"nodes/places/sample/s01/entities.ini", false, "", 0, nullptr},
        {"nodes/places/sample/s01/cutscenes/intro.ini", false, " cutscene=intro", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.device ? " a device" : " a FIFO"));
        fs::remove_all(base_ / "user");
        fs::create_directories(base_ / "user/SaveGame");
        const fs::path node = base_ / c.file;
        const fs::path aside = base_ / "aside";
        const bool hadFile = fs::exists(node);
        if (hadFile) fs::rename(node, aside);
        if (c.device) {
            // The null device's numbers, in the test's own folder.
            if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                GTEST_LOG_(INFO) << "no device node can be made here; the row is left out";
                if (hadFile) fs::rename(aside, node);
                continue;
            }
        } else {
            ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
        }
        std::string output;
        const int status =
            runAs("nodes", "user", "data=nodes level=places/sample/s01 frames=50" + std::string(c.words) + kSmallWindow,
                  &output, 60);
        EXPECT_EQ(status, c.status) << output;
        const std::string name = std::string(c.file).substr(std::string(c.file).find('/') + 1);
        const bool beside = name.ends_with(".new");
        if (beside) {
            const fs::path saved = base_ / "user/SaveGame/Profile 1.dat";
            EXPECT_TRUE(fs::is_regular_file(saved)) << output;
            EXPECT_EQ(fs::is_regular_file(saved) ? fs::file_size(saved) : 0u, 176u);
            size_t entries = 0;
            for ([[maybe_unused]] const auto& entry : fs::directory_iterator(base_ / "user/SaveGame")) ++entries;
            EXPECT_EQ(entries, 2u) << "nothing else is left beside the save";
        } else {
            EXPECT_NE(output.find(name + " cannot be read"), std::string::npos) << output;
        }
        if (c.said != nullptr) {
            EXPECT_NE(output.find(c.said), std::string::npos) << output;
        }
        const fs::file_status left = fs::symlink_status(node);
        EXPECT_TRUE(c.device ? fs::is_character_file(left) : fs::is_fifo(left));
        fs::remove(node);
        if (hadFile) fs::rename(aside, node);
    }
}

// The armoury is read once at start-up, from the tree's armoury.ini, before the level loads.
TEST_F(SampleTreeRun, TheArmouryIsReadOnceAtStartUp) {
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=2 calllog=calls.txt" + std::string(kSmallWindow), &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto init = std::find(names.begin(), names.end(), "ARMOURY::Init");
    ASSERT_NE(init, names.end());
    EXPECT_EQ(std::count(names.begin(), names.end(), "ARMOURY::Init"), 1);
    EXPECT_NE(std::find(init, names.end(), "LEVEL::LoadingProcess"), names.end());
    EXPECT_EQ(output.find("armoury"), std::string::npos) << output;
}

TEST_F(SampleTreeRun, ALaterWordWinsOverAnEarlierOne) {
    std::string output;
    ASSERT_EQ(run("data=tree level=places/nowhere/s99 level=places/sample/s01 frames=500 frames=3 "
                  "screenshot=first.png screenshot=second.png calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    EXPECT_NE(output.find("places/sample/s01/setup running"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(base_ / "first.png"));
    EXPECT_TRUE(fs::exists(base_ / "second.png"));
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto frames = std::count(names.begin(), names.end(), "LMCONTEXT_renderFrame");
    EXPECT_GE(frames, 3);
    EXPECT_LE(frames, 4);
}

// How many pixels of two pictures of the same size differ clearly in red and green.
size_t samplePixelsChanged(const unsigned char* a, const unsigned char* b, size_t pixels) {
    size_t changed = 0;
    for (size_t i = 0; i < pixels; ++i) {
        if (std::abs(a[i * 3] - b[i * 3]) + std::abs(a[i * 3 + 1] - b[i * 3 + 1]) > 24) ++changed;
    }
    return changed;
}

TEST_F(SampleTreeRun, APadOrTheSampleControlsKeysWalkThePlayerAndTheViewFollows) {
    struct Case {
        const char* what;
        const char* script;
    };
    const Case cases[] = {
        // The pad comes after start-up, as a player's would; its left stick pushes ahead.
        {"a pad's stick", "2 pad_attach\n3 pad_axis 0 y 0\n"},
        // W, forward in the sample control.ini, held from the start: however many frames the
        // loading takes, the running level sees it down.
        {"the W key", "2 key_down DIK_W\n"},
    };
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=30 screenshot=still.png", &output), 0) << output;
    int width = 0, height = 0, channels = 0;
    unsigned char* still = stbi_load((base_ / "still.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(still, nullptr);
    for (const Case& c : cases) {
        std::ofstream(base_ / "fly.txt") << c.script;
        ASSERT_EQ(run("data=tree level=places/sample/s01 frames=30 screenshot=flown.png inputscript=fly.txt", &output),
                  0)
            << output;
        unsigned char* flown = stbi_load((base_ / "flown.png").c_str(), &width, &height, &channels, 3);
        ASSERT_NE(flown, nullptr);
        const size_t pixels = static_cast<size_t>(width) * height;
        const size_t changed = samplePixelsChanged(still, flown, pixels);
        stbi_image_free(flown);
        EXPECT_GT(changed, pixels / 10) << c.what << ": the view followed the player down the row of rooms";
    }
    stbi_image_free(still);
}

TEST_F(SampleTreeRun, ADataFolderOrOutputThatCannotBeUsedIsNamedAndFailsTheRun) {
    struct Case {
        const char* words;
        const char* named;
    };
    const Case cases[] = {
        {"data=missing-tree", "missing-tree"},
        {"data=tree screenshot=no-folder/shot.png", "no-folder/shot.png"},
        {"data=tree profile=no-folder/profile.txt", "no-folder/profile.txt"},
        {"data=tree calllog=no-folder/calls.txt", "no-folder/calls.txt"},
        {"data=tree recordsound=no-folder/mix.wav", "no-folder/mix.wav"},
        {"data=tree frames=0", "frames=0"},
        {"data=tree frames=12x", "frames=12x"},
        {"data=tree frames=-5", "frames=-5"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_NE(run(c.words, &output), 0) << c.words;
        EXPECT_NE(output.find(c.named), std::string::npos) << c.words << ": " << output;
    }
}

// A page that neither pip file has, or an output file that cannot be written, stops the run
// before its window opens and its first frame: the usage status for the word, status 1 for the
// file, and the word in the message.
TEST_F(SampleTreeRun, AWrongPageOrAnOutputThatCannotBeWrittenStopsTheRunBeforeItsFirstFrame) {
    const struct {
        const char* words;
        int status;
        const char* named;
    } cases[] = {
        {"page=Nope", 2, "vantrel: page=Nope: "},
        {"screenshot=no-folder/shot.png", 1, "screenshot="},
        {"profile=no-folder/profile.txt", 1, "profile="},
        {"recordsound=no-folder/mix.wav", 1, "recordsound="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        fs::remove(base_ / "calls.txt");
        std::string output;
        EXPECT_EQ(run(std::string("data=tree frames=30 calllog=calls.txt ") + c.words + kSmallWindow, &output),
                  c.status)
            << output;
        EXPECT_NE(output.find(c.named), std::string::npos) << output;
        if (fs::exists(base_ / "calls.txt")) {
            const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
            EXPECT_EQ(std::count(names.begin(), names.end(), "LMCONTEXT_renderFrame"), 0);
            EXPECT_EQ(std::count(names.begin(), names.end(), "LMLIB_open"), 0) << "the engine opened";
        }
    }
    // A page that is there runs.
    std::string output;
    EXPECT_EQ(run("data=tree frames=3 page=Options" + std::string(kSmallWindow), &output), 0) << output;
}

// An output the user names never harms what stood at its path: the picture or the recording is
// made beside it and takes the name only when whole. A path that is no regular file (a device, a
// FIFO nobody reads, a folder) is refused before the run and left as it was; a write that fails
// (a full disk, here a limit on file sizes) is named, ends the run with status 1 and leaves the
// old file, or nothing, at the path, and nothing beside it.
TEST_F(SampleTreeRun, AnOutputThatCannotBeWrittenLeavesWhatStoodAtItsPath) {
    struct Output {
        const char* word;
        std::string magic;
        const char* failed;
        int blocks;  // the file-size limit of a failing run
    };
    const Output outputs[] = {
        {"screenshot", "\x89PNG", "vantrel: cannot write the screenshot", 0},
        // The empty recording made at the start fits in a block; the whole mix at the end does not.
        {"recordsound", "RIFF", "dsound: cannot write the captured mix", 1},
        // The log grows through the run: no byte of it fits.
        {"calllog", "LMLIB_open", "vantrel: cannot write the call log", 0},
    };
    enum Kind { NEW_NAME, OLD_FILE, DEVICE, FIFO, FOLDER };
    const char* const kinds[] = {"a new name", "an old file", "a character device", "a FIFO", "a folder"};
    const fs::path out = base_ / "out";
    for (const Output& o : outputs) {
        for (const Kind kind : {NEW_NAME, OLD_FILE, DEVICE, FIFO, FOLDER}) {
            for (const bool fails : {false, true}) {
                SCOPED_TRACE(std::string(o.word) + " on " + kinds[kind] + (fails ? ", the write fails" : ""));
                fs::remove_all(out);
                fs::create_directories(out);
                fs::path target = out / "target";
                if (kind == OLD_FILE) std::ofstream(target) << "the old file";
                // A node of our own (the full or the null device's numbers), never the machine's:
                // where none can be made the row is left out.
                if (kind == DEVICE && mknod(target.c_str(), S_IFCHR | 0666, makedev(1, fails ? 7 : 3)) != 0) {
                    GTEST_LOG_(INFO) << "no device node can be made here; the row is left out";
                    continue;
                }
                if (kind == FIFO) {
                    ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
                }
                if (kind == FOLDER) fs::create_directory(target);
                const std::string limit = fails ? "ulimit -f " + std::to_string(o.blocks) + "; " : "";
                const std::string command = "cd '" + base_.string() + "' && { (trap '' XFSZ; " + limit +
                                            "env VANTREL_BACKEND=headless VANTREL_RASTER_THREADS=1 VANTREL_USER_DIR='" +
                                            (base_ / "user").string() + "' timeout -s KILL 120 '" + VANTREL_GAME +
                                            "' data=tree level=places/sample/s01 frames=3" + kSmallWindow + " " +
                                            o.word + "='" + target.string() + "'; echo \"status $?\") 2>&1; } | cat";
                std::string output;
                test_support::runCommand(command, base_ / "outputs.log", &output);
                const bool refused = kind == DEVICE || kind == FIFO || kind == FOLDER;
                const int status = refused || fails ? 1 : 0;
                EXPECT_NE(output.find("status " + std::to_string(status) + "\n"), std::string::npos) << output;
                if (refused) {
                    const std::string said = std::string(o.word) + "=" + target.string() + " cannot be written: " +
                                             (kind == FOLDER ? "it is a folder" : "it is not a regular file");
                    EXPECT_NE(output.find(said), std::string::npos) << output;
                } else if (fails) {
                    // Named with the system's reason.
                    const std::string said = std::string(o.failed) +
                                             (o.word == std::string("recordsound") ? " to " : " ") + target.string() +
                                             " (" + std::strerror(EFBIG) + ")";
                    EXPECT_NE(output.find(said), std::string::npos) << output;
                }
                // Only a regular file is read: a FIFO would wait for a writer, /dev/full never ends.
                std::string left;
                if (kind == NEW_NAME || kind == OLD_FILE) {
                    std::ifstream in(target, std::ios::binary);
                    left.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                }
                switch (kind) {
                    case NEW_NAME:
                        EXPECT_EQ(fs::exists(target), !fails);
                        EXPECT_EQ(left.substr(0, fails ? 0 : o.magic.size()), fails ? "" : o.magic);
                        break;
                    case OLD_FILE:
                        EXPECT_EQ(fails ? left : left.substr(0, o.magic.size()), fails ? "the old file" : o.magic);
                        break;
                    case DEVICE: EXPECT_TRUE(fs::is_character_file(target)); break;
                    case FIFO: EXPECT_TRUE(fs::is_fifo(target)); break;
                    case FOLDER: EXPECT_TRUE(fs::is_directory(target)); break;
                }
                std::vector<std::string> names;
                for (const fs::directory_entry& entry : fs::directory_iterator(out))
                    names.push_back(entry.path().filename().string());
                const bool somethingThere = fs::exists(fs::symlink_status(out / "target"));
                EXPECT_EQ(names, somethingThere ? std::vector<std::string>{"target"} : std::vector<std::string>{})
                    << "nothing is left beside the path";
            }
        }
    }
}

// F12 pictures go on from the highest number already in the user's SCREENSHOT folder: an earlier
// run's pictures are kept.
TEST_F(SampleTreeRun, TheScreenshotKeyGoesOnFromTheHighestPictureAlreadyInTheFolder) {
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    fs::create_directories(shots);
    std::ofstream(shots / "screen_0000.bmp") << "earlier";
    std::ofstream(shots / "screen_0007.bmp") << "earlier";
    std::ofstream(shots / "screen__0000_000009.bmp") << "a recorded frame";
    std::ofstream(base_ / "f12.txt") << "4 key_down DIK_F12\n6 key_up DIK_F12\n8 key_down DIK_F12\n10 key_up DIK_F12\n";
    std::string output;
    ASSERT_EQ(run("data=tree frames=14 inputscript=f12.txt" + std::string(kSmallWindow), &output), 0) << output;
    for (const char* earlier : {"screen_0000.bmp", "screen_0007.bmp"}) EXPECT_EQ(fs::file_size(shots / earlier), 7u);
    EXPECT_GT(fs::file_size(shots / "screen_0008.bmp"), 54u);
    EXPECT_GT(fs::file_size(shots / "screen_0009.bmp"), 54u);
    EXPECT_FALSE(fs::exists(shots / "screen_0001.bmp"));
}

// A run's recording (recordsound=): 44100 Hz stereo, mixed by game time, as one mono
// signal. The sample tree's door sounds at 367.5 Hz and every crate impact at 1102.5 Hz;
// both divide a window of 4800 samples into whole periods, so each shows in its own tone.
struct SampleRecording {
    std::vector<float> mono;
    uint32_t rate = 0;
    uint16_t channels = 0;
};

SampleRecording readSampleRecording(const fs::path& path) {
    tools::PcmSound sound;
    std::string error;
    SampleRecording recording;
    if (!tools::loadWav(path.string(), &sound, &error)) {
        ADD_FAILURE() << path << ": " << error;
        return recording;
    }
    recording.rate = sound.rate;
    recording.channels = sound.channels;
    const std::vector<int16_t> samples = tools::samples16(sound);
    const size_t channels = sound.channels != 0 ? sound.channels : 1;
    for (size_t at = 0; at + channels <= samples.size(); at += channels) {
        float sum = 0.0f;
        for (size_t c = 0; c < channels; ++c) sum += samples[at + c];
        recording.mono.push_back(sum / static_cast<float>(channels));
    }
    return recording;
}

constexpr size_t kSampleToneWindow = 4800;
constexpr double kSampleDoorHz = 367.5;
constexpr double kSampleImpactHz = 1102.5;
// The yard's ambience.
constexpr double kSampleYardHz = 551.25;

// The amplitude of one frequency in a window of the signal (Goertzel).
double sampleToneAmplitude(const SampleRecording& recording, size_t from, double hz) {
    const double w = 2.0 * 3.14159265358979323846 * hz / recording.rate;
    const double k = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < from + kSampleToneWindow && i < recording.mono.size(); ++i) {
        const double s0 = recording.mono[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / kSampleToneWindow;
}

// The strongest amplitude of the frequency over the windows of [fromSeconds, toSeconds).
double sampleLoudest(const SampleRecording& recording, double fromSeconds, double toSeconds, double hz) {
    double loudest = 0.0;
    const auto from = static_cast<size_t>(fromSeconds * recording.rate);
    const auto to = std::min(static_cast<size_t>(toSeconds * recording.rate), recording.mono.size());
    for (size_t at = from; at + kSampleToneWindow <= to; at += kSampleToneWindow / 2)
        loudest = std::max(loudest, sampleToneAmplitude(recording, at, hz));
    return loudest;
}

float samplePeak(const SampleRecording& recording, double fromSeconds, double toSeconds) {
    float peak = 0.0f;
    const auto to = std::min(static_cast<size_t>(toSeconds * recording.rate), recording.mono.size());
    for (auto i = static_cast<size_t>(fromSeconds * recording.rate); i < to; ++i)
        peak = std::max(peak, std::fabs(recording.mono[i]));
    return peak;
}

// The crates strike each other and the floor as the thrown one knocks the stack over: each
// strike plays one of the wooden impacts at the crate, and the recording, which runs with
// game time, holds them while the crates fall and nothing once all rest. No door opened.
TEST_F(SampleTreeRun, TheRecordingHoldsTheCratesImpactsWhileTheyFallAndSilenceOnceTheyRest) {
    std::string output;
    ASSERT_EQ(
        run("data=tree level=places/sample/s01 frames=300 recordsound=mix.wav" + std::string(kSmallWindow), &output), 0)
        << output;
    ASSERT_NE(output.find("sim: all bodies at rest"), std::string::npos) << output;
    const SampleRecording mix = readSampleRecording(base_ / "mix.wav");
    EXPECT_EQ(mix.rate, 44100u);
    EXPECT_EQ(mix.channels, 2u);
    // 300 frames of 1/30 s: ten seconds, to the frame.
    EXPECT_NEAR(static_cast<double>(mix.mono.size()), 441000.0, 1470.0);
    EXPECT_GT(sampleLoudest(mix, 0.0, 3.0, kSampleImpactHz), 500.0) << output;
    // What the impacts' onsets spill into the door's tone stays far below the door's own.
    EXPECT_LT(sampleLoudest(mix, 0.0, 10.0, kSampleDoorHz), 150.0);
    EXPECT_EQ(samplePeak(mix, 9.0, 10.0), 0.0f) << "the crates rest: nothing sounds";
}

// opendoor= pushes the doors of the hall's doorway open once the level runs: the door plays
// its sound at the doorway, heard from the start 15 m away; a portal the level lacks is named.
TEST_F(SampleTreeRun, OpeningTheDoorInAHeadlessRunRecordsTheDoorSound) {
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=45 opendoor=hall_yard recordsound=door.wav" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const SampleRecording door = readSampleRecording(base_ / "door.wav");
    EXPECT_GT(sampleLoudest(door, 0.0, 1.0, kSampleDoorHz), 400.0) << output;
    EXPECT_LT(sampleLoudest(door, 1.0, 1.5, kSampleDoorHz), 150.0) << "the door sounds once";

    ASSERT_EQ(
        run("data=tree level=places/sample/s01 frames=5 opendoor=no_such_door" + std::string(kSmallWindow), &output), 0)
        << output;
    EXPECT_NE(output.find("opendoor=no_such_door"), std::string::npos) << output;
}

// The names of the sounds each bank of the sample tree holds (the hash of each name, its case kept,
// as the game finds them).
std::map<std::string, std::set<uint32_t>> sampleBankSounds(const fs::path& audio) {
    std::map<std::string, std::set<uint32_t>> banks;
    for (const auto& entry : fs::directory_iterator(audio)) {
        if (entry.path().extension() != ".wsb") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SOUND_TABLE table{};
        char error[200] = "";
        std::set<uint32_t>& names = banks[entry.path().stem().string()];
        if (!SOUND_parseSoundTable(image.data(), static_cast<uint32_t>(image.size()), &table, error, sizeof error)) {
            ADD_FAILURE() << entry.path() << ": " << error;
            continue;
        }
        for (uint32_t i = 0; i < table.soundCount; ++i) names.insert(SOUND_tableSoundHash(&table, i));
    }
    return banks;
}

uint32_t sampleSoundHash(const std::string& name) {
    return NAMETABLE_hashString(name.c_str(), static_cast<uint32_t>(name.size()), 0, 0);
}

std::string sampleUpper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

struct SampleSoundRef {
    std::string bank;
    std::string sound;
    std::string from;
};

// Every sound the sample names, where it names it: the armoury's and the collision materials'
// (the files the tree's archive holds), both levels' furniture, scripts, speech, cutscenes and
// audio.ini, the car's engine, and the names the game itself plays.
std::vector<SampleSoundRef> sampleSoundReferences() {
    std::vector<SampleSoundRef> refs;
    const fs::path inis = fs::path(VANTREL_SOURCE_DIR) / "data" / "global" / "inis";
    std::ifstream armoury(inis / "armoury.ini");
    for (std::string line; std::getline(armoury, line);) {
        for (const std::string& word : sampleWords(line)) {
            const size_t colons = word.find("::");
            if (colons != std::string::npos) refs.push_back({word.substr(0, colons), word.substr(colons + 2), line});
        }
    }
    std::ifstream collis(inis / "collis.ini");
    for (std::string line; std::getline(collis, line);) {
        const std::vector<std::string> words = sampleWords(line);
        if (words.size() < 3 || (words[0] != "bullet_sound" && words[0] != "footstep_sound")) continue;
        for (size_t i = 2; i < words.size(); ++i) refs.push_back({words[1], words[i], line});
    }
    for (const std::string& level : {tools::sampleLevelDescription(), tools::sampleFightLevelDescription()}) {
        std::istringstream text(level);
        for (std::string line; std::getline(text, line);) {
            const std::vector<std::string> w = sampleWords(line.substr(0, line.find('#')));
            if (w.size() == 4 && w[0] == "sound") refs.push_back({w[2], w[3], line});
            for (size_t i = 0; i + 2 < w.size(); ++i) {
                // A script's speech is looked up in capitals; so are the speech file's lines.
                if (w[0] == "timers" && w[i] == "speech")
                    refs.push_back({sampleUpper(w[i + 1]), sampleUpper(w[i + 2]), line});
            }
            if (w.size() == 4 && w[0] == "speech" && w[2] == "-") refs.push_back({"SPEECH", sampleUpper(w[3]), line});
            if (w.size() == 5 && w[0] == "cutscene" && w[3] == "PlayVoiceOver") refs.push_back({"SPEECH", w[4], line});
            if (!w.empty() && w[0] == "audio") {
                for (const std::string& word : w) {
                    if (word.rfind("ambient=", 0) == 0) refs.push_back({"STREAMS", word.substr(8), line});
                    if (word.rfind("music=", 0) == 0) refs.push_back({"MUSICBANK", word.substr(6), line});
                }
            }
        }
    }
    for (const tools::CarIni& car : {tools::sampleCarIni(), tools::sampleHelicopterIni()}) {
        for (const std::string& name :
             {car.engineStart, car.engineIdleLoop, car.engineLoop, car.engineLoopShown, car.engineStop}) {
            if (!name.empty()) refs.push_back({"STREAMS", name, "the car " + car.description});
        }
    }
    // What the game plays by names of its own: its one table of them.
    for (const GAME_SOUND_NAME& sound : GAME_SOUNDS) refs.push_back({sound.bank, sound.name, "the game"});
    return refs;
}

// Every sound the sample's data and the game name is in the bank it is looked up in, spelt as it
// is looked up (case included): the game finds a sound by the hash of its exact name.
TEST_F(SampleTreeRun, EverySoundTheSampleNamesIsInTheBankItIsLookedUpIn) {
    const std::map<std::string, std::set<uint32_t>> banks = sampleBankSounds(base_ / "tree" / "AUDIO");
    const std::vector<SampleSoundRef> refs = sampleSoundReferences();
    // Shots, reloads, pickups, impacts, footsteps, speech, ambience and the car are all there.
    EXPECT_GT(refs.size(), 100u);
    for (const SampleSoundRef& ref : refs) {
        const auto bank = banks.find(ref.bank);
        ASSERT_NE(bank, banks.end()) << "no bank " << ref.bank << " for " << ref.from;
        EXPECT_EQ(bank->second.count(sampleSoundHash(ref.sound)), 1u)
            << ref.bank << " lacks " << ref.sound << " (" << ref.from << ")";
    }
    // One sound a name: 66 effects, each a tone or a noise of its own.
    EXPECT_GE(banks.at("GLOBAL_EFFECTS").size(), 66u);
}

// A run's sounds follow what happens (data/input/sounds.txt): two pistol shots, a reload, a
// grenade thrown into the hall and its blast, the ammunition box taken; each is heard within a
// few frames of the frame it happens in, in its own tone, and between them the first room is
// quiet (its ambience is silence). The run names no sound it looked for and missed.
TEST_F(SampleTreeRun, EachShotTheReloadTheGrenadesBlastAndTheBoxTakenSoundWhenTheyHappen) {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "sounds.txt", base_ / "sounds.txt");
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=480 inputscript=sounds.txt calllog=calls.txt "
                  "recordsound=sounds.wav" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    EXPECT_EQ(output.find("AUDIO > "), std::string::npos) << output;
    // The frame of each event: the frames drawn before it (loading frames count: the recording
    // runs from the first).
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    std::vector<int> shots;
    int frame = 0, blast = -1, taken = -1;
    for (const std::string& name : names) {
        if (name == "LM_immFlip") ++frame;
        if (name == "PLAYER::FireHand") shots.push_back(frame);
        if (name.rfind("PROJECTILE explodes at", 0) == 0) blast = frame;
        if (name == "PLAYER takes ammo_pickup") taken = frame;
    }
    ASSERT_EQ(shots.size(), 2u) << output;
    ASSERT_GE(blast, 0) << output;
    ASSERT_GE(taken, 0) << output;
    // The script's frames count from the level's first: the first shot is its frame 60, R its 130.
    const int reload = shots[0] + (130 - 60);
    const SampleRecording mix = readSampleRecording(base_ / "sounds.wav");
    const auto seconds = [](int at) { return at / 30.0; };
    constexpr double kPistolHz = 918.75, kBoxHz = 735.0, kClipHz = 459.375, kBlastHz = 137.8125;
    struct Heard {
        const char* what;
        int at;
        int within;  // frames after it
        double hz;
    };
    for (const Heard& heard :
         {Heard{"the first shot", shots[0], 3, kPistolHz}, Heard{"the second shot", shots[1], 3, kPistolHz},
          Heard{"the reload", reload, 15, kClipHz}, Heard{"the blast", blast, 3, kBlastHz},
          Heard{"the box taken", taken, 3, kBoxHz}}) {
        EXPECT_GT(sampleLoudest(mix, seconds(heard.at - 1), seconds(heard.at + heard.within + 4), heard.hz), 500.0)
            << heard.what << " at frame " << heard.at;
        EXPECT_LT(sampleLoudest(mix, seconds(heard.at - 12), seconds(heard.at - 2), heard.hz), 50.0)
            << "nothing of " << heard.what << " before it";
    }
    // Where nothing happens nothing sounds: after the crates' fall and before the first shot,
    // between the shots, between the reload and the throw, and at the end once the box is taken.
    const std::pair<int, int> quiet[] = {{shots[0] - 8, shots[0] - 1},
                                         {shots[0] + 8, shots[1] - 1},
                                         {reload + 25, reload + 80},
                                         {taken + 15, taken + 60}};
    for (const auto& [from, to] : quiet)
        EXPECT_EQ(samplePeak(mix, seconds(from), seconds(to)), 0.0f) << from << "-" << to;
}

// Sound files are data: a bank cut short is refused with a line that names it and the run
// goes on without it (silent), and an audio.ini whose keys lack their values runs as if
// they were not there.
TEST_F(SampleTreeRun, ABankCutShortOrAnAudioIniWithoutValuesIsNamedAndTheRunGoesOnSilently) {
    struct Case {
        const char* file;  // of the copied tree
        uintmax_t keep;    // bytes kept; 0: write `text` instead
        const char* text;
        const char* named;  // in the run's log ("" for nothing to say)
        bool impactsHeard;
    };
    const Case cases[] = {
        {"AUDIO/GLOBAL_EFFECTS.wwb", 100, "", "bank \"GLOBAL_EFFECTS\" refused: AUDIO/GLOBAL_EFFECTS.wwb", false},
        {"AUDIO/GLOBAL_EFFECTS.wsb", 30, "", "bank \"GLOBAL_EFFECTS\" refused: AUDIO/GLOBAL_EFFECTS.wsb", false},
        {"places/sample/s01/audio.ini", 0, "[default]\nmisc\nambient\nreverb\n[cell roof]\nmusic\n", "", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string tree = "bad" + std::to_string(n++);
        // A whole copy: the archives are mounted only from files of the tree itself.
        fs::copy(base_ / "tree", base_ / tree, fs::copy_options::recursive);
        const fs::path file = base_ / tree / c.file;
        if (c.keep != 0) {
            fs::resize_file(file, c.keep);
        } else {
            std::ofstream(file, std::ios::trunc) << c.text;
        }
        std::string output;
        ASSERT_EQ(
            runAs(tree, "user",
                  "data=" + tree + " level=places/sample/s01 frames=60 recordsound=" + tree + ".wav" + kSmallWindow,
                  &output),
            0)
            << c.file << ": " << output;
        if (c.named[0] != '\0') {
            EXPECT_NE(output.find(c.named), std::string::npos) << c.file << ": " << output;
        }
        const SampleRecording mix = readSampleRecording(base_ / (tree + ".wav"));
        EXPECT_EQ(sampleLoudest(mix, 0.0, 2.0, kSampleImpactHz) > 500.0, c.impactsHeard) << c.file;
    }
}

struct SampleEffectsDraws {
    uint32_t batches = 0;
    bool nan = false;
};

void sampleEffectsRecord(void* user, uint32_t, int32_t, LM_Camera*, const PE_VERTEX* vertices, uint32_t count) {
    auto* draws = static_cast<SampleEffectsDraws*>(user);
    ++draws->batches;
    for (uint32_t i = 0; i < count; ++i) {
        const PE_VERTEX& v = vertices[i];
        if (std::isnan(v.position.x + v.position.y + v.position.z + v.u + v.v)) draws->nan = true;
    }
}

// The sample crosshair as the HUD draws it: its 16-texel texture (data built by vantrel-tool
// texture's "cross") has four arms of C0FFFFFF, 4 texels long and wide, about a clear middle of
// 8 texels, on a quad of half-size 16 virtual-screen pixels (of 640 x 480) about the middle of
// the view.
struct SampleCrosshairQuad {
    float halfWidth, halfHeight;
};

SampleCrosshairQuad sampleCrosshairQuad(int width, int height) {
    return {16.0f * static_cast<float>(width) / 640.0f, 16.0f * static_cast<float>(height) / 480.0f};
}

// Whether a pixel may show an arm of the crosshair: under its quad (the filtered edge too) and
// outside the clear middle.
bool sampleUnderCrosshairArms(int x, int y, int width, int height) {
    const SampleCrosshairQuad quad = sampleCrosshairQuad(width, height);
    const float dx = std::fabs(x + 0.5f - width / 2.0f), dy = std::fabs(y + 0.5f - height / 2.0f);
    const bool underQuad = dx <= quad.halfWidth + 1.0f && dy <= quad.halfHeight + 1.0f;
    const bool inMiddle = dx < quad.halfWidth / 2.0f - 1.0f && dy < quad.halfHeight / 2.0f - 1.0f;
    return underQuad && !inMiddle;
}

// How many of eight points on the crosshair's arms (two along each, on the arm's middle line)
// show the arm as the ready state draws it: the texel tinted (0.7, 0.8, 1.0) and blended by its
// alpha of 0.75 over what lies behind, so at least the tinted texel's share and at most a quarter
// of white more (the picture keeps 5 or 6 bits a channel: 16 either way).
int sampleCrosshairArmPoints(const unsigned char* pixels, int width, int height) {
    const auto [halfWidth, halfHeight] = sampleCrosshairQuad(width, height);
    const float tint[3] = {0.7f, 0.8f, 1.0f};
    int shown = 0;
    for (const float along : {1.5f, 2.5f}) {
        // In texels from the quad's edge, 16 across it.
        const float in = 1.0f - along / 8.0f;
        const float points[4][2] = {{-in, 0.0f}, {in, 0.0f}, {0.0f, -in}, {0.0f, in}};
        for (const auto& point : points) {
            const int x = static_cast<int>(width / 2.0f + point[0] * halfWidth);
            const int y = static_cast<int>(height / 2.0f + point[1] * halfHeight);
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            bool match = true;
            for (int k = 0; k < 3; ++k) {
                const float least = 0.75f * 255.0f * tint[k];
                match = match && p[k] >= least - 16.0f && p[k] <= least + 0.25f * 255.0f + 16.0f;
            }
            if (match) ++shown;
        }
    }
    return shown;
}

// player1's attack with the sample pistol once the level runs: the view turns right, player1 walks up to the first room's wall beside the
// hall's doorway and fires, and the bullet leaves its stone hole there. Against the same run with
// another button pressed, the pixels that change away from the crates at the picture's left are
// the hole's, dark and together; the call log shows the attack, the impact and the effect and
// decal it starts. The arms of the crosshair the raised pistol shows about the middle are left
// out.
TEST_F(SampleTreeRun, ThePistolFiredAtTheWallLeavesItsHoleAndTheImpactInTheLog) {
    const char* walk = "3 mouse_move 226 -54\n8 key_down DIK_W\n53 key_up DIK_W\n";
    std::ofstream(base_ / "fire.txt") << walk << "58 mouse_down left\n59 mouse_up left\n";
    std::ofstream(base_ / "still.txt") << walk << "58 mouse_down middle\n59 mouse_up middle\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=85 inputscript=fire.txt screenshot=fired.png "
                  "calllog=calls.txt",
                  &output),
              0)
        << output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=85 inputscript=still.txt screenshot=still.png", &output), 0)
        << output;

    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto at = std::find(names.begin(), names.end(), "PLAYER::FireHand");
    ASSERT_NE(at, names.end());
    for (const char* step : {"HITFX_impact", "impact effect", "impact decal"}) {
        at = std::find(at, names.end(), step);
        EXPECT_NE(at, names.end()) << step;
    }

    int width = 0, height = 0, channels = 0;
    unsigned char* fired = stbi_load((base_ / "fired.png").c_str(), &width, &height, &channels, 3);
    unsigned char* still = stbi_load((base_ / "still.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(fired, nullptr);
    ASSERT_NE(still, nullptr);
    int changed = 0, darker = 0, left = width, right = 0, top = height, bottom = 0;
    // The rows above player1's own figure: only the run that fires raises his arm, and holds it up
    // while the shot's aim lasts; the cover marker he lays on the wall below the middle moves with
    // the shot's kick. The columns about the middle: the right-hand guard, armed now, hears the shot
    // and stirs. The raised pistol points at the hole from beside his head, its muzzle just below
    // and right of the middle: its near-black pixels (every channel under 64) are left out, which
    // the hole never is (the pale wall darkened to about 90 a channel).
    const auto pistol = [](const unsigned char* p) { return p[0] < 64 && p[1] < 64 && p[2] < 64; };
    for (int y = height / 8; y < height * 17 / 32; ++y) {
        for (int x = width * 3 / 8; x < width * 5 / 8; ++x) {
            const unsigned char* a = fired + (static_cast<size_t>(y) * width + x) * 3;
            const unsigned char* b = still + (static_cast<size_t>(y) * width + x) * 3;
            const int difference = (a[0] + a[1] + a[2]) - (b[0] + b[1] + b[2]);
            if (std::abs(difference) <= 60 || sampleUnderCrosshairArms(x, y, width, height) || pistol(a)) continue;
            ++changed;
            if (difference < 0) ++darker;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    stbi_image_free(fired);
    stbi_image_free(still);
    EXPECT_GE(changed, 6);
    EXPECT_GT(darker, changed * 3 / 4) << "the hole is dark on the pale wall";
    // Near the middle of the view, off it by the muzzle's place below and right of the eye.
    EXPECT_LT(right - left, 24) << left << ".." << right;
    EXPECT_LT(bottom - top, 24) << top << ".." << bottom;
    EXPECT_NEAR((left + right) / 2, width / 2, width / 6);
    EXPECT_NEAR((top + bottom) / 2, height / 2, height / 6);
}

// Three pistol shots at the top of the crate stack beside the start, once the thrown crate has
// knocked it over and everything rests: each bullet that stops at a crate is that crate's hit,
// which pushes it and wakes the stack, so the simulation reports bodies moving again after each
// shot and the stack comes to rest once more. The same shots a little to the right pass the stack
// by and wake nothing.
TEST_F(SampleTreeRun, PistolShotsAtTheCrateStackSetItMovingAndShotsPastItDoNot) {
    const std::string shots =
        "200 mouse_down left\n201 mouse_up left\n220 mouse_down left\n221 mouse_up left\n"
        "240 mouse_down left\n241 mouse_up left\n";
    std::ofstream(base_ / "crates.txt") << "3 mouse_move -122 -7\n" << shots;
    std::ofstream(base_ / "past.txt") << "3 mouse_move -80 2\n" << shots;
    // The first line is the thrown crate's; every later one is a wake.
    const auto wakes = [](const std::string& output) { return simulationWakes(output) - 1; };
    std::string output;
    ASSERT_EQ(
        run("data=tree level=places/sample/s01 frames=280 inputscript=crates.txt" + std::string(kSmallWindow), &output),
        0)
        << output;
    EXPECT_EQ(wakes(output), 3) << output;
    EXPECT_GT(output.rfind("sim: all bodies at rest"), output.rfind("sim: bodies moving: ")) << output;
    ASSERT_EQ(
        run("data=tree level=places/sample/s01 frames=280 inputscript=past.txt" + std::string(kSmallWindow), &output),
        0)
        << output;
    EXPECT_EQ(wakes(output), 0) << output;
}

// The sign hanging in the yard by its south wall swings when shot: player1 takes the yard route
// (data/input/yard_and_exit.txt up to the doorway), walks a few steps into the yard, turns to the
// sign and shoots its left edge. The bullet's push twists the sign about its universal joint: the
// simulation reports a body moving again after the shot, and the game's screenshots before the
// shot and a second after it show the blue sign narrower, its top edge where it was (a camera
// move would shift both its sides, not bring them together). The pictures are read above the
// blue arm he turns to the sign with the shot.
TEST_F(SampleTreeRun, AShotAtTheYardsHangingSignTwistsItOnItsJoint) {
    std::ostringstream script;
    script << yardRouteToTheDoorway();
    // The picture before the shot comes before a pale puff drifts over the sign. (The walk goes on
    // past the end of the door's open leaf, which would stand between him and the sign.)
    script << "520 key_down DIK_W\n546 key_up DIK_W\n637 mouse_move 420 -30\n"
              "647 key_down DIK_F12\n648 key_up DIK_F12\n662 mouse_down left\n663 mouse_up left\n702 key_down "
              "DIK_F12\n703 key_up DIK_F12\n";
    std::ofstream(base_ / "sign.txt") << script.str();
    std::string output;
    ASSERT_EQ(
        run("data=tree level=places/gas/m02 frames=712 inputscript=sign.txt" + std::string(kSmallWindow), &output), 0)
        << output;
    // The first line is the thrown crates' at the start; the second is the sign's.
    EXPECT_EQ(simulationWakes(output), 2) << output;
    // The sign's blue pixels in the middle of the view: their extent and count.
    struct Extent {
        int left = 1 << 20, right = -1, top = 1 << 20, count = 0;
    };
    const auto signIn = [&](const char* name) {
        Extent e;
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels =
            stbi_load((base_ / "user" / "SCREENSHOT" / name).c_str(), &width, &height, &channels, 3);
        EXPECT_NE(pixels, nullptr) << name;
        if (pixels == nullptr) return e;
        for (int y = height * 11 / 30; y < height * 17 / 30; ++y) {
            for (int x = width * 3 / 8; x < width * 5 / 8; ++x) {
                const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
                if (p[2] <= p[0] + 60) continue;
                ++e.count;
                e.left = std::min(e.left, x), e.right = std::max(e.right, x), e.top = std::min(e.top, y);
            }
        }
        stbi_image_free(pixels);
        return e;
    };
    const Extent before = signIn("screen_0000.bmp");
    const Extent after = signIn("screen_0001.bmp");
    ASSERT_GT(before.count, 400) << "the sign faces the view before the shot";
    EXPECT_LE(after.right - after.left, before.right - before.left - 4)
        << before.left << ".." << before.right << " then " << after.left << ".." << after.right;
    EXPECT_LT(after.count, before.count * 9 / 10);
    EXPECT_NEAR(after.top, before.top, 2);
}

// The pistol fired where player1 starts, once the crates thrown at the start have come to rest:
// the shot leaves the gun in the player's right hand, and its orange flash and streak show there
// in the frame of the shot and nowhere else. The pictures are the game's own screenshots, the
// screenshot key pressed on the frame before the shot in one run and on the shot's frame in the
// other; both runs count the same input frames, so they show consecutive frames.
TEST_F(SampleTreeRun, ThePistolsMuzzleFlashShowsAtThePlayersHandInTheFrameOfTheShot) {
    // The trigger pulled on frame 200 fires on frame 208, once the resting pistol is brought up
    // (one frame), raised and settled (seven frames of 1/30 s).
    const std::string fire = "200 mouse_down left\n201 mouse_up left\n";
    const struct {
        const char* name;
        std::string script;
    } runs[] = {
        {"before", fire + "207 key_down DIK_F12\n208 key_up DIK_F12\n"},
        {"flash", fire + "208 key_down DIK_F12\n209 key_up DIK_F12\n"},
    };
    std::array<int, 2> statuses{};
    std::array<std::string, 2> outputs;
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        const std::string name = runs[i].name;
        std::ofstream(base_ / (name + ".txt")) << runs[i].script;
        fs::create_directories(base_ / (name + "-user"));
        threads.emplace_back([this, i, name, &statuses, &outputs] {
            statuses[i] = runAs(
                name, name + "-user",
                "data=tree level=places/sample/s01 frames=215 inputscript=" + name + ".txt" + std::string(kSmallWindow),
                &outputs[i]);
        });
    }
    for (std::thread& t : threads) t.join();
    std::array<unsigned char*, 2> pictures{};
    int width = 0, height = 0, channels = 0;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(statuses[i], 0) << runs[i].name << ": " << outputs[i];
        const fs::path shot = base_ / (std::string(runs[i].name) + "-user") / "SCREENSHOT" / "screen_0000.bmp";
        pictures[i] = stbi_load(shot.c_str(), &width, &height, &channels, 3);
        ASSERT_NE(pictures[i], nullptr) << shot;
    }
    // The pixels that brighten strongly: at the gun, low and right of the middle of the view (it
    // looks past player1's left shoulder), by the player.
    int brighter = 0, warmer = 0, elsewhere = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = (static_cast<size_t>(y) * width + x) * 3;
            const unsigned char* before = pictures[0] + at;
            const unsigned char* flash = pictures[1] + at;
            if ((flash[0] + flash[1] + flash[2]) - (before[0] + before[1] + before[2]) < 60) continue;
            const bool byHand = x >= width * 45 / 100 && x <= width * 75 / 100 && y >= height * 50 / 100;
            // The flash is orange: red gains more than blue. (The view still settling after the
            // walk moves edges of grey and beige, which gain alike.)
            const int warmth = (flash[0] - before[0]) - (flash[2] - before[2]);
            if (!byHand) {
                if (warmth >= 30) ++elsewhere;
                continue;
            }
            ++brighter;
            if (warmth > 0) ++warmer;
        }
    }
    stbi_image_free(pictures[0]);
    stbi_image_free(pictures[1]);
    EXPECT_GE(brighter, 20) << "the flash and the streak at the gun";
    // The streak is pale (it gains alike on every channel) and runs back past the gun from the
    // shot's start behind the muzzle; the flash is what turns orange.
    EXPECT_GE(warmer, 20) << "the orange flash";
    EXPECT_LT(elsewhere, brighter / 4) << "nothing else turns orange";
}

// The sample tree's particle effects, written under effects\ by vantrel-tool pea: each parses
// without a message, and an instance of it, its emitters restarted as the game starts an
// effect, runs and draws for 30 frames with every live count matching the slots in use and no
// NaN in any vertex. It shares the suite's tree, which takes longer to build than the test.
TEST_F(SampleTreeRun, EveryEffectOfTheTreeParsesQuietlyRunsAndDraws) {
    const fs::path tree = fs::canonical(base_ / "tree");
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(tree / "effects")) {
        if (entry.path().extension() == ".pea") files.push_back(entry.path());
    }
    ASSERT_GE(files.size(), 8u);

    // The files are read as the game reads them: by their names in the data tree.
    SYS_init();
    ASSERT_TRUE(PLATFORM_setDataRoot(tree.string().c_str()));
    FILE_clear();
    ENV_close();
    ENV_reset();
    ENV_open();
    FILE_init();
    ASSERT_EQ(PE_init(4u << 20, nullptr, 0), 1);
    RAND_seed(30);
    SampleEffectsDraws draws;
    const PE_VertexSink sink{sampleEffectsRecord, &draws};
    PE_setVertexSink(&sink);
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        testing::internal::CaptureStderr();
        const std::string path = "effects\\" + name;
        PE_SYSTEM* effect = PE_parseSystemFile(path.c_str());
        const std::string messages = testing::internal::GetCapturedStderr();
        ASSERT_NE(effect, nullptr) << name;
        EXPECT_EQ(messages, "") << name;
        PE_SYSTEM* instance = PE_createSystem(effect);
        ASSERT_NE(instance, nullptr) << name;
        for (PE_EMITTER* e = instance->firstEmitter; e != nullptr; e = e->next) PE_restartEmitter(e);
        PE_enableSystem(instance);
        PE_disableSystem(effect);
        draws = SampleEffectsDraws{};
        for (int frame = 0; frame < 30; ++frame) {
            PE_update(1.0f);
            for (const PE_EMITTER* e = instance->firstEmitter; e != nullptr; e = e->next) {
                uint32_t live = 0;
                for (uint32_t i = 0; i < e->capacity; ++i) live += PE_lifespans(e)[i] != 0.0f ? 1 : 0;
                ASSERT_EQ(e->liveCount, live) << name << " frame " << frame;
            }
        }
        EXPECT_GT(draws.batches, 0u) << name;
        EXPECT_FALSE(draws.nan) << name;
        PE_destroySystem(instance);
        PE_destroySystem(effect);
    }
    PE_setVertexSink(nullptr);
    PE_shutdown();
}

// The movement keys of the sample controls, held from the start: walking sideways, player1 crosses
// the entry room until its north wall stops him; the same input gives the same state twice.
// Running ahead he gets further in the same time than crouched. The view follows behind him.
TEST_F(SampleTreeRun, Player1WalksRunsAndCrouchesAndAWallStopsHim) {
    struct State {
        std::string hash;
        float x = 0.0f, y = 0.0f, heading = 0.0f;
    };
    const auto walk = [&](const char* name, const char* keys, int frames, State* state) {
        std::ofstream(base_ / (std::string(name) + ".txt")) << keys;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 frames=" + std::to_string(frames) + " inputscript=" + name +
                          ".txt screenshot=" + name + ".png" + std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        std::smatch m;
        const std::regex line("state: hash ([0-9a-f]{16}) player (\\S+) (\\S+) (\\S+) heading (\\S+)");
        ASSERT_TRUE(std::regex_search(output, m, line)) << output;
        state->hash = m[1];
        state->x = std::stof(m[2]);
        state->y = std::stof(m[3]);
        state->heading = std::stof(m[5]);
    };
    // The view, which looks past his left shoulder, turned along the way he faces first.
    const char* walkKeys = "2 key_down DIK_A\n2 key_down DIK_LSHIFT\n3 mouse_move 33 0\n";
    State walked, again, ran, crouched;
    walk("walk", walkKeys, 300, &walked);
    // The wall at y 5, less the body's radius; without it ten seconds of side-steps go further.
    EXPECT_GT(walked.y, 4.4f);
    EXPECT_LT(walked.y, 4.7f);
    // The crate thrown into the stack at the start comes to rest across his line: he slides
    // round it, less than a crate's width aside.
    EXPECT_NEAR(walked.x, 0.0f, 0.5f);
    EXPECT_NEAR(walked.heading, 90.0f, 1.0f);
    walk("again", walkKeys, 300, &again);
    EXPECT_EQ(again.hash, walked.hash);
    walk("run", "2 key_down DIK_W\n3 mouse_move 33 0\n", 120, &ran);
    walk("crouch", "2 key_down DIK_W\n2 key_down DIK_LCONTROL\n3 mouse_move 33 0\n", 120, &crouched);
    EXPECT_GT(crouched.x, 1.0f) << "crouched he still walks";
    EXPECT_GT(ran.x, crouched.x + 3.0f);
    EXPECT_LT(ran.x, 14.7f);

    // From behind: the blue body just right of the lower middle, and the wall he stands against
    // filling the picture's left in its pale stone. The view looks past his left shoulder, the
    // wall's side, and keeps the point it looks at (and so the eye) on his side of the wall.
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((base_ / "walk.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    const auto count = [&](int x0, int x1, int y0, int y1, auto test) {
        int n = 0, all = 0;
        for (int y = height * y0 / 100; y < height * y1 / 100; ++y) {
            for (int x = width * x0 / 100; x < width * x1 / 100; ++x) {
                const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
                ++all;
                if (test(p[0], p[1], p[2])) ++n;
            }
        }
        return static_cast<float>(n) / static_cast<float>(all);
    };
    EXPECT_GT(count(49, 55, 76, 86, [](int r, int g, int b) { return b >= 0x80 && b > r + 0x40 && b > g + 0x20; }),
              0.6f)
        << "the body";
    const auto pale = [](int r, int g, int b) { return r > 0xA0 && g > 0x90 && b > 0x70 && r >= g && g >= b; };
    EXPECT_GT(count(5, 25, 15, 60, pale), 0.8f) << "the wall beside him";
    stbi_image_free(pixels);
}

namespace {

// One frame of the view as the call log gives it.
struct SampleViewFrame {
    int frame = 0;
    VEC3 eye{}, dir{}, from{}, feet{};
    int mode = 0;
    bool wumo = false;  // the WUMO move's own view
    int cover = -1;     // the cover sub-state he is in (-1: out of cover)
    std::vector<VEC3> bodies;
};

// The frames are the input script's: the placements name theirs, and each frame drawn counts on.
std::vector<SampleViewFrame> sampleViewFrames(const fs::path& callLog) {
    std::vector<SampleViewFrame> frames;
    std::ifstream in(callLog);
    int frame = 0;
    int cover = -1;
    for (std::string line; std::getline(in, line);) {
        int placed = 0;
        int sub = 0;
        if (std::sscanf(line.c_str(), "PLACE %d", &placed) == 1) {
            frame = placed;
        } else if (line.rfind("LM_immFlip", 0) == 0) {
            ++frame;
        } else if (line.rfind("PLAYER leaves cover", 0) == 0) {
            cover = -1;
        } else if (std::sscanf(line.c_str(), "PLAYER cover %d", &sub) == 1) {
            cover = sub == 22 ? -1 : sub;
        } else if (line.rfind("CAMERA eye ", 0) == 0) {
            SampleViewFrame f;
            f.frame = frame;
            f.cover = cover;
            char name[32] = {};
            std::sscanf(line.c_str(), "CAMERA eye %f %f %f dir %f %f %f from %f %f %f feet %f %f %f mode %d %31s",
                        &f.eye.x, &f.eye.y, &f.eye.z, &f.dir.x, &f.dir.y, &f.dir.z, &f.from.x, &f.from.y, &f.from.z,
                        &f.feet.x, &f.feet.y, &f.feet.z, &f.mode, name);
            f.wumo = std::string(name) == "WUMO";
            frames.push_back(f);
        } else if (line.rfind("CAMERA body ", 0) == 0 && !frames.empty()) {
            VEC3 b{};
            std::sscanf(line.c_str(), "CAMERA body %f %f %f", &b.x, &b.y, &b.z);
            frames.back().bodies.push_back(b);
        }
    }
    return frames;
}

}  // namespace

// Cover in the sample level, as a new player would take it: the mouse turns the view right round
// onto the face of the wall behind the start, Q takes cover there, D shuffles to the wall's east
// end, the right button leans out (the lean back lasts its animation, most of a second) and Q
// leaves. The call log shows the sub-states in order and the level's "in cover" objective
// completing once the player has settled. At the end the view has turned to look along the wall
// past it, and the mouse turns it on from there as it does out of cover.
TEST_F(SampleTreeRun, ThePlayerTakesCoverAtTheSampleWallShufflesToItsEndAndLeansOut) {
    // Less of a turn and the aim passes the wall's east end: he would take the room's wall behind
    // it, and shuffle into the room's corner. The wall stops his step in, so he settles where the
    // aim meets it, far enough from its end to shuffle there.
    const std::string settle = "30 mouse_move 670 0\n60 key_down DIK_Q\n62 key_up DIK_Q\n120 key_down DIK_D\n";
    std::ofstream(base_ / "cover.txt") << settle
                                       << "225 key_down DIK_F12\n226 key_up DIK_F12\n230 key_up DIK_D\n"
                                          "240 mouse_down right\n255 key_down DIK_F12\n256 key_up DIK_F12\n"
                                          "258 mouse_down left\n259 mouse_up left\n260 mouse_up right\n"
                                          "300 key_down DIK_Q\n302 key_up DIK_Q\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=320 inputscript=cover.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    std::vector<int> subStates;
    bool settledBeforeObjective = false;
    for (const std::string& name : readSampleCallLog(base_ / "calls.txt")) {
        if (name.rfind("PLAYER cover ", 0) == 0) {
            const int sub = std::stoi(name.substr(13));
            if (subStates.empty() || subStates.back() != sub) subStates.push_back(sub);
        }
        if (name == "SCRIPT command took_cover") {
            settledBeforeObjective = !subStates.empty() && subStates.back() == 9;
        }
    }
    // The approach (a walk, a slide or a run and the step in) goes by how far the wall lies.
    ASSERT_GE(subStates.size(), 3u) << output;
    EXPECT_EQ(subStates.front(), 0);
    const size_t settled = static_cast<size_t>(std::find(subStates.begin(), subStates.end(), 9) - subStates.begin());
    ASSERT_LT(settled, subStates.size());
    for (size_t i = 1; i < settled; ++i) {
        EXPECT_TRUE(subStates[i] >= 2 && subStates[i] <= 7 && subStates[i] != 5) << subStates[i];
    }
    const std::vector<int> rest(subStates.begin() + static_cast<std::ptrdiff_t>(settled), subStates.end());
    const std::vector<int> want{9, 12, 14, 18, 20, 14, 22};
    EXPECT_EQ(rest, want);
    EXPECT_TRUE(settledBeforeObjective) << "the objective completes with the player settled at the wall";

    const auto skin = [](const unsigned char* p) { return sampleIsShadeOf(p, tools::kSampleCharacterSkinColour); };
    // At the wall's end and leaning out the view looks past the end into the room beyond it: the
    // floor's squares run across the picture's lower left below the room's far walls, the
    // right-hand guard stands under the crosshair and the doorway to the hall shows on the left.
    // Player1 stands in the picture's lower right, seen from behind: not the bricks to every edge
    // of a view turned onto the wall. Leant out (the second picture, half a second into the lean)
    // he has turned to his aim, and the view has settled lower, as it does once he stands to his
    // aim: the room's side wall takes more of the picture and the guard stands just beside the
    // crosshair. The cover's look-at closes in over his head, so the view looks a little down
    // past him: the guard stands across the picture's middle height, the crosshair at his chest,
    // and the room's far walls take the upper half.
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    for (const char* shot : {"screen_0000.bmp", "screen_0001.bmp"}) {
        const fs::path file = shots / shot;
        const bool leant = std::string(shot) == "screen_0001.bmp";
        EXPECT_GT(samplePictureShare(file, 0.05f, 0.6f, 0.85f, 0.89f, sampleIsFloorGrey), 0.6f)
            << shot << ": the floor beyond the wall";
        EXPECT_LT(samplePictureShare(file, 0.0f, 1.0f, 0.0f, 1.0f, sampleIsBrick), 0.6f) << shot << ": bricks";
        EXPECT_GT(samplePictureShare(file, 0.43f, leant ? 0.6f : 0.53f, 0.3f, 0.65f, sampleIsShirt), 0.1f)
            << shot << ": the guard beyond it";
        EXPECT_GT(samplePictureShare(file, 0.7f, 1.0f, 0.7f, 1.0f, sampleIsShirt), 0.2f) << shot << ": his back";
        EXPECT_LT(samplePictureShare(file, 0.0f, 1.0f, 0.0f, 1.0f, skin), 0.05f)
            << shot << ": no close-up of his face or hand";
    }

    // Leant out (the run ends before the lean back), he stands past the wall's east end.
    std::ofstream(base_ / "lean.txt") << settle << "230 key_up DIK_D\n240 mouse_down right\n";
    ASSERT_EQ(
        run("data=tree level=places/sample/s01 frames=256 inputscript=lean.txt" + std::string(kSmallWindow), &output),
        0)
        << output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(output, m, std::regex("state: hash [0-9a-f]{16} player (\\S+) (\\S+) "))) << output;
    float eastEnd = 0.0f, wallY = 0.0f;
    for (const auto& [name, position] : samplePlacements(base_ / "tree/places/sample/s01/cells/entry.ins")) {
        if (name != "cover_wall1") continue;
        eastEnd = position.x + 1.8f;
        wallY = position.y;
    }
    ASSERT_NE(eastEnd, 0.0f) << "the sample wall";
    EXPECT_GT(std::stof(m[1]), eastEnd + 0.3f) << "past the wall's end, his body clear of it";
    EXPECT_GT(std::stof(m[2]), wallY) << "on the side he took cover from";

    // At the wall's end the mouse turns the view as it does out of cover: 16 moves of 40 turn it
    // well away from the guard in the picture's middle, more than a quarter turn. (The turned
    // view's picture cannot tell the guard from player1, who wears the same colours and whom
    // the wall behind now keeps in front of the eye, so the turn is read from the view itself.)
    std::string turnKeys = settle + "200 key_up DIK_D\n215 key_down DIK_F12\n216 key_up DIK_F12\n";
    for (int frame = 220; frame < 236; ++frame) turnKeys += std::to_string(frame) + " mouse_move 40 0\n";
    std::ofstream(base_ / "turn.txt") << turnKeys << "245 key_down DIK_F12\n246 key_up DIK_F12\n";
    fs::remove_all(shots);
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=250 inputscript=turn.txt calllog=turn-calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    EXPECT_GT(samplePictureShare(shots / "screen_0000.bmp", 0.43f, 0.53f, 0.3f, 0.65f, sampleIsShirt), 0.1f)
        << "the guard before";
    float yaw[2] = {0.0f, 0.0f};
    int found = 0;
    for (const SampleViewFrame& f : sampleViewFrames(base_ / "turn-calls.txt")) {
        const int i = f.frame == 215 ? 0 : f.frame == 245 ? 1 : -1;
        if (i < 0) continue;
        yaw[i] = std::atan2(f.dir.y, f.dir.x) * 57.29578f;
        found |= 1 << i;
    }
    ASSERT_EQ(found, 3) << "the view at both pictures";
    const float turned = std::fabs(std::remainder(yaw[1] - yaw[0], 360.0f));
    EXPECT_GT(turned, 90.0f) << "turned away from the guard: " << yaw[0] << " then " << yaw[1];
}

// Cover at every kind of wall a player can take it at: the first room's own south wall (settled
// at its middle, then shuffled left into the room's corner, leant out there and fired), both ends
// of the sample wall (its west end 0.8 from the room's wall) and a corner settled in directly (the
// hall's west wall by its south corner). Each picture shows player1 (his shirt and skin) and looks
// along the wall or past its end: not bricks to every edge, as a view left on the wall behind him
// (his face to the camera) or turned into a corner showed, nor mostly bricks.
TEST_F(SampleTreeRun, TheCoverViewShowsPlayer1AndLooksAlongTheWallAtEveryWall) {
    struct Wall {
        const char* name;
        std::string keys;
        int frames;
    };
    // Q takes cover where the turn has put the aim, the key shuffles to the wall's end, the right
    // button leans out and the left fires; a picture settled, at the end, leant out and after the
    // shot. Q comes early enough for the view's own turn along the wall (4.2 degrees a frame, up
    // to 130 degrees at the south wall) to be through by the first picture.
    const auto alongTo = [](const char* turn, const char* key) {
        return std::string("30 mouse_move ") + turn + " 0\n40 key_down DIK_Q\n42 key_up DIK_Q\n" +
               "125 key_down DIK_F12\n126 key_up DIK_F12\n130 key_down " + key +
               "\n225 key_down DIK_F12\n226 key_up DIK_F12\n230 key_up " + key +
               "\n240 mouse_down right\n255 key_down DIK_F12\n256 key_up DIK_F12\n258 mouse_down left\n"
               "259 mouse_up left\n260 mouse_up right\n270 key_down DIK_F12\n271 key_up DIK_F12\n";
    };
    // The south wall's turn takes his walk there clear of the sample wall's east end, which
    // stops him. In the corner he takes cover by the doorway and slides along the hall's west wall
    // until about frame 145, and the view then turns 164 degrees to look along that wall, through
    // by frame 186: the first picture there is of the settled view.
    const Wall walls[] = {
        {"the south wall's middle, then its corner", alongTo("560", "DIK_A"), 280},
        {"the sample wall's east end", alongTo("650", "DIK_D"), 280},
        {"the sample wall's west end", alongTo("650", "DIK_A"), 280},
        {"a corner",
         "30 mouse_move 570 0\n40 key_down DIK_A\n95 key_up DIK_A\n100 key_down DIK_Q\n102 key_up DIK_Q\n"
         "190 key_down DIK_F12\n191 key_up DIK_F12\n220 key_down DIK_F12\n221 key_up DIK_F12\n",
         230},
    };
    const fs::path folder = base_ / "user" / "SCREENSHOT";
    for (const Wall& wall : walls) {
        fs::remove_all(folder);
        std::ofstream(base_ / "cover.txt") << wall.keys;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=cover.txt width=400,height=300 frames=" +
                          std::to_string(wall.frames),
                      &output),
                  0)
            << output;
        int pictures = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const fs::path& file = entry.path();
            const std::string where = std::string(wall.name) + " " + file.filename().string();
            ++pictures;
            // The cover's view looks along the wall past him: in a corner the eye stands beside his
            // head and he may be out of the picture, but he never fills it.
            EXPECT_LT(samplePictureShare(file, 0.0f, 1.0f, 0.0f, 0.85f, sampleIsHim), 0.3f) << where << ": player1";
            EXPECT_LT(samplePictureShare(file, 0.0f, 1.0f, 0.0f, 1.0f, sampleIsBrick), 0.65f) << where << ": bricks";
            // Some edge of the picture (its sides, its top, the band above the HUD) is mostly not
            // bricks. Leant out (the third picture of a wall's four, half a second into the lean) he
            // has turned to his aim and the view has settled lower, as it does once he stands to his
            // aim, so the room's wall takes more of the top edge there. After the shot (the fourth)
            // his arm stays held out at the crosshair, which the cover view keeps off the middle of
            // the picture as it does his body, standing the view a little further round: so there.
            // The floor's pale squares pass for the bricks' colour and are no wall: the cover view
            // looks a little down past him, and the band above the HUD is floor.
            const bool leant =
                wall.frames == 280 && (file.filename() == "screen_0002.bmp" || file.filename() == "screen_0003.bmp");
            const auto wallBrick = [](const unsigned char* p) { return sampleIsBrick(p) && !sampleIsFloorGrey(p); };
            const float edges[] = {samplePictureShare(file, 0.0f, 0.1f, 0.0f, 0.85f, wallBrick),
                                   samplePictureShare(file, 0.9f, 1.0f, 0.0f, 0.85f, wallBrick),
                                   samplePictureShare(file, 0.0f, 1.0f, 0.0f, 0.1f, wallBrick),
                                   samplePictureShare(file, 0.0f, 1.0f, 0.75f, 0.85f, wallBrick)};
            EXPECT_LT(*std::min_element(std::begin(edges), std::end(edges)), leant ? 0.45f : 0.4f)
                << where << ": bricks to every edge";
        }
        EXPECT_EQ(pictures, wall.frames == 280 ? 4 : 2) << wall.name;
    }
}

// The values of one call's lines in a run's call log, in order.
std::vector<float> sampleCallValues(const fs::path& callLog, const std::string& call) {
    std::vector<float> values;
    std::ifstream in(callLog);
    const std::string prefix = call + " ";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) values.push_back(std::stof(line.substr(prefix.size())));
    }
    return values;
}

// Leant out at the south wall's corner, the view is close behind player1's shoulder: the shot
// fired once the lean is through has its trail start ahead of the eye (at the pistol), not from
// a point behind the eye, which showed as a streak from the picture's left edge.
TEST_F(SampleTreeRun, LeaningOutAtTheWallsEndTheShotsTrailStartsAheadOfTheEye) {
    std::ofstream(base_ / "lean.txt") << "30 mouse_move 570 0\n60 key_down DIK_Q\n62 key_up DIK_Q\n"
                                         "120 key_down DIK_A\n230 key_up DIK_A\n240 mouse_down right\n"
                                         "275 mouse_down left\n276 mouse_up left\n290 mouse_up right\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=295 inputscript=lean.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<float> ahead =
        sampleCallValues(base_ / "calls.txt", "HITFX player's trail starts ahead of the eye");
    // The shot's is the first; a ricochet's starts where the bullet struck.
    ASSERT_FALSE(ahead.empty());
    // The pistol is held out about an arm's length before the eye.
    EXPECT_GT(ahead[0], 0.2f) << ahead.size() << " trails";
    EXPECT_LT(ahead[0], 1.5f);
}

// The pad's aim stick held full over: the view's turn a frame grows as the stick's acceleration
// timer fills (the sample's pad set fills it in 1.25 s, to half as fast again), then holds.
TEST_F(SampleTreeRun, ThePadsAimStickHeldFullOverTurnsTheViewFasterUntilItsTimerIsFull) {
    std::ofstream(base_ / "pad.txt") << "2 pad_attach\n60 pad_axis 0 z 65535\n130 pad_axis 0 z 32767\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 keyboard=off frames=140 inputscript=pad.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    // The view's heading, frame by frame, as the camera's line gives its direction.
    std::vector<float> headings;
    std::ifstream in(base_ / "calls.txt");
    for (std::string line; std::getline(in, line);) {
        float eye[3], dir[3];
        if (std::sscanf(line.c_str(), "CAMERA eye %f %f %f dir %f %f %f", &eye[0], &eye[1], &eye[2], &dir[0], &dir[1],
                        &dir[2]) == 6) {
            headings.push_back(std::atan2(dir[0], dir[1]) * 57.29578f);
        }
    }
    ASSERT_GT(headings.size(), 130u);
    std::vector<float> turns;
    for (size_t i = 1; i < headings.size(); ++i) {
        turns.push_back(std::fabs(std::fmod(headings[i] - headings[i - 1] + 540.0f, 360.0f) - 180.0f));
    }
    // The frames the stick is held over: those that turn.
    std::vector<float> held;
    for (const float turn : turns) {
        if (turn > 1.0f) held.push_back(turn);
    }
    ASSERT_GE(held.size(), 60u) << "frames the stick turned the view";
    const float first = held.front();
    const float last = held[held.size() - 2];
    EXPECT_GT(last, first * 1.35f) << "the turn a frame grows as the timer fills: " << first << " to " << last;
    for (size_t i = 1; i + 1 < held.size(); ++i) {
        EXPECT_GE(held[i], held[i - 1] - 0.05f) << "the turn a frame never falls while the stick is held, frame " << i;
    }
    // Full from 1.25 s on (the second half second of the hold turns alike).
    EXPECT_NEAR(held[held.size() - 2], held[held.size() - 10], 0.05f) << "the turn holds once the timer is full";
}

// The drawn gun's angle off the aim, frame by frame, of each lean out in a call log: a lean runs
// from its sub-state (18 or 19) to the lean back's (20 or 21).
std::vector<std::vector<float>> sampleLeanGunFrames(const fs::path& callLog) {
    std::vector<std::vector<float>> leans;
    std::ifstream in(callLog);
    const std::string gun = "PLAYER leant out, the drawn gun off the aim ";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("PLAYER cover 18 ", 0) == 0 || line.rfind("PLAYER cover 19 ", 0) == 0) leans.emplace_back();
        if (line.rfind(gun, 0) == 0 && !leans.empty()) leans.back().push_back(std::stof(line.substr(gun.size())));
    }
    return leans;
}

// Leant out at a wall's end the view looks past player1's shoulder at what he aims at, and he
// points the gun there: at both ends of the sample wall (its west end 0.8 from the room's wall),
// in the corner of the first room's south and west walls, in the hall's north-east corner and at
// the yard's east wall by the store's doorway, and leant out a second time at the sample wall's
// west end. A picture once the lean is through has no more than a little of his shirt or sleeve
// in the middle fifth around the crosshair (his back filled it), the shot fired leant out has its
// trail start ahead of the eye, and the shot is aimed straight ahead of his body, his gun arm
// pointing at its target. On every frame of every lean, from its first, the drawn pistol points
// within 10 degrees of the point under the crosshair: the arms hung through a lean after the
// first, the pistol pointing at the floor or behind him, the first pointed the pistol from his
// middle, not from where he holds it, and for the lean's first half second he faced out from the
// wall with the pistol held ready, 20 to 60 degrees off the aim. In the hall's corner and by the
// store's doorway the point under the crosshair lies on the crossing wall, a metre or less from
// the pistol: there too every frame is judged.
TEST_F(SampleTreeRun, LeantOutAtAWallsEndTheViewLooksPastHimAndHisGunPointsAtTheAim) {
    struct Wall {
        const char* name;
        std::string keys;
        int lean;  // the frame the right button goes down
        // Leant out and back once before the lean that fires (both leans are judged).
        bool twice;
    };
    const auto inFirstRoom = [](const char* turn, const char* key) {
        return std::string("30 mouse_move ") + turn + " 0\n60 key_down DIK_Q\n62 key_up DIK_Q\n120 key_down " + key +
               "\n230 key_up " + key + "\n";
    };
    const Wall walls[] = {
        {"the sample wall's west end", inFirstRoom("650", "DIK_A"), 240, false},
        {"the sample wall's west end, leant out again", inFirstRoom("650", "DIK_A"), 240, true},
        {"the sample wall's east end", inFirstRoom("650", "DIK_D"), 240, false},
        {"the south and west walls' corner", inFirstRoom("560", "DIK_A"), 240, false},
        {"the hall's north-east corner",
         "3 mouse_move 33 0\n100 key_down DIK_W\n228 key_up DIK_W\n261 key_down DIK_W\n261 key_down DIK_A\n"
         "330 key_up DIK_W\n330 key_up DIK_A\n335 key_down DIK_Q\n336 key_up DIK_Q\n395 key_down DIK_D\n"
         "440 key_up DIK_D\n",
         450, false},
        {"the yard's east wall by the store's doorway",
         yardRouteToTheDoorway() +
             "520 key_down DIK_W\n700 key_up DIK_W\n705 key_down DIK_D\n770 key_up DIK_D\n775 key_down DIK_Q\n"
             "776 key_up DIK_Q\n820 key_down DIK_D\n930 key_up DIK_D\n",
         940, false},
    };
    const fs::path folder = base_ / "user" / "SCREENSHOT";
    for (const Wall& wall : walls) {
        fs::remove_all(folder);
        const int lean = wall.twice ? wall.lean + 70 : wall.lean;
        const int click = lean + 60;
        std::ofstream script(base_ / "lean.txt");
        script << wall.keys;
        if (wall.twice) script << wall.lean << " mouse_down right\n" << wall.lean + 30 << " mouse_up right\n";
        script << lean << " mouse_down right\n"
               << click << " mouse_down left\n"
               << click + 1 << " mouse_up left\n"
               << click + 2 << " key_down DIK_F12\n"
               << click + 3 << " key_up DIK_F12\n"
               << click + 10 << " mouse_up right\n";
        script.close();
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 calllog=calls.txt inputscript=lean.txt" +
                          std::string(kSmallWindow) + " frames=" + std::to_string(click + 12),
                      &output),
                  0)
            << wall.name << "\n"
            << output;
        const fs::path picture = folder / "screen_0000.bmp";
        EXPECT_LT(samplePictureShare(picture, 0.4f, 0.6f, 0.4f, 0.6f, sampleIsShirt), 0.4f)
            << wall.name << ": his shirt over the crosshair";
        const std::vector<std::vector<float>> leans = sampleLeanGunFrames(base_ / "calls.txt");
        EXPECT_EQ(leans.size(), wall.twice ? 2u : 1u) << wall.name << ": leans out";
        for (size_t n = 0; n < leans.size(); ++n) {
            EXPECT_GT(leans[n].size(), 25u) << wall.name << ": frames of lean " << n + 1;
            for (size_t f = 0; f < leans[n].size(); ++f) {
                if (leans[n][f] >= 0.0f && leans[n][f] <= 10.0f) continue;
                ADD_FAILURE() << wall.name << ": lean " << n + 1 << " frame " << f + 1 << " the drawn pistol points "
                              << leans[n][f] << " degrees off the aim";
                break;
            }
        }
        const std::vector<float> ahead =
            sampleCallValues(base_ / "calls.txt", "HITFX player's trail starts ahead of the eye");
        const std::vector<float> aimed = sampleCallValues(base_ / "calls.txt", "PLAYER aims from cover");
        const std::vector<float> gun = sampleCallValues(base_ / "calls.txt", "PLAYER's gun points off the aim");
        if (ahead.empty() || aimed.size() != 1 || gun.size() != 1) {
            ADD_FAILURE() << wall.name << ": one shot leant out, its trail and aim in the call log";
            continue;
        }
        EXPECT_GT(ahead[0], 0.2f) << wall.name << ": the trail starts ahead of the eye";
        EXPECT_LT(std::fabs(std::remainder(aimed[0], 360.0f)), 20.0f) << wall.name << ": aimed ahead of his body";
        EXPECT_GE(gun[0], 0.0f) << wall.name;
        EXPECT_LT(gun[0], 10.0f) << wall.name << ": his gun arm points at the aim";
    }
}

// Clicks in a lean's first frames, at both ends of the sample wall: each finds his gun arm
// pointing within 10 degrees of what the crosshair covers, and none lets a shot leave before the
// lean's shot hold lifts (95% of the lean), so no shot leaves off the aim or out of his back. A
// click six frames into a lean found the arm 37 degrees off the aim, the pistol still held ready.
TEST_F(SampleTreeRun, ClicksInALeansFirstFramesFindTheGunOnTheAimAndFireNothingOffIt) {
    for (const char* key : {"DIK_A", "DIK_D"}) {
        std::ostringstream script;
        script << "30 mouse_move 650 0\n60 key_down DIK_Q\n62 key_up DIK_Q\n120 key_down " << key << "\n230 key_up "
               << key << "\n240 mouse_down right\n";
        for (const int frame : {243, 247, 252, 258})
            script << frame << " mouse_down left\n" << frame + 1 << " mouse_up left\n";
        std::ofstream(base_ / "lean.txt") << script.str();
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 calllog=calls.txt inputscript=lean.txt frames=262" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << key << "\n"
            << output;
        const std::vector<float> arm = sampleCallValues(base_ / "calls.txt", "PLAYER's gun points off the aim");
        EXPECT_EQ(arm.size(), 4u) << key << ": the clicks leant out";
        for (size_t n = 0; n < arm.size(); ++n) {
            EXPECT_GE(arm[n], 0.0f) << key << " click " << n + 1;
            EXPECT_LT(arm[n], 10.0f) << key << " click " << n + 1 << ": his gun arm points at the aim";
        }
        EXPECT_TRUE(sampleCallValues(base_ / "calls.txt", "PLAYER::FireHand").empty()) << key << ": a shot left";
    }
}

// Cover taken by the first room's east wall, aimed at the room's north wall near its corner: the
// slide towards the wall point, held off the wall by a probe's point to his side, is the body's
// own motion, which the walls (and the crates) stop as they stop a walk, so his body never stands
// in the wall (its east wall stands at x = 5 beside its doorway, y -1 to 1, and his body is 0.4
// across from its middle). It had settled him 0.18 past that wall, and a second Q and A then walked
// him on into the hall. Every frame's feet are read from the view's call-log line.
TEST_F(SampleTreeRun, CoverNeverCarriesPlayer1ThroughTheFirstRoomsEastWall) {
    std::ofstream(base_ / "corner.txt") << "30 mouse_move -177 0\n35 key_down DIK_W\n92 key_up DIK_W\n"
                                           "100 mouse_move -170 0\n110 key_down DIK_Q\n112 key_up DIK_Q\n"
                                           "160 key_down DIK_Q\n162 key_up DIK_Q\n200 key_down DIK_A\n"
                                           "260 key_up DIK_A\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=corner.txt frames=270 calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    std::ifstream log(base_ / "calls.txt");
    const std::regex feet("^CAMERA eye .* feet (\\S+) (\\S+) ");
    int frames = 0, inTheWall = 0;
    std::string first;
    for (std::string line; std::getline(log, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, feet)) continue;
        ++frames;
        // How far his middle stands from the wall (x = 5 beside the doorway, its jambs at y = -1, 1).
        const float x = std::stof(m[1]), y = std::stof(m[2]);
        const float along = std::max(0.0f, 1.0f - std::abs(y));
        if (std::hypot(x - 5.0f, along) < 0.35f) {
            if (inTheWall++ == 0) first = m[1].str() + " " + m[2].str();
        }
    }
    EXPECT_GT(frames, 200) << "the view's lines of the run";
    EXPECT_EQ(inTheWall, 0) << "frames with player1 in the east wall, the first at " << first;
}

// Near the walls the view keeps player1: after the hall's cutscene he steps back, turns left and
// walks into the hall's corner by the yard's wall, where the view is turned right round four
// times (swinging the eye behind both walls), then he side-steps along the wall and walks on. In
// every picture, one each sixth of a second, his shirt or skin shows: the eye pulled in to the
// look-at beside him had left him out of the picture, looking past him at the wall.
TEST_F(SampleTreeRun, TheViewKeepsPlayer1InSightInTheHallsCornerAndAlongItsWalls) {
    std::string keys =
        "3 mouse_move 33 0\n100 key_down DIK_W\n228 key_up DIK_W\n261 key_down DIK_S\n285 key_up DIK_S\n"
        "290 mouse_move -150 0\n295 key_down DIK_W\n";
    const std::map<int, std::string> moves = {
        {400, "key_up DIK_W"},     {405, "mouse_move 200 0"}, {410, "mouse_move 200 0"}, {415, "mouse_move 200 0"},
        {420, "mouse_move 200 0"}, {430, "key_down DIK_A"},   {470, "key_up DIK_A"},     {475, "mouse_move -300 0"},
        {480, "key_down DIK_W"},   {520, "key_up DIK_W"}};
    for (int frame = 400; frame <= 520; frame += 5) {
        if (const auto move = moves.find(frame); move != moves.end())
            keys += std::to_string(frame) + " " + move->second + "\n";
        keys += std::to_string(frame) + " key_down DIK_F12\n" + std::to_string(frame + 1) + " key_up DIK_F12\n";
    }
    std::ofstream(base_ / "corner.txt") << keys;
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=corner.txt width=320,height=240 frames=525 "
                  "viewcheck=on calllog=view.txt",
                  &output),
              0)
        << output;
    EXPECT_EQ(std::distance(fs::directory_iterator(base_ / "user" / "SCREENSHOT"), fs::directory_iterator{}), 25);
    const std::map<int, SampleViewSees> view = sampleViewSees(base_ / "view.txt");
    for (int frame = 400; frame <= 520; frame += 5)
        sampleExpectViewClearOfHim(view, frame, "frame " + std::to_string(frame));
}

namespace {

// Why the stretch from a to b does not stay in the open ("" when it does): it leaves the rooms,
// goes from one room into the next other than through a doorway, or crosses standing furniture.
std::string sampleStretchFault(const SampleLevelShape& shape, const VEC3& a, const VEC3& b) {
    const VEC3 d{b.x - a.x, b.y - a.y, b.z - a.z};
    const int steps = std::max(1, static_cast<int>(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) / 0.02f));
    int lastRoom = -1;
    VEC3 last = a;
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const VEC3 p{a.x + d.x * t, a.y + d.y * t, a.z + d.z * t};
        int room = -1;
        for (size_t r = 0; r < shape.rooms.size() && room < 0; ++r) {
            if (shape.rooms[r].second.holds(p, -1e-3f)) room = static_cast<int>(r);
        }
        const auto inDoorway = [&](const VEC3& q) {
            return std::any_of(shape.doorways.begin(), shape.doorways.end(),
                               [&](const SampleBox& box) { return box.holds(q, 0.02f); });
        };
        if (room < 0 && !inDoorway(p)) return "leaves the rooms";
        // (A body inside the furniture is its own fault, not the view's: he can walk into the
        // standing wall, and the view is placed from inside it then.)
        for (const SampleBox& solid : shape.solids) {
            if (solid.holds(p) && !solid.holds(a, 0.35f)) return "crosses furniture";
        }
        if (room >= 0 && lastRoom >= 0 && room != lastRoom &&
            !inDoorway(VEC3{(p.x + last.x) * 0.5f, (p.y + last.y) * 0.5f, (p.z + last.z) * 0.5f})) {
            return "goes through the wall from " + shape.rooms[lastRoom].first + " to " + shape.rooms[room].first;
        }
        if (room >= 0) lastRoom = room;
        last = p;
    }
    return {};
}

// A stretch of frames of one place or move, and what it asks of them.
struct SampleViewRow {
    std::string name;
    int from = 0;
    int to = 0;
    int stillFrom = 1 << 30;  // from this frame on he stands still
    bool cramped = false;     // in cover at an end with a crossing wall close beyond it
};

bool sampleInBody(const VEC3& p, const VEC3& feet) {
    const float across = std::hypot(p.x - feet.x, p.y - feet.y);
    return across < 0.3f && p.z > feet.z && p.z < feet.z + 1.85f;
}

// What the row's frames do wrong, one line each.
std::vector<std::string> sampleViewFaults(const SampleLevelShape& shape, const std::vector<SampleViewFrame>& frames,
                                          const SampleViewRow& row) {
    std::vector<std::string> faults;
    const SampleViewFrame* before = nullptr;
    // Frames since he began to lean out: the lean and the view's ease over his shoulder take
    // half a second, and only then is he out, with a shot to take.
    int leaning = 0;
    for (const SampleViewFrame& f : frames) {
        if (f.frame < row.from || f.frame > row.to) continue;
        leaning = f.cover == 18 || f.cover == 19 ? leaning + 1 : 0;
        const std::string at = row.name + " frame " + std::to_string(f.frame) + ": ";
        // The views that follow him: a cutscene's camera is placed by its maker.
        if (f.mode != 1 && f.mode != 4 && !f.wumo) {
            before = nullptr;
            continue;
        }
        const VEC3 body = f.mode == 4 ? f.feet : f.from;
        const std::string stretch = sampleStretchFault(shape, f.from, f.eye);
        if (!stretch.empty()) faults.push_back(at + "his head to the eye " + stretch);
        for (const VEC3& other : f.bodies) {
            if (sampleInBody(f.eye, other)) faults.push_back(at + "the eye is in a character");
        }
        if (f.mode != 4 && sampleInBody(f.eye, f.feet)) faults.push_back(at + "the eye is in his body");
        if (f.mode == 4 && std::hypot(f.eye.x - f.feet.x, f.eye.y - f.feet.y) < 0.6f && f.eye.z < f.feet.z + 0.6f)
            faults.push_back(at + "the eye is in his fallen body");
        const VEC3 v{body.x - f.eye.x, body.y - f.eye.y, body.z - f.eye.z};
        const float along = v.x * f.dir.x + v.y * f.dir.y + v.z * f.dir.z;
        const float flat = std::hypot(f.dir.x, f.dir.y);
        const VEC3 right = flat > 1e-4f ? VEC3{-f.dir.y / flat, f.dir.x / flat, 0.0f} : VEC3{1.0f, 0.0f, 0.0f};
        const VEC3 up{f.dir.y * right.z - f.dir.z * right.y, f.dir.z * right.x - f.dir.x * right.z,
                      f.dir.x * right.y - f.dir.y * right.x};
        const float side = v.x * right.x + v.y * right.y + v.z * right.z;
        const float high = v.x * up.x + v.y * up.y + v.z * up.z;
        // 1.2 radians across a 4:3 picture. Close to him (his back to a wall) the eye stands
        // beside his head, and he may be at the edge of the picture or out of it.
        const bool away = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) >= 1.5f;
        if (away && (along < 0.1f || std::fabs(side) > along * 0.684f || std::fabs(high) > along * 0.513f))
            faults.push_back(at + "his head is outside the picture");
        if (leaning > 15) {
            for (float t = 0.1f; t < 10.0f; t += 0.02f) {
                if (sampleInBody(VEC3{f.eye.x + f.dir.x * t, f.eye.y + f.dir.y * t, f.eye.z + f.dir.z * t}, f.feet)) {
                    faults.push_back(at + "leant out, the crosshair is on his body");
                    break;
                }
            }
        }
        if (before != nullptr && f.frame > row.stillFrom && before->frame >= row.stillFrom) {
            const float cosine =
                std::clamp(f.dir.x * before->dir.x + f.dir.y * before->dir.y + f.dir.z * before->dir.z, -1.0f, 1.0f);
            if (std::acos(cosine) > 0.017453292f) faults.push_back(at + "standing still, the view turns");
        }
        before = &f;
    }
    return faults;
}

// The places and keys of a run that puts player1 at each wall of the sample level, and its rows.
struct SampleViewTour {
    std::ostringstream places;
    std::ostringstream keys;
    std::vector<SampleViewRow> rows;
    int frame = 0;
};

// Cover at a wall's end: placed facing the wall a step from it and from the end, the cover key,
// the key along the wall towards the end (A to his left, his back to the wall), the lean, and out
// of cover again. `along` is his left, `out` the wall's face into the room.
void sampleCoverRow(SampleViewTour* tour, const std::string& name, const VEC3& at, const VEC3& out, bool left,
                    bool cramped) {
    const float heading = std::fmod(std::atan2(-out.x, -out.y) * 57.29578f + 360.0f, 360.0f);
    const int f = tour->frame;
    tour->rows.push_back(SampleViewRow{name, f + 2, f + 199, 1 << 30, cramped});
    tour->places << f << " " << at.x << " " << at.y << " " << heading << "\n";
    const char* key = left ? "DIK_A" : "DIK_D";
    // The cover key is taken once the placed view has come round behind him.
    tour->keys << f + 10 << " key_down DIK_Q\n"
               << f + 12 << " key_up DIK_Q\n"
               << f + 50 << " key_down " << key << "\n"
               << f + 100 << " key_up " << key << "\n"
               << f + 105 << " mouse_down right\n"
               << f + 150 << " mouse_up right\n"
               << f + 160 << " key_down DIK_Q\n"
               << f + 162 << " key_up DIK_Q\n";
    tour->frame += 200;
}

// The rows made from the level's own walls: for each room, the middle of each wall and each
// corner (a corner is both its walls' ends), eight headings, a quick turn and standing; cover at
// both ends of each room wall (cornerCover) and of each face of the standing furniture (wallCover).
SampleViewTour sampleViewTour(const SampleLevelShape& shape, bool standing, bool cornerCover, bool wallCover) {
    SampleViewTour tour;
    // The hall's trigger plays its cutscene the first time he is there: over before the rows.
    tour.places << "40 12 0 90\n";
    tour.frame = 200;
    const float kOff = 0.45f;   // from a wall: he stands against it
    const float kCover = 1.0f;  // where he takes cover from, off the wall and the wall's end
    struct Face {
        const char* side;
        VEC3 out;  // into the room
    };
    const Face faces[4] = {{"south", {0, 1, 0}}, {"north", {0, -1, 0}}, {"west", {1, 0, 0}}, {"east", {-1, 0, 0}}};
    for (const auto& [name, box] : shape.rooms) {
        const float xs[3] = {box.lo.x + kOff, (box.lo.x + box.hi.x) * 0.5f, box.hi.x - kOff};
        const float ys[3] = {box.lo.y + kOff, (box.lo.y + box.hi.y) * 0.5f, box.hi.y - kOff};
        for (int i = 0; i < 3 && standing; ++i) {
            for (int j = 0; j < 3; ++j) {
                if (i == 1 && j == 1) continue;
                std::ostringstream where;
                where << name << " at (" << xs[i] << ", " << ys[j] << ")";
                SampleViewRow row{where.str(), tour.frame + 2, 0};
                for (int h = 0; h < 8; ++h) {
                    tour.places << tour.frame << " " << xs[i] << " " << ys[j] << " " << h * 45 << "\n";
                    tour.frame += 8;
                }
                // The quick turn, then standing: the eye eases out to where the turn lets it
                // stand (the collision's spring) within half a second, and holds there.
                tour.keys << tour.frame << " mouse_move 420 0\n";
                row.stillFrom = tour.frame + 15;
                tour.frame += 45;
                row.to = tour.frame - 1;
                tour.rows.push_back(row);
            }
        }
        for (const Face& face : faces) {
            for (int end = 0; end < 2 && cornerCover; ++end) {
                const VEC3 along{-face.out.y, face.out.x, 0.0f};
                const float sign = end == 0 ? 1.0f : -1.0f;
                const VEC3 middle{(box.lo.x + box.hi.x) * 0.5f, (box.lo.y + box.hi.y) * 0.5f, 0.0f};
                const VEC3 half{(box.hi.x - box.lo.x) * 0.5f, (box.hi.y - box.lo.y) * 0.5f, 0.0f};
                const float halfAlong = std::fabs(along.x) > 0.5f ? half.x : half.y;
                const float halfOut = std::fabs(face.out.x) > 0.5f ? half.x : half.y;
                const VEC3 at{middle.x + along.x * sign * (halfAlong - kCover) - face.out.x * (halfOut - kCover),
                              middle.y + along.y * sign * (halfAlong - kCover) - face.out.y * (halfOut - kCover), 0.0f};
                sampleCoverRow(&tour, name + " " + face.side + " wall's " + (end == 0 ? "left" : "right") + " end", at,
                               face.out, end == 0, true);
            }
        }
    }
    for (const SampleBox& solid : shape.solids) {
        for (const Face& face : faces) {
            // The long faces of a standing wall: its out is across its thin side.
            const VEC3 size{solid.hi.x - solid.lo.x, solid.hi.y - solid.lo.y, 0.0f};
            const bool acrossX = size.x < size.y;
            if (!wallCover || (std::fabs(face.out.x) > 0.5f) != acrossX) continue;
            for (int end = 0; end < 2; ++end) {
                const VEC3 along{-face.out.y, face.out.x, 0.0f};
                const float sign = end == 0 ? 1.0f : -1.0f;
                const VEC3 middle{(solid.lo.x + solid.hi.x) * 0.5f, (solid.lo.y + solid.hi.y) * 0.5f, 0.0f};
                const float halfAlong = (acrossX ? size.y : size.x) * 0.5f;
                const float halfOut = (acrossX ? size.x : size.y) * 0.5f;
                // Opposite the room's faces: the wall's own face looks away from its middle.
                const VEC3 at{middle.x + along.x * sign * (halfAlong - kCover) - face.out.x * (halfOut + kCover),
                              middle.y + along.y * sign * (halfAlong - kCover) - face.out.y * (halfOut + kCover), 0.0f};
                const VEC3 faceOut{-face.out.x, -face.out.y, 0.0f};
                // The end itself, and whether a room's wall stands within a body's width beyond it.
                const VEC3 tip{middle.x + along.x * sign * halfAlong, middle.y + along.y * sign * halfAlong, 0.0f};
                const bool cramped = std::any_of(shape.rooms.begin(), shape.rooms.end(), [&](const auto& room) {
                    const SampleBox& r = room.second;
                    return r.holds(VEC3{tip.x, tip.y, 1.0f}) &&
                           std::min({tip.x - r.lo.x, r.hi.x - tip.x, tip.y - r.lo.y, r.hi.y - tip.y}) < 1.0f;
                });
                sampleCoverRow(&tour,
                               std::string("the standing wall's ") + face.side + " face, its " +
                                   (end == 0 ? "right" : "left") + " end",
                               at, faceOut, end != 0, cramped);
            }
        }
    }
    return tour;
}

// A script of data/input, whole.
std::string sampleDataScript(const char* name) {
    std::ifstream in(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rows' faults, one failure for each row that has any.
int sampleExpectViewRows(const SampleLevelShape& shape, const std::vector<SampleViewFrame>& frames,
                         const std::vector<SampleViewRow>& rows) {
    int failed = 0;
    for (const SampleViewRow& row : rows) {
        const std::vector<std::string> faults = sampleViewFaults(shape, frames, row);
        const auto seen = std::count_if(frames.begin(), frames.end(), [&](const SampleViewFrame& f) {
            return f.frame >= row.from && f.frame <= row.to && (f.mode == 1 || f.mode == 4 || f.wumo);
        });
        EXPECT_GT(seen, (row.to - row.from) / 2) << row.name << ": frames of the follow view logged";
        if (faults.empty()) continue;
        ++failed;
        ADD_FAILURE() << faults.size() << " faults, first: " << faults.front() << "; last: " << faults.back();
    }
    return failed;
}

}  // namespace

// The view tried everywhere in the sample level, at places made from its own walls: player1 put
// at the middle and the corners of each room's walls (a corner is both its walls' ends), turned
// to each of eight headings, then turned quickly and left standing; taking cover at both ends of
// each wall, shuffling to the end and leaning out; and the moves the view met worst (a corner
// after turns, backing into walls, the death view by a wall, the WUMO move, a door shutting
// behind him). In every frame of player1's own view: the stretch from his head to the eye stays
// in the open, the eye is outside every body, his head is in the picture, leant out the
// crosshair is not on him, and standing still the view holds (less than a degree a frame).
TEST_F(SampleTreeRun, TheViewStandsInTheOpenAndShowsPlayer1EverywhereInTheLevel) {
    const SampleLevelShape shape = sampleLevelShape(tools::sampleLevelDescription());
    ASSERT_EQ(shape.rooms.size(), 5u);
    ASSERT_EQ(shape.solids.size(), 1u) << "the standing cover wall";
    SampleViewTour tour = sampleViewTour(shape, true, true, true);
    std::ofstream(base_ / "places.txt") << tour.places.str();
    std::ofstream(base_ / "keys.txt") << tour.keys.str();
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 placescript=places.txt inputscript=keys.txt calllog=calls.txt"
                  " frames=" +
                      std::to_string(tour.frame + 5) + kSmallWindow,
                  &output),
              0)
        << output;
    std::vector<SampleViewFrame> frames = sampleViewFrames(base_ / "calls.txt");
    // Leant out at a room's corner (or where a room's wall stands just past the end) he leans
    // towards the crossing wall, where the lean does not carry him: the corner test below tries
    // those rows. At an end open beyond, the crosshair must be clear of him.
    int leantInTheOpen = 0;
    for (SampleViewFrame& f : frames) {
        const bool leant = f.cover == 18 || f.cover == 19;
        const auto row = std::find_if(tour.rows.begin(), tour.rows.end(),
                                      [&](const SampleViewRow& r) { return f.frame >= r.from && f.frame <= r.to; });
        if (!leant || row == tour.rows.end()) continue;
        if (!row->cramped) {
            ++leantInTheOpen;
        } else {
            f.cover = -2;  // in cover at a corner: every check but the crosshair's
        }
    }
    EXPECT_GT(leantInTheOpen, 40) << "frames leant out at an open end";
    EXPECT_EQ(sampleExpectViewRows(shape, frames, tour.rows), 0) << "of " << tour.rows.size() << " rows";

    // The moves the view met worst, each played as a player would.
    struct Move {
        const char* name;
        const char* level;
        std::string keys;
        int frames;
        int stillFrom;
    };
    const std::string toHall = "3 mouse_move 33 0\n100 key_down DIK_W\n228 key_up DIK_W\n";
    const Move moves[] = {
        {"turned four times in the first room's north-east corner", "s01",
         "5 key_down DIK_A\n58 key_up DIK_A\n58 key_down DIK_W\n105 key_up DIK_W\n112 mouse_move 150 0\n"
         "120 mouse_move 150 0\n128 mouse_move 150 0\n136 mouse_move 150 0\n",
         260, 155},
        {"turned four times in the hall's corner by the yard door", "s01",
         toHall + "261 key_down DIK_W\n261 key_down DIK_A\n330 key_up DIK_W\n330 key_up DIK_A\n340 mouse_move 150 0\n"
                  "348 mouse_move 150 0\n356 mouse_move 150 0\n364 mouse_move 150 0\n",
         440, 380},
        {"turning at the fight's hall wall", "s02",
         "3 mouse_move 33 0\n3 key_down DIK_S\n3 key_down DIK_D\n43 key_up DIK_S\n43 key_up DIK_D\n45 key_down DIK_S\n"
         "100 key_up DIK_S\n150 key_down DIK_W\n214 key_up DIK_W\n218 key_down DIK_S\n250 key_up DIK_S\n"
         "260 mouse_move 150 0\n270 mouse_move 150 0\n280 mouse_move 150 0\n290 mouse_move 150 0\n"
         "300 mouse_move 150 0\n310 mouse_move 150 0\n320 mouse_move 150 0\n330 mouse_move 150 0\n",
         345, 1 << 30},
        {"backed to the first room's west wall", "s02", "5 key_down DIK_S\n60 key_up DIK_S\n", 120, 80},
        {"backing along the hall's north wall", "s02",
         toHall + "261 key_down DIK_A\n310 key_up DIK_A\n312 key_down DIK_S\n400 key_up DIK_S\n", 430, 415},
        {"killed by the hall's guards by its south-east corner", "s01",
         toHall + "261 key_down DIK_W\n261 key_down DIK_D\n330 key_up DIK_W\n330 key_up DIK_D\n", 440, 1 << 30},
        {"into the yard doorway as its door shuts", "s01",
         toHall + "315 key_down DIK_A\n325 key_up DIK_A\n336 key_down DIK_W\n348 key_up DIK_W\n", 470, 380},
        {"the WUMO move on the wounded guard", "s01", sampleDataScript("wumo_victim.txt"), 160, 1 << 30},
        {"in cover by the first room's east wall", "s01",
         "30 mouse_move -177 0\n35 key_down DIK_W\n92 key_up DIK_W\n100 mouse_move -170 0\n110 key_down DIK_Q\n"
         "112 key_up DIK_Q\n160 key_down DIK_Q\n162 key_up DIK_Q\n200 key_down DIK_A\n260 key_up DIK_A\n",
         280, 1 << 30},
        {"behind the crate carried into the hall", "s01",
         toHall + "261 key_down DIK_S\n285 key_up DIK_S\n290 mouse_move -150 0\n", 360, 320},
    };
    for (const Move& move : moves) {
        std::ofstream(base_ / "move.txt") << move.keys;
        ASSERT_EQ(
            run(std::string("data=tree level=places/sample/") + move.level +
                    " inputscript=move.txt calllog=move-calls.txt frames=" + std::to_string(move.frames) + kSmallWindow,
                &output),
            0)
            << move.name << "\n"
            << output;
        const std::vector<SampleViewFrame> played = sampleViewFrames(base_ / "move-calls.txt");
        if (std::string(move.name).find("WUMO") != std::string::npos) {
            EXPECT_GT(std::count_if(played.begin(), played.end(), [](const SampleViewFrame& f) { return f.wumo; }), 20)
                << "frames of the WUMO move's view";
        }
        EXPECT_EQ(sampleExpectViewRows(shape, played, {SampleViewRow{move.name, 1, move.frames, move.stillFrom}}), 0);
    }
}

// Leant out at a room's corner, or where a room's wall stands just past the end, the view looks
// over his shoulder and the crosshair is clear of him: there the lean does not carry him past the
// end, and the look-at stands out from the wall.
TEST_F(SampleTreeRun, LeantOutAtARoomsCornerTheCrosshairIsClearOfHim) {
    const SampleLevelShape shape = sampleLevelShape(tools::sampleLevelDescription());
    SampleViewTour tour = sampleViewTour(shape, false, true, true);
    tour.rows.erase(
        std::remove_if(tour.rows.begin(), tour.rows.end(), [](const SampleViewRow& r) { return !r.cramped; }),
        tour.rows.end());
    std::ofstream(base_ / "places.txt") << tour.places.str();
    std::ofstream(base_ / "keys.txt") << tour.keys.str();
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 placescript=places.txt inputscript=keys.txt calllog=calls.txt"
                  " frames=" +
                      std::to_string(tour.frame + 5) + kSmallWindow,
                  &output),
              0)
        << output;
    EXPECT_EQ(sampleExpectViewRows(shape, sampleViewFrames(base_ / "calls.txt"), tour.rows), 0);
    // The standing wall's west end (a room's wall 0.8 beyond it) and the south wall's west corner.
    for (const char* turn : {"650", "570"}) {
        std::ofstream(base_ / "lean.txt") << "30 mouse_move " << turn
                                          << " 0\n60 key_down DIK_Q\n62 key_up DIK_Q\n120 key_down DIK_A\n"
                                             "230 key_up DIK_A\n240 mouse_down right\n322 mouse_down left\n"
                                             "323 mouse_up left\n335 mouse_up right\n";
        ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=lean.txt calllog=lean-calls.txt frames=340" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        EXPECT_EQ(sampleExpectViewRows(shape, sampleViewFrames(base_ / "lean-calls.txt"),
                                       {SampleViewRow{std::string("leant out after a turn of ") + turn, 1, 340}}),
                  0);
    }
}

namespace {

// A standing object of the sample level, as its own description places it: the box a thing on
// the floor fills (turned about z by a multiple of a quarter turn).
struct SampleStandingObject {
    std::string name;
    SampleBox box;
};

// Every piece of furniture that stands on the floor and stays where the description puts it (its
// type has no mass, or it is a car), boxes from the models' sizes and the sample car's body.
// Crates of a moving type are left out: the thrown crate knocks the stack about, and the
// description does not say where they come to rest.
// With `crates`, the crates that stand on the floor instead (the types with a mass), where the
// description puts them at the start.
std::vector<SampleStandingObject> sampleStandingObjects(const std::string& description, bool crates = false) {
    std::map<std::string, VEC3> boxes;
    std::set<std::string> moving;
    std::set<std::string> cars;
    std::vector<SampleStandingObject> objects;
    std::istringstream in(description);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> w = sampleWords(line);
        if (w.size() < 2) continue;
        if (w[0] == "type" && line.find(" mass=") != std::string::npos) moving.insert(w[1]);
        if (w[0] == "type" && line.find(" kind=5") != std::string::npos) cars.insert(w[1]);
        if (w[0] == "model" && line.find(" box=") != std::string::npos) boxes[w[1]] = sampleTriple(line, "box");
        if (w[0] != "furniture" || w.size() < 4 || (moving.count(w[3]) != 0) != crates) continue;
        const VEC3 at = sampleTriple(line, "pos");
        const VEC3 turn = sampleTriple(line, "rot");
        VEC3 size{};
        VEC3 centre = at;
        if (cars.count(w[3]) != 0) {
            size = tools::sampleCarModel().bodySize;
            centre.z = at.z + size.z * 0.5f;
        } else if (boxes.count(w[3]) != 0) {
            size = boxes[w[3]];
        } else {
            continue;
        }
        if (std::fabs(centre.z - size.z * 0.5f) > 0.05f || turn.x != 0.0f || turn.y != 0.0f) continue;
        const int quarters = static_cast<int>(std::lround(turn.z / 90.0f));
        if (std::fabs(turn.z - quarters * 90.0f) > 0.01f) continue;
        if (quarters % 2 != 0) std::swap(size.x, size.y);
        objects.push_back({w[2], sampleCentredBox(centre, VEC3{size.x * 0.5f, size.y * 0.5f, size.z * 0.5f})});
    }
    return objects;
}

// How far across the floor a point stands from a box's footprint (0 inside it).
float sampleFootprintDistance(const SampleBox& box, const VEC3& p) {
    const float dx = std::max({box.lo.x - p.x, 0.0f, p.x - box.hi.x});
    const float dy = std::max({box.lo.y - p.y, 0.0f, p.y - box.hi.y});
    return std::hypot(dx, dy);
}

// Walks into each object from eight headings, each time placed a step from it facing it and
// walking on for a second and a half; the hall's trigger plays its cutscene the first time he is
// there, over before the rows.
struct SampleWalkInto {
    std::ostringstream places, keys;
    struct Row {
        std::string name;
        int from, to;
    };
    std::vector<Row> rows;
    int frame = 200;
};

void sampleWalkInto(const std::vector<SampleStandingObject>& objects, const SampleLevelShape& shape,
                    SampleWalkInto* walk) {
    walk->places << "40 12 0 90\n";
    for (const SampleStandingObject& o : objects) {
        const VEC3 centre{(o.box.lo.x + o.box.hi.x) * 0.5f, (o.box.lo.y + o.box.hi.y) * 0.5f, 0.0f};
        const VEC3 half{(o.box.hi.x - o.box.lo.x) * 0.5f, (o.box.hi.y - o.box.lo.y) * 0.5f, 0.0f};
        const auto room = std::find_if(shape.rooms.begin(), shape.rooms.end(), [&](const auto& r) {
            return r.second.holds(VEC3{centre.x, centre.y, 1.0f});
        });
        ASSERT_NE(room, shape.rooms.end()) << o.name;
        const SampleBox& inside = room->second;
        for (int h = 0; h < 8; ++h) {
            const float heading = static_cast<float>(h) * 45.0f;
            const VEC3 facing{std::sin(heading * 0.017453292f), std::cos(heading * 0.017453292f), 0.0f};
            const float reach = std::fabs(facing.x) * half.x + std::fabs(facing.y) * half.y + 1.0f;
            // Kept his walk's radius (0.4) from the room's walls: between the room's west wall and the
            // cover wall's west end (0.8 apart) that is where his body touches both, no further in.
            const float x = std::clamp(centre.x - facing.x * reach, inside.lo.x + 0.4f, inside.hi.x - 0.4f);
            const float y = std::clamp(centre.y - facing.y * reach, inside.lo.y + 0.4f, inside.hi.y - 0.4f);
            walk->places << walk->frame << " " << x << " " << y << " " << heading << "\n";
            walk->keys << walk->frame + 5 << " key_down DIK_W\n" << walk->frame + 50 << " key_up DIK_W\n";
            walk->rows.push_back(
                SampleWalkInto::Row{o.name + " from heading " + std::to_string(static_cast<int>(heading)),
                                    walk->frame + 1, walk->frame + 59});
            walk->frame += 60;
        }
    }
}

}  // namespace

// player1 walks into every standing object of the sample level (taken from the level's own
// description: the cover wall and the car) from eight headings. On every frame his body (a
// 0.28 radius about his feet, up to his height) stays out of every object, and so does the
// view's eye.
TEST_F(SampleTreeRun, Player1AndTheViewStayOutOfEveryStandingObjectWalkedInto) {
    const std::string description = tools::sampleLevelDescription();
    const SampleLevelShape shape = sampleLevelShape(description);
    const std::vector<SampleStandingObject> objects = sampleStandingObjects(description);
    std::set<std::string> names;
    for (const SampleStandingObject& o : objects) names.insert(o.name);
    EXPECT_EQ(names, (std::set<std::string>{"cover_wall1", "car1"})) << "the standing objects found";
    SampleWalkInto walk;
    sampleWalkInto(objects, shape, &walk);
    const int frame = walk.frame;
    std::ofstream(base_ / "places.txt") << walk.places.str();
    std::ofstream(base_ / "keys.txt") << walk.keys.str();
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 placescript=places.txt inputscript=keys.txt calllog=calls.txt"
                  " frames=" +
                      std::to_string(frame + 5) + kSmallWindow,
                  &output),
              0)
        << output;
    const std::vector<SampleViewFrame> frames = sampleViewFrames(base_ / "calls.txt");
    for (const SampleWalkInto::Row& row : walk.rows) {
        int seen = 0;
        std::vector<std::string> faults;
        for (const SampleViewFrame& f : frames) {
            if (f.frame < row.from || f.frame > row.to) continue;
            ++seen;
            const std::string at = "frame " + std::to_string(f.frame) + ": ";
            for (const SampleStandingObject& o : objects) {
                const bool level = f.feet.z < o.box.hi.z && f.feet.z + 1.85f > o.box.lo.z;
                if (level && sampleFootprintDistance(o.box, f.feet) < 0.28f)
                    faults.push_back(at + "his body overlaps " + o.name);
                if ((f.mode == 1 || f.mode == 4) && o.box.holds(f.eye, -0.01f))
                    faults.push_back(at + "the eye is inside " + o.name);
            }
        }
        EXPECT_GT(seen, 40) << row.name << ": frames logged";
        EXPECT_TRUE(faults.empty()) << row.name << ": " << faults.size() << " faults, first "
                                    << (faults.empty() ? "" : faults.front());
    }
}

// The crates standing on the floor, walked into the same way from where they stand at the start
// (the thrown crate and his own pushes move them on): the crates are solid to his walk and the
// view's, wherever they have come to rest, so on every frame the drawn game (viewcheck=on) finds
// no crate, or other furniture, holding a point of his body a little inside his walk's radius,
// nor the view's eye.
TEST_F(SampleTreeRun, Player1AndTheViewStayOutOfEveryCrateWalkedInto) {
    exempt(Check::EyeInside,
           "walking into the crates, the view's eye stands inside a crate (crate6) for frames on end: mended with the "
           "view's work");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Drawn twice a frame for 2,000 frames: a sanitized game takes minutes over it, and the walk
    // into the standing objects plays the same steps.
    GTEST_SKIP() << "sanitized";
#endif
    const std::string description = tools::sampleLevelDescription();
    const SampleLevelShape shape = sampleLevelShape(description);
    const std::vector<SampleStandingObject> crates = sampleStandingObjects(description, true);
    EXPECT_GE(crates.size(), 4u) << "the crates found";
    SampleWalkInto walk;
    sampleWalkInto(crates, shape, &walk);
    std::ofstream(base_ / "places.txt") << walk.places.str();
    std::ofstream(base_ / "keys.txt") << walk.keys.str();
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 placescript=places.txt inputscript=keys.txt calllog=calls.txt "
                  "viewcheck=on frames=" +
                      std::to_string(walk.frame + 5) + kSmallWindow,
                  &output),
              0)
        << output;
    const std::map<int, SampleViewSees> seen = sampleViewSees(base_ / "calls.txt");
    // A place that lands on a crate come to rest there (the places keep to the rooms' walls, not to
    // where the crates lie) is no walk into one: such a row is left out, and most rows must count.
    size_t judged = 0;
    for (const SampleWalkInto::Row& row : walk.rows) {
        if (const auto first = seen.find(row.from); first != seen.end() && first->second.enters != "-") continue;
        ++judged;
        int frames = 0;
        std::vector<std::string> faults;
        for (int f = row.from; f <= row.to; ++f) {
            const auto at = seen.find(f);
            if (at == seen.end()) continue;
            ++frames;
            if (at->second.enters != "-")
                faults.push_back("frame " + std::to_string(f) + ": his body enters " + at->second.enters);
            if (at->second.inside != "-")
                faults.push_back("frame " + std::to_string(f) + ": the eye is inside " + at->second.inside);
        }
        EXPECT_GT(frames, 40) << row.name << ": frames logged";
        EXPECT_TRUE(faults.empty()) << row.name << ": " << faults.size() << " faults, first "
                                    << (faults.empty() ? "" : faults.front());
    }
    EXPECT_GE(judged * 3, walk.rows.size() * 2) << "rows walked into a crate";
}

// Leaving cover at the sample wall behind the start (Q settled, then Q again): player1 stands up
// from the wall, and only once the stand has played (its 29 frames, about a second; the game
// frames counted by the aim step's calls) does he have control again. Then W, D and S walk him
// away from where he stood, and so does S held through the whole stand-up.
TEST_F(SampleTreeRun, LeavingCoverStandsPlayer1UpAndThenHeWalksAgain) {
    const std::string settle = "30 mouse_move 570 0\n60 key_down DIK_Q\n62 key_up DIK_Q\n";
    const std::string leave = "150 key_down DIK_Q\n152 key_up DIK_Q\n";
    struct Case {
        const char* name;
        std::string script;
    };
    const Case cases[] = {
        {"still", settle + leave},
        {"W", settle + leave + "200 key_down DIK_W\n"},
        {"D", settle + leave + "200 key_down DIK_D\n"},
        {"S held through the exit", settle + "140 key_down DIK_S\n" + leave},
    };
    struct End {
        float x = 0.0f, y = 0.0f;
    };
    std::vector<End> ends;
    for (const Case& c : cases) {
        const std::string name = "leave" + std::to_string(ends.size());
        std::ofstream(base_ / (name + ".txt")) << c.script;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 frames=280 inputscript=" + name + ".txt calllog=" + name +
                          ".txt.log" + std::string(kSmallWindow),
                      &output),
                  0)
            << c.name << ": " << output;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(output, m, std::regex("state: hash [0-9a-f]{16} player (\\S+) (\\S+) ")))
            << output;
        ends.push_back(End{std::stof(m[1]), std::stof(m[2])});

        const std::vector<std::string> names = readSampleCallLog(base_ / (name + ".txt.log"));
        const auto exitStarts = std::find(names.begin(), names.end(), "PLAYER cover 22");
        const auto control = std::find(exitStarts, names.end(), "PLAYER leaves cover");
        if (exitStarts == names.end() || control == names.end()) {
            ADD_FAILURE() << c.name << ": he leaves cover, and control comes back";
            continue;
        }
        EXPECT_GE(std::count(exitStarts, control, "TARGET::Update"), 27) << c.name << ": the stand-up plays to its end";
        EXPECT_EQ(
            std::find_if(control, names.end(), [](const std::string& n) { return n.rfind("PLAYER cover ", 0) == 0; }),
            names.end())
            << c.name << ": out of cover for good";
    }
    for (size_t i = 1; i < ends.size(); ++i) {
        const float moved = std::hypot(ends[i].x - ends[0].x, ends[i].y - ends[0].y);
        EXPECT_GT(moved, 1.5f) << cases[i].name << ": he walks from where he stood";
    }
}

namespace {

// The cover sub-state each shot of a run's call log was fired in (-1 before cover was taken).
std::vector<int> sampleShotsInCover(const fs::path& callLog) {
    std::vector<int> shotsIn;
    int sub = -1;
    for (const std::string& name : readSampleCallLog(callLog)) {
        if (name.rfind("PLAYER cover ", 0) == 0) sub = std::stoi(name.substr(13));
        if (name == "PLAYER::FireHand") shotsIn.push_back(sub);
    }
    return shotsIn;
}

}  // namespace

// A pull of the trigger from cover is a shot: settled against the sample wall (sub-state 9), and
// at its end leant out with the right button (sub-state 19, once the lean is through). Each click
// fires the held pistol once, in the cover state it was made in.
TEST_F(SampleTreeRun, AClickFromCoverFiresSettledAndLeantOut) {
    std::ofstream(base_ / "fire.txt") << "30 mouse_move 560 0\n60 key_down DIK_Q\n62 key_up DIK_Q\n"
                                         "110 mouse_down left\n112 mouse_up left\n"
                                         "120 key_down DIK_A\n230 key_up DIK_A\n240 mouse_down right\n"
                                         "280 mouse_down left\n282 mouse_up left\n292 mouse_up right\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=300 inputscript=fire.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<int> shotsIn = sampleShotsInCover(base_ / "calls.txt");
    EXPECT_EQ(shotsIn, (std::vector<int>{9, 19}));
}

// The arms aim from the way player1 faces along the wall: a click settled against the sample wall
// (sub-state 9, facing straight out) and one while A shuffles him left along it (11, facing 90
// degrees round) are both shots, and the second's aim angle, with the view unturned, is the first's
// less those 90 degrees (he has moved a little along the wall in between).
TEST_F(SampleTreeRun, AShotWhileShufflingIsAimedFromTheFacingAlongTheWall) {
    // The view, past player1's shoulder, turned round onto the cover wall's face where he settles;
    // the settled shot once the view's own turn along the wall (4.2 degrees a frame) is through.
    std::ofstream(base_ / "aim.txt") << "30 mouse_move 620 0\n40 key_down DIK_Q\n42 key_up DIK_Q\n"
                                        "120 mouse_down left\n122 mouse_up left\n135 key_down DIK_A\n"
                                        "165 mouse_down left\n167 mouse_up left\n175 key_up DIK_A\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=180 inputscript=aim.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    EXPECT_EQ(sampleShotsInCover(base_ / "calls.txt"), (std::vector<int>{9, 11}));
    std::vector<float> angles;
    std::ifstream in(base_ / "calls.txt");
    for (std::string line; std::getline(in, line);) {
        const std::string aimed = "PLAYER aims from cover ";
        if (line.rfind(aimed, 0) == 0) angles.push_back(std::stof(line.substr(aimed.size())));
    }
    ASSERT_EQ(angles.size(), 2u);
    EXPECT_NEAR(std::remainder(angles[1] - (angles[0] - 90.0f), 360.0f), 0.0f, 5.0f)
        << angles[0] << " settled, " << angles[1] << " shuffling left";
}

// Weapons change at the cover wall (data/input/cover_weapon_change.txt): settled in cover, H
// holsters the pistol, so a click fires nothing, and 1 draws it again, so a click fires it; the
// call log shows the one shot, from cover, and the pictures show the HUD's rounds box only once
// the pistol is back in hand.
TEST_F(SampleTreeRun, WeaponsChangeInCover) {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "cover_weapon_change.txt", base_ / "change.txt");
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=230 inputscript=change.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<int> shotsIn = sampleShotsInCover(base_ / "calls.txt");
    EXPECT_EQ(shotsIn, (std::vector<int>{9})) << "the click while holstered fires nothing";
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    const auto strokes = [&](const char* shot) {
        const std::vector<bool> s = sampleHudCountStrokes(shots / shot, tools::SAMPLE_HUD_CLIPS);
        return std::count(s.begin(), s.end(), true);
    };
    EXPECT_EQ(strokes("screen_0000.bmp"), 0) << "holstered, no rounds box";
    expectSampleHudCount(shots / "screen_0001.bmp");
}

// The sample level's two guards stand ahead of player1, one on either side of the doorway, and
// face the start: the right one changes state on the look that first sees player1
// (event_see_enemy) and shows its body colour where it stands (the left one stands behind the
// crates). The crate stack stops the left one's sight of the start, as it stops a walk: he sees
// player1 only once player1 side-steps north out from behind it; his mind has turned on him
// before that, as the right one, of his group, alerted him (event_hear_warning).
TEST_F(SampleTreeRun, TheGuardsSeePlayer1AndChangeState) {
    std::ofstream(base_ / "north.txt") << "3 mouse_move 33 0\n3 key_down DIK_A\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=60 calllog=calls.txt inputscript=north.txt", &output), 0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    for (const char* guard : {"guard_left", "guard_right"}) {
        const std::string name = guard;
        const auto standing = std::find(names.begin(), names.end(), "NPC " + name + " state_anim");
        ASSERT_NE(standing, names.end()) << guard;
        const auto mind = std::find(standing, names.end(), "NPC " + name + " state_mental");
        ASSERT_NE(mind, names.end()) << guard;
        // The frames drawn before his mind turned: the right one's first look, and the left one's
        // the next frame, alerted. The left one's own sight of player1 comes only once player1's
        // side-step has taken him a good way north (a third of a second at least).
        const long frame = std::count(names.begin(), mind, std::string("LM_immFlip"));
        EXPECT_LT(frame, 10) << guard;
        const auto sees = std::find(names.begin(), names.end(), "NPC " + name + " sees player1");
        ASSERT_NE(sees, names.end()) << guard;
        const long sight = std::count(names.begin(), sees, std::string("LM_immFlip"));
        if (name == "guard_right") {
            EXPECT_LT(sight, 10) << guard;
        } else {
            EXPECT_GT(sight, 20) << guard;
        }
    }
    // The right one where he stands, seen from the start.
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=30 screenshot=guards.png", &output), 0) << output;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((base_ / "guards.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_GE(sampleColourShare(pixels, width, height, VEC3{4.0f, -3.0f, 1.3f}, tools::kSampleCharacterBodyColour),
              0.5f);
    stbi_image_free(pixels);
}

// The sample's intro cutscene started as the level runs (cutscene=intro): the view cuts to the
// camera "intro_cam" in the first room's corner, the screen comes up from black, the voice-over
// speaks, and from half a second on the title types itself in near-black in its box; the call log names each command in the
// frame it fires, the first keyframe twice (in the start's step and the first frame's).
TEST_F(SampleTreeRun, TheIntroCutsceneCutsToItsCameraOpensOnTheRoomAndTypesItsTitle) {
    std::string output;
    const std::string level = "data=tree level=places/sample/s01" + std::string(kSmallWindow);
    ASSERT_EQ(
        run(level + " cutscene=intro frames=33 screenshot=intro.png calllog=calls.txt recordsound=intro.wav", &output),
        0)
        << output;
    EXPECT_EQ(output.find("cutscene=intro"), std::string::npos) << output;
    ASSERT_EQ(run(level + " frames=33 screenshot=plain.png recordsound=plain.wav", &output), 0) << output;
    // The voice-over: the sample speech bank's tone, which nothing else in the level plays.
    constexpr double kIntroVoiceHz = 275.625;
    const double spoken = sampleLoudest(readSampleRecording(base_ / "intro.wav"), 0.0, 1.0, kIntroVoiceHz);
    const double silent = sampleLoudest(readSampleRecording(base_ / "plain.wav"), 0.0, 1.0, kIntroVoiceHz);
    EXPECT_GT(spoken, 10.0 * std::max(silent, 10.0)) << spoken << " " << silent;
    // Started by the hall's trigger, which the walk from frame 100 reaches on frame 200: the
    // picture the frame before and the cutscene's first.
    std::ofstream(base_ / "hall.txt") << "100 key_down DIK_W\n198 key_down DIK_F12\n199 key_up DIK_F12\n"
                                         "200 key_down DIK_F12\n201 key_up DIK_F12\n";
    ASSERT_EQ(run(level + " frames=203 inputscript=hall.txt calllog=hall.txt.log", &output), 0) << output;

    struct Picture {
        int width = 0, height = 0;
        std::vector<std::array<int, 3>> pixels;
        std::array<int, 3> at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    };
    const auto load = [&](const char* name) {
        Picture picture;
        int channels = 0;
        unsigned char* data = stbi_load((base_ / name).c_str(), &picture.width, &picture.height, &channels, 3);
        EXPECT_NE(data, nullptr) << name;
        if (data == nullptr) return picture;
        for (int i = 0; i < picture.width * picture.height; ++i) {
            picture.pixels.push_back({data[i * 3], data[i * 3 + 1], data[i * 3 + 2]});
        }
        stbi_image_free(data);
        return picture;
    };
    const Picture intro = load("intro.png");
    const Picture plain = load("plain.png");
    ASSERT_EQ(intro.width, 400);
    ASSERT_EQ(plain.width, 400);
    // The title's box: (160, 120) to (480, 180) of the 640 x 480 screen.
    const auto inTitle = [&](int x, int y) {
        return x >= intro.width / 4 && x < intro.width * 3 / 4 && y >= intro.height / 4 && y < intro.height * 3 / 8;
    };
    // The sample's near-black title colour.
    const auto inkColour = [](const std::array<int, 3>& p) { return p[0] <= 50 && p[1] <= 30 && p[2] <= 30; };
    int titlePixels = 0, strayPixels = 0, changed = 0, compared = 0;
    for (int y = 0; y < intro.height; ++y) {
        for (int x = 0; x < intro.width; ++x) {
            if (inkColour(intro.at(x, y))) ++(inTitle(x, y) ? titlePixels : strayPixels);
            if (inTitle(x, y) || y < intro.height / 2) continue;
            ++compared;
            const auto a = intro.at(x, y), b = plain.at(x, y);
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60) ++changed;
        }
    }
    EXPECT_GT(titlePixels, 40) << "the title's letters in their colour";
    EXPECT_LT(strayPixels, 10) << "and nowhere else";
    // The lower half is another view of the room than the one from behind the player.
    EXPECT_GT(changed, compared / 3) << changed << " of " << compared;
    // Letter by letter: a second into the cutscene the title's right end is not there yet.
    int rightEnd = 0;
    for (int y = intro.height / 4; y < intro.height * 3 / 8; ++y) {
        for (int x = intro.width * 5 / 8; x < intro.width * 3 / 4; ++x) rightEnd += inkColour(intro.at(x, y)) ? 1 : 0;
    }
    EXPECT_EQ(rightEnd, 0);

    // The cutscene opens on the room from its camera, as bright as the view before it, not on a
    // black screen.
    const auto brightness = [](const Picture& picture) {
        long total = 0;
        for (const auto& p : picture.pixels) total += p[0] + p[1] + p[2];
        return picture.pixels.empty() ? 0L : total / static_cast<long>(picture.pixels.size());
    };
    const std::vector<std::string> hallCalls = readSampleCallLog(base_ / "hall.txt.log");
    const auto hallStart = std::find(hallCalls.begin(), hallCalls.end(), "CUTSCENE intro CameraCutTo");
    ASSERT_NE(hallStart, hallCalls.end());
    EXPECT_EQ(std::count(hallCalls.begin(), hallStart, std::string("LMCONTEXT_renderFrame")), 200);
    fs::copy_file(base_ / "user" / "SCREENSHOT" / "screen_0000.bmp", base_ / "before.bmp");
    fs::copy_file(base_ / "user" / "SCREENSHOT" / "screen_0001.bmp", base_ / "first.bmp");
    const Picture before = load("before.bmp");
    const Picture first = load("first.bmp");
    EXPECT_GT(brightness(first) * 3, brightness(before) * 2) << brightness(first) << " " << brightness(before);
    int blackPoints = 0;
    for (int gy = 1; gy < 8; ++gy) {
        for (int gx = 1; gx < 8; ++gx) {
            const auto p = first.at(first.width * gx / 8, first.height * gy / 8);
            if (p[0] + p[1] + p[2] < 30) ++blackPoints;
        }
    }
    EXPECT_EQ(blackPoints, 0) << "of 49 points inside the cutscene's first picture";

    // The call log: each command when its keyframe fires, counted in frames from the start.
    std::vector<std::string> calls;
    std::ifstream in(base_ / "calls.txt");
    for (std::string line; std::getline(in, line);) calls.push_back(line.substr(0, line.rfind(' ')));
    int frame = 0;
    int started = -1;
    std::vector<std::pair<int, std::string>> fired;
    for (const std::string& call : calls) {
        if (call == "CUTSCENE_update") ++frame;
        if (call.rfind("CUTSCENE intro ", 0) != 0) continue;
        if (started < 0) started = frame;
        fired.emplace_back(frame - started, call.substr(15));
    }
    const std::vector<std::string> opening = {"PlayerPause", "PlayerImmortal", "CameraCutTo", "PlayVoiceOver",
                                              "PSystemCreate"};
    std::vector<std::pair<int, std::string>> want;
    for (const int at : {0, 1}) {
        for (const std::string& name : opening) want.emplace_back(at, name);
    }
    want.emplace_back(16, "HolsterWeapons");
    want.emplace_back(16, "DisplayText");
    EXPECT_EQ(fired, want);
}

// The intro cutscene walks player1 two metres towards its camera, which sees him from the side,
// and he stops there in the idle he stands in after any walk: in the camera's last frame (the
// 64th, two after the walk's blend into the idle ends) both feet are on the floor side by side.
// A stride (one foot back and lifted, the other ahead) shows the back foot's lowest pixel well
// above the front one's.
TEST_F(SampleTreeRun, Player1StandsWithHisFeetTogetherAfterTheIntroCutscenesWalk) {
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 cutscene=intro frames=64 screenshot=stopped.png", &output), 0)
        << output;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((base_ / "stopped.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    // He stops by the crates, right of the picture's middle and below it; no one else is there.
    const int left = width * 6 / 10, right = width * 85 / 100, top = height * 55 / 100, bottom = height * 85 / 100;
    const auto body = [&](int x, int y) {
        return sampleIsShadeOf(pixels + (static_cast<size_t>(y) * width + x) * 3, tools::kSampleCharacterBodyColour);
    };
    int lowest = -1;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) lowest = body(x, y) ? y : lowest;
    }
    ASSERT_GT(lowest, top + height / 10) << "player1's legs in the picture";
    // The legs' band: the lowest tenth of the picture's height above his lowest pixel, split at
    // its middle into the two feet.
    int minX = width, maxX = -1;
    for (int y = lowest - height / 10; y <= lowest; ++y) {
        for (int x = left; x < right; ++x) {
            if (!body(x, y)) continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
        }
    }
    const int middle = (minX + maxX) / 2;
    int lowestLeft = -1, lowestRight = -1;
    for (int y = lowest - height / 10; y <= lowest; ++y) {
        for (int x = minX; x <= maxX; ++x) {
            if (body(x, y)) (x < middle ? lowestLeft : lowestRight) = y;
        }
    }
    stbi_image_free(pixels);
    EXPECT_LE(std::abs(lowestLeft - lowestRight), height / 100) << lowestLeft << " " << lowestRight;
}

}  // namespace

namespace {

// player1 walks from the start straight through the first doorway into the hall, where the
// trigger before the door to the yard opens that door, starts the sample cutscene, tints and
// flashes the screen and arms the timer whose speech then plays (and whose voice, once over,
// rings the second timer). The screenshot key pictures the start before the walk, the hall
// under the red tint, red across the picture where the first was not, and the hall three seconds
// after the trigger, when the tint (two seconds, then its fade) has gone again.
TEST_F(SampleTreeRun, WalkingIntoTheHallsTriggerOpensTheDoorStartsTheCutsceneAndPlaysTheTimersSpeech) {
    std::ofstream(base_ / "walk.txt")
        << "90 key_down DIK_F12\n92 key_up DIK_F12\n100 key_down DIK_W\n200 key_up DIK_W\n"
           "238 key_down DIK_F12\n239 key_up DIK_F12\n"
           "300 key_down DIK_F12\n301 key_up DIK_F12\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=305 inputscript=walk.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    // Of the points of a 9 x 9 grid inside the picture, those where red stands clear of green
    // and blue.
    const auto reddened = [](const fs::path& picture) {
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load(picture.c_str(), &width, &height, &channels, 3);
        EXPECT_NE(pixels, nullptr) << picture;
        if (pixels == nullptr) return -1;
        int count = 0;
        for (int gy = 1; gy < 10; ++gy) {
            for (int gx = 1; gx < 10; ++gx) {
                const unsigned char* p = pixels + (static_cast<size_t>(height * gy / 10) * width + width * gx / 10) * 3;
                if (p[0] >= p[1] + 15 && p[0] >= p[2] + 15) ++count;
            }
        }
        stbi_image_free(pixels);
        return count;
    };
    EXPECT_LT(reddened(base_ / "user" / "SCREENSHOT" / "screen_0000.bmp"), 25) << "before the trigger";
    EXPECT_GT(reddened(base_ / "user" / "SCREENSHOT" / "screen_0001.bmp"), 72) << "under the tint";
    EXPECT_LT(reddened(base_ / "user" / "SCREENSHOT" / "screen_0002.bmp"), 25) << "the tint gone";
    const size_t cutscene = output.find("script: cutscene intro starts");
    EXPECT_NE(cutscene, std::string::npos) << output;
    EXPECT_NE(output.find(": doors open", cutscene), std::string::npos) << output;

    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto at = std::find(names.begin(), names.end(), "SCRIPT command hall_door_entered");
    ASSERT_NE(at, names.end());
    for (const char* step :
         {"SCRIPT command hall_speech_rang", "SCRIPT player speech", "SCRIPT command speech_done_rang"}) {
        at = std::find(at, names.end(), step);
        EXPECT_NE(at, names.end()) << step;
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "SCRIPT command hall_door_entered"), 1);
}

// The hall's cutscene takes player1 over while he walks: from its pause he stands where it caught
// him, the walk key still held, instead of striding on through the cutscene (about 3 m in its
// first second) on a walk cycle nothing ends.
TEST_F(SampleTreeRun, TheHallsCutscenePauseStopsPlayer1MidStrideThoughTheWalkKeyStaysHeld) {
    std::ofstream(base_ / "walk.txt") << "100 key_down DIK_W\n";
    // The walk from frame 100 reaches the trigger on frame 201; a second after its pause the
    // cutscene's own PlayerMoveTo takes him over, and two seconds after it hands him back.
    const int paused = 202;
    const int frames[2] = {paused, paused + 26};
    float at[2][2] = {};
    for (int i = 0; i < 2; ++i) {
        const std::string name = "walk" + std::to_string(i);
        fs::create_directory(base_ / name);
        std::string output;
        ASSERT_EQ(runAs(name, name,
                        "data=tree level=places/sample/s01 frames=" + std::to_string(frames[i]) +
                            " inputscript=walk.txt calllog=" + name + "-calls.txt" + kSmallWindow,
                        &output),
                  0)
            << output;
        const std::vector<std::string> names = readSampleCallLog(base_ / (name + "-calls.txt"));
        EXPECT_NE(std::find(names.begin(), names.end(), "CUTSCENE intro PlayerPause"), names.end()) << name;
        EXPECT_EQ(std::find(names.begin(), names.end(), "CUTSCENE intro PlayerMoveTo"), names.end())
            << name << ": still held by the pause alone";
        std::smatch m;
        const std::regex line("state: hash [0-9a-f]{16} player (\\S+) (\\S+) ");
        ASSERT_TRUE(std::regex_search(output, m, line)) << output;
        at[i][0] = std::stof(m[1]);
        at[i][1] = std::stof(m[2]);
    }
    EXPECT_LT(std::hypot(at[1][0] - at[0][0], at[1][1] - at[0][1]), 0.25f)
        << at[0][0] << " " << at[0][1] << " -> " << at[1][0] << " " << at[1][1];
}

// A new player's walk into the hall (turned along the rooms, W held until the cutscene has him)
// ends where the cutscene hands him back: clear of the hall's car, whose box (its body, laid a
// quarter turn across the hall) he would otherwise stand in, the roof about his waist. The car
// stays in the hall.
TEST_F(SampleTreeRun, TheHallsCutsceneHandsPlayer1BackClearOfTheCar) {
    std::ofstream(base_ / "walk.txt") << "3 mouse_move 33 0\n100 key_down DIK_W\n228 key_up DIK_W\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=262 inputscript=walk.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    ASSERT_NE(std::find(names.begin(), names.end(), "CUTSCENE intro PlayerResume"), names.end()) << "handed back";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(output, m, std::regex("state: hash [0-9a-f]{16} player (\\S+) (\\S+) "))) << output;
    const float x = std::stof(m[1]), y = std::stof(m[2]);
    const std::string level = tools::sampleLevelDescription();
    ASSERT_TRUE(std::regex_search(level, std::regex("furniture hall car1 saloon pos=\\S+ rot=0,0,90\n")))
        << "the car lies a quarter turn across the hall";
    bool car = false;
    for (const auto& [name, position] : samplePlacements(base_ / "tree/places/sample/s01/cells/hall.ins")) {
        if (name != "car1") continue;
        car = true;
        // Turned a quarter, the body's length runs along x and its width along y; player1's body
        // reaches 0.4 from his place.
        const float halfLength = tools::sampleCarModel().bodySize.y * 0.5f + 0.4f;
        const float halfWidth = tools::sampleCarModel().bodySize.x * 0.5f + 0.4f;
        EXPECT_TRUE(std::fabs(x - position.x) > halfLength || std::fabs(y - position.y) > halfWidth)
            << "player1 at " << x << " " << y << " in the car at " << position.x << " " << position.y;
    }
    EXPECT_TRUE(car);
}

// The same walk into the hall of the fight variant, whose sentry answers player1's line: the
// sentry's rigged head opens its jaw, the head rig's jaw bone turned by the loud stretches of
// its voice, time and again while it speaks and never before.
TEST_F(SampleTreeRun, TheFightVariantsSentryAnswersInTheHallWithItsRiggedJaw) {
    std::ofstream(base_ / "walk.txt") << "100 key_down DIK_W\n200 key_up DIK_W\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=240 inputscript=walk.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto rang = std::find(names.begin(), names.end(), "SCRIPT command hall_speech_rang");
    ASSERT_NE(rang, names.end());
    int openings = 0;
    for (auto it = names.begin(); it != names.end(); ++it) {
        const std::string prefix = "HEAD sentry jaw open ";
        if (it->rfind(prefix, 0) != 0) continue;
        EXPECT_GT(it - rang, 0) << "the jaw opens only once the sentry speaks";
        EXPECT_GE(std::stof(it->substr(prefix.size())), 8.0f) << *it;
        ++openings;
    }
    EXPECT_GE(openings, 2);
}

// The HUD's rounds box over a pause and the hall's cutscene: shown with its 60 rounds a few frames
// after the game resumes and just before the cutscene, and a few frames after it with the rounds
// its infinite ammunition filled the pistol with, which stay when the ammunition is finite again
// (105: a full reserve of 90 beside the full clip; no shot, no pickup between).
TEST_F(SampleTreeRun, TheRoundsBoxKeepsItsCountOverAResumeAndShowsTheHallsCutsceneFill) {
    std::ofstream(base_ / "hall.txt") << "40 key_down DIK_ESCAPE\n45 key_up DIK_ESCAPE\n90 key_down DIK_ESCAPE\n"
                                         "95 key_up DIK_ESCAPE\n102 key_down DIK_F12\n103 key_up DIK_F12\n"
                                         "110 key_down DIK_W\n205 key_down DIK_F12\n206 key_up DIK_F12\n"
                                         "210 key_up DIK_W\n285 key_down DIK_F12\n286 key_up DIK_F12\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=290 inputscript=hall.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto at = names.begin();
    for (const char* step : {"PAUSE", "HUD", "CUTSCENE intro PlayerInfiniteAmmo", "CUTSCENE intro PlayerFiniteAmmo"}) {
        at = std::find(at, names.end(), step);
        ASSERT_NE(at, names.end()) << step << " missing or out of turn";
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "PLAYER::FireHand"), 0);
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    const std::vector<bool> resumed = sampleHudCountStrokes(shots / "screen_0000.bmp", tools::SAMPLE_HUD_CLIPS);
    for (const char* shot : {"screen_0000.bmp", "screen_0001.bmp", "screen_0002.bmp"})
        expectSampleHudCount(shots / shot);
    EXPECT_EQ(sampleHudCountStrokes(shots / "screen_0001.bmp", tools::SAMPLE_HUD_CLIPS), resumed) << "60 rounds";
    EXPECT_NE(sampleHudCountStrokes(shots / "screen_0002.bmp", tools::SAMPLE_HUD_CLIPS), resumed) << "105 rounds";
}

// player1 starts holding the sample pistol: one click raises it and fires one shot, which
// completes the level's "fires" objective (its command list notes it); a run without the click
// leaves the objective open.
TEST_F(SampleTreeRun, OneClickFiresTheHeldPistolOnceAndCompletesTheFiresObjective) {
    std::ofstream(base_ / "click.txt") << "200 mouse_move 300 0\n255 mouse_down left\n256 mouse_up left\n";
    std::ofstream(base_ / "none.txt") << "200 mouse_move 300 0\n";
    std::string output;
    for (const char* name : {"click", "none"}) {
        ASSERT_EQ(run(std::string("data=tree level=places/sample/s01 frames=300 inputscript=") + name +
                          ".txt calllog=" + name + "-calls.txt" + kSmallWindow,
                      &output),
                  0)
            << output;
    }
    const std::vector<std::string> clicked = readSampleCallLog(base_ / "click-calls.txt");
    EXPECT_EQ(std::count(clicked.begin(), clicked.end(), "PLAYER::FireHand"), 1) << "a single-shot pistol";
    const auto shot = std::find(clicked.begin(), clicked.end(), "PLAYER::FireHand");
    ASSERT_NE(shot, clicked.end());
    const auto done = std::find(shot, clicked.end(), "SCRIPT command first_shot_fired");
    EXPECT_NE(done, clicked.end()) << "the objective's list runs after the shot";
    EXPECT_NE(std::find(shot, done, "OBJECTIVE_update"), done) << "in the objectives' step of the game update";

    const std::vector<std::string> idle = readSampleCallLog(base_ / "none-calls.txt");
    EXPECT_EQ(std::count(idle.begin(), idle.end(), "PLAYER::FireHand"), 0);
    EXPECT_EQ(std::count(idle.begin(), idle.end(), "SCRIPT command first_shot_fired"), 0);
}

// The front end as a new player meets it (data/input/front_end_tour.txt), on a headless run's
// game-frame clock: the legal pages
// (a key ends each once its first second is over), the main menu over the background level, the
// options and audio pages (the music slider moved down), back, the level select, and the sample level
// started from its picture with the mouse; the screenshot key pictures the pages on the way.
std::string sampleFrontEndOpening() {
    // The mouse waits in the window's corner, off every menu row. The script counts the loading
    // frames of the background level too (their number varies with the machine): the menus are
    // used well after them.
    return "20 mouse_move -5000 -5000\n40 key_down DIK_F1\n42 key_up DIK_F1\n80 key_down DIK_F1\n82 key_up DIK_F1\n";
}

TEST_F(SampleTreeRun, TheFrontEndTourReachesTheLevelThroughTheMenus) {
    // The tour scripts/run.sh plays without a display.
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "front_end_tour.txt", base_ / "tour.txt");
    std::string output;
    ASSERT_EQ(run("data=tree frames=450 inputscript=tour.txt calllog=calls.txt screenshot=level.png" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto at = names.begin();
    for (const char* step :
         {"Orbelle", "LEVEL::Select m01", "Main", "Options", "AudioOptions", "LevelSelect", "loader thread done"}) {
        at = std::find(at, names.end(), step);
        ASSERT_NE(at, names.end()) << step << " missing or out of turn";
    }
    // The background level and the level started look up no sound that is not there.
    EXPECT_EQ(output.find("plays nothing"), std::string::npos) << output;
    EXPECT_EQ(std::count(names.begin(), names.end(), "loader thread done"), 2) << "m01 behind the menu, then m02";
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    expectSampleUiText(shots / "screen_0000.bmp", "Main", "quit");
    expectSampleUiBox(shots / "screen_0001.bmp", "AudioOptions", "title", true);
    {
        // The music slider's knob left the right end of its bar (x 300-540): the bar shows there.
        int width = 0, height = 0, channels = 0;
        unsigned char* audio = stbi_load((shots / "screen_0001.bmp").c_str(), &width, &height, &channels, 3);
        ASSERT_NE(audio, nullptr);
        const unsigned char* p = audio + (static_cast<size_t>(132 * height / 480) * width + 530 * width / 640) * 3;
        EXPECT_NEAR(p[0], 0x80, 12);
        EXPECT_NEAR(p[1], 0x80, 12);
        stbi_image_free(audio);
    }
    expectSampleUiBox(shots / "screen_0002.bmp", "LevelSelect", "m02", true);
    expectSampleUiText(shots / "screen_0002.bmp", "LevelSelect", "pc_button1");
    // The level runs under its HUD.
    expectSampleUiBox(base_ / "level.png", "HUD", "health", true);
}

// Two runs of the same input record the same sound, byte for byte: the legal pages, then the
// main menu's music over the background level, whose loading takes a different time each run.
TEST_F(SampleTreeRun, TwoRunsOfTheSameInputRecordTheSameSound) {
    std::ofstream(base_ / "opening.txt") << sampleFrontEndOpening();
    std::string output;
    for (const char* name : {"first", "second"}) {
        fs::create_directories(base_ / name);
        ASSERT_EQ(runAs(name, name,
                        std::string("data=tree frames=200 inputscript=opening.txt recordsound=") + name + ".wav" +
                            kSmallWindow,
                        &output),
                  0)
            << output;
    }
    auto bytes = [&](const char* name) {
        std::ifstream in(base_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string first = bytes("first.wav");
    ASSERT_GT(first.size(), 44u + 4u * 44100u * 5u) << "over five seconds";
    EXPECT_TRUE(first == bytes("second.wav"));
}

// The splash in French: a tree with the French movie folder shows the French pictures on the
// first legal page in place of the layout's, though its settings.ini says English.
TEST_F(SampleTreeRun, TheLegalPageOfAnotherLanguageShowsItsOwnPictures) {
    const fs::path french = base_ / "french";
    fs::create_directory(french);
    // The archives and sounds are copied: the file layer does not follow a link out of the tree.
    for (const char* name : {"DUVU.MFS", "KVT.MFS", "settings.ini"})
        fs::copy_file(base_ / "tree" / name, french / name);
    fs::copy(base_ / "tree" / "AUDIO", french / "AUDIO", fs::copy_options::recursive);
    fs::create_symlink(base_ / "tree" / "global", french / "global");
    fs::create_directories(french / "VIDEO" / "FRE");
    std::string output;
    ASSERT_EQ(run("data=french frames=10 screenshot=legal.png" + std::string(kSmallWindow), &output), 0) << output;
    expectSampleUiBox(base_ / "legal.png", "Orbelle", "leg1", true, 0xFF702030u);
    expectSampleUiBox(base_ / "legal.png", "Orbelle", "leg2", true, 0xFF307020u);
}

// While the game is paused its pause loop (22050 / 150 = 147 Hz) plays on in the recording, which
// follows the game frames; once the second press resumes the game the loop stops.
TEST_F(SampleTreeRun, ThePausePagePlaysItsLoopUntilTheGameResumes) {
    std::ofstream(base_ / "pause.txt") << "300 key_down DIK_ESCAPE\n305 key_up DIK_ESCAPE\n"
                                          "360 key_down DIK_ESCAPE\n365 key_up DIK_ESCAPE\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=400 inputscript=pause.txt recordsound=pause.wav "
                  "calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    ASSERT_EQ(std::count(names.begin(), names.end(), "PAUSE"), 1);
    // The game frames (one "FLASH_update" each) before the pause and before the resume give
    // their game times; the loading frames before them vary with the machine.
    const auto pause = std::find(names.begin(), names.end(), "PAUSE");
    const auto resume = std::find(pause, names.end(), "HUD");
    ASSERT_NE(resume, names.end());
    const double paused = static_cast<double>(std::count(names.begin(), pause, "FLASH_update")) / 30.0;
    const double resumed = static_cast<double>(std::count(names.begin(), resume, "FLASH_update")) / 30.0;
    ASSERT_GT(resumed - paused, 1.0);
    const SampleRecording mix = readSampleRecording(base_ / "pause.wav");
    constexpr double kPauseLoopHz = 147.0;
    EXPECT_GT(sampleLoudest(mix, paused + 0.3, resumed - 0.3, kPauseLoopHz), 300.0);
    EXPECT_LT(sampleLoudest(mix, resumed + 0.3, resumed + 1.0, kPauseLoopHz), 100.0);
    EXPECT_LT(sampleLoudest(mix, 1.0, paused - 0.3, kPauseLoopHz), 100.0);
}

// Clicks along a message box's button line from its left, a few pixels apart, from the given
// frame on: the first that lands on a button lands on the first one.
std::string sampleClicksOnFirstButton(int frame) {
    std::ostringstream script;
    script << frame << " mouse_move -5000 -5000\n" << frame + 1 << " mouse_move 190 181\n";
    frame += 4;
    for (int x = 0; x < 40; ++x, frame += 4) {
        script << frame << " mouse_down left\n" << frame + 1 << " mouse_up left\n" << frame + 2 << " mouse_move 5 0\n";
    }
    return script.str();
}

// Leaving a level started from the front end (the tour) asks first on the pause page; yes goes
// back to the main menu over the background level, which the outer loop selects again. (A run
// that names its level starts that level again instead.)
TEST_F(SampleTreeRun, LeavingTheLevelFromThePausePageReturnsToTheMainMenu) {
    std::ifstream tour(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "front_end_tour.txt");
    std::ofstream(base_ / "leave.txt") << tour.rdbuf() << "600 key_down DIK_ESCAPE\n605 key_up DIK_ESCAPE\n"
                                       << "620 key_down DIK_UP\n622 key_up DIK_UP\n"
                                       << "630 key_down DIK_RETURN\n632 key_up DIK_RETURN\n"
                                       << sampleClicksOnFirstButton(640);
    std::string output;
    ASSERT_EQ(run("data=tree frames=820 inputscript=leave.txt calllog=calls.txt" + std::string(kSmallWindow), &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto at = names.begin();
    for (const char* step : {"LevelSelect", "PAUSE", "leave level", "LEVEL::Select m01", "Main"}) {
        at = std::find(at, names.end(), step);
        ASSERT_NE(at, names.end()) << step << " missing or out of turn";
    }
}

// A stretch of F12 pictures of a level in play: each shows the level (most of its 7 x 7 interior
// points well above black) and each differs from the one before (the input moved the player).
void expectSampleShotsShowAMovingLevel(const fs::path& folder, int first, int count) {
    std::vector<unsigned char> previous;
    for (int i = first; i < first + count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "screen_%04d.bmp", i);
        const std::vector<int> points = sampleInteriorSums(folder / name);
        EXPECT_GE(std::count_if(points.begin(), points.end(), [](int sum) { return sum > 90; }), 35)
            << name << ": of 49 points";
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load((folder / name).c_str(), &width, &height, &channels, 3);
        ASSERT_NE(pixels, nullptr) << name;
        const size_t size = static_cast<size_t>(width) * height;
        std::vector<unsigned char> picture(pixels, pixels + size * 3);
        stbi_image_free(pixels);
        if (!previous.empty()) {
            EXPECT_GT(samplePixelsChanged(previous.data(), picture.data(), size), size / 100)
                << name << " is the picture before it";
        }
        previous = std::move(picture);
    }
}

// The pause page opened late in the death view, left with Escape and opened again: Restart
// Level or Quit Level (a run that names its level starts it again) and Yes bring the level back,
// and it stays in sight while player1 walks: the death's fade to black, frozen with the pause,
// does not go on over the next life.
TEST_F(SampleTreeRun, RestartOrQuitFromThePausePageInTheDeathViewBringsBackALevelThatStaysInSight) {
    struct Case {
        const char* row;
        const char* keys;  // from Resume to the row (then its Enter, Left and Enter on the question's Yes)
        const char* step;
    };
    const Case cases[] = {
        {"Restart Level", "410 key_down DIK_DOWN\n412 key_up DIK_DOWN\n416 key_down DIK_DOWN\n418 key_up DIK_DOWN\n",
         "LEVEL restart"},
        {"Quit Level", "410 key_down DIK_UP\n412 key_up DIK_UP\n", "leave level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        fs::remove_all(base_ / "user");
        fs::create_directory(base_ / "user");
        std::ifstream pause(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "death_view_pause.txt");
        std::ofstream(base_ / "death.txt") << pause.rdbuf() << c.keys
                                           << "422 key_down DIK_RETURN\n424 key_up DIK_RETURN\n"
                                              "426 key_down DIK_LEFT\n428 key_up DIK_LEFT\n"
                                              "430 key_down DIK_RETURN\n432 key_up DIK_RETURN\n"
                                              "470 key_down DIK_F12\n472 key_up DIK_F12\n"
                                              "474 key_down DIK_W\n"
                                              "490 key_down DIK_F12\n492 key_up DIK_F12\n"
                                              "510 key_down DIK_F12\n512 key_up DIK_F12\n";
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 frames=515 inputscript=death.txt calllog=calls.txt" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
        auto at = names.begin();
        for (const char* step : {"PLAYER dies", "PAUSE", "HUD", "PAUSE", c.step, "LEVEL::Load", "place player1"}) {
            at = std::find(at, names.end(), step);
            ASSERT_NE(at, names.end()) << step << " missing or out of turn";
        }
        expectSampleShotsShowAMovingLevel(base_ / "user" / "SCREENSHOT", 0, 3);
    }
}

// Whether the call log's names hold the steps in this order, each after the one before.
::testing::AssertionResult sampleStepsInTurn(const std::vector<std::string>& names,
                                             std::initializer_list<const char*> steps) {
    auto at = names.begin();
    for (const char* step : steps) {
        at = std::find(at, names.end(), step);
        if (at == names.end()) return ::testing::AssertionFailure() << step << " missing or out of turn";
    }
    return ::testing::AssertionSuccess();
}

// Escape on each frame around the three hand-overs of a level (a death's restart, the exit to
// the next level, the last level's exit to the main menu), as the hand-over is asked for and
// as its load runs: the pause page never goes with the level it was opened over and leaves the
// game paused under no page, black and deaf. A press the hand-over takes over is kept until
// the next level has faded in, and the pause page opens there (F12 shows it; Escape resumes
// and W walks a lit, moving level); on the way to the main menu it is dropped and the menu
// shows over its level, and a level the menu starts at once (Enter in its first frames, before
// its background level has run) opens without it. So is a press in the frames a skipped
// cutscene runs the game on until player1 can move (the hall's, skipped by Escape): the pause
// page opens once he can. The frames come from a first run of each way alone, the frame before
// the level's unload and the frames of the settle loop, so that the presses stay where they
// bite whatever the hand-over's own timing.
TEST_F(SampleTreeRun, EscapeAroundALevelsHandOverLeavesALitMovingLevelOrTheMenu) {
    // The script's lines up to a frame (comments and pictures left out).
    const auto scriptUpTo = [](const char* file, int last) {
        std::ifstream in(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / file);
        std::ostringstream kept;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#' || std::stoi(line) > last || line.find("F12") != std::string::npos)
                continue;
            kept << line.substr(0, line.find('#')) << "\n";
        }
        return kept.str();
    };
    const auto keys = [](int frame, const char* key) {
        return std::to_string(frame) + " key_down " + key + "\n" + std::to_string(frame + 2) + " key_up " + key + "\n";
    };
    // In frame order (the presses fall among the way's last lines).
    const auto writeInOrder = [&](const std::string& text) {
        std::vector<std::pair<int, std::string>> lines;
        std::istringstream all(text);
        for (std::string line; std::getline(all, line);) lines.emplace_back(std::stoi(line), line);
        std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::ofstream out(base_ / "handover.txt");
        for (const auto& line : lines) out << line.second << "\n";
    };
    const auto play = [&](const std::string& words, const std::string& script, int frames) {
        writeInOrder(script);
        std::string output;
        EXPECT_EQ(run("data=tree " + words + " frames=" + std::to_string(frames) +
                          " inputscript=handover.txt calllog=calls.txt" + kSmallWindow,
                      &output),
                  0)
            << output;
    };
    // The flips before each of a call's lines in a run's log. The game's frames flip first, script
    // frame n as flip n + 1: a call in a frame's update follows its flip, one between frames (the
    // main loop's unload, the front end's opening) comes before the next frame's.
    const auto framesOf = [&](const char* call) {
        std::vector<int> frames;
        std::ifstream log(base_ / "calls.txt");
        int flips = 0;
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("LM_immFlip", 0) == 0) ++flips;
            if (line.rfind(call, 0) == 0 && line.size() > std::strlen(call) && line[std::strlen(call)] == ' ')
                frames.push_back(flips);
        }
        return frames;
    };
    const auto firstAfter = [](const std::vector<int>& frames, int from) {
        const auto at = std::find_if(frames.begin(), frames.end(), [from](int f) { return f > from; });
        return at != frames.end() ? *at : 0;
    };

    // The ways, each played alone once: the frame before each unload, and the settle loop's frames.
    const std::string death = scriptUpTo("death_view_pause.txt", 379);
    const std::string through = scriptUpTo("play_through.txt", 2378);
    // From the level's start, W walks into the hall's trigger, whose cutscene holds player1, and
    // Escape skips it.
    const int skip = 215;
    const std::string hall = "100 key_down DIK_W\n200 key_up DIK_W\n" + std::to_string(skip) +
                             " key_down DIK_ESCAPE\n" + std::to_string(skip + 1) + " key_up DIK_ESCAPE\n";
    // The frame that asks for a hand-over is the one before the frame the unload follows: two
    // before the unload's flip.
    play("level=places/sample/s01", death, 460);
    const int restart = firstAfter(framesOf("LEVEL::Unload"), 380) - 2;
    play("", through, 2400);
    const std::vector<int> unloads = framesOf("LEVEL::Unload");
    const int exit = firstAfter(unloads, 1600) - 2;
    const int menu = firstAfter(unloads, 2300) - 2;
    const int menuShows = firstAfter(framesOf("Main"), menu);
    play("level=places/sample/s01", hall, 260);
    // The settle loop starts in the frame after the skip and runs frames of its own (loading
    // frames, each a frame of the script) until player1 can move. A press in its last is still new
    // when the game's update reads the input after it; the rows press in its first and the one
    // before its last.
    const int settle = firstAfter(framesOf("GAME_settle"), 0) - 1;
    int settleFrames = 0;
    {
        std::ifstream log(base_ / "calls.txt");
        bool inSettle = false;
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("GAME_settle", 0) == 0) inSettle = true;
            if (line.rfind("cover fade in", 0) == 0) inSettle = false;
            if (inSettle && line.rfind("LEVEL::RenderLoadingFrame", 0) == 0) ++settleFrames;
        }
    }
    ASSERT_TRUE(restart > 0 && exit > 0 && menu > 0 && menuShows > 0) << restart << " " << exit << " " << menu;
    ASSERT_GT(settle, skip);
    ASSERT_GE(settleFrames, 2) << "the settle loop ran frames of its own";
    // The way to the exit ends before it, as the player reaches it.
    const std::string toExit = scriptUpTo("play_through.txt", exit - 1);

    // The log's place at a row's last step, each found after the one before; the log's end, and a
    // failure, when one is missing (the other rows still run).
    const auto afterSteps = [](const std::vector<std::string>& names, const std::vector<const char*>& steps) {
        auto at = names.begin();
        for (const char* step : steps) {
            at = std::find(at, names.end(), step);
            if (at == names.end()) {
                ADD_FAILURE() << step << " missing or out of turn";
                break;
            }
        }
        return at;
    };
    enum Shows { PAUSE_PAGE, MAIN_MENU, NO_PAUSE };
    struct Case {
        std::string what;
        std::string way;  // the way to the hand-over, and any keys after the press
        const char* words;
        int press;
        Shows shows;
        int pauseShows;  // the frame the kept press's page shows by
        std::vector<const char*> steps;
    };
    const std::vector<const char*> reload = {"LEVEL::Unload", "LEVEL::Load", "place player1", "PAUSE", "HUD"};
    const std::vector<const char*> settleSteps = {"GAME_settle", "cover fade in", "PAUSE", "HUD"};
    const std::vector<const char*> startSteps = {"LEVEL::Unload", "Main", "LEVEL::Load", "place player1"};
    const std::vector<Case> cases = {
        {"death asked", death, "level=places/sample/s01", restart, PAUSE_PAGE, restart + 52, reload},
        {"death loading", death, "level=places/sample/s01", restart + 3, PAUSE_PAGE, restart + 52, reload},
        {"exit asked", toExit, "", exit, PAUSE_PAGE, exit + 55, reload},
        {"exit unloading", toExit, "", exit + 1, PAUSE_PAGE, exit + 55, reload},
        {"exit loading", toExit, "", exit + 4, PAUSE_PAGE, exit + 55, reload},
        {"menu asked", through, "", menu, MAIN_MENU, 0, {}},
        {"menu ending", through, "", menu + 1, MAIN_MENU, 0, {}},
        {"menu then Enter", through + keys(menuShows, "DIK_RETURN"), "", menu, NO_PAUSE, 0, startSteps},
        {"menu then Space", through + keys(menuShows + 2, "DIK_SPACE"), "", menu + 1, NO_PAUSE, 0, startSteps},
        {"settle first", hall, "level=places/sample/s01", settle + 1, PAUSE_PAGE, settle + settleFrames + 40,
         settleSteps},
        {"settle later", hall, "level=places/sample/s01", settle + settleFrames - 1, PAUSE_PAGE,
         settle + settleFrames + 40, settleSteps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + " " + std::to_string(c.press));
        fs::remove_all(base_ / "user");
        fs::create_directory(base_ / "user");
        std::ostringstream script;
        script << c.way << keys(c.press, "DIK_ESCAPE");
        int frames = 0;
        if (c.shows == PAUSE_PAGE) {
            // The page, then Escape resumes and W walks for three pictures.
            const int w = c.pauseShows + 20;
            script << keys(c.pauseShows, "DIK_F12") << keys(c.pauseShows + 10, "DIK_ESCAPE") << w << " key_down DIK_W\n"
                   << keys(w + 15, "DIK_F12") << keys(w + 35, "DIK_F12") << keys(w + 55, "DIK_F12");
            frames = w + 60;
        } else if (c.shows == MAIN_MENU) {
            script << keys(c.press + 60, "DIK_F12");
            frames = c.press + 65;
        } else {
            // Long past the level's fade-in and the frames a kept press would open the page by.
            frames = menuShows + 150;
        }
        play(c.words, script.str(), frames);
        // The game's time runs in the last frame.
        std::ifstream log(base_ / "calls.txt");
        std::string lastFade;
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("FADE_update ", 0) == 0) lastFade = line;
        }
        EXPECT_EQ(lastFade, "FADE_update 0.033333") << "the game stands still";
        const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
        const fs::path shots = base_ / "user" / "SCREENSHOT";
        if (c.shows == PAUSE_PAGE) {
            afterSteps(names, c.steps);
            expectSampleUiText(shots / "screen_0000.bmp", "PAUSE", "resumegame");
            expectSampleShotsShowAMovingLevel(shots, 1, 3);
        } else if (c.shows == MAIN_MENU) {
            for (const char* row : {"resumegame", "savegame", "levelselect", "options", "quit"})
                expectSampleUiText(shots / "screen_0000.bmp", "Main", row);
        } else {
            const auto at = afterSteps(names, c.steps);
            EXPECT_EQ(std::find(at, names.end(), "PAUSE"), names.end()) << "a pause page in the started level";
        }
    }
}

// The pause page opened on the frame the death view's fade reaches full black (the death comes at
// frame 187, the fade takes eight seconds): the page, its Options and the Audio page read over
// the black with their words in place, and back on the pause page, Escape resumes the death
// view, whose restart follows at once and brings the level back in sight.
TEST_F(SampleTreeRun, ThePausePageAndItsPagesReadOverTheDeathViewsBlackAndTheRestartFollowsTheirClose) {
    std::ifstream death(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "death_view_pause.txt");
    std::ofstream script(base_ / "black.txt");
    for (std::string line; std::getline(death, line);) {
        if (line.empty() || line[0] == '#' || std::stoi(line) >= 380) continue;
        script << line << "\n";
    }
    script << "426 key_down DIK_ESCAPE\n428 key_up DIK_ESCAPE\n437 key_down DIK_F12\n438 key_up DIK_F12\n"
              "445 key_down DIK_DOWN\n447 key_up DIK_DOWN\n451 key_down DIK_DOWN\n453 key_up DIK_DOWN\n"
              "457 key_down DIK_DOWN\n459 key_up DIK_DOWN\n463 key_down DIK_RETURN\n465 key_up DIK_RETURN\n"
              "473 key_down DIK_F12\n474 key_up DIK_F12\n479 key_down DIK_RETURN\n481 key_up DIK_RETURN\n"
              "489 key_down DIK_F12\n490 key_up DIK_F12\n495 key_down DIK_ESCAPE\n497 key_up DIK_ESCAPE\n"
              "505 key_down DIK_ESCAPE\n507 key_up DIK_ESCAPE\n513 key_down DIK_F12\n514 key_up DIK_F12\n"
              "520 key_down DIK_ESCAPE\n522 key_up DIK_ESCAPE\n560 key_down DIK_F12\n561 key_up DIK_F12\n"
              "562 key_down DIK_W\n580 key_down DIK_F12\n581 key_up DIK_F12\n";
    script.close();
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=585 inputscript=black.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    ASSERT_TRUE(sampleStepsInTurn(
        names, {"PLAYER dies", "PAUSE", "Options", "AudioOptions", "HUD", "LEVEL::Load", "place player1"}));
    // The frames between the resume and the restart: the death view's wait was spent before the
    // page opened.
    const auto resumed = std::find(std::find(names.begin(), names.end(), "AudioOptions"), names.end(), "HUD");
    EXPECT_LE(std::count(resumed, std::find(resumed, names.end(), "LEVEL::LoadingProcess"), "LM_immFlip"), 3);

    const fs::path shots = base_ / "user" / "SCREENSHOT";
    expectSampleUiText(shots / "screen_0000.bmp", "PAUSE", "resumegame", 0xFFF03232u);
    expectSampleUiText(shots / "screen_0000.bmp", "PAUSE", "restartgame");
    expectSampleUiText(shots / "screen_0001.bmp", "Options", "audiooptions", 0xFFF03232u);
    expectSampleUiText(shots / "screen_0001.bmp", "Options", "controloptions");
    expectSampleUiText(shots / "screen_0002.bmp", "AudioOptions", "musicvolume", 0xFFF03232u);
    expectSampleUiText(shots / "screen_0002.bmp", "AudioOptions", "sfxvolume");
    expectSampleUiText(shots / "screen_0003.bmp", "PAUSE", "quit");
    expectSampleShotsShowAMovingLevel(shots, 4, 2);
}

// Restart Level from the pause page, opened, left and opened again during slow motion: the
// level comes back in sight, player1 walks in it, and its world steps by the frame time.
TEST_F(SampleTreeRun, RestartFromThePausePageDuringSlowMotionBringsBackALevelAtTheFrameStep) {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "slow_motion_restart.txt", base_ / "slow.txt");
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=195 inputscript=slow.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto at = names.begin();
    for (const char* step : {"SLOWMOTION::Start 4.0", "PAUSE", "HUD", "PAUSE", "LEVEL restart", "place player1"}) {
        at = std::find(at, names.end(), step);
        ASSERT_NE(at, names.end()) << step << " missing or out of turn";
    }
    std::ifstream in(base_ / "calls.txt");
    std::string line;
    int placed = 0, steps = 0, frameSteps = 0;
    while (std::getline(in, line)) {
        if (line.rfind("place player1 ", 0) == 0) ++placed;
        if (placed < 2 || line.rfind("LEVEL::Update ", 0) != 0) continue;
        ++steps;
        if (std::abs(std::strtof(line.c_str() + 14, nullptr) - 1.0f / 30.0f) < 1e-4f) ++frameSteps;
    }
    EXPECT_GT(steps, 60);
    EXPECT_EQ(frameSteps, steps) << "the world's steps after the restart";
    expectSampleShotsShowAMovingLevel(base_ / "user" / "SCREENSHOT", 1, 3);
}

// Every page the pause page's options row opens is left again, with Escape or the options' Back
// row, down to the pause page, whose Resume gives the game its frame step back: the frames after
// it step the world and the level shows player1 walking.
TEST_F(SampleTreeRun, ThePausePagesOptionsAndTheirPagesLeadBackToThePausePageAndTheGame) {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "pause_options.txt", base_ / "options.txt");
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=240 inputscript=options.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    std::vector<std::pair<std::string, float>> calls;
    {
        std::ifstream in(base_ / "calls.txt");
        std::string line;
        while (std::getline(in, line)) {
            const size_t space = line.rfind(' ');
            calls.emplace_back(line.substr(0, space), std::strtof(line.c_str() + space + 1, nullptr));
        }
    }
    auto at = calls.begin();
    for (const char* step : {"PAUSE", "Options", "ControlOptions", "ControlRedefine", "HUD"}) {
        at = std::find_if(at, calls.end(), [&](const auto& call) { return call.first == step; });
        ASSERT_NE(at, calls.end()) << step << " missing or out of turn";
    }
    // After the resume ("HUD" opens again) every frame steps by the frame time.
    const auto steps = std::count_if(at, calls.end(), [](const auto& call) { return call.first == "FLASH_update"; });
    const auto stepped = std::count_if(at, calls.end(), [](const auto& call) {
        return call.first == "FLASH_update" && std::abs(call.second - 1.0f / 30.0f) < 1e-4f;
    });
    EXPECT_GT(steps, 20);
    EXPECT_EQ(stepped, steps);
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    expectSampleUiText(shots / "screen_0001.bmp", "PAUSE", "resumegame", 0xFFF03232u);
    // A level started by its name has no row of the level table: the rows of its name and number
    // show neither words nor an empty band, only the page's panel.
    int width = 0, height = 0, channels = 0;
    unsigned char* pause = stbi_load((shots / "screen_0001.bmp").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pause, nullptr);
    for (size_t i = 0; i < tools::SAMPLE_UI_TEXT_COUNT; ++i) {
        const tools::SampleUiText& row = tools::SAMPLE_UI_TEXTS[i];
        if (std::strcmp(row.page, "PAUSE") != 0 || row.band) continue;
        int marked = 0;
        for (int y = (row.y + 2) * height / 480; y < (row.y + row.height - 2) * height / 480; ++y) {
            for (int x = (row.x + 2) * width / 640; x < (row.x + row.width - 2) * width / 640; ++x) {
                const unsigned char* p = pause + (static_cast<size_t>(y) * width + x) * 3;
                const bool white = p[0] > 200 && p[1] > 200 && p[2] > 200;
                const bool band = std::abs(p[0] - 0x30) + std::abs(p[1] - 0x38) + std::abs(p[2] - 0x48) < 12;
                if (white || band) ++marked;
            }
        }
        EXPECT_LT(marked, 4) << row.object;
    }
    stbi_image_free(pause);
    expectSampleShotsShowAMovingLevel(shots, 2, 2);
}

// The language page opened over the splash: English is the chosen entry, drawn in the menus'
// selected red, the others white.
TEST_F(SampleTreeRun, TheLanguagePageShowsEnglishChosen) {
    std::string output;
    ASSERT_EQ(run("data=tree frames=6 page=Language screenshot=language.png" + std::string(kSmallWindow), &output), 0)
        << output;
    EXPECT_EQ(output.find("no page of that name"), std::string::npos) << output;
    expectSampleUiText(base_ / "language.png", "Language", "english", 0xFFF03232u);
    expectSampleUiText(base_ / "language.png", "Language", "french", 0xFFFFFFFFu);
}

// Quitting from the main menu asks first; the mouse's first button answers yes, and the run ends
// cleanly long before its frame limit. The clicks walk the button line from the left, so the
// first one that lands on a button lands on the first.
TEST_F(SampleTreeRun, TheMainMenusQuitQuestionEndsTheRun) {
    const std::string script = sampleFrontEndOpening() + "250 key_down DIK_UP\n252 key_up DIK_UP\n" +
                               "260 key_down DIK_RETURN\n262 key_up DIK_RETURN\n" + sampleClicksOnFirstButton(270);
    std::ofstream(base_ / "quit.txt") << script;
    std::string output;
    ASSERT_EQ(run("data=tree frames=2000 inputscript=quit.txt calllog=calls.txt" + std::string(kSmallWindow), &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    EXPECT_EQ(std::count(names.begin(), names.end(), "quit"), 1);
    EXPECT_LT(std::count(names.begin(), names.end(), "LMCONTEXT_renderFrame"), 500) << "the box ended the run";
}

// Enter on Quit and Enter again, as a player who hurries does: the question highlights "No"
// first, so the second Enter answers no and the game goes on. The question's panel hides the
// menu's rows behind it: at points of the rows' bands beside its words only the panel's dark
// blue shows.
TEST_F(SampleTreeRun, EnterTwiceOnQuitAnswersNoOverAPanelThatHidesTheMenu) {
    const std::string script = sampleFrontEndOpening() + "250 key_down DIK_UP\n252 key_up DIK_UP\n" +
                               "256 key_down DIK_RETURN\n258 key_up DIK_RETURN\n" +
                               "262 key_down DIK_F12\n263 key_up DIK_F12\n" +
                               "266 key_down DIK_RETURN\n268 key_up DIK_RETURN\n";
    std::ofstream(base_ / "twice.txt") << script;
    std::string output;
    ASSERT_EQ(run("data=tree frames=290 inputscript=twice.txt calllog=calls.txt" + std::string(kSmallWindow), &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    EXPECT_EQ(std::count(names.begin(), names.end(), "quit"), 0) << "the second Enter answered no";
    EXPECT_GE(std::count(names.begin(), names.end(), "LMCONTEXT_renderFrame"), 280) << "the run went on";
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels =
        stbi_load((base_ / "user" / "SCREENSHOT" / "screen_0000.bmp").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    // The ends of the Profiles and Level Select rows' bands (x 220-440, y 200-230 and 250-280 of
    // the 640 x 480 screen), and the menu's own panel between them.
    for (const auto& [x, y] : {std::pair{226, 206}, {226, 224}, {434, 215}, {226, 256}, {434, 274}, {210, 240}}) {
        const unsigned char* p = pixels + (static_cast<size_t>(y * height / 480) * width + x * width / 640) * 3;
        EXPECT_TRUE(p[0] <= 3 && p[1] <= 3 && std::abs(p[2] - 25) <= 3)
            << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    }
    stbi_image_free(pixels);
}

// A player with the keyboard alone (no mouse event in the script; the pointer rests where the
// window opened it): the main menu, the options and audio pages and back, the level select,
// whose start row the keys reach, the level, the pause page, leaving the level (Left from the
// question's first highlight, "No", and Enter on "Yes"), and the main menu's quit question,
// answered the same way. The run ends by the question, cleanly, long before its frame limit. The
// F12 pictures on the way show every page's words: each text row holds glyphs in the text's
// colour over its band.
TEST_F(SampleTreeRun, TheKeysAloneTakeAPlayerThroughTheFrontEndAndTheLevelAndOutAndEveryPageReads) {
    std::ostringstream script;
    auto press = [&script](int frame, const char* key) {
        script << frame << " key_down " << key << "\n" << frame + 2 << " key_up " << key << "\n";
    };
    press(40, "DIK_F1");  // the two legal pages
    press(80, "DIK_F1");
    press(250, "DIK_F12");                                       // the main menu
    for (int frame : {254, 258, 262}) press(frame, "DIK_DOWN");  // to "Options"
    press(270, "DIK_RETURN");
    press(276, "DIK_F12");  // the options page
    press(280, "DIK_RETURN");
    press(286, "DIK_F12");  // the audio page
    press(290, "DIK_ESCAPE");
    press(296, "DIK_ESCAPE");
    press(300, "DIK_UP");  // to "Level Select"
    press(306, "DIK_RETURN");
    press(316, "DIK_F12");  // the level select, its start row chosen
    press(380, "DIK_RETURN");
    press(600, "DIK_ESCAPE");  // the pause page over the level
    press(610, "DIK_F12");
    press(620, "DIK_UP");  // from the first row up to the last, "Quit Level"
    press(630, "DIK_RETURN");
    press(635, "DIK_LEFT");    // the question highlights "No" first
    press(640, "DIK_RETURN");  // "Yes": back to the main menu
    press(900, "DIK_UP");      // from the first row up to the last, "Quit"
    press(906, "DIK_RETURN");
    press(909, "DIK_LEFT");
    press(912, "DIK_RETURN");  // "Yes"
    std::ofstream(base_ / "keys.txt") << script.str();
    std::string output;
    ASSERT_EQ(run("data=tree frames=1200 inputscript=keys.txt calllog=calls.txt" + std::string(kSmallWindow), &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto at = names.begin();
    for (const char* step : {"Main", "Options", "AudioOptions", "LevelSelect", "loader thread done", "PAUSE",
                             "leave level", "LEVEL::Select m01", "quit"}) {
        at = std::find(at, names.end(), step);
        ASSERT_NE(at, names.end()) << step << " missing or out of turn";
    }
    EXPECT_LT(std::count(names.begin(), names.end(), "LMCONTEXT_renderFrame"), 1100) << "the question ended the run";
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    const struct {
        const char* shot;
        const char* page;
    } pages[] = {{"screen_0000.bmp", "Main"},
                 {"screen_0001.bmp", "Options"},
                 {"screen_0002.bmp", "AudioOptions"},
                 {"screen_0003.bmp", "LevelSelect"},
                 {"screen_0004.bmp", "PAUSE"}};
    for (const auto& shot : pages) {
        SCOPED_TRACE(shot.page);
        for (size_t i = 0; i < tools::SAMPLE_UI_TEXT_COUNT; ++i) {
            if (std::strcmp(tools::SAMPLE_UI_TEXTS[i].page, shot.page) == 0)
                expectSampleUiText(shots / shot.shot, shot.page, tools::SAMPLE_UI_TEXTS[i].object);
        }
        for (size_t i = 0; i < tools::SAMPLE_OPTION_UI_TEXT_COUNT; ++i) {
            if (std::strcmp(tools::SAMPLE_OPTION_UI_TEXTS[i].page, shot.page) == 0)
                expectSampleUiText(shots / shot.shot, shot.page, tools::SAMPLE_OPTION_UI_TEXTS[i].object);
        }
    }
    // The highlight stands where the keys put it: the start row on the level select, the first
    // row on the options page.
    expectSampleUiText(shots / "screen_0003.bmp", "LevelSelect", "level", 0xFFF03232u);
    expectSampleUiText(shots / "screen_0001.bmp", "Options", "audiooptions", 0xFFF03232u);
}

// With the pads' control set (keyboard=off) the pad's buttons do what the keys do: the d-pad
// walks the main menu, X chooses (the level select), T goes back, and the quit question takes X
// as its highlighted "Yes". The legal pages end by themselves.
TEST_F(SampleTreeRun, ThePadsButtonsDriveTheMenusAndAnswerTheQuitQuestion) {
    // The sample pad's buttons: 14 the d-pad's down, 12 its up, 2 X, 0 T.
    std::ostringstream script;
    script << "2 pad_attach\n";
    const std::pair<int, int> presses[] = {{320, 14}, {326, 14}, {332, 2}, {345, 0}, {355, 12},
                                           {361, 12}, {367, 12}, {375, 2}, {385, 2}};
    for (const auto& [frame, button] : presses) {
        script << frame << " pad_button 0 " << button << " 1\n" << frame + 2 << " pad_button 0 " << button << " 0\n";
    }
    std::ofstream(base_ / "pad.txt") << script.str();
    std::string output;
    ASSERT_EQ(run("data=tree keyboard=off frames=700 inputscript=pad.txt calllog=calls.txt" + std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto at = names.begin();
    for (const char* step : {"Main", "LevelSelect", "quit"}) {
        at = std::find(at, names.end(), step);
        ASSERT_NE(at, names.end()) << step << " missing or out of turn";
    }
    EXPECT_LT(std::count(names.begin(), names.end(), "LMCONTEXT_renderFrame"), 600) << "the question ended the run";
}

// The mouse as a desktop pointer moves it, at absolute places of the 400 x 300 window: a click
// on the main menu's level select row, one on the level select's start row (the level starts),
// and in a second run a click on "Quit" and on the question's "Yes" (found by clicks along the
// button line from its left), which ends the run. The pointer is drawn where it points.
// The middle of a row of the sample pages in the 400 x 300 window, which shows the 640 x 480
// screen: {x, y}.
std::array<int, 2> sampleRowPoint(const char* page, const char* object) {
    using Rows = std::pair<const tools::SampleUiText*, size_t>;
    for (const auto& [rows, count] : {Rows{tools::SAMPLE_UI_TEXTS, tools::SAMPLE_UI_TEXT_COUNT},
                                      Rows{tools::SAMPLE_OPTION_UI_TEXTS, tools::SAMPLE_OPTION_UI_TEXT_COUNT}}) {
        for (size_t i = 0; i < count; ++i) {
            const tools::SampleUiText& r = rows[i];
            if (std::strcmp(r.page, page) == 0 && std::strcmp(r.object, object) == 0)
                return {(r.x + r.width / 2) * 400 / 640, (r.y + r.height / 2) * 300 / 480};
        }
    }
    ADD_FAILURE() << page << " " << object;
    return {0, 0};
}

TEST_F(SampleTreeRun, TheMouseAtAbsoluteWindowPlacesStartsTheLevelAndAnswersTheQuitQuestion) {
    auto at = [](const char* page, const char* object) {
        const std::array<int, 2> point = sampleRowPoint(page, object);
        return std::to_string(point[0]) + " " + std::to_string(point[1]);
    };
    const std::string opening = "40 key_down DIK_F1\n42 key_up DIK_F1\n80 key_down DIK_F1\n82 key_up DIK_F1\n";
    std::ofstream(base_ / "start.txt") << opening << "250 mouse_at " << at("Main", "levelselect") << "\n"
                                       << "255 mouse_down left\n257 mouse_up left\n"
                                       << "270 mouse_at 60 60\n275 key_down DIK_F12\n277 key_up DIK_F12\n"
                                       << "280 mouse_at " << at("LevelSelect", "level") << "\n"
                                       << "390 mouse_down left\n392 mouse_up left\n";
    std::string output;
    ASSERT_EQ(run("data=tree frames=450 inputscript=start.txt calllog=calls.txt screenshot=level.png" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto step = names.begin();
    for (const char* name : {"Main", "LevelSelect", "loader thread done"}) {
        step = std::find(step, names.end(), name);
        ASSERT_NE(step, names.end()) << name << " missing or out of turn";
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "loader thread done"), 2) << "m01 behind the menu, then m02";
    expectSampleUiBox(base_ / "level.png", "HUD", "health", true);
    {
        // The pointer (the sample's translucent checkered square of 16 x 16 on the 640 x 480
        // screen, 10 x 10 here) stands at (60, 60) over the level select's dark background, and
        // only there.
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels =
            stbi_load((base_ / "user" / "SCREENSHOT" / "screen_0000.bmp").c_str(), &width, &height, &channels, 3);
        ASSERT_NE(pixels, nullptr);
        // Light pixels of the pointer's picture (a checker) around a point of the picture.
        auto light = [&](int cx, int cy) {
            int count = 0;
            for (int y = cy - 4; y <= cy + 4; ++y) {
                for (int x = cx - 4; x <= cx + 4; ++x) {
                    const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
                    if (p[0] + p[1] + p[2] > 400) ++count;
                }
            }
            return count;
        };
        EXPECT_GE(light(60, 60), 15);
        EXPECT_EQ(light(80, 60), 0);
        stbi_image_free(pixels);
    }

    std::ostringstream quit;
    quit << opening << "250 mouse_at " << at("Main", "quit") << "\n255 mouse_down left\n257 mouse_up left\n";
    // Along the question's button line (y 290 of 480) from the left, a click every 4 frames.
    for (int x = 180, frame = 270; x < 400; x += 3, frame += 4) {
        quit << frame << " mouse_at " << x << " " << 290 * 300 / 480 << "\n"
             << frame + 1 << " mouse_down left\n"
             << frame + 2 << " mouse_up left\n";
    }
    std::ofstream(base_ / "quit.txt") << quit.str();
    ASSERT_EQ(
        run("data=tree frames=1000 inputscript=quit.txt calllog=quit-calls.txt" + std::string(kSmallWindow), &output),
        0)
        << output;
    names = readSampleCallLog(base_ / "quit-calls.txt");
    EXPECT_EQ(std::count(names.begin(), names.end(), "quit"), 1);
    EXPECT_LT(std::count(names.begin(), names.end(), "LMCONTEXT_renderFrame"), 500) << "the question ended the run";
}

// --- A window of another shape -----------------------------------------------------------------

// The box around every pixel of a colour (each channel within 12) in an RGB picture, as
// {left, top, right, bottom} with right and bottom past its last pixel; all 0 when there is none.
std::array<int, 4> colourBounds(const unsigned char* pixels, int width, int height, uint32_t colour) {
    std::array<int, 4> box{width, height, 0, 0};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            if (std::abs(p[0] - static_cast<int>(colour >> 16 & 0xFF)) > 12 ||
                std::abs(p[1] - static_cast<int>(colour >> 8 & 0xFF)) > 12 ||
                std::abs(p[2] - static_cast<int>(colour & 0xFF)) > 12)
                continue;
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
        }
    }
    return box[2] > 0 ? box : std::array<int, 4>{};
}

// A window made tall or wide shows the level's picture at its own shape between black bars, never
// drawn tall and thin or wide: the HUD's health bar and the grenade count's square keep the width
// to height they have in a 320 x 240 window, in the window's picture and in the picture F12 writes
// (the picture alone, without the bars), and everything beside the picture is black.
TEST_F(SampleTreeRun, AWindowOfAnotherShapeShowsThePictureAtItsShapeBetweenBlackBars) {
    std::ofstream(base_ / "f12.txt") << "60 key_down DIK_F12\n61 key_up DIK_F12\n";
    struct Case {
        int width, height;  // the window's
        int left, top;      // where a 320 x 240 picture stands in it, centred
    };
    const Case cases[] = {{320, 240, 0, 0}, {320, 600, 0, 180}, {600, 240, 140, 0}};
    // The health bar's red and the square box the grenade count is written on.
    const uint32_t features[] = {0xDE0000u, 0x608040u};
    double shapes[2][2] = {};  // each feature's width / height at 320 x 240: in the window, by F12
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
        SCOPED_TRACE(size);
        const std::string user = "user" + std::to_string(c.width) + "x" + std::to_string(c.height);
        fs::create_directories(base_ / user);
        std::string output;
        ASSERT_EQ(runAs("shape", user,
                        "data=tree level=places/sample/s01 frames=64 inputscript=f12.txt screenshot=" + user +
                            ".png width=" + std::to_string(c.width) + " height=" + std::to_string(c.height),
                        &output),
                  0)
            << output;
        const fs::path pictures[2] = {base_ / (user + ".png"), base_ / user / "SCREENSHOT" / "screen_0000.bmp"};
        for (int which = 0; which < 2; ++which) {
            int width = 0, height = 0, channels = 0;
            unsigned char* pixels = stbi_load(pictures[which].c_str(), &width, &height, &channels, 3);
            ASSERT_NE(pixels, nullptr) << pictures[which];
            if (which == 0) {
                ASSERT_EQ(width, c.width);
                ASSERT_EQ(height, c.height);
                // Black beside the picture; the level drawn over the whole of it (no black row or
                // column at its edges).
                int lit = 0, outside = 0, edgesDark = 0;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
                        const bool dark = p[0] + p[1] + p[2] == 0;
                        const bool inside = x >= c.left && x < c.left + 320 && y >= c.top && y < c.top + 240;
                        if (!inside) {
                            ++outside;
                            lit += dark ? 0 : 1;
                        } else if (dark && (x == c.left || x == c.left + 319 || y == c.top || y == c.top + 239)) {
                            ++edgesDark;
                        }
                    }
                }
                EXPECT_EQ(lit, 0) << "of " << outside << " pixels beside the picture";
                EXPECT_EQ(edgesDark, 0) << "black pixels on the picture's edges";
            } else {
                EXPECT_EQ(width, 320) << "F12 writes the picture alone";
                EXPECT_EQ(height, 240) << "F12 writes the picture alone";
            }
            for (int f = 0; f < 2; ++f) {
                const std::array<int, 4> box = colourBounds(pixels, width, height, features[f]);
                ASSERT_GT(box[2] - box[0], 4) << "feature " << f << " in " << pictures[which].filename();
                ASSERT_GT(box[3] - box[1], 4) << "feature " << f << " in " << pictures[which].filename();
                const double shape = static_cast<double>(box[2] - box[0]) / (box[3] - box[1]);
                if (c.width == 320 && c.height == 240) shapes[f][which] = shape;
                EXPECT_NEAR(shape, shapes[f][which], shapes[f][which] * 0.05)
                    << "feature " << f << " in " << pictures[which].filename();
            }
            stbi_image_free(pixels);
        }
    }
}

// In a tall window the front end's rows take the clicks where they are drawn: a click on Options
// in the picture between the bars opens Options, not the row the same point of a stretched
// picture would have fallen on (Level Select), and the pointer is drawn where it points.
TEST_F(SampleTreeRun, InATallWindowAClickOnAMenuRowTakesTheRowDrawnThere) {
    // The 640 x 480 screen shown at 320 x 240 from the window's 180th row.
    const std::array<int, 2> options = sampleRowPoint("Main", "options");
    const int x = options[0] * 640 / 400 / 2, y = 180 + options[1] * 480 / 300 / 2;
    std::ofstream(base_ / "menu.txt") << "40 key_down DIK_F1\n42 key_up DIK_F1\n80 key_down DIK_F1\n82 key_up DIK_F1\n"
                                      << "250 mouse_at " << x << " " << y
                                      << "\n255 mouse_down left\n257 mouse_up left\n";
    std::string output;
    ASSERT_EQ(
        run("data=tree frames=280 inputscript=menu.txt calllog=calls.txt screenshot=menu.png width=320 height=600",
            &output),
        0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto main = std::find(names.begin(), names.end(), "Main");
    ASSERT_NE(main, names.end()) << "the main menu never showed";
    EXPECT_NE(std::find(main, names.end(), "Options"), names.end());
    EXPECT_EQ(std::find(main, names.end(), "LevelSelect"), names.end());
    // The pointer (a light checker of 8 x 8 here) over the Options page's dark background.
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((base_ / "menu.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    int light = 0;
    for (int py = y - 3; py <= y + 3; ++py) {
        for (int px = x - 3; px <= x + 3; ++px) {
            const unsigned char* p = pixels + (static_cast<size_t>(py) * width + px) * 3;
            if (p[0] + p[1] + p[2] > 400) ++light;
        }
    }
    EXPECT_GE(light, 10) << "the pointer at " << x << "," << y;
    stbi_image_free(pixels);
}

// --- What the front end and the hall's cutscene show ------------------------------------------

// Light pixels (every channel 230 or more) in the square of side `side` at the top-left corner of
// a picture.
int whiteInTheCorner(const fs::path& picture, int side) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(picture.c_str(), &width, &height, &channels, 3);
    if (pixels == nullptr) {
        ADD_FAILURE() << picture;
        return -1;
    }
    int count = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            if (p[0] >= 230 && p[1] >= 230 && p[2] >= 230) ++count;
        }
    }
    stbi_image_free(pixels);
    return count;
}

// A player who reaches the pages by the keys alone has not moved the mouse: its pointer is not
// drawn (it would stand in the window's top-left corner, cut to a quarter) on the main menu, the
// options, the pause page over the level and the pause page's options. Once the mouse moves, the
// pointer shows where it points.
TEST_F(SampleTreeRun, ThePointerWaitsForTheMouseOnPagesReachedByTheKeys) {
    std::ostringstream script;
    auto press = [&script](int frame, const char* key) {
        script << frame << " key_down " << key << "\n" << frame + 2 << " key_up " << key << "\n";
    };
    press(40, "DIK_F1");  // the two legal pages
    press(80, "DIK_F1");
    press(250, "DIK_F12");                                       // the main menu
    for (int frame : {254, 258, 262}) press(frame, "DIK_DOWN");  // to "Options"
    press(270, "DIK_RETURN");
    press(276, "DIK_F12");  // the options page
    press(290, "DIK_ESCAPE");
    press(300, "DIK_UP");  // to "Level Select"
    press(306, "DIK_RETURN");
    press(380, "DIK_RETURN");  // the level
    press(600, "DIK_ESCAPE");  // the pause page over it
    press(610, "DIK_F12");
    for (int frame : {620, 626, 632}) press(frame, "DIK_DOWN");  // to "Options"
    press(640, "DIK_RETURN");
    press(650, "DIK_F12");  // the pause page's options
    script << "660 mouse_at 60 60\n";
    press(670, "DIK_F12");  // the mouse moved: the pointer where it points
    std::ofstream(base_ / "keys.txt") << script.str();
    std::string output;
    ASSERT_EQ(run("data=tree frames=680 inputscript=keys.txt calllog=calls.txt" + std::string(kSmallWindow), &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto at = names.begin();
    for (const char* step : {"Main", "Options", "LevelSelect", "loader thread done", "PAUSE", "Options"}) {
        at = std::find(at, names.end(), step);
        ASSERT_NE(at, names.end()) << step << " missing or out of turn";
    }
    const fs::path pictures = base_ / "user" / "SCREENSHOT";
    for (int i = 0; i < 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "screen_%04d.bmp", i);
        EXPECT_EQ(whiteInTheCorner(pictures / name, 4), 0) << name << ": a pointer in the corner";
    }
    // The moved pointer's round white dot at (60, 60): its top-left quarter is nowhere near the
    // corner, and the dot itself shows.
    EXPECT_EQ(whiteInTheCorner(pictures / "screen_0004.bmp", 4), 0);
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((pictures / "screen_0004.bmp").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    const unsigned char* dot = pixels + (static_cast<size_t>(60) * width + 60) * 3;
    EXPECT_GE(dot[0] + dot[1] + dot[2], 690) << "no pointer where the mouse points";
    stbi_image_free(pixels);
}

// The events of a script of data/input before a frame, its pictures (F12) left out.
std::string sampleScriptBefore(const char* name, int frame) {
    std::ifstream keys(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / name);
    std::ostringstream script;
    for (std::string line; std::getline(keys, line);) {
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) && std::stoi(line) < frame &&
            line.find("F12") == std::string::npos)
            script << line << "\n";
    }
    return script.str();
}

// The cover marker, on the hall's wall beside the yard's doorway that the view points at as player1
// walks up to it (the yard route's first keys, its side-step held on until he stands by that wall
// north of the doorway, F12 at 550), is a round spot on the bricks, not a see-through square
// hanging in the air: the orange-tinted wall fills well under its bounding box.
TEST_F(SampleTreeRun, TheCoverMarkerBesideTheYardDoorwayIsARoundSpotOnTheWall) {
    std::ofstream(base_ / "yard.txt") << "3 mouse_move 33 0\n100 key_down DIK_W\n228 key_up DIK_W\n"
                                         "261 key_down DIK_W\n310 key_up DIK_W\n315 key_down DIK_A\n335 key_up DIK_A\n"
                                         "342 key_down DIK_S\n356 key_up DIK_S\n395 key_down DIK_W\n407 key_up DIK_W\n"
                                         "440 key_down DIK_E\n465 key_up DIK_E\n515 mouse_move 46 0\n"
                                         "520 key_down DIK_W\n550 key_down DIK_F12\n551 key_up DIK_F12\n";
    std::string output;
    ASSERT_EQ(
        run("data=tree level=places/sample/s01 frames=555 inputscript=yard.txt" + std::string(kSmallWindow), &output),
        0)
        << output;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels =
        stbi_load((base_ / "user" / "SCREENSHOT" / "screen_0000.bmp").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    // The pale wall's bricks tinted orange: far less blue than red, unlike the bare bricks, and
    // less than his skin's.
    int left = width, top = height, right = -1, bottom = -1, tinted = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            const int redOverBlue = p[0] - p[2];
            if (redOverBlue < 60 || redOverBlue > 100 || p[1] - p[2] < 30 || p[0] < 150) continue;
            ++tinted;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    stbi_image_free(pixels);
    ASSERT_GE(tinted, 30) << "no marker on the wall";
    const int box = (right - left + 1) * (bottom - top + 1);
    EXPECT_LT(static_cast<double>(tinted) / box, 0.8)
        << tinted << " tinted pixels fill the box " << left << "," << top << " to " << right << "," << bottom;
    EXPECT_LT(right - left, 60) << "one spot";
}

// Relative luminance of an sRGB colour, 0 to 1.
double relativeLuminance(double r, double g, double b) {
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// The hall's cutscene title, drawn over the hall's pale wall (flashed red by the trigger) in the
// 400 x 300 window, stands out from it: its letters (the pixels of the title's colour inside the
// title's box, both as the sample level gives them) differ from the wall around them by a
// contrast ratio of at least 4.5, the least for small text to read.
TEST_F(SampleTreeRun, TheHallCutscenesTitleStandsOutFromTheWallBehindIt) {
    // F12 once the whole title is typed out.
    std::ofstream(base_ / "title.txt") << sampleScriptBefore("door_and_gun.txt", 240)
                                       << "240 key_down DIK_F12\n241 key_up DIK_F12\n";
    std::string output;
    ASSERT_EQ(
        run("data=tree level=places/sample/s01 frames=245 inputscript=title.txt" + std::string(kSmallWindow), &output),
        0)
        << output;
    float colour[4] = {}, start[2] = {}, size[2] = {};
    std::istringstream description(tools::sampleLevelDescription());
    for (std::string line; std::getline(description, line);) {
        std::istringstream words(line);
        std::string kind, file, key;
        words >> kind >> file >> key;
        if (kind != "cutscenetext" || file != "intro_title.ini") continue;
        if (key == "colour") words >> colour[0] >> colour[1] >> colour[2] >> colour[3];
        if (key == "startpos") words >> start[0] >> start[1];
        if (key == "size") words >> size[0] >> size[1];
    }
    ASSERT_GT(size[0], 0.0f);
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels =
        stbi_load((base_ / "user" / "SCREENSHOT" / "screen_0000.bmp").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    const int x0 = static_cast<int>(start[0] * width / 640), x1 = static_cast<int>((start[0] + size[0]) * width / 640);
    const int y0 = static_cast<int>(start[1] * height / 480),
              y1 = static_cast<int>((start[1] + size[1]) * height / 480);
    std::vector<double> wall;
    double letters = 0.0;
    int letterCount = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            const double l = relativeLuminance(p[0] / 255.0, p[1] / 255.0, p[2] / 255.0);
            bool letter = true;
            for (int c = 0; c < 3; ++c) letter = letter && std::abs(p[c] - colour[c] * 255.0f) <= 24.0f;
            if (letter) {
                letters += l;
                ++letterCount;
            } else {
                wall.push_back(l);
            }
        }
    }
    stbi_image_free(pixels);
    ASSERT_GE(letterCount, 40) << "the title's letters are not drawn in its colour";
    ASSERT_FALSE(wall.empty());
    std::nth_element(wall.begin(), wall.begin() + wall.size() / 2, wall.end());
    const double behind = wall[wall.size() / 2];
    const double text = letters / letterCount;
    const double ratio = (std::max(behind, text) + 0.05) / (std::min(behind, text) + 0.05);
    EXPECT_GE(ratio, 4.5) << "letters " << text << ", the wall behind them " << behind;
}

// A click on a lit menu row acts every time, however the player clicks: the pointer swept onto
// the row within the frame of the press (its motion alone would fill the mouse's buffer), or a
// press and release so quick that both fall into one frame (whose release must still come, or
// the next click is no press). The clicks take the player through the rows that lost them:
// Options and its Back, Quit and the question's No, Level Select and its Back, its Start, and
// after the level is left, Level Select, Options and Start Game again.
TEST_F(SampleTreeRun, AClickOnALitMenuRowActsHoweverTheMouseComesAndGoes) {
    std::ostringstream script;
    script << "40 key_down DIK_F1\n42 key_up DIK_F1\n80 key_down DIK_F1\n82 key_up DIK_F1\n";
    bool swept = true;
    auto click = [&](int frame, std::array<int, 2> point) {
        if (swept) {
            // From the window's far corner to the row, 80 steps, then the press.
            for (int step = 1; step <= 80; ++step) {
                script << frame << " mouse_at " << 399 + (point[0] - 399) * step / 80 << " "
                       << 299 + (point[1] - 299) * step / 80 << "\n";
            }
            script << frame << " mouse_down left\n" << frame + 2 << " mouse_up left\n";
        } else {
            script << frame - 2 << " mouse_at " << point[0] << " " << point[1] << "\n"
                   << frame << " mouse_down left\n"
                   << frame << " mouse_up left\n";
        }
        swept = !swept;
    };
    const std::array<int, 2> no = {585 * 400 / 640, 290 * 300 / 480};  // the last of the question's buttons
    click(250, sampleRowPoint("Main", "options"));
    click(265, sampleRowPoint("Options", "pc_button1"));
    click(280, sampleRowPoint("Main", "quit"));
    click(295, no);
    click(310, sampleRowPoint("Main", "levelselect"));
    click(325, sampleRowPoint("LevelSelect", "pc_button1"));
    click(340, sampleRowPoint("Main", "levelselect"));
    click(355, sampleRowPoint("LevelSelect", "level"));
    // Out of the level by the keys, the pointer off the pause page's rows: its last row, "Quit
    // Level", Left from "No" and "Yes".
    script << "590 mouse_at 5 5\n";
    for (const auto& [frame, key] :
         {std::pair{600, "DIK_ESCAPE"}, {620, "DIK_UP"}, {630, "DIK_RETURN"}, {635, "DIK_LEFT"}, {640, "DIK_RETURN"}}) {
        script << frame << " key_down " << key << "\n" << frame + 2 << " key_up " << key << "\n";
    }
    click(900, sampleRowPoint("Main", "levelselect"));
    click(915, sampleRowPoint("LevelSelect", "pc_button1"));
    click(930, sampleRowPoint("Main", "options"));
    click(945, sampleRowPoint("Options", "pc_button1"));
    click(960, sampleRowPoint("Main", "resumegame"));
    std::ofstream(base_ / "clicks.txt") << script.str();
    std::string output;
    ASSERT_EQ(
        run("data=tree frames=1040 inputscript=clicks.txt calllog=calls.txt" + std::string(kSmallWindow), &output), 0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    EXPECT_EQ(std::count(names.begin(), names.end(), "quit"), 0) << "No answered the question";
    auto at = names.begin();
    for (const char* step : {"Options", "LevelSelect", "LevelSelect", "loader thread done", "leave level",
                             "LEVEL::Select m01", "LevelSelect", "Options", "loader thread done"}) {
        at = std::find(at, names.end(), step);
        ASSERT_NE(at, names.end()) << step << " missing or out of turn";
        ++at;
    }
}

// A page opened by a click keeps its cursor on its first row until the mouse moves: the click on
// the options' Difficulty row leaves the pointer resting over the difficulty page's Hard row, and
// Enter then ticks Easy, the row the page opens on (its tick, the green square, moves to Easy's
// box, away from Medium's and not to Hard's).
TEST_F(SampleTreeRun, APageOpenedByAClickTakesNoRowUnderTheRestingPointer) {
    std::ostringstream script;
    script << "40 key_down DIK_F1\n42 key_up DIK_F1\n80 key_down DIK_F1\n82 key_up DIK_F1\n";
    auto click = [&](int frame, std::array<int, 2> point) {
        script << frame - 2 << " mouse_at " << point[0] << " " << point[1] << "\n"
               << frame << " mouse_down left\n"
               << frame + 2 << " mouse_up left\n";
    };
    click(250, sampleRowPoint("Main", "options"));
    click(265, sampleRowPoint("Options", "difficultyoptions"));
    const std::array<int, 2> rests = sampleRowPoint("Options", "difficultyoptions");
    const std::array<int, 2> hard = sampleRowPoint("DifficultyOptions", "hard");
    ASSERT_EQ(rests, hard) << "the pointer rests over the Hard row";
    script << "280 key_down DIK_RETURN\n282 key_up DIK_RETURN\n";
    std::ofstream(base_ / "clicks.txt") << script.str();
    std::string output;
    ASSERT_EQ(run("data=tree frames=300 inputscript=clicks.txt calllog=calls.txt screenshot=difficulty.png" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    ASSERT_NE(std::find(names.begin(), names.end(), "DifficultyOptions"), names.end()) << "the page opened";
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((base_ / "difficulty.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    // The middle of the tick's 16 x 16 square as it stands in a row's 24 x 24 box (x 300, each
    // row's y).
    auto ticked = [&](int rowY) {
        const unsigned char* p =
            pixels + (static_cast<size_t>((rowY + 8) * height / 480) * width + 308 * width / 640) * 3;
        return p[1] > 200 && p[0] < 80 && p[2] < 80;
    };
    EXPECT_TRUE(ticked(120)) << "Easy";
    EXPECT_FALSE(ticked(160)) << "Medium";
    EXPECT_FALSE(ticked(200)) << "Hard";
    stbi_image_free(pixels);
}

// A click is an act at the pointer: on a page opened under a resting pointer it takes the row
// the pointer is over, moved or not. The click on the options' Controls row leaves the pointer
// over the controls page's Redefine Keys row, and a second click there opens the key
// redefinition (not Invert Y, the row the page opens on); the click on Difficulty leaves it over
// the difficulty page's Hard row, and a second click ticks Hard. A click beside every row accepts
// the row the keys chose: Enter's row, the page's first.
TEST_F(SampleTreeRun, AClickOnAPageTakesTheRowUnderTheRestingPointer) {
    const auto click = [](std::ostringstream& script, int frame, std::array<int, 2> point) {
        script << frame - 2 << " mouse_at " << point[0] << " " << point[1] << "\n"
               << frame << " mouse_down left\n"
               << frame + 2 << " mouse_up left\n";
    };
    ASSERT_EQ(sampleRowPoint("Options", "controloptions"), sampleRowPoint("ControlOptions", "redefinekeys"));
    ASSERT_EQ(sampleRowPoint("Options", "difficultyoptions"), sampleRowPoint("DifficultyOptions", "hard"));
    const struct {
        const char* what;
        const char* option;
        bool beside;       // the second click moves the pointer off every row first
        const char* page;  // the page the second click opens, or null
        int tickedY;       // the difficulty row ticked (its y), or 0
    } cases[] = {
        {"Redefine Keys under the pointer", "controloptions", false, "ControlRedefine", 0},
        {"Hard under the pointer", "difficultyoptions", false, nullptr, 200},
        {"beside the rows", "difficultyoptions", true, nullptr, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream script;
        script << "40 key_down DIK_F1\n42 key_up DIK_F1\n80 key_down DIK_F1\n82 key_up DIK_F1\n";
        click(script, 250, sampleRowPoint("Main", "options"));
        click(script, 265, sampleRowPoint("Options", c.option));
        if (c.beside) script << "276 mouse_at 5 5\n";
        script << "280 mouse_down left\n282 mouse_up left\n";
        std::ofstream(base_ / "clicks.txt") << script.str();
        std::string output;
        ASSERT_EQ(run("data=tree frames=300 inputscript=clicks.txt calllog=calls.txt screenshot=page.png" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
        if (c.page != nullptr) {
            EXPECT_NE(std::find(names.begin(), names.end(), c.page), names.end()) << "the second click opens it";
        }
        if (c.tickedY == 0) continue;
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load((base_ / "page.png").c_str(), &width, &height, &channels, 3);
        ASSERT_NE(pixels, nullptr);
        // The middle of the tick's green square in a row's box (x 300, the row's y).
        for (const int rowY : {120, 160, 200}) {
            const unsigned char* p =
                pixels + (static_cast<size_t>((rowY + 8) * height / 480) * width + 308 * width / 640) * 3;
            EXPECT_EQ(p[1] > 200 && p[0] < 80 && p[2] < 80, rowY == c.tickedY) << "row at y " << rowY;
        }
        stbi_image_free(pixels);
    }
}

// The pause page and its questions by mouse and keys together. A click on Quit Level, where the
// pointer rested when the page opened, asks the question (Left and Enter then answer Yes). A
// click on Resume resumes and is no shot: the trigger waits for the button to be let go, and
// only a click after that fires. Enter on a question's Yes answers it though the left button
// goes down in the same frame, beside the buttons.
TEST_F(SampleTreeRun, ClicksOnThePausePageActWhereTheyPointAndStayThere) {
    const auto at = [](const char* object) {
        const std::array<int, 2> point = sampleRowPoint("PAUSE", object);
        return std::to_string(point[0]) + " " + std::to_string(point[1]);
    };
    const auto key = [](int frame, const char* name) {
        return std::to_string(frame) + " key_down " + name + "\n" + std::to_string(frame + 2) + " key_up " + name +
               "\n";
    };
    const std::string escape = key(40, "DIK_ESCAPE");
    const std::string yes = key(70, "DIK_LEFT");
    const std::string enterAndClick =
        "76 key_down DIK_RETURN\n76 mouse_down left\n78 key_up DIK_RETURN\n"
        "78 mouse_up left\n";
    const struct {
        const char* what;
        std::string script;
        const char* expected;  // a call the run makes, or null
        int shots;
    } cases[] = {
        {"a click on Quit Level under the resting pointer",
         "20 mouse_at " + at("quit") + "\n" + escape + "60 mouse_down left\n62 mouse_up left\n" + yes +
             key(76, "DIK_RETURN"),
         "leave level", 0},
        {"a click on Resume", escape + "55 mouse_at " + at("resumegame") + "\n60 mouse_down left\n62 mouse_up left\n",
         "HUD", 0},
        {"a click on Resume and one after",
         escape + "55 mouse_at " + at("resumegame") +
             "\n60 mouse_down left\n62 mouse_up left\n100 mouse_down left\n"
             "102 mouse_up left\n",
         "HUD", 1},
        {"Enter with a click on the quit question",
         "20 mouse_at 5 5\n" + escape + key(50, "DIK_UP") + key(60, "DIK_RETURN") + yes + enterAndClick, "leave level",
         0},
        {"Enter with a click on the restart question",
         "20 mouse_at 5 5\n" + escape + key(46, "DIK_UP") + key(52, "DIK_UP") + key(56, "DIK_UP") +
             key(60, "DIK_RETURN") + yes + enterAndClick,
         "LEVEL restart", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(base_ / "pause.txt") << c.script;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 frames=140 calllog=calls.txt inputscript=pause.txt" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
        const auto pause = std::find(names.begin(), names.end(), "PAUSE");
        ASSERT_NE(pause, names.end()) << "Escape opens the pause page";
        EXPECT_NE(std::find(pause, names.end(), c.expected), names.end()) << c.expected;
        EXPECT_EQ(std::count(pause, names.end(), "PLAYER::FireHand"), c.shots);
    }
}

// A held key is let go when the window loses the focus, and nothing is read as pressed until the
// focus comes back: W held from frame 10 with the focus lost at 30 walks player1 exactly as W
// let go at 30, and W pressed while the focus is away walks him nowhere.
TEST_F(SampleTreeRun, LosingTheFocusLetsGoOfEveryHeldKey) {
    const auto state = [&](const char* script) {
        std::ofstream(base_ / "focus.txt") << script;
        std::string output;
        EXPECT_EQ(run("data=tree level=places/sample/s01 frames=90 inputscript=focus.txt" + std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        std::smatch m;
        const std::regex line("state: hash ([0-9a-f]{16}) player (\\S+)");
        EXPECT_TRUE(std::regex_search(output, m, line)) << output;
        return std::pair<std::string, float>(m[1], m.size() > 2 ? std::stof(m[2]) : 0.0f);
    };
    const auto letGo = state("10 key_down DIK_W\n30 key_up DIK_W\n");
    EXPECT_GT(letGo.second, 1.0f) << "twenty frames of W walk him";
    EXPECT_EQ(state("10 key_down DIK_W\n30 focus 0\n40 key_up DIK_W\n60 focus 1\n").first, letGo.first);
    EXPECT_EQ(state("10 focus 0\n20 key_down DIK_W\n40 key_up DIK_W\n60 focus 1\n").second, 0.0f);
}

// The audio page by the mouse alone (the legal pages left to end by themselves): a click on the
// Sound Volume bar a quarter of the way along, whatever row the cursor is on, sets the volume;
// Back, and the page opened again shows the knob where it was put, not back at full.
TEST_F(SampleTreeRun, ASoundVolumeSetByAClickOnItsBarIsKept) {
    std::ostringstream script;
    auto click = [&script](int frame, int x, int y) {
        script << frame - 2 << " mouse_at " << x << " " << y << "\n"
               << frame << " mouse_down left\n"
               << frame + 2 << " mouse_up left\n";
    };
    auto clickRow = [&](int frame, const char* page, const char* object) {
        const std::array<int, 2> point = sampleRowPoint(page, object);
        click(frame, point[0], point[1]);
    };
    clickRow(320, "Main", "options");
    clickRow(335, "Options", "audiooptions");
    // The bar spans x 300-540 of the 640 x 480 screen, its knob 20 wide: a quarter of the way is
    // x 365, on the effects bar's line (y 160-184).
    click(350, 365 * 400 / 640, 172 * 300 / 480);
    clickRow(365, "AudioOptions", "pc_button1");
    clickRow(380, "Options", "audiooptions");
    std::ofstream(base_ / "clicks.txt") << script.str();
    std::string output;
    ASSERT_EQ(run("data=tree frames=400 inputscript=clicks.txt calllog=calls.txt screenshot=audio.png" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    EXPECT_EQ(std::count(names.begin(), names.end(), "AudioOptions"), 2) << "the audio page opened twice";
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((base_ / "audio.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    // The white knob on the effects bar's grey: at a quarter (x 355-375), not at full (520-540);
    // the music knob stays at the sample settings' 80 (x 476-496).
    auto white = [&](int x640, int y480) {
        const unsigned char* p = pixels + (static_cast<size_t>(y480 * height / 480) * width + x640 * width / 640) * 3;
        return p[0] > 220 && p[1] > 220 && p[2] > 220;
    };
    EXPECT_TRUE(white(365, 172));
    EXPECT_FALSE(white(530, 172)) << "the knob went back to full";
    EXPECT_TRUE(white(486, 132));
    stbi_image_free(pixels);
}

// The ink of a text row of the sample pages: its pixels near the text's colour (white) in the
// row's box, for telling two words apart.
int sampleUiTextInk(const fs::path& picture, const char* page, const char* object) {
    const tools::SampleUiText* row = nullptr;
    for (size_t i = 0; i < tools::SAMPLE_OPTION_UI_TEXT_COUNT; ++i) {
        const tools::SampleUiText& r = tools::SAMPLE_OPTION_UI_TEXTS[i];
        if (std::strcmp(r.page, page) == 0 && std::strcmp(r.object, object) == 0) row = &r;
    }
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(picture.c_str(), &width, &height, &channels, 3);
    if (pixels == nullptr || row == nullptr) {
        ADD_FAILURE() << picture << " " << object;
        if (pixels != nullptr) stbi_image_free(pixels);
        return 0;
    }
    int ink = 0;
    for (int y = row->y * height / 480; y < (row->y + row->height) * height / 480; ++y) {
        for (int x = row->x * width / 640; x < (row->x + row->width) * width / 640; ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++ink;
        }
    }
    stbi_image_free(pixels);
    return ink;
}

// The controls page and Redefine Keys by the keyboard alone. Invert Y shows its state beside it,
// "Off", and Enter on it turns it "On" (and again "Off"). On Redefine Keys: Enter on Forward,
// then F12, the screenshot key the game keeps for itself: the page says the key is kept and
// Forward keeps W. S for Forward then takes Back's key: Back shows a red "None" and the page
// says in words that the action in red has no key. Forward takes W again, and Escape while it
// waits for a key goes back to Controls with the cursor on Redefine Keys (W in redefine.bin for
// the next run).
TEST_F(SampleTreeRun, InvertYShowsItsStateAndRedefineKeysSaysWhatItRefusesAndWhatItTook) {
    std::ostringstream script;
    auto press = [&script](int frame, const char* key) {
        script << frame << " key_down " << key << "\n" << frame + 2 << " key_up " << key << "\n";
    };
    press(40, "DIK_F1");  // the two legal pages
    press(80, "DIK_F1");
    for (int frame : {254, 258, 262}) press(frame, "DIK_DOWN");  // to "Options"
    press(270, "DIK_RETURN");
    press(280, "DIK_DOWN");  // "Controls"
    press(286, "DIK_RETURN");
    press(296, "DIK_F12");     // Invert Y off
    press(300, "DIK_RETURN");  // on
    press(306, "DIK_F12");
    press(310, "DIK_RETURN");  // off again
    press(316, "DIK_DOWN");    // "Redefine Keys"
    press(322, "DIK_RETURN");
    press(332, "DIK_RETURN");  // Forward waits for its key
    press(340, "DIK_F12");     // refused (and a picture taken)
    press(350, "DIK_F12");     // again: the picture shows the page's word
    press(356, "DIK_S");       // Back's key for Forward
    press(362, "DIK_F12");
    press(368, "DIK_RETURN");  // Forward waits again
    press(374, "DIK_W");
    press(380, "DIK_RETURN");  // and once more
    press(386, "DIK_ESCAPE");
    press(396, "DIK_F12");  // the controls page
    std::ofstream(base_ / "keys.txt") << script.str();
    std::string output;
    ASSERT_EQ(run("data=tree frames=410 inputscript=keys.txt calllog=calls.txt" + std::string(kSmallWindow), &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto at = names.begin();
    for (const char* step : {"Options", "ControlOptions", "ControlRedefine"}) {
        at = std::find(at, names.end(), step);
        ASSERT_NE(at, names.end()) << step << " missing or out of turn";
    }
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    expectSampleUiText(shots / "screen_0000.bmp", "ControlOptions", "invertyvalue", 0xFFFFFFFFu);
    expectSampleUiText(shots / "screen_0001.bmp", "ControlOptions", "invertyvalue", 0xFFFFFFFFu);
    EXPECT_GT(sampleUiTextInk(shots / "screen_0000.bmp", "ControlOptions", "invertyvalue"),
              sampleUiTextInk(shots / "screen_0001.bmp", "ControlOptions", "invertyvalue"))
        << "\"Off\" holds more ink than \"On\"";
    expectSampleUiText(shots / "screen_0003.bmp", "ControlRedefine", "keptkey", 0xFFFFFFFFu);
    // Back's key name in red, and the note.
    expectSampleUiText(shots / "screen_0004.bmp", "ControlRedefine", "keptkey", 0xFFFFFFFFu);
    {
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load((shots / "screen_0004.bmp").c_str(), &width, &height, &channels, 3);
        ASSERT_NE(pixels, nullptr);
        // The second row's key name (x 195-320, y 124-146 of the 640 x 480 screen): red glyphs.
        int red = 0;
        for (int y = 126 * height / 480; y < 144 * height / 480; ++y) {
            for (int x = 197 * width / 640; x < 318 * width / 640; ++x) {
                const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
                if (p[0] > 160 && p[1] < 80 && p[2] < 80) ++red;
            }
        }
        EXPECT_GE(red, 8) << "Back's \"None\" in red";
        stbi_image_free(pixels);
    }
    expectSampleUiText(shots / "screen_0005.bmp", "ControlOptions", "redefinekeys", 0xFFF03232u);
    expectSampleUiText(shots / "screen_0005.bmp", "ControlOptions", "inverty", 0xFFFFFFFFu);
    std::ifstream in(base_ / "user" / "redefine.bin", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 184u);
    EXPECT_EQ(bytes[4], 'w') << "Forward keeps W";
    EXPECT_EQ(bytes[12], 0) << "Back has no key";
}

// A window made smaller while the level runs: the picture follows the window, the level's view
// filling it under the HUD as in a run started at that size, not drawn into a corner of the old
// picture.
TEST_F(SampleTreeRun, AWindowMadeSmallerShowsTheWholeViewUnderTheHud) {
    std::ofstream(base_ / "resize.txt") << "60 resize 400 300\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=100 width=480,height=360 inputscript=resize.txt "
                  "screenshot=resized.png",
                  &output),
              0)
        << output;
    ASSERT_EQ(
        run("data=tree level=places/sample/s01 frames=100 screenshot=small.png" + std::string(kSmallWindow), &output),
        0)
        << output;
    int width = 0, height = 0, channels = 0;
    ASSERT_TRUE(stbi_info((base_ / "resized.png").c_str(), &width, &height, &channels));
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    expectSampleUiBox(base_ / "resized.png", "HUD", "health", true);
    const std::vector<int> resized = sampleInteriorSums(base_ / "resized.png");
    const std::vector<int> small = sampleInteriorSums(base_ / "small.png");
    ASSERT_EQ(resized.size(), small.size());
    int alike = 0;
    for (size_t i = 0; i < small.size(); ++i) alike += std::abs(resized[i] - small[i]) <= 60 ? 1 : 0;
    EXPECT_GE(alike, 45) << "of 49 points of the view";
}

// The window resized while the level loads (the size changes on the frame the loading screen
// starts, so the device is reset among its frames while the loader thread builds the level) and
// again while player1 walks through the doorway into the yard and the scene loader streams the
// yard's cells in: each reset waits for the loader's work in progress, and the level plays on to
// a whole picture at the window's last size. Run under the sanitizers, where a reset that met a
// loader making device objects was seen.
TEST_F(SampleTreeRun, AWindowResizedWhileTheLevelLoadsAndWhileCellsStreamKeepsTheLevelWhole) {
    // The door script's walk, with a new size on the load's last counted frame and four more
    // through the doorway.
    std::vector<std::pair<int, std::string>> events = {{2, "resize 480 360"},
                                                       {525, "resize 440 330"},
                                                       {540, "resize 400 300"},
                                                       {555, "resize 480 360"},
                                                       {570, "resize 400 300"}};
    std::ofstream(base_ / "resizes.txt") << sampleDoorAndGunScript(620, events);
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=620 inputscript=resizes.txt calllog=calls.txt "
                  "screenshot=yard.png" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    EXPECT_EQ(output.find(": fatal:"), std::string::npos) << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    EXPECT_EQ(std::count(names.begin(), names.end(), "loader thread done"), 1);
    int width = 0, height = 0, channels = 0;
    ASSERT_TRUE(stbi_info((base_ / "yard.png").c_str(), &width, &height, &channels));
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    expectSampleUiBox(base_ / "yard.png", "HUD", "health", true);
    const std::vector<int> view = sampleInteriorSums(base_ / "yard.png");
    EXPECT_GE(std::count_if(view.begin(), view.end(), [](int sum) { return sum >= 30; }), 40)
        << "of 49 points of the view are lit";
}

// Seeded random play from the front end into the sample level (keys, mouse, clicks and pauses):
// the game never leaves the player on a stretch of black pictures, nor on one picture while the
// input moves it, and ends the run cleanly. The screenshot key pictures every 20th frame; the
// script moves the picture far more often than the frozen stretch is long. VANTREL_RANDOM_SEED
// plays another seed.
TEST_F(SampleTreeRun, SeededRandomPlayNeverSticksOnABlackOrFrozenPicture) {
    uint32_t seed = 2;
    if (const char* chosen = std::getenv("VANTREL_RANDOM_SEED")) seed = static_cast<uint32_t>(std::atoi(chosen));
    tools::RandomInputOptions options;
    options.frames = 2400;
    const tools::RandomInputScript script = tools::writeRandomInputScript(seed, options);
    constexpr int kBlackShots = 5;    // 100 frames, over three seconds
    constexpr int kFrozenShots = 10;  // 200 frames
    int longestStill = 0;
    for (size_t i = 1; i < script.changes.size(); ++i)
        longestStill = std::max(longestStill, script.changes[i] - script.changes[i - 1]);
    ASSERT_LT(longestStill, (kFrozenShots - 1) * options.screenshotEvery) << "the input moves the picture often";
    std::ofstream(base_ / "random.txt") << script.text;
    std::string output;
    ASSERT_EQ(run("data=tree frames=2400 inputscript=random.txt calllog=calls.txt width=320,height=240", &output), 0)
        << "seed " << seed << ": " << output;
    EXPECT_EQ(output.find(": fatal:"), std::string::npos) << "seed " << seed << ": " << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    EXPECT_GE(std::count(names.begin(), names.end(), "loader thread done"), 2)
        << "seed " << seed << ": the play reached a level from the menu";
    std::vector<std::string> shots;
    for (const auto& entry : fs::directory_iterator(base_ / "user" / "SCREENSHOT")) shots.push_back(entry.path());
    std::sort(shots.begin(), shots.end());
    ASSERT_GT(shots.size(), 50u);
    int black = 0, frozen = 0;
    std::string previous;
    for (const std::string& shot : shots) {
        const std::vector<int> sums = sampleInteriorSums(shot);
        black = std::all_of(sums.begin(), sums.end(), [](int sum) { return sum < 30; }) ? black + 1 : 0;
        std::ifstream in(shot, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        frozen = bytes == previous ? frozen + 1 : 0;
        previous = std::move(bytes);
        ASSERT_LT(black, kBlackShots) << "seed " << seed << ": black pictures up to " << shot;
        ASSERT_LT(frozen, kFrozenShots - 1) << "seed " << seed << ": one picture up to " << shot;
    }
}

// The sample level's patroller walks its beat to its end in the hall and defends there, and the
// sentry waits at its cover point; once player1 is in sight they fight: the call log shows the
// states and the modes they go through.
TEST_F(SampleTreeRun, ThePatrollerAndTheSentryLogTheirStatesAndModes) {
    std::string output;
    ASSERT_EQ(
        run(std::string("data=tree level=places/sample/s01 frames=220 calllog=calls.txt") + kSmallWindow, &output), 0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto logged = [&](const std::string& prefix) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(logged("NPC patroller state_patrol"));
    EXPECT_TRUE(logged("NPC sentry state_defend"));
    EXPECT_TRUE(logged("NPC sentry defend mode "));
    EXPECT_TRUE(logged("NPC patroller attack mode ") || logged("NPC patroller defend mode "));
}

// The pistol fired at an NPC as a new player would (data/input/pistol_at_guard.txt): player1
// turns onto the right-hand guard by the doorway and pulls the trigger eight times. The shots hit
// it until it dies and a corpse takes its place; the first shot completes the "fires" objective,
// whose list runs in the objectives' step. The crosshair shows at the middle of the view while
// the pistol is held: the last picture holds it over the corpse, and a run of the script's turn
// alone, the pistol never raised, shows it over the guard once the level has faded in.
TEST_F(SampleTreeRun, ThePistolShootsAGuardDeadAndTheCrosshairShowsWhileItIsHeld) {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "pistol_at_guard.txt", base_ / "pistol.txt");
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=140 inputscript=pistol.txt calllog=calls.txt "
                  "screenshot=raised.png",
                  &output),
              0)
        << output;

    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto shot = std::find(names.begin(), names.end(), "PLAYER::FireHand");
    ASSERT_NE(shot, names.end());
    EXPECT_GE(std::count(names.begin(), names.end(), "PLAYER::FireHand"), 4);
    const auto done = std::find(shot, names.end(), "SCRIPT command first_shot_fired");
    EXPECT_NE(done, names.end()) << "the objective's list runs after the shot";
    EXPECT_NE(std::find(shot, done, "OBJECTIVE_update"), done) << "in the objectives' step of the game update";
    const auto hit = std::find(shot, names.end(), "CHAR_takeHit guard_right");
    ASSERT_NE(hit, names.end());
    const auto killed = std::find(hit, names.end(), "CHAR_kill guard_right");
    ASSERT_NE(killed, names.end());
    EXPECT_NE(std::find(killed, names.end(), "CORPSE_create guard_right"), names.end());
    // Hits before the killing one, each after a shot of its own.
    EXPECT_GE(std::count(names.begin(), killed, "CHAR_takeHit guard_right"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "CHAR_kill guard_right"), 1) << "a corpse is not killed again";
    EXPECT_EQ(std::count(names.begin(), names.end(), "CHAR_kill player1"), 0);

    int width = 0, height = 0, channels = 0;
    unsigned char* raised = stbi_load((base_ / "raised.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(sampleCrosshairArmPoints(raised, width, height), 8);
    stbi_image_free(raised);
    std::ofstream(base_ / "turn.txt") << "3 mouse_move 245 36\n";
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=40 inputscript=turn.txt calllog=held.txt "
                  "screenshot=held.png",
                  &output),
              0)
        << output;
    const std::vector<std::string> held = readSampleCallLog(base_ / "held.txt");
    EXPECT_EQ(std::find(held.begin(), held.end(), "PLAYER::FireHand"), held.end());
    unsigned char* lowered = stbi_load((base_ / "held.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(lowered, nullptr);
    EXPECT_EQ(sampleCrosshairArmPoints(lowered, width, height), 8) << "the aim point shows before the first shot";
    stbi_image_free(lowered);
}

// Player1 faces where he shoots. Standing, a click straight ahead leaves him as he stands; with
// the view turned round (about 185 degrees), or after backing off with S (he turns and runs
// back) and turning onto the right-hand guard, the clicks turn him on the spot until, a few
// frames later, his heading (the run's last line) is within a few degrees of the view the shots
// went along (the call log), and the shots at the guard hit it.
TEST_F(SampleTreeRun, Player1TurnsToFaceWhereHeShoots) {
    struct Case {
        const char* name;
        std::string script;
        int frames;
        const char* hit;
    };
    std::string round;
    for (int frame = 3; frame <= 12; ++frame) round += std::to_string(frame) + " mouse_move 100 0\n";
    const Case cases[] = {
        {"ahead", "20 mouse_down left\n21 mouse_up left\n", 50, nullptr},
        {"turned round", round + "40 mouse_down left\n41 mouse_up left\n", 70, nullptr},
        {"backed off",
         "3 key_down DIK_S\n15 key_up DIK_S\n20 mouse_move 205 36\n40 mouse_down left\n"
         "41 mouse_up left\n52 mouse_down left\n53 mouse_up left\n",
         75, "CHAR_takeHit guard_right"},
    };
    for (const Case& c : cases) {
        std::ofstream(base_ / "face.txt") << c.script;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 frames=" + std::to_string(c.frames) +
                          " inputscript=face.txt calllog=calls.txt" + std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(output, m, std::regex("state: hash \\S+ player \\S+ \\S+ \\S+ heading (\\S+)")))
            << output;
        const float heading = std::stof(m[1]);
        float view = -1.0f;
        const std::string prefix = "PLAYER shoots along the view ";
        for (const std::string& name : readSampleCallLog(base_ / "calls.txt")) {
            if (name.rfind(prefix, 0) == 0) view = std::stof(name.substr(prefix.size()));
        }
        ASSERT_GE(view, 0.0f) << c.name << ": a shot";
        // Ahead, the view past his shoulder looks a few degrees left of the aim, which his arm takes.
        if (std::string(c.name) == "ahead") {
            EXPECT_EQ(heading, 90.0f) << "no turn for a shot ahead";
            continue;
        }
        const float off = std::fabs(std::remainder(heading - view, 360.0f));
        EXPECT_LT(off, 5.0f) << c.name << ": heading " << heading << ", view " << view;
        if (c.hit != nullptr) {
            const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
            EXPECT_NE(std::find(names.begin(), names.end(), c.hit), names.end()) << c.name;
        }
    }
}

// A run begun while a side turn on the spot is under way: the view turned about 150 degrees to
// one side, a click turns him on the spot towards it (frames 41-44), and W is pressed at each
// frame from the click to just past the turn. The run takes him the way he is pushed: 20 frames
// later his heading is no further off the view the shot went along than that of the same run
// begun with no turn under way (whose body turn still eases over its last degrees), within 3
// degrees. A turn left pending had the look step pull the body back against the run's turn,
// 50 to 60 degrees off for as long as he ran.
TEST_F(SampleTreeRun, ARunBegunDuringASideTurnRunsTheWayHeIsPushed) {
    const auto headingAfter = [&](const std::string& script, int frames, float* view) {
        std::ofstream(base_ / "side.txt") << script;
        std::string output;
        EXPECT_EQ(run("data=tree level=places/sample/s01 frames=" + std::to_string(frames) +
                          " inputscript=side.txt calllog=calls.txt" + std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        std::smatch m;
        if (!std::regex_search(output, m, std::regex("state: hash \\S+ player \\S+ \\S+ \\S+ heading (\\S+)"))) {
            ADD_FAILURE() << output;
            return -1.0f;
        }
        const std::string prefix = "PLAYER shoots along the view ";
        for (const std::string& name : readSampleCallLog(base_ / "calls.txt")) {
            if (name.rfind(prefix, 0) == 0) *view = std::stof(name.substr(prefix.size()));
        }
        return std::stof(m[1]);
    };
    const auto off = [](float a, float b) { return std::fabs(std::remainder(a - b, 360.0f)); };
    for (const int side : {100, -100}) {
        std::string turned;
        for (int frame = 3; frame <= 10; ++frame)
            turned += std::to_string(frame) + " mouse_move " + std::to_string(side) + " 0\n";
        // The view the click's shot goes along, standing; and the run without a turn.
        float view = -1.0f, none = -1.0f;
        headingAfter(turned + "40 mouse_down left\n41 mouse_up left\n", 60, &view);
        ASSERT_GE(view, 0.0f) << "the click's shot";
        const float plain = headingAfter(turned + "42 key_down DIK_W\n", 62, &none);
        for (int w = 40; w <= 45; ++w) {
            SCOPED_TRACE(testing::Message() << (side > 0 ? "right" : "left") << ", W at frame " << w);
            const std::string press = std::to_string(w) + " key_down DIK_W\n";
            const std::string script = turned + (w == 40 ? press : "") + "40 mouse_down left\n" +
                                       (w == 41 ? press : "") + "41 mouse_up left\n" + (w > 41 ? press : "");
            float shot = -1.0f;
            const float heading = headingAfter(script, w + 20, &shot);
            EXPECT_NEAR(shot, view, 0.5f) << "the click fires along the same view";
            EXPECT_LE(off(heading, view), off(plain, view) + 3.0f)
                << "heading " << heading << ", view " << view << ", the run without a turn " << plain;
        }
    }
}

// The weapon keys from the pistol: 3 and then 2 choose slots that hold nothing, which puts both
// hands' weapons away as the weapon choice asks (the rounds box goes; the grenade count stays);
// H draws the pistol again (its rounds box is back); the wheel steps on to the next filled slot,
// the grenades, and he holds one: the grenade's own colour at his right hand, not a black block,
// and the rounds box shows the grenades' count in place of the held item's.
TEST_F(SampleTreeRun, TheWeaponKeysEmptyTheHandsOnAnEmptySlotAndTheWheelTakesAGrenade) {
    // The HUD has faded in by frame 40; a change of weapon shows its counts once its second of
    // slot pictures is over.
    std::ofstream(base_ / "keys.txt")
        << "40 key_down DIK_3\n42 key_up DIK_3\n75 key_down DIK_F12\n76 key_up DIK_F12\n"
           "80 key_down DIK_2\n82 key_up DIK_2\n115 key_down DIK_F12\n116 key_up DIK_F12\n"
           "120 key_down DIK_H\n122 key_up DIK_H\n155 key_down DIK_F12\n156 key_up DIK_F12\n"
           "160 mouse_wheel 120\n200 key_down DIK_F12\n201 key_up DIK_F12\n";
    std::string output;
    ASSERT_EQ(
        run("data=tree level=places/sample/s01 frames=205 inputscript=keys.txt" + std::string(kSmallWindow), &output),
        0)
        << output;
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    const auto strokes = [&](int shot, const tools::SampleUiBox& box) {
        const std::vector<bool> s = sampleHudCountStrokes(shots / ("screen_000" + std::to_string(shot) + ".bmp"), box);
        return s;
    };
    const auto count = [](const std::vector<bool>& s) { return std::count(s.begin(), s.end(), true); };
    for (int shot : {0, 1}) {
        EXPECT_EQ(count(strokes(shot, tools::SAMPLE_HUD_CLIPS)), 0) << shot << ": empty-handed, no rounds box";
        EXPECT_GT(count(strokes(shot, tools::SAMPLE_HUD_ITEM_COUNT)), 10) << shot << ": the grenades still counted";
    }
    const std::vector<bool> pistol = strokes(2, tools::SAMPLE_HUD_CLIPS);
    EXPECT_GT(count(pistol), 10) << "the pistol back in hand";
    const std::vector<bool> grenades = strokes(3, tools::SAMPLE_HUD_CLIPS);
    EXPECT_GT(count(grenades), 10) << "the grenade in hand shows its count";
    EXPECT_NE(grenades, pistol) << "3, not the pistol's 60";
    EXPECT_EQ(count(strokes(3, tools::SAMPLE_HUD_ITEM_COUNT)), 0) << "no held item beside the throwable in hand";
    // His right hand, low at his side: the grenade model's colour (304020), drawn unlit as the guns
    // are, where a lit model in the hand came out black.
    int width = 0, height = 0, channels = 0;
    unsigned char* picture = stbi_load((shots / "screen_0003.bmp").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(width, 400);
    int olive = 0, black = 0;
    for (int y = 216; y < 240; ++y) {
        for (int x = 244; x < 266; ++x) {
            const unsigned char* p = picture + (static_cast<size_t>(y) * width + x) * 3;
            if (std::abs(p[0] - 0x30) <= 12 && std::abs(p[1] - 0x40) <= 12 && std::abs(p[2] - 0x20) <= 12) ++olive;
            if (p[0] < 8 && p[1] < 8 && p[2] < 8) ++black;
        }
    }
    stbi_image_free(picture);
    EXPECT_GE(olive, 12) << "the grenade in his hand";
    EXPECT_EQ(black, 0) << "no black block";
}

// The same script's first four pulls, which kill the guard, and a picture a second after it
// falls: the blood its hits threw has settled, and the only red above the HUD is the one round
// blot of the spatter on the wall behind where it stood, not red squares and not bursts hanging
// in the air in front of the view.
TEST_F(SampleTreeRun, ASecondAfterTheGuardFallsNoBloodBurstHangsInTheView) {
    std::ifstream script(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "pistol_at_guard.txt");
    std::ofstream kill(base_ / "kill.txt");
    for (std::string line; std::getline(script, line);) {
        if (line.empty() || line[0] == '#' || std::stoi(line) < 60) kill << line << '\n';
    }
    kill.close();
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=95 inputscript=kill.txt calllog=calls.txt "
                  "screenshot=after.png",
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto killed = std::find(names.begin(), names.end(), "CHAR_kill guard_right");
    ASSERT_NE(killed, names.end());
    EXPECT_GE(std::count(killed, names.end(), "LEVEL::Update"), 30) << "a second of frames after the kill";

    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((base_ / "after.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    int count = 0, minX = width, maxX = -1, minY = height, maxY = -1;
    for (int y = 0; y < height * 8 / 10; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            if (p[0] <= 90 || p[0] <= 2 * p[1] || p[0] <= 2 * p[2]) continue;
            ++count;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    stbi_image_free(pixels);
    ASSERT_GT(count, 0) << "the spatter on the wall";
    // The blot is about 45 x 50 pixels of an 800 x 600 picture; the splash drawn as red squares
    // (each mark of the spatter a turned square) covers twice its area, and a burst still in the
    // air spreads red beyond it.
    EXPECT_LE(maxX - minX + 1, width / 12) << "one small blot, not red spread over the view";
    EXPECT_LE(maxY - minY + 1, height / 10);
    EXPECT_LE(count, width * height / 250);
}

// The first pull of the same script hits the guard, and the blood its hit throws spatters the
// wall behind it: the spatter fades in (its vertices' alpha, which the decals' stage takes), so
// in the frame it first shows it is a faint stain and a tenth of a second later the red blot. A
// spatter that popped in whole would show the same red in both.
TEST_F(SampleTreeRun, TheBloodSpatterOfAHitFadesInOnTheWall) {
    std::ifstream script(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "pistol_at_guard.txt");
    std::ofstream hit(base_ / "hit.txt");
    for (std::string line; std::getline(script, line);) {
        if (line.empty() || line[0] == '#' || std::stoi(line) < 30) hit << line << '\n';
    }
    hit.close();
    const auto reddened = [&](int frames) {
        const std::string picture = "at" + std::to_string(frames) + ".png";
        std::string output;
        EXPECT_EQ(run("data=tree level=places/sample/s01 frames=" + std::to_string(frames) +
                          " inputscript=hit.txt screenshot=" + picture,
                      &output),
                  0)
            << output;
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load((base_ / picture).c_str(), &width, &height, &channels, 3);
        EXPECT_NE(pixels, nullptr) << picture;
        if (pixels == nullptr) return -1;
        int count = 0;
        for (int y = 0; y < height * 8 / 10; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
                if (p[0] > 90 && p[0] > 2 * p[1] && p[0] > 2 * p[2]) ++count;
            }
        }
        stbi_image_free(pixels);
        return count;
    };
    const int first = reddened(35), settled = reddened(38);
    EXPECT_GT(settled, 100) << "the blot on the wall";
    EXPECT_LT(first * 3, settled * 2) << first << " red points at first, " << settled << " once faded in";
}

}  // namespace

namespace {

// The health a "CHAR_health NAME part N HEALTH" line of the call log leaves, and its part.
struct SampleHit {
    int part = -1;
    float health = 0.0f;
};
std::vector<SampleHit> sampleHitsOn(const std::vector<std::string>& names, const std::string& who) {
    std::vector<SampleHit> hits;
    const std::string prefix = "CHAR_health " + who + " part ";
    for (const std::string& n : names) {
        if (n.rfind(prefix, 0) != 0) continue;
        std::istringstream in(n.substr(prefix.size()));
        SampleHit hit;
        in >> hit.part >> hit.health;
        hits.push_back(hit);
    }
    return hits;
}

// Whether the pixel at (x, y) of a picture shows the HUD's slow-motion bar: orange (the HUD
// colours the white bar from blue when empty to orange when full; an empty bar is not drawn).
bool sampleSlowMotionBarShows(const fs::path& picture, int x, int y) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(picture.c_str(), &width, &height, &channels, 3);
    if (pixels == nullptr) return false;
    const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
    const bool orange = p[0] > 180 && p[1] > 50 && p[1] < 140 && p[2] < 80;
    stbi_image_free(pixels);
    return orange;
}

// The same pistol at the same guard (guard_right by the doorway): a shot at the foot takes the
// bullet's limb share off its health (the sample's bullet_pistol: 30 x 0.5, less the fall-off
// over the distance), one at the head its head share, four times the damage, which kills it.
// The head kill fills the slow-motion meter (the kill rack's head-kill gain, 25, over its full
// mark of 5): the HUD's bar shows, and Space starts slow motion, which it did not before the
// kill. Player1 turns onto the guard's legs, fires, raises the aim to the head and fires again.
TEST_F(SampleTreeRun, AHeadShotKillsTheGuardAFootShotHurtsAndTheKillLetsSpaceStartSlowMotion) {
    std::ofstream(base_ / "head.txt") << "3 mouse_move 247 88\n"
                                         "10 key_down DIK_F12\n11 key_up DIK_F12\n"
                                         "12 key_down DIK_SPACE\n13 key_up DIK_SPACE\n"
                                         "20 mouse_down left\n21 mouse_up left\n"
                                         "30 mouse_move -3 -91\n"
                                         "45 mouse_down left\n46 mouse_up left\n"
                                         "55 key_down DIK_SPACE\n56 key_up DIK_SPACE\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=70 inputscript=head.txt calllog=calls.txt "
                  "screenshot=slow.png" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const std::vector<SampleHit> hits = sampleHitsOn(names, "guard_right");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].part, 5) << "the right calf, down to the foot";
    EXPECT_GT(hits[0].health, 80.0f) << "a limb takes half the bullet's 30";
    EXPECT_LT(hits[0].health, 86.0f);
    EXPECT_EQ(hits[1].part, 10) << "the head";
    EXPECT_LT(hits[1].health, 0.0f);
    const auto killed = std::find(names.begin(), names.end(), "CHAR_kill guard_right");
    ASSERT_NE(killed, names.end());
    EXPECT_EQ(std::count(names.begin(), names.end(), "CHAR_kill guard_right"), 1);
    EXPECT_NE(std::find(names.begin(), names.end(), "BONECTRL_attach guard_right"), killed)
        << "the foot shot's flinch plays on the spine";
    // The sample has no head-shot death animations: its guards' head-shot corpses go limp at once
    // rather than stand through an animation that does not move them.
    EXPECT_NE(std::find(killed, names.end(), "CORPSE guard_right falls limp"), names.end());
    const auto rack = std::find(killed, names.end(), "kill rack 25.00");
    ASSERT_NE(rack, names.end()) << "a head kill's gain";
    EXPECT_NE(std::find(rack, names.end(), "SLOWMOTION::Start 4.0"), names.end()) << "Space after the kill";
    EXPECT_EQ(std::find(names.begin(), rack, "SLOWMOTION::Start 4.0"), rack) << "not on the press before it";
    EXPECT_EQ(std::count(names.begin(), names.end(), "SLOWMOTION::Start 4.0"), 1);

    // The bar (x 12-137, y 252-262 of the 400 x 300 window) is empty before the kill and shows
    // once the meter is filled.
    EXPECT_FALSE(sampleSlowMotionBarShows(base_ / "user" / "SCREENSHOT" / "screen_0000.bmp", 75, 257));
    EXPECT_TRUE(sampleSlowMotionBarShows(base_ / "slow.png", 75, 257));
}

// The world's time step of each game update after the call log's first line `from`: the step the
// triggers get (a quarter of the frame's in slow motion, 0 while paused).
std::vector<std::string> sampleWorldStepsAfter(const fs::path& log, const std::string& from) {
    std::vector<std::string> steps;
    std::ifstream in(log);
    std::string line;
    bool seen = false;
    while (std::getline(in, line)) {
        seen = seen || line.rfind(from + " ", 0) == 0;
        if (seen && line.rfind("TRIGGER::UpdateActive ", 0) == 0) steps.push_back(line.substr(22));
    }
    return steps;
}

// Slow motion started by Space after a head kill lasts its four seconds of the player's time,
// whose step is half the frame's in it: 240 frames in which the world steps at a quarter of the
// frame time, then the frame step again for good. A restart from the pause page in the middle of
// a run ends it: the level comes back at the frame step.
TEST_F(SampleTreeRun, SlowMotionEndsAfterItsSecondsAndARestartInItsMiddleEndsIt) {
    const std::string kill =
        "3 mouse_move 247 88\n20 mouse_down left\n21 mouse_up left\n30 mouse_move -3 -91\n"
        "45 mouse_down left\n46 mouse_up left\n55 key_down DIK_SPACE\n56 key_up DIK_SPACE\n";
    const std::string restart =
        "75 key_down DIK_ESCAPE\n76 key_up DIK_ESCAPE\n81 key_down DIK_DOWN\n82 key_up DIK_DOWN\n"
        "85 key_down DIK_DOWN\n86 key_up DIK_DOWN\n90 key_down DIK_RETURN\n91 key_up DIK_RETURN\n"
        "97 key_down DIK_LEFT\n98 key_up DIK_LEFT\n102 key_down DIK_RETURN\n103 key_up DIK_RETURN\n";
    const std::string frameStep = "0.033333", slowStep = "0.008333";
    {
        std::ofstream(base_ / "slow.txt") << kill;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 frames=320 inputscript=slow.txt calllog=slow-calls.txt" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const std::vector<std::string> steps = sampleWorldStepsAfter(base_ / "slow-calls.txt", "SLOWMOTION::Start");
        const auto end = std::find(steps.begin(), steps.end(), frameStep);
        ASSERT_NE(end, steps.end()) << "the world never steps at the frame time again";
        EXPECT_EQ(std::count(steps.begin(), end, slowStep), end - steps.begin());
        EXPECT_NEAR(end - steps.begin(), 240, 2) << "four seconds at half the frame step";
        EXPECT_GE(steps.end() - end, 20);
        EXPECT_EQ(std::count(end, steps.end(), frameStep), steps.end() - end) << "and stays there";
    }
    {
        std::ofstream(base_ / "restart.txt") << kill << restart;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 frames=140 inputscript=restart.txt calllog=restart-calls.txt" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const std::vector<std::string> names = readSampleCallLog(base_ / "restart-calls.txt");
        const auto started = std::find(names.begin(), names.end(), "SLOWMOTION::Start 4.0");
        ASSERT_NE(started, names.end());
        ASSERT_NE(std::find(started, names.end(), "LEVEL restart"), names.end());
        const std::vector<std::string> slowed = sampleWorldStepsAfter(base_ / "restart-calls.txt", "SLOWMOTION::Start");
        EXPECT_GE(std::count(slowed.begin(), slowed.end(), slowStep), 15) << "slowed until the pause";
        const std::vector<std::string> steps = sampleWorldStepsAfter(base_ / "restart-calls.txt", "LEVEL restart");
        const auto running = std::find(steps.begin(), steps.end(), frameStep);
        ASSERT_GE(steps.end() - running, 20);
        EXPECT_EQ(std::count(running, steps.end(), frameStep), steps.end() - running)
            << "the level comes back at the frame step";
    }
}

// The shots of a run after its slow motion started: for each, the world's step in its frame and
// the cover sub-state player1 was last logged in (-1 before any).
struct SampleSlowShot {
    std::string worldStep;
    int cover = -1;
    bool impact = false;  // the bullet struck something before the next shot
};

std::vector<SampleSlowShot> sampleShotsInSlowMotion(const fs::path& log) {
    std::vector<SampleSlowShot> shots;
    std::ifstream in(log);
    std::string line, step;
    bool started = false;
    int cover = -1;
    while (std::getline(in, line)) {
        const std::string name = line.substr(0, line.rfind(' '));
        started = started || name == "SLOWMOTION::Start 4.0";
        if (line.rfind("TRIGGER::UpdateActive ", 0) == 0) step = line.substr(22);
        if (name.rfind("PLAYER cover ", 0) == 0) cover = std::stoi(name.substr(13));
        if (!started) continue;
        if (name == "PLAYER::FireHand") shots.push_back({step, cover});
        if (name == "HITFX_impact" && !shots.empty()) shots.back().impact = true;
    }
    return shots;
}

// Slow motion is there to shoot in: after the head kill fills the bar and Space starts it, each
// click fires the pistol while the world still steps at a quarter of the frame time, standing
// where the kill was made and settled in cover at the wall behind the start.
TEST_F(SampleTreeRun, ClicksInSlowMotionFireTheHeldPistolInTheOpenAndInCover) {
    const std::string kill =
        "3 mouse_move 247 88\n20 mouse_down left\n21 mouse_up left\n30 mouse_move -3 -91\n"
        "45 mouse_down left\n46 mouse_up left\n55 key_down DIK_SPACE\n56 key_up DIK_SPACE\n";
    struct Case {
        const char* where;
        const char* keys;
        size_t shots;
        int cover;  // the cover sub-state of every shot (-1: never in cover)
    };
    const Case cases[] = {
        {"open",
         "80 mouse_down left\n81 mouse_up left\n110 mouse_down left\n111 mouse_up left\n"
         "140 mouse_down left\n141 mouse_up left\n",
         3, -1},
        {"cover",
         "60 mouse_move 385 -15\n70 key_down DIK_Q\n72 key_up DIK_Q\n170 mouse_down left\n172 mouse_up left\n"
         "200 mouse_down left\n202 mouse_up left\n",
         2, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        std::ofstream(base_ / "slow.txt") << kill << c.keys;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 frames=230 inputscript=slow.txt calllog=calls.txt" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const std::vector<SampleSlowShot> shots = sampleShotsInSlowMotion(base_ / "calls.txt");
        ASSERT_EQ(shots.size(), c.shots) << "one shot a click";
        for (const SampleSlowShot& shot : shots) {
            EXPECT_EQ(shot.worldStep, "0.008333") << "fired in slow motion";
            EXPECT_EQ(shot.cover, c.cover);
            EXPECT_TRUE(shot.impact) << "a bullet left the gun";
        }
    }
}

// The mean of the three channels (0 to 1) over the view above the HUD of a 400 x 300 picture.
double sampleViewBrightness(const fs::path& picture) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(picture.c_str(), &width, &height, &channels, 3);
    if (pixels == nullptr) return -1.0;
    double sum = 0.0;
    size_t count = 0;
    for (int y = height / 10; y < height * 8 / 10; ++y) {
        for (int x = 0; x < width; ++x, ++count) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            sum += (p[0] + p[1] + p[2]) / (3.0 * 255.0);
        }
    }
    stbi_image_free(pixels);
    return count > 0 ? sum / static_cast<double>(count) : -1.0;
}

// Slow motion's pink tint washes the view out while the run lasts and eases out with it: from
// just after the world is back at the frame step (about frame 296), the view is as bright as the
// same view without slow motion, and stays so.
TEST_F(SampleTreeRun, SlowMotionsTintLeavesWithTheRun) {
    const std::string kill =
        "3 mouse_move 247 88\n20 mouse_down left\n21 mouse_up left\n30 mouse_move -3 -91\n"
        "45 mouse_down left\n46 mouse_up left\n";
    const std::string shots =
        "150 key_down DIK_F12\n151 key_up DIK_F12\n320 key_down DIK_F12\n321 key_up DIK_F12\n"
        "450 key_down DIK_F12\n451 key_up DIK_F12\n";
    std::vector<double> brightness[2];
    for (int slowed = 0; slowed < 2; ++slowed) {
        fs::remove_all(base_ / "user");
        fs::create_directory(base_ / "user");
        std::ofstream(base_ / "tint.txt")
            << kill << (slowed != 0 ? "55 key_down DIK_SPACE\n56 key_up DIK_SPACE\n" : "") << shots;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 frames=455 inputscript=tint.txt" + std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        for (const char* name : {"screen_0000.bmp", "screen_0001.bmp", "screen_0002.bmp"}) {
            brightness[slowed].push_back(sampleViewBrightness(base_ / "user" / "SCREENSHOT" / name));
            ASSERT_GE(brightness[slowed].back(), 0.0) << name;
        }
    }
    EXPECT_GT(brightness[1][0], brightness[0][0] + 0.15) << "tinted while the run lasts";
    EXPECT_NEAR(brightness[1][1], brightness[0][1], 0.02) << "just after the run";
    EXPECT_NEAR(brightness[1][2], brightness[0][2], 0.02) << "five seconds after it";
}

// The last "state:" line of a run's output: its hash and the counts after it.
struct SampleEndState {
    std::string hash;
    int npcs = -1, corpses = -1;
};

SampleEndState sampleEndState(const std::string& output) {
    SampleEndState state;
    const std::regex line("state: hash ([0-9a-f]{16}) player .* npcs (\\d+) dead \\d+ corpses (\\d+)");
    for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) {
        state.hash = (*it)[1];
        state.npcs = std::stoi((*it)[2]);
        state.corpses = std::stoi((*it)[3]);
    }
    return state;
}

// The grenade script of data/input: player1 lobs a grenade towards the first doorway, where it
// goes off between the two guards (the patroller has walked on into the hall). The call log shows
// the blast, the two killed and both corpses pushed (the limp bodies, held to their joints'
// limits, both lie in the shell of the blast's second step); the run's log shows the knocked-over crates set moving again
// by the blast and coming to rest. A second run of the same script ends in the same state, and
// so does every build (the sanitizers' among them): the hash is written down here (it holds the
// pistol in his hand, whose arm comes down once the grenade has left, and every piece of
// furniture's place, the hall-yard door's at its hinge on the doorway's south jamb).
TEST_F(SampleTreeRun, AGrenadeThrownAtTheGuardsKillsThemAndPushesACorpseAndTheCrates) {
    constexpr const char* kGrenadeStateHash = "02e982bf641b4a46";
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "grenade_throw.txt", base_ / "grenade.txt");
    std::string outputs[2];
    for (int i = 0; i < kPlaysToCompare; ++i) {
        const std::string name = "run" + std::to_string(i);
        fs::create_directory(base_ / ("user" + std::to_string(i)));
        ASSERT_EQ(runAs(name, "user" + std::to_string(i),
                        "data=tree level=places/sample/s01 frames=420 inputscript=grenade.txt calllog=" + name +
                            "-calls.txt screenshot=" + name + ".png" + kSmallWindow,
                        &outputs[i]),
                  0)
            << outputs[i];
    }
    const std::vector<std::string> names = readSampleCallLog(base_ / "run0-calls.txt");
    const auto blast = std::find(names.begin(), names.end(), "PROJECTILE explode");
    ASSERT_NE(blast, names.end());
    EXPECT_EQ(std::count(names.begin(), names.end(), "PROJECTILE explode"), 1);
    std::set<std::string> killed;
    for (auto at = blast; at != names.end(); ++at) {
        if (at->rfind("PROJECTILE kills ", 0) == 0) killed.insert(at->substr(17));
    }
    EXPECT_EQ(killed, (std::set<std::string>{"guard_left", "guard_right"}));
    EXPECT_EQ(std::count(blast, names.end(), "PROJECTILE push corpse"), 2);
    EXPECT_GE(std::count(blast, names.end(), "PROJECTILE push furniture"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "PROJECTILE hurt player"), 0) << "thrown far enough";

    // The crates fall at the start and rest; the grenade lands and rests; then the blast sets the
    // stack's crates moving again, and they come to rest before the run ends.
    const std::string& log = outputs[0];
    std::vector<size_t> moving;
    for (size_t at = log.find("sim: bodies moving: "); at != std::string::npos;
         at = log.find("sim: bodies moving: ", at + 1)) {
        moving.push_back(at);
    }
    ASSERT_EQ(moving.size(), 3u) << log;
    EXPECT_GE(std::stoi(log.substr(moving[2] + 20)), 3) << "the crates the blast reached";
    EXPECT_NE(log.find("sim: all bodies at rest", moving[2]), std::string::npos) << log;

    const SampleEndState first = sampleEndState(outputs[0]);
    EXPECT_EQ(first.npcs, 3) << "the patroller and the sentry in the hall and the wounded guard in the corner live";
    EXPECT_EQ(first.corpses, 2);
    if (kPlaysToCompare > 1) {
        EXPECT_EQ(sampleEndState(outputs[1]).hash, first.hash);
    }
    EXPECT_EQ(first.hash, kGrenadeStateHash);
}

// G throws the grenade as fast as its hold charged the throw, and no faster: 3 units a second
// along the aim for a tap (the key let go on the frame it went down), 25 more for each second it
// is held, up to three quarters of a second (21.75), with half a unit a second upward and 2.2 more
// for each second held. Tapped on open ground from the start, it drops a couple of units ahead,
// among the first two guards, and its blast kills them and takes about half of player1's health
// without killing him: the health bar, red at its start, is short of its end. Tapped at the
// right-hand wall four units ahead, it comes down short of the wall, and the same. Held fully, it
// flies far into the hall, where its blast kills the sentry and does not reach him.
TEST_F(SampleTreeRun, AGrenadeFliesAsFastAsItsHoldChargedItAndATapOnOpenGroundHurtsHimWithoutKillingHim) {
    const struct {
        const char* what;
        const char* keys;
        float charge;
        bool hurt;
        const char* killed;
    } cases[] = {
        {"tapped", "3 mouse_move 33 -14\n101 key_down DIK_G\n101 key_up DIK_G\n", 0.0f, true, "guard_left"},
        {"tapped at the wall four units ahead",
         "3 mouse_move 570 0\n10 key_down DIK_W\n20 key_up DIK_W\n30 key_down DIK_G\n30 key_up DIK_G\n", 0.0f, true,
         "guard_right"},
        {"held fully", "3 mouse_move 33 -14\n101 key_down DIK_G\n125 key_up DIK_G\n", 0.75f, false, "sentry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(base_ / "throw.txt", std::ios::trunc) << c.keys;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 frames=260 inputscript=throw.txt calllog=throw-calls.txt "
                      "screenshot=end.png" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const std::vector<std::string> names = readSampleCallLog(base_ / "throw-calls.txt");
        const auto thrown = std::find_if(names.begin(), names.end(),
                                         [](const std::string& n) { return n.rfind("PLAYER throw charge ", 0) == 0; });
        ASSERT_NE(thrown, names.end()) << "thrown";
        float charge = -1.0f;
        VEC3 v{};
        ASSERT_EQ(std::sscanf(thrown->c_str(), "PLAYER throw charge %f velocity %f %f %f", &charge, &v.x, &v.y, &v.z),
                  4)
            << *thrown;
        EXPECT_NEAR(charge, c.charge, 0.001f) << *thrown;
        // The call log gives the velocity to a hundredth.
        EXPECT_NEAR(std::hypot(v.x, v.y, v.z - (charge * 2.2f + 0.5f)), charge * 25.0f + 3.0f, 0.02f) << *thrown;
        const auto blast = std::find_if(
            thrown, names.end(), [](const std::string& n) { return n.rfind("PROJECTILE explodes at ", 0) == 0; });
        ASSERT_NE(blast, names.end()) << "the grenade went off";
        EXPECT_EQ(std::count(blast, names.end(), "PROJECTILE hurt player"), c.hurt ? 1 : 0) << *blast;
        EXPECT_EQ(std::count(names.begin(), names.end(), "PLAYER dies"), 0) << *blast;
        EXPECT_NE(std::find(blast, names.end(), std::string("PROJECTILE kills ") + c.killed), names.end()) << *blast;
        // The health bar runs x 12-137 along y 276 of the 400 x 300 window.
        EXPECT_TRUE(sampleHealthBarRedAt(base_ / "end.png", 20)) << "alive, with health left";
        EXPECT_EQ(sampleHealthBarRedAt(base_ / "end.png", 120), !c.hurt) << "the bar's end";
    }
}

// player1 walks into the hall, stands through its cutscene, walks on towards the guards' corner
// and the sentry shoots him dead (about frame 440). Late in the death view W goes down and stays
// down while the level loads again from its start (frame 680); there he walks on and turns. The
// load's frames and the cells streamed in when he crossed into the hall take the machine's time,
// but every frame steps by the run's frame time alone: a second play of the same input ends in
// the same state.
TEST_F(SampleTreeRun, TheSameInputAcrossADeathAndTheLevelComingBackEndsInTheSameState) {
    std::ofstream(base_ / "death.txt") << "10 key_down DIK_W\n10 key_down DIK_D\n47 key_up DIK_D\n"
                                          "63 mouse_move -200 0\n110 mouse_move 360 0\n206 mouse_move 60 0\n"
                                          "240 key_up DIK_W\n551 mouse_move 300 0\n561 key_down DIK_W\n"
                                          "711 mouse_move -150 0\n746 key_up DIK_W\n";
    std::string outputs[2];
    for (int i = 0; i < kPlaysToCompare; ++i) {
        const std::string name = "death" + std::to_string(i);
        fs::create_directory(base_ / ("user" + std::to_string(i)));
        ASSERT_EQ(runAs(name, "user" + std::to_string(i),
                        "data=tree level=places/sample/s01 frames=751 inputscript=death.txt calllog=" + name +
                            "-calls.txt" + kSmallWindow,
                        &outputs[i]),
                  0)
            << outputs[i];
    }
    const std::vector<std::string> names = readSampleCallLog(base_ / "death0-calls.txt");
    const auto died = std::find(names.begin(), names.end(), "PLAYER dies");
    ASSERT_NE(died, names.end());
    EXPECT_NE(std::find(died, names.end(), "LEVEL::Load"), names.end()) << "the level comes back";
    EXPECT_EQ(std::count(died, names.end(), "PLAYER dies"), 1) << "and player1 lives on in it";
    const SampleEndState first = sampleEndState(outputs[0]);
    ASSERT_FALSE(first.hash.empty()) << outputs[0];
    EXPECT_EQ(outputs[0].find("player 0.000 0.000 0.000"), std::string::npos) << "he walked after it";
    if (kPlaysToCompare > 1) {
        EXPECT_EQ(sampleEndState(outputs[1]).hash, first.hash);
    }
}

// A script is keyed by frames: played in a window (SDL's dummy video driver stands for a display)
// it steps every frame by the headless runs' 1/30 s, however long the window's frames take to
// draw and show, and the legal pages end by the frames too, so it ends in the headless run's
// state. A window measuring its frames walked player1 elsewhere, and its menu keys fell while the
// legal pages were up: the front end's tour never reached the level. (The sanitized builds, four
// times slower, play the walk alone.)
TEST_F(SampleTreeRun, AScriptPlayedInAWindowEndsInTheHeadlessRunsState) {
    if (!PLATFORM_hasWindowedBackend()) GTEST_SKIP() << "built without SDL2";
    std::ofstream(base_ / "walk.txt") << "10 key_down DIK_W\n10 key_down DIK_D\n47 key_up DIK_D\n"
                                         "63 mouse_move -200 0\n110 mouse_move 360 0\n140 key_up DIK_W\n";
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "front_end_tour.txt", base_ / "tour.txt");
    struct Row {
        const char* name;
        const char* words;
    };
    const Row rows[] = {
        {"walk", "level=places/sample/s01 frames=150 inputscript=walk.txt"},
        {"tour", "frames=450 inputscript=tour.txt"},
    };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr size_t kRowsToPlay = 1;
#else
    constexpr size_t kRowsToPlay = std::size(rows);
#endif
    const std::regex line("state: hash [0-9a-f]{16} player [-0-9.]+ [-0-9.]+ [-0-9.]+ heading [-0-9.]+");
    for (size_t i = 0; i < kRowsToPlay; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const std::string words = "data=tree " + std::string(row.words) + kSmallWindow;
        const std::string windowedUser = std::string(row.name) + "-windowed";
        fs::create_directory(base_ / row.name);
        fs::create_directory(base_ / windowedUser);
        std::string headless, windowed;
        ASSERT_EQ(runAs(row.name, row.name, words, &headless), 0) << headless;
        ASSERT_EQ(runAs(windowedUser, windowedUser, "backend=sdl " + words, &windowed, 0,
                        "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy"),
                  0)
            << windowed;
        std::smatch alone, shown;
        ASSERT_TRUE(std::regex_search(headless, alone, line)) << headless;
        ASSERT_TRUE(std::regex_search(windowed, shown, line)) << "the level was never reached: " << windowed;
        EXPECT_EQ(shown.str(), alone.str()) << "the window's run ends where the headless one does";
    }
}

// Full screen on a display without a window manager, which never answers a window's request for
// the whole screen: the window still covers the screen, and the whole picture shows on it with its
// shape kept, centred between black bars: the view's crosshair (the pistol raised by clicks) in its
// middle, the health bar and the rounds box at its foot. A window stays the window settings.ini
// asked for when Alt+Enter is pressed: the keys reach the game and the screen does not change.
// Skipped where no X server can start.
// Under ThreadSanitizer the picture goes through SDL's software renderer: the accelerated one
// draws through the system's GL driver, whose own threads race inside it with no frame of ours,
// and this test judges the picture on the screen, which either renderer shows the same. Asked for
// the software renderer, the game keeps SDL from drawing its window surface through GL, so the
// driver is never loaded.
#if defined(__SANITIZE_THREAD__)
constexpr const char* kFullScreenRenderer = " SDL_RENDER_DRIVER=software";
#else
constexpr const char* kFullScreenRenderer = "";
#endif

TEST_F(SampleTreeRun, FullScreenWithoutAWindowManagerShowsTheWholePicture) {
    const test_support::VirtualDisplay display(1280, 800);
    if (display.name().empty()) GTEST_SKIP() << "no X server (Xvfb) could be started";
    // SDL's video on X opens the D-Bus library, whose connection is never freed: not ours to
    // report in a sanitized game.
    std::ofstream(base_ / "leaks.txt") << "leak:libdbus-1.so\n";
    const std::string aim =
        "60 mouse_down left\n61 mouse_up left\n120 mouse_down left\n121 mouse_up left\n"
        "180 mouse_down left\n181 mouse_up left\n";
    const struct {
        const char* what;
        const char* words;
        std::string script;
        bool fullScreen;
    } cases[] = {
        {"full screen from the start", "windowed=off", aim, true},
        {"a window where Alt+Enter is pressed", "windowed=on width=800 height=600",
         "20 key_down DIK_LMENU\n21 key_down DIK_RETURN\n23 key_up DIK_RETURN\n24 key_up DIK_LMENU\n" + aim, false},
    };
    // A sanitized game draws the whole screen's frames four to five times slower: there the
    // window's row is left to the default build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const size_t rows = 1;
#else
    const size_t rows = std::size(cases);
#endif
    for (size_t row = 0; row < rows; ++row) {
        const auto& c = cases[row];
        SCOPED_TRACE(c.what);
        std::ofstream(base_ / "aim.txt") << c.script;
        std::string output;
        int status = -1;
        std::thread game([&] {
            status = runAs(
                "full", "user",
                "backend=sdl data=tree level=places/sample/s01 frames=240 inputscript=aim.txt " + std::string(c.words),
                &output, 300,
                "DISPLAY=" + display.name() + " SDL_AUDIODRIVER=dummy LSAN_OPTIONS=suppressions='" +
                    (base_ / "leaks.txt").string() + "'" + kFullScreenRenderer);
        });
        struct Seen {
            int left, top, right, bottom;  // the drawn picture's box on the screen, ends excluded
            int crosshair;                 // points of its arms shown
            bool health, rounds;
        };
        std::vector<Seen> seen;
        std::atomic<bool> done{false};
        std::thread watch([&] {
            while (!done.load()) {
                const test_support::ScreenPicture screen = display.picture();
                if (screen.width == 1280 && screen.height == 800) {
                    Seen s{screen.width, screen.height, 0, 0, 0, false, false};
                    for (int y = 0; y < screen.height; ++y) {
                        for (int x = 0; x < screen.width; ++x) {
                            const uint8_t* p = &screen.rgb[(static_cast<size_t>(y) * screen.width + x) * 3];
                            if (p[0] <= 16 && p[1] <= 16 && p[2] <= 16) continue;
                            s.left = std::min(s.left, x);
                            s.top = std::min(s.top, y);
                            s.right = std::max(s.right, x + 1);
                            s.bottom = std::max(s.bottom, y + 1);
                        }
                    }
                    // The level's view fills far more than the loading screen's words do.
                    if (s.right - s.left > 600 && s.bottom - s.top > 450) {
                        const int w = s.right - s.left, h = s.bottom - s.top;
                        std::vector<unsigned char> picture(static_cast<size_t>(w) * h * 3);
                        for (int y = 0; y < h; ++y) {
                            std::memcpy(&picture[static_cast<size_t>(y) * w * 3],
                                        &screen.rgb[(static_cast<size_t>(y + s.top) * screen.width + s.left) * 3],
                                        static_cast<size_t>(w) * 3);
                        }
                        s.crosshair = sampleCrosshairArmPoints(picture.data(), w, h);
                        const auto at = [&](int x640, int y480) {
                            return &picture[(static_cast<size_t>(y480 * h / 480) * w + x640 * w / 640) * 3];
                        };
                        const unsigned char* health = at(120, 442);
                        s.health = health[0] > 180 && health[1] < 40 && health[2] < 40;
                        int white = 0;
                        const tools::SampleUiBox& box = tools::SAMPLE_HUD_CLIPS;
                        for (int y = box.y; y < box.y + box.height; ++y) {
                            for (int x = box.x; x < box.x + box.width; ++x) {
                                const unsigned char* p = at(x, y);
                                if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++white;
                            }
                        }
                        s.rounds = white > 10;
                        seen.push_back(s);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
        game.join();
        done = true;
        watch.join();
        ASSERT_EQ(status, 0) << output;
        ASSERT_EQ(output.find("running headless"), std::string::npos) << "the game's window never opened: " << output;
        ASSERT_FALSE(seen.empty()) << "no picture of the level reached the screen: " << output;
        // The picture keeps its shape (4:3) and stands in the middle of the screen, all of it.
        const auto whole = [](const Seen& s) {
            const int w = s.right - s.left, h = s.bottom - s.top;
            return std::abs(static_cast<double>(w) / h - 4.0 / 3.0) < 0.02 &&
                   std::abs(s.left - (1280 - s.right)) <= 2 && std::abs(s.top - (800 - s.bottom)) <= 2 && h >= 796;
        };
        bool aimed = false;
        for (size_t i = 0; i < seen.size(); ++i) {
            const Seen& s = seen[i];
            // The window's pictures never grow past the window's 800 x 600.
            const bool placed = c.fullScreen ? whole(s) : s.right - s.left <= 800 && s.bottom - s.top <= 600;
            EXPECT_TRUE(placed) << "picture " << i << ": " << s.left << "," << s.top << " to " << s.right << ","
                                << s.bottom;
            aimed = aimed || (placed && s.crosshair >= 6 && s.health && s.rounds);
        }
        EXPECT_TRUE(aimed) << "no picture showed the crosshair in its middle and both HUD boxes";
        EXPECT_EQ(output.find("full screen was not granted"), std::string::npos) << output;
    }
}

// The grenade-at-a-wall script of data/input: player1 throws a grenade gently at the wall a unit
// in front of him. It flies from his hand to where he aims on the wall and drops at its foot: it
// does not bounce back past him. It goes off there, a unit from him, and the blast reaches the
// thrower within the grenade's player radius (a wall shields no one from it) and kills him.
TEST_F(SampleTreeRun, AGrenadeThrownAtANearWallDropsAtItsFootAndItsBlastKillsTheThrower) {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "grenade_at_wall.txt", base_ / "wall.txt");
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=195 inputscript=wall.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto at = std::find(names.begin(), names.end(), "PLAYER throws Grenade, 2 left");
    ASSERT_NE(at, names.end());
    at = std::find_if(at, names.end(),
                      [](const std::string& name) { return name.rfind("PROJECTILE explodes at ", 0) == 0; });
    ASSERT_NE(at, names.end());
    float x = 0.0f, y = 0.0f, z = 0.0f;
    ASSERT_EQ(std::sscanf(at->c_str(), "PROJECTILE explodes at %f %f %f", &x, &y, &z), 3) << *at;
    EXPECT_LT(y, -4.4f) << "at the foot of the wall (y = -5)";
    EXPECT_LT(z, 0.3f) << "on the floor";
    const std::regex player("state: hash [0-9a-f]{16} player ([-0-9.]+) ([-0-9.]+)");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(output, found, player)) << output;
    // Where player1 ends is where his limp body came to rest, held to its joints' limits: about
    // 0.45 behind the grenade.
    EXPECT_GT(std::stof(found[2]) - y, 0.3f) << "ahead of player1, not behind him";
    EXPECT_LT(std::hypot(std::stof(found[1]) - x, std::stof(found[2]) - y), 1.5f);
    at = std::find(at, names.end(), "PROJECTILE hurt player");
    ASSERT_NE(at, names.end());
    EXPECT_NE(std::find(at, names.end(), "PLAYER dies"), names.end());
}

// A thrown grenade that has come to rest is drawn where it lies: thrown at the near wall, it lies
// at the wall's foot in front of player1, a small dark green box on the grey floor, in the
// picture a second after the throw, where the picture before the throw shows bare floor.
TEST_F(SampleTreeRun, AGrenadeLyingAtTheWallsFootIsDrawnWhereItLies) {
    // The grenade_at_wall script's throw, with a picture before it and one a second after.
    std::ofstream(base_ / "wall.txt") << "3 mouse_move 480 0\n10 key_down DIK_W\n50 key_up DIK_W\n"
                                         "58 key_down DIK_F12\n59 key_up DIK_F12\n60 key_down DIK_G\n"
                                         "64 key_up DIK_G\n150 key_down DIK_F12\n151 key_up DIK_F12\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=152 inputscript=wall.txt calllog=calls.txt", &output), 0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    EXPECT_NE(std::find(names.begin(), names.end(), "PLAYER throws Grenade, 2 left"), names.end());
    EXPECT_EQ(std::find_if(names.begin(), names.end(),
                           [](const std::string& n) { return n.rfind("PROJECTILE explode", 0) == 0; }),
              names.end())
        << "still lying there";
    // The grenade's pixels below the middle, left of the rounds' box and right of the health bar:
    // dark, and green above red and blue (the floor is grey, player1 blue).
    const auto grenadePixels = [](const fs::path& picture) {
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load(picture.c_str(), &width, &height, &channels, 3);
        EXPECT_NE(pixels, nullptr) << picture;
        if (pixels == nullptr) return -1;
        int count = 0;
        for (int y = height * 4 / 5; y < height; ++y) {
            for (int x = width * 29 / 80; x < width * 13 / 20; ++x) {
                const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
                if (p[1] >= p[0] + 6 && p[1] >= p[2] + 8 && p[0] + p[1] + p[2] < 200) ++count;
            }
        }
        stbi_image_free(pixels);
        return count;
    };
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    EXPECT_EQ(grenadePixels(shots / "screen_0000.bmp"), 0) << "before the throw";
    EXPECT_GE(grenadePixels(shots / "screen_0001.bmp"), 40) << "lying at the wall's foot";
}

// The HUD's grenade count (data/input/grenade_count.txt): beside the rounds, the held item's frame
// and picture show with the count of the grenades player1 carries, and the count changes when G
// throws one. The same count's pictures for 3 and 2 differ in their strokes.
TEST_F(SampleTreeRun, TheHudShowsTheGrenadeCountAndItDropsWhenOneIsThrown) {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "grenade_count.txt", base_ / "count.txt");
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=150 inputscript=count.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const fs::path before = base_ / "user" / "SCREENSHOT" / "screen_0000.bmp";
    const fs::path after = base_ / "user" / "SCREENSHOT" / "screen_0001.bmp";
    for (const fs::path& picture : {before, after}) {
        expectSampleUiBox(picture, "HUD", "projectiletext", true);
        expectSampleHudCount(picture);
    }
    const std::vector<bool> three = sampleHudCountStrokes(before, tools::SAMPLE_HUD_ITEM_COUNT);
    const std::vector<bool> two = sampleHudCountStrokes(after, tools::SAMPLE_HUD_ITEM_COUNT);
    ASSERT_EQ(three.size(), two.size());
    EXPECT_GT(std::count(three.begin(), three.end(), true), 10) << "the count before the throw";
    EXPECT_GT(std::count(two.begin(), two.end(), true), 10) << "the count after the throw";
    EXPECT_NE(three, two) << "the count changes with the throw";
    // The throw happened between the two pictures: the grenade goes off later.
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    EXPECT_EQ(std::count(names.begin(), names.end(), "PLAYER throws Grenade, 2 left"), 1);
}
}  // namespace

namespace {

// The hall's trigger marks the sentry at his post there, whom player1 meets in the hall: the HUD's
// bar at the top of the screen shows his health under his name. Walking on through the kicked
// door into the yard, player1 leaves him behind, and the yard's gate takes the bar away.
TEST_F(SampleTreeRun, TheHallsSentryIsMarkedOnTheHudUntilPlayer1GoesOnIntoTheYard) {
    // The door and gun script's walk into the yard, with a picture in the hall after its
    // cutscene and one in the yard.
    std::ofstream(base_ / "walk.txt") << "3 mouse_move 33 0\n100 key_down DIK_W\n228 key_up DIK_W\n"
                                         "261 key_down DIK_W\n300 key_down DIK_F12\n301 key_up DIK_F12\n"
                                         "310 key_up DIK_W\n315 key_down DIK_A\n325 key_up DIK_A\n"
                                         "440 key_down DIK_E\n465 key_up DIK_E\n490 key_down DIK_D\n"
                                         "497 key_up DIK_D\n515 mouse_move 40 0\n520 key_down DIK_W\n"
                                         "560 mouse_move -300 0\n616 key_down DIK_F12\n617 key_up DIK_F12\n"
                                         "618 key_up DIK_W\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=620 inputscript=walk.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    // The sentry's name id, as the script's lines name him.
    const std::string marked = "SCRIPT NPC beb8ff3d marker 1 0";
    const std::string unmarked = "SCRIPT NPC beb8ff3d marker 0 0";
    const auto hall = std::find(names.begin(), names.end(), "SCRIPT command hall_door_entered");
    const auto yard = std::find(names.begin(), names.end(), "SCRIPT command yard_gate_entered");
    ASSERT_NE(hall, names.end());
    ASSERT_NE(yard, names.end()) << output;
    EXPECT_EQ(std::count(names.begin(), names.end(), marked), 1);
    EXPECT_EQ(std::count(names.begin(), hall, marked), 1) << "as player1 enters the hall";
    EXPECT_EQ(std::count(names.begin(), names.end(), unmarked), 1);
    EXPECT_EQ(std::count(names.begin(), yard, unmarked), 1) << "as he enters the yard";
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) {
                                return n.find(" marker ") != std::string::npos &&
                                       n.rfind("SCRIPT NPC beb8ff3d ", 0) != 0;
                            }),
              0)
        << "no one else is marked";
    EXPECT_EQ(std::count(names.begin(), names.end(), "PLAYER dies"), 0);
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    expectSampleUiBox(shots / "screen_0000.bmp", "HUD", "healthnpc", true);
    expectSampleMarkerText(shots / "screen_0000.bmp", true);
    expectSampleUiBox(shots / "screen_0001.bmp", "HUD", "healthnpc", false);
    expectSampleMarkerText(shots / "screen_0001.bmp", false);
}

}  // namespace

namespace {

// The door and gun script of data/input: the hall's trigger opens the door to the yard by script,
// and the door swings shut again while player1 waits before it; the use key held past half a
// second kicks it open (a shove would need a shorter press), and player1 walks through it into
// the yard up to the mounted gun and mans it with the use key, turns it right with the view, fires
// it, turns it left past where it stood, and leaves it with the use key (which must not man it
// again) and a step back.
TEST_F(SampleTreeRun, Player1KicksTheShutHallDoorOpenAndWalksThroughItToTheYardsGun) {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "door_and_gun.txt", base_ / "door.txt");
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=730 inputscript=door.txt calllog=calls.txt "
                  "screenshot=gun.png" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    // Manned (the script's picture two frames after the use key), the view looks along the gun's
    // rest heading across the yard to the hall: the yard's floor fills the picture's lower band in
    // its greys and the hall's pale bricks stand above it, with the kicked door's brown on the
    // left. Turned right (the second picture) and firing (the third), the view still looks over
    // the gun, ahead of the gunner: none of his shirt or skin shows, least of all about the
    // crosshair, where his raised arm would reach.
    {
        const auto load = [&](const char* name, const std::vector<std::pair<int, int>>& points) {
            const fs::path picture = base_ / "user" / "SCREENSHOT" / name;
            int width = 0, height = 0, channels = 0;
            unsigned char* pixels = stbi_load(picture.c_str(), &width, &height, &channels, 3);
            std::vector<std::array<int, 3>> out;
            EXPECT_NE(pixels, nullptr) << picture;
            if (pixels == nullptr) return out;
            for (const auto& [x, y] : points) {
                const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
                out.push_back({p[0], p[1], p[2]});
            }
            stbi_image_free(pixels);
            return out;
        };
        const fs::path shots = base_ / "user" / "SCREENSHOT";
        const auto share = [&](const char* name, float x0, float x1, float y0, float y1, auto test) {
            return samplePictureShare(shots / name, x0, x1, y0, y1, test);
        };
        const auto door = [](const unsigned char* p) { return sampleIsShadeOf(p, 0x806040u, 0.25f); };
        const auto body = [](const unsigned char* p) {
            return sampleIsShadeOf(p, tools::kSampleCharacterBodyColour) ||
                   sampleIsShadeOf(p, tools::kSampleCharacterSkinColour);
        };
        // Above the HUD's boxes at the bottom corners.
        EXPECT_GT(share("screen_0000.bmp", 0.05f, 0.95f, 0.62f, 0.85f, sampleIsFloorGrey), 0.9f) << "the yard's floor";
        EXPECT_GT(share("screen_0000.bmp", 0.4f, 0.95f, 0.05f, 0.5f, sampleIsBrick), 0.6f)
            << "the hall's wall across it";
        EXPECT_GT(share("screen_0000.bmp", 0.05f, 0.3f, 0.1f, 0.5f, door), 0.6f) << "the kicked door";
        for (const char* name : {"screen_0000.bmp", "screen_0001.bmp", "screen_0002.bmp"}) {
            EXPECT_EQ(share(name, 0.0f, 1.0f, 0.0f, 1.0f, body), 0.0f) << name << ": the gunner in the view";
            // A third of the picture either way about the crosshair.
            EXPECT_EQ(share(name, 0.33f, 0.67f, 0.33f, 0.67f, body), 0.0f) << name << ": the gunner in the aim";
        }
        EXPECT_GT(share("screen_0001.bmp", 0.05f, 0.95f, 0.7f, 0.85f, sampleIsFloorGrey), 0.8f) << "turned, the floor";
        // Firing (the third picture), no black block swings into the view: the hand holds no
        // second gun.
        const fs::path firing = base_ / "user" / "SCREENSHOT" / "screen_0002.bmp";
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load(firing.c_str(), &width, &height, &channels, 3);
        ASSERT_NE(pixels, nullptr) << firing;
        int black = 0;
        for (int i = 0; i < width * height; ++i) {
            const unsigned char* p = pixels + 3 * static_cast<size_t>(i);
            black += p[0] < 16 && p[1] < 16 && p[2] < 16 ? 1 : 0;
        }
        stbi_image_free(pixels);
        EXPECT_LT(black, width * height / 50) << "near-black pixels while firing";

        // The manned gun's crosshair shows in the middle of the view in all three pictures: its
        // four pale blue marks, 24 pixels of a 640 x 480 screen out from the centre, over the wall
        // (which is pale yellow there). After the gun is left (the fourth picture), the pistol
        // back in hand shows its own smaller crosshair, its marks inside where the gun's were.
        const std::vector<std::pair<int, int>> gunMarks = {{200, 136}, {186, 150}, {213, 150}, {200, 163}};
        const auto bluish = [](const std::array<int, 3>& p) { return p[2] > 180 && p[2] > p[0] + 25; };
        for (const char* name : {"screen_0000.bmp", "screen_0001.bmp", "screen_0002.bmp"}) {
            const auto marks = load(name, gunMarks);
            ASSERT_EQ(marks.size(), gunMarks.size()) << name;
            for (size_t i = 0; i < marks.size(); ++i) {
                EXPECT_TRUE(bluish(marks[i])) << name << " the gun's crosshair mark " << i << ": " << marks[i][0] << " "
                                              << marks[i][1] << " " << marks[i][2];
            }
        }
        const auto after = load("screen_0003.bmp", {{186, 150}, {213, 150}, {192, 150}, {208, 150}});
        ASSERT_EQ(after.size(), 4u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_FALSE(bluish(after[i]))
                << "the gun's crosshair gone " << i << ": " << after[i][0] << " " << after[i][1] << " " << after[i][2];
            EXPECT_TRUE(bluish(after[i + 2])) << "the pistol's crosshair " << i << ": " << after[i + 2][0] << " "
                                              << after[i + 2][1] << " " << after[i + 2][2];
        }
    }
    // The gun turns with the view, never beyond a quarter turn of where it stood (heading 270, back
    // at the hall): right of it after the first turn, left of it after the second, before it is
    // left. Turns are counted from the rest heading, right positive.
    {
        std::ifstream in(base_ / "calls.txt");
        std::string line;
        std::vector<float> turns;
        const std::string turn = "PLAYER turns the mounted gun ";
        while (std::getline(in, line)) {
            if (line.rfind(turn, 0) != 0) continue;
            const float from = std::fmod(std::stof(line.substr(turn.size())) - 270.0f + 540.0f, 360.0f) - 180.0f;
            turns.push_back(from);
        }
        ASSERT_FALSE(turns.empty()) << "the gun never turned";
        for (float from : turns) {
            EXPECT_GE(from, -90.0f);
            EXPECT_LE(from, 90.0f);
        }
        EXPECT_GT(*std::max_element(turns.begin(), turns.end()), 10.0f) << "turned right with the view";
        EXPECT_LT(turns.back(), -10.0f) << "and left past where it stood";
        // It turns as the mouse turns the view, never a quarter turn away for a frame and back.
        for (size_t i = 1; i < turns.size(); ++i) {
            EXPECT_LT(std::fabs(turns[i] - turns[i - 1]), 45.0f) << "the gun's turn " << i << " from " << turns[i - 1];
        }
    }
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto at = names.begin();
    for (const char* step : {"SCRIPT command hall_door_entered", "DOOR opens", "PLAYER kicks the door", "DOOR opens"}) {
        at = std::find(at, names.end(), step);
        ASSERT_NE(at, names.end()) << step << " missing or out of turn";
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "PLAYER kicks the door"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "PLAYER shoves the door"), 0);
    const auto manned = std::find(at, names.end(), "PLAYER mans the mounted gun");
    ASSERT_NE(manned, names.end()) << "the use key at the gun";
    const auto left = std::find(manned, names.end(), "PLAYER leaves the mounted gun");
    ASSERT_NE(left, names.end()) << "the use key again";
    EXPECT_NE(std::find(manned, left, "PLAYER::FireHand"), left) << "the manned gun fires";
    // Its trails start at its muzzle, ahead of the gunner's eye, not at its pivot behind it, from
    // where they ran in from the picture's bottom edge.
    const std::vector<float> ahead =
        sampleCallValues(base_ / "calls.txt", "HITFX player's trail starts ahead of the eye");
    ASSERT_FALSE(ahead.empty()) << "the manned gun's trails";
    for (const float from : ahead) EXPECT_GT(from, 0.2f) << "a trail starts behind the eye";
    EXPECT_EQ(std::count(names.begin(), names.end(), "PLAYER mans the mounted gun"), 1);
    // The hall's sentry, marked on the HUD in the hall, is left behind there: at the gun the HUD
    // shows no bar of his.
    expectSampleUiBox(base_ / "gun.png", "HUD", "healthnpc", false);
    expectSampleMarkerText(base_ / "gun.png", false);

    // Through the kicked door (it no longer stands where it was shut) and by the gun, which stands
    // at (22, 2), on the floor again: leaving it does not lift player1.
    std::smatch m;
    const std::regex line("state: hash [0-9a-f]{16} player (\\S+) (\\S+) (\\S+) ");
    ASSERT_TRUE(std::regex_search(output, m, line)) << output;
    EXPECT_LT(std::hypot(std::stof(m[1]) - 22.0f, std::stof(m[2]) - 2.0f), 4.0f) << output;
    EXPECT_LT(std::fabs(std::stof(m[3])), 0.5f) << output;
}

// Leaving the yard's gun, player1 stands up behind it facing the way it last pointed, and the view
// is behind him again, as when he spawns. The gun's view looked along the barrel from ahead of his
// body, which still faced the way he had walked up to the gun: left there, the view met his face
// a few frames after he let go (his mouth, a box of his shirt's blue, inside his head's skin). He
// shows in each picture after it: standing there, turning round for the step back, and walking
// along the yard after the view has turned.
TEST_F(SampleTreeRun, LeavingTheYardsGunTheViewIsBehindPlayer1Again) {
    std::ofstream(base_ / "leave.txt") << sampleDoorAndGunScript(730, {{675, "key_down DIK_F12"},
                                                                       {676, "key_up DIK_F12"},
                                                                       {690, "key_down DIK_F12"},
                                                                       {691, "key_up DIK_F12"},
                                                                       {700, "key_down DIK_F12"},
                                                                       {701, "key_up DIK_F12"},
                                                                       {715, "key_down DIK_F12"},
                                                                       {716, "key_up DIK_F12"},
                                                                       {720, "mouse_move 200 0"},
                                                                       {740, "key_down DIK_F12"},
                                                                       {741, "key_up DIK_F12"},
                                                                       {745, "key_down DIK_A"},
                                                                       {765, "key_up DIK_A"},
                                                                       {770, "key_down DIK_F12"},
                                                                       {771, "key_up DIK_F12"}});
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=775 inputscript=leave.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    ASSERT_EQ(std::count(names.begin(), names.end(), "PLAYER leaves the mounted gun"), 1);
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    for (const char* name : {"screen_0000.bmp", "screen_0001.bmp", "screen_0002.bmp", "screen_0003.bmp",
                             "screen_0004.bmp", "screen_0005.bmp"}) {
        sampleExpectHimClearOfTheAim(shots / name, name);
    }
    // Shirt-blue pixels with his skin close above and below them in their column: a mouth.
    const fs::path first = shots / "screen_0000.bmp";
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(first.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << first;
    const auto at = [&](int x, int y) { return pixels + (static_cast<size_t>(y) * width + x) * 3; };
    const auto skinNear = [&](int x, int from, int to) {
        for (int y = std::max(from, 0); y < std::min(to, height); ++y)
            if (sampleIsShadeOf(at(x, y), tools::kSampleCharacterSkinColour)) return true;
        return false;
    };
    int mouth = 0;
    for (int x = 0; x < width; ++x) {
        for (int y = 1; y < height * 85 / 100; ++y) {
            if (sampleIsShadeOf(at(x, y), tools::kSampleCharacterBodyColour) && skinNear(x, y - 6, y) &&
                skinNear(x, y + 1, y + 7))
                ++mouth;
        }
    }
    stbi_image_free(pixels);
    EXPECT_EQ(mouth, 0) << "his face to the view after he left the gun";
}

// The manned gun fired at the yard's far wall: each hit leaves its dark mark on the wall under the
// crosshair, as a pistol's does. The bullet starts behind the gun's pivot, inside the gun's own
// model, and hit the gun, where nothing showed it; and the cartridges, which flew out at the
// muzzle half a metre ahead of the eye, hung under the crosshair as a hand-sized amber kite.
TEST_F(SampleTreeRun, TheMannedGunsHitsMarkTheWallUnderTheCrosshair) {
    std::ofstream(base_ / "gunfire.txt") << sampleDoorAndGunScript(650, {{670, "mouse_down left"},
                                                                         {684, "key_down DIK_F12"},
                                                                         {685, "key_up DIK_F12"},
                                                                         {692, "key_down DIK_F12"},
                                                                         {693, "key_up DIK_F12"},
                                                                         {700, "mouse_up left"}});
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=702 inputscript=gunfire.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    EXPECT_GE(std::count(names.begin(), names.end(), "PLAYER::FireHand"), 2);
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    for (const char* name : {"screen_0000.bmp", "screen_0001.bmp"}) {
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load((shots / name).c_str(), &width, &height, &channels, 3);
        ASSERT_NE(pixels, nullptr) << name;
        // The wall's bricks and mortar are no darker than 98 in any channel there; the marks are.
        // The view shakes as the gun fires, so the square reaches 12 pixels either way.
        int dark = 0;
        for (int y = height / 2 - 12; y <= height / 2 + 12; ++y) {
            for (int x = width / 2 - 12; x <= width / 2 + 12; ++x) {
                const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
                dark += std::max({p[0], p[1], p[2]}) < 90 ? 1 : 0;
            }
        }
        stbi_image_free(pixels);
        EXPECT_GE(dark, 6) << name << ": a mark under the crosshair";
    }
    const auto amber = [](const unsigned char* p) { return p[0] - p[2] > 50 && p[1] - p[2] > 30; };
    EXPECT_EQ(samplePictureShare(shots / "screen_0000.bmp", 0.25f, 0.75f, 0.5f, 0.85f, amber), 0.0f)
        << "a cartridge under the crosshair";
}

}  // namespace

namespace {

// The guards of a run keep fighting: no NPC changes its mode (an attack's or a defence's) on more
// than four frames in a row, and each time the patroller comes to see player1 alive, it fires
// within two seconds (60 frames) unless player1 dies, the level goes or the run ends first.
// Answers how often the patroller came to see him.
int expectSampleGuardsKeepFighting(const std::vector<std::string>& names, const std::string& run) {
    static const std::regex modeLine("NPC (\\S+) (attack|defend) mode [0-9]+");
    struct Streak {
        long last = -10, length = 0, longest = 0, endedAt = 0;
    };
    std::map<std::string, Streak> streaks;
    long frame = 0, deadline = -1;
    bool alive = false;
    int sightings = 0;
    std::smatch m;
    for (const std::string& name : names) {
        if (name == "LMCONTEXT_renderFrame") {
            ++frame;
            EXPECT_TRUE(deadline < 0 || frame <= deadline)
                << run << ": the patroller saw player1 and had not fired by frame " << deadline;
            if (deadline >= 0 && frame > deadline) deadline = -1;
        } else if (std::regex_match(name, m, modeLine)) {
            Streak& s = streaks[m[1]];
            if (frame == s.last + 1) {
                ++s.length;
            } else if (frame != s.last) {
                s.length = 1;
            }
            s.last = frame;
            if (s.length > s.longest) {
                s.longest = s.length;
                s.endedAt = frame;
            }
        } else if (name == "place player1") {
            alive = true;
        } else if (name == "PLAYER dies" || name == "LEVEL::Unload" || name == "LEVEL::Load") {
            alive = false;
            deadline = -1;
        } else if (name == "NPC patroller sees player1" && alive) {
            ++sightings;
            if (deadline < 0) deadline = frame + 60;
        } else if (name == "NPC shot patroller") {
            deadline = -1;
        }
    }
    for (const auto& [npc, s] : streaks) {
        EXPECT_LE(s.longest, 4) << run << ": " << npc << " changed its mode on " << s.longest
                                << " frames in a row, to frame " << s.endedAt;
    }
    return sightings;
}

// The play-through script of data/input, from the front end by keys alone: the level select starts
// the level; player1 shoots the right-hand guard dead, walks over the ammunition box (taken: the
// call log names it, the rounds rise) and into the hall, where the guards' bullets strike him
// dead: each hit that costs health comes with its flash after an armed guard's shot, and the
// call log shows what is left, falling to 0 and the death; the HUD's bar shows it, and the
// hits' frame is brighter than the one before it. The death delay over, the level loads again
// from the checkpoint, and its picture is there again, not the death's black. The yard's gate
// completes its objective, the store's exit ends the level and the table's next row is started
// (stored as the furthest level) and seen. Its exit ends it in turn; the row after it is not in
// the sample tree, so the game names it once, starts nothing and goes back to the main menu over
// the background level, without a fatal error. A second run ends in the same state (outside the
// sanitizers: kPlaysToCompare).
TEST_F(SampleTreeRun, ThePlayThroughTakesAmmoKillsIsKilledComesBackAndPlaysBothRowsBackToTheMainMenu) {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "play_through.txt", base_ / "play.txt");
    std::string outputs[2];
    for (int i = 0; i < kPlaysToCompare; ++i) {
        const std::string name = "run" + std::to_string(i);
        fs::create_directory(base_ / ("user" + std::to_string(i)));
        ASSERT_EQ(runAs(name, "user" + std::to_string(i),
                        "data=tree frames=2418 inputscript=play.txt calllog=" + name + "-calls.txt" + kSmallWindow,
                        &outputs[i]),
                  0)
            << outputs[i];
    }
    const std::vector<std::string> names = readSampleCallLog(base_ / "run0-calls.txt");
    expectSampleGuardsKeepFighting(names, "the play-through");
    auto at = names.begin();
    for (const char* step : {"Main",
                             "LevelSelect",
                             "place player1",
                             "PLAYER::FireHand",
                             "CHAR_kill guard_right",
                             "PLAYER takes ammo_pickup",
                             "PLAYER hit flash",
                             "PLAYER dies",
                             "LEVEL::Load",
                             "place player1",
                             "SCRIPT command yard_gate_entered",
                             "SCRIPT command yard_reached",
                             "SCRIPT command level_exit_reached",
                             "LEVEL::Unload",
                             "LEVEL_start next",
                             "LEVEL::Load",
                             "place player1",
                             "SCRIPT command yard_reached",
                             "SCRIPT command level_exit_reached",
                             "LEVEL_start next",
                             "LEVEL::Unload",
                             "LEVEL::Select m01",
                             "Main"}) {
        at = std::find(at, names.end(), step);
        ASSERT_NE(at, names.end()) << step << " missing or out of turn";
    }
    const std::vector<SampleHit> hits = sampleHitsOn(names, "guard_right");
    ASSERT_FALSE(hits.empty());
    EXPECT_LT(hits.back().health, 0.0f);
    // The first life's hits: each that costs health follows its flash and an armed guard's shot
    // (no blow of the unarmed guards), and the health falls step by step to 0 at the one death.
    const auto death = std::find(names.begin(), names.end(), "PLAYER dies");
    std::vector<int> health;
    std::string shooter;
    for (auto it = names.begin(); it != death; ++it) {
        if (it->rfind("NPC shot ", 0) == 0) shooter = it->substr(9);
        if (it->rfind("PLAYER hit health ", 0) != 0) continue;
        EXPECT_EQ(*(it - 1), "PLAYER hit flash");
        EXPECT_TRUE(shooter == "patroller" || shooter == "sentry") << shooter;
        health.push_back(std::stoi(it->substr(18)));
    }
    ASSERT_GE(health.size(), 3u) << "hit more than twice before the death";
    // At the default difficulty (medium: each hit takes the bullet's whole 30) a player has at
    // least two seconds, 60 frames, from the first hit that costs health to the death.
    EXPECT_EQ(health.front(), 70);
    const auto firstLoss =
        std::find_if(names.begin(), death, [](const std::string& n) { return n.rfind("PLAYER hit health ", 0) == 0; });
    EXPECT_GE(std::count(firstLoss, death, std::string("LM_immFlip")), 60);
    EXPECT_TRUE(std::is_sorted(health.rbegin(), health.rend()));
    EXPECT_EQ(health.back(), 0);
    EXPECT_GT(health[1], 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "PLAYER dies"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "SCRIPT command yard_reached"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "LEVEL::Load"), 5) << "m01, m02 twice, m19, m01";
    // The second row's next is not in the sample tree: that ends the game as the table's end does,
    // quietly, and the game goes on at the front end.
    EXPECT_EQ(outputs[0].find("not in the data tree"), std::string::npos) << outputs[0];
    EXPECT_EQ(outputs[0].find("fatal"), std::string::npos) << outputs[0];

    // The script's pictures: the level select with its start row chosen, the level after the box,
    // the frame before the first hits that cost health and the frame that shows them, the level
    // come back after the restart, the next level.
    const fs::path shots = base_ / "user0" / "SCREENSHOT";
    expectSampleUiText(shots / "screen_0000.bmp", "LevelSelect", "level", 0xFFF03232u);
    // The health bar (x 12-137, y 268-285 of the 400 x 300 window) is red to its right end before
    // the hits and well short of it once they show.
    auto healthBarEndIsRed = [](const fs::path& picture) { return sampleHealthBarRedAt(picture, 120); };
    EXPECT_TRUE(healthBarEndIsRed(shots / "screen_0001.bmp"));
    EXPECT_TRUE(healthBarEndIsRed(shots / "screen_0002.bmp"));
    EXPECT_FALSE(healthBarEndIsRed(shots / "screen_0003.bmp"));
    // The hits' flash: brighter than the frame before at most interior points.
    const std::vector<int> before = sampleInteriorSums(shots / "screen_0002.bmp");
    const std::vector<int> flash = sampleInteriorSums(shots / "screen_0003.bmp");
    ASSERT_EQ(before.size(), 49u);
    ASSERT_EQ(flash.size(), 49u);
    int brighter = 0;
    for (size_t i = 0; i < 49; ++i) {
        if (flash[i] - before[i] > 30) ++brighter;
    }
    EXPECT_GE(brighter, 30) << "of 49 points";
    // The hall trigger's "SENTRY" marker shows in the hall and goes with the level that set it: not
    // after the restart, nor in the next level, where its box holds the plain sky (the HUD still
    // fading in there, the marker's text would not be white yet, but its panel would show).
    expectSampleMarkerText(shots / "screen_0003.bmp", true);
    auto markerBoxIsPlain = [](const fs::path& picture) {
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load(picture.c_str(), &width, &height, &channels, 3);
        EXPECT_NE(pixels, nullptr) << picture;
        if (pixels == nullptr) return false;
        const tools::SampleUiBox& box = tools::SAMPLE_HUD_MARKER;
        int lowest = 765, highest = 0;
        for (int y = box.y * height / 480; y < (box.y + box.height) * height / 480; ++y) {
            for (int x = box.x * width / 640; x < (box.x + box.width) * width / 640; ++x) {
                const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
                lowest = std::min(lowest, p[0] + p[1] + p[2]);
                highest = std::max(highest, p[0] + p[1] + p[2]);
            }
        }
        stbi_image_free(pixels);
        return highest - lowest < 30;
    };
    EXPECT_TRUE(markerBoxIsPlain(shots / "screen_0004.bmp")) << "after the restart";
    EXPECT_TRUE(markerBoxIsPlain(shots / "screen_0005.bmp")) << "in the next level";
    // The frame after the restart, the next level and the main menu over the background level show
    // a level: interior points far from black.
    expectSampleUiText(shots / "screen_0006.bmp", "Main", "resumegame", 0xFFF03232u);
    for (const char* picture : {"screen_0004.bmp", "screen_0005.bmp", "screen_0006.bmp"}) {
        const std::vector<int> points = sampleInteriorSums(shots / picture);
        EXPECT_GE(std::count_if(points.begin(), points.end(), [](int sum) { return sum > 90; }), 40)
            << picture << ": of 49 points";
    }

    // Starting the table's next row records it as the furthest level started (0-based).
    std::ifstream registry(base_ / "user0" / "registry.ini");
    const std::string text((std::istreambuf_iterator<char>(registry)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"Levels\"=dword:00000001"), std::string::npos) << text;

    const SampleEndState first = sampleEndState(outputs[0]);
    EXPECT_EQ(first.npcs, 5) << "the background level's five, the wounded guard among them";
    if (kPlaysToCompare > 1) {
        EXPECT_EQ(sampleEndState(outputs[1]).hash, first.hash);
    }
    // Both rows end with player1 at the store's exit, at the far end of the rooms; then the
    // background level ends the run.
    std::vector<float> ends;
    const std::regex ended("state: hash [0-9a-f]{16} player ([-0-9.]+) ");
    for (std::sregex_iterator it(outputs[0].begin(), outputs[0].end(), ended), end; it != end; ++it) {
        ends.push_back(std::stof((*it)[1]));
    }
    ASSERT_EQ(ends.size(), 3u) << outputs[0];
    EXPECT_GT(ends[0], 25.0f);
    EXPECT_GT(ends[1], 25.0f);
}

}  // namespace

namespace {

// The level's guards fire on player1: the front end's options set the difficulty (easy, then
// hard), the level select starts the level, and player1 walks into the hall and back between the
// patroller at the end of its beat and the sentry at its post. The patroller, sent to the point
// the sentry holds, stands pressed against the sentry and cannot step on; the sentry, facing him
// as he comes back, sees him, fires and, as he stands beside it, swings at him. Each bullet's hit
// flashes the screen (the frame of the first is brighter than the frame before it at most interior
// points, where two frames before it differ at few) and each hit takes its share off his health,
// step by step, until he dies once. The first hit, the same guard's shot at both difficulties,
// takes 0.8 of the pistol bullet's 30 at easy and 1.3 of it at hard.
std::string sampleGuardsShootScript(bool hard) {
    std::ostringstream script;
    auto press = [&](int frame, const char* key) {
        script << frame << " key_down " << key << "\n" << frame + 2 << " key_up " << key << "\n";
    };
    press(40, "DIK_F1");  // any key ends a legal page
    press(80, "DIK_F1");
    for (int frame : {120, 126, 132}) press(frame, "DIK_DOWN");  // down to "options"
    press(140, "DIK_RETURN");
    for (int frame : {150, 156}) press(frame, "DIK_DOWN");  // down to the difficulty row
    press(164, "DIK_RETURN");
    if (hard) {
        for (int frame : {172, 178}) press(frame, "DIK_DOWN");  // from "easy" down to "hard"
    }
    press(186, "DIK_RETURN");
    press(196, "DIK_ESCAPE");  // back to the options, back to the main menu
    press(206, "DIK_ESCAPE");
    press(216, "DIK_UP");  // up to "level select", into it, and its start row
    press(224, "DIK_RETURN");
    press(236, "DIK_RETURN");
    // In the level: the view (past his shoulder) turned along the way he faces, ahead into the hall
    // (its trigger's cutscene runs and stops him), on again once it hands him back, then round and
    // up to the guards.
    script << "306 mouse_move 33 0\n306 key_down DIK_W\n434 key_up DIK_W\n467 key_down DIK_W\n516 key_up DIK_W\n"
              "521 mouse_move 950 0\n526 key_down DIK_W\n";
    // Two pictures before the first hit and one of its frame: the sentry's first shot, at the
    // same frame at both difficulties, just before he stops beside it.
    const int hit = 560;
    for (int frame : {hit - 8, hit - 4, hit})
        script << frame << " key_down DIK_F12\n" << frame + 1 << " key_up DIK_F12\n";
    script << "561 key_up DIK_W\n";
    return script.str();
}

TEST_F(SampleTreeRun, TheGuardsBulletsTakePlayer1sHealthStepByStepWithAFlashAndHarderAtHard) {
    struct Run {
        const char* name;
        float factor;  // the player-damage factor of the difficulty
        int frames;    // long enough for the death at either difficulty
        std::vector<std::string> names;
    };
    Run runs[] = {{"easy", 0.8f, 700, {}}, {"hard", 1.3f, 700, {}}};
    std::string firstShooter[2];
    float firstLoss[2] = {};
    for (int r = 0; r < 2; ++r) {
        Run& run = runs[r];
        const std::string name = run.name;
        std::ofstream(base_ / (name + ".txt")) << sampleGuardsShootScript(r == 1);
        fs::create_directory(base_ / name);
        std::string output;
        ASSERT_EQ(runAs(name, name,
                        "data=tree frames=" + std::to_string(run.frames) + " inputscript=" + name +
                            ".txt calllog=" + name + "-calls.txt" + kSmallWindow,
                        &output),
                  0)
            << output;
        run.names = readSampleCallLog(base_ / (name + "-calls.txt"));
        const std::vector<std::string>& names = run.names;
        auto at = names.begin();
        for (const char* step : {"DifficultyOptions", "LevelSelect", "place player1", "PLAYER hit flash"}) {
            at = std::find(at, names.end(), step);
            ASSERT_NE(at, names.end()) << name << ": " << step << " missing or out of turn";
        }
        // Each hit that costs health comes with a guard's blow just before it, or with its flash
        // and a guard's shot before it; the health falls hit by hit to 0, and player1 dies once.
        std::vector<int> health;
        std::string shooter;
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i].rfind("NPC shot ", 0) == 0) shooter = names[i].substr(9);
            if (names[i].rfind("PLAYER hit health ", 0) != 0) continue;
            if (names[i - 1].rfind("NPC blow ", 0) != 0) {
                EXPECT_EQ(names[i - 1], "PLAYER hit flash") << name;
            }
            if (health.empty()) firstShooter[r] = shooter;
            health.push_back(std::stoi(names[i].substr(18)));
        }
        ASSERT_GE(health.size(), 3u) << name << ": hit more than twice";
        EXPECT_TRUE(std::is_sorted(health.rbegin(), health.rend())) << name;
        EXPECT_GT(health[1], 0) << name;
        EXPECT_EQ(health.back(), 0) << name;
        EXPECT_EQ(std::count(names.begin(), names.end(), "PLAYER dies"), 1) << name;
        firstLoss[r] = 100.0f - static_cast<float>(health.front());
        // The bullet's 30, less its fall-off over a few units, times the difficulty's factor.
        EXPECT_NEAR(firstLoss[r], 30.0f * run.factor, 1.5f) << name;

        // The first hit's flash: the frame of the hit is brighter than the frame before it at most
        // interior points; two frames before the hit differ at few.
        const fs::path shots = base_ / name / "SCREENSHOT";
        const std::vector<int> early = sampleInteriorSums(shots / "screen_0000.bmp");
        const std::vector<int> before = sampleInteriorSums(shots / "screen_0001.bmp");
        const std::vector<int> flash = sampleInteriorSums(shots / "screen_0002.bmp");
        ASSERT_EQ(early.size(), 49u);
        ASSERT_EQ(before.size(), 49u);
        ASSERT_EQ(flash.size(), 49u);
        int brighter = 0, changed = 0;
        for (size_t i = 0; i < 49; ++i) {
            if (flash[i] - before[i] > 30) ++brighter;
            if (std::abs(before[i] - early[i]) > 30) ++changed;
        }
        EXPECT_GE(brighter, 30) << name << ": of 49 points";
        EXPECT_LE(changed, 10) << name << ": of 49 points";
    }
    EXPECT_EQ(firstShooter[0], firstShooter[1]) << "the same guard's shot";
    EXPECT_NEAR(firstLoss[0] / firstLoss[1], 0.8f / 1.3f, 0.03f);
}

}  // namespace

namespace {

// The yard-and-exit script of data/input: the yard's gate makes the second section current, which
// completes the objective of reaching the yard; the store's exit ends the level, which is unloaded
// (and, named by the level word, started again by the outer loop). The recording holds the yard's
// ambience once player1 is in the yard and none before: ambience follows the cell he hears from.
TEST_F(SampleTreeRun, TheYardsGateCompletesItsObjectiveAndTheStoresExitEndsTheLevel) {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "yard_and_exit.txt", base_ / "exit.txt");
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=770 inputscript=exit.txt calllog=calls.txt "
                  "recordsound=exit.wav" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto at = names.begin();
    for (const char* step : {"SCRIPT command yard_gate_entered", "OBJECTIVE_update", "SCRIPT command yard_reached",
                             "SCRIPT command level_exit_reached", "LEVEL::Unload", "LEVEL::Load"}) {
        at = std::find(at, names.end(), step);
        ASSERT_NE(at, names.end()) << step << " missing or out of turn";
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "SCRIPT command yard_reached"), 1);
    // The hall's cutscene put the pistol away; handing player1 back drew it again, so the HUD
    // shows its rounds once more (the script's picture after the cutscene).
    ASSERT_NE(std::find(names.begin(), names.end(), "CUTSCENE intro PlayerResume"), names.end());
    expectSampleHudCount(base_ / "user" / "SCREENSHOT" / "screen_0000.bmp");
    const SampleRecording walk = readSampleRecording(base_ / "exit.wav");
    // What the door's and the kick's onsets spill into the hum's tone stays far below the hum.
    EXPECT_LT(sampleLoudest(walk, 1.0, 18.0, kSampleYardHz), 150.0) << "no hum in the first rooms";
    EXPECT_GT(sampleLoudest(walk, 20.0, 25.0, kSampleYardHz), 300.0) << "the yard's hum";
}

// The yard route up to its kick, then through the doorway into the yard (its checkpoint), on into
// the store and a grenade thrown at its wall a step ahead, which kills him (one at his own feet
// leaves him alive): the restart at the yard gives player1 back the rounds he carried there,
// the 105 the hall's cutscene filled the pistol with, not a clip fewer. The rounds box pictured
// just after the yard is reached and after the restart shows the same count.
TEST_F(SampleTreeRun, ARestartAtTheYardsCheckpointGivesBackTheRoundsCarriedThere) {
    std::ifstream route(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "yard_and_exit.txt");
    std::ofstream script(base_ / "checkpoint.txt");
    for (std::string line; std::getline(route, line);) {
        if (!line.empty() && line[0] != '#' && std::stoi(line) < 515) script << line << "\n";
    }
    script << "515 mouse_move -4 0\n520 key_down DIK_W\n"
              "630 key_up DIK_W\n635 mouse_move 480 0\n640 key_down DIK_W\n650 key_down DIK_F12\n651 key_up DIK_F12\n"
              "680 key_up DIK_W\n690 key_down DIK_G\n694 key_up DIK_G\n"
              "1200 key_down DIK_F12\n1201 key_up DIK_F12\n";
    script.close();
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=1210 inputscript=checkpoint.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto at = names.begin();
    for (const char* step : {"CUTSCENE intro PlayerFiniteAmmo", "SCRIPT command yard_reached", "PLAYER dies",
                             "LEVEL::Load", "PLAYER::ResetInventory", "SCRIPT command yard_reached"}) {
        at = std::find(at, names.end(), step);
        ASSERT_NE(at, names.end()) << step << " missing or out of turn";
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "PLAYER::FireHand"), 0) << "no shot between";
    // The route's own picture after the cutscene comes first.
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    expectSampleHudCount(shots / "screen_0001.bmp");
    expectSampleHudCount(shots / "screen_0002.bmp");
    EXPECT_EQ(sampleHudCountStrokes(shots / "screen_0002.bmp", tools::SAMPLE_HUD_CLIPS),
              sampleHudCountStrokes(shots / "screen_0001.bmp", tools::SAMPLE_HUD_CLIPS))
        << "the rounds at the yard and after the restart there";
}

}  // namespace

namespace {

// The right mouse button zooms the view towards the held pistol: the picture narrows to the
// pistol's zoom field of view (the doorway ahead grows), and is not black.
TEST_F(SampleTreeRun, TheRightMouseButtonZoomsTheViewAndTheZoomedViewIsDrawn) {
    std::ofstream(base_ / "zoom.txt") << "20 mouse_down right\n22 mouse_up right\n";
    std::ofstream(base_ / "none.txt") << "20 mouse_move 0 0\n";
    std::string output;
    for (const char* name : {"zoom", "none"}) {
        ASSERT_EQ(run(std::string("data=tree level=places/sample/s01 frames=60 inputscript=") + name +
                          ".txt screenshot=" + name + ".png" + kSmallWindow,
                      &output),
                  0)
            << output;
    }
    int width = 0, height = 0, channels = 0;
    unsigned char* zoomed = stbi_load((base_ / "zoom.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(zoomed, nullptr);
    unsigned char* plain = stbi_load((base_ / "none.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(plain, nullptr);
    int lit = 0, changed = 0;
    for (int y = 1; y < 8; ++y) {
        for (int x = 1; x < 8; ++x) {
            const size_t at = (static_cast<size_t>(y * height / 8) * width + x * width / 8) * 3;
            if (zoomed[at] + zoomed[at + 1] + zoomed[at + 2] > 90) ++lit;
            if (std::abs(zoomed[at] - plain[at]) + std::abs(zoomed[at + 1] - plain[at + 1]) > 30) ++changed;
        }
    }
    stbi_image_free(zoomed);
    stbi_image_free(plain);
    EXPECT_GE(lit, 40) << "of 49 points";
    EXPECT_GE(changed, 10) << "of 49 points";
}

}  // namespace

namespace {

// A game saved in the level (the in-game profile page, on the level table's first row) and loaded
// again from the main menu's profile page (data/input/load_saved_game.txt) starts with the saved
// pistol drawn, and it fires.
TEST_F(SampleTreeRun, ASavedGameLoadedFromTheMainMenuKeepsItsPistolAndFires) {
    std::string output;
    std::ofstream(base_ / "accept.txt") << "30 key_down DIK_RETURN\n32 key_up DIK_RETURN\n";
    ASSERT_EQ(
        run("data=tree level=places/gas/m02 frames=50 page=Profile inputscript=accept.txt" + std::string(kSmallWindow),
            &output),
        0)
        << output;
    ASSERT_TRUE(fs::is_regular_file(base_ / "user/SaveGame/Profile 1.dat")) << output;
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "load_saved_game.txt", base_ / "load.txt");
    ASSERT_EQ(run("data=tree frames=500 inputscript=load.txt calllog=calls.txt" + std::string(kSmallWindow), &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto at = names.begin();
    for (const char* step : {"Main", "Profile", "PLAYER::Spawn", "PLAYER::FireHand"}) {
        at = std::find(at, names.end(), step);
        ASSERT_NE(at, names.end()) << step << " missing or out of turn";
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "PLAYER::FireHand"), 2) << "a single-shot pistol, two clicks";
}

// A game saved in the yard keeps the last checkpoint: the yard's gate makes the yard's section
// current (data/input/yard_and_exit.txt up to the gate), the pause menu's profiles row opens the
// profile page and the first slot saves; loaded again from the main menu's profile page
// (data/input/load_saved_game.txt up to the load), player1 starts at the yard's checkpoint,
// facing along the route on into the store as he faced on at the level's start, not the yard's
// side wall.
TEST_F(SampleTreeRun, AGameSavedInTheYardStartsAtItsCheckpointFacingAlongTheRoute) {
    std::ostringstream save;
    save << yardRouteToTheDoorway();
    save << "520 key_down DIK_W\n645 key_up DIK_W\n655 key_down DIK_ESCAPE\n658 key_up DIK_ESCAPE\n"
            "675 key_down DIK_DOWN\n677 key_up DIK_DOWN\n685 key_down DIK_RETURN\n687 key_up DIK_RETURN\n"
            "715 key_down DIK_RETURN\n717 key_up DIK_RETURN\n";
    std::ofstream(base_ / "save.txt") << save.str();
    std::string output;
    ASSERT_EQ(run("data=tree level=places/gas/m02 frames=725 inputscript=save.txt calllog=save-calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> saving = readSampleCallLog(base_ / "save-calls.txt");
    auto at = saving.begin();
    for (const char* step : {"SCRIPT command yard_gate_entered", "PAUSE", "Profile"}) {
        at = std::find(at, saving.end(), step);
        ASSERT_NE(at, saving.end()) << step << " missing or out of turn";
    }
    ASSERT_TRUE(fs::is_regular_file(base_ / "user/SaveGame/Profile 1.dat")) << output;

    std::ifstream menu(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "load_saved_game.txt");
    std::ostringstream load;
    for (std::string line; std::getline(menu, line);) {
        if (line.empty() || line[0] == '#' || std::stoi(line) > 292) continue;
        if (std::stoi(line) == 290) load << "280 key_down DIK_F12\n281 key_up DIK_F12\n";
        load << line << "\n";
    }
    std::ofstream(base_ / "load.txt") << load.str();
    ASSERT_EQ(run("data=tree frames=400 inputscript=load.txt" + std::string(kSmallWindow), &output), 0) << output;
    EXPECT_NE(output.find("player 20.000 0.000 0.000 heading 90.0"), std::string::npos)
        << "at the yard's checkpoint, facing the store: " << output.substr(output.rfind("state:"));
    // The profile page before the load: the slot's picture is its level's yard checkpoint's (the
    // yard's grey), and the slot under the cursor names its level in the three level lines.
    const fs::path page = base_ / "user" / "SCREENSHOT" / "screen_0000.bmp";
    expectSampleUiBox(page, "Profile", "profile1", true, 0xFF708898u);
    for (const char* line : {"levelname", "leveldate", "levelnum"}) expectSampleUiText(page, "Profile", line);
}

}  // namespace

// Player1 at the first section's start stands on the floor at full height, seen from behind: his
// head (skin) tops the body above the shoulders and his legs (body colour) reach down towards
// the floor. A pose that lost the pelvis's height sinks the body into the floor; a head part left
// unplaced shows none.
TEST_F(SampleTreeRun, Player1StandsOnTheFloorWithHisHeadOnHisShoulders) {
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=30 screenshot=stand.png", &output), 0) << output;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((base_ / "stand.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << output;
    struct Case {
        const char* part;
        VEC3 point;
        uint32_t colour;
    };
    for (const Case& c : {Case{"head", {0.0f, 0.0f, 1.85f}, tools::kSampleCharacterSkinColour},
                          Case{"chest", {0.0f, 0.0f, 1.45f}, tools::kSampleCharacterBodyColour},
                          Case{"thigh", {0.0f, 0.1f, 0.75f}, tools::kSampleCharacterBodyColour}}) {
        EXPECT_GE(sampleColourShare(pixels, width, height, c.point, c.colour), 0.5f) << c.part;
    }
    stbi_image_free(pixels);
}

namespace {

// The patroller walks its beat from the first room through the doorway into the hall while player1
// stands at the start, out of its short sight: a run of 20 frames and one of 100 show its body
// colour (A03090) at two places, the later one further along (higher in the picture: further from
// the camera). The call log shows it patrolling and never attacking in either run.
// The blow script of data/input: player1 catches up with the patroller and strikes it from behind
// with the pistol arm (V). The blow's hit window reaches the patroller's body at shoulder height:
// the blow lands once, and as the patroller walks away from him, looking the way it walks, it has
// not seen him coming: the surprise multiplies the blow's 20 twenty times and kills it. The
// picture of the swing shows the patroller's back close before player1, in the middle of the view.
TEST_F(SampleTreeRun, VNearThePatrollerStrikesItAndTheBlowHurtsIt) {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "blow_on_patroller.txt", base_ / "blow.txt");
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=66 inputscript=blow.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto start = std::find(names.begin(), names.end(), "PLAYER blow 160 starts");
    ASSERT_NE(start, names.end()) << "V with the pistol in hand starts the gun arm's blow";
    EXPECT_EQ(std::count(names.begin(), names.end(), "PLAYER blow 160 starts"), 1);
    std::vector<std::string> landed;
    std::copy_if(start, names.end(), std::back_inserter(landed),
                 [](const std::string& name) { return name.rfind("PLAYER blow lands on ", 0) == 0; });
    EXPECT_EQ(landed, (std::vector<std::string>{"PLAYER blow lands on patroller, damage 400, health -300"}));
    EXPECT_EQ(std::count(names.begin(), names.end(), "CHAR_kill patroller"), 1);

    const fs::path picture = base_ / "user" / "SCREENSHOT" / "screen_0000.bmp";
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(picture.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << picture;
    int count = 0;
    double meanX = 0.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!sampleIsShadeOf(pixels + (static_cast<size_t>(y) * width + x) * 3, tools::kSamplePatrollerBodyColour))
                continue;
            ++count;
            meanX += x;
        }
    }
    stbi_image_free(pixels);
    ASSERT_GE(count, width * height / 240) << "the patroller's back close before player1, beside his body";
    meanX /= count;
    EXPECT_GT(meanX, width / 3.0);
    EXPECT_LT(meanX, width * 2.0 / 3.0);
}

// The script frame of each line of a call log that begins with `call` (the frames drawn before
// it; the loading frames count, as the script's frames do).
std::vector<int> sampleCallFrames(const fs::path& callLog, const std::string& call) {
    std::vector<int> frames;
    int frame = 0;
    for (const std::string& name : readSampleCallLog(callLog)) {
        if (name == "LM_immFlip") ++frame;
        if (name.rfind(call, 0) == 0) frames.push_back(frame);
    }
    return frames;
}

// A grenade tapped out of the start, then clicks and a second grenade: after the first throw
// the clicks fire the pistol and G throws again, and after the second the clicks fire again. A
// throw whose window ran out in the frame it reached its follow-through launched the grenade
// after the throw had ended and left him waiting for ever: no shot, no second throw, and no
// weapon key answered, for the rest of the level.
TEST_F(SampleTreeRun, AfterAGrenadeTheClicksFireAndASecondGrenadeIsThrown) {
    std::ostringstream script;
    script << "20 key_down DIK_G\n21 key_up DIK_G\n";
    for (const int frame : {100, 140, 180}) script << frame << " mouse_down left\n" << frame + 1 << " mouse_up left\n";
    script << "220 key_down DIK_G\n221 key_up DIK_G\n";
    for (const int frame : {300, 340}) script << frame << " mouse_down left\n" << frame + 1 << " mouse_up left\n";
    std::ofstream(base_ / "grenade.txt") << script.str();
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=370 inputscript=grenade.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<int> first = sampleCallFrames(base_ / "calls.txt", "PLAYER throws Grenade, 2 left");
    ASSERT_EQ(first.size(), 1u) << "the first grenade is thrown";
    const std::vector<int> shots = sampleCallFrames(base_ / "calls.txt", "PLAYER::FireHand");
    const std::vector<int> second = sampleCallFrames(base_ / "calls.txt", "PLAYER throws Grenade, 1 left");
    ASSERT_EQ(second.size(), 1u) << "G throws the second grenade after the shots";
    EXPECT_GT(second[0], 220);
    const auto shotsBetween = [&](int from, int to) {
        return std::count_if(shots.begin(), shots.end(), [&](int f) { return f > from && f < to; });
    };
    EXPECT_EQ(shotsBetween(first[0], 220), 3) << "each click after the first throw fires once";
    EXPECT_EQ(shotsBetween(second[0], 370), 2) << "each click after the second throw fires once";
}

// Left Ctrl held after a shot crouches him, and shots fired crouched with Ctrl held keep him
// down: the view's anchor, which stays up with his head until the drawn head has come down, comes
// down to a crouch's height (a metre above his feet) and stays there through the shots. The
// weapon's held pose over his upper body took the hips up with it: once he had fired, Ctrl never
// brought him down again, and a shot fired crouched stood him up within four frames.
TEST_F(SampleTreeRun, AfterAShotLeftCtrlCrouchesHimAndShotsFiredCrouchedKeepHimDown) {
    std::ofstream(base_ / "crouch.txt") << "20 mouse_down left\n21 mouse_up left\n"
                                           "100 key_down DIK_LCONTROL\n160 key_up DIK_LCONTROL\n"
                                           "200 key_down DIK_LCONTROL\n230 mouse_down left\n231 mouse_up left\n"
                                           "245 mouse_down left\n246 mouse_up left\n260 mouse_down left\n"
                                           "261 mouse_up left\n275 mouse_down left\n276 mouse_up left\n"
                                           "300 key_up DIK_LCONTROL\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=310 inputscript=crouch.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<int> shots = sampleCallFrames(base_ / "calls.txt", "PLAYER::FireHand");
    ASSERT_FALSE(shots.empty());
    ASSERT_LT(shots[0], 100) << "the first click fires before Ctrl goes down";
    EXPECT_EQ(std::count_if(shots.begin(), shots.end(), [](int f) { return f > 230 && f < 300; }), 4)
        << "each click crouched fires";
    float highest = 0.0f, lowest = 10.0f, crouchedHighest = 0.0f;
    int highestAt = 0;
    for (const SampleViewFrame& f : sampleViewFrames(base_ / "calls.txt")) {
        const float above = f.from.z - f.feet.z;
        if (f.frame < 90) highest = std::max(highest, above);
        if ((f.frame >= 140 && f.frame < 160) || (f.frame >= 225 && f.frame < 300)) {
            lowest = std::min(lowest, above);
            if (above > crouchedHighest) {
                crouchedHighest = above;
                highestAt = f.frame;
            }
        }
    }
    EXPECT_GT(highest, 1.5f) << "standing before Ctrl";
    EXPECT_LT(lowest, 1.1f);
    EXPECT_LT(crouchedHighest, 1.15f) << "frame " << highestAt << ": crouched, Ctrl held";
}

// Placed a metre in front of the first room's right-hand guard, who sees him and comes at him
// with his fists: every V is a blow of the pistol arm that lands on the guard, each for the
// blow's own 20 (he is no guard taken by surprise: he has him in sight), so four blows leave him
// standing. His fist fell short of a guard whose own swings reached him from there, and when it
// did land, a single blow took twenty times as much and killed the guard; a blow after the first
// swung nothing, the pistol's held pose keeping the arm down.
TEST_F(SampleTreeRun, AtAGuardsReachEveryBlowLandsForItsOwnDamage) {
    std::ofstream(base_ / "place.txt") << "10 3.00 -3.00 90\n";
    std::ostringstream script;
    for (const int frame : {30, 70, 110, 150}) script << frame << " key_down DIK_V\n" << frame + 1 << " key_up DIK_V\n";
    std::ofstream(base_ / "blows.txt") << script.str();
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=190 inputscript=blows.txt placescript=place.txt "
                  "calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    ASSERT_EQ(std::count(names.begin(), names.end(), "PLAYER blow 160 starts"), 4) << "each V starts a blow";
    ASSERT_NE(std::find(names.begin(), names.end(), "NPC blow guard_right"), names.end())
        << "the guard strikes at him from there";
    std::vector<std::string> landed;
    std::copy_if(names.begin(), names.end(), std::back_inserter(landed),
                 [](const std::string& name) { return name.rfind("PLAYER blow lands on ", 0) == 0; });
    EXPECT_EQ(landed, (std::vector<std::string>{"PLAYER blow lands on guard_right, damage 20, health 80",
                                                "PLAYER blow lands on guard_right, damage 20, health 60",
                                                "PLAYER blow lands on guard_right, damage 20, health 40",
                                                "PLAYER blow lands on guard_right, damage 20, health 20"}));
    EXPECT_EQ(std::count(names.begin(), names.end(), "CHAR_kill guard_right"), 0);
}

// A headless run fills only the frames a picture reads (here the blow's F12 shot and the last
// frames, which screenshot= keeps); a timed run (profile=) fills every frame as a window shows
// them. Both take the same pictures byte for byte and end in the same state.
TEST_F(SampleTreeRun, AHeadlessRunsPicturesAreThoseOfARunThatFillsEveryFrame) {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "blow_on_patroller.txt", base_ / "blow.txt");
    const auto readBytes = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto stateLine = [](const std::string& output) {
        const size_t at = output.find("state: hash ");
        return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
    };
    std::string outputs[2];
    for (int every = 0; every < 2; ++every) {
        const std::string name = every != 0 ? "every" : "pictured";
        fs::create_directories(base_ / (name + "-user"));
        ASSERT_EQ(runAs(name, name + "-user",
                        "data=tree level=places/sample/s01 frames=66 inputscript=blow.txt screenshot=" + name + ".png" +
                            (every != 0 ? " profile=every.txt" : "") + kSmallWindow,
                        &outputs[every]),
                  0)
            << outputs[every];
    }
    const std::string shot = readBytes(base_ / "pictured-user" / "SCREENSHOT" / "screen_0000.bmp");
    ASSERT_GT(shot.size(), 400u * 300u) << "the F12 picture was taken";
    EXPECT_TRUE(shot == readBytes(base_ / "every-user" / "SCREENSHOT" / "screen_0000.bmp")) << "the F12 picture";
    const std::string last = readBytes(base_ / "pictured.png");
    ASSERT_FALSE(last.empty());
    EXPECT_TRUE(last == readBytes(base_ / "every.png")) << "the last frame shown";
    EXPECT_FALSE(stateLine(outputs[0]).empty());
    EXPECT_EQ(stateLine(outputs[0]), stateLine(outputs[1]));
}

// The pistol script of data/input: the pistol on the first room's floor is the Beretta player1
// holds, lying in the world; walking over it takes as many of its rounds as fit beside his own
// (30: his 60 rise to the Beretta's 90), its model stays with the rest, and the HUD's rounds
// change between the two pictures. The ammunition box further on is not reached.
TEST_F(SampleTreeRun, WalkingOverTheFloorsPistolTakesTheRoundsThatFitBesideTheHeldOne) {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "pistol_pickup.txt", base_ / "pistol.txt");
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=95 inputscript=pistol.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    std::vector<std::string> taken;
    std::copy_if(names.begin(), names.end(), std::back_inserter(taken),
                 [](const std::string& name) { return name.rfind("PLAYER takes", 0) == 0; });
    EXPECT_EQ(taken, (std::vector<std::string>{"PLAYER takes 30 rounds from pistol_on_floor"}));

    const fs::path shots = base_ / "user" / "SCREENSHOT";
    const std::vector<bool> before = sampleHudCountStrokes(shots / "screen_0000.bmp", tools::SAMPLE_HUD_CLIPS);
    const std::vector<bool> after = sampleHudCountStrokes(shots / "screen_0001.bmp", tools::SAMPLE_HUD_CLIPS);
    ASSERT_EQ(before.size(), after.size());
    EXPECT_GT(std::count(before.begin(), before.end(), true), 10) << "60 rounds";
    EXPECT_GT(std::count(after.begin(), after.end(), true), 10) << "90 rounds";
    EXPECT_NE(before, after) << "the rounds change with the take";
}

TEST_F(SampleTreeRun, ThePatrollerIsSeenAtTwoPlacesOfItsBeat) {
    struct Seen {
        int count = 0;
        double x = 0.0, y = 0.0;
    };
    std::array<Seen, 2> seen{};
    const int frames[2] = {20, 100};
    for (int i = 0; i < 2; ++i) {
        const std::string name = "beat" + std::to_string(frames[i]);
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 frames=" + std::to_string(frames[i]) + " screenshot=" + name +
                          ".png calllog=" + name + ".txt",
                      &output),
                  0)
            << output;
        const std::vector<std::string> names = readSampleCallLog(base_ / (name + ".txt"));
        EXPECT_NE(std::find(names.begin(), names.end(), "NPC patroller state_patrol"), names.end()) << name;
        EXPECT_EQ(std::find(names.begin(), names.end(), "NPC patroller state_attack"), names.end()) << name;
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load((base_ / (name + ".png")).c_str(), &width, &height, &channels, 3);
        ASSERT_NE(pixels, nullptr) << name;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (!sampleIsShadeOf(pixels + (static_cast<size_t>(y) * width + x) * 3,
                                     tools::kSamplePatrollerBodyColour)) {
                    continue;
                }
                ++seen[i].count;
                seen[i].x += x;
                seen[i].y += y;
            }
        }
        stbi_image_free(pixels);
        ASSERT_GE(seen[i].count, 200) << name << ": the patroller's body in view";
        seen[i].x /= seen[i].count;
        seen[i].y /= seen[i].count;
    }
    EXPECT_GE(std::hypot(seen[1].x - seen[0].x, seen[1].y - seen[0].y), 20.0)
        << seen[0].x << "," << seen[0].y << " (" << seen[0].count << ") then " << seen[1].x << "," << seen[1].y << " ("
        << seen[1].count << ")";
    EXPECT_LT(seen[1].y, seen[0].y) << "further along the beat, away from the camera";
}

}  // namespace

namespace {

// The share of a 9 x 9 square about a point of the picture given as fractions of its size that is
// in the colour or a shade of it.
float sampleShareAt(const unsigned char* pixels, int width, int height, float fx, float fy, uint32_t colour) {
    const int cx = static_cast<int>(fx * static_cast<float>(width));
    const int cy = static_cast<int>(fy * static_cast<float>(height));
    int near = 0, all = 0;
    for (int y = cy - 4; y <= cy + 4; ++y) {
        for (int x = cx - 4; x <= cx + 4; ++x) {
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            ++all;
            if (sampleIsShadeOf(pixels + (static_cast<size_t>(y) * width + x) * 3, colour)) ++near;
        }
    }
    return all == 0 ? 0.0f : static_cast<float>(near) / static_cast<float>(all);
}

// The mean brightness of the 9 x 9 grid of interior points of a picture.
float sampleInteriorBrightness(const fs::path& png) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
    EXPECT_NE(pixels, nullptr) << png;
    if (pixels == nullptr) return -1.0f;
    float sum = 0.0f;
    for (int gy = 1; gy < 10; ++gy) {
        for (int gx = 1; gx < 10; ++gx) {
            const unsigned char* p = pixels + (static_cast<size_t>(height * gy / 10) * width + width * gx / 10) * 3;
            sum += (p[0] + p[1] + p[2]) / 3.0f;
        }
    }
    stbi_image_free(pixels);
    return sum / 81.0f;
}

// A level starts under the black cover of the level-start fade, which clears over its first
// second: the first frame is black, the tenth lighter but still dimmed, and by the fortieth the
// cover is gone.
TEST_F(SampleTreeRun, TheLevelComesOutOfBlackOverItsFirstSecond) {
    float brightness[3] = {};
    const int frames[3] = {1, 10, 40};
    for (int i = 0; i < 3; ++i) {
        const std::string shot = "frame" + std::to_string(frames[i]) + ".png";
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 frames=" + std::to_string(frames[i]) + " screenshot=" + shot +
                          kSmallWindow,
                      &output),
                  0)
            << output;
        brightness[i] = sampleInteriorBrightness(base_ / shot);
    }
    EXPECT_LT(brightness[0], 4.0f) << "the first frame lies under the whole cover";
    EXPECT_GT(brightness[1], brightness[0] + 20.0f);
    EXPECT_GT(brightness[2], brightness[1] * 1.2f) << "the tenth frame is still dimmed";
}

// The pistol's colour (its sample model's, lit) in a box of the picture given in fractions of its
// size: how many pixels show it.
int samplePistolPixels(const unsigned char* pixels, int width, int height, float x0, float x1, float y0, float y1) {
    constexpr uint32_t kPistol = 0x303030u;
    int count = 0;
    for (int y = static_cast<int>(y0 * static_cast<float>(height));
         y < static_cast<int>(y1 * static_cast<float>(height)); ++y) {
        for (int x = static_cast<int>(x0 * static_cast<float>(width));
             x < static_cast<int>(x1 * static_cast<float>(width)); ++x) {
            if (sampleIsShadeOf(pixels + (static_cast<size_t>(y) * width + x) * 3, kPistol)) ++count;
        }
    }
    return count;
}

// One click raises the pistol player1 starts with, and while he aims the right arm holds it up
// ahead of him, seen from behind in the start view: the pistol shows at the height of his right
// shoulder, beside his head, pointing away from the camera. Neither the hand nor the gun is at
// the hip, nor held back towards the camera over his back (where an arm raised the wrong way
// round puts them); the left hand still hangs.
TEST_F(SampleTreeRun, Player1HoldsThePistolRaisedWhileAiming) {
    std::ofstream(base_ / "click.txt") << "20 mouse_down left\n21 mouse_up left\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=45 inputscript=click.txt screenshot=aim.png", &output), 0)
        << output;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((base_ / "aim.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << output;
    const uint32_t skin = tools::kSampleCharacterSkinColour;
    // He stands right of the middle: the view looks past his left shoulder.
    EXPECT_GE(samplePistolPixels(pixels, width, height, 0.61f, 0.65f, 0.56f, 0.64f), 30) << "the pistol held up ahead";
    EXPECT_LT(sampleShareAt(pixels, width, height, 0.65f, 0.67f, skin), 0.1f) << "no hand over his back";
    EXPECT_EQ(samplePistolPixels(pixels, width, height, 0.63f, 0.68f, 0.65f, 0.75f), 0) << "no pistol over his back";
    EXPECT_LT(sampleShareAt(pixels, width, height, 0.638f, 0.781f, skin), 0.1f) << "no right hand at the hip";
    EXPECT_EQ(samplePistolPixels(pixels, width, height, 0.61f, 0.68f, 0.78f, 0.88f), 0) << "no pistol at the hip";
    EXPECT_GE(sampleShareAt(pixels, width, height, 0.523f, 0.775f, skin), 0.2f) << "the left hand hangs";
    stbi_image_free(pixels);
}

// The wounded guard in the first room's back corner follows player1 with its head from the
// level's start: the call log shows its head come fully round onto player1, some 35 degrees off
// its body's heading and tipped up, and not let go while player1 stands still.
TEST_F(SampleTreeRun, TheWoundedGuardTurnsItsHeadTowardsPlayer1) {
    std::string output;
    ASSERT_EQ(run(std::string("data=tree level=places/sample/s01 frames=30 calllog=calls.txt") + kSmallWindow, &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const std::string prefix = "ANIM_look wounded turned ";
    const auto turned =
        std::find_if(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
    ASSERT_NE(turned, names.end());
    std::istringstream in(turned->substr(prefix.size()));
    float yaw = 0.0f, pitch = 0.0f;
    in >> yaw >> pitch;
    EXPECT_LT(yaw, -20.0f) << *turned;
    EXPECT_GT(yaw, -50.0f) << *turned;
    EXPECT_GT(pitch, 0.0f) << *turned;
    EXPECT_EQ(
        std::count_if(names.begin(), names.end(), [](const std::string& n) { return n == "ANIM_look wounded ahead"; }),
        0)
        << "the head stays on player1";
}

// The WUMO move on the sample's victim (data/input/wumo_victim.txt): the shot kills the wounded
// guard, its body offers itself once the shooting has been quiet and, player1 being near, says
// its dying line (the SPEECH bank's 220.5 Hz tone, a second long, at the body); F starts the far
// variant of the move, which a second later says the victim's last line at player1 (441 Hz for
// 0.75 s). The move's own view then shows: narrowed by the letterbox bands (black at the top
// and bottom of the picture, where the usual view of the screenshot key's picture shows the room)
// and close on the victim.
TEST_F(SampleTreeRun, FOnTheDyingGuardStartsTheWumoMoveAndItsOwnView) {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "wumo_victim.txt", base_ / "wumo.txt");
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=160 inputscript=wumo.txt calllog=calls.txt "
                  "screenshot=move.png recordsound=wumo.wav",
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto killed = std::find(names.begin(), names.end(), "CORPSE_create wounded");
    ASSERT_NE(killed, names.end());
    const auto dying = std::find(killed, names.end(), "CORPSE victim says line 3");
    ASSERT_NE(dying, names.end()) << "the body's line once player1 is near";
    const auto started = std::find(dying, names.end(), "PLAYER::StartWumo far");
    ASSERT_NE(started, names.end()) << "the pistol in hand, a few steps off";
    EXPECT_EQ(std::count(names.begin(), names.end(), "PLAYER::StartWumo far"), 1);
    EXPECT_NE(std::find(started, names.end(), "PLAYER says the victim's last line"), names.end());
    // The frames count from the level's first running frame: the body speaks at about 3 s, the
    // move at about 4.4 s; each line alone in its own time.
    const SampleRecording voices = readSampleRecording(base_ / "wumo.wav");
    constexpr double kDyingHz = 220.5, kLastHz = 441.0;
    EXPECT_GT(sampleLoudest(voices, 2.5, 4.2, kDyingHz), 2000.0) << output;
    EXPECT_LT(sampleLoudest(voices, 2.5, 4.2, kLastHz), 200.0);
    EXPECT_GT(sampleLoudest(voices, 4.2, 5.3, kLastHz), 2000.0);
    EXPECT_LT(sampleLoudest(voices, 4.2, 5.3, kDyingHz), 200.0);

    int width = 0, height = 0, channels = 0;
    const fs::path before = base_ / "user" / "SCREENSHOT" / "screen_0000.bmp";
    unsigned char* usual = stbi_load(before.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(usual, nullptr) << before;
    unsigned char* move = stbi_load((base_ / "move.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(move, nullptr) << output;
    const auto brightness = [&](const unsigned char* pixels, float fx, float fy) {
        const unsigned char* p =
            pixels + (static_cast<size_t>(height * fy) * width + static_cast<size_t>(width * fx)) * 3;
        return (p[0] + p[1] + p[2]) / 3;
    };
    for (const float fx : {0.25f, 0.5f, 0.75f}) {
        for (const float fy : {0.04f, 0.96f}) {
            EXPECT_LT(brightness(move, fx, fy), 8) << "letterbox band at " << fx << ", " << fy;
            EXPECT_GT(brightness(usual, fx, fy), 40) << "the usual view at " << fx << ", " << fy;
        }
    }
    // Between the bands the picture shows the room and the victim close up, not black.
    EXPECT_GT(brightness(move, 0.1f, 0.5f), 40);
    stbi_image_free(move);
    stbi_image_free(usual);
}

// R after two shots reloads the pistol: the HUD's amber reload bar shows over the rounds while
// it reloads (45 frames of 1/30 s), and not before the key nor once the clip is full again.
TEST_F(SampleTreeRun, TheReloadKeyShowsTheHudsReloadBarWhileThePistolReloads) {
    std::ofstream(base_ / "reload.txt")
        << "20 mouse_down left\n21 mouse_up left\n32 mouse_down left\n33 mouse_up left\n"
           "60 key_down DIK_F12\n61 key_up DIK_F12\n70 key_down DIK_R\n71 key_up DIK_R\n"
           "80 key_down DIK_F12\n81 key_up DIK_F12\n130 key_down DIK_F12\n131 key_up DIK_F12\n";
    std::string output;
    ASSERT_EQ(
        run("data=tree level=places/sample/s01 frames=135 inputscript=reload.txt" + std::string(kSmallWindow), &output),
        0)
        << output;
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    expectSampleUiBox(shots / "screen_0000.bmp", "HUD", "dual", false);
    expectSampleUiBox(shots / "screen_0001.bmp", "HUD", "dual", true);
    expectSampleUiBox(shots / "screen_0002.bmp", "HUD", "dual", false);
    expectSampleHudCount(shots / "screen_0001.bmp");
}

// The start view from behind player1: the pistol he starts with hangs from his right hand, drawn
// at its own size (a hand's length below the fist, not a slab across the view), and the view's
// lower right shows the room, its floor and far wall: the cover wall behind the start stands
// outside the picture.
TEST_F(SampleTreeRun, ThePistolHangsFromPlayer1sHandAndTheCoverWallStaysOutOfTheStartView) {
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=40 screenshot=start.png", &output), 0) << output;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((base_ / "start.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << output;
    const uint32_t skin = tools::kSampleCharacterSkinColour;
    // He stands right of the middle: the view looks past his left shoulder.
    EXPECT_GE(sampleShareAt(pixels, width, height, 0.638f, 0.781f, skin), 0.2f) << "the right hand hangs";
    // The pistol: 0.22 long and 0.04 wide seen end-on from behind, under the hand.
    const int pistol = samplePistolPixels(pixels, width, height, 0.61f, 0.68f, 0.78f, 0.88f);
    EXPECT_GE(pistol, 50);
    EXPECT_LE(pistol, 300);
    EXPECT_EQ(samplePistolPixels(pixels, width, height, 0.61f, 0.68f, 0.65f, 0.75f), 0) << "nothing above the fist";

    bool wall = false;
    for (const auto& [name, position] : samplePlacements(base_ / "tree/places/sample/s01/cells/entry.ins")) {
        if (name != "cover_wall1") continue;
        wall = true;
        // Its face towards the start and its top: the east end would show first.
        for (const float z : {0.0f, 1.8f}) {
            const VEC3 eastEnd{position.x + 1.8f, position.y + 0.1f, z};
            EXPECT_GT(sampleProjection(eastEnd, width, height)[0], width) << z;
        }
    }
    EXPECT_TRUE(wall);
    // The lower right, above the HUD: a grey the cover wall's (707070) and its frame's shades
    // would fill it; the floor's dark squares are a fifth of it, the far wall's bricks much of it.
    int grey = 0, brick = 0, all = 0;
    for (int y = height * 6 / 10; y < height * 85 / 100; ++y) {
        for (int x = width * 8 / 10; x < width; ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            ++all;
            if (sampleIsShadeOf(p, 0x707070u)) ++grey;
            if (sampleIsShadeOf(p, 0xC8BCA4u)) ++brick;
        }
    }
    EXPECT_LT(grey, all * 35 / 100) << grey << " of " << all;
    EXPECT_GT(brick, all / 4) << brick << " of " << all;
    stbi_image_free(pixels);
}

}  // namespace

namespace {

// The fight variant of the sample: its doorman walks from beside the hall's car towards the shut
// door to the yard. Nothing else opens it (player1 stands at the start, away from the hall's
// trigger, and kicks nothing): the door swings away from the walker as he comes within reach, a
// while after the start, and the picture shows the doorway open where the door stood shut.
TEST_F(SampleTreeRun, TheDoormanPushesTheShutHallDoorOpenAsHeWalksUpToIt) {
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=150 calllog=calls.txt screenshot=door.png" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto opens = std::find(names.begin(), names.end(), "DOOR opens");
    ASSERT_NE(opens, names.end()) << "the walker's push";
    EXPECT_GE(std::count(names.begin(), opens, "LMCONTEXT_renderFrame"), 30) << "only once he has walked up to it";
    for (const char* other : {"SCRIPT command hall_door_entered", "PLAYER kicks the door", "PLAYER shoves the door"}) {
        EXPECT_EQ(std::find(names.begin(), names.end(), other), names.end()) << other;
    }
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((base_ / "door.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << output;
    // The door's brown (806040) filled the doorway's middle while it was shut.
    EXPECT_LE(sampleColourShare(pixels, width, height, VEC3{15.0f, 0.0f, 2.3f}, 0x806040u), 0.2f);
    stbi_image_free(pixels);
}

}  // namespace

namespace {

// The fight variant's gunner stands by the yard's second gun, looking the way its rest points,
// towards the hall, until he sees player1 (placed in the yard's north-west part, where the gun
// bears); then he mans the gun (attack mode 11) and keeps it for the rest of the run, the gun turns
// onto player1 and the gunner's body with it, and he fires it at him. The yard's camera (the
// variant's "gunwatch" cutscene) looks at them: a picture before he sees him and one after differ
// where the gun and the gunner stand, and the gunner's body is in both.
TEST_F(SampleTreeRun, TheYardsGunnerMansTheSecondGunAndTurnsWithItTowardsPlayer1) {
    std::ofstream(base_ / "places.txt") << "45 16.0 3.0 90\n";
    std::ofstream(base_ / "shots.txt") << "40 key_down DIK_F12\n41 key_up DIK_F12\n"
                                          "110 key_down DIK_F12\n111 key_up DIK_F12\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=112 cutscene=gunwatch inputscript=shots.txt "
                  "placescript=places.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto seen = std::find(names.begin(), names.end(), "NPC gunner sees player1");
    ASSERT_NE(seen, names.end()) << output;
    EXPECT_EQ(std::find(names.begin(), seen, "NPC gunner attack mode 11"), seen) << "not before he sees him";
    const auto manned = std::find(seen, names.end(), "NPC gunner attack mode 11");
    ASSERT_NE(manned, names.end()) << "the gunner mans the gun once he sees him";
    EXPECT_EQ(std::find(manned, names.end(), "NPC gunner attack mode 8"), names.end()) << "and keeps it";
    EXPECT_NE(std::find(manned, names.end(), "NPC shot gunner"), names.end()) << "and fires it";
    EXPECT_GE(std::count(names.begin(), seen, "LMCONTEXT_renderFrame"), 41) << "after the first picture";
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    std::array<unsigned char*, 2> pictures{};
    int width = 0, height = 0, channels = 0;
    for (int i = 0; i < 2; ++i) {
        pictures[i] =
            stbi_load((shots / ("screen_000" + std::to_string(i) + ".bmp")).c_str(), &width, &height, &channels, 3);
        ASSERT_NE(pictures[i], nullptr) << i;
    }
    // The gun and the gunner stand in the box from (210, 55) to (340, 185) of the 400 x 300 view.
    std::array<int, 2> body{};
    int changed = 0;
    for (int y = 55; y < 185; ++y) {
        for (int x = 210; x < 340; ++x) {
            const size_t at = (static_cast<size_t>(y) * width + x) * 3;
            for (int i = 0; i < 2; ++i) {
                body[i] += sampleIsShadeOf(pictures[i] + at, tools::kSampleCharacterBodyColour);
            }
            int difference = 0;
            for (int k = 0; k < 3; ++k) difference += std::abs(pictures[0][at + k] - pictures[1][at + k]);
            changed += difference > 48;
        }
    }
    for (unsigned char* picture : pictures) stbi_image_free(picture);
    EXPECT_GE(body[0], 150) << "the gunner by the gun before the call";
    EXPECT_GE(body[1], 150) << "and at it after";
    EXPECT_GE(changed, 300) << "the gun and the body turned";
}

// The yard's gunner at his gun (seen through the yard's camera): player1 stands in the yard's
// north-west part, where the gun bears on him, then south-west of the gunner, where the gunner still
// sees him but the gun cannot swing to him, then back. The gunner keeps his gun all the way: he
// fires it while it bears, holds it at the end of its swing without firing while player1 is beyond
// it, and fires again once player1 is back. (Only a player1 behind the gun, out in the yard past
// it, would make him leave it.) The pictures show the rifle that the manned gun is fired with in
// the gunner's hands at the gun each time.
TEST_F(SampleTreeRun, TheYardsGunnerHoldsHisGunAtTheEndOfItsSwingWhilePlayer1IsBeyondItAndFiresOnHisReturn) {
    std::ofstream(base_ / "places.txt") << "45 16.0 3.0 90\n100 16.5 -0.5 90\n160 16.0 3.0 90\n";
    std::ofstream(base_ / "round.txt") << "80 key_down DIK_F12\n81 key_up DIK_F12\n"
                                          "140 key_down DIK_F12\n141 key_up DIK_F12\n"
                                          "200 key_down DIK_F12\n201 key_up DIK_F12\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=205 cutscene=gunwatch inputscript=round.txt "
                  "placescript=places.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto manned = std::find(names.begin(), names.end(), "NPC gunner attack mode 11");
    ASSERT_NE(manned, names.end()) << output;
    EXPECT_EQ(std::find(manned, names.end(), "NPC gunner attack mode 8"), names.end()) << "he keeps his gun";
    // The frames of the gunner's shots and of his sight of player1 (the places' frames count).
    const fs::path calls = base_ / "calls.txt";
    std::vector<int> fired;
    int sawBeyond = 0;
    {
        std::ifstream in(calls);
        int frame = 0;
        for (std::string line; std::getline(in, line);) {
            int placed = 0;
            if (std::sscanf(line.c_str(), "PLACE %d", &placed) == 1) frame = placed;
            if (line.rfind("LM_immFlip", 0) == 0) ++frame;
            if (line.rfind("NPC shot gunner", 0) == 0) fired.push_back(frame);
            if (line.rfind("NPC gunner sees player1", 0) == 0 && frame >= 100 && frame < 160) ++sawBeyond;
        }
    }
    const auto shotsWithin = [&](int from, int to) {
        return std::count_if(fired.begin(), fired.end(), [&](int f) { return f >= from && f < to; });
    };
    EXPECT_GE(shotsWithin(45, 100), 1) << "from the gun while it bears";
    EXPECT_GE(sawBeyond, 1) << "he sees player1 beyond the swing";
    EXPECT_EQ(shotsWithin(105, 160), 0) << "none while it is held at the end of its swing";
    EXPECT_GE(shotsWithin(160, 205), 1) << "from the gun once player1 is back";

    // The sample's rifle model (unlit), which the gunner holds while he mans the gun.
    constexpr uint32_t kRifleColour = 0xFF402010u;
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    std::array<int, 3> body{}, rifle{};
    for (int i = 0; i < 3; ++i) {
        int width = 0, height = 0, channels = 0;
        unsigned char* picture =
            stbi_load((shots / ("screen_000" + std::to_string(i) + ".bmp")).c_str(), &width, &height, &channels, 3);
        ASSERT_NE(picture, nullptr) << i;
        // The gun and the gunner stand in the box from (210, 55) to (340, 185) of the 400 x 300 view.
        for (int y = 55; y < 185; ++y) {
            for (int x = 210; x < 340; ++x) {
                const unsigned char* p = picture + (static_cast<size_t>(y) * width + x) * 3;
                body[i] += sampleIsShadeOf(p, tools::kSampleCharacterBodyColour);
                rifle[i] += sampleIsShadeOf(p, kRifleColour, 0.8f);
            }
        }
        stbi_image_free(picture);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(body[i], 150) << "the gunner in picture " << i;
        EXPECT_GE(rifle[i], 40) << "at the gun in picture " << i;
    }
}

// The fight variant's flanker crouches at the first of its two cover points in the yard, out of
// player1's sight. Pointed at the start two seconds in, it ducks, takes the other point and walks
// there: the route steps play the walk, whose steps carry it (a step that stood would turn it on
// the spot and leave it going to cover for good). The call log shows it set off (mode 3) and
// arrive (mode 4) over many frames; the yard camera's pictures show its body at the first point
// before the call and at the second once it has arrived, and no longer at the first.
TEST_F(SampleTreeRun, TheYardsFlankerWalksFromItsCoverPointToASecondOne) {
    std::ofstream(base_ / "shots.txt") << "45 key_down DIK_F12\n46 key_up DIK_F12\n"
                                          "200 key_down DIK_F12\n201 key_up DIK_F12\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=205 cutscene=gunwatch inputscript=shots.txt "
                  "calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto called = std::find(names.begin(), names.end(), "SCRIPT command flanker_called");
    ASSERT_NE(called, names.end()) << output;
    const auto seek = std::find(called, names.end(), "NPC flanker attack mode 2");
    ASSERT_NE(seek, names.end()) << "it looks for another point";
    const auto going = std::find(seek, names.end(), "NPC flanker attack mode 3");
    ASSERT_NE(going, names.end()) << "it sets off for it";
    const auto arrived = std::find(going, names.end(), "NPC flanker attack mode 4");
    ASSERT_NE(arrived, names.end()) << "and gets there";
    EXPECT_GE(std::count(going, arrived, std::string("LMCONTEXT_renderFrame")), 40) << "walking, four units";
    EXPECT_GE(std::count(names.begin(), called, std::string("LMCONTEXT_renderFrame")), 50) << "after the first picture";
    EXPECT_LE(std::count(names.begin(), arrived, std::string("LMCONTEXT_renderFrame")), 190) << "before the second";

    // In the yard camera's 400 x 300 view the first point's body fills the box from (140, 170) to
    // (210, 260), the second's the box from (150, 95) to (195, 140).
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    struct Box {
        int x0, y0, x1, y1;
    };
    const Box first{140, 170, 210, 260}, second{150, 95, 195, 140};
    std::array<std::array<int, 2>, 2> body{};  // [picture][box]
    for (int i = 0; i < 2; ++i) {
        int width = 0, height = 0, channels = 0;
        unsigned char* picture =
            stbi_load((shots / ("screen_000" + std::to_string(i) + ".bmp")).c_str(), &width, &height, &channels, 3);
        ASSERT_NE(picture, nullptr) << i;
        ASSERT_EQ(width, 400);
        int b = 0;
        for (const Box& box : {first, second}) {
            for (int y = box.y0; y < box.y1; ++y) {
                for (int x = box.x0; x < box.x1; ++x) {
                    body[i][b] += sampleIsShadeOf(picture + (static_cast<size_t>(y) * width + x) * 3,
                                                  tools::kSampleCharacterBodyColour);
                }
            }
            ++b;
        }
        stbi_image_free(picture);
    }
    EXPECT_GE(body[0][0], 1000) << "at the first point before the call";
    EXPECT_LE(body[0][1], 50) << "nobody at the second yet";
    EXPECT_LE(body[1][0], 50) << "gone from the first";
    EXPECT_GE(body[1][1], 200) << "at the second";
}

// The fight variant's breakable crate ahead of the start, shot five times with the pistol, each
// bullet a fifth of its damage: the second shot cracks it (its dark second model), the third
// breaks it down to a low heap of planks (its third), the fifth destroys it with a last burst, and
// it is gone. Pictures of the whole, the cracked and the broken crate and of the floor where it
// stood, taken with the screenshot key, show each model in turn at the crate's place low left of
// the view's middle.
TEST_F(SampleTreeRun, PistolShotsCrackTheFightVariantsBreakableCrateBreakItDownAndDestroyIt) {
    // Aimed down and left at the crate; each pull fires 7 frames later (frames 107, 122, ... 167).
    // Pictures on frames 105 (whole), 128 (cracked), 143 (broken down) and 175 (gone). The aim
    // point passes a crate (it looks for the bullet class only), so the crosshair is put where
    // the bullet's own line, from the gun to the wall behind, crosses the crate.
    std::ofstream(base_ / "shots.txt") << "3 mouse_move 0 100\n100 mouse_down left\n101 mouse_up left\n"
                                          "105 key_down DIK_F12\n106 key_up DIK_F12\n115 mouse_down left\n"
                                          "116 mouse_up left\n128 key_down DIK_F12\n129 key_up DIK_F12\n"
                                          "130 mouse_down left\n131 mouse_up left\n143 key_down DIK_F12\n"
                                          "144 key_up DIK_F12\n145 mouse_down left\n146 mouse_up left\n"
                                          "160 mouse_down left\n161 mouse_up left\n175 key_down DIK_F12\n"
                                          "176 key_up DIK_F12\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=180 inputscript=shots.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    // The shot of each step is the last one fired before it, in the same frame.
    const auto shotsBefore = [&](const char* step) {
        const auto at = std::find(names.begin(), names.end(), step);
        if (at == names.end()) {
            ADD_FAILURE() << step << "\n" << output;
            return -1L;
        }
        const auto shot = std::find(std::make_reverse_iterator(at), names.rend(), "PLAYER::FireHand").base();
        EXPECT_EQ(std::count(shot, at, "LMCONTEXT_renderFrame"), 0) << step << " in the frame of its shot";
        return static_cast<long>(std::count(names.begin(), at, "PLAYER::FireHand"));
    };
    EXPECT_EQ(shotsBefore("FURNITURE breaker stage 1"), 2);
    EXPECT_EQ(shotsBefore("FURNITURE breaker stage 2"), 3);
    EXPECT_EQ(shotsBefore("FURNITURE breaker breaks"), 5);
    int notes = 0;
    for (const std::string& name : names)
        notes += name.rfind("FURNITURE ", 0) == 0 && name.find("::") == std::string::npos;
    EXPECT_EQ(notes, 3) << "one note for each step, for the crate alone";

    // The crate's upper half (its lid, while it stands) and its lower half, in the 400 x 300 view.
    const struct { int top, bottom; } halves[] = {{136, 150}, {158, 172}};
    const auto mean = [](const unsigned char* picture, int width, int top, int bottom) {
        std::array<int, 3> sum{};
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 170; x < 196; ++x, ++count) {
                for (int k = 0; k < 3; ++k) sum[k] += picture[(static_cast<size_t>(y) * width + x) * 3 + k];
            }
        }
        for (int& channel : sum) channel /= count;
        return sum;
    };
    // Per picture and half: red, and red over blue (the wood is warm, the floor and wall grey).
    std::array<std::array<std::array<int, 3>, 2>, 4> seen{};
    for (int i = 0; i < 4; ++i) {
        int width = 0, height = 0, channels = 0;
        const fs::path shot = base_ / "user" / "SCREENSHOT" / ("screen_000" + std::to_string(i) + ".bmp");
        unsigned char* picture = stbi_load(shot.c_str(), &width, &height, &channels, 3);
        ASSERT_NE(picture, nullptr) << shot;
        ASSERT_EQ(width, 400);
        for (int h = 0; h < 2; ++h) seen[i][h] = mean(picture, width, halves[h].top, halves[h].bottom);
        stbi_image_free(picture);
    }
    const auto warmth = [&](int i, int h) { return seen[i][h][0] - seen[i][h][2]; };
    const auto describe = [&](int i, int h) {
        return std::to_string(seen[i][h][0]) + "," + std::to_string(seen[i][h][1]) + "," +
               std::to_string(seen[i][h][2]);
    };
    for (int h = 0; h < 2; ++h) {
        EXPECT_GE(warmth(0, h), 40) << "the whole crate's pale wood: " << describe(0, h);
        EXPECT_GE(warmth(1, h), 40) << "the cracked crate's dark wood: " << describe(1, h);
        EXPECT_LE(seen[1][h][0], seen[0][h][0] - 40)
            << "darker than whole: " << describe(1, h) << " " << describe(0, h);
        EXPECT_LE(std::abs(warmth(3, h)), 30) << "nothing left where it stood: " << describe(3, h);
    }
    EXPECT_LE(std::abs(warmth(2, 0)), 30) << "the heap is low: " << describe(2, 0);
    EXPECT_GE(warmth(2, 1), 30) << "the heap's planks: " << describe(2, 1);
}

// In the fight variant player1 walks into the hall and back to stand beside the sentry at its post,
// which faces him, sees him, shoots and strikes him with its gun arm: each swing lands one blow
// however often the world steps through its hit window, so the sentry's blows come about a second
// apart, never on consecutive frames, and more than two seconds pass from the first hit to his
// death. The hit that takes his health to 0 is the one he dies of: he never stands on with an
// empty bar. Only the sentry's blows are read (the other guards' shots land when they will), and
// only those a second or more before the run ends, so that each is in the recording whole.
TEST_F(SampleTreeRun, TheFightVariantsSentryLandsOneBlowASwing) {
    // The second walk waits until the yard's guards have fired at the doorway: with the carried
    // crate overhead nothing shields him from their shots there.
    std::ofstream(base_ / "stand.txt") << "67 mouse_move 33 0\n67 key_down DIK_W\n195 key_up DIK_W\n"
                                          "245 key_down DIK_W\n294 key_up DIK_W\n299 mouse_move 950 0\n"
                                          "304 key_down DIK_W\n339 key_up DIK_W\n";
    constexpr long kLastBlowFrame = 440;
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=" + std::to_string(kLastBlowFrame + 30) +
                      " inputscript=stand.txt calllog=calls.txt recordsound=blows.wav" + kSmallWindow,
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    // The frame of each step of the run, counted by the pictures drawn before it; and by the
    // frames shown, which the recording follows from the first.
    std::vector<long> blows, blowHits;
    std::vector<int> heardBlows, heardShots;
    long frame = 0, died = -1, emptied = -1, firstHit = -1;
    int shown = 0;
    bool blowLanding = false;
    for (const std::string& name : names) {
        if (name == "LMCONTEXT_renderFrame") ++frame;
        if (name == "LM_immFlip") ++shown;
        if (name == "NPC shot sentry") heardShots.push_back(shown);
        // A blow's hit is the next that costs health, unless another shot or blow comes first.
        if (name.rfind("PLAYER hit health ", 0) == 0) {
            if (firstHit < 0) firstHit = frame;
            if (blowLanding) blowHits.push_back(frame);
            blowLanding = false;
        } else if (name.rfind("NPC shot ", 0) == 0 || name.rfind("NPC blow ", 0) == 0) {
            blowLanding = name == "NPC blow sentry" && frame <= kLastBlowFrame;
            if (blowLanding) {
                heardBlows.push_back(shown);
                blows.push_back(frame);
            }
        }
        if (name == "PLAYER hit health 0" && emptied < 0) emptied = frame;
        if (name == "PLAYER dies" && died < 0) died = frame;
    }
    if (emptied >= 0) {
        EXPECT_EQ(emptied, died) << "his health shows 0 only on the hit he dies of";
    }
    ASSERT_GE(blows.size(), 2u) << output;
    for (size_t i = 1; i < blows.size(); ++i) EXPECT_GE(blows[i] - blows[i - 1], 20) << "one blow a swing";
    ASSERT_FALSE(blowHits.empty()) << "the blows take his health";
    for (size_t i = 1; i < blowHits.size(); ++i) {
        EXPECT_GE(blowHits[i] - blowHits[i - 1], 2) << "not on consecutive frames";
    }
    if (died >= 0) {
        EXPECT_GT(died - firstHit, 60) << "more than two seconds after the first hit";
    }
    // Each blow is heard as plainly as the sentry's shots: its tone (a punch's or a head blow's,
    // whichever the swing is) at least half as strong at player1 as the pistol's.
    ASSERT_FALSE(heardShots.empty()) << output;
    const SampleRecording mix = readSampleRecording(base_ / "blows.wav");
    const auto seconds = [](int at) { return at / 30.0; };
    constexpr double kPistolHz = 918.75, kPunchHz = 1378.125, kHeadBlowHz = 2205.0;
    double shot = 0.0;
    for (const int at : heardShots)
        shot = std::max(shot, sampleLoudest(mix, seconds(at - 1), seconds(at + 8), kPistolHz));
    EXPECT_GT(shot, 1000.0);
    for (const int at : heardBlows) {
        const double blow = std::max(sampleLoudest(mix, seconds(at - 1), seconds(at + 8), kPunchHz),
                                     sampleLoudest(mix, seconds(at - 1), seconds(at + 8), kHeadBlowHz));
        EXPECT_GT(blow, 0.5 * shot) << "the blow at frame " << at << " against the shots' " << shot;
    }
}

}  // namespace

namespace {

// Walking into the hall between the patroller and the sentry, player1 is fought by both: a guard
// whose way to cover is barred (by player1 or the other guard pressed against him) fights from
// where he stands rather than choosing the same cover again every frame, so no guard changes its
// mode on more than a few frames in a row, and the patroller fires within two seconds of seeing
// him. Their shots come at most about once every two seconds each, so player1 dies more than two
// seconds after the first hit that costs him health.
TEST_F(SampleTreeRun, TheHallsGuardsKeepFightingAndLeaveMoreThanTwoSecondsAfterTheFirstHit) {
    struct Walk {
        const char* name;
        const char* keys;
        int frames;
        bool patrollerSees;
    };
    const Walk walks[] = {
        {"to the sentry's post",
         "67 mouse_move 33 0\n67 key_down DIK_W\n195 key_up DIK_W\n228 key_down DIK_W\n277 key_up DIK_W\n"
         "282 mouse_move 950 0\n287 key_down DIK_W\n322 key_up DIK_W\n",
         600, true},
        {"between the two",
         "3 mouse_move 33 0\n100 key_down DIK_W\n228 key_up DIK_W\n261 key_down DIK_W\n261 key_down DIK_D\n"
         "330 key_up DIK_W\n330 key_up DIK_D\n",
         500, false},
    };
    for (const Walk& walk : walks) {
        std::ofstream(base_ / "walk.txt") << walk.keys;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 frames=" + std::to_string(walk.frames) +
                          " inputscript=walk.txt calllog=calls.txt" + kSmallWindow,
                      &output),
                  0)
            << output;
        const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
        const int sightings = expectSampleGuardsKeepFighting(names, walk.name);
        if (walk.patrollerSees) {
            EXPECT_GT(sightings, 0) << walk.name;
        }
        long frame = 0, firstHit = -1, died = -1;
        for (const std::string& name : names) {
            if (name == "LMCONTEXT_renderFrame") ++frame;
            if (name.rfind("PLAYER hit health ", 0) == 0 && firstHit < 0) firstHit = frame;
            if (name == "PLAYER dies" && died < 0) died = frame;
        }
        ASSERT_GE(firstHit, 0) << walk.name << ": the guards hit him";
        ASSERT_GE(died, 0) << walk.name << ": and kill him";
        EXPECT_GT(died - firstHit, 60) << walk.name << ": more than two seconds from the first hit to the death";
    }
}

}  // namespace

namespace {

// Where the fight variant places one of its characters, from the level's own description.
VEC3 sampleFightPlacement(const std::string& name) {
    std::smatch m;
    const std::string text = tools::sampleFightLevelDescription();
    const std::regex line("placement " + name + " [^\\n]*pos=([-0-9.]+),([-0-9.]+),([-0-9.]+)");
    if (!std::regex_search(text, m, line)) return VEC3{};
    return VEC3{std::stof(m[1]), std::stof(m[2]), std::stof(m[3])};
}

// The fight variant's thrower stands in the first room's far right-hand corner with one grenade
// and throws it only when told: once player1 has been to the far end of the cover wall's back and
// comes back out past the wall's near end. A player who stands at the start, walks through the
// doorway into the hall, or steps behind the wall and out again short of its far end is never
// thrown at, nor killed. Told, the thrower takes his cover point (defend mode 6) and lets the
// grenade go at the throw clip's release, in the view of player1 walking out towards him (1.2
// radians across, from 4 units behind him); it flies from the thrower's hand over player1 to the
// west wall beyond the cover wall and goes off there, more than the grenade's reach (7 units) from the
// thrower and from every character of his side in the room, and hurts no one. Where player1 stood
// when the thrower was told, it cannot reach him (more than 2.35 units): one who stops there lives,
// and walking on, he is out of its reach.
TEST_F(SampleTreeRun, TheFirstRoomsThrowerThrowsItsGrenadeFromCoverOnceTargeted) {
    // A side-step past the cover wall's near end to behind it: the wall stops a walk through it.
    const std::string outOfCorner = "3 mouse_move 33 0\n3 key_down DIK_D\n43 key_up DIK_D\n";
    std::string output;
    const std::string untold[] = {
        "",
        "3 mouse_move 33 0\n3 key_down DIK_W\n90 key_up DIK_W\n",
        outOfCorner + "150 key_down DIK_W\n156 key_up DIK_W\n",
    };
    for (const std::string& keys : untold) {
        std::ofstream(base_ / "untold.txt") << keys;
        ASSERT_EQ(run("data=tree level=places/sample/s02 frames=450 inputscript=untold.txt calllog=idle.txt" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const std::vector<std::string> idle = readSampleCallLog(base_ / "idle.txt");
        EXPECT_EQ(std::count(idle.cbegin(), idle.cend(), "NPC throw"), 0) << keys;
        EXPECT_EQ(std::count(idle.cbegin(), idle.cend(), "PLAYER dies"), 0) << keys;
        EXPECT_NE(output.find(" npcs 9 dead 0 corpses 0"), std::string::npos) << keys << output;
    }

    // To the far end of the wall's back, then out towards the thrower and on.
    const std::string out = outOfCorner + "45 key_down DIK_S\n100 key_up DIK_S\n150 key_down DIK_W\n210 key_up DIK_W\n";
    std::ofstream(base_ / "out.txt") << out;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=360 inputscript=out.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto called = std::find(names.cbegin(), names.cend(), "SCRIPT command thrower_called");
    ASSERT_NE(called, names.cend()) << output;
    EXPECT_EQ(std::find(names.cbegin(), called, "NPC throw"), called) << "not before it is told";
    const auto atCover = std::find(called, names.cend(), "NPC thrower defend mode 6");
    ASSERT_NE(atCover, names.cend());
    const auto thrown = std::find(atCover, names.cend(), "NPC throw");
    ASSERT_NE(thrown, names.cend()) << "the grenade is let go";
    const auto left =
        std::find_if(std::next(atCover), thrown, [](const std::string& n) { return n.rfind("NPC thrower ", 0) == 0; });
    EXPECT_EQ(left, thrown) << "from the cover point: " << *left;
    EXPECT_GE(std::count(atCover, thrown, std::string("LMCONTEXT_renderFrame")), 18) << "at the clip's release";
    EXPECT_EQ(std::count(names.cbegin(), names.cend(), "NPC throw"), 1) << "it carried one";
    // Thrown, he stays in cover: the point he threw at is nothing to pop out and fire at, so he
    // does not pop out and duck again every few frames.
    EXPECT_LE(std::count_if(thrown, names.cend(),
                            [](const std::string& n) { return n.rfind("NPC thrower defend mode ", 0) == 0; }),
              2);
    const auto blast = std::find_if(thrown, names.cend(),
                                    [](const std::string& n) { return n.rfind("PROJECTILE explodes at ", 0) == 0; });
    ASSERT_NE(blast, names.cend());
    VEC3 at{};
    ASSERT_EQ(std::sscanf(blast->c_str(), "PROJECTILE explodes at %f %f %f", &at.x, &at.y, &at.z), 3) << *blast;
    for (const char* name : {"guard_right", "guard_left", "wounded", "thrower"}) {
        const VEC3 p = sampleFightPlacement(name);
        EXPECT_GT(std::hypot(at.x - p.x, at.y - p.y), 7.0f) << *blast << " near " << name;
    }
    for (const char* harm : {"PROJECTILE hurt character", "PLAYER dies"}) {
        EXPECT_EQ(std::find(names.cbegin(), names.cend(), harm), names.cend()) << harm;
    }
    EXPECT_NE(output.find(" npcs 9 dead 0 corpses 0"), std::string::npos) << output;

    // Where player1 stands and looks as the grenade leaves the hand.
    const auto throwFrame = std::count(names.cbegin(), thrown, std::string("LMCONTEXT_renderFrame"));
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=" + std::to_string(throwFrame) + " inputscript=out.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(output, m, std::regex("player (\\S+) (\\S+) \\S+ heading (\\S+)"))) << output;
    const float heading = std::stof(m[3]) * 3.14159265f / 180.0f;
    const float cameraX = std::stof(m[1]) - 4.0f * std::sin(heading);
    const float cameraY = std::stof(m[2]) - 4.0f * std::cos(heading);
    const VEC3 thrower = sampleFightPlacement("thrower");
    const float bearing = std::atan2(thrower.x - cameraX, thrower.y - cameraY);
    const float off = std::remainder(bearing - heading, 2.0f * 3.14159265f);
    EXPECT_LT(std::fabs(off), 0.6f) << "the thrower is in the view as it throws: " << output;

    // Where player1 stands as the thrower is told.
    const auto calledFrame = std::count(names.cbegin(), called, std::string("LMCONTEXT_renderFrame"));
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=" + std::to_string(calledFrame) + " inputscript=out.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    ASSERT_TRUE(std::regex_search(output, m, std::regex("player (\\S+) (\\S+) \\S+ heading"))) << output;
    EXPECT_GT(std::hypot(std::stof(m[1]) - at.x, std::stof(m[2]) - at.y), 4.5f)
        << "out of its reach where he stood when it was called: " << output << *blast;
}

// Backing away from the thrower as he throws (the way player1 came, behind the cover wall) leads
// away from where his grenade goes off: player1 lives, out of its reach for him (2.35 units), and
// the blast hurts no one.
TEST_F(SampleTreeRun, BackingAwayFromTheThrowerLeadsAwayFromWhereHisGrenadeGoesOff) {
    std::ofstream(base_ / "back.txt") << "3 mouse_move 33 0\n3 key_down DIK_D\n43 key_up DIK_D\n"
                                         "45 key_down DIK_S\n100 key_up DIK_S\n150 key_down DIK_W\n"
                                         "214 key_up DIK_W\n218 key_down DIK_S\n250 key_up DIK_S\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=360 inputscript=back.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto thrown = std::find(names.cbegin(), names.cend(), "NPC throw");
    ASSERT_NE(thrown, names.cend()) << "the thrower is told and throws";
    const auto blast = std::find_if(thrown, names.cend(),
                                    [](const std::string& n) { return n.rfind("PROJECTILE explodes at ", 0) == 0; });
    ASSERT_NE(blast, names.cend());
    VEC3 at{};
    ASSERT_EQ(std::sscanf(blast->c_str(), "PROJECTILE explodes at %f %f %f", &at.x, &at.y, &at.z), 3) << *blast;
    for (const char* harm : {"PROJECTILE hurt player", "PROJECTILE hurt character", "PLAYER dies"}) {
        EXPECT_EQ(std::find(names.cbegin(), names.cend(), harm), names.cend()) << harm;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_search(output, m, std::regex("player (\\S+) (\\S+) \\S+ heading"))) << output;
    const float x = std::stof(m[1]), y = std::stof(m[2]);
    EXPECT_LT(x, 0.0f) << "backed away behind the cover wall: " << output;
    EXPECT_LT(y, -2.6f) << output;
    EXPECT_GT(std::hypot(x - at.x, y - at.y), 4.5f) << *blast << " " << output;
    EXPECT_NE(output.find(" npcs 9 dead 0 corpses 0"), std::string::npos) << output;
}

}  // namespace

namespace {

// The sample tree with one level of its own beside it: "places/range/r01", the sample level with
// the right-hand guard moved straight ahead of player1's start, `distance` units off, facing him,
// and too tough to fall in ten shots (the hall's car is parked out of the line). The archives are copied:
// the data layer keeps to its tree and does not follow links out of it.
void sampleRangeTree(const fs::path& tree, int distance) {
    fs::create_directories(tree / "places");
    for (const fs::directory_entry& entry : fs::directory_iterator(VANTREL_SAMPLE_TREE)) {
        if (entry.path().filename() != "places")
            fs::copy(entry.path(), tree / entry.path().filename(), fs::copy_options::recursive);
    }
    std::string text = tools::sampleLevelDescription();
    const auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("placement guard_right model=sample_guard pos=4,-3,0.1 heading=270",
            "placement guard_right model=sample_guard pos=" + std::to_string(distance) +
                ",0,0.1 heading=270 health=100000");
    std::string error;
    ASSERT_TRUE(tools::writeLevelFolder((tree / "places" / "range" / "r01").string(), text, &error)) << error;
}

// A guard standing six units straight ahead of player1, with the view turned onto his chest
// (the aim of the ten shots below), shows at the screen's middle, where the crosshair is drawn,
// in a window-sized picture once the patroller has walked out of the line: his body's colour
// there, and none of it a twentieth of the width to either side (player1, nearer the camera,
// would be wider than that). From a
// camera straight behind player1 his head stood there instead, and the guard behind it.
TEST_F(SampleTreeRun, AGuardStraightAheadShowsAtTheCrosshairPastPlayer1) {
    sampleRangeTree(base_ / "range6", 6);
    std::ofstream(base_ / "aim.txt") << "3 mouse_move 56 12\n";
    std::string output;
    ASSERT_EQ(run("data=range6 level=places/range/r01 frames=100 inputscript=aim.txt width=1280,height=720 "
                  "screenshot=shot.png",
                  &output),
              0)
        << output;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load((base_ / "shot.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << output;
    EXPECT_GE(sampleShareAt(pixels, width, height, 0.5f, 0.5f, tools::kSampleCharacterBodyColour), 0.9f);
    for (const float x : {0.45f, 0.55f}) {
        EXPECT_EQ(sampleShareAt(pixels, width, height, x, 0.5f, tools::kSampleCharacterBodyColour), 0.0f) << x;
    }
    stbi_image_free(pixels);
}

// Ten pulls of the pistol's trigger with the crosshair held on a standing guard's chest, three,
// six and ten units straight ahead: every shot leaves the gun and every one hits the chest. The
// view looks past player1's shoulder, so the crosshair turns right onto the guard, and the nearer
// he stands the further, and lower onto his chest.
TEST_F(SampleTreeRun, TenShotsAtAStandingGuardsChestAllHitItAtThreeSixAndTenUnits) {
    struct Range {
        int distance;
        const char* aim;
    };
    for (const Range& range : {Range{3, "80 40"}, Range{6, "56 12"}, Range{10, "46 0"}}) {
        const int distance = range.distance;
        const std::string name = "range" + std::to_string(distance);
        sampleRangeTree(base_ / name, distance);
        std::ofstream script(base_ / (name + ".txt"));
        script << "3 mouse_move " << range.aim << "\n";  // the crosshair onto the chest
        // The first pull raises the pistol, which takes it nine frames; the next come once it is up.
        for (int pull = 0; pull < 10; ++pull) {
            const int frame = pull == 0 ? 100 : 112 + 12 * pull;
            script << frame << " mouse_down left\n" << frame + 1 << " mouse_up left\n";
        }
        script.close();
        std::string output;
        ASSERT_EQ(run("data=" + name + " level=places/range/r01 frames=240 inputscript=" + name +
                          ".txt calllog=" + name + "_calls.txt" + std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const std::vector<std::string> names = readSampleCallLog(base_ / (name + "_calls.txt"));
        EXPECT_EQ(std::count(names.begin(), names.end(), "PLAYER::FireHand"), 10) << distance;
        const std::vector<SampleHit> hits = sampleHitsOn(names, "guard_right");
        EXPECT_EQ(hits.size(), 10u) << distance;
        for (const SampleHit& hit : hits) EXPECT_EQ(hit.part, 1) << "the chest, at " << distance;
    }
}

// ---- The place script ------------------------------------------------------------------------

std::string placeRunText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Placed by the place script, player1 stays unhurt for the whole run (the hall's cutscene, which
// makes a player mortal again at its end, included) and stays where each place puts him: a place
// is no checkpoint, and no death carries him back to an earlier one. Of the places due on one
// frame only the last is taken.
TEST_F(SampleTreeRun, APlacedPlayer1StaysUnhurtAndEachPlaceHolds) {
    struct Place {
        int frame;
        float x, y, heading;
    };
    const struct {
        const char* what;
        std::vector<Place> places;
        int frames;
    } rows[] = {
        {"in the hall among its guards", {{10, 10.0f, -4.0f, 90.0f}, {400, 20.0f, 4.0f, 90.0f}}, 780},
        {"far apart in a long run",
         {{2600, 6.1f, -2.5f, 270.0f}, {4080, 16.1f, -2.5f, 270.0f}, {5560, 26.1f, -2.5f, 270.0f}},
         5600},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::ostringstream places;
        std::ostringstream keys;
        for (const Place& p : row.places) places << p.frame << " " << p.x << " " << p.y << " " << p.heading << "\n";
        // The view turned about every few frames, as a player looking round would.
        for (int frame = 7; frame < row.frames - 10; frame += 7) keys << frame << " mouse_move 40 0\n";
        std::ofstream(base_ / "places.txt") << places.str();
        std::ofstream(base_ / "keys.txt") << keys.str();
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 placescript=places.txt inputscript=keys.txt calllog=calls.txt"
                      " frames=" +
                          std::to_string(row.frames) + kSmallWindow,
                      &output),
                  0)
            << output;
        const std::string calls = placeRunText(base_ / "calls.txt");
        EXPECT_EQ(calls.find("PLAYER hit health"), std::string::npos) << "he is hurt";
        const std::vector<SampleViewFrame> frames = sampleViewFrames(base_ / "calls.txt");
        int judged = 0;
        for (size_t i = 0; i < row.places.size(); ++i) {
            const Place& p = row.places[i];
            const int until = i + 1 < row.places.size() ? row.places[i + 1].frame : row.frames;
            int away = 0;
            for (const SampleViewFrame& f : frames) {
                // A frame or two for the place to take, then he stands there until the next.
                if (f.frame < p.frame + 3 || f.frame >= until) continue;
                ++judged;
                if (std::hypot(f.feet.x - p.x, f.feet.y - p.y) > 1.0f) ++away;
            }
            EXPECT_EQ(away, 0) << "frames away from " << p.x << " " << p.y;
        }
        EXPECT_GT(judged, row.frames / 4) << "frames of the view logged";
    }
}

// A place is no checkpoint: placed across the first room (the hall's cutscene would take the
// pause key), then Restart Level from the pause page (Escape, two Downs, Enter, Left to "Yes",
// Enter), and the level comes back with player1 where the level starts him, as a run never placed
// does. The restart is seen first, then where he stands before the place, at it, and on every
// frame after the restart.
TEST_F(SampleTreeRun, RestartLevelAfterAPlaceBringsPlayer1BackToTheLevelsStart) {
    constexpr float kPlaceX = 3.0f, kPlaceY = -3.5f;
    std::ofstream(base_ / "places.txt") << "10 " << kPlaceX << " " << kPlaceY << " 90\n";
    std::ofstream(base_ / "keys.txt") << "60 key_down DIK_ESCAPE\n62 key_up DIK_ESCAPE\n"
                                         "68 key_down DIK_DOWN\n70 key_up DIK_DOWN\n"
                                         "74 key_down DIK_DOWN\n76 key_up DIK_DOWN\n"
                                         "80 key_down DIK_RETURN\n82 key_up DIK_RETURN\n"
                                         "86 key_down DIK_LEFT\n88 key_up DIK_LEFT\n"
                                         "92 key_down DIK_RETURN\n94 key_up DIK_RETURN\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 placescript=places.txt inputscript=keys.txt calllog=calls.txt "
                  "frames=160" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    // His feet by the view's line of each frame: before the place, placed, and after the restart.
    std::vector<VEC3> before, placed, restarted;
    bool place = false, restart = false;
    std::ifstream in(base_ / "calls.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("PLACE ", 0) == 0) place = true;
        if (line.rfind("LEVEL restart", 0) == 0) restart = true;
        VEC3 feet{};
        if (std::sscanf(line.c_str(), "CAMERA eye %*f %*f %*f dir %*f %*f %*f from %*f %*f %*f feet %f %f %f", &feet.x,
                        &feet.y, &feet.z) != 3)
            continue;
        (restart ? restarted : place ? placed : before).push_back(feet);
    }
    ASSERT_TRUE(restart) << "the level was not restarted:\n" << output;
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(placed.empty()) << "he was never placed";
    EXPECT_NEAR(placed.back().x, kPlaceX, 1.0f);
    EXPECT_NEAR(placed.back().y, kPlaceY, 1.0f);
    ASSERT_GT(restarted.size(), 30u) << "frames after the restart";
    const VEC3 start = before.front();
    int away = 0;
    for (const VEC3& feet : restarted) away += std::hypot(feet.x - start.x, feet.y - start.y) > 1.0f;
    EXPECT_EQ(away, 0) << "frames after the restart away from the level's start " << start.x << " " << start.y
                       << "; the last at " << restarted.back().x << " " << restarted.back().y;
}

// Every place is tried once the level runs: outside every cell (a coordinate as large as a float
// goes) or where his body would stand in the level's walls or in solid furniture (the car, the
// cover wall's end, each met by his walk's own radius), the run
// stops with status 1 and a line naming the place script's line, before the place's frame comes. A
// number is read as it is written by hand, in decimals.
TEST_F(SampleTreeRun, APlaceOutsideTheLevelOrInItsWallsStopsTheRunNamingItsLine) {
    const SampleLevelShape shape = sampleLevelShape(tools::sampleLevelDescription());
    ASSERT_FALSE(shape.rooms.empty());
    const SampleBox& room = shape.rooms.front().second;
    std::ostringstream inWall;
    inWall << "5000 " << room.lo.x + 0.05f << " " << (room.lo.y + room.hi.y) * 0.5f << " 90";
    const struct {
        const char* what;
        std::string line;
        const char* said;
    } cases[] = {
        {"far outside", "5000 500 500 0", "is outside every cell of the level"},
        {"at 1e30", "5000 1e30 0 0", "is outside every cell of the level"},
        {"at 3.4e38", "5000 3.4e38 -2 0", "is outside every cell of the level"},
        {"against a wall", inWall.str(), "is inside the level's walls"},
        {"inside the car", "5000 10.6 1.9 90", "is inside solid furniture"},
        // The cover wall ends at x -0.6: his middle 0.3 beyond it leaves a tenth of his walk's
        // radius (0.4) in the wall, which no push of his walk would take him out of.
        {"his body into the cover wall's end", "5000 -0.3 -2.5 90", "is inside solid furniture"},
        {"in hexadecimal", "5000 0x5 0x4 0", "not FRAME X Y HEADING"},
    };
    for (const auto& c : cases) {
        // A good place first: the refusal names the line of the bad one.
        std::ofstream(base_ / "places.txt") << "# places\n10 0 0 90\n" << c.line << "\n";
        std::string output;
        EXPECT_EQ(run("data=tree level=places/sample/s01 placescript=places.txt frames=300" + std::string(kSmallWindow),
                      &output),
                  PLATFORM_BAD_INPUT_EXIT_CODE)
            << c.what << ": " << output;
        EXPECT_NE(output.find("places.txt line 3: "), std::string::npos) << c.what << ": " << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << c.what << ": " << output;
    }
    // Touching the wall's end, no deeper than the room his walk's push-outs leave (0.02): his place.
    std::ofstream(base_ / "places.txt") << "10 -0.21 -2.5 90\n";
    std::string touching;
    EXPECT_EQ(run("data=tree level=places/sample/s01 placescript=places.txt frames=20" + std::string(kSmallWindow),
                  &touching),
              0)
        << touching;
    // Many places on one frame are one placement: the last.
    std::ostringstream many;
    for (int i = 0; i < 20000; ++i) many << "10 " << (i % 2 == 0 ? "0.5" : "1.5") << " 0 90\n";
    many << "10 2.0 -1.0 90\n";
    std::ofstream(base_ / "places.txt") << many.str();
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 placescript=places.txt calllog=calls.txt frames=40" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::string calls = placeRunText(base_ / "calls.txt");
    size_t placements = 0;
    for (size_t at = calls.find("PLACE "); at != std::string::npos; at = calls.find("PLACE ", at + 1)) ++placements;
    EXPECT_EQ(placements, 1u);
    const std::vector<SampleViewFrame> frames = sampleViewFrames(base_ / "calls.txt");
    ASSERT_FALSE(frames.empty());
    EXPECT_NEAR(frames.back().feet.x, 2.0f, 0.5f);
    EXPECT_NEAR(frames.back().feet.y, -1.0f, 0.5f);
}

// Left standing long enough to fidget, then placed and crouched: the fidget's end puts his model
// back where it began, which a place before it must move with him. Every frame from the crouch on
// finds him where he was placed.
TEST_F(SampleTreeRun, PlacedWhileHeFidgetsHeStaysWhereHeWasPlaced) {
    std::ofstream(base_ / "places.txt") << "40 12 0 90\n100 -4.55 -4.55 45\n148 4.55 -4.55 315\n";
    std::ofstream(base_ / "keys.txt") << "103 key_down DIK_LCONTROL\n140 key_up DIK_LCONTROL\n"
                                         "151 key_down DIK_LCONTROL\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 placescript=places.txt inputscript=keys.txt calllog=calls.txt "
                  "frames=200" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<SampleViewFrame> frames = sampleViewFrames(base_ / "calls.txt");
    int judged = 0;
    for (const SampleViewFrame& f : frames) {
        if (f.frame < 151) continue;
        ++judged;
        EXPECT_NEAR(f.feet.x, 4.55f, 0.3f) << "frame " << f.frame;
        EXPECT_NEAR(f.feet.y, -4.55f, 0.3f) << "frame " << f.frame;
    }
    EXPECT_GT(judged, 40);
}

}  // namespace

namespace {

// Each guard who comes up beside player1 lands one blow a swing: at least three blows, each at
// least most of a swing after the one before (never on consecutive frames, however often the
// world steps through the swing's hit window), each costing him the sample's 15 of his 100. Rows:
// the first room's unarmed guards, whose swing is the punch, which has a second hit frame past
// its 26th (the fight variant's sentry, with the pistol arm's strike, has a test of its own).
TEST_F(SampleTreeRun, EveryGuardBesidePlayer1LandsOneBlowASwing) {
    struct Row {
        const char* guard;
        const char* level;
        const char* keys;
        int frames;
    };
    const Row rows[] = {
        {"guard_right", "s01",
         "3 mouse_move 245 36\n20 mouse_down left\n21 mouse_up left\n40 key_down DIK_W\n"
         "80 key_up DIK_W\n",
         330},
        // Up the room's west side and along past the crate stack, which stops a walk straight at him.
        {"guard_left", "s01",
         "3 mouse_move 33 0\n5 key_down DIK_A\n42 key_up DIK_A\n42 key_down DIK_W\n75 key_up DIK_W\n", 330},
    };
    // The fewest frames between two blows of one guard: a swing of the punch (25 frames) or of the
    // pistol arm's strike (30) with its blends.
    constexpr long kLeastSwing = 20;
    for (const Row& row : rows) {
        std::ofstream(base_ / "blows.txt") << row.keys;
        std::string output;
        ASSERT_EQ(run(std::string("data=tree level=places/sample/") + row.level + " inputscript=blows.txt" +
                          " calllog=calls.txt frames=" + std::to_string(row.frames) + kSmallWindow,
                      &output),
                  0)
            << row.guard << "\n"
            << output;
        const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
        const std::string blow = std::string("NPC blow ") + row.guard;
        std::vector<long> blows;
        std::vector<float> costs;
        long frame = 0;
        bool landing = false;
        float health = 100.0f;
        for (const std::string& name : names) {
            if (name == "LMCONTEXT_renderFrame") ++frame;
            if (name.rfind("PLAYER hit health ", 0) == 0) {
                const float now = std::stof(name.substr(18));
                // The last blow takes what is left.
                if (landing) costs.push_back((health - now) - std::min(15.0f, health));
                health = now;
                landing = false;
            } else if (name.rfind("NPC shot ", 0) == 0 || name.rfind("NPC blow ", 0) == 0) {
                landing = name == blow;
                if (landing) blows.push_back(frame);
            }
        }
        EXPECT_GE(blows.size(), 3u) << row.guard << ": blows at least three times";
        for (size_t i = 1; i < blows.size(); ++i) {
            EXPECT_GE(blows[i] - blows[i - 1], kLeastSwing)
                << row.guard << ": one blow a swing, at frames " << blows[i - 1] << " and " << blows[i];
        }
        for (const float cost : costs) EXPECT_EQ(cost, 0.0f) << row.guard << ": a blow costs 15 of his 100";
    }
}

// A weapon key pressed while player1 strikes a blow, or G tapped while he reloads, waits for the
// move's end and acts then when that is within half a second of the press; earlier presses are
// dropped. Rows: after H, a bare-handed blow at 65 that hands back the weapon keys at 90: 1 twenty
// frames before that leaves him bare-handed, so a click at 170 is another blow; 1 ten or five
// frames before it, or after it, draws the pistol, which the click fires. After a shot and R at 30
// (the reload hands back G at 88): G tapped early in it, or eighteen frames before its end, throws
// nothing; eight frames before its end or after it, or held from within it to after, it throws.
TEST_F(SampleTreeRun, AWeaponKeyPressedDuringABlowOrAReloadActsAtItsEndWithinHalfASecond) {
    struct Row {
        const char* what;
        std::string keys;
        bool blowAgain;  // the click at 170 strikes a second blow (else it fires the pistol)
        bool throws;
    };
    const auto blowThenOne = [](int one) {
        return "20 key_down DIK_H\n20 key_up DIK_H\n65 mouse_down left\n66 mouse_up left\n" + std::to_string(one) +
               " key_down DIK_1\n" + std::to_string(one) + " key_up DIK_1\n170 mouse_down left\n171 mouse_up left\n";
    };
    const auto reloadThenG = [](int down, int up) {
        return "20 mouse_down left\n21 mouse_up left\n30 key_down DIK_R\n30 key_up DIK_R\n" + std::to_string(down) +
               " key_down DIK_G\n" + std::to_string(up) + " key_up DIK_G\n";
    };
    const Row rows[] = {
        {"1 twenty frames before the blow's end", blowThenOne(70), true, false},
        {"1 ten frames before the blow's end", blowThenOne(80), false, false},
        {"1 five frames before the blow's end", blowThenOne(85), false, false},
        {"1 after the blow", blowThenOne(110), false, false},
        {"G tapped early in the reload", reloadThenG(35, 35), false, false},
        {"G tapped eighteen frames before the reload's end", reloadThenG(70, 70), false, false},
        {"G tapped eight frames before the reload's end", reloadThenG(80, 80), false, true},
        {"G tapped after the reload", reloadThenG(100, 100), false, true},
        {"G held through the reload's end", reloadThenG(50, 110), false, true},
    };
    for (const Row& row : rows) {
        std::ofstream(base_ / "keys.txt") << row.keys;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=keys.txt calllog=calls.txt frames=200" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << row.what << "\n"
            << output;
        const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
        const auto count = [&](const char* prefix) {
            return std::count_if(names.begin(), names.end(),
                                 [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
        };
        const bool blows = row.keys.find("DIK_H") != std::string::npos;
        if (blows) {
            EXPECT_EQ(count("PLAYER blow "), row.blowAgain ? 2 : 1) << row.what;
            EXPECT_EQ(count("PLAYER::FireHand"), row.blowAgain ? 0 : 1) << row.what;
        }
        EXPECT_EQ(count("PLAYER throws "), row.throws ? 1 : 0) << row.what;
    }
}

}  // namespace

// --- The player's view by walls: it looks where he aims, judged from the pictures drawn ---

namespace {

// A picture of a row, and what it must show.
struct SampleAimPicture {
    int frame;
    float floorInMiddleAtMost;  // floor greys in the middle fifth, where the crosshair is
    float skyAtLeast;           // the sky's share above the HUD
    float skinAtMost;           // his skin's share of the picture
};

}  // namespace

// Backed to a wall, crouched in a corner and in cover in a corner, the view looks the way he aims
// (level, with no mouse motion) and the mouse lifts it as in the open; he is at the edge of the
// picture or out of it, never over the crosshair.
TEST_F(SampleTreeRun, ByAWallTheViewLooksWhereHeAimsAndHeIsClearOfTheCrosshair) {
    struct Row {
        const char* name;
        const char* level;
        std::string keys;
        std::vector<SampleAimPicture> pictures;
        std::string places = "";  // a placescript's lines
        bool leansOut = false;    // named for a lean out of cover: asserted first
    };
    const Row rows[] = {
        {"backed to the first room's west wall, then the mouse lifts the view",
         "s02",
         "5 key_down DIK_S\n60 key_up DIK_S\n70 mouse_move 0 -150\n80 mouse_move 0 -150\n",
         {{65, 0.5f, 0.0f, 0.08f}, {85, 1.0f, 0.4f, 0.08f}}},
        {"crouched in the first room's north-east corner, turning",
         "s02",
         "5 key_down DIK_A\n58 key_up DIK_A\n58 key_down DIK_W\n105 key_up DIK_W\n110 key_down DIK_LCONTROL\n"
         "150 mouse_move 160 0\n165 mouse_move 160 0\n180 key_up DIK_LCONTROL\n",
         {{140, 0.3f, 0.0f, 0.2f}, {158, 0.3f, 0.0f, 0.2f}, {172, 0.3f, 0.0f, 0.2f}}},
        // Placed by the hall's north wall once the hall's cutscene has played, facing the wall: the
        // cover key, along the wall to its end at the room's east wall, leant out.
        {"in cover in the hall's north-east corner, settled and leant out",
         "s01",
         "210 key_down DIK_Q\n212 key_up DIK_Q\n250 key_down DIK_A\n300 key_up DIK_A\n305 mouse_down right\n"
         "350 mouse_up right\n",
         {{250, 1.0f, 0.0f, 0.1f}, {325, 1.0f, 0.0f, 0.1f}, {345, 1.0f, 0.0f, 0.1f}},
         "40 12 0 90\n200 13.6 4.0 0\n",
         true},
    };
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    const auto sky = [](const unsigned char* p) { return sampleIsShadeOf(p, 0x4A78B4u); };
    const auto skin = [](const unsigned char* p) { return sampleIsShadeOf(p, tools::kSampleCharacterSkinColour); };
    for (const Row& row : rows) {
        fs::remove_all(shots);
        // The script's lines in frame order: the pictures' keys among the row's own.
        std::multimap<int, std::string> lines;
        std::istringstream in(row.keys);
        for (std::string line; std::getline(in, line);) lines.emplace(std::stoi(line), line);
        int last = 0;
        for (const SampleAimPicture& picture : row.pictures) {
            lines.emplace(picture.frame, std::to_string(picture.frame) + " key_down DIK_F12");
            lines.emplace(picture.frame + 1, std::to_string(picture.frame + 1) + " key_up DIK_F12");
            last = picture.frame;
        }
        std::ofstream script(base_ / "aim.txt");
        for (const auto& [frame, line] : lines) script << line << "\n";
        script.close();
        std::string placed;
        if (!row.places.empty()) {
            std::ofstream(base_ / "places.txt") << row.places;
            placed = " placescript=places.txt";
        }
        std::string output;
        ASSERT_EQ(run(std::string("data=tree level=places/sample/") + row.level +
                          " inputscript=aim.txt viewcheck=on calllog=view.txt frames=" + std::to_string(last + 5) +
                          placed + kSmallWindow,
                      &output),
                  0)
            << row.name << "\n"
            << output;
        if (row.leansOut) {
            // In cover and leant out (sub-state 18 or 19) before the leant-out pictures.
            const std::vector<std::string> calls = readSampleCallLog(base_ / "view.txt");
            ASSERT_TRUE(
                std::any_of(calls.begin(), calls.end(),
                            [](const std::string& n) { return n == "PLAYER cover 18" || n == "PLAYER cover 19"; }))
                << row.name << ": he never leant out of cover";
        }
        const std::map<int, SampleViewSees> view = sampleViewSees(base_ / "view.txt");
        for (size_t i = 0; i < row.pictures.size(); ++i) {
            const SampleAimPicture& picture = row.pictures[i];
            char name[32];
            std::snprintf(name, sizeof name, "screen_%04zu.bmp", i);
            const fs::path file = shots / name;
            const std::string where = std::string(row.name) + ", frame " + std::to_string(picture.frame);
            ASSERT_TRUE(fs::is_regular_file(file)) << where;
            sampleExpectViewClearOfHim(view, picture.frame, where);
            EXPECT_LE(samplePictureShare(file, 0.4f, 0.6f, 0.4f, 0.6f, sampleIsFloorGrey), picture.floorInMiddleAtMost)
                << where << ": the crosshair on the floor";
            EXPECT_GE(samplePictureShare(file, 0.0f, 1.0f, 0.0f, 0.85f, sky), picture.skyAtLeast) << where << ": sky";
            EXPECT_LE(samplePictureShare(file, 0.0f, 1.0f, 0.0f, 0.85f, skin), picture.skinAtMost)
                << where << ": his skin";
        }
    }
}

namespace {

// Where a picture draws a body's head, neck and hips: the call log's "DRAWN NAME" lines, one for
// each person and body drawn, numbered by the input script's frames as sampleViewFrames numbers
// them. A character and the body it leaves share the name.
struct SampleDrawnBody {
    int frame = 0;
    VEC3 head{}, neck{}, hips{};
};
std::vector<SampleDrawnBody> sampleDrawnBodies(const fs::path& callLog, const std::string& who) {
    std::vector<SampleDrawnBody> drawn;
    std::ifstream in(callLog);
    int frame = 0;
    const std::string prefix = "DRAWN " + who + " ";
    for (std::string line; std::getline(in, line);) {
        int placed = 0;
        if (std::sscanf(line.c_str(), "PLACE %d", &placed) == 1) {
            frame = placed;
        } else if (line.rfind("LM_immFlip", 0) == 0) {
            ++frame;
        } else if (line.rfind(prefix, 0) == 0) {
            SampleDrawnBody b;
            b.frame = frame;
            std::sscanf(line.c_str() + prefix.size(), "head %f %f %f neck %f %f %f hips %f %f %f", &b.head.x, &b.head.y,
                        &b.head.z, &b.neck.x, &b.neck.y, &b.neck.z, &b.hips.x, &b.hips.y, &b.hips.z);
            drawn.push_back(b);
        }
    }
    return drawn;
}

// The input script's frame of the call log's first line `step` (-1 when it is not there).
int sampleFrameOf(const fs::path& callLog, const std::string& step) {
    std::ifstream in(callLog);
    int frame = 0;
    for (std::string line; std::getline(in, line);) {
        int placed = 0;
        if (std::sscanf(line.c_str(), "PLACE %d", &placed) == 1) {
            frame = placed;
        } else if (line.rfind("LM_immFlip", 0) == 0) {
            ++frame;
        } else if (line.rfind(step, 0) == 0) {
            return frame;
        }
    }
    return -1;
}

// The distance from a point to a box (0 inside it).
float sampleDistanceToBox(const VEC3& p, const VEC3& lo, const VEC3& hi) {
    const float dx = std::max({lo.x - p.x, 0.0f, p.x - hi.x});
    const float dy = std::max({lo.y - p.y, 0.0f, p.y - hi.y});
    const float dz = std::max({lo.z - p.z, 0.0f, p.z - hi.z});
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// The fight variant's grenade, thrown at the start, goes off by the first room's west wall and
// kills four: the two doorway guards, the wounded and the thrower in the room's south-east corner.
// Two bodies fall limp; the thrower dies while both are still falling, so his body falls by its
// death animation. Every body that fell, limp or not, lies with its hips on the floor two seconds
// after it died, in every picture from then on; none stands against the walls.
TEST_F(SampleTreeRun, TheGrenadesDeadLieOnTheFloorTheThrowerInHisCornerToo) {
    std::ofstream(base_ / "blast.txt") << "3 mouse_move 33 -14\n60 key_down DIK_G\n61 key_up DIK_G\n"
                                          "262 mouse_move 220 40\n360 key_down DIK_W\n400 key_up DIK_W\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=420 inputscript=blast.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const fs::path calls = base_ / "calls.txt";
    for (const char* who : {"guard_right", "guard_left", "thrower"}) {
        SCOPED_TRACE(who);
        const int died = sampleFrameOf(calls, std::string("CORPSE_create ") + who);
        ASSERT_GT(died, 60) << "the grenade killed him";
        int judged = 0;
        for (const SampleDrawnBody& b : sampleDrawnBodies(calls, who)) {
            if (b.frame < died + 60) continue;
            ++judged;
            EXPECT_LT(b.hips.z, 0.4f) << "frame " << b.frame << ": hips " << b.hips.z << " over the floor";
            EXPECT_LT(b.head.z, 0.5f) << "frame " << b.frame << ": head up";
        }
        // The view turns away from the left-hand guard's body a few frames after the two seconds;
        // the thrower is in view to the end.
        EXPECT_GT(judged, std::string(who) == "thrower" ? 100 : 0) << "pictures of the body two seconds on";
    }
    const std::vector<std::string> names = readSampleCallLog(calls);
    EXPECT_EQ(std::count(names.begin(), names.end(), "CORPSE thrower falls limp") +
                  std::count(names.begin(), names.end(), "CORPSE thrower plays animation 21") +
                  std::count(names.begin(), names.end(), "CORPSE thrower plays animation 24"),
              1);
}

// Punched to death in cover against the first room's east wall (data/input's punched_at_east_wall),
// his limp body drops against the wall and comes to rest there: in every picture from his death on
// its hips and head stay on the room's side of the wall's face (the faces from the level's own
// description), and once the hips have come down to lie still they stay within half a metre of
// that place. The death view circles the body on the room's side: its eye stands off the walls
// and off the point above the body, and the drawn pictures show him (his share of the picture, from
// the picture drawn again without him). Before, the other room's wall face behind his head pushed
// the limbs through the wall, his own room's wall threw the body 4.8 m back across the floor, and
// the view's eye stood over the body looking past it at bare floor.
TEST_F(SampleTreeRun, ABodyPunchedDownAgainstAWallRestsWhereItFellAndTheDeathViewCirclesItInTheRoom) {
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "punched_at_east_wall.txt", base_ / "keys.txt");
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=440 inputscript=keys.txt calllog=calls.txt viewcheck=on "
                  "width=320,height=240",
                  &output),
              0)
        << output;
    const fs::path calls = base_ / "calls.txt";
    const SampleLevelShape shape = sampleLevelShape(tools::sampleLevelDescription());
    const auto entry = std::find_if(shape.rooms.begin(), shape.rooms.end(),
                                    [](const std::pair<std::string, SampleBox>& r) { return r.first == "entry"; });
    ASSERT_NE(entry, shape.rooms.end());
    const SampleBox room = entry->second;
    const int died = sampleFrameOf(calls, "PLAYER dies");
    ASSERT_GT(died, 0) << "punched to death";
    const std::vector<SampleDrawnBody> drawn = sampleDrawnBodies(calls, "player1");
    const auto atDeath =
        std::find_if(drawn.begin(), drawn.end(), [&](const SampleDrawnBody& b) { return b.frame >= died; });
    ASSERT_NE(atDeath, drawn.end());
    ASSERT_LT(room.hi.x - atDeath->hips.x, 0.6f) << "he dies by the east wall";

    // The body: on the room's side of its walls, and still once it lies.
    bool lying = false;
    VEC3 rest{};
    int judged = 0;
    for (auto b = atDeath; b != drawn.end(); ++b) {
        const std::string at = "frame " + std::to_string(b->frame);
        for (const VEC3& part : {b->hips, b->head}) {
            EXPECT_LT(part.x, room.hi.x) << at << ": his body in the east wall, at " << part.x;
            EXPECT_GT(part.y, room.lo.y) << at << ": his body in the south wall, at " << part.y;
        }
        if (!lying) {
            lying = b != atDeath && b->hips.z < 0.3f &&
                    std::hypot(b->hips.x - (b - 1)->hips.x, b->hips.y - (b - 1)->hips.y) < 0.01f;
            rest = b->hips;
            continue;
        }
        ++judged;
        EXPECT_LT(std::hypot(b->hips.x - rest.x, b->hips.y - rest.y), 0.5f)
            << at << ": his body lay at " << rest.x << " " << rest.y << ", now " << b->hips.x << " " << b->hips.y;
    }
    EXPECT_GT(judged, 60) << "pictures of the body lying";

    // The death view, judged on the pictures from the frame after the cut on.
    std::ifstream in(calls);
    int frame = 0, mode = -1, deathFrames = 0;
    float health = 100.0f;
    VEC3 eye{}, hips{};
    for (std::string line; std::getline(in, line);) {
        float him = 0.0f;
        int placed = 0;
        if (std::sscanf(line.c_str(), "PLACE %d", &placed) == 1) {
            frame = placed;
        } else if (line.rfind("LM_immFlip", 0) == 0) {
            ++frame;
        } else if (line.rfind("CAMERA eye ", 0) == 0) {
            std::sscanf(line.c_str(),
                        "CAMERA eye %*f %*f %*f dir %*f %*f %*f from %*f %*f %*f feet %*f %*f %*f mode %d", &mode);
        } else if (line.rfind("VIEW eye ", 0) == 0) {
            std::sscanf(line.c_str(), "VIEW eye %f %f %f dir %*f %*f %*f aim %*f %*f %*f hips %f %f %f", &eye.x, &eye.y,
                        &eye.z, &hips.x, &hips.y, &hips.z);
        } else if (line.rfind("VIEW his ", 0) == 0) {
            const size_t healthAt = line.find(" health ");
            if (healthAt != std::string::npos) health = std::stof(line.substr(healthAt + 8));
        } else if (std::sscanf(line.c_str(), "VIEW sees him %f", &him) == 1 && health <= 0.0f && mode == 4 &&
                   frame > died + 1) {
            ++deathFrames;
            const std::string at = "frame " + std::to_string(frame);
            EXPECT_GT(him, 0.03f) << at << ": his body's share of the picture";
            const float offWalls =
                std::min({eye.x - room.lo.x, room.hi.x - eye.x, eye.y - room.lo.y, room.hi.y - eye.y});
            EXPECT_GT(offWalls, 0.1f) << at << ": the eye " << eye.x << " " << eye.y << " by a wall";
            EXPECT_GT(std::hypot(eye.x - hips.x, eye.y - hips.y), 0.5f) << at << ": the eye stands over his hips";
        }
    }
    EXPECT_GT(deathFrames, 100) << "pictures of the death view";
}

// The yard's hanging sign hangs over the way along the yard's south wall: walked up to from the
// middle of the yard, and walked along the wall from the west, player1 passes under it. In every
// picture his head (its box above the head bone) and his body (hips to neck) stay out of the sign's
// box, and he does stand under it.
TEST_F(SampleTreeRun, Player1WalksUnderTheYardsHangingSignNeverThroughIt) {
    std::string description = tools::sampleFightLevelDescription();
    const size_t placed = description.find("furniture yard sign1 sign ");
    const size_t model = description.find("model sign ");
    ASSERT_NE(placed, std::string::npos);
    ASSERT_NE(model, std::string::npos);
    const VEC3 at = sampleTriple(description.substr(placed, description.find('\n', placed) - placed), "pos");
    const VEC3 size = sampleTriple(description.substr(model, description.find('\n', model) - model), "box");
    const VEC3 lo{at.x - size.x * 0.5f, at.y - size.y * 0.5f, at.z - size.z * 0.5f};
    const VEC3 hi{at.x + size.x * 0.5f, at.y + size.y * 0.5f, at.z + size.z * 0.5f};
    std::ofstream(base_ / "places.txt") << "10 18.00 -2.30 180\n120 16.0 -4.4 90\n";
    std::ofstream(base_ / "walk.txt") << "25 key_down DIK_W\n85 key_up DIK_W\n100 mouse_move 300 0\n"
                                         "125 key_down DIK_W\n185 key_up DIK_W\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=200 placescript=places.txt inputscript=walk.txt "
                  "calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<SampleDrawnBody> drawn = sampleDrawnBodies(base_ / "calls.txt", "player1");
    ASSERT_GT(drawn.size(), 150u);
    int under[2] = {0, 0};
    for (const SampleDrawnBody& b : drawn) {
        const int walk = b.frame < 120 ? 0 : 1;
        if (b.hips.x > lo.x && b.hips.x < hi.x && b.hips.y < -4.2f) ++under[walk];
        // The head's box stands 0.24 high on the head bone: its middle, and a reach round it.
        const VEC3 up{b.head.x - b.neck.x, b.head.y - b.neck.y, b.head.z - b.neck.z};
        const float length = std::max(1e-3f, std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z));
        const VEC3 skull{b.head.x + up.x / length * 0.12f, b.head.y + up.y / length * 0.12f,
                         b.head.z + up.z / length * 0.12f};
        EXPECT_GT(sampleDistanceToBox(skull, lo, hi), 0.18f) << "frame " << b.frame << ": his head in the sign";
        for (int i = 0; i <= 8; ++i) {
            const float t = static_cast<float>(i) / 8.0f;
            const VEC3 p{b.hips.x + (b.neck.x - b.hips.x) * t, b.hips.y + (b.neck.y - b.hips.y) * t,
                         b.hips.z + (b.neck.z - b.hips.z) * t};
            EXPECT_GT(sampleDistanceToBox(p, lo, hi), 0.15f) << "frame " << b.frame << ": his body in the sign";
        }
    }
    EXPECT_GT(under[0], 5) << "walked up to the wall under the sign";
    EXPECT_GT(under[1], 5) << "walked along the wall under the sign";
}

// Placed where a walk through the hall's door into the yard takes him (in the doorway and at its
// jamb, the door shut behind it or not), each place is taken and he stands there; and in every
// picture of the placed run, where no hit reaches him, the HUD's health bar is full, as his health
// is.
TEST_F(SampleTreeRun, PlacedInTheHallsDoorwayHeStandsThereWithHisHealthBarFull) {
    const struct {
        int frame;
        float x, y;
    } places[] = {{10, 14.70f, 0.30f}, {40, 14.70f, -0.30f}, {70, 14.93f, -0.47f}, {100, 15.00f, 0.00f}};
    std::ostringstream placeLines;
    std::ostringstream keys;
    for (const auto& p : places) placeLines << p.frame << " " << p.x << " " << p.y << " 90\n";
    // Pictures from the HUD's fade-in at the level's start on, a few frames apart.
    for (int frame = 45; frame < 130; frame += 7)
        keys << frame << " key_down DIK_F12\n" << frame + 1 << " key_up DIK_F12\n";
    std::ofstream(base_ / "places.txt") << placeLines.str();
    std::ofstream(base_ / "keys.txt") << keys.str();
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=132 placescript=places.txt inputscript=keys.txt "
                  "calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<SampleViewFrame> frames = sampleViewFrames(base_ / "calls.txt");
    for (size_t i = 0; i < std::size(places); ++i) {
        const int until = i + 1 < std::size(places) ? places[i + 1].frame : 132;
        int judged = 0;
        for (const SampleViewFrame& f : frames) {
            if (f.frame < places[i].frame + 3 || f.frame >= until) continue;
            ++judged;
            EXPECT_LT(std::hypot(f.feet.x - places[i].x, f.feet.y - places[i].y), 0.5f)
                << "frame " << f.frame << " away from " << places[i].x << " " << places[i].y;
        }
        EXPECT_GT(judged, 10) << places[i].x << " " << places[i].y;
    }
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.rfind("PLAYER hit health", 0) == 0; }),
              0);
    int pictures = 0;
    for (const auto& entry : fs::directory_iterator(base_ / "user" / "SCREENSHOT")) {
        ++pictures;
        for (const int x : {20, 75, 130}) {
            EXPECT_TRUE(sampleHealthBarRedAt(entry.path(), x)) << entry.path().filename() << " at x " << x;
        }
    }
    EXPECT_EQ(pictures, 13);
}

// Placed alone in the hall-yard doorway while its door is shut, as a player tries it (in the
// fight variant the doorman has pushed it open by then): the door stands open out of his way at
// once, and from the frames after the place on the drawn view shows him standing there, its eye
// in no leaf and no body. By the door's hinge, where its leaf would stand in him open either way
// or shut, the place is refused naming its line.
TEST_F(SampleTreeRun, PlacedInTheShutHallDoorsDoorwayHeFindsItStandingOpenAndIsSeen) {
    std::ofstream(base_ / "places.txt") << "100 15.00 0.00 90\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=150 placescript=places.txt viewcheck=on "
                  "calllog=calls.txt width=320,height=240",
                  &output),
              0)
        << output;
    const std::string calls = placeRunText(base_ / "calls.txt");
    const size_t placed = calls.find("PLACE 100");
    ASSERT_NE(placed, std::string::npos);
    // The place notes its frame once he stands there, after what placing him did.
    const size_t opened = calls.find("DOOR stands open");
    ASSERT_NE(opened, std::string::npos);
    EXPECT_EQ(calls.rfind("DOOR opens", opened), std::string::npos) << "the door was shut when he was placed";
    EXPECT_EQ(calls.find("LM_immFlip", opened), calls.find("LM_immFlip", placed)) << "opened as he was placed";
    const std::vector<SampleViewFrame> where = sampleViewFrames(base_ / "calls.txt");
    ASSERT_FALSE(where.empty());
    EXPECT_LT(std::hypot(where.back().feet.x - 15.0f, where.back().feet.y), 0.2f) << "he stands in the doorway";
    const std::map<int, SampleViewSees> seen = sampleViewSees(base_ / "calls.txt");
    int judged = 0;
    for (const auto& [frame, f] : seen) {
        if (frame < 103) continue;
        ++judged;
        EXPECT_GT(f.him, 0.02f) << "frame " << frame << ": he is not seen";
        EXPECT_EQ(f.inside, "-") << "frame " << frame;
    }
    EXPECT_GT(judged, 40);

    // The leaf open along the south jamb reaches 5 cm into the doorway: a body within that of it
    // meets the leaf whichever way it opens, and the jamb's wall a little further.
    std::ofstream(base_ / "places.txt") << "10 14.0 0.0 90\n5000 15.00 -0.68 90\n";
    EXPECT_EQ(
        run("data=tree level=places/sample/s02 frames=300 placescript=places.txt" + std::string(kSmallWindow), &output),
        PLATFORM_BAD_INPUT_EXIT_CODE)
        << output;
    EXPECT_NE(output.find("places.txt line 2: 15.00 -0.68 is by a door's hinge"), std::string::npos) << output;
}

namespace {

// The way a drawn body faces on the floor: from its hips to its head, flat (the sample's head
// bone stands a little ahead of the hips), in degrees as atan2 gives them.
float sampleDrawnFacing(const SampleDrawnBody& b) {
    return std::atan2(b.head.y - b.hips.y, b.head.x - b.hips.x) * 57.29578f;
}

float sampleAngleApart(float a, float b) {
    const float d = std::fmod(std::fabs(a - b), 360.0f);
    return d > 180.0f ? 360.0f - d : d;
}

// The angle in degrees between two directions (0 when either has no length).
float sampleAngleBetween(const VEC3& u, const VEC3& v) {
    const float lengths = std::sqrt((u.x * u.x + u.y * u.y + u.z * u.z) * (v.x * v.x + v.y * v.y + v.z * v.z));
    if (lengths <= 0.0f) return 0.0f;
    return std::acos(std::clamp((u.x * v.x + u.y * v.y + u.z * v.z) / lengths, -1.0f, 1.0f)) * 57.29578f;
}

// The angle in degrees between two drawn poses' neck-to-head lines: how far the head has turned.
float sampleDrawnHeadTurn(const SampleDrawnBody& a, const SampleDrawnBody& b) {
    return sampleAngleBetween(VEC3{a.head.x - a.neck.x, a.head.y - a.neck.y, a.head.z - a.neck.z},
                              VEC3{b.head.x - b.neck.x, b.head.y - b.neck.y, b.head.z - b.neck.z});
}

}  // namespace

// The right-hand guard by the first room's doorway sees player1 and turns his mind on him; shot in
// the chest, his spine and neck flinch back from the shot in the pictures that follow and are
// upright again within the second.
TEST_F(SampleTreeRun, TheRightHandGuardShotInTheChestFlinchesFromTheShot) {
    std::ofstream(base_ / "shot.txt") << "3 mouse_move 245 36\n20 mouse_down left\n21 mouse_up left\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=70 inputscript=shot.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const fs::path calls = base_ / "calls.txt";
    const std::vector<SampleHit> hits = sampleHitsOn(readSampleCallLog(calls), "guard_right");
    ASSERT_EQ(hits.size(), 1u) << "the guard was hit";
    EXPECT_EQ(hits[0].part, 1) << "in the chest";
    const int hit = sampleFrameOf(calls, "CHAR_health guard_right");
    ASSERT_GT(hit, 0);
    const std::vector<SampleDrawnBody> drawn = sampleDrawnBodies(calls, "guard_right");
    const auto at = [&](int frame) {
        return std::find_if(drawn.begin(), drawn.end(), [frame](const SampleDrawnBody& b) { return b.frame == frame; });
    };
    const auto before = at(hit - 1);
    const auto after = at(hit + 30);
    ASSERT_NE(before, drawn.end()) << "drawn before the shot";
    ASSERT_NE(after, drawn.end()) << "drawn a second after it";
    float most = 0.0f;
    for (const SampleDrawnBody& b : drawn) {
        if (b.frame > hit && b.frame <= hit + 6) most = std::max(most, sampleDrawnHeadTurn(*before, b));
    }
    EXPECT_GT(most, 8.0f) << "the flinch shows";
    EXPECT_LT(sampleDrawnHeadTurn(*before, *after), 2.0f) << "and is over within the second";
}

// Player1 walks from the start into the first room's doorway and stands between its two guards.
// The right-hand guard sees him; the left-hand one, who faces the start and cannot see him there,
// is alerted by him as the two are one group, turns his mind on him within the second and turns
// to face him. Neither comes nearer: the sample's first room has no route for them to take.
TEST_F(SampleTreeRun, BetweenTheDoorwaysGuardsTheRightOneSeesHimAndTheLeftOneTurnsToHim) {
    std::ofstream(base_ / "walk.txt") << "5 key_down DIK_W\n52 key_up DIK_W\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=150 inputscript=walk.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const fs::path calls = base_ / "calls.txt";
    const int seen = sampleFrameOf(calls, "NPC guard_right sees player1");
    ASSERT_GT(seen, 0) << "the right-hand guard sees him";
    const int turned = sampleFrameOf(calls, "NPC guard_left state_mental");
    ASSERT_GE(turned, seen) << "the left-hand guard turns his mind on him";
    EXPECT_LE(turned, seen + 30);
    const std::vector<SampleViewFrame> frames = sampleViewFrames(calls);
    ASSERT_FALSE(frames.empty());
    const VEC3 him = frames.back().feet;
    EXPECT_NEAR(him.x, 4.4f, 0.3f) << "in the doorway";
    const std::vector<SampleDrawnBody> left = sampleDrawnBodies(calls, "guard_left");
    ASSERT_FALSE(left.empty());
    const float towardsHim = std::atan2(him.y - left.back().hips.y, him.x - left.back().hips.x) * 57.29578f;
    EXPECT_GT(sampleAngleApart(sampleDrawnFacing(left.front()), towardsHim), 60.0f) << "facing away at first";
    EXPECT_LT(sampleAngleApart(sampleDrawnFacing(left.back()), towardsHim), 30.0f) << "facing him at the end";
    for (const SampleDrawnBody& b : left) {
        EXPECT_LT(std::hypot(b.hips.x - 4.2f, b.hips.y - 3.2f), 0.3f) << "frame " << b.frame << ": he stays put";
    }
}

// Player1 fights the right-hand guard in the fight variant's first room, crouched, four shots, and
// steps on towards him, while the level calls the yard's gunner and flanker, two closed rooms away.
// No guard fires at player1 before his own sight of him (or of where he last saw him): every
// guard's shot in the call log follows a look of that guard's that saw player1.
TEST_F(SampleTreeRun, NoGuardFiresAtPlayer1BeforeHeHasSeenHim) {
    std::ofstream(base_ / "fight.txt") << "3 mouse_move 245 36\n10 key_down DIK_LCONTROL\n"
                                          "40 mouse_down left\n41 mouse_up left\n55 mouse_down left\n56 mouse_up left\n"
                                          "70 mouse_down left\n71 mouse_up left\n85 mouse_down left\n86 mouse_up left\n"
                                          "100 key_down DIK_W\n130 key_up DIK_W\n150 key_up DIK_LCONTROL\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=400 inputscript=fight.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    ASSERT_FALSE(sampleHitsOn(names, "guard_right").empty()) << "he fought the right-hand guard";
    for (const char* note : {"SCRIPT command gunner_called", "SCRIPT command flanker_called"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), note), names.end()) << note;
    }
    std::set<std::string> seen;
    for (const std::string& n : names) {
        std::istringstream words(n);
        std::string npc, who, what;
        words >> npc >> who >> what;
        if (npc != "NPC") continue;
        if (who == "shot") {
            EXPECT_TRUE(seen.count(what) != 0) << what << " fires at player1 without having seen him";
        } else if (what == "sees" && n.find(" player1") != std::string::npos) {
            seen.insert(who);
        }
    }
}

namespace {

// His feet on every view line of a run's call log that comes after the given calls, in their
// order (each the call's own words, as readSampleCallLog gives them); empty when they never come.
std::vector<VEC3> sampleFeetAfter(const fs::path& callLog, const std::vector<std::string>& steps) {
    std::vector<VEC3> feet;
    std::ifstream in(callLog);
    size_t seen = 0;
    for (std::string line; std::getline(in, line);) {
        if (seen < steps.size()) {
            if (line.substr(0, line.rfind(' ')) == steps[seen]) ++seen;
            continue;
        }
        VEC3 f{};
        if (std::sscanf(line.c_str(), "CAMERA eye %*f %*f %*f dir %*f %*f %*f from %*f %*f %*f feet %f %f %f", &f.x,
                        &f.y, &f.z) == 3)
            feet.push_back(f);
    }
    return feet;
}

// How far his feet get from where they stood on the first of these lines.
float sampleFeetReach(const std::vector<VEC3>& feet) {
    float reach = 0.0f;
    for (const VEC3& f : feet) reach = std::max(reach, std::hypot(f.x - feet.front().x, f.y - feet.front().y));
    return reach;
}

}  // namespace

// The finishing move with the pistol in hand (the far variant, on the wounded guard of
// data/input/wumo_victim.txt): its two shots leave without a pull of the trigger, and the move
// ends and hands everything back, a blow key in its last frames left unanswered: Escape then
// opens the pause page, and once it is resumed W walks him on.
TEST_F(SampleTreeRun, TheFarFinishingMoveFiresTwiceThenEscapePausesAndWWalksHim) {
    std::ofstream(base_ / "wumo.txt") << "3 mouse_move -617 30\n20 mouse_down left\n21 mouse_up left\n"
                                         "40 key_down DIK_W\n60 key_up DIK_W\n100 key_down DIK_F\n101 key_up DIK_F\n"
                                         "186 key_down DIK_V\n187 key_up DIK_V\n"
                                         "300 key_down DIK_ESCAPE\n301 key_up DIK_ESCAPE\n"
                                         "340 key_down DIK_ESCAPE\n341 key_up DIK_ESCAPE\n"
                                         "360 key_down DIK_W\n420 key_up DIK_W\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=430 inputscript=wumo.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    const auto move = std::find(names.begin(), names.end(), "PLAYER::StartWumo far");
    ASSERT_NE(move, names.end()) << "the far finishing move starts";
    const auto pause = std::find(move, names.end(), "PAUSE");
    EXPECT_EQ(std::count(move, pause, "PLAYER::FireHand"), 2) << "the move's two shots";
    ASSERT_NE(pause, names.end()) << "Escape after the move opens the pause page";
    ASSERT_NE(std::find(pause, names.end(), "HUD"), names.end()) << "Escape again resumes";
    EXPECT_GT(sampleFeetReach(sampleFeetAfter(base_ / "calls.txt", {"PLAYER::StartWumo far", "PAUSE", "HUD"})), 1.0f)
        << "W walks him after the move";
}

// However he came into cover, leaving it hands the walk back: stepped in at the wall a pace
// ahead (placed there) and left with Q, taken out by the hall's cutscene as he shuffles along the
// wall by its trigger, and placed elsewhere while in cover. After each his feet move under S or W.
TEST_F(SampleTreeRun, LeavingCoverAfterTheStepInTheHallsCutsceneOrAPlacementHandsBackTheWalk) {
    struct Case {
        const char* name;
        std::string places;
        std::string keys;
        int frames;
        const char* entry;                 // the sub-state that shows how he came in
        std::vector<std::string> leaving;  // what takes him out of cover, in order
    };
    const Case cases[] = {
        {"stepped in, then Q",
         "5 9.00 -3.80 180\n",
         "20 key_down DIK_Q\n21 key_up DIK_Q\n100 key_down DIK_Q\n101 key_up DIK_Q\n160 key_down DIK_S\n"
         "220 key_up DIK_S\n",
         230,
         "PLAYER cover 6",
         {"PLAYER leaves cover"}},
        {"shuffling into the hall's cutscene",
         "",
         "10 key_down DIK_W\n88 key_up DIK_W\n95 mouse_move 500 0\n100 key_down DIK_W\n140 key_up DIK_W\n"
         "150 key_down DIK_Q\n151 key_up DIK_Q\n200 key_down DIK_D\n400 key_up DIK_D\n500 key_down DIK_W\n"
         "560 key_up DIK_W\n",
         570,
         "PLAYER cover 12",
         {"CUTSCENE intro PlayerPause", "CUTSCENE intro PlayerResume"}},
        {"placed while in cover",
         "5 9.00 -3.80 180\n100 3.00 -1.00 0\n",
         "20 key_down DIK_Q\n21 key_up DIK_Q\n140 key_down DIK_W\n200 key_up DIK_W\n",
         210,
         "PLAYER cover 9",
         {"PLACE 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(base_ / "keys.txt") << c.keys;
        std::ofstream(base_ / "places.txt") << c.places;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=keys.txt calllog=calls.txt frames=" +
                          std::to_string(c.frames) + (c.places.empty() ? "" : " placescript=places.txt") + kSmallWindow,
                      &output),
                  0)
            << output;
        const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
        auto at = std::find(names.begin(), names.end(), c.entry);
        ASSERT_NE(at, names.end()) << "in cover";
        for (const std::string& step : c.leaving) {
            at = std::find(at, names.end(), step);
            ASSERT_NE(at, names.end()) << step;
        }
        std::vector<std::string> after{c.entry};
        after.insert(after.end(), c.leaving.begin(), c.leaving.end());
        EXPECT_GT(sampleFeetReach(sampleFeetAfter(base_ / "calls.txt", after)), 0.5f) << "his feet move";
    }
}

// A grenade key pressed just before a hand-over is acted on where it was pressed, or dropped:
// leant out at the sample wall's east end, G and then Escape, the grenade leaves from the lean
// once the game runs again (before he leans back behind the wall, where it would drop at his
// feet); shuffling along the wall into the hall's cutscene, G eight frames before it throws
// nothing once the cutscene hands him back, and W then walks him on.
TEST_F(SampleTreeRun, AGrenadeKeyBeforeAPauseOrACutsceneIsThrownWhereItWasPressedOrNotAtAll) {
    struct Case {
        const char* name;
        std::string keys;
        int frames;
        std::vector<std::string> moves;  // what the run plays, in order
        bool thrown;
    };
    const Case cases[] = {
        {"leant out, then the pause page",
         "30 mouse_move 560 0\n60 key_down DIK_Q\n62 key_up DIK_Q\n120 key_down DIK_D\n230 key_up DIK_D\n"
         "240 mouse_down right\n280 key_down DIK_G\n282 key_up DIK_G\n285 key_down DIK_ESCAPE\n"
         "286 key_up DIK_ESCAPE\n340 key_down DIK_ESCAPE\n341 key_up DIK_ESCAPE\n400 mouse_up right\n",
         440,
         {"PLAYER cover 18", "PAUSE", "HUD"},
         true},
        {"shuffling into the hall's cutscene",
         "10 key_down DIK_W\n88 key_up DIK_W\n95 mouse_move 500 0\n100 key_down DIK_W\n140 key_up DIK_W\n"
         "150 key_down DIK_Q\n151 key_up DIK_Q\n200 key_down DIK_D\n212 key_down DIK_G\n214 key_up DIK_G\n"
         "400 key_up DIK_D\n500 key_down DIK_W\n560 key_up DIK_W\n",
         570,
         {"PLAYER cover 12", "CUTSCENE intro PlayerPause", "CUTSCENE intro PlayerResume"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(base_ / "keys.txt") << c.keys;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=keys.txt calllog=calls.txt frames=" +
                          std::to_string(c.frames) + kSmallWindow,
                      &output),
                  0)
            << output;
        const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
        auto at = names.begin();
        for (const std::string& move : c.moves) {
            at = std::find(at, names.end(), move);
            ASSERT_NE(at, names.end()) << move;
        }
        const auto thrown = std::find_if(names.begin(), names.end(),
                                         [](const std::string& n) { return n.rfind("PLAYER throws ", 0) == 0; });
        if (c.thrown) {
            ASSERT_NE(thrown, names.end()) << "the grenade leaves";
            EXPECT_GT(thrown, at) << "once the game runs again";
            EXPECT_EQ(std::find(at, thrown, "PLAYER cover 20"), thrown) << "from the lean, before the lean back";
        } else {
            EXPECT_EQ(thrown, names.end()) << "the press is dropped";
            EXPECT_GT(sampleFeetReach(sampleFeetAfter(base_ / "calls.txt", c.moves)), 0.5f) << "W walks him on";
        }
    }
}

// A level started by name (level=) that restarts after its exit (data/input/yard_and_exit.txt:
// the store's exit ends it and the same level is placed again) pauses like any other: Escape
// opens the pause page, and Escape again resumes.
TEST_F(SampleTreeRun, EscapeOpensThePausePageInALevelStartedByNameOnceItsExitHasRestartedIt) {
    std::ifstream route(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "yard_and_exit.txt");
    std::ostringstream script;
    for (std::string line; std::getline(route, line);) {
        if (line.empty() || line[0] == '#' || line.find("F12") != std::string::npos) continue;
        script << line << "\n";
    }
    script << "800 key_down DIK_ESCAPE\n801 key_up DIK_ESCAPE\n900 key_down DIK_ESCAPE\n901 key_up DIK_ESCAPE\n";
    std::ofstream(base_ / "exit.txt") << script.str();
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=930 inputscript=exit.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
    auto at = names.begin();
    for (const char* step : {"SCRIPT command level_exit_reached", "LEVEL::Unload", "loader thread done"}) {
        at = std::find(at, names.end(), step);
        ASSERT_NE(at, names.end()) << step << ": the exit restarts the level";
    }
    const auto pause = std::find(at, names.end(), "PAUSE");
    ASSERT_NE(pause, names.end()) << "Escape opens the pause page";
    EXPECT_NE(std::find(pause, names.end(), "HUD"), names.end()) << "and Escape again resumes";
}

// ---- Bad input ----------------------------------------------------------------------------------

namespace {

// A copy of the sample tree the test may change (the shared tree is only read).
fs::path copySampleTree(const fs::path& base) {
    const fs::path copy = base / "copy";
    fs::copy(VANTREL_SAMPLE_TREE, copy, fs::copy_options::recursive);
    return copy;
}

// The level's set-up file that stands there but cannot be read stops the run from the level
// loader's thread while the main thread draws the loading screen: the process ends at once with
// status 1 and the refusal's lines, and nothing it frees meanwhile is used by the drawing (no
// sanitizer report, no run that never ends).
TEST_F(SampleTreeRun, ALevelSetUpFileThatCannotBeReadEndsTheRunFromTheLoaderCleanly) {
    const fs::path setup = copySampleTree(base_) / "places/sample/s01/setup.ini";
    const struct {
        const char* what;
        const char* link;  // what the set-up file's link leads to
        const char* reason;
    } cases[] = {{"a link to nothing", "setup.ini.gone", "it is a link to nothing"},
                 {"a link loop", "setup.ini", "it is a link loop"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(setup);
        fs::create_symlink(c.link, setup);
        std::string output;
        const int status = runAs(
            "loader", "user", "data=copy level=places/sample/s01 frames=90 cutscene=intro" + std::string(kSmallWindow),
            &output, 120);
        EXPECT_EQ(status, PLATFORM_BAD_INPUT_EXIT_CODE) << "(137: still running after two minutes)\n" << output;
        EXPECT_NE(output.find(setup.string() + " cannot be read: " + c.reason), std::string::npos) << output;
        EXPECT_NE(output.find("vantrel: places/sample/s01/setup.ini: the level's set-up file cannot be read\n"),
                  std::string::npos)
            << output;
        for (const char* report : {"Sanitizer", "runtime error", "fatal"})
            EXPECT_EQ(output.find(report), std::string::npos) << report << "\n" << output;
    }
}

// F12 where every name it may take is already taken (here by links that lead nowhere, which no
// picture replaces) says that it wrote nothing; one name fewer taken, the picture takes the last.
TEST_F(SampleTreeRun, TheScreenshotKeySaysSoWhenEveryNameItMayTakeIsTaken) {
    const fs::path shots = base_ / "user" / "SCREENSHOT";
    std::ofstream(base_ / "f12.txt") << "4 key_down DIK_F12\n6 key_up DIK_F12\n";
    for (const int taken : {1000, 999}) {
        SCOPED_TRACE(taken);
        fs::remove_all(shots);
        fs::create_directories(shots);
        char name[32];
        for (int i = 0; i < taken; ++i) {
            std::snprintf(name, sizeof name, "screen_%04d.bmp", i);
            fs::create_symlink("gone", shots / name);
        }
        std::string output;
        ASSERT_EQ(run("data=tree frames=10 inputscript=f12.txt" + std::string(kSmallWindow), &output), 0) << output;
        size_t pictures = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(shots)) pictures += !entry.is_symlink();
        const std::string said =
            "screenshot: no picture written: every name from screen_0000.bmp to "
            "screen_0999.bmp in ";
        if (taken == 1000) {
            EXPECT_EQ(pictures, 0u);
            EXPECT_NE(output.find(said), std::string::npos) << output;
        } else {
            EXPECT_EQ(pictures, 1u);
            EXPECT_GT(fs::file_size(shots / "screen_0999.bmp"), 54u);
            EXPECT_EQ(output.find("no picture written"), std::string::npos) << output;
        }
    }
}

// The words a run's call log says a page drew.
std::string sampleDrawnWords(const fs::path& calls) {
    std::string words;
    for (const std::string& name : readSampleCallLog(calls)) {
        if (name.rfind("UI text ", 0) == 0) words += name + "\n";
    }
    return words;
}

// The level select's back row reads "Back" by the pad as by the keys: the page has no pad button
// of its own to show in its place.
TEST_F(SampleTreeRun, TheLevelSelectsBackRowReadsBackByThePadAsByTheKeys) {
    for (const char* keyboard : {"on", "off"}) {
        SCOPED_TRACE(keyboard);
        std::string output;
        ASSERT_EQ(run("data=tree frames=30 page=LevelSelect calllog=calls.txt keyboard=" + std::string(keyboard) +
                          kSmallWindow,
                      &output),
                  0)
            << output;
        EXPECT_NE(sampleDrawnWords(base_ / "calls.txt").find("UI text 159 Back"), std::string::npos)
            << sampleDrawnWords(base_ / "calls.txt");
    }
}

// A difficulty chosen while a level runs takes effect when a level next starts (the running one
// keeps the guards it started with): the difficulty page says so, in the front end and in a level.
TEST_F(SampleTreeRun, TheDifficultyPageSaysAChoiceTakesEffectWhenALevelNextStarts) {
    for (const char* level : {"", " level=places/sample/s01"}) {
        SCOPED_TRACE(level);
        std::string output;
        ASSERT_EQ(
            run("data=tree frames=60 page=DifficultyOptions calllog=calls.txt" + std::string(level) + kSmallWindow,
                &output),
            0)
            << output;
        EXPECT_NE(sampleDrawnWords(base_ / "calls.txt").find("UI text 177 Takes effect when a level next starts"),
                  std::string::npos)
            << sampleDrawnWords(base_ / "calls.txt");
    }
}

}  // namespace

// --- The sample's guards: whom they fire at, how their health shows and ends, how aware they are --

namespace {

// The call log read frame by frame: each line with the input script's frame it falls in (counted
// as sampleFrameOf counts them), its trailing count left off.
struct SampleLoggedCall {
    int frame = 0;
    std::string words;
};
std::vector<SampleLoggedCall> sampleLoggedCalls(const fs::path& callLog) {
    std::vector<SampleLoggedCall> calls;
    std::ifstream in(callLog);
    int frame = 0;
    for (std::string line; std::getline(in, line);) {
        int placed = 0;
        if (std::sscanf(line.c_str(), "PLACE %d", &placed) == 1) {
            frame = placed;
        } else if (line.rfind("LM_immFlip", 0) == 0) {
            ++frame;
        }
        calls.push_back({frame, line.substr(0, line.rfind(' '))});
    }
    return calls;
}

// Every "NPC shot NAME" of a run's log, with its frame, that no "NPC NAME sees player1" came before.
std::vector<std::string> sampleShotsUnseen(const std::vector<SampleLoggedCall>& calls) {
    std::set<std::string> seen;
    std::vector<std::string> unseen;
    for (const SampleLoggedCall& c : calls) {
        std::istringstream words(c.words);
        std::string npc, who, what;
        words >> npc >> who >> what;
        if (npc != "NPC") continue;
        if (who == "shot" && seen.count(what) == 0) {
            unseen.push_back(what + " at frame " + std::to_string(c.frame));
        } else if (what == "sees" && c.words.find(" player1") != std::string::npos) {
            seen.insert(who);
        }
    }
    return unseen;
}

// The length of the HUD's marked-NPC health bar in a picture, as a share of its full length: the
// green of its middle row from its left end.
float sampleNpcBarShare(const fs::path& picture) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(picture.c_str(), &width, &height, &channels, 3);
    EXPECT_NE(pixels, nullptr) << picture;
    if (pixels == nullptr) return -1.0f;
    // The bar of the sample's HUD: x 220-420, y 8-16 of the 640 x 480 page.
    const int left = 220 * width / 640, right = 420 * width / 640, y = 12 * height / 480;
    int green = 0;
    for (int x = left; x < right; ++x) {
        const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
        if (p[1] > 120 && p[0] < 90 && p[2] < 90) ++green;
    }
    stbi_image_free(pixels);
    return static_cast<float>(green) / static_cast<float>(right - left);
}

}  // namespace

// The yard's gunner has never seen player1 in the first room: neither player1 walking there nor a
// bullet of his flying on down the row of rooms sets him off, and no guard fires at a player he
// has not seen.
TEST_F(SampleTreeRun, TheYardsGunnerNeverFiresAtAPlayerHeHasNotSeen) {
    const struct {
        const char* name;
        const char* keys;
    } cases[] = {
        {"walking in the first room", "100 key_down DIK_W\n130 key_up DIK_W\n"},
        {"a shot down the row of rooms", "70 mouse_down left\n71 mouse_up left\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(base_ / "keys.txt") << c.keys;
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s02 frames=260 inputscript=keys.txt calllog=calls.txt" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const std::vector<SampleLoggedCall> calls = sampleLoggedCalls(base_ / "calls.txt");
        EXPECT_EQ(sampleShotsUnseen(calls), std::vector<std::string>{});
        for (const SampleLoggedCall& call : calls) {
            EXPECT_NE(call.words, "NPC gunner attack mode 3") << "frame " << call.frame << ": he heard it";
            EXPECT_NE(call.words, "NPC gunner sees player1") << "frame " << call.frame;
        }
    }
}

// Placed in the hall a few metres east of the sentry, facing him, player1 shoots him down: the
// SENTRY bar the hall marks him with shortens with each hit to the health he has left, and he
// fires at player1 only once he has seen him.
TEST_F(SampleTreeRun, TheSentrysBarShowsTheHealthHisHitsLeaveHim) {
    std::ofstream(base_ / "places.txt") << "5 14.0 -2.5 90\n";
    std::vector<std::pair<int, std::string>> events{{80, "mouse_move 953 70"}};
    for (int frame = 100; frame <= 190; frame += 15) {
        events.emplace_back(frame, "mouse_down left");
        events.emplace_back(frame + 1, "mouse_up left");
    }
    // The pictures fall between the clicks: one taken on a shot's frame may show the bar before
    // or after that hit.
    for (const int frame : {95, 110, 125}) {
        events.emplace_back(frame, "key_down DIK_F12");
        events.emplace_back(frame + 1, "key_up DIK_F12");
    }
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::ofstream keys(base_ / "keys.txt");
    for (const auto& [frame, event] : events) keys << frame << ' ' << event << '\n';
    keys.close();
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=200 placescript=places.txt inputscript=keys.txt "
                  "calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const std::vector<SampleLoggedCall> calls = sampleLoggedCalls(base_ / "calls.txt");
    EXPECT_EQ(sampleShotsUnseen(calls), std::vector<std::string>{});
    // His health at each picture's frame: the last of his hits before it.
    auto healthAt = [&calls](int frame) {
        float health = 100.0f;
        for (const SampleLoggedCall& c : calls) {
            int part = 0;
            float left = 0.0f;
            if (c.frame < frame && std::sscanf(c.words.c_str(), "CHAR_health sentry part %d %f", &part, &left) == 2)
                health = left;
        }
        return health;
    };
    ASSERT_LT(healthAt(125), 60.0f) << "two hits or more before the last picture";
    int picture = 0;
    for (const int frame : {95, 110, 125}) {
        char name[32];
        std::snprintf(name, sizeof name, "screen_%04d.bmp", picture++);
        EXPECT_NEAR(sampleNpcBarShare(base_ / "user" / "SCREENSHOT" / name), healthAt(frame) / 100.0f, 0.08f)
            << name << " at frame " << frame;
    }
}

// Placed a few metres east of the hall's sentry, player1 draws his fire. At each of his shots the
// arm that holds his gun is drawn raised to his shoulder's height, its forearm pointing at
// player1's body, and the shot's trail is drawn from the gun in that hand: hanging at his side
// the gun pointed at the floor and the trail came out of his belly.
TEST_F(SampleTreeRun, TheSentryFiresWithHisGunRaisedAtPlayer1AndHisTrailLeavesIt) {
    std::ofstream(base_ / "places.txt") << "5 14.0 -2.5 90\n";
    std::ofstream(base_ / "keys.txt") << "";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=140 placescript=places.txt inputscript=keys.txt "
                  "calllog=calls.txt width=320 height=240",
                  &output),
              0)
        << output;
    struct Drawn {
        VEC3 hand{}, elbow{}, shoulder{};
        bool seen = false;
    };
    std::map<int, Drawn> gunArm;
    std::map<int, VEC3> player1Body;
    std::vector<std::pair<int, VEC3>> trails;
    std::vector<int> shots;
    std::ifstream in(base_ / "calls.txt");
    int frame = 0;
    for (std::string line; std::getline(in, line);) {
        Drawn d;
        VEC3 neck{}, hips{}, trail{};
        if (line.rfind("LM_immFlip", 0) == 0) {
            ++frame;
        } else if (line.rfind("NPC shot sentry", 0) == 0) {
            shots.push_back(frame);
        } else if (std::sscanf(line.c_str(), "HITFX trail of side %*d from %f %f %f", &trail.x, &trail.y, &trail.z) ==
                   3) {
            trails.emplace_back(frame, trail);
        } else if (std::sscanf(line.c_str(),
                               "DRAWN ARM sentry holding a gun, hand %f %f %f elbow %f %f %f shoulder %f %f %f",
                               &d.hand.x, &d.hand.y, &d.hand.z, &d.elbow.x, &d.elbow.y, &d.elbow.z, &d.shoulder.x,
                               &d.shoulder.y, &d.shoulder.z) == 9) {
            d.seen = true;
            gunArm[frame] = d;
        } else if (std::sscanf(line.c_str(), "DRAWN player1 head %*f %*f %*f neck %f %f %f hips %f %f %f", &neck.x,
                               &neck.y, &neck.z, &hips.x, &hips.y, &hips.z) == 6) {
            player1Body[frame] = VEC3{(neck.x + hips.x) / 2, (neck.y + hips.y) / 2, (neck.z + hips.z) / 2};
        }
    }
    ASSERT_FALSE(shots.empty()) << "the sentry fires at player1";
    for (const int shot : shots) {
        SCOPED_TRACE("the shot at frame " + std::to_string(shot));
        // The picture of the shot's frame is drawn after it.
        const Drawn arm = gunArm[shot];
        ASSERT_TRUE(arm.seen) << "his gun hand is drawn";
        ASSERT_EQ(player1Body.count(shot), 1u);
        EXPECT_GE(arm.hand.z, arm.shoulder.z - 0.1f) << "the gun hand at his shoulder's height";
        const VEC3 forearm{arm.hand.x - arm.elbow.x, arm.hand.y - arm.elbow.y, arm.hand.z - arm.elbow.z};
        const VEC3 body = player1Body[shot];
        const VEC3 toHim{body.x - arm.hand.x, body.y - arm.hand.y, body.z - arm.hand.z};
        EXPECT_LE(sampleAngleBetween(forearm, toHim), 20.0f) << "degrees between his forearm and the line to player1";
        const auto trail =
            std::find_if(trails.begin(), trails.end(), [shot](const auto& t) { return t.first == shot; });
        ASSERT_NE(trail, trails.end()) << "the shot's trail";
        const VEC3 from = trail->second;
        EXPECT_LE(std::hypot(from.x - arm.hand.x, from.y - arm.hand.y, from.z - arm.hand.z), 0.2f)
            << "metres from the drawn gun hand to where the trail starts";
    }
}

// After a shot the arms stay raised for a while, and the pistol keeps to the crosshair as the view
// turns: player1 fires ahead at the start, looks 45 degrees down at the floor a couple of metres
// before him, then 45 degrees up. In every frame of both looks his drawn forearm points along the
// line from his gun hand to the point the crosshair covers, found from the level's own rooms (the
// line from the drawn eye through the middle of the picture to the first face of the room it
// stands in, or the standing wall). The view stands over his right shoulder, so at the floor
// that point lies well to the left of straight ahead; before, the arm rose without turning to it
// and then sank back level, 25 to 37 degrees off looking down.
TEST_F(SampleTreeRun, AfterAShotTheRaisedPistolKeepsToTheCrosshairLookingDownAndUp) {
    std::ofstream(base_ / "look.txt") << "20 mouse_down left\n21 mouse_up left\n40 mouse_move 0 300\n"
                                         "72 mouse_move 0 -450\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=104 inputscript=look.txt calllog=calls.txt viewcheck=on "
                  "width=320 height=240",
                  &output),
              0)
        << output;
    const SampleLevelShape shape = sampleLevelShape(tools::sampleLevelDescription());
    // Where the line from the eye along the view first meets the level: the floor or a wall of the
    // room under the eye (the rooms are open to the sky, and looking steeply down the eye stands
    // above their walls), or the standing wall when it meets it first; over the walls' tops it
    // goes on into the sky, a kilometre on.
    const auto crosshairPoint = [&shape](const VEC3& eye, const VEC3& dir, VEC3* point) {
        const auto room = std::find_if(shape.rooms.begin(), shape.rooms.end(), [&eye](const auto& r) {
            return r.second.holds(VEC3{eye.x, eye.y, r.second.lo.z});
        });
        if (room == shape.rooms.end()) return false;
        const float e[3] = {eye.x, eye.y, eye.z}, d[3] = {dir.x, dir.y, dir.z};
        const float lo[3] = {room->second.lo.x, room->second.lo.y, room->second.lo.z};
        const float hi[3] = {room->second.hi.x, room->second.hi.y, room->second.hi.z};
        float t = 1000.0f;
        for (int k = 0; k < 3; ++k) {
            if (d[k] > 1e-6f && k < 2) t = std::min(t, (hi[k] - e[k]) / d[k]);
            if (d[k] < -1e-6f) t = std::min(t, (lo[k] - e[k]) / d[k]);
        }
        if (e[2] + d[2] * t > hi[2]) t = 1000.0f;
        for (const SampleBox& solid : shape.solids) {
            float enter = 0.0f, leave = t;
            const float slo[3] = {solid.lo.x, solid.lo.y, solid.lo.z}, shi[3] = {solid.hi.x, solid.hi.y, solid.hi.z};
            for (int k = 0; k < 3 && enter <= leave; ++k) {
                if (std::fabs(d[k]) <= 1e-6f) {
                    if (e[k] < slo[k] || e[k] > shi[k]) enter = leave + 1.0f;
                    continue;
                }
                const float a = (slo[k] - e[k]) / d[k], b = (shi[k] - e[k]) / d[k];
                enter = std::max(enter, std::min(a, b));
                leave = std::min(leave, std::max(a, b));
            }
            if (enter <= leave) t = std::min(t, enter);
        }
        *point = VEC3{eye.x + dir.x * t, eye.y + dir.y * t, eye.z + dir.z * t};
        return true;
    };
    struct Arm {
        VEC3 hand{}, elbow{};
        bool seen = false;
    };
    struct Look {
        int frame;
        VEC3 eye, dir;
        Arm arm;
    };
    std::vector<Look> looks;
    bool fired = false;
    Arm arm;
    std::ifstream in(base_ / "calls.txt");
    for (std::string line; std::getline(in, line);) {
        Arm drawn;
        VEC3 eye{}, dir{};
        int frame = 0;
        if (line.rfind("PLAYER::FireHand", 0) == 0) {
            fired = true;
        } else if (std::sscanf(line.c_str(), "DRAWN ARM player1 holding a gun, hand %f %f %f elbow %f %f %f",
                               &drawn.hand.x, &drawn.hand.y, &drawn.hand.z, &drawn.elbow.x, &drawn.elbow.y,
                               &drawn.elbow.z) == 6) {
            drawn.seen = true;
            arm = drawn;
        } else if (std::sscanf(line.c_str(), "VIEW eye %f %f %f dir %f %f %f", &eye.x, &eye.y, &eye.z, &dir.x, &dir.y,
                               &dir.z) == 6) {
            looks.push_back(Look{0, eye, dir, arm});
            arm = Arm{};
        } else if (std::sscanf(line.c_str(), "VIEW sees him %*f middle %*f colour %*f band %*f hidden %*d frame %d",
                               &frame) == 1 &&
                   !looks.empty()) {
            looks.back().frame = frame;
        }
    }
    ASSERT_TRUE(fired) << "he fires";
    const struct {
        const char* what;
        int from, to;
        float sine;  // the view's direction's height: 45 degrees down or up
    } stretches[] = {{"looking down", 43, 70, -0.707f}, {"looking up", 75, 103, 0.68f}};
    for (const auto& s : stretches) {
        int judged = 0;
        for (const Look& look : looks) {
            if (look.frame < s.from || look.frame > s.to) continue;
            SCOPED_TRACE(std::string(s.what) + " frame " + std::to_string(look.frame));
            ++judged;
            EXPECT_NEAR(look.dir.z, s.sine, 0.05f) << "the view looks 45 degrees that way";
            ASSERT_TRUE(look.arm.seen) << "his gun arm is drawn";
            VEC3 point{};
            ASSERT_TRUE(crosshairPoint(look.eye, look.dir, &point)) << "the eye stands in a room";
            const VEC3 forearm{look.arm.hand.x - look.arm.elbow.x, look.arm.hand.y - look.arm.elbow.y,
                               look.arm.hand.z - look.arm.elbow.z};
            const VEC3 toPoint{point.x - look.arm.hand.x, point.y - look.arm.hand.y, point.z - look.arm.hand.z};
            EXPECT_LE(sampleAngleBetween(forearm, toPoint), 6.0f)
                << "degrees between his forearm and the line from his hand to the crosshair's point " << point.x << " "
                << point.y << " " << point.z;
        }
        EXPECT_GE(judged, s.to - s.from) << s.what;
    }
}

// Placed face to face with the first room's right-hand guard, player1 punches him: he sees the
// blows coming, so each takes its plain damage, none the unaware one's, even while the guard's
// own punches keep him busy; and the blow that leaves him no health kills him there and then, so
// he strikes no more.
TEST_F(SampleTreeRun, TheRightHandGuardFightingPlayer1IsAwareOfHimAndDiesAtNoHealth) {
    const struct {
        const char* name;
        std::vector<int> blows;
        int frames;
        bool killed;
    } cases[] = {
        {"four blows, the last as he punches", {30, 70, 110, 156}, 200, false},
        {"blows until he dies", {30, 70, 110, 150, 190, 260, 300}, 330, true},
    };
    std::ofstream(base_ / "places.txt") << "10 3.00 -3.00 90\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream keys;
        for (const int frame : c.blows) keys << frame << " key_down DIK_V\n" << frame + 1 << " key_up DIK_V\n";
        std::ofstream(base_ / "keys.txt") << keys.str();
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 placescript=places.txt inputscript=keys.txt calllog=calls.txt "
                      "frames=" +
                          std::to_string(c.frames) + kSmallWindow,
                      &output),
                  0)
            << output;
        const std::vector<SampleLoggedCall> calls = sampleLoggedCalls(base_ / "calls.txt");
        int landed = 0, deadFrom = -1;
        for (size_t i = 0; i < calls.size(); ++i) {
            float damage = 0.0f, health = 0.0f;
            if (std::sscanf(calls[i].words.c_str(), "PLAYER blow lands on guard_right, damage %f, health %f", &damage,
                            &health) == 2) {
                ++landed;
                EXPECT_LT(damage, 100.0f) << "frame " << calls[i].frame << ": the blow of one who never saw it coming";
                if (health <= 0.0f && deadFrom < 0) deadFrom = calls[i].frame;
            }
            if (deadFrom >= 0) {
                EXPECT_NE(calls[i].words, "NPC blow guard_right")
                    << "frame " << calls[i].frame << ", dead since " << deadFrom;
            }
        }
        EXPECT_GE(landed, 4);
        if (!c.killed) continue;
        ASSERT_GE(deadFrom, 0) << "his health ran out";
        const int killed = sampleFrameOf(base_ / "calls.txt", "CHAR_kill guard_right");
        EXPECT_EQ(killed, deadFrom) << "he dies on the blow that leaves him nothing";
    }
}

// Hurt by the first doorway before he has seen player1, the patroller runs for the hall's cover
// points: his drawn hips come within half a metre of one and he keeps near it, firing at no one
// he has not seen. (A crate he walked past counted as touching him, so every route he asked for
// was refused and he fought from where he stood, back in the first room.)
TEST_F(SampleTreeRun, ThePatrollerShotByTheDoorwayRunsForTheHallsCover) {
    // After the shots player1 turns and walks into the hall's doorway, from where the cover point
    // behind the car is in view (the first room's walls hide it from the start).
    std::ofstream(base_ / "keys.txt")
        << "3 mouse_move 65 25\n12 mouse_down left\n13 mouse_up left\n24 mouse_down left\n"
           "25 mouse_up left\n36 mouse_down left\n37 mouse_up left\n60 mouse_move -110 -25\n"
           "160 key_down DIK_W\n230 key_up DIK_W\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 frames=300 inputscript=keys.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const int hit = sampleFrameOf(base_ / "calls.txt", "CHAR_health patroller");
    ASSERT_GE(hit, 0) << "a bullet reaches him";
    const int seen = sampleFrameOf(base_ / "calls.txt", "NPC patroller sees player1");
    EXPECT_TRUE(seen < 0 || seen > hit) << "he is hit before he sees player1";
    const VEC3 posts[] = {{12.0f, -3.0f, 0.1f}, {8.0f, 3.0f, 0.1f}};
    const auto nearestPost = [&](const VEC3& p) {
        float d = 1e9f;
        for (const VEC3& post : posts) d = std::min(d, std::hypot(p.x - post.x, p.y - post.y));
        return d;
    };
    int reached = -1;
    for (const SampleDrawnBody& b : sampleDrawnBodies(base_ / "calls.txt", "patroller")) {
        if (b.frame <= hit) continue;
        if (reached < 0 && nearestPost(b.hips) < 0.5f) reached = b.frame;
        if (reached >= 0) {
            EXPECT_LT(nearestPost(b.hips), 3.5f) << "frame " << b.frame << ": he keeps to his cover";
        }
    }
    EXPECT_GE(reached, 0) << "he reaches a cover point after the hit at " << hit;
    EXPECT_EQ(sampleShotsUnseen(sampleLoggedCalls(base_ / "calls.txt")), std::vector<std::string>{});
    EXPECT_EQ(sampleFrameOf(base_ / "calls.txt", "NPC blow patroller"), -1) << "he does not come back to punch";
}

// --- Bodies and blasts: how a hit body moves, how the finishing move's victim ends, where a
// thrown grenade goes and whom its blast reaches. ---

namespace {

// The frame of each "NAME x y z" line's numbers (the first three after `prefix`), numbered as
// sampleDrawnBodies numbers them.
std::vector<std::pair<int, VEC3>> samplePointsAfter(const fs::path& callLog, const std::string& prefix) {
    std::vector<std::pair<int, VEC3>> points;
    std::ifstream in(callLog);
    int frame = 0;
    for (std::string line; std::getline(in, line);) {
        int placed = 0;
        VEC3 p{};
        if (std::sscanf(line.c_str(), "PLACE %d", &placed) == 1) {
            frame = placed;
        } else if (line.rfind("LM_immFlip", 0) == 0) {
            ++frame;
        } else if (line.rfind(prefix, 0) == 0 &&
                   std::sscanf(line.c_str() + prefix.size(), "%f %f %f", &p.x, &p.y, &p.z) == 3) {
            points.emplace_back(frame, p);
        }
    }
    return points;
}

float sampleApart(const VEC3& a, const VEC3& b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

// The drawn hips of `who` at the run's last frame drawn (far above the floor when never drawn).
float sampleLastHipsHeight(const fs::path& callLog, const std::string& who) {
    const std::vector<SampleDrawnBody> drawn = sampleDrawnBodies(callLog, who);
    return drawn.empty() ? 100.0f : drawn.back().hips.z;
}

}  // namespace

// Shot from the start (4.6 m off), guard_right flinches so that the player sees it: his drawn
// head is thrown back at least 15 cm within half a second, his hips stay where they stand, and
// the head is back where it was once the flinch is over. (Split half and half with the neck, and
// never drawn at its peak, the head moved 7 cm: the picture after the shot showed nothing but
// the blood.)
TEST_F(SampleTreeRun, AShotGuardsHeadIsThrownBackFarEnoughToBeSeenAndComesBack) {
    std::ofstream(base_ / "keys.txt") << "3 mouse_move 245 36\n20 mouse_down left\n21 mouse_up left\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=keys.txt calllog=calls.txt frames=60" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const int hit = sampleFrameOf(base_ / "calls.txt", "CHAR_takeHit guard_right");
    ASSERT_GT(hit, 0) << "the shot hits guard_right";
    const std::vector<SampleDrawnBody> drawn = sampleDrawnBodies(base_ / "calls.txt", "guard_right");
    const auto before = std::find_if(drawn.rbegin(), drawn.rend(), [&](const auto& b) { return b.frame < hit; });
    ASSERT_NE(before, drawn.rend());
    float travel = 0.0f, hipsMoved = 0.0f;
    VEC3 last = before->head;
    for (const SampleDrawnBody& b : drawn) {
        if (b.frame <= hit) continue;
        if (b.frame <= hit + 15) travel = std::max(travel, sampleApart(b.head, before->head));
        hipsMoved = std::max(hipsMoved, sampleApart(b.hips, before->hips));
        last = b.head;
    }
    EXPECT_GE(travel, 0.15f) << "the head's travel in the half second after the shot";
    EXPECT_LT(hipsMoved, 0.02f) << "a flinch, not a fall";
    EXPECT_LT(sampleApart(last, before->head), 0.02f) << "back where it stood";
}

// The far finishing move (data/input/wumo_victim.txt): once the move is over its victim dies, and
// dies lying down like every other body: its drawn hips, up while it offered itself, come down
// to the floor within two seconds of the move's end and stay there. (Its shots aim at where the
// offered body's bones were and struck the wall; the victim stood dead for the rest of the level.)
TEST_F(SampleTreeRun, TheFarFinishingMovesVictimFallsOnceTheMoveIsOver) {
    std::ofstream(base_ / "keys.txt") << sampleScriptBefore("wumo_victim.txt", 100000);
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=keys.txt calllog=calls.txt frames=260" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const int start = sampleFrameOf(base_ / "calls.txt", "PLAYER::StartWumo far");
    ASSERT_GT(start, 0) << "the far move starts";
    const std::vector<SampleDrawnBody> drawn = sampleDrawnBodies(base_ / "calls.txt", "wounded");
    const auto atStart = std::find_if(drawn.begin(), drawn.end(), [&](const auto& b) { return b.frame >= start; });
    ASSERT_NE(atStart, drawn.end());
    EXPECT_GT(atStart->hips.z, 0.8f) << "up while it offers itself";
    // The move runs three seconds: from two seconds after it the body lies on the floor.
    int lying = 0, standing = 0;
    for (const SampleDrawnBody& b : drawn) {
        if (b.frame < start + 150) continue;
        ++(b.hips.z < 0.4f ? lying : standing);
    }
    EXPECT_GT(lying, 0) << "drawn after the move";
    EXPECT_EQ(standing, 0) << "frames it is drawn standing, dead";
}

// The close finishing move: placed beside the wounded guard once it has been shot, the pistol
// put away, F starts the close move, whose head blow is the sample's own head-blow animation: it
// plays for frames and its event lands the blow (the head blow's impact, the victim's last
// sound), and the victim then falls. (With no animation of its own the blow ended in the frame it
// started and nothing landed.)
TEST_F(SampleTreeRun, TheCloseFinishingMovesHeadBlowLandsFromItsOwnAnimation) {
    std::ofstream(base_ / "keys.txt") << "3 mouse_move -617 30\n20 mouse_down left\n21 mouse_up left\n"
                                         "70 key_down DIK_H\n71 key_up DIK_H\n100 key_down DIK_F\n101 key_up DIK_F\n";
    std::ofstream(base_ / "places.txt") << "60 -2.35 2.85 292\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=keys.txt placescript=places.txt calllog=calls.txt "
                  "frames=200" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const fs::path log = base_ / "calls.txt";
    const int start = sampleFrameOf(log, "PLAYER::StartWumo close");
    const int blow = sampleFrameOf(log, "PLAYER blow 164 starts");
    const int impact = sampleFrameOf(log, "HEADBUTT::PlayImpact");
    ASSERT_GT(start, 0) << "the close move starts";
    ASSERT_GE(blow, start) << "its head blow starts";
    ASSERT_GT(impact, blow) << "and lands at its animation's event, frames later";
    const int guts = sampleFrameOf(log, "CHAR sound M2_VOCAL_GUTS");
    EXPECT_GE(guts, impact) << "the victim's last sound once the blow lands";
    EXPECT_LT(sampleLastHipsHeight(log, "wounded"), 0.4f) << "and it falls";
}

// A full-hold grenade thrown at the sample wall's end of the fight level, from cover (slid in
// with Q) and out of it: both lob upwards, and both go off inside the level's rooms, on or over
// the floor. (From cover the throw left level or downward, at the cover view's aim point on the
// floor; struck down by the hall's car it passed through the floor and went off 32 m under it.)
TEST_F(SampleTreeRun, AGrenadeThrownFromCoverOrInTheOpenLobsAndGoesOffInsideTheLevel) {
    struct Case {
        const char* name;
        const char* cover;
    };
    const Case cases[] = {{"from cover", "20 key_down DIK_Q\n21 key_up DIK_Q\n"}, {"in the open", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(base_ / "keys.txt") << "3 mouse_move 650 0\n"
                                          << c.cover << "100 key_down DIK_G\n130 key_up DIK_G\n";
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s02 inputscript=keys.txt calllog=calls.txt frames=240" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const fs::path log = base_ / "calls.txt";
        if (*c.cover != '\0') {
            EXPECT_GT(sampleFrameOf(log, "PLAYER cover"), 0) << "in cover";
        }
        std::ifstream in(log);
        float charge = 0.0f;
        VEC3 velocity{};
        bool thrown = false;
        for (std::string line; std::getline(in, line);) {
            thrown = thrown || std::sscanf(line.c_str(), "PLAYER throw charge %f velocity %f %f %f", &charge,
                                           &velocity.x, &velocity.y, &velocity.z) == 4;
        }
        ASSERT_TRUE(thrown);
        EXPECT_GT(velocity.z, 1.5f) << "the throw lobs";
        const auto blasts = samplePointsAfter(log, "PROJECTILE explodes at ");
        ASSERT_EQ(blasts.size(), 1u);
        const VEC3 at = blasts[0].second;
        EXPECT_GT(at.z, -0.1f) << "on or over the floor";
        EXPECT_TRUE(at.x > -5.0f && at.x < 45.0f && std::fabs(at.y) < 5.0f)
            << "inside the rooms: " << at.x << " " << at.y << " " << at.z;
    }
}

// The rooms are open to the sky behind walls 4 m high, but closed to a grenade: thrown high from
// the start at a wall of the first room, it rises over the wall's top by its plane, comes back
// off it into the room and goes off there, on or near the floor. (It flew on over the wall, above
// the rooms ahead or beside them, and went off outside the level, unseen and unheard.)
TEST_F(SampleTreeRun, AGrenadeThrownHighAtARoomsWallComesBackOffItAboveTheWallsTop) {
    struct Case {
        const char* name;
        const char* aim;
        int axis;  // the wall's plane: x = 5 (its doorway below) or y = -5
        float plane;
    };
    const Case cases[] = {{"at the east wall, over its doorway", "3 mouse_move 0 -200\n", 0, 5.0f},
                          {"at the south wall", "3 mouse_move 480 -200\n", 1, -5.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(base_ / "keys.txt") << c.aim << "20 key_down DIK_G\n50 key_up DIK_G\n";
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=keys.txt calllog=calls.txt frames=160" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const fs::path log = base_ / "calls.txt";
        const auto along = [&c](const VEC3& p) { return c.axis == 0 ? p.x : p.y; };
        const auto inTheFirstRoom = [](const VEC3& p) { return std::fabs(p.x) <= 5.05f && std::fabs(p.y) <= 5.05f; };
        int over = -1;
        std::string outside;  // the first place out of the room
        for (const auto& [frame, p] : samplePointsAfter(log, "PROJECTILE at ")) {
            if (over < 0 && p.z > 4.2f && std::fabs(along(p) - c.plane) < 1.5f) over = frame;
            if (outside.empty() && !inTheFirstRoom(p))
                outside = "frame " + std::to_string(frame) + ": " + std::to_string(p.x) + " " + std::to_string(p.y) +
                          " " + std::to_string(p.z);
        }
        ASSERT_GE(over, 0) << "it rises over the wall's top by its plane";
        EXPECT_EQ(outside, "") << "it stays in the first room";
        const auto blasts = samplePointsAfter(log, "PROJECTILE explodes at ");
        ASSERT_EQ(blasts.size(), 1u) << "it goes off within the run";
        const VEC3 at = blasts[0].second;
        EXPECT_TRUE(inTheFirstRoom(at) && at.z > -0.1f && at.z < 1.0f)
            << "in the first room, near the floor: " << at.x << " " << at.y << " " << at.z;
    }
}

// Restarted from the pause page while his first grenade is still in the air, he has all three
// again: a throw after the restart leaves two. (Put in the yard after the throw, a checkpoint's
// room, he was given back the grenades he carried there, one short.)
TEST_F(SampleTreeRun, RestartedWithAGrenadeInTheAirHeHasEveryGrenadeOfTheLevelsStart) {
    // Restart Level from the pause page at 100: Escape, two Downs, Enter, Left to "Yes", Enter.
    std::ofstream(base_ / "keys.txt") << "3 mouse_move 480 0\n50 key_down DIK_G\n54 key_up DIK_G\n"
                                         "100 key_down DIK_ESCAPE\n101 key_up DIK_ESCAPE\n"
                                         "106 key_down DIK_DOWN\n107 key_up DIK_DOWN\n"
                                         "112 key_down DIK_DOWN\n113 key_up DIK_DOWN\n"
                                         "118 key_down DIK_RETURN\n119 key_up DIK_RETURN\n"
                                         "122 key_down DIK_LEFT\n123 key_up DIK_LEFT\n"
                                         "126 key_down DIK_RETURN\n127 key_up DIK_RETURN\n"
                                         "165 key_down DIK_G\n169 key_up DIK_G\n";
    std::ofstream(base_ / "places.txt") << "90 22.8 2.0 270\n";
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=keys.txt placescript=places.txt calllog=calls.txt "
                  "frames=210" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const fs::path log = base_ / "calls.txt";
    const std::vector<int> throws = sampleCallFrames(log, "PLAYER throws Grenade, 2 left");
    const int restart = sampleFrameOf(log, "LEVEL restart");
    ASSERT_FALSE(throws.empty());
    ASSERT_GT(restart, throws[0]) << "restarted after the throw";
    const int blast = sampleFrameOf(log, "PROJECTILE explodes at");
    EXPECT_TRUE(blast < 0 || blast > restart) << "before the grenade went off";
    EXPECT_EQ(sampleCallFrames(log, "PLAYER throws Grenade, 1 left"), std::vector<int>{}) << "one short";
    ASSERT_EQ(throws.size(), 2u) << "a throw before the restart and one after, each leaving two";
    EXPECT_GT(throws[1], restart);
}

// A grenade at the first room's wall (data/input/grenade_at_wall.txt) goes off 0.8 m from him:
// whatever frame of sliding into cover he is in as it goes off, it hurts him and he dies. (Slid
// towards it, he passed from ahead of the blast's front to behind it between two frames and was
// never reached.)
TEST_F(SampleTreeRun, AGrenadesBlastHurtsHimWhateverFrameOfTheCoverApproachHeIsIn) {
    for (int q : {179, 181, 183}) {
        SCOPED_TRACE(q);
        std::ofstream(base_ / "keys.txt")
            << sampleScriptBefore("grenade_at_wall.txt", 100000) << q << " key_down DIK_Q\n"
            << q + 1 << " key_up DIK_Q\n";
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=keys.txt calllog=calls.txt frames=230" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const fs::path log = base_ / "calls.txt";
        const int blast = sampleFrameOf(log, "PROJECTILE explodes at");
        ASSERT_GT(blast, 0);
        EXPECT_GT(sampleFrameOf(log, "PLAYER cover"), 0) << "the approach starts";
        const int hurt = sampleFrameOf(log, "PROJECTILE hurt player");
        EXPECT_GE(hurt, blast) << "the blast hurts him";
        EXPECT_GE(sampleFrameOf(log, "PLAYER dies"), blast) << "and kills him";
    }
}

// --- The aim: the manned gun's view ------------------------------------------------------------

// Manning the yard's gun cuts the view in along its barrel: from the use key to the mouse's first
// turn no frame's view turns more than eight degrees from the frame's before (its eye comes in
// from the walking view's distance to the gun's in one frame), and none looks more than two
// degrees off the barrel's heading (the view's springs from where he stood to where he crouches
// swung it 15 degrees off the barrel and 20 from the frame before, and back).
TEST_F(SampleTreeRun, TheMannedGunsViewCutsInAlongTheBarrelWithoutASwing) {
    std::ofstream(base_ / "gun.txt") << sampleDoorAndGunScript(650, {});
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s01 frames=660 inputscript=gun.txt calllog=calls.txt" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    std::vector<VEC3> views;
    bool manned = false;
    std::ifstream in(base_ / "calls.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("PLAYER mans the mounted gun", 0) == 0) manned = true;
        VEC3 eye{}, dir{};
        if (manned && std::sscanf(line.c_str(), "CAMERA eye %f %f %f dir %f %f %f", &eye.x, &eye.y, &eye.z, &dir.x,
                                  &dir.y, &dir.z) == 6) {
            views.push_back(dir);
        }
    }
    ASSERT_GT(views.size(), 6u) << "he mans the gun";
    const float barrel = std::atan2(views.back().x, views.back().y) * 57.29578f;
    for (size_t i = 0; i < views.size(); ++i) {
        const VEC3& d = views[i];
        const float heading = std::atan2(d.x, d.y) * 57.29578f;
        EXPECT_LE(std::fabs(std::fmod(heading - barrel + 540.0f, 360.0f) - 180.0f), 2.0f)
            << "frame " << i << " after manning: heading " << heading << ", the barrel's " << barrel;
        if (i == 0) continue;
        const VEC3& p = views[i - 1];
        const float c = (p.x * d.x + p.y * d.y + p.z * d.z) /
                        std::sqrt((p.x * p.x + p.y * p.y + p.z * p.z) * (d.x * d.x + d.y * d.y + d.z * d.z));
        EXPECT_LE(std::acos(std::clamp(c, -1.0f, 1.0f)) * 57.29578f, 8.0f) << "frame " << i << " after manning";
    }
}

// --- The press rule: a press the move under way cannot take is acted on once the move can take
// it, within half a second of the press and as if pressed then (a held key's hold counted from
// then), or dropped; after every move every key acts again ---

namespace {

// A row's call log with the flip (LM_immFlip) each name came after, for the frames of its keys.
struct PressRuleLog {
    std::vector<std::string> names;
    std::vector<int> flips;

    // The flips of the names that start with prefix, in order.
    std::vector<int> at(const std::string& prefix) const {
        std::vector<int> found;
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i].rfind(prefix, 0) == 0) found.push_back(flips[i]);
        }
        return found;
    }
    size_t count(const std::string& prefix, int from = 0) const {
        const std::vector<int> all = at(prefix);
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](int f) { return f >= from; }));
    }
    // The flips of the blows that start ("PLAYER blow N starts"; a landing is named apart).
    std::vector<int> blows(int from = 0) const {
        std::vector<int> found;
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& n = names[i];
            if (flips[i] >= from && n.rfind("PLAYER blow ", 0) == 0 && n.size() > 7 &&
                n.compare(n.size() - 7, 7, " starts") == 0)
                found.push_back(flips[i]);
        }
        return found;
    }
    // The throw charges the log names, in order.
    std::vector<float> charges() const {
        std::vector<float> found;
        for (const std::string& n : names) {
            if (n.rfind("PLAYER throw charge ", 0) == 0) found.push_back(std::stof(n.substr(20)));
        }
        return found;
    }
};

PressRuleLog readPressRuleLog(const fs::path& path) {
    PressRuleLog log;
    int flip = 0;
    for (const std::string& name : readSampleCallLog(path)) {
        if (name == "LM_immFlip") ++flip;
        log.names.push_back(name);
        log.flips.push_back(flip);
    }
    return log;
}

// A key tapped (down and up in one frame), held over frames, or a click, as script lines.
std::string pressTap(int frame, const char* key) {
    return std::to_string(frame) + " key_down " + key + "\n" + std::to_string(frame) + " key_up " + key + "\n";
}
std::string pressHold(int down, int up, const char* key) {
    return std::to_string(down) + " key_down " + key + "\n" + std::to_string(up) + " key_up " + key + "\n";
}
std::string pressClick(int frame) {
    return std::to_string(frame) + " mouse_down left\n" + std::to_string(frame + 1) + " mouse_up left\n";
}

// The lines of a script in the order of their frames (rows build them from pieces).
std::string pressScript(const std::string& pieces) {
    std::vector<std::pair<int, std::string>> lines;
    std::istringstream in(pieces);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.emplace_back(std::atoi(line.c_str()), line);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string script;
    for (const auto& line : lines) script += line.second + "\n";
    return script;
}

}  // namespace

// G pressed while he mans the yard's gun (tapped or held) asked for a throw the gun's hands could
// not start: left standing once he let go of the gun, it kept every later shot, throw, blow and
// weapon key waiting. After he leaves the gun, each of three rounds of a click, G, 1, S and V
// gives a shot, a throw and a blow, as it does with no G on the gun.
TEST_F(SampleTreeRun, GOnTheMountedGunLeavesEveryKeyWorkingOnceHeLetsGoOfIt) {
    struct Row {
        const char* what;
        std::string onTheGun;
    };
    const Row rows[] = {
        {"no G on the gun", ""},
        {"G tapped on the gun", pressTap(20, "DIK_G")},
        {"G held on the gun", pressHold(20, 26, "DIK_G")},
    };
    std::ofstream(base_ / "places.txt") << "5 22.8 2.0 270\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string keys = pressTap(10, "DIK_E") + row.onTheGun + pressTap(50, "DIK_E");
        for (int round = 0; round < 3; ++round) {
            const int at = 80 + 80 * round;
            keys += pressClick(at) + pressTap(at + 20, "DIK_G") + pressTap(at + 40, "DIK_1") +
                    pressHold(at + 50, at + 60, "DIK_S") + pressTap(at + 62, "DIK_V");
        }
        std::ofstream(base_ / "keys.txt") << pressScript(keys);
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s02 inputscript=keys.txt placescript=places.txt "
                      "calllog=calls.txt frames=330" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const PressRuleLog log = readPressRuleLog(base_ / "calls.txt");
        ASSERT_EQ(log.at("PLAYER mans the mounted gun").size(), 1u);
        const std::vector<int> left = log.at("PLAYER leaves the mounted gun");
        ASSERT_EQ(left.size(), 1u) << "E lets go of the gun";
        EXPECT_EQ(log.count("PLAYER::FireHand", left[0]), 3u) << "a shot a round";
        EXPECT_EQ(log.count("PLAYER throws Grenade", left[0]), 3u) << "a throw a round";
        EXPECT_EQ(log.blows(left[0]).size(), 3u) << "a blow a round";
    }
}

// G held right after a shot waits for the gun to come to rest and then throws with the hold that
// is left (it was thrown as a tap, lobbed two metres ahead); held from an idle pistol, the throw
// takes the whole hold; tapped and let go before the gun rests, it is a tap.
TEST_F(SampleTreeRun, GHeldRightAfterAShotThrowsWithTheHoldLeftOnceTheGunRests) {
    struct Row {
        const char* what;
        std::string keys;
        float least, most;  // the throw's charge
    };
    const std::string turn = "3 mouse_move 100 0\n";
    const Row rows[] = {
        {"G held 20-50 from an idle pistol", turn + pressHold(20, 50, "DIK_G"), 0.75f, 0.75f},
        {"G held 22-52 after a click at 20", turn + pressClick(20) + pressHold(22, 52, "DIK_G"), 0.45f, 0.6f},
        {"G held 32-62 after a click at 20", turn + pressClick(20) + pressHold(32, 62, "DIK_G"), 0.75f, 0.75f},
        {"G held 24-34 after a click at 20", turn + pressClick(20) + pressHold(24, 34, "DIK_G"), 0.0f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::ofstream(base_ / "keys.txt") << pressScript(row.keys);
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s02 inputscript=keys.txt calllog=calls.txt frames=130" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const std::vector<float> charges = readPressRuleLog(base_ / "calls.txt").charges();
        ASSERT_EQ(charges.size(), 1u) << "one throw";
        EXPECT_GE(charges[0], row.least);
        EXPECT_LE(charges[0], row.most);
    }
}

// Clicks faster than the pistol fires each wait for it (a click landing in the last shot's recoil
// was lost): eight clicks every 4, 8, 10 or 12 frames fire at the gun's own pace, one shot every
// 12 or 13 frames from the first until the clicks stop, never more shots than clicks. A click in
// a blow waits for its end: ten frames before it fires once it is over, twenty frames before it
// is dropped; a click five frames before V fires before the blow starts.
TEST_F(SampleTreeRun, FastClicksFireAtTheGunsPaceAndAClickInABlowWaitsForItsEnd) {
    const std::string turn = "3 mouse_move 245 36\n";
    for (const int every : {4, 8, 10, 12}) {
        SCOPED_TRACE("a click every " + std::to_string(every) + " frames");
        std::string keys = turn;
        for (int i = 0; i < 8; ++i) keys += pressClick(20 + every * i);
        std::ofstream(base_ / "keys.txt") << pressScript(keys);
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s02 inputscript=keys.txt calllog=calls.txt frames=200" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const std::vector<int> shots = readPressRuleLog(base_ / "calls.txt").at("PLAYER::FireHand");
        ASSERT_GE(shots.size(), 4u);
        EXPECT_LE(shots.size(), 8u);
        for (size_t i = 1; i < shots.size(); ++i) EXPECT_LE(shots[i] - shots[i - 1], 13) << "shot " << i;
        EXPECT_GT(shots.back() + 13, 20 + every * 7) << "the last click is answered";
    }
    struct Row {
        const char* what;
        int click;
        bool fires;
        bool firesFirst;  // the shot goes off before the blow starts
    };
    const Row rows[] = {
        {"a click five frames before V", 55, true, true},
        {"a click twenty frames before the blow ends", 65, false, false},
        {"a click ten frames before the blow ends", 75, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::ofstream(base_ / "keys.txt") << pressScript(turn + pressTap(60, "DIK_V") + pressClick(row.click));
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s02 inputscript=keys.txt calllog=calls.txt frames=150" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const PressRuleLog log = readPressRuleLog(base_ / "calls.txt");
        const std::vector<int> blows = log.blows();
        const std::vector<int> shots = log.at("PLAYER::FireHand");
        ASSERT_EQ(blows.size(), 1u) << "V strikes";
        ASSERT_EQ(shots.size(), row.fires ? 1u : 0u);
        if (row.fires) {
            const auto shot = std::find(log.names.begin(), log.names.end(), "PLAYER::FireHand");
            EXPECT_EQ(log.flips[static_cast<size_t>(shot - log.names.begin())] <= blows[0], row.firesFirst);
        }
    }
}

// Q pressed while he brings the gun back from aiming out of cover (about a second) waits for the
// settled cover and steps him off the wall then, within half a second of the press; earlier it is
// dropped and he stays at the wall, as any press kept too long.
TEST_F(SampleTreeRun, QWhileTheGunComesBackFromAimingInCoverLeavesOnceHeSettles) {
    struct Row {
        int q;
        bool leaves;
    };
    for (const Row row : {Row{170, false}, Row{182, true}, Row{190, true}, Row{205, true}}) {
        SCOPED_TRACE("Q at " + std::to_string(row.q));
        std::ofstream(base_ / "keys.txt")
            << pressScript("20 mouse_move 650 0\n" + pressTap(50, "DIK_Q") +
                           "120 mouse_down right\n165 mouse_up right\n" + pressTap(row.q, "DIK_Q"));
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=keys.txt calllog=calls.txt frames=260" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const PressRuleLog log = readPressRuleLog(base_ / "calls.txt");
        ASSERT_FALSE(log.at("PLAYER cover 10").empty()) << "he aims from the wall";
        EXPECT_EQ(log.count("PLAYER leaves cover"), row.leaves ? 1u : 0u);
    }
}

// G and Escape follow the rule as every key does. Leant out at the sample wall's east end (the
// lean's raise hands back G about thirty frames after it starts, the lean back about thirty
// after the button is let go), G fifteen frames or more before the hand-back is dropped and G
// within it is thrown. Escape pressed in the far finishing move (data/input/wumo_victim.txt,
// which lets him pause again at 165) opens the pause page then when pressed ten frames before,
// and not at all when pressed twenty before.
TEST_F(SampleTreeRun, GInALeanAndEscapeInAFinishingMoveAreKeptOrDroppedByTheOneRule) {
    struct Row {
        const char* what;
        int g;
        bool thrown;
    };
    const Row rows[] = {
        {"G as the raise starts", 245, false},
        {"G late in the raise", 262, true},
        {"G as the lean back starts", 338, false},
        {"G late in the lean back", 352, true},
    };
    const std::string lean = "30 mouse_move 650 0\n" + pressTap(60, "DIK_Q") + pressHold(120, 230, "DIK_D") +
                             "240 mouse_down right\n330 mouse_up right\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::ofstream(base_ / "keys.txt") << pressScript(lean + pressTap(row.g, "DIK_G"));
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=keys.txt calllog=calls.txt frames=420" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const PressRuleLog log = readPressRuleLog(base_ / "calls.txt");
        ASSERT_FALSE(log.at("PLAYER cover 18").empty()) << "he leans out";
        EXPECT_EQ(log.count("PLAYER throws Grenade"), row.thrown ? 1u : 0u);
    }
    std::ifstream route(fs::path(VANTREL_SOURCE_DIR) / "data" / "input" / "wumo_victim.txt");
    std::string moves;
    for (std::string line; std::getline(route, line);) {
        if (line.empty() || line[0] == '#' || line.find("F12") != std::string::npos) continue;
        line = line.substr(0, line.find('#'));
        moves += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    }
    struct Pause {
        int escape;
        bool opens;
    };
    for (const Pause p : {Pause{145, false}, Pause{155, true}}) {
        SCOPED_TRACE("Escape at " + std::to_string(p.escape));
        std::ofstream(base_ / "keys.txt") << pressScript(moves + pressHold(p.escape, p.escape + 1, "DIK_ESCAPE"));
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=keys.txt calllog=calls.txt frames=240" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const PressRuleLog log = readPressRuleLog(base_ / "calls.txt");
        ASSERT_EQ(log.count("PLAYER::StartWumo far"), 1u) << "the far finishing move runs";
        const std::vector<int> pause = log.at("PAUSE");
        EXPECT_EQ(pause.size(), p.opens ? 1u : 0u);
        if (p.opens && !pause.empty()) {
            EXPECT_LE(pause[0], p.escape + 15) << "within half a second of the press";
        }
    }
}

// A click at the wall after a lean in slow motion waits for the arms to settle on the aim as any
// pull waits, and is dropped after half a second, not fired out of cover when Q takes him off the
// wall seconds later; without slow motion the same click fires at the wall.
TEST_F(SampleTreeRun, AClickInCoverAfterALeanInSlowMotionIsNotFiredOnceHeLeavesCover) {
    struct Row {
        const char* what;
        bool slowMotion;
    };
    for (const Row& row : {Row{"after slow motion", true}, Row{"without slow motion", false}}) {
        SCOPED_TRACE(row.what);
        std::string keys = "3 mouse_move 244 -4\n" + pressClick(15) + "40 mouse_move 411 7\n" + pressTap(45, "DIK_Q") +
                           pressHold(75, 115, "DIK_D") + "120 mouse_down right\n" + pressClick(165) +
                           "190 mouse_up right\n" + pressHold(260, 261, "DIK_ESCAPE") +
                           pressHold(275, 276, "DIK_ESCAPE") + pressHold(310, 335, "DIK_LCONTROL") +
                           pressTap(338, "DIK_1") + pressClick(342) + pressTap(370, "DIK_Q");
        if (row.slowMotion) keys += pressTap(35, "DIK_SPACE");
        std::ofstream(base_ / "keys.txt") << pressScript(keys);
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s02 inputscript=keys.txt calllog=calls.txt frames=440" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const PressRuleLog log = readPressRuleLog(base_ / "calls.txt");
        ASSERT_EQ(log.at("SLOWMOTION::Start").size(), row.slowMotion ? 1u : 0u);
        const std::vector<int> left = log.at("PLAYER leaves cover");
        ASSERT_EQ(left.size(), 1u) << "Q takes him off the wall";
        EXPECT_EQ(log.count("PLAYER::FireHand", 342), row.slowMotion ? 0u : 1u) << "the click at 342";
        EXPECT_EQ(log.count("PLAYER::FireHand", left[0]), 0u) << "nothing fires out of cover";
    }
}

// Standing on a dead guard's pistol whose rounds did not all fit (the grenade flings it to his
// feet), he takes from it once: the shots after do not each top up from it with the chime.
TEST_F(SampleTreeRun, StandingOnAPistolWhoseRoundsDidNotFitHeTakesFromItOnce) {
    std::string keys = "3 mouse_move 100 0\n" + pressClick(182) + pressTap(200, "DIK_G") + pressHold(385, 400, "DIK_G");
    for (const int click : {430, 445, 460}) keys += pressClick(click);
    std::ofstream(base_ / "keys.txt") << pressScript(keys);
    std::string output;
    ASSERT_EQ(run("data=tree level=places/sample/s02 inputscript=keys.txt calllog=calls.txt frames=480" +
                      std::string(kSmallWindow),
                  &output),
              0)
        << output;
    const PressRuleLog log = readPressRuleLog(base_ / "calls.txt");
    const std::vector<int> takes = log.at("PLAYER takes ");
    ASSERT_EQ(takes.size(), 1u) << "one take from the pistol at his feet";
    EXPECT_EQ(log.count("PLAYER::FireHand", takes[0]), 3u) << "the three clicks fire";
}

// The wheel steps round the filled slots both ways: from the pistol back to the grenades and on
// to the pistol again, never to empty hands; with the grenades thrown the pistol is the only
// filled slot, and the wheel leaves it in his hand for the click to fire.
TEST_F(SampleTreeRun, TheWheelStepsRoundTheFilledSlotsAndNeverEmptiesHisHands) {
    struct Row {
        const char* what;
        std::string keys;
        std::vector<std::string> holds;
        bool fires;
    };
    const Row rows[] = {
        {"three steps each way",
         "20 mouse_wheel -120\n40 mouse_wheel -120\n60 mouse_wheel -120\n80 mouse_wheel 120\n100 mouse_wheel 120\n"
         "120 mouse_wheel 120\n",
         {"Grenade", "Beretta", "Grenade", "Beretta", "Grenade", "Beretta"},
         false},
        {"with the grenades thrown",
         pressTap(20, "DIK_G") + pressTap(80, "DIK_G") + pressTap(140, "DIK_G") +
             "220 mouse_wheel 120\n240 mouse_wheel 120\n260 mouse_wheel -120\n" + pressClick(280),
         {},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::ofstream(base_ / "keys.txt") << pressScript(row.keys);
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s01 inputscript=keys.txt calllog=calls.txt frames=300" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const PressRuleLog log = readPressRuleLog(base_ / "calls.txt");
        std::vector<std::string> holds;
        for (const std::string& n : log.names) {
            if (n.rfind("PLAYER holds ", 0) == 0) holds.push_back(n.substr(13));
        }
        EXPECT_EQ(holds, row.holds);
        if (row.fires) {
            EXPECT_EQ(log.count("PLAYER::FireHand"), 1u) << "the pistol is still in his hand";
        }
    }
}

// --- The shot line: the hit follows the crosshair's line, the trail leaves the pistol ------------

// Two metres from the sentry in the hall (placed there), the shot hits what the crosshair covers:
// turned so the crosshair is on the hall's wall a sixth of the picture left of him it misses him
// (along the pistol's own line, from his right hand to the point on the wall, it passed through
// him), and with the crosshair on his head, his chest or his belt it hits him (from the hand, the
// line under his head passed beside it).
TEST_F(SampleTreeRun, AtCloseRangeTheShotHitsWhatTheCrosshairCovers) {
    std::ofstream(base_ / "place.txt") << "5 14.0 -2.5 90\n";
    struct Case {
        int turn, down;
        bool hits;
    };
    for (const Case c : {Case{863, 10, false}, Case{953, 20, true}, Case{953, 70, true}, Case{953, 100, true}}) {
        std::ofstream(base_ / "shot.txt")
            << "80 mouse_move " << c.turn << " " << c.down << "\n100 mouse_down left\n101 mouse_up left\n";
        std::string output;
        ASSERT_EQ(run("data=tree level=places/sample/s02 frames=130 inputscript=shot.txt placescript=place.txt "
                      "calllog=calls.txt" +
                          std::string(kSmallWindow),
                      &output),
                  0)
            << output;
        const std::vector<std::string> names = readSampleCallLog(base_ / "calls.txt");
        ASSERT_NE(std::find(names.begin(), names.end(), "PLAYER::FireHand"), names.end()) << c.turn << ": he fires";
        EXPECT_EQ(std::count(names.begin(), names.end(), "CHAR_takeHit sentry") > 0, c.hits)
            << "turned " << c.turn << " " << c.down << (c.hits ? ": the crosshair is on him" : ": it is on the wall");
    }
}
