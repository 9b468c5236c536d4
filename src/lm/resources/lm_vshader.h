// Vertex-shader records: one per distinct pair of shader file and vertex declaration, counted,
// on one engine list (newest first). Records of one file share its compiled code. A record
// without code is a bare vertex declaration, which material passes without a modifier use.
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

// A record made from a ".vso" file (null name: none) and an element list ending with stream
// 0xFF, with reference count 0. A file that is missing or holds no whole vertex shader gives a
// declaration-only record and a log line. Null when there is no device to make the
// declaration; a device that refuses the declaration ends the program.
LM_VShader* LMVS_loadFile(const char* name, const D3DVERTEXELEMENT9* elements);
// A record over code already loaded (null: none; the record then owns it), with the name
// copied (or none) and the elements copied.
LM_VShader* LMVS_create(ID3DXBuffer* code, const char* name, const D3DVERTEXELEMENT9* elements);
// Releases the record's Direct3D objects, drops its hold on the record it shares code with
// (or its own code) and frees it.
void LMVS_destroy(LM_VShader* shader);

// A record for (file, declaration) with one more reference: an existing one of the same name
// (case-insensitive, both null alike) and an equal element list; else a new record that shares
// the compiled code of a same-named one, or loads the file. Null when the declaration cannot
// be made.
LM_VShader* LMVS_acquire(const char* name, const D3DVERTEXELEMENT9* elements);
// Drops one reference; the last one unlinks the record and destroys it.
void LMVS_release(LM_VShader* shader);
// The engine list, newest first.
LM_VShader* LMVS_getList();
// 1 when the two element lists of countA and countB entries are equal: the counts, and then
// every entry's stream, offset, type, method, usage and usage index.
int LMVDECL_equal(const D3DVERTEXELEMENT9* a, const D3DVERTEXELEMENT9* b, uint32_t countA, uint32_t countB);
// The entries of an element list up to and including its end marker.
uint32_t LMVDECL_count(const D3DVERTEXELEMENT9* elements);

// Releases, then makes again, the Direct3D objects of every record (a device reset keeps the
// records, their counts and their holders' pointers).
void LMVS_releaseAllObjects();
void LMVS_rebuildAllObjects();
// Forgets the list (its records go with "LM POOL" at the engine's close).
void LMVS_forgetAll();
