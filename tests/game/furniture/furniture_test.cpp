#include "game/furniture/furniture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "../entities/level_fixture.h"
#include "base/maths/matrix.h"
#include "base/sound/sound_test_support.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "collide/primitive.h"
#include "dynamics/sim_info.h"
#include "furniture_engine_models.h"
#include "game/audio/game_audio.h"
#include "game/audio/game_effects_support.h"
#include "game/cells/cell.h"
#include "game/cells/cellport_bin.h"
#include "game/core/constants.h"
#include "game/entities/entity_flags.h"
#include "game/entities/level_bin.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_global_entities.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_setup.h"
#include "game/furniture/data_blob.h"
#include "game/furniture/furniture_model.h"
#include "game/furniture/furniture_type.h"
#include "game/furniture/pickup.h"
#include "game/player/player_fixture.h"
#include "game/player/player_steps.h"
#include "game/player/slow_motion.h"
#include "game/vehicles/car.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/world_weapon.h"
#include "lib/car_ini_writer.h"
#include "lib/car_model_writer.h"
#include "lib/cellport_writer.h"
#include "lib/collis_ini_writer.h"
#include "lib/cpr_writer.h"
#include "lib/ini_text_writer.h"
#include "lib/ins_writer.h"
#include "lib/level_bin_writer.h"
#include "lib/lmd_writer.h"
#include "lm/database/lm_database.h"
#include "lm/database/lm_model_cache.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "physics/collision_material.h"

namespace {

tools::LevelBinType furnTestType(const std::string& name, uint32_t kind, int32_t stages,
                                 std::vector<float> thresholds = {}, const std::string& folder = "") {
    tools::LevelBinType type;
    type.name = name;
    type.kind = kind;
    type.stages = stages;
    type.thresholds = std::move(thresholds);
    type.folder = folder;
    return type;
}

// A level "places/test/t01" whose "furn" folder is "furn", with the types
// "default", "crate" (5 stages), "lamp" (folder "props"), "car" and "odd" (an
// unknown kind), and the collision materials loaded.
class FurnitureLevel : public WorldLevelFixture {
protected:
    void SetUp() override {
        WorldLevelFixture::SetUp();
        furntest::openModelCache();
        ENTITY_setFrame(1, 0.1f);
        writeHostFile("global/inis/collis.ini", tools::writeCollisIni({}));
        COLLISMATERIAL_load();
        tools::IniTextWriter level;
        level.section("FOLDERS");
        level.line("furn", {"furn"});
        writeHostFile("places/test/t01/setup.ini", level.text());
        types = {furnTestType("default", 1, 0), furnTestType("crate", 1, 5, {0, 10, 20, 30, 40}),
                 furnTestType("lamp", 6, 0, {}, "props"), furnTestType("odd", 9, 0)};
    }
    void TearDown() override {
        FURNITURE::Unload();
        if (setupMade) LEVEL::FreeSetup(&setup);
        LEVEL::SetCurrentSetup(nullptr);
        LEVEL::FreeLevelBin();
        furntest::closeModelCache();
        COLLISMATERIAL_free();
        LEVEL::ClearGlobalEntities();
        WorldLevelFixture::TearDown();
    }

    // Publishes level.bin and the set-up, then runs the furniture's level start.
    void startLevel() {
        tools::LevelBinDescription bin;
        bin.types = types;
        const std::vector<uint8_t> bytes = tools::writeLevelBin(bin);
        writeHostFile("places/test/t01/level.bin", std::string(bytes.begin(), bytes.end()));
        LEVEL::Select("places/test/t01", 1, LEVEL_MODE_FRONTEND_BACKGROUND);
        LEVEL_FLAGS.fetch_and(~LEVEL_FLAG_FRONTEND_BACKGROUND);
        ASSERT_EQ(LEVEL::ReadLevelBin(), 1);
        LEVEL::CreateSetup(&setup, LEVEL_SETUP_HANDLERS, LEVEL_SETUP_ENTRIES);
        setupMade = true;
        LEVEL::SetCurrentSetup(&setup);
        FURNITURE::Init();
    }

    void writeModel(const std::string& path, const tools::CprDescription* cpr = nullptr) {
        const size_t slash = path.rfind('/');
        writeHostFile(path + ".lmd", furntest::namedDatabaseBytes(path.substr(slash + 1)));
        if (cpr != nullptr) {
            const std::vector<uint8_t> bytes = tools::writeCpr(*cpr);
            writeHostFile(path + ".cpr", std::string(bytes.begin(), bytes.end()));
        }
    }

    // Makes one instance from a built record.
    FURNITURE* create(const std::string& name, const std::string& model, CELL* cell = nullptr,
                      VEC3 scale = {1.0f, 1.0f, 1.0f}, VEC3 angles = {0.0f, 0.0f, 0.0f}) {
        BLOB blob{};
        INSTANCE_buildBlob(&blob, scale, angles, VEC3{1.0f, 2.0f, 3.0f}, name.c_str(), model.c_str());
        FURNITURE* instance = FURNITURE::CreateInstance(cell, blob.data, INSTANCE_record(&blob, 0), nullptr);
        BLOB_free(&blob);
        return instance;
    }

    std::vector<tools::LevelBinType> types;
    LEVEL_SETUP setup{};
    bool setupMade = false;
};

TEST_F(FurnitureLevel, StageModelsAreFoundUpToTheFirstMissingFile) {
    writeModel("places/test/t01/furn/crate");
    writeModel("places/test/t01/furn/crate1");
    writeModel("places/test/t01/furn/crate2");
    writeModel("places/test/t01/furn/crate4");  // past the gap: never reached
    startLevel();
    FURNITURE* instance = create("crate01", "crate");
    ASSERT_NE(instance, nullptr);
    FURNITURE_TYPE* type = FURNTYPE_find(NAMEID("crate"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->stageCount, 3);
    EXPECT_EQ(type->models[0], FURNITURE_MODEL::Find("crate"));
    EXPECT_EQ(type->models[1], FURNITURE_MODEL::Find("crate1"));
    EXPECT_EQ(type->models[2], FURNITURE_MODEL::Find("crate2"));
    EXPECT_EQ(type->models[3], nullptr);
    EXPECT_EQ(FURNITURE_MODEL::Find("crate4"), nullptr);
    EXPECT_EQ(type->liveInstances, 1);
    EXPECT_EQ(instance->stage, 0);
    EXPECT_STREQ(instance->name, "crate01");
}

TEST_F(FurnitureLevel, FrontEndBackgroundLevelsLoadNoStageModels) {
    writeModel("places/test/t01/furn/crate");
    writeModel("places/test/t01/furn/crate1");
    startLevel();
    LEVEL_FLAGS.fetch_or(LEVEL_FLAG_FRONTEND_BACKGROUND);
    ASSERT_NE(create("crate01", "crate"), nullptr);
    EXPECT_EQ(FURNTYPE_find(NAMEID("crate"))->stageCount, 5);
    EXPECT_EQ(FURNITURE_MODEL::Find("crate1"), nullptr);
}

// What a character's inventory makes of furniture: a held prop named by a path, dropped as a
// free object, and the model of the weapon in its hand, placed at the owner's hand bone and
// deleted when the weapon is put away.
TEST_F(FurnitureLevel, AnInventoryHoldsItsPropAndHandModelsAsFurniture) {
    writeModel("places/test/t01/furn/helmet");
    writeModel("places/test/t01/furn/pistol");
    startLevel();
    const std::string armoury = "[gun pistol]\nmodel pistol\nclip_size 6\nclips 2\n";
    ARMOURY::Shutdown();
    ARMOURY::LoadText(armoury.data(), armoury.size());
    FURNITURE owner(nullptr, "holder");
    {
        INVENTORY inventory;
        inventory.AttachProp("chars\\props/helmet", &owner);
        FURNITURE* prop = inventory.prop;
        ASSERT_NE(prop, nullptr);
        EXPECT_EQ(prop->model, FURNITURE_MODEL::Find("helmet"));
        EXPECT_EQ(prop->owner, &owner);
        EXPECT_EQ(inventory.flags & INVENTORY_FLAG_PROP, INVENTORY_FLAG_PROP);
        inventory.AttachProp("pistol", &owner);  // one prop at a time
        EXPECT_EQ(inventory.prop, prop);
        inventory.DropProp(1.0f, 2.0f);
        EXPECT_EQ(inventory.prop, nullptr);
        EXPECT_EQ(inventory.flags & INVENTORY_FLAG_PROP, 0u);
        EXPECT_EQ(prop->owner, nullptr);

        ASSERT_EQ(inventory.AddWeapon(-1, NAMEID("pistol"), 1, 0, nullptr), 1);
        ASSERT_EQ(inventory.SelectSlot(0, 0), 1);
        FURNITURE* hand = inventory.handModels[0];
        ASSERT_NE(hand, nullptr);
        EXPECT_EQ(hand->model, FURNITURE_MODEL::Find("pistol"));
        INVENTORY_setBoneQuery([](ENTITY*, int32_t bone, MATRIX* out) {
            MAT_identity(out);
            out->m[3][0] = static_cast<float>(bone);
            return 1;
        });
        inventory.UpdateModels(0.1f, &owner);
        EXPECT_EQ(hand->owner, &owner);
        VEC3 at{};
        ASSERT_EQ(inventory.GetHandModelPosition(0, &at), 1);
        EXPECT_FLOAT_EQ(at.x, static_cast<float>(INVENTORY_BONE_HAND0));
        INVENTORY_setBoneQuery(nullptr);
        inventory.Holster(0);
        EXPECT_EQ(inventory.handModels[0], nullptr);
        EXPECT_NE(hand->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
        EXPECT_EQ(inventory.previous[0], 0);
    }
    ARMOURY::Shutdown();
}

TEST_F(FurnitureLevel, HashNameStartsInTheStageItsModelNameEndsIn) {
    writeModel("places/test/t01/furn/crate");
    writeModel("places/test/t01/furn/crate1");
    writeModel("places/test/t01/furn/crate2");
    startLevel();
    struct Case {
        const char* name;
        const char* model;
        bool made;
        const char* usedModel;
        int32_t stage;
        float damage;
    };
    const Case cases[] = {
        {"box#", "crate2", true, "crate2", 2, 20.0f},
        {"box#:7", "crate1", true, "crate1", 1, 10.0f},  // the name ends at ':'
        {"b#", "crate2", true, "crate2", 0, 0.0f},       // two characters: no rule
        {"box", "crate2", true, "crate2", 0, 0.0f},
        {"box#", "crate4", false, nullptr, 0, 0.0f},  // past the stages found
        {"box#", "crate9", false, nullptr, 0, 0.0f},
        {"box#", "crate0", false, nullptr, 0, 0.0f},  // 0 keeps the name whole: no such model
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        FURNITURE* instance = create(c.name, c.model);
        const std::string message = testing::internal::GetCapturedStderr();
        if (!c.made) {
            EXPECT_EQ(instance, nullptr) << c.name << " " << c.model;
            // The refusal names the level, the instance and the model it could not have.
            EXPECT_NE(message.find("places"), std::string::npos) << message;
            EXPECT_NE(message.find("'box#' is left out"), std::string::npos) << message;
            EXPECT_NE(message.find(std::string("'") + c.model + "'"), std::string::npos) << message;
            continue;
        }
        ASSERT_NE(instance, nullptr) << c.name << " " << c.model;
        EXPECT_EQ(instance->model, FURNITURE_MODEL::Find(c.usedModel)) << c.name << " " << c.model;
        EXPECT_EQ(instance->stage, c.stage) << c.name << " " << c.model;
        EXPECT_EQ(instance->damage, c.damage) << c.name << " " << c.model;
    }
}

TEST_F(FurnitureLevel, TypesFallBackToDefaultAndUnknownKindsAreRefused) {
    writeModel("places/test/t01/furn/stool");
    writeModel("places/test/t01/furn/odd");
    writeModel("props/lamp");  // the type folder counts from the data root
    types[2].pushExempt = true;
    startLevel();
    FURNITURE* stool = create("stool01", "stool");
    ASSERT_NE(stool, nullptr);
    EXPECT_EQ(stool->type, FURNTYPE_default());
    EXPECT_EQ(stool->CELL_ENTITY::type, 1u);
    EXPECT_EQ(stool->model->pushExempt, 0u);
    FURNITURE* lamp = create("lamp01", "lamp");
    ASSERT_NE(lamp, nullptr);  // found through the type's own folder
    EXPECT_EQ(lamp->CELL_ENTITY::type, 6u);
    EXPECT_NE(lamp->model->pushExempt, 0u) << "the type's push exemption reaches its models";

    testing::internal::CaptureStderr();
    EXPECT_EQ(create("odd01", "odd"), nullptr);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("no instances of kind 9"), std::string::npos) << message;
    EXPECT_EQ(create("ghost01", "ghost"), nullptr);  // no files: no model
    EXPECT_EQ(FURNITURE_MODEL::Find("ghost"), nullptr);
}

// A type's destruction, stage and last-stage sounds are found by the names level.bin gives
// it, in the banks the game audio loaded; a name the banks lack leaves that sound empty.
TEST_F(FurnitureLevel, TypesFindTheirSoundsByTheNamesLevelBinGives) {
    gameaudiotest::openGameEffects({"CREAK", "CRASH"});
    types[1].sounds[0] = tools::LevelBinSound{true, "GLOBAL_EFFECTS", "CRASH"};
    types[1].sounds[1] = tools::LevelBinSound{true, "GLOBAL_EFFECTS", "MISSING"};
    types[1].sounds[2] = tools::LevelBinSound{true, "NOBANK", "CREAK"};
    startLevel();
    const FURNITURE_TYPE* crate = FURNTYPE_find(NAMEID("crate"));
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->sounds[0].bank, AUDIO::GetBank(0));
    EXPECT_EQ(crate->sounds[0].sample, 1);
    EXPECT_EQ(crate->sounds[0].voice, -1);
    EXPECT_EQ(crate->sounds[1].bank, nullptr);
    EXPECT_EQ(crate->sounds[2].bank, nullptr);
    for (const GAMESOUND& sound : FURNTYPE_default()->sounds) EXPECT_EQ(sound.bank, nullptr);
    FURNITURE::Unload();
    AUDIO::UnloadBanks();
}

TEST_F(FurnitureLevel, TheCarKindMakesACarFromTheSampleModelWithItsSeatsAndCarFile) {
    const tools::CarModel model = tools::sampleHelicopterModel();
    types.push_back(furnTestType(model.name, 5, 0, {}, "cars/"));
    const std::vector<uint8_t> cpr = tools::writeCpr(tools::carModelCpr(model));
    // Without a device the engine reads no drawable parts: the model's name is enough here.
    writeHostFile("cars/helicopter.lmd", furntest::namedDatabaseBytes(model.name));
    writeHostFile("cars/helicopter.cpr", std::string(cpr.begin(), cpr.end()));
    writeHostFile("cars/helicopter.ini", tools::writeCarIni(model.ini));
    startLevel();
    EXPECT_EQ(create("heli00", "helicopter"), nullptr);  // no "CCar" manager before the level start
    CCar::Init();
    FURNITURE* made = create("heli01", "helicopter");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->CELL_ENTITY::type, 5u);
    EXPECT_EQ(made->manager, CCar::Manager());
    const CCar* car = static_cast<const CCar*>(made);
    ASSERT_NE(car->rig, nullptr);
    EXPECT_EQ(car->helicopter, 1u);
    EXPECT_EQ(car->rig->topSpeed, 60.0f);
    for (int seat = 0; seat < CAR_SEAT_COUNT; ++seat) {
        ASSERT_NE(car->seats[seat], nullptr) << seat;
        EXPECT_FLOAT_EQ(car->seats[seat]->position.x, model.seats[static_cast<size_t>(seat)].position.x) << seat;
        EXPECT_FLOAT_EQ(car->seats[seat]->position.z, model.seats[static_cast<size_t>(seat)].position.z) << seat;
    }
    CCar::Unload();
}

TEST_F(FurnitureLevel, AModelWithoutTypeOrDefaultIsRefused) {
    types = {furnTestType("crate", 1, 0)};
    writeModel("places/test/t01/furn/stool");
    startLevel();
    testing::internal::CaptureStderr();
    EXPECT_EQ(create("stool01", "stool"), nullptr);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("no default type"), std::string::npos) << message;
    EXPECT_EQ(FURNITURE_MODEL::Find("stool"), nullptr);
}

TEST_F(FurnitureLevel, ScaleNearOneIsOneAndAnglesAreReduced) {
    writeModel("places/test/t01/furn/crate");
    startLevel();
    FURNITURE* plain = create("a01", "crate", nullptr, {1.000001f, 1.0f, 0.999999f}, {370.0f, -10.0f, 0.0f});
    FURNITURE* turned = create("a02", "crate", nullptr, {2.0f, 1.0f, 1.0f}, {10.0f, -370.0f, 0.0f});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(plain->scale.x, 1.0f);
    EXPECT_EQ(plain->scale.z, 1.0f);
    EXPECT_EQ(plain->flags & FURNITURE_FLAG_SCALED, 0u);
    EXPECT_NE(turned->flags & FURNITURE_FLAG_SCALED, 0u);
    MATRIX expected;
    MAT_fromEuler(&expected, 10.0f * 3.14159265f / 180.0f, -10.0f * 3.14159265f / 180.0f, 0.0f);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(LMINSTANCE_getWorldMatrix(plain->renderInstance)->m[r][c], expected.m[r][c], 1e-5f) << r << c;
            // The scale of x applies to the first row only.
            EXPECT_NEAR(LMINSTANCE_getWorldMatrix(turned->renderInstance)->m[r][c],
                        expected.m[r][c] * (r == 0 ? 2.0f : 1.0f), 1e-5f);
        }
    }
    VEC3 position;
    plain->GetPosition(&position);
    EXPECT_EQ(position.z, 3.0f);
    // Drawn as an instance of the model's database, hidden until a visible cell switches its
    // model lighting on.
    EXPECT_EQ(plain->renderInstance->templateLink, FURNITURE_MODEL::Find("crate")->database->model);
    EXPECT_EQ(LMINSTANCE_isFlag1(plain->renderInstance), 0);
}

// A weapon drawn into a hand is made outside every cell, hidden; handed to an owner, it joins the
// owner's cell and is shown as that cell's entities are: drawn in an awake cell, not in a sleeping
// one, and placing it at the owner's bone again leaves that as it is.
TEST_F(FurnitureLevel, AModelMadeOutsideEveryCellIsShownOnceItJoinsItsOwnersAwakeCell) {
    writeModel("places/test/t01/furn/crate");
    startLevel();
    for (const bool awake : {true, false}) {
        CELL room{};
        room.flags = awake ? CELL_FLAG_AWAKE : 0u;
        FURNITURE* owner = create(awake ? "owner1" : "owner2", "crate");
        FURNITURE* held = create(awake ? "held1" : "held2", "crate");
        ASSERT_NE(owner, nullptr);
        ASSERT_NE(held, nullptr);
        CELL_ENTITY::SetCell(owner, &room);
        ASSERT_EQ(LMINSTANCE_isFlag1(held->renderInstance), 0);
        FURNITURE::SetOwner(held, owner, 1);
        EXPECT_EQ(held->cell, &room);
        EXPECT_EQ(LMINSTANCE_isFlag1(held->renderInstance) != 0, awake) << awake;
        MATRIX bone;
        MAT_identity(&bone);
        FURNITURE::PlaceAtOwnerBone(held, bone, VEC3{}, VEC3{});
        EXPECT_EQ(LMINSTANCE_isFlag1(held->renderInstance) != 0, awake) << awake;
        CELL_ENTITY::SetCell(held, nullptr);
        CELL_ENTITY::SetCell(owner, nullptr);
    }
}

// The model part of an update (the parts following the move, the relight) is timed in the
// counter the profiler slots hand over; an update that does nothing is not.
TEST_F(FurnitureLevel, TheModelPartOfAnUpdateIsTimedInTheModelCounter) {
    writeModel("places/test/t01/furn/crate");
    startLevel();
    FURNITURE* crate = create("timed", "crate");
    ASSERT_NE(crate, nullptr);
    PROFILE_COUNTER counter{};
    counter.flags = PROFILE_ENABLED;
    FURNITURE_setModelCounter(&counter);
    const struct {
        float dt;
        uint32_t calls;
    } cases[] = {{0.1f, 1}, {0.0f, 1}, {0.05f, 2}};
    for (const auto& c : cases) {
        crate->Update(c.dt);
        EXPECT_EQ(counter.totalCalls, c.calls) << c.dt;
        EXPECT_EQ(counter.depth, 0u);
    }
    FURNITURE_setModelCounter(nullptr);
    crate->Update(0.1f);
    EXPECT_EQ(counter.totalCalls, 2u);
}

TEST_F(FurnitureLevel, ModelPrimitivesSitAboutTheCogAndMarkersFillTheType) {
    tools::CprDescription cpr;
    tools::CprRecord box = tools::cprBox("body", 2.0f, 2.0f, 2.0f);
    box.position[2] = 1.0f;
    tools::CprRecord link = tools::cprMarker("gun:LINK", 1.0f, 2.0f, 3.0f);
    link.angles[2] = 450.0f;
    cpr.records = {box,
                   tools::cprSphere("knob", 0.5f),
                   tools::cprMarker("gun:cog", 0.0f, 0.0f, 1.0f),
                   link,
                   tools::cprMarker("gun:fire", 0.0f, 4.0f, 0.0f),
                   tools::cprMarker("gun:eject", 0.5f, 0.0f, 0.0f)};
    writeModel("places/test/t01/furn/crate", &cpr);
    startLevel();
    FURNITURE_TYPE* type = FURNTYPE_find(NAMEID("crate"));
    type->subKind = 2;
    type->stageCount = 0;
    FURNITURE* instance = create("gun01", "crate");
    ASSERT_NE(instance, nullptr);
    const FURNITURE_MODEL* model = instance->model;
    ASSERT_EQ(model->primitiveCount, 2);
    EXPECT_EQ(model->centreOffset.z, 1.0f);
    EXPECT_EQ(model->primitives[0]->position.z, 0.0f);
    EXPECT_EQ(model->primitives[1]->position.z, -1.0f);
    EXPECT_NE(model->bounds, nullptr);
    EXPECT_EQ(type->linkPosition.y, -2.0f);
    EXPECT_NEAR(type->linkAngles.z, -3.14159265f / 2.0f, 1e-5f);
    EXPECT_EQ(type->firePosition.y, 4.0f);
    EXPECT_EQ(type->ejectPosition.x, 0.5f);
    EXPECT_EQ(instance->subKind, 2u);
    EXPECT_EQ(instance->bodyPosition.z, 4.0f);  // record z 3 plus the pivot's 1
}

TEST_F(FurnitureLevel, BoundsHoldModelCapsulesWhereTheyLie) {
    tools::CprDescription cpr;
    cpr.records = {tools::cprCapsule("pole", 0.5f, 3.0f), tools::cprSphere("foot", 0.5f)};
    writeModel("places/test/t01/furn/crate", &cpr);
    startLevel();
    FURNTYPE_find(NAMEID("crate"))->stageCount = 0;
    FURNITURE* instance = create("pole01", "crate");
    ASSERT_NE(instance, nullptr);
    const CBoxPrimitive* bounds = instance->model->bounds;
    ASSERT_NE(bounds, nullptr);
    // The capsule runs from z 0 to 2 between its caps: the box spans -0.5 to 2.5.
    float reach = 0.0f;
    for (int row = 0; row < 3; ++row) {
        const float along = row == 0 ? bounds->halfExtents.x : row == 1 ? bounds->halfExtents.y : bounds->halfExtents.z;
        reach += std::fabs(bounds->orientation[row].z) * along;
    }
    EXPECT_NEAR(bounds->position.z, 1.0f, 0.1f);
    EXPECT_GE(bounds->position.z + reach, 2.5f);
    EXPECT_LE(bounds->position.z - reach, -0.5f);
}

// Each car model's seats replace the last car's: a model without collision primitives (no ".cpr")
// has none.
TEST_F(FurnitureLevel, CarModelsReadTheirSeats) {
    types.push_back(furnTestType("car", 5, 0, {}, "cars/van/"));
    types.push_back(furnTestType("bare", 5, 0, {}, "cars/bare/"));
    tools::CprDescription cpr;
    cpr.records = {tools::cprMarker("van:DRIVER", 1.0f, 0.0f, 0.0f), tools::cprMarker("van:passb", 0.0f, -1.0f, 0.0f)};
    writeModel("cars/van/car", &cpr);
    writeModel("cars/bare/bare");
    startLevel();
    FURNITURE_MODEL* model = FURNITURE_MODEL::New();
    ASSERT_EQ(FURNITURE_MODEL::Create(model, "car", "car"), 1);
    ASSERT_EQ(model->Load("car", BLOB_LOAD_FLAGS), 1);
    EXPECT_EQ(FURNITURE_carSeats[0].present, 1);
    EXPECT_EQ(FURNITURE_carSeats[0].position.x, 1.0f);
    EXPECT_EQ(FURNITURE_carSeats[4].present, 1);
    for (int seat = 1; seat < 4; ++seat) EXPECT_EQ(FURNITURE_carSeats[seat].present, 0) << seat;

    FURNITURE_MODEL* bare = FURNITURE_MODEL::New();
    ASSERT_EQ(FURNITURE_MODEL::Create(bare, "bare", "bare"), 1);
    ASSERT_EQ(bare->Load("bare", BLOB_LOAD_FLAGS), 1);  // its database alone makes it a model
    EXPECT_EQ(bare->primitiveCount, 0);
    for (int seat = 0; seat < FURNITURE_SEAT_COUNT; ++seat) EXPECT_EQ(FURNITURE_carSeats[seat].present, 0) << seat;
}

TEST_F(FurnitureLevel, DeletingAModelReleasesItsDatabase) {
    writeModel("places/test/t01/furn/crate");
    startLevel();
    ASSERT_NE(create("a01", "crate"), nullptr);
    ASSERT_NE(create("a02", "crate"), nullptr);
    EXPECT_EQ(LM_getDatabaseCount(), 1u);
    LM_Instance* source = FURNITURE_MODEL::Find("crate")->database->model;
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->instanceCount, 3);  // the model's reference and one per render instance
    // A purge while the model holds its database keeps it.
    LM_purgeDatabases();
    EXPECT_EQ(LM_getDatabaseCount(), 1u);
    FURNITURE::Unload();
    EXPECT_EQ(FURNITURE_MODEL::Count(), 0);
    EXPECT_EQ(source->instanceCount, 0);
    // Released to nothing: the level's purge takes it.
    LM_purgeDatabases();
    EXPECT_EQ(LM_getDatabaseCount(), 0u);
    EXPECT_EQ(FURNITURE::Manager(), nullptr);
}

// A section switch drops the models of types with no instance left, stage models included, and
// releases their databases to the cache's purge; a type still placed, or of sub-kind 2 (the
// armoury's), keeps its models; the next instance loads them again.
TEST_F(FurnitureLevel, ModelsOfTypesNoLongerPlacedAreReleased) {
    writeModel("places/test/t01/furn/crate");
    writeModel("places/test/t01/furn/crate1");
    writeModel("places/test/t01/furn/bench");
    writeModel("places/test/t01/furn/gun");
    types.push_back(furnTestType("bench", 1, 0));
    types.push_back(furnTestType("gun", 1, 0));
    startLevel();
    FURNITURE* crate = create("c01", "crate");
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(create("b01", "bench"), nullptr);
    FURNITURE* gun = create("g01", "gun");
    ASSERT_NE(gun, nullptr);
    FURNITURE_TYPE* crateType = FURNTYPE_find(NAMEID("crate"));
    FURNITURE_TYPE* gunType = FURNTYPE_find(NAMEID("gun"));
    gunType->subKind = 2;
    ASSERT_EQ(crateType->stageCount, 2);
    LM_Instance* crateModel = crateType->models[0]->database->model;
    crate->Delete(1);
    gun->Delete(1);
    EXPECT_EQ(crateType->liveInstances, 0);

    FURNTYPE_releaseModels();
    EXPECT_EQ(crateType->models[0], nullptr);
    EXPECT_EQ(crateType->models[1], nullptr);
    EXPECT_EQ(FURNITURE_MODEL::Find("crate"), nullptr);
    EXPECT_EQ(FURNITURE_MODEL::Find("crate1"), nullptr);
    EXPECT_EQ(crateModel->instanceCount, 0);
    EXPECT_NE(FURNITURE_MODEL::Find("bench"), nullptr);  // still placed
    EXPECT_NE(FURNITURE_MODEL::Find("gun"), nullptr);    // the armoury's
    LM_purgeDatabases();
    EXPECT_EQ(LM_getDatabaseCount(), 2u);  // the bench's and the gun's

    ASSERT_NE(create("c02", "crate"), nullptr);
    EXPECT_NE(crateType->models[0], nullptr);
    EXPECT_EQ(crateType->models[0], FURNITURE_MODEL::Find("crate"));
}

TEST_F(FurnitureLevel, InstanceFilesAreLoadedOnTheSceneLoaderThread) {
    writeModel("places/test/t01/furn/crate");
    writeModel("places/test/t01/furn/crate1");
    writeModel("places/test/t01/furn/crate2");
    const std::vector<uint8_t> ins = tools::writeIns({{"crate01", "crate", {0, 0, 0}, {1, 1, 1}, {0, 0, 0}},
                                                      {"crate02#", "crate2", {1, 0, 0}, {1, 1, 1}, {0, 0, 90}},
                                                      {"nothing", "ghost", {2, 0, 0}, {1, 1, 1}, {0, 0, 0}}});
    writeHostFile("places/test/t01/cells/hall.ins", std::string(ins.begin(), ins.end()));
    std::vector<uint8_t> bad = ins;
    bad[4] = 9;  // more records than the file holds
    writeHostFile("places/test/t01/cells/bad.ins", std::string(bad.begin(), bad.end()));
    startLevel();

    CELL hallCell{};
    CELL* hall = &hallCell;
    int32_t made = -1;
    std::thread loader([&] { made = FURNITURE::LoadInstances("places\\test\\t01\\cells\\hall", hall); });
    loader.join();
    EXPECT_EQ(made, 2);
    EXPECT_EQ(hall->furnitureCount, 2);
    EXPECT_EQ(hall->liveFurnitureCount, 2);
    EXPECT_EQ(hall->entities.count, 2);
    ENTITY* second = ENTITY_MANAGER::FindByName(FURNITURE::Manager(), "crate02#");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->flags & FURNITURE_FLAG_FROM_CELL_FILE, 0u);
    EXPECT_EQ(static_cast<FURNITURE*>(second)->stage, 2);

    // The main thread frees what the loader made; the cell's live count follows.
    second->Delete(1);
    EXPECT_EQ(hall->liveFurnitureCount, 1);
    EXPECT_EQ(hall->entities.count, 1);

    EXPECT_EQ(FURNITURE::LoadInstances("places/test/t01/cells/none", hall), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(FURNITURE::LoadInstances("places/test/t01/cells/bad", hall), 0);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("instance records run past the end"), std::string::npos) << message;
    // The instances leave the cell's list before the cell goes.
    FURNITURE::Unload();
}

TEST_F(FurnitureLevel, InitWritesTheSolverParameters) {
    SimInfo.timestep = 0.5f;
    SimInfo.implicit_force_to_constraint_error = 0;
    startLevel();
    EXPECT_EQ(SimInfo.timestep, 0.01f);
    EXPECT_EQ(SimInfo.implicit_force_to_constraint_error, 1);  // the integer 1
    EXPECT_EQ(SimInfo.max_NO_iterations_coeffecient, 8.0f);
    EXPECT_EQ(SimInfo.pair_diagonal_scale, 1.1f);
    ASSERT_NE(FURNITURE::Manager(), nullptr);
    EXPECT_GE(FURNITURE::Manager()->recordSize, FURNITURE_RECORD_SIZE);
}

TEST_F(FurnitureLevel, ADuplicateModelNameEndsTheProgram) {
    startLevel();
    EXPECT_EXIT(
        {
            FURNITURE_MODEL* first = FURNITURE_MODEL::New();
            FURNITURE_MODEL::Create(first, "crate", "crate");
            FURNITURE_MODEL* second = FURNITURE_MODEL::New();
            FURNITURE_MODEL::Create(second, "CRATE", "crate");
        },
        testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "Name clases with existing object name 'CRATE'");
}

// The player as the dispensers see it: an entity named "player1" where the test puts it.
class FurnTestPlayer : public ENTITY {
public:
    FurnTestPlayer(ENTITY_MANAGER* owner, const char* text) : ENTITY(owner, text, nullptr) {}
    void Update(float) override {}
    void GetPosition(VEC3* out) override { *out = position; }
    void GetSecondPosition(VEC3* out) override { *out = position; }
    VEC3 position{0.0f, 0.0f, 0.0f};
};

// Pickups "ammo" (back after 3 s), "apple" (used up) and the dispenser
// "disp01", which hands out "shells" with a lid that opens in 1 s.
class FurniturePickups : public FurnitureLevel {
protected:
    void SetUp() override {
        FurnitureLevel::SetUp();
        types.push_back(furnTestType("ammo", 7, 0));
        types.push_back(furnTestType("disp", 7, 0));
        types.push_back(furnTestType("shells", 7, 0));
        for (const char* model : {"ammo", "disp", "shells"}) writeModel(std::string("places/test/t01/furn/") + model);
        // The armoury's records: "disp01" a dispenser (a game box of type 2) of "shells".
        const std::string armoury =
            "[HealthBox ammo]\n[GameBox disp01]\ntype 2\ntime 1.0\npickup shells\n[HealthBox shells]\n"
            "Sample global_effects::chime\n"
            "[GameBox slowmo]\ntype 0\ntime 4\n[gun pistol]\nclip_size 6\nclips 2\nclass pistol\n"
            "[gun tripod]\nclip_size 50\nclips 1\nclass mounted\n";
        ARMOURY::Shutdown();
        ARMOURY::LoadText(armoury.data(), armoury.size());
        Pickup::SetItemModel(0, NAMEID("shells"), "shells");
        ENTITY_MANAGER::Create(&players, "Players", sizeof(FurnTestPlayer), 4, 4);
        player = ENTITY_MANAGER_new<FurnTestPlayer>(&players, "player1");
        startLevel();
    }
    void TearDown() override {
        ENTITY_MANAGER::Destroy(&players);
        ARMOURY::Shutdown();
        Pickup::ClearItemModels();
        FurnitureLevel::TearDown();
    }
    Pickup* pickup(const std::string& name, const std::string& model) {
        FURNITURE* made = create(name, model);
        EXPECT_NE(made, nullptr) << name;
        EXPECT_EQ(made != nullptr ? made->CELL_ENTITY::type : 0u, 7u);
        return static_cast<Pickup*>(made);
    }
    void placePlayer(Pickup* near, float distance) {
        VEC3 at;
        near->GetPosition(&at);
        player->position = VEC3{at.x + distance, at.y, at.z};
    }
    static void run(Pickup* p, float seconds, float dt = 0.05f) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt) p->Update(dt);
    }

    ENTITY_MANAGER players{};
    FurnTestPlayer* player = nullptr;
};

TEST_F(FurniturePickups, ATakenPickupHidesAndComesBackAfterItsSpawnTime) {
    Pickup* ammo = pickup("ammo", "ammo");
    ASSERT_NE(ammo, nullptr);
    EXPECT_EQ(ammo->manager, Pickup::Manager());
    ASSERT_NE(ammo->pickupType, nullptr);  // from the instance name
    ammo->spawnTime = 3.0f;
    EXPECT_EQ(FURNITURE_interact(ammo), 1);
    EXPECT_EQ(ammo->flags & (PICKUP_FLAG_TAKEN | ENTITY_FLAG_HIDDEN_FURNITURE),
              PICKUP_FLAG_TAKEN | ENTITY_FLAG_HIDDEN_FURNITURE);
    VEC3 position;
    ammo->GetPosition(&position);
    EXPECT_EQ(position.x, 100001.0f);
    EXPECT_EQ(LMINSTANCE_isFlag1(ammo->renderInstance), 0);
    // Its body went with it: what stands where the pickup stood is not in anyone's way.
    EXPECT_EQ(ammo->bodyPosition.x, 100001.0f);
    run(ammo, 2.9f);
    EXPECT_NE(ammo->flags & PICKUP_FLAG_TAKEN, 0u);
    run(ammo, 0.2f);
    EXPECT_EQ(ammo->flags & (PICKUP_FLAG_TAKEN | ENTITY_FLAG_HIDDEN_FURNITURE), 0u);
    ammo->GetPosition(&position);
    EXPECT_EQ(position.x, 1.0f);
    EXPECT_EQ(LMINSTANCE_isFlag1(ammo->renderInstance), 1);
    EXPECT_EQ(ammo->bodyPosition.x, 1.0f);
}

// The game starts with the item model table of its start-up pickup kinds: a dispenser of
// pistol rounds hands out an item of the kind's model, with the rounds' own box.
TEST_F(FurniturePickups, TheStartUpTableGivesADispensersItemItsKindsModel) {
    types.push_back(furnTestType("beretta disp", 7, 0));
    types.push_back(furnTestType("AMMO_BERETTA", 7, 0));
    for (const char* model : {"beretta disp", "AMMO_BERETTA"}) {
        writeModel(std::string("places/test/t01/furn/") + model);
    }
    const std::string armoury =
        "[GameBox disp02]\ntype 2\ntime 1.0\npickup \"ammo beretta\"\n[AmmoBox \"ammo beretta\"]\n";
    ARMOURY::Shutdown();
    ARMOURY::LoadText(armoury.data(), armoury.size());
    Pickup::ClearItemModels();
    FURNITURE::Unload();
    startLevel();
    Pickup* dispenser = pickup("disp02", "beretta disp");
    ASSERT_NE(dispenser, nullptr);
    Pickup::LoadItemModels();
    placePlayer(dispenser, 1.0f);
    dispenser->Update(0.05f);
    EXPECT_EQ(dispenser->dispenserState, PICKUP_OPENING);
    ENTITY* item = ENTITY_MANAGER::FindById(Pickup::Manager(), dispenser->lastItemId);
    ASSERT_NE(item, nullptr);
    auto* made = static_cast<Pickup*>(item);
    ASSERT_NE(made->model, nullptr);
    EXPECT_STREQ(made->model->name, "AMMO_BERETTA");
    EXPECT_EQ(made->pickupType, ARMOURY::FindBox(NAMEID("ammo beretta")));
}

// The player's pickup step over two health boxes at one spot in its cell: nothing while its
// health is full, then the first of the cell's list (a later one must be strictly nearer).
TEST_F(FurniturePickups, ThePlayerTakesTheFirstOfTwoEquallyNearHealthBoxesOnlyWhenHurt) {
    CONSTANTS.healthInitial = 100.0f;
    PLAYER* me = playertest::makePlayer1();
    Pickup* first = pickup("ammo", "ammo");
    Pickup* second = pickup("shells", "shells");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    CELL room{};
    CELL_ENTITY::SetCell(second, &room);
    CELL_ENTITY::SetCell(first, &room);  // the list's head
    PLAYER::SetPosition(1.3f, 2.0f, 3.0f, HEADING_NONE);
    CELL_ENTITY::SetCell(me, &room);
    me->health = 100.0f;
    PLAYER::CollectPickups(me);
    EXPECT_EQ(first->flags & (ENTITY_FLAG_DELETE_REQUESTED | PICKUP_FLAG_TAKEN), 0u) << "full health takes none";
    EXPECT_EQ(me->pickedUp, 0);
    me->health = 50.0f;
    PLAYER::CollectPickups(me);
    EXPECT_NE(first->flags & (ENTITY_FLAG_DELETE_REQUESTED | PICKUP_FLAG_TAKEN), 0u);
    EXPECT_EQ(second->flags & (ENTITY_FLAG_DELETE_REQUESTED | PICKUP_FLAG_TAKEN), 0u);
    EXPECT_EQ(me->lastPickupKind, 4);
    for (CELL_ENTITY* e :
         {static_cast<CELL_ENTITY*>(first), static_cast<CELL_ENTITY*>(second), static_cast<CELL_ENTITY*>(me)}) {
        CELL_ENTITY::SetCell(e, nullptr);
    }
    PLAYER::DestroyAll();
    CONSTANTS_reset();
}

// A box taken sounds its own sample: the one its armoury record names, else the reload click
// every box starts with.
TEST_F(FurniturePickups, ABoxTakenSoundsItsOwnSample) {
    static std::vector<std::string> s_steps;
    PLAYER_setStepObserver([](const char* step) { s_steps.emplace_back(step); });
    CONSTANTS.healthInitial = 100.0f;
    PLAYER* me = playertest::makePlayer1();
    CELL room{};
    const struct {
        const char* name;
        const char* sample;
    } cases[] = {{"ammo", "global_effects::reload"}, {"shells", "global_effects::chime"}};
    for (const auto& c : cases) {
        Pickup* box = pickup(c.name, c.name);
        ASSERT_NE(box, nullptr);
        CELL_ENTITY::SetCell(box, &room);
        PLAYER::SetPosition(1.3f, 2.0f, 3.0f, HEADING_NONE);
        CELL_ENTITY::SetCell(me, &room);
        me->health = 50.0f;
        s_steps.clear();
        PLAYER::CollectPickups(me);
        EXPECT_NE(box->flags & (ENTITY_FLAG_DELETE_REQUESTED | PICKUP_FLAG_TAKEN), 0u) << c.name;
        EXPECT_NE(std::find(s_steps.begin(), s_steps.end(), c.sample), s_steps.end()) << c.name;
        EXPECT_EQ(std::find(s_steps.begin(), s_steps.end(), "PICKUP"), s_steps.end()) << c.name;
        CELL_ENTITY::SetCell(box, nullptr);
    }
    CELL_ENTITY::SetCell(me, nullptr);
    PLAYER_setStepObserver(nullptr);
    PLAYER::DestroyAll();
    CONSTANTS_reset();
}

TEST_F(FurniturePickups, APickupWithoutSpawnTimeIsUsedUp) {
    Pickup* apple = pickup("apple", "ammo");
    ASSERT_NE(apple, nullptr);
    EXPECT_EQ(apple->pickupType, nullptr);  // no record of that name: still a pickup
    EXPECT_EQ(FURNITURE_interact(apple), 1);
    EXPECT_NE(apple->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    EXPECT_EQ(apple->flags & PICKUP_FLAG_TAKEN, 0u);
}

TEST_F(FurniturePickups, TheDispenserCyclesAndKeepsOneItemOut) {
    Pickup* dispenser = pickup("disp01", "disp");
    ASSERT_NE(dispenser, nullptr);
    ASSERT_NE(dispenser->flags & PICKUP_FLAG_DISPENSER, 0u);
    EXPECT_EQ(dispenser->timer, 2.0f);
    // A model with a lid node in place of the test's model that has none.
    LM_Instance* lidded = furntest::nodeTemplate({{"body", {}}, {"ammo_lid", {0.0f, 0.2f, 0.5f}}});
    const MATRIX at = *FURNITURE_renderMatrix(dispenser);
    FURNITURE_showInWorld(dispenser->renderInstance, 0);
    LMINSTANCE_destroy(dispenser->renderInstance);
    dispenser->renderInstance = LMINSTANCE_create(lidded);
    FURNITURE_setRenderMatrix(dispenser, at);
    const LM_Object* body = LMINSTANCE_findNode(dispenser->renderInstance, NAMEID("body"));
    const LM_Object* lid = LMINSTANCE_findNode(dispenser->renderInstance, NAMEID("ammo_lid"));
    ASSERT_NE(lid, nullptr);
    const auto turn = [](const LM_Object* node) { return std::atan2(node->local.m[1][2], node->local.m[1][1]); };

    placePlayer(dispenser, 3.0f);
    run(dispenser, 1.0f);
    EXPECT_EQ(dispenser->dispenserState, PICKUP_CLOSED);  // nobody near
    placePlayer(dispenser, 1.5f);
    dispenser->Update(0.05f);
    EXPECT_EQ(dispenser->dispenserState, PICKUP_OPENING);  // the first item at once
    ENTITY* item = ENTITY_MANAGER::FindById(Pickup::Manager(), dispenser->lastItemId);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(static_cast<Pickup*>(item)->pickupType, ARMOURY::FindBox(NAMEID("shells")));
    VEC3 itemAt;
    item->GetPosition(&itemAt);
    EXPECT_FLOAT_EQ(itemAt.z, 3.3f);  // raised by 0.3 x the dispenser's z scale

    run(dispenser, 1.1f);
    EXPECT_EQ(dispenser->dispenserState, PICKUP_OPEN);
    EXPECT_NEAR(turn(lid), -1.5707964f, 1e-5f);
    EXPECT_EQ(turn(body), 0.0f);
    EXPECT_FLOAT_EQ(lid->local.m[3][2], 0.5f);  // turned where it sits
    // The lid's world matrix follows its pose below the dispenser's.
    EXPECT_NEAR(lid->world.m[3][2], at.m[3][2] + 0.5f, 1e-5f);
    placePlayer(dispenser, 2.4f);
    run(dispenser, 0.5f);
    EXPECT_EQ(dispenser->dispenserState, PICKUP_OPEN);
    placePlayer(dispenser, 2.6f);
    dispenser->Update(0.05f);
    EXPECT_EQ(dispenser->dispenserState, PICKUP_CLOSING);
    run(dispenser, 1.1f);
    EXPECT_EQ(dispenser->dispenserState, PICKUP_CLOSED);
    EXPECT_NEAR(turn(lid), 0.0f, 1e-5f);

    // Closed again: the old item goes, and two seconds pass before the next.
    placePlayer(dispenser, 1.0f);
    dispenser->Update(0.05f);
    EXPECT_NE(item->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    EXPECT_EQ(dispenser->lastItemId, 0u);
    run(dispenser, 1.8f);
    EXPECT_EQ(dispenser->dispenserState, PICKUP_CLOSED);
    run(dispenser, 0.3f);
    EXPECT_EQ(dispenser->dispenserState, PICKUP_OPENING);
    EXPECT_NE(dispenser->lastItemId, 0u);
    EXPECT_EQ(dispenser->spawnCounter, 2u);
    // The template outlives the instances made from it.
    FURNITURE::Unload();
    LMINSTANCE_destroy(lidded);
}

TEST_F(FurniturePickups, UsingAClosedDispenserOpensItWithoutLidNode) {
    Pickup* dispenser = pickup("disp01", "disp");
    ASSERT_NE(dispenser, nullptr);
    placePlayer(dispenser, 0.5f);
    EXPECT_EQ(FURNITURE_interact(dispenser), 0);  // not taken: the lid opens
    EXPECT_EQ(dispenser->dispenserState, PICKUP_OPENING);
    EXPECT_EQ(dispenser->timer, 0.0f);
    EXPECT_EQ(dispenser->lastItemId, 0u);
    run(dispenser, 1.2f);
    EXPECT_EQ(dispenser->dispenserState, PICKUP_OPEN);
    EXPECT_EQ(dispenser->lid, nullptr);
}

// A dispenser on a low room's floor close under its ceiling: the item it raises above itself
// stands in the room above, and is made there, not in the dispenser's own room.
TEST_F(FurniturePickups, ADispensersItemIsMadeInTheCellThatHoldsItsRaisedPoint) {
    tools::CellportDescription rooms;
    std::string error;
    ASSERT_TRUE(tools::parseCellportDescription(
        "cell low centre=1,2,1.6 half=5,5,1.6\ncell high centre=1,2,4.1 half=5,5,0.9\n", &rooms, &error))
        << error;
    const std::vector<uint8_t> bytes = tools::writeCellport(rooms);
    writeHostFile("places/test/t01/cells/CELLPORT.BIN", std::string(bytes.begin(), bytes.end()));
    for (const char* name : {"low", "high"}) writeHostFile(std::string("places/test/t01/cells/") + name + ".wcd", "");
    CELLBIN bin;
    ASSERT_EQ(CELLBIN_load(&bin, "places/test/t01/cells/CELLPORT.BIN"), 1);
    CELL::BeginLevel();
    CELL::SetupCells(&bin, 0);
    CELL* low = CELL::FindByName(STRING_hashNoCase(0, "low"));
    CELL* high = CELL::FindByName(STRING_hashNoCase(0, "high"));
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);

    FURNITURE* made = create("disp01", "disp", low);  // at z 3, the item at 3.3
    ASSERT_NE(made, nullptr);
    auto* dispenser = static_cast<Pickup*>(made);
    EXPECT_EQ(dispenser->cell, low);
    placePlayer(dispenser, 1.5f);
    dispenser->Update(0.05f);
    ENTITY* item = ENTITY_MANAGER::FindById(Pickup::Manager(), dispenser->lastItemId);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(static_cast<Pickup*>(item)->cell, high);
    FURNITURE::Unload();
    CELL::EndLevel();
    CELLBIN_free(&bin);
}

// The slow-motion game box: seen, it waits for the pickup press; the press is spent while slow
// motion is asked for already, and otherwise starts it for the box's time, standing a crouched
// player up and using the box.
TEST_F(FurniturePickups, ASlowMotionBoxWaitsForThePressAndAFreeSlowMotion) {
    PLAYER* me = playertest::makePlayer1();
    Pickup* box = pickup("slowmo", "ammo");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->pickupType, nullptr);
    CELL room{};
    CELL_ENTITY::SetCell(box, &room);
    VEC3 at{};
    box->GetPosition(&at);
    PLAYER::SetPosition(at.x + 0.3f, at.y, at.z, HEADING_NONE);
    CELL_ENTITY::SetCell(me, &room);
    PLAYER::CollectPickups(me);
    EXPECT_EQ(me->lastPickupKind, 7) << "seen";
    EXPECT_FALSE(SLOWMOTION::IsRunning(&me->slowMotion));
    EXPECT_EQ(box->flags & PICKUP_FLAG_TAKEN, 0u);

    me->boxLatch = 1;
    me->slowMotion.requested = 1;
    PLAYER::CollectPickups(me);
    EXPECT_EQ(me->boxLatch, 0) << "the press is spent";
    EXPECT_FALSE(SLOWMOTION::IsRunning(&me->slowMotion));
    EXPECT_EQ(box->flags & PICKUP_FLAG_TAKEN, 0u);

    me->slowMotion.requested = 0;
    me->boxLatch = 1;
    me->crouched = 1;
    PLAYER::CollectPickups(me);
    EXPECT_TRUE(SLOWMOTION::IsRunning(&me->slowMotion));
    EXPECT_FLOAT_EQ(me->slowMotion.duration, 4.0f);
    EXPECT_EQ(me->crouched, 0);
    EXPECT_NE(box->flags & (PICKUP_FLAG_TAKEN | ENTITY_FLAG_DELETE_REQUESTED), 0u);
    SLOWMOTION::Reset(&me->slowMotion);
    CELL_ENTITY::SetCell(box, nullptr);
    CELL_ENTITY::SetCell(me, nullptr);
    PLAYER::DestroyAll();
}

// Loose weapons in the player's cell: one held by someone is no candidate; of the others the
// nearest is taken, a far one only over a clear line from the next body bone. A gun on its stand
// is reached without the line and offered to the use press.
TEST_F(FurniturePickups, ThePickupStepHandsTheNearestLooseWeaponOver) {
    PLAYER* me = playertest::makePlayer1();
    CELL room{};
    PLAYER::SetPosition(0.0f, 0.0f, 0.0f, HEADING_NONE);
    CELL_ENTITY::SetCell(me, &room);
    FURNITURE held(nullptr, "held"), farther(nullptr, "farther"), loose(nullptr, "loose"), stand(nullptr, "stand");
    auto lay = [&](FURNITURE& item, const char* type, float x, int32_t rounds) {
        WORLDWEAPON_set(&item, ARMOURY::FindType(NAMEID(type)), rounds);
        item.bodyPosition = VEC3{x, 0.0f, 0.0f};
        CELL_ENTITY::SetCell(&item, &room);
    };
    lay(held, "pistol", 0.1f, 6);
    held.owner = &held;
    lay(farther, "pistol", 0.85f, 6);
    lay(loose, "pistol", 0.8f, 9);
    PLAYER::CollectPickups(me);
    EXPECT_NE(loose.flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    EXPECT_EQ(farther.flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    EXPECT_EQ(held.flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    EXPECT_EQ(me->pickupBoneTurn[1], 1) << "one line, from the first bone: the next starts at the second";
    const WeaponInstance* pistol = me->inventory->GetWeapon(NAMEID("pistol"));
    ASSERT_NE(pistol, nullptr);
    EXPECT_EQ(WORLDWEAPON_roundsOf(pistol), 9);

    lay(stand, "tripod", 0.8f, 50);
    PLAYER::CollectPickups(me);
    EXPECT_EQ(me->pickupBoneTurn[1], 1) << "no line to a gun on its stand";
    EXPECT_EQ(me->nearEntity, &stand);
    EXPECT_EQ(me->takeOffer, 1);
    EXPECT_EQ(me->stateWord, PLAYER_STATE_NORMAL) << "manned only with the use press";
    for (FURNITURE* item : {&held, &farther, &loose, &stand}) CELL_ENTITY::SetCell(item, nullptr);
    CELL_ENTITY::SetCell(me, nullptr);
    PLAYER::DestroyAll();
}

// What a weapon lying in the world is: dropped from an inventory it carries the weapon's rounds
// and belongs to no one; a level's instance of a weapon model is that weapon, fresh.
TEST_F(FurnitureLevel, DroppedAndPlacedWeaponsLieInTheWorldWithTheirRounds) {
    writeModel("places/test/t01/furn/pistol");
    startLevel();
    const std::string armoury = "[gun pistol]\nmodel pistol\nclip_size 6\nclips 2\n";
    ARMOURY::Shutdown();
    ARMOURY::LoadText(armoury.data(), armoury.size());
    ARMOURY::LoadWeaponModels();
    FURNITURE owner(nullptr, "holder");
    INVENTORY inventory;
    ASSERT_EQ(inventory.AddWeapon(-1, NAMEID("pistol"), 0, 10, nullptr), 1);
    ASSERT_EQ(inventory.SelectSlot(1, 0), 1);
    FURNITURE* dropped = inventory.DropWeapon(0, 1, &owner);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(inventory.GetSlot(0), nullptr);
    int32_t rounds = 0;
    const WeaponType* type = WORLDWEAPON_type(dropped, &rounds);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->id, NAMEID("pistol"));
    EXPECT_EQ(rounds, 10) << "its clip and reserve";

    FURNITURE* placed = create("pistol01", "pistol");
    ASSERT_NE(placed, nullptr);
    type = WORLDWEAPON_type(placed, &rounds);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->id, NAMEID("pistol")) << "the type of its model";
    EXPECT_EQ(rounds, 2 * 6 + 6) << "its clips and a full one";
    placed->owner = &owner;
    EXPECT_EQ(WORLDWEAPON_type(placed, &rounds), nullptr) << "held by someone";
    placed->owner = nullptr;
    ARMOURY::Shutdown();
}

}  // namespace
