#include "game/core/ini_sections.h"

#include "base/files/file.h"
#include "platform/ascii_case.h"
#include "platform/command_line.h"

namespace {

// The parser's handlers take no context; readers run on the main thread, one
// at a time.
struct IniSectionWalk {
    const APP_INI_SECTION* sections = nullptr;
    const INFILE_LINE_DATA* lines = nullptr;
    void* record = nullptr;
} g_iniSectionWalk;

void onIniSectionHead(INIFILE_TOKENS* tokens) {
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

void INIFILE_readSchema(const char* fileName, const APP_INI_SECTION* sections, void* record) {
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
    g_iniSectionWalk = IniSectionWalk{sections, nullptr, record};
    INIFILE_parse(ini, onIniSectionHead, onIniSectionLine, nullptr);
    g_iniSectionWalk = saved;
    INIFILE_close(ini);
    delete ini;
}
