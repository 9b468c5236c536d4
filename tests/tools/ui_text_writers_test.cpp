// The UI's text writers: string sources parsed into tables (and their errors by line), UTF-8
// read into 16-bit units, the table layout, and TrueType glyphs rendered into a font whose
// records match the ink in its picture.
#include "lib/input_file.h"
#include "lib/tdb_writer.h"
#include "lib/ui_font_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(UiTextWriters, StringSourcesBecomeTablesAndBadLinesAreNamed) {
    std::string error;
    const auto tables = tools::parseTdbSource(
        "; comment\n[GLOBAL]\n12 = Loading...\n0x10 = two\\nlines\n\n"
        "[MENUS]\r\n1 = Caf\xC3\xA9 \xD0\x96\r\n",
        &error);
    ASSERT_TRUE(tables.has_value()) << error;
    ASSERT_EQ(tables->size(), 2u);
    const auto& global = tables->at("GLOBAL");
    ASSERT_EQ(global.size(), 2u);
    EXPECT_EQ(global[0].id, 12u);
    EXPECT_EQ(global[0].text, u"Loading...");
    EXPECT_EQ(global[1].id, 16u);
    EXPECT_EQ(global[1].text, u"two\nlines");
    EXPECT_EQ(tables->at("MENUS")[0].text, u"Caf\u00E9 \u0416");

    const struct {
        const char* source;
        const char* error;
    } bad[] = {{"1 = early\n", "line 1: a string before any [NAME]"},
               {"[A]\nno equals\n", "line 2: expected id = text"},
               {"[A]\nx1 = text\n", "line 2: the id is not a number"},
               {"[]\n", "line 1: a table name needs [NAME]"},
               {"[A]\n1 = \xF0\x9F\x98\x80\n", "line 2: the text is not UTF-8 of the first plane"},
               {"[A]\n1 = \xC3\n", "line 2: the text is not UTF-8 of the first plane"}};
    for (const auto& c : bad) {
        EXPECT_FALSE(tools::parseTdbSource(c.source, &error).has_value()) << c.source;
        EXPECT_EQ(error, c.error);
    }
}

TEST(UiTextWriters, ATableHoldsItsCountsEntriesAndTerminatedStrings) {
    const std::vector<uint8_t> bytes = tools::writeTdb({{7, u"ab"}, {9, u""}}, {0xAABBCCDDu});
    // 36-byte header, one extra word, two 8-byte entries, then "ab\0" and "\0".
    ASSERT_EQ(bytes.size(), 36u + 4u + 16u + 8u);
    EXPECT_EQ(bytes[28], 2);
    EXPECT_EQ(bytes[32], 1);
    EXPECT_EQ(bytes[40], 7);
    EXPECT_EQ(bytes[44], 0);  // offset of "ab"
    EXPECT_EQ(bytes[48], 9);
    EXPECT_EQ(bytes[52], 3);  // after "ab" and its terminator
    EXPECT_EQ(bytes[56], 'a');
    EXPECT_EQ(bytes[62], 0);
}

TEST(UiTextWriters, RenderedGlyphsHaveInkInsideTheirRectangles) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    std::vector<uint8_t> trueType;
    std::string error;
    ASSERT_TRUE(tools::readInputFile(path, &trueType, &error)) << error;
    EXPECT_FALSE(tools::renderUiFont({1, 2, 3}, 18.0f, {'A'}, 64, 64).has_value());
    EXPECT_FALSE(tools::renderUiFont(trueType, 18.0f, tools::uiFontDefaultCodes(), 32, 32).has_value());
    const auto font = tools::renderUiFont(trueType, 18.0f, {' ', 'A', 'g', 0x416}, 64, 64);
    ASSERT_TRUE(font.has_value());
    ASSERT_EQ(font->table.glyphs.size(), 4u);
    EXPECT_GT(font->table.lineUpper, 10);
    EXPECT_GT(font->table.lineLower, 2);
    const auto& texels = font->image.levels[0];
    for (const tools::WffGlyph& g : font->table.glyphs) {
        if (g.code == ' ') {
            EXPECT_EQ(g.width, 0);
            EXPECT_GT(g.right - g.bearingLeft, 2);
            continue;
        }
        // Some texel of the rectangle has ink (alpha, the top byte of each 4-byte texel).
        int ink = 0;
        for (int y = g.top; y < g.top + g.height; ++y) {
            for (int x = g.left; x < g.left + g.width; ++x) ink += texels[(size_t(y) * 64 + x) * 4 + 3] > 128;
        }
        EXPECT_GT(ink, 10) << g.code;
        // The descender of 'g' reaches below the baseline: its quad ends lower than 'A''s.
    }
    const auto& a = font->table.glyphs[1];
    const auto& g = font->table.glyphs[2];
    EXPECT_GT(g.height - g.bearingTop, a.height - a.bearingTop);
}

}  // namespace
