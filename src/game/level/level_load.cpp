// Level load and unload, the loader thread and the level update.
#include "game/level/level_load.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "base/system/clock.h"
#include "base/system/debug.h"
#include "base/system/thread.h"
#include "dynamics/sim_world.h"
#include "game/app/game_main.h"
#include "game/app/loading_screen.h"
#include "game/app/profile_slots.h"
#include "game/audio/game_audio.h"
#include "game/audio/sound_entity.h"
#include "game/camera/camera.h"
#include "game/camera/npc_watcher.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/cells/portal.h"
#include "game/cells/section.h"
#include "game/cells/skybox.h"
#include "game/characters/anim_db.h"
#include "game/characters/character.h"
#include "game/characters/chars_ini.h"
#include "game/characters/corpse.h"
#include "game/characters/point_lights.h"
#include "game/core/call_trace.h"
#include "game/effects/decals.h"
#include "game/effects/hit_shots.h"
#include "game/effects/lights.h"
#include "game/effects/particles.h"
#include "game/entities/entity_group.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_bin.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_global_entities.h"
#include "game/entities/level_lock.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_setup.h"
#include "game/entities/level_table.h"
#include "game/furniture/furniture.h"
#include "game/level/animated_objects.h"
#include "game/level/frontend_section.h"
#include "game/level/level_entities.h"
#include "game/level/war_bubble.h"
#include "game/movie/movie.h"
#include "game/nav/navigation.h"
#include "game/nav/path.h"
#include "game/nav/waypoint.h"
#include "game/npc/npc_board.h"
#include "game/npc/npc_level.h"
#include "game/npc/speech.h"
#include "game/objectives/monster_generator.h"
#include "game/objectives/objective.h"
#include "game/player/player.h"
#include "game/ragdoll/ragdoll.h"
#include "game/screen/flash.h"
#include "game/screen/projector.h"
#include "game/screen/screen_fog.h"
#include "game/screen/screen_fx.h"
#include "game/screen/tint.h"
#include "game/script/script.h"
#include "game/script/timer.h"
#include "game/script/trigger.h"
#include "game/ui/hud.h"
#include "game/ui/options_screens.h"
#include "game/ui/pips.h"
#include "game/ui/profile_file.h"
#include "game/vehicles/car.h"
#include "game/view/crosshair.h"
#include "game/view/viewport.h"
#include "game/weapons/armoury.h"
#include "lm/core/lm_lib.h"
#include "lm/database/lm_model_cache.h"
#include "lm/device/lm_device_reset.h"
#include "physics/sim.h"
#include "platform/backend.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/time.h"

namespace {

constexpr const char* kLevelLoaderThreadName = "LEVEL::LoadingProcess";
constexpr float kLevelClosingFadeSeconds = 0.25f;
constexpr int32_t kLevelSetupHandlers = 16;
constexpr int32_t kLevelSetupEntries = LEVEL_SETUP_ENTRIES;

// The loader thread's record, with the thread registry's generation it was started under: a
// system shut-down frees the registry and the next start-up hands its slots out again, so a
// record kept past one would name another thread. The old thread stays parked for good and a new
// one is started for the next load.
THREAD_RECORD* g_levelLoaderThread = nullptr;
uint32_t g_levelLoaderGeneration = 0;

THREAD_RECORD* levelLoaderThread() {
    return g_levelLoaderGeneration == THREAD_registryGeneration() ? g_levelLoaderThread : nullptr;
}
// 1 while the loader thread works on a load; it clears it last.
std::atomic<int32_t> g_levelHandshake{0};
// Set by the loader thread right after it clears the handshake; reset before each load. The main
// thread sleeps on it between loading frames and at the end of a load, rather than spinning on
// the handshake while the loader wants the core.
HANDLE g_levelLoaderDone = nullptr;
// The loading screen's pace while the loader works: about 30 frames a second. A frame that took
// longer is followed by the next at once; the loader never waits for a frame.
constexpr DWORD kLevelLoadingFrameMs = 33;
int32_t g_levelLoadingFrames = 0;
bool g_levelBackgroundLoadedOnce = false;
LEVEL_SETUP* g_levelSetup = nullptr;

uint32_t levelFlagsNow() {
    return LEVEL_FLAGS.load(std::memory_order_acquire);
}

HANDLE levelLoaderDoneEvent() {
    if (g_levelLoaderDone == nullptr) g_levelLoaderDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return g_levelLoaderDone;
}

// Loading frames until done() says so; false when the run must stop first. With a `paced`
// event, the frames come at most kLevelLoadingFrameMs apart and the wait between them ends
// early when the event is set.
template <typename Done>
bool levelDrawLoadingFrames(LOADING_SCREEN* screen, Done done, HANDLE paced = nullptr) {
    while (!done()) {
        const DWORD started = timeGetTime();
        LEVEL::RenderLoadingFrame();
        LOADSCREEN_draw(screen, SYS_getFrameTime());
        if (GAME_noteOutsideFrame()) return false;
        const DWORD spent = timeGetTime() - started;
        if (paced != nullptr && spent < kLevelLoadingFrameMs && !done()) {
            WaitForSingleObject(paced, kLevelLoadingFrameMs - spent);
        }
    }
    return true;
}

// The black cover closes over kLevelClosingFadeSeconds of loading frames, so that what the
// frames showed (the loading screen, or a movie's last picture) goes to black before the next
// black screen; false when the run must stop first.
bool levelCloseUnderCover(LOADING_SCREEN* screen) {
    GAME_noteCall("cover fade", kLevelClosingFadeSeconds);
    if (LMLIB_isOpen()) {
        SCREENFX_set(SCREENFX_COVER, 0, kLevelClosingFadeSeconds, kLevelClosingFadeSeconds,
                     SCREENFX_ACTIVE | SCREENFX_RAMP_UP);
    }
    float fadeLeft = kLevelClosingFadeSeconds;
    return levelDrawLoadingFrames(screen, [&] {
        const bool over = fadeLeft <= 0.0f;
        fadeLeft -= SYS_getFrameTime();
        return over;
    });
}

// The set-up's first entry of a folder name, or null.
const char* levelSetupEntry(const char* name) {
    if (g_levelSetup == nullptr) return nullptr;
    if (const char* entry = LEVEL::GetFolder(g_levelSetup, LEVEL_LIST_FOLDERS, name, 0)) return entry;
    return LEVEL::GetFolder(g_levelSetup, LEVEL_LIST_FILES, name, 0);
}

// A checkpoint restart restores the player's checkpoint state only when the game instance's
// save record holds one (its first word is not the empty mark).
bool levelSaveHoldsCheckpoint() {
    const GAMEINST* instance = GAME_STATE.instance;
    return instance != nullptr && instance->saveRecord != nullptr && instance->saveRecord[0] != GAMEINST_SAVE_EMPTY;
}

// "player1" starts at the section's start point, facing its start angle.
void levelPlacePlayer(const SECTION* section) {
    GAME_noteCall("place player1");
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    player->startSection = section->number;
    player->startPosition = section->startPosition;
    player->restartPosition = section->startPosition;
    player->heading = std::fmod(section->startAngle, 360.0f);
    player->positionGiven = 1;
    player->angleGiven = 1;
}

// The bound on each sleep is a guard only: the scene loader's idle event ends it.
constexpr DWORD kLevelSceneWaitMs = 10;

void levelWaitForFirstScene() {
    while (!SECTION::LoadScene()) CELL::WaitForLoader(kLevelSceneWaitMs);
}

DWORD levelLoaderProcedure(void*) {
    for (;;) {
        LEVEL::Load();
        const uint32_t flags = levelFlagsNow();
        const int32_t startPoint = LEVEL::StartPoint();
        if (const SECTION* start = SECTION::Find(startPoint)) {
            SECTION::SetCurrent(startPoint, 1, (flags & LEVEL_FLAG_FRONTEND_BACKGROUND) != 0 ? 0 : 1);
            levelPlacePlayer(start);
            if ((flags & LEVEL_FLAG_CHECKPOINT_RESTART) != 0) {
                levelWaitForFirstScene();
                if (levelSaveHoldsCheckpoint()) {
                    PLAYER* player = GAME_getPlayer1();
                    PLAYER::ResetInventory(player);
                    if (player != nullptr) PLAYER::StartRespawnTint(player);
                }
                if (!(startPoint == 1 && PROFILE_enterScriptsSuppressed())) {
                    GAME_noteCall("SECTION::RunEnterScripts");
                    SECTION::RunEnterScripts();
                }
            }
        }
        levelWaitForFirstScene();
        int32_t loaded = 0;
        for (int32_t i = 0; i < CELL::Count(); ++i) loaded += (CELL::At(i)->flags & CELL_FLAG_LOADED) != 0 ? 1 : 0;
        std::printf("LEVEL > %s running: %d cells (%d loaded), %d sections, section %d\n", LEVEL::Path(), CELL::Count(),
                    loaded, SECTION::Count(), SECTION::Current());
        std::fflush(stdout);
        // Which level's rooms the call log's positions stand in from here on.
        GAME_noteCallf("LEVEL %s running", LEVEL::Path());
        PLAYER::Spawn();
        LEVEL::MarkLoaded();
        GAME_noteCall("loader thread done");
        g_levelHandshake.store(0, std::memory_order_release);
        SetEvent(levelLoaderDoneEvent());
        if (THREAD_getRecord() != nullptr) THREAD_suspend(nullptr);
    }
    return 0;
}

void levelStartLoaderThread() {
    if (levelLoaderThread() != nullptr) return;
    g_levelLoaderGeneration = THREAD_registryGeneration();
    g_levelLoaderThread =
        THREAD_start(levelLoaderProcedure, THREAD_START_SUSPENDED, 0, nullptr, kLevelLoaderThreadName);
}

void levelNote(const char* step) {
    GAME_noteCall(step);
}

// What a frame without a drawing camera sees: the current section's cells (every cell of a
// level without sections).
void levelSectionCellsSeen() {
    const uint32_t seen = CELL_FLAG_VISIBLE | CELL_FLAG_AWAKE;
    if (SECTION::Count() == 0) {
        for (CELL* cell = CELL::First(); cell != nullptr; cell = cell->next) cell->flags |= seen;
        return;
    }
    const SECTION* section = SECTION::Find(SECTION::Current());
    if (section == nullptr) return;
    for (int32_t i = 0; i < section->cellCount; ++i) {
        if (CELL* cell = section->cells[i].cell) cell->flags |= seen;
    }
}

// An intro or outro movie, blocking and skippable, then one turn of the player's own frame
// operation. Without a player (never opened, or closed) nothing plays.
void playLevelMovie(const char* path) {
    levelNote("MOVIE_start");
    MOVIE_start(path);
    MOVIE_pollFrame();
}

}  // namespace

namespace LEVEL {

int LoaderWorking() {
    return g_levelHandshake.load(std::memory_order_acquire);
}

int32_t LoadingFrameCount() {
    return g_levelLoadingFrames;
}

void ResetLoadingState() {
    g_levelBackgroundLoadedOnce = false;
    g_levelLoadingFrames = 0;
}

void RequestReload() {
    if ((levelFlagsNow() & LEVEL_FLAG_RUNNING) != 0) Unload();
    uint32_t flags = levelFlagsNow();
    while (!LEVEL_FLAGS.compare_exchange_weak(flags, (flags & ~LEVEL_FLAG_LOAD_REQUESTED) | LEVEL_FLAG_LOADING,
                                              std::memory_order_acq_rel)) {
    }
    g_levelLoadingFrames = 0;
}

namespace {

// Ambience, music and reverb follow the cell the player hears from: the listener camera's eye
// cell, or player1's while no camera draws or the eye is in no cell.
void levelSetAudioCell(bool camerasDrew) {
    CAMERA* listener = camerasDrew ? CAMERA_listener() : nullptr;
    CELL* cell = listener != nullptr ? listener->eyeCell : nullptr;
    if (cell == nullptr) {
        if (PLAYER* player = GAME_getPlayer1()) cell = player->cell;
    }
    if (cell != nullptr) AUDIO::SetCurrentCell(cell->nameId);
}

}  // namespace

int Update(float dt, float entityDt) {
    GAME_noteCall("LEVEL::Update", dt);
    if ((levelFlagsNow() & LEVEL_FLAG_LOAD_REQUESTED) != 0) RequestReload();
    if ((levelFlagsNow() & LEVEL_FLAG_LOADING) != 0) {
        if (GAME_STATE.loadingAllowed == 0) return 0;
        return LoadingProcess();
    }
    if ((levelFlagsNow() & LEVEL_FLAG_RUNNING) == 0) return 0;
    // The cells of a section streamed in while the level runs start their characters and bodies
    // the frame they become active. A run stepped by a fixed frame time waits for each of the
    // loader's steps, so that that frame is the same on every machine.
    if (SYS_getFixedFrameTime() > 0.0f) {
        while (CELL::LoaderBusy()) CELL::WaitForLoader(kLevelSceneWaitMs);
    }
    SECTION::LoadScene();
    if (PLAYER* player = GAME_getPlayer1();
        player != nullptr && dt > 0.0f &&
        (player->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) == 0) {
        ENTITY_updateOne(player);
    }
    GAME_noteCall("CAMERA::Update", dt);
    if (ENTITY_MANAGER* cameras = CAMERA::ExistingManager()) {
        PROFILE_begin(PROFILE_SLOT_CAMERA);
        ENTITY_MANAGER::Update(cameras, ENTITY_getFrameNumber(), entityDt);
        PROFILE_end(PROFILE_SLOT_CAMERA);
    }
    if (dt > 0.0f) {
        PORTAL::BeginFrame();
        // One visibility pass for each camera that draws. Without the engine no camera has an
        // engine camera to pass from, and the current section's cells count as seen.
        const bool camerasDrew = CAMERA_visibilityPass() != 0;
        if (!camerasDrew) levelSectionCellsSeen();
        levelSetAudioCell(camerasDrew);
        PORTAL::UpdateActivity();
        UpdateGlobalEntities();
    }
    return 1;
}

int LoadingProcess() {
    GAME_noteCall("LEVEL::LoadingProcess");
    // A letterbox, flash or black fade started before the load does not hang over it.
    SCREENFX_endLevelOverlays();
    g_levelLoadingFrames += 1;
    if (g_levelLoadingFrames < 3) return 0;
    const uint32_t flags = levelFlagsNow();
    // The very first front-end background load comes straight from the
    // splash: no black frame and no closing fade.
    const bool firstBackground = (flags & LEVEL_FLAG_FRONTEND_BACKGROUND) != 0 && !g_levelBackgroundLoadedOnce;
    if ((flags & LEVEL_FLAG_FRONTEND_BACKGROUND) != 0) g_levelBackgroundLoadedOnce = true;
    if (!firstBackground) GAME_levelStartFade();
    LOADING_SCREEN* screen = LOADSCREEN_create(0);

    if (g_levelHandshake.load(std::memory_order_acquire) == 0) {
        levelStartLoaderThread();
        if (levelLoaderThread() == nullptr) {
            std::fprintf(stderr, "LEVEL > Cannot start the \"%s\" thread\n", kLevelLoaderThreadName);
            LOADSCREEN_release(screen);
            return 0;
        }
        ResetEvent(levelLoaderDoneEvent());
        g_levelHandshake.store(1, std::memory_order_release);
        THREAD_resume(levelLoaderThread());
    }
    // How many frames the loading screen takes depends on the machine: they are held out of
    // the input script's clock, so that a script's frames count the level's own.
    PLATFORM_holdInputScript(1);
    // A run that must stop keeps waiting for the loader (the level's data are
    // its until it is done) but draws no more frames.
    const auto loaderDone = [] { return g_levelHandshake.load(std::memory_order_acquire) == 0; };
    bool drawing = levelDrawLoadingFrames(screen, loaderDone, levelLoaderDoneEvent());
    while (!loaderDone()) WaitForSingleObject(levelLoaderDoneEvent(), INFINITE);
    // The loading screen goes under the black cover before the level shows.
    if (drawing && !firstBackground) drawing = levelCloseUnderCover(screen);
    // Two frames under the closed cover; they count towards a run's frame limit like the rest,
    // so a load that ends at the limit draws nothing past it.
    for (int frame = 0; frame < 2 && drawing; ++frame) {
        RenderLoadingFrame();
        drawing = !GAME_noteOutsideFrame();
    }
    PLATFORM_holdInputScript(0);
    LOADSCREEN_release(screen);
    if (!drawing) return 0;
    // The level comes out of black: the cover clears over its first second.
    GAME_levelStartFade();
    GAME_STATE.pauseActionMode = 0;
    if ((flags & LEVEL_FLAG_FRONTEND_BACKGROUND) == 0) {
        if ((flags & LEVEL_FLAG_CHECKPOINT_RESTART) == 0) {
            if (const char* video = levelSetupEntry("video")) {
                char path[LEVEL_FOLDER_PATH_SIZE + 8];
                std::snprintf(path, sizeof path, "video\\%s", video);
                playLevelMovie(path);
                // The movie's last picture goes under the cover as the loading screen did;
                // only then does the level come out of black.
                if (LMLIB_isOpen()) {
                    PLATFORM_holdInputScript(1);
                    levelCloseUnderCover(nullptr);
                    PLATFORM_holdInputScript(0);
                }
                GAME_levelStartFade();
            }
        }
        GAME_noteCall("HUD fade in");
        SCREENFX_fadeIn(SCREENFX_HUD, 15, 1.0f);
    }
    // The device is reset at the next frame's check, after the loaders made the level's device
    // objects. The reset holds the level lock throughout, so a scene request still streaming the
    // start section's cells finishes first, and none starts until the reset has rebuilt everything.
    LMD3D_setForceReset(1);
    return 1;
}

void RenderLoadingFrame() {
    // The loader thread writes the World, its cameras and the engine's records until it hands
    // the level over by clearing the handshake: until then nothing of them is drawn.
    if (LoaderWorking() != 0) {
        LOADSCREEN_renderScreenOnly();
    } else {
        LOADSCREEN_renderFrame();
    }
}

void Load() {
    LEVEL_lock();
    levelNote("LEVEL::Load");
    ReadLevelBin();
    g_levelSetup = new LEVEL_SETUP{};
    CreateSetup(g_levelSetup, kLevelSetupHandlers, kLevelSetupEntries);
    SetCurrentSetup(g_levelSetup);
    ClearGlobalEntities();
    levelNote("FADE_update");
    FADE_reset();
    levelNote("bloom");
    FADE_registerSection(g_levelSetup);
    ENTITY_GROUP::FreeAll();
    levelNote("animclass");
    ANIMDB_registerClassSection();
    // The database record comes with start-up (MORPHMAPS_load); a level loaded without the
    // game's start-up has no characters to animate.
    if (ANIMDB_get() != nullptr) {
        levelNote("ANIMDB_loadGlobal");
        ANIMDB_loadGlobal();
    }
    levelNote("AUDIO::LoadSettings");
    AUDIO::LoadSettings();
    levelNote("SIM_create");
    SIM_create();
    levelNote("CRIBS_init");
    CRIBS_init();
    // Cars come before furniture: the furniture factory makes them into the "CCar" manager.
    CCar::Init();
    levelNote("HITFX_initPools");
    HITFX_initPools(HITFX_SHOT_POOL);
    levelNote("LIGHTS_reset");
    LIGHTS_reset();
    levelNote("SCREENFOG_register");
    SCREENFOG_register(g_levelSetup);
    levelNote("SKYBOX_register");
    SKYBOX_register(g_levelSetup);
    // Before any trigger, timer, objective or animated object reads its lines.
    levelNote("SCRIPT::Init");
    SCRIPT::Init();
    levelNote("OBJECTIVE_loadAll");
    OBJECTIVE_loadAll();
    levelNote("TIMER::Load");
    TIMER::Load();
    levelNote("FURNITURE::Init");
    FURNITURE::Init();
    // Weapon models are furniture models: they join the table the furniture just set up.
    levelNote("ARMOURY::LoadWeaponModels");
    ARMOURY::LoadWeaponModels();
    LIGHTS_createPointLightPool();
    levelNote("CHARS_load");
    CHARS_load(Folder(), CHARS_LEVEL_BANK);

    levelNote("CELL::LoadLevel");
    CELL::LoadLevel();
    // No wait for the first scene here: this thread holds the level lock, which the scene loader
    // takes for each request, so a wait for a streamed cell would never end. None is needed, since
    // loading the level's sections leaves no section switch pending; were one pending, the load
    // stops with its reason rather than hang.
    if (!SECTION::LoadScene()) DEBUG_abortPrintf("LEVEL::Load > a section switch is pending under the level lock");

    levelNote("SPEECH_load");
    SPEECH_load();
    levelNote("MONSTERGEN");
    MONSTERGEN_createManager();
    WAYPOINTS_load();
    NAVNODE::Init();
    levelNote("NPCS_init");
    NPCS_setDifficulty(OPTIONS_get()->difficulty, 0);
    NPCS_init();
    levelNote("NPC_initAi");
    NPC_initAi(g_levelSetup, OPTIONS_get()->difficulty);
    levelNote("CORPSE_init");
    CORPSE_init();
    PLAYER::Register();
    levelNote("Triggers");
    TRIGGER::CreatePool();
    levelNote("WarBubble::Init");
    WarBubble::Init();
    levelNote("ANIMATE_register");
    ANIMATE_register(g_levelSetup);
    levelNote("CROSSHAIR::LoadTextures");
    CROSSHAIR::LoadTextures();
    levelNote("VIEWPORT::SetRect");
    if (VIEWPORT* player1 = VIEWPORT::Player1()) VIEWPORT::SetRect(player1, 0.0f, 0.0f, 1.0f, 1.0f);
    levelNote("NPCWATCHER::Init");
    NPCWATCHER::Init();
    SOUNDENTITY::CreateManager();
    levelNote("PROJECTOR_register");
    PROJECTOR_register(g_levelSetup);
    FRONTEND_registerSection();

    levelNote("LEVEL::ReadSections");
    ReadSections(g_levelSetup);
    levelNote("LEVEL::ReadEntities");
    ReadEntities();
    PATH::BuildAll();
    NAVNODE::ResolveLinks();
    levelNote("NPC_createFromLevel");
    NPC_createFromLevel();
    FreeLevelBin();
    LEVEL_unlock();
}

void Unload() {
    levelNote("LEVEL::Unload");
    // The scene loader takes the level lock for each request: waiting for it
    // while holding the lock could wait forever.
    while (CELL::LoaderBusy()) Sleep(0);
    LEVEL_lock();
    const char* outro = GAME_STATE.nextLevelRequested != 0 ? levelSetupEntry("video2") : nullptr;
    char outroPath[LEVEL_FOLDER_PATH_SIZE + 8] = {};
    if (outro != nullptr) std::snprintf(outroPath, sizeof outroPath, "video\\%s", outro);
    if ((levelFlagsNow() & LEVEL_FLAG_RUNNING) != 0) {
        levelNote("DECALS_releaseAll");
        DECAL_releaseAll();
        levelNote("SECTION::UnloadAll");
        SECTION::UnloadAll();
        levelNote("NPCS");
        NPCS_free();
        // No row is current once its level is gone: a later start from a row has nothing to
        // release first. The row itself stays, for the next row and the pages that name it.
        ClearCurrentRow();
        levelNote("NPC_freeLevel");
        NPC_freeLevel();
        SOUNDENTITY::DestroyManager();
        levelNote("Sound Entity");
        levelNote("PIPS_closeForLevel");
        GAME_endPauseWithLevel();
        PIPS_closeForLevel(GAME_STATE.inGameUi);
        HUD_dropMeter();
        levelNote("CAMERA::Shutdown");
        CAMERA::Shutdown();
        levelNote("CROSSHAIR::FreeTextures");
        CROSSHAIR::FreeTextures();
        levelNote("ANIMATE_deleteTable");
        ANIMATE_deleteTable();
        levelNote("WarBubble");
        WarBubble::Shutdown();
        // Each trigger destroys its list's commands while the list table still exists.
        levelNote("Triggers");
        TRIGGER::DestroyPool();
        PLAYER::DestroyAll();
        levelNote("CORPSEs");
        CORPSE_free();
        PATH::FreeAll();
        levelNote("PATH::FreeAll");
        NAVNODE::Shutdown();
        levelNote("NAVNODE::Shutdown");
        WAYPOINTS::FreeAll();
        levelNote("WAYPOINTS::FreeAll");
        levelNote("MONSTERGEN");
        MONSTERGEN_destroyManager();
        levelNote("SPEECH_free");
        SPEECH_free();
        // Cars go first: destroying one touches its furniture type and model.
        CCar::Unload();
        levelNote("FURNITURE::Unload");
        FURNITURE::Unload();
        levelNote("CELL::UnloadLevel");
        CELL::UnloadLevel();
        levelNote("CHARS_unload");
        CHARS_unload();
        LIGHTS_freePointLightPool();
        levelNote("POINT LIGHTS");
        levelNote("PARTICLES_unloadLevel");
        PARTICLES_unloadLevel();
        levelNote("HITFX_freePools");
        HITFX_freePools();
        levelNote("objectives");
        OBJECTIVE_freeAll();
        levelNote("TIMER tables");
        TIMER::Unload();
        // Every owner has destroyed its lists' commands by now.
        levelNote("SCRIPT::Shutdown");
        SCRIPT::Shutdown();
        levelNote("CRIBS_shutdown");
        CRIBS_shutdown();
        levelNote("SKYBOX_unloadAll");
        SKYBOX_unloadAll();
        levelNote("SCREENFOG_release");
        SCREENFOG_release();
        levelNote("CONSTRAINTS_releaseColliders");
        SIM_destroy(SIM_world);
        levelNote("AUDIO::Shutdown");
        AUDIO::Shutdown();
        levelNote("ANIMDB_freeClass");
        ANIMDB_freeClass(ANIMDB_get());
        ENTITY_GROUP::FreeAll();
        FreeLevelBin();
        FADE_reset();
        // A death's fade to black, a cutscene's bars or a script's flash left running would go
        // on over the next level's frames: a restart from the pause page during the death view
        // would turn the new life black once the fade completed.
        SCREENFX_endLevelOverlays();
        FLASH_stopAll();
        SetCurrentSetup(nullptr);
        if (g_levelSetup != nullptr) {
            FreeSetup(g_levelSetup);
            delete g_levelSetup;
            g_levelSetup = nullptr;
        }
        LEVEL_FLAGS.fetch_and(~LEVEL_FLAG_RUNNING, std::memory_order_acq_rel);
        // What the level's models, materials and textures held goes back before the next load.
        levelNote("LM purge");
        LM_purgeUnused();
    }
    LEVEL_unlock();
    if (outroPath[0] != '\0') {
        SCREENFX_stopAll();
        playLevelMovie(outroPath);
        PLATFORM_holdInputScript(1);
        levelCloseUnderCover(nullptr);
        PLATFORM_holdInputScript(0);
        GAME_drawBlackScreen();
    }
}

}  // namespace LEVEL

// Starting a level from the table releases the running one through this hook, since the table
// stands a floor below the load. It is registered wherever the level load is part of the
// program, before main runs.
namespace {
[[maybe_unused]] const bool g_levelReleaseRegistered = (LEVEL_setReleaseHook(&LEVEL::Unload), true);
}  // namespace
