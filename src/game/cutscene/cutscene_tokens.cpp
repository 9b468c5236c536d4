/*
 * Reads the tokens of one cutscene line as numbers, name ids, option words or copied text, and
 * keeps the verdict on that line in file-wide state. CUTSCENE_setReadingPlace has to run before a
 * line is read, because it clears the two flags that the readers set. A reader that meets a bad
 * value returns 0 instead of stopping, so its caller runs on and learns of the refusal from
 * CUTSCENE_lineRefused. Both kinds of message pass through one formatter that adds the file and
 * line.
 */
#include "game/cutscene/cutscene_tokens.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "platform/ascii_case.h"

namespace {

// The pointer is kept, not the characters, so the path must stay alive while messages about the
// line can still be printed.
const char* g_readingPath = nullptr;
uint32_t g_readingLine = 0;
// Whether the line being read was already said to be malformed: one line says so once.
bool g_readingLineFaulted = false;
// Whether a value of the line being read was refused, so that the line builds no command.
bool g_readingLineRefused = false;

}  // namespace

const char* CUTSCENE_token(const INIFILE_TOKENS* tokens, uint32_t index) {
    if (tokens == nullptr || index >= tokens->count) return nullptr;
    return tokens->tokens[index];
}

float CUTSCENE_number(const INIFILE_TOKENS* tokens, uint32_t index) {
    // Token 0 is the command's name, so asking for it as a number counts as absent rather than
    // malformed.
    const char* token = index == 0 ? nullptr : CUTSCENE_token(tokens, index);
    if (token == nullptr) return 0.0f;
    float value = 0.0f;
    if (INIFILE_isFloat(token, &value)) return value;
    // A word, "nan" or a value no float holds would reach a position or a time as 0 or worse:
    // moving the player to the origin is no better than leaving the step out.
    CUTSCENE_malformed("value %u '%s' of %s is not a number; the line is skipped", index, token, tokens->tokens[0]);
    g_readingLineRefused = true;
    return 0.0f;
}

float CUTSCENE_numberFrom(const INIFILE_TOKENS* tokens, uint32_t index, float low, float high) {
    const float value = CUTSCENE_number(tokens, index);
    // Once a value of the line has been refused, the range no longer matters and the test is
    // skipped.
    if (g_readingLineRefused || (value >= low && value <= high)) return value;
    CUTSCENE_malformed("value %u '%s' of %s is not from %g to %g; the line is skipped", index,
                       CUTSCENE_token(tokens, index), tokens->tokens[0], static_cast<double>(low),
                       static_cast<double>(high));
    g_readingLineRefused = true;
    return 0.0f;
}

bool CUTSCENE_gives(const INIFILE_TOKENS* tokens, uint32_t count, const char* what) {
    // The name takes one token, hence the strict comparison: two values need a count of at least
    // 3.
    if (tokens != nullptr && tokens->count > count) return true;
    CUTSCENE_malformed("%s takes %s; the line is skipped",
                       tokens != nullptr && tokens->count > 0 ? tokens->tokens[0] : "", what);
    g_readingLineRefused = true;
    return false;
}

bool CUTSCENE_lineRefused() {
    return g_readingLineRefused;
}

uint32_t CUTSCENE_nameId(const INIFILE_TOKENS* tokens, uint32_t index) {
    const char* token = CUTSCENE_token(tokens, index);
    return token != nullptr ? STRING_hashNoCase(0, token) : 0;
}

bool CUTSCENE_isWord(const INIFILE_TOKENS* tokens, uint32_t index, const char* word) {
    const char* token = CUTSCENE_token(tokens, index);
    return token != nullptr && PLATFORM_compareIgnoringCase(token, word) == 0;
}

int CUTSCENE_copyText(const INIFILE_TOKENS* tokens, uint32_t index, char* out) {
    // Emptied first, so that both early returns leave a terminated string behind.
    out[0] = '\0';
    const char* token = CUTSCENE_token(tokens, index);
    if (token == nullptr) return 0;
    const size_t length = std::strlen(token);
    if (length >= CUTSCENE_TEXT_CHARS) {
        // This only warns: the line is not marked as refused, so the caller has to look at the
        // returned 0.
        CUTSCENE_warn("the name '%.32s...' is longer than %zu characters; refused", token, CUTSCENE_TEXT_CHARS - 1);
        return 0;
    }
    std::memcpy(out, token, length + 1);
    return 1;
}

void CUTSCENE_setReadingPlace(const char* path, uint32_t line) {
    g_readingPath = path;
    g_readingLine = line;
    g_readingLineFaulted = false;
    g_readingLineRefused = false;
}

const char* CUTSCENE_readingPath() {
    return g_readingPath;
}

uint32_t CUTSCENE_readingLine() {
    return g_readingLine;
}

namespace {

void cutsceneSay(const char* format, va_list args) {
    char said[256];
    // A message longer than 255 characters is cut here and still terminated.
    std::vsnprintf(said, sizeof said, format, args);
    DEBUG_printf("[CUTSCENE] %s line %u: %s\n", g_readingPath != nullptr ? g_readingPath : "(no file)", g_readingLine,
                 said);
}

}  // namespace

void CUTSCENE_warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    cutsceneSay(format, args);
    va_end(args);
}

void CUTSCENE_malformed(const char* format, ...) {
    // Silences the message alone; the callers set the refusal flag themselves, after this call.
    if (g_readingLineFaulted) return;
    g_readingLineFaulted = true;
    va_list args;
    va_start(args, format);
    cutsceneSay(format, args);
    va_end(args);
}
