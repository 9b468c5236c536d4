// The last frame shown in a window, kept as the window shows it so a run can be saved as a
// picture (a headless run has no screen to look at). Keeping costs one copy a frame,
// so it is off until asked for.
#pragma once

#include <cstdint>

// Starts (1) or stops (0) keeping the frames presented from now on; stopping
// drops the kept frame.
void PLATFORM_keepPresentedFrames(int keep);
// Called with every presented frame (32-bit X8R8G8B8 rows). The frame is kept as a window whose
// client area is clientWidth x clientHeight shows it (PLATFORM_pictureInClient: at its own shape,
// black bars beside or above it); 0 for either keeps it at its own size.
void PLATFORM_notePresentedFrame(const uint32_t* pixels, int width, int height, int pitchBytes, int clientWidth = 0,
                                 int clientHeight = 0);
// 1 when a frame has been kept; its size in *width and *height (either may be null).
int PLATFORM_getKeptFrameSize(int* width, int* height);
// The kept frame's pixel at (x, y) as X8R8G8B8, or 0 outside it.
uint32_t PLATFORM_getKeptPixel(int x, int y);
// Writes the kept frame to a PNG file (RGB, 8 bits a channel). 0 when no frame
// was kept or the file cannot be written (then the errno of the write in *failure, when given).
int PLATFORM_writeKeptFrame(const char* hostPath, int* failure = nullptr);
