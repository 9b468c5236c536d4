/*
 * Reads values straight out of byte images that are held with their length, without unpacking
 * them: grouped data files and furniture instance files. Group and item lookups share one walker
 * that starts behind the count and steps from group to group, so finding an item costs a walk from
 * the front. Inside the walk an offset of 0 stands for not found, which the public functions turn
 * into null or 0. An instance image has to pass INSTANCE_checkBlob first, because the name
 * accessors do not test the stored offsets again. Frame files need one pass of BLOB_rebaseFrames
 * after loading, before their item data is used.
 */
#include "game/furniture/data_blob.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "lm/immediate/lm_immediate.h"
#include "platform/little_endian.h"

namespace {

constexpr uint32_t BLOB_GROUP_HEADER_SIZE = 8;
constexpr uint32_t BLOB_ITEM_SIZE = 8;
constexpr uint32_t BLOB_FRAME_SIZE = 36;
constexpr uint32_t BLOB_SOURCE_FRAME_SIZE = 12;

// Both values are 64-bit so that a sum of 32-bit offsets and lengths from the file cannot wrap
// round and seem to fit.
bool blobFits(const BLOB* handle, uint64_t offset, uint64_t bytes) {
    return handle->data != nullptr && offset + bytes <= handle->size;
}

// The offset is compared first, since size - offset would wrap for an offset past the end. An
// offset equal to the size is refused too: there is no byte there to hold a terminator.
bool blobTerminatedAt(const uint8_t* data, size_t size, uint32_t offset) {
    return offset < size && std::memchr(data + offset, 0, size - offset) != nullptr;
}

// Calls visit(groupOffset, index) for each group that fits the blob, in file
// order, until it answers true; the offset of that group, or 0.
template <typename Visit>
uint32_t blobWalkGroups(const BLOB* handle, Visit visit) {
    // The first group starts at 4, behind the count, so 0 is free to mean that no group was found.
    if (!blobFits(handle, 0, 4)) return 0;
    const int32_t count = static_cast<int32_t>(LE_getU32(handle->data));
    uint64_t at = 4;
    // The stored count is only an upper limit: a negative one gives no rounds, and one that is too
    // large ends at the first group that does not fit.
    for (int32_t i = 0; i < count; ++i) {
        if (!blobFits(handle, at, BLOB_GROUP_HEADER_SIZE)) return 0;
        const int32_t items = static_cast<int32_t>(LE_getU32(handle->data + at + 4));
        // A negative item count must be refused before the cast, which would make it huge. With 3
        // items a group at 4 takes 8 + 24 bytes, so the next one starts at 36.
        if (items < 0 ||
            !blobFits(handle, at + BLOB_GROUP_HEADER_SIZE, static_cast<uint64_t>(items) * BLOB_ITEM_SIZE)) {
            return 0;
        }
        if (visit(static_cast<uint32_t>(at), i)) return static_cast<uint32_t>(at);
        at += BLOB_GROUP_HEADER_SIZE + static_cast<uint64_t>(items) * BLOB_ITEM_SIZE;
    }
    return 0;
}

// Null is taken as an empty group, so the result of BLOB_findEntry can be passed in directly.
int32_t blobGroupItems(const uint8_t* group) {
    return group != nullptr ? static_cast<int32_t>(LE_getU32(group + 4)) : 0;
}

// The item of a global index: its offset, or 0.
uint32_t blobGlobalItem(const BLOB* handle, int32_t globalIndex) {
    if (globalIndex < 0) return 0;
    int32_t before = 0;
    uint32_t found = 0;
    // `before` is the number of items in the groups already passed. With groups of 3 and 2 items
    // at offsets 4 and 36, global index 4 is item 1 of the second group: 36 + 8 + 1 x 8 = 52.
    blobWalkGroups(handle, [&](uint32_t at, int32_t) {
        const int32_t items = blobGroupItems(handle->data + at);
        if (globalIndex < before + items) {
            found = at + BLOB_GROUP_HEADER_SIZE + static_cast<uint32_t>(globalIndex - before) * BLOB_ITEM_SIZE;
            return true;
        }
        before += items;
        return false;
    });
    return found;
}

// Only the first byte of the data is known to lie inside the blob. A caller that reads more has to
// limit itself, as blobDrawItemFrames does.
const uint8_t* blobDataAt(const BLOB* handle, uint32_t itemAt) {
    if (itemAt == 0) return nullptr;
    const uint32_t offset = LE_getU32(handle->data + itemAt + 4);
    return offset < handle->size ? handle->data + offset : nullptr;
}

D3DXVECTOR3 blobFrameVector(const uint8_t* frame, int which) {
    return D3DXVECTOR3{LE_getF32(frame + 12 * which), LE_getF32(frame + 12 * which + 4),
                       LE_getF32(frame + 12 * which + 8)};
}

}  // namespace

// The handle is emptied first, so each failing return leaves it with null data. Whatever it held
// before is dropped without being freed; call BLOB_free before using a loaded handle again.
int BLOB_load(BLOB* handle, const char* path, uint32_t flags) {
    BLOB_wrap(handle, nullptr, 0, 0);
    if (!FILE_exists(path)) return 0;
    size_t size = 0;
    auto* data = static_cast<uint8_t*>(FILE_load(path, flags, &size));
    if (data == nullptr) return 0;
    // The handle keeps its size in 32 bits; a longer file would be recorded with a cut length.
    if (size > UINT32_MAX) {
        MEM_freeMemory(data);
        return 0;
    }
    BLOB_wrap(handle, data, static_cast<uint32_t>(size), 1);
    return 1;
}

// The handle is emptied afterwards, so a second call does nothing. Data that is not owned is
// merely forgotten.
void BLOB_free(BLOB* handle) {
    if (handle->owned && handle->data != nullptr) MEM_freeMemory(handle->data);
    BLOB_wrap(handle, nullptr, 0, 0);
}

// Only stores the values and frees nothing. With `owned` set, the pointer must be one that
// MEM_freeMemory can take, because BLOB_free will hand it over.
void BLOB_wrap(BLOB* handle, uint8_t* data, uint32_t size, uint32_t owned) {
    handle->data = data;
    handle->size = size;
    handle->owned = owned;
}

// With a name the index is ignored and the first group of that name wins. A group whose name
// offset is bad is passed over, and the walk goes on behind it.
const uint8_t* BLOB_findEntry(const BLOB* handle, int32_t index, const char* name) {
    const uint32_t at = blobWalkGroups(handle, [&](uint32_t groupAt, int32_t i) {
        if (name == nullptr) return i == index;
        const uint32_t nameAt = LE_getU32(handle->data + groupAt);
        return blobTerminatedAt(handle->data, handle->size, nameAt) &&
               std::strcmp(reinterpret_cast<const char*>(handle->data + nameAt), name) == 0;
    });
    return at != 0 ? handle->data + at : nullptr;
}

// This is the count as stored, which can exceed the groups that fit the blob. A loop up to it must
// expect null from BLOB_findEntry.
int32_t BLOB_groupCount(const BLOB* handle) {
    if (!blobFits(handle, 0, 4)) return 0;
    const int32_t count = static_cast<int32_t>(LE_getU32(handle->data));
    return count > 0 ? count : 0;
}

int32_t BLOB_itemCountByName(const BLOB* handle, const char* name) {
    return name != nullptr ? blobGroupItems(BLOB_findEntry(handle, 0, name)) : 0;
}

int32_t BLOB_itemCountByIndex(const BLOB* handle, int32_t index) {
    return blobGroupItems(BLOB_findEntry(handle, index, nullptr));
}

// The answer 0 can mean no such group, an empty group or a first tag that is 0.
uint32_t BLOB_firstTagByName(const BLOB* handle, const char* name) {
    const uint8_t* group = name != nullptr ? BLOB_findEntry(handle, 0, name) : nullptr;
    return blobGroupItems(group) > 0 ? LE_getU32(group + BLOB_GROUP_HEADER_SIZE) : 0;
}

uint32_t BLOB_firstTagByIndex(const BLOB* handle, int32_t index) {
    const uint8_t* group = BLOB_findEntry(handle, index, nullptr);
    return blobGroupItems(group) > 0 ? LE_getU32(group + BLOB_GROUP_HEADER_SIZE) : 0;
}

// The item count is tested first because an empty group has no item behind its header; the bytes
// there would belong to the next group.
const uint8_t* BLOB_firstDataByIndex(const BLOB* handle, int32_t index) {
    const uint8_t* group = BLOB_findEntry(handle, index, nullptr);
    if (blobGroupItems(group) <= 0) return nullptr;
    return blobDataAt(handle, static_cast<uint32_t>(group - handle->data) + BLOB_GROUP_HEADER_SIZE);
}

uint32_t BLOB_itemTag(const BLOB* handle, int32_t globalIndex) {
    const uint32_t at = blobGlobalItem(handle, globalIndex);
    return at != 0 ? LE_getU32(handle->data + at) : 0;
}

const uint8_t* BLOB_itemData(const BLOB* handle, int32_t globalIndex) {
    return blobDataAt(handle, blobGlobalItem(handle, globalIndex));
}

// Counts the items of the groups that fit, by the same walk as blobGlobalItem. Each index below
// the total therefore has an item, which BLOB_rebaseFrames relies on when it does not test for 0.
int32_t BLOB_totalItems(const BLOB* handle) {
    int32_t total = 0;
    blobWalkGroups(handle, [&](uint32_t at, int32_t) {
        total += blobGroupItems(handle->data + at);
        return false;
    });
    return total;
}

// Must run once per loaded image, because it rewrites the offsets in place. With a first offset of
// 100, an offset of 124 becomes 100 + 2 x 36 = 172; a second run would turn that into 100 + 6 x 36
// = 316.
int BLOB_rebaseFrames(BLOB* handle) {
    if (!handle->owned || handle->data == nullptr) return 0;
    const int32_t total = BLOB_totalItems(handle);
    if (total < 2) return 1;
    const uint32_t first = LE_getU32(handle->data + blobGlobalItem(handle, 0) + 4);
    for (int32_t i = 1; i < total; ++i) {
        uint8_t* item = handle->data + blobGlobalItem(handle, i);
        const uint32_t offset = LE_getU32(item + 4);
        // Data lying before the first item's is left where it is; the unsigned difference would
        // wrap.
        if (offset < first) continue;
        const uint64_t rebased =
            first + static_cast<uint64_t>((offset - first) / BLOB_SOURCE_FRAME_SIZE) * BLOB_FRAME_SIZE;
        // An offset that no longer fits 32 bits becomes the largest value, which lies outside
        // every blob, so blobDataAt answers null for it.
        LE_putU32(item + 4, rebased <= UINT32_MAX ? static_cast<uint32_t>(rebased) : UINT32_MAX);
    }
    return 1;
}

int BLOB_loadFrames(BLOB* handle, const char* path, uint32_t flags) {
    return BLOB_load(handle, path, flags) && BLOB_rebaseFrames(handle);
}

// The caller answers for count x 36 readable bytes. `columns` is only tested for being non-zero:
// the blue lines follow the array order, not a grid.
void BLOB_drawFrames(const uint8_t* frames, int32_t count, int32_t columns) {
    if (frames == nullptr || count <= 0) return;
    LM_setDebugDepthOff();
    if (count >= 4 && columns != 0) {
        LM_setDebugColour(0.0f, 0.0f, 1.0f);
        for (int32_t i = 0; i + 1 < count; ++i) {
            const D3DXVECTOR3 a = blobFrameVector(frames + i * BLOB_FRAME_SIZE, 0);
            const D3DXVECTOR3 b = blobFrameVector(frames + (i + 1) * BLOB_FRAME_SIZE, 0);
            LM_drawLine3D(&a, &b);
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* frame = frames + i * BLOB_FRAME_SIZE;
        const D3DXVECTOR3 position = blobFrameVector(frame, 0);
        const float colours[2][3] = {{1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};
        // The two vectors are relative to the frame's position, so each line ends at the position
        // plus the vector.
        for (int which = 1; which <= 2; ++which) {
            const D3DXVECTOR3 v = blobFrameVector(frame, which);
            const D3DXVECTOR3 end{position.x + v.x, position.y + v.y, position.z + v.z};
            LM_setDebugColour(colours[which - 1][0], colours[which - 1][1], colours[which - 1][2]);
            LM_drawLine3D(&position, &end);
        }
        LM_setDebugColour(1.0f, 0.0f, 0.0f);
        LM_drawCross3D(&position, 0.5f);
    }
    LM_setDebugDepthOn();
}

namespace {

// The frames an item's data holds, cut to what the blob has room for.
void blobDrawItemFrames(const BLOB* handle, uint32_t itemAt, int32_t columns) {
    const uint8_t* frames = blobDataAt(handle, itemAt);
    if (frames == nullptr) return;
    // Whole frames between the data and the end of the blob: 100 bytes left give 2. The item's tag
    // is taken as its frame count and cut to this.
    const uint64_t room = (handle->size - static_cast<uint32_t>(frames - handle->data)) / BLOB_FRAME_SIZE;
    const uint64_t tag = LE_getU32(handle->data + itemAt);
    BLOB_drawFrames(frames, static_cast<int32_t>(tag < room ? tag : room), columns);
}

}  // namespace

// Draws the first item of the group; BLOB_drawFramesOfItem reaches the others.
void BLOB_drawFramesOfGroup(const BLOB* handle, int32_t groupIndex, int32_t columns) {
    const uint8_t* group = BLOB_findEntry(handle, groupIndex, nullptr);
    if (blobGroupItems(group) > 0) {
        blobDrawItemFrames(handle, static_cast<uint32_t>(group - handle->data) + BLOB_GROUP_HEADER_SIZE, columns);
    }
}

void BLOB_drawFramesOfItem(const BLOB* handle, int32_t globalIndex, int32_t columns) {
    const uint32_t at = blobGlobalItem(handle, globalIndex);
    if (at != 0) blobDrawItemFrames(handle, at, columns);
}

// The first word of the header is not tested. The record space is worked out in 64 bits so that a
// huge count cannot wrap: 2 records need 8 + 2 x 44 = 96 bytes.
int INSTANCE_checkBlob(const uint8_t* data, size_t size, const char* name) {
    if (data == nullptr || size < INSTANCE_HEADER_SIZE) {
        std::fprintf(stderr, "FURNITURE > %s: instance file shorter than its header\n", name);
        return 0;
    }
    const uint32_t count = LE_getU32(data + 4);
    if (INSTANCE_HEADER_SIZE + static_cast<uint64_t>(count) * INSTANCE_RECORD_SIZE > size) {
        std::fprintf(stderr, "FURNITURE > %s: %u instance records run past the end\n", name, count);
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = data + INSTANCE_HEADER_SIZE + static_cast<size_t>(i) * INSTANCE_RECORD_SIZE;
        if (!blobTerminatedAt(data, size, LE_getU32(record + INSTANCE_NAME_AT)) ||
            !blobTerminatedAt(data, size, LE_getU32(record + INSTANCE_MODEL_NAME_AT))) {
            std::fprintf(stderr, "FURNITURE > %s: instance record %u names text outside the file\n", name, i);
            return 0;
        }
    }
    return 1;
}

// The count as stored, not compared with the blob's size; INSTANCE_record makes that test for the
// record asked for.
uint32_t INSTANCE_count(const BLOB* handle) {
    return blobFits(handle, 0, INSTANCE_HEADER_SIZE) ? LE_getU32(handle->data + 4) : 0;
}

void INSTANCE_buildBlob(BLOB* handle, const VEC3& scale, const VEC3& angles, const VEC3& position,
                        const char* instanceName, const char* modelName) {
    const size_t instanceLength = std::strlen(instanceName);
    const size_t modelLength = std::strlen(modelName);
    // The 2 covers both terminators. Names "a1" and "crate" give 52 + 2 + 5 + 2 = 61 bytes, with
    // the names at 52 and 55.
    const size_t size = INSTANCE_HEADER_SIZE + INSTANCE_RECORD_SIZE + instanceLength + modelLength + 2;
    auto* data = static_cast<uint8_t*>(MEM_allocThreadPool(size));
    LE_putU32(data, 1);
    LE_putU32(data + 4, 1);
    uint8_t* record = data + INSTANCE_HEADER_SIZE;
    // The record's order is position, scale, angles, which differs from the order of the
    // parameters.
    const VEC3* vectors[3] = {&position, &scale, &angles};
    for (int v = 0; v < 3; ++v) {
        LE_putF32(record + 12 * v, vectors[v]->x);
        LE_putF32(record + 12 * v + 4, vectors[v]->y);
        LE_putF32(record + 12 * v + 8, vectors[v]->z);
    }
    const uint32_t nameAt = INSTANCE_HEADER_SIZE + INSTANCE_RECORD_SIZE;
    const auto modelAt = static_cast<uint32_t>(nameAt + instanceLength + 1);
    LE_putU32(record + INSTANCE_NAME_AT, nameAt);
    LE_putU32(record + INSTANCE_MODEL_NAME_AT, modelAt);
    std::memcpy(data + nameAt, instanceName, instanceLength + 1);
    std::memcpy(data + modelAt, modelName, modelLength + 1);
    BLOB_wrap(handle, data, static_cast<uint32_t>(size), 1);
}

const uint8_t* INSTANCE_record(const BLOB* handle, uint32_t i) {
    if (i >= INSTANCE_count(handle) || !blobFits(handle, INSTANCE_HEADER_SIZE, (i + 1ull) * INSTANCE_RECORD_SIZE)) {
        return nullptr;
    }
    return handle->data + INSTANCE_HEADER_SIZE + static_cast<size_t>(i) * INSTANCE_RECORD_SIZE;
}

// `base` must be the start of the blob the record came from, and the record must not be null.
const char* INSTANCE_name(const uint8_t* base, const uint8_t* record) {
    return reinterpret_cast<const char*>(base + LE_getU32(record + INSTANCE_NAME_AT));
}

const char* INSTANCE_modelName(const uint8_t* base, const uint8_t* record) {
    return reinterpret_cast<const char*>(base + LE_getU32(record + INSTANCE_MODEL_NAME_AT));
}

VEC3 INSTANCE_position(const uint8_t* record) {
    return VEC3{LE_getF32(record), LE_getF32(record + 4), LE_getF32(record + 8)};
}

VEC3 INSTANCE_scale(const uint8_t* record) {
    return VEC3{LE_getF32(record + 12), LE_getF32(record + 16), LE_getF32(record + 20)};
}

// The remainder keeps the sign: -450 gives -90 and 720 gives 0.
VEC3 INSTANCE_angles(const uint8_t* record) {
    return VEC3{std::fmod(LE_getF32(record + 24), 360.0f), std::fmod(LE_getF32(record + 28), 360.0f),
                std::fmod(LE_getF32(record + 32), 360.0f)};
}
