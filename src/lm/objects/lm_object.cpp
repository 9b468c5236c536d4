// Object chunks: a 16-byte chunk header; a 292-byte header (name[64] at 0, local matrix of 16
// floats at 0x40, bounding sphere at 0x80, value count n at 0x108); n values, the batch counts
// per detail level (value 0 the part's own); then the batches.
#include "lm/objects/lm_object.h"

#include "base/maths/matrix.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "lm/core/lm_field_cursor.h"
#include "lm/core/lm_pool.h"
#include "lm/objects/lm_vdecl.h"
#include "platform/little_endian.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kObjectChunkHeaderSize = 16;
constexpr uint32_t kObjectNameSize = 64;
constexpr uint32_t kColourSemantic = 3;
// The smallest batch: its chunk header and its header.
constexpr uint32_t kSmallestBatch = LMPB_CHUNK_HEADER_SIZE + LMPB_HEADER_SIZE;

// Parts join this list through linkPart at the end of a load; instances made here do not.
LM_Object* g_objectList = nullptr;

LM_Object* refuseObject(const char* why) {
    DEBUG_printf("[LM] Object refused: %s\n", why);
    return nullptr;
}

// A point as a row vector times the matrix's three rotation rows plus its translation row.
VEC3 rowTransform(const MATRIX& m, float x, float y, float z) {
    // The fourth column is not read and nothing is divided by w. With identity rows and a
    // translation row of (5, 0, 0) the point (1, 2, 3) becomes (6, 2, 3).
    return {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
            x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
            x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]};
}

// Also takes a record whose load stopped half way: the batch array is allocated zeroed, so
// LMPB_release finds nothing to give back in slots that were not reached. The object list and the
// use counts are left to the caller.
void freeObject(LM_Object* object) {
    for (uint32_t i = 0; object->batches && i < object->batchCount; ++i) LMPB_release(&object->batches[i]);
    if (object->batches) MEM_freeMemory(object->batches);
    MEM_freeMemory(object);
}

// Parts of an unnamed section all have hash 0, so only the first of them for one owner is linked.
// A part that finds its equal stays off the list. A new one goes to the tail, which keeps the list
// oldest first.
void linkPart(LM_Object* part) {
    LM_Object** tail = &g_objectList;
    for (LM_Object* entry = g_objectList; entry; entry = entry->next) {
        if (entry->nameHash == part->nameHash && entry->owner == part->nameHash) {
            ++entry->useCount;
            return;
        }
    }
    for (LM_Object* entry = g_objectList; entry; entry = entry->next) {
        if (entry->nameHash == part->nameHash && entry->owner == part->owner) return;
        tail = &entry->next;
    }
    *tail = part;
}

}  // namespace

LM_Object* LMOBJECT_createInstance() {
    auto* object = static_cast<LM_Object*>(LM_alloc(sizeof(LM_Object), MEM_ZERO | 2));
    if (object) object->baseShaderScale = object->shaderScale = 1.0f;
    return object;
}

LM_Object* LMOBJECT_createNode() {
    LM_Object* node = LMOBJECT_createInstance();
    if (!node) return nullptr;
    node->flags = LMOBJECT_TRANSFORM;
    node->word4 = 4;
    LMNODE_init(node);
    return node;
}

// The colour's offset is the sum of the sizes of the elements before it: after sizes of 12 and 12
// it is 24. Copies of a batch share its vertex buffers, so they show the new colour too. The
// result is also 0 when no colour element fits, and D3DERR_INVALIDCALL when the lock fails.
HRESULT LMPB_setVertexColour(LM_PBatch* batch, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    if (batch->streamCount == 0) return 0;
    const LM_PBatchStream* found = nullptr;
    uint32_t offset = 0;
    // Neither loop stops at a match, so the last colour element of the last stream that has one is
    // used.
    for (uint32_t s = 0; s < batch->streamCount; ++s) {
        uint32_t running = 0;
        for (uint32_t e = 0; e < batch->streams[s].elementCount; ++e) {
            const LM_StreamElement& element = batch->streams[s].elements[e];
            if (element.words[2] == kColourSemantic) {
                found = &batch->streams[s];
                offset = running;
            }
            running += LMVDECL_sizeCodeBytes(element.words[1]);
        }
    }
    // The four bytes must lie inside one vertex, or the write would run into the next vertex and,
    // at the last, past the buffer.
    if (!found || !found->vertexBuffer || offset + 4 > found->stride) return 0;
    void* data = nullptr;
    const UINT bytes = batch->vertexCount * found->stride;
    if (found->vertexBuffer->Lock(0, bytes, &data, 0) != D3D_OK || !data) return D3DERR_INVALIDCALL;
    const uint32_t colour = (uint32_t{alpha} << 24) | (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
    for (uint32_t v = 0; v < batch->vertexCount; ++v)
        LE_putU32(static_cast<uint8_t*>(data) + v * found->stride + offset, colour);
    return found->vertexBuffer->Unlock();
}

LM_Object* LMOBJECT_load(LMD_LoadContext* context, uint32_t owner, uint32_t sectionFlags) {
    LM_StreamReader reader(context->stream);
    uint8_t header[kObjectChunkHeaderSize + LMOBJECT_HEADER_SIZE];
    if (!reader.read(header, sizeof header)) return refuseObject("its header runs past the end");
    const uint8_t* at = header + kObjectChunkHeaderSize;
    // The name is hashed below as a C string, so a zero must occur within its 64 bytes.
    if (!std::memchr(at, 0, kObjectNameSize)) return refuseObject("its name has no end");
    const uint32_t valueCount = LE_getU32(at + 0x108);
    if (valueCount == 0) return refuseObject("it has no batch count");
    // The product is taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits
    // and pass.
    if (uint64_t{valueCount} * 4 > reader.remaining()) return refuseObject("its values run past the end");
    std::vector<uint8_t> values;
    reader.read(&values, uint64_t{valueCount} * 4);
    const uint32_t batchCount = LE_getU32(values.data());
    // Bounds the array allocated below: with 256 bytes as the smallest batch, ten batches need at
    // least 2560 bytes left in the stream.
    if (uint64_t{batchCount} * kSmallestBatch > reader.remaining()) return refuseObject("more batches than bytes");

    LM_Object* part = LMOBJECT_createInstance();
    if (!part) return refuseObject("no memory for it");
    if (sectionFlags & LMOBJECT_SECTION_TRANSFORM) {
        part->flags = LMOBJECT_TRANSFORM;
        part->word4 = 4;
        // Float i goes to row i / 4, column i % 4, so floats 12 to 14, from 0x70 on, are the
        // translation.
        for (int i = 0; i < 16; ++i) part->local.m[i / 4][i % 4] = LE_getF32(at + 0x40 + 4 * i);
        MAT_identity(&part->world);
        if (sectionFlags & LMOBJECT_SECTION_SPHERE) {
            const VEC3 centre =
                rowTransform(part->local, LE_getF32(at + 0x80), LE_getF32(at + 0x84), LE_getF32(at + 0x88));
            part->sphere = {centre.x, centre.y, centre.z, LE_getF32(at + 0x8C)};
        } else {
            // Without the sphere flag the header's sphere is already where the part stands: it is
            // taken as stored, so the part is culled by it (a zero sphere is never culled).
            part->sphere = {LE_getF32(at + 0x80), LE_getF32(at + 0x84), LE_getF32(at + 0x88), LE_getF32(at + 0x8C)};
        }
        part->sphereCopy = part->sphere;
    }
    part->flags |= LMOBJECT_LOADED;
    if (sectionFlags & LMOBJECT_SECTION_NAMED) part->nameHash = STRING_hashNoCase(0, reinterpret_cast<const char*>(at));
    part->owner = owner;
    part->batchCount = batchCount;
    if (batchCount) {
        part->batches = static_cast<LM_PBatch*>(LM_alloc(sizeof(LM_PBatch) * batchCount, MEM_ZERO | 2));
        if (!part->batches) {
            part->batchCount = 0;
            freeObject(part);
            return refuseObject("no memory for its batches");
        }
    }
    for (uint32_t i = 0; i < batchCount; ++i) {
        if (!LMPB_readHeader(context, &part->batches[i])) {
            freeObject(part);
            return refuseObject("one of its batches was refused");
        }
        // Set after the read, which clears the whole record of a batch that carries data.
        part->batches[i].owner = part;
        if (part->flags & LMOBJECT_TRANSFORM) LMPB_setVertexColour(&part->batches[i], 0, 0, 0, 255);
    }
    linkPart(part);
    return part;
}

// The copied batches point at the part's streams, buffers and values without references of their
// own, so the part must outlive its instances.
LM_Object* LMOBJECT_instance(LM_Object* part) {
    ++part->useCount;
    LM_Object* instance = (part->flags & LMOBJECT_TRANSFORM) ? LMOBJECT_createNode() : LMOBJECT_createInstance();
    if (!instance) return nullptr;
    instance->flags = part->flags & ~LMOBJECT_LOADED;
    instance->nameHash = part->nameHash;
    instance->baseShaderScale = part->baseShaderScale;
    instance->shaderScale = part->shaderScale;
    if (part->flags & LMOBJECT_TRANSFORM) {
        instance->local = part->local;
        instance->sphere = part->sphere;
        instance->sphereCopy = part->sphereCopy;
    }
    if (part->batchCount) {
        instance->batches = static_cast<LM_PBatch*>(LM_alloc(sizeof(LM_PBatch) * part->batchCount, MEM_ZERO | 2));
        if (!instance->batches) {
            MEM_freeMemory(instance);
            --part->useCount;
            return nullptr;
        }
    }
    instance->batchCount = part->batchCount;
    for (uint32_t i = 0; i < part->batchCount; ++i) {
        LMPB_copy(&instance->batches[i], &part->batches[i]);
        instance->batches[i].owner = instance;
    }
    instance->source = part;
    return instance;
}

// The record's node links are not touched, so one that hangs in a node tree has to be unlinked
// beforehand.
void LMOBJECT_destroy(LM_Object* object) {
    if (!object) return;
    if (object->source && object->source->useCount) --object->source->useCount;
    for (LM_Object** link = &g_objectList; *link; link = &(*link)->next) {
        if (*link == object) {
            *link = object->next;
            break;
        }
    }
    freeObject(object);
}

// Only the local matrix changes; the world matrix keeps its old value until LMNODE_updateWorld
// runs over the record or a node above it.
LM_Object* LMOBJECT_setMatrix(LM_Object* object, const MATRIX* matrix) {
    object->local = *matrix;
    return object;
}

MATRIX* LMOBJECT_worldMatrix(LM_Object* object) {
    return &object->world;
}

// Changes the sphere that LMOBJECT_getSphere reads; the sphere field keeps the value from the
// load.
void LMOBJECT_setSphere(const VEC4* sphere, LM_Object* object) {
    object->sphereCopy = *sphere;
}

void LMOBJECT_getSphere(VEC4* sphere, const LM_Object* object) {
    *sphere = object->sphereCopy;
}

// The result is in the parent's space, not the world's. out may be the same vector as point, since
// the coordinates are passed by value.
LM_Object* LMOBJECT_transformPoint(LM_Object* object, VEC3* out, const VEC3* point) {
    *out = rowTransform(object->local, point->x, point->y, point->z);
    return object;
}

// Words are compared only with their counterparts: a with {1, 0} and b with {0, 1} do not overlap.
int LMOBJECT_masksOverlap(const LM_Object* a, const LM_Object* b) {
    return (a->masks[0] & b->masks[0]) != 0 || (a->masks[1] & b->masks[1]) != 0;
}

LM_Object* LMOBJECT_getList() {
    return g_objectList;
}

LM_Object** LMOBJECT_listHead() {
    return &g_objectList;
}

void LMOBJECT_forgetList() {
    g_objectList = nullptr;
}
