// Writer of animation images (.ANI): the chunked layout (VERS, ANIM, PRN2, optional ROOF,
// QATC/QATA, POSC/POSD, optional SCAC/SCAD, optional BMAP, END!) with a chosen chunk alignment
// and padding, and the older fixed-header layouts "AN08" and "AN16".
//
// The text form of a description, one item a line ("#" starts a comment):
//   layout <chunked|an08|an16>
//   version <n>                        VERS word 0 (400)
//   alignment <n>                      VERS word 1, the chunk alignment (16)
//   padding <n>                        extra zero bytes after every chunk's data (0)
//   length <frames>                    the loop length (chunked; the old layouts use the frame count)
//   roof <x> <y> <z>                   the root offset over one loop
//   bone <parent> [<skeleton bone>]    a file bone; the skeleton bone defaults to the file bone
//   rot <time> <x> <y> <z> <w>         a rotation key of the last bone (old layouts: one per frame)
//   pos <time> <x> <y> <z>             a position key of the last bone
//   scale <time> <x> <y> <z>           a scale key of the last bone
//   event <time> <bits>
//   without <positions|scales|bmap|end>  leaves the chunks out (scales are left out when no bone
//                                        has scale keys)
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct AniRotationKey {
    float time;
    float q[4];  // x, y, z, w
};

struct AniVectorKey {
    float time;
    float v[3];
};

struct AniBone {
    int32_t parent = -1;
    int32_t skeletonBone = -1;  // -1: the file bone's own index
    std::vector<AniRotationKey> rotations;
    std::vector<AniVectorKey> positions;
    std::vector<AniVectorKey> scales;
};

struct AniEvent {
    float time;
    uint32_t bits;
};

enum class AniLayout { Chunked, Old8, Old16 };

struct AniDescription {
    AniLayout layout = AniLayout::Chunked;
    uint32_t version = 400;
    uint32_t alignment = 16;
    uint32_t padding = 0;
    float length = 0.0f;
    bool hasRootOffset = false;
    float rootOffset[3] = {0.0f, 0.0f, 0.0f};
    bool positions = true;
    bool scales = true;
    bool boneMap = true;
    bool end = true;
    std::vector<AniBone> bones;
    std::vector<AniEvent> events;
};

std::vector<uint8_t> writeAni(const AniDescription& description);

bool parseAniDescription(const std::string& text, AniDescription* description, std::string* error);

// A looping walk cycle of a 20-bone skeleton (a root at the feet, pelvis, spine, neck, head, arms
// and legs, numbered as the character skeleton: tools::SampleBone), 30 frames, with root motion along +y and a matching root offset; feet hitting the ground raise events
// 0x1 (left) and 0x2 (right). The stride is the root's travel over one cycle in the character's
// frame (+y ahead, +x to the right): sideways and backwards for side-steps and back-steps, none for
// a cycle on the spot.
AniDescription walkCycleAni(float strideX = 0.0f, float strideY = 1.4f);

// Standing still on the walk's skeleton, 30 frames: the body above the hips as the walk's first
// frame holds it, the legs straight under the hips, the feet together. Every frame is the same
// pose, so a held idle stands at whatever time it is held; it raises no events and does not
// travel.
AniDescription standAni();

// Crouched on the walk's skeleton: the knees bent 60 degrees forward (the hips 0.45 lower, the
// feet still under them) and the upper body leaning 20 degrees over them. Still, it holds one
// pose as standAni does; moving, it is the walk cycle with that stride, bent the same way.
AniDescription crouchAni(bool moving, float strideX = 0.0f, float strideY = 1.4f);

// A death on the walk's skeleton, 20 frames: the standing body falls flat onto its back (or its
// front) by frame 12 and lies there, its pelvis a body's thickness over the floor.
AniDescription fallAni(bool backward);

// A player's upper-body weapon pose over 220 frames on the walk's skeleton, standing still: the
// right upper arm (both arms for a pair of guns) held down at rest, brought forward to aim by
// the raise windows, kicking up at the start of each recoil window, lowered again and held half
// up through the reload windows (the frame windows of the one-handed and dual weapon sets).
AniDescription weaponPoseAni(bool bothArms);
// The standing pose with the upper body turned from 45 degrees right (the first frame) through
// straight ahead to 45 degrees left (the last): a gunner's body held at its gun's turn.
AniDescription turnSweepAni();

// A blow on the walk's skeleton, standing still, `frames` long (at least 19): the right arm swings
// forward from rest to straight ahead by frame 8, holds there until ten frames before the end and
// drops back by the end. The hit window opens (event 0x20) when the arm is out and closes (event
// 0x40) as it comes back.
// Without `lean` the arm alone swings, level ahead, the body upright: an NPC's throw, whose
// grenade leaves the hand where the arm alone carries it.
AniDescription blowAni(float frames = 30.0f, bool lean = true);

// A head blow on the walk's skeleton, standing still, 24 frames: the body leans into it from the
// spine and the head drives forward from the neck, both furthest at frame 8, where the blow lands
// (event 0x200, the head blow's hit), held two frames and back upright by the last frame.
AniDescription headBlowAni();

// Seed images for the parser's fuzz target.
std::vector<std::pair<std::string, std::vector<uint8_t>>> aniFuzzSeeds();

}  // namespace tools
