// The interpreter behind the software device's shader seam (D3D9SIM_setShaderHooks): the
// device calls these per vertex and per pixel with the shader object's token stream.
//
// The seam hands over tokens, not a decoded program, so each thread keeps the programs it
// decoded in a small cache keyed by the token stream; a hit costs one comparison of the tokens
// (which also catches a new shader that reuses a freed one's memory), never a decode.
#pragma once

#include "platform/d3d9/d3d9_sim.h"
#include "platform/shader/shader_vm.h"

#include <memory>

bool SHADERDEVICE_runVertex(const DWORD* tokens, UINT tokenCount, const D3D9SIM_VertexAttribute* inputs,
                            UINT inputCount, const D3D9SIM_ShaderConstants& constants, D3D9SIM_VertexOutput* out);

bool SHADERDEVICE_runPixel(const DWORD* tokens, UINT tokenCount, const D3D9SIM_PixelInput& input,
                           const D3D9SIM_ShaderConstants& constants, const D3D9SIM_PixelSampler& sampler,
                           float outColor[4], float* outDepth);

// The decoded pixel program of a token stream, held by the caller for a draw, so that its
// pixels run SHADERVM_runPixel directly with what SHADERDEVICE_runPixel would do per pixel
// done once; null when the stream is not a usable pixel program.
std::shared_ptr<const SHADER_Program> SHADERDEVICE_pixelProgram(const DWORD* tokens, UINT tokenCount);

// The interpreter's stage values from the device's.
void SHADERDEVICE_stageStates(const D3D9SIM_PixelStage* from, SHADER_StageState out[kShaderStages]);
