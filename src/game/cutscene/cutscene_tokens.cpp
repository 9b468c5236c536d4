#include "game/cutscene/cutscene_tokens.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"

namespace {

const char* g_readingPath = nullptr;
uint32_t g_readingLine = 0;

}  // namespace

const char* CUTSCENE_token(const INIFILE_TOKENS* tokens, uint32_t index) {
    if (tokens == nullptr || index >= tokens->count) return nullptr;
    return tokens->tokens[index];
}

float CUTSCENE_number(const INIFILE_TOKENS* tokens, uint32_t index) {
    if (index == 0 || CUTSCENE_token(tokens, index) == nullptr) return 0.0f;
    return INIFILE_getFloat(static_cast<int>(index) - 1, tokens);
}

uint32_t CUTSCENE_nameId(const INIFILE_TOKENS* tokens, uint32_t index) {
    const char* token = CUTSCENE_token(tokens, index);
    return token != nullptr ? STRING_hashNoCase(0, token) : 0;
}

bool CUTSCENE_isWord(const INIFILE_TOKENS* tokens, uint32_t index, const char* word) {
    const char* token = CUTSCENE_token(tokens, index);
    return token != nullptr && strcasecmp(token, word) == 0;
}

int CUTSCENE_copyText(const INIFILE_TOKENS* tokens, uint32_t index, char* out) {
    out[0] = '\0';
    const char* token = CUTSCENE_token(tokens, index);
    if (token == nullptr) return 0;
    const size_t length = std::strlen(token);
    if (length >= CUTSCENE_TEXT_CHARS) {
        CUTSCENE_warn("the name '%.32s...' is longer than %zu characters; refused", token, CUTSCENE_TEXT_CHARS - 1);
        return 0;
    }
    std::memcpy(out, token, length + 1);
    return 1;
}

void CUTSCENE_setReadingPlace(const char* path, uint32_t line) {
    g_readingPath = path;
    g_readingLine = line;
}

const char* CUTSCENE_readingPath() {
    return g_readingPath;
}

uint32_t CUTSCENE_readingLine() {
    return g_readingLine;
}

void CUTSCENE_warn(const char* format, ...) {
    char said[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(said, sizeof said, format, args);
    va_end(args);
    DEBUG_printf("[CUTSCENE] %s line %u: %s\n", g_readingPath != nullptr ? g_readingPath : "(no file)", g_readingLine,
                 said);
}
