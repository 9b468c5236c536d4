// The particle engine on its own pool, with a sink that records every batch the renderers hand
// over, and helpers that build systems from text written by the project's .pea writer.
#pragma once

#include "base/maths/random.h"
#include "base/text/name_hash.h"
#include "game/particles/pe_engine.h"
#include "game/particles/pe_operation.h"
#include "game/particles/pe_parse.h"
#include "game/particles/pe_render.h"
#include "lib/pea_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pe_test {

struct Batch {
    uint32_t kind;
    int32_t key;
    LM_Camera* camera;
    std::vector<PE_VERTEX> vertices;
};

inline void recordBatch(void* user, uint32_t kind, int32_t key, LM_Camera* camera, const PE_VERTEX* vertices,
                        uint32_t count) {
    static_cast<std::vector<Batch>*>(user)->push_back(Batch{kind, key, camera, {vertices, vertices + count}});
}

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PE_init(4u << 20, nullptr, 0), 1);
        RAND_seed(84);
        const PE_VertexSink sink{recordBatch, &batches};
        PE_setVertexSink(&sink);
    }
    void TearDown() override {
        PE_setVertexSink(nullptr);
        PE_shutdown();
    }

    PE_SYSTEM* parse(const tools::PeaWriter& writer) {
        const std::string& text = writer.text();
        return PE_parseSystemText(text.data(), text.size(), 1, "test.pea");
    }

    // The first emitter of a one-emitter system, arrays allocated.
    PE_EMITTER* emitterOf(const tools::PeaWriter& writer) {
        PE_SYSTEM* system = parse(writer);
        if (system == nullptr || system->firstEmitter == nullptr) return nullptr;
        PE_allocParticleArrays(system->firstEmitter);
        return system->firstEmitter;
    }

    // Fills a slot directly, as an emitter would.
    static void place(PE_EMITTER* e, uint32_t slot, float lifespan, VEC3 position, VEC3 velocity = {0, 0, 0},
                      float age = 0.0f) {
        if (PE_lifespans(e)[slot] == 0.0f && lifespan != 0.0f) ++e->liveCount;
        PE_lifespans(e)[slot] = lifespan;
        if (PE_ages(e) != nullptr) PE_ages(e)[slot] = age;
        if (PE_positions(e) != nullptr) PE_positions(e)[slot] = position;
        if (PE_velocities(e) != nullptr) PE_velocities(e)[slot] = velocity;
        e->cursor = slot;
    }

    static uint32_t liveSlots(const PE_EMITTER* e) {
        uint32_t n = 0;
        const float* lifespan = PE_lifespans(e);
        if (lifespan == nullptr) return 0;
        for (uint32_t i = 0; i < e->capacity; ++i) n += lifespan[i] != 0.0f ? 1 : 0;
        return n;
    }

    // Runs one emitter's operations once as the update would (arrays, frame time set).
    static void step(PE_EMITTER* e, float frameTime = 1.0f) {
        PE_getState()->frameTime = frameTime;
        PE_runOperations(e);
    }

    std::vector<Batch> batches;
};

inline void expectNear(const VEC3& a, const VEC3& b, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

}  // namespace pe_test
