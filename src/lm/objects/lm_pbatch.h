// Primitive batches: a vertex and index set drawn with one material. Batches are read from the
// objects section of an engine database (a 240-byte header, its values, a vertex-stream block
// and an index block), and each pass of the batch's material is bound to the modifier that
// prepares it for drawing (the pass's own, or the default skinning modifier for batches with
// bone influences).
#pragma once

#include "lm/resources/lm_material.h"

#include "platform/d3d9/d3d9.h"

#include <cstdint>

constexpr uint32_t LMPB_CHUNK_HEADER_SIZE = 16;
constexpr uint32_t LMPB_HEADER_SIZE = 240;
constexpr uint32_t LMPB_NAME_SIZE = 108;
constexpr uint32_t LMPB_MAX_BONE_INFLUENCES = 4;
constexpr uint32_t LMPB_MAX_ELEMENTS = 16;  // per stream

constexpr uint32_t LMPB_PRIMITIVE_TRIANGLES = 2;
constexpr uint32_t LMPB_FLAG_OWNS_BUFFERS = 1;

// The batch header as read from the database.
struct LMPB_Header {
    char materialName[LMPB_NAME_SIZE];
    float corners[8][3];
    uint32_t valueCount;
    uint32_t vertexBlockSize;
    uint32_t type;
    uint32_t batchWords[2];  // Direct3D primitive type, primitive count
};

struct LM_PBatchStream {
    uint32_t elementCount;
    LM_StreamElement* elements;
    uint32_t stride;
    IDirect3DVertexBuffer9* vertexBuffer;
};

struct LM_PBatch {
    void* owner;  // the object part or instance
    LM_MATERIAL* material;
    LM_ModifierDesc* passModifiers[LM_MAX_PASSES];
    void* passData[LM_MAX_PASSES];
    uint32_t flags;
    uint32_t streamCount;
    uint32_t vertexCount;
    uint32_t boneInfluences;
    uint32_t boneCount;          // palette entries
    const int32_t* boneIndices;  // per palette entry the instance's bone (-1: unused), not owned
    LM_PBatchStream* streams;
    uint32_t primitiveType;
    uint32_t d3dPrimitiveType;  // D3DPT_TRIANGLELIST or D3DPT_TRIANGLESTRIP
    uint32_t primitiveCount;
    IDirect3DIndexBuffer9* indexBuffer;
    // Non-zero: the batch is drawn with two streams of a modifier's own after the pass's
    // streams (the draw leaves both bound); 0: one.
    uint32_t extraStream;
    uint32_t instanceWords[2];
    float corners[8][3];
    uint32_t valueCount;
    uint32_t* values;
    // A batch made empty by LMPB_create: its write-only vertex buffer, 96 bytes a primitive, and
    // its header's data block (kept in `values`).
    IDirect3DVertexBuffer9* createdBuffer;
};

// How batches reach the registered modifiers: find a descriptor by its name hash; bind and
// unbind one pass of a batch (the modifier makes or frees its per-pass data).
struct LMPB_ModifierHooks {
    LM_ModifierDesc* (*find)(uint32_t nameHash);
    void (*bind)(LM_ModifierDesc* modifier, LM_PBatch* batch, uint32_t pass);
    void (*unbind)(LM_ModifierDesc* modifier, LM_PBatch* batch, uint32_t pass);
};
// Installs the hooks (null: no modifier is registered).
void LMPB_setModifierHooks(const LMPB_ModifierHooks* hooks);

// The skinning shaders' palette starts at constant register c40, four registers an entry.
constexpr uint32_t LMPB_PALETTE_FIRST_REGISTER = 40;
// The palette entries the device's vertex-shader constant registers hold (its caps say how many
// registers it has; none before a device is set up).
uint32_t LMPB_paletteCapacity();
// Gives the batch its bone palette: `count` bone numbers of the model instance (-1: an unused
// entry), held by the batch but not copied. 0 (nothing changes, a message says why) when the
// palette does not fit the device's constant registers.
int LMPB_setBonePalette(LM_PBatch* batch, uint32_t count, const int32_t* bones);

// The bytes of the index block of a batch of `count` primitives of that Direct3D type, padding
// not included (0 for a type without indices we know).
uint32_t LMPB_indexBytes(uint32_t d3dPrimitiveType, uint32_t count);

// Reads one batch from the context's stream: the chunk header, the header and its values and,
// for types 1 and 2, the vertex-stream and index blocks, then binds the named material. Without
// a batch the header and values are stepped over. 1 done; 0 when the data is refused (a message
// says why; the batch then holds nothing).
int LMPB_readHeader(LMD_LoadContext* context, LM_PBatch* batch);
// The vertex-stream block of the header's size: vertex buffers and stream entries. 1 or 0.
int LMPB_load(LMD_LoadContext* context, LM_PBatch* batch, uint32_t blockSize);
// The index block and its padding to a multiple of 4 bytes. 1 or 0.
int LMPB_loadIndices(LMD_LoadContext* context, LM_PBatch* batch, uint32_t count);

// A batch with no vertices read: from the stream's chunk header and batch header it takes the
// corners, the primitive type, the Direct3D type and the primitive count; it is bound to the
// material of its name under the context's database, gets a write-only vertex buffer of 96 bytes
// a primitive and keeps the header's values as its data block. No index buffer. From "LM POOL":
// the caller releases it (LMPB_release) and frees it. Null when the data is refused.
LM_PBatch* LMPB_create(LMD_LoadContext* context);

// Hands (code, argument) to the per-batch operation of the modifier bound to each pass of the
// batch's material that has one.
void LMPB_forEachPassModifier(LM_PBatch* batch, uint32_t code, void* argument);

// Binds the batch's passes to modifiers for the material (null: none).
void LMPB_bindMaterial(LM_PBatch* batch, LM_MATERIAL* material);
// A copy of source for an instance: per-instance words and pass data cleared, the material
// bound again with one more reference. The copy shares the source's buffers.
void LMPB_copy(LM_PBatch* destination, const LM_PBatch* source);
// Unbinds every pass; a batch that owns its data also gives its material reference back and
// frees its buffers and values.
void LMPB_release(LM_PBatch* batch);
// Releases the batch's buffers (when it owns them) and frees its stream entries.
void LMPB_destroy(LM_PBatch* batch);
