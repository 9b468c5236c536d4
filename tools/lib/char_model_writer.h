// The sample character: a skinned body of boxes, one per skeleton bone (numbered as
// tools::SampleBone), whose knees and elbows follow both their bones so that limbs bend in one
// piece; four head models (mouth closed, two open shapes, eyes shut) and two hands, all drawn
// unlit in two colours (body and skin); and the global chars.ini that names them with the rest
// pose (the walk's skeleton standing straight) as the bind pose.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lib/ani_writer.h"
#include "lib/lmd_writer.h"

namespace tools {

constexpr uint32_t kSampleCharacterBodyColour = 0xFF2050C0u;
constexpr uint32_t kSampleCharacterSkinColour = 0xFFE0A070u;
constexpr const char* kSampleCharacterName = "sample_guard";
// The sample level's patroller: the same character in a body colour of its own, so that a
// picture tells it from the guards.
constexpr uint32_t kSamplePatrollerBodyColour = 0xFFA03090u;
constexpr const char* kSamplePatrollerName = "sample_patroller";
// The hall's sentry: the guard with a skinned head that the head rig poses as it talks.
constexpr const char* kSampleTalkerName = "sample_talker";
// The head rig's bone that carries the mouth.
constexpr uint8_t kSampleHeadRigJawBone = 9;

// Vertices in the rest pose; blend entries are skeleton bones (the game's palette is the
// identity).
LmdMesh sampleCharacterBody(bool patroller = false);
// A head (face 0 closed, 1 and 2 open, 3 eyes shut) or a hand, about its bone's origin.
LmdMesh sampleCharacterHead(int face);
// The talker's head: skull and mouth skinned to the head rig's bones.
LmdMesh sampleCharacterRiggedHead();
LmdMesh sampleCharacterHand();
std::string sampleCharsIni();
// The bind pose the body is modelled in: the walk cycle's bones at their first offsets, unturned.
AniDescription sampleRestPoseAni();
// The head rig every rigged head shares ("chars\global\heads\headrig.ani"): a neck and 17 face
// bones.
AniDescription sampleHeadRigAni();

// Every file of the sample character, by its path under the data root.
std::vector<std::pair<std::string, std::vector<uint8_t>>> sampleCharacterFiles();

}  // namespace tools
