/*
 * Builds vertex batches a vertex at a time and draws them later through the fixed-function
 * pipeline. A batch is opened by LM_immBegin or a persistent create, which places it in a vertex
 * buffer, locks its range and points the shared write cursors at it; the vertex calls write
 * through those cursors, and LM_immEnd or LM_immUnlock counts what was written. One batch is open
 * at a time. Drawing walks a list sorted by key, or picks pass 1 batches for a camera, and
 * LM_immFlip then swaps the temporary buffers. The debug drawers at the end are clients of the
 * same calls.
 */
#include "lm/immediate/lm_immediate.h"

#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "lm/camera/lm_camera.h"
#include "lm/context/lm_context.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_lib.h"
#include "lm/core/lm_pool.h"
#include "lm/state/lm_render_state.h"
#include "platform/kernel/threads.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Also the start value of g_renderThread: while it stands, LM_immBegin skips its thread test.
constexpr uint32_t kAnyThread = 0xFFFFFFFF;
// The device draws no batch whose end reaches this vertex (16-bit vertex indices).
constexpr uint32_t kVertexLimit = 65535;

// Node of the draw list. Nodes 0 and 1 of the array are the head and tail sentinels; their null
// batch is what stops the drawing loop.
struct ImmSortNode {
    int32_t key;
    LM_ImmBatch* batch;
    ImmSortNode* next;
    ImmSortNode* prev;
};

// Write positions inside the locked range. Each attribute has its own cursor and moves one stride
// per write, so the attributes of a vertex may come in any order. An attribute that is left out
// falls behind: two positions and one colour leave the second vertex's colour as whatever the
// buffer held.
struct ImmCursors {
    unsigned char* position;
    unsigned char* normal;
    unsigned char* colour;
    unsigned char* texCoord[LM_IMM_MAX_TEXCOORD_SETS];
    unsigned char* start;  // where the batch's writing began
    unsigned char* end;    // the end of the batch's locked range
    uint32_t stride;
    LM_ImmBatch* batch;
    int open;
};

LM_ImmSet g_sets[2] = {};
// Which of the two temporary buffers is being filled and drawn; LM_immFlip toggles it. bufferOf
// reads it, so a temporary batch has to be closed and drawn before the flip.
uint32_t g_bufferIndex = 0;
// The set whose records LM_immTakeRecord, LM_immReleaseRecord and LM_immResetRecords work on.
// LM_immBegin sets it from its argument, LM_immFlip sets it to 1.
uint32_t g_currentSet = 0;
ImmCursors g_cursors = {};
// Written by LM_immColor alone; LM_immColor3 and LM_immColorPacked leave it as it was.
uint32_t g_lastColour = 0;
// One message for a run of refused writes; after the next open or close of a batch a refusal is
// reported again.
bool g_writeRefusalReported = false;

ImmSortNode* g_sortNodes = nullptr;
uint32_t g_sortCapacity = 0;  // nodes, sentinels included
uint32_t g_sortUsed = 0;
// Next node to draw. Null until a list is built; it rests on the tail sentinel once everything has
// been drawn. It points into g_sortNodes, so it must be dropped before that array is replaced.
ImmSortNode* g_drawCursor = nullptr;
LM_Camera* g_sortCamera = nullptr;
int g_sortCameraApplied = 0;

// Starts at 0, so LM_immBegin answers null until LM_setImmEnabled turns drawing on. Persistent
// batches do not look at it.
uint32_t g_enabled = 0;
uint32_t g_renderThread = kAnyThread;
uint32_t g_debugDepth = 1;
float g_debugColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The context whose sorted batches were drawn onto the screen since the last flip (-2: none).
int32_t g_screenLayersDrawnFor = -2;
constexpr uint32_t kOverlayBlendMode = 8;

// Persistent line batches: 0 holds 3D lines with the depth test, 1 holds 3D lines without it, 2
// holds 2D lines. The counts and capacities below are in lines, not vertices.
LM_ImmBatch* g_debugLines[3] = {};
uint32_t g_debugLineCount[3] = {};
uint32_t g_debugLineCapacity[3] = {};

// Rounds up to a multiple of the stride, because drawing addresses a batch by vertex number and
// not by byte. With a 16-byte stride, 72 becomes (72 + 15) / 16 * 16 = 80, which is vertex 5. A
// step of 0 returns the value unchanged.
uint32_t roundToStride(uint32_t value, uint32_t step) {
    return step ? (value + step - 1) / step * step : value;
}

void releaseBuffer(IDirect3DVertexBuffer9*& buffer) {
    if (buffer) buffer->Release();
    buffer = nullptr;
}

// Null without a device or when creation fails. The buffer is made with FVF 0 because batches of
// different layouts share it; drawBatch sets the format per draw. Being in system memory, it is
// not lost with the device and needs no remaking after a reset.
IDirect3DVertexBuffer9* createBuffer(uint32_t bytes) {
    IDirect3DDevice9* device = LM_getDevice();
    IDirect3DVertexBuffer9* buffer = nullptr;
    if (!device || device->CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_SYSTEMMEM,
                                              &buffer, nullptr) != D3D_OK) {
        return nullptr;
    }
    return buffer;
}

// Stride and FVF code of the batch from its vertex flags and texture-coordinate sets.
void layoutBatch(LM_ImmBatch* batch) {
    if (batch->texCoordSets > LM_IMM_MAX_TEXCOORD_SETS) {
        DEBUG_abortPrintf("Fixed-function immediate mode drawing supports no more than %d texture coordinates\n",
                          LM_IMM_MAX_TEXCOORD_SETS);
    }
    // For example, a normal and two coordinate sets give 24 + 4 + 16 = 44 bytes. The vertex order
    // is position, normal, diffuse colour, coordinates, as the FVF code demands, and openCursors
    // places its cursors by the same order; a change to one has to be made in all three places.
    batch->stride = LM_immVertexBytes(1, batch->texCoordSets, batch->vertexFlags);
    batch->fvf = ((batch->vertexFlags & LM_IMM_NORMAL) ? (D3DFVF_XYZ | D3DFVF_NORMAL) : D3DFVF_XYZ) | D3DFVF_DIFFUSE |
                 (batch->texCoordSets << D3DFVF_TEXCOUNT_SHIFT);
}

// Sets the fields shared by temporary and persistent batches. The batch starts out temporary,
// visible, empty and owned by the current context; callers change what differs afterwards.
void fillBatch(LM_ImmBatch* batch, uint32_t kind, uint32_t pass, uint32_t capacity, uint32_t texCoordSets, int32_t key,
               LM_Camera* camera, uint32_t set, uint32_t vertexFlags) {
    batch->set = set;
    batch->pass = pass;
    batch->capacity = capacity;
    batch->kind = kind;
    batch->vertexCount = 0;
    batch->primitiveCount = 0;
    batch->persistent = 0;
    batch->showOnce = 0;
    batch->visible = 1;
    batch->contextId = LMCONTEXT_getCurrentId();
    batch->reserved = 0;
    batch->key = key;
    batch->camera = camera;
    batch->vertexFlags = vertexFlags;
    batch->texCoordSets = texCoordSets;
    batch->prev = nullptr;
    batch->next = nullptr;
    // Has to come before the size, which is computed from the stride found here.
    layoutBatch(batch);
    batch->size = batch->stride * capacity;
}

// First fit over a list ordered by offset; links the batch in and sets its offset. 0 when the
// buffer has no room for it.
int LM_immFindRoom(LM_ImmBatch*& first, LM_ImmBatch*& last, uint32_t bufferSize, LM_ImmBatch* batch) {
    const uint32_t size = batch->size;
    // The comparison is strict: a batch exactly as large as the buffer is refused.
    if (!first) {
        if (size >= bufferSize) return 0;
        batch->offset = 0;
        batch->prev = batch->next = nullptr;
        first = last = batch;
        return 1;
    }
    // Room in front of the first batch. Offset 0 is a multiple of any stride, so nothing is
    // rounded here.
    if (first->offset >= size) {
        batch->offset = 0;
        batch->prev = nullptr;
        batch->next = first;
        first->prev = batch;
        first = batch;
        return 1;
    }
    for (LM_ImmBatch* at = first; at->next; at = at->next) {
        // The gap is measured from the rounded start, since rounding can use up bytes of it. The
        // new batch is linked between its neighbours, which keeps the list ordered by offset as
        // the next search needs.
        const uint32_t start = roundToStride(at->offset + at->size, batch->stride);
        if (start + size <= at->next->offset) {
            batch->offset = start;
            batch->prev = at;
            batch->next = at->next;
            at->next->prev = batch;
            at->next = batch;
            return 1;
        }
    }
    const uint32_t end = last->offset + last->size;
    // Example: the last batch ends at byte 72 and a 64-byte batch with a 16-byte stride comes in.
    // Its start rounds to 80 and its end is 144. In a 140-byte buffer the unrounded sum, 136,
    // would pass, and only the rounded check refuses it.
    const uint32_t start = roundToStride(end, batch->stride);
    // The rounded start is checked as well, so that a batch never runs past the buffer's end.
    if (end + size >= bufferSize || start + size > bufferSize) return 0;
    batch->offset = start;
    batch->prev = last;
    batch->next = nullptr;
    last->next = batch;
    last = batch;
    return 1;
}

// Takes the batch out of its list and so frees its byte range for LM_immFindRoom. The ends move
// only when they really are this batch, so a batch that is in no list changes nothing. Call it
// before the record is freed or reused.
void unlinkBatch(LM_ImmBatch*& first, LM_ImmBatch*& last, LM_ImmBatch* batch) {
    if (batch->prev) {
        batch->prev->next = batch->next;
    } else if (first == batch) {
        first = batch->next;
    }
    if (batch->next) {
        batch->next->prev = batch->prev;
    } else if (last == batch) {
        last = batch->prev;
    }
    batch->prev = batch->next = nullptr;
}

// Depends on the persistent flag, so that flag has to be set before the batch is locked.
IDirect3DVertexBuffer9* bufferOf(const LM_ImmBatch* batch) {
    const LM_ImmSet& set = g_sets[batch->set];
    return batch->persistent ? set.persistentBuffer : set.temporary[g_bufferIndex];
}

// Locks the batch's range from vertex firstVertex on and points the cursors at it. A batch left
// open gives its lock back first (what was written to it is not counted), so that re-locking the
// batch just made, or opening another over it, never leaves a buffer locked.
int openCursors(LM_ImmBatch* batch, uint32_t firstVertex) {
    if (g_cursors.open) {
        bufferOf(g_cursors.batch)->Unlock();
        g_cursors.open = 0;
    }
    IDirect3DVertexBuffer9* buffer = bufferOf(batch);
    void* data = nullptr;
    // The whole range is locked even for an append; only the cursors start further in. NOOVERWRITE
    // promises Direct3D that vertices already in use by earlier draws are left alone. On failure
    // no batch is open, and callers test for that.
    if (!buffer || buffer->Lock(batch->offset, batch->size, &data, D3DLOCK_NOOVERWRITE) != D3D_OK) return 0;
    unsigned char* base = static_cast<unsigned char*>(data) + firstVertex * batch->stride;
    const uint32_t positionBytes = (batch->vertexFlags & LM_IMM_NORMAL) ? 24 : 12;
    g_cursors.position = base;
    g_cursors.normal = base + 12;
    g_cursors.colour = base + positionBytes;
    for (uint32_t i = 0; i < LM_IMM_MAX_TEXCOORD_SETS; ++i) g_cursors.texCoord[i] = base + positionBytes + 4 + 8 * i;
    g_cursors.start = base;
    // Measured from the start of the range and not from base, so an append cannot run past the
    // capacity the batch was made with.
    g_cursors.end = static_cast<unsigned char*>(data) + batch->size;
    g_cursors.stride = batch->stride;
    g_cursors.batch = batch;
    g_cursors.open = 1;
    g_writeRefusalReported = false;
    return 1;
}

// Whether `bytes` may be written at the cursor: a batch is open for writing (a persistent batch
// only between its lock and unlock) and the value lies within the vertices it was made for.
bool writable(const unsigned char* cursor, size_t bytes) {
    if (g_cursors.open && cursor && cursor + bytes <= g_cursors.end) return true;
    if (!g_writeRefusalReported) {
        g_writeRefusalReported = true;
        if (!g_cursors.open) {
            DEBUG_printf("[LM] Immediate-mode vertex written with no batch open for writing: refused\n");
        } else {
            DEBUG_printf("[LM] Immediate-mode vertex written past the %u vertices of its batch: refused\n",
                         g_cursors.batch->capacity);
        }
    }
    return false;
}

// Copies one attribute and steps its cursor to the same attribute of the next vertex. A refused
// write leaves the cursor where it is, so it is not counted when the batch closes.
void writeFloats(unsigned char*& cursor, const float* values, int count) {
    const size_t bytes = sizeof(float) * static_cast<size_t>(count);
    if (!writable(cursor, bytes)) return;
    std::memcpy(cursor, values, bytes);
    cursor += g_cursors.stride;
}

// Snapshot of the current render state into the batch. LM_immEnd takes it at the close, so state
// set between begin and end applies to the whole batch, and state set later does not touch it.
void copyState(LM_ImmBatch* batch) {
    std::memcpy(static_cast<void*>(&batch->state), LMRS_get(), LMRS_COPIED_SIZE);
}

// Shared by both persistent creates. The record is a separate allocation, which
// LM_immFreePersistent gives back. Null when memory or buffer room runs out or the lock fails,
// with the earlier steps undone in each case.
LM_ImmBatch* createPersistent(uint32_t kind, uint32_t pass, uint32_t capacity, uint32_t texCoordSets, int32_t key,
                              uint32_t vertexFlags, uint32_t set) {
    LM_ImmSet& s = g_sets[set & 1];
    auto* batch = static_cast<LM_ImmBatch*>(LM_alloc(sizeof(LM_ImmBatch), LM_alignCode(16) | MEM_ZERO));
    if (!batch) return nullptr;
    fillBatch(batch, kind, pass, capacity, texCoordSets, key, nullptr, set & 1, vertexFlags);
    batch->recordSize = sizeof(LM_ImmBatch);
    // Must be set before openCursors: bufferOf would otherwise lock the temporary buffer.
    batch->persistent = 1;
    // A persistent batch written only through lock and unlock never passes a close, so it takes
    // the state in force now rather than drawing with an empty record.
    copyState(batch);
    if (!s.persistentBuffer || !LM_immFindRoom(s.persistentFirst, s.persistentLast, s.persistentSize, batch)) {
        MEM_freeMemory(batch);
        return nullptr;
    }
    ++s.persistentCount;
    // Made as LM_immBegin makes a batch: open, its cursors at its first vertex, until a close
    // (which counts the vertices and takes the state) or an unlock.
    if (!openCursors(batch, 0)) {
        unlinkBatch(s.persistentFirst, s.persistentLast, batch);
        --s.persistentCount;
        MEM_freeMemory(batch);
        return nullptr;
    }
    return batch;
}

// Sets target and matrices for the sorted list. Without a camera the view and projection are
// identity, so vertices are taken as clip-space positions and the render target stays as it was.
void applySortCamera() {
    LM_RenderState* state = LMRS_get();
    if (g_sortCamera) {
        LMRS_setRenderTarget(g_sortCamera->target, g_sortCamera->viewport, g_sortCamera);
        LMRS_setMatrix(LMRS_VIEW, &g_sortCamera->view, 0);
        LMRS_setMatrix(LMRS_PROJECTION, LMCAMERA_getProjection(g_sortCamera), 0);
    } else {
        LMRS_setMatrix(LMRS_VIEW, &state->identity, 0);
        LMRS_setMatrix(LMRS_PROJECTION, &state->identity, 0);
    }
    LMRS_setMatrix(LMRS_WORLD, &state->identity, 0);
}

void drawBatch(LM_ImmBatch* batch) {
    IDirect3DDevice9* device = LM_getDevice();
    if (!device) return;
    LMRS_applyPass(&batch->state);
    LMRS_setStream(0, bufferOf(batch), batch->stride);
    LMRS_setVertexShader(nullptr);
    LMRS_setFVF(batch->fvf);
    // Exact division, because LM_immFindRoom placed the batch on a multiple of its own stride.
    const uint32_t start = batch->offset / batch->stride;
    if (start + batch->vertexCount < kVertexLimit) {
        // The kinds are numbered one below D3DPRIMITIVETYPE, where D3DPT_POINTLIST is 1. Adding or
        // reordering kinds has to keep that offset.
        device->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(batch->kind + 1), start, batch->primitiveCount);
    }
    // A show-once batch hides itself after its turn, even if the vertex limit kept it from being
    // drawn; its owner makes it visible again for the next showing.
    if (batch->showOnce) batch->visible = 0;
}

// Makes room for that many nodes, the two sentinels included. Old nodes are not copied, so this is
// only for a list about to be rebuilt. On failure the old array and capacity stay in place.
int growSortList(uint32_t nodes) {
    if (nodes <= g_sortCapacity) return 1;
    auto* grown = static_cast<ImmSortNode*>(LM_alloc(sizeof(ImmSortNode) * nodes, LM_alignCode(8) | MEM_ZERO));
    if (!grown) return 0;
    if (g_sortNodes) MEM_freeMemory(g_sortNodes);
    g_sortNodes = grown;
    g_sortCapacity = nodes;
    return 1;
}

// Among equal keys the later insert goes first.
void insertSorted(LM_ImmBatch* batch) {
    // There is no bounds check here: LM_immBuildSortList has sized the array for all candidates
    // plus the sentinels.
    ImmSortNode* node = &g_sortNodes[g_sortUsed++];
    node->key = batch->key;
    node->batch = batch;
    // Walks from the front to the first key that is not smaller. Inserting keys 5, 3, 5 gives 3,
    // then the second 5, then the first 5. The tail's INT_MAX key ends the walk for any batch key,
    // INT_MAX itself included.
    ImmSortNode* at = g_sortNodes[0].next;
    while (at->key < batch->key) at = at->next;
    node->next = at;
    node->prev = at->prev;
    at->prev->next = node;
    at->prev = node;
}

// Admits batches for the sorted list: context -1 belongs to all contexts, hidden or empty batches
// are left out, and pass 1 batches wait for LM_immDrawCameraPass.
bool sortable(const LM_ImmBatch* batch, int32_t contextId) {
    return (batch->contextId == -1 || batch->contextId == contextId) && batch->visible && batch->primitiveCount &&
           batch->pass == 0;
}

void setColourBytes(uint32_t argb) {
    if (!writable(g_cursors.colour, 4)) return;
    std::memcpy(g_cursors.colour, &argb, 4);
    g_cursors.colour += g_cursors.stride;
}

// A debug drawer's batch: record state reset, the depth test from the debug switch.
int beginDebugBatch(uint32_t kind, uint32_t pass, uint32_t vertices, LM_Camera* camera) {
    LM_resetStateCache();
    LM_RenderState* state = LMRS_get();
    if (g_debugDepth) {
        state->flags |= LMRS_FLAG_ZTEST;
    } else {
        state->flags &= ~LMRS_FLAG_ZTEST;
    }
    return LM_immBegin(kind, pass, vertices, 0, 0, static_cast<int32_t>(LM_IMM_DEBUG_KEY), camera, 1) != nullptr;
}

int beginDebugBatch(uint32_t vertices) {
    return beginDebugBatch(LM_IMM_LINES, 0, vertices, nullptr);
}

void debugVertex(float x, float y, float z) {
    LM_immVertex3(x, y, z);
    LM_immColor(g_debugColour[0], g_debugColour[1], g_debugColour[2], g_debugColour[3]);
}

// Appends one line to a persistent debug batch by re-locking it after its last vertex. A missing
// batch, a full one or a failed lock drops the line silently and leaves the count alone.
void addLine(int which, float ax, float ay, float az, float bx, float by, float bz, uint32_t colourA,
             uint32_t colourB) {
    LM_ImmBatch* batch = g_debugLines[which];
    if (!batch || g_debugLineCount[which] + 1 >= g_debugLineCapacity[which]) return;
    LM_immLock(batch, 1);
    if (!g_cursors.open) return;
    LM_immVertex3(ax, ay, az);
    LM_immColorPacked(colourA);
    LM_immVertex3(bx, by, bz);
    LM_immColorPacked(colourB);
    // Adds the two new vertices to the batch's count. LM_immEnd would not do here: it sets the
    // count from this lock alone and would lose the earlier lines.
    LM_immUnlock();
    ++g_debugLineCount[which];
}

// Matches the order in which LM_createDebugLines makes the batches: 0 tests depth, 1 does not.
int chosen3DBatch() {
    return g_debugDepth ? 0 : 1;
}

// The twelve edges of an axis-aligned box as pairs of corner indices (bit 0 x, bit 1 y, bit 2 z).
constexpr int kBoxEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                  {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Example: index 5 is binary 101, giving max x, min y and max z.
D3DXVECTOR3 boxCorner(const D3DXVECTOR3* min, const D3DXVECTOR3* max, int index) {
    D3DXVECTOR3 corner;
    corner.x = (index & 1) ? max->x : min->x;
    corner.y = (index & 2) ? max->y : min->y;
    corner.z = (index & 4) ? max->z : min->z;
    return corner;
}

// Writes 12 edges of two vertices, so the open line batch needs room for 24.
void writeBoxEdges(const D3DXVECTOR3* min, const D3DXVECTOR3* max) {
    for (const auto& edge : kBoxEdges) {
        for (int end : edge) {
            const D3DXVECTOR3 p = boxCorner(min, max, end);
            debugVertex(p.x, p.y, p.z);
        }
    }
}

constexpr int kCircleSegments = 16;
// A sixteenth of a full turn, matching the 16 segments; the two constants have to change together.
constexpr float kCircleStep = 3.14159265358979f / 8.0f;

}  // namespace

// --- Life ------------------------------------------------------------------------------------

void LM_immInit(uint32_t records0, uint32_t temporaryBytes0, uint32_t persistentBytes0, uint32_t records1,
                uint32_t temporaryBytes1, uint32_t persistentBytes1, uint32_t sortCapacity) {
    const uint32_t records[2] = {records0, records1};
    const uint32_t temporary[2] = {temporaryBytes0, temporaryBytes1};
    const uint32_t persistent[2] = {persistentBytes0, persistentBytes1};
    for (int i = 0; i < 2; ++i) {
        LM_ImmSet& set = g_sets[i];
        set = LM_ImmSet{};
        if (temporary[i]) {
            // The caller's figure covers both temporary buffers, so one frame can fill only half
            // of it.
            const uint32_t half = temporary[i] / 2;
            set.temporary[0] = createBuffer(half);
            if (!set.temporary[0])
                DEBUG_abortPrintf("Cannot create vertex buffer 1 for temporary immediate mode drawing");
            set.temporary[1] = createBuffer(half);
            if (!set.temporary[1])
                DEBUG_abortPrintf("Cannot create vertex buffer 2 for temporary immediate mode drawing");
            set.temporarySize[0] = set.temporarySize[1] = half;
        }
        if (persistent[i]) {
            set.persistentBuffer = createBuffer(persistent[i]);
            if (!set.persistentBuffer) {
                DEBUG_abortPrintf("Cannot create vertex buffer for persistent immediate mode drawing");
            }
            set.persistentSize = persistent[i];
        }
        set.recordCapacity = records[i];
        if (records[i]) {
            set.records =
                static_cast<LM_ImmBatch*>(LM_alloc(sizeof(LM_ImmBatch) * records[i], LM_alignCode(16) | MEM_ZERO));
            // With no records the capacity must read 0, so that LM_immTakeRecord refuses rather
            // than handing out an address from a null array.
            if (!set.records) set.recordCapacity = 0;
        }
    }
    g_sortNodes = nullptr;
    g_sortCapacity = 0;
    // Two extra nodes for the sentinels. A failure here is not final: LM_immBuildSortList asks
    // again with the size it needs.
    growSortList(sortCapacity + 2);
    g_sortUsed = 0;
    g_drawCursor = nullptr;
    g_cursors = ImmCursors{};
}

void LM_immShutdown() {
    for (LM_ImmSet& set : g_sets) {
        releaseBuffer(set.temporary[0]);
        releaseBuffer(set.temporary[1]);
        releaseBuffer(set.persistentBuffer);
        if (set.records) MEM_freeMemory(set.records);
        set = LM_ImmSet{};
    }
    if (g_sortNodes) MEM_freeMemory(g_sortNodes);
    g_sortNodes = nullptr;
    g_sortCapacity = 0;
    g_sortUsed = 0;
    g_drawCursor = nullptr;
    g_cursors = ImmCursors{};
    for (int i = 0; i < 3; ++i) {
        g_debugLines[i] = nullptr;
        g_debugLineCount[i] = g_debugLineCapacity[i] = 0;
    }
}

// Ends the frame for temporary batches: switches to the other buffer, empties its lists and makes
// the records available again. The lists of the buffer just left still point at records that will
// be reused; they are not read again before the flip that returns to that buffer clears them.
// Pointers from LM_immBegin are dead after this call.
void LM_immFlip() {
    g_bufferIndex ^= 1;
    g_screenLayersDrawnFor = -2;
    for (LM_ImmSet& set : g_sets) {
        set.temporaryFirst[g_bufferIndex] = nullptr;
        set.temporaryLast[g_bufferIndex] = nullptr;
        set.recordsInUse = 0;
    }
    g_currentSet = 1;
}

LM_ImmSet* LM_immGetSet(uint32_t set) {
    return &g_sets[set & 1];
}

uint32_t LM_immGetBufferIndex() {
    return g_bufferIndex;
}

// --- Batches ---------------------------------------------------------------------------------

LM_ImmBatch* LM_immBegin(uint32_t kind, uint32_t pass, uint32_t capacity, uint32_t texCoordSets, uint32_t, int32_t key,
                         LM_Camera* camera, uint32_t set, uint32_t vertexFlags) {
    if (!g_enabled) return nullptr;
    if (g_renderThread != kAnyThread && GetCurrentThreadId() != g_renderThread) return nullptr;
    set &= 1;
    // Set before the record is taken, because the record functions work on the current set.
    g_currentSet = set;
    LM_ImmBatch* batch = LM_immTakeRecord();
    if (!batch) return nullptr;
    fillBatch(batch, kind, pass, capacity, texCoordSets, key, camera, set, vertexFlags);
    batch->recordSize = 0;
    LM_ImmSet& s = g_sets[set];
    if (!s.temporary[g_bufferIndex] || !LM_immFindRoom(s.temporaryFirst[g_bufferIndex], s.temporaryLast[g_bufferIndex],
                                                       s.temporarySize[g_bufferIndex], batch)) {
        // The record functions work as a stack, so this returns exactly the record taken above.
        LM_immReleaseRecord();
        return nullptr;
    }
    if (!openCursors(batch, 0)) {
        unlinkBatch(s.temporaryFirst[g_bufferIndex], s.temporaryLast[g_bufferIndex], batch);
        LM_immReleaseRecord();
        return nullptr;
    }
    return batch;
}

// Closes the open batch, counts its vertices and takes the current render state. Only positions
// are counted, and the count is set rather than added to, so a batch locked for append has to be
// closed with LM_immUnlock.
void LM_immEnd() {
    if (!g_cursors.open) return;
    LM_ImmBatch* batch = g_cursors.batch;
    bufferOf(batch)->Unlock();
    batch->vertexCount = static_cast<uint32_t>(g_cursors.position - g_cursors.start) / batch->stride;
    copyState(batch);
    // Needs the vertex count from above. Vertices that do not complete a primitive are not drawn.
    batch->primitiveCount = LM_immPrimitiveCount(batch->kind, batch->vertexCount);
    g_cursors.open = 0;
    g_writeRefusalReported = false;
}

void LM_immVertex3(float x, float y, float z) {
    const float v[3] = {x, y, z};
    writeFloats(g_cursors.position, v, 3);
}

// Uses depth 1, the far end of the 0 to 1 range when the matrices are identity.
void LM_immVertex2(float x, float y) {
    LM_immVertex3(x, y, 1.0f);
}

void LM_immNormal(float x, float y, float z) {
    const float v[3] = {x, y, z};
    writeFloats(g_cursors.normal, v, 3);
}

// Packs to the A, R, G, B byte order of D3DCOLOR. Fractions are cut off: 0.5 * 255 = 127.5 becomes
// 127, so red 1, green 0.5, blue 0, alpha 1 give 0xFFFF7F00.
uint32_t LM_immPackColour(float r, float g, float b, float a) {
    // A channel past 0..1 (or not a number) has no byte of its own: it is held to the nearer end,
    // where a wrapped byte would show another colour and a huge one has no int to become.
    const auto byte = [](float value) {
        const float scaled = value * 255.0f;
        // Written as a negated comparison so that NaN, for which every comparison is false, also
        // ends up as 0.
        if (!(scaled > 0.0f)) return 0u;
        if (scaled >= 255.0f) return 255u;
        return static_cast<uint32_t>(scaled);
    };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

void LM_immColor(float r, float g, float b, float a) {
    g_lastColour = LM_immPackColour(r, g, b, a);
    setColourBytes(g_lastColour);
}

void LM_immColor3(float r, float g, float b) {
    setColourBytes((LM_immPackColour(r, g, b, 0.0f) & 0xFFFFFF) | 0xFF000000u);
}

void LM_immColorPacked(uint32_t argb) {
    setColourBytes(argb);
}

// Writes all of the vertices or none: the span up to the end of the last one is checked first.
// Answers the number written, 0 when refused.
uint32_t LM_immWriteVertices(const LM_ImmVertex* vertices, uint32_t count) {
    if (count == 0) return 0;
    const size_t span = static_cast<size_t>(count - 1) * g_cursors.stride + sizeof(LM_ImmVertex);
    if (!g_cursors.open || !writable(g_cursors.position, span)) return 0;
    const LM_ImmBatch* batch = g_cursors.batch;
    // The single copy is right only if the batch's layout equals LM_ImmVertex and position, colour
    // and first coordinates stand at the same vertex. Had a colour been left out earlier, its
    // cursor would lag and the slower loop below would be needed.
    if (g_cursors.stride == sizeof(LM_ImmVertex) && (batch->vertexFlags & LM_IMM_NORMAL) == 0 &&
        batch->texCoordSets >= 1 && g_cursors.colour == g_cursors.position + 12 &&
        g_cursors.texCoord[0] == g_cursors.position + 16) {
        // The batch's own layout: one copy.
        std::memcpy(g_cursors.position, vertices, sizeof(LM_ImmVertex) * count);
        const size_t bytes = static_cast<size_t>(count) * g_cursors.stride;
        g_cursors.position += bytes;
        g_cursors.colour += bytes;
        // All cursors move on together, used or not, so that single-attribute writes can follow
        // the block copy.
        for (unsigned char*& t : g_cursors.texCoord) t += bytes;
        g_cursors.normal += bytes;
        return count;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const LM_ImmVertex& v = vertices[i];
        LM_immVertex3(v.position.x, v.position.y, v.position.z);
        LM_immColorPacked(v.argb);
        LM_immTexCoord(0, v.u, v.v);
    }
    return count;
}

void LM_immTexCoord(uint32_t set, float u, float v) {
    if (set >= LM_IMM_MAX_TEXCOORD_SETS) return;
    const float uv[2] = {u, v};
    writeFloats(g_cursors.texCoord[set], uv, 2);
}

uint32_t LM_immGetLastColour() {
    return g_lastColour;
}

LM_ImmBatch* LM_immCreatePersistent(uint32_t kind, uint32_t pass, uint32_t capacity, uint32_t texCoordSets, uint32_t,
                                    int32_t key, uint32_t vertexFlags, uint32_t set) {
    return createPersistent(kind, pass, capacity, texCoordSets, key, vertexFlags, set);
}

// Like LM_immCreatePersistent, but the batch starts hidden, and each time its owner makes it
// visible it is shown by one draw only.
LM_ImmBatch* LM_immCreatePersistentOnce(uint32_t kind, uint32_t pass, uint32_t capacity, uint32_t texCoordSets,
                                        uint32_t, int32_t key, uint32_t vertexFlags, uint32_t set) {
    LM_ImmBatch* batch = createPersistent(kind, pass, capacity, texCoordSets, key, vertexFlags, set);
    if (batch) {
        batch->showOnce = 1;
        batch->visible = 0;
    }
    return batch;
}

// Closes, unlinks and frees the batch; the caller's pointer is dead afterwards. Sort nodes hold
// plain pointers, so a batch must not be freed between building the list and drawing past it.
void LM_immFreePersistent(LM_ImmBatch* batch) {
    if (!batch) return;
    if (g_cursors.open && g_cursors.batch == batch) {
        bufferOf(batch)->Unlock();
        g_cursors.open = 0;
    }
    LM_ImmSet& set = g_sets[batch->set];
    unlinkBatch(set.persistentFirst, set.persistentLast, batch);
    // The test keeps a count already zeroed by LM_immShutdown from wrapping round;
    // LM_immBuildSortList sizes its array from this number.
    if (set.persistentCount) --set.persistentCount;
    for (int i = 0; i < 3; ++i) {
        // Drops the debug drawers' own reference, so that addLine finds no batch instead of a
        // freed one.
        if (g_debugLines[i] == batch) g_debugLines[i] = nullptr;
    }
    MEM_freeMemory(batch);
}

// Reopens a batch for writing, from its first vertex or, with append, after its last. Without
// append the old vertices are forgotten even if the lock then fails.
void LM_immLock(LM_ImmBatch* batch, int append) {
    if (!batch) return;
    if (!append) batch->vertexCount = 0;
    openCursors(batch, append ? batch->vertexCount : 0);
}

// Closes the batch and adds what was written since the lock to its count. Render state is not
// taken, so the batch keeps the state of its creation or its last LM_immEnd.
void LM_immUnlock() {
    if (!g_cursors.open) return;
    LM_ImmBatch* batch = g_cursors.batch;
    bufferOf(batch)->Unlock();
    const uint32_t positionBytes = (batch->vertexFlags & LM_IMM_NORMAL) ? 24 : 12;
    // The attribute that got furthest decides the count, so rewriting only colours or coordinates
    // still counts vertices. With a 16-byte stride, two positions move the cursor 32 bytes, which
    // adds 2.
    ptrdiff_t advance = g_cursors.position - g_cursors.start;
    // Without normals the normal cursor starts where the colours are and means nothing, so it
    // counts as 0.
    const ptrdiff_t others[] = {(batch->vertexFlags & LM_IMM_NORMAL) ? g_cursors.normal - (g_cursors.start + 12) : 0,
                                g_cursors.colour - (g_cursors.start + positionBytes)};
    for (ptrdiff_t other : others) advance = other > advance ? other : advance;
    for (uint32_t i = 0; i < batch->texCoordSets; ++i) {
        const ptrdiff_t other = g_cursors.texCoord[i] - (g_cursors.start + positionBytes + 4 + 8 * i);
        advance = other > advance ? other : advance;
    }
    batch->vertexCount += static_cast<uint32_t>(advance) / batch->stride;
    batch->primitiveCount = LM_immPrimitiveCount(batch->kind, batch->vertexCount);
    g_cursors.open = 0;
    g_writeRefusalReported = false;
}

uint32_t LM_immVertexBytes(uint32_t count, uint32_t texCoordSets, uint32_t vertexFlags) {
    return count * (((vertexFlags & LM_IMM_NORMAL) ? 24u : 12u) + 4u + 8u * texCoordSets);
}

void LM_immResetRecords() {
    g_sets[g_currentSet].recordsInUse = 0;
}

void LM_immReleaseRecord() {
    LM_ImmSet& set = g_sets[g_currentSet];
    if (set.recordsInUse) --set.recordsInUse;
}

// Hands out the next record of the current set, cleared, or null when all are in use. The set owns
// it; callers never free it.
LM_ImmBatch* LM_immTakeRecord() {
    LM_ImmSet& set = g_sets[g_currentSet];
    if (set.recordsInUse >= set.recordCapacity) return nullptr;
    LM_ImmBatch* batch = &set.records[set.recordsInUse++];
    *batch = LM_ImmBatch{};
    return batch;
}

// Overrides the computed count, for instance to draw only part of a batch. The next LM_immEnd or
// LM_immUnlock computes it afresh.
void LM_immSetPrimitiveCount(LM_ImmBatch* batch, uint32_t count) {
    batch->primitiveCount = count;
}

uint32_t LM_immGetVertexCount(const LM_ImmBatch* batch) {
    return batch->vertexCount;
}

// Whole primitives in a run of vertices: 7 vertices make 3 lines, a strip of 6 lines, 2 triangles
// or a strip of 5. The strip cases test for short runs first, since the unsigned subtraction would
// wrap to a huge count.
uint32_t LM_immPrimitiveCount(uint32_t kind, uint32_t count) {
    switch (kind) {
        case LM_IMM_POINTS: return count;
        case LM_IMM_LINES: return count / 2;
        case LM_IMM_LINE_STRIP: return count ? count - 1 : 0;
        case LM_IMM_TRIANGLES: return count / 3;
        case LM_IMM_TRIANGLE_STRIP: return count >= 2 ? count - 2 : 0;
        default: return 0;
    }
}

// --- Drawing ---------------------------------------------------------------------------------

void LM_immBuildSortList(LM_Camera* camera) {
    // An upper bound: hidden, empty and foreign batches are counted too, which spares a second
    // test and guarantees insertSorted its room.
    uint32_t candidates = 0;
    for (LM_ImmSet& set : g_sets) {
        candidates += set.persistentCount;
        for (LM_ImmBatch* b = set.temporaryFirst[g_bufferIndex]; b; b = b->next) ++candidates;
    }
    g_sortUsed = 0;
    // Cleared before the array may be replaced; if growing fails, LM_immDrawSorted finds null and
    // draws nothing.
    g_drawCursor = nullptr;
    g_sortCamera = camera;
    g_sortCameraApplied = 0;
    if (!growSortList(candidates + 2)) return;
    ImmSortNode* head = &g_sortNodes[0];
    ImmSortNode* tail = &g_sortNodes[1];
    *head = ImmSortNode{INT_MIN, nullptr, tail, nullptr};
    *tail = ImmSortNode{INT_MAX, nullptr, nullptr, head};
    g_sortUsed = 2;
    const int32_t contextId = LMCONTEXT_getCurrentId();
    for (LM_ImmSet& set : g_sets) {
        for (LM_ImmBatch* b = set.persistentFirst; b; b = b->next) {
            if (sortable(b, contextId)) insertSorted(b);
        }
        for (LM_ImmBatch* b = set.temporaryFirst[g_bufferIndex]; b; b = b->next) {
            if (sortable(b, contextId)) insertSorted(b);
        }
    }
    g_drawCursor = head->next;
}

// Draws the batches with keys below the limit and stops there, so other drawing can be slotted
// between layers. With keys 3, 10 and 15, limit 10 draws only 3 and a following limit 20 draws 10
// and 15. Limits have to rise from call to call, as the cursor never goes back.
void LM_immDrawSorted(int32_t limit) {
    if (!g_drawCursor) return;
    // The camera is set up only when a batch is about to be drawn, and once per list, so an empty
    // layer costs no state changes.
    if (g_drawCursor->batch && g_drawCursor->key < limit && !g_sortCameraApplied) {
        applySortCamera();
        g_sortCameraApplied = 1;
    }
    while (g_drawCursor->batch && g_drawCursor->key < limit) {
        drawBatch(g_drawCursor->batch);
        g_drawCursor = g_drawCursor->next;
    }
}

// Draws a closed batch at once, outside the sorted list. Without a camera the view and projection
// in force are kept; the world matrix becomes identity either way.
void LM_immDrawBatchNow(LM_ImmBatch* batch, LM_Camera* camera) {
    LM_RenderState* state = LMRS_get();
    if (camera) {
        LMRS_setMatrix(LMRS_VIEW, &camera->view, 0);
        LMRS_setMatrix(LMRS_PROJECTION, LMCAMERA_getProjection(camera), 0);
    }
    LMRS_setMatrix(LMRS_WORLD, &state->identity, 0);
    drawBatch(batch);
}

// Draws the pass 1 batches meant for this camera; a batch with no camera is drawn for all of them.
// Keys are ignored: the order is set 0 before set 1, persistent before temporary, then by buffer
// offset. The context is not tested here.
void LM_immDrawCameraPass(LM_Camera* camera) {
    bool applied = false;
    for (LM_ImmSet& set : g_sets) {
        LM_ImmBatch* lists[2] = {set.persistentFirst, set.temporaryFirst[g_bufferIndex]};
        for (LM_ImmBatch* first : lists) {
            for (LM_ImmBatch* b = first; b; b = b->next) {
                if (b->pass != 1 || !b->visible || !b->primitiveCount) continue;
                if (b->camera && b->camera != camera) continue;
                if (!applied && camera) {
                    LMRS_setMatrix(LMRS_VIEW, &camera->view, 0);
                    LMRS_setMatrix(LMRS_PROJECTION, LMCAMERA_getProjection(camera), 0);
                }
                applied = true;
                drawBatch(b);
            }
        }
    }
}

void LM_immDrawScreenLayers() {
    LM_immBuildSortList(nullptr);
    // The limit is exclusive, so a batch with key INT_MAX would never be drawn.
    LM_immDrawSorted(INT_MAX);
    g_screenLayersDrawnFor = LMCONTEXT_getCurrentId();
}

// Finishes the frame: draws the sorted batches unless that has already happened for this context
// since the last flip, then empties the debug lines and flips. Debug lines therefore have to be
// added anew for each frame.
void LM_immDrawAllOnScreen() {
    if (g_screenLayersDrawnFor != LMCONTEXT_getCurrentId()) {
        LMRS_beginScene();
        LM_immDrawScreenLayers();
        LMRS_endScene();
    }
    LM_clearDebugLines();
    LM_immFlip();
}

void LM_immSetOverlayState() {
    // Through the setters: the record also stands for what the device holds, and a batch's copy
    // is only re-applied where it differs from it.
    LM_resetStateCache();
    LMRS_disableZ();
    LMRS_disableZWrite();
    LMRS_setAlphaRef(0);
    LMRS_setBlendMode(kOverlayBlendMode);
}

// Closes and draws the batch that is open now, then discards it. A persistent batch is freed by
// this, so its creator must not use the pointer again.
void LM_immDrawNow(LM_Camera* camera) {
    if (!g_cursors.open) return;
    LM_ImmBatch* batch = g_cursors.batch;
    // Read before drawing and again after it; the two kinds close differently, since only
    // LM_immUnlock keeps vertices from earlier locks.
    if (batch->persistent) {
        LM_immUnlock();
    } else {
        LM_immEnd();
    }
    LM_immDrawBatchNow(batch, camera);
    if (batch->persistent) {
        LM_immFreePersistent(batch);
    } else {
        LM_ImmSet& set = g_sets[batch->set];
        // Keeps the sorted list from drawing the batch a second time. Its record stays taken until
        // the records are reset or flipped.
        unlinkBatch(set.temporaryFirst[g_bufferIndex], set.temporaryLast[g_bufferIndex], batch);
    }
}

// --- Switches --------------------------------------------------------------------------------

void LM_setImmEnabled(uint32_t enabled) {
    g_enabled = enabled;
}

uint32_t LM_isImmEnabled() {
    return g_enabled;
}

int LM_isLibraryOpen() {
    return LMLIB_isOpen();
}

void LM_setRenderThread(uint32_t threadId) {
    g_renderThread = threadId;
}

void LM_setDebugDepthOff() {
    g_debugDepth = 0;
}

void LM_setDebugDepthOn() {
    g_debugDepth = 1;
}

uint32_t LM_getDebugDepth() {
    return g_debugDepth;
}

void LM_setDebugColour(float r, float g, float b) {
    g_debugColour[0] = r;
    g_debugColour[1] = g;
    g_debugColour[2] = b;
    g_debugColour[3] = 1.0f;
}

// Row vector times matrix, with the translation in the fourth row. The fourth column is ignored,
// so there is no perspective divide. The input is read into locals first, which lets out and point
// be the same vector.
void LM_transformPoint(D3DXVECTOR3* out, const D3DXVECTOR3* point, const D3DXMATRIX* m) {
    const float x = point->x, y = point->y, z = point->z;
    out->x = x * m->_11 + y * m->_21 + z * m->_31 + m->_41;
    out->y = x * m->_12 + y * m->_22 + z * m->_32 + m->_42;
    out->z = x * m->_13 + y * m->_23 + z * m->_33 + m->_43;
}

void LM_scaleVector(D3DXVECTOR3* out, const D3DXVECTOR3* v, float scale) {
    out->x = v->x * scale;
    out->y = v->y * scale;
    out->z = v->z * scale;
}

// --- Debug drawers ---------------------------------------------------------------------------

void LM_drawLine3D(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    if (!beginDebugBatch(2)) return;
    debugVertex(a->x, a->y, a->z);
    debugVertex(b->x, b->y, b->z);
    LM_immEnd();
}

void LM_drawCross3D(const D3DXVECTOR3* c, float h) {
    if (!beginDebugBatch(6)) return;
    debugVertex(c->x - h, c->y, c->z);
    debugVertex(c->x + h, c->y, c->z);
    debugVertex(c->x, c->y - h, c->z);
    debugVertex(c->x, c->y + h, c->z);
    debugVertex(c->x, c->y, c->z - h);
    debugVertex(c->x, c->y, c->z + h);
    LM_immEnd();
}

void LM_drawBox3D(const D3DXVECTOR3* min, const D3DXVECTOR3* max) {
    if (!beginDebugBatch(24)) return;
    writeBoxEdges(min, max);
    LM_immEnd();
}

// Corner bits pick x and y, giving the strip order (x0,y0), (x1,y0), (x0,y1), (x1,y1) and thus two
// triangles. As a pass 1 batch it is drawn by LM_immDrawCameraPass and not from the sorted list.
void LM_drawScreenQuad(float x0, float y0, float x1, float y1) {
    if (!beginDebugBatch(LM_IMM_TRIANGLE_STRIP, 1, 4, nullptr)) return;
    for (int corner = 0; corner < 4; ++corner) {
        LM_immVertex2((corner & 1) ? x1 : x0, (corner & 2) ? y1 : y0);
        LM_immColor(g_debugColour[0], g_debugColour[1], g_debugColour[2], g_debugColour[3]);
    }
    LM_immEnd();
}

void LM_drawBox3DUnder(LM_Camera* camera, const D3DXVECTOR3* min, const D3DXVECTOR3* max) {
    if (!beginDebugBatch(LM_IMM_LINES, 0, 24, camera)) return;
    writeBoxEdges(min, max);
    LM_immEnd();
}

void LM_drawCameraGizmo(const LM_Camera* camera, float size) {
    // 32 vertices for 16 lines: 3 axes, 4 steps of 3 lines around the frustum, and 1 line down the
    // middle. Any further line needs a larger capacity, or its vertices are refused.
    if (!beginDebugBatch(LM_IMM_LINES, 0, 32, nullptr)) return;
    const D3DXMATRIX& w = camera->world;
    const D3DXVECTOR3 eye(w._41, w._42, w._43);
    const auto line = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b, uint32_t argb) {
        LM_immVertex3(a.x, a.y, a.z);
        LM_immColorPacked(argb);
        LM_immVertex3(b.x, b.y, b.z);
        LM_immColorPacked(argb);
    };
    const float axes[3][3] = {{w._11, w._12, w._13}, {w._21, w._22, w._23}, {w._31, w._32, w._33}};
    const uint32_t axisColours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int i = 0; i < 3; ++i) {
        const D3DXVECTOR3 end(eye.x + axes[i][0] * size, eye.y + axes[i][1] * size, eye.z + axes[i][2] * size);
        line(eye, end, axisColours[i]);
    }
    const auto corner = [&](int i) {
        return D3DXVECTOR3(camera->corners[i][0], camera->corners[i][1], camera->corners[i][2]);
    };
    const uint32_t frame = LM_immPackColour(g_debugColour[0], g_debugColour[1], g_debugColour[2], g_debugColour[3]);
    D3DXVECTOR3 farMiddle(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i) {
        // Corners 0 to 3 are treated as one ring and 4 to 7 as the opposite one; the modulo closes
        // each ring, joining corner 3 to corner 0.
        line(eye, corner(4 + i), frame);
        line(corner(i), corner((i + 1) % 4), frame);
        line(corner(4 + i), corner(4 + (i + 1) % 4), frame);
        // A quarter of each of the four corners adds up to their average once the loop ends.
        farMiddle.x += 0.25f * camera->corners[4 + i][0];
        farMiddle.y += 0.25f * camera->corners[4 + i][1];
        farMiddle.z += 0.25f * camera->corners[4 + i][2];
    }
    line(eye, farMiddle, 0xFFFFFF00u);
    LM_immEnd();
}

void LM_drawCircle2D(float x, float y, float radius) {
    if (!beginDebugBatch(LM_IMM_LINES, 0, 2 * kCircleSegments, nullptr)) return;
    for (int i = 0; i < kCircleSegments; ++i) {
        // A line list shares no vertices, so the point between two segments is written twice;
        // hence 32 vertices for 16 segments.
        for (int end = i; end <= i + 1; ++end) {
            const float angle = static_cast<float>(end) * kCircleStep;
            LM_immVertex2(x + radius * std::cos(angle), y + radius * std::sin(angle));
            LM_immColor(g_debugColour[0], g_debugColour[1], g_debugColour[2], g_debugColour[3]);
        }
    }
    LM_immEnd();
}

// Builds two unit vectors across the normal and walks the circle in their plane. A zero normal
// falls back to the y axis. The 16 segments are separate LM_drawLine3D batches, so one circle
// takes 16 records.
void LM_drawCircle3D(const D3DXVECTOR3* centre, const D3DXVECTOR3* normal, float radius) {
    D3DXVECTOR3 n(0.0f, 1.0f, 0.0f);
    if (D3DXVec3Length(normal) > 0.0f) D3DXVec3Normalize(&n, normal);
    // Any direction across the normal starts the circle: a world axis well away from it.
    const D3DXVECTOR3 seed = std::fabs(n.x) < 0.9f ? D3DXVECTOR3(1.0f, 0.0f, 0.0f) : D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    D3DXVECTOR3 u, v;
    D3DXVec3Cross(&u, &seed, &n);
    D3DXVec3Normalize(&u, &u);
    D3DXVec3Cross(&v, &n, &u);
    const auto at = [&](int step) {
        const float angle = static_cast<float>(step) * kCircleStep;
        const float c = radius * std::cos(angle), s = radius * std::sin(angle);
        return D3DXVECTOR3(centre->x + u.x * c + v.x * s, centre->y + u.y * c + v.y * s, centre->z + u.z * c + v.z * s);
    };
    for (int i = 0; i < kCircleSegments; ++i) {
        const D3DXVECTOR3 a = at(i), b = at(i + 1);
        LM_drawLine3D(&a, &b);
    }
}

// --- Persistent debug lines ------------------------------------------------------------------

void LM_createDebugLines(uint32_t count) {
    for (int i = 0; i < 3; ++i) {
        LM_resetStateCache();
        if (i == 0) {
            LMRS_get()->flags |= LMRS_FLAG_ZTEST;
        } else {
            LMRS_get()->flags &= ~LMRS_FLAG_ZTEST;
        }
        g_debugLines[i] =
            LM_immCreatePersistent(LM_IMM_LINES, 0, 2 * count, 0, 0, static_cast<int32_t>(LM_IMM_DEBUG_KEY), 0, 1);
        // Closed empty, with the depth state just set: the adders re-lock it with append.
        if (g_debugLines[i]) LM_immEnd();
        g_debugLineCount[i] = 0;
        // A batch that could not be made gets capacity 0, and its lines are dropped.
        g_debugLineCapacity[i] = g_debugLines[i] ? count : 0;
    }
}

void LM_freeDebugLines() {
    for (int i = 0; i < 3; ++i) {
        if (g_debugLines[i]) LM_immFreePersistent(g_debugLines[i]);
        g_debugLines[i] = nullptr;
        g_debugLineCount[i] = g_debugLineCapacity[i] = 0;
    }
}

// Keeps the batches and their buffer space. The zero vertex count makes the next append start at
// the front, and the zero primitive count keeps the batch out of the sorted list.
void LM_clearDebugLines() {
    for (int i = 0; i < 3; ++i) {
        g_debugLineCount[i] = 0;
        if (g_debugLines[i]) g_debugLines[i]->vertexCount = g_debugLines[i]->primitiveCount = 0;
    }
}

// With -1 the lines are drawn whichever context is current.
void LM_setDebugLineContext(int32_t contextId) {
    for (LM_ImmBatch* batch : g_debugLines) {
        if (batch) batch->contextId = contextId;
    }
}

void LM_addDebugLine3D(const D3DXVECTOR3* a, const D3DXVECTOR3* b, uint32_t colourA, uint32_t colourB) {
    addLine(chosen3DBatch(), a->x, a->y, a->z, b->x, b->y, b->z, colourA, colourB);
}

void LM_addDebugLine2D(float ax, float ay, float bx, float by, uint32_t colourA, uint32_t colourB) {
    addLine(2, ax, ay, 1.0f, bx, by, 1.0f, colourA, colourB);
}

void LM_addDebugBox(const D3DXVECTOR3* min, const D3DXVECTOR3* max, uint32_t colour) {
    for (const auto& edge : kBoxEdges) {
        const D3DXVECTOR3 a = boxCorner(min, max, edge[0]);
        const D3DXVECTOR3 b = boxCorner(min, max, edge[1]);
        LM_addDebugLine3D(&a, &b, colour, colour);
    }
}

void LM_addDebugRect(float x0, float y0, float x1, float y1, uint32_t colour) {
    LM_addDebugLine2D(x0, y0, x1, y0, colour, colour);
    LM_addDebugLine2D(x1, y0, x1, y1, colour, colour);
    LM_addDebugLine2D(x1, y1, x0, y1, colour, colour);
    LM_addDebugLine2D(x0, y1, x0, y0, colour, colour);
}

// Draws n * n lines, so n = 8 already uses 64 of the batch's capacity. Only rings of latitude are
// drawn, with no meridians.
void LM_addDebugSphere(const D3DXVECTOR3* centre, float radius, uint32_t n, uint32_t colour) {
    if (!n) return;
    const float pi = 3.14159265358979f;
    // n latitude rings of n segments each.
    for (uint32_t ring = 0; ring < n; ++ring) {
        // Dividing by n + 1 leaves out the poles, where a ring would shrink to a point: n = 3 puts
        // rings at 45, 90 and 135 degrees from the top.
        const float theta = pi * static_cast<float>(ring + 1) / static_cast<float>(n + 1);
        const float ringRadius = radius * std::sin(theta);
        const float y = centre->y + radius * std::cos(theta);
        for (uint32_t segment = 0; segment < n; ++segment) {
            const float a0 = 2.0f * pi * static_cast<float>(segment) / static_cast<float>(n);
            const float a1 = 2.0f * pi * static_cast<float>(segment + 1) / static_cast<float>(n);
            const D3DXVECTOR3 a(centre->x + ringRadius * std::cos(a0), y, centre->z + ringRadius * std::sin(a0));
            const D3DXVECTOR3 b(centre->x + ringRadius * std::cos(a1), y, centre->z + ringRadius * std::sin(a1));
            LM_addDebugLine3D(&a, &b, colour, colour);
        }
    }
}

// Index 0 is the depth-tested 3D batch, 1 the untested one, 2 the 2D one. Null for any other index
// or when the batch was not made.
LM_ImmBatch* LM_getDebugLineBatch(int which) {
    return (which >= 0 && which < 3) ? g_debugLines[which] : nullptr;
}
