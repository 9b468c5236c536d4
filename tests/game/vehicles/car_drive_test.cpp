/*
 * Drives cars and helicopters along sampled paths frame by frame and checks position, heading,
 * wheel spin, steering, harm to people and what happens at the path's end. A ground test lays a
 * collision plane in the "ground" cell, builds a path, puts a car in that cell, calls SetPath and
 * then steps Update; the helicopter tests do the same without laying ground. Speeds on cars and
 * control points are in miles per hour, while path positions count samples about a metre apart, so
 * 0.4470278 turns one into the other. The fixture owns the ground trees and the body shape that
 * cells and models point to, so these have to outlive the driving.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/memory/memory_pool.h"
#include "car_fixture.h"
#include "dynamics/sim_world.h"
#include "dynamics/tree_fixtures.h"
#include "game/characters/character.h"
#include "game/collision/character_motion.h"
#include "game/collision/world_query.h"
#include "physics/rigid_body.h"

namespace {

// Has to agree with the wheel radius in the fixture's car file, since the expected wheel heights
// and spin speeds are worked out from it.
constexpr float kCarWheelRadius = 0.3f;

// The grounds the cars drive on: flat, and a slope rising 1 in 10 along +x.
constexpr float kCarFlat = 0.0f;
constexpr float kCarRamp = 0.1f;

// Adds grounds, a car body and geometry checks to the car level. The helicopter suites further
// down are aliases of this class, so a change to its set-up or TearDown reaches them as well.
class CarDriving : public CarLevel {
protected:
    // The world point of a wheel node (its position in the model frame taken through the car).
    static VEC3 wheelPoint(CCar* car, const char* name) {
        const LM_Object* wheel = node(car, name);
        const VEC3 local{wheel->local.m[3][0], wheel->local.m[3][1], 0.0f};
        VEC3 out;
        MAT_transformPoint(FURNITURE_renderMatrix(car), &local, &out);
        return out;
    }

    static VEC3 transformRow(const MATRIX& m, VEC3 p) {
        // The point is a row vector: rows 0 to 2 of the matrix are the axes and row 3 is the
        // translation. Swapping the indices would apply the inverse rotation and lose the
        // translation.
        return VEC3{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                    p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                    p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
    }

    // The ground cell's collision: the plane z = slope x, facing up, over the
    // middle of the cell.
    void layGround(float slope) {
        tools::TriangleMesh mesh;
        const float r = 250.0f;
        // The corners go round anticlockwise seen from above, which makes the quad face up. With
        // slope 0.1 the edge at x = -250 lies at z = -25 and the one at x = 250 at z = 25.
        const float a[3] = {-r, -r, -r * slope}, b[3] = {r, -r, r * slope}, c[3] = {r, r, r * slope},
                    d[3] = {-r, r, -r * slope};
        tree_test::appendQuad(mesh, a, b, c, d);
        // The cell keeps a bare pointer into the tree, so the tree stays in this list until the
        // fixture goes. A second call adds a tree and points the cell at it while the earlier one
        // stays alive.
        grounds.push_back(std::make_unique<tree_test::BuiltTree>(std::move(mesh)));
        // A failed ASSERT returns from layGround alone; the calling test runs on with the cell's
        // old tree.
        ASSERT_TRUE(grounds.back()->ok());
        cell("ground")->collision.tree = grounds.back()->owner();
    }

    // Every wheel centre sits its radius above the ground under it.
    static void expectOnGround(CCar* car, float slope, int frame) {
        for (const char* name : {"front_right_wheel", "back_right_wheel", "back_left_wheel", "front_left_wheel"}) {
            const LM_Object* wheel = node(car, name);
            const VEC3 at =
                transformRow(FURNITURE_renderMatrix(car)[0], VEC3{wheel->local.m[3][0], wheel->local.m[3][1], 0.0f});
            // On the ramp a wheel at x = 20 should be at 2.0 + 0.3 = 2.3. The radius is added
            // straight up; taken along the slope's normal it would raise the centre by 0.3 *
            // sqrt(1.01), about 0.3015, which the tolerance of 0.02 covers.
            EXPECT_NEAR(at.z, slope * at.x + kCarWheelRadius, 0.02f) << name << " frame " << frame;
        }
    }

    // The angle between the car's forward axis and the path's direction at its position.
    static float headingError(CCar* car) {
        const MATRIX& w = FURNITURE_renderMatrix(car)[0];
        // Row 1 of the matrix, the model's y axis, is the car's forward direction. Height is left
        // out, so a slope adds nothing to the error.
        const VEC3 forward{w.m[1][0], w.m[1][1], 0.0f};
        VEC3 a;
        VEC3 b;
        CAR_samplePath(car->path, car->pathPosition, &a);
        CAR_samplePath(car->path, car->pathPosition + 1.0f, &b);
        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        const float c = (forward.x * dx + forward.y * dy) /
                        std::sqrt((forward.x * forward.x + forward.y * forward.y) * (dx * dx + dy * dy));
        // Rounding can push the cosine just past 1, where acos gives NaN, hence the clamp. The
        // result has no sign: it tells how far the heading is off, not to which side.
        return std::acos(std::fmin(1.0f, std::fmax(-1.0f, c)));
    }

    // The steering angle as a turn to the left (positive) or the right (negative).
    static float signedSteering(const CCar* car) {
        // The angle is kept as a turn from 0 up to 2 pi, so a small turn to the right is stored
        // just below 2 pi: 6.2 becomes about -0.083.
        return car->steeringAngle > 3.1415927f ? car->steeringAngle - 6.2831855f : car->steeringAngle;
    }

    // The car file's wheels centre on the model origin's height; the car stands in the ground cell.
    CCar* groundCar(const char* name = "saloon") {
        CCar* car = makeCar(name, carIni());
        CELL_ENTITY::SetCell(car, cell("ground"));
        for (LM_Object* wheel : {node(car, "front_right_wheel"), node(car, "back_right_wheel"),
                                 node(car, "back_left_wheel"), node(car, "front_left_wheel")}) {
            // The wheel checks above put 0 in for the node's height, so the node itself has to be
            // at 0 for them to describe the same point.
            wheel->local.m[3][2] = 0.0f;
        }
        return car;
    }

    // A car with a body 1.6 wide, 4 long and 1 high, its bottom 0.2 above the wheel centres,
    // driven for some frames along a lane on flat ground along +x.
    CCar* drivenCarWithBody(int frames) {
        layGround(kCarFlat);
        const PATH* path = makePath("lane", {{0, 0, 0, 30}, {20, 0, 0, 30}, {40, 0, 0, 30}});
        // An ASSERT needs a function that returns void, so a null path is only recorded here and
        // is tested again before SetPath.
        EXPECT_NE(path, nullptr);
        CCar* car = groundCar();
        // The centre at 0.7 with a height of 1 puts the bottom at 0.2. The length of 4 lies along
        // the model's y axis, which points along +x on this lane, so the car reaches 2 m ahead of
        // its position and 0.8 m to each side.
        COLSHAPE_initBox(&carBody, VEC3{0.0f, 0.0f, 0.7f}, 1.6f, 4.0f, 1.0f, nullptr);
        carBody.orientation[0] = VEC3{1.0f, 0.0f, 0.0f};
        carBody.orientation[1] = VEC3{0.0f, 1.0f, 0.0f};
        carBody.orientation[2] = VEC3{0.0f, 0.0f, 1.0f};
        carShapes[0] = &carBody;
        // The model points at the fixture's own array and box, so two cars with bodies in one test
        // would share them. The primitives are built before the car moves, and the driving then
        // has to carry them along.
        car->model->primitives = carShapes;
        car->model->primitiveCount = 1;
        FURNITURE::BuildPrimitives(car);
        if (path != nullptr) car->SetPath(path->nameId, CAR_END_STOP);
        for (int frame = 0; frame < frames; ++frame) car->Update(1.0f / 30.0f);
        return car;
    }

    // The level goes first and the simulation world after it. A test that made no such world has
    // nothing more to destroy.
    void TearDown() override {
        CarLevel::TearDown();
        if (SIM_world != nullptr) SIM_destroy(SIM_world);
    }

    std::vector<std::unique_ptr<tree_test::BuiltTree>> grounds;
    CBoxPrimitive carBody;
    CPrimitive* carShapes[1] = {};
};

TEST_F(CarDriving, SpeedFactorTenAtThirtyFramesASecondIsLimitedToTheTopSpeed) {
    layGround(kCarFlat);
    const PATH* path = makePath("road", {{0, 0, 0, 20}, {20, 0, 0, 20}, {40, 0, 0, 20}, {60, 0, 0, 20}});
    ASSERT_NE(path, nullptr);
    CCar* car = groundCar();
    car->SetPath(path->nameId, CAR_END_STOP);
    ASSERT_EQ(car->path, path);
    const float start = car->pathPosition;
    car->Update(1.0f / 30.0f);
    EXPECT_EQ(car->speed, 30.0f);
    // 30 miles per hour is 13.41 m/s, so one frame moves the car 0.447 m along the path. Over the
    // radius of 0.3 this gives a wheel speed of about 44.7 radians a second.
    EXPECT_NEAR(car->pathPosition - start, 30.0f * 0.4470278f / 30.0f, 1e-5f);
    // The wheels spin at the ground speed over their radius, the back ones the other way.
    EXPECT_NEAR(car->partSpeed[CAR_PART_FRONT_RIGHT_WHEEL], 30.0f * 0.4470278f / kCarWheelRadius, 1e-4f);
    EXPECT_NEAR(car->partSpeed[CAR_PART_BACK_LEFT_WHEEL], -30.0f * 0.4470278f / kCarWheelRadius, 1e-4f);
    EXPECT_EQ(car->partSpeed[CAR_PART_FRONT_LEFT_WHEEL], 0.0f);
}

TEST_F(CarDriving, OnFlatGroundAndOnASlopeTheWheelsStayOnTheGroundAlongThePath) {
    struct Case {
        const char* name;
        float slope;
    } cases[] = {{"flat", kCarFlat}, {"ramp", kCarRamp}};
    for (const Case& c : cases) {
        layGround(c.slope);
        const std::string group = std::string("road_") + c.name;
        std::vector<VEC4> points;
        for (int i = 0; i < 5; ++i) {
            const float x = 20.0f * static_cast<float>(i);
            points.push_back(VEC4{x, 5.0f, c.slope * x, 30.0f});
        }
        const PATH* path = makePath(group, points);
        ASSERT_NE(path, nullptr);
        CCar* car = groundCar(c.name);
        car->SetPath(path->nameId, CAR_END_STOP);
        ASSERT_EQ(car->path, path);
        // At 0.447 m a frame, 120 frames cover about 54 m of the 80 m path. That passes the 40
        // asked for below and leaves the end unreached.
        for (int frame = 0; frame < 120 && car->path != nullptr; ++frame) {
            car->Update(1.0f / 30.0f);
            // Arriving clears the path, and headingError samples car->path, so the checks have to
            // stop here.
            if (car->path == nullptr) break;
            expectOnGround(car, c.slope, frame);
            EXPECT_LT(headingError(car), 5.0f * 0.017453292f) << c.name << " frame " << frame;
            EXPECT_NEAR(signedSteering(car), 0.0f, 1e-3f) << c.name << " frame " << frame;
        }
        EXPECT_GT(car->pathPosition, 40.0f) << c.name;
        EXPECT_EQ(car->cell, cell("ground")) << c.name;
    }
}

TEST_F(CarDriving, ACarAtSpeedHurtsThePersonAheadOfItAndNobodyOnceStopped) {
    layGround(kCarFlat);
    const PATH* path = makePath("street", {{0, 0, 0, 30}, {20, 0, 0, 30}, {40, 0, 0, 30}});
    ASSERT_NE(path, nullptr);
    CCar* car = groundCar();
    car->SetPath(path->nameId, CAR_END_STOP);
    CHARACTER ahead(nullptr, "ahead");
    CHARACTER behind(nullptr, "behind");
    for (CHARACTER* person : {&ahead, &behind}) person->maxHealth = person->health = 100.0f;
    // The places are relative to the car, so this has to run again after each drive. The one ahead
    // stands half a metre off the centre line and must still be hit.
    const auto standAround = [&]() {
        const VEC3 at = car->Position();
        ahead.positionCopy = VEC3{at.x + 3.0f, at.y + 0.5f, at.z};
        behind.positionCopy = VEC3{at.x - 3.0f, at.y, at.z};
    };
    // Parked, the car hurts nobody.
    standAround();
    CHARMOTION_onTouchCar(&ahead, car);
    EXPECT_EQ(ahead.health, 100.0f);
    car->Update(1.0f / 30.0f);
    ASSERT_GT(car->speed, 5.0f);
    standAround();
    CHARMOTION_onTouchCar(&ahead, car);
    CHARMOTION_onTouchCar(&behind, car);
    // One touch costs ten times the speed, and health is not held at 0: at speed 30 it goes from
    // 100 to -200.
    EXPECT_FLOAT_EQ(ahead.health, 100.0f - car->speed * 10.0f);
    EXPECT_EQ(behind.health, 100.0f);
    for (int frame = 0; frame < 300 && car->path != nullptr; ++frame) car->Update(1.0f / 30.0f);
    ASSERT_EQ(car->speed, 0.0f);
    // Health is filled up again so that a touch by the stopped car would show.
    ahead.health = 100.0f;
    standAround();
    CHARMOTION_onTouchCar(&ahead, car);
    EXPECT_EQ(ahead.health, 100.0f);
}

TEST_F(CarDriving, TheCarsShapesDriveWithItSoALineMeetsTheCarWhereItIs) {
    CCar* car = drivenCarWithBody(30);
    const VEC3 at = car->Position();
    // The body reaches 2 m behind the car's position, so beyond 5 m its tail is past x = 3 and the
    // line at x = 0 below has to miss. If the shapes had stayed at the start, that line would hit
    // them.
    ASSERT_GT(at.x, 5.0f);
    ASSERT_EQ(car->cell, cell("ground"));
    const float z = at.z + 0.7f;
    // Across the road where the car now is: its side; where it set off: nothing.
    ASSERT_TRUE(WORLD_queryContactsLine(&WORLD_query, 0, 0, VEC3{at.x, -10.0f, z}, VEC3{at.x, 10.0f, z}, car->cell,
                                        1u << CELL_ENTITY_CAR, 0.0f));
    EXPECT_EQ(WORLD_query.hitEntity, car);
    // The line comes from y = -10, so it meets the near side of a body 1.6 wide.
    EXPECT_NEAR(WORLD_query.hitPoint.y, -0.8f, 1e-3f);
    EXPECT_FALSE(WORLD_queryContactsLine(&WORLD_query, 0, 0, VEC3{0.0f, -10.0f, z}, VEC3{0.0f, 10.0f, z}, car->cell,
                                         1u << CELL_ENTITY_CAR, 0.0f));
}

TEST_F(CarDriving, APersonWalkingIntoADrivingCarIsHurtByItsSpeed) {
    ASSERT_NE(SIM_create(), nullptr);  // the motion step's colliders
    CCar* car = drivenCarWithBody(20);
    const VEC3 at = car->Position();
    ASSERT_GT(car->speed, 5.0f);

    // A person a few steps ahead of the car walks back into its bonnet.
    {
        // The inner block ends the person's life before TearDown takes the level and the
        // simulation world away.
        CHARACTER person(nullptr, "walker");
        person.maxHealth = person.health = 100.0f;
        CHARMOTION_setCharacterShapes(&person.body, new RIGIDBODY{});
        CELL_ENTITY::SetCell(&person, car->cell);
        const MATRIX identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        VEC3 step{at.x + 3.5f, 0.0f, at.z + 0.7f};
        VEC3 position = step;
        person.positionCopy = step;
        // The first call asks for no movement: it sets the body down at its starting place before
        // the steps begin.
        CHARMOTION_move(&person.body, &person, identity, &position);
        for (int frame = 0; frame < 20; ++frame) {
            // Each step asks for 0.1 m towards the car, and CHARMOTION_move writes the place
            // actually reached back into position. Without the car, 20 steps would lead from 3.5 m
            // ahead to 1.5 m, so ending beyond 2 m shows that the body blocked the way.
            position = VEC3{step.x - 0.1f, step.y, step.z};
            CHARMOTION_move(&person.body, &person, identity, &position);
            step = position;
            person.positionCopy = position;
        }
        EXPECT_GT(step.x, at.x + 2.0f);  // stopped at the bonnet
        EXPECT_LT(person.health, 100.0f);
        // The person may touch the car in several steps, each costing the same amount because the
        // car is not updated meanwhile. The loss therefore has to be a whole multiple of speed *
        // 10.
        EXPECT_EQ(std::fmod(100.0f - person.health, car->speed * 10.0f), 0.0f) << person.health;
    }
}

TEST_F(CarDriving, ThroughAnSBendTheFrontWheelsSteerIntoEachBend) {
    layGround(kCarFlat);
    const PATH* path = makePath(
        "bend", {{0, 0, 0, 30}, {20, 0, 0, 30}, {40, 20, 0, 30}, {60, 40, 0, 30}, {80, 40, 0, 30}, {100, 40, 0, 30}});
    ASSERT_NE(path, nullptr);
    CCar* car = groundCar();
    car->SetPath(path->nameId, CAR_END_STOP);
    int left = 0;
    int right = 0;
    int wrong = 0;
    // The path is about 117 m long, some 260 frames at 0.447 m each, so 600 is only a stop against
    // an endless loop. The arrived check at the end tells the two exits apart.
    for (int frame = 0; frame < 600 && car->path != nullptr; ++frame) {
        car->Update(1.0f / 30.0f);
        if (car->path == nullptr) break;
        expectOnGround(car, kCarFlat, frame);
        EXPECT_LT(headingError(car), 5.0f * 0.017453292f) << frame;
        // Which way the path bends a few metres on.
        VEC3 a;
        VEC3 b;
        VEC3 d;
        // Near the end the points ahead no longer exist, so there is no bend to compare with and
        // the frame is not counted.
        if (!CAR_samplePath(path, car->pathPosition + 1.3f, &a) ||
            !CAR_samplePath(path, car->pathPosition + 2.3f, &b) || !CAR_samplePath(path, car->pathPosition + 3.3f, &d))
            continue;
        // The cross product of two successive chords is positive for a left bend. With chords (1,
        // 0) and (0.9, 0.1) it is 1 * 0.1 - 0 * 0.9 = 0.1.
        const float bend = (b.x - a.x) * (d.y - b.y) - (b.y - a.y) * (d.x - b.x);
        const float steering = signedSteering(car);
        // Where the bend changes side the wheels (0.45 m ahead) may see it sooner than this does.
        if (std::fabs(bend) < 0.05f || std::fabs(steering) < 0.005f) continue;
        // The comparison adds 1 or 0. Both totals must pass 10 below, so steering that stays at
        // zero cannot pass merely by never being wrong.
        if (bend > 0.0f) left += steering > 0.0f;
        if (bend < 0.0f) right += steering < 0.0f;
        if ((bend > 0.0f) != (steering > 0.0f)) ++wrong;
    }
    EXPECT_GT(left, 10);
    EXPECT_GT(right, 10);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(car->arrived, 1u);
}

TEST_F(CarDriving, AtTheEndOfThePathEachEndModeEndsAsItSays) {
    layGround(kCarFlat);
    const PATH* path = makePath("short", {{0, 0, 0, 30}, {20, 0, 0, 30}});
    ASSERT_NE(path, nullptr);
    struct Case {
        int32_t mode;
        uint32_t visible;
        // A ground car loses its path in all five modes, also in mode 2, where a helicopter turns
        // back. The modes differ in whether the car stays visible and whether its deletion is
        // requested.
        bool deleted;
    } cases[] = {{0, 1, false}, {1, 1, false}, {2, 1, false}, {3, 0, true}, {4, 0, false}};
    for (const Case& c : cases) {
        CCar* car = groundCar(("car" + std::to_string(c.mode)).c_str());
        car->SetPath(path->nameId, c.mode);
        ASSERT_EQ(car->path, path);
        for (int frame = 0; frame < 300 && car->path != nullptr; ++frame) car->Update(1.0f / 30.0f);
        EXPECT_EQ(car->path, nullptr) << c.mode;
        EXPECT_EQ(car->arrived, 1u) << c.mode;
        EXPECT_EQ(car->speed, 0.0f) << c.mode;
        EXPECT_EQ(car->steeringAngle, 0.0f) << c.mode;
        EXPECT_EQ(car->partSpeed[CAR_PART_FRONT_RIGHT_WHEEL], 0.0f) << c.mode;
        EXPECT_EQ(car->visible, c.visible) << c.mode;
        // The flag is only a request: the car still exists and is updated once more below.
        EXPECT_EQ((car->flags & ENTITY_FLAG_DELETE_REQUESTED) != 0, c.deleted) << c.mode;
        // A stopped car stays where it stopped.
        const VEC3 at = car->Position();
        car->Update(1.0f / 30.0f);
        EXPECT_EQ(car->Position().x, at.x) << c.mode;
    }
}

TEST_F(CarDriving, PathsThatCannotBeFollowedAreRefused) {
    CCar* car = groundCar();
    car->SetPath(NAMEID("nowhere"), CAR_END_STOP);
    EXPECT_EQ(car->path, nullptr);
    PATH empty{};
    // With no samples, the search returns before it needs a point, so null is accepted here.
    EXPECT_EQ(CAR_nearestSample(&empty, nullptr), 0);
    VEC3 out{};
    EXPECT_EQ(CAR_samplePath(&empty, 0.0f, &out), 0);
    EXPECT_EQ(CAR_pathSpeed(&empty, 3.0f), 0.0f);
    // A wheel radius of 0 spins nothing rather than giving NaN.
    layGround(kCarFlat);
    const PATH* path = makePath("road", {{0, 0, 0, 30}, {20, 0, 0, 30}, {40, 0, 0, 30}});
    car->rig->frontWheelRadius = 0.0f;
    car->SetPath(path->nameId, CAR_END_STOP);
    car->Update(1.0f / 30.0f);
    EXPECT_EQ(car->partSpeed[CAR_PART_FRONT_RIGHT_WHEEL], 0.0f);
    EXPECT_TRUE(std::isfinite(FURNITURE_renderMatrix(car)[0].m[3][2]));
}

// A path built while its waypoints could not be found has no samples: a hidden car, ground or
// helicopter, put on it is shown where it stands and leaves its old path.
TEST_F(CarDriving, APathWithoutSamplesShowsTheCarWhereItIsWithoutAPath) {
    layGround(kCarFlat);
    makePath("road", {{0, 0, 0, 30}, {20, 0, 0, 30}, {40, 0, 0, 30}});
    makePath("stub", {{5, 5, 0, 30}, {9, 5, 0, 30}});
    const PATH* road = PATH::Find("road");
    PATH* stub = PATH::Find("stub");
    ASSERT_NE(road, nullptr);
    ASSERT_NE(stub, nullptr);
    // The pointer and the count are cleared together with the freeing, so nothing can walk or free
    // the old samples later.
    MEM_freeMemory(stub->samples);
    stub->samples = nullptr;
    stub->sampleCount = 0;
    CCar* car = groundCar();
    CCar* heli = makeCar("chopper", tools::sampleHelicopterIni());
    for (CCar* c : {car, heli}) {
        SCOPED_TRACE(c->helicopter ? "helicopter" : "ground car");
        c->SetPath(road->nameId, CAR_END_STOP);
        ASSERT_EQ(c->path, road);
        for (int frame = 0; frame < 10; ++frame) c->Update(1.0f / 30.0f);
        c->SetVisible(0);
        // Taken while the car is hidden, when it is parked CAR_HIDDEN_OFFSET away in x and y.
        // Being shown again takes the offset back off, which is why the checks below subtract it.
        const VEC3 at = c->Position();
        c->SetPath(stub->nameId, CAR_END_HIDE);
        EXPECT_EQ(c->path, nullptr);
        EXPECT_EQ(c->visible, 1u);
        EXPECT_EQ(c->flyingToPath, 0u);
        EXPECT_NEAR(c->Position().x, at.x - CAR_HIDDEN_OFFSET, 0.05f);
        EXPECT_NEAR(c->Position().y, at.y - CAR_HIDDEN_OFFSET, 0.05f);
    }
}

TEST_F(CarDriving, CatmullRomPassesThroughItsSamplesAndTheEndsAreStraight) {
    const PATH* path = makePath("curve", {{0, 0, 0, 10}, {20, 0, 0, 20}, {40, 20, 0, 30}});
    ASSERT_NE(path, nullptr);
    // At a whole-numbered position the curve must return the sample itself. The indices take in
    // the start, a place just past the control point where the path bends, and the last full
    // segment.
    for (int i : {0, 5, 21, path->sampleCount - 2}) {
        VEC3 at;
        ASSERT_EQ(CAR_samplePath(path, static_cast<float>(i), &at), 1) << i;
        EXPECT_NEAR(at.x, path->samples[i].position[0], 1e-4f) << i;
        EXPECT_NEAR(at.y, path->samples[i].position[1], 1e-4f) << i;
    }
    VEC3 at;
    EXPECT_EQ(CAR_samplePath(path, static_cast<float>(path->sampleCount - 1) + 0.5f, &at), 0);
    EXPECT_EQ(CAR_samplePath(path, -0.5f, &at), 0);
    // The point is both input and output: the search replaces it with the position of the sample
    // it found.
    VEC3 point{39.0f, 21.0f, 5.0f};
    EXPECT_EQ(CAR_nearestSample(path, &point), path->sampleCount - 1);
    EXPECT_EQ(point.x, path->samples[path->sampleCount - 1].position[0]);
    // Speeds are miles per hour at the control points, metres per second here.
    EXPECT_NEAR(CAR_pathSpeed(path, 0.0f), 10.0f * 0.4470278f, 1e-5f);
    // Sample 10 lies halfway along the first 20 m, between 10 and 20 miles per hour, so the speed
    // is 15 miles per hour, about 6.7 m/s.
    EXPECT_NEAR(CAR_pathSpeed(path, 10.0f), 15.0f * 0.4470278f, 1e-4f);
}

// --- Helicopters ------------------------------------------------------------------------------

using Helicopters = CarDriving;

TEST_F(Helicopters, BankGrowsFromFiveAndStopsAtTwentyDegrees) {
    const VEC3 east{1.0f, 0.0f, 0.0f};
    EXPECT_EQ(CAR_bankAngle(east, 4.9f), 0.0f);
    // Halfway between speeds 5 and 10 the bank is half of the 20 degrees: 10 degrees, or 0.1745
    // radians. At speed 30 it is still 20.
    EXPECT_NEAR(CAR_bankAngle(east, 7.5f), -0.17453295f, 1e-6f);
    EXPECT_NEAR(CAR_bankAngle(east, 10.0f), -0.34906587f, 1e-7f);
    EXPECT_NEAR(CAR_bankAngle(VEC3{0.0f, -1.0f, 0.0f}, 30.0f), -0.34906587f, 1e-7f);
}

TEST_F(Helicopters, FliesToANewPathFromWhereItIs) {
    const PATH* first = makePath("first", {{0, 0, 20, 20}, {40, 0, 20, 20}, {80, 0, 20, 20}});
    const PATH* second = makePath("second", {{0, 60, 30, 20}, {40, 60, 30, 20}, {80, 60, 30, 20}});
    // Looked up again now that both paths exist, so the comparison with heli->path uses the path
    // as currently registered.
    first = PATH::Find("first");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    CCar* heli = makeCar("chopper", tools::sampleHelicopterIni());
    heli->SetPath(first->nameId, CAR_END_STOP);
    ASSERT_EQ(heli->path, first);
    for (int i = 0; i < 30; ++i) heli->Update(1.0f / 30.0f);
    const float rotor = heli->partAngle[CAR_PART_MAIN_ROTOR];
    // 1000 degrees are about 17.45 radians. The angle is not wrapped at a full turn, so it can
    // also show further on that the rotor kept turning during the flight.
    EXPECT_GT(rotor, 17.0f);  // a second at 1000 degrees a second

    heli->SetPath(second->nameId, CAR_END_STOP);
    EXPECT_EQ(heli->path, second);
    EXPECT_EQ(heli->flyingToPath, 1u);
    int frames = 0;
    while (heli->flyingToPath && frames < 3000) {
        heli->Update(1.0f / 30.0f);
        ++frames;
    }
    EXPECT_EQ(heli->flyingToPath, 0u);
    const VEC3 at = heli->Position();
    // How far along x it joins depends on where it was when the path changed, so x is compared
    // with the chosen target; y and z are fixed by the second path.
    EXPECT_NEAR(at.x, heli->flyTarget.x, 1e-3f);
    EXPECT_NEAR(at.y, 60.0f, 1e-3f);
    EXPECT_NEAR(at.z, 30.0f, 1e-3f);
    EXPECT_GT(heli->partAngle[CAR_PART_MAIN_ROTOR], rotor);
}

TEST_F(Helicopters, AFlyTargetAtItsOwnPositionGivesRateTwiceTheSpeed) {
    const PATH* first = makePath("first", {{0, 0, 20, 20}, {40, 0, 20, 20}});
    const PATH* second = makePath("second", {{0, 50, 20, 20}, {40, 50, 20, 20}});
    first = PATH::Find("first");
    CCar* heli = makeCar("chopper", tools::sampleHelicopterIni());
    heli->SetPath(first->nameId, CAR_END_STOP);
    MATRIX& world = FURNITURE_renderMatrix(heli)[0];
    // Placing the helicopter exactly on sample 3 makes the nearest sample its own position and the
    // distance to fly 0. The blend rate must then be twice the speed, not the result of a division
    // by that distance.
    world.m[3][0] = second->samples[3].position[0];
    world.m[3][1] = second->samples[3].position[1];
    world.m[3][2] = second->samples[3].position[2];
    heli->SetPath(second->nameId, CAR_END_STOP);
    ASSERT_EQ(heli->flyingToPath, 1u);
    EXPECT_EQ(heli->pathPosition, 3.0f);
    EXPECT_EQ(heli->flyBlendRate, 2.0f * heli->speed);
}

TEST_F(Helicopters, OnModeTwoItTurnsBackAtSeventyTwoDegreesASecond) {
    const PATH* path = makePath("line", {{0, 0, 20, 20}, {20, 0, 20, 20}});
    CCar* heli = makeCar("chopper", tools::sampleHelicopterIni());
    heli->SetPath(path->nameId, CAR_END_TURN_BACK);
    int frames = 0;
    while (!heli->turning && frames < 600) {
        heli->Update(1.0f / 30.0f);
        ++frames;
    }
    ASSERT_EQ(heli->turning, 1u);
    EXPECT_EQ(heli->pathDirection, -1);
    EXPECT_EQ(heli->path, path);
    const float dt = 0.1f;
    VEC3 before = heli->travelDirection;
    heli->Update(dt);
    const float turned =
        std::acos(std::fmin(1.0f, before.x * heli->travelDirection.x + before.y * heli->travelDirection.y));
    // 72 degrees a second for 0.1 s is 7.2 degrees, about 0.126 radians. A half turn takes 2.5 s,
    // or 25 such updates, so the 40 in the next loop leave room.
    EXPECT_NEAR(turned, 72.0f * 0.017453292f * dt, 1e-4f);
    for (int i = 0; i < 40 && heli->turning; ++i) heli->Update(dt);
    EXPECT_EQ(heli->turning, 0u);
    // The direction is compared with the one from before the turn began, so this asks for a full
    // reversal.
    EXPECT_NEAR(heli->travelDirection.x, -before.x, 1e-3f);
    // Then it flies the path backwards.
    const float position = heli->pathPosition;
    heli->Update(dt);
    EXPECT_LT(heli->pathPosition, position);
}

TEST_F(Helicopters, HoveringItsSpeedFallsOneASecondAndItFacesADriverInRange) {
    CCar* heli = makeCar("chopper", tools::sampleHelicopterIni());
    heli->speed = 25.0f;
    heli->Update(0.5f);
    // 25 is cut to 10, and half a second at one a second then leaves 9.5.
    EXPECT_FLOAT_EQ(heli->speed, 9.5f);  // limited to 10 first
    heli->Update(0.5f);
    EXPECT_FLOAT_EQ(heli->speed, 9.0f);
    EXPECT_EQ(heli->facingLocked, 0u);  // no driver: nothing to face

    CCar* person = makeCar("person", carIni());
    FURNITURE_renderMatrix(person)[0].m[3][0] = 0.0f;
    FURNITURE_renderMatrix(person)[0].m[3][1] = 30.0f;
    // A second car object with the character type stands in for the driver, 30 m away along +y.
    // That is inside the range of 50 given here and outside the 10 set further down.
    person->CELL_ENTITY::type = CELL_ENTITY_CHARACTER;
    heli->SetDriver(person, 0, 50.0f);
    ASSERT_EQ(heli->driver, person);
    for (int i = 0; i < 25; ++i) heli->Update(0.1f);
    EXPECT_EQ(heli->facingLocked, 1u);
    EXPECT_NEAR(heli->travelDirection.x, 0.0f, 1e-5f);
    EXPECT_NEAR(heli->travelDirection.y, 1.0f, 1e-5f);
    // Out of range the blend falls and the lock goes.
    heli->driverRange = 10.0f;
    heli->Update(0.1f);
    EXPECT_EQ(heli->facingLocked, 0u);
    EXPECT_LT(heli->driverBlend, 1.0f);
}

}  // namespace

namespace {

using HelicopterEnds = CarDriving;

TEST_F(HelicopterEnds, EachEndModeEndsAsItSays) {
    const PATH* path = makePath("line", {{0, 0, 20, 20}, {20, 0, 20, 20}});
    ASSERT_NE(path, nullptr);
    struct Case {
        int32_t mode;
        bool keepsPath;
        uint32_t turning;
        uint32_t visible;
        bool deleted;
    } cases[] = {{0, false, 0, 1, false},
                 {1, true, 0, 1, false},
                 {2, true, 1, 1, false},
                 {3, false, 0, 0, true},
                 {4, false, 0, 0, false}};
    for (const Case& c : cases) {
        CCar* heli = makeCar("heli" + std::to_string(c.mode), tools::sampleHelicopterIni());
        heli->SetPath(path->nameId, c.mode);
        ASSERT_EQ(heli->path, path) << c.mode;
        // Mode 4 starts at the path's first sample.
        if (c.mode == CAR_END_HIDE) {
            EXPECT_EQ(heli->pathPosition, 0.0f);
        }
        // Modes 0, 3 and 4 leave the loop by losing the path and mode 2 by starting its turn. Mode
        // 1 does neither, so it runs all 600 frames, 20 seconds.
        for (int frame = 0; frame < 600 && heli->path != nullptr && !heli->turning; ++frame) heli->Update(1.0f / 30.0f);
        EXPECT_EQ(heli->path != nullptr, c.keepsPath) << c.mode;
        EXPECT_EQ(heli->turning, c.turning) << c.mode;
        EXPECT_EQ(heli->visible, c.visible) << c.mode;
        EXPECT_EQ((heli->flags & ENTITY_FLAG_DELETE_REQUESTED) != 0, c.deleted) << c.mode;
        if (c.mode == CAR_END_HIDE) {
            EXPECT_EQ(heli->speed, 0.0f);
        }
        if (!c.keepsPath) {
            EXPECT_EQ(heli->arrived, 1u) << c.mode;
        }
        if (c.mode == CAR_END_STAY) {
            // It keeps trying every frame and stays where it is.
            const VEC3 at = heli->Position();
            heli->Update(1.0f / 30.0f);
            heli->Update(1.0f / 30.0f);
            EXPECT_EQ(heli->path, path);
            EXPECT_NEAR(heli->Position().x, at.x, 1e-4f);
        }
    }
}

TEST_F(HelicopterEnds, HoveringItWobblesWithinEightDegreesAndSettlesBack) {
    CCar* heli = makeCar("chopper", tools::sampleHelicopterIni());
    float largest = 0.0f;
    bool fell = false;
    for (int frame = 0; frame < 300; ++frame) {
        heli->Update(1.0f / 30.0f);
        EXPECT_GE(heli->wobbleBlend, 0.0f);
        EXPECT_LE(heli->wobbleBlend, 1.0f);
        fell = fell || heli->wobbleRate < 0.0f;
        // The up axis of the model leans by the wobble only (no bank while hovering).
        const MATRIX& w = FURNITURE_renderMatrix(heli)[0];
        // The z part of the up axis is the cosine of the lean. The bounds below are about 2.9 and
        // 14.3 degrees: the first shows that it wobbles at all, the second that the turns stay
        // small.
        largest = std::fmax(largest, std::acos(std::fmin(1.0f, w.m[2][2])));
    }
    // A negative rate shows that the wobble also dies down again within the ten seconds, not just
    // that it builds up.
    EXPECT_TRUE(fell);
    EXPECT_GT(largest, 0.05f);
    EXPECT_LT(largest, 0.25f);  // three turns of at most 8 degrees each
}

}  // namespace
