#include "game/entities/level_table.h"

#include <cstdio>
#include <cstring>

#include "base/files/path.h"
#include "base/text/name_hash.h"
#include "game/core/game_state.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_selection.h"

namespace {

constexpr LEVEL_ROW levelRow(const char* name, const char* folder, uint32_t frontEndId, int16_t value0, int16_t value1,
                             int16_t number) {
    return LEVEL_ROW{NAMEID(name), folder, frontEndId, {value0, value1}, number, 0};
}

// Row 15's short name is "m31" though its folder is "m06"; the selection looks
// a folder named "m06" up as "m31".
constexpr LEVEL_ROW kLevelRows[LEVEL_ROW_COUNT + 1] = {
    levelRow("m02", "places/gas/m02", 22, 3, 23, 1),          levelRow("m19", "places/vietnam/m19", 27, 39, 31, 2),
    levelRow("m26", "places/gas/m26", 31, 383, 32, 3),        levelRow("m27", "places/print/m27", 32, 384, 34, 4),
    levelRow("m01", "places/cemetery/m01", 21, 2, 36, 5),     levelRow("m05", "places/print/m05", 23, 7, 38, 6),
    levelRow("m07", "places/litaly/m07", 24, 24, 43, 7),      levelRow("m28", "places/chinatown/m28", 33, 157, 48, 8),
    levelRow("m08", "places/msg/m08", 25, 27, 49, 9),         levelRow("m11", "places/litaly/m11", 26, 30, 52, 10),
    levelRow("m29", "places/chinatown/m29", 34, 379, 81, 11), levelRow("m23", "places/vietnam/m23", 29, 44, 89, 12),
    levelRow("m20", "places/wallstreet/m20", 28, 41, 90, 13), levelRow("m30", "places/docks/m30", 35, 380, 91, 14),
    levelRow("m24", "places/cemetery/m24", 30, 45, 92, 15),   levelRow("m31", "places/chinatown/m06", 36, 8, 93, 16),
    levelRow("m25", "places/docks/m25", 37, 46, 94, 17),      LEVEL_ROW{0, nullptr, 0, {0, 0}, 0, 0},
};

const LEVEL_ROW* g_currentRow = nullptr;
uint32_t g_currentRowId = 0;
LEVEL_RELEASE_HOOK g_releaseHook = nullptr;
LEVEL_PAGE_CLOSER g_inGamePageCloser = nullptr;
const LEVEL_ROW* g_furthestRow = nullptr;
uint32_t g_frontEndState = 0;

// The one row made for a level that is not in the table, reused.
char g_unknownFolder[LEVEL_PATH_SIZE] = {};
LEVEL_ROW g_unknownRow = {};

}  // namespace

const LEVEL_ROW* LEVEL_findByHash(uint32_t nameId) {
    if (nameId == 0) return nullptr;
    for (const LEVEL_ROW* r = kLevelRows; r->nameId != 0; ++r) {
        if (r->nameId == nameId) return r;
    }
    return nullptr;
}

const LEVEL_ROW* LEVEL_rowByIndex(int32_t index) {
    return index >= 0 && index < LEVEL_ROW_COUNT ? &kLevelRows[index] : nullptr;
}

const LEVEL_ROW* LEVEL_findByFrontEndId(uint32_t id) {
    for (const LEVEL_ROW* r = kLevelRows; r->nameId != 0; ++r) {
        if (r->frontEndId == id) return r;
    }
    return nullptr;
}

int32_t LEVEL_indexOfRow(const LEVEL_ROW* row) {
    for (int32_t i = 0; i < LEVEL_ROW_COUNT; ++i) {
        if (&kLevelRows[i] == row) return i;
    }
    return -1;
}

const LEVEL_ROW* LEVEL_getCurrentRow() {
    return g_currentRow;
}

uint32_t LEVEL_getCurrentRowId() {
    return g_currentRowId;
}

const LEVEL_ROW* LEVEL_getFurthestRow() {
    return g_furthestRow;
}

void LEVEL_raiseFurthestRow(const LEVEL_ROW* row) {
    const int32_t index = LEVEL_indexOfRow(row);
    if (index < 0 || row->number < 0) return;
    if (g_furthestRow == nullptr || index > LEVEL_indexOfRow(g_furthestRow)) g_furthestRow = row;
}

uint32_t FRONTEND_getState() {
    return g_frontEndState;
}

void FRONTEND_setState(uint32_t state) {
    g_frontEndState = state;
}

namespace LEVEL {

void ClearCurrentRow() {
    g_currentRowId = 0;
}

}  // namespace LEVEL

void LEVEL_setReleaseHook(LEVEL_RELEASE_HOOK release) {
    g_releaseHook = release;
}

void LEVEL_setInGamePageCloser(LEVEL_PAGE_CLOSER closer) {
    g_inGamePageCloser = closer;
}

void LEVEL_startWithMode(const LEVEL_ROW* row, int32_t startPoint, int background) {
    if (g_currentRowId != 0 && g_releaseHook != nullptr) g_releaseHook();
    g_currentRow = row;
    g_currentRowId = row->nameId;
    LEVEL::Select(row->folder, startPoint > 0 ? startPoint : 1,
                  background != 0 ? LEVEL_MODE_FRONTEND_BACKGROUND : LEVEL_MODE_PLAIN);
}

void LEVEL_start(const LEVEL_ROW* row, int32_t startPoint) {
    // No checkpoint of the last level carries over into this one.
    if (GAME_STATE.instance != nullptr) GAMEINST_resetSaveRecord(GAME_STATE.instance);
    if (g_inGamePageCloser != nullptr) g_inGamePageCloser();
    g_frontEndState &= ~FRONTEND_STATE_BACKGROUND;
    LEVEL_raiseFurthestRow(row);
    LEVEL_startWithMode(row, startPoint, 0);
}

bool LEVEL_rowIsHeld(const LEVEL_ROW* row) {
    return row != nullptr && LEVEL::IsHeld(row->folder);
}

bool LEVEL_refuseUnheld(const LEVEL_ROW* row) {
    if (row == nullptr || LEVEL_rowIsHeld(row)) return false;
    std::fprintf(stderr, "LEVEL > %s: not in the data tree, not started\n", row->folder);
    return true;
}

int LEVEL_startNext() {
    // A row outside the table (none started, or one made for an unknown level) has no next.
    const int32_t index = LEVEL_indexOfRow(g_currentRow);
    if (index < 0) return 0;
    // The row after the last is the table's end, whose number is 0.
    const LEVEL_ROW* next = &kLevelRows[index + 1];
    if (next->number <= 0) return 0;
    // A tree that holds only the table's first levels ends the game at its first gap, as the
    // table's end does: quietly, for that is no fault of the player's or of the tree's.
    if (!LEVEL_rowIsHeld(next)) return 0;
    LEVEL_start(next, -1);
    return 1;
}

void LEVEL_offerFurthestIndex(uint32_t index) {
    if (index < static_cast<uint32_t>(LEVEL_ROW_COUNT)) LEVEL_raiseFurthestRow(&kLevelRows[index]);
}

void LEVEL_startByName(const char* path) {
    char name[LEVEL_PATH_SIZE] = {};
    if (std::strlen(path) < sizeof name) PATH_stripDirectory(path, name);
    const LEVEL_ROW* row = LEVEL_findByHash(STRING_hashNoCase(0, name));
    if (row == nullptr) {
        std::strncpy(g_unknownFolder, path, sizeof g_unknownFolder - 1);
        g_unknownRow = LEVEL_ROW{STRING_hashNoCase(0, name), g_unknownFolder, 0, {6, 6}, -1, 0};
        row = &g_unknownRow;
    }
    LEVEL_start(row, 1);
}

void LEVEL_resetSelection() {
    LEVEL::ForgetUnrecordedProgress();
    g_currentRow = nullptr;
    g_currentRowId = 0;
    g_furthestRow = nullptr;
    g_frontEndState = 0;
    LEVEL_FLAGS.store(0, std::memory_order_release);
}
