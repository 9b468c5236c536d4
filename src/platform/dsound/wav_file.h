// RIFF WAVE files of PCM, for the captured mix (and the tools' WAV writer).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dsound {

// A canonical PCM WAV file is this header, the data and, for an odd data size,
// one pad byte.
constexpr size_t WAV_HEADER_SIZE = 44;

// Fills the 44-byte header for dataBytes of interleaved little-endian PCM.
void WAV_writeHeader(uint8_t* header, uint32_t dataBytes, uint32_t rate, uint32_t channels, uint32_t bits);

// Writes a whole WAV file, replacing it; false when it cannot be written (and then the errno of
// the failure in *failure, when given).
bool WAV_writeFile(const char* path, const uint8_t* pcm, uint32_t bytes, uint32_t rate, uint32_t channels,
                   uint32_t bits, int* failure = nullptr);

}  // namespace dsound
