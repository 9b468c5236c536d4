// Vertex-shader records: one per distinct pair of shader file and vertex declaration, counted,
// on one engine list (newest first). Records of one file share its compiled code.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx_buffer.h"

#include <cstdint>

struct LM_VShader {
    char* name;  // resolved file name (owned), or null
    int16_t references;
    LM_VShader* next;
    LM_VShader* codeSource;  // the record whose code this one shares, or null
    ID3DXBuffer* code;
    uint32_t elementCount;  // the end element included
    D3DVERTEXELEMENT9* elements;
    IDirect3DVertexDeclaration9* declaration;
    IDirect3DVertexShader9* shader;
};
