// The table of playable levels (17 rows in play order) and starting a level
// from a row or from a folder path.
#pragma once

#include <cstdint>

struct LEVEL_ROW {
    uint32_t nameId;  // hash of the level's short name; 0 ends the table
    const char* folder;
    uint32_t frontEndId;
    int16_t frontEndValues[2];
    int16_t number;  // 1 to 17 in play order; -1 for a level not in the table
    int16_t spare;
};

constexpr int32_t LEVEL_ROW_COUNT = 17;

// The row with that name id, or null (also for 0).
const LEVEL_ROW* LEVEL_findByHash(uint32_t nameId);
// The row for 0 to 16, null otherwise.
const LEVEL_ROW* LEVEL_rowByIndex(int32_t index);
const LEVEL_ROW* LEVEL_findByFrontEndId(uint32_t id);
// The row's index in the table, -1 for a row outside it.
int32_t LEVEL_indexOfRow(const LEVEL_ROW* row);

// Starts a row: fresh save record, the in-game UI's page closed, the front
// end's background bit cleared, the furthest row raised, the running level
// unloaded, then the row's folder selected (plain mode) at the start point
// (at least 1).
void LEVEL_start(const LEVEL_ROW* row, int32_t startPoint);
// Whether the data tree holds the row's level (LEVEL::IsHeld of its folder).
bool LEVEL_rowIsHeld(const LEVEL_ROW* row);
// What every start of a row asks first: true, after naming the row in one line, when the data
// tree does not hold its level (its load would stop the game), and the row must not start.
bool LEVEL_refuseUnheld(const LEVEL_ROW* row);
// Starts the row after the current one (at its first start point); 0, starting nothing, when
// the current row is the table's last, no row of the table is current or the data tree does not
// hold the next row's level (the game's end, as after the last row).
int LEVEL_startNext();
// Start-up: the row of the furthest level index the registry keeps becomes the furthest row
// when it lies later than the one held (an index outside the table offers nothing).
void LEVEL_offerFurthestIndex(uint32_t index);
// Starts the level of a folder path at start point 1, with a row made for it
// when its name is not in the table.
void LEVEL_startByName(const char* path);
// The last two steps of LEVEL_start only, in front-end background mode when
// background is non-zero.
void LEVEL_startWithMode(const LEVEL_ROW* row, int32_t startPoint, int background);

// Level state kept with the table.
const LEVEL_ROW* LEVEL_getCurrentRow();
uint32_t LEVEL_getCurrentRowId();
const LEVEL_ROW* LEVEL_getFurthestRow();
// Raises the furthest row to row when row is in the table, has a level number
// of 0 or more and lies later than the current furthest row.
void LEVEL_raiseFurthestRow(const LEVEL_ROW* row);

// Starting a level releases the running one first. The release is the level load's
// (LEVEL::Unload), a floor above the table, which registers it here; with none registered a
// start releases nothing.
using LEVEL_RELEASE_HOOK = void (*)();
void LEVEL_setReleaseHook(LEVEL_RELEASE_HOOK release);
// Closes the in-game UI's open page when a level is started (the UI registers it).
using LEVEL_PAGE_CLOSER = void (*)();
void LEVEL_setInGamePageCloser(LEVEL_PAGE_CLOSER closer);

// Front-end state word: bit 0 the "frontend" set-up section is registered,
// bit 1 the front end shows a level in the background.
constexpr uint32_t FRONTEND_STATE_SECTION_REGISTERED = 0x1;
constexpr uint32_t FRONTEND_STATE_BACKGROUND = 0x2;
uint32_t FRONTEND_getState();
void FRONTEND_setState(uint32_t state);

// Back to the state of a fresh start (no current or furthest row, no level
// selected, flags 0), for tests and a full restart.
void LEVEL_resetSelection();

namespace LEVEL {

void ClearCurrentRow();
}  // namespace LEVEL
