// Level files read whole and used in place: the grouped data files walked by
// group name and item index, and the instance files of the furniture. A blob
// handle carries the bytes with their length; every lookup checks its
// offsets against that length and answers null or 0 for anything outside.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/maths/math_types.h"

struct BLOB {
    uint8_t* data;  // null when nothing was loaded
    uint32_t size;
    uint32_t owned;  // the handle frees the data
};

constexpr uint32_t BLOB_LOAD_FLAGS = 0x20000;

// Loads a whole file (path macros resolved) with the given memory flags; a
// missing file leaves the data null. 1 when loaded.
int BLOB_load(BLOB* handle, const char* path, uint32_t flags);
// Frees owned data and empties the handle.
void BLOB_free(BLOB* handle);
void BLOB_wrap(BLOB* handle, uint8_t* data, uint32_t size, uint32_t owned);

// --- Grouped blobs ---------------------------------------------------------------------------
// s32 group count at 0, then the groups one after another: u32 offset of the
// group's name, s32 item count n, n items of (u32 tag, u32 data offset).
// Items are numbered across groups in file order (the global index).

// The group named exactly `name` (case-sensitive), or with a null name the
// group of that index; null when there is none or it does not fit the blob.
const uint8_t* BLOB_findEntry(const BLOB* handle, int32_t index, const char* name);
int32_t BLOB_groupCount(const BLOB* handle);
int32_t BLOB_itemCountByName(const BLOB* handle, const char* name);
int32_t BLOB_itemCountByIndex(const BLOB* handle, int32_t index);
uint32_t BLOB_firstTagByName(const BLOB* handle, const char* name);
uint32_t BLOB_firstTagByIndex(const BLOB* handle, int32_t index);
const uint8_t* BLOB_firstDataByIndex(const BLOB* handle, int32_t index);
uint32_t BLOB_itemTag(const BLOB* handle, int32_t globalIndex);
const uint8_t* BLOB_itemData(const BLOB* handle, int32_t globalIndex);
int32_t BLOB_totalItems(const BLOB* handle);

// Frame arrays were written with offsets for 12-byte records; from the second
// item on, each data offset becomes first + ((offset - first) / 12) x 36 so that
// it addresses 36-byte frames. Owned data only; 1 when rewritten.
int BLOB_rebaseFrames(BLOB* handle);
int BLOB_loadFrames(BLOB* handle, const char* path, uint32_t flags);

// Debug drawing of frame arrays (position and two vectors, nine floats each):
// blue lines joining neighbours (with at least 4 frames and columns set), a
// white and a green line for each frame's two vectors and a red cross.
void BLOB_drawFrames(const uint8_t* frames, int32_t count, int32_t columns);
void BLOB_drawFramesOfGroup(const BLOB* handle, int32_t groupIndex, int32_t columns);
void BLOB_drawFramesOfItem(const BLOB* handle, int32_t globalIndex, int32_t columns);

// --- Instance records ------------------------------------------------------------------------
// u32 (1 when built in memory), u32 record count, 44-byte records from byte 8:
// position, scale and rotation in degrees (3 x f32 each), then the offsets of
// the instance name and of the model name from the blob's start.

constexpr uint32_t INSTANCE_HEADER_SIZE = 8;
constexpr uint32_t INSTANCE_RECORD_SIZE = 44;
constexpr uint32_t INSTANCE_NAME_AT = 36;
constexpr uint32_t INSTANCE_MODEL_NAME_AT = 40;

// Checks an instance blob: the records inside it and both names of every
// record terminated inside it. 1, or 0 with a message naming `name`.
int INSTANCE_checkBlob(const uint8_t* data, size_t size, const char* name);
uint32_t INSTANCE_count(const BLOB* handle);

// Builds a one-record blob in memory (owned by the handle): instance name at
// 52, model name directly after it.
void INSTANCE_buildBlob(BLOB* handle, const VEC3& scale, const VEC3& angles, const VEC3& position,
                        const char* instanceName, const char* modelName);

// Record i of a checked blob (null past the count).
const uint8_t* INSTANCE_record(const BLOB* handle, uint32_t i);
// The names of a record, whose offsets count from `base`.
const char* INSTANCE_name(const uint8_t* base, const uint8_t* record);
const char* INSTANCE_modelName(const uint8_t* base, const uint8_t* record);
VEC3 INSTANCE_position(const uint8_t* record);
VEC3 INSTANCE_scale(const uint8_t* record);
// Each angle reduced by the floating remainder by 360.
VEC3 INSTANCE_angles(const uint8_t* record);
