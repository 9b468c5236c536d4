#include "game/ui/message_box.h"

#include <cmath>
#include <cstdarg>

#include "base/memory/memory_pool.h"
#include "base/text/wide_string.h"
#include "game/controls/controls.h"
#include "game/ui/lay_page_file.h"
#include "game/ui/menu.h"
#include "game/ui/pips.h"
#include "game/ui/string_db.h"
#include "game/ui/ui_font.h"
#include "game/ui/ui_print.h"
#include "lm/context/lm_context.h"
#include "lm/core/lm_lib.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture.h"

namespace {

struct MsgBoxState {
    MessageBox* first;
    MessageBox* current;
};
MsgBoxState g_boxes;

// The panel, and where the button line ends: the right edge of the texts' wrap box less 2.
constexpr float kBoxPanel[4] = {30.0f, 170.0f, 610.0f, 310.0f};
constexpr float kBoxButtonEnd = 595.0f - 2.0f;
constexpr float kBoxButtonTop = 280.0f;
constexpr float kBoxButtonHeight = 20.0f;
constexpr float kBoxTextLeft = 45.0f;
constexpr float kBoxTextWidth = 550.0f;
constexpr float kBoxTextHeight = 30.0f;

bool boxIsIcon(WCHAR c) {
    return c >= MSGBOX_ICON_FIRST && c < MSGBOX_ICON_END;
}

void boxFormat(WCHAR* out, uint32_t stringId, const char* kinds, va_list args) {
    if (out == nullptr) return;
    // Table strings are data: only the directives that match the caller's arguments stay.
    WCHAR checked[MSGBOX_TEXT_UNITS];
    LMPRINT_checkFormat(STRDB_get(stringId), kinds != nullptr ? kinds : "", checked, MSGBOX_TEXT_UNITS);
    WSTR_vsprintf(out, MSGBOX_TEXT_UNITS, checked, args);
}

void boxCopy(WCHAR* out, const WCHAR* text) {
    if (out == nullptr) return;
    uint32_t i = 0;
    for (; text != nullptr && text[i] != 0 && i + 1 < MSGBOX_TEXT_UNITS; ++i) out[i] = text[i];
    out[i] = 0;
}

// The printer's step over one character in the box font at scale 1.
float boxStep(WCHAR c) {
    const WCHAR one[2] = {c, 0};
    return LMPRINT_measure(one);
}

// Selects the UI's render context; gives back the one to restore.
int32_t boxSelectUi() {
    const int32_t previous = LMCONTEXT_getCurrentId();
    LMCONTEXT_select(LMPRINT_getState()->context);
    return previous;
}

void boxLines(const float (&points)[5][2], uint32_t argb) {
    UI_setQuadState(nullptr);
    if (LM_immBegin(LM_IMM_LINE_STRIP, 0, 5, 0, 0, static_cast<int32_t>(MSGBOX_LAYER_OUTLINE), nullptr, 0) == nullptr) {
        return;
    }
    for (const auto& point : points) {
        LM_immVertex3(UI_clipX(point[0]), UI_clipY(point[1]), 0.0f);
        LM_immColorPacked(argb);
    }
    LM_immEnd();
}

void boxOutline(float x0, float y0, float x1, float y1, uint32_t argb) {
    const float points[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    boxLines(points, argb);
}

void boxQuad(float x0, float y0, float x1, float y1, uint32_t argb, LM_Texture* texture, uint32_t layer) {
    UI_setQuadState(texture);
    if (LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 4, texture != nullptr ? 1 : 0, 0, static_cast<int32_t>(layer), nullptr,
                    0) == nullptr) {
        return;
    }
    float u1 = 1.0f, v1 = 1.0f;
    if (texture != nullptr && texture->width > 0 && texture->height > 0) {
        u1 = static_cast<float>(texture->imageWidth) / static_cast<float>(texture->width);
        v1 = static_cast<float>(texture->imageHeight) / static_cast<float>(texture->height);
    }
    const float corners[4][4] = {{x0, y0, 0.0f, 0.0f}, {x1, y0, u1, 0.0f}, {x0, y1, 0.0f, v1}, {x1, y1, u1, v1}};
    for (const auto& corner : corners) {
        LM_immVertex3(UI_clipX(corner[0]), UI_clipY(corner[1]), 0.0f);
        LM_immColorPacked(argb);
        if (texture != nullptr) LM_immTexCoord(0, corner[2], corner[3]);
    }
    LM_immEnd();
}

void boxText(const WCHAR* text, float y, uint32_t align) {
    if (text == nullptr || text[0] == 0) return;
    LMPRINT_setAlign(align);
    LMPRINT_setBox(kBoxTextLeft, y, kBoxTextWidth, kBoxTextHeight);
    // The text is already formatted: it goes through as an argument, never as a format.
    LMPRINT_text(kBoxTextLeft, y, u"%s", text);
}

}  // namespace

MessageBox* MSGBOX_create(MSGBOX_HANDLER handler, uintptr_t user) {
    auto* box = static_cast<MessageBox*>(MEM_allocThreadPoolFlagged(sizeof(MessageBox)));
    if (box == nullptr) return nullptr;
    constexpr size_t bytes = MSGBOX_TEXT_UNITS * sizeof(WCHAR);
    box->title = static_cast<WCHAR*>(MEM_allocThreadPoolFlagged(bytes));
    box->body = static_cast<WCHAR*>(MEM_allocThreadPoolFlagged(bytes));
    box->buttons = static_cast<WCHAR*>(MEM_allocThreadPoolFlagged(bytes));
    if (box->title == nullptr || box->body == nullptr || box->buttons == nullptr) {
        MEM_freeMemory(box->title);
        MEM_freeMemory(box->body);
        MEM_freeMemory(box->buttons);
        MEM_freeMemory(box);
        return nullptr;
    }
    // Fonts are engine textures: without an open engine the box lays out and draws nothing.
    box->font = LMLIB_isOpen() ? LMFONT_acquire(MSGBOX_FONT) : nullptr;
    box->handler = handler;
    box->user = user;
    box->hovered = -1;
    box->next = g_boxes.first;
    g_boxes.first = box;
    g_boxes.current = box;
    return box;
}

void MSGBOX_setTitle(MessageBox* box, uint32_t stringId, const char* kinds, ...) {
    if (box == nullptr) return;
    va_list args;
    va_start(args, kinds);
    boxFormat(box->title, stringId, kinds, args);
    va_end(args);
}

void MSGBOX_setBody(MessageBox* box, uint32_t stringId, const char* kinds, ...) {
    if (box == nullptr) return;
    va_list args;
    va_start(args, kinds);
    boxFormat(box->body, stringId, kinds, args);
    va_end(args);
}

void MSGBOX_setButtons(MessageBox* box, uint32_t stringId, const char* kinds, ...) {
    if (box == nullptr) return;
    va_list args;
    va_start(args, kinds);
    boxFormat(box->buttons, stringId, kinds, args);
    va_end(args);
    MSGBOX_layoutButtons(box);
}

void MSGBOX_setTitleText(MessageBox* box, const WCHAR* text) {
    if (box != nullptr) boxCopy(box->title, text);
}

void MSGBOX_setBodyText(MessageBox* box, const WCHAR* text) {
    if (box != nullptr) boxCopy(box->body, text);
}

void MSGBOX_setButtonsText(MessageBox* box, const WCHAR* text) {
    if (box == nullptr) return;
    boxCopy(box->buttons, text);
    MSGBOX_layoutButtons(box);
}

void MSGBOX_setPicture(MessageBox* box, LM_Texture* picture) {
    if (box == nullptr || box->picture == picture) return;
    if (picture != nullptr) LMTEXTURE_addRef(picture);
    if (box->picture != nullptr) LMTEXTURE_release(box->picture);
    box->picture = picture;
}

void MSGBOX_layoutButtons(MessageBox* box) {
    if (box == nullptr) return;
    box->buttonCount = 0;
    const LM_PrintStyle saved = LMPRINT_getStyle();
    LMPRINT_setFont(box->font);
    LMPRINT_setScale(1.0f);
    WCHAR* text = box->buttons;
    float x = 0.0f;
    uint32_t i = 0;
    while (box->buttonCount < MSGBOX_MAX_BUTTONS) {
        for (; text[i] != 0 && !boxIsIcon(text[i]); ++i) x += boxStep(text[i]);
        if (text[i] == 0) break;
        // The icon's picture is printed over the button by its frame: the text keeps a space.
        text[i] = u' ';
        x += boxStep(text[i++]);
        for (; text[i] == u' '; ++i) x += boxStep(text[i]);
        float* rect = box->rects[box->buttonCount];
        rect[0] = x;
        for (; text[i] != 0 && !boxIsIcon(text[i]); ++i) x += boxStep(text[i]);
        rect[2] = x - rect[0];
        if (text[i] == 0) rect[2] += boxStep(u' ');
        ++box->buttonCount;
    }
    // The printer ends the whole text at the wrap box's right edge: the rectangles are placed by
    // the text's own width (not by the last button's, which reaches a space past the text), so
    // each one frames its word as printed.
    for (; text[i] != 0; ++i) x += boxStep(text[i]);
    const float total = x;
    for (int32_t b = 0; b < box->buttonCount; ++b) {
        box->rects[b][0] += kBoxButtonEnd - total;
        box->rects[b][1] = kBoxButtonTop;
        box->rects[b][3] = kBoxButtonHeight;
    }
    box->keyed = MSGBOX_firstHighlight(box->buttonCount);
    LMPRINT_setStyle(saved);
}

void MSGBOX_destroy(MessageBox* box) {
    if (box == nullptr) return;
    for (MessageBox** link = &g_boxes.first; *link != nullptr; link = &(*link)->next) {
        if (*link == box) {
            *link = box->next;
            break;
        }
    }
    // The newest box left is the current one.
    if (g_boxes.current == box) g_boxes.current = g_boxes.first;
    MEM_freeMemory(box->title);
    MEM_freeMemory(box->body);
    MEM_freeMemory(box->buttons);
    if (box->picture != nullptr) LMTEXTURE_release(box->picture);
    LMFONT_unref(box->font);
    MEM_freeMemory(box);
}

void MSGBOX_destroyAll() {
    while (g_boxes.first != nullptr) MSGBOX_destroy(g_boxes.first);
}

MessageBox* MSGBOX_current() {
    return g_boxes.current;
}

MessageBox* MSGBOX_first() {
    return g_boxes.first;
}

int32_t MSGBOX_firstHighlight(int32_t buttonCount) {
    // The pads answer a question's accept with its first button ("Yes"). The keyboard's Enter
    // answers with the highlighted one, and a second Enter that follows the one that asked must
    // not quit or leave: "No" comes first.
    return UI_controlScheme() != 0 && buttonCount > 1 ? 1 : 0;
}

int32_t MSGBOX_answer(MessageBox* box) {
    if (box == nullptr) return -1;
    const bool mouseScheme = UI_controlScheme() != 0;
    if (mouseScheme) {
        const int32_t clicked = FRONTEND_hitTest(box);
        if (clicked >= 0) return clicked;
    }
    const auto pressed = [](int action) {
        return CONTROLS::IsActionActiveAnyPad(action, CONTROLS_QUERY_PRESSED) != 0.0f;
    };
    if (box->buttonCount > 1) {
        if (pressed(MSGBOX_ACTION_LEFT) && box->keyed > 0) box->keyed -= 1;
        if (pressed(MSGBOX_ACTION_RIGHT) && box->keyed + 1 < box->buttonCount) box->keyed += 1;
    }
    // A click beside the buttons is no answer, though the left button also accepts in menus; a
    // key's accept in the same frame still answers.
    const bool accepted =
        CONTROLS::IsActionActiveAnyPad(ACTION_MENU_ACCEPT,
                                       CONTROLS_QUERY_PRESSED | (mouseScheme ? CONTROLS_QUERY_NO_MOUSE : 0)) != 0.0f;
    if (accepted) return box->buttonCount > 0 ? box->keyed : 0;
    if (pressed(ACTION_MENU_BACK)) return 1;
    return -1;
}

int32_t FRONTEND_hitTest(MessageBox* box) {
    if (box == nullptr) return -1;
    const int32_t before = box->hovered;
    box->hovered = -1;
    float mx = 0.0f, my = 0.0f;
    if (UI_mousePosition(&mx, &my)) {
        for (int32_t b = 0; b < box->buttonCount; ++b) {
            const float* r = box->rects[b];
            if (r[0] <= mx && mx < r[0] + r[2] && r[1] <= my && my < r[1] + r[3]) {
                box->hovered = b;
                break;
            }
        }
    }
    if (box->hovered >= 0 && box->hovered != before) box->keyed = box->hovered;
    const INPUT_PAD* pad = CONTROLS::CurrentPad();
    const bool pressed = pad != nullptr && (pad->mousePressed & 1u) != 0;
    return pressed ? box->hovered : -1;
}

void MSGBOX_updateBox(MessageBox* box, float dt) {
    if (box == nullptr) return;
    if (box->handler != nullptr && dt == 0.0f && box->handler(box) == 0) {
        MSGBOX_destroy(box);
        return;
    }
    box->time += dt;
    if (UI_controlScheme() != 0) {
        PIPS_askForCursor();
        FRONTEND_hitTest(box);
    }
    MSGBOX_draw(box);
}

void MSGBOX_update(float dt) {
    MSGBOX_updateBox(g_boxes.current, dt);
}

void MSGBOX_drawPointer() {
    // A pointer the mouse has not yet moved would stand where the count began (the corner), not
    // where the user's pointer is: it waits for the first motion.
    if (CONTROLS::IsMouseCursorShown() == 0 || CONTROLS::IsMousePointerPlaced() == 0) return;
    float mx = 0.0f, my = 0.0f;
    if (!UI_mousePosition(&mx, &my)) return;
    // Centred on the point, over every page and box.
    const float half = MSGBOX_POINTER_SIZE * 0.5f;
    const int32_t previous = boxSelectUi();
    boxQuad(mx - half, my - half, mx + half, my + half, 0xFFFFFFFFu, CONTROLS::CursorTexture(), MSGBOX_LAYER_POINTER);
    LMCONTEXT_select(previous >= 0 ? static_cast<uint32_t>(previous) : ~0u);
}

void MSGBOX_draw(const MessageBox* box) {
    if (box == nullptr) return;
    const int32_t previous = boxSelectUi();
    const uint32_t white = 0xFFFFFFFFu;
    // The buttons go first: of two batches on one layer the later draws first, so the
    // highlighted button's fill, on the panel's layer, lies over the panel made after it, and
    // every outline, a layer up, lies whole over the fill.
    for (int32_t b = 0; b < box->buttonCount; ++b) {
        const float* r = box->rects[b];
        if (b == box->keyed) {
            boxQuad(r[0], r[1], r[0] + r[2], r[1] + r[3], LM_immPackColour(0.5f, 0.1f, 0.1f, 1.0f), nullptr,
                    MSGBOX_LAYER_PANEL);
        }
        boxOutline(r[0], r[1], r[0] + r[2], r[1] + r[3], white);
    }
    if (box->picture != nullptr) {
        const float w = box->picture->imageWidth, h = box->picture->imageHeight;
        const float x0 = (640.0f - w) * 0.5f, y0 = (480.0f - h) * 0.5f;
        boxQuad(x0, y0, x0 + w, y0 + h, white, UI_textureFrame(box->picture), MSGBOX_LAYER_OUTLINE);
    } else {
        // Opaque: through a see-through panel the page's bright rows read between the lines.
        boxQuad(kBoxPanel[0], kBoxPanel[1], kBoxPanel[2], kBoxPanel[3], LM_immPackColour(0.0f, 0.0f, 0.1f, 1.0f),
                nullptr, MSGBOX_LAYER_PANEL);
        // The outline breathes between half and full white over two seconds.
        float w = std::fmod(box->time, 2.0f);
        if (w > 1.0f) w = 2.0f - w;
        const float v = 0.5f + 0.5f * w;
        boxOutline(kBoxPanel[0], kBoxPanel[1], kBoxPanel[2], kBoxPanel[3], LM_immPackColour(v, v, v, v));
    }
    LMCONTEXT_select(previous >= 0 ? static_cast<uint32_t>(previous) : ~0u);

    const LM_PrintStyle saved = LMPRINT_getStyle();
    LMPRINT_setFont(box->font);
    LMPRINT_setColour(1.0f, 1.0f, 1.0f, 1.0f);
    LMPRINT_setScale(1.0f);
    LMPRINT_setWrap(1);
    LMPRINT_setLayout(1);
    LMPRINT_setOrder(MSGBOX_LAYER_TEXT);
    boxText(box->title, 180.0f, LMPRINT_ALIGN_CENTRE);
    boxText(box->body, 230.0f, LMPRINT_ALIGN_CENTRE);
    boxText(box->buttons, kBoxButtonTop, LMPRINT_ALIGN_RIGHT);
    LMPRINT_setStyle(saved);
    LMPRINT_setOrder(LMPRINT_DEFAULT_ORDER);
}
