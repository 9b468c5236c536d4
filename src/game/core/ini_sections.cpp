#include "game/core/ini_sections.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/files/file.h"
#include "base/system/debug.h"
#include "base/text/ini_passed_over.h"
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
    INIFILE_PASSED_OVER passedOver;
    // Each head and key the file gives, with its lines: one given again would change what the
    // first gave without a word.
    struct Given {
        std::string what;  // "[pc]" or "[pc] width", as the table names them
        uint32_t first;
        uint32_t last;
        uint32_t times;
    };
    std::vector<Given> given;
};
IniSectionWalk g_iniSectionWalk;

void iniSectionNoteGiven(const std::string& what) {
    IniSectionWalk& walk = g_iniSectionWalk;
    const uint32_t line = walk.ini != nullptr ? walk.ini->line : 0u;
    for (IniSectionWalk::Given& seen : walk.given) {
        if (seen.what != what) continue;
        seen.last = line;
        ++seen.times;
        return;
    }
    walk.given.push_back({what, line, line, 1});
}

// Once for each head or key given more than once, at its first line.
void iniSectionSayGivenAgain() {
    for (const IniSectionWalk::Given& seen : g_iniSectionWalk.given) {
        if (seen.times < 2) continue;
        const bool head = seen.what.back() == ']';
        DEBUG_printf("%s line %u: %s is given %u times (the last at line %u); %s\n", g_iniSectionWalk.fileName,
                     seen.first, seen.what.c_str(), seen.times, seen.last,
                     head ? "the lines of each are read in turn" : "the last taken is kept");
    }
}

// A section, key or line the reader does not know is passed over, and said: a misspelt key would
// otherwise keep its default without a word.
void iniSectionPassOver(const std::string& what) {
    IniSectionWalk& walk = g_iniSectionWalk;
    INIFILE_passOver(&walk.passedOver, walk.ini != nullptr ? walk.ini->line : 0u, what);
}

void onIniSectionHead(INIFILE_TOKENS* tokens) {
    g_iniSectionWalk.lines = nullptr;
    g_iniSectionWalk.section = nullptr;
    if (tokens->count == 0) return;
    for (const APP_INI_SECTION* section = g_iniSectionWalk.sections; section->name != nullptr; ++section) {
        if (PLATFORM_equalsIgnoringCase(tokens->tokens[0], section->name)) {
            g_iniSectionWalk.lines = section->lines;
            g_iniSectionWalk.section = section->name;
            iniSectionNoteGiven("[" + std::string(section->name) + "]");
            return;
        }
    }
    iniSectionPassOver("[" + INIFILE_shownToken(tokens->tokens[0]) +
                       "] is no section of the file; its lines are passed over");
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
        iniSectionPassOver("[" + std::string(walk.section) + "] " + INIFILE_shownToken(tokens->tokens[0]) +
                           " is no key of the section; the line is passed over");
        return;
    }
    // A called row's lines add (macros, defines): each may stand many times.
    if (row->type != INIFILE_CALL) iniSectionNoteGiven("[" + std::string(walk.section) + "] " + row->keyword);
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

}  // namespace

void INIFILE_readSchema(const char* fileName, const APP_INI_SECTION* sections, void* record, APP_INI_CHECK check) {
    // There but unreadable (a folder, a link to nothing, no rights): the defaults would hide the
    // user's file without a word. The look names what stands there, a folder too.
    const int exists = FILE_exists(fileName);
    if (FILE_dirExists(fileName)) PLATFORM_refuseInput("%s: the file cannot be read (it is a folder)", fileName);
    if (!exists) return;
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
    g_iniSectionWalk =
        IniSectionWalk{sections, nullptr, nullptr, record, fileName, ini, check, {"", fileName, 0, false}, {}};
    if (ini != nullptr) INIFILE_passOverLinesBeforeHead(ini->text, ini->textSize, &g_iniSectionWalk.passedOver);
    INIFILE_parse(ini, onIniSectionHead, onIniSectionLine, nullptr);
    INIFILE_sayPassedOverCount(&g_iniSectionWalk.passedOver);
    iniSectionSayGivenAgain();
    g_iniSectionWalk = saved;
    INIFILE_close(ini);
    delete ini;
}
