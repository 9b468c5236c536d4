/*
 * Turns the text of a car file into typed values and copies the few that a car keeps into its
 * CAR_RIG. The INI parser calls CAR_buildInfoSection, which switches the key handler on or off,
 * and CAR_buildInfoKey, which passes key lines to that handler, CAR_readBuildInfo; this finds the
 * key's row and writes to its slot in the current block. After parsing, model defaults replace
 * missing wheel values and the rig is filled. The steps share the block, its pointer and the
 * handler as globals, and the pointer is set only while a text is being read.
 */
#include "game/vehicles/car_buildinfo.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/ini_parse.h"
#include "base/text/name_hash.h"

namespace {

struct CarKeyRow {
    char type;
    uint32_t keyId;
};

// Table order matters only for the slots: each type's values are stored in the order of its rows.
constexpr CarKeyRow kCarKeyRows[CAR_BUILDINFO_ROWS] = {
    {'S', 0xde1033f6}, {'I', 0xd89f39fe}, {'I', 0x7c86a582}, {'F', 0xf873768d}, {'F', 0x466babb0}, {'F', 0x8fbe0ed6},
    {'F', 0xec610a09}, {'F', 0x052ad37c}, {'F', 0xcd7701ed}, {'V', 0xcf7f78df}, {'F', 0x52f95c8c}, {'F', 0x2804dd8c},
    {'F', 0x6a839e60}, {'F', 0xe8d75323}, {'V', 0xdcaf189f}, {'I', 0x5e4a5254}, {'I', 0xbc263ed5}, {'I', 0xf19d1ba8},
    {'I', 0x91c299df}, {'I', 0x88e83383}, {'F', 0x2a07edcd}, {'F', 0xaa6ea797}, {'F', 0x3f2d94bf}, {'F', 0xddb3374a},
    {'F', 0xb1244d0b}, {'F', 0x243b3283}, {'F', 0x6cf7481c}, {'F', 0xc7d3cf2d}, {'F', 0xc58b6d07}, {'F', 0x19ab1894},
    {'I', 0xeefd193e}, {'I', 0xee273aa6}, {'F', 0xb3ffecee}, {'F', 0x1d1f4bad}, {'F', 0xc7f94beb}, {'I', 0xa1702158},
    {'F', 0x786a7068}, {'F', 0x64dd82ff}, {'F', 0x9bd8f23f}, {'F', 0x03ef960f}, {'F', 0x78274c42}, {'F', 0xcaaf7355},
    {'F', 0x8cda9782}, {'F', 0xca851007}, {'F', 0x3df3aebd}, {'F', 0xcb7586c8}, {'F', 0xbcc90af3}, {'F', 0x47e4f874},
    {'F', 0xf8013f55}, {'F', 0x7c94913a}, {'F', 0x96807188}, {'F', 0x34604bf0}, {'F', 0xe9352c07}, {'F', 0x51599fed},
    {'F', 0xe1ed333e}, {'F', 0x54f5c22d}, {'F', 0xd1b6ffb8}, {'F', 0x711e6481}, {'F', 0x77131f0c}, {'F', 0xa1413a33},
    {'F', 0x3de6442d}, {'F', 0x83506ce7}, {'F', 0x90c1994e}, {'F', 0xb8ce9cf8}, {'F', 0xcf2b7580}, {'F', 0xd299cc4e},
    {'F', 0xd939818b}, {'I', 0x93aac06f}, {'I', 0xa7fd4bb3}, {'I', 0xe51b5a70}, {'I', 0x4c9a5803}, {'F', 0x2a88703e},
    {'F', 0x9b75948e}, {'F', 0xdef43541}, {'F', 0x571fe7de}, {'F', 0xf55695c2}, {'F', 0x174f74db}, {'F', 0x53bc6e84},
    {'F', 0x44b3043d}, {'I', 0xf16493fa}, {'F', 0xe5d51ed0}, {'F', 0xedaa3f2e}, {'F', 0x7cdd9a6a}, {'I', 0xc171309c},
    {'V', 0x5235bc6f}, {'I', 0xf3cb70ff}, {'V', 0x2f6606e6}, {'I', 0x02a857a1}, {'F', 0x38371f9a}, {'F', 0x6a0f8b8b},
    {'F', 0x905ed72f}, {'F', 0xec25e6d8}, {'F', 0xf1ff96aa}, {'F', 0xc7049cde}, {'T', 0xcc0034e2}, {'T', 0xe545611d},
    {'F', 0xf2735997}, {'S', 0xa63bdfc2}, {'S', 0x3a81c918}, {'S', 0x81b88632}, {'S', 0xf7f6f4fd}, {'S', 0x45f8ed4f},
};

// Each row's slot is the number of earlier rows of the same type: row 26 follows sixteen 'F' rows
// and gets float slot 16. Inserting or moving a row shifts later slots, and the CAR_BI_ROW_
// constants must be changed to match.
constexpr std::array<CAR_BUILDINFO_ROW, CAR_BUILDINFO_ROWS + 1> carBuildTable() {
    std::array<CAR_BUILDINFO_ROW, CAR_BUILDINFO_ROWS + 1> table{};
    uint32_t next[128] = {};
    for (int row = 0; row < CAR_BUILDINFO_ROWS; ++row) {
        const CarKeyRow& key = kCarKeyRows[row];
        table[row] = CAR_BUILDINFO_ROW{key.type, next[static_cast<int>(key.type)]++, key.keyId};
    }
    // Type 0 stops the search in CAR_readBuildInfo; without it an unknown key would run past the
    // end.
    table[CAR_BUILDINFO_ROWS] = CAR_BUILDINFO_ROW{0, 0, 0};
    return table;
}

constexpr auto kCarTable = carBuildTable();

constexpr uint32_t carTypeCount(char type) {
    uint32_t count = 0;
    for (const CarKeyRow& row : kCarKeyRows) count += row.type == type ? 1u : 0u;
    return count;
}
// Slots run from 0 to the count less one, so these equalities prove that each slot lies inside its
// array in CAR_BUILDINFO.
static_assert(carTypeCount('F') == CAR_BUILDINFO_FLOATS);
static_assert(carTypeCount('I') == CAR_BUILDINFO_INTEGERS);
static_assert(carTypeCount('S') == CAR_BUILDINFO_STRINGS);
static_assert(carTypeCount('V') == CAR_BUILDINFO_VECTORS);
static_assert(carTypeCount('T') == CAR_BUILDINFO_TABLES);
static_assert(kCarTable[CAR_BI_ROW_KIND].type == 'S' && kCarTable[CAR_BI_ROW_KIND].slot == 0);
static_assert(kCarTable[CAR_BI_ROW_FIRST_SOUND].type == 'S' && kCarTable[CAR_BI_ROW_FIRST_SOUND].slot == 1);
static_assert(kCarTable[CAR_BI_ROW_STARTS_AT_TENTH].type == 'F');

CAR_BUILDINFO g_carLastBlock = {};
CAR_BUILDINFO* g_carCurrentBlock = nullptr;
INI_CALLBACK g_carKeyHandler = nullptr;

// The row must be an 'F' row: the type is not checked, and the slot of another row would address
// an unrelated float.
float& carFloat(CAR_BUILDINFO* block, int row) {
    return block->floats[kCarTable[static_cast<size_t>(row)].slot];
}

float carNumber(const char* text) {
    return std::strtof(text, nullptr);
}

// strtol already stops at the limits of long, so the two tests matter where long is wider than 32
// bits. Either way 3000000000 gives 2147483647.
int32_t carInteger(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Zero, a negative value and a missing key all count as not given, so a file cannot ask for 0:
// 0.0005 is replaced, 0.3 stays.
void carDefault(float* value, float fallback) {
    if (*value < 0.001f) *value = fallback;
}

}  // namespace

const CAR_BUILDINFO_ROW* const CAR_buildInfoTable = kCarTable.data();

void CAR_RIG_init(CAR_RIG* rig) {
    rig->frontWheelRadius = 0.0f;
    rig->backWheelRadius = 0.0f;
}

int CAR_buildInfoSection(INI_WORK* line) {
    const char* name = line->count > 0 ? line->tokens[0] : "";
    // Another section sets the handler to null, so its keys are skipped even if their names match.
    // Keys ahead of the first section are skipped too.
    g_carKeyHandler = STRING_hashNoCase(0, name) == CAR_SECTION_ID ? CAR_readBuildInfo : nullptr;
    return 0;
}

int CAR_buildInfoKey(INI_WORK* line) {
    if (g_carKeyHandler != nullptr) g_carKeyHandler(line);
    return 0;
}

// Stores one key line. Unknown keys and known ones with the wrong number of values are ignored and
// leave the slot as it was; if a key comes twice, the last line with the right number counts.
int CAR_readBuildInfo(INI_WORK* line) {
    CAR_BUILDINFO* block = g_carCurrentBlock;
    if (block == nullptr || line->count < 1) return 0;
    const uint32_t keyId = STRING_hashNoCase(0, line->tokens[0]);
    const CAR_BUILDINFO_ROW* row = CAR_buildInfoTable;
    while (row->type != 0 && row->keyId != keyId) ++row;
    if (row->type == 0) return 0;
    const int values = line->count - 1;
    auto value = [line](int i) { return line->tokens[1 + i]; };
    switch (row->type) {
        case 'F':
            if (values == 1) block->floats[row->slot] = carNumber(value(0));
            break;
        case 'I':
            if (values == 1) block->integers[row->slot] = carInteger(value(0));
            break;
        case 'S':
            // A token holds up to 127 characters; the field keeps the first 63.
            if (values == 1) {
                char* field = block->strings[row->slot];
                // strncpy writes no terminator when the value has 63 characters or more, hence the
                // explicit one.
                std::strncpy(field, value(0), CAR_NAME_BYTES - 1);
                field[CAR_NAME_BYTES - 1] = '\0';
            }
            break;
        case 'V':
            if (values == 3) {
                VEC3& v = block->vectors[row->slot];
                v = VEC3{carNumber(value(0)), carNumber(value(1)), carNumber(value(2))};
            }
            break;
        case 'T':
            if (values == CAR_BUILDINFO_TABLE_VALUES) {
                for (int i = 0; i < CAR_BUILDINFO_TABLE_VALUES; ++i) block->tables[row->slot][i] = carNumber(value(i));
            }
            break;
        // The asserted type counts 72, 18, 6, 4 and 2 add up to all 102 rows, so no row of the
        // present table gets here; a new type letter without a case would.
        default:
            DEBUG_setAbortLocation("vehiclephysics", 216);
            DEBUG_abortPrintf("Dodgy typeChar in buildinfo table.\n");
    }
    return 0;
}

void CAR_readBuildInfoText(const char* text, size_t size, CAR_RIG* rig, const CAR_DEFAULTS* defaults) {
    CAR_BUILDINFO* block = &g_carLastBlock;
    // A key missing from this text must read as 0, not as the value the previous car left.
    std::memset(block, 0, sizeof *block);
    carFloat(block, CAR_BI_ROW_STARTS_AT_TENTH) = 0.1f;
    g_carCurrentBlock = block;
    g_carKeyHandler = nullptr;
    INI_parseBuffer(text, size, CAR_buildInfoSection, CAR_buildInfoKey);
    g_carKeyHandler = nullptr;

    // Done after parsing so that the file's own values win. Without a front radius key the slot is
    // 0 and takes radii[0]; a radius of 0.31 stays. Null defaults leave such slots as they are.
    if (defaults != nullptr) {
        carDefault(&carFloat(block, CAR_BI_ROW_WHEELBASE), defaults->wheelbase);
        carDefault(&carFloat(block, CAR_BI_ROW_FRONT_TRACK), defaults->frontTrack);
        carDefault(&carFloat(block, CAR_BI_ROW_BACK_TRACK), defaults->backTrack);
        carDefault(&carFloat(block, CAR_BI_ROW_FRONT_WHEEL_RADIUS), defaults->radii[0]);
        carDefault(&carFloat(block, CAR_BI_ROW_BACK_WHEEL_RADIUS), defaults->radii[1]);
        carDefault(&carFloat(block, CAR_BI_ROW_FRONT_WHEEL_WIDTH), defaults->lengths[0]);
        carDefault(&carFloat(block, CAR_BI_ROW_BACK_WHEEL_WIDTH), defaults->lengths[1]);
    }
    // The values are copied, so the rig does not depend on the block, which the next reading
    // overwrites. partNodes is not touched here.
    rig->frontWheelRadius = carFloat(block, CAR_BI_ROW_FRONT_WHEEL_RADIUS);
    rig->backWheelRadius = carFloat(block, CAR_BI_ROW_BACK_WHEEL_RADIUS);
    rig->topSpeed = carFloat(block, CAR_BI_ROW_TOP_SPEED);
    rig->speedFactor = carFloat(block, CAR_BI_ROW_SPEED_FACTOR);
    rig->wheelbase = carFloat(block, CAR_BI_ROW_WHEELBASE);
    rig->frontTrack = carFloat(block, CAR_BI_ROW_FRONT_TRACK);
    rig->backTrack = carFloat(block, CAR_BI_ROW_BACK_TRACK);
    const char* kind = block->strings[kCarTable[CAR_BI_ROW_KIND].slot];
    rig->helicopter = STRING_hashNoCase(0, kind) == CAR_HELICOPTER_KIND_ID ? 1u : 0u;
    for (int i = 0; i < CAR_SOUND_NAMES; ++i) {
        // Rows 97 to 101 have string slots 1 to 5 and fill sound names 0 to 4. All 64 bytes are
        // copied, terminator included.
        std::memcpy(rig->soundNames[i], block->strings[kCarTable[CAR_BI_ROW_FIRST_SOUND + i].slot], CAR_NAME_BYTES);
    }
    g_carCurrentBlock = nullptr;
}

void CAR_readBuildInfoFile(const char* fileName, CAR_RIG* rig, const CAR_DEFAULTS* defaults) {
    size_t size = 0;
    char* text = static_cast<char*>(FILE_load(fileName, 0x20000, &size));
    if (text == nullptr) {
        // Without a file the wheel geometry still comes from the model, as for a file without keys:
        // a record left at zero would stand all four wheels on one point, and a car on a path
        // would take its heading from two equal points and be drawn squashed to nothing.
        if (defaults != nullptr) CAR_readBuildInfoText("", 0, rig, defaults);
        return;
    }
    CAR_readBuildInfoText(text, size, rig, defaults);
    // Nothing points into the text any more: its strings were copied to the block and from there
    // to the rig.
    MEM_freeMemory(text);
}

// The result points at the shared block, so the next reading changes what a caller sees through
// it.
const CAR_BUILDINFO* CAR_lastBuildInfo() {
    return &g_carLastBlock;
}
