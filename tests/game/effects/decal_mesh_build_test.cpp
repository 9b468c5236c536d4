// Building mesh decals from a model's own buffers on the software device: a floor triangle gives
// one quadrilateral with its colours' grey, strips and lists, the per-frame budget with its one
// builder, a build left for a frame starting over, a mesh that found nothing released by its
// list's pass, and the pool taking over its oldest record.
#include "game/effects/decal_mesh.h"

#include "base/maths/random.h"
#include "game/effects/decals.h"
#include "lm/core/lm_clock.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct FloorVertex {
    float position[3];
    uint8_t colour[4];  // blue, green, red, alpha
};

// One sub-mesh of positions and colours in one stream, with its index buffer.
struct SubMesh {
    std::vector<FloorVertex> vertices;
    std::vector<uint16_t> indices;
    uint32_t primitive = D3DPT_TRIANGLELIST;
};

class DecalMeshBuildTest : public lmtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(LMLIB_open(), 1);
        LM_immInit(64, 983040, 0, 0, 0, 0, 16);
        RAND_seed(143);
        DECAL_init(20);
        LM_getFrameClock()->frame = 100;
    }
    void TearDown() override {
        DECAL_shutdown();
        for (IDirect3DResource9* buffer : buffers) buffer->Release();
        LM_immShutdown();
        EngineTest::TearDown();
    }

    // A model of one part whose batches are the sub-meshes.
    LM_Instance* model(const std::vector<SubMesh>& meshes) {
        batches.assign(meshes.size(), LM_PBatch{});
        streams.assign(meshes.size(), LM_PBatchStream{});
        for (size_t i = 0; i < meshes.size(); ++i) {
            const SubMesh& m = meshes[i];
            IDirect3DVertexBuffer9* vb = nullptr;
            const UINT vertexBytes = static_cast<UINT>(m.vertices.size() * sizeof(FloorVertex));
            EXPECT_EQ(LM_getDevice()->CreateVertexBuffer(vertexBytes, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
            void* at = nullptr;
            vb->Lock(0, 0, &at, 0);
            std::memcpy(at, m.vertices.data(), vertexBytes);
            vb->Unlock();
            IDirect3DIndexBuffer9* ib = nullptr;
            const UINT indexBytes = static_cast<UINT>(m.indices.size() * 2);
            EXPECT_EQ(LM_getDevice()->CreateIndexBuffer(indexBytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
                      D3D_OK);
            ib->Lock(0, 0, &at, 0);
            std::memcpy(at, m.indices.data(), indexBytes);
            ib->Unlock();
            buffers.push_back(vb);
            buffers.push_back(ib);
            streams[i] = {2, elements, sizeof(FloorVertex), vb};
            LM_PBatch& batch = batches[i];
            batch.streamCount = 1;
            batch.streams = &streams[i];
            batch.vertexCount = static_cast<uint32_t>(m.vertices.size());
            batch.d3dPrimitiveType = m.primitive;
            batch.primitiveCount = m.primitive == D3DPT_TRIANGLESTRIP ? static_cast<uint32_t>(m.indices.size() - 2)
                                                                      : static_cast<uint32_t>(m.indices.size() / 3);
            batch.indexBuffer = ib;
        }
        part = LM_Object{};
        part.batchCount = static_cast<uint32_t>(batches.size());
        part.batches = batches.data();
        instance = LM_Instance{};
        instance.partCount = 1;
        instance.firstPart = &part;
        return &instance;
    }

    static FloorVertex at(float x, float y, float z, uint8_t red = 90, uint8_t green = 120, uint8_t blue = 150) {
        return FloorVertex{{x, y, z}, {blue, green, red, 255}};
    }

    // A floor mesh decal of size 1 at the point, its normal up.
    DECALMESH* floorDecal(LM_Instance* target, VEC3 point = {0, 0, 0}) {
        DECALMESH* mesh = DECALMESH_alloc();
        DECALMESH_init(mesh, &list, point, VEC3{0, 0, 1}, DECAL_kind(0), target, 1.0f);
        return mesh;
    }

    // Many small floor triangles far from the decals, for the budget.
    static SubMesh manyTriangles(int count) {
        SubMesh m;
        for (int i = 0; i < count; ++i) {
            const float x = 50.0f + static_cast<float>(i);
            const uint16_t base = static_cast<uint16_t>(m.vertices.size());
            m.vertices.push_back(at(x, 50, 0));
            m.vertices.push_back(at(x + 0.5f, 50, 0));
            m.vertices.push_back(at(x, 50.5f, 0));
            m.indices.insert(m.indices.end(), {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2)});
        }
        return m;
    }

    LM_StreamElement elements[2] = {{{0, 2, 0}, 0}, {{4, 7, 3}, 0}};  // position float3, colour
    std::vector<LM_PBatch> batches;
    std::vector<LM_PBatchStream> streams;
    std::vector<IDirect3DResource9*> buffers;
    LM_Object part{};
    LM_Instance instance{};
    DECALMESH_LIST list{};
};

TEST_F(DecalMeshBuildTest, AFloorTriangleGivesOneQuadrilateralInTheGreyOfItsColoursAndTheWallNone) {
    SubMesh floor;
    floor.vertices = {at(-10, -10, 0), at(10, -10, 0), at(0, 10, 0),
                      // A wall beside the decal, and a triangle naming a vertex the buffer lacks.
                      at(0.3f, -1, -1), at(0.3f, 1, -1), at(0.3f, 0, 1)};
    floor.indices = {0, 1, 2, 3, 4, 5, 0, 1, 999};
    DECALMESH* mesh = floorDecal(model({floor}));
    EXPECT_EQ(mesh->state, DECALMESH_BUILDING);
    EXPECT_EQ(list.first, mesh);
    EXPECT_NEAR(mesh->centre.z, 0.03f, 1e-6f);
    EXPECT_GE(mesh->angle, 0.0f);
    EXPECT_LT(mesh->angle, 3.1416f);
    ASSERT_EQ(DECALMESH_draw(mesh, 0.0f), 1);
    ASSERT_EQ(mesh->state, DECALMESH_BUILT);
    EXPECT_EQ(mesh->vertexCount, 4);
    ASSERT_EQ(mesh->triangleCount, 2);
    float lowU = 2, highU = -2, lowV = 2, highV = -2;
    for (int i = 0; i < mesh->vertexCount; ++i) {
        const DECALMESH_VERTEX& v = mesh->vertices[i];
        lowU = std::min(lowU, v.u), highU = std::max(highU, v.u), lowV = std::min(lowV, v.v),
        highV = std::max(highV, v.v);
        EXPECT_NEAR(v.position.z, 0.01f, 1e-6f) << "drawn just off the floor";
    }
    EXPECT_NEAR(lowU, 0.0f, 1e-5f);
    EXPECT_NEAR(highU, 1.0f, 1e-5f);
    EXPECT_NEAR(lowV, 0.0f, 1e-5f);
    EXPECT_NEAR(highV, 1.0f, 1e-5f);
    // Grey (90 + 120 + 150) / 3 = 120 at each corner, lifted by 40.
    EXPECT_FLOAT_EQ(mesh->brightness, 160.0f);
    EXPECT_EQ(mesh->age, 0.0f);
    // Drawn, it ages by twice the frame time.
    EXPECT_EQ(DECALMESH_draw(mesh, 0.1f), 1);
    EXPECT_FLOAT_EQ(mesh->age, 0.2f);
}

TEST_F(DecalMeshBuildTest, StripTrianglesTakeEveryOtherOneTheOtherWayRound) {
    SubMesh strip;
    strip.primitive = D3DPT_TRIANGLESTRIP;
    strip.vertices = {at(-10, -10, 0), at(10, -10, 0), at(-10, 10, 0), at(10, 10, 0)};
    strip.indices = {0, 1, 2, 3};
    // (5, 5) lies in the strip's second triangle only: read the wrong way round it would face
    // down and give nothing.
    DECALMESH* mesh = floorDecal(model({strip}), VEC3{5, 5, 0});
    DECALMESH_draw(mesh, 0.0f);
    ASSERT_EQ(mesh->state, DECALMESH_BUILT);
    EXPECT_EQ(mesh->triangleCount, 2);
    // Without a colour element the grey is full white.
    elements[1].words[0] = 1;
    DECALMESH* plain = floorDecal(model({strip}), VEC3{5, 5, 0});
    LM_getFrameClock()->frame += 1;
    DECALMESH_draw(plain, 0.0f);
    EXPECT_EQ(plain->triangleCount, 2);
    EXPECT_EQ(plain->brightness, 255.0f);
}

TEST_F(DecalMeshBuildTest, OneBuildOf250TrianglesAFrameAndABuildLeftForAFrameStartsOver) {
    LM_Instance* target = model({manyTriangles(600)});
    DECALMESH* first = floorDecal(target);
    DECALMESH* second = floorDecal(target);
    uint32_t& frame = LM_getFrameClock()->frame;
    DECALMESH_draw(first, 0.0f);
    EXPECT_EQ(first->cursorTriangle, 250u);
    // Once a frame, and the other mesh waits its turn.
    DECALMESH_draw(first, 0.0f);
    DECALMESH_draw(second, 0.0f);
    EXPECT_EQ(first->cursorTriangle, 250u);
    EXPECT_EQ(second->cursorTriangle, 0u);
    ++frame;
    DECALMESH_draw(second, 0.0f);
    DECALMESH_draw(first, 0.0f);
    EXPECT_EQ(second->cursorTriangle, 0u);
    EXPECT_EQ(first->cursorTriangle, 500u);
    // Its cell not drawn for a frame, the build begins again from the first triangle.
    frame += 2;
    DECALMESH_draw(first, 0.0f);
    EXPECT_EQ(first->cursorTriangle, 250u);
    EXPECT_EQ(first->state, DECALMESH_BUILDING);
    for (int i = 0; i < 2; ++i) {
        ++frame;
        DECALMESH_draw(first, 0.0f);
    }
    EXPECT_EQ(first->state, DECALMESH_BUILT);
    EXPECT_EQ(first->triangleCount, 0) << "nothing under the decal";
    // The builder free, the second mesh now has its turn.
    ++frame;
    DECALMESH_draw(second, 0.0f);
    EXPECT_EQ(second->cursorTriangle, 250u);
}

TEST_F(DecalMeshBuildTest, AMeshThatFoundNothingIsReleasedByItsListsPass) {
    SubMesh floor;
    floor.vertices = {at(-10, -10, 0), at(10, -10, 0), at(0, 10, 0)};
    floor.indices = {0, 1, 2};
    LM_Instance* target = model({floor});
    DECALMESH* kept = floorDecal(target);
    DECALMESH* lost = floorDecal(target, VEC3{30, 30, 0});
    const int32_t used = DECALMESH_usedCount();
    for (int frame = 0; frame < 4; ++frame) {
        DECALMESH_updateList(&list, 1.0f / 30.0f);
        ++LM_getFrameClock()->frame;
    }
    EXPECT_EQ(DECALMESH_usedCount(), used - 1);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.first, kept);
    EXPECT_EQ(kept->triangleCount, 2);
    EXPECT_EQ(lost->owner, nullptr);
}

TEST_F(DecalMeshBuildTest, WithEveryRecordInUseTheOldestIsTakenOverOutOfItsList) {
    DECALMESH* oldest = floorDecal(nullptr);
    for (int i = 1; i < DECALMESH_POOL; ++i) ASSERT_NE(floorDecal(nullptr), oldest);
    EXPECT_EQ(list.count, DECALMESH_POOL);
    EXPECT_EQ(DECALMESH_alloc(), oldest);
    EXPECT_EQ(oldest->owner, nullptr);
    EXPECT_EQ(list.count, DECALMESH_POOL - 1);
    EXPECT_EQ(DECALMESH_usedCount(), DECALMESH_POOL);
    DECAL_releaseAll();
    EXPECT_EQ(DECALMESH_usedCount(), 0);
    EXPECT_EQ(list.first, nullptr);
}

}  // namespace
