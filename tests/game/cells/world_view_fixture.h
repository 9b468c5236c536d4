// What tests of the "World" context's picture share: a camera on the context's list, the middle
// pixel of a frame the game's contexts draw, and the files of a one-colour sky model.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lib/lmd_writer.h"
#include "lib/texture_file_writer.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_context.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/core/lm_engine.h"
#include "platform/d3d9/d3d9_sim.h"

namespace worldview {

struct WorldCamera {
    LM_Viewport* viewport = nullptr;
    LM_Camera* camera = nullptr;
};

// A camera in its own viewport on the World context's list, at `from` looking at `to`.
inline WorldCamera addWorldCamera(const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
    WorldCamera view;
    view.viewport = LMVIEWPORT_create();
    view.camera = LMCAMERA_create(1.2f, 0.0f, 0.1f, 100.0f, 1);
    LM_attachCamera(view.viewport, view.camera);
    view.camera->viewport = view.viewport;
    EXPECT_EQ(LMCAMERA_lookAt(view.camera, &from, &to, 0.0f, 0.0f), 0);
    CONTEXT_addCamera(CONTEXT_WORLD, view.camera);
    return view;
}

inline void destroyWorldCamera(WorldCamera* view) {
    if (view->camera) LMCAMERA_destroy(view->camera);
    if (view->viewport) LMVIEWPORT_destroy(view->viewport);
    *view = WorldCamera{};
}

// The middle pixel (0xRRGGBB) of the frame the game's contexts draw.
inline uint32_t middlePixel() {
    CONTEXT_renderFrame();
    LMCONTEXT_frameStep();
    std::vector<uint32_t> pixels;
    UINT w = 0, h = 0;
    EXPECT_TRUE(D3D9SIM_lastPresentedFrame(LM_getDevice(), &pixels, &w, &h));
    return pixels.empty() ? 0 : pixels[static_cast<size_t>(h / 2) * w + w / 2] & 0xFFFFFFu;
}

// A 4 x 4 texture of one colour.
inline std::vector<uint8_t> solidWim(uint32_t argb) {
    return tools::writeWim({tools::makeWimImage(tools::WimFormat::A8R8G8B8, 4, 4, false, 1,
                                                [argb](uint32_t, uint32_t, uint32_t) { return argb; })});
}

// The files of a sky "skies/<name>": a cube 20 units across seen from inside, drawn unlit with
// a texture of one colour; the scene places it at the camera.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> skyFiles(const std::string& name, uint32_t argb) {
    tools::LmdMesh mesh;
    mesh.partTransforms = true;
    mesh.materials.push_back({"sky", "skies/" + name + "_t", true});
    const float size[3] = {20.0f, 20.0f, 20.0f};
    mesh.parts.push_back(tools::lmdInsideBoxPart("sky", "sky", size, 0xFFFFFFFFu));
    return {{"skies/" + name + ".lmd", tools::lmdDatabaseBytes(tools::buildLmdDatabase(mesh))},
            {"skies/" + name + "_t.wim", solidWim(argb)}};
}

}  // namespace worldview
