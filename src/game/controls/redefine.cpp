// The player's key redefinitions: redefine.bin, written by the control redefinition page, binds
// one key or mouse button to each of the page's rows. The file is the user's own data, so each
// record is checked before it touches an action.
#include <cstring>

#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "game/controls/controls.h"

const CONTROLS_NAME REDEFINE_ITEMS[REDEFINE_ROWS] = {
    {"forward_text", 34},     {"backward_text", 35},       {"left_text", 36},
    {"right_text", 37},       {"walk_shift_text", 53},     {"crouch_text", 63},
    {"cover_text", 56},       {"zoom_text", 55},           {"action_text", 54},
    {"pickup_text", 62},      {"throw_item_text", 59},     {"attack_text", 58},
    {"reload_text", 50},      {"next_weapon_text", 42},    {"previous_weapon_text", 43},
    {"weapon_1_text", 46},    {"weapon_2_text", 47},       {"weapon_3_text", 48},
    {"dual_weapon_text", 44}, {"holster_weapon_text", 45}, {"bullet_time_text", 57},
    {"pistol_whip_text", 52}, {"retort_kill_text", 51},
};

namespace {

constexpr size_t kRedefineRecordBytes = 8;
// Codes up to this one are the mouse's; the keys' start above it.
constexpr uint32_t kRedefineLastMouseCode = 8;

uint32_t redefineWord(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

int redefineActionOf(uint32_t item) {
    for (const CONTROLS_NAME& row : REDEFINE_ITEMS) {
        if (NAMEHASH_fromString(row.text) == item) return row.value;
    }
    return 0;
}

}  // namespace

int CONTROLS::ApplyRedefinitions(const uint8_t* data, size_t size) {
    int used = 0;
    for (size_t record = 0; record < REDEFINE_ROWS && (record + 1) * kRedefineRecordBytes <= size; ++record) {
        const uint8_t* at = data + record * kRedefineRecordBytes;
        const uint32_t item = redefineWord(at);
        const uint32_t code = redefineWord(at + 4);
        if (item == 0) break;
        const int id = redefineActionOf(item);
        if (id == 0) {
            DEBUG_printf("CONTROLS > redefine.bin record %u names no redefinable item (0x%08X), skipped\n",
                         static_cast<unsigned>(record), item);
            continue;
        }
        if (code >= CONTROLS_KEY_TABLE_SIZE) {
            DEBUG_printf("CONTROLS > redefine.bin record %u has key code %u, past the key table, skipped\n",
                         static_cast<unsigned>(record), code);
            continue;
        }
        INPUT_ACTION* action = Action(Pad(0), id);
        action->bindingCount = 1;
        action->codes[0] = code;
        action->devices[0] = code > kRedefineLastMouseCode ? CONTROLS_DEVICE_KEYBOARD : CONTROLS_DEVICE_MOUSE;
        ++used;
    }
    return used;
}

int REDEFINE_load() {
    if (!CONTROLS::IsKeyboardMode()) return 0;
    size_t size = 0;
    if (!FILE_exists("redefine.bin")) return 0;
    void* data = FILE_load("redefine.bin", 0, &size);
    if (data == nullptr) return 0;
    CONTROLS::ApplyRedefinitions(static_cast<const uint8_t*>(data), size);
    MEM_freeMemory(data);
    return 1;
}
