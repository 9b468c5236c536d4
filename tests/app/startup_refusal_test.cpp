// The game's start on what a user types: --help, unknown words, folders that
// cannot be used and input scripts that cannot be played. Each refusal names
// what is wrong on stderr and ends with one non-zero status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/command_line.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class GameStart : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(base_ / "data");
        fs::create_directories(base_ / "user");
        std::ofstream(base_ / "file.txt") << "x";
        std::ofstream(base_ / "typo.txt") << "0 key_down a\n3 mouse_mvoe 1 1\n";
        fs::create_directories(base_ / "folder.txt");
    }

    // Runs the game headless with the given environment and words.
    int run(const std::string& environment, const std::string& words, std::string* output) const {
        std::string command = "env VANTREL_BACKEND=headless VANTREL_DATA_DIR='" + (base_ / "data").string() +
                              "' VANTREL_USER_DIR='" + (base_ / "user").string() + "' " + environment + " '";
        command += VANTREL_GAME;
        command += "' " + words;
        return test_support::runCommand(command, base_ / "run.log", output);
    }

    test_support::TempFolder temp_;
    const fs::path& base_ = temp_.path();
};

TEST_F(GameStart, HelpUnknownWordsBadFoldersAndBadScripts) {
    const std::string b = base_.string();
    const int refused = PLATFORM_BAD_INPUT_EXIT_CODE;
    struct Case {
        const char* what;
        std::string environment;
        std::string words;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"--help", "", "--help", 0, "inputscript=FILE"},
        {"-h", "", "level=m01 -h", 0, "backend=headless|sdl|auto"},
        {"missing data folder", "VANTREL_DATA_DIR=" + b + "/nothing", "", refused,
         "VANTREL_DATA_DIR=" + b + "/nothing: no such folder"},
        {"data folder is a file", "VANTREL_DATA_DIR=" + b + "/file.txt", "", refused, "a file, not a folder"},
        {"missing user folder", "VANTREL_USER_DIR=" + b + "/gone", "", refused, "VANTREL_USER_DIR=" + b + "/gone"},
        {"script with a typo", "", "inputscript=" + b + "/typo.txt", refused, b + "/typo.txt:2: "},
        {"script is a folder", "", "inputscript=" + b + "/folder.txt", refused, "a folder, not an input script"},
        {"unknown word", "", "-windowed", 0, "unknown command-line word '-windowed'"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(run(c.environment, c.words, &output), c.status) << c.what << ": " << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.what << ": " << output;
    }
}

}  // namespace
