// Mesh decal records: the pool, the build spread over frames (one builder, a budget of source
// triangles a frame), the fade-in and growth of a built mesh, a cell's pass and the ground splat.
#include "base/maths/random.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "collide/vec3_ops.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/cells/cell_scene.h"
#include "game/collision/world_query.h"
#include "game/effects/decal_links.h"
#include "game/effects/decal_mesh.h"
#include "game/effects/decals.h"
#include "lm/core/lm_clock.h"
#include "lm/core/lm_lib.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_vdecl.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kMeshLift = 0.03f;      // the centre stands this far off the surface
constexpr float kMeshDrawLift = 0.01f;  // and the built vertices this far
constexpr uint32_t kMeshKindPosition = 0;
constexpr uint32_t kMeshKindColour = 4;
constexpr uint32_t kMeshColourSizeCode = 7;
constexpr uint32_t kMeshStrip = D3DPT_TRIANGLESTRIP;
constexpr float kMeshPi = 3.14159265f;

// A record is in one of two lists: the free list, linked through next alone, or the used list,
// linked both ways and counted by used. The vertex pool works inside vertexBlock, which is
// allocated and freed separately.
struct MeshPool {
    DECALMESH* records = nullptr;
    DECALMESH* freeHead = nullptr;
    DECALMESH* usedHead = nullptr;  // oldest
    DECALMESH* usedTail = nullptr;
    int32_t used = 0;
    void* vertexBlock = nullptr;
    MEM_POOL* vertexPool = nullptr;
};

MeshPool g_meshes;

// The one build in progress.
struct MeshBuilder {
    // Null when no build is running. Releasing a record or freeing its vertices clears it, so that
    // it cannot go on naming a recycled mesh.
    DECALMESH* mesh = nullptr;
    uint32_t frame = 0;     // the engine frame it last worked
    uint32_t ranFrame = 0;  // the frame of the last build step of any mesh
    // Needed because ranFrame starts at 0, which would otherwise read as a step already taken in
    // engine frame 0.
    bool ranOnce = false;   // a build step has run since the pool was made
    DECAL_BUILD buffers = {};
};

MeshBuilder g_meshBuild;

uint32_t meshFrame() {
    return LM_getFrameClock()->frame;
}

// Sends the cursor back to the model's first triangle. The shared build buffers are not touched
// here; DECALMESH_draw empties them when a mesh becomes the builder.
void meshStartOver(DECALMESH* mesh) {
    mesh->cursorPart = mesh->cursorSubMesh = mesh->cursorTriangle = 0;
    mesh->vertexCount = mesh->triangleCount = 0;
    // The colour sums belong to the pieces found so far, which go with them.
    mesh->age = mesh->brightness = 0.0f;
}

LM_Object* meshPart(const LM_Instance* model, uint32_t index) {
    // Index 0 is the part held directly by the instance, and index 1 is parts[0]. A null result is
    // skipped by DECALMESH_gather.
    if (index == 0) return model->firstPart;
    return model->parts != nullptr ? model->parts[index - 1] : nullptr;
}

// What a sub-mesh gives the build: its positions and colours, and its indices, locked for
// reading while the build looks at it.
struct MeshSource {
    // The data pointers here lead into locked buffers and are good only until meshUnlock.
    const uint8_t* positions = nullptr;
    uint32_t positionStride = 0;
    const uint8_t* colours = nullptr;
    uint32_t colourStride = 0;
    uint32_t vertexCount = 0;
    const uint16_t* indices = nullptr;
    uint32_t indexCount = 0;
    // Slot 0 belongs to the positions and slot 1 to the colours. If both elements are in one
    // stream, the same buffer is in both slots, locked twice and unlocked twice.
    IDirect3DVertexBuffer9* lockedVertices[2] = {};
    IDirect3DIndexBuffer9* lockedIndices = nullptr;
};

// Also serves a source that was opened halfway, since empty slots are passed over. The reset at
// the end drops the pointers into the unlocked memory.
void meshUnlock(MeshSource* source) {
    for (IDirect3DVertexBuffer9*& buffer : source->lockedVertices) {
        if (buffer != nullptr) buffer->Unlock();
        buffer = nullptr;
    }
    if (source->lockedIndices != nullptr) source->lockedIndices->Unlock();
    *source = MeshSource{};
}

// Finds the element of that kind in the batch's streams and locks its buffer for reading.
const uint8_t* meshLockElement(const LM_PBatch* batch, uint32_t kind, uint32_t* stride, uint32_t* vertices,
                               uint32_t* sizeCode, IDirect3DVertexBuffer9** locked) {
    for (uint32_t s = 0; s < batch->streamCount; ++s) {
        const LM_PBatchStream& stream = batch->streams[s];
        // Elements lie one after another within a vertex, so an element's offset is the sum of the
        // sizes before it.
        uint32_t offset = 0;
        for (uint32_t e = 0; e < stream.elementCount; ++e) {
            const LM_StreamElement& element = stream.elements[e];
            const uint32_t bytes = LMVDECL_sizeCodeBytes(element.words[1]);
            if (element.words[0] == kind && stream.vertexBuffer != nullptr && stream.stride != 0 &&
                offset + bytes <= stream.stride) {
                // The readable vertex count comes from the buffer's real size. With 100 bytes,
                // stride 16, offset 12 and a 4-byte element, (100 - 12 - 4) / 16 + 1 = 6 vertices;
                // the element of a seventh would end at byte 112. The batch's own count caps the
                // result.
                D3DVERTEXBUFFER_DESC desc{};
                void* data = nullptr;
                if (stream.vertexBuffer->GetDesc(&desc) != D3D_OK ||
                    stream.vertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY) != D3D_OK || data == nullptr) {
                    return nullptr;
                }
                *locked = stream.vertexBuffer;
                *stride = stream.stride;
                *sizeCode = element.words[1];
                // Only whole vertices that lie in the buffer are read.
                const uint32_t whole =
                    desc.Size >= offset + bytes ? (desc.Size - offset - bytes) / stream.stride + 1 : 0;
                *vertices = whole < batch->vertexCount ? whole : batch->vertexCount;
                return static_cast<const uint8_t*>(data) + offset;
            }
            offset += bytes;
        }
    }
    return nullptr;
}

// Positions and indices are required and colours are optional. On failure whatever was locked has
// been unlocked again, so the caller calls meshUnlock only after success.
bool meshOpen(const LM_PBatch* batch, MeshSource* source) {
    *source = MeshSource{};
    if (batch->indexBuffer == nullptr) return false;
    uint32_t sizeCode = 0;
    source->positions = meshLockElement(batch, kMeshKindPosition, &source->positionStride, &source->vertexCount,
                                        &sizeCode, &source->lockedVertices[0]);
    // The element may have been found and locked but have the wrong size code, so the unlock is
    // needed on this path too.
    if (source->positions == nullptr || sizeCode != 2) {
        meshUnlock(source);
        return false;
    }
    uint32_t colourVertices = 0;
    source->colours = meshLockElement(batch, kMeshKindColour, &source->colourStride, &colourVertices, &sizeCode,
                                      &source->lockedVertices[1]);
    // Indices are later checked against the position count alone, so a shorter colour array has to
    // be dropped or meshGrey could read past it. Its buffer stays locked until meshUnlock.
    if (source->colours != nullptr && (sizeCode != kMeshColourSizeCode || colourVertices < source->vertexCount)) {
        source->colours = nullptr;
    }
    D3DINDEXBUFFER_DESC desc{};
    void* data = nullptr;
    if (batch->indexBuffer->GetDesc(&desc) != D3D_OK ||
        batch->indexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY) != D3D_OK || data == nullptr) {
        meshUnlock(source);
        return false;
    }
    source->lockedIndices = batch->indexBuffer;
    source->indices = static_cast<const uint16_t*>(data);
    // Indices are two bytes wide. This counts the whole buffer; the batch's primitive count sets
    // how far the triangles are walked.
    source->indexCount = desc.Size / 2;
    return true;
}

VEC3 meshPosition(const MeshSource& source, uint32_t index) {
    VEC3 p;
    // Copied bytewise, because a vertex in the stream need not be aligned for a VEC3.
    std::memcpy(&p, source.positions + static_cast<size_t>(index) * source.positionStride, sizeof p);
    return p;
}

// The grey of a vertex colour: the mean of red, green and blue, in whole steps.
uint32_t meshGrey(const MeshSource& source, uint32_t index) {
    // Components of 10, 20 and 31 give 61 / 3 = 20; their order does not matter to the mean.
    const uint8_t* c = source.colours + static_cast<size_t>(index) * source.colourStride;
    return (uint32_t{c[0]} + c[1] + c[2]) / 3u;
}

// The three indices of a triangle of the sub-mesh; false when they lie outside its data.
bool meshTriangle(const LM_PBatch* batch, const MeshSource& source, uint32_t triangle, uint32_t out[3]) {
    if (batch->d3dPrimitiveType == kMeshStrip) {
        if (triangle + 2 >= source.indexCount) return false;
        // Every other triangle of a strip runs the other way round.
        const bool odd = (triangle & 1u) != 0;
        // Triangle 2 reads indices 2, 3, 4 and triangle 3 reads 5, 4, 3. Without the swap half of
        // the strip would seem to face away, and DECAL_clipTriangle would drop it.
        out[0] = source.indices[odd ? triangle + 2 : triangle];
        out[1] = source.indices[triangle + 1];
        out[2] = source.indices[odd ? triangle : triangle + 2];
    } else {
        // In a list, triangle 4 uses indices 12 to 14, so at least 15 must be there.
        if (3u * triangle + 2 >= source.indexCount) return false;
        for (uint32_t k = 0; k < 3; ++k) out[k] = source.indices[3u * triangle + k];
    }
    return out[0] < source.vertexCount && out[1] < source.vertexCount && out[2] < source.vertexCount;
}

void meshAdvanceSubMesh(DECALMESH* mesh) {
    mesh->cursorTriangle = 0;
    ++mesh->cursorSubMesh;
}

// The sub-mesh cursor goes back to 0 as well, since it counts within a part.
void meshAdvancePart(DECALMESH* mesh) {
    mesh->cursorTriangle = 0;
    mesh->cursorSubMesh = 0;
    ++mesh->cursorPart;
}

// Copies the build buffers into the mesh's own block, with the square's texture coordinates.
void meshFinish(DECALMESH* mesh) {
    const DECAL_BUILD& build = g_meshBuild.buffers;
    mesh->vertexCount = build.vertexCount;
    mesh->triangleCount = build.triangleCount;
    if (mesh->triangleCount > 0) {
        const size_t bytes = sizeof(DECALMESH_VERTEX) * static_cast<size_t>(mesh->vertexCount) +
                             sizeof(uint16_t) * 3 * static_cast<size_t>(mesh->triangleCount);
        // One block holds the vertices with the indices right behind them, so freeing the vertices
        // pointer frees both.
        void* block = g_meshes.vertexPool != nullptr ? MEM_allocMemory(g_meshes.vertexPool, bytes, 0) : nullptr;
        if (block == nullptr) {
            // With no triangles left the mesh draws nothing, and the next DECALMESH_updateList
            // pass releases it.
            mesh->triangleCount = 0;
        } else {
            mesh->vertices = static_cast<DECALMESH_VERTEX*>(block);
            mesh->triangles = reinterpret_cast<uint16_t*>(mesh->vertices + mesh->vertexCount);
            std::memcpy(mesh->triangles, build.triangles, sizeof(uint16_t) * 3 * mesh->triangleCount);
            DECAL_FRAME frame;
            // Rebuilt from the same fields that DECALMESH_gather used, so the texture square
            // matches the box that cut the triangles.
            DECAL_frame(mesh->centre, mesh->normal, mesh->size, mesh->angle, &frame);
            for (int32_t i = 0; i < mesh->vertexCount; ++i) {
                DECALMESH_VERTEX& v = mesh->vertices[i];
                DECAL_projectUV(frame, build.positions[i], &v.u, &v.v);
                // Moved off the surface, since the pieces would otherwise lie exactly in the plane
                // of the triangles they came from. The texture coordinates are taken from the
                // position before the move.
                v.position = cv::madd(build.positions[i], frame.normal, kMeshDrawLift);
            }
        }
    }
    // Here age is still the number of colour samples. Two coloured triangles give 6 samples; a sum
    // of 600 then makes a grey of 600 / 6 + 40 = 140. Age goes back to 0 so that the fade-in
    // starts from the beginning, and a mesh without samples gets full brightness.
    if (mesh->age != 0.0f) {
        const float grey = mesh->brightness / mesh->age + 40.0f;
        mesh->brightness = grey < 255.0f ? grey : 255.0f;
        mesh->age = 0.0f;
    } else {
        mesh->brightness = 255.0f;
    }
}

int meshDrawBuilt(DECALMESH* mesh, float dt) {
    if (mesh->triangleCount <= 0 || mesh->vertices == nullptr) return 1;
    const uint32_t count = static_cast<uint32_t>(mesh->triangleCount) * 3u;
    if (LM_immBegin(LM_IMM_TRIANGLES, 0, count, 1, 0, 0, nullptr, 0) == nullptr) return 0;
    // The age moves on only after the batch has opened, so a frame that could not draw uses up
    // none of the fade-in.
    mesh->age = DECAL_meshAge(mesh->age, dt);
    // A mesh without a kind has a fade-in of 0 and is opaque at once.
    const uint32_t alpha = DECAL_meshAlpha(mesh->age, mesh->kind != nullptr ? mesh->kind->fadeIn : 0.0f);
    const uint32_t grey = static_cast<uint32_t>(mesh->brightness) & 0xFFu;
    // Alpha sits in the top byte and the grey is repeated below it: alpha 128 with grey 140 gives
    // 0x808C8C8C.
    const uint32_t colour = alpha << 24 | grey << 16 | grey << 8 | grey;
    LM_Texture* texture = mesh->kind != nullptr && mesh->kind->texture != nullptr ? *mesh->kind->texture : nullptr;
    LMRS_setTexture(texture != nullptr ? LMTEXTURE_getFrame(texture) : nullptr, 0);
    const float scale = DECAL_meshGrowScale(mesh->age, mesh->kind != nullptr ? mesh->kind->growTime : 0.0f);
    LM_ImmVertex corners[3];
    for (int32_t t = 0; t < mesh->triangleCount; ++t) {
        for (int k = 0; k < 3; ++k) {
            const DECALMESH_VERTEX& v = mesh->vertices[mesh->triangles[3 * t + k]];
            // Scaling about the middle leaves 0.5 in place. At scale 3.5 the edge u = 1 becomes
            // 2.25, so the image fills only the central part of the square and spreads as the
            // scale falls to 1.
            corners[k] = {v.position, colour, (v.u - 0.5f) * scale + 0.5f, (v.v - 0.5f) * scale + 0.5f};
        }
        LM_immWriteVertices(corners, 3);
    }
    LM_immEnd();
    return 1;
}

}  // namespace

void DECALMESH_createPool() {
    DECALMESH_destroyPool();
    // Zeroed memory matters: DECALMESH_init frees a record's vertices and unlinks its owner even
    // on first use, so those pointers must start as null.
    g_meshes.records = static_cast<DECALMESH*>(
        MEM_allocMemory(MEM_getThreadDefaultPool(), sizeof(DECALMESH) * DECALMESH_POOL, MEM_ZERO));
    if (g_meshes.records == nullptr) DEBUG_ABORT("DECALMESH > out of memory (%d records)\n", DECALMESH_POOL);
    // Filled from the back, so that the free list hands out record 0 first.
    for (int32_t i = DECALMESH_POOL - 1; i >= 0; --i) {
        g_meshes.records[i].next = g_meshes.freeHead;
        g_meshes.freeHead = &g_meshes.records[i];
    }
    g_meshes.vertexBlock = MEM_allocMemory(MEM_getThreadDefaultPool(), DECALMESH_VERTEX_BYTES, MEM_ZERO);
    // If there is no block, the pool pointer stays null and finished meshes end up without
    // triangles instead of failing here.
    if (g_meshes.vertexBlock != nullptr) {
        g_meshes.vertexPool = MEM_createPool(DECALMESH_POOL_NAME, g_meshes.vertexBlock, DECALMESH_VERTEX_BYTES, 3);
    }
    g_meshBuild = MeshBuilder{};
}

void DECALMESH_destroyPool() {
    // The order counts: the meshes return their vertices while the pool exists, the pool goes
    // before the block it works in, and the records go last.
    if (g_meshes.records != nullptr) DECALMESH_releaseAll();
    if (g_meshes.vertexPool != nullptr) MEM_destroyPool(DECALMESH_POOL_NAME);
    MEM_freeMemory(g_meshes.vertexBlock);
    MEM_freeMemory(g_meshes.records);
    g_meshes = MeshPool{};
    g_meshBuild = MeshBuilder{};
}

DECALMESH* DECALMESH_alloc() {
    if (g_meshes.freeHead == nullptr) {
        DECALMESH* oldest = g_meshes.usedHead;
        if (oldest == nullptr) return nullptr;
        // The vertices go first because DECALMESH_release does not free them. The release then
        // puts the record at the head of the free list, where it is picked up below.
        DECALMESH_freeVertices(oldest);
        DECALMESH_release(oldest);
    }
    DECALMESH* mesh = g_meshes.freeHead;
    g_meshes.freeHead = mesh->next;
    DECAL_appendUsed(mesh, &g_meshes.usedHead, &g_meshes.usedTail);
    ++g_meshes.used;
    // Only the kind and the owner links are reset. The other fields keep the values of the last
    // use until DECALMESH_init sets them.
    mesh->kind = nullptr;
    mesh->owner = nullptr;
    mesh->ownerNext = mesh->ownerPrevious = nullptr;
    return mesh;
}

void DECALMESH_release(DECALMESH* mesh) {
    if (mesh == nullptr) return;
    // A mesh released in the middle of its build gives up the builder, which lets another mesh
    // take its turn.
    if (g_meshBuild.mesh == mesh) g_meshBuild.mesh = nullptr;
    DECAL_unlinkOwner(mesh);
    DECAL_unlinkUsed(mesh, &g_meshes.usedHead, &g_meshes.usedTail);
    --g_meshes.used;
    mesh->next = g_meshes.freeHead;
    g_meshes.freeHead = mesh;
}

void DECALMESH_releaseAll() {
    while (DECALMESH* mesh = g_meshes.usedHead) {
        DECALMESH_freeVertices(mesh);
        DECALMESH_release(mesh);
    }
}

void DECALMESH_releaseList(DECALMESH_LIST* list) {
    // Releasing a mesh unlinks it from its owner, which moves first along and ends the loop.
    while (list != nullptr && list->first != nullptr) {
        DECALMESH* mesh = list->first;
        DECALMESH_freeVertices(mesh);
        DECALMESH_release(mesh);
    }
}

int32_t DECALMESH_usedCount() {
    return g_meshes.used;
}

void DECALMESH_init(DECALMESH* mesh, DECALMESH_LIST* owner, const VEC3& point, const VEC3& normal,
                    const DECALKIND* kind, LM_Instance* target, float size) {
    // The mesh may already have been placed, so its old vertices and old owner go first; linking
    // it again without unlinking would corrupt the old list and its count.
    DECALMESH_freeVertices(mesh);
    DECAL_unlinkOwner(mesh);
    mesh->state = DECALMESH_BUILDING;
    if (owner != nullptr) DECAL_linkOwner(mesh, owner);
    mesh->centre = cv::madd(point, normal, kMeshLift);
    mesh->normal = normal;
    mesh->kind = kind;
    mesh->size = size;
    mesh->target = target;
    // The random value is scaled by 2^32 and then by pi: a draw of 2147483648 gives half of pi, a
    // quarter turn.
    mesh->angle = static_cast<float>(RAND_next()) / 4294967296.0f * kMeshPi;
    meshStartOver(mesh);
}

void DECALMESH_placeRandom(DECALMESH* mesh, CELL* cell, uint32_t category, const VEC3& point, const VEC3& normal,
                           float size) {
    if (mesh == nullptr || cell == nullptr) return;
    // Without a scene the target is null. The build then ends at once with no triangles, and a
    // later pass over the cell's list releases the mesh.
    DECALMESH_init(mesh, &cell->meshDecals, point, normal, DECAL_kind(DECAL_randomKind(category)),
                   cell->scene != nullptr ? cell->scene->first : nullptr, size);
}

void DECALMESH_freeVertices(DECALMESH* mesh) {
    if (mesh->vertices != nullptr) MEM_freeMemory(mesh->vertices);
    mesh->vertices = nullptr;
    mesh->triangles = nullptr;
    // A build cannot outlive this call: if the mesh is still being gathered, it starts over at its
    // next turn.
    if (g_meshBuild.mesh == mesh) g_meshBuild.mesh = nullptr;
}

void DECALMESH_clearBuild() {
    g_meshBuild.mesh = nullptr;
    // With this cleared, a new build step may run even in the engine frame that has already had
    // one.
    g_meshBuild.ranOnce = false;
}

// The place reached is kept in the mesh's three cursors, so a later call carries on from there. A
// model of 600 triangles with a budget of 250 takes three calls, of 250, 250 and 100. The pieces
// stay in the shared buffers between calls, so no other mesh may gather in the meantime.
int DECALMESH_gather(DECALMESH* mesh, int32_t budget) {
    const LM_Instance* model = mesh->target;
    if (model == nullptr) return 1;
    DECAL_FRAME frame;
    DECAL_frame(mesh->centre, mesh->normal, mesh->size, mesh->angle, &frame);
    DECAL_BUILD& build = g_meshBuild.buffers;
    while (mesh->cursorPart < model->partCount) {
        const LM_Object* part = meshPart(model, mesh->cursorPart);
        if (part == nullptr || mesh->cursorSubMesh >= part->batchCount) {
            meshAdvancePart(mesh);
            continue;
        }
        const LM_PBatch* batch = &part->batches[mesh->cursorSubMesh];
        MeshSource source;
        if (!meshOpen(batch, &source)) {
            // A sub-mesh that cannot be read is passed over and costs no budget.
            meshAdvanceSubMesh(mesh);
            continue;
        }
        while (mesh->cursorTriangle < batch->primitiveCount) {
            // Tested before a triangle is taken, so the cursor still names the next unread one.
            // The buffers are unlocked because they must not stay locked between frames.
            if (budget <= 0) {
                meshUnlock(&source);
                return 0;
            }
            --budget;
            uint32_t index[3];
            // The cursor moves on before the tests below; if it did not, a rejected triangle would
            // be met again without end. Rejected triangles have already been charged to the
            // budget.
            const uint32_t triangle = mesh->cursorTriangle++;
            if (!meshTriangle(batch, source, triangle, index)) continue;
            // A triangle that repeats an index has no area; strips use such triangles to join
            // separate runs.
            if (index[0] == index[1] || index[1] == index[2] || index[0] == index[2]) continue;
            const int32_t kept = DECAL_clipTriangle(&build, frame, meshPosition(source, index[0]),
                                                    meshPosition(source, index[1]), meshPosition(source, index[2]));
            mesh->vertexCount = build.vertexCount;
            mesh->triangleCount = build.triangleCount;
            if (kept > 0 && source.colours != nullptr) {
                // Three samples for a triangle that left a piece. The colours are those of its
                // full corners, not of the cut piece, and a vertex shared by two such triangles
                // counts twice.
                mesh->age += 3.0f;
                for (const uint32_t i : index) mesh->brightness += static_cast<float>(meshGrey(source, i));
            }
        }
        meshUnlock(&source);
        meshAdvanceSubMesh(mesh);
    }
    return 1;
}

int DECALMESH_draw(DECALMESH* mesh, float dt) {
    if (mesh->state == DECALMESH_BUILT) return meshDrawBuilt(mesh, dt);
    const uint32_t frame = meshFrame();
    // If the builder last worked in frame 10, frame 11 carries on and frame 12 abandons the build.
    // Unsigned subtraction keeps this right when the frame counter wraps.
    if (g_meshBuild.mesh != nullptr && frame - g_meshBuild.frame > 1u) {
        // A build not carried on in the very next frame starts over when its turn comes again.
        meshStartOver(g_meshBuild.mesh);
        g_meshBuild.mesh = nullptr;
    }
    const bool ranThisFrame = g_meshBuild.ranOnce && g_meshBuild.ranFrame == frame;
    // A mesh that has to wait reports success. One step runs in an engine frame, whichever mesh
    // takes it, so the cost does not grow with the number of waiting meshes.
    if (ranThisFrame || (g_meshBuild.mesh != nullptr && g_meshBuild.mesh != mesh)) return 1;
    if (g_meshBuild.mesh != mesh) {
        meshStartOver(mesh);
        // The buffers are shared, so pieces left by an abandoned build must go before this mesh
        // adds its own.
        g_meshBuild.buffers.vertexCount = g_meshBuild.buffers.triangleCount = 0;
        g_meshBuild.mesh = mesh;
    }
    g_meshBuild.frame = g_meshBuild.ranFrame = frame;
    g_meshBuild.ranOnce = true;
    // The mesh stays the builder when the budget ran out, and goes on at its call in the next
    // frame.
    if (DECALMESH_gather(mesh, DECALMESH_FRAME_BUDGET) == 0) return 1;
    mesh->state = DECALMESH_BUILT;
    // The builder is given up before the copy, but the buffers still hold this mesh's pieces, and
    // no other step can run in this frame to overwrite them. The mesh is first drawn on its next
    // call.
    g_meshBuild.mesh = nullptr;
    meshFinish(mesh);
    return 1;
}

void DECALMESH_updateList(DECALMESH_LIST* list, float dt) {
    if (list == nullptr || list->first == nullptr) return;
    // When the library is not open, builds still advance, but finished meshes are neither drawn
    // nor aged.
    const bool drawing = LMLIB_isOpen() != 0;
    if (drawing) {
        DECAL_renderSetup();
        // The square's edge is the texture's: no repeats beyond it as the mark grows.
        LMRS_setAddressU(0, 1);
        LMRS_setAddressV(0, 1);
    }
    for (DECALMESH* mesh = list->first; mesh != nullptr;) {
        // Read beforehand, because a release clears the mesh's owner links.
        DECALMESH* next = mesh->ownerNext;
        if (mesh->state == DECALMESH_BUILT && mesh->triangleCount <= 0) {
            DECALMESH_freeVertices(mesh);
            DECALMESH_release(mesh);
        } else if (mesh->state != DECALMESH_BUILT || drawing) {
            DECALMESH_draw(mesh, dt);
        }
        mesh = next;
    }
    if (drawing) LMRS_setTexture(nullptr, 0);
}

DECALMESH* DECAL_splatGround(DECALMESH* mesh, CELL_ENTITY* entity, uint32_t category, float size) {
    if (mesh == nullptr || entity == nullptr || entity->cell == nullptr) return mesh;
    VEC3 at = {};
    entity->GetPosition(&at);
    // The search goes straight down along z from the entity's position.
    const VEC3 below = {at.x, at.y, at.z - 2.0f};
    if (!WORLD_queryContactsLine(&WORLD_query, 0, 1, at, below, entity->cell, 0, 0.0f)) return mesh;
    VEC3 point = {};
    VEC3 normal = {};
    if (!WORLD_getQueryHit(&WORLD_query, &point, &normal, nullptr)) return mesh;
    // For a unit normal this sinks the point 0.05 below the surface, and DECALMESH_init then lifts
    // it by 0.03. The centre ends up 0.02 under the ground, so the box reaches 0.18 above it and
    // 0.22 below.
    point = cv::madd(point, normal, -0.05f);
    DECALMESH_placeRandom(mesh, entity->cell, category, point, normal, size);
    return mesh;
}
