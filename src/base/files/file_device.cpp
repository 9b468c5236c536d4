/*
 * Turns names written by device ("//hd_temp/...") or relative to a directory into full OS paths
 * with backslashes. PATH_normalize does the joining: a device name supplies its folder through
 * FILE_getDeviceFolder, other names go behind the directory the caller passes, and dot components
 * are worked out after that prefix. Each thread has its own current directory, while the start
 * directory and the made-folder marks are shared behind one mutex and the default device is an
 * atomic. FILE_setDefaultDevice needs the start directory to have been read first, by FILEDEV_init
 * or by a first FILE_getStartDirectory.
 */
#include "base/files/file_device.h"
#include "base/files/path.h"

#include "base/system/thread.h"
#include "base/text/string_format.h"
#include "platform/ascii_case.h"
#include "platform/windows.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// FILE_findDevice takes the first entry whose name begins the text, so a name that is a prefix of
// another would have to stand after it; none is at present.
constexpr FILE_DEVICE kDevices[FILE_DEVICE_COUNT] = {
    {FILE_DEVICE_EXEC, "exec"},       {FILE_DEVICE_HOST, "host"},
    {FILE_DEVICE_DVD, "dvd"},         {FILE_DEVICE_HD_INSTALL, "hd_install"},
    {FILE_DEVICE_HD_TEMP, "hd_temp"}, {FILE_DEVICE_HD_MEMCARD, "hd_memcard"},
};

constexpr const char* kExecDirectory = "//exec";

// The mutex is not recursive: a function holding it must not call FILE_getStartDirectory or
// FILE_getDeviceFolder, which lock it themselves.
struct DeviceState {
    std::mutex lock;  // guards the start directory and the made-folder marks
    bool started = false;
    char startDirectory[FILE_PATH_SIZE] = {};
    bool madeTemp = false;
    bool madeMemcard = false;
};

// Built on the first call, so use during static initialisation does not depend on the order of
// source files.
DeviceState& state() {
    static DeviceState s;
    return s;
}

std::atomic<uint32_t> g_defaultDevice{FILE_DEFAULT_DEVICE};

// The directory of a thread the thread registry does not know.
thread_local char t_currentDirectory[FILE_DIRECTORY_SIZE];

// Callers write up to FILE_DIRECTORY_SIZE bytes through FILE_threadCurrentDirectory without
// knowing which of the two buffers they got.
static_assert(THREAD_DIRECTORY_SIZE == FILE_DIRECTORY_SIZE, "thread records hold a current directory");

bool swapSlash(char c, char* out) {
    if (c == '/')
        *out = '\\';
    else if (c == '\\')
        *out = '/';
    else
        return false;
    return true;
}

// Whether text starts with prefix, letter case ignored; with swapped set, "/" and "\" in the
// prefix are exchanged first.
bool startsWith(const char* text, const char* prefix, size_t length, bool swapped) {
    for (size_t i = 0; i < length; ++i) {
        char p = prefix[i];
        if (swapped) swapSlash(prefix[i], &p);
        // The terminator test ends the loop before a text shorter than the prefix is read past its
        // end.
        if (text[i] == '\0' || PLATFORM_toLowerAscii(text[i]) != PLATFORM_toLowerAscii(p)) return false;
    }
    return true;
}

// Starts with the directory as a whole: the match must end at a component boundary.
bool startsWithDirectory(const char* text, const char* directory) {
    const size_t length = std::strlen(directory);
    if (length == 0) return false;
    if (!startsWith(text, directory, length, false) && !startsWith(text, directory, length, true)) return false;
    // With directory "C:\game", the path "C:\game\a" matches but "C:\games" does not.
    return PATH_isSeparator(directory[length - 1]) || text[length] == '\0' || PATH_isSeparator(text[length]);
}

bool appendText(char* output, size_t size, size_t* length, const char* text) {
    const size_t n = std::strlen(text);
    // The terminator needs a byte too: with size 8 and length 5, two more characters fit and three
    // are refused, leaving output as it was.
    if (*length + n >= size) return false;
    std::memcpy(output + *length, text, n + 1);
    *length += n;
    return true;
}

// Makes host folder + name once; an existing folder is fine.
void makeFolderOnce(const char* folder, bool* made) {
    // The caller holds the state lock. A failed creation leaves the mark clear, so the next
    // request tries again.
    if (*made) return;
    if (CreateDirectoryA(folder, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) *made = true;
}

bool folderUnder(const char* base, const char* name, char* output, size_t size) {
    return base != nullptr && base[0] != '\0' && STRING_snprintf(output, size, "%s\\%s\\", base, name) > 0;
}

// The caller holds the state lock. A failure also counts as started, so the empty directory stays
// until FILEDEV_forget.
void readStartDirectory(DeviceState& s) {
    char buffer[FILE_PATH_SIZE];
    DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    // On success the length excludes the terminator; when the buffer is too small it is the size
    // needed. The limit also keeps room for the added backslash.
    if (length == 0 || length >= sizeof buffer - 1) {
        s.startDirectory[0] = '\0';
    } else {
        buffer[length] = '\\';
        buffer[length + 1] = '\0';
        std::memcpy(s.startDirectory, buffer, length + 2);
    }
    s.started = true;
}

}  // namespace

const FILE_DEVICE* FILE_findDevice(const char* text) {
    if (text == nullptr) return nullptr;
    for (const FILE_DEVICE& device : kDevices) {
        if (startsWith(text, device.name, std::strlen(device.name), false)) return &device;
    }
    return nullptr;
}

void FILEDEV_init() {
    DeviceState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.started) readStartDirectory(s);
    g_defaultDevice.store(FILE_DEFAULT_DEVICE);
}

void FILEDEV_forget() {
    DeviceState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.started = false;
    s.startDirectory[0] = '\0';
    s.madeTemp = false;
    s.madeMemcard = false;
    g_defaultDevice.store(FILE_DEFAULT_DEVICE);
    t_currentDirectory[0] = '\0';
}

const char* FILE_getStartDirectory() {
    DeviceState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.started) readStartDirectory(s);
    return s.startDirectory;
}

bool FILE_getDeviceFolder(uint32_t code, char* output, size_t size) {
    if (size == 0) return false;
    output[0] = '\0';
    // "exec" is an alias that follows the default device, so changing the default moves each
    // "//exec" name resolved later.
    if (code == FILE_DEVICE_EXEC) code = g_defaultDevice.load();
    if (code >= FILE_DEVICE_COUNT) return false;
    if (code < FILE_DEVICE_HD_TEMP) {
        const char* start = FILE_getStartDirectory();
        if (start[0] == '\0' || std::strlen(start) >= size) return false;
        std::memcpy(output, start, std::strlen(start) + 1);
        return true;
    }
    const bool temp = code == FILE_DEVICE_HD_TEMP;
    const char* base = temp ? PLATFORM_getTempFolder() : PLATFORM_getUserDataFolder();
    if (!folderUnder(base, temp ? "TEMP" : "SAVEGAMES", output, size)) {
        output[0] = '\0';
        return false;
    }
    DeviceState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // The result is true even when the folder could not be made; only its name is promised.
    makeFolderOnce(output, temp ? &s.madeTemp : &s.madeMemcard);
    return true;
}

int FILE_setDefaultDevice(const char* deviceName) {
    {
        DeviceState& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        // The inner block releases the lock before PATH_setCurrentDirectory, which can come back
        // to it through FILE_getDeviceFolder.
        if (!s.started) return 0;
    }
    const FILE_DEVICE* device = FILE_findDevice(deviceName);
    if (device == nullptr) return 0;
    g_defaultDevice.store(device->code);
    // Must follow the store, because "//exec" resolves through the new default.
    PATH_setCurrentDirectory(kExecDirectory);
    return 1;
}

uint32_t FILE_getDefaultDevice() {
    return g_defaultDevice.load();
}

// Returns the end of the text in output, or null when the device has no folder or the result does
// not fit. With directory "C:\game\", "data/../maps/a.txt" becomes "C:\game\maps\a.txt".
char* PATH_normalize(char* output, size_t size, const char* path, const char* currentDirectory) {
    if (output == nullptr || size == 0) return nullptr;
    output[0] = '\0';
    if (path == nullptr) path = "";
    size_t length = 0;
    const char* rest = path;
    bool onDevice = false;
    if ((path[0] == '/' && path[1] == '/') || (path[0] == '\\' && path[1] == '\\')) {
        if (const FILE_DEVICE* device = FILE_findDevice(path + 2)) {
            if (!FILE_getDeviceFolder(device->code, output, size)) return nullptr;
            length = std::strlen(output);
            rest = path + 2 + std::strlen(device->name);
            if (PATH_isSeparator(*rest)) ++rest;
            onDevice = true;
        }
    }
    if (!onDevice && currentDirectory != nullptr && currentDirectory[0] != '\0') {
        // A path that already starts with the directory keeps it as its prefix, so that its ".."
        // components cannot climb out of it either.
        if (startsWithDirectory(path, currentDirectory)) rest = path + std::strlen(currentDirectory);
        if (!appendText(output, size, &length, currentDirectory)) {
            output[0] = '\0';
            return nullptr;
        }
    }
    const size_t fixed = length;
    if (fixed > 0 && !PATH_isSeparator(output[fixed - 1]) && *rest != '\0' && !PATH_isSeparator(*rest)) {
        if (!appendText(output, size, &length, "\\")) {
            output[0] = '\0';
            return nullptr;
        }
    }

    // Dots count only at the start of a component, so "a..b" is copied as it is. Skipping a dot
    // component leaves this true, which lets "../../a" work.
    bool componentStart = true;
    const char* p = rest;
    while (*p != '\0') {
        if (componentStart && p[0] == '.' && (p[1] == '\0' || PATH_isSeparator(p[1]))) {
            p += p[1] != '\0' ? 2 : 1;
            continue;
        }
        if (componentStart && p[0] == '.' && p[1] == '.' && (p[2] == '\0' || PATH_isSeparator(p[2]))) {
            // Back to the start of the previous component, never into the prefix.
            if (length > fixed) {
                // Steps over the closing backslash, at which the loop would otherwise stop at
                // once. After "C:\game\data\" (13 characters, 8 of them prefix) length goes to 12,
                // then back to 8.
                --length;
                while (length > fixed && output[length - 1] != '\\') --length;
            }
            p += p[2] != '\0' ? 3 : 2;
            continue;
        }
        char c = *p++;
        if (c == '/') c = '\\';
        if (length + 1 >= size) {
            output[0] = '\0';
            return nullptr;
        }
        output[length++] = c;
        componentStart = c == '\\';
    }
    output[length] = '\0';
    return output + length;
}

char* FILE_threadCurrentDirectory() {
    char* directory = THREAD_getDirectory(nullptr);
    if (directory == nullptr) directory = t_currentDirectory;
    // A directory still written as a device (the start state) is worked out on first use.
    if (directory[0] == '\0' ||
        (PATH_isSeparator(directory[0]) && PATH_isSeparator(directory[1]) && FILE_findDevice(directory + 2))) {
        char device[FILE_DIRECTORY_SIZE];
        // Copied out first because PATH_normalize empties its output before reading the path, and
        // here both are the same buffer.
        STRING_copyBounded(sizeof device, device, directory[0] != '\0' ? directory : kExecDirectory);
        if (PATH_normalize(directory, FILE_DIRECTORY_SIZE, device, nullptr) == nullptr) directory[0] = '\0';
    }
    return directory;
}

int PATH_setCurrentDirectory(const char* path) {
    char normalized[FILE_DIRECTORY_SIZE];
    // One byte is held back for the closing backslash. Working in a local buffer keeps the old
    // directory readable as the base and unchanged on failure.
    char* end = PATH_normalize(normalized, sizeof normalized - 1, path, FILE_threadCurrentDirectory());
    if (end == nullptr) return 0;
    if (end > normalized && !PATH_isSeparator(end[-1])) {
        end[0] = '\\';
        end[1] = '\0';
    }
    std::memcpy(FILE_threadCurrentDirectory(), normalized, std::strlen(normalized) + 1);
    return 1;
}

bool PATH_stripPrefix(int useDeviceFolder, const char* path, char* output, size_t size) {
    if (output == nullptr || size == 0) return false;
    output[0] = '\0';
    if (path == nullptr) return true;
    char folder[FILE_DIRECTORY_SIZE];
    const char* prefix = nullptr;
    if (useDeviceFolder != 0) {
        if (FILE_getDeviceFolder(FILE_DEVICE_EXEC, folder, sizeof folder)) prefix = folder;
    } else {
        prefix = FILE_threadCurrentDirectory();
    }
    const char* rest = path;
    // Letter case is ignored but slashes must be of the same kind. A path outside the prefix, or a
    // missing prefix, gives the whole path back.
    if (prefix != nullptr && prefix[0] != '\0' && startsWith(path, prefix, std::strlen(prefix), false)) {
        rest = path + std::strlen(prefix);
    }
    if (std::strlen(rest) >= size) return false;
    std::memcpy(output, rest, std::strlen(rest) + 1);
    return true;
}

void FILE_getDeviceInfo(FILE_DEVICE_INFO* info, const char* path) {
    *info = FILE_DEVICE_INFO{{1, 1, 0, 0, 0, 0}};
    // Plain paths, unknown devices, "exec" and "dvd" keep the default answer set above.
    if (path == nullptr || !PATH_isSeparator(path[0]) || path[1] != path[0]) return;
    const FILE_DEVICE* device = FILE_findDevice(path + 2);
    if (device == nullptr || device->code == FILE_DEVICE_EXEC || device->code == FILE_DEVICE_DVD) return;
    char folder[FILE_PATH_SIZE];
    ULARGE_INTEGER available{};
    if (!FILE_getDeviceFolder(device->code, folder, sizeof folder) ||
        !GetDiskFreeSpaceExA(folder, &available, nullptr, nullptr)) {
        available.QuadPart = 0;
    }
    // A bare cast would wrap: 5 GiB (0x140000000) would come out as 1 GiB (0x40000000). A failed
    // query reports 0.
    const uint32_t freeBytes =
        available.QuadPart > 0xFFFFFFFFull ? 0x7FFFFFFFu : static_cast<uint32_t>(available.QuadPart);
    *info = FILE_DEVICE_INFO{{3, 0, 1, freeBytes, 1, 9999}};
}
