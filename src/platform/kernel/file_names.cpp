// Operations on files by name: delete, move, attributes.
#include "platform/kernel/files.h"

#include "platform/kernel/last_error.h"
#include "platform/kernel/path_resolver.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The last component of a caller's path, as spelled.
std::string_view leafName(const char* path) {
    // Only a view into the caller's text, valid as long as that is. "saves\Game.sav\" yields
    // "Game.sav"; a name without separators is returned whole.
    std::string_view text(path);
    while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
    size_t cut = text.find_last_of("\\/");
    return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

PlatformString parentOf(const PlatformString& host) {
    size_t cut = host.find_last_of('/');
    // A cut at 0 means the parent is the root, where substr would give an empty string.
    return cut == 0 ? PlatformString("/") : host.substr(0, cut);
}

// rename() that refuses to replace an existing entry.
int renameWithoutReplacing(const char* from, const char* to) {
    // The kernel checks and renames in one step, so an entry that appears meanwhile is not
    // overwritten.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without the no-replace form.
    struct stat st;
    // lstat, not stat, so a symbolic link with a missing target still counts as an existing entry.
    if (lstat(to, &st) == 0) {
        // MoveFileExA reads errno after a failure, so this path must set it as the system call
        // would.
        errno = EEXIST;
        return -1;
    }
    return rename(from, to);
}

}  // namespace

BOOL DeleteFileA(LPCSTR fileName) {
    ResolvedPath path;
    DWORD error = PLATFORM_resolvePath(fileName, PathLeafMode::MustExist, &path);
    if (error != ERROR_SUCCESS) return PLATFORM_failWith(error);
    // unlink asks for write permission on the folder, not the file, so the read-only rule has to
    // be enforced here.
    if (path.isDirectory || path.isReadOnly) return PLATFORM_failWith(ERROR_ACCESS_DENIED);
    if (unlink(path.host.c_str()) != 0) return PLATFORM_failWith(PLATFORM_errorFromErrno(errno));
    return TRUE;
}

BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName) {
    return MoveFileExA(existingFileName, newFileName, 0);
}

BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
    ResolvedPath from, to;
    DWORD error = PLATFORM_resolvePath(existingFileName, PathLeafMode::MustExist, &from);
    if (error != ERROR_SUCCESS) return PLATFORM_failWith(error);
    if (from.isRoot) return PLATFORM_failWith(ERROR_ACCESS_DENIED);
    error = PLATFORM_resolvePath(newFileName, PathLeafMode::MayBeMissing, &to);
    if (error != ERROR_SUCCESS) return PLATFORM_failWith(error);
    if (to.isRoot) return PLATFORM_failWith(ERROR_ACCESS_DENIED);

    int result;
    // Moving "save.dat" to "SAVE.DAT" can resolve both names to the one existing entry. to.host
    // then has the old spelling, so the new one is built from the caller's leaf name.
    if (to.exists && to.host == from.host) {
        // The same entry under another spelling: take the new letter case.
        std::string_view leaf = leafName(newFileName);
        PlatformString renamed = parentOf(from.host);
        renamed += '/';
        renamed.append(leaf.data(), leaf.size());
        if (renamed == from.host) return TRUE;
        result = rename(from.host.c_str(), renamed.c_str());
    } else if (to.exists) {
        // Needed because rename() replaces an existing file without asking.
        if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return PLATFORM_failWith(ERROR_ALREADY_EXISTS);
        if (to.isDirectory || to.isReadOnly) return PLATFORM_failWith(ERROR_ACCESS_DENIED);
        result = rename(from.host.c_str(), to.host.c_str());
    } else {
        result = renameWithoutReplacing(from.host.c_str(), to.host.c_str());
    }
    if (result != 0) {
        // The source was found above, so ENOENT is reported as a path problem.
        return PLATFORM_failWith(errno == ENOENT ? ERROR_PATH_NOT_FOUND : PLATFORM_errorFromErrno(errno));
    }
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR fileName) {
    ResolvedPath path;
    DWORD error = PLATFORM_resolvePath(fileName, PathLeafMode::MustExist, &path);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    // Tested first, so a folder is never reported as read-only, which matches SetFileAttributesA
    // ignoring folders.
    if (path.isDirectory) return FILE_ATTRIBUTE_DIRECTORY;
    return path.isReadOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFileAttributesA(LPCSTR fileName, DWORD fileAttributes) {
    ResolvedPath path;
    DWORD error = PLATFORM_resolvePath(fileName, PathLeafMode::MustExist, &path);
    if (error != ERROR_SUCCESS) return PLATFORM_failWith(error);
    if (path.isDirectory) return TRUE;
    struct stat st;
    if (stat(path.host.c_str(), &st) != 0) return PLATFORM_failWith(PLATFORM_errorFromErrno(errno));
    // Keeps the permission and special bits and drops the file type.
    mode_t mode = st.st_mode & 07777;
    // Only the read-only attribute has an effect. Setting it takes write from everyone, clearing
    // it gives write back to the owner alone: 0664 becomes 0444 and then 0644.
    mode =
        (fileAttributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (chmod(path.host.c_str(), mode) != 0) return PLATFORM_failWith(PLATFORM_errorFromErrno(errno));
    return TRUE;
}
