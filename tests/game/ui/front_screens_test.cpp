// The front end's own screens driven by keys on a fake millisecond clock: the legal pages and
// the background level they wait for, the main menu's start and quit, the level select's
// carousel, and the pause page's resume and its leave question.
#include "game/ui/front_screens.h"
#include "base/files/environment.h"
#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/core/call_trace.h"
#include "game/core/game_state.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_table.h"
#include "game/ui/lay_object.h"
#include "game/ui/level_select.h"
#include "game/ui/message_box.h"
#include "game/ui/pause_screen.h"
#include "game/ui/profile_screen.h"
#include "game/ui/screen_objects.h"
#include "game/ui/string_db.h"
#include "lib/tdb_writer.h"
#include "screen_fixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace screentest;

// Read by the clock lambda that FrontScreens::SetUp installs. The lambda captures nothing, so the
// value has to live at file scope. SetUp does not reset it; a fixture whose screens depend on time
// sets its own start value, as LegalPages does.
uint32_t g_fakeMs = 0;
int g_pauseCalls = 0;
// Starts at -1 so that a resume, which passes 0, can be told from a hook that was not called.
int32_t g_pausedTo = -1;
// Filled by the call observer in EntriesPushTheirPages, whose lambda captures nothing and so needs
// a vector at file scope. It keeps its contents until cleared, so each case clears it first.
std::vector<std::string> uitestCalls;

class FrontScreens : public FrontendPageTest {
protected:
    void SetUp() override {
        FrontendPageTest::SetUp();
        LEVEL_resetSelection();
        FRONTEND_resetRun();
        FRONTEND_setClock([] { return g_fakeMs; });
        g_pauseCalls = 0;
        g_pausedTo = -1;
        // The pause hook only records its argument and does not touch GAME_STATE.paused. A page
        // can therefore be told to resume several times in one test and each call is counted.
        FRONTEND_setGameHooks(FRONTEND_GAME_HOOKS{[](int32_t value) {
                                                      g_pauseCalls += 1;
                                                      g_pausedTo = value;
                                                  },
                                                  nullptr, nullptr});
        // The whole record is wiped before the instance is created and hooked in below. Wiping it
        // later would drop the instance pointer again.
        GAME_STATE = GAME_STATE_RECORD{};
        GAMEINST_create(&instance);
        GAMEINST_resetSaveRecord(&instance);
        GAME_STATE.instance = &instance;
        // The data tree holds every row's level but the third's (m26): its set-up file.
        for (int32_t r = 0; r < LEVEL_ROW_COUNT; ++r) {
            if (r != kMissingRow) holdLevel(LEVEL_rowByIndex(r)->folder);
        }
    }
    // The screen goes first, while the page, the pip and the game instance it may use still exist.
    // GAME_STATE lets go of the instance before it is released, so the global does not point at a
    // dead one. The selection, the run state, the hooks and the carousel's place are globals that
    // outlive the fixture and are put back for the next test.
    void TearDown() override {
        screen.reset();
        PROFILE_setCurrent(nullptr);
        GAME_STATE.instance = nullptr;
        GAMEINST_release(&instance);
        GAME_STATE = GAME_STATE_RECORD{};
        FRONTEND_setGameHooks(FRONTEND_GAME_HOOKS{});
        FRONTEND_resetRun();
        LEVEL_resetSelection();
        *LEVELSELECT_state() = LEVELSELECT_STATE{0, 0.0f};
        FrontendPageTest::TearDown();
    }
    // An id with no object counts as not shown. EXPECT_FALSE(shown(id)) therefore proves hiding
    // only if the fixture created that object.
    bool shown(uint32_t id) {
        const LayObject* o = find(id);
        return o != nullptr && (o->flags & LAY_HIDDEN) == 0;
    }
    // Zero-based, so this is the third row. Tests use it to check that a level without its files
    // can be neither offered nor started.
    static constexpr int32_t kMissingRow = 2;
    GAMEINST instance{};
};

// --- Legal pages -------------------------------------------------------------------------------

class LegalPages : public FrontScreens {
protected:
    // The objects must be on the page before the screen is built over them. The clock is set first
    // too, because the first page's time counts from 1000: it is still up at 6000 and gone at
    // 6001.
    void SetUp() override {
        FrontScreens::SetUp();
        for (const char* name : {"leg1", "leg2", "background", "logo"}) object(NAMEID(name));
        g_fakeMs = 1000;
        screen = std::make_unique<LegalScreen>(&page, pip.get());
    }
    LegalScreen* legal() { return static_cast<LegalScreen*>(screen.get()); }
};

// The first page starts at 1000, so the key at 1900 comes 900 ms in and is ignored, while the one
// at 2100 comes 1100 ms in and ends it. The second page counts from that moment: its deadline is
// 2100 + 4000 = 6100, the key at 3000 is again 900 ms in, and the one at 3200 ends it.
TEST_F(LegalPages, AKeyEndsAPageOnlyAfterItsFirstSecond) {
    EXPECT_TRUE(shown(NAMEID("leg1")));
    EXPECT_FALSE(shown(NAMEID("logo")));
    // This frame runs before the flags are set by hand. The store below replaces the whole flag
    // word, so a request standing in it gives way to the loading bit alone.
    step({});
    // The background's load is taken up: the pages run.
    LEVEL_FLAGS.store(LEVEL_FLAG_LOADING);
    g_fakeMs = 1900;
    step({kKeyAccept});
    EXPECT_EQ(legal()->phase, 0) << "a key in the first second does not skip";
    g_fakeMs = 2100;
    step({kKeyAccept});
    ASSERT_EQ(legal()->phase, 1);
    EXPECT_FLOAT_EQ(legal()->deadline, 6100.0f);
    EXPECT_TRUE(shown(NAMEID("logo")));
    EXPECT_TRUE(shown(NAMEID("background")));
    EXPECT_FALSE(shown(NAMEID("leg2")));
    g_fakeMs = 3000;
    step({kKeyAccept});
    EXPECT_EQ(legal()->phase, 1);
    g_fakeMs = 3200;
    step({kKeyAccept});
    EXPECT_EQ(legal()->phase, 2);
    EXPECT_EQ(FRONTEND_splashShown(), 1);
    EXPECT_EQ(GAME_STATE.loadingAllowed, 1) << "the background level may load once the splash is over";
}

// A page ends only once the clock has passed its deadline, not when it equals it: 6000 keeps the
// first page and 6001 ends it. The second page's 4000 ms count from the actual change at 6001, not
// from the planned 6000, so 10001 keeps it and 10002 ends it.
TEST_F(LegalPages, WithoutKeysEachPageRunsItsTime) {
    LEVEL_FLAGS.store(LEVEL_FLAG_RUNNING);
    g_fakeMs = 6000;
    step({});
    EXPECT_EQ(legal()->phase, 0);
    g_fakeMs = 6001;
    step({});
    EXPECT_EQ(legal()->phase, 1);
    g_fakeMs = 10001;
    step({});
    EXPECT_EQ(legal()->phase, 1);
    g_fakeMs = 10002;
    step({});
    EXPECT_EQ(legal()->phase, 2);
}

TEST_F(LegalPages, ThePagesWaitWhileTheBackgroundLoadIsPendingAndRunWhenItWasDropped) {
    // Far beyond the first page's deadline of 6000 and with a key down, so only the pending
    // background load can be what holds the page.
    g_fakeMs = 20000;
    step({kKeyAccept});
    EXPECT_EQ(legal()->phase, 0) << "m01 is asked for but neither loads nor runs";
    const LEVEL_ROW* current = LEVEL_getCurrentRow();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->nameId, NAMEID("m01"));
    EXPECT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_FRONTEND_BACKGROUND, 0u);
    EXPECT_NE(FRONTEND_getState() & FRONTEND_STATE_BACKGROUND, 0u);
    // A load that failed leaves no request behind: the timers run.
    LEVEL_FLAGS.store(0);
    // No key is needed, since the deadline is long past. The frame moves on by one page only,
    // because the second page's time starts now, at 20000.
    step({});
    EXPECT_EQ(legal()->phase, 1);
}

// --- Language ----------------------------------------------------------------------------------

class LanguagePage : public FrontScreens {
protected:
    // Each planted table holds one string: its id, 100 + i, tells which database it came from, and
    // its text tells which language. A lookup of 101 that gives "en " therefore proves that the
    // second database was read in English. The TEXT folder has to be set to the one plantTable
    // writes to, or the tables would not be found.
    void SetUp() override {
        FrontScreens::SetUp();
        ASSERT_EQ(ENV_setValue("TEXT", "ui/text"), ENV_DONE);
        TEXTDB_setKeyboardLanguageId(0x0407);  // a German keyboard
        language_ = TEXTDB_getLanguage();
        TEXTDB_setLanguage(0);
        for (const char* language : {"English", "French"}) {
            const std::u16string tag = language[0] == 'E' ? u"en " : u"fr ";
            for (int i = 0; i < STRDB_DATABASE_COUNT; ++i) {
                plantTable(std::string(STRDB_DATABASES[i]) + "_" + language, {{static_cast<uint32_t>(100 + i), tag}});
            }
        }
        // Both keyboard tables define id 1 with different texts, so the text that comes back shows
        // which of the two was loaded.
        plantTable("KEYBOARD_German", {{1, u"de Escape"}});
        plantTable("KEYBOARD_English", {{1, u"en Escape"}});
        for (const char* name : {"english", "french", "spanish"}) object(NAMEID(name));
        // Set by hand, with no pages pushed, so that going back shows as a drop to 1.
        pip->depth = 2;
        screen = std::make_unique<LanguageScreen>(&page, pip.get());
    }
    void TearDown() override {
        TEXTDB_setKeyboardLanguageId(0);
        // A language chosen here would have later pages look for its tables and fonts.
        TEXTDB_setLanguage(language_);
        FrontScreens::TearDown();
    }
    int32_t language_ = 0;
    // Writes a real .tdb file below the folder that SetUp gives as TEXT, so the strings go through
    // the ordinary loading path instead of being put in memory.
    void plantTable(const std::string& name, const std::vector<tools::TdbString>& strings) {
        const std::vector<uint8_t> bytes = tools::writeTdb(strings);
        writeHostFile("ui/text/" + name + ".tdb", std::string(bytes.begin(), bytes.end()));
    }
    // Copies unit by unit up to the terminating zero. A null result becomes an empty string, so a
    // missing text fails the comparison instead of crashing the test.
    static std::u16string get(uint32_t id) {
        const WCHAR* text = STRDB_get(id);
        std::u16string out;
        for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char16_t>(*text));
        return out;
    }
};

TEST_F(LanguagePage, ThePageReadsEnglishAndChoosingFrenchLoadsItsTablesAndGoesBack) {
    enter();
    EXPECT_EQ(get(101), u"en ") << "the English menus are the main table while the page shows";
    step({kKeyNext});
    // The second argument is the frame's time. With 0 the accept must be ignored, and the same key
    // in the next frame, which has time, makes the choice.
    step({kKeyAccept}, 0.0f);
    EXPECT_EQ(TEXTDB_getLanguage(), 0) << "no choice without time";
    step({kKeyAccept});
    EXPECT_EQ(TEXTDB_getLanguage(), 1);
    EXPECT_EQ(get(100), u"fr ") << "French GLOBAL is the main table";
    // Id 113 is the string planted for i = 13, the fourteenth database, so the tables far down the
    // list changed language as well and not just the main one.
    EXPECT_EQ(get(113), u"fr ");
    EXPECT_EQ(STRDB_extraCount(), 14u);
    EXPECT_EQ(get(1), u"de Escape") << "the keyboard table follows the layout, not the text";
    EXPECT_EQ(pip->depth, 1u);
}

// --- Main menu ---------------------------------------------------------------------------------

class MainMenu : public FrontScreens {
protected:
    void SetUp() override {
        FrontScreens::SetUp();
        for (const char* name : {"resumegame", "savegame", "levelselect", "options", "quit"}) object(NAMEID(name));
        object(NAMEID("version"));
        plantStrings({{56, u"QUIT?"}, {144, u"SURE?"}, {500, u"\xE000 YES \xE001 NO"}});
        screen = std::make_unique<MainScreen>(&page, pip.get());
        enter();
    }
    // Index is the entry's place in the menu: 0 starts or resumes, 1 to 3 open the profile, level
    // select and options pages, and 4 asks to quit. The cast holds only while screen is the
    // MainScreen that SetUp built.
    void choose(uint32_t index) {
        MENU_select(&static_cast<MainScreen*>(screen.get())->style, index);
        step({kKeyAccept});
    }
};

TEST_F(MainMenu, WithoutALevelRunningThePageIsClearAndTheVersionHidden) {
    EXPECT_FLOAT_EQ(page.lay.alpha, 0.0f);
    EXPECT_FALSE(shown(NAMEID("version")));
    // One frame after the flag changes is enough: the page takes its alpha from the running flag
    // during the step, without being entered again.
    LEVEL_FLAGS.store(LEVEL_FLAG_RUNNING);
    step({});
    EXPECT_FLOAT_EQ(page.lay.alpha, 1.0f);
}

TEST_F(MainMenu, StartWithoutAProfileStartsTheFirstRowAndClosesTheFrontEnd) {
    // The background level is selected first so that its state bit is set and Start has something
    // to clear; otherwise the check on FRONTEND_STATE_BACKGROUND below would prove nothing.
    FRONTEND_selectBackgroundLevel();
    choose(0);
    EXPECT_EQ(LEVEL_getCurrentRow(), LEVEL_rowByIndex(0));
    EXPECT_EQ(pip->finished, 1u);
    EXPECT_EQ(FRONTEND_getState() & FRONTEND_STATE_BACKGROUND, 0u);
    EXPECT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_LOAD_REQUESTED, 0u);
}

TEST_F(MainMenu, StartWithAProfileStartsItsSavedLevel) {
    PROFILE_RECORD* slot = PROFILE_slot(0);
    // The profile stores the level's name id, not a row index, so Start has to look the row up:
    // m19 is row 1.
    slot->block[PROFILE_WORD_LEVEL] = NAMEID("m19");
    PROFILE_setCurrent(slot);
    choose(0);
    EXPECT_EQ(LEVEL_getCurrentRow(), LEVEL_rowByIndex(1));
    EXPECT_EQ(pip->finished, 1u);
    // The slot belongs to the profile module and outlives the test. TearDown only detaches the
    // current profile, so the word is cleared here to keep the saved level out of later tests.
    slot->block[PROFILE_WORD_LEVEL] = 0;
}

// A profile whose level the data tree does not hold: Start names it and starts nothing; the main
// menu stays with its pip.
TEST_F(MainMenu, StartOfALevelTheTreeDoesNotHoldStartsNothingAndTheMenuStays) {
    PROFILE_RECORD* slot = PROFILE_slot(0);
    slot->block[PROFILE_WORD_LEVEL] = LEVEL_rowByIndex(kMissingRow)->nameId;
    PROFILE_setCurrent(slot);
    choose(0);
    // SetUp's reset left no current row, so null means the refused start did not select the row
    // either.
    EXPECT_EQ(LEVEL_getCurrentRow(), nullptr);
    EXPECT_EQ(pip->finished, 0u);
    EXPECT_EQ(LEVEL_FLAGS.load() & LEVEL_FLAG_LOAD_REQUESTED, 0u);
    slot->block[PROFILE_WORD_LEVEL] = 0;
}

TEST_F(MainMenu, EntriesPushTheirPages) {
    const struct {
        uint32_t entry;
        const char* page;
    } cases[] = {{1, "Profile"}, {2, "LevelSelect"}, {3, "Options"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        uitestCalls.clear();
        GAME_setCallObserver([](const char* step, float) { uitestCalls.emplace_back(step); });
        choose(c.entry);
        // Removed before the result is checked, so nothing that runs after the choice adds to the
        // list.
        GAME_setCallObserver(nullptr);
        EXPECT_NE(std::find(uitestCalls.begin(), uitestCalls.end(), c.page), uitestCalls.end());
    }
}

// The box is fed directly, with keys() setting the input and MSGBOX_update reading it, without a
// page step. Unlike the pages, it takes an answer in a frame of zero time. The first round ends
// with a refusal and the second with an accept, so the quit bit can come only from the accept.
TEST_F(MainMenu, QuitAsksAndOnlyAcceptQuits) {
    SETTINGS_get()->keyboard = 0;
    choose(4);
    ASSERT_NE(MSGBOX_current(), nullptr);
    EXPECT_EQ(GAME_STATE.quit, 0u);
    keys({kKeyNext});
    MSGBOX_update(0.0f);
    EXPECT_NE(MSGBOX_current(), nullptr) << "another key keeps the question";
    keys({kKeyBack});
    MSGBOX_update(0.0f);
    EXPECT_EQ(MSGBOX_current(), nullptr);
    EXPECT_EQ(GAME_STATE.quit, 0u);
    // Releases the back key before the question is asked again, so that it cannot count as an
    // answer to the new box.
    keys({});
    choose(4);
    keys({kKeyAccept});
    MSGBOX_update(0.0f);
    EXPECT_EQ(MSGBOX_current(), nullptr);
    EXPECT_EQ(GAME_STATE.quit & GAME_QUIT_PROGRAM, GAME_QUIT_PROGRAM);
}

// --- Level select ------------------------------------------------------------------------------

constexpr int32_t kPictureRows = 15;

class LevelCarousel : public FrontScreens {
protected:
    void SetUp() override {
        FrontScreens::SetUp();
        for (const char* name : {"arrowleft", "arrowright", "level", "pc_button1"}) object(NAMEID(name));
        for (const char* name :
             {"leveltext1", "leveltext2", "leveltext", "leveltext4", "leveltext5", "leveldate", "levelname"}) {
            text(NAMEID(name));
        }
        // The pictures of the last two rows are left out: the placing pass does not hide them, so
        // a layout never shows them before they are reached.
        for (int32_t r = 0; r < kPictureRows; ++r) object(LEVEL_rowByIndex(r)->nameId, "SHAPE");
    }
    // The argument is a row index, not a count: 0 means only the first row is reached, 3 means the
    // fourth is. It is given before the screen is built, so the carousel is made with the right
    // reach. Rows whose level is missing are then left out, so open(3) gives three places.
    void open(uint32_t furthest) {
        LEVEL_offerFurthestIndex(furthest);
        screen = std::make_unique<LevelSelect>(&page, pip.get());
        enter();
    }
    // Frames with no key until the carousel stands still.
    void settle() {
        // A fixed number of frames with no early exit. If the turning were slowed until it needed
        // more than 40 steps, the checks that follow a settle would see a carousel still moving.
        for (int i = 0; i < 40; ++i) step({});
    }
    int shownPictures() {
        int count = 0;
        for (int32_t r = 0; r < kPictureRows; ++r) count += shown(LEVEL_rowByIndex(r)->nameId) ? 1 : 0;
        return count;
    }
};

// The row reached is both the first and the last place, so a step either way must leave the index
// at 0.
TEST_F(LevelCarousel, WithOnlyTheFirstRowReachedTheArrowsDoNothingAndOnePictureShows) {
    open(0);
    step({kKeyRaise});
    settle();
    EXPECT_EQ(LEVELSELECT_state()->index, 0);
    step({kKeyLower});
    settle();
    EXPECT_EQ(LEVELSELECT_state()->index, 0);
    EXPECT_EQ(shownPictures(), 1);
    EXPECT_TRUE(shown(LEVEL_rowByIndex(0)->nameId));
    EXPECT_EQ(UI_textIdOf(find(NAMEID("levelname"))), LEVEL_rowByIndex(0)->frontEndId);
}

// Six presses are more than the three places need, so the extra ones test the stop at each end.
// Row 4 has both its picture and its level files here, so only the reach of 3 can keep it hidden.
TEST_F(LevelCarousel, SteppingStopsAtTheFurthestRowAndAtZero) {
    open(3);
    for (int i = 0; i < 6; ++i) {
        step({kKeyRaise});
        settle();
    }
    EXPECT_EQ(LEVELSELECT_state()->index, 2) << "row 3 at the third place: the tree lacks row 2";
    EXPECT_TRUE(shown(LEVEL_rowByIndex(3)->nameId));
    EXPECT_FALSE(shown(LEVEL_rowByIndex(4)->nameId)) << "a row not reached never shows";
    for (int i = 0; i < 6; ++i) {
        step({kKeyLower});
        settle();
    }
    EXPECT_EQ(LEVELSELECT_state()->index, 0);
    EXPECT_FLOAT_EQ(LEVELSELECT_state()->position, 0.0f);
}

TEST_F(LevelCarousel, AcceptDoesNothingWhileTheCarouselTurns) {
    SETTINGS_get()->keyboard = 0;
    // Row 2 is the missing one, so the places are rows 0 and 1. One press heads for place 1, and
    // after a single frame the position is still short of 1.0.
    open(2);
    step({kKeyRaise});
    EXPECT_NE(LEVELSELECT_state()->position, 1.0f);
    EXPECT_FALSE(shown(NAMEID("level"))) << "the start shows only once the carousel stands";
    step({kKeyAccept});
    EXPECT_EQ(LEVEL_getCurrentRow(), nullptr);
    EXPECT_EQ(pip->finished, 0u);
    settle();
    EXPECT_TRUE(shown(NAMEID("level")));
    EXPECT_EQ(LEVELSELECT_state()->index, 1);
}

// A row whose level the data tree does not hold is not offered: with the fourth row reached, the
// carousel's places are rows 0, 1 and 3, each under its own texts, and stepping right from the
// second place starts the fourth row. A tree without the first row's level offers nothing to start.
TEST_F(LevelCarousel, OnlyRowsWhoseLevelTheTreeHoldsAreOfferedEachUnderItsOwnTexts) {
    SETTINGS_get()->keyboard = 0;
    open(3);
    const int32_t places[] = {0, 1, 3};
    for (int32_t place = 0; place < 3; ++place) {
        SCOPED_TRACE(place);
        settle();
        const LEVEL_ROW* row = LEVEL_rowByIndex(places[place]);
        EXPECT_EQ(LEVELSELECT_state()->index, place);
        EXPECT_EQ(UI_textIdOf(find(NAMEID("levelname"))), row->frontEndId);
        EXPECT_EQ(UI_textIdOf(find(NAMEID("leveltext"))), FRONTEND_levelText(row, 2));
        EXPECT_TRUE(shown(row->nameId));
        EXPECT_FALSE(shown(LEVEL_rowByIndex(kMissingRow)->nameId));
        // No step after the last place: the press below the loop then tests going past the end on
        // its own.
        if (place < 2) step({kKeyRaise});
    }
    step({kKeyRaise});
    settle();
    EXPECT_EQ(LEVELSELECT_state()->index, 2) << "the last place offered";
    // The first start also starts the scene loader, and a start asked while it comes up is dropped.
    for (int i = 0; i < 200 && LEVEL_getCurrentRow() == nullptr; ++i) {
        step({kKeyAccept});
        step({});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(LEVEL_getCurrentRow(), LEVEL_rowByIndex(3));
    EXPECT_EQ(pip->finished, 1u);

    // The first half left a current row, a finished pip and a carousel at place 2. All three are
    // cleared, or the last checks would see the earlier start instead of the refused one.
    LEVEL_resetSelection();
    pip->finished = 0;
    *LEVELSELECT_state() = LEVELSELECT_STATE{0, 0.0f};
    // Taking away the set-up file is what makes the tree lack the level. It is done before open
    // builds the new carousel, which then has no row to offer.
    std::filesystem::remove(dataRoot() / LEVEL_rowByIndex(0)->folder / "setup.ini");
    open(0);
    settle();
    step({kKeyAccept});
    EXPECT_FALSE(shown(LEVEL_rowByIndex(0)->nameId));
    EXPECT_EQ(LEVEL_getCurrentRow(), nullptr);
    EXPECT_EQ(pip->finished, 0u);
}

// Positions, scales and layers of the pictures half-way between two rows, from the carousel's
// circle: angle ((k - 0.5) x 0.2 + 1) pi, depth 200 cos + 400, scale 200 / depth.
TEST_F(LevelCarousel, PlacesHalfWayBetweenTwoRowsFollowTheCircle) {
    // The x values fit 256 - 210 sin(angle), and the layers fit 100 + 100 x scale, rounded. For k
    // = 0 the angle is 0.9 pi: depth 400 - 190.21 = 209.79, scale 200 / 209.79 = 0.9533, x = 256 -
    // 64.89 = 191.11 and layer 195. The rows for k and 1 - k mirror each other around x = 256,
    // since half-way between two rows both are equally near.
    const struct {
        int32_t k;
        float x, z, scale;
        uint32_t layer;
    } cases[] = {
        {-2, 46.0f, 400.0f, 0.5f, 150},
        {-1, 86.1064f, 282.4429f, 0.708108f, 171},
        {0, 191.1064f, 209.7887f, 0.953340f, 195},
        {1, 320.8936f, 209.7887f, 0.953340f, 195},
        {2, 425.8936f, 282.4429f, 0.708108f, 171},
        {3, 466.0f, 400.0f, 0.5f, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        LEVELSELECT_PLACE place{};
        ASSERT_TRUE(LEVELSELECT_place(c.k, 0.5f, &place));
        EXPECT_NEAR(place.x, c.x, 1e-3f);
        EXPECT_FLOAT_EQ(place.y, 196.0f);
        EXPECT_NEAR(place.z, c.z, 1e-3f);
        EXPECT_NEAR(place.scale, c.scale, 1e-5f);
        // Alpha falls with the square of the scale, so the outermost pictures at scale 0.5 are
        // drawn at 0.25.
        EXPECT_NEAR(place.alpha, c.scale * c.scale, 1e-5f);
        EXPECT_EQ(place.layer, c.layer);
    }
    // Settled on a row, the picture three ahead is on the far side (scale 0.433) and hidden.
    LEVELSELECT_PLACE far{};
    // The two sides are not alike when settled. For k = 3 the angle is 1.6 pi and the depth 461.8,
    // beyond the 400 that is still shown half-way; for k = -2 it is 0.6 pi and the depth 338.2,
    // which stays visible.
    EXPECT_FALSE(LEVELSELECT_place(3, 0.0f, &far));
    EXPECT_TRUE(LEVELSELECT_place(-2, 0.0f, &far));
}

// --- Pause page --------------------------------------------------------------------------------

class PausePage : public FrontScreens {
protected:
    void SetUp() override {
        FrontScreens::SetUp();
        for (const char* name : {"resumegame", "savegame", "restartgame", "options", "quit"}) object(NAMEID(name));
        // The two prompts differ by the SAVE choice, which only 500 offers. String 453 also
        // matters outside the texts: the leave test expects the first slot's file to be called
        // ANN.dat.
        plantStrings({{20, u"RESTART?"},
                      {56, u"LEAVE?"},
                      {144, u"SURE?"},
                      {453, u"ANN"},
                      {454, u"BOB"},
                      {455, u"CID"},
                      {456, u"Empty"},
                      {500, u"\xE000 YES \xE001 NO \xE002 SAVE"},
                      {501, u"\xE000 YES \xE001 NO"}});
        GAME_STATE.paused = 1;
        screen = std::make_unique<PauseScreen>(&page, pip.get());
        enter();
    }
    void choose(uint32_t index) {
        MENU_select(&static_cast<PauseScreen*>(screen.get())->style, index);
        step({kKeyAccept});
    }
};

// The key that paused (a pad's START is no back button) resumes as back does.
TEST_F(PausePage, BackThePauseKeyOrResumeClearsThePause) {
    // Back, the resume entry and the pause key each add one call, which gives 1, 2 and 3. The
    // zero-time frames after them must leave the count at 3.
    step({kKeyBack});
    EXPECT_EQ(g_pauseCalls, 1);
    EXPECT_EQ(g_pausedTo, 0);
    choose(0);
    EXPECT_EQ(g_pauseCalls, 2);
    step({kKeyPause});
    EXPECT_EQ(g_pauseCalls, 3);
    EXPECT_EQ(g_pausedTo, 0);
    step({}, 0.0f);
    step({kKeyBack}, 0.0f);
    step({kKeyPause}, 0.0f);
    EXPECT_EQ(g_pauseCalls, 3) << "a frame without time reads no input";
}

TEST_F(PausePage, TheLeaveQuestionStoresTheGameOnAction31AndStaysOpenUntilAccepted) {
    SETTINGS_get()->keyboard = 0;
    // The slots are refreshed before one is made current, and a level is started before the
    // question opens, so the store has a profile to write to and a level in progress.
    PROFILE_refreshSlots(nullptr);
    PROFILE_setCurrent(PROFILE_slot(0));
    LEVEL_start(LEVEL_rowByIndex(0), 1);
    choose(4);
    ASSERT_NE(MSGBOX_current(), nullptr);
    keys({kKeyDelete});
    MSGBOX_update(0.0f);
    keys({});
    EXPECT_NE(MSGBOX_current(), nullptr) << "storing keeps the question";
    // Asked for only after the store, so that the 0 at the end can come from accepting the
    // question and not from music that was never on.
    MUSIC_playFrontendLoop(1);
    EXPECT_EQ(MUSIC_frontendMusicAsked(), 1);
    EXPECT_TRUE(std::filesystem::exists(userFolder() / "SaveGame" / "ANN.dat"));
    EXPECT_EQ(GAME_STATE.quit, 0u);
    keys({kKeyAccept});
    MSGBOX_update(0.0f);
    EXPECT_EQ(MSGBOX_current(), nullptr);
    // Compared as a whole value: leaving the level must not set the bit that quits the program.
    EXPECT_EQ(GAME_STATE.quit, GAME_QUIT_LEVEL);
    EXPECT_EQ(g_pausedTo, 0);
    EXPECT_EQ(MUSIC_frontendMusicAsked(), 0) << "the pause page's music ends with it";
}

TEST_F(PausePage, RestartAsksThenRequestsTheLevelAgainAtItsFirstStartPoint) {
    SETTINGS_get()->keyboard = 0;
    LEVEL_start(LEVEL_rowByIndex(0), 3);
    // LEVEL_start has already requested a load. Storing the flags anew removes that request, so
    // the request bit checked later can come only from the restart. The checkpoint bit and start
    // point 3 are there to be undone: an accepted restart must leave no mode bit set and go back
    // to point 1.
    LEVEL_FLAGS.store(LEVEL_FLAG_RUNNING | LEVEL_FLAG_CHECKPOINT_RESTART);
    choose(2);
    ASSERT_NE(MSGBOX_current(), nullptr);
    // The refusal comes first, while the flags hold no request, to show that opening the question
    // and saying no does not restart the level.
    keys({kKeyBack});
    MSGBOX_update(0.0f);
    EXPECT_EQ(MSGBOX_current(), nullptr);
    EXPECT_EQ(LEVEL_FLAGS.load() & LEVEL_FLAG_LOAD_REQUESTED, 0u) << "no restarts without a yes";
    keys({});
    choose(2);
    MUSIC_playFrontendLoop(1);
    keys({kKeyAccept});
    MSGBOX_update(0.0f);
    EXPECT_EQ(LEVEL_FLAGS.load() & (LEVEL_FLAG_LOAD_REQUESTED | LEVEL_FLAG_MODE_BITS), LEVEL_FLAG_LOAD_REQUESTED);
    EXPECT_EQ(LEVEL::StartPoint(), 1);
    EXPECT_EQ(g_pausedTo, 0);
    EXPECT_EQ(MUSIC_frontendMusicAsked(), 0) << "the pause page's music ends with it";
}

}  // namespace
