// Effect files for fixtures of the modules that show effects: a small looping effect written by
// the project's .pea writer under a data root, and the particles started over them.
#pragma once

#include "game/effects/particles.h"
#include "game/entities/entity_manager.h"
#include "lib/ini_text_writer.h"
#include "lib/pea_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace effects_test {

inline void plantEffectFile(const std::filesystem::path& root, const std::string& relative) {
    tools::PeaWriter effect;
    effect.group("g").newSystem(4, {{"ENABLED", "1"}}).addpop("POINTEMITTERS", {{"COUNT", "1"}});
    const auto path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(tools::writeTextFile(path.string(), effect.text()));
}

// Effects playing now.
inline int32_t effectsPlaying() {
    return PARTICLES_manager() != nullptr ? PARTICLES_manager()->count : 0;
}

}  // namespace effects_test
