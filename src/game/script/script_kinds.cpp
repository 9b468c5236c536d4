/*
 * Turns a command kind and the tokens of its line into a command object in the arena. Kinds
 * outside the valid range give null; the others go to the actor, level or record builder. The
 * record builder joins the words from token 2 on into one text, and running that command passes
 * the text to GAME_noteCall.
 */
#include "game/script/script_kinds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/text/ini_file.h"
#include "game/core/call_trace.h"
#include "game/script/script_commands.h"

namespace {

class RECORD_COMMAND final : public SCRIPT_COMMAND {
public:
    explicit RECORD_COMMAND(const char* words) : text(words) {}
    void Execute() override {
        // The 24 extra bytes cover the 15-character prefix and the terminator; snprintf cuts
        // anything longer.
        char step[SCRIPT_RUN_LINE_MAX + 24];
        std::snprintf(step, sizeof step, "SCRIPT command %s", text);
        GAME_noteCall(step);
    }
    const char* text;
};

// The builder allocates the table's size and not sizeof, so the class must fit in it.
static_assert(sizeof(RECORD_COMMAND) <= SCRIPT_KINDS[SCRIPT_KIND_RECORD].bytes);

bool isActorKind(SCRIPT_KIND kind) {
    // The player death kind lies outside the actor range and is tested by itself.
    return kind == SCRIPT_KIND_PLAYER_DEATH || (kind >= SCRIPT_KIND_PLAYER_RESET_AIM && kind < SCRIPT_KIND_RECORD);
}

}  // namespace

SCRIPT_KIND SCRIPT_kindOf(const SCRIPT_COMMAND* command) {
    return command != nullptr ? static_cast<SCRIPT_KIND>(command->kind) : SCRIPT_KIND_NONE;
}

SCRIPT_COMMAND* SCRIPT_makeCommand(SCRIPT_KIND kind, const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena) {
    if (kind <= SCRIPT_KIND_NONE || kind >= SCRIPT_KIND_COUNT) return nullptr;
    if (kind == SCRIPT_KIND_RECORD) return SCRIPT_makeRecordCommand(tokens, arena);
    return isActorKind(kind) ? SCRIPT_makeActorCommand(kind, tokens, arena)
                             : SCRIPT_makeLevelCommand(kind, tokens, arena);
}

SCRIPT_COMMAND* SCRIPT_makeRecordCommand(const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena) {
    size_t length = 0;
    for (uint32_t t = 2; t < tokens->count; ++t) length += std::strlen(tokens->tokens[t]) + 1;
    // Each word counts one more byte for its space or the terminator: words of 1 and 2 letters
    // need 5, rounded to 8. No words also gives 8.
    const size_t textBytes = (std::max<size_t>(length, 1) + 7u) & ~size_t{7};
    const uint32_t objectBytes = SCRIPT_KINDS[SCRIPT_KIND_RECORD].bytes;
    // Both blocks are checked together, so a refusal leaves the arena untouched.
    if (!arena->Holds(static_cast<uint32_t>(objectBytes + textBytes))) return nullptr;
    void* at = arena->Alloc(objectBytes);
    auto* text = static_cast<char*>(arena->Alloc(static_cast<uint32_t>(textBytes)));
    text[0] = '\0';
    size_t used = 0;
    for (uint32_t t = 2; t < tokens->count; ++t) {
        const size_t n = std::strlen(tokens->tokens[t]);
        if (used != 0) text[used++] = ' ';
        std::memcpy(text + used, tokens->tokens[t], n);
        used += n;
        text[used] = '\0';
    }
    auto* command = new (at) RECORD_COMMAND(text);
    command->kind = SCRIPT_KIND_RECORD;
    return command;
}
