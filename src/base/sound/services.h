// What the sound library needs from the rest of the base library, each behind one
// small function: the pool "sound_pool", the sound lock, "xSoundThread", the clock
// and sleep, files, the window and the debug output. The functions marked
// "stand-in" hold a plain form until their module is in (the window handle of
// the window module).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

// ---- "sound_pool": a pool of size bytes laid over a block of the creating
// thread's default pool.
bool SOUNDSVC_createPool(uint32_t size);
void SOUNDSVC_destroyPool();
bool SOUNDSVC_hasPool();
// Zero-filled block, or null when the pool is missing or spent.
void* SOUNDSVC_alloc(size_t size);
void SOUNDSVC_free(void* block);

// ---- The sound lock: a lock record (recursive)
void SOUNDSVC_createLock();
void SOUNDSVC_deleteLock();
void SOUNDSVC_enterLock();
void SOUNDSVC_leaveLock();

// ---- "xSoundThread", a worker of the thread registry
bool SOUNDSVC_startThread(void (*procedure)(), const char* name, int priority);
// Flags the thread to stop and waits until it has left its procedure.
void SOUNDSVC_stopThread();
bool SOUNDSVC_isStopRequested();

// ---- Clock (Sleep and timeGetTime)
void SOUNDSVC_sleep(uint32_t milliseconds);
uint32_t SOUNDSVC_timeMs();

// ---- Bank files, through the file layer
struct SOUND_FILE;
SOUND_FILE* SOUNDSVC_openFile(const char* name);
uint32_t SOUNDSVC_fileSize(SOUND_FILE* file);
// Reads count bytes at offset; returns the bytes read.
uint32_t SOUNDSVC_readAt(SOUND_FILE* file, uint32_t offset, void* destination, uint32_t count);
void SOUNDSVC_closeFile(SOUND_FILE* file);

// ---- The application window, which the sound device cooperates with
HWND SOUNDSVC_window();

// ---- Debug output: text on the screen, and a line for a refused bank or a failed device.
void SOUNDSVC_printAt(int x, int y, const char* text);
void SOUNDSVC_report(const char* text);
