/*
 * Sets up cameras, places them and tests points against their view volume. Most projection setters
 * only store a value and mark the camera dirty, and placing a camera writes its world matrix
 * alone. The clip tests read the stored planes and LMCAMERA_worldToScreen the stored view and
 * projection, so those must be rebuilt after a change before the answers are current. Visibility
 * ids come from one table shared by all cameras; an id is held from allocation until release and
 * decides the camera's masks.
 */
#include "lm/camera/lm_camera.h"

#include "base/maths/math_types.h"
#include "base/system/debug.h"
#include "lm/camera/lm_viewport.h"
#include "lm/core/lm_lib.h"

#include <cmath>
#include <cstring>

namespace {

float clamp01(float value) {
    return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}

// Must run after each change of visibilityBit. For bit 4 the single masks are 0x10, 0x20, 0x40 and
// 0x80, and the keep mask clears just 0xF0. Without an id all five are 0, the keep mask included,
// and the early return avoids a shift by a negative count.
void setMasks(LM_Camera* camera) {
    if (camera->visibilityBit < 0) {
        std::memset(camera->masks, 0, sizeof(camera->masks));
        return;
    }
    const int bit = camera->visibilityBit;
    // The 64-bit constants matter: the last id starts at bit 60, beyond the reach of an int shift.
    camera->masks[LM_CAMMASK_VISIBLE] = uint64_t{1} << bit;
    camera->masks[LM_CAMMASK_PARTIAL] = uint64_t{2} << bit;
    camera->masks[LM_CAMMASK_EXTRA_PLANE] = uint64_t{4} << bit;
    camera->masks[LM_CAMMASK_FOURTH] = uint64_t{8} << bit;
    camera->masks[LM_CAMMASK_KEEP] = ~(uint64_t{15} << bit);
}

// The fourth column is left alone, so a row of an identity matrix stays valid for an affine
// transform.
void setRow(D3DXMATRIX* m, int r, const D3DXVECTOR3& v) {
    m->m[r][0] = v.x;
    m->m[r][1] = v.y;
    m->m[r][2] = v.z;
}

// Up (0, 0, 1) turned by an angle about the direction.
D3DXVECTOR3 turnedUp(const D3DXVECTOR3& direction, float angle) {
    D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
    if (angle == 0.0f) return up;
    D3DXVECTOR3 axis;
    // The formula below holds for a unit axis only.
    D3DXVec3Normalize(&axis, &direction);
    // Rodrigues: up cos + (axis x up) sin + axis (axis . up)(1 - cos).
    const float c = std::cos(angle), s = std::sin(angle);
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &axis, &up);
    // With direction (1, 0, 0) and a quarter turn, up becomes (0, -1, 0). With a vertical
    // direction the cross product is zero and up stays (0, 0, 1) whatever the angle, which is why
    // LMCAMERA_lookAt needs a second try.
    const float along = D3DXVec3Dot(&axis, &up) * (1.0f - c);
    return D3DXVECTOR3(up.x * c + cross.x * s + axis.x * along, up.y * c + cross.y * s + axis.y * along,
                       up.z * c + cross.z * s + axis.z * along);
}

}  // namespace

// --- Life ------------------------------------------------------------------------------------

void LM_initCamera(LM_Camera* camera, float fieldOfView, float aspect, float nearDistance, float farDistance,
                   int wantId) {
    // Starts dirty so that the first apply replaces the identity projection set below.
    camera->flags = LM_CAMERA_CLEAR_COLOUR | LM_CAMERA_CLEAR_DEPTH | LM_CAMERA_DIRTY | LM_CAMERA_FOLLOW_LIGHT;
    camera->viewport = nullptr;
    camera->target = nullptr;
    D3DXMatrixIdentity(&camera->world);
    D3DXMatrixIdentity(&camera->view);
    D3DXMatrixIdentity(&camera->projectionMatrix);
    camera->projectionFlags &= ~(LM_CAMPROJ_ORTHO | LM_CAMPROJ_HALF);
    camera->fieldOfView = fieldOfView;
    camera->aspect = aspect;
    camera->nearDistance = nearDistance;
    camera->farDistance = farDistance;
    std::memset(camera->masks, 0, sizeof(camera->masks));
    // The state without an id comes first, and the allocation then overwrites it. An id held
    // earlier is not freed here, so a camera in use has to be released before it is set up again.
    camera->visibilityBit = -1;
    if (wantId) LMCAMERA_allocVisibilityId(camera);
    camera->projectionFlags &= ~LM_CAMPROJ_FOG;
    camera->fogStart = 1.0f;
    camera->fogEnd = 100.0f;
    for (int i = 0; i < 3; ++i) camera->fogColour[i] = 0.0f;
    for (float& c : camera->colour) c = 0.0f;
}

LM_Camera* LMCAMERA_create(float fieldOfView, float aspect, float nearDistance, float farDistance, int wantId) {
    LM_Camera* camera = LM_allocResourceOf<LM_Camera>(LM_KIND_CAMERA);
    LM_initCamera(camera, fieldOfView, aspect, nearDistance, farDistance, wantId);
    return camera;
}

void LMCAMERA_destroy(LM_Camera* camera) {
    if (!camera) return;
    // Must come before the memory is given back: it takes the camera off its viewport and returns
    // its id to the table.
    LMCAMERA_release(camera);
    LM_freeResourceOf(camera, LM_KIND_CAMERA);
}

void LMCAMERA_detach(LM_Camera* camera) {
    LM_Viewport* viewport = camera->viewport;
    // The recorded viewport may no longer hold this camera, so it is asked before anything is
    // detached from it.
    if (viewport && LMVIEWPORT_holdsCamera(viewport, camera)) LM_detachCamera(viewport, camera);
    camera->viewport = nullptr;
    camera->flags |= LM_CAMERA_DIRTY;
}

void LMCAMERA_release(LM_Camera* camera) {
    LMCAMERA_detach(camera);
    if (camera->visibilityBit >= 0) {
        // The id is freed while the bit is still known; then -1 makes setMasks clear the masks.
        // The -1 also stops a second release from freeing an id that another camera has since been
        // given.
        LMCAMERA_freeVisibilityId(camera->visibilityBit);
        camera->visibilityBit = -1;
        setMasks(camera);
    }
}

// --- Visibility ids --------------------------------------------------------------------------

int32_t LMCAMERA_allocVisibilityId(LM_Camera* camera) {
    // One byte for each id, non-zero when taken. Id 2 gives bit 8 and id 15 gives bit 60, so the
    // sixteen groups of four fill the 64-bit masks exactly. A camera that already has an id should
    // free it first, or its old slot stays taken.
    uint8_t* ids = LMLIB_getVisibilityIds();
    for (int id = 0; id < LM_VISIBILITY_IDS; ++id) {
        if (ids[id]) continue;
        ids[id] = 1;
        camera->visibilityBit = 4 * id;
        setMasks(camera);
        return camera->visibilityBit;
    }
    DEBUG_ABORT("Out of camera visibility IDs");
}

void LMCAMERA_freeVisibilityId(int32_t bit) {
    // Negative bits, the mark of a camera without an id, and bits past the table are ignored.
    if (bit < 0 || bit / 4 >= LM_VISIBILITY_IDS) return;
    LMLIB_getVisibilityIds()[bit / 4] = 0;
}

// Frees the slots without touching any camera. One that still holds an id keeps its bits and may
// then share them with the next camera to allocate.
void LMCAMERA_resetVisibilityIds() {
    std::memset(LMLIB_getVisibilityIds(), 0, LM_VISIBILITY_IDS);
}

// --- Parameters ------------------------------------------------------------------------------

void LMCAMERA_setRenderTarget(LM_Camera* camera, LM_RenderTarget* target) {
    camera->target = target;
    camera->flags |= LM_CAMERA_DIRTY;
}

void LMCAMERA_setOrthoSize(LM_Camera* camera, float width, float height) {
    camera->orthoWidth = width;
    camera->orthoHeight = height;
    camera->flags |= LM_CAMERA_DIRTY;
}

void LMCAMERA_setNear(LM_Camera* camera, float nearDistance) {
    camera->nearDistance = nearDistance;
    camera->flags |= LM_CAMERA_DIRTY;
}

void LMCAMERA_setFar(LM_Camera* camera, float farDistance) {
    camera->farDistance = farDistance;
    camera->flags |= LM_CAMERA_DIRTY;
}

// An aspect of 0 means it is taken from the viewport's size, so a ratio passed at creation is
// dropped here.
void LMCAMERA_setFieldOfView(LM_Camera* camera, float angle) {
    camera->fieldOfView = angle;
    camera->aspect = 0.0f;
    camera->flags |= LM_CAMERA_DIRTY;
}

// The seventh plane uses this distance too, and planes already built keep the old one until they
// are built again.
void LMCAMERA_setFogStart(LM_Camera* camera, float distance) {
    camera->fogStart = distance;
}

void LMCAMERA_setFogEnd(LM_Camera* camera, float distance) {
    camera->fogEnd = distance;
}

void LMCAMERA_enableFog(LM_Camera* camera) {
    camera->projectionFlags |= LM_CAMPROJ_FOG;
}

void LMCAMERA_disableFog(LM_Camera* camera) {
    camera->projectionFlags &= ~LM_CAMPROJ_FOG;
}

void LMCAMERA_setFogColour(LM_Camera* camera, float c0, float c1, float c2, float c3) {
    const float values[4] = {c0, c1, c2, c3};
    for (int i = 0; i < 4; ++i) {
        camera->fogColour[i] = clamp01(values[i]);
        // Clamping first keeps the product within a byte. The cast cuts the fraction off, so 0.5
        // gives 127.
        camera->fogColourBytes[i] = static_cast<uint8_t>(camera->fogColour[i] * 255.0f);
    }
}

void LMCAMERA_setColour(LM_Camera* camera, float c0, float c1, float c2, float c3) {
    const float values[4] = {c0, c1, c2, c3};
    for (int i = 0; i < 4; ++i) camera->colour[i] = clamp01(values[i]);
}

float LMCAMERA_getFieldOfView(const LM_Camera* camera) {
    return camera->fieldOfView;
}

float LMCAMERA_getNear(const LM_Camera* camera) {
    return camera->nearDistance;
}

float LMCAMERA_getFar(const LM_Camera* camera) {
    return camera->farDistance;
}

float LMCAMERA_getFogStart(const LM_Camera* camera) {
    return camera->fogStart;
}

float LMCAMERA_getFogEnd(const LM_Camera* camera) {
    return camera->fogEnd;
}

// --- Placing ---------------------------------------------------------------------------------

void LMCAMERA_setPosition(LM_Camera* camera, float x, float y, float z) {
    // The dirty bit concerns the projection and is not set for a move. The view matrix and planes
    // still describe the old place until they are rebuilt.
    camera->world.m[3][0] = x;
    camera->world.m[3][1] = y;
    camera->world.m[3][2] = z;
}

// The offset is along the world's axes, not the camera's own rows.
void LMCAMERA_move(LM_Camera* camera, float dx, float dy, float dz) {
    camera->world.m[3][0] += dx;
    camera->world.m[3][1] += dy;
    camera->world.m[3][2] += dz;
}

// For direction (0, 2, 0) and up (0, 0, 1), row 2 is (0, 1, 0), row 0 is (-1, 0, 0) and row 1 is
// (0, 0, 1). On -1 the output is only partly filled and must not be used.
int LMCAMERA_buildLookMatrix(D3DXMATRIX* out, const D3DXVECTOR3* direction, const D3DXVECTOR3* up,
                             const D3DXVECTOR3* position) {
    D3DXMatrixIdentity(out);
    if (D3DXVec3Length(direction) < MATH_EPSILON) return -1;
    D3DXVECTOR3 forward, right, upward;
    D3DXVec3Normalize(&forward, direction);
    setRow(out, 2, forward);
    D3DXVec3Cross(&right, up, &forward);
    // The cross product vanishes when up and the direction are parallel, and normalising it would
    // give no usable side axis.
    if (D3DXVec3Length(&right) < MATH_EPSILON) {
        setRow(out, 0, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
        return -1;
    }
    D3DXVec3Normalize(&right, &right);
    setRow(out, 0, right);
    // Up is worked out afresh from the two other rows, so the up passed in need not be at right
    // angles to the direction.
    D3DXVec3Cross(&upward, &forward, &right);
    D3DXVec3Normalize(&upward, &upward);
    setRow(out, 1, upward);
    setRow(out, 3, *position);
    return 0;
}

int LMCAMERA_lookAt(LM_Camera* camera, const D3DXVECTOR3* from, const D3DXVECTOR3* to, float roll, float secondAngle) {
    const D3DXVECTOR3 direction(to->x - from->x, to->y - from->y, to->z - from->z);
    // With this case out of the way, a failure of the first build below can only mean that the
    // direction lies along up.
    if (D3DXVec3Length(&direction) < MATH_EPSILON) return -1;
    const D3DXVECTOR3 up = turnedUp(direction, roll);
    // Built in a local matrix, so a failed call leaves the camera where it was.
    D3DXMATRIX world;
    if (LMCAMERA_buildLookMatrix(&world, &direction, &up, from) != 0) {
        // Looking along up: turn up about the camera's x axis instead.
        D3DXMATRIX turn;
        // A quarter turn takes up (0, 0, 1) to (0, -1, 0), which works for a vertical direction.
        // An angle of 0 leaves up as it was, and the call returns -1.
        D3DXMatrixRotationX(&turn, secondAngle);
        D3DXVECTOR3 second;
        D3DXVec3TransformNormal(&second, &up, &turn);
        if (LMCAMERA_buildLookMatrix(&world, &direction, &second, from) != 0) return -1;
    }
    camera->world = world;
    return 0;
}

// --- Tests against the planes ----------------------------------------------------------------

uint32_t LMCAMERA_clipCode(const LM_Camera* camera, const D3DXVECTOR3* point) {
    // Listed in the order of the planes, which differs from the order of the bit values, so the
    // two must be changed together. The seventh plane, for fog, is not tested.
    static constexpr uint32_t kBits[6] = {LM_CLIP_RIGHT, LM_CLIP_LEFT,   LM_CLIP_NEAR,
                                          LM_CLIP_TOP,   LM_CLIP_BOTTOM, LM_CLIP_FAR};
    uint32_t code = 0;
    for (int i = 0; i < 6; ++i) {
        const float* p = camera->planes[i];
        if (p[0] * point->x + p[1] * point->y + p[2] * point->z + p[3] > 0.0f) code |= kBits[i];
    }
    return code;
}

int LMCAMERA_pointsVisible(const LM_Camera* camera, const D3DXVECTOR3 points[8]) {
    uint32_t shared = 0x3F;
    // Keeps just the bits that all eight codes share. Eight points left of the view share 32 and
    // give 0; four left (32) and four right (16) share nothing and give 1. The test errs towards
    // visible: a box past a corner of the volume may still give 1.
    for (int i = 0; i < 8; ++i) shared &= LMCAMERA_clipCode(camera, &points[i]);
    return shared ? 0 : 1;
}

int LMCAMERA_pointsVisibleAt(const LM_Camera* camera, const D3DXVECTOR3 points[8]) {
    return LMCAMERA_pointsVisible(camera, points);
}

void LMCAMERA_worldToScreen(const LM_Camera* camera, const D3DXVECTOR3* point, D3DXVECTOR3* out) {
    D3DXVECTOR4 inView;
    D3DXVec3Transform(&inView, point, &camera->view);
    const D3DXVECTOR3 moved(inView.x, inView.y, inView.z + camera->nearDistance);
    D3DXVECTOR4 projected;
    D3DXVec3Transform(&projected, &moved, &camera->projectionMatrix);
    const float w = projected.w;
    // Only an exact 0 is caught. A negative w flips the signs of x and y, so callers should check
    // the returned w before using them.
    if (w == 0.0f) {
        *out = D3DXVECTOR3(0.0f, 0.0f, w);
        return;
    }
    *out = D3DXVECTOR3(projected.x / w, projected.y / w, w);
}
