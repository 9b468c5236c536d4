// Message boxes: the button line split at its icons, the mouse test against the button
// rectangles, the handler closing the box, the list of boxes, and a box drawn on the software
// device in a font of solid boxes.
#include "game/ui/message_box.h"
#include "base/input/manager.h"
#include "base/input/mouse.h"
#include "base/system/settings.h"
#include "game/controls/controls.h"
#include "game/core/settings.h"
#include "game/ui/control_redefine.h"
#include "game/ui/string_db.h"
#include "game/ui/ui_fixture.h"
#include "lib/tdb_writer.h"
#include "lib/texture_file_writer.h"
#include "lm/core/lm_lib.h"
#include "lm/lm_test_device.h"
#include "lm/resources/lm_texture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char16_t kIconA = 0xE000;
constexpr char16_t kIconB = 0xE012;

class MessageBoxTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Glyphs 8 texels wide: the printer steps 9 per character.
        plantBoxFont("ui/fonts/impact.wff", u" ABCDEFGHIJKLMNOPQRSTUVWXYZaeinorsty0123456789%:");
        ASSERT_EQ(ENV_setValue("TEXT", "ui/text"), ENV_DONE);
        STRDB_init();
        STRDB_setDefault();
        CONTROLS::Reset();
        INPUT_reset();
        SYS_resetVideoMode();
        SETTINGS_get()->keyboard = 1;
    }
    void TearDown() override {
        MSGBOX_destroyAll();
        STRDB_shutdown();
        // A language's load names the keys in glyphs every font shares.
        REDEFINE_clearKeyGlyphs();
        CONTROLS::Reset();
        INPUT_reset();
        SETTINGS_get()->keyboard = 1;
        UiTest::TearDown();
    }

    void loadStrings(const std::vector<tools::TdbString>& strings) {
        plant("ui/text/GLOBAL_English.tdb", tools::writeTdb(strings));
        TEXTDB_loadLanguage();
    }
};

TEST_F(MessageBoxTest, TwoIconsMakeTwoButtonsThatFrameTheirWordsAsPrinted) {
    const std::u16string text = std::u16string(1, kIconA) + u" Yes " + kIconB + u" No";
    loadStrings({{476, text}});
    MessageBox* box = MSGBOX_create(nullptr, 0);
    ASSERT_NE(box, nullptr);
    MSGBOX_setButtons(box, 476, "");
    ASSERT_EQ(box->buttonCount, 2);
    // Each icon is a space now; the printer draws the icon's picture by its own frame.
    EXPECT_EQ(std::u16string(box->buttons), u"  Yes   No");
    // Walk: icon and space (18), "Yes " (36), icon and space, "No" (18) and one space more for
    // the last button. The printer ends the 90 units of text at 595: the rectangles move right by
    // 593 - 90, so each starts 2 before its word and "No"'s reaches a space less 2 past the text.
    const float expected[2][4] = {{18.0f + 503.0f, 280.0f, 36.0f, 20.0f}, {72.0f + 503.0f, 280.0f, 27.0f, 20.0f}};
    for (int b = 0; b < 2; ++b) {
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(box->rects[b][i], expected[b][i]) << b << " " << i;
    }
    EXPECT_FLOAT_EQ(box->rects[1][0] + 18.0f, 593.0f) << "the word No ends 2 before the text's end";

    // Text before the first icon is no button; a fourth icon is past the three buttons.
    const std::u16string four =
        u"Sure? " + std::u16string(1, kIconA) + u"A" + kIconA + u"B" + kIconA + u"C" + kIconA + u"D";
    MSGBOX_setButtonsText(box, four.c_str());
    EXPECT_EQ(box->buttonCount, 3);
    // No icon, no button.
    MSGBOX_setButtonsText(box, u"OK");
    EXPECT_EQ(box->buttonCount, 0);
}

TEST_F(MessageBoxTest, TheMouseHoversWithoutAPressAndHitsWhileTheLeftButtonIsDown) {
    MessageBox* box = MSGBOX_create(nullptr, 0);
    ASSERT_NE(box, nullptr);
    MSGBOX_setButtonsText(box, (std::u16string(1, kIconA) + u" Yes " + kIconB + u" No").c_str());
    // Button 0 covers x 521 up to 557, button 1 x 575 up to 602, both y 280 up to 300 (the
    // window is 640 x 480).
    const struct {
        int32_t x, y;
        int32_t hovered;
    } cases[] = {{575, 280, 1}, {601, 299, 1},  {602, 290, -1}, {590, 300, -1},
                 {530, 290, 0}, {560, 290, -1}, {300, 290, -1}};
    for (const auto& c : cases) {
        MOUSE_setPosition(c.x, c.y);
        CONTROLS::CurrentPad()->mousePressed = 0;
        EXPECT_EQ(FRONTEND_hitTest(box), -1) << c.x << "," << c.y;
        EXPECT_EQ(box->hovered, c.hovered) << c.x << "," << c.y;
        CONTROLS::CurrentPad()->mousePressed = 1;
        EXPECT_EQ(FRONTEND_hitTest(box), c.hovered) << c.x << "," << c.y;
    }
    // The right button (the drag word's, too) answers nothing.
    MOUSE_setPosition(580, 290);
    CONTROLS::CurrentPad()->mousePressed = 2;
    CONTROLS::CurrentPad()->mouseHeld = 1;
    EXPECT_EQ(FRONTEND_hitTest(box), -1);

    // The box's update follows the mouse only with the keyboard scheme.
    CONTROLS::CurrentPad()->mousePressed = 0;
    box->hovered = -1;
    SETTINGS_get()->keyboard = 0;
    MSGBOX_update(0.0f);
    EXPECT_EQ(box->hovered, -1);
    SETTINGS_get()->keyboard = 1;
    MSGBOX_update(0.0f);
    EXPECT_EQ(box->hovered, 1);
}

// The keys answer a question too: left and right move the highlighted button ("No" until then,
// so that an Enter pressed twice does not answer "Yes"), accept answers with it and back answers
// "no"; a mouse that comes onto a button takes the highlight there. A click beside the buttons
// answers nothing, though the left button also accepts in the menus. With the pads' scheme, whose
// accept answers "Yes", the first button is highlighted first.
TEST_F(MessageBoxTest, TheKeysMoveTheHighlightAndAnswerWithIt) {
    const std::string bindings =
        "[keyboard_menu]\nmenu_left KEY_LEFT\nmenu_right KEY_RIGHT\n"
        "menu_accept KEY_ENTER MOUSE_BUTTON_LEFT\nmenu_back KEY_ESCAPE\n";
    CONTROLS::ParseSettings(bindings.data(), bindings.size());
    for (int slot = 0; slot < CONTROLS_PAD_COUNT; ++slot) CONTROLS::EnablePad(slot, 1);
    auto press = [](int key) {
        INPUT_STATE& state = INPUT_state();
        std::memset(state.down, 0, sizeof state.down);
        std::memset(state.newPress, 0, sizeof state.newPress);
        if (key != 0) {
            state.down[key] = 1;
            state.newPress[key] = 1;
        }
        CONTROLS::Update();
    };
    const int left = CONTROLS_FIRST_NAMED_KEY + 21, right = CONTROLS_FIRST_NAMED_KEY + 22;
    const int enter = CONTROLS_FIRST_NAMED_KEY + 43, escape = CONTROLS_FIRST_NAMED_KEY + 0;
    MessageBox* box = MSGBOX_create(nullptr, 0);
    ASSERT_NE(box, nullptr);
    MSGBOX_setButtonsText(box, (std::u16string(1, kIconA) + u" Yes " + kIconB + u" No").c_str());
    MOUSE_setPosition(300, 100);  // off the buttons
    press(0);
    EXPECT_EQ(MSGBOX_answer(box), -1);
    EXPECT_EQ(box->keyed, 1);
    press(enter);
    EXPECT_EQ(MSGBOX_answer(box), 1) << "Enter at once answers no";
    press(left);
    EXPECT_EQ(MSGBOX_answer(box), -1);
    EXPECT_EQ(box->keyed, 0);
    press(right);
    EXPECT_EQ(MSGBOX_answer(box), -1);
    EXPECT_EQ(box->keyed, 1);
    press(right);  // no button further right
    MSGBOX_answer(box);
    EXPECT_EQ(box->keyed, 1);
    press(enter);
    EXPECT_EQ(MSGBOX_answer(box), 1);
    press(left);
    MSGBOX_answer(box);
    press(enter);
    EXPECT_EQ(MSGBOX_answer(box), 0);
    press(escape);
    EXPECT_EQ(MSGBOX_answer(box), 1);
    // A click beside the buttons: no answer; Enter in the same frame answers all the same.
    press(0);
    CONTROLS::CurrentPad()->mousePressed = 1;
    EXPECT_EQ(MSGBOX_answer(box), -1);
    press(enter);
    CONTROLS::CurrentPad()->mousePressed = 1;
    EXPECT_EQ(MSGBOX_answer(box), 0) << "Enter with a click beside the buttons";
    CONTROLS::CurrentPad()->mousePressed = 0;
    // The mouse coming onto "No" takes the highlight; Enter then answers "No".
    MOUSE_setPosition(580, 290);
    MSGBOX_answer(box);
    EXPECT_EQ(box->keyed, 1);
    press(left);  // the keys move it off again while the mouse rests there
    MSGBOX_answer(box);
    EXPECT_EQ(box->keyed, 0);
    press(enter);
    EXPECT_EQ(MSGBOX_answer(box), 0);

    // The first highlight by the scheme and the number of buttons.
    const std::u16string twoButtons = std::u16string(1, kIconA) + u" Yes " + kIconB + u" No";
    const std::u16string oneButton = std::u16string(1, kIconA) + u" OK";
    struct Case {
        int keyboard;
        const std::u16string& buttons;
        int32_t first;
    };
    for (const Case& c : {Case{1, twoButtons, 1}, Case{0, twoButtons, 0}, Case{1, oneButton, 0}}) {
        SETTINGS_get()->keyboard = c.keyboard;
        MSGBOX_setButtonsText(box, c.buttons.c_str());
        EXPECT_EQ(box->keyed, c.first) << c.keyboard << " " << box->buttonCount;
    }
    SETTINGS_get()->keyboard = 1;
}

struct Answers {
    int calls = 0;
    int closeOn = 0;
};

int countingHandler(MessageBox* box) {
    auto* answers = reinterpret_cast<Answers*>(box->user);
    ++answers->calls;
    return answers->calls == answers->closeOn ? 0 : 1;
}

TEST_F(MessageBoxTest, TheHandlerRunsOnStillFramesAndClosesTheNewestBox) {
    Answers older{0, 0}, newer{0, 2};
    MessageBox* first = MSGBOX_create(countingHandler, reinterpret_cast<uintptr_t>(&older));
    MessageBox* second = MSGBOX_create(countingHandler, reinterpret_cast<uintptr_t>(&newer));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(MSGBOX_current(), second);
    EXPECT_EQ(MSGBOX_first(), second);
    EXPECT_EQ(second->next, first);
    EXPECT_EQ(second->hovered, -1);

    // A frame with time (the one a box opens in) moves its clock and asks nothing.
    MSGBOX_update(0.25f);
    EXPECT_EQ(newer.calls, 0);
    EXPECT_FLOAT_EQ(second->time, 0.25f);
    MSGBOX_update(0.0f);
    EXPECT_EQ(newer.calls, 1);
    EXPECT_EQ(MSGBOX_current(), second);
    // The second answer closes it: the older box is current again, and only it is asked then.
    MSGBOX_update(0.0f);
    EXPECT_EQ(newer.calls, 2);
    EXPECT_EQ(MSGBOX_current(), first);
    EXPECT_EQ(MSGBOX_first(), first);
    EXPECT_EQ(first->next, nullptr);
    MSGBOX_update(0.0f);
    EXPECT_EQ(older.calls, 1);
    EXPECT_EQ(newer.calls, 2);

    // Without a handler a box stays until destroyed.
    MSGBOX_destroy(first);
    MessageBox* plain = MSGBOX_create(nullptr, 0);
    for (int i = 0; i < 3; ++i) MSGBOX_update(0.0f);
    EXPECT_EQ(MSGBOX_current(), plain);
    EXPECT_NE(LMFONT_find(MSGBOX_FONT), nullptr) << "an open box keeps its font";
    MSGBOX_destroy(plain);
    EXPECT_EQ(MSGBOX_current(), nullptr);
    EXPECT_EQ(LMFONT_find(MSGBOX_FONT), nullptr) << "the last box gave its font back";
    MSGBOX_update(0.0f);  // nothing open: nothing to do
}

TEST_F(MessageBoxTest, TableStringsFormatOnlyTheArgumentsGiven) {
    loadStrings({{314, u"Overwrite %d of %d?"}, {315, u"Name %s %n %d"}});
    MessageBox* box = MSGBOX_create(nullptr, 0);
    ASSERT_NE(box, nullptr);
    MSGBOX_setTitle(box, 314, "ii", 2, 3);
    EXPECT_EQ(std::u16string(box->title), u"Overwrite 2 of 3?");
    // "%s" and "%n" from data print as they stand; the one integer given fills "%d".
    MSGBOX_setBody(box, 315, "i", 7);
    EXPECT_EQ(std::u16string(box->body), u"Name %s %n 7");
    // A plain text is copied, never formatted, and cut to the buffer.
    MSGBOX_setBodyText(box, u"100% SURE");
    EXPECT_EQ(std::u16string(box->body), u"100% SURE");
    const std::u16string longName(400, u'A');
    MSGBOX_setTitleText(box, longName.c_str());
    EXPECT_EQ(std::u16string(box->title), std::u16string(MSGBOX_TEXT_UNITS - 1, u'A'));
}

TEST_F(MessageBoxTest, ABoxDrawsItsPanelOutlineHoveredButtonAndTexts) {
    MessageBox* box = MSGBOX_create(nullptr, 0);
    ASSERT_NE(box, nullptr);
    MSGBOX_setTitleText(box, u"TITLE");
    MSGBOX_setBodyText(box, u"BODY");
    MSGBOX_setButtonsText(box, (std::u16string(1, kIconA) + u" Yes " + kIconB + u" No").c_str());
    box->keyed = 0;    // "Yes" highlighted
    box->time = 1.0f;  // the outline at its brightest
    startImmediate();
    quads.clear();
    MSGBOX_draw(box);
    const std::vector<uint32_t> pixels = drawFrame();

    // The panel: opaque dark blue; outside it, black.
    EXPECT_TRUE(lmtest::near(at(pixels, 100.0f, 300.0f), 0x000019u, 2)) << lmtest::hex(at(pixels, 100.0f, 300.0f));
    EXPECT_EQ(at(pixels, 20.0f, 300.0f), 0u);
    EXPECT_EQ(at(pixels, 100.0f, 320.0f), 0u);
    // The outline: white along the panel's top edge.
    int outline = 0;
    for (float x = 60.0f; x < 580.0f; x += 2.0f) {
        for (float y = 168.0f; y < 174.0f; y += 2.0f) outline += at(pixels, x, y) == 0xFFFFFFu ? 1 : 0;
    }
    EXPECT_GT(outline, 200);
    // The highlighted button (521..557) is filled dark red over the panel; the other not.
    const uint32_t highlighted = at(pixels, 524.0f, 298.0f);
    EXPECT_TRUE(lmtest::near(highlighted, 0x7F1919u, 3)) << lmtest::hex(highlighted);
    EXPECT_EQ((at(pixels, 599.0f, 298.0f) >> 16) & 0xFF, 0u);
    // Each button's white frame stands whole, the highlighted one's over its fill: its top and
    // left edges as well as its right and bottom.
    for (int32_t b = 0; b < box->buttonCount; ++b) {
        SCOPED_TRACE(b);
        const float* r = box->rects[b];
        int top = 0, bottom = 0, across = 0;
        for (float x = r[0] + 4.0f; x < r[0] + r[2] - 4.0f; x += 2.0f, ++across) {
            top += at(pixels, x, r[1]) == 0xFFFFFFu ? 1 : 0;
            bottom += at(pixels, x, r[1] + r[3]) == 0xFFFFFFu ? 1 : 0;
        }
        int left = 0, right = 0, down = 0;
        for (float y = r[1] + 4.0f; y < r[1] + r[3] - 4.0f; y += 2.0f, ++down) {
            // A vertical line's pixels fall in the column right of its x.
            left += at(pixels, r[0] + 1.0f, y) == 0xFFFFFFu ? 1 : 0;
            right += at(pixels, r[0] + r[2] + 1.0f, y) == 0xFFFFFFu ? 1 : 0;
        }
        EXPECT_EQ(top, across);
        EXPECT_EQ(bottom, across);
        EXPECT_EQ(left, down);
        EXPECT_EQ(right, down);
    }

    // Texts on the top layer: the title centred on 320 at y 180, the body at 230, the buttons
    // ending at the wrap box's right edge (595).
    float titleLeft = 640.0f, titleRight = 0.0f, buttonRight = 0.0f;
    int glyphs = 0;
    std::vector<LM_PrintQuad> buttonGlyphs;
    for (const LM_PrintQuad& q : quads) {
        if (q.kind != LMPRINT_QUAD_GLYPH) continue;
        ++glyphs;
        EXPECT_EQ(q.order, MSGBOX_LAYER_TEXT);
        EXPECT_EQ(q.argb, 0xFFFFFFFFu);
        if (q.top >= 170.0f && q.bottom <= 200.0f) {
            titleLeft = std::min(titleLeft, q.left);
            titleRight = std::max(titleRight, q.right);
        }
        if (q.top >= 270.0f) {
            buttonRight = std::max(buttonRight, q.right);
            buttonGlyphs.push_back(q);
        }
    }
    // Each word's glyphs lie inside its button's box, as printed: "Yes" in the first, "No" in
    // the second ("  Yes   No", one glyph a character).
    ASSERT_EQ(buttonGlyphs.size(), 10u);
    for (size_t i = 0; i < buttonGlyphs.size(); ++i) {
        if (box->buttons[i] == u' ') continue;
        const float* r = box->rects[i < 5 ? 0 : 1];
        EXPECT_GE(buttonGlyphs[i].left, r[0]) << i;
        EXPECT_LE(buttonGlyphs[i].right, r[0] + r[2]) << i;
    }
    EXPECT_EQ(glyphs, 5 + 4 + 10);  // the icons' spaces too
    EXPECT_NEAR((titleLeft + titleRight) * 0.5f, 320.0f, 6.0f);
    EXPECT_NEAR(buttonRight, 595.0f, 10.0f);
    // White glyph pixels in the title's line.
    int bright = 0;
    for (float x = titleLeft; x < titleRight; x += 2.0f) bright += at(pixels, x, 186.0f) == 0xFFFFFFu ? 1 : 0;
    EXPECT_GT(bright, 5);
    EXPECT_EQ(LMPRINT_getState()->style.order, LMPRINT_DEFAULT_ORDER);
}

TEST_F(MessageBoxTest, APictureTakesThePanelsPlaceCentredAtItsPixelSize) {
    plant("ui/confirm.wim",
          tools::writeWim({tools::makeWimImage(tools::WimFormat::A8R8G8B8, 64, 32, false, 1,
                                               [](uint32_t, uint32_t, uint32_t) { return 0xFF00FF00u; })}));
    LM_Texture* picture = LMTEXTURE_acquire("ui/confirm");
    ASSERT_NE(picture, nullptr);
    MessageBox* box = MSGBOX_create(nullptr, 0);
    ASSERT_NE(box, nullptr);
    MSGBOX_setPicture(box, picture);
    LMTEXTURE_release(picture);  // the box keeps its own reference
    startImmediate();
    MSGBOX_draw(box);
    const std::vector<uint32_t> pixels = drawFrame();
    // 64 x 32 around the centre (320, 240): 288..352 by 224..256.
    EXPECT_EQ(at(pixels, 292.0f, 228.0f), 0x00FF00u);
    EXPECT_EQ(at(pixels, 348.0f, 252.0f), 0x00FF00u);
    EXPECT_EQ(at(pixels, 284.0f, 240.0f), 0u);
    EXPECT_EQ(at(pixels, 320.0f, 260.0f), 0u);
    EXPECT_EQ(at(pixels, 100.0f, 300.0f), 0u) << "no panel";
    MSGBOX_destroy(box);
    EXPECT_EQ(LMTEXTURE_find("ui/confirm"), nullptr) << "the box gave its reference back";
}

// Without an open engine (a tool, a test of the profiles) a box still takes its texts and
// answers, with no font to lay its buttons out in.
TEST(MessageBoxWithoutEngine, ABoxIsMadeTextedLaidOutAndDestroyedWithNoFont) {
    ASSERT_FALSE(LMLIB_isOpen());
    MessageBox* box = MSGBOX_create(nullptr, 7);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->font, nullptr);
    const WCHAR yes[] = {u'Y', u'e', u's', u' ', kIconA, 0};
    MSGBOX_setTitleText(box, yes);
    MSGBOX_setButtonsText(box, yes);
    MSGBOX_layoutButtons(box);
    EXPECT_EQ(MSGBOX_current(), box);
    MSGBOX_destroyAll();
    EXPECT_EQ(MSGBOX_current(), nullptr);
}

}  // namespace
