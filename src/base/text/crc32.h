// CRC-32 of the profile and save files: the reflected polynomial 0xEDB88320, start value
// 0xFFFFFFFF and no final inversion (the usual CRC-32 is the bitwise NOT of this value).
#pragma once

#include <cstddef>
#include <cstdint>

// A length of 0 gives 0xFFFFFFFF.
uint32_t CRC32_compute(size_t length, const void* data);
// Continues from crc over more bytes; CRC32_update(CRC32_compute(a), b) equals the CRC of a then b.
uint32_t CRC32_update(uint32_t crc, size_t length, const void* data);
