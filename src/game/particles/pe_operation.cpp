/*
 * Creates, orders and frees the operations of a particle emitter through a table with one row per
 * type. PE_initFuncTable has to run first, because an empty row makes PE_createOperation refuse
 * the type. Creation calls the row's function once; peEntry sends that first call to
 * peSetDefaults, which fills the parameter block and tells the emitter which particle arrays are
 * needed, and later calls go to the kernel. PE_addOperation then uses a flag set during creation
 * to keep simulation ahead of rendering. Hooks in the same rows deal with nodes, textures and
 * remainders when an operation is destroyed, cloned or reset.
 */
#include "game/particles/pe_operation.h"

#include "base/maths/matrix.h"
#include "base/maths/random.h"
#include "game/particles/pe_engine.h"

#include <cstring>

namespace {

// Zero until PE_initFuncTable runs, so an earlier lookup finds a null function and reports the
// type as unknown instead of calling through it.
PE_FUNCENTRY g_peFuncTable[PE_OP_TYPE_COUNT];

constexpr uint32_t kLifePosVel = PE_WANT_LIFESPAN | PE_WANT_POSITION | PE_WANT_VELOCITY;
constexpr uint32_t kLifeAge = PE_WANT_LIFESPAN | PE_WANT_AGE;

// The arrays each type works on.
uint32_t peRequestedArrays(uint32_t type) {
    // peSetDefaults ORs the result into the emitter's requestedMask. PE_OP_UNNAMED and
    // PE_OP_SETRENDERSTATES fall to the default and ask for nothing; a new type that reads
    // particles needs a case here, or its arrays are not requested.
    switch (type) {
        case PE_OP_POINTEMITTERS:
        case PE_OP_RINGEMITTER:
        case PE_OP_UPDATEPOS_VEL:
        case PE_OP_AXISCOLLIDER:
        case PE_OP_SPHERECOLLIDER:
        case PE_OP_GRIDEMITTER:
        case PE_OP_WINDENTITY:
        case PE_OP_ARCEMITTER:
        case PE_OP_VORTEX: return kLifePosVel;
        case PE_OP_TICKAGE:
        case PE_OP_KILLBYAGE: return kLifeAge;
        case PE_OP_KILLBYDISTANCE: return kLifeAge | PE_WANT_POSITION;
        case PE_OP_INITLIFESPANSCALE: return kLifeAge | PE_WANT_VELOCITY;
        case PE_OP_WIND:
        case PE_OP_DRAG:
        case PE_OP_NOISE2DWIND:
        case PE_OP_PUSHALONG: return PE_WANT_LIFESPAN | PE_WANT_VELOCITY;
        case PE_OP_PULLALONG:
        case PE_OP_STEP:
        case PE_OP_RENDERRAIN: return PE_WANT_LIFESPAN | PE_WANT_POSITION;
        case PE_OP_LINEEMITTERS:
        case PE_OP_PLANEEMITTERS: return kLifePosVel | PE_WANT_AGE;
        case PE_OP_RGBACOLORINIT:
        case PE_OP_COLORFADEUPDOWN:
        case PE_OP_ALPHAFADEUPDOWN: return kLifeAge | PE_WANT_COLOUR;
        case PE_OP_RENDERSTRIP:
        case PE_OP_RENDERSTRIPSEGMENTS: return kLifeAge | PE_WANT_POSITION | PE_WANT_COLOUR;
        case PE_OP_RENDERBILLBOARDS:
        case PE_OP_INSERTDEGENERATE:
        case PE_OP_RENDERTOFFEE:
        case PE_OP_RENDERFLATQUAD:
        case PE_OP_RENDERKITE: return kLifePosVel | PE_WANT_AGE | PE_WANT_COLOUR;
        case PE_OP_INITVELOCITYSCALE: return PE_WANT_AGE | PE_WANT_VELOCITY;
        case PE_OP_SCALEUPDOWN: return kLifeAge | PE_WANT_SCALE;
        case PE_OP_INITSCALESCALE: return PE_WANT_AGE | PE_WANT_SCALE;
        case PE_OP_UVPLANEPROJECT: return PE_WANT_LIFESPAN | PE_WANT_POSITION | PE_WANT_TEXCOORD;
        default: return 0;
    }
}

// Decides which half of the list an operation goes into, as a true result becomes PE_OP_RENDER.
// PE_OP_INSERTDEGENERATE is not among these, although it asks for the same arrays as
// PE_OP_RENDERBILLBOARDS, so it is placed with the simulation operations.
bool peIsRenderType(uint32_t type) {
    switch (type) {
        case PE_OP_RENDERSTRIP:
        case PE_OP_RENDERBILLBOARDS:
        case PE_OP_RENDERSTRIPSEGMENTS:
        case PE_OP_SETRENDERSTATES:
        case PE_OP_RENDERTOFFEE:
        case PE_OP_RENDERFLATQUAD:
        case PE_OP_UVPLANEPROJECT:
        case PE_OP_RENDERRAIN:
        case PE_OP_RENDERKITE: return true;
        default: return false;
    }
}

constexpr VEC4 kWhite = {255.0f, 255.0f, 255.0f, 255.0f};

// Runs once per operation on a zero-filled block, so a field that is not set here starts at 0. A
// type that owns a node needs its LMNODE_init here, because peUnlinkNode and PE_linkOpNode look at
// node->parent later.
void peSetDefaults(PE_EMITTER* e, PE_OPERATION* op) {
    switch (op->type) {
        case PE_OP_POINTEMITTERS: {
            auto* p = PE_params<PE_PointEmitterParams>(op);
            p->lifespan = 50.0f;
            p->count = 1.0f;
            break;
        }
        case PE_OP_RINGEMITTER: {
            auto* p = PE_params<PE_RingEmitterParams>(op);
            p->lifespan = 50.0f;
            p->count = 1.0f;
            p->radius = 1.0f;
            p->segments = 4;
            break;
        }
        case PE_OP_ARCEMITTER: {
            auto* p = PE_params<PE_ArcEmitterParams>(op);
            p->lifespan = 50.0f;
            p->count = 1.0f;
            p->radius = 1.0f;
            // Radians: the arc runs from angleFrom, left at 0, through a quarter turn. The parser
            // converts its angle keys from degrees before it stores them.
            p->angleTo = 1.5707964f;
            break;
        }
        case PE_OP_LINEEMITTERS: {
            auto* p = PE_params<PE_LineEmitterParams>(op);
            p->lifespan = 50.0f;
            p->count = 1.0f;
            break;
        }
        case PE_OP_PLANEEMITTERS: {
            auto* p = PE_params<PE_PlaneEmitterParams>(op);
            p->lifespan = 50.0f;
            p->count = 1.0f;
            break;
        }
        case PE_OP_GRIDEMITTER: {
            auto* p = PE_params<PE_GridEmitterParams>(op);
            p->lifespan = 50.0f;
            p->size = {1.0f, 1.0f, 1.0f};
            p->columns = 2;
            p->rows = 2;
            break;
        }
        case PE_OP_RGBACOLORINIT: PE_params<PE_ColourInitParams>(op)->colour = kWhite; break;
        case PE_OP_INITVELOCITYSCALE:
        case PE_OP_INITLIFESPANSCALE:
        case PE_OP_INITSCALESCALE: PE_params<PE_RandomScaleParams>(op)->max = 1.0f; break;
        case PE_OP_DRAG:
        case PE_OP_PULLALONG:
        case PE_OP_PUSHALONG: PE_params<PE_PowerParams>(op)->power = 1.0f; break;
        case PE_OP_KILLBYDISTANCE: LMNODE_init(&PE_params<PE_KillByDistanceParams>(op)->node); break;
        case PE_OP_AXISCOLLIDER: LMNODE_init(&PE_params<PE_AxisColliderParams>(op)->node); break;
        case PE_OP_NOISE2DWIND: {
            auto* p = PE_params<PE_NoiseWindParams>(op);
            p->scale = {1.0f, 1.0f, 1.0f};
            p->power = {0.1f, 0.1f, 0.1f};
            // A whole number from 0 to 199, so operations created one after another usually start
            // at different points of the noise.
            p->time = static_cast<float>(RAND_next() % 200u);
            p->speed = 1.0f;
            break;
        }
        case PE_OP_COLORFADEUPDOWN: {
            auto* p = PE_params<PE_ColourFadeParams>(op);
            p->fadeUp = 1.0f;
            p->fadeDown = 1.0f;
            p->maxColour = kWhite;
            break;
        }
        case PE_OP_ALPHAFADEUPDOWN: {
            auto* p = PE_params<PE_AlphaFadeParams>(op);
            p->fadeUp = 1.0f;
            p->fadeDown = 1.0f;
            p->maxAlpha = 255.0f;
            break;
        }
        case PE_OP_SPHERECOLLIDER: {
            auto* p = PE_params<PE_SphereColliderParams>(op);
            LMNODE_init(&p->node);
            p->outside = 1;
            p->radius = 1.0f;
            p->bounce = 1.0f;
            p->matrix = 1;
            break;
        }
        case PE_OP_WINDENTITY: {
            auto* p = PE_params<PE_WindEntityParams>(op);
            LMNODE_init(&p->node);
            p->power = 1.0f;
            break;
        }
        case PE_OP_VORTEX: {
            auto* p = PE_params<PE_VortexParams>(op);
            LMNODE_init(&p->node);
            p->outer = 100.0f;
            break;
        }
        case PE_OP_SCALEUPDOWN: {
            auto* p = PE_params<PE_ScaleFadeParams>(op);
            p->scaleUp = 1.0f;
            p->scaleDown = 1.0f;
            p->maxScale = 1.0f;
            break;
        }
        case PE_OP_SETRENDERSTATES: {
            auto* p = PE_params<PE_RenderStateParams>(op);
            p->contextId = -1;
            // 0xF1 sets PE_RS_ZTEST (0x1), PE_RS_ALPHAWRITE (0x80) and the bits 0x10, 0x20 and
            // 0x40, which have no named constant. Depth writing, alpha test, lighting and fog
            // therefore start off until a key turns them on.
            p->stateFlags = 0xF1;
            p->alphaThreshold = 128;
            p->priority = 256;
            p->stage[4] = 2;
            p->stage[5] = 1;
            p->stage[6] = 1;
            // The value that the parser writes for CULL:CW; CCW is 1 and NONE is 0.
            p->cull = 2;
            break;
        }
        case PE_OP_RENDERBILLBOARDS: {
            auto* p = PE_params<PE_BillboardParams>(op);
            p->randRot = 1;
            p->size = 0.1f;
            break;
        }
        case PE_OP_RENDERFLATQUAD: PE_params<PE_FlatQuadParams>(op)->size = 10.0f; break;
        case PE_OP_RENDERKITE: {
            auto* p = PE_params<PE_KiteParams>(op);
            p->size = 10.0f;
            p->power = 1.0f;
            break;
        }
        case PE_OP_RENDERTOFFEE: {
            auto* p = PE_params<PE_ToffeeParams>(op);
            p->size = 10.0f;
            p->power = 1.0f;
            p->inColour = kWhite;
            p->outColour = {255.0f, 255.0f, 255.0f, 0.0f};
            break;
        }
        case PE_OP_RENDERSTRIP: PE_params<PE_StripParams>(op)->vTile = 1.0f; break;
        case PE_OP_RENDERSTRIPSEGMENTS: {
            auto* p = PE_params<PE_StripSegmentParams>(op);
            p->count = 1;
            p->uTile = 1.0f;
            p->vTile = 1.0f;
            break;
        }
        case PE_OP_RENDERRAIN: {
            auto* p = PE_params<PE_RainParams>(op);
            LMNODE_init(&p->node);
            p->width = 1.0f;
            p->height = 5.0f;
            p->vScroll = 0.3f;
            p->vStride = 0.2f;
            p->uScale = 1.0f;
            p->vScale = 1.0f;
            p->direction = {0.0f, 0.0f, 1.0f};
            p->colour = kWhite;
            p->fadeColour = {255.0f, 255.0f, 255.0f, 0.0f};
            p->fadeNear = 1.0f;
            p->fadeMax = 2.0f;
            p->fadeFar = -1.0f;
            break;
        }
        case PE_OP_UVPLANEPROJECT: {
            auto* p = PE_params<PE_UVProjectParams>(op);
            LMNODE_init(&p->node);
            p->width = 1.0f;
            p->height = 1.0f;
            break;
        }
        default: break;
    }
    // All operations of an emitter share this mask, so bits are only added. PE_destroyOperation
    // leaves them set.
    e->requestedMask |= peRequestedArrays(op->type);
    op->flags |= PE_OP_INITIALISED;
    // Has to happen in this first call, because PE_addOperation reads the flag right after
    // creation to find the insertion point.
    if (peIsRenderType(op->type)) op->flags |= PE_OP_RENDER;
}

// Each kernel gets its own instance, so the table can hold plain function pointers while the
// first-call test is written once. The call that writes the defaults returns without doing the
// type's work, so a new operation touches no particle until its next call.
template <PE_OPFUNC Kernel>
void peEntry(PE_EMITTER* e, PE_OPERATION* op) {
    if ((op->flags & PE_OP_INITIALISED) == 0) {
        peSetDefaults(e, op);
        return;
    }
    Kernel(e, op);
}

// Gives PE_OP_UNNAMED a non-null function, without which PE_getFuncEntry would treat the type as
// unknown and it could not be created.
void peNothing(PE_EMITTER*, PE_OPERATION*) {}

// Emitting types keep the fraction of a particle they owe; it starts again at 0 with the arrays.
// The remainder is the third float of each emitter block.
void peClearRemainder(PE_EMITTER*, PE_OPERATION* op) {
    PE_params<PE_PointEmitterParams>(op)->remainder = 0.0f;
}
// peClearRemainder reaches all five emitter blocks through PE_PointEmitterParams. If a field were
// inserted before one of the remainders, these checks would stop the build, where otherwise the
// hook would zero some other parameter.
static_assert(offsetof(PE_PointEmitterParams, remainder) == offsetof(PE_RingEmitterParams, remainder));
static_assert(offsetof(PE_PointEmitterParams, remainder) == offsetof(PE_ArcEmitterParams, remainder));
static_assert(offsetof(PE_PointEmitterParams, remainder) == offsetof(PE_LineEmitterParams, remainder));
static_assert(offsetof(PE_PointEmitterParams, remainder) == offsetof(PE_PlaneEmitterParams, remainder));

// The node-bearing types start their block with the node.
void peUnlinkNode(PE_EMITTER*, PE_OPERATION* op) {
    // Correct only for types whose block begins with an LM_Node; on another type the cast would
    // read plain parameters as node links.
    LM_Node* node = PE_params<LM_Node>(op);
    if (node->parent != nullptr) LMNODE_detach(node);
}

// Links again only what was linked, this time under the node of the emitter passed in. An unlinked
// node is left as it is, since PE_linkOpNode would reset its placement to identity.
void peRelinkNode(PE_EMITTER* e, PE_OPERATION* op) {
    if ((op->flags & PE_OP_LINKED) != 0) PE_linkOpNode(e, op);
}

// Unlike peRelinkNode, this initialises the node in every case, linked or not, so links and
// placement it held before are dropped without a detach.
void peResetRelinkNode(PE_EMITTER* e, PE_OPERATION* op) {
    LMNODE_init(PE_params<LM_Node>(op));
    if ((op->flags & PE_OP_LINKED) != 0) LMNODE_attach(PE_params<LM_Node>(op), &e->node);
}

// For a clone, which uses the texture its source already has. With the shared bit set,
// PE_releaseRenderStateTexture leaves the texture alone when the clone is destroyed.
void peMarkTextureShared(PE_EMITTER*, PE_OPERATION* op) {
    PE_params<PE_RenderStateParams>(op)->stateFlags |= PE_RS_SHARED_TEXTURE;
}

template <class T>
constexpr uint32_t peSize() {
    return static_cast<uint32_t>(sizeof(T));
}

void peSet(uint32_t type, PE_OPFUNC function, PE_OPFUNC destroy, PE_OPFUNC clone, PE_OPFUNC reset, uint32_t size) {
    g_peFuncTable[type] = PE_FUNCENTRY{function, destroy, clone, reset, size};
}

}  // namespace

// Row numbers are the PE_OpType values 0 to 37. The size in a row must come from the same struct
// that peSetDefaults and the kernel use for that type: PE_createOperation allocates just that many
// bytes after the header, and a smaller struct would let the defaults run past the block.
void PE_initFuncTable() {
    std::memset(g_peFuncTable, 0, sizeof g_peFuncTable);
    const PE_OPFUNC clear = peClearRemainder;
    const PE_OPFUNC unlink = peUnlinkNode;
    const PE_OPFUNC relink = peRelinkNode;
    // The reset hook goes to the types that carry a remainder, which are 0, 1, 11, 12 and 30. The
    // grid emitter has no such field and therefore no hook.
    peSet(0, peEntry<PE_opPointEmitter>, nullptr, nullptr, clear, peSize<PE_PointEmitterParams>());
    peSet(1, peEntry<PE_opRingEmitter>, nullptr, nullptr, clear, peSize<PE_RingEmitterParams>());
    // Size 0 means that the operation is its header alone, so PE_params must not be used on it.
    peSet(2, peEntry<PE_opTickAge>, nullptr, nullptr, nullptr, 0);
    peSet(3, peEntry<PE_opWind>, nullptr, nullptr, nullptr, peSize<PE_VectorParams>());
    peSet(4, peEntry<PE_opDrag>, nullptr, nullptr, nullptr, peSize<PE_PowerParams>());
    peSet(5, peEntry<PE_opUpdatePosVel>, nullptr, nullptr, nullptr, 0);
    peSet(6, peEntry<PE_opKillByAge>, nullptr, nullptr, nullptr, peSize<PE_UnusedWordParams>());
    peSet(7, peEntry<PE_opKillByDistance>, unlink, relink, nullptr, peSize<PE_KillByDistanceParams>());
    peSet(8, peEntry<PE_opColourInit>, nullptr, nullptr, nullptr, peSize<PE_ColourInitParams>());
    peSet(9, peEntry<PE_opAxisCollider>, unlink, relink, nullptr, peSize<PE_AxisColliderParams>());
    peSet(10, peEntry<peNothing>, nullptr, nullptr, nullptr, peSize<PE_UnnamedParams>());
    peSet(11, peEntry<PE_opLineEmitter>, nullptr, nullptr, clear, peSize<PE_LineEmitterParams>());
    peSet(12, peEntry<PE_opPlaneEmitter>, nullptr, nullptr, clear, peSize<PE_PlaneEmitterParams>());
    peSet(13, peEntry<PE_opNoiseWind>, nullptr, nullptr, nullptr, peSize<PE_NoiseWindParams>());
    peSet(14, peEntry<PE_opColourFade>, nullptr, nullptr, nullptr, peSize<PE_ColourFadeParams>());
    peSet(15, peEntry<PE_opAlphaFade>, nullptr, nullptr, nullptr, peSize<PE_AlphaFadeParams>());
    peSet(16, peEntry<PE_opStrip>, nullptr, nullptr, nullptr, peSize<PE_StripParams>());
    peSet(17, peEntry<PE_opSphereCollider>, unlink, relink, nullptr, peSize<PE_SphereColliderParams>());
    peSet(18, peEntry<PE_opBillboards>, nullptr, nullptr, nullptr, peSize<PE_BillboardParams>());
    peSet(19, peEntry<PE_opStripSegments>, nullptr, nullptr, nullptr, peSize<PE_StripSegmentParams>());
    peSet(20, peEntry<PE_opPullAlong>, nullptr, nullptr, nullptr, peSize<PE_PowerParams>());
    peSet(21, peEntry<PE_opPushAlong>, nullptr, nullptr, nullptr, peSize<PE_PowerParams>());
    // PE_opStep is overloaded. The template parameter's type picks the kernel that takes an
    // emitter and an operation, not the function that returns the step as a float.
    peSet(22, peEntry<PE_opStep>, nullptr, nullptr, nullptr, peSize<PE_VectorParams>());
    peSet(23, peEntry<PE_opInsertDegenerate>, nullptr, nullptr, nullptr, peSize<PE_InsertDegenerateParams>());
    peSet(24, peEntry<PE_opGridEmitter>, nullptr, nullptr, nullptr, peSize<PE_GridEmitterParams>());
    peSet(25, peEntry<PE_opRenderStates>, PE_releaseRenderStateTexture, peMarkTextureShared, nullptr,
          peSize<PE_RenderStateParams>());
    peSet(26, peEntry<PE_opToffee>, nullptr, nullptr, nullptr, peSize<PE_ToffeeParams>());
    peSet(27, peEntry<PE_opFlatQuad>, nullptr, nullptr, nullptr, peSize<PE_FlatQuadParams>());
    peSet(28, peEntry<PE_opWindEntity>, unlink, peResetRelinkNode, nullptr, peSize<PE_WindEntityParams>());
    peSet(29, peEntry<PE_opUVProject>, unlink, relink, nullptr, peSize<PE_UVProjectParams>());
    peSet(30, peEntry<PE_opArcEmitter>, nullptr, nullptr, clear, peSize<PE_ArcEmitterParams>());
    peSet(31, peEntry<PE_opVortex>, unlink, relink, nullptr, peSize<PE_VortexParams>());
    peSet(32, peEntry<PE_opRain>, unlink, relink, nullptr, peSize<PE_RainParams>());
    peSet(33, peEntry<PE_opInitVelocityScale>, nullptr, nullptr, nullptr, peSize<PE_RandomScaleParams>());
    peSet(34, peEntry<PE_opKite>, nullptr, nullptr, nullptr, peSize<PE_KiteParams>());
    peSet(35, peEntry<PE_opInitLifespanScale>, nullptr, nullptr, nullptr, peSize<PE_RandomScaleParams>());
    peSet(36, peEntry<PE_opScaleFade>, nullptr, nullptr, nullptr, peSize<PE_ScaleFadeParams>());
    peSet(37, peEntry<PE_opInitScaleScale>, nullptr, nullptr, nullptr, peSize<PE_RandomScaleParams>());
}

// Null covers both a number past the table and a row that has not been filled in. The result
// points into the static table, so it stays valid and is not the caller's to free.
const PE_FUNCENTRY* PE_getFuncEntry(uint32_t type) {
    if (type >= PE_OP_TYPE_COUNT || g_peFuncTable[type].function == nullptr) return nullptr;
    return &g_peFuncTable[type];
}

// The new operation is in no list yet, and its next pointer is null from the zero-filled block.
// Whoever calls this directly must link it in or destroy it.
PE_OPERATION* PE_createOperation(uint32_t type, PE_EMITTER* emitter) {
    const PE_FUNCENTRY* entry = PE_getFuncEntry(type);
    if (entry == nullptr || emitter == nullptr) return nullptr;
    // The header counts as PE_OP_HEADER_SIZE bytes because PE_params skips the same constant. A
    // drag operation, whose block is one float, asks for 16 + 4 = 20 bytes.
    auto* op = static_cast<PE_OPERATION*>(PE_alloc(PE_OP_HEADER_SIZE + entry->size));
    if (op == nullptr) return nullptr;
    op->type = type;
    // Type and flags are set before the call below: peSetDefaults switches on the type and ORs its
    // own bits into the flags, which a later assignment would wipe out.
    op->flags = PE_OP_ENABLED | PE_OP_FRAMECOMP;
    entry->function(emitter, op);
    return op;
}

PE_OPERATION* PE_addOperation(PE_EMITTER* emitter, uint32_t type) {
    PE_OPERATION* op = PE_createOperation(type, emitter);
    if (op == nullptr) return nullptr;
    // Walks the links themselves rather than the operations, so an empty list needs no special
    // case. With simulation A and render R in the list, adding simulation B stops at the link to R
    // and gives A, B, R; adding render S then gives A, B, R, S. Operations of one kind keep the
    // order in which they were added.
    PE_OPERATION** link = &emitter->firstOperation;
    if ((op->flags & PE_OP_RENDER) != 0) {
        while (*link != nullptr) link = &(*link)->next;
    } else {
        while (*link != nullptr && ((*link)->flags & PE_OP_RENDER) == 0) link = &(*link)->next;
    }
    op->next = *link;
    *link = op;
    return op;
}

// Does not take the operation out of the emitter's list, so the caller must unlink it or be giving
// up the whole list. The hook runs before the free because the node and the texture pointer lie
// inside the block.
void PE_destroyOperation(PE_EMITTER* emitter, PE_OPERATION* op) {
    if (op == nullptr) return;
    const PE_FUNCENTRY* entry = PE_getFuncEntry(op->type);
    if (entry != nullptr && entry->destroy != nullptr) entry->destroy(emitter, op);
    PE_free(op);
}

// With PE_OP_FRAMECOMP set the step is the engine's frameTime, so a frameTime of 0.5 gives half a
// step. With the flag cleared, or with no engine state, it is one full step per call.
float PE_opStep(const PE_OPERATION* op) {
    if ((op->flags & PE_OP_FRAMECOMP) == 0) return 1.0f;
    const PE_STATE* state = PE_getState();
    return state != nullptr ? state->frameTime : 1.0f;
}

void PE_linkOpNode(PE_EMITTER* emitter, PE_OPERATION* op) {
    LM_Node* node = PE_params<LM_Node>(op);
    // The detach must come before LMNODE_init, which clears the links; after that the old parent
    // could no longer be found and would keep pointing at this node.
    if (node->parent != nullptr) LMNODE_detach(node);
    LMNODE_init(node);
    LMNODE_attach(node, &emitter->node);
}

// The translation is the fourth row of the matrix, the same row the parser writes for a POSITION
// key.
VEC3 PE_nodeCentre(const LM_Node* node) {
    const MATRIX* m = PE_nodeFrame(node);
    return VEC3{m->m[3][0], m->m[3][1], m->m[3][2]};
}

// Points into the node itself, so the result is good only as long as the operation that holds the
// node.
const MATRIX* PE_nodeFrame(const LM_Node* node) {
    return node->parent != nullptr ? &node->world : &node->local;
}
