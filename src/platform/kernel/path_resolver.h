// Maps the program's paths onto the host's disk. A path may use "\" or "/" and
// any letter case: each component is matched against the disk, an exact name
// first, else the first name in byte order that differs only in case. A
// relative path starts at the current directory; an absolute one must lie in
// one of the folders of platform_folders.h. ".." never climbs above the folder
// the path is in (ERROR_ACCESS_DENIED), drive letters name nothing here
// (ERROR_PATH_NOT_FOUND), and a path of MAX_PATH characters or more is refused
// with ERROR_FILENAME_EXCED_RANGE. A missing last component keeps the case it
// was given, so new files and folders are made as the caller spelled them.
// A symbolic link is followed only when its target lies inside the allowed
// folders; a link out of them, or to nothing, is refused (ERROR_ACCESS_DENIED).
#pragma once

#include "platform/platform_allocator.h"
#include "platform/win_types.h"

#include <string_view>

enum class PathLeafMode {
    MustExist,     // every component must exist
    MayBeMissing,  // the last component may be missing (creating)
    Pattern,       // the last component is a search pattern (* and ? allowed)
};

struct ResolvedPath {
    PlatformString host;     // the host path (for a pattern: the folder to search)
    PlatformString pattern;  // the last component as given, for a pattern
    bool exists = false;     // the whole path names an existing entry
    bool isDirectory = false;
    bool isReadOnly = false;  // a file without the owner's write permission
    bool isRoot = false;      // names one of the allowed folders itself
    // Set with ERROR_ACCESS_DENIED when the last component is a link the resolver refuses (host
    // is then the link): ENOENT for a link to nothing, ELOOP for a loop, EXDEV for one that leads
    // out of the allowed folders.
    int refusedLink = 0;
};

// ERROR_SUCCESS, or the error code to report.
DWORD PLATFORM_resolvePath(const char* path, PathLeafMode mode, ResolvedPath* out);

// Case-insensitive match of a name against a pattern with * (any run) and
// ? (one character); "*.*" matches every name, as on Windows.
bool PLATFORM_matchesWildcard(std::string_view name, std::string_view pattern);

// The current directory (a host path inside the allowed folders).
PlatformString PLATFORM_currentDirectory();
void PLATFORM_setCurrentDirectoryHost(const PlatformString& hostFolder);

// The allowed folders, as canonical host paths.
PlatformVector<PlatformString> PLATFORM_allowedFolders();
