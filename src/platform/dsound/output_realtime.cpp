// Headless real-time output: a thread advances the audio clock with the wall
// clock and mixes into the capture, so a headless game hears its sounds end.
#include <algorithm>
#include <atomic>

#include "platform/dsound/device_core.h"
#include "platform/windows.h"

namespace dsound {

namespace {

// Mixes audio without a sound device by comparing elapsed performance-counter time with a running
// count of frames. The thread that open starts wakes about every 5 ms and passes the frames now
// due to captureMix in blocks. open fills in core_ and clears stop_ before that thread exists.
// close sets stop_, waits for the thread and only then drops the core.
constexpr DWORD kPeriodMs = 5;
constexpr uint32_t kBlockFrames = 1024;

class RealtimeOutput final : public AudioOutput {
public:
    bool open(const std::shared_ptr<DeviceCore>& core) override {
        core_ = core;
        stop_ = false;
        DWORD id = 0;
        thread_ = CreateThread(nullptr, 0, &RealtimeOutput::entry, this, 0, &id);
        return thread_ != nullptr;
    }

    void close() override {
        // Makes a second close harmless, such as the destructor's after an explicit one.
        if (thread_ == nullptr) return;
        stop_ = true;
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
        core_.reset();
    }

    ~RealtimeOutput() override { close(); }

private:
    static DWORD WINAPI entry(LPVOID self) {
        static_cast<RealtimeOutput*>(self)->run();
        return 0;
    }

    void run() {
        LARGE_INTEGER frequency{};
        LARGE_INTEGER start{};
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        uint64_t mixed = 0;
        while (!stop_) {
            Sleep(kPeriodMs);
            LARGE_INTEGER now{};
            QueryPerformanceCounter(&now);
            const auto ticks = static_cast<uint64_t>(now.QuadPart - start.QuadPart);
            // Whole seconds and the remainder are scaled apart so that ticks times rate cannot
            // overflow on a long run. At 10,000,000 ticks a second and a rate of 44100, 25,000,000
            // ticks give 88200 + 22050 = 110250 frames.
            const uint64_t due = ticks / static_cast<uint64_t>(frequency.QuadPart) * core_->rate +
                                 ticks % static_cast<uint64_t>(frequency.QuadPart) * core_->rate /
                                     static_cast<uint64_t>(frequency.QuadPart);
            // After a stall, catch up by at most a fifth of a second.
            const uint64_t cap = core_->rate / 5;
            // The skipped frames are never mixed, so voices do not advance through them.
            if (due > mixed + cap) mixed = due - cap;
            while (mixed < due) {
                const auto n = static_cast<uint32_t>(std::min<uint64_t>(due - mixed, kBlockFrames));
                captureMix(*core_, n);
                mixed += n;
            }
        }
    }

    std::shared_ptr<DeviceCore> core_;
    std::atomic<bool> stop_{false};
    HANDLE thread_ = nullptr;
};

}  // namespace

AudioOutputPtr createRealtimeOutput() {
    return AudioOutputPtr(platformNew<RealtimeOutput>());
}

}  // namespace dsound
