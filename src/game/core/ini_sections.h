// Reads an INI file whose sections each have a line table: a section head
// selects the table of the section of that name (letter case ignored); lines
// under an unknown section, or before the first head, are ignored; every other
// line is stored into the record through the current table.
#pragma once

#include "base/text/ini_file.h"

struct APP_INI_SECTION {
    const char* name;
    const INFILE_LINE_DATA* lines;
};

// sections ends with a row whose name is null. Nothing happens when the file
// does not exist; a file that exists but cannot be read ends the program with
// a message naming it (exit status 1).
void INIFILE_readSchema(const char* fileName, const APP_INI_SECTION* sections, void* record);
