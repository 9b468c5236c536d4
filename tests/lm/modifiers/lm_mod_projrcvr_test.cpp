// The projector receivers on the software device: projectors registered for a batch light up
// (additive) or darken (subtractive) the surface the receiver draws over, slot pools refuse what
// they cannot hold, and receiver 2's shared table and pixel-shader choice.
#include "lm/modifiers/lm_mod_projrcvr.h"

#include "lm/context/lm_context_std.h"
#include "lm/context/lm_render_list.h"
#include "lm/modifiers/lm_modifier_fixture.h"
#include "lm/objects/lm_vdecl.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_pshader.h"
#include "lm/resources/lm_resource.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using d3d9test::hex;
using modtest::Vertex;

// Position, normal, colour and two coordinate sets, as the receivers' shaders read them.
const LM_StreamElement kReceiverMeshElements[5] = {
    {{0, 2, 0}, 0}, {{1, 2, 0}, 0}, {{4, 7, 0}, 0}, {{6, 1, 0}, 0}, {{7, 1, 0}, 0}};

constexpr uint32_t kSurfaceTexel = 0xFF80C040u;

bool near(uint32_t a, uint32_t b) {
    return d3d9test::near(a, b, 3);
}

class ProjectorTest : public modtest::ModifierTest {
protected:
    void SetUp() override {
        ModifierTest::SetUp();
        start([](const std::string& name) {
            return (name.rfind("_projrcvr", 0) == 0 && name.find("_S0_") != std::string::npos) ||
                   name.rfind("projrcvr/", 0) == 0;
        });
        solidTexture(kSurfaceTexel, &surface);
        solidTexture(0xFFFFFFFFu, &white);
        // A projector map lit in its middle only: coordinates not divided by w land on its edge.
        IDirect3DTexture9* spot = solidTexture(0xFF000000u, &spotTexture);
        D3DLOCKED_RECT rect{};
        spot->LockRect(0, &rect, nullptr, 0);
        for (int y = 1; y < 3; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rect.pBits) + y * rect.Pitch);
            row[1] = row[2] = 0xFFFFFFFFu;
        }
        spot->UnlockRect(0);
        streamDesc = {5, const_cast<LM_StreamElement*>(kReceiverMeshElements), 0};
        material.references = 1;
        material.nameHash = 0x7E57;
        camera = makeCamera();
    }

    void TearDown() override {
        if (instance) LMINSTANCE_destroy(instance);
        if (model) LMINSTANCE_destroy(model);
        for (LM_PASS& pass : passes) {
            if (pass.modifier && pass.modifier->unbind)
                pass.modifier->unbind(pass.modifier, &material, static_cast<uint32_t>(&pass - passes));
        }
        for (LM_LIGHT* light : lights) LM_freeResourceOf(light, LM_KIND_LIGHT);
        for (LM_VShader* declaration : declarations) LMVS_release(declaration);
        dropCamera(camera);
        ModifierTest::TearDown();
    }

    // A texture pass drawing the surface texture; the modifier's name hash binds it (0: none).
    void addPass(uint32_t modifierHash, int32_t stageOneBlend = -1) {
        LM_PASS& pass = passes[material.passCount];
        pass.flags = LM_PASSFLAG_DEPTH_TEST | (material.passCount == 0 ? LM_PASSFLAG_DEPTH_WRITE : 0);
        pass.cullMode = static_cast<int32_t>(LMRS_CULL_NONE);
        pass.stageCount = stageOneBlend >= 0 ? 2 : 1;
        pass.stages[0].texture = reinterpret_cast<uintptr_t>(&surface);
        pass.stages[0].words[LM_STAGE_BLEND] = 0;  // the texture as it is
        pass.stages[0].words[LM_STAGE_ADDRESS_U] = pass.stages[0].words[LM_STAGE_ADDRESS_V] = LMRS_ADDRESS_CLAMP;
        if (stageOneBlend >= 0) {
            pass.stages[1].texture = reinterpret_cast<uintptr_t>(&white);
            pass.stages[1].words[LM_STAGE_BLEND] = stageOneBlend;
            pass.stages[1].words[LM_STAGE_COORD_INDEX] = 1;
        }
        if (split) {
            pass.parameterCount = 2;
            pass.parameterIds = splitIds;
            pass.parameterSizes = splitSizes;
            pass.parameterLists = splitLists;
        } else {
            pass.parameterCount = 1;
            pass.parameterIds = &streamZero;
            pass.parameterSizes = &streamZeroSize;
            pass.parameterLists = streamZeroLists;
        }
        pass.streamCount = 1;
        pass.streams = &streamDesc;
        material.passes[material.passCount] = &pass;
        const uint32_t index = material.passCount++;
        if (modifierHash) {
            pass.modifier = LMMOD_find(modifierHash);
            pass.modifier->bind(pass.modifier, &material, index);
        } else {
            D3DVERTEXELEMENT9 elements[16];
            const uint32_t count = LMVDECL_buildPass(&pass, elements, 16);
            pass.declaration = count ? LMVS_acquire(nullptr, elements) : nullptr;
            declarations.push_back(pass.declaration);
        }
    }

    // A one-part model of a two-unit quad facing the camera at z = 4; upright, it stands in the
    // x-z plane as the game models signs (z up, facing -y), edge-on to the camera.
    void buildModel(bool upright = false) {
        std::vector<Vertex> quad;
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (const auto& c : corners) {
            const float position[3] = {c[0], upright ? 0.0f : c[1], upright ? c[1] : 0.0f};
            quad.push_back({{position[0], position[1], position[2]},
                            {0, upright ? -1.0f : 0.0f, upright ? 0.0f : -1.0f},
                            0xFFFFFFFFu,
                            {c[0] * 0.5f + 0.5f, 0.5f - c[1] * 0.5f},
                            {0, 0}});
        }
        stream = {0, nullptr, sizeof(Vertex), vertexBuffer(quad)};
        if (split) {
            // Positions and normals in one buffer, colours and coordinates in another.
            std::vector<std::array<float, 6>> placed;
            std::vector<std::array<uint32_t, 5>> painted;
            for (const Vertex& v : quad) {
                placed.push_back({v.position[0], v.position[1], v.position[2], v.normal[0], v.normal[1], v.normal[2]});
                std::array<uint32_t, 5> rest{v.colour};
                std::memcpy(&rest[1], v.uv, sizeof v.uv);
                std::memcpy(&rest[3], v.uv1, sizeof v.uv1);
                painted.push_back(rest);
            }
            splitStreams[0] = {0, nullptr, 24, vertexBuffer(placed)};
            splitStreams[1] = {0, nullptr, 20, vertexBuffer(painted)};
        }
        model = LMINSTANCE_createTemplate(0);
        model->partCount = 1;
        LM_Object* part = LMOBJECT_createNode();
        part->sphere = VEC4{0.0f, 0.0f, 0.0f, 2.0f};
        part->batchCount = 1;
        part->batches = static_cast<LM_PBatch*>(LM_alloc(sizeof(LM_PBatch), MEM_ZERO));
        LM_PBatch& batch = part->batches[0];
        batch.owner = part;
        batch.streamCount = split ? 2 : 1;
        batch.streams = split ? splitStreams : &stream;
        batch.vertexCount = 4;
        batch.primitiveType = 2;
        batch.d3dPrimitiveType = D3DPT_TRIANGLELIST;
        batch.primitiveCount = 2;
        batch.indexBuffer = indexBuffer({0, 2, 1, 2, 3, 1});
        ++material.references;
        LMPB_bindMaterial(&batch, &material);
        part->ownerInstance = model;
        model->firstPart = part;
        instance = LMINSTANCE_create(model);
        for (float& c : instance->colour) c = 1.0f;
        LMINSTANCE_setPosition(instance, 0.0f, 0.0f, 4.0f);
    }

    LM_PBatch* batch() { return &instance->firstPart->batches[0]; }

    // A projector at the origin looking along +z with half-grey light.
    LM_LIGHT* projector(bool additive, bool perspective = false) {
        LM_LIGHT* light = LMLIGHT_initResource(LM_allocResourceOf<LM_LIGHT>(LM_KIND_LIGHT));
        light->nearDistance = 1.0f;
        light->farDistance = 10.0f;
        if (perspective) {
            LMLIGHT_setPerspective(light, 1.2f, 1.0f);
            light->projectorTexture = &spotTexture;
        } else {
            LMLIGHT_setOrthographic(light, 4.0f, 4.0f);
            light->projectorTexture = &white;
        }
        light->attenuationTexture = &white;
        light->colour[0] = light->colour[1] = light->colour[2] = 0.5f;
        if (additive) light->flags |= LMPR_LIGHT_ADDITIVE;
        lights.push_back(light);
        return light;
    }

    // A frame's registrations, as the World context's gather sends them, then the frame.
    uint32_t frameWith(uint32_t hash, const std::vector<LM_LIGHT*>& projectors) {
        LM_ModifierDesc* receiver = LMMOD_find(hash);
        for (void*& head : batch()->passData) head = nullptr;
        LMMOD_control(receiver, nullptr, LMMOD_FORGET_PROJECTORS, nullptr);
        for (LM_LIGHT* light : projectors) {
            const uint32_t code = (light->flags & LMPR_LIGHT_ADDITIVE) ? LMMOD_PROJECTOR_ADD : LMMOD_PROJECTOR_SUBTRACT;
            LMMOD_control(receiver, batch(), code, light);
        }
        const std::vector<uint32_t> pixels = drawFrame(instance, camera);
        return at(pixels, 160, 120);
    }

    // A context ("World" with the standard callbacks unless named otherwise), drawing through the
    // fixture's camera.
    LM_Context* makeWorld(const char* name = "World", const LMCONTEXT_Callbacks* callbacks = LMCONTEXT_stdCallbacks()) {
        LM_Context* world = LMCONTEXT_findById(LMCONTEXT_create(name));
        if (!world) return nullptr;
        LM_Context* own = LMCONTEXT_getCurrent();
        LMCONTEXT_setCurrent(world);
        LMCONTEXT_setCallbacks(callbacks);
        LMCONTEXT_createAll();
        LMCONTEXT_setCurrent(own);
        LM_contextAddCamera(world, camera);
        return world;
    }
    // A World context whose render list holds the instance's part, drawable at its place.
    LM_Context* worldDrawingTheInstance() {
        LM_Context* world = makeWorld();
        if (world == nullptr) return nullptr;
        instance->flags |= LMINSTANCE_FLAG1;
        LMINSTANCE_updateWorld(instance);
        LM_renderListAddPart(world, instance->firstPart);
        return world;
    }
    void dropWorld(LM_Context* world) {
        LM_Context* own = LMCONTEXT_getCurrent();
        LMCONTEXT_setCurrent(world);
        LMCONTEXT_destroy();
        LMCONTEXT_setCurrent(own);
    }

    LM_Camera* camera = nullptr;
    LM_Texture surface{}, white{}, spotTexture{};
    LM_StreamDesc streamDesc{};
    LM_PASS passes[2]{};
    LM_MATERIAL material{};
    LM_PBatchStream stream{};
    uint32_t streamZero = 0;
    // Device stream 0 carries all five mesh elements.
    uint32_t streamZeroSize = 5;
    uint8_t streamZeroList[5] = {0, 1, 2, 3, 4};
    uint8_t* streamZeroLists[1] = {streamZeroList};
    // Or split over two device streams: position and normal, then colour and both coordinates.
    bool split = false;
    uint32_t splitIds[2] = {0, 1};
    uint32_t splitSizes[2] = {2, 3};
    uint8_t splitFirst[2] = {0, 1};
    uint8_t splitSecond[3] = {2, 3, 4};
    uint8_t* splitLists[2] = {splitFirst, splitSecond};
    LM_PBatchStream splitStreams[2]{};
    LM_Instance* model = nullptr;
    LM_Instance* instance = nullptr;
    std::vector<LM_LIGHT*> lights;
    std::vector<LM_VShader*> declarations;
};

TEST_F(ProjectorTest, ReceiverZeroAddsAndTakesAwayProjectedLightOverTheSurface) {
    addPass(0);
    addPass(LMMOD_PROJRCVR0_HASH);
    buildModel();
    const uint32_t plain = frameWith(LMMOD_PROJRCVR0_HASH, {});
    EXPECT_TRUE(near(plain, kSurfaceTexel & 0xFFFFFF)) << hex(plain);
    // Additive: the surface again, times the projector's light doubled, added on top.
    const uint32_t lit = frameWith(LMMOD_PROJRCVR0_HASH, {projector(true)});
    EXPECT_TRUE(near(lit, 0xFFFF80u)) << hex(lit);
    // Subtractive: the projector's light taken away.
    const uint32_t shaded = frameWith(LMMOD_PROJRCVR0_HASH, {projector(false)});
    EXPECT_TRUE(near(shaded, 0x004000u)) << hex(shaded);
    // Full-bright drawing ignores the projectors.
    LMMOD_control(LMMOD_find(LMMOD_PROJRCVR0_HASH), nullptr, LMMOD_FULL_BRIGHT_ON, nullptr);
    const uint32_t bright = frameWith(LMMOD_PROJRCVR0_HASH, {projector(false)});
    EXPECT_TRUE(near(bright, kSurfaceTexel & 0xFFFFFF)) << hex(bright);
}

TEST_F(ProjectorTest, ReceiverOneDrawsTheLitSurfaceThenItsProjectors) {
    addPass(LMMOD_PROJRCVR1_HASH);
    buildModel();
    // No lights: the instance's white ambient lights the surface.
    const uint32_t plain = frameWith(LMMOD_PROJRCVR1_HASH, {});
    EXPECT_TRUE(near(plain, kSurfaceTexel & 0xFFFFFF)) << hex(plain);
    const uint32_t lit = frameWith(LMMOD_PROJRCVR1_HASH, {projector(true)});
    EXPECT_TRUE(near(lit, 0xFFFF80u)) << hex(lit);
    const uint32_t shaded = frameWith(LMMOD_PROJRCVR1_HASH, {projector(false)});
    EXPECT_TRUE(near(shaded, 0x004000u)) << hex(shaded);
}

// The World context's gather hands the projector lights on its light list to the receivers of
// the batches they reach: receiver 1 then draws the batch lit or shaded, as the light adds light
// or takes it away. A light that is not a projector, not switched on or that reaches no batch a
// view draws is handed to nobody.
TEST_F(ProjectorTest, TheWorldGatherHandsTheLightsOnItsListToReceiverOne) {
    addPass(LMMOD_PROJRCVR1_HASH);
    buildModel();
    LM_Context* world = worldDrawingTheInstance();
    ASSERT_NE(world, nullptr);

    enum class Aim { AtTheQuad, Away };
    struct Row {
        const char* what;
        bool listed, projector, active, additive;
        Aim aim;
        uint32_t expect;
    };
    const uint32_t surfaceColour = kSurfaceTexel & 0xFFFFFF;
    const Row rows[] = {
        {"nothing listed", false, false, false, false, Aim::AtTheQuad, surfaceColour},
        {"an additive projector", true, true, true, true, Aim::AtTheQuad, 0xFFFF80u},
        {"a subtractive projector", true, true, true, false, Aim::AtTheQuad, 0x004000u},
        {"a projector not switched on", true, true, false, true, Aim::AtTheQuad, surfaceColour},
        {"a light that is no projector", true, false, true, true, Aim::AtTheQuad, surfaceColour},
        {"a projector facing away", true, true, true, true, Aim::Away, surfaceColour},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LM_LIGHT* light = projector(row.additive);
        // The projector's camera looks along the negated third row of the light's world matrix.
        if (row.aim == Aim::AtTheQuad) {
            light->world.m[0][0] = -1.0f;
            light->world.m[2][2] = -1.0f;
        }
        // What a database record says: a projector reaching the parts the viewport process lists.
        light->flags |= LMLIGHT_GATHER_PARTS;
        if (row.projector) light->flags |= LMLIGHT_PROJECTOR;
        if (row.active) light->resource.flags |= LMLIGHT_RESOURCE_ACTIVE;
        if (row.listed) LM_contextAddObject(world, light);
        LMCONTEXT_renderFrame();
        LMCONTEXT_frameStep();
        const std::vector<uint32_t> pixels = lmtest::presentedFrame(device);
        ASSERT_EQ(pixels.size(), 320u * 240u);
        EXPECT_TRUE(near(at(pixels, 160, 120), row.expect)) << hex(at(pixels, 160, 120));
        LM_contextRemoveObject(world, light);
    }
    LM_renderListRemove(world, instance->firstPart);
    dropWorld(world);
}

// What the World gather hands a receiver: the projectors, counted on their way to it.
int g_projectorsHanded = 0;
void (*g_receiverControl)(LM_ModifierDesc*, LM_PBatch*, uint32_t, void*) = nullptr;
void countingControl(LM_ModifierDesc* self, LM_PBatch* batch, uint32_t code, void* argument) {
    if (code == LMMOD_PROJECTOR_ADD || code == LMMOD_PROJECTOR_SUBTRACT) ++g_projectorsHanded;
    g_receiverControl(self, batch, code, argument);
}

// A receiver bound to both passes of a batch is handed a projector once for the batch, not once
// for each pass: handed it twice, it would keep two registrations and draw the projection twice.
TEST_F(ProjectorTest, AReceiverOfTwoPassesIsHandedTheProjectorOnce) {
    addPass(LMMOD_PROJRCVR1_HASH);
    addPass(LMMOD_PROJRCVR1_HASH);
    buildModel();
    LM_Context* world = worldDrawingTheInstance();
    ASSERT_NE(world, nullptr);
    LM_LIGHT* light = projector(true);
    light->world.m[0][0] = -1.0f;
    light->world.m[2][2] = -1.0f;
    light->flags |= LMLIGHT_GATHER_PARTS | LMLIGHT_PROJECTOR;
    light->resource.flags |= LMLIGHT_RESOURCE_ACTIVE;
    LM_contextAddObject(world, light);
    LM_ModifierDesc* receiver = LMMOD_find(LMMOD_PROJRCVR1_HASH);
    ASSERT_NE(receiver, nullptr);
    g_receiverControl = receiver->control;
    receiver->control = countingControl;
    g_projectorsHanded = 0;
    LMCONTEXT_renderFrame();
    LMCONTEXT_frameStep();
    receiver->control = g_receiverControl;
    EXPECT_EQ(g_projectorsHanded, 1);
    LM_contextRemoveObject(world, light);
    LM_renderListRemove(world, instance->firstPart);
    dropWorld(world);
}

// A model part added to the "UI+HUD" context is listed by its viewport process and drawn, as in
// the "World" context.
TEST_F(ProjectorTest, PartsAddedToTheUiContextDraw) {
    addPass(0);
    buildModel();
    LM_Context* ui = makeWorld("UI+HUD", LMCONTEXT_fernUICallbacks());
    ASSERT_NE(ui, nullptr);
    instance->flags |= LMINSTANCE_FLAG1;
    LMINSTANCE_updateWorld(instance);
    LM_renderListAddPart(ui, instance->firstPart);
    LMCONTEXT_renderFrame();
    LMCONTEXT_frameStep();
    const std::vector<uint32_t> pixels = lmtest::presentedFrame(device);
    ASSERT_EQ(pixels.size(), 320u * 240u);
    EXPECT_TRUE(near(at(pixels, 160, 120), kSurfaceTexel & 0xFFFFFF)) << hex(at(pixels, 160, 120));
    LM_renderListRemove(ui, instance->firstPart);
    dropWorld(ui);
}

// The World context's follow light stands where the camera following it puts it (scale on the
// diagonal, factors times the camera's position plus the offset), and a camera-relative light
// turns its direction with that camera; a camera not followed leaves the light alone.
TEST_F(ProjectorTest, TheFollowLightIsPlacedAndPreparedForTheCameraItFollows) {
    LM_Context* world = makeWorld();
    ASSERT_NE(world, nullptr);
    LM_LIGHT* light = projector(true);
    light->renderFlags |= LMLIGHT_RENDER_CAMERA_RELATIVE;
    const float factors[3] = {1.0f, 0.0f, 2.0f}, offset[3] = {0.5f, 3.0f, 0.0f}, scale[3] = {2.0f, 2.0f, 4.0f};
    LMCONTEXT_stdSetFollowLight(world, light, factors, offset, scale);
    // The camera turned a quarter about y (its z axis along +x) and moved to (1, 2, 3).
    const D3DXMATRIX kept = camera->world;
    D3DXMatrixRotationY(&camera->world, 1.5707963f);
    camera->world._41 = 1.0f;
    camera->world._42 = 2.0f;
    camera->world._43 = 3.0f;
    camera->flags |= LM_CAMERA_FOLLOW_LIGHT;
    LMCONTEXT_renderFrame();
    LMCONTEXT_frameStep();
    EXPECT_FLOAT_EQ(light->world.m[3][0], 1.5f);
    EXPECT_FLOAT_EQ(light->world.m[3][1], 3.0f);
    EXPECT_FLOAT_EQ(light->world.m[3][2], 6.0f);
    EXPECT_FLOAT_EQ(light->world.m[0][0], 2.0f);
    // Row 2, (0, 0, 4) in the light's own frame, turned with the camera.
    EXPECT_NEAR(light->world.m[2][0], camera->world.m[2][0] * 4.0f, 1e-5f);
    EXPECT_NEAR(light->world.m[2][2], camera->world.m[2][2] * 4.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(light->world.m[2][0]), 4.0f, 1e-5f);

    camera->flags &= ~LM_CAMERA_FOLLOW_LIGHT;
    camera->world._41 = 9.0f;
    LMCONTEXT_renderFrame();
    LMCONTEXT_frameStep();
    EXPECT_FLOAT_EQ(light->world.m[3][0], 1.5f) << "not followed: left where it was";
    camera->world = kept;
    LMCONTEXT_stdSetFollowLight(world, nullptr, nullptr, nullptr, nullptr);
    dropWorld(world);
}

// What the three receivers' control operations hear in a frame, as (receiver, code, batch,
// light) in order; each call is passed on to the receiver's own operation.
struct HeardControl {
    int receiver;
    uint32_t code;
    const LM_PBatch* batch;
    const void* light;
    bool operator==(const HeardControl&) const = default;
};
std::vector<HeardControl> g_heardControls;
LM_ModifierDesc* g_listenedReceivers[3];
void (*g_receiverControls[3])(LM_ModifierDesc*, LM_PBatch*, uint32_t, void*);

void listenToReceiver(LM_ModifierDesc* self, LM_PBatch* batch, uint32_t code, void* argument) {
    for (int i = 0; i < 3; ++i) {
        if (g_listenedReceivers[i] != self) continue;
        g_heardControls.push_back({i, code, batch, argument});
        g_receiverControls[i](self, batch, code, argument);
    }
}

// The World gather tells each frame's projectors to the receivers their batches use: every
// receiver first hears that a frame begins (code 2, no batch), then the receiver of the batch's
// pass hears each projector light that reaches it once, code 4 for a light that adds (render
// flag 64) and 3 for one that takes light away; the receivers no batch uses hear nothing more.
TEST_F(ProjectorTest, TheWorldGatherTellsEachFrameOnceWhichLightsReachTheReceiver) {
    addPass(LMMOD_PROJRCVR1_HASH);
    buildModel();
    LM_Context* world = worldDrawingTheInstance();
    ASSERT_NE(world, nullptr);
    LM_LIGHT* adds = nullptr;
    LM_LIGHT* takes = nullptr;
    for (bool additive : {true, false}) {
        LM_LIGHT* light = projector(additive);
        light->world.m[0][0] = -1.0f;  // looking along +z, at the quad
        light->world.m[2][2] = -1.0f;
        light->flags |= LMLIGHT_PROJECTOR | LMLIGHT_GATHER_PARTS;
        light->resource.flags |= LMLIGHT_RESOURCE_ACTIVE;
        LM_contextAddObject(world, light);
        (additive ? adds : takes) = light;
    }
    const uint32_t hashes[3] = {LMMOD_PROJRCVR0_HASH, LMMOD_PROJRCVR1_HASH, LMMOD_PROJRCVR2_HASH};
    for (int i = 0; i < 3; ++i) {
        g_listenedReceivers[i] = LMMOD_find(hashes[i]);
        ASSERT_NE(g_listenedReceivers[i], nullptr);
        g_receiverControls[i] = g_listenedReceivers[i]->control;
        g_listenedReceivers[i]->control = listenToReceiver;
    }
    const std::vector<HeardControl> frame = {{0, LMMOD_FORGET_PROJECTORS, nullptr, nullptr},
                                             {1, LMMOD_FORGET_PROJECTORS, nullptr, nullptr},
                                             {2, LMMOD_FORGET_PROJECTORS, nullptr, nullptr},
                                             {1, LMMOD_PROJECTOR_ADD, batch(), adds},
                                             {1, LMMOD_PROJECTOR_SUBTRACT, batch(), takes}};
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        g_heardControls.clear();
        LMCONTEXT_renderFrame();
        LMCONTEXT_frameStep();
        ASSERT_EQ(g_heardControls.size(), frame.size());
        // The frame's start first, to every receiver; then the lights, in the list's order.
        for (size_t i = 0; i < frame.size(); ++i) {
            const bool start = i < 3;
            EXPECT_EQ(start ? g_heardControls[i] == frame[i]
                            : std::find(frame.begin() + 3, frame.end(), g_heardControls[i]) != frame.end(),
                      true)
                << "call " << i << ": receiver " << g_heardControls[i].receiver << " code " << g_heardControls[i].code;
        }
    }
    for (int i = 0; i < 3; ++i) g_listenedReceivers[i]->control = g_receiverControls[i];
    LM_contextRemoveObject(world, adds);
    LM_contextRemoveObject(world, takes);
    LM_renderListRemove(world, instance->firstPart);
    dropWorld(world);
}

TEST_F(ProjectorTest, ReceiverTwoLightsThroughItsPixelShadersWithTheProjectorOnStageTwo) {
    addPass(LMMOD_PROJRCVR2_HASH, 1);  // stage 1 multiplies: the "mul" pixel shader
    buildModel();
    const uint32_t plain = frameWith(LMMOD_PROJRCVR2_HASH, {});
    EXPECT_TRUE(near(plain, kSurfaceTexel & 0xFFFFFF)) << hex(plain);
    // A perspective projector: its coordinates on stage 2 are divided by w, so the middle of
    // its map (lit) falls on the middle of the quad.
    const uint32_t lit = frameWith(LMMOD_PROJRCVR2_HASH, {projector(true, true)});
    EXPECT_TRUE(near(lit, 0xFFFF80u)) << hex(lit);
    const uint32_t shaded = frameWith(LMMOD_PROJRCVR2_HASH, {projector(false)});
    EXPECT_TRUE(near(shaded, 0x004000u)) << hex(shaded);
}

TEST_F(ProjectorTest, ReceiverTwoSharesOneTableAndPicksPixelShadersByStageOneBlend) {
    addPass(LMMOD_PROJRCVR2_HASH, 1);
    addPass(LMMOD_PROJRCVR2_HASH, 16);
    EXPECT_EQ(LMPR2_getBindings(), 2u);
    EXPECT_EQ(passes[0].modifierData, passes[1].modifierData);
    ASSERT_NE(LMPR2_getTable(), nullptr);
    LM_PShader* mul2x = LMPR2_pixelShaderFor(16, false);
    LM_PShader* mul2xSpec = LMPR2_pixelShaderFor(16, true);
    ASSERT_NE(mul2x, nullptr);
    ASSERT_NE(mul2xSpec, nullptr);
    EXPECT_EQ(std::string(mul2x->name), "projrcvr\\projrcvr2_receive0_mul2x");
    EXPECT_EQ(std::string(mul2xSpec->name), "projrcvr\\projrcvr2_receive0_mul2x_spec");
    EXPECT_EQ(LMPR2_pixelShaderFor(0, true), LMPR2_pixelShaderFor(0, false));
    EXPECT_EQ(LMPR2_pixelShaderFor(7, false), nullptr);  // no shader emulates it: none is used
    EXPECT_EQ(LMPR2_pixelShaderFor(17, true), nullptr);
    // Unbinding the first of two passes releases nothing.
    LM_ModifierDesc* receiver = LMMOD_find(LMMOD_PROJRCVR2_HASH);
    receiver->unbind(receiver, &material, 0);
    passes[0].modifier = nullptr;
    EXPECT_NE(LMPR2_getTable(), nullptr);
    receiver->unbind(receiver, &material, 1);
    passes[1].modifier = nullptr;
    EXPECT_EQ(LMPR2_getTable(), nullptr);
    EXPECT_EQ(LMPR2_getBindings(), 0u);
}

TEST_F(ProjectorTest, RegistrationsFindTheBoundPassAndAFullPoolRefusesMore) {
    addPass(0);
    addPass(LMMOD_PROJRCVR0_HASH);
    buildModel();
    LM_ModifierDesc* receiver = LMMOD_find(LMMOD_PROJRCVR0_HASH);
    LM_LIGHT* light = projector(false);
    // Another receiver has no pass here: its registration changes nothing.
    LMMOD_control(LMMOD_find(LMMOD_PROJRCVR1_HASH), batch(), LMMOD_PROJECTOR_SUBTRACT, light);
    EXPECT_EQ(batch()->passData[0], nullptr);
    EXPECT_EQ(batch()->passData[1], nullptr);
    LMMOD_control(receiver, nullptr, LMMOD_FORGET_PROJECTORS, nullptr);
    for (uint32_t i = 0; i < LMPR_SLOTS + 5; ++i) LMMOD_control(receiver, batch(), LMMOD_PROJECTOR_SUBTRACT, light);
    EXPECT_EQ(batch()->passData[0], nullptr);
    EXPECT_EQ(LMPR_countSlots(LMPR_slotList(batch(), 1)), LMPR_SLOTS);
    // Newest first, and the kind follows the code.
    LMMOD_control(receiver, nullptr, LMMOD_FORGET_PROJECTORS, nullptr);
    batch()->passData[1] = nullptr;
    LMMOD_control(receiver, batch(), LMMOD_PROJECTOR_SUBTRACT, light);
    LMMOD_control(receiver, batch(), LMMOD_PROJECTOR_ADD, light);
    const LMPR_ProjSlot* list = LMPR_slotList(batch(), 1);
    ASSERT_EQ(LMPR_countSlots(list), 2u);
    EXPECT_EQ(list->kind, LMPR_KIND_ADDITIVE);
    EXPECT_EQ(list->next->kind, LMPR_KIND_SUBTRACTIVE);
}

// A pass whose vertices come in two buffers declares every shader variant of a receiver with
// the pass's own streams: position and normal from stream 0, colour and coordinates from
// stream 1 counted from its own start, and a skinned variant's weights in the stream after
// them. The receivers that draw a lit surface draw it from the two buffers.
TEST_F(ProjectorTest, ReceiversDeclareTheirVariantsWithThePassesOwnStreams) {
    struct Row {
        const char* what;
        uint32_t hash;
        uint32_t tableSize;
        int32_t stageOneBlend;
        bool drawsAlone;  // receiver 0 draws only projector passes
    };
    const Row rows[] = {{"receiver 0", LMMOD_PROJRCVR0_HASH, 120, -1, false},
                        {"receiver 1", LMMOD_PROJRCVR1_HASH, 660, -1, true},
                        {"receiver 2", LMMOD_PROJRCVR2_HASH, 750, 1, true}};
    split = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        addPass(row.hash, row.stageOneBlend);
        const uint32_t index = material.passCount - 1;
        auto* const* table = static_cast<LM_VShader* const*>(passes[index].modifierData);
        ASSERT_NE(table, nullptr);
        uint32_t variants = 0, skinned = 0;
        for (uint32_t i = 0; i < row.tableSize; ++i) {
            const LM_VShader* shader = table[i];
            if (!shader) continue;
            ++variants;
            for (uint32_t e = 0; e + 1 < shader->elementCount; ++e) {
                const D3DVERTEXELEMENT9& el = shader->elements[e];
                SCOPED_TRACE(testing::Message() << "variant " << i << " element " << e);
                switch (el.Usage) {
                    case D3DDECLUSAGE_POSITION:
                        EXPECT_EQ(el.Stream, 0);
                        EXPECT_EQ(el.Offset, 0);
                        break;
                    case D3DDECLUSAGE_NORMAL:
                        EXPECT_EQ(el.Stream, 0);
                        EXPECT_EQ(el.Offset, 12);
                        break;
                    case D3DDECLUSAGE_COLOR:
                        EXPECT_EQ(el.Stream, 1);
                        EXPECT_EQ(el.Offset, 0);
                        break;
                    case D3DDECLUSAGE_TEXCOORD:
                        EXPECT_EQ(el.Stream, 1);
                        EXPECT_EQ(el.Offset, el.UsageIndex == 0 ? 4 : 12);
                        break;
                    case D3DDECLUSAGE_BLENDWEIGHT:
                    case D3DDECLUSAGE_BLENDINDICES:
                        EXPECT_EQ(el.Stream, 2);
                        skinned += el.Usage == D3DDECLUSAGE_BLENDWEIGHT;
                        break;
                    default: ADD_FAILURE() << "usage " << int(el.Usage);
                }
            }
        }
        EXPECT_GT(variants, 0u);
        EXPECT_GT(skinned, 0u);
        if (row.drawsAlone) {
            buildModel();
            const uint32_t plain = frameWith(row.hash, {});
            EXPECT_TRUE(near(plain, kSurfaceTexel & 0xFFFFFF)) << hex(plain);
            LMINSTANCE_destroy(instance);
            LMINSTANCE_destroy(model);
            instance = model = nullptr;
        }
        passes[index].modifier->unbind(passes[index].modifier, &material, index);
        passes[index] = LM_PASS{};
        material.passCount = 0;
    }
}

// The World context stands a billboard instance's parts before each camera that draws them: an
// upright sign the camera would see edge-on shows its face from the front and from behind, while
// the same sign without the flag stays edge-on to both. Each camera also brings the instance's
// camera-relative data up to date once, marking it changed.
TEST_F(ProjectorTest, BillboardPartsFaceTheWorldCameraFromEitherSide) {
    addPass(0);
    buildModel(true);
    LM_Context* world = makeWorld();
    ASSERT_NE(world, nullptr);
    instance->flags |= LMINSTANCE_FLAG1;
    LM_renderListAddPart(world, instance->firstPart);
    const D3DXMATRIX front = camera->world;
    D3DXMATRIX behind;
    D3DXMatrixRotationY(&behind, 3.1415927f);
    behind._43 = 8.0f;  // beyond the sign, looking back at it
    struct Row {
        const char* what;
        bool billboard;
        const D3DXMATRIX* from;
        bool faceShows;
    };
    const Row rows[] = {{"a plain sign from the front", false, &front, false},
                        {"a billboard from the front", true, &front, true},
                        {"a billboard from behind", true, &behind, true},
                        {"a plain sign from behind", false, &behind, false}};
    const uint32_t surfaceColour = kSurfaceTexel & 0xFFFFFF;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        camera->world = *row.from;
        instance->flags = row.billboard ? (instance->flags | LMINSTANCE_FLAG4) : (instance->flags & ~LMINSTANCE_FLAG4);
        LMINSTANCE_updateWorld(instance);
        instance->flags &= ~LMINSTANCE_CHANGED;
        instance->preparedFor = nullptr;
        LMCONTEXT_renderFrame();
        LMCONTEXT_frameStep();
        const std::vector<uint32_t> pixels = lmtest::presentedFrame(device);
        ASSERT_EQ(pixels.size(), 320u * 240u);
        const uint32_t centre = at(pixels, 160, 120);
        EXPECT_EQ(near(centre, surfaceColour), row.faceShows) << hex(centre);
        // Half a unit off centre along the sign's width: still on its face when it is turned.
        EXPECT_EQ(near(at(pixels, 160 + 20, 120), surfaceColour), row.faceShows) << hex(at(pixels, 180, 120));
        EXPECT_EQ(instance->preparedFor, camera);
        EXPECT_NE(instance->flags & LMINSTANCE_CHANGED, 0u);
    }
    camera->world = front;
    LM_renderListRemove(world, instance->firstPart);
    dropWorld(world);
}

}  // namespace
