// Shared pieces of the animation library's tests: a fresh library for each test, images written
// by the project's .ANI writer, and small descriptions to build on.
#pragma once

#include "anim/anm_controller.h"
#include "anim/anm_file.h"
#include "anim/anm_system.h"
#include "lib/ani_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// Each test starts with a library made anew and ends by freeing it.
class AnimTest : public ::testing::Test {
protected:
    void SetUp() override { ANM_shutdown(); }
    void TearDown() override { ANM_shutdown(); }

    // The image stays alive (and unmoved) with the test.
    ANM_FILECONTROLLER* load(const tools::AniDescription& description) {
        images_.push_back(tools::writeAni(description));
        return ANM_createFileController(images_.back().data(), static_cast<uint32_t>(images_.back().size()));
    }
    const std::vector<uint8_t>& lastImage() const { return images_.back(); }

private:
    std::vector<std::vector<uint8_t>> images_;
};

inline tools::AniRotationKey rotKey(float time, float angleDegrees, int axis = 2) {
    const float half = 0.5f * angleDegrees * 3.14159265f / 180.0f;
    tools::AniRotationKey key{time, {0.0f, 0.0f, 0.0f, std::cos(half)}};
    key.q[axis] = std::sin(half);
    return key;
}

inline tools::AniVectorKey vecKey(float time, float x, float y, float z) {
    return {time, {x, y, z}};
}

// A chain of `bones` bones (each the child of the one before), every one turning about z from 0
// to `turn` degrees over `length` frames and sitting `offset` along x from its parent.
inline tools::AniDescription chainAni(int bones, float turn, float length = 30.0f, float offset = 1.0f) {
    tools::AniDescription d;
    d.length = length;
    for (int i = 0; i < bones; ++i) {
        tools::AniBone bone;
        bone.parent = i - 1;
        bone.rotations = {rotKey(0.0f, 0.0f), rotKey(length, turn)};
        bone.positions = {vecKey(0.0f, i == 0 ? 0.0f : offset, 0.0f, 0.0f)};
        d.bones.push_back(bone);
    }
    return d;
}

inline QUAT quatOf(const float* v) {
    return QUAT{v[0], v[1], v[2], v[3]};
}

// Rotations equal up to sign.
inline void expectSameRotation(const QUAT& a, const QUAT& b, float tolerance = 1e-5f) {
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, tolerance) << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                                 << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}
