// ID3DXBuffer: a reference-counted block of bytes that D3DX calls hand back (assembled shader
// code, error text). Declared here with the documented methods; D3DXCreateBuffer makes one.
#pragma once

#include "platform/win_types.h"

class ID3DXBuffer {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;  // frees the buffer at the last reference
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;

protected:
    virtual ~ID3DXBuffer() = default;
};

using LPD3DXBUFFER = ID3DXBuffer*;

// A zero-filled buffer of `size` bytes with one reference.
HRESULT D3DXCreateBuffer(DWORD size, LPD3DXBUFFER* buffer);
