#include "game/cells/portal.h"

#include <gtest/gtest.h>

#include "lm/instance/lm_instance.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/sound/sound_test_support.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "cells_fixture.h"
#include "game/audio/game_audio.h"
#include "game/audio/game_effects_support.h"
#include "game/cells/cell_entity.h"
#include "game/entities/cell_entity_type.h"
#include "game/furniture/furniture_door.h"
#include "game/furniture/furniture_model.h"
#include "lib/cpr_writer.h"

namespace {

using CellsPortals = CellsLevelFixture;

void portalIniHead(INIFILE_TOKENS* tokens) {
    PORTAL::ReadPortalLine(1, tokens);
}

void portalIniKey(INIFILE_TOKENS* tokens) {
    PORTAL::ReadPortalLine(0, tokens);
}

FURNITURE_DOOR* doorRecord(const PORTAL* portal, int index) {
    return FURNITURE_DOORS::Door(portal->doors[index]);
}

void readPortalIni(const char* text) {
    BinifileClass* ini = INIFILE_openMemory(text, std::strlen(text));
    INIFILE_parse(ini, portalIniHead, portalIniKey, nullptr);
    INIFILE_close(ini);
    delete ini;
}

TEST_F(CellsPortals, PortalsBecomeQuadsFacingTheirFrontCell) {
    buildLevel(kCellsThreeRooms);
    const PORTAL* door = portal("door_a");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->firstCell, cell("hall"));
    EXPECT_EQ(door->secondCell, cell("kitchen"));
    EXPECT_EQ(door->thinAxis, 0);
    for (const VEC3& corner : door->corners) {
        EXPECT_EQ(corner.x, 5.0f);
        EXPECT_EQ(std::fabs(corner.y), 1.0f);
        EXPECT_EQ(std::fabs(corner.z), 1.5f);
    }
    EXPECT_EQ(door->plane.normal.x, -1.0f);
    EXPECT_EQ(door->plane.d, 5.0f);
    EXPECT_EQ(door->frontCell, cell("hall"));
    EXPECT_EQ(door->doorSound.bank, nullptr) << "without the sound library the doors are silent";
    const VEC3 fromKitchen = PORTAL::GetNormal(door, cell("kitchen"));
    EXPECT_EQ(fromKitchen.x, 1.0f);

    // The arch lies across y; its front is the yard, whose side the plane faces.
    const PORTAL* arch = portal("arch_b");
    EXPECT_EQ(arch->thinAxis, 1);
    EXPECT_EQ(arch->plane.normal.y, 1.0f);
    EXPECT_EQ(arch->plane.d, -5.0f);
    EXPECT_EQ(arch->frontCell, cell("yard"));
}

TEST_F(CellsPortals, DoorsAreMadeFromTheItemsAndTintedByBothCells) {
    buildLevel(kCellsThreeRooms);
    const PORTAL* door = portal("door_a");
    ASSERT_EQ(door->doorCount, 2);  // a third item is not made into a door
    EXPECT_EQ(door->doors[0]->nameId, STRING_hashNoCase(0, "wing_left"));
    EXPECT_STREQ(door->doors[1]->model->name, "door_model");
    VEC3 position;
    door->doors[1]->GetPosition(&position);
    EXPECT_EQ(position.y, 1.0f);
    EXPECT_EQ(door->doors[0]->portal, door);
    EXPECT_EQ(door->doors[0]->cell, nullptr);  // doors belong to no cell's list
    ASSERT_NE(doorRecord(door, 0), nullptr);
    EXPECT_EQ(doorRecord(door, 0)->state, DOOR_IDLE);
    EXPECT_EQ(door->flags, PORTAL_FLAG_ENCLOSED);
    EXPECT_EQ(door->doorDirection, PORTAL_DOORS_IN);
    // Hall (0.9, 1, 0.9) and kitchen (0, 0, 1) at the portal's centre average
    // to (0.45, 0.5, 0.95): red 115, green 128, blue 242.
    EXPECT_EQ(door->doors[0]->lighting.colour1, 0xFFF28073u);
    EXPECT_EQ(door->doors[0]->lighting.colour2, 0xFF000000u);
    const uint32_t tinted = PORTAL_DOOR_DIFFUSE_TINT | PORTAL_DOOR_VERTEX_TINT;
    EXPECT_EQ(door->doors[0]->lighting.flags & tinted, tinted);

    const PORTAL* arch = portal("arch_b");
    EXPECT_EQ(arch->doorCount, 0);
    EXPECT_EQ(arch->flags, PORTAL_FLAG_ENCLOSED | PORTAL_FLAG_OPEN | PORTAL_FLAG_FULLY_OPEN);
}

TEST_F(CellsPortals, OpenAngleAboveHalfATurnSwingsTheWingsApart) {
    buildLevel(kCellsThreeRooms);
    readPortalIni("[portal door_a]\nopen 270\n[portal nowhere]\nopen 90\n");
    const PORTAL* door = portal("door_a");
    EXPECT_EQ(doorRecord(door, 0)->applied, -90.0f);
    EXPECT_EQ(doorRecord(door, 1)->applied, 90.0f);
    EXPECT_EQ(doorRecord(door, 0)->amount, 0.5f);
    EXPECT_EQ(door->flags & (PORTAL_FLAG_OPEN | PORTAL_FLAG_FULLY_OPEN), PORTAL_FLAG_OPEN | PORTAL_FLAG_FULLY_OPEN);

    readPortalIni("[portal door_a]\nopen 45\n");
    EXPECT_EQ(doorRecord(door, 0)->applied, 45.0f);
    EXPECT_EQ(doorRecord(door, 1)->applied, -45.0f);
    EXPECT_EQ(door->flags & (PORTAL_FLAG_OPEN | PORTAL_FLAG_FULLY_OPEN), PORTAL_FLAG_OPEN | PORTAL_FLAG_FULLY_OPEN)
        << "a partial opening leaves the fully-open flag as it was";
    readPortalIni("[portal door_a]\nopen 0\n");
    EXPECT_EQ(door->flags & (PORTAL_FLAG_OPEN | PORTAL_FLAG_FULLY_OPEN), 0u);
}

TEST_F(CellsPortals, PortalIniKeysSetFlagsAndDoorParameters) {
    buildLevel(kCellsThreeRooms);
    readPortalIni(R"([portal DOOR_A]
hinge slidex
doordir out
locked yes
transparent yes
enclosed no
bullet_time yes
vertex 255 128 0
limit 45
open_time 2
close_time 9
)");
    const PORTAL* door = portal("door_a");
    EXPECT_EQ(door->flags,
              PORTAL_FLAG_LOCKED | PORTAL_FLAG_TRANSPARENT | PORTAL_FLAG_VERTEX_TINT | PORTAL_FLAG_BULLET_TIME);
    EXPECT_EQ(door->doorDirection, PORTAL_DOORS_OUT);
    for (FURNITURE* d : door->doors) {
        EXPECT_EQ(FURNITURE_DOORS::GetMotion(d), DOOR_SLIDE_X);
        EXPECT_EQ(d->lighting.colour2, 0xFF0080FFu);
        EXPECT_EQ(FURNITURE_DOORS::GetFullTravel(d), 45.0f);
        EXPECT_EQ(FURNITURE_DOORS::GetFullAmount(d), 2.0f);
        EXPECT_EQ(FURNITURE_DOORS::GetAutoCloseTime(d), 9.0f);
    }
}

TEST_F(CellsPortals, OpeningDependsOnTheSideTheModeAndTheLock) {
    buildLevel(kCellsThreeRooms);
    PORTAL* door = portal("door_a");
    const struct {
        uint32_t mode;
        const char* from;
        float first;
    } cases[] = {
        {PORTAL_DOORS_IN, "hall", 1.0f},     {PORTAL_DOORS_IN, "kitchen", -1.0f}, {PORTAL_DOORS_OUT, "hall", -1.0f},
        {PORTAL_DOORS_OUT, "kitchen", 1.0f}, {PORTAL_DOORS_SLIDE, "hall", 1.0f},  {PORTAL_DOORS_SLIDE, "kitchen", 1.0f},
    };
    for (const auto& c : cases) {
        for (int d = 0; d < 2; ++d) {
            doorRecord(door, d)->state = DOOR_IDLE;
            doorRecord(door, d)->amount = 0.0f;
        }
        door->doorDirection = c.mode;
        EXPECT_TRUE(PORTAL::OpenDoors(door, cell(c.from), 0, 2.0f));
        EXPECT_EQ(doorRecord(door, 0)->direction, c.first) << c.mode << " " << c.from;
        EXPECT_EQ(doorRecord(door, 1)->direction, -c.first) << c.mode << " " << c.from;
        EXPECT_EQ(doorRecord(door, 0)->state, 1u);
        EXPECT_EQ(doorRecord(door, 0)->speed, 2.0f);
    }
    // A fully open door pushed again only restarts its timer.
    doorRecord(door, 0)->state = 0;
    doorRecord(door, 0)->amount = 0.5f;
    doorRecord(door, 0)->timer = 3.0f;
    PORTAL::OpenDoors(door, cell("hall"), 0, 1.0f);
    EXPECT_EQ(doorRecord(door, 0)->timer, 0.0f);
    EXPECT_EQ(doorRecord(door, 0)->state, 0u);

    EXPECT_TRUE(PORTAL::CloseDoors(door, 0));
    EXPECT_EQ(doorRecord(door, 1)->state, 3u);
    door->flags |= PORTAL_FLAG_LOCKED;
    for (int d = 0; d < 2; ++d) doorRecord(door, d)->state = DOOR_IDLE;
    EXPECT_FALSE(PORTAL::OpenDoors(door, cell("hall"), 0, 1.0f));
    EXPECT_FALSE(PORTAL::CloseDoors(door, 0));
    EXPECT_EQ(doorRecord(door, 0)->state, 0u);
    EXPECT_TRUE(PORTAL::CloseDoors(door, 1));
    EXPECT_EQ(doorRecord(door, 0)->state, 3u);
}

// A portal's doors sound "DOOROPEN" of the global effects at the portal's middle, once for
// both wings, as they start to open; doors already moving stay quiet; "open_effect" in the
// level INI names another sound.
TEST_F(CellsPortals, DoorsSoundOnceAtThePortalAsTheyStartToOpen) {
    gameaudiotest::openGameEffects({"SQUEAK", "DOOROPEN"});
    buildLevel(kCellsThreeRooms);
    PORTAL* door = portal("door_a");
    EXPECT_EQ(door->doorSound.bank, AUDIO::GetBank(0));
    EXPECT_EQ(door->doorSound.sample, 1);

    ASSERT_TRUE(PORTAL::OpenDoors(door, cell("hall"), 0, 1.0f));
    const auto at = soundtest::activeVoicePositions();
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0], (std::array<float, 3>{5.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(PORTAL::OpenDoors(door, cell("hall"), 0, 1.0f));
    EXPECT_EQ(soundtest::activeVoicePositions().size(), 1u);

    readPortalIni("[portal door_a]\nopen_effect GLOBAL_EFFECTS SQUEAK\n");
    EXPECT_EQ(door->doorSound.sample, 0);
    readPortalIni("[portal door_a]\nopen_effect GLOBAL_EFFECTS NOTHERE\n");
    EXPECT_EQ(door->doorSound.bank, nullptr);
    AUDIO::UnloadBanks();
}

TEST_F(CellsPortals, DoorsAdvanceOncePerFrameWithTheirAwakeCells) {
    buildLevel(kCellsThreeRooms);
    PORTAL* door = portal("door_a");
    ASSERT_TRUE(PORTAL::OpenDoors(door, cell("hall"), 0, 1.0f));
    ENTITY_setFrame(10, 0.1f);
    CELL::UpdateTransition(0.1f);
    // Both the hall and the kitchen reach the door; it steps once, from its
    // start into opening, and a second step would have opened it a little.
    EXPECT_EQ(doorRecord(door, 0)->state, DOOR_OPENING);
    EXPECT_EQ(doorRecord(door, 0)->amount, 0.0f);
    EXPECT_EQ(LMINSTANCE_isFlag1(door->doors[0]->renderInstance), 1);
    ENTITY_setFrame(11, 0.1f);
    CELL::UpdateTransition(0.1f);
    EXPECT_FLOAT_EQ(doorRecord(door, 0)->amount, 0.1f);
    EXPECT_EQ(door->flags & PORTAL_FLAG_OPEN, PORTAL_FLAG_OPEN) << "the door keeps its portal's flags";
    cell("hall")->flags &= ~CELL_FLAG_AWAKE;
    cell("kitchen")->flags &= ~CELL_FLAG_AWAKE;
    ENTITY_setFrame(12, 0.1f);
    CELL::UpdateTransition(0.1f);
    EXPECT_FLOAT_EQ(doorRecord(door, 0)->amount, 0.1f);
}

// Someone standing in a doorway: where the door code finds people, in a cell's entity list.
class DoorwayStander : public CELL_ENTITY {
public:
    DoorwayStander(ENTITY_MANAGER* owner, const char* text, uint32_t typeCode)
        : CELL_ENTITY(owner, text, typeCode, 0) {}
    void Update(float) override {}
    void GetPosition(VEC3* out) override { *out = feet; }
    void GetSecondPosition(VEC3* out) override { *out = feet; }
    VEC3 feet{};
};

class CellsDoorways : public CellsLevelFixture {
protected:
    void SetUp() override {
        CellsLevelFixture::SetUp();
        ENTITY_MANAGER::Create(&people, "DoorwayStanders", sizeof(DoorwayStander), 4, 4);
        // Each wing a leaf 2 wide and 3 high about its hinge, so the closed wings cover the opening.
        tools::CprDescription leaf;
        leaf.records = {tools::cprBox("leaf", 0.1f, 2.0f, 3.0f)};
        const std::vector<uint8_t> bytes = tools::writeCpr(leaf);
        cellstest::writeDataFile("doors/door_model.cpr", std::string(bytes.begin(), bytes.end()));
    }
    void TearDown() override {
        CELL::EndLevel();
        ENTITY_MANAGER::Destroy(&people);
        CellsLevelFixture::TearDown();
    }

    // Opens both wings fully, lets the portal's close come, and steps the doors for a second
    // (a close takes half a second): the opening amount of each wing at the end.
    std::vector<float> closeAndWait(PORTAL* door, int force) {
        for (FURNITURE* wing : door->doors) FURNITURE_DOORS::OpenDoorTowards(wing, 0.5f);
        PORTAL::CloseDoors(door, force);
        for (int step = 0; step < 10; ++step) {
            ENTITY_setFrame(static_cast<uint32_t>(++frame_), 0.1f);
            PORTAL::UpdateDoors(door, 0.1f);
        }
        return {doorRecord(door, 0)->amount, doorRecord(door, 1)->amount};
    }

    ENTITY_MANAGER people{};
    int frame_ = 100;
};

// A closing leaf turns back for player1 or a character whose body it would pass through, swung or
// slid, while the other wing shuts; with nobody in its way, a non-person there, or a locked
// portal's forced close, both shut.
TEST_F(CellsDoorways, AClosingDoorTurnsBackForSomeoneInItsWayAndShutsOtherwise) {
    buildLevel(kCellsThreeRooms);
    PORTAL* door = portal("door_a");
    // The double door stands in x 4.9-5.1, y -1 to 1, z -1.5 to 1.5, its wings hung at y -1 and 1.
    const struct {
        const char* name;
        uint32_t type;
        uint32_t motion;
        VEC3 feet;
        const char* cell;
        int locked;
        float left, right;  // each wing's opening at the end: 0.5 turned back, 0 shut
    } cases[] = {
        {"a character in the opening",
         CELL_ENTITY_CHARACTER,
         DOOR_SWING,
         {5.0f, 0.5f, -1.5f},
         "kitchen",
         0,
         0.0f,
         0.5f},
        {"player1 in the opening", CELL_ENTITY_PLAYER, DOOR_SWING, {4.8f, -0.4f, -1.5f}, "hall", 0, 0.5f, 0.0f},
        // Beside the right wing in the hall its end sweeps through him; the same off the kitchen side
        // of the plane, where the wing swings away, is clear of it.
        {"player1 where the wing swings through",
         CELL_ENTITY_PLAYER,
         DOOR_SWING,
         {4.4f, 0.5f, -1.5f},
         "hall",
         0,
         0.0f,
         0.5f},
        {"player1 beside the wing, clear of its swing",
         CELL_ENTITY_PLAYER,
         DOOR_SWING,
         {5.6f, 0.5f, -1.5f},
         "kitchen",
         0,
         0.0f,
         0.0f},
        {"player1 a unit and a half out", CELL_ENTITY_PLAYER, DOOR_SWING, {3.5f, 0.0f, -1.5f}, "hall", 0, 0.0f, 0.0f},
        {"a character standing above the opening",
         CELL_ENTITY_CHARACTER,
         DOOR_SWING,
         {5.0f, 0.0f, 1.6f},
         "kitchen",
         0,
         0.0f,
         0.0f},
        {"a corpse in the opening", CELL_ENTITY_CORPSE, DOOR_SWING, {5.0f, 0.5f, -1.5f}, "hall", 0, 0.0f, 0.0f},
        {"nobody", CELL_ENTITY_CHARACTER, DOOR_SWING, {5.0f, 0.5f, -1.5f}, nullptr, 0, 0.0f, 0.0f},
        {"a forced close of a locked portal",
         CELL_ENTITY_PLAYER,
         DOOR_SWING,
         {5.0f, 0.5f, -1.5f},
         "hall",
         1,
         0.0f,
         0.0f},
        {"a sliding door, player1 in the opening",
         CELL_ENTITY_PLAYER,
         DOOR_SLIDE_Y,
         {5.2f, 0.5f, -1.5f},
         "kitchen",
         0,
         0.0f,
         0.5f},
        {"a sliding door, player1 a unit out",
         CELL_ENTITY_PLAYER,
         DOOR_SLIDE_Y,
         {4.0f, 0.5f, -1.5f},
         "hall",
         0,
         0.0f,
         0.0f},
    };
    for (const auto& c : cases) {
        door->flags = (door->flags & ~PORTAL_FLAG_LOCKED) | (c.locked != 0 ? PORTAL_FLAG_LOCKED : 0u);
        for (FURNITURE* wing : door->doors) {
            FURNITURE_DOORS::SetMotion(wing, c.motion);
            // A sliding wing travels its own width along the wall.
            FURNITURE_DOORS::SetFullTravel(wing, c.motion == DOOR_SWING ? 90.0f : 2.0f);
        }
        auto* person = ENTITY_MANAGER_new<DoorwayStander>(&people, c.name, c.type);
        person->feet = c.feet;
        if (c.cell != nullptr) CELL_ENTITY::SetCell(person, cell(c.cell));
        EXPECT_EQ(closeAndWait(door, c.locked), (std::vector<float>{c.left, c.right})) << c.name;
        EXPECT_EQ(doorRecord(door, 0)->state, DOOR_IDLE) << c.name;
        EXPECT_EQ(doorRecord(door, 1)->state, DOOR_IDLE) << c.name;
        CELL_ENTITY::SetCell(person, nullptr);
        person->RequestDelete();
    }
}

// A body the shut wings stand in: the way they open full from the side asked first clears it, the
// wings tried that way are put back as they stood, and opened at once they stand clear of it; by a
// hinge, where a full-open wing still lies along him whichever way, no way clears him.
TEST_F(CellsDoorways, ABodyInAShutDoorFindsTheWayItOpensClearOfHim) {
    buildLevel(kCellsThreeRooms);
    PORTAL* door = portal("door_a");
    const VEC3 middle{5.0f, 0.5f, -1.5f};
    ASSERT_EQ(PORTAL::DoorInBody(cell("hall"), middle, 0.3f), door);
    EXPECT_EQ(PORTAL::DoorInBody(cell("hall"), VEC3{3.5f, 0.0f, -1.5f}, 0.3f), nullptr) << "a unit and a half out";
    const struct {
        const char* from;
        float way;
    } sides[] = {{"hall", 1.0f}, {"kitchen", -1.0f}};
    for (const auto& side : sides) {
        EXPECT_EQ(PORTAL::ClearingDirection(door, cell(side.from), middle, 0.3f), side.way) << side.from;
        for (int wing = 0; wing < 2; ++wing) {
            EXPECT_EQ(doorRecord(door, wing)->amount, 0.0f) << side.from << ": wing " << wing << " put back";
            EXPECT_EQ(doorRecord(door, wing)->applied, 0.0f) << side.from << ": wing " << wing << " put back";
        }
        EXPECT_EQ(PORTAL::DoorInBody(cell("hall"), middle, 0.3f), door) << side.from << ": shut again";
    }
    EXPECT_EQ(PORTAL::ClearingDirection(door, cell("hall"), VEC3{5.0f, 0.9f, -1.5f}, 0.3f), 0.0f) << "by a hinge";
    PORTAL::OpenDoorsAtOnce(door, 1.0f);
    EXPECT_EQ(PORTAL::DoorInBody(cell("hall"), middle, 0.3f), nullptr);
    EXPECT_EQ(doorRecord(door, 0)->amount, doorRecord(door, 0)->fullAmount);
    EXPECT_EQ(doorRecord(door, 0)->state, DOOR_IDLE);
    EXPECT_EQ(door->flags & (PORTAL_FLAG_OPEN | PORTAL_FLAG_FULLY_OPEN), PORTAL_FLAG_OPEN | PORTAL_FLAG_FULLY_OPEN);
}

// A close of a door already shut leaves it shut, whoever stands there.
TEST_F(CellsDoorways, AShutDoorStaysShutForSomeoneInTheDoorway) {
    buildLevel(kCellsThreeRooms);
    PORTAL* door = portal("door_a");
    auto* person = ENTITY_MANAGER_new<DoorwayStander>(&people, "player1", CELL_ENTITY_PLAYER);
    person->feet = {5.0f, 0.0f, -1.5f};
    CELL_ENTITY::SetCell(person, cell("hall"));
    ASSERT_TRUE(PORTAL::CloseDoors(door, 0));
    ENTITY_setFrame(7, 0.1f);
    PORTAL::UpdateDoors(door, 0.1f);
    EXPECT_EQ(doorRecord(door, 0)->amount, 0.0f);
    EXPECT_EQ(doorRecord(door, 0)->state, DOOR_IDLE);
    EXPECT_EQ(door->flags & PORTAL_FLAG_OPEN, 0u);
}

}  // namespace
