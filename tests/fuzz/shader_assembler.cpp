// Fuzzes the shader assembler (preprocessor included) over arbitrary text, and the decoder and
// interpreter over whatever it accepts: an accepted program must decode and run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/shader/shader_assembler.h"
#include "platform/shader/shader_vm.h"

namespace {

// Includes name other parts of the input: "a.inc" is the text after the first NUL byte.
struct Includes {
    std::map<std::string, std::string> files;
};

bool includeFile(void* user, const char* name, std::string* text) {
    auto* includes = static_cast<Includes*>(user);
    auto it = includes->files.find(name);
    if (it == includes->files.end()) return false;
    *text = it->second;
    return true;
}

void sampleAnything(const void*, uint32_t stage, const float coords[4], float out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = coords[c] * 0.5f + static_cast<float>(stage) * 0.125f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Copy into a block of exactly the input's size so that any read past the text is caught.
    std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(text.get(), data, size);
    size_t mainLength = size;
    Includes includes;
    if (const void* nul = size > 0 ? std::memchr(text.get(), 0, size) : nullptr) {
        mainLength = static_cast<size_t>(static_cast<const char*>(nul) - text.get());
        includes.files["a.inc"] = std::string(text.get() + mainLength + 1, size - mainLength - 1);
    }
    const SHADERPP_Define defines[] = {{"S", "2"}, {"D", "1"}, {"P", "1"}, {"TT0", "3"}, {"EMPTY", nullptr}};
    SHADERASM_Options options;
    options.defines = defines;
    options.defineCount = sizeof defines / sizeof defines[0];
    options.include = includeFile;
    options.includeUser = &includes;

    std::vector<uint32_t> tokens;
    std::string errors;
    if (!SHADERASM_assemble(text.get(), mainLength, &options, &tokens, &errors)) {
        if (errors.empty()) __builtin_trap();  // a refusal always says why
        return 0;
    }
    SHADER_Program program;
    std::string error;
    if (!SHADERVM_decode(tokens.data(), tokens.size(), &program, &error)) __builtin_trap();

    static const float constants[256 * 4] = {};
    if (program.pixel) {
        SHADER_PixelInput input{};
        SHADER_Sampler sampler;
        sampler.sample = sampleAnything;
        SHADER_StageState stages[kShaderStages];
        SHADER_PixelOutput out;
        SHADERVM_runPixel(program, input, constants, 8, sampler, stages, &out);
    } else {
        float inputs[kShaderVertexInputs][4] = {};
        SHADER_VertexOutput out;
        SHADERVM_runVertex(program, inputs, constants, 256, &out);
    }
    // Any prefix of an accepted stream is refused or decodes; it never reads out of bounds.
    size_t cut = tokens.size() / 2;
    std::unique_ptr<uint32_t[]> prefix(new uint32_t[cut > 0 ? cut : 1]);
    if (cut > 0) std::memcpy(prefix.get(), tokens.data(), cut * sizeof(uint32_t));
    SHADERVM_decode(prefix.get(), cut, &program, &error);
    return 0;
}
