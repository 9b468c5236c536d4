// Furniture bodies, rest, activation and groups; hits, damage stages and effects.
#include <gtest/gtest.h>

#include <string>

#include <cmath>

#include "../effects/effect_files.h"
#include "../simulation/sim_fixture.h"
#include "base/maths/matrix.h"
#include "base/sound/sound_test_support.h"
#include "base/text/ini_file.h"
#include "collide/primitive.h"
#include "dynamics/point_joint.h"
#include "dynamics/sim_info.h"
#include "dynamics/sim_solve.h"
#include "dynamics/universal_joint.h"
#include "game/audio/game_audio.h"
#include "game/audio/game_effects_support.h"
#include "game/cells/cell_constraints.h"
#include "game/cells/portal.h"
#include "game/effects/hit_shots.h"
#include "game/furniture/furniture_animated.h"
#include "game/furniture/furniture_door.h"
#include "game/player/player_fixture.h"
#include "game/weapons/armoury.h"
#include "physics/collision_material.h"

namespace {

// Drives single furniture pieces, mostly crates made by the level fixture, through mass and
// bodies, rest and waking, contact groups, hits, damage stages, sounds, decals and joints. A test
// usually sets fields of the shared crate type first, then makes a crate, which reads them from
// there, acts on it, and checks the crate, its body and its shapes. Calls such as a hit or a wake
// take effect at once, while others leave a mark that the next frame() picks up. Particles, sound
// and the armoury are global state, so the teardown shuts them down before the level goes. Tests
// that start decals, players or shot pools release these themselves.
class FurnitureBodyTest : public SimLevelFixture {
protected:
    // The crates' effects: one small looping effect, loaded with the start-up effects.
    PARTICLEDEF* crateEffect() {
        // The particle manager's existence doubles as the mark that the effect is loaded, so a
        // second call in the same test returns the kept pointer instead of loading again.
        if (PARTICLES_manager() == nullptr) {
            effects_test::plantEffectFile(dataRoot(), "effects/crate.pea");
            PARTICLES_init(nullptr);
            // The flag is raised around this one load and lowered straight after, so that later
            // loads in the test do not count as start-up effects.
            PARTICLES_loadingGlobals = 1;
            effect = PARTICLES_loadSystem(4, "effects/crate.pea", "crate");
            PARTICLES_loadingGlobals = 0;
        }
        return effect;
    }
    PARTICLEDEF* effect = nullptr;

    void TearDown() override {
        PARTICLES_shutdown();
        // Most tests never open the sound device, so the banks are unloaded only when one is open.
        if (SOUND_isOpen()) AUDIO::UnloadBanks();
        ARMOURY::Shutdown();
        SimLevelFixture::TearDown();
    }

    // The game audio over a memory sound device and a "GLOBAL_EFFECTS" bank of two short
    // positional tones; the crates' material plays them as its impact sounds.
    void openEffects() {
        gameaudiotest::openGameEffects({"THUD1", "THUD2"});
        // The material is initialised before its sounds are looked up, so that the two references
        // and the count set below are what remains in it.
        COLLISMATERIAL_init(&material);
        AUDIO::FindEffect("GLOBAL_EFFECTS", "THUD1", &material.impactSounds[0]);
        AUDIO::FindEffect("GLOBAL_EFFECTS", "THUD2", &material.impactSounds[1]);
        material.impactSoundCount = 2;
        // The type keeps a pointer to the fixture's own material. Tests that need sound call this
        // before making their crates.
        crateType.material = &material;
    }

    // The voices playing, each with where it plays.
    static std::vector<VEC3> playing() {
        std::vector<VEC3> at;
        for (const auto& p : soundtest::activeVoicePositions()) at.push_back(VEC3{p[0], p[1], p[2]});
        return at;
    }

    // Held by the fixture rather than by a test, because the crate type points at it until the
    // teardown has run.
    COLLISMATERIAL material{};
};

TEST_F(FurnitureBodyTest, MassAndMomentsFollowTheModelsPrimitives) {
    struct Case {
        const char* what;
        CPrimitive* shape;
        VEC3 scale;
        float mass;
        VEC3 moments;
    };
    // The mass expected below is massFactorA times the three scale factors. The volume of the
    // shape plays no part: the 1 by 2 by 3 box and the sphere both weigh 10.
    FURNITURE_TYPE type{};
    type.massFactorA = 10.0f;
    auto* sphere = COLSHAPE_initSphere(new CSpherePrimitive, VEC3{}, 0.5f, nullptr);
    auto* capsule = COLSHAPE_initCapsule(new CCapsulePrimitive, VEC3{}, 0.5f, 2.0f, nullptr);
    auto* box = COLSHAPE_initBox(new CBoxPrimitive, VEC3{}, 1.0f, 2.0f, 3.0f, nullptr);
    const float r2 = 0.25f;
    // A box's moment about an axis is m/12 times the sum of the squares of the other two sides.
    // Sides 1, 2, 3 give 13, 10 and 5 twelfths. Doubling x makes the sides 2, 2, 3 and the mass
    // 20, hence 13, 13 and 8 twelfths. The capsule with length 2 and squared radius 0.25 gives 10
    // * (4/12 + 0.125), about 4.58, across its axis and 1.25 along it.
    const Case cases[] = {
        {"box", box, {1, 1, 1}, 10.0f, {10.0f * 13 / 12, 10.0f * 10 / 12, 10.0f * 5 / 12}},
        {"box doubled in x", box, {2, 1, 1}, 20.0f, {20.0f * 13 / 12, 20.0f * 13 / 12, 20.0f * 8 / 12}},
        {"sphere", sphere, {1, 1, 1}, 10.0f, {0.4f * 10 * r2, 0.4f * 10 * r2, 0.4f * 10 * r2}},
        {"capsule",
         capsule,
         {1, 1, 1},
         10.0f,
         {10.0f * (4.0f / 12 + r2 / 2), 10.0f * (4.0f / 12 + r2 / 2), 10.0f * r2 / 2}},
    };
    for (const Case& c : cases) {
        FURNITURE_MODEL model{};
        CPrimitive* shapes[1] = {c.shape};
        model.primitiveCount = 1;
        model.primitives = shapes;
        // The probe is declared after the model and the shape array, so it is destroyed before
        // them and does not outlive what it points to. The shapes themselves are shared by pointer
        // and deleted at the end of the test.
        FURNITURE f(nullptr, "probe");
        f.model = &model;
        f.type = &type;
        f.scale = c.scale;
        VEC3 moments;
        EXPECT_NEAR(FURNITURE::ComputeMass(&f, &moments), c.mass, 1e-4f) << c.what;
        EXPECT_NEAR(moments.x, c.moments.x, 1e-4f) << c.what;
        EXPECT_NEAR(moments.y, c.moments.y, 1e-4f) << c.what;
        EXPECT_NEAR(moments.z, c.moments.z, 1e-4f) << c.what;
    }
    // Without primitives there is no shape to derive moments from, so a stand-by value is used:
    // 0.4 times massFactorA, here 0.4 * 10 = 4.
    FURNITURE_MODEL empty{};
    FURNITURE f(nullptr, "probe");
    f.model = &empty;
    f.type = &type;
    VEC3 moments;
    FURNITURE::ComputeMass(&f, &moments);
    EXPECT_FLOAT_EQ(moments.x, 4.0f) << "no primitives: 0.4 a on each axis";
    delete sphere;
    delete capsule;
    delete box;
}

TEST_F(FurnitureBodyTest, TheBodyTakesTheTypesMassAndItsSecondMassProperty) {
    // Set before the crate is made, because the body takes its mass properties when it is created.
    crateType.massProperty = 0.75f;
    FURNITURE* f = crate(VEC3{-3, 2, 0.5f});
    ASSERT_NE(f->body, nullptr);
    // massFactorB works as a percentage of massFactorA: with 50 the body would weigh half of
    // massFactorA.
    EXPECT_FLOAT_EQ(f->body->mass, crateType.massFactorA * crateType.massFactorB * 0.01f);
    EXPECT_FLOAT_EQ(f->body->secondMassProperty, 0.75f);
}

TEST_F(FurnitureBodyTest, AWeightlessTypeGetsNoBody) {
    // A zero factor makes the product of the two mass factors zero, and that is what refuses the
    // body.
    crateType.massFactorB = 0.0f;
    // The capture has to start before the crate is made, since the message is written during its
    // making.
    testing::internal::CaptureStderr();
    FURNITURE* f = crate(VEC3{-3, 2, 0.5f});
    const std::string message = testing::internal::GetCapturedStderr();
    // The refusal names the type that has no weight, then the instance it was found on.
    const FURNITURE_MODEL* typeModel = crateType.models[0] != nullptr ? crateType.models[0] : f->model;
    ASSERT_NE(typeModel, nullptr);
    EXPECT_NE(message.find(std::string("type '") + typeModel->name + "' (of '" + f->name + "')"), std::string::npos)
        << message;
    EXPECT_EQ(f->body, nullptr);
    EXPECT_EQ(f->flags & ENTITY_FLAG_HAS_BODY, 0u);
    EXPECT_EQ(f->primitiveCount, 1) << "it still collides as a fixed shape";
    // Waking a piece without a body has to be harmless: it must not take a place in the count of
    // active bodies.
    FURNITURE::Activate(f, 0);
    EXPECT_EQ(FURNITURE::ActiveCount(), 0);
}

TEST_F(FurnitureBodyTest, ShapesAreScaledAndRaisedToTheSmallestSize) {
    // A box with sides of 0.01 has half extents of 0.005, less than the smallest size allowed,
    // which is twice the contact buffer width. The shape is raised to that size about its own
    // centre, so its position stays at z = 2.
    FURNITURE_MODEL* thin = makeBoxModel(&crateType, 0.01f);
    FURNITURE* f = crate(VEC3{-3, 2, 2}, nullptr, thin);
    const auto* box = static_cast<const CBoxPrimitive*>(f->primitives[0]);
    EXPECT_FLOAT_EQ(box->halfExtents.x, 2.0f * SimInfo.contact_buffer_width);
    // The shape's id is its link back to the body. Contacts found on the shape reach the body
    // through it.
    EXPECT_EQ(box->id, f->body);
    EXPECT_NEAR(box->position.z, 2.0f, 1e-6f);
}

TEST_F(FurnitureBodyTest, TheBodyStepIntegratesBetweenAHundredthAndASixtiethOfASecond) {
    struct Case {
        float frame;
        float integrated;
    };
    // The step is clamped at both ends: a frame of 0.1 s is cut to 1/60 s, one of 0.001 s is
    // stretched to 0.01 s, and 0.0125 s lies between and passes unchanged. In free fall that last
    // one gives a velocity of -9.81 * 0.0125, about -0.123.
    const Case cases[] = {{0.1f, 1.0f / 60.0f}, {0.001f, 0.01f}, {0.0125f, 0.0125f}};
    for (const Case& c : cases) {
        FURNITURE* f = crate(VEC3{-3, 2, 3});
        FURNITURE::Activate(f, 0);
        FURNITURE::StepBody(f, c.frame);
        EXPECT_NEAR(f->body->velocity.z, -9.81f * c.integrated, 1e-5f) << c.frame;
        VEC3 p;
        f->GetPosition(&p);
        EXPECT_NEAR(p.z, f->body->position.z, 1e-6f) << "the render matrix follows the body";
        // Removed at the end of the pass, so the next crate starts alone in the same place.
        f->Delete(1);
    }
}

TEST_F(FurnitureBodyTest, RestComesExactlyAtTheRestTime) {
    FURNITURE* f = crate(VEC3{-3, 2, 0.5f});
    // The state judged is the one passed in, not the crate's own body. The crate contributes its
    // timer, which carries over from call to call.
    RIGIDBODY state{};
    state.velocity = VEC3{0.3f, 0, 0};  // exactly the rest speed: slow enough
    // The first quarter second is too short, and the second brings the timer to 0.5 s, which is
    // enough. Quarters add up exactly in floating point, so this really tests the boundary and not
    // a value just past it.
    EXPECT_EQ(f->IsAtRest(&state, 0.25f), 0);
    EXPECT_EQ(f->IsAtRest(&state, 0.25f), 1);
    // A spin of 0.31 is over the limit even though the linear speed is still acceptable. One fast
    // reading clears the timer, so the waiting starts again from zero.
    state.angularVelocity = VEC3{0, 0, 0.31f};
    EXPECT_EQ(f->IsAtRest(&state, 0.25f), 0);
    EXPECT_EQ(f->atRestTimer, 0.0f);
}

TEST_F(FurnitureBodyTest, The257thBodyStartsOnceAnotherRests) {
    FURNITURE* a = crate(VEC3{-3, 2, 0.5f});
    FURNITURE* b = crate(VEC3{0, 2, 0.5f});
    FURNITURE::Activate(a, 0);
    // The count is set directly to avoid making 255 more crates. From here on it no longer matches
    // the number of crates that really move.
    FURNITURE::SetActiveCount(FURNITURE_MAX_ACTIVE);  // a and 255 others
    FURNITURE::Activate(b, 0);
    // Adding velocity tries to wake the body first. With no place free the wake is refused and the
    // velocity is dropped, not stored for later.
    FURNITURE::AddVelocity(b, VEC3{1, 0, 0});
    EXPECT_FALSE(moving(b));
    EXPECT_EQ(b->body->velocity.x, 0.0f);
    SIM_resetGroups();
    // A contact group of one is built by hand: the group is led by the crate, and the ring of
    // members must close on itself, because the update walks it until it comes back to the start.
    a->contactGroup = SIM_newContactGroup(a);
    a->groupNext = a;
    // A whole second passes in one update, longer than the rest time, so the still crate is put to
    // rest and gives its place back.
    SIM_updateGroup(a->contactGroup, 1.0f);  // a rests
    EXPECT_FALSE(moving(a));
    EXPECT_EQ(FURNITURE::ActiveCount(), FURNITURE_MAX_ACTIVE - 1);
    FURNITURE::AddVelocity(b, VEC3{1, 0, 0});
    EXPECT_TRUE(moving(b));
    EXPECT_FLOAT_EQ(b->body->velocity.x, 1.0f);
    // Brings the count back to the truth, one moving crate, before the teardown removes the
    // crates.
    FURNITURE::SetActiveCount(1);
}

TEST_F(FurnitureBodyTest, ABodyHeldByItsBreakLooseDamageDropsItsPushes) {
    FURNITURE* f = crate(VEC3{-3, 2, 0.5f});
    // With damage 0 below the 50 needed, waking is refused. The stored push is cleared as well; if
    // it were kept, it would add up and fling the body when it finally comes loose.
    f->breakLooseDamage = 50.0f;
    PHYS_addImpulse(f->body, VEC3{5, 0, 0});
    FURNITURE::Activate(f, 0);
    EXPECT_FALSE(moving(f));
    EXPECT_EQ(f->body->linearImpulse.x, 0.0f);
    // Reaching the threshold exactly is enough to come loose.
    f->damage = 50.0f;
    FURNITURE::Activate(f, 0);
    EXPECT_TRUE(moving(f));
}

TEST_F(FurnitureBodyTest, JoiningTwoGroupsMakesOneRing) {
    FURNITURE* c[4];
    for (int i = 0; i < 4; ++i) c[i] = crate(VEC3{-4.0f + 2 * i, 2, 0.5f});
    SIM_resetGroups();
    // Neither crate has a group yet, so a new one is made. After the reset the first pair gets
    // group 0 and the second pair another one.
    FURNITURE::JoinContactGroup(c[0], c[1]);
    FURNITURE::JoinContactGroup(c[2], c[3]);
    const int32_t kept = c[2]->contactGroup;
    // With both sides already grouped, the members of the first crate's group move into the
    // second's, and the two rings are spliced together.
    FURNITURE::JoinContactGroup(c[0], c[2]);
    EXPECT_EQ(SIM_contactGroupLeader(0), nullptr) << "the first group's slot is freed";
    int members = 0;
    FURNITURE* m = c[0];
    // The walk starts and ends at the same crate, so the test comes after the step. The limit of
    // 10 stops it if the ring were broken and did not lead back to the first crate.
    do {
        EXPECT_EQ(m->contactGroup, kept);
        m = m->groupNext;
        ++members;
    } while (m != c[0] && members < 10);
    EXPECT_EQ(members, 4);
}

TEST_F(FurnitureBodyTest, HidingParksTheShapesFarAwayAndShowingBringsThemBack) {
    FURNITURE* f = crate(VEC3{-3, 2, 0.5f});
    FURNITURE::SetHidden(f, 1);
    // The shapes are moved 100000 along x: -3 becomes 99997. Floats of that size are almost 0.008
    // apart, which is why the tolerance is a hundredth and not finer.
    EXPECT_NEAR(f->primitives[0]->position.x, 99997.0f, 1e-2f);
    EXPECT_NE(f->flags & ENTITY_FLAG_HIDDEN_FURNITURE, 0u);
    // The move is relative, so a second one would put the shapes at 199997, and a single show
    // would then leave them at 99997 instead of -3.
    FURNITURE::SetHidden(f, 1);  // already hidden: nothing
    FURNITURE::SetHidden(f, 0);
    EXPECT_NEAR(f->primitives[0]->position.x, -3.0f, 1e-2f);
}

// Props: held at the owner's bone (in the owner's cell, still), thrown off
// with the velocities given, and turned in place with the body.
TEST_F(FurnitureBodyTest, APropHeldAtTheOwnersBoneJoinsItsCellAndStops) {
    FURNITURE* owner = crate(VEC3{12, 0, 0.5f}, kitchen);
    FURNITURE* prop = crate(VEC3{-3, 2, 0.5f});
    FURNITURE::Activate(prop, 0);
    PHYS_setVelocity(prop->body, VEC3{1, 0, 0});
    // A held prop follows its owner and not the physics, so taking an owner ends its activity and
    // frees its place in the count.
    FURNITURE::SetOwner(prop, owner, 2);
    EXPECT_EQ(FURNITURE::ActiveCount(), 0);
    MATRIX bone;
    MAT_identity(&bone);
    // The last row of the matrix holds the translation. The bone at x = 11 plus the offset of 1
    // along x puts the prop at x = 12, which lies in the owner's cell and not in the hall where
    // the prop was made.
    bone.m[3][0] = 11.0f;
    bone.m[3][1] = 2.0f;
    bone.m[3][2] = 1.5f;
    // The angles here are in radians: 1.5707964 is a quarter turn. FURNITURE::Rotate takes
    // degrees.
    FURNITURE::PlaceAtOwnerBone(prop, bone, VEC3{1, 0, 0}, VEC3{0, 0, 1.5707964f});
    EXPECT_EQ(prop->cell, kitchen);
    EXPECT_NEAR(prop->primitives[0]->position.x, 12.0f, 1e-4f);
    EXPECT_NEAR(prop->body->position.y, 2.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(prop->body->rotation[0].y), 1.0f, 1e-4f);  // turned a quarter about z
    EXPECT_FALSE(moving(prop));
    EXPECT_EQ(prop->body->velocity.x, 0.0f);

    // Launching lets go of the owner, wakes the body and sets both velocities outright, so nothing
    // of its earlier motion remains.
    FURNITURE::Launch(prop, VEC3{3, 0, 1}, VEC3{0, 0, 2});
    EXPECT_EQ(prop->owner, nullptr);
    EXPECT_TRUE(moving(prop));
    EXPECT_EQ(FURNITURE::ActiveCount(), 1);
    EXPECT_FLOAT_EQ(prop->body->velocity.x, 3.0f);
    EXPECT_FLOAT_EQ(prop->body->angularVelocity.z, 2.0f);
    EXPECT_NEAR(prop->body->position.x, 12.0f, 1e-4f);  // turned, not moved
    // Three turns of at most a quarter each way leave z within 90 degrees of up.
    const VEC3 up = prop->body->rotation[2];
    EXPECT_GT(up.z, 0.0f);
    frame();
    EXPECT_GT(prop->body->position.x, 12.0f);
}

TEST_F(FurnitureBodyTest, RotatingTurnsTheShapesAndTheBodyInPlace) {
    FURNITURE* f = crate(VEC3{2, 2, 0.5f});
    // A copy of the shape's first axis before turning. Later checks compare with it rather than
    // with a fixed direction, so they do not depend on how the model's box is oriented.
    const VEC3 shapeAxis = f->primitives[0]->orientation[0];
    FURNITURE::Rotate(f, VEC3{0, 0, 90}, nullptr);
    EXPECT_NEAR(std::fabs(f->body->rotation[0].y), 1.0f, 1e-4f);
    // The shape turned with the body: its first axis moved a quarter turn.
    const VEC3 turnedAxis = f->primitives[0]->orientation[0];
    // The dot product of two unit axes is the cosine of the angle between them, so zero means a
    // quarter turn in either direction.
    EXPECT_NEAR(shapeAxis.x * turnedAxis.x + shapeAxis.y * turnedAxis.y + shapeAxis.z * turnedAxis.z, 0.0f, 1e-4f);
    EXPECT_NEAR(f->body->position.x, 2.0f, 1e-4f);
    // From a base matrix: the base's rotation is replaced, not added to.
    MATRIX base;
    MAT_identity(&base);
    // A zero turn on an identity base undoes the earlier 90 degrees. The base's translation is
    // zero too, yet the crate stays at y = 2: the rotation is taken from the base and the position
    // is kept.
    FURNITURE::Rotate(f, VEC3{0, 0, 0}, &base);
    EXPECT_NEAR(f->body->rotation[0].x, 1.0f, 1e-4f);
    EXPECT_NEAR(f->primitives[0]->orientation[0].x, shapeAxis.x, 1e-4f);
    EXPECT_NEAR(f->body->position.y, 2.0f, 1e-4f);
}

// A door's collision shapes swing with its wing, and back: an open door does not stop what walks
// through the doorway, nor a shut one let it through.
TEST_F(FurnitureBodyTest, ADoorsShapesSwingWithItsWing) {
    FURNITURE* f = crate(VEC3{2, 2, 0.5f});
    static PORTAL doorway{};
    FURNITURE_DOORS::MakeDoor(f, &doorway);
    const VEC3 shut = f->primitives[0]->orientation[0];
    // Gives the cosine of the angle between the current axis and the shut one: 1 when shut, 0 at a
    // quarter turn.
    const auto along = [&shut](const VEC3& axis) { return shut.x * axis.x + shut.y * axis.y + shut.z * axis.z; };
    // The opening is absolute, not added to the present one: 0.5 is a quarter turn, and 0 later
    // brings the wing back to shut.
    FURNITURE_DOORS::OpenDoorTowards(f, 0.5f);
    EXPECT_NEAR(along(f->primitives[0]->orientation[0]), 0.0f, 1e-4f) << "a quarter turn open";
    FURNITURE_DOORS::OpenDoorTowards(f, 0.0f);
    EXPECT_NEAR(along(f->primitives[0]->orientation[0]), 1.0f, 1e-4f) << "shut again";
}

// The level INI's "furniture" sections: a header line and its key lines.
void furnitureSection(std::vector<std::vector<const char*>> lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<char*> words;
        // The casts fit the token structure, which holds plain char pointers. The words are string
        // literals, so the handler must not write into them, and the pointer array lasts for one
        // line.
        for (const char* w : lines[i]) words.push_back(const_cast<char*>(w));
        INIFILE_TOKENS tokens{static_cast<uint32_t>(words.size()), words.data(), nullptr, 0, 0};
        // The first line is passed as the section's header and the others as keys. The order
        // matters, since key lines apply to the section opened last.
        FURNITURE::SectionHandler(i == 0 ? 1 : 0, &tokens);
    }
}

TEST_F(FurnitureBodyTest, AnAnimatedTransformMovesTheModelUntilTheBodyWakes) {
    FURNITURE* sign = crate(VEC3{-3, 2, 2.0f});
    // The crate already exists, so the section finds it by name and attaches the transform at
    // once, taking the crate's present matrix, with z = 2, as the starting point.
    furnitureSection({{"furniture", "crate"}, {"transform", "tz", "1", "2"}, {"colour", "red"}});
    ASSERT_NE(sign->animated, nullptr);
    EXPECT_FLOAT_EQ(sign->animated->matrix.m[3][2], 2.0f);
    EXPECT_EQ(sign->animated->oscillator.channelMask, 1u << 5);  // "tz"
    // The oscillator writes the model's matrix, and the shapes follow it.
    sign->animated->oscillator.base.m[3][2] = 3.0f;
    // A body and an oscillator cannot both place the same model, so physics takes over when the
    // piece wakes.
    FURNITURE::Activate(sign, 1);
    EXPECT_EQ(sign->animated, nullptr) << "waking drops the transform";
    FURNITURE::Deactivate(sign);
    // The transform was dropped, so it is attached again through a new section. The crate is put
    // to sleep first, since it would otherwise stay under physics.
    furnitureSection({{"furniture", "crate"}, {"transform", "rz", "90"}});
    // The base is moved but nothing else changes yet. The next frame writes the model's matrix
    // from it and then carries the shapes and the resting body along.
    sign->animated->oscillator.base.m[3][2] = 3.0f;
    frame();
    EXPECT_GT(sign->animated->oscillator.time, 0.0f);
    EXPECT_NEAR(sign->primitives[0]->position.z, 3.0f, 1e-4f);
    EXPECT_NEAR(sign->body->position.z, 3.0f, 1e-4f);

    // An instance made after its section takes the transform as it is made.
    furnitureSection({{"furniture", "late"}});
    BLOB blob{};
    INSTANCE_buildBlob(&blob, VEC3{1, 1, 1}, VEC3{0, 0, 0}, VEC3{2, 2, 2}, "late", "crate");
    FURNITURE* late = FURNITURE::CreateInstance(hall, blob.data, INSTANCE_record(&blob, 0), crateModel);
    // The blob is released as soon as the instance exists, so the instance must not rely on its
    // record afterwards.
    BLOB_free(&blob);
    ASSERT_NE(late, nullptr);
    ASSERT_EQ(late->animated, FURNITURE::FindAnimated(late->nameId));
    EXPECT_FLOAT_EQ(late->animated->matrix.m[3][0], 2.0f);
    // Without a channel the oscillator leaves the model where it is.
    frame();
    EXPECT_GT(late->animated->oscillator.time, 0.0f);
    EXPECT_EQ(late->animated->oscillator.channelMask, 0u);
    EXPECT_NEAR(late->body->position.z, 2.0f, 1e-4f);
}

TEST_F(FurnitureBodyTest, ARayHitsTheCratesFace) {
    FURNITURE* f = crate(VEC3{-3, 2, 0.5f});
    CLinePrimitive ray;
    // The line is given by its start and its extent, so it runs from x = -6 to x = -1. The crate
    // is one wide around x = -3, and the line meets its near face at -3.5, where the normal points
    // back along the ray.
    COLSHAPE_initLine(&ray, VEC3{-6, 2, 0.5f}, VEC3{5, 0, 0});
    VEC3 point;
    VEC3 normal;
    ASSERT_EQ(f->HitTestRay(ray, &point, &normal), 1);
    EXPECT_NEAR(point.x, -3.5f, 1e-4f);
    EXPECT_NEAR(normal.x, -1.0f, 1e-4f);
    // The same line moved to y = 5 passes beside the crate, whose side ends at y = 2.5.
    COLSHAPE_initLine(&ray, VEC3{-6, 5, 0.5f}, VEC3{5, 0, 0});
    EXPECT_EQ(f->HitTestRay(ray, &point, &normal), 0);
    // The flag alone takes the crate out of ray tests, although its shape is still in place.
    f->flags |= ENTITY_FLAG_DELETE_REQUESTED;
    COLSHAPE_initLine(&ray, VEC3{-6, 2, 0.5f}, VEC3{5, 0, 0});
    EXPECT_EQ(f->HitTestRay(ray, &point, &normal), 0) << "going away";
}

TEST_F(FurnitureBodyTest, DamageOfAHitScalesByTheUnitAndToughness) {
    struct Case {
        const char* what;
        float toughness;
        float unit;
        int32_t kind;
        float amount;
        float added;
    };
    // The expected divisors fit (unit - 0.1) / 100 times the toughness: 1000 gives 9.999, 500
    // gives 4.999, and toughness 2 doubles 9.999 to 19.998. A unit of 0.1 would give a divisor of
    // zero, which is why it falls back to 1000. A toughness of 0 is replaced by 1 for the same
    // reason.
    const Case cases[] = {
        {"bullet, toughness 1", 1.0f, 1000.0f, FURNITURE_HIT_BULLET, 50.0f, 50.0f / 9.999f},
        {"toughness 0 acts as 1", 0.0f, 1000.0f, FURNITURE_HIT_BULLET, 50.0f, 50.0f / 9.999f},
        {"toughness 2", 2.0f, 1000.0f, FURNITURE_HIT_QUIET, 50.0f, 50.0f / 19.998f},
        {"crush is unscaled", 2.0f, 1000.0f, FURNITURE_HIT_CRUSH, 7.0f, 7.0f},
        {"projectile is unscaled", 2.0f, 1000.0f, FURNITURE_HIT_PROJECTILE, 7.0f, 7.0f},
        {"a unit of 0.1 falls back to 1000", 1.0f, 0.1f, FURNITURE_HIT_BULLET, 50.0f, 50.0f / 9.999f},
        {"the armoury's unit 500", 1.0f, 500.0f, FURNITURE_HIT_BULLET, 50.0f, 50.0f / 4.999f},
    };
    for (const Case& c : cases) {
        crateType.toughness = c.toughness;
        // The unit is the armoury's, set by any projectile section.
        const std::string armoury = "[projectile unit]\nfurniture_unit " + std::to_string(c.unit) + "\n";
        ARMOURY::LoadText(armoury.data(), armoury.size());
        FURNITURE* f = crate(VEC3{-3, 2, 0.5f});
        // The return value tells whether the hit destroyed the piece, so 0 here means that it took
        // the damage and stands.
        EXPECT_EQ(f->Hit(c.amount, c.kind), 0) << c.what;
        EXPECT_NEAR(f->damage, c.added, 1e-4f) << c.what;
        f->Delete(1);
    }
}

TEST_F(FurnitureBodyTest, AHundredPercentWithoutADestructionEffectSurvivesAndIgnoresLaterHits) {
    FURNITURE* f = crate(VEC3{-3, 2, 0.5f});
    // Starting at 99, an unscaled hit of 1 lands exactly on 100. The type has no destruction
    // effect, so the crate stays, and from then on its damage no longer rises.
    f->damage = 99.0f;
    EXPECT_EQ(f->Hit(1.0f, FURNITURE_HIT_CRUSH), 0);
    EXPECT_FLOAT_EQ(f->damage, 100.0f);
    EXPECT_EQ(f->Hit(50.0f, FURNITURE_HIT_CRUSH), 0);
    EXPECT_FLOAT_EQ(f->damage, 100.0f);
}

TEST_F(FurnitureBodyTest, AHitAcrossTwoThresholdsShowsTheLastStageWithOneEffect) {
    crateType.flags |= FURNTYPE_FLAG_ATTACH_EFFECTS;
    crateType.stageCount = 3;
    crateType.thresholds[1] = 10.0f;
    crateType.thresholds[2] = 20.0f;
    // The test gives an effect to stage 1 and none to stage 2. A hit of 25 passes both 10 and 20,
    // so the single new effect belongs to the stage that was skipped over, while the model shown
    // is that of stage 2.
    crateType.effects[1] = crateEffect();
    crateType.models[1] = makeBoxModel(&crateType, 0.8f);
    crateType.models[2] = makeBoxModel(&crateType, 0.6f);
    FURNITURE* f = crate(VEC3{-3, 2, 3});
    FURNITURE::Activate(f, 0);
    // Set after waking. The stage change builds a new body, and these values show that the motion
    // is carried over.
    f->body->velocity = VEC3{1, 2, 3};
    const int32_t effects = effects_test::effectsPlaying();
    const int32_t changes = hall->furnitureChanges;
    EXPECT_EQ(f->Hit(25.0f, FURNITURE_HIT_CRUSH), 0);
    EXPECT_EQ(f->stage, 2);
    EXPECT_EQ(f->model, crateType.models[2]);
    EXPECT_EQ(effects_test::effectsPlaying(), effects + 1);
    // Two thresholds are crossed in one hit, but the cell records a single change, because the
    // swap goes straight to the last stage.
    EXPECT_EQ(hall->furnitureChanges, changes + 1);
    EXPECT_NE(f->stateBits & FURNITURE_STATE_STAGE_CHANGED, 0u);
    EXPECT_EQ(f->IsDamageable(), 0);
    // The rebuilt body keeps moving with its velocities, with the new shape.
    ASSERT_NE(f->body, nullptr);
    EXPECT_TRUE(moving(f));
    EXPECT_EQ(FURNITURE::ActiveCount(), 1);
    EXPECT_FLOAT_EQ(f->body->velocity.y, 2.0f);
    EXPECT_FLOAT_EQ(static_cast<CBoxPrimitive*>(f->primitives[0])->halfExtents.x, 0.3f);
    EXPECT_EQ(f->primitives[0]->id, f->body);
    // The former render instance is kept beside the new one for now instead of being dropped in
    // the middle of a hit.
    EXPECT_NE(f->oldRenderInstance, nullptr);
}

// The model lighting is bound to the render instance the instance is made with, switched with the
// instance (an inactive one is unlit and not drawn), and taken over by the next update after a
// stage swap made a new render instance; the instance then goes without touching the old one.
TEST_F(FurnitureBodyTest, TheModelLightingFollowsTheActiveSwitchAndTheStageSwap) {
    crateType.stageCount = 2;
    crateType.thresholds[1] = 50.0f;
    crateType.models[1] = makeBoxModel(&crateType, 0.9f);
    FURNITURE* f = crate(VEC3{-3, 2, 0.5f});
    ASSERT_NE(f->renderInstance, nullptr);
    EXPECT_EQ(f->lighting.instance, f->renderInstance);
    EXPECT_EQ(f->lighting.flags & LIGHTS_MODEL_UNLIT, 0u);
    f->SetActive(0);
    EXPECT_NE(f->lighting.flags & LIGHTS_MODEL_UNLIT, 0u);
    EXPECT_FALSE(LMINSTANCE_isFlag1(f->renderInstance));
    f->SetActive(1);
    EXPECT_EQ(f->lighting.flags & LIGHTS_MODEL_UNLIT, 0u);
    EXPECT_EQ(f->Hit(60.0f, FURNITURE_HIT_CRUSH), 0);
    ASSERT_EQ(f->stage, 1);
    // Right after the swap the lighting still refers to the former render instance. The binding
    // moves in the next frame, so code running in between must not assume that the two match.
    EXPECT_NE(f->lighting.instance, f->renderInstance);
    frame();
    EXPECT_EQ(f->lighting.instance, f->renderInstance);
    f->Delete(1);
}

TEST_F(FurnitureBodyTest, AStageSwapDuringTheStepMovesTheGatheredContactsToTheNewBody) {
    crateType.stageCount = 2;
    crateType.thresholds[1] = 50.0f;
    crateType.models[1] = makeBoxModel(&crateType, 0.9f);
    // The unit crate's centre is at 0.45, so its underside is at -0.05, just inside the ground
    // box, whose top is at 0. That overlap produces the contacts.
    FURNITURE* f = crate(VEC3{-3, 2, 0.45f});
    FURNITURE::Activate(f, 0);
    f->breakSpeed = 1.0f;
    f->body->velocity = VEC3{0, 0, -3.0f};
    // Clears what earlier steps gathered, so the contacts counted below come from this one pair.
    SIM_world->contactCount = 0;
    CBoxPrimitive ground;
    COLSHAPE_initBox(&ground, VEC3{-3, 2, -0.5f}, 4.0f, 4.0f, 1.0f, nullptr);
    ASSERT_GT(SIM_collidePairIn(SIM_world, *f->primitives[0], ground), 0);
    // The crate falls at 3 against a break speed of 1. The damage is dealt while its contacts are
    // already in the list, so the body they refer to is replaced during the step.
    SIM_contactReaction(f, SIM_world->contacts, SIM_world->contactCount);  // 100 damage: stage 1
    ASSERT_EQ(f->stage, 1);
    ASSERT_NE(f->body, nullptr);
    EXPECT_FLOAT_EQ(static_cast<CBoxPrimitive*>(f->primitives[0])->halfExtents.x, 0.45f);
    // Contacts hold plain pointers to bodies. Without being redirected they would lead to the body
    // that the swap removed.
    for (int32_t i = 0; i < SIM_world->contactCount; ++i) EXPECT_EQ(SIM_world->contacts[i].bodyA, f->body);
    // The solver follows those pointers and writes through them, so running it shows that the list
    // can still be used after the swap.
    SIM_solve(SIM_world, nullptr, 1.0f / 30.0f);
}

TEST_F(FurnitureBodyTest, StageOfDamageTable) {
    FURNITURE_TYPE type{};
    type.stageCount = 4;
    type.thresholds[1] = 10.0f;
    type.thresholds[2] = 20.0f;
    type.thresholds[3] = 30.0f;
    // A threshold counts as soon as it is reached: 9.99 is still stage 0 and 10 is stage 1. Damage
    // far above the last threshold stays at the last stage, 3.
    const float damages[] = {0.0f, 9.99f, 10.0f, 29.9f, 30.0f, 500.0f};
    const int32_t stages[] = {0, 0, 1, 2, 3, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(FURNTYPE_stageForDamage(&type, damages[i]), stages[i]) << damages[i];
    // With no stages the answer is 0 and not -1, so it can still be used as an index.
    type.stageCount = 0;
    EXPECT_EQ(FURNTYPE_stageForDamage(&type, 50.0f), 0);
}

TEST_F(FurnitureBodyTest, KindFiveDestroysSilently) {
    openEffects();
    crateType.flags |= FURNTYPE_FLAG_ATTACH_EFFECTS;
    // Slot 0 holds the destruction effect. With it set, reaching 100 destroys the crate and the
    // hit returns 1; without it the crate would survive.
    crateType.effects[0] = crateEffect();
    FURNITURE* f = crate(VEC3{-3, 2, 0.5f});
    const int32_t effects = effects_test::effectsPlaying();
    EXPECT_EQ(f->Hit(100.0f, FURNITURE_HIT_SILENT), 1);
    EXPECT_EQ(effects_test::effectsPlaying(), effects);
    EXPECT_TRUE(playing().empty());
    // Another crate destroyed by a crush gets the destruction effect.
    FURNITURE* g = crate(VEC3{0, 2, 0.5f});
    EXPECT_EQ(g->Hit(100.0f, FURNITURE_HIT_CRUSH), 1);
    EXPECT_EQ(effects_test::effectsPlaying(), effects + 1);
}

// A hit that changes no stage sounds the material: one of its impact sounds, at the
// instance; blows of kinds 4 and 5 never sound, and a crate already destroyed takes no more.
TEST_F(FurnitureBodyTest, HitsPlayOneOfTheMaterialsImpactSoundsAtTheInstance) {
    openEffects();
    struct Case {
        int32_t kind;
        size_t voices;
    };
    const Case cases[] = {{FURNITURE_HIT_CRUSH, 1}, {FURNITURE_HIT_QUIET, 0}, {FURNITURE_HIT_SILENT, 0}};
    float x = -4.0f;
    for (const Case& c : cases) {
        FURNITURE* f = crate(VEC3{x, 2, 0.5f});
        x += 2.0f;
        VEC3 where;
        f->GetPosition(&where);
        // Sounds from earlier passes may still be playing, so voices are compared with the count
        // before the hit and not with zero.
        const size_t before = playing().size();
        EXPECT_EQ(f->Hit(100.0f, c.kind), 0) << c.kind;
        const std::vector<VEC3> at = playing();
        ASSERT_EQ(at.size(), before + c.voices) << c.kind;
        if (c.voices != 0) {
            bool there = false;
            // Exact comparison is intended: the sound is given the crate's position as it is, with
            // no arithmetic in between. The loop searches because older voices may be in the list
            // too.
            for (const VEC3& p : at) there = there || (p.x == where.x && p.y == where.y && p.z == where.z);
            EXPECT_TRUE(there) << "the sound plays at the crate";
            // Either of the two impact sounds may have been chosen, so the voice can be in either
            // reference.
            const bool kept =
                SOUND_isPlaying(material.impactSounds[0].voice) || SOUND_isPlaying(material.impactSounds[1].voice);
            EXPECT_TRUE(kept) << "the voice is kept in the material's reference";
        }
        EXPECT_EQ(f->Hit(100.0f, c.kind), 0);
        EXPECT_EQ(playing().size(), before + c.voices) << "a second hit adds nothing to hear";
    }
}

// A hit that moves the crate into another stage plays the type's stage sound instead, at
// the crate, keeping its voice; the material stays silent for that hit.
TEST_F(FurnitureBodyTest, AStageChangePlaysTheTypesStageSoundInsteadOfTheMaterials) {
    openEffects();
    crateType.stageCount = 2;
    crateType.thresholds[1] = 10.0f;
    crateType.effects[1] = crateEffect();
    // The same tone as the material's second sound, but in a reference of its own. The voice kept
    // in that reference is what tells the stage sound from the material's.
    AUDIO::FindEffect("GLOBAL_EFFECTS", "THUD2", &crateType.sounds[1]);
    FURNITURE* f = crate(VEC3{-3, 2, 0.5f});
    VEC3 where;
    f->GetPosition(&where);
    // Scaled as a bullet, 200 / 9.999 is about 20, which is past the threshold of 10 and far from
    // destruction.
    EXPECT_EQ(f->Hit(200.0f, FURNITURE_HIT_BULLET), 0);
    EXPECT_NE(f->stateBits & FURNITURE_STATE_STAGE_CHANGED, 0u);
    const std::vector<VEC3> at = playing();
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0].x, where.x);
    EXPECT_EQ(at[0].y, where.y);
    EXPECT_EQ(at[0].z, where.z);
    EXPECT_TRUE(SOUND_isPlaying(crateType.sounds[1].voice));
    // A voice of -1 means that the reference has played nothing.
    EXPECT_EQ(material.impactSounds[0].voice, -1);
    EXPECT_EQ(material.impactSounds[1].voice, -1);
}

// A closed door pushed open plays the sound it is given at the door, once: pushing it again
// while it moves, or pushing it without a sound, is silent.
TEST_F(FurnitureBodyTest, APushedDoorPlaysItsSoundAtTheDoorOnce) {
    openEffects();
    FURNITURE* door = crate(VEC3{-3, 2, 0.5f});
    PORTAL portal{};
    ASSERT_NE(FURNITURE_DOORS::MakeDoor(door, &portal), nullptr);
    VEC3 where;
    door->GetPosition(&where);
    GAMESOUND& creak = material.impactSounds[0];
    // The door is shut, so this push starts it moving and plays the sound. The second push below
    // finds it already in motion, which is why the number of voices stays at one.
    FURNITURE_DOORS::PushDoor(door, 1.0f, 1.0f, &creak);
    const std::vector<VEC3> at = playing();
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0].x, where.x);
    EXPECT_EQ(at[0].y, where.y);
    EXPECT_EQ(at[0].z, where.z);
    EXPECT_EQ(creak.voice, -1) << "the voice is not kept";
    FURNITURE_DOORS::PushDoor(door, 1.0f, 1.0f, &creak);
    EXPECT_EQ(playing().size(), 1u);
    FURNITURE* other = crate(VEC3{0, 2, 0.5f});
    PORTAL otherPortal{};
    ASSERT_NE(FURNITURE_DOORS::MakeDoor(other, &otherPortal), nullptr);
    FURNITURE_DOORS::PushDoor(other, 1.0f, 1.0f, nullptr);
    EXPECT_EQ(playing().size(), 1u);
}

TEST_F(FurnitureBodyTest, ABulletPushesWakesAndDamages) {
    FURNITURE* f = crate(VEC3{-3, 2, 0.5f});
    PLAYER* player1 = playertest::makePlayer1();
    ASSERT_NE(player1, nullptr);
    // The push goes into the body's stored impulse and the crate is marked to wake. Nothing moves
    // within the call; the next step uses both.
    f->TakeBulletHit(FURNITURE_BULLET_HIT{VEC3{-3.5f, 2, 0.5f}, VEC3{10, 0, 0}, 50.0f, 0, 0, nullptr});
    EXPECT_EQ(player1->furnitureShots, 1);
    EXPECT_NE(f->stateBits & FURNITURE_STATE_WAKE, 0u);
    EXPECT_FLOAT_EQ(f->body->linearImpulse.x, 10.0f);
    EXPECT_NEAR(f->damage, 50.0f / 9.999f, 1e-4f);
    crateType.weaponFilter = 3;
    FURNITURE* g = crate(VEC3{0, 2, 0.5f});
    // Weapon 4 against a filter of 3 is refused. The filter guards the damage alone, since the
    // shot is still counted for the player.
    g->TakeBulletHit(FURNITURE_BULLET_HIT{VEC3{-0.5f, 2, 0.5f}, VEC3{10, 0, 0}, 50.0f, 4, 0, nullptr});
    EXPECT_EQ(g->damage, 0.0f) << "a weapon the type filters out does no damage";
    EXPECT_EQ(player1->furnitureShots, 2) << "a shot that does no damage still hit";
    PLAYER::DestroyAll();
}

// A bullet that stops at a crate reaches it as a hit: player1's count of shots on furniture, a
// push along the shot at the point it struck, and the gun's damage through the furniture unit.
TEST_F(FurnitureBodyTest, AShotThatStopsAtACrateCountsPushesAndDamagesIt) {
    // Shots and the marks they leave come from fixed pools, which have to exist before firing and
    // are freed at the end of the test.
    HITFX_initPools(HITFX_SHOT_POOL);
    DECAL_init(20);
    PLAYER* player1 = playertest::makePlayer1();
    ASSERT_NE(player1, nullptr);
    // A shot is traced from the cell of the one who fires it, so the player must stand in the hall
    // for the crate there to be found.
    CELL_ENTITY::SetCell(player1, hall);
    FURNITURE* f = crate(VEC3{3, 0, 0.5f});
    const HITFX_GUN gun{VEC3{-3, 0, 0.5f}, VEC3{-3, 0, 0.5f}, nullptr, 30.0f};
    ASSERT_NE(HITFX_fireShot(&gun, player1, VEC3{1, 0, 0}, 100.0f, 50.0f, 0), nullptr);
    // One update is enough for the shot to cover the 5.5 from the muzzle at x = -3 to the crate's
    // near face at x = 2.5.
    HITFX_update(0.1f);
    EXPECT_EQ(HITFX_activeShots(), 0) << "stopped at the crate";
    EXPECT_EQ(player1->furnitureShots, 1);
    EXPECT_GT(f->body->linearImpulse.x, 0.0f);
    EXPECT_NE(f->stateBits & FURNITURE_STATE_WAKE, 0u);
    // The gun's 30 goes through the same scaling as a direct bullet hit: 30 / 9.999 is about 3.
    EXPECT_NEAR(f->damage, 30.0f / 9.999f, 1e-4f);
    // The player leaves the hall before being destroyed, so the cell is not left with an entry for
    // it.
    CELL_ENTITY::SetCell(player1, nullptr);
    PLAYER::DestroyAll();
    HITFX_freePools();
    DECAL_shutdown();
}

// The repeat flag and the named target: only both together (the flag set, this instance named)
// make a hit that is not counted, pushes nothing and does no damage.
TEST_F(FurnitureBodyTest, ARepeatOfTheNamedTargetIsPassedOver) {
    PLAYER* player1 = playertest::makePlayer1();
    ASSERT_NE(player1, nullptr);
    FURNITURE* other = crate(VEC3{3, 2, 0.5f});
    struct Case {
        uint8_t repeat;
        bool namesItself;
        bool takesIt;
    };
    // The four combinations of the two conditions; the last one, with both true, is the one that
    // is passed over.
    const Case cases[] = {{0, false, true}, {0, true, true}, {1, false, true}, {1, true, false}};
    float x = -3.0f;
    for (const Case& c : cases) {
        FURNITURE* f = crate(VEC3{x, -2, 0.5f});
        x += 2.0f;
        const int32_t shotsBefore = player1->furnitureShots;
        // x has already moved on by 2 for the next crate, so x - 2.5 is the near face of this one:
        // for the crate at -3 it gives -1 - 2.5 = -3.5.
        f->TakeBulletHit(FURNITURE_BULLET_HIT{VEC3{x - 2.5f, -2, 0.5f}, VEC3{10, 0, 0}, 50.0f, 0, c.repeat,
                                              c.namesItself ? f : other});
        const std::string what =
            "repeat " + std::to_string(c.repeat) + (c.namesItself ? ", names it" : ", names another");
        EXPECT_EQ(player1->furnitureShots - shotsBefore, c.takesIt ? 1 : 0) << what;
        EXPECT_FLOAT_EQ(f->body->linearImpulse.x, c.takesIt ? 10.0f : 0.0f) << what;
        EXPECT_EQ(f->damage > 0.0f, c.takesIt) << what;
        EXPECT_EQ((f->stateBits & FURNITURE_STATE_WAKE) != 0, c.takesIt) << what;
    }
    PLAYER::DestroyAll();
}

TEST_F(FurnitureBodyTest, DecalsStayWhileTheInstanceTakesDamageAndAreReleasedOtherwise) {
    DECAL_init(20);
    crateType.stageTakesDamage[0] = 1;
    FURNITURE* f = crate(VEC3{-3, 2, 0.5f});
    FURNITURE* g = crate(VEC3{0, 2, 0.5f});
    DECAL_place(DECAL_alloc(), &f->decals, VEC3{-1, 0, 0}, VEC3{-3.5f, 2, 0.5f}, nullptr, 1.0f);
    DECAL_place(DECAL_alloc(), &f->decals, VEC3{-1, 0, 0}, VEC3{-3.5f, 2.2f, 0.5f}, nullptr, 1.0f);
    DECAL_place(DECAL_alloc(), &g->decals, VEC3{-1, 0, 0}, VEC3{-0.5f, 2, 0.5f}, nullptr, 1.0f);
    frame();
    EXPECT_EQ(f->decals.count, 2);
    // The type is read anew in each frame, so changing it here affects crates that already exist,
    // and both drop their decals in the next update.
    crateType.stageTakesDamage[0] = 0;
    frame();
    EXPECT_EQ(f->decals.count, 0);
    EXPECT_EQ(f->decals.first, nullptr);
    EXPECT_EQ(DECAL_usedCount(), 0) << "both crates dropped theirs";
    // A crate that goes gives its decals back.
    crateType.stageTakesDamage[0] = 1;
    DECAL_place(DECAL_alloc(), &g->decals, VEC3{-1, 0, 0}, VEC3{-0.5f, 2, 0.5f}, nullptr, 1.0f);
    g->Delete(1);
    // The count is of pool entries in use, so zero shows that the decal went back to the pool and
    // not merely off the crate's list.
    EXPECT_EQ(DECAL_usedCount(), 0);
    DECAL_shutdown();
}

}  // namespace

namespace {

// The cell's constraint pool: a type with point joints reserves them per instance with a body, in
// the instance's cell; the instance going removes its records and moves the later ones down; a
// pool without room reserves nothing and says so.
TEST_F(FurnitureBodyTest, PointJointsAreReservedInTheCellsPoolAndGoWithTheirBody) {
    EXPECT_EQ(hall->constraints, nullptr) << "no pool until a type needs one";
    // Slot 0 of the counts is for point joints. Two crates with three apiece fill records 0 to 5
    // in the order in which they were made.
    crateType.constraintCounts[0] = 3;
    FURNITURE* a = crate(VEC3{-3, 2, 0.5f});
    FURNITURE* b = crate(VEC3{0, 2, 0.5f});
    CELL_CONSTRAINT_SET* pool = hall->constraints;
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(hall->crib, &pool->rig);
    ASSERT_EQ(pool->count[CELL_CONSTRAINT_POINT], 6);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(pool->points[i].bodyA, i < 3 ? a->body : b->body) << i;
    EXPECT_EQ(pool->rig.livePointCount, 0) << "reserved records wait for a joint";

    // Kept to show that b's body stays the same object: its records move down from 3 to 5 into 0
    // to 2, but what they point to does not change. Code that remembers a record's index or
    // address would be wrong after such a removal.
    RIGIDBODY* bBody = b->body;
    a->Delete(1);
    ASSERT_EQ(pool->count[CELL_CONSTRAINT_POINT], 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(pool->points[i].bodyA, bBody) << "moved down to " << i;
    // The records left behind at the end are cleared, so no pointer to a body remains past the
    // count.
    EXPECT_EQ(pool->points[3].bodyA, nullptr);

    // Fill the pool to one short of a reservation: the next instance reserves nothing.
    crateType.constraintCounts[0] = CELL_CONSTRAINT_ROOM[CELL_CONSTRAINT_POINT] - 3 - 1;
    crate(VEC3{3, 2, 0.5f});
    ASSERT_EQ(pool->count[CELL_CONSTRAINT_POINT], CELL_CONSTRAINT_ROOM[CELL_CONSTRAINT_POINT] - 1);
    // Two are asked for and one is free. A reservation is taken whole or not at all, so the count
    // does not move, but the crate itself is still made.
    crateType.constraintCounts[0] = 2;
    testing::internal::CaptureStderr();
    FURNITURE* refused = crate(VEC3{-3, -2, 0.5f});
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(pool->count[CELL_CONSTRAINT_POINT], CELL_CONSTRAINT_ROOM[CELL_CONSTRAINT_POINT] - 1);
    EXPECT_NE(said.find("constraint pool"), std::string::npos) << said;

    // A type without counts makes no pool.
    crateType.constraintCounts[0] = 0;
    crate(VEC3{-3, 2, 0.5f}, kitchen);
    EXPECT_EQ(kitchen->constraints, nullptr);
}

// A type with a universal joint hangs each instance from the world at the top of its bounding
// sphere: pushed, it swings about that point instead of flying off, and the joint goes with it.
TEST_F(FurnitureBodyTest, AHangingBodySwingsAboutItsJointAndTheJointGoesWithIt) {
    // Slot 2 of the counts is for universal joints. Unlike the point joints, this one is live as
    // soon as the instance is made.
    crateType.constraintCounts[2] = 1;
    FURNITURE* sign = crate(VEC3{-3, 2, 3.0f});
    CELL_CONSTRAINT_SET* pool = hall->constraints;
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->count[CELL_CONSTRAINT_UNIVERSAL], 1);
    ASSERT_EQ(pool->rig.liveUniversalCount, 1);
    const PHYS_UNIVERSAL& joint = pool->universals[0];
    EXPECT_EQ(joint.bodyA, sign->body);
    // A null second body stands for the world, so that side's arm is a fixed point in world space
    // and not an offset from a body.
    EXPECT_EQ(joint.bodyB, nullptr);
    const VEC3 start = sign->body->position;
    const VEC3 anchor = joint.armB;  // the world side keeps the anchor point
    EXPECT_FLOAT_EQ(anchor.x, start.x);
    EXPECT_GT(anchor.z, start.z);
    // The distance from the body's centre to the anchor. A rigid hanging body keeps it while it
    // swings, which the loop checks in every frame.
    const float reach = anchor.z - start.z;

    FURNITURE::AddVelocity(sign, VEC3{3, 0, 0});
    float furthest = 0.0f;
    for (int i = 0; i < 30; ++i) {
        frame();
        const VEC3 p = sign->body->position;
        const float dx = p.x - anchor.x, dy = p.y - anchor.y, dz = p.z - anchor.z;
        // The solver holds the joint approximately, so the distance may drift by a few hundredths
        // without being a failure.
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), reach, 0.05f) << "held at the joint, frame " << i;
        furthest = std::max(furthest, std::fabs(p.x - start.x));
    }
    EXPECT_GT(furthest, 0.1f) << "it swung";
    // The bound is the anchor's height, start.z + reach, so the body has not swung up over the
    // top.
    EXPECT_LT(sign->body->position.z, start.z + reach) << "below its joint";

    sign->Delete(1);
    EXPECT_EQ(pool->count[CELL_CONSTRAINT_UNIVERSAL], 0);
    EXPECT_EQ(pool->rig.liveUniversalCount, 0);
}

}  // namespace
