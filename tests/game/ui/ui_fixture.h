// The UI's fonts and printer on the software device over a fresh data root: fonts are planted
// with the project's font writer, and every quad the printer emits is recorded.
#pragma once

#include "game/core/call_trace.h"
#include "game/ui/string_db.h"
#include "game/ui/ui_font.h"
#include "game/ui/ui_print.h"
#include "lib/ui_font_writer.h"
#include "lm/core/lm_engine.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture_fixture.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9/d3d9_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include <string>
#include <vector>

namespace uitest {

inline std::vector<uint16_t> codesOf(const std::u16string& text) {
    return std::vector<uint16_t>(text.begin(), text.end());
}

class UiTest : public lmtest::TextureEngineTest {
protected:
    void SetUp() override {
        TextureEngineTest::SetUp();
        ASSERT_EQ(ENV_setValue("LM", "engine"), ENV_DONE);
        plantSolid("engine/default.wim", 0xFFFFFFFFu);
        TEXTDB_setLanguage(0);
        LMPRINT_init(1);
        LMPRINT_allocBuffers();
        LMPRINT_setRecorder(
            [](const LM_PrintQuad& quad, void* user) { static_cast<UiTest*>(user)->quads.push_back(quad); }, this);
    }

    // Glyph set records belong to their caller: a test that adds records of its own declares one
    // of these after them, so the sets leave the table before the records go out of scope.
    struct GlyphSetsCleared {
        ~GlyphSetsCleared() { clearGlyphSets(); }
    };
    static void clearGlyphSets() {
        while (LMFONT_glyphSetCount() > 0) LMFONT_removeGlyphSetAt(0, 0);
    }

    void TearDown() override {
        stopImmediate();
        LMPRINT_setRecorder(nullptr, nullptr);
        clearGlyphSets();
        while (LM_Font* font = LMFONT_getList()) {
            font->references = 1;
            LMFONT_unref(font);
        }
        LMPRINT_shutdown();
        TEXTDB_setLanguage(0);
        TextureEngineTest::TearDown();
    }

    // A font of solid boxes, width x height texels each, the line height upper + lower.
    void plantBoxFont(const std::string& relative, const std::u16string& codes, uint8_t width = 8, uint8_t height = 10,
                      uint8_t upper = 8, uint8_t lower = 4) {
        const tools::UiFont font = tools::makeBoxFont(codesOf(codes), width, height, upper, lower, 128, 64);
        plant(relative, tools::writeWff(font.image, font.table));
    }

    // Immediate mode on, and the printer's batches in whichever context is current (none: the
    // printer's context id names no context).
    void startImmediate() {
        LM_immInit(270, 983040, 393216, 16, 65536, 65536, 4);
        LM_immFlip();
        LM_setImmEnabled(1);
        LM_setRenderThread(0xFFFFFFFF);
        LMPRINT_setContext(1000);
        LMRS_setDefaults();
        immediateOn = true;
    }

    // Draws what immediate mode holds onto a black 320 x 240 target (half the virtual screen)
    // and reads it back as 0xRRGGBB; immediate mode is closed again.
    std::vector<uint32_t> drawFrame() {
        IDirect3DDevice9* device = LM_getDevice();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        LMRS_beginScene();
        LM_immBuildSortList(nullptr);
        LM_immDrawSorted(INT_MAX);
        LMRS_endScene();
        IDirect3DSurface9* surface = nullptr;
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        if (device->GetRenderTarget(0, &surface) == D3D_OK) {
            D3D9SIM_readSurface(surface, &pixels, &w, &h);
            surface->Release();
        }
        stopImmediate();
        EXPECT_EQ(w, 320u);
        EXPECT_EQ(h, 240u);
        for (uint32_t& pixel : pixels) pixel &= 0xFFFFFFu;
        if (w != 320u || h != 240u) pixels.assign(320u * 240u, 0u);
        return pixels;
    }

    void stopImmediate() {
        if (!immediateOn) return;
        LM_immShutdown();
        LM_setImmEnabled(0);
        immediateOn = false;
    }

    // The pixel at a point of the virtual screen.
    static uint32_t at(const std::vector<uint32_t>& pixels, float x, float y) {
        return pixels[static_cast<size_t>(y / 2.0f) * 320u + static_cast<size_t>(x / 2.0f)];
    }

    // Glyph quads only, as their codes.
    std::u16string glyphCodes() const {
        std::u16string codes;
        for (const LM_PrintQuad& q : quads) {
            if (q.kind == LMPRINT_QUAD_GLYPH) codes.push_back(static_cast<char16_t>(q.code));
        }
        return codes;
    }

    std::vector<LM_PrintQuad> quads;
    bool immediateOn = false;
};

// The steps the game notes (GAME_noteCall) while one of these lives.
class NotedCalls {
public:
    NotedCalls() {
        steps().clear();
        GAME_setCallObserver([](const char* step, float) { steps().emplace_back(step); });
    }
    ~NotedCalls() { GAME_setCallObserver(nullptr); }
    NotedCalls(const NotedCalls&) = delete;
    NotedCalls& operator=(const NotedCalls&) = delete;

    static long count(const std::string& step) { return std::count(steps().begin(), steps().end(), step); }
    static std::vector<std::string>& steps() {
        static std::vector<std::string> noted;
        return noted;
    }
};

}  // namespace uitest
