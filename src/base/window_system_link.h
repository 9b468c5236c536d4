// What the window and input code read and write in the system core's records
// (the requested video mode, the quit request). The system core's start-up
// owns these records; until it hands them over they are kept here, with the
// start-up defaults: 640 x 480, mode flags 4.
#pragma once

#include <cstdint>

constexpr uint32_t WINDOW_MODE_FULL_SCREEN = 0x80000000u;

int WINDOW_getRequestedWidth();
int WINDOW_getRequestedHeight();
uint32_t WINDOW_getModeFlags();
// Stores the size as both the requested and the current size.
void WINDOW_setRequestedSize(int width, int height);
void WINDOW_setModeFlags(uint32_t flags);
// The user closed the window: the application is asked to leave its loops.
void WINDOW_requestQuit();
int WINDOW_isQuitRequested();
// Back to the defaults (tests).
void WINDOW_resetSystemLink();
