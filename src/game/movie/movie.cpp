#include "game/movie/movie.h"

#include "base/memory/memory_pool.h"
#include "base/messages/message.h"
#include "base/sound/library.h"
#include "base/system/clock.h"
#include "base/system/frame.h"
#include "game/audio/game_audio.h"
#include "game/controls/controls.h"
#include "game/core/game_state.h"
#include "game/screen/screen_fx.h"
#include "game/ui/pips.h"
#include "lm/context/lm_context.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_lib.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/state/lm_render_state.h"
#include "lm/video/lm_video.h"

#include <new>

namespace {

constexpr int kMovieUiSlot = 1;  // "UI+HUD"
constexpr int32_t kMovieBackgroundKey = -1;

MOVIE* g_movie = nullptr;

uint32_t movieFrameHandler(MSG_MESSAGE*, const MSG_ARGS&, void*) {
    if (g_movie != nullptr && (g_movie->flags & MOVIE_BLOCKING) == 0) g_movie->frame();
    return 0;
}

// A black quad over the whole 640 x 480 virtual screen, behind the movie, for as long as the
// blocking loop runs. Null when immediate mode cannot hold it.
LM_ImmBatch* movieBlackBackground() {
    if (!LM_isImmEnabled()) return nullptr;
    LM_resetStateCache();
    LMRS_disableZ();
    LMRS_disableZWrite();
    LMRS_disableLighting();
    LMRS_setCullMode(LMRS_CULL_NONE);
    LMRS_setBlendMode(0);
    LMRS_setTexture(nullptr, 0);
    LMRS_setStates(0, -1);
    LM_Context* previous = LMCONTEXT_getCurrent();
    LM_Context* ui = CONTEXT_get(kMovieUiSlot);
    if (ui != nullptr) LMCONTEXT_setCurrent(ui);
    // Its key sorts it before the movie's quad, which the video system draws with key 0.
    LM_ImmBatch* batch = LM_immCreatePersistent(LM_IMM_TRIANGLE_STRIP, 0, 4, 0, 0, kMovieBackgroundKey, 0, 0);
    if (batch != nullptr) {
        LM_immLock(batch, 0);
        const float corners[4][2] = {{0, 0}, {640, 0}, {0, 480}, {640, 480}};
        for (const auto& c : corners) {
            float x, y;
            LMRENDER_toDeviceCoordinates(c[0], c[1], &x, &y);
            LM_immVertex3(x, y, 1.0f);
            LM_immColor(0.0f, 0.0f, 0.0f, 1.0f);
        }
        LM_immUnlock();
    }
    LMCONTEXT_setCurrent(previous);
    return batch;
}

// One frame of the blocking loop; false when the loop ends.
bool movieBlockingFrame(uint32_t flags) {
    const float dt = SYS_getFrameTime();
    SCREENFX_frame(dt);
    if (CONTEXT_getCurrentSlot() != kMovieUiSlot) CONTEXT_select(kMovieUiSlot);
    if (LMLIB_isOpen()) {
        LMCONTEXT_frameStep();
        LMCONTEXT_renderNow(CONTEXT_getId(kMovieUiSlot));
        LM_immDrawAllOnScreen();
    }
    SYS_frameSync();
    GAME_STATE.frameTimeMs = SYS_getFrameTime() * 1000.0f;
    CONTROLS::Update();
    // The pause action skips: any pad's, held, so that a press between two loop frames counts.
    if ((flags & MOVIE_SKIPPABLE) != 0 && CONTROLS::IsActionActiveAnyPad(ACTION_PAUSE, CONTROLS_QUERY_HELD) != 0.0f)
        return false;
    IDirect3DDevice9* device = LM_getDevice();
    if (device != nullptr && device->TestCooperativeLevel() == D3DERR_DEVICELOST) return false;
    return true;
}

}  // namespace

int32_t MOVIE_binkVolume(int32_t volume) {
    return volume * 32768 / 100;
}

void MOVIE::init() {
    LM_VideoSystem* system = LM_getVideoSystem();
    system->start();
    // Nothing is advanced or drawn until the system runs.
    system->enable();
    system->contextId = CONTEXT_getId(kMovieUiSlot);
}

int MOVIE::shutdown() {
    // A background movie still open would keep its decoder and target past the system.
    stop();
    LM_getVideoSystem()->stop();
    return 1;
}

int MOVIE::isFinished() {
    return source == nullptr ? 1 : source->isFinished();
}

void MOVIE::stop() {
    if (source == nullptr) return;
    source->close();
    source->~LM_BinkTexture();
    MEM_freeMemory(source);
    source = nullptr;
    SOUND_resumeAll();
    // The page under the movie was held still while it played; without pips this does nothing.
    PIPS_setFlag(0);
}

void MOVIE::frame() {}

int MOVIE::play(const char* name, uint32_t playFlags) {
    // Only one movie plays at a time: a new one ends the one before.
    stop();
    void* block = MEM_allocThreadPool(sizeof(LM_BinkTexture));
    if (block == nullptr) return 0;
    source = new (block) LM_BinkTexture(name);
    flags = playFlags;
    if (source->open() == 0) {
        source->~LM_BinkTexture();
        MEM_freeMemory(source);
        source = nullptr;
        return 0;
    }
    PIPS_setFlag(1);
    SOUND_pauseAll();
    source->setVolume(MOVIE_binkVolume(AUDIO::GetEffectVolume()));
    source->flags |= LM_VIDEO_PLAYING;
    LM_getVideoSystem()->addSource(source);
    if ((flags & MOVIE_BLOCKING) == 0) return 1;

    LM_ImmBatch* background = movieBlackBackground();
    while (isFinished() == 0) {
        if (!movieBlockingFrame(flags)) break;
    }
    // The background belongs to this loop alone: left behind it would cover every later frame.
    if (background != nullptr) LM_immFreePersistent(background);
    if ((flags & MOVIE_KEEP) == 0) stop();
    return 1;
}

int MOVIE_open() {
    if (g_movie != nullptr) return 0;
    g_movie = new MOVIE;
    MSG_addHandler("SYSMSG_FRAMESYNC", movieFrameHandler, MSG_HANDLER_NO_ARGS);
    g_movie->init();
    return 1;
}

int MOVIE_close() {
    if (g_movie == nullptr) return 1;
    MSG_removeHandlerCallback("SYSMSG_FRAMESYNC", movieFrameHandler);
    g_movie->shutdown();
    delete g_movie;
    g_movie = nullptr;
    return 1;
}

int MOVIE_start(const char* name) {
    return g_movie != nullptr ? g_movie->play(name, MOVIE_SKIPPABLE | MOVIE_BLOCKING) : 0;
}

int MOVIE_play(const char* name, uint32_t flags) {
    return g_movie != nullptr ? g_movie->play(name, flags) : 0;
}

void MOVIE_pollFrame() {
    if (g_movie != nullptr) g_movie->frame();
}

MOVIE* MOVIE_get() {
    return g_movie;
}

int MOVIE_isPlaying() {
    return g_movie != nullptr && g_movie->source != nullptr ? 1 : 0;
}
