#pragma once

// Helpers shared by the sound device tests: a device on the memory output, buffers
// of a given format filled with known PCM, and level measures over the capture.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/dsound_sim.h"

namespace dstest {

inline WAVEFORMATEX pcmFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

inline std::vector<uint8_t> pcm16Bytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]));
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    return bytes;
}

// A device on the memory output at the given mix format, with the priority level set.
class DsoundDeviceTest : public ::testing::Test {
protected:
    void openDevice(uint32_t rate, uint32_t channels) {
        DSOUND_setOutput(DSOUND_OUTPUT_MEMORY);
        ASSERT_TRUE(DSOUND_setOutputFormat(rate, channels));
        ASSERT_EQ(DirectSoundCreate8(nullptr, &ds_, nullptr), DS_OK);
        ASSERT_EQ(ds_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }

    void TearDown() override {
        for (IDirectSoundBuffer* b : buffers_) b->Release();
        if (ds_ != nullptr) ds_->Release();
        // A capture limit or file a test set would cut or write the next test's capture.
        DSOUND_setCaptureLimit(0);
        DSOUND_setCaptureFile(nullptr);
    }

    // A secondary buffer of the format with the given flags; the test owns no reference.
    IDirectSoundBuffer* createBuffer(const WAVEFORMATEX& format, DWORD bytes, DWORD flags) {
        WAVEFORMATEX f = format;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = flags;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
        if (b != nullptr) buffers_.push_back(b);
        return b;
    }

    static void write(IDirectSoundBuffer* b, DWORD offset, const std::vector<uint8_t>& bytes) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0;
        DWORD n2 = 0;
        ASSERT_EQ(b->Lock(offset, static_cast<DWORD>(bytes.size()), &p1, &n1, &p2, &n2, 0), DS_OK);
        std::memcpy(p1, bytes.data(), n1);
        if (p2 != nullptr) std::memcpy(p2, bytes.data() + n1, n2);
        ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    }

    // A mono 16-bit buffer of frames samples all equal to value (a level that mixes exactly).
    IDirectSoundBuffer* constantBuffer(uint32_t rate, DWORD frames, int16_t value, DWORD flags) {
        IDirectSoundBuffer* b = createBuffer(pcmFormat(rate, 1, 16), frames * 2, flags);
        if (b != nullptr) write(b, 0, pcm16Bytes(std::vector<int16_t>(frames, value)));
        return b;
    }

    IDirectSound8* ds_ = nullptr;
    std::vector<IDirectSoundBuffer*> buffers_;
};

// Largest absolute sample of one channel of an interleaved capture, from frame first on.
inline int peak(const std::vector<int16_t>& capture, uint32_t channels, uint32_t channel, size_t first = 0) {
    int best = 0;
    for (size_t i = first * channels + channel; i < capture.size(); i += channels)
        best = std::max(best, std::abs(static_cast<int>(capture[i])));
    return best;
}

inline int sampleAt(const std::vector<int16_t>& capture, uint32_t channels, size_t frame, uint32_t channel = 0) {
    return capture.at(frame * channels + channel);
}

}  // namespace dstest
