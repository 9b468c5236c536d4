// The level select page: the levels reached so far as a turning carousel of their pictures,
// stepped left and right and started from the front. Levels after the furthest one reached are
// never shown, nor rows whose level the data tree does not hold: the carousel's places are the
// offered rows, in table order.
//
// Main thread only.
#pragma once

#include "game/entities/level_table.h"
#include "game/ui/frontend_screen.h"

#include <cstdint>

constexpr int32_t LEVELSELECT_SLOTS = 5;  // labels of the carousel slots -2 .. +2

class LevelSelect : public MenuScreen {
public:
    LevelSelect(PIP_PAGE* page, PIP* pip);
    void update(float dt) override;
    // Who leads the cursor this frame, the keys or the mouse, from the cursor before the menu's
    // update and this frame's presses.
    void followKeys(uint32_t cursorBefore);

    // The rows up to the furthest reached whose level the data tree holds, found again when the
    // furthest row changes.
    void offerRows();
    // The offered row at a carousel place, or null.
    const LEVEL_ROW* offeredRow(int32_t index) const;

    LayObject* labels[LEVELSELECT_SLOTS];
    const LEVEL_ROW* offered[LEVEL_ROW_COUNT] = {};
    int32_t offeredCount = -1;  // -1: not found yet
    const LEVEL_ROW* offeredUpTo = nullptr;
    // Keyboard and mouse scheme: while the keys lead (until the mouse moves onto an item), the
    // settled carousel's cursor stands on the row the up and down keys chose, start or back.
    bool keysLead = true;
    uint32_t keyRow = 2;
};

// Kept for the whole run: coming back to the page shows the level last chosen.
struct LEVELSELECT_STATE {
    int32_t index;   // the carousel place: an index into the offered rows
    float position;  // in places; turns towards index
};
LEVELSELECT_STATE* LEVELSELECT_state();

// Where a row's picture stands at carousel offset k (in rows) from the position's whole part,
// with the position's fraction: false when it is on the far side (scale below 0.44) and hidden.
struct LEVELSELECT_PLACE {
    float x, y, z;
    float scale;
    float alpha;
    uint32_t layer;
};
bool LEVELSELECT_place(int32_t k, float fraction, LEVELSELECT_PLACE* place);
