/*
 * Checks how a level's cells are set up, queried, lit and configured, using small levels described
 * in text. Tests on the fixture call buildLevel, which writes the cell files, starts the furniture
 * and then sets up cells, portals and links in that order. Instance and section files have to
 * exist before that call, whereas cells.ini and the collision image are applied to cells already
 * built. The expected numbers mostly come from the three-room level, so a change to its boxes,
 * grids or lights shifts results in several tests at once.
 */
#include "game/cells/cell.h"
#include "game/cells/section.h"

#include <gtest/gtest.h>

#include <string>

#include "base/files/file.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "cells_fixture.h"
#include "collide/primitive.h"
#include "game/effects/lights.h"
#include "lib/cpr_writer.h"
#include "lib/ins_writer.h"
#include "lm/instance/lm_instance.h"

namespace {

using CellsSetup = CellsLevelFixture;

TEST_F(CellsSetup, CellsJoinTheTableAndListInFileOrder) {
    buildLevel(kCellsThreeRooms);
    ASSERT_EQ(CELL::Count(), 3);
    EXPECT_EQ(CELL::First(), cell("hall"));
    EXPECT_EQ(cell("hall")->next, cell("kitchen"));
    EXPECT_EQ(cell("kitchen")->next, cell("yard"));
    // The "setup" record leads the description, so buildLevel starts set-up at record 1 and no
    // cell of that name exists. That is also why the count is 3 and not 4.
    EXPECT_EQ(cell("setup"), nullptr);
    // Without sections the contents load at set-up and the cell is active.
    const CELL* hall = cell("hall");
    EXPECT_EQ(hall->flags, CELL_FLAG_VISIBLE | CELL_FLAG_AWAKE | CELL_FLAG_LOADED | CELL_FLAG_ACTIVE);
    // previousFlags keeps the state from before the contents loaded, so LOADED and ACTIVE show up
    // only in flags.
    EXPECT_EQ(hall->previousFlags, CELL_FLAG_VISIBLE | CELL_FLAG_AWAKE);
    EXPECT_NE(hall->scene, nullptr);
    EXPECT_EQ(hall->shadowIntensity, 1.0f);
    ASSERT_EQ(hall->portalCount, 2);
    EXPECT_EQ(CELL_portal(hall, 0), portal("door_a"));
    EXPECT_EQ(CELL_portal(hall, 1), portal("arch_b"));
}

// A hall instance file of one stool (its model falls back to the default type).
std::string cellsHallInstances() {
    const std::vector<uint8_t> ins = tools::writeIns({{"stool01", "door_model", {1, 1, 0}, {1, 1, 1}, {0, 0, 0}}});
    return std::string(ins.begin(), ins.end());
}

TEST_F(CellsSetup, WithoutSectionsACellsInstanceFileIsLoadedIntoIt) {
    // The instance file must be in place before buildLevel, because without sections the contents
    // are read while the cells are set up.
    writeHostFile(cellsPath("hall", ".ins"), cellsHallInstances());
    buildLevel(kCellsThreeRooms);
    const CELL* hall = cell("hall");
    EXPECT_EQ(hall->furnitureCount, 1);
    EXPECT_EQ(hall->liveFurnitureCount, 1);
    EXPECT_EQ(hall->entities.count, 1);
    EXPECT_EQ(cell("kitchen")->furnitureCount, 0);
}

TEST_F(CellsSetup, WithSectionsTheContentsWaitForTheSections) {
    // Replaces the section set the fixture loaded in SetUp. It has to come before buildLevel,
    // since the cells' set-up depends on whether sections exist. Nothing asks for section 1
    // afterwards, so the hall stays without scene and furniture although its instance file exists.
    writeHostFile("sections.ini", "[section 1]\nload hall\n");
    SECTION::LoadAllFrom("sections.ini");
    writeHostFile(cellsPath("hall", ".ins"), cellsHallInstances());
    buildLevel(kCellsThreeRooms);
    EXPECT_EQ(cell("hall")->scene, nullptr);
    EXPECT_EQ(cell("hall")->furnitureCount, 0);
    EXPECT_EQ(cell("hall")->flags, CELL_FLAG_VISIBLE | CELL_FLAG_AWAKE);
}

TEST_F(CellsSetup, ACellWithoutItsWcdFileIsLeftOutWithAMessage) {
    testing::internal::CaptureStderr();
    buildLevel(kCellsThreeRooms, {"kitchen"});
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("kitchen"), std::string::npos) << message;
    EXPECT_EQ(cell("kitchen"), nullptr);
    // The list closes over the gap. The portal door_a survives with a null second cell, so users
    // of a portal have to expect one side to be absent.
    EXPECT_EQ(cell("hall")->next, cell("yard"));
    EXPECT_EQ(portal("door_a")->secondCell, nullptr);
    EXPECT_EQ(CELL::FindCellAtPoint({10.0f, 0.0f, 0.0f}), nullptr);
}

TEST_F(CellsSetup, DuplicateNamesEndTheProgram) {
    // EXPECT_EXIT runs the build in a child process, so the abort and the half-built tables stay
    // out of the test's own process. Names that differ only in case collide, and the message
    // quotes the later spelling.
    EXPECT_EXIT(buildLevel("cell a\ncell b\ncell A\n"), testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE),
                "CELL::Setup > Duplicate cell name 'A'");
    EXPECT_EXIT(buildLevel("cell a\nportal p a -\nportal P a -\n"), testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE),
                "PORTAL::Setup > Duplicate cell name 'P'");
}

TEST_F(CellsSetup, PointQueriesIncludeFacesAndHonourSubBoxes) {
    buildLevel(kCellsThreeRooms);
    const struct {
        VEC3 point;
        const char* cell;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, "hall"},     {{-5.0f, -5.0f, -2.0f}, "hall"},  // a corner is inside
        {{5.0f, 0.0f, 0.0f}, "hall"},  // on the shared face the first cell of the list wins
        {{5.01f, 0.0f, 0.0f}, "kitchen"}, {{0.0f, 7.0f, 0.0f}, "yard"},  // inside a sub-box
        {{0.0f, 12.0f, 0.0f}, nullptr},                                  // in the yard's box but in no sub-box
        {{0.0f, 16.5f, 0.0f}, "yard"},                                   // the second sub-box grew the box
        {{0.0f, 0.0f, 2.5f}, nullptr},
    };
    // The yard's box covers y 5 to 15 and its sub-boxes y 5 to 9 and 15 to 17. The point at y = 12
    // is in the box but in neither sub-box, so nothing is found, while y = 16.5 needs the box
    // stretched to hold the second sub-box.
    for (const auto& c : cases) {
        const CELL* found = CELL::FindCellAtPoint(c.point);
        EXPECT_EQ(found, c.cell == nullptr ? nullptr : cell(c.cell)) << c.point.x << "," << c.point.y;
    }
    const CELL* yard = cell("yard");
    // Growing the box moves its centre too: y now runs from 5 to 17, so the centre is (5 + 17) / 2
    // = 11. baseMax keeps the 15 of the file's own box.
    EXPECT_EQ(yard->volume.max.y, 17.0f);
    EXPECT_EQ(yard->volume.centre.y, 11.0f);
    EXPECT_EQ(yard->baseMax.y, 15.0f);
    EXPECT_EQ(CELL::NeighbourAtPoint(cell("hall"), {10.0f, 0.0f, 0.0f}), cell("kitchen"));
    EXPECT_EQ(CELL::NeighbourAtPoint(cell("kitchen"), {0.0f, 10.0f, 0.0f}), nullptr);
}

TEST_F(CellsSetup, VolumeQueriesReachCellsNearTheShape) {
    buildLevel(kCellsThreeRooms);
    CSpherePrimitive sphere;
    COLSHAPE_initSphere(&sphere, {0.0f, 0.0f, 30.0f}, 1.0f, nullptr);
    EXPECT_EQ(CELL::FindCellForVolume(&sphere), nullptr);
    // Hall radius squared is 54; the centre lies 5.9 above: 34.81 < 54 + 1.
    COLSHAPE_initSphere(&sphere, {0.0f, 0.0f, 5.9f}, 1.0f, nullptr);
    // The hall's top is at z = 2 and the sphere reaches down to 4.9 only, so a result means that a
    // cell is near, not that the shape touches its box.
    EXPECT_EQ(CELL::FindCellForVolume(&sphere), cell("hall"));
    CBoxPrimitive box;
    COLSHAPE_initBox(&box, {12.0f, 0.0f, 0.0f}, 1.0f, 1.0f, 1.0f, nullptr);
    EXPECT_EQ(CELL::FindCellForVolume(&box), cell("kitchen"));
    CCapsulePrimitive capsule;
    COLSHAPE_initCapsule(&capsule, {0.0f, 0.0f, 5.9f}, 1.0f, 1.0f, nullptr);
    // A capsule of the same radius at the same centre finds nothing, so capsules do not get the
    // sphere's looser reach.
    EXPECT_EQ(CELL::FindCellForVolume(&capsule), nullptr);
    EXPECT_NEAR(CELL::PrimitiveVolume(&sphere), 4.18879f, 1e-5f);
    EXPECT_EQ(CELL::PrimitiveVolume(&box), 2.0f * 0.125f);
}

TEST(CellVolume, RightAnglesSwapExtentsAndOtherAnglesDoNot) {
    const struct {
        VEC3 angles;
        VEC3 half;
    } cases[] = {
        {{90.0f, 0.0f, 0.0f}, {1.0f, 3.0f, 2.0f}},  {{45.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}},
        {{180.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}}, {{0.0f, 270.0f, 0.0f}, {3.0f, 2.0f, 1.0f}},
        {{0.0f, 0.0f, 90.0f}, {2.0f, 1.0f, 3.0f}},  {{90.0f, 90.0f, 0.0f}, {2.0f, 3.0f, 1.0f}},
        {{90.0f, 0.0f, 30.0f}, {1.0f, 2.0f, 3.0f}}, {{-90.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}},
    };
    // 90 about x swaps y and z, 270 about y swaps x and z, and 90 about z swaps x and y. With 90
    // about both x and y the x swap comes first: 1, 2, 3 becomes 1, 3, 2 and then 2, 3, 1. One
    // angle that is no right angle cancels the swaps of the others, as 90, 0, 30 shows, and -90
    // causes no swap.
    for (const auto& c : cases) {
        CELL_VOLUME v;
        CELL_buildVolume(&v, {0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, c.angles);
        EXPECT_EQ(v.halfExtents.x, c.half.x) << c.angles.x << " " << c.angles.y << " " << c.angles.z;
        EXPECT_EQ(v.halfExtents.y, c.half.y) << c.angles.x << " " << c.angles.y << " " << c.angles.z;
        EXPECT_EQ(v.halfExtents.z, c.half.z) << c.angles.x << " " << c.angles.y << " " << c.angles.z;
    }
    // The widened copy is 0.01 thick along the thinnest axis only.
    CELL_VOLUME v;
    // The smallest half extent is y = 0.5, so only y shrinks to 0.005 either side of the centre; x
    // keeps its full reach, 1 - 4 = -3.
    CELL_buildVolume(&v, {1.0f, 1.0f, 1.0f}, {4.0f, 0.5f, 2.0f}, {0.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(v.widenedMin.y, 0.995f);
    EXPECT_FLOAT_EQ(v.widenedMax.y, 1.005f);
    EXPECT_EQ(v.widenedMin.x, -3.0f);
    EXPECT_EQ(v.radiusSquared, 16.0f + 0.25f + 4.0f);
}

void expectColour(const VEC3& got, float r, float g, float b) {
    EXPECT_NEAR(got.x, r, 1e-5f);
    EXPECT_NEAR(got.y, g, 1e-5f);
    EXPECT_NEAR(got.z, b, 1e-5f);
}

TEST_F(CellsSetup, ColourMapsBlendNeighbouringTexelsWithData) {
    // The hall's grid 1 holds red and green in the lower row and blue and white in the upper, as
    // 16-bit values with 5, 6 and 5 bits for the channels.
    buildLevel(kCellsThreeRooms);
    VEC3 a;
    VEC3 b;
    // The lower-left texel alone: red in grid 1, black in grid 2.
    EXPECT_TRUE(CELL::SampleColourMap(cell("hall"), {-5.0f, -5.0f, 0.0f}, &a, &b));
    expectColour(a, 1.0f, 0.0f, 0.0f);
    expectColour(b, 0.0f, 0.0f, 0.0f);
    // u = 2 / 10 x 4.5 = 0.9 into the row: red to green.
    EXPECT_TRUE(CELL::SampleColourMap(cell("hall"), {0.0f, -5.0f, 0.0f}, &a, &b));
    expectColour(a, 0.1f, 0.9f, 0.0f);
    // The last column blends only down the rows: green to white by 0.9.
    EXPECT_TRUE(CELL::SampleColourMap(cell("hall"), {5.0f, 0.0f, 0.0f}, &a, &b));
    expectColour(a, 0.9f, 1.0f, 0.9f);
    // A texel without data gives way to its neighbour.
    EXPECT_TRUE(CELL::SampleColourMap(cell("kitchen"), {10.0f, 0.0f, 0.0f}, &a, &b));
    expectColour(a, 0.0f, 0.0f, 1.0f);
    // No map: white and mid-grey, false.
    EXPECT_FALSE(CELL::SampleColourMap(cell("yard"), {0.0f, 7.0f, 0.0f}, &a, &b));
    expectColour(a, 1.0f, 1.0f, 1.0f);
    expectColour(b, 0.5f, 0.5f, 0.5f);
    // A point far outside the box still reads inside the map.
    EXPECT_TRUE(CELL::SampleColourMap(cell("hall"), {500.0f, 500.0f, 0.0f}, &a, &b));
    expectColour(a, 1.0f, 1.0f, 1.0f);
}

TEST_F(CellsSetup, LightsFillSlotsAndPointLightsTakeTheSlotFourTint) {
    buildLevel(R"(
cell hall centre=0,0,0 half=5,5,2
light light1 dir=0,0,-2 colour=1,1,1 params=1,2,3
light light2:lock dir=0,0,-1 colour=1,1,1
light point colour=0.5,0.25,1
light lamp:4 pos=1,1,1 colour=1,1,1
light ambient colour=1,1,1
)");
    const CELL* hall = cell("hall");
    ASSERT_NE(hall->lights[0], nullptr);
    EXPECT_EQ(hall->lights[0]->type, 0u);
    // The file gives 0,0,-2, so the stored direction is normalised. The mapWeight checked next is
    // the third of the light's params.
    expectColour(hall->lights[0]->direction, 0.0f, 0.0f, -1.0f);
    EXPECT_EQ(hall->lights[0]->mapWeight, 3.0f);
    ASSERT_NE(hall->lights[1], nullptr);
    EXPECT_EQ(hall->lights[1]->type, 1u);
    expectColour(hall->lights[1]->direction, 0.0f, 0.0f, 1.0f);  // a locked light points the other way
    ASSERT_NE(hall->lights[CELL_POINT_SLOT], nullptr);
    // Slots follow the names: light1 goes to slot 0, light2 to slot 1 and point to
    // CELL_POINT_SLOT. A slot without its light stays null, so code that walks the array must test
    // each entry.
    EXPECT_EQ(hall->lights[2], nullptr);

    ASSERT_EQ(hall->pointLights.count, 2);
    EXPECT_EQ(pointLights.count, 2);
    // New lights go to the head of the cell's chain, so ambient, the last in the text, comes
    // first.
    auto* ambient = static_cast<POINTLIGHT*>(hall->pointLights.first);
    auto* lamp = static_cast<POINTLIGHT*>(ambient->cellNext);
    EXPECT_STREQ(ambient->name, "ambient");
    EXPECT_STREQ(lamp->name, "lamp:4");
    // The number after the colon in the name is the range: lamp:4 gives 4 x 4 = 16.
    EXPECT_EQ(lamp->rangeSquared, 16.0f);
    const VEC3 white = CELL::GradeColour({1.0f, 1.0f, 1.0f});
    const VEC3 tint = hall->lights[CELL_POINT_SLOT]->colour;
    // The lamp's white is graded and then multiplied, channel by channel, by the colour in the
    // point slot. The tint is read from the hall and not from the text, so the check holds for
    // whatever colour the slot ended up with.
    expectColour(lamp->colour, white.x * tint.x, white.y * tint.y, white.z * tint.z);
    VEC3 where;
    lamp->GetPosition(&where);
    EXPECT_EQ(where.z, 1.0f);
}

TEST_F(CellsSetup, TwoLightsForOneSlotEndTheProgram) {
    // light5 and point both claim the slot CELL_POINT_SLOT, and set-up aborts instead of letting
    // one replace the other.
    EXPECT_EXIT(buildLevel("cell hall\nlight light5\nlight point\n"), testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE),
                "Invalid lights contained in the cell");
}

TEST(CellColour, GradingKeepsChannelsInRangeAndTreatsBothScalesAlike) {
    const VEC3 unit = CELL::GradeColour({0.5f, 0.25f, 1.0f});
    // The byte inputs are the unit ones with the fraction dropped: 0.5 x 255 = 127.5 pairs with
    // 127, and 0.25 x 255 = 63.75 with 63.
    const VEC3 bytes = CELL::GradeColour255({127.0f, 63.0f, 255.0f});
    EXPECT_NEAR(unit.x * 255.0f, bytes.x, 1e-3f);
    EXPECT_NEAR(unit.y * 255.0f, bytes.y, 1e-3f);
    EXPECT_NEAR(unit.z * 255.0f, bytes.z, 1e-3f);
    // Grading darkens, then pushes away from mid-grey: black stays black.
    const VEC3 black = CELL::GradeColour({0.0f, 0.0f, 0.0f});
    expectColour(black, 0.0f, 0.0f, 0.0f);
    EXPECT_LT(CELL::GradeColour({1.0f, 1.0f, 1.0f}).x, 1.0f + 1e-6f);
}

const char* const kCellIniText = R"(
[hall]
on yard
off kitchen
skybox no
objectportalcull no
scenemanagement portals
shadowintensity 0.25
projectors p1 p2 p3
projectors_off q1
projectors_ps2 ignored
bloom 1 0.5 0.25 dir 0 0 2
mystery somecell
[nowhere]
skybox no
collision no
[kitchen]
collision no
skybox yes
bloom 1 1 1 point 1 2 3 4
)";

TEST_F(CellsSetup, CellIniKeysConfigureTheNamedCell) {
    buildLevel(kCellsThreeRooms);
    writeHostFile("places/test/c01/cells.ini", kCellIniText);
    // Sections are matched by name against cells that already exist, so the level has to be built
    // before the file is read.
    ASSERT_TRUE(CELL::ReadCellIni("places/test/c01/cells.ini"));
    const CELL* hall = cell("hall");
    // The mask leaves out flags that set-up itself gave, such as visible and awake. "skybox no"
    // sets two bits, one for the key being given and one for no sky; "skybox yes" in the kitchen
    // sets the first alone.
    EXPECT_EQ(hall->flags & 0x2E00u,
              CELL_FLAG_SKYBOX_SET | CELL_FLAG_NO_SKY | CELL_FLAG_NO_OBJECT_CULL | CELL_FLAG_PORTAL_SCENES);
    EXPECT_EQ(hall->shadowIntensity, 0.25f);
    EXPECT_EQ(hall->projectorsOn[0], NAMEID("p1"));
    EXPECT_EQ(hall->projectorsOn[1], NAMEID("p2"));
    EXPECT_EQ(hall->projectorsOff[0], NAMEID("q1"));
    EXPECT_EQ(hall->projectorsOff[1], 0u);
    EXPECT_EQ(hall->bloomKind, 1u);
    // "dir 0 0 2" is stored at unit length, so z is 1. The kitchen's "point" form is kind 2 and
    // keeps its fourth number in w.
    EXPECT_EQ(hall->bloomVector.z, 1.0f);
    EXPECT_EQ(hall->bloomColour.y, 0.5f);
    const struct {
        const char* name;
        bool listed;
        uint32_t mode;
    } modes[] = {{"yard", true, CELL_MODE_ON},
                 {"kitchen", true, CELL_MODE_OFF},
                 {"somecell", true, CELL_MODE_NONE},
                 {"ignored", false, CELL_MODE_NONE},
                 {"hall", false, CELL_MODE_NONE}};
    // The unknown key "mystery" lists its cell without a mode, so CELL_MODE_NONE alone is
    // ambiguous. The listed flag tells such an entry from a cell that is not in the list at all.
    for (const auto& m : modes) {
        bool listed = false;
        EXPECT_EQ(CELL_listMode(hall, NAMEID(m.name), &listed), m.mode) << m.name;
        EXPECT_EQ(listed, m.listed) << m.name;
    }
    // The unknown section's lines reached no cell.
    EXPECT_EQ(cell("yard")->flags & CELL_FLAG_SKYBOX_SET, 0u);
    EXPECT_TRUE(CELL::ContainsPoint(cell("yard"), {0.0f, 7.0f, 0.0f}));

    const CELL* kitchen = cell("kitchen");
    EXPECT_EQ(kitchen->flags & (CELL_FLAG_SKYBOX_SET | CELL_FLAG_NO_SKY), CELL_FLAG_SKYBOX_SET);
    // "collision no" takes the kitchen's volume away: a point 1 from the centre, well inside the
    // file's box, is no longer contained.
    EXPECT_FALSE(CELL::ContainsPoint(kitchen, {10.0f, 1.0f, 0.0f}));
    EXPECT_FLOAT_EQ(kitchen->volume.widenedMax.z - kitchen->volume.widenedMin.z, 0.01f);
    EXPECT_EQ(kitchen->bloomKind, 2u);
    EXPECT_EQ(kitchen->bloomVector.w, 4.0f);
    EXPECT_FALSE(CELL::ReadCellIni("places/test/c01/absent.ini"));
}

}  // namespace

namespace {

TEST_F(CellsSetup, TheDynamicLightLightsTheCellAndItsActiveNeighboursForItsLifetime) {
    buildLevel(kCellsThreeRooms);
    LM_Instance* hall = cell("hall")->scene->first;
    LM_Instance* kitchen = cell("kitchen")->scene->first;
    LM_Instance* yard = cell("yard")->scene->first;
    ASSERT_NE(hall, nullptr);
    ASSERT_NE(kitchen, nullptr);
    ASSERT_NE(yard, nullptr);
    EXPECT_EQ(hall->flags & LMINSTANCE_CHANGED, LMINSTANCE_CHANGED) << "a new scene's lights count as changed";
    EXPECT_EQ(hall->colour[2], 0.0f);
    EXPECT_EQ(hall->colour[3], 1.0f);
    // A new scene already carries the flag. Without clearing it the later check could not show
    // that the dynamic light sets it.
    hall->flags &= ~LMINSTANCE_CHANGED;
    LM_LIGHT others[4] = {};
    // Four attached lights fill every slot of the kitchen's instance, and the yard is made
    // inactive below, so the hall's two neighbours cover two different reasons for being passed
    // over.
    for (LM_LIGHT& other : others) {
        LMLIGHT_initResource(&other)->resource.type = LMLIGHT_TYPE;
        LMINSTANCE_attachLight(kitchen, &other);
    }
    ASSERT_EQ(kitchen->lightCount, 4u);
    cell("yard")->flags &= ~CELL_FLAG_ACTIVE;

    CELL::AddDynamicLight({1.0f, 2.0f, 0.0f}, {1.0f, 0.5f, 0.0f}, cell("hall"), 0.25f, 3.0f);
    const LM_LIGHT* light = CELL::DynamicLight();
    EXPECT_EQ(light->kind, LMLIGHT_POINT);
    EXPECT_EQ(light->parameter, 3.0f);
    EXPECT_EQ(light->world.m[3][1], 2.0f);
    EXPECT_EQ(light->colour[1], 0.5f);
    EXPECT_EQ(hall->lights[3], &light->resource) << "the last free slot";
    EXPECT_EQ(hall->lightCount, 1u);
    EXPECT_EQ(hall->flags & LMINSTANCE_CHANGED, LMINSTANCE_CHANGED);
    EXPECT_EQ(kitchen->lightCount, 4u) << "no free slot";
    EXPECT_EQ(yard->lightCount, 0u) << "not active";

    // A second light replaces the first instead of taking a second slot.
    CELL::AddDynamicLight({1.0f, 2.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, cell("hall"), 0.25f, 1.0f);
    EXPECT_EQ(hall->lightCount, 1u);

    // The second light started a fresh lifetime of 0.25. After 0.2 about 0.05 is left and the
    // light still burns; the next 0.1 uses that up, which clears the cell and frees slot 3.
    CELL::UpdateTransition(0.2f);
    EXPECT_EQ(CELL::DynamicLightCell(), cell("hall"));
    CELL::UpdateTransition(0.1f);
    EXPECT_EQ(CELL::DynamicLightCell(), nullptr);
    EXPECT_EQ(hall->lightCount, 0u);
    EXPECT_EQ(hall->lights[3], nullptr);
    EXPECT_EQ(kitchen->lightCount, 4u);
    // The array lives on this test's stack, while the kitchen's instance lasts until the fixture's
    // tear-down, so the lights must be detached before the array goes out of scope.
    for (LM_LIGHT& other : others) LMINSTANCE_detachLight(kitchen, &other);
}

}  // namespace

namespace {

// A cell's static shapes with a centre-of-gravity marker: the loader subtracts the marker's place
// from every shape, as the furniture models' loader can, so a ":cog" moves them all.
TEST_F(CellsSetup, ACellsStaticShapesAreShiftedByTheirCentreOfGravityMarker) {
    buildLevel(kCellsThreeRooms);
    CELL* hall = cell("hall");
    ASSERT_NE(hall, nullptr);
    tools::CprDescription image;
    tools::CprRecord box = tools::cprBox("pillar", 1.0f, 1.0f, 2.0f);
    box.position[0] = 3.0f;
    box.position[2] = 1.0f;
    // The box at x 3, z 1 less the marker at x 1, z 0.5 gives x 2, z 0.5. The marker itself does
    // not become a shape, so two records leave a staticCount of 1.
    image.records = {box, tools::cprMarker(":cog", 1.0f, 0.0f, 0.5f)};
    const std::vector<uint8_t> shapes = tools::writeCpr(image);
    std::vector<uint8_t> bytes(8, 0);  // no model, then the image's size
    const auto size = static_cast<uint32_t>(shapes.size());
    // The size is stored low byte first, in bytes 4 to 7, and the image has to follow it directly.
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    bytes.insert(bytes.end(), shapes.begin(), shapes.end());
    FILE_RECORD* stream = FILE_openMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(stream, nullptr);
    CELL::LoadCollision(hall, stream);
    FILE_close(stream);
    ASSERT_EQ(hall->staticCount, 1);
    EXPECT_FLOAT_EQ(hall->staticPrimitives[0]->position.x, 2.0f);
    EXPECT_FLOAT_EQ(hall->staticPrimitives[0]->position.z, 0.5f);
}

}  // namespace
