// Stand-ins for the level code: the level table and selection, the level
// update and loader, entity managers, cells and objectives.
#include "base/system/clock.h"
#include "base/system/frame.h"
#include "game/app/call_trace.h"
#include "game/app/game_main.h"
#include "game/app/loading_screen.h"
#include "game/app/standins.h"
#include "game/world/level_global_entities.h"

namespace {

// The closing fade of a load runs this long in loading frames.
constexpr float kStandinLoadFadeSeconds = 0.25f;

// Loading frames until done() or the run must stop; 0 when it must stop.
template <typename Done>
int drawStandinLoadingFrames(LOADING_SCREEN* screen, Done done) {
    while (!done()) {
        LOADSCREEN_renderFrame();
        LOADSCREEN_draw(screen, SYS_getFrameTime());
        if (GAME_noteOutsideFrame()) return 0;
    }
    return 1;
}

// The loading process around a loader that has nothing to load: it shows the
// loading screen for the loader's frames, as a real load would, then reports
// the level running. 0 while the frame's game update must stop.
int standinLoadingProcess() {
    STANDIN_STATE* state = STANDIN_get();
    GAME_noteCall("LEVEL::LoadingProcess");
    state->loadingFrameCounter += 1;
    if (state->loadingFrameCounter < 3) return 0;
    // The very first front-end background load comes straight from the splash:
    // no black frame and no closing fade.
    const bool firstBackground =
        (state->levelFlags & STANDIN_LEVEL_BACKGROUND) != 0 && state->backgroundLoadedOnce == 0;
    if ((state->levelFlags & STANDIN_LEVEL_BACKGROUND) != 0) state->backgroundLoadedOnce = 1;
    if (!firstBackground) GAME_drawBlackScreen();
    LOADING_SCREEN* screen = LOADSCREEN_create(0);
    int framesLeft = state->loaderFrames;
    int finished = drawStandinLoadingFrames(screen, [&] { return framesLeft-- <= 0; });
    if (finished) {
        state->levelFlags = (state->levelFlags & ~STANDIN_LEVEL_LOADING) | STANDIN_LEVEL_RUNNING;
        if (!firstBackground) {
            float fadeLeft = kStandinLoadFadeSeconds;
            finished = drawStandinLoadingFrames(screen, [&] {
                const bool over = fadeLeft <= 0.0f;
                fadeLeft -= SYS_getFrameTime();
                return over;
            });
        }
        if (finished) {
            LOADSCREEN_renderFrame();
            LOADSCREEN_renderFrame();
        }
    }
    LOADSCREEN_release(screen);
    if (!finished) return 0;
    GAME_drawBlackScreen();
    GAME_STATE.pauseActionMode = 0;
    return 1;
}

}  // namespace

int STANDIN_levelUpdate(float dtA, float) {
    GAME_noteCall("LEVEL::Update", dtA);
    STANDIN_STATE* state = STANDIN_get();
    if ((state->levelFlags & STANDIN_LEVEL_LOAD_REQUESTED) != 0) {
        if ((state->levelFlags & STANDIN_LEVEL_RUNNING) != 0) STANDIN_levelUnload();
        state->levelFlags = (state->levelFlags & ~STANDIN_LEVEL_LOAD_REQUESTED) | STANDIN_LEVEL_LOADING;
        state->loadingFrameCounter = 0;
    }
    if ((state->levelFlags & STANDIN_LEVEL_LOADING) != 0) {
        if (GAME_STATE.loadingAllowed == 0) return 0;
        return standinLoadingProcess();
    }
    return state->levelUpdateResult;
}

void STANDIN_levelUnload() {
    GAME_noteCall("LEVEL::Unload");
    STANDIN_get()->levelFlags &= ~STANDIN_LEVEL_RUNNING;
}

void STANDIN_levelStartByName(const char* name) {
    GAME_noteCall("LEVEL_startByName");
    (void)name;
    STANDIN_get()->levelFlags |= STANDIN_LEVEL_LOAD_REQUESTED;
}

int STANDIN_levelStartNext() {
    GAME_noteCall("LEVEL_start next");
    return STANDIN_get()->nextLevelExists;
}

void STANDIN_levelSelectBackground() {
    STANDIN_STATE* state = STANDIN_get();
    if (state->backgroundSelected) return;
    GAME_noteCall("LEVEL::Select m01");
    state->backgroundSelected = 1;
    state->levelFlags |= STANDIN_LEVEL_BACKGROUND | STANDIN_LEVEL_LOAD_REQUESTED;
}

void STANDIN_levelUpdateGlobalEntities() {
    GAME_noteCall("LEVEL::UpdateGlobalEntities");
    LEVEL::UpdateGlobalEntities();
}

void STANDIN_levelOfferFurthestRow(uint32_t row) {
    STANDIN_STATE* state = STANDIN_get();
    if (row > state->furthestRow) state->furthestRow = row;
}

void STANDIN_levelRequestRestart(int32_t restartValue) {
    GAME_noteCall("LEVEL restart");
    STANDIN_get()->restartValue = restartValue;
}

void STANDIN_entityFrameAdvance() {
    GAME_noteCall("entity frame");
}

void STANDIN_watcherUpdate(float dt) {
    GAME_noteCall("watcher manager", dt);
}

void STANDIN_cellUpdateTransition() {
    GAME_noteCall("CELL::UpdateTransition");
}

void STANDIN_objectivesUpdate() {
    GAME_noteCall("OBJECTIVE_update");
}

int STANDIN_playerReady() {
    const STANDIN_STATE* state = STANDIN_get();
    return state->playerExists && state->playerReady;
}
