// Allocation and free of mixed sizes through a memory pool against the C heap, at 64, 1k, 16k
// and 256k live blocks.
// Each iteration frees one of `live` blocks held at once and allocates a block of
// a new size in its place, so the free list sees steady churn.
#include "base/memory/memory_pool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kPoolBytes = size_t{256} << 20;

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

class BenchPool {
public:
    // With the small-block lists the game's start-up gives its pools, or with none.
    BenchPool(uint32_t flags, bool smallLists) {
        m_area = std::aligned_alloc(4096, kPoolBytes);
        m_pool = MEM_createPool("bench", m_area, kPoolBytes, flags);
        if (smallLists) {
            MEM_fillDefaultSmallLists(m_lists);
            MEM_createPoolLists(MEM_DEFAULT_SMALL_LISTS, m_lists, "bench");
        }
    }
    ~BenchPool() {
        MEM_destroyPool("bench");
        std::free(m_area);
    }
    MEM_POOL* pool() const { return m_pool; }

private:
    void* m_area;
    MEM_POOL* m_pool;
    MEM_SMALL_LIST m_lists[MEM_DEFAULT_SMALL_LISTS];
};

template <typename Alloc, typename Free>
void churn(benchmark::State& state, Alloc alloc, Free release) {
    const auto live = static_cast<size_t>(state.range(0));
    const std::vector<size_t> sizes = mixedSizes(live * 4);
    std::vector<void*> blocks(live);
    for (size_t i = 0; i < live; ++i) {
        blocks[i] = alloc(sizes[i]);
    }
    size_t next = 0;
    for (auto _ : state) {
        const size_t slot = (next * 7919) % live;
        release(blocks[slot]);
        blocks[slot] = alloc(sizes[next % sizes.size()]);
        benchmark::DoNotOptimize(blocks[slot]);
        ++next;
    }
    for (void* p : blocks) {
        release(p);
    }
    state.SetItemsProcessed(state.iterations());
}

void poolChurn(benchmark::State& state, uint32_t flags, bool smallLists) {
    BenchPool pool(flags, smallLists);
    churn(
        state, [&](size_t size) { return MEM_allocMemory(pool.pool(), size, 0); }, [](void* p) { MEM_freeMemory(p); });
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
    churn(
        state, [](size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

}  // namespace

BENCHMARK(BM_PoolMixedSizes)->Arg(64)->Arg(1024)->Arg(16384)->Arg(262144);
BENCHMARK(BM_PoolBestFitMixedSizes)->Arg(64)->Arg(1024)->Arg(16384)->Arg(262144);
BENCHMARK(BM_PoolFreeListMixedSizes)->Arg(64)->Arg(1024)->Arg(16384)->Arg(262144);
BENCHMARK(BM_SystemHeapMixedSizes)->Arg(64)->Arg(1024)->Arg(16384)->Arg(262144);
