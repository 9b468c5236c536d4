#include "game/core/ini_sections.h"

#include <cmath>
#include <cstdint>

#include "base/files/file.h"
#include "base/system/debug.h"
#include "platform/ascii_case.h"
#include "platform/command_line.h"

namespace {

// The parser's handlers take no context; readers run on the main thread, one
// at a time.
struct IniSectionWalk {
    const APP_INI_SECTION* sections = nullptr;
    const INFILE_LINE_DATA* lines = nullptr;
    const char* section = nullptr;
    void* record = nullptr;
    const char* fileName = nullptr;
    const BinifileClass* ini = nullptr;
    APP_INI_CHECK check = nullptr;
    uint32_t passedOver = 0;  // lines said to be passed over
};
IniSectionWalk g_iniSectionWalk;

// The most passed-over lines said one by one: a file of other bytes (a picture saved under the
// name) would otherwise fill the terminal; the rest are counted at the end.
constexpr uint32_t kIniSectionMostSaid = 8;

// A token as a message shows it: at most 40 characters, each byte no terminal shows as '?'.
std::string iniSectionShown(const char* token) {
    std::string shown;
    for (const char* c = token; *c != '\0' && shown.size() < 40; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        shown += byte >= 32 && byte < 127 ? static_cast<char>(byte) : '?';
    }
    return shown;
}

// A section, key or line the reader does not know is passed over, and said: a misspelt key would
// otherwise keep its default without a word.
void iniSectionPassOver(const char* what) {
    IniSectionWalk& walk = g_iniSectionWalk;
    if (++walk.passedOver > kIniSectionMostSaid) return;
    DEBUG_printf("%s line %u: %s\n", walk.fileName, walk.ini != nullptr ? walk.ini->line : 0u, what);
}

void onIniSectionHead(INIFILE_TOKENS* tokens) {
    g_iniSectionWalk.lines = nullptr;
    g_iniSectionWalk.section = nullptr;
    if (tokens->count == 0) return;
    for (const APP_INI_SECTION* section = g_iniSectionWalk.sections; section->name != nullptr; ++section) {
        if (PLATFORM_equalsIgnoringCase(tokens->tokens[0], section->name)) {
            g_iniSectionWalk.lines = section->lines;
            g_iniSectionWalk.section = section->name;
            return;
        }
    }
    iniSectionPassOver(
        ("[" + iniSectionShown(tokens->tokens[0]) + "] is no section of the file; its lines are passed over").c_str());
}

bool iniSectionInTable(const char* word, const INIFILE_ENUM* table) {
    return INIFILE_isEnum(word, table, nullptr);
}

std::string iniSectionChoices(const INIFILE_ENUM* table) {
    std::string names;
    for (; table != nullptr && table->name != nullptr; ++table)
        names += (names.empty() ? "" : ", ") + std::string(table->name);
    return names;
}

// Why the given values cannot be what the row's type stores; "" when they can.
std::string iniSectionTypeProblem(const INFILE_LINE_DATA& row, const INIFILE_TOKENS* tokens) {
    switch (row.type) {
        case INIFILE_INTS:
        case INIFILE_FLOATS:
            for (uint32_t i = 1; i <= row.parameter.number && i < tokens->count; ++i) {
                const char* given = tokens->tokens[i];
                double value = 0.0;
                if (row.type == INIFILE_FLOATS && !INIFILE_isFloat(given, nullptr))
                    return "'" + std::string(given) + "' is not a number a float holds";
                if (row.type == INIFILE_INTS && (!INIFILE_isNumber(given, &value) || !(std::fabs(value) <= INT32_MAX)))
                    return "'" + std::string(given) + "' is not a whole number a 32-bit integer holds";
            }
            return {};
        case INIFILE_BOOL:
        case INIFILE_FLAGS:
            if (tokens->count > 1 && !iniSectionInTable(tokens->tokens[1], INIFILE_truthTable))
                return "'" + std::string(tokens->tokens[1]) + "' is not on or off (on/off, yes/no, true/false, 1/0)";
            return {};
        case INIFILE_CHOICE:
            if (tokens->count > 1 && !iniSectionInTable(tokens->tokens[1], row.parameter.choices))
                return "'" + std::string(tokens->tokens[1]) + "' is not one of " +
                       iniSectionChoices(row.parameter.choices);
            return {};
        default: return {};
    }
}

void onIniSectionLine(INIFILE_TOKENS* tokens) {
    const IniSectionWalk& walk = g_iniSectionWalk;
    if (tokens->count == 0 || walk.lines == nullptr) return;
    const INFILE_LINE_DATA* row = walk.lines;
    while (row->keyword != nullptr && !PLATFORM_equalsIgnoringCase(tokens->tokens[0], row->keyword)) ++row;
    if (row->keyword == nullptr) {
        iniSectionPassOver(("[" + std::string(walk.section) + "] " + iniSectionShown(tokens->tokens[0]) +
                            " is no key of the section; the line is passed over")
                               .c_str());
        return;
    }
    std::string problem = iniSectionTypeProblem(*row, tokens);
    if (problem.empty() && walk.check != nullptr) problem = walk.check(walk.section, tokens);
    if (!problem.empty()) {
        // Stored as the type reads it, a word would become 0 and a huge number a clamped one.
        char given[160];
        DEBUG_printf("%s line %u: [%s] %s%s is refused: %s; %s keeps its value\n", walk.fileName, walk.ini->line,
                     walk.section, tokens->tokens[0], INIFILE_valuesText(tokens, given, sizeof given), problem.c_str(),
                     tokens->tokens[0]);
        return;
    }
    INIFILE_processLine(walk.lines, tokens, walk.record);
}

// The parser never hands on the lines before the first head: they are found here, each said as
// passed over (a file of other bytes, with no head at all, is all such lines).
void iniSectionSayLinesBeforeHead(const BinifileClass* ini) {
    if (ini == nullptr || ini->text == nullptr) return;
    const char* end = ini->text + ini->textSize;
    const char* head = INIFILE_skipToSection(ini->text, end);
    // An editor's byte-order mark before the first head is no line.
    const char* text = INIFILE_skipByteOrderMark(ini->text, end);
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    uint32_t line = 1;
    for (const char* p = text; p < head;) {
        const char* next = INIFILE_tokenizeLine(INIFILE_skipBlanks(p, head), head, tokens);
        if (tokens->count > 0 && ++g_iniSectionWalk.passedOver <= kIniSectionMostSaid) {
            DEBUG_printf("%s line %u: '%s' stands before any section; the line is passed over\n",
                         g_iniSectionWalk.fileName, line, iniSectionShown(tokens->tokens[0]).c_str());
        }
        for (; p < next; ++p) line += *p == '\n' ? 1u : 0u;
    }
    INIFILE_freeTokens(tokens);
}

}  // namespace

void INIFILE_readSchema(const char* fileName, const APP_INI_SECTION* sections, void* record, APP_INI_CHECK check) {
    // There but unreadable (a folder, no rights): the defaults would hide the
    // user's file without a word.
    if (FILE_dirExists(fileName)) PLATFORM_refuseInput("%s: the file cannot be read (it is a folder)", fileName);
    if (!FILE_exists(fileName)) return;
    // An empty file loads as no text, as one that no open reads (a FIFO, a device) does: the open
    // tells them apart.
    FILE_RECORD* file = FILE_open(fileName, 0);
    if (file == nullptr) PLATFORM_refuseInput("%s: the file cannot be read", fileName);
    const uint32_t size = FILE_getSizeOpen(file);
    FILE_close(file);
    BinifileClass* ini = INIFILE_open(fileName, 0);
    if (ini == nullptr || (ini->text == nullptr && size != 0)) {
        PLATFORM_refuseInput("%s: the file cannot be read", fileName);
    }
    const IniSectionWalk saved = g_iniSectionWalk;
    g_iniSectionWalk = IniSectionWalk{sections, nullptr, nullptr, record, fileName, ini, check};
    iniSectionSayLinesBeforeHead(ini);
    INIFILE_parse(ini, onIniSectionHead, onIniSectionLine, nullptr);
    if (g_iniSectionWalk.passedOver > kIniSectionMostSaid) {
        DEBUG_printf("%s: %u more lines are passed over\n", fileName,
                     g_iniSectionWalk.passedOver - kIniSectionMostSaid);
    }
    g_iniSectionWalk = saved;
    INIFILE_close(ini);
    delete ini;
}
