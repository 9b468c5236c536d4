// Stand-ins for the camera manager; see the header.
#include "game/screen/standins_screen.h"

#include "game/cells/cell.h"
#include "game/view/viewport.h"
#include "lm/camera/lm_camera.h"

void STANDIN_cameraSetFogAll(int on, const float colour[4], float nearDistance, float farDistance) {
    LM_Camera* camera = STANDIN_currentEngineCamera();
    if (camera == nullptr) return;
    if (on == 0) {
        LMCAMERA_disableFog(camera);
        return;
    }
    LMCAMERA_setFogColour(camera, colour[0], colour[1], colour[2], colour[3]);
    LMCAMERA_setFogStart(camera, nearDistance);
    LMCAMERA_setFogEnd(camera, farDistance);
    LMCAMERA_enableFog(camera);
}

namespace {

LM_Camera* g_standinScreenCamera = nullptr;

}  // namespace

void STANDIN_setCurrentEngineCamera(LM_Camera* camera) {
    g_standinScreenCamera = camera;
}

LM_Camera* STANDIN_currentEngineCamera() {
    if (g_standinScreenCamera != nullptr) return g_standinScreenCamera;
    VIEWPORT* view = VIEWPORT::Player1();
    return view != nullptr ? VIEWPORT::EngineCamera(view) : nullptr;
}

CELL* STANDIN_cameraEyeCell() {
    const LM_Camera* camera = STANDIN_currentEngineCamera();
    if (camera == nullptr) return nullptr;
    return CELL::FindCellAtPoint({camera->world.m[3][0], camera->world.m[3][1], camera->world.m[3][2]});
}

CELL* STANDIN_mainCameraLookAtCell() {
    return STANDIN_cameraEyeCell();
}
