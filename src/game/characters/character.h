// CHARACTER: the world entity of every person of a level (placed NPCs, a monster generator's
// copies, and the one that stands for the player). It owns the person's animation object, its
// motion body, its five-slot inventory, its NPC brain, its health and its two flag words.
//
// The brain record lives here because it is embedded in the character; its behaviour belongs to
// the NPC code.
//
// Game thread (NPCs are also built on the level loader thread, under the level lock).
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/cells/cell_entity.h"
#include "game/characters/bone_control.h"
#include "game/collision/motion_body.h"
#include "game/entities/entity_group.h"
#include "game/nav/navigation.h"
#include "game/npc/npc_board.h"
#include "game/weapons/inventory.h"

class CLinePrimitive;
struct CONTACT;

class CHARACTER;
class CHARANIM;
class CORPSE;
struct BulletType;
class PLAYER;
class NPC_STATE;
class PARTICLESYS;
struct NAVNODE;
struct NPC_CHARGE;
struct NPC_DEFINITION;
class WeaponInstance;

constexpr const char* NPCS_MANAGER_NAME = "NPCS";

// --- flags ---------------------------------------------------------------------------------
constexpr uint32_t CHARACTER_FLAG_ACTIVE = 0x1;  // enabled: updated, hit and drawn
constexpr uint32_t CHARACTER_FLAG_DEAD = 0x2;
constexpr uint32_t CHARACTER_FLAG_BURNING = 0x4;
constexpr uint32_t CHARACTER_FLAG_GLOBAL = 0x8;  // in the level's global entity list while enabled
constexpr uint32_t CHARACTER_FLAG_SUPPORTED_START = 0x10;
constexpr uint32_t CHARACTER_FLAG_RECORD_8 = 0x20;
constexpr uint32_t CHARACTER_FLAG_INVULNERABLE = 0x40;
constexpr uint32_t CHARACTER_FLAG_FIREPROOF = 0x80;
constexpr uint32_t CHARACTER_FLAG_WATER_RISE = 0x100;  // kept at the water level while in water
constexpr uint32_t CHARACTER_FLAG_STILL_A = 0x200;     // does not move
constexpr uint32_t CHARACTER_FLAG_KEEP_HEIGHT = 0x400;
constexpr uint32_t CHARACTER_FLAG_FEMALE = 0x800;
constexpr uint32_t CHARACTER_FLAG_RECORD_8000 = 0x1000;
constexpr uint32_t CHARACTER_FLAG_RUNS = 0x2000;  // may run along routes
constexpr uint32_t CHARACTER_FLAG_PLAYER = 0x4000;
constexpr uint32_t CHARACTER_FLAG_STILL_B = 0x8000;  // does not move
constexpr uint32_t CHARACTER_FLAG_MODEL_SETUP = 0x10000;
constexpr uint32_t CHARACTER_FLAG_KEEPS_WEAPON = 0x20000;  // drops no weapon at death
constexpr uint32_t CHARACTER_FLAG_LOST = 0x40000;          // dies without a corpse
constexpr uint32_t CHARACTER_FLAG_RECORD_40 = 0x80000;
constexpr uint32_t CHARACTER_FLAG_DEATH_PUSH = 0x100000;
constexpr uint32_t CHARACTER_FLAG_IDLE_SET = 0x200000;
constexpr uint32_t CHARACTER_FLAG_RECORD_80 = 0x400000;
constexpr uint32_t CHARACTER_FLAG_POSE_RIFLE = 0x800000;
constexpr uint32_t CHARACTER_FLAG_POSE_HEAVY = 0x1000000;
constexpr uint32_t CHARACTER_FLAG_POSE_PISTOL = 0x2000000;
constexpr uint32_t CHARACTER_FLAG_POSE_LAUNCHER = 0x4000000;
constexpr uint32_t CHARACTER_FLAG_MELEE = 0x8000000;
constexpr uint32_t CHARACTER_FLAG_KNIFE = 0x10000000;
constexpr uint32_t CHARACTER_FLAG_EXTRA_THROWABLE = 0x20000000;
constexpr uint32_t CHARACTER_FLAG_HEAD_A = 0x40000000;
constexpr uint32_t CHARACTER_FLAG_HEAD_B = 0x80000000;
constexpr uint32_t CHARACTER_FLAG_POSE_MASK = 0x1F800000;  // every weapon pose bit

// --- flags2 --------------------------------------------------------------------------------
constexpr uint32_t CHARACTER_FLAG2_RECORD_100 = 0x1;
constexpr uint32_t CHARACTER_FLAG2_ALT_BODY = 0x2;
constexpr uint32_t CHARACTER_FLAG2_FALLING = 0x4;
constexpr uint32_t CHARACTER_FLAG2_IN_WATER = 0x8;
constexpr uint32_t CHARACTER_FLAG2_NO_CONTACT = 0x10;
constexpr uint32_t CHARACTER_FLAG2_CONTACT_1 = 0x20;
constexpr uint32_t CHARACTER_FLAG2_CONTACT_3 = 0x40;
constexpr uint32_t CHARACTER_FLAG2_CONTACT_MASK = 0x7C;  // the bits the motion step rewrites
constexpr uint32_t CHARACTER_FLAG2_NO_HEAD_KILL = 0x80;
constexpr uint32_t CHARACTER_FLAG2_GROUP_BOSS = 0x100;
constexpr uint32_t CHARACTER_FLAG2_GUARD = 0x200;
constexpr uint32_t CHARACTER_FLAG2_STANCE_SET = 0x400;
constexpr uint32_t CHARACTER_FLAG2_RUNNING = 0x800;
constexpr uint32_t CHARACTER_FLAG2_STANCE_MASK = 0xF000;
constexpr uint32_t CHARACTER_FLAG2_NO_FALL = 0x10000;
constexpr uint32_t CHARACTER_FLAG2_NO_FLINCH = 0x20000;
constexpr uint32_t CHARACTER_FLAG2_KILLED_BODY = 0x40000;
constexpr uint32_t CHARACTER_FLAG2_KILLED_HEAD = 0x80000;
constexpr uint32_t CHARACTER_FLAG2_KILLED_BODY_INSTA = 0x800000;
constexpr uint32_t CHARACTER_FLAG2_KILLED_HEAD_INSTA = 0x1000000;
constexpr uint32_t CHARACTER_FLAG2_KILLED_UNOWNED = 0x2000000;
constexpr uint32_t CHARACTER_FLAG2_HUD_METER = 0x4000000;
constexpr uint32_t CHARACTER_FLAG2_KILLS_PLAYER = 0x8000000;
constexpr uint32_t CHARACTER_FLAG2_RECORD_40000 = 0x20000000;

// Body parts a ray hit reports.
constexpr int32_t CHARACTER_PART_TORSO = 1;
constexpr int32_t CHARACTER_PART_HEAD = 10;

// A target age at or above this means no target.
constexpr float NPC_NO_TARGET_AGE = 99999.0f;

// --- the NPC brain record -----------------------------------------------------------------

struct NPC_PERCEPTION {
    uint32_t seenBits;
    uint32_t previousSeenBits;
    uint32_t accumulatedSeenBits;
    uint32_t turnTicket;
    int32_t boneCycle;
    PLAYER* player1Seen;
    float player1DistanceSquared;
    float player1Bearing;
    uint32_t enemyNameId;
    float enemyDistanceSquared;
    uint32_t enemyExtra;
    // Whether any look of this life has seen player1, and the game time of the last that did:
    // a guard fires only at a player he has seen, and stays aware of him between the looks that
    // happen to miss him in a fight.
    bool player1EverSeen;
    float player1SeenAt;
};

struct NPC_TARGET {
    float position[4];
    float secondPosition[4];
    float distanceSquared;
    float age;
    uint32_t flags;  // 1 only a point, 2 player1
    int32_t priority;
    float heading;
    float pitch;
    uint32_t nameId;
};

struct NPC_SHOT_TIMING {
    float lastShotTime;
    int32_t shotCount;
    int32_t burstCount;
    int32_t totalShots;
    float shotTimer;
    float shotTiming;  // set with the shot timer by the character constructors
    float randomValue;
    uint32_t turnTicket;
};

// The route an NPC walks: the world's route request fills `nodes` (goal end first), and the
// route index counts the nodes passed.
struct NPC_ROUTE {
    int32_t index;
    uint32_t word;
    NAVROUTE nodes;
    NAVNODE* goalNode;
    NAVNODE* currentNode;
    uint32_t flags;  // 1: the current leg is the first of a new route
};

struct NPC_BRAIN {
    uint32_t aiFlags;
    CHARACTER* owner;
    const NPC_DEFINITION* definition;  // null: never reacts to events
    uint32_t raisedEvents;
    NPC_PERCEPTION perception;
    NPC_TARGET target;
    NPC_SHOT_TIMING shots;
    NPC_ROUTE route;
    NPC_STATE* states;
    uint16_t stateId;
    uint16_t parameterIndex;  // 0xFFFF none
    NPC_STATE* currentState;
    const void* stateParameter;
    NPC_CHARGE* charge;
    int32_t speechVoice;  // -1 not speaking
    float speechLevelAt;  // game time of the head's next reading of the voice's level
    int32_t livingGroupMembers;
    float lookAt[3];
    int32_t meleeLanded;  // the hit frame + 1 whose blow this swing has landed, 0 none
};

// --- the character ------------------------------------------------------------------------

class CHARACTER : public CELL_ENTITY {
public:
    CHARACTER(ENTITY_MANAGER* manager, const char* name);
    // CHAR_destroy.
    ~CHARACTER() override;

    void Update(float dt) override;
    void GetPosition(VEC3* out) override;
    void GetSecondPosition(VEC3* out) override;
    int HitTest(const VEC3* origin, const VEC3* direction, float* fraction) override;
    void ApplyHit(const VEC3* point, const VEC3* impulse) override;
    // The model's lighting off and its instance off the "World" render list.
    void HideRender() override;
    void Render() override;

    // True when a PLAYER record's health is not above 0.
    static bool IsDead(const PLAYER* player);
    bool Dead() const { return (characterFlags & CHARACTER_FLAG_DEAD) != 0; }
    // Sides 2 to 5: the gangs, hostile to player1 and to each other.
    static bool IsGangSide(const CHARACTER* character) { return character->side >= 2 && character->side <= 5; }

    // The route and animation helpers every character shares (the player's too).
    static void FreeRouteArrays(CHARACTER* character);
    static void ClearMoveTarget(CHARACTER* character);
    static void RestartAnim(CHARACTER* character, int32_t animation);

    uint32_t characterFlags = 0;
    uint32_t flags2 = 0;
    float maxHealth = 0.0f;
    int32_t side = 0;
    float sightRange = 0.0f;
    float viewAngle = 0.0f;
    float hearingRadius = 0.0f;
    float shotInterval = 0.0f;
    float burstSize = 0.0f;
    float burstPause = 0.0f;
    float health = 0.0f;
    float propDropThreshold = 0.0f;
    float accuracy = 0.0f;
    float memoryTime = 0.0f;
    int32_t voice = -1;
    ENTITY_GROUP_LINK group = {};  // its group (null none) and the member self
    uint32_t nameIdA = 0;
    uint32_t modelNameId = 0;
    // How long player1's head has turned to it: a while looked at, then a while left alone.
    float playerLookTimer = 0.0f;
    uint32_t nameIdB = 0;
    int32_t idleAnimation = -1;
    VEC3 deathPushDirection = {};
    float deathPushStrength = 0.0f;
    VEC3 positionCopy = {};
    // Fall state: 0.5, ground height, vertical speed, -1.
    float fallState = 0.5f;
    float groundHeight = -10000.0f;
    float verticalSpeed = 0.0f;
    int32_t fallWord = -1;
    MOTIONBODY body;
    float motionScale = 1.0f;
    PLAYER* player = nullptr;
    float fallTime = 0.0f;
    int32_t lastHitPart = 0;
    CHARANIM* animation = nullptr;
    float lookAngle = 0.0f;
    float lookHoldTime = 0.0f;
    float lookHoldLength = 0.0f;
    INVENTORY inventory;
    uint32_t recordValue = 0;
    PARTICLESYS* fire = nullptr;
    NPC_BRAIN brain = {};
    // The monster-generator template a spawned copy was made from (0 for none).
    uint32_t templateId = 0;
    // Support word of the motion body when placed.
    int32_t supportWord = 0;
    // Where a route or move heads (FLT_MAX: nowhere) and whether a route is followed.
    float moveTarget[4] = {};
    int32_t routeActive = 0;
    // Flinches the body made, and the spine's bone control that plays them (attached to the
    // skeleton on the first flinch, let go when the body dies or goes).
    int32_t flinches = 0;
    BONECTRL boneControl = {};
    // The gun arm an NPC raises at what he fires at.
    GUNARM gunArm = {};
    // The step time of the last Update (faster than the frame while burning).
    float lastStepTime = 0.0f;
    // The segment of the last ray hit test, for the hit that follows it.
    VEC3 hitOrigin = {};
    VEC3 hitStretch = {};
};

// --- placement record ---------------------------------------------------------------------

// One NPC placement of level.bin, 164 bytes as the file holds it.
#pragma pack(push, 1)
struct NPC_PLACEMENT {
    char name[24];
    uint32_t modelNameId;
    uint32_t unused;
    uint32_t nameIdA;
    float position[3];
    float heading;
    uint32_t groupNameId;
    uint32_t nameIdB;
    uint32_t weapon1;  // drawn in hand 1
    uint32_t weapon2;  // held in hand 0
    int32_t extraCount;
    int32_t extraIndex;  // 0 grenade, 1 molotov, 2 pipebomb
    uint32_t recordValue;
    uint32_t recordFlags;
    int32_t idleAnimation;
    float deathPush[3];
    float deathPushStrength;
    int16_t initialState;
    uint16_t initialParameter;
    uint32_t definitionIndex;
    float maxHealth;
    int32_t side;
    float sightRange;
    float viewAngle;
    float hearingRadius;
    float shotInterval;
    float burstSize;
    float burstPause;
    float shotTiming;  // 0 means 0.3
    float memoryTime;
    int32_t headMode;
    float propDropThreshold;
    float accuracy;
};
#pragma pack(pop)
static_assert(sizeof(NPC_PLACEMENT) == 164);

// Record flags of a placement.
constexpr uint32_t NPC_RECORD_ENABLED = 0x1;
constexpr uint32_t NPC_RECORD_GLOBAL = 0x2;
constexpr uint32_t NPC_RECORD_VULNERABLE = 0x20;
constexpr uint32_t NPC_RECORD_VICTIM = 0x80;
constexpr uint32_t NPC_RECORD_SPECIAL_BODY = 0x100;
constexpr uint32_t NPC_RECORD_ALT_BODY = 0x200;
constexpr uint32_t NPC_RECORD_GUARD = 0x800;
constexpr uint32_t NPC_RECORD_KEEP_HEIGHT = 0x2000;
constexpr uint32_t NPC_RECORD_MODEL_SETUP = 0x20000;

// --- shots and hits -----------------------------------------------------------------------

// What a bullet brings to a character.
struct CHAR_SHOT {
    ENTITY* shooter = nullptr;  // null: a shot without a shooter
    const BulletType* bullet = nullptr;
    VEC3 shooterPosition = {};
    VEC3 direction = {};  // unit
    VEC3 segmentStart = {};
    VEC3 segmentDelta = {};
    float travelled = 0.0f;
    float range = 1.0f;
    uint8_t instaKill = 0;
    uint8_t headInstaKill = 0;
};

struct CHAR_HIT {
    VEC3 point = {};
    VEC3 normal = {};
    int32_t noDamage = 0;  // only makes the body flinch
};

// --- the characters' module ---------------------------------------------------------------

// Makes a fresh "NPCS" manager (freeing the previous one) and the character sound tables.
ENTITY_MANAGER* NPCS_init();
void NPCS_free();
// The front end's difficulty (0 easy, 1 normal, 2 hard) the next NPCs are built for, and the
// game option word beside it.
void NPCS_setDifficulty(int32_t difficulty, int32_t option);
int32_t NPCS_difficulty();
// The factor on every bullet's damage to an NPC.
void NPCS_setDamageScale(float scale);
float NPCS_damageScale();
// 0 stops every NPC from firing.
extern int32_t NPCS_fireSwitch;

// Each returns the record, or null when it refuses (the record goes back to the manager).
CHARACTER* CHAR_createNPC(void* record, const NPC_PLACEMENT* placement);
// The copy is disabled until its generator enables it; the generator names it.
CHARACTER* CHAR_createSpawned(void* record, CHARACTER* templateNpc, const char* name = nullptr);
CHARACTER* CHAR_createPlayer(PLAYER* player, void* record);
void CHAR_loadModel(CHARACTER* character, const VEC3& position, float heading, int32_t keepHeight, int32_t modelFlag);
void CHAR_update(CHARACTER* character, float dt);
void CHAR_moveStep(CHARACTER* character, float dt);
void CHAR_setEnabled(CHARACTER* character, int on);
void CHAR_setPosition(CHARACTER* character, float x, float y, float z);
int CHAR_setWeaponPose(CHARACTER* character, WeaponInstance* weapon, uint32_t weaponId);
void CHAR_giveExtraWeapon(CHARACTER* character, int32_t index);
void CHAR_playSound(CHARACTER* character, const char* sound);
void CHAR_updateInventory(CHARACTER* character, float dt);
void CHAR_setLook(CHARACTER* character, float holdTime, float angle);
void CHAR_updateLook(CHARACTER* character, float dt);
void CHAR_remove(CHARACTER* character);
void CHAR_copyPose(const CHARACTER* from, CHARACTER* to);
float VEC3_distanceSquaredXY(const VEC3& point, float x, float y, float z);
// Whether any of the three bit numbers is set in the word.
int FLAGS_testAny(uint32_t word, int32_t a, int32_t b, int32_t c);
// The model's world translation (the position copy without a model).
VEC3 CHAR_position(const CHARACTER* character);
// The animation's heading in degrees.
float CHAR_heading(const CHARACTER* character);
CELL* CHAR_cell(const CHARACTER* character);
// Raises event_health_injured above 30 % of max health, else event_health_low.
void CHAR_raiseHealthEvent(CHARACTER* character);

// Hits and death.
int CHAR_rayHit(CHARACTER* character, const CHAR_SHOT& shot, CHAR_HIT* hit);
void CHAR_takeHit(CHARACTER* character, const CHAR_SHOT& shot, const CHAR_HIT& hit);
int CHAR_damage(CHARACTER* character, float amount);
void CHAR_kill(CHARACTER* character, const CHAR_SHOT* shot, const CHAR_HIT* hit);
void CHAR_setOnFire(CHARACTER* character);
void CHAR_attachFire(CHARACTER* character, const char* system);
void CHAR_dropWeapon(CHARACTER* character);
void CHAR_meleeHit(CHARACTER* character, const VEC3& blow, float damage, float strength, int32_t kindA, int32_t kindB);
// Whether a hit on the head counts as a head hit under the character's head mode.
bool CHAR_headCounts(const CHARACTER* character);
// The body flinches away from a hit travelling along (dx, dy) with the strength, through the
// spine's bone control (attached to the current skeleton first when it is not yet).
void CHAR_flinch(CHARACTER* character, float dx, float dy, float strength);
// Lets the spine's bone control go of the skeleton (death hands the skeleton to the corpse).
void CHAR_releaseFlinch(CHARACTER* character);
// Whether a shot counts as one without a shooter for the kill kind: no shooter, or player1 (the
// player's gun fires without naming a shooter; our shots keep player1 for its side and cell).
bool CHAR_shotIsUnowned(const CHAR_SHOT& shot);

// Animation choice and steering.
int32_t CHAR_selectAnim(const CHARACTER* character, int32_t kind);
int CHAR_moveTowards(CHARACTER* character, const VEC3& target, int32_t kind, const VEC3& face, int allowBackwards);
int CHAR_turnTowards(CHARACTER* character, const VEC3& target, int32_t kind);
// The heading that faces a character standing at `from` towards `to` (-1.0 when they coincide):
// a character's model looks along its heading, so this is the bearing from it to the point, as
// every step that turns a character towards something takes it.
float CHAR_headingTo(const VEC3& from, const VEC3& to);
void CHAR_setMoveCode(CHARACTER* character, uint32_t request, int preference);
void CHAR_setBossMeter(CHARACTER* character, int show, int deathKillsPlayer);
int32_t CHAR_hitReactionAnim(const CHARACTER* character, float blowHeading);

// The character sound tables (eight entries each; coughs four).
enum CHAR_SOUND_TABLE : int32_t { CHAR_SOUNDS_DEATH, CHAR_SOUNDS_FEMALE_DEATH, CHAR_SOUNDS_HURT, CHAR_SOUNDS_COUGH };
const char* CHAR_randomSound(int32_t table);
