// Headless real-time output: a thread advances the audio clock with the wall
// clock and mixes into the capture, so a headless game hears its sounds end.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/dsound/device_core.h"

namespace dsound {

namespace {

class RealtimeOutput final : public AudioOutput {
public:
    bool open(const std::shared_ptr<DeviceCore>& core) override {
        core_ = core;
        stop_ = false;
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void close() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        core_.reset();
    }

    ~RealtimeOutput() override { close(); }

private:
    void run() {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        uint64_t mixed = 0;
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
            const uint64_t due = static_cast<uint64_t>(elapsed) * core_->rate / 1000000;
            // After a stall, catch up by at most a fifth of a second.
            const uint64_t cap = core_->rate / 5;
            if (due > mixed + cap) mixed = due - cap;
            while (mixed < due) {
                const auto n = static_cast<uint32_t>(std::min<uint64_t>(due - mixed, 1024));
                captureMix(*core_, n);
                mixed += n;
            }
        }
    }

    std::shared_ptr<DeviceCore> core_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioOutput> createRealtimeOutput() { return std::make_unique<RealtimeOutput>(); }

}  // namespace dsound
