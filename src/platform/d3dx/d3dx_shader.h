// D3DXAssembleShader: shader assembly text to the D3D9 token stream, with the documented
// signature (source and length, null-ended #define list, include handler, flags, code buffer,
// error-text buffer). The assembler itself is platform/shader/shader_assembler.h.
#pragma once

#include "platform/d3dx/d3dx_buffer.h"
#include "platform/win_types.h"

struct D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
};
using LPD3DXMACRO = D3DXMACRO*;

enum D3DXINCLUDE_TYPE { D3DXINC_LOCAL = 0, D3DXINC_SYSTEM = 1 };

// Opens included files for the assembler: Open hands back the bytes of `fileName`, Close is
// called with the same pointer once they are read.
class ID3DXInclude {
public:
    virtual HRESULT Open(D3DXINCLUDE_TYPE type, LPCSTR fileName, LPCVOID parentData, LPCVOID* data, UINT* bytes) = 0;
    virtual HRESULT Close(LPCVOID data) = 0;

protected:
    virtual ~ID3DXInclude() = default;
};
using LPD3DXINCLUDE = ID3DXInclude*;

constexpr DWORD D3DXSHADER_DEBUG = 1u << 0;
constexpr DWORD D3DXSHADER_SKIPVALIDATION = 1u << 1;

// Assembles `srcDataLen` bytes of `srcData`. On success *shader (when not null) receives the
// token stream and *errorMsgs (when not null) is set to null. On failure returns E_FAIL, sets
// *shader to null and hands the line-numbered messages, NUL-terminated, in *errorMsgs. Null
// source or a null shader pointer is E_INVALIDARG.
HRESULT D3DXAssembleShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                           DWORD flags, LPD3DXBUFFER* shader, LPD3DXBUFFER* errorMsgs);
