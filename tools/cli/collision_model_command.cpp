// vantrel-tool collision-model: builds a collision model from a triangle mesh and saves it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"
#include "lib/collision_model_writer.h"
#include "lib/mesh_generator.h"

namespace {

// Turns the command line into a triangle mesh, read from an OBJ file or generated as a town, and
// hands it with the options to the model writer. Switches may stand before, between or after the
// paths, because run gathers what it does not recognise in rest and counts it only after the loop.
// Usage mistakes end with 2, failed reads and writes with 1.
bool parseCount(const std::string& text, uint32_t& value) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || parsed > 0xFFFFFFFFul) return false;
    value = uint32_t(parsed);
    return true;
}

int run(const std::vector<std::string>& args) {
    tools::CollisionModelOptions options;
    tools::TriangleMesh mesh;
    std::vector<std::string> rest;
    bool generated = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--plain") {
            options.plain = true;
        } else if (args[i] == "--float") {
            options.quantized = false;
        } else if (args[i] == "--town") {
            tools::TownSettings town;
            // The length test comes first so that the three operands exist before they are read.
            // Zero buildings are accepted, zero cells are not.
            if (i + 3 >= args.size() || !parseCount(args[i + 1], town.gridCells) ||
                !parseCount(args[i + 2], town.buildings) || !parseCount(args[i + 3], town.seed) ||
                town.gridCells == 0 || town.gridCells > 4096 || town.buildings > 100000) {
                std::fprintf(stderr, "collision-model: --town needs <cells> <buildings> <seed>\n");
                return 2;
            }
            mesh = tools::generateTown(town);
            generated = true;
            // Skips the operands; the loop's own ++i then steps past the last one, so from index 0
            // the next argument examined is index 4.
            i += 3;
        } else {
            rest.push_back(args[i]);
        }
    }
    // An unknown switch also lands in rest and is counted as a path.
    if (rest.size() != (generated ? 1u : 2u)) {
        std::fprintf(stderr, "collision-model: expected %s\n", generated ? "<out>" : "<mesh.obj> <out>");
        return 2;
    }
    std::string error;
    if (!generated && !tools::readObjMeshFile(rest[0], mesh, &error)) {
        std::fprintf(stderr, "collision-model: %s\n", error.c_str());
        return 1;
    }
    // The output is the last path in both modes: rest[0] for a town, rest[1] after a mesh file.
    if (!tools::writeCollisionModelFile(rest.back(), mesh, options, &error)) {
        std::fprintf(stderr, "collision-model: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

const tools::ToolCommand command(
    "collision-model", tools::ToolGroup::GameData, "build a saved collision model from a mesh or a generated town",
    "[--plain] [--float] (<mesh.obj> | --town <cells> <buildings> <seed>) <out>\n"
    "      builds a collision model: grouped \"BYHO\" (or --plain \"LDMO\"), 16-bit boxes (or --float);\n"
    "      mesh.obj: lines 'v x y z' and 'f i j k ...' (1-based or negative indices), others ignored",
    run);

}  // namespace
