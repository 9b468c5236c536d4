// Speed of the two multi-contact pair routines the simulation runs for every
// touching pair each step: box-box (fifteen axes and face clipping) and
// box-capsule. Placements are random, so the work mixes separated pairs
// (rejected early), single contacts and clipped faces.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "collide/box_box.h"
#include "collide/box_capsule.h"
#include "collide/primitive.h"
#include "physics/contact.h"

namespace {

// Builds two lists of random shapes before timing starts, then runs one pair routine per iteration
// on the pair at index i, wrapping round after the last pair. Each benchmark owns a generator with
// a fixed seed, so its shapes repeat from run to run and do not depend on which other benchmark
// ran. The contact counts written back are summed into a mean per pair, which tells how much of
// the timed work ended in contacts.
constexpr size_t kPairs = 1024;

class Placements {
public:
    explicit Placements(uint32_t seed) : engine_(seed) {}

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine_); }
    VEC3 point(float extent) {
        const float x = uniform(-extent, extent);
        const float y = uniform(-extent, extent);
        const float z = uniform(-extent, extent);
        return VEC3{x, y, z};
    }
    // Draws points in a cube and keeps those inside the unit ball, about half of them, because
    // normalising every cube point would favour the corners. The lower limit of 0.1 keeps the
    // division away from tiny lengths.
    VEC3 direction() {
        for (;;) {
            const VEC3 v = point(1.0f);
            const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            if (l > 0.1f && l <= 1.0f) {
                return VEC3{v.x / l, v.y / l, v.z / l};
            }
        }
    }
    CBoxPrimitive box(float extent) {
        CBoxPrimitive b;
        const VEC3 at = point(extent);
        // The sizes are drawn in separate statements because C++ leaves the evaluation order of
        // function arguments open, and another order would give other boxes from the same seed.
        const float sx = uniform(0.4f, 2.4f);
        const float sy = uniform(0.4f, 2.4f);
        const float sz = uniform(0.4f, 2.4f);
        COLSHAPE_initBox(&b, at, sx, sy, sz, nullptr);
        // Rows of a random rotation (Rodrigues about a random axis).
        const VEC3 k = direction();
        const float angle = uniform(0.0f, 6.2831853f);
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const VEC3 basis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int i = 0; i < 3; ++i) {
            const VEC3 e = basis[i];
            // Each row is e*c + (k x e)*s + k*(k.e)*(1 - c). With k = (0, 0, 1) and a quarter
            // turn, row 0 starts from e = (1, 0, 0), has k x e = (0, 1, 0) and k.e = 0, and
            // becomes (0, 1, 0).
            const VEC3 kxe = {k.y * e.z - k.z * e.y, k.z * e.x - k.x * e.z, k.x * e.y - k.y * e.x};
            const float kde = k.x * e.x + k.y * e.y + k.z * e.z;
            b.orientation[i] =
                VEC3{e.x * c + kxe.x * s + k.x * kde * (1.0f - c), e.y * c + kxe.y * s + k.y * kde * (1.0f - c),
                     e.z * c + kxe.z * s + k.z * kde * (1.0f - c)};
        }
        return b;
    }
    CCapsulePrimitive capsule(float extent) {
        CCapsulePrimitive c;
        const VEC3 at = point(extent);
        const float radius = uniform(0.1f, 0.8f);
        const float length = uniform(0.2f, 3.0f);
        COLSHAPE_initCapsule(&c, at, radius, length, nullptr);
        c.axis = direction();
        return c;
    }

private:
    std::mt19937 engine_;
};

void BM_BoxBoxContacts(benchmark::State& state) {
    Placements random(11);
    std::vector<CBoxPrimitive> a;
    std::vector<CBoxPrimitive> b;
    for (size_t i = 0; i < kPairs; ++i) {
        // Centres lie within 0.5 and 2.5 of the origin on each axis, so a pair is up to 3 apart
        // per axis.
        a.push_back(random.box(0.5f));
        b.push_back(random.box(2.5f));
    }
    CONTACT records[32];
    size_t i = 0;
    int64_t contacts = 0;
    for (auto _ : state) {
        // The count goes in as the capacity of records and comes back as the number of contacts,
        // so it must be set again for each pair.
        uint32_t count = 32;
        benchmark::DoNotOptimize(COLL_boxBox(a[i], b[i], records, &count, COLL_BOX_BOX_TOLERANCE));
        benchmark::DoNotOptimize(records);
        contacts += count;
        i = (i + 1) % kPairs;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["contacts/pair"] =
        benchmark::Counter(static_cast<double>(contacts) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BoxBoxContacts);

void BM_BoxCapsuleContacts(benchmark::State& state) {
    Placements random(12);
    std::vector<CBoxPrimitive> boxes;
    std::vector<CCapsulePrimitive> capsules;
    for (size_t i = 0; i < kPairs; ++i) {
        boxes.push_back(random.box(0.5f));
        capsules.push_back(random.capsule(2.5f));
    }
    CONTACT records[8];
    size_t i = 0;
    int64_t contacts = 0;
    for (auto _ : state) {
        uint32_t count = 8;
        benchmark::DoNotOptimize(COLL_boxCapsule(records, &count, boxes[i], capsules[i], COLL_BOX_CAPSULE_PARALLEL));
        benchmark::DoNotOptimize(records);
        contacts += count;
        i = (i + 1) % kPairs;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["contacts/pair"] =
        benchmark::Counter(static_cast<double>(contacts) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BoxCapsuleContacts);

}  // namespace
