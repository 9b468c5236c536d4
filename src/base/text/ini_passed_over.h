// What a reader of an INI file passes over, said the one way every reader says it: the first few
// lines one by one, naming the file and line, and the rest counted at the end. A file of other
// bytes (a picture saved under the name) is all such lines: it would otherwise fill the terminal,
// or be taken as an empty file without a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text/ini_file.h"

// The most passed-over lines said one by one.
constexpr uint32_t INIFILE_MOST_SAID = 8;

struct INIFILE_PASSED_OVER {
    std::string prefix;    // what leads each line ("TIMER > "), "" for none
    std::string fileName;  // as the messages name the file
    uint32_t count = 0;    // lines passed over so far
    // Where a line stands as the reader's other messages put it: "<file>:<n>" when set, else
    // "<file> line <n>".
    bool colonLine = false;
};

// A token as a message shows it: at most 40 characters, each byte no terminal shows as '?'.
std::string INIFILE_shownToken(const char* token);

// Counts one line passed over and, while fewer than INIFILE_MOST_SAID were, says
// "<prefix><file> line <line>: <what>" (or "<prefix><file>:<line>: <what>").
void INIFILE_passOver(INIFILE_PASSED_OVER* said, uint32_t line, const std::string& what);

// Every line with a token before the first section head of the text, each passed over as
// standing before any section (an editor's byte-order mark is no line). The parsers never hand
// those lines on.
void INIFILE_passOverLinesBeforeHead(const char* text, size_t size, INIFILE_PASSED_OVER* said);

// "<prefix><file>: <n> more lines are passed over" when more than INIFILE_MOST_SAID were.
void INIFILE_sayPassedOverCount(const INIFILE_PASSED_OVER* said);

// The rule as a whole parse: the lines before the first head passed over into said, the parse
// (with the handlers, or the object's own), then the count. Returns what the parse returns.
uint32_t INIFILE_parseSaying(BinifileClass* ini, INIFILE_LINE_HANDLER onSection, INIFILE_LINE_HANDLER onKey,
                             INIFILE_LINE_HANDLER onEnd, INIFILE_PASSED_OVER* said);
uint32_t INIFILE_parseVirtualSaying(BinifileClass* ini, INIFILE_PASSED_OVER* said);
