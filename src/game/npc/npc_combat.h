// The fighting states: attack looks for cover against its target, runs there, fires from it,
// strafes along wide cover, ducks back, mans mounted guns and, without cover, stands and
// fires; defend holds a place or a cover point and fires from it; attach rides on another
// entity and fires at the player from there.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/npc/npc_actions.h"
#include "game/npc/npc_state.h"

struct NAVNODE;
class ENTITY;

// The record of attack and defend as level.bin stores it.
constexpr uint32_t NPC_DEFEND_CROUCH = 1;
constexpr uint32_t NPC_DEFEND_STAY = 2;
constexpr uint32_t NPC_DEFEND_LOCKED = 4;
constexpr uint32_t NPC_ATTACK_LOCK = 64;
struct NPC_COMBAT_RECORD {
    uint32_t group;
    uint32_t target;
    int32_t preanim;  // -1 none
    uint32_t flags;
};
static_assert(sizeof(NPC_COMBAT_RECORD) == 16);
struct NPC_ATTACH_RECORD {
    uint32_t entity;
    uint32_t spare;
};

// Attack flags.
constexpr uint32_t NPC_ATTACK_LOOK_FRESH = 2;
constexpr uint32_t NPC_ATTACK_READY_WEAPON = 4;
constexpr uint32_t NPC_ATTACK_MODE_CHANGED = 8;
constexpr uint32_t NPC_ATTACK_LOOK_SEEN = 16;
constexpr uint32_t NPC_ATTACK_RUN = 32;
constexpr uint32_t NPC_ATTACK_WIDE = 128;
constexpr uint32_t NPC_ATTACK_LEAN = 256;
constexpr uint32_t NPC_ATTACK_SHIFTING = 512;
// Defend flags (beside the record's 1, 2 and 4).
constexpr uint32_t NPC_DEFEND_LOOK_SEEN = 8;
constexpr uint32_t NPC_DEFEND_READY_WEAPON = 16;
constexpr uint32_t NPC_DEFEND_MODE_CHANGED = 32;
constexpr uint32_t NPC_DEFEND_LOOK_STARTED = 64;
constexpr uint32_t NPC_DEFEND_SIDE = 128;

// A new lateral offset along cover of a width for a random value r in [0, 1): edges beyond 0.8
// of the half-width snap to the edge, high cover always takes the nearer edge, and a change of
// 0.5 or less keeps the old offset.
float NPCCOVER_pickOffset(float width, bool low, float old, float r);
// The cover pose code of a point's flags for a lean side (0 plain cover).
uint32_t NPCCOVER_poseCode(uint32_t coverFlags, bool leanSide);
// Sets the in-cover bit and the pose bits of the second flag word; clears them both.
void NPCCOVER_setPose(CHARACTER* character, uint32_t code);
void NPCCOVER_clearPose(CHARACTER* character);
// Whether a mounted gun turned this far (degrees) from its rest stays in its range of 135
// degrees either side.
bool NPCCOVER_gunInRange(float relativeYaw);
// The aim of a mounted gun turned this far (degrees) from its rest: the turn held to 45 degrees
// either side, and the gun's model matrix, its cached world matrix (16 floats, rows) turned about
// the vertical axis by minus that turn. Answers the held turn.
float NPCCOVER_aimMountedGun(const float cached[16], float relativeYaw, MATRIX* model);
// The frame at which the gunner's body is held for a gun turned this far (degrees, held to 45
// either side) on an animation of that many frames: the full swing runs from the first frame to
// the last.
float NPCCOVER_gunnerFrame(float relativeYaw, float frames);
// The gunner's body swings with the gun: its animation started (unless it plays already), held
// still at the gun's frame, and root motion applied.
void NPCCOVER_holdGunnerPose(CHARACTER* character, float heldYaw);
// Whether a defender behind cover of these flags and heading may aim at a target of that heading
// (degrees, as the facing of the NPCs measures it): low cover always, high cover only less than
// 90 degrees to a side it can lean out of.
bool NPCCOVER_mayAim(uint32_t coverFlags, float coverHeading, float targetHeading);
// A rider's model matrix: the ridden model's whole matrix (rows), turned about its own vertical
// axis so that the rider faces the heading (degrees, as the facing of the NPCs measures it), and
// placed at the seat.
void NPCATTACH_riderMatrix(const MATRIX& ridden, float heading, const VEC3& seat, MATRIX* out);
// The M60 of the mounted guns, into the first empty of the five slots only (1 when the NPC holds
// it after the call).
int NPCCOVER_takeMountedGun(CHARACTER* character);
// Off the gun: both hands holstered, then his first slot's weapon drawn again unless it is the
// gun's own.
void NPCCOVER_leaveMountedGun(CHARACTER* character);

// What attack and defend share: the mode and its clock, the group, the held cover point and the
// re-target timer, and the shot test.
class NpcCombatState : public NPC_STATE {
public:
    NpcCombatState(CHARACTER* character, const char* kindName, uint32_t changedFlag, uint32_t readyFlag)
        : NPC_STATE(character), kind(kindName), changedBit(changedFlag), readyBit(readyFlag) {}
    void Exit() override;
    void SetMode(int32_t newMode);

    int32_t mode = 1;
    int32_t previousMode = 0;
    uint32_t group = 0;
    uint32_t flags = 0;
    int32_t shots = 0;
    float timeInMode = 0.0f;
    float aimTimer = 0.0f;
    NAVNODE* cover = nullptr;
    NPC_RETARGET_TIMER retarget{};

protected:
    // Enter's common part: mode 1, the character's own group, nothing held.
    void Begin();
    // Takes a cover node and marks it used now.
    void Hold(NAVNODE* node);
    // Frees the held cover point so that another NPC may take it at once.
    void Release();
    // A weapon that must be primed is primed while its ready animation plays: 1 when it was.
    bool ReadyWeapon();
    // Asks for a shot at a character target: a clip to prime sets the ready bit, else it fires.
    void ShotTest();
    // The way to the held point could not be taken (no route, the point or the next node taken,
    // or the NPC pressed against someone): it is given up, and for a while the NPC fights where it
    // stands instead of choosing the same point again at once.
    void RefuseRoute();
    // Whether the cover search waits after a refused route.
    bool RouteRefusedLately() const;

private:
    float routeRefusedAt = 0.0f;
    bool routeRefused = false;
    const char* kind;
    uint32_t changedBit;
    uint32_t readyBit;
};

class NpcAttackState final : public NpcCombatState {
public:
    explicit NpcAttackState(CHARACTER* character)
        : NpcCombatState(character, "attack", NPC_ATTACK_MODE_CHANGED, NPC_ATTACK_READY_WEAPON) {}
    void Update(float dt, const void* parameter) override;
    void Enter(const void* parameter) override;
    uint16_t Id() const override { return NPC_STATE_ATTACK; }

    float offset = 0.0f;
    ENTITY* gun = nullptr;
    float gunRest = 0.0f;
    float gunHeading = 0.0f;
    // The point's gun could not be taken (no such furniture, or no room for its weapon): the NPC
    // fights from the point instead of trying again every frame.
    bool gunRefused = false;

private:
    bool SeekCover();
    bool Protects() const;
    // Modes 4 and 5 with the NPC settled: the target's checks, grenade and pop-out; true when the
    // step ends.
    bool AtCover(bool hasTarget, bool pointOnly);
    // With the look-at seen and any free cover point of the group, the NPC sets out again.
    bool LeaveForFreeCover();
    // Out of the duck, back to the cover: unless forced out, on the other lean side.
    void ComeOut(bool forced);
    // The shot test of a standing NPC, with the animation that goes with its answer.
    void StandAndFire();
};

class NpcDefendState final : public NpcCombatState {
public:
    explicit NpcDefendState(CHARACTER* character)
        : NpcCombatState(character, "defend", NPC_DEFEND_MODE_CHANGED, NPC_DEFEND_READY_WEAPON) {}
    void Update(float dt, const void* parameter) override;
    void Enter(const void* parameter) override;
    uint16_t Id() const override { return NPC_STATE_DEFEND; }

    VEC3 hold{};
    float holdHeading = 0.0f;

private:
    void HoldStep();
    // The throw of a holding defender: true when it throws.
    bool Throw();
    // Mode 6: settled at the point, flanked or popping out.
    void AtCover(bool first);
    // Mode 8: the burst from cover, aimed only where the cover lets it lean out.
    void FireFromCover();
};

class NpcAttachState final : public NPC_STATE {
public:
    using NPC_STATE::NPC_STATE;
    void Update(float dt, const void* parameter) override;
    void Enter(const void* parameter) override;
    void Exit() override;
    uint16_t Id() const override { return NPC_STATE_ATTACH; }

    ENTITY* ridden = nullptr;
    uint32_t waitBit = 0;
    // Game time at which the rider last called out to player1 in sight (Enter counts as one).
    float notedTime = 0.0f;
};
