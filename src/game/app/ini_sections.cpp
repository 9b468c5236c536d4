/*
 * Fills a caller's record from an INI file: each heading selects a line table by name, and the
 * lines below it go through that table. The heading and line handlers share one static walk state,
 * set up for the length of a single parse.
 */
#include "game/app/ini_sections.h"

#include "base/files/file.h"
#include "platform/ascii_case.h"

namespace {

// The parser's handlers take no context; readers run on the main thread, one
// at a time.
struct IniSectionWalk {
    const APP_INI_SECTION* sections = nullptr;
    const INFILE_LINE_DATA* lines = nullptr;
    void* record = nullptr;
} g_iniSectionWalk;

void onIniSectionHead(INIFILE_TOKENS* tokens) {
    // Cleared before the search, so lines under an unlisted heading are skipped rather than read
    // with the previous section's table.
    g_iniSectionWalk.lines = nullptr;
    if (tokens->count == 0) return;
    for (const APP_INI_SECTION* section = g_iniSectionWalk.sections; section->name != nullptr; ++section) {
        if (PLATFORM_equalsIgnoringCase(tokens->tokens[0], section->name)) {
            g_iniSectionWalk.lines = section->lines;
            return;
        }
    }
}

void onIniSectionLine(INIFILE_TOKENS* tokens) {
    if (g_iniSectionWalk.lines != nullptr) INIFILE_processLine(g_iniSectionWalk.lines, tokens, g_iniSectionWalk.record);
}

}  // namespace

void APP_readIniSections(const char* fileName, const APP_INI_SECTION* sections, void* record) {
    if (!FILE_exists(fileName)) return;
    BinifileClass* ini = INIFILE_open(fileName, 0);
    if (ini == nullptr) return;
    // Restored after the parse, so a read started from within another's line handling leaves the
    // outer walk intact.
    const IniSectionWalk saved = g_iniSectionWalk;
    g_iniSectionWalk = IniSectionWalk{sections, nullptr, record};
    INIFILE_parse(ini, onIniSectionHead, onIniSectionLine, nullptr);
    g_iniSectionWalk = saved;
    INIFILE_close(ini);
    delete ini;
}
