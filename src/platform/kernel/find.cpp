// Folder searches: FindFirstFileA, FindNextFileA, FindClose.
#include "platform/kernel/files.h"

#include "platform/ascii_case.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/path_resolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// One matching directory entry, captured while the folder is read, so later calls need no access
// to the disk.
struct FoundEntry {
    PlatformString name;
    DWORD attributes = 0;
    uint64_t size = 0;
    FILETIME accessed{};
    FILETIME written{};
    FILETIME changed{};
};

// The snapshot behind a search handle. Entries are filled and sorted before the handle exists;
// after that only next moves, from 1 up to entries.size().
class FindObject final : public KernelObject {
public:
    FindObject() : KernelObject(KernelObjectKind::Find) {}
    PlatformVector<FoundEntry> entries;
    size_t next = 0;  // only the thread that owns the search steps it, as on Windows
};

FILETIME fileTime(const timespec& time) {
    // 100-nanosecond intervals from 1601-01-01 to the host's time stamps.
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    // The Unix epoch itself gives 11644473600 * 10000000 = 116444736000000000 ticks, stored as
    // high 0x019DB1DE and low 0xD53E8000. Nanoseconds below 100 are dropped.
    uint64_t ticks = static_cast<uint64_t>(time.tv_sec + kSecondsFrom1601To1970) * 10000000u +
                     static_cast<uint64_t>(time.tv_nsec) / 100u;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// Compares lowercased bytes first, then length, so "save" comes before "save1". Names that differ
// only in case, which a case-sensitive host can hold side by side, fall back to the raw bytes:
// "Save" before "save". This keeps the order the same from run to run.
bool nameOrder(const FoundEntry& a, const FoundEntry& b) {
    size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
        char x = PLATFORM_toLowerAscii(a.name[i]), y = PLATFORM_toLowerAscii(b.name[i]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return a.name < b.name;
}

void fill(const FoundEntry& entry, LPWIN32_FIND_DATAA data) {
    std::memset(data, 0, sizeof(*data));
    data->dwFileAttributes = entry.attributes;
    // The host's status change time stands in for the creation time.
    data->ftCreationTime = entry.changed;
    data->ftLastAccessTime = entry.accessed;
    data->ftLastWriteTime = entry.written;
    // A size of 5368709120 bytes (5 GiB) is split into high 1 and low 1073741824.
    data->nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(entry.size & 0xFFFFFFFFu);
    // The copy takes the terminator too; it fits because FindFirstFileA skips names of MAX_PATH
    // bytes or more.
    std::memcpy(data->cFileName, entry.name.c_str(), entry.name.size() + 1);
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData) {
    if (!findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    ResolvedPath path;
    DWORD error = PLATFORM_resolvePath(fileName, PathLeafMode::Pattern, &path);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    DIR* dir = opendir(path.host.c_str());
    if (!dir) {
        // ENOENT is handled here because PLATFORM_errorFromErrno would turn it into
        // ERROR_FILE_NOT_FOUND, which this function reports for a folder that exists but has no
        // match.
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : PLATFORM_errorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto search = PLATFORM_makeShared<FindObject>();
    while (dirent* entry = readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == ".." || name.size() >= MAX_PATH) continue;
        if (!PLATFORM_matchesWildcard(name, path.pattern)) continue;
        PlatformString full = path.host;
        full += '/';
        full.append(name.data(), name.size());
        struct stat st;
        // stat follows links, so a link is listed with its target's kind, size and times. A
        // dangling link, or an entry removed since readdir returned it, is left out without
        // failing the search.
        if (stat(full.c_str(), &st) != 0) continue;
        FoundEntry found;
        found.name.assign(name.data(), name.size());
        if (S_ISDIR(st.st_mode)) {
            found.attributes = FILE_ATTRIBUTE_DIRECTORY;
        } else {
            found.attributes = (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
            found.size = static_cast<uint64_t>(st.st_size);
        }
        found.accessed = fileTime(st.st_atim);
        found.written = fileTime(st.st_mtim);
        found.changed = fileTime(st.st_ctim);
        search->entries.push_back(std::move(found));
    }
    closedir(dir);
    if (search->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(search->entries.begin(), search->entries.end(), nameOrder);
    // The table gets its own reference, so search stays usable below. On failure HANDLETABLE_add
    // has set the error and findData is still untouched.
    HANDLE handle = HANDLETABLE_add(search);
    if (!handle) return INVALID_HANDLE_VALUE;
    fill(search->entries[0], findData);
    search->next = 1;
    return handle;
}

BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findData) {
    std::shared_ptr<FindObject> search = HANDLETABLE_getAs<FindObject>(findFile, KernelObjectKind::Find);
    if (!search) return FALSE;
    if (!findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (search->next >= search->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    // With three entries, FindFirstFileA delivers index 0, two calls here deliver 1 and 2, and the
    // next one fails with ERROR_NO_MORE_FILES.
    fill(search->entries[search->next++], findData);
    return TRUE;
}

// The kind check refuses a file or event handle with ERROR_INVALID_HANDLE and leaves it open.
BOOL FindClose(HANDLE findFile) {
    return HANDLETABLE_remove(findFile, KernelObjectKind::Find) ? TRUE : FALSE;
}
