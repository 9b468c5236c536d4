// Builds the compiled shader files the engine loads from the shader sources in data/shaders:
// vertex shaders ".vso" and pixel shaders "_pc.pso", each file the D3D9 token stream as
// little-endian DWORDs (what CreateVertexShader / CreatePixelShader take).
//
// The engine computes the file names from the variant it needs (influence count, light
// configuration, texture-stage set-up, ...); the jobs below compute the same names and pick
// the template and the preprocessor defines that make each variant.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct ShaderJob {
    std::string output;  // file name relative to its output folder, '/'-separated
    std::string source;  // template relative to the source folder
    std::vector<std::pair<std::string, std::string>> defines;
    bool pixel = false;
};

// Light configuration tokens of the skinning file names, index 0 to 9 ("0", "1D", ... "3D_1P").
const char* shaderLightToken(int configuration);

// "_SKINNING_S<S>_L<token>_TT0<t0>_TT1<t1>_TT2<t2>_TT3<t3>_F1.vso".
std::string skinningShaderName(int influences, int lightConfiguration, const int stageModes[4]);

// Every vertex and pixel shader file the engine can ask for, with how to make it.
std::vector<ShaderJob> shaderJobs();

// Assembles one job from the templates under sourceDir into its file bytes.
bool assembleShaderJob(const std::string& sourceDir, const ShaderJob& job, std::vector<uint8_t>* bytes,
                       std::string* errors);

// Assembles every job and writes the files under vertexDir and pixelDir (folders are made).
// Returns the number of files written, or -1 with the messages in `errors`.
int buildShaders(const std::string& sourceDir, const std::string& vertexDir, const std::string& pixelDir,
                 std::string* errors);

}  // namespace tools
