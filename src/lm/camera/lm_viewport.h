// The viewport: where on the render target a camera draws (a rectangle in fractions of the
// target, a depth range and a type), and the camera attached to it. Also the bounding-sphere
// tests of a camera's planes.
//
// Main thread only.
#pragma once

#include "lm/resources/lm_resource.h"
#include "platform/d3dx/d3dx9_math.h"

#include <cstdint>

struct LM_Camera;
struct LM_Object;

constexpr int LM_MAX_CAMERAS_PER_VIEWPORT = 1;

// Types: how the camera's projection treats a rectangle cut by the target's edges.
constexpr uint32_t LM_VIEWPORT_NORMAL = 1;   // the projection follows the viewport's own size
constexpr uint32_t LM_VIEWPORT_CLIPPED = 2;  // the projection follows the whole target

struct LM_Viewport {
    LM_BaseResource resource;  // its count also counts the attached cameras
    float minZ;
    float maxZ;
    uint32_t type;
    float left;  // fractions of the target's width and height
    float top;
    float width;
    float height;
    LM_Camera* cameras[LM_MAX_CAMERAS_PER_VIEWPORT];
};

// Type 1, rectangle 0, 0, 1, 1, depth 0 to 1.
void LMVIEWPORT_init(LM_Viewport* viewport);
// A viewport from the engine's viewport list, initialised; never null.
LM_Viewport* LMVIEWPORT_create();
// Detaches its camera and gives it back to the viewport list. Null is ignored.
void LMVIEWPORT_destroy(LM_Viewport* viewport);

// Puts the camera into the first free slot (the camera's own viewport field is the caller's).
// Ends the program when every slot is taken.
void LM_attachCamera(LM_Viewport* viewport, LM_Camera* camera);
// Empties the slot holding the camera; nothing when no slot holds it (or either is null).
void LM_detachCamera(LM_Viewport* viewport, LM_Camera* camera);
// 1 when a slot holds the camera.
int LMVIEWPORT_holdsCamera(const LM_Viewport* viewport, const LM_Camera* camera);
// The attached camera detached from the viewport it records, marked dirty and without viewport.
void LMVIEWPORT_releaseCamera(LM_Viewport* viewport);
// Marks the attached camera dirty.
void LMVIEWPORT_touchCamera(LM_Viewport* viewport);

// Sphere against the six side, near and far planes: 0 outside, 1 inside, 2 intersecting. A
// distance equal to the radius is not outside; one equal to -radius intersects.
int LMCAMERA_testSphere(const LM_Camera* camera, const float centre[3], float radius);
int LMCAMERA_testSphereAt(const LM_Camera* camera, const float centre[3], float radius);
// 1 when the sphere reaches the non-negative side of the seventh plane.
int LMCAMERA_testSphereExtraPlane(const LM_Camera* camera, const float centre[3], float radius);
// A drawable part's bounding sphere in the world: its centre moved by the world matrix (row
// vectors), its radius as stored, without the matrix's scale.
void LMOBJECT_getWorldSphere(const LM_Object* part, float centre[3], float* radius);
// LMCAMERA_testSphere of the part's world sphere.
int LMCAMERA_testObject(const LM_Camera* camera, const LM_Object* part);
// Bits of LMCAMERA_classifyObject; 0 is outside.
constexpr uint32_t LMCAMERA_OBJECT_SEEN = 1;
constexpr uint32_t LMCAMERA_OBJECT_PARTLY = 2;       // crosses a plane of the frustum
constexpr uint32_t LMCAMERA_OBJECT_EXTRA_PLANE = 8;  // reaches the seventh plane's side
uint32_t LMCAMERA_classifyObject(const LM_Camera* camera, const LM_Object* part);
// out = (x, y, z, 1) x matrix, first three components.
void LMCAMERA_transformPoint(const D3DXMATRIX* matrix, const float in[3], float out[3]);
