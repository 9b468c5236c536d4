// Triggers against a stand-in player: the sphere and box tests, firing once, the enabled
// switch, the order of outcome lines, shared names, and what the entities.ini reader stages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "collide/primitive.h"
#include "game/entities/entity_manager.h"
#include "game/npc/npc_trigger_hooks.h"
#include "game/player/player_fixture.h"
#include "game/script/script.h"
#include "game/script/script_fixture.h"
#include "game/script/trigger.h"
#include "lib/script_writer.h"

namespace {

// Builds triggers from entities.ini text and steps them by hand against a player put at chosen
// points. make() writes a section, reads it back into a definition and creates the trigger in the
// pool; frame() runs one update, and takeRan() hands over the notes that outcome lists have run.
// Taking the notes empties the record, so each check sees only what ran since the one before.
// SetUp parks the player at (100, 100, 100), outside the triggers built here, so nothing fires
// until a test moves the player or fires a trigger directly.
class Triggers : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        TRIGGER::CreatePool();
        makePlayer();
        place(100.0f, 100.0f, 100.0f);
    }
    void TearDown() override {
        // Destroying the pool also destroys the commands in the triggers' lists, so it comes
        // before the script fixture is taken down.
        TRIGGER::DestroyPool();
        PLAYER::DestroyAll();
        ScriptFixture::TearDown();
    }

    // A trigger built from its entities.ini section, through the reader's key handling.
    static TRIGGER* make(const tools::TriggerSection& section) {
        tools::IniTextWriter ini;
        tools::writeTriggerSection(ini, section);
        TRIGGER_DEFINITION definition;
        TRIGGER::BeginDefinition(&definition, section.name.c_str());
        const std::string& text = ini.text();
        INIFILE_TOKENS* tokens = INIFILE_allocTokens();
        const char* end = text.data() + text.size();
        // INIFILE_tokenizeLine returns where the next line begins, so p must be checked for '['
        // before the call moves it on. The header is skipped because BeginDefinition already has
        // the name, and a line without tokens holds no key to read.
        for (const char* p = text.data(); p < end;) {
            const bool head = *p == '[';
            p = INIFILE_tokenizeLine(p, end, tokens);
            if (!head && tokens->count > 0) TRIGGER::ReadKey(&definition, tokens);
        }
        INIFILE_freeTokens(tokens);
        return TRIGGER::Create(&definition, ENTITY_MANAGER::CreateEntity(TRIGGER::Pool()));
    }

    // No position is given, so the sphere sits at the origin and tests can use the player's
    // distance from there. It is enabled unless the test changes the section.
    static tools::TriggerSection sphere(const std::string& name, float radius, const std::string& note) {
        return {.name = name, .sphere = true, .radius = radius, .outcomes = {{'1', tools::scriptNoteLine(note)}}};
    }

    void frame(TRIGGER* trigger) { trigger->Update(1.0f / 30.0f); }

    // "player1" alive, with a collision sphere of radius 1.
    void makePlayer() {
        player_ = playertest::makePlayer1();
        playertest::readPlayerLine("collision_radius 1", PLAYER::ReadVarLine);
        player_->health = 100.0f;
    }
    static void place(float x, float y, float z) { PLAYER::SetPosition(x, y, z, HEADING_NONE); }

    // Not owned: PLAYER::DestroyAll frees the player and leaves this pointer stale until
    // makePlayer() sets it again.
    PLAYER* player_ = nullptr;
};

TEST_F(Triggers, ASphereFiresWhenTheSquaredRadiiSumExceedsTheSquaredDistance) {
    // Radius 2 against the player's radius 1: the sum of squares is 5, so the edge is at
    // the square root of 5 (about 2.236), not at 3.
    struct Case {
        float distance;
        bool fires;
    };
    // 2.23 squared is 4.973, under 5, and fires; 2.24 squared is 5.018 and does not. 2.9 would
    // fire if the radii were added before squaring, since 3 squared is 9.
    const Case cases[] = {{0.0f, true}, {2.2f, true}, {2.23f, true}, {2.24f, false}, {2.3f, false}, {2.9f, false}};
    int made = 0;
    for (const Case& c : cases) {
        // Triggers of one name share an outcome list, so each case gets a name of its own: ring0,
        // ring1 and so on.
        TRIGGER* trigger = make(sphere("ring" + std::to_string(made++), 2.0f, "ring"));
        ASSERT_NE(trigger, nullptr);
        // 0.6 and 0.8 are the sides of a right triangle with hypotenuse 1, so the player stands
        // exactly the case's distance from the origin, off both axes.
        place(c.distance * 0.6f, c.distance * 0.8f, 0.0f);
        frame(trigger);
        EXPECT_EQ(takeRan().size(), c.fires ? 1u : 0u) << c.distance;
        EXPECT_EQ((trigger->state & TRIGGER_STATE_FIRED) != 0, c.fires) << c.distance;
        trigger->Delete(1);
    }
}

TEST_F(Triggers, ABoxFiresOnceHoweverLongThePlayerStaysOrComesBack) {
    // Size gives full edge lengths: 4 about x = 10 spans 8 to 12. A player of radius 1 at x = 12.5
    // reaches back to 11.5 and touches the box; at x = 20 it is well clear.
    TRIGGER* box = make({.name = "porch",
                         .position = {10.0f, 0.0f, 1.0f},
                         .size = {4.0f, 2.0f, 2.0f},
                         .outcomes = {{'1', tools::scriptNoteLine("porch reached")}}});
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->volume->type, 0);
    frame(box);
    EXPECT_TRUE(takeRan().empty());

    place(12.5f, 0.0f, 1.0f);  // the sphere reaches 0.5 into the box
    frame(box);
    EXPECT_EQ(takeRan(), std::vector<std::string>{"porch reached"});
    EXPECT_EQ(box->state, TRIGGER_STATE_ENABLED | TRIGGER_STATE_INSIDE | TRIGGER_STATE_FIRED);
    // The notes are not taken again until the end of the test, so the last check covers both the
    // frames spent inside and the return.
    for (int i = 0; i < 5; ++i) frame(box);
    place(20.0f, 0.0f, 1.0f);
    frame(box);
    EXPECT_EQ(box->state, TRIGGER_STATE_ENABLED | TRIGGER_STATE_FIRED);  // left: inside cleared
    place(10.0f, 0.0f, 1.0f);
    frame(box);
    EXPECT_TRUE(takeRan().empty());
}

TEST_F(Triggers, ADisabledTriggerWaitsForFireOrForBeingEnabled) {
    tools::TriggerSection quiet = sphere("quiet", 2.0f, "quiet");
    quiet.enabled = false;
    TRIGGER* first = make(quiet);
    // The section is reused for a second trigger; the new name keeps its list apart from the first
    // one's.
    quiet.name = "forced";
    quiet.outcomes = {{'1', tools::scriptNoteLine("forced")}};
    TRIGGER* forced = make(quiet);
    place(0.0f, 0.0f, 0.0f);
    frame(first);
    frame(forced);
    EXPECT_TRUE(takeRan().empty());
    EXPECT_EQ(first->state, 0u);

    // Fire runs the list of a disabled trigger; the player test then stays silent.
    TRIGGER::Fire(forced);
    EXPECT_EQ(takeRan(), std::vector<std::string>{"forced"});
    // The player has stood at the origin all along, so enabling is enough for the next update to
    // fire; no fresh entry is needed.
    first->state |= TRIGGER_STATE_ENABLED;
    frame(first);
    EXPECT_EQ(takeRan(), std::vector<std::string>{"quiet"});
    // Fire works on a fired trigger too, and ClearInside clears only the inside bit.
    TRIGGER::ClearInside(first);
    EXPECT_EQ(first->state, TRIGGER_STATE_ENABLED | TRIGGER_STATE_FIRED);
    TRIGGER::Fire(first);
    EXPECT_EQ(takeRan(), std::vector<std::string>{"quiet"});
}

TEST_F(Triggers, TheOutcomeInSlotARunsFirstAndSlotOneLast) {
    tools::TriggerSection ten = sphere("ten", 1.0f, "one");
    // sphere() already filled slot 1 with "one"; this adds the other nine. A is the tenth slot,
    // kept at index 9 of a definition's outcomes.
    for (char slot : std::string("23456789A"))
        ten.outcomes.push_back({slot, tools::scriptNoteLine(std::string(1, slot))});
    TRIGGER* trigger = make(ten);
    TRIGGER::Fire(trigger);
    EXPECT_EQ(takeRan(), (std::vector<std::string>{"A", "9", "8", "7", "6", "5", "4", "3", "2", "one"}));
}

TEST_F(Triggers, TwoTriggersOfOneNameShareTheirListAndEachRunsBothSets) {
    TRIGGER* first = make(sphere("gate", 1.0f, "first set"));
    TRIGGER* second = make(sphere("gate", 1.0f, "second set"));
    ASSERT_NE(second, nullptr);
    // The later trigger's lines run ahead of the earlier one's, whichever of the two is fired.
    // Giving a name twice in a level therefore joins the outcomes of both.
    TRIGGER::Fire(first);
    EXPECT_EQ(takeRan(), (std::vector<std::string>{"second set", "first set"}));
    TRIGGER::Fire(second);
    EXPECT_EQ(takeRan(), (std::vector<std::string>{"second set", "first set"}));
}

TEST_F(Triggers, NoPlayerOrADeadOneChangesNothing) {
    TRIGGER* trigger = make(sphere("still", 5.0f, "still"));
    place(0.0f, 0.0f, 0.0f);
    // The player is at the sphere's centre, so health 0 alone must keep both INSIDE and FIRED from
    // being set.
    player_->health = 0.0f;
    frame(trigger);
    EXPECT_EQ(trigger->state, TRIGGER_STATE_ENABLED);
    player_->health = 100.0f;

    // The player of a new level is looked up afresh.
    TRIGGER::DestroyPool();
    TRIGGER::CreatePool();
    PLAYER::DestroyAll();
    // The earlier trigger went with its pool, so another is built under the same name, this time
    // with no player to find.
    trigger = make(sphere("still", 5.0f, "still"));
    frame(trigger);
    EXPECT_EQ(trigger->state, TRIGGER_STATE_ENABLED);
    makePlayer();
    place(0.0f, 0.0f, 0.0f);
    frame(trigger);
    // The trigger found no player one frame earlier and fires now, so a failed lookup is not
    // remembered. There is one note, not two, because the old trigger's command went with its
    // pool.
    EXPECT_EQ(takeRan(), std::vector<std::string>{"still"});
}

TEST_F(Triggers, TheReaderStagesEachKeyAndRefusesAnOutcomeTooLongToKeep) {
    struct Case {
        const char* line;
        TRIGGER_KEY_RESULT result;
    };
    // The kept text starts with "O,note,", which is 7 characters. With a size of 128, 120 x's make
    // 127 and leave one byte for the terminator; one more x fills all 128 and is refused.
    const std::string longest = "outcome3 note " + std::string(TRIGGER_OUTCOME_SIZE - 1 - 7, 'x');  // 127 kept
    const std::string tooLong = "outcome4 note " + std::string(TRIGGER_OUTCOME_SIZE - 7, 'x');      // 128
    // Keys match in either case and may be followed by an equals sign. An outcome key needs
    // exactly one slot character, 1 to 9 or A, so outcome0, outcome12 and a bare outcome are
    // ignored.
    const Case cases[] = {
        {"pos 1 -2 3.5", TRIGGER_KEY_READ},
        {"primitive SPHERE", TRIGGER_KEY_READ},
        {"radius 2.5", TRIGGER_KEY_READ},
        {"size 4 5 6", TRIGGER_KEY_READ},
        {"enabled off", TRIGGER_KEY_READ},
        {"outcome1 note a b", TRIGGER_KEY_READ},
        {"OUTCOMEa = note last", TRIGGER_KEY_READ},
        {"outcome0 note never", TRIGGER_KEY_IGNORED},
        {"outcome12 note never", TRIGGER_KEY_IGNORED},
        {"outcome note never", TRIGGER_KEY_IGNORED},
        {"colour 1 2 3", TRIGGER_KEY_IGNORED},
        {longest.c_str(), TRIGGER_KEY_READ},
        {tooLong.c_str(), TRIGGER_KEY_OUTCOME_TOO_LONG},
    };
    TRIGGER_DEFINITION definition;
    TRIGGER::BeginDefinition(&definition, "staged");
    // Set beforehand so that "enabled off" has something to change; a definition without that key
    // reads as off anyway.
    definition.enabled = 1;
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    // All lines go into the one definition, so the checks after the loop see their combined
    // result.
    for (const Case& c : cases) {
        INIFILE_tokenizeLine(c.line, c.line + std::strlen(c.line), tokens);
        EXPECT_EQ(TRIGGER::ReadKey(&definition, tokens), c.result) << c.line;
    }
    INIFILE_freeTokens(tokens);
    EXPECT_EQ(definition.position.y, -2.0f);
    EXPECT_EQ(definition.box, 0);
    EXPECT_EQ(definition.radius, 2.5f);
    EXPECT_EQ(definition.size.z, 6.0f);
    EXPECT_EQ(definition.enabled, 0);
    EXPECT_STREQ(definition.outcomes[0], "O,note,a,b");
    EXPECT_STREQ(definition.outcomes[9], "O,note,last");
    EXPECT_EQ(std::strlen(definition.outcomes[2]), 127u);
    // The refused outcome leaves its slot empty; it is not cut down to fit.
    EXPECT_STREQ(definition.outcomes[3], "");
    for (int slot : {1, 4, 5, 6, 7, 8}) EXPECT_STREQ(definition.outcomes[slot], "") << slot;

    // Any primitive word but "sphere" makes a box.
    INIFILE_TOKENS* more = INIFILE_allocTokens();
    const char* cube = "primitive cube";
    INIFILE_tokenizeLine(cube, cube + std::strlen(cube), more);
    TRIGGER::ReadKey(&definition, more);
    INIFILE_freeTokens(more);
    EXPECT_EQ(definition.box, 1);
}

TEST_F(Triggers, DestroyingThePoolDestroysTheListsCommandsAndKeepsTheirHead) {
    TRIGGER* trigger = make(sphere("door", 1.0f, "opened"));
    // Copied now, because the trigger is gone once its pool is destroyed, while the list can still
    // be found by this id.
    const uint32_t id = trigger->listId;
    TRIGGER::DestroyPool();
    SCRIPT_LIST* list = SCRIPT::FindList(id);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->first, nullptr);
    SCRIPT::RunList(list);
    EXPECT_TRUE(takeRan().empty());
    TRIGGER::CreatePool();
}

TEST_F(Triggers, WithoutRoomForItsHeadATriggerIsTestedButRunsNothing) {
    // Takes all but 8 bytes of the level arena, too few for the list head that make() needs next.
    // The trigger itself is still created.
    SCRIPT::Alloc(SCRIPT::LevelArena()->remaining - 8);
    TRIGGER* trigger = make(sphere("silent", 3.0f, "silent"));
    ASSERT_NE(trigger, nullptr);
    place(0.0f, 0.0f, 0.0f);
    frame(trigger);
    // FIRED records that the player test succeeded, not that any outcome ran.
    EXPECT_NE(trigger->state & TRIGGER_STATE_FIRED, 0u);
    EXPECT_TRUE(takeRan().empty());
}

// A patrolling NPC's way point reaches the triggers by name id while their pool lives: firing
// runs the list, and a wait ends once the trigger has fired; a name without a trigger never
// holds an NPC. Without the pool the NPCs see no triggers at all.
TEST_F(Triggers, PatrollingNpcsFireTriggersAndWaitForThemByName) {
    TRIGGER* gate = make(sphere("gate", 1.0f, "gate opened"));
    ASSERT_NE(gate, nullptr);
    const NPC_TRIGGER_HOOKS& hooks = NPC_triggerHooks();
    // 0 keeps an NPC waiting and 1 lets it go on. An unknown name gives 1, so a misspelt way point
    // cannot hold it for good.
    EXPECT_EQ(hooks.done(gate->nameId), 0);
    EXPECT_EQ(hooks.done(NAMEHASH_fromString("nowhere")), 1);
    hooks.fire(NAMEHASH_fromString("nowhere"));
    EXPECT_TRUE(takeRan().empty());
    // The player is still far away at (100, 100, 100), so the outcome runs through the hook alone,
    // without the volume being tested.
    hooks.fire(gate->nameId);
    EXPECT_EQ(takeRan(), std::vector<std::string>{"gate opened"});
    EXPECT_EQ(NPC_triggerHooks().done(gate->nameId), 1);

    TRIGGER::DestroyPool();
    // The id is worked out from the name because the gate died with the pool. The answer is 1, so
    // an NPC waiting on a trigger is released when the pool goes.
    EXPECT_EQ(NPC_triggerHooks().done(NAMEHASH_fromString("gate")), 1);
    NPC_triggerHooks().fire(NAMEHASH_fromString("gate"));
    EXPECT_TRUE(takeRan().empty());
}

}  // namespace
