/*
 * Runs the page that binds one key or mouse button to a game action, and builds the glyphs that
 * stand for those keys in text. The row table ties it together: a row's index is also its menu
 * entry index, and the row names the action, the text object and the glyph. A press found by the
 * scan is written to the action on pad 0 at once, after other rows showing the same key name lose
 * theirs. Leaving the page saves the bindings and then rebuilds the glyphs, which read them back
 * through the table.
 */
#include "game/ui/control_redefine.h"

#include "base/text/name_hash.h"
#include "game/controls/controls.h"
#include "game/core/game_state.h"
#include "game/ui/lay_object.h"
#include "game/ui/pips.h"
#include "game/ui/screen_objects.h"
#include "game/ui/string_db.h"
#include "game/ui/ui_font.h"

#include <cmath>

// Rows may share a glyph: the four movement rows all use 0xE101, so that glyph's text is their
// four key names joined in table order. A glyph must lie between REDEFINE_FIRST_GLYPH and
// REDEFINE_LAST_GLYPH, because its offset from the first indexes the text array without a check.
const REDEFINE_ROW REDEFINE_PAGE_TABLE[23] = {
    {NAMEID("forward_text"), NAMEID("forward"), 34, 0xE101},
    {NAMEID("backward_text"), NAMEID("backward"), 35, 0xE101},
    {NAMEID("left_text"), NAMEID("left"), 36, 0xE101},
    {NAMEID("right_text"), NAMEID("right"), 37, 0xE101},
    {NAMEID("walk_shift_text"), NAMEID("walk_shift"), 53, 0xE10F},
    {NAMEID("crouch_text"), NAMEID("crouch"), 63, 0xE109},
    {NAMEID("cover_text"), NAMEID("cover"), 56, 0xE107},
    {NAMEID("zoom_text"), NAMEID("zoom"), 55, 0xE103},
    {NAMEID("action_text"), NAMEID("action"), 54, 0xE106},
    {NAMEID("pickup_text"), NAMEID("pickup"), 62, 0xE104},
    {NAMEID("throw_item_text"), NAMEID("throw_item"), 59, 0xE111},
    {NAMEID("attack_text"), NAMEID("attack"), 58, 0xE102},
    {NAMEID("reload_text"), NAMEID("reload"), 50, 0xE108},
    {NAMEID("next_weapon_text"), NAMEID("next_weapon"), 42, 0xE105},
    {NAMEID("previous_weapon_text"), NAMEID("previous_weapon"), 43, 0xE105},
    {NAMEID("weapon_1_text"), NAMEID("weapon_1"), 46, 0xE105},
    {NAMEID("weapon_2_text"), NAMEID("weapon_2"), 47, 0xE105},
    {NAMEID("weapon_3_text"), NAMEID("weapon_3"), 48, 0xE105},
    {NAMEID("dual_weapon_text"), NAMEID("dual_weapon"), 44, 0xE10B},
    {NAMEID("holster_weapon_text"), NAMEID("holster_weapon"), 45, 0xE10C},
    {NAMEID("bullet_time_text"), NAMEID("bullet_time"), 57, 0xE10E},
    {NAMEID("pistol_whip_text"), NAMEID("pistol_whip"), 52, 0xE10A},
    {NAMEID("retort_kill_text"), NAMEID("retort_kill"), 51, 0xE10D},
};

namespace {

// The string id of each key code's name, 0 for a code without one.
constexpr uint16_t kKeyNameIds[REDEFINE_KEY_NAMES] = {
    0,   0,   0,   0,   625, 622, 506, 620, 621, 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   591, 0,   0,   578, 0,   0,   0,   577, 0,   0,   0,   0,   587, 547,
    588, 589, 546, 522, 523, 538, 539, 541, 542, 543, 544, 545, 0,   576, 0,   548, 0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   566,
    579, 567, 0,   0,   521, 568, 584, 582, 570, 559, 571, 572, 573, 564, 574, 624, 575, 586, 585, 623, 565, 557, 560,
    569, 561, 563, 583, 558, 581, 562, 580, 0,   0,   0,   0,   0,   0,   508, 510, 511, 512, 513, 514, 515, 516, 517,
    518, 519, 520, 593, 596, 594, 597, 595, 598, 599, 600, 601, 602, 609, 610, 611, 612, 613, 614, 615, 616, 617, 618,
    608, 592, 603, 604, 605, 606, 607, 549, 550, 0,   619, 551, 554, 552, 555, 553, 556,
};

// Both ends count: 0xE11F - 0xE100 + 1 gives 32 glyph slots.
constexpr uint32_t kGlyphCount = REDEFINE_LAST_GLYPH - REDEFINE_FIRST_GLYPH + 1;
constexpr uint32_t kFirstGlyphText = 505;
// Five names of up to a few words each fit; longer joins are cut.
constexpr uint32_t kGlyphTextUnits = 160;
// These take menu entries 23 to 26, between the rows and the two commands. That puts "restore" at
// 27 and "pc_button1" at 28, the indices REDEFINE_ROW_DEFAULTS and REDEFINE_ROW_BACK test for.
constexpr uint32_t kHiddenRows[4] = {NAMEID("aim_text"), NAMEID("aim"), NAMEID("pause_text"), NAMEID("pause")};
constexpr uint32_t kDefaultsRow = NAMEID("restore");
constexpr uint32_t kBackRow = NAMEID("pc_button1");
// One more than the page's 29 rows, for the empty entry that ends the list.
constexpr uint32_t kMenuEntries = REDEFINE_PAGE_ROWS + 1;
// Named codes 4 to 8 are asked of the mouse, higher ones of the keyboard.
constexpr uint32_t kLastMouseCode = 8;

// Slot i belongs to glyph code REDEFINE_FIRST_GLYPH + i. A record is handed to the font code by
// address, both to add and to remove it, so the storage is static and does not move.
struct KeyGlyphs {
    LM_GlyphSet records[kGlyphCount];
    WCHAR texts[kGlyphCount][kGlyphTextUnits];
    // True while the record is registered with the fonts; it decides what is removed and which
    // texts may be given out.
    bool added[kGlyphCount];
};
KeyGlyphs g_keyGlyphs;

// Builds the list on the first call and returns the same static array afterwards. The order of the
// loops is what makes an entry index equal a table row for 0 to 22.
MenuEntry* redefineEntries() {
    static MenuEntry entries[kMenuEntries] = {};
    static bool built = false;
    if (!built) {
        uint32_t n = 0;
        for (const REDEFINE_ROW& row : REDEFINE_PAGE_TABLE)
            entries[n++] = MenuEntry{row.label, MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0};
        for (uint32_t hidden : kHiddenRows) entries[n++] = MenuEntry{hidden, MENU_HIDDEN, 0, 0, 0, 0, 0, 0, 0};
        entries[n++] = MenuEntry{kDefaultsRow, MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0};
        entries[n++] = MenuEntry{kBackRow, MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0};
        // n is 29 here (23 + 4 + 2), the last slot of the array.
        entries[n] = MenuEntry{};
        entries[0].selected = 1;
        built = true;
    }
    return entries;
}

// Joins without a separator: "AB" and then "C" give "ABC". out must already be zero-terminated and
// hold kGlyphTextUnits units; at most 159 are used before the terminator. A null text leaves out
// as it was.
void appendText(WCHAR* out, const WCHAR* text) {
    uint32_t n = 0;
    while (out[n] != 0) ++n;
    for (uint32_t i = 0; text != nullptr && text[i] != 0 && n + 1 < kGlyphTextUnits; ++i) out[n++] = text[i];
    out[n] = 0;
}

}  // namespace

// Code 0, which REDEFINE_rowKey gives for an unbound row, has no name either, so callers need one
// test for both cases.
uint32_t REDEFINE_keyNameId(uint32_t code) {
    return code < REDEFINE_KEY_NAMES ? kKeyNameIds[code] : 0u;
}

uint32_t REDEFINE_scanKey() {
    const INPUT_PAD* pad = CONTROLS::CurrentPad();
    if (pad == nullptr) return 0;
    // Going down from the top means a keyboard key wins over a mouse button pressed in the same
    // frame.
    for (uint32_t code = REDEFINE_LAST_KEY_CODE; code >= 4; --code) {
        // A key without a name could not be shown on the page, and the search for its previous row
        // goes by name id, so it is never offered.
        if (kKeyNameIds[code] == 0) continue;
        const int device = code > kLastMouseCode ? CONTROLS_DEVICE_KEYBOARD : CONTROLS_DEVICE_MOUSE;
        if (CONTROLS::EvaluateBinding(code, device, pad, CONTROLS_QUERY_PRESSED) != 0.0f) return code;
    }
    return 0;
}

// Reads the first code of the binding on pad 0, the pad the page also writes to. row must be a
// valid table index.
uint32_t REDEFINE_rowKey(int row) {
    const INPUT_ACTION* action = CONTROLS::Action(CONTROLS::Pad(0), REDEFINE_PAGE_TABLE[row].action);
    return action != nullptr && action->bindingCount > 0 ? action->codes[0] : 0u;
}

void REDEFINE_clearKeyGlyphs() {
    for (uint32_t i = 0; i < kGlyphCount; ++i) {
        if (g_keyGlyphs.added[i]) LMFONT_removeGlyphSetRecord(&g_keyGlyphs.records[i], 0);
        g_keyGlyphs.added[i] = false;
        // The builder appends to these texts, so one left over would keep the old key names in
        // front of the new.
        g_keyGlyphs.texts[i][0] = 0;
    }
}

void REDEFINE_buildKeyGlyphs() {
    REDEFINE_clearKeyGlyphs();
    // The clear above removes by record, which covers just the glyphs added here; this pass goes
    // by code over the whole range.
    for (uint32_t code = REDEFINE_FIRST_GLYPH; code <= REDEFINE_LAST_GLYPH; ++code) LMFONT_removeGlyphSet(code, 0);
    appendText(g_keyGlyphs.texts[0], STRDB_get(kFirstGlyphText));
    for (int row = 0; row < REDEFINE_ROWS; ++row) {
        const uint32_t nameId = REDEFINE_keyNameId(REDEFINE_rowKey(row));
        if (nameId == 0) continue;
        appendText(g_keyGlyphs.texts[REDEFINE_PAGE_TABLE[row].glyph - REDEFINE_FIRST_GLYPH], STRDB_get(nameId));
    }
    for (uint32_t i = 0; i < kGlyphCount; ++i) {
        // A glyph whose rows are all unbound gets no set.
        if (g_keyGlyphs.texts[i][0] == 0) continue;
        const uint16_t code = static_cast<uint16_t>(REDEFINE_FIRST_GLYPH + i);
        g_keyGlyphs.added[i] = LMFONT_addTextGlyph(g_keyGlyphs.texts[i], code, &g_keyGlyphs.records[i]) != nullptr;
    }
}

const WCHAR* REDEFINE_glyphText(uint16_t code) {
    if (code < REDEFINE_FIRST_GLYPH || code > REDEFINE_LAST_GLYPH) return nullptr;
    const uint32_t i = code - REDEFINE_FIRST_GLYPH;
    return g_keyGlyphs.added[i] ? g_keyGlyphs.texts[i] : nullptr;
}

ControlRedefine::ControlRedefine(PIP_PAGE* ownerPage, PIP* ownerPip)
    : MenuScreen(ownerPage, ownerPip, 0, MENU_NAV_VERTICAL, redefineEntries(), 1) {}

// The text ids set here are more than display: update compares them to find which row holds a key,
// so they must agree with the bindings before a key is taken.
void ControlRedefine::showKeyNames() {
    for (int row = 0; row < REDEFINE_ROWS; ++row) {
        LayObject* text = findObject(REDEFINE_PAGE_TABLE[row].textObject);
        const uint32_t nameId = REDEFINE_keyNameId(REDEFINE_rowKey(row));
        UI_setTextId(text, nameId != 0 ? nameId : REDEFINE_NO_KEY_TEXT);
        if (nameId != 0) {
            UI_colourObject(text, 1.0f, 1.0f, 1.0f, 1.0f);
        } else {
            UI_colourObject(text, 1.0f, 0.0f, 0.0f, 1.0f);
        }
    }
}

void ControlRedefine::showNote(uint32_t textId) {
    LayObject* note = findObject(REDEFINE_KEPT_KEY_OBJECT);
    if (note == nullptr) return;
    if (textId != 0) UI_setTextId(note, textId);
    UI_showObject(note, textId != 0);
}

void ControlRedefine::enter() {
    MenuScreen::enter();
    // Any other ui state leaves a waiting row and the note as they are.
    if (PIPS_uiState != UI_STATE_ENTER) return;
    waitingRow = -1;
    leaving = false;
    showKeyNames();
    showNote(0);
}

// waitingRow is the state: -1 while the menu is browsed, otherwise the row that wants a key. The
// menu moves first, so a changed selection is seen in the same call and ends the wait.
void ControlRedefine::update(float dt) {
    MENU_update(&style, dt);
    const MenuItem* item = MENU_current(style.menu);
    if (dt == 0.0f || item == nullptr) return;
    const int32_t selected = static_cast<int32_t>(item->entryIndex);
    const bool accept = CONTROLS::IsActionActive(ACTION_MENU_ACCEPT, CONTROLS_QUERY_PRESSED) != 0.0f;
    if (waitingRow < 0) {
        if (accept && selected == static_cast<int32_t>(REDEFINE_ROW_DEFAULTS)) {
            if (REDEFINE_hasDefaults()) {
                REDEFINE_applyDefaults();
                waitingRow = -1;
                showKeyNames();
                // The page stands as it opened: no key taken from a row is left to tell of.
                showNote(0);
            }
        } else if (accept && selected == static_cast<int32_t>(REDEFINE_ROW_BACK)) {
            leaving = true;
        } else if (accept && selected < REDEFINE_ROWS) {
            // The scan is in the other branch and starts with the next call, so the press that
            // chose the row is not taken as its key in this one.
            waitingRow = selected;
        }
    } else if (waitingRow == selected) {
        LayObject* text = findObject(REDEFINE_PAGE_TABLE[waitingRow].textObject);
        const uint32_t code = REDEFINE_scanKey();
        if (code == 0) {
            // Fades between white and red about every 31 frames: at frame 0 c is 1 (white), at
            // frame 16 the sine of 1.6 is nearly 1 and c nearly 0 (red).
            const float c = 1.0f - std::fabs(std::sin(static_cast<float>(GAME_STATE.frameCounter) * 0.1f));
            UI_colourObject(text, 1.0f, c, c, 1.0f);
        } else if (REDEFINE_isReservedKey(code)) {
            // The pause and screenshot keys stay the game's: bound to a row they would act twice
            // (and a forward key that pauses the game walks nowhere). The row waits on for
            // another key, and the page says why this one was not taken.
            showNote(REDEFINE_KEPT_KEY_TEXT);
        } else {
            const uint32_t nameId = REDEFINE_keyNameId(code);
            bool taken = false;
            for (int row = 0; row < REDEFINE_ROWS; ++row) {
                // Without this skip, pressing the row's present key again would count as taking it
                // from itself.
                if (row == waitingRow) continue;
                LayObject* other = findObject(REDEFINE_PAGE_TABLE[row].textObject);
                if (other == nullptr || UI_textIdOf(other) != nameId) continue;
                INPUT_ACTION* action = CONTROLS::Action(CONTROLS::Pad(0), REDEFINE_PAGE_TABLE[row].action);
                // The count goes to 0 because REDEFINE_rowKey takes it as the sign of an unbound
                // action.
                action->bindingCount = 0;
                action->codes[0] = 0;
                UI_setTextId(other, REDEFINE_NO_KEY_TEXT);
                UI_colourObject(other, 1.0f, 0.0f, 0.0f, 1.0f);
                taken = true;
            }
            // Passing 0 also hides a kept-key note from an earlier try.
            showNote(taken ? REDEFINE_TAKEN_KEY_TEXT : 0);
            UI_setTextId(text, nameId);
            UI_colourObject(text, 1.0f, 1.0f, 1.0f, 1.0f);
            REDEFINE_bind(CONTROLS::Action(CONTROLS::Pad(0), REDEFINE_PAGE_TABLE[waitingRow].action), code);
            waitingRow = -1;
        }
    } else {
        // The selection left the waiting row, so the wait ends with its binding untouched.
        UI_colourObject(findObject(REDEFINE_PAGE_TABLE[waitingRow].textObject), 1.0f, 1.0f, 1.0f, 1.0f);
        waitingRow = -1;
        showNote(0);
    }
    // The bindings are already live, so leaving has nothing to apply; it saves them and renews the
    // glyphs before the page goes.
    if (leaving || CONTROLS::IsActionActive(ACTION_MENU_BACK, CONTROLS_QUERY_PRESSED) != 0.0f) {
        leaving = false;
        REDEFINE_save(static_cast<int>(style.menu != nullptr ? style.menu->count : 0));
        REDEFINE_buildKeyGlyphs();
        PIPS_popPage(pip);
    }
}
