// The player's record: its pool, its set-up from the level's "player" and "player_var"
// sections, its creation, its placement at level start and its end with the level.
#include "game/player/player.h"
#include "game/core/ui_hooks.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

#include "anim/anm_system.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "dynamics/body.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_bones.h"
#include "game/characters/char_world.h"
#include "game/characters/character.h"
#include "game/characters/chars_ini.h"
#include "game/collision/character_motion.h"
#include "game/core/bullet_type.h"
#include "game/core/call_trace.h"
#include "game/core/constants.h"
#include "game/core/player_hooks.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_global_entities.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_setup.h"
#include "game/furniture/furniture.h"
#include "game/player/player_checkpoint.h"
#include "game/player/player_steps.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/instance/lm_instance.h"
#include "platform/ascii_case.h"

namespace {

// The pool, its made flag and the cached pointer belong together: Register makes the pool,
// playerDestroyManager ends it, and g_player1 is a shortcut into it that GAME_getPlayer1 fills by
// name. Whatever ends the record has to clear the shortcut too, or later callers would get a
// pointer to a dead player.
ENTITY_MANAGER g_players = {};
bool g_playersMade = false;
PLAYER* g_player1 = nullptr;

constexpr float kModelClockStep = 1.0f / 30.0f;
constexpr uint32_t kModelAnimationFlags = 0x140;
constexpr uint32_t kSpawnBaseFlags = 0x200;

// Does nothing while no pool is made, so Register may call it before the first pool and DestroyAll
// may be called twice in a row.
void playerDestroyManager() {
    if (!g_playersMade) return;
    ENTITY_MANAGER::Destroy(&g_players);
    g_playersMade = false;
    g_player1 = nullptr;
}

// fmod keeps the sign of its input: 450 becomes 90 and 720 becomes 0, but -90 stays -90. The
// result lies between -360 and 360, both excluded, not in 0 to 360.
float playerReadHeading(float degrees) {
    return std::fmod(degrees, 360.0f);
}

// "weapon_add name [a [b]]".
void playerAddWeapon(PLAYER* player, INIFILE_TOKENS* tokens) {
    INVENTORY* inventory = player->inventory;
    const char* name = INIFILE_getString(0, tokens);
    if (inventory == nullptr || name == nullptr) return;
    const uint32_t id = NAMEHASH_fromString(name);
    WeaponType* type = ARMOURY::FindType(id);
    if (type == nullptr) {
        DEBUG_printf("player: %s: weapon_add names no weapon type: %s\n", LEVEL::ReadingPlace(), name);
        return;
    }
    // The token count includes the key itself, while the INIFILE getters number the values after
    // it. "weapon_add name 30 2" has four tokens, so a is value 1 (30) and b is value 2 (2); a
    // value left out becomes 0.
    const int32_t a = tokens->count > 2 ? INIFILE_getInt(1, tokens) : 0;
    const int32_t b = tokens->count > 3 ? INIFILE_getInt(2, tokens) : 0;
    // The reader holds numbers beyond 32 bits at the ends of the range; a count there, or a
    // clip count below zero, is a damaged line rather than a wish for that many.
    const bool aOut = a < 0 || a == INT32_MAX;
    // b may be -1 but nothing lower, while a may not be negative at all: a = 30 with b = -1
    // passes, a = -1 is refused.
    const bool bOut = b < -1 || b == INT32_MAX;
    if (aOut || bOut) {
        DEBUG_printf("player: %s: weapon_add %s %s is out of range; the line is refused\n", LEVEL::ReadingPlace(), name,
                     INIFILE_getString(aOut ? 1 : 2, tokens));
        return;
    }
    // Throwables share one fixed slot and take a as their number. The test is on the token count
    // and not on a, so a line without a number gives one, while a written 0 stays 0. b plays no
    // part here.
    if (type->kind == WEAPON_KIND_THROWABLE) {
        inventory->AddWeapon(PLAYER_THROWABLE_SLOT, id, tokens->count > 2 ? a : 1, 0, nullptr);
        return;
    }
    // A type already held is not added again. If it can be held in both hands, a second line turns
    // the single weapon into a pair; otherwise the line changes nothing. Either way its a and b
    // are dropped.
    if (WeaponInstance* held = inventory->GetWeapon(id)) {
        if (type->holdBoth != 0 && held->dual == 0) held->dual = held->pairCarried = 1;
        return;
    }
    inventory->AddWeapon(-1, id, a, b, nullptr);
}

// The player's hand models follow the bones of its own animation; any other owner's are answered
// by the query that was installed before.
INVENTORY_BONE_QUERY g_otherHandBone = nullptr;

// Register installs this as the inventory's bone query. It returns 1 when it has written the
// matrix. A player without a model gets 0 at once, while a character without an animation, or any
// other owner, is passed on to the earlier query, and gets 0 if there was none.
int playerHandBone(ENTITY* owner, int32_t bone, MATRIX* out) {
    if (auto* player = dynamic_cast<PLAYER*>(owner)) {
        if (player->anim.model.instance == nullptr) return 0;
        ANIM_getBoneWorldMatrix(&player->anim, bone, out);
        return 1;
    }
    // An NPC's gun follows its hand too: its muzzle is where its shots and barrel test start.
    if (auto* character = dynamic_cast<CHARACTER*>(owner); character != nullptr && character->animation != nullptr) {
        ANIM_getBoneWorldMatrix(character->animation, bone, out);
        return 1;
    }
    return g_otherHandBone != nullptr ? g_otherHandBone(owner, bone, out) : 0;
}

// "weapon_start slot": a slot that holds no weapon is refused, as -1 is.
void playerStartWeapon(PLAYER* player, int32_t slot) {
    INVENTORY* inventory = player->inventory;
    // The slot must already be filled when this line is read, so in the section weapon_start has
    // to follow the weapon_add that fills it.
    if (inventory == nullptr || slot < 0 || slot >= INVENTORY::SlotCount() || inventory->GetSlot(slot) == nullptr) {
        return;
    }
    inventory->SelectSlot(1, slot);
    if (FURNITURE* hand = inventory->handModels[1]) FURNITURE::SetOwner(hand, player, 1);
    // The constructor leaves the player holstered; a start weapon counts as drawn from the first
    // frame. This and the slot are settled before the pose set is chosen.
    player->holstered = 0;
    // The arms' windows for the weapon now in hand.
    PLAYER::ChoosePoseSet(player, 0);
}

void playerSetModel(PLAYER* player, const char* name) {
    if (player->modelGiven != 0) {
        // The loaded model, its skeleton's bone control and its place in the world context stay
        // as the first line made them; loading over them would leave the old ones half torn down.
        DEBUG_printf("player: %s: the model is given twice; the second (%s) is refused\n", LEVEL::ReadingPlace(),
                     name != nullptr ? name : "(none)");
        return;
    }
    const CHARS_MODEL* record = name != nullptr ? CHARS_findModel(NAMEHASH_fromString(name)) : nullptr;
    // modelGiven is set only at the end of a load that worked, so a line with an unknown name does
    // not use up the player's one model: a later line can still supply it.
    if (record == nullptr) {
        std::printf("player: no character model named %s\n", name != nullptr ? name : "(none)");
        return;
    }
    CHARMODEL& model = player->anim.model;
    CHARS_loadModel(record, &model, player->inventory, player);
    player->modelRecord = record;
    player->modelIndex = CHARS_findModelByName(name);
    player->anim.owner = player;
    // This frame time belongs to the shared animation system and keeps this value after the call.
    // It is set before the reset pose is played, so the single Update below runs with a known step
    // and not with whatever was there before.
    ANM_getSystem()->frameTime = kModelClockStep;
    ANIM_playBase(&player->anim, PLAYER_ANIM_RESET_POSE, ANIM_PLAY_RESTART, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    player->anim.Update(nullptr);
    if (ANM_SKELETON* skeleton = CHARMODEL_skeleton(&model)) BONECTRL_attachSkeleton(&player->boneControl, skeleton);
    // The angle is kept in the player as well as handed to the bone control, so the two have to
    // change together. The constructor starts with 50; a loaded model raises it to 60.
    player->boneControlAngle = 60.0f;
    BONECTRL_setStrength(&player->boneControl, player->boneControlAngle);
    player->lookValues[0] = player->lookValues[1] = 0.0f;
    // Added to the flags, not assigned, so the footprint and footstep bits from the constructor
    // stay set.
    player->anim.flags |= kModelAnimationFlags;
    // From here the world context refers to the instance; the destructor takes it out again under
    // the same null test.
    if (model.instance != nullptr) CONTEXT_addInstance(CONTEXT_WORLD, model.instance);
    player->modelGiven = 1;
}

// The player's motion body: a rigid body of mass 1 that the motion step carries and that names
// the player in contacts (nobody integrates it: gravity and spin stay out of it), and the
// character shapes widened to the collision radius with a longer capsule set higher.
void setUpMotionBody(PLAYER* player) {
    auto* rigid = new (std::nothrow) RIGIDBODY;
    // The mass set-up and the shapes below all need the rigid body, so there is no way to go on
    // without one.
    if (rigid == nullptr) DEBUG_ABORT("PLAYER > out of memory for the motion body\n");
    PHYS_initBody(rigid);
    PHYS_setMassProps(VEC3{0.0f, 0.0f, 0.0f}, rigid, VEC3{1.0f, 1.0f, 1.0f}, 1.0f, 1);
    MOTIONBODY& body = player->body;
    CHARMOTION_setCharacterShapes(&body, rigid);
    // The radii, length and offset come after CHARMOTION_setCharacterShapes because they replace
    // values it has set.
    body.sphere.radius = player->collisionRadius;
    body.capsule.radius = player->collisionRadius;
    body.capsule.length = 0.84f;
    // The reach from the capsule's centre to its tip: half the length plus the end radius. With
    // the constructor's radius of 0.4 that is 0.42 + 0.4 = 0.82.
    body.capsule.centreRadius = body.capsule.length * 0.5f + body.capsule.radius;
    body.offset = VEC3{0.0f, 0.0f, 0.28f};
}

// What the floors below reach of player1: its body for others' motion, its health for the car's
// driver test, its damage, the near misses, and the shot counts of the statistics.
const PLAYER_HOOKS kPlayerHooks = {
    [] { return static_cast<ENTITY*>(GAME_getPlayer1()); },
    [](ENTITY* player) { return &static_cast<PLAYER*>(player)->body; },
    [](const ENTITY* player) { return static_cast<const PLAYER*>(player)->health; },
    &PLAYER::OnDamage,
    &PLAYER::NoteNearMiss,
    [] {
        // The two shot counters are called without a player, so they look it up themselves and
        // count nothing when there is none.
        if (PLAYER* player = GAME_getPlayer1()) ++player->furnitureShots;
    },
    [] {
        if (PLAYER* player = GAME_getPlayer1()) ++player->missedShots;
    },
    [](ENTITY* player, const VEC3& origin, const VEC3& point, const VEC3& direction, const BulletType& bullet,
       float travelled, float range) {
        // The hook brings no surface normal, so the one stored in the player is passed on. The
        // cast is unchecked, here as in the other entries that take an entity: callers must pass
        // the entity that the first hook returns.
        auto* hit = static_cast<PLAYER*>(player);
        PLAYER::OnHit(hit, origin, point, hit->hitNormal, direction, PLAYER::BulletDamage(bullet, travelled, range),
                      bullet.blast, bullet.mass, 0);
    },
};

}  // namespace

// --- the one player ---------------------------------------------------------------------------

PLAYER* GAME_getPlayer1() {
    // The lookup goes by name, so a player created under another name is not found here. Only a
    // hit is remembered: while there is no match, each call searches the pool again.
    if (g_player1 == nullptr && g_playersMade) {
        g_player1 = static_cast<PLAYER*>(ENTITY_MANAGER::FindById(&g_players, NAMEID(PLAYER_NAME)));
    }
    return g_player1;
}

// Drops the shortcut, not the player: the next GAME_getPlayer1 searches the pool afresh.
void GAME_forgetPlayer1() {
    g_player1 = nullptr;
}

// --- the record -------------------------------------------------------------------------------

PLAYER::PLAYER(ENTITY_MANAGER* manager, const char* name, int32_t pad)
    : CELL_ENTITY(manager, name, CELL_ENTITY_PLAYER, 0) {
    // The player's steps meet every kind of entity.
    collisionMask = 0xFFFFFFFFu;
    TARGET::Init(&target, this);
    target.owner = this;
    slowMotion = SLOWMOTION{};
    SLOWMOTION::Initialise(&slowMotion);

    ResetMotionHead(this);
    CHARMOTION_initBody(&body);

    BONECTRL_init(&boneControl);
    boneControlAngle = 50.0f;
    BONECTRL_setStrength(&boneControl, boneControlAngle);
    hudPageId = UI_hooks().loadCallbackPage("places/global/retort.slf");

    moveMode = PLAYER_MOVE_NONE;
    padIndex = pad;
    // A standing player leaves footsteps and hears its animations' events (the blows' hit
    // windows among them); crouching clears both again.
    anim.flags |= CHARANIM_FOOTPRINTS | CHARANIM_FOOTSTEP_SOUNDS;
    weaponSlots = 2;
    coverUnstickTime = 0.1f;
    coverUnstickDist = 0.8f;
    holstered = 1;
    ResetRuntimeState(this);
    coverFlags &= ~(PLAYER_COVER_BIT | PLAYER_COVER_SUBSTATE_MASK);

    // The allocation may fail and leave a null inventory, which is why the weapon lines and the
    // destructor test for it.
    inventory = new (std::nothrow) INVENTORY();

    // Full starting values; at section 1 Spawn replaces them with the shares given by health_start
    // and armour_start.
    health = CONSTANTS.healthInitial;
    armour = CONSTANTS.armourInitial;
    playerFlags = 0;
    timeSinceDamage = 0.0f;
    bodyFlags |= 1u;
    velocity = VEC3{};
    startPosition = VEC3{};
    talkVoice = -1;
    // Has to be set before setUpMotionBody, which copies it into the sphere and the capsule.
    collisionRadius = 0.4f;
    setUpMotionBody(this);

    // The table is indexed by the state number and must be filled before currentState is taken
    // from it. stateWord and currentState describe the same state twice, so a change of one needs
    // the other.
    stateFunctions[PLAYER_STATE_NORMAL] = NormalState;
    stateFunctions[PLAYER_STATE_CUTSCENE] = CutsceneState;
    stateFunctions[PLAYER_STATE_DEAD] = DeadState;
    stateFunctions[PLAYER_STATE_COVER] = PLAYER::UpdateCover;
    stateFunctions[PLAYER_STATE_SCRIPTED] = ScriptedState;
    stateFunctions[PLAYER_STATE_MOUNTED_GUN] = PLAYER::MountedGunState;
    stance = PLAYER_NO_STANCE;
    if ((coverFlags & PLAYER_COVER_BIT) != 0) PLAYER::LeaveCover(this, PLAYER_STATE_NORMAL);
    stateWord = PLAYER_STATE_NORMAL;
    currentState = stateFunctions[PLAYER_STATE_NORMAL];
    previousStance = PLAYER_NO_STANCE;
    idleTime = 0.0f;
    weaponState = PLAYER_WEAPON_IDLE;
    ResetStanceAngle(this);
    SetHoldMode(this, 1);

    LEVEL::AddGlobalEntity(this);
    // Records that the player is on the level's global list; the destructor reads this flag to
    // decide whether to take it off.
    flags |= ENTITY_FLAG_GLOBAL;
    DECAL_loadTexture("ui\\textures\\hud_tgj1", &coverMarker.texture);
    coverMarker.size = 10.0f;
}

// Ends what hangs from the record and withdraws the player from places that refer to it from
// outside: the world context, the shortcut pointer, the ragdolls and the global list. The record's
// own memory is the pool's.
PLAYER::~PLAYER() {
    if (inventory != nullptr) {
        inventory->Clear();
        delete inventory;
        inventory = nullptr;
    }
    if (anim.model.instance != nullptr) CONTEXT_removeInstance(CONTEXT_WORLD, anim.model.instance);
    if (g_player1 == this) g_player1 = nullptr;
    StartRumble(-1, 0.0f, 0.0f, 0.0f);
    BONECTRL_detach(&boneControl);
    RAGDOLL_forgetEntity(this);
    if ((flags & ENTITY_FLAG_GLOBAL) != 0) LEVEL::RemoveGlobalEntity(this);
    CHARMOTION_releaseBody(&body);
}

// Builds the player in place, in memory that the pool has handed out, so the result must not be
// released with delete.
PLAYER* PLAYER::Create(void* record, const char* name, int32_t pad) {
    return new (record) PLAYER(&g_players, name, pad);
}

// The model's world matrix, whose row 3 holds the translation, is the truth once there is a model.
// Until then the last position placed is returned, so the player has a position before its "model"
// line is read.
VEC3 PLAYER::ModelPosition() const {
    const MATRIX* world = CHARMODEL_world(&anim.model);
    if (world == nullptr) return placedPosition;
    return VEC3{world->m[3][0], world->m[3][1], world->m[3][2]};
}

// Stores the position even without a model, which is what ModelPosition falls back on. The matrix
// is written in place, so the instance has to be updated afterwards to follow it.
void PLAYER::SetModelPosition(const VEC3& at) {
    placedPosition = at;
    MATRIX* world = CHARMODEL_world(&anim.model);
    if (world == nullptr) return;
    world->m[3][0] = at.x;
    world->m[3][1] = at.y;
    world->m[3][2] = at.z;
    LMINSTANCE_updateWorld(anim.model.instance);
}

void PLAYER::GetPosition(VEC3* out) {
    *out = ModelPosition();
}

void PLAYER::GetSecondPosition(VEC3* out) {
    *out = ModelPosition();
}

void PLAYER::Render() {
    CHAR_renderModel(&anim.model, inventory, "player1");
}

// --- set-up -----------------------------------------------------------------------------------

void PLAYER::Register() {
    GAME_noteCall("PLAYER::Register");
    g_player1 = nullptr;
    PLAYER_setHooks(kPlayerHooks);
    // Guards against being registered twice, since this runs again for later levels. Without the
    // test the second call would save playerHandBone as the earlier query, and it would then call
    // itself without end for any owner it does not know.
    if (INVENTORY_getBoneQuery() != playerHandBone) {
        g_otherHandBone = INVENTORY_getBoneQuery();
        INVENTORY_setBoneQuery(playerHandBone);
    }
    if (LEVEL_SETUP* setup = LEVEL::CurrentSetup()) {
        LEVEL::RegisterSection(setup, "player", ReadLine, 1);
        LEVEL::RegisterSection(setup, "player_var", ReadVarLine, 1);
    }
    // The old pool goes first, because Create sets up the same g_players again. Each registration
    // therefore starts with no player.
    playerDestroyManager();
    ENTITY_MANAGER::Create(&g_players, PLAYER_MANAGER_NAME, sizeof(PLAYER), 1, 32);
    g_playersMade = true;
}

void PLAYER::ReadLine(int sectionBegins, INIFILE_TOKENS* tokens) {
    if (sectionBegins != 0) {
        // There is one player at most. A second "player" section creates nothing, but its lines
        // still reach the first player through the lookup below. First is asked as well because
        // GAME_getPlayer1 misses a player of another name.
        if (!g_playersMade || GAME_getPlayer1() != nullptr || ENTITY_MANAGER::First(&g_players) != nullptr) return;
        const char* name = tokens->count > 1 ? tokens->tokens[1] : nullptr;
        PLAYER* player = Create(ENTITY_MANAGER::CreateEntity(&g_players), name, 0);
        player->modelGiven = player->positionGiven = player->angleGiven = 0;
        // These are factors, not amounts: 1 means the full initial health or armour when Spawn
        // multiplies them out.
        player->healthStart = 1.0f;
        player->armourStart = 1.0f;
        player->killRackMultiplier = 1.0f;
        return;
    }
    // Takes the pool's first entity and not GAME_getPlayer1, so the lines apply whatever name the
    // section gave the player.
    PLAYER* player = g_playersMade ? static_cast<PLAYER*>(ENTITY_MANAGER::First(&g_players)) : nullptr;
    if (player == nullptr || tokens->count < 1) return;
    const char* key = tokens->tokens[0];
    if (PLATFORM_compareIgnoringCase(key, "section") == 0) {
        LEVEL::RaiseStartPoint(INIFILE_getInt(0, tokens));
    } else if (PLATFORM_compareIgnoringCase(key, "position") == 0) {
        player->startPosition =
            VEC3{INIFILE_getFloat(0, tokens), INIFILE_getFloat(1, tokens), INIFILE_getFloat(2, tokens)};
        player->positionGiven = 1;
    } else if (PLATFORM_compareIgnoringCase(key, "angle") == 0) {
        player->heading = playerReadHeading(INIFILE_getFloat(0, tokens));
        player->angleGiven = 1;
    } else if (PLATFORM_compareIgnoringCase(key, "weapon_slots") == 0) {
        player->weaponSlots = INIFILE_getInt(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "weapon_add") == 0) {
        // With a saved state the section's weapon lines are passed over, weapon_start below
        // included; its other lines still apply.
        if (!UI_hooks().hasSavedState()) playerAddWeapon(player, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "weapon_start") == 0) {
        if (!UI_hooks().hasSavedState()) playerStartWeapon(player, INIFILE_getInt(0, tokens));
    } else if (PLATFORM_compareIgnoringCase(key, "health_start") == 0) {
        player->healthStart = INIFILE_getFloat(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "armour_start") == 0) {
        player->armourStart = INIFILE_getFloat(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "crouch_start") == 0) {
        // Can only switch crouching on: a 0 leaves the flag as it is, so it does not cancel an
        // earlier line.
        if (INIFILE_getInt(0, tokens) != 0) player->crouchStart = 1;
    } else if (PLATFORM_compareIgnoringCase(key, "model") == 0) {
        playerSetModel(player, INIFILE_getString(0, tokens));
    } else if (PLATFORM_compareIgnoringCase(key, "water_level") == 0) {
        player->waterLevel = INIFILE_getFloat(0, tokens);
        // The camera's water height lies 0.3 above the player's level, so a water_level of 2 gives
        // 2.3. It is handed over while the line is read, so it reaches only a camera that exists
        // by then.
        if (CAMERA* camera = CAMERA::Current()) camera->waterHeight = player->waterLevel + 0.3f;
    } else if (PLATFORM_compareIgnoringCase(key, "kill_rack_multiplier") == 0) {
        player->killRackMultiplier = INIFILE_getFloat(0, tokens);
    }
}

void PLAYER::ReadVarLine(int sectionBegins, INIFILE_TOKENS* tokens) {
    // Creates no player of its own: the lines count only if a "player" section has already been
    // read, and are ignored otherwise.
    PLAYER* player = g_playersMade ? static_cast<PLAYER*>(ENTITY_MANAGER::First(&g_players)) : nullptr;
    if (sectionBegins != 0 || player == nullptr || tokens->count < 1) return;
    const char* key = tokens->tokens[0];
    if (PLATFORM_compareIgnoringCase(key, "collision_radius") == 0) {
        player->collisionRadius = INIFILE_getFloat(0, tokens);
        player->body.capsule.radius = player->collisionRadius;
        player->body.sphere.radius = player->collisionRadius;
    } else if (PLATFORM_compareIgnoringCase(key, "cover_unstick_time") == 0) {
        player->coverUnstickTime = INIFILE_getFloat(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "cover_unstick_dist") == 0) {
        player->coverUnstickDist = INIFILE_getFloat(0, tokens);
    }
}

// --- level start and end ----------------------------------------------------------------------

void PLAYER::Spawn() {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    GAME_noteCall("PLAYER::Spawn");
    player->SetModelPosition(player->startPosition);
    CELL_ENTITY::SetCell(player, CELL::FindCellContaining(player->startPosition));
    player->previousPosition = player->startPosition;

    if (player->startSection == 1) {
        // The share is capped at the initial value. With an initial health of 100, a health_start
        // of 0.5 gives 50 and one of 2 still gives 100.
        player->health = std::fmin(player->healthStart * CONSTANTS.healthInitial, CONSTANTS.healthInitial);
        player->armour = std::fmin(player->armourStart * CONSTANTS.armourInitial, CONSTANTS.armourInitial);
    }
    if ((LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_FRONTEND_BACKGROUND) == 0) {
        // Comes after the start values and before the heading and idle animation are used, so
        // whatever the checkpoint changes in the player overrides the former and is picked up by
        // the latter.
        PLAYER_applyPendingCheckpoint(player);
    }
    player->anim.orientation[2] = player->heading;
    if (CAMERA* camera = CAMERA::Current()) {
        PLAYER_noteStep("CAMERA behind player");
        CAMERA::PlaceBehindPlayer(camera, std::fmod(player->heading, 360.0f));
    }
    ResetLocomotion(player);
    player->spawned = 1;
    // Set after ResetLocomotion, so that the reset cannot undo it.
    if (player->startSection == 1 && player->crouchStart != 0) player->crouched = 1;

    // Assigned, not added: flags left on the base animation from before are dropped.
    player->anim.base.flagsA = kSpawnBaseFlags;
    ANIM_queueRequest(&player->anim.base.queue, player->idleAnimation, 0, 0.0f, 0.1333f, 0.0f, 1.0f, 0.0f);
    if (player->modelGiven != 0) {
        // The idle animation is only queued above. Ten updates at a frame time of 0 let the
        // animation work through its queue while no animation time passes. The frame time is
        // shared by the whole animation system, so the old value has to be put back.
        const float saved = ANM_getSystem()->frameTime;
        ANM_getSystem()->frameTime = 0.0f;
        for (int i = 0; i < 10; ++i) player->anim.Update(nullptr);
        ANM_getSystem()->frameTime = saved;
        // Placed once more, so the player stands at its start whatever the updates did to the
        // model's matrix.
        player->SetModelPosition(player->startPosition);
    }
}

void PLAYER::DestroyAll() {
    GAME_noteCall("PLAYER::DestroyAll");
    if (PLAYER* player = GAME_getPlayer1()) {
        // The slow motion's state lives inside the player's record, so it has to be reset while
        // the pool still stands.
        if (SLOWMOTION::IsInEffect(&player->slowMotion)) SLOWMOTION::Reset(&player->slowMotion);
    }
    g_player1 = nullptr;
    playerDestroyManager();
}
