// The level lock: one lock shared by the level load and unload, each request
// of the scene loader and the device reset, so none of them overlaps another.
// Made on first use by whichever thread comes first.
#pragma once

void LEVEL_lock();
void LEVEL_unlock();
