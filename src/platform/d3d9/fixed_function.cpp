/*
 * Turns vertices into output positions with colours, a fog factor and texture coordinates per
 * slot. A vertex is transformed to clip and camera space, and the camera-space position and normal
 * then feed lighting, fog and generated coordinates; pre-transformed vertices skip all this and
 * have their values copied. With SSE2, small groups share vectorised transforms and, in simple
 * cases, vectorised lighting, while fog and coordinates stay per vertex. The scalar and vector
 * paths do the same operations in the same order, so a change to the arithmetic in one has to be
 * made in the other.
 */
#include "platform/d3d9/fixed_function.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace d3d9sim {
namespace {

// A NaN fails both comparisons and is returned unchanged.
float saturate(float x) {
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// Row vector times matrix, so the fourth row holds the translation, scaled by `w`; a point passes
// 1.
void transformPoint(const D3DMATRIX& m, const float* p, float w, float out[4]) {
    for (int j = 0; j < 4; ++j) out[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + w * m.m[3][j];
}

float dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A zero vector stays zero instead of becoming NaN, for example when toLight and toEye cancel out
// in the specular half-vector.
void normalize3(float* v) {
    const float len = std::sqrt(dot3(v, v));
    if (len > 0.0f) {
        for (int k = 0; k < 3; ++k) v[k] /= len;
    }
}

// A vertex colour is used if `colorVertex` is on, the source selects it and the vertex has it;
// otherwise the material's colour applies. The result points into `in` or `material` and is read
// as four consecutive floats, so it must not outlive them.
const float* materialColour(DWORD source, const D3DCOLORVALUE& material, const VertexInput& in, bool colorVertex) {
    if (colorVertex && source == D3DMCS_COLOR1 && in.hasDiffuse) return in.diffuse;
    if (colorVertex && source == D3DMCS_COLOR2 && in.hasSpecular) return in.specular;
    return &material.r;
}

// 1 means no fog, 0 full fog. The linear form can leave that range, so the caller saturates it:
// start 10, end 50 and distance 20 give 30 / 40 = 0.75, but distance 60 gives -0.25.
float fogFactor(const VertexSetup& s, float distance) {
    switch (s.fogMode) {
        case D3DFOG_EXP: return std::exp(-s.fogDensity * distance);
        case D3DFOG_EXP2: return std::exp(-(s.fogDensity * distance) * (s.fogDensity * distance));
        case D3DFOG_LINEAR: {
            const float range = s.fogEnd - s.fogStart;
            return range != 0.0f ? (s.fogEnd - distance) / range : 0.0f;  // start == end: full fog
        }
        default: return 1.0f;
    }
}

// Works in camera space, with the camera at the origin, so light positions and directions must be
// given in that space too. The lights are summed first and multiplied by the material colours once
// at the end. The dot products are used as cosines, so `normal` is expected to have unit length or
// be zero.
void light(const VertexSetup& s, const VertexInput& in, const float* eye, const float* normal, float diffuseOut[4],
           float specularOut[4]) {
    const float* matDiffuse = materialColour(s.diffuseSource, s.material.Diffuse, in, s.colorVertex);
    const float* matAmbient = materialColour(s.ambientSource, s.material.Ambient, in, s.colorVertex);
    const float* matSpecular = materialColour(s.specularSource, s.material.Specular, in, s.colorVertex);
    const float* matEmissive = materialColour(s.emissiveSource, s.material.Emissive, in, s.colorVertex);
    float ambient[3] = {0, 0, 0}, diffuse[3] = {0, 0, 0}, specular[3] = {0, 0, 0};
    // Without a local viewer the camera counts as infinitely far away, so one direction serves all
    // vertices.
    float toEye[3] = {0.0f, 0.0f, -1.0f};
    if (s.localViewer && s.specular) {  // only the specular half-vector reads it
        toEye[0] = -eye[0];
        toEye[1] = -eye[1];
        toEye[2] = -eye[2];
        normalize3(toEye);
    }
    for (int i = 0; i < s.lightCount; ++i) {
        const LightSetup& l = s.lights[i];
        float toLight[3];
        float attenuation = 1.0f;
        if (l.type == D3DLIGHT_DIRECTIONAL) {
            for (int k = 0; k < 3; ++k) toLight[k] = -l.direction[k];
        } else {
            for (int k = 0; k < 3; ++k) toLight[k] = l.position[k] - eye[k];
            const float distance = std::sqrt(dot3(toLight, toLight));
            // Out of range drops the whole light, its ambient part included.
            if (distance > l.range) continue;
            // At distance 0 the vector stays zero, so nDotL is 0 and the light adds its ambient
            // colour alone.
            if (distance > 0.0f) {
                for (float& c : toLight) c /= distance;
            }
            const float denominator =
                l.attenuation[0] + l.attenuation[1] * distance + l.attenuation[2] * distance * distance;
            // A denominator of 0, as with three zero factors, counts as no attenuation instead of
            // dividing by zero.
            attenuation = denominator > 0.0f ? 1.0f / denominator : 1.0f;
            if (l.type == D3DLIGHT_SPOT) {
                // Cosine of the angle between the spot's axis and the ray to the vertex: larger
                // means closer to the axis. `direction` has to be a unit vector for this to hold.
                const float rho = -dot3(toLight, l.direction);
                if (rho <= l.cosHalfPhi) continue;
                if (rho < l.cosHalfTheta) {
                    // Fades the light between the inner and outer cone. With cosHalfTheta 0.9 and
                    // cosHalfPhi 0.5, rho 0.7 gives t = 0.5, and falloff 2 makes that 0.25. The
                    // two tests above keep the divisor above 0, even when both cones are given the
                    // same angle.
                    const float t = (rho - l.cosHalfPhi) / (l.cosHalfTheta - l.cosHalfPhi);
                    attenuation *= l.falloff == 1.0f ? t : std::pow(t, l.falloff);
                }
            }
        }
        // Added before the facing test, so a surface turned away from the light still gets its
        // ambient colour.
        for (int k = 0; k < 3; ++k) ambient[k] += l.ambient[k] * attenuation;
        const float nDotL = dot3(normal, toLight);
        if (nDotL <= 0.0f) continue;
        for (int k = 0; k < 3; ++k) diffuse[k] += l.diffuse[k] * nDotL * attenuation;
        if (s.specular) {
            float half[3] = {toLight[0] + toEye[0], toLight[1] + toEye[1], toLight[2] + toEye[2]};
            normalize3(half);
            const float nDotH = dot3(normal, half);
            if (nDotH > 0.0f) {
                // A power of 0 gives a constant 1, a highlight without falloff.
                const float power = s.material.Power > 0.0f ? std::pow(nDotH, s.material.Power) : 1.0f;
                for (int k = 0; k < 3; ++k) specular[k] += l.specular[k] * power * attenuation;
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        diffuseOut[k] =
            saturate(matEmissive[k] + matAmbient[k] * (s.ambient[k] + ambient[k]) + matDiffuse[k] * diffuse[k]);
        specularOut[k] = saturate(matSpecular[k] * specular[k]);
    }
    // Alpha is not lit: it comes straight from the diffuse source.
    diffuseOut[3] = saturate(matDiffuse[3]);
    specularOut[3] = 0.0f;
}

// What follows the transforms: lighting, fog and texture coordinates, from the vertex's
// camera-space position and normal.
// `coloured`: the lit colours are written already.
void shadeVertex(const VertexSetup& s, const VertexInput& in, const float eye[3], const float normal[3],
                 ClipVertex* out, bool coloured = false) {
    float* v = out->v;
    // lightFour has filled both colours in this case; lighting again here would overwrite them.
    if (coloured) {
        // Lit four at a time.
    } else if (s.lighting) {
        light(s, in, eye, normal, v + kVaryingDiffuse, v + kVaryingSpecular);
    } else {
        for (int k = 0; k < 4; ++k) {
            v[kVaryingDiffuse + k] = in.hasDiffuse ? in.diffuse[k] : 1.0f;
            v[kVaryingSpecular + k] = in.hasSpecular ? in.specular[k] : 0.0f;
        }
    }
    // Without vertex fog the factor comes from the specular alpha, as for pre-transformed vertices.
    v[kVaryingFog] = in.hasSpecular ? in.specular[3] : 1.0f;
    if (s.vertexFog) {
        // Range fog uses the distance to the camera, the other kind the depth alone: for (3, 0, 4)
        // that is 5 against 4.
        const float distance = s.rangeFog ? std::sqrt(dot3(eye, eye)) : std::fabs(eye[2]);
        v[kVaryingFog] = saturate(fogFactor(s, distance));
    }
    for (int slot = 0; slot < s.slotCount; ++slot) {
        const SlotSetup& t = s.slots[slot];
        float coords[4] = {0, 0, 0, 0};
        // Generated coordinates have three components; the sphere map and the vertex's own sets
        // change this. The count decides where the 1 goes when a matrix is applied below.
        int components = 3;
        switch (t.generation) {
            case D3DTSS_TCI_CAMERASPACENORMAL:
                coords[0] = normal[0];
                coords[1] = normal[1];
                coords[2] = normal[2];
                break;
            case D3DTSS_TCI_CAMERASPACEPOSITION:
                coords[0] = eye[0];
                coords[1] = eye[1];
                coords[2] = eye[2];
                break;
            case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR:
            case D3DTSS_TCI_SPHEREMAP: {
                float incident[3] = {eye[0], eye[1], eye[2]};
                if (s.localViewer) {
                    normalize3(incident);
                } else {
                    incident[0] = incident[1] = 0.0f;
                    incident[2] = 1.0f;
                }
                const float d = dot3(incident, normal);
                // Mirrors the incident vector about the normal, which has to be of unit length for
                // a true reflection.
                for (int k = 0; k < 3; ++k) coords[k] = incident[k] - 2.0f * d * normal[k];
                if (t.generation == D3DTSS_TCI_SPHEREMAP) {
                    // Maps the reflection to a point around the centre (0.5, 0.5). With the fixed
                    // incident vector (0, 0, 1), a normal of (0, 0, -1) reflects to (0, 0, -1), so
                    // m is 4 and the result is the centre. A reflection of (0, 0, 1) makes m 0,
                    // which the next line guards against.
                    const float m = 2.0f * std::sqrt(coords[0] * coords[0] + coords[1] * coords[1] +
                                                     (coords[2] - 1.0f) * (coords[2] - 1.0f));
                    const float inv = m > 0.0f ? 1.0f / m : 0.0f;
                    coords[0] = coords[0] * inv + 0.5f;
                    coords[1] = -coords[1] * inv + 0.5f;
                    coords[2] = 0.0f;
                    components = 2;
                }
                break;
            }
            default:
                components = in.texComponents[t.set];
                for (int k = 0; k < 4; ++k) coords[k] = in.texcoord[t.set][k];
                break;
        }
        // Written by slot but read by set, so two slots can share one set of vertex coordinates.
        float* dst = v + kVaryingTexture + 4 * slot;
        if (t.transform) {
            // The coordinates are padded with a 1 after their last component, so 2D coordinates
            // take their translation from the third row and 3D ones from the fourth.
            float padded[4] = {0, 0, 0, 0};
            for (int k = 0; k < components && k < 4; ++k) padded[k] = coords[k];
            // (0.25, 0.5) becomes (0.25, 0.5, 1, 0), so an identity matrix with 0.5 in m[2][0]
            // gives 0.75 as the first result. Four components leave no room for the 1 and keep
            // their own last value.
            if (components < 4) padded[components] = 1.0f;
            for (int j = 0; j < 4; ++j) {
                dst[j] = padded[0] * t.matrix.m[0][j] + padded[1] * t.matrix.m[1][j] + padded[2] * t.matrix.m[2][j] +
                         padded[3] * t.matrix.m[3][j];
            }
        } else {
            for (int k = 0; k < 4; ++k) dst[k] = coords[k];
        }
    }
}

#if defined(__SSE2__)
// saturate, lane by lane (a NaN passes, as there).
__m128 saturate4(__m128 x) {
    // Both masks come from the original x. Lanes below 0 are then cleared and lanes above 1
    // replaced by 1.
    const __m128 below = _mm_cmplt_ps(x, _mm_setzero_ps()), above = _mm_cmpgt_ps(x, _mm_set1_ps(1.0f));
    x = _mm_andnot_ps(below, x);
    return _mm_or_ps(_mm_andnot_ps(above, x), _mm_and_ps(above, _mm_set1_ps(1.0f)));
}

// light() for four vertices, one a lane, when every light is directional and there is no
// specular: the same operations in the same order, so the same values. Writes the lit diffuse
// and specular colours of the first `count` vertices; false (nothing written) for other set-ups.
bool lightFour(const VertexSetup& s, const VertexInput* const* in, int count, const float normal[3][4],
               ClipVertex* const* out) {
    // On false the caller passes `coloured` as false, and shadeVertex sets the colours vertex by
    // vertex.
    if (!s.lighting || s.specular) return false;
    for (int i = 0; i < s.lightCount; ++i) {
        if (s.lights[i].type != D3DLIGHT_DIRECTIONAL) return false;
    }
    // The material colours, a vertex a lane (lanes past the count repeat the first vertex).
    auto material = [&](DWORD source, const D3DCOLORVALUE& colour, __m128 out4[4]) {
        // Transposed to one row per colour component and one lane per vertex, and aligned for
        // _mm_load_ps.
        alignas(16) float c[4][4];
        for (int lane = 0; lane < 4; ++lane) {
            const float* m = materialColour(source, colour, *in[lane < count ? lane : 0], s.colorVertex);
            for (int k = 0; k < 4; ++k) c[k][lane] = m[k];
        }
        for (int k = 0; k < 4; ++k) out4[k] = _mm_load_ps(c[k]);
    };
    __m128 matDiffuse[4], matAmbient[4], matSpecular[4], matEmissive[4];
    material(s.diffuseSource, s.material.Diffuse, matDiffuse);
    material(s.ambientSource, s.material.Ambient, matAmbient);
    material(s.specularSource, s.material.Specular, matSpecular);
    material(s.emissiveSource, s.material.Emissive, matEmissive);
    // The ambient sum is the same for every vertex.
    float ambient[3] = {0, 0, 0};
    // These loads need 16-byte alignment, which the array in FF_processVertices has.
    const __m128 n[3] = {_mm_load_ps(normal[0]), _mm_load_ps(normal[1]), _mm_load_ps(normal[2])};
    __m128 diffuse[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    const __m128 one = _mm_set1_ps(1.0f);
    for (int i = 0; i < s.lightCount; ++i) {
        const LightSetup& l = s.lights[i];
        const float attenuation = 1.0f;
        float toLight[3];
        for (int k = 0; k < 3; ++k) toLight[k] = -l.direction[k];
        for (int k = 0; k < 3; ++k) ambient[k] += l.ambient[k] * attenuation;
        const __m128 nDotL =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(n[0], _mm_set1_ps(toLight[0])), _mm_mul_ps(n[1], _mm_set1_ps(toLight[1]))),
                       _mm_mul_ps(n[2], _mm_set1_ps(toLight[2])));
        // Lanes where nDotL <= 0 take nothing (a NaN is not <= 0, and is added, as there).
        const __m128 lit = _mm_cmpnle_ps(nDotL, _mm_setzero_ps());
        for (int k = 0; k < 3; ++k) {
            const __m128 add = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(l.diffuse[k]), nDotL), one);
            // Adds in all four lanes, then keeps the old sum where the mask is off: the lane form
            // of the `continue` in light().
            diffuse[k] = _mm_or_ps(_mm_and_ps(lit, _mm_add_ps(diffuse[k], add)), _mm_andnot_ps(lit, diffuse[k]));
        }
    }
    alignas(16) float diffuseOut[4][4], specularOut[4][4];
    for (int k = 0; k < 3; ++k) {
        const __m128 sum =
            _mm_add_ps(_mm_add_ps(matEmissive[k], _mm_mul_ps(matAmbient[k], _mm_set1_ps(s.ambient[k] + ambient[k]))),
                       _mm_mul_ps(matDiffuse[k], diffuse[k]));
        _mm_store_ps(diffuseOut[k], saturate4(sum));
        _mm_store_ps(specularOut[k], saturate4(_mm_mul_ps(matSpecular[k], _mm_setzero_ps())));
    }
    _mm_store_ps(diffuseOut[3], saturate4(matDiffuse[3]));
    // `count` must be at most 4, the number of lanes.
    for (int lane = 0; lane < count; ++lane) {
        float* v = out[lane]->v;
        for (int k = 0; k < 4; ++k) {
            v[kVaryingDiffuse + k] = diffuseOut[k][lane];
            v[kVaryingSpecular + k] = k < 3 ? specularOut[k][lane] : 0.0f;
        }
    }
    return true;
}
#endif

}  // namespace

// With row vectors the product applies `a` first, then `b`. The result is built in its own matrix,
// so it can be assigned over one of the arguments.
D3DMATRIX FF_multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return r;
}

void FF_processVertex(const VertexSetup& s, const VertexInput& in, ClipVertex* out) {
    // Lighting, vertex fog and texture matrices are not applied to these vertices, even if the
    // set-up enables them.
    if (in.pretransformed) {
        float* v = out->v;
        for (int k = 0; k < 4; ++k) out->pos[k] = in.position[k];
        for (int k = 0; k < 4; ++k) {
            v[kVaryingDiffuse + k] = in.hasDiffuse ? in.diffuse[k] : 1.0f;
            v[kVaryingSpecular + k] = in.hasSpecular ? in.specular[k] : 0.0f;
        }
        // Pre-transformed vertices carry their fog factor in the specular alpha; without a
        // specular colour they are not fogged.
        v[kVaryingFog] = in.hasSpecular ? in.specular[3] : 1.0f;
        for (int slot = 0; slot < s.slotCount; ++slot) {
            const int set = s.slots[slot].set;
            for (int k = 0; k < 4; ++k) v[kVaryingTexture + 4 * slot + k] = in.texcoord[set][k];
        }
        return;
    }
    // Untransformed positions are points: a w the vertex data gives is not used.
    transformPoint(s.worldViewProjection, in.position, 1.0f, out->pos);
    // Four elements because transformPoint writes four; shadeVertex reads three.
    float eye[4];
    transformPoint(s.worldView, in.position, 1.0f, eye);
    // Without a normal this stays zero, so nDotL is 0 and lighting leaves just the emissive and
    // ambient parts.
    float normal[3] = {0, 0, 0};
    if (in.hasNormal) {
        for (int j = 0; j < 3; ++j) {
            normal[j] = in.normal[0] * s.normalMatrix[0][j] + in.normal[1] * s.normalMatrix[1][j] +
                        in.normal[2] * s.normalMatrix[2][j];
        }
        // Lighting forces this even with normalizeNormals off, since a scaled normal would change
        // the brightness.
        if (s.normalizeNormals || s.lighting) normalize3(normal);
    }
    shadeVertex(s, in, eye, normal, out);
}

void FF_processVertices(const VertexSetup& s, const VertexInput* const* in, ClipVertex* const* out, int count) {
#if defined(__SSE2__)
    // A group is batched if no vertex is pre-transformed and all agree with the first on having a
    // normal, because the lanes share one code path. `count` must not exceed 4 here, the width of
    // the arrays below. With 0 vertices nothing is read or written.
    bool batch = count > 1;
    for (int k = 0; k < count && batch; ++k) batch = !in[k]->pretransformed && in[k]->hasNormal == in[0]->hasNormal;
    if (batch) {
        // Lanes past the count repeat the first vertex; their results are not kept.
        auto lanes = [&](auto field) {
            return _mm_setr_ps(field(*in[0]), field(*in[count > 1 ? 1 : 0]), field(*in[count > 2 ? 2 : 0]),
                               field(*in[count > 3 ? 3 : 0]));
        };
        const __m128 p[3] = {lanes([](const VertexInput& v) { return v.position[0]; }),
                             lanes([](const VertexInput& v) { return v.position[1]; }),
                             lanes([](const VertexInput& v) { return v.position[2]; })};
        const __m128 one = _mm_set1_ps(1.0f);
        // transformPoint's sums, one vertex a lane.
        auto row = [&](const D3DMATRIX& m, int j) {
            __m128 sum = _mm_mul_ps(p[0], _mm_set1_ps(m.m[0][j]));
            sum = _mm_add_ps(sum, _mm_mul_ps(p[1], _mm_set1_ps(m.m[1][j])));
            sum = _mm_add_ps(sum, _mm_mul_ps(p[2], _mm_set1_ps(m.m[2][j])));
            return _mm_add_ps(sum, _mm_mul_ps(one, _mm_set1_ps(m.m[3][j])));
        };
        // Indexed by component, then vertex, so the loop at the end transposes back. _mm_store_ps
        // needs the alignment, and the zeroed normals match the scalar path for vertices without
        // one.
        alignas(16) float pos[4][4], eye[3][4], normal[3][4] = {};
        for (int j = 0; j < 4; ++j) _mm_store_ps(pos[j], row(s.worldViewProjection, j));
        // The fourth component is not computed, as nothing after the transform reads it.
        for (int j = 0; j < 3; ++j) _mm_store_ps(eye[j], row(s.worldView, j));
        if (in[0]->hasNormal) {
            const __m128 n[3] = {lanes([](const VertexInput& v) { return v.normal[0]; }),
                                 lanes([](const VertexInput& v) { return v.normal[1]; }),
                                 lanes([](const VertexInput& v) { return v.normal[2]; })};
            __m128 r[3];
            for (int j = 0; j < 3; ++j) {
                r[j] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(n[0], _mm_set1_ps(s.normalMatrix[0][j])),
                                             _mm_mul_ps(n[1], _mm_set1_ps(s.normalMatrix[1][j]))),
                                  _mm_mul_ps(n[2], _mm_set1_ps(s.normalMatrix[2][j])));
            }
            if (s.normalizeNormals || s.lighting) {
                // normalize3: divided by the length where it is above 0, else left as it is.
                const __m128 length = _mm_sqrt_ps(
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(r[0], r[0]), _mm_mul_ps(r[1], r[1])), _mm_mul_ps(r[2], r[2])));
                const __m128 positive = _mm_cmpgt_ps(length, _mm_setzero_ps());
                for (__m128& c : r) {
                    // Lanes of length 0 may produce NaN in the division, but the mask discards it
                    // and keeps the old value.
                    c = _mm_or_ps(_mm_and_ps(positive, _mm_div_ps(c, length)), _mm_andnot_ps(positive, c));
                }
            }
            for (int j = 0; j < 3; ++j) _mm_store_ps(normal[j], r[j]);
        }
        // Has to run before the loop: it writes the colours into `out`, and its result tells
        // shadeVertex whether to leave them alone.
        const bool coloured = lightFour(s, in, count, normal, out);
        for (int k = 0; k < count; ++k) {
            for (int j = 0; j < 4; ++j) out[k]->pos[j] = pos[j][k];
            const float e[3] = {eye[0][k], eye[1][k], eye[2][k]};
            const float n[3] = {normal[0][k], normal[1][k], normal[2][k]};
            shadeVertex(s, *in[k], e, n, out[k], coloured);
        }
        return;
    }
#endif
    // Handles single vertices, mixed groups and builds without SSE2; a batched group has returned
    // already.
    for (int k = 0; k < count; ++k) FF_processVertex(s, *in[k], out[k]);
}
}  // namespace d3d9sim
