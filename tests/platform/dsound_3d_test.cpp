// The primary buffer's listener and 3D buffers: deferred settings wait for the
// commit, and distance, mode and side show in the captured levels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsound_test_support.h"

using dstest::DsoundDeviceTest;

namespace {

// Leaves out DSBCAPS_MUTE3DATMAXDISTANCE, which the distance test adds for its muted case.
constexpr DWORD k3D = DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;

// Opens a stereo device and takes the listener from a 3D primary buffer. A test starts one looping
// source, changes settings, then reads back what the mixer produced on the left and right.
class Dsound3D : public DsoundDeviceTest {
protected:
    void SetUp() override {
        openDevice(22050, 2);
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
        ASSERT_EQ(ds_->CreateSoundBuffer(&desc, &primary_, nullptr), DS_OK);
        ASSERT_EQ(primary_->QueryInterface(IID_IDirectSound3DListener8, reinterpret_cast<void**>(&listener_)), S_OK);
    }

    void TearDown() override {
        // Tests that start no source leave this null. The interfaces are released before the base
        // class takes the device down.
        if (source_ != nullptr) source_->Release();
        listener_->Release();
        primary_->Release();
        DsoundDeviceTest::TearDown();
    }

    // A playing 3D source of constant level 16000 with the given flags.
    IDirectSound3DBuffer8* playingSource(DWORD flags = k3D) {
        IDirectSoundBuffer* b = constantBuffer(22050, 2000, 16000, flags);
        // The reference goes into source_ for TearDown to release, so a test should call this
        // once; a second call would overwrite the first pointer.
        EXPECT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer8, reinterpret_cast<void**>(&source_)), S_OK);
        EXPECT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        return source_;
    }

    // Left and right levels of the next few mixed frames.
    void levels(int* left, int* right) {
        // Clearing first means the sample read, frame 4 of the 8 mixed, reflects the settings in
        // force now and not earlier ones.
        DSOUND_clearCapture();
        DSOUND_advanceFrames(8);
        const std::vector<int16_t> capture = DSOUND_getCapture();
        *left = dstest::sampleAt(capture, 2, 4, 0);
        *right = dstest::sampleAt(capture, 2, 4, 1);
    }

    IDirectSoundBuffer* primary_ = nullptr;
    IDirectSound3DListener8* listener_ = nullptr;
    IDirectSound3DBuffer8* source_ = nullptr;
};

TEST_F(Dsound3D, PrimaryBufferIsSharedAndCarriesTheListener) {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    IDirectSoundBuffer* again = nullptr;
    ASSERT_EQ(ds_->CreateSoundBuffer(&desc, &again, nullptr), DS_OK);
    // A second request for the primary buffer gives the same object with one more reference, which
    // the Release below gives back.
    EXPECT_EQ(again, primary_);
    again->Release();
    void* p1 = nullptr;
    DWORD n1 = 0;
    // Writing to the primary buffer needs a higher cooperative level than the fixture has set.
    EXPECT_EQ(primary_->Lock(0, 4, &p1, &n1, nullptr, nullptr, 0), DSERR_PRIOLEVELNEEDED);
    // The rolloff factor may be at most 10. The calls below try a coordinate that is not a number
    // and an apply value that is neither immediate nor deferred.
    EXPECT_EQ(listener_->SetRolloffFactor(10.5f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(listener_->SetPosition(NAN, 0.0f, 0.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(listener_->SetPosition(0.0f, 0.0f, 0.0f, 7), DSERR_INVALIDPARAM);
}

TEST_F(Dsound3D, DeferredSettingsWaitForTheCommit) {
    IDirectSound3DBuffer8* s = playingSource();
    ASSERT_EQ(listener_->SetRolloffFactor(1.0f, DS3D_IMMEDIATE), DS_OK);
    // One setting is deferred on the source and one on the listener, to show that a single commit
    // on the listener applies both.
    ASSERT_EQ(s->SetPosition(0.0f, 0.0f, 4.0f, DS3D_DEFERRED), DS_OK);
    ASSERT_EQ(listener_->SetPosition(0.0f, 0.0f, 2.0f, DS3D_DEFERRED), DS_OK);
    int left = 0;
    int right = 0;
    levels(&left, &right);
    EXPECT_EQ(left, 16000);  // still at the listener: full level
    DSOUND_3D_STATE state{};
    ASSERT_TRUE(DSOUND_get3DState(s, &state));
    EXPECT_EQ(state.position[2], 0.0f);

    ASSERT_EQ(listener_->CommitDeferredSettings(), DS_OK);
    ASSERT_TRUE(DSOUND_get3DState(s, &state));
    // After the commit the source is at z 4 and the listener at z 2, so the distance that sets the
    // level is 2.
    EXPECT_EQ(state.position[2], 4.0f);
    DSOUND_LISTENER_STATE l{};
    ASSERT_TRUE(DSOUND_getListenerState(&l));
    EXPECT_EQ(l.position[2], 2.0f);
    levels(&left, &right);
    EXPECT_EQ(left, 8000);  // two units away at a minimum distance of 1: half
    EXPECT_EQ(right, 8000);
}

// The expected levels follow (minimum / distance) to the power of the rolloff. At distance 4 with
// minimum 2 and rolloff 2 that is a quarter, so 16000 becomes 4000. A source fully to one side
// loses another half in the far ear, giving 2000.
TEST_F(Dsound3D, DistanceModeAndSideShapeTheLevels) {
    IDirectSound3DBuffer8* s = playingSource(k3D | DSBCAPS_MUTE3DATMAXDISTANCE);
    ASSERT_EQ(listener_->SetRolloffFactor(2.0f, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(s->SetMinDistance(2.0f, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(s->SetMaxDistance(8.0f, DS3D_IMMEDIATE), DS_OK);
    struct Case {
        const char* what;
        DWORD mode;
        float listenerX, x, z;
        int left, right;
    };
    const Case cases[] = {
        {"inside the minimum distance", DS3DMODE_NORMAL, 0.0f, 0.0f, 1.0f, 16000, 16000},
        {"twice the minimum, rolloff 2", DS3DMODE_NORMAL, 0.0f, 0.0f, 4.0f, 4000, 4000},
        {"the listener moved away", DS3DMODE_NORMAL, -4.0f, 0.0f, 0.0f, 2000, 4000},
        {"head-relative ignores the listener", DS3DMODE_HEADRELATIVE, -4.0f, 0.0f, 4.0f, 4000, 4000},
        {"to the right", DS3DMODE_NORMAL, 0.0f, 4.0f, 0.0f, 2000, 4000},
        {"to the left", DS3DMODE_NORMAL, 0.0f, -4.0f, 0.0f, 4000, 2000},
        {"beyond the maximum: muted", DS3DMODE_NORMAL, 0.0f, 0.0f, 9.0f, 0, 0},
        {"3D disabled", DS3DMODE_DISABLE, 0.0f, 0.0f, 9.0f, 16000, 16000},
    };
    for (const Case& c : cases) {
        // Listener, mode and position are set afresh for each case, so no case depends on the one
        // before it.
        ASSERT_EQ(listener_->SetPosition(c.listenerX, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
        ASSERT_EQ(s->SetMode(c.mode, DS3D_IMMEDIATE), DS_OK);
        ASSERT_EQ(s->SetPosition(c.x, 0.0f, c.z, DS3D_IMMEDIATE), DS_OK);
        int left = 0;
        int right = 0;
        levels(&left, &right);
        // A tolerance of one step allows for rounding in the gain arithmetic.
        EXPECT_NEAR(left, c.left, 1) << c.what;
        EXPECT_NEAR(right, c.right, 1) << c.what;
    }
    // The valid modes are 0 to 2, so 3 is the first value outside them.
    EXPECT_EQ(s->SetMode(3, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(s->SetMinDistance(-1.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    // Even a deferred value is checked at the call, not at the commit.
    EXPECT_EQ(s->SetPosition(INFINITY, 0.0f, 0.0f, DS3D_DEFERRED), DSERR_INVALIDPARAM);
}

TEST_F(Dsound3D, ListenerOrientationTurnsTheSides) {
    IDirectSound3DBuffer8* s = playingSource();
    ASSERT_EQ(s->SetPosition(4.0f, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
    int left = 0;
    int right = 0;
    levels(&left, &right);
    // With the orientation not yet set, +x is on the listener's right, so the right side is
    // louder.
    EXPECT_LT(left, right);
    // Facing -z (turned around), +x is on the listener's left.
    ASSERT_EQ(listener_->SetOrientation(0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
    levels(&left, &right);
    EXPECT_GT(left, right);
}

}  // namespace
