/*
 * Checks that a rig described in INI text turns into the right live bodies, collision shapes and
 * joints, and that skeleton poses pass through it correctly. Most tests fill a CribRig and hand it
 * to buildRig, which writes it as text, reads it back and builds the crib. The results are then
 * held against the crib's own description, or against joints made directly with the physics calls.
 * Live arrays hold active bodies only, so liveIndex links a description to its live body. The pose
 * tests call CRIB_update first and read bodies or bone matrices afterwards.
 */
#include "dynamics/crib_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "base/maths/math_types.h"
#include "base/text/ini_file.h"
#include "collide/primitive.h"
#include "crib_fixtures.h"
#include "dynamics/body.h"
#include "dynamics/hinge_joint.h"
#include "dynamics/point_joint.h"
#include "dynamics/universal_joint.h"
#include "lib/cribs_ini_writer.h"
#include "physics/rigid_body.h"

namespace {

using tools::CribBody;
using tools::CribHinge;
using tools::CribRig;
using tools::CribUniversal;

// Reads a rig through the whole reader (refusals included) and builds it.
void buildRig(CRIB* crib, const CribRig& rig) {
    // The file is opened over this string's own buffer. The string is declared first, so it is
    // destroyed after the reader.
    const std::string text = tools::writeCribsIni(rig);
    std::unique_ptr<BinifileClass> ini(INIFILE_openMemory(text.data(), text.size()));
    // A failed ASSERT returns from this helper alone: CRIB_build is skipped, but the calling test
    // carries on.
    ASSERT_EQ(CRIB_read(crib, ini.get(), "test.ini"), 1);
    CRIB_build(crib);
}

// The three sides differ, so swapped axes show up in sizes and moments. The mass comes to 1000 *
// 0.2 * 0.4 * 0.6 = 48.
CribBody box(const std::string& name, const std::string& parent, VEC3 offset = {}) {
    CribBody b;
    b.name = name;
    b.parent = parent;
    b.offset = offset;
    b.size = {0.2f, 0.4f, 0.6f};
    b.density = 1000.0f;
    b.surface = 0.25f;
    b.bones = {1};
    return b;
}

// Joint records past their two body pointers.
template <typename T>
bool sameAfterBodies(const T& a, const T& b) {
    // The two pointers at the start of the record differ between separately built rigs, so they
    // are skipped here and the tests check them on their own. The rest must match byte for byte,
    // padding included, which only suits records made by the same steps from the same numbers.
    constexpr size_t start = 2 * sizeof(RIGIDBODY*);
    return std::memcmp(reinterpret_cast<const char*>(&a) + start, reinterpret_cast<const char*>(&b) + start,
                       sizeof(T) - start) == 0;
}

// ---- Build ----------------------------------------------------------------------------------------

TEST(CribBuild, SampleRigBuildsElevenSolidBoxBodies) {
    Crib crib;
    buildRig(&crib, tools::sampleCribRig());
    ASSERT_EQ(crib.liveBodyCount, 11);
    EXPECT_EQ(crib.liveHingeCount, 4);
    EXPECT_EQ(crib.liveUniversalCount, 6);
    EXPECT_EQ(crib.livePointCount, 0);
    EXPECT_EQ(crib.livePoints, nullptr);
    for (int32_t i = 0; i < crib.bodyCount; ++i) {
        const CCribBody& d = crib.bodies[i];
        const std::string what = "body " + std::to_string(i);
        // Every body of the sample is active, so description i and live body i go together, and
        // the loop can use one index for both.
        ASSERT_EQ(d.liveIndex, i) << what;
        const RIGIDBODY& live = crib.liveBodies[i];
        const float x = d.size.x, y = d.size.y, z = d.size.z;
        // The moments below are those of a solid box, m * (y * y + z * z) / 12 about x and
        // likewise for the other axes, whatever shape the body collides with.
        const float mass = d.density * x * y * z;
        EXPECT_NEAR(live.mass, mass, 1e-4f * mass) << what;
        VEC3 moments;
        PHYS_getPrincipalMoments(&live, &moments);
        expectVec(moments,
                  {mass * (y * y + z * z) / 12.0f, mass * (x * x + z * z) / 12.0f, mass * (x * x + y * y) / 12.0f},
                  what + " moments", 1e-4f * mass);
        expectVec(live.gravity, crib.gravity, what + " gravity");
        expectVec(live.position, d.position, what + " position");
        EXPECT_FLOAT_EQ(live.orientation.w, 1.0f) << what;
        EXPECT_FLOAT_EQ(live.rotation[0].x, 1.0f) << what;  // rows refreshed from the identity

        const CPrimitive* shape = crib.shapes[i];
        ASSERT_NE(shape, nullptr) << what;
        // The order follows the description's shape number: 0 is a box, 1 a sphere and 2 a
        // capsule.
        const int32_t types[] = {COLSHAPE_BOX, COLSHAPE_SPHERE, COLSHAPE_CAPSULE};
        EXPECT_EQ(shape->type, types[d.shape]) << what;
        // The shape's id is the address of its live body, so it has to point into this crib's own
        // array.
        EXPECT_EQ(shape->id, &crib.liveBodies[i]) << what;
        EXPECT_EQ(shape->coefficientA, d.surface) << what;
        EXPECT_EQ(shape->coefficientB, 2.0f) << what;
        expectVec(shape->position, d.position, what + " shape");
    }
    // Each joint joins the live bodies of its description bodies.
    for (int32_t i = 0; i < crib.hingeCount; ++i) {
        // A description joint names its bodies by description index; liveIndex turns that into a
        // place in the live array.
        EXPECT_EQ(crib.liveHinges[i].bodyA, &crib.liveBodies[crib.bodies[crib.hinges[i].bodyA].liveIndex]);
        EXPECT_EQ(crib.liveHinges[i].bodyB, &crib.liveBodies[crib.bodies[crib.hinges[i].bodyB].liveIndex]);
    }
    for (int32_t i = 0; i < crib.universalCount; ++i) {
        EXPECT_EQ(crib.liveUniversals[i].bodyA, &crib.liveBodies[crib.bodies[crib.universals[i].bodyA].liveIndex]);
        EXPECT_EQ(crib.liveUniversals[i].bodyB, &crib.liveBodies[crib.bodies[crib.universals[i].bodyB].liveIndex]);
    }
}

// The same size of (0.2, 0.4, 0.6) is read differently by each kind: a box halves it, a sphere
// takes x as its radius, and a capsule takes x as its radius and z as its length. The mixed case
// of the names shows that case does not matter.
TEST(CribBuild, ShapeKindsAndTheirSizes) {
    CribRig rig;
    CribBody sphere = box("Sphere", "World", {2, 0, 0});
    sphere.shape = "sphere";
    CribBody capsule = box("Capsule", "World", {4, 0, 0});
    capsule.shape = "CAPSULE";
    rig.bodies = {box("Box", "World"), sphere, capsule};
    Crib crib;
    buildRig(&crib, rig);
    ASSERT_EQ(crib.liveBodyCount, 3);
    const auto* b = static_cast<const CBoxPrimitive*>(crib.shapes[0]);
    ASSERT_EQ(b->type, COLSHAPE_BOX);
    expectVec(b->halfExtents, {0.1f, 0.2f, 0.3f}, "box half extents");
    const auto* s = static_cast<const CSpherePrimitive*>(crib.shapes[1]);
    ASSERT_EQ(s->type, COLSHAPE_SPHERE);
    EXPECT_FLOAT_EQ(s->radius, 0.2f);
    expectVec(s->position, {2, 0, 0}, "sphere");
    const auto* c = static_cast<const CCapsulePrimitive*>(crib.shapes[2]);
    ASSERT_EQ(c->type, COLSHAPE_CAPSULE);
    EXPECT_FLOAT_EQ(c->radius, 0.2f);
    EXPECT_FLOAT_EQ(c->length, 0.6f);
    // Every kind weighs as its box.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(crib.liveBodies[i].mass, 1000.0f * 0.2f * 0.4f * 0.6f, 1e-3f) << i;
}

TEST(CribBuild, LimitsTurnToRadiansAndUniversalPairsSwap) {
    CribRig rig;
    rig.bodies = {box("A", "World"), box("B", "World", {0, 0, -1})};
    CribHinge h = hingeBetween("H", "A", "B");
    h.upperLimit = 30.0f;
    h.lowerLimit = -45.0f;
    h.softness = 3.0f;
    CribUniversal u = universalBetween("U", "A", "B");
    // Six different values, so that any exchange of two limits shows in the comparison.
    const float limits[6] = {10, 20, 30, 40, 50, 60};
    std::memcpy(u.limits, limits, sizeof limits);
    u.coneSoftness = 0.5f;
    rig.hinges = {h};
    rig.universals = {u};
    Crib crib;
    buildRig(&crib, rig);
    ASSERT_EQ(crib.liveHingeCount, 1);
    ASSERT_EQ(crib.liveUniversalCount, 1);
    RIGIDBODY* a = &crib.liveBodies[0];
    RIGIDBODY* b = &crib.liveBodies[1];
    // Degrees to radians, pi / 180.
    const float k = 0.017453292f;

    // The reference hinge is made on the same two live bodies and at the position the reader
    // worked out, so only the handling of the limits and softness is left to differ.
    PHYS_HINGE expectedHinge = {};
    ASSERT_EQ(PHYS_createHinge(&expectedHinge, a, b, {1, 0, 0}, crib.hinges[0].position, 30 * k, -45 * k, 3.0f), 1);
    EXPECT_EQ(crib.liveHinges[0].bodyA, a);
    EXPECT_EQ(crib.liveHinges[0].bodyB, b);
    EXPECT_TRUE(sameAfterBodies(crib.liveHinges[0], expectedHinge));

    PHYS_UNIVERSAL expected = {};
    // Each pair of limits is passed the other way round from its order in the description: 10, 20
    // goes in as 20, 10, and so on for the other two pairs.
    ASSERT_EQ(PHYS_createUniversal(&expected, a, b, crib.universals[0].position, u.a1, u.a2, u.b1, u.b2, 20 * k, 10 * k,
                                   40 * k, 30 * k, 60 * k, 50 * k, 0.5f),
              1);
    EXPECT_EQ(crib.liveUniversals[0].bodyA, a);
    EXPECT_EQ(crib.liveUniversals[0].bodyB, b);
    EXPECT_TRUE(sameAfterBodies(crib.liveUniversals[0], expected));
}

TEST(CribBuild, WorldSidesAndInactiveBodies) {
    CribRig rig;
    CribBody off = box("Off", "World", {0, 0, 2});
    off.active = 0;
    rig.bodies = {box("On", "World"), off, box("Other", "World", {0, 0, -1})};
    rig.hinges = {hingeBetween("H", "World", "On"), hingeBetween("H", "On", "Off"), hingeBetween("H", "On", "Other")};
    rig.universals = {universalBetween("U", "Off", "Other"), universalBetween("U", "Other", "World")};
    Crib crib;
    buildRig(&crib, rig);

    // Live bodies are packed without gaps: the inactive body gets liveIndex -1 and neither a body
    // nor a shape, and "Other", description 2, becomes live body 1. Its shape therefore sits at
    // shapes[1], not shapes[2].
    EXPECT_EQ(crib.liveBodyCount, 2);
    EXPECT_EQ(crib.bodies[0].liveIndex, 0);
    EXPECT_EQ(crib.bodies[1].liveIndex, -1);
    EXPECT_EQ(crib.bodies[2].liveIndex, 1);
    EXPECT_EQ(crib.shapes[1]->id, &crib.liveBodies[1]);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(crib.liveBodies[i].position.z, i == 0 ? 0.0f : -1.0f, 1e-6f);

    // The world side: index -2 and a null body.
    EXPECT_EQ(crib.hinges[0].bodyA, CRIB_BODY_WORLD);
    ASSERT_EQ(crib.liveHingeCount, 2);
    EXPECT_EQ(crib.liveHinges[0].bodyA, nullptr);
    EXPECT_EQ(crib.liveHinges[0].bodyB, &crib.liveBodies[0]);
    // The hinge to "Off" is left out; the next one follows on.
    EXPECT_EQ(crib.liveHinges[1].bodyA, &crib.liveBodies[0]);
    EXPECT_EQ(crib.liveHinges[1].bodyB, &crib.liveBodies[1]);
    // The universal from "Off" to "Other" is dropped with its inactive body, so description 1
    // becomes live universal 0.
    ASSERT_EQ(crib.liveUniversalCount, 1);
    EXPECT_EQ(crib.universals[1].bodyB, CRIB_BODY_WORLD);
    EXPECT_EQ(crib.liveUniversals[0].bodyA, &crib.liveBodies[1]);
    EXPECT_EQ(crib.liveUniversals[0].bodyB, nullptr);
}

TEST(CribBuild, RebuildingAndEmptyCribs) {
    Crib crib;
    buildRig(&crib, tools::sampleCribRig());
    CRIB_build(&crib);  // replaces the rig, nothing leaks (sanitiser builds)
    EXPECT_EQ(crib.liveBodyCount, 11);

    // With no bodies or joints, the arrays stay null rather than pointing at empty blocks.
    CribRig empty;
    Crib none;
    buildRig(&none, empty);
    EXPECT_EQ(none.liveBodyCount, 0);
    EXPECT_EQ(none.liveBodies, nullptr);
    EXPECT_EQ(none.shapes, nullptr);
    EXPECT_EQ(none.liveHinges, nullptr);
    EXPECT_EQ(none.liveUniversals, nullptr);
}

// ---- Copy -----------------------------------------------------------------------------------------

TEST(CribBuild, CopyEqualsItsSourceWithItsOwnLiveRig) {
    Crib source;
    buildRig(&source, tools::sampleCribRig());
    Crib copy;
    CRIB_copy(&copy, &source);
    ASSERT_EQ(copy.liveBodyCount, source.liveBodyCount);
    ASSERT_EQ(copy.liveHingeCount, source.liveHingeCount);
    ASSERT_EQ(copy.liveUniversalCount, source.liveUniversalCount);
    EXPECT_EQ(copy.livePointCount, source.livePointCount);
    // Each live array must be the copy's own; a shared one would let one crib's changes reach the
    // other.
    EXPECT_NE(copy.liveBodies, source.liveBodies);
    EXPECT_NE(copy.shapes, source.shapes);
    EXPECT_NE(copy.liveHinges, source.liveHinges);
    EXPECT_NE(copy.liveUniversals, source.liveUniversals);
    // The descriptions match byte for byte, liveIndex included, so the copy's live bodies keep the
    // source's order.
    EXPECT_EQ(std::memcmp(copy.bodies, source.bodies, sizeof(CCribBody) * static_cast<size_t>(source.bodyCount)), 0);
    for (int32_t i = 0; i < source.liveBodyCount; ++i) {
        const RIGIDBODY& c = copy.liveBodies[i];
        const RIGIDBODY& s = source.liveBodies[i];
        EXPECT_EQ(c.mass, s.mass) << i;
        expectVec(c.position, s.position, "position", 0.0f);
        expectVec(c.principalMoments, s.principalMoments, "moments", 0.0f);
        EXPECT_EQ(std::memcmp(&c.orientation, &s.orientation, sizeof(QUAT)), 0) << i;
        ASSERT_NE(copy.shapes[i], source.shapes[i]);
        EXPECT_EQ(copy.shapes[i]->type, source.shapes[i]->type) << i;
        // The id has to be redirected to the copy's body; one copied as it stood would still name
        // the source's.
        EXPECT_EQ(copy.shapes[i]->id, &c) << i;
        EXPECT_EQ(copy.shapes[i]->coefficientA, source.shapes[i]->coefficientA) << i;
    }
    // Joint pointers into two different arrays cannot be compared directly, so each is turned into
    // an offset within its own crib. A null body, the world side, becomes -1.
    auto liveIndex = [](const CRIB& crib, const RIGIDBODY* body) {
        return body == nullptr ? -1 : static_cast<int32_t>(body - crib.liveBodies);
    };
    for (int32_t i = 0; i < source.liveHingeCount; ++i) {
        EXPECT_EQ(liveIndex(copy, copy.liveHinges[i].bodyA), liveIndex(source, source.liveHinges[i].bodyA));
        EXPECT_EQ(liveIndex(copy, copy.liveHinges[i].bodyB), liveIndex(source, source.liveHinges[i].bodyB));
        EXPECT_TRUE(sameAfterBodies(copy.liveHinges[i], source.liveHinges[i])) << i;
    }
    for (int32_t i = 0; i < source.liveUniversalCount; ++i) {
        EXPECT_EQ(liveIndex(copy, copy.liveUniversals[i].bodyA), liveIndex(source, source.liveUniversals[i].bodyA));
        EXPECT_EQ(liveIndex(copy, copy.liveUniversals[i].bodyB), liveIndex(source, source.liveUniversals[i].bodyB));
        EXPECT_TRUE(sameAfterBodies(copy.liveUniversals[i], source.liveUniversals[i])) << i;
    }
    // Moving the copy's bodies leaves the source's alone.
    PHYS_setPosition(&copy.liveBodies[0], {5, 5, 5});
    EXPECT_NE(source.liveBodies[0].position.x, 5.0f);
}

// The sample ragdoll's ball joints (waist, neck, shoulders, hips) hold a swing cone and a twist
// range each, and its elbows and knees bend within an arc: a limp body does not fold freely.
TEST(CribBuild, SampleRigJointsAllHoldTheirLimits) {
    Crib crib;
    buildRig(&crib, tools::sampleCribRig());
    ASSERT_EQ(crib.liveUniversalCount, 6);
    for (int32_t i = 0; i < crib.liveUniversalCount; ++i) {
        const auto& joint = crib.liveUniversals[i];
        // Strict comparisons, so a joint whose lower and upper limits coincide fails as well as
        // one with them reversed.
        EXPECT_GT(joint.swing[1], joint.swing[0]) << "cone of universal " << i;
        EXPECT_LT(joint.twistLower, joint.twistUpper) << "twist of universal " << i;
        EXPECT_GT(joint.twistUpper - joint.twistLower, 0.3f) << "universal " << i << " can still twist";
    }
    ASSERT_EQ(crib.liveHingeCount, 4);
    for (int32_t i = 0; i < crib.liveHingeCount; ++i) {
        EXPECT_GT(crib.hinges[i].upperLimit, crib.hinges[i].lowerLimit) << "arc of hinge " << i;
    }
}

// ---- Pose ---------------------------------------------------------------------------------------

// A random skeleton pose: every bone turned by a random unit quaternion and
// placed within a metre of the origin.
void randomPose(std::mt19937* random, MATRIX bones[CRIB_SKELETON_BONES]) {
    // Four random numbers divided by their length give the unit quaternion, and the fixed seed of
    // the caller makes the poses repeat from run to run.
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int32_t i = 0; i < CRIB_SKELETON_BONES; ++i) {
        float x = unit(*random), y = unit(*random), z = unit(*random), w = unit(*random);
        const float n = std::sqrt(x * x + y * y + z * z + w * w);
        x /= n, y /= n, z /= n, w /= n;
        // Row i is the image of the bone's axis i, the same convention as the body's rotation
        // rows: a quarter turn about z makes the first row (0, 1, 0).
        const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                               {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                               {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
        MATRIX& m = bones[i];
        for (int row = 0; row < 3; ++row) {
            for (int c = 0; c < 3; ++c) m.m[row][c] = r[row][c];
            m.m[row][3] = 0.0f;
        }
        // The translation sits in the fourth row, and the fourth column stays 0, 0, 0, 1.
        m.m[3][0] = unit(*random);
        m.m[3][1] = unit(*random);
        m.m[3][2] = unit(*random);
        m.m[3][3] = 1.0f;
    }
}

TEST(CribPose, UpdateThenWriteGivesThePoseBack) {
    Crib crib;
    buildRig(&crib, tools::sampleCribRig());
    int32_t driven = 0;
    bool seen[CRIB_SKELETON_BONES] = {};
    for (int32_t i = 0; i < crib.bodyCount; ++i) {
        for (int32_t b = 0; b < crib.bodies[i].boneCount; ++b) {
            seen[crib.bodies[i].bones[b]] = true;
            ++driven;
        }
    }
    // More driven bones than the eleven bodies means that at least one body drives several, which
    // the round trip below depends on to be a real test.
    ASSERT_GT(driven, 11);
    std::mt19937 random(43);
    for (int pose = 0; pose < 8; ++pose) {
        MATRIX given[CRIB_SKELETON_BONES];
        randomPose(&random, given);
        // The bones of one body are turned independently here, so fixed offsets could not give
        // them all back. The update has to record where each bone lies relative to its body, anew
        // for each pose.
        CRIB_update(&crib, given);
        MATRIX written[CRIB_SKELETON_BONES];
        std::memset(written, 0, sizeof written);
        CRIB_writeBoneMatrices(&crib, written);
        for (int32_t bone = 0; bone < CRIB_SKELETON_BONES; ++bone) {
            // Only driven bones are compared, since no body writes the others.
            if (!seen[bone]) continue;
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) {
                    EXPECT_NEAR(written[bone].m[r][c], given[bone].m[r][c], 1e-5f)
                        << "pose " << pose << " bone " << bone << " [" << r << "][" << c << "]";
                }
            }
        }
    }
}

TEST(CribPose, BodiesFollowTheirFrameBones) {
    // One body framed by bones 2 (from), 3 (to) and 4 (up): its first axis runs
    // from 2 to 3 and its third towards 4 (away with sign -1).
    for (int32_t sign : {1, -1}) {
        CribRig rig;
        CribBody body = box("Body", "World");
        body.bones = {2};
        body.fromBone = 2;
        body.toBone = 3;
        body.upBone = 4;
        body.frameSign = sign;
        // The bone at x = 1 lies at -0.5 along the body's first axis, so the body's centre is at 1
        // + 0.5 = 1.5. The offset runs along that axis only, so the sign does not affect the
        // position.
        body.boneOffset = {-0.5f, 0.0f, 0.0f};
        rig.bodies = {body};
        Crib crib;
        buildRig(&crib, rig);
        MATRIX pose[CRIB_SKELETON_BONES] = {};
        for (MATRIX& m : pose) m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
        pose[2].m[3][0] = 1.0f;                       // from (1, 0, 0)
        pose[3].m[3][0] = 3.0f;                       // to (3, 0, 0)
        pose[4].m[3][0] = 2.0f, pose[4].m[3][1] = 1;  // up (2, 1, 0)
        CRIB_update(&crib, pose);
        const RIGIDBODY& live = crib.liveBodies[0];
        expectVec(live.rotation[0], {1, 0, 0}, "first axis");
        // The direction to the up bone is (0, 1, 0) once the part along the first axis is taken
        // out. The second axis is the third crossed with the first, which gives (0, 0, -1) for
        // sign 1 and flips with it.
        expectVec(live.rotation[2], {0, static_cast<float>(sign), 0}, "third axis");
        expectVec(live.rotation[1], {0, 0, static_cast<float>(-sign)}, "second axis");
        // The first bone sits at its offset in the body's frame.
        expectVec(live.position, {1.5f, 0, 0}, "position");
    }
}

// A body that drives no bone is still placed on the pose by its first bone line (and writes no
// bone back).
TEST(CribPose, ABodyDrivingNoBoneIsPlacedByItsFirstBone) {
    CribRig rig;
    CribBody body = box("Body", "World");
    body.bones = {5};
    body.boneCount = 0;
    // The bone is not turned, so the offset is simply subtracted from its place: z is 0.5 - 0.25 =
    // 0.25.
    body.boneOffset = {0.0f, 0.0f, 0.25f};
    rig.bodies = {body};
    Crib crib;
    buildRig(&crib, rig);
    ASSERT_EQ(crib.bodies[0].boneCount, 0);
    MATRIX pose[CRIB_SKELETON_BONES] = {};
    for (MATRIX& m : pose) m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    pose[5].m[3][0] = 2.0f, pose[5].m[3][1] = -1.0f, pose[5].m[3][2] = 0.5f;
    CRIB_update(&crib, pose);
    expectVec(crib.liveBodies[0].position, {2.0f, -1.0f, 0.25f}, "position");
    MATRIX written[CRIB_SKELETON_BONES];
    // Zeroing first makes an unwritten bone recognisable, as the pose's own x for bone 5 is 2.
    std::memset(written, 0, sizeof written);
    CRIB_writeBoneMatrices(&crib, written);
    EXPECT_EQ(written[5].m[3][0], 0.0f) << "it drives no bone";
}

}  // namespace
