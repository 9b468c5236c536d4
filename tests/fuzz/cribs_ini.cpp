// Fuzzes the crib rig reader over arbitrary "cribs.ini" text. An accepted crib
// must hold what the checks promise (linked joints on active bodies, sound
// active bodies, bones in range, joint axes and limits that a solver can use),
// and a copy of it must equal it. An entry whose parent is never placed is
// accepted unplaced.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/text/ini_file.h"
#include "physics/crib.h"

namespace {

bool isZero(const VEC3& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

bool isLimit(float degrees) {
    return std::isfinite(degrees) && std::fabs(degrees) <= 360.0f;
}

void checkJoint(const CRIB& crib, const CCribJoint& joint) {
    for (int32_t side : {joint.bodyA, joint.bodyB}) {
        if (side != CRIB_BODY_WORLD && (side < 0 || side >= crib.bodyCount)) __builtin_trap();
        if (joint.active && side >= 0 && !crib.bodies[side].active) __builtin_trap();
    }
}

void checkAccepted(const CRIB& crib) {
    for (int32_t i = 0; i < crib.bodyCount; ++i) {
        const CCribBody& b = crib.bodies[i];
        if (b.shape != CRIB_SHAPE_BOX && b.shape != CRIB_SHAPE_SPHERE && b.shape != CRIB_SHAPE_CAPSULE)
            __builtin_trap();
        if (!b.active) continue;
        if (!(b.density > 0.0f) || !(b.size.x > 0.0f) || !(b.size.y > 0.0f) || !(b.size.z > 0.0f)) __builtin_trap();
        if (b.boneCount < 0 || b.boneCount > CRIB_MAX_BONES) __builtin_trap();
        for (int32_t k = 0; k < b.boneCount; ++k) {
            if (b.bones[k] < 0 || b.bones[k] >= CRIB_SKELETON_BONES) __builtin_trap();
        }
    }
    for (int32_t i = 0; i < crib.hingeCount; ++i) {
        const CCribHinge& h = crib.hinges[i];
        checkJoint(crib, h);
        if (!isLimit(h.upperLimit) || !isLimit(h.lowerLimit) || !std::isfinite(h.softness)) __builtin_trap();
        if (h.active && isZero(h.axis)) __builtin_trap();
    }
    for (int32_t i = 0; i < crib.universalCount; ++i) {
        const CCribUniversal& u = crib.universals[i];
        checkJoint(crib, u);
        for (float limit : u.limits) {
            if (!isLimit(limit)) __builtin_trap();
        }
        if (!std::isfinite(u.coneSoftness)) __builtin_trap();
        if (u.active && (isZero(u.a1) || isZero(u.a2) || isZero(u.b1) || isZero(u.b2))) __builtin_trap();
    }
}

template <typename T>
void checkCopied(const T* copy, const T* source, int32_t count) {
    if (count > 0 && std::memcmp(copy, source, sizeof(T) * static_cast<size_t>(count)) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of exactly the input's size, so that any read past the text is caught.
    std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(text.get(), data, size);
    std::unique_ptr<BinifileClass> ini(INIFILE_openMemory(text.get(), size));
    CRIB crib;
    crib.gravity = {};
    CRIB_construct(&crib);
    if (CRIB_read(&crib, ini.get(), "fuzz.ini")) {
        checkAccepted(crib);
        CRIB copy;
        copy.gravity = {};
        CRIB_construct(&copy);
        CRIB_copyDescription(&copy, &crib);
        checkCopied(copy.bodies, crib.bodies, crib.bodyCount);
        checkCopied(copy.hinges, crib.hinges, crib.hingeCount);
        checkCopied(copy.universals, crib.universals, crib.universalCount);
        CRIB_free(&copy);
    } else if (crib.bodies != nullptr || crib.bodyCount != 0) {
        __builtin_trap();
    }
    CRIB_free(&crib);
    return 0;
}
