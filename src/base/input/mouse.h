// The mouse: its position and motion as the input manager keeps them, the
// "MOUSE_INPUT" sender, and the DirectInput mouse read once per frame from 64
// buffered records (opened lazily once the window exists).
#pragma once

#include <cstdint>

#include "base/input/events.h"
#include "platform/dinput/dinput.h"

constexpr int MOUSE_BUFFER_RECORDS = 64;

// --- State --------------------------------------------------------------------------------------

// The pointer in the picture's pixels (the video mode's current size): a window of another shape
// shows the picture with bars beside or above it, and a point over a bar lies outside the picture.
void MOUSE_getPosition(int32_t* x, int32_t* y);
void MOUSE_getDelta(int32_t* dx, int32_t* dy);
void MOUSE_setDelta(int32_t dx, int32_t dy);
void MOUSE_move(int32_t dx, int32_t dy);
// Stores the position only (start-up's full-screen centre).
void INPUT_setCursorPosition(int x, int y);
// Stores the position and puts the system cursor at x, y + the caption height.
void MOUSE_setPosition(int32_t x, int32_t y);
// Code 7 stores the record's position and motion; codes 0, 2 and 7 write the
// current position into the record; then "MOUSE_INPUT" (code, record).
void MOUSE_send(INPUT_MOUSE_EVENT* record, int code);

// --- Device -------------------------------------------------------------------------------------

void MOUSE_openLazy();
uint32_t MOUSE_open(MSG_MESSAGE* message, const MSG_ARGS& args, void* context);
void MOUSE_close();
// Releases the device whatever the input mode and forgets its buttons and motion (input
// shutdown); the next MOUSE_openLazy opens it afresh.
void MOUSE_shutdown();
int MOUSE_acquire();
int MOUSE_read();
int MOUSE_isButtonDown(int button);
int MOUSE_findButtonPress(int* button);
int MOUSE_createInterface();
void MOUSE_poll();
// Every button held is let go (its up sent): the window lost the focus.
void MOUSE_releaseButtons();
int MOUSE_isOpen();
// While on, the host's pointer stays free even under an exclusive mouse, so that the position
// follows where the user points (the program's own pointer is shown).
void MOUSE_setPointerFree(int on);
// The open mouse's exclusive flag (positive: exclusive).
void MOUSE_setExclusive(int exclusive);
// 2: the motion delta is cleared at each poll; 1: kept.
void MOUSE_setFrameMode(int clear);
// The frame's summed motion of the last poll.
void MOUSE_getFrameSums(int32_t* dx, int32_t* dy, int32_t* wheel);
