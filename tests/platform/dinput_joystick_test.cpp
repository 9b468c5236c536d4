// Game controllers: enumeration, capabilities and objects, state, hot-plug and
// the constant-force effect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dinput_test_support.h"

using dinput_test::DinputTest;

namespace {

// Collects the result of one enumeration. The three vectors grow together, so the same index in
// each describes the same device, in the order the callback saw them.
struct Enumerated {
    std::vector<std::string> names;
    std::vector<GUID> instances;
    std::vector<DWORD> types;
    int stopAfter = 100;
};

// The context is the Enumerated that enumerate passes through EnumDevices. The limit is checked
// after the device is stored, so the device that reaches it is kept: with stopAfter at 1 the first
// call stores one name and then stops the walk.
BOOL collect(const DIDEVICEINSTANCEA* info, LPVOID context) {
    auto* e = static_cast<Enumerated*>(context);
    e->names.emplace_back(info->tszProductName);
    e->instances.push_back(info->guidInstance);
    e->types.push_back(info->dwDevType);
    return static_cast<int>(e->names.size()) >= e->stopAfter ? DIENUM_STOP : DIENUM_CONTINUE;
}

class Joystick : public DinputTest {
protected:
    // Returns a pad with its format and cooperative level set but not yet acquired, so a test can
    // still set properties or tap buttons first. It returns null only when no device was created;
    // a failure in the later steps is recorded and the pad is still returned. The caller owns the
    // reference and must release it.
    IDirectInputDevice8A* openPad(const GUID& instance) {
        IDirectInputDevice8A* pad = nullptr;
        EXPECT_EQ(input->CreateDevice(instance, &pad, nullptr), DI_OK);
        if (!pad) return nullptr;
        EXPECT_EQ(pad->SetDataFormat(&c_dfDIJoystick2), DI_OK);
        EXPECT_EQ(pad->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
        return pad;
    }

    static GUID instanceOf(IDirectInputDevice8A* pad) {
        DIDEVICEINSTANCEA info{};
        info.dwSize = sizeof(info);
        pad->GetDeviceInfo(&info);
        return info.guidInstance;
    }

    // The walk finishes inside EnumDevices, so the callback can write to the local result through
    // its address. The flags choose which controllers are seen; stopAfter matters only to a test
    // of early stopping.
    Enumerated enumerate(DWORD flags, int stopAfter = 100) {
        Enumerated e;
        e.stopAfter = stopAfter;
        EXPECT_EQ(input->EnumDevices(DI8DEVCLASS_GAMECTRL, collect, &e, flags), DI_OK);
        return e;
    }
};

// Walks two different pads under several filters, then detaches one and repeats the walk, so the
// order of attaching decides each expected list.
TEST_F(Joystick, EnumerationListsAttachedControllersInSlotOrder) {
    const PLATFORM_PadDescription first = PLATFORM_standardPadDescription("First");
    PLATFORM_PadDescription stick = PLATFORM_standardPadDescription("Stick");
    // Clearing the gamepad field is what turns the reported type into a joystick, and clearing
    // forceFeedback drops the pad from the force-feedback walk. The changed product GUID makes it
    // a different product from the first pad.
    stick.gamepad = 0;
    stick.forceFeedback = 0;
    stick.product.Data1 = 42;
    EXPECT_EQ(PLATFORM_hostPadAttach(&first), 0);
    EXPECT_EQ(PLATFORM_hostPadAttach(&stick), 1);

    Enumerated all = enumerate(DIEDFL_ATTACHEDONLY);
    EXPECT_THAT(all.names, ::testing::ElementsAre("First", "Stick"));
    EXPECT_EQ(GET_DIDEVICE_TYPE(all.types[0]), DI8DEVTYPE_GAMEPAD);
    EXPECT_EQ(GET_DIDEVICE_TYPE(all.types[1]), DI8DEVTYPE_JOYSTICK);
    EXPECT_EQ(enumerate(DIEDFL_ATTACHEDONLY, 1).names.size(), 1u) << "the callback stops the walk";
    EXPECT_THAT(enumerate(DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK).names, ::testing::ElementsAre("First"));

    // Detaching empties slot 0 but does not forget the pad: the attached-only walk skips it, the
    // walk over all devices still lists both, and its old instance GUID gives DI_NOTATTACHED
    // rather than an unknown device.
    PLATFORM_hostPadDetach(0);
    EXPECT_THAT(enumerate(DIEDFL_ATTACHEDONLY).names, ::testing::ElementsAre("Stick"));
    EXPECT_EQ(enumerate(DIEDFL_ALLDEVICES).names.size(), 2u);
    EXPECT_EQ(input->GetDeviceStatus(all.instances[0]), DI_NOTATTACHED);
    EXPECT_EQ(input->GetDeviceStatus(all.instances[1]), DI_OK);
}

TEST_F(Joystick, CapabilitiesObjectsAndStateFollowTheDescription) {
    PLATFORM_PadDescription noRightStick = PLATFORM_standardPadDescription("Flat");
    // The axes field is a bit mask with one bit per axis. With only the X and Y bits set, the
    // capabilities must count 2 axes, and objects on other axes must not be found.
    noRightStick.axes = (1u << PLATFORM_PAD_X) | (1u << PLATFORM_PAD_Y);
    noRightStick.buttons = 10;
    PLATFORM_hostPadAttach(&noRightStick);
    Enumerated e = enumerate(DIEDFL_ATTACHEDONLY);
    ASSERT_EQ(e.instances.size(), 1u);
    IDirectInputDevice8A* first = nullptr;
    ASSERT_EQ(input->CreateDevice(e.instances[0], &first, nullptr), DI_OK);
    IDirectInputDevice8A* pad = nullptr;
    // QueryInterface adds a reference of its own, so releasing the first pointer leaves the device
    // alive through the second one.
    ASSERT_EQ(first->QueryInterface(IID_IDirectInputDevice8A, reinterpret_cast<void**>(&pad)), S_OK);
    first->Release();
    ASSERT_EQ(pad->SetDataFormat(&c_dfDIJoystick2), DI_OK);

    DIDEVCAPS caps{};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(pad->GetCapabilities(&caps), DI_OK);
    EXPECT_EQ(caps.dwButtons, 10u);
    EXPECT_EQ(caps.dwAxes, 2u);
    EXPECT_EQ(caps.dwPOVs, 1u);
    EXPECT_NE(caps.dwFlags & DIDC_FORCEFEEDBACK, 0u);

    DIDEVICEOBJECTINSTANCEA object{};
    object.dwSize = sizeof(object);
    // The offsets are those of the data format set above, so the format must be in place before
    // objects are looked up by offset. An offset the format knows still fails when the pad has no
    // such object.
    EXPECT_EQ(pad->GetObjectInfo(&object, DIJOFS_Y, DIPH_BYOFFSET), DI_OK);
    EXPECT_EQ(std::memcmp(&object.guidType, &GUID_YAxis, sizeof(GUID)), 0);
    EXPECT_EQ(pad->GetObjectInfo(&object, DIJOFS_RZ, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);
    EXPECT_EQ(pad->GetObjectInfo(&object, DIJOFS_Z, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);
    // Buttons count from 0, so a pad with 10 buttons has 9 as its last one and 10 is the first
    // that must not be found.
    EXPECT_EQ(pad->GetObjectInfo(&object, DIJOFS_BUTTON(9), DIPH_BYOFFSET), DI_OK);
    EXPECT_EQ(pad->GetObjectInfo(&object, DIJOFS_BUTTON(10), DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);

    DIJOYSTATE2 state;
    // Polling needs an acquired device, and the same call succeeds right after Acquire.
    EXPECT_EQ(pad->Poll(), DIERR_NOTACQUIRED);
    ASSERT_EQ(pad->Acquire(), DI_OK);
    EXPECT_EQ(pad->Poll(), DI_OK);
    ASSERT_EQ(pad->GetDeviceState(sizeof(state), &state), DI_OK);
    // The default axis range is 0 to 65535, whose middle rounds down to 32767. A centred POV reads
    // as all bits set, since 0 would mean pointing up.
    EXPECT_EQ(state.lX, 32767) << "axes rest in the middle";
    EXPECT_EQ(state.lRz, 0) << "an axis the pad lacks reads 0";
    EXPECT_EQ(state.rgdwPOV[0], 0xFFFFFFFFu);

    PLATFORM_hostPadAxis(0, PLATFORM_PAD_X, 65535);
    PLATFORM_hostPadAxis(0, PLATFORM_PAD_RZ, 0);
    PLATFORM_hostPadButton(0, 9, 1);
    PLATFORM_hostPadButton(0, 10, 1);  // beyond the pad's buttons: ignored
    // POV angles are in hundredths of a degree clockwise from up, so 4500 is 45 degrees, up and to
    // the right.
    PLATFORM_hostPadPov(0, 0, 4500);
    ASSERT_EQ(pad->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, 65535);
    EXPECT_EQ(state.rgbButtons[9], 0x80);
    EXPECT_EQ(state.rgbButtons[10], 0);
    EXPECT_EQ(state.rgdwPOV[0], 4500u);
    // The size passed must be exactly that of the data format. DIJOYSTATE is the shorter
    // structure, so it is refused even though its fields begin the same way.
    DIJOYSTATE small;
    EXPECT_EQ(pad->GetDeviceState(sizeof(small), &small), DIERR_INVALIDPARAM) << "the format says 272 bytes";
    pad->Release();
}

// A pad is read once a frame, as a keyboard is: a button that went down since the last read
// reads as down in the next one though it is up again by then, and as what it is after that. A
// tap on the other pad is that pad's.
TEST_F(Joystick, AButtonTappedBetweenTwoReadsReadsAsDownInTheNextRead) {
    PLATFORM_PadDescription description = PLATFORM_standardPadDescription("Pad");
    PLATFORM_hostPadAttach(&description);
    // The same description attached again while the first pad is still plugged in takes a second
    // slot, which is why two instances are expected.
    PLATFORM_hostPadAttach(&description);
    Enumerated e = enumerate(DIEDFL_ATTACHEDONLY);
    ASSERT_EQ(e.instances.size(), 2u);
    IDirectInputDevice8A* pad = openPad(e.instances[0]);
    IDirectInputDevice8A* other = openPad(e.instances[1]);
    ASSERT_NE(pad, nullptr);
    ASSERT_NE(other, nullptr);
    // This tap comes before Acquire on purpose: a press is remembered for a device only while it
    // is acquired, so the first read must show the button up.
    PLATFORM_hostPadButton(0, 9, 1);
    PLATFORM_hostPadButton(0, 9, 0);
    ASSERT_EQ(pad->Acquire(), DI_OK);
    ASSERT_EQ(other->Acquire(), DI_OK);
    DIJOYSTATE2 state;
    ASSERT_EQ(pad->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.rgbButtons[9], 0) << "tapped before the device was acquired";

    struct Row {
        const char* what;
        std::vector<int> downs;  // button 9's changes between the reads: 1 down, 0 up
        BYTE first, second;      // button 9 in the next read and in the one after it
    };
    // The rows share one pad and run in order, each starting from the button state the row before
    // left. The held row leaves button 9 down, which gives the release row something to release;
    // it reads 0 because the earlier press was already reported.
    const Row rows[] = {
        {"a tap between two reads", {1, 0}, 0x80, 0},
        {"two taps", {1, 0, 1, 0}, 0x80, 0},
        {"pressed and held", {1}, 0x80, 0x80},
        {"released after the last read", {0}, 0, 0},
        {"pressed, released and pressed again", {1, 0, 1}, 0x80, 0x80},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (int down : row.downs) PLATFORM_hostPadButton(0, 9, down);
        ASSERT_EQ(pad->GetDeviceState(sizeof(state), &state), DI_OK);
        EXPECT_EQ(state.rgbButtons[9], row.first);
        EXPECT_EQ(state.rgbButtons[8], 0) << "only the button tapped";
        // Nothing happens between the two reads, so this one shows the real state: the first read
        // has used up the remembered press.
        ASSERT_EQ(pad->GetDeviceState(sizeof(state), &state), DI_OK);
        EXPECT_EQ(state.rgbButtons[9], row.second);
    }
    // This pad was acquired before all the rows and not read until now, so a press recorded for
    // the wrong pad would still be waiting here.
    ASSERT_EQ(other->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.rgbButtons[9], 0) << "the other pad tapped nothing";
    // The last row leaves the button held, so it is let go before the devices are released.
    PLATFORM_hostPadButton(0, 9, 0);
    pad->Release();
    other->Release();
}

TEST_F(Joystick, RangePropertyScalesTheAxes) {
    const PLATFORM_PadDescription d = PLATFORM_standardPadDescription("Pad");
    PLATFORM_hostPadAttach(&d);
    // The checked at(0) throws if the list is empty, which ends the test instead of reading past
    // the end of the vector.
    IDirectInputDevice8A* pad = openPad(enumerate(DIEDFL_ATTACHEDONLY).instances.at(0));
    DIPROPRANGE range{};
    // The header addresses one object by its offset in the data format, so the range applies to
    // the X axis alone and Y serves as the control.
    range.diph = DIPROPHEADER{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), DIJOFS_X, DIPH_BYOFFSET};
    range.lMin = -1000;
    range.lMax = 1000;
    ASSERT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    // Both ends are now 1000, an empty range, which is refused. The range accepted before must
    // survive the refusal, as the reads below still give -1000 and 1000.
    range.lMin = range.lMax;
    EXPECT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DIERR_INVALIDPARAM);
    ASSERT_EQ(pad->Acquire(), DI_OK);
    DIJOYSTATE2 state;
    // The host's raw ends map to the ends of the range: raw 0 becomes -1000 and raw 65535 becomes
    // 1000.
    PLATFORM_hostPadAxis(0, PLATFORM_PAD_X, 0);
    PLATFORM_hostPadAxis(0, PLATFORM_PAD_Y, 65535);
    pad->GetDeviceState(sizeof(state), &state);
    EXPECT_EQ(state.lX, -1000);
    EXPECT_EQ(state.lY, 65535) << "other axes keep the default range";
    PLATFORM_hostPadAxis(0, PLATFORM_PAD_X, 65535);
    pad->GetDeviceState(sizeof(state), &state);
    EXPECT_EQ(state.lX, 1000);
    pad->Release();
}

TEST_F(Joystick, UnpluggedPadLosesItsInputAndComesBackInItsSlot) {
    const PLATFORM_PadDescription d = PLATFORM_standardPadDescription("Pad");
    const PLATFORM_PadDescription other = [] {
        PLATFORM_PadDescription o = PLATFORM_standardPadDescription("Other");
        // A different product GUID keeps this pad from claiming the slot left by the first one.
        o.product.Data1 = 7;
        return o;
    }();
    ASSERT_EQ(PLATFORM_hostPadAttach(&d), 0);
    IDirectInputDevice8A* pad = openPad(enumerate(DIEDFL_ATTACHEDONLY).instances.at(0));
    ASSERT_EQ(pad->Acquire(), DI_OK);
    // The button is held while the pad is unplugged, so the read after it returns can show that
    // the old state was dropped.
    PLATFORM_hostPadButton(0, 2, 1);

    PLATFORM_hostPadDetach(0);
    DIJOYSTATE2 state;
    // The order of these calls matters. The first call after the unplugging reports the loss and
    // ends the acquisition, so the next one finds the device not acquired, and Acquire fails while
    // the pad is away.
    EXPECT_EQ(pad->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(pad->GetDeviceState(sizeof(state), &state), DIERR_NOTACQUIRED);
    EXPECT_EQ(pad->Acquire(), DIERR_UNPLUGGED);

    EXPECT_EQ(PLATFORM_hostPadAttach(&other), 1) << "another product takes a new slot";
    EXPECT_EQ(PLATFORM_hostPadAttach(&d), 0) << "the same product takes back its slot";
    // The same device object works again once its pad is back, but only after a new Acquire.
    ASSERT_EQ(pad->Acquire(), DI_OK);
    ASSERT_EQ(pad->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.rgbButtons[2], 0) << "a plugged-in pad starts at rest";
    pad->Release();
}

TEST_F(Joystick, ConstantForceEffectSetsTheRumble) {
    const PLATFORM_PadDescription d = PLATFORM_standardPadDescription("Pad");
    PLATFORM_hostPadAttach(&d);
    IDirectInputDevice8A* pad = openPad(enumerate(DIEDFL_ATTACHEDONLY).instances.at(0));

    // The axes are named by data format offsets, as DIEFF_OBJECTOFFSETS says, so the pad needs its
    // format set first. Polar directions are in hundredths of a degree: 18000 is 180 degrees.
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG directions[2] = {18000, 18000};
    DICONSTANTFORCE force{10000};
    DIEFFECT effect{};
    effect.dwSize = sizeof(effect);
    effect.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_POLAR;
    // The duration is in microseconds, so one pass lasts a second, and the infinite iteration
    // count given to Start keeps it going. Gain and magnitude both have 10000 as full strength,
    // which gives a rumble of 1.0.
    effect.dwDuration = 1000000;
    effect.dwGain = 10000;
    effect.dwTriggerButton = DIEB_NOTRIGGER;
    effect.cAxes = 2;
    effect.rgdwAxes = axes;
    effect.rglDirection = directions;
    effect.cbTypeSpecificParams = sizeof(force);
    // The effect points at force and does not hold a copy, so a later change to force is picked up
    // when this structure is passed again.
    effect.lpvTypeSpecificParams = &force;
    IDirectInputEffect* rumble = nullptr;
    ASSERT_EQ(pad->CreateEffect(GUID_ConstantForce, &effect, &rumble, nullptr), DI_OK);
    // Creating the effect does not play it; the motor stays still until Start.
    EXPECT_EQ(PLATFORM_hostPadRumble(0), 0.0f);
    ASSERT_EQ(rumble->Start(INFINITE, DIES_SOLO), DI_OK);
    EXPECT_EQ(PLATFORM_hostPadRumble(0), 1.0f);
    DWORD status = 0;
    rumble->GetEffectStatus(&status);
    EXPECT_EQ(status, DIEGES_PLAYING);

    // Only the size of the magnitude counts for the rumble: -5000 of 10000 gives 0.5. The flag
    // limits the update to the type-specific part.
    force.lMagnitude = -5000;
    ASSERT_EQ(rumble->SetParameters(&effect, DIEP_TYPESPECIFICPARAMS), DI_OK);
    EXPECT_EQ(PLATFORM_hostPadRumble(0), 0.5f) << "a playing effect takes new parameters at once";
    ASSERT_EQ(rumble->Stop(), DI_OK);
    EXPECT_EQ(PLATFORM_hostPadRumble(0), 0.0f);

    // Two bytes cannot hold a DICONSTANTFORCE, so the size is refused.
    effect.cbTypeSpecificParams = 2;
    EXPECT_EQ(rumble->SetParameters(&effect, DIEP_TYPESPECIFICPARAMS), DIERR_INVALIDPARAM);
    rumble->Start(INFINITE, 0);
    // The device goes first: the effect stays safe to use and stops.
    pad->Release();
    EXPECT_EQ(PLATFORM_hostPadRumble(0), 0.0f);
    // The effect has its own reference and outlives the device, but it can no longer be started
    // and still has to be released.
    EXPECT_EQ(rumble->Start(1, 0), DIERR_NOTINITIALIZED);
    rumble->Release();
}

TEST_F(Joystick, EffectsNeedAForceFeedbackPad) {
    PLATFORM_PadDescription quiet = PLATFORM_standardPadDescription("Quiet");
    quiet.forceFeedback = 0;
    PLATFORM_hostPadAttach(&quiet);
    IDirectInputDevice8A* pad = openPad(enumerate(DIEDFL_ATTACHEDONLY).instances.at(0));
    // The pointer starts as a non-null marker that is never followed, so the null check proves
    // that a failed CreateEffect clears its output.
    IDirectInputEffect* rumble = reinterpret_cast<IDirectInputEffect*>(1);
    EXPECT_EQ(pad->CreateEffect(GUID_ConstantForce, nullptr, &rumble, nullptr), DIERR_UNSUPPORTED);
    EXPECT_EQ(rumble, nullptr);
    pad->Release();
}

}  // namespace
