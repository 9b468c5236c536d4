// Immediate mode on the software device: batch layout and primitive counts, colour packing, the
// per-frame record limit, first-fit placement in the shared buffers, key-ordered drawing in
// slices, show-once batches, the render-thread check and the debug lines.
#include "lm/immediate/lm_immediate.h"
#include "base/memory/memory_pool.h"
#include "lm/camera/lm_camera.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_pool.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/lm_test_device.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9/d3d9_sim.h"
#include "platform/kernel/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lmtest;

constexpr uint32_t kImmTestRecords = 270;

class ImmediateModeTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(LMLIB_open(), 1);
        device = LM_getDevice();
        enabledByOpen = LM_isImmEnabled();
        LM_immInit(kImmTestRecords, 983040, 393216, 16, 65536, 65536, 4);
        LM_immFlip();
        LM_setImmEnabled(1);
        LM_setRenderThread(0xFFFFFFFF);
        LMRS_setDefaults();
        LMRS_disableZ();
        LM_setDebugDepthOn();  // the start-up switch: a test may have left it off
    }

    void TearDown() override {
        LM_freeDebugLines();
        LM_immShutdown();
        LM_setImmEnabled(0);
        EngineTest::TearDown();
    }

    // A quad in clip space as a triangle strip, in set 0.
    static LM_ImmBatch* quad(int32_t key, float x0, float y0, float x1, float y1, uint32_t colour) {
        LM_ImmBatch* batch = LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 4, 0, 0, key, nullptr, 0);
        if (!batch) return nullptr;
        const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
        for (const auto& c : corners) {
            LM_immVertex2(c[0], c[1]);
            LM_immColorPacked(colour);
        }
        LM_immEnd();
        return batch;
    }

    void drawAll(int32_t limit = INT_MAX) {
        LMRS_beginScene();
        LM_immDrawSorted(limit);
        LMRS_endScene();
    }

    uint32_t targetPixel(float fx, float fy) {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device->GetRenderTarget(0, &surface), D3D_OK);
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(D3D9SIM_readSurface(surface, &pixels, &w, &h));
        surface->Release();
        const UINT x = static_cast<UINT>(fx * static_cast<float>(w));
        const UINT y = static_cast<UINT>(fy * static_cast<float>(h));
        return pixels[y * w + x];
    }

    std::vector<std::string> draws() {
        std::vector<std::string> out;
        for (const std::string& entry : D3D9SIM_callLog(device)) {
            if (entry.rfind("DrawPrimitive(", 0) == 0) out.push_back(entry);
        }
        D3D9SIM_clearCallLog(device);
        return out;
    }

    void startDrawLog() {
        D3D9SIM_enableCallLog(device, true);
        D3D9SIM_clearCallLog(device);
    }

    IDirect3DDevice9* device = nullptr;
    uint32_t enabledByOpen = 0;
};

// Immediate mode never set up: the sort list is made on first use in the engine's pool.
class ImmediateReopenTest : public EngineTest {
protected:
    static size_t engineAllocations() {
        MEM_POOL_STATS stats{};
        EXPECT_EQ(MEM_getPoolStats(LM_POOL_NAME, &stats), 1);
        return stats.allocations;
    }
};

TEST_F(ImmediateReopenTest, AReopenedEngineMakesItsSortListAnew) {
    ASSERT_EQ(LMLIB_open(), 1);
    LM_immBuildSortList(nullptr);
    ASSERT_EQ(LMLIB_close(), 1);
    ASSERT_EQ(LMLIB_open(), 1);
    // The list of the closed engine went with its pool: the first build after the reopen
    // takes a new block instead of writing through the old pointer.
    const size_t before = engineAllocations();
    LM_immBuildSortList(nullptr);
    EXPECT_EQ(engineAllocations(), before + 1);
    LM_immDrawSorted(INT_MAX);
}

TEST(ImmediateLayout, PrimitiveCountsTruncateByKind) {
    struct Case {
        uint32_t kind, vertices, primitives;
    };
    const Case cases[] = {{LM_IMM_POINTS, 5, 5},         {LM_IMM_LINES, 3, 1},         {LM_IMM_LINES, 4, 2},
                          {LM_IMM_LINE_STRIP, 4, 3},     {LM_IMM_LINE_STRIP, 0, 0},    {LM_IMM_TRIANGLES, 7, 2},
                          {LM_IMM_TRIANGLE_STRIP, 4, 2}, {LM_IMM_TRIANGLE_STRIP, 1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(LM_immPrimitiveCount(c.kind, c.vertices), c.primitives) << "kind " << c.kind << " n " << c.vertices;
    }
}

TEST(ImmediateLayout, ColoursPackAsArgbBytes) {
    EXPECT_EQ(LM_immPackColour(1.0f, 0.5f, 0.0f, 1.0f), 0xFFFF7F00u);
    EXPECT_EQ(LM_immPackColour(0.0f, 0.0f, 1.0f, 0.5f), 0x7F0000FFu);
    D3DXVECTOR3 out;
    // A channel outside 0..1 is held to the nearer end: never a wrapped byte, never a float too
    // large for an int (which the sanitizer build stops on).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Channel {
        float value;
        uint32_t byte;
    };
    const Channel channels[] = {{1e10f, 0xFF}, {-1e10f, 0x00}, {9.0f, 0xFF}, {1.5f, 0xFF}, {-0.5f, 0x00},
                                {nan, 0x00},   {inf, 0xFF},    {-inf, 0x00}, {0.75f, 0xBF}};
    for (const Channel& c : channels) {
        EXPECT_EQ(LM_immPackColour(c.value, 0.0f, 0.0f, 0.0f), c.byte << 16) << c.value;
        EXPECT_EQ(LM_immPackColour(0.0f, 0.0f, 0.0f, c.value), c.byte << 24) << c.value;
    }
    const D3DXVECTOR3 point(1.0f, 2.0f, 3.0f);
    D3DXMATRIX m{};
    m._11 = 0.0f, m._12 = 1.0f;   // x goes to y
    m._21 = -1.0f, m._22 = 0.0f;  // y goes to -x
    m._33 = 1.0f;
    m._41 = 10.0f, m._42 = 20.0f, m._43 = 30.0f, m._44 = 1.0f;
    LM_transformPoint(&out, &point, &m);
    EXPECT_FLOAT_EQ(out.x, 8.0f);
    EXPECT_FLOAT_EQ(out.y, 21.0f);
    EXPECT_FLOAT_EQ(out.z, 33.0f);
}

TEST_F(ImmediateModeTest, BatchLayoutFollowsFlagsAndSets) {
    struct Case {
        uint32_t sets, flags, stride, fvf;
    };
    const Case cases[] = {{0, 0, 16, 0x42}, {1, 0, 24, 0x142}, {2, LM_IMM_NORMAL, 44, 0x252}, {4, 0, 48, 0x442}};
    for (const Case& c : cases) {
        LM_ImmBatch* batch = LM_immBegin(LM_IMM_POINTS, 0, 3, c.sets, 0, 0, nullptr, 0, c.flags);
        ASSERT_NE(batch, nullptr);
        LM_immEnd();
        EXPECT_EQ(batch->stride, c.stride);
        EXPECT_EQ(batch->fvf, c.fvf);
        EXPECT_EQ(batch->offset % batch->stride, 0u) << "sets " << c.sets;
        EXPECT_EQ(LM_immVertexBytes(3, c.sets, c.flags), 3 * c.stride);
    }
}

TEST_F(ImmediateModeTest, EndCountsVerticesWrittenAndPrimitives) {
    LM_ImmBatch* strip = quad(0x20, -1, 1, 1, -1, 0xFF00FF00);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(LM_immGetVertexCount(strip), 4u);
    EXPECT_EQ(strip->primitiveCount, 2u);
    LM_ImmBatch* lines = LM_immBegin(LM_IMM_LINES, 0, 8, 0, 0, 0x20, nullptr, 0);
    ASSERT_NE(lines, nullptr);
    for (int i = 0; i < 3; ++i) {
        LM_immVertex3(0, 0, 0);
        LM_immColor3(1.0f, 0.0f, 0.0f);
    }
    LM_immEnd();
    EXPECT_EQ(lines->vertexCount, 3u);
    EXPECT_EQ(lines->primitiveCount, 1u);
}

// Whole vertices in one call land in the batch as the single writers put them, whatever the
// batch's layout; a run longer than the batch is refused whole, and nothing is written with no
// batch open.
TEST_F(ImmediateModeTest, RunsOfWholeVerticesMatchTheSingleWriters) {
    const LM_ImmVertex run[3] = {{{1, 2, 3}, 0xFF102030u, 0.25f, 0.5f},
                                 {{4, 5, 6}, 0x80405060u, 0.75f, 1.0f},
                                 {{7, 8, 9}, 0x00708090u, 0.0f, 0.125f}};
    struct Case {
        uint32_t sets, flags;
    };
    const Case cases[] = {{1, 0}, {2, LM_IMM_NORMAL}};
    for (const Case& c : cases) {
        LM_ImmBatch* bulk = LM_immBegin(LM_IMM_POINTS, 0, 3, c.sets, 0, 0, nullptr, 0, c.flags);
        ASSERT_NE(bulk, nullptr);
        EXPECT_EQ(LM_immWriteVertices(run, 3), 3u);
        LM_immEnd();
        LM_ImmBatch* single = LM_immBegin(LM_IMM_POINTS, 0, 3, c.sets, 0, 0, nullptr, 0, c.flags);
        ASSERT_NE(single, nullptr);
        for (const LM_ImmVertex& v : run) {
            LM_immVertex3(v.position.x, v.position.y, v.position.z);
            LM_immColorPacked(v.argb);
            LM_immTexCoord(0, v.u, v.v);
        }
        LM_immEnd();
        EXPECT_EQ(bulk->vertexCount, 3u);
        EXPECT_EQ(single->vertexCount, 3u);
        // Both ranges read back from the set's vertex buffer.
        IDirect3DVertexBuffer9* buffer = LM_immGetSet(0)->temporary[LM_immGetBufferIndex()];
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
        const auto* bytes = static_cast<const unsigned char*>(data);
        const size_t size = 3u * bulk->stride;
        std::vector<unsigned char> a(bytes + bulk->offset, bytes + bulk->offset + size);
        std::vector<unsigned char> b(bytes + single->offset, bytes + single->offset + size);
        buffer->Unlock();
        if (c.flags & LM_IMM_NORMAL) {
            // Normals are left as they were by both; compare everything else.
            for (uint32_t v = 0; v < 3; ++v) {
                std::fill_n(a.begin() + v * bulk->stride + 12, 12, 0);
                std::fill_n(b.begin() + v * bulk->stride + 12, 12, 0);
            }
        }
        EXPECT_EQ(a, b) << "sets " << c.sets;
    }
    LM_ImmBatch* small = LM_immBegin(LM_IMM_POINTS, 0, 2, 1, 0, 0, nullptr, 0);
    ASSERT_NE(small, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LM_immWriteVertices(run, 3), 0u);
    LM_immEnd();
    EXPECT_EQ(LM_immWriteVertices(run, 1), 0u);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(small->vertexCount, 0u);
    EXPECT_NE(said.find("past the 2 vertices"), std::string::npos) << said;
}

// A write with no batch open for writing (a persistent batch before its lock or after its
// unlock, a temporary one after its close) or past the vertices a batch was made for is refused
// with one message a run, never written through a stale or null cursor.
TEST_F(ImmediateModeTest, WritesWithNoBatchOpenOrPastItsEndAreRefused) {
    auto writeVertex = [](float x) {
        LM_immVertex3(x, 0.0f, 1.0f);
        LM_immNormal(0.0f, 0.0f, 1.0f);
        LM_immColor(1.0f, 1.0f, 1.0f, 1.0f);
        LM_immTexCoord(0, 0.5f, 0.5f);
    };
    auto refusals = [](const std::string& said, const char* what) {
        size_t count = 0;
        for (size_t at = said.find(what); at != std::string::npos; at = said.find(what, at + 1)) ++count;
        return count;
    };
    // Made open, a persistent batch takes its four vertices and no fifth; closed, none at all.
    LM_ImmBatch* persistent = LM_immCreatePersistent(LM_IMM_TRIANGLE_STRIP, 0, 4, 1, 0, 0, LM_IMM_NORMAL, 0);
    ASSERT_NE(persistent, nullptr);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) writeVertex(static_cast<float>(i));
    LM_immColor3(1.0f, 0.0f, 0.0f);
    LM_immColorPacked(0xFF00FF00u);
    LM_immVertex2(1.0f, 1.0f);
    LM_immEnd();
    writeVertex(9.0f);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refusals(said, "past the 4 vertices of its batch"), 1u) << said;
    EXPECT_EQ(refusals(said, "no batch open for writing"), 1u) << said;
    EXPECT_EQ(persistent->vertexCount, 4u);
    EXPECT_EQ(persistent->primitiveCount, 2u);

    // Locked with append, it has no room left; unlocked, it takes no more.
    LM_immLock(persistent, 1);
    LM_immUnlock();
    testing::internal::CaptureStderr();
    writeVertex(9.0f);
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refusals(said, "no batch open for writing"), 1u) << said;
    EXPECT_EQ(persistent->vertexCount, 4u);

    // A line of two vertices takes no third; once closed, none at all.
    LM_ImmBatch* line = LM_immBegin(LM_IMM_LINES, 0, 2, 0, 0, 0, nullptr, 0);
    ASSERT_NE(line, nullptr);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        LM_immVertex3(static_cast<float>(i), 0.0f, 1.0f);
        LM_immColorPacked(0xFFFFFFFFu);
    }
    LM_immEnd();
    LM_immVertex3(5.0f, 0.0f, 1.0f);
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refusals(said, "past the 2 vertices of its batch"), 1u) << said;
    EXPECT_EQ(refusals(said, "no batch open for writing"), 1u) << said;
    EXPECT_EQ(line->vertexCount, 2u);
    EXPECT_EQ(line->primitiveCount, 1u);
    LM_immFreePersistent(persistent);
}

// A persistent batch is written as soon as it is made and closes with its count and the state
// then in force; re-locked with append it keeps its vertices and adds to them, re-locked without
// it starts again, and an unlock leaves the state it took at its close.
TEST_F(ImmediateModeTest, PersistentBatchesTakeVerticesAtOnceAndKeepThemOnAppend) {
    const float strip[6][2] = {{-1, 1}, {1, 1}, {-1, 0}, {1, 0}, {-1, -1}, {1, -1}};
    auto writeStrip = [&](int from, int to) {
        for (int v = from; v < to; ++v) {
            LM_immVertex2(strip[v][0], strip[v][1]);
            LM_immColorPacked(0xFFFF0000u);
        }
    };
    auto drawnOverBlue = [&](float fy) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
        LM_immBuildSortList(nullptr);
        drawAll();
        return targetPixel(0.5f, fy) & 0x00FFFFFFu;
    };
    // Closed under additive blending: red over blue shows magenta.
    LMRS_setBlendMode(6);
    LM_ImmBatch* batch = LM_immCreatePersistent(LM_IMM_TRIANGLE_STRIP, 0, 6, 0, 0, 0x20, 0, 0);
    ASSERT_NE(batch, nullptr);
    writeStrip(0, 4);
    LM_immEnd();
    EXPECT_EQ(batch->vertexCount, 4u);
    EXPECT_EQ(batch->primitiveCount, 2u);
    LMRS_setBlendMode(0);
    EXPECT_TRUE(near(drawnOverBlue(0.25f), 0xFF00FF, 2)) << "the top half";
    EXPECT_TRUE(near(drawnOverBlue(0.75f), 0x0000FF, 2)) << "nothing in the bottom half yet";

    // Appending the last two vertices extends the strip down; the opaque state set since does not
    // reach the batch.
    LM_immLock(batch, 1);
    writeStrip(4, 6);
    LM_immUnlock();
    EXPECT_EQ(batch->vertexCount, 6u);
    EXPECT_EQ(batch->primitiveCount, 4u);
    EXPECT_TRUE(near(drawnOverBlue(0.25f), 0xFF00FF, 2));
    EXPECT_TRUE(near(drawnOverBlue(0.75f), 0xFF00FF, 2));

    // Without append the batch starts again: three vertices, one triangle.
    LM_immLock(batch, 0);
    writeStrip(0, 3);
    LM_immUnlock();
    EXPECT_EQ(batch->vertexCount, 3u);
    EXPECT_EQ(batch->primitiveCount, 1u);
    LM_immFreePersistent(batch);
}

TEST_F(ImmediateModeTest, RecordLimitHoldsUntilTheFlip) {
    for (uint32_t i = 0; i < kImmTestRecords; ++i) {
        ASSERT_NE(LM_immBegin(LM_IMM_POINTS, 0, 1, 0, 0, 0, nullptr, 0), nullptr) << i;
        LM_immEnd();
    }
    EXPECT_EQ(LM_immBegin(LM_IMM_POINTS, 0, 1, 0, 0, 0, nullptr, 0), nullptr);
    LM_immFlip();
    EXPECT_NE(LM_immBegin(LM_IMM_POINTS, 0, 1, 0, 0, 0, nullptr, 0), nullptr);
    LM_immEnd();
}

TEST_F(ImmediateModeTest, NoRoomGivesTheRecordBack) {
    // Half of 983040 bytes holds 491520 / 16 vertices; the first batch takes nearly all of it.
    ASSERT_NE(LM_immBegin(LM_IMM_POINTS, 0, 30000, 0, 0, 0, nullptr, 0), nullptr);
    LM_immEnd();
    const uint32_t inUse = LM_immGetSet(0)->recordsInUse;
    EXPECT_EQ(LM_immBegin(LM_IMM_POINTS, 0, 1000, 0, 0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(LM_immGetSet(0)->recordsInUse, inUse);
    EXPECT_NE(LM_immBegin(LM_IMM_POINTS, 0, 500, 0, 0, 0, nullptr, 0), nullptr);
    LM_immEnd();
}

TEST_F(ImmediateModeTest, FreedPersistentSpaceIsReusedFirstFit) {
    LM_ImmBatch* a = LM_immCreatePersistent(LM_IMM_POINTS, 0, 3, 0, 0, 0, 0, 0);  // 48 bytes at 0
    LM_ImmBatch* b = LM_immCreatePersistent(LM_IMM_POINTS, 0, 10, 0, 0, 0, 0, 0);
    LM_ImmBatch* c = LM_immCreatePersistent(LM_IMM_POINTS, 0, 2, 0, 0, 0, 0, 0);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b->offset, 48u);
    EXPECT_EQ(c->offset, 208u);
    EXPECT_EQ(LM_immGetSet(0)->persistentCount, 3u);
    LM_immFreePersistent(b);
    EXPECT_EQ(LM_immGetSet(0)->persistentCount, 2u);
    // Stride 40 (three sets): the gap after a starts at 48, rounded up to 80; 80 + 120 fits
    // below 208.
    LM_ImmBatch* d = LM_immCreatePersistent(LM_IMM_POINTS, 0, 3, 3, 0, 0, 0, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->offset, 80u);
    EXPECT_EQ(d->prev, a);
    EXPECT_EQ(d->next, c);
    // Too big for the gap: it goes last, after c's end rounded to its stride.
    LM_ImmBatch* e = LM_immCreatePersistent(LM_IMM_POINTS, 0, 5, 3, 0, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->offset, 240u);
    for (LM_ImmBatch* batch : {a, c, d, e}) LM_immFreePersistent(batch);
    EXPECT_EQ(LM_immGetSet(0)->persistentFirst, nullptr);
}

// Batches of different strides share a buffer: each starts at the first offset after the one
// before that is a whole number of its own vertices, and is drawn from that vertex with its own
// stride, in either set, temporary or persistent (a persistent batch takes its vertices as soon
// as it is made, as a temporary one does when it is opened).
TEST_F(ImmediateModeTest, MixedStridesShareABufferEachFromItsOwnStartVertex) {
    struct Case {
        uint32_t sets, flags, stride, offset;
        uint32_t colour;
    };
    // Three vertices of 16 bytes end at 48: 48 is two vertices of 24, whose four end at 144;
    // the next multiple of 44 is 176.
    const Case cases[] = {
        {0, 0, 16, 0, 0xFFFF0000u}, {1, 0, 24, 48, 0xFF00FF00u}, {2, LM_IMM_NORMAL, 44, 176, 0xFF0000FFu}};
    for (bool persistent : {false, true}) {
        for (uint32_t set : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << (persistent ? "persistent" : "temporary") << ", set " << set);
            LM_immFlip();
            std::vector<std::string> expected;
            std::vector<LM_ImmBatch*> batches;
            for (const Case& c : cases) {
                // Over the whole screen (the first half of it), later batches drawn over earlier ones.
                const int32_t key = 0x200 + static_cast<int32_t>(c.stride);
                const uint32_t capacity = &c == cases ? 3u : 4u;
                LM_ImmBatch* batch =
                    persistent
                        ? LM_immCreatePersistent(LM_IMM_TRIANGLE_STRIP, 0, capacity, c.sets, 0, key, c.flags, set)
                        : LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, capacity, c.sets, 0, key, nullptr, set, c.flags);
                ASSERT_NE(batch, nullptr);
                const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
                for (uint32_t v = 0; v < capacity; ++v) {
                    LM_immVertex2(corners[v][0], corners[v][1]);
                    LM_immNormal(0, 0, -1);
                    LM_immColorPacked(c.colour);
                    for (uint32_t t = 0; t < c.sets; ++t) LM_immTexCoord(t, 0, 0);
                }
                LM_immEnd();
                EXPECT_EQ(batch->stride, c.stride);
                EXPECT_EQ(batch->offset, c.offset);
                EXPECT_EQ(batch->vertexCount, capacity);
                batches.push_back(batch);
                expected.push_back("DrawPrimitive(5, " + std::to_string(c.offset / c.stride) + ", " +
                                   std::to_string(capacity - 2) + ")");
            }
            LM_immBuildSortList(nullptr);
            startDrawLog();
            drawAll();
            EXPECT_EQ(draws(), expected);
            // The last batch drawn, of the largest stride, covers the screen.
            const uint32_t centre = targetPixel(0.5f, 0.5f);
            EXPECT_TRUE(near(centre, 0xFF0000FFu, 2)) << hex(centre);
            if (persistent) {
                for (LM_ImmBatch* batch : batches) LM_immFreePersistent(batch);
            }
        }
    }
}

TEST_F(ImmediateModeTest, BatchesDrawInKeyOrderLaterFirstAmongEqualKeys) {
    LM_ImmBatch* late = quad(0x400, -1, 1, 1, -1, 0xFF0000FF);
    LM_ImmBatch* early = quad(0x20, -1, 1, 1, -1, 0xFFFF0000);
    LM_ImmBatch* sameA = quad(0x80, -1, 1, 1, -1, 0xFF00FF00);
    LM_ImmBatch* sameB = quad(0x80, -1, 1, 1, -1, 0xFF00FF00);
    ASSERT_TRUE(late && early && sameA && sameB);
    const auto drawOf = [](const LM_ImmBatch* b) {
        return "DrawPrimitive(5, " + std::to_string(b->offset / b->stride) + ", 2)";
    };
    LM_immBuildSortList(nullptr);
    startDrawLog();
    drawAll();
    EXPECT_EQ(draws(), (std::vector<std::string>{drawOf(early), drawOf(sameB), drawOf(sameA), drawOf(late)}));
    // The last drawn covers the screen.
    const uint32_t centre = targetPixel(0.5f, 0.5f);
    EXPECT_TRUE(near(centre, 0xFF0000FF, 2)) << hex(centre);
}

TEST_F(ImmediateModeTest, SortedDrawingResumesAtTheLimit) {
    LM_ImmBatch* top = quad(0x7FFFFFFC, -1, 1, 1, -1, 0xFF00FF00);
    LM_ImmBatch* bottom = quad(0x20, -1, 1, 1, -1, 0xFFFF0000);
    ASSERT_TRUE(top && bottom);
    // A camera-pass batch and a hidden one stay out of the sorted pass.
    LM_ImmBatch* cameraPass = LM_immBegin(LM_IMM_POINTS, 1, 1, 0, 0, 0, nullptr, 0);
    LM_immVertex3(0, 0, 1);
    LM_immColorPacked(0);
    LM_immEnd();
    LM_ImmBatch* hidden = quad(0x30, -1, 1, 1, -1, 0);
    hidden->visible = 0;
    ASSERT_NE(cameraPass, nullptr);
    LM_immBuildSortList(nullptr);
    startDrawLog();
    drawAll(0x400);
    EXPECT_EQ(draws().size(), 1u);
    EXPECT_TRUE(near(targetPixel(0.5f, 0.5f), 0xFFFF0000, 2));
    drawAll(0x400);
    EXPECT_TRUE(draws().empty());
    drawAll(INT_MAX);
    EXPECT_EQ(draws().size(), 1u);
    EXPECT_TRUE(near(targetPixel(0.5f, 0.5f), 0xFF00FF00, 2));
}

TEST_F(ImmediateModeTest, ColourWritesPackIntoPixels) {
    LM_ImmBatch* batch = LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 4, 0, 0, 0x400, nullptr, 0);
    ASSERT_NE(batch, nullptr);
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (const auto& c : corners) {
        LM_immVertex2(c[0], c[1]);
        LM_immColor(1.0f, 0.5f, 0.0f, 1.0f);
    }
    LM_immEnd();
    EXPECT_EQ(LM_immGetLastColour(), 0xFFFF7F00u);
    LM_immBuildSortList(nullptr);
    drawAll();
    const uint32_t centre = targetPixel(0.5f, 0.5f);
    EXPECT_TRUE(near(centre, 0xFFFF7F00, 2)) << hex(centre);
}

TEST_F(ImmediateModeTest, StateIsTakenAtClose) {
    // Closed with additive blending; going back to opaque afterwards does not reach it.
    LMRS_setBlendMode(6);
    ASSERT_NE(quad(0x20, -1, 1, 1, -1, 0xFFFF0000), nullptr);
    LMRS_setBlendMode(0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    LM_immBuildSortList(nullptr);
    drawAll();
    const uint32_t centre = targetPixel(0.5f, 0.5f);
    EXPECT_TRUE(near(centre & 0x00FFFFFF, 0x00FF00FF, 2)) << hex(centre);
}

TEST_F(ImmediateModeTest, ShowOnceBatchHidesAfterItsDraw) {
    LM_ImmBatch* batch = LM_immCreatePersistentOnce(LM_IMM_TRIANGLE_STRIP, 0, 4, 0, 0, 0x20, 0, 0);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->visible, 0u);
    LM_immLock(batch, 0);
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (const auto& c : corners) {
        LM_immVertex2(c[0], c[1]);
        LM_immColorPacked(0xFF00FF00);
    }
    LM_immUnlock();
    EXPECT_EQ(batch->vertexCount, 4u);
    EXPECT_EQ(batch->primitiveCount, 2u);
    batch->visible = 1;
    startDrawLog();
    LM_immBuildSortList(nullptr);
    drawAll();
    EXPECT_EQ(draws().size(), 1u);
    EXPECT_EQ(batch->visible, 0u);
    LM_immBuildSortList(nullptr);
    drawAll();
    EXPECT_TRUE(draws().empty());
    LM_immFreePersistent(batch);
}

TEST_F(ImmediateModeTest, DrawNowDrawsAndFreesTheSpace) {
    LM_ImmBatch* first = LM_immBegin(LM_IMM_TRIANGLE_STRIP, 1, 4, 0, 0, 0, nullptr, 0);
    ASSERT_NE(first, nullptr);
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (const auto& c : corners) {
        LM_immVertex2(c[0], c[1]);
        LM_immColorPacked(0xFF0000FF);
    }
    startDrawLog();
    LMRS_beginScene();
    LM_immDrawNow(nullptr);
    LMRS_endScene();
    EXPECT_EQ(draws(), (std::vector<std::string>{"DrawPrimitive(5, 0, 2)"}));
    EXPECT_TRUE(near(targetPixel(0.5f, 0.5f), 0xFF0000FF, 2));
    EXPECT_EQ(LM_immGetSet(0)->temporaryFirst[LM_immGetBufferIndex()], nullptr);
}

TEST_F(ImmediateModeTest, OnlyTheRenderThreadOpensBatches) {
    EXPECT_EQ(enabledByOpen, 1u);
    LM_setRenderThread(GetCurrentThreadId());
    LM_ImmBatch* fromWorker = reinterpret_cast<LM_ImmBatch*>(1);
    std::thread worker([&] { fromWorker = LM_immBegin(LM_IMM_POINTS, 0, 1, 0, 0, 0, nullptr, 0); });
    worker.join();
    EXPECT_EQ(fromWorker, nullptr);
    EXPECT_NE(LM_immBegin(LM_IMM_POINTS, 0, 1, 0, 0, 0, nullptr, 0), nullptr);
    LM_immEnd();
    LM_setImmEnabled(0);
    EXPECT_EQ(LM_immBegin(LM_IMM_POINTS, 0, 1, 0, 0, 0, nullptr, 0), nullptr);
}

TEST_F(ImmediateModeTest, DebugDrawersWriteTheirShapesInTheDebugSet) {
    LM_setDebugColour(0.0f, 1.0f, 0.0f);
    const D3DXVECTOR3 a(0, 0, 0), b(1, 2, 3);
    LM_setDebugDepthOff();
    LM_drawBox3D(&a, &b);
    LM_setDebugDepthOn();
    LM_drawCross3D(&a, 1.0f);
    LM_ImmBatch* box = LM_immGetSet(1)->temporaryFirst[LM_immGetBufferIndex()];
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->next, nullptr);
    EXPECT_EQ(box->vertexCount, 24u);
    EXPECT_EQ(box->primitiveCount, 12u);
    EXPECT_EQ(box->key, 0x200);
    EXPECT_EQ(box->state.flags & LMRS_FLAG_ZTEST, 0u);
    EXPECT_EQ(box->next->vertexCount, 6u);
    EXPECT_NE(box->next->state.flags & LMRS_FLAG_ZTEST, 0u);
    EXPECT_EQ(LM_immGetLastColour(), 0xFF00FF00u);
}

// The positions of a closed batch of set 1, read back from its vertex buffer.
std::vector<D3DXVECTOR3> debugPositions(const LM_ImmBatch* batch) {
    IDirect3DVertexBuffer9* buffer = LM_immGetSet(1)->temporary[LM_immGetBufferIndex()];
    void* data = nullptr;
    std::vector<D3DXVECTOR3> out;
    if (buffer->Lock(0, 0, &data, D3DLOCK_READONLY) != D3D_OK) return out;
    const auto* bytes = static_cast<const unsigned char*>(data) + batch->offset;
    for (uint32_t v = 0; v < batch->vertexCount; ++v) {
        D3DXVECTOR3 p;
        std::memcpy(&p, bytes + v * batch->stride, sizeof p);
        out.push_back(p);
    }
    buffer->Unlock();
    return out;
}

TEST_F(ImmediateModeTest, TheFurtherDebugDrawersMakeTheirShapes) {
    LM_setDebugColour(1.0f, 0.0f, 0.0f);
    LM_drawScreenQuad(10.0f, 20.0f, 30.0f, 60.0f);
    LM_Camera camera{};
    D3DXMatrixIdentity(&camera.world);
    camera.world._41 = 5.0f;
    for (int i = 0; i < 8; ++i) {
        camera.corners[i][0] = 5.0f + ((i == 0 || i == 3 || i == 4 || i == 7) ? 1.0f : -1.0f);
        camera.corners[i][1] = (i % 4 < 2) ? 1.0f : -1.0f;
        camera.corners[i][2] = i < 4 ? 1.0f : 10.0f;
    }
    const D3DXVECTOR3 lo(0, 0, 0), hi(1, 1, 1);
    LM_drawBox3DUnder(&camera, &lo, &hi);
    LM_drawCameraGizmo(&camera, 2.0f);
    LM_drawCircle2D(100.0f, 50.0f, 10.0f);
    const auto listed = [] {
        std::vector<LM_ImmBatch*> out;
        for (LM_ImmBatch* b = LM_immGetSet(1)->temporaryFirst[LM_immGetBufferIndex()]; b; b = b->next) {
            out.push_back(b);
        }
        return out;
    };
    std::vector<LM_ImmBatch*> batches = listed();
    ASSERT_EQ(batches.size(), 4u);
    struct Shape {
        const char* what;
        uint32_t kind, pass, vertices;
        const LM_Camera* camera;
    };
    const Shape shapes[] = {{"screen quad", LM_IMM_TRIANGLE_STRIP, 1, 4, nullptr},
                            {"box under a camera", LM_IMM_LINES, 0, 24, &camera},
                            {"camera gizmo", LM_IMM_LINES, 0, 32, nullptr},
                            {"2D circle", LM_IMM_LINES, 0, 32, nullptr}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(shapes[i].what);
        EXPECT_EQ(batches[i]->kind, shapes[i].kind);
        EXPECT_EQ(batches[i]->pass, shapes[i].pass);
        EXPECT_EQ(batches[i]->vertexCount, shapes[i].vertices);
        EXPECT_EQ(batches[i]->camera, shapes[i].camera);
        EXPECT_EQ(batches[i]->key, 0x200);
    }
    const std::vector<D3DXVECTOR3> quad = debugPositions(batches[0]);
    ASSERT_EQ(quad.size(), 4u);
    EXPECT_EQ(quad[0].x, 10.0f);
    EXPECT_EQ(quad[0].y, 20.0f);
    EXPECT_EQ(quad[3].x, 30.0f);
    EXPECT_EQ(quad[3].y, 60.0f);
    // The gizmo starts at the eye and ends on the far rectangle's middle.
    const std::vector<D3DXVECTOR3> gizmo = debugPositions(batches[2]);
    ASSERT_EQ(gizmo.size(), 32u);
    EXPECT_EQ(gizmo[0].x, 5.0f);
    EXPECT_EQ(gizmo[1].x, 7.0f) << "the x axis, 2 long";
    EXPECT_NEAR(gizmo[31].x, 5.0f, 1e-5f);
    EXPECT_NEAR(gizmo[31].z, 10.0f, 1e-5f);
    // Every circle point lies at the radius, the segments joined end to start.
    const std::vector<D3DXVECTOR3> flat = debugPositions(batches[3]);
    ASSERT_EQ(flat.size(), 32u);
    EXPECT_NEAR(flat[0].x, 110.0f, 1e-4f);
    EXPECT_NEAR(flat[1].y, 50.0f + 10.0f * std::sin(3.14159265f / 8.0f), 1e-4f);
    for (size_t v = 0; v < flat.size(); ++v) {
        EXPECT_NEAR(std::hypot(flat[v].x - 100.0f, flat[v].y - 50.0f), 10.0f, 1e-3f) << v;
    }
    LM_immFlip();
    const D3DXVECTOR3 centre(0, 3, 0), up(0, 2, 0);
    LM_drawCircle3D(&centre, &up, 4.0f);
    batches = listed();
    ASSERT_EQ(batches.size(), 16u) << "the 3D circle is sixteen lines of their own";
    for (size_t seg = 0; seg < 16; ++seg) {
        const std::vector<D3DXVECTOR3> line = debugPositions(batches[seg]);
        ASSERT_EQ(line.size(), 2u);
        for (const D3DXVECTOR3& p : line) {
            EXPECT_NEAR(p.y, 3.0f, 1e-5f) << "in the plane across the normal";
            EXPECT_NEAR(std::hypot(p.x, p.z), 4.0f, 1e-4f);
        }
        if (seg > 0) {
            const D3DXVECTOR3 before = debugPositions(batches[seg - 1])[1];
            EXPECT_NEAR(before.x, line[0].x, 1e-5f);
            EXPECT_NEAR(before.z, line[0].z, 1e-5f);
        }
    }
}

TEST_F(ImmediateModeTest, DebugLinesFillUpToTheirCapacity) {
    const D3DXVECTOR3 a(0, 0, 0), b(1, 1, 1);
    LM_addDebugLine3D(&a, &b, 0xFFFFFFFF, 0xFFFFFFFF);  // none created: nothing happens
    LM_createDebugLines(4);
    for (int i = 0; i < 3; ++i) ASSERT_NE(LM_getDebugLineBatch(i), nullptr);
    for (int i = 0; i < 5; ++i) LM_addDebugLine3D(&a, &b, 0xFFFF0000, 0xFF00FF00);
    // A line is added while count + 1 stays below the capacity.
    EXPECT_EQ(LM_getDebugLineBatch(0)->primitiveCount, 3u);
    LM_setDebugDepthOff();
    LM_addDebugLine3D(&a, &b, 0xFFFF0000, 0xFF00FF00);
    EXPECT_EQ(LM_getDebugLineBatch(1)->vertexCount, 2u);
    LM_addDebugRect(0, 0, 0.5f, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(LM_getDebugLineBatch(2)->primitiveCount, 3u);
    LM_clearDebugLines();
    EXPECT_EQ(LM_getDebugLineBatch(0)->primitiveCount, 0u);
    LM_addDebugLine2D(0, 0, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(LM_getDebugLineBatch(2)->vertexCount, 2u);
}

using ImmediateModeDeathTest = ImmediateModeTest;

TEST_F(ImmediateModeDeathTest, MoreThanFourTextureSetsEndsTheProgram) {
    EXPECT_DEATH(LM_immBegin(LM_IMM_POINTS, 0, 1, 5, 0, 0, nullptr, 0), "no more than 4 texture coordinates");
}

}  // namespace

namespace {

TEST_F(ImmediateModeTest, CameraPassDrawsBatchesOfThatCameraOrNone) {
    LM_Camera* camera = LMLIB_getDefaultCamera();
    ASSERT_NE(camera, nullptr);
    const auto point = [](LM_Camera* owner) {
        LM_ImmBatch* batch = LM_immBegin(LM_IMM_POINTS, 1, 1, 0, 0, 0, owner, 0);
        LM_immVertex3(0, 0, 1);
        LM_immColorPacked(0xFFFFFFFF);
        LM_immEnd();
        return batch;
    };
    LM_ImmBatch* anyCamera = point(nullptr);
    LM_ImmBatch* ofCamera = point(camera);
    ASSERT_TRUE(anyCamera && ofCamera);
    startDrawLog();
    LMRS_beginScene();
    LM_immDrawCameraPass(nullptr);
    LMRS_endScene();
    EXPECT_EQ(draws(),
              (std::vector<std::string>{"DrawPrimitive(1, " + std::to_string(anyCamera->offset / 16) + ", 1)"}));
    LMRS_beginScene();
    LM_immDrawCameraPass(camera);
    LMRS_endScene();
    EXPECT_EQ(draws().size(), 2u);
}

}  // namespace
