// The DirectInput object and a shown, active window, for the device tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_faults.h"
#include "window_test_support.h"

namespace dinput_test {

// Gives a test a live DirectInput object and a shown window to attach devices to.
class DinputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend comes first because the window is made on it and the devices later attach to
        // that window.
        ASSERT_TRUE(PLATFORM_selectBackend(PLATFORM_BACKEND_HEADLESS));
        window = window_test::makeWindow(100, 100, 320, 240);
        ShowWindow(window, SW_SHOW);
        ASSERT_EQ(DirectInput8Create(instance(), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                     reinterpret_cast<void**>(&input), nullptr),
                  DI_OK);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, so input may still be null here.
        if (input) input->Release();
        PLATFORM_shutdownBackend();
    }

    static HINSTANCE instance() {
        // The address of a static serves as a non-null handle that stays the same for the whole
        // run.
        static char tag;
        return reinterpret_cast<HINSTANCE>(&tag);
    }

    // Returns null if creation fails. A failed format or level is reported, yet the device is
    // still returned.
    IDirectInputDevice8A* create(const GUID& guid, const DIDATAFORMAT* format, DWORD level) {
        IDirectInputDevice8A* device = nullptr;
        EXPECT_EQ(input->CreateDevice(guid, &device, nullptr), DI_OK);
        if (!device) return nullptr;
        EXPECT_EQ(device->SetDataFormat(format), DI_OK);
        EXPECT_EQ(device->SetCooperativeLevel(window, level), DI_OK);
        return device;
    }

    static void setBufferSize(IDirectInputDevice8A* device, DWORD size) {
        DIPROPDWORD p{};
        p.diph.dwSize = sizeof(p);
        p.diph.dwHeaderSize = sizeof(DIPROPHEADER);
        p.diph.dwHow = DIPH_DEVICE;
        p.dwData = size;
        // A failed ASSERT leaves this helper, not the calling test.
        ASSERT_EQ(device->SetProperty(DIPROP_BUFFERSIZE, &p.diph), DI_OK);
    }

    HWND window = nullptr;
    IDirectInput8A* input = nullptr;
};

}  // namespace dinput_test
