/*
 * Converts 4x4 texel blocks between 0xAARRGGBB words and the DXT layouts. Both directions build
 * their palettes with the same two functions, so the encoder chooses indices against the values
 * the decoder will produce. A DXT1 block is colour alone, and the order of its two end points
 * selects the mode; the other formats put 8 bytes of alpha before the colour block. When decoding
 * those, colour comes first and its alpha is then overwritten. No state is kept between calls.
 */
#include "platform/d3d9/dxt.h"
#include "platform/little_endian.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace d3d9sim {
namespace {

void writeU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Repeats the top bits of each field in the low bits, so the full range is reached: red 31 gives
// 248 | 7 = 255 and red 16 gives 128 | 4 = 132.
void expand565(uint16_t c, int rgb[3]) {
    int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

// Rounds to the nearest level and clamps, since end points moved along the axis can leave 0 to
// 255. Red 132 gives 132 / 255 * 31 = 16.05, so 16, which expand565 turns back into 132.
uint16_t pack565(const float rgb[3]) {
    auto q = [](float v, int max) {
        long r = std::lround(v / 255.0f * static_cast<float>(max));
        return static_cast<int>(r < 0 ? 0 : (r > max ? max : r));
    };
    return static_cast<uint16_t>((q(rgb[0], 31) << 11) | (q(rgb[1], 63) << 5) | q(rgb[2], 31));
}

// The four colours of a colour block; entry 3 is transparent black in three-colour mode.
void colourPalette(uint16_t c0, uint16_t c1, bool fourColour, int pal[4][4]) {
    expand565(c0, pal[0]);
    expand565(c1, pal[1]);
    pal[0][3] = pal[1][3] = 255;
    for (int k = 0; k < 3; ++k) {
        if (fourColour) {
            // Integer division truncates: end points 255 and 0 give 170 and 85 here, and 127 for
            // the midpoint below.
            pal[2][k] = (2 * pal[0][k] + pal[1][k]) / 3;
            pal[3][k] = (pal[0][k] + 2 * pal[1][k]) / 3;
        } else {
            pal[2][k] = (pal[0][k] + pal[1][k]) / 2;
            pal[3][k] = 0;
        }
    }
    pal[2][3] = 255;
    pal[3][3] = fourColour ? 255 : 0;
}

void decodeColourBlock(const uint8_t* block, bool dxt1, uint32_t out[16]) {
    uint16_t c0 = LE_getU16(block), c1 = LE_getU16(block + 2);
    int pal[4][4];
    // In DXT1, c0 > c1 means four colours and anything else three plus transparent; the other
    // formats use four colours whatever the order.
    colourPalette(c0, c1, !dxt1 || c0 > c1, pal);
    for (int i = 0; i < 16; ++i) {
        // One byte a row, two bits a texel, lowest bits first: texel 6 is in block[5], shifted by
        // 4.
        int index = (block[4 + i / 4] >> (2 * (i % 4))) & 3;
        const int* c = pal[index];
        out[i] = (static_cast<uint32_t>(c[3]) << 24) | (static_cast<uint32_t>(c[0]) << 16) |
                 (static_cast<uint32_t>(c[1]) << 8) | static_cast<uint32_t>(c[2]);
    }
}

// a0 > a1 gives eight ramp values, otherwise six followed by exact 0 and 255. For 255 and 0, entry
// 2 is 6 * 255 / 7 = 218 and entry 7 is 36.
void alphaPalette(int a0, int a1, int pal[8]) {
    pal[0] = a0;
    pal[1] = a1;
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i) pal[1 + i] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i <= 4; ++i) pal[1 + i] = ((5 - i) * a0 + i * a1) / 5;
        pal[6] = 0;
        pal[7] = 255;
    }
}

void setAlpha(uint32_t& texel, int alpha) {
    texel = (texel & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha) << 24);
}

int channel(uint32_t c, int k) {
    return static_cast<int>((c >> (16 - 8 * k)) & 0xFF);
}

// Colour end points along the block's principal axis; indices to the nearest palette entry.
void encodeColourBlock(const uint32_t in[16], bool dxt1, uint8_t* block) {
    bool transparent = false;
    float mean[3] = {0, 0, 0};
    int opaqueCount = 0;
    for (int i = 0; i < 16; ++i) {
        if (dxt1 && (in[i] >> 24) < 128) {
            transparent = true;
            continue;
        }
        for (int k = 0; k < 3; ++k) mean[k] += static_cast<float>(channel(in[i], k));
        ++opaqueCount;
    }
    uint16_t c0 = 0, c1 = 0;
    // A DXT1 block without opaque texels keeps both end points 0 and avoids dividing by zero; its
    // indices all become 3.
    if (opaqueCount > 0) {
        for (float& m : mean) m /= static_cast<float>(opaqueCount);
        float cov[6] = {0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 16; ++i) {
            if (dxt1 && (in[i] >> 24) < 128) continue;
            float d[3];
            for (int k = 0; k < 3; ++k) d[k] = static_cast<float>(channel(in[i], k)) - mean[k];
            cov[0] += d[0] * d[0];
            cov[1] += d[0] * d[1];
            cov[2] += d[0] * d[2];
            cov[3] += d[1] * d[1];
            cov[4] += d[1] * d[2];
            cov[5] += d[2] * d[2];
        }
        float axis[3] = {1, 1, 1};
        // Power iteration: repeated multiplication by the covariance matrix turns the vector
        // towards the direction of greatest spread. A block of one colour has a zero matrix, so
        // the loop stops before dividing by zero and both end points become the mean.
        for (int iteration = 0; iteration < 8; ++iteration) {
            float n[3] = {cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2],
                          cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2],
                          cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2]};
            float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (len < 1e-6f) break;
            for (int k = 0; k < 3; ++k) axis[k] = n[k] / len;
        }
        float lo = 1e30f, hi = -1e30f;
        for (int i = 0; i < 16; ++i) {
            if (dxt1 && (in[i] >> 24) < 128) continue;
            float t = 0;
            for (int k = 0; k < 3; ++k) t += (static_cast<float>(channel(in[i], k)) - mean[k]) * axis[k];
            if (t < lo) lo = t;
            if (t > hi) hi = t;
        }
        float e0[3], e1[3];
        for (int k = 0; k < 3; ++k) {
            e0[k] = mean[k] + axis[k] * hi;
            e1[k] = mean[k] + axis[k] * lo;
        }
        c0 = pack565(e0);
        c1 = pack565(e1);
    }
    bool fourColour;
    // The swap must come before the palette is built, since the indices are chosen against it.
    // Transparency needs c0 <= c1; otherwise the decoder would read four colours and entry 3 would
    // be opaque.
    if (dxt1 && transparent) {
        if (c0 > c1) std::swap(c0, c1);
        fourColour = false;
    } else {
        if (c0 < c1) std::swap(c0, c1);
        fourColour = !dxt1 || c0 > c1;
        if (dxt1 && c0 == c1) fourColour = false;  // every texel takes entry 0 anyway
    }
    int pal[4][4];
    colourPalette(c0, c1, fourColour, pal);
    writeU16(block, c0);
    writeU16(block + 2, c1);
    // Cleared because the indices are ORed in one at a time.
    std::memset(block + 4, 0, 4);
    for (int i = 0; i < 16; ++i) {
        int best = 0;
        if (dxt1 && transparent && (in[i] >> 24) < 128) {
            best = 3;
        } else {
            int bestDistance = 1 << 30;
            // Entry 3 is left out in three-colour mode, where it would make an opaque texel
            // transparent.
            int candidates = fourColour ? 4 : 3;
            for (int p = 0; p < candidates; ++p) {
                int distance = 0;
                for (int k = 0; k < 3; ++k) {
                    int d = channel(in[i], k) - pal[p][k];
                    distance += d * d;
                }
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = p;
                }
            }
        }
        block[4 + i / 4] = static_cast<uint8_t>(block[4 + i / 4] | (best << (2 * (i % 4))));
    }
}

void encodeAlpha5(const uint32_t in[16], uint8_t* block) {
    int a0 = 0, a1 = 255;
    for (int i = 0; i < 16; ++i) {
        int a = static_cast<int>(in[i] >> 24);
        if (a > a0) a0 = a;
        if (a < a1) a1 = a;
    }
    // Storing the maximum first selects the eight-value ramp. If the alphas are all equal the
    // six-value mode applies, but entry 0 then matches exactly.
    block[0] = static_cast<uint8_t>(a0);
    block[1] = static_cast<uint8_t>(a1);
    int pal[8];
    alphaPalette(a0, a1, pal);
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        int a = static_cast<int>(in[i] >> 24);
        int best = 0, bestDistance = 1 << 30;
        for (int p = 0; p < 8; ++p) {
            int d = a > pal[p] ? a - pal[p] : pal[p] - a;
            if (d < bestDistance) {
                bestDistance = d;
                best = p;
            }
        }
        bits |= static_cast<uint64_t>(best) << (3 * i);
    }
    // The 48 index bits go out low byte first; texel 5 has bits 15 to 17 and so straddles block[3]
    // and block[4].
    for (int b = 0; b < 6; ++b) block[2 + b] = static_cast<uint8_t>(bits >> (8 * b));
}

}  // namespace

void DXT_decodeBlock(D3DFORMAT format, const uint8_t* block, uint32_t out[16]) {
    if (format == D3DFMT_DXT1) {
        decodeColourBlock(block, true, out);
        return;
    }
    decodeColourBlock(block + 8, false, out);
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        for (int i = 0; i < 16; ++i) {
            // The even texel is in the low nibble. Multiplying by 17 spreads 0 to 15 over 0 to
            // 255: 8 becomes 136.
            int a = (block[i / 2] >> (4 * (i % 2))) & 15;
            setAlpha(out[i], a * 17);
        }
        return;
    }
    int pal[8];
    alphaPalette(block[0], block[1], pal);
    uint64_t bits = 0;
    for (int b = 0; b < 6; ++b) bits |= static_cast<uint64_t>(block[2 + b]) << (8 * b);
    for (int i = 0; i < 16; ++i) setAlpha(out[i], pal[(bits >> (3 * i)) & 7]);
}

void DXT_encodeBlock(D3DFORMAT format, const uint32_t in[16], uint8_t* block) {
    if (format == D3DFMT_DXT1) {
        encodeColourBlock(in, true, block);
        return;
    }
    // With `dxt1` false, texels of low alpha also count in the colour fit; their alpha is stored
    // separately in the first 8 bytes.
    encodeColourBlock(in, false, block + 8);
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        for (int i = 0; i < 8; ++i) {
            // Adding 127 rounds to the nearest level: alpha 136 gives 2167 / 255 = 8, which
            // decodes to 136 again.
            int lo = static_cast<int>(((in[2 * i] >> 24) * 15 + 127) / 255);
            int hi = static_cast<int>(((in[2 * i + 1] >> 24) * 15 + 127) / 255);
            block[i] = static_cast<uint8_t>(lo | (hi << 4));
        }
        return;
    }
    encodeAlpha5(in, block);
}

}  // namespace d3d9sim
