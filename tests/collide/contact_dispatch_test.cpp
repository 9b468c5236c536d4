/*
 * Checks COLL_contacts and COLL_overlap, which take shapes as plain CPrimitive references and must
 * pick the right pair routine from their types. A table covers the sixteen ordered pairs of four
 * shape types, and each row runs the same pair touching, without room, without records and far
 * apart. Bodies and coefficients stamped on the shapes show in the records which shape was taken
 * as the contact's first. The count argument works both ways, room going in and contacts coming
 * out, so it is set again before each call.
 */
#include "collide/contact_dispatch.h"

#include <gtest/gtest.h>

#include "physics/contact.h"
#include "physics/rigid_body.h"
#include "shape_fixtures.h"

namespace {

using namespace collide_test;

RIGIDBODY gBodies[2];
RIGIDBODY* const kFirstBody = &gBodies[0];
RIGIDBODY* const kSecondBody = &gBodies[1];

// One shape of every type in two placements: the first argument's shapes about
// the origin, the second's just above them (each second shape reaches 0.1 into
// each first one), or far away.
struct Shapes {
    CBoxPrimitive box;
    CSpherePrimitive sphere;
    CCapsulePrimitive capsule;
    CLinePrimitive line;

    // Any value other than the first three yields the line, so a bad type cannot be requested
    // here; the unknown-type test writes one into a copied box instead.
    const CPrimitive& of(int type) const {
        switch (type) {
            case COLSHAPE_BOX: return box;
            case COLSHAPE_SPHERE: return sphere;
            case COLSHAPE_CAPSULE: return capsule;
            default: return line;
        }
    }
    // Stamps one body and one coefficient pair on all four shapes, so a record can be traced back
    // to the set its shapes came from. The casts give the braced list a single element type, which
    // could not be deduced from four different pointer types.
    void own(RIGIDBODY* body, float a, float b) {
        for (CPrimitive* s : {static_cast<CPrimitive*>(&box), static_cast<CPrimitive*>(&sphere),
                              static_cast<CPrimitive*>(&capsule), static_cast<CPrimitive*>(&line)}) {
            s->id = body;
            s->coefficientA = a;
            s->coefficientB = b;
        }
    }
};

// The solids all top out at z = 1. The line runs upward from z = -4 to z = 4, beside the z axis.
Shapes firstShapes() {
    Shapes s;
    s.box = box(v3(0, 0, 0), v3(1, 1, 1));
    s.sphere = sphere(v3(0, 0, 0), 1.0f);
    s.capsule = capsule(v3(-1, 0, 0), v3(1, 0, 0), 2.0f, 1.0f);
    s.line = line(v3(0.3f, 0.2f, -4), v3(0, 0, 8));
    s.own(kFirstBody, 2.0f, 3.0f);
    return s;
}

// With lift 0 the solids reach down to 1.7 - 0.8 = 0.9, just under the first set's top at 1. With
// lift 10 they begin at 10.9 and the line stops at 14 - 8 = 6, still above the first set's line,
// which ends at 4.
Shapes secondShapes(float lift) {
    Shapes s;
    s.box = box(v3(0, 0, 1.7f + lift), v3(0.8f, 0.8f, 0.8f));
    s.sphere = sphere(v3(0, 0, 1.7f + lift), 0.8f);
    s.capsule = capsule(v3(-0.5f, 0, 1.7f + lift), v3(1, 0, 0), 1.0f, 0.8f);
    s.line = line(v3(0.3f, 0.2f, 4 + lift), v3(0, 0, -8));
    s.own(kSecondBody, 5.0f, 7.0f);
    return s;
}

enum Role { kNone, kFirstArg, kSecondArg };

TEST(ContactDispatch, EveryTypePair) {
    struct Case {
        int a;
        int b;
        uint32_t count;  // contacts of the touching placement
        // Swapping the arguments does not always swap the roles: box and sphere name the box first
        // in either order, while two capsules name the second argument first.
        Role first;      // whose id the contacts name first
    };
    const int B = COLSHAPE_BOX, S = COLSHAPE_SPHERE, C = COLSHAPE_CAPSULE, L = COLSHAPE_LINE;
    const Case cases[] = {
        {B, B, 4, kFirstArg},  {B, S, 1, kFirstArg},  {B, C, 2, kFirstArg},  {B, L, 1, kFirstArg},
        {S, B, 1, kSecondArg}, {S, S, 1, kFirstArg},  {S, C, 1, kSecondArg}, {S, L, 1, kFirstArg},
        {C, B, 2, kSecondArg}, {C, S, 1, kFirstArg},  {C, C, 1, kSecondArg}, {C, L, 1, kFirstArg},
        {L, B, 1, kSecondArg}, {L, S, 1, kSecondArg}, {L, C, 1, kSecondArg}, {L, L, 0, kNone},
    };
    const Shapes first = firstShapes();
    const Shapes second = secondShapes(0.0f);
    const Shapes far = secondShapes(10.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "types " << c.a << ", " << c.b);
        const CPrimitive& a = first.of(c.a);
        const CPrimitive& b = second.of(c.b);
        const int touches = c.first == kNone ? 0 : 1;

        CONTACT records[8];
        for (CONTACT& r : records) {
            // A marker no real contact would hold, so a record that a call left alone can be told
            // from one it filled.
            r.depth = -7.0f;
        }
        uint32_t count = 8;
        ASSERT_EQ(touches, COLL_contacts(a, b, records, &count));
        // These two checks must stop the test on failure, because the count bounds the loop below
        // and then indexes the record just past the last contact.
        ASSERT_EQ(c.count, count);
        const bool solids = c.a != L && c.b != L;
        for (uint32_t k = 0; k < count; ++k) {
            EXPECT_EQ(c.first == kFirstArg ? kFirstBody : kSecondBody, records[k].bodyA) << k;
            EXPECT_EQ(c.first == kFirstArg ? kSecondBody : kFirstBody, records[k].bodyB) << k;
            // Products of the two shapes' coefficients: 2 * 5 = 10 for coefficientA and 3 * 7 = 21
            // for coefficientB, the same in either argument order.
            EXPECT_FLOAT_EQ(10.0f, records[k].secondProduct);
            EXPECT_FLOAT_EQ(21.0f, records[k].friction);
            EXPECT_NEAR(1.0f, len(records[k].normal), 1e-5f);
            if (solids) {
                // The first argument lies below: the normal points from the
                // second shape of the contact toward its first.
                EXPECT_EQ(c.first == kFirstArg, records[k].normal.z < 0.0f) << k;
            }
        }
        // The record after the last contact must still hold the marker. The largest count is 4, so
        // the index stays within the eight records, and for two lines it checks the very first
        // one.
        EXPECT_EQ(-7.0f, records[count].depth);

        // Overlap has no roles, so both orders must give the same answer.
        EXPECT_EQ(touches, COLL_overlap(a, b));
        EXPECT_EQ(touches, COLL_overlap(b, a));

        // No room: the touch is reported with nothing written; no records:
        // only counted.
        uint32_t room = 0;
        records[0].depth = -7.0f;
        EXPECT_EQ(touches, COLL_contacts(a, b, records, &room));
        EXPECT_EQ(0u, room);
        EXPECT_EQ(-7.0f, records[0].depth);
        // Starts at 5, which no row expects, so a call that left the count untouched would fail.
        uint32_t counted = 5;
        EXPECT_EQ(touches, COLL_contacts(a, b, nullptr, &counted));
        EXPECT_EQ(c.count, counted);

        // Apart: nothing.
        count = 8;
        EXPECT_EQ(0, COLL_contacts(a, far.of(c.b), records, &count));
        EXPECT_EQ(0u, count);
        EXPECT_EQ(0, COLL_overlap(a, far.of(c.b)));
        EXPECT_EQ(0, COLL_overlap(far.of(c.b), a));
    }
}

TEST(ContactDispatch, UnknownTypesGiveNothing) {
    const Shapes first = firstShapes();
    const Shapes second = secondShapes(0.0f);
    for (int bad : {4, -1, 1000}) {
        for (int type = COLSHAPE_BOX; type <= COLSHAPE_LINE; ++type) {
            SCOPED_TRACE(testing::Message() << "bad " << bad << ", type " << type);
            // The copy keeps the first box's place and size, where it would touch each second
            // shape. Only the type differs, so a zero answer must come from the type and not from
            // the geometry.
            CBoxPrimitive odd = first.box;
            odd.type = bad;
            const CPrimitive& good = second.of(type);
            CONTACT records[8];
            uint32_t count = 8;
            EXPECT_EQ(0, COLL_contacts(odd, good, records, &count));
            EXPECT_EQ(0u, count);
            count = 8;
            EXPECT_EQ(0, COLL_contacts(good, odd, records, &count));
            EXPECT_EQ(0u, count);
            EXPECT_EQ(0, COLL_overlap(odd, good));
            EXPECT_EQ(0, COLL_overlap(good, odd));
        }
    }
}

TEST(ContactDispatch, SpheresTouchingOrConcentricMakeNoContact) {
    const CSpherePrimitive a = sphere(v3(0, 0, 0), 1.0f);
    struct Case {
        const char* what;
        CSpherePrimitive b;
        int overlap;
    };
    const Case cases[] = {
        // Touching at exactly the radius sum is neither a contact nor an overlap.
        {"touching", sphere(v3(0, 0, 1.5f), 0.5f), 0},
        // One inside the other overlaps, though no contact direction exists.
        {"concentric", sphere(v3(0, 0, 0), 0.5f), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CONTACT record;
        uint32_t count = 1;
        EXPECT_EQ(0, COLL_contacts(a, c.b, &record, &count));
        EXPECT_EQ(0u, count);
        EXPECT_EQ(c.overlap, COLL_overlap(a, c.b));
        EXPECT_EQ(c.overlap, COLL_overlap(c.b, a));
    }
}

TEST(ContactDispatch, PairWrappersStoreDepthAndRoles) {
    // Sphere pair: the routine's depth lands in the record.
    CSpherePrimitive a = sphere(v3(0, 0, 0), 1.0f);
    CSpherePrimitive b = sphere(v3(0, 0, 1.5f), 1.0f);
    a.id = kFirstBody;
    b.id = kSecondBody;
    CONTACT record;
    uint32_t count = 1;
    ASSERT_EQ(1, COLL_sphereSphereContacts(a, b, &record, &count));
    // Radii 1 + 1 less the centre distance 1.5 leave 0.5.
    EXPECT_NEAR(0.5f, record.depth, 1e-6f);
    EXPECT_VEC_NEAR(v3(0, 0, -1), record.normal, 1e-6f);
    EXPECT_EQ(kFirstBody, record.bodyA);

    // Capsule pair: the second argument is the contact's first shape.
    CCapsulePrimitive c1 = capsule(v3(-1, 0, 0), v3(1, 0, 0), 2.0f, 0.5f);
    // The axes cross at right angles, 0.8 apart at x = y = 0, so the depth is 0.5 + 0.5 - 0.8 =
    // 0.2.
    CCapsulePrimitive c2 = capsule(v3(0, -1, 0.8f), v3(0, 1, 0), 2.0f, 0.5f);
    c1.id = kFirstBody;
    c2.id = kSecondBody;
    count = 1;
    ASSERT_EQ(1, COLL_capsuleCapsuleContacts(c1, c2, &record, &count));
    EXPECT_EQ(kSecondBody, record.bodyA);
    EXPECT_EQ(kFirstBody, record.bodyB);
    EXPECT_VEC_NEAR(v3(0, 0, 1), record.normal, 1e-6f);  // from c1 toward c2
    EXPECT_NEAR(0.2f, record.depth, 1e-6f);
}

}  // namespace
