// The UI's bitmap fonts: glyphs of a TrueType font rendered into a white 32-bit texture whose
// alpha is the glyph's coverage, with the table of glyph rectangles, as a ".wff" file.
#pragma once

#include "lib/texture_file_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct UiFont {
    WimImage image;
    WffTable table;
};

// The character codes of a sample font: printable ASCII, Latin-1 and the Cyrillic letters.
std::vector<uint16_t> uiFontDefaultCodes();

// Renders codes of a TrueType file's first font at pixelHeight texels into a textureWidth x
// textureHeight picture (powers of two). Codes the font lacks are left out. Nothing when the
// file is not a font or the glyphs do not fit.
std::optional<UiFont> renderUiFont(const std::vector<uint8_t>& trueType, float pixelHeight,
                                   const std::vector<uint16_t>& codes, uint16_t textureWidth, uint16_t textureHeight);

// A hand-made font with no TrueType source: each code is a solid box of width x height texels
// with a one-texel gap (the space only an advance of width), for fixtures whose glyph cells
// must be known exactly.
UiFont makeBoxFont(const std::vector<uint16_t>& codes, uint8_t width, uint8_t height, uint8_t lineUpper,
                   uint8_t lineLower, uint16_t textureWidth, uint16_t textureHeight);

// The language suffixes of the font files: "", "_FR", "_DE", "_IT", "_SP", "_RU".
const std::vector<std::string>& uiFontSuffixes();

}  // namespace tools
