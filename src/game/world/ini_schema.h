// Applying an INI file to a record through a table of sections, each with the
// line table that stores its key lines (settings.ini is read this way).
#pragma once

#include "base/text/ini_file.h"

struct INIFILE_SCHEMA_SECTION {
    const char* name;  // null ends the table
    const INFILE_LINE_DATA* lines;
};

// Reads the file when it exists: each key line of a section named in the
// table (compared without case) is stored into context through that section's
// line table; lines of other sections are ignored. 1 when the file was read.
int INIFILE_readSchema(const char* path, const INIFILE_SCHEMA_SECTION* sections, void* context);
