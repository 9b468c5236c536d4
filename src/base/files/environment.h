// Path macros and the application's region settings.
//
// The environment is a small table of named values, the path macros: a file
// name may contain $(NAME), which resolving replaces by NAME's value (names
// ignore letter case, values keep it) before the name is normalised. The
// application defines ROOT, GLOBAL, INIS and the others at start-up; settings
// can add more. The table is written at start-up and read from any thread.
//
// The same module keeps the application record: title, region, territory,
// language and television standard, first from the user's locale and then
// from the settings the application hands over.
#pragma once

#include <cstddef>
#include <cstdint>

// Default sizes: entries, name and value bytes (terminators included).
constexpr uint32_t ENV_DEFAULT_ENTRIES = 50;
constexpr uint32_t ENV_DEFAULT_NAME_SIZE = 32;
constexpr uint32_t ENV_DEFAULT_VALUE_SIZE = 128;
// Names longer than this never fit, whatever sizes are handed over.
constexpr uint32_t ENV_MAX_NAME_SIZE = 256;

// Room for an expanded or resolved path, terminator included.
constexpr size_t ENV_PATH_SIZE = 260;
// Resolving gives up after this many expansion passes (a macro naming itself).
constexpr int ENV_MAX_PASSES = 16;

// Results of ENV_setValue and ENV_removeValue.
enum ENV_RESULT : int {
    ENV_DONE = 0,
    ENV_TABLE_FAILED = 1,    // the name table refused the entry
    ENV_FULL = 3,            // no entry left (or the environment is not open)
    ENV_VALUE_TOO_LONG = 4,  // the value needs the value size or more
    ENV_NAME_TOO_LONG = 5,   // the name needs the name size or more
    ENV_EMPTY_NAME = 6,
    ENV_NOT_FOUND = 7,  // not open, or no such name (removal)
};

// Default sizes and the sizes-set flag; the environment is closed (an open
// one gives its tables back).
void ENV_reset();
// Sizes for the next ENV_open (the application's, handed over before it opens).
void ENV_setSizes(uint32_t entries, uint32_t valueSize, uint32_t nameSize);

// Creates the table with the sizes set. Running out of memory is fatal. With
// any size 0 nothing is allocated and every set is refused.
void ENV_open();
// Frees the table; the environment is closed again with the default sizes.
void ENV_close();
int ENV_isOpen();
uint32_t ENV_count();

// The value of a macro, or null (not open, name too long or unknown).
const char* ENV_getValue(const char* name);
// Defines or replaces a macro (null value: ""); an ENV_RESULT.
int ENV_setValue(const char* name, const char* value);
// ENV_NAME_TOO_LONG, ENV_NOT_FOUND or ENV_DONE.
int ENV_removeValue(const char* name);
// Copies the value of one existing macro over another's: 1, or 0 when either is missing.
int ENV_copyValue(const char* from, const char* to);

// Iterates the macros: pass null first, then what the last call returned.
// Stores the (upper-case) name and the value; null at the end.
const void* ENV_nextEntry(const void* previous, const char** name, const char** value);

// One expansion pass of input into output (ENV_PATH_SIZE bytes): text is copied
// up to 259 characters, $(NAME) is replaced by its value (dropped when it does
// not fit, nothing for an unknown name). Returns whether input held "$(" at
// all; an unclosed "$(" ends the pass there and reports false.
bool ENV_expandMacros(const char* input, char* output);
// Every pass, until no macro is left, without normalising: the path as the game names it, for a
// message. False when it does not fit or macros are still left after ENV_MAX_PASSES passes.
bool ENV_expandAllMacros(const char* input, char* output);

// Expands until no macro is left, then normalises against the calling thread's
// current directory (the second form: against none; the first starts the file
// layer when it has not started, as file.h's entry points do) into output
// (ENV_PATH_SIZE bytes). Null, with a message, when the path does not fit or
// macros are still left after ENV_MAX_PASSES passes.
char* ENV_resolvePath(const char* path, char* output);
char* ENV_resolvePathNoDirectory(const char* path, char* output);

// --- Region and title ---------------------------------------------------------------

constexpr uint32_t ENV_KEEP = 15;  // a settings field that keeps the current value
constexpr uint32_t ENV_TV_NTSC = 0;
constexpr uint32_t ENV_TV_PAL = 1;
constexpr uint32_t ENV_TERRITORY_UNKNOWN = 12;
constexpr uint32_t ENV_REGION_UNKNOWN = 5;

struct ENV_REGION_ROW {
    uint32_t territory;
    uint32_t region;
    uint32_t tvStandard;
    const char* territoryName;
    const char* regionName;
    const char* tvName;
};

// The first row of the 13-row table with this territory code, or null.
const ENV_REGION_ROW* ENV_findRegionRow(uint32_t territory);
const ENV_REGION_ROW* ENV_getRegionTable(uint32_t* rowCount);

struct ENV_APPINFO {
    uint32_t flags;  // bit 0 defaults set, bit 1 the application's settings applied
    const char* title;
    uint32_t settingsWord;
    uint32_t region;
    uint32_t territory;
    uint32_t language;  // a territory code whose row names the language
    uint32_t tvStandard;
    uint32_t options[2];  // 2 and 1 by default
    uint32_t lastWord;
};

// What the application hands over; ENV_KEEP keeps region, territory, language
// or television standard (the last then follows the territory).
struct ENV_REGION_SETTINGS {
    const char* title;
    uint32_t settingsWord;
    uint32_t region;
    uint32_t territory;
    uint32_t language;
    uint32_t tvStandard;
    uint32_t unused[2];
    uint32_t lastWord;
};

constexpr const char* ENV_DEFAULT_TITLE = "Vantrel";

// Defaults from the user's locale, given as a territory code.
void SYS_initAppInfo(uint32_t localeTerritory);
void ENV_setRegion(const ENV_REGION_SETTINGS* settings);
// The same for the nine words the start-up stored in the system settings:
// title (a pointer), the settings word, region, territory, language,
// television standard, two words not read, the last word. Null does nothing.
void ENV_applyStoredRegion(const uintptr_t* storedWords);
// Zero-fills the application record (shutdown).
void ENV_clearRegion();
const ENV_APPINFO* ENV_getAppInfo();

// ENV_KEEP derives the standard from the territory (NTSC when no row has it).
void ENV_setTvStandard(uint32_t value);
// The territory name of the language's row, or null.
const char* ENV_getLanguageName();

const char* ENV_getTitle();
void ENV_setTitle(const char* title);
uint32_t ENV_getSettingsWord();
void ENV_setSettingsWord(uint32_t value);
uint32_t ENV_getRegion();
void ENV_setRegionCode(uint32_t value);
uint32_t ENV_getTerritory();
void ENV_setTerritory(uint32_t value);
uint32_t ENV_getLanguage();
void ENV_setLanguage(uint32_t value);
uint32_t ENV_getTvStandard();
uint32_t ENV_getOption(int index);  // index 0 or 1
void ENV_setOption(int index, uint32_t value);
uint32_t ENV_getLastWord();
void ENV_setLastWord(uint32_t value);
