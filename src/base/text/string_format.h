// Bounded formatting and copying of 8-bit strings, and ASCII case changes in place.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats into buffer, writing at most size bytes. Returns the number of characters written, or -1
// when the text does not fit or exactly fills the buffer; the buffer then ends with a terminator in
// its last byte (nothing is written when size is 0).
int STRING_snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int STRING_vsnprintf(char* buffer, size_t size, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

// Copies at most size - 1 characters and terminates; returns the number copied. Without a
// destination it only returns that number. A null source returns size (and leaves an empty
// string in the destination when there is room for one).
size_t STRING_copyBounded(size_t size, char* destination, const char* source);

// ASCII letters only; other bytes are left alone. A null string is ignored.
void STRING_toUpper(char* text);
void STRING_toLower(char* text);
