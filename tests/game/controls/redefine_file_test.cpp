// redefine.bin in the user's folder: the defaults kept from control.ini, the file applied only
// in keyboard mode and as far as its whole records go, and the save that keeps the old file when it fails.
#include "base/text/name_hash.h"
#include "game/controls/controls.h"
#include "game/core/settings.h"
#include "lib/redefine_bin_writer.h"
#include "platform/kernel/file_faults.h"
#include "platform/kernel/last_error.h"
#include "platform/scratch_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class RedefineFile : public ScratchFolders {
protected:
    void SetUp() override {
        ScratchFolders::SetUp();
        CONTROLS::Reset();
        SETTINGS_get()->keyboard = 1;
        const std::string text = "[keyboard_game]\nforward KEY_w\nbackward KEY_s\nattack MOUSE_BUTTON_LEFT\n";
        CONTROLS::ParseSettings(text.data(), text.size());
    }
    void TearDown() override {
        CONTROLS::Reset();
        SETTINGS_reset();
        ScratchFolders::TearDown();
    }
    static INPUT_ACTION* action(int id) { return CONTROLS::Action(CONTROLS::Pad(0), id); }
    std::filesystem::path file() const { return userFolder() / "redefine.bin"; }
    void plant(const std::vector<uint8_t>& bytes) const {
        std::ofstream(file(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> saved() const {
        std::ifstream in(file(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// A file whose last record is cut short keeps the keys of its whole records; only the cut one's
// action keeps the binding in force.
TEST_F(RedefineFile, InKeyboardModeTheFilesWholeRecordsAreApplied) {
    const std::vector<tools::RedefineRecord> records = {{"forward_text", 'i'}, {"attack_text", CONTROLS_MOUSE_RIGHT}};
    struct Case {
        const char* what;
        int keyboard;
        tools::RedefineCut cut;
        int loaded;
        bool attackRedefined;
    } cases[] = {
        {"whole", 1, tools::RedefineCut::Whole, 1, true},
        {"pad scheme: never read", 0, tools::RedefineCut::Whole, 0, false},
        {"odd length", 1, tools::RedefineCut::OddLength, 1, false},
        {"half a record short", 1, tools::RedefineCut::Short, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CONTROLS::Reset();
        const std::string text = "[keyboard_game]\nforward KEY_w\n";
        CONTROLS::ParseSettings(text.data(), text.size());
        SETTINGS_get()->keyboard = c.keyboard;
        const uint32_t before = action(ACTION_FORWARD)->codes[0];
        plant(tools::writeRedefineBin(records, c.cut));
        testing::internal::CaptureStderr();
        EXPECT_EQ(REDEFINE_load(), c.loaded);
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string path = REDEFINE_path();
        const size_t named = log.find(path);
        EXPECT_EQ(named != std::string::npos, c.cut != tools::RedefineCut::Whole && c.keyboard == 1) << log;
        if (named != std::string::npos) {
            EXPECT_EQ(log.find(path, named + 1), std::string::npos) << "named once: " << log;
        }
        EXPECT_EQ(action(ACTION_FORWARD)->codes[0], c.loaded ? uint32_t{'i'} : before);
        EXPECT_EQ(action(58)->bindingCount, c.attackRedefined ? 1 : 0);
        EXPECT_EQ(REDEFINE_hasDefaults(), c.keyboard);
    }
}

TEST_F(RedefineFile, SavingWritesEveryRowAndKeepsTheDefaultsOfTheFirstLoad) {
    ASSERT_EQ(REDEFINE_load(), 0);  // no file yet: the defaults are control.ini's
    REDEFINE_bind(action(ACTION_FORWARD), 'i');
    REDEFINE_bind(action(58), CONTROLS_MOUSE_MIDDLE);
    EXPECT_EQ(action(58)->devices[0], CONTROLS_DEVICE_MOUSE);
    EXPECT_EQ(action(ACTION_FORWARD)->devices[0], CONTROLS_DEVICE_KEYBOARD);
    ASSERT_EQ(REDEFINE_save(REDEFINE_ROWS + 6), 1);
    const std::vector<uint8_t> bytes = saved();
    ASSERT_EQ(bytes.size(), 184u);
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24,
              NAMEID("forward_text"));
    EXPECT_EQ(bytes[4], 'i');
    EXPECT_FALSE(std::filesystem::exists(userFolder() / "redefine.bin.new"));

    REDEFINE_applyDefaults();
    EXPECT_EQ(action(ACTION_FORWARD)->codes[0], uint32_t{'w'});
    EXPECT_EQ(action(58)->codes[0], CONTROLS_MOUSE_LEFT);
    EXPECT_EQ(REDEFINE_save(REDEFINE_ROWS), 1);
    EXPECT_EQ(saved()[4], 'w');
}

TEST_F(RedefineFile, AFailedSaveKeepsTheOldFileAndTheBindingsInForce) {
    const std::vector<uint8_t> old = tools::writeRedefineBin({{"forward_text", 'i'}});
    plant(old);
    ASSERT_EQ(REDEFINE_load(), 1);
    std::filesystem::create_directory(userFolder() / "redefine.bin.new");
    REDEFINE_bind(action(ACTION_FORWARD), 'k');
    EXPECT_EQ(REDEFINE_save(REDEFINE_ROWS), 0);
    EXPECT_EQ(saved(), old);
    EXPECT_EQ(action(ACTION_FORWARD)->codes[0], uint32_t{'k'}) << "the player's key stays for this run";
}

}  // namespace

namespace {

// A flush or close that fails keeps the old redefine.bin and says so, as a failed write does.
TEST_F(RedefineFile, AFlushOrCloseThatFailsKeepsTheOldFile) {
    for (const PLATFORM_FileCall call : {PLATFORM_FILE_FLUSH, PLATFORM_FILE_CLOSE}) {
        SCOPED_TRACE(call == PLATFORM_FILE_FLUSH ? "flush" : "close");
        const std::vector<uint8_t> old = tools::writeRedefineBin({{"forward_text", 'i'}});
        plant(old);
        ASSERT_EQ(REDEFINE_load(), 1);
        REDEFINE_bind(action(ACTION_FORWARD), 'k');
        PLATFORM_failFileCall(call, ERROR_DISK_FULL, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(REDEFINE_save(REDEFINE_ROWS), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        PLATFORM_clearFileFaults();
        EXPECT_EQ(saved(), old);
        EXPECT_FALSE(std::filesystem::exists(userFolder() / "redefine.bin.new"));
        EXPECT_NE(said.find("redefine.bin; the old file stays"), std::string::npos) << said;
        EXPECT_EQ(action(ACTION_FORWARD)->codes[0], uint32_t{'k'});
    }
}

}  // namespace
