/*
 * Lists the shader variants as jobs and assembles each from a template and a set of preprocessor
 * defines. Three generators fill the job list: skinning vertex shaders, projector receiver vertex
 * shaders and projector receiver pixel shaders. SourceFiles turns a job into bytes, reading the
 * template and its includes through one text cache. buildShaders sends the whole list through a
 * single SourceFiles and writes the results, while assembleShaderJob makes one job's bytes and
 * writes no file. Messages are appended to the caller's string, so one build can report several
 * failures.
 */
#include "shader_build.h"

#include "byte_writer.h"
#include "input_file.h"

#include "platform/shader/shader_assembler.h"

#include <filesystem>
#include <map>

namespace tools {
namespace {

// Directional and point light counts of each light configuration (0 is the unlit form).
struct LightCounts {
    int directional;
    int point;
};
// Shares its index with kLightTokens, so both tables must change together: entry 6 is {1, 2} here
// and "1D_2P" there.
const LightCounts kLightCounts[10] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}};
const char* const kLightTokens[10] = {"0", "1D", "2D", "3D", "4D", "1D_1P", "1D_2P", "2D_1P", "2D_2P", "3D_1P"};

// Reads template files once per build; includes resolve in the folder of the job's template.
class SourceFiles {
public:
    explicit SourceFiles(std::string root) : root_(std::move(root)) {}

    // Only successful reads enter the cache. A failed one leaves `text` untouched and its reason
    // in lastError_, and the next request for that path tries the disk again.
    bool read(const std::string& path, std::string* text) {
        auto it = cache_.find(path);
        if (it == cache_.end()) {
            std::string body;
            if (!readInputText(path, &body, &lastError_)) return false;
            it = cache_.emplace(path, std::move(body)).first;
        }
        *text = it->second;
        return true;
    }

    // `bytes` is replaced only on success; on failure it keeps what it held and the reason is
    // added to `errors`.
    bool assemble(const ShaderJob& job, std::vector<uint8_t>* bytes, std::string* errors) {
        std::filesystem::path source = std::filesystem::path(root_) / job.source;
        std::string text;
        if (!read(source.string(), &text)) {
            *errors += lastError_ + "\n";
            return false;
        }
        // Must be set before the assembler runs, because the include callback joins each name to
        // this folder.
        folder_ = source.parent_path().string();
        std::vector<SHADERPP_Define> defines;
        // The defines hold bare pointers into the job's strings. Binding by reference matters
        // here: pointers into a copied pair would dangle after each turn of the loop.
        for (const auto& [name, value] : job.defines) defines.push_back({name.c_str(), value.c_str()});
        SHADERASM_Options options;
        options.defines = defines.data();
        options.defineCount = defines.size();
        // The lambda captures nothing and gets the object back through `user`, which is why
        // includeUser is set to this.
        options.include = [](void* user, const char* name, std::string* body) {
            auto* self = static_cast<SourceFiles*>(user);
            return self->read((std::filesystem::path(self->folder_) / name).string(), body);
        };
        options.includeUser = this;
        std::vector<uint32_t> tokens;
        std::string messages;
        if (!SHADERASM_assemble(text.data(), text.size(), &options, &tokens, &messages)) {
            *errors += job.source + " for " + job.output + ":\n" + messages;
            return false;
        }
        ByteWriter writer;
        for (uint32_t token : tokens) writer.u32(token);
        *bytes = writer.take();
        return true;
    }

private:
    std::string root_;
    std::string folder_;
    std::string lastError_;  // why the last read failed
    std::map<std::string, std::string> cache_;
};

// There are 1 + 3 + 9 + 27 + 81 = 121 stage set-ups, so 4 influence counts and 10 light
// configurations give 4840 jobs.
void addSkinningJobs(std::vector<ShaderJob>* jobs) {
    // A stage's mode is 0 beyond the pass's stage count and 1 to 3 below it, so the stage
    // set-ups are every run of 0 to 4 non-zero modes followed by zeros.
    std::vector<std::vector<int>> stageSetups;
    for (int stages = 0; stages <= 4; ++stages) {
        // The number of mode runs of this length, 3 to the power of `stages`; zero stages still
        // give one set-up, all zeros.
        int combinations = 1;
        for (int s = 0; s < stages; ++s) combinations *= 3;
        for (int k = 0; k < combinations; ++k) {
            std::vector<int> modes(4, 0);
            // Reads k as base 3 digits, lowest first, each raised by one. With two stages, k = 5
            // gives 1 + 5 % 3 = 3, then 1 + 1 % 3 = 2, so the modes are 3, 2, 0, 0.
            for (int s = 0, rest = k; s < stages; ++s, rest /= 3) modes[static_cast<size_t>(s)] = 1 + rest % 3;
            stageSetups.push_back(modes);
        }
    }
    for (int influences = 1; influences <= 4; ++influences) {
        for (int light = 0; light < 10; ++light) {
            for (const std::vector<int>& modes : stageSetups) {
                ShaderJob job;
                // The name and the defines come from the same three values and must agree.
                // Influences 2, light 5 and modes 3, 2, 0, 0 give
                // "_SKINNING_S2_L1D_1P_TT03_TT12_TT20_TT30_F1.vso" with S=2, D=1, P=1, TT0=3,
                // TT1=2, TT2=0 and TT3=0.
                job.output = skinningShaderName(influences, light, modes.data());
                job.source = "vertex/skinning.vsh";
                job.defines = {{"S", std::to_string(influences)},
                               {"D", std::to_string(kLightCounts[light].directional)},
                               {"P", std::to_string(kLightCounts[light].point)}};
                for (int t = 0; t < 4; ++t)
                    job.defines.push_back({"TT" + std::to_string(t), std::to_string(modes[static_cast<size_t>(t)])});
                jobs->push_back(std::move(job));
            }
        }
    }
}

// Leaves `pixel` false, which sends the file to the vertex folder.
ShaderJob vertexJob(std::string name, const char* source, std::vector<std::pair<std::string, std::string>> defines) {
    ShaderJob job;
    job.output = std::move(name) + ".vso";
    job.source = source;
    job.defines = std::move(defines);
    return job;
}

// The projector receivers' vertex shaders: the unlit projector passes every receiver shares
// ("_projrcvr0_..."), and the lit passes of receivers 1 and 2, with and without a first
// additive projector, for every light configuration. Configuration 10 ("LADD_SPEC") is a
// variant no light set-up selects; it is built as the unlit form so that its file exists.
void addProjectorReceiverVertexJobs(std::vector<ShaderJob>* jobs) {
    // Each S value makes 4 unlit jobs and, for each of two receivers, 11 without and 10 with the
    // additive projector: 46 jobs, 230 over the five values.
    for (int s = 0; s <= 4; ++s) {
        std::string S = std::to_string(s);
        const char* projector = "vertex/projrcvr_projector.vsh";
        jobs->push_back(vertexJob("_projrcvr0_S" + S + "_P1S_F1", projector, {{"S", S}, {"FORM", "1"}}));
        jobs->push_back(vertexJob("_projrcvr0_S" + S + "_P1A_F1", projector, {{"S", S}, {"FORM", "2"}}));
        jobs->push_back(vertexJob("_projrcvr0_S" + S + "_P2S_F1", projector, {{"S", S}, {"FORM", "3"}}));
        jobs->push_back(vertexJob("_projrcvr0_2BT_S" + S + "_P1A_F1", projector, {{"S", S}, {"FORM", "4"}}));
        for (int receiver = 1; receiver <= 2; ++receiver) {
            std::string prefix = "_projrcvr" + std::to_string(receiver) + "_S" + S;
            std::string sets = receiver == 1 ? "1" : "2";
            // Runs one past the light tables, so each lookup below needs the `light < 10` test or
            // must come after the `continue`.
            for (int light = 0; light <= 10; ++light) {
                std::string token = light < 10 ? std::string("L") + kLightTokens[light] : "LADD_SPEC";
                std::string D = std::to_string(light < 10 ? kLightCounts[light].directional : 0);
                std::string P = std::to_string(light < 10 ? kLightCounts[light].point : 0);
                jobs->push_back(vertexJob(
                    prefix + "_P0_" + token + "_F1", "vertex/projrcvr_lit.vsh",
                    {{"S", S}, {"D", D}, {"P", P}, {"WITH_SPECULAR", "1"}, {"TEXSETS", sets}, {"FIRSTADD", "0"}}));
                // Configuration 10 has only the "_P0_" file; leaving here also keeps the index 10
                // out of kLightCounts below.
                if (light == 10) continue;
                // With point lights the specular colour carries the projector: their specular goes.
                std::string name = prefix + "_P1A_" + token + (kLightCounts[light].point > 0 ? "_NOSPEC" : "") + "_F1";
                jobs->push_back(vertexJob(
                    name, "vertex/projrcvr_lit.vsh",
                    {{"S", S}, {"D", D}, {"P", P}, {"WITH_SPECULAR", "0"}, {"TEXSETS", sets}, {"FIRSTADD", "1"}}));
            }
        }
    }
}

// The pixel shaders of the lit projector receiver, under the names the engine asks for.
void addProjectorReceiverPixelJobs(std::vector<ShaderJob>* jobs) {
    struct Receive0 {
        const char* name;
        int op;
        bool withSpecular;  // "replace" has one file for both
    };
    // `op` reaches the template as the OP define, so a number changed here has to change there
    // too; the values are not consecutive.
    const Receive0 receive0[] = {{"replace", 0, false}, {"mul", 1, true},   {"additive", 2, true},
                                 {"subtract", 3, true}, {"alpha", 4, true}, {"muladd", 5, true},
                                 {"mul2x", 16, true}};
    for (const Receive0& r : receive0) {
        // "replace" goes round once, with WITH_SPECULAR 0. The others go round twice: "mul" makes
        // "projrcvr2_receive0_mul_pc.pso" with 0 and "projrcvr2_receive0_mul_spec_pc.pso" with 1.
        for (int specular = 0; specular <= (r.withSpecular ? 1 : 0); ++specular) {
            ShaderJob job;
            job.output = std::string("projrcvr/projrcvr2_receive0_") + r.name + (specular ? "_spec" : "") + "_pc.pso";
            job.source = "pixel/projrcvr2_receive0.psh";
            job.defines = {{"OP", std::to_string(r.op)}, {"WITH_SPECULAR", std::to_string(specular)}};
            job.pixel = true;
            jobs->push_back(std::move(job));
        }
    }
    for (int alpha = 1; alpha >= 0; --alpha) {
        ShaderJob job;
        job.output =
            alpha ? "projrcvr/projrcvr2_receive1_alpha_extra_pc.pso" : "projrcvr/projrcvr2_receive1_extra_pc.pso";
        job.source = "pixel/projrcvr2_receive1_extra.psh";
        job.defines = {{"ALPHA", std::to_string(alpha)}};
        job.pixel = true;
        jobs->push_back(std::move(job));
    }
}

}  // namespace

// Outside 0 to 9 the result is an empty string and not null, so callers can append it to a name
// directly.
const char* shaderLightToken(int configuration) {
    return configuration >= 0 && configuration < 10 ? kLightTokens[configuration] : "";
}

std::string skinningShaderName(int influences, int lightConfiguration, const int stageModes[4]) {
    std::string name = "_SKINNING_S" + std::to_string(influences) + "_L" + shaderLightToken(lightConfiguration);
    // Stage number and mode stand side by side without a separator: "_TT03" is stage 0 in mode 3.
    for (int t = 0; t < 4; ++t) name += "_TT" + std::to_string(t) + std::to_string(stageModes[t]);
    return name + "_F1.vso";
}

std::vector<ShaderJob> shaderJobs() {
    std::vector<ShaderJob> jobs;
    addSkinningJobs(&jobs);
    addProjectorReceiverVertexJobs(&jobs);
    addProjectorReceiverPixelJobs(&jobs);
    return jobs;
}

// Each call starts with an empty cache, so templates edited between two calls are read afresh.
bool assembleShaderJob(const std::string& sourceDir, const ShaderJob& job, std::vector<uint8_t>* bytes,
                       std::string* errors) {
    SourceFiles files(sourceDir);
    return files.assemble(job, bytes, errors);
}

// A failed job does not stop the build: the rest are still assembled and written, so `errors`
// covers all failures of the run.
int buildShaders(const std::string& sourceDir, const std::string& vertexDir, const std::string& pixelDir,
                 std::string* errors) {
    SourceFiles files(sourceDir);
    int written = 0;
    bool failed = false;
    for (const ShaderJob& job : shaderJobs()) {
        std::vector<uint8_t> bytes;
        if (!files.assemble(job, &bytes, errors)) {
            failed = true;
            continue;
        }
        std::filesystem::path path = std::filesystem::path(job.pixel ? pixelDir : vertexDir) / job.output;
        std::error_code ec;
        // Output names may hold a subfolder such as "projrcvr/", so the parent is made for each
        // file. The test uses `ec` because the return value is also false when the folder already
        // exists.
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec || !writeFile(path.string(), bytes)) {
            *errors += "cannot write " + path.string() + "\n";
            failed = true;
            continue;
        }
        ++written;
    }
    // One failure is enough for -1, even though the files written before and after it stay on
    // disk.
    return failed ? -1 : written;
}

}  // namespace tools
