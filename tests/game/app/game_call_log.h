// The steps the game took, as the call hook reports them, for the frame-order
// tests of this folder.
#pragma once

#include "game/app/game_main.h"
#include "game/app/game_update.h"
#include "game/app/profile_slots.h"
#include "game/app/standins.h"
#include "game/core/call_trace.h"
#include "game/entities/level_flags.h"
#include "game/simulation/sim_step.h"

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
        STANDIN_reset();
        GAME_STATE = GAME_STATE_RECORD{};
        GAME_setFrameLimit(0);
        g_callLog = &log;
        GAME_setCallObserver(recordCall);
        instance = GAMEINST{};
        GAME_STATE.instance = &instance;
        // A level runs unless a test says otherwise.
        LEVEL_FLAGS.store(LEVEL_FLAG_RUNNING);
        SIM_resetClock();
    }
    void TearDown() override {
        GAME_setCallObserver(nullptr);
        g_callLog = nullptr;
        GAME_STATE = GAME_STATE_RECORD{};
        STANDIN_reset();
    }

    CallLog log;
    GAMEINST instance{};
};

}  // namespace game_app_test
