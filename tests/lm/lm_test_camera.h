// The camera the engine's drawing tests look through: at the origin along +z on a viewport of
// its own, clearing to (0, 0, 0.25).
#pragma once

#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"

namespace lmtest {

inline LM_Camera* makeTestCamera(LM_Viewport** viewport) {
    *viewport = LMVIEWPORT_create();
    LM_Camera* camera = LMCAMERA_create(1.0f, 0.0f, 1.0f, 100.0f, 1);
    LM_attachCamera(*viewport, camera);
    camera->viewport = *viewport;
    LMCAMERA_setColour(camera, 0.0f, 0.0f, 0.25f, 1.0f);
    LMCAMERA_update(camera);
    return camera;
}

inline void dropTestCamera(LM_Camera* camera, LM_Viewport* viewport) {
    LMCAMERA_destroy(camera);
    LMVIEWPORT_destroy(viewport);
}

}  // namespace lmtest
