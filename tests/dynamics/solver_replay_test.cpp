// Whole scenes replayed through the solver step against recorded final states:
// any change in which constraint is resolved next (ties included) or in what a
// resolution does shows up as a different state hash or iteration count.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "dynamics/body.h"
#include "dynamics/point_joint.h"
#include "dynamics/solver_step.h"
#include "scene_harness.h"

namespace {

using physics_test::BoxScene;

constexpr float kReplayDt = 1.0f / 60.0f;

void addLoosePile(BoxScene& scene, float friction) {
    for (int k = 0; k < 12; ++k) {
        const float x = 0.3f * static_cast<float>(k % 3) - 0.3f;
        const float y = 0.2f * static_cast<float>(k % 4) - 0.3f;
        RIGIDBODY* b =
            scene.addBox(VEC3{x, y, 0.4f + 0.6f * static_cast<float>(k)}, VEC3{0.5f, 0.4f, 0.3f}, 1.5f, friction);
        PHYS_setAngularVelocity(b, VEC3{0.3f * static_cast<float>(k % 3), 0.2f, -0.1f});
    }
}

// Four boxes hanging in a chain from a world anchor, released sideways so that
// they swing into the floor.
void addPendulumChain(BoxScene& scene) {
    RIGIDBODY* previous = nullptr;
    for (int k = 0; k < 4; ++k) {
        const float x = 0.6f * static_cast<float>(k) + 0.3f;
        RIGIDBODY* b = scene.addBox(VEC3{x, 0.0f, 2.0f}, VEC3{0.5f, 0.2f, 0.2f}, 1.0f);
        PHYS_POINT p{};
        PHYS_createPoint(b, VEC3{x - 0.3f, 0.0f, 2.0f}, previous, &p);
        scene.points.push_back(p);
        previous = b;
    }
}

// A wide slab resting on 5 x 5 blocks: a hundred contacts on the slab's
// side, more than its list holds, so the last ones are never told of its moves.
void addSlabOnBlocks(BoxScene& scene) {
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            scene.addBox(VEC3{0.5f * static_cast<float>(i), 0.5f * static_cast<float>(j), 0.151f},
                         VEC3{0.3f, 0.3f, 0.3f}, 1.0f);
        }
    }
    scene.addBox(VEC3{1.0f, 1.0f, 0.402f}, VEC3{3.0f, 3.0f, 0.2f}, 10.0f);
}

struct ReplayCase {
    const char* name;
    std::function<void(BoxScene&)> build;
    int steps;
    uint64_t hash;
    int64_t iterations;
};

TEST(SolverReplay, ScenesReachTheirRecordedStates) {
    const ReplayCase cases[] = {
        {"loose pile", [](BoxScene& s) { addLoosePile(s, 1.0f); }, 240, 0x351d090512249bf9ull, 60159},
        {"loose pile without pairs",
         [](BoxScene& s) {
             addLoosePile(s, 1.0f);
             s.info.use_contact_pairs = 0;
         },
         240, 0x44eed9c132e9bab4ull, 59634},
        {"loose pile without error resolution",
         [](BoxScene& s) {
             addLoosePile(s, 1.0f);
             s.info.do_error_resolution_for_contacts = 0;
         },
         120, 0x3cd1f18c7f00ae3cull, 15448},
        {"frictionless loose pile", [](BoxScene& s) { addLoosePile(s, 0.0f); }, 120, 0x95bd4d8901ab84e0ull, 21269},
        {"stack of ten", physics_test::addStackOfTen, 120, 0xc53472efd5c1af28ull, 26992},
        {"pyramid of fifteen", physics_test::addPyramid15, 120, 0x00efe5c85262470eull, 90208},
        {"three-layer pile", physics_test::addThreeLayerPile, 40, 0x7cab9d1dd04e052full, 194560},
        {"dropped ragdoll",
         [](BoxScene& s) {
             physics_test::addRagdollRig(s, VEC3{}, 0.6f);
             PHYS_setAngularVelocity(&s.body(1), VEC3{1.5f, -0.5f, 0.8f});
         },
         90, 0x01085b2b00285037ull, 20680},
        {"slab on blocks", addSlabOnBlocks, 60, 0xdec32b3b723067baull, 47400},
        {"pendulum chain", addPendulumChain, 120, 0xc834b697926e1480ull, 4568},
    };
    PHYS_STEP_TRACE trace{};
    PHYS_setStepTrace(&trace);
    for (const ReplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        BoxScene scene;
        c.build(scene);
        int64_t iterations = 0;
        for (int i = 0; i < c.steps; ++i) {
            scene.step(kReplayDt);
            iterations += trace.iterations;
        }
        EXPECT_EQ(scene.stateHash(), c.hash) << std::hex << scene.stateHash();
        EXPECT_EQ(iterations, c.iterations);
    }
    PHYS_setStepTrace(nullptr);
}

}  // namespace
