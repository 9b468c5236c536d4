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
#include "game/characters/anim_db.h"
#include "game/characters/bone_control.h"
#include "game/characters/player_anim.h"
#include "game/collision/motion_body.h"
#include "game/common/target.h"
#include "game/effects/decals.h"
#include "game/player/slow_motion.h"
#include "game/ragdoll/ragdoll.h"

struct BulletType;
struct INIFILE_TOKENS;
struct PORTAL;
struct VIEWPORT;
class FURNITURE;
struct INVENTORY;
struct CHARS_MODEL;
class CLinePrimitive;
class FURNITURE;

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
// Placed by the developer's place script: kept from harm for the rest of the run, whatever a
// cutscene's end says.
constexpr uint32_t PLAYER_FLAG_PLACED = 0x4;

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

// A frame window of the weapon's pose animation: played by moving the frame from start to end.
struct PLAYER_WINDOW {
    float start;
    float end;
};

// The prompt words the player sets from what it stands by; the HUD shows the first that holds
// (HudScreen::updatePrompts).
struct PLAYER_PROMPTS {
    uint32_t pickupWeapon = 0;  // the armoury id of the pick-up target in reach, 0 none
    int32_t pickupBlocked = 0;  // the target cannot be taken now
    int32_t notice1 = 0;        // cleared when shown
    int32_t wordA = 0;
    int32_t wordB = 0;
    int32_t wordC = 0;
    int32_t notice2 = 0;  // cleared when shown
    int32_t wordD = 0;
    int32_t context = 0;      // 4 to 7; cleared with its flag after each frame's prompts
    int32_t contextFlag = 0;  // context 7's companion
    int32_t itemLimit = 3;    // what context 4 compares the held item's count against
};

// The per-slot button detectors of the tap and hold tests.
struct PLAYER_DETECTOR {
    int32_t tapPressed;
    float tapHeld;
    int32_t holdPressed;
    float holdHeld;
};

// What a weapon pose set writes into the player: locomotion's animations and turn rates, and
// for the weapon state machine the upper-body poses and the frame windows of every action of
// the weapon in hand 1 (frames of the pose animation).
struct PLAYER_POSE_SET {
    float turnSpeed;
    float quarterTurnRate;  // degrees per second of a quarter turn on the spot
    int32_t locomotion[5];  // entries of the global animation list
    uint16_t poseIds[3];    // the raised, reload and aimed poses; the rest pose is the raised one
    float restFrame;
    PLAYER_WINDOW aim;
    PLAYER_WINDOW raiseToAim;
    PLAYER_WINDOW raise;
    PLAYER_WINDOW alternateRaise;
    PLAYER_WINDOW recoil[5];
    float secondGunFrame;
    float pumpFrames[2];
    PLAYER_WINDOW aimHold;
    PLAYER_WINDOW lower;
    PLAYER_WINDOW reloadStartShot;
    PLAYER_WINDOW reloadStartIdle;
    PLAYER_WINDOW reloadEnd;
    PLAYER_WINDOW shellLoop;
    float loopBackFrame;
    float cartridgeInFrame;
    float reloadSoundFrame;
    PLAYER_WINDOW coverPopUp2;
};

// Stance set fields in the stance table's order.
enum PLAYER_STANCE_ANIM : int32_t {
    PLAYER_STANCE_IDLE,
    PLAYER_STANCE_WALK,
    PLAYER_STANCE_ALT_WALK,
    PLAYER_STANCE_RUN,
    PLAYER_STANCE_BUSY_RUN,
    PLAYER_STANCE_ALT_RUN,
    PLAYER_STANCE_BUSY_BACK,
    PLAYER_STANCE_FURTHER_RUN,
    PLAYER_STANCE_SIDE_A,
    PLAYER_STANCE_SIDE_B,
    PLAYER_STANCE_BACK,
    PLAYER_STANCE_ALT_SIDE_A,
    PLAYER_STANCE_ALT_SIDE_B,
    PLAYER_STANCE_ALT_BACK,
    PLAYER_STANCE_FALLING,
    PLAYER_STANCE_LANDING,
    PLAYER_STANCE_ANIM_COUNT
};

// Stance values.
constexpr uint16_t PLAYER_STANCE_STANDING = 0;
constexpr uint16_t PLAYER_STANCE_WALKING = 2;
constexpr uint16_t PLAYER_STANCE_STRAFING = 3;
constexpr uint16_t PLAYER_STANCE_RUNNING = 4;

// The checkpoint record: 34 words.
constexpr int32_t PLAYER_CHECKPOINT_WORDS = 34;

class PLAYER final : public CELL_ENTITY {
public:
    PLAYER(ENTITY_MANAGER* manager, const char* name, int32_t padIndex);
    ~PLAYER() override;

    // --- the virtual table ---
    void Update(float dt) override;
    void GetPosition(VEC3* out) override;
    void GetSecondPosition(VEC3* out) override;
    float Query() override { return 0.0f; }
    void Render() override;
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
    static void UpdateSuspendedViewPoint(PLAYER* player);

    // --- states, death and scripted moves ---
    static void SetMoveState(int32_t state);
    static void Die(int32_t variant);
    static void Kill();
    static void RunTo(const VEC3& point);
    static void WalkTo(const VEC3& point);
    static void TurnInPlace(const VEC3& point, int32_t snap);
    static void AnimMoveTo(PLAYER* player, int32_t animation);
    static void ReturnToIdleAnim(PLAYER* player);
    // The base slot reset: flags 0x200 (both words), the queue emptied, its cross-fade ended and
    // the wait for the current animation's end dropped; then the animation is queued (weight 1).
    static void ResetBaseSlot(PLAYER* player, int32_t animation, float blend);
    static void DeadState(PLAYER* player, float dt);
    static void ScriptedState(PLAYER* player, float dt);
    // The cutscene's control of the player (state 1): the body stays where the cutscene put it
    // and plays what it asked for.
    static void CutsceneState(PLAYER* player, float dt);

    // --- damage and hits ---
    static int ApplyDamage(float damage);
    static void OnDamage(ENTITY* source, float strength, float damage);
    // A bullet's hit: mass and blast are the bullet type's, and push the ragdoll of a fatal hit.
    static void OnHit(PLAYER* player, const VEC3& origin, const VEC3& point, const VEC3& normal, const VEC3& direction,
                      float damage, float blast, float mass, int32_t noDamage);
    // What a bullet takes off player1: the level's AI player-damage factor (it follows the
    // difficulty) x the bullet's fall-off over the distance flown x the bullet type's damage. No
    // body-part multiplier applies to the player.
    static float BulletDamage(const BulletType& bullet, float travelled, float range);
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
    // The developer's placement (placescript=): player1 stood at x, y on his floor's height,
    // facing the heading with the view behind him, and kept from harm from then on. His
    // checkpoint stays where the level put it.
    static void PlaceForDeveloper(float x, float y, float heading);
    // Why player1 cannot be placed at x, y ("outside every cell of the level", "inside the
    // level's walls"), or null where he can stand.
    static const char* DeveloperPlaceProblem(float x, float y);
    // One step of the collision body from the position, which is written back.
    static void MoveBody(PLAYER* player, VEC3* position);
    // The motion block head as creation, respawn and placing leave it.
    static void ResetMotionHead(PLAYER* player);
    static void SetTalkVoice(int32_t voice);
    static int AddHealth(PLAYER* player, float amount);
    static int AddArmour(PLAYER* player, float amount);
    static void CollectPickups(PLAYER* player);
    // --- script spawn: player1's part handed to a character and taken back ---
    // Clears what player1 was doing (held buttons, hand animations, head control, stance,
    // cover, aim, the special weapon state) and marks it spawned out.
    static void ResetAfterSpawn(PLAYER* player);
    // Puts player1 where the entity stands, in its cell, with its heading and pose, shown.
    static void PlaceAtEntity(PLAYER* player, CELL_ENTITY* entity);
    static void TakeWorldWeapon(PLAYER* player, ENTITY* entity);
    // A cutscene gives the player back: its model on the "World" list again, a weapon in hand 1.
    static void AddToRenderList(PLAYER* player);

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
    // The same, answered only after 2 s without a shot anywhere (the hit effects keep the time).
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
    // The cover marker's own decal record (outside the shared pool, so nothing takes it over);
    // its texture is "ui\\textures\\hud_tgj1", loaded when the player is made.
    DECAL coverMarker = {};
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
    int32_t voice = -1;  // the last of the player's own sounds (PLAYER_playSound), stopped at death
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
    float triggerNoteAge = 0.0f;  // how long the noted pull has waited for the gun (frame time)
    // The weapon on the floor whose rounds did not all fit, until he is no longer near it.
    const ENTITY* toppedUpFrom = nullptr;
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
    // The override word: non-zero lets a bullet that passes close to a gang member without
    // touching a body part still hit it (read only as zero or non-zero; nothing sets it yet).
    int32_t hitOverride = 0;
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
    int32_t wumoVoice = -1;  // the victim's last line as the move says it
    int32_t wumoBlendInStarted = 0;
    int32_t wumoBlendOutStarted = 0;
    int32_t wumoFar = 0;
    int32_t wumoBlowPending = 0;
    float wumoProtectionTime = 0.0f;
    float wumoCameraAngles[2] = {};
    VEC3 wumoCameraStart = {};
    VEC3 wumoCameraEnd = {};
    VEC3 wumoLookPoint = {};  // the target point raised by 0.75: what the move's camera looks at
    // Chosen as the move's view takes over: how far it is turned about his head from its place
    // behind him (degrees), how much further out it stands, and what share of the way from the
    // look point to him it looks.
    float wumoEyeTurn = 0.0f;
    float wumoEyeArm = 1.0f;
    float wumoLookToward = 0.0f;
    // While the move's camera shows the main view: what it had before.
    int32_t wumoViewShown = 0;
    uint32_t wumoCameraWasEnabled = 0;
    VIEWPORT* wumoCameraPreviousView = nullptr;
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
    // Which body bone the next line test to a box [0] or a weapon [1] starts from.
    int32_t pickupBoneTurn[2] = {};
    // --- aim control, arm aiming, aim view and cover (player_target, player_aim,
    //     player_aim_view, player_cover) ---
    static void EnterCover(PLAYER* player);
    // Leaves the wall: the stand-up (sub-state 22) plays, and the normal state takes over once it
    // has; the state the caller is switching to is not used.
    static void LeaveCover(PLAYER* player, int32_t state);
    static void UpdateCover(PLAYER* player, float dt);
    // Looks for a wall point in front of the aim (every frame outside cover, and on entry).
    static void TestCoverAvailable(PLAYER* player, float dt);
    // One line probe of the cover code (modes 0 and 1; any other mode ends the program). 1 on a
    // hit with its point and normal; with setHeading the wall heading follows the normal.
    static int ProbeWall(PLAYER* player, const VEC3& start, const VEC3& direction, float length, int mode,
                         int setHeading, VEC3* point, VEC3* normal);
    // The side probe of the cover code: 0 no wall, 1 or 2 wall (low, upper probe), 3 end of wall.
    static int ProbeCoverSide(PLAYER* player, int mode, float dt);
    // Keeps the player 0.45 from the wall point while he stands off it by more than 0.08.
    static void HoldWallDistance(PLAYER* player, const VEC3& wall, float dt);
    // The movement input's cover button: releasing it clears the latch; a press while the aim
    // is enabled enters cover where a wall is available (latch clear, not in water or on a
    // moving surface) and answers true, taken or not: the movement input ends there.
    static bool CoverButton(PLAYER* player);
    // The cover marker as one orange quad whose alpha follows the availability timer.
    // Answers the alpha asked for, 0 when nothing is drawn.
    static int DrawCoverMarker(PLAYER* player);
    static float CoverMarkerAlpha(float timer);
    static int32_t CoverSubState(const PLAYER* player);
    static void UpdateAimTarget(PLAYER* player, int32_t force);
    static void ComputeAimAngles(PLAYER* player, float* horizontal, float* pitch);
    // Degrees between the line from his gun arm's shoulder to the held gun and the line from the
    // shoulder to the shot's target; -1 without a skeleton or while the arms are not aiming.
    static float MuzzleOffAim(PLAYER* player);
    // Degrees between the barrel of the gun in hand 1 as it is drawn (its model's matrix) and the
    // line from the gun to the point under the crosshair; -1 when no gun model is drawn.
    static float DrawnGunOffAim(PLAYER* player);
    // The arm pitches (and the turns of one-handed arms); -1.0 for a pitch lets that arm's pitch
    // and turn fade.
    static void SetAimAngles(PLAYER* player, float a, float b, float turnA = 0.0f, float turnB = 0.0f);
    // While the arms are held raised after a shot (the gun returned, states 10 and 23), keeps a
    // one-handed gun arm on the point under the crosshair; 0 when it does not apply, and the
    // arms fade as given.
    static int HoldArmsOnAim(PLAYER* player);
    static float GetAimTargetAngle(PLAYER* player, float heading);
    // The heading the aim's angles are counted from: the body's back (see the definition).
    static float AimBaseHeading(const PLAYER* player);
    static void SetAimTargetAngle(PLAYER* player, float angle);
    static float GetCameraAimHeading(PLAYER* player, VEC3* direction);
    static void AimAtHeading(PLAYER* player, float heading);
    static void UpdateBodyLean(PLAYER* player, float x, float y, float factor);
    static void UpdateAimTilt(PLAYER* player);
    static void UpdateAimBend(PLAYER* player);
    // Turns an arm chain (upper arm, forearm, hand) by a yaw and a pitch; 0 and the chain
    // untouched when a bone matrix cannot be inverted.
    static int TwistArm(float first, float second, MATRIX* m1, MATRIX* m2, MATRIX* m3);
    static void ChooseSideTurn(PLAYER* player, float angle);
    static void UpdateAimView(PLAYER* player, int32_t input);
    static void ResetAim(PLAYER* player);
    static void EnterScopeView(PLAYER* player);
    static void LeaveScopeView(PLAYER* player);
    static float GetRaiseValue(PLAYER* player);
    // The aim enable word of the player's aim record (TARGET::aimEnable): 1 while set.
    static int IsAimEnabled(const PLAYER* player);
    static void SetAimEnable(PLAYER* player, int on);
    // The base animation's own upper-body twist (degrees): the first of its slot's values.
    static float BaseAnimationTwist(const PLAYER* player);
    // The crosshair's render state for the current weapon (also clears and sets the low-ammo word).
    static int CrosshairRenderState(PLAYER* player);

    // Aim control: what the aim step reads of the player.
    float kickStrength = 0.0f;
    VEC3 kickVector = {};
    float crosshairPulseStep = 0.0f;
    int32_t lowAmmo = 0;
    PLAYER_PROMPTS prompts;
    float mountedGunHeading = 0.0f;
    float mountedGunTurn = 0.0f;
    float coverHeading = 0.0f;      // the wall heading the player settled on
    float aimHeading = 0.0f;        // copied from the cover heading while covering
    float coverViewLimits[2] = {};  // degrees either side of the view away from the wall
    // Arm aiming.
    int32_t aimResume = 0;
    int32_t aimInput = 0;
    int32_t aimViewPhase = 0;
    float aimViewTime = 0.0f;
    VEC3 aimCameraOffset = {};
    int32_t scopeView = 0;
    float aimScreen[4] = {};  // the crosshair's two screen offsets and two more screen words
    VEC3 shotOrigin = {};
    VEC3 shotTarget = {};
    VEC3 shotDirection = {};
    float aimTargetAngle = HEADING_NONE;
    float aimTargetDifference = HEADING_NONE;
    float aimOffset = 0.0f;
    float armPitch[2] = {};
    // Each gun arm's turn about the vertical towards the aim (degrees, counter-clockwise seen from
    // above), and its shoulder-to-hand line as the animation posed it before the bend (skeleton
    // space, zero until first posed): the aim's bend is measured from that line.
    float armTurn[2] = {};
    VEC3 armPosed[2] = {};
    // How far a one-handed gun's arms are laid on the shot target, 1 after an aim step, fading as
    // the pitches do: each frame's bend lays them from the pose the animation has just given (a
    // lean's first frame poses him anew, and the arms lowering pose them down), so a bend measured
    // from one pose is never put on another.
    float armAimWeight = 0.0f;
    float armTiltTarget = 0.0f;
    float armTilt = 0.0f;
    float twistWanted = 0.0f;
    float twistGoal = 0.0f;
    float twistFollower = 0.0f;
    float animationTwist = 0.0f;
    float bodyLean = 0.0f;
    float bodyLeanPrevious = 0.0f;
    float bodyLeanHeading = HEADING_NONE;
    float idleTurnOffset = 0.0f;
    int32_t sideTurn = 0;     // 1 after a right turn, -1 after a left one
    int32_t turnStarted = 0;  // the turn on the spot asked for: +-90 or 180
    float aimPostureTimer = 0.0f;
    int32_t aimPosture = 0;
    // Cover.
    int32_t coverAvailable = 0;
    float coverTimer = 0.0f;
    VEC3 wallPoint = {};
    VEC3 wallNormal = {};
    float wallHeading = 0.0f;
    float wallHeadingTested = HEADING_NONE;  // the wall heading of the previous availability test
    VEC3 probeOrigin = {};
    VEC3 approachDirection = {};
    float approachTimer = 0.0f;
    uint8_t coverSide = 2;
    float unstickTimer = 0.0f;
    float coverHeight = 0.75f;
    float coverRates[2] = {0.72f, 0.72f};
    float approachLengths[4] = {};
    float approachSpeed = 0.0f;
    float approachDeceleration = 0.0f;
    float approachTurnRate = 0.0f;
    float runFactor = 0.0f;
    float standFactor = 0.22f;
    float moveX = 0.0f, moveY = 0.0f, moveX2 = 0.0f, moveY2 = 0.0f, moveSum = 0.0f;
    int32_t coverLatch = 0;
    float wallTimer = 0.0f;
    // The way the body faces along the wall, from its heading: 90, 180 or 270 in cover, 0 out of
    // it. The aim target angle is counted from it.
    float facingAngle = 0.0f;
    int8_t coverVotes[5] = {};
    int32_t coverVoteIndex = 0;
    float coverLean = 0.0f;  // the smoothed lean value added to the stand factor
    float coverLeanTarget = 0.0f;
    int32_t coverPlaying = -1;   // the cover animation started last (tests read it)
    float coverAnimLeft = 0.0f;  // what is left of the animation a sub-state waits for
    uint8_t coverByte = 0;       // bit 5 of the cover flags, copied out every frame
    uint8_t leanClickNoted = 0;  // a click leant out this frame: its gun is noted once drawn
    // --- weapon use: the state machine, trigger and shots, throw and combat input ---
    // (player_weapon_states.cpp, player_trigger.cpp, player_combat_input.cpp)
    static void UpdateCombat(PLAYER* player, float dt);
    static void SetWeaponState(PLAYER* player, int32_t state, int enter);
    static void RequestPose(PLAYER* player, int32_t kind, float blend);
    static void SetLayerFrame(PLAYER* player, float frame);
    static void PlayWindow(PLAYER* player, const PLAYER_WINDOW& window);
    static int PlayWindowOwnTimer(PLAYER* player, float length, int restart, const PLAYER_WINDOW& window);
    static float WindowTime(const PLAYER_WINDOW& window, float rate);
    static void UpdateAccuracy(PLAYER* player, float dt);
    static void UpdateWeaponView(PLAYER* player);
    static void UpdateWeaponChoice(PLAYER* player);
    static void UpdateAimPosture(PLAYER* player);
    static void HoldArmsReady(PLAYER* player);
    static void ReArm(PLAYER* player);
    static void ChooseDrawSet(PLAYER* player);
    static void DropWeapons(PLAYER* player, int32_t mode);
    static void HolsterBoth(PLAYER* player);
    static void CoverFire(PLAYER* player, int32_t from);
    static int IsMainWeaponFixedTwoHanded(PLAYER* player);
    static int IsHoldingSniper(PLAYER* player);
    static int IsHoldingShotgun(PLAYER* player);
    static int ReadTrigger(PLAYER* player);
    static void PrepareShot(PLAYER* player);
    static int GetMuzzlePoint(PLAYER* player, VEC3* out);
    static int FireHand(PLAYER* player, int32_t hand);
    static void Throw(PLAYER* player, float dt);
    static void CombatInputStep(PLAYER* player);
    static int ReadUseInput(PLAYER* player);
    static void StartThrow(PLAYER* player);
    // A throw asked for and not yet launched goes no further: the throwable stays in its slot.
    static void CallOffThrow(PLAYER* player);
    static void RequestFire(PLAYER* player);
    static void LookStep(PLAYER* player);
    static void EndLookIfAligned(PLAYER* player);
    static int CanReload(PLAYER* player);
    static float SetupTurn(PLAYER* player, float heading);
    // The idle turn: an aim offset held beyond a quarter turn either side (0.65 s after a turn on
    // the spot, 0.35 s otherwise) turns the standing player on the spot towards it.
    static void IdleTurnStep(PLAYER* player);
    // A shot taken from cover: the arms take up the aim and hold it as out of cover.
    static void CoverFireStep(PLAYER* player);
    static uint32_t UpdateNearMissCount(PLAYER* player);
    static void UpdateAimOffset(PLAYER* player);
    // The pair of aim poses the aim offset lies between and the weight of the first: ahead and to
    // the right (up to 180 degrees) poses A and B, to the left C and A, where A, B and C are the
    // weapon pose set's three poses. Run by the aim offset step after the offset has turned.
    static void ChooseAimPoses(PLAYER* player);
    static int IsArmsRaised(PLAYER* player);
    // The same answer without touching the aim posture's timer.
    static int AreArmsRaised(const PLAYER* player);
    static int IsAimHold(PLAYER* player);
    static void AttachThrowEffect(FURNITURE* held);

    MORPHBLEND poseMask = {};  // the upper-body layer's mask, moving towards the requested pose
    PLAYER_WINDOW recoilCurrent = {}, reloadStartCurrent = {}, reloadEndCurrent = {}, coverPopUp = {};
    PLAYER_WINDOW throwWindow = {};
    float throwReleaseFrame = 0.0f, throwTakeFrame = 0.0f, throwSoundFrame = 0.0f;
    int32_t weaponReady = 1;
    int32_t refireWindow = 0;
    float continuousFireTime = 0.0f;
    int32_t poseKind = 0, poseRequested = 0, posePending = 0;
    int32_t raiseFromRest = 0;
    int32_t postureActive = 0;
    int32_t throwMode = 1;
    int32_t throwSoundPlayed = 0;
    int32_t pumpCueDone[2] = {};
    int32_t recoilVariant = 0;
    float weaponTimer = 0.0f, weaponTimerLength = 0.0f;
    float ownTimer = 0.0f, ownTimerLength = 0.0f;
    float layerFrame = 0.0f;
    uint16_t layerPair[2] = {};
    float carriedTime = 0.0f;
    int32_t weaponAnimating = 0;
    int32_t reloadRequest = 0;
    int32_t shellInHand = 0;
    int32_t reloadSoundPlayed = 0;
    int32_t autoReload = 1;
    int32_t autoSwitch = 0;
    int32_t armAction = 0;
    // The accuracy spread and sway.
    float spread = 0.0f, spreadRecovery = 0.0f;
    float spreadIncrease = 0.0f, spreadCap = 0.0f, spreadRecoveryRate = 0.0f;
    float swayScale[2] = {}, sway[3] = {};
    // The trigger and the shot.
    int32_t triggerReleased = 0;
    int32_t fireAgain = 0;
    VEC3 shotTraceDirection = {};
    int32_t shotTraceCount = 0, shotTracePending = 0;
    int32_t lastHandFired = 0;
    float shotPulse = 0.0f;  // the crosshair's pulse after a shot
    int32_t shotCount = 0;
    // The throw.
    int32_t throwReleased = 0;
    float throwCharge = 0.0f;
    int32_t throwWord = 0;
    int32_t releaseNeeded = 0;
    VEC3 throwVelocity = {};  // of the last throw released
    // Combat input, the look and the aim offset.
    float combatTime = 0.0f;
    uint32_t lookFlags = 0;  // bit 0 look active, bit 1 its companion, bit 2 turn direction mode
    float lookHeading = HEADING_NONE, lookRate = 0.0f;
    float aimOffsetPrevious = 0.0f;
    // The aim poses' pair (global animation list entries, 0 none) and the first one's weight.
    int32_t aimPosePair[2] = {};
    float aimPoseFactor = 1.0f;
    float aimTilt = 0.0f;
    uint32_t settleCount = 0;
    float idleTurnTimer = 0.0f;
    float idleTurnWait = 0.0f;  // how long the aim offset has stayed past the idle turn's limit
    float turnOffset = 0.0f, turnHeading = 0.0f, turnAngle = 0.0f, turnSpeedFactor = 1.0f;
    int32_t firingEnabled = 1;
    int32_t specialPosition = 0;
    int32_t firePending = 0;

    // --- shots counted for the statistics ---
    int32_t furnitureShots = 0;  // shots that hit furniture
    int32_t missedShots = 0;     // shots that hit no entity

    // ==== locomotion, dispatch, pose sets, water and checkpoints ====
    // (player_dispatch.cpp, player_locomotion.cpp, player_falls.cpp, player_pose_sets.cpp,
    // player_water.cpp, player_checkpoint.cpp)
    // The dispatch of the normal state, of the scripted state's reduced move mode, and the stick,
    // crouch and cover-entry input both run.
    static void NormalState(PLAYER* player, float dt);
    static void ReducedDispatch(PLAYER* player);
    static void MovementInput(PLAYER* player);
    // The scripted state's stick-driven move (combat turned off by a script): the stick walks and
    // runs the player, nothing else of the dispatch runs.
    static void ScriptedStickStep(PLAYER* player);
    // Whether the base slot plays one of the turns on the spot, settled (not blending into it).
    static bool TurnOnTheSpotRuns(const PLAYER* player);
    // The gait of this frame from the stick.
    static void LocomotionStep(PLAYER* player, float x, float y);
    static int RunStep(PLAYER* player, float dt);
    static int WalkStep(PLAYER* player, float dt);
    static int StrafeStep(PLAYER* player, float dt);
    static void ResetStance(PLAYER* player);
    static void StandingStep(PLAYER* player);
    static void SetStance(PLAYER* player, uint16_t value);
    static void ToggleCrouch(PLAYER* player);
    static void BodyTurn(PLAYER* player, float x, float y);
    // right: 1 turns the positive way, 0 the negative way; angle 90 or 180.
    static void TurnOnTheSpot(PLAYER* player, float angle, int right);
    static void FallStep(PLAYER* player, float dt);
    // 1 when the fall or the landing takes the frame.
    static int FallAnimationStep(PLAYER* player, float dt);
    static void UpdateCameraHeight(PLAYER* player, float dt);
    // One step of the camera offsets' damped spring (stiffness 6): v towards the target.
    static float CameraOffsetSpring(float v, float target, float dt);
    // What the camera following the player looks at: the eye above the feet at the camera height
    // the step above springs.
    static VEC3 CameraAnchor(const PLAYER* player);
    static void SlowMotionTrigger(PLAYER* player);
    // The base slot's current controller time (else the incoming one's), 0 with neither.
    static float BaseTime(PLAYER* player);
    // Pose sets.
    static void ChoosePoseSet(PLAYER* player, int32_t mode);
    static void ChoosePoseSetByStance(PLAYER* player);
    static void PlayLocomotion(PLAYER* player, int32_t index, float blend);
    static void RefreshLocomotion(PLAYER* player);
    static void ApplyStanceTable(PLAYER* player, const uint16_t* table);
    static void CrouchedStanceSet(PLAYER* player);
    static void StandingStanceSet(PLAYER* player);
    static void ResetStanceAngle(PLAYER* player);
    static void ChooseIdle(PLAYER* player);
    static void SetHoldMode(PLAYER* player, int32_t mode);
    // Water.
    static void UpdateWater(PLAYER* player);
    static float GetWaterLevel();
    // Checkpoints: the record is the game's 34 words (PLAYER_CHECKPOINT_WORDS).
    static void UpdateSectionCheckpoint(uint32_t* record, int32_t section, float dt);
    static void SaveCheckpoint(uint32_t* record);
    static int ApplyCheckpoint(uint32_t* record);
    static void ResetInventory(PLAYER* player);
    // The gait, fall and animation-set state a level start begins from.
    static void ResetLocomotion(PLAYER* player);

    // --- stick and gait ---
    float stickHeading = 0.0f;
    float stickMagnitude = 0.0f;
    float stanceTimers[8] = {};
    float gaitBlend = 0.0f;
    float turnRate = 0.0f;
    float turnInput[2] = {};
    float turnTargetHeading = 0.0f;
    float turnFactor = 1.0f;
    float motionBlend = 0.0f;  // above 0.5 the walk and the body turn hold back
    float walkTimeScale = 1.0f;
    int32_t moveTargetWord = 0;
    int32_t scriptedControl = 0;
    int32_t weaponLowered = 0;
    int32_t stanceAngle = 0;
    int32_t previousStanceAngle = 0;
    // --- standing and fidgets ---
    int32_t fidgetMoved = 0;
    VEC3 fidgetSavedPosition = {};
    uint32_t nearMissLooked = 0;  // the near-miss count at the last look of the standing step
    // --- falls ---
    int32_t groundMode = 0;
    float footOffset = 0.0f;
    float fallTime = 0.0f;
    VEC3 lastSafePosition = {};
    int32_t lastSafeKnown = 0;
    float verticalSpeed = 0.0f;
    int32_t falling = 0;
    int32_t wasFalling = 0;
    float fallDepth = 0.0f;
    int32_t fallAnimStarted = 0;
    int32_t landingState = 0;
    float landingSpeed = 1.0f;
    // --- camera height spring ---
    float cameraLean = 0.0f;
    float cameraHeight = 0.0f;
    // In cover the lean above springs towards the sideways offset of the sub-state's preset, and
    // the look-at drops by its vertical offset.
    float coverCameraVertical = 0.0f;
    float eyeHeight = 1.6f;
    // --- stance animation set (ids in the stance table's order; the idle is idleAnimation) ---
    uint16_t stanceAnims[16] = {};
    float walkLength = 0.0f;
    float runLength = 0.0f;
    uint16_t fidgets[3] = {35, 36, 37};
    // --- weapon pose set ---
    PLAYER_POSE_SET poseSet = {};
    int32_t setMode = 0;
    float cameraValue = 0.0f;
    int32_t locomotionIndex = -1;
    int32_t locomotionAnimation = -1;
    float locomotionBlend = 0.0f;
    // --- hold mode and the cover slots ---
    int32_t holdMode = -1;
    uint16_t coverPairs[7][2] = {};
    uint16_t coverSingles[37] = {};
    // --- water ---
    uint32_t rippleEffect = 0;  // the ripple's particle effect (its handle), 0 none
    MATRIX rippleLocal = {};
    MATRIX rippleWorld = {};
};

// "player1", or null while there is no "Players" manager or no player in it. The pointer is
// looked up once and cached; Register, the destructor and DestroyAll clear the cache.
PLAYER* GAME_getPlayer1();
// Clears the cached pointer.
void GAME_forgetPlayer1();

namespace HEADBUTT {
// The head blow's animation event: the impact sound and effects, and the offer's hit flag.
void PlayImpact(PLAYER* player);
}  // namespace HEADBUTT

// Whether an entity takes no blows now: the player while its interaction blocks them or for the
// protection time after; nobody else yet. (CHAR is the platform's character type, so the
// character functions keep the CHAR_ prefix.)
bool CHAR_isDamageBlocked(const ENTITY* entity);
