/*
 * Ties viewports to the cameras that draw through them, and tests bounding spheres against a
 * camera's planes. Attaching and detaching keep the slots and the resource count in step, while
 * touching a viewport marks its cameras dirty so that LMCAMERA_apply rebuilds their projections.
 * The sphere tests only read the planes, so LMCAMERA_buildFrustum has to run after a camera moves
 * and before they are used. Object tests first bring the part's sphere into world space and then
 * share the same plane test.
 */
#include "lm/camera/lm_viewport.h"

#include "base/system/debug.h"
#include "lm/camera/lm_camera.h"
#include "lm/objects/lm_object.h"

void LMVIEWPORT_init(LM_Viewport* viewport) {
    viewport->minZ = 0.0f;
    viewport->maxZ = 1.0f;
    viewport->type = LM_VIEWPORT_NORMAL;
    viewport->left = 0.0f;
    viewport->top = 0.0f;
    viewport->width = 1.0f;
    viewport->height = 1.0f;
    // The slots are overwritten without detaching anything, so a viewport in use needs
    // LMVIEWPORT_releaseCamera first.
    for (LM_Camera*& slot : viewport->cameras) slot = nullptr;
}

LM_Viewport* LMVIEWPORT_create() {
    LM_Viewport* viewport = LM_allocResourceOf<LM_Viewport>(LM_KIND_VIEWPORT);
    LMVIEWPORT_init(viewport);
    return viewport;
}

void LMVIEWPORT_destroy(LM_Viewport* viewport) {
    if (!viewport) return;
    // The cameras are let go before the memory is given back, while the viewport they refer to
    // still exists.
    LMVIEWPORT_releaseCamera(viewport);
    LM_freeResourceOf(viewport, LM_KIND_VIEWPORT);
}

void LM_attachCamera(LM_Viewport* viewport, LM_Camera* camera) {
    for (LM_Camera*& slot : viewport->cameras) {
        // There is no check for a camera that is already attached; it would need a second slot.
        if (slot) continue;
        slot = camera;
        ++viewport->resource.count;
        return;
    }
    DEBUG_ABORT(
        "[LM] No more cameras can be attached to this viewport!\nYou need to increase the "
        "LM_MAX_CAMERAS_PER_VIEWPORT setting.");
}

void LM_detachCamera(LM_Viewport* viewport, LM_Camera* camera) {
    // The gathers detach their shared projector camera every frame, attached or not.
    if (!viewport || !camera) return;
    for (LM_Camera*& slot : viewport->cameras) {
        if (slot != camera) continue;
        slot = nullptr;
        --viewport->resource.count;
        return;
    }
}

int LMVIEWPORT_holdsCamera(const LM_Viewport* viewport, const LM_Camera* camera) {
    for (const LM_Camera* slot : viewport->cameras) {
        // Free slots are null, so without the check a null camera would match one of them.
        if (camera && slot == camera) return 1;
    }
    return 0;
}

void LMVIEWPORT_releaseCamera(LM_Viewport* viewport) {
    for (LM_Camera* camera : viewport->cameras) {
        if (camera) LMCAMERA_detach(camera);
    }
}

void LMVIEWPORT_touchCamera(LM_Viewport* viewport) {
    for (LM_Camera* camera : viewport->cameras) {
        if (camera) camera->flags |= LM_CAMERA_DIRTY;
    }
}

int LMCAMERA_testSphere(const LM_Camera* camera, const float centre[3], float radius) {
    int result = 1;
    for (int i = 0; i < 6; ++i) {
        const float* p = camera->planes[i];
        const float distance = p[0] * centre[0] + p[1] * centre[1] + p[2] * centre[2] + p[3];
        // One plane is enough to reject, but an intersection is only noted: a later plane may
        // still put the sphere outside. A sphere just beyond a corner can pass all six and give 2.
        if (distance > radius) return 0;
        if (distance >= -radius) result = 2;
    }
    return result;
}

int LMCAMERA_testSphereAt(const LM_Camera* camera, const float centre[3], float radius) {
    return LMCAMERA_testSphere(camera, centre, radius);
}

int LMCAMERA_testSphereExtraPlane(const LM_Camera* camera, const float centre[3], float radius) {
    const float* p = camera->planes[LM_PLANE_FOG];
    const float distance = p[0] * centre[0] + p[1] * centre[1] + p[2] * centre[2] + p[3];
    // With fogStart 100 and radius 5, a centre 95 ahead has distance -5 and just counts.
    return distance >= -radius ? 1 : 0;
}

void LMOBJECT_getWorldSphere(const LM_Object* part, float centre[3], float* radius) {
    const MATRIX& m = part->world;
    const float x = part->sphere.x, y = part->sphere.y, z = part->sphere.z;
    for (int c = 0; c < 3; ++c) centre[c] = x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c] + m.m[3][c];
    *radius = part->sphere.w;
}

int LMCAMERA_testObject(const LM_Camera* camera, const LM_Object* part) {
    float centre[3], radius;
    LMOBJECT_getWorldSphere(part, centre, &radius);
    return LMCAMERA_testSphere(camera, centre, radius);
}

uint32_t LMCAMERA_classifyObject(const LM_Camera* camera, const LM_Object* part) {
    float centre[3], radius;
    LMOBJECT_getWorldSphere(part, centre, &radius);
    const int result = LMCAMERA_testSphere(camera, centre, radius);
    // An outside sphere gets no bits at all, whatever its place against the fog plane.
    if (result == 0) return 0;
    uint32_t bits = LMCAMERA_OBJECT_SEEN;
    if (result == 2) bits |= LMCAMERA_OBJECT_PARTLY;
    if (LMCAMERA_testSphereExtraPlane(camera, centre, radius)) bits |= LMCAMERA_OBJECT_EXTRA_PLANE;
    return bits;
}

void LMCAMERA_transformPoint(const D3DXMATRIX* matrix, const float in[3], float out[3]) {
    const D3DXVECTOR3 point(in[0], in[1], in[2]);
    D3DXVECTOR4 result;
    D3DXVec3Transform(&result, &point, matrix);
    // The input was copied first, so `in` and `out` may be the same array. There is no division by
    // w.
    out[0] = result.x;
    out[1] = result.y;
    out[2] = result.z;
}
