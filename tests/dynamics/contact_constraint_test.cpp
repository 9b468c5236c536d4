// The contact constraint: preparation, resolutions, pairing and notifications.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "body_fixtures.h"
#include "dynamics/body.h"
#include "dynamics/contact_constraint.h"
#include "dynamics/sim_info.h"
#include "dynamics/solver_step.h"

namespace {

using physics_test::levelInfo;
using physics_test::makeBody;

// Sets only what a caller supplies; the rest starts at zero and CONTACT_prepare works from there.
// The normal points from B towards A, and a null body stands for the fixed world.
CONTACT makeContact(RIGIDBODY* a, RIGIDBODY* b, const VEC3& point, const VEC3& normal, float depth, float friction) {
    CONTACT c;
    std::memset(&c, 0, sizeof(c));
    c.bodyA = a;
    c.bodyB = b;
    c.point = point;
    c.normal = normal;
    c.depth = depth;
    c.friction = friction;
    return c;
}

// Normal velocity of the contact point of A relative to B, measured from the bodies.
float measuredNormalVelocity(const CONTACT& c) {
    // The velocity at a point of a rigid body is v + w x r, with r taken from the body's position.
    // A null body stands still, so its share is zero.
    auto at = [&](const RIGIDBODY* body) {
        if (body == nullptr) return VEC3{};
        const VEC3 r{c.point.x - body->position.x, c.point.y - body->position.y, c.point.z - body->position.z};
        const VEC3& w = body->angularVelocity;
        return VEC3{body->velocity.x + w.y * r.z - w.z * r.y, body->velocity.y + w.z * r.x - w.x * r.z,
                    body->velocity.z + w.x * r.y - w.y * r.x};
    };
    const VEC3 a = at(c.bodyA), b = at(c.bodyB);
    return c.normal.x * (a.x - b.x) + c.normal.y * (a.y - b.y) + c.normal.z * (a.z - b.z);
}

// Entries 0 to 2 of each block are A's and 3 to 5 are B's, with their signs already in place. The
// fields are written directly, so the setters' limits cannot cut a result.
void applyBlocks(CONTACT* c, const float lin[6], const float ang[6]) {
    RIGIDBODY* bodies[2] = {c->bodyA, c->bodyB};
    for (int k = 0; k < 2; ++k) {
        if (bodies[k] == nullptr) continue;
        bodies[k]->velocity.x += lin[3 * k];
        bodies[k]->velocity.y += lin[3 * k + 1];
        bodies[k]->velocity.z += lin[3 * k + 2];
        bodies[k]->angularVelocity.x += ang[3 * k];
        bodies[k]->angularVelocity.y += ang[3 * k + 1];
        bodies[k]->angularVelocity.z += ang[3 * k + 2];
    }
}

// The displacement is the buffer width, 0.01 by these cases, less the depth. For a body at rest
// the prepared velocity is that displacement over the relaxation time, with two limits: depth
// 0.002 leaves 0.008, more than half the buffer, so nothing is added, and depth 0.5 leaves -0.49,
// which is held at -0.1.
TEST(ContactPreparation, SeparationAndRelaxation) {
    RIGIDBODY body = makeBody(VEC3{0, 0, 0.5f});
    const SIMINFO info = levelInfo(0.01f);
    const struct {
        float depth;
        float expectedVelocity;  // normal velocity after relaxation, body at rest
    } cases[] = {
        {0.008f, 0.002f / info.contact_relaxation_time},  // inside the first half of the buffer
        {0.002f, 0.0f},                                   // beyond half the buffer: no allowance
        {0.03f, -0.02f / info.contact_relaxation_time},   // penetrating beyond the buffer
        {0.5f, -0.1f / info.contact_relaxation_time},     // clamped at the largest linear error
    };
    for (const auto& c : cases) {
        CONTACT contact = makeContact(&body, nullptr, VEC3{0, 0, 0}, VEC3{0, 0, 1}, c.depth, 0.0f);
        CONTACT_prepare(&contact, &info);
        EXPECT_FLOAT_EQ(contact.displacement[0], info.contact_buffer_width - c.depth);
        EXPECT_NEAR(contact.velocity[0], c.expectedVelocity, 1e-5f) << c.depth;
        EXPECT_EQ(contact.partner, -1);
        EXPECT_EQ(contact.massDataReady, 0);
    }
    // No relaxation time: no term.
    SIMINFO none = info;
    none.contacts_relaxation_timestep_multiplier = 0.0f;
    // A zero multiplier leaves this old inverse in place. If it were used, the displacement of
    // -0.02 would show up as a velocity of -2.46.
    none.inverse_contact_relaxation_time = 123.0f;
    PHYS_writeDerivedInfo(&none);
    EXPECT_EQ(none.inverse_contact_relaxation_time, 123.0f);
    CONTACT contact = makeContact(&body, nullptr, VEC3{0, 0, 0}, VEC3{0, 0, 1}, 0.03f, 0.0f);
    CONTACT_prepare(&contact, &none);
    EXPECT_EQ(contact.velocity[0], 0.0f);
}

TEST(ContactVelocity, FrictionlessImpulseCancelsTheNormalVelocity) {
    RIGIDBODY a = makeBody(VEC3{0, 0, 0.5f}, 2.0f, VEC3{0.2f, 0.3f, 0.4f});
    RIGIDBODY b = makeBody(VEC3{0.3f, 0, -0.5f}, 3.0f, VEC3{0.2f, 0.3f, 0.4f});
    PHYS_setVelocity(&a, VEC3{0.2f, 0, -1.0f});
    PHYS_setAngularVelocity(&a, VEC3{0.5f, -0.2f, 0.1f});
    SIMINFO info = levelInfo(0.01f);
    // With relaxation off, the prepared velocity is the measured one alone, so the two can be
    // compared. Without friction a single resolution then removes all of it.
    info.contacts_relaxation_timestep_multiplier = 0.0f;
    PHYS_writeDerivedInfo(&info);
    CONTACT c = makeContact(&a, &b, VEC3{0.1f, 0.05f, 0.0f}, VEC3{0, 0, 1}, 0.0f, 0.0f);
    CONTACT_prepare(&c, &info);
    EXPECT_NEAR(c.velocity[0], measuredNormalVelocity(c), 1e-6f);
    float lin[6], ang[6], pl[6], pa[6];
    EXPECT_EQ(CONTACT_resolveVelocity(&c, lin, ang, pl, pa, &info, 0.0f), 0);
    applyBlocks(&c, lin, ang);
    EXPECT_NEAR(measuredNormalVelocity(c), 0.0f, 1e-5f);
}

TEST(ContactVelocity, StickingRemovesNinetyPercentThenProjects) {
    RIGIDBODY a = makeBody(VEC3{0, 0, 0.5f}, 2.0f, VEC3{1, 1, 1});
    PHYS_setVelocity(&a, VEC3{0.1f, 0, -1.0f});
    SIMINFO info = levelInfo(0.01f);
    info.contacts_relaxation_timestep_multiplier = 0.0f;
    PHYS_writeDerivedInfo(&info);
    CONTACT c = makeContact(&a, nullptr, VEC3{0, 0, 0}, VEC3{0, 0, 1}, 0.05f, 1.0f);
    CONTACT_prepare(&c, &info);
    const float vn = c.velocity[0];
    float lin[6], ang[6], pl[6], pa[6];
    // Sticking leaves a tenth of the point's velocity: -1 becomes -0.1 along the normal, and 0.1
    // becomes 0.01 along x. The point lies 0.5 below the centre, so its x velocity is v.x - 0.5 *
    // w.y.
    EXPECT_EQ(CONTACT_resolveVelocity(&c, lin, ang, pl, pa, &info, 0.0f), 1);
    applyBlocks(&c, lin, ang);
    EXPECT_NEAR(measuredNormalVelocity(c), 0.1f * vn, 1e-4f);
    EXPECT_NEAR(a.velocity.x + a.angularVelocity.y * -0.5f, 0.01f, 1e-4f);
    // The projection removed the whole separation: A rose by 0.04 in linear and turning shares.
    CONTACT_motionChangedA(&c, pl, pa, info.projection_time);
    EXPECT_NEAR(c.displacement[0], 0.0f, 1e-6f);
}

TEST(ContactVelocity, SlidingKeepsTheImpulseOnTheCone) {
    RIGIDBODY a = makeBody(VEC3{0, 0, 0.5f}, 1.0f, VEC3{1, 1, 1});
    // Stopping 5 at the point would take an impulse of 4, since the inverse mass there is 1 + 0.5
    // * 0.5 = 1.25. The normal impulse is 1, so friction 0.2 allows only 0.2 and the contact
    // slides. The normal velocity is removed in full here, not by nine tenths.
    PHYS_setVelocity(&a, VEC3{5.0f, 0, -1.0f});
    SIMINFO info = levelInfo(0.01f);
    info.contacts_relaxation_timestep_multiplier = 0.0f;
    PHYS_writeDerivedInfo(&info);
    CONTACT c = makeContact(&a, nullptr, VEC3{0, 0, 0}, VEC3{0, 0, 1}, 0.0f, 0.2f);
    CONTACT_prepare(&c, &info);
    float lin[6], ang[6], pl[6], pa[6];
    CONTACT_resolveVelocity(&c, lin, ang, pl, pa, &info, 0.0f);
    applyBlocks(&c, lin, ang);
    EXPECT_NEAR(measuredNormalVelocity(c), 0.0f, 1e-5f);
    const float tangential = std::hypot(c.accumulatedImpulse[1], c.accumulatedImpulse[2]);
    EXPECT_NEAR(tangential, 0.2f * c.accumulatedImpulse[0], 1e-5f);
    EXPECT_GT(c.accumulatedImpulse[0], 0.0f);
}

// A depth of 0.06 against a buffer of 0.01 gives a displacement of -0.05. It reaches zero only
// after both bodies' shares are reported, B's from offset 3 of the blocks. Those calls also move
// the bodies.
TEST(ContactPosition, ProjectionMovesThePairApartByTheSeparation) {
    RIGIDBODY a = makeBody(VEC3{0, 0, 0.5f}, 2.0f, VEC3{0.2f, 0.3f, 0.4f});
    RIGIDBODY b = makeBody(VEC3{0.2f, 0, -0.5f}, 1.0f, VEC3{0.2f, 0.3f, 0.4f});
    SIMINFO info = levelInfo(0.01f);
    CONTACT c = makeContact(&a, &b, VEC3{0.1f, 0.1f, 0.0f}, VEC3{0, 0, 1}, 0.06f, 1.0f);
    CONTACT_prepare(&c, &info);
    const float zA = a.position.z, zB = b.position.z;
    float lin[6], ang[6];
    CONTACT_resolvePosition(&c, lin, ang, &info);
    CONTACT_motionChangedA(&c, lin, ang, info.projection_time);
    CONTACT_motionChangedB(&c, lin + 3, ang + 3, info.projection_time);
    EXPECT_NEAR(c.displacement[0], 0.0f, 1e-6f);
    EXPECT_GT(a.position.z, zA);
    EXPECT_LT(b.position.z, zB);
    EXPECT_EQ(a.changed, 1);
}

// Two contacts between the same bodies with normals at a given dot product.
struct PairFixture {
    // The contacts hold the address of this member, so a copy of the fixture would still point at
    // the original's body.
    RIGIDBODY a = makeBody(VEC3{0, 0, 0.5f}, 1.0f, VEC3{0.3f, 0.3f, 0.3f});
    CONTACT contacts[2];
    SIMINFO info = levelInfo(0.01f);

    explicit PairFixture(float dot, float friction0 = 1.0f) {
        // Makes (s, 0, dot) a unit vector whose product with (0, 0, 1) is dot; for 0.8, s is 0.6.
        const float s = std::sqrt(1.0f - dot * dot);
        contacts[0] = makeContact(&a, nullptr, VEC3{-0.2f, 0, 0}, VEC3{0, 0, 1}, 0.0f, friction0);
        contacts[1] = makeContact(&a, nullptr, VEC3{0.2f, 0, 0}, VEC3{s, 0, dot}, 0.0f, 1.0f);
        PHYS_setVelocity(&a, VEC3{0, 0, -1.0f});
        info.contacts_relaxation_timestep_multiplier = 0.0f;
        PHYS_writeDerivedInfo(&info);
        PHYS_step(contacts, 2, nullptr, 0, nullptr, 0, nullptr, 0, &info);  // registers both on the body
        // The step has altered the velocity, so it is set again. Preparing the contacts anew puts
        // partner back to -1, so any pairing seen later comes from resolve().
        PHYS_setVelocity(&a, VEC3{0, 0, -1.0f});
        for (CONTACT& c : contacts) CONTACT_prepare(&c, &info);
    }

    // The trial response must come first, as it fills the lin and ang that the cone resolution
    // takes. The result is 1 when contact 0 finds a partner and 0 when it does not.
    int32_t resolve() {
        float lin[6], ang[6];
        CONTACT_trialNormalResponse(&contacts[0], lin, ang);
        return PHYS_resolveContactCone(contacts, 0, lin, ang, &info);
    }
};

// The limit is strict: exactly 0.8 finds no partner. Pairing is mutual, each contact storing the
// other's index.
TEST(ContactPairs, PartnersOnlyAboveDotPointEight) {
    PairFixture at(0.8f);
    EXPECT_EQ(at.resolve(), 0);
    EXPECT_EQ(at.contacts[0].partner, -1);
    PairFixture above(0.81f);
    EXPECT_EQ(above.resolve(), 1);
    EXPECT_EQ(above.contacts[0].partner, 1);
    EXPECT_EQ(above.contacts[1].partner, 0);
}

TEST(ContactPairs, PairMatrixIsTheTrueVelocityResponse) {
    PairFixture pair(0.9f, 0.0f);  // the first contact is frictionless
    ASSERT_EQ(pair.resolve(), 1);
    CONTACT& c = pair.contacts[0];
    CONTACT& p = pair.contacts[1];
    // A frictionless contact joining a pair gets its frame and full K.
    EXPECT_NEAR(c.tangent1.x * c.tangent1.x + c.tangent1.y * c.tangent1.y + c.tangent1.z * c.tangent1.z, 1.0f, 1e-5f);
    EXPECT_GT(c.invMassSum, 0.0f);
    // Column j of the coupling block: the change of c's frame velocities per unit impulse on p's frame axis j.
    const VEC3 axes[3] = {p.normal, p.tangent1, p.tangent2};
    const VEC3 rows[3] = {c.normal, c.tangent1, c.tangent2};
    for (int j = 0; j < 3; ++j) {
        // The expected column is measured on a copy of the body at rest: a unit impulse goes in at
        // the partner's point, and the velocity it causes is read at c's point along c's axes.
        RIGIDBODY probe = pair.a;
        PHYS_setVelocity(&probe, VEC3{});
        PHYS_setAngularVelocity(&probe, VEC3{});
        PHYS_addForceAtPoint(&probe, p.point, axes[j]);
        // Apply through the world inverse inertia (what the solver uses).
        probe.velocity = probe.linearImpulse;  // mass 1
        const VEC3 L = probe.angularImpulse;
        VEC3 w{};
        for (int i = 0; i < 3; ++i) {
            (&w.x)[i] = probe.invWorldInertia[i][0] * L.x + probe.invWorldInertia[i][1] * L.y +
                        probe.invWorldInertia[i][2] * L.z;
        }
        probe.angularVelocity = w;
        const VEC3 r{c.point.x - probe.position.x, c.point.y - probe.position.y, c.point.z - probe.position.z};
        const VEC3 u{probe.velocity.x + w.y * r.z - w.z * r.y, probe.velocity.y + w.z * r.x - w.x * r.z,
                     probe.velocity.z + w.x * r.y - w.y * r.x};
        for (int i = 0; i < 3; ++i) {
            const float expected = rows[i].x * u.x + rows[i].y * u.y + rows[i].z * u.z;
            // Each contact keeps itself in rows and columns 0 to 2 and its partner in 3 to 5. The
            // response is symmetric, so the same number sits at (i, 3 + j) in one matrix and at
            // (j, 3 + i) in the other.
            EXPECT_NEAR(c.pairMatrix[6 * i + 3 + j], expected, 1e-4f) << i << "," << j;
            EXPECT_NEAR(p.pairMatrix[6 * j + 3 + i], expected, 1e-4f) << i << "," << j;
        }
    }
    // The partner holds the same matrix in its own order.
    EXPECT_FLOAT_EQ(c.pairMatrix[21], p.pairMatrix[0]);
}

}  // namespace
