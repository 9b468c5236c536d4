// The game's own script services: each call finds what it names now (so a line may name
// something made after it was read) and does nothing when that is absent.
#include "game/script/script_services.h"
#include "game/characters/corpse.h"
#include "game/script/script.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/audio/sound_entity.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/cells/section.h"
#include "game/core/call_trace.h"
#include "game/core/game_state.h"
#include "game/cutscene/cutscene.h"
#include "game/effects/particles.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_setup.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_door.h"
#include "game/objectives/monster_generator.h"
#include "game/objectives/objective.h"
#include "game/player/player.h"
#include "game/ragdoll/ragdoll.h"
#include "game/screen/flash.h"
#include "game/screen/projector.h"
#include "game/screen/screen_fog.h"
#include "game/screen/screen_fx.h"
#include "game/screen/tint.h"
#include "game/script/script_words.h"
#include "game/script/trigger.h"
#include "game/simulation/sim_step.h"
#include "game/ui/hud.h"
#include "game/ui/pips.h"
#include "game/vehicles/car.h"

namespace {

SCRIPT_SERVICES g_gameServices;
// Starts at the game's own services, so commands can call through it before anything is installed.
SCRIPT_SERVICES* g_services = &g_gameServices;

TRIGGER* findTrigger(uint32_t nameId) {
    ENTITY_MANAGER* pool = TRIGGER::Pool();
    // The cast relies on this pool holding nothing but triggers.
    return pool != nullptr ? static_cast<TRIGGER*>(ENTITY_MANAGER::FindById(pool, nameId)) : nullptr;
}

OBJECTIVE* findObjective(uint32_t objectiveId) {
    for (OBJECTIVE* objective = OBJECTIVE_first(); objective != nullptr; objective = objective->next) {
        if (objective->key == objectiveId) return objective;
    }
    return nullptr;
}

}  // namespace

SCRIPT_SERVICES* SCRIPT_services() {
    return g_services;
}

// The object is borrowed: it must outlive its use here, so whoever installs one puts the default
// back with null before destroying it.
void SCRIPT_setServices(SCRIPT_SERVICES* services) {
    g_services = services != nullptr ? services : &g_gameServices;
}

void SCRIPT_note(const char* format, ...) {
    char text[256];
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // Room for the 7 characters of the prefix, up to 255 of text and the terminator, 263 in all,
    // so this second step cuts nothing; text over 255 characters was already cut above.
    char step[264];
    std::snprintf(step, sizeof step, "SCRIPT %s", text);
    GAME_noteCall(step);
}

// --- sounds ---

void SCRIPT_SERVICES::SoundFind(const char* bank, const char* effect, GAMESOUND* sound) {
    // With either name missing the sound is left untouched, so the caller must have given it a
    // usable starting value.
    if (bank != nullptr && effect != nullptr) AUDIO::PlaySpeech(bank, effect, sound);
}

int32_t SCRIPT_SERVICES::SoundPlay2D(GAMESOUND* sound) {
    return AUDIO::PlayHandleStoreVoice(sound, nullptr);
}

int32_t SCRIPT_SERVICES::SoundPlayAt(GAMESOUND* sound, const VEC3& at) {
    const float position[3] = {at.x, at.y, at.z};
    return AUDIO::PlayHandleAt(sound, position);
}

int32_t SCRIPT_SERVICES::SoundPlayAtEntity(GAMESOUND* sound, ENTITY* entity) {
    return AUDIO::PlayHandleAtEntityVoice(sound, entity);
}

void SCRIPT_SERVICES::SoundAlias(uint32_t nameHash, const uint32_t* aliasHashes, int32_t count, const char* name) {
    const int32_t changed = AUDIO::AliasSounds(nameHash, aliasHashes, count);
    // A null alias array is logged as a count of 0, whatever count was passed.
    SCRIPT_note("AUDIO::AliasSounds %08x %d: %d", nameHash, aliasHashes != nullptr ? count : 0, changed);
    // A name no loaded bank holds, or aliases none of them holds, is most likely a typing slip
    // in the level's scripts: say which list ran it.
    if (changed == 0) {
        DEBUG_printf("SCRIPT > list %08x: alias \"%s\" changes no sound: no loaded bank holds the sounds it names\n",
                     SCRIPT::RunningListId(), name != nullptr ? name : "");
    }
}

void SCRIPT_SERVICES::BackgroundLoops(int32_t ambience, int32_t music) {
    AUDIO::SetBackgroundLoops(ambience, music);
}

void SCRIPT_SERVICES::SoundEntityEnable(uint32_t nameId, int32_t on) {
    ENTITY_MANAGER* manager = SOUNDENTITY::Manager();
    ENTITY* found = manager != nullptr ? ENTITY_MANAGER::FindById(manager, nameId) : nullptr;
    if (found == nullptr) return;
    // The cast holds because the manager searched is the one for sound entities.
    auto* sound = static_cast<SoundEntity*>(found);
    sound->Enable(on != 0);
    sound->Refresh();
}

// --- level objects ---

void SCRIPT_SERVICES::ParticlesKillFlagged() {
    PARTICLES_killFlagged();
}

void SCRIPT_SERVICES::CorpsesRemoveAll() {
    CORPSE_removeAll();
}

void SCRIPT_SERVICES::GeneratorEnable(uint32_t nameId, int32_t on) {
    MONSTERGEN* generator = MONSTERGEN_find(nameId);
    if (generator != nullptr) MONSTERGEN_setActive(generator, on);
}

void SCRIPT_SERVICES::ProjectorEnable(uint32_t nameId, int32_t on) {
    PROJECTOR_enable(nameId, on);
}

void SCRIPT_SERVICES::ObjectiveEnable(uint32_t objectiveId, int32_t on) {
    OBJECTIVE* objective = findObjective(objectiveId);
    if (objective == nullptr) return;
    // Only the active bit changes, and the objective's other flags stay as they were. Any value
    // other than 0 counts as on.
    if (on != 0) {
        objective->flags |= OBJECTIVE_FLAG_ACTIVE;
    } else {
        objective->flags &= ~OBJECTIVE_FLAG_ACTIVE;
    }
}

void SCRIPT_SERVICES::TriggerFire(uint32_t nameId) {
    TRIGGER* trigger = findTrigger(nameId);
    if (trigger != nullptr) TRIGGER::Fire(trigger);
}

void SCRIPT_SERVICES::TriggerClearInside(uint32_t nameId) {
    TRIGGER* trigger = findTrigger(nameId);
    if (trigger != nullptr) TRIGGER::ClearInside(trigger);
}

void SCRIPT_SERVICES::TriggerEnable(uint32_t nameId, int32_t on) {
    TRIGGER* trigger = findTrigger(nameId);
    if (trigger == nullptr) return;
    // Flips the enabled bit and nothing else: the trigger is neither fired nor cleared of what is
    // inside it, which have calls of their own.
    if (on != 0) {
        trigger->state |= TRIGGER_STATE_ENABLED;
    } else {
        trigger->state &= ~TRIGGER_STATE_ENABLED;
    }
}

void SCRIPT_SERVICES::CarTogglePart(uint32_t carId, uint32_t partId, int32_t open) {
    CCar* car = CCAR_findByName(carId);
    if (car != nullptr) car->TogglePartByName(partId, open);
}

void SCRIPT_SERVICES::CarSetPath(uint32_t carId, uint32_t pathId, int32_t mode) {
    CCar* car = CCAR_findByName(carId);
    if (car != nullptr) car->SetPath(pathId, mode);
}

void SCRIPT_SERVICES::CarSetDriver(uint32_t carId, uint32_t driverId, int32_t side, float range) {
    CCar* car = CCAR_findByName(carId);
    if (car == nullptr) return;
    // Only id 0 takes the driver away. A named driver who cannot be found leaves the car as it is,
    // as the check at the end shows.
    if (driverId == 0) {
        car->SetDriver(nullptr, side, range);
        return;
    }
    CELL_ENTITY* driver = nullptr;
    // Compared by hash because only the id arrives here. The word "player" is therefore taken
    // before any character of that name is looked for.
    if (driverId == STRING_hashNoCase(0, "player")) {
        driver = GAME_getPlayer1();
    } else {
        // A virtual call, so a derived set of services that replaces NpcFind also decides who can
        // drive.
        driver = static_cast<CELL_ENTITY*>(NpcFind(driverId));
    }
    if (driver != nullptr) car->SetDriver(driver, side, range);
}

void SCRIPT_SERVICES::ExplosionPush(const VEC3& centre, float radius, float strength) {
    for (int32_t i = 0; i < CELL::Count(); ++i) {
        CELL* cell = CELL::At(i);
        // Furniture is pushed in the first cell that contains the centre and in no other, even
        // where the radius reaches into a neighbouring cell.
        if (cell == nullptr || !CELL::ContainsPoint(cell, centre)) continue;
        WORLD_pushFurnitureInRadius(cell, centre, radius, strength);
        break;
    }
    // Runs whether or not a cell was found. The ragdoll call takes the strength before the radius,
    // the reverse of the furniture call, and twenty times the strength: 5 becomes 100.
    RAGDOLL_forEachActive(centre, strength * 20.0f, radius);
}

namespace {

// Jammed doors close and stay as the closing leaves them.
void jamPortalDoors(PORTAL* portal) {
    for (int32_t i = 0; i < portal->doorCount; ++i) {
        // A slot without a door gives null and is passed over, so the others are still set.
        if (FURNITURE_DOOR* door = FURNITURE_DOORS::Door(portal->doors[i])) door->state = DOOR_CLOSING;
    }
}

}  // namespace

void SCRIPT_SERVICES::DoorAction(uint32_t portalId, int32_t action) {
    PORTAL* portal = PORTAL::FindById(portalId);
    if (portal == nullptr) return;
    // Lock and unlock change only the portal's flag and move no door. The default branch takes
    // SCRIPT_DOOR_JAM and also any value outside the listed actions.
    switch (action) {
        case SCRIPT_DOOR_OPEN: PORTAL::OpenDoors(portal, nullptr, 1, 1.0f); break;
        case SCRIPT_DOOR_LOCK: portal->flags |= PORTAL_FLAG_LOCKED; break;
        case SCRIPT_DOOR_UNLOCK: portal->flags &= ~PORTAL_FLAG_LOCKED; break;
        default: jamPortalDoors(portal); break;
    }
    // The mask keeps the index between 0 and 3 whatever the action, so the lookup stays within the
    // four door words.
    DEBUG_printf("SCRIPT > portal %08x: doors %s\n", portalId, SCRIPT_DOOR_ACTIONS[action & 3].text);
}

void SCRIPT_SERVICES::DoorTime(uint32_t portalId, float time) {
    PORTAL* portal = PORTAL::FindById(portalId);
    if (portal != nullptr) PORTAL::SetDoorsTime(portal, time);
}

void SCRIPT_SERVICES::SectionSetCurrent(int32_t section) {
    SECTION::SetCurrent(section, 1, 1);
}

void SCRIPT_SERVICES::EndLevel() {
    GAME_requestLevelEnd();
}

// --- screen ---

void SCRIPT_SERVICES::FlashStopAll() {
    FLASH_stopAll();
}

void SCRIPT_SERVICES::FlashStart(float intensity, float fadeIn, float hold, float fadeOut) {
    FLASH_RECORD* flash = FLASH_nextSlot();
    // With no slot to be had the flash is dropped, and those already running are left alone.
    if (flash != nullptr) FLASH_start(flash, intensity, fadeIn, hold, fadeOut);
}

void SCRIPT_SERVICES::Tint(float red, float green, float blue, float time) {
    FADE_setTarget(FADE_get(), red, green, blue, time);
}

void SCRIPT_SERVICES::ScreenEffect(int32_t slot, int32_t on, float time) {
    // The calls run opposite to the switch: on goes through SCREENFX_fadeOut and off through
    // SCREENFX_fadeIn. Swapping them to match the names would invert every script line. The HUD
    // slot alone also gets a draw call when switched on.
    if (on != 0) {
        SCREENFX_fadeOut(slot, 0, time);
        if (slot == SCREENFX_HUD) SCREENFX_draw(slot, 1);
    } else {
        SCREENFX_fadeIn(slot, 0, time);
    }
}

// The HUD takes an exclusive message as its id with the top bit set: every other element is
// hidden and the full-screen message set shows it.
void SCRIPT_SERVICES::HudMessage(int32_t exclusive, int32_t textId) {
    // Text id 0 never gets the bit, so an exclusive 0 stays plain 0 and not 0x80000000. Text 5
    // becomes 0x80000005 when exclusive and stays 5 otherwise. The work is done unsigned because
    // the top bit is the sign bit of the signed id.
    const uint32_t exclusiveBit = exclusive != 0 && textId != 0 ? 0x80000000u : 0u;
    HUD_setMessage(static_cast<int32_t>(static_cast<uint32_t>(textId) | exclusiveBit));
}

void SCRIPT_SERVICES::PrintAt(int32_t x, int32_t y, const char* text) {
    // The text goes in as an argument and not as the format, so a percent sign in a script line is
    // printed as it stands.
    DEBUG_printAt(x, y, "%s", text);
}

// The current view's camera shakes with the value for a second; a shake already running goes on.
void SCRIPT_SERVICES::ViewCameraEffect(float value) {
    CAMERA::StartShake(CAMERA::Current(), value, 1.0f);
}

void SCRIPT_SERVICES::FogDistance(uint32_t settingId, float nearDistance, float farDistance) {
    SCREENFOG_SETTING* setting = SCREENFOG_findSetting(settingId);
    if (setting == nullptr) return;
    setting->nearDistance = nearDistance;
    setting->farDistance = farDistance;
}

void SCRIPT_SERVICES::FogColour(uint32_t settingId, const float* rgba) {
    SCREENFOG_SETTING* setting = SCREENFOG_findSetting(settingId);
    // Copies as many bytes as the setting's colour holds, so the caller's array must be at least
    // that long.
    if (setting != nullptr) std::memcpy(setting->colour, rgba, sizeof setting->colour);
}

void SCRIPT_SERVICES::FogSprites(uint32_t settingId, uint32_t setId, float scale) {
    SCREENFOG_SETTING* setting = SCREENFOG_findSetting(settingId);
    if (setting == nullptr) return;
    setting->spriteSetName = setId;
    setting->spriteScale = scale;
    // The pointer belongs to the former set name; clearing it keeps the old sprites from being
    // used under the new name.
    setting->spriteSet = nullptr;
}

void SCRIPT_SERVICES::FogCells(uint32_t settingId, const uint32_t* cellIds, int32_t count) {
    SCREENFOG_SETTING* setting = SCREENFOG_findSetting(settingId);
    if (setting == nullptr) return;
    // All the listed cells get the same setting. The setting is looked up once, before the loop,
    // so an unknown one changes no cell.
    for (int32_t i = 0; i < count; ++i) SCREENFOG_setCellSetting(cellIds[i], setting);
}

// --- pages and cutscenes ---

int32_t SCRIPT_SERVICES::PipsLoadPage(const char* name) {
    const LEVEL_SETUP* setup = LEVEL::CurrentSetup();
    char folder[LEVEL_FOLDER_PATH_SIZE];
    // FindFile fills in the folder where the page was found. Without a level setup or a file the
    // result is -1, which PipsShowPage later ignores, so a command can keep the id unchecked.
    if (setup == nullptr || !LEVEL::FindFile(setup, "pips", LEVEL::Folder(), name, ".slf", folder)) return -1;
    char path[LEVEL_FOLDER_PATH_SIZE + 64];
    // Nothing is put between folder and name, so the folder must end in its separator: "pips/" and
    // "map" give "pips/map.slf". The 64 extra bytes hold the name and extension, and a longer name
    // is cut.
    std::snprintf(path, sizeof path, "%s%s.slf", folder, name);
    return static_cast<int32_t>(PIPS_loadCallbackPage(path));
}

void SCRIPT_SERVICES::PipsSetPause(int32_t on) {
    PIPS_setFlag(on != 0 ? 1u : 0u);
}

void SCRIPT_SERVICES::PipsClosePage() {
    PIPS_closePage();
}

void SCRIPT_SERVICES::PipsShowPage(int32_t pageId, uint32_t) {
    // The cast to unsigned would turn -1 into a huge page id, so the sign has to be tested first.
    if (pageId >= 0) PIPS_showPage(static_cast<uint32_t>(pageId), nullptr, nullptr);
}

void SCRIPT_SERVICES::CutsceneLoad(const char* name) {
    const LEVEL_SETUP* setup = LEVEL::CurrentSetup();
    char folder[LEVEL_FOLDER_PATH_SIZE];
    // The same search as for pages, but with nothing to return: a cutscene that is not found here
    // shows only later, when CutscenePlay finds none of that name.
    if (setup == nullptr || !LEVEL::FindFile(setup, "CutScene", LEVEL::Folder(), name, ".ini", folder)) return;
    char path[LEVEL_FOLDER_PATH_SIZE + 300];
    std::snprintf(path, sizeof path, "%s%s.ini", folder, name);
    CUTSCENE_load(path);
}

void SCRIPT_SERVICES::CutscenePlay(const char* name) {
    CUTSCENE* cutscene = CUTSCENE_find(name);
    if (cutscene == nullptr) return;
    // Printed only after the lookup succeeded, so the log names cutscenes that were really handed
    // to CUTSCENE_play.
    DEBUG_printf("SCRIPT > cutscene %s starts\n", name);
    CUTSCENE_play(cutscene);
}

void SCRIPT_SERVICES::CutsceneUnload(const char* name) {
    // Looked up by the same name as in CutscenePlay, so unloading one that is not there, or is
    // already gone, is harmless to the script.
    CUTSCENE* cutscene = CUTSCENE_find(name);
    if (cutscene != nullptr) CUTSCENE_unload(cutscene);
}
