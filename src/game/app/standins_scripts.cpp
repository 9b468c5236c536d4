// Stand-ins for triggers, timers, cutscenes, the game camera, whether a movie
// plays and screenshot capture; the triggers and script command lists objectives use.
#include <algorithm>
#include <cstdio>

#include "base/memory/memory_pool.h"
#include "base/text/ini_file.h"
#include "game/app/standins.h"
#include "game/app/standins_records.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/cells/section.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/effects/standins_effects.h"
#include "game/entities/entity_manager.h"
#include "game/view/viewport.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/core/lm_lib.h"

void STANDIN_scriptsInit() {
    GAME_noteCall("CAMERA::Init");
}

void STANDIN_triggersUpdate(float dt) {
    GAME_noteCall("TRIGGER::UpdateActive", dt);
}

void STANDIN_timersUpdate(float dt) {
    GAME_noteCall("TIMER::UpdateAll", dt);
}

int STANDIN_cutscenesUpdate(float dt) {
    GAME_noteCall("CUTSCENE_update", dt);
    return STANDIN_get()->cutsceneResult > -1.0f ? 1 : 0;
}

int STANDIN_screenshotCapturing() {
    return STANDIN_get()->capturing;
}

// --- The stand-in game camera ------------------------------------------------------------

namespace {

// The stand-in flies the "player1" view's engine camera, attached to the view as a game camera.
LM_Camera* g_standinCamera = nullptr;
VIEWCAMERA g_standinViewCamera = {};

constexpr float kStandinCameraFieldOfView = 68.754936f;  // degrees across the width (1.2 radians)
constexpr float kStandinCameraNear = 0.1f;
constexpr float kStandinCameraFar = 500.0f;
constexpr float kStandinCameraEyeHeight = 1.7f;
constexpr float kStandinCameraPullBack = 3.0f;

// The start of the current section (else the first section, else the first cell's middle on
// its floor), and the middle of every cell's box.
bool standinCameraPlaces(VEC3* start, VEC3* middle) {
    const CELL* first = CELL::First();
    if (first == nullptr) return false;
    VEC3 lo = first->baseMin;
    VEC3 hi = first->baseMax;
    for (const CELL* cell = first; cell != nullptr; cell = cell->next) {
        lo = {std::min(lo.x, cell->baseMin.x), std::min(lo.y, cell->baseMin.y), std::min(lo.z, cell->baseMin.z)};
        hi = {std::max(hi.x, cell->baseMax.x), std::max(hi.y, cell->baseMax.y), std::max(hi.z, cell->baseMax.z)};
    }
    *middle = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    const SECTION* section = SECTION::Find(SECTION::Current());
    if (section == nullptr && SECTION::Count() > 0) section = SECTION::At(0);
    if (section != nullptr) {
        *start = section->startPosition;
    } else {
        *start = {(first->baseMin.x + first->baseMax.x) * 0.5f, (first->baseMin.y + first->baseMax.y) * 0.5f,
                  first->baseMin.z};
    }
    return true;
}

void standinCameraPlace(LM_Camera* camera) {
    VEC3 start{};
    VEC3 middle{};
    if (!standinCameraPlaces(&start, &middle)) return;
    D3DXVECTOR3 eye(start.x, start.y, start.z + kStandinCameraEyeHeight);
    // Level with the eye, so the floor ahead fills the lower half of the view.
    D3DXVECTOR3 target(middle.x, middle.y, eye.z);
    D3DXVECTOR3 away(eye.x - target.x, eye.y - target.y, 0.0f);
    const float length = D3DXVec3Length(&away);
    if (length < 1e-3f) {
        // The start is the middle: look along +x.
        target = D3DXVECTOR3(eye.x + 1.0f, eye.y, eye.z);
    } else {
        const float pull = kStandinCameraPullBack / length;
        eye = D3DXVECTOR3(eye.x + away.x * pull, eye.y + away.y * pull, eye.z);
    }
    LMCAMERA_lookAt(camera, &eye, &target, 0.0f, 0.0f);
}

// An action's value from its keyboard and mouse bindings alone: the pad's sticks already fly
// the camera through the engine's fly step.
float standinCameraKeyValue(int id) {
    INPUT_PAD* pad = CONTROLS::CurrentPad();
    const INPUT_ACTION* action = CONTROLS::Action(pad, id);
    float value = 0.0f;
    for (int b = 0; action != nullptr && b < action->bindingCount; ++b) {
        if (action->devices[b] == CONTROLS_DEVICE_PAD) continue;
        value =
            std::max(value, CONTROLS::EvaluateBinding(action->codes[b], action->devices[b], pad, CONTROLS_QUERY_HELD));
    }
    return value;
}

// The sample control.ini's keys walk the camera along the ground and the mouse turns it.
void standinCameraKeys(LM_Camera* camera) {
    constexpr float kStandinCameraMouseTurn = 0.01f;  // radians per scaled mouse count
    const float ahead = standinCameraKeyValue(ACTION_FORWARD) - standinCameraKeyValue(ACTION_BACKWARD);
    const float right = standinCameraKeyValue(ACTION_RIGHT) - standinCameraKeyValue(ACTION_LEFT);
    const float turn = standinCameraKeyValue(ACTION_AIM_RIGHT) - standinCameraKeyValue(ACTION_AIM_LEFT);
    D3DXMATRIX& world = camera->world;
    if (turn != 0.0f) {
        D3DXMATRIX yaw;
        D3DXMatrixRotationZ(&yaw, -turn * kStandinCameraMouseTurn);
        for (int r = 0; r < 3; ++r) {
            D3DXVECTOR3 row(world.m[r][0], world.m[r][1], world.m[r][2]);
            D3DXVec3TransformNormal(&row, &row, &yaw);
            world.m[r][0] = row.x;
            world.m[r][1] = row.y;
            world.m[r][2] = row.z;
        }
    }
    // Ahead along row 2 and right along -row 0 (row 0 points to the screen's left).
    for (int c = 0; c < 3; ++c) {
        world.m[3][c] += (world.m[2][c] * ahead - world.m[0][c] * right) * LMCAMERA_FLY_MOVE_RATE;
    }
}

}  // namespace

bool STANDIN_cameraUpdate(float dt) {
    GAME_noteCall("CAMERA::Update", dt);
    if (g_standinCamera == nullptr) {
        // Cameras are engine records; the view has one once the engine is open.
        VIEWPORT* view = VIEWPORT::Player1();
        if (!LMLIB_isOpen() || view == nullptr || view->engineCamera == nullptr) return false;
        // The settings cameras.ini would give the game cameras.
        *VIEWPORT::CameraSettings() = {kStandinCameraFieldOfView, kStandinCameraNear, kStandinCameraFar};
        VIEWPORT::AttachCamera(view, &g_standinViewCamera);
        g_standinCamera = VIEWPORT::EngineCamera(view);
        standinCameraPlace(g_standinCamera);
        // The one game view the particles draw in.
        STANDIN_setGameViews(&g_standinCamera, 1);
    } else {
        LMCAMERA_flyUpdate(g_standinCamera);
        standinCameraKeys(g_standinCamera);
    }
    LMCAMERA_update(g_standinCamera);
    PORTAL::UpdateVisibility(nullptr, nullptr, g_standinCamera);
    return true;
}

void STANDIN_cameraShutdown() {
    GAME_noteCall("CAMERA::Shutdown");
    if (g_standinCamera == nullptr) return;
    // The engine camera is the view's: it stays with the view until the views are destroyed.
    if (g_standinViewCamera.view != nullptr) VIEWPORT::AttachCamera(g_standinViewCamera.view, nullptr);
    g_standinViewCamera = VIEWCAMERA{};
    g_standinCamera = nullptr;
    STANDIN_setGameViews(nullptr, 0);
}

// --- Triggers and script command lists: what objectives read and run ----------------------

namespace {

ENTITY_MANAGER g_standinTriggers = {};
bool g_standinTriggersMade = false;
SCRIPT_LIST* g_scriptLists = nullptr;

}  // namespace

TRIGGER::TRIGGER(ENTITY_MANAGER* owner, const char* text) : ENTITY(owner, text, nullptr) {}

void TRIGGER::Update(float) {}

void TRIGGER::GetPosition(VEC3* out) {
    *out = VEC3{0.0f, 0.0f, 0.0f};
}

void TRIGGER::GetSecondPosition(VEC3* out) {
    GetPosition(out);
}

void TRIGGER_initManager() {
    if (g_standinTriggersMade) return;
    const auto size = static_cast<uint32_t>(std::max<size_t>(104, sizeof(TRIGGER)));
    ENTITY_MANAGER::Create(&g_standinTriggers, TRIGGER_MANAGER_NAME, size, 50, 50);
    g_standinTriggersMade = true;
}

void TRIGGER_destroyManager() {
    if (!g_standinTriggersMade) return;
    ENTITY_MANAGER::Destroy(&g_standinTriggers);
    g_standinTriggersMade = false;
}

SCRIPT_LIST* SCRIPT::FindList(uint32_t nameId) {
    for (SCRIPT_LIST* list = g_scriptLists; list != nullptr; list = list->next) {
        if (list->nameId == nameId) return list;
    }
    return nullptr;
}

SCRIPT_LIST* SCRIPT::FindOrCreateList(uint32_t nameId) {
    if (SCRIPT_LIST* list = FindList(nameId)) return list;
    auto* list = static_cast<SCRIPT_LIST*>(MEM_allocThreadPoolFlagged(sizeof(SCRIPT_LIST)));
    if (list == nullptr) return nullptr;
    list->nameId = nameId;
    list->next = g_scriptLists;
    g_scriptLists = list;
    return list;
}

SCRIPT_COMMAND* SCRIPT::ParseCommand(const INIFILE_TOKENS* tokens) {
    if (tokens == nullptr || tokens->count == 0) return nullptr;
    auto* command = static_cast<SCRIPT_COMMAND*>(MEM_allocThreadPoolFlagged(sizeof(SCRIPT_COMMAND)));
    if (command == nullptr) return nullptr;
    size_t used = 0;
    for (uint32_t t = 0; t < tokens->count && used + 1 < sizeof command->line; ++t) {
        const int written =
            std::snprintf(command->line + used, sizeof command->line - used, t == 0 ? "%s" : " %s", tokens->tokens[t]);
        if (written < 0) break;
        used = std::min(used + static_cast<size_t>(written), sizeof command->line - 1);
    }
    return command;
}

void SCRIPT::RunListByHash(uint32_t nameId) {
    const SCRIPT_LIST* list = FindList(nameId);
    if (list == nullptr) return;
    char step[sizeof(SCRIPT_COMMAND::line) + 16];
    for (const SCRIPT_COMMAND* command = list->first; command != nullptr; command = command->next) {
        std::snprintf(step, sizeof step, "SCRIPT command %s", command->line);
        GAME_noteCall(step);
    }
}

void SCRIPT::DeleteListByHash(uint32_t nameId) {
    for (SCRIPT_LIST** link = &g_scriptLists; *link != nullptr; link = &(*link)->next) {
        SCRIPT_LIST* list = *link;
        if (list->nameId != nameId) continue;
        while (SCRIPT_COMMAND* command = list->first) {
            list->first = command->next;
            MEM_freeMemory(command);
        }
        *link = list->next;
        MEM_freeMemory(list);
        return;
    }
}

int32_t SCRIPT::CountLists() {
    int32_t count = 0;
    for (const SCRIPT_LIST* list = g_scriptLists; list != nullptr; list = list->next) ++count;
    return count;
}
