// The key states behind GetKeyState and GetAsyncKeyState, for the window code only.
#pragma once

#include "platform/window/window_types.h"

// The key message taken from the queue changes what GetKeyState answers.
void KEYSTATE_takeKeyMessage(const MSG& message);
// As GetKeyState sees it (generic keys: either side).
bool KEYSTATE_isDown(int virtualKey);
bool KEYSTATE_isToggled(int virtualKey);
// The host's state now, by side-specific virtual key.
void KEYSTATE_setAsync(int virtualKey, bool down);
bool KEYSTATE_isAsyncDown(int virtualKey);
