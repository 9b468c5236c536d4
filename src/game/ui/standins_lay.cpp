/*
 * Keeps up to 16 cameras by name id and one current camera, and counts camera updates without
 * doing them. A null camera pointer marks a free entry. The pointers are borrowed, so a camera
 * must be forgotten before it or its enabled word goes away.
 */
#include "game/ui/standins_lay.h"

#include "game/core/call_trace.h"

namespace {

constexpr int kStandinCameras = 16;

struct StandinCamera {
    uint32_t nameId;
    VIEWCAMERA* camera;
    uint32_t* enabled;
};

STANDIN_LAY_CALLS g_layCalls;
StandinCamera g_standinCameras[kStandinCameras];
VIEWCAMERA* g_standinCurrentCamera;

StandinCamera* standinCameraOf(const VIEWCAMERA* camera) {
    for (StandinCamera& entry : g_standinCameras) {
        // The null test keeps a null camera from matching a free entry.
        if (entry.camera != nullptr && entry.camera == camera) return &entry;
    }
    return nullptr;
}

}  // namespace

void STANDIN_cameraRegister(uint32_t nameId, VIEWCAMERA* camera, uint32_t* enabled) {
    // Keeps each name id to one entry; if the replaced camera was current, none is current
    // afterwards. With all 16 entries taken, the new camera is not recorded.
    STANDIN_cameraForget(nameId);
    for (StandinCamera& entry : g_standinCameras) {
        if (entry.camera == nullptr) {
            entry = {nameId, camera, enabled};
            return;
        }
    }
}

void STANDIN_cameraForget(uint32_t nameId) {
    for (StandinCamera& entry : g_standinCameras) {
        if (entry.camera != nullptr && entry.nameId == nameId) {
            // Must come before the entry is wiped, while its camera can still be compared.
            if (g_standinCurrentCamera == entry.camera) g_standinCurrentCamera = nullptr;
            entry = StandinCamera{};
        }
    }
}

void STANDIN_cameraForgetAll() {
    for (StandinCamera& entry : g_standinCameras) entry = StandinCamera{};
    g_standinCurrentCamera = nullptr;
}

VIEWCAMERA* STANDIN_cameraFind(uint32_t nameId) {
    for (const StandinCamera& entry : g_standinCameras) {
        if (entry.camera != nullptr && entry.nameId == nameId) return entry.camera;
    }
    return nullptr;
}

VIEWCAMERA* STANDIN_cameraCurrent() {
    return g_standinCurrentCamera;
}

void STANDIN_cameraSetCurrent(VIEWCAMERA* camera) {
    g_standinCurrentCamera = camera;
}

void STANDIN_cameraSetEnabled(VIEWCAMERA* camera, uint32_t on) {
    StandinCamera* entry = standinCameraOf(camera);
    // Writes through the registered pointer; an unregistered camera changes nothing.
    if (entry != nullptr && entry->enabled != nullptr) *entry->enabled = on;
}

void STANDIN_cameraUpdate(VIEWCAMERA*, float) {
    g_layCalls.cameraUpdates += 1;
}

STANDIN_LAY_CALLS* STANDIN_layCalls() {
    return &g_layCalls;
}
