/*
 * Pairs fixed word lists with their name ids so that a word read elsewhere can be matched by
 * number. STARTUP_TABLE builds each list's ids at compile time and publishes both arrays as one
 * table, which STARTUP_findName searches. The version records differ: they are registered by a
 * constructor that runs during static initialisation.
 */
#include "game/core/startup_tables.h"

#include "base/system/version.h"
#include "base/text/name_hash.h"

#include <array>

namespace {

// N is deduced from the word list, so the ids have the same length and order as the names.
template <size_t N>
constexpr std::array<uint32_t, N> startupTableIds(const char* const (&names)[N]) {
    std::array<uint32_t, N> ids{};
    for (size_t i = 0; i < N; ++i) ids[i] = NAMEID(names[i]);
    return ids;
}

}  // namespace

// The two arrays are static, so the pointers kept in the table stay valid for the whole run. The
// table itself is const and would be private to this file, had the header not declared it extern
// first.
#define STARTUP_TABLE(table, ...)                                       \
    static constexpr const char* const table##_TEXTS[] = {__VA_ARGS__}; \
    static constexpr auto table##_IDS = startupTableIds(table##_TEXTS); \
    const STARTUP_NAME_TABLE table = {table##_TEXTS, table##_IDS.data(), table##_IDS.size()};

// A word's position is the number STARTUP_findName returns: "Main" gives 2. A word put in the
// middle of a list shifts the numbers of those after it.
STARTUP_TABLE(STARTUP_PAGE_NAMES, "Orbelle", "Language", "Main", "LevelSelect", "Profile", "Options", "AudioOptions",
              "ControlOptions", "DifficultyOptions", "PerformanceOptions", "ControlRedefine", "Level_Select", "HUD",
              "PAUSE")
STARTUP_TABLE(STARTUP_MENU_ITEM_KINDS, "none", "menu", "button", "bool", "value", "string", "slider", "range",
              "submenu", "back", "accept", "cancel")
STARTUP_TABLE(STARTUP_LAYOUT_OBJECT_KINDS, "MULT_SHAPES", "SHAPE", "TEXT_EX", "RECTANGLE", "PIP", "OBJECT", "SUBTYPE",
              "SUBSHAPE", "KEYFRAME", "TIMELINE", "KEYFRAME_OBJECT", "UNKNOWN")
STARTUP_TABLE(STARTUP_SCREEN_SCRIPT_KEYS, "layfilename", "numlayfiles", "start", "frontend", "screen", "widget")
STARTUP_TABLE(STARTUP_PALETTE_KEYS, "PALETTE", "CONFIG")
STARTUP_TABLE(STARTUP_PAD_BUTTONS, "DL", "DR", "DU", "DD", "START", "SELECT", "L1", "R1", "O", "X", "S", "T", "L2",
              "R2", "LTHUMB", "RTHUMB", "LAL", "LAR", "LAU", "LAD", "RAL", "RAR", "RAU", "RAD")
STARTUP_TABLE(STARTUP_THROWN_WEAPONS, "grenade", "molotov", "pipebomb")
STARTUP_TABLE(STARTUP_PRIMITIVE_KINDS, "BOX", "CAPSULE", "SPHERE")
STARTUP_TABLE(STARTUP_CONSTRAINT_KINDS, "main", "body", "hinge", "universal")
// The last three repeat: the projector receivers are looked up by a second copy.
STARTUP_TABLE(STARTUP_MODIFIER_NAMES, "SKIN_PSP", "SKIN_PS2", "PROJRCVR_PS2", "PROJRCVR_PS2_RENDER", "SKIN_D3D",
              "PROJRCVR_0_D3D", "PROJRCVR_1_D3D", "PROJRCVR_2_D3D", "OVERLAY_D3D", "BUMPMAP_1_D3D", "PROJRCVR_0_D3D",
              "PROJRCVR_1_D3D", "PROJRCVR_2_D3D")

#undef STARTUP_TABLE

namespace {

// The library version records, registered before main() runs.
struct StartupVersionRecords {
    // Runs as g_startupVersionRecords is constructed; its order against static objects in other
    // source files is not fixed.
    StartupVersionRecords() {
        SYS_addVersion("Base", "1.0.0.0 2026-12-01", 0x01000000u,
                       "Base library: memory, messages, files, input, sound");
        SYS_addVersion("Video", "1.0.0.0 2026-12-01", 0x01000000u, "Video textures and the movie player");
        SYS_addVersion("LMLib", "1.0.0.0 2026-12-01", 0x01000000u, "Lumora Engine");
    }
} g_startupVersionRecords;

}  // namespace

// Takes the name once and uses it for both the id and the text, so the two cannot differ.
#define PICKUP(name, kind) \
    { NAMEID(name), name, kind }
// Several names may give one kind: "ammo beretta" and "ammo silenced" both give AMMO_BERETTA.
// There is no closing null row, so loops must use the size 16, which the header repeats; a new row
// needs both changed.
const STARTUP_PICKUP_KIND STARTUP_PICKUP_KINDS[16] = {
    PICKUP("ammo beretta", "AMMO_BERETTA"), PICKUP("ammo silenced", "AMMO_BERETTA"),
    PICKUP("ammo DEAGLE", "AMMO_DEAGLE"),   PICKUP("ammo Sw357", "AMMO_SW357"),
    PICKUP("ammo Ak47", "AMMO_AK47"),       PICKUP("ammo Coltm16", "AMMO_COLTM16"),
    PICKUP("ammo sniper", "AMMO_SNIPER"),   PICKUP("ammo Mac10", "AMMO_MAC10"),
    PICKUP("ammo UZI", "AMMO_UZI"),         PICKUP("ammo mossberg", "AMMO_MOSSBERG"),
    PICKUP("ammo sawnoff", "AMMO_SAWNOFF"), PICKUP("25 health", "HEALTH_BIG"),
    PICKUP("small Health", "HEALTH_BIG"),   PICKUP("big Health", "HEALTH_BIG"),
    PICKUP("small Armour", "ARMOR_SMALL"),  PICKUP("big Armour", "ARMOR_SMALL"),
};
#undef PICKUP

const uint32_t STARTUP_WATER_ID = NAMEID("WATER");
const uint32_t STARTUP_PLAYER_ID = NAMEID("Player1");
const uint32_t STARTUP_GLOBAL_FOLDER_ID = NAMEID("global");

// The first match wins. In STARTUP_MODIFIER_NAMES "PROJRCVR_0_D3D" stands at 5 and 10, and its id
// gives 5.
int32_t STARTUP_findName(const STARTUP_NAME_TABLE& table, uint32_t id) {
    for (size_t i = 0; i < table.count; ++i) {
        if (table.ids[i] == id) return static_cast<int32_t>(i);
    }
    // Not a valid index, so callers must test for it before they use the result on names or ids.
    return -1;
}
