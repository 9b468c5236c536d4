/*
 * Turns a caller's path into a host path in two passes. The first works on text alone: it splits
 * the path, finds the allowed folder it starts in, applies ".." and checks the names, which leaves
 * a list of components below that folder. The second walks that list on disk from the folder down,
 * matching names exactly or else by letter case, and refuses links that leave the allowed folders.
 * The folders and the current directory are asked for again on each call, so no state is kept
 * here.
 */
#include "platform/kernel/path_resolver.h"

#include "platform/ascii_case.h"
#include "platform/kernel/last_error.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kComponentLimit = 255;

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Splits on both separators, dropping empty and "." components.
void split(std::string_view text, PlatformVector<std::string_view>* parts) {
    size_t start = 0;
    // Runs one step past the end so that the last component is taken without a trailing separator:
    // "a\b//./c" gives a, b and c. The parts are views, so the text must outlive them.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isSeparator(text[i])) continue;
        std::string_view part = text.substr(start, i - start);
        if (!part.empty() && part != ".") parts->push_back(part);
        start = i + 1;
    }
}

// Checks a component that came from the caller. Wildcards only in a pattern.
DWORD checkComponent(std::string_view part, bool wildcardsAllowed) {
    if (part.size() > kComponentLimit) return ERROR_FILENAME_EXCED_RANGE;
    for (char c : part) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not turn negative and count
        // as control characters.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|') return ERROR_INVALID_NAME;
        if ((c == '*' || c == '?') && !wildcardsAllowed) return ERROR_INVALID_NAME;
    }
    return ERROR_SUCCESS;
}

// The entry of a folder whose name equals the wanted one but for letter case;
// the first in byte order when several do. Empty when none.
PlatformString findIgnoringCase(const PlatformString& folder, std::string_view wanted) {
    PlatformString best;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return best;
    while (dirent* entry = readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == ".." || !PLATFORM_equalsIgnoringCase(name, wanted)) continue;
        // readdir promises no order, so the smallest name is kept to make the choice repeatable.
        if (best.empty() || name < std::string_view(best)) best.assign(name.data(), name.size());
    }
    closedir(dir);
    return best;
}

// The longest allowed folder that the components start with; the number of
// components it takes, or -1 when none.
int matchAllowedFolder(const PlatformVector<std::string_view>& parts, const PlatformVector<PlatformString>& folders,
                       size_t* folderIndex) {
    int best = -1;
    for (size_t f = 0; f < folders.size(); ++f) {
        PlatformVector<std::string_view> folderParts;
        split(folders[f], &folderParts);
        // Only a longer match replaces the best one: with /srv/game and /srv/game/user allowed,
        // /srv/game/user/a takes the second folder and 3 components. At equal length the earlier
        // folder stays.
        if (folderParts.size() > parts.size() || static_cast<int>(folderParts.size()) <= best) continue;
        bool same = true;
        for (size_t i = 0; i < folderParts.size() && same; ++i)
            same = PLATFORM_equalsIgnoringCase(folderParts[i], parts[i]);
        if (same) {
            best = static_cast<int>(folderParts.size());
            *folderIndex = f;
        }
    }
    return best;
}

// Compares text only, so both sides must be canonical. The byte after the prefix must end the path
// or a component, or /data would also admit /database. "/" is a case of its own because its
// separator is already part of the prefix.
bool liesInside(const char* canonicalPath, const PlatformVector<PlatformString>& folders) {
    for (const PlatformString& folder : folders) {
        const size_t n = folder.size();
        if (std::strncmp(canonicalPath, folder.c_str(), n) == 0 &&
            (canonicalPath[n] == '\0' || canonicalPath[n] == '/' || folder == "/"))
            return true;
    }
    return false;
}

// Escapes stands for each refused link, dangling and looping ones included. It is kept apart from
// Missing because only Missing leads to a search by letter case or to a new entry.
enum class Lookup { Missing, Found, Escapes };

// stat() of an entry, following a symbolic link only when its target stays
// inside the allowed folders: a link out of them (or to nothing, through which
// a new file would land who knows where) is refused like "..".
// *linkProblem says why a link was refused: ENOENT (to nothing), ELOOP, or EXDEV (out of them).
Lookup lookUp(const PlatformString& path, const PlatformVector<PlatformString>& folders, struct stat* st,
              int* linkProblem) {
    if (lstat(path.c_str(), st) != 0) return Lookup::Missing;
    if (!S_ISLNK(st->st_mode)) return Lookup::Found;
    char* real = realpath(path.c_str(), nullptr);
    if (!real) {
        *linkProblem = errno == ELOOP ? ELOOP : ENOENT;
        return Lookup::Escapes;
    }
    const bool inside = liesInside(real, folders);
    std::free(real);
    // stat replaces the link's own data in *st with that of its target, so the walk can pass
    // through a link to a folder.
    if (!inside || stat(path.c_str(), st) != 0) {
        *linkProblem = inside ? errno : EXDEV;
        return Lookup::Escapes;
    }
    return Lookup::Found;
}

}  // namespace

// Greedy matching with one point to return to: on a mismatch the last * takes one more character
// and the pattern resumes behind it. For "abcb" and "a*b" the b at index 1 matches first, the c
// then fails, and the * grows to cover "bc" so that the last b matches.
bool PLATFORM_matchesWildcard(std::string_view name, std::string_view pattern) {
    if (pattern == "*.*") pattern = "*";
    size_t n = 0, p = 0;
    size_t starPattern = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || PLATFORM_toLowerAscii(pattern[p]) == PLATFORM_toLowerAscii(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (starPattern != std::string_view::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// *out is written only after the checks on the text have passed; an error before that leaves it as
// it was.
DWORD PLATFORM_resolvePath(const char* path, PathLeafMode mode, ResolvedPath* out) {
    if (!path || !out) return ERROR_INVALID_PARAMETER;
    size_t length = strnlen(path, MAX_PATH);
    if (length >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    if (length == 0) return ERROR_PATH_NOT_FOUND;
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':') {
        return ERROR_PATH_NOT_FOUND;
    }

    PlatformVector<PlatformString> folders = PLATFORM_allowedFolders();
    PlatformVector<std::string_view> given;
    split(std::string_view(path, length), &given);

    // Where the walk starts: an allowed folder, plus the trusted components of
    // the current directory below it for a relative path.
    PlatformString current;
    // These views point into current and path, so neither may change before the walk is done.
    PlatformVector<std::string_view> start;
    PlatformVector<std::string_view> walk;
    size_t folderIndex = 0;
    size_t firstGiven = 0;
    if (isSeparator(path[0])) {
        int taken = matchAllowedFolder(given, folders, &folderIndex);
        if (taken < 0) return ERROR_ACCESS_DENIED;
        firstGiven = static_cast<size_t>(taken);
    } else {
        current = PLATFORM_currentDirectory();
        split(current, &start);
        int taken = matchAllowedFolder(start, folders, &folderIndex);
        if (taken < 0) return ERROR_ACCESS_DENIED;
        // Components below the allowed folder stay on the walk, so ".." can climb through them.
        // With /data allowed and /data/saves current, "..\maps\a.map" starts from [saves], drops
        // it and ends as [maps, a.map]. They skip checkComponent, which is meant for names the
        // caller gave.
        walk.assign(start.begin() + taken, start.end());
    }
    for (size_t i = firstGiven; i < given.size(); ++i) {
        std::string_view part = given[i];
        bool leaf = i + 1 == given.size();
        // Applied to the text before any disk access, so "missing/../a" resolves even when there
        // is no folder "missing".
        if (part == "..") {
            if (walk.empty()) return ERROR_ACCESS_DENIED;
            walk.pop_back();
            continue;
        }
        DWORD error = checkComponent(part, leaf && mode == PathLeafMode::Pattern);
        if (error != ERROR_SUCCESS) return error;
        walk.push_back(part);
    }
    // A pattern must end in a component the caller gave (not a ".." or the folder itself).
    if (mode == PathLeafMode::Pattern &&
        (walk.empty() || given.empty() || given.back() == ".." || firstGiven >= given.size())) {
        return ERROR_FILE_NOT_FOUND;
    }

    // Takes the folder's own spelling and not the caller's, since the match ignored letter case.
    PlatformString host = folders[folderIndex];
    *out = ResolvedPath();
    if (walk.empty()) {
        out->host = host;
        out->exists = true;
        out->isDirectory = true;
        out->isRoot = true;
        return ERROR_SUCCESS;
    }
    for (size_t i = 0; i < walk.size(); ++i) {
        bool leaf = i + 1 == walk.size();
        std::string_view part = walk[i];
        // Earlier turns have brought host to the folder to search; the pattern itself is not
        // looked up on disk.
        if (leaf && mode == PathLeafMode::Pattern) {
            out->host = host;
            out->pattern.assign(part.data(), part.size());
            return ERROR_SUCCESS;
        }
        PlatformString candidate = host;
        candidate += '/';
        candidate.append(part.data(), part.size());
        struct stat st;
        int linkProblem = 0;
        Lookup lookup = lookUp(candidate, folders, &st, &linkProblem);
        // The search by letter case runs only when the name as given is missing, so an exact name
        // wins over its variants, and a refused link is not replaced by one of them.
        if (lookup == Lookup::Missing) {
            PlatformString name = findIgnoringCase(host, part);
            if (!name.empty()) {
                candidate = host;
                candidate += '/';
                candidate += name;
                lookup = lookUp(candidate, folders, &st, &linkProblem);
            }
        }
        if (lookup == Lookup::Escapes) {
            if (leaf) {
                out->host = candidate;
                out->refusedLink = linkProblem;
            }
            return ERROR_ACCESS_DENIED;
        }
        const bool found = lookup == Lookup::Found;
        // MAX_PATH bounded only the caller's text; the allowed folder and current directory in
        // front of it can make the host path longer.
        if (candidate.size() >= PATH_MAX) return ERROR_FILENAME_EXCED_RANGE;
        if (!found) {
            if (!leaf) return ERROR_PATH_NOT_FOUND;
            if (mode == PathLeafMode::MustExist) return ERROR_FILE_NOT_FOUND;
            out->host = candidate;
            return ERROR_SUCCESS;
        }
        if (!leaf && !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
        host = candidate;
        if (leaf) {
            out->host = host;
            out->exists = true;
            out->isDirectory = S_ISDIR(st.st_mode);
            out->isReadOnly = !S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
        }
    }
    return ERROR_SUCCESS;
}
