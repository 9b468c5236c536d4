// Game pads read from the host's controllers: dead zone, hat, button map,
// change masks and their messages, quiet polling, unplugging, vibration and
// the change of owner.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "base/input/input_test_support.h"
#include "base/input/pad.h"

using namespace input_test;

namespace {

// Sets controls on simulated host controllers and checks what the pad code makes of them after a
// frame: the state it keeps and the messages it records. The host holds an axis or button as last
// set, so a control stays pushed over later frames until the test moves it back. Host calls take
// the slot that attaching gave, while the PAD functions and the events go by a pad's place in the
// enumeration, and the two can part once a pad is pulled out. Messages pile up in the shared
// events() list, so a test clears it before the step it wants to look at.
class Pads : public InputTest {
protected:
    // Plugs in a standard pad (before the first frame, so the enumeration finds it) and opens the pads.
    int plugAndOpen() {
        const PLATFORM_PadDescription d = PLATFORM_standardPadDescription("Test pad");
        const int slot = PLATFORM_hostPadAttach(&d);
        show();
        frame();  // the pads are enumerated once the window exists
        frame();
        events().clear();
        return slot;
    }
};

// The scale is 1 / (0.9 - 0.1) = 1.25, which stretches what lies between the two limits over the
// full range. An input of 0.5 gives (0.5 - 0.1) * 1.25 = 0.5, and 1.0 would give 1.125 but is held
// at 1. The sign is kept. The last case, 0.0078125, is 1/128, a single step off centre.
TEST(PadDeadZone, DefaultsGiveZeroUpToTheDeadZoneAndOneFromTheOuterLimit) {
    PAD_STATE s{};
    s.outerLimit[0] = 0.9f;
    s.deadZone[0] = 0.1f;
    s.scale[0] = 1.25f;
    struct Case {
        float in;
        float out;
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.1f, 0.0f}, {-0.1f, 0.0f},  {0.5f, 0.5f},      {-0.5f, -0.5f},
                          {0.9f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {0.0078125f, 0.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(PAD_applyDeadZone(&s, 0, c.in), c.out) << c.in;
}

TEST_F(Pads, RestingSticksReadZeroAndMovedSticksSendTheirMessages) {
    plugAndOpen();
    PLATFORM_hostPadAxis(0, PLATFORM_PAD_X, 32768);
    PLATFORM_hostPadAxis(0, PLATFORM_PAD_Y, 32767);
    frame();
    EXPECT_TRUE(events().empty()) << "32767 and 32768 are the centre after the dead zone";
    EXPECT_EQ(PAD_isActive(0), 0);

    PLATFORM_hostPadAxis(0, PLATFORM_PAD_X, 65535);  // (255 - 128) / 128 = 0.9921875
    PLATFORM_hostPadAxis(0, PLATFORM_PAD_Y, 0);      // -(-1) = 1: up is positive
    // The reading is 16384 / 256 = 64, so (64 - 128) / 128 = -0.5, turned round to 0.5 because up
    // is positive. This axis is the vertical one of stick 1.
    PLATFORM_hostPadAxis(0, PLATFORM_PAD_RZ, 16384);
    frame();
    const auto input = named("PAD_INPUT");
    ASSERT_EQ(input.size(), 2u);
    EXPECT_EQ(input[0].code, INPUT_PAD_STICK);
    EXPECT_EQ(input[0].extra, 0u);
    EXPECT_FLOAT_EQ(input[0].fx, 1.0f);
    EXPECT_FLOAT_EQ(input[0].fy, 1.0f);
    EXPECT_EQ(input[1].extra, 1u);
    EXPECT_FLOAT_EQ(input[1].fx, 0.0f);
    EXPECT_FLOAT_EQ(input[1].fy, (0.5f - 0.1f) * 1.25f);
    // Queued stick messages keep the order the sticks were read in.
    const auto sticks = named("PAD_STICK_INPUT");
    ASSERT_EQ(sticks.size(), 2u);
    EXPECT_EQ(sticks[0].extra, 0u);
    EXPECT_EQ(sticks[1].extra, 1u);
    EXPECT_FLOAT_EQ(sticks[1].fy, 0.5f);
    EXPECT_EQ(PAD_isActive(0), 1);
    EXPECT_EQ(PAD_getButtons(0), 0u) << "sticks drive no directions unless asked";

    events().clear();
    // The axes are not touched again: stick 0 is still held right and up from the frame before, so
    // switching the directions on is enough to make both bits appear.
    PAD_setStickDirections(0, 0, 1);
    frame();
    EXPECT_EQ(PAD_getButtons(0), PAD_RIGHT | PAD_UP);
}

TEST_F(Pads, HatDirections) {
    plugAndOpen();
    struct Case {
        DWORD hat;
        uint32_t buttons;
    };
    // The hat counts hundredths of a degree clockwise from up, so 4500 is 45 degrees and sets two
    // directions, and 0xFFFFFFFF is the hat at rest. The cases run on one pad without a rest
    // between them, so each also proves that the directions of the one before are dropped.
    const Case cases[] = {
        {0, PAD_UP},       {4500, PAD_UP | PAD_RIGHT},   {9000, PAD_RIGHT}, {13500, PAD_RIGHT | PAD_DOWN},
        {18000, PAD_DOWN}, {22500, PAD_DOWN | PAD_LEFT}, {27000, PAD_LEFT}, {31500, PAD_LEFT | PAD_UP},
        {0xFFFFFFFFu, 0}};
    for (const Case& c : cases) {
        PLATFORM_hostPadPov(0, 0, c.hat);
        frame();
        EXPECT_EQ(PAD_getButtons(0), c.buttons) << c.hat;
    }
}

TEST_F(Pads, ButtonsFollowTheMapAndReportPressesThenReleases) {
    plugAndOpen();
    PLATFORM_hostPadButton(0, 0, 1);
    frame();
    EXPECT_EQ(PAD_getButtons(0), 0x0800u);
    EXPECT_EQ(PAD_getPressed(0), 0x0800u);
    EXPECT_FLOAT_EQ(PAD_getAnalogValue(0, 0x0800), 1.0f);
    EXPECT_FLOAT_EQ(PAD_getAnalogValue(0, 0x0100), 0.0f);
    EXPECT_FLOAT_EQ(PAD_getAnalogValue(0, 0), 0.0f) << "an empty mask names no slot";
    frame();
    EXPECT_EQ(PAD_getPressed(0), 0u) << "pressed only in its frame";
    EXPECT_EQ(PAD_getButtons(-1), 0x0800u);

    // Button 0 goes up and button 9 goes down in the same frame. The list was not cleared, so
    // input[0] below is still the first press of 0x0800, and the two changes of this frame follow
    // it.
    PLATFORM_hostPadButton(0, 0, 0);
    PLATFORM_hostPadButton(0, 9, 1);
    frame();
    const auto input = named("PAD_INPUT");
    ASSERT_EQ(input.size(), 3u);
    EXPECT_EQ(input[0].code, INPUT_PAD_PRESSED);
    EXPECT_EQ(input[0].extra, 0x0800u);
    EXPECT_EQ(input[1].code, INPUT_PAD_PRESSED);
    EXPECT_EQ(input[1].extra, 0x0010u);
    EXPECT_EQ(input[2].code, INPUT_PAD_RELEASED);
    EXPECT_EQ(input[2].extra, 0x0800u);
    // The same message carries both masks; only "PAD_INPUT" tells them apart. A frame's press
    // comes before its release, or a tapped button would read as held.
    const auto buttons = named("PAD_BUTTON_INPUT");
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[1].extra, 0x0010u);
    EXPECT_EQ(buttons[2].extra, 0x0800u);
}

const PAD_BUTTON_MAP* sharedBit(int) {
    // A row gives the button, its mask bit and the slot of its analogue value. The provider
    // returns a bare pointer without a length, so the row of zeros has to close the table, and the
    // table is static to outlive the call.
    static const PAD_BUTTON_MAP map[] = {{1, 0x40, 3}, {2, 0x40, 3}, {3, 0x80, 99}, {0, 0, 0}};
    return map;
}

TEST_F(Pads, ASharedMaskBitIsSetByEitherButtonAndMaskedBitsNeverShow) {
    PAD_setButtonMapProvider(sharedBit);
    plugAndOpen();
    PAD_setButtonMapProvider(sharedBit);
    // One of the two buttons is held in each pass. With button 1 down, the row of button 2 comes
    // later and is up, so a row that is up must not clear a bit that an earlier row has set.
    for (int button : {1, 2}) {
        PLATFORM_hostPadButton(0, 1, button == 1);
        PLATFORM_hostPadButton(0, 2, button == 2);
        frame();
        EXPECT_EQ(PAD_getButtons(0), 0x40u) << button;
    }
    // Button 2 is still down from the last pass of the loop, so its 0x40 joins the 0x80 of button
    // 3.
    PLATFORM_hostPadButton(0, 3, 1);
    frame();
    EXPECT_EQ(PAD_getButtons(0), 0xC0u) << "a slot beyond the sixteen values still gives its bit";
    // Bits in this mask are taken out of the result while the button stays down: 0xC0 without 0x40
    // leaves 0x80.
    PAD_getState(0)->masked = 0x40;
    frame();
    EXPECT_EQ(PAD_getButtons(0), 0x80u);
}

TEST_F(Pads, QuietPollingKeepsTheMasksButSendsNothing) {
    plugAndOpen();
    // The flag lives in the summary shared by the pads and silences messages alone. The pressed
    // and released masks and the sticks must go on being worked out, so code that reads the state
    // directly sees no difference.
    PAD_getSummary()->flags |= PAD_QUIET;
    PLATFORM_hostPadButton(0, 1, 1);
    PLATFORM_hostPadAxis(0, PLATFORM_PAD_X, 0);
    frame();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(PAD_getPressed(0), 0x0100u);
    EXPECT_EQ(PAD_getButtons(-1), 0x0100u);
    EXPECT_FLOAT_EQ(PAD_getState(0)->stickX[0], -1.0f);
    PLATFORM_hostPadButton(0, 1, 0);
    frame();
    EXPECT_EQ(PAD_getState(0)->released, 0x0100u);
}

TEST_F(Pads, AnUnpluggedPadReleasesItsButtonsAndKeepsItsSticks) {
    plugAndOpen();
    PLATFORM_hostPadButton(0, 4, 1);
    PLATFORM_hostPadAxis(0, PLATFORM_PAD_X, 0);
    frame();
    events().clear();
    // Nothing pumps window messages in this test, so the pad stays in the list after it is gone.
    // Its buttons read as up, which gives an ordinary release, while the stick keeps its last
    // value of -1 instead of springing back to the centre.
    PLATFORM_hostPadDetach(0);
    frame();
    const auto input = named("PAD_INPUT");
    ASSERT_EQ(input.size(), 1u);
    EXPECT_EQ(input[0].code, INPUT_PAD_RELEASED);
    EXPECT_EQ(input[0].extra, 0x1000u);
    EXPECT_FLOAT_EQ(PAD_getState(0)->stickX[0], -1.0f);
    EXPECT_EQ(PAD_isConnected(0), 1) << "still a device of the enumeration";
}

// Stands in for the normal delivery of pad events and marks what it gets with a prefix. It reads
// the record as a button event without looking at the code, which holds because the test using it
// moves no stick.
void takePad(MSG_MESSAGE* message, int code, void* record) {
    Event e{};
    e.message = std::string("captured ") + message->name;
    e.code = code;
    e.extra = static_cast<INPUT_PAD_BUTTON_EVENT*>(record)->mask;
    events().push_back(e);
}

TEST_F(Pads, CaptureHookTakesThePadEvents) {
    plugAndOpen();
    INPUT_setCapture(INPUT_DEVICE_PAD, takePad);
    PLATFORM_hostPadButton(0, 2, 1);
    frame();
    // A count of one also shows that the ordinary handlers recorded nothing for this press.
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].message, "captured PAD_INPUT");
    EXPECT_EQ(events()[0].extra, 0x0200u);
}

TEST_F(Pads, VibrationPlaysTheConstantForceOfConnectedPads) {
    plugAndOpen();
    EXPECT_EQ(PAD_hasForceFeedback(0), 1);
    EXPECT_EQ(PAD_hasForceFeedback(1), 0);
    PAD_setVibration(-1, 0, 0.7f);
    EXPECT_FLOAT_EQ(PLATFORM_hostPadRumble(0), 1.0f) << "any strength plays the full force";
    PAD_setVibration(0, 1, 0.0f);
    EXPECT_FLOAT_EQ(PLATFORM_hostPadRumble(0), 1.0f) << "only motor 0 acts";
    PAD_setVibration(0, 0, 0.0f);
    EXPECT_FLOAT_EQ(PLATFORM_hostPadRumble(0), 0.0f);
    // The motor is started again so that turning vibration off has something to stop. The later
    // call with full strength then shows that requests are ignored while it is off.
    PAD_setVibration(0, 0, 1.0f);
    PAD_enableVibration(0);
    EXPECT_FLOAT_EQ(PLATFORM_hostPadRumble(0), 0.0f) << "turning vibration off stops the motors";
    PAD_setVibration(0, 0, 1.0f);
    EXPECT_FLOAT_EQ(PLATFORM_hostPadRumble(0), 0.0f);
    frame();
    EXPECT_EQ(PAD_getSummary()->forceFeedback, 0u);
}

TEST_F(Pads, PadsPluggedInOrPulledOutLaterAreFoundAtTheNextFrame) {
    pumpEachFrame();  // the window procedure hears of the host's device changes
    const int first = plugAndOpen();
    EXPECT_EQ(PAD_getDeviceCount(), 1);
    PLATFORM_PadDescription d = PLATFORM_standardPadDescription("Late");
    d.product.Data1 = 77;
    const int late = PLATFORM_hostPadAttach(&d);
    frame();
    frame();
    ASSERT_EQ(PAD_getDeviceCount(), 2);
    EXPECT_STREQ(PAD_getDevice(1)->instance.tszProductName, "Late");
    events().clear();
    // The host is addressed by slot, but the message must name the pad by its place in the list.
    // The stick stays pushed from here on, which is how the pad is recognised after it has moved
    // to place 0.
    PLATFORM_hostPadAxis(late, PLATFORM_PAD_Y, 0);
    frame();
    const auto sticks = named("PAD_STICK_INPUT");
    ASSERT_EQ(sticks.size(), 1u);
    EXPECT_EQ(sticks[0].key, 1) << "the late pad is pad 1";
    EXPECT_FLOAT_EQ(sticks[0].fy, 1.0f);

    // Pulled out: its buttons are released at once, then the pads after it move up and its
    // place rests.
    PLATFORM_hostPadButton(first, 1, 1);
    PLATFORM_hostPadAxis(first, PLATFORM_PAD_X, 0);
    frame();
    events().clear();
    PLATFORM_hostPadDetach(first);
    // The release is sent in this frame under the old numbering, as pad 0. The list closes up only
    // by the next frame, so a listener can still match the release to the press.
    frame();
    const auto input = named("PAD_INPUT");
    EXPECT_TRUE(std::any_of(input.begin(), input.end(), [](const Event& e) {
        return e.code == INPUT_PAD_RELEASED && e.key == 0 && e.extra == 0x0100u;
    })) << "the pulled-out pad's button is released";
    frame();
    EXPECT_EQ(PAD_getDeviceCount(), 1);
    EXPECT_STREQ(PAD_getDevice(0)->instance.tszProductName, "Late");
    EXPECT_FLOAT_EQ(PAD_getState(0)->stickY[0], 1.0f) << "pad 0 is now the late pad, stick still pushed";
    EXPECT_EQ(PAD_isConnected(1), 0);
    EXPECT_FLOAT_EQ(PAD_getState(1)->stickX[0], 0.0f);
}

TEST_F(Pads, AChangeOfOwnerEnumeratesThePadsAgain) {
    plugAndOpen();
    const PLATFORM_PadDescription second = [] {
        PLATFORM_PadDescription d = PLATFORM_standardPadDescription("Second");
        d.product.Data1 = 99;
        return d;
    }();
    PLATFORM_hostPadAttach(&second);
    frame();
    EXPECT_EQ(PAD_getDeviceCount(), 1) << "no window pump here: nothing heard of the new pad";
    // Without an instance the message is refused with 0xFFFFFFFF. With one it enumerates inside
    // the call, so the count is already 2 before another frame runs.
    EXPECT_EQ(MSG_send("DINPUT_CHANGE_OWNER", nullptr, WINDOW_getHandle()), 0xFFFFFFFFu);
    EXPECT_EQ(MSG_send("DINPUT_CHANGE_OWNER", WINDOW_getInstance(), WINDOW_getHandle()), 0u);
    EXPECT_EQ(PAD_getDeviceCount(), 2);
    frame();
    EXPECT_EQ(PAD_isConnected(1), 1);
    EXPECT_STREQ(PAD_getDevice(1)->instance.tszProductName, "Second");
}

TEST_F(Pads, DevicesWaitForTheWindow) {
    // The pad is plugged in the whole time, so the count of 0 comes from the missing window alone.
    const PLATFORM_PadDescription d = PLATFORM_standardPadDescription("Pad");
    PLATFORM_hostPadAttach(&d);
    DestroyWindow(WINDOW_getHandle());
    SYS_setWindow(nullptr);
    frame();
    EXPECT_EQ(PAD_getDeviceCount(), 0);
    WINDOW_ensure();
    frame();
    EXPECT_EQ(PAD_getDeviceCount(), 1);
}

TEST(PadSettings, DeadZoneNeedsRoomBeforeTheOuterLimit) {
    INPUT_reset();
    // An index of -1 stands for all pads, or both sticks. The scale becomes 1 / (0.7 - 0.2) = 2.
    // The two calls after it are refused, one for leaving no room between the limits and one for a
    // negative dead zone, and a refused call leaves the old 0.2 in place.
    EXPECT_EQ(PAD_setDeadZone(-1, -1, 0.2f, 0.7f), 1);
    EXPECT_FLOAT_EQ(PAD_getState(3)->scale[1], 2.0f);
    EXPECT_EQ(PAD_setDeadZone(1, 0, 0.5f, 0.5f), 0);
    EXPECT_EQ(PAD_setDeadZone(1, 0, -0.1f, 0.5f), 0);
    EXPECT_FLOAT_EQ(PAD_getState(1)->deadZone[0], 0.2f);
    // Mask 0x5 has bits 0 and 2, so slot 2 takes the value and slot 1 between them is left alone.
    PAD_setButtonValues(2, 0x5, 7);
    EXPECT_EQ(PAD_getState(2)->buttonValues[2], 7);
    EXPECT_EQ(PAD_getState(2)->buttonValues[1], 0);
    EXPECT_EQ(INPUT_bitIndex(0), 0);
    EXPECT_EQ(INPUT_bitIndex(1), 0);
    // With several bits set the highest one counts: 0x90 is bits 4 and 7. An empty mask gives 0
    // just as mask 1 does, so a caller that must tell them apart has to test for zero first.
    EXPECT_EQ(INPUT_bitIndex(0x90), 7);
}

}  // namespace
