// Stand-ins for the camera manager; see the header.
#include "game/screen/standins_screen.h"

#include "game/cells/cell.h"
#include "game/view/viewport.h"
#include "lm/camera/lm_camera.h"

#include <map>
#include <set>
#include <string>

void STANDIN_cameraSetFogAll(int on, const float colour[4], float nearDistance, float farDistance) {
    LM_Camera* camera = STANDIN_currentEngineCamera();
    if (camera == nullptr) return;
    // Switching off returns before the colour is read, so colour matters only when on is nonzero.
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

// Overrides set from outside; null means the answer is looked up afresh on each call.
LM_Camera* g_standinScreenCamera = nullptr;
CELL* g_standinEyeCell = nullptr;

}  // namespace

void STANDIN_setCurrentEngineCamera(LM_Camera* camera) {
    g_standinScreenCamera = camera;
}

LM_Camera* STANDIN_currentEngineCamera() {
    // The override wins; otherwise the first player's view supplies the camera, and null comes
    // back when there is no view.
    if (g_standinScreenCamera != nullptr) return g_standinScreenCamera;
    VIEWPORT* view = VIEWPORT::Player1();
    return view != nullptr ? VIEWPORT::EngineCamera(view) : nullptr;
}

void STANDIN_setCameraEyeCell(CELL* cell) {
    g_standinEyeCell = cell;
}

CELL* STANDIN_cameraEyeCell() {
    if (g_standinEyeCell != nullptr) return g_standinEyeCell;
    const LM_Camera* camera = STANDIN_currentEngineCamera();
    if (camera == nullptr) return nullptr;
    // Row 3 of the camera's world matrix is its position, the point the cell is searched at.
    return CELL::FindCellAtPoint({camera->world.m[3][0], camera->world.m[3][1], camera->world.m[3][2]});
}

CELL* STANDIN_mainCameraLookAtCell() {
    return STANDIN_cameraEyeCell();
}

namespace {

// The address of a stored name serves as its definition. Set elements do not move on insertion, so
// the pointer stays good and the same name gives the same pointer.
std::set<std::string> g_standinParticleDefinitions;
std::map<uint32_t, VEC3> g_standinParticleSystems;
uint32_t g_standinParticleHandles = 0;

}  // namespace

const void* STANDIN_particlesGetSystem(const char* name, int32_t) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    return &*g_standinParticleDefinitions.insert(name).first;
}

uint32_t STANDIN_particleSystemCreate(const void* definition, VEC3 position) {
    if (definition == nullptr) return 0;
    // Incremented before use, so the first handle is 1 and 0 stays free to mean that none was
    // made.
    const uint32_t handle = ++g_standinParticleHandles;
    g_standinParticleSystems[handle] = position;
    return handle;
}

bool STANDIN_particleSystemAlive(uint32_t handle) {
    return g_standinParticleSystems.count(handle) != 0;
}

void STANDIN_particleSystemMove(uint32_t handle, VEC3 position) {
    auto found = g_standinParticleSystems.find(handle);
    // A handle that was deleted or reclaimed is ignored, not brought back to life.
    if (found != g_standinParticleSystems.end()) found->second = position;
}

void STANDIN_particleSystemDelete(uint32_t handle) {
    g_standinParticleSystems.erase(handle);
}

void STANDIN_particleSystemReclaim(uint32_t handle) {
    // Has the same effect as a delete: the handle stops being alive, and later moves do nothing.
    g_standinParticleSystems.erase(handle);
}

bool STANDIN_particleSystemPosition(uint32_t handle, VEC3* position) {
    auto found = g_standinParticleSystems.find(handle);
    // On failure the caller's position is left untouched.
    if (found == g_standinParticleSystems.end()) return false;
    *position = found->second;
    return true;
}
