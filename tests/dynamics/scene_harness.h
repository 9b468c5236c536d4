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
        PHYS_step(contacts.data(), contactCount, nullptr, 0, hinges.data(), static_cast<int32_t>(hinges.size()),
                  universals.data(), static_cast<int32_t>(universals.size()), &info);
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

    SIMINFO info;
    std::vector<CONTACT> contacts;
    int32_t contactCount = 0;
    CBoxPrimitive floor;
    std::vector<std::unique_ptr<BoxBody>> boxes;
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

}  // namespace physics_test
