// The options pages driven by keys: the rows the in-game pip cannot choose, the volume sliders,
// the invert-Y toggle and its text, and the tick marker of the three-choice pages.
#include "game/ui/options_screens.h"
#include "base/input/mouse.h"
#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/controls/controls.h"
#include "game/ui/lay_object.h"
#include "game/ui/pips.h"
#include "screen_fixture.h"

#include <cmath>

namespace {

using namespace screentest;

constexpr uint32_t kOptionRows[5] = {0x3E816BD1u, 0xB1F63700u, 0x4C801C9Au, 0x607E76C0u, 0xFBD97407u};

class OptionsScreens : public FrontendPageTest {
protected:
    void SetUp() override {
        FrontendPageTest::SetUp();
        OPTIONS_reset();
    }
    void TearDown() override {
        OPTIONS_reset();
        FrontendPageTest::TearDown();
    }
};

TEST_F(OptionsScreens, InTheGameDifficultyAndPerformanceAreFadedAndSkipped) {
    for (int inGame = 0; inGame < 2; ++inGame) {
        SCOPED_TRACE(inGame ? "in the game" : "front end");
        screen.reset();
        LayPage_destroyAll(&page.lay);
        LayPage_init(&page.lay);
        for (uint32_t id : kOptionRows) object(id);
        pip->nameId = inGame ? UI_INGAME_PIP : 0u;
        pip->depth = 1;
        if (pip->pageCount == 0) holdPage(NAMEID("DifficultyOptions"));
        screen = std::make_unique<OptionsScreen>(&page, pip.get());
        enter();
        auto* options = static_cast<OptionsScreen*>(screen.get());
        EXPECT_EQ(options->style.menu->count, inGame ? 3u : 5u);
        EXPECT_FLOAT_EQ(find(kOptionRows[2])->colour[3], inGame ? 0.3f : 1.0f);
        // From the controls row the cursor goes on to back (in the game) or to difficulty.
        step({kKeyNext});
        step({kKeyNext});
        const MenuItem* item = MENU_current(options->style.menu);
        EXPECT_EQ(item->entryIndex, inGame ? 4u : 2u);
        step({kKeyAccept});
        EXPECT_EQ(pip->depth, inGame ? 0u : 2u) << "back pops, difficulty pushes";
    }
}

TEST_F(OptionsScreens, ComingBackFromASubPageFindsTheCursorOnTheRowItLeft) {
    for (uint32_t id : kOptionRows) object(id);
    pip->depth = 1;
    if (pip->pageCount == 0) holdPage(NAMEID("ControlOptions"));
    screen = std::make_unique<OptionsScreen>(&page, pip.get());
    enter();
    auto* options = static_cast<OptionsScreen*>(screen.get());
    EXPECT_EQ(MENU_current(options->style.menu)->entryIndex, 0u) << "the first row on opening";
    step({kKeyNext});
    step({kKeyAccept});
    ASSERT_EQ(pip->depth, 2u) << "the controls page pushed";
    pip->depth = 1;
    enter();
    step({});
    EXPECT_EQ(MENU_current(options->style.menu)->entryIndex, 1u);
}

TEST_F(OptionsScreens, AVolumeSitsOnItsBarAndRisesWhileHeld) {
    object(0x2B24AAE2u);
    object(0x7D0B7DF7u);
    object(0xFBD97407u);
    LayObject* knob = object(0x42EF7A34u, "OBJECT", 0, 0, 20, 20);
    object(0x322DCE6Bu, "OBJECT", 100, 0, 220, 20);
    OPTIONS_setVolumes(37, 80);
    screen = std::make_unique<AudioOptions>(&page, pip.get());
    enter();
    EXPECT_NEAR(knob->x, 100.0f + 0.37f * 200.0f, 1e-3f);
    EXPECT_EQ(OPTIONS_secondVolume(), 80) << "setting up the page changes no volume";
    keys({kKeyRaise});
    for (int frame = 0; frame < 30; ++frame) {
        keys({kKeyRaise});
        screen->update(kFrame);
    }
    keys({});
    EXPECT_NEAR(knob->x, 100.0f + 0.67f * 200.0f, 0.01f);
    EXPECT_EQ(OPTIONS_firstVolume(), 67);
    EXPECT_EQ(SETTINGS_get()->musicvol, 67);
    EXPECT_EQ(AUDIO::GetEffectVolume(), 80) << "the second volume is the effects'";
    EXPECT_EQ(OPTIONS_secondVolume(), 80);
}

// Dragging a volume knob moves it and its value; the effects volume's knob asks for "RELOAD"
// while it moves, as stepping the value does, so the player hears the level chosen. The music
// knob moves without it.
TEST_F(OptionsScreens, DraggingTheEffectsVolumeAsksForTheReloadSound) {
    object(0x2B24AAE2u);
    object(0x7D0B7DF7u);
    object(0xFBD97407u);
    LayObject* music = object(0x42EF7A34u, "OBJECT", 0, 300, 20, 20);
    object(0x322DCE6Bu, "OBJECT", 100, 300, 220, 20);
    LayObject* effects = object(0x22EB1F17u, "OBJECT", 0, 400, 20, 20);
    object(0x66A16CF7u, "OBJECT", 100, 400, 220, 20);
    OPTIONS_setVolumes(37, 80);
    screen = std::make_unique<AudioOptions>(&page, pip.get());
    enter();
    struct Case {
        const char* what;
        LayObject* knob;
        float y;
        uint32_t reloads;
    };
    const Case cases[] = {{"music", music, 310, 0}, {"effects", effects, 410, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *UI_soundLog() = UI_SOUND_LOG{};
        // Held at x 210: (210 - 100 - 10) / 200 = 0.5.
        MOUSE_setPosition(210, static_cast<int>(c.y));
        CONTROLS::CurrentPad()->mouseHeld = 1;
        screen->update(kFrame);
        CONTROLS::CurrentPad()->mouseHeld = 0;
        EXPECT_NEAR(c.knob->x, 200.0f, 1e-3f);
        EXPECT_EQ(UI_soundLog()->requests, c.reloads);
        if (c.reloads != 0) {
            EXPECT_STREQ(UI_soundLog()->last, "RELOAD");
        }
        // Held still, the value does not change and nothing more is asked for.
        CONTROLS::CurrentPad()->mouseHeld = 1;
        screen->update(kFrame);
        CONTROLS::CurrentPad()->mouseHeld = 0;
        EXPECT_EQ(UI_soundLog()->requests, c.reloads);
    }
}

// A drag on a bar sets that slider's setting whichever row the keys left the cursor on: the bar
// stands beside its row's words, and the drag makes its row the current one. Leaving the page
// and opening it again finds the knob where it was dragged.
TEST_F(OptionsScreens, ADragOnABarKeepsItsSettingWhereverTheCursorWas) {
    struct Case {
        const char* what;
        bool audio;
        uint32_t cursorRow;  // entry the keys leave the cursor on
        uint32_t knob, bar;
        uint32_t draggedEntry;
    };
    const Case cases[] = {
        {"effects, cursor on music", true, 0, 0x22EB1F17u, 0x66A16CF7u, 1},
        {"effects, cursor on back", true, 4, 0x22EB1F17u, 0x66A16CF7u, 1},
        {"music, cursor on effects", true, 1, 0x42EF7A34u, 0x322DCE6Bu, 0},
        {"sensitivity, cursor on redefine keys", false, 1, 0x26DA3332u, 0xE037B9BBu, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen.reset();
        LayPage_destroyAll(&page.lay);
        LayPage_init(&page.lay);
        pip->depth = 1;
        if (pip->pageCount == 0) holdPage(NAMEID("ControlRedefine"));
        const uint32_t rows[2][4] = {{0x2B24AAE2u, 0x7D0B7DF7u, 0xFBD97407u, 0},
                                     {0xEDF2BFEAu, 0x8CDD9ECEu, 0xCDE44C21u, 0xFBD97407u}};
        for (uint32_t row : rows[c.audio ? 0 : 1]) {
            if (row != 0) object(row);
        }
        LayObject* knob = object(c.knob, "OBJECT", 0, 400, 20, 20);
        object(c.bar, "OBJECT", 300, 400, 220, 20);
        OPTIONS_setVolumes(100, 100);
        CONTROLS::SetMouseSensitivity(1.0f);
        if (c.audio) {
            screen = std::make_unique<AudioOptions>(&page, pip.get());
        } else {
            screen = std::make_unique<ControlOptions>(&page, pip.get());
        }
        enter();
        auto* menu = static_cast<MenuScreen*>(screen.get());
        for (uint32_t i = 0; i < menu->style.menu->count; ++i) {
            if (menu->style.menu->items[i]->entryIndex == c.cursorRow) MENU_select(&menu->style, i);
        }
        // Pressed at x 410: (410 - 300 - 10) / 200 = 0.5.
        MOUSE_setPosition(410, 410);
        CONTROLS::CurrentPad()->mouseHeld = 1;
        screen->update(kFrame);
        CONTROLS::CurrentPad()->mouseHeld = 0;
        MOUSE_setPosition(-100, -100);
        step({});
        EXPECT_EQ(MENU_current(menu->style.menu)->entryIndex, c.draggedEntry);
        if (!c.audio) {
            EXPECT_FLOAT_EQ(CONTROLS::GetMouseSensitivity(), 0.5f);
            continue;
        }
        EXPECT_EQ(c.draggedEntry == 1 ? OPTIONS_secondVolume() : OPTIONS_firstVolume(), 50);
        EXPECT_EQ(c.draggedEntry == 1 ? OPTIONS_firstVolume() : OPTIONS_secondVolume(), 100);
        // Left (back) and opened again, the knob stands at half the bar.
        PIPS_uiState = UI_STATE_LEAVE;
        screen->enter();
        enter();
        EXPECT_NEAR(knob->x, 300.0f + 0.5f * 200.0f, 1e-3f);
    }
}

// Back from the key redefinition page the cursor stands on the row that opened it, not on the
// first row where opening the page puts it.
TEST_F(OptionsScreens, BackFromRedefineKeysTheCursorIsOnRedefineKeys) {
    object(0xEDF2BFEAu);
    object(0x8CDD9ECEu);
    object(0xCDE44C21u);
    object(0xFBD97407u);
    holdPage(NAMEID("ControlRedefine"));
    pip->depth = 1;
    screen = std::make_unique<ControlOptions>(&page, pip.get());
    enter();
    auto* controls = static_cast<ControlOptions*>(screen.get());
    EXPECT_EQ(MENU_current(controls->style.menu)->entryIndex, 0u) << "invert Y on opening";
    step({kKeyNext});
    step({kKeyAccept});
    ASSERT_EQ(pip->depth, 2u);
    pip->depth = 1;
    enter();
    step({});
    EXPECT_EQ(MENU_current(controls->style.menu)->entryIndex, 1u);
    EXPECT_FLOAT_EQ(find(0x8CDD9ECEu)->colour[1], 50.0f / 255.0f) << "drawn in the selected colour";
    // Opened afresh (from the options page), it starts on the first row again.
    PIPS_uiState = UI_STATE_LEAVE;
    screen->enter();
    enter();
    EXPECT_EQ(MENU_current(controls->style.menu)->entryIndex, 0u);
}

TEST_F(OptionsScreens, TheInvertYTextIsRightOnOpeningAndFollowsTheToggle) {
    object(0xEDF2BFEAu);
    object(0x8CDD9ECEu);
    object(0xCDE44C21u);
    object(0xFBD97407u);
    LayObject* state = text(0xB806EF64u);
    CONTROLS::SetInvertY(1);
    holdPage(NAMEID("ControlRedefine"));
    screen = std::make_unique<ControlOptions>(&page, pip.get());
    enter();
    EXPECT_EQ(static_cast<LayText*>(state)->stringId, 4u);
    step({kKeyRaise});
    EXPECT_EQ(static_cast<LayText*>(state)->stringId, 5u);
    EXPECT_EQ(CONTROLS::GetInvertY(), 0);
    step({kKeyNext});
    step({kKeyAccept});
    EXPECT_EQ(pip->depth, 2u) << "the redefinition page is pushed";
}

TEST_F(OptionsScreens, ChoosingTheCurrentDifficultyAgainPlaysTheSoundAndChangesNothing) {
    const uint32_t rows[3] = {0x3C08DA41u, 0x4110C26Bu, 0x4EAC9FAEu};
    const uint32_t ticks[3] = {0xC8391EC6u, 0xF7BB07C1u, 0x180EBD22u};
    for (uint32_t id : rows) object(id);
    object(0xFBD97407u);
    for (int i = 0; i < 3; ++i) object(ticks[i], "OBJECT", 400, 100.0f + 40.0f * static_cast<float>(i));
    LayObject* marker = object(0xCFF02E1Fu);
    screen = std::make_unique<ChoiceOptions>(&page, pip.get(), false);
    enter();
    EXPECT_EQ(marker->y, 140.0f) << "on the tick of difficulty 1";
    EXPECT_EQ(UI_soundLog()->requests, 0u);

    step({kKeyNext});
    const uint32_t before = UI_soundLog()->requests;
    step({kKeyAccept});
    EXPECT_EQ(OPTIONS_get()->difficulty, 1);
    EXPECT_EQ(UI_soundLog()->requests, before + 1);
    EXPECT_STREQ(UI_soundLog()->last, "RELOAD");

    step({kKeyNext});
    step({kKeyAccept});
    EXPECT_EQ(OPTIONS_get()->difficulty, 2);
    EXPECT_EQ(marker->y, 180.0f);
    EXPECT_EQ(pip->depth, 1u);
    step({kKeyBack});
    EXPECT_EQ(pip->depth, 0u);
}

}  // namespace
