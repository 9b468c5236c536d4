// A font grid texture for the engine's text windows: the 94 printable characters 33 to 126
// drawn from a small built-in 5 x 7 bitmap font into a 10 x 10 grid of cells, white ink in
// the alpha channel. Cells lie size / 10 - 1 texels apart from the top left, which is the
// pitch the text windows measure and draw with; each glyph's ink keeps a margin inside its
// cell, so measuring widened by one texel on each side never reaches a neighbour.
#pragma once

#include <cstdint>
#include <vector>

namespace tools {

constexpr uint32_t kFontGridCells = 10;
constexpr uint32_t kFontGlyphColumns = 5;
constexpr uint32_t kFontGlyphRows = 7;
// Texels from a cell's left edge to its first column of ink.
constexpr uint32_t kFontGridInkLeft = 3;
// Texels from a cell's top edge to its first row of ink.
constexpr uint32_t kFontGridInkTop = 1;

struct FontGridLayout {
    uint32_t size;   // width and height of the texture
    uint32_t pitch;  // texels from one cell to the next
    uint32_t scale;  // texels per font pixel in each direction
};

// The layout for a square texture of the given size; scale 0 when the size is too small to
// hold the glyphs with their margins (below 100) or larger than 4096.
FontGridLayout fontGridLayout(uint32_t size);

// Seven rows of the character's glyph, bit 4 the leftmost column; null outside 33 to 126.
const uint8_t* fontGlyphRows(int character);

// The grid's texels as 0xAARRGGBB, rows from the top: ink 0xFFFFFFFF, elsewhere 0x00FFFFFF
// (white without coverage, so filtering at a glyph's edge does not darken it). Empty when the
// layout's scale is 0.
std::vector<uint32_t> makeFontGrid(const FontGridLayout& layout);

// The grid as a 32-bit TGA file; empty when the size cannot hold it. The engine keeps a font
// named "arial" read from an image file uncompressed, so its alpha can be measured; a ".wim"
// of a power-of-two size would be recompressed.
std::vector<uint8_t> writeFontGridTga(uint32_t size);

}  // namespace tools
