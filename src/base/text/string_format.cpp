#include "base/text/string_format.h"
#include "platform/ascii_case.h"

#include <cstdio>
#include <cstring>

int STRING_snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = STRING_vsnprintf(buffer, size, format, args);
    va_end(args);
    return written;
}

int STRING_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
    if (buffer == nullptr || size == 0) return -1;
    int length = std::vsnprintf(buffer, size, format, args);
    if (length < 0) {
        buffer[0] = '\0';
        return -1;
    }
    // A text of exactly size characters leaves no room for its terminator, so it counts as a
    // failure just like a longer one; vsnprintf has already cut and terminated it.
    if (static_cast<size_t>(length) >= size) return -1;
    return length;
}

size_t STRING_copyBounded(size_t size, char* destination, const char* source) {
    if (source == nullptr) {
        if (destination != nullptr && size > 0) destination[0] = '\0';
        return size;
    }
    if (size == 0) return 0;
    size_t length = strnlen(source, size - 1);
    if (destination != nullptr) {
        std::memcpy(destination, source, length);
        destination[length] = '\0';
    }
    return length;
}

void STRING_toUpper(char* text) {
    PLATFORM_upperAsciiInPlace(text);
}

void STRING_toLower(char* text) {
    PLATFORM_lowerAsciiInPlace(text);
}
