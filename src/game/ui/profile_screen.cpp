/*
 * Runs a page with three profile slots: in the game, accepting a slot saves the running game into
 * it, and in the front end it starts the level the slot holds. PROFILE_refreshSlots fills the
 * shared records in g_slots from the save folder, and the screen's update acts on them and hands
 * files and questions to the profile layer. That layer's current profile, when set here, points
 * into g_slots, so the storing and checkpoint functions work on the slot picked last. A write or
 * deletion comes back through PROFILE_takeChanged, which makes update read the slots again.
 */
#include "game/ui/profile_screen.h"

#include "base/input/pad.h"
#include "base/text/name_hash.h"
#include "base/text/wide_string.h"
#include "game/audio/game_sounds.h"
#include "game/controls/controls.h"
#include "game/core/game_state.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_table.h"
#include "game/player/player.h"
#include "game/ui/front_screens.h"
#include "game/ui/lay_object.h"
#include "game/ui/lay_page_file.h"
#include "game/ui/options_screens.h"
#include "game/ui/pips.h"
#include "game/ui/profile_file.h"
#include "game/ui/screen_objects.h"
#include "game/ui/string_db.h"
#include "game/ui/ui_sound.h"
#include "lm/core/lm_lib.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t kFrames[2] = {NAMEID("mcbg"), NAMEID("mctx")};
constexpr uint32_t kSlotNames[PROFILE_SLOTS] = {NAMEID("profiletext1"), NAMEID("profiletext2"), NAMEID("profiletext3")};
constexpr uint32_t kSlotPictures[PROFILE_SLOTS] = {NAMEID("profile1"), NAMEID("profile2"), NAMEID("profile3")};
constexpr uint32_t kHiddenOnEntry[5] = {NAMEID("leveldate"), NAMEID("levelnum"), NAMEID("levelname2"),
                                        NAMEID("leveldate2"), NAMEID("levelnum2")};
constexpr uint32_t kInfoLines[3] = {NAMEID("levelname"), NAMEID("leveldate"), NAMEID("levelnum")};
constexpr uint32_t kLevelLines[3] = {NAMEID("levelname2"), NAMEID("leveldate2"), NAMEID("levelnum2")};
constexpr uint32_t kHeadingInGame = 265;
constexpr uint32_t kHeadingFrontEnd = 266;
constexpr uint32_t kBackEntry = 3;
// Words 36 to 41 follow the 34 checkpoint words (2 to 35) and end the block of 42. They are part
// of the file format, so moving one would misread every profile already saved.
constexpr uint32_t kWordVolume1 = 36;
constexpr uint32_t kWordVolume2 = 37;
constexpr uint32_t kWordInvertY = 38;
constexpr uint32_t kWordVibration = 39;
constexpr uint32_t kWordChoices = 40;
constexpr uint32_t kWordSensitivity = 41;
constexpr uint32_t kWordStartPoint = PROFILE_WORD_CHECKPOINT + 1;
constexpr const char* kPictureWithoutLevel = "profile_m00_00";

// The order matters: update uses the entry index of the first three as the slot number and expects
// pc_button1 at kBackEntry, 3.
MenuEntry g_profileEntries[] = {
    {NAMEID("profiledim1"), MENU_PLAIN, 0, 0, 2.0f, 0, 1.0f, 0, 1},
    {NAMEID("profiledim2"), MENU_PLAIN, 1, 0, 2.0f, 0, 1.0f, 0, 0},
    {NAMEID("profiledim3"), MENU_PLAIN, 2, 0, 2.0f, 0, 1.0f, 0, 0},
    {NAMEID("pc_button1"), MENU_PLAIN, 0, 0, 0, 0, 0, 0, 0},
    {NAMEID("pc_button2"), MENU_HIDDEN, 0, 0, 0, 0, 0, 0, 0},
    {},
};

// Static, so the current profile pointer stays valid after the screen is gone. A refresh rewrites
// the records in place, under that pointer.
PROFILE_RECORD g_slots[PROFILE_SLOTS];
// The level's short name: the last part of its folder.
const char* levelShortName(const LEVEL_ROW* row) {
    // Both separators count, so "a/b\c" gives "c"; a folder without one is returned whole.
    const char* name = row->folder;
    for (const char* c = row->folder; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') name = c + 1;
    }
    return name;
}

// The three ids must come in the order name, date, number: the first line takes frontEndId, the
// others frontEndValues[0] and [1].
void showLevelLines(ProfileScreen* screen, const uint32_t* objects, const LEVEL_ROW* row) {
    // The name line too: in the game it was hidden on entry with the others.
    for (int i = 0; i < 3; ++i) {
        LayObject* line = screen->findObject(objects[i]);
        UI_setTextId(line, i == 0 ? row->frontEndId : static_cast<uint32_t>(row->frontEndValues[i - 1]));
        UI_showKnownText(line);
    }
}

void setPicture(ProfileScreen* screen, uint32_t slot) {
    // The cast gives null for a missing object as well as for one that is no image; the name is
    // then still chosen and kept in the screen.
    auto* picture = dynamic_cast<LayImage*>(screen->findObject(kSlotPictures[slot]));
    const PROFILE_RECORD& record = g_slots[slot];
    char name[32];
    std::snprintf(name, sizeof name, "%s", kPictureWithoutLevel);
    if (const LEVEL_ROW* row = LEVEL_findByHash(record.block[PROFILE_WORD_LEVEL])) {
        // A level folder ending in "m01_00" with start point 7 gives "profile_m01_00_07". The cap
        // keeps the number at two digits: 150 becomes 99.
        std::snprintf(name, sizeof name, "profile_%s_%02u", levelShortName(row),
                      static_cast<unsigned>(std::min<uint32_t>(record.block[kWordStartPoint], 99)));
        if (picture != nullptr && !picture->hasTexture(name))
            std::snprintf(name, sizeof name, "%s", kPictureWithoutLevel);
    }
    std::snprintf(screen->pictures[slot], sizeof screen->pictures[slot], "%s", name);
    if (picture == nullptr) return;
    // Without the engine (tools, tests) the name is chosen but nothing is loaded.
    if (LMLIB_isOpen()) picture->setTextureByName(name);
    // The refresh set this alpha to 0, so only slots whose file was loaded get a visible picture.
    picture->colour[3] = 1.0f;
    picture->packed = LAY_REPACK;
}

// The current level and the game's checkpoint record into a block.
void gameIntoBlock(uint32_t* block) {
    // Touches only the checkpoint and level words; the text and settings words stay as the caller
    // had them. Without a save record the block's old checkpoint stays too.
    const GAMEINST* instance = GAME_STATE.instance;
    if (instance != nullptr && instance->saveRecord != nullptr) {
        std::memcpy(block + PROFILE_WORD_CHECKPOINT, instance->saveRecord, GAMEINST_SAVE_WORDS * sizeof(uint32_t));
    }
    const LEVEL_ROW* row = LEVEL_getCurrentRow();
    // Level 0 means no saved state, which is what PROFILE_hasSavedState tests.
    block[PROFILE_WORD_LEVEL] = row != nullptr ? row->nameId : 0;
}

}  // namespace

PROFILE_RECORD* PROFILE_slot(uint32_t index) {
    return index < PROFILE_SLOTS ? &g_slots[index] : nullptr;
}

int PROFILE_hasSavedState() {
    const PROFILE_RECORD* current = PROFILE_current();
    return current != nullptr && current->block[PROFILE_WORD_LEVEL] != 0;
}

void PROFILE_storeGame() {
    PROFILE_RECORD* current = PROFILE_current();
    if (current == nullptr) return;
    // The slot's record changes before the save is tried. The settings words are not refreshed
    // here; PROFILE_storeSettings does that.
    gameIntoBlock(current->block);
    // A save that could not ask its question wrote nothing and lost nothing: the profile stays.
    if (PROFILE_save(current->name, current->block) == 0) PROFILE_setCurrent(nullptr);
}

int PROFILE_saveCurrent() {
    PROFILE_RECORD* current = PROFILE_current();
    // With no current profile the result is 0, the same as for a failed save;
    // PROFILE_SAVE_NOT_ASKED is passed on as it is.
    return current != nullptr ? PROFILE_save(current->name, current->block) : 0;
}

int PROFILE_applyCheckpoint() {
    if (!PROFILE_hasSavedState()) return 0;
    PLAYER::ApplyCheckpoint(PROFILE_current()->block + PROFILE_WORD_CHECKPOINT);
    // The checkpoint is applied once: a second call finds no current profile and returns 0.
    // PROFILE_enterScriptsSuppressed reads the same pointer, so it too returns 0 from here on.
    PROFILE_setCurrent(nullptr);
    return 1;
}

void PROFILE_storeSettings(uint32_t* block) {
    block[kWordVolume1] = static_cast<uint32_t>(OPTIONS_firstVolume());
    block[kWordVolume2] = static_cast<uint32_t>(OPTIONS_secondVolume());
    block[kWordInvertY] = CONTROLS::GetInvertY() != 0 ? 1u : 0u;
    block[kWordVibration] = PAD_isVibrationEnabled() != 0 ? 1u : 0u;
    const GAME_OPTIONS* options = OPTIONS_get();
    // Two 16-bit halves: difficulty 2 with performance 1 is stored as 0x00010002. The mask keeps a
    // negative difficulty from spilling into the upper half.
    block[kWordChoices] =
        (static_cast<uint32_t>(options->difficulty) & 0xFFFFu) | (static_cast<uint32_t>(options->performance) << 16);
    // The float's bits are stored, not a rounded number, so the value comes back exactly.
    block[kWordSensitivity] = std::bit_cast<uint32_t>(CONTROLS::GetMouseSensitivity());
}

// The CRC shows only that a file is whole, not that its values are in range, so numbers are
// clamped before they reach the game. A volume word of 0xFFFFFFFF reads as -1 and becomes 0.
void PROFILE_restoreSettings(const uint32_t* block) {
    OPTIONS_setVolumes(std::clamp(static_cast<int32_t>(block[kWordVolume1]), 0, 100),
                       std::clamp(static_cast<int32_t>(block[kWordVolume2]), 0, 100));
    // The switch stays the input layer's; a restored game starts with every motor still.
    PAD_setVibration(-1, 0, 0.0f);
    CONTROLS::SetInvertY(block[kWordInvertY] != 0 ? 1 : 0);
    GAME_OPTIONS* options = OPTIONS_get();
    // Each half is read back as signed: 0xFFFF is -1 and becomes 0, while 7 becomes 2.
    options->difficulty = std::clamp<int32_t>(static_cast<int16_t>(block[kWordChoices] & 0xFFFFu), 0, 2);
    options->performance = std::clamp<int32_t>(static_cast<int16_t>(block[kWordChoices] >> 16), 0, 2);
    // A NaN would pass through the clamp, since its comparisons are all false; it and the
    // infinities take the default instead.
    const float sensitivity = std::bit_cast<float>(block[kWordSensitivity]);
    CONTROLS::SetMouseSensitivity(std::isfinite(sensitivity) ? std::clamp(sensitivity, 0.0f, 1.0f)
                                                             : CONTROLS_DEFAULT_SENSITIVITY);
}

// Works in three passes: every slot is reset to empty, the listed files are loaded over the slots
// whose names match, and the loaded slots get their pictures. With a null screen only the records
// are filled.
void PROFILE_refreshSlots(ProfileScreen* screen) {
    for (uint32_t i = 0; i < PROFILE_SLOTS; ++i) {
        PROFILE_RECORD& slot = g_slots[i];
        slot.block[PROFILE_WORD_TEXT] = PROFILE_EMPTY_TEXT;
        slot.block[PROFILE_WORD_LEVEL] = 0;
        slot.block[PROFILE_WORD_CHECKPOINT] = PROFILE_NO_CHECKPOINT;
        const WCHAR* name = STRDB_get(PROFILE_SLOT_NAME_TEXT + i);
        size_t n = 0;
        // A missing string leaves an empty name. The copy stops at 128 units, which leaves room
        // for the terminator.
        for (; name != nullptr && name[n] != 0 && n < PROFILE_NAME_UNITS; ++n) slot.name[n] = name[n];
        slot.name[n] = 0;
        if (screen == nullptr) continue;
        UI_setTextId(screen->findObject(kSlotNames[i]), PROFILE_SLOT_NAME_TEXT + i);
        screen->pictures[i][0] = '\0';
        if (LayObject* picture = screen->findObject(kSlotPictures[i])) {
            picture->colour[3] = 0.0f;
            picture->packed = LAY_REPACK;
        }
    }
    // Listed names come back upper-cased; slot names are matched in the same case.
    WCHAR upper[PROFILE_SLOTS][PROFILE_NAME_UNITS + 1];
    for (uint32_t i = 0; i < PROFILE_SLOTS; ++i) {
        WSTR_copy(g_slots[i].name, upper[i]);
        WSTR_toUpper(upper[i]);
    }
    WCHAR found[PROFILE_NAME_UNITS + 1];
    bool loaded[PROFILE_SLOTS] = {};
    uint32_t listed = 0;
    for (int more = PROFILE_findFirst(found); more && listed < PROFILE_SLOTS; more = PROFILE_findNext(found)) {
        ++listed;
        for (uint32_t i = 0; i < PROFILE_SLOTS; ++i) {
            // The search goes on after a match, so two slots of the same name would both load the
            // file.
            if (WSTR_compare(found, upper[i]) != 0) continue;
            // A failed load leaves the block untouched, so the slot keeps the empty values set
            // above.
            loaded[i] = PROFILE_load(found, g_slots[i].block) != 0;
            // Listed but not loaded: damaged. It stays on the disk for the player's choice.
            if (!loaded[i]) PROFILE_reportDamaged(g_slots[i].name);
        }
    }
    // The loop can stop before the listing ends, which would leave the search handle open.
    PROFILE_findClose();
    for (uint32_t i = 0; screen != nullptr && i < PROFILE_SLOTS; ++i) {
        if (loaded[i]) setPicture(screen, i);
    }
}

ProfileScreen::ProfileScreen(PIP_PAGE* ownerPage, PIP* ownerPip)
    : MenuScreen(ownerPage, ownerPip, 0, MENU_NAV_HORIZONTAL, g_profileEntries, 1) {}

void ProfileScreen::enter() {
    // Set before the state test below, so it is renewed on every call, not only when the page is
    // entered.
    inGame = pip != nullptr && pip->nameId == UI_INGAME_PIP;
    FrontendScreen::enter();
    if (PIPS_uiState != UI_STATE_ENTER) return;
    for (uint32_t id : kHiddenOnEntry) UI_showObject(findObject(id), false);
    for (uint32_t id : kFrames) UI_colourObject(findObject(id), 0.0f, 0.0f, 0.0f, 0.0f);
    // The heading's name id is that of the pads' first button text, which the page's loader
    // hides with the keyboard and mouse: shown here, so that the page says Save or Load whatever
    // the controls.
    LayObject* heading = findObject(PROFILE_HEADING_OBJECT);
    UI_setTextId(heading, inGame ? kHeadingInGame : kHeadingFrontEnd);
    UI_showObject(heading, true);
    if (inGame) {
        // Must follow the hiding above, because these three lines are among the objects hidden
        // there.
        if (const LEVEL_ROW* row = LEVEL_getCurrentRow()) showLevelLines(this, kLevelLines, row);
    }
    PROFILE_refreshSlots(this);
}

void ProfileScreen::update(float dt) {
    MENU_update(&style, dt);
    // While PIPS_uiFreeze is set the pages get dt 0: the menu is still updated, but no input is
    // taken, and a pending change waits for a later frame.
    if (dt < std::numeric_limits<float>::epsilon()) return;
    if (UI_actionPressed(UI_ACTION_BACK)) {
        PROFILE_setCurrent(nullptr);
        PIPS_popPage(pip);
        return;
    }
    const MenuItem* item = MENU_current(style.menu);
    if (item == nullptr) {
        // Without a selected item there is nothing to act on, but an answered question must still
        // show in the slots.
        if (PROFILE_takeChanged()) PROFILE_refreshSlots(this);
        return;
    }
    const bool accept = UI_actionPressed(UI_ACTION_ACCEPT);
    const uint32_t entry = item->entryIndex;
    if (entry == kBackEntry && UI_controlScheme() != 0 && accept) {
        PROFILE_setCurrent(nullptr);
        PIPS_popPage(pip);
        return;
    }
    if (entry < PROFILE_SLOTS) {
        PROFILE_RECORD& slot = g_slots[entry];
        if (const LEVEL_ROW* row = LEVEL_findByHash(slot.block[PROFILE_WORD_LEVEL])) {
            showLevelLines(this, kInfoLines, row);
        } else {
            // An empty slot keeps its first line, with the empty text, and loses the other two.
            UI_setTextId(findObject(kInfoLines[0]), PROFILE_EMPTY_TEXT);
            UI_showObject(findObject(kInfoLines[1]), false);
            UI_showObject(findObject(kInfoLines[2]), false);
        }
        if (UI_actionPressed(PROFILE_ACTION_DELETE)) {
            // Must come before the question: both PROFILE_confirmDelete and the later answer
            // handler read the current profile to know what to delete. Delete also wins when
            // accept is pressed in the same frame.
            PROFILE_setCurrent(&slot);
            PROFILE_confirmDelete();
        } else if (accept) {
            UI_playEffect(GAME_soundName(GAME_SOUND_EMPTY_CLICK), 1, dt);
            // After a load the slot stays current on purpose: PROFILE_applyCheckpoint and
            // PROFILE_enterScriptsSuppressed look there for the saved state.
            PROFILE_setCurrent(&slot);
            if (inGame) {
                uint32_t block[PROFILE_WORDS];
                // The save is built in a copy, so if the player declines to overwrite, the slot
                // still shows what its file holds. Once written, the refresh reads the new block
                // from the file.
                std::memcpy(block, slot.block, sizeof block);
                gameIntoBlock(block);
                PROFILE_storeSettings(block);
                PROFILE_save(slot.name, block);
            } else if (const LEVEL_ROW* row = LEVEL_findByHash(slot.block[PROFILE_WORD_LEVEL]);
                       row != nullptr && !LEVEL_refuseUnheld(row)) {
                PROFILE_restoreSettings(slot.block);
                // Start points begin at 1 here: a stored 0, or a word that is negative when
                // signed, starts at 1, and 70000 at 65535.
                LEVEL_start(row, std::clamp<int32_t>(static_cast<int32_t>(slot.block[kWordStartPoint]), 1, 0xFFFF));
                // The saved checkpoint becomes the game's (the start emptied it), which the level
                // start applies to player1 in place of the set-up's weapons (a saved state makes
                // those ineffective): a loaded game keeps its weapons.
                if (GAMEINST* instance = GAME_STATE.instance; instance != nullptr && instance->saveRecord != nullptr) {
                    std::memcpy(instance->saveRecord, slot.block + PROFILE_WORD_CHECKPOINT,
                                GAMEINST_SAVE_WORDS * sizeof(uint32_t));
                }
                if (FRONTEND_gameHooks().drawBlackScreen != nullptr) FRONTEND_gameHooks().drawBlackScreen();
                LEVEL_FLAGS.fetch_or(LEVEL_FLAG_CHECKPOINT_RESTART, std::memory_order_acq_rel);
                if (pip != nullptr) pip->finished = 1;
            }
        }
    }
    // A new file is written at once and shows in this same frame; an overwrite or deletion shows
    // after the player has answered. Taking the word clears it, so one change causes one refresh.
    if (PROFILE_takeChanged()) PROFILE_refreshSlots(this);
}
