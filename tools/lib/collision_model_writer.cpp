/*
 * Turns a triangle mesh into the saved bytes of a collision model, and reads such meshes from
 * text. Text passes through parseObjMesh, which splits it into lines and tokens and fills the
 * mesh; buildCollisionModel then checks the mesh again, since it may come from anywhere, builds
 * the tree and saves it to memory. The file functions wrap these two. Failures return false and
 * leave their message through setError, which accepts a null error pointer.
 */
#include "collision_model_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "byte_writer.h"
#include "colltree/model/collision_model.h"
#include "colltree/model/saved_model.h"
#include "description_text.h"
#include "input_file.h"

namespace tools {
namespace {

bool setError(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// Cuts the next token off the front of the line, so repeated calls walk through it. An empty
// result means the line is used up. Tokens are views into the caller's text and live no longer
// than it does.
std::string_view nextToken(std::string_view& line) {
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    size_t end = line.find_first_of(" \t\r", start);
    if (end == std::string_view::npos) end = line.size();
    std::string_view token = line.substr(start, end - start);
    line.remove_prefix(end);
    return token;
}

// A face corner "i", "i/t", "i//n" or "i/t/n": the vertex index, 1-based or negative (relative).
bool parseCorner(std::string_view token, uint32_t vertexCount, uint32_t& index) {
    const std::string_view number = token.substr(0, token.find('/'));
    long long value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // The end pointer must reach the end of the number, so "3x" is refused, as is 0, which names
    // no vertex in either numbering.
    if (result.ec != std::errc() || result.ptr != number.data() + number.size() || value == 0) return false;
    // With 4 vertices read so far, "1" gives 0 and "-1" gives 3, while "-5" gives -1 and is
    // refused. A positive index past the count is accepted here and checked by parseObjMesh at the
    // end.
    const long long resolved = value > 0 ? value - 1 : (long long)vertexCount + value;
    if (resolved < 0 || resolved > 0xFFFFFFFELL) return false;
    index = uint32_t(resolved);
    return true;
}

}  // namespace

bool buildCollisionModel(const TriangleMesh& source, const CollisionModelOptions& options, std::vector<uint8_t>& bytes,
                         std::string* error) {
    if (source.vertices.size() % 3 != 0 || source.indices.size() % 3 != 0)
        return setError(error, "mesh arrays are not whole vertices and triangles");
    if (source.indices.empty() || source.vertices.empty()) return setError(error, "mesh has no triangles");
    if (source.triangleCount() > LEAF_MAX_POSITION || source.vertices.size() / 3 > 0xFFFFFFFFu)
        return setError(error, "mesh is too large");
    for (float v : source.vertices)
        if (!std::isfinite(v)) return setError(error, "mesh has a coordinate that is not a finite number");
    for (uint32_t i : source.indices)
        if (i >= source.vertexCount()) return setError(error, "mesh has a vertex index beyond its vertices");

    TriangleMesh mesh = source;
    // The view and the parameters point at these locals, so both must stay alive until the model
    // is saved.
    MeshInterface view = mesh.view();
    ModelBuildParams params;
    params.mesh = &view;
    params.quantized = options.quantized;
    params.noLeaf = true;
    params.splitRules = options.splitRules;
    GroupedCollisionModel grouped;
    PlainCollisionModel plain;
    // The cast gives both branches the same base type, so the reference binds to one of the two
    // locals instead of to a copy.
    CollisionModel& model = options.plain ? static_cast<CollisionModel&>(plain) : grouped;
    if (!model.build(params)) return setError(error, "building the collision model failed");
    BufferModelWriter writer;
    if (!model.save(writer))
        return setError(error, std::string("saving the collision model failed: ") + writer.message());
    bytes.assign(writer.data(), writer.data() + writer.size());
    return true;
}

// The bytes are complete before the file is touched, so a mesh that fails to build leaves an
// existing file as it was.
bool writeCollisionModelFile(const std::string& path, const TriangleMesh& mesh, const CollisionModelOptions& options,
                             std::string* error) {
    std::vector<uint8_t> bytes;
    if (!buildCollisionModel(mesh, options, bytes, error)) return false;
    if (!writeFile(path, bytes)) return setError(error, "cannot write " + path);
    return true;
}

bool parseObjMesh(std::string_view text, TriangleMesh& mesh, std::string* error) {
    mesh = TriangleMesh{};
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline needs its own case: npos + 1 wraps to 0, which would
        // remove nothing and loop forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = line.substr(0, line.find('#'));
        const std::string_view keyword = nextToken(line);
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (keyword == "v") {
            for (int a = 0; a < 3; ++a) {
                float value = 0;
                if (!parseFloat(std::string(nextToken(line)), &value) || !std::isfinite(value)) {
                    return setError(error, where + "a vertex needs three numbers");
                }
                mesh.vertices.push_back(value);
            }
        } else if (keyword == "f") {
            std::vector<uint32_t> corners;
            for (std::string_view token = nextToken(line); !token.empty(); token = nextToken(line)) {
                uint32_t index = 0;
                if (!parseCorner(token, mesh.vertexCount(), index))
                    return setError(error, where + "bad face index '" + std::string(token) + "'");
                corners.push_back(index);
            }
            if (corners.size() < 3) return setError(error, where + "a face needs three corners");
            // Fans the polygon around its first corner: corners a b c d give a b c and a c d,
            // keeping the winding.
            for (size_t k = 1; k + 1 < corners.size(); ++k)
                mesh.indices.insert(mesh.indices.end(), {corners[0], corners[k], corners[k + 1]});
        }
    }
    // Checked only now because a face may come before the vertices it names. The message adds 1 to
    // return to the text's 1-based numbering.
    for (uint32_t index : mesh.indices)
        if (index >= mesh.vertexCount())
            return setError(error, "a face names vertex " + std::to_string(index + 1) + " of " +
                                       std::to_string(mesh.vertexCount()));
    if (mesh.indices.empty()) return setError(error, "no faces");
    return true;
}

bool readObjMeshFile(const std::string& path, TriangleMesh& mesh, std::string* error) {
    std::string text;
    if (!readInputText(path, &text, error)) return false;
    if (!parseObjMesh(text, mesh, error)) {
        if (error) *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace tools
