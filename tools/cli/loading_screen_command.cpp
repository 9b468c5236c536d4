// vantrel-tool loading-screen <data-folder>
// Writes the loading screen's pictures of the sample data tree: the three background
// pieces "ui/textures/loading_bgd0..2.wim" (a strip 640 x 128 cut in 256, 256 and 128) and
// the logo "ui/textures/loading_logo.wim" that scrolls over them.
#include "command.h"

#include "lib/byte_writer.h"
#include "lib/texture_file_writer.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

uint32_t loadingArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The strip: a night-blue gradient with a brighter horizon line, continuous across
// the three pieces (x counts from the strip's left edge).
uint32_t loadingBackgroundTexel(uint32_t x, uint32_t y) {
    const uint32_t horizon = 84;
    if (y == horizon || y == horizon + 1) return loadingArgb(255, 90, 150, 210);
    const uint32_t shade = y < horizon ? 20 + y / 3 : 60 - (y - horizon) / 2;
    const uint32_t glow = (x / 40) % 2 == 0 ? 6 : 0;
    return loadingArgb(255, shade / 2, shade / 2 + glow, shade + 30);
}

// The logo: an amber plate with a white chevron, transparent around the plate.
uint32_t loadingLogoTexel(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const uint32_t margin = height / 8;
    if (y < margin || y >= height - margin || x < margin || x >= width - margin) return 0;
    const int cx = static_cast<int>(width / 2);
    const int dy = static_cast<int>(y - margin);
    const int arm = static_cast<int>(height - 2 * margin) / 2;
    const int dx = static_cast<int>(x) - cx;
    // A "V": two bars meeting at the bottom of the plate.
    const int offset = (arm * 2 - dy) / 2;
    const bool chevron = (dx > -offset - 14 && dx < -offset + 14) || (dx > offset - 14 && dx < offset + 14);
    if (chevron) return loadingArgb(255, 250, 250, 240);
    return loadingArgb(255, 230, 140 + (y * 60) / height, 30);
}

bool writeLoadingPicture(const std::filesystem::path& folder, const char* name, uint16_t width, uint16_t height,
                         const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
    const tools::WimImage image = tools::makeWimImage(tools::WimFormat::A8R8G8B8, width, height, false, 1,
                                                      [&](uint32_t, uint32_t x, uint32_t y) { return texel(x, y); });
    const std::filesystem::path path = folder / name;
    if (!tools::writeFile(path.string(), tools::writeWim({image}))) {
        std::fprintf(stderr, "loading-screen: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

int runLoadingScreen(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vantrel-tool loading-screen <data-folder>\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(args[0]) / "ui" / "textures";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "loading-screen: cannot make %s: %s\n", folder.string().c_str(), error.message().c_str());
        return 1;
    }
    struct Piece {
        const char* name;
        uint16_t width;
        uint32_t left;
    };
    for (const Piece& piece : {Piece{"loading_bgd0.wim", 256, 0}, Piece{"loading_bgd1.wim", 256, 256},
                               Piece{"loading_bgd2.wim", 128, 512}}) {
        if (!writeLoadingPicture(folder, piece.name, piece.width, 128,
                                 [&](uint32_t x, uint32_t y) { return loadingBackgroundTexel(piece.left + x, y); }))
            return 1;
    }
    if (!writeLoadingPicture(folder, "loading_logo.wim", 512, 256,
                             [](uint32_t x, uint32_t y) { return loadingLogoTexel(x, y, 512, 256); }))
        return 1;
    return 0;
}

const tools::ToolCommand kLoadingScreenCommand("loading-screen", tools::ToolGroup::GameData,
                                               "write the loading screen's pictures",
                                               "<data-folder>\n"
                                               "      writes the loading screen's background pieces and logo "
                                               "(ui/textures of the data tree)",
                                               runLoadingScreen);

}  // namespace
