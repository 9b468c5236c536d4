#include "game/characters/standins_npc.h"

#include "game/audio/game_audio.h"
#include "game/characters/character.h"
#include "game/player/player.h"

namespace {

STANDIN_NPC_LOG g_log;
int g_waterFloor = 0;

// Stands for a particle system entity: no manager, nothing to update.
class STANDIN_EFFECT : public ENTITY {
public:
    explicit STANDIN_EFFECT(const char* system) : ENTITY(nullptr, system, nullptr) {}
    void Update(float) override {}
    void GetPosition(VEC3* out) override { *out = VEC3{}; }
    void GetSecondPosition(VEC3* out) override { *out = VEC3{}; }
};

}  // namespace

void STANDIN_makeLookHook(CHARACTER* character) {
    character->lookHook = character;
}

void STANDIN_freeLookHook(CHARACTER* character) {
    character->lookHook = nullptr;
}

void STANDIN_hudSetMeter(float percent) {
    g_log.meter = percent;
}

void STANDIN_hudShowMeter(int show) {
    g_log.meterShown = show;
}

ENTITY* STANDIN_makeEffect(const char* system, const VEC3&) {
    ++g_log.effectsMade;
    ++g_log.effectsLive;
    g_log.effects.emplace_back(system);
    return new STANDIN_EFFECT(system);
}

void STANDIN_stopEffect(ENTITY* effect) {
    if (effect != nullptr) ++g_log.effectsStopped;
}

void STANDIN_deleteEffect(ENTITY* effect) {
    if (effect == nullptr) return;
    --g_log.effectsLive;
    delete effect;
}

void STANDIN_blood(int32_t, int32_t, const VEC3&, const VEC3&) {
    ++g_log.blood;
}

void STANDIN_bloodPool(const VEC3&) {
    ++g_log.bloodPools;
}

int STANDIN_floorIsWater(const CELL*, const VEC3&) {
    return g_waterFloor;
}

void STANDIN_setWaterFloor(int water) {
    g_waterFloor = water;
}

int32_t STANDIN_playCharacterSound(const char* sound, const float* position) {
    g_log.sounds.emplace_back(sound);
    return AUDIO::PlayEffectAt("GLOBAL_EFFECTS", sound, position);
}

STANDIN_NPC_LOG* STANDIN_npcLog() {
    return &g_log;
}

void STANDIN_npcReset() {
    g_log = STANDIN_NPC_LOG{};
    g_waterFloor = 0;
}
