// A cell's entry of COLLISION.BIN: the triangle model with its mesh and
// per-triangle materials, then the image of the cell's static shapes. Every
// count is checked against the bytes left before anything is allocated; a bad
// entry ends the program, as a level that cannot collide cannot be played.
#include <cstdint>
#include <cstring>
#include <new>

#include "base/files/file.h"
#include "base/system/debug.h"
#include "collide/primitive.h"
#include "colltree/model/collision_model.h"
#include "colltree/model/model_stream.h"
#include "game/cells/cell.h"
#include "game/furniture/collisprim_file.h"
#include "platform/little_endian.h"

namespace {

// The collision model's own load reads through this, straight from the stream.
class CellCollisionReader final : public ModelReader {
public:
    // Borrows the stream and starts from wherever it stands; closing it stays with the caller.
    explicit CellCollisionReader(FILE_RECORD* stream) : stream_(stream) {}
    // A request larger than what is left fails before the stream moves, and a short read fails
    // too, so true means that all count bytes arrived.
    bool read(void* destination, size_t count) override {
        if (count > remaining()) return false;
        return FILE_read(static_cast<uint32_t>(count), destination, stream_) == count;
    }
    // Worked out afresh from the stream's own position. This class keeps no position, so code that
    // reads the stream directly, as collisionReadShapes does through COLLISPRIM_read, cannot put
    // it out of step.
    size_t remaining() const override { return FILE_getSizeOpen(stream_) - FILE_tell(stream_); }

private:
    FILE_RECORD* stream_;
};

// A failed read ends the program with `what` in the message, so callers use the returned word
// without testing it.
uint32_t collisionReadWord(CellCollisionReader& reader, const CELL* cell, const char* what) {
    uint32_t value = 0;
    if (!reader.readU32(value, what)) {
        DEBUG_abortPrintf("CELL::LoadCollision > COLLISION.BIN ends inside the %s of cell '%s'\n", what, cell->name);
    }
    return value;
}

// Room for count items of itemSize bytes in what is left of the stream.
void collisionCheckRoom(const CellCollisionReader& reader, uint64_t count, uint64_t itemSize, const CELL* cell,
                        const char* what) {
    // The product is taken in 64 bits because a bad count could wrap a 32-bit one: 0x40000000
    // vertices of 12 bytes would come to 0 there and pass, while here they come to 12,884,901,888
    // and are refused.
    if (count * itemSize > reader.remaining()) {
        DEBUG_abortPrintf("CELL::LoadCollision > COLLISION.BIN: %llu %s of cell '%s' run past the end of the file\n",
                          static_cast<unsigned long long>(count), what, cell->name);
    }
}

// The stream holds, in this order, the model, the vertex count and vertices, the triangle count,
// all the index triples, then all the material words. The model can only be attached once the mesh
// after it has been read.
void collisionReadModel(CELL* cell, CellCollisionReader& reader) {
    auto* model = new (std::nothrow) GroupedCollisionModel();
    if (model == nullptr) DEBUG_abortPrintf("CELL::LoadCollision > Out of memory\n");
    if (!model->load(reader)) {
        DEBUG_abortPrintf("CELL::LoadCollision > COLLISION.BIN: the collision model of cell '%s' is refused: %s\n",
                          cell->name, reader.message());
    }
    const uint32_t vertexCount = collisionReadWord(reader, cell, "vertex count");
    collisionCheckRoom(reader, vertexCount, 12, cell, "vertices");
    // The spare element keeps the array from being empty when the count is 0; nothing here fills
    // or reads it.
    auto* vertices = new float[static_cast<size_t>(vertexCount) * 3 + 1];
    if (vertexCount != 0 && !reader.readBytes(vertices, size_t{vertexCount} * 12, "vertices")) {
        DEBUG_abortPrintf("CELL::LoadCollision > COLLISION.BIN: cannot read the vertices of cell '%s'\n", cell->name);
    }
    // Converts in place, each element being read as little-endian bytes and written back as a
    // native float, so it must run exactly once over the raw data.
    for (uint32_t i = 0; i < vertexCount * 3; ++i) {
        vertices[i] = LE_getF32(reinterpret_cast<const uint8_t*>(&vertices[i]));
    }
    const uint32_t triangleCount = collisionReadWord(reader, cell, "triangle count");
    // A triangle takes 14 bytes: three 4-byte indices and one 2-byte material. Ten triangles need
    // 140 bytes, 120 of indices followed by 20 of materials, so one check covers both reads.
    collisionCheckRoom(reader, triangleCount, 14, cell, "triangles");
    auto* triangles = new uint32_t[static_cast<size_t>(triangleCount) * 3 + 1];
    auto* materials = new uint16_t[static_cast<size_t>(triangleCount) + 1];
    reader.readBytes(triangles, size_t{triangleCount} * 12, "triangles");
    reader.readBytes(materials, size_t{triangleCount} * 2, "materials");
    for (uint32_t i = 0; i < triangleCount * 3; ++i) {
        triangles[i] = LE_getU32(reinterpret_cast<const uint8_t*>(&triangles[i]));
    }
    for (uint32_t i = 0; i < triangleCount; ++i) {
        materials[i] = LE_getU16(reinterpret_cast<const uint8_t*>(&materials[i]));
    }
    // From here the cell owns the arrays and the model, and FreeCollision is what deletes them.
    cell->collisionMesh.vertexCount = vertexCount;
    cell->collisionMesh.triangleCount = triangleCount;
    cell->collisionMesh.vertices = vertices;
    cell->collisionMesh.triangles = triangles;
    cell->triangleMaterials = materials;
    cell->collisionModel = model;
    const char* problem = nullptr;
    // The index check comes first, so the attach only sees indices that lie inside the vertex
    // array. When that check fails, `problem` is still null and the message falls back to its own
    // text.
    if (!MESH_indicesInRange(cell->collisionMesh) || !AABBTREE_attachMesh(*model, &cell->collisionMesh, &problem)) {
        DEBUG_abortPrintf("CELL::LoadCollision > COLLISION.BIN: the mesh of cell '%s' does not fit its model: %s\n",
                          cell->name, problem != nullptr ? problem : "vertex index out of range");
    }
    // The tree keeps the address of the cell's own mesh member, so the cell record must stay where
    // it is while its collision is in use.
    cell->collision.tree = TREE_OWNER{model, &cell->collisionMesh};
    cell->collision.triangleMaterials = materials;
}

void collisionReadShapes(CELL* cell, FILE_RECORD* stream, CellCollisionReader& reader, uint32_t size) {
    collisionCheckRoom(reader, size, 1, cell, "bytes of static shapes");
    COLLISPRIM_FILE holder = {};
    if (!COLLISPRIM_read(&holder, stream, size)) {
        DEBUG_abortPrintf("CELL::LoadCollision > COLLISION.BIN: the static shapes of cell '%s' are refused\n",
                          cell->name);
    }
    // The count sizes both arrays, which start out all null. An image without solid shapes leaves
    // the static fields as empty as FreeCollision made them.
    const int32_t solid = COLLISPRIM_countSolid(&holder);
    if (solid > 0) {
        cell->staticPrimitives = new CPrimitive*[static_cast<size_t>(solid)]();
        cell->staticMaterials = new COLLISMATERIAL*[static_cast<size_t>(solid)]();
        // Shapes placed about a ":cog" marker are moved by it, as a furniture model's are: an
        // image exported around a marked point lands in the world where the marker says.
        VEC3 centre = {0.0f, 0.0f, 0.0f};
        // The count kept is the one the build returns, not `solid`, so the queries and
        // FreeCollision go by what was built.
        cell->staticCount = COLLISPRIM_build(&holder, cell->staticPrimitives, &centre, 1, cell->staticMaterials);
        cell->collision.primitiveCount = cell->staticCount;
        cell->collision.primitives = cell->staticPrimitives;
        cell->collision.primitiveMaterials = cell->staticMaterials;
    }
    // Only the holder is released; the primitives and the two pointer arrays stay with the cell.
    COLLISPRIM_free(&holder);
}

}  // namespace

// Every field is reset after its delete, so a second call, or a call on a cell that holds nothing,
// does no harm. The collision materials themselves are not deleted, only the array that points to
// them.
void CELL::FreeCollision(CELL* cell) {
    for (int32_t i = 0; i < cell->staticCount; ++i) delete cell->staticPrimitives[i];
    delete[] cell->staticPrimitives;
    delete[] cell->staticMaterials;
    cell->staticPrimitives = nullptr;
    cell->staticMaterials = nullptr;
    cell->staticCount = 0;
    // The model goes before the mesh arrays it was attached to.
    delete cell->collisionModel;
    cell->collisionModel = nullptr;
    delete[] cell->collisionMesh.vertices;
    delete[] cell->collisionMesh.triangles;
    delete[] cell->triangleMaterials;
    cell->collisionMesh = MeshInterface{};
    cell->triangleMaterials = nullptr;
    // `collision` only borrows the pointers freed above, so it is emptied with them; otherwise
    // queries would follow them into freed memory.
    cell->collision = CELL_COLLISION{};
}

// An entry is a flag word, the model block if the flag is not 0, a size word, and that many bytes
// of shapes. The smallest is two zero words, 8 bytes, and leaves the cell without collision.
void CELL::LoadCollision(CELL* cell, FILE_RECORD* stream) {
    // The read helpers overwrite the cell's pointers without freeing them, so the old data must go
    // first.
    FreeCollision(cell);
    CellCollisionReader reader(stream);
    if (collisionReadWord(reader, cell, "model flag") != 0) collisionReadModel(cell, reader);
    const uint32_t imageSize = collisionReadWord(reader, cell, "static shape size");
    if (imageSize != 0) collisionReadShapes(cell, stream, reader, imageSize);
}

void CELL::LoadCollisionCounted(CELL* cell, FILE_RECORD* stream) {
    // Sampled before the old collision is freed, so a reload adds only the difference between the
    // old data and the new.
    const CELL_MEMORY_SAMPLE before = SampleMemory();
    LoadCollision(cell, stream);
    AddMemorySince(cell, before);
}
