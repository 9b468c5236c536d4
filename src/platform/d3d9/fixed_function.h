// Fixed-function vertex processing: transform, lighting (directional, point and spot lights,
// material sources, specular), texture-coordinate generation and transforms, vertex fog.
#pragma once

#include "platform/d3d9/pipeline.h"

namespace d3d9sim {

// One vertex as fetched from the streams (missing parts keep their documented defaults).
struct VertexInput {
    float position[4];
    bool pretransformed;
    float normal[3];
    bool hasNormal;
    float diffuse[4];
    bool hasDiffuse;
    float specular[4];
    bool hasSpecular;
    float texcoord[8][4];
    int texComponents[8];
    float pointSize;
    bool hasPointSize;
};

struct LightSetup {
    DWORD type;
    float diffuse[3], specular[3], ambient[3];
    float position[3];   // camera space
    float direction[3];  // camera space, unit length, the way the light shines
    float range, falloff, attenuation[3], cosHalfTheta, cosHalfPhi;
};

struct SlotSetup {
    DWORD generation;  // D3DTSS_TCI_* mode
    int set;           // texture-coordinate set for pass-through
    bool transform;    // D3DTSS_TEXTURETRANSFORMFLAGS count is not 0
    D3DMATRIX matrix;
};

struct VertexSetup {
    D3DMATRIX world, worldView, worldViewProjection;  // world: what user clip planes are taken in
    float normalMatrix[3][3];                         // upper 3x3 of the inverse transpose of the world-view matrix
    bool lighting = false;
    int lightCount = 0;
    LightSetup lights[8];
    float ambient[4];
    D3DMATERIAL9 material;
    DWORD diffuseSource, specularSource, ambientSource, emissiveSource;
    bool colorVertex = true;
    bool specular = false;
    bool localViewer = true;
    bool normalizeNormals = false;
    bool vertexFog = false;
    DWORD fogMode = D3DFOG_NONE;
    bool rangeFog = false;
    float fogStart = 0, fogEnd = 1, fogDensity = 1;
    int slotCount = 0;
    SlotSetup slots[kMaxSlots];
};

void FF_processVertex(const VertexSetup& setup, const VertexInput& in, ClipVertex* out);
// Up to four vertices at once, their transforms one vertex a SIMD lane: the same values as
// FF_processVertex gives each, to the bit.
constexpr int kFixedFunctionBatch = 4;
void FF_processVertices(const VertexSetup& setup, const VertexInput* const* in, ClipVertex* const* out, int count);
D3DMATRIX FF_multiply(const D3DMATRIX& a, const D3DMATRIX& b);

}  // namespace d3d9sim
