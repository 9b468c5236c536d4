// Letter case as the program's names use it: ASCII letters only (names in the
// data and the registry are ASCII; other bytes compare as they are). Every
// case-insensitive comparison and case change of names goes through here.
#pragma once

#include <cstddef>
#include <string_view>

constexpr bool PLATFORM_isUpperAscii(char c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool PLATFORM_isLowerAscii(char c) {
    return c >= 'a' && c <= 'z';
}
constexpr char PLATFORM_toLowerAscii(char c) {
    return PLATFORM_isUpperAscii(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char PLATFORM_toUpperAscii(char c) {
    return PLATFORM_isLowerAscii(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

// Change a zero-terminated text in place; null is left alone.
inline void PLATFORM_lowerAsciiInPlace(char* text) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) *text = PLATFORM_toLowerAscii(*text);
}
inline void PLATFORM_upperAsciiInPlace(char* text) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) *text = PLATFORM_toUpperAscii(*text);
}

constexpr bool PLATFORM_equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (PLATFORM_toLowerAscii(a[i]) != PLATFORM_toLowerAscii(b[i])) return false;
    }
    return true;
}

// Zero-terminated names compared with their letters folded, as strcmp compares: 0 when equal,
// else the sign of the first folded difference. The C library's strcasecmp folds by the locale;
// names compare the same way whatever the locale.
inline int PLATFORM_compareIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const unsigned char x = static_cast<unsigned char>(PLATFORM_toLowerAscii(*a));
        const unsigned char y = static_cast<unsigned char>(PLATFORM_toLowerAscii(*b));
        if (x != y || x == 0) return x < y ? -1 : (x > y ? 1 : 0);
    }
}
// The same over at most the first count bytes.
inline int PLATFORM_compareIgnoringCaseN(const char* a, const char* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const unsigned char x = static_cast<unsigned char>(PLATFORM_toLowerAscii(a[i]));
        const unsigned char y = static_cast<unsigned char>(PLATFORM_toLowerAscii(b[i]));
        if (x != y || x == 0) return x < y ? -1 : (x > y ? 1 : 0);
    }
    return 0;
}
