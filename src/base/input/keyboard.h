// The keyboard as the input manager keeps it: the repeat filter, modifier
// tracking, the key ring, the per-key flags and their queries, and delivery of
// keyboard events to the capture hook or the "KEYBOARD_INPUT" and
// "KEYBOARD_ASCII" messages. Both keyboard paths (the DirectInput poll and the
// window's key messages, base/input/keyboard_device.h) come through here.
#pragma once

#include <cstdint>

#include "base/input/events.h"

constexpr uint32_t KEYBOARD_REPEAT_DELAY_MS = 450;
constexpr uint32_t KEYBOARD_REPEAT_INTERVAL_MS = 300;
// Bit 31 of a key's time stamp: the key repeats.
constexpr uint32_t KEYBOARD_STAMP_REPEATING = 0x80000000u;

// The millisecond clock of the repeat timing: SYS_getMilliseconds, low 31 bits
// (tests move it through the timer's clock source).
uint32_t KEYBOARD_now();

// --- Event processing -----------------------------------------------------------------------------

// 1 when the event passes (see the repeat rules in keyboard.cpp).
int KEYBOARD_repeatFilter(const INPUT_KEYBOARD_EVENT* record, int code);
// 1 when a character event may pass after the modifiers are compared with the last ones.
int KEYBOARD_trackModifiers(const INPUT_KEYBOARD_EVENT* record);
void KEYBOARD_recordEvent(const INPUT_KEYBOARD_EVENT* record, int code);
void KEYBOARD_deliver(INPUT_KEYBOARD_EVENT* record, int code);
// Filter, record and deliver one event (codes 8, 9 and 12).
void KEYBOARD_sendAscii(INPUT_KEYBOARD_EVENT* record, int code);

// --- Queries (key codes 0-255) --------------------------------------------------------------------

int KEYBOARD_isKeyDown(int key);
int KEYBOARD_isKeyDownFor(int key, INPUT_CAPTURE_HOOK hook);
int KEYBOARD_isKeyNew(int key);
int KEYBOARD_takeKeyPress(int key);
int KEYBOARD_popKey();
void KEYBOARD_skipKeys();

// --- Repeat settings ------------------------------------------------------------------------------

void KEYBOARD_setRepeat(int on);
uint32_t KEYBOARD_getRepeatInterval();
void KEYBOARD_setRepeatInterval(uint32_t milliseconds);
uint32_t KEYBOARD_getRepeatDelay();
void KEYBOARD_setRepeatDelay(uint32_t milliseconds);
void KEYBOARD_initRepeat();

// --- Key simulation -------------------------------------------------------------------------------

void KEYBOARD_pressKey(int key);
void KEYBOARD_releaseKey(int key);
void KEYBOARD_clearKeys();
void KEYBOARD_flushKeys();
