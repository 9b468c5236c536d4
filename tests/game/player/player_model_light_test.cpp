// The player's body takes its light from the cell it stands in, every frame: the cell's colour
// map tints the ambient, and a cell out of view hides the body.
#include <gtest/gtest.h>

#include "../cells/cells_fixture.h"
#include "game/characters/char_body_support.h"
#include "game/core/constants.h"
#include "game/core/game_state.h"
#include "game/effects/light_slots.h"
#include "game/effects/lights.h"
#include "game/entities/entity.h"
#include "game/player/player_fixture.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/instance/lm_instance.h"

namespace {

constexpr float kLitFrame = 1.0f / 30.0f;

// One room whose colour map is white in its first grid and red in its second.
const char* const kRedRoom = R"(
cell room centre=0,0,0 half=5,5,3 grid=1,1
grid1 0xFFFF
grid2 0xF800
)";

class PlayerModelLight : public CellsLevelFixture {
protected:
    void SetUp() override {
        CellsLevelFixture::SetUp();
        buildLevel(kRedRoom);
        room = cell("room");
        ASSERT_NE(room, nullptr);
        room->flags |= CELL_FLAG_LOADED | CELL_FLAG_ACTIVE | CELL_FLAG_VISIBLE;
        CONSTANTS_reset();
        GAME_STATE = GAME_STATE_RECORD{};
        GAME_STATE.frameTimeMs = 1000.0f * kLitFrame;
        ENTITY_setFrame(1, kLitFrame);
        LM_setImmEnabled(1);
        LIGHTS_reset();
        // A white ambient tinted by the map's second colour at full weight, nothing of its own.
        LIGHTS_setSlot(LIGHTS_SLOT_AMBIENT, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 0, 0.0f, 1.0f, 0.0f);
        player = playertest::makePlayer1();
        ASSERT_NE(player, nullptr);
        CHARMODEL_setBody(&player->anim.model, body.instance(false));
        player->health = 100.0f;
        player->SetModelPosition(VEC3{2.0f, 3.0f, 0.0f});
        CELL_ENTITY::SetCell(player, room);
    }
    void TearDown() override {
        if (player != nullptr) {
            CELL_ENTITY::SetCell(player, nullptr);
            CHARMODEL_setBody(&player->anim.model, nullptr);  // before its template goes
        }
        PLAYER::DestroyAll();
        LIGHTS_reset();
        LM_setImmEnabled(0);
        GAME_STATE = GAME_STATE_RECORD{};
        CONSTANTS_reset();
        CellsLevelFixture::TearDown();
    }

    // One frame of the player's own update. No camera passes over the room here, so the pass is
    // let by the view test.
    void frame() {
        player->anim.model.light.flags |= LIGHTS_MODEL_SHOW_NEXT;
        ENTITY_setFrame(++frameNumber, kLitFrame);
        player->Update(kLitFrame);
    }

    chartest::BareTemplate body;
    CELL* room = nullptr;
    PLAYER* player = nullptr;
    uint32_t frameNumber = 1;
};

TEST_F(PlayerModelLight, TheBodyIsLitFromItsCellEachFrame) {
    frame();
    ASSERT_EQ(player->cell, room);
    const LM_Instance* instance = player->anim.model.instance;
    EXPECT_EQ(player->anim.model.light.colour2, LIGHTS_packColour({1.0f, 0.0f, 0.0f}));
    // White x red x half: the room's red at half strength, no green or blue.
    EXPECT_FLOAT_EQ(instance->colour[0], 0.5f);
    EXPECT_FLOAT_EQ(instance->colour[1], 0.0f);
    EXPECT_FLOAT_EQ(instance->colour[2], 0.0f);
    EXPECT_TRUE(LMINSTANCE_isFlag1(instance));

    room->flags &= ~CELL_FLAG_VISIBLE;
    frame();
    EXPECT_FALSE(LMINSTANCE_isFlag1(instance)) << "a body in a room out of view is not drawn";
    room->flags |= CELL_FLAG_VISIBLE;
    frame();
    EXPECT_TRUE(LMINSTANCE_isFlag1(instance)) << "and is drawn again once the room is seen";
}

}  // namespace
