// Object parts: the drawable pieces of a model, each a set of primitive batches with an optional
// transform and bounding sphere, read from the objects section of an engine database. A model
// in the world draws instances of its parts, which copy the batches and share their buffers.
#pragma once

#include "lm/node/lm_node.h"
#include "lm/objects/lm_pbatch.h"

#include "base/maths/math_types.h"

#include <cstdint>

struct LM_Instance;

constexpr uint32_t LMOBJECT_HEADER_SIZE = 292;

// Object flags.
constexpr uint32_t LMOBJECT_LOADED = 1;
constexpr uint32_t LMOBJECT_TRANSFORM = 2;

// Flags of the objects section.
constexpr uint32_t LMOBJECT_SECTION_NAMED = 1;
constexpr uint32_t LMOBJECT_SECTION_TRANSFORM = 2;
constexpr uint32_t LMOBJECT_SECTION_SPHERE = 4;

// One record serves parts, small instances and transform instances; the transform fields are
// used only when flag bit 1 is set. The record is its own transform node (local and world
// matrices, and the links that hang an instance's posed parts below the instance's node), so a
// world update of the instance reaches the parts.
struct LM_Object : LM_Node {
    uint32_t nameHash;  // 0 when the section does not name objects
    uint32_t flags;
    uint32_t masks[2];  // visibility words A and B, marked by the scene gathers
    uint32_t batchCount;
    LM_PBatch* batches;
    uint32_t owner;
    LM_Object* next;  // on the object part list
    uint16_t useCount;
    LM_Object* source;  // an instance: the part it came from
    uint32_t word4;
    VEC4 sphere;  // centre and radius
    VEC4 sphereCopy;
    LM_Instance* ownerInstance;  // the template or instance holding it; null once none does
    // The float the part hands its vertex shaders: the base as made (1.0), the working value as
    // the owner of a scaled model sets it.
    float baseShaderScale;
    float shaderScale;
};

// Reads one object chunk (chunk header, 292-byte header, its values, the batches of the first
// detail level) with the section's flags. The part is put on the object part list unless an
// equal one is there already; it is returned in every case (a part returned unlinked belongs to
// the caller). Null when the data is refused (a message says why; nothing is kept).
LM_Object* LMOBJECT_load(LMD_LoadContext* context, uint32_t owner, uint32_t sectionFlags);
// A new instance of the part: batches copied and bound again, the part's use count raised.
LM_Object* LMOBJECT_instance(LM_Object* part);
// Releases every batch, frees the batch array and the record; an instance lowers the use count
// of its part.
void LMOBJECT_destroy(LM_Object* object);
LM_Object* LMOBJECT_createInstance();
// flags bit 1, word 4, identity local and world matrices.
LM_Object* LMOBJECT_createNode();

// Writes the colour (alpha in the top byte, then red, green, blue) into the colour element
// (semantic class 3) of every vertex. 0 when the batch has no streams, else the unlock result.
HRESULT LMPB_setVertexColour(LM_PBatch* batch, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);

LM_Object* LMOBJECT_setMatrix(LM_Object* object, const MATRIX* matrix);
MATRIX* LMOBJECT_worldMatrix(LM_Object* object);
void LMOBJECT_setSphere(const VEC4* sphere, LM_Object* object);
void LMOBJECT_getSphere(VEC4* sphere, const LM_Object* object);

// out = point as a row vector times the record's local matrix (its three rotation rows plus its
// translation row). Returns the record.
LM_Object* LMOBJECT_transformPoint(LM_Object* object, VEC3* out, const VEC3* point);
// 1 when a's first mask word shares a set bit with b's first, or a's second with b's second.
int LMOBJECT_masksOverlap(const LM_Object* a, const LM_Object* b);

// The object part list, oldest first; forgetting it does not free the parts.
LM_Object* LMOBJECT_getList();
// The list's head link, for the model cache's shared-object operations.
LM_Object** LMOBJECT_listHead();
void LMOBJECT_forgetList();
