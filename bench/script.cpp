// Script lines: tokenising and parsing lines of every command kind into the level's arena
// (the arena is made afresh when full), and running a list of 1,000 commands.
//
// Goals: at least 1 million lines parsed a second on one core, and a 1,000-command list run
// in under 20 us.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/text/ini_file.h"
#include "game/script/script.h"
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

void BM_ParseLines(benchmark::State& state) {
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

void BM_RunThousandCommandList(benchmark::State& state) {
    const std::vector<std::string> lines = everyKindLines();
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    SCRIPT::Init();
    SCRIPT_LIST* list = SCRIPT::FindOrCreateList(1);
    int made = 0;
    for (size_t i = 0; made < 1000; ++i) {
        const std::string& line = lines[i % lines.size()];
        INIFILE_tokenizeLine(line.data(), line.data() + line.size(), tokens);
        SCRIPT_COMMAND* command = SCRIPT::ParseCommand(tokens);
        if (command == nullptr) {
            state.SkipWithError("the arena could not hold 1,000 commands");
            break;
        }
        SCRIPT::PrependCommand(command, list);
        ++made;
    }
    for (auto _ : state) SCRIPT::RunList(list);
    state.SetItemsProcessed(state.iterations() * made);
    SCRIPT::Shutdown();
    INIFILE_freeTokens(tokens);
}
BENCHMARK(BM_RunThousandCommandList)->Unit(benchmark::kMicrosecond);

}  // namespace
