// Helpers shared by the shader tests: assemble a text (failing the test with the assembler's
// messages when it does not assemble) and decode it for the interpreter.
#pragma once

#include "lib/shader_build.h"
#include "platform/shader/shader_assembler.h"
#include "platform/shader/shader_vm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline std::vector<uint32_t> assembleOrFail(const std::string& text, const SHADERASM_Options* options = nullptr) {
    std::vector<uint32_t> tokens;
    std::string errors;
    bool ok = SHADERASM_assemble(text.data(), text.size(), options, &tokens, &errors);
    EXPECT_TRUE(ok) << "assembly failed:\n" << errors << "source:\n" << text;
    EXPECT_TRUE(errors.empty()) << errors;
    return tokens;
}

// The assembler's messages for a text that must not assemble.
inline std::string assemblyErrors(const std::string& text) {
    std::vector<uint32_t> tokens;
    std::string errors;
    bool ok = SHADERASM_assemble(text.data(), text.size(), nullptr, &tokens, &errors);
    EXPECT_FALSE(ok) << "assembled although it should not:\n" << text;
    return errors;
}

// Included files for the preprocessor, by name (SHADERPP_IncludeFn over `files`).
struct IncludeFiles {
    std::map<std::string, std::string> files;
    static bool read(void* user, const char* name, std::string* text) {
        const auto& files = static_cast<const IncludeFiles*>(user)->files;
        auto it = files.find(name);
        if (it == files.end()) return false;
        *text = it->second;
        return true;
    }
};

// The messages for a text with included files that must not assemble.
inline std::string assemblyErrorsWith(const std::string& text, const IncludeFiles& files) {
    SHADERASM_Options options;
    options.include = IncludeFiles::read;
    options.includeUser = const_cast<IncludeFiles*>(&files);
    std::vector<uint32_t> tokens;
    std::string errors;
    EXPECT_FALSE(SHADERASM_assemble(text.data(), text.size(), &options, &tokens, &errors)) << text;
    return errors;
}

// The two ps_1_1 texts the engine assembles at run time: the shadow-map blur (four equal taps,
// c0 = (0.25, 0.25, 0.25, 0)) and the bloom blur (weights 1/6, 1/3, 1/3, 1/6 in colour).
inline const char kShadowBlurText[] =
    "ps_1_1\n"
    "def c0, 0.25, 0.25, 0.25, 0.0\n"
    "tex t0\ntex t1\ntex t2\ntex t3\n"
    "mul r0, c0, t0\nmad r0, c0, t1, r0\nmad r0, c0, t2, r0\nmad r0, c0, t3, r0\n";
inline const char kBloomBlurText[] =
    "ps_1_1\n"
    "def c0, 0.166, 0.166, 0.166, 0.0\n"
    "def c1, 0.333, 0.333, 0.333, 0.0\n"
    "tex t0\ntex t1\ntex t2\ntex t3\n"
    "mul r0, c0, t0\nmad r0, c1, t1, r0\nmad r0, c1, t2, r0\nmad r0, c0, t3, r0\n";

inline SHADER_Program programOf(const std::string& text) {
    std::vector<uint32_t> tokens = assembleOrFail(text);
    SHADER_Program program;
    std::string error;
    EXPECT_TRUE(SHADERVM_decode(tokens.data(), tokens.size(), &program, &error)) << error;
    return program;
}

// The tokens of one file the shader tool builds from data/shaders, found by its output name.
inline std::vector<uint32_t> tokensOfJob(const std::string& output) {
    tools::ShaderJob wanted;
    for (const tools::ShaderJob& job : tools::shaderJobs())
        if (job.output == output) wanted = job;
    EXPECT_FALSE(wanted.source.empty()) << "no job makes " << output;
    std::vector<uint8_t> bytes;
    std::string errors;
    EXPECT_TRUE(tools::assembleShaderJob(VANTREL_SOURCE_DIR "/data/shaders", wanted, &bytes, &errors)) << errors;
    std::vector<uint32_t> tokens(bytes.size() / 4);
    for (size_t i = 0; i < tokens.size(); ++i)
        tokens[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                    static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    return tokens;
}

inline SHADER_Program programOfJob(const std::string& output) {
    std::vector<uint32_t> tokens = tokensOfJob(output);
    SHADER_Program program;
    std::string error;
    EXPECT_TRUE(SHADERVM_decode(tokens.data(), tokens.size(), &program, &error)) << error;
    return program;
}
