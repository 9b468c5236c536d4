// The engine opened once per benchmark program on the simulated device (320 x 240, 32 bits),
// with immediate mode on and drawing from the calling thread: for the benchmarks that write
// into immediate mode.
#pragma once

#include "base/system/renderer.h"
#include "base/system/settings.h"
#include "base/system/startup.h"
#include "lm/core/lm_lib.h"
#include "lm/immediate/lm_immediate.h"
#include "platform/d3d9/d3d9_sim.h"

// Whether the engine is open (it is opened on the first call).
inline bool BENCH_openEngine() {
    static int open = -1;
    if (open < 0) {
        D3D9SIM_resetConfig();
        SYS_init();
        SYS_setRenderer("Lumora Engine", LMLIB_getRendererCallbacks());
        const SYS_VIDEOMODE_VALUES mode{{0, 0}, 320, 240, 32, SYS_VIDEO_ABORT_BOX};
        SYS_setVideoMode(&mode);
        open = LMLIB_open() == 1 ? 1 : 0;
        if (open == 1) {
            LM_immInit(270, 983040, 393216, 0, 0, 0, 256);
            LM_immFlip();
            LM_setImmEnabled(1);
            LM_setRenderThread(0xFFFFFFFF);
        }
    }
    return open == 1;
}
