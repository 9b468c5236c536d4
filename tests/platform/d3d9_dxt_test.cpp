// The DXT block codec: encoding then decoding stays close, transparency survives in DXT1,
// and colours exact in 5-6-5 come back exact.
#include "platform/d3d9/dxt.h"

#include <gtest/gtest.h>

#include <cstdlib>

using d3d9sim::DXT_decodeBlock;
using d3d9sim::DXT_encodeBlock;

namespace {

int channelError(uint32_t a, uint32_t b, int shift) {
    return std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
}

}  // namespace

TEST(DxtCodec, RoundTripOfFourStepRampsStaysClose) {
    // Four levels on a line sit on the four palette entries, so only 5-6-5 rounding remains.
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
        uint32_t in[16], out[16];
        for (int i = 0; i < 16; ++i) {
            const uint32_t t = static_cast<uint32_t>(i % 4) * 80;
            in[i] = (format == D3DFMT_DXT1 ? 0xFF000000u : (255u - t) << 24) | (t << 16) | ((t / 2) << 8) | 0x40;
        }
        uint8_t block[16];
        DXT_encodeBlock(format, in, block);
        DXT_decodeBlock(format, block, out);
        for (int i = 0; i < 16; ++i) {
            for (int shift : {0, 8, 16}) EXPECT_LE(channelError(in[i], out[i], shift), 8) << format << " " << i;
            EXPECT_LE(channelError(in[i], out[i], 24), format == D3DFMT_DXT3 ? 9 : 20) << format << " " << i;
        }
    }
}

TEST(DxtCodec, Dxt1KeepsTransparencyAndExactColours) {
    uint32_t in[16], out[16];
    for (int i = 0; i < 16; ++i) in[i] = i % 3 == 0 ? 0x00000000u : 0xFF08FF08u;  // exact in 5-6-5
    uint8_t block[8];
    DXT_encodeBlock(D3DFMT_DXT1, in, block);
    DXT_decodeBlock(D3DFMT_DXT1, block, out);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], i % 3 == 0 ? 0x00000000u : 0xFF08FF08u) << i;
}
