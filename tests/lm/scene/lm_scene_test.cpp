// A scene made by our writers (an engine database and its octree) loaded into the World
// context's slot of the game, gathered through a camera's frustum, bucketed, depth-sorted and
// drawn on the software device: the draw order in the device's call log and the presented
// pixels. Refused octree files, the marks a gather leaves, the depth sort's documented outcomes
// and the UI+HUD context's render-to-texture queue.
#include "lm/scene/lm_scene.h"

#include "base/files/environment.h"
#include "base/maths/matrix.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "lib/lmd_writer.h"
#include "lib/smd_writer.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_context_render.h"
#include "lm/context/lm_context_std.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_pool.h"
#include "lm/database/lm_database.h"
#include "lm/database/lm_model_cache.h"
#include "lm/device/lm_render_target.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/objects/lm_vdecl.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_texture_fixture.h"
#include "lm/resources/lm_vshader.h"
#include "platform/d3d9/d3d9_sim.h"
#include "platform/kernel/memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using tools::LmdMesh;
using tools::LmdMeshPart;

constexpr uint32_t kWallColour = 0xFF0000FFu;
constexpr uint32_t kFloorColour = 0xFF00FF00u;
constexpr uint32_t kGlassColour = 0xFFFF0000u;

LmdMeshPart quadAt(const std::string& name, const std::string& material, float size, uint32_t colour, float x, float y,
                   float z) {
    LmdMeshPart part = tools::lmdQuadPart(name, material, size, colour);
    for (tools::LmdMeshVertex& v : part.vertices) {
        v.position[0] += x;
        v.position[1] += y;
        v.position[2] += z;
    }
    return part;
}

// A wall behind everything, a floor tile to the left, two panes of glass to the right (the far
// one first in the file), and a tile far outside any view.
LmdMesh sceneMesh() {
    LmdMesh mesh;
    mesh.names = {"cell"};
    mesh.materials = {
        {"wallmat", "textures\\blue", true}, {"opaque", "textures\\green", true}, {"glass", "textures\\red", true}};
    mesh.parts.push_back(quadAt("wall", "wallmat", 4.0f, kWallColour, 0, 0, 6));
    mesh.parts.push_back(quadAt("floor", "opaque", 1.0f, kFloorColour, -1.0f, 0, 4));
    mesh.parts.push_back(quadAt("glassFar", "glass", 1.0f, kGlassColour, 1.0f, 0, 3));
    mesh.parts.push_back(quadAt("glassNear", "glass", 1.0f, kGlassColour, 1.0f, 0, 2));
    mesh.parts.push_back(quadAt("outside", "opaque", 1.0f, kFloorColour, 100.0f, 0, 4));
    return mesh;
}

class SceneTest : public lmtest::TextureEngineTest {
protected:
    void SetUp() override {
        lmtest::TextureEngineTest::SetUp();
        device = LM_getDevice();
        plantColour("textures/blue.wim", kWallColour);
        plantColour("textures/green.wim", kFloorColour);
        plantColour("textures/red.wim", kGlassColour);
        plant("lm/default.wim",
              tools::writeWim({tools::makeWimImage(tools::WimFormat::A8R8G8B8, 4, 4, false, 1,
                                                   [](uint32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; })}));
        plant("lm/attenuation.wim",
              tools::writeWim({tools::makeWimImage(tools::WimFormat::A8R8G8B8, 4, 4, false, 1,
                                                   [](uint32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; })}));
        ENV_setValue("LM", "lm");
        // Passes without a modifier get their declaration from their stream descriptions.
        LMMAT_setDeclarationBuilder(LMVDECL_buildPass);
        LMCONTEXT_init();
        LMCONTEXT_registerGameContexts();
        CONTEXT_init();
        world = CONTEXT_get(CONTEXT_WORLD);
        ASSERT_NE(world, nullptr);
        ASSERT_NE(LMCONTEXT_stdData(world), nullptr);
    }

    void TearDown() override {
        CONTEXT_destroyAll();
        if (camera) LMCAMERA_destroy(camera);
        if (viewport) LMVIEWPORT_destroy(viewport);
        LMCONTEXT_destroyAll();
        lmtest::TextureEngineTest::TearDown();
    }

    void plantColour(const std::string& relative, uint32_t colour) {
        plant(relative,
              tools::writeWim({tools::makeWimImage(tools::WimFormat::A8R8G8B8, 4, 4, false, 1,
                                                   [colour](uint32_t, uint32_t, uint32_t) { return colour; })}));
    }

    void plantScene(const std::string& name, const LmdMesh& mesh) {
        plant(name + ".lmd", tools::lmdDatabaseBytes(tools::buildLmdDatabase(mesh)));
        plant(name + ".smd", tools::smdBytes(tools::buildSmdTree(mesh)));
    }

    // A camera at (0, 0, -10) looking down +z, added to the World context.
    LM_Camera* lookAlongZ() {
        viewport = LMVIEWPORT_create();
        camera = LMCAMERA_create(1.0f, 0.0f, 1.0f, 100.0f, 1);
        LM_attachCamera(viewport, camera);
        camera->viewport = viewport;
        const D3DXVECTOR3 direction(0, 0, 1), up(0, 1, 0), eye(0, 0, -10);
        EXPECT_EQ(LMCAMERA_buildLookMatrix(&camera->world, &direction, &up, &eye), 0);
        camera->flags |= LM_CAMERA_DIRTY;
        LMCAMERA_viewFromWorld(camera);
        LM_contextAddCamera(world, camera);
        return camera;
    }

    static LM_Object* partNamed(LM_Instance* root, const char* name) {
        const uint32_t id = STRING_hashNoCase(0, name);
        for (uint32_t i = 0; i < root->partCount; ++i) {
            LM_Object* part = i == 0 ? root->firstPart : root->parts[i - 1];
            if (part->nameHash == id) return part;
        }
        return nullptr;
    }

    // The vertex buffers' log names in the order the database made them (its parts' order).
    static std::vector<std::string> createdBuffers(const std::vector<std::string>& log) {
        std::vector<std::string> names;
        for (const std::string& line : log) {
            if (line.rfind("CreateVertexBuffer(", 0) == 0) names.push_back(line.substr(line.rfind('#')));
        }
        for (std::string& name : names) name.pop_back();  // the closing parenthesis
        return names;
    }

    // The buffer bound to stream 0 at each indexed draw.
    static std::vector<std::string> drawnBuffers(const std::vector<std::string>& log) {
        std::vector<std::string> drawn;
        std::string bound;
        for (const std::string& line : log) {
            if (line.rfind("SetStreamSource(0, ", 0) == 0) bound = line.substr(19, line.find(',', 19) - 19);
            if (line.rfind("DrawIndexedPrimitive(", 0) == 0) drawn.push_back(bound);
        }
        return drawn;
    }

    uint32_t presentedPixel(int x, int y) {
        LMCONTEXT_frameStep();  // presents the frame drawn
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(D3D9SIM_lastPresentedFrame(device, &pixels, &w, &h));
        lastPixels = pixels;
        lastWidth = w;
        return pixels.empty() ? 0 : pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFFu;
    }

    uint32_t pixelAt(int x, int y) const { return lastPixels[static_cast<size_t>(y) * lastWidth + x] & 0xFFFFFFu; }

    IDirect3DDevice9* device = nullptr;
    LM_Context* world = nullptr;
    LM_Camera* camera = nullptr;
    LM_Viewport* viewport = nullptr;
    std::vector<uint32_t> lastPixels;
    UINT lastWidth = 0;
};

TEST_F(SceneTest, AGeneratedSceneIsGatheredByFrustumBucketedSortedAndDrawnInOrder) {
    plantScene("scenes/cell", sceneMesh());
    D3D9SIM_enableCallLog(device, true);
    LM_SceneSlot* slot = LMSCENE_load("scenes\\cell", world);
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->root, nullptr);
    ASSERT_NE(slot->octree, nullptr);
    EXPECT_EQ(slot, &LMCONTEXT_stdData(world)->scenes[0]);
    EXPECT_EQ(slot->root->instanceCount, 1u);
    EXPECT_TRUE(LM_contextHasSceneObject(world, &slot->octree->header));
    EXPECT_EQ(slot->octree->header.flags & (LMPROC_ENABLED | LMPROC_LOADED), LMPROC_LOADED);
    const std::vector<std::string> buffers = createdBuffers(D3D9SIM_callLog(device));
    ASSERT_EQ(buffers.size(), 5u);
    std::map<std::string, std::string> partOf;
    const char* names[5] = {"wall", "floor", "glassFar", "glassNear", "outside"};
    for (int i = 0; i < 5; ++i) partOf[buffers[i]] = names[i];

    // The wall's material sorts first; the glass is drawn far to near after everything else.
    LM_Instance* root = slot->root;
    partNamed(root, "wall")->batches[0].material->sortKey = -10005;
    partNamed(root, "glassFar")->batches[0].material->flags |= LM_MATFLAG_DEPTH_SORTED;
    lookAlongZ();

    // Not enabled yet: nothing but the clear.
    D3D9SIM_clearCallLog(device);
    LMCONTEXT_renderFrame();
    EXPECT_TRUE(drawnBuffers(D3D9SIM_callLog(device)).empty());

    EXPECT_EQ(LMPROC_enable(slot->octree), 1);
    EXPECT_EQ(LMPROC_enable(slot->octree), 0);
    D3D9SIM_clearCallLog(device);
    LMCONTEXT_renderFrame();
    std::vector<std::string> order;
    for (const std::string& buffer : drawnBuffers(D3D9SIM_callLog(device))) order.push_back(partOf[buffer]);
    EXPECT_EQ(order, (std::vector<std::string>{"wall", "floor", "glassFar", "glassNear"}));
    // The materials hold no bucket once their view is drawn.
    EXPECT_EQ(partNamed(root, "wall")->batches[0].material->bucket, nullptr);

    // The frame shows the wall in the middle with the floor and the glass on either side, and the
    // clear colour (black) in the corner.
    const uint32_t centre = presentedPixel(160, 120);
    EXPECT_EQ(centre, kWallColour & 0xFFFFFFu);
    int floorX = -1, glassX = -1;
    for (int x = 0; x < 320; ++x) {
        if (pixelAt(x, 120) == (kFloorColour & 0xFFFFFFu) && floorX < 0) floorX = x;
        if (pixelAt(x, 120) == (kGlassColour & 0xFFFFFFu) && glassX < 0) glassX = x;
    }
    // The view mirrors x: the floor (world x -1) shows right of the middle, the glass left.
    EXPECT_GT(floorX, 160);
    EXPECT_GE(glassX, 0);
    EXPECT_LT(glassX, 160);
    EXPECT_EQ(pixelAt(0, 0), 0u);

    // The parts seen carry the camera's visible bit; the one outside carries none.
    const uint32_t visibleA = LMCAMERA_maskA(camera, LM_CAMMASK_VISIBLE);
    EXPECT_NE(partNamed(root, "floor")->masks[0] & visibleA, 0u);
    EXPECT_NE(partNamed(root, "floor")->batches[0].instanceWords[0] & visibleA, 0u);
    EXPECT_EQ(partNamed(root, "outside")->masks[0] & visibleA, 0u);
    EXPECT_EQ(partNamed(root, "outside")->batches[0].instanceWords[0], 0u);

    LMSCENE_unload(world, slot);
    EXPECT_EQ(slot->root, nullptr);
    EXPECT_EQ(slot->octree, nullptr);
    EXPECT_EQ(root->instanceCount, 0u);
    D3D9SIM_clearCallLog(device);
    LMCONTEXT_renderFrame();
    EXPECT_TRUE(drawnBuffers(D3D9SIM_callLog(device)).empty());
}

TEST_F(SceneTest, TheViewportProcessDrawsThePartsAddedToTheContextThatTheCameraSees) {
    plant("scenes/loose.lmd", tools::lmdDatabaseBytes(tools::buildLmdDatabase(sceneMesh())));
    LM_Database* database = LM_loadDatabase("scenes\\loose", 14);
    ASSERT_NE(database, nullptr);
    LM_Instance* root = database->model;
    ASSERT_NE(root, nullptr);
    for (uint32_t i = 0; i < root->partCount; ++i)
        LM_renderListAddPart(world, i == 0 ? root->firstPart : root->parts[i - 1]);
    // Placing the model and bounding its parts is its owner's and its reader's work: here the
    // parts stay where the database put them, and the far tile gets its sphere.
    for (uint32_t i = 0; i < root->partCount; ++i)
        MAT_identity(&(i == 0 ? root->firstPart : root->parts[i - 1])->world);
    partNamed(root, "outside")->sphere = VEC4{100.0f, 0.0f, 4.0f, 1.0f};
    lookAlongZ();
    D3D9SIM_enableCallLog(device, true);

    D3D9SIM_clearCallLog(device);
    LMCONTEXT_renderFrame();
    // Four parts are in view; the fifth lies outside the frustum.
    EXPECT_EQ(drawnBuffers(D3D9SIM_callLog(device)).size(), 4u);
    EXPECT_EQ(presentedPixel(160, 120), kWallColour & 0xFFFFFFu);
    const uint32_t visibleA = LMCAMERA_maskA(camera, LM_CAMMASK_VISIBLE);
    EXPECT_NE(partNamed(root, "floor")->masks[0] & visibleA, 0u);
    EXPECT_NE(partNamed(root, "floor")->batches[0].instanceWords[0] & visibleA, 0u);
    EXPECT_NE(root->viewMask & visibleA, 0u);
    EXPECT_EQ(partNamed(root, "outside")->masks[0] & visibleA, 0u);
    EXPECT_EQ(partNamed(root, "outside")->batches[0].instanceWords[0] & visibleA, 0u);

    // An instance that is not drawable lists nothing.
    root->flags &= ~1u;
    D3D9SIM_clearCallLog(device);
    LMCONTEXT_renderFrame();
    EXPECT_TRUE(drawnBuffers(D3D9SIM_callLog(device)).empty());
    root->flags |= 1u;

    for (uint32_t i = 0; i < root->partCount; ++i)
        LM_renderListRemove(world, i == 0 ? root->firstPart : root->parts[i - 1]);
    D3D9SIM_clearCallLog(device);
    LMCONTEXT_renderFrame();
    EXPECT_TRUE(drawnBuffers(D3D9SIM_callLog(device)).empty());
    LM_releaseDatabase(root);
}

TEST_F(SceneTest, RefusedOctreesLeaveNothingLoaded) {
    const LmdMesh mesh = sceneMesh();
    const tools::SmdTree tree = tools::buildSmdTree(mesh);
    const std::vector<uint8_t> good = tools::smdBytes(tree);
    std::vector<uint8_t> badTag = good;
    badTag[0] = 'X';
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<uint8_t> shortFile(good.begin(), good.begin() + 10);
    std::vector<uint8_t> misordered = good;
    // The first child index sits after the root's 116-byte body and the 16-byte header; find the
    // first non-zero slot and point it past the end.
    for (size_t at = 16 + 116; at < 16 + 116 + 32; at += 4) {
        if (misordered[at] != 0) {
            misordered[at] = 7;
            break;
        }
    }
    const std::vector<Case> cases = {
        {"tag", badTag, "tag"},
        {"count too small", tools::smdBytes(tree, 2), "more nodes than it counts"},
        {"count zero", tools::smdBytes(tree, 0), "node count"},
        {"count past the file", tools::smdBytes(tree, 100000), "node count"},
        {"ends early", shortFile, "ends early"},
        {"child out of order", misordered, "out of order"},
    };
    plant("scenes/bad.lmd", tools::lmdDatabaseBytes(tools::buildLmdDatabase(mesh)));
    // The World context's own viewport process is its one scene object before any scene.
    const uint32_t sceneObjects = PTRLIST_count(&world->sceneObjects);
    for (const Case& c : cases) {
        plant("scenes/bad.smd", c.bytes);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(LMSCENE_load("scenes\\bad", world), nullptr) << c.what;
        const std::string messages = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_NE(messages.find(c.message), std::string::npos) << c.what << ": " << messages;
        EXPECT_EQ(LMCONTEXT_stdData(world)->scenes[0].root, nullptr) << c.what;
        EXPECT_EQ(PTRLIST_count(&world->sceneObjects), sceneObjects) << c.what;
        EXPECT_EQ(LM_getDatabaseCount(), 0u) << c.what;
    }
    // A database that cannot be read is no scene either.
    EXPECT_EQ(LMSCENE_load("scenes\\missing", world), nullptr);
}

TEST_F(SceneTest, NodesWithoutPartsAreWalkedAndBigTreesAreWriteProtected) {
    // A root without a part over one child holding the floor tile.
    LmdMesh mesh = sceneMesh();
    tools::SmdTree tree;
    tree.nodes.resize(2);
    const float low[3] = {-50, -50, -50}, high[3] = {50, 50, 50};
    tools::smdBoxCorners(low, high, tree.nodes[0].corners);
    tools::smdBoxCorners(low, high, tree.nodes[1].corners);
    tree.nodes[0].children[5] = 1;
    tree.nodes[1].partId = STRING_hashNoCase(0, "floor");
    plant("scenes/two.lmd", tools::lmdDatabaseBytes(tools::buildLmdDatabase(mesh)));
    plant("scenes/two.smd", tools::smdBytes(tree));
    LM_SceneSlot* slot = LMSCENE_load("scenes\\two", world);
    ASSERT_NE(slot, nullptr);
    auto* octree = static_cast<LM_Octree*>(slot->octree->data);
    ASSERT_EQ(octree->read, 2u);
    EXPECT_EQ(octree->nodes[0].part, nullptr);
    EXPECT_EQ(octree->nodes[0].children[5], &octree->nodes[1]);
    EXPECT_EQ(octree->nodes[1].part, partNamed(slot->root, "floor"));
    EXPECT_EQ(octree->pagesProtected, 0u);  // two nodes are less than two pages

    lookAlongZ();
    LMCAMERA_update(camera);
    LM_View* view = LM_takeView(camera);
    ASSERT_NE(view, nullptr);
    slot->octree->header.flags |= LMPROC_MARKS;
    LMOCTREE_gather(slot->octree, view);
    ASSERT_NE(view->objects, nullptr);
    EXPECT_EQ(view->objects->object, octree->nodes[1].part);
    EXPECT_EQ(view->objects->next, nullptr);
    // The box holds the camera's near plane: the tile is only partly inside, but its own batch
    // box is wholly inside and gets only the visible bit.
    const uint32_t visibleA = LMCAMERA_maskA(camera, LM_CAMMASK_VISIBLE);
    const uint32_t partialA = LMCAMERA_maskA(camera, LM_CAMMASK_PARTIAL);
    EXPECT_EQ(octree->nodes[1].part->batches[0].instanceWords[0] & (visibleA | partialA), visibleA);
    EXPECT_EQ(octree->nodes[1].part->masks[0] & (visibleA | partialA), visibleA | partialA);  // a leaf
    LMSCENE_unload(world, slot);

    // A tree of many nodes: its pages from the second on are read-only, writable again after.
    LmdMesh many;
    many.materials = {{"opaque", "", true}};
    for (int i = 0; i < 200; ++i) {
        many.parts.push_back(quadAt("tile" + std::to_string(i), "opaque", 0.5f, kFloorColour,
                                    static_cast<float>(i % 20), static_cast<float>(i / 20), 5));
    }
    plantScene("scenes/many", many);
    slot = LMSCENE_load("scenes\\many", world);
    ASSERT_NE(slot, nullptr);
    octree = static_cast<LM_Octree*>(slot->octree->data);
    EXPECT_EQ(octree->read, 200u);
    EXPECT_EQ(octree->pagesProtected, 1u);
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    auto* secondPage = reinterpret_cast<void*>(
        (reinterpret_cast<uintptr_t>(octree->nodes) & ~uintptr_t{system.dwPageSize - 1}) + system.dwPageSize);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(secondPage, &info, sizeof(info)), 0u);
    EXPECT_EQ(info.Protect, PAGE_READONLY);
    // Loading again frees the first tree (its pages writable again) before the second is read.
    ASSERT_EQ(LMOCTREE_load(slot->octree, slot->root, "scenes\\many.smd"), 1);
    ASSERT_NE(VirtualQuery(secondPage, &info, sizeof(info)), 0u);
    EXPECT_EQ(static_cast<LM_Octree*>(slot->octree->data)->pagesProtected, 1u);
    EXPECT_EQ(slot->octree->size, sizeof(LM_Process) + sizeof(LM_Octree) + 200 * sizeof(LM_OctreeNode));
    LMSCENE_unload(world, slot);
}

TEST_F(SceneTest, TwoHundredAndFiftySixScenesLoadAndTheNextAborts) {
    plantScene("scenes/cell", sceneMesh());
    std::vector<LM_SceneSlot*> slots;
    for (int i = 0; i < 256; ++i) {
        slots.push_back(LMSCENE_load("scenes\\cell", world));
        ASSERT_NE(slots.back(), nullptr) << "scene " << i;
    }
    for (LM_SceneSlot* slot : slots) LMSCENE_unload(world, slot);
    EXPECT_EXIT(
        {
            for (int i = 0; i <= LM_SCENE_SLOTS; ++i) LMSCENE_load("scenes\\cell", world);
        },
        ::testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "Run out of allowed scenes");
}

// --- Depth sort and buckets, on hand-made records -----------------------------------------

struct Records {
    LM_MATERIAL materials[4]{};
    LM_Object object{};
    std::vector<LM_PBatch> batches;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(LM_WORLD_BUCKET_BYTES);
    LM_BucketScratch scratch{bytes.data(), LM_WORLD_BUCKET_BYTES, 0, false};
    LM_RenderBucket sentinels[2]{};

    explicit Records(size_t count) : batches(count) {
        for (LM_PBatch& batch : batches) batch.owner = &object;
        sentinels[0].sortKey = INT32_MIN;
        sentinels[1].sortKey = INT32_MAX;
        sentinels[0].next = sentinels[0].nextGroup = &sentinels[1];
        sentinels[1].previous = &sentinels[0];
    }

    // A batch box whose nearest corner lies at the depth (plane z: value = z).
    void place(size_t i, float depth) {
        for (auto& corner : batches[i].corners) {
            corner[0] = 0;
            corner[1] = 0;
            corner[2] = depth;
        }
    }

    LM_RenderBucket* first() {
        LM_RenderBucket* f = sentinels[0].next;
        if (f == &sentinels[1]) return nullptr;
        sentinels[1].previous->next = nullptr;
        f->previous = nullptr;
        return f;
    }
};

const float kPlaneZ[4] = {0, 0, 1, 0};

std::vector<size_t> pairOrder(const Records& r, const LM_RenderBucket* bucket) {
    std::vector<size_t> order;
    for (const LM_BatchPair* p = bucket->batches; p; p = p->next) order.push_back(p->batch - r.batches.data());
    return order;
}

TEST(DepthSort, BucketsFollowSortKeysWithTheNewestFirstAmongEqualKeys) {
    Records r(4);
    r.materials[0].sortKey = 5;
    r.materials[1].sortKey = -3;
    r.materials[2].sortKey = 5;
    for (int i = 0; i < 3; ++i) r.batches[i].material = &r.materials[i];
    r.batches[3].material = &r.materials[0];
    for (LM_PBatch& batch : r.batches) ASSERT_TRUE(LM_bucketBatch(&r.scratch, &r.sentinels[0], &batch));
    std::vector<LM_MATERIAL*> order;
    for (LM_RenderBucket* b = r.first(); b; b = b->next) order.push_back(b->material);
    EXPECT_EQ(order, (std::vector<LM_MATERIAL*>{&r.materials[1], &r.materials[2], &r.materials[0]}));
    // Batches of one bucket: the last gathered first.
    EXPECT_EQ(pairOrder(r, static_cast<LM_RenderBucket*>(r.materials[0].bucket)), (std::vector<size_t>{3, 0}));
}

TEST(DepthSort, AFullScratchRefusesMoreWithOneWarning) {
    Records r(2);
    r.scratch.capacity = 56;  // one bucket, no pair
    r.batches[0].material = &r.materials[0];
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(LM_bucketBatch(&r.scratch, &r.sentinels[0], &r.batches[0]));
    const std::string messages = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("Bucket scratch full"), std::string::npos) << messages;
    EXPECT_LE(r.scratch.used, r.scratch.capacity);
}

TEST(DepthSort, DocumentedOutcomes) {
    struct Case {
        const char* what;
        size_t batches;
        bool sorted;
    };
    for (const Case& c : {Case{"255 batches are sorted", 255, true}, Case{"256 batches are not", 256, false}}) {
        Records r(c.batches);
        r.materials[0].flags = LM_MATFLAG_DEPTH_SORTED;
        for (size_t i = 0; i < c.batches; ++i) {
            r.batches[i].material = &r.materials[0];
            r.place(i, static_cast<float>(i * 2));  // gathered near to far: pairs hold far first
        }
        for (LM_PBatch& batch : r.batches) ASSERT_TRUE(LM_bucketBatch(&r.scratch, &r.sentinels[0], &batch));
        LM_RenderBucket* bucket = LM_depthSortBuckets(r.first(), kPlaneZ);
        const std::vector<size_t> order = pairOrder(r, bucket);
        EXPECT_EQ(order.front(), c.sorted ? 0u : c.batches - 1) << c.what;
        EXPECT_FLOAT_EQ(bucket->depth, static_cast<float>((c.batches - 1) * 2)) << c.what;
    }
    // Depths half a unit apart compare equal and keep their order; a unit apart they do not.
    EXPECT_FALSE(LM_depthBefore(3.0f, 3.5f));
    EXPECT_FALSE(LM_depthBefore(3.5f, 3.0f));
    EXPECT_TRUE(LM_depthBefore(3.0f, 4.0f));
    EXPECT_FALSE(LM_depthBefore(std::nanf(""), std::nanf("")));
    EXPECT_TRUE(LM_depthBefore(std::nanf(""), -1.0e30f));
}

TEST(DepthSort, FixedDepthKeysPlaceBucketsAfterTheUnsortedOnes) {
    Records r(3);
    r.materials[0].sortKey = 100;  // unsorted, drawn first whatever its key
    r.materials[1].flags = LM_MATFLAG_DEPTH_SORTED;
    r.materials[1].depthKey = -50;  // placed by its key: before the other sorted bucket
    r.materials[2].flags = LM_MATFLAG_DEPTH_SORTED;
    for (int i = 0; i < 3; ++i) {
        r.batches[i].material = &r.materials[i];
        r.place(i, 10.0f);
    }
    for (LM_PBatch& batch : r.batches) ASSERT_TRUE(LM_bucketBatch(&r.scratch, &r.sentinels[0], &batch));
    std::vector<LM_MATERIAL*> order;
    for (LM_RenderBucket* b = LM_depthSortBuckets(r.first(), kPlaneZ); b; b = b->next) order.push_back(b->material);
    EXPECT_EQ(order, (std::vector<LM_MATERIAL*>{&r.materials[0], &r.materials[1], &r.materials[2]}));
}

// Opaque materials (every pass unblended and depth tested, the first writing depth, no
// modifier) draw near to far; the others keep their documented order.
void makeOpaque(LM_MATERIAL& material, LM_PASS& pass) {
    pass = LM_PASS{};
    pass.flags = LM_PASSFLAG_DEPTH_TEST | LM_PASSFLAG_DEPTH_WRITE;
    material.passCount = 1;
    material.passes[0] = &pass;
}

// A batch box from near to far along the plane (plane z: value = z; the near plane's normal
// points back at the eye, so a greater value is nearer).
void span(Records& r, size_t i, float nearZ, float farZ) {
    for (int c = 0; c < 8; ++c) {
        r.batches[i].corners[c][0] = 0;
        r.batches[i].corners[c][1] = 0;
        r.batches[i].corners[c][2] = (c & 1) ? farZ : nearZ;
    }
}

TEST(DepthSort, OpaqueBatchesDrawNearestFirstByWhereTheirBoxesEnd) {
    struct Case {
        const char* what;
        void (*change)(LM_PASS&);
        bool ordered;
    };
    const Case cases[] = {
        {"opaque", [](LM_PASS&) {}, true},
        {"blended", [](LM_PASS& p) { p.blendMode = 1; }, false},
        {"no depth test", [](LM_PASS& p) { p.flags &= ~LM_PASSFLAG_DEPTH_TEST; }, false},
        {"no depth write", [](LM_PASS& p) { p.flags &= ~LM_PASSFLAG_DEPTH_WRITE; }, false},
        {"a modifier", [](LM_PASS& p) { p.modifier = reinterpret_cast<LM_ModifierDesc*>(&p); }, false},
    };
    for (const Case& c : cases) {
        Records r(4);
        LM_PASS pass;
        makeOpaque(r.materials[0], pass);
        c.change(pass);
        for (LM_PBatch& batch : r.batches) batch.material = &r.materials[0];
        // A room around the eye (its near corner the nearest of all, its walls the farthest), a
        // crate, a far pillar and a near one; the pairs hold them in reverse: 3, 2, 1, 0.
        span(r, 0, 0.0f, -100.0f);
        span(r, 1, -4.0f, -6.0f);
        span(r, 2, -40.0f, -50.0f);
        span(r, 3, -1.0f, -2.0f);
        for (LM_PBatch& batch : r.batches) ASSERT_TRUE(LM_bucketBatch(&r.scratch, &r.sentinels[0], &batch));
        const LM_RenderBucket* bucket = LM_depthSortBuckets(r.first(), kPlaneZ);
        EXPECT_EQ(pairOrder(r, bucket),
                  c.ordered ? (std::vector<size_t>{3, 1, 2, 0}) : (std::vector<size_t>{3, 2, 1, 0}))
            << c.what;
    }
}

TEST(DepthSort, OpaqueBucketsOfOneKeyDrawNearestFirst) {
    Records r(5);
    LM_MATERIAL more[2]{};
    LM_PASS passes[5];
    LM_MATERIAL* m[5] = {&r.materials[0], &r.materials[1], &r.materials[2], &r.materials[3], &more[0]};
    for (int i = 0; i < 5; ++i) {
        makeOpaque(*m[i], passes[i]);
        r.batches[i].material = m[i];
    }
    // Key 0, bucketed 0..3 and so listed 3, 2, 1, 0: 3 (the farthest), 2 (blended), 1 (far) and
    // 0 (near); key 1: 4, the nearest, drawn after every key-0 bucket.
    m[4]->sortKey = 1;
    passes[2].blendMode = 1;
    span(r, 0, -2.0f, -3.0f);
    span(r, 1, -30.0f, -40.0f);
    span(r, 2, -1.0f, -1.5f);
    span(r, 3, -50.0f, -60.0f);
    span(r, 4, 0.0f, -0.5f);
    for (LM_PBatch& batch : r.batches) ASSERT_TRUE(LM_bucketBatch(&r.scratch, &r.sentinels[0], &batch));
    std::vector<LM_MATERIAL*> order;
    const LM_RenderBucket* previous = nullptr;
    for (LM_RenderBucket* b = LM_depthSortBuckets(r.first(), kPlaneZ); b; b = b->next) {
        EXPECT_EQ(b->previous, previous);
        previous = b;
        order.push_back(b->material);
    }
    // 3 keeps its place before the blended 2; 0 and 1, after it, draw nearest first.
    EXPECT_EQ(order, (std::vector<LM_MATERIAL*>{m[3], m[2], m[0], m[1], m[4]}));
}

}  // namespace
