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
} g_iniSectionWalk;

void onIniSectionHead(INIFILE_TOKENS* tokens) {
    g_iniSectionWalk.lines = nullptr;
    if (tokens->count == 0) return;
    for (const APP_INI_SECTION* section = g_iniSectionWalk.sections; section->name != nullptr; ++section) {
        if (PLATFORM_equalsIgnoringCase(tokens->tokens[0], section->name)) {
            g_iniSectionWalk.lines = section->lines;
            g_iniSectionWalk.section = section->name;
            return;
        }
    }
}

bool iniSectionInTable(const char* word, const INIFILE_ENUM* table) {
    for (; table != nullptr && table->name != nullptr; ++table) {
        if (PLATFORM_equalsIgnoringCase(word, table->name)) return true;
    }
    return false;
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
    if (walk.lines == nullptr || tokens->count == 0) return;
    const INFILE_LINE_DATA* row = walk.lines;
    while (row->keyword != nullptr && !PLATFORM_equalsIgnoringCase(tokens->tokens[0], row->keyword)) ++row;
    if (row->keyword == nullptr) return;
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
    // There but unreadable (a folder, no rights): the defaults would hide the
    // user's file without a word.
    if (FILE_dirExists(fileName)) PLATFORM_refuseInput("%s: the file cannot be read (it is a folder)", fileName);
    if (!FILE_exists(fileName)) return;
    const uint32_t size = FILE_getSize(fileName);
    BinifileClass* ini = INIFILE_open(fileName, 0);
    if (ini == nullptr || (ini->text == nullptr && size != 0)) {
        PLATFORM_refuseInput("%s: the file cannot be read", fileName);
    }
    const IniSectionWalk saved = g_iniSectionWalk;
    g_iniSectionWalk = IniSectionWalk{sections, nullptr, nullptr, record, fileName, ini, check};
    INIFILE_parse(ini, onIniSectionHead, onIniSectionLine, nullptr);
    g_iniSectionWalk = saved;
    INIFILE_close(ini);
    delete ini;
}
