#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "car_fixture.h"
#include "game/camera/camera.h"
#include "game/characters/character.h"
#include "game/entities/entity_manager.h"
#include "game/player/player_fixture.h"
#include "shown_pip_page.h"

namespace {

constexpr float kCarDeg = 0.017453292f;
// A seat hit is a furniture hit of 40 as bullets make them: scaled by the armoury's unit (1000 by
// default) and the type's toughness (1 for the test type's 0).
constexpr float kCarSeatHit = 40.0f / ((1000.0f - 0.1f) * 0.01f);

using CarParts = CarLevel;

TEST_F(CarParts, WheelNodesGiveTheDefaultGeometryAndMissingOnesTheFallback) {
    tools::CarIni ini = carIni();
    ini.frontWheelRadius = 0.0f;  // from the defaults
    CCar* car = makeCar("saloon", ini);
    ASSERT_NE(car->rig, nullptr);
    EXPECT_NEAR(car->rig->frontTrack, 1.6f, 1e-6f);
    EXPECT_NEAR(car->rig->backTrack, 1.6f, 1e-6f);
    EXPECT_NEAR(car->rig->wheelbase, 2.6f, 1e-6f);
    EXPECT_EQ(car->rig->frontWheelRadius, 0.25f);
    EXPECT_EQ(car->rig->backWheelRadius, 0.3f);
    EXPECT_EQ(car->helicopter, 0u);

    CCar* bare = makeCar("bare", ini, false);
    EXPECT_EQ(bare->rig->partNodes[CAR_PART_FRONT_RIGHT_WHEEL], nullptr);
    EXPECT_EQ(bare->rig->wheelbase, 2.5f);
    EXPECT_EQ(bare->rig->frontTrack, 1.5f);
    EXPECT_EQ(bare->rig->backTrack, 1.5f);
}

TEST_F(CarParts, ADoorAt720DegreesASecondPassesItsOpenAngleForOneFrameOnly) {
    for (float dt : {0.13f, 0.2f}) {
        CCar* car = makeCar("saloon", carIni());
        car->MovePart(CAR_PART_FRONT_RIGHT_DOOR, 720.0f, 0.0f);
        EXPECT_FLOAT_EQ(car->partSpeed[CAR_PART_FRONT_RIGHT_DOOR], 720.0f * kCarDeg);
        // The window follows its door from the start.
        EXPECT_EQ(car->partSpeed[CAR_PART_FRONT_RIGHT_WINDOW], car->partSpeed[CAR_PART_FRONT_RIGHT_DOOR]);
        car->StepParts(dt);
        EXPECT_GT(car->partAngle[CAR_PART_FRONT_RIGHT_DOOR], car->partOpenAngle[CAR_PART_FRONT_RIGHT_DOOR]) << dt;
        car->StepParts(dt);
        EXPECT_EQ(car->partAngle[CAR_PART_FRONT_RIGHT_DOOR], CAR_CLOSED_OPEN_ANGLE) << dt;
        EXPECT_EQ(car->partSpeed[CAR_PART_FRONT_RIGHT_DOOR], 0.0f) << dt;
        // Open: opening it again changes nothing; closing runs it back to 0 and stops there.
        car->MovePart(CAR_PART_FRONT_RIGHT_DOOR, 90.0f, 0.0f);
        EXPECT_EQ(car->partSpeed[CAR_PART_FRONT_RIGHT_DOOR], 0.0f);
        car->ClosePart(CAR_PART_FRONT_RIGHT_DOOR, 60.0f);
        for (int i = 0; i < 40; ++i) car->StepParts(dt);
        EXPECT_EQ(car->partAngle[CAR_PART_FRONT_RIGHT_DOOR], 0.0f);
        EXPECT_EQ(car->partSpeed[CAR_PART_FRONT_RIGHT_DOOR], 0.0f);
    }
}

TEST_F(CarParts, OpeningAnOpeningDoorOrAnUnknownNameChangesNothing) {
    CCar* car = makeCar("saloon", carIni());
    car->TogglePartByName(NAMEID("bonnet"), 1);
    EXPECT_FLOAT_EQ(car->partSpeed[CAR_PART_BONNET], 720.0f * kCarDeg);
    car->StepParts(0.05f);
    const float angle = car->partAngle[CAR_PART_BONNET];
    car->MovePart(CAR_PART_BONNET, 10.0f, 30.0f);
    EXPECT_FLOAT_EQ(car->partSpeed[CAR_PART_BONNET], 720.0f * kCarDeg);
    EXPECT_EQ(car->partOpenAngle[CAR_PART_BONNET], CAR_CLOSED_OPEN_ANGLE);
    // Closing it sends it back; opening a closing part turns it round again.
    car->TogglePartByName(NAMEID("BONNET"), 0);
    EXPECT_FLOAT_EQ(car->partSpeed[CAR_PART_BONNET], -60.0f * kCarDeg);
    car->TogglePartByName(NAMEID("bonnet"), 1);
    EXPECT_FLOAT_EQ(car->partSpeed[CAR_PART_BONNET], 720.0f * kCarDeg);

    float before[CAR_PART_COUNT];
    std::memcpy(before, car->partSpeed, sizeof before);
    car->TogglePartByName(NAMEID("sunroof"), 1);
    EXPECT_EQ(std::memcmp(before, car->partSpeed, sizeof before), 0);
    EXPECT_EQ(car->partAngle[CAR_PART_BONNET], angle);
}

TEST_F(CarParts, EachCarKeepsItsOwnBodyName) {
    CCar* first = makeCar("saloon", carIni());
    CCar* second = makeCar("van", carIni());
    EXPECT_STREQ(first->PartName(CAR_PART_BODY), "saloon");
    EXPECT_STREQ(second->PartName(CAR_PART_BODY), "van");
    first->TogglePartByName(NAMEID("saloon"), 1);
    second->TogglePartByName(NAMEID("saloon"), 1);
    EXPECT_GT(first->partSpeed[CAR_PART_BODY], 0.0f);
    EXPECT_EQ(second->partSpeed[CAR_PART_BODY], 0.0f);
    EXPECT_EQ(first->rig->partNodes[CAR_PART_BODY], node(first, "saloon"));
    EXPECT_EQ(second->rig->partNodes[CAR_PART_BODY], node(second, "van"));
}

// A damage stage gives the car a new model and destroys the old one a frame later: the relight
// that follows the swap finds every part node in the new model, so the parts drive what is drawn.
TEST_F(CarParts, AStageSwapsModelHasItsPartNodesFoundAgainWhenTheCarIsRelit) {
    CCar* car = makeCar("saloon", carIni());
    ASSERT_NE(car->rig, nullptr);
    LM_Instance* old = car->renderInstance;
    LM_Instance* swapped = LMINSTANCE_create(templates.back());
    const MATRIX world = *FURNITURE_renderMatrix(car);
    car->renderInstance = swapped;
    FURNITURE_setRenderMatrix(car, world);
    CAR_lightModel(car, 1);
    int found = 0;
    for (int32_t part = 0; part < CAR_PART_COUNT; ++part) {
        LM_Object* wanted = MODEL_findNode(car->PartName(part), swapped);
        EXPECT_EQ(car->rig->partNodes[part], wanted) << car->PartName(part);
        EXPECT_TRUE(wanted == nullptr || wanted != MODEL_findNode(car->PartName(part), old)) << car->PartName(part);
        found += wanted != nullptr ? 1 : 0;
    }
    EXPECT_GE(found, 5) << "the wheels and the body at least";
    car->SnapPart(CAR_PART_BONNET, 45.0f);
    LMINSTANCE_destroy(old);
}

TEST_F(CarParts, SnapTakesTheOpenAngleAndNodesTurnEachTheirOwnWay) {
    CCar* car = makeCar("saloon", carIni());
    car->SnapPart(CAR_PART_FRONT_RIGHT_DOOR, 0.0f);
    EXPECT_EQ(car->partAngle[CAR_PART_FRONT_RIGHT_DOOR], CAR_CLOSED_OPEN_ANGLE);
    car->SnapPart(CAR_PART_FRONT_LEFT_DOOR, 45.0f);
    EXPECT_FLOAT_EQ(car->partAngle[CAR_PART_FRONT_LEFT_DOOR], 45.0f * kCarDeg);
    car->SnapPart(CAR_PART_BOOT, 30.0f);
    car->ApplyPartNodes();
    const MATRIX& right = node(car, "front_right_door")->local;
    EXPECT_NEAR(right.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(right.m[0][1], 1.0f, 1e-6f);  // +90 degrees about Z
    const MATRIX& left = node(car, "front_left_door")->local;
    EXPECT_NEAR(left.m[0][1], -std::sin(45.0f * kCarDeg), 1e-6f);  // the left side opens the other way
    EXPECT_FLOAT_EQ(left.m[3][0], -0.9f);                          // the hinge stays where it is
    const MATRIX& boot = node(car, "boot")->local;
    EXPECT_NEAR(boot.m[1][2], -std::sin(30.0f * kCarDeg), 1e-6f);
    // The window copied its door when the door was snapped.
    EXPECT_EQ(car->partAngle[CAR_PART_FRONT_RIGHT_WINDOW], CAR_CLOSED_OPEN_ANGLE);
    EXPECT_NEAR(node(car, "front_right_window")->local.m[0][1], 1.0f, 1e-6f);
    // The body node takes the car's world matrix.
    const MATRIX& body = node(car, "saloon")->world;
    const MATRIX& world = *FURNITURE_renderMatrix(car);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(body.m[i / 4][i % 4], world.m[i / 4][i % 4]) << i;
}

TEST_F(CarParts, HelicopterDoorsSlideAndRotorsTurnForEver) {
    CCar* heli = makeCar("chopper", tools::sampleHelicopterIni());
    ASSERT_EQ(heli->helicopter, 1u);
    EXPECT_FLOAT_EQ(heli->partSpeed[CAR_PART_MAIN_ROTOR], 17.453293f);
    EXPECT_FLOAT_EQ(heli->partSpeed[CAR_PART_TAIL_ROTOR], 17.453293f);
    EXPECT_NE(heli->smokeEffect, nullptr);
    heli->TogglePartByName(NAMEID("front_right_door"), 1);
    EXPECT_FLOAT_EQ(heli->partSlideSpeed[CAR_PART_FRONT_RIGHT_DOOR], 0.2f);
    for (int i = 0; i < 60; ++i) heli->StepParts(0.1f);
    EXPECT_EQ(heli->partSlideFactor[CAR_PART_FRONT_RIGHT_DOOR], 1.0f);
    EXPECT_GT(heli->partAngle[CAR_PART_MAIN_ROTOR], 100.0f);
    heli->ApplyPartNodes();
    const MATRIX& door = node(heli, "front_right_door")->local;
    EXPECT_FLOAT_EQ(door.m[3][0], 0.9f);
    EXPECT_FLOAT_EQ(door.m[3][1], 0.6f + 0.7f);
    // A hinged open of a slid door is refused; closing slides it back.
    heli->TogglePartByName(NAMEID("front_right_door"), 0);
    EXPECT_FLOAT_EQ(heli->partSlideSpeed[CAR_PART_FRONT_RIGHT_DOOR], -0.4f);
}

// --- Life, seats and hits ---------------------------------------------------------------------

using CarEntity = CarLevel;

TEST_F(CarEntity, HidingTwiceMovesTheCarOnce) {
    CCar* car = makeCar("saloon", carIni());
    EXPECT_EQ(car->CELL_ENTITY::type, static_cast<uint32_t>(CELL_ENTITY_CAR));
    car->SetVisible(0);
    car->SetVisible(0);
    EXPECT_EQ(car->Position().x, CAR_HIDDEN_OFFSET);
    EXPECT_EQ(car->Position().z, CAR_HIDDEN_OFFSET);
    // The body placement follows the model.
    EXPECT_EQ(car->bodyPosition.x, CAR_HIDDEN_OFFSET);
    car->SetVisible(1);
    car->SetVisible(1);
    EXPECT_EQ(car->Position().x, 0.0f);
    EXPECT_EQ(car->bodyPosition.x, 0.0f);
}

TEST_F(CarEntity, HitsNearAnOpenDoorSeatDamageTheCarAndStopAt99) {
    FURNITURE_carSeats[0] = FURNITURE_SEAT{{0.4f, 0.3f, 0.5f}, {}, 1};
    FURNITURE_carSeats[4] = FURNITURE_SEAT{{0.0f, -1.0f, 0.5f}, {}, 1};
    CCar* car = makeCar("saloon", carIni());
    VEC3 seat;
    VEC3 up;
    ASSERT_EQ(car->GetSeatPosition(0, &seat, &up), 1);
    EXPECT_EQ(car->GetSeatPosition(1, &seat, &up), 0);
    car->GetSeatPosition(0, &seat, &up);
    const float hit[6] = {seat.x + 1.24f, seat.y, seat.z, -1.0f, 0.0f, 0.0f};
    struct Case {
        float doorDegrees;
        float damageBefore;
        float damageAfter;
    } cases[] = {{89.0f, 0.0f, 0.0f},
                 {90.0f, 0.0f, kCarSeatHit},
                 {90.0f, 99.0f, 99.0f},
                 {90.0f, 97.0f, 99.0f},
                 {90.0f, 50.0f, 50.0f + kCarSeatHit}};
    for (const Case& c : cases) {
        car->partAngle[CAR_PART_FRONT_RIGHT_DOOR] = c.doorDegrees * kCarDeg;
        car->damage = c.damageBefore;
        car->TakeHit(hit);
        EXPECT_FLOAT_EQ(car->damage, c.damageAfter) << c.doorDegrees << " " << c.damageBefore;
    }
    // Beyond 1.25 nothing counts; seat 4 never takes hits.
    car->damage = 0.0f;
    const float far[6] = {seat.x + 1.26f, seat.y, seat.z, 0.0f, 0.0f, 0.0f};
    car->TakeHit(far);
    ASSERT_EQ(car->GetSeatPosition(4, &seat, &up), 1);
    const float back[6] = {seat.x, seat.y, seat.z, 0.0f, 0.0f, 0.0f};
    car->partAngle[CAR_PART_BACK_RIGHT_DOOR] = CAR_CLOSED_OPEN_ANGLE;
    car->TakeHit(back);
    EXPECT_EQ(car->damage, 0.0f);
    EXPECT_EQ(effects_test::effectsPlaying(), 0);
}

// The sniper's camera as cameras.ini would make it, on a view of its own.
struct SniperCamera {
    explicit SniperCamera(bool withView = true) {
        if (withView) {
            view = VIEWPORT::Create("sniper", 0.0f, 0.0f, 1.0f, 1.0f, 0);
            VIEWPORT::SetRect(view, 40.0f, 30.0f, 200.0f, 150.0f);
        }
        CAMERA_SETTINGS settings{};
        std::strcpy(settings.name, "PIP_Sniper");
        settings.enable = 1;
        settings.viewport = view;
        camera = ENTITY_MANAGER_new<CAMERA>(CAMERA::Manager(), settings);
    }
    ~SniperCamera() {
        CAMERA::Destroy();
        VIEWPORT::DestroyAll();
    }
    VIEWPORT* view = nullptr;
    CAMERA* camera = nullptr;
};

TEST_F(CarEntity, ASeatHitWithTheSniperPictureShownShakesItsCameraAndBleeds) {
    FURNITURE_carSeats[1] = FURNITURE_SEAT{{-0.4f, 0.3f, 0.5f}, {}, 1};
    CCar* car = makeCar("saloon", carIni());
    SniperCamera sniper;
    ASSERT_NE(sniper.camera, nullptr);
    ASSERT_EQ(CAMERA::FindByName("PIP_Sniper"), sniper.camera);
    car->SnapPart(CAR_PART_FRONT_LEFT_DOOR, 0.0f);  // seat 1 goes with the front left door
    VEC3 seat;
    VEC3 up;
    car->GetSeatPosition(1, &seat, &up);
    const VEC3 direction{0.0f, 1.0f, 0.0f};
    auto shown = std::make_unique<ShownPipPage>();
    car->ApplyHit(&seat, &direction);
    EXPECT_FLOAT_EQ(car->damage, kCarSeatHit);
    CAMERA* camera = sniper.camera;
    EXPECT_NE(camera->cameraFlags & CAMERA_FLAG_SHAKING, 0u);
    EXPECT_EQ(camera->shakeRect[0], 40.0f);
    EXPECT_EQ(camera->shakeRect[3], 150.0f);
    EXPECT_EQ(camera->shakeIntensity, 0.5f);
    EXPECT_EQ(camera->shakeDuration, 1.0f);
    EXPECT_EQ(effects_test::effectsPlaying(), 1);
    // The blood of the hit effects, which has a system to lend.
    EXPECT_NE(static_cast<PARTICLESYS*>(ENTITY_MANAGER::First(PARTICLES_manager()))->slot, nullptr);

    // A second hit while it shakes keeps the rectangle it saved first.
    VIEWPORT::SetRect(sniper.view, 41.0f, 31.0f, 204.0f, 153.0f);
    car->ApplyHit(&seat, &direction);
    EXPECT_EQ(camera->shakeRect[0], 40.0f);

    // A pip showing no page, then no pips at all: the camera is left alone.
    camera->cameraFlags &= ~CAMERA_FLAG_SHAKING;
    PIPS_get()->current = nullptr;
    car->ApplyHit(&seat, &direction);
    EXPECT_EQ(camera->cameraFlags & CAMERA_FLAG_SHAKING, 0u);
    shown.reset();
    car->ApplyHit(&seat, &direction);
    EXPECT_EQ(camera->cameraFlags & CAMERA_FLAG_SHAKING, 0u);
}

// A sniper camera with no view to shake, or none at all, only lets the car take the damage.
TEST_F(CarEntity, ASeatHitWithoutASniperViewOnlyDamages) {
    FURNITURE_carSeats[1] = FURNITURE_SEAT{{-0.4f, 0.3f, 0.5f}, {}, 1};
    CCar* car = makeCar("saloon", carIni());
    car->SnapPart(CAR_PART_FRONT_LEFT_DOOR, 0.0f);
    VEC3 seat;
    VEC3 up;
    car->GetSeatPosition(1, &seat, &up);
    const VEC3 direction{0.0f, 1.0f, 0.0f};
    ShownPipPage shown;
    car->ApplyHit(&seat, &direction);  // no camera of that name
    EXPECT_FLOAT_EQ(car->damage, kCarSeatHit);
    SniperCamera viewless(false);
    ASSERT_NE(viewless.camera, nullptr);
    car->ApplyHit(&seat, &direction);
    EXPECT_EQ(viewless.camera->cameraFlags & CAMERA_FLAG_SHAKING, 0u);
    EXPECT_FLOAT_EQ(car->damage, 2.0f * kCarSeatHit);
}

TEST_F(CarEntity, CameraOffsetFollowsTheSeatBehindTheDriversIndex) {
    FURNITURE_carSeats[2] = FURNITURE_SEAT{{-0.4f, -0.6f, 0.5f}, {}, 1};
    CCar* car = makeCar("saloon", carIni());
    VEC3 offset;
    car->GetCameraOffset(&offset);
    EXPECT_EQ(offset.z, 0.8f);
    EXPECT_EQ(offset.x, 0.0f);
    CHARACTER other(nullptr, "driver");
    car->SetDriver(&other, 1, 50.0f);
    ASSERT_EQ(car->driver, &other);
    car->GetCameraOffset(&offset);
    // Seat 2's (-0.4, -0.6) in a car facing +x is (-0.6, 0.4) in the world.
    EXPECT_NEAR(offset.x, -0.6f, 1e-5f);
    EXPECT_NEAR(offset.y, 0.4f, 1e-5f);
    EXPECT_NEAR(offset.z, 1.3f, 1e-5f);
    // A dead driver is dropped, and the shown page's freeze bit goes with it (its other flags
    // stay).
    ShownPipPage shown(LAYPAGE_FROZEN | LAYPAGE_STOPPED);
    other.characterFlags |= CHARACTER_FLAG_DEAD;
    EXPECT_EQ(car->HasLiveDriver(), 0);
    EXPECT_EQ(shown.page.lay.flags, LAYPAGE_STOPPED);
    shown.page.lay.flags = LAYPAGE_FROZEN;
    car->SetDriver(&other, 0, 1.0f);
    EXPECT_EQ(car->driver, nullptr);
    EXPECT_EQ(shown.page.lay.flags, 0u);
    // A driver cleared away (the helicopter's change of path) lets the page go too.
    car->SetDriver(makeCar("bus", carIni()), 0, 1.0f);
    shown.page.lay.flags = LAYPAGE_FROZEN;
    car->ClearDriver();
    EXPECT_EQ(shown.page.lay.flags, 0u);
}

TEST_F(CarEntity, PlayerOneDrivesUntilItsHealthIsGone) {
    CCar* car = makeCar("saloon", carIni());
    PLAYER* player = playertest::makePlayer1();
    ASSERT_NE(player, nullptr);
    player->health = 0.5f;
    car->SetDriver(player, 0, 50.0f);
    ASSERT_EQ(car->driver, player);
    EXPECT_EQ(car->HasLiveDriver(), 1);
    player->health = 0.0f;
    EXPECT_EQ(car->HasLiveDriver(), 0);
    car->SetDriver(player, 0, 50.0f);
    EXPECT_EQ(car->driver, nullptr) << "a dead player is not taken on";
    PLAYER::DestroyAll();
}

TEST_F(CarEntity, LevelUnloadDestroysEveryCar) {
    makeCar("saloon", carIni());
    makeCar("van", carIni());
    ASSERT_NE(CCar::Manager(), nullptr);
    EXPECT_EQ(CCar::Manager()->count, 2);
    CCar::Unload();
    EXPECT_EQ(CCar::Manager(), nullptr);
    CCar::Init();
    EXPECT_EQ(CCar::Manager()->count, 0);
    EXPECT_NE(CAR_dustEffect(), nullptr);
}

}  // namespace
