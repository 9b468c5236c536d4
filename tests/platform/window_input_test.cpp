// Host input as window messages: keys and characters, key states, the mouse and
// the cursor, activation, size and close requests (headless back end).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dinput/dinput.h"
#include "platform/window/cursor.h"
#include "platform/window/key_state.h"
#include "window_test_support.h"

using namespace window_test;
using ::testing::ElementsAre;

namespace {

// Gives every test a shown, active window whose client area starts at screen (200, 100), with an
// empty queue and an empty log. Tests feed in host events, then look at queued messages through
// drain or pump and at messages sent straight to the procedure through seen.
class WindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PLATFORM_selectBackend(PLATFORM_BACKEND_HEADLESS));
        window = makeWindow(200, 100, 640, 480);
        ShowWindow(window, SW_SHOW);
        // Creating and showing the window produces messages of its own; both the queue and the log
        // are cleared so that tests can compare exact lists.
        drain();
        seen().clear();
    }
    void TearDown() override { PLATFORM_shutdownBackend(); }

    // Takes and translates every queued message; returns them in the order taken.
    std::vector<MSG> pump() {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            out.push_back(m);
            // Translating before the next take puts the character message ahead of the key
            // messages still waiting. The loop then takes it too, so the result holds keys and
            // characters together.
            TranslateMessage(&m);
        }
        return out;
    }

    std::vector<WPARAM> charactersOf(const std::vector<MSG>& list) {
        std::vector<WPARAM> out;
        for (const MSG& m : list) {
            // With Alt down a key gives WM_SYSCHAR instead of WM_CHAR, so both count as typed
            // characters.
            if (m.message == WM_CHAR || m.message == WM_SYSCHAR) out.push_back(m.wParam);
        }
        return out;
    }

    HWND window = nullptr;
};

// Five host events give four messages, since the second release is dropped. In lParam the low word
// is the repeat count and the scan code starts at bit 16: DIK_A is 0x1E, so the first press gives
// 0x001E0001.
TEST_F(WindowInput, KeyMessagesCarryScanCodeRepeatAndTransitionBits) {
    PLATFORM_hostKey(DIK_A, 1);
    PLATFORM_hostKey(DIK_A, 1);  // auto-repeat
    PLATFORM_hostKey(DIK_A, 0);
    PLATFORM_hostKey(DIK_A, 0);  // a second release of a key that is up says nothing
    PLATFORM_hostKey(DIK_RCONTROL, 1);
    const auto got = drain();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].message, WM_KEYDOWN);
    EXPECT_EQ(got[0].wParam, static_cast<WPARAM>('A'));
    EXPECT_EQ(got[0].lParam, 1 | (DIK_A << 16));
    EXPECT_EQ(got[1].lParam, 1 | (DIK_A << 16) | KF_REPEAT_BIT);
    EXPECT_EQ(got[2].message, WM_KEYUP);
    // A release always has the previous-state bit set as well, because the key was down before it.
    EXPECT_EQ(got[2].lParam, 1 | (DIK_A << 16) | KF_REPEAT_BIT | KF_UP_BIT);
    EXPECT_EQ(got[3].wParam, static_cast<WPARAM>(VK_CONTROL));
    // DIK_RCONTROL is 0x9D; without its top bit it is 0x1D, the scan code of the left Control key.
    // The extended bit is what tells the two apart, as wParam is VK_CONTROL and names no side.
    EXPECT_EQ(got[3].lParam, 1 | ((DIK_RCONTROL & 0x7F) << 16) | KF_EXTENDED_BIT);
    EXPECT_EQ(got[0].hwnd, window);
}

TEST_F(WindowInput, TranslatedCharactersFollowTheUnitedKingdomLayout) {
    // The held keys go down before the key and come up after it. 0xA3 is the pound sign, and
    // Ctrl+C gives 3 because C is the third letter.
    struct Case {
        std::vector<int> held;
        int key;
        WPARAM character;
    };
    const Case cases[] = {
        {{}, DIK_A, 'a'},
        {{DIK_LSHIFT}, DIK_A, 'A'},
        {{DIK_RSHIFT}, DIK_3, 0xA3},
        {{}, DIK_BACKSLASH, '#'},
        {{DIK_LSHIFT}, DIK_APOSTROPHE, '@'},
        {{}, DIK_OEM_102, '\\'},
        {{DIK_LCONTROL}, DIK_C, 3},
        {{}, DIK_NUMPAD7, '7'},
        {{}, DIK_RETURN, 13},
    };
    // By the time pump runs, the host has already released every key. The right character
    // therefore depends on the shift state as of the message being translated, not on the state of
    // the keyboard now.
    for (const Case& c : cases) {
        for (int k : c.held) PLATFORM_hostKey(k, 1);
        PLATFORM_hostKey(c.key, 1);
        PLATFORM_hostKey(c.key, 0);
        for (int k : c.held) PLATFORM_hostKey(k, 0);
        EXPECT_THAT(charactersOf(pump()), ElementsAre(c.character)) << "key " << c.key;
    }
    PLATFORM_hostKey(DIK_F1, 1);
    PLATFORM_hostKey(DIK_LCONTROL, 1);
    PLATFORM_hostKey(DIK_1, 1);
    EXPECT_TRUE(charactersOf(pump()).empty()) << "F1 and Ctrl+1 type nothing";
}

// Caps Lock turns q into Q, leaves 1 alone, and together with Shift gives a small w, as the two
// cancel out for letters.
TEST_F(WindowInput, CapsLockTogglesTheCaseOfLettersOnly) {
    PLATFORM_hostKey(DIK_CAPITAL, 1);
    PLATFORM_hostKey(DIK_CAPITAL, 0);
    PLATFORM_hostKey(DIK_Q, 1);
    PLATFORM_hostKey(DIK_1, 1);
    PLATFORM_hostKey(DIK_LSHIFT, 1);
    PLATFORM_hostKey(DIK_W, 1);
    EXPECT_THAT(charactersOf(pump()), ElementsAre('Q', '1', 'w'));
    // The low bit of GetKeyState is the toggle, which outlasts the release of the key; the high
    // bit would say that it is down.
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
}

TEST_F(WindowInput, CharacterComesBeforeTheNextKeyMessage) {
    PLATFORM_hostKey(DIK_B, 1);
    PLATFORM_hostKey(DIK_B, 0);
    std::vector<UINT> order;
    // Both key messages were queued before the first was translated, so WM_CHAR has to be placed
    // ahead of the waiting WM_KEYUP rather than at the end.
    for (const MSG& m : pump()) order.push_back(m.message);
    EXPECT_THAT(order, ElementsAre(WM_KEYDOWN, WM_CHAR, WM_KEYUP));
}

// Two views of the keyboard are kept apart: GetAsyncKeyState changes with the host event,
// GetKeyState only once the key's message has been taken from the queue. 0x8000 is the bit for a
// key that is down.
TEST_F(WindowInput, AltMakesSystemKeysAndKeyStateFollowsTakenMessages) {
    PLATFORM_hostKey(DIK_LMENU, 1);
    PLATFORM_hostKey(DIK_X, 1);
    EXPECT_EQ(GetAsyncKeyState(VK_MENU) & 0x8000, 0x8000) << "the host state is current";
    EXPECT_EQ(GetKeyState(VK_MENU) & 0x8000, 0) << "no key message taken yet";
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_SYSKEYDOWN);
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(VK_MENU));
    EXPECT_EQ(GetKeyState(VK_MENU) & 0x8000, 0x8000);
    // The left key sets both the general code and its own, while the right one stays up.
    EXPECT_EQ(GetKeyState(VK_LMENU) & 0x8000, 0x8000);
    EXPECT_EQ(GetKeyState(VK_RMENU) & 0x8000, 0);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_SYSKEYDOWN);
    EXPECT_NE(m.lParam & KF_ALTDOWN_BIT, 0);
    PLATFORM_hostKey(DIK_LMENU, 0);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_SYSKEYUP);
    // Taking the release message is what clears the state here, just as taking the press set it.
    EXPECT_EQ(GetKeyState(VK_MENU) & 0x8000, 0);
}

TEST_F(WindowInput, MouseMessagesUseClientCoordinatesAndTheCursorStaysOnScreen) {
    SetCursorPos(210, 120);
    // Moving the cursor may queue a message of its own, so the queue is emptied before the events
    // under test.
    drain();
    PLATFORM_hostMouseMotion(5, -3, nullptr);
    PLATFORM_hostKey(DIK_LSHIFT, 1);
    PLATFORM_hostMouseButton(0, 1);
    PLATFORM_hostMouseButton(3, 1);
    PLATFORM_hostMouseWheel(-WHEEL_DELTA);
    std::vector<MSG> got;
    // Shift is pressed only to appear in the button flags, so its key message is left out of the
    // comparison.
    for (const MSG& m : drain()) {
        if (m.message != WM_KEYDOWN) got.push_back(m);
    }
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].message, WM_MOUSEMOVE);
    // The cursor goes from (210, 120) to (215, 117) on the screen; less the client origin of (200,
    // 100) that is (15, 17).
    EXPECT_EQ(got[0].lParam, MAKELPARAM(15, 17));
    EXPECT_EQ(got[1].message, WM_LBUTTONDOWN);
    EXPECT_EQ(got[1].wParam, MK_LBUTTON | MK_SHIFT);
    EXPECT_EQ(got[2].message, WM_XBUTTONDOWN);
    EXPECT_EQ(HIWORD(got[2].wParam), XBUTTON1);
    EXPECT_EQ(got[3].message, WM_MOUSEWHEEL);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[3].wParam), -WHEEL_DELTA);
    EXPECT_EQ(got[3].lParam, MAKELPARAM(215, 117)) << "the wheel reports screen coordinates";

    // Far more than the screen in both directions: the cursor stops at the left edge and on the
    // last row, which is the height less 1.
    PLATFORM_hostMouseMotion(-100000, 100000, nullptr);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, GetSystemMetrics(SM_CYSCREEN) - 1);
    EXPECT_TRUE(drain().empty()) << "the cursor left the client area";

    // Capture brings mouse messages to the window even when the cursor is outside it. The cursor
    // moves from x 0 to 1, which is -199 in client terms, so the coordinate must be read as a
    // signed number.
    SetCapture(window);
    PLATFORM_hostMouseMotion(1, -1, nullptr);
    const auto captured = drain();
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(captured[0].lParam), 1 - 200);
}

TEST_F(WindowInput, ClipRectangleConfinesTheCursor) {
    const RECT clip{300, 200, 400, 260};
    ClipCursor(&clip);
    POINT p;
    GetCursorPos(&p);
    // Setting the clip moves the cursor inside at once. Right and bottom are outside the
    // rectangle, so the largest position is 399, 259, while left and top belong to it.
    EXPECT_EQ(p.x, 399);
    EXPECT_EQ(p.y, 259);
    SetCursorPos(0, 0);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 300);
    EXPECT_EQ(p.y, 200);
    ClipCursor(nullptr);
    SetCursorPos(0, 0);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 0);
    // ShowCursor keeps a count that starts at 0 and answers the new value; the second call brings
    // it back to 0.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
}

TEST_F(WindowInput, AnExclusiveMouseDeviceSilencesMouseMessages) {
    IDirectInput8A* input = nullptr;
    ASSERT_EQ(DirectInput8Create(reinterpret_cast<HINSTANCE>(window), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                 reinterpret_cast<void**>(&input), nullptr),
              DI_OK);
    IDirectInputDevice8A* mouse = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
    // The data format has to be set before Acquire can succeed, and the cooperative level is
    // chosen while the device is not yet acquired.
    mouse->SetDataFormat(&c_dfDIMouse);
    mouse->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    SetCursorPos(300, 200);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    POINT before, after;
    GetCursorPos(&before);
    PLATFORM_hostMouseMotion(10, 10, nullptr);
    PLATFORM_hostMouseButton(1, 1);
    GetCursorPos(&after);
    // While the device holds the mouse exclusively, neither the motion nor the button gives a
    // message, and the cursor stays where it was.
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(after.x, before.x);
    mouse->Unacquire();
    PLATFORM_hostMouseMotion(10, 10, nullptr);
    // Once released, the same motion is an ordinary mouse move again and gives one message.
    EXPECT_EQ(drain().size(), 1u);
    mouse->Release();
    input->Release();
}

// Repeated events are dropped: the second loss of focus and the second 800 by 600 resize add
// nothing to the list. The close request sends WM_CLOSE, whose default handling destroys the
// window, which accounts for the last four messages.
TEST_F(WindowInput, HostWindowEventsAreSentToTheProcedure) {
    PLATFORM_hostFocus(window, 0);
    PLATFORM_hostFocus(window, 0);
    PLATFORM_hostFocus(window, 1);
    PLATFORM_hostResize(window, 800, 600, SIZE_RESTORED);
    PLATFORM_hostResize(window, 800, 600, SIZE_RESTORED);
    PLATFORM_hostResize(window, 0, 0, SIZE_MINIMIZED);
    PLATFORM_hostMove(window, 10, 30);
    PLATFORM_hostCloseRequest(window);
    EXPECT_THAT(messagesOf(seen()),
                ElementsAre(WM_ACTIVATE, WM_KILLFOCUS, WM_ACTIVATE, WM_SETFOCUS, WM_SIZE, WM_SIZE, WM_MOVE, WM_CLOSE,
                            WM_ACTIVATE, WM_KILLFOCUS, WM_DESTROY, WM_NCDESTROY));
    // Entries 0 to 3 come from the two focus changes, so 4 is the resize and 5 the minimise.
    EXPECT_EQ(seen()[4].lParam, MAKELPARAM(800, 600));
    EXPECT_EQ(seen()[5].wParam, SIZE_MINIMIZED);
    EXPECT_TRUE(drain().empty()) << "sent, not queued";
}

TEST_F(WindowInput, InputWithoutAnActiveWindowIsNotQueued) {
    PLATFORM_hostFocus(window, 0);
    drain();
    PLATFORM_hostKey(DIK_A, 1);
    PLATFORM_hostMouseWheel(WHEEL_DELTA);
    EXPECT_TRUE(drain().empty());
    // Messages need an active window, but the host key state is tracked without one.
    EXPECT_EQ(GetAsyncKeyState('A') & 0x8000, 0x8000);
}

}  // namespace
