// The player's key redefinitions: redefine.bin, written by the control redefinition page, binds
// one key or mouse button to each of the page's rows. The file is the user's own data, so each
// record is checked before it touches an action.
#include <cstdio>
#include <string>

#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "game/controls/controls.h"
#include "platform/kernel/files.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/platform_folders.h"
#include "platform/little_endian.h"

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

// Codes up to this one are the mouse's; the keys' start above it.
constexpr uint32_t kRedefineLastMouseCode = 8;
// Room for every row and the zero record that ends the table.
constexpr int kRedefineDefaultRecords = 30;

struct RedefineDefault {
    uint32_t item;
    uint32_t code;
};

struct RedefineState {
    RedefineDefault defaults[kRedefineDefaultRecords];
    bool haveDefaults = false;
    // Why the file that stands there could not be read when last loaded: no save replaces it then,
    // since the player's keys it holds were never read and would be lost for good.
    std::string unreadable;
};

RedefineState g_redefine;
char g_redefinePath[MAX_PATH];

int redefineActionOf(uint32_t item) {
    for (const CONTROLS_NAME& row : REDEFINE_ITEMS) {
        if (NAMEHASH_fromString(row.text) == item) return row.value;
    }
    return 0;
}

}  // namespace

int CONTROLS::ApplyRedefinitions(const uint8_t* data, size_t size) {
    int used = 0;
    for (size_t record = 0; record < REDEFINE_ROWS && (record + 1) * REDEFINE_RECORD_BYTES <= size; ++record) {
        const uint8_t* at = data + record * REDEFINE_RECORD_BYTES;
        const uint32_t item = LE_getU32(at);
        const uint32_t code = LE_getU32(at + 4);
        if (item == 0) break;
        const int id = redefineActionOf(item);
        if (id == 0) {
            DEBUG_printf("CONTROLS > redefine.bin record %u names no redefinable item (0x%08X), skipped\n",
                         static_cast<unsigned>(record), item);
            continue;
        }
        if (code > REDEFINE_LAST_KEY_CODE) {
            DEBUG_printf("CONTROLS > redefine.bin record %u has key code %u, past the key names, skipped\n",
                         static_cast<unsigned>(record), code);
            continue;
        }
        if (REDEFINE_isReservedKey(code)) {
            // A file written before such keys were refused: the row keeps its key.
            DEBUG_printf(
                "CONTROLS > redefine.bin record %u binds key code %u, which the game keeps for itself, "
                "skipped\n",
                static_cast<unsigned>(record), code);
            continue;
        }
        REDEFINE_bind(Action(Pad(0), id), code);
        ++used;
    }
    return used;
}

void REDEFINE_bind(INPUT_ACTION* action, uint32_t code) {
    action->bindingCount = 1;
    action->codes[0] = code;
    action->devices[0] = code > kRedefineLastMouseCode ? CONTROLS_DEVICE_KEYBOARD : CONTROLS_DEVICE_MOUSE;
}

bool REDEFINE_isReservedKey(uint32_t code) {
    const uint8_t device = code > kRedefineLastMouseCode ? CONTROLS_DEVICE_KEYBOARD : CONTROLS_DEVICE_MOUSE;
    for (const int id : {ACTION_PAUSE, ACTION_SCREENSHOT}) {
        const INPUT_ACTION* action = CONTROLS::Action(CONTROLS::Pad(0), id);
        if (action == nullptr) continue;
        for (int32_t i = 0; i < action->bindingCount && i < CONTROLS_MAX_BINDINGS; ++i) {
            if (action->codes[i] == code && action->devices[i] == device) return true;
        }
    }
    return false;
}

const char* REDEFINE_path() {
    std::snprintf(g_redefinePath, sizeof g_redefinePath, "%s/redefine.bin", PLATFORM_getUserDataFolder());
    return g_redefinePath;
}

int REDEFINE_load() {
    if (!CONTROLS::IsKeyboardMode()) return 0;
    if (!g_redefine.haveDefaults) {
        for (int row = 0; row < REDEFINE_ROWS; ++row) {
            const INPUT_ACTION* action = CONTROLS::Action(CONTROLS::Pad(0), REDEFINE_ITEMS[row].value);
            g_redefine.defaults[row] = {NAMEHASH_fromString(REDEFINE_ITEMS[row].text),
                                        action->bindingCount > 0 ? action->codes[0] : 0u};
        }
        g_redefine.defaults[REDEFINE_ROWS] = {0, 0};
        g_redefine.haveDefaults = true;
    }
    const char* path = REDEFINE_path();
    PLATFORM_callerSaysWhyNot(path);
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Nothing there is the first run's keys; anything else that stands there keeps the
        // player's own keys from the game, and is said.
        g_redefine.unreadable = PLATFORM_fileReadProblem(path);
        if (!g_redefine.unreadable.empty())
            DEBUG_printf("CONTROLS > %s cannot be read: %s; the keys stay as they are\n", path,
                         g_redefine.unreadable.c_str());
        return 0;
    }
    g_redefine.unreadable.clear();
    // Records past the rows are never used: the file's length tells a whole file from a cut one.
    uint8_t data[REDEFINE_ROWS * REDEFINE_RECORD_BYTES];
    DWORD size = 0;
    const BOOL read = ReadFile(file, data, sizeof data, &size, nullptr);
    const DWORD total = GetFileSize(file, nullptr);
    CloseHandle(file);
    if (!read || total == INVALID_FILE_SIZE) return 0;
    return REDEFINE_applyFile(data, size, total);
}

int REDEFINE_applyFile(const uint8_t* data, size_t size, size_t total) {
    // A file cut short (a write that stopped, a full disk) still holds the keys of its whole
    // records; only the piece of the last one is left out, and said once.
    if (total % REDEFINE_RECORD_BYTES != 0) {
        DEBUG_printf(
            "CONTROLS > %s holds %zu bytes: its last record is cut short and left out, the %zu whole ones "
            "are read\n",
            REDEFINE_path(), total, total / REDEFINE_RECORD_BYTES);
    }
    CONTROLS::ApplyRedefinitions(data, size);
    return 1;
}

int REDEFINE_save(int rows) {
    if (!g_redefine.unreadable.empty()) {
        DEBUG_printf("CONTROLS > could not write %s (it could not be read: %s); the old file stays\n", REDEFINE_path(),
                     g_redefine.unreadable.c_str());
        return 0;
    }
    uint8_t data[REDEFINE_ROWS * REDEFINE_RECORD_BYTES];
    size_t size = 0;
    for (int row = 0; row < REDEFINE_ROWS && row < rows; ++row) {
        const INPUT_ACTION* action = CONTROLS::Action(CONTROLS::Pad(0), REDEFINE_ITEMS[row].value);
        LE_putU32(data + size, NAMEHASH_fromString(REDEFINE_ITEMS[row].text));
        LE_putU32(data + size + 4, action->codes[0]);
        size += REDEFINE_RECORD_BYTES;
    }
    // Written beside the file under a name of its own and given its name only once whole: a
    // failed write leaves the old keys, and a device or a FIFO at the name is refused untouched.
    const PLATFORM_FilePiece piece{data, size};
    if (const int failure = PLATFORM_saveFile(REDEFINE_path(), &piece, 1); failure != 0) {
        // Reading the old file back would undo the player's keys for this run too.
        DEBUG_printf("CONTROLS > could not write %s (%s); the old file stays\n", REDEFINE_path(),
                     PLATFORM_hostFileProblem(failure));
        return 0;
    }
    REDEFINE_load();
    return 1;
}

int REDEFINE_hasDefaults() {
    return g_redefine.haveDefaults ? 1 : 0;
}

void REDEFINE_applyDefaults() {
    if (!g_redefine.haveDefaults) return;
    for (const RedefineDefault& entry : g_redefine.defaults) {
        if (entry.item == 0) break;
        if (const int id = redefineActionOf(entry.item))
            REDEFINE_bind(CONTROLS::Action(CONTROLS::Pad(0), id), entry.code);
    }
}

void REDEFINE_reset() {
    g_redefine = RedefineState{};
}
