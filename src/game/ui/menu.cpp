/*
 * Builds a menu from a style's entry table, moves a cursor over its items by controls or mouse,
 * and edits the value under the cursor. A style is filled by MENU_initStyle, given its menu by
 * MENU_build, driven by MENU_update and emptied by MENU_destroy. Items refer back to the style's
 * entry table for object names and for the numbers they change, so style and table must outlive
 * the menu. Colours go straight into the page's LAY objects, which are looked up by name id at
 * each use.
 */
#include "game/ui/menu.h"

#include "base/input/mouse.h"
#include "base/system/debug.h"
#include "base/system/settings.h"
#include "game/audio/game_sounds.h"
#include "game/controls/controls.h"
#include "game/ui/frontend_screen.h"
#include "game/ui/lay_page_file.h"
#include "game/ui/pips.h"
#include "game/ui/ui_sound.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Scales dt so that a float entry's step is the change per thirtieth of a second, whatever the
// frame rate.
constexpr float kMenuFramesPerSecond = 30.0f;

// Accepts null, so callers can pass the result of a lookup straight in.
void menuColour(LayObject* object, const float (&colour)[4]) {
    if (object == nullptr) return;
    std::memcpy(object->colour, colour, sizeof object->colour);
    object->packed = LAY_REPACK;
}

MenuItem* menuItemAt(FrontendMenu* menu, uint32_t index) {
    return menu != nullptr && index < menu->count ? menu->items[index] : nullptr;
}

// Opposite actions are subtracted by the callers, so two equal ones held together cancel out.
float menuAction(int id, int query) {
    return CONTROLS::IsActionActive(id, query);
}

}  // namespace

// Scales window pixels to the UI screen: x 960 in a window 1920 wide gives 320. On false neither
// output is written; the size check also keeps the divisions from a zero divisor.
bool UI_mousePosition(float* x, float* y) {
    const SYS_VIDEOMODE* mode = SYS_getVideoModeRecord();
    if (mode == nullptr || mode->currentWidth <= 0 || mode->currentHeight <= 0) return false;
    int32_t px = 0;
    int32_t py = 0;
    MOUSE_getPosition(&px, &py);
    *x = static_cast<float>(px) * 640.0f / static_cast<float>(mode->currentWidth);
    *y = static_cast<float>(py) * 480.0f / static_cast<float>(mode->currentHeight);
    return true;
}

// Wipes the whole style, its menu pointer included, so a menu already built on it must be
// destroyed first. The control scheme is read here for the mouse word: under scheme 0 it stays 0
// whatever was requested.
void MENU_initStyle(MenuStyle* style, int16_t tag, uint16_t navigation, MenuEntry* entries, uint32_t mouseRequest) {
    *style = MenuStyle{};
    style->tag = tag;
    style->navigation = navigation;
    const float normal[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float selected[4] = {240.0f / 255.0f, 50.0f / 255.0f, 50.0f / 255.0f, 1.0f};
    const float disabled[4] = {1.0f, 1.0f, 1.0f, 0.3f};
    std::memcpy(style->normal, normal, sizeof normal);
    std::memcpy(style->selected, selected, sizeof selected);
    std::memcpy(style->disabled, disabled, sizeof disabled);
    style->entries = entries;
    style->mouse = UI_controlScheme() != 0 ? mouseRequest : 0;
    MENU_restMouse(style);
}

void MENU_restMouse(MenuStyle* style) {
    // With no position to be had, -1 stands in, which no point inside the window equals: the first
    // real position then counts as motion.
    if (!UI_mousePosition(&style->lastMouse[0], &style->lastMouse[1]))
        style->lastMouse[0] = style->lastMouse[1] = -1.0f;
}

// Goes through entryIndex, not the item's place in the menu, since rows that MENU_build skips make
// the two differ.
LayObject* MENU_itemObject(const MenuItem* item) {
    if (item == nullptr || item->menu == nullptr || item->menu->page == nullptr) return nullptr;
    const MenuEntry& entry = item->menu->style->entries[item->entryIndex];
    return LayPage_findObject(&item->menu->page->lay, entry.nameId);
}

// Only usable rows become items: a table of plain, hidden, plain gives items 0 and 1 with
// entryIndex 0 and 2. The style's menu pointer is overwritten, so an earlier menu has to be
// destroyed beforehand.
FrontendMenu* MENU_build(MenuStyle* style, PIP_PAGE* page) {
    auto* menu = new (std::nothrow) FrontendMenu{};
    if (menu == nullptr) return nullptr;
    menu->tag = style->tag;
    menu->style = style;
    menu->page = page;
    style->menu = menu;
    for (uint32_t i = 0; style->entries != nullptr && style->entries[i].nameId != 0; ++i) {
        MenuEntry& entry = style->entries[i];
        LayObject* object = LayPage_findObject(&page->lay, entry.nameId);
        if (object == nullptr) continue;
        if (entry.kind == MENU_HIDDEN) {
            object->flags |= LAY_HIDDEN;
            continue;
        }
        // Kinds past the last known one are treated as disabled: faded, and out of the cursor's
        // reach.
        if (entry.kind == MENU_DISABLED || entry.kind > MENU_TOGGLE) {
            menuColour(object, style->disabled);
            continue;
        }
        // Goes on rather than stopping, so hidden and disabled rows further down still get their
        // treatment.
        if (menu->count >= MENU_MAX_ITEMS) {
            DEBUG_printf("[UI] %s: more than %u menu items\n", page->path, MENU_MAX_ITEMS);
            continue;
        }
        auto* item = new (std::nothrow) MenuItem{};
        if (item == nullptr) continue;
        item->entryIndex = i;
        item->kind = entry.kind;
        item->menu = menu;
        // Integer and float items point into the entry table, so their edits outlast the menu. A
        // toggle points at the item's own value, which starts at 0 and goes away with the item.
        switch (entry.kind) {
            case MENU_INTEGER:
                item->integer.value = &entry.id;
                item->integer.minimum = static_cast<int32_t>(entry.minimum);
                item->integer.maximum = static_cast<int32_t>(entry.maximum);
                item->integer.step = static_cast<int32_t>(entry.step);
                break;
            case MENU_FLOAT:
                item->real.value = &entry.value;
                item->real.minimum = entry.minimum;
                item->real.maximum = entry.maximum;
                item->real.step = entry.step;
                break;
            case MENU_TOGGLE:
                item->toggle.value = &item->ownValue;
                item->toggle.states[0] = 0.0f;
                item->toggle.states[1] = 1.0f;
                break;
            default: item->entryId = entry.id; break;
        }
        menu->items[menu->count++] = item;
        // The entry's selected flag only picks the first colour; the cursor starts at item 0
        // regardless.
        if ((object->flags & LAY_HIDDEN) == 0) menuColour(object, entry.selected ? style->selected : style->normal);
    }
    return menu;
}

MenuItem* MENU_current(FrontendMenu* menu) {
    return menu != nullptr ? menuItemAt(menu, menu->cursor) : nullptr;
}

// An index out of range returns null and leaves the cursor where it was.
MenuItem* MENU_select(MenuStyle* style, uint32_t index) {
    FrontendMenu* menu = style->menu;
    if (menu == nullptr || index >= menu->count) return nullptr;
    if (index != menu->cursor) {
        // Has to come before the cursor changes, because MENU_current reads the cursor to find the
        // item losing its highlight.
        menuColour(MENU_itemObject(MENU_current(menu)), style->normal);
        menu->cursor = index;
        menuColour(MENU_itemObject(MENU_current(menu)), style->selected);
    }
    return MENU_current(menu);
}

void MENU_reset(MenuStyle* style) {
    FrontendMenu* menu = style->menu;
    if (menu == nullptr) return;
    if (menu->cursor < menu->count) {
        menuColour(MENU_itemObject(MENU_current(menu)), style->normal);
        // Does nothing if the cursor is already 0; that item then stays in the normal colour until
        // the next MENU_update paints it.
        MENU_select(style, 0);
    }
    menu->cursor = 0;
}

// With dt 0 no input is taken, but the current item is still painted and its number still clamped
// to its range.
void MENU_update(MenuStyle* style, float dt) {
    FrontendMenu* menu = style->menu;
    if (menu == nullptr || menu->count == 0) return;  // an empty menu has no current item
    float itemStep = 0.0f;
    float valueStep = 0.0f;
    // The navigation direction decides which pair of actions moves the cursor and which changes
    // values. Moves count on the press, value changes for as long as the action is held.
    if (dt != 0.0f && style->navigation == MENU_NAV_VERTICAL) {
        itemStep =
            menuAction(UI_ACTION_NEXT, CONTROLS_QUERY_PRESSED) - menuAction(UI_ACTION_PREVIOUS, CONTROLS_QUERY_PRESSED);
        valueStep = menuAction(UI_ACTION_UP, CONTROLS_QUERY_HELD) - menuAction(UI_ACTION_DOWN, CONTROLS_QUERY_HELD);
    } else if (dt != 0.0f && style->navigation == MENU_NAV_HORIZONTAL) {
        itemStep =
            menuAction(UI_ACTION_UP, CONTROLS_QUERY_PRESSED) - menuAction(UI_ACTION_DOWN, CONTROLS_QUERY_PRESSED);
        valueStep =
            menuAction(UI_ACTION_NEXT, CONTROLS_QUERY_HELD) - menuAction(UI_ACTION_PREVIOUS, CONTROLS_QUERY_HELD);
    }
    const uint32_t previous = menu->cursor;
    // Signed, so that stepping back from item 0 gives -1 and wraps to the end: with three items, 0
    // goes to 2, and 2 goes to 0.
    int32_t cursor = static_cast<int32_t>(menu->cursor) + static_cast<int32_t>(itemStep);
    if (cursor < 0) cursor = static_cast<int32_t>(menu->count) - 1;
    if (cursor >= static_cast<int32_t>(menu->count)) cursor = 0;
    menu->cursor = static_cast<uint32_t>(cursor);

    float mx = 0.0f;
    float my = 0.0f;
    if (UI_controlScheme() != 0 && dt != 0.0f && style->mouse != 0) PIPS_askForCursor();
    // A click is an act at the pointer: it takes the row under it even when the pointer rests
    // there (the page may have opened under it). Only motion is needed for a pointer to
    // highlight; a click beside every row leaves the keys' row to be accepted.
    const INPUT_PAD* pad = CONTROLS::CurrentPad();
    const bool clicked = pad != nullptr && (pad->mousePressed & 1u) != 0;
    // UI_mousePosition must stay ahead of the comparisons, as it fills mx and my.
    if (UI_controlScheme() != 0 && dt != 0.0f && style->mouse != 0 && UI_mousePosition(&mx, &my) &&
        (clicked || mx != style->lastMouse[0] || my != style->lastMouse[1])) {
        // Stored even when no item is hit, so a pointer that stops anywhere hands the cursor back
        // to the keys.
        style->lastMouse[0] = mx;
        style->lastMouse[1] = my;
        for (uint32_t i = 0; i < menu->count; ++i) {
            const LayObject* object = MENU_itemObject(menu->items[i]);
            if (object == nullptr || (object->flags & LAY_HIDDEN) != 0) continue;
            // The edges themselves do not count: an object at x 100 with width 50 is hit from just
            // above 100 to just below 150. Where objects overlap, the earlier item wins.
            if (object->x < mx && mx < object->x + static_cast<float>(object->width) && object->y < my &&
                my < object->y + static_cast<float>(object->height)) {
                menu->cursor = i;
                break;
            }
        }
    }

    MenuItem* item = MENU_current(menu);
    // Painted on each update, not just after a move, so a freshly built or reset menu shows its
    // cursor.
    menuColour(MENU_itemObject(item), style->selected);
    // Compared once keys and mouse have both had their say, so a frame makes at most one move
    // sound, and none if the cursor ends where it began.
    if (menu->cursor != previous) {
        menuColour(MENU_itemObject(menuItemAt(menu, previous)), style->normal);
        UI_playEffect(GAME_soundName(GAME_SOUND_GREN_FLOOR), 1, dt);
    }
    if (item == nullptr) return;
    switch (item->kind) {
        case MENU_INTEGER: {
            const int32_t old = *item->integer.value;
            *item->integer.value =
                std::clamp(old + static_cast<int32_t>(valueStep), item->integer.minimum, item->integer.maximum);
            // The clamped result is compared, so pushing against a limit is silent: at maximum 10,
            // 10 + 1 falls back to 10.
            if (*item->integer.value != old) UI_playEffect(GAME_soundName(GAME_SOUND_RELOAD), 1, dt);
            break;
        }
        case MENU_FLOAT: {
            // A step of 0.5 held at full for a frame of 1/60 s adds 0.5 * 1 * (1/60) * 30 = 0.25.
            const float old = *item->real.value;
            *item->real.value = std::clamp(old + item->real.step * valueStep * dt * kMenuFramesPerSecond,
                                           item->real.minimum, item->real.maximum);
            if (*item->real.value != old) UI_playEffect(GAME_soundName(GAME_SOUND_RELOAD), 0, dt);
            break;
        }
        case MENU_TOGGLE: {
            if (dt == 0.0f) break;
            // Read as presses instead of using valueStep, which is held and would flip the value
            // again on each frame.
            const float pressed =
                menuAction(UI_ACTION_UP, CONTROLS_QUERY_PRESSED) - menuAction(UI_ACTION_DOWN, CONTROLS_QUERY_PRESSED);
            const bool accept = UI_controlScheme() != 0 && menuAction(UI_ACTION_ACCEPT, CONTROLS_QUERY_PRESSED) != 0.0f;
            if (pressed != 0.0f || accept) {
                float& value = *item->toggle.value;
                // Any value other than the first state goes back to the first state.
                value = value == item->toggle.states[0] ? item->toggle.states[1] : item->toggle.states[0];
                UI_playEffect(GAME_soundName(GAME_SOUND_RELOAD), 1, dt);
            }
            break;
        }
        default: break;
    }
}

void WIDGETLIST_clear(FrontendMenu* menu) {
    if (menu == nullptr) return;
    while (menu->count > 0) {
        // Lowered before the delete, so the count never covers a destroyed item.
        menu->count -= 1;
        delete menu->items[menu->count];
        menu->items[menu->count] = nullptr;
    }
    menu->cursor = 0;
}

// Works without a menu too. Clearing the pointer makes later MENU_update, MENU_select and
// MENU_reset calls return early, and leaves the style ready for another MENU_build.
void MENU_destroy(MenuStyle* style) {
    WIDGETLIST_clear(style->menu);
    delete style->menu;
    style->menu = nullptr;
}
