// Fonts of the UI: tables sorted at load and searched by code, the language's own file, bad and
// missing tables, sharing by name, and extra glyph sets (icons and aliases).
#include "game/ui/ui_fixture.h"

#include "base/memory/memory_pool.h"
#include "platform/little_endian.h"

namespace {

using uitest::UiTest;

class FontTest : public UiTest {};

TEST_F(FontTest, ATableInAnyOrderIsSortedAndEveryCodeIsFound) {
    // The writer stores the glyphs in the order given: descending here.
    plantBoxFont("ui/fonts/plain.wff", u"ZYXCBA");
    LM_Font* font = LMFONT_acquire("ui/fonts/plain");
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->glyphCount, 6u);
    for (uint32_t i = 1; i < font->glyphCount; ++i) EXPECT_LT(font->glyphs[i - 1].code, font->glyphs[i].code);
    for (char16_t code : std::u16string(u"ABCXYZ")) {
        const LM_Glyph* glyph = LMFONT_findGlyph(font, code);
        ASSERT_NE(glyph, nullptr) << static_cast<int>(code);
        EXPECT_EQ(glyph->code, code);
        EXPECT_EQ(glyph->slot, 0);
    }
    EXPECT_EQ(LMFONT_findGlyph(font, 'D'), nullptr);
    EXPECT_EQ(LMFONT_findGlyph(font, 0xFFFF), nullptr);
    EXPECT_EQ(LMFONT_lineHeight(font), 12u);
    // No glyph 32: the space advance is the fixed 4.
    EXPECT_FLOAT_EQ(font->spaceAdvance, 4.0f);
}

TEST_F(FontTest, SpaceAdvanceComesFromTheSpaceGlyph) {
    plantBoxFont("ui/fonts/spaced.wff", u" AB", 6);
    LM_Font* font = LMFONT_acquire("ui/fonts/spaced");
    ASSERT_NE(font, nullptr);
    EXPECT_FLOAT_EQ(font->spaceAdvance, 6.0f);
}

TEST_F(FontTest, FontsAreSharedByResolvedNameAndGoWithTheirLastReference) {
    plantBoxFont("ui/fonts/shared.wff", u"A");
    LM_Font* first = LMFONT_acquire("ui/fonts/shared");
    LM_Font* second = LMFONT_acquire("UI\\FONTS\\SHARED");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->references, 2u);
    EXPECT_EQ(LMFONT_find("ui/fonts/shared"), first);
    LMFONT_unref(second);
    EXPECT_EQ(LMFONT_find("ui/fonts/shared"), first);
    LMFONT_unref(first);
    EXPECT_EQ(LMFONT_find("ui/fonts/shared"), nullptr);
    EXPECT_EQ(LMFONT_getList(), nullptr);
    // A name of 32 characters is refused.
    EXPECT_EQ(LMFONT_acquire("ui/fonts/a-name-that-is-too-long"), nullptr);
}

TEST_F(FontTest, EachLanguageReadsItsOwnFileAndAChangeReloads) {
    plantBoxFont("ui/fonts/lang.wff", u"E");
    plantBoxFont("ui/fonts/lang_FR.wff", u"F");
    plantBoxFont("ui/fonts/lang_RU.wff", u"R");
    LM_Font* font = LMFONT_acquire("ui/fonts/lang");
    ASSERT_NE(font, nullptr);
    EXPECT_NE(LMFONT_findGlyph(font, 'E'), nullptr);
    EXPECT_EQ(font->language, 0);
    const struct {
        int32_t language;
        char16_t code;
    } cases[] = {{1, 'F'}, {5, 'R'}, {0, 'E'}};
    for (const auto& c : cases) {
        TEXTDB_setLanguage(c.language);
        LMFONT_reloadAll();
        EXPECT_EQ(font->language, c.language);
        EXPECT_EQ(font->glyphCount, 1u) << c.language;
        EXPECT_NE(LMFONT_findGlyph(font, c.code), nullptr) << c.language;
    }
}

TEST_F(FontTest, AMissingFileOrABadTableGivesAFontWithNoGlyphs) {
    LM_Font* missing = LMFONT_acquire("ui/fonts/none");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->glyphCount, 0u);
    EXPECT_EQ(LMFONT_findGlyph(missing, 'A'), nullptr);

    // A glyph count whose upper half is set claims far more records than the file holds.
    const tools::UiFont box = tools::makeBoxFont({'A', 'B'}, 4, 4, 4, 0, 16, 16);
    std::vector<uint8_t> bytes = tools::writeWff(box.image, box.table);
    LE_putU32(bytes.data() + 4, 0x00010002u);
    EXPECT_EQ(LMFONT_checkTable(bytes.data(), bytes.size(), nullptr), 0u);
    plant("ui/fonts/bad.wff", bytes);
    LM_Font* bad = LMFONT_acquire("ui/fonts/bad");
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->glyphCount, 0u);
    EXPECT_EQ(LMFONT_findGlyph(bad, 'A'), nullptr);
}

TEST_F(FontTest, FontGlyphsBeatExtraSetsAndAliasesExpandToTheirGlyphs) {
    plantBoxFont("ui/fonts/sets.wff", u"ABC");
    plantSolid("ui/icons/button.wim", 0xFF00FF00u);
    LM_Font* font = LMFONT_acquire("ui/fonts/sets");
    ASSERT_NE(font, nullptr);
    LM_GlyphSet icon{}, shadow{}, alias{}, loop{};
    const GlyphSetsCleared cleared;
    ASSERT_EQ(LMFONT_addGlyphSet("ui/icons/button", 0xE000, &icon), &icon);
    EXPECT_EQ(icon.glyph.slot, 1);
    EXPECT_EQ(icon.glyph.width, 4);
    // 'A' is the font's: the set of that code is never reached.
    ASSERT_EQ(LMFONT_addTextGlyph(u"C", 'A', &shadow), &shadow);
    EXPECT_EQ(LMFONT_findGlyph(font, 'A')->slot, 0);
    EXPECT_EQ(LMFONT_findGlyph(font, 0xE000), &icon.glyph);

    ASSERT_EQ(LMFONT_addTextGlyph(u"AB\uE000", 0xE001, &alias), &alias);
    const LM_Glyph* out[8] = {};
    ASSERT_EQ(LMFONT_expandGlyph(font, 0xE001, out, 8), 3u);
    EXPECT_EQ(out[0]->code, 'A');
    EXPECT_EQ(out[1]->code, 'B');
    EXPECT_EQ(out[2], &icon.glyph);
    // Room for two: two are written.
    EXPECT_EQ(LMFONT_expandGlyph(font, 0xE001, out, 2), 2u);
    EXPECT_EQ(LMFONT_expandGlyph(font, 'Q', out, 8), 0u);

    // An alias standing for itself stops at the depth limit rather than recursing for ever.
    ASSERT_EQ(LMFONT_addTextGlyph(u"A\uE002", 0xE002, &loop), &loop);
    EXPECT_EQ(LMFONT_expandGlyph(font, 0xE002, out, 8), static_cast<uint32_t>(LM_FONT_ALIAS_DEPTH));
}

TEST_F(FontTest, ReAddingACodeReplacesItsSetAndTheTableHoldsThirtyTwo) {
    LM_GlyphSet* first = static_cast<LM_GlyphSet*>(MEM_allocThreadPoolFlagged(sizeof(LM_GlyphSet)));
    LM_GlyphSet second{};
    ASSERT_EQ(LMFONT_addTextGlyph(u"x", 0xE100, first), first);
    ASSERT_EQ(LMFONT_addTextGlyph(u"y", 0xE100, &second), &second);  // frees the first record
    EXPECT_EQ(LMFONT_glyphSetCount(), 1u);
    EXPECT_EQ(LMFONT_findGlyph(nullptr, 0xE100), &second.glyph);
    // Adding the same record again keeps it.
    ASSERT_EQ(LMFONT_addTextGlyph(u"z", 0xE100, &second), &second);
    EXPECT_EQ(LMFONT_glyphSetCount(), 1u);

    LM_GlyphSet sets[LM_FONT_MAX_GLYPH_SETS]{};
    const GlyphSetsCleared cleared;
    for (int i = 1; i < LM_FONT_MAX_GLYPH_SETS; ++i)
        EXPECT_NE(LMFONT_addTextGlyph(u"a", static_cast<uint16_t>(0xE200 + i), &sets[i]), nullptr);
    EXPECT_EQ(LMFONT_glyphSetCount(), static_cast<uint32_t>(LM_FONT_MAX_GLYPH_SETS));
    EXPECT_EQ(LMFONT_addTextGlyph(u"a", 0xE300, &sets[0]), nullptr);
    // Removing one closes the gap but leaves the others' slots as they were.
    const uint8_t lastSlot = sets[LM_FONT_MAX_GLYPH_SETS - 1].glyph.slot;
    EXPECT_EQ(LMFONT_removeGlyphSet(0xE100, 0), 1);
    EXPECT_EQ(LMFONT_glyphSetCount(), static_cast<uint32_t>(LM_FONT_MAX_GLYPH_SETS - 1));
    EXPECT_EQ(sets[LM_FONT_MAX_GLYPH_SETS - 1].glyph.slot, lastSlot);
    EXPECT_EQ(LMFONT_findGlyph(nullptr, 0xE100), nullptr);
}

}  // namespace
