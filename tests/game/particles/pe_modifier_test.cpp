// Modifier and emitter kernels on particles placed by hand: drag, collisions, fades, the vortex,
// the twin of INSERTDEGENERATE and the grid's live count, and the guards that keep a NaN out of
// every particle array.
#include "particle_fixture.h"

#include <cmath>

namespace {

using pe_test::expectNear;
using pe_test::ParticleTest;
using tools::PeaWriter;

// Writes a group with one enabled system that holds a single operation, so a step shows that
// operation's effect alone. The capacity bounds the slots a test may fill by hand: the default
// allows slots 0 to 3, and the fade tests ask for 8 to hold seven ages.
PeaWriter oneOp(const char* type, const tools::PeaKeys& keys, int capacity = 4) {
    PeaWriter w;
    w.group("g").newSystem(capacity, {{"ENABLED", "1"}}).addpop(type, keys);
    return w;
}

bool finite(const VEC3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The factor is 1 + (power - 1) * dt. Power 0.5 over half a frame gives 1 - 0.5 * 0.5 = 0.75, so
// (2, -4, 8) becomes (1.5, -3, 6). Power 1 gives factor 1 at any frame time, which is why it is
// tried with two of them.
TEST_F(ParticleTest, DragScalesVelocityByOnePlusPowerLessOneTimesTheFrameTime) {
    struct Case {
        const char* power;
        float dt;
        float factor;
    };
    const Case cases[] = {
        {"1", 1.0f, 1.0f}, {"1", 3.0f, 1.0f}, {"0", 1.0f, 0.0f}, {"0.5", 1.0f, 0.5f}, {"0.5", 0.5f, 0.75f}};
    for (const Case& c : cases) {
        PE_EMITTER* e = emitterOf(oneOp("DRAG", {{"POWER", c.power}}));
        ASSERT_NE(e, nullptr);
        place(e, 0, 10.0f, {0, 0, 0}, {2.0f, -4.0f, 8.0f});
        step(e, c.dt);
        expectNear(PE_velocities(e)[0], {2.0f * c.factor, -4.0f * c.factor, 8.0f * c.factor}, c.power);
        PE_destroySystem(e->system);
    }
}

TEST_F(ParticleTest, AxisColliderHoldsParticlesOnItsSideAndBouncesThem) {
    struct Case {
        tools::PeaKeys keys;
        VEC3 position, velocity;
        VEC3 wantPosition, wantVelocity;
    };
    // A particle past the plane is set onto it, and its velocity along the axis is multiplied by
    // minus BOUNCE; the other two components stay. In the second case the plane is y = 1, so y
    // goes from -2 to 1 and the speed from -6 to 3. In the fourth, z = -1 is already on the
    // permitted side, so it is left alone although it moves towards the plane.
    const Case cases[] = {
        // BOUNCE 0 on y: the particle slides on the plane.
        {{{"AXIS", "y"}, {"BOUNCE", "0"}}, {1, -2, 3}, {4, -5, 6}, {1, 0, 3}, {4, 0, 6}},
        {{{"AXIS", "y"}, {"BOUNCE", "0.5"}, {"POSITION", tools::peaVector(0, 1, 0)}},
         {1, -2, 3},
         {4, -6, 6},
         {1, 1, 3},
         {4, 3, 6}},
        // "UNDER" keeps particles below the plane.
        {{{"AXIS", "x"}, {"UNDER", "1"}, {"BOUNCE", "1"}}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}, {-1, 0, 0}},
        {{{"AXIS", "z"}, {"COMPARATOR", "lessthan"}}, {0, 0, -1}, {0, 0, 1}, {0, 0, -1}, {0, 0, 1}},
        // Above the plane already: untouched.
        {{{"AXIS", "y"}}, {0, 5, 0}, {0, -1, 0}, {0, 5, 0}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        PE_EMITTER* e = emitterOf(oneOp("AXISCOLLIDER", c.keys));
        // Slot 1 is used so that the operation has to get past the unused slot 0 first.
        place(e, 1, 10.0f, c.position, c.velocity);
        step(e);
        // The first key is the axis in every case, so its value labels a failure.
        expectNear(PE_positions(e)[1], c.wantPosition, c.keys[0].second);
        expectNear(PE_velocities(e)[1], c.wantVelocity, c.keys[0].second);
        PE_destroySystem(e->system);
    }
}

TEST_F(ParticleTest, SphereColliderPutsParticlesBackOnItsSurface) {
    // A solid sphere pushes particles out and reflects them; with OUTSIDE 0 it keeps them in.
    PE_EMITTER* solid = emitterOf(oneOp("SPHERECOLLIDER", {{"RADIUS", "2"}, {"BOUNCE", "0.5"}}));
    place(solid, 0, 10.0f, {0, 1, 0}, {0, -4, 0});
    // The centre gives no outward direction to normalise, so the test asks only for finite values
    // and not for a particular place.
    place(solid, 1, 10.0f, {0, 0, 0}, {0, -4, 0});  // at the very centre
    place(solid, 2, 10.0f, {0, 3, 0}, {0, -4, 0});  // outside: untouched
    step(solid);
    expectNear(PE_positions(solid)[0], {0, 2, 0}, "pushed out");
    expectNear(PE_velocities(solid)[0], {0, 2, 0}, "reflected, half as fast");
    EXPECT_TRUE(finite(PE_positions(solid)[1]) && finite(PE_velocities(solid)[1])) << "no direction, no NaN";
    expectNear(PE_positions(solid)[2], {0, 3, 0}, "outside");

    PE_EMITTER* hollow = emitterOf(oneOp("SPHERECOLLIDER", {{"OUTSIDE", "0"}, {"RADIUS", "2"}, {"BOUNCE", "0"}}));
    // Velocity (1, 1, 1) has parts along the surface as well as outwards, and all of them must
    // vanish. This differs from the axis collider, where BOUNCE 0 keeps the motion along the
    // plane.
    place(hollow, 0, 10.0f, {0, 0, 5}, {1, 1, 1});
    step(hollow);
    expectNear(PE_positions(hollow)[0], {0, 0, 2}, "escapee back on the surface");
    expectNear(PE_velocities(hollow)[0], {0, 0, 0}, "BOUNCE 0 stops it");
}

TEST_F(ParticleTest, FadesFollowAgeAndNeverWriteNaN) {
    // ALPHAFADEUPDOWN FADEUP 10, FADEDOWN 5, 20..220 over a lifespan of 40.
    PE_EMITTER* e = emitterOf(
        oneOp("ALPHAFADEUPDOWN", {{"FADEUP", "10"}, {"FADEDOWN", "5"}, {"MINALPHA", "20"}, {"MAXALPHA", "220"}}, 8));
    // The ages cover both ends, the middle of each ramp and the plateau. The rise takes ages 0 to
    // 10, so age 5 gives 20 + 200 * 0.5 = 120. The fall starts at 40 - 5 = 35, so age 37.5 is
    // halfway down and gives 120 again.
    const float ages[] = {0, 5, 10, 20, 35, 37.5f, 40};
    const float alphas[] = {20, 120, 220, 220, 220, 120, 20};
    for (uint32_t i = 0; i < 7; ++i) place(e, i, 40.0f, {0, 0, 0}, {0, 0, 0}, ages[i]);
    step(e);
    for (uint32_t i = 0; i < 7; ++i) EXPECT_NEAR(PE_colours(e)[i].w, alphas[i], 1e-3f) << "age " << ages[i];

    // SCALEUPDOWN reads its four keys into the block and fades by them: SCALEUP 10, SCALEDOWN 5,
    // 0.5..2.5 over the same lifespan (the defaults, 1 and 0..1, would give other scales).
    PE_EMITTER* s = emitterOf(
        oneOp("SCALEUPDOWN", {{"SCALEUP", "10"}, {"SCALEDOWN", "5"}, {"MINSCALE", "0.5"}, {"MAXSCALE", "2.5"}}, 8));
    // The block is checked before the step, so a key that was not read shows up apart from an
    // error in the fade itself.
    const auto* scaleFade = PE_params<PE_ScaleFadeParams>(s->firstOperation);
    EXPECT_EQ(scaleFade->scaleUp, 10.0f);
    EXPECT_EQ(scaleFade->scaleDown, 5.0f);
    EXPECT_EQ(scaleFade->minScale, 0.5f);
    EXPECT_EQ(scaleFade->maxScale, 2.5f);
    // Same ramps as the alphas: at age 5 the scale is 0.5 + 2 * 0.5 = 1.5.
    const float scales[] = {0.5f, 1.5f, 2.5f, 2.5f, 2.5f, 1.5f, 0.5f};
    for (uint32_t i = 0; i < 7; ++i) place(s, i, 40.0f, {0, 0, 0}, {0, 0, 0}, ages[i]);
    step(s);
    for (uint32_t i = 0; i < 7; ++i) EXPECT_NEAR(PE_scales(s)[i], scales[i], 1e-4f) << "age " << ages[i];

    // Zero fade times: nothing divides by them.
    struct Case {
        const char* type;
        tools::PeaKeys keys;
    };
    const Case zeroes[] = {
        {"ALPHAFADEUPDOWN", {{"FADEUP", "0"}, {"FADEDOWN", "0"}}},
        {"COLORFADEUPDOWN", {{"FADEUP", "0"}, {"FADEDOWN", "0"}}},
        {"SCALEUPDOWN", {{"SCALEUP", "0"}, {"SCALEDOWN", "0"}}},
    };
    for (const Case& c : zeroes) {
        PE_EMITTER* z = emitterOf(oneOp(c.type, c.keys));
        // Ages 0 and 4 of a lifespan of 4 are the two ends where a zero fade time would turn the
        // fraction into 0 / 0.
        place(z, 0, 4.0f, {0, 0, 0}, {0, 0, 0}, 0.0f);
        place(z, 1, 4.0f, {0, 0, 0}, {0, 0, 0}, 4.0f);
        step(z);
        for (uint32_t i = 0; i < 2; ++i) {
            // The loop serves both colour and scale operations, so each array is tested for null
            // before it is read.
            if (PE_colours(z) != nullptr) {
                const VEC4 c4 = PE_colours(z)[i];
                EXPECT_TRUE(std::isfinite(c4.x) && std::isfinite(c4.y) && std::isfinite(c4.z) && std::isfinite(c4.w))
                    << c.type;
            }
            if (PE_scales(z) != nullptr) {
                EXPECT_TRUE(std::isfinite(PE_scales(z)[i])) << c.type;
            }
        }
    }
}

TEST_F(ParticleTest, VortexTurnsParticlesAboutItsAxisAndSkipsAFlatFrame) {
    PE_EMITTER* e =
        emitterOf(oneOp("VORTEX", {{"TANGENT", "1"}, {"ATTRACTOR", "-2"}, {"AXIAL", "3"}, {"OUTER", "10"}}));
    place(e, 0, 10.0f, {2, 0, 0});
    place(e, 1, 10.0f, {20, 0, 0});  // beyond OUTER
    step(e);
    // Radial (1, 0, 0); axis (0, 0, 1): tangent (0, 1, 0), attraction inwards, push along z.
    expectNear(PE_velocities(e)[0], {-2, 1, 3}, "inside");
    expectNear(PE_velocities(e)[1], {0, 0, 0}, "outside");

    auto* vortex = PE_params<PE_VortexParams>(e->firstOperation);
    // Zeroing the third row of the node's matrix leaves it without an inverse. A step that still
    // ran would add to the velocity again, so finding the first step's result unchanged proves the
    // skip.
    vortex->node.local.m[2][0] = vortex->node.local.m[2][1] = vortex->node.local.m[2][2] = 0.0f;
    step(e);
    expectNear(PE_velocities(e)[0], {-2, 1, 3}, "a frame without an inverse skips the step");
}

TEST_F(ParticleTest, TheLiveCountMatchesTheSlotsInUse) {
    // INSERTDEGENERATE: the twin lives as long as the particle it doubles.
    PeaWriter twin;
    twin.group("g")
        .newSystem(4, {{"ENABLED", "1"}})
        .addpop("POINTEMITTERS", {{"LIFESPAN", "7"}, {"FRAMECOMP", "0"}})
        .addpop("INSERTDEGENERATE");
    PE_SYSTEM* system = parse(twin);
    PE_EMITTER* e = system->firstEmitter;
    PE_update(1.0f);
    EXPECT_EQ(e->liveCount, 2u);
    EXPECT_EQ(liveSlots(e), 2u);
    EXPECT_EQ(PE_lifespans(e)[1], 7.0f);
    // Nothing here ages or kills particles, so the four slots soon fill and the later steps check
    // the count on a full emitter.
    for (int s = 0; s < 5; ++s) {
        PE_update(1.0f);
        EXPECT_EQ(e->liveCount, liveSlots(e)) << "step " << s;
    }
    // The grid counts the slots it fills, never more than the capacity.
    PE_EMITTER* grid = emitterOf(oneOp("GRIDEMITTER", {{"COLLUMNS", "5"}, {"ROWS", "5"}}, 3));
    // The grid has 25 places for 3 slots, and the second step finds them all taken; neither may
    // push the count past 3.
    step(grid);
    step(grid);
    EXPECT_EQ(grid->liveCount, 3u);
    EXPECT_EQ(liveSlots(grid), 3u);
    expectNear(PE_positions(grid)[2], {0, 2, 0}, "row 0, column 2");
    // A lifespan scaled to nothing frees its slot.
    PeaWriter scaled;
    // A slot is in use only while its lifespan is not 0. Scaling by 0 therefore empties the three
    // slots just filled, and the live count has to come back down with them.
    scaled.group("s")
        .newSystem(8, {{"ENABLED", "1"}})
        .addpop("POINTEMITTERS", {{"COUNT", "3"}, {"FRAMECOMP", "0"}})
        .addpop("INITLIFESPANSCALE", {{"MIN", "0"}, {"MAX", "0"}});
    PE_SYSTEM* s = parse(scaled);
    PE_update(1.0f);
    EXPECT_EQ(s->firstEmitter->liveCount, 0u);
    EXPECT_EQ(liveSlots(s->firstEmitter), 0u);
}

// Step one owes 2.5, emits 2 and keeps 0.5. Step two owes 3 but has one slot left, so two
// particles are lost and the remainder is 0. Step three owes 2.5, emits none and keeps 0.5: only
// the fraction carries over, never the particles that found no slot.
TEST_F(ParticleTest, AFullEmitterDropsTheRestAndKeepsItsRemainder) {
    PeaWriter w;
    w.group("g").newSystem(3, {{"ENABLED", "1"}}).addpop("POINTEMITTERS", {{"COUNT", "2.5"}, {"FRAMECOMP", "0"}});
    PE_SYSTEM* system = parse(w);
    PE_EMITTER* e = system->firstEmitter;
    PE_update(1.0f);
    PE_update(1.0f);
    EXPECT_EQ(e->liveCount, 3u);
    EXPECT_NEAR(PE_params<PE_PointEmitterParams>(e->firstOperation)->remainder, 0.0f, 1e-6f);
    PE_update(1.0f);
    EXPECT_EQ(e->liveCount, 3u);
    EXPECT_NEAR(PE_params<PE_PointEmitterParams>(e->firstOperation)->remainder, 0.5f, 1e-6f);
}

TEST_F(ParticleTest, EmittersPlaceParticlesThroughTheEmitterMatrix) {
    // The emitter sits at (10, 0, 0), turned a quarter about z: its X row is (0, 1, 0).
    MATRIX m{};
    // Vectors are rows here: the first three rows are the turned axes and the fourth is the
    // translation. Position (1, 0, 0) becomes (0, 1, 0) + (10, 0, 0) = (10, 1, 0), while velocity
    // (2, 0, 0) is only turned, to (0, 2, 0).
    m.m[0][1] = 1.0f;
    m.m[1][0] = -1.0f;
    m.m[2][2] = 1.0f;
    m.m[3][0] = 10.0f;
    m.m[3][3] = 1.0f;
    PeaWriter w;
    w.group("g")
        .newSystem(4, {{"ENABLED", "1"}})
        .addpop("POINTEMITTERS",
                {{"POSITION", tools::peaVector(1, 0, 0)}, {"VELOCITY", tools::peaVector(2, 0, 0)}, {"FRAMECOMP", "0"}});
    PE_SYSTEM* system = parse(w);
    PE_EMITTER* e = system->firstEmitter;
    // The matrix must be set before the update, because the particle is placed through it as it is
    // emitted.
    PE_setEmitterMatrix(e, &m);
    PE_update(1.0f);
    ASSERT_EQ(e->liveCount, 1u);
    expectNear(PE_positions(e)[0], {10, 1, 0}, "position");
    expectNear(PE_velocities(e)[0], {0, 2, 0}, "velocity");
}

}  // namespace
