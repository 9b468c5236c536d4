// What the sound library calls outside itself; see sound_services.h.
#include "base/sound_services.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/windows.h"

namespace {

// ---- Pool stand-in: a byte budget over the C heap; each block keeps its size in front.
struct Pool {
    std::mutex mutex;
    bool exists = false;
    uint64_t size = 0;
    uint64_t used = 0;
};

Pool& pool() {
    static Pool p;
    return p;
}

// Leaves room for the size_t in front, and as 16 bytes it keeps the caller's pointer on the
// alignment calloc gave, up to 16.
constexpr size_t kBlockHeader = 16;

CRITICAL_SECTION soundLock;
bool soundLockExists = false;

// ---- Thread stand-in: a platform thread and a stop word.
struct Worker {
    HANDLE thread = nullptr;
    void (*procedure)() = nullptr;
    std::atomic<bool> stop{false};
};

Worker* worker = nullptr;

DWORD WINAPI workerEntry(LPVOID parameter) {
    static_cast<Worker*>(parameter)->procedure();
    return 0;
}

}  // namespace

// A second call keeps the first budget and still returns true: 1000 followed by 2000 leaves 1000.
bool SOUNDSVC_createPool(uint32_t size) {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.exists) return true;
    p.exists = true;
    p.size = size;
    p.used = 0;
    return true;
}

// Ends the budget only. Blocks still handed out live on the C heap and remain valid until
// SOUNDSVC_free gets them.
void SOUNDSVC_destroyPool() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.exists = false;
    p.used = 0;
}

bool SOUNDSVC_hasPool() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.exists;
}

void* SOUNDSVC_alloc(size_t size) {
    Pool& p = pool();
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        // The budget is claimed under the mutex before calloc runs, so two threads cannot both
        // take the last bytes. Headers are not counted: with size 1000 and used 900, a request for
        // 100 passes and 101 fails. Testing size alone first keeps the sum from overflowing.
        if (!p.exists || size > p.size || p.used + size > p.size) return nullptr;
        p.used += size;
    }
    auto* block = static_cast<unsigned char*>(std::calloc(1, size + kBlockHeader));
    if (block == nullptr) {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.used -= size;
        return nullptr;
    }
    *reinterpret_cast<size_t*>(block) = size;
    return block + kBlockHeader;
}

void SOUNDSVC_free(void* userBlock) {
    if (userBlock == nullptr) return;
    auto* block = static_cast<unsigned char*>(userBlock) - kBlockHeader;
    const size_t size = *reinterpret_cast<size_t*>(block);
    std::free(block);
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    // A block from before a destroy and re-create can exceed the new count; stopping at 0 keeps
    // the unsigned value from wrapping.
    p.used = p.used >= size ? p.used - size : 0;
}

void SOUNDSVC_createLock() {
    if (soundLockExists) return;
    InitializeCriticalSection(&soundLock);
    soundLockExists = true;
}

void SOUNDSVC_deleteLock() {
    if (!soundLockExists) return;
    DeleteCriticalSection(&soundLock);
    soundLockExists = false;
}

// Does nothing until SOUNDSVC_createLock has run. The owning thread may enter a critical section
// again, but must leave it as many times.
void SOUNDSVC_enterLock() {
    if (soundLockExists) EnterCriticalSection(&soundLock);
}

void SOUNDSVC_leaveLock() {
    if (soundLockExists) LeaveCriticalSection(&soundLock);
}

bool SOUNDSVC_startThread(void (*procedure)(), const char* name, int priority) {
    (void)name;  // the thread registry will record it
    if (worker != nullptr) return false;
    worker = new Worker;
    worker->procedure = procedure;
    DWORD id = 0;
    // Created suspended so that the handle is stored and the priority set before the procedure
    // runs its first instruction.
    worker->thread = CreateThread(nullptr, 0, workerEntry, worker, CREATE_SUSPENDED, &id);
    if (worker->thread == nullptr) {
        delete worker;
        worker = nullptr;
        return false;
    }
    // Priority level 3 of the thread registry: above normal.
    SetThreadPriority(worker->thread, priority == 3 ? THREAD_PRIORITY_ABOVE_NORMAL : THREAD_PRIORITY_NORMAL);
    ResumeThread(worker->thread);
    return true;
}

// The procedure must poll SOUNDSVC_isStopRequested and return, or this waits forever; so it must
// not be called from the worker itself or while holding a lock the worker needs. The Worker is
// deleted only after the wait, because the thread reads it until it ends.
void SOUNDSVC_stopThread() {
    if (worker == nullptr) return;
    worker->stop = true;
    WaitForSingleObject(worker->thread, INFINITE);
    CloseHandle(worker->thread);
    delete worker;
    worker = nullptr;
}

// With no worker the answer is true, so a polling loop ends instead of running on.
bool SOUNDSVC_isStopRequested() { return worker == nullptr || worker->stop.load(); }

void SOUNDSVC_sleep(uint32_t milliseconds) { Sleep(milliseconds); }

// The millisecond count wraps after about 49.7 days, so compare times by unsigned difference.
uint32_t SOUNDSVC_timeMs() { return timeGetTime(); }

// ---- Files stand-in: the platform's files, without the file layer's devices,
// path macros and archives.
struct SOUND_FILE {
    HANDLE handle;
    uint32_t size;
};

SOUND_FILE* SOUNDSVC_openFile(const char* name) {
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    const DWORD size = GetFileSize(h, &high);
    // Sizes must fit in 32 bits, so files of 4 GB or more are refused. 0xFFFFFFFF is also
    // GetFileSize's failure value.
    if (high != 0 || size == 0xFFFFFFFFu) {
        CloseHandle(h);
        return nullptr;
    }
    auto* file = static_cast<SOUND_FILE*>(std::malloc(sizeof(SOUND_FILE)));
    if (file == nullptr) {
        CloseHandle(h);
        return nullptr;
    }
    file->handle = h;
    file->size = size;
    return file;
}

uint32_t SOUNDSVC_fileSize(SOUND_FILE* file) { return file != nullptr ? file->size : 0; }

uint32_t SOUNDSVC_readAt(SOUND_FILE* file, uint32_t offset, void* destination, uint32_t count) {
    // The offset is passed as a signed LONG, so anything above 0x7FFFFFFF would turn into a
    // negative distance.
    if (file == nullptr || offset > 0x7FFFFFFFu) return 0;
    if (SetFilePointer(file->handle, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return 0;
    DWORD read = 0;
    if (!ReadFile(file->handle, destination, count, &read, nullptr)) return 0;
    // May be less than count near the end: 20 bytes asked for at offset 90 of a 100-byte file give
    // 10.
    return read;
}

void SOUNDSVC_closeFile(SOUND_FILE* file) {
    if (file == nullptr) return;
    CloseHandle(file->handle);
    std::free(file);
}

HWND SOUNDSVC_window() { return nullptr; }

void SOUNDSVC_printAt(int x, int y, const char* text) {
    (void)x;
    (void)y;
    (void)text;  // the renderer's text slot draws it once the debug module is in
}

void SOUNDSVC_report(const char* text) { std::fprintf(stderr, "sound: %s\n", text); }
