// Stand-ins for base-library modules the sound library calls; see sound_services.h.
#include "base/sound_services.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// ---- Pool: a byte budget over the C heap; each block keeps its size in front.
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

constexpr size_t kBlockHeader = 16;

// ---- Lock and thread.
std::recursive_mutex* soundLock = nullptr;

struct Worker {
    std::thread thread;
    std::atomic<bool> stop{false};
};

Worker* worker = nullptr;

}  // namespace

bool SOUNDSVC_createPool(uint32_t size) {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.exists) return true;
    p.exists = true;
    p.size = size;
    p.used = 0;
    return true;
}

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
    p.used = p.used >= size ? p.used - size : 0;
}

void SOUNDSVC_createLock() {
    if (soundLock == nullptr) soundLock = new std::recursive_mutex;
}

void SOUNDSVC_deleteLock() {
    delete soundLock;
    soundLock = nullptr;
}

void SOUNDSVC_enterLock() {
    if (soundLock != nullptr) soundLock->lock();
}

void SOUNDSVC_leaveLock() {
    if (soundLock != nullptr) soundLock->unlock();
}

bool SOUNDSVC_startThread(void (*procedure)(), const char* name, int priority) {
    (void)name;      // the thread registry will record it
    (void)priority;  // and apply the priority level
    if (worker != nullptr) return false;
    worker = new Worker;
    try {
        worker->thread = std::thread(procedure);
    } catch (const std::system_error&) {
        delete worker;
        worker = nullptr;
        return false;
    }
    return true;
}

void SOUNDSVC_stopThread() {
    if (worker == nullptr) return;
    worker->stop = true;
    if (worker->thread.joinable()) worker->thread.join();
    delete worker;
    worker = nullptr;
}

bool SOUNDSVC_isStopRequested() { return worker == nullptr || worker->stop.load(); }

void SOUNDSVC_sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

uint32_t SOUNDSVC_timeMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

struct SOUND_FILE {
    std::FILE* handle;
    uint32_t size;
};

SOUND_FILE* SOUNDSVC_openFile(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return nullptr;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || static_cast<unsigned long>(size) > 0xFFFFFFFFul) {
        std::fclose(f);
        return nullptr;
    }
    auto* file = static_cast<SOUND_FILE*>(std::malloc(sizeof(SOUND_FILE)));
    if (file == nullptr) {
        std::fclose(f);
        return nullptr;
    }
    file->handle = f;
    file->size = static_cast<uint32_t>(size);
    return file;
}

uint32_t SOUNDSVC_fileSize(SOUND_FILE* file) { return file != nullptr ? file->size : 0; }

uint32_t SOUNDSVC_readAt(SOUND_FILE* file, uint32_t offset, void* destination, uint32_t count) {
    if (file == nullptr || std::fseek(file->handle, static_cast<long>(offset), SEEK_SET) != 0) return 0;
    return static_cast<uint32_t>(std::fread(destination, 1, count, file->handle));
}

void SOUNDSVC_closeFile(SOUND_FILE* file) {
    if (file == nullptr) return;
    std::fclose(file->handle);
    std::free(file);
}

HWND SOUNDSVC_window() { return nullptr; }

void SOUNDSVC_printAt(int x, int y, const char* text) {
    (void)x;
    (void)y;
    (void)text;  // the renderer's text slot draws it once the debug module is in
}

void SOUNDSVC_report(const char* text) { std::fprintf(stderr, "sound: %s\n", text); }
