// redefine.bin in the user's folder: the defaults kept from control.ini, the file applied only
// in keyboard mode and as far as its whole records go, and the save that keeps the old file when it fails.
#include "base/text/name_hash.h"
#include "game/controls/controls.h"
#include "game/core/settings.h"
#include "lib/redefine_bin_writer.h"
#include "platform/kernel/file_faults.h"
#include "platform/kernel/last_error.h"
#include "platform/scratch_folders.h"
#include "support/without_file_rights.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
    // Root writes into a read-only folder: a full disk's refusal stands in.
    PLATFORM_failFileCall(PLATFORM_FILE_CREATE, ERROR_DISK_FULL, 1);
    REDEFINE_bind(action(ACTION_FORWARD), 'k');
    testing::internal::CaptureStderr();
    EXPECT_EQ(REDEFINE_save(REDEFINE_ROWS), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    PLATFORM_clearFileFaults();
    EXPECT_EQ(said,
              "CONTROLS > could not write " + file().string() + " (No space left on device); the old file stays\n");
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
        EXPECT_NE(said.find("redefine.bin (No space left on device); the old file stays"), std::string::npos) << said;
        EXPECT_EQ(action(ACTION_FORWARD)->codes[0], uint32_t{'k'});
    }
}

}  // namespace

namespace {

// What stands at redefine.bin and is no file the game can read (a folder, a link that leads
// nowhere or round in a loop, a FIFO, a device) is said at start with its reason, since the
// player's keys are then not applied; a save refuses it and leaves it where it stands. A node
// under the fixed name of an older writer's draft is in no save's way. Every node is the test's
// own.
TEST_F(RedefineFile, WhatStandsAtTheFileAndCannotBeReadIsSaidAndNeverReplaced) {
    struct Case {
        const char* what;
        const char* at;      // beside redefine.bin: "" for the file itself
        const char* reason;  // after "cannot be read: "; empty when nothing is said
    };
    const Case cases[] = {
        {"folder", "", "it is a folder"},
        {"dangling link", "", "it is a link that leads nowhere"},
        {"link loop", "", "it is a link that leads round in a loop"},
        {"fifo", "", "it is not a regular file"},
        {"device", "", "it is not a regular file"},
        {"fifo", ".new", ""},
        {"device", ".new", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at redefine.bin" + c.at);
        std::filesystem::remove_all(userFolder());
        std::filesystem::create_directories(userFolder());
        CONTROLS::Reset();
        const std::string text = "[keyboard_game]\nforward KEY_w\nbackward KEY_s\nattack MOUSE_BUTTON_LEFT\n";
        CONTROLS::ParseSettings(text.data(), text.size());
        const bool atTheFile = c.at[0] == '\0';
        const std::filesystem::path node = file().string() + c.at;
        const std::vector<uint8_t> old = tools::writeRedefineBin({{"forward_text", 'i'}});
        if (!atTheFile) plant(old);
        const std::string what(c.what);
        int fifoEnd = -1;
        if (what == "folder") {
            std::filesystem::create_directory(node);
        } else if (what == "dangling link") {
            std::filesystem::create_symlink("nowhere.bin", node);
        } else if (what == "link loop") {
            std::filesystem::create_symlink(node.filename(), node);
        } else if (what == "fifo") {
            ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
            // Held open here, so that an open that waited for the other end could not hang the test.
            fifoEnd = open(node.c_str(), O_RDWR | O_NONBLOCK);
            ASSERT_GE(fifoEnd, 0);
        } else if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
            GTEST_LOG_(INFO) << "no device node can be made here; the row is left out";
            continue;
        }
        const std::filesystem::file_status before = std::filesystem::symlink_status(node);
        testing::internal::CaptureStderr();
        EXPECT_EQ(REDEFINE_load(), atTheFile ? 0 : 1);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string line =
            "CONTROLS > " + file().string() + " cannot be read: " + c.reason + "; the keys stay as they are\n";
        if (atTheFile) {
            EXPECT_NE(said.find(line), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, "");
        }
        REDEFINE_bind(action(ACTION_FORWARD), 'k');
        testing::internal::CaptureStderr();
        EXPECT_EQ(REDEFINE_save(REDEFINE_ROWS), atTheFile ? 0 : 1);
        testing::internal::GetCapturedStderr();
        if (fifoEnd >= 0) close(fifoEnd);
        EXPECT_EQ(std::filesystem::symlink_status(node).type(), before.type());
        if (!atTheFile) {
            const std::vector<uint8_t> bytes = saved();
            ASSERT_GE(bytes.size(), 8u);
            EXPECT_EQ(bytes[4], 'k');
        }
        size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(userFolder())) ++entries;
        EXPECT_EQ(entries, atTheFile ? 1u : 2u) << "nothing is left beside it";
    }
}

}  // namespace

namespace {

// A file of the player's own that he has no right to read (mode 000) holds keys the game never
// saw: the save that follows leaves it as it stands, says why, and the page's key stays for this
// run. Run without root's overrides of file modes, as a player runs.
TEST_F(RedefineFile, AFileThePlayerMayNotReadIsNeverWrittenOver) {
    const std::vector<uint8_t> old =
        tools::writeRedefineBin({{"forward_text", 's'}, {"backward_text", 'w'}});  // two rows swapped
    plant(old);
    std::filesystem::permissions(file(), std::filesystem::perms::none);
    test_support::WithoutFileRights player;
    if (!player.works()) GTEST_SKIP() << player.why();
    testing::internal::CaptureStderr();
    EXPECT_EQ(REDEFINE_load(), 0);
    const std::string loaded = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded,
              "CONTROLS > " + file().string() + " cannot be read: Permission denied; the keys stay as they are\n");
    EXPECT_EQ(action(ACTION_FORWARD)->codes[0], uint32_t{'w'}) << "control.ini's key";
    REDEFINE_bind(action(ACTION_FORWARD), 'k');
    testing::internal::CaptureStderr();
    EXPECT_EQ(REDEFINE_save(REDEFINE_ROWS), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "CONTROLS > could not write " + file().string() +
                        " (it could not be read: Permission denied); the old file stays\n");
    EXPECT_EQ(action(ACTION_FORWARD)->codes[0], uint32_t{'k'}) << "the player's key stays for this run";
    std::filesystem::permissions(file(), std::filesystem::perms::owner_read);
    EXPECT_EQ(saved(), old);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(userFolder())) ++entries;
    EXPECT_EQ(entries, 1u) << "nothing is left beside it";
}

}  // namespace
