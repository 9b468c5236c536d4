/*
 * Turns shots into streak and trail geometry and into muzzle flashes, with the trails kept as
 * records that move between a free and an active list. HITFX_startTracer takes a record and ties
 * it to its shot; HITFX_drawStreak finds it by the shot's address and resets its direction and
 * full length; HITFX_updateTrails lengthens, ages and draws the active trails and gives faded ones
 * back. No trail can start before HITFX_initTracers has made the pool. Streaks rely on the render
 * states set by HITFX_beginStreaks.
 */
#include "game/effects/tracers.h"

#include <algorithm>
#include <cmath>

#include "base/maths/random.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/core/call_trace.h"
#include "game/core/constants.h"
#include "game/effects/hit_shots.h"
#include "game/effects/lights.h"
#include "game/effects/particles.h"
#include "game/entities/entity_manager.h"
#include "game/particles/pe_engine.h"
#include "lm/camera/lm_camera.h"
#include "lm/core/lm_lib.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"

namespace {

constexpr float kTrailFinished = 0.001f;
constexpr uint32_t kTracerBlend = 8;  // blended by the vertices' alpha

// Owns one allocation, records; both lists are linked through the records inside it, and a record
// is on one list at a time. The alternation bit has nothing to do with the pool's memory and
// outlives it.
struct TracerPool {
    HITFX_TRACER* records = nullptr;
    HITFX_TRACER* freeHead = nullptr;
    HITFX_TRACER* activeHead = nullptr;
    int32_t active = 0;
    uint32_t alternation = 0;
};

TracerPool g_tracers;

struct TracerTextures {
    LM_Texture* streak = nullptr;
    LM_Texture* trail = nullptr;
};

TracerTextures g_tracerTextures;

void tracerPush(HITFX_TRACER** head, HITFX_TRACER* tracer) {
    tracer->previous = nullptr;
    tracer->next = *head;
    if (*head != nullptr) (*head)->previous = tracer;
    *head = tracer;
}

// A tracer without a previous one is taken to be the first of the list, so head must belong to the
// list the tracer is really on; otherwise the wrong list's head is overwritten.
void tracerUnlink(HITFX_TRACER** head, HITFX_TRACER* tracer) {
    if (tracer->previous != nullptr) {
        tracer->previous->next = tracer->next;
    } else {
        *head = tracer->next;
    }
    if (tracer->next != nullptr) tracer->next->previous = tracer->previous;
    tracer->next = tracer->previous = nullptr;
}

VEC3 tracerAlong(const VEC3& from, const VEC3& direction, float distance) {
    return {from.x + direction.x * distance, from.y + direction.y * distance, from.z + direction.z * distance};
}

VEC3 tracerOffset(const VEC3& point, const VEC3& side, float sign) {
    return {point.x + side.x * sign, point.y + side.y * sign, point.z + side.z * sign};
}

// Where a shot's trail runs once the bullet has flown `travelled` along the shot's line: past the
// lead along that line, or, for a shot whose line is the view's, from the muzzle to the bullet,
// so the trail leaves his hand wherever the hit test's line starts.
struct TracerLine {
    VEC3 from;
    VEC3 direction;
    float length;
};

TracerLine tracerLine(const HITFX_SHOT* shot, float travelled) {
    if (shot->trailApart == 0) {
        return {tracerAlong(shot->start, shot->direction, shot->lead), shot->direction,
                std::max(0.0f, travelled - shot->lead)};
    }
    const VEC3 head = tracerAlong(shot->start, shot->direction, travelled);
    const VEC3 span = tracerOffset(head, shot->trailFrom, -1.0f);
    const float length = std::sqrt(span.x * span.x + span.y * span.y + span.z * span.z);
    // A bullet still at trailFrom gives no direction to normalise, and dividing by a length near
    // zero would spoil the vertices, so the shot's own direction stands in.
    if (length <= 1e-4f) return {shot->trailFrom, shot->direction, 0.0f};
    return {shot->trailFrom, {span.x / length, span.y / length, span.z / length}, length};
}

// Dividing by 2^32 brings the random number to between 0 and 1 before it is stretched to span.
// Callers centre it by taking off half the span: 0.05 less 0.025 gives about -0.025 to 0.025.
float tracerRandom(float span) {
    return static_cast<float>(RAND_next()) * (1.0f / 4294967296.0f) * span;
}

void tracerTake(LM_Texture** slot, const char* name) {
    if (*slot == nullptr) *slot = LMTEXTURE_acquire(name);
}

// Clearing the slot makes a second release do nothing and lets tracerTake acquire the texture
// again.
void tracerRelease(LM_Texture** slot) {
    if (*slot != nullptr) LMTEXTURE_release(*slot);
    *slot = nullptr;
}

// The shared states of streaks and trails; they differ in one flag of the block.
void tracerStates(LM_Texture* texture) {
    LM_resetStateCache();
    LMRS_setBlendMode(kTracerBlend);
    LMRS_enableZ();
    // Depth is tested but not written, so these see-through shapes do not hide one another or what
    // is drawn behind them later.
    LMRS_disableZWrite();
    LMRS_setCullMode(static_cast<uint32_t>(LMRS_CULL_NONE));
    LMRS_setTexture(texture != nullptr ? LMTEXTURE_getFrame(texture) : nullptr, 0);
}

// White with the alpha in the top byte: 0.5 becomes 127, so 0x7FFFFFFF. The clamp comes first
// because a negative or too large alpha would not convert to a byte.
uint32_t tracerColour(float alpha) {
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    return (static_cast<uint32_t>(a * 255.0f) << 24) | 0xFFFFFFu;
}

// The game camera of the frame: the particle engine's, which the cameras' pass hands over.
const LM_Camera* tracerCamera() {
    const PE_STATE* state = PE_getState();
    return state != nullptr ? state->camera : nullptr;
}

// False when the trail has faded out.
bool tracerDraw(const HITFX_TRACER* tracer) {
    const HITFX_TRAIL_LOOK look = HITFX_trailLook(tracer->age);
    if (look.finished) return false;
    const LM_Camera* camera = tracerCamera();
    // The fade is tested before this, so trails still run out and free their records while there
    // is no camera or nothing can be drawn.
    if (camera == nullptr || !LM_isImmEnabled()) return true;
    const float length = tracer->length;
    const float capAlong = CONSTANTS.trailDiff[1];
    const float capAcross = CONSTANTS.trailDiff[0];
    const VEC3& s = tracer->start;
    const VEC3& d = tracer->direction;
    const VEC3 end = tracerAlong(s, d, length);
    // The two inner points lie equally far from their ends: capAlong of the length, but at most
    // trailYCap. With capAlong 0.1 and trailYCap 2, a trail 10 long has them at 1 and 9, and one
    // 50 long at 2 and 48 instead of 5 and 45.
    const VEC3 inner1 = tracerAlong(s, d, std::min(CONSTANTS.trailYCap, capAlong * length));
    const VEC3 inner2 = tracerAlong(s, d, std::max((1.0f - capAlong) * length, length - CONSTANTS.trailYCap));
    // The strip is spread along the first row of the camera's matrix, so it turns with the view.
    // The offset is applied both ways, which makes look.width half of the drawn width.
    const VEC3 side = {camera->world.m[0][0] * look.width, camera->world.m[0][1] * look.width,
                       camera->world.m[0][2] * look.width};
    const VEC3 innerSide = {side.x * capAcross, side.y * capAcross, side.z * capAcross};
    const uint32_t colour = tracerColour(look.alpha);
    // Same white with alpha 0, so the ends fade out without a change of colour.
    const uint32_t clear = colour & 0xFFFFFFu;

    if (LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 4, 1, 0, 0, nullptr, 0) != nullptr) {
        const LM_ImmVertex middle[4] = {
            {tracerOffset(inner1, innerSide, -1.0f), colour, 0.5f - capAcross, capAlong},
            {tracerOffset(inner1, innerSide, 1.0f), colour, 0.5f + capAcross, capAlong},
            {tracerOffset(inner2, innerSide, -1.0f), colour, 0.5f - capAcross, 1.0f - capAlong},
            {tracerOffset(inner2, innerSide, 1.0f), colour, 0.5f + capAcross, 1.0f - capAlong},
        };
        LM_immWriteVertices(middle, 4);
        LM_immEnd();
    }
    // Ten vertices make eight triangles: two for each cap, two slanting ones that carry the strip
    // across the middle section, and two without area, where three vertices in a row lie on one
    // line at inner1 and at inner2. Changing the vertex order breaks this join.
    if (LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 10, 1, 0, 0, nullptr, 0) != nullptr) {
        // From the start cap round to the end cap; the very ends fade to nothing.
        const LM_ImmVertex caps[10] = {
            {tracerOffset(s, side, -1.0f), clear, 0.0f, 0.0f},
            {tracerOffset(s, side, 1.0f), clear, 1.0f, 0.0f},
            {tracerOffset(inner1, side, -1.0f), colour, 0.0f, capAlong},
            {tracerOffset(inner1, side, 1.0f), colour, 1.0f, capAlong},
            {tracerOffset(inner1, innerSide, -1.0f), colour, 0.5f - capAcross, capAlong},
            {tracerOffset(inner2, innerSide, 1.0f), colour, 0.5f + capAcross, 1.0f - capAlong},
            {tracerOffset(inner2, side, -1.0f), colour, 0.0f, 1.0f - capAlong},
            {tracerOffset(inner2, side, 1.0f), colour, 1.0f, 1.0f - capAlong},
            {tracerOffset(end, side, -1.0f), clear, 0.0f, 1.0f},
            {tracerOffset(end, side, 1.0f), clear, 1.0f, 1.0f},
        };
        LM_immWriteVertices(caps, 10);
        LM_immEnd();
    }
    return true;
}

}  // namespace

void HITFX_takeTracerTextures() {
    // Without an engine (a run with no device) there is nothing to take them from, and nothing
    // draws them.
    if (!LMLIB_isOpen()) return;
    tracerTake(&g_tracerTextures.streak, "effects/textures/gunfire_tral");
    tracerTake(&g_tracerTextures.trail, "effects/textures/trail4");
}

void HITFX_releaseTracerTextures() {
    tracerRelease(&g_tracerTextures.streak);
    tracerRelease(&g_tracerTextures.trail);
}

LM_Texture* HITFX_streakTexture() {
    return g_tracerTextures.streak;
}

LM_Texture* HITFX_trailTexture() {
    return g_tracerTextures.trail;
}

// Drops any earlier pool first. The extra half leaves records for trails that still fade after
// their shot is over: 5 shots give 7 tracers, 1 gives 1. With a count below 1 no pool is made, and
// HITFX_allocTracer then answers null.
void HITFX_initTracers(int32_t shotCount) {
    HITFX_freeTracers();
    const int32_t count = shotCount + shotCount / 2;
    if (count < 1) return;
    g_tracers.records = static_cast<HITFX_TRACER*>(
        MEM_allocMemory(MEM_getThreadDefaultPool(), sizeof(HITFX_TRACER) * static_cast<size_t>(count), MEM_ZERO));
    if (g_tracers.records == nullptr) DEBUG_ABORT("HITFX > out of memory (%d tracers)\n", count);
    // Pushed from last to first, so that record 0 ends up at the head and is handed out first.
    for (int32_t i = count - 1; i >= 0; --i) tracerPush(&g_tracers.freeHead, &g_tracers.records[i]);
}

// Both lists live in the freed block, so they are reset with it, and tracer pointers still held by
// callers are dead afterwards. Only the alternation bit is carried over.
void HITFX_freeTracers() {
    MEM_freeMemory(g_tracers.records);
    const uint32_t alternation = g_tracers.alternation;
    g_tracers = TracerPool{};
    g_tracers.alternation = alternation;
}

// The record is on the active list at once but still holds the values of its last use, so
// HITFX_initTracer has to run before the next HITFX_updateTrails.
HITFX_TRACER* HITFX_allocTracer() {
    HITFX_TRACER* tracer = g_tracers.freeHead;
    if (tracer == nullptr) return nullptr;
    tracerUnlink(&g_tracers.freeHead, tracer);
    tracerPush(&g_tracers.activeHead, tracer);
    ++g_tracers.active;
    return tracer;
}

// Leaves the list links alone, since the record is already active. With a full length of 0 the
// trail cannot grow until the caller sets one.
void HITFX_initTracer(HITFX_TRACER* tracer, const VEC3& start, const VEC3& direction, float speed) {
    tracer->start = start;
    tracer->direction = direction;
    tracer->age = 0.0f;
    tracer->fullLength = 0.0f;
    tracer->length = 0.0f;
    tracer->speed = speed;
    tracer->shot = nullptr;
}

// The tracer must be on the active list; freeing it twice would tangle the two lists and put the
// count out.
void HITFX_freeTracer(HITFX_TRACER* tracer) {
    tracerUnlink(&g_tracers.activeHead, tracer);
    tracerPush(&g_tracers.freeHead, tracer);
    --g_tracers.active;
}

int32_t HITFX_activeTracers() {
    return g_tracers.active;
}

HITFX_TRACER* HITFX_firstTracer() {
    return g_tracers.activeHead;
}

// Widens by 0.1 per unit of age up to the growth, and fades as the width nears its widest. With
// base 0.1, growth 0.3 and an alpha scale of 1, age 0 gives width 0.1 and alpha 0.75, age 1 gives
// 0.2 and 0.5, and age 3 gives 0.4 and 0, which is finished.
HITFX_TRAIL_LOOK HITFX_trailLook(float age) {
    const float base = CONSTANTS.trailWidth[0];
    const float growth = CONSTANTS.trailWidth[1];
    HITFX_TRAIL_LOOK look{};
    look.width = base + std::min(0.1f * age, growth);
    // A trail that could never fade (the widths refused at load) is not drawn at all.
    const float widest = base + growth;
    look.alpha = widest > 0.0f ? CONSTANTS.trailAlphaScale * (1.0f - look.width / widest) : 0.0f;
    look.finished = look.alpha < kTrailFinished;
    return look;
}

void HITFX_updateTrails(float dt) {
    if (g_tracers.activeHead == nullptr) return;
    if (LMLIB_isOpen()) tracerStates(g_tracerTextures.trail);
    HITFX_TRACER* tracer = g_tracers.activeHead;
    while (tracer != nullptr) {
        // Read before drawing, because freeing the tracer relinks it, and its next would then lead
        // into the free list.
        HITFX_TRACER* next = tracer->next;
        // At speed 100 and dt 0.02 a length of 3 would become 5, but a full length of 4 holds it
        // at 4. A full length that has shrunk since the last frame cuts the trail back at once.
        tracer->length = std::min(tracer->length + tracer->speed * dt, tracer->fullLength);
        tracer->age += dt;
        if (!tracerDraw(tracer)) HITFX_freeTracer(tracer);
        tracer = next;
    }
}

// Builds a kite from two triangles that share the edge from head to tail, with its side corners at
// fore, a share bulletWidth[0] of the streak behind the head. With a longest streak of 10, a share
// of 0.25 and 20 travelled, the tail is at 10 and fore at 17.5.
void HITFX_streakVertices(const VEC3& start, const VEC3& direction, float travelled, HITFX_STREAK_VERTEX out[6]) {
    const float longest = CONSTANTS.bulletLength;
    // Keeps the tail from reaching back past the start while the bullet has flown less than the
    // longest streak.
    const float l = std::min(travelled, longest);
    const float alpha = CONSTANTS.bulletAlpha;
    const float sideAlpha = alpha * CONSTANTS.bulletWidth[2];
    const VEC3 head = tracerAlong(start, direction, travelled);
    const VEC3 tail = tracerAlong(head, direction, -l);
    const VEC3 fore = tracerAlong(head, direction, -CONSTANTS.bulletWidth[0] * l);
    const float w = CONSTANTS.bulletWidth[1];
    const VEC3 side = {-direction.y * w, direction.x * w, direction.z * w};
    const float v = 1.0f - CONSTANTS.bulletWidth[0];
    out[0] = {tracerOffset(fore, side, 1.0f), 0.0f, v, sideAlpha};
    out[1] = {head, 0.5f, 1.0f, alpha};
    out[2] = {tail, 0.5f, 0.0f, sideAlpha};
    out[3] = {head, 0.5f, 1.0f, alpha};
    out[4] = {tail, 0.5f, 0.0f, sideAlpha};
    // This corner's alpha grows with the streak until it has its longest length; the test avoids
    // dividing by a length of zero.
    out[5] = {tracerOffset(fore, side, -1.0f), 1.0f, v, longest > 0.0f ? alpha * l / longest : 0.0f};
}

// HITFX_updateTrails binds the trail texture, so this has to run after it and before the next
// streaks.
void HITFX_beginStreaks() {
    if (!LMLIB_isOpen()) return;
    tracerStates(g_tracerTextures.streak);
}

void HITFX_startTracer(const HITFX_SHOT* shot) {
    // A record that flew before hands its old trail nothing more.
    for (HITFX_TRACER* t = g_tracers.activeHead; t != nullptr; t = t->next) {
        // Done even if no tracer is free below; otherwise HITFX_drawStreak would find the old
        // trail by the same address and bend it to the new shot.
        if (t->shot == shot) t->shot = nullptr;
    }
    HITFX_TRACER* tracer = HITFX_allocTracer();
    if (tracer == nullptr) return;
    // Laid out to the stop distance at first; HITFX_drawStreak then replaces direction and full
    // length with those for the distance flown.
    const TracerLine line = tracerLine(shot, shot->stopDistance);
    HITFX_initTracer(tracer, line.from, line.direction, shot->speed);
    tracer->fullLength = line.length;
    tracer->shot = shot;
    // Where another's trail is drawn from: it should leave the gun he is seen to fire.
    if (shot->side != 0) {
        GAME_noteCallf("HITFX trail of side %d from %.3f %.3f %.3f", static_cast<int>(shot->side),
                       static_cast<double>(tracer->start.x), static_cast<double>(tracer->start.y),
                       static_cast<double>(tracer->start.z));
    }
    // How far ahead of the view's eye the player's trail starts: one behind the eye shows from
    // the picture's edge.
    const LM_Camera* camera = tracerCamera();
    if (shot->side == 0 && camera != nullptr) {
        const auto& m = camera->world.m;
        const VEC3 from{tracer->start.x - m[3][0], tracer->start.y - m[3][1], tracer->start.z - m[3][2]};
        // Row 3 of the matrix is the eye's position and row 2 its viewing axis, so the dot product
        // is the distance ahead: an eye at the origin looking along z and a start at
        // (0.2,-0.1,0.5) give 0.5. A negative value is behind the eye.
        GAME_noteCall("HITFX player's trail starts ahead of the eye",
                      from.x * m[2][0] + from.y * m[2][1] + from.z * m[2][2]);
    }
}

void HITFX_drawStreak(const HITFX_SHOT* shot) {
    const TracerLine line = tracerLine(shot, shot->travelled);
    for (HITFX_TRACER* t = g_tracers.activeHead; t != nullptr; t = t->next) {
        if (t->shot != shot) continue;
        // A trail from the muzzle turns onto what the bullet met short of the wall.
        t->direction = line.direction;
        // The start needs no update, as tracerLine gives the same one for any distance travelled.
        t->fullLength = line.length;
        break;
    }
    // Tested only after the trail has been moved, so a shot without a streak still steers its
    // trail.
    if (!(shot->flags & HITFX_FLAG_STREAK) || !LM_isImmEnabled() || CONSTANTS.bulletLength <= 0.0f) return;
    HITFX_STREAK_VERTEX vertices[6];
    // The line's length is passed as the distance travelled, so the streak's head sits on the
    // bullet whether the line starts at the lead or at the muzzle.
    HITFX_streakVertices(line.from, line.direction, line.length, vertices);
    if (LM_immBegin(LM_IMM_TRIANGLES, 0, 6, 1, 0, 0, nullptr, 0) == nullptr) return;
    LM_ImmVertex out[6];
    for (int32_t i = 0; i < 6; ++i)
        out[i] = {vertices[i].position, tracerColour(vertices[i].alpha), vertices[i].u, vertices[i].v};
    LM_immWriteVertices(out, 6);
    LM_immEnd();
}

// Answers with bits for what was made. The cell's light has no bit of its own, and the random
// numbers are drawn even when there is no cell or effect.
uint32_t HITFX_muzzleFlash(const VEC3& start, const VEC3& muzzle, const VEC3& direction, CELL* cell, uint32_t flags,
                           const HITFX_FLASH* flash) {
    if (flags & HITFX_FLAG_NO_FLASH) return 0;
    uint32_t made = 0;
    if (ENTITY_MANAGER* lights = ENTITY_MANAGER::Find(POINTLIGHT_MANAGER_NAME)) {
        POINTLIGHT* light = ENTITY_MANAGER_new<POINTLIGHT>(lights, "Flash");
        const VEC3 colour = {CONSTANTS.modelColour[0], CONSTANTS.modelColour[1], CONSTANTS.modelColour[2]};
        LIGHTS_placePointLight(light, colour, start, CONSTANTS.modelTime[0], CONSTANTS.modelTime[1]);
        made |= HITFX_FLASHED_LIGHT;
    }
    const float jitterRed = tracerRandom(0.05f) - 0.025f;
    const float jitterBlue = tracerRandom(0.05f) - 0.025f;
    // Half the configured colour, with red and blue shifted by up to 0.025 each: a red of 1 gives
    // 0.475 to 0.525. Green is not varied.
    const VEC3 cellColour = {std::clamp(CONSTANTS.cellColour[0] * 0.5f + jitterRed, 0.0f, 1.0f),
                             CONSTANTS.cellColour[1] * 0.5f,
                             std::clamp(CONSTANTS.cellColour[2] * 0.5f + jitterBlue, 0.0f, 1.0f)};
    float intensity = CONSTANTS.cellIntensity;
    if (!(flags & HITFX_FLAG_ALTERNATE_FLASH)) {
        if (flash != nullptr && flash->effect != nullptr) {
            PARTICLEDEF* effect = flash->effect;
            PARTICLESYS::Create(&effect, muzzle, &direction, nullptr);
            made |= HITFX_FLASHED_EFFECT;
        }
    } else {
        // One bit shared by all shooters: it turns 0 to 1 on the first alternate flash, which
        // shows the main effect, and back to 0 on the second, which does not.
        g_tracers.alternation ^= 1u;
        // Replaces the configured intensity with 0.10 to 0.14.
        intensity = 0.12f + tracerRandom(0.04f) - 0.02f;
        VEC3 jittered = muzzle;
        // Only lowers z, by up to 0.35, while x and y move up to 0.05 either way. The main effect
        // below keeps the exact muzzle position.
        jittered.z -= tracerRandom(0.35f);
        jittered.x += tracerRandom(0.1f) - 0.05f;
        jittered.y += tracerRandom(0.1f) - 0.05f;
        // Of the five outcomes 0 to 2 choose an alternative and 3 and 4 show none, so about three
        // flashes in five have one.
        const uint32_t pick = RAND_next() % 5u;
        if (pick < 3u) {
            made |= HITFX_FLASHED_ALTERNATIVE;
            PARTICLEDEF* effect = flash != nullptr ? flash->alternatives[pick] : nullptr;
            if (effect != nullptr) PARTICLESYS::Create(&effect, jittered, nullptr, nullptr);
        }
        if (g_tracers.alternation != 0) {
            // In this branch the bits tell what was chosen, even when the weapon has no such
            // effect to create.
            made |= HITFX_FLASHED_EFFECT;
            PARTICLEDEF* effect = flash != nullptr ? flash->effect : nullptr;
            if (effect != nullptr) PARTICLESYS::Create(&effect, muzzle, &direction, nullptr);
        }
    }
    if (cell != nullptr) CELL::AddDynamicLight(start, cellColour, cell, CONSTANTS.cellTime, intensity);
    return made;
}

uint32_t HITFX_flashAlternation() {
    return g_tracers.alternation;
}
