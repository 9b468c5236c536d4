// The timed set-piece on a dying victim the corpse code offers: close by and bare-handed the
// player strikes with a head blow, farther off with a ready gun two shots leave on their own.
// While it runs, and for a second after, nothing hurts the player and the game cannot pause.
#include <algorithm>
#include <cmath>

#include "base/maths/vector.h"
#include "base/sound/library.h"
#include "game/audio/game_audio.h"
#include "game/audio/game_sounds.h"
#include "game/camera/camera.h"
#include "game/camera/camera_collision.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_bones.h"
#include "game/characters/corpse.h"
#include "game/collision/world_query.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/core/game_state.h"
#include "game/core/ui_hooks.h"
#include "game/effects/hit_effects.h"
#include "game/effects/hit_shots.h"
#include "game/effects/particles.h"
#include "game/entities/entity_flags.h"
#include "game/furniture/furniture.h"
#include "game/player/player.h"
#include "game/player/player_effects.h"
#include "game/player/player_steps.h"
#include "game/player/player_weapon.h"
#include "game/view/viewport.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

constexpr int32_t kWumoActionWumo = 51;
constexpr int32_t kWumoWeaponStateThrow = 16;
constexpr int32_t kWumoAnimWumoStart = 165;
constexpr int32_t kWumoLookBone = 11;
constexpr int32_t kWumoHeadBone = 12;
constexpr float kWumoCloseReach = 1.3f;
constexpr float kWumoFarReach = 4.5f;
constexpr float kWumoCooldownNeeded = 0.25f;
constexpr float kWumoCooldown = 12.0f;
constexpr float kWumoFarTime = 3.0f;
constexpr float kWumoCloseTime = 2.1f;
constexpr float kWumoBlendTime = 1.5f;
constexpr float kWumoSpeechAt = 2.0f;
constexpr float kWumoBlowAt = 1.8f;
constexpr float kWumoCloseEndAt = 1.0f;
constexpr float kWumoFirstShotAt = 1.5f;
constexpr float kWumoSecondShotAt = 0.9f;
constexpr float kWumoStillRunning = 1.1920929e-07f;
constexpr float kWumoProtection = 1.0f;
constexpr float kWumoNearBelow = 1.5f;
// The seconds without a shot anywhere before a victim counts the player as near.
constexpr float kWumoQuietNeeded = 2.0f;
constexpr float kWumoViewAngle = 40.0f;
constexpr float kWumoCameraAngleBase = 65.0f;
constexpr float kWumoLookRaise = 0.75f;
constexpr const char* kWumoName = "WUMO";
// Where the move's view stands from his head: back from the victim (closing from the first to
// the second), up and out to his side, far enough out that the victim, in the middle of the
// picture, stands clear of him and not behind him.
constexpr float kWumoEyeBackFar = 2.4f;
constexpr float kWumoEyeBackNear = 1.8f;
constexpr float kWumoEyeUp = 1.1f;
constexpr float kWumoEyeSide = 3.0f;
// The look point moved aside off him: in steps of this length, at most this many.
constexpr float kWumoAsideStep = 0.1f;
constexpr int kWumoAsideSteps = 15;
// How far beside his axis the line to the victim passes him: his body and the arm he holds out,
// and the middle fifth's half width at the move's 40 degrees for each metre from the eye; or this
// far over his head (his anchor is at his eyes).
constexpr float kWumoClearOfHim = 0.65f;
constexpr float kWumoMiddleSlope = 0.1f;
constexpr float kWumoOverHead = 0.45f;
// Where the level cuts the place behind him short (a wall at his back), the view turns about his
// head: in steps of this many degrees either way, up to a half turn.
constexpr float kWumoTurnStep = 15.0f;
constexpr int kWumoTurnSteps = 12;
// An eye held in closer than this share of its arm is cut short.
constexpr float kWumoArmLeast = 0.75f;
// Where no turn frames the two of them about the victim, the view looks these shares of the way
// from the look point towards him.
constexpr float kWumoTowardHim[] = {0.0f, 0.25f, 0.5f};
// And where no turn frames them at the view's own arm, from further out: in a room's corner the
// room lies beside the two of them, not behind him.
constexpr float kWumoArms[] = {1.0f, 1.4f};
// Both heads stand within this share of the picture's half width and of its half height, which
// is three quarters of its width less the move's cinema bars (an eighth of it at top and bottom).
constexpr float kWumoInPicture = 0.85f;
constexpr float kWumoPictureHigh = 0.75f * 0.75f;
// The victim's head over the look point, standing.
constexpr float kWumoVictimHead = 0.9f;
// Nearer than this ahead of the eye a point counts as beside it, not in the picture.
constexpr float kWumoNearest = 0.3f;

// The camera of the move's own view: "WUMO" of cameras.ini, when the data has one.
CAMERA* wumoCamera() {
    return CAMERA::FindByName(kWumoName);
}

// Whether the line from the eye through the look point passes him by: far enough beside his axis that
// his body and the arm he holds out stay out of the picture's middle fifth at the move's narrow
// view, or over his head.
bool wumoLinePassesHim(const VEC3& eye, const VEC3& look, const VEC3& head) {
    const VEC3 line{look.x - eye.x, look.y - eye.y, look.z - eye.z};
    const float flat = line.x * line.x + line.y * line.y;
    // The picture's middle runs on past the look point: he may stand behind the victim as well.
    const float t =
        flat > 1e-6f ? std::max(((head.x - eye.x) * line.x + (head.y - eye.y) * line.y) / flat, 0.0f) : 0.0f;
    const VEC3 near{eye.x + line.x * t, eye.y + line.y * t, eye.z + line.z * t};
    if (near.z > head.z + kWumoOverHead) return true;
    const float beside = std::hypot(near.x - head.x, near.y - head.y);
    const float depth = std::hypot(near.x - eye.x, near.y - eye.y);
    return beside >= kWumoClearOfHim + kWumoMiddleSlope * depth;
}

// The move's view over his shoulder at the victim, closing in as the move goes on (f from 0 to
// 1): behind and above his head, away from the look point and out to his side so that the victim
// shows past him, turned about his head by `turn` degrees and `arm` times as far out, placed out
// from inside him so that no wall and no body comes between (`wanted`, when given, is where it
// would stand with nothing in the way). The camera's start and end points (his head and his feet,
// or the gun) lie inside his body: a view from them shows its inside.
VEC3 wumoEye(const PLAYER* player, float f, float turn, float arm, VEC3* wanted = nullptr) {
    const VEC3 head = PLAYER::CameraAnchor(player);
    VEC3 away{head.x - player->wumoLookPoint.x, head.y - player->wumoLookPoint.y, 0.0f};
    const float awayLength = VEC_length(&away);
    const float facing = player->heading * CAMERA_DEGREES_TO_RADIANS;
    if (awayLength > 1e-3f) {
        VEC_scale(&away, 1.0f / awayLength, &away);
    } else {
        away = VEC3{-std::sin(facing), -std::cos(facing), 0.0f};
    }
    // His right shoulder: the victim shows past it, not behind his head.
    VEC3 side{away.y, -away.x, 0.0f};
    const float sideLength = VEC_length(&side);
    if (sideLength > 1e-3f) {
        VEC_scale(&side, 1.0f / sideLength, &side);
    } else {
        side = VEC3{1.0f, 0.0f, 0.0f};
    }
    const float back = kWumoEyeBackFar + (kWumoEyeBackNear - kWumoEyeBackFar) * f;
    VEC3 behind;
    VEC3 out;
    VEC_scale(&away, back, &behind);
    VEC_scale(&side, kWumoEyeSide, &out);
    VEC3 offset;
    VEC_add(&behind, &offset, &out);
    VEC_scale(&offset, arm, &offset);
    const float c = std::cos(turn * CAMERA_DEGREES_TO_RADIANS), s = std::sin(turn * CAMERA_DEGREES_TO_RADIANS);
    const VEC3 place{head.x + offset.x * c - offset.y * s, head.y + offset.x * s + offset.y * c, head.z + kWumoEyeUp};
    if (wanted != nullptr) *wanted = place;
    return CAMERA_placeFromBody(head, place);
}

// The point the move's view looks at: over the victim, or where he stands on or against the victim
// (walked up to it, as a player does) moved aside across the view, away from him, just far enough
// that the line through it passes him by. Looking through his body, the view showed his back and
// the victim's legs, his body a sixth of the picture's middle.
VEC3 wumoLookPastHim(const VEC3& eye, const VEC3& look, const VEC3& head) {
    VEC3 across{-(look.y - eye.y), look.x - eye.x, 0.0f};
    const float length = std::hypot(across.x, across.y);
    if (length < 1e-3f) return look;
    across = VEC3{across.x / length, across.y / length, 0.0f};
    // Away from his side of the line.
    const float hisSide = (head.x - eye.x) * across.x + (head.y - eye.y) * across.y;
    if (hisSide > 0.0f) across = VEC3{-across.x, -across.y, 0.0f};
    VEC3 moved = look;
    for (int step = 0; step <= kWumoAsideSteps && !wumoLinePassesHim(eye, moved, head); ++step) {
        const float aside = static_cast<float>(step + 1) * kWumoAsideStep;
        moved = VEC3{look.x + across.x * aside, look.y + across.y * aside, look.z};
    }
    return moved;
}

// Whether the point stands in the picture of a view from the eye at the look point whose width
// spans `across` (the tangent of half its angle), within the share both heads are kept in.
bool wumoInPicture(const VEC3& eye, const VEC3& look, const VEC3& point, float across) {
    const VEC3 line{look.x - eye.x, look.y - eye.y, look.z - eye.z};
    VEC3 forward;
    if (VEC_normalise(&line, &forward) <= 0.0f) return false;
    const VEC3 across2D{forward.y, -forward.x, 0.0f};
    VEC3 right;
    if (VEC_normalise(&across2D, &right) <= 0.0f) return false;
    VEC3 up;
    VEC_cross(&right, forward.x, forward.y, forward.z, &up);
    const VEC3 to{point.x - eye.x, point.y - eye.y, point.z - eye.z};
    const float depth = VEC_dot(&to, &forward);
    if (depth < kWumoNearest) return false;
    return std::fabs(VEC_dot(&to, &right)) <= across * kWumoInPicture * depth &&
           std::fabs(VEC_dot(&to, &up)) <= across * kWumoPictureHigh * kWumoInPicture * depth;
}

// The point the move's view looks at before it steps aside off him: the look point over the
// victim, or `toward` of the way from it to his head.
VEC3 wumoLook(const PLAYER* player, float toward) {
    const VEC3 head = PLAYER::CameraAnchor(player);
    VEC3 look;
    VEC_lerp(&player->wumoLookPoint, &look, &head, toward);
    return look;
}

// What is wrong with the move's view turned by `turn`, `arm` times as far out and looking `toward`
// him, at the start and at the end of its closing in: the eye held in short of its arm, the line
// it looks along through him, his head or the victim's outside the picture (one for each, at each
// end); and how far out the nearer end's eye got (a share of its arm).
struct WumoFraming {
    int faults = 0;
    float reach = 1.0f;
};

WumoFraming wumoFraming(const PLAYER* player, float turn, float arm, float toward, float across) {
    const VEC3 head = PLAYER::CameraAnchor(player);
    const VEC3& victim = player->wumoLookPoint;
    const VEC3 victimHead{victim.x, victim.y, victim.z + kWumoVictimHead};
    WumoFraming framing;
    for (const float f : {0.0f, 1.0f}) {
        VEC3 wanted;
        const VEC3 eye = wumoEye(player, f, turn, arm, &wanted);
        const float length = VEC_distance(&head, &wanted);
        const float reach = length > 0.0f ? VEC_distance(&head, &eye) / length : 0.0f;
        const VEC3 look = wumoLookPastHim(eye, wumoLook(player, toward), head);
        framing.reach = std::min(framing.reach, reach);
        framing.faults += (reach < kWumoArmLeast ? 1 : 0) + (wumoLinePassesHim(eye, look, head) ? 0 : 1) +
                          (wumoInPicture(eye, look, head, across) ? 0 : 1) +
                          (wumoInPicture(eye, look, victimHead, across) ? 0 : 1);
    }
    return framing;
}

// How far the move's view turns about his head from its place behind him, how far out it stands
// and how far towards him it looks, chosen once as it takes over (chosen anew each frame, the eye
// would jump as his head moves with the move's clip): not at all where it frames the two of them
// from there; else the least turn, either way, that frames them, at the view's own arm and then
// further out, looking at the victim if any turn does and a little towards him if not; failing
// all, the one with the fewest faults (the eye furthest out among them). With his back to a wall,
// the wall held the eye at his head, and the picture showed the floor and the victim's legs,
// neither head; a place turned off the wall sees them side by side, too far apart for the move's
// narrow view, unless it stands further off or looks between them.
void wumoChooseView(PLAYER* player) {
    // The move's own angle, or the level's that its last half second eases back to.
    const float narrowest =
        std::min(CAMERA_globalSettings()->fov,
                 kWumoCameraAngleBase - std::max(player->wumoCameraAngles[0], player->wumoCameraAngles[1]));
    const float across = std::tan(narrowest * CAMERA_DEGREES_TO_RADIANS * 0.5f);
    player->wumoEyeTurn = 0.0f;
    player->wumoEyeArm = 1.0f;
    player->wumoLookToward = 0.0f;
    WumoFraming best = wumoFraming(player, 0.0f, 1.0f, 0.0f, across);
    for (const float toward : kWumoTowardHim) {
        for (const float arm : kWumoArms) {
            for (int step = 0; step <= kWumoTurnSteps && best.faults > 0; ++step) {
                for (const float way : {1.0f, -1.0f}) {
                    const float turn = way * kWumoTurnStep * static_cast<float>(step);
                    const WumoFraming framing = wumoFraming(player, turn, arm, toward, across);
                    if (framing.faults < best.faults || (framing.faults == best.faults && framing.reach > best.reach)) {
                        player->wumoEyeTurn = turn;
                        player->wumoEyeArm = arm;
                        player->wumoLookToward = toward;
                        best = framing;
                    }
                    // No way about at no turn nor at the half turn.
                    if (best.faults == 0 || step == 0 || step == kWumoTurnSteps) break;
                }
            }
        }
    }
}

// The move's camera takes the main view over, as a cutscene's camera cut does: it runs while it
// is shown, and the camera that gave the view up runs on to take it back settled.
void wumoShowCamera(PLAYER* player, CAMERA* camera) {
    if (player->wumoViewShown != 0) return;
    VIEWPORT* view = VIEWPORT::Player1();
    if (view == nullptr) return;
    player->wumoViewShown = 1;
    player->wumoCameraWasEnabled = camera->cameraFlags & CAMERA_FLAG_ENABLED;
    player->wumoCameraPreviousView = camera->view.view;
    camera->cameraFlags |= CAMERA_FLAG_ENABLED;
    VIEWPORT::AttachCamera(view, &camera->view);
}

void wumoGiveViewBack(PLAYER* player) {
    if (player->wumoViewShown == 0) return;
    player->wumoViewShown = 0;
    if (CAMERA* camera = wumoCamera()) {
        camera->view.view = player->wumoCameraPreviousView;
        camera->cameraFlags = (camera->cameraFlags & ~CAMERA_FLAG_ENABLED) | player->wumoCameraWasEnabled;
    }
    player->wumoCameraPreviousView = nullptr;
    CAMERA* main = CAMERA::FindByName("player1");
    if (VIEWPORT* view = VIEWPORT::Player1(); view != nullptr && main != nullptr) {
        VIEWPORT::AttachCamera(view, &main->view);
    }
}

// The current camera's field of view back to cameras.ini's, eased over the move's last half
// second: t is the time left, 0.5 down to 0. The cameras draw through the view's one engine
// camera, so while the move's own view is shown the ease starts from the angle that view has come
// to, not from the 40 degrees the move gave the current camera: from 40, the move's picture closed
// in by a third in one frame and pushed his head out of it.
void wumoEaseView(const PLAYER* player, float t) {
    CAMERA* current = CAMERA::Current();
    if (current == nullptr) return;
    const float fov = CAMERA_globalSettings()->fov;
    const float from = player->wumoViewShown != 0 ? kWumoCameraAngleBase - player->wumoCameraAngles[1] : kWumoViewAngle;
    CAMERA::SetFieldOfView(current, t > 0.0f ? t * 2.0f * (from - fov) + fov : fov);
}

bool wumoReadyGun(const PLAYER* player) {
    if (player->holstered != 0 || player->inventory == nullptr) return false;
    const WeaponInstance* held = player->inventory->InHand(1);
    return WEAPON::AsGun(held) != nullptr && held->word == 0;
}

void wumoEnd(PLAYER* player) {
    player->wumoRemaining = 0.0f;
    player->wumoStarted = 0;
    player->wumoFinished = 0;
    player->wumoRunning = 0;
    CORPSE_targetOffer()->active = 0;
    wumoEaseView(player, 0.0f);
    wumoGiveViewBack(player);
    PLAYER::SetAimEnable(player, 1);
}

// The start test: a clear line to the offered point and a move for the distance.
void wumoTryStart(PLAYER* player) {
    CORPSE_TARGET_OFFER* offer = CORPSE_targetOffer();
    VEC3 eye{};
    ANIM_getBoneWorldPos(&player->anim, kWumoLookBone, &eye);
    if (player->cell != nullptr &&
        (WORLD_queryAnyLine(&WORLD_query, 0xFFFFu, 1, eye, offer->pointA, player->cell, 0, 0.0f) ||
         WORLD_queryAnyLine(&WORLD_query, 0xFFFFu, 1, offer->pointA, eye, player->cell, 0, 0.0f))) {
        return;
    }
    const VEC3 at = player->ModelPosition();
    const float distance = VEC_distance(&offer->pointA, &at);
    const bool gun = wumoReadyGun(player);
    if (distance < kWumoCloseReach && !gun) {
        player->wumoBlowPending = 1;
        player->wumoFar = 0;
    } else if (distance < kWumoFarReach && gun) {
        player->wumoBlowPending = 0;
        player->wumoFar = 1;
    } else {
        return;
    }
    player->wumoReady = 1;
    const bool asked = CONTROLS::IsKeyboardMode() ? PLAYER_actionPressed(kWumoActionWumo)
                                                  : PLAYER::DetectHold(0, kWumoActionWumo) != 0;
    if (!asked || offer->cooldown < kWumoCooldownNeeded) return;
    player->wumoReady = 0;
    GAME_noteCallf("PLAYER::StartWumo %s", player->wumoFar != 0 ? "far" : "close");
    PLAYER::StartWumo(player);
    offer->cooldown = kWumoCooldown;
    player->wumoStarted = 1;
    player->wumoRemaining = player->wumoFar != 0 ? kWumoFarTime : kWumoCloseTime;
    player->wumoBlendIn = player->wumoBlendOut = 0.0f;
    player->wumoBlendInStarted = player->wumoBlendOutStarted = player->wumoSpeechStarted = 0;
    const VEC3 me = player->ModelPosition();
    const float heading = TARGET::HeadingFromVector(player->wumoTarget.x - me.x, player->wumoTarget.y - me.y);
    if (heading >= 0.0f) player->heading = heading;
    player->nearMissCount = 0;
    player->nearMissTimer = 0.0f;
}

}  // namespace

void PLAYER::UpdateWumo(PLAYER* player) {
    const float dt = player->stepTime;
    if (player->wumoProtectionTime > 0.0f) player->wumoProtectionTime -= dt;
    player->wumoReady = 0;
    if (!PLAYER::IsAlive()) {
        player->wumoFinished = 1;
        player->wumoStarted = 0;
        player->wumoBlock = 0;
        player->wumoProtectionTime = 0.0f;
        player->wumoFar = 0;
        return;
    }
    if (player->stateWord == PLAYER_STATE_COVER || player->weaponState == kWumoWeaponStateThrow) return;
    const CORPSE_TARGET_OFFER* offer = CORPSE_targetOffer();
    if (offer->active == 0) {
        player->wumoFar = 0;
        player->wumoStarted = 0;
        return;
    }
    // The move's view takes over in the frame the move starts: a frame later, his own view, on
    // the victim or against a wall, showed his head beside the picture on that frame.
    if (offer->offered != 0 && player->wumoBlock == 0 && player->wumoFinished == 0 && player->wumoStarted == 0) {
        wumoTryStart(player);
    }
    if (player->wumoStarted != 0 && player->wumoBlendInStarted == 0 && player->wumoFinished == 0) {
        wumoChooseView(player);
        // The far move's view ends at the gun it shoots with.
        FURNITURE* gun = player->inventory != nullptr ? player->inventory->handModels[1] : nullptr;
        if (player->wumoFar != 0 && gun != nullptr) {
            gun->GetPosition(&player->wumoCameraEnd);
        } else {
            player->wumoCameraEnd = player->ModelPosition();
        }
        player->wumoBlendIn = kWumoBlendTime;
        player->wumoBlendInStarted = 1;
    }
    if (player->wumoBlendIn > 0.0f) {
        // The move's own view: from the camera point, travelling from its start to its end, at
        // the look point over the victim.
        if (CAMERA* camera = wumoCamera()) {
            wumoShowCamera(player, camera);
            CAMERA::SetFieldOfView(camera, kWumoCameraAngleBase - player->wumoCameraAngles[0]);
            const float f = std::clamp(1.0f - player->wumoBlendIn * (2.0f / 3.0f), 0.0f, 1.0f);
            const VEC3 eye = wumoEye(player, f, player->wumoEyeTurn, player->wumoEyeArm);
            CAMERA::Aim(camera, eye,
                        wumoLookPastHim(eye, wumoLook(player, player->wumoLookToward), PLAYER::CameraAnchor(player)));
        }
        player->wumoBlendIn -= dt;
        if (player->wumoBlendIn < 0.5f && player->wumoBlendOutStarted == 0) {
            player->wumoBlendOut = kWumoBlendTime;
            player->wumoBlendOutStarted = 1;
        }
    }
    if (player->wumoBlendOut > 0.0f) {
        player->wumoBlendOut -= dt;
        if (CAMERA* camera = wumoCamera(); camera != nullptr && player->wumoViewShown != 0) {
            const float f = std::clamp(1.0f - player->wumoBlendOut * (2.0f / 3.0f), 0.0f, 1.0f);
            const float from = kWumoCameraAngleBase - player->wumoCameraAngles[0];
            const float to = kWumoCameraAngleBase - player->wumoCameraAngles[1];
            CAMERA::SetFieldOfView(camera, from + (to - from) * f);
        }
    }
    if (player->wumoStarted != 0 && player->wumoFinished == 0 && player->wumoRemaining < kWumoSpeechAt) {
        if (player->wumoSpeechStarted == 0) {
            player->wumoSpeechStarted = 1;
            // The victim's last line, said at the player as the player's own talk; a victim
            // that handed over none leaves the move's speech over as soon as it starts.
            GAMESOUND line;
            GAMESOUND_init(&line);
            line.bank = offer->voiceBank;
            line.sample = offer->voiceSample;
            player->wumoVoice = line.bank != nullptr ? AUDIO::PlayHandleAtEntityVoice(&line, player) : -1;
            PLAYER::SetTalkVoice(player->wumoVoice);
            PLAYER_noteStep("WUMO speech");
            GAME_noteCallf("PLAYER says the victim's last line%s", player->wumoVoice != -1 ? "" : ": none");
        } else if (player->wumoVoice == -1 || SOUND_isPlaying(player->wumoVoice) == 0) {
            player->wumoVoice = -1;
            player->wumoFinished = 1;
        }
    }
    if (player->wumoRemaining > kWumoStillRunning) {
        player->wumoRemaining -= dt;
        if (player->wumoBlowPending != 0 && player->wumoRemaining < kWumoBlowAt) {
            player->wumoBlowPending = 0;
            PLAYER::StartMelee(player);
        }
        if (player->wumoFar == 0 && player->wumoBlock != 0 && player->wumoRemaining < kWumoCloseEndAt) {
            PLAYER::EndWumoBlock(player);
        }
        if (player->wumoRemaining < 0.5f && player->wumoRemaining >= 0.0f) wumoEaseView(player, player->wumoRemaining);
        if (player->wumoRemaining < 0.0f) wumoEnd(player);
    }
}

void PLAYER::StartWumo(PLAYER* player) {
    player->wumoBlock = 1;
    GAME_STATE.hudAllowed = 0;
    UI_hooks().closeInGamePage();
    PLAYER::ResetBaseSlot(player, kWumoAnimWumoStart, 0.2f);
    PLAYER::SetAimEnable(player, 0);
    if (CAMERA* current = CAMERA::Current()) CAMERA::SetFieldOfView(current, kWumoViewAngle);
    UI_hooks().openInGamePage(kWumoName);
    const CORPSE_TARGET_OFFER* offer = CORPSE_targetOffer();
    const VEC3 me = player->ModelPosition();
    const float a = VEC_distanceSquared(&offer->pointA, &me);
    const float b = VEC_distanceSquared(&offer->pointB, &me);
    player->wumoTarget = b < a ? offer->pointB : offer->pointA;
    ANIM_getBoneWorldPos(&player->anim, kWumoHeadBone, &player->wumoCameraStart);
    player->wumoCameraEnd = me;
    const float distance = std::clamp(VEC_distance(&player->wumoTarget, &me), 0.01f, 4.0f);
    player->wumoCameraAngles[0] = distance * 0.25f * 55.0f - 20.0f;
    player->wumoCameraAngles[1] = player->wumoCameraAngles[0] * 0.5f;
    player->wumoLookPoint = VEC3{player->wumoTarget.x, player->wumoTarget.y, player->wumoTarget.z + kWumoLookRaise};
}

void PLAYER::EndWumoBlock(PLAYER* player) {
    player->wumoFar = 0;
    player->wumoBlock = 0;
    GAME_STATE.hudAllowed = 1;
    // The move's page goes; the game opens the HUD again.
    UI_hooks().closeInGamePage();
    player->wumoProtectionTime = kWumoProtection;
}

int PLAYER::WumoShotDue(PLAYER* player) {
    if (player->wumoFinished == 0 && !(player->wumoRemaining > kWumoStillRunning)) return 0;
    if (player->wumoFar != 0 && player->wumoRemaining <= kWumoFirstShotAt && player->wumoRunning == 0) {
        player->wumoRunning = 1;
        return 1;
    }
    if (player->wumoFar != 0 && player->wumoRemaining <= kWumoSecondShotAt && player->wumoRunning == 1) {
        PLAYER::EndWumoBlock(player);
        player->wumoRunning = 2;
        return 1;
    }
    return 0;
}

int PLAYER::IsNearPoint(ENTITY* entity, const VEC3& point, float radiusSquared) {
    if (entity == nullptr) return 0;
    VEC3 at{};
    entity->GetPosition(&at);
    if (!(at.z - point.z < kWumoNearBelow)) return 0;
    const float dx = point.x - at.x;
    const float dy = point.y - at.y;
    return dx * dx + dy * dy <= radiusSquared ? 1 : 0;
}

int PLAYER::IsNearPointWhenHit(ENTITY* entity, const VEC3& point, float radiusSquared) {
    return HITFX_timeSinceLastShot() >= kWumoQuietNeeded ? IsNearPoint(entity, point, radiusSquared) : 0;
}

void HEADBUTT::PlayImpact(PLAYER* player) {
    if (player == nullptr) return;
    VEC3 head{};
    ANIM_getBoneWorldPos(&player->anim, kWumoHeadBone, &head);
    if ((player->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) == 0) {
        PLAYER_playSound(player, GAME_soundName(GAME_SOUND_HEADBUTT));
    }
    CORPSE_targetOffer()->hitFlag = 1;
    // The blow's blood: at the head and at the point struck, thrown along the blow.
    const VEC3 me = player->ModelPosition();
    VEC3 along{player->wumoTarget.x - me.x, player->wumoTarget.y - me.y, player->wumoTarget.z - me.z};
    const float length = VEC_length(&along);
    if (length > 0.0f) {
        VEC_scale(&along, 1.0f / length, &along);
    } else {
        along = VEC3{0.0f, 1.0f, 0.0f};
    }
    PARTICLESYS::Create(HITFX_headBlood(0), head, &along, nullptr);
    PARTICLESYS::Create(HITFX_headBlood(0), player->wumoTarget, &along, nullptr);
}
