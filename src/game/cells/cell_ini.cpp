// The cell INI: per-cell settings read after the cells are set up, one file per
// "visible" entry of the level set-up. A section head names the cell; its keys
// change that cell's flags, lists, projectors, bloom and shadow.

#include <cmath>
#include <cstdint>

#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/cells/cell.h"
#include "game/cells/cell_internal.h"
#include "platform/ascii_case.h"

namespace {

// The cell whose section is being read. A section head sets it and the lines below use it; while
// it is null, ReadCellLine ignores them.
CELL* g_iniCell = nullptr;

// Cell-list values are mode + 1: a hash table cannot hold a null value, and
// mode 0 must still be stored.
void* encodeCellMode(uint32_t mode) {
    // A number in pointer form, not an address: mode 0 is stored as 1, and CELL_listMode takes the
    // 1 off again.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(mode) + 1);
}

void enterCellNames(CELL* cell, const INIFILE_TOKENS* tokens, uint32_t mode) {
    // The table is made on first use, so a cell without such lines has a null list, which
    // CELL_listMode reads as nothing listed.
    if (cell->cellList == nullptr) {
        cell->cellList = new HASHTABLE;
        HASHTABLE_init(cell->cellList, 0);
    }
    // Token 0 is the key, so the names start at 1.
    for (uint32_t i = 1; i < tokens->count; ++i) {
        HASHTABLE_store(cell->cellList, STRING_hashNoCase(0, tokens->tokens[i]), encodeCellMode(mode));
    }
}

// Name ids of the tokens into the free slots of a pair; at most the first two
// tokens are looked at.
void fillProjectorSlots(uint32_t slots[2], const INIFILE_TOKENS* tokens) {
    for (uint32_t i = 1; i < tokens->count && i <= 2; ++i) {
        const uint32_t id = STRING_hashNoCase(0, tokens->tokens[i]);
        // An id of 0 marks a free slot. Slots fill up over several lines: two lines with one name
        // each use both, and later names are dropped.
        if (slots[0] == 0) {
            slots[0] = id;
        } else if (slots[1] == 0) {
            slots[1] = id;
        }
    }
}

void setFlag(CELL* cell, uint32_t flag, bool on) {
    if (on) {
        cell->flags |= flag;
    } else {
        cell->flags &= ~flag;
    }
}

void readBloom(CELL* cell, const INIFILE_TOKENS* tokens) {
    // The getters count from the first value after the key. The colour is stored whatever follows;
    // kind and vector change only when the word and the token count both fit.
    cell->bloomColour = {INIFILE_getFloat(0, tokens), INIFILE_getFloat(1, tokens), INIFILE_getFloat(2, tokens)};
    const char* word = INIFILE_getString(3, tokens);
    // Key, three colour values, the word and three components make 8 tokens; "point" takes a
    // fourth number and so needs 9.
    if (tokens->count == 8 && PLATFORM_compareIgnoringCase(word, "dir") == 0) {
        VEC3 d = {INIFILE_getFloat(4, tokens), INIFILE_getFloat(5, tokens), INIFILE_getFloat(6, tokens)};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A zero vector is left as it is, which avoids a division by zero. For example, (0, 3, 4)
        // has length 5 and becomes (0, 0.6, 0.8).
        if (length > 0.0f) d = {d.x / length, d.y / length, d.z / length};
        cell->bloomKind = 1;
        cell->bloomVector = {d.x, d.y, d.z, 0.0f};
    } else if (tokens->count == 9 && PLATFORM_compareIgnoringCase(word, "point") == 0) {
        cell->bloomKind = 2;
        cell->bloomVector = {INIFILE_getFloat(4, tokens), INIFILE_getFloat(5, tokens), INIFILE_getFloat(6, tokens),
                             INIFILE_getFloat(7, tokens)};
    }
}

void collapseVolume(CELL* cell) {
    delete[] cell->subBoxes;
    // Pointer and count are cleared together, so nothing walks the freed boxes and a second
    // "collision" line deletes only a null pointer.
    cell->subBoxes = nullptr;
    cell->subBoxCount = 0;
    CELL_buildVolume(&cell->volume, cell->volume.centre, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
}

}  // namespace

// The mode alone does not tell whether a name is in the list, since CELL_MODE_NONE can be stored
// too; listed makes the difference.
uint32_t CELL_listMode(const CELL* owner, uint32_t nameId, bool* listed) {
    void* value = owner->cellList == nullptr ? nullptr : HASHTABLE_find(owner->cellList, nameId);
    *listed = value != nullptr;
    return value == nullptr ? CELL_MODE_NONE : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value) - 1);
}

void CELLS_INTERNAL_resetIni() {
    g_iniCell = nullptr;
}

void CELL::SetCurrentByName(INIFILE_TOKENS* tokens) {
    // A head without tokens clears the cell, so the lines after it are dropped instead of changing
    // the cell before.
    g_iniCell = tokens != nullptr && tokens->count > 0 ? FindByName(STRING_hashNoCase(0, tokens->tokens[0])) : nullptr;
}

void CELL::ReadCellLine(INIFILE_TOKENS* tokens) {
    CELL* cell = g_iniCell;
    if (cell == nullptr || tokens == nullptr || tokens->count == 0) return;
    const char* key = tokens->tokens[0];
    const bool hasValue = tokens->count > 1;
    if (PLATFORM_compareIgnoringCase(key, "on") == 0) {
        enterCellNames(cell, tokens, CELL_MODE_ON);
    } else if (PLATFORM_compareIgnoringCase(key, "off") == 0) {
        enterCellNames(cell, tokens, CELL_MODE_OFF);
    } else if (PLATFORM_compareIgnoringCase(key, "update_cell") == 0) {
        enterCellNames(cell, tokens, CELL_MODE_UPDATE_CELL);
    } else if (PLATFORM_compareIgnoringCase(key, "update_contents") == 0) {
        enterCellNames(cell, tokens, CELL_MODE_UPDATE_CONTENTS);
    } else if (PLATFORM_compareIgnoringCase(key, "projectors_ps2") == 0 ||
               PLATFORM_compareIgnoringCase(key, "colourmap") == 0) {
        // Read by other versions of the game; accepted so that they are not taken as cell names.
    } else if (PLATFORM_compareIgnoringCase(key, "skybox") == 0) {
        // Records that the file gave a sky setting at all, whichever way it went. The flag set
        // next is the reverse of the value: true clears CELL_FLAG_NO_SKY.
        cell->flags |= CELL_FLAG_SKYBOX_SET;
        setFlag(cell, CELL_FLAG_NO_SKY, INIFILE_getBool(0, tokens) == 0);
    } else if (PLATFORM_compareIgnoringCase(key, "objectportalcull") == 0) {
        setFlag(cell, CELL_FLAG_NO_OBJECT_CULL, INIFILE_getBool(0, tokens) == 0);
    } else if (PLATFORM_compareIgnoringCase(key, "collision") == 0) {
        // Only an explicit false acts. A bare key or a true value leaves the volume alone, and a
        // later true does not bring back a collapsed one.
        if (hasValue && INIFILE_getBool(0, tokens) == 0) collapseVolume(cell);
    } else if (PLATFORM_compareIgnoringCase(key, "scenemanagement") == 0) {
        // Any other value, or none, clears the flag.
        setFlag(cell, CELL_FLAG_PORTAL_SCENES,
                hasValue && PLATFORM_compareIgnoringCase(tokens->tokens[1], "portals") == 0);
    } else if (PLATFORM_compareIgnoringCase(key, "shadowintensity") == 0) {
        cell->shadowIntensity = INIFILE_getFloat(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "projectors") == 0 ||
               PLATFORM_compareIgnoringCase(key, "projectors_pc") == 0) {
        fillProjectorSlots(cell->projectorsOn, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "projectors_off") == 0) {
        fillProjectorSlots(cell->projectorsOff, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "bloom") == 0) {
        readBloom(cell, tokens);
    } else {
        // Any other key lists the names after it with CELL_MODE_NONE, so they count as listed
        // without a mode of their own.
        enterCellNames(cell, tokens, CELL_MODE_NONE);
    }
}

bool CELL::ReadCellIni(const char* path) {
    BinifileClass* ini = INIFILE_open(path, 0);
    if (ini == nullptr) return false;
    const bool loaded = ini->text != nullptr;
    // The parser hands section heads to SetCurrentByName and the lines below them to ReadCellLine,
    // which share g_iniCell.
    if (loaded) INIFILE_parse(ini, SetCurrentByName, ReadCellLine, nullptr);
    INIFILE_close(ini);
    delete ini;
    // No cell stays selected after the file, so a stray line read later cannot change the last
    // one.
    g_iniCell = nullptr;
    return loaded;
}
