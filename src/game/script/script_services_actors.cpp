// The game's own script services for player1, the NPCs and the furniture.
#include <cmath>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/maths/vector.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/characters/anim_db.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_bones.h"
#include "game/characters/char_model.h"
#include "game/characters/character.h"
#include "game/common/target.h"
#include "game/core/call_trace.h"
#include "game/core/game_state.h"
#include "game/effects/particles.h"
#include "game/entities/entity_flags.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_global_entities.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_door.h"
#include "game/furniture/furniture_type.h"
#include "game/furniture/pickup.h"
#include "game/nav/navigation.h"
#include "game/npc/npc_actions.h"
#include "game/npc/npc_board.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_combat.h"
#include "game/npc/npc_patrol.h"
#include "game/npc/npc_state.h"
#include "game/npc/npc_state_records.h"
#include "game/player/player.h"
#include "game/player/slow_motion.h"
#include "game/script/script.h"
#include "game/script/script_services.h"
#include "game/script/script_words.h"
#include "game/ui/hud.h"
#include "game/vehicles/car.h"

namespace {

constexpr const char* kNpcManagerName = "NPCS";
FURNITURE* findIn(ENTITY_MANAGER* manager, uint32_t nameId) {
    return manager != nullptr ? static_cast<FURNITURE*>(ENTITY_MANAGER::FindById(manager, nameId)) : nullptr;
}

FURNITURE* findFurniture(uint32_t nameId) {
    return findIn(FURNITURE::Manager(), nameId);
}

// Level objects by name: the furniture first, then the pickups and the cars (furniture too).
FURNITURE* findObject(uint32_t nameId) {
    FURNITURE* found = findFurniture(nameId);
    if (found == nullptr) found = findIn(Pickup::Manager(), nameId);
    if (found == nullptr) found = findIn(CCar::Manager(), nameId);
    return found;
}

// The "NPCS" manager holds only characters.
CHARACTER* characterOf(ENTITY* npc) {
    return static_cast<CHARACTER*>(npc);
}

// The NPC head words, in the order of their words: talking, mouth level, shrink, grow.
enum NPC_HEAD_WORD : int32_t { kHeadTalk = 0, kHeadMouth = 1, kHeadShrink = 2, kHeadGrow = 3 };
// The NPC flag words: the first sets its bit when switched on, the other three clear theirs.
enum NPC_FLAG_WORD : int32_t { kFlagInvulnerable = 0, kFlagNoShoot = 1, kFlagNoLook = 2, kFlagNoFollow = 3 };
constexpr uint32_t kNpcNoShootBit = CHARACTER_FLAG_RECORD_8;     // bit 5 of the flags word
constexpr uint32_t kNpcNoLookBit = CHARACTER_FLAG_STILL_B;       // bit 15
constexpr uint32_t kNpcNoFollowBit = CHARACTER_FLAG2_NO_FLINCH;  // bit 17 of the second word
// Modes of the integer setting's letter: none sets the health, "m" takes the value off, "p" adds it.
constexpr int32_t kSettingMinus = 1;
constexpr int32_t kSettingPlus = 2;
// Float settings: 0 the sight range, 1 the accuracy (which also sets the shot allowance).
constexpr int32_t kFloatAccuracy = 1;

uint32_t playerNameId() {
    return STRING_hashNoCase(0, SCRIPT_WORD_PLAYER);
}

// The character of a name among the NPCs, or player1 for the player keyword.
CELL_ENTITY* findCharacterTarget(uint32_t nameId) {
    if (nameId == playerNameId()) return GAME_getPlayer1();
    return NPC_findCharacter(nameId);
}

// A character (or player1) a script names becomes the NPC's target, held until released.
void scriptTargetEntity(CHARACTER* npc, CELL_ENTITY* target) {
    if (target == nullptr) return;
    VEC3 at{};
    target->GetPosition(&at);
    npc->brain.aiFlags |= NPC_AI_SCRIPTED_TARGET;
    NPCTARGET_forget(&npc->brain);
    const VEC3 here = CHAR_position(npc);
    NPCTARGET_setEntity(&npc->brain, target, VEC_distanceSquared(&here, &at));
}

void releaseScriptTarget(CHARACTER* npc) {
    npc->brain.aiFlags &= ~NPC_AI_SCRIPTED_TARGET;
    NPCTARGET_forget(&npc->brain);
}

ENTITY_MANAGER* npcManager() {
    return ENTITY_MANAGER::Find(kNpcManagerName);
}

// A sleeping object is parked out of the world, a woken one brought back. A car hides and shows
// itself: it keeps its own word for it, and its path and sound read that word.
void parkFurniture(FURNITURE* object, int32_t park) {
    if (object->type != nullptr && object->type->kind == FURNTYPE_KIND_CAR) {
        if (auto* car = dynamic_cast<CCar*>(object)) {
            car->SetVisible(park != 0 ? 0 : 1);
            SCRIPT_note("OBJECT car %s %s", car->name, park != 0 ? "parked" : "brought back");
        }
        return;
    }
    FURNITURE::SetHidden(object, park);
}

// A heading below 0 leaves the character facing as it was.
void placeCharacter(CHARACTER* character, const VEC3& at, float heading) {
    CHAR_setPosition(character, at.x, at.y, at.z);
    if (heading >= 0.0f && character->animation != nullptr) character->animation->orientation[2] = heading;
}

// Death takes health to the game's death floor at once (no higher than 0), whatever it was.
void killPlayer(PLAYER* player) {
    player->health = std::min(0.0f, GAME_STATE.minimumHealth);
    PLAYER::Die(0);
}

}  // namespace

// --- player1 ---

bool SCRIPT_SERVICES::PlayerExists() {
    return GAME_getPlayer1() != nullptr;
}

bool SCRIPT_SERVICES::PlayerAlive() {
    const PLAYER* player = GAME_getPlayer1();
    return player != nullptr && player->health > 0.0f && player->stateWord != PLAYER_STATE_DEAD;
}

bool SCRIPT_SERVICES::SlowMotionRunning() {
    const PLAYER* player = GAME_getPlayer1();
    return player != nullptr && player->slowMotion.remaining > 0.0f;
}

void SCRIPT_SERVICES::SlowMotionStart(float seconds) {
    if (PLAYER* player = GAME_getPlayer1()) SLOWMOTION::Start(&player->slowMotion, seconds);
}

void SCRIPT_SERVICES::SlowMotionCancel() {
    if (PLAYER* player = GAME_getPlayer1()) SLOWMOTION::Cancel(&player->slowMotion);
}

// A page a script shows ends a run with its ease-out and takes the tint off, as a death does.
void SCRIPT_SERVICES::SlowMotionEnd() {
    PLAYER* player = GAME_getPlayer1();
    if (player != nullptr && player->slowMotion.remaining > 0.0f) SLOWMOTION::End(&player->slowMotion);
}

void SCRIPT_SERVICES::PlayerKill() {
    if (PLAYER* player = GAME_getPlayer1()) killPlayer(player);
}

void SCRIPT_SERVICES::PlayerScriptedDeath() {
    PLAYER::Kill();
}

void SCRIPT_SERVICES::PlayerDamage(float amount) {
    PLAYER::OnDamage(nullptr, 0.0f, amount);
}

void SCRIPT_SERVICES::PlayerResetAim() {
    if (PLAYER* player = GAME_getPlayer1()) PLAYER::ResetAim(player);
}

void SCRIPT_SERVICES::PlayerStance(int32_t on) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    if (on != 0) {
        PlayerEnterScripted();
        PLAYER::ResetStance(player);
        return;
    }
    if ((GAME_STATE.modeWord & 1u) == 0) PLAYER::SetMoveState(PLAYER_STATE_NORMAL);
}

void SCRIPT_SERVICES::PlayerSetPosition(const VEC3& at, float heading) {
    PLAYER::SetPosition(at.x, at.y, at.z, heading);
}

// An aim at a point turns player1 to face it through his look heading, at the rate his walk
// turns; an aim at an NPC or an object turns his head towards it for as long as the head may
// look (his head look at a named entity). The reset word releases the aim and both of these;
// the go-to-point word holds the stick's movement off while set.
void SCRIPT_SERVICES::PlayerControlMode(const SCRIPT_AIM& aim) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    constexpr uint32_t kLookModes =
        PLAYER_ENTITY_LOOK_AHEAD | PLAYER_ENTITY_LOOK_NAMED | PLAYER_ENTITY_LOOK_ANGLES | PLAYER_ENTITY_LOOK_NEAREST;
    constexpr float kScriptedLookRate = 360.0f;
    switch (aim.mode) {
        case SCRIPT_AIM_POINT: {
            const VEC3 at = player->ModelPosition();
            player->lookHeading = TARGET::HeadingFromVector(aim.point.x - at.x, aim.point.y - at.y);
            player->lookRate = kScriptedLookRate;
            player->lookFlags = (player->lookFlags & ~0x4u) | 0x1u;
            break;
        }
        case SCRIPT_AIM_NPC:
        case SCRIPT_AIM_OBJECT:
            player->flags = (player->flags & ~kLookModes) | PLAYER_ENTITY_LOOK_NAMED;
            player->lookTargetId = aim.nameId;
            break;
        case SCRIPT_AIM_RESET:
            PLAYER::ResetAim(player);
            player->flags &= ~PLAYER_ENTITY_LOOK_NAMED;
            player->lookFlags &= ~0x3u;
            break;
        case SCRIPT_AIM_GO_TO: player->scriptedControl = aim.on != 0 ? 1 : 0; break;
        default: break;
    }
}

void SCRIPT_SERVICES::PlayerScalar(float value) {
    SCRIPT_note("PLAYER script setting %g", static_cast<double>(value));
}

int32_t SCRIPT_SERVICES::PlayerSpeech(GAMESOUND* sound, int32_t talk) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return -1;
    const int32_t voice = AUDIO::PlayHandleAtEntityVoice(sound, player);
    GAME_noteCall(talk != 0 ? "SCRIPT player speech" : "SCRIPT player sound");
    if (talk != 0) PLAYER::SetTalkVoice(voice);
    return voice;
}

int32_t SCRIPT_SERVICES::PlayerStateWord() {
    const PLAYER* player = GAME_getPlayer1();
    return player != nullptr ? player->stateWord : PLAYER_STATE_NORMAL;
}

void SCRIPT_SERVICES::PlayerEnterScripted() {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    player->stance = PLAYER_NO_STANCE;
    if ((player->coverFlags & PLAYER_COVER_BIT) != 0) PLAYER::LeaveCover(player, PLAYER_STATE_SCRIPTED);
    player->stateWord = PLAYER_STATE_SCRIPTED;
    player->currentState = player->stateFunctions[PLAYER_STATE_SCRIPTED];
}

void SCRIPT_SERVICES::PlayerRestoreState(int32_t state) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr || state < 0 || state >= PLAYER_STATE_COUNT) return;
    player->stance = PLAYER_NO_STANCE;
    if ((player->coverFlags & PLAYER_COVER_BIT) != 0) PLAYER::LeaveCover(player, state);
    player->stateWord = state;
    player->currentState = player->stateFunctions[state];
}

void SCRIPT_SERVICES::PlayerRunTo(const VEC3& at, int32_t run) {
    if (run != 0) {
        PLAYER::RunTo(at);
    } else {
        PLAYER::WalkTo(at);
    }
}

void SCRIPT_SERVICES::PlayerAnimMove(int32_t animation) {
    if (PLAYER* player = GAME_getPlayer1()) PLAYER::AnimMoveTo(player, animation);
}

int32_t SCRIPT_SERVICES::PlayerAnimIndex(const char* name) {
    return name != nullptr ? ANIMDB_findByName(name) : -1;
}

int32_t SCRIPT_SERVICES::PlayerMoveMode() {
    const PLAYER* player = GAME_getPlayer1();
    return player != nullptr ? player->moveMode : PLAYER_MOVE_NONE;
}

bool SCRIPT_SERVICES::PlayerSpawned() {
    const PLAYER* player = GAME_getPlayer1();
    return player != nullptr && (player->flags & PLAYER_ENTITY_SUSPENDED) != 0;
}

void SCRIPT_SERVICES::PlayerSpawnCharacter() {
    PLAYER* player = GAME_getPlayer1();
    ENTITY_MANAGER* manager = npcManager();
    if (player == nullptr || manager == nullptr) return;
    void* record = ENTITY_MANAGER::CreateEntity(manager);
    if (record != nullptr) CHAR_createPlayer(player, record);
}

void SCRIPT_SERVICES::PlayerResetAfterSpawn() {
    if (PLAYER* player = GAME_getPlayer1()) PLAYER::ResetAfterSpawn(player);
}

void SCRIPT_SERVICES::PlayerReturnFromCharacter() {
    PLAYER* player = GAME_getPlayer1();
    ENTITY_MANAGER* manager = npcManager();
    if (player == nullptr || manager == nullptr) return;
    ENTITY* stand = ENTITY_MANAGER::FindById(manager, STRING_hashNoCase(0, "player"));
    if (stand == nullptr) return;
    PLAYER::PlaceAtEntity(player, static_cast<CELL_ENTITY*>(stand));
    stand->Delete(1);
}

// --- NPCs ---

ENTITY* SCRIPT_SERVICES::NpcFind(uint32_t nameId) {
    ENTITY_MANAGER* manager = npcManager();
    return manager != nullptr ? ENTITY_MANAGER::FindById(manager, nameId) : nullptr;
}

void SCRIPT_SERVICES::NpcWideSwitch(int32_t on) {
    NPCS_fireSwitch = on;
}

void SCRIPT_SERVICES::NpcLifeState(ENTITY* npc, int32_t state) {
    CHARACTER* character = characterOf(npc);
    uint32_t* flags = &character->characterFlags;
    switch (state) {
        case SCRIPT_LIFE_WAKE:
            if ((*flags & CHARACTER_FLAG_ACTIVE) != 0) return;
            *flags |= CHARACTER_FLAG_ACTIVE;
            // The global list marks what it takes itself; a full list takes nothing and marks
            // nothing, so a later sleep has nothing to take out.
            if ((*flags & CHARACTER_FLAG_GLOBAL) != 0 && (npc->flags & ENTITY_FLAG_GLOBAL) == 0) {
                LEVEL::AddGlobalEntity(npc);
            }
            break;
        case SCRIPT_LIFE_SLEEP:
            if ((*flags & CHARACTER_FLAG_ACTIVE) == 0) return;
            CHAR_setEnabled(character, 0);
            break;
        case SCRIPT_LIFE_REMOVE:
            if (character->animation != nullptr) character->animation->model.SetVisible(false);
            npc->flags |= ENTITY_FLAG_DELETE_REQUESTED;
            break;
        default: break;
    }
}

void SCRIPT_SERVICES::NpcMarker(ENTITY* npc, int32_t show, int32_t second, const char16_t* text) {
    SCRIPT_note("NPC %08x marker %d %d", npc->nameId, show != 0 ? 1 : 0, second != 0 ? 1 : 0);
    CHARACTER* character = characterOf(npc);
    // The marked NPC's health fills the HUD's meter from its own update; the label reads the text.
    CHAR_setBossMeter(character, show, second);
    if (show != 0) HUD_showText(text);
}

void SCRIPT_SERVICES::NpcHead(ENTITY* npc, int32_t word, float value) {
    CHARACTER* character = characterOf(npc);
    if (character->animation == nullptr) return;
    CHARMODEL* model = &character->animation->model;
    switch (word) {
        case kHeadTalk:
            NPC_stopSpeech(&character->brain);
            HEAD_setTalking(value > 0.0f ? 1 : 0, model);
            break;
        case kHeadMouth: model->head.soundLevel = static_cast<uint32_t>(std::clamp(value, 0.0f, 65535.0f)); break;
        case kHeadShrink: CHARMODEL_rampBoneScaleDown(model, value); break;
        case kHeadGrow: CHARMODEL_rampBoneScaleUp(model, value); break;
        default: break;
    }
}

int32_t SCRIPT_SERVICES::NpcSpeech(ENTITY* npc, GAMESOUND* sound, int32_t talk) {
    if ((npc->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) != 0) return -1;
    VEC3 at{};
    npc->GetPosition(&at);
    const float position[3] = {at.x, at.y, at.z};
    const int32_t voice = AUDIO::PlayHandleAt(sound, position);
    if (talk != 0 && PlayerAlive()) NPC_say(&characterOf(npc)->brain, voice);
    return voice;
}

// A group's members take the damage as a single NPC does: the invulnerable none, a member whose
// health falls below 0 is killed, the others get the reaction of their remaining health.
void SCRIPT_SERVICES::NpcDamage(ENTITY* npc, float amount, int32_t) {
    CHAR_damage(characterOf(npc), amount);
}

namespace {

// The text a line gave for a name id, for messages.
std::string scriptNameOf(uint32_t id) {
    if (const char* text = SCRIPT_nameText(id)) return "'" + std::string(text) + "'";
    char shown[32];
    std::snprintf(shown, sizeof shown, "of name id 0x%08X", id);
    return shown;
}

// A fight's navnode set or held navnode the level lacks leaves the NPC standing where it is (or
// holding nothing): the state is entered as the line asks, and that is said.
void scriptSayMissingNavnodes(const CHARACTER* character, int32_t state, const void* params) {
    if (params == nullptr || (state != NPC_STATE_ATTACK && state != NPC_STATE_DEFEND)) return;
    const NPC_COMBAT_RECORD record = NPC_readRecord<NPC_COMBAT_RECORD>(params);
    const char* stateName = NPCSTATE_name(static_cast<uint16_t>(state));
    if (record.group != 0 && !NAVNODE::GroupExists(record.group)) {
        DEBUG_printf(
            "script: %snpc '%s' %s: the navnode set %s is none of the level's; the NPC keeps to where it "
            "stands\n",
            SCRIPT::RunningPlace(), character->name, stateName, scriptNameOf(record.group).c_str());
        return;
    }
    const uint32_t set =
        record.group != 0 ? record.group : (character->group.group != nullptr ? character->group.group->key : 0u);
    if (record.target != 0 && NAVNODE::FindInGroup(set, record.target) == nullptr) {
        DEBUG_printf("script: %snpc '%s' %s: target %s is no navnode of its set; the NPC holds none\n",
                     SCRIPT::RunningPlace(), character->name, stateName, scriptNameOf(record.target).c_str());
    }
}

}  // namespace

void SCRIPT_SERVICES::NpcEnterState(ENTITY* npc, int32_t state, const void* params) {
    CHARACTER* character = characterOf(npc);
    if (character->Dead() || state < 0 || state >= NPC_STATE_KINDS) return;
    scriptSayMissingNavnodes(character, state, params);
    NPC_enterState(&character->brain, static_cast<uint16_t>(state), params);
}

bool SCRIPT_SERVICES::NpcStateParams(int32_t state, const char* const* tokens, int32_t count, void* out,
                                     uint32_t bytes) {
    if (state < 0 || state > 0xFFFF) return false;
    return NPCSTATE_readParams(static_cast<uint16_t>(state), tokens, count, out, bytes) != 0;
}

// Only a patrolling NPC has a path to be placed on.
void SCRIPT_SERVICES::NpcPatrol(ENTITY* npc, int32_t point, uint32_t nodeId) {
    NPC_BRAIN* brain = &characterOf(npc)->brain;
    if (brain->stateId != NPC_STATE_PATROL || brain->currentState == nullptr ||
        brain->currentState->Id() != NPC_STATE_PATROL)
        return;
    auto* patrol = static_cast<NpcPatrolState*>(brain->currentState);
    // A post or navnode the path lacks leaves the NPC where it is, and says so: a post past the
    // last would be taken as the last and move him where the line never meant.
    if (nodeId != 0) {
        if (!patrol->WarpToNode(nodeId)) {
            const char* name = SCRIPT_nameText(nodeId);
            DEBUG_printf("script: %snpc '%s' patrol %s%s%s is no point of its path; it stays\n", SCRIPT::RunningPlace(),
                         npc->name, name != nullptr ? "'" : "", name != nullptr ? name : "(a navnode)",
                         name != nullptr ? "'" : "");
        }
    } else if (point >= patrol->PointCount()) {
        DEBUG_printf("script: %snpc '%s' patrol %d is no post of its path of %d; it stays\n", SCRIPT::RunningPlace(),
                     npc->name, point, patrol->PointCount());
    } else {
        patrol->PlaceAt(point);
    }
}

// The integer setting is the NPC's health: set (never above its full health), taken off as
// damage, or added up to its full health.
void SCRIPT_SERVICES::NpcIntSetting(ENTITY* npc, int32_t value, int32_t mode) {
    CHARACTER* character = characterOf(npc);
    const float amount = static_cast<float>(value);
    if (mode == kSettingMinus) {
        CHAR_damage(character, amount);
    } else if (mode == kSettingPlus) {
        character->health = std::min(character->health + amount, character->maxHealth);
    } else {
        character->health = std::min(amount, character->maxHealth);
    }
}

// The value setting is how long the NPC remembers a target it lost sight of (seconds).
void SCRIPT_SERVICES::NpcValue(ENTITY* npc, float value) {
    characterOf(npc)->memoryTime = value;
}

void SCRIPT_SERVICES::NpcFlag(ENTITY* npc, int32_t word, int32_t on) {
    CHARACTER* character = characterOf(npc);
    uint32_t* flags = &character->characterFlags;
    uint32_t bit = 0;
    switch (word) {
        case kFlagInvulnerable:
            if (on != 0) {
                *flags |= CHARACTER_FLAG_INVULNERABLE;
            } else {
                *flags &= ~CHARACTER_FLAG_INVULNERABLE;
            }
            return;
        case kFlagNoShoot: bit = kNpcNoShootBit; break;
        case kFlagNoLook: bit = kNpcNoLookBit; break;
        case kFlagNoFollow:
            flags = &character->flags2;
            bit = kNpcNoFollowBit;
            break;
        default: return;
    }
    // The "no" words name the bit's absence: switching one on clears it.
    if (on != 0) {
        *flags &= ~bit;
    } else {
        *flags |= bit;
    }
}

// At a bone of the named character (or player1), else at the point.
void SCRIPT_SERVICES::NpcFireAt(ENTITY* npc, const VEC3& at, uint32_t targetId, uint32_t boneId) {
    VEC3 aim = at;
    if (targetId != 0) {
        CELL_ENTITY* target = findCharacterTarget(targetId);
        if (target == nullptr) return;
        const CHARANIM* animation = target == GAME_getPlayer1() ? &static_cast<PLAYER*>(target)->anim
                                                                : static_cast<CHARACTER*>(target)->animation;
        if (animation != nullptr) {
            ANIM_getBoneWorldPos(animation, ANIM_boneIndexFromId(boneId), &aim);
        } else {
            target->GetPosition(&aim);
        }
    }
    NPC_fireWeaponAt(characterOf(npc), aim);
}

void SCRIPT_SERVICES::NpcGoTo(ENTITY* npc, const VEC3& at, uint32_t targetId) {
    CHARACTER* character = characterOf(npc);
    if (targetId == 0) {
        NPC_setTargetPoint(&character->brain, at);
    } else if (targetId == STRING_hashNoCase(0, SCRIPT_WORD_RESET)) {
        releaseScriptTarget(character);
    } else {
        scriptTargetEntity(character, findCharacterTarget(targetId));
    }
}

void SCRIPT_SERVICES::NpcBehaviour(ENTITY* npc, uint32_t codeId) {
    characterOf(npc)->side = NPC_codeFromHash(codeId);
}

void SCRIPT_SERVICES::NpcPlaceAtEntity(ENTITY* npc, uint32_t entityId) {
    ENTITY* at = ENTITY_MANAGER::FindAny(entityId);
    if (at == nullptr) return;
    VEC3 where{};
    at->GetPosition(&where);
    placeCharacter(characterOf(npc), where, -1.0f);
}

void SCRIPT_SERVICES::NpcPlaceAtPoint(ENTITY* npc, const VEC3& at, float heading) {
    placeCharacter(characterOf(npc), at, heading >= 0.0f ? std::fmod(heading, 360.0f) : -1.0f);
}

// The sight range, or the accuracy with the shot allowance that follows from it.
void SCRIPT_SERVICES::NpcFloat(ENTITY* npc, int32_t which, float value) {
    CHARACTER* character = characterOf(npc);
    if (which == kFloatAccuracy) {
        character->accuracy = value;
        character->brain.shots.shotCount = NPC_startShotCount(character);
    } else {
        character->sightRange = value;
    }
}

void SCRIPT_SERVICES::NpcTarget(ENTITY* npc, const SCRIPT_AIM& aim) {
    CHARACTER* character = characterOf(npc);
    switch (aim.mode) {
        case SCRIPT_AIM_NPC: scriptTargetEntity(character, NPC_findCharacter(aim.nameId)); break;
        case SCRIPT_AIM_PLAYER: scriptTargetEntity(character, GAME_getPlayer1()); break;
        case SCRIPT_AIM_OBJECT: {
            ENTITY* object = ENTITY_MANAGER::FindAny(aim.nameId);
            if (object == nullptr) return;
            VEC3 at{};
            object->GetPosition(&at);
            NPC_setTargetPoint(&character->brain, at);
            break;
        }
        case SCRIPT_AIM_RESET: releaseScriptTarget(character); break;
        case SCRIPT_AIM_GO_TO:
            // The head follows the target point while set.
            if (aim.on != 0) {
                character->brain.aiFlags |= NPC_AI_LOOK_TARGET_POINT;
            } else {
                character->brain.aiFlags &= ~NPC_AI_LOOK_TARGET_POINT;
            }
            break;
        default: NPC_setTargetPoint(&character->brain, aim.point); break;
    }
}

// The field of view: its angle (degrees) and how far it reaches.
void SCRIPT_SERVICES::NpcFloatPair(ENTITY* npc, float a, float b) {
    CHARACTER* character = characterOf(npc);
    character->viewAngle = a;
    character->sightRange = b;
}

// --- objects ---

// The record is the command's own, not the object's: each run starts the slide again from the
// line's values, and the object lets go of it when the time is out.
void SCRIPT_SERVICES::ObjectMotion(uint32_t nameId, const float* values, FURNITURE_SLIDE* record) {
    FURNITURE* object = findFurniture(nameId);
    if (object == nullptr || record == nullptr) return;
    *record = FURNITURE_SLIDE{values[3], values[4], VEC3{values[0], values[1], values[2]}};
    FURNITURE_DOORS::SetSlideHook(object, record);
}

// The effect's index among the loaded definitions, found or loaded now; -1 when neither.
int32_t SCRIPT_SERVICES::ObjectEffectFind(const char* name) {
    if (name == nullptr) return -1;
    PARTICLEDEF* definition = PARTICLES_findSystem(name);
    if (definition == nullptr) definition = PARTICLES_loadSystem(PARTICLES_DEFAULT_INSTANCES, name, name);
    for (int32_t i = 0; definition != nullptr && i < PARTICLES_definitionCount(); ++i) {
        if (PARTICLES_definition(i) == definition) return i;
    }
    return -1;
}

void SCRIPT_SERVICES::ObjectEffect(uint32_t nameId, int32_t effect) {
    PARTICLEDEF* definition = PARTICLES_definition(effect);
    FURNITURE* object = findObject(nameId);
    if (definition == nullptr || object == nullptr) return;
    VEC3 at{};
    object->GetPosition(&at);
    PARTICLESYS::CreateAt(&definition, at);
}

void SCRIPT_SERVICES::ObjectDamage(uint32_t nameId, float amount) {
    FURNITURE* object = findFurniture(nameId);
    if (object == nullptr) return;
    if (amount >= 0.0f) {
        if (object->Hit(amount, 0) != 0) object->flags |= ENTITY_FLAG_DELETE_REQUESTED;
        return;
    }
    if (object->damage >= 100.0f) return;
    const FURNITURE_TYPE* type = object->type;
    const int32_t oldStage = type != nullptr ? FURNTYPE_stageForDamage(type, object->damage) : 0;
    object->damage -= amount;
    if (type == nullptr) return;
    if (object->attachedEffect != 0 && object->damage >= type->effectReleaseDamage) FURNITURE::ReleaseEffect(object);
    const int32_t newStage = FURNTYPE_stageForDamage(type, object->damage);
    if (newStage != oldStage) FURNITURE::SetDamageStage(object, newStage);
    // A type that is destroyed with an effect is removed as a hit would remove it.
    if (object->damage >= 100.0f && type->effects[0] != nullptr) object->flags |= ENTITY_FLAG_DELETE_REQUESTED;
}

void SCRIPT_SERVICES::ObjectState(uint32_t nameId, int32_t state) {
    FURNITURE* object = findObject(nameId);
    if (object == nullptr) return;
    switch (state) {
        case SCRIPT_LIFE_REMOVE: object->flags |= ENTITY_FLAG_DELETE_REQUESTED; break;
        case SCRIPT_LIFE_ACTIVATE: FURNITURE::Activate(object, 0); break;
        default: parkFurniture(object, state == SCRIPT_LIFE_SLEEP ? 1 : 0); break;
    }
}

int32_t SCRIPT_SERVICES::ObjectSound(uint32_t nameId, GAMESOUND* sound) {
    ENTITY* object = ENTITY_MANAGER::FindAny(nameId);
    return object != nullptr ? AUDIO::PlayHandleAtEntityVoice(sound, object) : -1;
}
