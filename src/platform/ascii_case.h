// Letter case as the program's names use it: ASCII letters only (names in the
// data and the registry are ASCII; other bytes compare as they are).
#pragma once

#include <string_view>

inline char PLATFORM_toLowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char PLATFORM_toUpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool PLATFORM_equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (PLATFORM_toLowerAscii(a[i]) != PLATFORM_toLowerAscii(b[i])) return false;
    }
    return true;
}
