// Pictures of the displayed frame as uncompressed 24-bit BMP files: one when the player presses
// the screenshot control, and one a frame while a recording runs (the game then steps at a fixed
// 15 frames a second, so that the frames make an even film). The files go to the folder
// "SCREENSHOT" in the user's data folder, beside the profiles' "SaveGame":
//   single shots     SCREENSHOT\screen_0000.bmp, screen_0001.bmp, ...
//   recorded frames  SCREENSHOT\screen__<sequence 4 digits>_<frame 6 digits>.bmp
// The frame is read back from the device's current render target; only 32-bit targets (formats
// A8R8G8B8 and X8R8G8B8) are captured. (The headless runs' "screenshot=FILE" PNG of the last
// frame is the platform's own and has nothing to do with this.)
#pragma once

#include <cstdint>

class IDirect3DSurface9;

constexpr int SCREENSHOT_NAME_SIZE = 260;
constexpr uint32_t SCREENSHOT_HEADER_SIZE = 54;

class SCREENSHOT {
public:
    char folderName[SCREENSHOT_NAME_SIZE];    // "SCREENSHOT"
    char pictureName[SCREENSHOT_NAME_SIZE];   // "screen": both file names start with it
    char sequenceName[SCREENSHOT_NAME_SIZE];  // "seq" (kept, not used in names)
    uint32_t shotCounter;
    uint32_t shotsCounted;  // non-zero once the folder's earlier shots were counted
    uint32_t recording;
    uint32_t sequenceNumber;
    uint32_t frameCounter;
    // Made on the first capture (system memory, the render target's size and format) and kept.
    IDirect3DSurface9* surface;

    // The per-frame step, after the frame was presented: a single shot on a press of the
    // screenshot control, then a recorded frame while recording.
    void takeShot();
    // Switching recording off ends the sequence: the next recording writes the next one.
    void setRecording(uint32_t on);
    // Captures the frame and writes it to path (a host path in the user's data folder), making
    // the folder first. 1 when the file was written; nothing stays when the capture or a write
    // fails, and nothing that stands at the path is replaced (SCREENSHOT_writeProblem says why).
    int writeBitmap(const char* path);
    // Copies the frame into the capture surface, whose rows the writer then turns into BMP rows
    // (bottom row first, blue, green, red, each row padded with zeros to a multiple of 4 bytes) a
    // strip at a time; false when there is no device or the target is not 32-bit.
    bool captureImage(uint32_t* width, uint32_t* height);
    // Before a device reset: the capture surface cannot outlive the device.
    void releaseSurface();
};

// The global object (null before SCREENSHOT_create and after SCREENSHOT_destroy).
SCREENSHOT* SCREENSHOT_create();
SCREENSHOT* SCREENSHOT_get();
void SCREENSHOT_destroy();
// Why the last picture was not written, as the player reads it after the path; "" when it was.
const char* SCREENSHOT_writeProblem();
// Whether a recording runs (the game's clock then steps at a fixed rate); 0 without the object.
int SCREENSHOT_isRecording();
// The folder the files go to: the user's data folder and the object's folder name, as a host
// path without a trailing separator. False when it does not fit in size bytes.
bool SCREENSHOT_folder(const SCREENSHOT* shots, char* out, uint32_t size);
