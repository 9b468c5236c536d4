#include "platform/dsound/wav_file.h"

#include <cstdio>
#include <cstring>

namespace dsound {

namespace {

void put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* at, uint32_t v) {
    put16(at, v & 0xFFFFu);
    put16(at + 2, v >> 16);
}

}  // namespace

std::vector<uint8_t> WAV_encode(const uint8_t* pcm, size_t bytes, uint32_t rate, uint32_t channels,
                                uint32_t bits) {
    const uint32_t blockAlign = channels * bits / 8;
    const auto dataSize = static_cast<uint32_t>(bytes);
    const uint32_t pad = dataSize & 1u;
    std::vector<uint8_t> out(44 + static_cast<size_t>(dataSize) + pad, 0);
    uint8_t* h = out.data();
    std::memcpy(h + 0, "RIFF", 4);
    put32(h + 4, 36 + dataSize + pad);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, channels);
    put32(h + 24, rate);
    put32(h + 28, rate * blockAlign);
    put16(h + 32, blockAlign);
    put16(h + 34, bits);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataSize);
    if (dataSize != 0) std::memcpy(h + 44, pcm, dataSize);
    return out;
}

bool WAV_writeFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

}  // namespace dsound
