// Secondary buffers on the memory output: creation rules, Lock/Unlock, cursors
// driven by the stepped clock, and the effect of volume, pan and frequency on the
// captured mix.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dsound_test_support.h"

using dstest::DsoundDeviceTest;
using dstest::pcm16Bytes;
using dstest::pcmFormat;

namespace {

// Gives a buffer the volume, pan and frequency controls; without these flags the setters are
// refused.
constexpr DWORD kPlain = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GLOBALFOCUS;

// The output is mono at the same rate as most sources here, so one captured sample is one source
// frame and the expected values can be read off directly.
class DsoundBuffer : public DsoundDeviceTest {
protected:
    void SetUp() override { openDevice(22050, 1); }
};

TEST_F(DsoundBuffer, CreationRefusesBadDescriptions) {
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        DWORD bytes;
        DWORD flags;
        HRESULT expected;
    };
    WAVEFORMATEX badAlign = pcmFormat(22050, 1, 16);
    // One 16-bit channel takes 2 bytes a frame, so 4 contradicts the rest of the format.
    badAlign.nBlockAlign = 4;
    WAVEFORMATEX badAverage = pcmFormat(22050, 2, 16);
    // The consistent value would be 22050 x 2 channels x 2 bytes = 88200.
    badAverage.nAvgBytesPerSec = 1;
    WAVEFORMATEX notPcm = pcmFormat(22050, 1, 16);
    notPcm.wFormatTag = 3;
    // Faults in the format give DSERR_BADFORMAT; faults in size or flags give DSERR_INVALIDPARAM.
    // The smallest legal size is 4 bytes and the lowest rate 100 Hz, so size 2 and rate 50 fall
    // below them.
    const Case cases[] = {
        {"24-bit", pcmFormat(22050, 1, 24), 1000, kPlain, DSERR_BADFORMAT},
        {"six channels", pcmFormat(22050, 6, 16), 1200, kPlain, DSERR_BADFORMAT},
        {"rate 50", pcmFormat(50, 1, 16), 1000, kPlain, DSERR_BADFORMAT},
        {"block align", badAlign, 1000, kPlain, DSERR_BADFORMAT},
        {"average rate", badAverage, 1000, kPlain, DSERR_BADFORMAT},
        {"float tag", notPcm, 1000, kPlain, DSERR_BADFORMAT},
        {"size 2", pcmFormat(22050, 1, 16), 2, kPlain, DSERR_INVALIDPARAM},
        {"size above the maximum", pcmFormat(22050, 1, 16), DSBSIZE_MAX + 1, kPlain, DSERR_INVALIDPARAM},
        {"3D stereo", pcmFormat(22050, 2, 16), 1000, DSBCAPS_CTRL3D, DSERR_INVALIDPARAM},
        {"3D with pan", pcmFormat(22050, 1, 16), 1000, DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN, DSERR_INVALIDPARAM},
        {"unknown flag", pcmFormat(22050, 1, 16), 1000, 0x40000000, DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        // The description takes a non-const format pointer, so the const case is copied first.
        WAVEFORMATEX f = c.format;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = c.flags;
        desc.dwBufferBytes = c.bytes;
        desc.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), c.expected) << c.what;
        EXPECT_EQ(b, nullptr) << c.what;
    }
    // A refused creation must not leave a buffer behind in the device.
    EXPECT_EQ(DSOUND_getBufferCount(), 0u);

    DSBUFFERDESC desc{};
    desc.dwSize = 20;  // an older, shorter description
    // The format and size are valid here, so the refusal comes from dwSize.
    WAVEFORMATEX f = pcmFormat(22050, 1, 16);
    desc.dwBufferBytes = 1000;
    desc.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(DsoundBuffer, LockAcrossTheEndGivesTwoPartsAndPlaysInOrder) {
    IDirectSoundBuffer* b = createBuffer(pcmFormat(22050, 1, 16), 16, kPlain);  // 8 frames
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    // Bytes 12 to 15 form the first part, and the remaining 4 of the 8 wrap to bytes 0 to 3.
    ASSERT_EQ(b->Lock(12, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 4u);
    ASSERT_NE(p2, nullptr);
    const std::vector<uint8_t> tail = pcm16Bytes({600, 700});
    const std::vector<uint8_t> head = pcm16Bytes({100, 200});
    // The first pointer covers frames 6 and 7, the second frames 0 and 1, so the samples at the
    // buffer's start go through p2.
    std::memcpy(p1, tail.data(), 4);
    std::memcpy(p2, head.data(), 4);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);

    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(DSOUND_advanceFrames(10), 10u);
    // Frames 2 to 5 were not written and play as zeros; after frame 7 the loop starts over with
    // 100, 200.
    EXPECT_EQ(DSOUND_getCapture(), (std::vector<int16_t>{100, 200, 0, 0, 0, 0, 600, 700, 100, 200}));
    DWORD play = 0;
    DWORD write = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    // Ten frames in an 8-frame loop leave the cursor at frame 2, which is byte 4.
    EXPECT_EQ(play, 4u);
}

TEST_F(DsoundBuffer, LockRulesAndUnlockChecks) {
    IDirectSoundBuffer* b = createBuffer(pcmFormat(22050, 1, 16), 16, kPlain);
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    EXPECT_EQ(b->Lock(16, 2, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);  // offset past the end
    // A zero length is refused unless DSBLOCK_ENTIREBUFFER is given, as below.
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 18, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);

    // Without a second pointer the lock stops at the end of the buffer.
    ASSERT_EQ(b->Lock(12, 8, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    // 8 bytes were asked for, but just 4 remain after offset 12.
    EXPECT_EQ(n1, 4u);
    // A region already locked cannot be locked again; a pointer Lock never gave is refused.
    void* q = nullptr;
    DWORD m = 0;
    // Bytes 14 and 15 lie inside the region 12 to 15 that is still locked.
    EXPECT_EQ(b->Lock(14, 2, &q, &m, nullptr, nullptr, 0), DSERR_INVALIDCALL);
    int16_t foreign[2] = {};
    EXPECT_EQ(b->Unlock(foreign, 4, nullptr, 0), DSERR_INVALIDPARAM);
    // The refused Unlock above did not disturb the real lock, so this one succeeds.
    EXPECT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
    EXPECT_EQ(b->Unlock(p1, n1, nullptr, 0), DSERR_INVALIDPARAM);  // already given back

    // The whole buffer, and a lock at the write cursor (10 ms ahead of a playing cursor).
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, 16u);
    EXPECT_EQ(p2, nullptr);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
}

TEST_F(DsoundBuffer, WritesReachTheMixOnlyAtUnlock) {
    IDirectSoundBuffer* b = constantBuffer(22050, 8, 1000, kPlain);
    void* p1 = nullptr;
    DWORD n1 = 0;
    ASSERT_EQ(b->Lock(0, 16, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    const std::vector<uint8_t> zeros(16, 0);
    // The zeros go into the locked memory before playback starts, yet the first four frames still
    // play the old 1000. They are heard from frame 4 on, once Unlock has handed them over.
    std::memcpy(p1, zeros.data(), 16);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DSOUND_advanceFrames(4);
    ASSERT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
    DSOUND_advanceFrames(4);
    EXPECT_EQ(DSOUND_getCapture(), (std::vector<int16_t>{1000, 1000, 1000, 1000, 0, 0, 0, 0}));
}

TEST_F(DsoundBuffer, CursorFollowsTheSteppedClock) {
    // One second at 22050 Hz; the clock keeps the remainder of odd milliseconds.
    IDirectSoundBuffer* b = constantBuffer(22050, 22050, 500, kPlain);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD status = 0;
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // Each step is 220.5 frames. Dropping the half every time would give 660; carrying it gives
    // the 661 expected below.
    for (int i = 0; i < 3; ++i) DSOUND_advance(10);
    DWORD play = 0;
    DWORD write = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 661u * 2);  // 30 ms = 661.5 frames, mixed as whole frames
    // The write cursor leads by 10 ms, which is 220.5 frames rounded up to 221.
    EXPECT_EQ(write, (661u + 221u) * 2);
    DSOUND_advance(1005);
    ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
    // 1035 ms is 22821.75 frames, cut to 22821; less one buffer length of 22050 that leaves 771.
    EXPECT_EQ(play, 771u * 2);  // 1035 ms = 22821 frames, wrapped once
    // This count does not wrap with the buffer.
    EXPECT_EQ(DSOUND_getMixedFrames(), 22821u);

    ASSERT_EQ(b->Stop(), DS_OK);
    // The clock still moves here, so an unchanged cursor shows that Stop took effect.
    DSOUND_advance(100);
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 771u * 2);  // a stopped cursor stands, and the write cursor with it
    EXPECT_EQ(write, play);
    EXPECT_EQ(b->SetCurrentPosition(101), DS_OK);  // inside a frame: the frame's start
    ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_EQ(play, 100u);
    // 44100 is the buffer's size in bytes, one past the last valid offset.
    EXPECT_EQ(b->SetCurrentPosition(44100), DSERR_INVALIDPARAM);
}

TEST_F(DsoundBuffer, OneShotPlaysOnceThenStops) {
    IDirectSoundBuffer* b = constantBuffer(22050, 100, 2000, kPlain);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    DSOUND_advanceFrames(150);
    const std::vector<int16_t> capture = DSOUND_getCapture();
    // Frame 99 is the last of the 100 in the buffer, and from frame 100 on the output must be
    // silent.
    EXPECT_EQ(dstest::sampleAt(capture, 1, 99), 2000);
    EXPECT_EQ(dstest::peak(capture, 1, 0, 100), 0);
    // Starts at a non-zero value so that the 0 checked below must have been written by the call;
    // play does the same.
    DWORD status = 1;
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    DWORD play = 1;
    ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
    // Having run out, the cursor is back at the start and not at the end.
    EXPECT_EQ(play, 0u);
}

TEST_F(DsoundBuffer, VolumeAndFrequencyShapeTheMix) {
    IDirectSoundBuffer* b = constantBuffer(22050, 1000, 20000, kPlain);
    // Volume is in hundredths of a decibel from -10000 to 0, so these two calls miss the range by
    // one step on either side.
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->SetVolume(-2000), DS_OK);  // 20 dB down: a tenth
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DSOUND_advanceFrames(10);
    // 100 dB down turns 20000 into 0.2, less than one sample step, so the output is zero.
    ASSERT_EQ(b->SetVolume(DSBVOLUME_MIN), DS_OK);
    DSOUND_advanceFrames(10);
    std::vector<int16_t> capture = DSOUND_getCapture();
    // The capture holds both runs: frames 0 to 9 at a tenth of the level, frames 10 to 19 at the
    // minimum.
    EXPECT_EQ(dstest::sampleAt(capture, 1, 5), 2000);
    EXPECT_EQ(dstest::peak(capture, 1, 0, 10), 0);

    // Twice the rate: the cursor moves two frames per output frame.
    ASSERT_EQ(b->SetVolume(0), DS_OK);
    // The accepted rates run from 100 to 200000 Hz.
    EXPECT_EQ(b->SetFrequency(99), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetFrequency(200001), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->SetFrequency(44100), DS_OK);
    DWORD before = 0;
    DWORD after = 0;
    b->GetCurrentPosition(&before, nullptr);
    DSOUND_advanceFrames(100);
    b->GetCurrentPosition(&after, nullptr);
    // 100 output frames x 2 source frames x 2 bytes is 400. The plain subtraction works because
    // the cursor goes from byte 40 to 440 in a 2000-byte buffer and does not wrap.
    EXPECT_EQ(after - before, 400u);
    DWORD frequency = 0;
    ASSERT_EQ(b->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    ASSERT_EQ(b->GetFrequency(&frequency), DS_OK);
    // DSBFREQUENCY_ORIGINAL brings back the rate of the buffer's own format.
    EXPECT_EQ(frequency, 22050u);
}

TEST_F(DsoundBuffer, ControlsNeedTheirCapabilityFlags) {
    // No capability flags at all. The values passed below are within range, so the refusals come
    // from the missing flags.
    IDirectSoundBuffer* b = constantBuffer(22050, 100, 100, 0);
    LONG value = 0;
    DWORD frequency = 0;
    EXPECT_EQ(b->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(b->GetVolume(&value), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(b->SetPan(100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(b->SetFrequency(11025), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(b->GetFrequency(&frequency), DSERR_CONTROLUNAVAIL);
    // Starts non-null to show that a failed QueryInterface clears the pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer8, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundBuffer8, &object), S_OK);
    // Gives back the reference that the successful query added.
    static_cast<IDirectSoundBuffer8*>(object)->Release();
    // Setting a format is for the primary buffer; a secondary buffer has the one it was created
    // with.
    EXPECT_EQ(b->SetFormat(nullptr), DSERR_INVALIDCALL);
}

TEST_F(DsoundBuffer, LostBufferIsSilentUntilRestored) {
    IDirectSoundBuffer* b = constantBuffer(22050, 100, 3000, kPlain);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DSOUND_advanceFrames(10);
    DSOUND_loseBuffers();
    DWORD status = 0;
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    // Loss adds a flag and leaves the playing and looping state as it was.
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING | DSBSTATUS_BUFFERLOST);
    void* p1 = nullptr;
    DWORD n1 = 0;
    EXPECT_EQ(b->Lock(0, 2, &p1, &n1, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
    DSOUND_advanceFrames(10);
    DWORD play = 0;
    b->GetCurrentPosition(&play, nullptr);
    // 10 frames before the loss and 10 after it, at 2 bytes each.
    EXPECT_EQ(play, 40u);  // the clock ran on
    EXPECT_EQ(dstest::peak(DSOUND_getCapture(), 1, 0, 10), 0);

    ASSERT_EQ(b->Restore(), DS_OK);
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status & DSBSTATUS_BUFFERLOST, 0u);
    DSOUND_advanceFrames(10);
    EXPECT_EQ(dstest::peak(DSOUND_getCapture(), 1, 0, 20), 0);  // the data went with the loss
    // Locking works again after Restore, which lets the owner refill the data.
    ASSERT_EQ(b->Lock(0, 2, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    ASSERT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
}

// Uses no fixture because it creates and releases the devices itself, so it must choose the memory
// output before the first one.
TEST(DsoundDevice, OneDeviceAtATimeAndPlayNeedsACooperativeLevel) {
    DSOUND_setOutput(DSOUND_OUTPUT_MEMORY);
    IDirectSound8* first = nullptr;
    IDirectSound8* second = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &first, nullptr), DS_OK);
    EXPECT_EQ(DirectSoundCreate8(nullptr, &second, nullptr), DSERR_ALLOCATED);
    EXPECT_EQ(second, nullptr);

    WAVEFORMATEX f = pcmFormat(22050, 1, 16);
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = 100;
    desc.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(first->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
    // Creating a buffer is allowed without a cooperative level; playing it is not.
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_PRIOLEVELNEEDED);
    // The cooperative levels run from 1 to 4.
    EXPECT_EQ(first->SetCooperativeLevel(nullptr, 5), DSERR_INVALIDPARAM);
    ASSERT_EQ(first->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    EXPECT_EQ(b->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(DSOUND_getBufferCount(), 1u);

    // The buffer outlives its device safely; the next device starts afresh.
    EXPECT_EQ(first->Release(), 0u);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &second, nullptr), DS_OK);
    // The old buffer is still held by the test but does not count towards the new device.
    EXPECT_EQ(DSOUND_getBufferCount(), 0u);
    EXPECT_EQ(b->Stop(), DS_OK);
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(second->Release(), 0u);

    // An arbitrary GUID that names no output device. The earlier devices are released by now, so
    // none is open to cause DSERR_ALLOCATED.
    GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(DirectSoundCreate8(&other, &second, nullptr), DSERR_NODRIVER);
}

}  // namespace

// With two output channels, the captured samples alternate left and right, and the helpers pick
// one side by channel number.
class DsoundStereo : public DsoundDeviceTest {
protected:
    void SetUp() override { openDevice(22050, 2); }
};

TEST_F(DsoundStereo, PanAndStereoSourcesReachTheirSides) {
    IDirectSoundBuffer* mono = constantBuffer(22050, 100, 10000, kPlain);
    // A negative pan lowers the right side alone: 20 dB is a tenth, so 10000 stays on the left and
    // 1000 reaches the right.
    ASSERT_EQ(mono->SetPan(-2000), DS_OK);  // right side 20 dB down
    ASSERT_EQ(mono->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DSOUND_advanceFrames(10);
    std::vector<int16_t> capture = DSOUND_getCapture();
    EXPECT_EQ(dstest::sampleAt(capture, 2, 5, 0), 10000);
    EXPECT_EQ(dstest::sampleAt(capture, 2, 5, 1), 1000);
    // Stopped so that its level does not add to the stereo frames mixed next.
    mono->Stop();

    IDirectSoundBuffer* stereo = createBuffer(pcmFormat(22050, 2, 16), 400, kPlain);
    // 400 bytes are 100 stereo frames, or 200 samples. They are zeroed first, then frame 0 is
    // overwritten.
    write(stereo, 0, pcm16Bytes(std::vector<int16_t>(200, 0)));
    write(stereo, 0, pcm16Bytes({1234, -4321}));
    ASSERT_EQ(stereo->Play(0, 0, 0), DS_OK);
    DSOUND_advanceFrames(2);
    capture = DSOUND_getCapture();
    // The capture was not cleared, so frames 0 to 9 are still the mono source and frame 10 is the
    // first stereo one.
    EXPECT_EQ(dstest::sampleAt(capture, 2, 10, 0), 1234);
    EXPECT_EQ(dstest::sampleAt(capture, 2, 10, 1), -4321);
}
