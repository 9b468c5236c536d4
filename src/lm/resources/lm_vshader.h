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

// A record for (file, declaration) with one more reference: an existing one of the same name
// (case-insensitive, both null alike) and an equal element list; else a new record that shares
// the compiled code of a same-named one, or loads the file. Null when the declaration cannot
// be made.
LM_VShader* LMVS_acquire(const char* name, const D3DVERTEXELEMENT9* elements);
// Drops one reference; the last one unlinks the record and destroys it.
void LMVS_release(LM_VShader* shader);
// The engine list, newest first.
LM_VShader* LMVS_getList();
// 1 when the two element lists (each ended by stream 0xFF) are equal.
int LMVDECL_equal(const D3DVERTEXELEMENT9* a, const D3DVERTEXELEMENT9* b);

// Releases, then makes again, the Direct3D objects of every record (a device reset keeps the
// records, their counts and their holders' pointers).
void LMVS_releaseAllObjects();
void LMVS_rebuildAllObjects();
// Forgets the list (its records go with "LM POOL" at the engine's close).
void LMVS_forgetAll();
