// Cars on a generated level: one large cell over the ground, the "CCar" manager, car files
// written by the tools' writer, a car model as a table of named nodes (wheels 1.6 apart across
// and 2.6 along, doors, windows, rotors), waypoint paths, and a ground the line test stand-in
// answers from.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../cells/cells_fixture.h"
#include "../characters/anim_db_support.h"
#include "../effects/effect_files.h"
#include "../furniture/furniture_engine_models.h"
#include "../nav/nav_sections.h"
#include "base/maths/matrix.h"
#include "base/text/name_hash.h"
#include "game/effects/hit_effects.h"
#include "game/effects/particles.h"
#include "game/furniture/furniture_model.h"
#include "game/furniture/furniture_type.h"
#include "game/nav/path.h"
#include "game/nav/waypoint.h"
#include "game/vehicles/car.h"
#include "lib/car_ini_writer.h"
#include "lib/ini_text_writer.h"

inline const char* const kCarGroundLevel = R"(
cell setup
cell ground centre=0,0,0 half=500,500,100
)";

struct CarModelNode {
    const char* name;
    VEC3 position;
};

// The nodes of the test car model in the model's frame (+y forward, +x right).
inline std::vector<CarModelNode> carModelNodes(bool withWheels = true) {
    std::vector<CarModelNode> nodes = {
        {"bonnet", {0.0f, 1.8f, 0.8f}},
        {"boot", {0.0f, -1.9f, 0.8f}},
        {"front_right_door", {0.9f, 0.6f, 0.6f}},
        {"back_right_door", {0.9f, -0.5f, 0.6f}},
        {"back_left_door", {-0.9f, -0.5f, 0.6f}},
        {"front_left_door", {-0.9f, 0.6f, 0.6f}},
        {"front_right_window", {0.9f, 0.6f, 1.0f}},
        {"extra_propel1", {0.0f, 0.0f, 2.0f}},
        {"extra_propel2", {0.0f, -4.0f, 1.5f}},
    };
    if (withWheels) {
        nodes.push_back({"front_right_wheel", {0.8f, 1.3f, 0.3f}});
        nodes.push_back({"back_right_wheel", {0.8f, -1.3f, 0.3f}});
        nodes.push_back({"back_left_wheel", {-0.8f, -1.3f, 0.3f}});
        nodes.push_back({"front_left_wheel", {-0.8f, 1.3f, 0.3f}});
    }
    return nodes;
}

class CarLevel : public CellsLevelFixture {
protected:
    void SetUp() override {
        CellsLevelFixture::SetUp();
        buildLevel(kCarGroundLevel);
        // Loading a car model fills the seat table: a test here sets the seats it wants alone.
        std::memset(FURNITURE_carSeats, 0, sizeof FURNITURE_carSeats);
        // The effects the cars name, loaded as start-up effects whenever a car asks.
        for (const char* effect : {"effects/cardust.pea", "Effects/m02/helismoke.pea", "effects/bodyblood.pea"}) {
            effects_test::plantEffectFile(dataRoot(), effect);
        }
        ASSERT_EQ(PARTICLES_init(nullptr), 1);
        PARTICLES_loadingGlobals = 1;
        HITFX_load();
        CCar::Init();
        std::memset(&carType, 0, sizeof carType);
        std::snprintf(carType.folder, sizeof carType.folder, "%s", "cars/");
        animdbtest::loadNames(dataRoot(), {"idle"});
        WAYPOINTS_load();
    }
    void TearDown() override {
        CCar::Unload();
        for (LM_Instance* model : templates) LMINSTANCE_destroy(model);
        templates.clear();
        PATH::FreeAll();
        WAYPOINTS::FreeAll();
        ANIMDB_shutdown();
        std::memset(FURNITURE_carSeats, 0, sizeof FURNITURE_carSeats);
        HITFX_unload();
        PARTICLES_loadingGlobals = 0;
        PARTICLES_shutdown();
        CellsLevelFixture::TearDown();
    }

    // A car of the named model (its car file written from ini) at the origin, facing +x.
    CCar* makeCar(const std::string& name, const tools::CarIni& ini, bool withWheels = true) {
        models.emplace_back(new FURNITURE_MODEL{});
        FURNITURE_MODEL* model = models.back().get();
        std::snprintf(model->name, sizeof model->name, "%s", name.c_str());
        model->type = &carType;
        writeHostFile("cars/" + name + ".ini", tools::writeCarIni(ini));
        CCar* car = CCar::NewInstance(name.c_str());
        EXPECT_NE(car, nullptr);
        car->type = &carType;
        car->model = model;
        car->CELL_ENTITY::type = CELL_ENTITY_CAR;
        std::vector<furntest::NamedNode> nodes;
        for (const CarModelNode& node : carModelNodes(withWheels)) nodes.emplace_back(node.name, node.position);
        nodes.emplace_back(name, VEC3{0.0f, 0.0f, 0.0f});
        templates.push_back(furntest::nodeTemplate(nodes));
        car->renderInstance = LMINSTANCE_create(templates.back());
        // Facing +x: the model's forward +y axis turned a quarter to the right.
        MATRIX facing;
        MAT_fromEuler(&facing, 0.0f, 0.0f, -1.5707964f);
        FURNITURE_setRenderMatrix(car, facing);
        car->Build();
        return car;
    }

    static tools::CarIni carIni(float speedFactor = 10.0f, float topSpeed = 30.0f) {
        tools::CarIni ini = tools::sampleCarIni();
        ini.accelSpeedFactor = speedFactor;
        ini.maxForwardSpeed = topSpeed;
        return ini;
    }

    static LM_Object* node(CCar* car, const char* name) { return MODEL_findNode(name, car->renderInstance); }

    // A path through waypoints (x, y, z, speed in miles per hour), 20 samples a segment.
    static PATH* makePath(const std::string& group, const std::vector<VEC4>& points) {
        tools::IniTextWriter ini;
        for (size_t i = 0; i < points.size(); ++i) {
            ini.section(group + "_" + std::to_string(i));
            ini.line("group", {group});
            ini.line("pos",
                     {tools::iniNumber(points[i].x), tools::iniNumber(points[i].y), tools::iniNumber(points[i].z)});
            ini.line("order", {tools::iniNumber(static_cast<float>(i + 1))});
            ini.line("velocity", {tools::iniNumber(points[i].w)});
        }
        const std::string text = ini.text();
        NAVTEST_feed<WAYPOINT_SECTION>(text, WAYPOINTS::ReadKey, [](WAYPOINT_SECTION* record, const std::string& name) {
            std::snprintf(record->name, sizeof(record->name), "%s", name.c_str());
            WAYPOINT* waypoint = WAYPOINTS::Allocate();
            ASSERT_NE(waypoint, nullptr);
            WAYPOINTS::Create(waypoint, record);
        });
        PATH::FreeAll();
        PATH::BuildAll();
        return PATH::Find(group.c_str());
    }

    FURNITURE_TYPE carType{};
    std::vector<std::unique_ptr<FURNITURE_MODEL>> models;
    // The cars' models, destroyed once the cars are.
    std::vector<LM_Instance*> templates;
};
