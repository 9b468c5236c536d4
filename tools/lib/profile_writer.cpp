/*
 * Lays out a profile file as the block's words, their CRC and the version word; the variant bends
 * one of these steps.
 */
#include "lib/profile_writer.h"

#include "base/text/crc32.h"
#include "lib/byte_writer.h"

#include <bit>

namespace tools {

std::vector<uint8_t> writeProfile(const ProfileBlock& block, ProfileVariant variant) {
    ByteWriter out;
    for (uint32_t word : block) out.u32(word);
    // Taken before the trailer is appended, so it covers the block alone: Version2 changes the
    // last word and the CRC stays correct.
    uint32_t crc = CRC32_compute(out.size(), out.bytes().data());
    if (variant == ProfileVariant::BadCrc) crc += 1;
    out.u32(crc);
    out.u32(variant == ProfileVariant::Version2 ? 2u : 1u);
    std::vector<uint8_t> bytes = out.take();
    if (variant == ProfileVariant::Short) bytes.pop_back();
    if (variant == ProfileVariant::Trailing) bytes.push_back(0);
    return bytes;
}

ProfileBlock emptyProfileBlock() {
    ProfileBlock block{};
    block[0] = 456;
    block[2] = 0xFFFF;
    block[36] = 100;
    block[37] = 100;
    block[40] = 1u | (2u << 16);
    block[41] = std::bit_cast<uint32_t>(0.39f);
    return block;
}

}  // namespace tools
