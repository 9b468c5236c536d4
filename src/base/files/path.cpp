/*
 * Splits file names by scanning back from the end, so the last dot or separator decides. Nothing
 * is allocated: results are pointers into the argument or text written to the caller's buffer.
 */
#include "base/files/path.h"

#include <cstring>

const char* PATH_findExtension(const char* path) {
    if (path == nullptr) return nullptr;
    // A separator met before a dot ends the search, so "a.b\c" has no extension.
    for (size_t i = std::strlen(path); i-- > 0;) {
        if (PATH_isSeparator(path[i])) return nullptr;
        if (path[i] == '.') return path + i;
    }
    return nullptr;
}

char* PATH_findExtension(char* path) {
    return const_cast<char*>(PATH_findExtension(static_cast<const char*>(path)));
}

void PATH_stripExtension(char* path) {
    if (char* dot = PATH_findExtension(path)) *dot = '\0';
}

void PATH_stripDirectory(const char* source, char* destination) {
    if (source == nullptr || source[0] == '\0') return;
    // The first character is never taken for a separator: a leading "/" belongs to the name.
    size_t length = std::strlen(source);
    size_t start = 0;
    for (size_t i = length - 1; i > 0; --i) {
        if (PATH_isSeparator(source[i]) || source[i] == ':') {
            start = i + 1;
            break;
        }
    }
    // memmove allows source and destination to be the same buffer. For "a\b.txt" start is 2 and 6
    // bytes move, terminator included.
    std::memmove(destination, source + start, length - start + 1);
}

void PATH_getDirectory(const char* source, char* destination) {
    if (source == nullptr || source[0] == '\0') {
        destination[0] = '\0';
        return;
    }
    size_t length = std::strlen(source);
    std::memmove(destination, source, length + 1);
    if (PATH_isSeparator(destination[length - 1])) destination[--length] = '\0';
    // "dir\sub\" has become "dir\sub" by now and is cut to "dir"; "x:file" becomes "x:".
    for (size_t i = length; i-- > 1;) {
        if (PATH_isSeparator(destination[i])) {
            destination[i] = '\0';
            return;
        }
        if (destination[i] == ':') {
            destination[i + 1] = '\0';
            return;
        }
    }
    destination[0] = '.';
    destination[1] = '\0';
}
