// Profile files ("SaveGame/<NAME>.dat"): the 42-word block, the CRC-32 of its 168 bytes (the
// reflected 0xEDB88320 register from 0xFFFFFFFF, not inverted) and the version word 1.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tools {

using ProfileBlock = std::array<uint32_t, 42>;

enum class ProfileVariant {
    Good,
    Short,     // cut inside the trailer: 175 bytes
    BadCrc,    // the stored CRC off by one
    Version2,  // a correct CRC, version 2
    Trailing,  // a good file with one byte more after its trailer
};

std::vector<uint8_t> writeProfile(const ProfileBlock& block, ProfileVariant variant = ProfileVariant::Good);

// A block as the profile page fills it: no saved level, no checkpoint, the given settings.
ProfileBlock emptyProfileBlock();

}  // namespace tools
