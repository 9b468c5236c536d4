/*
 * Sets off explosions at random spots inside a group of cells, one at a time per bubble. Settings
 * are collected in one shared staging section by BeginSection and ReadKey, and Create copies it
 * into a new entity, so the calls go in that order, after Init has made the manager. Update counts
 * down to Fire, which picks a visible cell, an effect and a spot on the ground. StepBlast then
 * grows a ring from that spot over the following frames, and ApplyBlast hits what the ring has
 * reached. Reach is measured in XY, so height makes no difference to who is hit.
 */
#include "game/level/war_bubble.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/maths/random.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "base/text/string_format.h"
#include "game/audio/game_audio.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/characters/character.h"
#include "game/core/call_trace.h"
#include "game/core/person.h"
#include "game/effects/particles.h"
#include "game/effects/tracers.h"
#include "game/entities/entity_flags.h"
#include "game/entities/entity_manager.h"
#include "game/furniture/furniture.h"
#include "game/player/player.h"
#include "game/ragdoll/ragdoll.h"
#include "platform/ascii_case.h"

namespace {

constexpr float kFurnitureBlast = 60.0f;
constexpr int32_t kFurnitureBlastKind = 2;
constexpr float kPersonBlast = 50000.0f;
constexpr float kBlastPush = 100.0f;
constexpr float kTracerSpread = 20.0f;
constexpr int32_t kPositionTries = 4;

struct WarBubbleState {
    ENTITY_MANAGER manager{};
    bool made = false;
    WARBUBBLE_SECTION staging{};
};

WarBubbleState g_warBubbles;

// Scales a 32-bit draw to 0..1. The cast to float rounds the very highest draws up to 2^32, so
// exactly 1.0 can come out and callers must accept both ends.
float bubbleFraction() {
    return static_cast<float>(RAND_next()) * (1.0f / 4294967296.0f);
}

// One of n, not the last pick when there is a choice.
int32_t bubblePick(int32_t n, int32_t last) {
    // n must be above 0, or the modulo divides by zero; Fire checks both of its counts first.
    int32_t i = static_cast<int32_t>(RAND_next() % static_cast<uint32_t>(n));
    // A repeat moves to the next index and wraps at the end: with n 3, last 2 and a draw of 2,
    // index 3 is past the end and becomes 0. With n 1 the wrap returns 0 again.
    if (i == last) i = i + 1 > n - 1 ? 0 : i + 1;
    return i;
}

float bubbleDistanceXY(VEC3 a, VEC3 b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

VEC3 bubblePosition(CELL_ENTITY* entity) {
    VEC3 at{};
    entity->GetPosition(&at);
    return at;
}

bool bubbleDeleting(const ENTITY* entity) {
    return (entity->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) != 0;
}

bool bubbleListed(const WARBUBBLE_IDS& list, uint32_t id) {
    if (list.all) return true;
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.ids[i] == id) return true;
    }
    return false;
}

// A full list ends the program: the level asks for more than a bubble can hold.
void bubbleListFull(const char* key) {
    DEBUG_abortPrintf("WarBubble > more than %d names on \"%s\" of '%s'\n", WARBUBBLE_LIST_SIZE, key,
                      g_warBubbles.staging.idTag);
}

void bubbleReadIds(WARBUBBLE_IDS* list, const char* key, const INIFILE_TOKENS* tokens) {
    for (int32_t i = 0; INIFILE_getString(i, tokens) != nullptr; ++i) {
        const char* name = INIFILE_getString(i, tokens);
        // Only the first name can mean everything; a later "all" is hashed like an ordinary name.
        // Repeated lines of the same key add to the list.
        if (i == 0 && PLATFORM_compareIgnoringCase(name, "all") == 0) {
            list->all = 1;
            return;
        }
        if (list->count >= WARBUBBLE_LIST_SIZE) bubbleListFull(key);
        list->ids[list->count++] = STRING_hashNoCase(0, name);
    }
}

void bubbleReadCells(WARBUBBLE_SECTION* s, const INIFILE_TOKENS* tokens) {
    for (int32_t i = 0; INIFILE_getString(i, tokens) != nullptr; ++i) {
        const char* name = INIFILE_getString(i, tokens);
        if (s->cellCount >= WARBUBBLE_LIST_SIZE) bubbleListFull("include_cell");
        if (std::strlen(name) >= WARBUBBLE_NAME_SIZE) {
            DEBUG_abortPrintf("WarBubble > cell name '%s' of '%s' is longer than %d characters\n", name, s->idTag,
                              WARBUBBLE_NAME_SIZE - 1);
        }
        std::snprintf(s->cells[s->cellCount++], WARBUBBLE_NAME_SIZE, "%s", name);
    }
}

// radius, particle effect, an unused value, a count, and with six values the sound's bank and
// name.
void bubbleReadEffect(WARBUBBLE_SECTION* s, const INIFILE_TOKENS* tokens) {
    // The token count includes the key, so five tokens are four values. A line with another count,
    // or one past a full list, is dropped without ending the program, unlike an overflowing name
    // list.
    const uint32_t values = tokens->count - 1;
    if ((values != 4 && values != 6) || s->effectCount >= WARBUBBLE_LIST_SIZE) return;
    WARBUBBLE_EFFECT& effect = s->effects[s->effectCount++];
    effect.radius = INIFILE_getFloat(0, tokens);
    const char* name = INIFILE_getString(1, tokens);
    PARTICLES_getSystem(name, INIFILE_getInt(3, tokens), &effect.particles);
    // Needed for four-value effects too: they get no sample, yet Fire still hands their sound to
    // the audio call.
    GAMESOUND_init(&effect.sound);
    if (values == 6) {
        char bank[WARBUBBLE_NAME_SIZE];
        char sample[WARBUBBLE_NAME_SIZE];
        std::snprintf(bank, sizeof bank, "%s", INIFILE_getString(4, tokens));
        std::snprintf(sample, sizeof sample, "%s", INIFILE_getString(5, tokens));
        STRING_toUpper(bank);
        STRING_toUpper(sample);
        AUDIO::FindEffect(bank, sample, &effect.sound);
    }
}

// The player is alive only as the current player 1 with health left. Anyone else must be a
// CHARACTER that is active and not dead, so an inactive character takes no damage from a blast.
int bubbleAlive(CELL_ENTITY* person) {
    if (person->type == CELL_ENTITY_PLAYER) {
        const PLAYER* player = GAME_getPlayer1();
        return player == person && player->health > 0.0f ? 1 : 0;
    }
    const auto* character = dynamic_cast<const CHARACTER*>(person);
    return character != nullptr &&
                   (character->characterFlags & (CHARACTER_FLAG_ACTIVE | CHARACTER_FLAG_DEAD)) == CHARACTER_FLAG_ACTIVE
               ? 1
               : 0;
}

void bubbleDamage(CELL_ENTITY* person, float amount) {
    if (person->type == CELL_ENTITY_PLAYER) {
        if (person == GAME_getPlayer1()) PLAYER::OnDamage(nullptr, 0.0f, amount);
        return;
    }
    if (auto* character = dynamic_cast<CHARACTER*>(person)) CHAR_damage(character, amount);
}

// The push finds the body part nearest the line through the corpse along the push (a line from
// the blast centre, tilted up, would pass over a corpse lying more than a unit or so away).
void bubblePushCorpse(CELL_ENTITY* corpse, VEC3 direction, float strength) {
    RAGDOLL* ragdoll = PERSON_ragdoll(corpse);
    if (ragdoll == nullptr) return;
    VEC3 at{};
    corpse->GetPosition(&at);
    GAME_noteCall("WARBUBBLE push corpse");
    RAGDOLL_push(ragdoll, direction, at, strength, strength);
}

void bubbleShake(float intensity, float amount) {
    if (CAMERA* camera = CAMERA::Current()) CAMERA::StartShake(camera, intensity, amount);
}

constexpr WARBUBBLE_SERVICES kGameServices = {bubbleAlive, bubbleDamage, bubblePushCorpse, bubbleShake};
WARBUBBLE_SERVICES g_services = kGameServices;

}  // namespace

// Copies the table, so the caller's may go away afterwards; nullptr brings back the game's own
// functions. The entries are called without a null check, so a replacement must fill them.
void WARBUBBLE_setServices(const WARBUBBLE_SERVICES* services) {
    g_services = services != nullptr ? *services : kGameServices;
}

// Keeps its own copy of the section, so later staging changes don't reach this bubble. Cell names
// are looked up once, here, so the cells must exist by now; an unknown name is left out, and one
// given twice takes two places in the draw.
WarBubble::WarBubble(ENTITY_MANAGER* manager, const WARBUBBLE_SECTION& section)
    : CELL_ENTITY(manager, section.idTag, 0, 0), setup(section) {
    for (int32_t i = 0; i < section.cellCount; ++i) {
        if (CELL* found = CELL::FindByName(STRING_hashNoCase(0, section.cells[i]))) cells[cellCount++] = found;
    }
    CELL* home = CELL::FindCellAtPoint(section.position);
    // Starting at true when no cell holds the position keeps a null home out of the list.
    bool listed = home == nullptr;
    for (int32_t i = 0; i < cellCount && !listed; ++i) listed = cells[i] == home;
    if (!listed && cellCount < WARBUBBLE_LIST_SIZE) cells[cellCount++] = home;
    if (home != nullptr) CELL_ENTITY::SetCell(this, home);
}

WarBubble::~WarBubble() {
    for (int32_t i = 0; i < setup.effectCount; ++i) GAMESOUND_init(&setup.effects[i].sound);
}

void WarBubble::GetPosition(VEC3* out) {
    *out = setup.position;
}

void WarBubble::GetSecondPosition(VEC3* out) {
    *out = setup.position;
}

void WarBubble::Init() {
    Shutdown();
    ENTITY_MANAGER::Create(&g_warBubbles.manager, WARBUBBLE_MANAGER_NAME, sizeof(WarBubble), 1, 2);
    g_warBubbles.made = true;
}

void WarBubble::Shutdown() {
    if (!g_warBubbles.made) return;
    ENTITY_MANAGER::Destroy(&g_warBubbles.manager);
    g_warBubbles.made = false;
}

ENTITY_MANAGER* WarBubble::Manager() {
    return g_warBubbles.made ? &g_warBubbles.manager : nullptr;
}

WARBUBBLE_SECTION* WarBubble::Staging() {
    return &g_warBubbles.staging;
}

void WarBubble::BeginSection(const char* name) {
    WARBUBBLE_SECTION& s = g_warBubbles.staging;
    // Clears what the previous bubble left; the list and effect readers append, so its entries
    // would otherwise run on into this one. The default intervals set below give a gap of 0.5 to
    // 1.0 between blasts.
    s = WARBUBBLE_SECTION{};
    s.flakActive = 1;
    s.tracerActive = 1;
    s.fixedInterval = 0.5f;
    s.randomInterval = 0.5f;
    s.excludeRadius = 1.0f;
    if (name != nullptr) std::snprintf(s.idTag, sizeof s.idTag, "%s", name);
}

void WarBubble::ReadKey(INIFILE_TOKENS* tokens) {
    if (tokens->count < 1) return;
    WARBUBBLE_SECTION& s = g_warBubbles.staging;
    const char* key = tokens->tokens[0];
    if (PLATFORM_compareIgnoringCase(key, "id_tag") == 0) {
        const char* tag = INIFILE_getString(0, tokens);
        if (tag != nullptr && std::strlen(tag) >= sizeof s.idTag) {
            DEBUG_abortPrintf("WarBubble > id_tag '%s' is longer than %d characters\n", tag, WARBUBBLE_ID_TAG_SIZE - 1);
        }
        std::snprintf(s.idTag, sizeof s.idTag, "%s", tag != nullptr ? tag : "");
    } else if (PLATFORM_compareIgnoringCase(key, "pos") == 0) {
        s.position = {INIFILE_getFloat(0, tokens), INIFILE_getFloat(1, tokens), INIFILE_getFloat(2, tokens)};
    } else if (PLATFORM_compareIgnoringCase(key, "active") == 0) {
        s.active = INIFILE_getBool(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "flak_active") == 0) {
        s.flakActive = INIFILE_getBool(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "tracer_active") == 0) {
        s.tracerActive = INIFILE_getBool(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "fixed_interval") == 0) {
        s.fixedInterval = INIFILE_getFloat(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "rand_interval") == 0) {
        s.randomInterval = INIFILE_getFloat(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "exclude_radius") == 0) {
        s.excludeRadius = INIFILE_getFloat(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "exclude_npc") == 0) {
        bubbleReadIds(&s.npcs, key, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "exclude_furn") == 0) {
        bubbleReadIds(&s.furniture, key, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "include_cell") == 0) {
        bubbleReadCells(&s, tokens);
    } else if (PLATFORM_compareIgnoringCaseN(key, "effect", 6) == 0) {
        // Only the first six letters are compared, so keys such as effect1 and effect2 each add
        // another effect.
        bubbleReadEffect(&s, tokens);
    }
}

WarBubble* WarBubble::Create() {
    ENTITY_MANAGER* manager = Manager();
    if (manager == nullptr) return nullptr;
    return ENTITY_MANAGER_new<WarBubble>(manager, g_warBubbles.staging);
}

void WarBubble::Update(float dt) {
    if (setup.active) {
        countdown -= dt;
        // A failed try leaves the countdown at or below zero, so the next frame tries again. On
        // success the interval is added, not assigned: from -0.1, with both intervals 0.5 and a
        // fraction of 0.4, the new wait is 0.6.
        if (countdown <= 0.0f && Fire()) countdown += setup.fixedInterval + bubbleFraction() * setup.randomInterval;
    }
    // Runs even when the bubble is switched off, so a blast under way still finishes. Coming after
    // Fire, it gathers the targets in the same frame as the shot.
    StepBlast(dt);
}

bool WarBubble::Fire() {
    if (state != WARBUBBLE_IDLE) return false;
    playerSeen = nullptr;
    blastCell = nullptr;
    if (cellCount == 0) return false;
    // lastCell changes even if the rest fails, so the next try draws another entry when there is
    // one.
    lastCell = bubblePick(cellCount, lastCell);
    CELL* where = cells[lastCell];
    if (!(where->flags & CELL_FLAG_VISIBLE)) return false;
    if (setup.effectCount == 0) return false;
    // Kept apart from currentEffect until a spot is found: the guard test needs this effect's
    // radius, while the no-repeat rule compares with the effect last fired.
    candidateEffect = bubblePick(setup.effectCount, currentEffect);
    if (!ChoosePosition(where)) return false;
    WARBUBBLE_EFFECT& effect = setup.effects[candidateEffect];
    if (effect.particles != nullptr) {
        PARTICLESYS::Create(&effect.particles, blastCentre, nullptr, nullptr);
        AUDIO::PlayHandleStoreVoice(&effect.sound, &blastCentre.x);
    }
    currentEffect = candidateEffect;
    state = WARBUBBLE_FIRED;
    blastCell = where;
    if (setup.tracerActive) {
        const VEC3 towards = {blastCentre.x - tracerOrigin.x, blastCentre.y - tracerOrigin.y,
                              blastCentre.z - tracerOrigin.z};
        const float length = std::sqrt(towards.x * towards.x + towards.y * towards.y + towards.z * towards.z);
        if (HITFX_TRACER* tracer = HITFX_allocTracer(); tracer != nullptr && length > 0.0f) {
            const VEC3 unit = {towards.x / length, towards.y / length, towards.z / length};
            HITFX_initTracer(tracer, tracerOrigin, unit, 0.0f);
        }
    }
    if (playerSeen != nullptr) {
        const VEC3 at = bubblePosition(playerSeen);
        const VEC3 d = {at.x - blastCentre.x, at.y - blastCentre.y, at.z - blastCentre.z};
        const float near = effect.radius - std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (near > 0.0f) g_services.shake(1.0f, near / effect.radius);
    }
    return true;
}

// Tries up to four random spots. Each starts at the top of the cell and is cast straight down by
// the cell's height to find the ground; a guarded spot or a ray without a hit costs one try.
// blastCentre and tracerOrigin change only on success.
bool WarBubble::ChoosePosition(CELL* where) {
    const VEC3 low = where->volume.min;
    const VEC3 high = where->volume.max;
    for (int32_t attempt = 0; attempt < kPositionTries; ++attempt) {
        const VEC3 p = {low.x + bubbleFraction() * (high.x - low.x), low.y + bubbleFraction() * (high.y - low.y),
                        high.z};
        if (IsPositionGuarded(where, p)) continue;
        CELL_LINE_QUERY query;
        query.direction = {0.0f, 0.0f, -1.0f};
        query.length = high.z - low.z;
        query.hitHeight = 0.0f;
        // The blast lands on the cell's own ground: a crate or a prop under the spot would
        // otherwise hold it up in the air.
        if (!CELL::RayTestModel(where, p, &query) || query.clear) continue;
        blastCentre = query.hitPoint;
        // The shift is the fraction times 20 minus 10, so 0.25 gives -5: the tracer starts up to
        // 10 to either side in x and y, at the top of the cell.
        tracerOrigin = {blastCentre.x + bubbleFraction() * kTracerSpread - kTracerSpread * 0.5f,
                        blastCentre.y + bubbleFraction() * kTracerSpread - kTracerSpread * 0.5f, high.z};
        return true;
    }
    return false;
}

// candidateEffect must be set first, because its radius is part of the distance kept: a radius of
// 8 and an exclude radius of 1 keep the spot 9 away. The point is still at the cell's top, so only
// XY is compared. An exclude radius of zero turns the whole test off, not just the extra margin.
bool WarBubble::IsPositionGuarded(CELL* where, VEC3 point) {
    if (setup.excludeRadius == 0.0f) return false;
    const float reach = setup.effects[candidateEffect].radius + setup.excludeRadius;
    for (ENTITY* e = where->entities.first; e != nullptr; e = e->cellNext) {
        if (bubbleDeleting(e)) continue;
        auto* entity = static_cast<CELL_ENTITY*>(e);
        bool counts = false;
        if (entity->type == CELL_ENTITY_FURNITURE) {
            counts = bubbleListed(setup.furniture, entity->nameId);
        } else if (entity->type == CELL_ENTITY_PLAYER) {
            counts = true;
            playerSeen = entity;
        } else if (entity->type == CELL_ENTITY_CHARACTER) {
            counts = bubbleListed(setup.npcs, entity->nameId);
        }
        if (counts && bubbleDistanceXY(bubblePosition(entity), point) < reach) return true;
    }
    return false;
}

// Goes through fired, expanding, finished and back to idle, with at most one change a call. Fire
// runs earlier in Update, so it can start a new blast only in the frame after the finished step.
void WarBubble::StepBlast(float dt) {
    switch (state) {
        case WARBUBBLE_FIRED:
            state = WARBUBBLE_EXPANDING;
            radius = 0.0f;
            finalRadius = setup.effects[currentEffect].radius;
            GatherTargets();
            break;
        case WARBUBBLE_EXPANDING:
            radius += WARBUBBLE_RING_SPEED * dt;
            // The ring is clamped and the state changed before the blast is applied, so targets at
            // the very edge are still hit on this last step.
            if (radius >= finalRadius) {
                radius = finalRadius;
                state = WARBUBBLE_FINISHED;
            }
            // Must come before ApplyBlast, so that corpses found now are pushed in this same step.
            AddCorpses();
            ApplyBlast(dt);
            break;
        case WARBUBBLE_FINISHED: state = WARBUBBLE_IDLE; break;
        default: break;
    }
}

bool WarBubble::IsTarget(const CELL_ENTITY* entity) const {
    for (int32_t i = 0; i < targetCount; ++i) {
        if (targets[i] == entity) return true;
    }
    return false;
}

// Targets are looked up again before each use: one deleted while the ring grows is skipped.
bool WarBubble::StillInCell(const CELL_ENTITY* entity) const {
    if (blastCell == nullptr) return false;
    // The pointer is only compared with the list entries, not followed, so it can be tested even
    // after its entity is gone. An entity that has moved to another cell counts as lost too.
    for (ENTITY* e = blastCell->entities.first; e != nullptr; e = e->cellNext) {
        if (e == entity) return !bubbleDeleting(e);
    }
    return false;
}

// Collects candidates once, out to the final radius, so a person who comes within range later is
// not hit. The exclude lists keep an entity off the target list here, whereas in the guard test
// they keep the blast away from it. Once WARBUBBLE_TARGETS is reached, the rest of the cell is
// left out.
void WarBubble::GatherTargets() {
    targetCount = 0;
    if (blastCell == nullptr) return;
    for (ENTITY* e = blastCell->entities.first; e != nullptr && targetCount < WARBUBBLE_TARGETS; e = e->cellNext) {
        if (bubbleDeleting(e)) continue;
        auto* entity = static_cast<CELL_ENTITY*>(e);
        bool wanted = false;
        switch (entity->type) {
            case CELL_ENTITY_FURNITURE: wanted = !bubbleListed(setup.furniture, entity->nameId); break;
            case CELL_ENTITY_PLAYER:
            case CELL_ENTITY_CORPSE: wanted = true; break;
            case CELL_ENTITY_CHARACTER: wanted = !bubbleListed(setup.npcs, entity->nameId); break;
            default: break;
        }
        if (wanted && bubbleDistanceXY(bubblePosition(entity), blastCentre) <= finalRadius) {
            targets[targetCount++] = entity;
        }
    }
}

// Scans only after a kill, for corpses that have appeared since the gathering. IsTarget stops one
// already listed from being pushed twice in a step.
void WarBubble::AddCorpses() {
    if (!killed || blastCell == nullptr) return;
    for (ENTITY* e = blastCell->entities.first; e != nullptr && targetCount < WARBUBBLE_TARGETS; e = e->cellNext) {
        auto* entity = static_cast<CELL_ENTITY*>(e);
        if (bubbleDeleting(e) || entity->type != CELL_ENTITY_CORPSE || IsTarget(entity)) continue;
        if (bubbleDistanceXY(bubblePosition(entity), blastCentre) <= finalRadius) targets[targetCount++] = entity;
    }
    killed = 0;
}

// Dropped targets leave a null slot that is not closed up, so it still counts towards
// WARBUBBLE_TARGETS. Targets the ring has not reached stay listed and are measured again on the
// next step.
void WarBubble::ApplyBlast(float dt) {
    for (int32_t i = 0; i < targetCount; ++i) {
        CELL_ENTITY* target = targets[i];
        if (target == nullptr) continue;
        if (!StillInCell(target)) {
            targets[i] = nullptr;
            continue;
        }
        const VEC3 at = bubblePosition(target);
        if (bubbleDistanceXY(at, blastCentre) > radius) continue;
        switch (target->type) {
            case CELL_ENTITY_FURNITURE: {
                auto* furniture = static_cast<FURNITURE*>(target);
                // A true result marks the piece for deletion and drops it; otherwise it stays
                // listed and can be hit again on later steps.
                if (furniture->Hit(kFurnitureBlast, kFurnitureBlastKind)) {
                    furniture->flags |= ENTITY_FLAG_DELETE_REQUESTED;
                    targets[i] = nullptr;
                    break;
                }
                const VEC3 away = {at.x - blastCentre.x, at.y - blastCentre.y, at.z - blastCentre.z};
                const float length = std::sqrt(away.x * away.x + away.y * away.y + away.z * away.z);
                // Only a body in play is pushed: one kept still stays put, as it does under any
                // other touch. Right at the centre there is no way out to push it.
                const bool inPlay = (furniture->flags & ENTITY_FLAG_HAS_BODY) != 0 &&
                                    (furniture->flags & ENTITY_FLAG_NOT_WOKEN_BY_TOUCH) == 0;
                if (inPlay && furniture->body != nullptr && length > 0.0f) {
                    // Dividing by the length makes the added speed the same at any distance: 5
                    // away with a dt of 0.02, push is 0.4 and the added speed 2.
                    const float push = kBlastPush * dt / length;
                    FURNITURE::AddVelocity(furniture, {away.x * push, away.y * push, away.z * push});
                }
                break;
            }
            case CELL_ENTITY_PLAYER:
            case CELL_ENTITY_CHARACTER:
                // The slot is cleared whether or not damage was dealt, so a person is hit at most
                // once per blast. killed makes the next expanding step look for new corpses.
                if (g_services.alive(target)) {
                    g_services.damage(target, kPersonBlast);
                    killed = 1;
                }
                targets[i] = nullptr;
                break;
            case CELL_ENTITY_CORPSE: {
                // The upward part is fixed at 1, so the length is at least 1 and the division
                // works even at the centre. A corpse 3 away in x is pushed along about (0.95, 0,
                // 0.32). It stays listed, so the push repeats each step until the ring is done.
                VEC3 away = {at.x - blastCentre.x, at.y - blastCentre.y, 1.0f};
                const float length = std::sqrt(away.x * away.x + away.y * away.y + away.z * away.z);
                away = {away.x / length, away.y / length, away.z / length};
                g_services.pushCorpse(target, away, kBlastPush * dt);
                break;
            }
            default: break;
        }
    }
}
