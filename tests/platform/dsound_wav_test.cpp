// WAV files: the device's encoder (used for the captured mix and by the tools)
// and the tools' reader agree, the reader refuses files whose chunks lie, and it
// reads the whole frames of samples that end in a partial one.
#include "platform/dsound/wav_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "lib/wav.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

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

// The file written is what the encoder makes, pad byte included; a disk that cannot take it all
// fails the write and leaves the file that was there whole (or no file, not even the header).
TEST(DsoundWav, AWrittenFileIsTheEncodingAndAFullDiskLeavesNone) {
    const tools::PcmSound sound = tools::makeSine(44100, 2, 4001, 12000, 16);
    test_support::TempFolder temp;
    const std::string path = (temp.path() / "mix.wav").string();
    ASSERT_TRUE(dsound::WAV_writeFile(path.c_str(), sound.data.data(), static_cast<uint32_t>(sound.data.size()),
                                      sound.rate, sound.channels, sound.bits));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(written, tools::encodeWav(sound));
    const std::string fresh = (temp.path() / "fresh.wav").string();
    for (const rlim_t room : {rlim_t{0}, rlim_t{20}, rlim_t{44}, rlim_t{1000}}) {
        for (const std::string& target : {path, fresh}) {
            {
                const test_support::FileSizeLimit full(room);
                EXPECT_FALSE(dsound::WAV_writeFile(target.c_str(), sound.data.data(),
                                                   static_cast<uint32_t>(sound.data.size()), sound.rate, sound.channels,
                                                   sound.bits))
                    << room;
            }
        }
        std::ifstream again(path, std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()),
                  written)
            << room;
        EXPECT_FALSE(std::filesystem::exists(fresh)) << room;
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(temp.path()), std::filesystem::directory_iterator()), 1)
            << room;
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
        {"cut short in the format chunk", [](std::vector<uint8_t>& b) { b.resize(30); }},
        {"cut short in the data chunk's header", [](std::vector<uint8_t>& b) { b.resize(40); }},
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

// Samples that end in a partial frame give the whole frames before it and one warning that says
// what was dropped: a data size that is no whole number of frames, or a file cut short in its
// samples (read as far as it goes).
TEST(DsoundWav, DataEndingInAPartialFrameGivesItsWholeFrames) {
    const tools::PcmSound stereo = tools::makeRamp(22050, 2, 4, 100, 7);  // 16 bytes of data
    const tools::PcmSound mono = tools::makeRamp(22050, 1, 8, -50, 3);    // 16 bytes of data
    struct Case {
        const char* name;
        const tools::PcmSound& sound;
        std::function<void(std::vector<uint8_t>&)> change;
        uint32_t frames;
        std::vector<const char*> warned;  // words the warning holds; none: no warning
    };
    const Case cases[] = {
        {"whole frames", stereo, [](std::vector<uint8_t>&) {}, 4, {}},
        {"a data size of three and a half frames",
         stereo,
         [](std::vector<uint8_t>& b) { put32(b, 40, 14); },
         3,
         {"partial sample frame", "last 2 bytes"}},
        {"cut short inside a sample",
         mono,
         [](std::vector<uint8_t>& b) { b.resize(44 + 9); },
         4,
         {"cut short", "9 of 16 bytes", "partial sample frame", "last 1 byte"}},
        {"cut short between frames",
         mono,
         [](std::vector<uint8_t>& b) { b.resize(44 + 8); },
         4,
         {"cut short", "8 of 16 bytes"}},
        {"a data chunk claiming far more than the file holds",
         stereo,
         [](std::vector<uint8_t>& b) { put32(b, 40, 1001); },
         4,
         {"cut short", "16 of 1001 bytes"}},
    };
    std::string warning = "left from before";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = tools::encodeWav(c.sound);
        c.change(file);
        tools::PcmSound out;
        std::string error;
        ASSERT_TRUE(tools::decodeWav(file, &out, &error, &warning)) << error;
        EXPECT_EQ(out.channels, c.sound.channels);
        ASSERT_EQ(out.frames(), c.frames);
        EXPECT_EQ(out.data.size(), c.frames * c.sound.blockAlign());
        EXPECT_TRUE(std::equal(out.data.begin(), out.data.end(), c.sound.data.begin()));
        if (c.warned.empty()) {
            EXPECT_EQ(warning, "");
        }
        for (const char* word : c.warned) EXPECT_NE(warning.find(word), std::string::npos) << warning;
    }
}

}  // namespace
