// CORPSE: what stays of a character after its death. It takes over the character's animation
// object and model, plays a death animation or goes limp as a ragdoll, floats in water, burns,
// bleeds and groans when shot, feeds the kill rack, and, for a dying victim, offers itself to
// the player's finishing move. At most 16 exist: each new one removes the oldest.
//
// Game thread.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "base/sound/game_sound.h"
#include "game/cells/cell_entity.h"
#include "game/collision/motion_body.h"
#include "game/ragdoll/ragdoll.h"

class CHARACTER;
class CHARANIM;
class PARTICLESYS;
struct CHAR_SHOT;
struct CHAR_HIT;

constexpr const char* CORPSES_MANAGER_NAME = "CORPSEs";
constexpr int32_t CORPSE_RING_SIZE = 16;

// Corpse flags.
constexpr uint32_t CORPSE_FLAG_ENEMY_SIDE = 0x1;
constexpr uint32_t CORPSE_FLAG_FALLEN = 0x2;
constexpr uint32_t CORPSE_FLAG_IN_WATER = 0x4;
constexpr uint32_t CORPSE_FLAG_FLOATING = 0x8;
constexpr uint32_t CORPSE_FLAG_BURNING = 0x10;
constexpr uint32_t CORPSE_FLAG_SMOKING = 0x20;
constexpr uint32_t CORPSE_FLAG_FLAMES_STOPPED = 0x40;
constexpr uint32_t CORPSE_FLAG_BURNT_OUT = 0x80;
constexpr uint32_t CORPSE_FLAG_BLOOD_POOL = 0x100;
constexpr uint32_t CORPSE_FLAG_SILENT = 0x200;
constexpr uint32_t CORPSE_FLAG_FEMALE = 0x400;
constexpr uint32_t CORPSE_FLAG_HIDDEN = 0x800;

// Victim modes.
enum : uint32_t {
    CORPSE_VICTIM_NONE = 0,
    CORPSE_VICTIM_WAITING = 1,
    CORPSE_VICTIM_OFFERED = 2,
    CORPSE_VICTIM_TALKING = 3,
    CORPSE_VICTIM_FINISHED = 4,
};

// Death animations.
constexpr int32_t CORPSE_ANIM_FALL_FORWARD = 21;
constexpr int32_t CORPSE_ANIM_OFFER = 22;
constexpr int32_t CORPSE_ANIM_RELEASED = 23;
constexpr int32_t CORPSE_ANIM_FALL_BACKWARD = 24;
constexpr int32_t CORPSE_ANIM_HEAD_SHOT = 26;
constexpr int32_t CORPSE_ANIM_HEAD_SHOT_GUARD = 27;

class CORPSE : public CELL_ENTITY {
public:
    // Keyed by the name id of the character it comes from, its text "NOT NAMED".
    CORPSE(ENTITY_MANAGER* manager, uint32_t nameId = 0);
    // CORPSE_destroy.
    ~CORPSE() override;
    void Update(float dt) override;
    void GetPosition(VEC3* out) override;
    void GetSecondPosition(VEC3* out) override;
    int HitTest(const VEC3* origin, const VEC3* direction, float* fraction) override;
    void ApplyHit(const VEC3* point, const VEC3* impulse) override;
    // The model's lighting off and its instance off the "World" render list.
    void HideRender() override;
    void Render() override;

    CHARANIM* animation = nullptr;
    RAGDOLL ragdoll = {};
    float ragdollFloat = 0.0f;  // 2.0 for a corpse in water
    uint32_t victimMode = CORPSE_VICTIM_NONE;
    PARTICLESYS* fire = nullptr;
    PARTICLESYS* smoke = nullptr;
    int32_t effectVoice = -1;
    float fallState = 0.5f;
    float groundHeightState = -10000.0f;
    MOTIONBODY body;
    float motionScale = 2.0f;
    uint32_t corpseFlags = 0;
    float riseSpeed = 0.0f;
    float age = 0.0f;
    uint32_t speaker = 0;
    int32_t voice = -1;
    float groundHeight = 0.0f;
    uint32_t floorMaterial = 0;
    VEC3 position = {};  // where it lies without a model
    // How long player1's head has turned to it: a while looked at, then a while left alone.
    float playerLookTimer = 0.0f;
    // The character's name, which the call log gives the drawn body.
    char characterName[24] = {};
};

// The offer of a dying victim to the player's finishing move.
struct CORPSE_TARGET_OFFER {
    int32_t offered;
    float cooldown;
    int32_t active;
    int32_t inReach;
    VEC3 pointA;
    VEC3 pointB;
    // The victim's last line, which the player's move says: its bank (null: none) and sample.
    SOUND_BANK* voiceBank;
    int32_t voiceSample;
    int32_t hitFlag;  // set by the player's blow
};

ENTITY_MANAGER* CORPSE_init();
void CORPSE_free();
CORPSE* CORPSE_create(void* record, CHARACTER* character);
void CORPSE_removeAll();
void CORPSE_setOnFire(CORPSE* corpse, PARTICLESYS* fire);
void CORPSE_resetPose(CORPSE* corpse);
void CORPSE_updateVictim(CORPSE* corpse, float dt);
void CORPSE_hide(CORPSE* corpse);
int CORPSE_hasNeighbour(const CORPSE* corpse, float distanceSquared);
void CORPSE_playSound(CORPSE* corpse, const char* sound);
void CORPSE_update(CORPSE* corpse, float dt);
// Where a shot talking or finished victim bleeds: from the "WUMO" camera's eye along its look
// (the finishing move's view), or at the hit along its normal when there is no such camera.
void CORPSE_victimBloodLine(const CHAR_HIT& hit, VEC3* from, VEC3* along);
void CORPSE_takeHit(CORPSE* corpse, const CHAR_SHOT& shot, const CHAR_HIT& hit);
VEC3 CORPSE_position(const CORPSE* corpse);

CORPSE_TARGET_OFFER* CORPSE_targetOffer();
// The level's corpses: made so far, and the one in a ring slot (null none).
int32_t CORPSE_count();
CORPSE* CORPSE_ringAt(int32_t slot);
// The kill rack: the slow-motion meter, which kills fill (times the player's multiplier).
float CORPSE_killRack();
void CORPSE_addToKillRack(float gain);
