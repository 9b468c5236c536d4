// vantrel-tool font <font.ttf> <out-name> [pixel-height]
// Writes a UI bitmap font from a TrueType file: <out-name>.wff and one file per language
// suffix (<out-name>_FR.wff ... _RU.wff), each holding the same glyphs.
#include "command.h"

#include "lib/byte_writer.h"
#include "lib/input_file.h"
#include "lib/ui_font_writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

// Renders a TrueType font into one picture with its glyph table, then writes the same bytes once
// per language suffix. runUiFont checks the arguments, reads the font file, tries growing picture
// sizes until the glyphs fit, and only then starts writing. Wrong arguments return 2, any later
// failure 1.
int uiFontUsage() {
    std::fprintf(stderr,
                 "usage: vantrel-tool font <font.ttf> <out-name> [pixel-height]\n"
                 "  pixel-height: 6 to 64, 18 unless given\n");
    return 2;
}

int runUiFont(const std::vector<std::string>& args) {
    if (args.size() < 2 || args.size() > 3) return uiFontUsage();
    float height = 18.0f;
    if (args.size() == 3) {
        char* end = nullptr;
        height = std::strtof(args[2].c_str(), &end);
        // The whole word must be a number, so "18px" is refused; the range test is negated so that
        // "nan" fails it too.
        if (args[2].empty() || *end != '\0' || !(height >= 6.0f && height <= 64.0f)) return uiFontUsage();
    }
    std::vector<uint8_t> trueType;
    std::string error;
    if (!tools::readInputFile(args[0], &trueType, &error)) {
        std::fprintf(stderr, "vantrel-tool font: %s\n", error.c_str());
        return 1;
    }
    // The smallest picture that holds the glyphs.
    std::optional<tools::UiFont> font;
    // Each size has twice the area of the one before, from 256 x 256 to 1024 x 1024, and the first
    // that works ends the search. Every try renders the font afresh.
    for (const auto& [w, h] :
         {std::pair<uint16_t, uint16_t>{256, 256}, {512, 256}, {512, 512}, {1024, 512}, {1024, 1024}}) {
        font = tools::renderUiFont(trueType, height, tools::uiFontDefaultCodes(), w, h);
        if (font) break;
    }
    // An empty result does not say why rendering failed, so the message names both causes.
    if (!font) {
        std::fprintf(stderr, "vantrel-tool font: %s is not a TrueType font, or its glyphs do not fit\n",
                     args[0].c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes = tools::writeWff(font->image, font->table);
    // This loop does all the writing, so the file without a language ending also depends on the
    // suffix list. A failed write leaves the earlier files in place.
    for (const std::string& suffix : tools::uiFontSuffixes()) {
        if (!tools::writeFile(args[1] + suffix + ".wff", bytes)) return 1;
    }
    // The first term is made unsigned so that the sum matches %u.
    std::printf("%zu glyphs, line height %u\n", font->table.glyphs.size(),
                unsigned{font->table.lineUpper} + font->table.lineLower);
    return 0;
}

const tools::ToolCommand kUiFontCommand(
    "font", tools::ToolGroup::GameData, "write a UI bitmap font from a TrueType font",
    "<font.ttf> <out-name> [pixel-height]\n"
    "      ASCII, Latin-1 and Cyrillic glyphs rendered at pixel-height (6 to 64, 18 unless\n"
    "      given) into <out-name>.wff and <out-name>_FR/_DE/_IT/_SP/_RU.wff",
    runUiFont);

}  // namespace
