// The engine opened once per benchmark program on the simulated device (320 x 240, 32 bits),
// with immediate mode on and drawing from the calling thread: for the benchmarks that write
// into immediate mode.
#pragma once

#include "base/system/renderer.h"
#include "base/system/settings.h"
#include "base/system/startup.h"
#include "game/ui/lay_page_file.h"
#include "game/ui/pips.h"
#include "game/ui/ui_font.h"
#include "lm/core/lm_lib.h"
#include "lm/immediate/lm_immediate.h"
#include "platform/d3d9/d3d9_sim.h"

#include <string>
#include <vector>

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

// A font of printable ASCII held in memory (no file, no texture): 8 x 10 texels a glyph, line
// height 12.
inline LM_Font* BENCH_font() {
    static std::vector<LM_Glyph> glyphs;
    static LM_Font font{};
    if (glyphs.empty()) {
        for (uint16_t code = 32; code < 127; ++code) {
            const uint16_t cell = static_cast<uint16_t>(code - 32);
            glyphs.push_back(LM_Glyph{code, static_cast<uint16_t>(cell % 16 * 9), static_cast<uint16_t>(cell / 16 * 11),
                                      8, 10, 0, 0, 0, 8});
        }
        font.glyphs = glyphs.data();
        font.glyphCount = static_cast<uint32_t>(glyphs.size());
        font.header[8] = 8;
        font.header[9] = 4;
        font.spaceAdvance = 8.0f;
        font.language = 0;
    }
    return &font;
}

// A page read from layout text into a pip of its own ("BENCHUI", made with the pips), not yet
// current: a caller may give it a screen first. The pips' shutdown frees it.
inline PIP_PAGE* BENCH_loadPage(const std::string& text) {
    PIPS_init("BENCH");
    PIP* pip = PIPS_open("BENCHUI", nullptr);
    auto* page = new PIP_PAGE{};
    LayPage_init(&page->lay);
    page->timeScale = 1.0f;
    page->screenId = -1;
    LayPage_loadText(page, text.data(), text.size(), &pip->commands);
    pip->pages[pip->pageCount++] = page;
    return page;
}

// Makes the page's pip and the page current.
inline void BENCH_showPage(PIP_PAGE* page) {
    PIP* pip = PIPS_find("BENCHUI");
    PIPS_setCurrent(pip);
    PIPS_setPage(page);
}
