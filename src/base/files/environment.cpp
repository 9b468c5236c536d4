/*
 * Keeps a fixed-capacity table of named strings, expands $(NAME) references in paths from it, and
 * holds one global record of title and locale settings. Each value lives in a row of one flat
 * block, and the name table maps the upper-cased name to pointers into that row. Resolving a path
 * runs expansion passes through stack buffers until no macro is left, then hands the text to
 * PATH_normalize. Sizes must be set before ENV_open, because row addresses are computed from them.
 * The module takes no lock of its own, so changes must not overlap with lookups.
 */
#include "base/files/environment.h"

#include "base/files/file.h"
#include "base/files/file_device.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/name_table.h"
#include "platform/ascii_case.h"

#include <cstring>

namespace {

constexpr uint32_t kSizesSet = 1;
// Set by ENV_open even when a size is 0 and nothing was allocated, so an open environment can
// still have null names and strings.
constexpr uint32_t kOpened = 2;

struct EnvState {
    uint32_t flags;
    uint32_t maxEntries;
    uint32_t nameSize;
    uint32_t valueSize;
    // Goes up only once the name table has taken an entry. It is not the index of the next free
    // row, since removals leave holes.
    uint32_t count;
    NAMETABLE* names;
    char* strings;  // maxEntries rows of nameSize + valueSize bytes; a row is free when its first byte is 0
};

// The static values equal what ENV_reset sets, so ENV_open also works when no reset came before
// it.
EnvState g_env = {kSizesSet, ENV_DEFAULT_ENTRIES, ENV_DEFAULT_NAME_SIZE, ENV_DEFAULT_VALUE_SIZE, 0, nullptr, nullptr};

// The first column is searched, not used as an index: code 6 (USA) stands at index 10. Rows may
// therefore be in any order, but ENV_getRegionTable hands them out in this one.
constexpr ENV_REGION_ROW kRegions[] = {
    {0, 0, ENV_TV_PAL, "UK", "European", "PAL"},         {1, 0, ENV_TV_PAL, "France", "European", "PAL"},
    {2, 0, ENV_TV_PAL, "Germany", "European", "PAL"},    {3, 0, ENV_TV_PAL, "Italy", "European", "PAL"},
    {4, 0, ENV_TV_PAL, "Spain", "European", "PAL"},      {7, 2, ENV_TV_NTSC, "Japan", "Japanese", "NTSC"},
    {8, 3, ENV_TV_NTSC, "Korea", "Korean", "NTSC"},      {9, 4, ENV_TV_PAL, "Australia", "Australasia", "PAL"},
    {11, 0, ENV_TV_PAL, "Portugal", "European", "PAL"},  {10, 0, ENV_TV_PAL, "Dutch", "European", "PAL"},
    {6, 1, ENV_TV_NTSC, "USA", "North America", "NTSC"}, {5, 0, ENV_TV_PAL, "Russia", "European", "PAL"},
    {12, 5, ENV_TV_NTSC, "Unknown", "Unknown", "NTSC"},
};

ENV_APPINFO g_app = {};

bool isOpen() {
    return (g_env.flags & kOpened) != 0;
}

// Widened before the addition, so the sum and the products built on it are computed in size_t. The
// default sizes give 32 + 128 = 160 bytes.
size_t rowSize() {
    return size_t{g_env.nameSize} + g_env.valueSize;
}

// With the default sizes row 3 starts at byte 480 and its value at byte 512. This holds only while
// the sizes are those the block was allocated with.
char* rowAt(uint32_t i) {
    return g_env.strings + i * rowSize();
}

// Upper-cases a name into buffer (ENV_MAX_NAME_SIZE bytes); false when it is too long for the
// environment's names. Each caller has its own buffer, so lookups from several threads do not meet.
bool upperName(const char* name, char* buffer) {
    const size_t length = strnlen(name, ENV_MAX_NAME_SIZE);
    // nameSize counts the terminator, so a size of 32 takes names of up to 31 characters. The
    // second test keeps the copy within the caller's buffer.
    if (length >= g_env.nameSize || length >= ENV_MAX_NAME_SIZE) return false;
    // Runs up to and including length, so the terminator is copied as well.
    for (size_t i = 0; i <= length; ++i) {
        buffer[i] = PLATFORM_toUpperAscii(name[i]);
    }
    return true;
}

NAMETABLE_SLOT* findSlot(const char* upper) {
    // The table is null in an environment that was opened with a size of 0; each lookup then finds
    // nothing.
    if (g_env.names == nullptr) return nullptr;
    return NAMETABLE_findKeys(g_env.names, upper, nullptr);
}

// One pass; truncated is set when text or a value was dropped for want of room.
bool expandOnce(const char* input, char* output, bool* truncated) {
    bool seen = false;
    size_t length = 0;
    const char* p = input != nullptr ? input : "";
    while (*p != '\0') {
        if (p[0] == '$' && p[1] == '(') {
            // Set for unknown names too: the result says that a macro was met, not that one was
            // replaced. expandAll relies on this to run one more pass over the new text.
            seen = true;
            const char* nameStart = p + 2;
            const char* close = nameStart;
            while (*close != '\0' && *close != ')' && close - nameStart < static_cast<ptrdiff_t>(ENV_PATH_SIZE)) {
                ++close;
            }
            if (*close != ')') {
                // Text before the unclosed "$(" is kept and the rest left out, so "a$(b" gives
                // "a".
                output[length] = '\0';
                *truncated = *close != '\0';
                return false;
            }
            char name[ENV_PATH_SIZE];
            const size_t nameLength = static_cast<size_t>(close - nameStart);
            std::memcpy(name, nameStart, nameLength);
            name[nameLength] = '\0';
            // An unknown name and one too long for the table both give null and expand to nothing:
            // "a$(NOPE)b" becomes "ab".
            if (const char* value = ENV_getValue(name)) {
                const size_t valueLength = std::strlen(value);
                // The strict comparison leaves a byte for the terminator: after 250 bytes a value
                // of 9 still fits and one of 10 does not. A value is dropped whole, never cut.
                if (length + valueLength < ENV_PATH_SIZE) {
                    std::memcpy(output + length, value, valueLength);
                    length += valueLength;
                } else {
                    *truncated = true;
                }
            }
            // The inserted value is not scanned in this pass. Macros inside it are found by the
            // next pass, which reads this output as its input.
            p = close + 1;
            continue;
        }
        // Index ENV_PATH_SIZE - 1 is kept for the terminator written after the loop.
        if (length >= ENV_PATH_SIZE - 1) {
            *truncated = true;
            break;
        }
        output[length++] = *p++;
    }
    output[length] = '\0';
    return seen;
}

// Every pass into output (ENV_PATH_SIZE bytes); false when macros are still left after the last.
bool expandAll(const char* path, char* output, bool* truncated) {
    // Two buffers take turns because a pass reads what the last one wrote. Expanding in place
    // would overwrite text not read yet whenever a value is longer than its macro.
    char buffers[2][ENV_PATH_SIZE];
    const char* source = path != nullptr ? path : "";
    bool done = false;
    int pass = 0;
    for (;; ++pass) {
        char* target = buffers[pass & 1];
        const bool more = expandOnce(source, target, truncated);
        source = target;
        // Truncation also counts as done, since further passes could not bring the lost text back.
        // Callers must therefore test truncated as well as the result.
        if (!more || *truncated) {
            done = true;
            break;
        }
        // The last pass allowed is number 15, counted from 0. As a pass without macros has to
        // confirm the end, at most 15 passes can replace something in a path that succeeds.
        if (pass + 1 >= ENV_MAX_PASSES) break;
    }
    std::memcpy(output, source, std::strlen(source) + 1);
    return done;
}

char* resolve(const char* path, char* output, const char* directory) {
    char source[ENV_PATH_SIZE];
    bool truncated = false;
    if (!expandAll(path, source, &truncated)) {
        DEBUG_printf(
            "ENV_resolvePath(): \"%.80s\" still holds macros after %d passes (a macro that "
            "names itself?)\n",
            path, ENV_MAX_PASSES);
        // A refused path leaves an empty string behind, so a caller that overlooks the null result
        // still reads terminated text.
        output[0] = '\0';
        return nullptr;
    }
    if (truncated) {
        DEBUG_printf("ENV_resolvePath(): \"%.80s\" is too long once its macros are expanded\n", path);
        output[0] = '\0';
        return nullptr;
    }
    // A null directory means that no current directory is applied. The returned end pointer serves
    // only as the sign of success; callers get the start of output.
    char* end = PATH_normalize(output, ENV_PATH_SIZE, source, directory);
    if (end == nullptr) {
        DEBUG_printf("ENV_resolvePath(): \"%.80s\" is too long (at most %d characters)\n", path,
                     static_cast<int>(ENV_PATH_SIZE - 1));
    }
    return end == nullptr ? nullptr : output;
}

// A code without a row counts as NTSC: 9 (Australia) gives PAL, 6 (USA) gives NTSC, and so does
// 99.
uint32_t tvOfTerritory(uint32_t territory) {
    const ENV_REGION_ROW* row = ENV_findRegionRow(territory);
    return row != nullptr ? row->tvStandard : ENV_TV_NTSC;
}

}  // namespace

// Pointers obtained earlier from ENV_getValue and ENV_nextEntry must not be used after this, as
// they point into the memory given back here.
void ENV_reset() {
    // A reset of an open environment (a second start-up) gives its tables back first.
    if (g_env.names != nullptr) NAMETABLE_destroy(g_env.names);
    if (g_env.strings != nullptr) MEM_freeMemory(g_env.strings);
    g_env.names = nullptr;
    g_env.strings = nullptr;
    g_env.flags = kSizesSet;
    g_env.maxEntries = ENV_DEFAULT_ENTRIES;
    g_env.nameSize = ENV_DEFAULT_NAME_SIZE;
    g_env.valueSize = ENV_DEFAULT_VALUE_SIZE;
    g_env.count = 0;
}

// Call this only while the environment is closed: the row arithmetic reads these fields directly,
// while the block keeps the size it was allocated with. ENV_close restores the defaults, so custom
// sizes must be handed over again before each reopening.
void ENV_setSizes(uint32_t entries, uint32_t valueSize, uint32_t nameSize) {
    g_env.maxEntries = entries;
    g_env.valueSize = valueSize;
    // Lookups upper-case names into stack buffers of ENV_MAX_NAME_SIZE bytes, so a request for 300
    // becomes 256.
    g_env.nameSize = nameSize > ENV_MAX_NAME_SIZE ? ENV_MAX_NAME_SIZE : nameSize;
    g_env.flags |= kSizesSet;
}

void ENV_open() {
    // A second open keeps the table and its values.
    if (isOpen()) return;
    g_env.count = 0;
    if (g_env.maxEntries != 0 && g_env.nameSize != 0 && g_env.valueSize != 0) {
        g_env.names = NAMETABLE_create(g_env.maxEntries, 0);
        if (g_env.names == nullptr) {
            DEBUG_setAbortLocation("Benvironment", __LINE__);
            DEBUG_abortPrintf("ENV_open(): Unable to create the name table for %u entries\n", g_env.maxEntries);
        }
        // The default sizes give 160 * 50 = 8000 bytes.
        const size_t bytes = rowSize() * g_env.maxEntries;
        g_env.strings = static_cast<char*>(MEM_alloc(bytes, 0));
        if (g_env.strings == nullptr) {
            DEBUG_setAbortLocation("Benvironment", __LINE__);
            DEBUG_abortPrintf("ENV_open(): Unable to alloc %d bytes of memory for the string table\n",
                              static_cast<int>(bytes));
        }
        // The zero fill marks each row as free, which is what the search in ENV_setValue looks
        // for.
        std::memset(g_env.strings, 0, bytes);
    }
    g_env.flags |= kOpened;
}

void ENV_close() {
    ENV_reset();
}

int ENV_isOpen() {
    return isOpen() ? 1 : 0;
}

uint32_t ENV_count() {
    return g_env.count;
}

// The result points into the row itself, not at a copy. Setting the same name again changes the
// text under the pointer, and removing the name clears it.
const char* ENV_getValue(const char* name) {
    if (!isOpen() || name == nullptr) return nullptr;
    char upper[ENV_MAX_NAME_SIZE];
    if (!upperName(name, upper)) return nullptr;
    NAMETABLE_SLOT* slot = findSlot(upper);
    return slot != nullptr ? static_cast<const char*>(slot->value) : nullptr;
}

int ENV_setValue(const char* name, const char* value) {
    // An empty name would put 0 in the first byte of its row, which is the mark of a free row.
    if (name == nullptr || name[0] == '\0') return ENV_EMPTY_NAME;
    if (!isOpen() || g_env.strings == nullptr) return ENV_FULL;
    char upper[ENV_MAX_NAME_SIZE];
    if (!upperName(name, upper)) return ENV_NAME_TOO_LONG;
    if (value == nullptr) value = "";
    // The scan stops at valueSize, so an overlong value is not read to its end. A size of 128
    // takes at most 127 characters.
    const size_t valueLength = strnlen(value, g_env.valueSize);
    if (valueLength >= g_env.valueSize) return ENV_VALUE_TOO_LONG;

    if (NAMETABLE_SLOT* slot = findSlot(upper)) {
        // Replacing needs no second row, so it works in a full table too.
        std::memcpy(static_cast<char*>(slot->value), value, valueLength + 1);
        return ENV_DONE;
    }
    if (g_env.count >= g_env.maxEntries) return ENV_FULL;
    char* row = nullptr;
    // Takes the first free row, so holes left by removals are used again.
    for (uint32_t i = 0; i < g_env.maxEntries && row == nullptr; ++i) {
        if (rowAt(i)[0] == '\0') row = rowAt(i);
    }
    if (row == nullptr) return ENV_FULL;
    // The row is filled before the insertion because the table is given pointers to it as key and
    // value; ENV_removeValue later finds the row again through the key.
    std::memcpy(row, upper, std::strlen(upper) + 1);
    char* rowValue = row + g_env.nameSize;
    std::memcpy(rowValue, value, valueLength + 1);
    if (NAMETABLE_insertKeys(g_env.names, row, nullptr, rowValue) == nullptr) {
        const uint32_t status = g_env.names->status;
        // Clearing the row makes it free again, so a refused insertion costs no space.
        std::memset(row, 0, rowSize());
        return status == NAMETABLE_FULL ? ENV_FULL : ENV_TABLE_FAILED;
    }
    ++g_env.count;
    return ENV_DONE;
}

int ENV_removeValue(const char* name) {
    if (name == nullptr) return ENV_NOT_FOUND;
    char upper[ENV_MAX_NAME_SIZE];
    if (!upperName(name, upper)) return ENV_NAME_TOO_LONG;
    if (!isOpen()) return ENV_NOT_FOUND;
    NAMETABLE_SLOT* slot = findSlot(upper);
    if (slot == nullptr) return ENV_NOT_FOUND;
    // The key was inserted as a pointer to the start of its row, so it leads back to the row. It
    // is read before the slot is given up.
    char* row = const_cast<char*>(slot->key);
    const uint32_t status = NAMETABLE_removeSlot(g_env.names, slot);
    // Cleared only after the removal, so the key text is intact while the table works on it.
    std::memset(row, 0, rowSize());
    if (status == NAMETABLE_DONE || status == NAMETABLE_REBUILD) --g_env.count;
    if (status == NAMETABLE_REBUILD) {
        // When the rebuild yields null the old table stays in use.
        if (NAMETABLE* rebuilt = NAMETABLE_rebuild(g_env.names, g_env.maxEntries)) g_env.names = rebuilt;
    }
    return ENV_DONE;
}

// The values in all rows have the same room, so a stored source fits any target without a length
// test. Naming one macro twice succeeds and copies nothing.
int ENV_copyValue(const char* from, const char* to) {
    const char* source = ENV_getValue(from);
    const char* target = ENV_getValue(to);
    if (source == nullptr || target == nullptr) return 0;
    if (source != target) std::memmove(const_cast<char*>(target), source, std::strlen(source) + 1);
    return 1;
}

// The cookie is the address of a slot, and the next index comes from its distance to the first
// slot. Removing a macro may swap the table, so an iteration must start over after a removal.
const void* ENV_nextEntry(const void* previous, const char** name, const char** value) {
    if (!isOpen() || g_env.names == nullptr || g_env.names->slots == nullptr) return nullptr;
    NAMETABLE* table = g_env.names;
    uint32_t i = 0;
    if (previous != nullptr) i = static_cast<uint32_t>(static_cast<const NAMETABLE_SLOT*>(previous) - table->slots) + 1;
    // mask is the highest slot index, hence the <=. Entries come in slot order, not in the order
    // they were defined.
    for (; i <= table->mask; ++i) {
        const NAMETABLE_SLOT& slot = table->slots[i];
        if (!NAMETABLE_isLive(slot)) continue;
        if (name != nullptr) *name = slot.key;
        if (value != nullptr) *value = static_cast<const char*>(slot.value);
        return &slot;
    }
    return nullptr;
}

bool ENV_expandMacros(const char* input, char* output) {
    bool truncated = false;
    // The truncation flag is dropped here, so the result does not tell whether text was lost.
    return expandOnce(input, output, &truncated);
}

bool ENV_expandAllMacros(const char* input, char* output) {
    bool truncated = false;
    // Both tests are needed because expandAll reports true for a truncated text. On false, output
    // still holds what the last pass produced.
    return expandAll(input, output, &truncated) && !truncated;
}

char* ENV_resolvePath(const char* path, char* output) {
    // A layer shut down since this thread last named a file restarts first: the thread's directory
    // (kept in its record across the shutdown) and the start directory are then read anew.
    if (!FILE_isInitialised()) FILE_init();
    return resolve(path, output, FILE_threadCurrentDirectory());
}

char* ENV_resolvePathNoDirectory(const char* path, char* output) {
    return resolve(path, output, nullptr);
}

// --- Region and title ---------------------------------------------------------------

const ENV_REGION_ROW* ENV_findRegionRow(uint32_t territory) {
    for (const ENV_REGION_ROW& row : kRegions) {
        if (row.territory == territory) return &row;
    }
    return nullptr;
}

const ENV_REGION_ROW* ENV_getRegionTable(uint32_t* rowCount) {
    if (rowCount != nullptr) *rowCount = sizeof kRegions / sizeof kRegions[0];
    return kRegions;
}

void SYS_initAppInfo(uint32_t localeTerritory) {
    g_app = ENV_APPINFO{};
    // Code 12 and codes without a row end alike, with region 5 and NTSC, while territory and
    // language keep the code as given.
    const ENV_REGION_ROW* row = localeTerritory != ENV_TERRITORY_UNKNOWN ? ENV_findRegionRow(localeTerritory) : nullptr;
    g_app.region = row != nullptr ? row->region : ENV_REGION_UNKNOWN;
    g_app.tvStandard = row != nullptr ? row->tvStandard : ENV_TV_NTSC;
    g_app.territory = localeTerritory;
    g_app.language = localeTerritory;
    g_app.options[0] = 2;
    g_app.options[1] = 1;
    g_app.title = ENV_DEFAULT_TITLE;
    g_app.flags |= 1;
}

void ENV_setRegion(const ENV_REGION_SETTINGS* settings) {
    if (settings == nullptr) return;
    // Title and the two words are replaced without an ENV_KEEP test, so a null title removes the
    // earlier one. The pointer is stored, not the text, which must outlive its use here.
    g_app.title = settings->title;
    g_app.settingsWord = settings->settingsWord;
    g_app.lastWord = settings->lastWord;
    if (settings->region != ENV_KEEP) g_app.region = settings->region;
    if (settings->territory != ENV_KEEP) g_app.territory = settings->territory;
    if (settings->language != ENV_KEEP) g_app.language = settings->language;
    // Must follow the territory assignment, since ENV_KEEP derives the standard from the stored
    // territory: territory 2 with standard 15 gives PAL.
    ENV_setTvStandard(settings->tvStandard);
    g_app.flags |= 2;
}

void ENV_applyStoredRegion(const uintptr_t* storedWords) {
    if (storedWords == nullptr) return;
    auto word = [storedWords](int i) { return static_cast<uint32_t>(storedWords[i]); };
    // Word 0 keeps its full width because it carries a pointer; the others are narrowed to 32
    // bits. The order here must match the members of ENV_REGION_SETTINGS.
    const ENV_REGION_SETTINGS settings{reinterpret_cast<const char*>(storedWords[0]),
                                       word(1),
                                       word(2),
                                       word(3),
                                       word(4),
                                       word(5),
                                       {word(6), word(7)},
                                       word(8)};
    ENV_setRegion(&settings);
}

void ENV_clearRegion() {
    // The title becomes null and the codes 0, which the region table lists as UK rather than as
    // unknown.
    g_app = ENV_APPINFO{};
}

const ENV_APPINFO* ENV_getAppInfo() {
    return &g_app;
}

void ENV_setTvStandard(uint32_t value) {
    // Derived once, at the call: a later ENV_setTerritory does not change the stored standard.
    g_app.tvStandard = value == ENV_KEEP ? tvOfTerritory(g_app.territory) : value;
}

const char* ENV_getLanguageName() {
    const ENV_REGION_ROW* row = ENV_findRegionRow(g_app.language);
    return row != nullptr ? row->territoryName : nullptr;
}

const char* ENV_getTitle() {
    return g_app.title;
}
void ENV_setTitle(const char* title) {
    g_app.title = title;
}
uint32_t ENV_getSettingsWord() {
    return g_app.settingsWord;
}
void ENV_setSettingsWord(uint32_t value) {
    g_app.settingsWord = value;
}
uint32_t ENV_getRegion() {
    return g_app.region;
}
void ENV_setRegionCode(uint32_t value) {
    // Stores 15 as it is: ENV_KEEP has its meaning only in ENV_setRegion and ENV_setTvStandard.
    g_app.region = value;
}
uint32_t ENV_getTerritory() {
    return g_app.territory;
}
void ENV_setTerritory(uint32_t value) {
    // Region and television standard stay as they were. Calling ENV_setTvStandard with ENV_KEEP
    // afterwards makes the standard follow.
    g_app.territory = value;
}
uint32_t ENV_getLanguage() {
    return g_app.language;
}
void ENV_setLanguage(uint32_t value) {
    g_app.language = value;
}
uint32_t ENV_getTvStandard() {
    return g_app.tvStandard;
}
uint32_t ENV_getOption(int index) {
    return (index == 0 || index == 1) ? g_app.options[index] : 0;
}
void ENV_setOption(int index, uint32_t value) {
    if (index == 0 || index == 1) g_app.options[index] = value;
}
uint32_t ENV_getLastWord() {
    return g_app.lastWord;
}
void ENV_setLastWord(uint32_t value) {
    g_app.lastWord = value;
}
