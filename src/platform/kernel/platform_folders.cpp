/*
 * Keeps the data, user and temp folders and the current directory in one mutex-guarded struct,
 * from which the path resolver gets its allowed folders. The setters store the canonical path of a
 * folder that exists by then; loadDefaults later fills whatever is still empty from the
 * environment or from fallbacks, and does so once. A folder set before that therefore wins over
 * the environment. One that can be neither found nor made stays empty and is left out of the
 * allowed folders. The environment check at the end reads variables and disk, not this state.
 */
#include "platform/kernel/platform_folders.h"

#include "platform/kernel/path_resolver.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <new>

namespace {

struct Folders {
    std::mutex mutex;
    // Set by the first loadDefaults even when a folder came out empty, so failed defaults are not
    // tried again.
    bool loaded = false;
    PlatformString dataRoot;
    PlatformString userFolder;
    PlatformString tempFolder;
    PlatformString currentDirectory;
};

// Never destroyed: detached threads may still resolve paths while the process exits.
Folders& folders() {
    static Folders* instance = new (std::malloc(sizeof(Folders))) Folders();
    return *instance;
}

bool isDirectory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The canonical form of an existing folder; empty when it is not one.
PlatformString canonicalFolder(const char* path) {
    if (!path || path[0] == '\0') return {};
    // Resolves links and "..", which the resolver's text comparison against the allowed folders
    // relies on. realpath allocates the result, hence the free below.
    char* real = realpath(path, nullptr);
    if (!real) return {};
    PlatformString result(real);
    std::free(real);
    if (!isDirectory(result.c_str())) return {};
    return result;
}

// Makes the folder and any missing parent (mode 0700 for those made here).
bool makeFolders(const char* path) {
    if (!path || path[0] != '/') return false;
    PlatformString partial;
    const char* p = path;
    while (*p) {
        // Searching from p + 1 steps over the slash at p: "/a/b" makes "/a" first, then "/a/b".
        const char* next = std::strchr(p + 1, '/');
        size_t length = next ? static_cast<size_t>(next - path) : std::strlen(path);
        partial.assign(path, length);
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (!next) break;
        p = next;
    }
    // EEXIST above may also mean a plain file of that name, so the end result is tested.
    return isDirectory(path);
}

// The result of makeFolders can be ignored, because canonicalFolder returns empty when the folder
// is not there. Unlike canonicalFolder alone, this refuses a relative path.
PlatformString makeAndCanonicalise(const char* path) {
    if (!path || path[0] != '/') return {};
    makeFolders(path);
    return canonicalFolder(path);
}

// Tries the override, XDG_DATA_HOME, HOME and the user database, in that order. The override must
// already exist: it is not created, and when it is no folder the result is empty without trying
// the rest. A relative XDG_DATA_HOME or HOME is passed over.
PlatformString defaultUserFolder() {
    const char* overrideDir = std::getenv("VANTREL_USER_DIR");
    if (overrideDir && overrideDir[0] != '\0') return canonicalFolder(overrideDir);
    PlatformString base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home && home[0] == '/') {
            base = home;
        } else {
            struct passwd entry;
            struct passwd* found = nullptr;
            char buffer[1024];
            // getpwuid_r returns 0 with a null result when the user has no entry, so both are
            // tested. pw_dir can point into buffer, so it is copied while that is in scope.
            if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_dir) {
                base = found->pw_dir;
            }
        }
        if (base.empty()) return {};
        base += "/.local/share";
    }
    base += "/vantrel";
    return makeAndCanonicalise(base.c_str());
}

// A shared temp area may hold a folder of that name made by someone else: use
// it only when it is our own real folder, not a link.
bool isOwnPrivateFolder(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

PlatformString defaultTempFolder(const PlatformString& userFolder) {
    const char* tmp = std::getenv("TMPDIR");
    PlatformString path = (tmp && tmp[0] == '/') ? PlatformString(tmp) : PlatformString("/tmp");
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The user id keeps users of a shared temp area apart: without TMPDIR, user 1000 gets
    // /tmp/vantrel-1000.
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), "/vantrel-%u", static_cast<unsigned>(getuid()));
    path += suffix;
    // EEXIST is normal once the folder has been made by an earlier run; the owner test then
    // decides whether it is used.
    if ((mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) && isOwnPrivateFolder(path.c_str())) {
        PlatformString canonical = canonicalFolder(path.c_str());
        if (!canonical.empty()) return canonical;
    }
    if (userFolder.empty()) return {};
    PlatformString fallback = userFolder + "/temp";
    return makeAndCanonicalise(fallback.c_str());
}

// The caller must hold the mutex. The order matters: the temp folder can fall back to one below
// the user folder, and the current directory starts at the data root. The tests for empty keep
// what a setter stored earlier.
void loadDefaults(Folders& f) {
    if (f.loaded) return;
    f.loaded = true;
    const char* dataOverride = std::getenv("VANTREL_DATA_DIR");
    if (f.dataRoot.empty() && dataOverride) f.dataRoot = canonicalFolder(dataOverride);
    if (f.dataRoot.empty()) {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof(cwd))) f.dataRoot = canonicalFolder(cwd);
    }
    if (f.userFolder.empty()) f.userFolder = defaultUserFolder();
    if (f.tempFolder.empty()) f.tempFolder = defaultTempFolder(f.userFolder);
    if (f.currentDirectory.empty()) f.currentDirectory = f.dataRoot;
}

BOOL setFolder(PlatformString Folders::*member, const char* hostFolder, bool create) {
    // Done before locking, so disk access does not hold up other threads. On failure the stored
    // folder stays as it was.
    PlatformString canonical = create ? makeAndCanonicalise(hostFolder) : canonicalFolder(hostFolder);
    if (canonical.empty()) return FALSE;
    Folders& f = folders();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.*member = canonical;
    // The old current directory may lie outside the new root, and the resolver refuses relative
    // paths when it is in no allowed folder.
    if (member == &Folders::dataRoot) f.currentDirectory = canonical;
    return TRUE;
}

const char* getFolder(PlatformString Folders::*member) {
    Folders& f = folders();
    std::lock_guard<std::mutex> lock(f.mutex);
    loadDefaults(f);
    // Points into the stored string, so the result holds only until that folder is set again.
    return (f.*member).c_str();
}

}  // namespace

// The folder must exist already, unlike those of the next two setters, which are made when
// missing.
BOOL PLATFORM_setDataRoot(const char* hostFolder) {
    return setFolder(&Folders::dataRoot, hostFolder, false);
}

BOOL PLATFORM_setUserDataFolder(const char* hostFolder) {
    return setFolder(&Folders::userFolder, hostFolder, true);
}

BOOL PLATFORM_setTempFolder(const char* hostFolder) {
    return setFolder(&Folders::tempFolder, hostFolder, true);
}

const char* PLATFORM_getDataRoot() {
    return getFolder(&Folders::dataRoot);
}

const char* PLATFORM_getUserDataFolder() {
    return getFolder(&Folders::userFolder);
}

const char* PLATFORM_getTempFolder() {
    return getFolder(&Folders::tempFolder);
}

// Returns a copy taken under the mutex, so a later change of directory does not affect the
// caller's string.
PlatformString PLATFORM_currentDirectory() {
    Folders& f = folders();
    std::lock_guard<std::mutex> lock(f.mutex);
    loadDefaults(f);
    return f.currentDirectory;
}

// Nothing is checked here: the caller must pass a path inside an allowed folder, or the resolver
// answers relative paths with ERROR_ACCESS_DENIED.
void PLATFORM_setCurrentDirectoryHost(const PlatformString& hostFolder) {
    Folders& f = folders();
    std::lock_guard<std::mutex> lock(f.mutex);
    loadDefaults(f);
    f.currentDirectory = hostFolder;
}

PlatformVector<PlatformString> PLATFORM_allowedFolders() {
    Folders& f = folders();
    std::lock_guard<std::mutex> lock(f.mutex);
    loadDefaults(f);
    PlatformVector<PlatformString> result;
    for (const PlatformString* folder : {&f.dataRoot, &f.userFolder, &f.tempFolder}) {
        // An empty folder must not get into the list: it splits into zero components, so the
        // resolver would match it to any path and allow the whole disk.
        if (!folder->empty()) result.push_back(*folder);
    }
    return result;
}

namespace {

// The problem with a folder named by an environment variable, or empty.
PlatformString checkFolderVariable(const char* variable, int access, PlatformString* notes) {
    const char* value = std::getenv(variable);
    if (!value || value[0] == '\0') return {};
    PlatformString named = PlatformString(variable) + "=" + value;
    struct stat st;
    if (stat(value, &st) != 0) {
        return named +
               (errno == ENOENT || errno == ENOTDIR ? ": no such folder" : PlatformString(": ") + std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) return named + ": a file, not a folder";
    // The parameter hides the function of the same name, hence the "::".
    if (::access(value, access) != 0) {
        return named +
               (access & W_OK ? ": a folder this user cannot read and write" : ": a folder this user cannot read");
    }
    // A relative value is usable, so it yields a note and not a problem; the caller may pass null
    // to go without notes.
    if (value[0] != '/' && notes) {
        PlatformString canonical = canonicalFolder(value);
        *notes += named + ": a relative path, taken from the current directory as " + canonical + "\n";
    }
    return {};
}

}  // namespace

PlatformString PLATFORM_checkFolderEnvironment(PlatformString* notes) {
    // X_OK on a folder is the right to enter it. The second variable is checked only when the
    // first has no problem, so at most one problem is returned, though a note on the first may
    // already have been added.
    PlatformString problem = checkFolderVariable("VANTREL_DATA_DIR", R_OK | X_OK, notes);
    if (problem.empty()) problem = checkFolderVariable("VANTREL_USER_DIR", R_OK | W_OK | X_OK, notes);
    return problem;
}
