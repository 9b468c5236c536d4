// A game camera of its own, current and enabled on a view of its own, for the screen's looks that
// follow the current camera: the test places its cells and may give its view an engine camera.
#pragma once

#include <cstdio>

#include "game/camera/camera.h"
#include "game/entities/entity_manager.h"
#include "game/view/viewport.h"

namespace screen_test {

class ScreenCamera {
public:
    // engine may be null: a camera whose view draws nowhere.
    explicit ScreenCamera(LM_Camera* engine = nullptr) {
        view_ = VIEWPORT::Create("screencam", 0.0f, 0.0f, 1.0f, 1.0f, 0);
        CAMERA_SETTINGS settings{};
        std::snprintf(settings.name, sizeof(settings.name), "screencam");
        settings.viewport = view_;
        settings.enable = 1;
        camera_ = ENTITY_MANAGER_new<CAMERA>(CAMERA::Manager(), settings);
        // The engine camera comes after the set-up, which would give it the cameras' lens.
        view_->engineCamera = engine;
        CAMERA::SetCurrent(camera_);
    }
    ~ScreenCamera() {
        CAMERA::Destroy();
        view_->engineCamera = nullptr;
        VIEWPORT::Destroy(view_);
    }
    ScreenCamera(const ScreenCamera&) = delete;
    ScreenCamera& operator=(const ScreenCamera&) = delete;

    CAMERA* camera() const { return camera_; }
    void setEngine(LM_Camera* engine) { view_->engineCamera = engine; }

private:
    VIEWPORT* view_ = nullptr;
    CAMERA* camera_ = nullptr;
};

}  // namespace screen_test
