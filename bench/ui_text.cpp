// The UI printer: a 1,000-glyph paragraph formatted, wrapped into a 600-wide box and emitted
// into immediate mode as one batch per line (goal: at most 50 us a call, and no allocation).
// The font is a table of 95 glyphs held in memory, so no file or texture is read.
#include "base/memory/memory_pool.h"
#include "bench_engine.h"
#include "game/ui/ui_print.h"
#include "lm/immediate/lm_immediate.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kParagraphGlyphs = 1000;

std::u16string paragraph() {
    static const char16_t* const kWords[] = {u"The", u"loader", u"reads", u"every",  u"cell,", u"and",
                                             u"the", u"doors",  u"open;", u"crates", u"fall."};
    std::u16string text;
    for (size_t i = 0; text.size() < kParagraphGlyphs; ++i) {
        if (!text.empty()) text += u' ';
        text += kWords[i % std::size(kWords)];
    }
    text.resize(kParagraphGlyphs);
    return text;
}

void BM_PrintParagraph(benchmark::State& state) {
    if (!BENCH_openEngine()) {
        state.SkipWithError("the engine does not open on the simulated device");
        return;
    }
    LMPRINT_init(1);
    LMPRINT_allocBuffers();
    LMPRINT_setFont(BENCH_font());
    LMPRINT_setLayout(1);
    LMPRINT_setWrap(1);
    LMPRINT_setBox(20.0f, 20.0f, 600.0f, 440.0f);
    const std::u16string text = paragraph();
    // Immediate mode flips each call, as a frame would, so that its buffers never fill.
    for (auto _ : state) {
        LM_immFlip();
        LMPRINT_text(20.0f, 20.0f, text.c_str());
    }
    const size_t before = MEM_getAllocationsMade();
    for (int i = 0; i < 16; ++i) {
        LM_immFlip();
        LMPRINT_text(20.0f, 20.0f, text.c_str());
    }
    state.counters["allocations_per_call"] = static_cast<double>(MEM_getAllocationsMade() - before) / 16.0;
    state.counters["glyphs"] = kParagraphGlyphs;
    LMPRINT_shutdown();
}
BENCHMARK(BM_PrintParagraph)->Unit(benchmark::kMicrosecond);

}  // namespace
