// The workers that share a draw's rows. A draw hands out its rows in bands (RasterSetup::band):
// every job walks all of the draw's primitives but shades only the rows of its own bands, so
// each pixel still sees the primitives in the order the program drew them and the image is the
// same for any number of jobs and workers.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace d3d9sim {

// How many threads may share a draw: the D3D9SIM_setRasterThreads setting, or where that is 0
// the environment's VANTREL_RASTER_THREADS, or else one for each core the process may run on.
// *chosen tells whether the count was asked for (every draw with the rows for it is split) or
// is the default (only draws with enough pixels to pay for the hand-over are).
int RASTERTHREADS_count(bool* chosen);

// How many jobs a pass is cut into for each thread that shares it: a worker the system sets
// aside holds up a quarter of its share, while each job's pass over a draw's primitives (if only
// to skip them) stays small beside its pixels.
constexpr int kRasterJobsPerThread = 4;

// A job to run by its index, borrowed for the length of one RASTERTHREADS_run: a draw's jobs
// are handed over without a copy or an allocation.
class RasterJob {
public:
    template <class Job>
    requires(!std::same_as<Job, RasterJob>)
        RasterJob(const Job& job)  // NOLINT(google-explicit-constructor): a lambda passes as it is
        : object_(&job), call_([](const void* object, int index) { (*static_cast<const Job*>(object))(index); }) {}
    void operator()(int index) const { call_(object_, index); }

private:
    const void* object_;
    void (*call_)(const void*, int);
};

// Runs job(0) .. job(jobs - 1) on up to `threads` threads (the pool's workers and the caller),
// each thread taking the next job as it finishes one, so a worker the system sets aside holds
// up one job, not a share of the draw; returns when all have finished. A draw already using the
// pool (another device on another thread) runs its jobs on the caller instead. No job from
// `before` on starts until jobs 0 .. before - 1 have all finished (threads with nothing to start
// meanwhile sleep): two passes, the second reading what the first made, in one hand-over.
void RASTERTHREADS_run(int jobs, int threads, RasterJob job, int before = 0);

// Rows a whole-surface pass (a clear, the read-back at Present) hands each job, and the pixels
// below which such a pass stays on the caller unless a thread count was asked for: filling or
// copying a row costs next to nothing, so only a large surface pays for waking the workers.
constexpr int kSharedPassRows = 16;
constexpr size_t kSharedPassPixels = size_t{1} << 16;

// Runs rows(first, last) over the rows [0, count) of a pass that touches `width` pixels a row,
// in jobs of a few rows on the raster threads when the pass is large enough to share. Each row is
// written by one job, so the result does not depend on the count.
template <class Rows>
void RASTERTHREADS_shareRows(int count, size_t width, const Rows& rows) {
    if (count <= 0) return;
    bool chosen = false;
    int threads = RASTERTHREADS_count(&chosen);
    if (!chosen && static_cast<size_t>(count) * width < kSharedPassPixels) threads = 1;
    const int jobs = std::min((count + kSharedPassRows - 1) / kSharedPassRows, kRasterJobsPerThread * threads);
    if (threads <= 1 || jobs <= 1) {
        rows(0, count);
        return;
    }
    RASTERTHREADS_run(jobs, threads, [&](int job) {
        rows(static_cast<int>(static_cast<int64_t>(count) * job / jobs),
             static_cast<int>(static_cast<int64_t>(count) * (job + 1) / jobs));
    });
}

}  // namespace d3d9sim
