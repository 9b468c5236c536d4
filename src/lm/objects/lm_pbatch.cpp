// Primitive batches read from an engine database. Every count and size is checked against the
// bytes the stream still holds before anything is allocated, and a buffer the device will not
// make fails the batch: a refused batch gives back whatever it had made and holds nothing.
//
// Layout (little-endian): a 16-byte chunk header; the 240-byte header (material name[108],
// eight corners of three floats at 0x6C, value count at 0xCC, vertex-stream block size at 0xD0,
// type at 0xD4, Direct3D primitive type at 0xD8, primitive count at 0xDC); the values; then
// for types 1 and 2 the vertex-stream block (vertex count, bone influences, stream count,
// buffer count; per buffer its stride and stride x vertex count bytes; per stream its element
// count, 16 bytes per element, its buffer index and a spare word) and the index block (16-bit
// indices, padded to a multiple of 4 bytes).
#include "lm/objects/lm_pbatch.h"

#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_field_cursor.h"
#include "lm/core/lm_pool.h"
#include "lm/modifiers/lm_modifier.h"
#include "lm/resources/lm_material_cache.h"
#include "platform/little_endian.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Three 32-bit words, then one byte that is kept as low; the last three bytes are not read.
constexpr uint32_t kBatchElementSize = 16;
constexpr uint32_t kDefaultModifierHash = NAMEID("skin_d3d");

LMPB_ModifierHooks g_batchHooks{};

bool refuseBatch(const char* why) {
    DEBUG_printf("[LM] Primitive batch refused: %s\n", why);
    return false;
}

// Forgets the slots without calling the unbind hook; LMPB_copy needs this for slots that came from
// the source.
void clearPassSlots(LM_PBatch* batch) {
    for (int i = 0; i < LM_MAX_PASSES; ++i) {
        batch->passModifiers[i] = nullptr;
        batch->passData[i] = nullptr;
    }
}

// The hook runs before the slots are cleared, so it can still reach its pass data. A second call
// finds empty slots and does nothing.
void unbindPasses(LM_PBatch* batch) {
    for (uint32_t i = 0; i < LM_MAX_PASSES; ++i) {
        if (batch->passModifiers[i] && g_batchHooks.unbind) g_batchHooks.unbind(batch->passModifiers[i], batch, i);
    }
    clearPassSlots(batch);
}

// Gives a copied batch its own reference, which LMPB_release returns; the count is raised under
// the cache lock.
void addMaterialRef(LM_MATERIAL* material) {
    if (!material) return;
    LMCACHE_enterLock();
    ++material->references;
    LMCACHE_leaveLock();
}

}  // namespace

// The struct is copied, so the caller's may go away. Batches already bound are not bound again,
// and their slots are later unbound through whichever hooks are set then.
void LMPB_setModifierHooks(const LMPB_ModifierHooks* hooks) {
    g_batchHooks = hooks ? *hooks : LMPB_ModifierHooks{};
}

// Each entry takes four registers: 203 registers from the first palette register on hold 50
// entries, with three left over. The comparison keeps the unsigned subtraction from wrapping on a
// device with fewer registers.
uint32_t LMPB_paletteCapacity() {
    const uint32_t registers = LM_getDeviceCapsFlags()->vertexShaderConstants;
    return registers > LMPB_PALETTE_FIRST_REGISTER ? (registers - LMPB_PALETTE_FIRST_REGISTER) / 4 : 0;
}

// The bone numbers are not copied, so the array must live as long as the batch or a copy of it
// uses it. A refused palette leaves the earlier one in place; a count of 0 removes it.
int LMPB_setBonePalette(LM_PBatch* batch, uint32_t count, const int32_t* bones) {
    const uint32_t capacity = LMPB_paletteCapacity();
    if (count > capacity) {
        DEBUG_printf("[LM] Bone palette of %u entries refused: the device's %u vertex-shader constants hold %u\n",
                     count, LM_getDeviceCapsFlags()->vertexShaderConstants, capacity);
        return 0;
    }
    if (count != 0 && !bones) return refuseBatch("a bone palette without its bone numbers");
    batch->boneCount = count;
    batch->boneIndices = count ? bones : nullptr;
    return 1;
}

// A run of n triangles needs 3n indices as a list and n + 2 as a strip, two bytes each: ten
// triangles take 60 or 24 bytes. Other types give 0.
uint32_t LMPB_indexBytes(uint32_t d3dPrimitiveType, uint32_t count) {
    if (d3dPrimitiveType == D3DPT_TRIANGLELIST) return count * 6;
    if (d3dPrimitiveType == D3DPT_TRIANGLESTRIP) return count * 2 + 4;
    return 0;
}

// Frees what LMPB_load and LMPB_loadIndices made, but not the values or the record itself. A copy
// lacks the ownership flag and just drops its pointers. The flag stays set, but with the pointers
// null a second call does nothing.
void LMPB_destroy(LM_PBatch* batch) {
    if (!batch) return;
    if (batch->flags & LMPB_FLAG_OWNS_BUFFERS) {
        // Each stream holds its own reference, also on a buffer it shares with another.
        for (uint32_t i = 0; batch->streams && i < batch->streamCount; ++i) {
            if (batch->streams[i].vertexBuffer) batch->streams[i].vertexBuffer->Release();
        }
        if (batch->indexBuffer) batch->indexBuffer->Release();
        if (batch->createdBuffer) batch->createdBuffer->Release();
        if (batch->streams) MEM_freeMemory(batch->streams);
    }
    batch->createdBuffer = nullptr;
    batch->indexBuffer = nullptr;
    batch->streams = nullptr;
    batch->streamCount = 0;
}

// Reads the whole block first, so the stream ends up just after it however much of it is used. The
// batch is written to only at the end: on failure it is unchanged and the buffers made so far are
// released.
int LMPB_load(LMD_LoadContext* context, LM_PBatch* batch, uint32_t blockSize) {
    LM_StreamReader reader(context->stream);
    std::vector<uint8_t> block;
    if (!reader.read(&block, blockSize)) return refuseBatch("its vertex data runs past the end");
    LM_FieldCursor cursor(block.data(), block.size());
    uint32_t vertexCount = 0, influences = 0, streamCount = 0, bufferCount = 0;
    if (!cursor.u32(&vertexCount) || !cursor.u32(&influences) || !cursor.u32(&streamCount) || !cursor.u32(&bufferCount))
        return refuseBatch("its vertex-stream block is too short");
    if (influences > LMPB_MAX_BONE_INFLUENCES) return refuseBatch("more than 4 bone influences");
    // Every buffer needs at least its stride word, every stream at least its three words.
    if (bufferCount > blockSize / 4 || streamCount > blockSize / 12)
        return refuseBatch("more streams or buffers than the block holds");
    IDirect3DDevice9* device = LM_getDevice();
    if (!device) return refuseBatch("there is no device");

    std::vector<IDirect3DVertexBuffer9*> buffers;
    std::vector<uint32_t> strides;
    // For failures while the vector still holds the creation reference of each buffer; once those
    // are released below it must not be called.
    const auto failBuffers = [&](const char* why) {
        for (IDirect3DVertexBuffer9* made : buffers) made->Release();
        return refuseBatch(why);
    };
    for (uint32_t k = 0; k < bufferCount; ++k) {
        uint32_t stride = 0;
        if (!cursor.u32(&stride)) return failBuffers("a vertex buffer runs past the block");
        const uint64_t bytes = uint64_t{stride} * vertexCount;
        // Taking the data first bounds the size by the block, so the 64-bit product fits the UINT
        // the device takes.
        const uint8_t* data = cursor.take(bytes, 1);
        if (!data) return failBuffers("a vertex buffer runs past the block");
        IDirect3DVertexBuffer9* buffer = nullptr;
        if (bytes == 0 ||
            device->CreateVertexBuffer(static_cast<UINT>(bytes), 0, 0, D3DPOOL_MANAGED, &buffer, nullptr) != D3D_OK ||
            !buffer)
            return failBuffers("a vertex buffer could not be made");
        // Recorded before the lock, so that a failed lock releases this buffer too.
        buffers.push_back(buffer);
        strides.push_back(stride);
        void* locked = nullptr;
        if (buffer->Lock(0, 0, &locked, 0) != D3D_OK || !locked)
            return failBuffers("a vertex buffer could not be locked");
        std::memcpy(locked, data, static_cast<size_t>(bytes));
        buffer->Unlock();
    }

    // Stream entries and their elements in one block.
    struct ParsedStream {
        uint32_t elementCount;
        // Points into block, which must stay until the elements are copied.
        const uint8_t* elements;
        uint32_t bufferIndex;
    };
    std::vector<ParsedStream> parsed;
    uint64_t totalElements = 0;
    for (uint32_t s = 0; s < streamCount; ++s) {
        ParsedStream entry{};
        uint32_t spare = 0;
        if (!cursor.u32(&entry.elementCount)) return failBuffers("a stream entry runs past the block");
        if (entry.elementCount > LMPB_MAX_ELEMENTS) return failBuffers("a stream has too many elements");
        entry.elements = cursor.take(entry.elementCount, kBatchElementSize);
        if (!entry.elements || !cursor.u32(&entry.bufferIndex) || !cursor.u32(&spare))
            return failBuffers("a stream entry runs past the block");
        if (entry.bufferIndex >= bufferCount) return failBuffers("a stream names a vertex buffer that is not there");
        totalElements += entry.elementCount;
        parsed.push_back(entry);
    }
    const size_t entryBytes = sizeof(LM_PBatchStream) * streamCount + sizeof(LM_StreamElement) * totalElements;
    auto* streams = streamCount ? static_cast<LM_PBatchStream*>(LM_alloc(entryBytes, MEM_ZERO | 1)) : nullptr;
    if (streamCount && !streams) return failBuffers("no memory for its stream entries");
    auto* elements = reinterpret_cast<LM_StreamElement*>(streams + streamCount);
    for (uint32_t s = 0; s < streamCount; ++s) {
        LM_PBatchStream& out = streams[s];
        out.elementCount = parsed[s].elementCount;
        out.elements = elements;
        for (uint32_t e = 0; e < out.elementCount; ++e) {
            const uint8_t* at = parsed[s].elements + e * kBatchElementSize;
            for (int w = 0; w < 3; ++w) elements[e].words[w] = LE_getU32(at + 4 * w);
            elements[e].low = at[12];
        }
        elements += out.elementCount;
        out.stride = strides[parsed[s].bufferIndex];
        out.vertexBuffer = buffers[parsed[s].bufferIndex];
        // One reference per stream: a buffer used by two streams stands at 3 after both have taken
        // theirs, and at 2 once the creation reference is released below.
        out.vertexBuffer->AddRef();
    }
    // The streams now hold their buffers; a buffer no stream reads is not kept.
    for (IDirect3DVertexBuffer9* made : buffers) made->Release();
    batch->vertexCount = vertexCount;
    batch->boneInfluences = influences;
    batch->streamCount = streamCount;
    batch->streams = streams;
    batch->flags |= LMPB_FLAG_OWNS_BUFFERS;
    return 1;
}

// Expects the stream just after the vertex block and the two type fields already set. With no
// primitives it reads nothing and the index buffer stays null. A failure leaves the batch as it
// was.
int LMPB_loadIndices(LMD_LoadContext* context, LM_PBatch* batch, uint32_t count) {
    if (count == 0) return 1;
    if (batch->primitiveType != LMPB_PRIMITIVE_TRIANGLES) {
        DEBUG_printf("Unsupported Primitive Type! (id:0x%08x)\n", batch->primitiveType);
        return 0;
    }
    if (batch->d3dPrimitiveType != D3DPT_TRIANGLELIST && batch->d3dPrimitiveType != D3DPT_TRIANGLESTRIP) {
        DEBUG_printf("Unsupported D3D Primitive Type! (id:0x%08x)\n", batch->d3dPrimitiveType);
        return 0;
    }
    // The sizes of LMPB_indexBytes, worked out in 64 bits so that a large count cannot wrap before
    // the check against the stream.
    const uint64_t bytes =
        batch->d3dPrimitiveType == D3DPT_TRIANGLELIST ? uint64_t{count} * 6 : uint64_t{count} * 2 + 4;
    // A strip of three triangles has 10 bytes of indices, padded to 12.
    const uint64_t padded = (bytes + 3) & ~uint64_t{3};
    LM_StreamReader reader(context->stream);
    if (padded > reader.remaining()) return refuseBatch("its indices run past the end");
    IDirect3DDevice9* device = LM_getDevice();
    IDirect3DIndexBuffer9* buffer = nullptr;
    if (!device ||
        device->CreateIndexBuffer(static_cast<UINT>(bytes), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                  &buffer, nullptr) != D3D_OK ||
        !buffer)
        return refuseBatch("its index buffer could not be made");
    void* locked = nullptr;
    if (buffer->Lock(0, 0, &locked, 0) != D3D_OK || !locked) {
        buffer->Release();
        return refuseBatch("its index buffer could not be locked");
    }
    const bool read = reader.read(locked, bytes);
    buffer->Unlock();
    if (!read) {
        buffer->Release();
        return refuseBatch("its indices cannot be read");
    }
    // Skips the padding, so that the next chunk header is read from its proper place.
    FILE_seek(static_cast<int64_t>(padded - bytes), SEEK_CUR, context->stream);
    batch->indexBuffer = buffer;
    batch->flags |= LMPB_FLAG_OWNS_BUFFERS;
    return 1;
}

// Replaces the material pointer without taking or releasing a reference; LMPB_copy adds its own
// beforehand. A batch with no influences whose passes have no modifier keeps its slots empty.
// Otherwise a pass uses its own modifier, and where it has none a batch with influences uses the
// default one, if the find hook gives it: with a modifier only on pass 1 of 3, passes 0 and 2 get
// the default.
void LMPB_bindMaterial(LM_PBatch* batch, LM_MATERIAL* material) {
    unbindPasses(batch);
    batch->material = material;
    if (!material) return;
    const uint32_t passCount = material->passCount < LM_MAX_PASSES ? material->passCount : LM_MAX_PASSES;
    bool anyModifier = false;
    for (uint32_t i = 0; i < passCount; ++i) anyModifier |= material->passes[i] && material->passes[i]->modifier;
    if (!anyModifier && batch->boneInfluences == 0) return;
    LM_ModifierDesc* fallback = nullptr;
    if (batch->boneInfluences != 0 && g_batchHooks.find) fallback = g_batchHooks.find(kDefaultModifierHash);
    for (uint32_t i = 0; i < passCount; ++i) {
        LM_ModifierDesc* own = material->passes[i] ? material->passes[i]->modifier : nullptr;
        batch->passModifiers[i] = own ? own : fallback;
        batch->passData[i] = nullptr;
    }
    // A separate loop, so each bind hook sees the modifier slots of the other passes already
    // filled.
    for (uint32_t i = 0; i < passCount; ++i) {
        if (batch->passModifiers[i] && g_batchHooks.bind) g_batchHooks.bind(batch->passModifiers[i], batch, i);
    }
}

namespace {

// The chunk header and the batch header from the stream, and the header's values checked to fit
// what the stream still holds. False (a message says why) when they do not.
bool readBatchHeader(LM_StreamReader& reader, LMPB_Header* fields) {
    uint8_t header[LMPB_CHUNK_HEADER_SIZE + LMPB_HEADER_SIZE];
    if (!reader.read(header, sizeof header)) return refuseBatch("its header runs past the end");
    const uint8_t* at = header + LMPB_CHUNK_HEADER_SIZE;
    *fields = LMPB_Header{};
    std::memcpy(fields->materialName, at, LMPB_NAME_SIZE);
    if (!std::memchr(fields->materialName, 0, LMPB_NAME_SIZE)) return refuseBatch("its material name has no end");
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k) fields->corners[c][k] = LE_getF32(at + 0x6C + 12 * c + 4 * k);
    fields->valueCount = LE_getU32(at + 0xCC);
    fields->vertexBlockSize = LE_getU32(at + 0xD0);
    fields->type = LE_getU32(at + 0xD4);
    fields->batchWords[0] = LE_getU32(at + 0xD8);
    fields->batchWords[1] = LE_getU32(at + 0xDC);
    // The values themselves are left unread: the caller has to read them or step over them before
    // anything else in the stream.
    if (uint64_t{fields->valueCount} * 4 > reader.remaining()) return refuseBatch("its values run past the end");
    return true;
}

LM_MATERIAL* findNamedMaterial(const LMD_LoadContext* context, const LMPB_Header& fields) {
    return fields.materialName[0] ? LMCACHE_find(STRING_hashNoCase(0, fields.materialName), context->ownerKey)
                                  : nullptr;
}

// A batch of a type that carries data, from its header's fields: its values, its vertex and
// index data and its material. 0, with the batch cleared, when its data cannot be read.
int LMPB_loadFromHeader(LMD_LoadContext* context, LM_PBatch* batch, const LMPB_Header& fields,
                        LM_StreamReader& reader) {
    *batch = LM_PBatch{};
    std::memcpy(batch->corners, fields.corners, sizeof batch->corners);
    if (fields.valueCount) {
        batch->values = static_cast<uint32_t*>(LM_alloc(size_t{fields.valueCount} * 4, 0));
        if (!batch->values) return refuseBatch("no memory for its values");
        std::vector<uint8_t> raw(size_t{fields.valueCount} * 4);
        reader.read(raw.data(), raw.size());
        for (uint32_t i = 0; i < fields.valueCount; ++i) batch->values[i] = LE_getU32(raw.data() + 4 * i);
        batch->valueCount = fields.valueCount;
    }
    batch->primitiveType = fields.type;
    batch->d3dPrimitiveType = fields.batchWords[0];
    batch->primitiveCount = fields.batchWords[1];
    if (!LMPB_load(context, batch, fields.vertexBlockSize) ||
        !LMPB_loadIndices(context, batch, batch->primitiveCount)) {
        LMPB_destroy(batch);
        // LMPB_destroy leaves the values alone, so they go here. Clearing the record then lets a
        // later LMPB_release pass over it.
        if (batch->values) MEM_freeMemory(batch->values);
        *batch = LM_PBatch{};
        return 0;
    }
    // Bound last: the choice of modifiers needs the influences read by LMPB_load, and a failed
    // load has no binding to undo.
    LMPB_bindMaterial(batch, findNamedMaterial(context, fields));
    return 1;
}

}  // namespace

// Reads a whole batch, not only its header. A result of 1 does not mean the batch was filled: for
// another type it is left as it was, which inside a freshly zeroed array is an empty batch.
int LMPB_readHeader(LMD_LoadContext* context, LM_PBatch* batch) {
    LM_StreamReader reader(context->stream);
    LMPB_Header fields{};
    if (!readBatchHeader(reader, &fields)) return 0;
    const bool carriesData = fields.type == 1 || fields.type == 2;
    if (!batch || !carriesData) {
        // Headers of other types, and batches nobody keeps, are stepped over with their values.
        FILE_seek(int64_t{fields.valueCount} * 4, SEEK_CUR, context->stream);
        return 1;
    }
    return LMPB_loadFromHeader(context, batch, fields, reader);
}

// Makes a batch without streams or indices: one vertex buffer of 96 bytes per primitive, left
// unfilled, plus the values. The caller owns the result and gives it back as the failure paths do,
// with LMPB_release and then MEM_freeMemory.
LM_PBatch* LMPB_create(LMD_LoadContext* context) {
    LM_StreamReader reader(context->stream);
    LMPB_Header fields{};
    if (!readBatchHeader(reader, &fields)) return nullptr;
    IDirect3DDevice9* device = LM_getDevice();
    if (!device) {
        refuseBatch("there is no device");
        return nullptr;
    }
    auto* batch = static_cast<LM_PBatch*>(LM_alloc(sizeof(LM_PBatch), MEM_ZERO | 1));
    if (!batch) {
        refuseBatch("no memory for the batch");
        return nullptr;
    }
    std::memcpy(batch->corners, fields.corners, sizeof batch->corners);
    batch->primitiveType = fields.type;
    batch->d3dPrimitiveType = fields.batchWords[0];
    batch->primitiveCount = fields.batchWords[1];
    // Set before the buffer and values are made, so that LMPB_release frees whatever exists on the
    // failure paths.
    batch->flags |= LMPB_FLAG_OWNS_BUFFERS;
    // A count of 1000 primitives takes 96000 bytes; the limit below allows at most 22369621
    // primitives.
    const uint64_t bytes = uint64_t{batch->primitiveCount} * 96;
    if (bytes == 0 || bytes > 0x7FFFFFFF ||
        device->CreateVertexBuffer(static_cast<UINT>(bytes), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                   &batch->createdBuffer, nullptr) != D3D_OK ||
        !batch->createdBuffer) {
        refuseBatch("its vertex buffer could not be made");
        LMPB_release(batch);
        MEM_freeMemory(batch);
        return nullptr;
    }
    if (fields.valueCount) {
        batch->values = static_cast<uint32_t*>(LM_alloc(size_t{fields.valueCount} * 4, 0));
        std::vector<uint8_t> raw(size_t{fields.valueCount} * 4);
        if (!batch->values || !reader.read(raw.data(), raw.size())) {
            refuseBatch("its data block cannot be read");
            LMPB_release(batch);
            MEM_freeMemory(batch);
            return nullptr;
        }
        for (uint32_t i = 0; i < fields.valueCount; ++i) batch->values[i] = LE_getU32(raw.data() + 4 * i);
        batch->valueCount = fields.valueCount;
    }
    LMPB_bindMaterial(batch, findNamedMaterial(context, fields));
    return batch;
}

// Goes by the slots bound to the batch, not the material's own modifiers, so the default modifier
// is reached too. Slots without a modifier or a control function are passed over.
void LMPB_forEachPassModifier(LM_PBatch* batch, uint32_t code, void* argument) {
    if (!batch->material) return;
    const uint32_t passCount = batch->material->passCount < LM_MAX_PASSES ? batch->material->passCount : LM_MAX_PASSES;
    for (uint32_t i = 0; i < passCount; ++i) {
        LM_ModifierDesc* modifier = batch->passModifiers[i];
        if (modifier && modifier->control) modifier->control(modifier, batch, code, argument);
    }
}

// The destination is overwritten, so it must hold nothing of its own. Streams, buffers, values and
// bone numbers stay shared with the source, which must outlive the copy. Bindings are not shared:
// the bind hook runs anew for the copy.
void LMPB_copy(LM_PBatch* destination, const LM_PBatch* source) {
    *destination = *source;
    destination->instanceWords[0] = destination->instanceWords[1] = 0;
    destination->flags &= ~LMPB_FLAG_OWNS_BUFFERS;
    // Without this LMPB_bindMaterial would unbind the source's modifiers and pass data through the
    // copy.
    clearPassSlots(destination);
    addMaterialRef(source->material);
    LMPB_bindMaterial(destination, source->material);
}

// The modifiers are unbound while the batch still has its material and buffers. A copy gives back
// only its bindings and its material reference. The record itself is the caller's to free, and
// releasing an empty one does nothing.
void LMPB_release(LM_PBatch* batch) {
    if (!batch) return;
    unbindPasses(batch);
    if (batch->material) LMMAT_releaseRef(batch->material);
    batch->material = nullptr;
    if (batch->flags & LMPB_FLAG_OWNS_BUFFERS) {
        LMPB_destroy(batch);
        if (batch->values) MEM_freeMemory(batch->values);
        batch->values = nullptr;
        batch->valueCount = 0;
    }
}
