// A small simulation for tests and benchmarks: box bodies over a static floor
// box, contacts from the collision pair routines, the solver step and the
// integration, in the order of a game frame (integrate, place shapes, collide,
// solve).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "body_fixtures.h"
#include "collide/contact_dispatch.h"
#include "collide/primitive.h"
#include "dynamics/body.h"
#include "dynamics/hinge_joint.h"
#include "dynamics/point_joint.h"
#include "dynamics/sim_info.h"
#include "dynamics/solver_step.h"
#include "dynamics/universal_joint.h"
#include "physics/contact.h"
#include "physics/sim.h"

namespace physics_test {

struct BoxBody {
    RIGIDBODY body;
    CBoxPrimitive shape;
};

class BoxScene {
public:
    // A floor whose top face is z = 0, wide enough for every scene here.
    explicit BoxScene(float floorFriction = 1.0f) {
        SIM_initialInfo(&info);
        SIM_levelLoadInfo(&info);
        contacts.resize(SIM_CONTACT_CAPACITY);
        COLSHAPE_initBox(&floor, VEC3{0.0f, 0.0f, -0.5f}, 200.0f, 200.0f, 1.0f, nullptr);
        setIdentity(&floor);
        floor.coefficientB = floorFriction;
    }

    // A box of full sizes `size` and `mass` with its centre at `centre`; its
    // shape's friction coefficient is `friction` (contacts multiply the two sides').
    RIGIDBODY* addBox(const VEC3& centre, const VEC3& size, float mass, float friction = 1.0f) {
        boxes.push_back(std::make_unique<BoxBody>());
        BoxBody& b = *boxes.back();
        PHYS_initBody(&b.body);
        const float x2 = size.x * size.x, y2 = size.y * size.y, z2 = size.z * size.z;
        const VEC3 moments{mass * (y2 + z2) / 12.0f, mass * (x2 + z2) / 12.0f, mass * (x2 + y2) / 12.0f};
        PHYS_setMassProps(kGravity, &b.body, moments, mass, 0);
        PHYS_setPosition(&b.body, centre);
        PHYS_integrate(&b.body, 0.0f);
        COLSHAPE_initBox(&b.shape, centre, size.x, size.y, size.z, &b.body);
        b.shape.coefficientB = friction;
        b.shape.MatchBody(b.body);
        return &b.body;
    }

    // Integrates every body, places the shapes, gathers contacts and solves.
    void step(float dt) {
        for (auto& b : boxes) {
            PHYS_integrate(&b->body, dt);
            b->shape.MatchBody(b->body);
        }
        collide();
        info.timestep = dt;
        solve();
    }

    // The solver step over this frame's contacts and the scene's joints.
    void solve() {
        PHYS_step(contacts.data(), contactCount, points.data(), static_cast<int32_t>(points.size()), hinges.data(),
                  static_cast<int32_t>(hinges.size()), universals.data(), static_cast<int32_t>(universals.size()),
                  &info);
    }

    void collide() {
        contactCount = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            add(boxes[i]->shape, floor);
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                add(boxes[i]->shape, boxes[j]->shape);
            }
        }
    }

    RIGIDBODY& body(size_t i) { return boxes[i]->body; }

    float deepestContact() const {
        float deepest = 0.0f;
        for (int32_t i = 0; i < contactCount; ++i) deepest = std::fmax(deepest, contacts[i].depth);
        return deepest;
    }

    // Sum over bodies of the kinetic energy per unit mass (linear and angular).
    double kineticEnergyPerKg() const {
        double total = 0.0;
        for (const auto& b : boxes) {
            const RIGIDBODY& r = b->body;
            const VEC3& v = r.velocity;
            const VEC3& w = r.angularVelocity;
            VEC3 Iw{};
            for (int i = 0; i < 3; ++i) {
                const float* row = r.worldInertia[i];
                (&Iw.x)[i] = row[0] * w.x + row[1] * w.y + row[2] * w.z;
            }
            total += 0.5 * (v.x * v.x + v.y * v.y + v.z * v.z) + 0.5 * (w.x * Iw.x + w.y * Iw.y + w.z * Iw.z) / r.mass;
        }
        return total;
    }

    size_t size() const { return boxes.size(); }

    // FNV-1a over the bytes of every body's position, velocities and orientation.
    uint64_t stateHash() const {
        uint64_t h = 1469598103934665603ull;
        for (const auto& b : boxes) {
            const RIGIDBODY& r = b->body;
            const void* parts[] = {&r.position, &r.velocity, &r.angularVelocity, &r.orientation};
            const size_t sizes[] = {sizeof(VEC3), sizeof(VEC3), sizeof(VEC3), sizeof(QUAT)};
            for (int k = 0; k < 4; ++k) {
                const auto* bytes = static_cast<const unsigned char*>(parts[k]);
                for (size_t i = 0; i < sizes[k]; ++i) {
                    h = (h ^ bytes[i]) * 1099511628211ull;
                }
            }
        }
        return h;
    }

    SIMINFO info;
    std::vector<CONTACT> contacts;
    int32_t contactCount = 0;
    CBoxPrimitive floor;
    std::vector<std::unique_ptr<BoxBody>> boxes;
    std::vector<PHYS_POINT> points;
    std::vector<PHYS_HINGE> hinges;
    std::vector<PHYS_UNIVERSAL> universals;

private:
    static void setIdentity(CPrimitive* shape) {
        shape->orientation[0] = VEC3{1, 0, 0};
        shape->orientation[1] = VEC3{0, 1, 0};
        shape->orientation[2] = VEC3{0, 0, 1};
    }

    void add(const CPrimitive& a, const CPrimitive& b) {
        uint32_t room = static_cast<uint32_t>(SIM_CONTACT_CAPACITY - contactCount);
        if (room == 0) return;
        if (room > static_cast<uint32_t>(SIM_CONTACTS_PER_CALL)) room = SIM_CONTACTS_PER_CALL;
        COLL_contacts(a, b, &contacts[contactCount], &room);
        contactCount += static_cast<int32_t>(room);
    }
};

// Ten unit boxes of 2 kg stacked on the floor.
inline void addStackOfTen(BoxScene& scene) {
    for (int k = 0; k < 10; ++k)
        scene.addBox(VEC3{0.0f, 0.0f, 0.52f + 1.04f * static_cast<float>(k)}, VEC3{1, 1, 1}, 2.0f);
}

// Fifteen unit boxes in rows of 5, 4, 3, 2 and 1.
inline void addPyramid15(BoxScene& scene) {
    int row = 5;
    for (int level = 0; row > 0; ++level, --row) {
        for (int k = 0; k < row; ++k) {
            const float x = (static_cast<float>(k) - 0.5f * static_cast<float>(row - 1)) * 1.05f;
            scene.addBox(VEC3{x, 0.0f, 0.52f + 1.04f * static_cast<float>(level)}, VEC3{1, 1, 1}, 2.0f);
        }
    }
}

// Three offset layers of 8 x 8 half-metre boxes: once settled they fill most of
// the world's contact list.
inline void addThreeLayerPile(BoxScene& scene) {
    for (int layer = 0; layer < 3; ++layer) {
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 8; ++j) {
                const float off = layer % 2 == 0 ? 0.0f : 0.25f;
                scene.addBox(VEC3{0.6f * static_cast<float>(i) + off, 0.6f * static_cast<float>(j) + off,
                                  0.3f + 0.6f * static_cast<float>(layer)},
                             VEC3{0.5f, 0.5f, 0.5f}, 1.0f);
            }
        }
    }
}

// An 11-body rig of boxes lying at `height` above the floor, shifted by
// `offset`: hinges at the elbows and knees, universal joints elsewhere.
inline void addRagdollRig(BoxScene& scene, const VEC3& offset = VEC3{}, float height = 0.1f) {
    struct Part {
        VEC3 centre, size;
    };
    const Part parts[11] = {
        {{0.0f, 0.0f, 0.0f}, {0.3f, 0.2f, 0.2f}},        // 0 pelvis
        {{0.0f, 0.42f, 0.0f}, {0.35f, 0.6f, 0.2f}},      // 1 torso
        {{0.0f, 0.9f, 0.0f}, {0.2f, 0.3f, 0.2f}},        // 2 head
        {{-0.38f, 0.55f, 0.0f}, {0.36f, 0.1f, 0.1f}},    // 3 left upper arm
        {{-0.76f, 0.55f, 0.0f}, {0.36f, 0.1f, 0.1f}},    // 4 left forearm
        {{0.38f, 0.55f, 0.0f}, {0.36f, 0.1f, 0.1f}},     // 5 right upper arm
        {{0.76f, 0.55f, 0.0f}, {0.36f, 0.1f, 0.1f}},     // 6 right forearm
        {{-0.1f, -0.34f, 0.0f}, {0.14f, 0.44f, 0.14f}},  // 7 left thigh
        {{-0.1f, -0.8f, 0.0f}, {0.12f, 0.44f, 0.12f}},   // 8 left shin
        {{0.1f, -0.34f, 0.0f}, {0.14f, 0.44f, 0.14f}},   // 9 right thigh
        {{0.1f, -0.8f, 0.0f}, {0.12f, 0.44f, 0.12f}},    // 10 right shin
    };
    auto at = [&](float x, float y) { return VEC3{x + offset.x, y + offset.y, height + offset.z}; };
    RIGIDBODY* bodies[11];
    for (int i = 0; i < 11; ++i) {
        bodies[i] = scene.addBox(at(parts[i].centre.x, parts[i].centre.y), parts[i].size, 5.0f);
    }
    const VEC3 x{1, 0, 0}, z{0, 0, 1};
    auto universal = [&](int a, int b, float ax, float ay) {
        PHYS_UNIVERSAL j{};
        PHYS_createUniversal(&j, bodies[a], bodies[b], at(ax, ay), x, z, x, z, 0.6f, -0.6f, 0.4f, -0.4f, 0.3f, -0.3f,
                             0.0f);
        scene.universals.push_back(j);
    };
    auto hinge = [&](int a, int b, float ax, float ay) {
        PHYS_HINGE h{};
        PHYS_createHinge(&h, bodies[a], bodies[b], z, at(ax, ay), 2.5f, 0.0f, 0.0f);
        scene.hinges.push_back(h);
    };
    universal(0, 1, 0.0f, 0.11f);
    universal(1, 2, 0.0f, 0.73f);
    universal(1, 3, -0.19f, 0.55f);
    hinge(3, 4, -0.57f, 0.55f);
    universal(1, 5, 0.19f, 0.55f);
    hinge(5, 6, 0.57f, 0.55f);
    universal(0, 7, -0.1f, -0.11f);
    hinge(7, 8, -0.1f, -0.57f);
    universal(0, 9, 0.1f, -0.11f);
    hinge(9, 10, 0.1f, -0.57f);
}

}  // namespace physics_test
