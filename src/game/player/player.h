// PLAYER: "player1", the one player character of a level, a cell entity (type 2) in the
// entity pool "Players". Every module finds it through GAME_getPlayer1 and nothing keeps a
// pointer to it across levels.
//
// The record holds every field of the player, also those that later modules drive (weapon
// state machine, locomotion, cover, water, checkpoints, mounted gun): they are grouped by the
// module that owns them and keep one name everywhere, so those modules add behaviour without
// reshaping the record.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/cells/cell_entity.h"
#include "game/characters/bone_control.h"
#include "game/characters/player_anim.h"
#include "game/collision/motion_body.h"
#include "game/common/target.h"
#include "game/ragdoll/ragdoll.h"

struct INIFILE_TOKENS;
struct PORTAL;
class FURNITURE;
struct INVENTORY;
struct CHARS_MODEL;
class CLinePrimitive;

constexpr const char* PLAYER_MANAGER_NAME = "Players";
constexpr const char* PLAYER_NAME = "player1";
// The inventory slot of the player's throwables, and how many it holds at most.
constexpr int32_t PLAYER_THROWABLE_SLOT = 3;
constexpr int32_t PLAYER_THROWABLES_MOST = 10;

// The weapon class of guns that stand on a pivot in the world.
constexpr int32_t PLAYER_MOUNTED_GUN_CLASS = 8;

// Melee states.
constexpr int32_t PLAYER_MELEE_NONE = 0;
constexpr int32_t PLAYER_MELEE_RUNNING = 1;
constexpr int32_t PLAYER_MELEE_LANDED = 2;
// Melee kinds.
constexpr int32_t PLAYER_BLOW_PUNCH = 1;
constexpr int32_t PLAYER_BLOW_GUN = 2;
constexpr int32_t PLAYER_BLOW_KICK = 3;
constexpr int32_t PLAYER_BLOW_SWING = 4;

// State word values.
constexpr int32_t PLAYER_STATE_NORMAL = 0;
constexpr int32_t PLAYER_STATE_CUTSCENE = 1;
constexpr int32_t PLAYER_STATE_DEAD = 2;
constexpr int32_t PLAYER_STATE_COVER = 4;
constexpr int32_t PLAYER_STATE_SCRIPTED = 6;
constexpr int32_t PLAYER_STATE_MOUNTED_GUN = 8;
constexpr int32_t PLAYER_STATE_COUNT = 9;

// Entity flags of the player (beside the shared ones of entity_flags.h).
constexpr uint32_t PLAYER_ENTITY_AIM_BEND = 0x10000;
constexpr uint32_t PLAYER_ENTITY_SUSPENDED = 0x40000;
constexpr uint32_t PLAYER_ENTITY_LOOK_AHEAD = 0x80000;
constexpr uint32_t PLAYER_ENTITY_LOOK_NAMED = 0x100000;
constexpr uint32_t PLAYER_ENTITY_LOOK_ANGLES = 0x200000;
constexpr uint32_t PLAYER_ENTITY_LOOK_NEAREST = 0x400000;

// Player flags.
constexpr uint32_t PLAYER_FLAG_IMMORTAL = 0x1;
constexpr uint32_t PLAYER_FLAG_SPAWN_PROTECTED = 0x2;

// Scripted move modes.
constexpr int32_t PLAYER_MOVE_NONE = 0;
constexpr int32_t PLAYER_MOVE_WALK = 1;
constexpr int32_t PLAYER_MOVE_RUN = 2;
constexpr int32_t PLAYER_MOVE_STICK = 3;
constexpr int32_t PLAYER_MOVE_TURN = 4;
constexpr int32_t PLAYER_MOVE_REDUCED = 5;
constexpr int32_t PLAYER_MOVE_ANIMATED = 6;

// Animation ids the player plays by number.
constexpr int32_t PLAYER_ANIM_DEATH_HIT = 25;
constexpr int32_t PLAYER_ANIM_IDLE = 33;
constexpr int32_t PLAYER_ANIM_WALK = 173;
constexpr int32_t PLAYER_ANIM_RUN = 177;
constexpr int32_t PLAYER_ANIM_RESET_POSE = 244;

constexpr int32_t PLAYER_WEAPON_IDLE = 23;
constexpr uint16_t PLAYER_NO_STANCE = 5;
constexpr float PLAYER_SPAWN_PROTECTION = 5.0f;
constexpr float PLAYER_TIME_SINCE_DEATH_RESPAWNED = -99999.0f;
constexpr uint32_t PLAYER_COVER_BIT = 0x10;
constexpr uint32_t PLAYER_COVER_SUBSTATE_MASK = 0xFFu << 21;

class PLAYER;
using PLAYER_STATE_FUNCTION = void (*)(PLAYER* player, float dt);

struct PLAYER_RUMBLE {
    int32_t state;  // 0 idle, 1 rising, 2 falling, 3 stopping
    float strength;
    float timer;
    float riseTime;
    float fallTime;
};

struct PLAYER_RESPAWN_TINT {
    int32_t running;
    float remaining;
    float phase;
    float rate;
    uint32_t colour;
};

// The slow-motion record; its remaining time is above 0 while slow motion runs.
struct SLOWMOTION {
    float remaining;
    float duration;
    int32_t requested;
};

// The per-slot button detectors of the tap and hold tests.
struct PLAYER_DETECTOR {
    int32_t tapPressed;
    float tapHeld;
    int32_t holdPressed;
    float holdHeld;
};

class PLAYER final : public CELL_ENTITY {
public:
    PLAYER(ENTITY_MANAGER* manager, const char* name, int32_t padIndex);
    ~PLAYER() override;

    // --- the virtual table ---
    void Update(float dt) override;
    void GetPosition(VEC3* out) override;
    void GetSecondPosition(VEC3* out) override;
    float Query() override { return 0.0f; }
    // The body-part ray test: 1 with the contact point and normal (6 floats) on a hit.
    int TestBodyParts(const VEC3& start, const VEC3& direction, float* out);
    // Bullets find the body through the body-part test: the fraction of the line to the contact
    // point, whose normal is kept in hitNormal for the hit that may follow.
    int HitTest(const VEC3* origin, const VEC3* direction, float* fraction) override;

    // --- set-up, spawn and end of level ---
    static void Register();
    static void ReadLine(int sectionBegins, INIFILE_TOKENS* tokens);
    static void ReadVarLine(int sectionBegins, INIFILE_TOKENS* tokens);
    static PLAYER* Create(void* record, const char* name, int32_t padIndex);
    static void Spawn();
    static void DestroyAll();

    // --- per-frame update ---
    static void ResetRuntimeState(PLAYER* player);
    static void StartRumble(int32_t channel, float strength, float riseTime, float fallTime);
    static void UpdateRumble(PLAYER* player);
    static void UpdateTalk(PLAYER* player);
    static void UpdateEyeHeight(PLAYER* player, float dt);
    static void UpdateRespawnTint(PLAYER* player, float dt);
    static void StartRespawnTint(PLAYER* player);
    static void UpdateLookAt(PLAYER* player, float dt);
    static void UpdateViewPoint(PLAYER* player);

    // --- states, death and scripted moves ---
    static void SetMoveState(int32_t state);
    static void Die(int32_t variant);
    static void Kill();
    static void RunTo(const VEC3& point);
    static void WalkTo(const VEC3& point);
    static void TurnInPlace(const VEC3& point, int32_t snap);
    static void AnimMoveTo(PLAYER* player, int32_t animation);
    static void ReturnToIdleAnim(PLAYER* player);
    static void DeadState(PLAYER* player, float dt);
    static void ScriptedState(PLAYER* player, float dt);

    // --- damage and hits ---
    static int ApplyDamage(float damage);
    static void OnDamage(ENTITY* source, float strength, float damage);
    static void OnHit(PLAYER* player, const VEC3& origin, const VEC3& point, const VEC3& normal, const VEC3& direction,
                      float damage, float blast, int32_t noDamage);
    static void NoteNearMiss(const VEC3& point);
    static void RaiseNearMiss(PLAYER* player);

    // --- queries, pickups and positioning ---
    static int IsDead();
    static int IsAlive();
    static int IsPauseBlocked();
    static int IsCoverActionAllowed();
    static void ResetActionFlags();
    static void LatchButtons();
    static int DetectTap(int32_t slot, int32_t action);
    static int DetectHold(int32_t slot, int32_t action);
    static void SetPosition(float x, float y, float z, float heading);
    // One step of the collision body from the position, which is written back.
    static void MoveBody(PLAYER* player, VEC3* position);
    // The motion block head as creation, respawn and placing leave it.
    static void ResetMotionHead(PLAYER* player);
    static void SetTalkVoice(int32_t voice);
    static int AddHealth(PLAYER* player, float amount);
    static int AddArmour(PLAYER* player, float amount);
    static void CollectPickups(PLAYER* player);
    static void TakeWorldWeapon(PLAYER* player, ENTITY* entity);

    // --- melee, doors, the mounted gun and the WUMO interaction (player_melee.cpp,
    //     player_mounted_gun.cpp, player_wumo.cpp) ---
    static void MeleeInput(PLAYER* player);
    static void StartMelee(PLAYER* player);
    static void UpdateMelee(PLAYER* player);
    static void DoorStep(PLAYER* player, float dt);
    static void ShoveDoor(PLAYER* player);
    static void KickDoor(PLAYER* player);
    // Refused (0) while a throw or a blow runs, or when the gun's weapon cannot be made.
    static int MountGun(PLAYER* player, FURNITURE* gun);
    static void MountedGunState(PLAYER* player, float dt);
    static void LeaveState8(PLAYER* player);
    static void UpdateWumo(PLAYER* player);
    static void StartWumo(PLAYER* player);
    static void EndWumoBlock(PLAYER* player);
    // The point lies below the entity by less than 1.5 and within the squared radius across.
    static int IsNearPoint(ENTITY* entity, const VEC3& point, float radiusSquared);
    // The same, answered only while the hit effects' level is at least 2.0.
    static int IsNearPointWhenHit(ENTITY* entity, const VEC3& point, float radiusSquared);
    // The far variant's shots: 1 on the frame a shot is due (the trigger code asks it).
    static int WumoShotDue(PLAYER* player);

    // The model's world position (the same as both position getters); a player without a model
    // keeps the point it was last put at.
    VEC3 ModelPosition() const;
    void SetModelPosition(const VEC3& at);

    // --- start values ---
    float healthStart = 1.0f;
    float armourStart = 1.0f;
    int32_t crouchStart = 0;
    int32_t startSection = 0;
    // --- time ---
    float stepTime = 0.0f;
    float frameTime = 0.0f;
    // --- aim and slow motion ---
    TARGET target = {};
    SLOWMOTION slowMotion = {};
    // --- HUD ---
    void* decalHolder = nullptr;
    // --- scripted move ---
    VEC3 moveStart = {};
    float moveStartHeading = 0.0f;
    VEC3 moveTarget = {};
    float moveTargetHeading = 0.0f;
    int32_t moveMode = PLAYER_MOVE_NONE;
    int32_t movePhase = 0;
    // --- position and eye height ---
    VEC3 placedPosition = {};  // where the model was last put
    VEC3 previousPosition = {};
    float eyeBaseHeight = 0.0f;
    float eyeFollowedHeight = 0.0f;
    float eyePreviousSmoothed = 0.0f;
    float eyeSmoothed = 0.0f;
    VEC3 startPosition = {};
    VEC3 restartPosition = {};
    float timeSinceSpawn = 0.0f;
    float deathDelay = 0.0f;
    // --- motion block head: 0.5, -10000.0, 0, 0, 0, -1 ---
    float motionHead[6] = {};
    float rootTime = 0.0f;
    // --- states ---
    PLAYER_STATE_FUNCTION stateFunctions[PLAYER_STATE_COUNT] = {};
    PLAYER_STATE_FUNCTION currentState = nullptr;
    int32_t spawned = 0;
    MATRIX headingMatrix = {};
    // --- eye ---
    VEC3 eyeOverride = {};
    int32_t eyeOverrideSet = 0;
    VEC3 eyePoint = {};
    float eyeHeading = 0.0f;
    VEC3 eyeKept = {};  // the eye point of the last frame outside cover sub-states 10 and 13
    // --- tuning and weapons ---
    float killRackMultiplier = 1.0f;
    int32_t mountedGun = 0;
    // --- rumble ---
    PLAYER_RUMBLE rumble[2] = {};
    // --- model ---
    int32_t modelIndex = -1;
    const CHARS_MODEL* modelRecord = nullptr;
    // --- body ---
    MOTIONBODY body;
    uint32_t bodyFlags = 0;  // bit 0: alive
    int32_t motionAnswer = 0;
    VEC3 hitOrigin = {};
    VEC3 hitPoint = {};
    VEC3 hitDirection = {};
    VEC3 hitNormal = {};  // the contact normal of the last body-part hit of HitTest
    float collisionRadius = 0.4f;
    // --- animation ---
    PLAYERANIM anim;       // the body: the base animation with the upper-body layers over it
    RAGDOLL ragdoll = {};  // the body's ragdoll after death
    float heading = 0.0f;
    float rootHeightOffset = 0.0f;
    // --- vital ---
    uint32_t playerFlags = 0;
    float health = 0.0f;
    float armour = 0.0f;
    float timeSinceDamage = 0.0f;
    // --- UI ---
    uint32_t hudPageId = 0;
    INVENTORY* inventory = nullptr;
    // --- flags of set-up ---
    int32_t modelGiven = 0;
    int32_t positionGiven = 0;
    int32_t angleGiven = 0;
    // --- water ---
    float waterLevel = 0.0f;
    int32_t inWater = 0;
    int32_t onMovingSurface = 0;
    // --- motion ---
    VEC3 velocity = {};
    // --- death ---
    float timeSinceDeath = 0.0f;
    // --- voice ---
    int32_t talkVoice = -1;
    int32_t talking = 0;
    float talkLevel = 0.0f;
    float jawRate = 0.0f;
    uint32_t voiceLevel = 0;
    // --- weapons ---
    int32_t weaponSlots = 2;
    int32_t holstered = 1;
    // --- state ---
    int32_t stateWord = PLAYER_STATE_NORMAL;
    uint16_t stance = PLAYER_NO_STANCE;
    uint16_t previousStance = PLAYER_NO_STANCE;
    // --- cover ---
    uint32_t coverFlags = 0;
    float coverUnstickTime = 0.1f;
    float coverUnstickDist = 0.8f;
    // --- animation and controls ---
    uint16_t idleAnimation = PLAYER_ANIM_IDLE;
    int32_t padIndex = 0;
    // --- head ---
    BONECTRL boneControl = {};
    float boneControlAngle = 50.0f;
    float lookValues[2] = {};
    float lookHoldTime = 0.0f;
    uint32_t lookTargetId = 0;
    float lookAngles[2] = {};
    // --- per-frame bookkeeping of the update ---
    float clockTimer = 0.0f;  // grows by the frame time, kept in 0..1000
    PLAYER_RESPAWN_TINT respawnTint = {};
    // --- weapon state machine ---
    int32_t weaponState = PLAYER_WEAPON_IDLE;
    int32_t weaponPhase = 0;
    uint32_t triggerFlags = 0;
    int32_t triggerNote = 0;
    int32_t throwPhase = 0;
    int32_t throwHoldWord = 0;
    int32_t crouched = 0;
    int32_t aimView = 0;
    float aimScale = 1.0f;
    // --- action dispatch ---
    int32_t dispatchLock = 0;
    int32_t inputLock = 0;
    int32_t moveLock = 0;
    int32_t armedStance = 0;
    // --- locomotion ---
    float idleTime = 0.0f;
    // --- damage ---
    uint32_t nearMissCount = 0;
    uint32_t nearMissPrevious = 0;
    float nearMissTimer = 0.0f;
    // --- checkpoints ---
    int32_t checkpointNote = 0;
    // --- melee (blows and doors) ---
    int32_t meleeState = PLAYER_MELEE_NONE;
    int32_t meleeKind = 0;
    int32_t blowOpen = 0;
    int32_t blowCount = 0;
    int32_t punchSide = 0;
    int32_t blowLanded = 0;
    int32_t swingStage = 0;
    int32_t meleeLatch = 0;
    int32_t stealthNote = 1;  // cleared by a blow on an unaware target
    int32_t pickupNote = 0;   // a blow landed on a pickup
    float doorHoldTime = 0.0f;
    int32_t doorHeld = 0;        // action 54 went down near a door and is still held
    PORTAL* nearDoor = nullptr;  // the door portal the door step chose this frame
    // --- mounted gun (the mounted-gun word is mountedGun above) ---
    FURNITURE* mountedEntity = nullptr;
    uint32_t gunTypeId = 0;  // the manned gun's weapon, taken out of the inventory on leaving
    MATRIX gunMatrix = {};
    VEC3 gunGrip = {};
    VEC3 gunPivot = {};
    VEC3 gunStand = {};
    VEC3 gunBack = {};
    float gunRestHeading = 0.0f;
    float gunYaw = 0.0f;
    float gunTargetYaw = 0.0f;
    float gunPitch = 0.0f;
    float gunTargetPitch = 0.0f;
    float gunYawLimits[2] = {};
    uint32_t gunPreviousType = 0;
    int32_t gunHadWeapon = 0;
    uint32_t gunPreviousDual = 0;
    // --- WUMO interaction ---
    int32_t wumoFinished = 0;
    int32_t wumoStarted = 0;
    int32_t wumoRunning = 0;  // the far variant's shot count 0, 1, 2
    VEC3 wumoTarget = {};
    float wumoRemaining = 0.0f;
    float wumoBlendIn = 0.0f;
    float wumoBlendOut = 0.0f;
    int32_t wumoSpeechStarted = 0;
    int32_t wumoBlendInStarted = 0;
    int32_t wumoBlendOutStarted = 0;
    int32_t wumoFar = 0;
    int32_t wumoBlowPending = 0;
    float wumoProtectionTime = 0.0f;
    float wumoCameraAngles[2] = {};
    VEC3 wumoCameraStart = {};
    VEC3 wumoCameraEnd = {};
    int32_t wumoReady = 0;
    int32_t wumoBlock = 0;
    // --- throw and combat input ---
    int32_t pendingInput[2] = {};
    int32_t combatLatch = 0;
    int32_t tapLatch[2] = {};
    PLAYER_DETECTOR detectors[2] = {};
    // --- pickups ---
    int32_t lastPickupKind = 0;
    int32_t pickedUp = 0;
    int32_t nearItem = 0;
    ENTITY* nearEntity = nullptr;
    const void* nearDefinition = nullptr;
    int32_t useLatch = 0;
    int32_t boxLatch = 0;
    int32_t takeOffer = 0;
    int32_t swapNeeded = 0;
    int32_t swapRefused = 0;
    int32_t roundsTaken = 0;
    float hudFlashTimers[2] = {};
    // --- shots counted for the statistics ---
    int32_t furnitureShots = 0;  // shots that hit furniture
    int32_t missedShots = 0;     // shots that hit no entity
};

// "player1", or null while there is no "Players" manager or no player in it. The pointer is
// looked up once and cached; Register, the destructor and DestroyAll clear the cache.
PLAYER* GAME_getPlayer1();
// Clears the cached pointer.
void GAME_forgetPlayer1();

// Where the manned gun turns about (raised a little) and where its shots leave: the hit effects
// and the NPCs read them.
VEC3 PLAYER_mountedPivot();
VEC3 PLAYER_mountedMuzzle();

namespace HEADBUTT {
// The head blow's animation event: the impact sound and effects, and the offer's hit flag.
void PlayImpact(PLAYER* player);
}  // namespace HEADBUTT

// Whether an entity takes no blows now: the player while its interaction blocks them or for the
// protection time after; nobody else yet. (CHAR is the platform's character type, so the
// character functions keep the CHAR_ prefix.)
bool CHAR_isDamageBlocked(const ENTITY* entity);
