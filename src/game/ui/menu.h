// Menus of front-end screens: a screen describes its menu with a style and a table of entries,
// each naming a LAY object of the page; the built menu moves a cursor over those objects with
// the controls or the mouse, changes the values of value entries and colours the objects.
//
// Main thread only.
#pragma once

#include <cstdint>

struct PIP_PAGE;
struct LayObject;

constexpr uint32_t MENU_MAX_ITEMS = 32;

enum MenuEntryKind : uint32_t {
    MENU_PLAIN = 0,
    MENU_DISABLED = 1,
    MENU_HIDDEN = 2,
    MENU_INTEGER = 3,
    MENU_FLOAT = 4,
    MENU_TOGGLE = 5,
};

enum MenuNavigation : uint16_t {
    MENU_NAV_NONE = 0,
    MENU_NAV_HORIZONTAL = 1,
    MENU_NAV_VERTICAL = 2,
};

// One row of a screen's menu table; the table ends at a row whose object name id is 0.
struct MenuEntry {
    uint32_t nameId;
    uint32_t kind;
    int32_t id;   // handed to the screen on accept; a kind-3 item's value
    float value;  // a kind-4 item's value
    float minimum;
    float maximum;
    float step;
    uint32_t reserved;
    uint32_t selected;  // drawn selected when the menu is built
};

struct FrontendMenu;

struct MenuStyle {
    int16_t tag;
    uint16_t navigation;
    float normal[4];
    float selected[4];
    float disabled[4];
    FrontendMenu* menu;
    MenuEntry* entries;
    uint32_t mouse;  // non-zero: the menu follows the mouse
    // Where the mouse was at the last update (640 x 480 screen): a mouse that has not moved
    // since leaves the cursor to the keys, so a pointer resting on an item does not pin it.
    float lastMouse[2];
};

struct MenuItem {
    uint32_t entryIndex;
    uint32_t kind;
    FrontendMenu* menu;
    union {
        int32_t entryId;  // kind 0
        struct {
            int32_t* value;
            int32_t minimum, maximum, step;
        } integer;  // kind 3
        struct {
            float* value;
            float minimum, maximum, step;
        } real;  // kind 4
        struct {
            float* value;
            float states[2];
        } toggle;  // kind 5
    };
    float ownValue;  // the value a toggle points at
};

struct FrontendMenu {
    int16_t tag;
    MenuStyle* style;
    MenuItem* items[MENU_MAX_ITEMS];
    PIP_PAGE* page;
    uint32_t count;
    uint32_t cursor;
};

// The style's defaults: white normal, a red selected, a faded disabled colour, no menu.
void MENU_initStyle(MenuStyle* style, int16_t tag, uint16_t navigation, MenuEntry* entries, uint32_t mouseRequest);
FrontendMenu* MENU_build(MenuStyle* style, PIP_PAGE* page);
MenuItem* MENU_current(FrontendMenu* menu);
MenuItem* MENU_select(MenuStyle* style, uint32_t index);
void MENU_reset(MenuStyle* style);
void MENU_update(MenuStyle* style, float dt);
// The item's LAY object on the menu's page, or null.
LayObject* MENU_itemObject(const MenuItem* item);
// The mouse on the 640 x 480 UI screen; false while the window has no size.
bool UI_mousePosition(float* x, float* y);
// Takes the mouse's place now as where it rests: the menu follows it once it moves from there.
void MENU_restMouse(MenuStyle* style);
// Destroys the items, last to first.
void WIDGETLIST_clear(FrontendMenu* menu);
// The items and the menu, the style's menu word cleared.
void MENU_destroy(MenuStyle* style);
