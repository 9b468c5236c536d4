// The string database: every text the UI shows is looked up by a 32-bit id in per-language
// string tables (".tdb" files under $(TEXT)). One main table, then extra tables in the order
// they were added; an id found nowhere gives a fixed default text. Table files are shared
// through the base library's "DATABASE" cache.
//
// Main thread only.
#pragma once

#include "platform/win_types.h"

#include <cstddef>
#include <cstdint>

struct DATABASE_ENTRY;

constexpr uint32_t STRDB_FLAG_INIT = 1;
constexpr uint32_t STRDB_FLAG_DEFAULT = 2;
constexpr size_t STRDB_HEADER_SIZE = 36;
constexpr int STRDB_DATABASE_COUNT = 14;
constexpr int STRDB_LANGUAGE_COUNT = 6;

struct STRDB_TABLE {
    const uint8_t* data;
    const uint8_t* extraWords;
    const uint8_t* entries;
    const WCHAR* strings;
    uint32_t count;
    uint32_t stringUnits;   // of the string area
    DATABASE_ENTRY* entry;  // the cache entry owning data
};

// The names of the 14 databases in loading order, and of the six languages by index.
extern const char* const STRDB_DATABASES[STRDB_DATABASE_COUNT];
extern const char* const STRDB_LANGUAGES[STRDB_LANGUAGE_COUNT];

void STRDB_init();
void STRDB_setDefault();
// A table over a whole file, or null (with a message naming the file) when the file is missing
// or its counts, offsets or strings run outside it.
STRDB_TABLE* STRDB_loadFile(const char* path);
// Checks a table image: 1 good, 0 bad (reason set).
int STRDB_check(const uint8_t* data, size_t size, const char** reason);
STRDB_TABLE* STRDB_addTable(const char* path, int main);
const WCHAR* STRDB_get(uint32_t id);
// Changes whenever a table is added or freed: a string got before that may be freed, or newly
// found, and is to be got again.
uint32_t STRDB_generation();
void STRDB_releaseMain();
// Empties the extra list only (a language change starts it anew).
void STRDB_freeExtras();
void STRDB_freeAll();
void STRDB_shutdown();
uint32_t STRDB_getFlags();
uint32_t STRDB_extraCount();
const WCHAR* STRDB_defaultString();

// Narrow and 16-bit copies from the calling thread's pool: each unit keeps its low 8 bits, each
// byte becomes one unit.
char* STRDB_toNarrow(const WCHAR* wide);
WCHAR* STRDB_toWide(const char* narrow);
// A narrow text as 16-bit units into out (size units, always terminated).
void STRDB_widen(const char* narrow, WCHAR* out, size_t size);

// The keyboard table's language name by the primary language of a layout's language id (its
// low 10 bits): 7 German, 10 Spanish, 12 French, 16 Italian, 25 Russian, else English.
const char* TEXTDB_keyboardLanguage(uint32_t languageId);
// The layout's language id: one set through TEXTDB_setKeyboardLanguageId, else read from the
// locale of the environment (LC_ALL, LC_MESSAGES, LANG), else English (9).
uint32_t TEXTDB_getKeyboardLanguageId();
void TEXTDB_setKeyboardLanguageId(uint32_t languageId);  // 0 forgets it
// The text language (0 English, 1 French, 2 German, 3 Italian, 4 Spanish, 5 Russian), which the
// fonts, the string tables and the legal pictures follow: the base library's language, which the
// start-up sets from the installed movie folders over settings.ini's key, and the language page
// from the player's choice. A code outside 0-5 reads as English.
int32_t TEXTDB_getLanguage();
void TEXTDB_setLanguage(int32_t language);
// Loads the current language's 14 tables (GLOBAL as the main table), reloads the fonts and adds
// the keyboard table. The extra list is emptied first, so a second language replaces the first.
void TEXTDB_loadLanguage();
