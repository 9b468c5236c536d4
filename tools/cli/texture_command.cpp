// vantrel-tool texture <out.wim|out.wff> <format> <width> <height> <levels> [cube] [round]
//                      [cross] [blot] [pointer] [colour=AARRGGBB] [records=N]
// Writes a generated ".wim" or ".wff" texture: a checker of 4 x 4 blocks in two colours
// (the given colour and its inverse), halving its colours' brightness from level to level.
// "cross" writes a crosshair instead: four arms in the given colour, each a quarter of the
// picture long and wide, from the edges' middles towards a clear middle half; every other texel
// is clear (0). "blot" writes a round spot in the given colour, its alpha thinning towards the
// rim and clear outside it: a mark that reads as a splash, not as a square laid on a wall.
// "pointer" writes a mouse pointer for a picture drawn centred on the mouse: a round dot in the
// given colour ringed in near-black, so it shows on light and dark pages alike; clear outside.
#include "command.h"

#include "lib/byte_writer.h"
#include "lib/texture_file_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool parseTextureNumber(const std::string& text, int base, unsigned long max, unsigned long* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, base);
    if (*end != '\0' || value > max) return false;
    *out = value;
    return true;
}

int textureUsage() {
    std::fprintf(stderr,
                 "usage: vantrel-tool texture <out.wim|out.wff> <format> <width> <height> <levels> [cube] [round] "
                 "[cross] [blot] [pointer] [colour=AARRGGBB] [records=N]\n  formats: p8 r5g6b5 a8r8g8b8 a8r8g8b8-alt "
                 "dxt1 dxt3 dxt5\n");
    return 2;
}

uint32_t dimTexel(uint32_t argb, uint32_t level) {
    const uint32_t shift = level < 7 ? level : 7;
    uint32_t out = argb & 0xFF000000u;
    for (int channel = 0; channel < 3; ++channel) {
        out |= (((argb >> (8 * channel)) & 0xFFu) >> shift) << (8 * channel);
    }
    return out;
}

// A crosshair's texel at (x, y) of the level's picture: the arms lie on the middle half of the
// other axis' quarter (the middle quarter band) and outside the middle half of their own.
uint32_t crossTexel(uint32_t colour, uint32_t level, uint32_t x, uint32_t y, unsigned long width,
                    unsigned long height) {
    const uint32_t w = std::max<uint32_t>(1u, static_cast<uint32_t>(width) >> level);
    const uint32_t h = std::max<uint32_t>(1u, static_cast<uint32_t>(height) >> level);
    const auto inBand = [](uint32_t at, uint32_t size) { return at * 8 >= size * 3 && at * 8 < size * 5; };
    const auto outsideMiddle = [](uint32_t at, uint32_t size) { return at * 4 < size || at * 4 >= size * 3; };
    const bool arm = (inBand(y, h) && outsideMiddle(x, w)) || (inBand(x, w) && outsideMiddle(y, h));
    return arm ? dimTexel(colour, level) : 0u;
}

// A blot's texel at (x, y) of the level's picture: alpha 1 - (d / r)^2 of the colour's at the
// distance d from the middle, r half the picture's narrower side; clear beyond r.
uint32_t blotTexel(uint32_t colour, uint32_t level, uint32_t x, uint32_t y, unsigned long width, unsigned long height) {
    const float w = static_cast<float>(std::max<uint32_t>(1u, static_cast<uint32_t>(width) >> level));
    const float h = static_cast<float>(std::max<uint32_t>(1u, static_cast<uint32_t>(height) >> level));
    const float dx = (static_cast<float>(x) + 0.5f) / w - 0.5f;
    const float dy = (static_cast<float>(y) + 0.5f) / h - 0.5f;
    const float share = 1.0f - (dx * dx + dy * dy) * 4.0f;
    if (share <= 0.0f) return 0u;
    const auto alpha = static_cast<uint32_t>(static_cast<float>(colour >> 24) * share);
    return (alpha << 24) | (colour & 0x00FFFFFFu);
}

// A pointer's texel at (x, y) of the level's picture: the colour within 0.34 of the picture's
// side from its middle, a near-black ring out to 0.48, clear beyond.
uint32_t pointerTexel(uint32_t colour, uint32_t level, uint32_t x, uint32_t y, unsigned long width,
                      unsigned long height) {
    const float w = static_cast<float>(std::max<uint32_t>(1u, static_cast<uint32_t>(width) >> level));
    const float h = static_cast<float>(std::max<uint32_t>(1u, static_cast<uint32_t>(height) >> level));
    const float dx = (static_cast<float>(x) + 0.5f) / w - 0.5f;
    const float dy = (static_cast<float>(y) + 0.5f) / h - 0.5f;
    const float d2 = dx * dx + dy * dy;
    if (d2 <= 0.34f * 0.34f) return colour;
    if (d2 <= 0.48f * 0.48f) return 0xF0101010u;
    return 0u;
}

int runTexture(const std::vector<std::string>& args) {
    if (args.size() < 5) return textureUsage();
    const std::string& out = args[0];
    const bool wff = out.size() > 4 && out.compare(out.size() - 4, 4, ".wff") == 0;
    const bool wim = out.size() > 4 && out.compare(out.size() - 4, 4, ".wim") == 0;
    const auto format = tools::wimFormatFromName(args[1]);
    unsigned long width = 0, height = 0, levels = 0, colour = 0xFFFF8000ul, records = 0;
    if ((!wff && !wim) || !format || !parseTextureNumber(args[2], 10, 0x8000, &width) ||
        !parseTextureNumber(args[3], 10, 0x8000, &height) || !parseTextureNumber(args[4], 10, 16, &levels) ||
        width == 0 || height == 0 || levels == 0) {
        return textureUsage();
    }
    bool cube = false, round = false, cross = false, blot = false, pointer = false;
    for (size_t i = 5; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "cube") {
            cube = true;
        } else if (option == "round") {
            round = true;
        } else if (option == "cross") {
            cross = true;
        } else if (option == "blot") {
            blot = true;
        } else if (option == "pointer") {
            pointer = true;
        } else if (option.rfind("colour=", 0) == 0) {
            if (!parseTextureNumber(option.substr(7), 16, 0xFFFFFFFFul, &colour)) return textureUsage();
        } else if (option.rfind("records=", 0) == 0) {
            if (!parseTextureNumber(option.substr(8), 10, 0xFFFF, &records)) return textureUsage();
        } else {
            return textureUsage();
        }
    }
    if (cube && wff) {
        std::fprintf(stderr, "vantrel-tool texture: a \".wff\" texture has no cube faces\n");
        return 1;
    }
    const uint32_t base = static_cast<uint32_t>(colour);
    std::vector<tools::WimImage> faces;
    for (uint32_t face = 0; face < (cube ? 6u : 1u); ++face) {
        faces.push_back(tools::makeWimImage(*format, static_cast<uint16_t>(width), static_cast<uint16_t>(height), round,
                                            static_cast<uint32_t>(levels), [&](uint32_t level, uint32_t x, uint32_t y) {
                                                if (cross) return crossTexel(base, level, x, y, width, height);
                                                if (blot) return blotTexel(base, level, x, y, width, height);
                                                if (pointer) return pointerTexel(base, level, x, y, width, height);
                                                const bool odd = ((x / 4) + (y / 4) + face) % 2 != 0;
                                                const uint32_t c = odd ? (base ^ 0x00FFFFFFu) : base;
                                                return dimTexel(c, level);
                                            }));
    }
    const std::vector<uint8_t> bytes =
        wff ? tools::writeWff(faces[0], static_cast<uint16_t>(records)) : tools::writeWim(faces);
    return tools::writeFile(out, bytes) ? 0 : 1;
}

const tools::ToolCommand kTextureCommand("texture", tools::ToolGroup::GameData,
                                         "write a generated checker texture (.wim or .wff)",
                                         "<out.wim|out.wff> <format> <width> <height> <levels> [cube] [round] "
                                         "[cross] [blot] [pointer] [colour=AARRGGBB] [records=N]",
                                         runTexture);

}  // namespace
