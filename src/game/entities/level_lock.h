// The level lock: the engine's shared load lock, taken by the level load and unload for their
// whole work and by the scene loader for each request. The device reset and the display
// switches hold the same lock for their whole release, reset and rebuild, so no loader thread
// makes or releases a device object while the device is being reset, and a reset waits for the
// load or the request in progress. Made on first use by whichever thread comes first.
#pragma once

void LEVEL_lock();
void LEVEL_unlock();
