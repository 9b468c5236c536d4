// ID3DXBuffer: a reference-counted block of bytes that D3DX calls hand back (assembled shader
// code, error text). Declared here with the documented methods; D3DXCreateBuffer makes one.
#pragma once

#include "platform/win_types.h"

class ID3DXBuffer : public IUnknown {
public:
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

using LPD3DXBUFFER = ID3DXBuffer*;

// A zero-filled buffer of `size` bytes with one reference; the last Release frees it.
HRESULT D3DXCreateBuffer(DWORD size, LPD3DXBUFFER* buffer);
