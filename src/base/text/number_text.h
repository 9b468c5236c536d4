// Numbers as wide decimal digits for the 16-bit text formatter, and the length
// of a 16-bit string.
#pragma once

#include "platform/win_types.h"

#include <cstddef>
#include <cstdint>

constexpr int NUMBER_MAX_INTEGER_DIGITS = 16;
constexpr int NUMBER_MAX_FRACTION_DIGITS = 32;

struct NUMBER_DIGITS {
    uint32_t negative;                         // 1 for a value below 0
    uint32_t integerCount;                     // 0 when the integer part is 0
    WCHAR integer[NUMBER_MAX_INTEGER_DIGITS];  // most significant first
    uint32_t fractionCount;                    // as requested (clamped to NUMBER_MAX_FRACTION_DIGITS)
    WCHAR fraction[NUMBER_MAX_FRACTION_DIGITS];
};

// Rounds value to fractionDigits decimals and splits it into digits. An integer
// part of more than 16 digits keeps its 16 lowest.
void NUMBER_toDigits(double value, int fractionDigits, NUMBER_DIGITS* digits);

// The number of 16-bit characters before the terminator (0 for null).
size_t WSTR_length(const WCHAR* text);
