// Debug fly cameras. The world matrix's rows stay an orthonormal frame: each turn rotates all
// three rows about one of them, and they are made orthonormal again afterwards so that rounding
// over many frames does not skew the view.
#include "base/input/pad.h"
#include "lm/camera/lm_camera.h"

#include <cmath>

namespace {

struct FlyAxes {
    D3DXVECTOR3 row[3];
};

float flyDeadZone(float value) {
    return std::fabs(value) < LMCAMERA_FLY_DEAD_ZONE ? 0.0f : value;
}

// Rotates v about the unit axis by angle (right-handed).
D3DXVECTOR3 flyRotate(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &axis, &v);
    const float along = D3DXVec3Dot(&axis, &v) * (1.0f - c);
    return D3DXVECTOR3(v.x * c + cross.x * s + axis.x * along, v.y * c + cross.y * s + axis.y * along,
                       v.z * c + cross.z * s + axis.z * along);
}

void flyTurn(FlyAxes* axes, int about, float angle) {
    if (angle == 0.0f) return;
    const D3DXVECTOR3 axis = axes->row[about];
    for (int r = 0; r < 3; ++r) {
        if (r != about) axes->row[r] = flyRotate(axes->row[r], axis, angle);
    }
}

}  // namespace

void LMCAMERA_flyUpdate(LM_Camera* camera) {
    LMCAMERA_flyUpdateScaled(camera, LMCAMERA_FLY_TURN_RATE, LMCAMERA_FLY_MOVE_RATE);
}

void LMCAMERA_flyUpdateScaled(LM_Camera* camera, float turnRate, float moveRate) {
    const PAD_STATE* pad = PAD_getState(0);
    if (camera == nullptr || pad == nullptr) return;
    const float moveX = flyDeadZone(pad->stickX[0]);
    const float moveY = flyDeadZone(pad->stickY[0]);
    const float turnX = flyDeadZone(pad->stickX[1]);
    const float turnY = flyDeadZone(pad->stickY[1]);
    const float roll = pad->analog[LMCAMERA_FLY_SLOT_ROLL_RIGHT] - pad->analog[LMCAMERA_FLY_SLOT_ROLL_LEFT];
    const float push = pad->analog[LMCAMERA_FLY_SLOT_FORWARD] - pad->analog[LMCAMERA_FLY_SLOT_BACK];

    D3DXMATRIX& world = camera->world;
    FlyAxes axes;
    for (int r = 0; r < 3; ++r) axes.row[r] = D3DXVECTOR3(world.m[r][0], world.m[r][1], world.m[r][2]);
    // Row 0 points to the screen's left (the view negates x), row 1 up, row 2 ahead: a negative
    // rate turns towards the screen's right about row 1 and upwards about row 0.
    flyTurn(&axes, 1, turnX * turnRate);
    flyTurn(&axes, 0, turnY * turnRate);
    flyTurn(&axes, 2, roll * -turnRate);
    D3DXVec3Normalize(&axes.row[2], &axes.row[2]);
    D3DXVec3Cross(&axes.row[0], &axes.row[1], &axes.row[2]);
    D3DXVec3Normalize(&axes.row[0], &axes.row[0]);
    D3DXVec3Cross(&axes.row[1], &axes.row[2], &axes.row[0]);

    // Sideways along -row 0 (the screen's right), ahead along row 2.
    const float side = -moveX * moveRate;
    const float ahead = moveY * moveRate + push * LMCAMERA_FLY_PUSH_RATE;
    for (int r = 0; r < 3; ++r) {
        world.m[r][0] = axes.row[r].x;
        world.m[r][1] = axes.row[r].y;
        world.m[r][2] = axes.row[r].z;
    }
    world.m[3][0] += axes.row[0].x * side + axes.row[2].x * ahead;
    world.m[3][1] += axes.row[0].y * side + axes.row[2].y * ahead;
    world.m[3][2] += axes.row[0].z * side + axes.row[2].z * ahead;
}
