// Menus over a page's objects, driven by key presses through the controls: building (disabled,
// hidden and missing objects), wrapping, value items (float ramps, limits, toggles), the mouse,
// and the sliders and back convention of menu screens.
#include "game/ui/menu.h"
#include "base/input/manager.h"
#include "base/input/mouse.h"
#include "base/system/settings.h"
#include "base/text/name_hash.h"
#include "game/controls/controls.h"
#include "game/core/settings.h"
#include "game/ui/frontend_screen.h"
#include "game/ui/page_vocab.h"
#include "game/ui/pips.h"
#include "game/ui/ui_sound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr int kKeyUp = 'u';
constexpr int kKeyDown = 'd';
constexpr int kKeyLeft = 'l';
constexpr int kKeyRight = 'r';
constexpr int kKeyAccept = 'a';
constexpr int kKeyBack = 'b';
constexpr int kKeyClose = 'p';

// A menu screen that goes back on the back action or an accepted entry 17.
class BackScreen : public MenuScreen {
public:
    BackScreen(PIP_PAGE* page, PIP* pip, MenuEntry* entries)
        : MenuScreen(page, pip, 0, MENU_NAV_VERTICAL, entries, 0) {}
    void update(float dt) override {
        MENU_update(&style, dt);
        updates += 1;
        back(dt);
    }
    int updates = 0;
};

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        CONTROLS::Reset();
        INPUT_reset();
        SETTINGS_get()->keyboard = 1;
        for (int slot = 0; slot < CONTROLS_PAD_COUNT; ++slot) CONTROLS::EnablePad(slot, 1);
        const std::string text =
            "[keyboard_menu]\nmenu_up KEY_u\nmenu_down KEY_d\nmenu_left KEY_l\nmenu_right KEY_r\n"
            "menu_accept KEY_a\nmenu_back KEY_b\n[keyboard_general]\npause KEY_p\n";
        CONTROLS::ParseSettings(text.data(), text.size());
        LayPage_init(&page.lay);
        *UI_soundLog() = UI_SOUND_LOG{};
        SYS_resetVideoMode();
        MOUSE_setPosition(-100, -100);
    }
    void TearDown() override {
        MENU_destroy(&style);
        LayPage_destroyAll(&page.lay);
        CONTROLS::Reset();
        INPUT_reset();
    }

    LayObject* object(const char* name, float x, float y, int32_t w = 100, int32_t h = 20) {
        LayDescription d{};
        d.name = name;
        d.type = "OBJECT";
        d.x = x;
        d.y = y;
        d.width = w;
        d.height = h;
        return LAY_create(&page.lay, d);
    }

    // One frame with exactly these keys down (a key down in the frame before counts as held).
    static void frame(std::initializer_list<int> keys) {
        INPUT_STATE& state = INPUT_state();
        int32_t was[256];
        std::memcpy(was, state.down, sizeof was);
        std::memset(state.down, 0, sizeof state.down);
        std::memset(state.newPress, 0, sizeof state.newPress);
        for (int key : keys) {
            state.down[key] = 1;
            state.newPress[key] = was[key] == 0 ? 1 : 0;
        }
        CONTROLS::Update();
    }

    void build(MenuEntry* entries, uint16_t navigation = MENU_NAV_VERTICAL, uint32_t mouse = 0) {
        MENU_initStyle(&style, 0, navigation, entries, mouse);
        ASSERT_NE(MENU_build(&style, &page), nullptr);
    }

    uint32_t cursorAfter(std::initializer_list<int> keys, float dt = 1.0f / 30.0f) {
        frame(keys);
        MENU_update(&style, dt);
        frame({});
        return style.menu->cursor;
    }

    PIP_PAGE page{};
    MenuStyle style{};
};

TEST_F(MenuTest, ItemsWrapAndDisabledOrHiddenEntriesAreSkipped) {
    LayObject* e0 = object("e0", 0, 0);
    LayObject* off = object("off", 0, 30);
    object("e1", 0, 60);
    object("e2", 0, 90);
    LayObject* gone = object("gone", 0, 120);
    MenuEntry entries[] = {{NAMEID("e0"), MENU_PLAIN, 1, 0, 0, 0, 0, 0, 0},
                           {NAMEID("off"), MENU_DISABLED, 2, 0, 0, 0, 0, 0, 0},
                           {NAMEID("e1"), MENU_PLAIN, 3, 0, 0, 0, 0, 0, 1},
                           {NAMEID("missing"), MENU_PLAIN, 4, 0, 0, 0, 0, 0, 0},
                           {NAMEID("gone"), MENU_HIDDEN, 5, 0, 0, 0, 0, 0, 0},
                           {NAMEID("e2"), MENU_PLAIN, 6, 0, 0, 0, 0, 0, 0},
                           {}};
    build(entries);
    ASSERT_EQ(style.menu->count, 3u);
    EXPECT_FLOAT_EQ(off->colour[3], 0.3f);
    EXPECT_NE(gone->flags & LAY_HIDDEN, 0u);
    EXPECT_FLOAT_EQ(e0->colour[1], 1.0f);
    EXPECT_FLOAT_EQ(LayPage_findObjectByName(&page.lay, "e1")->colour[1], 50.0f / 255.0f);

    const struct {
        int key;
        uint32_t cursor;
    } steps[] = {{kKeyDown, 1}, {kKeyDown, 2}, {kKeyDown, 0}, {kKeyUp, 2}, {kKeyUp, 1}};
    for (const auto& step : steps) {
        *UI_soundLog() = UI_SOUND_LOG{};
        EXPECT_EQ(cursorAfter({step.key}), step.cursor);
        EXPECT_STREQ(UI_soundLog()->last, "GREN_FLOOR");
        EXPECT_EQ(MENU_current(style.menu)->entryId, step.cursor == 0 ? 1 : step.cursor == 1 ? 3 : 6);
    }
    // With dt 0 nothing moves and nothing plays.
    *UI_soundLog() = UI_SOUND_LOG{};
    EXPECT_EQ(cursorAfter({kKeyDown}, 0.0f), 1u);
    EXPECT_EQ(UI_soundLog()->requests, 0u);
    // Selecting past the items changes nothing; a reset goes back to item 0.
    EXPECT_EQ(MENU_select(&style, 3), nullptr);
    MENU_reset(&style);
    EXPECT_EQ(style.menu->cursor, 0u);
}

TEST_F(MenuTest, FloatValuesRampWithTheHeldKeyAndStopSilentlyAtTheirLimits) {
    object("volume", 0, 0);
    MenuEntry entries[] = {{NAMEID("volume"), MENU_FLOAT, 0, 0.5f, 0.0f, 1.0f, 0.01f, 0, 0}, {}};
    build(entries);
    const float dt = 1.0f / 30.0f;
    for (int i = 0; i < 30; ++i) {
        frame({kKeyRight});
        MENU_update(&style, dt);
    }
    EXPECT_NEAR(entries[0].value, 0.8f, 1e-4f);
    EXPECT_STREQ(UI_soundLog()->last, "RELOAD");

    entries[0].value = 1.0f;
    *UI_soundLog() = UI_SOUND_LOG{};
    frame({kKeyRight});
    MENU_update(&style, dt);
    EXPECT_EQ(entries[0].value, 1.0f);
    EXPECT_EQ(UI_soundLog()->requests, 0u);
}

TEST_F(MenuTest, TogglesFlipOnAPressOrAccept) {
    object("subtitles", 0, 0);
    MenuEntry entries[] = {{NAMEID("subtitles"), MENU_TOGGLE, 0, 0, 0, 0, 0, 0, 0}, {}};
    build(entries);
    const float* value = MENU_current(style.menu)->toggle.value;
    for (const auto& keys : {std::initializer_list<int>{kKeyRight}, {kKeyLeft}, {kKeyAccept}}) {
        const float before = *value;
        frame(keys);
        MENU_update(&style, 0.1f);
        frame({});
        EXPECT_EQ(*value, before == 0.0f ? 1.0f : 0.0f);
    }
    MENU_update(&style, 0.0f);  // the set-up pass reads nothing
    EXPECT_EQ(*value, 1.0f);
}

TEST_F(MenuTest, TheMousePicksTheFirstVisibleItemStrictlyUnderIt) {
    object("a", 0, 0);
    LayObject* b = object("b", 0, 0);  // the same place, later in the table
    object("c", 200, 200);
    MenuEntry entries[] = {{NAMEID("a"), MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0},
                           {NAMEID("b"), MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0},
                           {NAMEID("c"), MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0},
                           {}};
    build(entries, MENU_NAV_VERTICAL, 1);
    const struct {
        int32_t x, y;
        uint32_t cursor;
    } cases[] = {{250, 210, 2}, {10, 10, 0}, {400, 400, 0}, {200, 210, 0}};
    for (const auto& c : cases) {
        MOUSE_setPosition(c.x, c.y);
        EXPECT_EQ(cursorAfter({}), c.cursor) << c.x << "," << c.y;
    }
    LayPage_findObjectByName(&page.lay, "a")->flags |= LAY_HIDDEN;
    MOUSE_setPosition(10, 10);
    EXPECT_EQ(cursorAfter({}), 1u);
    EXPECT_EQ(MENU_itemObject(MENU_current(style.menu)), b);
    // The pad scheme ignores the mouse.
    SETTINGS_get()->keyboard = 0;
    MOUSE_setPosition(250, 210);
    EXPECT_EQ(cursorAfter({}), 1u);
    SETTINGS_get()->keyboard = 1;
}

// A pointer resting on an item leaves the cursor to the keys: the mouse moves the cursor only in
// a frame in which it moved, so a keyboard player whose pointer happens to lie on a row still
// walks the menu.
TEST_F(MenuTest, APointerRestingOnAnItemDoesNotPinTheCursor) {
    object("a", 0, 0);
    object("b", 0, 30);
    object("c", 0, 60);
    MenuEntry entries[] = {{NAMEID("a"), MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0},
                           {NAMEID("b"), MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0},
                           {NAMEID("c"), MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0},
                           {}};
    build(entries, MENU_NAV_VERTICAL, 1);
    MOUSE_setPosition(50, 40);  // on "b"
    EXPECT_EQ(cursorAfter({}), 1u);
    EXPECT_EQ(cursorAfter({kKeyDown}), 2u) << "the resting pointer does not take it back";
    EXPECT_EQ(cursorAfter({}), 2u);
    EXPECT_EQ(cursorAfter({kKeyDown}), 0u);
    MOUSE_setPosition(50, 70);  // moved onto "c"
    EXPECT_EQ(cursorAfter({}), 2u);
    MOUSE_setPosition(50, 71);  // moved, still on "c"; then the keys again
    EXPECT_EQ(cursorAfter({kKeyUp}), 2u) << "a moving pointer leads";
    EXPECT_EQ(cursorAfter({kKeyUp}), 1u);
}

// A click is an act at the pointer: resting on an item (the keys chose another), a click there
// takes it; a click beside every item leaves the keys' choice, which the click then accepts.
TEST_F(MenuTest, AClickTakesTheItemUnderARestingPointer) {
    object("a", 0, 0);
    object("b", 0, 30);
    object("c", 0, 60);
    MenuEntry entries[] = {{NAMEID("a"), MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0},
                           {NAMEID("b"), MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0},
                           {NAMEID("c"), MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0},
                           {}};
    build(entries, MENU_NAV_VERTICAL, 1);
    const auto click = [&] {
        frame({});
        CONTROLS::CurrentPad()->mousePressed = 1;
        MENU_update(&style, 1.0f / 30.0f);
        CONTROLS::CurrentPad()->mousePressed = 0;
        return style.menu->cursor;
    };
    MOUSE_setPosition(50, 40);  // on "b"
    MENU_restMouse(&style);     // where the page opened
    EXPECT_EQ(cursorAfter({}), 0u) << "resting, it chooses nothing";
    EXPECT_EQ(click(), 1u) << "the click takes the item under it";
    EXPECT_EQ(cursorAfter({kKeyDown}), 2u);
    EXPECT_EQ(click(), 1u) << "again, after the keys moved on";
    MOUSE_setPosition(500, 400);  // beside every item
    EXPECT_EQ(cursorAfter({kKeyDown}), 2u);
    EXPECT_EQ(click(), 2u) << "beside every item, the keys' item stays";
}

TEST_F(MenuTest, AnEmptyMenuHasNoCurrentItem) {
    MenuEntry entries[] = {{NAMEID("nothing"), MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0}, {}};
    build(entries);
    EXPECT_EQ(cursorAfter({kKeyUp}), 0u);
    EXPECT_EQ(MENU_current(style.menu), nullptr);
}

TEST_F(MenuTest, ASliderKnobFollowsItsValueAndTheDrag) {
    LayObject* bar = object("bar", 100, 100, 220, 20);
    LayObject* knob = object("knob", 0, 100, 20, 20);
    MenuStyle sliderStyle{};
    MENU_initStyle(&sliderStyle, 0, MENU_NAV_VERTICAL, nullptr, 1);
    float value = 0.25f;
    EXPECT_FALSE(FRONTEND_updateSlider(&sliderStyle, &value, knob, bar, 0.1f));
    EXPECT_EQ(knob->x, 150.0f);
    // Dragging at x 210: (210 - 100 - 10) / 200 = 0.5.
    MOUSE_setPosition(210, 110);
    CONTROLS::CurrentPad()->mouseHeld = 1;
    EXPECT_TRUE(FRONTEND_updateSlider(&sliderStyle, &value, knob, bar, 0.1f));
    EXPECT_EQ(value, 0.5f);
    EXPECT_EQ(knob->x, 200.0f);
    // A drag that would leave 0..1 is ignored.
    MOUSE_setPosition(105, 110);
    EXPECT_FALSE(FRONTEND_updateSlider(&sliderStyle, &value, knob, bar, 0.1f));
    EXPECT_EQ(value, 0.5f);
}

// Pages on a pip of their own (no layout files behind them) for the screens' page switching.
class ScreenTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        PIPS_init("T");
        pip = PIPS_open("SCREENS", nullptr);
        ASSERT_NE(pip, nullptr);
        PIPS_setCurrent(pip);
    }
    void TearDown() override {
        PIPS_shutdown();
        MenuTest::TearDown();
    }
    void press(int key) {
        frame({key});
        PIPS_update(0.1f);
        frame({});
    }
    PIP* pip = nullptr;
};

TEST_F(ScreenTest, TheCloseScreenGoesBackOrClosesItsPip) {
    PIP_PAGE* first = PIPS_loadPage(pip, "first", -1);
    PIP_PAGE* closer = PIPS_loadPage(pip, "closer", FRONTEND_SCREEN_CLOSE);
    ASSERT_NE(closer, nullptr);
    ASSERT_NE(dynamic_cast<CloseScreen*>(closer->screen), nullptr);
    PIPS_setPage(first);
    PIPS_pushToPage(pip, closer->nameId);
    press(kKeyBack);
    EXPECT_EQ(pip->current, first);
    EXPECT_EQ(pip->depth, 0u);

    PIPS_setPage(closer);
    press(kKeyClose);
    EXPECT_EQ(pip->current, nullptr);
    EXPECT_EQ(pip->finished, 1u);
    EXPECT_EQ(PIPS_uiState, UI_STATE_LEAVE);
    PIPS_update(0.1f);  // a finished pip goes at the next update
    EXPECT_EQ(PIPS_find("SCREENS"), nullptr);
    EXPECT_EQ(PIPS_current(), nullptr);
}

TEST_F(ScreenTest, AMenuScreenEntersWithItemZeroAndGoesBackOnEntry17) {
    PIP_PAGE* first = PIPS_loadPage(pip, "first", -1);
    PIP_PAGE* menu = PIPS_loadPage(pip, "menu", -1);
    ASSERT_NE(menu, nullptr);
    for (const char* name : {"ok", "back"}) {
        LayDescription d{};
        d.name = name;
        d.type = "OBJECT";
        d.width = d.height = 10;
        LAY_create(&menu->lay, d);
    }
    MenuEntry entries[] = {{NAMEID("ok"), MENU_PLAIN, 1, 0, 0, 0, 0, 0, 0},
                           {NAMEID("back"), MENU_PLAIN, static_cast<int32_t>(UI_ENTRY_BACK), 0, 0, 0, 0, 0, 0},
                           {}};
    auto* screen = new BackScreen(menu, pip, entries);
    menu->screen = screen;
    PIPS_setPage(first);
    PIPS_pushToPage(pip, menu->nameId);
    // Entering selects every item once with dt 0 and leaves item 0 current.
    EXPECT_EQ(screen->updates, 2);
    EXPECT_EQ(screen->style.menu->cursor, 0u);
    EXPECT_EQ(pip->current, menu);
    press(kKeyAccept);  // entry 1 is not the way back
    EXPECT_EQ(pip->current, menu);
    press(kKeyDown);
    press(kKeyAccept);
    EXPECT_EQ(pip->current, first);
}

}  // namespace
