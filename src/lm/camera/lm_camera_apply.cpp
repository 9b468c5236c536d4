// The camera's projection from its viewport, its view from its world matrix, and its planes and
// corners.
#include "base/maths/math_types.h"
#include "base/maths/matrix.h"
#include "base/system/debug.h"
#include "base/system/settings.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/device/lm_render_target.h"

#include <cmath>
#include <cstring>

namespace {

// A pixel rectangle: where the viewport lies (uncut) and the part of it on the target.
struct PixelRect {
    int x0, y0, w0, h0;
    int x, y, w, h;
};

// Cuts one axis of a rectangle to [0, size).
void cutAxis(int* position, int* length, int size) {
    // A start of -200 with length 800 becomes 0 with length 600: the part before the edge is taken
    // off the length, so the far end stays where it was.
    if (*position < 0) {
        *length += *position;
        *position = 0;
    }
    // A rectangle that lies wholly off the target ends with a length of zero or less, which
    // LMCAMERA_apply catches as an empty viewport.
    if (*position + *length > size) *length = size - *position;
}

// One axis of the off-screen correction: the scale and offset that keep the on-target part of
// a cut viewport where the uncut projection would have put it.
void correctAxis(float nearDistance, float reference, int cut, float* scale, float* offset, int kind, int uncut,
                 int position, int length) {
    // Without a cut the scale and offset stay as the caller set them.
    if (cut <= 0) return;
    const float d = 2.0f * nearDistance;
    // `span` is the width the uncut projection covers at the near distance. Taking off the cut
    // share raises the scale: reference 800, cut 200 and scale 1.5 give 2.0. The callers keep at
    // least one pixel, so the remaining span does not reach zero.
    const float span = d / *scale;
    *scale = d / (span - span / reference * static_cast<float>(cut));
    // The shift is twice the distance in pixels from the centre of the kept part to the centre of
    // the reference. A normal viewport at -200, 800 wide on an 800 target, keeps 0 to 600: 200 -
    // 400 - 0 = -200, and over 600 pixels that is an offset of -1/3. A clipped one at 0 to 600 of
    // 800 gives 200 / 600 = 1/3.
    const float shift = kind == LM_VIEWPORT_CLIPPED ? static_cast<float>(cut - 2 * position)
                                                    : static_cast<float>(cut + 2 * uncut - 2 * position);
    *offset = shift / static_cast<float>(length);
}

// With a unit normal, the plane's dot product with (point, 1) is a signed distance.
// LMCAMERA_testSphere takes the positive side of the first six planes as outside.
void planeThrough(float plane[4], const D3DXVECTOR3& normal, const D3DXVECTOR3& point) {
    plane[0] = normal.x;
    plane[1] = normal.y;
    plane[2] = normal.z;
    plane[3] = -D3DXVec3Dot(&normal, &point);
}

// With row vectors, rows 0 to 2 are the matrix's axes and row 3 is its translation.
D3DXVECTOR3 matrixAxis(const D3DXMATRIX* m, int r) {
    return D3DXVECTOR3(m->m[r][0], m->m[r][1], m->m[r][2]);
}

D3DXVECTOR3 pointAlong(const D3DXVECTOR3& from, const D3DXVECTOR3& direction, float distance) {
    return D3DXVECTOR3(from.x + direction.x * distance, from.y + direction.y * distance,
                       from.z + direction.z * distance);
}

// A camera-space vector in world space (the world matrix's rotation only).
D3DXVECTOR3 toWorld(const D3DXMATRIX* world, float x, float y, float z) {
    D3DXVECTOR3 v(x, y, z), out;
    D3DXVec3TransformNormal(&out, &v, world);
    return out;
}

// The cross product of two edge rays of the volume, facing inward for a world matrix that keeps
// the handedness; a mirrored one (a projector's basis has its third row negated) turns the
// cross products outward, so the normal is turned back (`mirrored` -1).
D3DXVECTOR3 sideNormal(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float mirrored) {
    // The order of a and b sets the sign. With an identity world matrix, the rays (1, 1, 1) and
    // (1, -1, 1) give (2, 0, -2) before normalising, so the view axis (0, 0, 1) lies on the
    // negative side.
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &a, &b);
    D3DXVec3Normalize(&n, &n);
    return D3DXVECTOR3(n.x * mirrored, n.y * mirrored, n.z * mirrored);
}

// -1 when the rotation part of the matrix mirrors space (negative determinant), else 1.
float handedness(const D3DXMATRIX* m) {
    const D3DXVECTOR3 x = matrixAxis(m, 0), y = matrixAxis(m, 1), z = matrixAxis(m, 2);
    D3DXVECTOR3 xy;
    D3DXVec3Cross(&xy, &x, &y);
    // A flattened matrix with a zero determinant counts as not mirrored.
    return D3DXVec3Dot(&xy, &z) < 0.0f ? -1.0f : 1.0f;
}

}  // namespace

void LMCAMERA_apply(LM_Camera* camera) {
    // The projection is rebuilt only while the dirty flag is set, so code that changes the
    // viewport rectangle, field of view or distances has to set it.
    if (!(camera->flags & LM_CAMERA_DIRTY)) return;
    int screenW, screenH;
    float aspect;
    if (const LM_RenderTarget* target = camera->target) {
        screenW = target->width;
        screenH = target->height;
        // A target's aspect of 0 asks for the ratio to be worked out from pixels further down;
        // without a target the ratio is fixed at 4:3, whatever the mode's size.
        aspect = target->aspect;
    } else {
        const SYS_VIDEOMODE* mode = SYS_getVideoModeRecord();
        screenW = mode->currentWidth;
        screenH = mode->currentHeight;
        aspect = 4.0f / 3.0f;
    }
    const LM_Viewport* viewport = camera->viewport;
    PixelRect r{0, 0, screenW, screenH, 0, 0, screenW, screenH};
    uint32_t kind = LM_VIEWPORT_NORMAL;
    if (viewport) {
        kind = viewport->type;
        const float sw = static_cast<float>(screenW), sh = static_cast<float>(screenH);
        // The casts drop the fraction towards zero. The uncut values are kept beside the cut ones
        // because the off-screen correction needs both.
        r.x0 = r.x = static_cast<int>(viewport->left * sw);
        r.y0 = r.y = static_cast<int>(viewport->top * sh);
        r.w0 = r.w = static_cast<int>(viewport->width * sw);
        r.h0 = r.h = static_cast<int>(viewport->height * sh);
        cutAxis(&r.x, &r.w, screenW);
        cutAxis(&r.y, &r.h, screenH);
    }
    if (r.w < 1 || r.h < 1) {
        // The dirty flag stays set on this path, so the next call tries again. The identity keeps
        // the divisions by m[0][0] and m[1][1] in the frustum and corner code valid.
        camera->flags |= LM_CAMERA_EMPTY_VIEWPORT;
        D3DXMatrixIdentity(&camera->projectionMatrix);
        return;
    }
    camera->flags &= ~(LM_CAMERA_DIRTY | LM_CAMERA_EMPTY_VIEWPORT);
    const float nearDistance = camera->nearDistance, farDistance = camera->farDistance;
    if (camera->projectionFlags & LM_CAMPROJ_ORTHO) {
        // orthoWidth and orthoHeight are half extents, hence the doubling. The viewport's cut has
        // no effect on this projection.
        D3DXMatrixOrthoLH(&camera->projectionMatrix, 2.0f * camera->orthoWidth, 2.0f * camera->orthoHeight,
                          nearDistance, farDistance);
        return;
    }
    float referenceW, referenceH;
    int cutX, cutY;
    if (kind == LM_VIEWPORT_CLIPPED) {
        if (aspect == 0.0f) aspect = static_cast<float>(screenW) / static_cast<float>(screenH);
        referenceW = static_cast<float>(screenW);
        referenceH = static_cast<float>(screenH);
        // All of the target that the viewport does not cover counts as cut, even for a rectangle
        // wholly inside it: the viewport is a window onto the full-target picture.
        cutX = screenW - r.w;
        cutY = screenH - r.h;
    } else if (kind == LM_VIEWPORT_NORMAL) {
        const float w0 = static_cast<float>(r.w0), h0 = static_cast<float>(r.h0);
        if (aspect == 0.0f) {
            aspect = w0 / h0;
        } else {
            // The target's aspect is scaled by the viewport's share of each axis: 4/3 with half
            // the width and the full height gives 2/3.
            aspect = aspect * (w0 / static_cast<float>(screenW)) / (h0 / static_cast<float>(screenH));
        }
        referenceW = w0;
        referenceH = h0;
        // Only the parts beyond the target's edges count here, so a viewport wholly on the target
        // needs no correction.
        cutX = r.w0 - r.w;
        cutY = r.h0 - r.h;
    } else {
        DEBUG_ABORT("[LM] Squash viewport type not implemented yet!");
    }
    // The field of view is the horizontal angle; 90 degrees gives a scale of 1, and the vertical
    // scale follows from the aspect.
    float scaleX = 1.0f / std::tan(camera->fieldOfView * 0.5f);
    float scaleY = scaleX * aspect;
    float offsetX = 0.0f, offsetY = 0.0f;
    const int intKind = static_cast<int>(kind);
    correctAxis(nearDistance, referenceW, cutX, &scaleX, &offsetX, intKind, r.x0, r.x, r.w);
    correctAxis(nearDistance, referenceH, cutY, &scaleY, &offsetY, intKind, r.y0, r.y, r.h);
    // Depth maps to 0 at the near distance and 1 at the far one. With near 1 and far 101, q is
    // 1.01: (1.01 - 1.01) / 1 = 0 and (102.01 - 1.01) / 101 = 1.
    const float q = farDistance / (farDistance - nearDistance);
    D3DXMATRIX& p = camera->projectionMatrix;
    std::memset(&p, 0, sizeof(p));
    p.m[0][0] = scaleX;
    p.m[1][1] = scaleY;
    // Row 2 is multiplied by z and the result is later divided by w = z, so the offsets shift the
    // picture equally at every depth. The vertical one is negated because pixel rows run down
    // while clip y runs up.
    p.m[2][0] = offsetX;
    p.m[2][1] = -offsetY;
    p.m[2][2] = q;
    p.m[2][3] = 1.0f;
    p.m[3][2] = -q * nearDistance;
}

void LMCAMERA_viewFromWorld(LM_Camera* camera) {
    MATRIX world, view;
    std::memcpy(&world, &camera->world, sizeof(world));
    // A world matrix that cannot be inverted (a zero axis) still gets the rigid inverse.
    if (!MAT_invert(&world, &view)) MAT_invertRigid(&world, &view);
    // Negating column 0 flips view-space x after the inversion, so row 0 of the world matrix
    // points to the screen's left. The corner and side-ray signs depend on this.
    for (int r = 0; r < 4; ++r) view.m[r][0] = -view.m[r][0];
    std::memcpy(&camera->view, &view, sizeof(view));
}

void LMCAMERA_buildFrustum(const D3DXMATRIX* projection, const D3DXMATRIX* world, LM_Camera* camera) {
    const float s = (camera->projectionFlags & LM_CAMPROJ_HALF) ? 0.5f : 1.0f;
    const D3DXVECTOR3 eye = matrixAxis(world, 3);
    // The near, far and fog planes use this row as it stands, and so do the orthographic sides
    // with rows 0 and 1. Their distances are right only while the rows have unit length.
    const D3DXVECTOR3 forward = matrixAxis(world, 2);
    float(*planes)[4] = camera->planes;
    if (!(camera->projectionFlags & LM_CAMPROJ_ORTHO)) {
        // The rays undo the projection at depth 1: y is (±1 - oy) / m[1][1], while x takes +ox
        // because the view negates x. With oy 0.5, the top is at 0.5 py and the bottom at -1.5 py.
        const float px = s / projection->m[0][0], py = s / projection->m[1][1];
        const float ox = projection->m[2][0], oy = projection->m[2][1];
        const D3DXVECTOR3 rightTop = toWorld(world, px * (ox + 1.0f), py * (1.0f - oy), 1.0f);
        const D3DXVECTOR3 leftTop = toWorld(world, px * (ox - 1.0f), py * (1.0f - oy), 1.0f);
        const D3DXVECTOR3 leftBottom = toWorld(world, px * (ox - 1.0f), py * (-1.0f - oy), 1.0f);
        const D3DXVECTOR3 rightBottom = toWorld(world, px * (ox + 1.0f), py * (-1.0f - oy), 1.0f);
        const float mirrored = handedness(world);
        // Perspective side planes share the eye as their point, since the edge rays start there.
        planeThrough(planes[LM_PLANE_RIGHT], sideNormal(rightTop, rightBottom, mirrored), eye);
        planeThrough(planes[LM_PLANE_LEFT], sideNormal(leftBottom, leftTop, mirrored), eye);
        planeThrough(planes[LM_PLANE_TOP], sideNormal(leftTop, rightTop, mirrored), eye);
        planeThrough(planes[LM_PLANE_BOTTOM], sideNormal(rightBottom, leftBottom, mirrored), eye);
    } else {
        const D3DXVECTOR3 x = matrixAxis(world, 0), y = matrixAxis(world, 1);
        const D3DXVECTOR3 minusX(-x.x, -x.y, -x.z), minusY(-y.x, -y.y, -y.z);
        const float halfW = s / projection->m[0][0], halfH = s / projection->m[1][1];
        planeThrough(planes[LM_PLANE_RIGHT], minusX, pointAlong(eye, minusX, halfW));
        planeThrough(planes[LM_PLANE_LEFT], x, pointAlong(eye, x, halfW));
        planeThrough(planes[LM_PLANE_TOP], minusY, pointAlong(eye, minusY, halfH));
        planeThrough(planes[LM_PLANE_BOTTOM], y, pointAlong(eye, y, halfH));
    }
    const D3DXVECTOR3 backward(-forward.x, -forward.y, -forward.z);
    planeThrough(planes[LM_PLANE_NEAR], backward, pointAlong(eye, forward, camera->nearDistance));
    planeThrough(planes[LM_PLANE_FAR], forward, pointAlong(eye, forward, camera->farDistance));
    // The fog plane faces ahead, so its positive side is what lies beyond fogStart.
    planeThrough(planes[LM_PLANE_FOG], forward, pointAlong(eye, forward, camera->fogStart));
}

void LMCAMERA_update(LM_Camera* camera) {
    // The projection has to be current before the planes are derived from it. The planes are
    // rebuilt even when it was not dirty, so they follow a camera that has only moved.
    LMCAMERA_apply(camera);
    LMCAMERA_buildFrustum(&camera->projectionMatrix, &camera->world, camera);
}

void LMCAMERA_computeCorners(LM_Camera* camera) {
    LMCAMERA_apply(camera);
    const D3DXMATRIX& p = camera->projectionMatrix;
    const D3DXMATRIX* world = &camera->world;
    const bool ortho = (camera->projectionFlags & LM_CAMPROJ_ORTHO) != 0;
    const bool half = (camera->projectionFlags & LM_CAMPROJ_HALF) != 0;
    const float sx = (ortho ? (half ? 1.0f : 0.5f) : (half ? 0.5f : 1.0f)) / p.m[0][0];
    const float sy = (ortho ? (half ? 1.0f : 0.5f) : (half ? 0.5f : 1.0f)) / p.m[1][1];
    const float ox = ortho ? 0.0f : p.m[2][0], oy = ortho ? 0.0f : p.m[2][1];
    static constexpr float kSigns[4][2] = {{1.0f, 1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
    const float distances[2] = {camera->nearDistance, camera->farDistance};
    for (int d = 0; d < 2; ++d) {
        const float z = distances[d];
        // A perspective volume widens with the distance; an orthographic one does not.
        const float spread = ortho ? 1.0f : z;
        for (int c = 0; c < 4; ++c) {
            const float x = sx * (ox + kSigns[c][0]) * spread, y = sy * (kSigns[c][1] - oy) * spread;
            D3DXVECTOR3 local(x, y, z), out;
            D3DXVec3TransformCoord(&out, &local, world);
            // Corners 0 to 3 are near and 4 to 7 far, each four in the order of kSigns: d = 1, c =
            // 2 is corner 6. They are in world space.
            float* corner = camera->corners[4 * d + c];
            corner[0] = out.x;
            corner[1] = out.y;
            corner[2] = out.z;
        }
    }
}

const D3DXMATRIX* LMCAMERA_getProjection(LM_Camera* camera) {
    LMCAMERA_apply(camera);
    // The pointer leads into the camera itself, so its contents change with the next rebuild.
    return &camera->projectionMatrix;
}
