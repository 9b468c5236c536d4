// The game audio opened over a "GLOBAL_EFFECTS" bank of short positional tones, one per
// name (sample i is names[i]), written into the test's data tree: what the furniture, door
// and simulation tests hear their sounds through. The test unloads it (AUDIO::UnloadBanks).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/sound/sound_test_support.h"
#include "game/audio/game_audio.h"
#include "platform/kernel/platform_folders.h"

namespace gameaudiotest {

inline void openGameEffects(const std::vector<std::string>& names) {
    const auto [wwb, wsb] = soundtest::positionalToneBank("GLOBAL_EFFECTS", names);
    const std::filesystem::path folder = std::filesystem::path(PLATFORM_getDataRoot()) / "AUDIO";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(tools::writeFile((folder / "GLOBAL_EFFECTS.wwb").string(), wwb));
    ASSERT_TRUE(tools::writeFile((folder / "GLOBAL_EFFECTS.wsb").string(), wsb));
    soundtest::useMemoryDevice();
    AUDIO::Init();
    ASSERT_NE(AUDIO::GetBank(0), nullptr);
}

}  // namespace gameaudiotest
