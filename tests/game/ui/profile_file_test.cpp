// Profile files in the user's folder: the stored bytes, what the reader refuses, the overwrite
// and delete questions answered on their message boxes, and what a failed write leaves behind.
#include "game/ui/profile_file.h"
#include "base/input/manager.h"
#include "base/input/mouse.h"
#include "base/text/name_hash.h"
#include "game/controls/controls.h"
#include "game/core/settings.h"
#include "game/entities/level_table.h"
#include "game/ui/control_redefine.h"
#include "game/ui/message_box.h"
#include "game/ui/string_db.h"
#include "game/ui/ui_fixture.h"
#include "lib/profile_writer.h"
#include "lib/tdb_writer.h"
#include "platform/kernel/file_faults.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/platform_folders.h"
#include "platform/little_endian.h"
#include "question_box.h"
#include "support/temp_folder.h"
#include "support/without_file_rights.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// The engine is open so that the boxes lay their buttons out in a real font: the mouse answers
// through the box's own hit test.
class ProfileFileTest : public uitest::UiTest {
protected:
    // The order matters: the user folder must exist and be set before a profile is touched, the
    // box font is planted before a box can open, and the string file is written before the
    // language is loaded. The shared input, control and settings state is then reset, so nothing
    // carries over from an earlier test.
    void SetUp() override {
        UiTest::SetUp();
        // Remembered so that TearDown can hand the process back with the user folder it had
        // before.
        userBefore_ = PLATFORM_getUserDataFolder();
        std::filesystem::create_directories(userFolder());
        ASSERT_TRUE(PLATFORM_setUserDataFolder(userFolder().c_str()));
        // The glyphs cover the planted texts: capital letters, the space and the question mark.
        // The buttons need them to get a width the mouse can hit.
        plantBoxFont("ui/fonts/impact.wff", u" ABCDEFGHIJKLMNOPQRSTUVWXYZ?");
        ASSERT_EQ(ENV_setValue("TEXT", "ui/text"), ENV_DONE);
        STRDB_init();
        STRDB_setDefault();
        const std::u16string yesNo = boxtest::yesNo();
        // The level's name holds a directive: the box shows it as it stands.
        const uint32_t levelName = LEVEL_findByHash(NAMEID("m02"))->frontEndId;
        plant("ui/text/GLOBAL_English.tdb",
              tools::writeTdb(
                  {{314, u"OVERWRITE?"}, {475, u"DELETE? " + yesNo}, {476, yesNo}, {levelName, u"HARBOUR %s"}}));
        TEXTDB_loadLanguage();
        CONTROLS::Reset();
        INPUT_reset();
        SYS_resetVideoMode();
        SETTINGS_get()->keyboard = 1;
        PROFILE_resetFiles();
    }
    void TearDown() override {
        PROFILE_resetFiles();
        MSGBOX_destroyAll();
        STRDB_shutdown();
        // A language's load names the keys in glyphs every font shares.
        REDEFINE_clearKeyGlyphs();
        CONTROLS::Reset();
        INPUT_reset();
        SETTINGS_reset();
        // An empty name means there was no folder before, and then nothing is put back.
        if (!userBefore_.empty()) PLATFORM_setUserDataFolder(userBefore_.c_str());
        UiTest::TearDown();
    }

    std::filesystem::path userFolder() const { return folder.path() / "user"; }
    std::filesystem::path saveFolder() const { return userFolder() / "SaveGame"; }
    // Writes the bytes as given, going round PROFILE_save, so damaged files and odd names can be
    // planted too. The stream is a temporary, closed at the end of the statement, so the file is
    // complete when this returns.
    void plantProfile(const std::string& file, const std::vector<uint8_t>& bytes) const {
        std::filesystem::create_directories(saveFolder());
        std::ofstream(saveFolder() / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A file that is missing or cannot be opened gives an empty vector, which then fails the
    // comparison with the expected bytes.
    std::vector<uint8_t> savedBytes(const std::string& file) const {
        std::ifstream in(saveFolder() / file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The player clicks the open box's button (0 yes, 1 no), or beside the buttons (-1).
    static void answer(int button) { boxtest::mouseOnButton(MSGBOX_current(), button, true); }
    // The names in the save folder, sorted.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(saveFolder()))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no fixed order, so the names are sorted before
        // they are compared with a list.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string userBefore_;
};

TEST_F(ProfileFileTest, ZeroBlockIsStoredWithItsCrcAndVersionAndMatchesTheWriter) {
    const uint32_t zeros[PROFILE_WORDS] = {};
    ASSERT_EQ(PROFILE_save(u"ZERO", zeros), 1);
    const std::vector<uint8_t> bytes = savedBytes("ZERO.dat");
    ASSERT_EQ(bytes.size(), PROFILE_FILE_BYTES);
    // The check value is written out as a number, so a mistake shared by the game and the test's
    // own writer would still show. It stands at byte 168, after the words, and the version follows
    // at 172.
    EXPECT_EQ(LE_getU32(bytes.data() + 168), 0xF116C36Bu);
    EXPECT_EQ(LE_getU32(bytes.data() + 172), 1u);
    EXPECT_EQ(bytes, tools::writeProfile(tools::ProfileBlock{}));
    EXPECT_EQ(PROFILE_takeWritten(), 1);
    EXPECT_EQ(PROFILE_takeChanged(), 1);
    EXPECT_EQ(MSGBOX_current(), nullptr) << "a new name is written without asking";
    // The new file is written under another name first, and no such leftover may stay beside the
    // finished profile.
    EXPECT_FALSE(std::filesystem::exists(saveFolder() / "ZERO.dat.new"));
}

TEST_F(ProfileFileTest, ReaderLoadsAGoodFileAndRefusesDamagedOnesWhole) {
    tools::ProfileBlock block = tools::emptyProfileBlock();
    block[1] = 0x1234u;
    // One good file and four that break a single rule each: length, check value, version, and
    // extra bytes at the end. The last shows that a valid beginning is not enough.
    struct Case {
        const char* name;
        tools::ProfileVariant variant;
        int loaded;
    } cases[] = {
        {"GOOD", tools::ProfileVariant::Good, 1},         {"SHORT", tools::ProfileVariant::Short, 0},
        {"BADCRC", tools::ProfileVariant::BadCrc, 0},     {"VERSION", tools::ProfileVariant::Version2, 0},
        {"TRAILING", tools::ProfileVariant::Trailing, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plantProfile(std::string(c.name) + ".dat", tools::writeProfile(block, c.variant));
        std::u16string name(c.name, c.name + std::char_traits<char>::length(c.name));
        uint32_t words[PROFILE_WORDS];
        // The words are filled with a marker first. A refused file must leave every marker in
        // place, so a reader that copies before it has finished checking would be caught.
        std::fill(std::begin(words), std::end(words), 0xABCDu);
        EXPECT_EQ(PROFILE_load(name.c_str(), words), c.loaded);
        if (c.loaded) {
            EXPECT_TRUE(std::equal(block.begin(), block.end(), words));
        } else {
            EXPECT_TRUE(std::all_of(std::begin(words), std::end(words), [](uint32_t w) { return w == 0xABCDu; }));
        }
    }
    uint32_t words[PROFILE_WORDS] = {};
    EXPECT_EQ(PROFILE_load(u"MISSING", words), 0);
}

TEST_F(ProfileFileTest, AnExistingNameIsOverwrittenOnlyAfterYes) {
    tools::ProfileBlock old = tools::emptyProfileBlock();
    plantProfile("ANN.dat", tools::writeProfile(old));
    uint32_t fresh[PROFILE_WORDS] = {};
    fresh[1] = 77;

    // A result of 1 means that the save was accepted, not that it was written: here it has just
    // opened the question, and the file changes with the answer.
    ASSERT_EQ(PROFILE_save(u"ANN", fresh), 1);
    const MessageBox* box = MSGBOX_current();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(std::u16string(box->title), u"OVERWRITE?");
    EXPECT_EQ(box->buttonCount, 2);
    EXPECT_EQ(PROFILE_save(u"ANN", fresh), PROFILE_SAVE_NOT_ASKED) << "one question at a time";
    // The refused save must not queue a second box behind the first.
    EXPECT_EQ(box->next, nullptr);

    // Hovering over yes is no answer, nor is a click beside the buttons.
    boxtest::mouseOnButton(box, 0, false);
    // The pointer does rest on yes, so the box staying open shows that hovering without a click is
    // ignored, not that the mouse missed the button.
    EXPECT_EQ(box->hovered, 0);
    answer(-1);
    ASSERT_EQ(MSGBOX_current(), box) << "no button: the box stays";
    answer(1);
    EXPECT_EQ(MSGBOX_current(), nullptr);
    EXPECT_EQ(savedBytes("ANN.dat"), tools::writeProfile(old)) << "no: the old profile stays";
    EXPECT_EQ(PROFILE_takeWritten(), 0);

    ASSERT_EQ(PROFILE_save(u"ANN", fresh), 1);
    // Saves while the question is open, of the same name or a new one, write nothing and leave
    // the question its own words.
    uint32_t other[PROFILE_WORDS] = {};
    other[1] = 99;
    EXPECT_EQ(PROFILE_save(u"ANN", other), PROFILE_SAVE_NOT_ASKED);
    // BOB is a new name, which would otherwise be written without asking. An open question holds
    // back saves of every name.
    EXPECT_EQ(PROFILE_save(u"BOB", other), PROFILE_SAVE_NOT_ASKED);
    EXPECT_FALSE(std::filesystem::exists(saveFolder() / "BOB.dat"));
    answer(0);
    EXPECT_EQ(MSGBOX_current(), nullptr);
    // 77 is the value the question was asked with; 99 here would mean that a refused save had
    // replaced the waiting words.
    tools::ProfileBlock expected{};
    expected[1] = 77;
    EXPECT_EQ(savedBytes("ANN.dat"), tools::writeProfile(expected));
    EXPECT_EQ(PROFILE_takeWritten(), 1);
}

// With the pad scheme any pad's accept answers yes and its back no; the mouse is not asked.
TEST_F(ProfileFileTest, WithThePadSchemeAnyPadsAcceptOrBackAnswers) {
    SETTINGS_get()->keyboard = 0;
    const std::string text = "[pad_settings]\ninvert_y 0 0\n[pad_menu]\nmenu_accept X\nmenu_back T\n";
    CONTROLS::ParseSettings(text.data(), text.size());
    // Slot 0's settings are copied to the other slots, so accept and back mean the same on
    // whichever pad is pressed.
    for (int slot = 1; slot < CONTROLS_PAD_COUNT; ++slot) *CONTROLS::Pad(slot) = *CONTROLS::Pad(0);
    for (int slot = 0; slot < CONTROLS_PAD_COUNT; ++slot) CONTROLS::EnablePad(slot, 1);
    // Presses the given buttons on pad 1, not on pad 0, which is what shows that any pad may
    // answer. The state of all pads is wiped first so a press does not last into the next call,
    // and CONTROLS::Update must run before the box can see the new buttons.
    const auto press = [](uint32_t buttons) {
        for (PAD_STATE& pad : INPUT_state().pads) pad.pressed = pad.held = 0;
        INPUT_state().pads[1].pressed = INPUT_state().pads[1].held = buttons;
        CONTROLS::Update();
        // A mouse click on yes, which this scheme does not read.
        boxtest::mouseOnButton(MSGBOX_current(), 0, true);
    };
    const std::vector<uint8_t> old = tools::writeProfile(tools::emptyProfileBlock());
    plantProfile("ANN.dat", old);
    const uint32_t words[PROFILE_WORDS] = {};

    ASSERT_EQ(PROFILE_save(u"ANN", words), 1);
    // No pad button is down, yet the lambda still clicks on yes. The box staying open shows that
    // the click is not read.
    press(0);
    EXPECT_NE(MSGBOX_current(), nullptr);
    // The same click on yes comes with this press. Had it counted, the profile would have been
    // overwritten, so the old bytes below show that the pad alone answered.
    press(1u << 11);  // T: back
    EXPECT_EQ(MSGBOX_current(), nullptr);
    EXPECT_EQ(savedBytes("ANN.dat"), old);

    ASSERT_EQ(PROFILE_save(u"ANN", words), 1);
    press(1u << 9);  // X: accept
    EXPECT_EQ(MSGBOX_current(), nullptr);
    EXPECT_EQ(savedBytes("ANN.dat"), tools::writeProfile(tools::ProfileBlock{}));
}

TEST_F(ProfileFileTest, AQuestionThatCannotBeAskedSavesNothing) {
    plantProfile("ANN.dat", tools::writeProfile(tools::emptyProfileBlock()));
    const uint32_t words[PROFILE_WORDS] = {};
    {
        // The lack of room lasts until the closing brace. The save further down then has room
        // again and must ask as usual.
        boxtest::NoRoomForABox noRoom;
        EXPECT_EQ(PROFILE_save(u"ANN", words), PROFILE_SAVE_NOT_ASKED);
    }
    // No half-made box may be left in the list after the failed attempt.
    EXPECT_EQ(MSGBOX_first(), nullptr);
    EXPECT_EQ(savedBytes("ANN.dat"), tools::writeProfile(tools::emptyProfileBlock()));
    EXPECT_EQ(PROFILE_save(u"ANN", words), 1) << "with room again the question is asked";
}

// Every box goes when the pips shut down; a question gone unanswered must not block the next.
TEST_F(ProfileFileTest, AQuestionClosedWithoutAnAnswerLeavesTheProfileAndAsksAgainLater) {
    const std::vector<uint8_t> old = tools::writeProfile(tools::emptyProfileBlock());
    plantProfile("ANN.dat", old);
    const uint32_t words[PROFILE_WORDS] = {};
    ASSERT_EQ(PROFILE_save(u"ANN", words), 1);
    // Kept for its address alone. The box is destroyed on the next line, so the pointer may be
    // compared later but not followed.
    const MessageBox* question = MSGBOX_current();
    MSGBOX_destroyAll();
    EXPECT_EQ(savedBytes("ANN.dat"), old);
    // Another caller's box, likely where the question was, is not taken for it.
    MessageBox* other = MSGBOX_create(nullptr, 0);
    ASSERT_NE(other, nullptr);
    // Whether the new box lands on the old address is up to the allocator. The test holds either
    // way, so a different address is merely noted in the log.
    if (other != question) GTEST_LOG_(INFO) << "the other box lies elsewhere";
    ASSERT_EQ(PROFILE_save(u"ANN", words), 1);
    // The save must open a box of its own on top. If the destroyed question were still taken as
    // open, this save would be refused or the other caller's box mistaken for it.
    ASSERT_NE(MSGBOX_current(), other);
    answer(0);
    // Answering closes the question alone; the box beneath comes back as the current one.
    EXPECT_EQ(MSGBOX_current(), other);
    EXPECT_EQ(savedBytes("ANN.dat"), tools::writeProfile(tools::ProfileBlock{}));
}

// The save is written under a name of its own: what stands beside the profile under the name a
// temporary file might take (a folder, another's file, a device, a FIFO) is neither in its way
// nor touched.
TEST_F(ProfileFileTest, WhatStandsBesideTheProfileIsNeitherInTheWayNorTouched) {
    enum Kind { FOLDER, OTHERS_FILE, DEVICE, FIFO };
    // Indexed by Kind, so the texts must stay in the order of the enum.
    const char* const kinds[] = {"a folder", "another's file", "a device", "a FIFO"};
    const std::filesystem::path beside = saveFolder() / "ANN.dat.new";
    for (const Kind kind : {FOLDER, OTHERS_FILE, DEVICE, FIFO}) {
        SCOPED_TRACE(std::string("ANN.dat.new is ") + kinds[kind]);
        // The whole folder is removed for each row, so the object planted in one row cannot stand
        // in the way of the next.
        std::filesystem::remove_all(saveFolder());
        plantProfile("ANN.dat", tools::writeProfile(tools::emptyProfileBlock()));
        // The FIFO's other end is held here: a writer that opened it would wait for a reader and
        // hang the test, where it must fail it.
        int fifoEnd = -1;
        switch (kind) {
            case FOLDER: std::filesystem::create_directories(beside); break;
            case OTHERS_FILE: std::ofstream(beside) << "another's"; break;
            case DEVICE:
                // The null device's numbers, made in the test's own folder.
                if (mknod(beside.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                    GTEST_LOG_(INFO) << "no device node can be made here; the row is left out";
                    // Inside a switch, continue still belongs to the loop, so the rest of this row
                    // is skipped and the next kind is tried. Making a device node usually needs
                    // root.
                    continue;
                }
                break;
            case FIFO:
                ASSERT_EQ(mkfifo(beside.c_str(), 0600), 0);
                // Opened for both reading and writing without blocking, so the open returns at
                // once and the FIFO has a reader for as long as the descriptor is held.
                fifoEnd = open(beside.c_str(), O_RDWR | O_NONBLOCK);
                ASSERT_GE(fifoEnd, 0);
                break;
        }
        const uint32_t words[PROFILE_WORDS] = {};
        ASSERT_EQ(PROFILE_save(u"ANN", words), 1);
        answer(0);
        if (fifoEnd >= 0) close(fifoEnd);
        EXPECT_EQ(savedBytes("ANN.dat"), tools::writeProfile(tools::ProfileBlock{}));
        EXPECT_EQ(PROFILE_takeWritten(), 1);
        const std::filesystem::file_status left = std::filesystem::symlink_status(beside);
        // Each object must still be of its kind, and the other file must still hold its own text,
        // so replacing it with an equal name does not pass.
        switch (kind) {
            case FOLDER: EXPECT_TRUE(std::filesystem::is_directory(left)); break;
            case OTHERS_FILE: {
                std::ifstream in(beside);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                          "another's");
                break;
            }
            case DEVICE: EXPECT_TRUE(std::filesystem::is_character_file(left)); break;
            case FIFO: EXPECT_TRUE(std::filesystem::is_fifo(left)); break;
        }
        // Exactly these two names: the temporary file the save used must be gone, whatever it was
        // called.
        EXPECT_EQ(folderNames(), (std::vector<std::string>{"ANN.dat", "ANN.dat.new"})) << "nothing else is left";
    }
    std::filesystem::remove_all(saveFolder());
}

TEST_F(ProfileFileTest, NamesKeepTheLowBytesOfTheirUnitsAndOnlyPlainNamesBecomeFiles) {
    const uint32_t words[PROFILE_WORDS] = {};
    // U+0141 has the low byte 0x41, which is the letter A, so the name becomes ABC and the file
    // ABC.dat.
    EXPECT_EQ(PROFILE_save(u"\u0141BC", words), 1);
    EXPECT_TRUE(std::filesystem::exists(saveFolder() / "ABC.dat"));
    // These names are refused outright and not cleaned up: path separators of both kinds, two dots
    // in a row, a tab and a wildcard. Saving and loading must agree, or a name could be read that
    // cannot be written.
    for (const char16_t* bad : {u"", u"../ESCAPE", u"A/B", u"A\\B", u"A..B", u"TAB\tNAME", u"STAR*"}) {
        SCOPED_TRACE(std::string(bad, bad + std::char_traits<char16_t>::length(bad)));
        EXPECT_EQ(PROFILE_save(bad, words), 0);
        uint32_t out[PROFILE_WORDS];
        EXPECT_EQ(PROFILE_load(bad, out), 0);
    }
    // From inside SaveGame the name "../ESCAPE" would lead to the user folder one level up, so
    // that is where a stray file would turn up.
    EXPECT_FALSE(std::filesystem::exists(userFolder() / "ESCAPE.dat"));
}

TEST_F(ProfileFileTest, TheFolderListsItsProfilesUpperCasedAndCutAtDat) {
    // A single byte is no valid profile, yet the file is listed: the search goes by names and
    // leaves the checking of the contents to the load.
    plantProfile("ann.dat", {1});
    plantProfile("Bob.DAT", {1});
    plantProfile("notes.txt", {1});
    std::vector<std::u16string> names;
    // One unit more than the longest name, for the terminating zero.
    WCHAR name[PROFILE_NAME_UNITS + 1];
    for (int more = PROFILE_findFirst(name); more; more = PROFILE_findNext(name)) names.emplace_back(name);
    PROFILE_findClose();
    EXPECT_EQ(names, (std::vector<std::u16string>{u"ANN", u"BOB"}));
    EXPECT_EQ(PROFILE_findNext(name), 0) << "closed: nothing more";
}

TEST_F(ProfileFileTest, DeletingAskesFirstAndResetsTheCurrentRecord) {
    tools::ProfileBlock block = tools::emptyProfileBlock();
    // Word 1 names the level by its hash and word 2 holds the checkpoint. The level must have a
    // row in the table, or the question is not asked, as the end of this test shows.
    block[1] = NAMEID("m02");
    block[2] = 3;
    plantProfile("ANN.dat", tools::writeProfile(block));
    PROFILE_RECORD record{};
    // Copies four units: the three letters and the terminating zero.
    std::char_traits<char16_t>::copy(record.name, u"ANN", 4);
    std::copy(block.begin(), block.end(), record.block);
    // The record is held by address, since the deletion below writes into this very variable. It
    // must therefore stay alive while it is the current one.
    PROFILE_setCurrent(&record);
    EXPECT_EQ(PROFILE_enterScriptsSuppressed(), 1);

    PROFILE_confirmDelete();
    const MessageBox* box = MSGBOX_current();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(std::u16string(box->title), u"ANN");
    // The level's name holds "%s" and must come through unchanged; used as a format string it
    // would have read an argument that is not there.
    EXPECT_EQ(std::u16string(box->body), u"HARBOUR %s");
    EXPECT_EQ(box->buttonCount, 2);
    answer(1);
    // Answering no closes the question and leaves the file, so deletion can be asked for again.
    EXPECT_TRUE(std::filesystem::exists(saveFolder() / "ANN.dat"));

    PROFILE_confirmDelete();
    answer(0);
    EXPECT_FALSE(std::filesystem::exists(saveFolder() / "ANN.dat"));
    EXPECT_EQ(record.block[0], PROFILE_EMPTY_TEXT);
    EXPECT_EQ(record.block[1], 0u);
    EXPECT_EQ(record.block[2], PROFILE_NO_CHECKPOINT);
    EXPECT_EQ(PROFILE_takeChanged(), 1);
    EXPECT_EQ(PROFILE_enterScriptsSuppressed(), 0);

    // The reset has set the level word to 0, which matches no row, so a second deletion opens no
    // box.
    PROFILE_confirmDelete();
    EXPECT_EQ(MSGBOX_current(), nullptr) << "a profile without a level row is not offered for deletion";
}

}  // namespace

namespace {

// A flush or a close that fails (a disk that could not take the write) leaves the old profile
// whole and says so; the new bytes are never renamed over it.
TEST_F(ProfileFileTest, AFlushOrCloseThatFailsKeepsTheOldProfileAndSaysSo) {
    // The two calls are the last points where the system may report that the data did not reach
    // the disk. Ignoring either would let a short file replace a good profile.
    for (const PLATFORM_FileCall call : {PLATFORM_FILE_FLUSH, PLATFORM_FILE_CLOSE}) {
        SCOPED_TRACE(call == PLATFORM_FILE_FLUSH ? "flush" : "close");
        const std::vector<uint8_t> old = tools::writeProfile(tools::emptyProfileBlock());
        plantProfile("ANN.dat", old);
        uint32_t words[PROFILE_WORDS] = {};
        words[PROFILE_WORD_LEVEL] = NAMEID("m02");
        ASSERT_EQ(PROFILE_save(u"ANN", words), 1);
        // The fault is set after the question is open and before the answer, because the writing
        // starts with the yes. The old profile is planted before that and is not affected.
        PLATFORM_failFileCall(call, ERROR_DISK_FULL, 1);
        // Just the answer's output is captured, so the message checked below comes from the failed
        // write.
        testing::internal::CaptureStderr();
        answer(0);
        const std::string said = testing::internal::GetCapturedStderr();
        // Cleared before the checks, so no leftover fault reaches the next row.
        PLATFORM_clearFileFaults();
        EXPECT_EQ(savedBytes("ANN.dat"), old);
        EXPECT_FALSE(std::filesystem::exists(saveFolder() / "ANN.dat.new"));
        EXPECT_EQ(PROFILE_takeWritten(), 0);
        EXPECT_NE(said.find("could not write"), std::string::npos) << said;
        // The Windows style code ERROR_DISK_FULL is reported in the system's own words, so the
        // mapping between the two is tested as well.
        EXPECT_NE(said.find("ANN.dat (No space left on device); the old profile stays"), std::string::npos) << said;
    }
}

// A save that cannot be written (the save folder is a file, a FIFO or a link that leads nowhere or
// round in a loop; a read-only folder; a folder, a device, a FIFO, a link out of the user folder
// or a profile the player may not read in the profile's place) says so with its reason, as a
// failed write does, and what stood there stays as it was. It says that the old profile stays
// only where there was one. The profile without the rights is tried without root's overrides of
// file modes, as a player runs.
TEST_F(ProfileFileTest, ASaveThatCannotBeWrittenSaysWhyAndLeavesWhatStoodThere) {
    enum Row {
        FOLDER_IS_A_FILE,
        FOLDER_IS_A_FIFO,
        READ_ONLY,
        PROFILE_IS_A_FOLDER,
        PROFILE_IS_A_DEVICE,
        PROFILE_IS_A_FIFO,
        PROFILE_IS_A_DANGLING_LINK,
        FOLDER_IS_A_DANGLING_LINK,
        FOLDER_IS_A_LINK_LOOP,
        PROFILE_IS_A_LINK_OUT,
        PROFILE_WITHOUT_RIGHTS
    };
    struct Case {
        Row row;
        const char* what;
        const char* reason;  // after the profile's path
        // Whether the message must add that the old profile stays. It is true for just two rows,
        // those where a real profile stood in the folder.
        bool oldProfile;
    };
    // The table below stores bare pointers into these three strings, so they are named variables
    // that live as long as the table.
    const std::string noFolder = " (" + saveFolder().string() + " is no folder)";
    const std::string nowhere = " (" + saveFolder().string() + ": it is a link that leads nowhere)";
    const std::string loop = " (" + saveFolder().string() + ": it is a link that leads round in a loop)";
    const Case cases[] = {
        {FOLDER_IS_A_FILE, "SaveGame a file", noFolder.c_str(), false},
        {FOLDER_IS_A_FIFO, "SaveGame a FIFO", noFolder.c_str(), false},
        {PROFILE_IS_A_DANGLING_LINK, "ANN.dat a link to nothing", " (it is a link that leads nowhere)", false},
        {READ_ONLY, "read-only", " (Permission denied)", true},
        {PROFILE_IS_A_FOLDER, "ANN.dat a folder", " (it is a folder)", false},
        {PROFILE_IS_A_DEVICE, "ANN.dat a device", " (it is not a regular file)", false},
        {PROFILE_IS_A_FIFO, "ANN.dat a FIFO", " (it is not a regular file)", false},
        {FOLDER_IS_A_DANGLING_LINK, "SaveGame a link to nothing", nowhere.c_str(), false},
        {FOLDER_IS_A_LINK_LOOP, "SaveGame a link loop", loop.c_str(), false},
        {PROFILE_IS_A_LINK_OUT, "ANN.dat a link out of the user folder", " (it is a link out of the game's folders)",
         false},
        {PROFILE_WITHOUT_RIGHTS, "ANN.dat the player may not read", " (it cannot be read: Permission denied)", true},
    };
    const test_support::TempFolder elsewhere;  // out of every folder the game may use
    const std::filesystem::path outside = elsewhere.path() / "outside.dat";
    const std::filesystem::path profile = saveFolder() / "ANN.dat";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Links are removed as links and not followed, so the file outside the user folder
        // survives this clearing.
        std::filesystem::remove_all(saveFolder());
        const std::vector<uint8_t> old = tools::writeProfile(tools::emptyProfileBlock());
        std::filesystem::create_directories(saveFolder());
        switch (c.row) {
            case FOLDER_IS_A_FILE:
                // The folder made above is still empty, so a plain remove works and frees its name
                // for the file.
                std::filesystem::remove(saveFolder());
                std::ofstream(saveFolder()) << "not a folder";
                break;
            case FOLDER_IS_A_FIFO:
                std::filesystem::remove(saveFolder());
                ASSERT_EQ(mkfifo(saveFolder().c_str(), 0600), 0);
                break;
            case PROFILE_IS_A_DANGLING_LINK: std::filesystem::create_symlink("nowhere.dat", profile); break;
            // The folder itself stays writable here; the refusal is put in further down, just
            // before the answer.
            case READ_ONLY: plantProfile("ANN.dat", old); break;
            case PROFILE_IS_A_FOLDER: std::filesystem::create_directory(profile); break;
            case PROFILE_IS_A_DEVICE:
                if (mknod(profile.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                    GTEST_LOG_(INFO) << "no device node can be made here; the row is left out";
                    continue;
                }
                break;
            case PROFILE_IS_A_FIFO: ASSERT_EQ(mkfifo(profile.c_str(), 0600), 0); break;
            case FOLDER_IS_A_DANGLING_LINK:
                std::filesystem::remove(saveFolder());
                std::filesystem::create_symlink("nowhere", saveFolder());
                break;
            case FOLDER_IS_A_LINK_LOOP:
                std::filesystem::remove(saveFolder());
                // The target is relative to the link's own folder, so SaveGame points at itself.
                std::filesystem::create_symlink("SaveGame", saveFolder());
                break;
            case PROFILE_IS_A_LINK_OUT:
                // A complete, valid profile is put outside, so its place is the one thing that can
                // be the reason for the refusal.
                std::ofstream(outside, std::ios::binary)
                    .write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
                std::filesystem::create_symlink(outside, profile);
                break;
            case PROFILE_WITHOUT_RIGHTS:
                plantProfile("ANN.dat", old);
                std::filesystem::permissions(profile, std::filesystem::perms::none);
                break;
        }
        // Held in an optional that is filled for a single row. It lasts to the end of the pass, so
        // the checks further down also run without root's overrides, and it is gone again before
        // the next row.
        std::optional<test_support::WithoutFileRights> player;
        if (c.row == PROFILE_WITHOUT_RIGHTS) {
            player.emplace();
            if (!player->works()) {
                GTEST_LOG_(INFO) << "the row without rights is left out: " << player->why();
                continue;
            }
        }
        uint32_t words[PROFILE_WORDS] = {};
        words[PROFILE_WORD_LEVEL] = NAMEID("m02");
        testing::internal::CaptureStderr();
        // In these rows the save is refused at once with 0 and no question is asked. In the others
        // something stands at the profile's name, so the question comes first and the failure
        // follows the yes.
        if (c.row == FOLDER_IS_A_FILE || c.row == FOLDER_IS_A_FIFO || c.row == PROFILE_IS_A_DANGLING_LINK ||
            c.row == FOLDER_IS_A_DANGLING_LINK || c.row == FOLDER_IS_A_LINK_LOOP || c.row == PROFILE_IS_A_LINK_OUT) {
            EXPECT_EQ(PROFILE_save(u"ANN", words), 0);
        } else {
            ASSERT_EQ(PROFILE_save(u"ANN", words), 1) << "the overwrite question";
            // Root writes into a read-only folder: the refusal the folder would give stands in.
            if (c.row == READ_ONLY) PLATFORM_failFileCall(PLATFORM_FILE_CREATE, ERROR_ACCESS_DENIED, 1);
            answer(0);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        PLATFORM_clearFileFaults();
        EXPECT_NE(said.find("could not write " + profile.string() + c.reason), std::string::npos) << said;
        // Compared in both directions: the words must be there when a profile survived and must be
        // absent when there was none to keep.
        EXPECT_EQ(said.find("the old profile stays") != std::string::npos, c.oldProfile) << said;
        EXPECT_EQ(PROFILE_takeWritten(), 0);
        std::error_code noFolder;  // a loop in the folder's place answers with an error
        // symlink_status looks at the entry itself and does not follow it, so a link is still seen
        // as a link after the failed save.
        const std::filesystem::file_status left = std::filesystem::symlink_status(profile, noFolder);
        switch (c.row) {
            case FOLDER_IS_A_FILE: {
                std::ifstream in(saveFolder());
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                          "not a folder");
                break;
            }
            case FOLDER_IS_A_FIFO:
                EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(saveFolder())));
                break;
            case PROFILE_IS_A_DANGLING_LINK: EXPECT_TRUE(std::filesystem::is_symlink(left)); break;
            case READ_ONLY: EXPECT_EQ(savedBytes("ANN.dat"), old); break;
            case PROFILE_IS_A_FOLDER: EXPECT_TRUE(std::filesystem::is_directory(left)); break;
            case PROFILE_IS_A_DEVICE: EXPECT_TRUE(std::filesystem::is_character_file(left)); break;
            case PROFILE_IS_A_FIFO: EXPECT_TRUE(std::filesystem::is_fifo(left)); break;
            case FOLDER_IS_A_DANGLING_LINK:
            case FOLDER_IS_A_LINK_LOOP:
                EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(saveFolder())));
                break;
            case PROFILE_IS_A_LINK_OUT: {
                EXPECT_TRUE(std::filesystem::is_symlink(left));
                std::ifstream in(outside, std::ios::binary);
                // Read at the link's target: a save that wrote through the link would have changed
                // this file while the link still looked untouched.
                EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                          old);
                break;
            }
            case PROFILE_WITHOUT_RIGHTS:
                // The owner's read right is given back so that the test can read the file. It
                // could not do so otherwise, as root's overrides are still off at this point.
                std::filesystem::permissions(profile, std::filesystem::perms::owner_read);
                EXPECT_EQ(savedBytes("ANN.dat"), old);
                break;
        }
        // In the four rows left out, SaveGame is no real folder, and listing it would throw
        // instead of giving names.
        if (c.row != FOLDER_IS_A_FILE && c.row != FOLDER_IS_A_FIFO && c.row != FOLDER_IS_A_DANGLING_LINK &&
            c.row != FOLDER_IS_A_LINK_LOOP) {
            EXPECT_EQ(folderNames(), std::vector<std::string>{"ANN.dat"}) << "nothing is left beside it";
        }
    }
    std::filesystem::remove_all(saveFolder());
}

// A slot whose file is there but cannot be read (a folder, a node, a link that leads nowhere or
// round in a loop) is said with its reason, not as a damaged profile; only bytes that are no
// profile are called damaged. Either way the slot shows empty and what stands there stays.
TEST_F(ProfileFileTest, ASlotThatCannotBeReadSaysWhyAndOnlyBadBytesAreDamaged) {
    struct Case {
        const char* what;
        const char* said;  // after the profile's path
    };
    const Case cases[] = {
        {"folder", " cannot be read: it is a folder; its slot is shown empty and what stands there is kept\n"},
        {"fifo", " cannot be read: it is not a regular file; its slot is shown empty and what stands there is kept\n"},
        {"device",
         " cannot be read: it is not a regular file; its slot is shown empty and what stands there is kept\n"},
        {"dangling link",
         " cannot be read: it is a link that leads nowhere; its slot is shown empty and what stands there is kept\n"},
        {"link loop",
         " cannot be read: it is a link that leads round in a loop; its slot is shown empty and what stands there is "
         "kept\n"},
        {"bad bytes", " is damaged; its slot is shown empty and the file is kept\n"},
    };
    const std::filesystem::path profile = saveFolder() / "ANN.dat";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(saveFolder());
        std::filesystem::create_directories(saveFolder());
        PROFILE_resetFiles();
        // Made a std::string so that the comparisons below look at the text and not at the
        // addresses of two literals.
        const std::string what(c.what);
        if (what == "folder") {
            std::filesystem::create_directory(profile);
        } else if (what == "fifo") {
            // Nothing holds the other end, so a plain open for reading would wait here without
            // end. The load has to look at the kind of file before it opens it.
            ASSERT_EQ(mkfifo(profile.c_str(), 0600), 0);
        } else if (what == "device") {
            if (mknod(profile.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                GTEST_LOG_(INFO) << "no device node can be made here; the row is left out";
                continue;
            }
        } else if (what == "dangling link") {
            std::filesystem::create_symlink("nowhere.dat", profile);
        } else if (what == "link loop") {
            // The link names itself in its own folder, so following it never arrives at a file.
            std::filesystem::create_symlink("ANN.dat", profile);
        } else {
            // Twelve equal bytes in a regular file: it can be read without trouble but is far too
            // short to be a profile.
            plantProfile("ANN.dat", std::vector<uint8_t>(12, 0x5A));
        }
        const std::filesystem::file_status before = std::filesystem::symlink_status(profile);
        uint32_t words[PROFILE_WORDS] = {};
        testing::internal::CaptureStderr();
        // The load gives the same 0 for every row; the reason appears in the report made by the
        // next call.
        EXPECT_EQ(PROFILE_load(u"ANN", words), 0);
        PROFILE_reportDamaged(u"ANN");
        const std::string said = testing::internal::GetCapturedStderr();
        // The expected text runs from the prefix to the line's end, so the reason, the path and
        // the closing words are checked together.
        EXPECT_NE(said.find("PROFILE > " + profile.string() + c.said), std::string::npos) << said;
        // Checked both ways: bad bytes must be called damaged, and an object that could not be
        // read must not be.
        EXPECT_EQ(said.find("damaged") != std::string::npos, what == "bad bytes") << said;
        // Neither the load nor the report may clear away or replace what stands there, so the
        // entry must keep its kind.
        EXPECT_EQ(std::filesystem::symlink_status(profile).type(), before.type());
    }
    std::filesystem::remove_all(saveFolder());
}

}  // namespace
