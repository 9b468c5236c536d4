/*
 * Answers the Win32-style registry calls from a tree in memory, read from the user's folder on
 * first use and written back whole when a call changes it. A call that works on keys or values
 * takes the one mutex, lets ensureLoaded bring the tree up to date, turns the handle into a record
 * with keyOf and then works on that record. A handle holds a lower-case path and its rights, not a
 * pointer, so it stays usable when the tree is read again. The reason a save failed is kept in the
 * shared state until a later save works or fails otherwise.
 */
#include "platform/kernel/registry.h"

#include "platform/kernel/files.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/platform_folders.h"
#include "platform/kernel/registry_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <new>

namespace {

// The slash is part of the name because folders are kept without a trailing separator: the two are
// simply joined.
constexpr const char* kFileName = "/registry.ini";
// 16 << 20 is 16777216 bytes; a file of exactly that size is still read, one byte more is refused.
constexpr off_t kFileLimit = 16 << 20;
// For one component of a path, not the whole. canonicalKeyPath in registry_text.cpp has the same
// 255, so a key made here can be read back; change both together.
constexpr size_t kKeyNameLimit = 255;

struct RegistryState {
    std::mutex mutex;
    bool loaded = false;
    PlatformString folder;  // the user's data folder the tree was read from
    RegistryTree tree;
    PlatformString saveProblem;  // why the last save failed: the file and the reason; "" after one that worked
    PlatformString unreadable;   // the file and why it could not be read; no save replaces it then
};

// Never destroyed: key handles may be closed while the process exits.
RegistryState& registry() {
    // The function's static is set up once even when several threads arrive here together. The
    // mutex inside it cannot guard its own making.
    static RegistryState* instance = new (std::malloc(sizeof(RegistryState))) RegistryState();
    return *instance;
}

class KeyObject final : public KernelObject {
public:
    KeyObject(PlatformString path, REGSAM rights)
        : KernelObject(KernelObjectKind::RegistryKey), lowerPath(std::move(path)), access(rights) {}
    // Already lower case, as the tree's keys are, so keyOf can look it up directly.
    const PlatformString lowerPath;
    const REGSAM access;
};

// The predefined keys are fixed numbers with no entry in the handle table, so callers test for
// them first; null means the key must be a table handle.
const char* rootOfPredefined(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_USERS) return "HKEY_USERS";
    return nullptr;
}

// Reads the file into the tree: "" when it was read or is not there, else why it could not be
// read. A file that is there but cannot be read is no empty registry: written over, the progress
// it holds would be lost for good.
PlatformString readFile(const PlatformString& path, RegistryTree* tree) {
    // Without O_NONBLOCK a FIFO's open waits for a writer, and the run would never start.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Kept at once, since the lstat below may change errno.
        const int failure = errno;
        struct stat there {};
        // open also gives ENOENT for a symbolic link whose target is gone. lstat sees the link
        // itself, so that case is reported as a problem and only a path with nothing at it counts
        // as an empty registry.
        if (failure == ENOENT && lstat(path.c_str(), &there) != 0) return PlatformString();
        return PLATFORM_hostReadProblem(path.c_str(), failure);
    }
    struct stat st;
    PlatformString problem;
    // The checks are made on the open descriptor, so they hold for the very file that is read
    // below, even if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0)
        problem = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        problem = PLATFORM_hostFileProblem(EISDIR);
    else if (!S_ISREG(st.st_mode))
        problem = PLATFORM_hostFileProblem(ENOTSUP);
    else if (st.st_size > kFileLimit)
        problem = "it is larger than 16 MB";
    // With a problem found the text is empty, the loop does not run, and control goes straight on
    // to the close.
    PlatformString text(problem.empty() ? static_cast<size_t>(st.st_size) : 0u, '\0');
    size_t total = 0;
    while (total < text.size()) {
        ssize_t got = read(fd, &text[total], text.size() - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) problem = std::strerror(errno);
        // Zero means the file became shorter after fstat; the resize below then cuts off the
        // unread tail of zero bytes.
        if (got <= 0) break;
        total += static_cast<size_t>(got);
    }
    close(fd);
    // Nothing has been parsed yet, so a read that fails half way leaves no part of the file in the
    // tree.
    if (!problem.empty()) return problem;
    text.resize(total);
    // Read once a run: the player hears of a damaged file once, and what could be read is kept.
    if (const size_t line = REGTEXT_parse(text, tree); line != 0)
        std::fprintf(stderr, "registry: %s line %zu is damaged; the lines that cannot be read are left out\n",
                     path.c_str(), line);
    // A damaged file still counts as read, so later saves go ahead and write it anew without the
    // lines left out.
    return PlatformString();
}

// Loads the tree on first use and again when the user's data folder has changed.
void ensureLoaded(RegistryState& state) {
    PlatformString folder(PLATFORM_getUserDataFolder());
    if (state.loaded && folder == state.folder) return;
    state.tree.clear();
    state.folder = folder;
    // Set before the file is read, so a failed read is not tried (and complained about) on every
    // call; a new folder or PLATFORM_reloadRegistry brings the next attempt.
    state.loaded = true;
    // The roots must be there even without a file, because keyOf looks them up in the tree like
    // other keys.
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS}) {
        REGTEXT_addKey(&state.tree, rootOfPredefined(root));
    }
    state.unreadable.clear();
    // Without a folder the registry works in memory alone, and save answers ERROR_PATH_NOT_FOUND.
    if (folder.empty()) return;
    const PlatformString path = folder + kFileName;
    const PlatformString problem = readFile(path, &state.tree);
    if (problem.empty()) return;
    // Left as it is for the run: the player (or a run with other rights) may mend it.
    state.unreadable = path + " cannot be read: " + problem;
    std::fprintf(stderr, "registry: %s; progress is not recorded\n", state.unreadable.c_str());
}

// Writes the whole tree, so a change left over from an earlier failed save goes out too. The
// caller holds the lock and has already made its change; nothing is rolled back on failure.
LSTATUS save(RegistryState& state) {
    if (state.folder.empty()) {
        state.saveProblem = "there is no user folder to keep it in";
        return ERROR_PATH_NOT_FOUND;
    }
    if (!state.unreadable.empty()) {
        state.saveProblem = state.unreadable;
        return ERROR_ACCESS_DENIED;
    }
    const PlatformString target = state.folder + kFileName;
    const PlatformString text = REGTEXT_write(state.tree);
    const PLATFORM_FilePiece piece{text.data(), text.size()};
    // The failure is an errno number: it becomes words for the player and an error code for the
    // caller.
    if (const int failure = PLATFORM_saveHostFile(target.c_str(), &piece, 1); failure != 0) {
        state.saveProblem = target + ": " + PLATFORM_hostFileProblem(failure);
        return static_cast<LSTATUS>(PLATFORM_errorFromErrno(failure));
    }
    state.saveProblem.clear();
    return ERROR_SUCCESS;
}

// The key a handle stands for, with the rights it carries. Registry lock held.
LSTATUS keyOf(RegistryState& state, HKEY key, RegistryKeyRecord** record, REGSAM* access) {
    PlatformString lowerPath;
    if (const char* root = rootOfPredefined(key)) {
        lowerPath = REGTEXT_lower(root);
        *access = KEY_ALL_ACCESS;
    } else {
        auto object = HANDLETABLE_getAs<KeyObject>(reinterpret_cast<HANDLE>(key), KernelObjectKind::RegistryKey);
        if (!object) return ERROR_INVALID_HANDLE;
        lowerPath = object->lowerPath;
        *access = object->access;
    }
    // Looked up on each use, because a handle may outlive its key: once RegDeleteKeyA has erased
    // the path, the handle gives ERROR_KEY_DELETED, and works again if the key is made anew. The
    // record points into the tree, so it must not be used after its entry is erased or the lock
    // released.
    auto it = state.tree.find(lowerPath);
    if (it == state.tree.end()) return ERROR_KEY_DELETED;
    *record = &it->second;
    return ERROR_SUCCESS;
}

// The path below a key that a sub-key name leads to (empty components are skipped).
LSTATUS subKeyPath(const RegistryKeyRecord& parent, LPCSTR subKey, PlatformString* path) {
    *path = parent.path;
    // A null name leads to the key itself; so does an empty one, as the loop then does not run.
    if (!subKey) return ERROR_SUCCESS;
    std::string_view rest(subKey);
    // Below HKEY_USERS, "\A\\B\" splits into an empty part, A, another empty part and B, and gives
    // HKEY_USERS\A\B.
    while (!rest.empty()) {
        size_t cut = rest.find('\\');
        std::string_view part = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (part.empty()) continue;
        if (part.size() > kKeyNameLimit) return ERROR_INVALID_PARAMETER;
        for (char c : part) {
            // Key paths are written to the file without escapes, one to a line, so a line break in
            // a name would split its line. The cast keeps bytes from 128 up from counting as
            // negative.
            if (static_cast<unsigned char>(c) < 32) return ERROR_INVALID_PARAMETER;
        }
        *path += '\\';
        path->append(part.data(), part.size());
    }
    return ERROR_SUCCESS;
}

LSTATUS openHandle(const PlatformString& path, REGSAM desired, PHKEY result) {
    HANDLE handle = HANDLETABLE_add(PLATFORM_makeShared<KeyObject>(REGTEXT_lower(path), desired));
    if (!handle) return ERROR_NOT_ENOUGH_MEMORY;
    *result = reinterpret_cast<HKEY>(handle);
    return ERROR_SUCCESS;
}

}  // namespace

// Gives a handle only for a key already in the tree. The result is nulled before the lookups, so a
// failure there leaves no old handle behind. A null or empty subKey opens the same key again, with
// the rights now asked for.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM desired, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    RegistryState& state = registry();
    std::lock_guard<std::mutex> lock(state.mutex);
    ensureLoaded(state);
    RegistryKeyRecord* parent;
    REGSAM parentAccess;
    LSTATUS status = keyOf(state, key, &parent, &parentAccess);
    if (status != ERROR_SUCCESS) return status;
    PlatformString path;
    status = subKeyPath(*parent, subKey, &path);
    if (status != ERROR_SUCCESS) return status;
    if (state.tree.find(REGTEXT_lower(path)) == state.tree.end()) return ERROR_FILE_NOT_FOUND;
    return openHandle(path, desired, result);
}

// Opens the key if it is there, else makes it together with its missing parents. Class, options
// and security attributes are ignored, so a key asked for as volatile goes into the file as well.
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM desired, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    RegistryState& state = registry();
    std::lock_guard<std::mutex> lock(state.mutex);
    ensureLoaded(state);
    RegistryKeyRecord* parent;
    REGSAM parentAccess;
    LSTATUS status = keyOf(state, key, &parent, &parentAccess);
    if (status != ERROR_SUCCESS) return status;
    PlatformString path;
    status = subKeyPath(*parent, subKey, &path);
    if (status != ERROR_SUCCESS) return status;
    // Must be asked before REGTEXT_addKey, as the disposition depends on it.
    bool exists = state.tree.find(REGTEXT_lower(path)) != state.tree.end();
    if (!exists) {
        // The right is needed only when a key is really made; an existing one opens without it.
        if ((parentAccess & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
        REGTEXT_addKey(&state.tree, path);
        status = save(state);
        // No handle is given when the save fails, yet the key stays in the tree, so a second call
        // finds it and answers REG_OPENED_EXISTING_KEY.
        if (status != ERROR_SUCCESS) return status;
    }
    if (disposition) *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return openHandle(path, desired, result);
}

namespace {

// The key whose values a value call reads or changes, loaded and checked for the
// access the call needs. The caller holds the registry lock.
LSTATUS valueKey(RegistryState& state, HKEY key, REGSAM required, RegistryKeyRecord** record) {
    ensureLoaded(state);
    REGSAM access;
    LSTATUS status = keyOf(state, key, record, &access);
    if (status != ERROR_SUCCESS) return status;
    // Pass a single right: one shared bit is enough to succeed. KEY_READ (0x00020019) has no bit
    // in common with KEY_SET_VALUE (0x0002) and is denied; KEY_WRITE (0x00020006) leaves 2 and
    // passes.
    return (access & required) != 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace

// With null data only the type and size are given, so a caller can ask for the size first and
// fetch the bytes with a second call.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    RegistryState& state = registry();
    std::lock_guard<std::mutex> lock(state.mutex);
    RegistryKeyRecord* record;
    LSTATUS status = valueKey(state, key, KEY_QUERY_VALUE, &record);
    if (status != ERROR_SUCCESS) return status;
    auto it = record->values.find(REGTEXT_lower(valueName ? valueName : ""));
    if (it == record->values.end()) return ERROR_FILE_NOT_FOUND;
    const RegistryValue& value = it->second;
    if (type) *type = value.type;
    DWORD size = static_cast<DWORD>(value.data.size());
    if (data) {
        // For a value of 10 bytes and a buffer of 4, the size becomes 10 and nothing is copied;
        // the type has been given by then.
        if (*dataSize < size) {
            *dataSize = size;
            return ERROR_MORE_DATA;
        }
        if (size > 0) std::memcpy(data, value.data.data(), size);
    }
    if (dataSize) *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    // Exactly REGISTRY_VALUE_LIMIT bytes are still accepted, as they are by the parser, so what is
    // stored here can be read back.
    if ((!data && dataSize > 0) || dataSize > REGISTRY_VALUE_LIMIT) return ERROR_INVALID_PARAMETER;
    std::string_view name(valueName ? valueName : "");
    if (name.size() > kRegistryValueNameLimit) return ERROR_INVALID_PARAMETER;
    RegistryState& state = registry();
    std::lock_guard<std::mutex> lock(state.mutex);
    RegistryKeyRecord* record;
    LSTATUS status = valueKey(state, key, KEY_SET_VALUE, &record);
    if (status != ERROR_SUCCESS) return status;
    // Finds the old value or adds an empty one. The name is then set anew, so the file shows the
    // spelling used last.
    RegistryValue& value = record->values[REGTEXT_lower(name)];
    value.name.assign(name.data(), name.size());
    value.type = type;
    value.data.assign(data, data + dataSize);
    return save(state);
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
    RegistryState& state = registry();
    std::lock_guard<std::mutex> lock(state.mutex);
    RegistryKeyRecord* record;
    LSTATUS status = valueKey(state, key, KEY_SET_VALUE, &record);
    if (status != ERROR_SUCCESS) return status;
    // A value that was not there changes nothing, so the file is not written.
    if (record->values.erase(REGTEXT_lower(valueName ? valueName : "")) == 0) return ERROR_FILE_NOT_FOUND;
    return save(state);
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    // An empty name would lead to the key itself.
    if (!subKey || subKey[0] == '\0') return ERROR_INVALID_PARAMETER;
    RegistryState& state = registry();
    std::lock_guard<std::mutex> lock(state.mutex);
    ensureLoaded(state);
    RegistryKeyRecord* parent;
    REGSAM access;
    LSTATUS status = keyOf(state, key, &parent, &access);
    if (status != ERROR_SUCCESS) return status;
    PlatformString path;
    status = subKeyPath(*parent, subKey, &path);
    if (status != ERROR_SUCCESS) return status;
    PlatformString lowerPath = REGTEXT_lower(path);
    auto it = state.tree.find(lowerPath);
    if (it == state.tree.end()) return ERROR_FILE_NOT_FOUND;
    // A subKey of backslashes alone, on a predefined key, leads to the root. Roots must stay in
    // the tree, or keyOf would fail for them.
    if (lowerPath.find('\\') == PlatformString::npos) return ERROR_ACCESS_DENIED;
    // The map is sorted, so the first entry not below the prefix shows whether there is a sub-key.
    // The closing backslash keeps siblings apart: "game2" does not count as a child of "game".
    PlatformString childPrefix = lowerPath + "\\";
    auto child = state.tree.lower_bound(childPrefix);
    if (child != state.tree.end() && child->first.compare(0, childPrefix.size(), childPrefix) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    state.tree.erase(it);
    return save(state);
}

// A predefined key has nothing to remove, so closing it succeeds. The registry lock is not needed,
// as the tree is not touched.
LSTATUS RegCloseKey(HKEY key) {
    if (rootOfPredefined(key)) return ERROR_SUCCESS;
    return HANDLETABLE_remove(reinterpret_cast<HANDLE>(key), KernelObjectKind::RegistryKey) ? ERROR_SUCCESS
                                                                                            : ERROR_INVALID_HANDLE;
}

// Gives a copy made under the lock, so another thread's save cannot change the text while the
// caller uses it.
PlatformString PLATFORM_registrySaveProblem() {
    RegistryState& state = registry();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.saveProblem;
}

// Changes that could not be saved are dropped with the tree. The next call that needs keys fills
// it again, roots included.
void PLATFORM_reloadRegistry() {
    RegistryState& state = registry();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.loaded = false;
    state.tree.clear();
}
