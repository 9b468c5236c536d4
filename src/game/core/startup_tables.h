// The vocabulary tables built before main() runs: name ids of the words that
// INI readers and UI code compare against, small {name id, text} tables, and
// the library version records. Nothing here reads files.
#pragma once

#include <cstddef>
#include <cstdint>

// A table of names and their name ids, in the listed order.
struct STARTUP_NAME_TABLE {
    const char* const* names;
    const uint32_t* ids;
    size_t count;
};

// Index of the name id in the table, or -1.
int32_t STARTUP_findName(const STARTUP_NAME_TABLE& table, uint32_t id);

extern const STARTUP_NAME_TABLE STARTUP_PAGE_NAMES;  // front-end and in-game pages
extern const STARTUP_NAME_TABLE STARTUP_MENU_ITEM_KINDS;
extern const STARTUP_NAME_TABLE STARTUP_LAYOUT_OBJECT_KINDS;
extern const STARTUP_NAME_TABLE STARTUP_SCREEN_SCRIPT_KEYS;
extern const STARTUP_NAME_TABLE STARTUP_PALETTE_KEYS;
extern const STARTUP_NAME_TABLE STARTUP_PAD_BUTTONS;
extern const STARTUP_NAME_TABLE STARTUP_THROWN_WEAPONS;
extern const STARTUP_NAME_TABLE STARTUP_PRIMITIVE_KINDS;
extern const STARTUP_NAME_TABLE STARTUP_CONSTRAINT_KINDS;
extern const STARTUP_NAME_TABLE STARTUP_MODIFIER_NAMES;

// Pickup names of entity files and the kind each gives.
struct STARTUP_PICKUP_KIND {
    uint32_t id;
    const char* name;
    const char* kind;
};
extern const STARTUP_PICKUP_KIND STARTUP_PICKUP_KINDS[16];

// Single words: the water material, the player's name, the global level folder.
extern const uint32_t STARTUP_WATER_ID;
extern const uint32_t STARTUP_PLAYER_ID;
extern const uint32_t STARTUP_GLOBAL_FOLDER_ID;
