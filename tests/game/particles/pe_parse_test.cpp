// Reading ".pea" text: value kinds inside their tokens, switches, render-state words, and the
// lines that make nothing.
#include "particle_fixture.h"

#include <cfloat>
#include <string>

namespace {

using pe_test::expectNear;
using pe_test::ParticleTest;
using tools::PeaWriter;

// Effect text, built line by line with a PeaWriter or taken from the samples, is parsed into a
// PE_SYSTEM and checked field by field. Operations hang from their emitter in the order of their
// addpop lines, so a check reaches a later line by following next and reads its parameters as the
// struct of that TYPE. Refusals are checked by a null result, by the text caught on stderr, and by
// the engine's system list starting where it did before. Messages carry file and line number, so
// adding a line to a writer chain shifts the numbers expected further down.
TEST_F(ParticleTest, ValuesAreReadInsideTheirTokenOnly) {
    PeaWriter w;
    w.group("g")
        .raw("newsystem COUNT:4 POSITION:(1,2 ENABLED:1")
        .raw("addpop TYPE:RGBACOLORINIT COLOR:[255,128,0,255] COLOR:[1,1,1,1]")
        .raw("addpop TYPE:POINTEMITTERS COUNT:x LIFESPAN:7 VELOCITY:(1.5,-2e1,.25) POSITION:")
        .raw("addpop type:pointemitters lifespan:-3 count:2,5")
        .raw("addpop TYPE:DRAG POWER:1e39");
    PE_SYSTEM* system = parse(w);
    ASSERT_NE(system, nullptr);
    PE_EMITTER* e = system->firstEmitter;
    ASSERT_NE(e, nullptr);
    // An unfinished vector keeps what it has: the missing number reads as 0, and the token after
    // it is its own key.
    expectNear(VEC3{e->node.local.m[3][0], e->node.local.m[3][1], e->node.local.m[3][2]}, {1, 2, 0}, "position");
    EXPECT_NE(e->flags & PE_EMITTER_ENABLED, 0u);
    const PE_OPERATION* colour = e->firstOperation;
    const VEC4 c = PE_params<PE_ColourInitParams>(colour)->colour;
    EXPECT_EQ(c.x, 255.0f);
    EXPECT_EQ(c.y, 128.0f);
    EXPECT_EQ(c.z, 0.0f);
    EXPECT_EQ(c.w, 255.0f) << "the first of two equal keys wins; the closing bracket is ignored";
    const auto* point = PE_params<PE_PointEmitterParams>(colour->next);
    EXPECT_EQ(point->count, 0.0f) << "no number reads as 0";
    EXPECT_EQ(point->lifespan, 7.0f);
    // -2e1 is read with its exponent, as -20, and .25 needs no digit before its point.
    expectNear(point->velocity, {1.5f, -20.0f, 0.25f}, "velocity");
    expectNear(point->position, {0, 0, 0}, "empty vector");
    // Lower case reads as upper case; a comma is a colon, so "2,5" is 2.
    const auto* lower = PE_params<PE_PointEmitterParams>(colour->next->next);
    EXPECT_EQ(lower->lifespan, -3.0f);
    EXPECT_EQ(lower->count, 2.0f);
    const auto* drag = PE_params<PE_PowerParams>(colour->next->next->next);
    EXPECT_EQ(drag->power, FLT_MAX) << "too large for a float: held at the largest";
}

// Counts, rates, lives and sizes the engine could not hold refuse the whole file, with its name,
// line and key; nothing of it stays in the engine. The limits themselves are accepted.
TEST_F(ParticleTest, AFileBeyondTheEnginesLimitsIsRefusedWhole) {
    const std::string huge = "99999999999999999999";
    // Each line breaks one limit, and key is the one the message must name. Some sit just past the
    // limit, such as COUNT 16385 against 16384 and WARMUP 301 against 300. LIFESPAN:-1e30 shows
    // that a negative life is bounded too, and SIZE:(1,1,1e5) that one component of a vector is
    // enough to refuse it.
    const struct {
        const char* line;
        const char* key;
    } cases[] = {
        {"newsystem COUNT:99999999999999999999", "COUNT:"},
        {"addpop TYPE:POINTEMITTERS COUNT:16385 LIFESPAN:10", "COUNT:"},
        {"addpop TYPE:POINTEMITTERS COUNT:1 LIFESPAN:-1e30", "LIFESPAN:"},
        {"selfdestruct TIME:1e9", "TIME:"},
        {"duplicatesystem WARMUP:301", "WARMUP:"},
        {"addpop TYPE:RENDERBILLBOARDS SIZE:20000", "SIZE:"},
        {"addpop TYPE:GRIDEMITTER SIZE:(1,1,1e5) COLLUMNS:2 ROWS:2", "SIZE:"},
        {"addpop TYPE:GRIDEMITTER COLLUMNS:2 ROWS:99999", "ROWS:"},
        {"addpop TYPE:RINGEMITTER SEGMENTS:1e6", "SEGMENTS:"},
        {"addpop TYPE:INITSCALESCALE MIN:1 MAX:1e20", "MAX:"},
        {"addpop TYPE:SCALEUPDOWN MAXSCALE:1e20", "MAXSCALE:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        PeaWriter w;
        // The bad line is the fifth: two groups and two newsystem lines come first, which is why
        // the message must say test.pea(5). The complete system of group "before" makes this a
        // test of undoing finished work, not just of stopping early.
        w.group("before").newSystem(4).group("g").newSystem(8, {{"WARMUP", "10"}}).raw(c.line);
        // Taken before the parse, since the check after it compares the head of the list with this
        // pointer.
        PE_SYSTEM* const systems = PE_getState()->systems;
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse(w), nullptr);
        const std::string said = testing::internal::GetCapturedStderr();
        // Name, line and key are searched as one string, so a message with the right key but a
        // wrong line number fails.
        EXPECT_NE(said.find(std::string("test.pea(5): ") + c.key), std::string::npos) << said;
        EXPECT_NE(said.find("the file is refused"), std::string::npos) << said;
        EXPECT_EQ(PE_getState()->systems, systems) << "the systems the file made went with it";
    }
    // The counterpart of the table above: COUNT 16384, WARMUP 300, LIFESPAN -16777216 and SIZE
    // 10000 are the last values that pass, so a limit tightened by one shows up here.
    PeaWriter atLimits;
    atLimits.group("g")
        .newSystem(16384, {{"WARMUP", "300"}})
        .selfDestruct(16777216.0f)
        .addpop("POINTEMITTERS", {{"COUNT", "16384"}, {"LIFESPAN", "-16777216"}})
        .addpop("RENDERBILLBOARDS", {{"SIZE", "10000"}});
    PE_SYSTEM* system = parse(atLimits);
    ASSERT_NE(system, nullptr);
    // The full count arrives as the emitter's capacity: it is accepted as written, not cut down.
    EXPECT_EQ(system->firstEmitter->capacity, 16384u);
}

// The sample smoke with every number made huge, as a damaged copy of the intro's effect: refused
// at its first count, before any emitter holds room for it.
TEST_F(ParticleTest, TheSampleSmokeWithEveryNumberHugeIsRefused) {
    std::string text;
    for (const auto& [name, effect] : tools::peaSampleEffects()) {
        if (name == "smoke.pea") text = effect;
    }
    // Stops here if the samples no longer hold smoke.pea; otherwise an empty text would also parse
    // to null and the failure would only show in the message checks.
    ASSERT_FALSE(text.empty());
    const std::string damaged = tools::peaEveryNumberHuge(text);
    PE_SYSTEM* const systems = PE_getState()->systems;
    testing::internal::CaptureStderr();
    // Called directly instead of through parse(), so that the message carries the path given here.
    EXPECT_EQ(PE_parseSystemText(damaged.data(), damaged.size(), 1, "effects/smoke.pea"), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    // The sample's first count stands on its third line. The message repeats the digits as
    // written, not a converted number.
    EXPECT_NE(said.find("effects/smoke.pea(3): COUNT:99999999999999999999"), std::string::npos) << said;
    EXPECT_EQ(PE_getState()->systems, systems);
}

TEST_F(ParticleTest, LinesThatNameNothingMakeNothing) {
    PeaWriter w;
    // Only newSystem(2) makes an emitter. The lines before it have no emitter to act on or no
    // positive COUNT, and the addpop and unknown lines after it add nothing. The closing
    // selfDestruct then applies to that one emitter.
    w.group("g")
        .raw("selfdestruct TIME:5")  // no emitter yet
        .raw("addpop TYPE:TICKAGE")
        .raw("newsystem NAME:nocount ENABLED:1")
        .raw("newsystem COUNT:0")
        .raw("newsystem COUNT:-2")
        .newSystem(2)
        .raw("addpop TYPE:NOSUCHTYPE")
        .raw("addpop COUNT:2")
        .raw("unknowncommand COUNT:3")
        .selfDestruct(0);
    testing::internal::CaptureStderr();
    PE_SYSTEM* system = parse(w);
    const std::string messages = testing::internal::GetCapturedStderr();
    ASSERT_NE(system, nullptr);
    ASSERT_NE(system->firstEmitter, nullptr);
    // A single emitter with room for 2 means none of the three failed newsystem lines left one
    // behind.
    EXPECT_EQ(system->firstEmitter->next, nullptr);
    EXPECT_EQ(system->firstEmitter->capacity, 2u);
    // Neither an unknown TYPE nor an addpop without a TYPE may leave an empty operation in the
    // chain.
    EXPECT_EQ(system->firstEmitter->firstOperation, nullptr);
    // A time of 0 still counts as a time: the flag is set although the value is zero.
    EXPECT_NE(system->firstEmitter->flags & PE_EMITTER_TIMED, 0u);
    // Each newsystem without a positive COUNT is reported with the file and its line.
    EXPECT_NE(messages.find("test.pea(4)"), std::string::npos) << messages;
    EXPECT_NE(messages.find("test.pea(5)"), std::string::npos) << messages;
    EXPECT_NE(messages.find("test.pea(6)"), std::string::npos) << messages;
    EXPECT_EQ(PE_parseSystemText("", 0, 1, "empty"), nullptr);
    EXPECT_EQ(PE_parseSystemFile("no/such/effect.pea"), nullptr);
}

TEST_F(ParticleTest, RenderStateWordsSetTheirFlagsAndWords) {
    struct Case {
        tools::PeaKeys keys;
        uint32_t flags;
        uint32_t blend, cull, clampU, clampV;
        int32_t priority;
        uint32_t threshold;
    };
    // The first row holds the defaults, and the others change only what their keys name. In the
    // third, 0xF1 becomes 0x75: bit 0x04 goes on and bit 0x80 goes off. CLAMPU with an empty value
    // still clamps, so the key alone is enough. In the last, ALPHATHRESHOLD 300 is kept as 44,
    // which is 300 - 256: only the low eight bits stay.
    const Case cases[] = {
        {{}, 0xF1, 0, 2, 0, 0, 256, 128},
        {{{"BLEND", "add"}, {"CULL", "ccw"}, {"ZTEST", "0"}, {"ZWRITE", "3"}, {"FOG", "1"}, {"LIGHTING", "2"}},
         0xF2 | PE_RS_FOG,
         6,
         1,
         0,
         0,
         256,
         128},
        {{{"BLEND", "MULTIPLYADD"}, {"CULL", "NONE"}, {"ALPHATEST", "1"}, {"ALPHAWRITE", "0"}, {"CLAMPU", ""}},
         0x75,
         10,
         0,
         1,
         0,
         256,
         128},
        {{{"CLAMPVMODE", "clamp"}, {"CLAMPUMODE", "wrap"}, {"PRIORITY", "12"}, {"ALPHATHRESHOLD", "300"}},
         0xF1,
         0,
         2,
         0,
         1,
         12,
         44},
    };
    for (const Case& c : cases) {
        PeaWriter w;
        w.group("g").newSystem(2).addpop("SETRENDERSTATES", c.keys);
        PE_SYSTEM* system = parse(w);
        const auto* p = PE_params<PE_RenderStateParams>(system->firstEmitter->firstOperation);
        // The first key labels the row in a failure; the row of defaults has none, so indexing it
        // would read past an empty list.
        const std::string what = c.keys.empty() ? "defaults" : c.keys[0].first;
        EXPECT_EQ(p->stateFlags, c.flags) << what;
        EXPECT_EQ(p->blend, c.blend) << what;
        EXPECT_EQ(p->cull, c.cull) << what;
        // The clamp modes live in the stage words, U at index 2 and V at index 3, not in
        // stateFlags.
        EXPECT_EQ(p->stage[2], c.clampU) << what;
        EXPECT_EQ(p->stage[3], c.clampV) << what;
        EXPECT_EQ(p->priority, c.priority) << what;
        EXPECT_EQ(p->alphaThreshold, c.threshold) << what;
        PE_destroySystem(system);
    }
}

TEST_F(ParticleTest, EveryTypeWordMakesItsOperationWithItsKeys) {
    PeaWriter w;
    w.group("all").newSystem(16);
    for (const tools::PeaTypeKeys& t : tools::peaEveryTypeKeys()) w.addpop(t.type, t.keys);
    PE_SYSTEM* system = parse(w);
    ASSERT_NE(system, nullptr);
    uint32_t seen = 0;
    // One bit per operation type, in 64 bits because a type number may exceed 31.
    uint64_t types = 0;
    for (const PE_OPERATION* op = system->firstEmitter->firstOperation; op != nullptr; op = op->next) {
        ++seen;
        types |= 1ull << op->type;
    }
    EXPECT_EQ(seen, 37u);
    // The two checks need each other: the count alone would pass if one word made another word's
    // operation, and the mask alone would pass if a line made its operation twice.
    EXPECT_EQ(types, ((1ull << PE_OP_TYPE_COUNT) - 1) & ~(1ull << PE_OP_UNNAMED));
    // A few keys of the table, read back.
    for (const PE_OPERATION* op = system->firstEmitter->firstOperation; op != nullptr; op = op->next) {
        // These checks run only if their type turns up in the chain; the mask above has already
        // shown that it does.
        if (op->type == PE_OP_ARCEMITTER) {
            // 0.785398 is pi / 4, so the angle is held in radians.
            EXPECT_NEAR(PE_params<PE_ArcEmitterParams>(op)->angleTo, 0.785398f, 1e-4f);
        }
        if (op->type == PE_OP_RENDERRAIN) expectNear(PE_params<PE_RainParams>(op)->direction, {0, -1, 0}, "rain");
        if (op->type == PE_OP_GRIDEMITTER) {
            EXPECT_EQ(PE_params<PE_GridEmitterParams>(op)->columns, 4);
        }
        if (op->type == PE_OP_RENDERSTRIPSEGMENTS) {
            EXPECT_EQ(PE_params<PE_StripSegmentParams>(op)->closed, 1);
        }
        if (op->type == PE_OP_AXISCOLLIDER) {
            EXPECT_EQ(PE_params<PE_AxisColliderParams>(op)->axis, 1);
        }
    }
}

}  // namespace
