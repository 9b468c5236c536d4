/*
 * Runs the level selection page as a carousel: the held levels' pictures sit on a circle that
 * turns until the chosen one is in front. Each update refreshes the list of offered rows, turns
 * input into a step, a start or a way back, moves the shared position towards the chosen index,
 * and then places pictures and labels anew. The index and position live in a file-wide state, so
 * they outlast the screen object. Both count offered rows, not rows of the level table, which may
 * hold gaps.
 */
#include "game/ui/level_select.h"

#include "base/text/name_hash.h"
#include "game/audio/game_sounds.h"
#include "game/cells/cell.h"
#include "game/controls/controls.h"
#include "game/entities/level_table.h"
#include "game/ui/front_screens.h"
#include "game/ui/lay_object.h"
#include "game/ui/lay_page_file.h"
#include "game/ui/pips.h"
#include "game/ui/screen_objects.h"
#include "game/ui/ui_sound.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

enum LevelSelectEntry : int32_t {
    LEVELSELECT_LEFT = 0,
    LEVELSELECT_RIGHT = 1,
    LEVELSELECT_START = 2,
};
constexpr uint32_t kStartObject = NAMEID("level");
constexpr uint32_t kLevelSelectBack = NAMEID("pc_button1");
// The order matters: update() selects row 0 for left, 1 for right and 2 for start, and
// followKeys() uses 3 for back.
MenuEntry g_levelSelectEntries[] = {
    {NAMEID("arrowleft"), MENU_PLAIN, LEVELSELECT_LEFT, 0, 0, 0, 0, 0, 1},
    {NAMEID("arrowright"), MENU_PLAIN, LEVELSELECT_RIGHT, 0, 0, 0, 0, 0, 0},
    {kStartObject, MENU_PLAIN, LEVELSELECT_START, 0, 0, 0, 0, 0, 0},
    {kLevelSelectBack, MENU_PLAIN, static_cast<int32_t>(UI_ENTRY_BACK), 0, 0, 0, 0, 0, 0},
    {},
};
constexpr int16_t kLevelSelectTag = 18;
// Slot i belongs to the row i - 2 places from the front, so slot 2 is the front level's label.
constexpr uint32_t kSlotLabels[LEVELSELECT_SLOTS] = {NAMEID("leveltext1"), NAMEID("leveltext2"), NAMEID("leveltext"),
                                                     NAMEID("leveltext4"), NAMEID("leveltext5")};
// The pictures of rows 0-14 are hidden before each placing pass.
constexpr int32_t kLevelSelectHiddenRows = 15;
// Added per update, not per second: one level takes eight updates. Being a power of two, it adds
// up without rounding.
constexpr float kTurnStep = 0.125f;
constexpr float kSmallestScale = 0.44f;

LEVELSELECT_STATE g_levelSelect = {0, 0.0f};

}  // namespace

LEVELSELECT_STATE* LEVELSELECT_state() {
    return &g_levelSelect;
}

// Maps the offset k - fraction to a point on the circle, a tenth of a turn per level. Offset 0
// gives depth 200, scale 1, x 256 and layer 200; offset 1 gives depth about 238, scale 0.84, x 379
// and layer 184. Offset 3 would have scale 0.433, under the limit, so it returns false and leaves
// place untouched.
bool LEVELSELECT_place(int32_t k, float fraction, LEVELSELECT_PLACE* place) {
    const float angle = ((static_cast<float>(k) - fraction) * 0.2f + 1.0f) * std::numbers::pi_v<float>;
    const float depth = std::cos(angle) * 200.0f + 400.0f;
    const float s = 200.0f / depth;
    if (s < kSmallestScale) return false;
    place->x = std::sin(angle) * -210.0f + 320.0f - 64.0f;
    place->y = 196.0f;
    place->z = depth;
    place->scale = s;
    place->alpha = s * s;
    place->layer = static_cast<uint32_t>(std::lround(200.0f - (1.0f - s) * 100.0f));
    return true;
}

LevelSelect::LevelSelect(PIP_PAGE* ownerPage, PIP* ownerPip)
    : MenuScreen(ownerPage, ownerPip, kLevelSelectTag, MENU_NAV_NONE, g_levelSelectEntries, 1), labels{} {
    for (int32_t i = 0; i < LEVELSELECT_SLOTS; ++i) labels[i] = findObject(kSlotLabels[i]);
}

// Decides whether keys or mouse hold the menu cursor. A cursor moved by the mouse takes the lead
// away, but a key in the same update wins it back, as it is tested later. An accept that comes
// with a mouse click doesn't count as a key.
void LevelSelect::followKeys(uint32_t cursorBefore) {
    // The menu moves its cursor here only with the mouse (the carousel has no menu navigation).
    if (style.menu != nullptr && style.menu->cursor != cursorBefore) keysLead = false;
    const INPUT_PAD* pad = CONTROLS::CurrentPad();
    const bool clicked = pad != nullptr && (pad->mousePressed & 1u) != 0;
    if (UI_actionPressed(UI_ACTION_NEXT) || UI_actionPressed(UI_ACTION_PREVIOUS)) {
        // Up and down go between the start row and the back row.
        keyRow = keyRow == 2 && style.menu != nullptr && style.menu->count > 3 ? 3 : 2;
        keysLead = true;
    } else if (UI_actionPressed(UI_ACTION_DOWN) || UI_actionPressed(UI_ACTION_UP) ||
               (!clicked && UI_actionPressed(UI_ACTION_ACCEPT))) {
        keysLead = true;
    }
}

void LevelSelect::offerRows() {
    // The first row is offered before any level was started.
    const LEVEL_ROW* furthestRow = LEVEL_getFurthestRow();
    // A negative count means the list was never built. Afterwards it is rebuilt only when the
    // furthest row changes.
    if (offeredCount >= 0 && offeredUpTo == furthestRow) return;
    offeredUpTo = furthestRow;
    offeredCount = 0;
    const int32_t last = std::max(LEVEL_indexOfRow(furthestRow), 0);
    for (int32_t r = 0; r <= last; ++r) {
        const LEVEL_ROW* row = LEVEL_rowByIndex(r);
        // Rows that aren't held are skipped, so an index into offered can be lower than the row's
        // index in the level table.
        if (LEVEL_rowIsHeld(row)) offered[offeredCount++] = row;
    }
}

const LEVEL_ROW* LevelSelect::offeredRow(int32_t index) const {
    return index >= 0 && index < offeredCount ? offered[index] : nullptr;
}

void LevelSelect::update(float dt) {
    LEVELSELECT_STATE& state = g_levelSelect;
    offerRows();
    const int32_t furthest = std::max(offeredCount - 1, 0);
    // Taken before MENU_update(), which may move the cursor, so that followKeys() can compare the
    // two.
    const uint32_t before = style.menu != nullptr ? style.menu->cursor : 0;
    MENU_update(&style, dt);
    if (dt != 0.0f && UI_controlScheme() != 0) followKeys(before);
    bool request = false;
    // With dt 0 no input is read, but the code below still turns the carousel and places the
    // pictures.
    if (dt != 0.0f) {
        if (UI_actionPressed(UI_ACTION_DOWN) && state.index >= 1) {
            MENU_select(&style, 0);
            request = true;
        } else if (UI_actionPressed(UI_ACTION_UP) && state.index < furthest) {
            MENU_select(&style, 1);
            // Exact comparison works because the position is set to the index at the end of a
            // turn. While it is turning, accept is ignored and only the two step actions count.
            request = true;
        } else if (state.position == static_cast<float>(state.index)) {
            if (UI_controlScheme() == 0) {
                MENU_select(&style, 2);
            } else if (keysLead) {
                MENU_select(&style, keyRow);
            }
            request = UI_actionPressed(UI_ACTION_ACCEPT);
        }
    }
    bool start = false;
    if (request) {
        const MenuItem* item = MENU_current(style.menu);
        const int32_t id = item != nullptr ? style.entries[item->entryIndex].id : -1;
        if (id == LEVELSELECT_LEFT || id == LEVELSELECT_RIGHT) {
            state.index += id == LEVELSELECT_LEFT ? -1 : 1;
            UI_playEffect(GAME_soundName(GAME_SOUND_RELOAD), 1, dt);
        } else if (id == static_cast<int32_t>(UI_ENTRY_BACK) && UI_controlScheme() != 0) {
            PIPS_popPage(pip);
            return;
        } else {
            // Whatever isn't an arrow or an honoured back entry asks for a start; it is carried
            // out at the end, once the index is clamped and the page is up to date.
            start = true;
        }
    }
    if (state.index < 0) state.index = 0;
    if (state.index > furthest) state.index = furthest;
    const float target = static_cast<float>(state.index);
    // Snaps within one step. From 2 to 3 the position goes 2.125, 2.25 and so on to 2.875, and the
    // eighth update sets exactly 3.
    if (std::fabs(target - state.position) <= kTurnStep) {
        state.position = target;
    } else {
        state.position += target > state.position ? kTurnStep : -kTurnStep;
    }
    for (int32_t r = 0; r < kLevelSelectHiddenRows; ++r) {
        if (const LEVEL_ROW* row = LEVEL_rowByIndex(r)) UI_showObject(findObject(row->nameId), false);
    }
    for (int32_t i = 0; i < LEVELSELECT_SLOTS; ++i) {
        if (i != 2) UI_showObject(labels[i], false);
    }
    const float whole = std::trunc(state.position);
    const float fraction = std::fmod(state.position, 1.0f);
    // At position 2.25 this visits rows 0 to 5 with fraction 0.25. The sixth row, k = 3, has no
    // label slot; its picture comes into view only once the fraction is above 0.
    for (int32_t k = -2; k <= 3; ++k) {
        const int32_t r = k + static_cast<int32_t>(whole);
        if (r > furthest) break;
        const LEVEL_ROW* row = offeredRow(r);
        if (row == nullptr) continue;
        if (k <= 2) {
            LayObject* label = labels[k + 2];
            UI_changeTextId(label, FRONTEND_levelText(row, 2));
            UI_showObject(label, true);
        }
        LayObject* picture = findObject(row->nameId);
        LEVELSELECT_PLACE place{};
        if (picture == nullptr || !LEVELSELECT_place(k, fraction, &place)) continue;
        picture->x = place.x;
        picture->y = place.y;
        picture->z = place.z;
        if (auto* image = dynamic_cast<LayImage*>(picture)) image->scale[0] = image->scale[1] = place.scale;
        picture->colour[3] = place.alpha;
        picture->order = place.layer;
        picture->packed = LAY_REPACK;
        UI_showObject(picture, true);
    }
    // The page has no pad button of its own: the back row's label tells a pad player that the
    // pad's back button leaves, as it tells one on the keys.
    if (UI_controlScheme() == 0) UI_showObject(findObject(kLevelSelectBack), true);
    // Computed after the move, so the start object disappears in the very update a turn begins and
    // returns when it ends.
    const bool settled = state.position == static_cast<float>(state.index);
    const LEVEL_ROW* chosen = offeredRow(state.index);
    if (chosen != nullptr) {
        FRONTEND_showLevelTexts(this, chosen);
        UI_showObject(findObject(kStartObject), settled);
    }
    if (start) {
        // The scene loader must be up before a level starts; a start asked while it is still
        // starting is dropped.
        if (!CELL::IsLoaderIdle() || chosen == nullptr) return;
        UI_playEffect(GAME_soundName(GAME_SOUND_EMPTY_CLICK), 1, dt);
        FRONTEND_startLevel(pip, chosen);
        return;
    }
    if (dt != 0.0f && UI_actionPressed(UI_ACTION_BACK)) PIPS_popPage(pip);
}
