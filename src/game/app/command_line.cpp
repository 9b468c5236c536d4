#include "game/app/command_line.h"

#include "base/text/ini_file.h"
#include "game/core/settings.h"

#include <cstring>

void CMDLINE_apply(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    if (tokens == nullptr) return;
    // The whole text is one line: a line break inside it ends the words there.
    INIFILE_tokenizeLine(text, text + std::strlen(text), tokens);
    SETTINGS* settings = SETTINGS_get();
    while (tokens->count >= 2) {
        INIFILE_TOKENS pair = *tokens;
        pair.count = 2;
        INIFILE_processLine(SETTINGS_OPTIONS_LINES, &pair, settings);
        INIFILE_processLine(SETTINGS_PC_LINES, &pair, settings);
        INIFILE_dropTokens(2, tokens);
    }
    INIFILE_freeTokens(tokens);
}

const char* CMDLINE_skipProgramName(const char* commandLine) {
    if (commandLine == nullptr) return "";
    const char* p = commandLine;
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') ++p;
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    }
    if (*p != '\0') ++p;
    return p;
}
