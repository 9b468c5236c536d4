/*
 * Builds TGA, BMP and DDS files in memory from 0xAARRGGBB texels, and the mip chains a DDS file
 * can hold. Each writer appends its header fields in file order to a ByteWriter and returns the
 * bytes. The BMP writer encodes the texels into a second buffer first, because the header in front
 * of them states their size. 16-bit BMP texels and DDS levels go through the d3d9sim encoders, so
 * their layout follows the D3D format chosen.
 */
#include "image_writer.h"

#include "byte_writer.h"

#include "platform/d3d9/pixel_format.h"

#include <algorithm>

namespace tools {
namespace {

uint8_t channel(uint32_t c, int shift) {
    return static_cast<uint8_t>((c >> shift) & 0xFF);
}

}  // namespace

std::vector<uint8_t> writeTga(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels, bool withAlpha,
                              bool bottomUp, bool rightToLeft, bool runLength) {
    ByteWriter w;
    w.u8(0);                   // no image id
    w.u8(0);                   // no colour map
    w.u8(runLength ? 10 : 2);  // true colour
    w.zeros(5);
    w.u16(0);
    w.u16(0);
    w.u16(static_cast<uint16_t>(width));
    w.u16(static_cast<uint16_t>(height));
    w.u8(withAlpha ? 32 : 24);
    // The low bits count the alpha bits, 0x10 marks rows stored from the right and 0x20 rows
    // stored from the top. A bottom-up image with alpha gives 8, a top-down one without gives
    // 0x20.
    w.u8(static_cast<uint8_t>((withAlpha ? 8 : 0) | (rightToLeft ? 0x10 : 0) | (bottomUp ? 0 : 0x20)));
    // The texels are laid out in file order first, so the packets below can run over one flat
    // sequence whatever the row and column direction.
    std::vector<uint32_t> order;
    for (uint32_t row = 0; row < height; ++row) {
        const uint32_t y = bottomUp ? height - 1 - row : row;
        for (uint32_t column = 0; column < width; ++column)
            order.push_back(pixels[y * width + (rightToLeft ? width - 1 - column : column)]);
    }
    // TGA stores blue first, then green, red and alpha.
    auto texel = [&](uint32_t c) {
        w.u8(channel(c, 0));
        w.u8(channel(c, 8));
        w.u8(channel(c, 16));
        if (withAlpha) w.u8(channel(c, 24));
    };
    // Runs of equal texels become repeat packets, the rest raw packets; both may cross rows.
    for (size_t i = 0; i < order.size();) {
        if (!runLength) {
            texel(order[i++]);
            continue;
        }
        size_t run = 1;
        while (i + run < order.size() && run < 128 && order[i + run] == order[i]) ++run;
        if (run > 1) {
            // The high bit marks a repeat packet and the low seven bits hold the count less one: a
            // run of 3 gives 0x82, the longest run of 128 gives 0xFF.
            w.u8(static_cast<uint8_t>(0x80 | (run - 1)));
            texel(order[i]);
            i += run;
            continue;
        }
        // A raw packet stops before a texel that equals its successor, so that the pair can start
        // a repeat packet: A B C C becomes a raw packet of 2 and a repeat of 2. The image's last
        // texel has no successor and is taken in.
        size_t raw = 1;
        while (i + raw < order.size() && raw < 128 &&
               (i + raw + 1 >= order.size() || order[i + raw] != order[i + raw + 1]))
            ++raw;
        w.u8(static_cast<uint8_t>(raw - 1));
        for (size_t k = 0; k < raw; ++k) texel(order[i + k]);
        i += raw;
    }
    return w.take();
}

namespace {

// RLE8 or RLE4 packets of one row of palette indices: runs of equal indices
// as repeat packets, stretches of three or more others in absolute mode.
void writeRunLengthRow(ByteWriter& w, const std::vector<uint8_t>& row, bool four) {
    for (size_t i = 0; i < row.size();) {
        size_t run = 1;
        while (i + run < row.size() && run < 255 && row[i + run] == row[i]) ++run;
        if (run >= 2) {
            w.u8(static_cast<uint8_t>(run));
            // A 4-bit run alternates between the two halves of this byte, so both must hold the
            // same index.
            w.u8(four ? static_cast<uint8_t>(row[i] << 4 | row[i]) : row[i]);
            i += run;
            continue;
        }
        size_t raw = 1;
        while (i + raw < row.size() && raw < 255 && (i + raw + 1 >= row.size() || row[i + raw] != row[i + raw + 1]))
            ++raw;
        // After a zero byte the values 0, 1 and 2 are escape codes, so absolute mode cannot state
        // a count below 3. A shorter stretch goes out as runs of one, one index per pass of the
        // loop.
        if (raw < 3) {
            w.u8(1);
            w.u8(four ? static_cast<uint8_t>(row[i] << 4) : row[i]);
            ++i;
            continue;
        }
        w.u8(0);
        w.u8(static_cast<uint8_t>(raw));
        const size_t start = w.size();
        // With 4-bit indices a byte takes two, the first in the high half; an odd last one is
        // paired with 0.
        for (size_t k = 0; k < raw; k += four ? 2 : 1) {
            if (!four) {
                w.u8(row[i + k]);
            } else {
                w.u8(static_cast<uint8_t>(row[i + k] << 4 | (k + 1 < raw ? row[i + k + 1] : 0)));
            }
        }
        // Absolute stretches must end on a 16-bit boundary: five 8-bit indices take 5 bytes and a
        // zero, five 4-bit ones take 3 bytes and a zero.
        if ((w.size() - start) % 2 != 0) w.u8(0);
        i += raw;
    }
    w.u8(0);
    w.u8(0);  // end of line
}

}  // namespace

std::vector<uint8_t> writeBmp(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels,
                              BmpEncoding encoding, bool topDown) {
    const bool fields = encoding == BmpEncoding::BitFields32;
    const bool sixteen = encoding == BmpEncoding::Rgb16 || encoding == BmpEncoding::BitFields16;
    const bool masks565 = encoding == BmpEncoding::BitFields16;
    const bool indexed = !fields && !sixteen && encoding != BmpEncoding::Rgb24;
    const bool four = encoding == BmpEncoding::Rle4;
    const uint16_t bits = fields ? 32 : sixteen ? 16 : four ? 4 : indexed ? 8 : 24;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> indices;
    if (indexed) {
        // Colours enter the palette in order of first appearance. Alpha is dropped, so texels that
        // differ only in alpha share an entry. The one-byte index relies on the caller keeping to
        // the encoding's colour limit.
        for (uint32_t c : pixels) {
            const uint32_t rgb = c & 0xFFFFFFu;
            auto it = std::find(palette.begin(), palette.end(), rgb);
            if (it == palette.end()) it = palette.insert(palette.end(), rgb);
            indices.push_back(static_cast<uint8_t>(it - palette.begin()));
        }
    }
    const uint32_t infoSize = fields ? 124 : 40;
    // The 14 bytes are the file header; three masks and the palette, 4 bytes an entry, follow the
    // info header. An Rle8 image of 3 colours has its texels at 14 + 40 + 12 = 66.
    const uint32_t texelOffset = 14 + infoSize + (masks565 ? 12 : 0) + static_cast<uint32_t>(palette.size()) * 4;
    ByteWriter body;
    // Rows are padded to whole 32-bit words: three 24-bit texels are 72 bits, rounded up to 12
    // bytes, of which the last 3 are zeros.
    const uint32_t rowBytes = (width * bits + 31) / 32 * 4;
    for (uint32_t row = 0; row < height; ++row) {
        const uint32_t y = topDown ? row : height - 1 - row;
        // Run-length rows vary in size and close with their own end marker, so they skip the
        // padding below.
        if (encoding == BmpEncoding::Rle8 || four) {
            writeRunLengthRow(
                body, std::vector<uint8_t>(indices.begin() + y * width, indices.begin() + (y + 1) * width), four);
            continue;
        }
        const size_t start = body.size();
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t c = pixels[y * width + x];
            if (indexed) {
                body.u8(indices[y * width + x]);
            } else if (fields) {
                body.u32(c);
            } else if (sixteen) {
                // Each channel's top bits, as the device's own 16-bit formats keep them.
                uint8_t texel[2];
                d3d9sim::FORMAT_encodePixel(masks565 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5, c, texel);
                body.u8(texel[0]);
                body.u8(texel[1]);
            } else {
                body.u8(channel(c, 0));
                body.u8(channel(c, 8));
                body.u8(channel(c, 16));
            }
        }
        body.zeros(rowBytes - (body.size() - start));
    }
    if (encoding == BmpEncoding::Rle8 || four) {
        body.u8(0);
        body.u8(1);  // end of image
    }
    ByteWriter w;
    w.text("BM");
    w.u32(texelOffset + static_cast<uint32_t>(body.size()));
    w.u32(0);
    w.u32(texelOffset);
    w.u32(infoSize);
    w.i32(static_cast<int32_t>(width));
    // A negative height is how BMP marks rows stored from the top.
    w.i32(topDown ? -static_cast<int32_t>(height) : static_cast<int32_t>(height));
    w.u16(1);
    w.u16(bits);
    // The compression field: 3 for bit fields, 1 for RLE8, 2 for RLE4, 0 for plain texels.
    w.u32(fields || masks565 ? 3 : encoding == BmpEncoding::Rle8 ? 1 : four ? 2 : 0);
    w.u32(static_cast<uint32_t>(body.size()));
    w.u32(2835);
    w.u32(2835);
    w.u32(static_cast<uint32_t>(palette.size()));
    w.u32(0);
    // The 124-byte header holds the masks itself: 40 bytes are written so far and the masks take
    // 16, hence the 56. The 5-6-5 masks below lie after a 40-byte header instead and are counted
    // in texelOffset.
    if (fields) {
        w.u32(0x00FF0000);
        w.u32(0x0000FF00);
        w.u32(0x000000FF);
        w.u32(0xFF000000);
        w.zeros(infoSize - 56);  // colour space, end points, gamma, intent, profile: unused
    }
    if (masks565) {
        w.u32(0xF800);
        w.u32(0x07E0);
        w.u32(0x001F);
    }
    for (uint32_t c : palette) w.u32(c);
    w.raw(body.bytes().data(), body.size());
    return w.take();
}

std::vector<uint8_t> writeDds(DdsFormat format, uint32_t width, uint32_t height, uint32_t levelCount,
                              const std::vector<std::vector<uint32_t>>& levels, uint32_t faces) {
    const D3DFORMAT d3dFormat = format == DdsFormat::DXT1   ? D3DFMT_DXT1
                                : format == DdsFormat::DXT5 ? D3DFMT_DXT5
                                                            : D3DFMT_A8R8G8B8;
    const bool compressed = format != DdsFormat::A8R8G8B8;
    ByteWriter w;
    w.text("DDS ");
    w.u32(124);
    // Caps, height, width and pixel format are always declared; the last choice says whether the
    // size field below holds the byte size of the whole top level (compressed) or the pitch of one
    // row.
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000 | (compressed ? 0x80000 : 0x8);
    if (levelCount > 1) flags |= 0x20000;
    w.u32(flags);
    w.u32(height);
    w.u32(width);
    w.u32(compressed ? static_cast<uint32_t>(d3d9sim::FORMAT_surfaceSize(d3dFormat, width, height))
                     : d3d9sim::FORMAT_pitch(d3dFormat, width));
    w.u32(0);  // depth
    w.u32(levelCount);
    w.zeros(11 * 4);
    // Pixel format.
    w.u32(32);
    if (compressed) {
        w.u32(0x4);
        // The D3DFMT_DXT values are themselves the four-character codes the file needs here.
        w.u32(static_cast<uint32_t>(d3dFormat));
        w.zeros(5 * 4);
    } else {
        w.u32(0x40 | 0x1);
        w.u32(0);
        w.u32(32);
        w.u32(0x00FF0000);
        w.u32(0x0000FF00);
        w.u32(0x000000FF);
        w.u32(0xFF000000u);
    }
    uint32_t caps = 0x1000;
    if (levelCount > 1) caps |= 0x400000 | 0x8;
    if (faces == 6) caps |= 0x8;
    w.u32(caps);
    // The cube map bit together with the bits of all six faces.
    w.u32(faces == 6 ? 0x200u | 0xFC00u : 0u);
    w.zeros(3 * 4);
    // Each face is stored with its whole mip chain before the next face begins, which is also the
    // order of levels.
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < levelCount; ++level) {
            // A side that reaches 1 stays there: 8 x 2 gives 4 x 1, 2 x 1 and 1 x 1.
            const uint32_t lw = std::max(1u, width >> level), lh = std::max(1u, height >> level);
            std::vector<uint8_t> bytes(d3d9sim::FORMAT_surfaceSize(d3dFormat, lw, lh));
            d3d9sim::FORMAT_encodeSurface(d3dFormat, levels[face * levelCount + level].data(), lw, lh, bytes.data(),
                                          d3d9sim::FORMAT_pitch(d3dFormat, lw));
            w.raw(bytes.data(), bytes.size());
        }
    }
    return w.take();
}

std::vector<std::vector<uint32_t>> makeMipChain(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
    std::vector<std::vector<uint32_t>> chain{pixels};
    uint32_t w = width, h = height;
    while (w > 1 || h > 1) {
        const uint32_t ow = std::max(1u, w / 2), oh = std::max(1u, h / 2);
        // This reference into chain holds only until the push_back below, which may move the
        // elements; src is not read after it.
        const std::vector<uint32_t>& src = chain.back();
        std::vector<uint32_t> out(static_cast<size_t>(ow) * oh);
        for (uint32_t y = 0; y < oh; ++y) {
            for (uint32_t x = 0; x < ow; ++x) {
                // The clamp matters when a side is already 1: the second sample is then the first
                // again. With an odd side above 1 the last column or row is left out, so a width
                // of 5 uses columns 0 to 3.
                const uint32_t x1 = std::min(2 * x + 1, w - 1), y1 = std::min(2 * y + 1, h - 1);
                const uint32_t c[4] = {src[2 * y * w + 2 * x], src[2 * y * w + x1], src[y1 * w + 2 * x],
                                       src[y1 * w + x1]};
                uint32_t result = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    // Starting at 2 rounds the average to nearest: 10, 10, 11 and 11 give 44 / 4 =
                    // 11.
                    uint32_t sum = 2;
                    for (uint32_t t : c) sum += (t >> shift) & 0xFF;
                    result |= (sum / 4) << shift;
                }
                out[static_cast<size_t>(y) * ow + x] = result;
            }
        }
        chain.push_back(std::move(out));
        w = ow;
        h = oh;
    }
    return chain;
}

}  // namespace tools
