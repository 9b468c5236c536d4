/*
 * Holds the mounted shader archives, the vertex shader folder and the hook that starts the
 * modifiers, all as state shared by the whole engine. A start closes the old archives, mounts the
 * new ones, sets both folders and calls the hook last, so the hook sees the new setup. The hook
 * must be installed before the start that is meant to run it.
 */
#include "lm/database/lm_shader_archives.h"

#include "base/files/environment.h"
#include "base/files/mfs_archive.h"
#include "base/system/debug.h"
#include "lm/resources/lm_pshader.h"

#include <cstdio>
#include <cstring>

namespace {

MFS_ARCHIVE* g_archives[LMMOD_ARCHIVE_SLOTS] = {};
char g_shaderFolder[ENV_PATH_SIZE] = {};
LMMOD_StartHook g_startHook = nullptr;

}  // namespace

void LMMOD_setStartHook(LMMOD_StartHook hook) {
    g_startHook = hook;
}

void LMMOD_closeArchives() {
    // An archive a file is still read from is only marked; MFS_close frees it after the read,
    // and deletes the file of a temporary copy.
    for (MFS_ARCHIVE*& archive : g_archives) {
        // Slots are filled from 0 without gaps, so the first empty one ends the list.
        if (!archive) break;
        MFS_close(archive);
        archive = nullptr;
    }
    g_shaderFolder[0] = 0;
}

void LMMOD_initAll(const char* const* archives, const char* folder, const char* pixelShaderFolder) {
    LMMOD_closeArchives();
    uint32_t slot = 0;
    for (const char* const* name = archives; name && *name; ++name) {
        // Goes on through the list when full, so that each name left out is reported.
        if (slot == LMMOD_ARCHIVE_SLOTS) {
            DEBUG_printf("[LM] Shader archive \"%s\" not mounted: all %u slots are taken\n", *name,
                         LMMOD_ARCHIVE_SLOTS);
            continue;
        }
        MFS_ARCHIVE* archive = MFS_open(*name);
        // A failed open uses no slot: if the second of three names fails, the third lands in slot
        // 1.
        if (archive) g_archives[slot++] = archive;
    }
    LMMOD_setShaderFolder(folder);
    LMPS_setFolder(pixelShaderFolder);
    if (g_startHook) g_startHook();
}

void LMMOD_initOne(const char* archive, const char* folder, const char* pixelShaderFolder) {
    const char* const list[2] = {archive, nullptr};
    LMMOD_initAll(list, folder, pixelShaderFolder);
}

void LMMOD_setShaderFolder(const char* path) {
    // Without a successful expansion the path is stored as written, cut to the buffer if too long;
    // null gives an empty folder.
    if (!path || !ENV_expandMacros(path, g_shaderFolder)) {
        std::snprintf(g_shaderFolder, sizeof g_shaderFolder, "%s", path ? path : "");
    }
}

const char* LMMOD_getShaderFolder() {
    return g_shaderFolder;
}

MFS_ARCHIVE* LMMOD_getArchive(uint32_t slot) {
    return slot < LMMOD_ARCHIVE_SLOTS ? g_archives[slot] : nullptr;
}
