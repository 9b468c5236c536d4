// The bank file readers: what the writers produce reads back field by field, and
// every count, offset and index that points outside the file is refused.
#include "base/sound/bank_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/sound_bank_writer.h"
#include "platform/little_endian.h"

namespace {

// Indexing the last of the four bytes makes at() check the whole field: if any part lies beyond
// the vector it throws std::out_of_range instead of writing outside the image. The -3 then steps
// back to the first byte, so put32(b, 48, v) checks byte 51 and writes bytes 48 to 51.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    LE_putU32(&b.at(at + 3) - 3, v);
}

// Has the same end-of-field check as put32, so following a wrong offset from the image throws
// rather than reading past the vector.
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return LE_getU32(&b.at(at + 3) - 3);
}

// Two sounds over three alternatives; the second sound chooses between two.
tools::SoundTable sampleTable() {
    tools::SoundTable t;
    tools::SoundAlternative a;
    a.group = 3;
    a.positional = true;
    a.volume = -250;
    a.mode3D = 1;
    a.minDistance = 2.5f;
    a.maxDistance = 40.0f;
    a.distanceScale = 1.5f;
    tools::WaveList l;
    l.waves = {{"FX", 0}, {"FX", 2}};
    l.pitchDown = 30;
    l.pitchUp = 60;
    l.fadeInMs = 100;
    l.fadeOutMs = 250;
    l.looping = true;
    // Two lists give this alternative a second list offset, which the refusal test overwrites at
    // alt0 + 60.
    a.waveLists = {l, l};
    t.alternatives.push_back(a);
    tools::SoundAlternative b;
    b.noAttenuation = true;
    b.waveLists = {tools::WaveList{{{"OTHER", 7}}, 0, 0, 0, 0, false}};
    t.alternatives.push_back(b);
    t.alternatives.push_back(b);
    t.sounds.push_back({"Door", {0}});
    // Sounds name their alternatives by position in t.alternatives, so the highest valid index
    // here is 2. The refusal test stores 3, the first value out of range.
    t.sounds.push_back({"Shot", {1, 2}});
    return t;
}

// The error buffer starts as an empty string, so a non-empty reason can only come from the parser.
// The parsed table itself is dropped; callers get the verdict and the reason.
bool parses(const std::vector<uint8_t>& image, std::string* reason = nullptr) {
    SOUND_TABLE table{};
    char error[160] = "";
    const int ok =
        SOUND_parseSoundTable(image.data(), static_cast<uint32_t>(image.size()), &table, error, sizeof error);
    if (reason) *reason = error;
    return ok != 0;
}

TEST(SoundBankFormat, WrittenTableReadsBack) {
    const std::vector<uint8_t> image = tools::writeSoundTable(sampleTable());
    SOUND_TABLE t{};
    ASSERT_EQ(SOUND_parseSoundTable(image.data(), static_cast<uint32_t>(image.size()), &t, nullptr, 0), 1);
    EXPECT_EQ(t.alternativeCount, 3u);
    EXPECT_EQ(t.soundCount, 2u);
    EXPECT_EQ(SOUND_tableSoundHash(&t, 1), tools::soundNameHash("Shot"));
    EXPECT_NE(tools::soundNameHash("Shot"), tools::soundNameHash("shot"));  // names keep their case
    EXPECT_EQ(SOUND_tableAlternativeCount(&t, 1), 2u);
    EXPECT_EQ(SOUND_tableAlternativeIndex(&t, 1, 1), 2u);

    SOUND_ALTERNATIVE a{};
    SOUND_tableAlternative(&t, 0, &a);
    EXPECT_EQ(a.group, 3u);
    EXPECT_EQ(a.positional, 1u);
    EXPECT_EQ(a.noAttenuation, 0u);
    EXPECT_EQ(a.volume, -250);
    EXPECT_EQ(a.mode3D, 1u);
    // Exact comparison works for these floats because 2.5, 40 and 1.5 have exact binary forms.
    EXPECT_EQ(a.minDistance, 2.5f);
    EXPECT_EQ(a.maxDistance, 40.0f);
    EXPECT_EQ(a.distanceScale, 1.5f);
    SOUND_WAVELIST l{};
    SOUND_tableWaveList(&t, a.waveListOffset, &l);
    EXPECT_EQ(l.waveCount, 2u);
    EXPECT_EQ(l.pitchDown, 30u);
    EXPECT_EQ(l.pitchUp, 60u);
    EXPECT_EQ(l.fadeInMs, 100u);
    EXPECT_EQ(l.fadeOutMs, 250u);
    EXPECT_EQ(l.looping, 1u);
    uint32_t bank = 0;
    uint32_t index = 0;
    // Asks for the second pair of the list, {"FX", 2}. The bank comes back as the hash of its
    // name, not as text.
    SOUND_tableWaveRef(&t, &l, 1, &bank, &index);
    EXPECT_EQ(bank, tools::soundNameHash("FX"));
    EXPECT_EQ(index, 2u);
}

TEST(SoundBankFormat, TableWithBadCountsOffsetsOrIndicesIsRefused) {
    const std::vector<uint8_t> good = tools::writeSoundTable(sampleTable());
    // Positions are read from the good image, because records are reached through offset tables.
    // The first table starts at 48, and its first entry leads to alternative 0.
    const uint32_t alt0 = get32(good, 48);
    // Three alternative offsets of 4 bytes come before the sound offsets, so the offset of sound 1
    // is at 48 + 12 + 4 = 64.
    const uint32_t sound1 = get32(good, 48 + 4 * 3 + 4);
    const uint32_t list0 = get32(good, alt0 + 56);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> corrupt;
    };
    // Several values wrap in 32-bit arithmetic: 0x40000000 offsets of 4 bytes and 0x20000000 pairs
    // of 8 bytes both come to 2^32, which is 0 in a uint32_t and would seem to fit. The
    // alternative offset of size - 8 starts inside the file but leaves only 8 bytes for the
    // record, so checking the start alone is not enough.
    const Case cases[] = {
        {"shorter than the header", [](std::vector<uint8_t>& b) { b.resize(40); }},
        {"alternative count past the end", [](std::vector<uint8_t>& b) { put32(b, 0, 0x40000000); }},
        {"sound count past the end", [](std::vector<uint8_t>& b) { put32(b, 4, 0xFFFFFFFF); }},
        {"alternative offset past the end",
         [&](std::vector<uint8_t>& b) { put32(b, 48, static_cast<uint32_t>(b.size() - 8)); }},
        {"no wave list", [&](std::vector<uint8_t>& b) { put32(b, alt0 + 28, 0); }},
        {"wave list offsets past the end", [&](std::vector<uint8_t>& b) { put32(b, alt0 + 28, 0x10000000); }},
        {"wave list offset past the end", [&](std::vector<uint8_t>& b) { put32(b, alt0 + 60, 0xFFFFFFF0); }},
        {"empty wave list", [&](std::vector<uint8_t>& b) { put32(b, list0, 0); }},
        {"wave pairs past the end", [&](std::vector<uint8_t>& b) { put32(b, list0, 0x20000000); }},
        {"sound offset past the end", [&](std::vector<uint8_t>& b) { put32(b, 48 + 12, 0x7FFFFFFF); }},
        {"sound without alternatives", [&](std::vector<uint8_t>& b) { put32(b, sound1 + 4, 0); }},
        {"alternatives past the end", [&](std::vector<uint8_t>& b) { put32(b, sound1 + 4, 0x3FFFFFFF); }},
        {"alternative index out of range", [&](std::vector<uint8_t>& b) { put32(b, sound1 + 12, 3); }},
        {"cut inside the last wave list", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
    };
    // The untouched image has to parse first; otherwise the refusals below would prove nothing
    // about the damage.
    ASSERT_TRUE(parses(good));
    for (const Case& c : cases) {
        // Each case gets a fresh copy, so damage does not add up from one case to the next.
        std::vector<uint8_t> bad = good;
        c.corrupt(bad);
        std::string reason;
        EXPECT_FALSE(parses(bad, &reason)) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
    }
}

// Both waves hold 200 bytes of 16-bit samples: 100 mono frames of 2 bytes and 50 stereo frames of
// 4 bytes. Only the first has a loop.
std::vector<uint8_t> sampleWaveBank() {
    tools::BankWave mono{tools::makeRamp(22050, 1, 100, 0, 10), 4, 8};
    tools::BankWave stereo{tools::makeConstant(11025, 2, 50, 7), 0, 0};
    return tools::writeWaveBank("FX", {mono, stereo});
}

// Runs the two parsers in the order a file needs: the header gives the count that the entry parser
// takes. If the header is refused, the entries at offset 40 are not touched and the reason stays
// the header's.
bool wavesParse(const std::vector<uint8_t>& file, std::string* reason = nullptr) {
    char name[32];
    uint32_t count = 0;
    uint32_t resident = 0;
    char error[160] = "";
    bool ok = SOUND_parseWaveBankHeader(file.data(), static_cast<uint32_t>(file.size()), name, &count, &resident, error,
                                        sizeof error) != 0;
    std::vector<SOUND_WAVE> waves(4);
    if (ok && count <= waves.size()) {
        ok = SOUND_parseWaveEntries(file.data() + 40, count, static_cast<uint32_t>(file.size()), waves.data(), error,
                                    sizeof error) != 0;
    } else if (ok) {
        ok = SOUND_parseWaveEntries(file.data() + 40, count, static_cast<uint32_t>(file.size()), nullptr, error,
                                    sizeof error) != 0;
    }
    if (reason) *reason = error;
    return ok;
}

TEST(SoundBankFormat, WrittenWaveBankReadsBack) {
    const std::vector<uint8_t> file = sampleWaveBank();
    char name[32];
    uint32_t count = 0;
    // Starts at 1 so that the 0 expected below must have been written by the parser.
    uint32_t resident = 1;
    ASSERT_EQ(
        SOUND_parseWaveBankHeader(file.data(), static_cast<uint32_t>(file.size()), name, &count, &resident, nullptr, 0),
        1);
    EXPECT_STREQ(name, "FX");
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(resident, 0u);
    SOUND_WAVE waves[2];
    ASSERT_EQ(SOUND_parseWaveEntries(file.data() + 40, 2, static_cast<uint32_t>(file.size()), waves, nullptr, 0), 1);
    EXPECT_EQ(waves[0].rate, 22050u);
    EXPECT_EQ(waves[0].bits, 16);
    EXPECT_EQ(waves[0].channels, 1);
    EXPECT_EQ(waves[0].size, 200u);
    EXPECT_EQ(waves[0].loopStart, 4u);
    EXPECT_EQ(waves[0].loopLength, 8u);
    EXPECT_EQ(waves[1].channels, 2);
    EXPECT_EQ(waves[1].size, 200u);
    // dataOffset counts from the start of the file. Samples are 2 bytes, so + 2 is the low byte of
    // the ramp's second value, 10.
    EXPECT_EQ(file[waves[0].dataOffset + 2], 10);  // the ramp's second sample
    EXPECT_EQ(file[waves[1].dataOffset], 7);
}

TEST(SoundBankFormat, WaveBankWithBadEntriesIsRefused) {
    const std::vector<uint8_t> good = sampleWaveBank();
    // Entries start at 40 and take 24 bytes each. Damaging the second one shows that checking goes
    // on past the first.
    const size_t e1 = 40 + 24;  // the second entry
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> corrupt;
    };
    // An entry count of 0x0AAAAAAA times 24 is 0xFFFFFFF0, and adding the 40 header bytes wraps a
    // 32-bit sum to 24. A size of 198 is 49.5 stereo frames of 4 bytes, whereas 0xFFFFFFFC divides
    // evenly by 4 and so has to be caught by the bounds check. A data offset of 8 lies before the
    // end of the entries at 88.
    const Case cases[] = {
        {"shorter than the header", [](std::vector<uint8_t>& b) { b.resize(39); }},
        {"name without terminator", [](std::vector<uint8_t>& b) { std::memset(b.data(), 'A', 32); }},
        {"entries past the end", [](std::vector<uint8_t>& b) { put32(b, 32, 0x0AAAAAAA); }},
        {"24-bit samples", [&](std::vector<uint8_t>& b) { b[e1 + 8] = 24; }},
        {"three channels", [&](std::vector<uint8_t>& b) { b[e1 + 10] = 3; }},
        {"rate 50", [&](std::vector<uint8_t>& b) { put32(b, e1 + 4, 50); }},
        {"no data", [&](std::vector<uint8_t>& b) { put32(b, e1 + 12, 0); }},
        {"half a frame", [&](std::vector<uint8_t>& b) { put32(b, e1 + 12, 198); }},
        {"data past the end", [&](std::vector<uint8_t>& b) { put32(b, e1 + 12, 0xFFFFFFFC); }},
        {"data inside the entries", [&](std::vector<uint8_t>& b) { put32(b, e1, 8); }},
        {"file cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 4); }},
    };
    ASSERT_TRUE(wavesParse(good));
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        c.corrupt(bad);
        std::string reason;
        EXPECT_FALSE(wavesParse(bad, &reason)) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
    }
}

}  // namespace
