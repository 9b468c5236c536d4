// The player's cover: a wall point found in front of the aim, the run, slide or step to it, the
// hold at the wall, shuffling, the ends of the wall, leaning out to aim, and leaving by the cover
// button, by pushing the stick away or when the wall is lost.
//
// The cover flags word: bit 0 entered or left, bit 3 settled, bit 4 in cover, bit 5 the view may
// turn (settled or aiming out), bit 10 aiming started, bit 11 wall found, bit 12 leave when the
// wall timer runs out, bits 13-20 the sub-state of the previous frame, bits 21-28 the sub-state.
//
// Animations by sub-state come from the player's cover slots, which the hold mode fills (a wall
// on the left is side 0, on the right side 1): the approach's run, run-to-slide and slide (0, 3),
// the slide's settle (4), the step in (6), the stand along the wall (8), aiming out and back (10,
// 13), the shuffles (11, 12), the wall's ends (14, 15), the turns (16, 17), leaning out and back
// (18-21). Settled against the wall (9), no wall (5) and leaving (22) play animations of their
// own: no wall and leaving share the stand that stands him up from the wall.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/system/debug.h"
#include "collide/vec3_ops.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/characters/anim_db.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_bones.h"
#include "game/characters/player_anim.h"
#include "game/collision/world_query.h"
#include "game/common/target.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/effects/decals.h"
#include "game/furniture/furniture.h"
#include "game/player/player.h"
#include "game/player/player_steps.h"
#include "game/player/player_weapon.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"
#include "lm/core/lm_lib.h"
#include "lm/state/lm_render_state.h"

namespace {

constexpr uint32_t kCoverEntered = 1u << 0;
// Leaning out, the weapon waits for the body: its raise until the lean is 45% through (bit 1),
// its shot until 95% (bit 2).
constexpr uint32_t kCoverLeanRaiseHeld = 1u << 1;
constexpr uint32_t kCoverLeanShotHeld = 1u << 2;
constexpr float kCoverLeanRaiseShare = 0.45f;
constexpr float kCoverLeanShotShare = 0.95f;
constexpr uint32_t kCoverSettled = 1u << 3;
constexpr uint32_t kCoverViewTurns = 1u << 5;
constexpr uint32_t kCoverAimStarted = 1u << 10;
constexpr uint32_t kCoverWallFound = 1u << 11;
constexpr uint32_t kCoverLeaveOnTimer = 1u << 12;
constexpr int kPreviousShift = 13;
constexpr int kSubShift = 21;
constexpr uint32_t kPreviousMask = 0xFFu << kPreviousShift;
constexpr int kNoPreviousSubState = 57;

constexpr int kActionAim = 55;
constexpr int kActionCover = 56;

// The cover class (0x10) with its base pass: surfaces of no class and those of the cover class.
constexpr uint32_t kCoverQueryFilter = 0x11;
constexpr uint32_t kCoverQueryTypes = 0x82;
constexpr float kAvailabilityReach = 6.5f;
constexpr float kProbeLift = 0.5f;
constexpr float kWallStandOff = 0.02f;
constexpr float kMaxWallTilt = 30.0f;
constexpr float kMarkerHeadingJump = 25.0f;
constexpr float kWallDistance = 0.45f;
constexpr float kWallDistanceSlack = 0.08f;
constexpr float kWallDistanceRate = 25.0f;
constexpr float kSideOffset = 0.45f;
constexpr float kCentreOffset = 0.15f;
constexpr float kSideReach = 1.0f;  // how far behind the player the side probes look for the wall
constexpr float kAlongReach = 0.7f;
constexpr float kLowProbe = 0.3f;
constexpr float kShuffleSpeed = 1.2f;  // units per second while the animations carry no root motion
constexpr float kWalkSpeed = 1.5f;
constexpr float kFrameRate = 30.0f;
constexpr float kBlendSnap = 0.00001f;
// Without a wall the stand still carries him this far over 0.62 of the run's length.
constexpr float kNoWallDistance = 5.0f;

// The cover animations come from the player's cover slots, which the hold mode fills: pairs of a
// base animation and its upper-body layer, and singles. Slot numbers count from 0.
constexpr int kPairShuffle[2] = {0, 1};    // 11, 12
constexpr int kPairAlongWall[2] = {2, 3};  // 8 on side 0 / 1
constexpr int kPairLeanBack[2] = {4, 5};   // 20, 21
constexpr int kPairSettle = 6;             // the end of the slide
constexpr int kSingleAimOut[2] = {0, 2};
constexpr int kSingleAimBack[2] = {1, 3};
constexpr int kSingleWallEnd[2] = {4, 6};  // 14, 15
constexpr int kSingleStepIn = 8;
constexpr int kSingleLean[2] = {13, 15};  // 18, 19
constexpr int kSingleRun[2] = {17, 19};   // turning left / right on the way in
constexpr int kSingleRunToSlide[2] = {18, 20};
constexpr int kSingleSlide[2] = {21, 22};
constexpr int kSingleTurn[2] = {23, 24};  // 16, 17
// Two animations of their own, whatever the hold mode.
constexpr int32_t kAnimSettled = 155;
constexpr int32_t kAnimNoWall = 153;
// Entering cover starts the body on a plain stand and the upper body on its neutral pose.
constexpr int32_t kAnimEntryStand = 34;
constexpr int32_t kAnimEntryUpperBody = 35;
// The approach lengths the hold mode measures: the run, the run-to-slide, the slide and the stand.
constexpr int kLengthRun = 0;
constexpr int kLengthRunToSlide = 1;
constexpr int kLengthSlide = 2;

int32_t single(const PLAYER* player, int slot) {
    return player->coverSingles[slot];
}

COVER_RECORD g_coverCamera = {};

// The camera's cover values as entering cover sets them: the look-at starts at the cover offset's
// side (-0.1) and eases to 0.1, and the eye closes in to 1.8 behind the player. Without them the
// eye would close in on the player himself, a radius of 0.
constexpr float kCoverCameraStartSide = -0.1f;
constexpr float kCoverCameraSide = 0.1f;
constexpr float kCoverCameraDistance = 1.8f;

// The look-at's offsets at the wall, along the camera's right axis and up: a little off his
// shoulder and below his eyes along the wall and aiming out; at the wall's ends (the right end
// 14, 18, 20 and the left end 15, 19, 21) the look-at moves past the end, so the view opens
// beyond it. The lean starts at -0.26 and springs to the sub-state's sideways offset.
struct CoverCameraPreset {
    float sideways, vertical;
};
constexpr CoverCameraPreset kCoverCameraPresets[3] = {{-0.32f, -0.1f}, {-0.45f, -0.1f}, {0.5f, -0.1f}};
constexpr float kCoverCameraStartLean = -0.26f;

// Arriving at a wall's end, the view turns to look along the wall past that end, at this many
// degrees a second (under the 4.5 degrees a frame the view may turn unasked at 30 frames a
// second), for as long as the turn needs; a turn of the mouse ends it and turns on from there.
constexpr float kWallEndViewRate = 126.0f;
// The turn stops this long after it should have arrived: the cover's yaw limits may hold the
// view short of the heading.
constexpr float kWallEndViewSlack = 0.1f;
constexpr float kWallEndViewAcross = 50.0f;
// The turn waits at most this long (seconds) for the eye to come in before it sets off.
constexpr float kWallEndViewWaitMost = 0.5f;
// Settled, the view looks along the wall this many degrees out into the room. The floor along the
// wall counts as open up to the reach (from this height above his feet); a wall nearer than the
// corner reach at an end is a corner, and one end must be open by the slack more than the other
// to be chosen over the left end.
constexpr float kSettledViewOut = 12.0f;
constexpr float kViewProbeLift = 1.0f;
constexpr float kViewOpenReach = 3.0f;
constexpr float kViewCornerReach = 2.0f;
constexpr float kViewOpenSlack = 0.5f;
// Leaning out carries him this far along the wall past the end, over the part of the lean before
// the weapon comes up; leaning back brings him back over the lean back's animation. The sample's lean animations move no bones of the
// body sideways, and the cover step places him itself.
constexpr float kLeanReach = 0.9f;
constexpr float kLeanShortest = 0.3f;  // seconds: a lean of no length still takes this long
// Leaning out, his body stops this far short of what stands beyond the end, and the lean needs
// this much room past the end for the look-at beside him.
constexpr float kLeanClearance = 0.45f;
constexpr float kLeanShoulderRoom = 1.0f;
// How far off his shoulder the look-at stands leant out, along the view's side.
constexpr float kLeanViewReach = 0.95f;
// Degrees a second he turns back to face out from the wall as he leans back.
constexpr float kLeanTurnRate = 720.0f;
constexpr float kLeanStandBlend = 0.15f;
// The aim point he turns to lies at least this far ahead of him along the view: a point the view
// meets nearer than that lies beside him or behind (a jamb by the eye).
constexpr float kLeanAimAhead = 0.25f;
// The pistol counts as raised while its barrel's reach across is more than this share of its
// length and it points at most this far round from the way he faces: a pistol not yet aimed gives
// no line to turn.
constexpr float kLeanRaisedArm = 0.7f;
constexpr float kLeanArmTurnLimit = 30.0f;

// The view's turn along the wall (settling, and at its end): the seconds it has left and the
// heading it turns to.
float g_wallEndViewLeft = 0.0f;
float g_wallEndViewHeading = 0.0f;
// How long the turn has waited for the eye to come in.
float g_wallEndViewWaited = 0.0f;
// How far the lean has carried him past the wall's end.
float g_leanOut = 0.0f;
// Leaning out and back, the look-at's side along the view's first row (+1 or -1).
float g_leanViewSide = 1.0f;
// How far the lean carries him past the end.
float g_leanCarry = kLeanReach;

const CoverCameraPreset& coverCameraPreset(int sub) {
    switch (sub) {
        case 15:
        case 19:
        case 21: return kCoverCameraPresets[1];
        case 14:
        case 18:
        case 20: return kCoverCameraPresets[2];
        default: return kCoverCameraPresets[0];  // along the wall and aiming out (10, 13)
    }
}

int subState(const PLAYER* player) {
    return static_cast<int>((player->coverFlags >> kSubShift) & 0xFFu);
}

void setSubState(PLAYER* player, int sub) {
    player->coverFlags = (player->coverFlags & ~PLAYER_COVER_SUBSTATE_MASK) | (static_cast<uint32_t>(sub) << kSubShift);
    const std::string step = "cover " + std::to_string(sub);
    PLAYER_noteStep(step.c_str());
    GAME_noteCall(("PLAYER " + step).c_str());
}

int previousSubState(const PLAYER* player) {
    return static_cast<int>((player->coverFlags & kPreviousMask) >> kPreviousShift);
}

void setPrevious(PLAYER* player, int sub) {
    player->coverFlags = (player->coverFlags & ~kPreviousMask) | (static_cast<uint32_t>(sub) << kPreviousShift);
}

float held(int id) {
    return CONTROLS::IsActionActive(id, CONTROLS_QUERY_HELD);
}

float pressed(int id) {
    return PLAYER_actionPressed(id) ? 1.0f : 0.0f;
}

// A cover animation played as the base; the last one is kept for the tests and the call log.
void playCover(PLAYER* player, int32_t id, float blend) {
    player->coverPlaying = id;
    // A single animation moves the whole body: a pair's upper-body layer no longer lies over it.
    ANIM_clearLayerWeight(&player->anim);
    ANIM_playBase(&player->anim, id, 0x1, 0.0f, blend, 0.0f, 1.0f, 0.0f);
}

float animLength(int32_t id) {
    return std::max(ANIMDB_getAnimLength(id) - 1.0f, 0.0f);
}

// A cover pair: the base animation with its upper-body layer, the layer weighted by how far the
// body stands.
void playCoverPair(PLAYER* player, int pair, float blend) {
    const int32_t base = player->coverPairs[pair][0];
    player->coverPlaying = base;
    ANIM_playBaseAndLayer(&player->anim, 0, base, player->coverPairs[pair][1], 0.0f, blend, player->standFactor);
}

// A sub-state that waits for its animation times it from its entry: a looping animation would
// never report its end, and one the data lacks hands on at once.
bool coverAnimDone(PLAYER* player, bool entering, float dt) {
    if (entering) player->coverAnimLeft = animLength(player->coverPlaying) / 30.0f;
    player->coverAnimLeft -= dt;
    return player->coverAnimLeft <= 0.0f;
}

bool animFinished(PLAYER* player) {
    return ANIMSLOT_isFinished(&player->anim.base) != 0;
}

VEC3 flat(const VEC3& v) {
    return VEC3{v.x, v.y, 0.0f};
}

float flatLength(const VEC3& v) {
    return cv::length(flat(v));
}

// Degrees of the normal from the horizontal: 0 for an upright wall.
float wallTilt(const VEC3& normal) {
    const float h = flatLength(normal);
    return std::atan2(std::fabs(normal.z), h) * 57.29578f;
}

// The direction into the wall (the reversed normal, level).
VEC3 intoWall(const PLAYER* player) {
    const VEC3 n = flat(player->wallNormal);
    const float l = flatLength(n);
    return l > 0.0f ? VEC3{-n.x / l, -n.y / l, 0.0f} : VEC3{0.0f, 1.0f, 0.0f};
}

// To the right of a player who has his back to the wall and looks away from it.
VEC3 rightAlongWall(const PLAYER* player) {
    const VEC3 w = intoWall(player);
    return VEC3{-w.y, w.x, 0.0f};
}

// Every cover move goes through the motion body, as walking does: a slide aimed along a wall, or
// the wall distance held against a probe's point off to his side, would otherwise carry him on
// through the crossing wall of a corner into the next room. The body answers a blocked move by
// taking all of it back, so the move's part across the wall and its part along the wall go one
// after the other: in a corner the crossing wall stops only the part that runs into it.
void moveThroughBody(PLAYER* player, const VEC3& by) {
    if (by.x == 0.0f && by.y == 0.0f) return;
    const VEC3 at = player->ModelPosition();
    VEC3 to{at.x + by.x, at.y + by.y, at.z};
    PLAYER::MoveBody(player, &to);
    player->SetModelPosition(VEC3{to.x, to.y, at.z});
}

void movePlayer(PLAYER* player, const VEC3& by) {
    const VEC3 into = intoWall(player);
    const float across = by.x * into.x + by.y * into.y;
    moveThroughBody(player, VEC3{into.x * across, into.y * across, 0.0f});
    moveThroughBody(player, VEC3{by.x - into.x * across, by.y - into.y * across, 0.0f});
}

// Along the wall towards the end on that side (1 right, else left).
VEC3 towardsEnd(const PLAYER* player, bool right) {
    const VEC3 r = rightAlongWall(player);
    return right ? r : VEC3{-r.x, -r.y, 0.0f};
}

// The heading the orbit stands at now (0 without a camera).
float orbitHeading() {
    const CAMERA* camera = CAMERA::Current();
    if (camera == nullptr) return 0.0f;
    return std::fmod(camera->source.smoothedOffset.x * CAMERA_RADIANS_TO_DEGREES + 360.0f, 360.0f);
}

// The heading the player's view looks along, as the aim step has turned its orbit (the aim heading
// the step writes in cover is the wall's own); the wall's heading without a camera. While the
// view's own turn along the wall runs, the heading it turns to: a lean or an aim begun mid-turn
// takes its side from where the view is going, and the turn goes on.
float viewHeading(const PLAYER* player) {
    if (g_wallEndViewLeft > 0.0f) return g_wallEndViewHeading;
    return CAMERA::Current() != nullptr ? orbitHeading() : player->coverHeading;
}

// The view turns to the heading along the wall towards one of its ends (1 right, else left),
// `across` degrees round towards the wall (out into the room when negative).
void startViewTurn(const PLAYER* player, bool right, float across) {
    const VEC3 along = towardsEnd(player, right);
    const VEC3 into = intoWall(player);
    const float a = across * CAMERA_DEGREES_TO_RADIANS;
    const float heading = TARGET::HeadingFromVector(along.x * std::cos(a) + into.x * std::sin(a),
                                                    along.y * std::cos(a) + into.y * std::sin(a));
    if (heading == HEADING_NONE) return;
    g_wallEndViewHeading = heading;
    g_wallEndViewLeft = TARGET::AngleBetween(orbitHeading(), heading) / kWallEndViewRate + kWallEndViewSlack;
    g_wallEndViewWaited = 0.0f;
}

// How far a line runs open from a point where he stands (up to the reach), at chest height unless
// told another height above his feet.
float openFromPoint(PLAYER* player, const VEC3& at, const VEC3& direction, float lift = kViewProbeLift) {
    const VEC3 from{at.x, at.y, at.z + lift};
    VEC3 point{}, normal{};
    if (!PLAYER::ProbeWall(player, from, direction, kViewOpenReach, 0, 0, &point, &normal)) return kViewOpenReach;
    return flatLength(VEC3{point.x - from.x, point.y - from.y, 0.0f});
}

// How far his whole body may go along a direction: the view looks over a crate at the wall, but
// the crate stops his legs (the side probe's height).
float bodyOpenFromPoint(PLAYER* player, const VEC3& at, const VEC3& direction) {
    return std::min(openFromPoint(player, at, direction), openFromPoint(player, at, direction, kLowProbe));
}

float openFrom(PLAYER* player, const VEC3& direction) {
    return openFromPoint(player, player->ModelPosition(), direction);
}

// Settled at a wall, the view turns to look along it, a little out into the room: he stands at
// the picture's side with the room beyond him, and the collision keeps the eye off the wall. Left
// as the approach leaves it, turned onto the wall behind him, the view held bricks to every edge
// and his face. It looks towards the end that lies the more open: looking into a corner (which his
// side probe takes for the wall's end) or at a wall close by, the crossing wall filled the view;
// looking away from it, the eye is pulled in behind him, but the room shows past him. The right
// end first: looking that way the look-at's offset (past the shoulder at the view's left) lies out
// from the wall, and so does the eye behind it.
void startSettledView(PLAYER* player) {
    const float open[2] = {openFrom(player, towardsEnd(player, false)), openFrom(player, towardsEnd(player, true))};
    startViewTurn(player, open[0] <= open[1] + kViewOpenSlack, -kSettledViewOut);
}

// At a wall's end the view turns to look along the wall past it, where the lean will take him;
// looking at the wall behind him it would show only the wall. At a corner there is nothing past
// the end but the crossing wall: the view looks back along the wall instead.
void startWallEndView(PLAYER* player, bool right) {
    if (openFrom(player, towardsEnd(player, right)) < kViewCornerReach) {
        startSettledView(player);
        return;
    }
    startViewTurn(player, right, kWallEndViewAcross);
}

// Leaning out, the view looks past his shoulder at what he leans out to aim at, from where the
// wall's end turned it (the mouse may have turned it on since). Where the lean has room past the
// end, the look-at stands off his shoulder on the lean's side. Where it has none (a corner, or a
// gap by a crossing wall too narrow to lean into), the end's view looks back along the wall: he
// stays where the end left him, clear of the crossing wall, and the look-at stands out from the
// wall. There the lean carried him into the gap towards the eye, with the look-at behind him,
// and his back covered the crosshair.
void startLeanView(PLAYER* player, bool right) {
    const VEC3 along = towardsEnd(player, right);
    const VEC3 at = player->ModelPosition();
    const float carry = std::clamp(bodyOpenFromPoint(player, at, along) - kLeanClearance, 0.0f, kLeanReach);
    const VEC3 out{at.x + along.x * carry, at.y + along.y * carry, at.z};
    const bool room = bodyOpenFromPoint(player, out, along) >= kLeanShoulderRoom;
    g_leanCarry = room ? kLeanReach : 0.0f;
    // The view's first row, in the level frame of its heading: the look-at's side runs along it.
    const float a = viewHeading(player) * CAMERA_DEGREES_TO_RADIANS;
    const VEC3 first{-std::cos(a), std::sin(a), 0.0f};
    const VEC3 into = intoWall(player);
    const VEC3 side = room ? along : VEC3{-into.x, -into.y, 0.0f};
    g_leanViewSide = first.x * side.x + first.y * side.y >= 0.0f ? 1.0f : -1.0f;
}

void wallEndViewStep(const PLAYER* player, float dt) {
    if (g_wallEndViewLeft <= 0.0f) return;
    g_wallEndViewLeft -= dt;
    CAMERA* camera = CAMERA::Current();
    if (camera == nullptr) return;
    // The player turns the view himself (the aim step's turn of the orbit): the turn gives way.
    if (player->target.yawDelta != 0.0f || player->target.pitchDelta != 0.0f) {
        g_wallEndViewLeft = 0.0f;
        return;
    }
    // While the eye still comes in from afar (its bound a frame holds it short of where the view
    // places it), the turn waits for it, up to a while: turned about an eye left behind, the view
    // swept the middle of the picture across him.
    if (camera->eyeTrailing != 0 && g_wallEndViewWaited < kWallEndViewWaitMost) {
        g_wallEndViewWaited += dt;
        g_wallEndViewLeft += dt;
        return;
    }
    // The orbit's azimuth is the heading the view looks along (the eye stands behind it).
    const float now = orbitHeading();
    const float left = TARGET::AngleBetween(now, g_wallEndViewHeading);
    if (left <= 0.0f) g_wallEndViewLeft = 0.0f;
    const float step = std::min(kWallEndViewRate * dt, left);
    const bool positive = std::fmod(g_wallEndViewHeading - now + 720.0f, 360.0f) <= 180.0f;
    const float turned = std::fmod(now + (positive ? step : -step) + 360.0f, 360.0f) * CAMERA_DEGREES_TO_RADIANS;
    camera->source.smoothedOffset.x = turned;
    camera->source.desiredOffset.x = turned;
}

// The lean's carry past the wall's end moves towards `target` at `rate` units a second, through
// the motion body: whatever stands beyond the end stops him, and the carry counts only what he
// moved.
void leanStep(PLAYER* player, bool right, float target, float rate, float dt) {
    const float before = g_leanOut;
    const float wanted = before < target ? std::min(before + rate * dt, target) : std::max(before - rate * dt, target);
    if (wanted == before) return;
    const VEC3 along = towardsEnd(player, right);
    const VEC3 at = player->ModelPosition();
    VEC3 to{at.x + along.x * (wanted - before), at.y + along.y * (wanted - before), at.z};
    PLAYER::MoveBody(player, &to);
    player->SetModelPosition(VEC3{to.x, to.y, at.z});
    g_leanOut = before + (to.x - at.x) * along.x + (to.y - at.y) * along.y;
}

void setFacing(PLAYER* player, float angle) {
    player->facingAngle = angle;
}

// Along the approach direction by `distance`, as far as the motion body lets him go.
void moveAgainstWorld(PLAYER* player, float distance) {
    if (distance <= 0.0f) return;
    const VEC3 at = player->ModelPosition();
    VEC3 to{at.x + player->approachDirection.x * distance, at.y + player->approachDirection.y * distance, at.z};
    // A touch answers where the body may stand instead.
    PLAYER::MoveBody(player, &to);
    player->SetModelPosition(VEC3{to.x, to.y, at.z});
}

// The camera's lean follows the sub-state's preset; leaving cover hands the lean back to the
// normal step.
void springCoverCamera(PLAYER* player, float dt) {
    const int sub = subState(player);
    if (sub == 22) {
        player->cameraLean = 0.0f;
        player->coverCameraVertical = 0.0f;
        return;
    }
    const CoverCameraPreset& preset = coverCameraPreset(sub);
    player->coverCameraVertical = preset.vertical;
    // Leant out, the look-at stands off his shoulder by the lean's reach in all, whatever side the
    // camera's own cover step eases its look-at to as he turns to his aim: with the left end's
    // offset against it, the look-at stood behind him and his back covered the crosshair.
    const float sideways =
        sub >= 18 && sub <= 21 ? g_leanViewSide * kLeanViewReach - g_coverCamera.currentSide : preset.sideways;
    player->cameraLean = PLAYER::CameraOffsetSpring(player->cameraLean, sideways, dt);
}

// The weapon pose set's camera value is the cover's camera factor; the player's cover offsets
// are the look-at's local offset.
void tellCamera(PLAYER* player) {
    if (CAMERA* camera = CAMERA::Current()) {
        g_coverCamera.cameraFactor = player->cameraValue;
        camera->dest.localOffset = VEC3{player->cameraLean, 0.0f, player->coverCameraVertical};
        CAMERA::UpdatePlayerCamera(camera, subState(player), &g_coverCamera);
    }
}

// What the wall's ends wait for before turning: no blow, throw or reload of his own under way.
bool otherActionInProgress(const PLAYER* player) {
    return player->meleeState != 0 || player->throwPhase != 0 || player->throwHoldWord != 0 ||
           PLAYER_isReloadState(player);
}

// The side probes with the cover height's vote; true while the wall is there on that side.
int sideCheck(PLAYER* player, int mode, float dt) {
    return PLAYER::ProbeCoverSide(player, mode, dt);
}

void leave(PLAYER* player) {
    PLAYER::LeaveCover(player, PLAYER_STATE_NORMAL);
}

// The cover button and the stick's unstick rule; true when cover ended.
bool coverButtonLeaves(PLAYER* player) {
    if (held(kActionCover) == 0.0f) player->coverLatch = 0;
    if (player->coverLatch == 0 && pressed(kActionCover) != 0.0f) {
        leave(player);
        return true;
    }
    return false;
}

// The body turns towards a heading, drawn at it as it turns.
void turnBody(PLAYER* player, float wanted) {
    player->heading = std::fmod(TARGET::TurnTowards(player->heading, wanted, kLeanTurnRate, TURN_SHORTEST), 360.0f);
    player->anim.orientation[2] = player->heading;
}

// Leant out, the heading that points the pistol at the point the crosshair covers, or the way the
// view looks where that point is no aim. `gun` is the pistol's matrix as drawn (null: none drawn).
float leanAimHeading(PLAYER* player, const MATRIX* gun) {
    VEC3 aim{};
    TARGET::GetAimPoint(player->aimScreen[0], player->aimScreen[1], &aim);
    const VEC3 at = player->ModelPosition();
    // A point the view's line meets before it has passed him (a jamb by the eye) is no aim: he
    // would turn round to face the eye. Then he turns the way the view looks.
    const float view = viewHeading(player) * CAMERA_DEGREES_TO_RADIANS;
    const float ahead = (aim.x - at.x) * std::sin(view) + (aim.y - at.y) * std::cos(view);
    const float wanted = ahead >= kLeanAimAhead ? TARGET::HeadingFromVector(aim.x - at.x, aim.y - at.y) : HEADING_NONE;
    if (wanted == HEADING_NONE) return viewHeading(player);
    if (gun == nullptr) return wanted;
    // The pistol is held out from his right shoulder, not his middle, and the pose turns it a
    // little more. Turning him turns the drawn barrel's line (along the hand's -z) about his
    // middle: it keeps its distance across from his middle whatever his heading, so the heading
    // that puts the line through the aim point is found at once, with the pistol where the turn
    // takes it. Taken from where the pistol is before the turn, a point a metre or so away (a
    // crossing wall by a room's corner, a guard beside him) was missed by as much as the pistol
    // moved as he turned, and frame by frame his heading swung either side of it. A barrel
    // pointing up or down gives no line to turn.
    const MATRIX& m = *gun;
    VEC3 barrel = flat(VEC3{-m.m[2][0], -m.m[2][1], -m.m[2][2]});
    const float barrelLength = flatLength(barrel);
    const float barrelHeading = TARGET::HeadingFromVector(barrel.x, barrel.y);
    if (barrelLength <= kLeanRaisedArm * cv::length(VEC3{m.m[2][0], m.m[2][1], m.m[2][2]}) ||
        barrelHeading == HEADING_NONE)
        return wanted;
    const float off = std::remainder(player->heading - barrelHeading, 360.0f);
    if (std::fabs(off) > kLeanArmTurnLimit) return wanted;
    barrel = VEC3{barrel.x / barrelLength, barrel.y / barrelLength, 0.0f};
    const VEC3 pistol{m.m[3][0] - at.x, m.m[3][1] - at.y, 0.0f};
    const VEC3 to{aim.x - at.x, aim.y - at.y, 0.0f};
    const float across = barrel.x * pistol.y - barrel.y * pistol.x;
    const float along = barrel.x * pistol.x + barrel.y * pistol.y;
    const float reach = flatLength(to);
    // A point within the line's distance across, or not ahead of the pistol along it, is one no
    // heading points the pistol at: he turns to it from his middle.
    if (reach <= std::fabs(across) || std::sqrt(reach * reach - across * across) <= along) return wanted;
    const float line = wanted + std::asin(across / reach) * CAMERA_RADIANS_TO_DEGREES;
    return std::fmod(line + off + 720.0f, 360.0f);
}

// Leant out he stands square to his aim and the weapon's pose set holds its aimed frame on the
// upper body, as aiming in the open does. He turns to the aim at once, every frame: the point
// under the crosshair jumps where the crosshair crosses the edge of something near him (the
// wounded guard beside the first room's north-west corner), and turned at a rate, the pistol
// pointed off it for the frames of the turn.
void leanAimStep(PLAYER* player) {
    const FURNITURE* gun = player->inventory != nullptr ? player->inventory->handModels[1] : nullptr;
    const float wanted = leanAimHeading(
        player, gun != nullptr && gun->renderInstance != nullptr ? FURNITURE_renderMatrix(gun) : nullptr);
    player->heading = wanted;
    player->anim.orientation[2] = wanted;
    setFacing(player, 0.0f);
    // The lean can start late, behind the wall end's animation, over the stand: the stand again.
    if (player->anim.base.idA != kAnimEntryStand && ANIM_lastRequestId(&player->anim.base.queue) != kAnimEntryStand)
        playCover(player, kAnimEntryStand, kLeanStandBlend);
    if (player->poseSet.poseIds[0] == 0) return;
    PLAYER::RequestPose(player, 4, 0.1f);
    PLAYER::SetLayerFrame(player, player->poseSet.raiseToAim.end);
}

// The heading above is taken from the pistol drawn the frame before: on the lean's first frame it
// was still held ready (from his middle it pointed 15 to 30 degrees off), and on every frame the
// arm's pitch moves it. Once the frame's pose holds it, the heading is taken again from where the
// hand holds it now and the model turned to it before it is drawn.
void squareLeanToPose(PLAYER* player) {
    if (player->inventory == nullptr || player->inventory->handModels[1] == nullptr ||
        player->anim.model.instance == nullptr)
        return;
    MATRIX hand{};
    ANIM_getBoneWorldMatrix(&player->anim, INVENTORY_BONE_HAND1, &hand);
    player->heading = leanAimHeading(player, &hand);
    player->anim.orientation[2] = player->heading;
    ANIM_turnToHeading(&player->anim);
}

bool aimHeld() {
    return held(kActionAim) != 0.0f;
}

// A run or slide lasts its animation's time (a looping one would never report its end).
void startApproach(PLAYER* player, int32_t anim, float speed, float deceleration, float seconds) {
    playCover(player, anim, 0.1f);
    player->approachSpeed = speed;
    player->approachDeceleration = deceleration;
    player->approachTimer = seconds;
}

bool approachEnded(PLAYER* player) {
    return animFinished(player) || player->approachSpeed <= 0.0f || player->approachTimer <= 0.0f;
}

// The slide's speeds divide by its length: a slide without length goes on at once.
void startSlide(PLAYER* player, int32_t anim, float length, float distanceFactor, float timeFactor) {
    if (length <= 0.0f) {
        player->approachSpeed = 0.0f;
        player->approachDeceleration = 0.0f;
        player->approachTurnRate = 0.0f;
        player->approachTimer = 0.0f;
        playCover(player, anim, 0.1f);
        return;
    }
    const float slideTime = timeFactor * length;
    const float speed = 2.0f * distanceFactor * kFrameRate / slideTime;
    startApproach(player, anim, speed, speed * kFrameRate / slideTime, slideTime / kFrameRate);
    const float change = TARGET::AngleBetween(player->heading, std::fmod(player->wallHeading + 180.0f, 360.0f));
    player->approachTurnRate = change / (0.9f * length / kFrameRate);
}

void approachStep(PLAYER* player, float dt, bool turn) {
    player->approachTimer -= dt;
    movePlayer(player, VEC3{player->approachDirection.x * player->approachSpeed * dt,
                            player->approachDirection.y * player->approachSpeed * dt, 0.0f});
    player->approachSpeed = std::max(player->approachSpeed - player->approachDeceleration * dt, 0.0f);
    if (turn && player->approachTurnRate > 0.0f) {
        const float wanted = std::fmod(player->wallHeading + 180.0f, 360.0f);
        const float step = std::min(player->approachTurnRate * dt, TARGET::AngleBetween(player->heading, wanted));
        const bool positive = std::fmod(wanted - player->heading + 720.0f, 360.0f) <= 180.0f;
        player->heading = std::fmod(player->heading + (positive ? step : -step) + 360.0f, 360.0f);
    }
}

// Sub-state 0: where the wall is decides how the player gets there.
void approachChoice(PLAYER* player, float dt) {
    VEC3 aim{};
    TARGET::GetAimPoint(player->aimScreen[0], player->aimScreen[1], &aim);
    const VEC3 origin = player->probeOrigin;
    VEC3 direction = flat(VEC3{aim.x - origin.x, aim.y - origin.y, 0.0f});
    float l = flatLength(direction);
    direction = l > 0.0f ? VEC3{direction.x / l, direction.y / l, 0.0f} : VEC3{0.0f, 1.0f, 0.0f};
    VEC3 point{}, normal{};
    player->coverFlags &= ~kCoverWallFound;
    if (PLAYER::ProbeWall(player, origin, direction, kAvailabilityReach, 0, 1, &point, &normal) &&
        wallTilt(normal) <= kMaxWallTilt) {
        player->coverFlags |= kCoverWallFound;
        player->wallNormal = normal;
        player->wallPoint = VEC3{point.x + normal.x * 0.25f, point.y + normal.y * 0.25f, point.z};
    }
    // Towards the wall point: the one just found, or without a wall the one the availability
    // test last saw, which the stand still carries him towards.
    const VEC3 at = player->ModelPosition();
    const VEC3 towards{player->wallPoint.x - at.x, player->wallPoint.y - at.y, 0.0f};
    const float d = flatLength(towards);
    player->approachDirection = d > 0.0f ? VEC3{towards.x / d, towards.y / d, 0.0f} : VEC3{};
    if ((player->coverFlags & kCoverWallFound) == 0) {
        setSubState(player, 5);
        playCover(player, kAnimNoWall, kBlendSnap);
        const float runLength = player->approachLengths[kLengthRun];
        player->approachSpeed = runLength > 0.0f ? kNoWallDistance * kFrameRate / (0.62f * runLength) : 0.0f;
        player->approachDeceleration = 0.0f;
        return;
    }
    const float fromWall = TARGET::HeadingFromVector(-towards.x, -towards.y);
    // The side the player turns to on the way in.
    const bool turnsRight = std::fmod(player->wallHeading - player->heading + 720.0f, 360.0f) < 180.0f;
    if (fromWall != HEADING_NONE) player->heading = fromWall;
    player->coverHeading = player->wallHeading;
    if (d < 0.65f) {
        setSubState(player, 6);
    } else if (d < 1.8f) {
        player->approachTimer = d - 0.65f;
        setSubState(player, 2);
    } else if (d < 3.2f) {
        setSubState(player, 4);
        startSlide(player, single(player, kSingleSlide[turnsRight ? 1 : 0]), player->approachLengths[kLengthSlide], d,
                   0.85f);
    } else if (d < 6.6f) {
        const int32_t run = single(player, kSingleRun[turnsRight ? 1 : 0]);
        const float length = player->approachLengths[kLengthRun];
        setSubState(player, 3);
        startApproach(player, run, length > 0.0f ? 0.95f * d * kFrameRate / length : 0.0f, 0.0f, length / kFrameRate);
        player->runFactor = 0.05f * d;
    } else {
        player->coverFlags &= ~kCoverWallFound;
        setSubState(player, 1);
        playCover(player, PLAYER_ANIM_RUN, 0.1f);
    }
    (void)dt;
}

void startShuffle(PLAYER* player, int side) {
    player->coverSide = static_cast<uint8_t>(side);
    setSubState(player, side == 1 ? 12 : 11);
    setFacing(player, side == 1 ? 270.0f : 90.0f);
    playCoverPair(player, kPairShuffle[side], 0.1333f);
}

// Along the wall towards a side (0 left, 1 right), or to that end of the wall when it is there.
void shuffleTowards(PLAYER* player, int side, float dt) {
    const bool right = side == 1;
    if (sideCheck(player, side, dt) != 3) {
        startShuffle(player, side);
    } else {
        setSubState(player, right ? 14 : 15);
        playCover(player, single(player, kSingleWallEnd[right ? 0 : 1]), 0.1f);
        startWallEndView(player, right);
    }
}

// Sub-state 9: the stick's push along the wall.
void shuffleChoice(PLAYER* player, float dt) {
    if (player->moveX > 0.5f) {
        shuffleTowards(player, 1, dt);
    } else if (player->moveX < -0.5f) {
        shuffleTowards(player, 0, dt);
    }
}

void startAimOut(PLAYER* player) {
    player->coverFlags |= kCoverAimStarted;
    setSubState(player, 10);
    setFacing(player, 180.0f);
    playCover(player, single(player, kSingleAimOut[player->coverSide == 1 ? 1 : 0]), 0.1f);
}

}  // namespace

int32_t PLAYER::CoverSubState(const PLAYER* player) {
    return subState(player);
}

int PLAYER::ProbeWall(PLAYER* player, const VEC3& start, const VEC3& direction, float length, int mode, int setHeading,
                      VEC3* point, VEC3* normal) {
    VEC3 end{};
    if (mode == 0) {
        end = VEC3{start.x + direction.x * length, start.y + direction.y * length, start.z};
    } else if (mode == 1) {
        end = VEC3{start.x + direction.x * length, start.y - direction.y * length, start.z};
    } else {
        DEBUG_setAbortLocation("player_cover", __LINE__);
        DEBUG_abortPrintf("Find Cover Type not defined!");
    }
    CELL* cell = CELL::FindCellAtPoint(start);
    if (cell == nullptr) return 0;
    if (!WORLD_queryContactsLine(&WORLD_query, kCoverQueryFilter, 1, start, end, cell, kCoverQueryTypes, 0.0f))
        return 0;
    WORLD_getQueryHit(&WORLD_query, point, normal, nullptr);
    if (setHeading != 0) {
        const float h = TARGET::HeadingFromVector(-normal->x, -normal->y);
        if (h != HEADING_NONE) player->wallHeading = h;
    }
    return 1;
}

void PLAYER::TestCoverAvailable(PLAYER* player, float dt) {
    const bool inCover = (player->coverFlags & PLAYER_COVER_BIT) != 0;
    const auto clear = [&]() {
        if (inCover) return;
        player->coverAvailable = 0;
        player->coverTimer = 0.0f;
    };
    if (player->inWater != 0 || player->onMovingSurface != 0 || player->inputLock != 0 || player->wumoBlock != 0) {
        clear();
        return;
    }
    const VEC3 at = player->ModelPosition();
    player->probeOrigin = VEC3{at.x, at.y, at.z + kProbeLift};
    VEC3 aim{};
    TARGET::GetAimPoint(player->aimScreen[0], player->aimScreen[1], &aim);
    VEC3 direction{aim.x - at.x, aim.y - at.y, 0.0f};
    const float l = flatLength(direction);
    if (l <= 0.0f) {
        clear();
        return;
    }
    direction = VEC3{direction.x / l, direction.y / l, 0.0f};
    VEC3 point{}, normal{};
    const float headingBefore = player->wallHeadingTested;
    if (!ProbeWall(player, player->probeOrigin, direction, kAvailabilityReach, 0, 1, &point, &normal)) {
        clear();
        return;
    }
    player->wallHeadingTested = player->wallHeading;
    player->wallPoint = VEC3{point.x + normal.x * kWallStandOff, point.y + normal.y * kWallStandOff,
                             point.z + normal.z * kWallStandOff};
    player->wallNormal = normal;
    const bool jumped =
        headingBefore != HEADING_NONE && TARGET::AngleBetween(headingBefore, player->wallHeading) > kMarkerHeadingJump;
    if (!inCover && (jumped || wallTilt(normal) > kMaxWallTilt)) {
        clear();
        return;
    }
    // A wall heading that jumped restarts the marker.
    if (jumped) player->coverTimer = 0.0f;
    player->coverAvailable = 1;
    player->coverTimer = std::min(player->coverTimer + 3.0f * dt, 6.0f);
    const float k = std::min(1.0f, player->coverTimer);
    const VEC3 marker{player->wallPoint.x, player->wallPoint.y, player->wallPoint.z + 0.25f * (1.0f - k)};
    DECAL_place(&player->coverMarker, nullptr, normal, marker, player->coverMarker.texture, 5.0f * k);
}

float PLAYER::CoverMarkerAlpha(float timer) {
    const float alpha = timer <= 1.0f ? 128.0f * timer : 128.0f - 10.0f * (timer - 1.0f);
    return std::clamp(alpha, 0.0f, 255.0f);
}

int PLAYER::DrawCoverMarker(PLAYER* player) {
    PLAYER_noteStep("PLAYER::UpdateCoverOverlay");
    if ((player->coverFlags & PLAYER_COVER_BIT) != 0) {
        player->coverTimer += 4.0f * player->frameTime;
    }
    if (player->coverAvailable == 0 && (player->coverFlags & PLAYER_COVER_BIT) == 0) return 0;
    const int alpha = static_cast<int>(CoverMarkerAlpha(player->coverTimer));
    if (alpha <= 0) return 0;
    if (!LMLIB_isOpen()) return alpha;
    DECAL_renderSetup();
    // The marker's colour and alpha come from the quad, its shape from the texture.
    LMRS_setStates(0, 1);
    DECAL_drawQuad(nullptr, &player->coverMarker, 230, 136, 22, static_cast<uint32_t>(alpha));
    LMRS_setTexture(nullptr, 0);
    return alpha;
}

void PLAYER::EnterCover(PLAYER* player) {
    PLAYER_noteStep("PLAYER::EnterCover");
    TestCoverAvailable(player, player->frameTime);
    if (player->coverAvailable == 0) return;
    if (player->aimView != 0) ResetAim(player);
    player->coverRates[0] = 0.72f;
    player->coverRates[1] = 0.72f;
    g_coverCamera.currentSide = kCoverCameraStartSide;
    g_coverCamera.previousSide = kCoverCameraStartSide;
    g_coverCamera.sideValue = kCoverCameraSide;
    g_coverCamera.distance = kCoverCameraDistance;
    g_coverCamera.facing = 0;
    g_wallEndViewLeft = 0.0f;
    g_leanOut = 0.0f;
    g_leanCarry = kLeanReach;
    g_leanViewSide = 1.0f;
    player->coverCameraVertical = kCoverCameraPresets[0].vertical;
    player->cameraLean = kCoverCameraStartLean;
    player->stance = PLAYER_NO_STANCE;
    // The cover slots are filled afresh: the step in depends on whether he crouches now.
    const int32_t holdMode = player->holdMode == 2 ? 2 : 1;
    player->holdMode = 255;
    SetHoldMode(player, holdMode);
    if ((player->coverFlags & PLAYER_COVER_BIT) != 0) LeaveCover(player, PLAYER_STATE_COVER);
    player->coverFlags |= kCoverEntered;
    player->coverFlags &= ~(kCoverViewTurns | kCoverSettled | kCoverAimStarted);
    setPrevious(player, kNoPreviousSubState);
    player->stateWord = PLAYER_STATE_COVER;
    player->currentState = player->stateFunctions[PLAYER_STATE_COVER];
    setSubState(player, 0);
    tellCamera(player);
    player->coverFlags |= PLAYER_COVER_BIT;
    // The weapon's held pose gives way to the cover's own, and the body starts from a plain stand
    // with the upper body's neutral pose over it.
    ANIM_endBlendSlot(&player->anim, player->anim.Layer(1));
    ANIM_playBase(&player->anim, kAnimEntryStand, 0, 0.0f, 0.001f, 0.0f, 1.0f, 0.0f);
    const ANIMDB* db = ANIMDB_get();
    if (db != nullptr && db->count > kAnimEntryUpperBody) {
        ANIM_playSlot(&player->anim, player->anim.Layer(0), kAnimEntryUpperBody, PLAYERANIM_PLAY_SOFT, 0.0f, 0.1f, 0.0f,
                      1.0f, 0.0f);
    }
    player->coverHeight = 0.75f;
    player->coverSide = 0;
    player->unstickTimer = 0.0f;
    UpdateCover(player, player->frameTime);
}

void PLAYER::LeaveCover(PLAYER* player, int32_t) {
    if ((player->coverFlags & PLAYER_COVER_BIT) == 0) return;
    PLAYER_noteStep("PLAYER::LeaveCover");
    if (player->aimView != 0) ResetAim(player);
    player->eyeOverrideSet = 0;
    player->coverLean = 0.0f;
    player->coverLeanTarget = 0.0f;
    setPrevious(player, kNoPreviousSubState);
    tellCamera(player);
    player->facingAngle = 0.0f;
    player->coverFlags &= ~(PLAYER_COVER_BIT | kCoverViewTurns);
    player->coverFlags |= kCoverEntered;
    ANIM_clearLayerWeight(&player->anim);
    for (int hand = 0; hand < PLAYERANIM_LAYERS; ++hand) ANIM_endBlendSlot(&player->anim, player->anim.Layer(hand));
    // The cover's upper-body layer ends with cover: one that loops (the step in's) would stand
    // over the base for good, and the base's next cross-fade, and every gait queued behind it,
    // would never be stepped.
    ANIM_endLayer(&player->anim, 0);
    SetAimAngles(player, 0.0f, 0.0f);
    ChooseIdle(player);
    setSubState(player, 22);
    UpdateCover(player, player->frameTime);
}

void PLAYER::HoldWallDistance(PLAYER* player, const VEC3& wall, float dt) {
    const VEC3 at = player->ModelPosition();
    const VEC3 v{at.x - wall.x, at.y - wall.y, 0.0f};
    const float length = flatLength(v);
    const float e = length - kWallDistance;
    if (std::fabs(e) < kWallDistanceSlack || length <= 0.0f) return;
    // Away from the wall when too near (e < 0), towards it when too far.
    const float step = -e * dt * kWallDistanceRate;
    movePlayer(player, VEC3{v.x / length * step, v.y / length * step, 0.0f});
}

int PLAYER::ProbeCoverSide(PLAYER* player, int mode, float dt) {
    const VEC3 at = player->ModelPosition();
    const VEC3 into = intoWall(player);
    const VEC3 right = rightAlongWall(player);
    const float offset = mode == 0 ? -kSideOffset : (mode == 1 ? kSideOffset : kCentreOffset);
    const VEC3 low{at.x + right.x * offset, at.y + right.y * offset, at.z + kLowProbe};
    const VEC3 high{low.x, low.y, at.z + player->coverHeight};
    VEC3 point{}, normal{};
    const int lowHit = ProbeWall(player, low, into, kSideReach, 0, 1, &point, &normal);
    VEC3 highPoint{}, highNormal{};
    const int highHit = ProbeWall(player, high, into, kSideReach, 0, 0, &highPoint, &highNormal);
    // The cover height follows a ring of five votes: tall walls give standing cover.
    int8_t& vote = player->coverVotes[player->coverVoteIndex];
    player->coverVoteIndex = (player->coverVoteIndex + 1) % 5;
    if ((player->coverFlags & kCoverSettled) == 0 || !lowHit) {
        if (!highHit) vote = -1;
        if (std::all_of(player->coverVotes, player->coverVotes + 5, [](int8_t v) { return v == -1; })) {
            player->coverHeight = std::max(player->coverHeight - player->coverRates[1] * dt, 0.75f);
        }
    } else {
        if (highHit) vote = 1;
        if (std::all_of(player->coverVotes, player->coverVotes + 5, [](int8_t v) { return v == 1; })) {
            player->coverHeight = std::min(player->coverHeight + player->coverRates[0] * dt, 1.75f);
        }
    }
    const float f = player->coverHeight >= 1.0f ? (player->coverHeight - 1.0f) * 1.5f : 0.0f;
    player->standFactor = std::clamp(f + player->coverLean, 0.22f, 1.0f);
    player->anim.layerWeight = player->standFactor;
    if (mode != 2) {
        const VEC3 side{mode == 0 ? -right.x : right.x, mode == 0 ? -right.y : right.y, 0.0f};
        VEC3 p{}, n{};
        if (ProbeWall(player, low, side, kAlongReach, 0, 0, &p, &n)) return 3;
    }
    if (lowHit || highHit) {
        player->wallNormal = lowHit ? normal : highNormal;
        player->wallPoint = lowHit ? point : highPoint;
        return lowHit ? 1 : 2;
    }
    if (mode == 2) return 0;
    // The offset probes miss: past the end of the wall when the centre still sees it.
    const VEC3 centre{at.x, at.y, at.z + kLowProbe};
    return ProbeWall(player, centre, into, kSideReach, 0, 0, &point, &normal) ? 3 : 0;
}

void PLAYER::UpdateCover(PLAYER* player, float dt) {
    if ((player->inWater != 0 || player->onMovingSurface != 0) && (player->coverFlags & PLAYER_COVER_BIT) != 0) {
        leave(player);
        return;
    }
    player->moveX = held(ACTION_RIGHT) - held(ACTION_LEFT);
    player->moveY = held(ACTION_BACKWARD) - held(ACTION_FORWARD);
    player->moveX2 = player->moveX * player->moveX;
    player->moveY2 = player->moveY * player->moveY;
    player->moveSum = player->moveX2 + player->moveY2;
    SetAimAngles(player, -1.0f, -1.0f);
    Throw(player, dt);
    UpdateWeaponChoice(player);
    UpdateAimView(player, 1);
    player->coverByte = static_cast<uint8_t>(player->coverFlags & kCoverViewTurns);
    springCoverCamera(player, dt);
    tellCamera(player);
    player->eyeOverrideSet = 0;
    CollectPickups(player);
    SlowMotionTrigger(player);
    // The lean value follows its target with a critically damped step.
    const float e = player->coverLeanTarget - player->coverLean;
    player->coverLean =
        std::fabs(e) < 0.01f ? player->coverLeanTarget : player->coverLean + e * std::min(6.0f * dt, 1.0f);
    if (std::fabs(player->coverLean) < 0.01f) player->coverLean = 0.0f;

    const int sub = subState(player);
    const bool entering = previousSubState(player) != sub;
    setPrevious(player, sub);
    player->wallTimer -= dt;
    // Along the wall the mouse turns the view as it does out of cover: a view held still after a
    // shuffle could never be turned past the wall's end to lean out there. The approach and the
    // leaving do not turn it.
    if (sub >= 8 && sub <= 21) {
        player->coverFlags |= kCoverViewTurns;
    } else {
        player->coverFlags &= ~kCoverViewTurns;
    }
    wallEndViewStep(player, dt);

    switch (sub) {
        case 0: approachChoice(player, dt); break;
        case 1: {
            // Running on to a wall too far away: the arms carry the gun as running does.
            ChoosePoseSet(player, 3);
            const float dist = player->coverUnstickDist;
            if (std::fabs(player->moveX) <= dist && std::fabs(player->moveY) <= dist) {
                player->unstickTimer = 0.0f;
            } else {
                player->unstickTimer += dt;
                if (player->unstickTimer > player->coverUnstickTime) leave(player);
            }
            break;
        }
        case 2: {
            const VEC3 root{player->anim.rootMotion[0], player->anim.rootMotion[1], 0.0f};
            const float walked = std::max(flatLength(root), kWalkSpeed * dt);
            const float step = std::min(walked, player->approachTimer);
            movePlayer(player, VEC3{player->approachDirection.x * step, player->approachDirection.y * step, 0.0f});
            player->approachTimer -= walked;
            if (player->approachTimer <= 0.0f) setSubState(player, 6);
            break;
        }
        case 3:
            approachStep(player, dt, false);
            if (approachEnded(player)) {
                if ((player->coverFlags & kCoverWallFound) == 0) {
                    leave(player);
                    break;
                }
                const bool right = player->coverPlaying == single(player, kSingleRun[1]);
                setSubState(player, 4);
                startSlide(player, single(player, kSingleRunToSlide[right ? 1 : 0]),
                           player->approachLengths[kLengthRunToSlide], player->runFactor, 0.6f);
            }
            break;
        case 4: {
            approachStep(player, dt, true);
            if (sideCheck(player, 2, dt) != 0) HoldWallDistance(player, player->wallPoint, dt);
            if (approachEnded(player)) {
                if ((player->coverFlags & kCoverWallFound) == 0) {
                    leave(player);
                    break;
                }
                setSubState(player, 9);
                startSettledView(player);
                playCoverPair(player, kPairSettle, kBlendSnap);
                player->wallTimer = 0.2f;
            }
            break;
        }
        case 5:
            // The stand carries him on towards where the wall was, through the motion body, so
            // that whatever stands there stops him; it ends with its animation.
            moveAgainstWorld(player, player->approachSpeed * dt);
            if (coverAnimDone(player, entering, dt)) leave(player);
            break;
        case 6:
            player->coverSide = 2;
            playCover(player, single(player, kSingleStepIn), 0.15f);
            setSubState(player, 7);
            break;
        case 7:
            // The step in places him: he settles once it has played, held at the wall's distance
            // meanwhile.
            if (sideCheck(player, 2, dt) != 0) HoldWallDistance(player, player->wallPoint, dt);
            if (!coverAnimDone(player, entering, dt)) break;
            setSubState(player, 9);
            startSettledView(player);
            playCover(player, kAnimSettled, 0.1f);
            player->coverFlags |= kCoverLeaveOnTimer;
            player->wallTimer = 0.3f;
            break;
        case 8:
            if (entering) playCoverPair(player, kPairAlongWall[player->coverSide == 1 ? 1 : 0], 0.1f);
            player->coverFlags |= kCoverSettled;
            if (coverButtonLeaves(player)) break;
            if (aimHeld()) {
                startAimOut(player);
                break;
            }
            if (player->wallTimer > 0.0f && sideCheck(player, 2, dt) != 0)
                HoldWallDistance(player, player->wallPoint, dt);
            if (wallTilt(player->wallNormal) > kMaxWallTilt) {
                leave(player);
                break;
            }
            // Standing along the wall the push either goes on the way he faces or turns him round.
            player->coverRates[1] =
                player->coverRates[1] < 0.72f ? 0.72f : std::min(player->coverRates[1] * 1.25f, 2.4f);
            if (player->moveX > 0.5f || player->moveX < -0.5f) {
                const int side = player->moveX > 0.5f ? 1 : 0;
                if (player->coverSide == side && sideCheck(player, side, dt) != 3) {
                    startShuffle(player, side);
                } else {
                    player->coverSide = static_cast<uint8_t>(side);
                    setSubState(player, side == 1 ? 16 : 17);
                    playCover(player, single(player, kSingleTurn[side]), 0.1f);
                }
            }
            break;
        case 9: {
            player->coverFlags |= kCoverSettled | kCoverViewTurns;
            // Settled, the body rises quickly to a tall wall.
            player->coverRates[0] = 4.8f;
            player->coverRates[1] = 1.92f;
            if (coverButtonLeaves(player)) break;
            if (player->wallTimer > 0.0f) {
                player->coverSide = 2;
                const int seen = sideCheck(player, 2, dt);
                if (seen == 0 || wallTilt(player->wallNormal) > kMaxWallTilt) {
                    leave(player);
                    break;
                }
                HoldWallDistance(player, player->wallPoint, dt);
                const float wanted = std::fmod(player->wallHeading + 180.0f, 360.0f);
                player->heading = TARGET::TurnTowards(player->heading, wanted, 180.0f, TURN_SHORTEST);
                player->coverHeading = player->wallHeading;
                break;
            }
            if (aimHeld()) {
                // The side the view has turned to from the wall, counted one way round: the view
                // looks at the wall past him, and turned right it looks towards side 0's end.
                const float turn = std::fmod(viewHeading(player) - player->coverHeading + 720.0f, 360.0f);
                player->coverSide = turn <= 180.0f ? 0 : 1;
                startAimOut(player);
                break;
            }
            if (player->moveX > 0.5f || player->moveX < -0.5f) shuffleChoice(player, dt);
            break;
        }
        case 10:
            if (coverButtonLeaves(player)) break;
            player->coverFlags |= kCoverViewTurns;
            UpdateAimTarget(player, 1);
            if (!aimHeld()) {
                setSubState(player, 13);
                playCover(player, single(player, kSingleAimBack[player->coverSide == 1 ? 1 : 0]), 0.0001f);
                break;
            }
            // Aiming, a push shuffles only towards a side that is open: at the wall's end he stays.
            if (player->moveX > 0.5f || player->moveX < -0.5f) {
                const int side = player->moveX > 0.5f ? 1 : 0;
                if (sideCheck(player, side, dt) != 3) startShuffle(player, side);
            }
            break;
        case 11:
        case 12: {
            if (coverButtonLeaves(player)) break;
            const int side = sub == 12 ? 1 : 0;
            const int seen = sideCheck(player, side, dt);
            if (seen == 0) {
                leave(player);
                break;
            }
            if (seen == 3) {
                setSubState(player, sub == 12 ? 14 : 15);
                playCover(player, single(player, kSingleWallEnd[sub == 12 ? 0 : 1]), sub == 12 ? 0.0667f : 0.1f);
                startWallEndView(player, sub == 12);
                break;
            }
            player->coverRates[0] = 0.72f;
            player->coverRates[1] = 0.96f;
            if (aimHeld()) {
                startAimOut(player);
                break;
            }
            if (std::fabs(player->moveX) < 0.2f) {
                setSubState(player, 8);
                break;
            }
            // Along the wall at the shuffle's pace, held at the wall's distance.
            const VEC3 right = rightAlongWall(player);
            const float s = (side == 1 ? 1.0f : -1.0f) * kShuffleSpeed * dt;
            movePlayer(player, VEC3{right.x * s, right.y * s, 0.0f});
            if (sideCheck(player, 2, dt) != 0) HoldWallDistance(player, player->wallPoint, dt);
            break;
        }
        case 13:
            if (coverAnimDone(player, entering, dt)) {
                setFacing(player, player->coverSide == 0 ? 270.0f : 90.0f);
                player->wallTimer = 0.3f;
                setSubState(player, 8);
            }
            break;
        case 14:
        case 15: {
            if (coverButtonLeaves(player)) break;
            // Back from a lean, the wall's end is cover again.
            player->coverFlags |= kCoverEntered;
            const bool right = sub == 14;
            // A lean back cut short still brings him back behind the end.
            leanStep(player, right, 0.0f, kLeanReach / kLeanShortest, dt);
            player->coverLeanTarget = right ? 0.5f : -0.5f;
            player->eyeOverrideSet = 1;
            player->eyeOverride = player->ModelPosition();
            if (((right && player->moveX < -0.8f) || (!right && player->moveX > 0.8f)) &&
                !otherActionInProgress(player)) {
                setSubState(player, right ? 17 : 16);
                playCover(player, single(player, kSingleTurn[right ? 1 : 0]), 0.0000001f);
                break;
            }
            if (aimHeld()) {
                setSubState(player, right ? 18 : 19);
                // Out past the end he stands square to his aim from the lean's start: the lean's
                // own pose turns his shoulders along the wall and holds the gun by his head.
                playCover(player, kAnimEntryStand, kLeanStandBlend);
                // Cover ended the weapon's layer: the aimed pose binds it afresh.
                player->layerPair[0] = player->layerPair[1] = 0;
                startLeanView(player, right);
                leanAimStep(player);
                // The arm's pitch is taken this frame too: taken a frame late, the first frame's
                // pistol pointed 15 degrees low.
                UpdateAimTarget(player, 1);
            }
            break;
        }
        case 16:
        case 17: {
            // A turn lasts most of a second: the cover button is not lost while it plays.
            if (coverButtonLeaves(player)) break;
            player->coverSide = sub == 16 ? 1 : 0;
            if (coverAnimDone(player, entering, dt)) {
                const bool onward = sub == 16 ? player->moveX > 0.5f : player->moveX < -0.5f;
                setSubState(player, onward ? (sub == 16 ? 12 : 11) : 8);
            }
            break;
        }
        case 18:
        case 19: {
            if (coverButtonLeaves(player)) break;
            // The lean's progress is timed from its start by the wall timer, unused out here.
            const float length = animLength(single(player, kSingleLean[sub == 18 ? 0 : 1])) / kFrameRate;
            if (entering) {
                player->coverFlags &= ~kCoverEntered;
                player->coverFlags |= kCoverLeanRaiseHeld | kCoverLeanShotHeld;
                player->wallTimer = length;
            }
            const float done = length > 0.0f ? 1.0f - player->wallTimer / length : 1.0f;
            if (done >= kCoverLeanRaiseShare && (player->coverFlags & kCoverLeanRaiseHeld) != 0) {
                player->coverFlags &= ~kCoverLeanRaiseHeld;
            }
            // Leant out, a pull of the trigger is a shot again.
            if (done >= kCoverLeanShotShare)
                player->coverFlags = (player->coverFlags & ~kCoverLeanShotHeld) | kCoverEntered;
            // He is out by the time the weapon comes up.
            leanStep(player, sub == 18, g_leanCarry,
                     kLeanReach / std::max(length * kCoverLeanRaiseShare, kLeanShortest), dt);
            // Out past the end he turns to what the crosshair covers and the arm points the gun at it.
            leanAimStep(player);
            UpdateAimTarget(player, 1);
            // A throw under way leaves from out here, where it was aimed, before he leans back;
            // a throw start still waiting for the gun does not wait through the lean back.
            if (!aimHeld() && (player->throwPhase < 1 || player->throwPhase > 3)) {
                player->throwWord = 0;
                setSubState(player, sub == 18 ? 20 : 21);
                playCoverPair(player, kPairLeanBack[sub == 18 ? 0 : 1], 0.1f);
                ANIM_endBlendSlot(&player->anim, player->anim.Layer(1));
            }
            break;
        }
        case 20:
        case 21: {
            if (coverButtonLeaves(player)) break;
            player->coverFlags &= ~(kCoverEntered | kCoverLeanRaiseHeld | kCoverLeanShotHeld);
            const float back = animLength(player->coverPairs[kPairLeanBack[sub == 20 ? 0 : 1]][0]) / kFrameRate;
            leanStep(player, sub == 20, 0.0f, kLeanReach / std::max(back, kLeanShortest), dt);
            // Back behind the end he faces out from the wall again.
            turnBody(player, std::fmod(player->wallHeading + 180.0f, 360.0f));
            if (coverAnimDone(player, entering, dt)) setSubState(player, sub == 20 ? 14 : 15);
            break;
        }
        case 22:
            // He stands up from the wall and has control again once the stand has played; out of
            // a missing wall's approach (5) it has just played, and he has it at once.
            if (entering && !(player->coverPlaying == kAnimNoWall && player->coverAnimLeft <= 0.0f)) {
                playCover(player, kAnimNoWall, 0.1f);
                player->coverAnimLeft = animLength(kAnimNoWall) / kFrameRate;
            }
            player->coverAnimLeft -= dt;
            if (player->coverAnimLeft > 0.0f) break;
            GAME_noteCall("PLAYER leaves cover");
            player->coverFlags &= ~PLAYER_COVER_SUBSTATE_MASK;
            // The normal state, as the move-state change gives it (no stance, its function).
            if (player->stateWord == PLAYER_STATE_COVER) {
                player->stance = PLAYER_NO_STANCE;
                player->stateWord = PLAYER_STATE_NORMAL;
                player->currentState = player->stateFunctions[PLAYER_STATE_NORMAL];
            }
            if (CAMERA* camera = CAMERA::Current()) {
                CAMERA::Snap(&camera->source);
                CAMERA::Snap(&camera->dest);
            }
            return;
        default: break;
    }
    // The lean target decays towards 0 from either side: the left end's -0.5 holds as the right
    // end's +0.5 does.
    if (sub != 10) {
        const float decay = 2.0f * dt;
        player->coverLeanTarget = player->coverLeanTarget > 0.0f ? std::max(player->coverLeanTarget - decay, 0.0f)
                                                                 : std::min(player->coverLeanTarget + decay, 0.0f);
    }
    // A turn on the spot begun before cover goes on to its end, and ends there: left pending it
    // would hold the body at its heading through the whole visit.
    LookStep(player);
    EndLookIfAligned(player);
    // The cover step places the player itself: the animations' root motion is not taken.
    const VEC3 at = player->ModelPosition();
    player->anim.Update(nullptr);
    player->SetModelPosition(at);
    if (subState(player) == 18 || subState(player) == 19) squareLeanToPose(player);
    // The attack steps: the trigger is read here, and a pull from cover starts the shot. The aim
    // posture does not run in cover, so a gun put to rest before the player took cover would
    // never come up: the cover poses hold it ready.
    HoldArmsReady(player);
    PLAYER_noteStep("PLAYER::CombatInputStep");
    CombatInputStep(player);
}

bool PLAYER::CoverButton(PLAYER* player) {
    if (held(kActionCover) == 0.0f) player->coverLatch = 0;
    // Cover is taken only where the player may aim (not while the scope or a held interaction
    // has the aim); a press that may take it ends the movement input whether or not it does.
    if (pressed(kActionCover) == 0.0f || IsAimEnabled(player) == 0) return false;
    if (player->coverLatch == 0 && player->inWater == 0 && player->onMovingSurface == 0 && player->coverAvailable != 0)
        EnterCover(player);
    return true;
}
