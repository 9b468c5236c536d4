// The lighting pass of a frame: 200 lit models spread over a cell of 16 point lights, with 4
// temporary lights (muzzle flashes) about, two displaceable level lights, every model chosen
// its lights and written its four engine lights. The budget is 0.2 ms a frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_engine.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/characters/point_lights.h"
#include "game/effects/light_slots.h"
#include "game/effects/lights.h"
#include "game/entities/entity_manager.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"

namespace {

constexpr int kModels = 200;
constexpr int kPointLights = 16;
constexpr int kTemporaryLights = 4;

struct LitScene {
    std::unique_ptr<CELL> cell = std::make_unique<CELL>();
    LM_Instance* model = nullptr;
    std::vector<LM_Instance*> instances;
    std::vector<std::unique_ptr<LIGHTS_MODEL>> lit;

    LitScene() {
        LIGHTS_reset();
        ENTITY_MANAGER* pool = LIGHTS_createPointLightPool();
        cell->flags = CELL_FLAG_VISIBLE;
        for (int k = 0; k < 4; ++k) {
            LIGHTS_setSlot(k, {0.5f, 0.5f, 0.5f}, {0.3f * k, 1.0f, -1.0f}, k == 3 ? 1 : 0, 1.0f, 0.5f, 0.2f);
        }
        LIGHTS_setSlot(LIGHTS_SLOT_AMBIENT, {0.2f, 0.2f, 0.2f}, {0, 0, 1}, 0, 1.0f, 0.5f, 0.0f);
        LIGHTS_setSlot(LIGHTS_SLOT_POINT, {1.0f, 1.0f, 1.0f}, {0, 0, 1}, 0, 0.0f, 1.0f, 0.0f);
        LIGHTS_addDisplaceable(1);
        LIGHTS_addDisplaceable(2);
        // A 40 x 40 room: point lights on a 4 x 4 grid reaching 8 units, flashes among them.
        for (int i = 0; i < kPointLights; ++i) {
            POINTLIGHT* light = ENTITY_MANAGER_new<POINTLIGHT>(pool, "lamp:8");
            LIGHTS_initPointLight("lamp:8", {1.0f, 0.8f, 0.6f},
                                  {-15.0f + 10.0f * (i % 4), -15.0f + 10.0f * (i / 4), 3.0f}, light);
            CELL_ENTITY::AddToList(&cell->pointLights, light);
        }
        for (int i = 0; i < kTemporaryLights; ++i) {
            POINTLIGHT* flash = ENTITY_MANAGER_new<POINTLIGHT>(pool, "Flash");
            LIGHTS_placePointLight(flash, {1.0f, 0.8f, 0.4f}, {-12.0f + 8.0f * i, 4.0f * i - 6.0f, 1.0f}, 0.05f,
                                   1.0e6f);
        }
        model = LMINSTANCE_createTemplate(0);
        model->partCount = 1;
        LM_Object* part = LMOBJECT_createNode();
        part->sphere = VEC4{0.0f, 0.0f, 0.0f, 1.0f};
        part->ownerInstance = model;
        model->firstPart = part;
        for (int i = 0; i < kModels; ++i) {
            LM_Instance* instance = LMINSTANCE_create(model);
            LMINSTANCE_setPosition(instance, -19.0f + 2.7f * (i % 15), -19.0f + 2.9f * (i / 15), 0.0f);
            LMINSTANCE_updateWorld(instance);
            instances.push_back(instance);
            lit.push_back(std::make_unique<LIGHTS_MODEL>());
            LIGHTS_bindModel(lit.back().get(), instance, 1.0f);
        }
        LIGHTS_frameStep(1.0f / 60.0f);
    }

    ~LitScene() {
        lit.clear();
        for (LM_Instance* instance : instances) LMINSTANCE_destroy(instance);
        LMINSTANCE_destroy(model);
        LIGHTS_freePointLightPool();
    }

    void frame() {
        for (auto& m : lit) {
            // No camera passes here: the view test is left out as with several views.
            m->flags |= LIGHTS_MODEL_SHOW_NEXT;
            LIGHTS_lightModel(m.get(), cell.get(), nullptr, 0);
        }
    }
};

void BM_LightingFrame(benchmark::State& state) {
    if (!BENCH_openEngine()) {
        state.SkipWithError("the engine did not open");
        return;
    }
    LitScene scene;
    for (auto _ : state) {
        scene.frame();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kModels);
    state.counters["goal_ms"] = 0.2;
}
BENCHMARK(BM_LightingFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
