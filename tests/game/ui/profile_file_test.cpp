// Profile files in the user's folder: the stored bytes, what the reader refuses, the overwrite
// and delete questions, and what a failed write leaves behind.
#include "game/ui/profile_file.h"
#include "base/input/manager.h"
#include "base/text/name_hash.h"
#include "game/controls/controls.h"
#include "game/core/settings.h"
#include "game/ui/standins_profiles.h"
#include "lib/profile_writer.h"
#include "platform/little_endian.h"
#include "platform/scratch_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class ProfileFileTest : public ScratchFolders {
protected:
    void SetUp() override {
        ScratchFolders::SetUp();
        PROFILE_resetFiles();
        *STANDIN_profileCalls() = STANDIN_PROFILE_CALLS{0, 0, 0, -1, 0};
        SETTINGS_get()->keyboard = 1;
    }
    void TearDown() override {
        PROFILE_resetFiles();
        STANDIN_messageBoxCloseAll();
        SETTINGS_reset();
        ScratchFolders::TearDown();
    }

    std::filesystem::path saveFolder() const { return userFolder() / "SaveGame"; }
    void plantProfile(const std::string& file, const std::vector<uint8_t>& bytes) const {
        std::filesystem::create_directories(saveFolder());
        std::ofstream(saveFolder() / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> savedBytes(const std::string& file) const {
        std::ifstream in(saveFolder() / file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The player answers the open box with the mouse: 0 yes, 1 no.
    static void answer(int button) {
        STANDIN_profileCalls()->buttonAnswer = button;
        STANDIN_messageBoxUpdate();
    }
};

TEST_F(ProfileFileTest, ZeroBlockIsStoredWithItsCrcAndVersionAndMatchesTheWriter) {
    const uint32_t zeros[PROFILE_WORDS] = {};
    ASSERT_EQ(PROFILE_save(u"ZERO", zeros), 1);
    const std::vector<uint8_t> bytes = savedBytes("ZERO.dat");
    ASSERT_EQ(bytes.size(), PROFILE_FILE_BYTES);
    EXPECT_EQ(LE_getU32(bytes.data() + 168), 0xF116C36Bu);
    EXPECT_EQ(LE_getU32(bytes.data() + 172), 1u);
    EXPECT_EQ(bytes, tools::writeProfile(tools::ProfileBlock{}));
    EXPECT_EQ(PROFILE_takeWritten(), 1);
    EXPECT_EQ(PROFILE_takeChanged(), 1);
    EXPECT_EQ(STANDIN_profileCalls()->boxesOpened, 0u) << "a new name is written without asking";
    EXPECT_FALSE(std::filesystem::exists(saveFolder() / "ZERO.dat.new"));
}

TEST_F(ProfileFileTest, ReaderLoadsAGoodFileAndRefusesDamagedOnesWhole) {
    tools::ProfileBlock block = tools::emptyProfileBlock();
    block[1] = 0x1234u;
    struct Case {
        const char* name;
        tools::ProfileVariant variant;
        int loaded;
    } cases[] = {
        {"GOOD", tools::ProfileVariant::Good, 1},
        {"SHORT", tools::ProfileVariant::Short, 0},
        {"BADCRC", tools::ProfileVariant::BadCrc, 0},
        {"VERSION", tools::ProfileVariant::Version2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plantProfile(std::string(c.name) + ".dat", tools::writeProfile(block, c.variant));
        std::u16string name(c.name, c.name + std::char_traits<char>::length(c.name));
        uint32_t words[PROFILE_WORDS];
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

    ASSERT_EQ(PROFILE_save(u"ANN", fresh), 1);
    ASSERT_NE(STANDIN_messageBoxCurrent(), nullptr);
    answer(-1);
    EXPECT_NE(STANDIN_messageBoxCurrent(), nullptr) << "no button: the box stays";
    answer(1);
    EXPECT_EQ(STANDIN_messageBoxCurrent(), nullptr);
    EXPECT_EQ(savedBytes("ANN.dat"), tools::writeProfile(old)) << "no: the old profile stays";

    ASSERT_EQ(PROFILE_save(u"ANN", fresh), 1);
    answer(0);
    EXPECT_EQ(STANDIN_messageBoxCurrent(), nullptr);
    tools::ProfileBlock expected{};
    expected[1] = 77;
    EXPECT_EQ(savedBytes("ANN.dat"), tools::writeProfile(expected));
}

// With the pad scheme any pad's accept answers yes and its back no; the mouse's buttons are not
// asked.
TEST_F(ProfileFileTest, WithThePadSchemeAnyPadsAcceptOrBackAnswers) {
    SETTINGS_get()->keyboard = 0;
    CONTROLS::Reset();
    INPUT_reset();
    const std::string text = "[pad_settings]\ninvert_y 0 0\n[pad_menu]\nmenu_accept X\nmenu_back T\n";
    CONTROLS::ParseSettings(text.data(), text.size());
    for (int slot = 1; slot < CONTROLS_PAD_COUNT; ++slot) *CONTROLS::Pad(slot) = *CONTROLS::Pad(0);
    for (int slot = 0; slot < CONTROLS_PAD_COUNT; ++slot) CONTROLS::EnablePad(slot, 1);
    const auto press = [](uint32_t buttons) {
        for (PAD_STATE& pad : INPUT_state().pads) pad.pressed = pad.held = 0;
        INPUT_state().pads[1].pressed = INPUT_state().pads[1].held = buttons;
        CONTROLS::Update();
        STANDIN_messageBoxUpdate();
    };
    const std::vector<uint8_t> old = tools::writeProfile(tools::emptyProfileBlock());
    plantProfile("ANN.dat", old);
    const uint32_t words[PROFILE_WORDS] = {};
    STANDIN_profileCalls()->buttonAnswer = 0;  // a mouse "yes" that the pad scheme does not read

    ASSERT_EQ(PROFILE_save(u"ANN", words), 1);
    press(0);
    EXPECT_NE(STANDIN_messageBoxCurrent(), nullptr);
    press(1u << 11);  // T: back
    EXPECT_EQ(STANDIN_messageBoxCurrent(), nullptr);
    EXPECT_EQ(savedBytes("ANN.dat"), old);

    ASSERT_EQ(PROFILE_save(u"ANN", words), 1);
    press(1u << 9);  // X: accept
    EXPECT_EQ(STANDIN_messageBoxCurrent(), nullptr);
    EXPECT_EQ(savedBytes("ANN.dat"), tools::writeProfile(tools::ProfileBlock{}));
    CONTROLS::Reset();
    INPUT_reset();
}

TEST_F(ProfileFileTest, AQuestionThatCannotBeAskedIsAFailedSave) {
    plantProfile("ANN.dat", tools::writeProfile(tools::emptyProfileBlock()));
    STANDIN_profileCalls()->refuseNextBox = 1;
    const uint32_t words[PROFILE_WORDS] = {};
    EXPECT_EQ(PROFILE_save(u"ANN", words), 0);
    EXPECT_EQ(savedBytes("ANN.dat"), tools::writeProfile(tools::emptyProfileBlock()));
}

TEST_F(ProfileFileTest, AWriteThatFailsBeforeTheRenameKeepsTheOldProfile) {
    const std::vector<uint8_t> old = tools::writeProfile(tools::emptyProfileBlock());
    plantProfile("ANN.dat", old);
    // The temporary file cannot be made where a folder of its name stands.
    std::filesystem::create_directories(saveFolder() / "ANN.dat.new");
    const uint32_t words[PROFILE_WORDS] = {};
    ASSERT_EQ(PROFILE_save(u"ANN", words), 1);
    answer(0);
    EXPECT_EQ(savedBytes("ANN.dat"), old);
    EXPECT_EQ(PROFILE_takeWritten(), 0);
}

TEST_F(ProfileFileTest, NamesKeepTheLowBytesOfTheirUnitsAndOnlyPlainNamesBecomeFiles) {
    const uint32_t words[PROFILE_WORDS] = {};
    EXPECT_EQ(PROFILE_save(u"\u0141BC", words), 1);
    EXPECT_TRUE(std::filesystem::exists(saveFolder() / "ABC.dat"));
    for (const char16_t* bad : {u"", u"../ESCAPE", u"A/B", u"A\\B", u"A..B", u"TAB\tNAME", u"STAR*"}) {
        SCOPED_TRACE(std::string(bad, bad + std::char_traits<char16_t>::length(bad)));
        EXPECT_EQ(PROFILE_save(bad, words), 0);
        uint32_t out[PROFILE_WORDS];
        EXPECT_EQ(PROFILE_load(bad, out), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(userFolder() / "ESCAPE.dat"));
}

TEST_F(ProfileFileTest, TheFolderListsItsProfilesUpperCasedAndCutAtDat) {
    plantProfile("ann.dat", {1});
    plantProfile("Bob.DAT", {1});
    plantProfile("notes.txt", {1});
    std::vector<std::u16string> names;
    WCHAR name[PROFILE_NAME_UNITS + 1];
    for (int more = PROFILE_findFirst(name); more; more = PROFILE_findNext(name)) names.emplace_back(name);
    PROFILE_findClose();
    EXPECT_EQ(names, (std::vector<std::u16string>{u"ANN", u"BOB"}));
    EXPECT_EQ(PROFILE_findNext(name), 0) << "closed: nothing more";
}

TEST_F(ProfileFileTest, DeletingAskesFirstAndResetsTheCurrentRecord) {
    tools::ProfileBlock block = tools::emptyProfileBlock();
    block[1] = NAMEID("m02");
    block[2] = 3;
    plantProfile("ANN.dat", tools::writeProfile(block));
    PROFILE_RECORD record{};
    std::char_traits<char16_t>::copy(record.name, u"ANN", 4);
    std::copy(block.begin(), block.end(), record.block);
    PROFILE_setCurrent(&record);
    EXPECT_EQ(PROFILE_enterScriptsSuppressed(), 1);

    PROFILE_confirmDelete();
    ASSERT_NE(STANDIN_messageBoxCurrent(), nullptr);
    EXPECT_EQ(std::u16string(STANDIN_messageBoxCurrent()->title), u"ANN");
    answer(1);
    EXPECT_TRUE(std::filesystem::exists(saveFolder() / "ANN.dat"));

    PROFILE_confirmDelete();
    answer(0);
    EXPECT_FALSE(std::filesystem::exists(saveFolder() / "ANN.dat"));
    EXPECT_EQ(record.block[0], PROFILE_EMPTY_TEXT);
    EXPECT_EQ(record.block[1], 0u);
    EXPECT_EQ(record.block[2], PROFILE_NO_CHECKPOINT);
    EXPECT_EQ(PROFILE_takeChanged(), 1);
    EXPECT_EQ(PROFILE_enterScriptsSuppressed(), 0);

    PROFILE_confirmDelete();
    EXPECT_EQ(STANDIN_messageBoxCurrent(), nullptr) << "a profile without a level row is not offered for deletion";
}

}  // namespace
