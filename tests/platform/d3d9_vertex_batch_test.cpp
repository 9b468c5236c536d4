// Fixed-function vertices processed several at a time (their transforms one vertex a SIMD lane)
// must come out to the bit as processed one by one, or the image would depend on where a draw's
// vertices fall in the batches.
#include "platform/d3d9/fixed_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using d3d9sim::ClipVertex;
using d3d9sim::FF_processVertex;
using d3d9sim::FF_processVertices;
using d3d9sim::kFixedFunctionBatch;
using d3d9sim::VertexInput;
using d3d9sim::VertexSetup;

struct BatchRandom {
    uint32_t state;
    float next(float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    }
};

struct BatchCase {
    const char* name;
    bool lighting;
    bool normals;
    bool normalize;
    bool singular;  // a world-view matrix with no inverse: zero normals
    bool fog;       // range fog from the camera-space position
    bool sunsOnly;  // directional lights and no specular, which are lit four at a time too
};

VertexSetup makeSetup(const BatchCase& c, BatchRandom& r) {
    VertexSetup s{};
    auto fill = [&](D3DMATRIX& m) {
        for (auto& row : m.m)
            for (float& v : row) v = r.next(-2.0f, 2.0f);
    };
    fill(s.worldView);
    fill(s.worldViewProjection);
    for (auto& row : s.normalMatrix)
        for (float& v : row) v = c.singular ? 0.0f : r.next(-1.5f, 1.5f);
    s.lighting = c.lighting;
    s.normalizeNormals = c.normalize;
    s.localViewer = true;
    s.specular = c.lighting && !c.sunsOnly;
    s.colorVertex = true;
    // Lit by suns, the diffuse and ambient colours come from each vertex.
    s.diffuseSource = c.sunsOnly ? D3DMCS_COLOR1 : D3DMCS_MATERIAL;
    s.ambientSource = c.sunsOnly ? D3DMCS_COLOR1 : D3DMCS_MATERIAL;
    s.specularSource = D3DMCS_MATERIAL;
    s.emissiveSource = D3DMCS_MATERIAL;
    s.material.Diffuse = {0.8f, 0.6f, 0.4f, 1.0f};
    s.material.Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    s.material.Specular = {1, 1, 1, 1};
    s.material.Power = 12.0f;
    s.ambient[0] = s.ambient[1] = s.ambient[2] = 0.1f;
    if (c.lighting) {
        s.lightCount = 2;
        d3d9sim::LightSetup& sun = s.lights[0];
        sun = {};
        sun.type = D3DLIGHT_DIRECTIONAL;
        sun.diffuse[0] = sun.diffuse[1] = sun.diffuse[2] = 1.0f;
        sun.specular[0] = sun.specular[1] = sun.specular[2] = 0.5f;
        sun.direction[0] = 0.36f;
        sun.direction[1] = -0.48f;
        sun.direction[2] = 0.8f;
        sun.range = INFINITY;
        d3d9sim::LightSetup& lamp = s.lights[1];
        lamp = {};
        lamp.type = c.sunsOnly ? D3DLIGHT_DIRECTIONAL : D3DLIGHT_POINT;
        lamp.direction[0] = -0.6f;
        lamp.direction[2] = 0.8f;
        lamp.ambient[1] = 0.25f;
        lamp.diffuse[0] = 0.7f;
        lamp.position[2] = -1.0f;
        lamp.range = 100.0f;
        lamp.attenuation[0] = 1.0f;
        lamp.attenuation[1] = 0.5f;
    }
    s.vertexFog = c.fog;
    s.rangeFog = c.fog;
    s.fogMode = D3DFOG_LINEAR;
    s.fogStart = 0.5f;
    s.fogEnd = 4.0f;
    s.slotCount = 2;
    s.slots[0].set = 0;
    s.slots[1].generation = D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR;
    return s;
}

VertexInput makeInput(const BatchCase& c, BatchRandom& r, int i) {
    VertexInput in;
    std::memset(&in, 0, sizeof(in));
    // Some awkward values among the ordinary ones: zeros of both signs, a subnormal, a huge
    // coordinate, a NaN.
    constexpr float kOdd[] = {0.0f, -0.0f, 1e-40f, 3e30f, std::numeric_limits<float>::quiet_NaN()};
    for (int k = 0; k < 3; ++k) in.position[k] = r.next(-3.0f, 3.0f);
    if (i % 7 == 3) in.position[i % 3] = kOdd[(i / 7) % 5];
    in.position[3] = 1.0f;
    in.hasNormal = c.normals;
    for (int k = 0; k < 3; ++k) in.normal[k] = r.next(-1.0f, 1.0f);
    if (i % 11 == 5) in.normal[0] = in.normal[1] = in.normal[2] = 0.0f;  // no length to divide by
    in.hasDiffuse = true;
    for (float& d : in.diffuse) d = r.next(-0.25f, 1.25f);  // some outside 0..1, to be held
    in.texcoord[0][0] = r.next(0, 1);
    in.texcoord[0][1] = r.next(0, 1);
    in.texComponents[0] = 2;
    for (auto& t : in.texcoord) t[3] = 1.0f;
    return in;
}

class D3D9VertexBatch : public ::testing::TestWithParam<BatchCase> {};

TEST_P(D3D9VertexBatch, GivesEachVertexWhatOneAtATimeGives) {
    const BatchCase& c = GetParam();
    BatchRandom r{1234};
    const VertexSetup setup = makeSetup(c, r);
    constexpr int kVertices = 64;
    std::vector<VertexInput> inputs;
    for (int i = 0; i < kVertices; ++i) inputs.push_back(makeInput(c, r, i));
    std::vector<ClipVertex> single(kVertices), batched(kVertices);
    std::memset(single.data(), 0, single.size() * sizeof(ClipVertex));
    std::memset(batched.data(), 0, batched.size() * sizeof(ClipVertex));
    for (int i = 0; i < kVertices; ++i) FF_processVertex(setup, inputs[i], &single[i]);
    // Batches of every size, so every lane and every partial batch is seen.
    for (int i = 0, size = 1; i < kVertices; i += size, size = size % kFixedFunctionBatch + 1) {
        const int count = std::min(size, kVertices - i);
        const VertexInput* in[kFixedFunctionBatch];
        ClipVertex* out[kFixedFunctionBatch];
        for (int k = 0; k < count; ++k) {
            in[k] = &inputs[i + k];
            out[k] = &batched[i + k];
        }
        FF_processVertices(setup, in, out, count);
    }
    for (int i = 0; i < kVertices; ++i) {
        EXPECT_EQ(std::memcmp(&single[i], &batched[i], sizeof(ClipVertex)), 0)
            << "vertex " << i << ": position " << single[i].pos[0] << ", " << single[i].pos[1] << " against "
            << batched[i].pos[0] << ", " << batched[i].pos[1];
    }
}

// clang-format off
const BatchCase kBatchCases[] = {
    // name                       lighting normals normalize singular fog    sunsOnly
    {"Unlit",                     false,   false,  false,    false,   false, false},
    {"UnlitWithNormals",          false,   true,   false,    false,   false, false},
    {"UnlitNormalised",           false,   true,   true,     false,   false, false},
    {"Lit",                       true,    true,   false,    false,   false, false},
    {"LitAndFogged",              true,    true,   false,    false,   true,  false},
    {"LitWithoutNormals",         true,    false,  false,    false,   false, false},
    {"SingularWorldView",         true,    true,   false,    true,    false, false},
    {"LitBySuns",                 true,    true,   false,    false,   false, true},
    {"LitBySunsAndFogged",        true,    true,   false,    false,   true,  true},
    {"LitBySunsWithoutNormals",   true,    false,  false,    false,   false, true},
    {"LitBySunsSingular",         true,    true,   false,    true,    false, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Setups, D3D9VertexBatch, ::testing::ValuesIn(kBatchCases),
                         [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

}  // namespace
