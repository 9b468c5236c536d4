// Immediate mode: small fixed-function primitives (screen quads, bars, fades, text, debug lines)
// written vertex by vertex into large shared vertex buffers and drawn later in draw-order key
// order. Temporary batches live one frame in one of two buffers that alternate at each flip;
// persistent batches live in a third buffer until freed. A batch keeps a copy of the render-state
// record taken when it is closed, so later state changes do not reach it.
//
// Main thread only: the write cursors and the open batch are global.
#pragma once

#include "base/maths/math_types.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx9_math.h"

#include <cstddef>
#include <cstdint>

struct LM_Camera;

// Primitive kinds (the device's primitive type is kind + 1).
constexpr uint32_t LM_IMM_POINTS = 0;
constexpr uint32_t LM_IMM_LINES = 1;
constexpr uint32_t LM_IMM_LINE_STRIP = 2;
constexpr uint32_t LM_IMM_TRIANGLES = 3;
constexpr uint32_t LM_IMM_TRIANGLE_STRIP = 4;

// Vertex flags.
constexpr uint32_t LM_IMM_NORMAL = 1u << 0;

constexpr int LM_IMM_MAX_TEXCOORD_SETS = 4;
constexpr uint32_t LM_IMM_DEBUG_KEY = 0x200;

struct LM_ImmBatch {
    uint32_t set;
    uint32_t recordSize;  // non-zero for a persistent record of its own
    uint32_t pass;        // 0 sorted screen pass, 1 camera pass
    uint32_t persistent;
    uint32_t showOnce;
    uint32_t visible;
    int32_t contextId;  // -1: any context
    uint32_t reserved;
    LM_RenderState state;  // its first LMRS_COPIED_SIZE bytes, copied at close
    LM_ImmBatch* prev;
    LM_ImmBatch* next;
    uint32_t kind;
    uint32_t capacity;
    uint32_t vertexCount;
    uint32_t texCoordSets;
    uint32_t primitiveCount;
    int32_t key;
    uint32_t vertexFlags;
    LM_Camera* camera;  // null: any
    uint32_t stride;
    uint32_t fvf;
    uint32_t offset;
    uint32_t size;
};

struct LM_ImmSet {
    IDirect3DVertexBuffer9* temporary[2];
    LM_ImmBatch* temporaryFirst[2];
    LM_ImmBatch* temporaryLast[2];
    uint32_t temporarySize[2];
    uint32_t recordCapacity;
    uint32_t recordsInUse;
    LM_ImmBatch* records;
    IDirect3DVertexBuffer9* persistentBuffer;
    LM_ImmBatch* persistentFirst;
    LM_ImmBatch* persistentLast;
    uint32_t persistentSize;
    uint32_t persistentCount;
};

// --- Life ------------------------------------------------------------------------------------
void LM_immInit(uint32_t records0, uint32_t temporaryBytes0, uint32_t persistentBytes0, uint32_t records1,
                uint32_t temporaryBytes1, uint32_t persistentBytes1, uint32_t sortCapacity);
void LM_immShutdown();
// Toggles the double-buffer index and empties the new half of both sets; set 1 becomes current.
void LM_immFlip();
LM_ImmSet* LM_immGetSet(uint32_t set);
uint32_t LM_immGetBufferIndex();

// --- Batches ---------------------------------------------------------------------------------
// None when drawing is off, on a foreign thread, with no free record or no room.
LM_ImmBatch* LM_immBegin(uint32_t kind, uint32_t pass, uint32_t capacity, uint32_t texCoordSets, uint32_t reserved,
                         int32_t key, LM_Camera* camera, uint32_t set, uint32_t vertexFlags = 0);
void LM_immEnd();
void LM_immVertex3(float x, float y, float z);
void LM_immVertex2(float x, float y);
void LM_immNormal(float x, float y, float z);
void LM_immColor(float r, float g, float b, float a);
void LM_immColor3(float r, float g, float b);
void LM_immColorPacked(uint32_t argb);
void LM_immTexCoord(uint32_t set, float u, float v);
// A vertex of position, packed colour and one texture-coordinate pair, as LM_immWriteVertices
// takes them (the layout of a batch with one set and no normals).
struct LM_ImmVertex {
    VEC3 position;
    uint32_t argb;
    float u, v;
};
// Writes count whole vertices from the cursors on (texture coordinates into set 0), refusing the
// whole run, with the single writers' message, when it does not fit the open batch. Returns the
// vertices written.
uint32_t LM_immWriteVertices(const LM_ImmVertex* vertices, uint32_t count);
// The last colour written through LM_immColor.
uint32_t LM_immGetLastColour();
// 0xAARRGGBB of four channels of 0..1, each byte the channel times 255 cut to a whole number; a
// channel below 0 or not a number gives 0, one above 1 gives 255.
uint32_t LM_immPackColour(float r, float g, float b, float a);

// A persistent batch is made open, as LM_immBegin opens one: its vertices are written at once and
// LM_immEnd (or LM_immUnlock) closes it. LM_immLock re-opens it, after its vertices with append,
// else from its first; LM_immUnlock counts what was written and takes no render state.
LM_ImmBatch* LM_immCreatePersistent(uint32_t kind, uint32_t pass, uint32_t capacity, uint32_t texCoordSets,
                                    uint32_t reserved, int32_t key, uint32_t vertexFlags, uint32_t set);
LM_ImmBatch* LM_immCreatePersistentOnce(uint32_t kind, uint32_t pass, uint32_t capacity, uint32_t texCoordSets,
                                        uint32_t reserved, int32_t key, uint32_t vertexFlags, uint32_t set);
void LM_immFreePersistent(LM_ImmBatch* batch);
void LM_immLock(LM_ImmBatch* batch, int append);
void LM_immUnlock();

uint32_t LM_immVertexBytes(uint32_t count, uint32_t texCoordSets, uint32_t vertexFlags);
void LM_immResetRecords();
void LM_immReleaseRecord();
LM_ImmBatch* LM_immTakeRecord();
void LM_immSetPrimitiveCount(LM_ImmBatch* batch, uint32_t count);
uint32_t LM_immGetVertexCount(const LM_ImmBatch* batch);
// Primitives made by count vertices of a kind (divisions truncate; never below 0).
uint32_t LM_immPrimitiveCount(uint32_t kind, uint32_t count);

// --- Drawing ---------------------------------------------------------------------------------
// Collects the visible pass-0 batches of the current context in key order; camera (null: identity
// view and projection on the bound target) is applied once before the first batch drawn.
void LM_immBuildSortList(LM_Camera* camera);
// Draws the sorted batches whose key is below limit, from where the last call stopped.
void LM_immDrawSorted(int32_t limit);
// The current context's sorted batches in key order straight onto the bound target, with identity
// view and projection (their vertices are in normalised device coordinates): a context that drew
// no camera's layers draws them so at the end of its render.
void LM_immDrawScreenLayers();
// Outside the render contexts' frame (loading screens, blocking movies): draws every sorted
// batch of the current context in key order straight onto the screen, unless its render drew
// them so since the last flip, then clears the debug lines and flips the batch sets.
void LM_immDrawAllOnScreen();
// Draws the visible pass-1 batches that belong to the camera or to none.
void LM_immDrawCameraPass(LM_Camera* camera);
void LM_immDrawBatchNow(LM_ImmBatch* batch, LM_Camera* camera);
// Closes the open batch and draws it at once in the camera pass.
void LM_immDrawNow(LM_Camera* camera);

// The state record of a screen overlay (fades, bars, debug rectangles), which the next batch
// closed takes: the record reset, no depth test or write, alpha reference 0, blending by the
// vertices' alpha (blend mode 8).
void LM_immSetOverlayState();

// --- Switches --------------------------------------------------------------------------------
void LM_setImmEnabled(uint32_t enabled);
uint32_t LM_isImmEnabled();
int LM_isLibraryOpen();
// The thread allowed to open batches; 0xFFFFFFFF any.
void LM_setRenderThread(uint32_t threadId);
void LM_setDebugDepthOff();
void LM_setDebugDepthOn();
uint32_t LM_getDebugDepth();
void LM_setDebugColour(float r, float g, float b);
void LM_transformPoint(D3DXVECTOR3* out, const D3DXVECTOR3* point, const D3DXMATRIX* matrix);
void LM_scaleVector(D3DXVECTOR3* out, const D3DXVECTOR3* v, float scale);

// --- Debug drawers (debug colour, key 0x200, set 1) -----------------------------------------
void LM_drawLine3D(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
void LM_drawCross3D(const D3DXVECTOR3* centre, float halfSize);
void LM_drawBox3D(const D3DXVECTOR3* min, const D3DXVECTOR3* max);
// A filled screen rectangle between two corners in screen coordinates: a strip of 4, pass 1.
void LM_drawScreenQuad(float x0, float y0, float x1, float y1);
// The box's 12 edges in a batch drawn only through that camera.
void LM_drawBox3DUnder(LM_Camera* camera, const D3DXVECTOR3* min, const D3DXVECTOR3* max);
// Where a camera stands and what it sees, in 32 coloured vertices: its three axes from the eye
// (red, green, blue, `size` long), the edges from the eye to the far corners, the near and far
// rectangles (debug colour) and the line of sight to the far rectangle's middle (yellow).
void LM_drawCameraGizmo(const LM_Camera* camera, float size);
// A screen circle of 16 segments (steps of pi/8), from the angle 0 on +x.
void LM_drawCircle2D(float x, float y, float radius);
// A circle of 16 segments about `centre` in the plane across `normal` (a zero normal: +y), each
// segment its own line.
void LM_drawCircle3D(const D3DXVECTOR3* centre, const D3DXVECTOR3* normal, float radius);

// --- Persistent debug lines ------------------------------------------------------------------
void LM_createDebugLines(uint32_t count);
void LM_freeDebugLines();
void LM_clearDebugLines();
void LM_setDebugLineContext(int32_t contextId);
void LM_addDebugLine3D(const D3DXVECTOR3* a, const D3DXVECTOR3* b, uint32_t colourA, uint32_t colourB);
void LM_addDebugLine2D(float ax, float ay, float bx, float by, uint32_t colourA, uint32_t colourB);
void LM_addDebugBox(const D3DXVECTOR3* min, const D3DXVECTOR3* max, uint32_t colour);
void LM_addDebugRect(float x0, float y0, float x1, float y1, uint32_t colour);
void LM_addDebugSphere(const D3DXVECTOR3* centre, float radius, uint32_t n, uint32_t colour);
// 0 the 3D batch with depth test, 1 without, 2 the 2D batch.
LM_ImmBatch* LM_getDebugLineBatch(int which);
