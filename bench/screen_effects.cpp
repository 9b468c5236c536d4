// The level-wide screen effects of one frame: a 32-layer screen-fog sprite set stepped and
// emitted into immediate mode, four flashes over the previous frame, and the screen tint handed
// to the bloom (goal: at most 20 us a frame together).
#include "bench_engine.h"
#include "game/screen/flash.h"
#include "game/screen/screen_fog.h"
#include "game/screen/tint.h"
#include "lm/bloom/lm_bloom.h"
#include "lm/camera/lm_camera.h"
#include "lm/draw/lm_render.h"
#include "lm/state/lm_render_state.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int32_t kBenchLayers = 32;
constexpr float kBenchFrame = 1.0f / 30.0f;

void BM_ScreenEffectsFrame(benchmark::State& state) {
    if (!BENCH_openEngine()) {
        state.SkipWithError("the engine did not open");
        return;
    }
    // Off-screen frames: the flashes copy the other one, and the sprites draw with its texture.
    LMRS_setFrameMode(1);
    LMRENDER_initBuffers();
    LMBLOOM_create();
    FADE_reset();
    FLASH_init();
    SCREENFOG_register(nullptr);
    SCREENFOG_SET* set = SCREENFOG_createSet(1, kBenchLayers);
    LM_Camera* camera = LMCAMERA_create(1.2f, 0.0f, 0.1f, 100.0f, 0);
    if (set == nullptr || camera == nullptr || LMRENDER_getOtherTexture() == nullptr) {
        state.SkipWithError("no sprite set, camera or frame texture");
        return;
    }
    set->sprites.texture = LMRENDER_getOtherTexture();
    set->sprites.enabled = 1;
    for (int i = 0; i < FLASH_RING_SIZE; ++i) FLASH_start(FLASH_nextSlot(), 0.5f, 1e6f, 0.0f, 1.0f);
    FADE_setTarget(FADE_get(), 0.4f, -0.2f, 0.1f, 0.0f);
    for (auto _ : state) {
        LM_immFlip();
        // The camera walks forward and turns a little each frame.
        camera->world._43 += 0.05f;
        camera->world._11 = 0.9998f;
        SCREENFOG_drawSprites(&set->sprites, camera, kBenchFrame, 0.8f);
        FLASH_update(kBenchFrame);
        FADE_update(kBenchFrame);
        benchmark::DoNotOptimize(set->sprites.layers[0].x);
    }
    LMCAMERA_destroy(camera);
    set->sprites.texture = nullptr;
    SCREENFOG_release();
    FLASH_shutdown();
    LMBLOOM_release();
}
BENCHMARK(BM_ScreenEffectsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
