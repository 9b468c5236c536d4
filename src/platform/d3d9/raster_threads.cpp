// A small pool of std::threads kept for the life of the program: starting threads per draw
// would cost more than the rows of a small draw.
#include "platform/d3d9/raster_threads.h"

#include "platform/d3d9/d3d9_sim.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace d3d9sim {
namespace {

constexpr int kMaxRasterThreads = 64;

std::atomic<unsigned> gRasterThreadSetting{0};

class RasterPool {
public:
    ~RasterPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    void run(int count, const std::function<void(int)>& job) {
        std::unique_lock<std::mutex> busy(runMutex_, std::try_to_lock);
        if (!busy.owns_lock()) {
            for (int i = 0; i < count; ++i) job(i);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        while (static_cast<int>(workers_.size()) < count - 1) workers_.emplace_back([this] { work(); });
        job_ = &job;
        jobCount_ = count;
        next_ = 0;
        finished_ = 0;
        ++generation_;
        wake_.notify_all();
        takeJobs(lock);
        done_.wait(lock, [this] { return finished_ == jobCount_; });
        job_ = nullptr;
    }

private:
    // Runs jobs until none is left to start; the lock is held between jobs.
    void takeJobs(std::unique_lock<std::mutex>& lock) {
        while (next_ < jobCount_) {
            const int index = next_++;
            const std::function<void(int)>* job = job_;
            lock.unlock();
            (*job)(index);
            lock.lock();
            if (++finished_ == jobCount_) done_.notify_all();
        }
    }

    void work() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            takeJobs(lock);
        }
    }

    std::mutex runMutex_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    const std::function<void(int)>* job_ = nullptr;
    int jobCount_ = 0, next_ = 0, finished_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
};

RasterPool& rasterPool() {
    static RasterPool pool;
    return pool;
}

// VANTREL_RASTER_THREADS stands in for a setting of 0, so a whole test run can be repeated
// at another count.
unsigned environmentThreads() {
    static const unsigned value = [] {
        const char* text = std::getenv("VANTREL_RASTER_THREADS");
        return text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 0u;
    }();
    return value;
}

}  // namespace

int RASTERTHREADS_count(bool* chosen) {
    unsigned n = gRasterThreadSetting.load(std::memory_order_relaxed);
    if (n == 0) n = environmentThreads();
    *chosen = n != 0;
    if (n == 0) {
        // Asked once: the C library reads the online processors from /sys every time, which
        // cost a small draw more than drawing it.
        static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        n = cores;
    }
    return static_cast<int>(std::min<unsigned>(n, kMaxRasterThreads));
}

void RASTERTHREADS_run(int count, const std::function<void(int)>& job) {
    if (count <= 1) {
        if (count == 1) job(0);
        return;
    }
    rasterPool().run(count, job);
}

}  // namespace d3d9sim

void D3D9SIM_setRasterThreads(unsigned count) {
    d3d9sim::gRasterThreadSetting.store(count, std::memory_order_relaxed);
}
