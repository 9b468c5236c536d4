// A lit, textured two-unit quad as a one-part engine template, a camera on a viewport, and one
// whole engine frame that draws an instance of it: for tests that check what lights and colours
// do to an instance's pixels on the software device.
#pragma once

#include "base/memory/memory_pool.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_context.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_pool.h"
#include "lm/draw/lm_render.h"
#include "lm/instance/lm_instance.h"
#include "lm/lm_test_camera.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_vshader.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9_test_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace lmtest {

// Draws a lit quad through a whole engine frame and hands back the pixels. The context's render
// callback captures nothing, so the work for a frame is passed through this one shared function:
// drawFrame stores a step in it, the callback runs it between scene begin and end, and close
// empties it. Call open first, as build needs its device, then build, makeCamera and drawFrame;
// finish with dropCamera and close. The template points into the LitQuad itself, so the object
// must stay where it is from build to close.
inline std::function<void()>& quadRenderStep() {
    static std::function<void()> step;
    return step;
}

// The fields are 12, 12 and 8 bytes, 32 in all. The vertex declaration in build repeats their
// offsets 0, 12 and 24, so the two must change together.
struct QuadVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

// The quad lies in the plane z = 0 and faces -z; its texture is one colour.
struct LitQuad {
    // Borrowed from the engine and not released by close, unlike the texture and the two buffers
    // below.
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* d3dTexture = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    LM_VShader* declaration = nullptr;
    // The texture, pass, material and stream records are members because the template's batch
    // reaches them by address; they have to outlive the model.
    LM_Texture texture{};
    LM_PASS pass{};
    LM_MATERIAL material{};
    LM_PBatchStream stream{};
    // The pass takes a pointer to its parameter ids, so the single id, 0, needs storage that lasts
    // as long as the pass.
    uint32_t streamZero = 0;
    LM_Instance* model = nullptr;
    LM_Viewport* viewport = nullptr;

    // On an open engine: a context whose render draws the current step.
    void open(const char* contextName) {
        device = LM_getDevice();
        LMCONTEXT_init();
        LMCONTEXT_setCurrent(LMCONTEXT_findById(LMCONTEXT_create(contextName)));
        LMCONTEXT_setRender([](LM_Context*) {
            LMRS_beginScene();
            // Calling an empty std::function throws, so a frame without a step only begins and
            // ends its scene.
            if (quadRenderStep()) quadRenderStep()();
            LMRS_endScene();
        });
    }

    void close() {
        // The stored step holds plain pointers to an instance and a camera, so it is dropped
        // before anything is destroyed.
        quadRenderStep() = nullptr;
        // The model goes before the declaration and buffers its batch refers to. The null tests
        // let close run after a build that stopped at a failed assertion.
        if (model) LMINSTANCE_destroy(model);
        if (declaration) LMVS_destroy(declaration);
        if (vertices) vertices->Release();
        if (indices) indices->Release();
        if (d3dTexture) d3dTexture->Release();
        LMOBJECT_forgetList();
        LMCONTEXT_destroyAll();
    }

    void build(uint32_t texel) {
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &d3dTexture, nullptr), D3D_OK);
        D3DLOCKED_RECT rect{};
        ASSERT_EQ(d3dTexture->LockRect(0, &rect, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y) {
            // Rows are stepped by the pitch the lock returned, which may be larger than the 16
            // bytes of four texels.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rect.pBits) + y * rect.Pitch);
            for (int x = 0; x < 4; ++x) row[x] = texel;
        }
        d3dTexture->UnlockRect(0);
        texture.textureKind = LM_TEXKIND_2D;
        texture.width = texture.height = 4;
        texture.d3dTexture = d3dTexture;

        // The normals face -z, towards a camera at the origin looking along +z at a quad placed in
        // front of it. v runs downwards: 0 at y = 1 and 1 at y = -1.
        const QuadVertex quad[4] = {{{-1, -1, 0}, {0, 0, -1}, {0, 1}},
                                    {{1, -1, 0}, {0, 0, -1}, {1, 1}},
                                    {{1, 1, 0}, {0, 0, -1}, {1, 0}},
                                    {{-1, 1, 0}, {0, 0, -1}, {0, 0}}};
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(quad), 0, 0, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
        void* at = nullptr;
        vertices->Lock(0, 0, &at, 0);
        std::memcpy(at, quad, sizeof(quad));
        vertices->Unlock();
        // Two triangles share the diagonal from corner 0 to corner 2. Their winding does not
        // matter, as the pass culls nothing.
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_EQ(device->CreateIndexBuffer(sizeof(order), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr),
                  D3D_OK);
        indices->Lock(0, 0, &at, 0);
        std::memcpy(at, order, sizeof(order));
        indices->Unlock();

        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                              {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                              {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}};
        declaration = LMVS_create(nullptr, nullptr, elements);
        ASSERT_NE(declaration, nullptr);

        pass.flags = LM_PASSFLAG_DEPTH_TEST | LM_PASSFLAG_DEPTH_WRITE;
        pass.cullMode = static_cast<int32_t>(LMRS_CULL_NONE);
        pass.stageCount = 1;
        pass.stages[0].texture = reinterpret_cast<uintptr_t>(&texture);
        pass.stages[0].words[LM_STAGE_BLEND] = 1;  // texture times the lit colour
        pass.stages[0].words[LM_STAGE_MIN_FILTER] = 0;
        pass.stages[0].words[LM_STAGE_MAG_FILTER] = 0;
        pass.parameterCount = 1;
        pass.parameterIds = &streamZero;
        pass.declaration = declaration;
        material.passCount = 1;
        material.passes[0] = &pass;
        material.nameHash = 0x7E57;  // named: the last reference leaves it to the cache
        material.references = 1;     // the template's

        stream.stride = sizeof(QuadVertex);
        stream.vertexBuffer = vertices;

        model = LMINSTANCE_createTemplate(0);
        model->partCount = 1;
        LM_Object* part = LMOBJECT_createNode();
        // The corners lie about 1.414 from the centre, so a radius of 1.5 encloses the quad.
        part->sphere = VEC4{0.0f, 0.0f, 0.0f, 1.5f};
        part->batchCount = 1;
        // The batch is zeroed, so whatever is not set below stays 0 or null.
        part->batches = static_cast<LM_PBatch*>(LM_alloc(sizeof(LM_PBatch), MEM_ZERO));
        LM_PBatch& batch = part->batches[0];
        batch.owner = part;
        batch.material = &material;
        batch.streamCount = 1;
        batch.streams = &stream;
        batch.vertexCount = 4;
        batch.primitiveType = 2;
        batch.d3dPrimitiveType = D3DPT_TRIANGLELIST;
        batch.primitiveCount = 2;
        batch.indexBuffer = indices;
        part->ownerInstance = model;
        model->firstPart = part;
    }

    // One frame: the camera clears its viewport, then draws the instance.
    std::vector<uint32_t> drawFrame(LM_Instance* instance, LM_Camera* camera) {
        // The step outlives this call, so the instance and camera must stay alive for any further
        // frame until the next drawFrame or close replaces it.
        quadRenderStep() = [instance, camera] {
            // A failed assertion leaves only this lambda: the draw is skipped, but the frame still
            // ends and its pixels are returned.
            ASSERT_EQ(LMRENDER_beginCamera(camera), 1);
            LMINSTANCE_draw(instance, camera);
        };
        LMCONTEXT_renderFrame();
        LMCONTEXT_frameStep();
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        // Read after both frame calls, so the last presented frame is the one just drawn.
        EXPECT_TRUE(D3D9SIM_lastPresentedFrame(device, &pixels, &w, &h));
        // at() and screenPoint() have the 320 x 240 size built in, so another width would make
        // them pick wrong pixels.
        EXPECT_EQ(w, 320u);
        return pixels;
    }

    // Where the camera's view and projection put a world point on the 320 x 240 frame.
    static void screenPoint(const LM_Camera* camera, float x, float y, float z, int* px, int* py) {
        D3DXMATRIX viewProjection;
        D3DXMatrixMultiply(&viewProjection, &camera->view, &camera->projectionMatrix);
        const D3DXVECTOR3 point(x, y, z);
        D3DXVECTOR3 out;
        // This divides by w, leaving x and y in -1 to 1 for visible points. The lines below scale
        // them and turn y over: (0, 0) becomes pixel (160, 120), and y = 1 becomes row 0.
        D3DXVec3TransformCoord(&out, &point, &viewProjection);
        *px = static_cast<int>((out.x + 1.0f) * 0.5f * 320.0f);
        *py = static_cast<int>((1.0f - out.y) * 0.5f * 240.0f);
    }

    // The top byte is masked off, so colours compare without alpha. x must be 0 to 319 and y 0 to
    // 239, as the index is not checked.
    static uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[y * 320 + x] & 0xFFFFFF; }

    // The viewport is kept in the one member and dropCamera destroys it from there, so drop a
    // camera before making the next.
    LM_Camera* makeCamera() { return lmtest::makeTestCamera(&viewport); }
    void dropCamera(LM_Camera* camera) { lmtest::dropTestCamera(camera, viewport); }
};

}  // namespace lmtest
