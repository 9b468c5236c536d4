// Modal message boxes: a title, a body and a line of up to three buttons drawn over everything,
// closed by a caller's input handler. While any box is open the pips give their screens a
// frame time of 0, so only the box's handler reads input.
//
// Main thread only.
#pragma once

#include "platform/win_types.h"

#include <cstdint>

struct LM_Font;
struct LM_Texture;
struct MessageBox;

constexpr uint32_t MSGBOX_TEXT_UNITS = 256;  // each text buffer: 512 bytes of 16-bit text
constexpr int32_t MSGBOX_MAX_BUTTONS = 3;
// Characters from here up to MSGBOX_ICON_END (excluded) are button icons: each one starts a
// button of the button text.
constexpr uint32_t MSGBOX_ICON_FIRST = 0xE000;
constexpr uint32_t MSGBOX_ICON_END = 0xE800;
// Draw layers: the panel; outlines, the highlighted button's fill and the picture; texts.
constexpr uint32_t MSGBOX_LAYER_PANEL = 0x7FFFFFFC;
constexpr uint32_t MSGBOX_LAYER_OUTLINE = 0x7FFFFFFD;
constexpr uint32_t MSGBOX_LAYER_TEXT = 0x7FFFFFFE;
// The mouse pointer, drawn last on the texts' layer (the highest layer the engine draws), and
// its size on the 640 x 480 screen.
constexpr uint32_t MSGBOX_LAYER_POINTER = MSGBOX_LAYER_TEXT;
constexpr float MSGBOX_POINTER_SIZE = 16.0f;
constexpr const char* MSGBOX_FONT = "UI\\FONTS\\impact";

// The actions that move the highlighted button (menu left and right).
constexpr int MSGBOX_ACTION_LEFT = 29;
constexpr int MSGBOX_ACTION_RIGHT = 30;

// Returns non-zero to keep the box open, 0 to close it.
using MSGBOX_HANDLER = int (*)(MessageBox* box);

struct MessageBox {
    MessageBox* next;  // the list runs newest first
    WCHAR* title;      // MSGBOX_TEXT_UNITS each, from the creating thread's pool
    WCHAR* body;
    WCHAR* buttons;
    MSGBOX_HANDLER handler;  // none: the box never closes by itself
    float time;
    uintptr_t user;
    LM_Texture* picture;  // one reference; shown instead of the panel
    LM_Font* font;        // MSGBOX_FONT, one reference for the box's life
    int32_t buttonCount;
    int32_t hovered;  // -1: none
    // The highlighted button: the left and right keys (or the pad's) move it, the mouse moving
    // onto a button takes it there, and accept answers with it. MSGBOX_firstHighlight until then.
    int32_t keyed;
    float rects[MSGBOX_MAX_BUTTONS][4];  // x y width height on the 640 x 480 screen
};

// A new box at the head of the list, made the current one; null when memory runs out.
MessageBox* MSGBOX_create(MSGBOX_HANDLER handler, uintptr_t user);
// The string of a string id as a format, checked against the kinds of the arguments that follow
// ('i' a 32-bit integer, 'f' a double; see LMPRINT_checkFormat).
void MSGBOX_setTitle(MessageBox* box, uint32_t stringId, const char* kinds, ...);
void MSGBOX_setBody(MessageBox* box, uint32_t stringId, const char* kinds, ...);
// The string of a string id as the button text, laid out into the button rectangles.
void MSGBOX_setButtons(MessageBox* box, uint32_t stringId, const char* kinds, ...);
// Plain texts (a player's name, a text already formatted): copied, never read as formats.
void MSGBOX_setTitleText(MessageBox* box, const WCHAR* text);
void MSGBOX_setBodyText(MessageBox* box, const WCHAR* text);
void MSGBOX_setButtonsText(MessageBox* box, const WCHAR* text);
// Takes one reference of the picture (null: the panel again).
void MSGBOX_setPicture(MessageBox* box, LM_Texture* picture);
// Splits the button text into buttons at its icons (each icon becomes a space) and places them
// right-aligned on the button line.
void MSGBOX_layoutButtons(MessageBox* box);
// Unlinks and frees the box, its texts and its picture.
void MSGBOX_destroy(MessageBox* box);
// Destroys every box (level end, shutdown, tests).
void MSGBOX_destroyAll();
MessageBox* MSGBOX_current();
MessageBox* MSGBOX_first();
// The pips' per-frame call: the current box's handler, its time, the mouse and its drawing.
void MSGBOX_update(float dt);
void MSGBOX_updateBox(MessageBox* box, float dt);
void MSGBOX_draw(const MessageBox* box);
// The mouse pointer while the controls show it (pages and boxes that take the mouse ask for
// it): the controls' pointer picture centred on the mouse, above everything of the UI.
void MSGBOX_drawPointer();

// Stores the button under the mouse as hovered (-1 none), highlighting it when the mouse has
// just come onto it, and returns it while the left mouse button is pressed, else -1.
int32_t FRONTEND_hitTest(MessageBox* box);
// The button highlighted when a box gets its buttons: "No" (button 1) with the keyboard and
// mouse, the first with the pads (whose accept answers "Yes") or a box of one button.
int32_t MSGBOX_firstHighlight(int32_t buttonCount);
// A question box's answer this frame: the button clicked (keyboard and mouse scheme), else
// accept answers with the highlighted button (MSGBOX_firstHighlight unless the left and right
// actions or the mouse moved it) and back with 1; -1 for none.
int32_t MSGBOX_answer(MessageBox* box);
