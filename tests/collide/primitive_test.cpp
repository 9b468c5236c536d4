/*
 * Pins down how the collision primitives are filled in, placed on a rigid body, copied and stamped
 * into a contact. The same flow recurs: a constructor or initialiser writes the fields, a
 * placement call moves the shape through the body's frame, and the stored fields are compared with
 * hand-worked values. A zero tolerance marks values that must come out exactly. Several tests put
 * wrong values into a shape first, so that a field the call fails to write shows up.
 */
#include "collide/primitive.h"

#include <gtest/gtest.h>

#include "physics/contact.h"
#include "physics/rigid_body.h"
#include "shape_fixtures.h"

namespace {

using namespace collide_test;

// Row i is the world direction of local axis i. This is a cyclic permutation and not the identity,
// but still right-handed: y x z = x.
const VEC3 kDefaultRows[3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};

// Takes the base type, so one check serves the four shapes. Fields that belong to a single shape
// are checked by the caller.
void expectCommonDefaults(const CPrimitive& s, int32_t type) {
    EXPECT_EQ(s.type, type);
    EXPECT_VEC_NEAR(v3(0, 0, 0), s.position, 0.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_VEC_NEAR(kDefaultRows[i], s.orientation[i], 0.0f);
    }
    EXPECT_EQ(s.id, nullptr);
    EXPECT_EQ(s.coefficientA, 0.0f);
    EXPECT_EQ(s.coefficientB, 1.0f);
}

// A body turned a quarter about z (local x along world y) and sitting at (1, 2, 3).
RIGIDBODY turnedBody() {
    RIGIDBODY body{};
    // With these rows a local point (x, y, z) lands at (1 - y, 2 + x, 3 + z).
    body.position = v3(1, 2, 3);
    body.rotation[0] = v3(0, 1, 0);
    body.rotation[1] = v3(-1, 0, 0);
    body.rotation[2] = v3(0, 0, 1);
    return body;
}

TEST(CollisionShapes, DefaultConstructorsWriteTheDocumentedDefaults) {
    const CSpherePrimitive sphereShape;
    expectCommonDefaults(sphereShape, COLSHAPE_SPHERE);
    EXPECT_EQ(sphereShape.radius, 1.0f);
    EXPECT_EQ(sphereShape.GetBoundingRadius(), 1.0f);

    const CCapsulePrimitive capsuleShape;
    expectCommonDefaults(capsuleShape, COLSHAPE_CAPSULE);
    EXPECT_EQ(capsuleShape.radius, 1.0f);
    EXPECT_EQ(capsuleShape.length, 1.0f);
    EXPECT_VEC_NEAR(v3(0, 0, 1), capsuleShape.axis, 0.0f);
    // Two different radii: centreRadius is half the length plus the radius, 0.5 + 1, as seen from
    // the middle. The bounding radius is the whole length plus the radius, 1 + 1, because position
    // is an end of the axis and not its middle.
    EXPECT_EQ(capsuleShape.centreRadius, 1.5f);
    EXPECT_EQ(capsuleShape.GetBoundingRadius(), 2.0f);

    const CBoxPrimitive boxShape;
    expectCommonDefaults(boxShape, COLSHAPE_BOX);
    EXPECT_VEC_NEAR(v3(0, 0, 0), boxShape.halfExtents, 0.0f);
    EXPECT_EQ(boxShape.GetBoundingRadius(), 0.0f);

    const CLinePrimitive lineShape;
    expectCommonDefaults(lineShape, COLSHAPE_LINE);
    EXPECT_VEC_NEAR(v3(0, 0, 1), lineShape.vector, 0.0f);
    EXPECT_EQ(lineShape.radius, 0.0f);
}

TEST(CollisionShapes, InitialisersResetEveryCommonField) {
    RIGIDBODY owner{};
    CSpherePrimitive s;
    // These values differ from the defaults, so the checks below pass only if the initialiser
    // writes the fields again.
    s.coefficientA = 5.0f;
    s.coefficientB = 7.0f;
    s.orientation[0] = v3(9, 9, 9);
    COLSHAPE_initSphere(&s, v3(1, 2, 3), 0.5f, &owner);
    EXPECT_EQ(s.id, &owner);
    EXPECT_VEC_NEAR(v3(1, 2, 3), s.position, 0.0f);
    EXPECT_EQ(s.radius, 0.5f);
    EXPECT_EQ(s.coefficientA, 0.0f);
    EXPECT_EQ(s.coefficientB, 1.0f);
    EXPECT_VEC_NEAR(kDefaultRows[0], s.orientation[0], 0.0f);

    CCapsulePrimitive c;
    c.axis = v3(1, 0, 0);
    COLSHAPE_initCapsule(&c, v3(0, 0, 1), 0.25f, 3.0f, &owner);
    EXPECT_VEC_NEAR(v3(0, 0, 1), c.axis, 0.0f);
    EXPECT_EQ(c.centreRadius, 1.75f);
    EXPECT_EQ(c.GetBoundingRadius(), 3.25f);
    EXPECT_EQ(c.id, &owner);
}

TEST(CollisionShapes, BoxSizesAreFullSizesAlongTheDefaultRows) {
    CBoxPrimitive b;
    COLSHAPE_initBox(&b, v3(0, 0, 0), 2.0f, 4.0f, 6.0f, nullptr);
    EXPECT_VEC_NEAR(v3(1, 2, 3), b.halfExtents, 0.0f);
    EXPECT_NEAR(b.halfDiagonal, std::sqrt(14.0f), 1e-6f);
    // The bounding radius is the half diagonal times the square root of 2, about 5.29 here against
    // a half diagonal of 3.74. It is a loose bound, not the distance to a corner.
    EXPECT_NEAR(b.GetBoundingRadius(), std::sqrt(14.0f) * 1.4142135f, 1e-5f);
    // The default rows put local x along world y: the box spans 2 along y,
    // 4 along z and 6 along x.
    const VEC3 corner = boxPoint(b, b.halfExtents);
    EXPECT_VEC_NEAR(v3(3, 1, 2), corner, 0.0f);

    CBoxPrimitive fromSize;
    COLSHAPE_initBoxFromSize(&fromSize, v3(1, 1, 1), v3(2, 4, 6));
    EXPECT_VEC_NEAR(b.halfExtents, fromSize.halfExtents, 0.0f);
    EXPECT_EQ(fromSize.id, nullptr);
}

TEST(CollisionShapes, LineConstructors) {
    CLinePrimitive l;
    COLSHAPE_initLineFromDir(&l, v3(1, 0, 0), v3(0, 1, 0), 5.0f);
    EXPECT_VEC_NEAR(v3(0, 5, 0), l.vector, 0.0f);
    EXPECT_EQ(l.radius, 0.0f);
    // The bounding radius of a line ignores this field and stays 0. The value also serves the next
    // initialiser, which must set it back to 0.
    l.radius = 3.0f;
    EXPECT_EQ(l.GetBoundingRadius(), 0.0f);
    // The second vector is stored as the extent from the position, not as an end point; an end
    // point would have given (3, 3, 3).
    COLSHAPE_initLine(&l, v3(1, 2, 3), v3(4, 5, 6));
    EXPECT_VEC_NEAR(v3(1, 2, 3), l.position, 0.0f);
    EXPECT_VEC_NEAR(v3(4, 5, 6), l.vector, 0.0f);
    EXPECT_EQ(l.radius, 0.0f);
}

TEST(CollisionShapes, PlacementThroughTheBodyFrame) {
    const RIGIDBODY body = turnedBody();
    const VEC3 offset = v3(1, 0, 0);  // local x: world +y from the body
    // Differs from both the body's rows and the default rows, so a placement that skips the
    // composition, or composes in the wrong order, gives other rows.
    const VEC3 local[3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};

    CSpherePrimitive s;
    s.PlaceAtBody(body, offset);
    EXPECT_VEC_NEAR(v3(1, 3, 3), s.position, 1e-6f);
    s.PlaceAtBodyOriented(body, v3(0, 2, 0), local);  // the orientation is ignored
    // Local y runs along world -x, so the offset moves the sphere 2 that way: (1 - 2, 2, 3).
    EXPECT_VEC_NEAR(v3(-1, 2, 3), s.position, 1e-6f);
    EXPECT_VEC_NEAR(kDefaultRows[0], s.orientation[0], 0.0f);
    s.MatchBody(body);
    EXPECT_VEC_NEAR(body.position, s.position, 0.0f);

    CBoxPrimitive b;
    b.PlaceAtBody(body, offset);
    EXPECT_VEC_NEAR(v3(1, 3, 3), b.position, 1e-6f);
    // Unlike the sphere, the box takes over the body's rows even in the plain placement.
    for (int i = 0; i < 3; ++i) {
        EXPECT_VEC_NEAR(body.rotation[i], b.orientation[i], 0.0f);
    }
    b.PlaceAtBodyOriented(body, offset, local);
    // Row i = local row i through the body's rows: (0,0,1) -> z, (0,1,0) -> -x,
    // (-1,0,0) -> -y.
    EXPECT_VEC_NEAR(v3(0, 0, 1), b.orientation[0], 1e-6f);
    EXPECT_VEC_NEAR(v3(-1, 0, 0), b.orientation[1], 1e-6f);
    EXPECT_VEC_NEAR(v3(0, -1, 0), b.orientation[2], 1e-6f);
    b.orientation[0] = v3(7, 7, 7);
    b.MatchBody(body);
    EXPECT_VEC_NEAR(body.rotation[0], b.orientation[0], 0.0f);
}

TEST(CollisionShapes, CapsulePlacementCentresOnTheBodyAgainstItsZAxis) {
    RIGIDBODY upright{};
    upright.rotation[0] = v3(1, 0, 0);
    upright.rotation[1] = v3(0, 1, 0);
    upright.rotation[2] = v3(0, 0, 1);
    CCapsulePrimitive c;
    COLSHAPE_initCapsule(&c, v3(5, 5, 5), 0.5f, 2.0f, nullptr);
    c.MatchBody(upright);
    // The position is the end from which the axis runs. Starting half the length up, at z = 1, and
    // running 2 down to z = -1 centres the capsule on the body at the origin. The earlier position
    // (5, 5, 5) plays no part.
    EXPECT_VEC_NEAR(v3(0, 0, -1), c.axis, 0.0f);
    EXPECT_VEC_NEAR(v3(0, 0, 1), c.position, 0.0f);
    // The offset does not move a capsule placed this way.
    c.PlaceAtBody(upright, v3(3, 4, 5));
    EXPECT_VEC_NEAR(v3(0, 0, 1), c.position, 0.0f);

    // Oriented placement: centred on the placed point, running against local
    // z through the body (here local z = (-1, 0, 0) -> world -y).
    const RIGIDBODY body = turnedBody();
    // Same local rows as in the box placement; only row 2 decides the capsule's axis.
    const VEC3 local[3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    c.PlaceAtBodyOriented(body, v3(1, 0, 0), local);
    EXPECT_VEC_NEAR(v3(0, 1, 0), c.axis, 1e-6f);
    EXPECT_VEC_NEAR(v3(1, 2, 3), c.position, 1e-6f);  // (1, 3, 3) moved 1 along -y
    EXPECT_EQ(c.centreRadius, 1.5f);                  // not kept up to date
}

TEST(CollisionShapes, CapsuleSetters) {
    CCapsulePrimitive c;
    COLSHAPE_initCapsule(&c, v3(0, 0, 0), 0.5f, 2.0f, nullptr);
    c.SetFromPointAxis(v3(1, 2, 3), 0);
    EXPECT_VEC_NEAR(v3(1, 0, 0), c.axis, 0.0f);
    EXPECT_VEC_NEAR(v3(1, 2, 2), c.position, 0.0f);  // lowered along z whatever the axis
    // An index outside the axes must leave both the axis and the position alone, so the values of
    // the call before are expected again.
    c.SetFromPointAxis(v3(9, 9, 9), 3);              // not an axis: nothing changes
    EXPECT_VEC_NEAR(v3(1, 0, 0), c.axis, 0.0f);
    EXPECT_VEC_NEAR(v3(1, 2, 2), c.position, 0.0f);

    // Row 2 has length 2 to tell the two uses of it apart. The position moves by half the length,
    // 1, times the raw row, from z = 1 to z = 3, while the axis is the reversed unit row.
    const VEC3 m[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 2}};
    c.SetFromPointOrientation(v3(1, 1, 1), m);
    EXPECT_VEC_NEAR(v3(0, 0, -1), c.axis, 0.0f);     // normalised
    EXPECT_VEC_NEAR(v3(1, 1, 3), c.position, 0.0f);  // moved by the unnormalised row
    // A zero row has no direction: the axis becomes zero instead of NaN, and the position is the
    // given point, unmoved.
    const VEC3 zero[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    c.SetFromPointOrientation(v3(4, 5, 6), zero);
    EXPECT_VEC_NEAR(v3(0, 0, 0), c.axis, 0.0f);
    EXPECT_VEC_NEAR(v3(4, 5, 6), c.position, 0.0f);
}

TEST(CollisionShapes, CopiesAndIdentityPlacement) {
    RIGIDBODY owner{};
    CSpherePrimitive source;
    COLSHAPE_initSphere(&source, v3(1, 2, 3), 4.0f, &owner);
    source.coefficientA = 0.5f;
    source.coefficientB = 0.25f;
    CLinePrimitive target;
    COLSHAPE_copyBase(&target, source);
    // The type tag travels with the common part, so the target now reports a sphere while its own
    // fields are still those of a line.
    EXPECT_EQ(target.type, COLSHAPE_SPHERE);
    EXPECT_VEC_NEAR(source.position, target.position, 0.0f);
    EXPECT_EQ(target.id, &owner);
    EXPECT_EQ(target.coefficientA, 0.5f);
    EXPECT_EQ(target.coefficientB, 0.25f);
    EXPECT_VEC_NEAR(v3(0, 0, 1), target.vector, 0.0f);  // only the common part

    CCapsulePrimitive c1 = capsule(v3(1, 2, 3), v3(1, 0, 0), 3.0f, 0.2f);
    CCapsulePrimitive c2;
    COLSHAPE_copyCapsule(&c2, c1);
    EXPECT_VEC_NEAR(c1.axis, c2.axis, 0.0f);
    EXPECT_EQ(c2.length, 3.0f);
    // The derived radius follows from the copied fields: length 3 plus radius 0.2.
    EXPECT_FLOAT_EQ(c2.GetBoundingRadius(), 3.2f);

    CBoxPrimitive b1 = box(v3(1, 1, 1), v3(1, 2, 3));
    CBoxPrimitive b2;
    COLSHAPE_copyBox(&b2, b1);
    EXPECT_VEC_NEAR(b1.halfExtents, b2.halfExtents, 0.0f);
    EXPECT_EQ(b2.halfDiagonal, b1.halfDiagonal);

    // The first argument decides whether the position is written: with 1 the box stays at (1, 1,
    // 1), with 2 the capsule moves to the given point.
    COLSHAPE_setPositionIdentity(1, &b2, v3(9, 9, 9));
    EXPECT_VEC_NEAR(v3(1, 1, 1), b2.position, 0.0f);
    COLSHAPE_setPositionIdentity(2, &c2, v3(9, 9, 9));
    EXPECT_VEC_NEAR(v3(9, 9, 9), c2.position, 0.0f);
    // The rows become the true identity here, not the permuted default rows, where row 0 would be
    // (0, 1, 0).
    EXPECT_VEC_NEAR(v3(1, 0, 0), c2.orientation[0], 0.0f);
    EXPECT_VEC_NEAR(v3(0, 0, 1), c2.orientation[2], 0.0f);
}

TEST(CollisionShapes, StampContactNamesBothOwnersAndMultipliesCoefficients) {
    RIGIDBODY a{};
    RIGIDBODY b{};
    CSpherePrimitive first = sphere(v3(0, 0, 0), 1.0f);
    CBoxPrimitive second = box(v3(0, 0, 0), v3(1, 1, 1));
    first.id = &a;
    second.id = &b;
    // The four factors are distinct and their products exact in binary, 2 * 3 = 6 and 0.5 * 0.25 =
    // 0.125, so exact comparison works and a sum or a single factor would show. With the default
    // values, coefficientA = 0 makes its product zero, while coefficientB = 1 leaves the other
    // shape's value unchanged.
    first.coefficientA = 2.0f;
    second.coefficientA = 3.0f;
    first.coefficientB = 0.5f;
    second.coefficientB = 0.25f;
    CONTACT contact{};
    COLSHAPE_stampContact(&contact, first, second);
    // Argument order decides the roles: the owner of the first shape becomes bodyA and that of the
    // second bodyB.
    EXPECT_EQ(contact.bodyA, &a);
    EXPECT_EQ(contact.bodyB, &b);
    EXPECT_EQ(contact.secondProduct, 6.0f);
    EXPECT_EQ(contact.friction, 0.125f);
}

}  // namespace
