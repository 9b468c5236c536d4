// Stand-in for the script issue's arena and command parser behind the "$PIP" lines of page
// layout files: each line becomes one recorded command of a list that the pip owns and frees.
#pragma once

#include <cstdint>

struct INIFILE_TOKENS;

struct STANDIN_PIP_LIST;

// The lists a pip made, freed with it.
struct STANDIN_PIP_ARENA {
    STANDIN_PIP_LIST* lists;
};

// Adds one command line to a list (made on the first line) and returns the list; a line the
// parser rejects (no tokens) adds nothing.
STANDIN_PIP_LIST* STANDIN_pipListAdd(STANDIN_PIP_ARENA* arena, STANDIN_PIP_LIST* list, const INIFILE_TOKENS* tokens);
uint32_t STANDIN_pipListLength(const void* list);
// The first word of a list's command (0 the most recent: commands go at the head).
const char* STANDIN_pipListCommand(const void* list, uint32_t index);
void STANDIN_pipArenaFree(STANDIN_PIP_ARENA* arena);
