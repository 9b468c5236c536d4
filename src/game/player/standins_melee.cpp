#include "game/player/standins_melee.h"

#include <unordered_map>

#include "game/characters/character.h"
#include "game/player/player.h"
#include "game/player/standins_player.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

std::unordered_map<const CELL_ENTITY*, uint32_t> g_meleeFlags2;
std::unordered_map<const CELL_ENTITY*, int> g_meleeStateRange;
WUMO_OFFER g_wumoOffer{};
float g_hitEffectLevel = 0.0f;

}  // namespace

void STANDIN_playerToggleCrouch(PLAYER* player) {
    player->crouched = player->crouched != 0 ? 0 : 1;
    PLAYER_noteStep("PLAYER::ToggleCrouch");
}

void STANDIN_playerResetStance(PLAYER*) {
    PLAYER_noteStep("PLAYER::ResetStance");
}

void STANDIN_playerRequestPose(PLAYER*, int32_t, float) {
    PLAYER_noteStep("PLAYER pose request");
}

void STANDIN_playerChooseDrawSet(PLAYER*) {
    PLAYER_noteStep("PLAYER draw set");
}

void STANDIN_playerRearm(PLAYER*) {
    PLAYER_noteStep("PLAYER re-arm");
}

int STANDIN_playerCanUseWeapon(PLAYER* player) {
    if (player->inventory == nullptr) return 0;
    const GunInstance* gun = WEAPON::AsGun(player->inventory->InHand(1));
    return gun != nullptr && gun->clip > 0 ? 1 : 0;
}

void STANDIN_playerMountedSteps(PLAYER*, const char* step) {
    PLAYER_noteStep(step);
}

void STANDIN_charMeleeHit(CELL_ENTITY* target, const VEC3&, float, float, int32_t, int32_t, float damage) {
    PLAYER_noteStep("CHAR_meleeHit");
    if (auto* character = dynamic_cast<CHARACTER*>(target)) CHAR_damage(character, damage);
}

uint32_t STANDIN_charFlags2(const CELL_ENTITY* character) {
    const auto found = g_meleeFlags2.find(character);
    return found != g_meleeFlags2.end() ? found->second : 0x80u;
}

void STANDIN_setCharFlags2(const CELL_ENTITY* character, uint32_t flags) {
    g_meleeFlags2[character] = flags;
}

int STANDIN_charStateInRange2To5(const CELL_ENTITY* character) {
    const auto found = g_meleeStateRange.find(character);
    return found != g_meleeStateRange.end() ? found->second : 0;
}

void STANDIN_setCharStateInRange2To5(const CELL_ENTITY* character, int on) {
    g_meleeStateRange[character] = on;
}

void STANDIN_meleeReset() {
    g_meleeFlags2.clear();
    g_meleeStateRange.clear();
    g_wumoOffer = WUMO_OFFER{};
    g_hitEffectLevel = 0.0f;
}

WUMO_OFFER* STANDIN_wumoOffer() {
    return &g_wumoOffer;
}

float STANDIN_hitEffectLevel() {
    return g_hitEffectLevel;
}

void STANDIN_setHitEffectLevel(float level) {
    g_hitEffectLevel = level;
}

void STANDIN_wumoView(const char* what) {
    PLAYER_noteStep(what);
}
