// Results of a device read that mean the device must be acquired again before
// it reads: the window lost the focus or another program took the device.
#pragma once

#include "platform/dinput/dinput.h"

inline bool INPUT_isLostOrNotAcquired(HRESULT result) {
    return result == DIERR_NOTACQUIRED || result == DIERR_INPUTLOST;
}
