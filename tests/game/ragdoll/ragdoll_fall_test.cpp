// A character killed above the floor, a ramp, beside a wall and in a portal
// goes limp, lands once, comes to rest in one piece and gives its slot back.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "base/maths/matrix.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"
#include "game/entities/entity_group.h"
#include "ragdoll_fixture.h"

namespace {

bool ragdollFinite(const VEC3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float ragdollDistance(const VEC3& a, const VEC3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A joint's anchor as each of its two bodies carries it: the rig is built
// with every body unturned, so the anchor's offset from a body's centre then
// is its offset in the body's frame.
struct JointAnchor {
    int32_t a;
    int32_t b;
    VEC3 localA;
    VEC3 localB;
};

std::vector<JointAnchor> jointAnchors(const CRIB& rig) {
    std::vector<JointAnchor> anchors;
    auto add = [&](const CCribJoint& j) {
        if (!j.active || j.bodyA < 0 || j.bodyB < 0) return;
        const CCribBody& a = rig.bodies[j.bodyA];
        const CCribBody& b = rig.bodies[j.bodyB];
        anchors.push_back(
            JointAnchor{a.liveIndex, b.liveIndex, cv::sub(j.position, a.position), cv::sub(j.position, b.position)});
    };
    for (int32_t i = 0; i < rig.hingeCount; ++i) add(rig.hinges[i]);
    for (int32_t i = 0; i < rig.universalCount; ++i) add(rig.universals[i]);
    return anchors;
}

// How far apart the two bodies hold a joint's anchor.
float ragdollAnchorGap(const CRIB& rig, const JointAnchor& j) {
    const RIGIDBODY& a = rig.liveBodies[j.a];
    const RIGIDBODY& b = rig.liveBodies[j.b];
    return ragdollDistance(cv::add(a.position, cv::fromFrame(a.rotation, j.localA)),
                           cv::add(b.position, cv::fromFrame(b.rotation, j.localB)));
}

// A hinge's bend in degrees: how far body B has turned about the hinge's axis
// relative to body A (both unturned when the rig was built).
float ragdollHingeBend(const CRIB& rig, const CCribHinge& h) {
    const RIGIDBODY& a = rig.liveBodies[rig.bodies[h.bodyA].liveIndex];
    const RIGIDBODY& b = rig.liveBodies[rig.bodies[h.bodyB].liveIndex];
    VEC3 axis = h.axis;
    axis = cv::scale(axis, 1.0f / cv::length(axis));
    const VEC3 helper = std::fabs(axis.x) < 0.9f ? VEC3{1, 0, 0} : VEC3{0, 1, 0};
    VEC3 across = cv::cross(axis, helper);
    across = cv::scale(across, 1.0f / cv::length(across));
    const VEC3 turned = cv::toFrame(a.rotation, cv::fromFrame(b.rotation, across));
    return std::atan2(cv::dot(axis, cv::cross(across, turned)), cv::dot(across, turned)) * 57.29578f;
}

// The hall's floor is at 0 but for the ramp, rising 1 m over x 0 to 4 on y -4 to -1.
float ragdollFloorUnder(const VEC3& p) {
    if (p.x >= 0.0f && p.x <= 4.0f && p.y >= -4.0f && p.y <= -1.0f) return p.x * 0.25f;
    return 0.0f;
}

class RagdollFall : public RagdollLevel {
protected:
    void SetUp() override {
        RagdollLevel::SetUp();
        if (HasFatalFailure()) return;
        // The kitchen's floor, so that a body across the portal lands on both sides.
        kitchenTree = std::make_unique<tree_test::BuiltTree>(kitchenFloor());
        ASSERT_TRUE(kitchenTree->ok());
        kitchen->collision.tree = kitchenTree->owner();
        // A wall along the hall's west side, one of the hall's static shapes.
        wall = COLSHAPE_initBoxFromSize(new CBoxPrimitive, VEC3{-4.25f, 2.0f, 1.5f}, VEC3{0.5f, 4.0f, 3.0f});
        // Shapes start with a turned frame: the wall's axes are the world's.
        wall->orientation[0] = VEC3{1, 0, 0};
        wall->orientation[1] = VEC3{0, 1, 0};
        wall->orientation[2] = VEC3{0, 0, 1};
        hallStatics[0] = wall;
        hall->collision.primitives = hallStatics;
        hall->collision.primitiveCount = 1;
        // The portal stays open: its door is parked away.
        FURNITURE::SetHidden(door(), 1);
    }

    void TearDown() override {
        if (kitchen != nullptr) kitchen->collision.tree = {};
        if (hall != nullptr) {
            hall->collision.primitives = nullptr;
            hall->collision.primitiveCount = 0;
        }
        delete wall;
        RagdollLevel::TearDown();
    }

    static tools::TriangleMesh kitchenFloor() {
        tools::TriangleMesh mesh;
        for (float x0 : {5.0f, 10.0f}) {
            const float a[3] = {x0, -5, 0}, b[3] = {x0 + 5, -5, 0}, c[3] = {x0 + 5, 5, 0}, d[3] = {x0, 5, 0};
            tree_test::appendQuad(mesh, a, b, c, d);
        }
        return mesh;
    }

    std::unique_ptr<tree_test::BuiltTree> kitchenTree;
    CBoxPrimitive* wall = nullptr;
    CPrimitive* hallStatics[1] = {};
};

TEST_F(RagdollFall, AKilledCharacterLandsOnceSettlesInOnePieceAndFreesItsSlot) {
    struct Scene {
        const char* name;
        VEC3 at;
        VEC3 velocity;
        float floor;  // the floor height under the drop point
    };
    const Scene scenes[] = {
        {"floor", VEC3{-2.0f, 2.5f, 1.0f}, VEC3{0.0f, 0.0f, 0.0f}, 0.0f},
        {"ramp", VEC3{2.0f, -2.5f, 1.5f}, VEC3{0.0f, 0.0f, 0.0f}, 0.5f},
        {"wall", VEC3{-3.4f, 2.0f, 1.0f}, VEC3{-2.0f, 0.0f, 0.0f}, 0.0f},
        {"portal", VEC3{5.0f, 0.0f, 1.0f}, VEC3{1.0f, 0.0f, 0.0f}, 0.0f},
    };
    const float dt = 1.0f / 30.0f;
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        recordedSounds().clear();
        CORPSE* p = person(scene.at);
        p->groundHeight = scene.floor;
        if (std::string(scene.name) == "portal") {
            ASSERT_NE(p->portal, nullptr) << "the drop point lies in the portal";
        }
        RAGDOLL_start(p, &p->ragdoll, RAGDOLL_MODE_ORDINARY, 1, scene.velocity);
        ASSERT_EQ(p->ragdoll.state, RAGDOLL_STATE_RAGDOLL);
        const CRIB& rig = *RAGDOLL_slotCrib(p->ragdoll.slot);
        const std::vector<JointAnchor> joints = jointAnchors(rig);
        ASSERT_FALSE(joints.empty());

        float time = 0.0f;
        float lastFast = 0.0f;
        float worstStretch = 0.0f;
        float lowest = 1e9f;
        float farthest = 0.0f;
        bool sound = false;
        bool followed = false;
        for (int frame = 0; frame < 900 && p->ragdoll.state == RAGDOLL_STATE_RAGDOLL; ++frame) {
            ragdollFrame(dt);
            time += dt;
            bool allFinite = true;
            for (int32_t k = 0; k < rig.liveBodyCount; ++k) {
                const RIGIDBODY& b = rig.liveBodies[k];
                allFinite = allFinite && ragdollFinite(b.position) && ragdollFinite(b.velocity) &&
                            ragdollFinite(b.angularVelocity);
                lowest = std::fmin(lowest, b.position.z - ragdollFloorUnder(b.position));
                const float dx = b.position.x - scene.at.x, dy = b.position.y - scene.at.y;
                farthest = std::fmax(farthest, std::sqrt(dx * dx + dy * dy));
            }
            ASSERT_TRUE(allFinite) << "frame " << frame;
            for (const JointAnchor& j : joints) worstStretch = std::fmax(worstStretch, ragdollAnchorGap(rig, j));
            if (!sound && bodyfalls() > 0) sound = true;
            if (p->ragdoll.state != RAGDOLL_STATE_RAGDOLL) break;
            const VEC3& v = rig.liveBodies[0].velocity;
            if (std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) > 1.0f || !p->ragdoll.landed) lastFast = time;
            if (frame == 20) {
                // The skeleton follows the rig: model-space bones through the
                // model's world matrix give the rig's bone matrices.
                MATRIX driven[CHARMODEL_BONES] = {};
                CRIB_writeBoneMatrices(&rig, driven);
                CHARMODEL& model = p->animation->model;
                const ANM_SKELETON* skeleton = CHARMODEL_skeleton(&model);
                for (int32_t i = 0; i < rig.bodyCount; ++i) {
                    for (int32_t n = 0; n < rig.bodies[i].boneCount; ++n) {
                        const int32_t bone = rig.bodies[i].bones[n];
                        MATRIX world;
                        MAT_multiply(CHARMODEL_world(&model), &skeleton->pose[skeleton->current][bone], &world);
                        for (int r = 0; r < 4; ++r) {
                            for (int c = 0; c < 3; ++c) {
                                EXPECT_NEAR(world.m[r][c], driven[bone].m[r][c], 1e-3f) << "bone " << bone;
                            }
                        }
                    }
                }
                // Head and hands take the rig's head and hand bones.
                const int32_t partBones[3] = {1, 6, 14};
                for (int32_t part = 0; part < 3; ++part) {
                    const MATRIX& placed = *CHARMODEL_getPartMatrix(&model, part);
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(placed.m[3][c], driven[partBones[part]].m[3][c], 1e-3f) << "part " << part;
                }
                followed = true;
            }
        }
        EXPECT_TRUE(followed);
        EXPECT_EQ(p->ragdoll.state, RAGDOLL_STATE_NONE) << "released";
        EXPECT_EQ(RAGDOLL_slotFlag(0), RAGDOLL_SLOT_FREE);
        EXPECT_EQ(p->ragdoll.landed, 1);
        EXPECT_EQ(bodyfalls(), 1);
        EXPECT_GT(lowest, 0.0f) << "no body centre below the floor";
        EXPECT_LT(farthest, 2.0f);
        EXPECT_LT(worstStretch, 0.1f) << "the joints hold";
        for (int32_t i = 0; i < rig.hingeCount; ++i) {
            // At rest within the limits and 5 degrees, whichever way round the hinge counts its bend.
            const CCribHinge& h = rig.hinges[i];
            const float lo = std::fmin(h.lowerLimit, h.upperLimit) - 5.0f;
            const float hi = std::fmax(h.lowerLimit, h.upperLimit) + 5.0f;
            const float bend = ragdollHingeBend(rig, h);
            EXPECT_TRUE((bend >= lo && bend <= hi) || (-bend >= lo && -bend <= hi)) << "hinge " << i << " at " << bend;
        }
        EXPECT_NEAR(time - lastFast, 2.0f, 2.0f * dt) << "freed two seconds after it slowed";
        EXPECT_LT(time, 10.0f) << "settled before the life timer ran out";
    }
}

}  // namespace

namespace {

// The named groups with a member standing in the body's cell are the cell's entity groups: their
// members are collided with even when the body's own mask leaves their kind out, and a touched
// piece of group furniture with a body marks the slot as touched.
TEST_F(RagdollFall, ABodyFallingOntoAGroupMemberCollidesWithItAndMarksItsSlot) {
    struct Case {
        const char* what;
        bool grouped;
    };
    for (const Case c : {Case{"in a group", true}, Case{"in none", false}}) {
        SCOPED_TRACE(c.what);
        FURNITURE* block = crate(VEC3{-2.0f, 2.5f, 0.5f});  // its top at 1
        ENTITY_GROUP_LINK link{};
        if (c.grouped) ENTITY_GROUP::SetAndJoinByName(&link, block, "props");
        CORPSE* p = person(VEC3{-2.0f, 2.5f, 1.3f});
        p->collisionMask = 0;  // furniture is not its kind: only a group brings the crate in
        RAGDOLL_start(p, &p->ragdoll, RAGDOLL_MODE_ORDINARY, 1, VEC3{0.0f, 0.0f, 0.0f});
        ASSERT_EQ(p->ragdoll.state, RAGDOLL_STATE_RAGDOLL);
        const int32_t slot = p->ragdoll.slot;
        const CRIB& rig = *RAGDOLL_slotCrib(slot);
        float lowestAtTouch = -1.0f;
        for (int frame = 0; frame < 30 && lowestAtTouch < 0.0f; ++frame) {
            ragdollFrame();
            if ((RAGDOLL_slotTouched(slot) & 1) == 0) continue;
            lowestAtTouch = 1e9f;
            for (int32_t k = 0; k < rig.liveBodyCount; ++k)
                lowestAtTouch = std::fmin(lowestAtTouch, rig.liveBodies[k].position.z);
        }
        if (c.grouped) {
            EXPECT_GT(lowestAtTouch, 0.8f) << "touched on the crate's top, not on the floor";
        } else {
            EXPECT_LT(lowestAtTouch, 0.0f) << "never touched";
        }
        if (p->ragdoll.state == RAGDOLL_STATE_RAGDOLL) RAGDOLL_release(&p->ragdoll);
        ENTITY_GROUP::Leave(&link);
        block->Delete(1);
    }
}

}  // namespace

namespace {

// A body thrown across the doorway from one room into the other, its centre (which names its
// cell) still on the first side for a while, lies on both rooms' floors: none of it sinks through
// the far room's floor, and the head once down is not thrown back up.
TEST_F(RagdollFall, ABodyThrownAcrossAPortalLiesOnBothRoomsFloors) {
    struct Throw {
        const char* what;
        VEC3 at;
        float speed;  // along x, towards the other room
    };
    const Throw throws[] = {
        {"from a metre inside the hall", VEC3{4.0f, 0.0f, 0.1f}, 2.0f},
        {"from just inside the hall", VEC3{4.6f, 0.0f, 0.1f}, 2.0f},
        {"from the kitchen into the hall", VEC3{6.0f, 0.5f, 0.1f}, -2.0f},
    };
    constexpr int32_t kHead = 2;
    for (const Throw& t : throws) {
        SCOPED_TRACE(t.what);
        CORPSE* p = person(t.at, CELL_ENTITY_CHARACTER, t.at.x < 5.0f ? hall : kitchen);
        ASSERT_EQ(p->portal, nullptr) << "the body starts clear of the portal";
        RAGDOLL_start(p, &p->ragdoll, RAGDOLL_MODE_ORDINARY, 1, VEC3{t.speed, 0.0f, 0.0f});
        ASSERT_EQ(p->ragdoll.state, RAGDOLL_STATE_RAGDOLL);
        const CRIB& rig = *RAGDOLL_slotCrib(p->ragdoll.slot);
        float lowest = 1e9f;
        float headLowest = 1e9f;
        float headRise = 0.0f;
        bool crossed = false;
        for (int frame = 0; frame < 200 && p->ragdoll.state == RAGDOLL_STATE_RAGDOLL; ++frame) {
            ragdollFrame();
            for (int32_t k = 0; k < rig.liveBodyCount; ++k) {
                lowest = std::fmin(lowest, rig.liveBodies[k].position.z);
                crossed = crossed || (rig.liveBodies[k].position.x - 5.0f) * (t.at.x - 5.0f) < 0.0f;
            }
            const float head = rig.liveBodies[kHead].position.z;
            headLowest = std::fmin(headLowest, head);
            headRise = std::fmax(headRise, head - headLowest);
        }
        EXPECT_TRUE(crossed) << "some of the body reached the other room";
        EXPECT_GT(lowest, 0.0f) << "no body centre below the floor";
        EXPECT_LT(headRise, 0.5f) << "the head, once down, stays down";
        if (p->ragdoll.state == RAGDOLL_STATE_RAGDOLL) RAGDOLL_release(&p->ragdoll);
        people.clear();
    }
}

// Standing against the kitchen's west wall beside the doorway, on the hall's side, a body going
// limp drops where it stands. Walls are faces without thickness: the kitchen's face looks into the
// kitchen, and the hall's parts stand behind it. Once the body's box reached the doorway's, that
// face pushed the parts against it through the wall (the sample's first room's east wall threw
// player1's body 4.8 m back across the room).
TEST_F(RagdollFall, ABodyFallingAgainstTheWallBesideADoorwayStaysOnItsSideWhereItFell) {
    tools::TriangleMesh mesh = kitchenFloor();
    const float a[3] = {5, 1, 0}, b[3] = {5, 5, 0}, c[3] = {5, 5, 3}, d[3] = {5, 1, 3};
    tree_test::appendQuad(mesh, a, b, c, d);
    kitchenTree = std::make_unique<tree_test::BuiltTree>(std::move(mesh));
    ASSERT_TRUE(kitchenTree->ok());
    kitchen->collision.tree = kitchenTree->owner();
    // The hall's own wall there, between the hall's floor and the kitchen's face.
    std::unique_ptr<CBoxPrimitive> east(
        COLSHAPE_initBoxFromSize(new CBoxPrimitive, VEC3{5.25f, 3.0f, 1.5f}, VEC3{0.5f, 4.0f, 3.0f}));
    east->orientation[0] = VEC3{1, 0, 0};
    east->orientation[1] = VEC3{0, 1, 0};
    east->orientation[2] = VEC3{0, 0, 1};
    CPrimitive* statics[2] = {wall, east.get()};
    hall->collision.primitives = statics;
    hall->collision.primitiveCount = 2;
    constexpr int32_t kPelvis = 1;
    for (const float along : {1.1f, 1.2f, 1.4f}) {
        SCOPED_TRACE(along);
        const VEC3 at{4.45f, along, 0.0f};
        CORPSE* p = person(at, CELL_ENTITY_CHARACTER, hall);
        ASSERT_EQ(p->portal, nullptr) << "the body starts clear of the portal";
        RAGDOLL_start(p, &p->ragdoll, RAGDOLL_MODE_ORDINARY, 1, VEC3{0.0f, 0.0f, 0.0f});
        ASSERT_EQ(p->ragdoll.state, RAGDOLL_STATE_RAGDOLL);
        const CRIB& rig = *RAGDOLL_slotCrib(p->ragdoll.slot);
        float furthest = -1e9f;
        VEC3 pelvis = rig.liveBodies[kPelvis].position;
        for (int frame = 0; frame < 150 && p->ragdoll.state == RAGDOLL_STATE_RAGDOLL; ++frame) {
            ragdollFrame();
            for (int32_t k = 0; k < rig.liveBodyCount; ++k)
                furthest = std::fmax(furthest, rig.liveBodies[k].position.x);
            pelvis = rig.liveBodies[kPelvis].position;
        }
        EXPECT_LT(furthest, 5.0f) << "a part of the body went through the wall";
        EXPECT_LT(std::hypot(pelvis.x - at.x, pelvis.y - at.y), 0.5f)
            << "the pelvis came to " << pelvis.x << " " << pelvis.y;
        if (p->ragdoll.state == RAGDOLL_STATE_RAGDOLL) RAGDOLL_release(&p->ragdoll);
        people.clear();
    }
    hall->collision.primitives = hallStatics;
    hall->collision.primitiveCount = 1;
}

}  // namespace
