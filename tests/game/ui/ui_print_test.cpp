// The UI printer: where glyph quads land (pen, bearings, scale, spacing), line splitting at
// breaks, feeds and the box width, vertical and horizontal alignment, the background box, the
// style's alpha and hidden word, checked formats from data, and a pixel test on the device.
#include "game/ui/ui_fixture.h"

namespace {

using uitest::UiTest;

// Box font: every glyph 8 wide, 10 high, advance 8 (9 on screen with the pixel of spacing),
// line height 12.
class PrintTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        plantBoxFont("ui/fonts/box.wff", u" ,-.ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        font = LMFONT_acquire("ui/fonts/box");
        ASSERT_NE(font, nullptr);
        ASSERT_GT(font->glyphCount, 0u);
        LMPRINT_setFont(font);
        LMPRINT_setLayout(1);
    }

    // The text of each recorded line, by the top of its glyph quads.
    std::vector<std::pair<float, std::u16string>> lines() const {
        std::vector<std::pair<float, std::u16string>> out;
        for (const LM_PrintQuad& q : quads) {
            if (q.kind != LMPRINT_QUAD_GLYPH) continue;
            if (out.empty() || out.back().first != q.top) out.push_back({q.top, {}});
            out.back().second.push_back(static_cast<char16_t>(q.code));
        }
        return out;
    }

    LM_Font* font = nullptr;
};

TEST_F(PrintTest, GlyphQuadsFollowThePenWithOnePixelOfSpacing) {
    LMPRINT_setLayout(0);
    LMPRINT_setColour(1.0f, 0.0f, 0.0f, 1.0f);
    LMPRINT_setScale(2.0f);
    LMPRINT_text(10.0f, 20.0f, u"AB");
    ASSERT_EQ(quads.size(), 2u);
    // Scale 2: 16 x 20 quads, the second 2 x 8 + 1 further on.
    EXPECT_FLOAT_EQ(quads[0].left, 10.0f);
    EXPECT_FLOAT_EQ(quads[0].top, 20.0f);
    EXPECT_FLOAT_EQ(quads[0].right, 26.0f);
    EXPECT_FLOAT_EQ(quads[0].bottom, 40.0f);
    EXPECT_FLOAT_EQ(quads[1].left, 27.0f);
    EXPECT_EQ(quads[0].argb, 0xFFFF0000u);
    EXPECT_EQ(quads[0].order, LMPRINT_DEFAULT_ORDER);
    // Texture coordinates are the glyph's cell over the 128 x 64 texture.
    const LM_Glyph* b = LMFONT_findGlyph(font, 'B');
    EXPECT_FLOAT_EQ(quads[1].u0, b->left / 128.0f);
    EXPECT_FLOAT_EQ(quads[1].u1, (b->left + 8) / 128.0f);
    EXPECT_FLOAT_EQ(quads[1].v0, b->top / 64.0f);
    EXPECT_FLOAT_EQ(quads[1].v1, (b->top + 10) / 64.0f);
    // Characters the font lacks are dropped: no quad, no width.
    quads.clear();
    LMPRINT_setScale(1.0f);
    LMPRINT_text(0.0f, 0.0f, u"A?a B");
    EXPECT_EQ(glyphCodes(), u"A B");
    EXPECT_FLOAT_EQ(quads[2].left, 18.0f);  // A, then the space's 8 + 1
    EXPECT_FLOAT_EQ(LMPRINT_measure(u"A?a B"), 27.0f);
}

TEST_F(PrintTest, LinesBreakAtSpacesMarksFeedsAndTheBoxWidth) {
    struct Case {
        const char16_t* text;
        float width;  // 0: no wrapping
        std::vector<std::u16string> expected;
    };
    const Case cases[] = {
        // Comma and space: the comma stays on the first line and the space goes.
        {u"ABC, DEF", 50.0f, {u"ABC,", u"DEF"}},
        // A word longer than the box is cut before the glyph that overflows, with no hyphen.
        {u"ABCDEFGHIJ", 40.0f, {u"ABCD", u"EFGH", u"IJ"}},
        // A hyphen ends its line after itself.
        {u"AB-CDEF", 45.0f, {u"AB-", u"CDEF"}},
        // Feeds end lines whatever the width.
        {u"AB\nCD", 0.0f, {u"AB", u"CD"}},
    };
    for (const Case& c : cases) {
        quads.clear();
        LMPRINT_setWrap(c.width != 0.0f ? 1 : 0);
        LMPRINT_setBox(0.0f, 0.0f, c.width, 100.0f);
        LMPRINT_text(0.0f, 0.0f, c.text);
        const auto got = lines();
        ASSERT_EQ(got.size(), c.expected.size()) << std::string(c.text, c.text + 4);
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].second, c.expected[i]);
            EXPECT_FLOAT_EQ(got[i].first, 12.0f * static_cast<float>(i));
        }
    }
}

TEST_F(PrintTest, AFeedEndsALineAndTheEmptyLineAfterItStillTakesItsHeight) {
    const LM_Glyph* glyphs[4] = {LMFONT_findGlyph(font, ' '), LMFONT_findGlyph(font, ' '), nullptr, nullptr};
    const std::u16string text = u"  \n";
    LM_PrintLine out[LMPRINT_MAX_LINES];
    static const LM_Glyph feed = {10, 0, 0, 0, 0, 0, 0, 0, 0};
    glyphs[2] = &feed;
    EXPECT_EQ(LMPRINT_wrap(glyphs, 3, 0.0f, out, LMPRINT_MAX_LINES), 2u);
    EXPECT_EQ(out[0].count, 2u);
    EXPECT_EQ(out[1].count, 0u);
    // Bottom alignment shows it: the last glyph line sits two line heights above the bottom.
    LMPRINT_setAlign(LMPRINT_ALIGN_LEFT | LMPRINT_ALIGN_BOTTOM);
    LMPRINT_setBox(0.0f, 0.0f, 200.0f, 100.0f);
    LMPRINT_text(0.0f, 0.0f, u"AB\n");
    ASSERT_FALSE(quads.empty());
    EXPECT_FLOAT_EQ(quads[0].top, 100.0f - 24.0f);
    // At most 20 lines are drawn.
    quads.clear();
    std::u16string many;
    for (int i = 0; i < 25; ++i) many += u"A\n";
    LMPRINT_setAlign(LMPRINT_ALIGN_LEFT);
    LMPRINT_text(0.0f, 0.0f, many.c_str());
    EXPECT_EQ(quads.size(), 20u);
}

TEST_F(PrintTest, AlignmentPlacesTheBlockInTheBox) {
    struct Case {
        uint32_t align;
        float firstLeft;  // of "AB" (17 wide) on a 100-wide box at x 10
        float firstTop;   // of three lines in a 60-high box at y 20
    };
    const Case cases[] = {
        {LMPRINT_ALIGN_LEFT, 10.0f, 20.0f},
        // Centred on the box's middle: y + h/2 - 1.5 line heights.
        {LMPRINT_ALIGN_CENTRE | LMPRINT_ALIGN_VCENTRE, 10.0f + 50.0f - 9.0f, 20.0f + 30.0f - 18.0f},
        {LMPRINT_ALIGN_RIGHT | LMPRINT_ALIGN_BOTTOM, 10.0f + 100.0f - 18.0f, 20.0f + 60.0f - 36.0f},
    };
    for (const Case& c : cases) {
        quads.clear();
        LMPRINT_setAlign(c.align);
        LMPRINT_setBox(10.0f, 20.0f, 100.0f, 60.0f);
        LMPRINT_text(10.0f, 20.0f, u"AB\nC\nD");
        ASSERT_EQ(quads.size(), 4u);
        EXPECT_FLOAT_EQ(quads[0].left, c.firstLeft) << c.align;
        EXPECT_FLOAT_EQ(quads[0].top, c.firstTop) << c.align;
        EXPECT_FLOAT_EQ(quads[3].top, c.firstTop + 24.0f) << c.align;
    }
    // Layout 0 ignores box, wrap and alignment: one line at the pen, feeds drawn as nothing.
    quads.clear();
    LMPRINT_setLayout(0);
    LMPRINT_setWrap(1);
    LMPRINT_setBox(0.0f, 0.0f, 5.0f, 5.0f);
    LMPRINT_text(10.0f, 20.0f, u"AB\nC");
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_FLOAT_EQ(quads[0].left, 10.0f);
    EXPECT_FLOAT_EQ(quads[2].top, 20.0f);
}

TEST_F(PrintTest, IconsTakeALineHeightSquareAndAliasesPrintTheirGlyphs) {
    plantSolid("ui/icons/pad.wim", 0xFF0000FFu);
    LM_GlyphSet icon{}, alias{};
    const GlyphSetsCleared cleared;
    ASSERT_NE(LMFONT_addGlyphSet("ui/icons/pad", 0xE000, &icon), nullptr);
    ASSERT_NE(LMFONT_addTextGlyph(u"BC", 0xE001, &alias), nullptr);
    LMPRINT_setLayout(0);
    LMPRINT_text(10.0f, 20.0f, u"A\uE000\uE001");
    // A, then the icon (advance: the line height 12, plus 1), then the alias's B and C.
    EXPECT_EQ(glyphCodes(), u"ABC");
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_FLOAT_EQ(quads[1].left, 10.0f + 9.0f + 13.0f);  // B after A and the icon
    const LM_PrintQuad& square = quads[3];
    EXPECT_EQ(square.kind, LMPRINT_QUAD_ICON);
    EXPECT_EQ(square.texture, icon.icon);
    EXPECT_FLOAT_EQ(square.left, 19.0f);
    EXPECT_FLOAT_EQ(square.right - square.left, 12.0f);
    EXPECT_FLOAT_EQ(square.bottom - square.top, 12.0f);
    EXPECT_FLOAT_EQ(LMPRINT_measure(u"A\uE000"), 9.0f + 13.0f);
}

TEST_F(PrintTest, TheBackgroundBoxLiesOneOrderBelowItsLine) {
    LMPRINT_setBackground(1);
    LMPRINT_setBackColour(0.0f, 0.0f, 1.0f, 0.5f);
    LMPRINT_setOrder(150);
    LMPRINT_text(30.0f, 40.0f, u"ABC");
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_EQ(quads[0].kind, LMPRINT_QUAD_BACKGROUND);
    EXPECT_EQ(quads[0].order, 149u);
    EXPECT_FLOAT_EQ(quads[0].left, 30.0f);
    EXPECT_FLOAT_EQ(quads[0].right, 30.0f + 27.0f + 3.0f);
    EXPECT_FLOAT_EQ(quads[0].bottom, 40.0f + 12.0f);
    EXPECT_EQ(quads[0].argb, LM_immPackColour(0.0f, 0.0f, 1.0f, 0.5f));
    EXPECT_EQ(quads[1].order, 150u);
}

TEST_F(PrintTest, NoAlphaOrAHiddenStyleDrawsNothing) {
    LMPRINT_setAlpha(1.0e-8f);
    LMPRINT_text(0.0f, 0.0f, u"A");
    LMPRINT_setAlpha(1.0f);
    LMPRINT_setHidden(1);
    LMPRINT_text(0.0f, 0.0f, u"A");
    EXPECT_TRUE(quads.empty());
    // Saved styles come back whole.
    LMPRINT_setHidden(0);
    LMPRINT_setOrder(77);
    LM_PrintStyle* saved = LMPRINT_pushStyle();
    ASSERT_NE(saved, nullptr);
    LMPRINT_reset();
    EXPECT_EQ(LMPRINT_getStyle().order, LMPRINT_DEFAULT_ORDER);
    LMPRINT_setStyle(*saved);
    EXPECT_EQ(LMPRINT_getStyle().order, 77u);
    EXPECT_EQ(LMPRINT_getStyle().font, font);
    LMPRINT_dropAllStyles();
    EXPECT_EQ(LMPRINT_getState()->saved, nullptr);
}

TEST_F(PrintTest, AFormatFromDataPrintsOnlyWhatItsArgumentsMatch) {
    struct Case {
        const char16_t* format;
        const char* kinds;
        const char16_t* checked;
    };
    const Case cases[] = {
        {u"%s%s%n", "", u"%%s%%s%%n"},
        {u"%d of %d", "ii", u"%d of %d"},
        // The second directive has no argument; the float directive meets an integer.
        {u"%d of %d", "i", u"%d of %%d"},
        {u"%.2f", "i", u"%%.2f"},
        {u"%*d", "ii", u"%%*d"},
        {u"100%% %x", "i", u"100%% %x"},
        {u"end %", "", u"end %%"},
    };
    WCHAR out[64];
    for (const Case& c : cases) {
        LMPRINT_checkFormat(c.format, c.kinds, out, 64);
        EXPECT_EQ(std::u16string(out), std::u16string(c.checked)) << c.kinds;
    }
    // A checked copy that would not fit is cut and still terminated.
    LMPRINT_checkFormat(u"%s%s%s", "", out, 4);
    EXPECT_EQ(std::u16string(out), u"%%s");

    LMPRINT_setLayout(0);
    LMPRINT_textChecked(0.0f, 0.0f, u"A%s%dB", "i", 7);
    // "%s" prints as text (the font has no '%' or 's'), "%d" takes the 7 (no '7' glyph either).
    EXPECT_EQ(glyphCodes(), u"AB");
}

// Printed through immediate mode onto the software device: the glyphs' solid cells show in the
// style's colour where the virtual screen puts them, and nothing else is drawn.
TEST_F(PrintTest, GeneratedFontTextLandsInItsGlyphCellsInColour) {
    startImmediate();
    LMPRINT_setLayout(0);
    LMPRINT_setColour(0.0f, 1.0f, 0.0f, 1.0f);
    LMPRINT_setScale(2.0f);
    LMPRINT_text(200.0f, 100.0f, u"A B");
    const std::vector<uint32_t> pixels = drawFrame();
    auto at = [&](float x, float y) { return UiTest::at(pixels, x, y); };
    EXPECT_EQ(at(208.0f, 110.0f), 0x00FF00u);  // inside A (200..216, 100..120)
    EXPECT_EQ(at(244.0f, 110.0f), 0x00FF00u);  // inside B: 2 x (8 + 1) further for A and the space
    EXPECT_EQ(at(226.0f, 110.0f), 0u);         // the space
    EXPECT_EQ(at(208.0f, 130.0f), 0u);         // below the line
}

}  // namespace
