/*
 * Runs the in-game HUD: it reads the player, the inventory and the slow-motion meter each frame
 * and writes the result into the page's LAY objects, which are found by name hash.
 * HudScreen::update drives the work in a fixed order: hit indicators, weapon line, held item,
 * prompts, bars and then the meter. Most groups are hidden first and shown again if they apply, so
 * nothing stale stays up. The HUD_ functions let other code reach the live screen through one
 * global pointer, and those that need it do nothing while there is none. A playing cutscene, a
 * closed page or a full-screen message stops the update early.
 */
#include "game/ui/hud.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

#include "base/maths/vector.h"
#include "base/text/name_hash.h"
#include "game/camera/camera.h"
#include "game/core/call_trace.h"
#include "game/core/constants.h"
#include "game/core/game_state.h"
#include "game/cutscene/cutscene.h"
#include "game/player/player.h"
#include "game/player/slow_motion.h"
#include "game/screen/screen_fx.h"
#include "game/ui/lay_object.h"
#include "game/ui/lay_page_file.h"
#include "game/ui/pips.h"
#include "game/ui/screen_objects.h"
#include "game/ui/string_db.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"
#include "lm/resources/lm_texture.h"

namespace {

// The screen the free functions act on: the one constructed last, or null. It is not an owning
// pointer.
HudScreen* g_hud = nullptr;

// Indexed by flashDirection: 0 against the view axis, 1 along it, 2 towards the positive side
// axis, 3 towards the negative one.
constexpr uint32_t kHudIndicators[4] = {0x0AB08290u, 0x7F9C9796u, 0xA3C2B8DFu, 0xAE03A256u};
// Each bar stands for ten rounds, filled in this order.
constexpr uint32_t kHudAmmoBars[3] = {0x7697199Eu, 0x1BBED98Bu, 0x89A2B12Bu};
constexpr uint32_t kHudAmmoText = 0xE01722D8u;
constexpr uint32_t kHudAmmoFrame = 0x8B984548u;
constexpr uint32_t kHudHealth = 0x2D909FCCu;
constexpr uint32_t kHudArmour = 0x6273B874u;
constexpr uint32_t kHudArmourFrame = 0x206F2413u;
constexpr uint32_t kHudSlowMotion = 0x4FF14D80u;
constexpr uint32_t kHudSlowMotionStates[2] = {0x9BB89FBFu, 0xA69DB062u};
// In both message sets the first object takes the text; the others are just shown and hidden with
// it.
constexpr uint32_t kHudMessage[2] = {0x7F453E46u, 0x116D512Fu};
constexpr uint32_t kHudFullMessage[3] = {0x9DE550B3u, 0x75EAE2B2u, 0x0505E914u};
// The first is the bar whose fill and alpha are read, the second the text that prints a value or a
// given string. The three share one alpha while fading.
constexpr uint32_t kHudMeter[3] = {0xACD08052u, 0x2BF9B80Du, 0x112348C2u};
constexpr uint32_t kHudNeverHidden[4] = {0x5AB5963Cu, 0x2D909FCCu, 0x4FF14D80u, 0x9BB89FBFu};
// The hand whose weapon the HUD shows: the player's main weapon is drawn into hand 1.
constexpr int32_t kHudMainHand = 1;
// Shown while player1 lives and its HUD word is set.
constexpr uint32_t kHudLiving[12] = {0xBED4CFB8u, 0xA47613D5u, 0xC87EB813u, 0x02F0779Au, 0x42B1CBB7u, 0xE912E545u,
                                     0x9FFD6E4Eu, 0x84178BD6u, 0x66062A44u, 0xA6E81B8Bu, 0xABB186CAu, 0xB525B837u};
// The weapon line: the slots around the current weapon, their counts, the reload effects (for a
// pair of weapons and for one) and the current weapon's name.
constexpr uint32_t kHudSlotPictures[3] = {NAMEID("weaponslot0"), NAMEID("weapon"), NAMEID("weaponslot2")};
constexpr uint32_t kHudSlotCounts[3] = {NAMEID("ammoslot0"), NAMEID("ammoslot1"), NAMEID("ammoslot2")};
constexpr uint32_t kHudReload[2] = {NAMEID("dualweapon"), NAMEID("dual")};
static_assert(kHudReload[0] == 0x52654D52u && kHudReload[1] == 0xEE1A237Au);
constexpr uint32_t kHudWeaponName = NAMEID("weapontext");
// Prompts: two one-line texts; a frame, a title and two lines; two picture frames.
constexpr uint32_t kHudPromptLines[2] = {NAMEID("actiontext"), NAMEID("actionbutton")};
constexpr uint32_t kHudPromptSet[4] = {NAMEID("pickuptext"), NAMEID("pickupinfo"), NAMEID("pickupactiontext"),
                                       NAMEID("pickupactionbutton")};
constexpr uint32_t kHudPromptPictures[2] = {NAMEID("pickupweapon"), NAMEID("pickupprojectile")};
// The held item: frame, picture, count.
constexpr uint32_t kHudItem[3] = {NAMEID("projectile"), NAMEID("projectiletext"), NAMEID("projectiles")};
// The page's objects are found by these hashes: a page made elsewhere names its objects so.
static_assert(kHudSlotPictures[0] == 0x32A65163u && kHudSlotPictures[1] == 0x8F1A0EA1u &&
              kHudSlotPictures[2] == 0x44DCBC15u);
static_assert(kHudSlotCounts[0] == 0x62FD70EFu && kHudSlotCounts[1] == 0x12351A32u && kHudSlotCounts[2] == 0x7878CB73u);
static_assert(kHudWeaponName == 0x7479B68Eu);
static_assert(kHudPromptLines[0] == 0xFE3A30C9u && kHudPromptLines[1] == 0x5B6DEDA0u);
static_assert(kHudPromptSet[0] == 0x6BEFFC10u && kHudPromptSet[1] == 0x45AF2968u && kHudPromptSet[2] == 0x32A485F1u &&
              kHudPromptSet[3] == 0xCA299FE6u);
static_assert(kHudPromptPictures[0] == 0xE570B47Eu && kHudPromptPictures[1] == 0xF0A920C1u);
static_assert(kHudItem[0] == 0x17E40087u && kHudItem[1] == 0xF3B08335u && kHudItem[2] == 0x9EFA2D3Eu);
// A prompt that the player's state keeps asking for lasts two frames; a notice, two seconds.
constexpr float kHudPromptHeld = 0.0666667f;
constexpr float kHudPromptNotice = 2.0f;
// Past 45 degrees off the view axis a hit counts as from the side.
constexpr float kHudSideLimit = 0.7853982f;

constexpr auto hudShow = UI_showObject;
constexpr auto hudColour = UI_colourObject;

// A bar's fill; a maximum of 0 (or less) from bad data gives an empty bar.
float hudRatio(float value, float maximum) {
    // Written as a negated comparison so that a NaN maximum also gives 0. The result has no upper
    // limit; callers cap it at 1 where a bar must not overfill.
    if (!(maximum > 0.0f)) return 0.0f;
    return std::max(0.0f, value / maximum);
}

void hudFill(LayObject* object, float fill) {
    if (object == nullptr) return;
    if (auto* image = dynamic_cast<LayImage*>(object)) image->fill[0] = fill;
}

float hudWrap(float phase, float period) {
    // fmod keeps the sign of its first argument, so a negative phase is moved up by one period:
    // -0.25 with period 1 becomes 0.75.
    phase = std::fmod(phase, period);
    return phase < 0.0f ? phase + period : phase;
}

void hudScale(LayObject* object, float scale) {
    // A dynamic_cast of a null pointer yields null, so an object missing from the page falls
    // through both tests and is skipped. The same holds for the count, text and picture helpers
    // below.
    if (auto* image = dynamic_cast<LayImage*>(object)) {
        image->scale[0] = image->scale[1] = scale;
    } else if (auto* label = dynamic_cast<LayText*>(object)) {
        label->textScale = scale;
    }
}

void hudCount(LayObject* object, int32_t value) {
    if (auto* label = dynamic_cast<LayText*>(object)) label->args[0] = value;
}

void hudText(LayObject* object, uint32_t stringId) {
    // An unchanged id leaves the resolved text alone, so a prompt asked for again in the next
    // frame does not force another lookup.
    if (auto* label = dynamic_cast<LayText*>(object); label != nullptr && label->stringId != stringId) {
        label->stringId = stringId;
        label->text = nullptr;  // looked up again at the next draw
    }
}

void hudPicture(LayObject* object, LM_Texture* texture) {
    if (auto* image = dynamic_cast<LayImage*>(object)) image->setTexture(texture, true);
}

// A count's swell while its pulse timer runs: up over the first half second, back down after.
float hudPulseScale(float timer) {
    if (!(timer > 0.0f)) return 1.0f;
    // A triangle over the timer's range 1..0 with its peak at 0.5, where the scale is 1.125. A
    // timer of 0.75 gives w = 0.25 and a scale of 1.0625; at 1 and at 0 the scale is 1, so the
    // swell starts and ends without a jump.
    const float w = timer > 0.5f ? 1.0f - timer : timer;
    return 1.0f + 0.25f * w;
}

// What the HUD shows of a carried weapon.
struct HudWeapon {
    const WeaponInstance* instance;
    int32_t kind;
    int32_t loaded;
    int32_t spare;
    bool reloading;
    bool pair;
};

// Gives usable defaults for an empty hand or an instance without a type. A throwable has no clip
// or reserve, so its count goes into loaded and spare stays 0, which lets callers print loaded +
// spare for either sort.
HudWeapon hudWeaponOf(const WeaponInstance* instance) {
    HudWeapon weapon{instance, WEAPON_KIND_GUN, 0, 0, false, false};
    if (instance == nullptr) return weapon;
    if (instance->type != nullptr) weapon.kind = instance->type->kind;
    weapon.pair = instance->dual != 0;
    if (const GunInstance* gun = WEAPON::AsGun(instance)) {
        weapon.loaded = gun->clip;
        weapon.spare = gun->reserve;
        weapon.reloading = gun->IsReloading();
    } else if (const auto* thrown = dynamic_cast<const ThrowableInstance*>(instance)) {
        weapon.loaded = thrown->count;
    }
    return weapon;
}

// The occupied slot before (step -1) or after (+1) the given one, or -1.
int32_t hudSlotBeside(const INVENTORY* inventory, int32_t slot, int32_t step) {
    // The search stops at the ends of the inventory and does not wrap round, so the first occupied
    // slot has no neighbour before it and the last has none after it.
    for (int32_t s = slot + step; s >= 0 && s < INVENTORY_SLOTS; s += step) {
        if (inventory->GetSlot(s) != nullptr) return s;
    }
    return -1;
}

// The item the player holds beside its weapons: the throwable it carries.
const ThrowableInstance* hudItemOf(const INVENTORY* inventory) {
    // With several throwables the one in the lowest slot is taken. Empty slots are passed over
    // because the cast of a null instance fails.
    if (inventory == nullptr) return nullptr;
    for (int32_t slot = 0; slot < INVENTORY_SLOTS; ++slot) {
        if (const auto* item = dynamic_cast<const ThrowableInstance*>(inventory->GetSlot(slot))) return item;
    }
    return nullptr;
}

uint32_t hudTypeId(const WeaponInstance* instance) {
    return instance != nullptr && instance->type != nullptr ? instance->type->id : 0;
}

bool hudInSlowMotion(const PLAYER* player) {
    return player->slowMotion.remaining > 0.0f;
}

// Id 0 means no weapon, which lets callers pass on the type id of a null instance and get no
// picture.
LM_Texture* hudWeaponPicture(uint32_t weaponId) {
    const WeaponType* type = weaponId != 0 ? ARMOURY::FindType(weaponId) : nullptr;
    return type != nullptr ? type->texture : nullptr;
}

}  // namespace

HudScreen::HudScreen(PIP_PAGE* ownerPage, PIP* ownerPip) : FrontendScreen(ownerPage, ownerPip) {
    g_hud = this;
    SCREENFX_setHudAlphaHandler(HUD_setAlpha);
}

HudScreen::~HudScreen() {
    // A newer HUD may have been constructed before this one goes. The pointer and the alpha
    // handler then belong to the newer one and must be left alone.
    if (g_hud == this) {
        g_hud = nullptr;
        SCREENFX_setHudAlphaHandler(nullptr);
    }
}

// Only the base's restart looks at the UI state word; the rest runs at each call. It takes the
// page back to a bare state, and update() shows again what the player's condition calls for.
void HudScreen::enter() {
    FrontendScreen::enter();
    if (page == nullptr) return;
    for (uint32_t i = 0; i < page->lay.count; ++i) {
        LayObject* object = page->lay.objects[i];
        const bool kept = std::find(std::begin(kHudNeverHidden), std::end(kHudNeverHidden), object->nameId) !=
                          std::end(kHudNeverHidden);
        if (!kept) hudShow(object, false);
    }
    for (int i = 0; i < 4; ++i) {
        indicators[i] = 0.0f;
        // Alpha 0 keeps the indicators invisible until a flash sets a strength.
        hudColour(findObject(kHudIndicators[i]), 1.0f, 0.0f, 0.0f, 0.0f);
    }
    // The neighbours of the current weapon show faint.
    for (int i : {0, 2}) {
        if (LayObject* slot = findObject(kHudSlotPictures[i])) {
            slot->colour[3] = 0.2f;
            // A colour written directly to an object needs this mark so that its packed form is
            // rebuilt; the meter and the opacity code do the same.
            slot->packed = LAY_REPACK;
        }
    }
    // The weapon shown and its pulse are kept: a page opened again after a pause or a cutscene is
    // no change of weapon, so its rounds show at once (or once a change's pulse, already under
    // way, runs out) rather than after a second of the neighbours' pulse.
    promptTime = 0.0f;
    promptPicture = -1;
    // A meter shown before the page opened again (a pause, a cutscene) stays up.
    if ((flags & HUD_FLAG_METER) != 0 && (flags & HUD_FLAG_FADE_OUT) == 0) {
        for (uint32_t id : kHudMeter) hudShow(findObject(id), true);
    }
}

// Sorts a hit into one of four indicators. The side axis is tested first, and the sign along the
// view axis decides when the side share is small. The strength is set to 1 rather than added to,
// so repeated hits restart the fade; update() shows the object and runs it down.
void HudScreen::flashDirection(const VEC3& direction) {
    VEC3 side{}, view{};
    HUD_cameraAxes(&side, &view);
    const float x = VEC_dot(&direction, &side);
    int index = 0;
    if (x > kHudSideLimit) {
        index = 2;
    } else if (x < -kHudSideLimit) {
        index = 3;
    } else {
        index = VEC_dot(&direction, &view) >= 0.0f ? 1 : 0;
    }
    indicators[index] = 1.0f;
}

// The sign selects the layout and the low 31 bits are the string id: 0x80000005, negative as an
// int32_t, shows string 5 full screen. A negative id is also kept in messageId, which stops
// update() from showing the other objects again until another message or 0 replaces it.
void HudScreen::setMessage(int32_t textId) {
    if (textId == 0) {
        for (uint32_t id : kHudMessage) hudShow(findObject(id), false);
        for (uint32_t id : kHudFullMessage) hudShow(findObject(id), false);
        messageId = 0;
        return;
    }
    const bool fullScreen = textId < 0;
    if (fullScreen && page != nullptr) {
        for (uint32_t i = 0; i < page->lay.count; ++i) hudShow(page->lay.objects[i], false);
    }
    const uint32_t* set = fullScreen ? kHudFullMessage : kHudMessage;
    const int count = fullScreen ? 3 : 2;
    const uint32_t stringId = static_cast<uint32_t>(textId) & 0x7FFFFFFFu;
    for (int i = 0; i < count; ++i) hudShow(findObject(set[i]), true);
    LayObject* text = findObject(set[0]);
    if (textId != messageId) hudText(text, stringId);
    messageId = textId;
}

// Returns the kind of the weapon shown, or -1 when the line stays empty; update() uses it to avoid
// showing a throwable twice. The whole line is hidden first, so each early return leaves just what
// was shown up to that point. The last frame's reload state is saved before it is cleared, because
// the reload effect needs to know whether it was already running.
int32_t HudScreen::updateWeapon(float dt, PLAYER* player) {
    const bool wasReloadShown = reloadShown;
    reloadShown = false;
    for (const uint32_t* set : {kHudSlotPictures, kHudSlotCounts, kHudAmmoBars}) {
        for (int i = 0; i < 3; ++i) hudShow(findObject(set[i]), false);
    }
    for (uint32_t id : {kHudReload[0], kHudReload[1], kHudAmmoText, kHudAmmoFrame, kHudWeaponName}) {
        hudShow(findObject(id), false);
    }
    const INVENTORY* inventory = player->inventory;
    if (hudInSlowMotion(player) || inventory == nullptr) return -1;
    if (inventory->GetHandMode(kHudMainHand) == WEAPON_HAND_BOTH_FIXED) return -1;
    const HudWeapon current = hudWeaponOf(inventory->InHand(kHudMainHand));
    if (current.instance == nullptr) return -1;
    const uint32_t id = hudTypeId(current.instance);

    LayObject* picture = findObject(kHudSlotPictures[1]);
    hudShow(picture, true);
    hudShow(findObject(kHudWeaponName), true);
    // Runs on a change of weapon only. The id survives the early returns above, so coming out of
    // slow motion with the same weapon starts no new pulse. The label points at this screen's own
    // weaponName buffer, which must live as long as the label uses it.
    if (id != weaponId) {
        weaponId = id;
        weaponPulse = 1.0f;
        weaponPhase = 0.0f;
        weaponName[0] = 0;
        if (current.instance->type != nullptr)
            STRDB_widen(current.instance->type->name, weaponName, std::size(weaponName));
        if (auto* label = dynamic_cast<LayText*>(findObject(kHudWeaponName))) label->text = weaponName;
        hudPicture(picture, hudWeaponPicture(id));
    }

    if (weaponPulse > 0.0f) {
        // Just changed: the neighbours in the inventory show around it with their counts.
        const int32_t slot = inventory->current[kHudMainHand];
        // Left neighbour, current and right neighbour, matching the order of the picture and count
        // tables. A slot of -1 means there is none on that side, and its objects stay hidden.
        const int32_t slots[3] = {hudSlotBeside(inventory, slot, -1), slot, hudSlotBeside(inventory, slot, 1)};
        for (int i = 0; i < 3; ++i) {
            if (slots[i] < 0) continue;
            const HudWeapon shown = hudWeaponOf(inventory->GetSlot(slots[i]));
            LayObject* slotPicture = findObject(kHudSlotPictures[i]);
            // The middle picture was set when the weapon changed, so just the neighbours need
            // theirs here.
            if (i != 1) hudPicture(slotPicture, hudWeaponPicture(hudTypeId(shown.instance)));
            hudShow(slotPicture, true);
            if (shown.kind != WEAPON_KIND_MELEE) {
                LayObject* count = findObject(kHudSlotCounts[i]);
                hudCount(count, shown.loaded + shown.spare);
                hudShow(count, true);
            }
        }
        weaponPhase = hudWrap(weaponPhase + dt * 0.75f, 1.0f);
        // The swing narrows as the pulse runs out: at pulse 1 and phase 0 the scale is 1.075, at
        // pulse 0.5 it is at most 1.0375. The pulse starts at 1 and falls by dt, so this view
        // lasts about a second and the ammunition display waits for it.
        hudScale(picture, 1.0f + std::fabs(weaponPhase - 0.5f) * (weaponPulse * 0.15f));
        weaponPulse -= dt;
        return current.kind;
    }
    hudScale(picture, 1.0f);
    if (current.kind == WEAPON_KIND_MELEE) return current.kind;

    if (current.reloading) {
        LayObject* effect = findObject(kHudReload[current.pair ? 0 : 1]);
        // Each reload plays the effect from its start; one reload runs it on undisturbed.
        if (effect != nullptr && !wasReloadShown && page != nullptr)
            effect->restartKeys(page->lay.time * LAY_FRAMES_PER_SECOND);
        reloadShown = true;
        // The single-weapon effect follows the weapon picture's position, two units above it; the
        // effect for a pair keeps its place from the page.
        if (effect != nullptr && picture != nullptr && !current.pair) {
            effect->x = picture->x;
            effect->y = picture->y - 2.0f;
        }
        hudShow(effect, true);
    }
    // A pair's rounds are halved so that the bars show one weapon's share, and three bars hold 30
    // at most. A pair with 24 loaded shows 12: the first bar full, the second at 0.2, the third
    // hidden. The number beside the bars still counts everything loaded and spare.
    const int32_t rounds = std::min(current.pair ? current.loaded / 2 : current.loaded, 30);
    float bright = 1.0f;
    if (player->lowAmmo) {
        ammoPhase = hudWrap(ammoPhase + dt * 1.5f, 1.0f);
        // Brightness moves between 0.5 and 1 and back, one cycle in two thirds of a second, since
        // the phase advances by 1.5 a second.
        bright = 1.0f - std::fabs(ammoPhase - 0.5f);
    }
    for (int bar = 0; bar < 3; ++bar) {
        const int32_t count = std::clamp(rounds - bar * 10, 0, 10);
        LayObject* object = findObject(kHudAmmoBars[bar]);
        hudFill(object, static_cast<float>(count) * 0.1f);
        hudColour(object, bright, bright, bright, bright);
        hudShow(object, count > 0);
    }
    LayObject* text = findObject(kHudAmmoText);
    hudCount(text, current.loaded + current.spare);
    // A reference into the player, so the decrement below is stored there. The timer falls by 2 a
    // second, and a swell started at 1 is over in half a second. While the weapon-change view is
    // up this is not reached and the timer waits.
    float& pulse = player->hudFlashTimers[0];
    hudScale(text, hudPulseScale(pulse));
    pulse = std::max(0.0f, pulse - dt * 2.0f);
    hudShow(text, true);
    hudShow(findObject(kHudAmmoFrame), true);
    return current.kind;
}

// Hides the three objects first and shows them again at the end, so a lost item or a hidden
// request leaves nothing behind. The flash timer does not run down while the item is hidden.
void HudScreen::updateItem(float dt, PLAYER* player, bool hidden) {
    for (uint32_t id : kHudItem) hudShow(findObject(id), false);
    const ThrowableInstance* item = hudItemOf(player->inventory);
    if (hidden || item == nullptr) return;
    hudPicture(findObject(kHudItem[1]), hudWeaponPicture(hudTypeId(item)));
    LayObject* count = findObject(kHudItem[2]);
    hudCount(count, item->count);
    float& pulse = player->hudFlashTimers[1];
    hudScale(count, hudPulseScale(pulse));
    pulse = std::max(0.0f, pulse - dt * 2.0f);
    for (uint32_t id : kHudItem) hudShow(findObject(id), true);
}

// At most one prompt is chosen per frame and the order of the branches is the priority. A notice
// flag is cleared when its branch is reached, so a notice waits while something above it applies.
// The held prompts renew their short time each frame their condition lasts and lapse soon after it
// ends.
void HudScreen::updatePrompts(float dt, PLAYER* player) {
    PLAYER_PROMPTS& words = player->prompts;
    const ThrowableInstance* item = hudItemOf(player->inventory);
    const int32_t itemCount = item != nullptr ? item->count : 0;
    // Where the texts differ by control scheme, the first is the pad's.
    const bool pad = UI_controlScheme() == 0;
    auto scheme = [pad](uint32_t padText, uint32_t keyText) { return pad ? padText : keyText; };
    const WeaponType* target = words.pickupWeapon != 0 ? ARMOURY::FindType(words.pickupWeapon) : nullptr;
    if (target != nullptr && !words.pickupBlocked) {
        static constexpr uint32_t kPickupTexts[3] = {434, 445, 503};
        // The range test guards the text table. A type of another kind shows nothing, yet it still
        // takes this branch and keeps the lower ones from running.
        if (target->kind >= 0 && target->kind < 3)
            showPrompt(kHudPromptNotice, kPickupTexts[target->kind], 0, 0, target->texture);
    } else if (target != nullptr) {
        showPrompt(kHudPromptHeld, scheme(449, 152), 0, 643, target->texture);
    } else if (words.notice1) {
        words.notice1 = 0;
        showPrompt(kHudPromptNotice, 84, 0, 0, nullptr);
    } else if (words.wordA) {
        showPrompt(kHudPromptHeld, 386, 0, 0, nullptr);
    } else if (words.wordB) {
        showPrompt(kHudPromptHeld, 387, 439, 645, nullptr);
    } else if (words.wordC) {
        showPrompt(kHudPromptHeld, scheme(452, 680), 427, 652, nullptr);
    } else if (words.notice2) {
        words.notice2 = 0;
        showPrompt(kHudPromptNotice, 428, 0, 0, nullptr);
    } else if (words.wordD) {
        showPrompt(kHudPromptHeld, scheme(457, 153), 289, 645, nullptr);
    } else if (words.context == 4) {
        showPrompt(kHudPromptHeld, itemCount == words.itemLimit ? 441 : 440, 0, 0, nullptr);
    } else if (words.context == 5) {
        showPrompt(kHudPromptHeld, 443, 0, 0, nullptr);
    } else if (words.context == 6) {
        // A null item is fine here: its type id is 0, which gives a null picture.
        showPrompt(kHudPromptHeld, 434, 0, 0, hudWeaponPicture(hudTypeId(item)));
    } else if (words.context == 7 && !words.contextFlag) {
        showPrompt(kHudPromptHeld, 450, 426, 645, nullptr);
    }
    // The context lasts one frame. It is cleared even if a higher branch won, so the player must
    // set it again for each frame in which it should count.
    words.context = 0;
    words.contextFlag = 0;

    if (promptTime > 0.0f) {
        promptTime -= dt;
        if (promptTime <= 0.0f) hidePrompt();
    }
}

void HudScreen::hidePrompt() {
    for (uint32_t id : kHudPromptLines) hudShow(findObject(id), false);
    for (uint32_t id : kHudPromptSet) hudShow(findObject(id), false);
    for (uint32_t id : kHudPromptPictures) hudShow(findObject(id), false);
    promptPicture = -1;
}

// Starts by hiding the previous prompt, since the two layouts use different objects. A title of 0
// selects the two plain lines, anything else the framed set. An id of 0 leaves its text object
// hidden. Calls from outside share promptTime with the player's own prompts, so the latest request
// replaces the one before.
void HudScreen::showPrompt(float duration, uint32_t textA, uint32_t textB, uint32_t title, const LM_Texture* picture) {
    hidePrompt();
    if (picture != nullptr) {
        // The frame that fits the picture best.
        int32_t best = -1;
        int32_t bestDistance = 0;
        for (int i = 0; i < 2; ++i) {
            const auto* frame = dynamic_cast<const LayImage*>(findObject(kHudPromptPictures[i]));
            if (frame == nullptr || frame->texture == nullptr) continue;
            // The distance is the difference in width plus that in height. For a 60 x 60 picture,
            // a 128 x 64 frame scores 72 and a 64 x 64 frame 8, so the second wins. A tie keeps
            // the first frame, and a frame without a texture is not considered.
            const int32_t distance = std::abs(frame->texture->imageWidth - picture->imageWidth) +
                                     std::abs(frame->texture->imageHeight - picture->imageHeight);
            if (best < 0 || distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        if (best >= 0) hudShow(findObject(kHudPromptPictures[best]), true);
        promptPicture = best;
    }
    if (title == 0) {
        const uint32_t texts[2] = {textA, textB};
        for (int i = 0; i < 2; ++i) {
            if (texts[i] == 0) continue;
            hudText(findObject(kHudPromptLines[i]), texts[i]);
            hudShow(findObject(kHudPromptLines[i]), true);
        }
    } else {
        // The set's first object is the frame and has no text; its 0 is a placeholder, and the
        // loop shows it regardless.
        const uint32_t texts[4] = {0, title, textA, textB};
        for (int i = 0; i < 4; ++i) {
            if (i > 0 && texts[i] == 0) continue;
            if (i > 0) hudText(findObject(kHudPromptSet[i]), texts[i]);
            hudShow(findObject(kHudPromptSet[i]), true);
        }
    }
    promptTime = duration;
}

void HudScreen::update(float dt) {
    if (page == nullptr) return;
    if (CUTSCENE_isPlaying()) {
        // The page is frozen as well as left without updates, so its own animation holds too.
        // frozenByCutscene records that the flags were set here, so that they are taken off once
        // and not cleared on frames where something else may have set them.
        page->lay.flags |= LAYPAGE_FROZEN | LAYPAGE_STOPPED;
        frozenByCutscene = true;
        return;
    }
    if (frozenByCutscene) {
        page->lay.flags &= ~(LAYPAGE_FROZEN | LAYPAGE_STOPPED);
        frozenByCutscene = false;
    }
    if ((page->lay.flags & PIPPAGE_CLOSED) != 0 || messageId < 0) return;

    for (int i = 0; i < 4; ++i) {
        // A flash fades from 1 to 0 in 0.4 seconds.
        indicators[i] = std::max(0.0f, indicators[i] - dt * 2.5f);
        LayObject* indicator = findObject(kHudIndicators[i]);
        hudColour(indicator, 1.0f, 0.0f, 0.0f, indicators[i]);
        hudShow(indicator, indicators[i] > 0.0f);
    }

    PLAYER* player = GAME_getPlayer1();
    if (player != nullptr) {
        const bool slow = hudInSlowMotion(player);
        // The game's HUD word: the player clears it while an interaction takes the screen.
        const bool living = player->health > 0.0f && GAME_STATE.hudAllowed != 0;
        for (uint32_t id : kHudLiving) hudShow(findObject(id), living);
        const int32_t kind = updateWeapon(dt, player);
        // A throwable in the main hand is already on the weapon line, so it is not repeated as the
        // held item. In slow motion both displays are off.
        updateItem(dt, player, slow || kind == WEAPON_KIND_THROWABLE);
        updatePrompts(dt, player);

        LayObject* health = findObject(kHudHealth);
        float fill = std::min(1.0f, hudRatio(player->health, CONSTANTS.healthInitial));
        // A developer's place keeps him from harm for the run's tests, which read his health off
        // the bar: it shows the health he has, not the pulse of a cutscene's immortality.
        if ((player->playerFlags & (PLAYER_FLAG_IMMORTAL | PLAYER_FLAG_PLACED)) == PLAYER_FLAG_IMMORTAL) {
            // The bar sweeps between full and empty: the phase runs through 0..2 at 3 a second, so
            // a full sweep down and up takes two thirds of a second. The mask test holds when the
            // immortal flag is set and the placed flag is clear.
            immortalPhase = hudWrap(immortalPhase + dt * 3.0f, 2.0f);
            fill = std::fabs(immortalPhase - 1.0f);
        }
        hudFill(health, fill);
        if (fill >= 0.3f) {
            hudColour(health, 0.87f, 0.0f, 0.0f, 1.0f);
        } else {
            healthPhase = hudWrap(healthPhase + dt * 2.0f, 1.0f);
            hudColour(health, 2.0f - 1.13f * std::fabs(healthPhase - 0.5f), 0.0f, 0.0f, 1.0f);
        }

        LayObject* armour = findObject(kHudArmour);
        const bool armoured = player->armour > 0.0f;
        hudShow(armour, armoured);
        hudShow(findObject(kHudArmourFrame), armoured);
        if (armoured) {
            hudFill(armour, std::min(1.0f, hudRatio(player->armour, CONSTANTS.armourInitial)));
            hudColour(armour, 0.25f, 0.43f, 0.63f, 1.0f);
        }

        const float f = std::min(1.0f, hudRatio(SLOWMOTION_meter(), SLOWMOTION_meterMaximum()));
        LayObject* slowBar = findObject(kHudSlowMotion);
        hudFill(slowBar, f);
        // Blends from blue when empty (0.03, 0.07, 0.98) to orange when full (0.98, 0.39, 0.03).
        hudColour(slowBar, 0.03f + 0.95f * f, 0.07f + 0.32f * f, 0.98f - 0.95f * f, 1.0f);
        hudShow(findObject(kHudSlowMotionStates[0]), !slow);
        hudShow(findObject(kHudSlowMotionStates[1]), slow);
    }

    // Outside the player block, so a meter goes on fading when there is no player.
    if ((flags & HUD_FLAG_METER) != 0) {
        LayObject* meter = findObject(kHudMeter[0]);
        float alpha = meter != nullptr ? meter->colour[3] : 0.0f;
        // What the bar showed, as last drawn: the run's checks hold it against its owner's health.
        if (const auto* bar = dynamic_cast<const LayImage*>(meter))
            GAME_noteCallf("HUD meter fill %.3f", static_cast<double>(bar->drawnShare));
        // Fading in is tested first. A hide that arrives during the fade-in therefore waits until
        // the meter is fully opaque and then fades it out over a second.
        if ((flags & HUD_FLAG_FADE_IN) != 0) {
            alpha = std::min(1.0f, alpha + dt);
            if (alpha >= 1.0f) flags &= ~HUD_FLAG_FADE_IN;
        } else if ((flags & HUD_FLAG_FADE_OUT) != 0) {
            alpha = std::max(0.0f, alpha - dt);
            if (alpha <= 0.0f) {
                // The meter flag goes together with the fade-out flag, so this block stops running
                // and enter() will not bring the meter back.
                flags &= ~(HUD_FLAG_FADE_OUT | HUD_FLAG_METER);
                for (uint32_t id : kHudMeter) hudShow(findObject(id), false);
            }
        }
        for (uint32_t id : kHudMeter) {
            if (LayObject* object = findObject(id)) {
                object->colour[3] = alpha;
                object->packed = LAY_REPACK;
            }
        }
    }
}

HudScreen* HUD_get() {
    return g_hud;
}

void HUD_flashDirection(const VEC3& direction) {
    if (g_hud != nullptr) g_hud->flashDirection(direction);
}

// Takes a percentage, so 50 fills half the bar. It changes the fill alone; showing the meter is up
// to HUD_show.
void HUD_setMeter(float percent) {
    if (g_hud != nullptr) hudFill(g_hud->findObject(kHudMeter[0]), percent * 0.01f);
}

// Clears a fade-out under way, so a meter that was leaving turns round from its present alpha
// instead of vanishing. The alpha is not reset here.
void HUD_show(int32_t value) {
    if (g_hud == nullptr) return;
    g_hud->flags |= HUD_FLAG_METER | HUD_FLAG_FADE_IN;
    g_hud->flags &= ~HUD_FLAG_FADE_OUT;
    for (uint32_t id : kHudMeter) hudShow(g_hud->findObject(id), true);
    LayObject* companion = g_hud->findObject(kHudMeter[1]);
    if (auto* label = dynamic_cast<LayText*>(companion)) {
        label->args[0] = value;
        label->text = nullptr;  // its own string again, printing the value
    }
}

void HUD_showText(const WCHAR* text) {
    if (g_hud == nullptr) return;
    // Must come before the text is set, because HUD_show clears the label's text.
    HUD_show(0);
    size_t n = 0;
    // Copies into the screen's own buffer, cutting the text to leave room for the terminator, so
    // the caller's string need not outlive the call. A null text copies nothing and leaves the
    // label to its own string.
    for (; text != nullptr && text[n] != 0 && n + 1 < std::size(g_hud->meterText); ++n) g_hud->meterText[n] = text[n];
    g_hud->meterText[n] = 0;
    if (auto* label = dynamic_cast<LayText*>(g_hud->findObject(kHudMeter[1]))) {
        label->text = text != nullptr ? g_hud->meterText : nullptr;
    }
}

// Asks for a fade-out and leaves the objects up; update() hides them once the alpha reaches 0.
void HUD_hideMeter() {
    if (g_hud != nullptr) g_hud->flags |= HUD_FLAG_FADE_OUT;
}

// Removes the meter at once, without a fade. The label's text is cleared so that it no longer
// points at a string given to HUD_showText.
void HUD_dropMeter() {
    if (g_hud == nullptr) return;
    g_hud->flags &= ~(HUD_FLAG_METER | HUD_FLAG_FADE_IN | HUD_FLAG_FADE_OUT);
    for (uint32_t id : kHudMeter) hudShow(g_hud->findObject(id), false);
    if (auto* label = dynamic_cast<LayText*>(g_hud->findObject(kHudMeter[1]))) label->text = nullptr;
}

void HUD_setMessage(int32_t textId) {
    if (g_hud != nullptr) g_hud->setMessage(textId);
}

void HUD_showPrompt(float duration, uint32_t textA, uint32_t textB, uint32_t title, const LM_Texture* picture) {
    if (g_hud != nullptr) g_hud->showPrompt(duration, textA, textB, title, picture);
}

void HUD_setOpacity(float opacity) {
    if (g_hud != nullptr && g_hud->page != nullptr) {
        g_hud->page->lay.alpha = opacity;
        // The page's alpha goes into each object's packed colour, so the objects are marked for
        // rebuilding after the change.
        for (uint32_t i = 0; i < g_hud->page->lay.count; ++i) g_hud->page->lay.objects[i]->packed = LAY_REPACK;
    }
}

void HUD_setAlpha(float alpha) {
    // The slot carries transparency: the level start's HUD fade-in ramps it down to 0, which
    // leaves the HUD fully opaque.
    HUD_setOpacity(1.0f - alpha);
}

// The axes flashDirection measures a hit against. Both pointers must be valid, since they are
// written on either path.
void HUD_cameraAxes(VEC3* side, VEC3* view) {
    const CAMERA* camera = CAMERA::Current();
    if (camera == nullptr) {
        // No camera yet (a level still loading, a screen test): the world's own axes.
        *side = VEC3{1.0f, 0.0f, 0.0f};
        *view = VEC3{0.0f, 1.0f, 0.0f};
        return;
    }
    // Row 0 of the camera's transform is used as the side axis and row 2 as the view axis.
    const MATRIX& m = camera->transform;
    *side = VEC3{m.m[0][0], m.m[0][1], m.m[0][2]};
    *view = VEC3{m.m[2][0], m.m[2][1], m.m[2][2]};
}
