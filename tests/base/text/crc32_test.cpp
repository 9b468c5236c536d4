/*
 * Checks the CRC-32 routines against known values and against themselves in pieces. The result is
 * the raw register, so callers invert it to get the usual CRC-32.
 */
#include "base/text/crc32.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Crc32, KnownValuesWithoutFinalInversion) {
    EXPECT_EQ(CRC32_compute(3, "abc"), 0xCADBBE3Du);
    EXPECT_EQ(~CRC32_compute(3, "abc"), 0x352441C2u);        // the usual CRC-32 of "abc"
    EXPECT_EQ(~CRC32_compute(9, "123456789"), 0xCBF43926u);  // the standard check value
    EXPECT_EQ(CRC32_compute(0, "abc"), 0xFFFFFFFFu);
    const unsigned char zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(~CRC32_compute(4, zeros), 0x2144DF1Cu);
}

TEST(Crc32, UpdateContinuesAcrossPieces) {
    const char* text = "a 168-byte block is followed by its CRC";
    size_t length = std::strlen(text);
    uint32_t whole = CRC32_compute(length, text);
    // Both ends matter: at split 0 the update starts from 0xFFFFFFFF, and at the full length it
    // adds no bytes.
    for (size_t split = 0; split <= length; ++split) {
        EXPECT_EQ(CRC32_update(CRC32_compute(split, text), length - split, text + split), whole) << split;
    }
}

}  // namespace
