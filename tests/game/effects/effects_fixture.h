// The game's particle effects over a file tree of .pea files and a particles.ini written by the
// project's writers, with the level flags of a level being loaded.
#pragma once

#include "base/maths/random.h"
#include "game/effects/particles.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_flags.h"
#include "game/particles/pe_render.h"
#include "lib/particles_ini_writer.h"
#include "lib/pea_writer.h"
#include "lm/resources/lm_texture_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace effects_test {

// A looping emitter that makes a particle a frame for ever; a self-destruct time makes it
// timed (its time left then counts the frames it was advanced by).
inline tools::PeaWriter loopingEffect(const char* emitterName = "flame", float selfDestruct = 0.0f) {
    tools::PeaWriter w;
    w.group("g").newSystem(20, {{"ENABLED", "1"}, {"NAME", emitterName}});
    if (selfDestruct > 0.0f) w.selfDestruct(selfDestruct);
    w.addpop("POINTEMITTERS", {{"COUNT", "1"}, {"FRAMECOMP", "0"}, {"LIFESPAN", "1000"}});
    return w;
}

class EffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        lmtest::startFileLayerOn(folder.path());
        RAND_seed(85);
        LEVEL_FLAGS.store(LEVEL_FLAG_LOADING);
    }
    void TearDown() override {
        PE_setVertexSink(nullptr);
        PARTICLES_shutdown();
        LEVEL_FLAGS.store(0);
        lmtest::stopFileLayer();
    }

    void plant(const std::string& relative, const std::string& text) const {
        const auto path = folder / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    void plantEffect(const std::string& relative, const tools::PeaWriter& writer) const {
        plant(relative, writer.text());
    }
    void start(const tools::ParticlesIniWriter& ini = tools::ParticlesIniWriter{}) {
        plant("particles.ini", ini.text());
        ASSERT_EQ(PARTICLES_init("particles.ini"), 1);
        // Drawing goes nowhere: there is no rendering engine.
        static const PE_VertexSink sink{[](void*, uint32_t, int32_t, LM_Camera*, const PE_VERTEX*, uint32_t) {},
                                        nullptr};
        PE_setVertexSink(&sink);
    }

    test_support::TempFolder folder;
};

}  // namespace effects_test
