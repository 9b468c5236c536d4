// The script command lists of a pip's keyframes: lines of its page layout files parsed into
// lists named "$PIP" in an arena the pip owns, so that a page that outlives a level (the HUD)
// never holds commands of a freed level arena.
#pragma once

#include "game/script/script.h"

#include <cstdint>

struct INIFILE_TOKENS;

constexpr uint32_t PAGE_COMMAND_LISTS = 256;

struct PAGE_COMMANDS {
    SCRIPT_ARENA arena;  // opened on the first command line
    uint32_t listCount;
    SCRIPT_LIST* lists[PAGE_COMMAND_LISTS];
};

// Parses one line into the list (made on the first line that parses, from the arena while at
// least 8 bytes remain) and returns the list; a line the parser refuses adds nothing.
SCRIPT_LIST* PAGECMD_add(PAGE_COMMANDS* commands, SCRIPT_LIST* list, const INIFILE_TOKENS* tokens);
// The commands of a list, for tests.
uint32_t PAGECMD_length(const void* list);
// Every list's commands destroyed and the arena freed.
void PAGECMD_free(PAGE_COMMANDS* commands);
