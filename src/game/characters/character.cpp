// The character entity: construction from a placement, a monster generator's template or the
// player, the model, the per-frame update and motion step, enabling and destruction.
#include "game/characters/character.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "anim/anm_system.h"
#include "base/maths/random.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "dynamics/body.h"
#include "game/audio/game_audio.h"
#include "game/audio/game_sounds.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_bones.h"
#include "game/characters/char_model.h"
#include "game/characters/char_world.h"
#include "game/characters/chars_ini.h"
#include "game/collision/character_motion.h"
#include "game/core/character_hooks.h"
#include "game/core/hud_calls.h"
#include "game/effects/light_slots.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_global_entities.h"
#include "game/furniture/furniture.h"
#include "game/npc/npc_actions.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_level.h"
#include "game/npc/npc_route.h"
#include "game/player/player.h"
#include "game/weapons/armoury.h"
#include "game/weapons/weapon.h"
#include "lm/context/lm_game_contexts.h"

// NPCS_init sets this back to 1, so a value written earlier does not outlast a new manager.
int32_t NPCS_fireSwitch = 1;

namespace {

// Owns the records that characters are built in. Null before NPCS_init and after NPCS_free.
ENTITY_MANAGER* g_npcManager = nullptr;
// Read when an NPC is built from a placement: 0 and 2 change its shooting values, other settings
// leave them as the placement has them. A later change does not touch characters that exist
// already.
int32_t g_npcDifficulty = 1;
// Above 0 it lets CHAR_loadModel turn on CHARANIM_LOOK for models loaded with the model setup
// flag.
int32_t g_npcOption = 0;
float g_damageScale = 1.0f;

// Compared with fallTime, which grows while there is no floor underfoot and returns to 0 on
// landing. Past this limit CHAR_update treats the character as lost.
constexpr float kCharFallTimeLimit = 5.0f;
// Serves as the acceleration and also as the falling speed at which CHAR_moveStep stops
// accelerating, so a fall from rest reaches it after about one second. It is twice 9.81.
constexpr float kCharGravity = 19.62f;
// A door within 2 units of a walking person opens at a shove's pace.
constexpr float kCharDoorReach2 = 4.0f;
constexpr float kCharDoorSpeed = 1.0f;
// Large enough to take any ordinary health below zero in one subtraction, so a lost character dies
// whatever its maximum is.
constexpr float kLostDamage = 1000000000.0f;
// The starting animation for models that have no bind pose index; the others ask CHAR_selectAnim.
constexpr int32_t kFirstAnimation = 244;
constexpr float kRestartBlend = 0.1333f;

// The position in this list is the extra weapon index used by placements and CHAR_giveExtraWeapon,
// so changing the order changes what existing placements hand out.
const char* const kExtraThrowables[3] = {"grenade", "molotov", "pipebomb"};

// The rows are picked by the CHAR_SOUNDS_ values and the repeats inside a row are weights. In the
// first row QUICK_DEATH2 stands three times out of eight and QUICK_DEATH3 once. A new row must
// fill eight places, because CHAR_randomSound may index up to 7.
const GAME_SOUND kSoundTables[4][8] = {
    {GAME_SOUND_QUICK_DEATH1, GAME_SOUND_QUICK_DEATH2, GAME_SOUND_QUICK_DEATH3, GAME_SOUND_QUICK_DEATH4,
     GAME_SOUND_QUICK_DEATH2, GAME_SOUND_QUICK_DEATH1, GAME_SOUND_QUICK_DEATH4, GAME_SOUND_QUICK_DEATH2},
    {GAME_SOUND_FEM_DEATH, GAME_SOUND_FEM_DEATH, GAME_SOUND_FEM_DEATH, GAME_SOUND_FEM_DEATH, GAME_SOUND_FEM_DEATH,
     GAME_SOUND_FEM_DEATH, GAME_SOUND_FEM_DEATH, GAME_SOUND_FEM_DEATH},
    {GAME_SOUND_BULLETHITFLESH, GAME_SOUND_BULLETHITFLESH2, GAME_SOUND_BULLETHITFLESH3, GAME_SOUND_BULLETHITFLESH,
     GAME_SOUND_BULLETHITFLESH2, GAME_SOUND_BULLETHITFLESH3, GAME_SOUND_BULLETHITFLESH, GAME_SOUND_BULLETHITFLESH2},
    {GAME_SOUND_COUGH1, GAME_SOUND_COUGH2, GAME_SOUND_COUGH1_F, GAME_SOUND_COUGH2_F, GAME_SOUND_COUGH1,
     GAME_SOUND_COUGH2, GAME_SOUND_COUGH1_F, GAME_SOUND_COUGH2_F},
};

// fmod keeps the sign of its input, hence the second step: -90 stays -90 and becomes 270, while
// 450 becomes 90 directly.
float charWrapDegrees(float degrees) {
    degrees = std::fmod(degrees, 360.0f);
    return degrees < 0.0f ? degrees + 360.0f : degrees;
}

// Record flag -> character flag, for the bits that are copied as they are.
struct CHAR_FLAG_MAP {
    uint32_t record;
    uint32_t character;
};
// Record bits that need more than a copy are handled in CHAR_createNPC instead, such as
// NPC_RECORD_VULNERABLE, whose absence sets a flag. Flags are added to what is there, so a clear
// record bit does not clear a character flag.
constexpr CHAR_FLAG_MAP kCharRecordFlags[] = {
    {NPC_RECORD_ENABLED, CHARACTER_FLAG_ACTIVE},
    {NPC_RECORD_GLOBAL, CHARACTER_FLAG_GLOBAL},
    {0x1000, CHARACTER_FLAG_SUPPORTED_START},
    {0x8, CHARACTER_FLAG_RECORD_8},
    {0x80000, CHARACTER_FLAG_FIREPROOF},
    {0x400, CHARACTER_FLAG_WATER_RISE},
    {NPC_RECORD_KEEP_HEIGHT, CHARACTER_FLAG_KEEP_HEIGHT},
    {0x10000, CHARACTER_FLAG_FEMALE},
    {0x8000, CHARACTER_FLAG_RECORD_8000},
    {0x4000, CHARACTER_FLAG_RUNS},
    {NPC_RECORD_MODEL_SETUP, CHARACTER_FLAG_MODEL_SETUP},
    {0x100000, CHARACTER_FLAG_KEEPS_WEAPON},
    {0x40, CHARACTER_FLAG_RECORD_40},
    {NPC_RECORD_VICTIM, CHARACTER_FLAG_RECORD_80},
};

// Mode 0 gives A, mode 2 gives A and B, and other values, 1 among them, give neither.
uint32_t headModeFlags(int32_t mode) {
    if (mode == 0) return CHARACTER_FLAG_HEAD_A;
    if (mode == 2) return CHARACTER_FLAG_HEAD_A | CHARACTER_FLAG_HEAD_B;
    return 0;
}

// Callers may count on a body afterwards, since running out of memory aborts. It overwrites the
// pointer without looking at it, so it must be called while rigidBody is null.
void makeMotionRigidBody(CHARACTER* character) {
    auto* rigid = new (std::nothrow) RIGIDBODY;
    if (rigid == nullptr) DEBUG_ABORT("CHARACTER > out of memory for the motion body\n");
    PHYS_initBody(rigid);
    PHYS_setMassProps(VEC3{0.0f, 0.0f, 0.0f}, rigid, VEC3{0.4f, 0.4f, 0.4f}, 1.0f, 1);
    CHARMOTION_setCharacterShapes(&character->body, rigid);
    character->motionScale = 1.0f;
}

// The alternative body's narrower, taller shapes.
void useAlternativeBody(CHARACTER* character) {
    // Has to run after CHAR_loadModel, because makeMotionRigidBody inside it sets motionScale to
    // 1.
    character->flags2 |= CHARACTER_FLAG2_ALT_BODY;
    character->body.sphere.radius = 0.35f;
    character->body.capsule.radius = 0.35f;
    character->body.capsule.length = 1.5f;
    // Derived from the two lines above, so it must be set after them: 1.5 * 0.5 + 0.35 gives 1.1,
    // the distance from the capsule's centre to its tip.
    character->body.capsule.centreRadius = character->body.capsule.length * 0.5f + character->body.capsule.radius;
    character->body.offset = VEC3{0.0f, 0.0f, 0.5f};
    character->motionScale = 2.0f;
}

// Takes a weapon into the inventory: one more clip when the type is held, else a new instance
// in the first free slot. Null when the armoury has no such type or no slot is free.
WeaponInstance* takeWeapon(CHARACTER* character, uint32_t weaponId) {
    // Id 0 means no weapon in placements, so it is turned away before any lookup.
    if (weaponId == 0) return nullptr;
    INVENTORY& inventory = character->inventory;
    // A type already held uses up no further slot. The caller gets the existing instance, so a
    // non-null result does not mean that a new weapon was made.
    if (WeaponInstance* held = inventory.GetWeapon(weaponId)) {
        WEAPON::AddClips(held, 1);
        return held;
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < INVENTORY::SlotCount(); ++i) {
        if (inventory.weapons[i] == nullptr) {
            slot = i;
            break;
        }
    }
    // Reached only for a type that is not held yet; with the slots full the inventory stays as it
    // was.
    if (slot < 0) return nullptr;
    const WeaponType* type = ARMOURY::FindType(weaponId);
    if (type == nullptr) return nullptr;
    // A throwable is one to throw; a gun comes with a full clip.
    WeaponInstance* made = ARMOURY::CreateWeapon(weaponId, type->kind == WEAPON_KIND_THROWABLE ? 1 : -1, 0);
    if (made == nullptr) return nullptr;
    inventory.weapons[slot] = made;
    return made;
}

// Selects a held weapon for a hand, hands its model to the character and lets it fire forever.
void drawWeapon(CHARACTER* character, uint32_t weaponId, int32_t hand) {
    INVENTORY& inventory = character->inventory;
    // The selection comes before handModels is read, so that ownership goes to the model of the
    // weapon just selected. A hand without a model is skipped.
    inventory.Select(hand, weaponId);
    if (FURNITURE* model = inventory.handModels[hand])
        FURNITURE::SetOwner(model, character, static_cast<uint32_t>(hand));
    // This is set on the inventory as a whole, so it is not limited to the weapon or hand drawn
    // here.
    inventory.SetInfiniteAmmo(1);
}

// The common first steps of the three constructors.
void commonSetUp(CHARACTER* character) {
    // The callers put their own values in after this, so nothing set here may depend on a
    // placement, a template or the player.
    character->flags2 = 0;
    character->characterFlags = 0;
    CHARMOTION_initBody(&character->body);
    // Null is what tells CHAR_loadModel that the motion body still has to be made.
    character->body.rigidBody = nullptr;
    // Shape and query point into the character itself, so a character must stay at its address; a
    // bytewise copy would still refer to the old one.
    character->body.shape = &character->body.capsule;
    character->body.query = &character->body.capsuleQuery;
    // The whole brain is replaced first. The owner, the sentinels and the shot timer below would
    // be wiped if they were set earlier.
    character->brain = NPC_BRAIN{};
    character->brain.owner = character;
    character->brain.target.age = NPC_NO_TARGET_AGE;
    character->brain.target.distanceSquared = NPC_NO_TARGET_AGE;
    character->brain.speechVoice = -1;
    // FLT_MAX in the coordinates stands for no move target, the same mark that ClearMoveTarget
    // writes.
    character->moveTarget[0] = character->moveTarget[1] = character->moveTarget[2] = FLT_MAX;
    NPC_initShotTimer(&character->brain);
}

// A timing of exactly 0 means unset and becomes 0.3. The running timer starts at the full value,
// and both fields get the same number, so a copy taken from a template is already resolved.
void setShotTiming(CHARACTER* character, float timing) {
    const float value = timing == 0.0f ? 0.3f : timing;
    character->brain.shots.shotTimer = value;
    character->brain.shots.shotTiming = value;
}

// The test is on the entity's own flags, not on characterFlags: CHARACTER_FLAG_GLOBAL says the
// character wants to be listed, ENTITY_FLAG_GLOBAL that it is listed. It keeps a character from
// being added twice.
void enterGlobalList(CHARACTER* character) {
    if ((character->flags & ENTITY_FLAG_GLOBAL) == 0) LEVEL::AddGlobalEntity(character);
}

// An NPC whose drawn weapon gives no pose cannot be animated: that placement is broken. Most
// often the weapon's section is missing from the armoury (a cut or edited file), so the message
// names the weapon and the file rather than the code that found it.
[[noreturn]] void refuseUnposedWeapon(const char* name, uint32_t weaponId) {
    // The name is cut to fit with its quotes in 31 characters; the form with the number takes 21.
    char weapon[32];
    const char* known = ARMOURY_weaponName(weaponId);
    if (known != nullptr) {
        std::snprintf(weapon, sizeof weapon, "'%s'", known);
    } else {
        std::snprintf(weapon, sizeof weapon, "of name id 0x%08X", weaponId);
    }
    // Tells a type missing from the armoury apart from one that is there but has no pose, because
    // the remedy in the data differs.
    if (ARMOURY::FindType(weaponId) == nullptr) {
        DEBUG_abortPrintf("NPC > '%s' holds a first weapon %s that %s does not define: it gives no weapon pose\n", name,
                          weapon, ARMOURY::FilePath());
    }
    DEBUG_abortPrintf("NPC > '%s' holds a first weapon %s whose kind or class in %s gives no weapon pose\n", name,
                      weapon, ARMOURY::FilePath());
}

CELL* charCellOf(const CHARACTER* character) {
    return character->cell;
}

// What the fire zones of the effects ask of a person in a cell.
const CHARACTER_HOOKS kCharacterHooks = {
    [](const ENTITY* entity) {
        // The cast gives null for entities that are not characters, and those then answer no.
        const auto* character = dynamic_cast<const CHARACTER*>(entity);
        // Comparing the three masked bits with ACTIVE alone asks for three things at once: active
        // is set, dead is clear and burning is clear. So someone already on fire is not lit again.
        return character != nullptr && (character->characterFlags & (CHARACTER_FLAG_ACTIVE | CHARACTER_FLAG_DEAD |
                                                                     CHARACTER_FLAG_BURNING)) == CHARACTER_FLAG_ACTIVE;
    },
    [](ENTITY* entity) {
        if (auto* character = dynamic_cast<CHARACTER*>(entity)) CHAR_setOnFire(character);
    },
};

}  // namespace

// --- the module ----------------------------------------------------------------------------

ENTITY_MANAGER* NPCS_init() {
    // Makes a second call start afresh. Pointers to characters of the former manager must not be
    // used after this.
    NPCS_free();
    g_npcManager = new (std::nothrow) ENTITY_MANAGER{};
    if (g_npcManager == nullptr) DEBUG_ABORT("NPCS > out of memory for the manager\n");
    // The record size is that of CHARACTER because the create functions build the object in place
    // inside a manager's record.
    ENTITY_MANAGER::Create(g_npcManager, NPCS_MANAGER_NAME, sizeof(CHARACTER), 50, 10);
    NPCS_fireSwitch = 1;
    CHARACTER_setHooks(kCharacterHooks);
    CHAR_loadEffects();
    return g_npcManager;
}

void NPCS_free() {
    if (g_npcManager == nullptr) return;
    // Destroy works on the manager object, so it has to come before the delete. Clearing the
    // pointer afterwards makes a second NPCS_free harmless.
    ENTITY_MANAGER::Destroy(g_npcManager);
    delete g_npcManager;
    g_npcManager = nullptr;
}

void NPCS_setDifficulty(int32_t difficulty, int32_t option) {
    g_npcDifficulty = difficulty;
    g_npcOption = option;
}

int32_t NPCS_difficulty() {
    return g_npcDifficulty;
}

// Kept here for NPCS_damageScale to hand out; setting it does not alter the health of existing
// characters.
void NPCS_setDamageScale(float scale) {
    g_damageScale = scale;
}

float NPCS_damageScale() {
    return g_damageScale;
}

// The table number is not checked and must be 0 to 3. The cough row is reduced to its first four
// entries, so a draw of 6 gives 6 % 4 = 2; for the other rows the remainder changes nothing.
const char* CHAR_randomSound(int32_t table) {
    const uint32_t entries = table == CHAR_SOUNDS_COUGH ? 4u : 8u;
    return GAME_soundName(kSoundTables[table][(RAND_next() & 7u) % entries]);
}

// --- the entity ----------------------------------------------------------------------------

CHARACTER::CHARACTER(ENTITY_MANAGER* owner, const char* text) : CELL_ENTITY(owner, text, CELL_ENTITY_CHARACTER, 0) {
    // A character collides with every kind until a seat clears the kind it sits in.
    collisionMask = 0xFFFFFFFFu;
    commonSetUp(this);
}

// Takes the character out of what refers to it and frees what it owns. The order matters where one
// part hangs on another: the flames go before the model, and the model leaves the render list
// before its animation is deleted.
CHARACTER::~CHARACTER() {
    LEVEL::RemoveGlobalEntity(this);
    CHAR_releaseFlinch(this);
    // The flames hang under the model's body: they let go of it before it goes.
    CHAR_dropEffect(fire);
    fire = nullptr;
    // The player's animation is part of the PLAYER object, since CHAR_createPlayer stores the
    // address of player->anim, so it must be neither hidden nor deleted here.
    if ((characterFlags & CHARACTER_FLAG_PLAYER) == 0 && animation != nullptr) {
        ANIM_dropLook(animation);
        CHARACTER::HideRender();
        delete animation;
    }
    animation = nullptr;
    NPC_destroyBrain(&brain);
    CHARACTER::FreeRouteArrays(this);
    inventory.Clear();
    CHARMOTION_releaseBody(&body);
    ENTITY_GROUP::Leave(&group);
    // Comes last and takes the character out of its cell.
    CELL_ENTITY::SetCell(this, nullptr);
}

void CHARACTER::Update(float dt) {
    CHAR_update(this, dt);
}

void CHARACTER::HideRender() {
    if (animation != nullptr) CHAR_hideModel(&animation->model);
}

void CHARACTER::Render() {
    // Passing the name is what makes CHAR_renderModel write its DRAWN notes for characters.
    if (animation != nullptr) CHAR_renderModel(&animation->model, &inventory, name);
}

void CHARACTER::GetPosition(VEC3* out) {
    *out = CHAR_position(this);
}

void CHARACTER::GetSecondPosition(VEC3* out) {
    *out = CHAR_position(this);
}

// No player counts as dead, and so does a health that is not a number, because the test asks for
// "above 0" and negates it.
bool CHARACTER::IsDead(const PLAYER* player) {
    return player == nullptr || !(player->health > 0.0f);
}

// The model's world matrix is the leading value, because the animation can move it. The stored
// copy answers when there is no animation or no matrix.
VEC3 CHAR_position(const CHARACTER* character) {
    if (character->animation != nullptr) {
        if (const MATRIX* world = CHARMODEL_world(&character->animation->model)) {
            return VEC3{world->m[3][0], world->m[3][1], world->m[3][2]};
        }
    }
    return character->positionCopy;
}

// The third orientation value, in degrees; CHAR_loadModel wraps it when it sets it. Without an
// animation the heading is 0.
float CHAR_heading(const CHARACTER* character) {
    return character->animation != nullptr ? character->animation->orientation[2] : 0.0f;
}

namespace {

// Writes the copy and the matrix together, so that CHAR_position gives the same answer from
// either. The cell is not touched, so a caller that moves the character must bring it up to date
// afterwards.
void charSetModelPosition(CHARACTER* character, const VEC3& at) {
    character->positionCopy = at;
    if (character->animation == nullptr) return;
    if (MATRIX* world = CHARMODEL_world(&character->animation->model)) {
        world->m[3][0] = at.x;
        world->m[3][1] = at.y;
        world->m[3][2] = at.z;
    }
}

void charModelOn(CHARACTER* character, bool on) {
    if (character->animation != nullptr) character->animation->model.SetVisible(on);
}

// Needs the final character flags, so it belongs at the end of creation. A global character that
// starts disabled is listed later by CHAR_setEnabled.
void finishCreation(CHARACTER* character) {
    if ((character->characterFlags & (CHARACTER_FLAG_ACTIVE | CHARACTER_FLAG_GLOBAL)) ==
        (CHARACTER_FLAG_ACTIVE | CHARACTER_FLAG_GLOBAL)) {
        enterGlobalList(character);
    }
}

}  // namespace

// Builds an NPC in the given manager record. The steps depend on each other: body flags before the
// model, definition before the brain, and brain before the shot timing and AI flags that are
// written over it.
CHARACTER* CHAR_createNPC(void* record, const NPC_PLACEMENT* placement) {
    if (record == nullptr || placement == nullptr) return nullptr;
    char name[ENTITY_NAME_SIZE] = {};
    // Copies at most one byte less than the buffer, so the zero at the end survives even when the
    // placement's name fills its field.
    std::memcpy(name, placement->name, sizeof name - 1);
    // Written as a negated comparison so that a value that is not a number is refused too.
    // CHAR_update divides by maxHealth, so it has to be above 0.
    if (!(placement->maxHealth > 0.0f)) {
        std::printf("NPCS > NPC '%s' refused: its max health %g is not above 0\n", name,
                    static_cast<double>(placement->maxHealth));
        // No character was built, so the record goes back to the manager instead of staying taken.
        if (g_npcManager != nullptr) ENTITY_MANAGER::GiveBack(g_npcManager, record);
        return nullptr;
    }
    auto* character = new (record) CHARACTER(g_npcManager, name);
    // 1. The values of the record.
    character->maxHealth = placement->maxHealth;
    character->side = placement->side;
    character->sightRange = placement->sightRange;
    character->viewAngle = placement->viewAngle;
    character->hearingRadius = placement->hearingRadius;
    character->shotInterval = placement->shotInterval;
    character->burstSize = placement->burstSize;
    character->burstPause = placement->burstPause;
    // A placement has no separate starting health; an NPC begins at its maximum.
    character->health = placement->maxHealth;
    character->nameIdA = placement->nameIdA;
    character->nameIdB = placement->nameIdB;
    character->recordValue = placement->recordValue;
    character->accuracy = placement->accuracy;
    character->memoryTime = placement->memoryTime;
    // 2. Difficulty.
    if (g_npcDifficulty == 0) {
        // A pause of 0.5 becomes 0.6.
        character->burstPause *= 1.2f;
    } else if (g_npcDifficulty == 2) {
        // A burst of 3 becomes 5, and an interval of 0.2 becomes 0.1. The values are changed on
        // the character, so spawned copies inherit them and the scaling must not be applied to
        // those again.
        character->burstSize += 2.0f;
        character->shotInterval *= 0.5f;
        character->burstPause *= 0.5f;
    }
    const uint32_t recordFlags = placement->recordFlags;
    // 9 (first half). The body decides the model's idle animation and shapes.
    if (recordFlags & NPC_RECORD_SPECIAL_BODY) character->flags2 |= CHARACTER_FLAG2_RECORD_100;
    if (recordFlags & NPC_RECORD_ALT_BODY) character->flags2 |= CHARACTER_FLAG2_ALT_BODY;
    // 3. The model.
    character->modelNameId = placement->modelNameId;
    // When no cell is found for the position, this asks for the character's deletion, but creation
    // carries on and the character is still returned.
    CHAR_loadModel(character, VEC3{placement->position[0], placement->position[1], placement->position[2]},
                   placement->heading, (recordFlags & NPC_RECORD_KEEP_HEIGHT) != 0 ? 1 : 0,
                   (recordFlags & NPC_RECORD_MODEL_SETUP) != 0 ? 1 : 0);
    // 4. Definition and brain.
    character->brain.definition = NPC_definition(placement->definitionIndex);
    // Comes after the definition is set and before the shot timing and the AI flags, so that the
    // placement's values are the ones that stay.
    NPC_initBrain(&character->brain, character, placement->initialState, placement->initialParameter);
    // 5. Shot timing and guard stance.
    setShotTiming(character, placement->shotTiming);
    if (recordFlags & NPC_RECORD_GUARD) character->flags2 |= CHARACTER_FLAG2_GUARD;
    // 6. Group.
    if (placement->groupNameId != 0) ENTITY_GROUP::SetAndJoin(&character->group, character, placement->groupNameId);
    // 7. Flags.
    for (const CHAR_FLAG_MAP& map : kCharRecordFlags) {
        if (recordFlags & map.record) character->characterFlags |= map.character;
    }
    // Reversed on purpose of the flag: a record without the bit gives a character that the loss
    // and burning damage in CHAR_update leave alone.
    if ((recordFlags & NPC_RECORD_VULNERABLE) == 0) character->characterFlags |= CHARACTER_FLAG_INVULNERABLE;
    if (recordFlags & 0x40000) character->flags2 |= CHARACTER_FLAG2_RECORD_40000;
    // Sets bit 6 and clears bits 7, 8 and 9 of the AI flags (0x80 + 0x100 + 0x200 = 0x380). It
    // must follow NPC_initBrain, which sets the brain up.
    if (recordFlags & 0x10) {
        character->brain.aiFlags |= 0x40;
        character->brain.aiFlags &= ~0x380u;
    }
    // 8. Idle animation, death push, head mode, prop-drop threshold.
    character->idleAnimation = placement->idleAnimation;
    // -1 means that the placement names no idle animation.
    if (placement->idleAnimation != -1) character->characterFlags |= CHARACTER_FLAG_IDLE_SET;
    const VEC3 push{placement->deathPush[0], placement->deathPush[1], placement->deathPush[2]};
    const float length = std::sqrt(push.x * push.x + push.y * push.y + push.z * push.z);
    // Guards the division below. A push of (3, 0, 4) has length 5 and is stored as (0.6, 0, 0.8),
    // with the strength kept apart.
    if (length > 0.0f && placement->deathPushStrength != 0.0f) {
        character->deathPushDirection = VEC3{push.x / length, push.y / length, push.z / length};
        character->deathPushStrength = placement->deathPushStrength;
        character->characterFlags |= CHARACTER_FLAG_DEATH_PUSH;
    }
    character->characterFlags |= headModeFlags(placement->headMode);
    character->propDropThreshold = placement->propDropThreshold;
    // 9. Special bodies idle as the table says.
    if (character->flags2 & (CHARACTER_FLAG2_RECORD_100 | CHARACTER_FLAG2_ALT_BODY)) {
        if (character->flags2 & CHARACTER_FLAG2_ALT_BODY) useAlternativeBody(character);
        // Replaces the idle animation taken from the placement in step 8, so for these bodies the
        // placement's choice has no effect.
        character->idleAnimation = CHAR_selectAnim(character, 0);
        character->characterFlags |= CHARACTER_FLAG_IDLE_SET;
    }
    // 10. Weapons.
    if (placement->weapon1 != 0) {
        WeaponInstance* first = takeWeapon(character, placement->weapon1);
        if (first != nullptr) drawWeapon(character, placement->weapon1, 1);
        // The result for a null weapon is 0 as well, so a first weapon that could not be taken
        // ends here too, and so does a throwable, which has no pose.
        if (!CHAR_setWeaponPose(character, first, placement->weapon1)) refuseUnposedWeapon(name, placement->weapon1);
    }
    // The second weapon goes to hand 0 and needs no pose. When it is the same type as the first,
    // takeWeapon adds a clip to that one and the same type is selected for both hands.
    if (placement->weapon2 != 0 && takeWeapon(character, placement->weapon2) != nullptr) {
        drawWeapon(character, placement->weapon2, 0);
    }
    if (placement->extraCount > 0 && placement->extraIndex >= 0 && placement->extraIndex < 3) {
        CHAR_giveExtraWeapon(character, placement->extraIndex);
    }
    finishCreation(character);
    return character;
}

// Copies a template character, not a placement, so difficulty is already in the values. The result
// is inactive and not in the global list until CHAR_setEnabled turns it on.
CHARACTER* CHAR_createSpawned(void* record, CHARACTER* templateNpc, const char* name) {
    if (record == nullptr || templateNpc == nullptr) return nullptr;
    auto* character = new (record) CHARACTER(g_npcManager, name);
    character->templateId = templateNpc->nameId;
    character->maxHealth = templateNpc->maxHealth;
    // Starts from the maximum, so a wounded template still gives a healthy copy.
    character->health = templateNpc->maxHealth;
    character->side = templateNpc->side;
    character->sightRange = templateNpc->sightRange;
    character->viewAngle = templateNpc->viewAngle;
    character->hearingRadius = templateNpc->hearingRadius;
    character->shotInterval = templateNpc->shotInterval;
    character->burstSize = templateNpc->burstSize;
    character->burstPause = templateNpc->burstPause;
    character->nameIdA = templateNpc->nameIdA;
    character->nameIdB = templateNpc->nameIdB;
    character->recordValue = templateNpc->recordValue;
    character->accuracy = templateNpc->accuracy;
    character->memoryTime = templateNpc->memoryTime;
    character->propDropThreshold = templateNpc->propDropThreshold;
    character->idleAnimation = templateNpc->idleAnimation;
    character->deathPushDirection = templateNpc->deathPushDirection;
    character->deathPushStrength = templateNpc->deathPushStrength;
    character->modelNameId = templateNpc->modelNameId;
    // Takes over just the bits that describe the body and its stance; contact and falling bits
    // belong to the template's own last step. Set before the model is loaded, because choosing the
    // first animation needs them.
    character->flags2 = templateNpc->flags2 & (CHARACTER_FLAG2_RECORD_100 | CHARACTER_FLAG2_ALT_BODY |
                                               CHARACTER_FLAG2_GUARD | CHARACTER_FLAG2_RECORD_40000);
    if (templateNpc->animation != nullptr) {
        CHAR_loadModel(character, CHAR_position(templateNpc), CHAR_heading(templateNpc),
                       (templateNpc->characterFlags & CHARACTER_FLAG_KEEP_HEIGHT) != 0 ? 1 : 0,
                       (templateNpc->characterFlags & CHARACTER_FLAG_MODEL_SETUP) != 0 ? 1 : 0);
    } else {
        // A template without a model gives a copy without one: just the position and the cell are
        // set, and no motion body is made.
        charSetModelPosition(character, CHAR_position(templateNpc));
        character->cell = nullptr;
        CELL_ENTITY::SetCell(character, templateNpc->cell);
    }
    if (character->flags2 & CHARACTER_FLAG2_ALT_BODY) useAlternativeBody(character);
    character->brain.definition = templateNpc->brain.definition;
    // Begins in the state the template is in at this moment, which may differ from the one it was
    // placed with.
    NPC_initBrain(&character->brain, character, static_cast<int16_t>(templateNpc->brain.stateId),
                  templateNpc->brain.parameterIndex);
    setShotTiming(character, templateNpc->brain.shots.shotTiming);
    if (templateNpc->group.group != nullptr) {
        ENTITY_GROUP::SetAndJoin(&character->group, character, templateNpc->group.group->key);
    }
    // Active is removed so that the copy waits to be enabled. The pose and throwable bits are
    // removed because the weapon steps below set them again from what the copy really gets.
    character->characterFlags = templateNpc->characterFlags &
                                ~(CHARACTER_FLAG_ACTIVE | CHARACTER_FLAG_DEAD | CHARACTER_FLAG_BURNING |
                                  CHARACTER_FLAG_LOST | CHARACTER_FLAG_POSE_MASK | CHARACTER_FLAG_EXTRA_THROWABLE);
    // The template's two drawn weapons, then every extra throwable it still has rounds of.
    const INVENTORY& from = templateNpc->inventory;
    // Hand 1 goes first and alone decides the pose, as in CHAR_createNPC.
    for (int32_t hand = 1; hand >= 0; --hand) {
        const WeaponInstance* held = from.InHand(hand);
        if (held == nullptr || held->type == nullptr) continue;
        const uint32_t id = held->type->id;
        WeaponInstance* made = takeWeapon(character, id);
        if (made == nullptr) continue;
        drawWeapon(character, id, hand);
        if (hand == 1) CHAR_setWeaponPose(character, made, id);
    }
    for (int32_t index = 0; index < 3; ++index) {
        const WeaponInstance* carried = from.GetWeapon(NAMEHASH_fromString(kExtraThrowables[index]));
        // The cast gives null both for a throwable not carried and for an instance of another
        // kind, so one test covers both.
        const auto* throwable = dynamic_cast<const ThrowableInstance*>(carried);
        if (throwable != nullptr && throwable->count > 0) CHAR_giveExtraWeapon(character, index);
    }
    return character;
}

// Gives the player a character that shares the PLAYER's animation instead of loading a model,
// which is why CHAR_loadModel is not called and its needed steps are done here.
CHARACTER* CHAR_createPlayer(PLAYER* player, void* record) {
    if (record == nullptr || player == nullptr) return nullptr;
    auto* character = new (record) CHARACTER(g_npcManager, "PLAYER");
    character->maxHealth = 100.0f;
    character->health = 100.0f;
    character->side = 1;
    character->sightRange = 30.0f;
    character->viewAngle = 90.0f;
    character->hearingRadius = 30.0f;
    character->shotInterval = 0.1f;
    character->burstSize = 4.0f;
    character->burstPause = 0.3f;
    character->accuracy = 100.0f;
    character->memoryTime = 4.0f;
    const uint32_t playerId = NAMEHASH_fromString("PLAYER");
    character->nameIdA = playerId;
    character->modelNameId = playerId;
    character->nameIdB = playerId;
    character->player = player;
    // Borrowed, not owned: CHARACTER_FLAG_PLAYER, set further down, is what keeps the destructor
    // from deleting it.
    character->animation = &player->anim;
    const VEC3 at = player->ModelPosition();
    character->positionCopy = at;
    CELL_ENTITY::SetCell(character, player->cell);
    character->groundHeight = at.z;
    // CHAR_loadModel would normally make this, and the player does not pass through it.
    makeMotionRigidBody(character);
    ANIM_endBlend(character->animation);
    NPC_initBrain(&character->brain, character, -1, 0xFFFF);
    // Assigned as a whole, so flags set earlier would be lost; the weapon pose must be added after
    // this line.
    character->characterFlags =
        CHARACTER_FLAG_ACTIVE | CHARACTER_FLAG_GLOBAL | CHARACTER_FLAG_INVULNERABLE | CHARACTER_FLAG_PLAYER;
    enterGlobalList(character);
    if (player->inventory != nullptr) {
        // The pose comes from the player's own inventory. The result is not needed: empty hands or
        // a throwable simply leave the character without a pose flag.
        if (WeaponInstance* held = player->inventory->InHand(1)) {
            CHAR_setWeaponPose(character, held, held->type != nullptr ? held->type->id : 0);
        }
    }
    setShotTiming(character, 0.3f);
    return character;
}

// Has two uses. The first call builds the animation, places the character on the floor and finds
// its cell. A later call moves the model to the position, resets voice, fall time and fire, and
// returns without looking for floor or cell.
void CHAR_loadModel(CHARACTER* character, const VEC3& position, float heading, int32_t keepHeight, int32_t modelFlag) {
    const bool madeHere = character->animation == nullptr;
    if (madeHere) {
        auto* animation = new (std::nothrow) CHARANIM;
        if (animation == nullptr) DEBUG_ABORT("CHARACTER > out of memory for the animation object\n");
        animation->flags |= CHARANIM_FORCE_ROOT_MOTION;
        animation->owner = character;
        character->animation = animation;
        // The name must be in the model list; a missing entry stops the program instead of leaving
        // a character half built.
        const CHARS_MODEL* model = CHARS_findModel(character->modelNameId);
        if (model == nullptr) DEBUG_ABORT("ERROR: Attempting to load model not specified in CHARS.INI\n");
        CHARS_loadModel(model, &animation->model, &character->inventory, character);
        // CHAR_selectAnim looks at the character, so flags2 has to hold the body bits before this
        // is called.
        const int32_t first =
            CHARS_findBindPoseIndex(character->modelNameId) != 0 ? CHAR_selectAnim(character, 0) : kFirstAnimation;
        CHARACTER::RestartAnim(character, first);
        // Runs once before the position is written, so whatever this first update does to the
        // position is overwritten.
        animation->Update(nullptr);
        charSetModelPosition(character, position);
        animation->orientation[2] = charWrapDegrees(heading);
        ANIM_endBlend(animation);
        // Both the flag and the option are needed for the look.
        if (modelFlag != 0 && g_npcOption > 0) {
            animation->flags |= CHARANIM_LOOK;
            animation->flags &= ~CHARANIM_LOOK_TARGET;
        }
        if (animation->model.instance != nullptr) CONTEXT_addInstance(CONTEXT_WORLD, animation->model.instance);
    } else {
        charSetModelPosition(character, position);
    }
    // -1 means no sound is playing, the value CHAR_playSound and CHAR_update test for.
    character->voice = -1;
    character->fallTime = 0.0f;
    character->fire = nullptr;
    if (character->body.rigidBody == nullptr) makeMotionRigidBody(character);
    if (!madeHere) return;
    VEC3 at = position;
    CELL* cell = nullptr;
    if (keepHeight == 0) {
        VEC3 normal{};
        // The search starts half a unit above the position, so a character placed slightly inside
        // the floor still finds it: with the position at 2.0 it starts at 2.5.
        const float floor = CELL::FindFloorBelow(VEC3{at.x, at.y, at.z + 0.5f}, 0.5f, &normal, &cell);
        if (floor != CELL_NO_FLOOR) at.z = floor;
        // The floor search may end without a cell; the one containing the point then serves. With
        // keepHeight this is the sole way, and the height stays as given.
        if (cell == nullptr) cell = CELL::FindCellContaining(at);
    } else {
        cell = CELL::FindCellContaining(at);
    }
    charSetModelPosition(character, at);
    character->groundHeight = at.z;
    // A character outside the cells cannot be updated, so it is hidden and marked for deletion.
    // The object still exists when this returns.
    if (cell == nullptr) {
        charModelOn(character, false);
        character->RequestDelete();
        return;
    }
    CELL_ENTITY::SetCell(character, cell);
    // The second update, now with the real cell and the final position.
    character->animation->Update(cell);
}

void CHARACTER::RestartAnim(CHARACTER* character, int32_t animationId) {
    CHARANIM* animation = character->animation;
    if (animation == nullptr) return;
    ANIMSLOT& slot = animation->base;
    slot.flagsA = 0x200;
    slot.flagsB = 0x200;
    // Moving the read position up to the write position drops the requests still waiting, so the
    // one queued below is the next to be taken.
    slot.queue.read = slot.queue.write;
    ANIM_endBlend(animation);
    ANIM_endBlend(animation);
    if (slot.current != nullptr) slot.flagsA &= ~0x40u;
    ANIM_queueRequest(&slot.queue, animationId, 5, 0.0f, kRestartBlend, 0.0f, 1.0f, 0.0f);
}

void CHARACTER::FreeRouteArrays(CHARACTER* character) {
    NPCNAV_clear(&character->brain.route);
}

// Drops the route together with the target, so that no route leading to the former goal stays
// behind.
void CHARACTER::ClearMoveTarget(CHARACTER* character) {
    FreeRouteArrays(character);
    character->brain.route.index = 0;
    character->moveTarget[0] = character->moveTarget[1] = character->moveTarget[2] = FLT_MAX;
    character->moveTarget[3] = 0.0f;
    character->routeActive = 0;
}

// --- per frame -----------------------------------------------------------------------------

namespace {

// At 100 maximum health, 40 raises the injured event and 20 the low one. Events are bits, so
// raising one twice before it is cleared counts once.
void charRaiseHealthEvent(CHARACTER* character) {
    const int32_t event =
        character->health > 0.3f * character->maxHealth ? NPC_EVENT_HEALTH_INJURED : NPC_EVENT_HEALTH_LOW;
    character->brain.raisedEvents |= 1u << event;
}

}  // namespace

void CHAR_raiseHealthEvent(CHARACTER* character) {
    charRaiseHealthEvent(character);
}

// Runs one frame: damage and clock, animation, thinking, movement, held models, light. Damage and
// thinking can both end in a deletion request, so the request is tested again before later steps.
void CHAR_update(CHARACTER* character, float dt) {
    // 1. Lost from the world.
    if (character->cell == nullptr || character->fallTime > kCharFallTimeLimit) {
        // An invulnerable character gets the flag but no damage, and is skipped on each update
        // while the condition holds.
        character->characterFlags |= CHARACTER_FLAG_LOST;
        if ((character->characterFlags & CHARACTER_FLAG_INVULNERABLE) == 0) {
            character->health -= kLostDamage;
            if (character->health <= 0.0f) {
                CHAR_kill(character, nullptr, nullptr);
            } else {
                charRaiseHealthEvent(character);
            }
        }
        return;
    }
    // 2-4.
    if ((character->cell->flags & CELL_FLAG_ACTIVE) == 0) return;
    // Disabling takes the body out of view here and not in CHAR_setEnabled, so the model goes dark
    // on the next update in an active cell.
    if ((character->characterFlags & CHARACTER_FLAG_ACTIVE) == 0) {
        charModelOn(character, false);
        return;
    }
    charModelOn(character, true);
    // 5.
    const PLAYER* player1 = GAME_getPlayer1();
    // Written on each active update, so it replaces the scale that setup gave the character.
    character->motionScale = player1 != nullptr && player1->mountedGun != 0 ? 3.4f : 2.5f;
    // 6. Burning speeds the body up as it weakens; the animation clock follows for this update only.
    ANM_SYSTEM* clock = ANM_getSystem();
    // Kept because the clock is shared by the animations of others; a speed-up left in it would
    // spread to them.
    const float frameTime = clock->frameTime;
    float step = dt;
    if (character->characterFlags & CHARACTER_FLAG_BURNING) {
        if ((character->characterFlags & CHARACTER_FLAG_INVULNERABLE) == 0) {
            // Asks for a fifth of the maximum per second: with 100 health and a step of 0.1 that
            // is 2 points.
            CHAR_damage(character, character->maxHealth * dt * 0.2f);
            // Leaving here is fine for the clock, as its frame time has not been changed yet.
            if (character->flags & ENTITY_FLAG_DELETE_REQUESTED) return;
            const float r = RAND_nextUnit() * 0.05f;
            // At half health the factor is 1 + 0.25 * 0.5 = 1.125 plus the small random part, so a
            // step of 0.1 becomes at least 0.1125.
            step = dt * (1.0f + 0.25f * (1.0f - character->health / character->maxHealth) + r);
            clock->frameTime = step;
        } else if (character->fire == nullptr) {
            character->characterFlags &= ~CHARACTER_FLAG_BURNING;
        }
    }
    character->lastStepTime = step;
    // 7.
    character->positionCopy = CHAR_position(character);
    if (character->animation != nullptr) character->animation->Update(nullptr);
    // Restored directly after the animation has read it, before thinking and movement, which get
    // the longer step as an argument.
    clock->frameTime = frameTime;
    // 8-9.
    NPC_think(&character->brain, step);
    if (character->flags2 & CHARACTER_FLAG2_HUD_METER) {
        HUD_setMeter(character->health * 100.0f / character->maxHealth);
    }
    // 10.
    if ((character->flags & ENTITY_FLAG_DELETE_REQUESTED) == 0) {
        // Movement comes before the held models and the light, so both work with the position and
        // cell reached in this frame.
        CHAR_moveStep(character, step);
        if ((character->flags & ENTITY_FLAG_DELETE_REQUESTED) == 0) {
            CHAR_updateInventory(character, step);
            if (character->animation != nullptr) {
                LIGHTS_lightModel(&character->animation->model.light, character->cell, &character->inventory, 1);
                CHARMODEL_update(&character->animation->model, character, 1);
            }
        }
    }
    // 11. Screams while burning.
    if ((character->characterFlags & CHARACTER_FLAG_BURNING) &&
        (character->voice == -1 || !AUDIO::IsHandleValid(static_cast<uint32_t>(character->voice))) &&
        (RAND_next() & 31u) == 0) {
        // Reached when no voice is sounding and a draw of one in 32 succeeds, so screams come at
        // uneven gaps and do not cut each other off.
        CHAR_playSound(character,
                       CHAR_randomSound((character->characterFlags & CHARACTER_FLAG_FEMALE) ? CHAR_SOUNDS_FEMALE_DEATH
                                                                                            : CHAR_SOUNDS_DEATH));
    }
}

// Moves the character by its vertical speed, lets the collision code correct the result, then
// settles it on the floor or lets it fall. The new position is written once at the end, followed
// by the cell.
void CHAR_moveStep(CHARACTER* character, float dt) {
    if (character->lookAngle != 0.0f) CHAR_updateLook(character, dt);
    // Cleared before the return below, so a character held still does not keep the contacts of an
    // earlier step.
    character->flags2 &= ~CHARACTER_FLAG2_CONTACT_MASK;
    if (character->characterFlags & (CHARACTER_FLAG_STILL_A | CHARACTER_FLAG_STILL_B)) return;
    VEC3 at = CHAR_position(character);
    // Uses the speed left by the previous step, so a fall that begins now shows from the next step
    // on.
    at.z += character->verticalSpeed * dt;
    MATRIX frame{};
    if (character->animation != nullptr) {
        if (const MATRIX* world = CHARMODEL_world(&character->animation->model)) frame = *world;
    } else {
        // Without an animation the identity matrix stands in, since a matrix of zeros would have
        // no directions.
        frame.m[0][0] = frame.m[1][1] = frame.m[2][2] = frame.m[3][3] = 1.0f;
    }
    character->body.collideWorld = 1;
    VEC3 moved = at;
    // The corrected position is taken only on a result of 1; otherwise the wanted one stands and
    // whatever was written to moved is dropped.
    if (CHARMOTION_moveStanding(&character->body, character, frame, &moved) == 1) at = moved;
    // Contacts.
    bool furniture = false, person = false;
    for (int32_t i = 0; i < character->body.touchedCount; ++i) {
        const CELL_ENTITY* touched = character->body.touched[i];
        if (touched == nullptr) continue;
        if (touched->type == CELL_ENTITY_FURNITURE) furniture = true;
        if (touched->type == CELL_ENTITY_CHARACTER) person = true;
    }
    // Looks at the count, not at the flags above: touching some other kind of entity sets neither
    // contact flag, but is not "no contact" either.
    if (character->body.touchedCount == 0) character->flags2 |= CHARACTER_FLAG2_NO_CONTACT;
    if (furniture) character->flags2 |= CHARACTER_FLAG2_CONTACT_1;
    if (person) character->flags2 |= CHARACTER_FLAG2_CONTACT_3;
    // The floor.
    if ((character->characterFlags & CHARACTER_FLAG_KEEP_HEIGHT) == 0 &&
        (character->flags2 & CHARACTER_FLAG2_NO_FALL) == 0) {
        VEC3 normal{};
        CELL* floorCell = nullptr;
        uint32_t floorMaterial = 0xFFFFFFFFu;
        const float floor =
            CELL::FindFloorBelow(VEC3{at.x, at.y, at.z + 0.5f}, 0.5f, &normal, &floorCell, &floorMaterial);
        // With a floor at 2.0, a height of 2.04 or anything lower is set to 2.0 and the fall ends,
        // while 2.1 goes on falling. The small margin keeps a standing character from flickering
        // between the two.
        if (floor != CELL_NO_FLOOR && at.z <= floor + 0.05f) {
            at.z = floor;
            character->verticalSpeed = 0.0f;
            character->body.fallSpeed = 0.0f;
            character->groundHeight = floor;
            character->fallTime = 0.0f;
            // Asked just in the landed case, where the floor search has found a floor to take the
            // material from.
            if (CHAR_isWater(floorMaterial)) character->flags2 |= CHARACTER_FLAG2_IN_WATER;
        } else {
            character->flags2 |= CHARACTER_FLAG2_FALLING;
            // The limit is tested before the subtraction, so the speed can pass it by one step: at
            // -19.6 a step of 0.1 gives -21.562, and then it stays.
            if (character->verticalSpeed > -kCharGravity) character->verticalSpeed -= kCharGravity * dt;
            character->groundHeight = at.z;
            // The sum that CHAR_update compares with the fall time limit.
            character->fallTime += dt;
        }
    }
    // Wading characters keep their heads above the water.
    if ((character->characterFlags & CHARACTER_FLAG_WATER_RISE) && (character->flags2 & CHARACTER_FLAG2_IN_WATER)) {
        // With the water at 10 and a capsule length of 1.5 the lowest height is 9.25. An offset of
        // 0.5, as the alternative body has, brings it down to 8.75.
        float lowest = PLAYER::GetWaterLevel() - 0.5f * character->body.capsule.length;
        if (character->flags2 & (CHARACTER_FLAG2_RECORD_100 | CHARACTER_FLAG2_ALT_BODY)) {
            lowest -= character->body.offset.z;
        }
        // Comes after the floor step, so it can lift the character off the floor it was just set
        // on; it does not pull one down.
        at.z = std::max(at.z, lowest);
    }
    charSetModelPosition(character, at);
    // The cell follows the new position, and the door search below starts from the cell reached.
    CELL_ENTITY::MoveToCell(character, at);
    // People walk through doors: the nearest one that is not locked swings away from them.
    if (PORTAL* door = PORTAL::NearestDoor(character->cell, at, kCharDoorReach2, true)) {
        PORTAL::OpenDoors(door, character->cell, 0, kCharDoorSpeed);
    }
}

void CHAR_setEnabled(CHARACTER* character, int on) {
    // The held models are separate furniture, so they are hidden here by themselves; hiding the
    // body's model does not reach them.
    if (!on) {
        character->characterFlags &= ~CHARACTER_FLAG_ACTIVE;
        LEVEL::RemoveGlobalEntity(character);
        for (FURNITURE* model : character->inventory.handModels) {
            if (model != nullptr) FURNITURE::SetHidden(model, 1);
        }
        return;
    }
    // Returning early keeps a second enabling from entering the global list again.
    if (character->characterFlags & CHARACTER_FLAG_ACTIVE) return;
    character->characterFlags |= CHARACTER_FLAG_ACTIVE;
    if (character->characterFlags & CHARACTER_FLAG_GLOBAL) enterGlobalList(character);
}

void CHAR_setPosition(CHARACTER* character, float x, float y, float z) {
    // The route was planned from the old place, so it is dropped with its target.
    CHARACTER::ClearMoveTarget(character);
    charSetModelPosition(character, VEC3{x, y, z});
    if ((character->characterFlags & CHARACTER_FLAG_KEEP_HEIGHT) == 0 &&
        (character->flags2 & CHARACTER_FLAG2_NO_FALL) == 0) {
        // Characters subject to falling get their support state from the start flag; those that
        // keep their height take the given z as their ground.
        character->supportWord = (character->characterFlags & CHARACTER_FLAG_SUPPORTED_START) != 0 ? 1 : 0;
    } else {
        character->groundHeight = z;
    }
    CHARMOTION_resetBody(&character->body);
    // Comes after the position has been written, so the model and the cell agree when this
    // returns.
    CELL_ENTITY::UpdateCellAtPosition(character, VEC3{x, y, z});
}

// Returns 1 when a pose was set and 0 otherwise. It adds flags and clears none, so a caller
// changing weapons has to remove the former pose bits first.
int CHAR_setWeaponPose(CHARACTER* character, WeaponInstance* weapon, uint32_t weaponId) {
    if (weapon == nullptr || weapon->type == nullptr) return 0;
    const WeaponType* type = weapon->type;
    if (type->kind == WEAPON_KIND_THROWABLE) return 0;
    if (type->kind == WEAPON_KIND_MELEE) {
        character->characterFlags |= CHARACTER_FLAG_MELEE;
        // The knife flag comes on top of the melee one, so code testing for melee also finds the
        // knife.
        if (weaponId == NAMEHASH_fromString("bknife")) character->characterFlags |= CHARACTER_FLAG_KNIFE;
        return 1;
    }
    // A type that is not a gun gives null here, gets the class OTHER, and ends in the default case
    // if that matches none above.
    const auto* gun = dynamic_cast<const WeaponTypeGun*>(type);
    const int32_t weaponClass = gun != nullptr ? gun->weaponClass : WEAPON_CLASS_OTHER;
    switch (weaponClass) {
        case 0:
        case 1: character->characterFlags |= CHARACTER_FLAG_POSE_RIFLE; return 1;
        case 2:
        case 3:
        case 6:
            // For these classes the way the weapon is held decides: hand mode BOTH gives the
            // pistol pose, other modes the rifle pose.
            character->characterFlags |=
                type->handMode == WEAPON_HAND_BOTH ? CHARACTER_FLAG_POSE_PISTOL : CHARACTER_FLAG_POSE_RIFLE;
            return 1;
        case 4: character->characterFlags |= CHARACTER_FLAG_POSE_HEAVY; return 1;
        case 5: character->characterFlags |= CHARACTER_FLAG_POSE_LAUNCHER; return 1;
        default: return 0;
    }
}

void CHAR_giveExtraWeapon(CHARACTER* character, int32_t index) {
    // The index goes straight into the name list of three entries, so others are ignored.
    if (index < 0 || index > 2) return;
    takeWeapon(character, NAMEHASH_fromString(kExtraThrowables[index]));
    character->characterFlags |= CHARACTER_FLAG_EXTRA_THROWABLE;
}

// A character has one voice: a new sound cuts off the one before. Once deletion is requested the
// old sound is stopped and no new one starts, since nobody would stop it later.
void CHAR_playSound(CHARACTER* character, const char* sound) {
    if (character->voice != -1) AUDIO::StopSound(static_cast<uint32_t>(character->voice));
    if (character->flags & ENTITY_FLAG_DELETE_REQUESTED) {
        character->voice = -1;
        return;
    }
    character->voice = CHAR_playSoundAt(sound, CHAR_position(character));
}

void CHAR_updateInventory(CHARACTER* character, float dt) {
    INVENTORY* inventory = &character->inventory;
    // The player's weapons are in the PLAYER's inventory, not in the character's own, so that is
    // the one whose models are updated. It may be missing.
    if ((character->characterFlags & CHARACTER_FLAG_PLAYER) && character->player != nullptr) {
        inventory = character->player->inventory;
    }
    if (inventory != nullptr) inventory->UpdateModels(dt, character);
}

// Takes effect through CHAR_moveStep, which runs CHAR_updateLook while the angle is not 0.
void CHAR_setLook(CHARACTER* character, float holdTime, float angle) {
    character->lookAngle = angle;
    character->lookHoldTime = holdTime;
    character->lookHoldLength = holdTime;
}

void CHAR_updateLook(CHARACTER* character, float dt) {
    character->lookHoldTime -= dt;
    if (character->lookHoldTime <= 0.0f) {
        character->lookHoldTime = 0.0f;
        // After the hold the angle runs back at 360 degrees per second: from 45 a step of 0.05
        // leaves 27, and the way back takes 0.125 seconds. A negative angle goes to 0 at once.
        character->lookAngle = std::max(0.0f, character->lookAngle - 360.0f * dt);
    }
    // The hook tips the head by the angle while it lasts; at 0 it lets the look go.
    if (character->animation != nullptr) ANIM_setLookHook(character->animation, character->lookAngle, 0.0f);
}

void CHAR_remove(CHARACTER* character) {
    charModelOn(character, false);
    character->RequestDelete();
}

// Copies position, heading and the whole world matrix, but not the cell, which the caller has to
// set if the two stand in different ones. Without a model on both sides only the position is taken
// over.
void CHAR_copyPose(const CHARACTER* from, CHARACTER* to) {
    charSetModelPosition(to, CHAR_position(from));
    if (from->animation != nullptr && to->animation != nullptr) {
        to->animation->orientation[2] = from->animation->orientation[2];
        if (const MATRIX* world = CHARMODEL_world(&from->animation->model)) {
            if (MATRIX* target = CHARMODEL_world(&to->animation->model)) *target = *world;
        }
    }
}

// The height is accepted but ignored, so two points above each other have distance 0. The result
// is squared: an offset of 3 and 4 gives 25.
float VEC3_distanceSquaredXY(const VEC3& point, float x, float y, float) {
    const float dx = point.x - x, dy = point.y - y;
    return dx * dx + dy * dy;
}

// The arguments are bit numbers from 0 to 31, not masks: 0, 2 and 5 make the mask 1 + 4 + 32 = 37.
// A number outside that range makes the shift undefined.
int FLAGS_testAny(uint32_t word, int32_t a, int32_t b, int32_t c) {
    const uint32_t mask = (1u << a) | (1u << b) | (1u << c);
    return (word & mask) != 0 ? 1 : 0;
}

CELL* CHAR_cell(const CHARACTER* character) {
    return charCellOf(character);
}
