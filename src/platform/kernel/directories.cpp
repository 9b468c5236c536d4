// Folders: create and remove, the current directory, the temp path, free space.
#include "platform/kernel/files.h"

#include "platform/kernel/last_error.h"
#include "platform/kernel/path_resolver.h"
#include "platform/kernel/platform_folders.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Copies text out the way the Get...A calls do: the length written, or the
// size needed with the terminator when the buffer is too small.
DWORD copyOut(const PlatformString& text, DWORD bufferLength, LPSTR buffer) {
    // For a text of 5 characters, a buffer of 5 gets nothing and the answer is 6; a buffer of 6
    // gets text and terminator and the answer is 5. A result not below bufferLength therefore
    // means nothing was copied.
    if (!buffer || bufferLength <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

// Requires a slash after the shared prefix, so "/a/bc" is not inside "/a/b" while "/a/b/c" is.
bool isSameOrInside(const PlatformString& inner, const PlatformString& outer) {
    return inner.compare(0, outer.size(), outer) == 0 && (inner.size() == outer.size() || inner[outer.size()] == '/');
}

}  // namespace

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
    ResolvedPath path;
    DWORD error = PLATFORM_resolvePath(pathName, PathLeafMode::MayBeMissing, &path);
    if (error != ERROR_SUCCESS) return PLATFORM_failWith(error);
    if (path.exists) return PLATFORM_failWith(ERROR_ALREADY_EXISTS);
    if (mkdir(path.host.c_str(), 0777) != 0) {
        // The folder itself is being made, so ENOENT can only speak of its parent, hence the path
        // error and not a missing file.
        return PLATFORM_failWith(errno == ENOENT ? ERROR_PATH_NOT_FOUND : PLATFORM_errorFromErrno(errno));
    }
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR pathName) {
    ResolvedPath path;
    DWORD error = PLATFORM_resolvePath(pathName, PathLeafMode::MustExist, &path);
    if (error != ERROR_SUCCESS) return PLATFORM_failWith(error);
    // The checks run from root to kind to use, and the first that applies decides the error the
    // caller sees.
    if (path.isRoot) return PLATFORM_failWith(ERROR_ACCESS_DENIED);
    if (!path.isDirectory) return PLATFORM_failWith(ERROR_DIRECTORY);
    // The current directory is in use, as on Windows.
    if (isSameOrInside(PLATFORM_currentDirectory(), path.host)) return PLATFORM_failWith(ERROR_SHARING_VIOLATION);
    if (rmdir(path.host.c_str()) != 0) return PLATFORM_failWith(PLATFORM_errorFromErrno(errno));
    return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
    PlatformString host;
    if (directoryName) {
        ResolvedPath path;
        DWORD error = PLATFORM_resolvePath(directoryName, PathLeafMode::MustExist, &path);
        if (error != ERROR_SUCCESS) return PLATFORM_failWith(error);
        host = path.host;
    } else {
        // Without a name the answer is for the file system that holds the current directory.
        host = PLATFORM_currentDirectory();
    }
    struct statvfs info;
    if (statvfs(host.c_str(), &info) != 0) return PLATFORM_failWith(PLATFORM_errorFromErrno(errno));
    // statvfs counts blocks in f_frsize units; f_bsize steps in when that is zero.
    ULONGLONG unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    // f_bavail leaves out blocks reserved for privileged users, which f_bfree includes. Widening
    // before the product keeps large disks from overflowing: 1000 blocks of 4096 give 4096000
    // bytes.
    if (freeBytesAvailableToCaller) freeBytesAvailableToCaller->QuadPart = ULONGLONG(info.f_bavail) * unit;
    if (totalNumberOfBytes) totalNumberOfBytes->QuadPart = ULONGLONG(info.f_blocks) * unit;
    if (totalNumberOfFreeBytes) totalNumberOfFreeBytes->QuadPart = ULONGLONG(info.f_bfree) * unit;
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
    return copyOut(PLATFORM_currentDirectory(), bufferLength, buffer);
}

BOOL SetCurrentDirectoryA(LPCSTR pathName) {
    ResolvedPath path;
    DWORD error = PLATFORM_resolvePath(pathName, PathLeafMode::MustExist, &path);
    if (error != ERROR_SUCCESS) return PLATFORM_failWith(error);
    // Checked before the store, so a failed call leaves the current directory as it was.
    if (!path.isDirectory) return PLATFORM_failWith(ERROR_DIRECTORY);
    PLATFORM_setCurrentDirectoryHost(path.host);
    return TRUE;
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
    PlatformString folder(PLATFORM_getTempFolder());
    if (folder.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // The result ends in a separator, so callers can append a file name directly: "/tmp" becomes
    // "/tmp/", which returns 5 and needs a buffer of 6.
    folder += '/';
    return copyOut(folder, bufferLength, buffer);
}
