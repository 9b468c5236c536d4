/*
 * Checks the two bank file images once, up front, so that the small accessors can then read fields
 * by offset without testing anything. SOUND_parseSoundTable follows each offset from the header
 * down to the wave lists and fills its table only if all of them hold; the accessors work on that
 * table and depend on its image staying in memory unchanged. Wave banks go the other way: header
 * first, then the entries, which are copied out into records so the raw bytes are no longer
 * needed. The first fault found ends a parse with a reason in the error buffer.
 */
#include "base/sound/bank_format.h"

#include <cstring>

#include "base/text/string_format.h"
#include "platform/little_endian.h"

namespace {

// Bytes of an alternative before its wave list offsets; also the smallest size one can have.
constexpr uint32_t kAlternativeFixed = 56;
// Bytes of a wave list before its pairs of bank hash and wave index.
constexpr uint32_t kWaveListFixed = 56;
constexpr uint32_t kMinRate = 100;
constexpr uint32_t kMaxRate = 200000;

// Whether count records of recordSize bytes starting at offset lie inside size bytes.
bool fits(uint64_t offset, uint64_t count, uint64_t recordSize, uint64_t size) {
    // Testing offset first keeps size - offset from wrapping. Three 8-byte records at offset 100
    // fit in 124 bytes (24 <= 24) but not in 123. The 64-bit parameters leave room for 32-bit
    // counts times the record sizes used here.
    return offset <= size && count * recordSize <= size - offset;
}

// Returns 0 so that a parser can write the reason and fail in one return statement. A null or
// zero-sized error buffer just drops the text.
int refuse(char* error, size_t errorSize, const char* format, uint32_t a, uint32_t b = 0) {
    if (error != nullptr && errorSize != 0) STRING_snprintf(error, errorSize, format, a, b);
    return 0;
}

// A wave list with at least one wave, all inside the image.
bool validWaveList(const SOUND_TABLE& t, uint32_t offset) {
    if (!fits(offset, 1, kWaveListFixed, t.size)) return false;
    const uint32_t waves = LE_getU32(t.image + offset);
    // An empty list is refused so that wave 0 of an accepted list can be read without a test.
    return waves != 0 && fits(uint64_t{offset} + kWaveListFixed, waves, 8, t.size);
}

}  // namespace

// Checks run from the outside in: header, offset tables, alternatives with their wave lists, then
// sounds. Each count is read only after the bytes holding it are known to be inside the image.
// *table is written only at the end, so a refusal leaves it untouched.
int SOUND_parseSoundTable(const uint8_t* image, uint32_t size, SOUND_TABLE* table, char* error, size_t errorSize) {
    if (image == nullptr || size < SOUND_TABLE_HEADER_SIZE)
        return refuse(error, errorSize, "sound table of %u bytes is shorter than its header", size);
    SOUND_TABLE t{image, size, LE_getU32(image), LE_getU32(image + 4)};
    // Both tables are checked as one block, summed in 64 bits. Two alternatives and three sounds
    // need 48 + 4 x 5 = 68 bytes.
    if (!fits(SOUND_TABLE_HEADER_SIZE, uint64_t{t.alternativeCount} + t.soundCount, 4, size))
        return refuse(error, errorSize, "offset tables of %u and %u entries run past the end", t.alternativeCount,
                      t.soundCount);
    for (uint32_t a = 0; a < t.alternativeCount; ++a) {
        const uint32_t at = LE_getU32(image + SOUND_TABLE_HEADER_SIZE + 4 * a);
        if (!fits(at, 1, kAlternativeFixed, size))
            return refuse(error, errorSize, "alternative %u at %u runs past the end", a, at);
        const uint32_t lists = LE_getU32(image + at + 28);
        if (lists == 0) return refuse(error, errorSize, "alternative %u has no wave list", a);
        // The offset is widened before adding, or one near the top of the 32-bit range would wrap
        // and pass.
        if (!fits(uint64_t{at} + kAlternativeFixed, lists, 4, size))
            return refuse(error, errorSize, "alternative %u: %u wave list offsets run past the end", a, lists);
        for (uint32_t l = 0; l < lists; ++l) {
            const uint32_t listAt = LE_getU32(image + at + kAlternativeFixed + 4 * l);
            if (!validWaveList(t, listAt))
                return refuse(error, errorSize, "alternative %u: wave list at %u is empty or runs past the end", a,
                              listAt);
        }
    }
    // Table B follows table A directly: with two alternatives it starts at 48 + 8 = 56.
    const uint32_t soundTable = SOUND_TABLE_HEADER_SIZE + 4 * t.alternativeCount;
    for (uint32_t s = 0; s < t.soundCount; ++s) {
        const uint32_t at = LE_getU32(image + soundTable + 4 * s);
        // Eight bytes cover the name hash and the count of alternatives.
        if (!fits(at, 1, 8, size)) return refuse(error, errorSize, "sound %u at %u runs past the end", s, at);
        const uint32_t count = LE_getU32(image + at + 4);
        if (count == 0) return refuse(error, errorSize, "sound %u has no alternative", s);
        if (!fits(uint64_t{at} + 8, count, 4, size))
            return refuse(error, errorSize, "sound %u: %u alternatives run past the end", s, count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t index = LE_getU32(image + at + 8 + 4 * i);
            // Sounds hold indices, not offsets. With this bound SOUND_tableAlternative can take
            // the index unchecked.
            if (index >= t.alternativeCount)
                return refuse(error, errorSize, "sound %u names alternative %u, which does not exist", s, index);
        }
    }
    *table = t;
    return 1;
}

// sound must be below soundCount; nothing is checked here. Adding alternativeCount steps over
// table A: with two alternatives, the offset of sound 1 is read at 48 + 4 x 3 = 60.
uint32_t SOUND_tableSoundHash(const SOUND_TABLE* t, uint32_t sound) {
    const uint32_t at = LE_getU32(t->image + SOUND_TABLE_HEADER_SIZE + 4 * (t->alternativeCount + sound));
    return LE_getU32(t->image + at);
}

uint32_t SOUND_tableAlternativeCount(const SOUND_TABLE* t, uint32_t sound) {
    const uint32_t at = LE_getU32(t->image + SOUND_TABLE_HEADER_SIZE + 4 * (t->alternativeCount + sound));
    return LE_getU32(t->image + at + 4);
}

// n must be below SOUND_tableAlternativeCount for the same sound. Index 0 is valid for any
// accepted sound.
uint32_t SOUND_tableAlternativeIndex(const SOUND_TABLE* t, uint32_t sound, uint32_t n) {
    const uint32_t at = LE_getU32(t->image + SOUND_TABLE_HEADER_SIZE + 4 * (t->alternativeCount + sound));
    return LE_getU32(t->image + at + 8 + 4 * n);
}

void SOUND_tableAlternative(const SOUND_TABLE* t, uint32_t alternative, SOUND_ALTERNATIVE* out) {
    const uint8_t* a = t->image + LE_getU32(t->image + SOUND_TABLE_HEADER_SIZE + 4 * alternative);
    out->group = LE_getU32(a + 4);
    out->positional = LE_getU32(a + 12);
    out->noAttenuation = LE_getU32(a + 16);
    // The file holds the volume as a signed value, so the cast keeps the bits: 0xFFFFFF38 becomes
    // -200.
    out->volume = static_cast<int32_t>(LE_getU32(a + 20));
    out->mode3D = LE_getU32(a + 32);
    out->minDistance = LE_getF32(a + 36);
    out->maxDistance = LE_getF32(a + 40);
    out->distanceScale = LE_getF32(a + 44);
    // At least one offset is present, since the parser refuses an alternative with none.
    out->waveListOffset = LE_getU32(a + kAlternativeFixed);
}

// offset counts from the start of the image and must be one the parser has checked, such as
// waveListOffset. It is kept in the result because SOUND_tableWaveRef finds the pairs from it.
void SOUND_tableWaveList(const SOUND_TABLE* t, uint32_t offset, SOUND_WAVELIST* out) {
    const uint8_t* l = t->image + offset;
    out->offset = offset;
    out->waveCount = LE_getU32(l);
    out->pitchDown = LE_getU32(l + 8);
    out->pitchUp = LE_getU32(l + 12);
    out->fadeInMs = LE_getU32(l + 28);
    out->fadeOutMs = LE_getU32(l + 40);
    out->looping = LE_getU32(l + 52);
}

void SOUND_tableWaveRef(const SOUND_TABLE* t, const SOUND_WAVELIST* list, uint32_t n, uint32_t* bankHash,
                        uint32_t* index) {
    // For a list at 200, pair 2 lies at 200 + 56 + 16 = 272. n must be below waveCount.
    const uint8_t* pair = t->image + list->offset + kWaveListFixed + 8 * n;
    *bankHash = LE_getU32(pair);
    *index = LE_getU32(pair + 4);
}

int SOUND_parseWaveBankHeader(const uint8_t* header, uint32_t headerSize, char name[32], uint32_t* waveCount,
                              uint32_t* residentFlag, char* error, size_t errorSize) {
    if (header == nullptr || headerSize < SOUND_WAVEBANK_HEADER_SIZE)
        return refuse(error, errorSize, "wave bank of %u bytes is shorter than its header", headerSize);
    // Without a zero in these 32 bytes, a later strlen on the copied name, as in hashName, would
    // run past its end.
    if (std::memchr(header, 0, 32) == nullptr) return refuse(error, errorSize, "wave bank name is not terminated", 0);
    std::memcpy(name, header, 32);
    *waveCount = LE_getU32(header + 32);
    *residentFlag = LE_getU32(header + 36);
    return 1;
}

// entries points just past the file header, and waves needs room for count records. Parsing stops
// at the first bad entry, so after a refusal waves may be partly filled.
int SOUND_parseWaveEntries(const uint8_t* entries, uint32_t count, uint32_t fileSize, SOUND_WAVE* waves, char* error,
                           size_t errorSize) {
    if (!fits(SOUND_WAVEBANK_HEADER_SIZE, count, SOUND_WAVE_ENTRY_SIZE, fileSize))
        return refuse(error, errorSize, "%u wave entries run past the end of a %u-byte wave bank", count, fileSize);
    // First byte after the entries: 40 + 24 x 2 = 88 for two waves. The check above keeps this sum
    // within the file size.
    const uint32_t dataStart = SOUND_WAVEBANK_HEADER_SIZE + SOUND_WAVE_ENTRY_SIZE * count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = entries + SOUND_WAVE_ENTRY_SIZE * i;
        // The values are in the member order of SOUND_WAVE; reordering that struct would mix up
        // the fields.
        SOUND_WAVE w{LE_getU32(e),      LE_getU32(e + 4),  LE_getU16(e + 8), LE_getU16(e + 10),
                     LE_getU32(e + 12), LE_getU32(e + 16), LE_getU32(e + 20)};
        if ((w.bits != 8 && w.bits != 16) || (w.channels != 1 && w.channels != 2))
            return refuse(error, errorSize, "wave %u: %u-bit PCM is not played", i, w.bits);
        if (w.rate < kMinRate || w.rate > kMaxRate)
            return refuse(error, errorSize, "wave %u: sample rate %u is out of range", i, w.rate);
        // One frame in bytes. 16-bit stereo gives 2 x 2 = 4, so 4412 data bytes pass and 4410 are
        // refused. The format test above guarantees it is not zero.
        const uint32_t blockAlign = w.bits / 8u * w.channels;
        if (w.size == 0 || w.size % blockAlign != 0)
            return refuse(error, errorSize, "wave %u: %u data bytes are not whole frames", i, w.size);
        // Sample data may not overlap the header or the entries, and its last byte must be inside
        // the file.
        if (w.dataOffset < dataStart || !fits(w.dataOffset, 1, w.size, fileSize))
            return refuse(error, errorSize, "wave %u: data at %u lies outside the wave bank", i, w.dataOffset);
        waves[i] = w;
    }
    return 1;
}
