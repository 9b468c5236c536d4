// Name ids of short names and lookups by id: the two things the game does with
// names at run time.
#include "base/memory/hash_table.h"
#include "base/text/name_hash.h"
#include "base/text/name_table.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Builds n distinct names, "Entity_0" up to the number n - 1, in index order. They share one
// prefix and differ only in the digits at the end.
std::vector<std::string> shortNames(size_t n) {
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) {
        names.push_back("Entity_" + std::to_string(i));
    }
    return names;
}

void BM_NameIdOfShortName(benchmark::State& state) {
    const std::vector<std::string> names = shortNames(256);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(STRING_hashNoCase(0, names[i].c_str()));
        // The mask wraps the index because the list holds 256 names, a power of two: 255 + 1 =
        // 256, and 256 & 255 = 0. Change the count and the mask together.
        i = (i + 1) & 255;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NameIdOfShortName);

void BM_HashTableFind(benchmark::State& state) {
    const auto entries = static_cast<uint32_t>(state.range(0));
    std::vector<uint32_t> ids;
    HASHTABLE table;
    HASHTABLE_init(&table, 0);
    for (const std::string& name : shortNames(entries)) {
        ids.push_back(NAMEID(name));
        // The stored value is the list's size after the push, so the first name stores 1 and no
        // stored pointer is null. It is a marker and is not dereferenced here.
        HASHTABLE_insert(&table, ids.back(), reinterpret_cast<void*>(uintptr_t{ids.size()}));
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HASHTABLE_find(&table, ids[i]));
        // Wraps by comparison, so any count from one upwards works.
        i = i + 1 == ids.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
    HASHTABLE_destroy(&table);
}
BENCHMARK(BM_HashTableFind)->Arg(64)->Arg(4096)->Arg(65536);

void BM_NameTableFind(benchmark::State& state) {
    const std::vector<std::string> names = shortNames(static_cast<size_t>(state.range(0)));
    NAMETABLE* table = NAMETABLE_create(static_cast<uint32_t>(names.size()), 0);
    for (const std::string& name : names) {
        NAMETABLE_insertKeys(table, name.c_str(), nullptr, table);
    }
    // Every name looked up was inserted above, so the loop times only lookups of present names.
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NAMETABLE_findKeys(table, names[i].c_str(), nullptr));
        i = i + 1 == names.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
    NAMETABLE_destroy(table);
}
BENCHMARK(BM_NameTableFind)->Arg(64)->Arg(1024);

}  // namespace
