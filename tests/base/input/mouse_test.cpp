// The mouse: buffered device records as "MOUSE_INPUT", clamping to the client
// area, and the window-message mouse path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/input/input_test_support.h"
#include "base/input/keyboard_device.h"
#include "base/input/mouse.h"
#include "platform/window/cursor.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

using namespace input_test;

namespace {

class Mouse : public InputTest {
protected:
    // The window is shown and the mouse opened and seeded.
    void start() {
        show();
        SetCursorPos(client().left + 100, client().top + 50);
        frame();  // opens the mouse
        frame();  // the first read only takes the cursor
        events().clear();
    }

    static RECT client() {
        RECT r;
        GetClientRect(WINDOW_getHandle(), &r);
        POINT origin{0, 0};
        ClientToScreen(WINDOW_getHandle(), &origin);
        return RECT{origin.x, origin.y, origin.x + r.right, origin.y + r.bottom};
    }
};

TEST_F(Mouse, DeviceRecordsMoveTheCursorInsideTheClientArea) {
    show();
    SetCursorPos(client().left + 100, client().top + 50);
    frame();  // opens the mouse
    frame();  // its first read acquires it and takes the system cursor
    EXPECT_TRUE(named("MOUSE_INPUT").empty());
    PLATFORM_hostMouseMotion(7, 0, nullptr);
    frame();
    ASSERT_EQ(named("MOUSE_INPUT").size(), 1u);
    EXPECT_EQ(named("MOUSE_INPUT")[0].x, 107) << "from the system cursor, in client coordinates";
    EXPECT_EQ(named("MOUSE_INPUT")[0].y, 50);

    events().clear();
    PLATFORM_hostMouseMotion(30, -20, nullptr);
    // The fourth button sends nothing; its record keeps the two motions apart.
    PLATFORM_hostMouseButton(3, 1);
    PLATFORM_hostMouseMotion(-5000, 0, nullptr);
    PLATFORM_hostMouseWheel(-120);
    frame();
    const auto got = named("MOUSE_INPUT");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].code, INPUT_MOTION);
    EXPECT_EQ(got[0].x, 137);
    EXPECT_EQ(got[0].dx, 30);
    EXPECT_EQ(got[1].y, 30);
    EXPECT_EQ(got[1].dy, -20);
    EXPECT_EQ(got[2].x, 0) << "kept inside the client area";
    EXPECT_EQ(got[2].dx, -5000) << "the raw motion";
    EXPECT_EQ(got[3].wheel, -120);
    EXPECT_EQ(got[3].dx, 0);
    int32_t x, y, dx, dy;
    MOUSE_getPosition(&x, &y);
    MOUSE_getDelta(&dx, &dy);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 30);
    EXPECT_EQ(dx, 0) << "a wheel record leaves no motion";

    events().clear();
    PLATFORM_hostMouseMotion(0, 100000, nullptr);
    frame();
    EXPECT_EQ(named("MOUSE_INPUT").at(0).y, SYS_getVideoModeRecord()->requestedHeight);
    frame();
    MOUSE_getDelta(&dx, &dy);
    EXPECT_EQ(dy, 0) << "frame mode 2 clears the motion at each poll";
}

// Motion that fills the device's 32-bit records (a script's millions, summed) keeps the cursor at
// the edge it was pushed to, and the poll's sums stop at the end of their integers: neither wraps
// round to the other side.
TEST_F(Mouse, MotionToTheEndOfItsRecordsKeepsTheCursorAtTheEdgeItWentTo) {
    start();
    PLATFORM_hostMouseMotion(2000000000, -2000000000, nullptr);
    PLATFORM_hostMouseMotion(2000000000, -2000000000, nullptr);
    // The fourth button's record keeps the motions after it in records of their own.
    PLATFORM_hostMouseButton(3, 1);
    PLATFORM_hostMouseMotion(2000000000, -2000000000, nullptr);
    frame();
    RECT r{};
    GetClientRect(WINDOW_getHandle(), &r);
    int32_t x, y;
    MOUSE_getPosition(&x, &y);
    EXPECT_EQ(x, r.right);
    EXPECT_EQ(y, 0);
    int32_t dx, dy, wheel;
    MOUSE_getFrameSums(&dx, &dy, &wheel);
    EXPECT_EQ(dx, INT32_MAX);
    EXPECT_EQ(dy, INT32_MIN);
}

TEST_F(Mouse, ButtonsCompareWithTheStartOfThePoll) {
    start();
    PLATFORM_hostMouseMotion(1, 0, nullptr);
    PLATFORM_hostMouseButton(0, 1);
    PLATFORM_hostMouseButton(0, 0);
    PLATFORM_hostMouseButton(1, 1);
    frame();
    auto got = named("MOUSE_INPUT");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].code, INPUT_LEFT_DOWN) << "a click inside one poll sends only its down";
    EXPECT_EQ(got[2].code, INPUT_RIGHT_DOWN);
    EXPECT_EQ(got[2].x, 101) << "at the input manager's position";
    EXPECT_EQ(MOUSE_isButtonDown(1), 1);
    EXPECT_EQ(MOUSE_isButtonDown(0), 1) << "the short click is down until the next poll";

    events().clear();
    PLATFORM_hostMouseButton(1, 0);
    PLATFORM_hostMouseButton(2, 1);
    frame();
    got = named("MOUSE_INPUT");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, INPUT_LEFT_UP) << "the short click's up comes first in the next poll";
    EXPECT_EQ(got[1].code, INPUT_RIGHT_UP);
    EXPECT_EQ(got[2].code, INPUT_MIDDLE_DOWN);
    EXPECT_EQ(MOUSE_isButtonDown(0), 0);
    EXPECT_EQ(MOUSE_isButtonDown(2), 1);
    INPUT_enableMouse(0);
    EXPECT_EQ(MOUSE_isButtonDown(2), 0) << "a mouse left out of the input mode reports nothing";
}

TEST_F(Mouse, LostMouseIsAcquiredAgainAndReads) {
    start();
    PLATFORM_hostFocus(WINDOW_getHandle(), 0);
    PLATFORM_hostFocus(WINDOW_getHandle(), 1);
    PLATFORM_hostMouseMotion(3, 0, nullptr);  // lost while unacquired
    frame();
    PLATFORM_hostMouseMotion(4, 0, nullptr);
    frame();
    const auto got = named("MOUSE_INPUT");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].dx, 4);
}

TEST_F(Mouse, NoWindowNoDevices) {
    DestroyWindow(WINDOW_getHandle());
    SYS_setWindow(nullptr);
    frame();
    frame();
    EXPECT_FALSE(MOUSE_isOpen());
    PLATFORM_hostMouseMotion(5, 5, nullptr);
    frame();
    EXPECT_TRUE(events().empty());
    WINDOW_ensure();
    frame();
    EXPECT_TRUE(MOUSE_isOpen()) << "the opener kept trying";
}

// Closing the input manager lets go of both devices, even of one the input mode has left out
// since it opened, and a later start opens them afresh.
TEST_F(Mouse, InputCloseReleasesBothDevicesWhateverTheMode) {
    start();
    ASSERT_TRUE(MOUSE_isOpen());
    ASSERT_TRUE(KEYBOARD_isOpen());
    for (int mode : {INPUT_MODE_KEYBOARD | INPUT_MODE_MOUSE, INPUT_MODE_NONE}) {
        SCOPED_TRACE(mode);
        INPUT_setMode(mode);
        INPUT_close();
        EXPECT_FALSE(MOUSE_isOpen());
        EXPECT_FALSE(KEYBOARD_isOpen());
        INPUT_setMode(INPUT_MODE_KEYBOARD | INPUT_MODE_MOUSE);
        INPUT_init();
        frame();
        EXPECT_TRUE(MOUSE_isOpen());
        EXPECT_TRUE(KEYBOARD_isOpen());
    }
}

class WindowMouse : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        INPUT_enableMouse(0);
        pumpEachFrame();
        show();
        frame();
        events().clear();
    }

    LRESULT send(UINT message, WPARAM wParam, int x, int y) {
        return SendMessageA(WINDOW_getHandle(), message, wParam, MAKELPARAM(x, y));
    }
};

TEST_F(WindowMouse, MovesSendMotionFromTheSecondOn) {
    send(WM_MOUSEMOVE, 0, 10, 20);
    EXPECT_TRUE(events().empty());
    send(WM_MOUSEMOVE, MK_SHIFT, 15, 18);
    ASSERT_EQ(events().size(), 1u);
    const Event& e = events()[0];
    EXPECT_EQ(e.code, INPUT_MOTION);
    EXPECT_EQ(e.x, 15);
    EXPECT_EQ(e.dx, 5);
    EXPECT_EQ(e.dy, -2);
    EXPECT_EQ(e.key, 1) << "shift";
    int32_t x, y;
    MOUSE_getPosition(&x, &y);
    EXPECT_EQ(x, 15);

    events().clear();
    send(WM_LBUTTONDOWN, MK_CONTROL, 99, 99);
    send(WM_LBUTTONUP, 0, 99, 99);
    send(WM_RBUTTONDOWN, 0, 99, 99);
    ASSERT_EQ(events().size(), 3u);
    EXPECT_EQ(events()[0].code, INPUT_LEFT_DOWN);
    EXPECT_EQ(events()[0].x, 15) << "at the input manager's position";
    EXPECT_EQ(events()[0].extra, 1u) << "control";
    EXPECT_EQ(events()[1].code, INPUT_LEFT_UP);
    EXPECT_FALSE(events()[1].hasRecord);
    EXPECT_EQ(events()[2].code, INPUT_RIGHT_DOWN);
}

TEST_F(WindowMouse, InactiveWindowAndDeviceModeIgnoreMoves) {
    send(WM_MOUSEMOVE, 0, 1, 1);
    PLATFORM_hostFocus(WINDOW_getHandle(), 0);
    send(WM_MOUSEMOVE, 0, 2, 2);
    EXPECT_TRUE(named("MOUSE_INPUT").empty());
    PLATFORM_hostFocus(WINDOW_getHandle(), 1);
    INPUT_enableMouse(1);
    send(WM_MOUSEMOVE, 0, 3, 3);
    send(WM_LBUTTONDOWN, 0, 3, 3);
    EXPECT_TRUE(named("MOUSE_INPUT").empty());
    send(WM_MBUTTONDOWN, 0, 4, 5);
    ASSERT_EQ(named("MOUSE_INPUT").size(), 1u) << "the middle button goes through in every mode";
    EXPECT_EQ(named("MOUSE_INPUT")[0].y, 5);
}

TEST_F(WindowMouse, WheelMeasuresInClientCoordinates) {
    POINT origin{0, 0};
    ClientToScreen(WINDOW_getHandle(), &origin);
    send(WM_MOUSEMOVE, 0, 40, 30);
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), origin.x + 42, origin.y + 30);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].code, INPUT_WHEEL);
    EXPECT_EQ(events()[0].wheel, -WHEEL_DELTA);
    EXPECT_EQ(events()[0].dx, 2);
    EXPECT_EQ(events()[0].x, 42);
    send(WM_MOUSEMOVE, 0, 43, 30);
    EXPECT_EQ(events().back().dx, 1) << "the wheel left a client position behind";
}

TEST_F(WindowMouse, HostInputReachesTheProcedureThroughThePump) {
    SetCursorPos(0, 0);
    frame();
    events().clear();
    POINT origin{0, 0};
    ClientToScreen(WINDOW_getHandle(), &origin);
    PLATFORM_hostMouseMotion(origin.x + 10, origin.y + 10, nullptr);
    PLATFORM_hostMouseMotion(3, 4, nullptr);
    frame();
    ASSERT_EQ(named("MOUSE_INPUT").size(), 1u);
    EXPECT_EQ(named("MOUSE_INPUT")[0].dx, 3);
    EXPECT_EQ(named("MOUSE_INPUT")[0].dy, 4);
}

// A window of another shape than the picture shows it as large as it fits, centred, with bars
// beside or above it: the pointer is read in the picture's own pixels, and a point over a bar lies
// outside the picture. A window of the picture's shape is the picture: the point is as it comes.
TEST_F(WindowMouse, ThePositionIsReadInThePictureAWindowOfAnotherShapeShows) {
    HWND window = WINDOW_getHandle();
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    const int frameWidth = (outer.right - outer.left) - client.right;
    const int frameHeight = (outer.bottom - outer.top) - client.bottom;
    struct Row {
        int clientWidth, clientHeight;  // the window's
        int pointX, pointY;             // in its client area
        int32_t x, y;                   // in the 320 x 240 picture
    };
    // Tall: the picture drawn 640 x 480 from the 360th row (a point above it is over the bar);
    // wide: drawn 640 x 480 from the 280th column; of its own shape and size: as the client gives it.
    const Row rows[] = {
        {640, 1200, 320, 600, 160, 120}, {640, 1200, 0, 360, 0, 0},   {640, 1200, 100, 100, 50, -130},
        {1200, 480, 600, 240, 160, 120}, {1200, 480, 920, 0, 320, 0}, {320, 240, 17, 33, 17, 33},
    };
    send(WM_MOUSEMOVE, 0, 1, 1);  // the first move only gives the next one its start
    for (const Row& row : rows) {
        MoveWindow(window, outer.left, outer.top, row.clientWidth + frameWidth, row.clientHeight + frameHeight, TRUE);
        SYS_setVideoModePicture(320, 240);
        send(WM_MOUSEMOVE, 0, row.pointX, row.pointY);
        int32_t x = 0, y = 0;
        MOUSE_getPosition(&x, &y);
        EXPECT_EQ(x, row.x) << row.clientWidth << " x " << row.clientHeight << " at " << row.pointX;
        EXPECT_EQ(y, row.y) << row.clientWidth << " x " << row.clientHeight << " at " << row.pointY;
    }
}

}  // namespace
