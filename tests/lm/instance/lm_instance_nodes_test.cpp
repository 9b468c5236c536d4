// Named nodes of a model read from a database whose parts carry their own transforms (the
// sample car): an instance finds each by its name's hash where the database put it, and a node
// posed through its local matrix follows the instance when the instance moves.
#include "base/maths/matrix.h"
#include "base/text/name_hash.h"
#include "lib/car_model_writer.h"
#include "lib/lmd_writer.h"
#include "lm/database/lm_database.h"
#include "lm/database/lm_model_cache.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "lm/resources/lm_texture_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class InstanceNodesTest : public lmtest::TextureEngineTest {
protected:
    void SetUp() override {
        lmtest::TextureEngineTest::SetUp();
        plantSolid("lm/default.wim", 0xFF808080u);
        ENV_setValue("LM", "lm");
        plant("cars/saloon.lmd", tools::lmdDatabaseBytes(tools::buildLmdDatabase(tools::carModelMesh(car))));
    }

    void TearDown() override {
        LM_purgeAll();
        LMOBJECT_forgetList();
        lmtest::TextureEngineTest::TearDown();
    }

    const tools::CarModel car = tools::sampleCarModel();
};

TEST_F(InstanceNodesTest, EveryPartNodeIsFoundByItsNameWhereTheModelPutsIt) {
    LM_Database* database = LM_loadDatabase("cars\\saloon", 12);
    ASSERT_NE(database, nullptr);
    ASSERT_NE(database->model, nullptr);
    LM_Instance* instance = LMINSTANCE_create(database->model);
    ASSERT_NE(instance, nullptr);
    for (const tools::CarModelNode& node : car.nodes) {
        const LM_Object* part = LMINSTANCE_findNode(instance, STRING_hashNoCase(0, node.name.c_str()));
        ASSERT_NE(part, nullptr) << node.name;
        EXPECT_NE(part->flags & LMOBJECT_TRANSFORM, 0u) << node.name;
        EXPECT_FLOAT_EQ(part->local.m[3][0], node.position.x) << node.name;
        EXPECT_FLOAT_EQ(part->local.m[3][1], node.position.y) << node.name;
        EXPECT_FLOAT_EQ(part->local.m[3][2], node.position.z) << node.name;
        // The instance's own copy, not the template's.
        EXPECT_EQ(part->ownerInstance, instance) << node.name;
    }
    // The first part is looked at too; a name the model lacks (or none) finds nothing.
    EXPECT_EQ(LMINSTANCE_findNode(instance, STRING_hashNoCase(0, "body")), instance->firstPart);
    EXPECT_EQ(LMINSTANCE_findNode(instance, STRING_hashNoCase(0, "extra_propel1")), nullptr);
    EXPECT_EQ(LMINSTANCE_findNode(instance, 0), nullptr);
    EXPECT_EQ(LMINSTANCE_findNode(nullptr, STRING_hashNoCase(0, "body")), nullptr);
    LMINSTANCE_destroy(instance);
    LM_releaseDatabase(database->model);
}

TEST_F(InstanceNodesTest, APosedNodeFollowsTheInstanceItHangsBelow) {
    LM_Database* database = LM_loadDatabase("cars\\saloon", 12);
    ASSERT_NE(database, nullptr);
    LM_Instance* instance = LMINSTANCE_create(database->model);
    LM_Object* wheel = LMINSTANCE_findNode(instance, STRING_hashNoCase(0, "front_right_wheel"));
    ASSERT_NE(wheel, nullptr);
    // A quarter turn about x where the wheel sits, and the car a quarter turn about z at (10, 0, 0).
    const float kept[3] = {wheel->local.m[3][0], wheel->local.m[3][1], wheel->local.m[3][2]};
    MAT_fromEuler(&wheel->local, 1.5707964f, 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i) wheel->local.m[3][i] = kept[i];
    MAT_fromEuler(LMINSTANCE_getLocalMatrix(instance), 0.0f, 0.0f, 1.5707964f);
    LMINSTANCE_setPosition(instance, 10.0f, 0.0f, 0.0f);
    LMINSTANCE_updateWorld(instance);
    // The wheel at (0.8, 1.3, 0) turned with the car: (-1.3, 0.8, 0) about the car's place.
    EXPECT_NEAR(wheel->world.m[3][0], 10.0f - 1.3f, 1e-5f);
    EXPECT_NEAR(wheel->world.m[3][1], 0.8f, 1e-5f);
    EXPECT_NEAR(wheel->world.m[3][2], 0.0f, 1e-5f);
    // Its own quarter turn first: its local y axis now points along the car's up.
    EXPECT_NEAR(std::fabs(wheel->world.m[1][2]), 1.0f, 1e-5f);
    // The body keeps its place in the car, its middle 0.725 up, and turns with it.
    const LM_Object* body = instance->firstPart;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(body->world.m[r][c], LMINSTANCE_getWorldMatrix(instance)->m[r][c], 1e-6f) << r << c;
    EXPECT_NEAR(body->world.m[3][0], 10.0f, 1e-5f);
    EXPECT_NEAR(body->world.m[3][2], 0.725f, 1e-5f);
    LMINSTANCE_destroy(instance);
    LM_releaseDatabase(database->model);
}

// The posed parts hang below the instance's node, so a caller that updates only that node (as
// the model lighting does after posing the skeleton) moves them in the same frame; destroying the
// instance takes them off it again, and two instances never share a part's links.
TEST_F(InstanceNodesTest, UpdatingTheInstanceNodeAloneMovesItsPosedParts) {
    LM_Database* database = LM_loadDatabase("cars\\saloon", 12);
    ASSERT_NE(database, nullptr);
    LM_Instance* first = LMINSTANCE_create(database->model);
    LM_Instance* second = LMINSTANCE_create(database->model);
    uint32_t hanging = 0;
    for (uint32_t i = 0; i < first->partCount; ++i) {
        const LM_Object* part = LMINSTANCE_getPart(first, i);
        if (!(part->flags & LMOBJECT_TRANSFORM)) continue;
        EXPECT_EQ(part->parent, LMINSTANCE_getNode(first)) << i;
        EXPECT_EQ(LMINSTANCE_getPart(second, i)->parent, LMINSTANCE_getNode(second)) << i;
        ++hanging;
    }
    EXPECT_GE(hanging, car.nodes.size());  // every named node at least
    LM_Object* wheel = LMINSTANCE_findNode(first, STRING_hashNoCase(0, "front_right_wheel"));
    ASSERT_NE(wheel, nullptr);
    const float x = wheel->local.m[3][0], y = wheel->local.m[3][1];
    for (float step : {5.0f, 7.5f}) {
        SCOPED_TRACE(step);
        LMINSTANCE_setPosition(first, step, -2.0f, 1.0f);
        LMNODE_updateWorld(LMINSTANCE_getNode(first));
        EXPECT_NEAR(wheel->world.m[3][0], step + x, 1e-5f);
        EXPECT_NEAR(wheel->world.m[3][1], -2.0f + y, 1e-5f);
    }
    LMINSTANCE_destroy(first);
    // The second instance's parts still hang where they did, and a world update walks only them.
    LMINSTANCE_setPosition(second, 1.0f, 0.0f, 0.0f);
    LMNODE_updateWorld(LMINSTANCE_getNode(second));
    LM_Object* other = LMINSTANCE_findNode(second, STRING_hashNoCase(0, "front_right_wheel"));
    EXPECT_NEAR(other->world.m[3][0], 1.0f + x, 1e-5f);
    LMINSTANCE_destroy(second);
    LM_releaseDatabase(database->model);
}

}  // namespace
