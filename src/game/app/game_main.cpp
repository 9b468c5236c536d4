#include "game/app/game_main.h"

#include "base/input/window.h"
#include "base/memory/memory_pool.h"
#include "base/sound/library.h"
#include "base/system/app_info.h"
#include "base/system/clock.h"
#include "base/system/frame.h"
#include "base/system/profiler.h"
#include "game/app/game_ui.h"
#include "game/app/game_update.h"
#include "game/app/loading_screen.h"
#include "game/app/profile_slots.h"
#include "game/app/state_hash.h"
#include "game/app/view_check.h"
#include "game/audio/game_audio.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/characters/anim_db.h"
#include "game/characters/char_model.h"
#include "game/characters/chars_ini.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/core/constants.h"
#include "game/core/settings.h"
#include "game/cutscene/cutscene.h"
#include "game/cutscene/cutscene_command.h"
#include "game/effects/decals.h"
#include "game/effects/hit_effects.h"
#include "game/effects/particles.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_table.h"
#include "game/entities/registry_progress.h"
#include "game/furniture/pickup.h"
#include "game/level/level_load.h"
#include "game/movie/movie.h"
#include "game/player/player.h"
#include "game/screen/flash.h"
#include "game/screen/projector.h"
#include "game/screen/screen_fx.h"
#include "game/screen/tint.h"
#include "game/ui/front_screens.h"
#include "game/ui/pips.h"
#include "game/ui/screenshot.h"
#include "game/ui/string_db.h"
#include "game/ui/ui_print.h"
#include "game/view/crosshair.h"
#include "game/view/viewport.h"
#include "game/weapons/armoury.h"
#include "lm/bloom/lm_bloom.h"
#include "lm/context/lm_context.h"
#include "lm/context/lm_context_std.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/core/lm_lib.h"
#include "lm/database/lm_shader_archives.h"
#include "lm/device/lm_d3d_device.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"
#include "lm/text/lm_text_window.h"
#include "physics/collision_material.h"
#include "platform/backend.h"
#include "platform/window/cursor.h"
#include "platform/window/window.h"
#include "platform/windows.h"

#include <cstdio>

namespace {

uint32_t g_gameFrameLimit;
bool g_gameDrawEveryFrame;
// How many frames before the limit are filled: the end's screenshot keeps the last one shown,
// which is presented a frame after it is drawn.
constexpr uint32_t kLastFramesFilled = 3;
void (*g_gameFrameHook)(float dt);
uint32_t g_gameOutsideFrames;

// Loading frames of a limited run are counted apart from its game frames, so that a load
// that takes longer on a busy machine still ends in the run's game frames; a load that never
// ends stops the run after this many loading frames per game frame of the limit.
constexpr uint32_t kGameOutsideFramesPerLimitFrame = 100;
int g_gameEngineOpen;

// The loading frames of the settle loop stop after this much frame time.
constexpr float kGameSettleLoadingSeconds = 2.0f;
constexpr float kGameSettleStep = 0.1f;
constexpr float kGameSettleFadeSeconds = 0.1666667f;
constexpr float kGameLevelStartFadeSeconds = 1.0f;

// The modifiers' shader archives (an archive that is not there is passed over), the folder
// their vertex shaders sit in inside them, and their pixel shaders' folder.
constexpr const char* kGameShaderArchives[] = {"$(GLOBAL)\\vertex shaders projrcvr.mfs",
                                               "$(GLOBAL)\\vertex shaders skinning.mfs",
                                               "$(GLOBAL)\\vertex shaders bumpmap.mfs", nullptr};
constexpr const char* kGameVertexShaderFolder = "vertex shaders";
constexpr const char* kGamePixelShaderFolder = "$(GLOBAL)\\pixel shaders";

// The gamma of the identity ramp, and the font grid of the engine's text windows.
constexpr float kGameGamma = 0.5f;
constexpr const char* kGameTextFont = "$(LM)/arial";

// Whether anyone reads this frame's picture. A shot or a recorded frame reads it once it is
// drawn; screenshot= keeps the last frame shown, and a run ends at its limit or when asked to quit.
bool framePictured() {
    if (g_gameDrawEveryFrame || SCREENSHOT_isRecording() || VIEWCHECK_enabled()) return true;
    if (CONTROLS::IsActionActive(ACTION_SCREENSHOT, CONTROLS_QUERY_PRESSED) != 0.0f) return true;
    if (GAME_STATE.quit != 0 || SYS_getQuit() != 0) return true;
    return g_gameFrameLimit != 0 && GAME_STATE.frameCounter + kLastFramesFilled >= g_gameFrameLimit;
}

// The engine's frame through the game's context slots: the open frame presented, a lost
// device restored, the next frame begun and every enabled context run, with "World" current
// before and after.
void renderGameEngineFrame() {
    CELL::RenderEntities();
    GAME_noteCall("LMCONTEXT_renderFrame");
    CONTEXT_renderFrame();
}

// The base library's clock forced to a fixed step (capture mode, settle steps).
void forceGameClockStep(float rate, float dt, float dt30, float dt60) {
    SYS_setFrameValues(SYS_FRAME_VALUES{rate, dt, dt30, dt60});
}

// The game quits when the base library was asked to (the window closed, a
// quit message) or the frame limit of a headless run is reached.
void checkGameOutsideQuit() {
    if (SYS_getQuit() != 0) GAME_STATE.quit |= GAME_QUIT_PROGRAM;
    if (g_gameFrameLimit != 0 && GAME_STATE.frameCounter >= g_gameFrameLimit) GAME_STATE.quit |= GAME_QUIT_PROGRAM;
}

void openGameFrontEnd() {
    // A pause press kept over the way here belonged to the level left behind: kept, it would
    // open a pause page in the next level the menu starts.
    GAME_STATE.pausePressKept = 0;
    if (PIPS_manager() == nullptr) return;
    if (GAME_STATE.firstPass) {
        GAME_STATE.loadingAllowed = 0;
        GAMEUI_openFrontEndPage("Orbelle");
        return;
    }
    FRONTEND_selectBackgroundLevel();
    GAMEUI_openFrontEndPage("Main");
}

void startGameMain() {
    // The product's name and version, as the window was created with and as the README says.
    SetWindowTextA(SYS_getWindow(), WINDOW_TITLE);
    GAME_noteCall("LMLIB_open");
    g_gameEngineOpen = LMLIB_open();
    LMLIB_setMainThread(GetCurrentThreadId());
    GAME_initEngine();
    GAME_initGlobals();
    GAME_noteCall("MOVIE_open");
    MOVIE_open();
    GAMEUI_openInGame();
    PROFILE_beginFrame();
    auto* instance = static_cast<GAMEINST*>(MEM_allocThreadPoolFlagged(sizeof(GAMEINST)));
    if (instance == nullptr) {
        std::fputs("GAME > cannot allocate the game instance\n", stderr);
        GAME_STATE.quit |= GAME_QUIT_PROGRAM;
        return;
    }
    GAMEINST_create(instance);
    GAME_STATE.instance = instance;
    GAME_STATE.hudAllowed = 1;
    GAME_STATE.firstPass = 1;
    GAME_STATE.nextLevelRequested = 0;
    GAME_STATE.loadingAllowed = 1;
}

void shutDownGameMain() {
    if (GAMEINST* instance = GAME_STATE.instance) {
        GAMEINST_release(instance);
        MEM_freeMemory(instance);
        GAME_STATE.instance = nullptr;
    }
    GAME_shutdownGlobals();
    GAME_releaseEngine();
    GAME_noteCall("LMLIB_close");
    if (g_gameEngineOpen) LMLIB_close();
    g_gameEngineOpen = 0;
}

}  // namespace

void GAME_setFrameLimit(uint32_t frames) {
    g_gameFrameLimit = frames;
    g_gameOutsideFrames = 0;
}

void GAME_setDrawEveryFrame(bool every) {
    g_gameDrawEveryFrame = every;
}

void GAME_setFrameHook(void (*hook)(float dt)) {
    g_gameFrameHook = hook;
}

void GAME_setFixedFrameStep(float seconds) {
    SYS_setFixedFrameTime(seconds);
}

int GAME_noteOutsideFrame() {
    g_gameOutsideFrames += 1;
    if (SYS_getQuit() != 0) return 1;
    return g_gameFrameLimit != 0 && g_gameOutsideFrames >= g_gameFrameLimit * kGameOutsideFramesPerLimitFrame ? 1 : 0;
}

void GAME_initEngine() {
    GAME_noteCall("GAME_initEngine");
    // The identity ramp, and every file texture loaded afresh from its name (a restart of the
    // game inside one engine run leaves nothing stale behind).
    GAME_noteCall("LMD3D_setGamma", kGameGamma);
    LMD3D_setGamma(kGameGamma);
    LMTEXTURE_unloadAll(0);
    LMTEXTURE_reloadAll();
    // Immediate mode needs the device for its vertex buffers: with the engine
    // closed nothing is drawn, and the batch calls refuse quietly.
    if (g_gameEngineOpen) {
        GAME_noteCall("LM_immInit");
        LM_immInit(270, 983040, 393216, 0, 0, 0, 256);
        LM_immFlip();
        // The render cells and an empty context list.
        GAME_noteCall("LMCONTEXT_init");
        LMCONTEXT_init();
        LM_resetStateCache();
        // The debug text windows print with the engine's own font grid.
        GAME_noteCall("LMTEXTWIN_init");
        LMTEXTWIN_init(kGameTextFont, 10, 10, 0.05f, 0.08f, 0, 0.003f, 0.0f, 0.01f, 5, 1024, 8192, 1, 0);
        GAME_noteCall("LMMOD_initAll");
        LMMOD_initAll(kGameShaderArchives, kGameVertexShaderFolder, kGamePixelShaderFolder);
    }
    // The UI printer goes to the "UI+HUD" context (the second one registered), and a string
    // that no table holds reads as the default text.
    GAME_noteCall("LMPRINT_init");
    STRDB_init();
    STRDB_setDefault();
    LMPRINT_init(1);
    LMPRINT_allocBuffers();
    SCREENFX_reset();
    // The black cover only starts while the loading screen is up.
    SCREENFX_setLoadingScreenQuery(LOADSCREEN_getFlag);
    GAME_noteCall("AUDIO::Init");
    AUDIO::Init();
    ShowCursor(FALSE);
    GAMEUI_init();
}

void GAME_initGlobals() {
    GAME_noteCall("GAME_initGlobals");
    GAME_STATE = GAME_STATE_RECORD{};
    CUTSCENE_createManager();
    CUTSCENE_setPauseHandler(GAME_setPaused);
    GAME_noteCall("PARTICLES_init");
    PARTICLES_init("$(INIS)/particles.ini");
    GAME_noteCall("HITFX_load");
    HITFX_load();
    GAME_noteCall("DECAL_init");
    DECAL_init(50);
    FLASH_init();
    PROJECTOR_initTable();
    if (g_gameEngineOpen) {
        GAME_noteCall("LMBLOOM_create");
        LMBLOOM_create();
        FADE_reset();
        // "World" then "UI+HUD", both enabled.
        GAME_noteCall("CONTEXT_init");
        LMCONTEXT_registerGameContexts();
        CONTEXT_init();
    }
    CONSTANTS_load();
    GAME_noteCall("CHARS_load");
    CHARS_clearBindPoses();
    CHARS_load("places/global/", CHARS_GLOBAL_BANK);
    GAME_noteCall("MORPHMAPS_load");
    MORPHMAPS_load();
    GAME_noteCall("CONTROLS::LoadSettings");
    CONTROLS::LoadSettings();
    GAME_noteCall("VIEWPORT::Init");
    if (g_gameEngineOpen) {
        // "player1" draws the World: its camera joins that context's list.
        const int32_t previous = LMCONTEXT_getCurrentId();
        LMCONTEXT_select(CONTEXT_getId(CONTEXT_WORLD));
        VIEWPORT::Init();
        if (previous >= 0) LMCONTEXT_select(static_cast<uint32_t>(previous));
    } else {
        VIEWPORT::Init();
    }
    LEVEL_FLAGS.store(0, std::memory_order_release);
    SCREENSHOT_create();
    GAME_noteCall("ARMOURY::Init");
    ARMOURY::Init();
    Pickup::LoadItemModels();
    GAME_noteCall("CAMERA::Init");
    CAMERA::Init(CAMERA_INI_PATH);
    // The materials' impact and footstep sounds are found in the banks AUDIO::Init loaded.
    // Their effects are loaded as start-up effects while the table is read.
    const COLLISMATERIAL_SERVICES services = {AUDIO::FindMaterialEffect, PARTICLES_findSystem, PARTICLES_loadSystem,
                                              PARTICLES_setLoadGroup, DECAL_loadTexture};
    COLLISMATERIAL_setServices(&services);
    COLLISMATERIAL_load();
    // An installer made the progress key; here the first start does.
    REGISTRY_createKey();
    LEVEL_offerFurthestIndex(REGISTRY_getLevels());
}

int GAME_checkLevelRequest() {
    const SETTINGS* settings = SETTINGS_get();
    if (settings->level[0] != '\0') {
        if (GAME_STATE.firstPass) TEXTDB_loadLanguage();
        // The text stays: every pass of the outer loop starts that level again. That start
        // answers the level end's request for the next level too: left standing, the request
        // would count every later frame as one that hands the level over (no pause would open).
        GAME_STATE.nextLevelRequested = 0;
        LEVEL_startByName(settings->level);
        return 1;
    }
    if (GAME_STATE.nextLevelRequested) {
        GAME_STATE.nextLevelRequested = 0;
        GAME_noteCall("LEVEL_start next");
        if (LEVEL_startNext()) return 1;
        GAME_STATE.quit = GAME_QUIT_LEVEL;
    }
    return 0;
}

void GAME_runFrame() {
    GAME_noteCall("LM_immFlip");
    if (g_gameEngineOpen) LM_immFlip();
    SYS_frameSync();
    PROFILE_endFrame();
    PROFILE_beginFrame();

    LARGE_INTEGER counter{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    PROFILE_begin(PROFILE_SLOT_MAIN);

    float dt = SYS_getFrameTime();
    float updateDt = GAME_STATE.paused ? 0.0f : dt;
    GAME_noteCall("FLASH_update", updateDt);
    FLASH_update(updateDt);
    SCREENFX_frame(updateDt);
    GAME_noteCall("FADE_update", updateDt);
    FADE_update(updateDt);
    if (SCREENSHOT_isRecording()) {
        forceGameClockStep(15.0f, 1.0f / 15.0f, 2.0f, 4.0f);
        dt = SYS_getFrameTime();
        updateDt = GAME_STATE.paused ? 0.0f : dt;
    }
    GAME_STATE.frameTimeMs = dt * 1000.0f;
    GAME_noteCall("CONTROLS::Update");
    CONTROLS::Update();
    if (!GAME_STATE.paused && GAME_STATE.settleRequested) GAME_settle();
    GAMEUI_update(dt);
    if (GAME_STATE.instance != nullptr) GAME_update(GAME_STATE.instance, updateDt);

    if ((FRONTEND_getState() & FRONTEND_STATE_BACKGROUND) == 0 &&
        (LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_RUNNING) != 0 && !GAMEUI_inGameHasOpenPage() &&
        GAME_STATE.hudAllowed && !MOVIE_isPlaying() && !GAME_STATE.paused) {
        GAMEUI_openInGamePage("HUD");
    }
    CUTSCENE_updateAll(dt);

    PROFILE_begin(PROFILE_SLOT_RENDER);
    // A window shows every frame; without one, a frame no picture reads need not be filled.
    PLATFORM_setFrameUnseen(framePictured() ? 0 : 1);
    VIEWCHECK_renderFrame(renderGameEngineFrame);
    // The frame is presented: a shot or a recorded frame reads it back now.
    if (SCREENSHOT* shots = SCREENSHOT_get()) shots->takeShot();
    PROFILE_end(PROFILE_SLOT_RENDER);
    PROFILE_end(PROFILE_SLOT_MAIN);
    if (g_gameFrameHook != nullptr) g_gameFrameHook(dt);
    GAME_STATE.frameCounter += 1;
    checkGameOutsideQuit();
}

void GAME_settle() {
    GAME_noteCall("GAME_settle");
    GAME_noteCall("sound off");
    AUDIO::SetPlaying(0);
    if (LOADSCREEN_getFlag()) {
        GAME_noteCall("cover fade out", 2.0f);
        SCREENFX_stopAll();
        SCREENFX_fadeOut(SCREENFX_COVER, 0, 2.0f);
    }
    GAME_noteCall("AUDIO::StopGroups");
    AUDIO::StopGroups(1, 1, 1, 1);
    LOADSCREEN_setFlag(0);
    float loadingLeft = kGameSettleLoadingSeconds;
    // Each step pumps the window's messages and shows a frame, and the loop
    // gives up after its step limit rather than spin on a player that never
    // gets ready. A pause pressed in its frames waits for the player it hands back.
    for (int step = 0; step < GAME_SETTLE_STEP_LIMIT; ++step) {
        GAME_keepPausePress();
        if (PLAYER::IsAlive() || GAME_STATE.quit != 0 || GAME_STATE.nextLevelRequested) break;
        if (loadingLeft > 0.0f) {
            // A loading frame pumps the messages itself.
            LOADSCREEN_setFlag(1);
            LOADSCREEN_renderFrame();
            loadingLeft -= kGameSettleStep;
            LOADSCREEN_setFlag(0);
        } else {
            SYS_frameSync();
            renderGameEngineFrame();
        }
        if (SYS_getQuit() != 0) {
            GAME_STATE.quit |= GAME_QUIT_PROGRAM;
            break;
        }
        forceGameClockStep(1.0f / kGameSettleStep, kGameSettleStep, kGameSettleStep * 30.0f, kGameSettleStep * 60.0f);
        GAMEUI_update(kGameSettleStep);
        GAME_settleStep(kGameSettleStep);
        CUTSCENE_updateAll(kGameSettleStep);
    }
    GAME_noteCall("sound on");
    AUDIO::SetPlaying(1);
    LOADSCREEN_setFlag(1);
    GAME_noteCall("cover fade in", kGameSettleFadeSeconds);
    SCREENFX_fadeIn(SCREENFX_COVER, 0, kGameSettleFadeSeconds);
    GAME_drawBlackScreen();
    GAME_STATE.settleRequested = 0;
}

void GAME_drawBlackScreen() {
    GAME_noteCall("black screen");
    if (!g_gameEngineOpen) return;
    LM_resetStateCache();
    LOADSCREEN_drawBlackScreen();
}

void GAME_levelStartFade() {
    GAME_noteCall("level-start fade");
    if (g_gameEngineOpen) {
        SCREENFX_set(SCREENFX_COVER, 0, kGameLevelStartFadeSeconds, kGameLevelStartFadeSeconds,
                     SCREENFX_ACTIVE | SCREENFX_RAMP_DOWN);
    }
    GAME_drawBlackScreen();
}

namespace {

// Game time runs again and the pages take their own input mode back.
void leaveGamePause() {
    SYS_setTimePaused(0);
    GAMEUI_setPageTimeScale(1.0f);
    GAMEUI_setInputMode(GAME_STATE.savedUiInputMode);
    GAME_STATE.paused = 0;
}

}  // namespace

void GAME_setPaused(int32_t value) {
    if (GAME_STATE.paused == value) return;
    if (value != 0) {
        SYS_setTimePaused(1);
        GAMEUI_setPageTimeScale(0.0f);
        GAME_STATE.savedUiInputMode = GAMEUI_setInputMode(1);
        GAMEUI_openInGamePage("PAUSE");
    } else {
        leaveGamePause();
        GAMEUI_openInGamePage("HUD");
    }
    GAME_STATE.paused = value;
}

void GAME_endPauseWithLevel() {
    if (GAME_STATE.paused == 0) return;
    GAME_noteCall("pause ends with the level");
    leaveGamePause();
    SOUND_resumeAll();
    MUSIC_stopFrontendLoops();
}

void GAME_shutdownGlobals() {
    GAME_noteCall("GAME_shutdownGlobals");
    COLLISMATERIAL_free();
    CUTSCENE_destroyAll();
    GAME_noteCall("PARTICLES_shutdown");
    HITFX_unload();
    PARTICLES_shutdown();
    GAME_noteCall("DECAL_shutdown");
    DECAL_shutdown();
    FLASH_shutdown();
    GAMEUI_releaseAll();
    // The capture surface is the device's: it goes before the engine closes.
    SCREENSHOT_destroy();
    GAME_noteCall("CAMERA::Shutdown");
    CAMERA::Shutdown();
    CAMERA::Destroy();
    // The mouse handler and the cursor texture go before the engine does.
    CONTROLS::ReleaseMouse();
    GAME_noteCall("VIEWPORT::DestroyAll");
    VIEWPORT::DestroyAll();
    CROSSHAIR::Shutdown();
    // The armoury's textures go back before the engine closes.
    ARMOURY::Shutdown();
    GAME_noteCall("CONTEXT_destroyAll");
    CONTEXT_destroyAll();
    GAME_noteCall("CHARS_unload");
    CHARS_unloadAll();
    HEAD_freeRig();
    GAME_noteCall("ANIMDB_shutdown");
    ANIMDB_shutdown();
}

void GAME_releaseEngine() {
    GAME_noteCall("GAME_releaseEngine");
    GAME_noteCall("AUDIO::UnloadBanks");
    AUDIO::UnloadBanks();
    GAME_noteCall("STRDB_freeAll");
    STRDB_freeAll();
    if (g_gameEngineOpen) {
        GAME_noteCall("LMCONTEXT_destroyAll");
        LMCONTEXT_destroyAll();
        GAME_noteCall("LMTEXTWIN_destroyAll");
        LMTEXTWIN_destroyAll();
        GAME_noteCall("LM_immShutdown");
        LM_freeDebugLines();
        LM_immShutdown();
    }
}

void GAME_main() {
    startGameMain();
    while ((GAME_STATE.quit & GAME_QUIT_PROGRAM) == 0) {
        if (GAME_STATE.instance != nullptr) GAME_STATE.instance->flags &= ~GAMEINST_END_REQUESTED;
        GAME_STATE.quit = 0;
        if (!GAME_checkLevelRequest() && GAME_STATE.quit == 0) openGameFrontEnd();
        GAME_STATE.firstPass = 0;
        while (GAME_STATE.quit == 0) GAME_runFrame();
        GAMEUI_closeInGame();
        GAME_printStateHash();
        LEVEL::Unload();
    }
    shutDownGameMain();
}
