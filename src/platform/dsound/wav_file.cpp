/*
 * Builds the 44-byte PCM header in memory and passes it with the samples and any pad byte to one
 * save call, whose error code becomes the result.
 */
#include "platform/dsound/wav_file.h"

#include "platform/kernel/files.h"
#include "platform/little_endian.h"

#include <cstring>

namespace dsound {

void WAV_writeHeader(uint8_t* h, uint32_t dataBytes, uint32_t rate, uint32_t channels, uint32_t bits) {
    // Bytes per frame: 2 channels of 16 bits give 4.
    const uint32_t blockAlign = channels * bits / 8;
    std::memcpy(h + 0, "RIFF", 4);
    // Counts all after the first 8 bytes, pad included: 5 data bytes give 36 + 5 + 1 = 42, while
    // the data chunk's own size stays 5.
    LE_putU32(h + 4, 36 + dataBytes + (dataBytes & 1u));
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    LE_putU32(h + 16, 16);
    LE_putU16(h + 20, 1);  // PCM
    LE_putU16(h + 22, channels);
    LE_putU32(h + 24, rate);
    LE_putU32(h + 28, rate * blockAlign);
    LE_putU16(h + 32, blockAlign);
    LE_putU16(h + 34, bits);
    std::memcpy(h + 36, "data", 4);
    LE_putU32(h + 40, dataBytes);
}

bool WAV_writeFile(const char* path, const uint8_t* pcm, uint32_t bytes, uint32_t rate, uint32_t channels,
                   uint32_t bits, int* failure) {
    uint8_t header[WAV_HEADER_SIZE];
    WAV_writeHeader(header, bytes, rate, channels, bits);
    const uint8_t pad = 0;
    // The pad piece has length 0 for even data.
    const PLATFORM_FilePiece pieces[] = {{header, sizeof header}, {pcm, bytes}, {&pad, bytes & 1u}};
    const int problem = PLATFORM_saveHostFile(path, pieces, 3);
    if (failure != nullptr) *failure = problem;
    return problem == 0;
}

}  // namespace dsound
