// The font grid writer: which sizes hold the glyphs, where each glyph's ink lands in its cell,
// that the built-in glyphs are all there and all different, and the command line around it.
#include "lib/font_grid_writer.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks the font grid from its arithmetic up to the command line. The layout test fixes the pitch
// and scale for chosen sizes, and the glyph test checks the bit rows. The ink test then combines
// the two to predict each texel of a grid independently of makeFontGrid. The command test compares
// the tool's file with writeFontGridTga, so it only has to cover arguments and defaults.
TEST(FontGridWriter, LayoutScalesGlyphsIntoTheCellPitch) {
    struct Case {
        uint32_t size, pitch, scale;
    };
    const Case cases[] = {{256, 24, 3}, {512, 50, 7}, {128, 11, 1}, {100, 9, 1}, {99, 8, 0}, {0, 0, 0}, {8192, 0, 0}};
    for (const Case& c : cases) {
        const tools::FontGridLayout layout = tools::fontGridLayout(c.size);
        EXPECT_EQ(layout.scale, c.scale) << c.size;
        // A scale of 0 means the size cannot hold the glyphs, and the pitch is then not compared:
        // the 8 listed for size 99 is not tested. Size 100 is the smallest listed that still gets
        // a scale of 1.
        if (c.scale) {
            EXPECT_EQ(layout.pitch, c.pitch) << c.size;
        }
    }
    EXPECT_TRUE(tools::makeFontGrid(tools::fontGridLayout(99)).empty());
    EXPECT_TRUE(tools::writeFontGridTga(99).empty());
}

TEST(FontGridWriter, EveryPrintableCharacterHasItsOwnGlyph) {
    std::set<std::vector<uint8_t>> seen;
    for (int c = 33; c <= 126; ++c) {
        const uint8_t* rows = tools::fontGlyphRows(c);
        ASSERT_NE(rows, nullptr) << c;
        const std::vector<uint8_t> glyph(rows, rows + tools::kFontGlyphRows);
        uint8_t ink = 0;
        // OR-ing the rows gathers every column the glyph uses: 0 means no ink at all, and a bit
        // above 0x1F means a sixth column.
        for (const uint8_t row : glyph) ink |= row;
        EXPECT_NE(ink, 0) << static_cast<char>(c) << " is blank";
        EXPECT_EQ(ink & ~0x1Fu, 0u) << static_cast<char>(c) << " is wider than five columns";
        // The set's insert reports false when an equal glyph is already there, so two characters
        // drawn alike fail here.
        EXPECT_TRUE(seen.insert(glyph).second) << static_cast<char>(c) << " repeats another glyph";
    }
    EXPECT_EQ(tools::fontGlyphRows(32), nullptr);
    EXPECT_EQ(tools::fontGlyphRows(127), nullptr);
}

TEST(FontGridWriter, InkStaysInsideItsCellWithAClearBorder) {
    for (const uint32_t size : {256u, 128u}) {
        const tools::FontGridLayout layout = tools::fontGridLayout(size);
        const std::vector<uint32_t> texels = tools::makeFontGrid(layout);
        ASSERT_EQ(texels.size(), size_t{size} * size);
        size_t inked = 0, expected = 0;
        for (uint32_t y = 0; y < size; ++y) {
            for (uint32_t x = 0; x < size; ++x) {
                const uint32_t texel = texels[size_t{y} * size + x];
                // The pitch need not divide the size. At 256 the pitch is 24, so texel x = 250
                // falls in column 10 at offset 10, and such leftover strips are still checked, as
                // clear texels once they lie past the last cell.
                const uint32_t column = x / layout.pitch, row = y / layout.pitch;
                const uint32_t inX = x % layout.pitch, inY = y % layout.pitch;
                const int character = 33 + static_cast<int>(row * tools::kFontGridCells + column);
                bool ink = false;
                // These checks must come before the lookups below. The offsets are unsigned, so
                // subtracting the ink margin from a smaller value would wrap, and a character
                // above 126 has no rows to read. Without the column check, texels right of the
                // last cell would count as the next row's first character.
                if (column < tools::kFontGridCells && row < tools::kFontGridCells && character <= 126 &&
                    inX >= tools::kFontGridInkLeft && inY >= tools::kFontGridInkTop) {
                    const uint32_t fx = (inX - tools::kFontGridInkLeft) / layout.scale;
                    const uint32_t fy = (inY - tools::kFontGridInkTop) / layout.scale;
                    if (fx < tools::kFontGlyphColumns && fy < tools::kFontGlyphRows) {
                        // Bit 0x10 is the leftmost column. At scale 3, ink offsets 0 to 2 read
                        // that bit and offsets 3 to 5 read 0x08.
                        ink = (tools::fontGlyphRows(character)[fy] & (0x10u >> fx)) != 0;
                    }
                }
                expected += ink;
                inked += texel == 0xFFFFFFFFu;
                // Clear texels are white with zero alpha, so ink and background differ only in
                // alpha.
                ASSERT_EQ(texel, ink ? 0xFFFFFFFFu : 0x00FFFFFFu) << "size " << size << " texel " << x << ", " << y;
            }
        }
        EXPECT_EQ(inked, expected);
        // The last ink column leaves a clear texel before the next cell.
        EXPECT_LE(tools::kFontGridInkLeft + tools::kFontGlyphColumns * layout.scale + 1, layout.pitch);
    }
}

TEST(FontGridCommand, WritesTheGridAndRefusesBadArguments) {
    test_support::TempFolder temp;
    const auto run = [&](const std::string& arguments) {
        std::string output;
        std::string command = "'";
        command += VANTREL_TOOL;
        command += "' font-grid ";
        command += arguments;
        const int status = test_support::runCommand(command, temp / "tool.log", &output);
        return std::make_pair(status, output);
    };
    const std::string out = (temp / "arial.tga").string();
    ASSERT_EQ(run("'" + out + "'").first, 0);
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With no size argument the command writes the 256 grid.
    EXPECT_EQ(bytes, tools::writeFontGridTga(256));
    ASSERT_EQ(run("'" + (temp / "small.tga").string() + "' 128").first, 0);

    struct Case {
        std::string arguments;
        int status;
    };
    const Case cases[] = {{"", 2},
                          {"'" + (temp / "grid.wim").string() + "'", 2},
                          {"'" + out + "' 12x", 2},
                          {"'" + out + "' 5000", 2},
                          {"'" + out + "' 64", 2}};  // below the documented range, like any wrong word
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments).first, c.status) << c.arguments;
    }
}

}  // namespace
