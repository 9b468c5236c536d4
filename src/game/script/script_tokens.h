// Reading a command's arguments from its tokenised line by token number (token 0 is the
// owner's tag, token 1 the keyword). A token the line lacks reads as absent: name id 0,
// number 0, text null. Numbers take a leading "-" off and negate the value.
#pragma once

#include <cstdint>

#include "base/text/ini_file.h"
#include "base/text/name_hash.h"

inline const char* SCRIPT_tokenText(const INIFILE_TOKENS* tokens, uint32_t index) {
    return index < tokens->count ? tokens->tokens[index] : nullptr;
}

inline uint32_t SCRIPT_tokenId(const INIFILE_TOKENS* tokens, uint32_t index) {
    return index < tokens->count ? STRING_hashNoCase(0, tokens->tokens[index]) : 0u;
}

// Whether the token is the word (compared as name ids).
inline bool SCRIPT_tokenIs(const INIFILE_TOKENS* tokens, uint32_t index, const char* word) {
    return SCRIPT_tokenId(tokens, index) == STRING_hashNoCase(0, word);
}

inline float SCRIPT_tokenFloat(const INIFILE_TOKENS* tokens, uint32_t index) {
    return index >= 1 ? INIFILE_getFloat(static_cast<int>(index) - 1, tokens) : 0.0f;
}

inline int32_t SCRIPT_tokenInt(const INIFILE_TOKENS* tokens, uint32_t index) {
    return index >= 1 ? INIFILE_getInt(static_cast<int>(index) - 1, tokens) : 0;
}

inline int32_t SCRIPT_tokenBool(const INIFILE_TOKENS* tokens, uint32_t index) {
    return index >= 1 ? INIFILE_getBool(static_cast<int>(index) - 1, tokens) : 0;
}

// Frames of 1/30 s to seconds.
constexpr float SCRIPT_FRAME_SECONDS = 1.0f / 30.0f;
