// Renderer registration.
//
// The base library draws nothing itself. A rendering engine registers once with
// its name and seven callbacks; base-library services that draw or change the
// video mode call through the table and do nothing while no renderer is
// registered or the slot they need is empty.
#pragma once

#include <cstdint>

constexpr int SYS_RENDERER_SLOTS = 7;
constexpr int SYS_RENDERER_NAME_SIZE = 256;

// Slots the base library calls; the others are the engine's own.
constexpr int SYS_RENDERER_VIDEO_MODE = 2;  // record: the video mode record
constexpr int SYS_RENDERER_DEBUG_TEXT = 3;  // record: SYS_DEBUG_TEXT
constexpr int SYS_RENDERER_DEBUG_RECT = 4;  // record: SYS_DEBUG_RECT

// Registration record flags.
constexpr uint32_t SYS_RENDERER_CLEARED = 1;
constexpr uint32_t SYS_RENDERER_STARTED = 2;
constexpr uint32_t SYS_RENDERER_REGISTERED = 4;

// Every slot takes the record its use describes and answers a result.
using SYS_RENDERER_CALLBACK = int (*)(void* record);

// Debug text at a position of the 640 x 480 virtual screen.
struct SYS_DEBUG_TEXT {
    int32_t x;
    int32_t y;
    const char* text;
};

// Debug rectangle of the 640 x 480 virtual screen; colour is 0xAARRGGBB.
struct SYS_DEBUG_RECT {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    uint32_t colour;
};

struct SYS_RENDERER {
    uint32_t flags;
    char name[SYS_RENDERER_NAME_SIZE];
    SYS_RENDERER_CALLBACK callbacks[SYS_RENDERER_SLOTS];
};

// Copies the name (cut to fit its field) and the seven callbacks (null entries
// allowed; a null table leaves every slot empty) and marks a renderer registered.
// Returns 1.
int SYS_setRenderer(const char* name, const SYS_RENDERER_CALLBACK* callbacks);

// Calls the slot with the record when a renderer is registered and the slot holds
// a callback, returning its result; 0 otherwise (also for a slot out of range).
int SYS_callRenderer(int slot, void* record);

// Clears the whole record; the reset form also sets flag bit 0.
void SYS_clearRenderer();
void SYS_resetRenderer();
// Sets flag bit 1, SYS_RENDERER_STARTED: start-up calls it once the library is up. The name is
// the one the engine's start-up code calls it by.
void SYS_setRendererFlag1();

const SYS_RENDERER* SYS_getRenderer();
bool SYS_isRendererRegistered();
