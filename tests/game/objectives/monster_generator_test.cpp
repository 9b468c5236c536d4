// Monster generators: sections, waves from templates in turn, waiting for the
// group to empty and for the delay, exhaustion, and the objectives that watch them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/maths/random.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "game/entities/entity.h"
#include "game/objectives/objectives_fixture.h"
#include "lib/ini_text_writer.h"

namespace {

// Generators are written as ini text, read back and built by Reader, then driven by step one frame
// at a time. The tests look at the result through the generator's entity group: wave reads its
// living members, and killWave empties it so that the next wave can come. The templates A and B
// exist before any generator spawns.
class MonsterGenerators : public ObjectivesFixture {
protected:
    void SetUp() override {
        ObjectivesFixture::SetUp();
        // A new entity counts as updated in the frame before the current one: the steps go on
        // from the current frame, wherever earlier tests left it.
        frame_ = ENTITY_getFrameNumber();
        // The order matters: templates_[1] has to be B for the test of global copies.
        for (const char* name : {"A", "B"}) {
            templates_.push_back(npc(name));
            templates_.back()->characterFlags = CHARACTER_FLAG_ACTIVE;
        }
    }

    // Generators from their sections, as the entities.ini reader hands them on:
    // the staging record cleared and named at the header, filled by the key
    // lines, built at the next header or the end.
    class Reader : public BinifileClass {
    public:
        explicit Reader(const std::string& text) : BinifileClass(text.c_str(), text.size()) {}
        void onSection(INIFILE_TOKENS* line) override {
            // The earlier section is complete only now that the next header has come, and must be
            // built before the record is cleared for the new one.
            flush();
            section_ = MONSTERGEN_SECTION{};
            // A header without a name leaves the name empty; one too long for the field is cut,
            // still terminated.
            if (line->count > 1) std::snprintf(section_.name, sizeof section_.name, "%s", line->tokens[1]);
            open_ = true;
        }
        void onKeyLine(INIFILE_TOKENS* line) override {
            // Key lines before the first header belong to no generator and are dropped.
            if (open_) MONSTERGEN_readKey(&section_, line);
        }
        void onEnd(INIFILE_TOKENS*) override { flush(); }
        std::vector<MONSTERGEN*> made;

    private:
        void flush() {
            if (open_) made.push_back(MONSTERGEN_create(ENTITY_MANAGER::CreateEntity(MONSTERGEN_manager()), &section_));
            // Closing the record keeps a second flush from building the same generator twice.
            open_ = false;
        }
        MONSTERGEN_SECTION section_{};
        bool open_ = false;
    };

    static std::vector<MONSTERGEN*> make(const std::vector<tools::MonsterGeneratorSection>& sections) {
        tools::IniTextWriter ini;
        for (const auto& section : sections) tools::writeMonsterGeneratorSection(ini, section);
        Reader reader(ini.text());
        INIFILE_parseVirtual(&reader);
        return reader.made;
    }

    static MONSTERGEN* makeOne(const tools::MonsterGeneratorSection& section) { return make({section}).front(); }

    // One frame of the "MONSTERGEN" manager's update.
    void step(float dt = 0.5f) { ENTITY_MANAGER::Update(MONSTERGEN_manager(), ++frame_, dt); }

    // The templates of the generator's living NPCs, oldest first.
    static std::string wave(const MONSTERGEN* generator) {
        std::string names;
        const ENTITY_GROUP* group = ENTITY_GROUP::Find(generator->GroupKey(), 0);
        // A generator that has no group yet counts as an empty wave.
        if (group == nullptr) return names;
        for (const ENTITY_GROUP_LINK* link = group->first; link != nullptr; link = link->next) {
            const auto* spawned = static_cast<const CHARACTER*>(link->member);
            // The newest member heads the group's list, so each letter goes in front to give
            // spawning order. Whatever is not A is written as B.
            names.insert(names.begin(), spawned->templateId == NAMEID("A") ? 'A' : 'B');
        }
        return names;
    }

    // Every NPC of the generator's group is killed and removed.
    static void killWave(const MONSTERGEN* generator) {
        // The loop takes the first member again each time, so it ends only because Delete(1)
        // unlinks the member from the group at once.
        ENTITY_GROUP* group = ENTITY_GROUP::Find(generator->GroupKey(), 0);
        while (group != nullptr && group->first != nullptr) group->first->member->Delete(1);
    }

    std::vector<CHARACTER*> templates_;
    uint32_t frame_ = 0;
};

TEST_F(MonsterGenerators, WavesTakeTheTemplatesInTurn) {
    // Two waves of three from two templates: the turn carries over, A B A and then B A B.
    MONSTERGEN* generator =
        makeOne({.name = "spawner", .position = {1, 2, 3}, .spawns = 2, .perSpawn = 3, .npcs = {"A", "B"}});
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(generator->generatorFlags, MONSTERGEN_FLAG_ACTIVE);
    EXPECT_EQ(generator->templateCount, 2);
    EXPECT_EQ(generator->GroupKey(), NAMEID("MG00000001"));
    VEC3 at{};
    generator->GetPosition(&at);
    EXPECT_EQ(at.z, 3.0f);

    step();
    EXPECT_EQ(wave(generator), "ABA");
    EXPECT_EQ(generator->wavesLeft, 1);
    const ENTITY_MANAGER* npcs = ENTITY_MANAGER::Find(NPCS_MANAGER_NAME);
    // Spawned NPCs are named after the group with a two-digit index from 00, so a wave of three
    // ends at 02.
    const auto* first = static_cast<const CHARACTER*>(ENTITY_MANAGER::FindByName(npcs, "MG00000001_00"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->characterFlags, CHARACTER_FLAG_ACTIVE);
    ASSERT_NE(ENTITY_MANAGER::FindByName(npcs, "MG00000001_02"), nullptr);
    EXPECT_EQ(MONSTERGEN_findGroup(NAMEID("spawner")), ENTITY_GROUP::Find(generator->GroupKey(), 0));

    killWave(generator);
    step();
    EXPECT_EQ(wave(generator), "BAB");
    EXPECT_EQ(generator->wavesLeft, 0);

    // With no waves left, the step that finds the group empty marks the generator exhausted and
    // asks for its deletion. The entity can still be read then; after two more steps it is gone,
    // so the test looks it up by name instead of using the pointer.
    killWave(generator);
    step();
    EXPECT_NE(generator->generatorFlags & MONSTERGEN_FLAG_EXHAUSTED, 0u);
    EXPECT_NE(generator->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    step();
    step();
    EXPECT_EQ(MONSTERGEN_find(NAMEID("spawner")), nullptr);
}

TEST_F(MonsterGenerators, ANewWaveWaitsForTheWholeGroupAndThenTheDelay) {
    MONSTERGEN* generator = makeOne({.name = "spawner", .spawns = 3, .perSpawn = 2, .delay = 2.0f, .npcs = {"A"}});
    // Three steps make 1.5 s of the 2 s delay, which also comes before the first wave.
    for (int s = 0; s < 3; ++s) step(0.5f);
    EXPECT_EQ(wave(generator), "");
    step(0.5f);  // 2.0 seconds: the first wave
    EXPECT_EQ(wave(generator), "AA");
    ENTITY_GROUP* group = ENTITY_GROUP::Find(generator->GroupKey(), 0);
    group->first->member->Delete(1);
    for (int s = 0; s < 20; ++s) step(1.0f);  // one still stands, however long
    EXPECT_EQ(wave(generator), "A");
    EXPECT_EQ(generator->wavesLeft, 2);
    // The timer stays at 0 while anyone stands, so the 20 s just passed count for nothing: after
    // the kill, 1.5 s is too short and 0.5 s more brings the wave.
    EXPECT_FLOAT_EQ(generator->timer, 0.0f);
    killWave(generator);
    step(1.5f);
    EXPECT_EQ(wave(generator), "");
    step(0.5f);
    EXPECT_EQ(wave(generator), "AA");
}

TEST_F(MonsterGenerators, InactiveGeneratorsMakeNoGroupAndEmptyOnesEndAtOnce) {
    const std::vector<MONSTERGEN*> made = make(
        {{.name = "idle", .active = false, .spawns = 2, .npcs = {"A"}}, {.name = "empty", .spawns = 0, .npcs = {"A"}}});
    step();
    EXPECT_EQ(ENTITY_GROUP::Find(made[0]->GroupKey(), 0), nullptr);
    EXPECT_EQ(MONSTERGEN_findGroup(NAMEID("idle")), nullptr);
    // Zero waves exhaust a generator in its first step, without spawning.
    EXPECT_EQ(made[1]->generatorFlags & MONSTERGEN_FLAG_EXHAUSTED, MONSTERGEN_FLAG_EXHAUSTED);
    EXPECT_EQ(wave(made[1]), "");

    MONSTERGEN_setActive(made[0], 1);
    step();
    EXPECT_EQ(wave(made[0]), "A");
    MONSTERGEN_setActive(made[0], 0);
    EXPECT_EQ(made[0]->generatorFlags & MONSTERGEN_FLAG_ACTIVE, 0u);
}

TEST_F(MonsterGenerators, MissingTemplatesAreSkippedButTheWaveCounts) {
    // The missing ghost costs the wave no place: both NPCs come from B.
    MONSTERGEN* some = makeOne({.name = "some", .spawns = 2, .perSpawn = 2, .npcs = {"ghost", "B"}});
    MONSTERGEN* none = makeOne({.name = "none", .spawns = 2, .perSpawn = 2, .npcs = {"ghost"}});
    step();
    EXPECT_EQ(wave(some), "BB");
    EXPECT_EQ(wave(none), "");
    // The wave is used up though nobody came: 2 goes down to 1.
    EXPECT_EQ(none->wavesLeft, 1);
}

TEST_F(MonsterGenerators, GlobalTemplatesMakeGlobalCopies) {
    // Only B is global, so of the wave's two copies one lands in the level's global list.
    templates_[1]->characterFlags |= CHARACTER_FLAG_GLOBAL;
    MONSTERGEN* generator = makeOne({.name = "spawner", .perSpawn = 2, .npcs = {"A", "B"}});
    step();
    EXPECT_EQ(wave(generator), "AB");
    ASSERT_EQ(LEVEL::GlobalEntityCount(), 1);
    EXPECT_EQ(static_cast<CHARACTER*>(LEVEL::GlobalEntityAt(0))->templateId, NAMEID("B"));
}

TEST_F(MonsterGenerators, RandomOrderShufflesTheTemplatesAndNineAreRefused) {
    // T0 to T7 fill the eight places and T8 is refused. The fixture makes no NPC of these names,
    // but the test never steps, so only the stored ids matter.
    std::vector<std::string> nine;
    for (int n = 0; n < 9; ++n) nine.push_back("T" + std::to_string(n));
    // The swaps draw from the program's generator: from wherever earlier draws left it, they may
    // happen to undo each other. A set start gives the same order on every run.
    RAND_seed(7);
    testing::internal::CaptureStderr();
    MONSTERGEN* generator = makeOne({.name = "mixer", .randomOrder = true, .npcs = nine});
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("entities.ini, generator 'mixer' names more than 8 npc templates"), std::string::npos)
        << warnings;
    ASSERT_EQ(generator->templateCount, 8);
    std::vector<uint32_t> kept(generator->templates, generator->templates + 8);
    std::vector<uint32_t> written;
    for (int n = 0; n < 8; ++n) written.push_back(NAMEID(nine[static_cast<size_t>(n)]));
    EXPECT_NE(kept, written);  // sixteen swaps leave the order changed
    // Sorted, both lists must be equal: the shuffle may reorder the ids but not lose or double
    // one.
    std::sort(kept.begin(), kept.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(kept, written);
}

TEST_F(MonsterGenerators, ObjectivesWatchGeneratorsAndTheirLosses) {
    MONSTERGEN* generator = makeOne({.name = "spawner", .spawns = 1, .perSpawn = 3, .npcs = {"A"}});
    // kills_2 counts members lost from the generator's group, while expired waits for the
    // generator itself to end.
    tools::ObjectiveDefinition thinned{
        .name = "thinned", .conditionLines = {{{"kills_2", "spawner"}}}, .outcomes = {"note thinned"}};
    tools::ObjectiveDefinition over{
        .name = "over", .conditionLines = {{{"expired", "spawner"}}}, .outcomes = {"note over"}};
    load({thinned, over});
    step();
    OBJECTIVE_update();
    EXPECT_TRUE(takeRan().empty());
    ENTITY_GROUP* group = ENTITY_GROUP::Find(generator->GroupKey(), 0);
    group->first->member->Delete(1);
    OBJECTIVE_update();
    EXPECT_TRUE(takeRan().empty());
    group->first->member->Delete(1);
    OBJECTIVE_update();
    EXPECT_EQ(takeRan(), std::vector<std::string>{"thinned"});
    killWave(generator);
    // The last death alone does not end the generator: its own step has to find the group empty
    // with no wave left.
    step();
    OBJECTIVE_update();
    EXPECT_EQ(takeRan(), std::vector<std::string>{"over"});
}

}  // namespace
