// The particle engine's systems and emitters: warm-up, emission counts and remainders, the ring
// pattern, ageing and killing, the lifecycle of single-shot, timed, hidden and paused emitters,
// operation order and what clones keep.
#include "particle_fixture.h"

#include <cmath>

namespace {

using pe_test::ParticleTest;
using tools::PeaWriter;

// A looping point emitter that owes `count` particles a step without frame compensation.
PeaWriter pointEmitter(const char* count, tools::PeaKeys emitterKeys = {{"ENABLED", "1"}}) {
    PeaWriter w;
    w.group("g")
        .newSystem(100, emitterKeys)
        .addpop("POINTEMITTERS", {{"COUNT", count}, {"FRAMECOMP", "0"}, {"LIFESPAN", "1000"}});
    return w;
}

TEST_F(ParticleTest, WarmUpRunsTheListTheSmallestWholeNumberOfTimesNotBelowIt) {
    struct Case {
        const char* warmUp;
        uint32_t runs;
    };
    const Case cases[] = {{"0", 0}, {"0.5", 1}, {"1", 1}, {"2.5", 3}, {"3", 3}};
    for (const Case& c : cases) {
        PE_SYSTEM* system = parse(pointEmitter("1", {{"ENABLED", "1"}, {"WARMUP", c.warmUp}}));
        ASSERT_NE(system, nullptr);
        PE_update(1.0f);
        // One particle per run of the list: the warm-up runs and the step itself.
        EXPECT_EQ(system->firstEmitter->liveCount, c.runs + 1) << "warm-up " << c.warmUp;
        PE_destroySystem(system);
    }
}

TEST_F(ParticleTest, FractionalCountsCarryTheirRemainderFromStepToStep) {
    PE_SYSTEM* system = parse(pointEmitter("0.4"));
    ASSERT_NE(system, nullptr);
    PE_EMITTER* e = system->firstEmitter;
    const auto* params = PE_params<PE_PointEmitterParams>(e->firstOperation);
    const float remainders[] = {0.4f, 0.8f, 0.2f, 0.6f, 0.0f};
    const uint32_t live[] = {0, 0, 1, 1, 2};
    for (int s = 0; s < 5; ++s) {
        // Frame compensation is off: the frame time does not change the count.
        PE_update(2.0f);
        EXPECT_NEAR(params->remainder, remainders[s], 1e-6f) << "step " << s + 1;
        EXPECT_EQ(e->liveCount, live[s]) << "step " << s + 1;
    }
}

TEST_F(ParticleTest, AClosedDegenerateRingDoublesItsEndsAndCarriesItsPatternOn) {
    // The segment index of each particle, read back from its angle (6.28 / 4 a segment).
    auto segments = [](const PE_EMITTER* e, uint32_t from, uint32_t to) {
        std::vector<int> ks;
        for (uint32_t i = from; i < to; ++i) {
            const VEC3 p = PE_positions(e)[i];
            float a = std::atan2(p.x, p.y);
            if (a < -1e-3f) a += 6.2831853f;
            ks.push_back(static_cast<int>(std::lround(a / (6.28f / 4.0f))));
        }
        return ks;
    };
    struct Case {
        const char* count;
        std::vector<int> first, second;
    };
    const Case cases[] = {
        {"1", {0, 0, 1, 2, 3, 4, 4}, {0, 0, 1, 2, 3, 4, 4}},
        {"2", {0, 0, 1, 2, 3, 4, 4, 0, 0, 1, 2}, {3, 4, 4, 0, 0, 1, 2, 3, 4, 4, 0}},
    };
    for (const Case& c : cases) {
        PeaWriter w;
        w.group("ring")
            .newSystem(64, {{"ENABLED", "1"}})
            .addpop("RINGEMITTER",
                    {{"COUNT", c.count}, {"SEGMENTS", "4"}, {"CLOSED", "1"}, {"DEGENERATE", "1"}, {"FRAMECOMP", "0"}});
        PE_SYSTEM* system = parse(w);
        ASSERT_NE(system, nullptr);
        PE_EMITTER* e = system->firstEmitter;
        PE_update(1.0f);
        const uint32_t perStep = static_cast<uint32_t>(c.first.size());
        ASSERT_EQ(e->liveCount, perStep) << c.count;
        EXPECT_EQ(segments(e, 0, perStep), c.first) << c.count;
        PE_update(1.0f);
        ASSERT_EQ(e->liveCount, 2 * perStep) << c.count;
        EXPECT_EQ(segments(e, perStep, 2 * perStep), c.second) << c.count;
        PE_destroySystem(system);
    }
}

TEST_F(ParticleTest, KillByAgeAfterTickAgeEndsAParticleInItsFiftyFirstStep) {
    PeaWriter w;
    w.group("g")
        .newSystem(4, {{"ENABLED", "1"}, {"SINGLESHOT", "1"}})
        .addpop("POINTEMITTERS", {{"COUNT", "1"}, {"LIFESPAN", "50"}, {"FRAMECOMP", "0"}})
        .addpop("TICKAGE", {{"FRAMECOMP", "0"}})
        .addpop("KILLBYAGE");
    PE_SYSTEM* system = parse(w);
    ASSERT_NE(system, nullptr);
    PE_EMITTER* e = system->firstEmitter;
    for (int s = 1; s <= 50; ++s) {
        PE_update(0.5f);
        ASSERT_EQ(e->liveCount, 1u) << "step " << s;
    }
    PE_update(0.5f);
    EXPECT_EQ(e->liveCount, 0u);
    EXPECT_EQ(PE_ages(e)[0], 0.0f);
    // The single shot has ended with its last particle, and with it the system.
    EXPECT_EQ(e->flags & PE_EMITTER_ENABLED, 0u);
    PE_update(0.5f);
    EXPECT_EQ(system->active, 0u);
}

int g_hideAll(PE_EMITTER*) {
    return 0;
}

TEST_F(ParticleTest, LifecycleOfSingleShotTimedHiddenAndPausedEmitters) {
    // Single shot: emits in its first step, stops, ends when its particles are gone.
    {
        PeaWriter w;
        w.group("shot")
            .newSystem(8, {{"ENABLED", "1"}, {"SINGLESHOT", "1"}})
            .addpop("POINTEMITTERS", {{"COUNT", "3"}, {"LIFESPAN", "2"}, {"FRAMECOMP", "0"}})
            .addpop("TICKAGE")
            .addpop("KILLBYAGE");
        PE_SYSTEM* system = parse(w);
        PE_EMITTER* e = system->firstEmitter;
        PE_update(1.0f);
        EXPECT_EQ(e->liveCount, 3u);
        EXPECT_NE(e->flags & PE_EMITTER_STOPPING, 0u);
        PE_update(1.0f);
        EXPECT_EQ(e->liveCount, 3u) << "a stopping emitter emits nothing more";
        PE_update(1.0f);
        EXPECT_EQ(e->liveCount, 0u);
        EXPECT_EQ(e->flags & (PE_EMITTER_ENABLED | PE_EMITTER_STOPPING), 0u);
        EXPECT_NE(e->flags & PE_EMITTER_WARMUP_PENDING, 0u);
        PE_update(1.0f);
        EXPECT_EQ(system->active, 0u);
        PE_destroySystem(system);
    }
    // Frame time 0: renderers run, nothing else.
    {
        PeaWriter w = pointEmitter("1");
        w.addpop("TICKAGE").addpop("RENDERBILLBOARDS");
        PE_SYSTEM* system = parse(w);
        PE_EMITTER* e = system->firstEmitter;
        PE_update(1.0f);
        batches.clear();
        PE_update(0.0f);
        EXPECT_EQ(e->liveCount, 1u);
        EXPECT_EQ(PE_ages(e)[0], 1.0f);
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(batches[0].vertices.size(), 6u);
        PE_destroySystem(system);
    }
    // Hidden: simulation runs, renderers do not.
    {
        PeaWriter w = pointEmitter("1");
        w.addpop("RENDERBILLBOARDS");
        PE_SYSTEM* system = parse(w);
        PE_EMITTER* e = system->firstEmitter;
        e->visibility = g_hideAll;
        batches.clear();
        PE_update(1.0f);
        PE_update(1.0f);
        EXPECT_EQ(e->liveCount, 2u);
        EXPECT_TRUE(batches.empty());
        EXPECT_NE(e->flags & PE_EMITTER_HIDDEN, 0u);
        PE_destroySystem(system);
    }
    // Timed: the time runs out while the emitter is disabled; it does not start stopping.
    {
        PeaWriter w = pointEmitter("1", {});
        w.selfDestruct(5);
        PE_SYSTEM* system = parse(w);
        PE_EMITTER* e = system->firstEmitter;
        EXPECT_EQ(e->lifeTime, 5.0f);
        EXPECT_EQ(e->timeLeft, 0.0f);
        PE_updateEmitter(e);
        EXPECT_LE(e->timeLeft, 0.0f);
        EXPECT_EQ(e->flags & PE_EMITTER_STOPPING, 0u);
        // Restarted, it counts its whole life down before it stops.
        PE_restartEmitter(e);
        PE_getState()->frameTime = 1.0f;
        for (int s = 0; s < 4; ++s) PE_updateEmitter(e);
        EXPECT_EQ(e->flags & PE_EMITTER_STOPPING, 0u);
        PE_updateEmitter(e);
        EXPECT_NE(e->flags & PE_EMITTER_STOPPING, 0u);
        PE_destroySystem(system);
    }
}

TEST_F(ParticleTest, RenderOperationsRunAfterTheSimulationWhateverTheScriptOrder) {
    PeaWriter w;
    w.group("g")
        .newSystem(4, {{"ENABLED", "1"}})
        .addpop("RENDERBILLBOARDS")
        .addpop("SETRENDERSTATES", {{"PRIORITY", "77"}})
        .addpop("POINTEMITTERS", {{"FRAMECOMP", "0"}})
        .addpop("RENDERKITE")
        .addpop("TICKAGE");
    PE_SYSTEM* system = parse(w);
    std::vector<uint32_t> order;
    for (const PE_OPERATION* op = system->firstEmitter->firstOperation; op != nullptr; op = op->next) {
        order.push_back(op->type);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{PE_OP_POINTEMITTERS, PE_OP_TICKAGE, PE_OP_RENDERBILLBOARDS,
                                            PE_OP_SETRENDERSTATES, PE_OP_RENDERKITE}));
    // The particle emitted this step is drawn this step; the billboard comes before the
    // render states in the script, so only the kite gets the new priority.
    PE_update(1.0f);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].key, 256);
    EXPECT_EQ(batches[1].key, 77);
}

TEST_F(ParticleTest, ClonesAndInstancesKeepOperationSwitchesAndLinks) {
    PeaWriter w;
    w.group("g", 1)
        .newSystem(8, {{"ENABLED", "1"}, {"NAME", "_DXjet"}, {"WARMUP", "2"}})
        .selfDestruct(30)
        .addpop("POINTEMITTERS", {{"ENABLED", "0"}})
        .addpop("TICKAGE", {{"FRAMECOMP", "0.5"}})
        .addpop("WIND", {{"FRAMECOMP", "0"}, {"ENABLED", "2"}})
        .addpop("KILLBYDISTANCE", {{"SYSTEMLINK", "1"}, {"DISTANCE", "3"}})
        .duplicateSystem({{"NAME", "copy"}, {"ENABLED", "1"}});
    PE_SYSTEM* system = parse(w);
    ASSERT_NE(system, nullptr);
    PE_SYSTEM* instance = PE_createSystem(system);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->instance, 1u);
    EXPECT_EQ(instance->active, 1u);
    const PE_EMITTER* source = system->firstEmitter;
    const PE_EMITTER* duplicate = source->next;
    ASSERT_NE(duplicate, nullptr);
    const PE_EMITTER* clones[] = {duplicate, instance->firstEmitter, instance->firstEmitter->next};
    for (const PE_EMITTER* clone : clones) {
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone->flags & PE_EMITTER_INSTANCE, 0u);
        EXPECT_EQ(clone->flags & (PE_EMITTER_TIMED | PE_EMITTER_ENABLED), PE_EMITTER_TIMED | PE_EMITTER_ENABLED);
        EXPECT_EQ(clone->lifeTime, 30.0f);
        EXPECT_EQ(clone->warmUp, 2.0f);
        const PE_OPERATION* a = source->firstOperation;
        const PE_OPERATION* b = clone->firstOperation;
        for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
            EXPECT_EQ(a->type, b->type);
            EXPECT_EQ(a->flags, b->flags) << "type " << a->type;
        }
        EXPECT_EQ(a, b) << "both lists end together";
    }
    // The switches as written: ENABLED 0 and 2 disable, FRAMECOMP 0.5 keeps compensation on.
    const PE_OPERATION* op = source->firstOperation;
    EXPECT_EQ(op->flags & PE_OP_ENABLED, 0u);
    EXPECT_EQ(op->next->flags & (PE_OP_ENABLED | PE_OP_FRAMECOMP), PE_OP_ENABLED | PE_OP_FRAMECOMP);
    EXPECT_EQ(op->next->next->flags & (PE_OP_ENABLED | PE_OP_FRAMECOMP), 0u);
    // The linked collider of each clone hangs under that clone's own node.
    const PE_EMITTER* clone = instance->firstEmitter;
    const auto* kill = PE_params<PE_KillByDistanceParams>(clone->firstOperation->next->next->next);
    EXPECT_EQ(kill->node.parent, &clone->node);
    EXPECT_EQ(kill->distance, 3.0f);
    // Name markers travel with the name; the copy's own name clears them.
    EXPECT_NE(source->flags & PE_EMITTER_NAME_X, 0u);
    EXPECT_EQ(duplicate->flags & PE_EMITTER_NAME_MARKERS, 0u);
    // An emitter attached under a node of the game's leaves no link there when destroyed.
    LM_Node parent;
    LMNODE_init(&parent);
    PE_attachEmitter(instance->firstEmitter, &parent);
    EXPECT_EQ(parent.firstChild, &instance->firstEmitter->node);
    PE_destroySystem(instance);
    EXPECT_EQ(parent.firstChild, nullptr);
}

TEST_F(ParticleTest, SystemFilesKeepTheLastGroupAndIgnoreLinesWithoutOne) {
    PeaWriter w;
    w.newSystem(4, {{"ENABLED", "1"}})  // no group yet: nothing is made
        .addpop("TICKAGE")
        .group("first")
        .newSystem(4)
        .group("second", 0)
        .newSystem(6);
    PE_SYSTEM* system = parse(w);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->nameId, NAMEHASH_fromString("second"));
    EXPECT_EQ(system->active, 0u);
    ASSERT_NE(system->firstEmitter, nullptr);
    EXPECT_EQ(system->firstEmitter->capacity, 6u);
    ASSERT_NE(system->next, nullptr);
    EXPECT_EQ(system->next->nameId, NAMEHASH_fromString("first"));
    EXPECT_EQ(system->next->active, 1u);
    EXPECT_EQ(system->next->next, nullptr) << "the lines before the first group made no system";
    EXPECT_EQ(PE_findSystem(nullptr, "first"), nullptr) << "file name ids must match too";
}

}  // namespace
