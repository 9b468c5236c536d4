// The two sound bank files, validated and read field by field. A ".wsb" image is
// kept read-only; after SOUND_parseSoundTable accepts it, every accessor below
// reads inside it. Wave entries of a ".wwb" are parsed into SOUND_WAVE records.
//
// ".wsb": N (alternatives, table A) at 0, M (sounds, table B) at 4, 40 bytes not
// read, then N and M offsets from the start of the file. A sound: name hash, count
// c, c indices into table A. An alternative: group +4, positional +12,
// no-attenuation +16, volume +20, wave list count k +28, 3D mode +32, minimum and
// maximum distance +36 +40, distance scale +44, k wave list offsets from +56. A
// wave list: count w +0, pitch down +8 and up +12, fade-in +28, fade-out +40,
// looping +52, w pairs {wave bank name hash, wave index} from +56.
//
// ".wwb": bank name (32 bytes, zero-terminated) at 0, wave count n at 32, resident
// flag at 36 (non-zero: streamed only), n 24-byte entries from 40, wave data.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t SOUND_TABLE_HEADER_SIZE = 48;
constexpr uint32_t SOUND_WAVEBANK_HEADER_SIZE = 40;
constexpr uint32_t SOUND_WAVE_ENTRY_SIZE = 24;

struct SOUND_TABLE {
    const uint8_t* image;
    uint32_t size;
    uint32_t alternativeCount;
    uint32_t soundCount;
};

struct SOUND_ALTERNATIVE {
    uint32_t group;
    uint32_t positional;
    uint32_t noAttenuation;
    int32_t volume;
    uint32_t mode3D;
    float minDistance;
    float maxDistance;
    float distanceScale;
    uint32_t waveListOffset;  // the first wave list: the one played
};

struct SOUND_WAVELIST {
    uint32_t offset;
    uint32_t waveCount;
    uint32_t pitchDown;
    uint32_t pitchUp;
    uint32_t fadeInMs;
    uint32_t fadeOutMs;
    uint32_t looping;
};

struct SOUND_WAVE {
    uint32_t dataOffset;  // from the start of the .wwb file
    uint32_t rate;
    uint16_t bits;
    uint16_t channels;
    uint32_t size;
    uint32_t loopStart;
    uint32_t loopLength;
};

// Accepts an image only when every count, offset and index lies inside it and every
// sound, alternative and wave list has at least one entry. On refusal, error holds
// the reason. Returns 1 when accepted.
int SOUND_parseSoundTable(const uint8_t* image, uint32_t size, SOUND_TABLE* table, char* error, size_t errorSize);

uint32_t SOUND_tableSoundHash(const SOUND_TABLE* table, uint32_t sound);
uint32_t SOUND_tableAlternativeCount(const SOUND_TABLE* table, uint32_t sound);
uint32_t SOUND_tableAlternativeIndex(const SOUND_TABLE* table, uint32_t sound, uint32_t n);
void SOUND_tableAlternative(const SOUND_TABLE* table, uint32_t alternative, SOUND_ALTERNATIVE* out);
void SOUND_tableWaveList(const SOUND_TABLE* table, uint32_t offset, SOUND_WAVELIST* out);
void SOUND_tableWaveRef(const SOUND_TABLE* table, const SOUND_WAVELIST* list, uint32_t n, uint32_t* bankHash,
                        uint32_t* index);

// The 40-byte header of a ".wwb" (headerSize bytes available). name gets the bank name.
int SOUND_parseWaveBankHeader(const uint8_t* header, uint32_t headerSize, char name[32], uint32_t* waveCount,
                              uint32_t* residentFlag, char* error, size_t errorSize);
// count entries (24 bytes each) of a file of fileSize bytes: formats PCM 8/16-bit,
// 1-2 channels, rates 100-200000, whole frames, data after the entries and inside
// the file. Returns 1 when all are valid.
int SOUND_parseWaveEntries(const uint8_t* entries, uint32_t count, uint32_t fileSize, SOUND_WAVE* waves, char* error,
                           size_t errorSize);
