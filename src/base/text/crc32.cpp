/*
 * Computes the CRC one byte at a time through a table built at compile time; CRC32_compute is
 * CRC32_update begun from the start value.
 */
#include "base/text/crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();

}  // namespace

uint32_t CRC32_compute(size_t length, const void* data) {
    return CRC32_update(0xFFFFFFFFu, length, data);
}

uint32_t CRC32_update(uint32_t crc, size_t length, const void* data) {
    // Null data gives crc back unchanged, whatever the length.
    if (data == nullptr) return crc;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The low byte of crc picks the entry.
    for (size_t i = 0; i < length; ++i) crc = kTable[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}
