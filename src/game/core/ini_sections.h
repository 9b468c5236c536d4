// Reads an INI file whose sections each have a line table: a section head
// selects the table of the section of that name (letter case ignored); an
// unknown section with its lines, an unknown key, or a line before the first
// head is passed over with one line naming the file and line (the first few;
// the rest are counted); every other line is stored into the record through
// the current table.
#pragma once

#include "base/text/ini_file.h"

#include <string>

struct APP_INI_SECTION {
    const char* name;
    const INFILE_LINE_DATA* lines;
};

// Why the values of a key line of a known key cannot be used, beyond what its row's type asks
// (a range, a choice of the reader's own); "" when they can. section is the current head.
using APP_INI_CHECK = std::string (*)(const char* section, const INIFILE_TOKENS* tokens);

// sections ends with a row whose name is null. Nothing happens when the file
// does not exist; a file that exists but cannot be read ends the program with
// a message naming it (exit status 1).
//
// A key line whose given values its row's type cannot hold (a word or "nan" for a number, a value
// no float or 32-bit integer holds, a truth word or a choice not in its table), or that check
// refuses, is refused with one line naming the file, line, section and key, and the field keeps
// its value. Values a line does not give are stored as the row's type stores them.
void INIFILE_readSchema(const char* fileName, const APP_INI_SECTION* sections, void* record,
                        APP_INI_CHECK check = nullptr);
