// A small pool of std::threads kept for the life of the program: starting threads per draw
// would cost more than the rows of a small draw.
#include "platform/d3d9/raster_threads.h"

#include "platform/d3d9/d3d9_sim.h"
#include "platform/kernel/threads.h"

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
        for (std::condition_variable& wake : wake_) wake.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    void run(int jobs, int threads, RasterJob job, int before) {
        std::unique_lock<std::mutex> busy(runMutex_, std::try_to_lock);
        if (!busy.owns_lock()) {
            for (int i = 0; i < jobs; ++i) job(i);
            return;
        }
        const int helpers = std::min(threads, jobs) - 1;
        std::unique_lock<std::mutex> lock(mutex_);
        // Workers are made as a count first asks for them and kept; a later, smaller count
        // leaves the extra ones asleep.
        while (static_cast<int>(workers_.size()) < helpers) {
            const int index = static_cast<int>(workers_.size());
            workers_.reserve(kMaxRasterThreads);
            workers_.emplace_back([this, index] { work(index); });
        }
        job_ = &job;
        helpers_ = helpers;
        jobCount_ = jobs;
        before_ = before;
        next_ = 0;
        finished_ = 0;
        ++generation_;
        lock.unlock();
        // Only the workers this run takes: waking the others would cost each a trip through the
        // scheduler for nothing.
        for (int i = 0; i < helpers; ++i) wake_[i].notify_one();
        lock.lock();
        takeJobs(lock);
        done_.wait(lock, [this] { return finished_ == jobCount_; });
        job_ = nullptr;
    }

private:
    // Runs jobs until none is left to start; the lock is held between jobs. A thread that would
    // start a job past the first `before_` while some of those still run sleeps until they end.
    void takeJobs(std::unique_lock<std::mutex>& lock) {
        while (next_ < jobCount_) {
            if (next_ >= before_ && finished_ < before_) {
                phase_.wait(lock, [this] { return finished_ >= before_; });
                continue;
            }
            const int index = next_++;
            const RasterJob* job = job_;
            lock.unlock();
            (*job)(index);
            lock.lock();
            ++finished_;
            if (finished_ == before_) phase_.notify_all();
            if (finished_ == jobCount_) done_.notify_all();
        }
    }

    void work(int index) {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_[index].wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            if (index < helpers_) takeJobs(lock);
        }
    }

    std::mutex runMutex_;
    std::mutex mutex_;
    std::condition_variable wake_[kMaxRasterThreads];  // a worker's own, by its index
    std::condition_variable done_, phase_;
    std::vector<std::thread> workers_;
    const RasterJob* job_ = nullptr;
    int helpers_ = 0, jobCount_ = 0, next_ = 0, finished_ = 0, before_ = 0;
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
        // Asked once, not a draw: a system call costs a small draw about what drawing it does.
        static const unsigned cores = static_cast<unsigned>(PLATFORM_usableCores());
        n = cores;
    }
    return static_cast<int>(std::min<unsigned>(n, kMaxRasterThreads));
}

void RASTERTHREADS_run(int jobs, int threads, RasterJob job, int before) {
    if (jobs <= 0) return;
    if (jobs == 1 || threads <= 1) {
        for (int i = 0; i < jobs; ++i) job(i);
        return;
    }
    rasterPool().run(jobs, std::min(threads, kMaxRasterThreads), job, std::clamp(before, 0, jobs));
}

}  // namespace d3d9sim

void D3D9SIM_setRasterThreads(unsigned count) {
    d3d9sim::gRasterThreadSetting.store(count, std::memory_order_relaxed);
}
