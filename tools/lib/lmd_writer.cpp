/*
 * Turns a text description of a mesh into the bytes of an engine database. parseLmdMeshText fills
 * an LmdMesh line by line, buildLmdDatabase converts it to an LmdDatabase with its bounds, batches
 * and texture indices worked out, and lmdDatabaseBytes writes the header and then the sections
 * that are switched on. Each section is bracketed by beginChunk and endChunk, which fill in its
 * byte count afterwards. The part helpers make ready quads and boxes, and sampleLmdDatabases runs
 * the same path on fixed data.
 */
#include "lib/lmd_writer.h"

#include "lib/input_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace tools {

namespace {

// Names one after the other, each with its terminator.
std::vector<uint8_t> nameBlock(const std::vector<std::string>& names) {
    ByteWriter out;
    for (const std::string& name : names) {
        out.text(name);
        out.u8(0);
    }
    return out.take();
}

// The chunk header is not read by the engine; it carries the section's flag and byte count
// so that a person looking at a file can find the sections.
size_t beginChunk(ByteWriter& out, uint32_t flag) {
    // The size isn't known yet, so a zero holds its place and its position is returned; hand that
    // to endChunk once the body is written.
    out.u32(flag);
    const size_t sizeField = out.size();
    out.u32(0);
    out.zeros(8);
    return sizeField;
}

// The 12 bytes taken off are the size word itself and the 8 zeros after it, so the count covers
// the body without its 16-byte chunk header.
void endChunk(ByteWriter& out, size_t sizeField) {
    out.patchU32(sizeField, static_cast<uint32_t>(out.size() - sizeField - 12));
}

// The two name blocks are built ahead of the counts because their byte sizes are stated before
// them. The layout offset is taken after beginChunk, so it points at the section's body and not
// its chunk header; the other section writers do the same.
void writeTextures(ByteWriter& out, const LmdDatabase& db, LmdLayout* layout) {
    const size_t chunk = beginChunk(out, kLmdTexturesSection);
    layout->textures = out.size();
    const std::vector<uint8_t> textureNames = nameBlock(db.textures);
    const std::vector<uint8_t> names = nameBlock(db.names);
    out.u32(static_cast<uint32_t>(db.materials.size()));
    out.u32(static_cast<uint32_t>(db.textures.size()));
    out.u32(static_cast<uint32_t>(textureNames.size()));
    out.u32(static_cast<uint32_t>(db.names.size()));
    out.u32(static_cast<uint32_t>(names.size()));
    out.zeros(12);
    out.raw(textureNames.data(), textureNames.size());
    out.raw(names.data(), names.size());
    for (const LmdMaterial& material : db.materials) writeLmdMaterial(out, material);
    endChunk(out, chunk);
}

void writeBones(ByteWriter& out, const LmdDatabase& db, LmdLayout* layout) {
    const size_t chunk = beginChunk(out, kLmdBonesSection);
    layout->bones = out.size();
    out.u32(static_cast<uint32_t>(db.bones.size()));
    // The same number is stated in the header and then written as that many zero bytes before the
    // first bone, so the two must stay equal.
    out.u32(db.boneSkip);
    out.zeros(16);
    out.zeros(db.boneSkip);
    for (const LmdBone& bone : db.bones) out.raw(bone.data(), bone.size());
    endChunk(out, chunk);
}

void writeObjects(ByteWriter& out, const LmdDatabase& db, LmdLayout* layout) {
    const size_t chunk = beginChunk(out, kLmdObjectsSection);
    layout->objects = out.size();
    out.u32(static_cast<uint32_t>(db.objects.size()));
    out.u32(db.objectFlags);
    for (float v : db.sphere) out.f32(v);
    for (float v : db.box) out.f32(v);
    out.zeros(112);
    for (const LmdObject& object : db.objects) writeLmdObject(out, object);
    endChunk(out, chunk);
}

void writeLights(ByteWriter& out, const LmdDatabase& db, LmdLayout* layout) {
    const size_t chunk = beginChunk(out, kLmdLightsSection);
    layout->lights = out.size();
    out.u32(static_cast<uint32_t>(db.lights.size()));
    out.zeros(20);
    for (const LmdLight& light : db.lights) writeLmdLight(out, light);
    endChunk(out, chunk);
}

// Goes through a ByteWriter so that floats in vertex buffers get the same byte form as those
// written straight to the file.
void putFloats(std::vector<uint8_t>& bytes, const float* values, size_t count) {
    ByteWriter out;
    for (size_t i = 0; i < count; ++i) out.f32(values[i]);
    bytes.insert(bytes.end(), out.bytes().begin(), out.bytes().end());
}

}  // namespace

// Fields follow one another at fixed places in the record, so inserting or reordering one shifts
// those after it. Names are cut one short of their field, which leaves room for a terminator.
void writeLmdLight(ByteWriter& out, const LmdLight& light) {
    const size_t start = out.size();
    out.fixedText(light.name.substr(0, 67), 68);
    for (float v : light.matrix) out.f32(v);
    out.u32(light.on);
    out.u32(light.enabled);
    out.u32(light.type);
    out.u32(0);
    for (float v : light.colour) out.f32(v);
    out.f32(light.parameter);
    out.f32(light.angle);
    out.f32(light.nearDistance);
    out.f32(light.farDistance);
    out.u32(light.flag3);
    out.u32(light.flag4);
    out.i32(light.projectorTexture);
    out.i32(light.attenuationTexture);
    out.fixedText(light.proceduralMap.substr(0, 63), 64);
    out.u32(light.mapWidth);
    out.u32(light.mapHeight);
    out.u32(light.flag5);
    out.u32(light.flag6);
    out.u32(light.flag9);
    out.f32(light.aspect);
    out.f32(light.scales[0]);
    out.f32(light.scales[1]);
    // Fills the record to its full size whatever the fields above took, so that records in a row
    // start at even distances.
    out.zeros(start + kLmdLightRecordSize - out.size());
}

std::vector<uint8_t> lmdDatabaseBytes(const LmdDatabase& db, LmdLayout* layout) {
    // A caller that doesn't want the offsets may pass null; the section writers then fill this one
    // and need no check of their own. A section that is left out keeps the default value in the
    // layout.
    LmdLayout ignored;
    if (!layout) layout = &ignored;
    *layout = LmdLayout{};
    ByteWriter out;
    out.fixedText("Vantrel LMD", 32);
    // The flag word tells which sections follow. It tests the same switches as the calls below,
    // and the sections themselves are written in one fixed order: textures, bones, objects,
    // lights.
    const uint32_t flags = (db.hasTextures ? kLmdTexturesSection : 0) | (db.hasBones ? kLmdBonesSection : 0) |
                           (db.hasObjects ? kLmdObjectsSection : 0) | (db.hasLights ? kLmdLightsSection : 0);
    out.u32(flags);
    out.u32(db.headerEntries);
    out.zeros(24);
    // Eight zero bytes per header entry, between the header and the first section; with 2 entries
    // that is 16 bytes. The cast keeps the product from wrapping in 32 bits.
    out.zeros(size_t{db.headerEntries} * 8);
    if (db.hasTextures) writeTextures(out, db, layout);
    if (db.hasBones) writeBones(out, db, layout);
    if (db.hasObjects) writeObjects(out, db, layout);
    if (db.hasLights) writeLights(out, db, layout);
    return out.take();
}

// Must agree with the order in which buildLmdDatabase packs a vertex: 12 bytes of position, 12 of
// normal, 4 of colour and 8 of texture coordinates, 36 in all. Change one and the other has to
// follow.
LmdStream lmdMeshVertexStream() {
    // Element kind, size code, semantic class: position float3, normal float3, colour, UV float2.
    return LmdStream{{{0, 2, 0, 0}, {1, 2, 1, 0}, {4, 7, 3, 0}, {6, 1, 2, 0}}};
}

// The quad lies in the plane z = 0, centred on the origin: size 2 gives corners at -1 and 1. Its
// texture coordinates run from 0 to 1 across it, and the normals keep LmdMeshVertex's default. The
// corners go round counter-clockwise seen from +z, and both triangles keep that direction.
LmdMeshPart lmdQuadPart(const std::string& name, const std::string& material, float size, uint32_t colour) {
    LmdMeshPart part;
    part.name = name;
    part.material = material;
    const float h = size / 2;
    const float corners[4][4] = {{-h, -h, 0, 0}, {h, -h, 1, 0}, {h, h, 1, 1}, {-h, h, 0, 1}};
    for (const auto& c : corners) {
        LmdMeshVertex v;
        v.position[0] = c[0];
        v.position[1] = c[1];
        v.colour = colour;
        v.uv[0] = c[2];
        v.uv[1] = c[3];
        part.vertices.push_back(v);
    }
    part.indices = {0, 1, 2, 0, 2, 3};
    return part;
}

// Makes 6 faces of 4 vertices and 2 triangles each, so 24 vertices and 36 indices. Corners are not
// shared between faces, because each face needs its own normal and its own full 0 to 1 texture
// range.
LmdMeshPart lmdBoxPart(const std::string& name, const std::string& material, const float size[3], uint32_t colour) {
    LmdMeshPart part;
    part.name = name;
    part.material = material;
    const float h[3] = {size[0] / 2, size[1] / 2, size[2] / 2};
    // Each face: its axis, the side it faces, and the two axes across it (u, v) so that
    // u x v points out of the box.
    for (int axis = 0; axis < 3; ++axis) {
        for (const float side : {-1.0f, 1.0f}) {
            // For axis 0 the positive side takes u = 1 and v = 2, and y x z is +x; the negative
            // side takes them the other way round, and z x y is -x. The swap is what lets both
            // sides use the same corner and index order.
            const int u = side > 0 ? (axis + 1) % 3 : (axis + 2) % 3;
            const int v = side > 0 ? (axis + 2) % 3 : (axis + 1) % 3;
            // The face's indices count from its own first vertex; the second face, for example,
            // uses 4, 5, 6, 4, 6, 7.
            const auto first = static_cast<uint16_t>(part.vertices.size());
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners) {
                LmdMeshVertex vertex;
                vertex.position[axis] = side * h[axis];
                vertex.position[u] = c[0] * h[u];
                vertex.position[v] = c[1] * h[v];
                vertex.normal[0] = vertex.normal[1] = vertex.normal[2] = 0.0f;
                vertex.normal[axis] = side;
                vertex.colour = colour;
                vertex.uv[0] = (c[0] + 1) / 2;
                vertex.uv[1] = (c[1] + 1) / 2;
                part.vertices.push_back(vertex);
            }
            for (const int i : {0, 1, 2, 0, 2, 3}) part.indices.push_back(static_cast<uint16_t>(first + i));
        }
    }
    return part;
}

// The same box seen from within, for rooms and the like. Positions and texture coordinates stay as
// lmdBoxPart made them. Winding and normals are turned together: turning one alone would leave
// faces lit from the wrong side or facing outwards.
LmdMeshPart lmdInsideBoxPart(const std::string& name, const std::string& material, const float size[3],
                             uint32_t colour) {
    LmdMeshPart part = lmdBoxPart(name, material, size, colour);
    // Swapping the last two corners reverses a triangle: 0, 1, 2 becomes 0, 2, 1.
    for (size_t i = 0; i + 2 < part.indices.size(); i += 3) std::swap(part.indices[i + 1], part.indices[i + 2]);
    for (LmdMeshVertex& vertex : part.vertices) {
        for (float& n : vertex.normal) n = -n;
    }
    return part;
}

// Counts weights up to the first zero, so a vertex's influences must be packed at the front:
// weights 0.5, 0, 0.5 count as one.
int lmdVertexInfluences(const LmdMeshVertex& vertex) {
    int used = 0;
    while (used < kLmdMaxInfluences && vertex.weights[used] != 0.0f) ++used;
    return used;
}

namespace {

// A skinned part's weights and palette entries: the batch's last stream, which the skinning
// modifier binds after the material's streams.
void addSkinStream(const LmdMeshPart& part, LmdBatch* batch) {
    // The stream has one stride for the whole part, so the vertex with the most influences sets
    // the width for them all.
    int influences = 0;
    for (const LmdMeshVertex& v : part.vertices) influences = std::max(influences, lmdVertexInfluences(v));
    // A part without weights gets no second buffer, and its batch keeps an influence count of 0.
    if (influences == 0) return;
    const auto n = static_cast<uint32_t>(influences);
    std::vector<uint8_t> bytes;
    for (const LmdMeshVertex& v : part.vertices) {
        // Entries past the vertex's own are weighted 0: they name entry 0 harmlessly.
        float weights[kLmdMaxInfluences] = {};
        float entries[kLmdMaxInfluences] = {};
        for (int i = 0; i < lmdVertexInfluences(v); ++i) {
            weights[i] = v.weights[i];
            entries[i] = static_cast<float>(v.bones[i]);
        }
        // Per vertex, all weights come first and then all entries, n floats of each: 8 * n bytes,
        // which is the stride given below.
        putFloats(bytes, weights, n);
        putFloats(bytes, entries, n);
    }
    batch->boneInfluences = n;
    batch->strides.push_back(8 * n);
    batch->vertexData.push_back(bytes);
    // Kinds 2 and 3 name no vertex-declaration usage: the modifier declares the stream itself.
    const LmdStream blend{{{2, n - 1, 0, 0}, {3, n - 1, 0, 0}}};
    batch->streams.push_back({blend, 1});
}

}  // namespace

// Works in the order materials, bones, parts, lights. Each part becomes one object holding one
// triangle-list batch, and its bounds are folded into those of the whole model along the way. A
// section is switched on only when the mesh has something to put in it.
LmdDatabase buildLmdDatabase(const LmdMesh& mesh) {
    LmdDatabase db;
    // Free names are stored in the textures section too, so they call for it even when there are
    // no materials.
    db.hasTextures = !mesh.materials.empty() || !mesh.names.empty();
    db.names = mesh.names;
    for (const LmdMeshMaterial& m : mesh.materials) {
        uint32_t code = kLmdDefaultTexture;
        if (!m.texture.empty()) {
            // Materials that show the same texture share one entry: textures a, b, a give the
            // codes 0, 1, 0. The position is taken from what insert returns, because inserting may
            // move the vector's storage. A material without a texture keeps the default code.
            auto found = std::find(db.textures.begin(), db.textures.end(), m.texture);
            if (found == db.textures.end()) found = db.textures.insert(db.textures.end(), m.texture);
            code = static_cast<uint32_t>(found - db.textures.begin());
        }
        LmdMaterial material;
        material.name = m.name;
        material.streams = {lmdMeshVertexStream()};
        LmdPass pass;
        pass.unlit = m.unlit;
        pass.streams = {lmdMeshVertexStream()};
        // The pass draws from the batch's one stream, all four of its elements: without a
        // parameter the batch binds no vertex buffer and nothing is drawn.
        pass.parameterIds = {0};
        pass.byteLists = {{0, 1, 2, 3}};
        LmdStage stage;
        stage.textureCode = code;
        // A lit material shows its texture times the lit colour; an unlit one the texture alone.
        stage.words[7] = m.unlit ? 0 : 1;
        pass.stages = {stage};
        material.passes = {pass};
        db.materials.push_back(material);
    }

    db.hasBones = !mesh.bones.empty();
    db.bones = mesh.bones;

    // Starting inside out lets the first vertex set both ends, and a part without vertices leaves
    // the model's bounds as they were.
    float low[3] = {INFINITY, INFINITY, INFINITY};
    float high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const LmdMeshPart& part : mesh.parts) {
        float partLow[3] = {INFINITY, INFINITY, INFINITY};
        float partHigh[3] = {-INFINITY, -INFINITY, -INFINITY};
        LmdBatch batch;
        batch.material = part.material;
        batch.type = 2;
        batch.d3dPrimitiveType = 4;
        batch.primitiveCount = static_cast<uint32_t>(part.indices.size() / 3);
        batch.vertexCount = static_cast<uint32_t>(part.vertices.size());
        batch.strides = {kLmdMeshVertexStride};
        std::vector<uint8_t> vertexBytes;
        for (const LmdMeshVertex& v : part.vertices) {
            putFloats(vertexBytes, v.position, 3);
            putFloats(vertexBytes, v.normal, 3);
            // Lowest byte first: 0xFFFF0000 is stored as 00 00 FF FF.
            for (int i = 0; i < 4; ++i) vertexBytes.push_back(static_cast<uint8_t>(v.colour >> (8 * i)));
            putFloats(vertexBytes, v.uv, 2);
            for (int i = 0; i < 3; ++i) {
                partLow[i] = std::min(partLow[i], v.position[i]);
                partHigh[i] = std::max(partHigh[i], v.position[i]);
            }
        }
        batch.vertexData = {vertexBytes};
        batch.streams = {{lmdMeshVertexStream(), 0}};
        // Has to come after the strides, vertex data and streams are assigned above: it appends to
        // them, and an assignment made later would drop the skin data.
        addSkinStream(part, &batch);
        batch.indices = part.indices;
        // Bit i of the corner number picks the high or the low end on axis i: corner 5, binary
        // 101, is high x, low y, high z.
        for (int c = 0; c < 8; ++c)
            for (int i = 0; i < 3; ++i) batch.corners[c][i] = (c >> i) & 1 ? partHigh[i] : partLow[i];

        LmdObject object;
        object.name = part.name;
        if (mesh.partTransforms) {
            // Elements 12 to 14 are the matrix's translation. The vertices stay in the part's own
            // space; without the flag the origin is ignored and the matrix stays the identity.
            for (int i = 0; i < 3; ++i) object.matrix[12 + i] = part.origin[i];
        }
        float radius = 0;
        for (int i = 0; i < 3; ++i) {
            // With no vertices the ends are still infinite and their middle is not a number, so
            // the centre is set to 0.
            object.sphere[i] = part.vertices.empty() ? 0 : (partLow[i] + partHigh[i]) / 2;
            // The model's bounds are in its own space: a part with a transform sits at its origin.
            const float shift = mesh.partTransforms ? part.origin[i] : 0.0f;
            low[i] = std::min(low[i], partLow[i] + shift);
            high[i] = std::max(high[i], partHigh[i] + shift);
        }
        // The radius reaches the farthest vertex from the box's centre, which can be less than
        // half the box's diagonal. It is measured in the part's own space, like the centre.
        for (const LmdMeshVertex& v : part.vertices) {
            float d2 = 0;
            for (int i = 0; i < 3; ++i) d2 += (v.position[i] - object.sphere[i]) * (v.position[i] - object.sphere[i]);
            radius = std::max(radius, std::sqrt(d2));
        }
        object.sphere[3] = radius;
        object.batches = {batch};
        db.objects.push_back(object);
    }
    db.hasObjects = !mesh.parts.empty();
    // Objects are named; with transforms they carry their matrices and spheres too.
    db.objectFlags = mesh.partTransforms ? 7u : 1u;
    // When the parts hold no vertices at all, low is still above high, and the box and sphere keep
    // their defaults instead of taking infinities.
    if (db.hasObjects && low[0] <= high[0]) {
        float radius = 0;
        for (int i = 0; i < 3; ++i) {
            db.box[i] = low[i];
            db.box[3 + i] = high[i];
            db.sphere[i] = (low[i] + high[i]) / 2;
            // Here the radius is half the box's diagonal, found without another pass over the
            // vertices: a 2 by 2 by 0 box gives the square root of 2.
            radius += (high[i] - db.sphere[i]) * (high[i] - db.sphere[i]);
        }
        db.sphere[3] = std::sqrt(radius);
    }
    db.hasLights = !mesh.lights.empty();
    db.lights = mesh.lights;
    return db;
}

namespace {

// Reads every remaining field of the statement as floats into out; false when one is missing.
bool readFloats(std::istringstream& in, float* out, int count) {
    // Takes exactly count numbers and leaves the rest of the line in the stream, so a statement
    // can go on with a word or further numbers.
    for (int i = 0; i < count; ++i)
        if (!(in >> out[i])) return false;
    return true;
}

// The whole word has to be hexadecimal: strtoul stops at the first character it can't use, and
// anything but the end of the text there is a failure. The empty word is refused separately, since
// it would stop at its end as well.
bool parseColour(const std::string& text, uint32_t* colour) {
    char* end = nullptr;
    *colour = static_cast<uint32_t>(std::strtoul(text.c_str(), &end, 16));
    return !text.empty() && *end == 0;
}

// Handles one statement, whose keyword has already been taken from the stream. The error returns
// use the comma operator: the message is assigned to why, and false is what is returned.
bool parseLine(const std::string& keyword, std::istringstream& in, LmdMesh* mesh, std::string* why) {
    if (keyword == "placed") {
        // Holds for the whole mesh, wherever the line stands among the parts.
        mesh->partTransforms = true;
    } else if (keyword == "name") {
        std::string name;
        if (!(in >> name)) return *why = "name needs a text", false;
        mesh->names.push_back(name);
    } else if (keyword == "material") {
        LmdMeshMaterial material;
        if (!(in >> material.name)) return *why = "material needs a name", false;
        std::string word;
        while (in >> word) {
            // A "texture" with no name after it fails the second test and ends in the unknown-word
            // error below.
            if (word == "texture" && (in >> material.texture)) continue;
            if (word == "unlit") {
                material.unlit = true;
                continue;
            }
            return *why = "material: unknown word '" + word + "'", false;
        }
        mesh->materials.push_back(material);
    } else if (keyword == "part") {
        LmdMeshPart part;
        // The material need not be described yet: parseLmdMeshText checks the names once all lines
        // are read.
        if (!(in >> part.name >> part.material)) return *why = "part needs a name and a material", false;
        mesh->parts.push_back(part);
    } else if (keyword == "v") {
        // Vertices and triangles go to the part added last, and that may also be one made by
        // "quad" or "inside".
        if (mesh->parts.empty()) return *why = "a vertex before any part", false;
        LmdMeshVertex v;
        std::string colour;
        if (!readFloats(in, v.position, 3) || !readFloats(in, v.normal, 3) || !(in >> colour) ||
            !readFloats(in, v.uv, 2))
            return *why = "v needs x y z, nx ny nz, a colour and u v", false;
        if (!parseColour(colour, &v.colour)) return *why = "colour '" + colour + "' is not hexadecimal", false;
        std::string word;
        if (in >> word) {
            if (word != "skin") return *why = "v: unknown word '" + word + "'", false;
            int used = 0;
            long entry = 0;
            float weight = 0;
            // Reads pairs until no whole number follows: "skin 3 0.5 7 0.5" gives two influences.
            // The limit is tested before the arrays are written, so a fifth entry is an error and
            // not a write past their end.
            while (in >> entry) {
                if (used == kLmdMaxInfluences) return *why = "skin takes at most four entries", false;
                if (!(in >> weight)) return *why = "skin needs a weight after each entry", false;
                // An entry has to fit in a byte, and a weight of 0 would make lmdVertexInfluences
                // stop early and lose the entries after it.
                if (entry < 0 || entry > 255 || !(weight > 0.0f))
                    return *why = "skin entries are 0 to 255 with weights above 0", false;
                v.bones[used] = static_cast<uint8_t>(entry);
                v.weights[used] = weight;
                ++used;
            }
            if (used == 0) return *why = "skin needs an entry and a weight", false;
            // The loop ends both at the end of the line and at a word that is not a number; only
            // the first of these leaves the stream at its end.
            if (!in.eof()) return *why = "skin entries and weights are numbers", false;
        }
        mesh->parts.back().vertices.push_back(v);
    } else if (keyword == "t") {
        if (mesh->parts.empty()) return *why = "a triangle before any part", false;
        LmdMeshPart& part = mesh->parts.back();
        for (int i = 0; i < 3; ++i) {
            long index = -1;
            // An index counts from 0 within the part and must name a vertex already read, so a
            // part's "v" lines come before the "t" lines that use them.
            if (!(in >> index) || index < 0 || static_cast<size_t>(index) >= part.vertices.size())
                return *why = "t needs three indices of the part's vertices", false;
            part.indices.push_back(static_cast<uint16_t>(index));
        }
    } else if (keyword == "quad" || keyword == "inside") {
        std::string name, material, colour;
        float size = 0;
        uint32_t argb = 0;
        if (!(in >> name >> material >> size >> colour) || !parseColour(colour, &argb))
            return *why = keyword + " needs a name, material, size and hexadecimal colour", false;
        // "inside" has one size in the text, so the room it makes is a cube; "quad" uses the
        // number directly.
        const float sizes[3] = {size, size, size};
        mesh->parts.push_back(keyword == "quad" ? lmdQuadPart(name, material, size, argb)
                                                : lmdInsideBoxPart(name, material, sizes, argb));
    } else if (keyword == "bone") {
        float values[16];
        if (!readFloats(in, values, 16)) return *why = "bone needs 16 numbers", false;
        // The 16 floats become 64 bytes in the file's own form, because a bone is kept as raw
        // bytes and written out unchanged.
        ByteWriter out;
        for (float f : values) out.f32(f);
        LmdBone bone{};
        std::copy(out.bytes().begin(), out.bytes().end(), bone.begin());
        mesh->bones.push_back(bone);
    } else if (keyword == "light") {
        LmdLight light;
        std::string kind;
        if (!(in >> light.name >> kind)) return *why = "light needs a name and a kind", false;
        if (kind != "spot" && kind != "directional")
            return *why = "light kind '" + kind + "' is not spot or directional", false;
        light.type = kind == "spot" ? 1 : 2;
        if (!readFloats(in, light.colour, 3) ||
            !(in >> light.angle >> light.nearDistance >> light.farDistance >> light.aspect))
            return *why = "light needs r g b, angle, near, far and aspect", false;
        std::string word;
        // The options may come in any order. "projector" takes a number after it; without one it
        // is reported as an unknown word.
        while (in >> word) {
            if (word == "projector" && (in >> light.projectorTexture)) continue;
            if (word == "off") {
                light.on = 0;
                continue;
            }
            if (word == "disabled") {
                light.enabled = 0;
                continue;
            }
            return *why = "light: unknown word '" + word + "'", false;
        }
        mesh->lights.push_back(light);
    } else {
        return *why = "unknown statement '" + keyword + "'", false;
    }
    return true;
}

}  // namespace

bool parseLmdMeshText(const std::string& text, LmdMesh* mesh, std::string* error) {
    *mesh = LmdMesh{};
    // The mesh was cleared above, so nothing from an earlier call remains. After a failure it
    // holds what was read before the bad statement, so use it only when true is returned.
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // The comment is cut before the words are split, so a name can't contain "#". Blank and
        // comment-only lines are skipped but still counted, which keeps the line numbers in errors
        // right.
        const size_t comment = line.find('#');
        if (comment != std::string::npos) line.erase(comment);
        std::istringstream in(line);
        std::string keyword;
        if (!(in >> keyword)) continue;
        std::string why;
        if (!parseLine(keyword, in, mesh, &why)) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    // Done after the last line so that parts and materials may be described in either order. This
    // error names the part and has no line number.
    for (const LmdMeshPart& part : mesh->parts) {
        const bool known = std::any_of(mesh->materials.begin(), mesh->materials.end(),
                                       [&](const LmdMeshMaterial& m) { return m.name == part.material; });
        if (!known) {
            *error = "part '" + part.name + "' uses material '" + part.material + "', which is not described";
            return false;
        }
    }
    return true;
}

// Five files, from an empty database to one with lights alone, so that between them sections are
// both present and left out. The later ones are made by changing a copy of "crate.lmd", or are
// built from their own small mesh.
std::vector<std::pair<std::string, std::vector<uint8_t>>> sampleLmdDatabases() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    out.emplace_back("empty.lmd", lmdDatabaseBytes(LmdDatabase{}));

    LmdMesh mesh;
    mesh.names = {"crate", "lid"};
    mesh.materials = {{"painted", "textures\\crate", false}, {"plain", "", true}};
    mesh.parts.push_back(lmdQuadPart("top", "painted", 2.0f, 0xFFFF0000u));
    mesh.parts.push_back(lmdQuadPart("side", "plain", 1.0f, 0xFF00FF00u));
    LmdBone bone{};
    bone[0] = 1;
    mesh.bones = {bone, bone};
    LmdLight spot;
    spot.name = "lamp";
    spot.projectorTexture = 0;
    LmdLight sun;
    sun.name = "sun";
    sun.type = 2;
    sun.angle = 0.5f;
    sun.aspect = 2.0f;
    sun.enabled = 0;
    mesh.lights = {spot, sun};
    LmdDatabase whole = buildLmdDatabase(mesh);
    // buildLmdDatabase leaves this field alone, so it is set afterwards; it puts 16 zero bytes
    // ahead of the first section.
    whole.headerEntries = 2;
    out.emplace_back("crate.lmd", lmdDatabaseBytes(whole));

    LmdDatabase sample = whole;
    sample.materials = {sampleLmdMaterial("sample")};
    // The crate's materials have just been replaced, so the batches must name the new one or they
    // would refer to a material the file doesn't hold.
    for (LmdObject& object : sample.objects) object.batches[0].material = "sample";
    sample.boneSkip = 12;
    sample.objectFlags = 7;
    out.emplace_back("sample_material.lmd", lmdDatabaseBytes(sample));

    // A skinned quad: two influences at one edge, one at the other.
    LmdMesh skinned;
    skinned.materials = {{"plain", "", true}};
    skinned.parts.push_back(lmdQuadPart("skin", "plain", 1.0f, 0xFFFFFFFFu));
    // The widest vertex has two influences, so all four get 16 bytes: vertex 0 is stored as 1, 0,
    // 0, 0 and vertex 2 as 0.5, 0.5, 2, 3.
    for (size_t i = 0; i < skinned.parts[0].vertices.size(); ++i) {
        LmdMeshVertex& v = skinned.parts[0].vertices[i];
        v.bones[0] = static_cast<uint8_t>(i);
        v.weights[0] = i < 2 ? 1.0f : 0.5f;
        if (i >= 2) {
            v.bones[1] = 3;
            v.weights[1] = 0.5f;
        }
    }
    out.emplace_back("skinned.lmd", lmdDatabaseBytes(buildLmdDatabase(skinned)));

    LmdDatabase onlyLights;
    onlyLights.hasLights = true;
    onlyLights.lights = {spot};
    onlyLights.lights[0].proceduralMap = "glow";
    onlyLights.lights[0].mapWidth = 32;
    onlyLights.lights[0].mapHeight = 16;
    // The copied light had texture index 0, but this file has no textures section for an index to
    // point into.
    onlyLights.lights[0].projectorTexture = -1;
    out.emplace_back("lights.lmd", lmdDatabaseBytes(onlyLights));
    return out;
}

bool readLmdMeshFile(const std::string& path, LmdMesh* mesh, std::string* error) {
    std::string text;
    if (!readInputText(path, &text, error)) return false;
    if (parseLmdMeshText(text, mesh, error)) return true;
    *error = path + ": " + *error;
    return false;
}

}  // namespace tools
