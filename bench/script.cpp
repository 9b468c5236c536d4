// Script lines: tokenising and parsing lines of every command kind into the level's arena
// (the arena is made afresh when full), running a list of 1,000 commands, and running 1,000
// one-shot commands of the level, screen, NPC and object kinds against services that only
// count what they are asked.
//
// Goals: at least 1 million lines parsed a second on one core, a 1,000-command list of every
// kind run in under 50 us, and 1,000 one-shot commands on counting services in under 0.1 ms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/text/ini_file.h"
#include "game/entities/entity.h"
#include "game/script/script.h"
#include "game/script/script_services.h"
#include "lib/script_writer.h"

namespace {

// One line of each kind, as a trigger outcome gives it ("O" in the owner's slot).
std::vector<std::string> everyKindLines() {
    std::vector<std::string> lines;
    for (int kind = SCRIPT_KIND_NONE + 1; kind < SCRIPT_KIND_RECORD; ++kind) {
        lines.push_back("O " + tools::scriptLine(static_cast<SCRIPT_KIND>(kind), {"guard", "1.5", "2", "3"}));
    }
    return lines;
}

// Services that count the calls and find one NPC.
class BenchNpc final : public ENTITY {
public:
    BenchNpc() : ENTITY(nullptr, "guard", nullptr) {}
    void Update(float) override {}
    void GetPosition(VEC3* out) override { *out = {}; }
    void GetSecondPosition(VEC3* out) override { *out = {}; }
};

class CountingServices final : public SCRIPT_SERVICES {
public:
    void WarBubbleSet(uint32_t, int32_t) override { ++calls; }
    void GeneratorEnable(uint32_t, int32_t) override { ++calls; }
    void ProjectorEnable(uint32_t, int32_t) override { ++calls; }
    void SoundEntityEnable(uint32_t, int32_t) override { ++calls; }
    void ObjectiveEnable(uint32_t, int32_t) override { ++calls; }
    void TriggerFire(uint32_t) override { ++calls; }
    void TriggerEnable(uint32_t, int32_t) override { ++calls; }
    void BackgroundLoops(int32_t, int32_t) override { ++calls; }
    void FlashStopAll() override { ++calls; }
    void FlashStart(float, float, float, float) override { ++calls; }
    void Tint(float, float, float, float) override { ++calls; }
    void SoundAlias(uint32_t, const uint32_t*, int32_t, const char*) override { ++calls; }
    void CarTogglePart(uint32_t, uint32_t, int32_t) override { ++calls; }
    void CarSetPath(uint32_t, uint32_t, int32_t) override { ++calls; }
    void ExplosionPush(const VEC3&, float, float) override { ++calls; }
    void Animate(uint32_t, int32_t, float) override { ++calls; }
    void ScreenEffect(int32_t, int32_t, float) override { ++calls; }
    void HudMessage(int32_t, int32_t) override { ++calls; }
    void DoorAction(uint32_t, int32_t) override { ++calls; }
    void DoorTime(uint32_t, float) override { ++calls; }
    void FogDistance(uint32_t, float, float) override { ++calls; }
    void FogCells(uint32_t, const uint32_t*, int32_t) override { ++calls; }
    ENTITY* NpcFind(uint32_t) override { return &npc; }
    void NpcLifeState(ENTITY*, int32_t) override { ++calls; }
    void NpcDamage(ENTITY*, float, int32_t) override { ++calls; }
    void NpcFlag(ENTITY*, int32_t, int32_t) override { ++calls; }
    void NpcPlaceAtPoint(ENTITY*, const VEC3&, float) override { ++calls; }
    void ObjectDamage(uint32_t, float) override { ++calls; }
    void ObjectState(uint32_t, int32_t) override { ++calls; }
    // What the other kinds would find or load in a level: nothing here.
    void SoundFind(const char*, const char*, GAMESOUND*) override {}
    int32_t PipsLoadPage(const char*) override { return -1; }
    void CutsceneLoad(const char*) override {}
    void CutscenePlay(const char*) override { ++calls; }
    void CutsceneUnload(const char*) override {}
    int32_t ObjectEffectFind(const char*) override { return -1; }
    bool PlayerExists() override { return false; }
    bool PlayerAlive() override { return false; }
    BenchNpc npc;
    uint64_t calls = 0;
};

// Installed for the length of one benchmark.
struct ServicesScope {
    explicit ServicesScope(SCRIPT_SERVICES* services) { SCRIPT_setServices(services); }
    ~ServicesScope() { SCRIPT_setServices(nullptr); }
};

void BM_ParseLines(benchmark::State& state) {
    CountingServices services;
    const ServicesScope scope(&services);
    const std::vector<std::string> lines = everyKindLines();
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    SCRIPT::Init();
    size_t next = 0;
    for (auto _ : state) {
        const std::string& line = lines[next];
        next = next + 1 == lines.size() ? 0 : next + 1;
        INIFILE_tokenizeLine(line.data(), line.data() + line.size(), tokens);
        SCRIPT_COMMAND* command = SCRIPT::ParseCommand(tokens);
        if (command == nullptr) {
            state.PauseTiming();
            SCRIPT::Init();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(command);
    }
    state.SetItemsProcessed(state.iterations());
    SCRIPT::Shutdown();
    INIFILE_freeTokens(tokens);
}
BENCHMARK(BM_ParseLines);

// Runs a list of 1,000 commands made from the lines in turn (in an arena of their own: commands
// keep 64-bit words, and a thousand of them want more than a level's arena).
void runThousand(benchmark::State& state, const std::vector<std::string>& lines) {
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    SCRIPT::Init();
    SCRIPT_LIST* list = SCRIPT::FindOrCreateList(1);
    SCRIPT_ARENA arena;
    arena.Open(1u << 17);
    int made = 0;
    for (size_t i = 0; made < 1000; ++i) {
        const std::string& line = lines[i % lines.size()];
        INIFILE_tokenizeLine(line.data(), line.data() + line.size(), tokens);
        SCRIPT_COMMAND* command = SCRIPT::ParseCommand(tokens, &arena);
        if (command == nullptr) {
            state.SkipWithError("the arena could not hold 1,000 commands");
            break;
        }
        SCRIPT::PrependCommand(command, list);
        ++made;
    }
    for (auto _ : state) SCRIPT::RunList(list);
    state.SetItemsProcessed(state.iterations() * made);
    SCRIPT::DeleteListCommands(list);
    SCRIPT::Shutdown();
    arena.Close();
    INIFILE_freeTokens(tokens);
}

void BM_RunThousandCommandList(benchmark::State& state) {
    CountingServices services;
    const ServicesScope scope(&services);
    runThousand(state, everyKindLines());
}
BENCHMARK(BM_RunThousandCommandList)->Unit(benchmark::kMicrosecond);

void BM_RunThousandOneShotCommands(benchmark::State& state) {
    const std::vector<std::string> lines = {
        "O warbubble b1 x toggle",
        "O generator g1 on",
        "O projector p1 off",
        "O soundentity s1 on",
        "O objective o1 on",
        "O trigger t1 fire",
        "O trigger t1 off",
        "O loops on off",
        "O flash 1 0.1 0.2 0.3",
        "O tint 1 0.5 0.5 30",
        "O alias a b c",
        "O car van open boot",
        "O car van route1 looped",
        "O explosion 1 2 3 4 5",
        "O animate lift start 0",
        "O fade on 30",
        "O hud message 12",
        "O door time hall_yard 2",
        "O door hall_yard open",
        "O screenfog mist distance 5 50",
        "O screenfog mist cells c1 c2 c3",
        "O npc guard wake",
        "O npc guard damage 5",
        "O npc guard noshoot on",
        "O npc guard place 1 2 3 90",
        "O object crate1 damage 5",
        "O object crate1 sleep",
    };
    CountingServices services;
    const ServicesScope scope(&services);
    runThousand(state, lines);
    state.counters["calls"] = static_cast<double>(services.calls);
}
BENCHMARK(BM_RunThousandOneShotCommands)->Unit(benchmark::kMicrosecond);

}  // namespace
