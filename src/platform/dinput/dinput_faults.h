// Faults for tests: make chosen DirectInput calls fail, and count the calls made.
#pragma once

#include "platform/win_types.h"

enum PLATFORM_DinputCall {
    PLATFORM_DI_CREATE,  // DirectInput8Create
    PLATFORM_DI_CREATE_DEVICE,
    PLATFORM_DI_ENUM_DEVICES,
    PLATFORM_DI_QUERY_INTERFACE,
    PLATFORM_DI_SET_DATA_FORMAT,
    PLATFORM_DI_SET_COOPERATIVE_LEVEL,
    PLATFORM_DI_SET_PROPERTY,
    PLATFORM_DI_GET_DEVICE_INFO,
    PLATFORM_DI_GET_CAPABILITIES,
    PLATFORM_DI_CREATE_EFFECT,
    PLATFORM_DI_ACQUIRE,
    PLATFORM_DI_POLL,
    PLATFORM_DI_GET_DEVICE_STATE,
    PLATFORM_DI_GET_DEVICE_DATA,
    PLATFORM_DI_CALL_COUNT
};

// The next `times` calls of that kind fail with `result` (before any other check).
void PLATFORM_failDinputCall(PLATFORM_DinputCall call, HRESULT result, int times);
// Drops queued faults and zeroes the counts.
void PLATFORM_clearDinputFaults();
// Calls of that kind since the last clear.
int PLATFORM_dinputCallCount(PLATFORM_DinputCall call);
