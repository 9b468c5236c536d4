// Particle operations: a type number, a flags word and the type's parameter block, kept in an
// emitter's ordered list. A table indexed by type gives each type its function (the first call
// writes the defaults, later calls do the work), three optional hooks and its parameter size.
#pragma once

#include "base/maths/math_types.h"
#include "lm/node/lm_node.h"

#include <cstddef>
#include <cstdint>

struct LM_Texture;
struct PE_EMITTER;

// Operation flags.
constexpr uint32_t PE_OP_INITIALISED = 0x1;
constexpr uint32_t PE_OP_ENABLED = 0x2;
constexpr uint32_t PE_OP_FRAMECOMP = 0x4;
constexpr uint32_t PE_OP_RENDER = 0x8;
constexpr uint32_t PE_OP_LINKED = 0x10;

enum PE_OpType : uint32_t {
    PE_OP_POINTEMITTERS = 0,
    PE_OP_RINGEMITTER = 1,
    PE_OP_TICKAGE = 2,
    PE_OP_WIND = 3,
    PE_OP_DRAG = 4,
    PE_OP_UPDATEPOS_VEL = 5,
    PE_OP_KILLBYAGE = 6,
    PE_OP_KILLBYDISTANCE = 7,
    PE_OP_RGBACOLORINIT = 8,
    PE_OP_AXISCOLLIDER = 9,
    PE_OP_UNNAMED = 10,
    PE_OP_LINEEMITTERS = 11,
    PE_OP_PLANEEMITTERS = 12,
    PE_OP_NOISE2DWIND = 13,
    PE_OP_COLORFADEUPDOWN = 14,
    PE_OP_ALPHAFADEUPDOWN = 15,
    PE_OP_RENDERSTRIP = 16,
    PE_OP_SPHERECOLLIDER = 17,
    PE_OP_RENDERBILLBOARDS = 18,
    PE_OP_RENDERSTRIPSEGMENTS = 19,
    PE_OP_PULLALONG = 20,
    PE_OP_PUSHALONG = 21,
    PE_OP_STEP = 22,
    PE_OP_INSERTDEGENERATE = 23,
    PE_OP_GRIDEMITTER = 24,
    PE_OP_SETRENDERSTATES = 25,
    PE_OP_RENDERTOFFEE = 26,
    PE_OP_RENDERFLATQUAD = 27,
    PE_OP_WINDENTITY = 28,
    PE_OP_UVPLANEPROJECT = 29,
    PE_OP_ARCEMITTER = 30,
    PE_OP_VORTEX = 31,
    PE_OP_RENDERRAIN = 32,
    PE_OP_INITVELOCITYSCALE = 33,
    PE_OP_RENDERKITE = 34,
    PE_OP_INITLIFESPANSCALE = 35,
    PE_OP_SCALEUPDOWN = 36,
    PE_OP_INITSCALESCALE = 37,
    PE_OP_TYPE_COUNT = 38
};

struct PE_OPERATION {
    PE_OPERATION* next;
    uint32_t type;
    uint32_t flags;
    // the parameter block follows, 16-byte aligned
};
constexpr size_t PE_OP_HEADER_SIZE = 16;
static_assert(sizeof(PE_OPERATION) <= PE_OP_HEADER_SIZE);

template <class T>
inline T* PE_params(PE_OPERATION* op) {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(op) + PE_OP_HEADER_SIZE);
}
template <class T>
inline const T* PE_params(const PE_OPERATION* op) {
    return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(op) + PE_OP_HEADER_SIZE);
}

// Comparators of the colliders and the distance kill.
constexpr int32_t PE_COMPARE_GREATER = 0;  // first > second
constexpr int32_t PE_COMPARE_LESS = 1;     // second > first
inline bool PE_compare(int32_t comparator, float first, float second) {
    return comparator == PE_COMPARE_LESS ? second > first : first > second;
}

// --- Parameter blocks ------------------------------------------------------------------------
struct PE_PointEmitterParams {
    float lifespan, count, remainder;
    VEC3 position, velocity;
};
struct PE_RingEmitterParams {
    float lifespan, count, remainder;
    VEC3 position;
    float radius;
    int32_t segments;
    VEC3 velocity;  // tangential, radial, axial
    int32_t segmentIndex;
    float spin, ringAngle;
    int32_t degenerate, closed;
    float inertia;
    int32_t repeated;  // the doubled end point of a degenerate ring has been written once
};
struct PE_ArcEmitterParams {
    float lifespan, count, remainder;
    VEC3 position;
    float radius, angleFrom, angleTo;
    VEC3 velocity;  // tangential, radial, axial
};
struct PE_LineEmitterParams {
    float lifespan, count, remainder;
    VEC3 point1, velocity, point2;
    float inertia;
    VEC3 lastWorld1, lastWorld2;
};
struct PE_PlaneEmitterParams {
    float lifespan, count, remainder;
    VEC3 point1, velocity, point2;
};
struct PE_GridEmitterParams {
    float lifespan;
    VEC3 point1, point2, size;
    int32_t columns, rows;
};
struct PE_ColourInitParams {
    VEC4 colour;
};
struct PE_RandomScaleParams {
    float min, max;
};
struct PE_VectorParams {  // WIND, STEP
    VEC3 direction;
};
struct PE_PowerParams {  // DRAG, PULLALONG, PUSHALONG
    float power;
};
struct PE_UnusedWordParams {  // KILLBYAGE
    uint32_t unused;
};
struct PE_KillByDistanceParams {
    LM_Node node;
    float distance;
    int32_t comparator;
};
struct PE_AxisColliderParams {
    LM_Node node;
    int32_t axis;
    int32_t comparator;
    VEC3 position;
    float bounce;
};
struct PE_NoiseWindParams {
    VEC3 scale, power;
    float time, speed;
};
struct PE_ColourFadeParams {
    float fadeUp, fadeDown;
    VEC4 minColour, maxColour, range;
};
struct PE_AlphaFadeParams {
    float fadeUp, fadeDown, minAlpha, maxAlpha, range;
};
struct PE_SphereColliderParams {
    LM_Node node;
    int32_t outside;
    float radius, bounce;
    VEC3 position;
    int32_t matrix;
    int32_t comparator;
};
struct PE_InsertDegenerateParams {
    float lifespan;
    uint32_t unused;
};
struct PE_WindEntityParams {
    LM_Node node;
    float power;
    int32_t perParticle;
};
struct PE_VortexParams {
    LM_Node node;
    float attractor, tangent, axial, inner, outer;
};
struct PE_ScaleFadeParams {
    float scaleUp, scaleDown, minScale, maxScale, range;
};

// SETRENDERSTATES state flags.
constexpr uint32_t PE_RS_ZTEST = 0x1;
constexpr uint32_t PE_RS_ZWRITE = 0x2;
constexpr uint32_t PE_RS_ALPHATEST = 0x4;
constexpr uint32_t PE_RS_LIGHTING = 0x8;
constexpr uint32_t PE_RS_ALPHAWRITE = 0x80;
constexpr uint32_t PE_RS_FOG = 0x100;
constexpr uint32_t PE_RS_SHARED_TEXTURE = 0x200;
constexpr uint32_t PE_RS_SCISSORING = 0x400;
constexpr uint32_t PE_RS_BACKBUFFER = 0x800;

struct PE_RenderStateParams {
    int32_t contextId;
    uint32_t stateFlags;
    uint32_t alphaThreshold;  // a byte
    int32_t priority;
    LM_Texture* texture;
    // Stage words 1 and 2, CLAMPU, CLAMPV, stage words 5 to 7.
    uint32_t stage[7];
    uint32_t cull;
    uint32_t blend;
};
struct PE_BillboardParams {
    int32_t randRot;
    float size, rotSpeed;
};
struct PE_FlatQuadParams {
    float size, rotSpeed;
};
struct PE_KiteParams {
    float size, power, zBias;
};
struct PE_ToffeeParams {
    float size, power, zBias;
    VEC4 inColour, outColour;
};
struct PE_StripParams {
    float vTile;
};
struct PE_StripSegmentParams {
    int32_t count, closed;
    float uTile, vTile, vScroll, scrollOffset;
};
struct PE_RainParams {
    LM_Node node;
    float width, height, uScroll, vScroll, uStride, vStride, uScale, vScale;
    VEC3 direction;
    VEC4 colour, fadeColour;
    float fadeNear, fadeMax, fadeFar;
    float uOffset, vOffset;
};
struct PE_UVProjectParams {
    LM_Node node;
    VEC3 pos, up, dir;
    float width, height;
};
struct PE_UnnamedParams {
    uint32_t words[8];
};

// --- The table -------------------------------------------------------------------------------
using PE_OPFUNC = void (*)(PE_EMITTER* emitter, PE_OPERATION* op);

struct PE_FUNCENTRY {
    PE_OPFUNC function;
    PE_OPFUNC destroy;
    PE_OPFUNC clone;
    PE_OPFUNC reset;
    uint32_t size;
};

void PE_initFuncTable();
const PE_FUNCENTRY* PE_getFuncEntry(uint32_t type);

// Header plus parameter block, zero-filled, flags 0x2 and 0x4; the first call of the function
// writes the defaults and requests the arrays. Null when the pool is full or the type unknown.
PE_OPERATION* PE_createOperation(uint32_t type, PE_EMITTER* emitter);
// Creates and inserts: simulation operations after the last simulation operation, render
// operations at the end.
PE_OPERATION* PE_addOperation(PE_EMITTER* emitter, uint32_t type);
void PE_destroyOperation(PE_EMITTER* emitter, PE_OPERATION* op);

// The step of the types that honour frame compensation.
float PE_opStep(const PE_OPERATION* op);
// Re-initialises an operation's own node (kind 4, no links, identity) and links it under the
// emitter's node.
void PE_linkOpNode(PE_EMITTER* emitter, PE_OPERATION* op);
// The world translation of an operation's node: its world matrix under a parent, else its local.
VEC3 PE_nodeCentre(const LM_Node* node);
// The node's world matrix when it has a parent, else its local one.
const MATRIX* PE_nodeFrame(const LM_Node* node);

// --- Kernels (pe_emitters.cpp, pe_modifiers.cpp, pe_render.cpp) -----------------------------
// Each is the work of one type; the table calls them after the first call.
void PE_opPointEmitter(PE_EMITTER* e, PE_OPERATION* op);
void PE_opRingEmitter(PE_EMITTER* e, PE_OPERATION* op);
void PE_opArcEmitter(PE_EMITTER* e, PE_OPERATION* op);
void PE_opLineEmitter(PE_EMITTER* e, PE_OPERATION* op);
void PE_opPlaneEmitter(PE_EMITTER* e, PE_OPERATION* op);
void PE_opGridEmitter(PE_EMITTER* e, PE_OPERATION* op);
void PE_opColourInit(PE_EMITTER* e, PE_OPERATION* op);
void PE_opInitVelocityScale(PE_EMITTER* e, PE_OPERATION* op);
void PE_opInitLifespanScale(PE_EMITTER* e, PE_OPERATION* op);
void PE_opInitScaleScale(PE_EMITTER* e, PE_OPERATION* op);

void PE_opTickAge(PE_EMITTER* e, PE_OPERATION* op);
void PE_opWind(PE_EMITTER* e, PE_OPERATION* op);
void PE_opDrag(PE_EMITTER* e, PE_OPERATION* op);
void PE_opUpdatePosVel(PE_EMITTER* e, PE_OPERATION* op);
void PE_opKillByAge(PE_EMITTER* e, PE_OPERATION* op);
void PE_opKillByDistance(PE_EMITTER* e, PE_OPERATION* op);
void PE_opAxisCollider(PE_EMITTER* e, PE_OPERATION* op);
void PE_opNoiseWind(PE_EMITTER* e, PE_OPERATION* op);
void PE_opColourFade(PE_EMITTER* e, PE_OPERATION* op);
void PE_opAlphaFade(PE_EMITTER* e, PE_OPERATION* op);
void PE_opSphereCollider(PE_EMITTER* e, PE_OPERATION* op);
void PE_opPullAlong(PE_EMITTER* e, PE_OPERATION* op);
void PE_opPushAlong(PE_EMITTER* e, PE_OPERATION* op);
void PE_opStep(PE_EMITTER* e, PE_OPERATION* op);
void PE_opInsertDegenerate(PE_EMITTER* e, PE_OPERATION* op);
void PE_opWindEntity(PE_EMITTER* e, PE_OPERATION* op);
void PE_opVortex(PE_EMITTER* e, PE_OPERATION* op);
void PE_opScaleFade(PE_EMITTER* e, PE_OPERATION* op);

void PE_opRenderStates(PE_EMITTER* e, PE_OPERATION* op);
void PE_opBillboards(PE_EMITTER* e, PE_OPERATION* op);
void PE_opFlatQuad(PE_EMITTER* e, PE_OPERATION* op);
void PE_opKite(PE_EMITTER* e, PE_OPERATION* op);
void PE_opToffee(PE_EMITTER* e, PE_OPERATION* op);
void PE_opStrip(PE_EMITTER* e, PE_OPERATION* op);
void PE_opStripSegments(PE_EMITTER* e, PE_OPERATION* op);
void PE_opRain(PE_EMITTER* e, PE_OPERATION* op);
void PE_opUVProject(PE_EMITTER* e, PE_OPERATION* op);
// Rebuilds the projection frame of a UVPLANEPROJECT from POS, UP and DIR.
void PE_rebuildUVProjection(PE_OPERATION* op);
// Releases a SETRENDERSTATES texture unless it is shared.
void PE_releaseRenderStateTexture(PE_EMITTER* e, PE_OPERATION* op);
