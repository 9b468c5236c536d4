// Writer of "CELLPORT.BIN" files from a description of cells and portals.
//
// Layout: u32 0 (read by nothing), u32 cell count, u32 portal count, the
// 108-byte cell records, the 116-byte portal records, then the data blocks.
// The records are written in one pass with one running offset that starts
// behind the last record, the blocks in a second pass in the same order: per
// cell the sub-boxes (24 bytes each), block B (24), colour grid 1 and grid 2
// (width x height u16 RGB565 values), the light items (80) and the portal
// references (24); per portal its door items (564). A block is written only
// when it has items; an empty block's offset field holds the running offset.
//
// A door item (564 bytes) starts with a furniture instance record: position,
// scale and angles in degrees (three f32 each), the offset of the instance name
// and the offset of the model name. Both offsets count from the item's own
// start; the instance name follows the record at byte 44 and the model name
// follows the instance name's terminator; the rest of the item is zero.
//
// The text form of a description, one item a line ("#" starts a comment):
//   cell <name> [centre=x,y,z] [half=x,y,z] [angles=x,y,z] [grid=w,h] [litfloor=r,g,b]
//                                                   litfloor: the scene's floor is lit, its
//                                                   own colour r,g,b (the cell's lights add)
//   subbox centre=x,y,z half=x,y,z                  (for the last cell)
//   blockb <count>                                  (zeroed items, last cell)
//   grid1 <value> ...   grid2 <value> ...           (u16 values, row by row)
//   light <name> [pos=x,y,z] [dir=x,y,z] [colour=r,g,b] [params=a,b,c] [shadow=n]
//   ref <portal name>                               (portal of the last cell)
//   portal <name> <first cell|-> <second cell|-> [centre=x,y,z] [half=x,y,z] [angles=x,y,z]
//   door <instance name> <model name> [pos=x,y,z] [scale=x,y,z] [angles=x,y,z]   (last portal)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/maths/math_types.h"

namespace tools {

struct CellportLight {
    std::string name;
    VEC3 position = {};
    VEC3 direction = {0.0f, 0.0f, -1.0f};
    VEC3 colour = {1.0f, 1.0f, 1.0f};
    float parameters[3] = {};
    uint32_t shadowFlag = 0;
};

struct CellportBox {
    VEC3 centre = {};
    VEC3 halfExtents = {};
};

struct CellportCell {
    std::string name;
    VEC3 halfExtents = {1.0f, 1.0f, 1.0f};
    VEC3 centre = {};
    VEC3 angles = {};
    uint32_t gridWidth = 0;
    uint32_t gridHeight = 0;
    std::vector<CellportBox> subBoxes;
    uint32_t blockBCount = 0;
    std::vector<uint16_t> grid1;  // width x height values when the grid is set
    std::vector<uint16_t> grid2;
    std::vector<CellportLight> lights;
    std::vector<std::string> portalRefs;
    // The cell scene's floor: unlit (its texture as it is), or lit, starting from this colour.
    bool litFloor = false;
    VEC3 floorColour = {1.0f, 1.0f, 1.0f};
};

struct CellportDoor {
    std::string instanceName;
    std::string modelName;
    VEC3 position = {};
    VEC3 scale = {1.0f, 1.0f, 1.0f};
    VEC3 angles = {};
};

struct CellportPortal {
    std::string name;
    std::string firstCell;  // empty: none
    std::string secondCell;
    VEC3 halfExtents = {1.0f, 1.0f, 1.0f};
    VEC3 centre = {};
    VEC3 angles = {};
    std::vector<CellportDoor> doors;
};

struct CellportDescription {
    std::vector<CellportCell> cells;
    std::vector<CellportPortal> portals;
};

// The file. Names are cut to 23 characters; a grid shorter than width x height
// is padded with zeros. The door names must fit the item together (at most 518
// characters); longer ones are cut.
std::vector<uint8_t> writeCellport(const CellportDescription& level);
// One 564-byte door item.
std::vector<uint8_t> writeCellportDoorItem(const CellportDoor& door);

// Reads the text form; false with "line N: what is wrong" in error.
bool parseCellportDescription(const std::string& text, CellportDescription* level, std::string* error);

}  // namespace tools
