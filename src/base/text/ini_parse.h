// A light INI parser that hands each line, split into tokens, to a callback: one for section lines
// ("[" first) and one for all other lines. Readers that keep their own state use it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int INI_MAX_TOKENS = 128;
constexpr int INI_TOKEN_BYTES = 128;  // a token holds at most 127 characters and its terminator

// The work record of one parse; the callbacks receive it. Token 0 of a key line is the key.
struct INI_WORK {
    char scratch[128];  // zeroed at the start of the parse; free for the callbacks' own use
    int32_t count;      // non-empty tokens of the current line
    int32_t line;       // the 1-based line of the current line, so that a reader can name it
    char tokens[INI_MAX_TOKENS][INI_TOKEN_BYTES];
};

// Returns non-zero to end the parse at once.
using INI_CALLBACK = int (*)(INI_WORK* work);

// Parses size bytes of text. Lines before the first section line, lines starting with ";" and
// empty lines are never passed on; a null callback skips its lines. Returns the number of section
// lines seen (including the one whose callback ended the parse).
int INI_parseBuffer(const char* text, size_t size, INI_CALLBACK onSection, INI_CALLBACK onLine);

// Reads one token into the 128-byte token and returns the position after it and its separator.
// Sets *lineEnd when a ";" or a control character other than tab comes next, or the text ends.
const char* INI_readToken(char* token, const char* position, int* lineEnd, const char* end);

// The first position that is not a space or tab.
const char* INI_skipBlanks(const char* position, const char* end);
// Skips the rest of the line (codes 32 and above, and tabs), then the line-break characters
// (codes below 32); returns the start of the next line.
const char* INI_nextLine(const char* position, const char* end);
