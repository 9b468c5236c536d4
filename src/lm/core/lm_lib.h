// The engine's life: LMLIB_open and LMLIB_close bracket it; between them a "SYSMSG_FRAMESYNC"
// handler keeps the frame counter and the three clocks. Also the callbacks the base library
// calls through its renderer table (video mode, debug text, debug rectangles).
#pragma once

#include <cstdint>

struct LM_Camera;
struct SYS_DEBUG_RECT;
struct SYS_DEBUG_TEXT;

using SYS_RENDERER_CALLBACK = int (*)(void* record);

// 1 when the engine is open, 0 when no Direct3D device could be set up. Ends the program when
// no window can be made.
int LMLIB_open();
// Releases everything LMLIB_open made. Returns 1.
int LMLIB_close();
int LMLIB_isOpen();

// The rendering-enabled word (1 from the open) and the no-frame-yet flag (1 until the first
// frame begins).
uint32_t LMLIB_getRenderingEnabled();
void LMLIB_setRenderingEnabled(uint32_t enabled);
uint32_t LMLIB_getNoFrameYet();
void LMLIB_setNoFrameYet(uint32_t value);

LM_Camera* LMLIB_getDefaultCamera();
// One byte per camera visibility id, 1 while taken.
uint8_t* LMLIB_getVisibilityIds();
// The main thread's id (-1 until the game records it).
void LMLIB_setMainThread(uint32_t threadId);
uint32_t LMLIB_getMainThread();

// The engine's table of seven renderer callbacks for SYS_setRenderer: slot 2 the video-mode
// callback, slot 3 debug text, slot 4 debug rectangles.
const SYS_RENDERER_CALLBACK* LMLIB_getRendererCallbacks();
// Slot 2: turns the windowed bit (3) of the mode flags into the full-screen bit (31). Returns 1.
int LMSYS_videoModeCallback(void* record);
// Slots 3 and 4: the request converted from the 640 x 480 virtual screen to normalised device
// coordinates: the text printed there, the rectangle an immediate-mode quad of its colour in the
// current context (drawn as a screen overlay; nothing when no batch can be opened). Return 1.
int LMRENDER_debugText(void* request);
int LMRENDER_debugRect(void* request);
// x and y of the virtual screen in normalised device coordinates.
void LMRENDER_toDeviceCoordinates(float x, float y, float* outX, float* outY);
