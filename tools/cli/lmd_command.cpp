// vantrel-tool lmd <description> <out.lmd>
//   Builds an engine database from a text description of a mesh (see parseLmdMeshText).
// vantrel-tool lmd-samples <out-dir>
//   Writes small databases of every section (seeds for the database reader's fuzz target).
#include "command.h"

#include "lib/lmd_writer.h"

#include <cstdio>
#include <filesystem>

namespace {

// Holds two commands that write engine databases: one builds a single file from a mesh
// description, the other puts the built-in samples into a folder. Both return 2 for a wrong number
// of arguments and 1 when a step fails. Their counts go to standard output only after the writing
// has succeeded.
int runLmd(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: vantrel-tool lmd <description> <out.lmd>\n");
        return 2;
    }
    tools::LmdMesh mesh;
    std::string error;
    if (!tools::readLmdMeshFile(args[0], &mesh, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!tools::writeFile(args[1], tools::lmdDatabaseBytes(tools::buildLmdDatabase(mesh)))) return 1;
    std::printf("%zu parts, %zu materials, %zu lights written\n", mesh.parts.size(), mesh.materials.size(),
                mesh.lights.size());
    return 0;
}

int runLmdSamples(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vantrel-tool lmd-samples <out-dir>\n");
        return 2;
    }
    // The result is not tested here: this overload reports a file system error through the code
    // instead of throwing, and a folder that is missing afterwards makes the first writeFile below
    // fail, which returns 1.
    std::error_code ignored;
    std::filesystem::create_directories(args[0], ignored);
    int written = 0;
    for (const auto& [name, bytes] : tools::sampleLmdDatabases()) {
        if (!tools::writeFile(args[0] + "/" + name, bytes)) return 1;
        ++written;
    }
    std::printf("%d databases written\n", written);
    return 0;
}

const tools::ToolCommand kLmdCommand("lmd", tools::ToolGroup::GameData,
                                     "write an engine database (.lmd) from a mesh description",
                                     "<description> <out.lmd>", runLmd);
// The name is the key in the command table, so two commands in one source file need different
// names as well as different objects.
const tools::ToolCommand kLmdSamplesCommand("lmd-samples", tools::ToolGroup::TestFixtures,
                                            "write small engine databases of every section (fuzz seeds)", "<out-dir>",
                                            runLmdSamples);

}  // namespace
