// The profile page driven by keys over profile files in the user's folder: empty and saved
// slots, the picture of a saved level, starting a saved game from the front end, saving the
// game from the in-game pip and deleting the slot under the cursor.
#include "game/ui/profile_screen.h"
#include "base/files/environment.h"
#include "base/input/pad.h"
#include "base/input/window.h"
#include "base/system/app_info.h"
#include "base/text/name_hash.h"
#include "game/core/constants.h"
#include "game/core/game_state.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_table.h"
#include "game/player/player_fixture.h"
#include "game/ui/lay_object.h"
#include "game/ui/message_box.h"
#include "game/ui/options_screens.h"
#include "lib/profile_writer.h"
#include "lib/texture_file_writer.h"
#include "lib/ui_font_writer.h"
#include "lm/device/lm_engine_fixture.h"
#include "platform/window/window.h"
#include "question_box.h"
#include "screen_fixture.h"

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace screentest;

constexpr uint32_t kSlotRows[4] = {0xB13608A9u, 0x4D0C5478u, 0xED2B9D1Du, 0xFBD97407u};
constexpr uint32_t kSlotNames[3] = {0x48E077BBu, 0xA70D6036u, 0xFD01390Bu};
constexpr uint32_t kSlotPictures[3] = {0xA048F97Eu, 0x073FEAE6u, 0x7468132Bu};
constexpr uint32_t kInfo[3] = {0x11FEB8A9u, 0x448C2F67u, 0x0553020Cu};
constexpr uint32_t kHeading = 0xEA883E7Bu;

class ProfilePage : public FrontendPageTest {
protected:
    void SetUp() override {
        FrontendPageTest::SetUp();
        // The engine is open, with a font of solid boxes, so that the questions lay their
        // buttons out and the mouse answers them through the box's own hit test.
        D3D9SIM_resetConfig();
        lmtest::shownBoxes().clear();
        PLATFORM_setMessageBoxHandler(lmtest::recordBox);
        SYS_init();
        SYS_setRenderer("Lumora Engine", LMLIB_getRendererCallbacks());
        ASSERT_EQ(ENV_setValue("LM", "engine"), ENV_DONE);
        plantWhiteTexture("engine/default.wim");
        const SYS_VIDEOMODE_VALUES mode{{0, 0}, 640, 480, 32, SYS_VIDEO_ABORT_BOX};
        SYS_setVideoMode(&mode);
        lmtest::dropAppWindow();
        ASSERT_EQ(LMLIB_open(), 1);
        SYS_resetVideoMode();  // the mouse is read on a 640 x 480 window
        const tools::UiFont font =
            tools::makeBoxFont({u' ', u'?', u'D', u'E', u'L', u'N', u'O', u'S', u'T', u'Y'}, 8, 10, 8, 4, 128, 64);
        const std::vector<uint8_t> wff = tools::writeWff(font.image, font.table);
        writeHostFile("ui/fonts/impact.wff", std::string(wff.begin(), wff.end()));
        OPTIONS_reset();
        GAMEINST_create(&instance);
        GAMEINST_resetSaveRecord(&instance);
        GAME_STATE.instance = &instance;
        // Slot names in any case match the upper-cased names the folder lists.
        // With m02's three lines (its row's strings 22, 3 and 23).
        plantStrings({{453, u"ANN"},
                      {454, u"Bob"},
                      {455, u"CID"},
                      {456, u"Empty"},
                      {475, u"DELETE? " + boxtest::yesNo()},
                      {22, u"GAS"},
                      {3, u"DAY"},
                      {23, u"ONE"}});
        for (uint32_t id : kSlotRows) object(id);
        holdLevel(LEVEL_findByHash(NAMEID("m02"))->folder);
        for (uint32_t id : kSlotNames) text(id);
        for (uint32_t id : kInfo) text(id);
        for (uint32_t id : {0x26F320C4u, 0x4431ABF6u, 0xF36AF47Bu, kHeading}) text(id);
        for (uint32_t id : kSlotPictures) {
            LayObject* picture = object(id, "SHAPE");
            std::strcpy(picture->path, "ui\\profiles\\slot.wim");
        }
    }
    void TearDown() override {
        screen.reset();
        PROFILE_setCurrent(nullptr);
        GAME_STATE.instance = nullptr;
        GAMEINST_release(&instance);
        LEVEL_resetSelection();
        LEVEL_FLAGS.store(0);
        OPTIONS_reset();
        MSGBOX_destroyAll();
        if (LMLIB_isOpen()) LMLIB_close();
        PLATFORM_setMessageBoxHandler(nullptr);
        D3D9SIM_resetConfig();
        lmtest::dropAppWindow();
        FrontendPageTest::TearDown();
    }
    void open(bool inGame = false) {
        pip->nameId = inGame ? UI_INGAME_PIP : 0u;
        screen = std::make_unique<ProfileScreen>(&page, pip.get());
        enter();
    }
    void plantWhiteTexture(const std::string& relative) {
        const std::vector<uint8_t> white = tools::writeWim({tools::makeWimImage(
            tools::WimFormat::A8R8G8B8, 4, 4, false, 1, [](uint32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; })});
        writeHostFile(relative, std::string(white.begin(), white.end()));
    }
    ProfileScreen* profile() { return static_cast<ProfileScreen*>(screen.get()); }
    LayText* label(uint32_t id) { return static_cast<LayText*>(find(id)); }
    std::filesystem::path saved(const char* name) const { return userFolder() / "SaveGame" / name; }
    void plantProfile(const char* file, const tools::ProfileBlock& block) const {
        std::filesystem::create_directories(userFolder() / "SaveGame");
        const std::vector<uint8_t> bytes = tools::writeProfile(block);
        std::ofstream(saved(file), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A saved game on m02 at start point 2 with settings unlike the defaults.
    static tools::ProfileBlock savedGame() {
        tools::ProfileBlock block = tools::emptyProfileBlock();
        block[1] = NAMEID("m02");
        block[2] = 7;
        block[3] = 2;
        block[36] = 40;
        block[37] = 60;
        block[38] = 1;
        block[40] = 2u | (0u << 16);
        block[41] = std::bit_cast<uint32_t>(0.5f);
        return block;
    }

    GAMEINST instance{};
};

TEST_F(ProfilePage, EmptySlotsShowTheirNamesAndAcceptOnlyChoosesOne) {
    open();
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(label(kSlotNames[i])->stringId, 453 + i);
        EXPECT_STREQ(profile()->pictures[i], "");
        EXPECT_EQ(find(kSlotPictures[i])->colour[3], 0.0f);
    }
    EXPECT_EQ(label(kHeading)->stringId, 266u);
    EXPECT_EQ(label(kHeading)->flags & LAY_HIDDEN, 0u) << "the title shows whatever the controls";
    step({});
    EXPECT_EQ(label(kInfo[0])->stringId, PROFILE_EMPTY_TEXT);
    EXPECT_NE(find(kInfo[1])->flags & LAY_HIDDEN, 0u);
    step({kKeyAccept});
    EXPECT_EQ(PROFILE_current(), PROFILE_slot(0));
    EXPECT_EQ(PROFILE_hasSavedState(), 0);
    EXPECT_EQ(LEVEL_getCurrentRow(), nullptr);
    EXPECT_EQ(pip->finished, 0u);
    EXPECT_FALSE(std::filesystem::exists(saved("ANN.dat"))) << "choosing a slot saves nothing";
}

TEST_F(ProfilePage, ASavedSlotShowsItsLevelAndStartsItWithItsSettings) {
    plantProfile("ANN.dat", savedGame());
    tools::ProfileBlock other = savedGame();
    other[3] = 1;
    plantProfile("BOB.dat", other);
    plantWhiteTexture("ui/profiles/profile_m02_01.wim");
    plantProfile("ZED.dat", savedGame());  // no slot of this language is called ZED
    open();
    EXPECT_STREQ(profile()->pictures[0], "profile_m00_00") << "m02 has no picture for start point 2";
    EXPECT_STREQ(profile()->pictures[1], "profile_m02_01");
    EXPECT_STREQ(profile()->pictures[2], "");
    EXPECT_EQ(find(kSlotPictures[0])->colour[3], 1.0f);

    step({});
    const LEVEL_ROW* m02 = LEVEL_findByHash(NAMEID("m02"));
    EXPECT_EQ(label(kInfo[0])->stringId, m02->frontEndId);
    EXPECT_EQ(label(kInfo[2])->stringId, static_cast<uint32_t>(m02->frontEndValues[1]));
    EXPECT_EQ(find(kInfo[2])->flags & LAY_HIDDEN, 0u);

    step({kKeyAccept});
    EXPECT_EQ(LEVEL_getCurrentRow(), m02);
    EXPECT_EQ(LEVEL::StartPoint(), 2);
    EXPECT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_CHECKPOINT_RESTART, 0u);
    EXPECT_EQ(pip->finished, 1u);
    EXPECT_EQ(OPTIONS_firstVolume(), 40);
    EXPECT_EQ(OPTIONS_secondVolume(), 60);
    EXPECT_EQ(CONTROLS::GetInvertY(), 1);
    EXPECT_EQ(OPTIONS_get()->difficulty, 2);
    EXPECT_EQ(OPTIONS_get()->performance, 0);
    EXPECT_FLOAT_EQ(CONTROLS::GetMouseSensitivity(), 0.5f);
    EXPECT_EQ(PROFILE_hasSavedState(), 1);
    EXPECT_EQ(PROFILE_enterScriptsSuppressed(), 1);
    // The slot's checkpoint record becomes the game's, which the level start applies (the set-up's
    // weapons being ineffective under a saved state): a loaded game keeps its weapons.
    const tools::ProfileBlock annBlock = savedGame();
    for (uint32_t word = 0; word < GAMEINST_SAVE_WORDS; ++word) {
        EXPECT_EQ(instance.saveRecord[word], annBlock[PROFILE_WORD_CHECKPOINT + word]) << word;
    }
    // The profile's checkpoint record goes to player1: its health, raised to half the start value.
    const CONSTANTS_RECORD savedConstants = CONSTANTS;
    CONSTANTS.healthInitial = 100.0f;
    PLAYER* player = playertest::makePlayer1();
    ASSERT_NE(player, nullptr);
    player->health = 100.0f;
    EXPECT_EQ(PROFILE_applyCheckpoint(), 1);
    EXPECT_FLOAT_EQ(player->health, 50.0f) << "the checkpoint record reaches player1";
    EXPECT_EQ(PROFILE_current(), nullptr);
    EXPECT_EQ(PROFILE_applyCheckpoint(), 0) << "the profile is used once";
    PLAYER::DestroyAll();
    CONSTANTS = savedConstants;
}

TEST_F(ProfilePage, SettingsOutOfRangeAreClampedWhenRestored) {
    tools::ProfileBlock block = savedGame();
    block[36] = 250;
    block[37] = 0xFFFFFFF0u;
    block[40] = 0xFFFFu | (9u << 16);
    block[41] = std::bit_cast<uint32_t>(7.0f);
    PROFILE_restoreSettings(block.data());
    EXPECT_EQ(OPTIONS_firstVolume(), 100);
    EXPECT_EQ(OPTIONS_secondVolume(), 0);
    EXPECT_EQ(OPTIONS_get()->difficulty, 0);
    EXPECT_EQ(OPTIONS_get()->performance, 2);
    EXPECT_FLOAT_EQ(CONTROLS::GetMouseSensitivity(), 1.0f);
}

// The force-feedback word is the input layer's switch as it stands when the game is saved; a
// restore leaves the switch as the player set it on this machine.
TEST_F(ProfilePage, TheForceFeedbackWordFollowsTheSwitchAndARestoreLeavesIt) {
    const int savedSwitch = PAD_isVibrationEnabled();
    for (const int on : {0, 1}) {
        PAD_enableVibration(on);
        uint32_t words[PROFILE_WORDS] = {};
        words[39] = 7;
        PROFILE_storeSettings(words);
        EXPECT_EQ(words[39], static_cast<uint32_t>(on)) << "switch " << on;
        words[39] = 1u - static_cast<uint32_t>(on);
        PROFILE_restoreSettings(words);
        EXPECT_EQ(PAD_isVibrationEnabled() != 0, on != 0) << "switch " << on;
    }
    PAD_enableVibration(savedSwitch);
}

// A level started by a name the level table does not hold has no strings for its lines: they
// stay empty rather than show the tables' "not found".
TEST_F(ProfilePage, InTheGameALevelTheTableDoesNotHoldLeavesItsLinesEmpty) {
    LEVEL_startByName("places/sample/s01");
    open(true);
    for (uint32_t line : {0x26F320C4u, 0x4431ABF6u, 0xF36AF47Bu}) {
        EXPECT_NE(label(line)->flags & LAY_HIDDEN, 0u) << std::hex << line;
    }
}

TEST_F(ProfilePage, InTheGameAcceptSavesTheCurrentGameIntoTheSlot) {
    LEVEL_start(LEVEL_findByHash(NAMEID("m02")), 1);
    instance.saveRecord[0] = 3;
    instance.saveRecord[1] = 4;
    OPTIONS_setVolumes(55, 66);
    // The page's loader hides the pads' first button text, whose name id the heading has, with
    // the keyboard and mouse: the title shows all the same.
    find(kHeading)->flags |= LAY_HIDDEN;
    open(true);
    EXPECT_EQ(label(kHeading)->stringId, 265u);
    EXPECT_EQ(label(kHeading)->flags & LAY_HIDDEN, 0u);
    EXPECT_EQ(label(0x26F320C4u)->stringId, LEVEL_findByHash(NAMEID("m02"))->frontEndId);
    for (uint32_t line : {0x26F320C4u, 0x4431ABF6u, 0xF36AF47Bu}) {
        EXPECT_EQ(label(line)->flags & LAY_HIDDEN, 0u) << std::hex << line << ": the level's lines show";
    }
    step({kKeyRaise});
    step({kKeyAccept});
    ASSERT_TRUE(std::filesystem::exists(saved("Bob.dat")));
    uint32_t words[PROFILE_WORDS] = {};
    ASSERT_EQ(PROFILE_load(u"BOB", words), 1);
    EXPECT_EQ(words[1], NAMEID("m02"));
    EXPECT_EQ(words[2], 3u);
    EXPECT_EQ(words[3], 4u);
    EXPECT_EQ(words[36], 55u);
    EXPECT_EQ(words[37], 66u);
    EXPECT_EQ(words[40], 1u | (2u << 16));
    EXPECT_EQ(PROFILE_slot(1)->block[1], NAMEID("m02")) << "the slot is read again after the write";
    EXPECT_STREQ(profile()->pictures[1], "profile_m00_00");
}

// What the pause page's leave box asks for: the game into the current profile, saved. A save
// that failed forgets the profile; one whose question cannot be asked now wrote nothing and
// lost nothing, so the profile stays for the next try.
TEST_F(ProfilePage, StoringTheGameSavesTheCurrentProfileAndOnlyAFailedSaveForgetsIt) {
    enum Situation { kNewFile, kExistingFile, kNoRoomForTheQuestion, kQuestionAlreadyOpen, kFolderUnusable };
    struct Case {
        const char* what;
        Situation situation;
        bool kept;
        bool written;
    } cases[] = {
        {"a new file", kNewFile, true, true},
        {"an existing file: the question is asked", kExistingFile, true, false},
        {"no room for the question", kNoRoomForTheQuestion, true, false},
        {"another question already open", kQuestionAlreadyOpen, true, false},
        {"a save folder that cannot be made", kFolderUnusable, false, false},
    };
    const LEVEL_ROW* m02 = LEVEL_findByHash(NAMEID("m02"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MSGBOX_destroyAll();
        std::filesystem::remove_all(userFolder() / "SaveGame");
        const tools::ProfileBlock before = tools::emptyProfileBlock();
        if (c.situation == kFolderUnusable) {
            std::ofstream(userFolder() / "SaveGame") << "a file where the folder goes";
        } else if (c.situation != kNewFile) {
            plantProfile("CID.dat", before);
        }
        LEVEL_start(m02, 1);
        instance.saveRecord[0] = 5;
        open(true);
        PROFILE_setCurrent(PROFILE_slot(2));
        if (c.situation == kQuestionAlreadyOpen) {
            PROFILE_storeGame();
            ASSERT_NE(MSGBOX_first(), nullptr);
        }
        const MessageBox* asked = MSGBOX_first();
        {
            std::optional<boxtest::NoRoomForABox> noRoom;
            if (c.situation == kNoRoomForTheQuestion) noRoom.emplace();
            PROFILE_storeGame();
        }
        EXPECT_EQ(PROFILE_current(), c.kept ? PROFILE_slot(2) : nullptr);
        if (c.situation == kExistingFile) {
            EXPECT_NE(MSGBOX_first(), nullptr);
        } else if (c.situation == kQuestionAlreadyOpen) {
            EXPECT_EQ(MSGBOX_first(), asked);
            ASSERT_NE(asked, nullptr);
            EXPECT_EQ(asked->next, nullptr) << "one question";
        } else {
            EXPECT_EQ(MSGBOX_first(), nullptr);
        }
        if (c.situation == kFolderUnusable) continue;
        uint32_t words[PROFILE_WORDS] = {};
        ASSERT_EQ(PROFILE_load(u"CID", words), 1);
        EXPECT_EQ(words[1], c.written ? m02->nameId : before[1]);
        EXPECT_EQ(words[2], c.written ? 5u : before[2]);
    }
    MSGBOX_destroyAll();
}

TEST_F(ProfilePage, TheDeleteActionRemovesTheSlotUnderTheCursorAfterYes) {
    plantProfile("ANN.dat", savedGame());
    plantProfile("BOB.dat", savedGame());
    open();
    step({kKeyRaise});  // the slots run across the page
    step({kKeyDelete});
    MessageBox* box = MSGBOX_current();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(std::u16string(box->title), u"Bob");
    EXPECT_EQ(box->next, nullptr);
    ASSERT_EQ(box->buttonCount, 2);
    // The box's frames: the first one asks and nothing is pressed; then a click on yes.
    boxtest::mouseOnButton(box, 0, false);
    EXPECT_TRUE(std::filesystem::exists(saved("BOB.dat"))) << "nothing pressed: no answer";
    EXPECT_EQ(box->hovered, 0);
    boxtest::mouseOnButton(box, 0, true);
    EXPECT_EQ(MSGBOX_current(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(saved("BOB.dat")));
    EXPECT_TRUE(std::filesystem::exists(saved("ANN.dat")));
    step({});
    EXPECT_EQ(PROFILE_slot(1)->block[1], 0u);
    EXPECT_STREQ(profile()->pictures[1], "");
    EXPECT_EQ(PROFILE_slot(0)->block[1], NAMEID("m02"));
}

}  // namespace

namespace {

// Damaged saves (a wrong check sum, cut short, empty): each slot shows empty, each file is named
// once however often the page is entered, and each stays on the disk as it was. Only choosing the
// slot in the game writes over it, and that asks first.
TEST_F(ProfilePage, ADamagedSaveIsNamedOnceItsSlotShownEmptyAndItsFileKept) {
    plantProfile("ANN.dat", savedGame());
    std::vector<uint8_t> badCrc = tools::writeProfile(savedGame(), tools::ProfileVariant::BadCrc);
    std::vector<uint8_t> cut = tools::writeProfile(savedGame(), tools::ProfileVariant::Short);
    const struct {
        const char* file;
        std::vector<uint8_t> bytes;
    } damaged[] = {{"ANN.dat", badCrc}, {"Bob.dat", cut}, {"CID.dat", {}}};
    for (const auto& d : damaged) {
        std::ofstream(saved(d.file), std::ios::binary)
            .write(reinterpret_cast<const char*>(d.bytes.data()), static_cast<std::streamsize>(d.bytes.size()));
    }
    testing::internal::CaptureStderr();
    open();
    open();
    const std::string said = testing::internal::GetCapturedStderr();
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(damaged[i].file);
        const std::string line = (userFolder() / "SaveGame").string() + "/" + damaged[i].file +
                                 " is damaged; its slot is shown empty and the file is kept";
        const size_t first = said.find(line);
        EXPECT_NE(first, std::string::npos) << said;
        EXPECT_EQ(said.find(line, first + 1), std::string::npos) << "said once\n" << said;
        EXPECT_EQ(PROFILE_slot(i)->block[1], 0u);
        EXPECT_STREQ(profile()->pictures[i], "");
    }
    // Choosing another slot and storing the game there leaves the damaged ones alone.
    LEVEL_start(LEVEL_findByHash(NAMEID("m02")), 1);
    PROFILE_setCurrent(PROFILE_slot(2));
    PROFILE_storeGame();  // CID.dat exists, so the save asks; nobody answers
    for (const auto& d : damaged) {
        std::ifstream in(saved(d.file), std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), d.bytes)
            << d.file;
    }
    EXPECT_NE(MSGBOX_first(), nullptr) << "writing over a damaged save is the player's choice";
}

}  // namespace
