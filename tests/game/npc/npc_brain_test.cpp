// The NPC brain on bare characters: responses to raised events, the reactions to a look, the
// stimuli heard, the group alert, and the states a brain makes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/characters/character.h"
#include "game/core/call_trace.h"
#include "game/nav/navigation.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_level.h"
#include "game/npc/npc_route.h"
#include "game/npc/npc_state.h"
#include "game/npc/npc_state_records.h"
#include "lib/level_bin_writer.h"
#include "platform/little_endian.h"

namespace {

// The observer is a plain function and can't carry the fixture, so this pointer leads it to the
// calls of the running test. It is null between tests, and notes are then dropped.
std::vector<std::string>* g_npcCalls = nullptr;

void noteNpcCall(const char* step, float) {
    if (g_npcCalls != nullptr) g_npcCalls->push_back(step);
}

class NpcBrain : public ::testing::Test {
protected:
    void SetUp() override {
        NPC_initAi(nullptr, 1);
        g_npcCalls = &calls;
        GAME_setCallObserver(noteNpcCall);
        // The tests pick a definition by its place in this text: 0 is watcher, 1 is plain. Watcher
        // answers event_health_injured but doesn't list it under listen, which is what the listen
        // mask test relies on.
        load(
            "definition watcher listen=event_hear_warning,event_hear_noise,event_see_enemy,event_see_corpse\n"
            "response state_flee event_hear_noise state_cower\n"
            "response state_flee event_hear_warning state_cutscene\n"
            "response state_flee event_health_injured state_cower\n"
            "response state_flee event_see_enemy state_cower\n"
            "definition plain\n"
            "response state_cower event_force state_flee\n");
    }
    // The characters go first, while the definitions their brains were made from are still loaded.
    // The observer is removed before the pointer it uses is cleared.
    void TearDown() override {
        characters.clear();
        GAME_setCallObserver(nullptr);
        g_npcCalls = nullptr;
        NPC_freeLevel();
    }

    // ASSERT macros need a function returning void, and a failure leaves only this function, not
    // the SetUp that called it.
    static void load(const std::string& text) {
        tools::LevelBinDescription level;
        std::string error;
        ASSERT_TRUE(tools::parseLevelBinDescription(text, &level, &error)) << error;
        const std::vector<uint8_t> file = tools::writeLevelBin(level);
        // The first word of the file is the offset of the definitions, and the word at byte 12 is
        // passed along with them.
        ASSERT_EQ(NPC_loadDefinitions(file.data() + LE_getU32(file.data()), LE_getU32(file.data() + 12), "test"), 1);
    }

    // The side, hearing and memory values are set before the brain is initialised. Each character
    // has its own allocation, so the returned pointer stays valid when the vector grows as more
    // NPCs are added. The hearing radius of 30 is the limit the stimulus test measures against.
    CHARACTER* npc(int32_t side, uint32_t definition, int16_t state) {
        characters.push_back(std::make_unique<CHARACTER>(nullptr, "npc"));
        CHARACTER* c = characters.back().get();
        c->side = side;
        c->accuracy = 100.0f;
        c->hearingRadius = 30.0f;
        c->memoryTime = 4.0f;
        NPC_initBrainByDefinition(&c->brain, c, definition, state, NPC_NO_PARAMETER);
        return c;
    }

    // Only a whole line matches, and the calls pile up from SetUp on, so a test that wants to show
    // silence has to clear them first.
    bool said(const std::string& line) const {
        for (const std::string& c : calls) {
            if (c == line) return true;
        }
        return false;
    }

    std::vector<std::string> calls;
    std::vector<std::unique_ptr<CHARACTER>> characters;
};

TEST_F(NpcBrain, OfTwoEventsTheLowerWithAResponseWinsAndTheRestAreDropped) {
    CHARACTER* c = npc(2, 0, NPC_STATE_FLEE);
    ASSERT_NE(c->brain.currentState, nullptr);
    // The noise is event 10 and the warning event 9. The noise is raised first and flee answers
    // both, so reaching state_cutscene shows that the number decides and not the order of raising.
    // The noise isn't kept for the new state either.
    NPC_raiseEvent(&c->brain, NPC_EVENT_HEAR_NOISE);
    NPC_raiseEvent(&c->brain, NPC_EVENT_HEAR_WARNING);
    NPC_think(&c->brain, 0.0f);
    EXPECT_EQ(c->brain.stateId, NPC_STATE_CUTSCENE);
    EXPECT_EQ(c->brain.raisedEvents, 0u);
    EXPECT_TRUE(said("NPC npc state_cutscene"));
}

TEST_F(NpcBrain, AnEventOutsideTheListenMaskNeverAnswers) {
    CHARACTER* c = npc(2, 0, NPC_STATE_FLEE);
    // Flee does have a response to this event, state_cower, so the listen mask alone keeps the
    // brain where it is.
    NPC_raiseEvent(&c->brain, NPC_EVENT_HEALTH_INJURED);
    NPC_think(&c->brain, 0.0f);
    EXPECT_EQ(c->brain.stateId, NPC_STATE_FLEE);
    EXPECT_EQ(c->brain.raisedEvents, 0u) << "discarded all the same";
}

TEST_F(NpcBrain, SeeingPlayer1RaisesItsEventOnTheLookItAppearsAndSpeaksOnlyTheFirstTime) {
    CHARACTER* c = npc(2, 0, NPC_STATE_FLEE);
    NPC_PERCEPTION& seen = c->brain.perception;
    // This moves the bits along as successive looks do. The old bits go to the previous and
    // accumulated sets before the new ones overwrite them, so the accumulated set holds earlier
    // looks only. An event needs a bit missing from the previous look; the spoken line needs one
    // missing from all earlier looks.
    const auto look = [&](uint32_t bits) {
        seen.previousSeenBits = seen.seenBits;
        seen.accumulatedSeenBits |= seen.seenBits;
        seen.seenBits = bits;
        c->brain.raisedEvents = 0;
        calls.clear();
        NPC_reactToLook(&c->brain);
    };
    look(NPC_SEES_PLAYER | NPC_SEES_PLAYER_ARMED);
    // event_see_armed isn't in watcher's listen list and its bit is set all the same: the mask
    // doesn't apply when a look raises events.
    EXPECT_EQ(c->brain.raisedEvents, (1u << NPC_EVENT_SEE_ENEMY) | (1u << NPC_EVENT_SEE_ARMED));
    EXPECT_TRUE(said("NPC_speak 5"));
    look(NPC_SEES_PLAYER);
    EXPECT_EQ(c->brain.raisedEvents, 0u) << "still in view: nothing new";
    look(0);
    // The empty look before this one cleared the previous bits, so the player counts as newly seen
    // and the event returns. The accumulated bits still hold the first sighting, which keeps the
    // line from being said again.
    look(NPC_SEES_PLAYER);
    EXPECT_EQ(c->brain.raisedEvents, 1u << NPC_EVENT_SEE_ENEMY);
    EXPECT_FALSE(said("NPC_speak 5")) << "the line is said once ever";
}

TEST_F(NpcBrain, SidesSixAndSevenIgnorePlayer1ButNotEnemyCharacters) {
    for (int32_t side : {6, 7}) {
        CHARACTER* c = npc(side, 0, NPC_STATE_FLEE);
        c->brain.perception.seenBits = NPC_SEES_PLAYER;
        NPC_reactToLook(&c->brain);
        EXPECT_EQ(c->brain.raisedEvents, 0u) << side;
        // The player is now in both the previous and the current look, so the enemy character is
        // the only new sight and must be what raises the event.
        c->brain.perception.previousSeenBits = NPC_SEES_PLAYER;
        c->brain.perception.seenBits = NPC_SEES_PLAYER | NPC_SEES_ENEMY;
        NPC_reactToLook(&c->brain);
        EXPECT_EQ(c->brain.raisedEvents, 1u << NPC_EVENT_SEE_ENEMY) << side;
    }
}

TEST_F(NpcBrain, ACorpseSeenRaisesItsEventAndItsLineOnce) {
    CHARACTER* c = npc(2, 0, NPC_STATE_FLEE);
    c->brain.perception.seenBits = NPC_SEES_CORPSE;
    NPC_reactToLook(&c->brain);
    EXPECT_EQ(c->brain.raisedEvents, 1u << NPC_EVENT_SEE_CORPSE);
    EXPECT_TRUE(said("NPC_speak 7"));
    calls.clear();
    // Marking the corpse as seen on an earlier look is enough to silence the line. The event isn't
    // checked a second time.
    c->brain.perception.accumulatedSeenBits = NPC_SEES_CORPSE;
    NPC_reactToLook(&c->brain);
    EXPECT_FALSE(said("NPC_speak 7"));
}

TEST_F(NpcBrain, NoisesAndWarningsOfHostileSidesAreHeardWithinTheRadius) {
    CHARACTER* c = npc(2, 0, NPC_STATE_FLEE);
    // With the NPC at the origin, the x of each stimulus is its distance. The last vector is the
    // point it reports, a different x for each of the first three, so the target shows which
    // record won.
    CHAR_setPosition(c, 0.0f, 0.0f, 0.0f);
    NPC_postStimulus(VEC3{5, 0, 0}, 1, 1, VEC3{6, 0, 0});     // player1's side: heard
    NPC_postStimulus(VEC3{5, 0, 0}, 3, 3, VEC3{7, 0, 0});     // side 3 is hostile to 2: heard
    NPC_postStimulus(VEC3{5, 0, 0}, 3, 2, VEC3{8, 0, 0});     // its own side: not
    NPC_postStimulus(VEC3{40, 0, 0}, 3, 1, VEC3{9, 0, 0});    // beyond 30 units: not
    NPC_postStimulus(VEC3{0.5f, 0, 0}, 3, 1, VEC3{9, 0, 0});  // within 1 unit: not
    // The posts are still in the bank being filled, so this think finds nothing and the state must
    // not change.
    NPC_think(&c->brain, 0.0f);
    EXPECT_EQ(c->brain.stateId, NPC_STATE_FLEE) << "not heard before the flip";
    NPC_stepBoard(1.0f / 30.0f);
    NPC_think(&c->brain, 0.0f);
    EXPECT_EQ(c->brain.stateId, NPC_STATE_CUTSCENE) << "the warning (event 9) wins over the noise (10)";
    EXPECT_FLOAT_EQ(c->brain.target.position[0], 7.0f) << "the louder stimulus took the target";
    // The target takes its priority from the level of the stimulus, here 3, so the level 1 noise
    // at x 6 can't hold it.
    EXPECT_EQ(c->brain.target.priority, 3);
    EXPECT_EQ(c->brain.target.flags, NPC_TARGET_POINT);
}

TEST_F(NpcBrain, BrainsOfOneDefinitionHaveTheirOwnStatesAndAMissingInitialStateStillMakesTheResponses) {
    CHARACTER* a = npc(2, 0, NPC_STATE_FLEE);
    // No state has the number -1, so the brain starts without a current one, yet the states its
    // responses lead to are still made.
    CHARACTER* b = npc(2, 0, -1);
    EXPECT_EQ(b->brain.currentState, nullptr);
    EXPECT_EQ(b->brain.stateId, NPC_STATE_NONE);
    std::vector<uint16_t> ids;
    for (NPC_STATE* s = b->brain.states; s != nullptr; s = s->next) ids.push_back(s->Id());
    // The responses name cower, cutscene, cower and cower in that order. Repeats make no second
    // state and each new one goes to the head of the list, which leaves cutscene before cower.
    // Flee is missing because no response leads to it.
    EXPECT_EQ(ids, (std::vector<uint16_t>{NPC_STATE_CUTSCENE, NPC_STATE_COWER})) << "each once, newest first";
    // Every pair is compared, since a state shared by two brains would let one NPC disturb the
    // other.
    for (NPC_STATE* s = a->brain.states; s != nullptr; s = s->next) {
        for (NPC_STATE* t = b->brain.states; t != nullptr; t = t->next) EXPECT_NE(s, t);
    }
    // Without a state the brain answers nothing until a state is entered.
    NPC_raiseEvent(&b->brain, NPC_EVENT_HEAR_NOISE);
    NPC_think(&b->brain, 0.0f);
    EXPECT_EQ(b->brain.currentState, nullptr);
    NPC_enterState(&b->brain, NPC_STATE_ANIM, nullptr);
    ASSERT_NE(b->brain.currentState, nullptr) << "entered directly, a missing state is made";
    EXPECT_EQ(b->brain.currentState->Id(), NPC_STATE_ANIM);
    // Only the bit of event_force is tested, so whatever became of the noise raised earlier
    // doesn't matter here.
    EXPECT_NE(b->brain.raisedEvents & (1u << NPC_EVENT_FORCE), 0u) << "an empty animation list ends at once";
}

TEST_F(NpcBrain, AScriptedPointIsTheTargetUntilItIsForgotten) {
    CHARACTER* c = npc(2, 0, NPC_STATE_FLEE);
    CHAR_setPosition(c, 0.0f, 0.0f, 0.0f);
    NPC_setTargetPoint(&c->brain, VEC3{3, 4, 0});
    EXPECT_NE(c->brain.aiFlags & NPC_AI_SCRIPTED_TARGET, 0u);
    EXPECT_EQ(c->brain.target.priority, 4);
    // From the origin to (3, 4, 0) is 9 + 16 = 25 squared, so the distance is filled in when the
    // point is set, before any think.
    EXPECT_FLOAT_EQ(c->brain.target.distanceSquared, 25.0f);
    NPC_think(&c->brain, 0.1f);
    EXPECT_EQ(c->brain.aiFlags & NPC_AI_SCRIPTED_TARGET, NPC_AI_SCRIPTED_TARGET) << "a point target stays";
    NPCTARGET_forget(&c->brain);
    // Once the target is forgotten, the flag has to be gone after one more think.
    NPC_think(&c->brain, 0.1f);
    EXPECT_EQ(c->brain.aiFlags & NPC_AI_SCRIPTED_TARGET, 0u);
}

TEST_F(NpcBrain, ANpcWithATargetAlertsTheMembersOfItsGroupThatHaveNone) {
    CHARACTER* leader = npc(2, 0, NPC_STATE_FLEE);
    CHARACTER* member = npc(2, 0, NPC_STATE_FLEE);
    CHARACTER* busy = npc(2, 0, NPC_STATE_FLEE);
    // Joining under the same number puts all three into one group.
    for (CHARACTER* c : {leader, member, busy}) ENTITY_GROUP::SetAndJoin(&c->group, c, 0x1234);
    CHAR_setPosition(member, 0.0f, 0.0f, 0.0f);
    // Priority 4 is above the 3 that an alert hands out, so this target must survive although the
    // leader's own has priority 5.
    NPCTARGET_setPoint(&busy->brain, VEC3{1, 1, 1}, 4, 3.0f);
    NPC_enterState(&leader->brain, NPC_STATE_MENTAL, nullptr);
    // The point (6, 8, 0) lies 36 + 64 = 100 squared from the origin, where the member stands,
    // which is the distance expected in the member's target below.
    leader->brain.target = NPC_TARGET{{6, 8, 0, 1}, {}, 100.0f, 0.0f, 0, 5, 0.0f, 0.0f, 77};
    NPC_alertGroup(&leader->brain);
    // The count includes the leader itself.
    EXPECT_EQ(leader->brain.livingGroupMembers, 3);
    EXPECT_NE(member->brain.raisedEvents & (1u << NPC_EVENT_HEAR_WARNING), 0u);
    EXPECT_EQ(member->brain.target.priority, 3);
    EXPECT_FLOAT_EQ(member->brain.target.distanceSquared, 100.0f);
    EXPECT_FLOAT_EQ(busy->brain.target.position[0], 1.0f) << "a target of priority 4 is kept";
    // TearDown destroys the characters, so each leaves the group while it still exists, and the
    // groups are freed only after that.
    for (CHARACTER* c : {leader, member, busy}) ENTITY_GROUP::Leave(&c->group);
    ENTITY_GROUP::FreeAll();
}

}  // namespace

namespace {

// A goal within a tenth of a unit on the ground plane is reached at once: no route is asked for.
TEST_F(NpcBrain, AGoalWithinATenthIsReachedWithoutARoute) {
    CHARACTER* c = npc(2, 0, NPC_STATE_FLEE);
    CHAR_setPosition(c, 1.0f, 1.0f, 0.0f);
    // The goal is 0.05 off on x and on y, about 0.07 in all and so within the tenth. The 3 units
    // of height don't count. The result 1 means arrived, with no nodes and no goal node left
    // behind.
    EXPECT_EQ(NPCNAV_moveTo(&c->brain.route, c, VEC3{1.05f, 1.05f, 3.0f}, 0), 1);
    EXPECT_EQ(NAVROUTE::GetCount(&c->brain.route.nodes), 0);
    EXPECT_EQ(c->brain.route.goalNode, nullptr);
}

// "state_anim": a list of one raises event_force on entering and again once it has played; with
// "single" and "random" one of the list plays, then the event comes.
TEST_F(NpcBrain, TheAnimStateRaisesForceWhenItsListEnds) {
    // NPC_think is never called here, so raised events stay as bits to be read and the brain
    // remains in state_anim, although plain has a response to event_force.
    CHARACTER* c = npc(2, 1, NPC_STATE_COWER);
    NPC_ANIM_RECORD one{1, 0, {31}};
    NPC_enterState(&c->brain, NPC_STATE_ANIM, &one);
    EXPECT_NE(c->brain.raisedEvents & (1u << NPC_EVENT_FORCE), 0u) << "fewer than two animations";
    // The bit raised on entering is cleared, so the next check can only see what Update raises.
    c->brain.raisedEvents = 0;
    c->brain.currentState->Update(0.1f, &one);
    EXPECT_NE(c->brain.raisedEvents & (1u << NPC_EVENT_FORCE), 0u) << "the one animation has played";

    // The outcome is the same whichever of the three is picked, so the random choice doesn't make
    // the test unsteady.
    NPC_ANIM_RECORD pick{3, NPC_ANIM_SINGLE | NPC_ANIM_RANDOM, {31, 32, 33}};
    c->brain.raisedEvents = 0;
    NPC_enterState(&c->brain, NPC_STATE_ANIM, &pick);
    EXPECT_EQ(c->brain.raisedEvents & (1u << NPC_EVENT_FORCE), 0u) << "one of three plays first";
    c->brain.currentState->Update(0.1f, &pick);
    EXPECT_NE(c->brain.raisedEvents & (1u << NPC_EVENT_FORCE), 0u) << "single: one is enough";

    NPC_ANIM_RECORD looped{2, NPC_ANIM_LOOP, {31, 32}};
    c->brain.raisedEvents = 0;
    NPC_enterState(&c->brain, NPC_STATE_ANIM, &looped);
    // One update was enough to finish an animation above, so six give a list of two ample time to
    // run out if it were not looped.
    for (int i = 0; i < 6; ++i) c->brain.currentState->Update(0.1f, &looped);
    EXPECT_EQ(c->brain.raisedEvents & (1u << NPC_EVENT_FORCE), 0u) << "a loop never ends";
}

}  // namespace
