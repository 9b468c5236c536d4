// The kind of a line and of a command object, making the command of a kind, and the
// recording command that reports its own words.
#pragma once

#include <cstdint>

#include "game/script/script.h"
#include "game/script/script_words.h"

struct INIFILE_TOKENS;

// The kind a line makes (SCRIPT_KIND_NONE when it makes none), without allocating.
SCRIPT_KIND SCRIPT_kindOfLine(const INIFILE_TOKENS* tokens);
// The kind of an object built by the parser (SCRIPT_KIND_NONE for a plain or destroyed one).
SCRIPT_KIND SCRIPT_kindOf(const SCRIPT_COMMAND* command);

// The command of the kind, read from its line; null when the arena has no room for it.
SCRIPT_COMMAND* SCRIPT_makeCommand(SCRIPT_KIND kind, const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena);
// The words after the keyword, joined by blanks, copied into the arena with the object;
// null (nothing taken) when both do not fit.
SCRIPT_COMMAND* SCRIPT_makeRecordCommand(const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena);
