// The control redefinition page: one key or mouse button for each of 23 keyboard actions, bound
// at once and kept in redefine.bin when the page is left; and the key-name glyphs (0xE100 to
// 0xE11F) whose texts are the names of the player's keys, so that hints show them.
//
// Main thread only.
#pragma once

#include "base/text/name_hash.h"
#include "game/ui/frontend_screen.h"
#include "platform/win_types.h"

#include <cstdint>

constexpr uint32_t REDEFINE_KEY_NAMES = 178;
constexpr uint32_t REDEFINE_PAGE_ROWS = 29;
constexpr uint32_t REDEFINE_ROW_DEFAULTS = 27;
constexpr uint32_t REDEFINE_ROW_BACK = 28;
constexpr uint32_t REDEFINE_NO_KEY_TEXT = 590;
// The page's word for a key the game keeps for itself (the pause and screenshot keys), shown by
// its text object while a row that was offered one waits on.
constexpr uint32_t REDEFINE_KEPT_KEY_TEXT = 325;
constexpr uint32_t REDEFINE_KEPT_KEY_OBJECT = NAMEID("keptkey");
// The same object's word after a key was taken from another row: that row (in red) has no key
// now, which its "None" alone does not tell a player who never looked at it.
constexpr uint32_t REDEFINE_TAKEN_KEY_TEXT = 326;
constexpr uint16_t REDEFINE_FIRST_GLYPH = 0xE100;
constexpr uint16_t REDEFINE_LAST_GLYPH = 0xE11F;

struct REDEFINE_ROW {
    uint32_t label;       // the row's label object, also its id in redefine.bin
    uint32_t textObject;  // shows the key's name
    int32_t action;
    uint16_t glyph;
};
// The 23 redefinable rows in page order.
extern const REDEFINE_ROW REDEFINE_PAGE_TABLE[23];

// The string id of a key code's name, 0 when it has none.
uint32_t REDEFINE_keyNameId(uint32_t code);
// The highest named code from 177 down to 4 pressed on the current pad this frame, else 0.
uint32_t REDEFINE_scanKey();
// The row's action's current key code (0 without a binding).
uint32_t REDEFINE_rowKey(int row);
// Rebuilds the key-name glyphs: each row's glyph names its key; rows sharing a glyph join their
// names in row order (bounded); 0xE100 carries string 505.
void REDEFINE_buildKeyGlyphs();
// Removes the key-name glyphs from the fonts' extra sets.
void REDEFINE_clearKeyGlyphs();
// The text a key-name glyph stands for (tests), or null.
const WCHAR* REDEFINE_glyphText(uint16_t code);

class ControlRedefine : public MenuScreen {
public:
    ControlRedefine(PIP_PAGE* page, PIP* pip);
    void enter() override;
    void update(float dt) override;

    int32_t waitingRow = -1;
    bool leaving = false;
    uint32_t frameCounter = 0;

private:
    void showKeyNames();
    // The page's note line: a string id to show, or 0 to hide it.
    void showNote(uint32_t textId);
};
