// The state of the keys as the window messages tell it. GetKeyState answers as
// of the last key message taken from the queue (bit 15 down, bit 0 toggled, for
// Caps Lock and Num Lock); GetAsyncKeyState answers the host's state now.
#pragma once

#include "platform/window/window_types.h"

SHORT GetKeyState(int virtualKey);
SHORT GetAsyncKeyState(int virtualKey);
