// Writer of "collis.ini", the collision material table: one section per
// material, each key line written only when the material sets it. Keys, flag
// names and choice names are the readable texts of the ids the reader compares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// A particle effect line: the effect's name, a second name the reader keeps
// unused, and the instance count (the reader's default when absent).
struct CollisParticle {
    std::string name;
    std::string second;
    std::optional<int32_t> instances;
};

struct CollisMaterial {
    std::string name;
    std::optional<float> staticFriction;
    std::optional<float> dynamicFriction;
    std::optional<float> rollingResistance;
    // "camera", "cover", "bullet", "player"; written when not empty.
    std::vector<std::string> flags;
    std::optional<int32_t> collisionOpacity;
    std::optional<CollisParticle> bulletParticle;
    // The impact sound bank and its 1 to 5 samples; written when samples are given.
    std::string bulletSoundBank;
    std::vector<std::string> bulletSounds;
    std::string bulletDecal;
    std::optional<int32_t> ricochetChance;
    std::string ricochetReact;  // "none", "reflect", "through", "ping90"
    std::optional<CollisParticle> footstepParticle;
    std::string footstepSoundBank;
    std::string footstepSound;
    std::string type;  // "solid", "soft", "liquid"
};

std::string writeCollisIni(const std::vector<CollisMaterial>& materials);

// The materials of the sample data tree: "DEFAULT"-like stone first, then
// wood, metal, glass, "WATER" and "MOVING".
std::vector<CollisMaterial> sampleCollisMaterials();

// Seed files for the reader's fuzz target: {file name, text}.
std::vector<std::pair<std::string, std::string>> collisIniFuzzSeeds();

}  // namespace tools
