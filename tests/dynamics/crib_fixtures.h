// A crib that is constructed on creation and freed when it goes out of scope.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "lib/cribs_ini_writer.h"
#include "physics/crib.h"

struct Crib : CRIB {
    Crib() {
        gravity = {};
        CRIB_construct(this);
    }
    ~Crib() { CRIB_free(this); }
    Crib(const Crib&) = delete;
    Crib& operator=(const Crib&) = delete;
};

inline void expectVec(const VEC3& got, const VEC3& expected, const std::string& what, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, expected.x, tolerance) << what;
    EXPECT_NEAR(got.y, expected.y, tolerance) << what;
    EXPECT_NEAR(got.z, expected.z, tolerance) << what;
}

// A hinge about x and a universal joint between two bodies, each hung on body a.
inline tools::CribHinge hingeBetween(const std::string& name, const std::string& a, const std::string& b) {
    tools::CribHinge h;
    h.name = name;
    h.parent = a;
    h.bodyA = a;
    h.bodyB = b;
    h.axis = {1.0f, 0.0f, 0.0f};
    return h;
}

inline tools::CribUniversal universalBetween(const std::string& name, const std::string& a, const std::string& b) {
    tools::CribUniversal u;
    u.name = name;
    u.parent = a;
    u.bodyA = a;
    u.bodyB = b;
    u.a1 = u.b1 = {0.0f, 0.0f, 1.0f};
    u.a2 = u.b2 = {1.0f, 0.0f, 0.0f};
    return u;
}
