// The player's combat input: the throw (charged while its action is held, released at the throw
// window's release frame), the per-frame combat input step that reads use and fire and runs
// slow motion and the weapon state machine in a fixed order, the fire request, the look step,
// the turn set-up and the aim offset.
#include <algorithm>
#include <cmath>

#include "collide/vec3_ops.h"
#include "game/audio/game_sounds.h"
#include "game/cells/section.h"
#include "game/characters/char_bones.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/effects/particles.h"
#include "game/entities/level_global_entities.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_model.h"
#include "game/player/player.h"
#include "game/player/player_effects.h"
#include "game/player/player_steps.h"
#include "game/player/player_weapon.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"
#include "lm/instance/lm_instance.h"

namespace {

constexpr float kThrowChargeMost = 0.75f;
constexpr float kThrowLetGo = 0.2f;
constexpr float kThrowPressed = 0.33f;
constexpr float kThrowFrameRate = 24.0f;
constexpr int32_t kBoneThrowHand = 6;
// A burning throwable's flame hangs this far below its model's origin.
constexpr float kThrowEffectDrop = -0.3f;
constexpr float kAimSettled = 0.5f;
// The idle turn starts once the aim offset has stayed more than this to either side for the waits
// below: the arms take a small offset, and beyond it he squares up to where he aims.
constexpr float kIdleTurnLimit = 15.0f;
constexpr float kIdleTurnWaitAfterTurn = 0.65f;
constexpr float kIdleTurnWait = 0.35f;
constexpr uint32_t kSettleMost = 100;

struct ThrowFrames {
    float start, end, release, take, sound;
    int32_t mode;
};
constexpr ThrowFrames kThrowEmpty{241, 269, 256, 244, 252, 1};

// The throw's window and mode by what hand 1 holds; false while a busy weapon makes it wait.
bool throwChooseFrames(PLAYER* player, ThrowFrames* out) {
    const WeaponInstance* held = PLAYER_hand1(player);
    if (held == nullptr) {
        *out = kThrowEmpty;
        return true;
    }
    player->throwWord = 1;
    player->throwSoundPlayed = 0;
    const bool idle = player->weaponState == PLAYER_WEAPON_IDLE;
    const bool aimHold = PLAYER::IsAimHold(player) != 0;
    if (held->type->kind == WEAPON_KIND_MELEE) {
        if (!idle) return false;
        *out = kThrowEmpty;
        return true;
    }
    const GunInstance* gun = WEAPON::AsGun(held);
    if (gun == nullptr) return true;  // a throwable keeps the window its pose set wrote
    const int32_t c = gun->Gun()->weaponClass;
    const bool single = held->type->handMode == WEAPON_HAND_SINGLE;
    if (single && (c == 0 || c == 2 || c == 4)) {
        if (aimHold) {
            *out = {211, 240, 225, 214, 221, 2};
        } else if (idle) {
            *out = kThrowEmpty;
        } else {
            return false;
        }
        return true;
    }
    if (!single && (c == 2 || c == 5 || c == 8)) {
        if (aimHold) {
            *out = {199, 229, 216, 202, 212, 2};
        } else if (idle) {
            *out = {230, 259, 246, 233, 242, 1};
        } else {
            return false;
        }
        return true;
    }
    if (!single && c == 4) {
        if (aimHold) {
            *out = {207, 235, 227, 210, 223, 2};
        } else if (idle) {
            *out = {236, 264, 251, 239, 247, 1};
        } else {
            return false;
        }
        return true;
    }
    return true;
}

// The release: hand 0's model flies from the hand towards the aim point, faster the longer the
// throw was charged.
void throwRelease(PLAYER* player) {
    // A throw whose window ran out in the frame its follow-through was reached launches after its
    // state has ended: nothing is left to clear the launched phase, which would keep every later
    // shot, throw and weapon choice waiting.
    player->throwPhase = player->weaponState == 16 ? -1 : 0;
    INVENTORY* inventory = player->inventory;
    if (inventory == nullptr) return;
    FURNITURE* model = inventory->DetachHandModel(0);
    if (model == nullptr) return;
    VEC3 start{};
    ANIM_getBoneWorldPos(&player->anim, kBoneThrowHand, &start);
    VEC3 aim{};
    TARGET::GetAimPoint(0.0f, 0.0f, &aim);
    VEC3 direction = cv::sub(aim, start);
    // The cover view looks down past his shoulder from close behind, so its aim point lies on the
    // floor a few metres ahead: thrown at it, the grenade left level or downward, into the wall he
    // hides behind. From cover he throws level towards it, and the charge lobs it as in the open.
    if (player->stateWord == PLAYER_STATE_COVER) direction.z = 0.0f;
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    direction = length > 0.0f ? cv::scale(direction, 1.0f / length) : VEC3{0.0f, 1.0f, 0.0f};
    const float speed = player->throwCharge * 25.0f + 3.0f;
    VEC3 velocity = cv::scale(direction, speed);
    velocity.z += player->throwCharge * 2.2f + 0.5f;
    player->throwVelocity = velocity;
    GAME_noteCallf("PLAYER throw charge %.3f velocity %.2f %.2f %.2f", static_cast<double>(player->throwCharge),
                   static_cast<double>(velocity.x), static_cast<double>(velocity.y), static_cast<double>(velocity.z));
    auto* thrown = dynamic_cast<ThrowableInstance*>(inventory->GetSlot(PLAYER_THROWABLE_SLOT));
    const auto* type = thrown != nullptr ? dynamic_cast<const WeaponTypeThrowable*>(thrown->type) : nullptr;
    if (type == nullptr || type->throwType == THROW_TYPE_THROWABLE) {
        FURNITURE::Launch(model, velocity, VEC3{1.1f, 2.0f, 0.25f});
        if (type != nullptr) inventory->RemoveWeapon(type->id);
        return;
    }
    FURNITURE::Launch(model, velocity, VEC3{2.0f, 10.0f, 0.0f});
    PROJECTILE::Attach(model, type->id, 0);
    // Its fuse burns wherever it lands: a cell that goes to sleep would stop its clock.
    LEVEL::AddGlobalEntity(model);
    GAME_noteCallf("PLAYER throws %s, %d left", type->name, thrown->count - 1);
    if (--thrown->count <= 0) inventory->RemoveWeapon(type->id);
}

}  // namespace

namespace {

enum class ArmsRaised { No, Yes, Held };

// Held: raised by the aim view or a WUMO start, which keep the aim posture going.
ArmsRaised playerArmsRaised(const PLAYER* player) {
    if (player->holstered != 0) return ArmsRaised::No;
    if (player->wumoFinished != 0 && player->wumoBlock == 0) return ArmsRaised::Yes;
    const bool aimed = player->aimView != 0 && player->aimInput != 0;
    if (aimed || player->wumoStarted != 0) return ArmsRaised::Held;
    return player->aimPostureTimer > 0.0f ? ArmsRaised::Yes : ArmsRaised::No;
}

}  // namespace

int PLAYER::IsArmsRaised(PLAYER* player) {
    const ArmsRaised raised = playerArmsRaised(player);
    if (raised == ArmsRaised::Held) player->aimPostureTimer = 0.01f;
    return raised != ArmsRaised::No ? 1 : 0;
}

int PLAYER::AreArmsRaised(const PLAYER* player) {
    return playerArmsRaised(player) != ArmsRaised::No ? 1 : 0;
}

int PLAYER::IsAimHold(PLAYER* player) {
    const int32_t s = player->weaponState;
    return s == 9 || s == 10 || (s == PLAYER_WEAPON_IDLE && player->aimPosture == 2) ? 1 : 0;
}

int PLAYER::CanReload(PLAYER* player) {
    GunInstance* gun = PLAYER_gun(player);
    if (player->wumoBlock != 0 || gun == nullptr || gun->type->handMode == WEAPON_HAND_BOTH_FIXED ||
        player->slowMotion.remaining > 0.0f)
        return 0;
    const int32_t size = gun->ClipSize() * (gun->dual != 0 ? 2 : 1);
    return gun->clip < size && gun->clip + gun->reserve > 0 && gun->reserve != 0 ? 1 : 0;
}

void PLAYER::StartThrow(PLAYER* player) {
    if (player->aimView != 0) PLAYER::ResetAim(player);
    ThrowFrames frames{player->throwWindow.start, player->throwWindow.end, player->throwReleaseFrame,
                       player->throwTakeFrame,    player->throwSoundFrame, player->throwMode};
    if (!throwChooseFrames(player, &frames)) return;
    player->throwWindow = {frames.start, frames.end};
    player->throwReleaseFrame = frames.release;
    player->throwTakeFrame = frames.take;
    player->throwSoundFrame = frames.sound;
    player->throwMode = frames.mode;
    player->throwWord = 0;
    player->throwSoundPlayed = 0;
    player->throwCharge = 0.0f;
    player->throwReleased = 0;
    player->throwPhase = 1;
    const float t = WindowTime(player->throwWindow, kThrowFrameRate);
    player->weaponTimer = player->weaponTimerLength = t;
    SetWeaponState(player, 16, 1);
    player->throwPhase = 1;
    player->poseKind = 5;
    player->posePending = 1;
}

void PLAYER::Throw(PLAYER* player, float dt) {
    if ((player->throwPhase == 1 || player->throwPhase == 2) && player->throwReleased == 0) {
        if (PLAYER_actionHeld(ACTION_THROW) != 0.0f) {
            player->throwCharge = std::clamp(player->throwCharge + dt, 0.0f, kThrowChargeMost);
        } else {
            player->throwReleased = 1;
        }
    }
    const bool inCover = player->stateWord == PLAYER_STATE_COVER;
    const bool blocked = (inCover && (player->coverFlags & 0x1u) == 0) || player->wumoStarted != 0;
    if (player->throwPhase != 3 && player->releaseNeeded != 0) {
        if (PLAYER_actionHeld(ACTION_THROW) >= kThrowLetGo) {
            // The press that is still held waits for the gun to rest and then throws, its charge
            // counted from then: waiting for the let-go first threw every such hold as a tap.
            if (player->throwWord != 0 && !blocked) StartThrow(player);
            return;
        }
        player->releaseNeeded = 0;
    }
    if (blocked) return;
    const float v = PLAYER_actionHeld(ACTION_THROW);
    if (player->throwPhase == 3) {
        throwRelease(player);
        return;
    }
    const WeaponInstance* thrown =
        player->inventory != nullptr ? player->inventory->GetSlot(PLAYER_THROWABLE_SLOT) : nullptr;
    // Tab holds the combat steps still, a throw's own frames with them: started under it, a throw
    // froze in his hand and flew only once Tab was let go, long after the press.
    const bool combatHeld = PLAYER_actionHeld(ACTION_HOLD_COMBAT) != 0.0f;
    const bool canStart = player->throwPhase == 0 && !combatHeld && !PLAYER_isReloadState(player) &&
                          thrown != nullptr && thrown->type->kind == WEAPON_KIND_THROWABLE;
    // A press made while he could not throw is asked for only once he can: tapped and let go
    // meanwhile, it is thrown as a tap; still held, its charge counts from now.
    const bool kept = canStart && PLAYER_actionPressed(ACTION_THROW);
    if (v <= kThrowPressed && !kept) {
        if (player->throwWord != 0) StartThrow(player);
        return;
    }
    if (canStart) {
        if (WeaponInstance* held = PLAYER_hand1(player); held != nullptr && held->dual != 0) {
            held->dual = 0;
            ReArm(player);
        }
        player->releaseNeeded = 1;
        StartThrow(player);
    }
}

void PLAYER::CallOffThrow(PLAYER* player) {
    player->throwWord = 0;
    if (player->throwPhase < 1 || player->throwPhase > 3) return;
    player->throwPhase = 0;
    INVENTORY* inventory = player->inventory;
    if (inventory != nullptr && inventory->current[0] == PLAYER_THROWABLE_SLOT) inventory->Holster(0);
    if (player->weaponState == 16) SetWeaponState(player, PLAYER_WEAPON_IDLE, 1);
}

void PLAYER_throwState(PLAYER* player, float dt) {
    PLAYER::PlayWindow(player, player->throwWindow);
    if (player->weaponTimer >= 0.0f) {
        player->weaponTimer -= dt;
        if (player->weaponTimer < 0.15f * player->weaponTimerLength)
            PLAYER::RequestPose(player, 4, 0.1f * player->weaponTimerLength);
    }
    if (player->throwPhase == 1 && player->layerFrame >= player->throwReleaseFrame) {
        player->throwPhase = 2;
        if (INVENTORY* inventory = player->inventory) {
            inventory->SelectSlot(0, PLAYER_THROWABLE_SLOT);
            if (inventory->handModels[0] != nullptr) PLAYER::AttachThrowEffect(inventory->handModels[0]);
        }
    }
    if ((player->throwPhase == 1 || player->throwPhase == 2) && player->layerFrame >= player->throwWindow.end - 1.0f) {
        player->throwPhase = 3;
    }
    // Like a blow's swing, the throw's whoosh waits for his own last sound rather than stacking
    // on it, and becomes that sound.
    if (player->throwSoundPlayed == 0 && player->layerFrame >= player->throwSoundFrame &&
        PLAYER_isVoiceSilent(player)) {
        player->throwSoundPlayed = 1;
        PLAYER_playSound(player, GAME_soundName(GAME_SOUND_THROW_SLOW));
    }
    if (player->weaponTimer >= 0.0f) return;
    const int32_t phase = player->throwPhase;
    player->triggerNote = 0;
    PLAYER::SetWeaponState(player, PLAYER_WEAPON_IDLE, 1);
    // A throw still to be launched keeps its phase for the throw step.
    player->throwPhase = phase == 3 ? 3 : 0;
    if (player->stateWord == PLAYER_STATE_COVER) {
        player->aimPosture = 2;
        player->aimPostureTimer = 0.001f;
    } else if (player->throwMode == 2) {
        player->aimPosture = 2;
        player->aimPostureTimer = 1.5f;
    } else {
        player->aimPosture = 0;
        player->aimPostureTimer = 0.0f;
    }
}

void PLAYER::AttachThrowEffect(FURNITURE* held) {
    PLAYER_noteStep("PLAYER::AttachThrowEffect");
    // A burning throwable (a lit bottle) shows its flame on the model from the moment it is in
    // the hand; the object keeps the effect and ends it when it goes.
    PARTICLESYS* effect = nullptr;
    const WeaponType* found = held->model != nullptr ? ARMOURY::FindType(held->model->nameId) : nullptr;
    if (found != nullptr && found->kind == WEAPON_KIND_THROWABLE) {
        PARTICLEDEF* const* burning = &static_cast<const WeaponTypeThrowable*>(found)->surfaces[0].effect;
        if (*burning != nullptr) {
            LM_Node* node = held->renderInstance != nullptr ? LMINSTANCE_getNode(held->renderInstance) : nullptr;
            effect = PARTICLESYS::Create(burning, VEC3{0.0f, 0.0f, kThrowEffectDrop}, nullptr, node);
        }
    }
    FURNITURE::AttachEffect(held, effect);
    // An object that keeps no effects would leave the flame burning on its own.
    if (effect != nullptr && held->secondEffect != effect->handle) {
        effect->AttachEmitters(nullptr);
        effect->RequestDelete();
    }
}

void PLAYER::RequestFire(PLAYER* player) {
    if (player->stateWord == PLAYER_STATE_COVER && (player->coverFlags & 0x1u) == 0) {
        player->triggerFlags &= ~PLAYER_TRIGGER_HELD;
        player->triggerNote = 0;
        return;
    }
    if (player->inputLock != 0) return;
    PLAYER::UpdateAimTarget(player, 1);
    player->animationTwist = BaseAnimationTwist(player);
    player->previousStance = player->stance;
    // The far WUMO move's shots come this way: the trigger read lets through only those while it
    // runs, so the move itself is no reason to refuse.
    if (player->specialPosition != 0 || player->firingEnabled == 0) return;
    // Slow motion is there to be shot in: its shots leave the gun dry, so an empty clip fires
    // on and the reload waits for the run to end, as the reload action does.
    const bool slowed = player->slowMotion.remaining > 0.0f;
    GunInstance* gun = PLAYER_gun(player);
    if (!slowed && gun != nullptr && !gun->IsReloading() && gun->clip <= 0 && gun->reserve > 0) {
        PLAYER_startReload(player, 1, player->poseSet.reloadStartShot, -1.0f);
        player->throwPhase = 0;
        return;
    }
    const bool aimed = player->aimView != 0 && player->aimInput != 0;
    SetWeaponState(player, aimed ? 4 : 1, 1);
    player->throwPhase = 0;
    player->throwWord = 0;
    PrepareShot(player);
    if (player->wumoStarted == 0) {
        player->nearMissCount = std::max(player->nearMissCount, 1u);
        player->nearMissTimer = std::max(player->nearMissTimer, 3.5f);
    }
}

int PLAYER::ReadUseInput(PLAYER* player) {
    const bool canReload = CanReload(player) != 0;
    if (CONTROLS::IsKeyboardMode() != 0) {
        if (player->swapNeeded != 0 && PLAYER_actionPressed(ACTION_USE)) {
            player->useLatch = 1;
        } else if (player->lastPickupKind != 0 && PLAYER_actionPressed(ACTION_PICKUP)) {
            player->boxLatch = 1;
        }
        if (player->takeOffer != 0 && player->nearItem != 0 && PLAYER_actionPressed(ACTION_PICKUP))
            player->useLatch = 1;
        // R with nothing to reload is spent, not kept for after the next shot; a move's block
        // keeps it.
        if (player->wumoBlock == 0 && PLAYER_actionPressed(ACTION_RELOAD) && canReload) player->reloadRequest = 1;
        return ReadTrigger(player);
    }
    if (player->swapNeeded != 0 && PLAYER_actionPressed(ACTION_USE)) {
        player->useLatch = 1;
    } else if (player->lastPickupKind != 0 && DetectHold(0, ACTION_PICKUP) != 0) {
        player->boxLatch = 1;
    }
    if (player->takeOffer != 0 && player->nearItem != 0 && DetectHold(1, ACTION_RELOAD) != 0) {
        player->useLatch = 1;
        return ReadTrigger(player);
    }
    if (canReload) {
        const bool reload =
            player->nearItem != 0 ? DetectTap(1, ACTION_RELOAD) != 0 : PLAYER_actionPressed(ACTION_RELOAD);
        if (reload) player->reloadRequest = 1;
    }
    return ReadTrigger(player);
}

void PLAYER::CombatInputStep(PLAYER* player) {
    const float dt = player->stepTime;
    player->combatTime += dt;
    const int wanted = ReadUseInput(player);
    // A pull the gun cannot take yet (still in the last shot's recoil, raising, turning) waits for
    // it as any other press waits for a move; dropping it fired fast clicking slower than steady.
    if (wanted != 0) {
        player->triggerNote = 1;
        player->triggerNoteAge = 0.0f;
    } else if (player->triggerNote != 0) {
        player->triggerNoteAge += player->frameTime;
        if (player->triggerNoteAge > PLAYER_PRESS_KEPT_SECONDS) player->triggerNote = 0;
    }
    // In cover with the entered bit clear (a lean's shot hold, the lean back) the fire request
    // drops a pull. It does so here whether or not the weapon is ready to make that request: a
    // pull kept until it is would fire once the hold lifts at a wall's end where the gun was
    // still busy, and be lost at every other.
    if (player->stateWord == PLAYER_STATE_COVER && (player->coverFlags & 0x1u) == 0) {
        player->triggerFlags &= ~PLAYER_TRIGGER_HELD;
        player->triggerNote = 0;
    }
    if (PLAYER_actionHeld(ACTION_HOLD_COMBAT) != 0.0f) return;
    PLAYER_noteStep("PLAYER::WumoStep");
    UpdateWumo(player);
    if (SLOWMOTION::IsInEffect(&player->slowMotion) && IsAlive() == 0) {
        SLOWMOTION::Reset(&player->slowMotion);
    } else if (SLOWMOTION::IsInEffect(&player->slowMotion) || player->slowMotion.requested != 0) {
        SLOWMOTION::Update(&player->slowMotion, player, dt);
    }
    // A pull waits for no turn: the body squares up to the aim once the shot has been asked for.
    if (player->triggerNote == 0) IdleTurnStep(player);
    UpdateCombat(player, dt);
    if (player->holstered == 0 && player->weaponReady == 0) return;
    GunInstance* gun = PLAYER_gun(player);
    const bool reloading = gun != nullptr && gun->IsReloading() && gun->reserve > 0;
    if (reloading || player->weaponState == 12 || player->weaponState == 13 || player->idleTurnTimer > 0.0f ||
        player->weaponLowered == 0)
        return;
    // A kept pull holds the trigger for the recoil's refire window, which fires again from it.
    if (wanted != 0 || player->triggerNote != 0) {
        player->triggerFlags |= PLAYER_TRIGGER_HELD;
    } else {
        player->triggerFlags &= ~PLAYER_TRIGGER_HELD;
    }
    if (player->triggerNote != 0 && player->refireWindow == 0) {
        player->triggerNote = 0;
        // The note keeps a pull made while the gun still rested: a single-shot gun answers the
        // pull only in its frame, before the armed stance's raise lets the gun take it.
        if (PLAYER_hand1(player) != nullptr) {
            RequestFire(player);
            // A single-shot gun's pull is spent by its request: the bit is read again only once
            // the weapon is ready, and a chain of states that ends within one frame would
            // otherwise take the same pull for another shot.
            const WeaponTypeGun* type = PLAYER_gunType(player);
            if (type == nullptr || PLAYER_recoilStyle(type) == 0) player->triggerFlags &= ~PLAYER_TRIGGER_HELD;
        }
    }
}

void PLAYER::LookStep(PLAYER* player) {
    if ((player->lookFlags & 0x1u) == 0) return;
    const int mode = (player->lookFlags & 0x4u) != 0 ? TURN_POSITIVE : TURN_SHORTEST;
    const float h = TARGET::TurnTowards(player->heading, player->lookHeading, player->lookRate, mode);
    player->heading = std::fmod(h, 360.0f);
    // The model is drawn at the animation object's heading: the body turns with it.
    player->anim.orientation[2] = player->heading;
}

void PLAYER::EndLookIfAligned(PLAYER* player) {
    if ((player->lookFlags & 0x1u) == 0) return;
    const float between = TARGET::AngleBetween(player->heading, player->lookHeading);
    if (player->heading != HEADING_NONE && player->lookHeading != HEADING_NONE && between > 0.1f) return;
    player->lookFlags &= ~0x3u;
    if (player->armAction != 23) player->stance = PLAYER_NO_STANCE;
}

void PLAYER::IdleTurnStep(PLAYER* player) {
    const bool standing = player->stance == 0 && player->stateWord != PLAYER_STATE_COVER && player->mountedGun == 0;
    // The aim target angle is counted from the body and taken afresh only while the aim step runs
    // (arms up, weapon neither resting nor lowering, or the aim view on): a stale one would turn
    // him again after every turn.
    const int32_t s = player->weaponState;
    const bool aimFresh = IsArmsRaised(player) != 0 && (player->aimView != 0 || (s != PLAYER_WEAPON_IDLE && s != 10));
    if (!standing || !aimFresh || player->aimOffset == HEADING_NONE || player->idleTurnTimer > 0.0f ||
        (player->lookFlags & 0x1u) != 0) {
        player->idleTurnWait = 0.0f;
        return;
    }
    const float offset = std::fmod(player->aimOffset + 360.0f, 360.0f);
    const float across = offset > 180.0f ? 360.0f - offset : offset;
    if (across <= kIdleTurnLimit) {
        player->idleTurnWait = 0.0f;
        return;
    }
    player->idleTurnWait += player->stepTime;
    const float wait = player->idleTurnOffset != 0.0f ? kIdleTurnWaitAfterTurn : kIdleTurnWait;
    if (player->idleTurnWait < wait) return;
    player->idleTurnWait = 0.0f;
    PLAYER_noteStep("PLAYER::IdleTurn");
    // The body turns by the whole offset, so that he faces where he aims; the arms follow back.
    TurnOnTheSpot(player, across, offset <= 180.0f ? 1 : 0);
    // The turn on the spot runs at its rate; until it is through the aim does not settle.
    float rate = player->poseSet.quarterTurnRate;
    if (across == 180.0f) rate *= 2.0f;
    if (rate > 0.0f) player->idleTurnTimer = across / rate;
}

float PLAYER::SetupTurn(PLAYER* player, float heading) {
    if ((player->lookFlags & 0x1u) == 0) player->turnOffset = 0.0f;
    float h = (player->aimOffset == HEADING_NONE ? 0.0f : player->aimOffset) + AimBaseHeading(player);
    if (h >= 360.0f) h -= 360.0f;
    if (h < 0.0f) h += 360.0f;
    player->turnHeading = heading;
    const float wanted = heading == HEADING_NONE ? HEADING_NONE : heading - player->turnOffset;
    player->turnAngle = TARGET::AngleBetween(h, wanted);
    float factor = 1.0f;
    const float angle = std::fabs(player->turnAngle);
    if (player->turnOffset == 0.0f) {
        factor = player->poseSet.turnSpeed * 0.011111111f * angle;
        if (IsArmsRaised(player) != 0) factor *= player->stance == 0 ? 2.0f : 100000.0f;
    } else {
        factor = player->poseSet.quarterTurnRate / std::fabs(player->turnOffset) * angle;
    }
    player->turnSpeedFactor = std::max(1.0f, factor);
    player->settleCount = 0;
    return std::fmod(heading + 3600.0f, 360.0f);
}

uint32_t PLAYER::UpdateNearMissCount(PLAYER* player) {
    if (player->nearMissTimer > 0.0f) {
        player->nearMissTimer -= player->stepTime;
        if (player->nearMissTimer < 0.0f) {
            if (player->nearMissCount == 0) {
                player->nearMissTimer = 0.0f;
            } else {
                player->nearMissPrevious = player->nearMissCount;
                --player->nearMissCount;
                if (player->nearMissCount > 0) player->nearMissTimer = 10.0f;
            }
        }
    }
    // The section the player started in keeps the count up to its alert level: a level that
    // starts in the thick of it walks and runs alert from the first step.
    if (const SECTION* start = SECTION::Find(player->startSection)) {
        const auto least = static_cast<uint32_t>(start->alert);
        if (player->nearMissCount < least) player->nearMissCount = least;
    }
    return player->nearMissCount;
}

void PLAYER::UpdateAimOffset(PLAYER* player) {
    const float dt = player->stepTime;
    player->idleTurnTimer = std::max(0.0f, player->idleTurnTimer - dt);
    const int32_t s = player->weaponState;
    // An aiming action is one the fire step has set going (its arm-action word, bit 0).
    const bool aiming = ((s >= 4 && s <= 7) || s == 9) && (player->armAction & 0x1) != 0;
    if (IsArmsRaised(player) == 0 && !aiming) {
        const float step = 45.0f * dt;
        player->aimTilt =
            player->aimTilt > 0.0f ? std::max(0.0f, player->aimTilt - step) : std::min(0.0f, player->aimTilt + step);
    }
    player->aimOffsetPrevious = player->aimOffset;
    const bool look = (player->lookFlags & 0x1u) != 0;
    const float between = TARGET::AngleBetween(player->aimOffset, player->aimTargetAngle);
    float rate = 450.0f;
    if (look) {
        rate = 1.1f * player->lookRate;
    } else if (between != HEADING_NONE && between > 45.0f) {
        rate = 10.0f * between;
    }
    if (player->aimOffset != HEADING_NONE && player->aimTargetAngle != HEADING_NONE)
        player->aimOffset = TARGET::TurnTowards(player->aimOffset, player->aimTargetAngle, rate, TURN_SHORTEST);
    const float now = TARGET::AngleBetween(player->aimOffset, player->aimTargetAngle);
    if ((now == HEADING_NONE || now <= kAimSettled) && player->idleTurnTimer <= 0.0f) {
        if (!look) player->settleCount = std::min(player->settleCount + 1, kSettleMost);
    } else {
        player->settleCount = 0;
    }
    ChooseAimPoses(player);
}

void PLAYER::ChooseAimPoses(PLAYER* player) {
    const int32_t a = player->poseSet.poseIds[0];
    const int32_t b = player->poseSet.poseIds[1];
    const int32_t c = player->poseSet.poseIds[2];
    // No aim offset yet: straight ahead.
    const float offset = player->aimOffset == HEADING_NONE ? 0.0f : player->aimOffset;
    if (offset < 180.0f) {
        player->aimPosePair[0] = a;
        player->aimPosePair[1] = b;
        player->aimPoseFactor = offset <= 90.0f ? 1.0f - offset / 90.0f : 0.0f;
    } else {
        player->aimPosePair[0] = c;
        player->aimPosePair[1] = a;
        player->aimPoseFactor = offset < 270.0f ? 1.0f : 1.0f - (offset - 270.0f) / 90.0f;
    }
}
