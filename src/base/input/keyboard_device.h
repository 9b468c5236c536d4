// The keyboard device: read through DirectInput once per frame (opened lazily
// once the window exists), or, when the input mode leaves the keyboard to the
// window system, fed by the window's key messages.
#pragma once

#include <cstdint>

#include "base/messages/message.h"
#include "platform/win_types.h"

void KEYBOARD_openLazy();
// "SYSMSG_FRAMESYNC" handler: the whole opening sequence; removes itself once it succeeded.
uint32_t KEYBOARD_open(MSG_MESSAGE* message, const MSG_ARGS& args, void* context);
// The same sequence at once for another module instance (non-exclusive, foreground).
void KEYBOARD_openFor(HINSTANCE instance);
void KEYBOARD_close();
// Releases the device whatever the input mode and forgets its key state (input shutdown);
// the next KEYBOARD_openLazy opens it afresh.
void KEYBOARD_shutdown();
void KEYBOARD_restart(int flag);
int KEYBOARD_isOpen();

void INPUT_enableKeyboard(int on);
void INPUT_enableMouse(int on);

int KEYBOARD_isEnabled();
// Bit 7 of the DirectInput state of a key index (0 above 255).
int KEYBOARD_isDown(int keyIndex);
int KEYBOARD_isKeyCodeDown(int code);
// The key code of a key message parameter; also stored in *code when given.
int KEYBOARD_scanToKeyCode(LPARAM param, int* code);

void KEYBOARD_poll();
// Every key held is let go (its release sent): the window lost the focus, and no key up will
// come for it.
void KEYBOARD_releaseAll();
void KEYBOARD_handleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);

// The input start flag (set by the first DINPUT_init).
void KEYBOARD_setInputStarted();
