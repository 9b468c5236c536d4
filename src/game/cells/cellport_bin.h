// "CELLPORT.BIN": a level's cells and the portals joining them.
//
// The file is a header (unused word, cell count, portal count), 108-byte cell
// records, 116-byte portal records, then the data blocks the records point to
// by offsets counted from the file start. The image stays exactly as loaded:
// offsets are resolved through the accessors below, each of which was checked
// against the file's length when the file was loaded, so a reader never leaves
// the image whatever the file says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/maths/math_types.h"

constexpr uint32_t CELLBIN_HEADER_SIZE = 12;
constexpr uint32_t CELLBIN_CELL_SIZE = 108;
constexpr uint32_t CELLBIN_PORTAL_SIZE = 116;
constexpr uint32_t CELLBIN_NAME_SIZE = 24;
constexpr uint32_t CELLBIN_SUBBOX_SIZE = 24;
constexpr uint32_t CELLBIN_BLOCKB_SIZE = 24;
constexpr uint32_t CELLBIN_PORTAL_REF_SIZE = 24;
constexpr uint32_t CELLBIN_LIGHT_SIZE = 80;
constexpr uint32_t CELLBIN_DOOR_SIZE = 564;

// The name of the record that carries level-wide data instead of a cell.
constexpr const char* CELLBIN_SETUP_NAME = "setup";

// The loaded file: the image and the two counts of its header.
struct CELLBIN {
    CELLBIN() = default;
    ~CELLBIN();
    CELLBIN(const CELLBIN&) = delete;
    CELLBIN& operator=(const CELLBIN&) = delete;

    uint8_t* image = nullptr;
    uint32_t cellCount = 0;
    uint32_t portalCount = 0;
    size_t size = 0;
};

// A cell record as read from the image. Block pointers are null when the
// block's count (for the grids width x height) is 0, whatever the offset.
struct CELLBIN_CELL {
    const char* name;
    VEC3 halfExtents;
    VEC3 centre;
    VEC3 angles;  // degrees
    uint32_t gridWidth;
    uint32_t gridHeight;
    uint32_t subBoxCount;
    uint32_t blockBCount;
    uint32_t portalRefCount;
    uint32_t lightCount;
    const uint8_t* subBoxes;    // centre, half extents
    const uint8_t* blockB;      // read by nothing
    const uint8_t* grid1;       // width x height RGB565 values
    const uint8_t* grid2;       // the same
    const uint8_t* portalRefs;  // portal names
    const uint8_t* lights;
};

struct CELLBIN_PORTAL {
    const char* name;
    VEC3 halfExtents;
    VEC3 centre;
    VEC3 angles;
    const char* firstCell;
    const char* secondCell;
    uint32_t doorCount;
    const uint8_t* doors;  // doorCount items of CELLBIN_DOOR_SIZE bytes, or null
};

// A light item of a cell.
struct CELLBIN_LIGHT {
    const char* name;
    VEC3 position;
    VEC3 direction;
    VEC3 colour;
    float parameters[3];
    uint32_t shadowFlag;
};

// Loads the file whole into the header (freeing any image it held): 1, or 0
// with a message on stderr when the file is missing or any count, offset or
// name of it does not fit the file; the header is then empty.
int CELLBIN_load(CELLBIN* header, const char* path);
// The same over bytes of the caller's (copied into the header).
int CELLBIN_loadMemory(CELLBIN* header, const void* data, size_t size, const char* fileName);
void CELLBIN_free(CELLBIN* header);

// The raw record of that index, or null when the index is not below the count.
const uint8_t* CELLBIN_cellRecord(const CELLBIN* header, uint32_t index);
const uint8_t* CELLBIN_portalRecord(const CELLBIN* header, uint32_t index);

// The record read into out: false (out untouched) when the index is past the count.
bool CELLBIN_readCell(const CELLBIN* header, uint32_t index, CELLBIN_CELL* out);
bool CELLBIN_readPortal(const CELLBIN* header, uint32_t index, CELLBIN_PORTAL* out);

// Items of a read cell's blocks; the index must be below the block's count.
void CELLBIN_subBox(const CELLBIN_CELL& cell, uint32_t index, VEC3* centre, VEC3* halfExtents);
const char* CELLBIN_portalRef(const CELLBIN_CELL& cell, uint32_t index);
void CELLBIN_light(const CELLBIN_CELL& cell, uint32_t index, CELLBIN_LIGHT* out);
uint16_t CELLBIN_gridValue(const uint8_t* grid, uint32_t index);
const uint8_t* CELLBIN_door(const CELLBIN_PORTAL& portal, uint32_t index);

// A door item holds the 44-byte furniture instance record (position, scale,
// angles in degrees, instance-name offset, model-name offset) at its start. The
// file leaves the rest of the item open; here the two name offsets count from
// the item's own start and the names lie inside the item, so an item can be
// handed on alone, without the file around it.
constexpr uint32_t CELLBIN_DOOR_RECORD_SIZE = 44;
constexpr uint32_t CELLBIN_DOOR_INSTANCE_NAME_AT = 36;
constexpr uint32_t CELLBIN_DOOR_MODEL_NAME_AT = 40;

// The two names of a door item: false when an offset leaves the item or a name
// is not terminated inside it.
bool CELLBIN_doorNames(const uint8_t* item, const char** instanceName, const char** modelName);
