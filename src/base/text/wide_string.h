// 16-bit text (the user interface prints its texts in 16-bit characters): a printf-style
// formatter, upper-casing through the Unicode 3.0 table, comparing and copying.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/win_types.h"

// Formats 16-bit text. Conversions: c (a 16-bit character), d i (signed 32-bit), u, o, x, X
// (unsigned 32-bit), p (a pointer in upper-case hexadecimal, at least 10 digits filled with zeros),
// e E f g G (a double, as printf; g and G also cut the fraction at a run of more than four zeros),
// s (a 16-bit string, "(NULL)" for null); flags " #+-0", width and precision in digits or "*".
// Any other letter after "%" is copied unchanged and consumes no argument; that includes "n":
// the count is never stored through an argument.
// At most size - 1 characters are written and the text is terminated when size > 0; a null buffer
// only counts. Returns the length of the whole formatted text, so a result >= size means it was cut.
int WSTR_vsprintf(WCHAR* buffer, size_t size, const WCHAR* format, va_list args);

// Upper-cases in place: each character found in the table (binary search by the lower code) is
// replaced; others stay.
void WSTR_toUpper(WCHAR* text);

// Difference of the first differing codes, 0 when equal. A null string compares as empty.
int WSTR_compare(const WCHAR* a, const WCHAR* b);

// Copies source with its terminator into destination and returns destination. The destination
// must hold the whole source; a null source copies an empty string.
WCHAR* WSTR_copy(const WCHAR* source, WCHAR* destination);

// Narrow text to 16-bit text, one character a byte, bytes 0x80-0xFF as U+0080-U+00FF (the
// narrow texts are Latin-1), up to and including the terminator. Without a size the buffer is
// taken to hold 2 x length + 2 bytes. Returns the buffer, or null (nothing written) when the
// text does not fit or there is no text or buffer.
WCHAR* STRING_widen(const char* text, WCHAR* buffer, size_t bytes);
