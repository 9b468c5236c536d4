// RIFF WAVE encoding of PCM, for the captured mix (and the tools' WAV writer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dsound {

// A canonical 44-byte-header PCM WAV file holding the given bytes (little-endian
// samples, interleaved, bits 8 or 16). Odd data sizes get the RIFF pad byte.
std::vector<uint8_t> WAV_encode(const uint8_t* pcm, size_t bytes, uint32_t rate, uint32_t channels,
                                uint32_t bits);

// Writes bytes to path, replacing the file; false when it cannot be written.
bool WAV_writeFile(const char* path, const std::vector<uint8_t>& bytes);

}  // namespace dsound
