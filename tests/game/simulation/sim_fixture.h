// A two-cell level for the simulation step: the hall (x -5..5, y -5..5) with
// a floor and a ramp built by the collision model writer, and the kitchen
// (x 5..15) joined to it by a portal with one door whose model carries a box.
// Crates are dynamic furniture made from an in-memory type and model (a box of
// 1 m, 100 kg); each frame runs the furniture updates and then the world's
// fixed steps.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "../../dynamics/tree_fixtures.h"
#include "../cells/cells_fixture.h"
#include "collide/primitive.h"
#include "dynamics/body.h"
#include "dynamics/sim_world.h"
#include "game/entities/entity.h"
#include "game/entities/entity_flags.h"
#include "game/furniture/data_blob.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_model.h"
#include "game/furniture/furniture_type.h"
#include "game/simulation/sim_step.h"
#include "lib/cpr_writer.h"
#include "lm/database/lm_database.h"
#include "lm/instance/lm_instance.h"
#include "physics/rigid_body.h"
#include "physics/sim.h"

inline const char* const kSimTwoRooms = R"(
cell hall centre=0,0,0 half=5,5,3
ref door_a
cell kitchen centre=10,0,0 half=5,5,3
ref door_a
portal door_a hall kitchen centre=5,0,1 half=0.1,1,1.5
door wing door_model pos=5,0,0
)";

class SimLevelFixture : public CellsLevelFixture {
protected:
    void SetUp() override {
        CellsLevelFixture::SetUp();
        database.model = LMINSTANCE_createTemplate(0);
        SIM_create();
        ASSERT_NE(SIM_world, nullptr);
        // The door's model: a box 0.2 x 2 x 3 standing on its origin.
        tools::CprDescription cpr;
        tools::CprRecord box = tools::cprBox("door", 0.2f, 2.0f, 3.0f);
        box.position[2] = 1.5f;
        cpr.records.push_back(box);
        const std::vector<uint8_t> bytes = tools::writeCpr(cpr);
        writeHostFile("doors/door_model.cpr", std::string(bytes.begin(), bytes.end()));
        buildLevel(kSimTwoRooms);
        hall = cell("hall");
        kitchen = cell("kitchen");
        ASSERT_NE(hall, nullptr);
        ASSERT_NE(kitchen, nullptr);
        for (CELL* c : {hall, kitchen}) c->flags |= CELL_FLAG_LOADED | CELL_FLAG_ACTIVE;

        tools::TriangleMesh mesh;
        tree_test::appendFloor(mesh, 10, 1.0f);
        // A ramp rising 1 m over 4 m along x, over y in [-4, -1].
        const float a[3] = {0, -4, 0}, b[3] = {4, -4, 1}, c[3] = {4, -1, 1}, d[3] = {0, -1, 0};
        tree_test::appendQuad(mesh, a, b, c, d);
        hallTree = std::make_unique<tree_test::BuiltTree>(std::move(mesh));
        ASSERT_TRUE(hallTree->ok());
        hall->collision.tree = hallTree->owner();

        std::memset(&crateType, 0, sizeof crateType);
        crateType.flags = FURNTYPE_FLAG_MOVES;
        crateType.massFactorA = 100.0f;
        crateType.massFactorB = 100.0f;
        crateType.contactCoefficients[1] = 1.0f;
        // The sample level's crate.
        crateType.restSpeed = 0.3f;
        crateType.restTime = 0.5f;
        crateType.kind = FURNTYPE_KIND_FURNITURE;
        crateType.toughness = 1.0f;
        crateType.effectReleaseDamage = 1000.0f;
        crateModel = makeBoxModel(&crateType, 1.0f);
        crateType.models[0] = crateModel;
        ENTITY_setFrame(1, 1.0f / 30.0f);
    }

    void TearDown() override {
        FURNITURE::Unload();
        for (FURNITURE_MODEL* model : models) FURNITURE_MODEL::Delete(model);
        LMINSTANCE_destroy(database.model);
        if (hall != nullptr) hall->collision.tree = {};
        SIM_destroy(SIM_world);
        CellsLevelFixture::TearDown();
    }

    FURNITURE_MODEL* makeBoxModel(FURNITURE_TYPE* type, float size) {
        FURNITURE_MODEL* model = FURNITURE_MODEL::New();
        model->database = &database;
        model->type = type;
        model->primitiveCount = 1;
        model->primitives = new CPrimitive*[1];
        model->primitives[0] = COLSHAPE_initBox(new CBoxPrimitive, VEC3{}, size, size, size, nullptr);
        models.push_back(model);
        return model;
    }

    // A crate centred at the point, in the cell (none: the hall).
    FURNITURE* crate(const VEC3& at, CELL* in = nullptr, FURNITURE_MODEL* model = nullptr) {
        BLOB blob{};
        INSTANCE_buildBlob(&blob, VEC3{1, 1, 1}, VEC3{0, 0, 0}, at, "crate", "crate");
        FURNITURE* f = FURNITURE::CreateInstance(in != nullptr ? in : hall, blob.data, INSTANCE_record(&blob, 0),
                                                 model != nullptr ? model : crateModel);
        BLOB_free(&blob);
        EXPECT_NE(f, nullptr);
        if (f != nullptr) f->SetActive(1);
        return f;
    }

    // One game frame: the furniture updates of both cells, then the world's
    // fixed steps the frame completes (the bodies' integration, then the step).
    void frame(float dt = 1.0f / 30.0f) {
        ENTITY_setFrame(++frameNumber, dt);
        for (CELL* c : {hall, kitchen}) ENTITY_updateCellList(&c->entities.first, dt);
        for (int32_t due = SIM_dueSteps(dt); due > 0; --due) {
            SIM_moveBodies(SIM_FIXED_STEP);
            SIM_step(SIM_FIXED_STEP);
        }
    }

    static bool moving(const FURNITURE* f) {
        return (f->flags & (ENTITY_FLAG_HAS_BODY | ENTITY_FLAG_MOVING)) == (ENTITY_FLAG_HAS_BODY | ENTITY_FLAG_MOVING);
    }

    FURNITURE* door() { return portal("door_a")->doors[0]; }

    CELL* hall = nullptr;
    CELL* kitchen = nullptr;
    std::unique_ptr<tree_test::BuiltTree> hallTree;
    FURNITURE_TYPE crateType{};
    FURNITURE_MODEL* crateModel = nullptr;
    std::vector<FURNITURE_MODEL*> models;
    // The box models' database: a template of no parts, so that the instances are placed by
    // render matrices as in a level, with nothing to draw.
    LM_Database database{};
    uint32_t frameNumber = 1;
};
