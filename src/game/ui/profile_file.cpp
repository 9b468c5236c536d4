#include "game/ui/profile_file.h"

#include "base/system/debug.h"
#include "base/text/crc32.h"
#include "base/text/name_hash.h"
#include "base/text/wide_string.h"
#include "game/controls/controls.h"
#include "game/core/ui_hooks.h"
#include "game/entities/level_table.h"
#include "game/ui/lay_page_file.h"
#include "game/ui/message_box.h"
#include "game/ui/profile_screen.h"
#include "game/ui/string_db.h"
#include "platform/kernel/files.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/platform_folders.h"
#include "platform/little_endian.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

constexpr uint32_t kStringOverwrite = 314;
constexpr uint32_t kStringOverwriteButtons = 476;
constexpr uint32_t kStringDeleteQuestion = 475;

struct ProfileState {
    uint32_t block[PROFILE_WORDS];
    char path[MAX_PATH];
    HANDLE search = INVALID_HANDLE_VALUE;
    MessageBox* box = nullptr;  // the question this layer asked, while it is open
    PROFILE_RECORD* current = nullptr;
    int written = 0;
    int changed = 0;
    // Name ids of the damaged files already reported.
    uint32_t damaged[8] = {};
    uint32_t damagedCount = 0;
};

ProfileState g_profile;
char g_profileFolder[MAX_PATH];

bool hasDatEnding(const char* name, size_t at) {
    return (name[at] == '.') && (name[at + 1] == 'd' || name[at + 1] == 'D') &&
           (name[at + 2] == 'a' || name[at + 2] == 'A') && (name[at + 3] == 't' || name[at + 3] == 'T');
}

// A found file's name, cut at its first ".dat", as upper-cased 16-bit units.
void listedName(const WIN32_FIND_DATAA& found, WCHAR* name) {
    const char* file = found.cFileName;
    size_t n = 0;
    for (; file[n] != '\0' && n < PROFILE_NAME_UNITS; ++n) {
        if (hasDatEnding(file, n)) break;
        name[n] = static_cast<uint8_t>(file[n]);
    }
    name[n] = 0;
    WSTR_toUpper(name);
}

// folder + file into out; false when it does not fit.
bool joinPath(char* out, size_t size, const char* folder, const char* file) {
    const int length = std::snprintf(out, size, "%s%s", folder, file);
    if (length < 0 || static_cast<size_t>(length) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// The trailer after a block: its CRC-32 and the version.
bool trailerMatches(const void* block, uint32_t size, const uint8_t* trailer) {
    return LE_getU32(trailer) == CRC32_compute(size, block) && LE_getU32(trailer + 4) == PROFILE_VERSION;
}

int closeBox(MessageBox* box) {
    if (g_profile.box == box) g_profile.box = nullptr;
    return 0;
}

// The user word of this layer's boxes: a box of another caller made at the address of a
// destroyed question is not taken for it.
uintptr_t questionTag() {
    return reinterpret_cast<uintptr_t>(&g_profile);
}

// Whether this layer's question is still open. Boxes can also go without being answered (the
// pips destroy every box when they shut down), and a forgotten one must not block every later
// question.
bool questionOpen() {
    for (MessageBox* box = MSGBOX_first(); box != nullptr; box = box->next) {
        if (box == g_profile.box && box->user == questionTag()) return true;
    }
    g_profile.box = nullptr;
    return false;
}

// Every way a save can fail says so, with its reason: a player whose slot stays empty without a
// word would take the game as saved. "The old profile stays" only where there was one.
int profileNotWritten(const char* path, const char* reason, bool hadProfile) {
    DEBUG_printf("PROFILE > could not write %s (%s)%s\n", path, reason, hadProfile ? "; the old profile stays" : "");
    return 0;
}

// Why a profile cannot be read or written, as the player reads it after the path: the save folder
// that is no folder, or what stands at the path (a folder, a node, a link that leads nowhere), else
// the system's words for `failure`. An open refused for any of these is no damaged profile.
std::string profileProblem(const char* path, int failure) {
    char folder[MAX_PATH];
    std::snprintf(folder, sizeof folder, "%s", PROFILE_folder());
    if (const size_t length = std::strlen(folder); length > 1 && folder[length - 1] == '/') folder[length - 1] = '\0';
    const DWORD attributes = GetFileAttributesA(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::string(folder) + " is no folder";
    if (std::string there = PLATFORM_fileReadProblem(path); !there.empty()) return there;
    return failure != 0 ? PLATFORM_hostFileProblem(failure) : "";
}

}  // namespace

const char* PROFILE_folder() {
    std::snprintf(g_profileFolder, sizeof g_profileFolder, "%s/SaveGame/", PLATFORM_getUserDataFolder());
    return g_profileFolder;
}

int PROFILE_fileNameOf(const WCHAR* name, char* out, size_t size) {
    size_t n = 0;
    bool plain = name != nullptr && name[0] != 0;
    for (; plain && name[n] != 0; ++n) {
        const uint8_t c = static_cast<uint8_t>(name[n]);
        if (n >= PROFILE_MAX_NAME || n + 5 > size || c < 32 || c == 127 || c == '/' || c == '\\' || c == ':' ||
            c == '*' || c == '?' || (c == '.' && n > 0 && out[n - 1] == '.')) {
            plain = false;
            break;
        }
        out[n] = static_cast<char>(c);
    }
    if (!plain) {
        DEBUG_printf("PROFILE > a profile name must be a plain file name; \"%.*s\" is not, nothing saved or read\n",
                     static_cast<int>(n), size > 0 ? out : "");
        if (size > 0) out[0] = '\0';
        return 0;
    }
    std::memcpy(out + n, ".dat", 5);
    return 1;
}

int PROFILE_findFirst(WCHAR* name) {
    PROFILE_findClose();
    char pattern[MAX_PATH];
    if (!joinPath(pattern, sizeof pattern, PROFILE_folder(), "*.dat")) return 0;
    WIN32_FIND_DATAA found{};
    g_profile.search = FindFirstFileA(pattern, &found);
    if (g_profile.search == INVALID_HANDLE_VALUE) return 0;
    listedName(found, name);
    return 1;
}

int PROFILE_findNext(WCHAR* name) {
    if (g_profile.search == INVALID_HANDLE_VALUE) return 0;
    WIN32_FIND_DATAA found{};
    if (!FindNextFileA(g_profile.search, &found)) return 0;
    listedName(found, name);
    return 1;
}

void PROFILE_findClose() {
    if (g_profile.search != INVALID_HANDLE_VALUE) FindClose(g_profile.search);
    g_profile.search = INVALID_HANDLE_VALUE;
}

int PROFILE_readFile(const char* folder, const char* file, void* buffer, uint32_t size) {
    char path[MAX_PATH];
    if (!joinPath(path, sizeof path, folder, file)) return 0;
    // The profile screen says why a profile it lists cannot be read, and what it does then.
    PLATFORM_callerSaysWhyNot(path);
    HANDLE handle =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    uint8_t trailer[8];
    DWORD got = 0;
    DWORD gotTrailer = 0;
    // A byte after the trailer is no file the game wrote: the file is damaged, not a good save.
    uint8_t beyond = 0;
    DWORD gotBeyond = 0;
    const bool read = ReadFile(handle, buffer, size, &got, nullptr) && got == size &&
                      ReadFile(handle, trailer, sizeof trailer, &gotTrailer, nullptr) && gotTrailer == sizeof trailer &&
                      ReadFile(handle, &beyond, 1, &gotBeyond, nullptr) && gotBeyond == 0;
    CloseHandle(handle);
    return read && trailerMatches(buffer, size, trailer);
}

int PROFILE_checkImage(const uint8_t* image, size_t size) {
    return size == PROFILE_FILE_BYTES && trailerMatches(image, PROFILE_BLOCK_BYTES, image + PROFILE_BLOCK_BYTES);
}

int PROFILE_load(const WCHAR* name, uint32_t* words) {
    char file[PROFILE_MAX_NAME + 8];
    if (!PROFILE_fileNameOf(name, file, sizeof file)) return 0;
    uint8_t bytes[PROFILE_BLOCK_BYTES];
    if (!PROFILE_readFile(PROFILE_folder(), file, bytes, PROFILE_BLOCK_BYTES)) return 0;
    for (uint32_t i = 0; i < PROFILE_WORDS; ++i) g_profile.block[i] = LE_getU32(bytes + 4 * i);
    std::memcpy(words, g_profile.block, sizeof g_profile.block);
    return 1;
}

int PROFILE_save(const WCHAR* name, const uint32_t* words) {
    char file[PROFILE_MAX_NAME + 8];
    if (!PROFILE_fileNameOf(name, file, sizeof file)) return 0;
    // The open question writes the path and block it was asked for once the player agrees: a
    // save meanwhile must not put its own in their place.
    if (questionOpen()) return PROFILE_SAVE_NOT_ASKED;
    const char* folder = PROFILE_folder();
    char path[MAX_PATH];
    if (!joinPath(path, sizeof path, folder, file)) return 0;
    if (!CreateDirectoryA(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        const int failure = PLATFORM_errnoFromError(GetLastError());
        // What stands at the folder's name says more than the refusal (a link that leads nowhere).
        std::string named(folder);
        if (named.size() > 1 && named.back() == '/') named.pop_back();
        const std::string there = PLATFORM_fileReadProblem(named.c_str());
        const std::string reason = there.empty() ? PLATFORM_hostFileProblem(failure) : named + ": " + there;
        return profileNotWritten(path, reason.c_str(), false);
    }
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        std::memcpy(g_profile.path, path, sizeof path);
        std::memcpy(g_profile.block, words, sizeof g_profile.block);
        return PROFILE_writeFile();
    }
    MessageBox* box = MSGBOX_create(PROFILE_overwriteAnswer, questionTag());
    if (box == nullptr) return PROFILE_SAVE_NOT_ASKED;
    std::memcpy(g_profile.path, path, sizeof path);
    std::memcpy(g_profile.block, words, sizeof g_profile.block);
    MSGBOX_setTitle(box, kStringOverwrite, "");
    MSGBOX_setButtons(box, kStringOverwriteButtons, "");
    g_profile.box = box;
    return 1;
}

int PROFILE_writeFile() {
    if (g_profile.path[0] == '\0') return 0;
    uint8_t bytes[PROFILE_FILE_BYTES];
    for (uint32_t i = 0; i < PROFILE_WORDS; ++i) LE_putU32(bytes + 4 * i, g_profile.block[i]);
    LE_putU32(bytes + PROFILE_BLOCK_BYTES, CRC32_compute(PROFILE_BLOCK_BYTES, bytes));
    LE_putU32(bytes + PROFILE_BLOCK_BYTES + 4, PROFILE_VERSION);
    // The save is written beside the file under a name of its own and takes its place only once it
    // is on the disk whole: a write that fails leaves the old profile, and whatever else stands
    // in the folder, as it was. A device or a FIFO in its place is refused, never written to.
    const bool hadFile = GetFileAttributesA(g_profile.path) != INVALID_FILE_ATTRIBUTES;
    // A profile the player has no right to read was never shown to him: put in its place, the
    // progress it holds would be lost for good.
    if (hadFile && PLATFORM_fileReadProblem(g_profile.path) == std::strerror(EACCES))
        return profileNotWritten(g_profile.path, "it cannot be read: Permission denied", true);
    const PLATFORM_FilePiece piece{bytes, sizeof bytes};
    if (const int failure = PLATFORM_saveFile(g_profile.path, &piece, 1); failure != 0) {
        const bool wasProfile = hadFile && failure != ENOTSUP && failure != EISDIR;
        return profileNotWritten(g_profile.path, profileProblem(g_profile.path, failure).c_str(), wasProfile);
    }
    g_profile.written = 1;
    g_profile.changed = 1;
    g_profile.damagedCount = 0;
    return 1;
}

void PROFILE_confirmDelete() {
    PROFILE_RECORD* current = g_profile.current;
    if (questionOpen() || current == nullptr) return;
    const LEVEL_ROW* row = LEVEL_findByHash(current->block[PROFILE_WORD_LEVEL]);
    if (row == nullptr) return;
    MessageBox* box = MSGBOX_create(PROFILE_deleteAnswer, questionTag());
    if (box == nullptr) return;
    // The player's name is shown as typed, never read as a format.
    MSGBOX_setTitleText(box, current->name);
    MSGBOX_setBody(box, row->frontEndId, "");
    MSGBOX_setButtons(box, kStringDeleteQuestion, "");
    g_profile.box = box;
}

int PROFILE_overwriteAnswer(MessageBox* box) {
    const int answer = MSGBOX_answer(box);
    if (answer == 0) {
        PROFILE_writeFile();
        return closeBox(box);
    }
    if (answer == 1) return closeBox(box);
    return 1;
}

int PROFILE_deleteAnswer(MessageBox* box) {
    const int answer = MSGBOX_answer(box);
    if (answer == 1) return closeBox(box);
    if (answer != 0) return 1;
    PROFILE_RECORD* current = g_profile.current;
    char file[PROFILE_MAX_NAME + 8];
    if (current != nullptr && PROFILE_fileNameOf(current->name, file, sizeof file)) {
        char path[MAX_PATH];
        if (joinPath(path, sizeof path, PROFILE_folder(), file) && DeleteFileA(path)) {
            current->block[PROFILE_WORD_CHECKPOINT] = PROFILE_NO_CHECKPOINT;
            current->block[PROFILE_WORD_TEXT] = PROFILE_EMPTY_TEXT;
            current->block[PROFILE_WORD_LEVEL] = 0;
            g_profile.changed = 1;
        }
    }
    return closeBox(box);
}

PROFILE_RECORD* PROFILE_current() {
    return g_profile.current;
}

void PROFILE_setCurrent(PROFILE_RECORD* record) {
    UI_hooks().hasSavedState = PROFILE_hasSavedState;
    g_profile.current = record;
}

const uint32_t* PROFILE_block() {
    return g_profile.block;
}

int PROFILE_takeWritten() {
    const int written = g_profile.written;
    g_profile.written = 0;
    return written;
}

int PROFILE_takeChanged() {
    const int changed = g_profile.changed;
    g_profile.changed = 0;
    return changed;
}

int PROFILE_enterScriptsSuppressed() {
    const PROFILE_RECORD* current = g_profile.current;
    return current != nullptr && current->block[PROFILE_WORD_CHECKPOINT] != PROFILE_NO_CHECKPOINT;
}

void PROFILE_reportDamaged(const WCHAR* name) {
    char file[PROFILE_MAX_NAME + 8];
    if (!PROFILE_fileNameOf(name, file, sizeof file)) return;
    const uint32_t id = NAMEHASH_fromString(file);
    const uint32_t* begin = g_profile.damaged;
    const uint32_t* end = begin + g_profile.damagedCount;
    if (std::find(begin, end, id) != end) return;
    if (g_profile.damagedCount < std::size(g_profile.damaged)) g_profile.damaged[g_profile.damagedCount++] = id;
    char path[MAX_PATH];
    if (!joinPath(path, sizeof path, PROFILE_folder(), file)) return;
    if (const std::string problem = profileProblem(path, 0); !problem.empty()) {
        DEBUG_printf("PROFILE > %s cannot be read: %s; its slot is shown empty and what stands there is kept\n", path,
                     problem.c_str());
        return;
    }
    DEBUG_printf("PROFILE > %s is damaged; its slot is shown empty and the file is kept\n", path);
}

void PROFILE_resetFiles() {
    PROFILE_findClose();
    if (questionOpen()) MSGBOX_destroy(g_profile.box);
    g_profile = ProfileState{};
}
