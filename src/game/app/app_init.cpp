#include "game/app/app_init.h"

#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/files/mfs_archive.h"
#include "base/memory/memory_pool.h"
#include "base/system/renderer.h"
#include "base/system/settings.h"
#include "base/system/startup.h"
#include "game/app/command_line.h"
#include "game/app/game_main.h"
#include "game/app/game_ui.h"
#include "game/app/profile_slots.h"
#include "game/core/settings.h"
#include "game/entities/level_selection.h"
#include "game/movie/movie.h"
#include "lm/core/lm_lib.h"
#include "lm/core/lm_pool.h"
#include "platform/command_line.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/path_resolver.h"
#include "platform/kernel/platform_folders.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

MFS_ARCHIVE* g_appArchives[2];

// They live as long as their pools: the main heap and the engine pool.
MEM_SMALL_LIST g_mainHeapSmallLists[MEM_DEFAULT_SMALL_LISTS];
MEM_SMALL_LIST g_engineSmallLists[MEM_DEFAULT_SMALL_LISTS];

constexpr const char* kAppVideoFolders[] = {"VIDEO/ENG", "VIDEO/FRE", "VIDEO/GER",
                                            "VIDEO/ITA", "VIDEO/SPA", "VIDEO/RUS"};

struct AppPathMacro {
    const char* name;
    const char* value;
};

// Stored as written: the macros inside are expanded when a path is resolved.
constexpr AppPathMacro kAppPathMacros[] = {
    {"ROOT", "."},      {"GLOBAL", "global"},       {"RENDER", "."},     {"LM", "$(GLOBAL)/LM"}, {"FX", "$(GLOBAL)/FX"},
    {"AUDIO", "audio"}, {"INIS", "$(GLOBAL)/inis"}, {"TEXT", "UI/TEXT"},
};

// An archive that is missing is fine (files then come from the disk), but one
// that is there and cannot be read would leave the game without its data
// without a word.
// A link out of the game's folders is no missing archive either: the files it holds would be
// blamed one by one later.
bool isRefusedLink(const char* name) {
    ResolvedPath resolved;
    return PLATFORM_resolvePath(name, PathLeafMode::MustExist, &resolved) != ERROR_SUCCESS && resolved.refusedLink != 0;
}

MFS_ARCHIVE* mountAppArchive(const char* name) {
    MFS_ARCHIVE* archive = MFS_open(name);
    if (archive == nullptr && (FILE_dirExists(name) || FILE_exists(name) || isRefusedLink(name)))
        PLATFORM_refuseInput("%s: the archive cannot be read", name);
    return archive;
}

}  // namespace

void APP_init() {
    PROFILE_initSlots();

    g_appArchives[0] = mountAppArchive(APP_FIRST_ARCHIVE);
    g_appArchives[1] = mountAppArchive(APP_SECOND_ARCHIVE);
    SYS_setMediaCloseHooks(MOVIE_close, APP_closeArchives);

    SETTINGS_read("settings.ini", CMDLINE_settingProblem);
    CMDLINE_apply(CMDLINE_skipProgramName(GetCommandLineA()));

    SETTINGS* s = SETTINGS_get();
    if (s->windowed != 0) s->videoFlags |= SETTINGS_VIDEO_WINDOWED;
    const SYS_VIDEOMODE_VALUES mode{{s->videoWordA, s->videoWordB}, s->width, s->height, s->depth, s->videoFlags};
    SYS_setVideoMode(&mode);

    // The region run of the settings, word for word. The save-game text has
    // no word of its own in the base library's record; it stays in the settings.
    const ENV_REGION_SETTINGS region{s->namePointer,
                                     0,
                                     static_cast<uint32_t>(s->territory),
                                     static_cast<uint32_t>(s->secondLanguage),
                                     static_cast<uint32_t>(s->language),
                                     static_cast<uint32_t>(s->tvStandard),
                                     {static_cast<uint32_t>(s->regionWordA), static_cast<uint32_t>(s->regionWordB)},
                                     s->regionFlags};
    ENV_setRegion(&region);

    APP_detectVideoLanguage();

    LM_PoolSettings* pool = LM_getPoolSettings();
    pool->poolSize = APP_ENGINE_POOL_SIZE;
    // Small records come from block lists, in the engine pool and in the main heap alike: far
    // cheaper than the free list with thousands of blocks live.
    if (LM_poolExists() == 0) MEM_fillDefaultSmallLists(g_engineSmallLists);
    pool->smallListCount = MEM_DEFAULT_SMALL_LISTS;
    pool->smallLists = g_engineSmallLists;
    MEM_POOL* heap = MEM_getMainHeap();
    if (heap != nullptr && heap->smallListCount == 0) {
        MEM_fillDefaultSmallLists(g_mainHeapSmallLists);
        MEM_createPoolLists(MEM_DEFAULT_SMALL_LISTS, g_mainHeapSmallLists, nullptr);
    }
    SYS_setRenderer(APP_ENGINE_NAME, LMLIB_getRendererCallbacks());

    for (const AppPathMacro& macro : kAppPathMacros) ENV_setValue(macro.name, macro.value);
}

int APP_detectVideoLanguage() {
    uint32_t language = 0;
    for (uint32_t i = 0; i < sizeof kAppVideoFolders / sizeof kAppVideoFolders[0]; ++i) {
        // An archive entry, a file or a folder on disk; the folder is asked first, as no file is
        // looked for when one stands there.
        if (FILE_dirExists(kAppVideoFolders[i]) || FILE_exists(kAppVideoFolders[i])) {
            language = i;
            break;
        }
    }
    ENV_setLanguage(language);
    return 0;
}

MFS_ARCHIVE* APP_getArchive(int index) {
    return index == 0 || index == 1 ? g_appArchives[index] : nullptr;
}

void APP_closeArchives() {
    for (MFS_ARCHIVE*& archive : g_appArchives) {
        if (archive != nullptr) MFS_close(archive);
        archive = nullptr;
    }
}

void APP_checkStartLevel() {
    const char* level = SETTINGS_get()->level;
    if (level[0] == '\0' || LEVEL::IsHeld(level)) return;
    // The refusal names the two set-up files the level selection takes: "NAME.ini" beside the
    // folder, else "setup.ini" in it.
    std::string beside(level);
    const size_t dot = beside.find_last_of('.');
    if (dot != std::string::npos && beside.find_first_of("/\\", dot) == std::string::npos) beside.erase(dot);
    beside += ".ini";
    std::string inside(level);
    while (!inside.empty() && (inside.back() == '/' || inside.back() == '\\')) inside.pop_back();
    inside += "/setup.ini";
    PLATFORM_refuseInput("level '%s' is not in the data tree (looked for %s and %s in %s)", level, inside.c_str(),
                         beside.c_str(), PLATFORM_getDataRoot());
}

void APP_checkStartPage() {
    const PlatformString page = PLATFORM_commandLineValue("page");
    if (page.empty() || GAMEUI_hasPage(page.c_str())) return;
    // A wrong word of the command line: the usage status, before any window opens.
    std::fprintf(stderr, "vantrel: page=%s: neither %s nor %s has a page of that name\n", page.c_str(),
                 GAMEUI_FRONT_END_PIP_FILE, GAMEUI_IN_GAME_PIP_FILE);
    std::exit(CMDLINE_USAGE_EXIT_CODE);
}

void APP_registerHooks() {
    SYS_setAppHooks(
        [] {
            APP_init();
            APP_checkStartLevel();
            APP_checkStartPage();
            return 0;
        },
        GAME_main);
}
