// Writer of crib rig files ("chars/global/cribs.ini"): a [main] section with
// the gravity, then [body], [hinge] and [universal] sections. The reader takes
// the n-th line of a section as value n whatever its key word, so every value
// is written, in order, under a key that says what it is.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/maths/math_types.h"

namespace tools {

struct CribBody {
    std::string name;
    int32_t active = 1;
    std::string parent = "World";
    VEC3 offset = {};
    VEC3 attach = {};
    VEC3 reference = {};
    std::string shape = "BOX";
    VEC3 size = {};
    float density = 0.0f;
    float spare = 0.0f;
    float surface = 0.0f;
    // Driven bones, the first one's offset and rotation rows; the bone count
    // line says bones.size() unless boneCount is set.
    std::vector<int32_t> bones;
    int32_t boneCount = -1;
    VEC3 boneOffset = {};
    VEC3 boneRotation[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    int32_t upBone = -1;
    int32_t fromBone = 0;
    int32_t toBone = 0;
    int32_t frameSign = 1;
};

// What hinges and universal joints share.
struct CribJoint {
    std::string name;
    int32_t active = 1;
    std::string parent;
    VEC3 offset = {};
    VEC3 attach = {};
    std::string bodyA;
    std::string bodyB;
};

struct CribHinge : CribJoint {
    VEC3 axis = {};
    float upperLimit = 0.0f;  // degrees
    float lowerLimit = 0.0f;
    float softness = 0.0f;
};

struct CribUniversal : CribJoint {
    VEC3 a1 = {};
    VEC3 a2 = {};
    VEC3 b1 = {};
    VEC3 b2 = {};
    float limits[6] = {};  // degrees
    float coneSoftness = 1.0f;
};

struct CribRig {
    bool writeMain = true;
    VEC3 gravity = {0.0f, 0.0f, -9.81f};
    std::vector<CribBody> bodies;
    std::vector<CribHinge> hinges;
    std::vector<CribUniversal> universals;
};

std::string writeCribsIni(const CribRig& rig);

// The ragdoll rig of the sample data tree: a standing humanoid of 11 bodies in
// the ragdolls' body-part order (chest, pelvis, head, right and left upper
// arms, forearms, upper legs, lower legs), hinges at the elbows and knees,
// universal joints at the waist, neck, shoulders and hips.
CribRig sampleCribRig();

// The skeleton bone numbers the sample rig drives, those of every character skeleton: the head
// is 1, the pelvis (whose pose places the model) 2, feet 4 and 12 step, hands 6 and 14 hold.
enum SampleBone : int32_t {
    SAMPLE_BONE_ROOT = 0,
    SAMPLE_BONE_HEAD = 1,
    SAMPLE_BONE_PELVIS = 2,
    SAMPLE_BONE_LEFT_UPPERARM = 3,
    SAMPLE_BONE_LEFT_FOOT = 4,
    SAMPLE_BONE_LEFT_FOREARM = 5,
    SAMPLE_BONE_LEFT_HAND = 6,
    SAMPLE_BONE_LEFT_CALF = 7,
    SAMPLE_BONE_LEFT_CLAVICLE = 8,
    SAMPLE_BONE_LEFT_THIGH = 9,
    SAMPLE_BONE_CHEST = 10,
    SAMPLE_BONE_RIGHT_UPPERARM = 11,
    SAMPLE_BONE_RIGHT_FOOT = 12,
    SAMPLE_BONE_RIGHT_FOREARM = 13,
    SAMPLE_BONE_RIGHT_HAND = 14,
    SAMPLE_BONE_RIGHT_CALF = 15,
    SAMPLE_BONE_RIGHT_CLAVICLE = 16,
    SAMPLE_BONE_RIGHT_THIGH = 17,
    SAMPLE_BONE_SPINE = 18,
    SAMPLE_BONE_NECK = 19,
};

// Seed files for the reader's fuzz target: {file name, text}.
std::vector<std::pair<std::string, std::string>> cribsIniFuzzSeeds();

}  // namespace tools
