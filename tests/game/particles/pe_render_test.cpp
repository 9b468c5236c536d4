// Renderer vertices as recorded from the vertex sink: the corners and texture coordinates of
// billboards, flat quads, kites and toffees for a known camera, strips, strip segments, rain,
// back-buffer coordinates, and batches sized from what was written.
#include "particle_fixture.h"

#include "lm/camera/lm_camera.h"
#include "lm/immediate/lm_immediate.h"

#include <cmath>

namespace {

using pe_test::expectNear;
using pe_test::ParticleTest;
using tools::PeaWriter;

// Parses a one-renderer effect, fills particle slots by hand, runs a step and compares the batches
// that reach the vertex sink with corners worked out on paper. SetUp installs an identity camera,
// so right and up are the x and y axes and each expected position can be read as the particle's
// position plus or minus its size. The order is fixed: renderer() makes the emitter, place() fills
// slots, step() draws. Batches pile up from step to step, so a test that draws again clears them
// first and then looks at index 0.
class ParticleRenderTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        // Right (1, 0, 0), up (0, 1, 0), looking along (0, 0, 1); view and projection identity.
        camera = LM_Camera{};
        // LM_Camera{} leaves zeros, so setting the diagonals is enough to make all three matrices
        // identity. The camera's position stays at the origin, which the rain distances rely on.
        for (int i = 0; i < 4; ++i) {
            camera.world.m[i][i] = 1.0f;
            camera.view.m[i][i] = 1.0f;
            camera.projectionMatrix.m[i][i] = 1.0f;
        }
        // The engine is given the address of the member, and batches are later compared with that
        // same address, so the camera must outlive the steps; a local here would dangle.
        PE_setCamera(&camera);
    }

    PE_EMITTER* renderer(const char* type, const tools::PeaKeys& keys, uint32_t capacity = 8) {
        PeaWriter w;
        w.group("g").newSystem(static_cast<int>(capacity), {{"ENABLED", "1"}}).addpop(type, keys);
        PE_EMITTER* e = emitterOf(w);
        // Cleared before any slot is filled, so that the step a test takes is an ordinary one on
        // the particles it placed.
        if (e != nullptr) e->flags &= ~PE_EMITTER_WARMUP_PENDING;
        return e;
    }

    struct Corner {
        VEC3 position;
        float u, v;
    };
    void expectCorners(const pe_test::Batch& batch, const std::vector<Corner>& corners, const std::string& what) {
        // The size is asserted before the loop because the loop indexes the batch by the number of
        // expected corners. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(batch.vertices.size(), corners.size()) << what;
        for (size_t i = 0; i < corners.size(); ++i) {
            expectNear(batch.vertices[i].position, corners[i].position, what + " vertex " + std::to_string(i));
            EXPECT_NEAR(batch.vertices[i].u, corners[i].u, 1e-5f) << what << " vertex " << i;
            EXPECT_NEAR(batch.vertices[i].v, corners[i].v, 1e-5f) << what << " vertex " << i;
        }
    }

    LM_Camera camera;
};

TEST_F(ParticleRenderTest, CameraFacingAndFlatQuadsHaveTheirCornersAndCoordinates) {
    const VEC3 p{1, 2, 3};
    // Billboard, no turn: a = SIZE x up, b = SIZE x right.
    {
        PE_EMITTER* e = renderer("RENDERBILLBOARDS", {{"RANDROT", "0"}, {"SIZE", "2"}});
        place(e, 0, 5.0f, p);
        // 128.9 becomes 0x80, as 128 would; rounding would give 0x81. With 16, 32 and 64 as 0x10,
        // 0x20 and 0x40, each channel has its own value, so swapped channels show.
        PE_colours(e)[0] = VEC4{16, 32, 64, 128.9f};
        step(e);
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(batches[0].kind, LM_IMM_TRIANGLES);
        EXPECT_EQ(batches[0].camera, &camera);
        EXPECT_EQ(batches[0].vertices[0].argb, 0x80102040u) << "A, R, G, B, each truncated";
        // SIZE reaches from the centre to a corner: with a = (0, 2, 0) and b = (2, 0, 0) the
        // corners are p + a = (1, 4, 3), p + b = (3, 2, 3), p - a = (1, 0, 3) and p - b = (-1, 2,
        // 3). The two triangles share the edge from p + a to p - a.
        expectCorners(batches[0],
                      {{{1, 4, 3}, 1, 0},
                       {{3, 2, 3}, 1, 1},
                       {{1, 0, 3}, 0, 1},
                       {{1, 0, 3}, 0, 1},
                       {{-1, 2, 3}, 0, 0},
                       {{1, 4, 3}, 1, 0}},
                      "billboard");
        // With a scale array the quad is scaled; turned a quarter, a runs along right.
        PE_params<PE_BillboardParams>(e->firstOperation)->rotSpeed = 1.5707964f;
        // The angle is rotSpeed x age, here pi / 2 x 1, a quarter turn. It carries a from up to
        // right, so the first corner moves from (1, 4, 3) to (3, 2, 3).
        PE_ages(e)[0] = 1.0f;
        batches.clear();
        step(e);
        expectNear(batches[0].vertices[0].position, {3, 2, 3}, "turned billboard");
    }
    // Flat quad in the emitter's X-Z plane, slot 0 (angle 0).
    batches.clear();
    {
        PE_EMITTER* e = renderer("RENDERFLATQUAD", {{"SIZE", "1"}});
        place(e, 0, 5.0f, p);
        step(e);
        ASSERT_EQ(batches.size(), 1u);
        // Here SIZE is half a side: x runs from 0 to 2 and z from 2 to 4 round p, while y stays at
        // 2.
        expectCorners(batches[0],
                      {{{0, 2, 4}, 0, 0},
                       {{2, 2, 4}, 1, 0},
                       {{0, 2, 2}, 0, 1},
                       {{0, 2, 2}, 0, 1},
                       {{2, 2, 4}, 1, 0},
                       {{2, 2, 2}, 1, 1}},
                      "flat quad");
    }
    // Kite moving up: tip ahead, tail stretched by velocity x POWER.
    batches.clear();
    {
        PE_EMITTER* e = renderer("RENDERKITE", {{"SIZE", "1"}, {"POWER", "1"}});
        place(e, 0, 5.0f, p, {0, 2, 0});
        step(e);
        ASSERT_EQ(batches.size(), 1u);
        // The tip is SIZE ahead, y = 2 + 1. The tail is SIZE behind and then velocity x POWER
        // further, y = 2 - 1 - 2 x 1 = -1. The sides stay level with p.
        const Corner tip{{1, 3, 3}, 1, 0}, side{{2, 2, 3}, 1, 1}, tail{{1, -1, 3}, 0, 1}, other{{0, 2, 3}, 0, 0};
        expectCorners(batches[0], {tip, side, other, side, tail, other}, "kite");
    }
    // Toffee: the kite's corners round a centre, INCOLOR in the middle, OUTCOLOR at the edges.
    batches.clear();
    {
        PE_EMITTER* e = renderer("RENDERTOFFEE", {{"SIZE", "1"}, {"POWER", "1"}});
        place(e, 0, 5.0f, p, {0, 2, 0});
        PE_colours(e)[0] = VEC4{255, 127.5f, 255, 255};
        step(e);
        ASSERT_EQ(batches.size(), 1u);
        const Corner centre{p, 0.5f, 0.5f}, a{{1, 3, 3}, 0, 0}, b{{2, 2, 3}, 0, 1}, c{{1, -1, 3}, 1, 1},
            d{{0, 2, 3}, 1, 0};
        // Four triangles, each starting at the centre, go round the rim and close on a, which
        // makes 12 vertices.
        expectCorners(batches[0], {centre, a, b, centre, b, c, centre, c, d, centre, d, a}, "toffee");
        // Neither colour key is given, so these are the defaults: full alpha in the middle, none
        // at the rim. Green follows the particle in both, 127.5 cut to 0x7F.
        EXPECT_EQ(batches[0].vertices[0].argb, 0xFFFF7FFFu);
        EXPECT_EQ(batches[0].vertices[1].argb, 0x00FF7FFFu);
    }
}

TEST_F(ParticleRenderTest, ABackBufferCornerAtTheScreenCentreMapsToTheMiddleOfTheTexture) {
    PeaWriter w;
    w.group("g")
        .newSystem(4, {{"ENABLED", "1"}})
        .addpop("SETRENDERSTATES", {{"TEXTURE", "backbuffer"}})
        .addpop("RENDERBILLBOARDS", {{"RANDROT", "0"}, {"SIZE", "1"}});
    PE_EMITTER* e = emitterOf(w);
    e->flags &= ~PE_EMITTER_WARMUP_PENDING;
    const auto* states = PE_params<PE_RenderStateParams>(e->firstOperation);
    EXPECT_NE(states->stateFlags & PE_RS_BACKBUFFER, 0u);
    EXPECT_EQ(states->stage[6], 7u);
    // Chosen so that p + up is (0, 0, 5). Under the identity matrices w stays 1, so depth does not
    // divide and x and y are already screen coordinates from -1 to 1.
    place(e, 0, 5.0f, {0, -1, 5});
    step(e);
    EXPECT_NE(e->flags & PE_EMITTER_BACKBUFFER, 0u);
    ASSERT_EQ(batches.size(), 1u);
    // The first corner, p + up, is at the centre; p + right is half a screen to the right.
    EXPECT_NEAR(batches[0].vertices[0].u, 0.5f, 1e-6f);
    EXPECT_NEAR(batches[0].vertices[0].v, 0.5f, 1e-6f);
    // p + right is (1, -1, 5): u = (1 + 1) / 2 = 1, and v = (1 + 1) / 2 = 1 because v grows
    // downwards while y grows upwards.
    EXPECT_NEAR(batches[0].vertices[1].u, 1.0f, 1e-6f);
    EXPECT_NEAR(batches[0].vertices[1].v, 1.0f, 1e-6f);
}

TEST_F(ParticleRenderTest, StripsNeedFourParticlesAndSegmentsWriteTheirBands) {
    PE_EMITTER* strip = renderer("RENDERSTRIP", {{"VTILE", "2"}}, 10);
    for (uint32_t i = 0; i < 3; ++i) place(strip, i, 5.0f, {static_cast<float>(i), 0, 0});
    step(strip);
    EXPECT_TRUE(batches.empty()) << "three particles draw nothing";
    place(strip, 3, 5.0f, {3, 0, 0});
    step(strip);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].kind, LM_IMM_TRIANGLE_STRIP);
    ASSERT_EQ(batches[0].vertices.size(), 4u);
    // Newest first, from the cursor backwards; u = slot & 1, v = (slot >> 1) x 2 / 8 / 2.
    expectNear(batches[0].vertices[0].position, {3, 0, 0}, "newest");
    // The newest particle sits in slot 3: u = 3 & 1 = 1, and v = 1 x 2 / 8 / 2 = 0.125.
    EXPECT_EQ(batches[0].vertices[0].u, 1.0f);
    EXPECT_NEAR(batches[0].vertices[0].v, 0.125f, 1e-6f);

    struct Case {
        int count;
        int closed;
        uint32_t live;
        size_t vertices;
    };
    // COUNT particles make a row, and bands = live / COUNT - 1, whole rows only. A band writes
    // COUNT pairs, one more if closed, and one extra pair. So 14 live in closed rows of 4 are 3
    // rows with 2 left over, 2 bands, (5 x 2 + 2) x 2 = 24 vertices. Seven live make a single row
    // and draw nothing, and COUNT 0 must draw nothing rather than divide by zero.
    const Case cases[] = {
        {4, 0, 8, (4 * 1 + 1) * 2},
        {4, 1, 8, (5 * 1 + 1) * 2},
        {4, 1, 14, (5 * 2 + 2) * 2},
        {3, 0, 12, (3 * 3 + 3) * 2},
        {4, 0, 7, 0},
        {0, 0, 8, 0},
        {1, 0, 3, (1 * 2 + 2) * 2},
    };
    for (const Case& c : cases) {
        batches.clear();
        PE_EMITTER* e = renderer("RENDERSTRIPSEGMENTS",
                                 {{"COUNT", std::to_string(c.count)}, {"CLOSED", std::to_string(c.closed)}}, 16);
        for (uint32_t i = 0; i < c.live; ++i) place(e, i, 5.0f, {static_cast<float>(i), 1, 0});
        step(e);
        const std::string what =
            std::to_string(c.count) + (c.closed ? " closed, " : " open, ") + std::to_string(c.live) + " live";
        if (c.vertices == 0) {
            EXPECT_TRUE(batches.empty()) << what;
        } else {
            ASSERT_EQ(batches.size(), 1u) << what;
            EXPECT_EQ(batches[0].vertices.size(), c.vertices) << what;
            // Matters most for COUNT 1, where a division by COUNT - 1 would give infinity or NaN.
            for (const PE_VERTEX& v : batches[0].vertices) {
                EXPECT_TRUE(std::isfinite(v.u) && std::isfinite(v.v)) << what;
            }
        }
        PE_destroySystem(e->system);
    }
}

TEST_F(ParticleRenderTest, RainFadesWithDistanceWithoutDividingByNothing) {
    struct Case {
        const char* far;
        const char* max;
        float distance;
        uint32_t alpha;
    };
    // COLOR alpha 200, FADECOLOR alpha 0, NEAR 1.
    const Case cases[] = {
        {"-1", "2", 50.0f, 200}, {"10", "3", 0.5f, 0},  {"10", "3", 2.0f, 100}, {"10", "3", 3.0f, 200},
        {"10", "3", 6.5f, 100},  {"10", "3", 11.0f, 0}, {"4", "4", 4.0f, 200},  {"4", "1", 1.0f, 200},
    };
    // Alpha rises from 0 at NEAR to 200 at MAX, then falls to 0 at FAR. At 2.0 it is (2 - 1) / (3
    // - 1) x 200 = 100, at 6.5 (10 - 6.5) / (10 - 3) x 200 = 100. FAR -1 turns the fade off. In
    // the last two rows FAR equals MAX and MAX equals NEAR, so one span is zero and must not
    // become a divisor.
    for (const Case& c : cases) {
        batches.clear();
        PE_EMITTER* e = renderer("RENDERRAIN", {{"FADEDISTANCEFAR", c.far},
                                                {"FADEDISTANCEMAX", c.max},
                                                {"COLOR", tools::peaColour(255, 255, 255, 200)},
                                                {"FADECOLOR", tools::peaColour(255, 255, 255, 0)}});
        // The camera is at the origin, so x alone is the distance. Slot 2 is used so that the
        // texture rectangle depends on the slot number.
        place(e, 2, 5.0f, {c.distance, 0, 0});
        step(e);
        ASSERT_EQ(batches.size(), 1u);
        ASSERT_EQ(batches[0].vertices.size(), 6u);
        EXPECT_EQ(batches[0].key, 256);
        EXPECT_EQ(batches[0].vertices[0].argb >> 24, c.alpha)
            << "far " << c.far << " max " << c.max << " at " << c.distance;
        // Texture rectangle of slot 2 with the default strides; the offsets then scroll.
        EXPECT_NEAR(batches[0].vertices[0].v, 0.4f, 1e-6f);
        EXPECT_NEAR(PE_params<PE_RainParams>(e->firstOperation)->vOffset, 0.3f, 1e-6f);
        PE_destroySystem(e->system);
    }
}

TEST_F(ParticleRenderTest, UVPlaneProjectionWritesCoordinatesTheSegmentsUse) {
    struct Case {
        const char* width;
        const char* height;
        float u, v;
    };
    // The particle's x of 3 over WIDTH 2 gives 1.5, and y of -2 over HEIGHT 4 gives -0.5; z, along
    // DIR, plays no part. A zero WIDTH or HEIGHT gives 0 instead of a division by zero.
    const Case cases[] = {{"2", "4", 1.5f, -0.5f}, {"0", "0", 0.0f, 0.0f}};
    for (const Case& c : cases) {
        PeaWriter w;
        w.group("g")
            .newSystem(8, {{"ENABLED", "1"}})
            .addpop("UVPLANEPROJECT", {{"POS", tools::peaVector(0, 0, 0)},
                                       {"UP", tools::peaVector(0, 1, 0)},
                                       {"DIR", tools::peaVector(0, 0, 1)},
                                       {"WIDTH", c.width},
                                       {"HEIGHT", c.height}});
        PE_EMITTER* e = emitterOf(w);
        place(e, 0, 5.0f, {3, -2, 7});
        place(e, 1, 5.0f, {3, -2, 7});
        step(e);
        // UP x DIR gives the frame's first row (1, 0, 0): x and y carry over.
        EXPECT_NEAR(PE_texCoords(e)[0].u, c.u, 1e-6f) << c.width;
        EXPECT_NEAR(PE_texCoords(e)[0].v, c.v, 1e-6f) << c.height;
        PE_destroySystem(e->system);
    }
}

TEST_F(ParticleRenderTest, BatchesHoldExactlyTheVerticesOfTheLiveParticles) {
    // Live counts that run ahead of the slots (a corrupted count) still bound every walk.
    const char* types[] = {"RENDERBILLBOARDS", "RENDERFLATQUAD", "RENDERKITE",
                           "RENDERTOFFEE",     "RENDERRAIN",     "RENDERSTRIP"};
    // In the order of types: two triangles are 6 vertices, the toffee's four are 12, and a strip
    // writes one vertex per particle.
    const size_t perParticle[] = {6, 6, 6, 12, 6, 1};
    for (size_t t = 0; t < 6; ++t) {
        batches.clear();
        PE_EMITTER* e = renderer(types[t], {}, 6);
        // Slots 0, 2 and 4, then 5 below, leave gaps at 1 and 3 that the walk must skip. Four live
        // particles are also the fewest a strip draws.
        for (uint32_t i = 0; i < 6; i += 2) place(e, i, 5.0f, {0, 0, 1}, {0, 1, 0});
        place(e, 5, 5.0f, {0, 0, 1}, {0, 1, 0});
        // Nine is more than the six slots, so a walk that stops only when it has found liveCount
        // particles would run past the arrays.
        e->liveCount = 9;
        step(e);
        ASSERT_EQ(batches.size(), 1u) << types[t];
        // Four particles' worth, not nine: the batch is sized from what was written, not from
        // liveCount.
        EXPECT_EQ(batches[0].vertices.size(), 4 * perParticle[t]) << types[t];
        PE_destroySystem(e->system);
    }
}

}  // namespace
