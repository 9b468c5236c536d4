// DirectInput creation, acquisition rules, the keyboard state and the buffered
// mouse records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "dinput_test_support.h"

using dinput_test::DinputTest;

namespace {

// Each case changes one argument of the valid first call, so the expected error can come only from
// that argument. Versions below 0x0800 count as old and those above it as beta.
TEST_F(DinputTest, CreationChecksVersionInterfaceAndInstance) {
    struct Case {
        HINSTANCE instance;
        DWORD version;
        const GUID* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {instance(), 0x0800, &IID_IDirectInput8A, DI_OK},
        {nullptr, 0x0800, &IID_IDirectInput8A, DIERR_INVALIDPARAM},
        {instance(), 0x0700, &IID_IDirectInput8A, DIERR_OLDDIRECTINPUTVERSION},
        {instance(), 0x0900, &IID_IDirectInput8A, DIERR_BETADIRECTINPUTVERSION},
        {instance(), 0x0800, &IID_IDirectInputDevice8A, DIERR_NOINTERFACE},
    };
    for (const Case& c : cases) {
        // Starting from a non-null marker shows that a failed creation sets the output to null. A
        // successful one hands over a reference, which is released at once.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(DirectInput8Create(c.instance, c.version, *c.iid, &out, nullptr), c.expected);
        EXPECT_EQ(out == nullptr, FAILED(c.expected));
        if (out) static_cast<IDirectInput8A*>(out)->Release();
    }
    IDirectInputDevice8A* device = nullptr;
    // A GUID that belongs to no device: the creation fails because nothing is registered under it.
    const GUID unknown{1, 2, 3, {4}};
    EXPECT_EQ(input->CreateDevice(unknown, &device, nullptr), DIERR_DEVICENOTREG);
}

// The flags form two pairs, exclusive or nonexclusive and foreground or background, and exactly
// one of each is needed. An exclusive background keyboard is well formed but unsupported, hence
// its different error.
TEST_F(DinputTest, CooperativeLevelNeedsOneOfEachPairAndALiveWindow) {
    IDirectInputDevice8A* keyboard = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    struct Case {
        HWND window;
        DWORD flags;
        HRESULT expected;
    };
    const Case cases[] = {
        {window, DISCL_EXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY, DI_OK},
        {window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, DI_OK},
        {window, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, DIERR_INVALIDPARAM},
        {window, DISCL_FOREGROUND, DIERR_INVALIDPARAM},
        {window, DISCL_NONEXCLUSIVE, DIERR_INVALIDPARAM},
        {nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, DIERR_INVALIDPARAM},
        {window, DISCL_EXCLUSIVE | DISCL_BACKGROUND, DIERR_UNSUPPORTED},
    };
    // The keyboard is never acquired here, so the level can be set again for each case. The flags
    // are printed to tell the failing case.
    for (const Case& c : cases) EXPECT_EQ(keyboard->SetCooperativeLevel(c.window, c.flags), c.expected) << c.flags;
    keyboard->Release();
}

// Follows one device through its whole life: no format, not acquired, acquired, lost and acquired
// again. Each step relies on the state left by the one before.
TEST_F(DinputTest, ForegroundKeyboardIsLostWithTheFocusAndAcquiredAgainAfter) {
    IDirectInputDevice8A* keyboard = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    EXPECT_EQ(keyboard->Acquire(), DIERR_INVALIDPARAM) << "no data format yet";
    ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    ASSERT_EQ(keyboard->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY), DI_OK);

    // The array is indexed by DIK code, and a key that is down has its high bit set, 0x80. Its 256
    // bytes are the exact size of the keyboard format, which is why a size of 100 is refused
    // below.
    BYTE keys[256];
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DIERR_NOTACQUIRED);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    // DI_NOEFFECT is a success code: the device was already acquired and stays so. The data
    // format, in contrast, cannot be replaced until the device is unacquired.
    EXPECT_EQ(keyboard->Acquire(), DI_NOEFFECT);
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
    // A keyboard needs no polling, so Poll succeeds without doing anything while the device is
    // acquired.
    EXPECT_EQ(keyboard->Poll(), DI_NOEFFECT);

    PLATFORM_hostKey(DIK_SPACE, 1);
    // The right Alt key has its own code, so the left one must stay up.
    PLATFORM_hostKey(DIK_RMENU, 1);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[DIK_SPACE], 0x80);
    EXPECT_EQ(keys[DIK_RMENU], 0x80);
    EXPECT_EQ(keys[DIK_LMENU], 0);
    EXPECT_EQ(keyboard->GetDeviceState(100, keys), DIERR_INVALIDPARAM);

    // The first call after the focus goes reports the lost input, and from then on the device is
    // simply not acquired. Swapping these two checks would change both results.
    PLATFORM_hostFocus(window, 0);
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DIERR_INPUTLOST);
    EXPECT_EQ(keyboard->Poll(), DIERR_NOTACQUIRED);
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO) << "the window is not in the foreground";
    PLATFORM_hostFocus(window, 1);
    // Getting the focus back does not restore the acquisition; the program has to call Acquire
    // itself.
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    keyboard->Release();
}

TEST_F(DinputTest, BackgroundDeviceKeepsItsInputWithoutTheFocus) {
    IDirectInputDevice8A* keyboard = create(GUID_SysKeyboard, &c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    // The focus is taken away before Acquire, the case in which a foreground device is refused, so
    // both the acquisition and the key read must work without it.
    PLATFORM_hostFocus(window, 0);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    PLATFORM_hostKey(DIK_Z, 1);
    BYTE keys[256];
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[DIK_Z], 0x80);
    keyboard->Release();
}

// The keyboard's state is read once a frame: a key that went down since the last read reads as
// down in the next one even when it is up again by then (a tap between two frames), and as what
// it is after that. Two keyboards each see the tap once; a tap before the device was acquired is
// not seen.
TEST_F(DinputTest, AKeyTappedBetweenTwoReadsReadsAsDownInTheNextRead) {
    IDirectInputDevice8A* keyboard = create(GUID_SysKeyboard, &c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    // This keyboard is acquired together with the first but left unread until after the rows, to
    // show that a read on one device does not use up the other's presses.
    IDirectInputDevice8A* second = create(GUID_SysKeyboard, &c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    // The key goes down and up before either device is acquired, so neither may report it.
    PLATFORM_hostKey(DIK_Q, 1);
    PLATFORM_hostKey(DIK_Q, 0);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    ASSERT_EQ(second->Acquire(), DI_OK);
    BYTE keys[256];
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[DIK_Q], 0) << "tapped before the device was acquired";

    struct Row {
        const char* what;
        std::vector<int> downs;  // the key's changes between the reads: 1 down, 0 up
        BYTE first, second;      // DIK_RETURN in the next read and in the one after it
    };
    // The rows run in order on one key, each starting from the state the last one left. The
    // release row follows the held row, whose press was already read, so it gives 0 at once; the
    // last row leaves the key down.
    const Row rows[] = {
        {"a tap between two reads", {1, 0}, 0x80, 0},
        {"two taps", {1, 0, 1, 0}, 0x80, 0},
        {"pressed and held", {1}, 0x80, 0x80},
        {"released after the last read", {0}, 0, 0},
        {"nothing", {}, 0, 0},
        {"pressed, released and pressed again", {1, 0, 1}, 0x80, 0x80},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (int down : row.downs) PLATFORM_hostKey(DIK_RETURN, down);
        ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
        EXPECT_EQ(keys[DIK_RETURN], row.first);
        EXPECT_EQ(keys[DIK_SPACE], 0) << "only the key tapped";
        // The second read, with no change in between, gives the key's real state: 0 after a tap,
        // 0x80 while it is held.
        ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
        EXPECT_EQ(keys[DIK_RETURN], row.second);
    }
    ASSERT_EQ(second->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[DIK_RETURN], 0x80) << "the other keyboard still holds its own tap";
    ASSERT_EQ(second->GetDeviceState(sizeof(keys), keys), DI_OK);
    // The key is still physically down from the last row, so this read cannot tell a remembered
    // press from a held key; 0x80 is right for both.
    EXPECT_EQ(keys[DIK_RETURN], 0x80) << "held since the last row";
    // Lets the key go, so that it is not left held when the test ends.
    PLATFORM_hostKey(DIK_RETURN, 0);
    keyboard->Release();
    second->Release();
}

TEST_F(DinputTest, MouseRecordsComeInOrderWithOffsetsAndRelativeData) {
    IDirectInputDevice8A* mouse = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
    DIDEVICEOBJECTDATA records[8];
    DWORD count = 8;
    ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
    ASSERT_EQ(mouse->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    // No buffer size has been set, and a device without a buffer has no records to give, even when
    // it is acquired.
    EXPECT_EQ(mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0), DIERR_NOTBUFFERED);
    // The buffer size is set on an unacquired device, so the mouse is let go first and acquired
    // again afterwards.
    mouse->Unacquire();
    setBufferSize(mouse, 64);
    // The 3 must not turn up later: the X record and the state below both say 5, not 8.
    PLATFORM_hostMouseMotion(3, 0, nullptr);  // not acquired: no record
    ASSERT_EQ(mouse->Acquire(), DI_OK);

    // One motion on both axes makes two records, X before Y, so these four calls give the five
    // records expected below.
    PLATFORM_hostMouseMotion(5, -2, nullptr);
    PLATFORM_hostMouseButton(1, 1);
    PLATFORM_hostMouseWheel(-120);
    PLATFORM_hostMouseButton(1, 0);
    // The count goes in as the room in the array and comes back as the number of records returned,
    // so it is set again before each read.
    count = 8;
    ASSERT_EQ(mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0), DI_OK);
    ASSERT_EQ(count, 5u);
    const DWORD offsets[] = {DIMOFS_X, DIMOFS_Y, DIMOFS_BUTTON1, DIMOFS_Z, DIMOFS_BUTTON1};
    // Motion and wheel data are signed amounts stored in an unsigned field, hence the casts when
    // comparing. For a button, 0x80 is down and 0 is up.
    const LONG data[] = {5, -2, 0x80, -120, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(records[i].dwOfs, offsets[i]) << i;
        EXPECT_EQ(static_cast<LONG>(records[i].dwData), data[i]) << i;
        if (i) {
            // The sequence numbers must rise strictly, even between the X and Y records of a
            // single motion.
            EXPECT_GT(records[i].dwSequence, records[i - 1].dwSequence);
        }
    }
    count = 8;
    // The read before removed its records. An empty buffer is not an error: the call succeeds with
    // a count of 0.
    EXPECT_EQ(mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0), DI_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(mouse->GetDeviceData(20, records, &count, 0), DIERR_INVALIDPARAM);

    // The state keeps its own sums apart from the buffer, so the motion is still there after the
    // records were taken, and only reading the state clears it.
    DIMOUSESTATE state;
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, 5);
    EXPECT_EQ(state.lY, -2);
    EXPECT_EQ(state.lZ, -120);
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, 0) << "motion is counted from the last read";
    mouse->Release();
}

TEST_F(DinputTest, FullMouseBufferLosesTheNewestRecordsAndSaysSo) {
    IDirectInputDevice8A* mouse = create(GUID_SysMouse, &c_dfDIMouse, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    setBufferSize(mouse, 3);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    // Each turn has its own value, so the data shows which records were kept: 1, 2 and 3 fill the
    // buffer, while 4 and 5 are dropped. Wheel turns are not merged as motions are.
    for (int i = 1; i <= 5; ++i) PLATFORM_hostMouseWheel(i);
    DIDEVICEOBJECTDATA records[8];
    DWORD count = 8;
    // Peeking returns the records without removing them and leaves the overflow to be reported
    // again by the next read.
    ASSERT_EQ(mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, DIGDD_PEEK), DI_BUFFEROVERFLOW);
    EXPECT_EQ(count, 3u);
    // Room for two of the three records: the oldest come out first. This removing read also clears
    // the overflow, so the last one returns a plain DI_OK with the record left over.
    count = 2;
    ASSERT_EQ(mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0), DI_BUFFEROVERFLOW);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(records[0].dwData, 1u);
    EXPECT_EQ(records[1].dwData, 2u);
    count = 8;
    ASSERT_EQ(mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0), DI_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(records[0].dwData, 3u);
    mouse->Release();
}

// A pointer swept across the window between two reads makes hundreds of motions: they grow one
// record per axis until a button or wheel record comes, so the click that ends the sweep keeps
// its place in a small buffer.
TEST_F(DinputTest, MotionBetweenOtherMouseRecordsIsOneRecordPerAxis) {
    IDirectInputDevice8A* mouse = create(GUID_SysMouse, &c_dfDIMouse, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    setBufferSize(mouse, 8);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    // 200 steps of 2 add up to 400 on X. Every odd step moves Y by -1, so 100 of them add up to
    // -100.
    for (int i = 0; i < 200; ++i) PLATFORM_hostMouseMotion(2, i % 2 ? -1 : 0, nullptr);
    PLATFORM_hostMouseButton(0, 1);
    // The button ended the first pair of records, so these motions start new ones. The first has
    // no X part, so Y comes before X this time, with 3 + 1 = 4 on Y and 1 on X.
    PLATFORM_hostMouseMotion(0, 3, nullptr);
    PLATFORM_hostMouseMotion(1, 1, nullptr);
    PLATFORM_hostMouseButton(0, 0);
    DIDEVICEOBJECTDATA records[8];
    DWORD count = 8;
    ASSERT_EQ(mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0), DI_OK);
    const DWORD offsets[] = {DIMOFS_X, DIMOFS_Y, DIMOFS_BUTTON0, DIMOFS_Y, DIMOFS_X, DIMOFS_BUTTON0};
    const LONG data[] = {400, -100, 0x80, 4, 1, 0};
    ASSERT_EQ(count, 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(records[i].dwOfs, offsets[i]) << i;
        EXPECT_EQ(static_cast<LONG>(records[i].dwData), data[i]) << i;
    }
    mouse->Release();
}

TEST_F(DinputTest, AbsoluteAxisModeReportsPositions) {
    IDirectInputDevice8A* mouse = create(GUID_SysMouse, &c_dfDIMouse, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    DIPROPDWORD mode{};
    // DIPH_DEVICE with object 0 sets the mode for the whole device rather than one axis. It is set
    // before Acquire, like the buffer size.
    mode.diph = DIPROPHEADER{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
    mode.dwData = DIPROPAXISMODE_ABS;
    ASSERT_EQ(mouse->SetProperty(DIPROP_AXISMODE, &mode.diph), DI_OK);
    setBufferSize(mouse, 8);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    PLATFORM_hostMouseMotion(4, 0, nullptr);
    // The position goes from 0 to 4 and then to 10. The pending record is brought up to the new
    // position, so one record holds 10 rather than the last step of 6.
    PLATFORM_hostMouseMotion(6, 0, nullptr);
    DIDEVICEOBJECTDATA records[4];
    DWORD count = 4;
    ASSERT_EQ(mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0), DI_OK);
    ASSERT_EQ(count, 1u) << "one record of the axis, at its last position";
    EXPECT_EQ(records[0].dwData, 10u);
    DIMOUSESTATE state;
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, 10);
    mouse->Release();
}

// Motion summed past the ends of a LONG stops there, in the state read, in the growing record
// and in absolute mode's position (never cleared, so a mouse turned one way for a long session
// reaches it too): it never wraps round to the other side.
TEST_F(DinputTest, MotionSummedPastTheEndsOfALongStopsThere) {
    constexpr LONG kMost = 2147483647;
    // Written as a subtraction because 2147483648 does not fit in a LONG, so the smallest value
    // cannot be had by negating a literal.
    constexpr LONG kLeast = -2147483647 - 1;
    IDirectInputDevice8A* relative = create(GUID_SysMouse, &c_dfDIMouse, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    // Both devices receive the same motions and differ only in axis mode, so each row checks the
    // sums that restart and the position that carries on.
    IDirectInputDevice8A* absolute = create(GUID_SysMouse, &c_dfDIMouse, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    DIPROPDWORD mode{};
    mode.diph = DIPROPHEADER{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
    mode.dwData = DIPROPAXISMODE_ABS;
    ASSERT_EQ(absolute->SetProperty(DIPROP_AXISMODE, &mode.diph), DI_OK);
    setBufferSize(relative, 8);
    setBufferSize(absolute, 8);
    ASSERT_EQ(relative->Acquire(), DI_OK);
    ASSERT_EQ(absolute->Acquire(), DI_OK);
    // The relative values cover one row alone, since they are read and cleared at its end. The
    // absolute X is the running position over all rows so far.
    struct Row {
        const char* what;
        int dx, dy, wheel;
        int times;
        LONG x, y, z;  // the relative state and record, and the absolute position, after the motions
        LONG absoluteX;
    };
    // 5000 steps of 1000000 make 5000000000, past the top. Three steps of -2000000000 then take
    // the position from the top past the bottom. The small step counts from the end it stopped at,
    // giving the lowest value plus 5. 70000 turns of 32767 make 2293690000, again past the top.
    const Row rows[] = {
        {"a script's 5000 motions on one frame", 1000000, 1000000, 0, 5000, kMost, kMost, 0, kMost},
        {"back the other way", -2000000000, -1, 0, 3, kLeast, -3, 0, kLeast},
        {"then a small step right", 5, 0, 0, 1, 5, 0, 0, kLeast + 5},
        {"the wheel turned on and on", 0, 0, 32767, 70000, 0, 0, kMost, kLeast + 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (int i = 0; i < row.times; ++i) {
            PLATFORM_hostMouseMotion(row.dx, row.dy, nullptr);
            if (row.wheel) PLATFORM_hostMouseWheel(row.wheel);
        }
        DIDEVICEOBJECTDATA records[8];
        DWORD count = 8;
        // The wheel's records fill the small buffer (and say so): only the first two are read.
        ASSERT_TRUE(SUCCEEDED(relative->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, DIGDD_PEEK)));
        // The offset is checked first because an axis that did not move has no record: the small
        // step right gives X alone, and the wheel row gives neither.
        for (DWORD i = 0; i < count && i < 2; ++i) {
            if (records[i].dwOfs == DIMOFS_X) {
                EXPECT_EQ(static_cast<LONG>(records[i].dwData), row.x);
            }
            if (records[i].dwOfs == DIMOFS_Y) {
                EXPECT_EQ(static_cast<LONG>(records[i].dwData), row.y);
            }
        }
        // With no array the records are thrown away. The count still holds what the peek returned,
        // so all of them go and the next row starts with an empty buffer.
        relative->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &count, 0);
        DIMOUSESTATE state;
        // This read also sets the relative sums back to 0, which the next row's expected values
        // depend on.
        ASSERT_EQ(relative->GetDeviceState(sizeof(state), &state), DI_OK);
        EXPECT_EQ(state.lX, row.x);
        EXPECT_EQ(state.lY, row.y);
        EXPECT_EQ(state.lZ, row.z);
        ASSERT_EQ(absolute->GetDeviceState(sizeof(state), &state), DI_OK);
        EXPECT_EQ(state.lX, row.absoluteX);
        // The count is set to the full buffer size again so that the absolute mouse's records are
        // thrown away as well.
        count = 8;
        absolute->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &count, 0);
    }
    relative->Release();
    absolute->Release();
}

TEST_F(DinputTest, InjectedFaultsFailTheChosenCallsAndCallsAreCounted) {
    // Removes faults set earlier, so that only the one planted next can affect these calls.
    PLATFORM_clearDinputFaults();
    // The last argument is the number of calls to fail: the first SetDataFormat gets E_FAIL and
    // the second goes through.
    PLATFORM_failDinputCall(PLATFORM_DI_SET_DATA_FORMAT, E_FAIL, 1);
    IDirectInputDevice8A* keyboard = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), E_FAIL);
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    // A call failed by injection is counted too: one failed and one successful call make 2.
    EXPECT_EQ(PLATFORM_dinputCallCount(PLATFORM_DI_SET_DATA_FORMAT), 2);
    EXPECT_EQ(PLATFORM_dinputCallCount(PLATFORM_DI_CREATE_DEVICE), 1);
    keyboard->Release();
}

}  // namespace
