// The engine open on the software device with the modifiers started over a folder of shader
// files assembled from data/shaders, and a camera that draws model instances into a 320 x 240
// frame: what the modifier tests draw with.
#pragma once

#include "lib/shader_build.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_context.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_pool.h"
#include "lm/database/lm_shader_archives.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/draw/lm_render.h"
#include "lm/instance/lm_instance.h"
#include "lm/lm_test_camera.h"
#include "lm/modifiers/lm_modifier.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_vshader.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9_test_device.h"
#include "platform/shader/shader_device_hooks.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace modtest {

// Writes every shader file the filter wants into the folder.
inline void writeShaders(const std::string& folder, const std::function<bool(const std::string&)>& wanted) {
    // The ASSERT inside the loop leaves only this function: the test is marked as failed, but the
    // caller carries on with the files written so far.
    for (const tools::ShaderJob& job : tools::shaderJobs()) {
        if (!wanted(job.output)) continue;
        std::vector<uint8_t> bytes;
        std::string errors;
        ASSERT_TRUE(tools::assembleShaderJob(VANTREL_SOURCE_DIR "/data/shaders", job, &bytes, &errors)) << errors;
        const std::filesystem::path path = std::filesystem::path(folder) / job.output;
        // An output name may contain folders of its own, so the parent is created for each file.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

// Holds the drawing for the next frame. The context's render callback captures nothing, so the
// step reaches it through this one shared object, which drawFrame sets and TearDown clears.
inline std::function<void()>& renderStep() {
    static std::function<void()> step;
    return step;
}

// A vertex of the meshes drawn here: position, normal, colour, two coordinate sets.
struct Vertex {
    float position[3];
    float normal[3];
    uint32_t colour;
    float uv[2];
    float uv1[2];
};

// Derived fixtures call this SetUp first and this TearDown last, since the device, the folder and
// the context exist only between the two.
class ModifierTest : public lmtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The shaders run in the platform's interpreter.
        D3D9SIM_setShaderHooks(SHADERDEVICE_runVertex, SHADERDEVICE_runPixel);
        ASSERT_EQ(LMLIB_open(), 1);
        device = LM_getDevice();
        // The process id keeps test processes that run side by side in one directory from sharing
        // or deleting each other's shaders.
        folder = "modifier_shaders_" + std::to_string(::getpid());
        std::filesystem::create_directories(folder);
        LMCONTEXT_init();
        LMCONTEXT_setCurrent(LMCONTEXT_findById(LMCONTEXT_create("Modifiers")));
        // Each frame is one scene around the current step. With no step set, the scene is opened
        // and closed empty.
        LMCONTEXT_setRender([](LM_Context*) {
            LMRS_beginScene();
            if (renderStep()) renderStep()();
            LMRS_endScene();
        });
    }

    void TearDown() override {
        // Cleared first because the step holds raw pointers to the instance and camera of the last
        // drawFrame. The buffers and textures are released next, while the device is still there,
        // and the shader hooks come off only after the engine is down.
        renderStep() = nullptr;
        for (IDirect3DResource9* resource : resources) resource->Release();
        LMOBJECT_forgetList();
        LMCONTEXT_destroyAll();
        EngineTest::TearDown();
        D3D9SIM_setShaderHooks(nullptr, nullptr);
        std::error_code ignored;
        // The error code overload is used so that a failed removal does not throw out of the
        // teardown.
        std::filesystem::remove_all(folder, ignored);
    }

    // The shaders the filter wants, then the modifiers started over them.
    void start(const std::function<bool(const std::string&)>& wanted) {
        // The files are written before the modifiers start, because the modifiers are given this
        // folder.
        writeShaders(folder, wanted);
        LMMOD_initAll(nullptr, folder.c_str(), folder.c_str());
    }

    // The record borrows the texture without adding a reference. The one reference from
    // CreateTexture goes into resources and is released in TearDown.
    IDirect3DTexture9* solidTexture(uint32_t colour, LM_Texture* record) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT rect{};
        texture->LockRect(0, &rect, nullptr, 0);
        for (int y = 0; y < 4; ++y) {
            // Rows are stepped by the pitch, which may be larger than the 16 bytes that four
            // texels need.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rect.pBits) + y * rect.Pitch);
            for (int x = 0; x < 4; ++x) row[x] = colour;
        }
        texture->UnlockRect(0);
        resources.push_back(texture);
        record->textureKind = LM_TEXKIND_2D;
        record->width = record->height = 4;
        record->d3dTexture = texture;
        return texture;
    }

    template <typename T>
    IDirect3DVertexBuffer9* vertexBuffer(const std::vector<T>& data) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        const UINT bytes = static_cast<UINT>(data.size() * sizeof(T));
        EXPECT_EQ(device->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
        void* at = nullptr;
        // Offset 0 with size 0 locks the whole buffer.
        buffer->Lock(0, 0, &at, 0);
        std::memcpy(at, data.data(), bytes);
        buffer->Unlock();
        resources.push_back(buffer);
        return buffer;
    }

    IDirect3DIndexBuffer9* indexBuffer(const std::vector<uint16_t>& order) {
        IDirect3DIndexBuffer9* buffer = nullptr;
        // Two bytes per index, to match D3DFMT_INDEX16.
        const UINT bytes = static_cast<UINT>(order.size() * 2);
        EXPECT_EQ(device->CreateIndexBuffer(bytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
        void* at = nullptr;
        buffer->Lock(0, 0, &at, 0);
        std::memcpy(at, order.data(), bytes);
        buffer->Unlock();
        resources.push_back(buffer);
        return buffer;
    }

    // There is one viewport member, so drop a camera before making the next.
    LM_Camera* makeCamera() { return lmtest::makeTestCamera(&viewport); }
    void dropCamera(LM_Camera* camera) { lmtest::dropTestCamera(camera, viewport); }

    std::vector<uint32_t> drawFrame(LM_Instance* instance, LM_Camera* camera) {
        renderStep() = [instance, camera] {
            // A failure here leaves only the step, so the instance is not drawn, but the frame is
            // still finished and its pixels returned. The step stays set afterwards; do not render
            // another frame once the instance is destroyed without setting a new one.
            ASSERT_EQ(LMRENDER_beginCamera(camera), 1);
            LMINSTANCE_draw(instance, camera);
        };
        LMCONTEXT_renderFrame();
        LMCONTEXT_frameStep();
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(D3D9SIM_lastPresentedFrame(device, &pixels, &w, &h));
        return pixels;
    }

    // Takes the colour without alpha from a frame 320 pixels wide, so (160, 120) is element 38560.
    // The coordinates are not checked.
    static uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[y * 320 + x] & 0xFFFFFF; }

    std::vector<float> constants(uint32_t reg, uint32_t count = 1) {
        // A register is four floats: constants(11)[0] is the x of c11, and a count of 2 returns
        // eight values.
        std::vector<float> values(count * 4);
        device->GetVertexShaderConstantF(reg, values.data(), count);
        return values;
    }

    IDirect3DDevice9* device = nullptr;
    std::string folder;
    LM_Viewport* viewport = nullptr;
    std::vector<IDirect3DResource9*> resources;
};

}  // namespace modtest
