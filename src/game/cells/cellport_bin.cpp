/*
 * Keeps a level's cell and portal file in memory as one block and hands out views into it. Both
 * load functions empty the header, obtain an image of their own and pass it to adoptCellbin, which
 * stores it only after checkCellbin has walked the records, their blocks and their names. The read
 * functions rely on that walk: they test the record index but follow offsets and names without
 * testing them again. Names and block pointers they return point into the image, so they die with
 * it when the header is freed, reloaded or destroyed.
 */
#include "game/cells/cellport_bin.h"

#include <cstdio>
#include <cstring>

#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "platform/little_endian.h"

namespace {

// Offsets of the cell record's fields.
constexpr uint32_t kCellHalfExtentsAt = 24;
constexpr uint32_t kCellCentreAt = 36;
constexpr uint32_t kCellAnglesAt = 48;
constexpr uint32_t kCellGridWidthAt = 60;
constexpr uint32_t kCellGridHeightAt = 64;
constexpr uint32_t kCellSubBoxCountAt = 68;
constexpr uint32_t kCellBlockBCountAt = 72;
constexpr uint32_t kCellPortalRefCountAt = 76;
constexpr uint32_t kCellLightCountAt = 80;
// From here on the fields are file offsets of the blocks counted above. The two grids have no
// count of their own; theirs is width times height.
constexpr uint32_t kCellSubBoxesAt = 84;
constexpr uint32_t kCellBlockBAt = 88;
constexpr uint32_t kCellGrid1At = 92;
constexpr uint32_t kCellGrid2At = 96;
constexpr uint32_t kCellPortalRefsAt = 100;
// The last field: 104 + 4 gives the 108 bytes of CELLBIN_CELL_SIZE.
constexpr uint32_t kCellLightsAt = 104;

constexpr uint32_t kPortalHalfExtentsAt = 24;
constexpr uint32_t kPortalCentreAt = 36;
constexpr uint32_t kPortalAnglesAt = 48;
// The two cell names lie inside the record, 24 bytes each: 60 + 24 = 84 and 84 + 24 = 108, where
// the door count follows.
constexpr uint32_t kPortalFirstCellAt = 60;
constexpr uint32_t kPortalSecondCellAt = 84;
constexpr uint32_t kPortalDoorCountAt = 108;
constexpr uint32_t kPortalDoorsAt = 112;

VEC3 cellbinVec3(const uint8_t* p) {
    return {LE_getF32(p), LE_getF32(p + 4), LE_getF32(p + 8)};
}

// Names are later handed out as C strings into the image, so a terminating zero must lie within
// the field or a reader would run on into the next one.
bool cellbinNameEnds(const uint8_t* p, size_t size) {
    return std::memchr(p, 0, size) != nullptr;
}

// Returns 0 so that a failed check can report and return in one statement. The value printed is
// whatever helps most there: a record index, a count or a size.
int refuseCellbin(const char* fileName, const char* what, uint64_t value) {
    std::fprintf(stderr, "CELLBIN > %s: %s (%llu)\n", fileName, what, static_cast<unsigned long long>(value));
    return 0;
}

// A block of count items of itemSize bytes at the offset stored in the record
// at field: it must lie inside the file. Empty blocks are never followed.
bool cellbinBlockFits(const uint8_t* record, uint32_t field, uint64_t count, uint32_t itemSize, size_t fileSize) {
    if (count == 0) return true;
    const uint64_t offset = LE_getU32(record + field);
    const uint64_t bytes = count * itemSize;
    // The division catches a product that wrapped, which a grid's width times height can cause.
    // Testing offset first keeps fileSize - offset from wrapping below zero. In a 1000-byte file
    // with offset 900, four 24-byte items (96) fit and five (120) do not.
    return bytes / itemSize == count && offset <= fileSize && bytes <= fileSize - offset;
}

// Does no checking, so the block must have passed cellbinBlockFits, at load time for the readers.
const uint8_t* cellbinBlock(const uint8_t* image, const uint8_t* record, uint32_t field, uint64_t count) {
    return count == 0 ? nullptr : image + LE_getU32(record + field);
}

int checkCellRecord(const uint8_t* image, size_t size, const uint8_t* record, uint32_t index, const char* fileName) {
    if (!cellbinNameEnds(record, CELLBIN_NAME_SIZE)) return refuseCellbin(fileName, "cell name is not ended", index);
    // Widened before multiplying: 65536 x 65536 would be 0 in 32 bits and the grids would pass as
    // empty.
    const uint64_t gridCells = uint64_t{LE_getU32(record + kCellGridWidthAt)} * LE_getU32(record + kCellGridHeightAt);
    const struct {
        uint32_t field;
        uint64_t count;
        uint32_t itemSize;
        const char* what;
    } blocks[] = {
        {kCellSubBoxesAt, LE_getU32(record + kCellSubBoxCountAt), CELLBIN_SUBBOX_SIZE,
         "sub-boxes lie outside the file"},
        {kCellBlockBAt, LE_getU32(record + kCellBlockBCountAt), CELLBIN_BLOCKB_SIZE, "block B lies outside the file"},
        {kCellGrid1At, gridCells, 2, "colour grid 1 lies outside the file"},
        {kCellGrid2At, gridCells, 2, "colour grid 2 lies outside the file"},
        {kCellPortalRefsAt, LE_getU32(record + kCellPortalRefCountAt), CELLBIN_PORTAL_REF_SIZE,
         "portal references lie outside the file"},
        {kCellLightsAt, LE_getU32(record + kCellLightCountAt), CELLBIN_LIGHT_SIZE, "lights lie outside the file"},
    };
    // This must come before the loops below, which read names from inside the blocks.
    for (const auto& block : blocks) {
        if (!cellbinBlockFits(record, block.field, block.count, block.itemSize, size)) {
            return refuseCellbin(fileName, block.what, index);
        }
    }
    const uint32_t refs = LE_getU32(record + kCellPortalRefCountAt);
    const uint8_t* refBlock = cellbinBlock(image, record, kCellPortalRefsAt, refs);
    for (uint32_t i = 0; i < refs; ++i) {
        // A reference is nothing but a name, so the terminator may be anywhere in the item.
        if (!cellbinNameEnds(refBlock + uint64_t{i} * CELLBIN_PORTAL_REF_SIZE, CELLBIN_PORTAL_REF_SIZE)) {
            return refuseCellbin(fileName, "portal reference is not ended", index);
        }
    }
    const uint32_t lights = LE_getU32(record + kCellLightCountAt);
    const uint8_t* lightBlock = cellbinBlock(image, record, kCellLightsAt, lights);
    for (uint32_t i = 0; i < lights; ++i) {
        // Only the first 24 bytes of the 80-byte item are the name; a zero byte among the numbers
        // after it must not count as its end.
        if (!cellbinNameEnds(lightBlock + uint64_t{i} * CELLBIN_LIGHT_SIZE, CELLBIN_NAME_SIZE)) {
            return refuseCellbin(fileName, "light name is not ended", index);
        }
    }
    return 1;
}

int checkPortalRecord(const uint8_t* image, size_t size, const uint8_t* record, uint32_t index, const char* fileName) {
    if (!cellbinNameEnds(record, CELLBIN_NAME_SIZE) ||
        !cellbinNameEnds(record + kPortalFirstCellAt, CELLBIN_NAME_SIZE) ||
        !cellbinNameEnds(record + kPortalSecondCellAt, CELLBIN_NAME_SIZE)) {
        return refuseCellbin(fileName, "portal or cell name is not ended", index);
    }
    const uint32_t doors = LE_getU32(record + kPortalDoorCountAt);
    if (!cellbinBlockFits(record, kPortalDoorsAt, doors, CELLBIN_DOOR_SIZE, size)) {
        return refuseCellbin(fileName, "door items lie outside the file", index);
    }
    const uint8_t* doorBlock = cellbinBlock(image, record, kPortalDoorsAt, doors);
    for (uint32_t i = 0; i < doors; ++i) {
        const char* instanceName = nullptr;
        const char* modelName = nullptr;
        // The names found are dropped; the call only proves that later calls on this item will
        // succeed.
        if (!CELLBIN_doorNames(doorBlock + uint64_t{i} * CELLBIN_DOOR_SIZE, &instanceName, &modelName)) {
            return refuseCellbin(fileName, "door item names lie outside the item", index);
        }
    }
    return 1;
}

int checkCellbin(const uint8_t* image, size_t size, uint32_t* cells, uint32_t* portals, const char* fileName) {
    if (size < CELLBIN_HEADER_SIZE) return refuseCellbin(fileName, "too short for the header", size);
    *cells = LE_getU32(image + 4);
    *portals = LE_getU32(image + 8);
    // Summed in 64 bits so that huge counts cannot wrap. With 2 cells and 3 portals the portal
    // records start at 12 + 2 x 108 = 228 and the file needs at least 228 + 3 x 116 = 576 bytes.
    const uint64_t portalsAt = CELLBIN_HEADER_SIZE + uint64_t{*cells} * CELLBIN_CELL_SIZE;
    if (portalsAt > size) return refuseCellbin(fileName, "cell records run past the file", *cells);
    if (portalsAt + uint64_t{*portals} * CELLBIN_PORTAL_SIZE > size) {
        return refuseCellbin(fileName, "portal records run past the file", *portals);
    }
    // The record tables are known to fit by now, so each record can be read whole.
    for (uint32_t i = 0; i < *cells; ++i) {
        if (!checkCellRecord(image, size, image + CELLBIN_HEADER_SIZE + uint64_t{i} * CELLBIN_CELL_SIZE, i, fileName))
            return 0;
    }
    for (uint32_t i = 0; i < *portals; ++i) {
        if (!checkPortalRecord(image, size, image + portalsAt + uint64_t{i} * CELLBIN_PORTAL_SIZE, i, fileName))
            return 0;
    }
    return 1;
}

// Takes ownership of the image: it is freed here on refusal, otherwise the header holds it. The
// header must already be empty, since an image it still held would be overwritten and leaked.
int adoptCellbin(CELLBIN* header, uint8_t* image, size_t size, const char* fileName) {
    uint32_t cells = 0;
    uint32_t portals = 0;
    if (!checkCellbin(image, size, &cells, &portals, fileName)) {
        MEM_freeMemory(image);
        return 0;
    }
    header->image = image;
    header->size = size;
    header->cellCount = cells;
    header->portalCount = portals;
    return 1;
}

}  // namespace

CELLBIN::~CELLBIN() {
    CELLBIN_free(this);
}

void CELLBIN_free(CELLBIN* header) {
    if (header->image != nullptr) MEM_freeMemory(header->image);
    // Nulled so that a second call, or the destructor after an explicit free, finds nothing to
    // release.
    header->image = nullptr;
    header->size = 0;
    header->cellCount = 0;
    header->portalCount = 0;
}

int CELLBIN_load(CELLBIN* header, const char* path) {
    // Freed before loading, so a failed load leaves an empty header and not the previous level's
    // data.
    CELLBIN_free(header);
    size_t size = 0;
    auto* image = static_cast<uint8_t*>(FILE_load(path, 0, &size));
    if (image == nullptr) return refuseCellbin(path, "cannot load the file", 0);
    return adoptCellbin(header, image, size, path);
}

// The bytes must not be the header's own image, which is freed before they are copied.
int CELLBIN_loadMemory(CELLBIN* header, const void* data, size_t size, const char* fileName) {
    CELLBIN_free(header);
    // Empty input still asks for one byte, so it gets past the allocation and is refused by
    // checkCellbin as too short, not reported as lack of memory.
    auto* image = static_cast<uint8_t*>(MEM_alloc(size == 0 ? 1 : size, 0));
    if (image == nullptr) return refuseCellbin(fileName, "no memory for the image", size);
    if (size != 0) std::memcpy(image, data, size);
    return adoptCellbin(header, image, size, fileName);
}

const uint8_t* CELLBIN_cellRecord(const CELLBIN* header, uint32_t index) {
    if (header->image == nullptr || index >= header->cellCount) return nullptr;
    return header->image + CELLBIN_HEADER_SIZE + uint64_t{index} * CELLBIN_CELL_SIZE;
}

const uint8_t* CELLBIN_portalRecord(const CELLBIN* header, uint32_t index) {
    if (header->image == nullptr || index >= header->portalCount) return nullptr;
    // Portal records have no stored offset; they begin right after the last cell record, as
    // checkCellbin worked out.
    return header->image + CELLBIN_HEADER_SIZE + uint64_t{header->cellCount} * CELLBIN_CELL_SIZE +
           uint64_t{index} * CELLBIN_PORTAL_SIZE;
}

bool CELLBIN_readCell(const CELLBIN* header, uint32_t index, CELLBIN_CELL* out) {
    const uint8_t* r = CELLBIN_cellRecord(header, index);
    if (r == nullptr) return false;
    const uint8_t* image = header->image;
    out->name = reinterpret_cast<const char*>(r);
    out->halfExtents = cellbinVec3(r + kCellHalfExtentsAt);
    out->centre = cellbinVec3(r + kCellCentreAt);
    out->angles = cellbinVec3(r + kCellAnglesAt);
    out->gridWidth = LE_getU32(r + kCellGridWidthAt);
    out->gridHeight = LE_getU32(r + kCellGridHeightAt);
    out->subBoxCount = LE_getU32(r + kCellSubBoxCountAt);
    out->blockBCount = LE_getU32(r + kCellBlockBCountAt);
    out->portalRefCount = LE_getU32(r + kCellPortalRefCountAt);
    out->lightCount = LE_getU32(r + kCellLightCountAt);
    // The same 64-bit product that checkCellRecord tested, shared by both grids.
    const uint64_t gridCells = uint64_t{out->gridWidth} * out->gridHeight;
    out->subBoxes = cellbinBlock(image, r, kCellSubBoxesAt, out->subBoxCount);
    out->blockB = cellbinBlock(image, r, kCellBlockBAt, out->blockBCount);
    out->grid1 = cellbinBlock(image, r, kCellGrid1At, gridCells);
    out->grid2 = cellbinBlock(image, r, kCellGrid2At, gridCells);
    out->portalRefs = cellbinBlock(image, r, kCellPortalRefsAt, out->portalRefCount);
    out->lights = cellbinBlock(image, r, kCellLightsAt, out->lightCount);
    return true;
}

bool CELLBIN_readPortal(const CELLBIN* header, uint32_t index, CELLBIN_PORTAL* out) {
    const uint8_t* r = CELLBIN_portalRecord(header, index);
    if (r == nullptr) return false;
    out->name = reinterpret_cast<const char*>(r);
    out->halfExtents = cellbinVec3(r + kPortalHalfExtentsAt);
    out->centre = cellbinVec3(r + kPortalCentreAt);
    out->angles = cellbinVec3(r + kPortalAnglesAt);
    out->firstCell = reinterpret_cast<const char*>(r + kPortalFirstCellAt);
    out->secondCell = reinterpret_cast<const char*>(r + kPortalSecondCellAt);
    out->doorCount = LE_getU32(r + kPortalDoorCountAt);
    out->doors = cellbinBlock(header->image, r, kPortalDoorsAt, out->doorCount);
    return true;
}

void CELLBIN_subBox(const CELLBIN_CELL& cell, uint32_t index, VEC3* centre, VEC3* halfExtents) {
    // The index is widened before multiplying, as in the other item accessors, so that the byte
    // offset cannot wrap in 32 bits.
    const uint8_t* p = cell.subBoxes + uint64_t{index} * CELLBIN_SUBBOX_SIZE;
    *centre = cellbinVec3(p);
    *halfExtents = cellbinVec3(p + 12);
}

const char* CELLBIN_portalRef(const CELLBIN_CELL& cell, uint32_t index) {
    return reinterpret_cast<const char*>(cell.portalRefs + uint64_t{index} * CELLBIN_PORTAL_REF_SIZE);
}

void CELLBIN_light(const CELLBIN_CELL& cell, uint32_t index, CELLBIN_LIGHT* out) {
    const uint8_t* p = cell.lights + uint64_t{index} * CELLBIN_LIGHT_SIZE;
    out->name = reinterpret_cast<const char*>(p);
    out->position = cellbinVec3(p + 24);
    out->direction = cellbinVec3(p + 36);
    out->colour = cellbinVec3(p + 48);
    // The colour ends at byte 60 and the parameters start at 64, so bytes 60 to 63 are skipped.
    // They sit at 64, 68 and 72, and the flag at 76 ends the 80-byte item.
    for (int i = 0; i < 3; ++i) out->parameters[i] = LE_getF32(p + 64 + 4 * i);
    out->shadowFlag = LE_getU32(p + 76);
}

uint16_t CELLBIN_gridValue(const uint8_t* grid, uint32_t index) {
    return LE_getU16(grid + uint64_t{index} * 2);
}

// Gives the raw item; CELLBIN_doorNames resolves the names in it.
const uint8_t* CELLBIN_door(const CELLBIN_PORTAL& portal, uint32_t index) {
    return portal.doors + uint64_t{index} * CELLBIN_DOOR_SIZE;
}

bool CELLBIN_doorNames(const uint8_t* item, const char** instanceName, const char** modelName) {
    const uint32_t at[2] = {LE_getU32(item + CELLBIN_DOOR_INSTANCE_NAME_AT),
                            LE_getU32(item + CELLBIN_DOOR_MODEL_NAME_AT)};
    for (uint32_t offset : at) {
        // A name may start only behind the 44-byte record, at offsets 44 to 563.
        if (offset < CELLBIN_DOOR_RECORD_SIZE || offset >= CELLBIN_DOOR_SIZE) return false;
        // Searches just what is left of the item: a name at offset 560 has 4 bytes, room for three
        // characters and the zero. The outputs are set only once both names pass, so they stay
        // untouched on false.
        if (!cellbinNameEnds(item + offset, CELLBIN_DOOR_SIZE - offset)) return false;
    }
    *instanceName = reinterpret_cast<const char*>(item + at[0]);
    *modelName = reinterpret_cast<const char*>(item + at[1]);
    return true;
}
