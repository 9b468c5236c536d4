// Templates and instances built by hand from transform parts: making and destroying instances,
// the four light slots, rotation, sphere merging and bounds, names and their textures, the
// animation hooks, camera-relative lights, modifier notices and the per-camera view masks.
#include "lm/instance/lm_instance.h"

#include "anim/anm_system.h"
#include "base/maths/matrix.h"
#include "base/text/name_hash.h"
#include "lm/camera/lm_camera.h"
#include "lm/core/lm_pool.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Builds small templates by hand, makes instances of them and checks the records field by field,
// with no model file read. Most tests start at makeTemplate, pass the result to LMINSTANCE_create,
// change the copy and then look at both sides, so that a change leaking into the template shows.
// World matrices and bounds are read only after LMINSTANCE_updateWorld, because setting a position
// alone does not carry it to the parts. Where a test destroys both, the instances go before the
// template, whose parts they count as in use. The modifier hooks and the object list are shared
// between tests and are reset after each one.
class InstanceRecordTest : public lmtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The library opens on the engine the base fixture has just set up, so this must come
        // second; the assertion stops a test before it builds records without it.
        ASSERT_EQ(LMLIB_open(), 1);
    }
    void TearDown() override {
        // The hooks are set for no particular instance, so one left by a test would still be
        // called in the next. They and the object list are cleared before the base fixture takes
        // the engine down.
        LMINSTANCE_setModifierHooks(nullptr);
        LMOBJECT_forgetList();
        EngineTest::TearDown();
    }

    // A template of transform parts, each with a sphere of the given radius at (i, 0, 0) and
    // `batches` empty batches.
    static LM_Instance* makeTemplate(uint32_t partCount, float radius = 1.0f, uint32_t batches = 0) {
        LM_Instance* model = LMINSTANCE_createTemplate(0x1234);
        model->partCount = partCount;
        // The first part has a field of its own, so the array holds one pointer fewer than
        // partCount: three parts need two entries, and a single part leaves the array null.
        if (partCount >= 2) {
            model->parts = static_cast<LM_Object**>(LM_alloc(sizeof(LM_Object*) * (partCount - 1), MEM_ZERO));
        }
        for (uint32_t i = 0; i < partCount; ++i) {
            LM_Object* part = LMOBJECT_createNode();
            // The offset lives in the sphere alone and the node's matrix is left as it was made.
            // Part 1 therefore has its sphere at x = 1 while its matrix has no translation.
            part->sphere = VEC4{static_cast<float>(i), 0.0f, 0.0f, radius};
            part->ownerInstance = model;
            if (batches) {
                part->batchCount = batches;
                part->batches = static_cast<LM_PBatch*>(LM_alloc(sizeof(LM_PBatch) * batches, MEM_ZERO));
                // Each batch points back at its part; the rest of the batch stays zero from the
                // allocation, so boneInfluences is 0 and the part counts as rigid until a test
                // changes it.
                for (uint32_t k = 0; k < batches; ++k) part->batches[k].owner = part;
            }
            if (i == 0) {
                model->firstPart = part;
            } else {
                // Part i sits at index i - 1, the same shift that part() undoes when it reads.
                model->parts[i - 1] = part;
            }
        }
        return model;
    }

    static LM_Object* part(LM_Instance* instance, uint32_t i) {
        return i == 0 ? instance->firstPart : instance->parts[i - 1];
    }
};

TEST_F(InstanceRecordTest, ATemplateStartsAsTheReaderExpectsIt) {
    LM_Instance* model = LMINSTANCE_createTemplate(0xABCD);
    EXPECT_EQ(model->kind, 0xABCDu);
    EXPECT_EQ(model->size, LMINSTANCE_RECORD_SIZE);
    EXPECT_EQ(model->flags, LMINSTANCE_FLAG1 | LMINSTANCE_TEMPLATE);
    EXPECT_EQ(model->partCount, 0u);
    EXPECT_EQ(model->templateLink, nullptr);
    LMINSTANCE_destroy(model);
}

TEST_F(InstanceRecordTest, InstancesCopyThePartsAndHangThemBelowTheirOwnNode) {
    LM_Instance* one = makeTemplate(1);
    LM_Instance* single = LMINSTANCE_create(one);
    EXPECT_EQ(single->parts, nullptr);
    // The recorded size is 752 for one part and grows by 4 for each further one, so the three-part
    // copy below records 752 + 2 * 4 = 760.
    EXPECT_EQ(single->size, 752u);
    EXPECT_EQ(one->instanceCount, 1u);

    LM_Instance* three = makeTemplate(3);
    // The colour is set before the copy is made, since the copy is expected to start with the
    // template's.
    LMINSTANCE_setColour(three, 0.1f, 0.2f, 0.3f, 0.4f);
    LM_Instance* copy = LMINSTANCE_create(three);
    EXPECT_EQ(copy->size, 752u + 8u);
    EXPECT_EQ(copy->templateLink, three);
    // The two flags a template starts with are not inherited; the copy is marked as changed
    // instead.
    EXPECT_EQ(copy->flags & (LMINSTANCE_TEMPLATE | LMINSTANCE_FLAG1), 0u);
    EXPECT_TRUE(copy->flags & LMINSTANCE_CHANGED);
    EXPECT_EQ(copy->instanceCount, 0u);
    EXPECT_FLOAT_EQ(copy->colour[2], 0.3f);
    ASSERT_NE(copy->parts, nullptr);
    EXPECT_NE(copy->parts, three->parts);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_NE(part(copy, i), part(three, i));
        // The copied part remembers the template part it came from, and that part counts its
        // users. This is the count checked at the end of the test.
        EXPECT_EQ(part(copy, i)->source, part(three, i));
        EXPECT_EQ(part(copy, i)->ownerInstance, copy);
        EXPECT_EQ(part(three, i)->ownerInstance, three);  // the template keeps its own
    }
    // Moving the instance moves its parts, and only its own.
    LMINSTANCE_setPosition(copy, 10.0f, 0.0f, 0.0f);
    // Without this step the parts' world matrices would still hold the old place.
    LMINSTANCE_updateWorld(copy);
    // Part 1 lands at 10 and not at 11, because its offset of 1 is in its sphere and not in its
    // matrix.
    EXPECT_FLOAT_EQ(part(copy, 1)->world.m[3][0], 10.0f);
    EXPECT_FLOAT_EQ(part(three, 1)->world.m[3][0], 0.0f);

    LMINSTANCE_destroy(copy);
    LMINSTANCE_destroy(single);
    // Both copies are gone by now, so no part of the template may still count a user when the
    // template itself is destroyed.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(part(three, i)->useCount, 0u);
    LMINSTANCE_destroy(three);
    LMINSTANCE_destroy(one);
}

// Slots are searched from 3 down to 0 both to attach and to detach, so the first light lands in
// slot 3.
TEST_F(InstanceRecordTest, LightsFillTheHighestEmptySlotAndLeaveFromTheHighest) {
    LM_Instance* instance = LMINSTANCE_create(makeTemplate(1));
    LM_LIGHT lights[5]{};
    LM_BaseResource* l[5];
    for (int i = 0; i < 5; ++i) l[i] = &lights[i].resource;

    LMINSTANCE_attachLight(instance, l[0]);
    // Attaching a light that is already held changes nothing: the count stays 1 and no second slot
    // is taken.
    LMINSTANCE_attachLight(instance, l[0]);
    EXPECT_EQ(instance->lightCount, 1u);
    EXPECT_EQ(instance->lights[3], l[0]);

    // Slots 0 and 2 free: the light goes to 2.
    instance->lights[1] = l[1];
    // The slot above was written directly, so the count has to be raised by hand to match the two
    // lights now held.
    instance->lightCount = 2;
    LMINSTANCE_attachLight(instance, l[2]);
    EXPECT_EQ(instance->lights[2], l[2]);
    LMINSTANCE_attachLight(instance, l[3]);
    EXPECT_EQ(instance->lights[0], l[3]);
    LMINSTANCE_attachLight(instance, l[4]);  // a fifth: nothing
    EXPECT_EQ(instance->lightCount, 4u);

    // The same light twice: the higher slot goes first.
    instance->lights[1] = l[0];
    // With the flags cleared, the changed flag seen below can only have come from the detach.
    instance->flags = 0;
    LMINSTANCE_detachLight(instance, l[0]);
    EXPECT_EQ(instance->lights[3], nullptr);
    // One call removes one slot. The duplicate in slot 1 stays, and the count drops from 4 to 3.
    EXPECT_EQ(instance->lights[1], l[0]);
    EXPECT_EQ(instance->lightCount, 3u);
    EXPECT_TRUE(instance->flags & LMINSTANCE_CHANGED);
    LMINSTANCE_detachLight(instance, l[4]);  // not held: quiet
    EXPECT_EQ(instance->lightCount, 3u);

    LMINSTANCE_destroy(instance);
}

TEST_F(InstanceRecordTest, RotationKeepsTheTranslation) {
    LM_Instance* instance = LMINSTANCE_create(makeTemplate(1));
    LMINSTANCE_setPosition(instance, 1.0f, 2.0f, 3.0f);
    // The position is set first, so the test shows that writing the rotation leaves row 3 of the
    // matrix alone.
    LMINSTANCE_setRotation(instance, 0.0f, 0.0f, 1.0f, static_cast<float>(M_PI / 2));
    const MATRIX& m = *LMINSTANCE_getLocalMatrix(instance);
    // The x axis turns onto y (row vectors).
    EXPECT_NEAR(m.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[0][1], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[1][0], -1.0f, 1e-6f);
    EXPECT_NEAR(m.m[2][2], 1.0f, 1e-6f);
    EXPECT_EQ(m.m[0][3], 0.0f);
    EXPECT_EQ(m.m[3][0], 1.0f);
    EXPECT_EQ(m.m[3][1], 2.0f);
    EXPECT_EQ(m.m[3][2], 3.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
    // The getter returns the address inside the instance's node and not a copy, so a pointer taken
    // once sees later updates.
    EXPECT_EQ(LMINSTANCE_getWorldMatrix(instance), &LMINSTANCE_getNode(instance)->world);
    LMINSTANCE_destroy(instance);
}

TEST_F(InstanceRecordTest, SpheresMerge) {
    struct Row {
        VEC4 a, b, expected;
    };
    // For spheres apart or overlapping, the result spans both far ends. Along x, (0, radius 1) and
    // (4, radius 1) reach from -1 to 5, giving centre 2 and radius 3. Along y, (0, radius 2) and
    // (3, radius 1) reach from -2 to 4, giving centre 1 and radius 3.
    const Row rows[] = {
        {{0, 0, 0, 5}, {1, 0, 0, 1}, {0, 0, 0, 5}},  // inside: the outer one unchanged
        {{1, 0, 0, 1}, {0, 0, 0, 5}, {0, 0, 0, 5}},  // the same, the other way round
        {{2, 3, 4, 2}, {2, 3, 4, 2}, {2, 3, 4, 2}},  // equal
        {{0, 0, 0, 1}, {4, 0, 0, 1}, {2, 0, 0, 3}},  // apart
        {{0, 0, 0, 2}, {0, 3, 0, 1}, {0, 1, 0, 3}},  // overlapping, unequal
    };
    for (const Row& row : rows) {
        const VEC4 merged = LMINSTANCE_mergeSpheres(row.a, row.b);
        EXPECT_FLOAT_EQ(merged.x, row.expected.x);
        EXPECT_FLOAT_EQ(merged.y, row.expected.y);
        EXPECT_FLOAT_EQ(merged.z, row.expected.z);
        EXPECT_FLOAT_EQ(merged.w, row.expected.w);
    }
}

TEST_F(InstanceRecordTest, BoundsMergeThePartsInTheWorldAndAHiddenFirstPartGivesNone) {
    LM_Instance* model = makeTemplate(2);  // unit spheres at x = 0 and x = 1
    LM_Instance* a = LMINSTANCE_create(model);
    LM_Instance* b = LMINSTANCE_create(model);
    LMINSTANCE_setPosition(b, 0.0f, 0.0f, 10.0f);
    // Both need the update, as the bounds are taken where the parts are in the world; only b was
    // moved.
    LMINSTANCE_updateWorld(a);
    LMINSTANCE_updateWorld(b);
    const VEC4 sphere = LMINSTANCE_getBoundingSphere(b);
    // The unit spheres at x = 0 and x = 1 reach from -1 to 2, hence centre 0.5 and radius 1.5.
    EXPECT_FLOAT_EQ(sphere.x, 0.5f);
    EXPECT_FLOAT_EQ(sphere.z, 10.0f);
    EXPECT_FLOAT_EQ(sphere.w, 1.5f);
    LM_Instance* both[] = {a, b};
    const VEC4 all = LMINSTANCE_getBoundingSphereOf(both, 2);
    EXPECT_FLOAT_EQ(all.z, 5.0f);
    // The two instance spheres of radius 1.5 lie 10 apart in z and reach from -1.5 to 11.5, which
    // gives centre 5 and radius 6.5.
    EXPECT_FLOAT_EQ(all.w, 6.5f);

    // Only the first part is hidden. The second is still shown, yet the result is a zero sphere,
    // so a radius of 0 must be read as no bounds.
    a->firstPart->flags |= LMINSTANCE_PART_HIDDEN;
    const VEC4 none = LMINSTANCE_getBoundingSphere(a);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.w, 0.0f);
    LMINSTANCE_destroy(a);
    LMINSTANCE_destroy(b);
    LMINSTANCE_destroy(model);
}

TEST_F(InstanceRecordTest, NamesAreFoundWhateverTheirCaseAndTheirTexturesCounted) {
    LM_Instance* model = makeTemplate(1);
    model->nameCount = 2;
    // The stored hash has to use the same function and seed 0 as the look-up, or no string would
    // match it.
    model->names[0].hash = STRING_hashNoCase(0, "Visor");
    model->names[1].hash = STRING_hashNoCase(0, "Decal");
    EXPECT_EQ(LMINSTANCE_findNameByString(model, "DECAL"), 1);
    EXPECT_EQ(LMINSTANCE_findNameByString(model, "visor"), 0);
    EXPECT_EQ(LMINSTANCE_findNameByString(model, "wheel"), -1);
    EXPECT_EQ(LMINSTANCE_findNameByString(model, nullptr), -1);
    // A hash of 0 stands for no name and is never found.
    EXPECT_EQ(LMINSTANCE_findName(model, 0), -1);

    LM_Texture first{}, second{};
    first.textureKind = second.textureKind = LM_TEXKIND_2D;
    LMINSTANCE_setTexture(model, 1, &first);
    EXPECT_EQ(first.references, 1u);
    // Replacing a texture gives back the slot's reference to the old one and takes one on the new.
    LMINSTANCE_setTexture(model, 1, &second);
    EXPECT_EQ(first.references, 0u);
    EXPECT_EQ(second.references, 1u);
    LMINSTANCE_setTexture(model, -1, &first);  // a failed look-up names nothing
    EXPECT_EQ(first.references, 0u);

    // An instance holds its own reference, so destroying it leaves the template's.
    LM_Instance* instance = LMINSTANCE_create(model);
    EXPECT_EQ(second.references, 2u);
    LMINSTANCE_destroy(instance);
    EXPECT_EQ(second.references, 1u);
    LMINSTANCE_destroy(model);
    EXPECT_EQ(second.references, 0u);
}

TEST_F(InstanceRecordTest, AnimationGivesEachPartItsBoneMatrix) {
    LM_Instance* model = makeTemplate(3);
    // The skeleton gets one matrix for each bone and one for each rigid part, so 2 bones and 3
    // parts make the 5 expected below.
    model->boneCount = 2;
    LM_Instance* instance = LMINSTANCE_create(model);
    LMINSTANCE_applyAnimation(instance);  // none yet: nothing changes
    EXPECT_EQ(part(instance, 0)->local.m[0][0], 1.0f);

    const uint32_t before = ANM_skeletonsInUse();
    LMINSTANCE_createAnimation(instance, 0);
    LMINSTANCE_createAnimation(instance, 0);  // the first one goes back
    ASSERT_NE(instance->animation, nullptr);
    // Two calls raise the number in use by one only, because the second returns the skeleton made
    // by the first.
    EXPECT_EQ(ANM_skeletonsInUse(), before + 1);
    EXPECT_EQ(instance->animation->boneCount, 5);
    for (int i = 0; i < 3; ++i)
        MAT_translation(ANM_getBoneMatrixAddress(instance->animation, i, -1), 0.0f, static_cast<float>(i), 7.0f);
    // Part i takes the matrix at index i as its local matrix, so part 2 ends at (0, 2, 7).
    LMINSTANCE_applyAnimation(instance);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(part(instance, i)->local.m[3][1], static_cast<float>(i));
        EXPECT_EQ(part(instance, i)->local.m[3][2], 7.0f);
    }
    // The pose is written to the instance's own parts; the template's matrices stay as built.
    EXPECT_EQ(part(model, 2)->local.m[3][2], 0.0f);
    LMINSTANCE_destroy(instance);
    EXPECT_EQ(ANM_skeletonsInUse(), before);
    LMINSTANCE_destroy(model);
}

// A skinned part is posed by its palette: it takes no node, and no bone moves it as well.
TEST_F(InstanceRecordTest, ASkinnedPartTakesNoNodeAndKeepsItsOwnMatrix) {
    // Each part needs a batch here, because being skinned is read from a batch's bone influences.
    LM_Instance* model = makeTemplate(3, 1.0f, 1);
    model->boneCount = 20;
    part(model, 1)->batches[0].boneInfluences = 2;
    EXPECT_EQ(LMINSTANCE_isSkinnedPart(part(model, 1)), 1);
    EXPECT_EQ(LMINSTANCE_isSkinnedPart(part(model, 0)), 0);
    LM_Instance* instance = LMINSTANCE_create(model);
    LMINSTANCE_createAnimation(instance, 0);
    ASSERT_NE(instance->animation, nullptr);
    EXPECT_EQ(instance->animation->boneCount, 0) << "20 bones and two rigid parts are too many";
    // Only the two rigid parts add to the bones: 20 + 2 = 22 is over the limit of twenty, while 17
    // + 2 = 19 fits. The instance's own count is the one read, so changing it here is enough.
    instance->boneCount = 17;
    LMINSTANCE_createAnimation(instance, 0);
    ASSERT_EQ(instance->animation->boneCount, 19);
    for (int i = 0; i < 3; ++i)
        MAT_translation(ANM_getBoneMatrixAddress(instance->animation, i, -1), 0.0f, 0.0f, 1.0f + static_cast<float>(i));
    LMINSTANCE_applyAnimation(instance);
    EXPECT_EQ(part(instance, 0)->local.m[3][2], 1.0f);
    // Matrix 1 holds z = 2, but the skinned part skips it. Part 2 still reads matrix 2, so the
    // skipped part does not shift the indices after it.
    EXPECT_EQ(part(instance, 1)->local.m[3][2], 0.0f);
    EXPECT_EQ(part(instance, 2)->local.m[3][2], 3.0f);
    LMINSTANCE_destroy(instance);
    LMINSTANCE_destroy(model);
}

TEST_F(InstanceRecordTest, AnInstanceOfMoreThanTwentyNodesGetsASkeletonWithoutBones) {
    LM_Instance* model = makeTemplate(3);
    model->boneCount = 18;  // 18 bones + 3 parts
    LM_Instance* instance = LMINSTANCE_create(model);
    LMINSTANCE_createAnimation(instance, 0);
    // Too many nodes, here 21, still yield a skeleton, so a caller has to look at boneCount and
    // not just at the pointer.
    ASSERT_NE(instance->animation, nullptr);
    EXPECT_EQ(instance->animation->boneCount, 0);
    LMINSTANCE_destroy(instance);
    LMINSTANCE_destroy(model);
}

TEST_F(InstanceRecordTest, CameraRelativeLightsTurnWithTheCamera) {
    LM_Instance* instance = LMINSTANCE_create(makeTemplate(1));
    LM_DirectionalLight relative{}, fixed{};
    relative.resource.type = fixed.resource.type = LMLIGHT_DIRECTIONAL_TYPE;
    relative.flags = LMLIGHT_CAMERA_RELATIVE;
    relative.localDirection[0] = fixed.localDirection[0] = 1.0f;
    // A direction already in place shows whether the update overwrites a light that lacks the
    // camera-relative flag.
    fixed.direction[2] = 1.0f;
    LMINSTANCE_attachLight(instance, &relative);
    LMINSTANCE_attachLight(instance, &fixed);
    LM_Camera camera{};
    D3DXMatrixIdentity(&camera.world);
    // The camera turned a quarter about z: its x axis is world y.
    camera.world.m[0][0] = 0.0f;
    // A local direction of (1, 0, 0) picks out this row of the matrix, so the light comes out as
    // (0, 1, 0).
    camera.world.m[0][1] = 1.0f;
    camera.world.m[1][0] = -1.0f;
    camera.world.m[1][1] = 0.0f;
    camera.world.m[3][0] = 50.0f;  // the translation plays no part
    LMINSTANCE_updateLightDirections(&camera, instance);
    EXPECT_FLOAT_EQ(relative.direction[0], 0.0f);
    EXPECT_FLOAT_EQ(relative.direction[1], 1.0f);
    EXPECT_FLOAT_EQ(fixed.direction[2], 1.0f);
    EXPECT_FLOAT_EQ(fixed.direction[1], 0.0f);
    LMINSTANCE_destroy(instance);
}

// The hook is a lambda without captures, so it needs a list outside the test to write to; the test
// empties it before use.
std::vector<std::pair<LM_PBatch*, uint32_t>> g_instanceNotices;

TEST_F(InstanceRecordTest, NoticesReachEveryBatchFirstPartFirst) {
    LM_Instance* instance = LMINSTANCE_create(makeTemplate(2, 1.0f, 2));
    LMINSTANCE_ModifierHooks hooks{};
    // The sum shows in one number that both arguments arrived: 3 + 4 gives 7.
    hooks.notice = [](LM_PBatch* batch, uint32_t a, uint32_t b) { g_instanceNotices.push_back({batch, a + b}); };
    LMINSTANCE_setModifierHooks(&hooks);
    g_instanceNotices.clear();
    LMINSTANCE_notifyBatches(instance, 3, 4);
    ASSERT_EQ(g_instanceNotices.size(), 4u);
    EXPECT_EQ(g_instanceNotices[0].first, &instance->firstPart->batches[0]);
    EXPECT_EQ(g_instanceNotices[1].first, &instance->firstPart->batches[1]);
    // With two batches a part, entries 0 and 1 belong to the first part, and entry 3 is the second
    // batch of the second part.
    EXPECT_EQ(g_instanceNotices[3].first, &instance->parts[0]->batches[1]);
    EXPECT_EQ(g_instanceNotices[3].second, 7u);
    LMINSTANCE_destroy(instance);
}

TEST_F(InstanceRecordTest, ADrawRecordsVisibilityForThatCameraAloneInTheViewMasks) {
    LM_Instance* model = makeTemplate(1, 1.0f, 1);
    LM_Instance* instance = LMINSTANCE_create(model);
    LM_Camera* first = LMCAMERA_create(1.0f, 0.0f, 1.0f, 100.0f, 1);
    LM_Camera* second = LMCAMERA_create(1.0f, 0.0f, 1.0f, 100.0f, 1);
    for (LM_Camera* camera : {first, second}) LMCAMERA_update(camera);  // at the origin, looking along +z

    LMINSTANCE_setPosition(instance, 0.0f, 0.0f, 20.0f);
    // No world update is called in this test; the draw itself works from the position just set. It
    // also records the visibility that is read back below.
    LMINSTANCE_draw(instance, first);
    LMINSTANCE_draw(instance, second);
    EXPECT_EQ(LMINSTANCE_isVisibleFrom(first, instance), 1);
    EXPECT_EQ(LMINSTANCE_isVisibleFrom(second, instance), 1);
    // The batch keeps its 64-bit mask as two 32-bit words, the low one first.
    const uint64_t batchMask = uint64_t{instance->firstPart->batches[0].instanceWords[0]} |
                               uint64_t{instance->firstPart->batches[0].instanceWords[1]} << 32;
    EXPECT_TRUE(batchMask & first->masks[LM_CAMMASK_VISIBLE]);

    // Behind the first camera: its bits clear, the second camera's stay.
    LMINSTANCE_setPosition(instance, 0.0f, 0.0f, -20.0f);
    LMINSTANCE_draw(instance, first);
    EXPECT_EQ(LMINSTANCE_isVisibleFrom(first, instance), 0);
    // The second camera has not drawn since the move, so its answer is the one from its last draw.
    EXPECT_EQ(LMINSTANCE_isVisibleFrom(second, instance), 1);
    EXPECT_EQ(instance->viewMask & first->masks[LM_CAMMASK_VISIBLE], 0u);

    // Crossing the near plane: visible and partly outside.
    LMINSTANCE_setPosition(instance, 0.0f, 0.0f, 1.0f);
    LMINSTANCE_draw(instance, first);
    // The unit sphere now reaches from z = 0 to z = 2, so part of it lies on either side of the
    // near plane.
    EXPECT_TRUE(instance->viewMask & first->masks[LM_CAMMASK_PARTIAL]);

    LMCAMERA_destroy(first);
    LMCAMERA_destroy(second);
    LMINSTANCE_destroy(instance);
    LMINSTANCE_destroy(model);
}

}  // namespace
