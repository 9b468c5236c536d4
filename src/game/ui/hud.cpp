#include "game/ui/hud.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/maths/vector.h"
#include "game/cutscene/cutscene.h"
#include "game/cutscene/standins_cutscene.h"
#include "game/player/player.h"
#include "game/screen/screen_fx.h"
#include "game/ui/lay_object.h"
#include "game/ui/pips.h"

namespace {

HudScreen* g_hud = nullptr;

constexpr uint32_t kHudIndicators[4] = {0x0AB08290u, 0x7F9C9796u, 0xA3C2B8DFu, 0xAE03A256u};
constexpr uint32_t kHudAmmoBars[3] = {0x7697199Eu, 0x1BBED98Bu, 0x89A2B12Bu};
constexpr uint32_t kHudAmmoText = 0xE01722D8u;
constexpr uint32_t kHudAmmoFrame = 0x8B984548u;
constexpr uint32_t kHudHealth = 0x2D909FCCu;
constexpr uint32_t kHudArmour = 0x6273B874u;
constexpr uint32_t kHudArmourFrame = 0x206F2413u;
constexpr uint32_t kHudSlowMotion = 0x4FF14D80u;
constexpr uint32_t kHudSlowMotionStates[2] = {0x9BB89FBFu, 0xA69DB062u};
constexpr uint32_t kHudMessage[2] = {0x7F453E46u, 0x116D512Fu};
constexpr uint32_t kHudFullMessage[3] = {0x9DE550B3u, 0x75EAE2B2u, 0x0505E914u};
constexpr uint32_t kHudMeter[3] = {0xACD08052u, 0x2BF9B80Du, 0x112348C2u};
constexpr uint32_t kHudNeverHidden[4] = {0x5AB5963Cu, 0x2D909FCCu, 0x4FF14D80u, 0x9BB89FBFu};
// Past 45 degrees off the view axis a hit counts as from the side.
constexpr float kHudSideLimit = 0.7853982f;

void hudShow(LayObject* object, bool shown) {
    if (object == nullptr) return;
    object->flags = shown ? object->flags & ~LAY_HIDDEN : object->flags | LAY_HIDDEN;
}

void hudColour(LayObject* object, float r, float g, float b, float a) {
    if (object == nullptr) return;
    object->colour[0] = r;
    object->colour[1] = g;
    object->colour[2] = b;
    object->colour[3] = a;
    object->packed = LAY_REPACK;
}

// A bar's fill; a maximum of 0 (or less) from bad data gives an empty bar.
float hudRatio(float value, float maximum) {
    if (!(maximum > 0.0f)) return 0.0f;
    return std::max(0.0f, value / maximum);
}

void hudFill(LayObject* object, float fill) {
    if (object == nullptr) return;
    if (auto* image = dynamic_cast<LayImage*>(object)) image->fill[0] = fill;
}

float hudWrap(float phase, float period) {
    phase = std::fmod(phase, period);
    return phase < 0.0f ? phase + period : phase;
}

}  // namespace

HudScreen::HudScreen(PIP_PAGE* ownerPage, PIP* ownerPip) : FrontendScreen(ownerPage, ownerPip) {
    g_hud = this;
    SCREENFX_setHudAlphaHandler(HUD_setAlpha);
}

HudScreen::~HudScreen() {
    if (g_hud == this) {
        g_hud = nullptr;
        SCREENFX_setHudAlphaHandler(nullptr);
    }
}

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
        hudColour(findObject(kHudIndicators[i]), 1.0f, 0.0f, 0.0f, 0.0f);
    }
}

void HudScreen::flashDirection(const VEC3& direction) {
    VEC3 side{}, view{};
    STANDIN_hudCameraAxes(&side, &view);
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
    if (auto* label = dynamic_cast<LayText*>(text); label != nullptr && textId != messageId) {
        label->stringId = stringId;
    }
    messageId = textId;
}

void HudScreen::update(float dt) {
    if (page == nullptr) return;
    if (CUTSCENE_isPlaying()) {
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
        indicators[i] = std::max(0.0f, indicators[i] - dt * 2.5f);
        LayObject* indicator = findObject(kHudIndicators[i]);
        hudColour(indicator, 1.0f, 0.0f, 0.0f, indicators[i]);
        hudShow(indicator, indicators[i] > 0.0f);
    }

    const PLAYER* player = GAME_getPlayer1();
    if (player != nullptr) {
        const STANDIN_PLAYER1_HUD* state = STANDIN_player1Hud();

        for (uint32_t id : kHudAmmoBars) hudShow(findObject(id), false);
        hudShow(findObject(kHudAmmoText), false);
        hudShow(findObject(kHudAmmoFrame), false);
        if (!state->inSlowMotion && state->hasWeapon) {
            const int32_t rounds = std::min(state->loadedRounds, 30);
            float bright = 1.0f;
            if (state->lowAmmo) {
                ammoPhase = hudWrap(ammoPhase + dt * 1.5f, 1.0f);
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
            if (auto* label = dynamic_cast<LayText*>(text)) {
                label->args[0] = state->loadedRounds + state->spareRounds;
            }
            hudShow(text, true);
            hudShow(findObject(kHudAmmoFrame), true);
        }

        LayObject* health = findObject(kHudHealth);
        float fill = std::min(1.0f, hudRatio(player->health, state->maxHealth));
        if ((player->playerFlags & PLAYER_FLAG_IMMORTAL) != 0) {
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
        const bool armoured = state->armour > 0.0f;
        hudShow(armour, armoured);
        hudShow(findObject(kHudArmourFrame), armoured);
        if (armoured) {
            hudFill(armour, std::min(1.0f, hudRatio(state->armour, state->maxArmour)));
            hudColour(armour, 0.25f, 0.43f, 0.63f, 1.0f);
        }

        const float f = std::min(1.0f, hudRatio(state->slowMotionEnergy, state->maxSlowMotion));
        LayObject* slow = findObject(kHudSlowMotion);
        hudFill(slow, f);
        hudColour(slow, 0.03f + 0.95f * f, 0.07f + 0.32f * f, 0.98f - 0.95f * f, 1.0f);
        hudShow(findObject(kHudSlowMotionStates[0]), !state->inSlowMotion);
        hudShow(findObject(kHudSlowMotionStates[1]), state->inSlowMotion != 0);
    }

    if ((flags & HUD_FLAG_METER) != 0) {
        LayObject* meter = findObject(kHudMeter[0]);
        float alpha = meter != nullptr ? meter->colour[3] : 0.0f;
        if ((flags & HUD_FLAG_FADE_IN) != 0) {
            alpha = std::min(1.0f, alpha + dt);
            if (alpha >= 1.0f) flags &= ~HUD_FLAG_FADE_IN;
        } else if ((flags & HUD_FLAG_FADE_OUT) != 0) {
            alpha = std::max(0.0f, alpha - dt);
            if (alpha <= 0.0f) {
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

void HUD_setMeter(float percent) {
    if (g_hud != nullptr) hudFill(g_hud->findObject(kHudMeter[0]), percent * 0.01f);
}

void HUD_show(int32_t value) {
    if (g_hud == nullptr) return;
    g_hud->flags |= HUD_FLAG_METER | HUD_FLAG_FADE_IN;
    g_hud->flags &= ~HUD_FLAG_FADE_OUT;
    for (uint32_t id : kHudMeter) hudShow(g_hud->findObject(id), true);
    LayObject* companion = g_hud->findObject(kHudMeter[1]);
    if (auto* label = dynamic_cast<LayText*>(companion)) label->args[0] = value;
}

void HUD_hideMeter() {
    if (g_hud != nullptr) g_hud->flags |= HUD_FLAG_FADE_OUT;
}

void HUD_setMessage(int32_t textId) {
    if (g_hud != nullptr) g_hud->setMessage(textId);
}

void HUD_setOpacity(float opacity) {
    if (g_hud != nullptr && g_hud->page != nullptr) {
        g_hud->page->lay.alpha = opacity;
        for (uint32_t i = 0; i < g_hud->page->lay.count; ++i) g_hud->page->lay.objects[i]->packed = LAY_REPACK;
    }
}

void HUD_setAlpha(float alpha) {
    // The slot carries transparency: the level start's HUD fade-in ramps it down to 0, which
    // leaves the HUD fully opaque.
    HUD_setOpacity(1.0f - alpha);
}

void STANDIN_hudCameraAxes(VEC3* side, VEC3* view) {
    *side = VEC3{1.0f, 0.0f, 0.0f};
    *view = VEC3{0.0f, 1.0f, 0.0f};
}
