// Names of Direct3D and COM result codes, for error messages ("D3DERR_DEVICELOST").
#pragma once

#include "platform/win_types.h"

// The code's name, or "Unknown" for a code this table does not hold.
const char* DXGetErrorString9A(HRESULT result);
inline const char* DXGetErrorString9(HRESULT result) {
    return DXGetErrorString9A(result);
}
