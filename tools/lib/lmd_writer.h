// Whole engine databases (".lmd"): the 64-byte file header and its 8-byte entries, then the
// present sections in flag order, each behind a 16-byte chunk header: texture names, model
// names and materials; bone records; objects; projector lights. A database is written either
// from its sections as they are, or built from a small mesh description (parts of coloured,
// textured, lit vertices, materials over named textures, bones and lights).
#pragma once

#include "lib/byte_writer.h"
#include "lib/lmd_batch_writer.h"
#include "lib/lmd_material_writer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Section flags of the file header.
constexpr uint32_t kLmdTexturesSection = 1;
constexpr uint32_t kLmdBonesSection = 2;
constexpr uint32_t kLmdObjectsSection = 4;
constexpr uint32_t kLmdLightsSection = 8;

constexpr size_t kLmdFileHeaderSize = 64;
constexpr size_t kLmdChunkHeaderSize = 16;
constexpr size_t kLmdLightRecordSize = 304;

// One projector light record.
struct LmdLight {
    std::string name;  // at most 67 characters are kept
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t on = 1;
    uint32_t enabled = 1;  // 0: the reader drops the record
    uint32_t type = 1;     // 1 spot, 2 directional, 3 and 4 other kinds
    float colour[3] = {1, 1, 1};
    float parameter = 0;
    float angle = 1.5707964f;  // spot: full cone angle in radians; directional: size
    float nearDistance = 1;
    float farDistance = 100;
    uint32_t flag3 = 0;
    uint32_t flag4 = 0;
    int32_t projectorTexture = -1;    // index into the database's texture names
    int32_t attenuationTexture = -1;  // -1: the engine's default
    std::string proceduralMap;        // material name; empty: none
    uint32_t mapWidth = 0;
    uint32_t mapHeight = 0;
    uint32_t flag5 = 0;
    uint32_t flag6 = 0;
    uint32_t flag9 = 0;
    float aspect = 1;
    float scales[2] = {1, 1};
};

using LmdBone = std::array<uint8_t, 64>;

struct LmdDatabase {
    uint32_t headerEntries = 0;  // 8-byte entries after the file header

    bool hasTextures = false;
    std::vector<std::string> textures;  // texture names, in table order
    std::vector<std::string> names;     // the model's names
    std::vector<LmdMaterial> materials;

    bool hasBones = false;
    uint32_t boneSkip = 0;  // bytes between the bones header and the records
    std::vector<LmdBone> bones;

    bool hasObjects = false;
    uint32_t objectFlags = 0;
    float sphere[4] = {};
    float box[6] = {};
    std::vector<LmdObject> objects;

    bool hasLights = false;
    std::vector<LmdLight> lights;
};

// Where each present section's own header starts (after its chunk header); 0 when absent.
// Tests use these to make a field lie.
struct LmdLayout {
    size_t textures = 0;
    size_t bones = 0;
    size_t objects = 0;
    size_t lights = 0;
};

void writeLmdLight(ByteWriter& out, const LmdLight& light);
std::vector<uint8_t> lmdDatabaseBytes(const LmdDatabase& database, LmdLayout* layout = nullptr);

// --- Databases from a mesh description ------------------------------------------------------

constexpr int kLmdMaxInfluences = 4;

struct LmdMeshVertex {
    float position[3] = {};
    float normal[3] = {0, 0, 1};
    uint32_t colour = 0xFFFFFFFFu;  // 0xAARRGGBB
    float uv[2] = {};
    // Skinned vertices: up to four bone palette entries and their weights, the used ones first
    // (a weight of 0 ends the list). The game's palette maps an entry to a skeleton bone.
    uint8_t bones[kLmdMaxInfluences] = {};
    float weights[kLmdMaxInfluences] = {};
};

// The influences a vertex uses: its leading non-zero weights.
int lmdVertexInfluences(const LmdMeshVertex& vertex);

// Materials are one pass of one stage showing a texture of the database (or the engine's
// default texture when none is named).
struct LmdMeshMaterial {
    std::string name;
    std::string texture;  // empty: the default texture
    bool unlit = false;
};

// One object of the database: a triangle list drawn with one material. A part whose vertices
// carry weights is skinned: its batch has as many bone influences as its most-weighted vertex
// and a second vertex stream of that many weights, then as many palette entries, as floats.
struct LmdMeshPart {
    std::string name;
    std::string material;
    std::vector<LmdMeshVertex> vertices;
    std::vector<uint16_t> indices;  // three per triangle
    // In a mesh whose parts carry transforms: where the part sits in the model (its matrix's
    // translation); its vertices lie about that point.
    float origin[3] = {};
};

struct LmdMesh {
    // The parts carry their own transforms (the objects section names them, gives each a matrix
    // and a bounding sphere): the model is drawn where its instance is placed, and its parts can
    // be posed by name. Without: the parts are drawn where their vertices are, as scenery is.
    bool partTransforms = false;
    std::vector<std::string> names;
    std::vector<LmdMeshMaterial> materials;
    std::vector<LmdMeshPart> parts;
    std::vector<LmdBone> bones;
    std::vector<LmdLight> lights;
};

// The layout of every vertex the mesh builder writes: position, normal, colour, one UV pair.
LmdStream lmdMeshVertexStream();
constexpr uint32_t kLmdMeshVertexStride = 36;

// The database of the mesh: a texture table of every texture the materials name (each once),
// the materials, the bones, one object per part with its bounding sphere, the model's bounds,
// and the lights (a light's projector texture index refers to the texture table).
LmdDatabase buildLmdDatabase(const LmdMesh& mesh);
// A textured quad of two triangles in the z = 0 plane, size units across, centred on the origin.
LmdMeshPart lmdQuadPart(const std::string& name, const std::string& material, float size, uint32_t colour);
// A box of twelve triangles with its full sizes along x, y and z, centred on the origin, each
// face with its own normal and the whole texture.
LmdMeshPart lmdBoxPart(const std::string& name, const std::string& material, const float size[3], uint32_t colour);
// The same box seen from inside, as a sky is: its faces and normals turned inwards.
LmdMeshPart lmdInsideBoxPart(const std::string& name, const std::string& material, const float size[3],
                             uint32_t colour);

}  // namespace tools

namespace tools {

// A mesh from its text description, one statement a line ('#' starts a comment):
//   name <model name>
//   placed                                         the parts carry transforms (partTransforms)
//   material <name> [texture <path>] [unlit]
//   part <name> <material>                         then its vertices and triangles:
//   v <x y z> <nx ny nz> <colour as hex AARRGGBB> <u v> [skin <entry weight>...]
//                                                  skin: up to four palette entries and weights
//   t <a b c>                                      indices into the part's vertices
//   quad <name> <material> <size> <colour>         a part: lmdQuadPart
//   inside <name> <material> <size> <colour>       a part: lmdInsideBoxPart, a cube
//   bone <16 floats>
//   light <name> spot|directional <r g b> <angle> <near> <far> <aspect> [projector <texture
//         index>] [off] [disabled]
// False with "line N: what is wrong" in error otherwise.
bool parseLmdMeshText(const std::string& text, LmdMesh* mesh, std::string* error);
// The mesh described by a file (or "-" for standard input); the error names the file.
bool readLmdMeshFile(const std::string& path, LmdMesh* mesh, std::string* error);

// Small databases of every section, for fuzz seeds and examples: file name and bytes.
std::vector<std::pair<std::string, std::vector<uint8_t>>> sampleLmdDatabases();

}  // namespace tools
