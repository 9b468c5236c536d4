// The engine's camera: a world matrix (camera to world; row 2 the viewing direction, row 3 the
// eye), the view and projection matrices derived from it, the projection parameters, fog, seven
// planes and the corners of the view volume, and a visibility id that gives the camera its own
// four bits in the 64-bit visibility masks of instances and batches.
//
// Camera space follows the world matrix's rows; the view matrix turns it into the device's
// left-handed space by negating x. The plane names follow camera space: "right" bounds the side
// row 0 points to.
//
// Main thread only.
#pragma once

#include "lm/resources/lm_resource.h"
#include "platform/d3dx/d3dx9_math.h"

#include <cstdint>

struct LM_Viewport;
struct LM_RenderTarget;

// State flags.
constexpr uint32_t LM_CAMERA_CLEAR_COLOUR = 1;
constexpr uint32_t LM_CAMERA_CLEAR_DEPTH = 2;
constexpr uint32_t LM_CAMERA_EMPTY_VIEWPORT = 4;  // the viewport covers no pixel
constexpr uint32_t LM_CAMERA_DIRTY = 8;           // the apply step rebuilds the projection
constexpr uint32_t LM_CAMERA_FOLLOW_LIGHT = 16;   // the World follow light follows this camera

// Projection flags.
constexpr uint32_t LM_CAMPROJ_ORTHO = 1;
constexpr uint32_t LM_CAMPROJ_HALF = 2;  // the frustum and corners use half the extent
constexpr uint32_t LM_CAMPROJ_FOG = 4;

// The five visibility masks: the camera's four bits one by one and the keep mask (every bit
// but the camera's four). Word A is the low half, word B the high half.
enum LM_CameraMask {
    LM_CAMMASK_VISIBLE = 0,
    LM_CAMMASK_PARTIAL = 1,
    LM_CAMMASK_EXTRA_PLANE = 2,
    LM_CAMMASK_FOURTH = 3,
    LM_CAMMASK_KEEP = 4,
    LM_CAMMASK_COUNT = 5
};

// Planes, in the order they are kept.
enum LM_CameraPlane {
    LM_PLANE_RIGHT = 0,
    LM_PLANE_LEFT = 1,
    LM_PLANE_NEAR = 2,
    LM_PLANE_TOP = 3,
    LM_PLANE_BOTTOM = 4,
    LM_PLANE_FAR = 5,
    LM_PLANE_FOG = 6,
    LM_PLANE_COUNT = 7
};

// Clip-code bits.
constexpr uint32_t LM_CLIP_TOP = 1;
constexpr uint32_t LM_CLIP_BOTTOM = 2;
constexpr uint32_t LM_CLIP_FAR = 4;
constexpr uint32_t LM_CLIP_NEAR = 8;
constexpr uint32_t LM_CLIP_RIGHT = 16;
constexpr uint32_t LM_CLIP_LEFT = 32;

constexpr int LM_VISIBILITY_IDS = 16;

struct LM_Camera {
    LM_BaseResource resource;
    uint32_t flags;
    LM_Viewport* viewport;    // null when not attached
    LM_RenderTarget* target;  // null: the frame target
    int32_t visibilityBit;    // 4 x the visibility id, -1 without one
    uint64_t masks[LM_CAMMASK_COUNT];
    float fieldOfView;  // radians, across the width
    float aspect;       // 0: from the viewport's size
    float nearDistance;
    float farDistance;
    uint32_t projectionFlags;
    float fogStart;  // also the distance of the seventh plane
    float fogEnd;
    float fogColour[4];  // red, green, blue, alpha
    uint8_t fogColourBytes[4];
    D3DXMATRIX world;
    D3DXMATRIX view;
    D3DXMATRIX projectionMatrix;
    float orthoWidth;  // half extents of an orthographic camera
    float orthoHeight;
    float colour[4];                  // the clear colour: red, green, blue, alpha
    float planes[LM_PLANE_COUNT][4];  // a, b, c, d: outside when a x + b y + c z + d > 0
    float corners[8][3];              // near top-right, top-left, bottom-left, bottom-right, then far
};

// Word A (low half) or B (high half) of one of the camera's masks.
inline uint32_t LMCAMERA_maskA(const LM_Camera* camera, LM_CameraMask mask) {
    return static_cast<uint32_t>(camera->masks[mask]);
}
inline uint32_t LMCAMERA_maskB(const LM_Camera* camera, LM_CameraMask mask) {
    return static_cast<uint32_t>(camera->masks[mask] >> 32);
}

// --- Life ------------------------------------------------------------------------------------

// Flags 1, 2, 8 and 16; no viewport or target; identity world and view; perspective; the four
// projection parameters; fog off from 1.0 to 100.0; colours cleared; a visibility id when
// wantId is non-zero (ending the program when none is left), else bit -1 and zero masks.
void LM_initCamera(LM_Camera* camera, float fieldOfView, float aspect, float nearDistance, float farDistance,
                   int wantId);
// A camera from the engine's camera list, initialised; never null.
LM_Camera* LMCAMERA_create(float fieldOfView, float aspect, float nearDistance, float farDistance, int wantId);
// LMCAMERA_release, then back to the camera list. Null is ignored.
void LMCAMERA_destroy(LM_Camera* camera);
// Detaches the camera from its viewport when it is attached to one, marks it dirty, forgets the
// viewport and frees its visibility id.
void LMCAMERA_release(LM_Camera* camera);
// Takes the camera off the viewport it records, when it records one that holds it; a camera
// that was never attached is left alone. Marks it dirty either way.
void LMCAMERA_detach(LM_Camera* camera);

// --- Visibility ids --------------------------------------------------------------------------

// The lowest free id: marks it taken, sets the bit (4 x id) and the masks; returns the bit.
// Ends the program with "Out of camera visibility IDs" when all 16 are taken.
int32_t LMCAMERA_allocVisibilityId(LM_Camera* camera);
void LMCAMERA_freeVisibilityId(int32_t bit);
void LMCAMERA_resetVisibilityIds();

// --- Parameters ------------------------------------------------------------------------------

// These mark the camera dirty.
void LMCAMERA_setRenderTarget(LM_Camera* camera, LM_RenderTarget* target);
void LMCAMERA_setOrthoSize(LM_Camera* camera, float width, float height);
void LMCAMERA_setNear(LM_Camera* camera, float nearDistance);
void LMCAMERA_setFar(LM_Camera* camera, float farDistance);
// Also sets the aspect to 0.
void LMCAMERA_setFieldOfView(LM_Camera* camera, float angle);
// These do not.
void LMCAMERA_setFogStart(LM_Camera* camera, float distance);
void LMCAMERA_setFogEnd(LM_Camera* camera, float distance);
void LMCAMERA_enableFog(LM_Camera* camera);
void LMCAMERA_disableFog(LM_Camera* camera);
// Each value clamped to 0..1.
void LMCAMERA_setFogColour(LM_Camera* camera, float c0, float c1, float c2, float c3);
void LMCAMERA_setColour(LM_Camera* camera, float c0, float c1, float c2, float c3);
float LMCAMERA_getFieldOfView(const LM_Camera* camera);
float LMCAMERA_getNear(const LM_Camera* camera);
float LMCAMERA_getFar(const LM_Camera* camera);
float LMCAMERA_getFogStart(const LM_Camera* camera);
float LMCAMERA_getFogEnd(const LM_Camera* camera);

// --- Placing ---------------------------------------------------------------------------------

void LMCAMERA_setPosition(LM_Camera* camera, float x, float y, float z);
void LMCAMERA_move(LM_Camera* camera, float dx, float dy, float dz);
// Row 2 the direction normalised, row 0 up x row 2, row 1 row 2 x row 0 (both normalised), row 3
// the position. 0, or -1 when the direction is shorter than the epsilon or lies along up.
int LMCAMERA_buildLookMatrix(D3DXMATRIX* out, const D3DXVECTOR3* direction, const D3DXVECTOR3* up,
                             const D3DXVECTOR3* position);
// Points the camera from `from` at `to`: up is z turned by the roll about the direction; when
// the direction lies along it, up turned by the second angle is tried once more. 0 or -1.
int LMCAMERA_lookAt(LM_Camera* camera, const D3DXVECTOR3* from, const D3DXVECTOR3* to, float roll, float secondAngle);

// --- Projection and planes -------------------------------------------------------------------

// Rebuilds the projection of a dirty camera from its viewport (or the whole frame target).
// A viewport that covers no pixel leaves an identity projection and LM_CAMERA_EMPTY_VIEWPORT.
// Viewport types other than 1 and 2 end the program.
void LMCAMERA_apply(LM_Camera* camera);
// The view matrix: the inverse of the world matrix with its first column negated.
void LMCAMERA_viewFromWorld(LM_Camera* camera);
// The seven planes from a projection and a world matrix, into the camera's planes.
void LMCAMERA_buildFrustum(const D3DXMATRIX* projection, const D3DXMATRIX* world, LM_Camera* camera);
// Apply, then build the planes from the camera's own matrices.
void LMCAMERA_update(LM_Camera* camera);
// Apply, then the eight corners.
void LMCAMERA_computeCorners(LM_Camera* camera);
// Apply, then the projection matrix.
const D3DXMATRIX* LMCAMERA_getProjection(LM_Camera* camera);

// --- Tests against the planes ----------------------------------------------------------------

// Bits of the planes the point is outside of (a point on a plane is inside).
uint32_t LMCAMERA_clipCode(const LM_Camera* camera, const D3DXVECTOR3* point);
// 0 when all eight points are outside one same plane, else 1.
int LMCAMERA_pointsVisible(const LM_Camera* camera, const D3DXVECTOR3 points[8]);
int LMCAMERA_pointsVisibleAt(const LM_Camera* camera, const D3DXVECTOR3 points[8]);
// Through the view (z moved by the near distance) and the projection: x / w, y / w and w; x and
// y are 0 when w is exactly 0.
void LMCAMERA_worldToScreen(const LM_Camera* camera, const D3DXVECTOR3* point, D3DXVECTOR3* out);

// --- Debug fly cameras -----------------------------------------------------------------------

// Free-flying debug cameras driven by pad 0 of the base library's input state, once a frame.
// The left stick moves the eye (x sideways along row 0, y along the view, row 2), the right
// stick turns the camera about its own up (x) and side (y) axes, L1 and R1 roll it about the
// view direction and L2 and R2 pull it back and push it forward along the view. A stick axis
// below LMCAMERA_FLY_DEAD_ZONE in magnitude counts as 0. Right stick or left stick to the right
// turns or moves the view to the screen's right, stick up looks up or moves forward.
constexpr float LMCAMERA_FLY_DEAD_ZONE = 0.5f;
constexpr float LMCAMERA_FLY_TURN_RATE = -0.025f;  // radians per unit of axis a frame
constexpr float LMCAMERA_FLY_MOVE_RATE = 0.25f;    // world units per unit of axis a frame
constexpr float LMCAMERA_FLY_PUSH_RATE = 0.2f;     // world units per unit of pressure a frame
// Analogue slots of the pad state the pressure buttons use.
constexpr int LMCAMERA_FLY_SLOT_BACK = 8;         // L2
constexpr int LMCAMERA_FLY_SLOT_FORWARD = 9;      // R2
constexpr int LMCAMERA_FLY_SLOT_ROLL_LEFT = 10;   // L1
constexpr int LMCAMERA_FLY_SLOT_ROLL_RIGHT = 11;  // R1
void LMCAMERA_flyUpdate(LM_Camera* camera);
void LMCAMERA_flyUpdateScaled(LM_Camera* camera, float turnRate, float moveRate);
