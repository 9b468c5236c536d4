/*
 * Runs one vertex or one pixel of a token-stream shader through the interpreter, translating
 * between the device's structures and the interpreter's. Both entry points ask programOf for the
 * decoded program, refuse it when its kind does not match, copy the inputs over, run it and copy
 * the results back. The cache behind programOf is thread_local, so it needs no lock. A false
 * return leaves the caller's outputs untouched.
 */
#include "platform/shader/shader_device_hooks.h"

#include "platform/shader/shader_vm.h"

#include <cstring>
#include <vector>

namespace {

struct CachedProgram {
    std::vector<DWORD> tokens;  // the stream it was decoded from
    // Handed out only while decoded is true.
    SHADER_Program program;
    // False beside stored tokens records a failed decode, so a bad stream is turned down on later
    // calls without being decoded again.
    bool decoded = false;
    uint64_t lastUse = 0;
};

// The decoded program of a token stream (null when it does not decode); least recently used
// entries make room.
const SHADER_Program* programOf(const DWORD* tokens, UINT count) {
    constexpr size_t kEntries = 8;
    thread_local CachedProgram cache[kEntries];
    // The first call runs at clock 1, so entries still at lastUse 0 count as oldest and are filled
    // before a used one is replaced.
    thread_local uint64_t clock = 0;
    ++clock;
    CachedProgram* victim = &cache[0];
    for (CachedProgram& entry : cache) {
        // The sizes are compared first, so memcmp stays within the stored tokens.
        if (entry.tokens.size() == count && count > 0 &&
            std::memcmp(entry.tokens.data(), tokens, count * sizeof(DWORD)) == 0) {
            entry.lastUse = clock;
            return entry.decoded ? &entry.program : nullptr;
        }
        if (entry.lastUse < victim->lastUse) victim = &entry;
    }
    if (tokens == nullptr || count == 0) return nullptr;
    // The returned pointer refers into this entry and holds until a later call on the same thread
    // reuses the slot, so callers use it at once and do not keep it.
    victim->tokens.assign(tokens, tokens + count);
    victim->decoded = SHADERVM_decode(tokens, count, &victim->program, nullptr);
    victim->lastUse = clock;
    return victim->decoded ? &victim->program : nullptr;
}

void copyVec4(float* dst, const float* src) {
    std::memcpy(dst, src, 4 * sizeof(float));
}

}  // namespace

bool SHADERDEVICE_runVertex(const DWORD* tokens, UINT tokenCount, const D3D9SIM_VertexAttribute* inputs,
                            UINT inputCount, const D3D9SIM_ShaderConstants& constants, D3D9SIM_VertexOutput* out) {
    const SHADER_Program* program = programOf(tokens, tokenCount);
    if (program == nullptr || program->pixel) return false;
    constexpr UINT kMaxAttributes = 64;
    SHADER_VertexAttribute attributes[kMaxAttributes];
    // Attributes past the 64th are dropped: with an inputCount of 70, the first 64 are passed on.
    UINT count = inputCount < kMaxAttributes ? inputCount : kMaxAttributes;
    for (UINT i = 0; i < count; ++i) {
        attributes[i].usage = inputs[i].usage;
        attributes[i].usageIndex = inputs[i].usageIndex;
        copyVec4(attributes[i].value, inputs[i].value);
    }
    float registers[kShaderVertexInputs][4];
    SHADERVM_gatherInputs(*program, attributes, count, registers);
    SHADER_VertexOutput result;
    SHADERVM_runVertex(*program, registers, constants.floats, constants.floatRegisters, &result);
    copyVec4(out->position, result.position);
    copyVec4(out->diffuse, result.diffuse);
    copyVec4(out->specular, result.specular);
    for (int t = 0; t < 8; ++t) copyVec4(out->texcoord[t], result.texcoord[t]);
    out->fog = result.fog;
    out->pointSize = result.pointSize;
    return true;
}

bool SHADERDEVICE_runPixel(const DWORD* tokens, UINT tokenCount, const D3D9SIM_PixelInput& input,
                           const D3D9SIM_ShaderConstants& constants, const D3D9SIM_PixelSampler& sampler,
                           float outColor[4], float* outDepth) {
    const SHADER_Program* program = programOf(tokens, tokenCount);
    if (program == nullptr || !program->pixel) return false;  // an unusable shader draws nothing
    SHADER_PixelInput in;
    copyVec4(in.diffuse, input.diffuse);
    copyVec4(in.specular, input.specular);
    for (int t = 0; t < 8; ++t) copyVec4(in.texcoord[t], input.texcoord[t]);
    SHADER_Sampler shaderSampler;
    shaderSampler.sample = sampler.sample;
    shaderSampler.context = sampler.context;
    SHADER_StageState stages[kShaderStages];
    // When stages is not null it must point to at least kShaderStages entries, since the loop
    // reads that many.
    if (sampler.stages != nullptr) {
        for (uint32_t s = 0; s < kShaderStages; ++s) {
            const D3D9SIM_PixelStage& from = sampler.stages[s];
            for (int k = 0; k < 4; ++k) stages[s].bumpMatrix[k] = from.bumpMatrix[k];
            stages[s].luminanceScale = from.luminanceScale;
            stages[s].luminanceOffset = from.luminanceOffset;
            stages[s].projectDivide = from.projectDivide;
        }
    }
    SHADER_PixelOutput result;
    if (!SHADERVM_runPixel(*program, in, constants.floats, constants.floatRegisters, shaderSampler, stages, &result))
        return false;
    copyVec4(outColor, result.color);
    // Depth goes back only when the program wrote one; otherwise the value the caller left in
    // outDepth stands.
    if (result.depthWritten && outDepth != nullptr) *outDepth = result.depth;
    return true;
}
