// Vertex declarations built from stream descriptions: the element lists the material passes
// and the modifiers make their Direct3D declarations from. Every builder writes into a caller's
// buffer of `capacity` entries, ends the list with the end marker and returns the entries
// written (the end marker included); 0 when the buffer cannot hold them (nothing usable then).
#pragma once

#include "lm/resources/lm_material.h"

#include "platform/d3d9/d3d9.h"

#include <cstdint>

// Bytes a vertex element of this size code takes in a stream's vertex layout (0 for codes
// outside 0 to 12).
uint32_t LMVDECL_sizeCodeBytes(uint32_t sizeCode);

// One element per description element, streams numbered in order, offsets the running sum of
// the element sizes within their stream; with `weights` (1 to 4) also blend weights and blend
// indices of FLOAT(weights) in a stream after the last.
uint32_t LMVDECL_buildSkin(const LM_StreamDesc* streams, uint32_t streamCount, uint32_t weights, D3DVERTEXELEMENT9* out,
                           uint32_t capacity);
// The declaration of a material pass without blend weights (the material code's builder).
uint32_t LMVDECL_buildPass(const LM_PASS* pass, D3DVERTEXELEMENT9* out, uint32_t capacity);

// Per stream, a list of indices into a table of ready elements.
struct LMVDECL_StreamMap {
    uint32_t count;
    const uint8_t* indices;
};
// Each listed table entry whose type is below 255, moved to its stream's number with its offset
// made relative to the stream's first listed entry; with `kind` (1 to 4) also blend weights and
// blend indices of FLOAT(kind) in a stream after the last.
uint32_t LMVDECL_buildProjRcvr(const D3DVERTEXELEMENT9* table, uint32_t tableSize, const LMVDECL_StreamMap* streams,
                               uint32_t streamCount, uint32_t kind, D3DVERTEXELEMENT9* out, uint32_t capacity);

// How many declarations the builders have made (an engine statistic).
uint32_t LMVDECL_getBuildCount();
