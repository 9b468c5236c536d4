// The steps the game took, as the call hook reports them, for the frame-order
// tests of this folder.
#pragma once

#include "anim/anm_system.h"
#include "base/input/keys.h"
#include "base/input/manager.h"
#include "game/app/game_main.h"
#include "game/app/game_update.h"
#include "game/app/profile_slots.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/core/settings.h"
#include "game/entities/level_flags.h"
#include "game/screen/screen_fx.h"
#include "game/simulation/sim_step.h"
#include "game/ui/control_redefine.h"
#include "game/ui/screenshot.h"
#include "platform/backend.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace game_app_test {

struct CallLog {
    std::vector<std::pair<std::string, float>> calls;

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& call : calls) out.push_back(call.first);
        return out;
    }
    // The dt of the first call of that name; -1 when it was not called.
    float dtOf(const std::string& name) const {
        for (const auto& call : calls) {
            if (call.first == name) return call.second;
        }
        return -1.0f;
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& call : calls) n += call.first == name ? 1 : 0;
        return n;
    }
    bool has(const std::string& name) const { return count(name) > 0; }
};

inline CallLog* g_callLog = nullptr;

inline void recordCall(const char* step, float dt) {
    if (g_callLog != nullptr) g_callLog->calls.emplace_back(step, dt);
}

// Fresh stand-ins and game state, the call hook on, one game instance.
class GameFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        GAME_STATE = GAME_STATE_RECORD{};
        GAME_setFrameLimit(0);
        g_callLog = &log;
        GAME_setCallObserver(recordCall);
        instance = GAMEINST{};
        GAME_STATE.instance = &instance;
        // A level runs unless a test says otherwise; the flags go back as they were, since loads,
        // frames and pictures of later tests read them.
        levelFlags_ = LEVEL_FLAGS.load();
        LEVEL_FLAGS.store(LEVEL_FLAG_RUNNING);
        // A frame sets the animations' tick to its world time (none while paused): the ragdolls
        // of a later test seed their bodies' motion from that tick.
        animationTick_ = ANM_getSystem()->frameTime;
        SIM_resetClock();
        // The pause action on the escape key, as the sample control.ini binds it.
        CONTROLS::Reset();
        keyboardSetting_ = SETTINGS_get()->keyboard;
        SETTINGS_get()->keyboard = 1;
        const char controls[] = "[keyboard_general]\npause KEY_ESCAPE\n";
        CONTROLS::ParseSettings(controls, sizeof controls - 1);
        CONTROLS::EnablePad(0, 1);
        pressPause(false);
    }
    void TearDown() override {
        pressPause(false);
        CONTROLS::Reset();
        SETTINGS_get()->keyboard = keyboardSetting_;
        GAME_setCallObserver(nullptr);
        g_callLog = nullptr;
        GAME_STATE = GAME_STATE_RECORD{};
        // The settle and level-start fades leave the black cover up: a later game would keep
        // its pause press waiting under it.
        SCREENFX_reset();
        // The first frame loads the text language, which names the keys in glyphs every font
        // shares.
        REDEFINE_clearKeyGlyphs();
        SCREENSHOT_destroy();
        LEVEL_FLAGS.store(levelFlags_);
        ANM_getSystem()->frameTime = animationTick_;
        // A headless game frame that no picture reads leaves the device filling nothing: the next
        // test's frames are read back.
        PLATFORM_setFrameUnseen(0);
    }

    // The escape key pressed in this frame (held until released), as the keyboard would report it.
    static void pressPause(bool pressed) {
        INPUT_state().newPress[KEY_ESCAPE] = pressed ? 1 : 0;
        INPUT_state().down[KEY_ESCAPE] = pressed ? 1 : 0;
    }

    CallLog log;
    GAMEINST instance{};
    int keyboardSetting_ = 1;
    uint32_t levelFlags_ = 0;
    float animationTick_ = 0.0f;
};

}  // namespace game_app_test
