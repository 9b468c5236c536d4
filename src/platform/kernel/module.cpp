/*
 * Knows one module, the program's own instance from PLATFORM_getInstance, and reads the path of
 * its executable from the /proc/self/exe link.
 */
#include "platform/kernel/module.h"

#include "platform/command_line.h"
#include "platform/kernel/last_error.h"

#include <unistd.h>

#include <climits>
#include <cstring>

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (moduleName) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return PLATFORM_getInstance();
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    if (module && module != PLATFORM_getInstance()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    char path[PATH_MAX];
    // readlink writes no terminator and returns the byte count, so the copies below add their own.
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length < 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    size_t bytes = static_cast<size_t>(length);
    // An equal size is too small as well, because the terminator needs a byte: a 10-byte path in a
    // buffer of 10 is cut to 9 bytes and returns 10.
    if (bytes >= size) {
        std::memcpy(fileName, path, size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path, bytes);
    fileName[bytes] = '\0';
    return static_cast<DWORD>(bytes);
}
