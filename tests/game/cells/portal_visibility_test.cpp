/*
 * Poses hand-built cameras in the three-room level and checks which cells and portals one
 * visibility frame marks. A frame is a fixed sequence: the marks are begun, each camera's walk
 * starts from the cell it stands in and goes on through portals, and an activity pass then acts on
 * the result. Results are read back from flags on cells, portals and entities, so what one frame
 * leaves behind is also the starting state of the next frame in the same test.
 */
#include <gtest/gtest.h>

#include "lm/instance/lm_instance.h"

#include <cmath>
#include <vector>

#include "base/text/name_hash.h"
#include "cells_fixture.h"
#include "lm/camera/lm_camera.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_resource.h"

namespace {

// A camera at eye looking along the unit vector forward (in the x-y plane)
// with a 90-degree view both ways, near 0.1 and far 100.
LM_Camera cellsCamera(VEC3 eye, VEC3 forward) {
    // Apart from the eye position in the matrix's fourth row and the planes filled in below, the
    // camera stays zeroed, rotation included.
    LM_Camera camera{};
    camera.world.m[3][0] = eye.x;
    camera.world.m[3][1] = eye.y;
    camera.world.m[3][2] = eye.z;
    // The viewer's right with z up: looking along (1, 0, 0) gives (0, -1, 0). Forward must be
    // horizontal and of unit length, or the side planes no longer lie at 45 degrees.
    const VEC3 side = {forward.y, -forward.x, 0.0f};
    const VEC3 up = {0.0f, 0.0f, 1.0f};
    // Normals point out of the view, so a point is inside when normal · point + p[3] is zero or
    // less. The offset is added after normalising and is therefore a distance in world units.
    auto plane = [&](int index, VEC3 n, float offset) {
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = {n.x / length, n.y / length, n.z / length};
        float* p = camera.planes[index];
        p[0] = n.x;
        p[1] = n.y;
        p[2] = n.z;
        p[3] = -(n.x * eye.x + n.y * eye.y + n.z * eye.z) + offset;
    };
    const VEC3 f = forward;
    // Side minus forward leans 45 degrees. Looking along x from the origin, the point (1, -2, 0)
    // gives (-1 + 2) / √2, above zero, so it is outside on the right, while (1, 0, 0) gives a
    // negative value and is inside.
    plane(LM_PLANE_RIGHT, {side.x - f.x, side.y - f.y, side.z - f.z}, 0.0f);
    plane(LM_PLANE_LEFT, {-side.x - f.x, -side.y - f.y, -side.z - f.z}, 0.0f);
    plane(LM_PLANE_TOP, {up.x - f.x, up.y - f.y, up.z - f.z}, 0.0f);
    plane(LM_PLANE_BOTTOM, {-up.x - f.x, -up.y - f.y, -up.z - f.z}, 0.0f);
    // At depth t ahead of the eye the far plane gives t - 100 and the near plane 0.1 - t, so both
    // are zero or less from 0.1 to 100.
    plane(LM_PLANE_FAR, f, -100.0f);
    plane(LM_PLANE_NEAR, {-f.x, -f.y, -f.z}, 0.1f);
    plane(LM_PLANE_FOG, f, -100.0f);
    return camera;
}

const VEC3 kAlongX = {1.0f, 0.0f, 0.0f};
const VEC3 kAlongY = {0.0f, 1.0f, 0.0f};

class CellsVisibility : public CellsLevelFixture {
protected:
    void SetUp() override {
        CellsLevelFixture::SetUp();
        buildLevel(kCellsThreeRooms);
    }

    // One frame with the given cameras, each starting from the cell it is in.
    void frame(const std::vector<LM_Camera>& cameras) {
        // Begun once for the whole set of cameras, not per camera, so that the cells of a later
        // camera add to those of an earlier one.
        PORTAL::BeginFrame();
        for (const LM_Camera& camera : cameras) PORTAL::UpdateVisibility(nullptr, nullptr, &camera);
        PORTAL::UpdateActivity();
    }

    static bool visible(const char* name) { return (cell(name)->flags & CELL_FLAG_VISIBLE) != 0; }
};

TEST_F(CellsVisibility, AClosedOpaquePortalBlocksAndAnOpenOrTransparentOnePasses) {
    const LM_Camera towardsKitchen = cellsCamera({-4.0f, 0.0f, 0.0f}, kAlongX);
    frame({towardsKitchen});
    EXPECT_TRUE(visible("hall"));
    EXPECT_EQ(cell("hall")->flags & (CELL_FLAG_AWAKE | CELL_FLAG_START), CELL_FLAG_AWAKE | CELL_FLAG_START);
    EXPECT_FALSE(visible("kitchen"));
    EXPECT_FALSE(visible("yard")) << "the arch is open but out of view";

    PORTAL* door = portal("door_a");
    door->flags |= PORTAL_FLAG_TRANSPARENT;
    frame({towardsKitchen});
    EXPECT_TRUE(visible("kitchen"));

    door->flags &= ~PORTAL_FLAG_TRANSPARENT;
    PORTAL::SetDoorsTime(door, 90.0f);
    frame({towardsKitchen});
    EXPECT_TRUE(visible("kitchen"));
    // The walk must not leave its VISITING mark on a cell it has passed through.
    EXPECT_EQ(cell("kitchen")->flags & CELL_FLAG_VISITING, 0u);
}

TEST_F(CellsVisibility, PortalsOutOfViewOrBehindTheCameraAreNotPassed) {
    PORTAL::SetDoorsTime(portal("door_a"), 90.0f);
    frame({cellsCamera({-4.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f})});
    EXPECT_TRUE(visible("hall"));
    EXPECT_FALSE(visible("kitchen"));
    EXPECT_EQ(portal("door_a")->inView, 0u);

    // From (0, -4) the nearer edge of the door's opening, (5, 1), is 5 across and 5 ahead: exactly
    // on the 45-degree right plane. The door is open but only touches the view, so the kitchen
    // stays hidden while the yard shows through the arch.
    frame({cellsCamera({0.0f, -4.0f, 0.0f}, kAlongY)});
    EXPECT_TRUE(visible("yard"));
    EXPECT_FALSE(visible("kitchen"));
}

TEST_F(CellsVisibility, ACameraOutsideEveryCellSeesNothing) {
    // At z 50 the eye is in no cell, so there is no start cell to walk from.
    frame({cellsCamera({0.0f, 0.0f, 50.0f}, kAlongX)});
    for (int32_t i = 0; i < CELL::Count(); ++i) {
        EXPECT_EQ(CELL::At(i)->flags & (CELL_FLAG_VISIBLE | CELL_FLAG_AWAKE), 0u) << CELL::At(i)->name;
    }
}

TEST_F(CellsVisibility, TwoCamerasAccumulateTheirCells) {
    PORTAL::SetDoorsTime(portal("door_a"), 90.0f);
    const uint32_t before = PORTAL::VisibilityFrame();
    frame({cellsCamera({-4.0f, 0.0f, 0.0f}, kAlongX), cellsCamera({0.0f, -4.0f, 0.0f}, kAlongY)});
    // The counter advances for each camera walked, not for each frame.
    EXPECT_EQ(PORTAL::VisibilityFrame(), before + 2);
    EXPECT_TRUE(visible("hall"));
    EXPECT_TRUE(visible("kitchen"));
    EXPECT_TRUE(visible("yard"));
}

TEST_F(CellsVisibility, TheStartCellsOnAndOffListsOverrideThePortals) {
    // The lists belong to the cell the camera starts in. "mystery" is neither on nor off, which is
    // what gives the kitchen's entry its mode 0.
    writeHostFile("places/test/c01/cells.ini", "[hall]\noff kitchen\non yard\n[kitchen]\nmystery hall\n");
    ASSERT_TRUE(CELL::ReadCellIni("places/test/c01/cells.ini"));
    PORTAL::SetDoorsTime(portal("door_a"), 90.0f);
    frame({cellsCamera({-4.0f, 0.0f, 0.0f}, kAlongX)});
    EXPECT_TRUE(visible("hall"));
    EXPECT_FALSE(visible("kitchen")) << "listed off";
    EXPECT_TRUE(visible("yard")) << "listed on, though no portal reaches it";

    // From the kitchen, an entry of mode 0 has no effect on the hall.
    frame({cellsCamera({14.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f})});
    EXPECT_TRUE(visible("kitchen"));
    EXPECT_TRUE(visible("hall"));
}

TEST_F(CellsVisibility, ScenesByPortalsWalkChainsAndMarkThePortalsSeen) {
    // This flag on the start cell selects the walk by chains of portals.
    cell("hall")->flags |= CELL_FLAG_PORTAL_SCENES;
    PORTAL* door = portal("door_a");
    PORTAL::SetDoorsTime(door, 90.0f);
    frame({cellsCamera({-4.0f, 0.0f, 0.0f}, kAlongX)});
    EXPECT_TRUE(visible("hall"));
    EXPECT_TRUE(visible("kitchen"));
    EXPECT_FALSE(visible("yard"));
    // SEEN outlasts the walk, whereas ON_CHAIN has to be cleared again by its end.
    EXPECT_EQ(door->flags & (PORTAL_FLAG_SEEN | PORTAL_FLAG_ON_CHAIN), PORTAL_FLAG_SEEN);
    EXPECT_EQ(portal("arch_b")->flags & PORTAL_FLAG_SEEN, 0u);
}

TEST_F(CellsVisibility, SpheresAreSeenOnlyThroughThePortalsPassed) {
    PORTAL::SetDoorsTime(portal("door_a"), 90.0f);
    frame({cellsCamera({-4.0f, 0.0f, 0.0f}, kAlongX)});
    EXPECT_TRUE(PORTAL::SphereInView({0.0f, 0.0f, 0.0f}, cell("hall"), 0.5f)) << "the start cell";
    EXPECT_TRUE(PORTAL::SphereInView({10.0f, 0.0f, 0.0f}, cell("kitchen"), 0.5f));
    // The opening is 1 to either side at 9 from the eye, so at 14 it has widened to 14 / 9, about
    // 1.56. A y of 4 is beyond that, though still within the camera's own 45 degrees.
    EXPECT_FALSE(PORTAL::SphereInView({10.0f, 4.0f, 0.0f}, cell("kitchen"), 0.1f)) << "beside the door's window";
    EXPECT_FALSE(PORTAL::SphereInView({-10.0f, 0.0f, 0.0f}, cell("hall"), 0.5f)) << "behind the camera";
    EXPECT_TRUE(PORTAL::PointInView(portal("door_a"), {10.0f, 0.0f, 0.0f}, 0.0f));
    EXPECT_FALSE(PORTAL::PointInView(portal("door_a"), {10.0f, 4.0f, 0.0f}, 0.0f));
}

// Records each SetActive argument in order, so a test can count the calls as well as see the last
// state. The vector is borrowed and must outlive the probe.
class CellsProbe : public CELL_ENTITY {
public:
    CellsProbe(ENTITY_MANAGER* owner, const char* text, uint32_t type, std::vector<int>* calls)
        : CELL_ENTITY(owner, text, type, 0), m_calls(calls) {}
    void Update(float) override {}
    void GetPosition(VEC3* out) override { *out = {}; }
    void GetSecondPosition(VEC3* out) override { *out = {}; }
    void SetActive(int on) override { m_calls->push_back(on); }

private:
    std::vector<int>* m_calls;
};

TEST_F(CellsVisibility, TheActivityPassShowsScenesWakesEntitiesAndLightsDoors) {
    ENTITY_MANAGER probes{};
    ENTITY_MANAGER::Create(&probes, "CellsProbes", sizeof(CellsProbe), 8, 4);
    std::vector<int> calls;
    CellsProbe* chair = ENTITY_MANAGER_new<CellsProbe>(&probes, "chair", CELL_ENTITY_FURNITURE, &calls);
    CELL_ENTITY::SetCell(chair, cell("kitchen"));
    // An engine projector of the name the kitchen switches on.
    LM_initResources(LM_getResourceTypes());
    auto* lamp = LMLIGHT_initResource(LM_allocResourceOf<LM_LIGHT>(LM_KIND_LIGHT));
    lamp->nameHash = NAMEID("lamp");
    ASSERT_EQ(LMLIGHT_add(lamp), 1);
    // Reads the light's own flag, to check the engine side separately from the count of users kept
    // for its name.
    const auto lampOn = [lamp] { return (lamp->resource.flags & LMLIGHT_RESOURCE_ACTIVE) != 0; };
    cell("kitchen")->projectorsOn[0] = NAMEID("lamp");
    const LM_Camera camera = cellsCamera({-4.0f, 0.0f, 0.0f}, kAlongX);

    frame({camera});
    EXPECT_EQ(cell("hall")->scene->shown, 1);
    EXPECT_EQ(cell("kitchen")->scene->shown, 0);
    // The kitchen is hidden behind the shut door, so the first pass already puts the chair to
    // sleep with a single call of 0.
    EXPECT_EQ(calls, std::vector<int>{0});
    EXPECT_NE(chair->flags & ENTITY_FLAG_CELL_ASLEEP, 0u);
    EXPECT_EQ(LMINSTANCE_isFlag1(portal("door_a")->doors[0]->renderInstance), 1) << "the hall sees the door";

    PORTAL::SetDoorsTime(portal("door_a"), 90.0f);
    frame({camera});
    EXPECT_EQ(cell("kitchen")->scene->shown, 1);
    EXPECT_EQ(calls, (std::vector<int>{0, 1}));
    EXPECT_EQ(chair->flags & ENTITY_FLAG_CELL_ASLEEP, 0u);
    EXPECT_EQ(CELL_projectorUsers(NAMEID("lamp")), 1);
    EXPECT_TRUE(lampOn());

    frame({camera});
    EXPECT_EQ(calls.size(), 2u) << "no change, no call";
    // A cell that stays visible must not count itself again, or the count could not fall back to
    // zero when it is hidden.
    EXPECT_EQ(CELL_projectorUsers(NAMEID("lamp")), 1);

    // With no cell visible, the kitchen gives up its use of the lamp: the count goes from 1 to 0
    // and the light goes out.
    frame({cellsCamera({0.0f, 0.0f, 50.0f}, kAlongX)});
    EXPECT_EQ(cell("hall")->scene->shown, 0);
    EXPECT_EQ(cell("kitchen")->scene->shown, 0);
    EXPECT_EQ(CELL_projectorUsers(NAMEID("lamp")), 0);
    EXPECT_FALSE(lampOn());
    EXPECT_EQ(LMINSTANCE_isFlag1(portal("door_a")->doors[0]->renderInstance), 0);
    // The chair goes before the manager it was made in, and the lamp before the resource types it
    // was allocated from.
    chair->Delete(1);
    ENTITY_MANAGER::Destroy(&probes);
    LMLIGHT_destroy(lamp);
    LM_destroyResources(LM_getResourceTypes());
}

}  // namespace
