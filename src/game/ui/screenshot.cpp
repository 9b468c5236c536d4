#include "game/ui/screenshot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "game/controls/controls.h"
#include "lm/core/lm_engine.h"
#include "platform/kernel/files.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/platform_folders.h"
#include "platform/little_endian.h"

namespace {

SCREENSHOT* g_screenshot = nullptr;

bool isCapturedFormat(D3DFORMAT format) {
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

void releaseCaptureSurface(SCREENSHOT* shots) {
    if (shots->surface == nullptr) return;
    shots->surface->Release();
    shots->surface = nullptr;
}

// Rows of a 24-bit bitmap are padded to a multiple of 4 bytes.
uint32_t bitmapStride(uint32_t width) {
    return (width * 3 + 3) & ~3u;
}

// The 54-byte header, with the file and image sizes filled in: any reader opens the file.
void fillBitmapHeader(uint8_t* header, uint32_t width, uint32_t height) {
    const uint32_t imageSize = bitmapStride(width) * height;
    std::memset(header, 0, SCREENSHOT_HEADER_SIZE);
    header[0] = 'B';
    header[1] = 'M';
    LE_putU32(header + 2, SCREENSHOT_HEADER_SIZE + imageSize);
    LE_putU32(header + 10, SCREENSHOT_HEADER_SIZE);
    LE_putU32(header + 14, 40);
    LE_putU32(header + 18, width & 0xFFFFu);
    LE_putU32(header + 22, height & 0xFFFFu);
    LE_putU16(header + 26, 1);
    LE_putU16(header + 28, 24);
    LE_putU32(header + 34, imageSize);
}

// The folder of a file path: everything before its last separator.
bool folderOf(const char* path, char* out, size_t size) {
    const char* slash = std::strrchr(path, '\\');
    const char* other = std::strrchr(path, '/');
    if (other != nullptr && (slash == nullptr || other > slash)) slash = other;
    if (slash == nullptr || static_cast<size_t>(slash - path) >= size) return false;
    std::memcpy(out, path, static_cast<size_t>(slash - path));
    out[slash - path] = '\0';
    return true;
}

// One past the highest "<picture>_NNNN.bmp" already in the folder (0 for none): a new run's
// shots go on from there instead of writing over the earlier ones. Recorded frames
// ("<picture>__...") do not count.
uint32_t nextFreeShot(const char* folder, const char* picture) {
    char pattern[FILE_PATH_SIZE];
    const int n = std::snprintf(pattern, sizeof pattern, "%s\\%s_*.bmp", folder, picture);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof pattern) return 0;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    const size_t prefix = std::strlen(picture) + 1;
    uint32_t next = 0;
    do {
        const char* digits = found.cFileName + prefix;
        uint32_t number = 0;
        size_t count = 0;
        while (digits[count] >= '0' && digits[count] <= '9' && count < 9) {
            number = number * 10 + static_cast<uint32_t>(digits[count] - '0');
            ++count;
        }
        if (count >= 4 && std::strcmp(digits + count, ".bmp") == 0 && number + 1 > next) next = number + 1;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return next;
}

}  // namespace

SCREENSHOT* SCREENSHOT_create() {
    if (g_screenshot != nullptr) return g_screenshot;
    auto* shots = static_cast<SCREENSHOT*>(MEM_alloc(sizeof(SCREENSHOT), MEM_ZERO));
    if (shots == nullptr) DEBUG_abortPrintf("SCREENSHOT_create -> out of memory\n");
    std::snprintf(shots->folderName, sizeof shots->folderName, "%s", "SCREENSHOT");
    std::snprintf(shots->pictureName, sizeof shots->pictureName, "%s", "screen");
    std::snprintf(shots->sequenceName, sizeof shots->sequenceName, "%s", "seq");
    g_screenshot = shots;
    return shots;
}

SCREENSHOT* SCREENSHOT_get() {
    return g_screenshot;
}

void SCREENSHOT_destroy() {
    if (g_screenshot == nullptr) return;
    g_screenshot->releaseSurface();
    MEM_freeMemory(g_screenshot);
    g_screenshot = nullptr;
}

int SCREENSHOT_isRecording() {
    return g_screenshot != nullptr && g_screenshot->recording != 0 ? 1 : 0;
}

bool SCREENSHOT_folder(const SCREENSHOT* shots, char* out, uint32_t size) {
    const char* user = PLATFORM_getUserDataFolder();
    if (user == nullptr || user[0] == '\0') return false;
    const int n = std::snprintf(out, size, "%s\\%s", user, shots->folderName);
    return n > 0 && static_cast<uint32_t>(n) < size;
}

namespace {

// Names taken by what the listing missed, passed over at one press at most.
constexpr int kMostNamesPassed = 1000;

// Why the last picture was not written, as the player reads it after the path; and whether that
// was its name, taken by something else meanwhile.
std::string g_writeProblem;
bool g_nameTaken = false;

// Whether anything stands at a picture's name (a picture another game wrote since the listing, a
// folder, a node, a link that leads nowhere, which the listing passes over): no picture replaces it.
bool somethingStandsAt(const char* path) {
    if (!PLATFORM_fileReadProblem(path).empty()) return true;
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// A picture that cannot be written is said once in the log, naming it and why; the count goes on.
void writeOrSay(SCREENSHOT* shots, const char* path) {
    if (!shots->writeBitmap(path)) DEBUG_printf("screenshot: cannot write %s (%s)\n", path, g_writeProblem.c_str());
}

}  // namespace

const char* SCREENSHOT_writeProblem() {
    return g_writeProblem.c_str();
}

void SCREENSHOT::takeShot() {
    char folder[FILE_PATH_SIZE];
    char path[FILE_PATH_SIZE];
    if (CONTROLS::IsActionActive(ACTION_SCREENSHOT, CONTROLS_QUERY_PRESSED) != 0.0f) {
        if (SCREENSHOT_folder(this, folder, sizeof folder)) {
            if (shotsCounted == 0) {
                const uint32_t next = nextFreeShot(folder, pictureName);
                if (next > shotCounter) shotCounter = next;
                shotsCounted = 1;
            }
            // What stands at a name is kept: the picture takes the next free number. A folder that
            // takes no picture is said at the first name.
            const bool folderTakes = FILE_dirExistsRaw(folder) || PLATFORM_fileReadProblem(folder).empty();
            bool named = false;
            const uint32_t firstTried = shotCounter;
            for (int passed = 0; passed < kMostNamesPassed && !named; ++passed) {
                const int n = std::snprintf(path, sizeof path, "%s\\%s_%04u.bmp", folder, pictureName, shotCounter);
                if (n <= 0 || static_cast<size_t>(n) >= sizeof path) break;
                named = !folderTakes || !somethingStandsAt(path);
                if (!named) ++shotCounter;
            }
            // A press that writes nothing is said: the player would look for a picture that is not there.
            if (!named)
                DEBUG_printf(
                    "screenshot: no picture written: every name from %s_%04u.bmp to %s_%04u.bmp in %s is "
                    "taken\n",
                    pictureName, firstTried, pictureName, shotCounter - 1, folder);
            // Another game on the same folder may take the name between the look and the write:
            // the written picture then takes the next number.
            for (int raced = 0; named; ++raced) {
                if (writeBitmap(path)) break;
                if (!g_nameTaken || raced + 1 >= kMostNamesPassed) {
                    DEBUG_printf("screenshot: cannot write %s (%s)\n", path, g_writeProblem.c_str());
                    break;
                }
                ++shotCounter;
                const int n = std::snprintf(path, sizeof path, "%s\\%s_%04u.bmp", folder, pictureName, shotCounter);
                if (n <= 0 || static_cast<size_t>(n) >= sizeof path) break;
            }
        }
        shotCounter += 1;
    }
    if (recording == 0) return;
    if (SCREENSHOT_folder(this, folder, sizeof folder)) {
        const int n = std::snprintf(path, sizeof path, "%s\\%s__%04u_%06u.bmp", folder, pictureName, sequenceNumber,
                                    frameCounter);
        if (n > 0 && static_cast<size_t>(n) < sizeof path) writeOrSay(this, path);
    }
    frameCounter += 1;
}

void SCREENSHOT::setRecording(uint32_t on) {
    if (on == recording) return;
    recording = on;
    if (on == 0) sequenceNumber += 1;
}

namespace {

// The rows go to the file a strip at a time: a whole frame of the largest screens (about 100 MB
// at 7680 x 4320) is more than the game's heap holds in one block.
constexpr uint32_t kStripBytes = 1u << 20;

// `count` rows of the locked frame as bitmap rows, the `first` of them that many rows up from
// the bottom of the screen: blue, green, red, each row padded with zeros.
void convertRows(const D3DLOCKED_RECT& locked, uint32_t width, uint32_t height, uint32_t first, uint32_t count,
                 uint8_t* out) {
    const uint32_t stride = bitmapStride(width);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t row = height - 1 - (first + i);
        const uint8_t* in = static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch;
        uint8_t* line = out + static_cast<size_t>(i) * stride;
        for (uint32_t x = 0; x < width; ++x, in += 4) {
            line[x * 3 + 0] = in[0];  // blue
            line[x * 3 + 1] = in[1];  // green
            line[x * 3 + 2] = in[2];  // red
        }
        for (uint32_t x = width * 3; x < stride; ++x) line[x] = 0;
    }
}

}  // namespace

int SCREENSHOT::writeBitmap(const char* path) {
    g_writeProblem = "the frame cannot be captured";
    g_nameTaken = false;
    char folder[FILE_PATH_SIZE];
    if (!folderOf(path, folder, sizeof folder)) return 0;
    if (!FILE_dirExistsRaw(folder) && !DIR_createRaw(folder)) {
        // What stands at the folder's name says more than the refusal (a link that leads nowhere).
        const int failure = PLATFORM_errnoFromError(GetLastError());
        const DWORD attributes = GetFileAttributesA(folder);
        std::string there = PLATFORM_fileReadProblem(folder);
        if (there.empty() && attributes != INVALID_FILE_ATTRIBUTES) there = "it is no folder";
        g_writeProblem = std::string(folder) + ": " + (there.empty() ? PLATFORM_hostFileProblem(failure) : there);
        return 0;
    }
    // The frame first: a capture that fails leaves no empty file behind.
    uint32_t width = 0;
    uint32_t height = 0;
    if (!captureImage(&width, &height)) return 0;
    const uint32_t stride = bitmapStride(width);
    const uint32_t stripRows = std::min(height, std::max(1u, kStripBytes / stride));
    auto* strip = static_cast<uint8_t*>(MEM_alloc(static_cast<size_t>(stride) * stripRows, 0));
    if (strip == nullptr) {
        g_writeProblem = "no memory for its rows";
        return 0;
    }
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        MEM_freeMemory(strip);
        return 0;
    }
    // Written beside its name and given the name only whole, and only if nothing stands there
    // meanwhile: a picture another game wrote is never replaced, and a run killed at a write
    // leaves no picture cut short under the name.
    PLATFORM_HostFileDraft draft;
    int failure = PLATFORM_beginFile(path, &draft);
    if (failure == 0) {
        uint8_t header[SCREENSHOT_HEADER_SIZE];
        fillBitmapHeader(header, width, height);
        PLATFORM_writeHostFile(&draft, header, SCREENSHOT_HEADER_SIZE);
        for (uint32_t first = 0; draft.failure == 0 && first < height; first += stripRows) {
            const uint32_t count = std::min(stripRows, height - first);
            convertRows(locked, width, height, first, count, strip);
            PLATFORM_writeHostFile(&draft, strip, stride * count);
        }
        failure = PLATFORM_finishNewHostFile(&draft);
    }
    surface->UnlockRect();
    MEM_freeMemory(strip);
    g_nameTaken = failure == EEXIST;
    g_writeProblem = failure == 0  ? ""
                     : g_nameTaken ? "something else stands at its name"
                                   : PLATFORM_hostFileProblem(failure);
    return failure == 0 ? 1 : 0;
}

bool SCREENSHOT::captureImage(uint32_t* width, uint32_t* height) {
    IDirect3DDevice9* device = LM_getDevice();
    if (device == nullptr) return false;
    IDirect3DSurface9* target = nullptr;
    if (FAILED(device->GetRenderTarget(0, &target)) || target == nullptr) return false;
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    if (!isCapturedFormat(desc.Format)) {
        target->Release();
        DEBUG_printf("SCREENSHOT::captureImage -> Unsupported video mode (only supports 32bit modes)\n");
        return false;
    }
    // The kept surface must match the target it copies (a device reset may change the mode).
    if (surface != nullptr) {
        D3DSURFACE_DESC kept{};
        surface->GetDesc(&kept);
        if (kept.Width != desc.Width || kept.Height != desc.Height || kept.Format != desc.Format) {
            releaseCaptureSurface(this);
        }
    }
    if (surface == nullptr && FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                                         D3DPOOL_SYSTEMMEM, &surface, nullptr))) {
        surface = nullptr;
    }
    const bool copied = surface != nullptr && SUCCEEDED(device->GetRenderTargetData(target, surface));
    target->Release();
    if (!copied) return false;
    *width = desc.Width;
    *height = desc.Height;
    return true;
}

void SCREENSHOT::releaseSurface() {
    releaseCaptureSurface(this);
}
