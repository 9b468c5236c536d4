#include "game/entities/level_selection.h"

#include <cstdio>
#include <cstring>

#include "base/files/file.h"
#include "base/files/path.h"
#include "base/text/name_hash.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_table.h"
#include "game/entities/registry_progress.h"

std::atomic<uint32_t> LEVEL_FLAGS{0};

namespace {

char g_levelFolder[LEVEL_PATH_SIZE] = {};
char g_setupName[LEVEL_PATH_SIZE] = {};
char g_levelPath[LEVEL_PATH_SIZE] = {};
int32_t g_startPoint = 0;
// The game plays on without the record (the level select just offers less), but the player is
// told once a run, not at every level.
bool g_unrecordedProgressSaid = false;

void copyLevelText(char* field, const char* text) {
    const size_t length = std::strlen(text);
    std::memcpy(field, text, length + 1);
}

void requestLevelLoad(int32_t startPoint, int32_t mode) {
    g_startPoint = startPoint;
    uint32_t flags = LEVEL_FLAGS.load(std::memory_order_acquire);
    const uint32_t wanted = (static_cast<uint32_t>(mode) & LEVEL_FLAG_MODE_BITS) | LEVEL_FLAG_LOAD_REQUESTED;
    while (!LEVEL_FLAGS.compare_exchange_weak(flags, (flags & ~LEVEL_FLAG_MODE_BITS) | wanted,
                                              std::memory_order_acq_rel)) {
    }
}

// A plain selection raises the furthest level kept in the registry (0-based).
void raiseStoredProgress(const char* path) {
    char name[LEVEL_PATH_SIZE] = {};
    PATH_stripDirectory(path, name);
    const char* lookup = STRING_hashNoCase(0, name) == NAMEID("m06") ? "m31" : name;
    const LEVEL_ROW* row = LEVEL_findByHash(STRING_hashNoCase(0, lookup));
    if (row == nullptr) return;
    const int32_t level = row->number - 1;
    if (level >= 0 && level <= 16 && static_cast<uint32_t>(level) > REGISTRY_getLevels()) {
        if (REGISTRY_setLevels(static_cast<uint32_t>(level)) != 0 && !g_unrecordedProgressSaid) {
            g_unrecordedProgressSaid = true;
            // The level table counts from 1 and the registry's value from 0: both are named, so
            // that neither reads as the other's, and so is the level itself, which a number alone
            // would leave the player to look up.
            std::fprintf(stderr,
                         "level: the furthest level reached, level %d, %s (\"%s\" %d in the registry, which "
                         "counts from 0), cannot be recorded in the registry file (%s)\n",
                         row->number, row->folder, REGISTRY_PROGRESS_VALUE, level, REGISTRY_saveProblem().c_str());
        }
    }
}

// The set-up file "<path>.ini" beside the level's folder; false when the path is too long.
bool besideSetupFile(const char* path, char* iniPath) {
    if (std::strlen(path) >= LEVEL_PATH_SIZE - 8) return false;
    copyLevelText(iniPath, path);
    PATH_stripExtension(iniPath);
    std::strcat(iniPath, ".ini");
    return true;
}

// The folder itself, without one trailing separator.
void folderOfPath(const char* path, char* folder) {
    copyLevelText(folder, path);
    const size_t length = std::strlen(folder);
    if (length > 0 && PATH_isSeparator(folder[length - 1])) folder[length - 1] = '\0';
}

}  // namespace

namespace LEVEL {

void ForgetUnrecordedProgress() {
    g_unrecordedProgressSaid = false;
}

bool IsHeld(const char* path) {
    char iniPath[LEVEL_PATH_SIZE];
    if (path == nullptr || !besideSetupFile(path, iniPath)) return false;
    if (FILE_exists(iniPath)) return true;
    char inside[LEVEL_PATH_SIZE + 16];
    folderOfPath(path, inside);
    std::strcat(inside, "\\setup.ini");
    return FILE_exists(inside) != 0;
}

void Select(const char* path, int32_t startPoint, int32_t mode) {
    char iniPath[LEVEL_PATH_SIZE];
    if (!besideSetupFile(path, iniPath)) {
        std::fprintf(stderr, "LEVEL > Level path too long: %s\n", path);
        return;
    }
    if (mode == LEVEL_MODE_PLAIN) raiseStoredProgress(path);

    if (FILE_exists(iniPath)) {
        char name[LEVEL_PATH_SIZE] = {};
        PATH_stripDirectory(path, name);
        PATH_stripExtension(name);
        copyLevelText(g_setupName, name);
        PATH_getDirectory(path, g_levelFolder);
    } else {
        copyLevelText(g_setupName, "setup");
        folderOfPath(path, g_levelFolder);
    }
    // Both parts come from a path shorter than the field, so the joint fits.
    const size_t folderLength = std::strlen(g_levelFolder);
    std::memcpy(g_levelPath, g_levelFolder, folderLength);
    g_levelPath[folderLength] = '\\';
    copyLevelText(g_levelPath + folderLength + 1, g_setupName);
    requestLevelLoad(startPoint, mode);
}

void RequestStart(int32_t startPoint, int32_t mode) {
    requestLevelLoad(startPoint, mode);
}

void ClearFlags() {
    LEVEL_FLAGS.store(0, std::memory_order_release);
}

void MarkLoaded() {
    LEVEL_FLAGS.fetch_and(~LEVEL_FLAG_LOADING, std::memory_order_acq_rel);
    LEVEL_FLAGS.fetch_or(LEVEL_FLAG_RUNNING, std::memory_order_acq_rel);
}

const char* Folder() {
    return g_levelFolder;
}

const char* SetupName() {
    return g_setupName;
}

const char* Path() {
    return g_levelPath;
}

int32_t StartPoint() {
    return g_startPoint;
}

void RaiseStartPoint(int32_t startPoint) {
    if (startPoint > g_startPoint) g_startPoint = startPoint;
}

}  // namespace LEVEL
