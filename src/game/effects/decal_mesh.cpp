/*
 * Cuts triangles to the box around a decal's square and gathers the pieces as triangle fans.
 * DECAL_frame lays out the axes and six inward-facing planes, DECAL_clipTriangle passes a triangle
 * through them with DECAL_clipPolygon and appends what is left to the build, and DECAL_projectUV
 * maps a kept position back onto the square. Pieces pile up in DECAL_BUILD, so its counts must be
 * zeroed before a new decal begins. The remaining functions turn a decal's age into opacity, scale
 * and the next age.
 */
#include "game/effects/decal_mesh.h"

#include "collide/vec3_ops.h"
#include "game/effects/decals.h"

#include <cmath>

namespace {

// The thickness of the box either side of the surface.
constexpr float kDecalDepth = 0.2f;
// cos of about 75.5 degrees: steeper faces take no piece.
constexpr float kDecalFacing = 0.25f;

float decalPlaneSide(const DECAL_PLANE& plane, const VEC3& p) {
    return cv::dot(plane.normal, p) + plane.d;
}

}  // namespace

void DECAL_frame(const VEC3& centre, const VEC3& normal, float size, float angle, DECAL_FRAME* frame) {
    VEC3 t = {};
    VEC3 unused = {};
    DECAL_surfaceAxes(normal, &t, &unused);
    VEC3 n = normal;
    const float length = cv::length(n);
    // A zero normal is left as it is, which avoids a division by zero.
    if (length > 0.0f) n = cv::scale(n, 1.0f / length);
    // Rodrigues' rotation of t about n; t is at right angles to n, so the axial term drops out.
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    t = cv::add(cv::scale(t, c), cv::scale(cv::cross(n, t), s));
    const VEC3 b = cv::cross(n, t);
    frame->centre = centre;
    frame->normal = n;
    frame->tangent = t;
    frame->bitangent = b;
    frame->size = size;
    const float half = 0.5f * size;
    // With size 2 and a centre at 5 along t, this plane has d = 1 - 5 = -4 and lets in 4 and
    // above; its opposite has d = 6 and lets in 6 and below.
    frame->planes[0] = {t, half - cv::dot(t, centre)};
    frame->planes[1] = {cv::neg(t), half + cv::dot(t, centre)};
    frame->planes[2] = {b, half - cv::dot(b, centre)};
    frame->planes[3] = {cv::neg(b), half + cv::dot(b, centre)};
    frame->planes[4] = {cv::neg(n), cv::dot(n, centre) + kDecalDepth};
    frame->planes[5] = {n, kDecalDepth - cv::dot(n, centre)};
}

int32_t DECAL_clipPolygon(const VEC3* in, int32_t count, const DECAL_PLANE& plane, VEC3* out) {
    if (count <= 0) return 0;
    bool anyInside = false;
    for (int32_t i = 0; i < count && !anyInside; ++i) anyInside = decalPlaneSide(plane, in[i]) >= 0.0f;
    if (!anyInside) return 0;
    int32_t written = 0;
    // Starting from the last corner makes the closing edge the first one walked. A crossing is
    // written before the corner it leads to, which keeps the winding.
    VEC3 previous = in[count - 1];
    float previousSide = decalPlaneSide(plane, previous);
    for (int32_t i = 0; i < count; ++i) {
        const VEC3& current = in[i];
        const float side = decalPlaneSide(plane, current);
        const bool previousIn = previousSide >= 0.0f;
        const bool currentIn = side >= 0.0f;
        if (previousIn != currentIn) {
            // From the inside end towards the outside one.
            const VEC3& inside = previousIn ? previous : current;
            const VEC3& outside = previousIn ? current : previous;
            const VEC3 across = cv::sub(inside, outside);
            // With the inside end at 3 and the outside end at -1, t is 3 / 4 = 0.75, and going
            // that far along the edge lands on the plane. The two ends differ in sign, so the
            // divisor is not zero.
            const float t = decalPlaneSide(plane, inside) / cv::dot(plane.normal, across);
            out[written++] = cv::sub(inside, cv::scale(across, t));
        }
        if (currentIn) out[written++] = current;
        previous = current;
        previousSide = side;
    }
    return written;
}

int32_t DECAL_clipTriangle(DECAL_BUILD* build, const DECAL_FRAME& frame, const VEC3& p1, const VEC3& p2,
                           const VEC3& p3) {
    const VEC3 face = cv::cross(cv::sub(p2, p1), cv::sub(p3, p1));
    // Both sides carry the face's length, so the angle is tested without dividing; a triangle with
    // no area gives 0 <= 0 and is dropped too.
    if (cv::dot(face, frame.normal) <= kDecalFacing * cv::length(face)) return 0;
    VEC3 buffers[2][DECAL_CLIP_VERTICES];
    buffers[0][0] = p1;
    buffers[0][1] = p2;
    buffers[0][2] = p3;
    int32_t count = 3;
    int32_t current = 0;
    for (const DECAL_PLANE& plane : frame.planes) {
        // A pass cannot work in place, as it may write more corners than it has read, so the two
        // buffers swap roles.
        count = DECAL_clipPolygon(buffers[current], count, plane, buffers[1 - current]);
        current = 1 - current;
        if (count == 0) return 0;
    }
    const int32_t fans = count - 2;
    // Checked before anything is written, so a piece goes in whole or not at all.
    if (fans < 1 || build->vertexCount + count >= DECAL_BUILD_VERTICES ||
        build->triangleCount + fans > DECAL_BUILD_TRIANGLES) {
        return 0;
    }
    const int32_t base = build->vertexCount;
    for (int32_t i = 0; i < count; ++i) build->positions[base + i] = buffers[current][i];
    // Five corners make three triangles from the first corner: 0-1-2, 0-2-3 and 0-3-4.
    for (int32_t j = 1; j <= fans; ++j) {
        uint16_t* triangle = build->triangles[build->triangleCount++];
        triangle[0] = static_cast<uint16_t>(base);
        triangle[1] = static_cast<uint16_t>(base + j);
        triangle[2] = static_cast<uint16_t>(base + j + 1);
    }
    build->vertexCount += count;
    return count;
}

void DECAL_projectUV(const DECAL_FRAME& frame, const VEC3& position, float* u, float* v) {
    const VEC3 offset = cv::sub(position, frame.centre);
    *u = cv::dot(frame.tangent, offset) / frame.size + 0.5f;
    *v = cv::dot(frame.bitangent, offset) / frame.size + 0.5f;
}

uint32_t DECAL_meshAlpha(float age, float fadeIn) {
    if (fadeIn <= 0.0f) return 255;
    // An age of 0.5 with a fade-in of 2 gives 63.75, cut to 63.
    const float alpha = age / fadeIn * 255.0f;
    return alpha >= 255.0f ? 255u : static_cast<uint32_t>(alpha);
}

float DECAL_meshGrowScale(float age, float growTime) {
    if (growTime <= 1.1920929e-7f) return 1.0f;
    const float r = age / growTime;
    if (r >= 1.0f) return 1.0f;
    // Halfway through, the sine is about 0.707 and the scale about 1.73, so the growth is fast at
    // first and eases out.
    return (1.0f - std::sin(r * 1.5707964f)) * 2.5f + 1.0f;
}

float DECAL_meshAge(float age, float dt) {
    return age < 15.0f ? age + 2.0f * dt : age;
}
