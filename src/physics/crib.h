// Crib rigs: rigid bodies joined by hinges and universal joints, described in a
// text file ("chars/global/cribs.ini" for the ragdolls), placed relative to each
// other, and driving skeleton bones.
//
// A crib keeps its description (so that copies can be made) and, once built,
// the live rig (shapes, bodies, joint records) the constraint solver works on.
// This module reads, places, checks, copies and frees descriptions; the live
// rig is built with the dynamics (dynamics/crib_build.h: CRIB_build,
// CRIB_load, CRIB_copy, CRIB_update, CRIB_writeBoneMatrices).
//
// The file is positional: [main], [body], [hinge] and [universal] sections
// (by name id; other sections are ignored), and the n-th line of a section
// gives value n whatever its key word says (the value tables are in crib.cpp).
// Names are name ids; a name text containing "World" (case kept) names the
// fixed world.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class BinifileClass;
class CPrimitive;
struct INIFILE_TOKENS;
struct PHYS_HINGE;
struct PHYS_POINT;
struct PHYS_UNIVERSAL;
struct RIGIDBODY;

inline constexpr const char* CRIB_DEFAULT_FILE = "chars/global/cribs.ini";
// Driven bones a body holds; bone lines past the fifth are ignored.
inline constexpr int32_t CRIB_MAX_BONES = 5;
// Skeleton bones a crib may drive (0 to 19).
inline constexpr int32_t CRIB_SKELETON_BONES = 20;
// Description capacities of a freshly reset crib; a full array doubles.
inline constexpr int32_t CRIB_INITIAL_BODIES = 11;
inline constexpr int32_t CRIB_INITIAL_HINGES = 4;
inline constexpr int32_t CRIB_INITIAL_POINTS = 0;
inline constexpr int32_t CRIB_INITIAL_UNIVERSALS = 6;
// Degrees in the file to radians in the joints.
inline constexpr float CRIB_DEGREES_TO_RADIANS = 0.017453292f;
// Body index of a joint side that is the world, and of one not yet linked.
inline constexpr int32_t CRIB_BODY_WORLD = -2;
inline constexpr int32_t CRIB_BODY_UNLINKED = -1;

// Body shape kinds ("BOX", "SPHERE", "CAPSULE"; anything else is OTHER).
enum : int32_t {
    CRIB_SHAPE_BOX = 0,
    CRIB_SHAPE_SPHERE = 1,
    CRIB_SHAPE_CAPSULE = 2,
    CRIB_SHAPE_OTHER = 4,
};

// The head every description entry starts with.
struct CCribItem {
    uint32_t name = 0;
    uint32_t parentName = 0;
    VEC3 offset = {};
    // A point of the parent body in units of its half sizes (per axis).
    VEC3 attach = {};
    // World position: a body's centre, a joint's anchor (CRIB_resolvePositions).
    VEC3 position = {};
    int32_t placed = 0;
    // 0 keeps the entry out of the live rig.
    int32_t active = 1;
    int32_t parentIsWorld = 0;
    // The entry's section in its file (1 for the first section head), for messages.
    int32_t section = 0;
};

struct CCribBody : CCribItem {
    // The point of this body the placement puts at the computed spot, in units
    // of its own half sizes.
    VEC3 reference = {};
    int32_t shape = CRIB_SHAPE_BOX;
    // Box: full extents. Sphere: radius in x. Capsule: radius in x, length in z.
    VEC3 size = {};
    float density = 0.0f;
    float spare = 0.0f;  // read and kept, used by nothing
    // The shape's first coefficient.
    float surface = 0.0f;
    int32_t boneCount = 0;
    int32_t bones[CRIB_MAX_BONES] = {};
    // Each driven bone's position in the body's frame, and its rotation
    // relative to the body (rows).
    VEC3 boneOffsets[CRIB_MAX_BONES] = {};
    VEC3 boneRotations[CRIB_MAX_BONES][3] = {};
    // Bones that give the body's orientation on a pose; an up bone of -1 takes
    // it from the first bone.
    int32_t upBone = 0;
    int32_t fromBone = 0;
    int32_t toBone = 0;
    // +1 or -1: the body's third axis towards or away from the up bone.
    int32_t frameSign = 0;
    // Index in the live arrays; -1 when not built.
    int32_t liveIndex = -1;
};

struct CCribJoint : CCribItem {
    uint32_t bodyAName = 0;
    uint32_t bodyBName = 0;
    int32_t bodyAIsWorld = 0;
    int32_t bodyBIsWorld = 0;
    // Body description indices; CRIB_BODY_WORLD for a world side.
    int32_t bodyA = CRIB_BODY_UNLINKED;
    int32_t bodyB = CRIB_BODY_UNLINKED;
};

struct CCribPoint : CCribJoint {};

struct CCribHinge : CCribJoint {
    VEC3 axis = {};
    VEC3 extra1 = {};  // read and kept, used by nothing
    VEC3 extra2 = {};
    float upperLimit = 0.0f;  // degrees
    float lowerLimit = 0.0f;
    float softness = 0.0f;  // solver steps; 0 or less is a hard stop
};

struct CCribUniversal : CCribJoint {
    VEC3 a1 = {};
    VEC3 a2 = {};
    VEC3 b1 = {};
    VEC3 b2 = {};
    float limits[6] = {};  // degrees, in file order
    float coneSoftness = 1.0f;
};

struct CRIB {
    VEC3 gravity;
    int32_t bodyCount;
    int32_t hingeCount;
    int32_t pointCount;
    int32_t universalCount;
    int32_t bodyCapacity;
    int32_t hingeCapacity;
    int32_t pointCapacity;
    int32_t universalCapacity;
    CCribBody* bodies;
    CCribHinge* hinges;
    CCribPoint* points;
    CCribUniversal* universals;
    // The live rig: active entries only, in description order.
    int32_t liveBodyCount;
    int32_t liveHingeCount;
    int32_t livePointCount;
    int32_t liveUniversalCount;
    CPrimitive** shapes;
    RIGIDBODY* liveBodies;
    PHYS_HINGE* liveHinges;
    PHYS_POINT* livePoints;
    PHYS_UNIVERSAL* liveUniversals;
};

// Zeroes every field but the gravity vector.
void CRIB_construct(CRIB* crib);

// Frees everything the crib holds, then gives it empty description arrays of
// the initial capacities (the point array stays null), zero counts and gravity
// (0, 0, -9.81), the value a file without [main] keeps.
void CRIB_reset(CRIB* crib);

// Reads a crib file's description into a crib: reset, parse,
// CRIB_resolvePositions, then the checks below; CRIB_load adds the live rig. Returns 1 when the crib is sound; otherwise frees it, prints
// one message naming the file and the offending section, and returns 0.
// A joint whose limit is not one number of -360 to 360 degrees or whose softness
// is not one number a float holds, or that gives any limit line and lacks one of
// its limit and softness lines or has lines past its last value, is left out of
// the rig (made inactive) with one message naming the file, section and line;
// the rest of the crib is kept. A crib is refused when
// a joint names a body that does not exist, a body's shape is not BOX,
// SPHERE or CAPSULE, an active body's density or a size component is not
// positive, an active body's bone count is outside 0-5 or a bone index it uses
// is outside 0-19 (the up bone may be -1), or an active joint's axis (a hinge's
// axis; a universal's a1, a2, b1, b2) is zero. An entry whose parent is never
// placed is kept unplaced.
int32_t CRIB_loadDescription(CRIB* crib, const char* fileName);
// CRIB_loadDescription over an open INI reader object; fileName only names it in messages.
int32_t CRIB_read(CRIB* crib, BinifileClass* ini, const char* fileName);
// The reading step alone: CRIB_reset, then the file's sections into the
// description arrays, nothing placed or checked.
void CRIB_parse(CRIB* crib, BinifileClass* ini);

// The INI reader's handlers while a file is read into the crib being filled.
void CRIB_onSection(INIFILE_TOKENS* tokens);
void CRIB_onKey(INIFILE_TOKENS* tokens);
void CRIB_onEnd(INIFILE_TOKENS* tokens);

// Links every joint side to its body and places every entry (bodies on their
// parent bodies or joints, joints on their parent bodies), in at most as many
// passes as there are entries. A joint side naming an inactive body makes the
// joint inactive. 0 when a joint side or a joint's parent names no body; an
// entry whose parent never gets placed stays unplaced and still gives 1.
int32_t CRIB_resolvePositions(CRIB* crib);

// Makes destination (constructed or freed) an exact-size copy of the source's
// description (a zero count gives a null array); CRIB_copy adds the live rig.
void CRIB_copyDescription(CRIB* destination, const CRIB* source);

// Frees every live shape and live array; the live counts become 0 and the
// description stays.
void CRIB_freeLiveRig(CRIB* crib);

// Frees every live shape and array and the four description arrays; every
// pointer, count and capacity becomes 0.
void CRIB_free(CRIB* crib);
