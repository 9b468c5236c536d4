// Fuzzes the sound bank readers: the input is read as a ".wsb" sound table and as a
// ".wwb" wave bank (resident: the whole image; streamed: the header and entries of
// a file of that size). Whatever a reader accepts is then walked through every
// accessor the library uses, which must stay inside the image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/sound/bank_format.h"

namespace {

uint32_t walkTable(const SOUND_TABLE& t) {
    uint32_t sum = 0;
    for (uint32_t s = 0; s < t.soundCount; ++s) {
        sum += SOUND_tableSoundHash(&t, s);
        const uint32_t count = SOUND_tableAlternativeCount(&t, s);
        for (uint32_t i = 0; i < count; ++i) {
            SOUND_ALTERNATIVE a;
            SOUND_tableAlternative(&t, SOUND_tableAlternativeIndex(&t, s, i), &a);
            SOUND_WAVELIST l;
            SOUND_tableWaveList(&t, a.waveListOffset, &l);
            for (uint32_t w = 0; w < l.waveCount; ++w) {
                uint32_t bank = 0;
                uint32_t index = 0;
                SOUND_tableWaveRef(&t, &l, w, &bank, &index);
                sum += bank ^ index;
            }
        }
    }
    return sum;
}

uint32_t readWaves(const uint8_t* data, uint32_t size) {
    char name[32];
    uint32_t count = 0;
    uint32_t resident = 0;
    if (!SOUND_parseWaveBankHeader(data, size, name, &count, &resident, nullptr, 0)) return 0;
    if (uint64_t{SOUND_WAVEBANK_HEADER_SIZE} + uint64_t{SOUND_WAVE_ENTRY_SIZE} * count > size) return 0;
    std::vector<SOUND_WAVE> waves(count);
    if (!SOUND_parseWaveEntries(data + SOUND_WAVEBANK_HEADER_SIZE, count, size, waves.data(), nullptr, 0)) return 0;
    uint32_t sum = 0;
    for (const SOUND_WAVE& w : waves) {
        // Accepted waves lie inside the file: read their first and last byte.
        sum += data[w.dataOffset] + data[w.dataOffset + w.size - 1];
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    const auto n = static_cast<uint32_t>(size);
    // A copy of exactly the input's length, so reading past it is caught.
    std::vector<uint8_t> image(data, data + size);
    volatile uint32_t sink = 0;
    SOUND_TABLE table{};
    char error[160];
    if (SOUND_parseSoundTable(image.data(), n, &table, error, sizeof error)) sink = sink + walkTable(table);
    sink = sink + readWaves(image.data(), n);
    return 0;
}
