// The real command kinds: each reads its arguments from its line once, when the level is
// built, and calls the script services when its list runs (script_services.h).
#pragma once

#include <cstdint>
#include <new>

#include "game/script/script.h"
#include "game/script/script_services.h"
#include "game/script/script_words.h"

struct INIFILE_TOKENS;

// The command of a kind of the level, screen and sound commands, or of the player, NPC and
// object commands; null when the arena has no room for it (nothing is then taken).
SCRIPT_COMMAND* SCRIPT_makeLevelCommand(SCRIPT_KIND kind, const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena);
SCRIPT_COMMAND* SCRIPT_makeActorCommand(SCRIPT_KIND kind, const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena);

// A sound a command played goes to its named timer (0: none): the timer keeps the voice and,
// unless finished, is armed, so that a timer waiting for the voice starts when it ends.
void SCRIPT_feedTimer(uint32_t timerId, int32_t voice);
// The timer id of a token, 0 when the line lacks it.
uint32_t SCRIPT_timerIdOf(const char* name);

// Arena bytes rounded as the arena rounds them.
constexpr uint32_t SCRIPT_roundUp8(uint32_t bytes) {
    return (bytes + 7u) & ~7u;
}

// Builds T (constructed from the line and the arena) in the kind's bytes, when those and
// `extra` further bytes the constructor takes fit; null, with nothing taken, when they do not.
// A constructor that takes several blocks passes the sum of each block's rounded bytes.
template <SCRIPT_KIND K, class T>
SCRIPT_COMMAND* SCRIPT_build(const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena, uint32_t extra = 0) {
    static_assert(sizeof(T) <= SCRIPT_KINDS[K].bytes, "the kind's bytes hold its command");
    static_assert(SCRIPT_roundUp8(sizeof(T)) == SCRIPT_KINDS[K].bytes, "the kind's bytes are its command's");
    if (!arena->Holds(SCRIPT_KINDS[K].bytes + SCRIPT_roundUp8(extra))) return nullptr;
    void* at = arena->Alloc(SCRIPT_KINDS[K].bytes);
    T* command = new (at) T(tokens, arena);
    command->kind = K;
    return command;
}
