#include "game/app/game_update.h"

#include "anim/anm_system.h"
#include "base/maths/random.h"
#include "base/memory/memory_pool.h"
#include "game/app/game_main.h"
#include "game/app/profile_slots.h"
#include "game/audio/game_audio.h"
#include "game/audio/sound_entity.h"
#include "game/camera/camera.h"
#include "game/camera/npc_watcher.h"
#include "game/cells/cell.h"
#include "game/cells/skybox.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/core/cover_latch.h"
#include "game/effects/hit_shots.h"
#include "game/effects/lights.h"
#include "game/effects/particles.h"
#include "game/entities/entity.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_global_entities.h"
#include "game/entities/level_selection.h"
#include "game/level/animated_objects.h"
#include "game/level/level_load.h"
#include "game/level/war_bubble.h"
#include "game/npc/npc_board.h"
#include "game/npc/speech.h"
#include "game/objectives/objective.h"
#include "game/player/player.h"
#include "game/player/player_weapon.h"
#include "game/ragdoll/ragdoll.h"
#include "game/screen/projector.h"
#include "game/screen/screen_fog.h"
#include "game/screen/screen_fx.h"
#include "game/screen/tint.h"
#include "game/script/timer.h"
#include "game/script/trigger.h"
#include "game/simulation/sim_step.h"
#include "game/ui/screenshot.h"

#include <cstring>

namespace {

GAME_STEP_TIMES g_gameStepTimes;

// The steps the full update and the settle step share, up to the triggers.
void beginGameWorldStep(float dtUnscaled, float dtWorld) {
    g_gameStepTimes.unscaled = dtUnscaled;
    ANM_SYSTEM* animation = ANM_initSystem();
    GAME_noteCall("entity frame");
    ENTITY_setFrame(ENTITY_getFrameNumber() + 1, dtWorld);
    ENTITY_setClockStep(dtUnscaled);
    GAME_noteCall("NPC stimuli", dtWorld);
    NPC_stepBoard(dtWorld);
    // Leaf controllers advance by the world's dt (slowed by slow motion) until the next update.
    GAME_noteCall("animation step", dtWorld);
    animation->frameTime = dtWorld;
    GAME_noteCall("TRIGGER::UpdateActive", dtWorld);
    TRIGGER::UpdateActive(dtWorld);
}

// The physical world in the fixed steps that dtWorld completes (none, one or
// several a frame): each integrates the moving furniture, then runs the
// ragdolls and the simulation step, so that contacts are made and solved
// after every integration and bodies move alike at any frame rate. World
// time: slow motion slows the steps down too.
void advanceGamePhysics(float dtWorld, bool profile) {
    const int32_t steps = SIM_dueSteps(dtWorld);
    for (int32_t i = 0; i < steps; ++i) {
        if (profile) PROFILE_begin(PROFILE_SLOT_FURN);
        SIM_moveBodies(SIM_FIXED_STEP);
        if (profile) PROFILE_end(PROFILE_SLOT_FURN);
        if (profile) PROFILE_begin(PROFILE_SLOT_CRIBS);
        GAME_noteCall("RAGDOLL_update", SIM_FIXED_STEP);
        RAGDOLL_update(SIM_FIXED_STEP);
        if (profile) PROFILE_end(PROFILE_SLOT_CRIBS);
        if (profile) PROFILE_begin(PROFILE_SLOT_CONSTRAINTS);
        GAME_noteCall("SIM_step", SIM_FIXED_STEP);
        SIM_step(SIM_FIXED_STEP);
        if (profile) PROFILE_end(PROFILE_SLOT_CONSTRAINTS);
    }
}

// How long a pause press has waited for a move that does not let him pause.
float g_pauseBlockedFor = 0.0f;
// The last frame was paused or loading: the presses new in the next one were made for the page
// or before the level.
bool g_pressesHeldBack = false;

bool pausePressed() {
    return CONTROLS::IsActionActive(ACTION_PAUSE, CONTROLS_QUERY_PRESSED) != 0.0f;
}

bool frontEndBackground() {
    return (LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_FRONTEND_BACKGROUND) != 0;
}

// A pause press in a frame the game cannot take it (a level loading or coming back after a
// death, the level-start fade still covering the picture) is kept until the pause can open:
// the player who pressed Escape then gets the pause page, not a press that never happened.
void keepPausePress(bool pressed) {
    if (!frontEndBackground() && pressed) GAME_STATE.pausePressKept = 1;
}

// A load asked for in this frame: the next frame unloads the level.
bool levelHandOverPending() {
    if ((LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_LOAD_REQUESTED) != 0) return true;
    if (GAME_STATE.nextLevelRequested != 0 || GAME_STATE.quit != 0) return true;
    const GAMEINST* instance = GAME_STATE.instance;
    return instance != nullptr && (instance->flags & GAMEINST_END_REQUESTED) != 0;
}

// The player checks at the end of the update: restart, pause or reload. pressed: the pause
// action pressed in this frame.
void checkGamePlayer(bool pressed) {
    if (frontEndBackground()) {
        GAME_STATE.pausePressKept = 0;
        return;
    }
    if (!PLAYER::IsAlive()) {
        // A new press runs the game on until the player can move, and a player held (a cutscene,
        // his death) loses a kept one; one kept from a load waits for him to be placed.
        if (pressed) GAME_STATE.settleRequested = 1;
        if (pressed || GAME_getPlayer1() != nullptr) GAME_STATE.pausePressKept = 0;
        return;
    }
    // A player who may not pause now (a WUMO move, a page of his own) keeps the press as he keeps
    // every other: the pause opens once the move lets it within the kept time, or never.
    if (PLAYER::IsPauseBlocked()) {
        if (pressed) {
            GAME_STATE.pausePressKept = 1;
            g_pauseBlockedFor = 0.0f;
        } else if (GAME_STATE.pausePressKept != 0) {
            g_pauseBlockedFor += g_gameStepTimes.unscaled;
            if (g_pauseBlockedFor > PLAYER_PRESS_KEPT_SECONDS) GAME_STATE.pausePressKept = 0;
        }
        return;
    }
    g_pauseBlockedFor = 0.0f;
    const bool action = pressed || GAME_STATE.pausePressKept != 0;
    if (!action) return;
    if (GAME_STATE.pauseActionMode == 0) {
        // Paused, the cover's fade would stand still over a black picture: the pause waits until
        // the fade is over, and the press with it. So it does when this frame asked for a load
        // (a restart after a death, the level's exit, the way back to the menu): the load
        // unloads the level, and its pages, before the pause page could be seen.
        if (SCREENFX_isActive(SCREENFX_COVER) || levelHandOverPending()) {
            GAME_STATE.pausePressKept = 1;
        } else {
            GAME_STATE.pausePressKept = 0;
            GAME_setPaused(1);
        }
    } else if (!pressed) {
        GAME_STATE.pausePressKept = 0;
    } else if (PLAYER::IsDead()) {
        const GAMEINST* instance = GAME_STATE.instance;
        const int32_t restart =
            instance != nullptr && instance->saveRecord != nullptr ? static_cast<int32_t>(instance->saveRecord[1]) : 0;
        // The level reloads at the start point the save record keeps, as a checkpoint restart.
        GAME_noteCall("LEVEL restart");
        LEVEL::RequestStart(restart, LEVEL_MODE_CHECKPOINT_RESTART);
    }
}

}  // namespace

void GAME_update(GAMEINST* instance, float dt) {
    if ((instance->flags & GAMEINST_END_REQUESTED) != 0) {
        // The level ends here: a pause asked for now waits for the next level to show.
        keepPausePress(pausePressed());
        instance->flags &= ~GAMEINST_END_REQUESTED;
        GAME_STATE.quit = GAME_QUIT_LEVEL;
        return;
    }
    if (SCREENSHOT_isRecording()) dt = GAME_CAPTURE_STEP;
    PROFILE_begin(PROFILE_SLOT_ALL);

    float dtA = dt;
    float dtB = dt;
    if (GAME_STATE.slowMotion == 1) {
        dtA = dt * GAME_STATE.slowWorldScale;
        dtB = dt * GAME_STATE.slowParticleScale;
    }
    instance->gameTime += dt;
    g_gameStepTimes.world = dtA;
    g_gameStepTimes.particles = dtB;
    beginGameWorldStep(dt, dtA);

    // Read before the level's update: a load's own frames read the input again, and a press
    // they see is no longer new once the load hands back (in this frame or a later one).
    const bool pauseAsked = pausePressed();
    // The player's steps below ask for the presses they can take; a press made while a move has
    // no use for it waits for them here. A press made in a pause is the pause menu's, the one that
    // closed it too (it is new in the first frame after), and none outlives a level.
    if (GAME_STATE.paused != 0 || frontEndBackground() || g_pressesHeldBack) {
        PLAYER_forgetPresses();
        g_pressesHeldBack = GAME_STATE.paused != 0 || frontEndBackground();
    } else {
        PLAYER_keepPresses(dt);
    }
    PROFILE_begin(PROFILE_SLOT_LEVEL);
    const int levelReady = LEVEL::Update(dtA, dt);
    PROFILE_end(PROFILE_SLOT_LEVEL);
    if (levelReady == 0) {
        // A level is being unloaded or loaded this frame: nothing else runs.
        keepPausePress(pauseAsked);
        g_pressesHeldBack = true;
        PROFILE_end(PROFILE_SLOT_ALL);
        return;
    }

    // A sky the scene loader made ready reaches the World scene between renders.
    SKYBOX_commit();
    const CAMERA* camera = CAMERA::Current();
    SKYBOX_followEyeCell(camera != nullptr ? camera->eyeCell : nullptr);
    FADE_setCell(FADE_get(), CAMERA_mainLookAtCell());

    PROFILE_begin(PROFILE_SLOT_TARGET_TIME);
    g_gameStepTimes.unscaled = dt;
    PROFILE_end(PROFILE_SLOT_TARGET_TIME);
    PROFILE_begin(PROFILE_SLOT_MODEL);
    GAME_noteCall("LIGHTS_frameStep", dtA);
    LIGHTS_frameStep(dtA);
    // Fades snap only for the frame that asked.
    LIGHTS_clearSnap();
    PROFILE_end(PROFILE_SLOT_MODEL);
    PROFILE_begin(PROFILE_SLOT_FOG);
    GAME_noteCall("SCREENFOG_update", dtA);
    SCREENFOG_update(dtA);
    PROFILE_end(PROFILE_SLOT_FOG);
    PROFILE_begin(PROFILE_SLOT_PROJECTOR);
    GAME_noteCall("PROJECTOR_updateAll", dtA);
    PROJECTOR_updateAll(dtA);
    PROFILE_end(PROFILE_SLOT_PROJECTOR);
    PROFILE_begin(PROFILE_SLOT_ANIM_FURN);
    GAME_noteCall("ANIMATE_updateAll", dtA);
    ANIMATE_updateAll();
    PROFILE_end(PROFILE_SLOT_ANIM_FURN);
    PROFILE_begin(PROFILE_SLOT_WATCHER);
    GAME_noteCall("watcher manager", dt);
    if (ENTITY_MANAGER* watchers = NPCWATCHER::Manager()) ENTITY_MANAGER::Update(watchers, ENTITY_getFrameNumber(), dt);
    // The war bubbles are level entities of their own manager.
    if (ENTITY_MANAGER* bubbles = WarBubble::Manager()) ENTITY_MANAGER::Update(bubbles, ENTITY_getFrameNumber(), dtA);
    PROFILE_end(PROFILE_SLOT_WATCHER);
    PROFILE_begin(PROFILE_SLOT_SPEECH);
    GAME_noteCall("speech timers", dtA);
    SPEECH_updateTimers(dtA);
    PROFILE_end(PROFILE_SLOT_SPEECH);
    PROFILE_begin(PROFILE_SLOT_CELL);
    GAME_noteCall("CELL::UpdateTransition");
    CELL::UpdateTransition(dtA);
    PROFILE_end(PROFILE_SLOT_CELL);
    PROFILE_begin(PROFILE_SLOT_BULLET);
    GAME_noteCall("HITFX_update", dtA);
    HITFX_update(dtA);
    PROFILE_end(PROFILE_SLOT_BULLET);
    PROFILE_begin(PROFILE_SLOT_OBJECTIVE);
    GAME_noteCall("OBJECTIVE_update");
    OBJECTIVE_update();
    PROFILE_end(PROFILE_SLOT_OBJECTIVE);
    PROFILE_begin(PROFILE_SLOT_TIMER);
    GAME_noteCall("TIMER::UpdateAll", dtA);
    TIMER::UpdateAll(dtA);
    PROFILE_end(PROFILE_SLOT_TIMER);
    PROFILE_begin(PROFILE_SLOT_PARTICLES);
    GAME_noteCall("PARTICLES_update", dtB);
    PARTICLES_update(dtB);
    PROFILE_end(PROFILE_SLOT_PARTICLES);
    advanceGamePhysics(dtA, true);
    // The cover drawn last frame has had its say over this frame's lighting.
    SCREENFX_clearCoverLatch();
    PROFILE_begin(PROFILE_SLOT_TARGET);
    if ((LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_FRONTEND_BACKGROUND) == 0 && GAME_STATE.paused == 0) {
        GAME_noteCall("TARGET::Update", dt);
        if (PLAYER* player = GAME_getPlayer1()) TARGET::Update(&player->target);
    }
    PROFILE_end(PROFILE_SLOT_TARGET);
    PROFILE_begin(PROFILE_SLOT_AUDIO);
    GAME_noteCall("AUDIO::Update", dt);
    AUDIO::Update(dt);
    GAME_noteCall("Sound Entity manager", dt);
    SOUNDENTITY::UpdateAll(dt);
    PROFILE_end(PROFILE_SLOT_AUDIO);
    PROFILE_end(PROFILE_SLOT_ALL);

    checkGamePlayer(pauseAsked);
}

void GAME_settleStep(float dt) {
    g_gameStepTimes = GAME_STEP_TIMES{dt, dt, dt};
    beginGameWorldStep(dt, dt);
    GAME_noteCall("LEVEL::UpdateGlobalEntities");
    LEVEL::UpdateGlobalEntities();
    GAME_noteCall("LIGHTS_frameStep", dt);
    LIGHTS_frameStep(dt);
    LIGHTS_clearSnap();
    if (const ANIMATE_TABLE* animated = ANIMATE_getTable()) {
        for (ANIMATE_OBJECT* object = animated->active; object != nullptr;) {
            ANIMATE_OBJECT* next = object->next;
            GAME_noteCall("ANIMATE_update", dt);
            ANIMATE_update(object);
            object = next;
        }
    }
    GAME_noteCall("CELL::UpdateTransition");
    CELL::UpdateTransition(dt);
    GAME_noteCall("HITFX_update", dt);
    HITFX_update(dt);
    GAME_noteCall("OBJECTIVE_update");
    OBJECTIVE_update();
    GAME_noteCall("TIMER::UpdateAll", dt);
    TIMER::UpdateAll(dt);
    GAME_noteCall("PARTICLES_update", dt);
    PARTICLES_update(dt);
    advanceGamePhysics(dt, false);
}

void GAME_keepPausePress() {
    keepPausePress(pausePressed());
}

GAME_STEP_TIMES GAME_getStepTimes() {
    return g_gameStepTimes;
}
