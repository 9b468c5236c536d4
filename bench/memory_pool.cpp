// Allocation and free of mixed sizes through a memory pool against the C heap, at 64, 1k, 16k
// and 256k live blocks.
// Each iteration frees one of `live` blocks held at once and allocates a block of
// a new size in its place, so the free list sees steady churn.
#include "base/memory/memory_pool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

namespace {

// Every pool is made in one area taken once a process. Creating a pool zeroes what it is
// given, and on fresh pages the page faults cost far more than the zeroing: 256 MB took 2-4 s a
// creation on the shared machine, paid again each time Google Benchmark runs a case, so a case
// spent about half a minute outside its timed loop.
constexpr size_t kAreaBytes = size_t{256} << 20;

struct FreeArea {
    void operator()(void* area) const { std::free(area); }
};

void* benchArea() {
    static const std::unique_ptr<void, FreeArea> area(std::aligned_alloc(4096, kAreaBytes));
    return area.get();
}

// Sizes from 16 to 2 KB, mostly small, from a fixed sequence.
std::vector<size_t> mixedSizes(size_t count) {
    std::vector<size_t> sizes(count);
    uint32_t state = 12345;
    for (size_t& size : sizes) {
        state = state * 1664525u + 1013904223u;
        const uint32_t r = state >> 8;
        size = (r % 8 == 0) ? 256 + r % 1792 : 16 + r % 112;
    }
    return sizes;
}

// Room for `live` blocks of the sequence's sizes, sized to the case so that a small case zeroes
// little: three times their mean size and 128 bytes of header and rounding a block, so that the
// holes of a first fit never run it out, and 4 MB for the small-block lists' first blocks. A run
// that does run out is reported as an error, not timed.
size_t poolBytes(size_t live, const std::vector<size_t>& sizes) {
    const size_t mean = std::accumulate(sizes.begin(), sizes.end(), size_t{0}) / sizes.size();
    const size_t bytes = live * (3 * mean + 128) + (size_t{4} << 20);
    return bytes < kAreaBytes ? bytes : kAreaBytes;
}

class BenchPool {
public:
    // With the small-block lists the game's start-up gives its pools, or with none.
    BenchPool(uint32_t flags, bool smallLists, size_t bytes) {
        m_pool = MEM_createPool("bench", benchArea(), bytes, flags);
        if (smallLists) {
            MEM_fillDefaultSmallLists(m_lists);
            MEM_createPoolLists(MEM_DEFAULT_SMALL_LISTS, m_lists, "bench");
        }
    }
    ~BenchPool() { MEM_destroyPool("bench"); }
    MEM_POOL* pool() const { return m_pool; }

private:
    MEM_POOL* m_pool;
    MEM_SMALL_LIST m_lists[MEM_DEFAULT_SMALL_LISTS];
};

template <typename Alloc, typename Free>
void churn(benchmark::State& state, const std::vector<size_t>& sizes, Alloc alloc, Free release) {
    const auto live = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(live);
    bool ranOut = false;
    for (size_t i = 0; i < live; ++i) {
        blocks[i] = alloc(sizes[i]);
        ranOut |= blocks[i] == nullptr;
    }
    size_t next = 0;
    for (auto _ : state) {
        const size_t slot = (next * 7919) % live;
        release(blocks[slot]);
        blocks[slot] = alloc(sizes[next % sizes.size()]);
        benchmark::DoNotOptimize(blocks[slot]);
        ranOut |= blocks[slot] == nullptr;
        ++next;
    }
    for (void* p : blocks) {
        release(p);
    }
    if (ranOut) {
        state.SkipWithError("an allocation failed: the pool is too small for the case");
        return;
    }
    state.SetItemsProcessed(state.iterations());
}

void poolChurn(benchmark::State& state, uint32_t flags, bool smallLists) {
    const auto live = static_cast<size_t>(state.range(0));
    const std::vector<size_t> sizes = mixedSizes(live * 4);
    BenchPool pool(flags, smallLists, poolBytes(live, sizes));
    churn(
        state, sizes, [&](size_t size) { return MEM_allocMemory(pool.pool(), size, 0); },
        [](void* p) { MEM_freeMemory(p); });
}

// As the game's pools run: small sizes from the start-up's block lists, the rest first fit.
void BM_PoolMixedSizes(benchmark::State& state) {
    poolChurn(state, 0, true);
}

// Every size through the free list.
void BM_PoolFreeListMixedSizes(benchmark::State& state) {
    poolChurn(state, 0, false);
}

void BM_PoolBestFitMixedSizes(benchmark::State& state) {
    poolChurn(state, MEMPOOL_BEST_FIT, false);
}

void BM_SystemHeapMixedSizes(benchmark::State& state) {
    const std::vector<size_t> sizes = mixedSizes(static_cast<size_t>(state.range(0)) * 4);
    churn(
        state, sizes, [](size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

}  // namespace

BENCHMARK(BM_PoolMixedSizes)->Arg(64)->Arg(1024)->Arg(16384)->Arg(262144);
BENCHMARK(BM_PoolBestFitMixedSizes)->Arg(64)->Arg(1024)->Arg(16384)->Arg(262144);
BENCHMARK(BM_PoolFreeListMixedSizes)->Arg(64)->Arg(1024)->Arg(16384)->Arg(262144);
BENCHMARK(BM_SystemHeapMixedSizes)->Arg(64)->Arg(1024)->Arg(16384)->Arg(262144);
