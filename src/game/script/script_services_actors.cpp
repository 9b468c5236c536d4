// The game's own script services for player1, the NPCs and the furniture.
#include <cmath>

#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/characters/anim_db.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_bones.h"
#include "game/characters/character.h"
#include "game/core/call_trace.h"
#include "game/core/game_state.h"
#include "game/entities/entity_flags.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_global_entities.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_type.h"
#include "game/npc/npc_actions.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_patrol.h"
#include "game/npc/npc_state.h"
#include "game/player/player.h"
#include "game/player/slow_motion.h"
#include "game/player/standins_player.h"
#include "game/script/script_services.h"
#include "game/script/script_words.h"
#include "game/script/standins_script.h"

namespace {

constexpr const char* kNpcManagerName = "NPCS";
// The first of the head words (SCRIPT_NPC_HEAD_WORDS): talking.
constexpr int32_t kNpcHeadTalk = 0;

FURNITURE* findFurniture(uint32_t nameId) {
    ENTITY_MANAGER* manager = FURNITURE::Manager();
    return manager != nullptr ? static_cast<FURNITURE*>(ENTITY_MANAGER::FindById(manager, nameId)) : nullptr;
}

ENTITY_MANAGER* npcManager() {
    return ENTITY_MANAGER::Find(kNpcManagerName);
}

// A sleeping object is parked out of the world, a woken one brought back. Cars are carried by
// their own module, which the script cannot reach yet: they only note the change.
void parkFurniture(FURNITURE* object, int32_t park) {
    if (object->type != nullptr && object->type->kind == FURNTYPE_KIND_CAR) {
        STANDIN_scriptNote("OBJECT car %s", park != 0 ? "parked" : "brought back");
        return;
    }
    FURNITURE::SetHidden(object, park);
}

// What a script's target word names: player1 for the player keyword, else an NPC by name.
CELL_ENTITY* scriptTarget(uint32_t targetId) {
    if (targetId == NAMEID(SCRIPT_WORD_PLAYER)) return GAME_getPlayer1();
    return NPC_findCharacter(targetId);
}

// Every entity of the "NPCS" manager is a character.
CHARACTER* scriptCharacter(ENTITY* npc) {
    return static_cast<CHARACTER*>(npc);
}

// A heading below 0 leaves the character facing as it was.
void placeCharacter(CHARACTER* character, const VEC3& at, float heading) {
    CHAR_setPosition(character, at.x, at.y, at.z);
    if (heading >= 0.0f && character->animation != nullptr) character->animation->orientation[2] = heading;
}

// Death takes health to the floor at once, whatever it was.
void killPlayer(PLAYER* player) {
    if (player->health > 0.0f) player->health = 0.0f;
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

void SCRIPT_SERVICES::SlowMotionEnd() {
    PLAYER* player = GAME_getPlayer1();
    if (player != nullptr && player->slowMotion.remaining > 0.0f) SLOWMOTION::Cancel(&player->slowMotion);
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
        return;
    }
    if ((GAME_STATE.modeWord & 1u) == 0) PLAYER::SetMoveState(PLAYER_STATE_NORMAL);
}

void SCRIPT_SERVICES::PlayerSetPosition(const VEC3& at, float heading) {
    PLAYER::SetPosition(at.x, at.y, at.z, heading);
}

void SCRIPT_SERVICES::PlayerControlMode(const SCRIPT_AIM& aim) {
    STANDIN_scriptNote("PLAYER control mode %d %08x", aim.mode, aim.nameId);
}

void SCRIPT_SERVICES::PlayerScalar(float value) {
    STANDIN_scriptNote("PLAYER script setting %g", static_cast<double>(value));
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
    CHARACTER* character = scriptCharacter(npc);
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
    STANDIN_npcMarker(npc, show, second, text);
}

void SCRIPT_SERVICES::NpcHead(ENTITY* npc, int32_t word, float value) {
    CHARACTER* c = scriptCharacter(npc);
    if (word == kNpcHeadTalk) {
        // The script's own talking replaces any line the NPC was saying.
        NPC_stopSpeech(&c->brain);
        if (c->animation != nullptr) HEAD_setTalking(value > 0.0f ? 1 : 0, &c->animation->model);
        return;
    }
    STANDIN_scriptNote("NPC %08x head %d %g", npc->nameId, word, static_cast<double>(value));
}

int32_t SCRIPT_SERVICES::NpcSpeech(ENTITY* npc, GAMESOUND* sound, int32_t talk) {
    if ((npc->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) != 0) return -1;
    VEC3 at{};
    npc->GetPosition(&at);
    const float position[3] = {at.x, at.y, at.z};
    const int32_t voice = AUDIO::PlayHandleAt(sound, position);
    if (talk != 0 && PlayerAlive()) NPC_say(&scriptCharacter(npc)->brain, voice);
    return voice;
}

void SCRIPT_SERVICES::NpcDamage(ENTITY* npc, float amount, int32_t) {
    // A group's members take it one by one, as a single NPC does: the invulnerable keep their
    // health and one that falls below 0 is killed.
    CHAR_damage(scriptCharacter(npc), amount);
}

void SCRIPT_SERVICES::NpcEnterState(ENTITY* npc, int32_t state, const void* params) {
    CHARACTER* character = scriptCharacter(npc);
    if (character->Dead() || state < 0 || state >= NPC_STATE_KINDS) return;
    NPC_enterState(&character->brain, static_cast<uint16_t>(state), params);
}

bool SCRIPT_SERVICES::NpcStateParams(int32_t state, const char* const* tokens, int32_t count, void* out,
                                     uint32_t bytes) {
    if (state < 0 || state > 0xFFFF) return false;
    return NPCSTATE_readParams(static_cast<uint16_t>(state), tokens, count, out, bytes) != 0;
}

void SCRIPT_SERVICES::NpcPatrol(ENTITY* npc, int32_t point, uint32_t nodeId) {
    NPC_BRAIN* brain = &scriptCharacter(npc)->brain;
    if (brain->stateId != NPC_STATE_PATROL || brain->currentState == nullptr) return;
    auto* patrol = static_cast<NpcPatrolState*>(brain->currentState);
    if (point >= 0) {
        patrol->PlaceAt(point);
    } else {
        patrol->WarpToNode(nodeId);
    }
}

void SCRIPT_SERVICES::NpcIntSetting(ENTITY* npc, int32_t value, int32_t mode) {
    STANDIN_scriptNote("NPC %08x setting %d %d", npc->nameId, value, mode);
}

void SCRIPT_SERVICES::NpcValue(ENTITY* npc, float value) {
    STANDIN_scriptNote("NPC %08x value %g", npc->nameId, static_cast<double>(value));
}

void SCRIPT_SERVICES::NpcFlag(ENTITY* npc, int32_t word, int32_t on) {
    STANDIN_scriptNote("NPC %08x flag %d %d", npc->nameId, word, on);
}

void SCRIPT_SERVICES::NpcFireAt(ENTITY* npc, const VEC3& at, uint32_t targetId, uint32_t boneId) {
    VEC3 aim = at;
    if (targetId != 0) {
        CELL_ENTITY* target = scriptTarget(targetId);
        if (target == nullptr) return;
        const CHARANIM* body = target == GAME_getPlayer1() ? &static_cast<PLAYER*>(target)->anim
                                                           : static_cast<CHARACTER*>(target)->animation;
        if (body != nullptr) {
            ANIM_getBoneWorldPos(body, ANIM_boneIndexFromId(boneId), &aim);
        } else {
            target->GetPosition(&aim);
        }
    }
    NPC_fireWeaponAt(scriptCharacter(npc), aim);
}

void SCRIPT_SERVICES::NpcGoTo(ENTITY* npc, const VEC3& at, uint32_t targetId) {
    CHARACTER* c = scriptCharacter(npc);
    if (targetId == 0) {
        NPC_setTargetPoint(&c->brain, at);
        return;
    }
    if (targetId == NAMEID(SCRIPT_WORD_RESET)) {
        NPCTARGET_forget(&c->brain);
        return;
    }
    CELL_ENTITY* target = scriptTarget(targetId);
    if (target == nullptr) return;
    VEC3 there{};
    target->GetPosition(&there);
    const VEC3 here = CHAR_position(c);
    const float dx = there.x - here.x, dy = there.y - here.y, dz = there.z - here.z;
    NPCTARGET_setEntity(&c->brain, target, dx * dx + dy * dy + dz * dz);
}

void SCRIPT_SERVICES::NpcBehaviour(ENTITY* npc, uint32_t codeId) {
    STANDIN_scriptNote("NPC %08x code %08x", npc->nameId, codeId);
}

void SCRIPT_SERVICES::NpcPlaceAtEntity(ENTITY* npc, uint32_t entityId) {
    ENTITY* at = ENTITY_MANAGER::FindAny(entityId);
    if (at == nullptr) return;
    VEC3 where{};
    at->GetPosition(&where);
    placeCharacter(scriptCharacter(npc), where, -1.0f);
}

void SCRIPT_SERVICES::NpcPlaceAtPoint(ENTITY* npc, const VEC3& at, float heading) {
    placeCharacter(scriptCharacter(npc), at, heading >= 0.0f ? std::fmod(heading, 360.0f) : -1.0f);
}

void SCRIPT_SERVICES::NpcFloat(ENTITY* npc, int32_t which, float value) {
    STANDIN_scriptNote("NPC %08x float %d %g", npc->nameId, which, static_cast<double>(value));
}

void SCRIPT_SERVICES::NpcTarget(ENTITY* npc, const SCRIPT_AIM& aim) {
    STANDIN_scriptNote("NPC %08x target %d %08x", npc->nameId, aim.mode, aim.nameId);
}

void SCRIPT_SERVICES::NpcFloatPair(ENTITY* npc, float a, float b) {
    STANDIN_scriptNote("NPC %08x pair %g %g", npc->nameId, static_cast<double>(a), static_cast<double>(b));
}

// --- objects ---

void SCRIPT_SERVICES::ObjectMotion(uint32_t nameId, const float*) {
    STANDIN_scriptNote("OBJECT %08x motion", nameId);
}

int32_t SCRIPT_SERVICES::ObjectEffectFind(const char* name) {
    return name != nullptr ? 0 : -1;
}

void SCRIPT_SERVICES::ObjectEffect(uint32_t nameId, int32_t effect) {
    STANDIN_scriptNote("OBJECT %08x effect %d", nameId, effect);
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
    FURNITURE* object = findFurniture(nameId);
    if (object == nullptr) {
        STANDIN_scriptNote("OBJECT %08x state %d", nameId, state);
        return;
    }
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
