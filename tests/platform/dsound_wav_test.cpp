// WAV files: the device's encoder (used for the captured mix and by the tools)
// and the tools' reader agree, and the reader refuses files whose chunks lie.
#include "platform/dsound/wav_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/wav.h"

namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

TEST(DsoundWav, EncodedSoundsReadBackWithTheirFormat) {
    tools::PcmSound eightBit;
    eightBit.rate = 8000;
    eightBit.bits = 8;
    eightBit.data = {0, 128, 255};  // odd length: the file gets a pad byte
    const tools::PcmSound cases[] = {
        tools::makeRamp(22050, 1, 30, -5, 1000),
        tools::makeSine(44100, 2, 64, 12000, 16),
        eightBit,
    };
    for (const tools::PcmSound& in : cases) {
        const std::vector<uint8_t> file = tools::encodeWav(in);
        EXPECT_EQ(file.size(), 44 + in.data.size() + (in.data.size() & 1));
        tools::PcmSound out;
        std::string error;
        ASSERT_TRUE(tools::decodeWav(file, &out, &error)) << error;
        EXPECT_EQ(out.rate, in.rate);
        EXPECT_EQ(out.channels, in.channels);
        EXPECT_EQ(out.bits, in.bits);
        EXPECT_EQ(out.data, in.data);
    }
}

TEST(DsoundWav, ReaderSkipsUnknownChunksAndRefusesLies) {
    const tools::PcmSound sound = tools::makeConstant(11025, 1, 8, 77);
    std::vector<uint8_t> file = tools::encodeWav(sound);
    // A "LIST" chunk of 3 bytes (padded to 4) before the data chunk.
    const std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    file.insert(file.begin() + 36, list.begin(), list.end());
    put32(file, 4, static_cast<uint32_t>(file.size() - 8));
    tools::PcmSound out;
    std::string error;
    ASSERT_TRUE(tools::decodeWav(file, &out, &error)) << error;
    EXPECT_EQ(tools::samples16(out), std::vector<int16_t>(8, 77));

    const std::vector<uint8_t> good = tools::encodeWav(sound);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> corrupt;
    };
    const Case cases[] = {
        {"not RIFF", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"data chunk past the end", [](std::vector<uint8_t>& b) { put32(b, 40, 1000); }},
        {"format chunk past the end", [](std::vector<uint8_t>& b) { put32(b, 16, 0xFFFFFFF0); }},
        {"float samples", [](std::vector<uint8_t>& b) { b[20] = 3; }},
        {"24 bits", [](std::vector<uint8_t>& b) { b[34] = 24; }},
        {"block align wrong", [](std::vector<uint8_t>& b) { b[32] = 4; }},
        {"no data chunk", [](std::vector<uint8_t>& b) { b.resize(36); }},
        {"too short", [](std::vector<uint8_t>& b) { b.resize(10); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        c.corrupt(bad);
        EXPECT_FALSE(tools::decodeWav(bad, &out, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

}  // namespace
