// The workers that share a draw's rows. A draw hands out its rows in bands (RasterSetup::band):
// every worker walks all of the draw's primitives but shades only the rows of its own bands,
// so each pixel still sees the primitives in the order the program drew them and the image is
// the same for any number of workers.
#pragma once

#include <functional>

namespace d3d9sim {

// How many bands a draw may be split into: the D3D9SIM_setRasterThreads setting, or where that
// is 0 the environment's VANTREL_RASTER_THREADS, or else one a core. *chosen tells whether the
// count was asked for (every draw with the rows for it is split) or is the default (only draws
// with enough pixels to pay for the hand-over are).
int RASTERTHREADS_count(bool* chosen);

// Runs job(0) .. job(count - 1), on the pool's workers and the calling thread, and returns when
// all have finished. A draw already using the pool (another device on another thread) runs its
// jobs on the caller instead.
void RASTERTHREADS_run(int count, const std::function<void(int)>& job);

}  // namespace d3d9sim
