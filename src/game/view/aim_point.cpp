// The aim point under a screen position: needs the world query and the "player1" view, so it
// lives with the views rather than with the heading arithmetic.
#include "game/cells/cell.h"
#include "game/collision/world_query.h"
#include "game/common/target.h"
#include "game/view/viewport.h"
#include "lm/camera/lm_camera.h"
#include "platform/d3dx/d3dx9_math.h"

namespace {

// The aim ray's query: the materials a shot stops at, the static primitives, and the entity
// types it can hit.
constexpr uint32_t kAimFilter = 0xa2;
constexpr uint32_t kAimTypes = 0xba;
constexpr float kAimRayDepths = 100.0f;
constexpr float kAimMissFactor = 10.0f;

}  // namespace

int TARGET::GetAimPoint(float sx, float sy, VEC3* out) {
    LM_Camera* camera = VIEWPORT::EngineCamera(VIEWPORT::Player1());
    if (camera == nullptr) {
        *out = VEC3{0.0f, 0.0f, 0.0f};
        return 1;
    }
    LMCAMERA_update(camera);
    const D3DXVECTOR3 local(-sx / camera->projectionMatrix._11, sy / camera->projectionMatrix._22, 1.0f);
    D3DXVECTOR3 world;
    D3DXVec3TransformCoord(&world, &local, &camera->world);
    const VEC3 eye{camera->world._41, camera->world._42, camera->world._43};
    const VEC3 d{world.x - eye.x, world.y - eye.y, world.z - eye.z};
    // The ray starts as far from the camera as the player stands, so nothing between the two is
    // hit. Until the player exists that distance is 0 and the start cell is the one the point is in.
    const float r = 0.0f;
    const VEC3 start{world.x + r * d.x, world.y + r * d.y, world.z + r * d.z};
    const VEC3 extent{d.x * kAimRayDepths, d.y * kAimRayDepths, d.z * kAimRayDepths};
    const VEC3 end{start.x + extent.x, start.y + extent.y, start.z + extent.z};
    WORLDQUERY* query = &WORLD_query;
    if (WORLD_queryContactsLine(query, kAimFilter, 1, start, end, CELL::FindCellAtPoint(start), kAimTypes, 0.0f)) {
        *out = query->hitPoint;
    } else {
        *out = VEC3{start.x + extent.x * kAimMissFactor, start.y + extent.y * kAimMissFactor,
                    start.z + extent.z * kAimMissFactor};
    }
    return 1;
}
