// The game run as a user runs it, headless, on a data tree with the sample
// start-up files: it starts, runs its frames and exits 0, takes its settings
// words from the command line without calling them unknown, and its first
// start creates the progress key in the user's registry file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/startup_ini_writer.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class GameRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(base_ / "data/global/inis");
        fs::create_directories(base_ / "user");
        std::ofstream(base_ / "data/settings.ini") << tools::writeSectionedIni(tools::sampleSettings());
        std::ofstream(base_ / "data/global/inis/constants.ini") << tools::writeSectionedIni(tools::sampleConstants());
    }

    int run(const std::string& words, std::string* output) const {
        const std::string command = "env VANTREL_BACKEND=headless VANTREL_DATA_DIR='" + (base_ / "data").string() +
                                    "' VANTREL_USER_DIR='" + (base_ / "user").string() + "' '" + VANTREL_GAME + "' " +
                                    words;
        return test_support::runCommand(command, base_ / "run.log", output);
    }

    std::string registryText() const {
        std::ifstream in(base_ / "user/registry.ini");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    test_support::TempFolder temp_;
    const fs::path& base_ = temp_.path();
};

TEST_F(GameRun, StartsRunsItsFramesAndExitsCleanly) {
    struct Case {
        const char* words;
    };
    const Case cases[] = {{""}, {"level=m05 width=800,height=600 windowed=1"}, {"audio=off sfxvol=20"}};
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(run(c.words, &output), 0) << c.words << ": " << output;
        EXPECT_EQ(output.find("unknown command-line word"), std::string::npos) << c.words << ": " << output;
    }
    EXPECT_NE(registryText().find("Orbelle Studios Ltd.\\Vantrel]"), std::string::npos) << registryText();
}

TEST_F(GameRun, HelpListsTheSettingsWords) {
    std::string output;
    EXPECT_EQ(run("--help", &output), 0);
    EXPECT_NE(output.find("level"), std::string::npos) << output;
    EXPECT_NE(output.find("windowed"), std::string::npos) << output;
}

}  // namespace
