// A level of cells in a row along x, each 10 units long (cell k spans x from
// 10k - 5 to 10k + 5, y and z from -5 to 5), joined by portals at x = 10k + 5,
// built the way the level load builds them, plus the simulation world,
// collision trees from generated meshes attached to chosen cells, and solids:
// furniture whose shapes a test gives directly.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dynamics/sim_world.h"
#include "dynamics/tree_fixtures.h"
#include "game/cells/cells_fixture.h"
#include "game/characters/character.h"
#include "game/characters/corpse.h"
#include "game/furniture/furniture.h"
#include "game/player/player_fixture.h"
#include "game/vehicles/car.h"
#include "physics/rigid_body.h"

namespace collision_test {

// The description of `count` cells c0 .. c(count-1) and the portals p1 ..
// p(count-1) between them.
inline std::string rowOfCells(int count) {
    std::string text;
    for (int k = 0; k < count; ++k) {
        text += "cell c" + std::to_string(k) + " centre=" + std::to_string(10 * k) + ",0,0 half=5,5,5\n";
        if (k > 0) text += "ref p" + std::to_string(k) + "\n";
        if (k + 1 < count) text += "ref p" + std::to_string(k + 1) + "\n";
    }
    for (int k = 1; k < count; ++k) {
        text += "portal p" + std::to_string(k) + " c" + std::to_string(k - 1) + " c" + std::to_string(k) +
                " centre=" + std::to_string(10 * k - 5) + ",0,0 half=0.1,4,4\n";
    }
    return text;
}

// A wall square in the plane x = at over y in [-half, half] and z in [-half,
// half], its front facing -x (front = true: facing +x).
inline void appendWall(tools::TriangleMesh& mesh, float at, float half, bool facingPlusX) {
    const float a[3] = {at, half, -half}, b[3] = {at, -half, -half}, c[3] = {at, -half, half}, d[3] = {at, half, half};
    if (facingPlusX) {
        tree_test::appendQuad(mesh, a, d, c, b);
    } else {
        tree_test::appendQuad(mesh, a, b, c, d);
    }
}

// A piece of furniture (or a car) with the shapes a test gives it and nothing
// else: no type, no body, no model. The shapes stay the test's.
template <typename Base>
class SolidFixtureOf : public Base {
public:
    explicit SolidFixtureOf(uint32_t entityType) : Base(nullptr, "solid") { this->CELL_ENTITY::type = entityType; }
    ~SolidFixtureOf() override {
        this->FURNITURE::primitives = nullptr;
        this->FURNITURE::primitiveCount = 0;
    }
    void addShape(CPrimitive* shape) {
        shapes.push_back(shape);
        this->FURNITURE::primitives = shapes.data();
        this->FURNITURE::primitiveCount = static_cast<int32_t>(shapes.size());
    }

    std::vector<CPrimitive*> shapes;
};
using SolidFixture = SolidFixtureOf<FURNITURE>;
using CarFixture = SolidFixtureOf<CCar>;

class WorldCollisionTest : public CellsLevelFixture {
protected:
    void SetUp() override {
        CellsLevelFixture::SetUp();
        ASSERT_NE(SIM_create(), nullptr);
    }
    void TearDown() override {
        solids.clear();
        cars.clear();
        people.clear();
        PLAYER::DestroyAll();
        trees.clear();
        SIM_destroy(SIM_world);
        CellsLevelFixture::TearDown();
    }

    void buildRow(int count) { buildLevel(rowOfCells(count).c_str()); }
    static CELL* cellAt(int k) { return cell(("c" + std::to_string(k)).c_str()); }

    void attachTree(CELL* target, tools::TriangleMesh mesh) {
        trees.push_back(std::make_unique<tree_test::BuiltTree>(std::move(mesh)));
        ASSERT_TRUE(trees.back()->ok());
        target->collision.tree = trees.back()->owner();
    }

    SolidFixture* addSolid(uint32_t type, CELL* where) {
        solids.push_back(std::make_unique<SolidFixture>(type));
        CELL_ENTITY::SetCell(solids.back().get(), where);
        return solids.back().get();
    }

    // A car standing at `at`, its speed and heading as its driving would leave them.
    CarFixture* addCar(CELL* where, VEC3 at, VEC3 heading, float speed) {
        cars.push_back(std::make_unique<CarFixture>(CELL_ENTITY_CAR));
        CarFixture* car = cars.back().get();
        car->bodyPosition = at;
        car->heading = heading;
        car->speed = speed;
        CELL_ENTITY::SetCell(car, where);
        return car;
    }

    // A person with a rigid body and the character shapes, its capsule
    // standing on `at` (the body point, offset included).
    // A character (type 3, enabled, alive at health 100) or a corpse (type 4).
    CELL_ENTITY* addPerson(uint32_t type, CELL* where, VEC3 at) {
        MOTIONBODY* body = nullptr;
        if (type == CELL_ENTITY_CORPSE) {
            auto corpse = std::make_unique<CORPSE>(nullptr);
            corpse->position = at;
            body = &corpse->body;
            people.push_back(std::move(corpse));
        } else {
            auto character = std::make_unique<CHARACTER>(nullptr, "person");
            character->characterFlags = CHARACTER_FLAG_ACTIVE;
            character->maxHealth = character->health = 100.0f;
            character->positionCopy = at;
            body = &character->body;
            people.push_back(std::move(character));
        }
        CELL_ENTITY* person = people.back().get();
        CHARMOTION_setCharacterShapes(body, new RIGIDBODY{});
        const VEC3 up[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        body->capsule.SetFromPointOrientation(at, up);
        CELL_ENTITY::SetCell(person, where);
        return person;
    }

    // Player1 with its own rigid body in the character shapes (the sizes these tests measure
    // against), its capsule standing on `at`, at full health without armour.
    PLAYER* addPlayer(CELL* where, VEC3 at) {
        PLAYER* player = playertest::makePlayer1();
        if (player == nullptr) return nullptr;
        CHARMOTION_setCharacterShapes(&player->body, player->body.rigidBody);
        player->SetModelPosition(at);
        const VEC3 up[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        player->body.capsule.SetFromPointOrientation(at, up);
        player->health = 100.0f;
        player->armour = 0.0f;
        CELL_ENTITY::SetCell(player, where);
        return player;
    }

    std::vector<std::unique_ptr<tree_test::BuiltTree>> trees;
    std::vector<std::unique_ptr<SolidFixture>> solids;
    std::vector<std::unique_ptr<CarFixture>> cars;
    std::vector<std::unique_ptr<CELL_ENTITY>> people;
};

}  // namespace collision_test
