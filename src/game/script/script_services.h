// What script commands do to the rest of the game goes through this one interface: a command
// keeps the arguments it read from its line and, when its list runs, hands them (names as
// name ids, looked up here and not before) to one call of the services. The game's own
// services are the default; tests and benchmarks install their own to watch the calls.
//
// Commands are built on the level loader thread and run on the main thread; the calls made
// while building (sound and effect lookups, cutscene and page loads) are the ones marked so.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "base/sound/game_sound.h"

class ENTITY;
struct FURNITURE_SLIDE;

// Door actions, in the order of their words.
enum SCRIPT_DOOR_ACTION : int32_t {
    SCRIPT_DOOR_OPEN = 0,
    SCRIPT_DOOR_LOCK = 1,    // sets bit 0 of the portal's flags
    SCRIPT_DOOR_UNLOCK = 2,  // clears it
    SCRIPT_DOOR_JAM = 3,     // every door's state word to 3
};

// Animated object actions, in the order of their words.
enum SCRIPT_ANIMATE_ACTION : int32_t {
    SCRIPT_ANIMATE_STOP = 0,
    SCRIPT_ANIMATE_SPEED = 1,
    SCRIPT_ANIMATE_START = 2,
    SCRIPT_ANIMATE_HOLD = 3,
    SCRIPT_ANIMATE_PLAY_FROM = 4,
};

// Aim modes of the player's control mode and an NPC's target mode.
enum SCRIPT_AIM_MODE : int32_t {
    SCRIPT_AIM_POINT = 0,   // at the point
    SCRIPT_AIM_NPC = 1,     // at the named NPC
    SCRIPT_AIM_OBJECT = 2,  // at the named object
    SCRIPT_AIM_PLAYER = 3,  // at player1 (NPCs only)
    SCRIPT_AIM_RESET = 4,   // released
    SCRIPT_AIM_GO_TO = 5,   // the go-to-point flag, set or cleared
};

// Life states of NPCs and objects; objects have a fourth.
enum SCRIPT_LIFE_STATE : int32_t {
    SCRIPT_LIFE_WAKE = 0,
    SCRIPT_LIFE_SLEEP = 1,
    SCRIPT_LIFE_REMOVE = 2,
    SCRIPT_LIFE_ACTIVATE = 3,
};

// A point and an optional name: where a control or target mode aims.
struct SCRIPT_AIM {
    int32_t mode;     // SCRIPT_AIM_MODE
    uint32_t nameId;  // the NPC or object of those modes
    int32_t on;       // the go-to-point flag
    VEC3 point;
};

class SCRIPT_SERVICES {
public:
    virtual ~SCRIPT_SERVICES() = default;

    // --- sounds: found while the line is built, played when it runs (-1: no voice) ---
    virtual void SoundFind(const char* bank, const char* effect, GAMESOUND* sound);
    virtual int32_t SoundPlay2D(GAMESOUND* sound);
    virtual int32_t SoundPlayAt(GAMESOUND* sound, const VEC3& at);
    virtual int32_t SoundPlayAtEntity(GAMESOUND* sound, ENTITY* entity);
    // Names as the sound name table knows them (AUDIO::SoundNameHash).
    // `name`: the first name's text, for the message when the command changes nothing.
    virtual void SoundAlias(uint32_t nameHash, const uint32_t* aliasHashes, int32_t count, const char* name);
    virtual void BackgroundLoops(int32_t ambience, int32_t music);
    virtual void SoundEntityEnable(uint32_t nameId, int32_t on);

    // --- level objects ---
    virtual void ParticlesKillFlagged();
    virtual void CorpsesRemoveAll();
    // mode: 0 off, 1 on, 2 toggle.
    virtual void WarBubbleSet(uint32_t nameId, int32_t mode);
    virtual void GeneratorEnable(uint32_t nameId, int32_t on);
    virtual void ProjectorEnable(uint32_t nameId, int32_t on);
    virtual void ObjectiveEnable(uint32_t objectiveId, int32_t on);
    virtual void TriggerFire(uint32_t nameId);
    virtual void TriggerClearInside(uint32_t nameId);
    virtual void TriggerEnable(uint32_t nameId, int32_t on);
    virtual void CarTogglePart(uint32_t carId, uint32_t partId, int32_t open);
    virtual void CarSetPath(uint32_t carId, uint32_t pathId, int32_t mode);
    // driverId: 0 no driver, else the name id of a character or of "player" for player1.
    virtual void CarSetDriver(uint32_t carId, uint32_t driverId, int32_t side, float range);
    virtual void ExplosionPush(const VEC3& centre, float radius, float strength);
    virtual void Animate(uint32_t objectId, int32_t action, float value);
    virtual void DoorAction(uint32_t portalId, int32_t action);
    virtual void DoorTime(uint32_t portalId, float time);
    virtual void SectionSetCurrent(int32_t section);
    virtual void EndLevel();

    // --- screen ---
    virtual void FlashStopAll();
    virtual void FlashStart(float intensity, float fadeIn, float hold, float fadeOut);
    virtual void Tint(float red, float green, float blue, float time);
    // slot 3 fade, 4 HUD, 0 letterbox.
    virtual void ScreenEffect(int32_t slot, int32_t on, float time);
    virtual void HudMessage(int32_t exclusive, int32_t textId);
    virtual void PrintAt(int32_t x, int32_t y, const char* text);
    virtual void ViewCameraEffect(float value);
    virtual void FogDistance(uint32_t settingId, float nearDistance, float farDistance);
    virtual void FogColour(uint32_t settingId, const float* rgba);
    virtual void FogSprites(uint32_t settingId, uint32_t setId, float scale);
    virtual void FogCells(uint32_t settingId, const uint32_t* cellIds, int32_t count);

    // --- pages and cutscenes: loads while the line is built ---
    virtual int32_t PipsLoadPage(const char* name);  // the page id, -1 when none
    virtual void PipsSetPause(int32_t on);
    virtual void PipsClosePage();
    virtual void PipsShowPage(int32_t pageId, uint32_t objectiveId);
    virtual void CutsceneLoad(const char* name);
    virtual void CutscenePlay(const char* name);
    virtual void CutsceneUnload(const char* name);

    // --- player1: nothing happens without it ---
    virtual bool PlayerExists();
    virtual bool PlayerAlive();
    virtual bool SlowMotionRunning();
    virtual void SlowMotionStart(float seconds);
    virtual void SlowMotionCancel();
    virtual void SlowMotionEnd();
    virtual void PlayerKill();           // health to the death floor, then death
    virtual void PlayerScriptedDeath();  // the immediate scripted death
    virtual void PlayerDamage(float amount);
    virtual void PlayerResetAim();
    virtual void PlayerStance(int32_t on);
    virtual void PlayerSetPosition(const VEC3& at, float heading);
    virtual void PlayerControlMode(const SCRIPT_AIM& aim);
    virtual void PlayerScalar(float value);
    virtual int32_t PlayerSpeech(GAMESOUND* sound, int32_t talk);  // the voice
    // The lasting moves: the state word, scripted state and its way back.
    virtual int32_t PlayerStateWord();
    virtual void PlayerEnterScripted();
    virtual void PlayerRestoreState(int32_t state);
    virtual void PlayerRunTo(const VEC3& at, int32_t run);
    virtual void PlayerAnimMove(int32_t animation);
    virtual int32_t PlayerAnimIndex(const char* name);  // while the line is built; -1 unknown
    virtual int32_t PlayerMoveMode();
    // Spawning: the player's part handed to an NPC and back.
    virtual bool PlayerSpawned();
    virtual void PlayerSpawnCharacter();  // a "NPCS" record built from player1, when one is free
    virtual void PlayerResetAfterSpawn();
    virtual void PlayerReturnFromCharacter();  // back at the character "player", which goes

    // --- NPCs: single NPCs are found by name; a group's members are handed over one by one ---
    virtual ENTITY* NpcFind(uint32_t nameId);
    virtual void NpcWideSwitch(int32_t on);
    virtual void NpcLifeState(ENTITY* npc, int32_t state);
    virtual void NpcMarker(ENTITY* npc, int32_t show, int32_t second, const char16_t* text);
    virtual void NpcHead(ENTITY* npc, int32_t word, float value);
    virtual int32_t NpcSpeech(ENTITY* npc, GAMESOUND* sound, int32_t talk);  // the voice
    virtual void NpcDamage(ENTITY* npc, float amount, int32_t group);
    virtual void NpcEnterState(ENTITY* npc, int32_t state, const void* params);
    // Reads the parameters of a state into `out` (at most `bytes`); false when it takes none.
    virtual bool NpcStateParams(int32_t state, const char* const* tokens, int32_t count, void* out, uint32_t bytes);
    virtual void NpcPatrol(ENTITY* npc, int32_t point, uint32_t nodeId);
    virtual void NpcIntSetting(ENTITY* npc, int32_t value, int32_t mode);
    virtual void NpcValue(ENTITY* npc, float value);
    virtual void NpcFlag(ENTITY* npc, int32_t word, int32_t on);
    virtual void NpcFireAt(ENTITY* npc, const VEC3& at, uint32_t targetId, uint32_t boneId);
    virtual void NpcGoTo(ENTITY* npc, const VEC3& at, uint32_t targetId);
    virtual void NpcBehaviour(ENTITY* npc, uint32_t codeId);
    virtual void NpcPlaceAtEntity(ENTITY* npc, uint32_t entityId);
    virtual void NpcPlaceAtPoint(ENTITY* npc, const VEC3& at, float heading);
    virtual void NpcFloat(ENTITY* npc, int32_t which, float value);
    virtual void NpcTarget(ENTITY* npc, const SCRIPT_AIM& aim);
    virtual void NpcFloatPair(ENTITY* npc, float a, float b);

    // --- furniture and level objects by name ---
    // Slides the named furniture along the line's direction (values 0-2) for its time (value 3,
    // seconds) at its speed (value 4), with the record the command keeps for it.
    virtual void ObjectMotion(uint32_t nameId, const float* values, FURNITURE_SLIDE* record);
    virtual int32_t ObjectEffectFind(const char* name);  // while the line is built
    virtual void ObjectEffect(uint32_t nameId, int32_t effect);
    virtual void ObjectDamage(uint32_t nameId, float amount);
    virtual void ObjectState(uint32_t nameId, int32_t state);
    virtual int32_t ObjectSound(uint32_t nameId, GAMESOUND* sound);  // the voice
};

// The services commands call; never null.
SCRIPT_SERVICES* SCRIPT_services();
// Null puts the game's own back.
void SCRIPT_setServices(SCRIPT_SERVICES* services);
// What a service does for a part that has nothing to do yet goes to the call log as
// "SCRIPT <what>", so a run's log still shows the line was carried out.
void SCRIPT_note(const char* format, ...) __attribute__((format(printf, 1, 2)));
