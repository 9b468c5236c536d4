/*
 * Parses INI text in one forward pass, splitting each line it hands on into tokens in a single
 * heap-allocated work record. INI_parseBuffer finds the start of a line, has INI_readToken fill
 * the record's slots one after another, calls the callback for that kind of line, then moves on
 * with INI_nextLine. The record is reused from line to line and freed before the parse returns, so
 * a callback must copy what it wants to keep.
 */
#include "base/text/ini_parse.h"

#include <cstring>
#include <new>

#include "base/text/ini_file.h"

namespace {

inline bool isControl(char c) {
    // Without the cast, bytes above 0x7F would be negative where char is signed and count as
    // control characters.
    return static_cast<unsigned char>(c) < 32 && c != '\t';
}

}  // namespace

const char* INI_skipBlanks(const char* position, const char* end) {
    return INIFILE_skipBlanks(position, end);
}

const char* INI_nextLine(const char* position, const char* end) {
    while (position < end && !isControl(*position)) ++position;
    while (position < end && static_cast<unsigned char>(*position) < 32) ++position;
    return position;
}

const char* INI_readToken(char* token, const char* position, int* lineEnd, const char* end) {
    position = INI_skipBlanks(position, end);
    // Zeroed before the early return below, so a comment leaves an empty token, which
    // INI_parseBuffer does not count.
    std::memset(token, 0, INI_TOKEN_BYTES);
    if (position < end && *position == ';') {
        *lineEnd = 1;
        return position;
    }

    // Same token rules as the line tokenizer; characters past the token's 127 are skipped.
    position = INIFILE_scanToken(position, end, token, INI_TOKEN_BYTES, nullptr);
    position = INIFILE_skipSeparator(position, end);
    if (position >= end || isControl(*position)) *lineEnd = 1;
    return position;
}

int INI_parseBuffer(const char* text, size_t size, INI_CALLBACK onSection, INI_CALLBACK onLine) {
    if (text == nullptr) return 0;
    auto* work = static_cast<INI_WORK*>(::operator new(sizeof(INI_WORK)));
    std::memset(work, 0, sizeof(INI_WORK));

    const char* end = text + size;
    const char* p = INIFILE_skipByteOrderMark(text, end);
    int sections = 0;
    const char* counted = text;
    work->line = 1;
    while (p < end) {
        p = INI_skipBlanks(p, end);
        if (p >= end) break;
        // Each newline is counted once, as counted catches up with p: two empty lines before "[A]"
        // give that section line the number 3.
        for (; counted < p; ++counted) work->line += *counted == '\n' ? 1 : 0;
        bool sectionLine = *p == '[';
        if (*p == ';' || isControl(*p) || (!sectionLine && sections == 0)) {
            p = INI_nextLine(p, end);
            continue;
        }
        if (sectionLine) {
            ++sections;
            ++p;
        }

        work->count = 0;
        int lineEnd = 0;
        while (!lineEnd && work->count < INI_MAX_TOKENS) {
            p = INI_readToken(work->tokens[work->count], p, &lineEnd, end);
            // The next read fills an empty token's slot again; slots from count on may still hold
            // text of earlier lines.
            if (work->tokens[work->count][0] != '\0') ++work->count;
        }

        INI_CALLBACK callback = sectionLine ? onSection : onLine;
        if (callback != nullptr && callback(work) != 0) break;
        p = INI_nextLine(p, end);
    }

    ::operator delete(work);
    return sections;
}
