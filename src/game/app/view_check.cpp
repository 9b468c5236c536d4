#include "game/app/view_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/maths/vector.h"
#include "collide/primitive.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/characters/char_bones.h"
#include "game/characters/character.h"
#include "game/characters/corpse.h"
#include "game/collision/cell_doors.h"
#include "game/collision/collision_parts.h"
#include "game/core/call_trace.h"
#include "game/entities/level_flags.h"
#include "game/furniture/furniture.h"
#include "game/player/player.h"
#include "game/ui/screenshot.h"
#include "game/view/viewport.h"
#include "game/weapons/inventory.h"
#include "lm/camera/lm_camera.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/context/lm_render_list.h"
#include "lm/core/lm_engine.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "platform/backend.h"

namespace {

bool g_viewCheck;

// The pictures are read at the window's size; the middle is the fifth of each side about the
// crosshair.
constexpr float kMiddleFrom = 0.4f;
constexpr float kMiddleTo = 0.6f;

// A colour is counted by its top three bits a channel: a wall's or a crate's texture reads as one.
uint32_t colourBin(uint32_t argb) {
    return ((argb >> 21) & 7u) << 6 | ((argb >> 13) & 7u) << 3 | ((argb >> 5) & 7u);
}

bool readPicture(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height) {
    SCREENSHOT* shots = SCREENSHOT_get();
    if (shots == nullptr || !shots->captureImage(width, height)) return false;
    D3DLOCKED_RECT locked{};
    if (FAILED(shots->surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return false;
    pixels->resize(static_cast<size_t>(*width) * *height);
    for (uint32_t y = 0; y < *height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                            static_cast<size_t>(y) * locked.Pitch);
        std::copy(row, row + *width, pixels->begin() + static_cast<size_t>(y) * *width);
    }
    shots->surface->UnlockRect();
    return true;
}

// His body and what he holds: the instances of the world's render list that are his. The list
// is what draws; the lit flag is not, since the lights' pass may mark a model culled (placed into
// a cell it has not yet seen) that the list draws all the same.
int playerInstances(PLAYER* player, LM_Instance** out, int room) {
    int count = 0;
    LM_Context* world = CONTEXT_get(CONTEXT_WORLD);
    const auto addOne = [&](LM_Instance* instance) {
        if (instance == nullptr || count >= room || world == nullptr || LM_renderListContains(world, instance) == 0)
            return;
        if (std::find(out, out + count, instance) == out + count) out[count++] = instance;
    };
    // The views draw a part while the instance that owns it is marked drawn.
    const auto add = [&](LM_Instance* instance) {
        if (instance == nullptr) return;
        addOne(instance);
        if (instance->firstPart != nullptr) addOne(instance->firstPart->ownerInstance);
        for (uint32_t i = 1; i < instance->partCount; ++i) {
            if (instance->parts[i - 1] != nullptr) addOne(instance->parts[i - 1]->ownerInstance);
        }
    };
    CHARMODEL& model = player->anim.model;
    add(model.instance);
    for (int32_t i = 0; i < model.partCount; ++i) add(model.parts[i]);
    if (player->inventory != nullptr) {
        for (const FURNITURE* held : player->inventory->handModels) {
            if (held != nullptr) add(held->renderInstance);
        }
    }
    return count;
}

float distanceToSegment(const VEC3& p, const VEC3& a, const VEC3& b) {
    const VEC3 ab{b.x - a.x, b.y - a.y, b.z - a.z};
    const VEC3 ap{p.x - a.x, p.y - a.y, p.z - a.z};
    const float length = VEC_lengthSquared(&ab);
    const float t = length > 0.0f ? std::clamp(VEC_dot(&ap, &ab) / length, 0.0f, 1.0f) : 0.0f;
    const VEC3 near{a.x + ab.x * t, a.y + ab.y * t, a.z + ab.z * t};
    return VEC_distance(&p, &near);
}

// A posed body holds the point: its skeleton's limb capsules and head sphere, as shots meet it.
bool skeletonHolds(const CHARANIM* anim, const VEC3& p) {
    if (anim == nullptr || CHARMODEL_skeleton(&anim->model) == nullptr) return false;
    for (const ANIM_BODY_CAPSULE& row : ANIM_bodyCapsules) {
        VEC3 a{}, b{};
        ANIM_getBoneWorldPos(anim, row.from, &a);
        ANIM_getBoneWorldPos(anim, row.to, &b);
        if (distanceToSegment(p, a, b) < row.radius) return true;
    }
    MATRIX head{};
    ANIM_getBoneWorldMatrix(anim, ANIM_HEAD_BONE, &head);
    const VEC3 centre{head.m[3][0] + head.m[2][0] * ANIM_HEAD_OFFSET_Z,
                      head.m[3][1] + head.m[2][1] * ANIM_HEAD_OFFSET_Z,
                      head.m[3][2] + head.m[2][2] * ANIM_HEAD_OFFSET_Z};
    return VEC_distance(&p, &centre) < ANIM_HEAD_RADIUS;
}

bool primitiveHolds(const CPrimitive* shape, const VEC3& p) {
    const VEC3 d{p.x - shape->position.x, p.y - shape->position.y, p.z - shape->position.z};
    switch (shape->type) {
        case COLSHAPE_BOX: {
            const auto* box = static_cast<const CBoxPrimitive*>(shape);
            const float half[3] = {box->halfExtents.x, box->halfExtents.y, box->halfExtents.z};
            for (int i = 0; i < 3; ++i) {
                if (std::fabs(VEC_dot(&d, &shape->orientation[i])) > half[i]) return false;
            }
            return true;
        }
        case COLSHAPE_SPHERE:
            return VEC_lengthSquared(&d) < static_cast<const CSpherePrimitive*>(shape)->radius *
                                               static_cast<const CSpherePrimitive*>(shape)->radius;
        case COLSHAPE_CAPSULE: {
            const auto* capsule = static_cast<const CCapsulePrimitive*>(shape);
            const VEC3 end{shape->position.x + capsule->axis.x * capsule->length,
                           shape->position.y + capsule->axis.y * capsule->length,
                           shape->position.z + capsule->axis.z * capsule->length};
            return distanceToSegment(p, shape->position, end) < capsule->radius;
        }
        default: return false;
    }
}

// Whether one of the entity's collision shapes holds the point.
bool shapesHold(const CELL_ENTITY* entity, const VEC3& p) {
    COLLISION_PARTS parts;
    if (!COLLISION_entityParts(entity, &parts)) return false;
    for (int32_t i = 0; i < parts.primitiveCount; ++i) {
        if (parts.primitives[i] != nullptr && primitiveHolds(parts.primitives[i], p)) return true;
    }
    return false;
}

// The first body of the level that holds the point, by name ("-" for none): characters alive
// and dead by their posed skeletons, furniture, crates and cars by their shapes, and the portals'
// doors, which stand in no cell's entity list, by theirs.
std::string bodyHolding(const VEC3& p) {
    for (CELL* cell = CELL::First(); cell != nullptr; cell = cell->next) {
        std::string door;
        COLLISION_anyDoor(cell, [&](FURNITURE* leaf) {
            if (!shapesHold(leaf, p)) return false;
            door = leaf->name[0] != '\0' ? leaf->name : "unnamed";
            return true;
        });
        if (!door.empty()) return door;
        for (ENTITY* e = cell->entities.first; e != nullptr; e = e->cellNext) {
            auto* entity = static_cast<CELL_ENTITY*>(e);
            bool holds = false;
            if (entity->type == CELL_ENTITY_PLAYER) {
                holds = skeletonHolds(&static_cast<PLAYER*>(entity)->anim, p);
            } else if (entity->type == CELL_ENTITY_CHARACTER) {
                holds = skeletonHolds(static_cast<CHARACTER*>(entity)->animation, p);
            } else if (entity->type == CELL_ENTITY_CORPSE) {
                holds = skeletonHolds(static_cast<CORPSE*>(entity)->animation, p);
            } else {
                holds = shapesHold(entity, p);
            }
            if (holds) return entity->name[0] != '\0' ? entity->name : "unnamed";
        }
    }
    return "-";
}

// The first standing thing (furniture, crates, cars; not what a hand holds) that his body enters:
// points on his axis from his shins to his chest and on a ring a little inside his walk's radius,
// so that a body pressed against it does not count.
std::string thingHisBodyEnters(const PLAYER* player, const VEC3& feet) {
    constexpr float kRing = 0.2f;
    const float top = player->crouched != 0 ? 0.9f : 1.4f;
    for (CELL* cell = CELL::First(); cell != nullptr; cell = cell->next) {
        for (ENTITY* e = cell->entities.first; e != nullptr; e = e->cellNext) {
            auto* entity = static_cast<CELL_ENTITY*>(e);
            if (!CELL_ENTITY_isFurniture(entity->type) && entity->type != CELL_ENTITY_CAR) continue;
            if (entity->owner != nullptr) continue;
            COLLISION_PARTS parts;
            if (!COLLISION_entityParts(entity, &parts)) continue;
            for (float z = 0.3f; z <= top + 0.01f; z += 0.275f) {
                for (int k = -1; k < 8; ++k) {
                    const float a = static_cast<float>(k) * 0.7853982f;
                    const VEC3 p{feet.x + (k < 0 ? 0.0f : std::cos(a) * kRing),
                                 feet.y + (k < 0 ? 0.0f : std::sin(a) * kRing), feet.z + z};
                    for (int32_t i = 0; i < parts.primitiveCount; ++i) {
                        if (parts.primitives[i] != nullptr && primitiveHolds(parts.primitives[i], p))
                            return entity->name[0] != '\0' ? entity->name : "unnamed";
                    }
                }
            }
        }
    }
    return "-";
}

// The body his finishing move is aimed at: the dead or dying body nearest the move's point (none
// further than a metre and a half off it).
const CHARANIM* victimOfHisMove(const PLAYER* player) {
    const CHARANIM* victim = nullptr;
    float nearest = 1.5f * 1.5f;
    for (CELL* cell = CELL::First(); cell != nullptr; cell = cell->next) {
        for (ENTITY* e = cell->entities.first; e != nullptr; e = e->cellNext) {
            auto* entity = static_cast<CELL_ENTITY*>(e);
            if (entity->type != CELL_ENTITY_CORPSE) continue;
            const auto* corpse = static_cast<const CORPSE*>(entity);
            const VEC3 at = CORPSE_position(corpse);
            const VEC3 flat{at.x - player->wumoTarget.x, at.y - player->wumoTarget.y, 0.0f};
            if (corpse->animation == nullptr || VEC_lengthSquared(&flat) >= nearest) continue;
            nearest = VEC_lengthSquared(&flat);
            victim = corpse->animation;
        }
    }
    return victim;
}

VEC3 row(const MATRIX& m, int r) {
    return VEC3{m.m[r][0], m.m[r][1], m.m[r][2]};
}

// Where a point lands in the drawn picture: across and up from -1 to 1, and its depth.
D3DXVECTOR3 onScreen(LM_Camera* engine, const VEC3& point) {
    D3DXVECTOR3 world{};
    world.x = point.x;
    world.y = point.y;
    world.z = point.z;
    D3DXVECTOR3 screen{};
    LMCAMERA_worldToScreen(engine, &world, &screen);
    return screen;
}

}  // namespace

void VIEWCHECK_setEnabled(bool on) {
    g_viewCheck = on;
}

bool VIEWCHECK_enabled() {
    return g_viewCheck;
}

void VIEWCHECK_renderFrame(void (*render)()) {
    PLAYER* player = GAME_getPlayer1();
    VIEWPORT* viewport = VIEWPORT::Player1();
    LM_Camera* engine = viewport != nullptr ? VIEWPORT::EngineCamera(viewport) : nullptr;
    const bool running = (LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_RUNNING) != 0;
    if (!g_viewCheck || player == nullptr || engine == nullptr || !running) {
        render();
        return;
    }
    LM_Instance* hidden[32];
    const int count = playerInstances(player, hidden, 32);
    const std::vector<int> lit = [&] {
        std::vector<int> flags(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) flags[static_cast<size_t>(i)] = LMINSTANCE_isFlag1(hidden[i]);
        return flags;
    }();
    for (int i = 0; i < count; ++i) {
        LMINSTANCE_clearFlag1(hidden[i]);
        CONTEXT_removeInstance(CONTEXT_WORLD, hidden[i]);
    }
    render();
    std::vector<uint32_t> without;
    uint32_t width = 0, height = 0;
    const bool readWithout = readPicture(&without, &width, &height);
    for (int i = 0; i < count; ++i) {
        if (lit[static_cast<size_t>(i)] != 0) LMINSTANCE_setFlag1(hidden[i]);
        CONTEXT_addInstance(CONTEXT_WORLD, hidden[i]);
    }
    render();
    std::vector<uint32_t> with;
    if (!readWithout || !readPicture(&with, &width, &height) || with.size() != without.size() || with.empty()) return;

    uint64_t his = 0, middle = 0, middleHis = 0;
    std::vector<uint32_t> bins(512, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const bool midRow = y >= height * kMiddleFrom && y < height * kMiddleTo;
        for (uint32_t x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            const bool changed = ((with[i] ^ without[i]) & 0xFFFFFFu) != 0;
            his += changed;
            bins[colourBin(with[i])] += 1;
            if (midRow && x >= width * kMiddleFrom && x < width * kMiddleTo) {
                ++middle;
                middleHis += changed;
            }
        }
    }
    // The letterbox: the rows from the top that are wholly black.
    uint32_t band = 0;
    while (band < height && std::all_of(with.begin() + static_cast<size_t>(band) * width,
                                        with.begin() + static_cast<size_t>(band + 1) * width,
                                        [](uint32_t argb) { return (argb & 0xFFFFFFu) == 0; })) {
        ++band;
    }
    const float pixels = static_cast<float>(with.size());
    const float oneColour = static_cast<float>(*std::max_element(bins.begin(), bins.end())) / pixels;

    MATRIX drawn{};
    static_assert(sizeof drawn == sizeof engine->world);
    std::memcpy(&drawn, &engine->world, sizeof drawn);
    const VEC3 eye = row(drawn, 3);
    const VEC3 dir = row(drawn, 2);
    // The aim: the view as the player's camera built it from the orbit the mouse turns, before
    // anything moved its eye.
    VEC3 aim = dir;
    const CAMERA* camera = CAMERA::Current();
    if (camera != nullptr) aim = row(camera->aimFrame, 2);
    VEC3 head{}, feet{};
    ANIM_getBoneWorldPos(&player->anim, ANIM_HEAD_BONE, &head);
    player->GetPosition(&feet);
    // Where his head bone lands in the picture: across and up from -1 to 1, and its depth.
    const D3DXVECTOR3 headOnScreen = onScreen(engine, head);
    // Three lines: the call log keeps a short line whole.
    // His posed skeleton's hips: where his body lies once he is dead.
    VEC3 hips{};
    ANIM_getBoneWorldPos(&player->anim, ANIM_BODY_CENTRE_BONE, &hips);
    GAME_noteCallf("VIEW eye %.3f %.3f %.3f dir %.4f %.4f %.4f aim %.4f %.4f %.4f hips %.3f %.3f %.3f", eye.x, eye.y,
                   eye.z, dir.x, dir.y, dir.z, aim.x, aim.y, aim.z, hips.x, hips.y, hips.z);
    GAME_noteCallf(
        "VIEW his head %.3f %.3f %.3f feet %.3f %.3f %.3f headat %.3f %.3f %.3f gun %.1f state %d health %.1f "
        "wumo %d crouched %d enters %.31s",
        head.x, head.y, head.z, feet.x, feet.y, feet.z, headOnScreen.x, headOnScreen.y, headOnScreen.z,
        PLAYER::MuzzleOffAim(player), static_cast<int>(player->stateWord), player->health,
        player->wumoStarted != 0 ? 1 : 0, player->crouched != 0 ? 1 : 0, thingHisBodyEnters(player, feet).c_str());
    // Where the gun in his hand lands in the picture: leant out, his gun arm is what shows him aiming.
    if (player->inventory != nullptr && player->inventory->handModels[1] != nullptr) {
        VEC3 hand{};
        player->inventory->handModels[1]->GetPosition(&hand);
        const D3DXVECTOR3 handOnScreen = onScreen(engine, hand);
        GAME_noteCallf("VIEW hand handat %.3f %.3f %.3f", handOnScreen.x, handOnScreen.y, handOnScreen.z);
    }
    // During his finishing move: where the victim's head bone lands in the picture.
    if (const CHARANIM* victim = player->wumoStarted != 0 ? victimOfHisMove(player) : nullptr) {
        VEC3 victimHead{};
        ANIM_getBoneWorldPos(victim, ANIM_HEAD_BONE, &victimHead);
        const D3DXVECTOR3 victimOnScreen = onScreen(engine, victimHead);
        GAME_noteCallf("VIEW victim headat %.3f %.3f %.3f", victimOnScreen.x, victimOnScreen.y, victimOnScreen.z);
    }
    GAME_noteCallf("VIEW sees him %.4f middle %.4f colour %.4f band %.4f hidden %d frame %d camera %.31s inside %.31s",
                   static_cast<float>(his) / pixels,
                   middle > 0 ? static_cast<float>(middleHis) / static_cast<float>(middle) : 0.0f, oneColour,
                   static_cast<float>(band) / static_cast<float>(height), count, PLATFORM_getInputScriptFrame(),
                   camera != nullptr && camera->settings.name[0] != '\0' ? camera->settings.name : "-",
                   bodyHolding(eye).c_str());
}

std::string VIEWCHECK_bodyHolding(const VEC3& point) {
    return bodyHolding(point);
}
