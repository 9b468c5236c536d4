// The player's door step in the two-room level: player1 stands a unit from the hall's door to
// the kitchen; the action key let go within half a second shoves the door, held longer kicks it.
#include <gtest/gtest.h>

#include <cstring>

#include "../simulation/sim_fixture.h"
#include "base/input/keys.h"
#include "base/input/manager.h"
#include "game/controls/controls.h"
#include "game/core/settings.h"
#include "game/furniture/furniture_door.h"
#include "game/player/player.h"
#include "game/player/player_fixture.h"

namespace {

// Walks a player up to a door in a built level and feeds it a simulated key, to check what the
// door step makes of a press by its length. The fixture binds the key and places the player;
// useFor then plays a whole press, calling the input update before the door step in each frame.
// The results are read from the player, from its animation queue and from the door itself. Input
// state and settings are global, so the tear-down puts them back.
const char* const kDoorKeys = "[keyboard_game]\naction KEY_F2\n";
constexpr int kDoorKey = KEY_F1 + 1;

class PlayerDoors : public SimLevelFixture {
protected:
    // The level comes first because the hall is needed for SetCell. The old keyboard setting is
    // saved before it is overwritten, and the controls are reset before the parse, so that the
    // reset cannot undo the new binding.
    void SetUp() override {
        SimLevelFixture::SetUp();
        player = playertest::makePlayer1();
        ASSERT_NE(player, nullptr);
        player->SetModelPosition(VEC3{4.0f, 0.0f, 0.0f});
        CELL_ENTITY::SetCell(player, hall);
        keyboard = SETTINGS_get()->keyboard;
        SETTINGS_get()->keyboard = 1;
        CONTROLS::Reset();
        CONTROLS::ParseSettings(kDoorKeys, std::strlen(kDoorKeys));
        CONTROLS::EnablePad(0, 1);
    }
    // The key is let go while its binding still exists, and the player goes before the level whose
    // cell it stands in.
    void TearDown() override {
        key(false, false);
        CONTROLS::Reset();
        SETTINGS_get()->keyboard = keyboard;
        PLAYER::DestroyAll();
        SimLevelFixture::TearDown();
    }
    static void key(bool now, bool down) {
        INPUT_state().newPress[kDoorKey] = now ? 1 : 0;
        INPUT_state().down[kDoorKey] = down ? 1 : 0;
        CONTROLS::Update();
    }
    // The key pressed, held for `frames` steps of 0.1 s, then let go, a door step each frame.
    void useFor(int frames) {
        // The press takes a door step of its own, so useFor(4) makes six steps: one pressed, four
        // held, one released.
        key(true, true);
        PLAYER::DoorStep(player, 0.1f);
        for (int i = 0; i < frames; ++i) {
            key(false, true);
            PLAYER::DoorStep(player, 0.1f);
        }
        key(false, false);
        PLAYER::DoorStep(player, 0.1f);
    }
    int32_t queued() const {
        const ANIM_REQUEST_RING& q = player->anim.base.queue;
        // This is the oldest waiting request; equal read and write positions mean an empty queue,
        // given as -1.
        return q.read != q.write ? q.entries[q.read].id : -1;
    }
    const FURNITURE_DOOR* wing() { return FURNITURE_DOORS::Door(door()); }

    PLAYER* player = nullptr;
    int keyboard = 0;
};

TEST_F(PlayerDoors, AShortPressShovesAndALongOneKicks) {
    struct Case {
        int frames;
        int32_t animation;
        float speed;
        int32_t melee;
    };
    // Two and four held frames, 0.2 and 0.4 s after the press frame, stay shoves; six, 0.6 s, make
    // the kick, with three times the door speed and a melee state.
    const Case cases[] = {
        {2, 167, 1.0f, PLAYER_MELEE_NONE}, {4, 167, 1.0f, PLAYER_MELEE_NONE}, {6, 166, 3.0f, PLAYER_MELEE_RUNNING}};
    for (const Case& c : cases) {
        ASSERT_NE(wing(), nullptr);
        // The cases share one door and one player, so the door is closed and idle again and the
        // blow cleared before the next press.
        PORTAL::SetDoorsTime(portal("door_a"), 0.0f);
        const_cast<FURNITURE_DOOR*>(wing())->state = DOOR_IDLE;
        player->meleeState = PLAYER_MELEE_NONE;
        useFor(c.frames);
        EXPECT_EQ(player->nearDoor, portal("door_a"));
        EXPECT_EQ(queued(), c.animation) << c.frames;
        EXPECT_FLOAT_EQ(wing()->speed, c.speed) << c.frames;
        EXPECT_EQ(player->meleeState, c.melee) << c.frames;
    }
}

TEST_F(PlayerDoors, NoDoorInReachDoesNothing) {
    // Six units back from the place SetUp chose, so the same press finds no door and queues
    // nothing.
    player->SetModelPosition(VEC3{-2.0f, 0.0f, 0.0f});
    useFor(1);
    EXPECT_EQ(player->nearDoor, nullptr);
    EXPECT_EQ(queued(), -1);
}

}  // namespace
