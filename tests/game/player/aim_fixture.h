// Input for the player's aim and cover tests: each action the test drives gets a pad button of
// its own on pad slot 0, so its value can be any analogue amount, held or pressed this frame.
#pragma once

#include <gtest/gtest.h>

#include <map>

#include "game/controls/controls.h"

namespace aimtest {

class PadInput {
public:
    PadInput() {
        CONTROLS::Reset();
        CONTROLS::SelectPad(0);
        CONTROLS::EnablePad(0, 1);
    }
    ~PadInput() { CONTROLS::Reset(); }

    // The action's value from now on (0 releases it).
    void set(int id, float value) {
        const uint32_t bit = 1u << button(id);
        INPUT_PAD* pad = CONTROLS::Pad(0);
        pad->buttonValues[button(id)] = value;
        if (value != 0.0f) {
            pad->padHeld |= bit;
        } else {
            pad->padHeld &= ~bit;
        }
    }
    // Held and pressed in this frame; the press ends with the next call of endFrame.
    void press(int id) {
        set(id, 1.0f);
        CONTROLS::Pad(0)->padPressed |= 1u << button(id);
    }
    void endFrame() { CONTROLS::Pad(0)->padPressed = 0; }

private:
    int button(int id) {
        auto found = buttons_.find(id);
        if (found != buttons_.end()) return found->second;
        const int code = static_cast<int>(buttons_.size());
        EXPECT_LT(code, 16);
        buttons_[id] = code;
        INPUT_ACTION* action = CONTROLS::Action(CONTROLS::Pad(0), id);
        action->bindingCount = 1;
        action->codes[0] = static_cast<uint32_t>(code);
        action->devices[0] = CONTROLS_DEVICE_PAD;
        action->mode = CONTROLS_MODE_ANY;
        return code;
    }
    std::map<int, int> buttons_;
};

}  // namespace aimtest
