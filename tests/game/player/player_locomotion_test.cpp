// The player's movement without a level: gaits from the stick and the keys, the phase kept from
// walk to run, falls and landings, idling and fidgets, turns on the spot, the animation sets
// chosen by weapon and stance, water and checkpoints.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/input/keys.h"
#include "base/input/manager.h"
#include "game/cells/section.h"
#include "game/controls/controls.h"
#include "game/core/constants.h"
#include "game/core/game_state.h"
#include "game/core/settings.h"
#include "game/cutscene/cutscene_command.h"
#include "game/entities/entity.h"
#include "game/player/player_checkpoint.h"
#include "game/player/player_fixture.h"
#include "game/player/player_locomotion.h"
#include "game/player/player_pose_sets.h"
#include "game/player/player_steps.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapons_fixture.h"

namespace {

// Puts a player made without a level through its movement, animation choice and checkpoint code,
// and checks the fields, animation requests and reported steps that come out. A test sets a
// starting state by hand, calls a few PLAYER steps and then looks at the newest entry in the base
// slot's queue or at the steps noted since the last clear. The base fixture supplies the player
// and weapons; two others add keyboard input and a section file with a checkpoint record. Weapons,
// constants, controls and the slow-motion meter are global, so what one test sets must be undone
// before the next.
constexpr float kStep = 1.0f / 30.0f;

// The step observer is a lambda without captures, so it can reach the running fixture's list only
// through this pointer. It is valid from SetUp to TearDown.
std::vector<std::string>* g_locoSteps = nullptr;

class Locomotion : public ::testing::Test {
protected:
    void SetUp() override {
        // Whatever weapon types an earlier test left behind are dropped before the fixture's own
        // text is loaded.
        ARMOURY::Shutdown();
        ARMOURY::LoadText(kWeaponsFixtureText, std::strlen(kWeaponsFixtureText));
        CONSTANTS_reset();
        // Set before the player is made; the checkpoint test also relies on this 100, since a
        // restart there gives back at least half of it, 50.
        CONSTANTS.healthInitial = 100.0f;
        CONSTANTS.armourInitial = 50.0f;
        GAME_STATE = GAME_STATE_RECORD{};
        // The game state's frame time in milliseconds, the entity frame and the player's own step
        // time all describe the same thirtieth of a second, so a step gets the same time whichever
        // of them it reads.
        GAME_STATE.frameTimeMs = 1000.0f * kStep;
        ENTITY_setFrame(1, kStep);
        player_ = playertest::makePlayer1();
        ASSERT_NE(player_, nullptr);
        player_->stepTime = kStep;
        g_locoSteps = &steps_;
        PLAYER_setStepObserver([](const char* step) { g_locoSteps->push_back(step); });
    }
    void TearDown() override {
        // The observer goes before the pointer it writes through; the other way round, a step
        // reported in between would go through a null pointer.
        PLAYER_setStepObserver(nullptr);
        g_locoSteps = nullptr;
        // playing() fills the slot by hand with no animation behind it, so that pretence is taken
        // out before the player is destroyed.
        player_->anim.base.current = nullptr;
        player_->anim.base.idA = -1;
        PLAYER::DestroyAll();
        ARMOURY::Shutdown();
        CONSTANTS_reset();
        GAME_STATE = GAME_STATE_RECORD{};
        // The last fidget and the slow-motion meter are set without naming a player, so they
        // outlive DestroyAll and would carry over into the next test.
        PLAYER_setLastFidget(2);
        SLOWMOTION_setMeter(0.0f);
    }

    // Compares whole names, and covers everything reported since the list was last cleared. A test
    // that checks a second situation has to clear steps_ first, or it finds the steps of the
    // first.
    bool noted(const std::string& step) const {
        for (const std::string& s : steps_) {
            if (s == step) return true;
        }
        return false;
    }
    // The request the base slot waits to start: its animation and start frame.
    const ANIM_REQUEST* queued() const {
        const ANIM_REQUEST_RING& ring = player_->anim.base.queue;
        if (ring.read == ring.write) return nullptr;
        // The write position is the next free entry, so the newest request lies one before it.
        // Adding the size less one before the remainder wraps 0 round to the last entry without
        // going below zero. As this is the newest and not the oldest, several requests can be made
        // in a row and the last one checked without emptying the queue.
        return &ring.entries[(ring.write + ANIM_REQUEST_RING_SIZE - 1) % ANIM_REQUEST_RING_SIZE];
    }
    // Moving the read position up to the write position drops the waiting requests; a later
    // queued() then gives null unless a new one was made.
    void clearQueue() { player_->anim.base.queue.read = player_->anim.base.queue.write; }
    // The base slot as if it played the animation at the frame.
    void playing(int32_t id, float frame) {
        // Only the fields the steps look at are filled: the animation's id, the current controller
        // and its time, which counts in frames. Both the id and the time matter to a test that
        // carries a phase over.
        ANIMSLOT& slot = player_->anim.base;
        slot.idA = id;
        slot.current = &slot.controllers[0];
        slot.controllers[0].time = frame;
    }
    void hold(const char* weapon) {
        // The -1 names no slot and leaves the choice to the inventory: the Beretta ends up in slot
        // 0, where the checkpoint tests read it back. The 1 given to Select is the hand that
        // InHand(1) looks up later.
        player_->inventory->AddWeapon(-1, NAMEHASH_fromString(weapon), 1, 0, nullptr);
        player_->inventory->Select(1, NAMEHASH_fromString(weapon));
        player_->holstered = 0;
    }
    WeaponTypeGun* gunType(const char* name) {
        // Gives null for a type that is not a gun. The result is the armoury's own entry, not a
        // copy, so a changed field holds for that weapon type until the next set-up loads the text
        // again.
        return dynamic_cast<WeaponTypeGun*>(ARMOURY::FindType(NAMEHASH_fromString(name)));
    }

    PLAYER* player_ = nullptr;
    std::vector<std::string> steps_;
};

// --- gaits -------------------------------------------------------------------------------------

TEST_F(Locomotion, TheStickMagnitudeChoosesTheGait) {
    struct Case {
        const char* what;
        uint16_t from;
        float x, y;
        int32_t crouched;
        int32_t weaponState;
        uint16_t want;
    };
    // Forward is negative y. The gait depends on the one before: a push of 0.96 keeps a run going
    // but does not start one from a walk. The 0.92 in the labels fits the square of the push and
    // not the push itself, as 0.96 squared is 0.9216 and holds the run, while 0.95 squared is
    // 0.9025 and drops to a walk.
    const Case cases[] = {
        {"full forward runs", PLAYER_STANCE_STANDING, 0.0f, -1.0f, 0, PLAYER_WEAPON_IDLE, PLAYER_STANCE_RUNNING},
        {"a run holds at 0.92", PLAYER_STANCE_RUNNING, 0.0f, -0.96f, 0, PLAYER_WEAPON_IDLE, PLAYER_STANCE_RUNNING},
        {"a new run needs 0.99", PLAYER_STANCE_WALKING, 0.0f, -0.96f, 0, PLAYER_WEAPON_IDLE, PLAYER_STANCE_WALKING},
        {"below 0.92 a run walks", PLAYER_STANCE_RUNNING, 0.0f, -0.95f, 0, PLAYER_WEAPON_IDLE, PLAYER_STANCE_WALKING},
        {"crouched never runs", PLAYER_STANCE_STANDING, 0.0f, -1.0f, 1, PLAYER_WEAPON_IDLE, PLAYER_STANCE_WALKING},
        {"a touch stands", PLAYER_STANCE_STANDING, 0.0f, -0.2f, 0, PLAYER_WEAPON_IDLE, PLAYER_STANCE_STANDING},
        {"a walk needs more to go on", PLAYER_STANCE_WALKING, 0.0f, -0.3f, 0, PLAYER_WEAPON_IDLE,
         PLAYER_STANCE_STANDING},
        {"sideways strafes", PLAYER_STANCE_STANDING, 0.9f, 0.0f, 0, PLAYER_WEAPON_IDLE, PLAYER_STANCE_STRAFING},
        {"backwards steps back", PLAYER_STANCE_STANDING, 0.0f, 0.9f, 0, PLAYER_WEAPON_IDLE, PLAYER_STANCE_STRAFING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One player serves all the rows, so the gait the last row left has to be replaced by the
        // row's own starting stance.
        player_->stance = c.from;
        player_->crouched = c.crouched;
        player_->weaponState = c.weaponState;
        PLAYER::LocomotionStep(player_, c.x, c.y);
        EXPECT_EQ(player_->stance, c.want);
    }
}

TEST_F(Locomotion, FiringPullingBackNeverPassesPointNineOne) {
    // In this weapon state a stick pulled fully back, y = 1, is cut to 0.91 while the heading
    // stays 180. The second half repeats the same pull with the weapon idle to show that the limit
    // comes from the weapon state and not from the direction.
    player_->weaponState = 5;
    PLAYER::LocomotionStep(player_, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(player_->stickMagnitude, 0.91f);
    EXPECT_FLOAT_EQ(player_->stickHeading, 180.0f);
    player_->weaponState = PLAYER_WEAPON_IDLE;
    PLAYER::LocomotionStep(player_, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(player_->stickMagnitude, 1.0f);
}

// A reload that dropped the close view would bring it back once it ends; running or crouching
// meanwhile forgets that, and a walk does not.
TEST_F(Locomotion, RunningOrCrouchingForgetsTheCloseViewAReloadDropped) {
    struct Case {
        const char* what;
        float y;  // the stick ahead (negative forward); 0 crouches instead
        int32_t kept;
    };
    const Case cases[] = {{"run", -1.0f, 0}, {"walk", -0.5f, 1}, {"crouch", 0.0f, 0}};
    for (const Case& c : cases) {
        // The run and the crouch of other rows change stance, posture and queue, and clear the
        // flag under test, so all of them are set again for every row.
        player_->stance = PLAYER_STANCE_STANDING;
        player_->crouched = 0;
        playing(player_->idleAnimation, 10.0f);
        clearQueue();
        player_->aimResume = 1;
        // A y of 0 marks the crouch row. ToggleCrouch goes down here because crouched has just
        // been set to 0.
        if (c.y != 0.0f) {
            PLAYER::LocomotionStep(player_, 0.0f, c.y);
        } else {
            PLAYER::ToggleCrouch(player_);
        }
        EXPECT_EQ(player_->aimResume, c.kept) << c.what;
    }
}

TEST_F(Locomotion, WalkToRunKeepsThePhaseAndFromStandingStartsAtFrameZero) {
    // The two lengths differ on purpose, so that a start frame merely copied from the walk (10)
    // can be told from one that keeps the phase.
    player_->walkLength = 30.0f;
    player_->runLength = 20.0f;
    player_->stance = PLAYER_STANCE_WALKING;
    playing(player_->stanceAnims[PLAYER_STANCE_WALK], 10.0f);
    PLAYER::LocomotionStep(player_, 0.0f, -1.0f);
    ASSERT_NE(queued(), nullptr);
    EXPECT_EQ(queued()->id, player_->stanceAnims[PLAYER_STANCE_RUN]);
    // Frame 10 of a walk of 30 is a third of the way through, and a third of the run's 20 frames
    // is 6.667.
    EXPECT_NEAR(queued()->startTime, 6.6667f, 1e-3f);
    EXPECT_EQ(player_->stance, PLAYER_STANCE_RUNNING);

    clearQueue();
    // The idle also stands at frame 10 here, yet the run has to begin at 0: the phase is carried
    // over from a walk, not from whatever plays.
    player_->stance = PLAYER_STANCE_STANDING;
    playing(player_->idleAnimation, 10.0f);
    PLAYER::LocomotionStep(player_, 0.0f, -1.0f);
    ASSERT_NE(queued(), nullptr);
    EXPECT_EQ(queued()->startTime, 0.0f);

    // A walk of length 0 cannot give a phase: the run starts at its first frame.
    clearQueue();
    player_->walkLength = 0.0f;
    player_->stance = PLAYER_STANCE_WALKING;
    playing(player_->stanceAnims[PLAYER_STANCE_WALK], 10.0f);
    PLAYER::LocomotionStep(player_, 0.0f, -1.0f);
    ASSERT_NE(queued(), nullptr);
    EXPECT_EQ(queued()->startTime, 0.0f);
}

// The stick and crouch from the keyboard's game bindings.
class LocomotionKeys : public Locomotion {
protected:
    // The base set-up must run first, as it makes the player. The user's keyboard setting is kept
    // in keyboard_ before it is forced on, and TearDown writes it back.
    void SetUp() override {
        Locomotion::SetUp();
        CONTROLS::Reset();
        keyboard_ = SETTINGS_get()->keyboard;
        SETTINGS_get()->keyboard = 1;
        const char controls[] =
            "[keyboard_game]\nforward KEY_w\nbackward KEY_s\nleft KEY_a\nright KEY_d\nwalk_shift KEY_LEFT_SHIFT\n"
            "crouch KEY_LEFT_CTRL\nbullet_time KEY_SPACE\n";
        // The length leaves out the terminating zero that sizeof counts.
        CONTROLS::ParseSettings(controls, sizeof controls - 1);
        CONTROLS::EnablePad(0, 1);
    }
    void TearDown() override {
        // Keys are let go while their bindings still exist. The player itself is destroyed last,
        // by the base class.
        keys({});
        CONTROLS::Reset();
        SETTINGS_get()->keyboard = keyboard_;
        Locomotion::TearDown();
    }
    static void keys(std::initializer_list<int> held) {
        // Lets go of these six keys before pressing the wanted ones, so a call states the whole
        // set held and not a change to it. The space bar is not among them; the test that uses it
        // has to release it itself.
        for (int key : {int{'w'}, int{'s'}, int{'a'}, int{'d'}, KEY_LEFT_SHIFT, KEY_LEFT_CTRL}) {
            INPUT_state().newPress[key] = 0;
            INPUT_state().down[key] = 0;
        }
        // Marks keys as down without a new press, so what a test sees through this helper comes
        // from keys being held. The update afterwards carries the raw key state into the controls.
        for (int key : held) INPUT_state().down[key] = 1;
        CONTROLS::Update();
    }
    int keyboard_ = 0;
};

TEST_F(LocomotionKeys, HoldingWalkWithTheStickFullyForwardWalksAndNeverRuns) {
    // Both keys are down: forward alone would give y = -1 and a run, and the walk key halves it to
    // -0.5. Ten steps are taken so that a gait creeping up over several frames would show as well.
    keys({'w', KEY_LEFT_SHIFT});
    for (int i = 0; i < 10; ++i) PLAYER::MovementInput(player_);
    EXPECT_EQ(player_->stance, PLAYER_STANCE_WALKING);
    EXPECT_FLOAT_EQ(player_->moveY, -0.5f);
    keys({'w'});
    PLAYER::MovementInput(player_);
    EXPECT_EQ(player_->stance, PLAYER_STANCE_RUNNING);
}

// A script that turns combat off keeps the player walking on the stick: the scripted state's
// stick-driven move runs the gaits, and with the stick let go the idle comes back.
TEST_F(LocomotionKeys, WithCombatTurnedOffByAScriptTheStickStillMovesThePlayer) {
    // The state is entered through the real script command rather than by setting fields, so the
    // test also covers what the command leaves in moveMode. The later calls go to ScriptedState,
    // not to NormalState.
    CutsceneCommand(CUTSCENE_commandId("PlayerDisableCombat")).execute(nullptr, 1, 0, 0.0f);
    ASSERT_EQ(player_->moveMode, PLAYER_MOVE_STICK);
    keys({'w'});
    for (int i = 0; i < 3; ++i) PLAYER::ScriptedState(player_, kStep);
    EXPECT_EQ(player_->stance, PLAYER_STANCE_RUNNING);
    EXPECT_FLOAT_EQ(player_->moveY, -1.0f);
    EXPECT_FALSE(noted("PLAYER::CombatInputStep")) << "no shot, no aim while combat is off";
    keys({'w', KEY_LEFT_SHIFT});
    PLAYER::ScriptedState(player_, kStep);
    EXPECT_EQ(player_->stance, PLAYER_STANCE_WALKING);
    keys({});
    // The run and the walk have left requests behind; without this, a check after letting go could
    // find one of those instead of the idle.
    clearQueue();
    PLAYER::ScriptedState(player_, kStep);
    EXPECT_EQ(player_->stance, PLAYER_STANCE_STANDING);
    ASSERT_NE(queued(), nullptr);
    EXPECT_EQ(queued()->id, player_->idleAnimation);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_SCRIPTED) << "the script hands combat back, not the stick";
}

TEST_F(LocomotionKeys, BothKeysOfAnAxisGiveTheFirstNegated) {
    // Opposite keys do not cancel to 0: left wins over right and forward over backward, both of
    // which are the -1 end of their axis.
    keys({'a', 'd', 'w', 's'});
    PLAYER::MovementInput(player_);
    EXPECT_FLOAT_EQ(player_->moveX, -1.0f);
    EXPECT_FLOAT_EQ(player_->moveY, -1.0f);
}

TEST_F(LocomotionKeys, HoldToCrouchStandsUpOnReleaseEvenDuringABlow) {
    // The crouch key is down from here until keys({}) and no new press is ever marked. So the
    // second MovementInput, with the blow over, crouches because the key is still held; a press
    // made during a blow is put off and not lost.
    player_->meleeState = 1;
    keys({KEY_LEFT_CTRL});
    PLAYER::MovementInput(player_);
    EXPECT_EQ(player_->crouched, 0) << "a blow keeps the player up";
    player_->meleeState = 0;
    PLAYER::MovementInput(player_);
    EXPECT_EQ(player_->crouched, 1);
    EXPECT_EQ(player_->idleAnimation, 207);
    player_->meleeState = 1;
    keys({});
    PLAYER::MovementInput(player_);
    EXPECT_EQ(player_->crouched, 0) << "letting go stands up during the blow";
    // Id 173 is the standing walk for a one-handed grip, so the animation set has gone back up
    // along with the crouched flag, although the blow is still on.
    EXPECT_EQ(player_->stanceAnims[PLAYER_STANCE_WALK], 173);
}

TEST_F(Locomotion, InCoverTheAimPostureAndCombatInputDoNotRun) {
    // Cover shuts out aiming and shooting but not the whole of the normal state: weapon choice and
    // melee input still have to be reached.
    player_->stateWord = PLAYER_STATE_COVER;
    PLAYER::NormalState(player_, kStep);
    EXPECT_FALSE(noted("aim posture"));
    EXPECT_FALSE(noted("PLAYER::CombatInputStep"));
    EXPECT_TRUE(noted("weapon choice"));
    EXPECT_TRUE(noted("melee input"));
    // noted() looks through everything since the last clear, so the melee step of the first call
    // would otherwise satisfy the check after the second.
    steps_.clear();
    // The lock takes out the look step in the ordinary state while melee input goes on.
    player_->dispatchLock = 1;
    player_->stateWord = PLAYER_STATE_NORMAL;
    PLAYER::NormalState(player_, kStep);
    EXPECT_FALSE(noted("PLAYER::LookStep"));
    EXPECT_TRUE(noted("melee input"));
}

// --- falls ---------------------------------------------------------------------------------------

TEST_F(Locomotion, ALandingPlaysSlowerTheDeeperTheFall) {
    // The depth of a finished fall is given directly. A depth of 1.8 plays the landing at 0.8 of
    // its speed, 2.0 at 0.75, and 0.9 gives no landing at all. The return value is 0 once the
    // player is down and 1 while he still falls.
    player_->wasFalling = 1;
    player_->fallDepth = 1.8f;
    EXPECT_EQ(PLAYER::FallAnimationStep(player_, kStep), 0);
    EXPECT_FLOAT_EQ(player_->landingSpeed, 0.8f);
    EXPECT_EQ(player_->landingState, 2);
    ASSERT_NE(queued(), nullptr);
    EXPECT_EQ(queued()->id, player_->stanceAnims[PLAYER_STANCE_LANDING]);

    // Falling with no ground below counts as a depth of 2.0.
    clearQueue();
    // The first landing left its state at 2; it is cleared so that the second one can begin. That
    // one takes two calls: one with falling set, which records the depth of 2.0, and one with it
    // cleared, which turns the depth into a landing speed.
    player_->landingState = 0;
    player_->falling = 1;
    EXPECT_EQ(PLAYER::FallAnimationStep(player_, kStep), 1);
    EXPECT_FLOAT_EQ(player_->fallDepth, 2.0f);
    player_->falling = 0;
    PLAYER::FallAnimationStep(player_, kStep);
    EXPECT_FLOAT_EQ(player_->landingSpeed, 0.75f);

    // A shallow fall lands without the landing animation.
    player_->landingState = 0;
    player_->wasFalling = 1;
    player_->fallDepth = 0.9f;
    EXPECT_EQ(PLAYER::FallAnimationStep(player_, kStep), 0);
    EXPECT_EQ(player_->landingState, 0);
}

// --- standing, fidgets and turns -------------------------------------------------------------------

TEST_F(Locomotion, AfterTwoSecondsAFidgetStartsAndBAndCNeverFollowEachOther) {
    player_->stance = PLAYER_STANCE_STANDING;
    player_->stickMagnitude = 0.0f;
    // Just short of the two seconds, so the request must be the plain idle. ChooseIdle comes
    // before the standing step because it fills in the idle and the fidgets that the step picks
    // from.
    player_->idleTime = 1.9f;
    PLAYER::ChooseIdle(player_);
    PLAYER::StandingStep(player_);
    ASSERT_NE(queued(), nullptr);
    EXPECT_EQ(queued()->id, 35) << "the idle, before two seconds";
    std::vector<int32_t> order;
    for (int i = 0; i < 200; ++i) {
        clearQueue();
        // The idle time is pushed past two seconds again in every round, so each round asks for a
        // fidget and order ends up with 200 picks in a row.
        player_->idleTime = 2.5f;
        PLAYER::StandingStep(player_);
        ASSERT_NE(queued(), nullptr);
        order.push_back(queued()->id);
    }
    bool sawB = false;
    for (size_t i = 1; i < order.size(); ++i) {
        // Ids 36 and 37 are the two that need an ordinary 35 directly before them. That rules out
        // a repeat of the same one as well as a change from one to the other. The very first pick
        // has nothing before it and is not judged.
        const bool calm = order[i] == 36 || order[i] == 37;
        sawB = sawB || order[i] == 36;
        if (calm) {
            EXPECT_EQ(order[i - 1], 35) << "B or C after B or C at " << i;
        }
    }
    // Without this the loop above could pass with nothing to judge, for instance if every pick
    // were 35.
    EXPECT_TRUE(sawB);
}

TEST_F(Locomotion, ACrouchedIdleStartsNothingNew) {
    player_->crouched = 1;
    PLAYER::ChooseIdle(player_);
    EXPECT_EQ(player_->fidgets[0], 207);
    EXPECT_EQ(player_->fidgets[2], 207);
    // Crouched, the fidget slots hold the idle's own id, 207. As that animation already plays,
    // even three seconds of idling ask for nothing, and it is not started over.
    playing(207, 3.0f);
    player_->idleTime = 3.0f;
    PLAYER::StandingStep(player_);
    EXPECT_EQ(queued(), nullptr);
}

TEST_F(Locomotion, TurnsOnTheSpotRunAtTheSetsQuarterTurnRate) {
    PLAYER::ChoosePoseSet(player_, 0);
    player_->heading = 300.0f;
    PLAYER::TurnOnTheSpot(player_, 180.0f, 1);
    // A half turn runs at twice the quarter-turn rate of 520, so both take the same time: 180 /
    // 1040 and 90 / 520 are each about 0.173 s. The target is 300 + 180 = 480, brought back into
    // the circle as 120.
    EXPECT_FLOAT_EQ(player_->lookRate, 1040.0f);
    EXPECT_FLOAT_EQ(player_->lookHeading, 120.0f);
    ASSERT_NE(queued(), nullptr);
    EXPECT_EQ(queued()->id, 203);
    // The right turn sets 0xF and the left turn 0x9. They share the lowest bit, which stays set
    // for as long as the turn runs; the next test waits on it.
    EXPECT_EQ(player_->lookFlags & 0x7Fu, 0xFu);

    PLAYER::TurnOnTheSpot(player_, 90.0f, 0);
    EXPECT_FLOAT_EQ(90.0f / player_->lookRate, 90.0f / 520.0f);
    EXPECT_EQ(queued()->id, 204);
    EXPECT_EQ(player_->lookFlags & 0x7Fu, 0x9u);

    hold("AK47");
    PLAYER::ChoosePoseSet(player_, 0);
    player_->crouched = 1;
    PLAYER::TurnOnTheSpot(player_, 90.0f, 1);
    // With the rifle the chosen pose set brings its own quarter-turn rate of 1000, so 90 degrees
    // take 0.09 s instead of 0.173.
    EXPECT_FLOAT_EQ(90.0f / player_->lookRate, 0.09f);
    EXPECT_EQ(queued()->id, 219) << "crouched with a two-handed gun";
}

// A turn on the spot turns the body itself, a frame at a time at its rate, the positive way round
// for the right turn and the shorter way for the left; aligned, the turn ends and the standing
// step, held while it ran, plays the idle again.
TEST_F(Locomotion, ATurnOnTheSpotTurnsTheBodyAndTheIdlePlaysAgainAfterIt) {
    PLAYER::ChoosePoseSet(player_, 0);
    struct Case {
        float from;
        float angle;
        int right;
        float to;
    };
    // Both targets cross the zero heading: 300 + 180 comes to 480, which is 120, and 30 - 90 comes
    // to -60, which is 300.
    for (const Case& c : {Case{300.0f, 180.0f, 1, 120.0f}, Case{30.0f, 90.0f, 0, 300.0f}}) {
        player_->heading = c.from;
        player_->stance = PLAYER_STANCE_STANDING;
        PLAYER::TurnOnTheSpot(player_, c.angle, c.right);
        // At a thirtieth of a second this is 34.7 degrees for the half turn (1040 / 30) and 17.3
        // for the quarter turn (520 / 30). TurnOnTheSpot already makes the first such step itself,
        // before any LookStep.
        const float step = player_->lookRate * kStep;
        EXPECT_NEAR(TARGET::AngleBetween(player_->heading, c.from), step, 0.01f) << "its first step at once";
        clearQueue();
        PLAYER::StandingStep(player_);
        EXPECT_EQ(queued(), nullptr) << "the idle waits while the turn runs";
        int frames = 0;
        // The turn is ended by EndLookIfAligned after the body has moved, so the two calls belong
        // together in this order. The limit of 30 frames keeps a turn that never comes into line
        // from hanging the test.
        while ((player_->lookFlags & 1u) != 0 && frames < 30) {
            PLAYER::LookStep(player_);
            PLAYER::EndLookIfAligned(player_);
            ++frames;
        }
        EXPECT_EQ(player_->lookFlags & 1u, 0u) << c.from;
        EXPECT_NEAR(player_->heading, c.to, 0.1f) << c.from;
        // Both cases divide to 5.19 steps, so at most six frames are allowed.
        EXPECT_LE(frames, static_cast<int>(c.angle / step) + 1) << c.from;
        EXPECT_EQ(player_->stance, PLAYER_NO_STANCE) << "the turn's end hands the stance back";
        // An idle that already plays is not asked for again, so the slot is emptied to make sure
        // that ResetStance has to queue it.
        player_->anim.base.current = nullptr;
        player_->anim.base.idA = -1;
        PLAYER::ResetStance(player_);
        ASSERT_NE(queued(), nullptr) << c.from;
        EXPECT_EQ(queued()->id, player_->idleAnimation) << c.from;
        EXPECT_EQ(player_->stance, PLAYER_STANCE_STANDING);
        clearQueue();
        PLAYER::StandingStep(player_);
        ASSERT_NE(queued(), nullptr) << "the standing step runs again: " << c.from;
        EXPECT_EQ(queued()->id, player_->idleAnimation);
    }
}

// --- pose sets --------------------------------------------------------------------------------

TEST_F(Locomotion, TheStanceTablesHoldTheirIds) {
    // Rows come in pairs, one-handed then two-handed: standing first, then crouched, then in
    // water. The first entries 207 and 208 are the crouched idles, and 185 and 186 the walks in
    // water that other tests here expect. Ids repeat inside a row where one animation serves
    // several stances.
    const uint16_t want[PLAYER_STANCE_TABLE_COUNT][16] = {
        {33, 173, 175, 177, 179, 181, 192, 183, 189, 190, 191, 194, 195, 196, 170, 168},
        {34, 174, 176, 178, 180, 182, 193, 184, 197, 198, 199, 200, 201, 202, 171, 169},
        {207, 209, 209, 209, 209, 209, 211, 0, 212, 213, 211, 212, 213, 211, 170, 168},
        {208, 210, 210, 177, 210, 210, 211, 0, 215, 216, 214, 215, 216, 214, 171, 169},
        {187, 185, 185, 185, 185, 185, 191, 185, 189, 190, 191, 189, 190, 191, 170, 168},
        {188, 186, 186, 186, 186, 186, 199, 186, 197, 198, 199, 197, 198, 199, 171, 169},
    };
    for (int t = 0; t < PLAYER_STANCE_TABLE_COUNT; ++t) {
        for (int i = 0; i < 16; ++i) EXPECT_EQ(PLAYER_stanceTable(t)[i], want[t][i]) << "table " << t << " id " << i;
    }
    // Equal walk and run keep their lengths.
    player_->walkLength = 5.0f;
    // 5 and 7 are made-up lengths. Any fresh lookup while the table is applied would write over
    // them, so their survival shows that none took place.
    player_->runLength = 7.0f;
    PLAYER::ApplyStanceTable(player_, PLAYER_stanceTable(PLAYER_STANCE_TABLE_STANDING));
    EXPECT_FLOAT_EQ(player_->walkLength, 5.0f);
    EXPECT_FLOAT_EQ(player_->runLength, 7.0f);
}

TEST_F(Locomotion, ThePoseSetsHoldTheirWindows) {
    // set: turn speed, locomotion, first pose, raise, R0, R2, R3, rest, aim-hold, reload end,
    // shell loop, loop-back, reload sound
    struct Row {
        float turn;
        int32_t loco[5];
        uint16_t pose;
        float raise[2], r0[2], r2[2], r3[2];
        float rest, aimHold[2], reloadEnd[2], shell[2], loopBack, sound;
    };
    // Rows stand in the order of the sets' indexes. A window of -1, -1 is one the set does not
    // have: choosing the set then leaves the player's earlier values there, as the next test
    // shows. The last row has no windows at all, just turn speed, locomotion and poses. The first
    // two rows share their pose ids and differ in the raise, rest and shell-loop frames.
    const Row rows[PLAYER_POSE_SET_COUNT] = {
        {900,
         {15, 24, 20, 18, 25},
         238,
         {123, 129},
         {19, 23},
         {29, 33},
         {-1, -1},
         3,
         {34, 45},
         {161, 182},
         {79, 88},
         -1,
         68},
        {900,
         {15, 24, 20, 18, 25},
         238,
         {120, 129},
         {19, 23},
         {29, 33},
         {-1, -1},
         0,
         {34, 45},
         {161, 182},
         {57, 90},
         79,
         68},
        {1400,
         {11, 31, 12, 35, 25},
         229,
         {129, 142},
         {19, 41},
         {19, 41},
         {-1, -1},
         0,
         {42, 51},
         {169, 184},
         {58, 95},
         80,
         68},
        {1400,
         {11, 31, 23, 21, 25},
         232,
         {133, 145},
         {19, 54},
         {19, 54},
         {-1, -1},
         0,
         {55, 66},
         {177, 198},
         {73, 103},
         92,
         68},
        {900,
         {15, 24, 16, 35, 25},
         235,
         {117, 127},
         {19, 22},
         {29, 33},
         {-1, -1},
         0,
         {34, 43},
         {158, 172},
         {53, 85},
         67,
         68},
        {1800,
         {0, 24, 1, 2, 26},
         223,
         {136, 145},
         {19, 26},
         {35, 39},
         {40, 44},
         0,
         {50, 61},
         {171, 189},
         {73, 100},
         85,
         82},
        {1800,
         {7, 24, 8, 9, 25},
         226,
         {136, 145},
         {19, 26},
         {35, 39},
         {40, 44},
         0,
         {50, 61},
         {177, 198},
         {73, 106},
         94,
         98},
        {1800, {0, 24, 1, 2, 26}, 241, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, 0, {-1, -1}, {-1, -1}, {-1, -1}, -1, -1},
    };
    for (int s = 0; s < PLAYER_POSE_SET_COUNT; ++s) {
        SCOPED_TRACE(s);
        const PLAYER_POSE_SET& set = PLAYER_poseSetTable(s);
        const Row& r = rows[s];
        EXPECT_EQ(set.turnSpeed, r.turn);
        // The quarter-turn rate is the same in every set, which is why Row has no column for it.
        EXPECT_EQ(set.quarterTurnRate, 1000.0f);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(set.locomotion[i], r.loco[i]);
        EXPECT_EQ(set.poseIds[0], r.pose);
        // Pose ids run on from the first one, so a row gives just the first and the third is two
        // higher.
        EXPECT_EQ(set.poseIds[2], r.pose + 2);
        EXPECT_EQ(set.raise.start, r.raise[0]);
        EXPECT_EQ(set.raise.end, r.raise[1]);
        EXPECT_EQ(set.recoil[0].start, r.r0[0]);
        EXPECT_EQ(set.recoil[0].end, r.r0[1]);
        EXPECT_EQ(set.recoil[2].end, r.r2[1]);
        EXPECT_EQ(set.recoil[3].start, r.r3[0]);
        EXPECT_EQ(set.restFrame, r.rest);
        EXPECT_EQ(set.aimHold.start, r.aimHold[0]);
        EXPECT_EQ(set.reloadEnd.end, r.reloadEnd[1]);
        EXPECT_EQ(set.shellLoop.start, r.shell[0]);
        EXPECT_EQ(set.shellLoop.end, r.shell[1]);
        EXPECT_EQ(set.loopBackFrame, r.loopBack);
        EXPECT_EQ(set.reloadSoundFrame, r.sound);
    }
    // The cover slots of the two grips.
    EXPECT_EQ(PLAYER_coverPairTable(1)[0][0], 80);
    EXPECT_EQ(PLAYER_coverPairTable(2)[5][1], 139);
    EXPECT_EQ(PLAYER_coverPairTable(2)[6][0], 156);
    EXPECT_EQ(PLAYER_coverSingleTable(1)[36], 74);
    EXPECT_EQ(PLAYER_coverSingleTable(2)[23], 107);
}

TEST_F(Locomotion, AChosenSetWritesOnlyItsFields) {
    // A pistol: set F, with R3 and R4.
    hold("Beretta");
    // The pistol's set is chosen first to put real R3 and R4 values into the player; the second
    // choice is then judged by whether they are still there.
    PLAYER::ChoosePoseSet(player_, 0);
    EXPECT_EQ(player_->poseSet.poseIds[0], 223);
    EXPECT_FLOAT_EQ(player_->cameraValue, 0.075f);
    EXPECT_EQ(player_->holdMode, 1);

    // A pair of two-handed class-2 guns, crouched: set A, which leaves R3 and R4 alone.
    WeaponTypeGun* ak = gunType("AK47");
    // Changes the armoury's AK47 itself, before the weapon is added, to reach a set that the
    // fixture's own gun would not select.
    ak->weaponClass = 2;
    ak->handMode = WEAPON_HAND_BOTH;
    hold("AK47");
    player_->inventory->InHand(1)->dual = 1;
    player_->crouched = 1;
    PLAYER::ChoosePoseSet(player_, 3);
    EXPECT_EQ(player_->poseSet.poseIds[0], 238);
    // 40 and 49 come from the pistol. The set with first pose 238 has -1 for R3, and such a window
    // is not written.
    EXPECT_EQ(player_->poseSet.recoil[3].start, 40.0f);
    EXPECT_EQ(player_->poseSet.recoil[4].end, 49.0f);
    EXPECT_EQ(player_->holdMode, 2);
    EXPECT_EQ(player_->setMode, 3);

    // The fixed grip with the dual flag keeps the set in place.
    ak->handMode = WEAPON_HAND_BOTH_FIXED;
    // The copy is taken before the choice, with the two turn values then changed by hand to what
    // the choice resets them to. Comparing the whole record at once also catches a change in
    // fields that no other check here names.
    PLAYER_POSE_SET before = player_->poseSet;
    player_->crouched = 0;
    PLAYER::ChoosePoseSet(player_, 0);
    // Only the turn values, which every choice resets first, change.
    before.turnSpeed = 1600.0f;
    before.quarterTurnRate = 520.0f;
    EXPECT_EQ(std::memcmp(&before, &player_->poseSet, sizeof before), 0);
}

TEST_F(Locomotion, TheSameHoldModeChangesNothing) {
    EXPECT_EQ(player_->holdMode, 1);
    // The 1 is a marker that no cover table would put here. It outlasts a call with the mode
    // already set, which shows that the slots are not filled again, and the change to mode 2
    // replaces it with 126.
    player_->coverPairs[0][0] = 1;
    player_->stateWord = PLAYER_STATE_COVER;
    PLAYER::SetHoldMode(player_, 1);
    EXPECT_EQ(player_->coverPairs[0][0], 1);
    PLAYER::SetHoldMode(player_, 2);
    EXPECT_EQ(player_->coverPairs[0][0], 126);
    EXPECT_EQ(player_->coverSingles[8], 59);
    // Slot 8 depends on posture as well as grip, and is chosen when the mode changes. So the
    // crouch has to be set before SetHoldMode is called.
    player_->crouched = 1;
    PLAYER::SetHoldMode(player_, 1);
    EXPECT_EQ(player_->coverSingles[8], 52) << "the crouched step-in";
}

TEST_F(Locomotion, TheIdleFollowsCrouchGripAndNearMisses) {
    PLAYER::ChooseIdle(player_);
    EXPECT_EQ(player_->idleAnimation, 35);
    EXPECT_EQ(player_->fidgets[1], 36);
    hold("AK47");
    PLAYER::ChooseIdle(player_);
    EXPECT_EQ(player_->idleAnimation, 40);
    EXPECT_EQ(player_->fidgets[2], 42);
    player_->crouched = 1;
    PLAYER::ChooseIdle(player_);
    EXPECT_EQ(player_->idleAnimation, 208);
    // The player is still crouched here and yet gets 174, the upright two-handed walk: this call
    // goes by grip and water and does not look at the crouch. With water it becomes 186.
    PLAYER::StandingStanceSet(player_);
    EXPECT_EQ(player_->stanceAnims[PLAYER_STANCE_WALK], 174);
    player_->inWater = 1;
    PLAYER::StandingStanceSet(player_);
    EXPECT_EQ(player_->stanceAnims[PLAYER_STANCE_WALK], 186);
}

// --- slow motion, water --------------------------------------------------------------------------

TEST_F(LocomotionKeys, AFullMeterAndAPressStartSlowMotion) {
    // A new press is needed here, which keys() never marks, so the raw state is written by hand.
    // No update comes between the first two triggers, so both see the same press and differ in the
    // meter alone.
    INPUT_state().newPress[' '] = 1;
    INPUT_state().down[' '] = 1;
    CONTROLS::Update();
    // The kill rack's full count fills the meter, and a run lasts its primary time.
    CONSTANTS.fullCount = 100.0f;
    CONSTANTS.primaryTimer = 10.0f;
    // Half of the full count of 100: the press is there, but the meter is not full.
    SLOWMOTION_setMeter(50.0f);
    PLAYER::SlowMotionTrigger(player_);
    EXPECT_FALSE(noted("SLOWMOTION::Start")) << "half a meter";
    SLOWMOTION_setMeter(100.0f);
    PLAYER::SlowMotionTrigger(player_);
    EXPECT_TRUE(noted("SLOWMOTION::Start"));
    EXPECT_GT(player_->slowMotion.remaining, 0.0f);
    steps_.clear();
    // The new-press mark goes while the key stays down, which is what holding the bar looks like
    // from the second frame on.
    INPUT_state().newPress[' '] = 0;
    CONTROLS::Update();
    PLAYER::SlowMotionTrigger(player_);
    EXPECT_FALSE(noted("SLOWMOTION::Start")) << "held on, the key starts nothing more";
    // keys({}) in TearDown does not cover the space bar, so it is let go here to keep it from
    // staying down for later tests.
    INPUT_state().down[' '] = 0;
    CONTROLS::Update();
}

TEST_F(Locomotion, WaterLiesAtTheLevelsHeightOrZero) {
    // Read before any water_level line, this shows the height a level without one gets.
    EXPECT_EQ(PLAYER::GetWaterLevel(), 0.0f);
    playertest::readPlayerLine("water_level 2.5");
    EXPECT_EQ(PLAYER::GetWaterLevel(), 2.5f);
    // Over no ground the water state stays as it is.
    player_->inWater = 1;
    PLAYER::UpdateWater(player_);
    EXPECT_EQ(player_->inWater, 1);
}

// --- checkpoints ---------------------------------------------------------------------------------

class Checkpoints : public Locomotion {
protected:
    void SetUp() override {
        Locomotion::SetUp();
        std::FILE* f = std::fopen("loco_sections.ini", "wb");
        // Section 1 has no keys, section 2 turns its checkpoint off, and section 3 names a cell
        // with the position 4, 5, 6 and heading 90, where a restart puts the player. Section 3 has
        // no checkpoint key and still saves, so saving is what happens unless a section says no.
        const char text[] = "[section 1]\n[section 2]\ncheckpoint no\n[section 3]\ncell a 4 5 6 90\n";
        std::fwrite(text, 1, sizeof text - 1, f);
        std::fclose(f);
        SECTION::LoadAllFrom("loco_sections.ini");
        std::fill(std::begin(record_), std::end(record_), 0u);
        // Zeros alone would not do: this word needs its own marker to say that no section has been
        // entered yet.
        record_[PLAYER_CHECKPOINT_CURRENT_SECTION] = PLAYER_CHECKPOINT_EMPTY;
    }
    void TearDown() override {
        SECTION::LoadAllFrom("none.ini");
        std::remove("loco_sections.ini");
        Locomotion::TearDown();
    }
    // The record is made of plain 32-bit words, with floats stored as their bit pattern.
    // Converting the number instead of the bits would give a meaningless value.
    float word(int32_t i) const { return std::bit_cast<float>(record_[i]); }
    uint32_t record_[PLAYER_CHECKPOINT_WORDS] = {};
};

TEST_F(Checkpoints, SectionOneAlwaysSavesOthersOnlyWithTheirFlag) {
    player_->health = 70.0f;
    PLAYER::UpdateSectionCheckpoint(record_, 2, kStep);
    EXPECT_EQ(record_[PLAYER_CHECKPOINT_SECTION], 0u) << "section 2 is no checkpoint";
    PLAYER::UpdateSectionCheckpoint(record_, 1, kStep);
    EXPECT_EQ(record_[PLAYER_CHECKPOINT_SECTION], 1u);
    EXPECT_FLOAT_EQ(word(PLAYER_CHECKPOINT_HEALTH), 70.0f);
    EXPECT_FLOAT_EQ(word(PLAYER_CHECKPOINT_DISPLAY_TIME), 1.5f - kStep) << "shown from this frame on";
    player_->health = 20.0f;
    // The same section again, now with a longer step: the health of 20 is not taken over, but the
    // display time goes on running down, from 1.5 - 1/30 to 1.0 - 1/30.
    PLAYER::UpdateSectionCheckpoint(record_, 1, 0.5f);
    EXPECT_FLOAT_EQ(word(PLAYER_CHECKPOINT_HEALTH), 70.0f) << "staying in the section saves nothing";
    EXPECT_FLOAT_EQ(word(PLAYER_CHECKPOINT_DISPLAY_TIME), 1.0f - kStep);
    // Saving follows the change of section. Section 3 differs from the section 1 held until now,
    // so this call writes the record anew.
    PLAYER::UpdateSectionCheckpoint(record_, 3, kStep);
    EXPECT_EQ(record_[PLAYER_CHECKPOINT_SECTION], 3u);
    EXPECT_EQ(player_->checkpointNote, 1);
}

TEST_F(Checkpoints, ApplyingRestoresHealthWeaponsAndPlace) {
    EXPECT_EQ(PLAYER::ApplyCheckpoint(record_), 0) << "an empty record";
    hold("Beretta");
    player_->inventory->AddWeapon(4, NAMEHASH_fromString("BKNIFE"), 1, 0, nullptr);
    // Well under half of the initial 100, so the record holds 10 and the restart has to raise it
    // to 50.
    player_->health = 10.0f;
    PLAYER::UpdateSectionCheckpoint(record_, 3, kStep);
    // A record from a file may claim more rounds than fit.
    uint32_t* pistol = record_ + PLAYER_CHECKPOINT_WEAPONS;
    ASSERT_EQ(pistol[PLAYER_CHECKPOINT_PRESENT], 1u);
    pistol[PLAYER_CHECKPOINT_ROUNDS] = 99;
    pistol[PLAYER_CHECKPOINT_RESERVE] = 99;
    // Weapon entries lie one after another, each PLAYER_CHECKPOINT_ENTRY_WORDS long, so this is
    // the entry for slot 1. Its made-up type matches no weapon, and the slot has to stay empty
    // rather than stop the restart.
    uint32_t* unknown = record_ + PLAYER_CHECKPOINT_WEAPONS + PLAYER_CHECKPOINT_ENTRY_WORDS;
    unknown[PLAYER_CHECKPOINT_PRESENT] = 1;
    unknown[PLAYER_CHECKPOINT_TYPE] = 12345;

    PLAYER::ResetInventory(player_);  // no game record: a fresh, empty inventory
    EXPECT_EQ(player_->inventory->GetSlot(0), nullptr);
    EXPECT_EQ(PLAYER::ApplyCheckpoint(record_), 1);
    EXPECT_FLOAT_EQ(player_->health, 50.0f) << "half of health_initial at least";
    const VEC3 at = player_->ModelPosition();
    // The y of 5 and the heading of 90 come from section 3's cell line, not from where the player
    // stood when the record was made.
    EXPECT_FLOAT_EQ(at.y, 5.0f);
    EXPECT_FLOAT_EQ(player_->heading, 90.0f);
    const auto* gun = WEAPON::AsGun(player_->inventory->GetSlot(0));
    ASSERT_NE(gun, nullptr);
    // The claimed 99 rounds are cut to a clip of 15, and the 99 in reserve to 4 x 15 = 60.
    EXPECT_EQ(gun->clip, 15);
    EXPECT_EQ(gun->reserve, 60) << "the reserve holds four clips at most, beside the clip";
    EXPECT_EQ(player_->inventory->GetSlot(1), nullptr) << "an unknown type is skipped";
    EXPECT_EQ(player_->inventory->GetSlot(4), nullptr) << "the fifth slot is not recorded";
    EXPECT_EQ(player_->inventory->InHand(1), gun);
}

// Endless ammunition (a cutscene's) fills the reserve to the whole capacity beside the loaded
// clip; a checkpoint taken after it gives back every round carried, as does one taken with a
// clip half spent.
TEST_F(Checkpoints, ARestartGivesBackTheRoundsCarriedAfterEndlessAmmunition) {
    hold("Beretta");
    auto* gun = WEAPON::AsGun(player_->inventory->GetSlot(0));
    ASSERT_NE(gun, nullptr);
    struct Case {
        int32_t spent;
        int32_t clip, reserve;
    };
    // The third case crosses a reload. Fifteen shots empty the clip, LoadClip moves 15 of the 60
    // over and leaves 45, and five more shots leave 10 in the clip. In the second case the reserve
    // is still full beside a clip of 8.
    for (const Case& c : {Case{0, 15, 60}, Case{7, 8, 60}, Case{20, 10, 45}}) {
        std::fill(std::begin(record_), std::end(record_), 0u);
        // Every case saves in section 3 again. Without the empty marker the section would count as
        // already entered, and nothing would be written.
        record_[PLAYER_CHECKPOINT_CURRENT_SECTION] = PLAYER_CHECKPOINT_EMPTY;
        gun->clip = 0;  // emptied: endless ammunition loads a whole clip as well
        // Switched on and straight off again: the filling to 15 and 60 stays behind, while the
        // shots below use up rounds as usual.
        player_->inventory->SetInfiniteAmmo(1);
        player_->inventory->SetInfiniteAmmo(0);
        for (int32_t shot = 0; shot < c.spent; ++shot) {
            if (gun->clip == 0) gun->LoadClip();
            --gun->clip;
        }
        ASSERT_EQ(gun->clip, c.clip) << c.spent;
        ASSERT_EQ(gun->reserve, c.reserve) << c.spent;
        PLAYER::UpdateSectionCheckpoint(record_, 3, kStep);
        PLAYER::ResetInventory(player_);
        ASSERT_EQ(PLAYER::ApplyCheckpoint(record_), 1);
        // ResetInventory has replaced the inventory, so the pointer from before it must not be
        // used any more; the next case goes on with this new gun.
        gun = WEAPON::AsGun(player_->inventory->GetSlot(0));
        ASSERT_NE(gun, nullptr);
        // The sum shows that no round is lost, and the clip check after it that the rounds are not
        // moved from reserve to clip on the way: 8 and 60 must not come back as 15 and 53.
        EXPECT_EQ(gun->clip + gun->reserve, c.clip + c.reserve) << "after " << c.spent << " rounds";
        EXPECT_EQ(gun->clip, c.clip) << c.spent;
    }
}

}  // namespace
