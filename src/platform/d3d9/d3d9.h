// Direct3D 9 for this program: a software device that draws into memory. Code written
// against Direct3D 9 includes this header; tests and the window back end also use
// d3d9_sim.h (adapter configuration, lost-device simulation, call log, presented frames).
#pragma once

#include "platform/d3d9/d3d9_interfaces.h"

// Creates the Direct3D object; null when sdkVersion is not D3D_SDK_VERSION.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);
