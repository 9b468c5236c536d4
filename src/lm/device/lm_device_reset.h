// Device reset, lost device and display switches. Once per frame, between the end of one frame
// and the start of the next, LMD3D_restoreDevice checks the device; when it can be reset, the
// engine releases its device objects (textures outside the managed pool, render targets,
// vertex shaders, the depth surface), resets the device, and makes them again. Records keep
// their addresses and reference counts throughout: only their Direct3D objects are remade.
// Window resizes, the windowed setting and full-screen resolution requests go the same road.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstdint>

// 1 when the device was reset during this call (by the window-size tracker, a display switch or
// the lost-device check), else 0 (also while it stays lost, and when a reset failed: the next
// call tries again).
int LMD3D_restoreDevice();
// The reset proper: release, Reset, rebuild. The Reset result (a failed one rebuilds nothing:
// the released objects wait for the next successful reset).
HRESULT LMD3D_resetDevice();
// Enters the shared load lock.
void LMD3D_lockDevice();
void LMD3D_unlockDevice();

// Negative: the restore step does nothing; positive: the next restore resets the device even
// when it is not lost (back to 0 when it turns out to be lost).
void LMD3D_setForceReset(int32_t value);
int32_t LMD3D_getForceReset();

// A full-screen resolution change waits for the next restore.
void LMD3D_requestResolutionChange(uint32_t width, uint32_t height);
// The pending size, when a change is pending (the values are left alone otherwise).
void LMD3D_pendingResolution(uint32_t* width, uint32_t* height);

// 1 when the window's client area (not empty) differs from the stored client size. A minimised
// window saves the stored rectangle once and raises the restore-pending byte; 0.
int LMD3D_windowSizeChanged();

// The whole-screen viewport rectangle the draw path uses.
RECT LMD3D_getViewportRect();
