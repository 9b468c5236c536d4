#pragma once

// Helpers shared by the sound library tests: bank files written by the tools'
// writers into a fresh folder made the data tree, a library opened without its thread on the memory
// output (mono, 22050 Hz, the rate of the test waves, so played samples compare
// exactly), and a tick that advances the audio clock by one service period and
// runs the service.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "base/files/file.h"
#include "base/sound/library.h"
#include "base/sound/state.h"
#include "base/system/startup.h"
#include "lib/byte_writer.h"
#include "lib/sound_bank_writer.h"
#include "lib/wav.h"
#include "platform/dsound/dsound_sim.h"
#include "platform/kernel/platform_folders.h"

namespace soundtest {

constexpr uint32_t kRate = 22050;
constexpr uint32_t kPoolSize = 16u << 20;

// A one-wave-per-sound description: sound i plays wave i of the bank.
struct SoundSpec {
    std::string name;
    tools::PcmSound pcm;
    tools::SoundAlternative settings;
    tools::WaveList list;
};

inline tools::SoundAlternative unattenuated(uint32_t group = 0) {
    tools::SoundAlternative a;
    a.group = group;
    a.noAttenuation = true;
    return a;
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps two runs of one test (two build folders' ctest at once) apart.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               (std::string("sound_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // Files are reached only inside the data tree: the test's folder is it.
        dataRootBefore_ = PLATFORM_getDataRoot();
        libraryStartedBefore_ = SYS_isInitialised() != 0;
        // The file layer keeps the folder it started in: it starts again in this one.
        FILE_clear();
        ASSERT_TRUE(PLATFORM_setDataRoot(dir_.c_str()));
        FILE_init();
    }

    void TearDown() override {
        SOUND_close();
        // Starting "xSoundThread" starts the base library; the test closes what it started.
        if (!libraryStartedBefore_ && SYS_isInitialised()) SYS_sendShutdown();
        FILE_clear();
        PLATFORM_setDataRoot(dataRootBefore_.c_str());
        std::filesystem::remove_all(dir_);
    }

    void open(uint32_t channels = 1) {
        DSOUND_setOutput(DSOUND_OUTPUT_MEMORY);
        ASSERT_TRUE(DSOUND_setOutputFormat(kRate, channels));
        DSOUND_setCaptureLimit(uint64_t{kRate} * 120);
        SOUND_setEnabled(1);
        SOUND_setThreadless(1);
        SOUND_open(kPoolSize);
        ASSERT_TRUE(SOUND_isOpen());
    }

    // The name the game opens (relative to the data tree) and the host file behind it.
    static std::string path(const std::string& name) { return name; }
    std::string hostPath(const std::string& name) const { return (dir_ / name).string(); }

    // Writes <name>.wwb and <name>.wsb with one sound per SoundSpec; returns the path prefix.
    std::string writeBank(const std::string& name, const std::vector<SoundSpec>& specs, uint32_t streamOnly = 0) {
        std::vector<tools::BankWave> waves;
        tools::SoundTable table;
        for (size_t i = 0; i < specs.size(); ++i) {
            waves.push_back(tools::BankWave{specs[i].pcm, 0, 0});
            tools::SoundAlternative a = specs[i].settings;
            tools::WaveList l = specs[i].list;
            l.waves = {tools::WaveRef{name, static_cast<uint32_t>(i)}};
            a.waveLists = {l};
            table.alternatives.push_back(a);
            table.sounds.push_back(tools::SoundEntry{specs[i].name, {static_cast<uint32_t>(i)}});
        }
        EXPECT_TRUE(tools::writeFile(hostPath(name) + ".wwb", tools::writeWaveBank(name, waves, streamOnly)));
        EXPECT_TRUE(tools::writeFile(hostPath(name) + ".wsb", tools::writeSoundTable(table)));
        return path(name);
    }

    // Advances the clock by ticks service periods, servicing after each.
    static void tick(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            DSOUND_advance(SOUND_SERVICE_MS);
            SOUND_serviceVoices();
        }
    }

    std::filesystem::path dir_;
    std::string dataRootBefore_;
    bool libraryStartedBefore_ = false;
};

// Index of the first non-zero sample at or after from, or the size.
inline size_t firstSound(const std::vector<int16_t>& capture, size_t from = 0) {
    for (size_t i = from; i < capture.size(); ++i) {
        if (capture[i] != 0) return i;
    }
    return capture.size();
}

// A bank pair of short positional tones, one sound per name ({.wwb bytes, .wsb bytes}), for
// fixtures that write their own data tree.
inline std::pair<std::vector<uint8_t>, std::vector<uint8_t>> positionalToneBank(const std::string& bank,
                                                                                const std::vector<std::string>& names) {
    std::vector<tools::BankWave> waves;
    for (size_t i = 0; i < names.size(); ++i) {
        waves.push_back(
            tools::BankWave{tools::makeSine(kRate, 1, kRate / 10, 8000, 25 + static_cast<uint32_t>(i)), 0, 0});
    }
    tools::SoundAlternative positional;
    positional.positional = true;
    return {tools::writeWaveBank(bank, waves),
            tools::writeSoundTable(tools::soundTableForWaves(bank, names, positional, tools::WaveList{}))};
}

// The next sound library opens on the memory output without its thread.
inline void useMemoryDevice() {
    DSOUND_setOutput(DSOUND_OUTPUT_MEMORY);
    SOUND_setEnabled(1);
    SOUND_setThreadless(1);
}

// Where each active voice plays (a plain voice keeps the origin).
inline std::vector<std::array<float, 3>> activeVoicePositions() {
    std::vector<std::array<float, 3>> at;
    if (g_sound.voices == nullptr) return at;
    for (int i = 0; i < SOUND_VOICES; ++i) {
        const SOUND_VOICE& v = g_sound.voices[i];
        if (v.active) at.push_back({v.position[0], v.position[1], v.position[2]});
    }
    return at;
}

inline int peakOf(const std::vector<int16_t>& capture, size_t from, size_t to) {
    int best = 0;
    for (size_t i = from; i < std::min(to, capture.size()); ++i) best = std::max(best, std::abs(int{capture[i]}));
    return best;
}

}  // namespace soundtest
