// One tokenised line to one command: the keyword (token 1) picks a kind or a group, and a
// group's selector picks the kind. Every refusal is silent and takes no arena bytes.
#include <cstring>
#include <new>

#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/script/script.h"
#include "game/script/script_kinds.h"
#include "game/script/script_tokens.h"
#include "game/script/script_words.h"

namespace {

uint32_t tokenId(const INIFILE_TOKENS* tokens, uint32_t index) {
    return SCRIPT_tokenId(tokens, index);
}

template <size_t N>
SCRIPT_KIND kindOf(const SCRIPT_WORD (&words)[N], uint32_t id) {
    // Id 0 never matches, even if a table held an entry with that id.
    if (id == 0) return SCRIPT_KIND_NONE;
    for (const SCRIPT_WORD& word : words) {
        if (word.id == id) return static_cast<SCRIPT_KIND>(word.kind);
    }
    return SCRIPT_KIND_NONE;
}

// Never gives SCRIPT_KIND_NONE: a line without a known message word, or with nothing after the
// keyword, becomes a screen effect.
SCRIPT_KIND displayKind(const INIFILE_TOKENS* tokens) {
    if (tokens->count >= 3 && kindOf(SCRIPT_MESSAGE_WORDS, tokenId(tokens, 2)) != SCRIPT_KIND_NONE) {
        return SCRIPT_KIND_HUD_MESSAGE;
    }
    return SCRIPT_KIND_SCREEN_EFFECT;
}

// The token count alone decides, and it includes token 0 and the keyword. A line of 4 has two
// words after the keyword and is 2D; one of 3 or of 6 is positional.
SCRIPT_KIND soundKind(const INIFILE_TOKENS* tokens) {
    return tokens->count == 4 || tokens->count == 5 ? SCRIPT_KIND_SOUND_2D : SCRIPT_KIND_SOUND_POSITIONAL;
}

SCRIPT_KIND doorKind(const INIFILE_TOKENS* tokens) {
    if (tokens->count >= 3 && tokenId(tokens, 2) == SCRIPT_DOOR_TIME_WORD.id) return SCRIPT_KIND_DOOR_TIME;
    return SCRIPT_KIND_DOOR_ACTION;
}

SCRIPT_KIND npcKind(const INIFILE_TOKENS* tokens) {
    if (tokens->count < 4) return SCRIPT_KIND_NONE;
    // Tested before the selector table because this switch is named in token 2, where the other
    // NPC lines have their selector in token 3.
    if (tokenId(tokens, 2) == SCRIPT_NPC_WIDE_SWITCH.id) return SCRIPT_KIND_NPC_WIDE_SWITCH;
    const SCRIPT_KIND kind = kindOf(SCRIPT_NPC_SELECTORS, tokenId(tokens, 3));
    // Both placings share one selector word; only the exact token count marks the entity form, and
    // any other count stays a placing at a point.
    if (kind == SCRIPT_KIND_NPC_PLACE_AT_POINT && tokens->count == SCRIPT_NPC_PLACE_AT_ENTITY_TOKENS) {
        return SCRIPT_KIND_NPC_PLACE_AT_ENTITY;
    }
    return kind;
}

// Each group checks the count before it reads its selector token, so a line too short for its
// group is refused or falls to that group's default kind.
SCRIPT_KIND lineKind(const INIFILE_TOKENS* tokens) {
    const uint32_t keyword = tokens->count >= 2 ? tokenId(tokens, 1) : 0u;
    if (keyword == 0) return SCRIPT_KIND_NONE;
    for (const SCRIPT_WORD& word : SCRIPT_KEYWORDS) {
        if (word.id != keyword) continue;
        switch (static_cast<SCRIPT_GROUP>(word.group)) {
            case SCRIPT_GROUP_PLAIN: return static_cast<SCRIPT_KIND>(word.kind);
            case SCRIPT_GROUP_DISPLAY: return displayKind(tokens);
            case SCRIPT_GROUP_SOUND: return soundKind(tokens);
            case SCRIPT_GROUP_DOOR: return doorKind(tokens);
            case SCRIPT_GROUP_SCREEN_FOG:
                return tokens->count >= 4 ? kindOf(SCRIPT_FOG_SELECTORS, tokenId(tokens, 3)) : SCRIPT_KIND_NONE;
            case SCRIPT_GROUP_PLAYER:
                return tokens->count >= 3 ? kindOf(SCRIPT_PLAYER_SELECTORS, tokenId(tokens, 2)) : SCRIPT_KIND_NONE;
            case SCRIPT_GROUP_NPC:
            case SCRIPT_GROUP_NPC_GROUP: return npcKind(tokens);
            case SCRIPT_GROUP_OBJECT:
                return tokens->count >= 4 ? kindOf(SCRIPT_OBJECT_SELECTORS, tokenId(tokens, 3)) : SCRIPT_KIND_NONE;
        }
    }
    return SCRIPT_KIND_NONE;
}

}  // namespace

SCRIPT_KIND SCRIPT_kindOfLine(const INIFILE_TOKENS* tokens) {
    if (tokens == nullptr) return SCRIPT_KIND_NONE;
    return lineKind(tokens);
}

namespace SCRIPT {

// The kind is settled before the arena is touched. Null covers both a line that makes no command
// and an arena without room; ParseOutcome separates them by the arena's refusal count.
SCRIPT_COMMAND* ParseCommand(const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena) {
    if (arena == nullptr) return nullptr;
    const SCRIPT_KIND kind = SCRIPT_kindOfLine(tokens);
    if (kind == SCRIPT_KIND_NONE) return nullptr;
    return SCRIPT_makeCommand(kind, tokens, arena);
}

}  // namespace SCRIPT
