// What the sound library calls outside itself; see sound_services.h.
#include "base/sound/services.h"

#include <cstdio>

#include "base/files/file.h"
#include "base/files/stream.h"
#include "base/memory/lock_record.h"
#include "base/memory/memory_pool.h"
#include "base/system/app_info.h"
#include "base/system/debug.h"
#include "base/system/thread.h"
#include "platform/windows.h"

namespace {

constexpr const char* kPoolName = "sound_pool";
constexpr uint32_t kPoolFlags = 3;

// "sound_pool" lies in one block of the creating thread's default pool. A system shut-down frees
// every pool: the memory registry's generation tells a pool made before one, which is forgotten.
MEM_POOL* soundPool = nullptr;
void* soundPoolBlock = nullptr;
uint32_t soundPoolGeneration = 0;

bool soundPoolCurrent() {
    return soundPool != nullptr && soundPoolGeneration == MEM_registryGeneration();
}

// Kept across calls, so taken again once a shut-down has freed the lock list.
LOCK_HELD soundLock;

// "xSoundThread": a worker of the thread registry, so it has a record, a name and
// the registry's stop request.
// The registry's generation it was started under: a record from before a shut-down names
// another thread once the next start-up hands its slot out again.
THREAD_RECORD* soundThread = nullptr;
uint32_t soundThreadGeneration = 0;

THREAD_RECORD* currentSoundThread() {
    return soundThreadGeneration == THREAD_registryGeneration() ? soundThread : nullptr;
}
void (*soundProcedure)() = nullptr;

DWORD soundThreadEntry(void*) {
    soundProcedure();
    return 0;
}

}  // namespace

bool SOUNDSVC_createPool(uint32_t size) {
    if (soundPoolCurrent()) return true;
    soundPool = nullptr;
    soundPoolBlock = nullptr;
    void* block = MEM_alloc(size, MEM_ZERO);
    if (block == nullptr) return false;
    MEM_POOL* pool = MEM_createPool(kPoolName, block, size, kPoolFlags);
    if (pool == nullptr) {
        MEM_freeMemory(block);
        return false;
    }
    soundPool = pool;
    soundPoolBlock = block;
    soundPoolGeneration = MEM_registryGeneration();
    return true;
}

void SOUNDSVC_destroyPool() {
    if (!soundPoolCurrent()) {
        soundPool = nullptr;
        soundPoolBlock = nullptr;
        return;
    }
    MEM_destroyPool(kPoolName);
    MEM_freeMemory(soundPoolBlock);
    soundPool = nullptr;
    soundPoolBlock = nullptr;
}

bool SOUNDSVC_hasPool() {
    return soundPoolCurrent();
}

void* SOUNDSVC_alloc(size_t size) {
    if (!soundPoolCurrent()) return nullptr;
    return MEM_allocMemory(soundPool, size != 0 ? size : 1, MEM_ZERO);
}

void SOUNDSVC_free(void* block) {
    if (block != nullptr) MEM_freeMemory(block);
}

void SOUNDSVC_createLock() {
    soundLock.take();
}

void SOUNDSVC_deleteLock() {
    soundLock.release();
}

void SOUNDSVC_enterLock() {
    if (soundLock.current()) LOCK_enter(soundLock.record);
}

void SOUNDSVC_leaveLock() {
    if (soundLock.current()) LOCK_leave(soundLock.record);
}

bool SOUNDSVC_startThread(void (*procedure)(), const char* name, int priority) {
    if (currentSoundThread() != nullptr) return false;
    soundProcedure = procedure;
    soundThreadGeneration = THREAD_registryGeneration();
    soundThread =
        THREAD_start(soundThreadEntry, static_cast<uint32_t>(priority) & THREAD_PRIORITY_MASK, 0, nullptr, name);
    return soundThread != nullptr;
}

void SOUNDSVC_stopThread() {
    THREAD_RECORD* thread = currentSoundThread();
    soundThread = nullptr;
    if (thread != nullptr) THREAD_stopAndWait(thread);
}

// Asked by the sound thread itself, of its own record.
bool SOUNDSVC_isStopRequested() {
    return THREAD_isStopRequested(nullptr) != 0;
}

void SOUNDSVC_sleep(uint32_t milliseconds) {
    Sleep(milliseconds);
}

uint32_t SOUNDSVC_timeMs() {
    return timeGetTime();
}

// ---- Bank files go through the file layer, so they take path macros, devices and
// archives like every other file the game reads.
struct SOUND_FILE {
    FILE_RECORD* record;
    uint32_t size;
};

SOUND_FILE* SOUNDSVC_openFile(const char* name) {
    FILE_RECORD* record = FILE_open(name, 0);
    if (record == nullptr) return nullptr;
    auto* file = static_cast<SOUND_FILE*>(SOUNDSVC_alloc(sizeof(SOUND_FILE)));
    if (file == nullptr) {
        FILE_close(record);
        return nullptr;
    }
    file->record = record;
    file->size = FILE_getSizeOpen(record);
    return file;
}

uint32_t SOUNDSVC_fileSize(SOUND_FILE* file) {
    return file != nullptr ? file->size : 0;
}

uint32_t SOUNDSVC_readAt(SOUND_FILE* file, uint32_t offset, void* destination, uint32_t count) {
    if (file == nullptr || offset > file->size) return 0;
    if (FILE_seek(offset, STREAM_SEEK_SET, file->record) != offset) return 0;
    return FILE_read(count, destination, file->record);
}

void SOUNDSVC_closeFile(SOUND_FILE* file) {
    if (file == nullptr) return;
    FILE_close(file->record);
    SOUNDSVC_free(file);
}

HWND SOUNDSVC_window() {
    return SYS_getWindow();
}

void SOUNDSVC_printAt(int x, int y, const char* text) {
    DEBUG_printAt(x, y, "%s", text);
}

void SOUNDSVC_report(const char* text) {
    DEBUG_printf("sound: %s", text);
}
