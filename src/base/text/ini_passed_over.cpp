/*
 * Reports the lines an INI reader ignores, through one INIFILE_PASSED_OVER record that carries the
 * running count across a whole parse. The two parse wrappers first report the lines before the
 * first section, then run the parse, whose handlers may add to the same record, and print the
 * remaining count last, since it is final only then.
 */
#include "base/text/ini_passed_over.h"

#include "base/system/debug.h"
#include "base/text/ini_file.h"

std::string INIFILE_shownToken(const char* token) {
    std::string shown;
    for (const char* c = token; c != nullptr && *c != '\0' && shown.size() < 40; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        shown += byte >= 32 && byte < 127 ? static_cast<char>(byte) : '?';
    }
    return shown;
}

void INIFILE_passOver(INIFILE_PASSED_OVER* said, uint32_t line, const std::string& what) {
    if (++said->count > INIFILE_MOST_SAID) return;
    // Both formats take the same arguments in the same order. The text of what is an argument and
    // not part of the format, so a percent sign in it prints as it is.
    DEBUG_printf(said->colonLine ? "%s%s:%u: %s\n" : "%s%s line %u: %s\n", said->prefix.c_str(), said->fileName.c_str(),
                 line, what.c_str());
}

void INIFILE_passOverLinesBeforeHead(const char* text, size_t size, INIFILE_PASSED_OVER* said) {
    if (text == nullptr) return;
    const char* end = text + size;
    const char* head = INIFILE_skipToSection(text, end);
    const char* from = INIFILE_skipByteOrderMark(text, end);
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    uint32_t line = 1;
    for (const char* p = from; p < head;) {
        const char* next = INIFILE_tokenizeLine(INIFILE_skipBlanks(p, head), head, tokens);
        if (tokens->count > 0) {
            INIFILE_passOver(
                said, line,
                "'" + INIFILE_shownToken(tokens->tokens[0]) + "' stands before any section; the line is passed over");
        }
        // The newlines are counted only after the report, so that line still names the line just
        // tokenized when it is said.
        for (; p < next; ++p) line += *p == '\n' ? 1u : 0u;
    }
    INIFILE_freeTokens(tokens);
}

void INIFILE_sayPassedOverCount(const INIFILE_PASSED_OVER* said) {
    if (said->count <= INIFILE_MOST_SAID) return;
    // With 11 lines passed over, 8 were said one by one and this says 3 more.
    DEBUG_printf("%s%s: %u more lines are passed over\n", said->prefix.c_str(), said->fileName.c_str(),
                 said->count - INIFILE_MOST_SAID);
}

uint32_t INIFILE_parseSaying(BinifileClass* ini, INIFILE_LINE_HANDLER onSection, INIFILE_LINE_HANDLER onKey,
                             INIFILE_LINE_HANDLER onEnd, INIFILE_PASSED_OVER* said) {
    if (ini == nullptr) return 0;
    INIFILE_passOverLinesBeforeHead(ini->text, ini->textSize, said);
    const uint32_t sections = INIFILE_parse(ini, onSection, onKey, onEnd);
    INIFILE_sayPassedOverCount(said);
    return sections;
}

uint32_t INIFILE_parseVirtualSaying(BinifileClass* ini, INIFILE_PASSED_OVER* said) {
    if (ini == nullptr) return 0;
    INIFILE_passOverLinesBeforeHead(ini->text, ini->textSize, said);
    const uint32_t sections = INIFILE_parseVirtual(ini);
    INIFILE_sayPassedOverCount(said);
    return sections;
}
