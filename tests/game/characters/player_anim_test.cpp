// The player's layered animation object over a generated database: the tree it builds from its
// slots, layers that end themselves, the phase kept by a switch, the masks (exact at their end,
// and an upper-body mask that gives the arms to the layer and the legs to the base), the slot
// orientation and the held two-pose blend.
#include "game/characters/player_anim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "anim/anm_system.h"
#include "anim_object_fixture.h"
#include "game/characters/anim_db.h"
#include "lib/ani_writer.h"
#include "lib/anim_db_writer.h"

namespace {

using tools::AnimDbEntry;

// 11 the walk (loops), 12 a ten-frame swing, 13 the walk's skeleton held with every bone turned
// about z (loops), 14 and 15 walks that carry vectors.
constexpr int32_t kLayeredWalk = 11;
constexpr int32_t kLayeredSwing = 12;
constexpr int32_t kLayeredRaise = 13;
constexpr int32_t kLayeredWalkA = 14;
constexpr int32_t kLayeredWalkB = 15;

const int kLayeredArmBones[] = {3, 5, 6, 11, 13, 14};
const int kLayeredLegBones[] = {4, 7, 9, 12, 15, 17};

std::vector<uint8_t> layeredSwingAni() {
    tools::AniDescription d;
    d.length = 10.0f;
    tools::AniBone root;
    root.rotations = {{0, {0, 0, 0, 1}}, {10, {0, 0, 0.7071068f, 0.7071068f}}};
    d.bones.push_back(root);
    return tools::writeAni(d);
}

std::vector<uint8_t> layeredRaiseAni() {
    tools::AniDescription d = tools::walkCycleAni();
    const float s = std::sin(0.5f), c = std::cos(0.5f);
    for (tools::AniBone& bone : d.bones) bone.rotations = {{0, {0, 0, s, c}}, {30, {0, 0, s, c}}};
    return tools::writeAni(d);
}

// An upper-body mask: weight 1 on the arms, head and upper torso, 0 on the legs, and the lower
// mask that shows nothing of the layer.
std::string layeredMasksIni() {
    static const float kUpper[19] = {1, 1, 1, 0, 1, 1, 0, 0.5f, 0, 0.75f, 1, 0, 1, 1, 0, 1, 0, 0.25f, 0.75f};
    std::string text = "[PALETTE upper]\n";
    for (float w : kUpper) text += "w " + std::to_string(w) + "\n";
    text += "[PALETTE lower]\nw 0\n";
    return text;
}

class PlayerAnimTest : public AnimObjectFixture {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        std::vector<AnimDbEntry> entries = tools::walkAnimDbEntries();
        const AnimDbEntry walk = entries.back();
        AnimDbEntry swing;
        swing.name = "swing";
        swing.animation = layeredSwingAni();
        AnimDbEntry raise;
        raise.name = "raise";
        raise.animation = layeredRaiseAni();
        raise.flags = ANIMDB_LOOPS;
        AnimDbEntry walkA = walk;
        walkA.name = "walk_a";
        walkA.vector[0] = 1.0f;
        walkA.vector[2] = 350.0f;
        AnimDbEntry walkB = walk;
        walkB.name = "walk_b";
        walkB.vector[0] = 3.0f;
        walkB.vector[2] = 10.0f;
        entries.insert(entries.end(), {swing, raise, walkA, walkB});
        loadDatabase(entries);
        ASSERT_EQ(ANIMDB_get()->count, 16);
        // No entry names a morph map: the masks may replace the table after the load.
        const std::string masks = layeredMasksIni();
        MORPHMAPS_parse(masks.c_str(), static_cast<uint32_t>(masks.size()));
    }

    static ANM_SKELETON* skeleton(CHARANIM* a) { return CHARMODEL_skeleton(&a->model); }
    static ANM_CONTROLLERBASE* root(CHARANIM* a) { return skeleton(a)->rootController; }
    static MORPHBLEND upperMask() {
        MORPHBLEND mask{};
        MORPHMAP_setTarget(&mask, MORPHMAP_findByName("upper"), 0.0f);
        return mask;
    }
    static MATRIX local(CHARANIM* a, int bone) {
        MATRIX m;
        EXPECT_EQ(ANM_getLocalMatrix(skeleton(a), bone, &m), 1) << bone;
        return m;
    }
    // The turn of a bone against its parent, compared row by row.
    static void expectSameTurn(const MATRIX& a, const MATRIX& b, const std::string& what) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4f) << what << " [" << r << c << "]";
        }
    }
};

TEST_F(PlayerAnimTest, WithoutALayerAnimationTheRootIsTheBaseOutput) {
    auto a = object<PLAYERANIM>();
    MORPHBLEND mask = upperMask();
    ANIM_setLayerMask(a.get(), 0, &mask);
    ANIM_setLayerMask(a.get(), 1, &mask);
    ANIM_playBase(a.get(), kLayeredWalk, 0, 0.0f, 0.1333333f, 0.0f, 1.0f, 0.0f);
    a->Update(nullptr);
    EXPECT_EQ(root(a.get()), a->base.current);
    EXPECT_EQ(a->tops[0], a->base.current);
    EXPECT_EQ(a->layerBlend[0], nullptr);
    ANIM_playBase(a.get(), kLayeredWalkA, 0, 0.0f, 0.1333333f, 0.0f, 1.0f, 0.0f);
    a->Update(nullptr);
    ASSERT_NE(a->base.blend, nullptr);
    EXPECT_EQ(root(a.get()), a->base.blend);
}

// A layer plays over the base through its node; once its animation has finished, with no blend
// and a negative request timer, it ends itself and the base is the root again - except layer 0
// while it is marked.
TEST_F(PlayerAnimTest, AFinishedLayerEndsItselfUnlessLayerZeroIsMarked) {
    struct Case {
        int layer;
        uint32_t flags;
        bool ends;
    };
    for (const Case& c : {Case{0, 0, true}, Case{1, 0, true}, Case{0, ANIM_PLAY_MARK_LAYER, false},
                          Case{1, ANIM_PLAY_MARK_LAYER, true}}) {
        auto a = object<PLAYERANIM>();
        MORPHBLEND mask = upperMask();
        ANIM_setLayerMask(a.get(), c.layer, &mask);
        ANIM_playBase(a.get(), kLayeredWalk, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
        ANIM_playSlot(a.get(), a->Layer(c.layer), kLayeredSwing, c.flags, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f);
        EXPECT_EQ((a->flags & CHARANIM_LAYER0_MARKED) != 0, c.layer == 0 && c.flags != 0);
        a->Update(nullptr);
        ASSERT_NE(a->layerBlend[c.layer], nullptr) << c.layer;
        EXPECT_EQ(root(a.get()), a->layerBlend[c.layer]);
        EXPECT_EQ(a->layerBlend[c.layer]->first, a->base.current);
        EXPECT_EQ(a->layerBlend[c.layer]->second, a->layers[c.layer].current);
        for (int frame = 0; frame < 12; ++frame) a->Update(nullptr);
        ANIMSLOT* slot = a->Layer(c.layer);
        if (c.ends) {
            EXPECT_EQ(slot->idA, -1) << c.layer << " " << c.flags;
            EXPECT_EQ(slot->current, nullptr);
            EXPECT_EQ(a->layerBlend[c.layer], nullptr);
            EXPECT_EQ(root(a.get()), a->base.current);
        } else {
            EXPECT_EQ(slot->idA, kLayeredSwing);
            EXPECT_EQ(root(a.get()), a->layerBlend[0]);
        }
    }
}

// With a pose held in layer 1, layer 0's animation ending by itself hands layer 1 the base again:
// the base's next cross-fade runs to its end and the request queued behind it starts. Left lying
// under layer 1, the ended animation would keep the base out of the tree and the base slot would
// wait for ever (the player, out of cover, turned on the spot but no longer walked).
TEST_F(PlayerAnimTest, ALayerZeroThatEndsUnderAHeldPoseHandsLayerOneTheBaseAgain) {
    auto a = object<PLAYERANIM>();
    MORPHBLEND mask = upperMask();
    ANIM_setLayerMask(a.get(), 0, &mask);
    ANIM_setLayerMask(a.get(), 1, &mask);
    ANIM_playBase(a.get(), kLayeredWalk, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    ANIM_playSlot(a.get(), a->Layer(0), kLayeredSwing, 0, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    a->Update(nullptr);
    ANIM_setLayerBlend(a.get(), 1, kLayeredSwing, kLayeredRaise, 1.0f);
    a->Update(nullptr);
    ASSERT_NE(a->layerBlend[1], nullptr);
    EXPECT_EQ(a->layerBlend[1]->first, a->layers[0].current) << "layer 1 lies over layer 0 while it plays";
    for (int frame = 0; frame < 12; ++frame) a->Update(nullptr);
    ASSERT_EQ(a->layers[0].idA, -1) << "the swing has ended";
    EXPECT_EQ(a->layerBlend[1]->first, a->base.current);
    EXPECT_EQ(root(a.get()), a->layerBlend[1]);

    ANIM_playBase(a.get(), kLayeredWalkA, 0, 0.0f, 0.1333333f, 0.0f, 1.0f, 0.0f);
    ANIM_queueRequest(&a->base.queue, kLayeredWalkB, 0, 0.0f, 0.1333333f, 0.0f, 1.0f, 0.0f);
    for (int frame = 0; frame < 30; ++frame) a->Update(nullptr);
    EXPECT_EQ(a->base.blend, nullptr) << "the cross-fade ended";
    EXPECT_NE(a->base.idA, kLayeredWalk) << "the base moved on";
}

// A layer with a timer still running does not end, nor does one without a mask show.
TEST_F(PlayerAnimTest, ALayerWithATimerLeftStaysAndOneWithoutAMaskIsNotShown) {
    auto a = object<PLAYERANIM>();
    ANIM_playBase(a.get(), kLayeredWalk, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    ANIM_playSlot(a.get(), &a->layers[1], kLayeredSwing, 0, 5.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    for (int frame = 0; frame < 13; ++frame) a->Update(nullptr);
    EXPECT_EQ(a->layers[1].idA, kLayeredSwing);
    EXPECT_EQ(a->layerBlend[1], nullptr);
    EXPECT_EQ(root(a.get()), a->base.current);
}

TEST_F(PlayerAnimTest, SwitchingBaseAndLayerKeepsBothPhases) {
    auto a = object<PLAYERANIM>();
    MORPHBLEND mask = upperMask();
    ANIM_setLayerMask(a.get(), 0, &mask);
    ASSERT_EQ(ANIM_playBaseAndLayer(a.get(), 0, kLayeredWalk, kLayeredRaise, 0.0f, 0.0f, 1.0f), 1);
    EXPECT_NE(a->flags & CHARANIM_LAYER0_MARKED, 0u);
    EXPECT_FLOAT_EQ(a->layerWeight, 1.0f);
    for (int frame = 0; frame < 7; ++frame) a->Update(nullptr);
    // The layer started a frame later than the base would if it had been queued later: give it
    // a phase of its own.
    ANIM_setLayerTime(a.get(), 0, 3.0f);
    const float baseTime = ANIM_getTime(a.get());
    const float layerTime = ANIM_getLayerTime(a.get(), 0);
    ASSERT_GT(baseTime, 5.0f);
    ASSERT_FLOAT_EQ(layerTime, 3.0f);
    ASSERT_EQ(ANIM_switchBaseAndLayer(a.get(), kLayeredWalkA, kLayeredWalk, 0.1333333f, 0), 1);
    a->Update(nullptr);
    ASSERT_NE(a->base.incoming, nullptr);
    ASSERT_NE(a->layers[0].incoming, nullptr);
    EXPECT_EQ(a->base.idB, kLayeredWalkA);
    EXPECT_EQ(a->layers[0].idB, kLayeredWalk);
    EXPECT_NEAR(a->base.incoming->GetTime(), baseTime + 1.0f, 1e-4f);
    EXPECT_NEAR(a->layers[0].incoming->GetTime(), layerTime + 1.0f, 1e-4f);
    // A second switch during the cross-fades goes on from the animations coming in.
    const float incomingBase = a->base.incoming->GetTime();
    ANIM_switchBaseAndLayer(a.get(), kLayeredWalk, kLayeredRaise, 0.1333333f, ANIM_PLAY_ALLOW_DUPLICATE);
    EXPECT_FLOAT_EQ(a->base.queue.entries[a->base.queue.read].startTime, incomingBase);
}

TEST_F(PlayerAnimTest, AMaskAdvancedPastItsDurationHoldsTheNewWeightsExactly) {
    auto a = object<PLAYERANIM>();
    MORPHBLEND mask{};
    MORPHMAP_setTarget(&mask, MORPHMAP_findByName("lower"), 0.0f);
    const MORPHMAP* upper = MORPHMAP_findByName("upper");
    MORPHMAP_setTarget(&mask, upper, 0.25f);
    ANIM_setLayerMask(a.get(), 0, &mask);
    ANIM_playBase(a.get(), kLayeredWalk, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    ANM_getSystem()->frameTime = 0.1f;
    a->Update(nullptr);
    a->Update(nullptr);
    EXPECT_NEAR(mask.weights[3], 0.8f, 1e-5f);
    ANM_getSystem()->frameTime = 0.07f;
    a->Update(nullptr);
    for (int b = 0; b < MORPHMAP_BONES; ++b) EXPECT_EQ(mask.weights[b], upper->weights[b]) << b;
    EXPECT_EQ(mask.source, nullptr);
    a->Update(nullptr);
    for (int b = 0; b < MORPHMAP_BONES; ++b) EXPECT_EQ(mask.weights[b], upper->weights[b]) << b;
}

// With the upper-body mask and the whole layer shown, the arms take the layer's pose and the legs
// the base's, bone by bone, against objects that play either alone.
TEST_F(PlayerAnimTest, WithAnUpperBodyMaskTheArmsFollowTheLayerAndTheLegsTheBase) {
    auto player = object<PLAYERANIM>();
    auto baseOnly = object<CHARANIM>();
    auto layerOnly = object<CHARANIM>();
    MORPHBLEND mask = upperMask();
    ANIM_setLayerMask(player.get(), 0, &mask);
    // Layer weight 1: all of the layer where the mask lets it through.
    ANIM_playBaseAndLayer(player.get(), 0, kLayeredWalk, kLayeredRaise, 0.0f, 0.0f, 1.0f);
    ANIM_playBase(baseOnly.get(), kLayeredWalk, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    ANIM_playBase(layerOnly.get(), kLayeredRaise, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    for (int frame = 0; frame < 5; ++frame) {
        player->Update(nullptr);
        baseOnly->Update(nullptr);
        layerOnly->Update(nullptr);
    }
    ASSERT_EQ(root(player.get()), player->layerBlend[0]);
    for (int bone : kLayeredArmBones) {
        expectSameTurn(local(player.get(), bone), local(layerOnly.get(), bone), "arm " + std::to_string(bone));
    }
    for (int bone : kLayeredLegBones) {
        expectSameTurn(local(player.get(), bone), local(baseOnly.get(), bone), "leg " + std::to_string(bone));
    }

    // Clearing the layer weight hands every bone back to the base.
    ANIM_clearLayerWeight(player.get());
    EXPECT_EQ(player->flags & CHARANIM_LAYER0_MARKED, 0u);
    EXPECT_FLOAT_EQ(player->layerWeight, 0.0f);
    player->Update(nullptr);
    baseOnly->Update(nullptr);
    for (int bone : kLayeredArmBones) {
        expectSameTurn(local(player.get(), bone), local(baseOnly.get(), bone), "cleared arm " + std::to_string(bone));
    }
}

// Clearing the layer weight hands layer 0's bones back to the base, but a pose held in layer 1
// (the weapon's) stays shown: hidden there, nothing showed it again while its node lived, and the
// player's arms hung through every pose the weapon bound after a cover animation of his whole body.
TEST_F(PlayerAnimTest, ClearingTheLayerWeightKeepsThePoseHeldInLayerOne) {
    auto player = object<PLAYERANIM>();
    auto layerOnly = object<CHARANIM>();
    MORPHBLEND mask = upperMask();
    ANIM_setLayerMask(player.get(), 0, &mask);
    ANIM_setLayerMask(player.get(), 1, &mask);
    ANIM_playBaseAndLayer(player.get(), 0, kLayeredWalk, kLayeredSwing, 0.0f, 0.0f, 1.0f);
    player->Update(nullptr);
    ANIM_setLayerBlend(player.get(), 1, kLayeredRaise, kLayeredRaise, 1.0f);
    ANIM_playBase(layerOnly.get(), kLayeredRaise, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    for (int frame = 0; frame < 3; ++frame) player->Update(nullptr);
    ASSERT_NE(player->layerBlend[1], nullptr);
    ASSERT_NE(player->flags & CHARANIM_LAYER0_MARKED, 0u);

    ANIM_clearLayerWeight(player.get());
    EXPECT_EQ(player->flags & CHARANIM_LAYER0_MARKED, 0u);
    EXPECT_FLOAT_EQ(player->layerWeight, 0.0f);
    // A single animation of the whole body, as a cover step plays one.
    ANIM_playBase(player.get(), kLayeredWalk, 0x1, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    for (int frame = 0; frame < 5; ++frame) {
        player->Update(nullptr);
        layerOnly->Update(nullptr);
    }
    for (int bone : kLayeredArmBones) {
        expectSameTurn(local(player.get(), bone), local(layerOnly.get(), bone), "held arm " + std::to_string(bone));
    }
}

// The slot's orientation is its animation's vector; during a cross-fade the x values mix by the
// fade and the headings meet the shorter way across 0.
TEST_F(PlayerAnimTest, TheSlotOrientationBlendsTheHeadingTheShorterWay) {
    struct Case {
        int32_t from;
        int32_t to;
        float x;
        float z;
    };
    for (const Case& c :
         {Case{kLayeredWalkA, kLayeredWalkB, 1.5f, 355.0f}, Case{kLayeredWalkB, kLayeredWalkA, 2.5f, 5.0f}}) {
        auto a = object<PLAYERANIM>();
        ANIM_playBase(a.get(), c.from, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
        a->Update(nullptr);
        a->Update(nullptr);
        const VEC3 alone = a->base.orientation;
        EXPECT_FLOAT_EQ(alone.z, c.from == kLayeredWalkA ? 350.0f : 10.0f);
        // Four frames of cross-fade; one has passed when the next update reads the orientation.
        ANIM_playBase(a.get(), c.to, 0, 0.0f, 0.1333333f, 0.0f, 1.0f, 0.0f);
        a->Update(nullptr);
        a->Update(nullptr);
        EXPECT_NEAR(a->base.orientation.x, c.x, 1e-4f) << c.from;
        EXPECT_NEAR(a->base.orientation.z, c.z, 1e-3f) << c.from;
        EXPECT_FLOAT_EQ(a->base.orientation.y, 0.0f);
    }
}

// A held blend of two poses in a layer: both paused, the blend node at pose A's share, not ended
// by the update; clearing the layer takes the node away again.
TEST_F(PlayerAnimTest, ALayerBlendHoldsTwoPosesUntilTheLayerIsCleared) {
    auto a = object<PLAYERANIM>();
    MORPHBLEND mask = upperMask();
    ANIM_setLayerMask(a.get(), 1, &mask);
    ANIM_playBase(a.get(), kLayeredWalk, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    ANIM_setLayerBlend(a.get(), 1, kLayeredSwing, kLayeredRaise, 0.25f);
    ANIMSLOT* slot = &a->layers[1];
    ASSERT_NE(slot->blend, nullptr);
    for (int frame = 0; frame < 20; ++frame) a->Update(nullptr);
    ASSERT_NE(slot->blend, nullptr);
    EXPECT_NE(slot->current->GetFlags() & ANIMCTRL_PAUSED, 0u);
    EXPECT_NE(slot->incoming->GetFlags() & ANIMCTRL_PAUSED, 0u);
    EXPECT_FLOAT_EQ(slot->blend->fade.value, 0.25f);
    EXPECT_EQ(a->layerBlend[1]->second, slot->blend);
    EXPECT_EQ(root(a.get()), a->layerBlend[1]);

    ANIM_clearLayer(a.get(), 1);
    EXPECT_EQ(slot->blend, nullptr);
    EXPECT_EQ(slot->incoming, nullptr);
    EXPECT_EQ(slot->idB, -1);
    a->Update(nullptr);
    EXPECT_EQ(a->layerBlend[1]->second, slot->current);
    // Out of range ids leave the layer as it is.
    ANIM_setLayerBlend(a.get(), 1, kLayeredSwing, 999, 0.5f);
    EXPECT_EQ(slot->blend, nullptr);
}

}  // namespace
