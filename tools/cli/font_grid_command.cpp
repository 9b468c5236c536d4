// vantrel-tool font-grid <out.tga> [size]
// Writes the text windows' font grid: the built-in glyphs in a 10 x 10 grid of a square
// 32-bit TGA image (256 texels a side unless given).
#include "command.h"

#include "lib/byte_writer.h"
#include "lib/font_grid_writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int fontGridUsage() {
    std::fprintf(stderr, "usage: vantrel-tool font-grid <out.tga> [size]\n  size: 100 to 4096 texels a side\n");
    return 2;
}

int runFontGrid(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return fontGridUsage();
    const std::string& out = args[0];
    if (out.size() <= 4 || out.compare(out.size() - 4, 4, ".tga") != 0) return fontGridUsage();
    unsigned long size = 256;
    if (args.size() == 2) {
        char* end = nullptr;
        size = std::strtoul(args[1].c_str(), &end, 10);
        if (args[1].empty() || *end != '\0' || size < 100 || size > 4096) return fontGridUsage();
    }
    const std::vector<uint8_t> bytes = tools::writeFontGridTga(static_cast<uint32_t>(size));
    if (bytes.empty()) {
        std::fprintf(stderr, "vantrel-tool font-grid: %lu texels cannot hold the glyphs\n", size);
        return 1;
    }
    return tools::writeFile(out, bytes) ? 0 : 1;
}

const tools::ToolCommand kFontGridCommand(
    "font-grid", tools::ToolGroup::GameData, "write a font grid picture for the text windows",
    "<out.tga> [size]\n"
    "      the built-in glyphs in a 10 x 10 grid of a square 32-bit TGA picture,\n"
    "      size (100 to 4096) texels a side, 256 unless given",
    runFontGrid);

}  // namespace
