// Fuzzes the CELLPORT.BIN check. An accepted file must let every record, every
// item of every block and every name be read inside the image, and every door
// item must hand on two names that end inside the item.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "game/cells/cellport_bin.h"

namespace {

// Traps unless [at, at + length) lies in the image.
void cellportInside(const CELLBIN& bin, const void* at, size_t length) {
    const auto* p = static_cast<const uint8_t*>(at);
    // The length is compared with the bytes left after p, not added to p, so a huge length cannot
    // wrap past the check. A zero length at the very end is accepted.
    if (p == nullptr || p < bin.image || p > bin.image + bin.size || length > size_t(bin.image + bin.size - p)) {
        __builtin_trap();
    }
}

void cellportName(const CELLBIN& bin, const char* name) {
    // The first byte must be inside the image before the remaining room is computed, or the
    // subtraction could go negative and wrap to a huge size.
    cellportInside(bin, name, 1);
    const size_t room = size_t(bin.image + bin.size - reinterpret_cast<const uint8_t*>(name));
    if (memchr(name, '\0', room) == nullptr) __builtin_trap();
}

void cellportCheckCell(const CELLBIN& bin, uint32_t index) {
    CELLBIN_CELL cell;
    if (!CELLBIN_readCell(&bin, index, &cell)) __builtin_trap();
    cellportName(bin, cell.name);
    for (uint32_t i = 0; i < cell.subBoxCount; ++i) {
        // The range is checked before the box is decoded, and the index is widened first so that
        // the offset is not cut to 32 bits.
        cellportInside(bin, cell.subBoxes + size_t{i} * CELLBIN_SUBBOX_SIZE, CELLBIN_SUBBOX_SIZE);
        VEC3 centre;
        VEC3 half;
        CELLBIN_subBox(cell, i, &centre, &half);
    }
    // An empty block is skipped, so its pointer is not held to any rule.
    if (cell.blockBCount > 0) cellportInside(bin, cell.blockB, size_t{cell.blockBCount} * CELLBIN_BLOCKB_SIZE);
    const size_t gridCells = size_t{cell.gridWidth} * cell.gridHeight;
    for (const uint8_t* grid : {cell.grid1, cell.grid2}) {
        if (gridCells == 0) continue;
        // Grid values take two bytes each: a 3 x 4 grid needs 24 bytes, and reading value 11
        // reaches the last of them.
        cellportInside(bin, grid, gridCells * 2);
        CELLBIN_gridValue(grid, uint32_t(gridCells - 1));
    }
    for (uint32_t i = 0; i < cell.portalRefCount; ++i) cellportName(bin, CELLBIN_portalRef(cell, i));
    for (uint32_t i = 0; i < cell.lightCount; ++i) {
        cellportInside(bin, cell.lights + size_t{i} * CELLBIN_LIGHT_SIZE, CELLBIN_LIGHT_SIZE);
        CELLBIN_LIGHT light;
        CELLBIN_light(cell, i, &light);
        cellportName(bin, light.name);
    }
}

void cellportCheckPortal(const CELLBIN& bin, uint32_t index) {
    CELLBIN_PORTAL portal;
    if (!CELLBIN_readPortal(&bin, index, &portal)) __builtin_trap();
    for (const char* name : {portal.name, portal.firstCell, portal.secondCell}) cellportName(bin, name);
    for (uint32_t i = 0; i < portal.doorCount; ++i) {
        const uint8_t* item = CELLBIN_door(portal, i);
        cellportInside(bin, item, CELLBIN_DOOR_SIZE);
        const char* names[2] = {nullptr, nullptr};
        if (!CELLBIN_doorNames(item, &names[0], &names[1])) __builtin_trap();
        for (const char* name : names) {
            const auto* at = reinterpret_cast<const uint8_t*>(name);
            // Both names must start in the part of the item behind its fixed record. The
            // terminator is then sought only up to the item's end, so a name running into the next
            // door traps even if it ends inside the image.
            if (at < item + CELLBIN_DOOR_RECORD_SIZE || at >= item + CELLBIN_DOOR_SIZE) __builtin_trap();
            if (memchr(name, '\0', size_t(item + CELLBIN_DOOR_SIZE - at)) == nullptr) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CELLBIN bin;
    if (!CELLBIN_loadMemory(&bin, data, size, "fuzz.bin")) {
        // A refused file must leave an empty bin, with no image and both counts zero.
        if (bin.image != nullptr || bin.cellCount != 0 || bin.portalCount != 0) __builtin_trap();
        return 0;
    }
    for (uint32_t i = 0; i < bin.cellCount; ++i) cellportCheckCell(bin, i);
    for (uint32_t i = 0; i < bin.portalCount; ++i) cellportCheckPortal(bin, i);
    // The index equal to the count is the first invalid one and must give null, also when the
    // count is zero.
    if (CELLBIN_cellRecord(&bin, bin.cellCount) != nullptr || CELLBIN_portalRecord(&bin, bin.portalCount) != nullptr) {
        __builtin_trap();
    }
    return 0;
}
