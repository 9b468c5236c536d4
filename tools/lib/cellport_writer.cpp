/*
 * Reads the text form of a level's cells and portals into a CellportDescription and turns such a
 * description into the bytes of the binary file. The parser handles one line at a time: a line
 * either adds a cell or portal, or fills in the last one added, so the order of lines matters. The
 * writer makes two passes: the records go out first, carrying offsets worked out from item counts
 * alone, then the blocks those offsets point at. Nothing is patched afterwards, so both passes
 * must agree on the order and byte size of every block.
 */
#include "lib/cellport_writer.h"

#include <sstream>

#include "lib/byte_writer.h"
#include "lib/description_text.h"

namespace tools {

namespace {

// These sizes drive the offset arithmetic, while the bytes come from separate put calls. A field
// added to a record or item needs its size changed here too, or every later offset points to the
// wrong place.
constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kCellSize = 108;
constexpr uint32_t kPortalSize = 116;
constexpr uint32_t kNameSize = 24;
constexpr uint32_t kBoxSize = 24;
constexpr uint32_t kLightSize = 80;
constexpr uint32_t kDoorSize = 564;
constexpr uint32_t kDoorRecordSize = 44;

void putVec3(ByteWriter* out, const VEC3& v) {
    out->f32(v.x);
    out->f32(v.y);
    out->f32(v.z);
}

uint32_t gridCells(const CellportCell& cell) {
    return cell.gridWidth * cell.gridHeight;
}

// The running offset handed to one block, advanced by its size.
uint32_t takeBlock(uint32_t* running, uint32_t bytes) {
    // With zero bytes the offset does not move, so an empty block gets the same offset as the
    // block after it.
    const uint32_t at = *running;
    *running += bytes;
    return at;
}

// Writes 24 bytes of name, 36 of vectors, 24 of counts and 24 of offsets, which make up the 108 of
// kCellSize. The blocks themselves follow later from writeCellBlocks.
void writeCellRecord(ByteWriter* out, const CellportCell& cell, uint32_t* running) {
    // Cutting at 23 characters keeps the last byte of the 24-byte field free for a terminator.
    out->fixedText(cell.name.substr(0, kNameSize - 1), kNameSize);
    putVec3(out, cell.halfExtents);
    putVec3(out, cell.centre);
    putVec3(out, cell.angles);
    out->u32(cell.gridWidth);
    out->u32(cell.gridHeight);
    out->u32(static_cast<uint32_t>(cell.subBoxes.size()));
    out->u32(cell.blockBCount);
    out->u32(static_cast<uint32_t>(cell.portalRefs.size()));
    out->u32(static_cast<uint32_t>(cell.lights.size()));
    // Size in bytes, at two per value: a 4 x 3 grid has 12 values and takes 24 bytes.
    const uint32_t grid = gridCells(cell) * 2;
    // Field order in the record differs from block order in the data: the
    // references come last in the data but before the lights in the record.
    const uint32_t subBoxes = takeBlock(running, static_cast<uint32_t>(cell.subBoxes.size()) * kBoxSize);
    // The order of these calls is the order in which writeCellBlocks emits the data. In a file of
    // one cell and no portals the blocks start at 12 + 108 = 120; with two sub-boxes, block B then
    // starts at 168.
    const uint32_t blockB = takeBlock(running, cell.blockBCount * kBoxSize);
    const uint32_t grid1 = takeBlock(running, grid);
    const uint32_t grid2 = takeBlock(running, grid);
    const uint32_t lights = takeBlock(running, static_cast<uint32_t>(cell.lights.size()) * kLightSize);
    const uint32_t refs = takeBlock(running, static_cast<uint32_t>(cell.portalRefs.size()) * kNameSize);
    out->u32(subBoxes);
    out->u32(blockB);
    out->u32(grid1);
    out->u32(grid2);
    out->u32(refs);
    out->u32(lights);
}

// Emits exactly as many values as the record pass reserved, whatever the vector holds: missing
// ones become 0 and surplus ones are dropped, so the blocks behind the grid stay at their offsets.
void writeGrid(ByteWriter* out, const std::vector<uint16_t>& grid, uint32_t cells) {
    for (uint32_t i = 0; i < cells; ++i) out->u16(i < grid.size() ? grid[i] : 0);
}

void writeCellBlocks(ByteWriter* out, const CellportCell& cell) {
    for (const CellportBox& box : cell.subBoxes) {
        putVec3(out, box.centre);
        putVec3(out, box.halfExtents);
    }
    // The description holds only a count for block B. Its zeroed items must still be written, as
    // the grid offsets already allow for them.
    out->zeros(size_t{cell.blockBCount} * kBoxSize);
    writeGrid(out, cell.grid1, gridCells(cell));
    writeGrid(out, cell.grid2, gridCells(cell));
    // One light is 24 bytes of name, 36 of vectors, a zero word, 12 of parameters and the shadow
    // flag: the 80 of kLightSize.
    for (const CellportLight& light : cell.lights) {
        out->fixedText(light.name.substr(0, kNameSize - 1), kNameSize);
        putVec3(out, light.position);
        putVec3(out, light.direction);
        putVec3(out, light.colour);
        out->u32(0);
        for (float parameter : light.parameters) out->f32(parameter);
        out->u32(light.shadowFlag);
    }
    for (const std::string& ref : cell.portalRefs) out->fixedText(ref.substr(0, kNameSize - 1), kNameSize);
}

// Takes over the running offset where the last cell left it, so door items lie behind all the
// cells' blocks. Doors are the portal's sole block.
void writePortalRecord(ByteWriter* out, const CellportPortal& portal, uint32_t* running) {
    out->fixedText(portal.name.substr(0, kNameSize - 1), kNameSize);
    putVec3(out, portal.halfExtents);
    putVec3(out, portal.centre);
    putVec3(out, portal.angles);
    out->fixedText(portal.firstCell.substr(0, kNameSize - 1), kNameSize);
    out->fixedText(portal.secondCell.substr(0, kNameSize - 1), kNameSize);
    out->u32(static_cast<uint32_t>(portal.doors.size()));
    out->u32(takeBlock(running, static_cast<uint32_t>(portal.doors.size()) * kDoorSize));
}

bool parseVec3(const std::string& text, VEC3* out) {
    float v[3];
    std::istringstream parts(text);
    std::string item;
    int n = 0;
    while (std::getline(parts, item, ',')) {
        // The count is tested before v[n] is touched, so a fourth item fails instead of writing
        // past the array. The result is stored only once three numbers have been read; "1,2"
        // leaves it as it was.
        if (n == 3 || !parseFloat(item, &v[n])) return false;
        ++n;
    }
    if (n != 3) return false;
    *out = {v[0], v[1], v[2]};
    return true;
}

// "key=value" options of a line into the named fields; false on an unknown key
// or a value that does not read.
struct CellportOption {
    const char* key;
    // Points into the object being filled, which is written in place as its key is met.
    VEC3* vector;
};

// Each word is split at its first "=" and looked up in the table; a key given twice keeps its last
// value. Vectors read before a bad word stay written, so callers pass a local object and add it to
// the level only on success.
bool parseVectorOptions(const std::vector<std::string>& words, size_t first, const CellportOption* options,
                        size_t count, std::vector<std::string>* others) {
    for (size_t i = first; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos) return false;
        const std::string key = words[i].substr(0, eq);
        bool taken = false;
        for (size_t o = 0; o < count && !taken; ++o) {
            if (key != options[o].key) continue;
            if (!parseVec3(words[i].substr(eq + 1), options[o].vector)) return false;
            taken = true;
        }
        if (!taken) {
            // Without a list for leftovers an unknown key is an error; with one, the whole word
            // goes back to the caller to interpret.
            if (others == nullptr) return false;
            others->push_back(words[i]);
        }
    }
    return true;
}

// Options reach this only through parseVectorOptions, which has already made sure that they
// contain "=".
bool parseCellOther(const std::string& option, CellportCell* cell) {
    const size_t eq = option.find('=');
    const std::string value = option.substr(eq + 1);
    if (option.substr(0, eq) == "litfloor") {
        // The flag takes the result of the parse, so a colour that does not read leaves the floor
        // unlit and rejects the option.
        cell->litFloor = parseVec3(value, &cell->floorColour);
        return cell->litFloor;
    }
    if (option.substr(0, eq) != "grid") return false;
    const size_t comma = value.find(',');
    return comma != std::string::npos && parseNumber(value.substr(0, comma), &cell->gridWidth) &&
           parseNumber(value.substr(comma + 1), &cell->gridHeight);
}

bool parseLightOther(const std::string& option, CellportLight* light) {
    const size_t eq = option.find('=');
    const std::string key = option.substr(0, eq);
    const std::string value = option.substr(eq + 1);
    if (key == "shadow") return parseNumber(value, &light->shadowFlag);
    if (key != "params") return false;
    VEC3 p;
    if (!parseVec3(value, &p)) return false;
    light->parameters[0] = p.x;
    light->parameters[1] = p.y;
    light->parameters[2] = p.z;
    return true;
}

}  // namespace

std::vector<uint8_t> writeCellportDoorItem(const CellportDoor& door) {
    ByteWriter item;
    putVec3(&item, door.position);
    putVec3(&item, door.scale);
    putVec3(&item, door.angles);
    // 564 - 44 - 2 leaves 518 characters for both names, the 2 being their terminators. The
    // instance name is served first: at 500 characters it leaves 18 for the model name.
    const size_t room = kDoorSize - kDoorRecordSize - 2;
    const std::string instance = door.instanceName.substr(0, room);
    const std::string model = door.modelName.substr(0, room - instance.size());
    item.u32(kDoorRecordSize);
    // An instance name of 5 characters puts the model name at 44 + 5 + 1 = 50.
    item.u32(kDoorRecordSize + static_cast<uint32_t>(instance.size()) + 1);
    item.text(instance);
    item.u8(0);
    item.text(model);
    item.u8(0);
    // The cuts above keep the size within 564; beyond it this unsigned subtraction would wrap to a
    // huge count.
    item.zeros(kDoorSize - item.size());
    return item.take();
}

std::vector<uint8_t> writeCellport(const CellportDescription& level) {
    ByteWriter out;
    out.u32(0);
    out.u32(static_cast<uint32_t>(level.cells.size()));
    out.u32(static_cast<uint32_t>(level.portals.size()));
    // The first block lies behind all records: one cell and one portal give 12 + 108 + 116 = 236.
    uint32_t running = kHeaderSize + static_cast<uint32_t>(level.cells.size()) * kCellSize +
                       static_cast<uint32_t>(level.portals.size()) * kPortalSize;
    for (const CellportCell& cell : level.cells) writeCellRecord(&out, cell, &running);
    for (const CellportPortal& portal : level.portals) writePortalRecord(&out, portal, &running);
    for (const CellportCell& cell : level.cells) writeCellBlocks(&out, cell);
    for (const CellportPortal& portal : level.portals) {
        for (const CellportDoor& door : portal.doors) {
            const std::vector<uint8_t> item = writeCellportDoorItem(door);
            out.raw(item.data(), item.size());
        }
    }
    return out.take();
}

// The level is emptied first and filled as lines are read, so after a failure it can hold the
// items read up to then.
bool parseCellportDescription(const std::string& text, CellportDescription* level, std::string* error) {
    *level = {};
    const bool read = forEachDescriptionLine(
        text,
        [&](const std::vector<std::string>& w, std::string* what) {
            auto fail = [&](const std::string& message) {
                *what = message;
                return false;
            };
            const std::string& kind = w[0];
            // Looked up afresh for each line, because adding a cell can move the vector's elements
            // and leave an older pointer dangling.
            CellportCell* cell = level->cells.empty() ? nullptr : &level->cells.back();
            if (kind == "cell") {
                if (w.size() < 2) return fail("expected cell <name> [options]");
                CellportCell added;
                added.name = w[1];
                const CellportOption options[] = {
                    {"centre", &added.centre}, {"half", &added.halfExtents}, {"angles", &added.angles}};
                std::vector<std::string> others;
                if (!parseVectorOptions(w, 2, options, 3, &others)) return fail("bad cell option");
                for (const std::string& other : others) {
                    if (!parseCellOther(other, &added)) return fail("bad cell option '" + other + "'");
                }
                level->cells.push_back(added);
            } else if (kind == "portal") {
                if (w.size() < 4) return fail("expected portal <name> <first cell> <second cell> [options]");
                CellportPortal added;
                added.name = w[1];
                added.firstCell = w[2] == "-" ? "" : w[2];
                added.secondCell = w[3] == "-" ? "" : w[3];
                const CellportOption options[] = {
                    {"centre", &added.centre}, {"half", &added.halfExtents}, {"angles", &added.angles}};
                if (!parseVectorOptions(w, 4, options, 3, nullptr)) return fail("bad portal option");
                level->portals.push_back(added);
            } else if (kind == "door") {
                // Portals and doors are handled before the test for a missing cell, so they may
                // come ahead of the first cell line.
                if (level->portals.empty()) return fail("door before any portal");
                if (w.size() < 3) return fail("expected door <instance name> <model name> [options]");
                CellportDoor door;
                door.instanceName = w[1];
                door.modelName = w[2];
                const CellportOption options[] = {
                    {"pos", &door.position}, {"scale", &door.scale}, {"angles", &door.angles}};
                if (!parseVectorOptions(w, 3, options, 3, nullptr)) return fail("bad door option");
                level->portals.back().doors.push_back(door);
            } else if (cell == nullptr) {
                // The kinds below all fill in the last cell and rely on this test for a non-null
                // pointer. An unknown word before the first cell ends here too, with this message.
                return fail("'" + kind + "' before any cell");
            } else if (kind == "subbox") {
                CellportBox box;
                const CellportOption options[] = {{"centre", &box.centre}, {"half", &box.halfExtents}};
                if (!parseVectorOptions(w, 1, options, 2, nullptr)) return fail("bad subbox option");
                cell->subBoxes.push_back(box);
            } else if (kind == "blockb") {
                if (w.size() != 2 || !parseNumber(w[1], &cell->blockBCount)) return fail("expected blockb <count>");
            } else if (kind == "grid1" || kind == "grid2") {
                // Values are appended, so a grid may be spread over several lines of the same
                // kind.
                std::vector<uint16_t>& grid = kind == "grid1" ? cell->grid1 : cell->grid2;
                for (size_t i = 1; i < w.size(); ++i) {
                    uint32_t value = 0;
                    // Read as 32 bits and then range-checked, since the cast alone would quietly
                    // turn 70000 into 4464.
                    if (!parseNumber(w[i], &value) || value > 0xFFFF) return fail("bad grid value '" + w[i] + "'");
                    grid.push_back(static_cast<uint16_t>(value));
                }
            } else if (kind == "light") {
                if (w.size() < 2) return fail("expected light <name> [options]");
                CellportLight light;
                light.name = w[1];
                const CellportOption options[] = {
                    {"pos", &light.position}, {"dir", &light.direction}, {"colour", &light.colour}};
                std::vector<std::string> others;
                if (!parseVectorOptions(w, 2, options, 3, &others)) return fail("bad light option");
                for (const std::string& other : others) {
                    if (!parseLightOther(other, &light)) return fail("bad light option '" + other + "'");
                }
                cell->lights.push_back(light);
            } else if (kind == "ref") {
                if (w.size() != 2) return fail("expected ref <portal name>");
                cell->portalRefs.push_back(w[1]);
            } else {
                return fail("unknown item '" + kind + "'");
            }
            return true;
        },
        error);
    if (!read) return false;
    // Checked after the last line, when each grid has all its values. A 4 x 3 cell accepts up to
    // 12 and a cell without a grid option none; fewer pass, as writeGrid pads them.
    for (const CellportCell& cell : level->cells) {
        const size_t cells = size_t{cell.gridWidth} * cell.gridHeight;
        if (cell.grid1.size() > cells || cell.grid2.size() > cells) {
            *error = "cell " + cell.name + ": more grid values than width x height";
            return false;
        }
    }
    return true;
}

}  // namespace tools
