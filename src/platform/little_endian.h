// Little-endian fields of file images and packed records, read and written byte by byte so that
// nothing depends on the host's byte order or on the alignment of the bytes. Every file format
// reader and writer of the program uses these; callers check the length before they read.
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t LE_getU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LE_getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline float LE_getF32(const uint8_t* p) {
    const uint32_t bits = LE_getU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void LE_putU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void LE_putU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void LE_putF32(uint8_t* p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    LE_putU32(p, bits);
}
