// vantrel-tool lmd-material <out-dir>
// Writes a set of engine database material chunks: the sample material and variants of it
// (seeds for the material reader's fuzz target, and examples of the format).
#include "command.h"

#include "lib/lmd_material_writer.h"

#include <cstdio>
#include <filesystem>

namespace {

// Builds five named materials in memory and writes each to a file of its own. All but the empty
// one start from sampleLmdMaterial, so a change to that sample changes them too. The edits need
// the sample to have at least two passes and a stage in the second. runLmdMaterial writes them in
// list order and stops with 1 at the first failure.
std::vector<std::pair<std::string, tools::LmdMaterial>> lmdMaterialVariants() {
    std::vector<std::pair<std::string, tools::LmdMaterial>> out;
    out.emplace_back("sample.bin", tools::sampleLmdMaterial("sample"));

    tools::LmdMaterial plain = tools::sampleLmdMaterial("plain");
    plain.passes.pop_back();
    plain.streams.clear();
    plain.flagBit = false;
    plain.sortBias = 3;
    out.emplace_back("one_pass.bin", plain);

    tools::LmdMaterial flipbook = tools::sampleLmdMaterial("flipbook");
    const uint32_t frameTime = 0x3DCCCCCDu;  // 0.1f
    // The words go to the end of this material's own data, and the returned value becomes the
    // stage's dataOffset. Floats are passed as their bit patterns because the list holds integers.
    flipbook.passes[1].stages[0].dataOffset =
        tools::appendLmdWords(&flipbook.data, {1, 2, 128, 4, 2, frameTime, 16, 0x42B40000u /* 90.0f */, 0});
    out.emplace_back("flipbook.bin", flipbook);

    // Starts from a default LmdMaterial, not from the sample, and sets only the name.
    tools::LmdMaterial empty;
    empty.name = "empty";
    out.emplace_back("no_passes.bin", empty);

    tools::LmdMaterial full = tools::sampleLmdMaterial("full");
    while (full.passes.size() < 8) full.passes.push_back(full.passes[0]);
    // The loop above copied the first pass before this point, so the passes it appended keep the
    // shorter stage list and only passes[0] grows by two.
    for (int i = 0; i < 2; ++i) full.passes[0].stages.push_back(full.passes[1].stages[0]);
    out.emplace_back("eight_passes.bin", full);
    return out;
}

int runLmdMaterial(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vantrel-tool lmd-material <out-dir>\n");
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(args[0], error);
    int written = 0;
    for (const auto& [name, material] : lmdMaterialVariants()) {
        if (!tools::writeFile(args[0] + "/" + name, tools::lmdMaterialBytes(material))) return 1;
        ++written;
    }
    std::printf("%d material chunks written\n", written);
    return 0;
}

const tools::ToolCommand kLmdMaterialCommand("lmd-material", tools::ToolGroup::TestFixtures,
                                             "write material chunks: the sample and variants (fuzz seeds)", "<out-dir>",
                                             runLmdMaterial);

}  // namespace
