/*
 * Finds UI texts by id in little-endian table files that are checked once on load and then read in
 * place. TEXTDB_loadLanguage drives a language change: it replaces the extra list and the main
 * table through STRDB_addTable, reloads the fonts and rebuilds the key glyphs. STRDB_get searches
 * the main table, then the extras in the order added, and falls back to the default text. The
 * tables hang off one global state, and a generation counter tells holders of strings to fetch
 * them again.
 */
#include "game/ui/string_db.h"

#include "game/ui/control_redefine.h"

#include "base/files/data_table.h"
#include "base/files/environment.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "game/core/call_trace.h"
#include "game/ui/ui_font.h"
#include "platform/little_endian.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

const char* const STRDB_DATABASES[STRDB_DATABASE_COUNT] = {"GLOBAL", "MENUS", "OPTIONS", "CONTROLS", "SAVEGAME",
                                                           "LEVEL",  "HUD",   "WEAPONS", "HINTS",    "PC",
                                                           "XBOX",   "PS2",   "WARN",    "DEBUG"};
const char* const STRDB_LANGUAGES[STRDB_LANGUAGE_COUNT] = {"English", "French",  "German",
                                                           "Italian", "Spanish", "Russian"};

namespace {

constexpr char kStrdbDefault[] = "Error: String not Found";
constexpr size_t kStrdbPathSize = 260;

struct StrdbNode {
    StrdbNode* next;
    STRDB_TABLE* table;
};

struct StrdbState {
    uint32_t flags;
    STRDB_TABLE* main;
    StrdbNode* extras;
    WCHAR* defaultString;
};

StrdbState g_strdb;
// 0 means no id was set, and the locale decides.
uint32_t g_keyboardLanguageId;
// Counts every table added or freed, across shutdowns: a string looked up before holds a pointer
// into a table that may be gone, or a "not found" that a table now holds.
uint32_t g_strdbGeneration;

// The table's pointers lead into the entry's data, so texts handed out from it must not be used
// after this. Null is accepted and leaves the generation alone.
void strdbRelease(STRDB_TABLE* table) {
    if (table == nullptr) return;
    ++g_strdbGeneration;
    if (table->entry != nullptr) DATABASE_release(table->entry);
    MEM_freeMemory(table);
}

// Linear scan over 8-byte entries, each an id and then a string offset in 16-bit units: offset 5
// starts 10 bytes into the string area. With a duplicate id the first entry wins.
const WCHAR* strdbFind(const STRDB_TABLE* table, uint32_t id) {
    for (uint32_t i = 0; i < table->count; ++i) {
        const uint8_t* entry = table->entries + 8 * static_cast<size_t>(i);
        if (LE_getU32(entry) == id) return table->strings + LE_getU32(entry + 4);
    }
    return nullptr;
}

// The first variable that is set and not empty decides alone: LC_ALL=C with LANG=de_DE gives 9,
// because the search ends at LC_ALL. Two characters are compared, so de_AT and de_DE both give 7.
uint32_t strdbLocaleLanguage() {
    static const struct {
        const char* prefix;
        uint32_t id;
    } kLocales[] = {{"de", 7}, {"es", 10}, {"fr", 12}, {"it", 16}, {"ru", 25}};
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || value[0] == '\0') continue;
        for (const auto& locale : kLocales) {
            if (std::strncmp(value, locale.prefix, 2) == 0) return locale.id;
        }
        return 9;
    }
    return 9;
}

}  // namespace

// Drops the pointers without freeing what they lead to, so tables loaded earlier have to go
// through STRDB_shutdown first.
void STRDB_init() {
    g_strdb.main = nullptr;
    g_strdb.extras = nullptr;
    g_strdb.defaultString = nullptr;
    g_strdb.flags = STRDB_FLAG_INIT;
}

void STRDB_setDefault() {
    g_strdb.flags |= STRDB_FLAG_DEFAULT;
    if (g_strdb.defaultString == nullptr) g_strdb.defaultString = STRDB_toWide(kStrdbDefault);
}

uint32_t STRDB_getFlags() {
    return g_strdb.flags;
}

// The static text serves before STRDB_setDefault has run and when its allocation failed, so the
// result is never null.
const WCHAR* STRDB_defaultString() {
    static const WCHAR kFallback[] = u"Error: String not Found";
    return g_strdb.defaultString != nullptr ? g_strdb.defaultString : kFallback;
}

int STRDB_check(const uint8_t* data, size_t size, const char** reason) {
    auto refuse = [reason](const char* why) {
        if (reason != nullptr) *reason = why;
        return 0;
    };
    if (data == nullptr || size < STRDB_HEADER_SIZE) return refuse("the header is cut short");
    // Both counts are widened to 64 bits so the sum below cannot wrap. With 2 entries and 1 extra
    // word the strings start at 36 + 4 + 16 = 56; a 66-byte file then has 5 units, and offsets 0
    // to 4 are in range.
    const uint64_t count = LE_getU32(data + 28);
    const uint64_t extra = LE_getU32(data + 32);
    const uint64_t stringsAt = STRDB_HEADER_SIZE + 4 * extra + 8 * count;
    if (stringsAt > size) return refuse("the entries run past the end of the file");
    const uint64_t units = (size - stringsAt) / 2;
    const uint8_t* entries = data + STRDB_HEADER_SIZE + 4 * extra;
    const uint8_t* strings = data + stringsAt;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t offset = LE_getU32(entries + 8 * i + 4);
        if (offset >= units) return refuse("a string offset points outside the string area");
        uint64_t at = offset;
        while (at < units && LE_getU16(strings + 2 * at) != 0) ++at;
        // The scan reached the end of the area without a zero unit; a reader of such a string
        // would run past the file.
        if (at == units) return refuse("a string has no end");
    }
    return 1;
}

STRDB_TABLE* STRDB_loadFile(const char* path) {
    uint32_t size = 0;
    DATABASE_ENTRY* entry = DATABASE_load(&size, DATABASE_getGlobal(), path, 0, 0, 0);
    if (entry == nullptr) return nullptr;
    const auto* data = static_cast<const uint8_t*>(entry->data);
    const char* reason = nullptr;
    if (!STRDB_check(data, entry->size, &reason)) {
        DEBUG_printf("[UI] String table \"%s\" refused: %s\n", path, reason);
        DATABASE_release(entry);
        return nullptr;
    }
    auto* table = static_cast<STRDB_TABLE*>(MEM_allocThreadPoolFlagged(sizeof(STRDB_TABLE)));
    if (table == nullptr) {
        DATABASE_release(entry);
        return nullptr;
    }
    const uint32_t extra = LE_getU32(data + 32);
    // Nothing is copied: the pointers below lead into the cache entry's data, which is why the
    // table keeps the entry until strdbRelease.
    table->data = data;
    table->count = LE_getU32(data + 28);
    table->extraWords = data + STRDB_HEADER_SIZE;
    table->entries = table->extraWords + 4 * static_cast<size_t>(extra);
    table->strings = reinterpret_cast<const WCHAR*>(table->entries + 8 * static_cast<size_t>(table->count));
    table->stringUnits = static_cast<uint32_t>((entry->size - (table->entries + 8 * table->count - data)) / 2);
    table->entry = entry;
    return table;
}

STRDB_TABLE* STRDB_addTable(const char* path, int main) {
    // The old main table goes before the new file is read, so a failed load leaves no main table
    // and lookups go straight to the extras.
    if (main != 0) STRDB_releaseMain();
    STRDB_TABLE* table = STRDB_loadFile(path);
    if (table == nullptr) return nullptr;
    ++g_strdbGeneration;
    if (main != 0) {
        g_strdb.main = table;
        return table;
    }
    auto* node = static_cast<StrdbNode*>(MEM_allocThreadPoolFlagged(sizeof(StrdbNode)));
    if (node == nullptr) {
        strdbRelease(table);
        return nullptr;
    }
    node->table = table;
    // Appending at the tail keeps the order of adding, which decides the winner when two extras
    // share an id.
    StrdbNode** link = &g_strdb.extras;
    while (*link != nullptr) link = &(*link)->next;
    *link = node;
    return table;
}

const WCHAR* STRDB_get(uint32_t id) {
    if (g_strdb.main != nullptr) {
        if (const WCHAR* text = strdbFind(g_strdb.main, id)) return text;
    }
    for (StrdbNode* node = g_strdb.extras; node != nullptr; node = node->next) {
        if (const WCHAR* text = strdbFind(node->table, id)) return text;
    }
    return STRDB_defaultString();
}

uint32_t STRDB_generation() {
    return g_strdbGeneration;
}

void STRDB_releaseMain() {
    strdbRelease(g_strdb.main);
    g_strdb.main = nullptr;
}

void STRDB_freeExtras() {
    while (StrdbNode* node = g_strdb.extras) {
        g_strdb.extras = node->next;
        strdbRelease(node->table);
        MEM_freeMemory(node);
    }
}

uint32_t STRDB_extraCount() {
    uint32_t count = 0;
    for (StrdbNode* node = g_strdb.extras; node != nullptr; node = node->next) ++count;
    return count;
}

void STRDB_freeAll() {
    STRDB_releaseMain();
    STRDB_freeExtras();
}

void STRDB_shutdown() {
    STRDB_freeAll();
    if (g_strdb.defaultString != nullptr) MEM_freeMemory(g_strdb.defaultString);
    // The generation lies outside this struct and is not reset, so a value remembered before the
    // shutdown cannot match again by a restart of the count.
    g_strdb = StrdbState{};
}

// A null text gives an allocated empty string; null comes back only when the allocation fails.
char* STRDB_toNarrow(const WCHAR* wide) {
    size_t length = 0;
    if (wide != nullptr) {
        while (wide[length] != 0) ++length;
    }
    auto* out = static_cast<char*>(MEM_allocThreadPool(length + 1));
    if (out == nullptr) return nullptr;
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(wide[i] & 0xFF);
    out[length] = '\0';
    return out;
}

void STRDB_widen(const char* narrow, WCHAR* out, size_t size) {
    if (size == 0) return;
    size_t i = 0;
    // The cast through uint8_t stops sign extension: byte 0xE9 becomes unit 0x00E9, not 0xFFE9. A
    // text longer than size - 1 is cut to leave room for the terminator.
    for (; narrow != nullptr && narrow[i] != '\0' && i + 1 < size; ++i) out[i] = static_cast<uint8_t>(narrow[i]);
    out[i] = 0;
}

WCHAR* STRDB_toWide(const char* narrow) {
    const size_t length = narrow != nullptr ? std::strlen(narrow) : 0;
    auto* out = static_cast<WCHAR*>(MEM_allocThreadPool(sizeof(WCHAR) * (length + 1)));
    if (out != nullptr) STRDB_widen(narrow, out, length + 1);
    return out;
}

const char* TEXTDB_keyboardLanguage(uint32_t languageId) {
    // The mask drops the sublanguage bits: 0x0407 and 0x0C07 both give 7.
    switch (languageId & 0x3FF) {
        case 7: return "German";
        case 10: return "Spanish";
        case 12: return "French";
        case 16: return "Italian";
        case 25: return "Russian";
        default: return "English";
    }
}

uint32_t TEXTDB_getKeyboardLanguageId() {
    return g_keyboardLanguageId != 0 ? g_keyboardLanguageId : strdbLocaleLanguage();
}

void TEXTDB_setKeyboardLanguageId(uint32_t languageId) {
    g_keyboardLanguageId = languageId;
}

int32_t TEXTDB_getLanguage() {
    const uint32_t language = ENV_getLanguage();
    // The comparison is unsigned, so a negative code, turned into a large number by the cast in
    // TEXTDB_setLanguage, also reads as 0. The result can index STRDB_LANGUAGES directly.
    return language < STRDB_LANGUAGE_COUNT ? static_cast<int32_t>(language) : 0;
}

void TEXTDB_setLanguage(int32_t language) {
    ENV_setLanguage(static_cast<uint32_t>(language));
}

void TEXTDB_loadLanguage() {
    GAME_noteCall("TEXTDB_loadLanguage");
    const int32_t language = TEXTDB_getLanguage();
    char path[kStrdbPathSize];
    // Since the loop appends, old extras left in the list would be found before the new language's
    // texts.
    STRDB_freeExtras();
    for (int i = 0; i < STRDB_DATABASE_COUNT; ++i) {
        std::snprintf(path, sizeof path, "$(TEXT)/%s_%s.tdb", STRDB_DATABASES[i], STRDB_LANGUAGES[language]);
        // A table that fails to load is passed over and the remaining ones still load.
        STRDB_addTable(path, i == 0 ? 1 : 0);
    }
    LMFONT_reloadAll();
    std::snprintf(path, sizeof path, "$(TEXT)/KEYBOARD_%s.tdb",
                  TEXTDB_keyboardLanguage(TEXTDB_getKeyboardLanguageId()));
    STRDB_addTable(path, 0);
    // Hints name the player's keys in the new language.
    REDEFINE_buildKeyGlyphs();
}
