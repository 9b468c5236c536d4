// Input events: the codes shared by the three devices and the records sent with
// the input messages. A record lives only while its message is sent.
#pragma once

#include <cstdint>

#include "base/messages/message.h"

// Event codes.
constexpr int INPUT_RIGHT_DOWN = 0;
constexpr int INPUT_RIGHT_UP = 1;
constexpr int INPUT_LEFT_DOWN = 2;
constexpr int INPUT_LEFT_UP = 3;
constexpr int INPUT_MIDDLE_DOWN = 4;
constexpr int INPUT_MIDDLE_UP = 5;
constexpr int INPUT_WHEEL = 6;
constexpr int INPUT_MOTION = 7;
constexpr int INPUT_KEY_PRESS = 8;  // also each repeat
constexpr int INPUT_KEY_RELEASE = 9;
constexpr int INPUT_CHARACTER = 12;
constexpr int INPUT_PAD_PRESSED = 15;
constexpr int INPUT_PAD_RELEASED = 16;
constexpr int INPUT_PAD_STICK = 17;

// Keyboard event modifier bits.
constexpr uint32_t INPUT_MOD_CTRL = 1;
constexpr uint32_t INPUT_MOD_SHIFT = 2;
constexpr uint32_t INPUT_MOD_ALT = 4;
constexpr uint32_t INPUT_MOD_REPEAT = 8;  // auto-repeat of the window system

struct INPUT_KEYBOARD_EVENT {
    int32_t key;  // the key code; for INPUT_CHARACTER the character
    uint32_t modifiers;
};

// The window procedure fills shift and control (0 or 1); the device poll leaves
// them as they are and handlers do not read them there.
struct INPUT_MOUSE_EVENT {
    int32_t shift;
    int32_t control;
    int32_t x;
    int32_t y;
    int32_t dx;
    int32_t dy;
    int32_t wheel;
};

struct INPUT_PAD_BUTTON_EVENT {
    int32_t pad;
    uint32_t mask;
};

struct INPUT_PAD_STICK_EVENT {
    int32_t pad;
    int32_t stick;  // 0 left, 1 right
    float x;
    float y;
};

// Takes the keyboard or the pads instead of the message handlers: gets the
// message record ("KEYBOARD_INPUT" or "PAD_INPUT"), the event code and record.
using INPUT_CAPTURE_HOOK = void (*)(MSG_MESSAGE* message, int code, void* record);
