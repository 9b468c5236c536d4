// vantrel-tool smd <description> <out.smd>
//   Builds the scene octree over the parts of a mesh description (the one `lmd` reads), so that
//   the database and its octree make one scene.
#include "command.h"

#include "lib/smd_writer.h"

#include <cstdio>

namespace {

int runSmd(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: vantrel-tool smd <description> <out.smd>\n");
        return 2;
    }
    tools::LmdMesh mesh;
    std::string error;
    if (!tools::readLmdMeshFile(args[0], &mesh, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const tools::SmdTree tree = tools::buildSmdTree(mesh);
    if (!tools::writeFile(args[1], tools::smdBytes(tree))) return 1;
    std::printf("%zu nodes written\n", tree.nodes.size());
    return 0;
}

const tools::ToolCommand kSmdCommand("smd", tools::ToolGroup::GameData,
                                     "write a scene octree (.smd) over a mesh description", "<description> <out.smd>",
                                     runSmd);

}  // namespace
