// Input scripts: checking, and playing frame by frame into devices and windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/command_line.h"
#include "platform/dinput/dinput.h"
#include "platform/window/backend_ops.h"
#include "platform/window/cursor.h"
#include "platform/window/input_script.h"
#include "window_test_support.h"

using namespace window_test;

namespace {

// Checks that input scripts, lines of a frame number, an event and its arguments, are either
// refused with the number of the faulty line or played as frames begin. The playing tests set a
// script, then call PLATFORM_beginFrame() once per frame, the first call beginning frame 0, and
// look for the effects in DirectInput state, the cursor, the message queue or the window
// procedure's record. The calls take no handle, so the back end, the script and its clock are
// shared by the whole process; the fixture therefore starts the headless back end before each test
// and shuts it down after. Tests that count messages first discard those caused by creating and
// showing the window.
class InputScript : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(PLATFORM_selectBackend(PLATFORM_BACKEND_HEADLESS)); }
    void TearDown() override { PLATFORM_shutdownBackend(); }

    // Expects the script to be refused and returns the message for it. The buffer starts as an
    // empty string, so a refusal that wrote no message would fail the caller's comparison instead
    // of reading stray bytes.
    std::string problemOf(const char* text) {
        char error[256] = "";
        EXPECT_EQ(PLATFORM_setInputScript(text, std::strlen(text), error, sizeof(error)), 0) << text;
        return error;
    }
};

TEST_F(InputScript, FaultsNameTheirLine) {
    struct Case {
        const char* text;
        const char* problem;
    };
    const Case cases[] = {
        {"0 key_down DIK_NOPE\n", "line 1: unknown key 'DIK_NOPE'"},
        {"# fine\n\n3 key_down space\n2 key_up space\n", "line 4: frame 2 comes after frame 3"},
        {"x key_down a\n", "line 1: bad frame 'x'"},
        {"-1 key_down a\n", "line 1: bad frame '-1'"},
        {"1 jump\n", "line 1: unknown event 'jump'"},
        {"1\n", "line 1: a frame and an event are needed"},
        {"1 mouse_move 3\n", "line 1: 'mouse_move' takes DX DY"},
        {"1 mouse_at 3\n", "line 1: 'mouse_at' takes X Y"},
        {"1 mouse_at 3 y\n", "line 1: bad position in 'mouse_at'"},
        {"1 mouse_wheel 40000\n", "line 1: bad delta in 'mouse_wheel'"},
        {"1 pad_axis 0 w 10\n", "line 1: unknown axis 'w'"},
        {"1 pad_axis 0 x 70000\n", "line 1: bad value in 'pad_axis'"},
        {"1 pad_button 8 0 1\n", "line 1: bad pad in 'pad_button'"},
        {"1 pad_pov 0 36000\n", "line 1: bad value in 'pad_pov'"},
        {"1 mouse_down thumb\n", "line 1: unknown button 'thumb'"},
        {"1 close now\n", "line 1: 'close' takes nothing"},
        // No window larger than the largest picture the game draws (7680 x 4320).
        {"1 resize 7681 4320\n", "line 1: bad size in 'resize'"},
        {"1 resize 32767 32767\n", "line 1: bad size in 'resize'"},
        {"1 maximize 7680 4321\n", "line 1: bad size in 'maximize'"},
        {"1 resize 0 300\n", "line 1: bad size in 'resize'"},
        // Numbers are decimal, as the command line's: a leading 0 is no octal, 0x no hex.
        {"0x1 key_down a\n", "line 1: bad frame '0x1'"},
        {"1 resize 0x280 0x1e0\n", "line 1: bad size in 'resize'"},
        {"010 key_down a\n9 key_up a\n", "line 2: frame 9 comes after frame 10"},
        {"1 pad_pov 0 036000\n", "line 1: bad value in 'pad_pov'"},
    };
    for (const Case& c : cases) EXPECT_EQ(problemOf(c.text), c.problem);
    // Some of the scripts have good lines before the faulty one, so a refusal must also discard
    // what was already read.
    EXPECT_EQ(PLATFORM_inputScriptRemaining(), 0) << "a faulty script plays nothing";
}

TEST_F(InputScript, KeyAndMouseEventsPlayAtTheirFrames) {
    // The client area starts at the screen's origin, so screen points and client points are the
    // same numbers in this test.
    HWND w = makeWindow(0, 0, 1920, 1000);
    ShowWindow(w, SW_SHOW);
    SetCursorPos(100, 100);
    // Empties the queue of what showing the window and placing the cursor put there, since the
    // messages are counted later.
    drain();
    const char* text =
        "0 key_down DIK_SPACE   # frame 0\n"
        "2 key_up space\n"
        "2 mouse_move 4 -1\n"
        "2 mouse_down left\n"
        "5 key_down 0x1E\n";
    ASSERT_TRUE(PLATFORM_setInputScript(text, std::strlen(text), nullptr, 0));
    EXPECT_EQ(PLATFORM_inputScriptRemaining(), 5);

    IDirectInput8A* input = nullptr;
    // Only the address is used, as an instance handle that is not null.
    static char tag;
    ASSERT_EQ(DirectInput8Create(reinterpret_cast<HINSTANCE>(&tag), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                 reinterpret_cast<void**>(&input), nullptr),
              DI_OK);
    IDirectInputDevice8A* keyboard = nullptr;
    input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr);
    keyboard->SetDataFormat(&c_dfDIKeyboard);
    // DirectInput wants the data format and cooperative level set before Acquire(), and a
    // foreground device can be acquired only while its window is in front, which is why the window
    // is shown first.
    keyboard->SetCooperativeLevel(w, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    BYTE keys[256];

    PLATFORM_beginFrame();
    EXPECT_EQ(PLATFORM_getFrameNumber(), 0);
    keyboard->GetDeviceState(sizeof(keys), keys);
    EXPECT_EQ(keys[DIK_SPACE], 0x80);
    PLATFORM_beginFrame();
    keyboard->GetDeviceState(sizeof(keys), keys);
    EXPECT_EQ(keys[DIK_SPACE], 0x80) << "still held in frame 1";
    // Takes the messages of frames 0 and 1, the key press among them, so that the next drain holds
    // those of frame 2 alone.
    drain();
    PLATFORM_beginFrame();
    keyboard->GetDeviceState(sizeof(keys), keys);
    EXPECT_EQ(keys[DIK_SPACE], 0);
    const auto got = drain();
    // The three events of frame 2 give one message each, in the order the script lists them.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, WM_KEYUP);
    EXPECT_EQ(got[1].message, WM_MOUSEMOVE);
    // The relative move starts from the cursor set above: 100 + 4 = 104 and 100 - 1 = 99.
    EXPECT_EQ(got[1].lParam, MAKELPARAM(104, 99));
    EXPECT_EQ(got[2].message, WM_LBUTTONDOWN);
    EXPECT_EQ(PLATFORM_inputScriptRemaining(), 1);
    // Frame 2 was the last one begun, so three more calls begin frames 3, 4 and 5, and the last
    // event is due on 5.
    for (int i = 0; i < 3; ++i) PLATFORM_beginFrame();
    keyboard->GetDeviceState(sizeof(keys), keys);
    // The script gave this key by its number, 0x1E, rather than by a name.
    EXPECT_EQ(keys[DIK_A], 0x80);
    EXPECT_EQ(PLATFORM_inputScriptRemaining(), 0);
    keyboard->Release();
    input->Release();
}

// A key sent down and up on one frame reads as down in that frame's one read of the keyboard and
// up in the next, as a player's quick tap between two frames does; a script's motions past the
// ends of a 32-bit sum (5000 of a million on one frame, a million on each of many frames) stop
// there instead of wrapping round to the other side.
TEST_F(InputScript, ATapOnOneFrameIsReadOnceAndHugeMotionsStopAtTheEnds) {
    HWND w = makeWindow(0, 0, 640, 480);
    ShowWindow(w, SW_SHOW);
    drain();
    std::string text = "2 key_down DIK_RETURN\n2 key_up DIK_RETURN\n";
    // The sum on each axis is 5,000,000,000, over the 32-bit maximum of 2,147,483,647; a wrapping
    // sum would read 705,032,704.
    for (int i = 0; i < 5000; ++i) text += "5 mouse_move 1000000 1000000\n";
    // Frames 6 to 2299 add 2,294 more motions of a million, enough to pass the maximum even
    // without frame 5. They move x only, so y has to keep its value with nothing pushing it.
    for (int frame = 6; frame < 2300; ++frame) text += std::to_string(frame) + " mouse_move 1000000 0\n";
    ASSERT_TRUE(PLATFORM_setInputScript(text.data(), text.size(), nullptr, 0));

    IDirectInput8A* input = nullptr;
    static char tag;
    ASSERT_EQ(DirectInput8Create(reinterpret_cast<HINSTANCE>(&tag), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                 reinterpret_cast<void**>(&input), nullptr),
              DI_OK);
    IDirectInputDevice8A* keyboard = nullptr;
    IDirectInputDevice8A* mouse = nullptr;
    input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr);
    input->CreateDevice(GUID_SysMouse, &mouse, nullptr);
    keyboard->SetDataFormat(&c_dfDIKeyboard);
    keyboard->SetCooperativeLevel(w, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    mouse->SetDataFormat(&c_dfDIMouse);
    mouse->SetCooperativeLevel(w, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    // In absolute mode the mouse reports a running position, where the default relative mode
    // reports the motion since the last read, so the sum can build up across frames. The mode must
    // be set before Acquire(), as DirectInput refuses to change it on an acquired device.
    DIPROPDWORD absolute{};
    absolute.diph = DIPROPHEADER{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
    absolute.dwData = DIPROPAXISMODE_ABS;
    ASSERT_EQ(mouse->SetProperty(DIPROP_AXISMODE, &absolute.diph), DI_OK);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    ASSERT_EQ(mouse->Acquire(), DI_OK);

    BYTE keys[256];
    // Declared outside the loop because the checks after it use the last frame's reading.
    DIMOUSESTATE state;
    std::vector<BYTE> enter;
    // Reads the keyboard exactly once per frame, so enter[n] is the state of the key on frame n.
    for (int frame = 0; frame < 2300; ++frame) {
        PLATFORM_beginFrame();
        keyboard->GetDeviceState(sizeof(keys), keys);
        enter.push_back(keys[DIK_RETURN]);
        ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
        if (frame == 5) {
            EXPECT_EQ(state.lX, 2147483647) << "5000 motions of a million on one frame";
            EXPECT_EQ(state.lY, 2147483647);
        }
    }
    EXPECT_EQ(enter[1], 0);
    EXPECT_EQ(enter[2], 0x80) << "the tap's frame";
    EXPECT_EQ(enter[3], 0) << "up from the next frame on";
    EXPECT_EQ(state.lX, 2147483647) << "the position never cleared, pushed on every frame";
    EXPECT_EQ(state.lY, 2147483647);
    keyboard->Release();
    mouse->Release();
    input->Release();
}

// mouse_at puts the pointer at a point of the window's client area, as a desktop pointer over
// the window reports it: the cursor stands there and the window hears the move there.
TEST_F(InputScript, MouseAtPutsThePointerAtAPointOfTheWindow) {
    // The client area is away from the screen's origin, so a client point mistaken for a screen
    // point would show: client (40, 30) is screen (240, 130).
    HWND w = makeWindow(200, 100, 640, 480);
    ShowWindow(w, SW_SHOW);
    SetCursorPos(10, 10);
    drain();
    const char* text = "0 mouse_at 40 30\n1 mouse_at 41 30\n";
    ASSERT_TRUE(PLATFORM_setInputScript(text, std::strlen(text), nullptr, 0));
    PLATFORM_beginFrame();
    POINT expected{40, 30};
    ClientToScreen(w, &expected);
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, expected.x);
    EXPECT_EQ(cursor.y, expected.y);
    const auto got = drain();
    // One event gives exactly one move message, and its position is in client coordinates while
    // GetCursorPos() answers in screen coordinates.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_MOUSEMOVE);
    EXPECT_EQ(got[0].lParam, MAKELPARAM(40, 30));
    PLATFORM_beginFrame();
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, expected.x + 1);
}

// Frames the program holds (a level's loading screen) are not the script's: its events wait
// and its clock stands, while the program's own frame number goes on. Holds nest.
TEST_F(InputScript, HeldFramesAreNotCounted) {
    const char* text = "1 pad_attach\n3 pad_detach 0\n";
    ASSERT_TRUE(PLATFORM_setInputScript(text, std::strlen(text), nullptr, 0));
    PLATFORM_beginFrame();
    PLATFORM_beginFrame();
    EXPECT_EQ(PLATFORM_inputScriptRemaining(), 1);
    PLATFORM_holdInputScript(1);
    PLATFORM_holdInputScript(1);
    // Without the hold these five calls would take the script to frame 6, past the event waiting
    // on frame 3.
    for (int i = 0; i < 5; ++i) PLATFORM_beginFrame();
    PLATFORM_holdInputScript(0);
    PLATFORM_beginFrame();
    EXPECT_EQ(PLATFORM_getInputScriptFrame(), 1) << "still held once";
    EXPECT_EQ(PLATFORM_inputScriptRemaining(), 1);
    PLATFORM_holdInputScript(0);
    PLATFORM_holdInputScript(0);  // an unmatched release changes nothing
    PLATFORM_beginFrame();
    // The clock goes on from 1 to 2 and does not skip ahead to make up for the held frames.
    EXPECT_EQ(PLATFORM_getInputScriptFrame(), 2);
    EXPECT_EQ(PLATFORM_inputScriptRemaining(), 1);
    PLATFORM_beginFrame();
    EXPECT_EQ(PLATFORM_getInputScriptFrame(), 3);
    // Ten calls were made, numbered 0 to 9. Six of them were held, five under two holds and one
    // under the last, which leaves the script on frame 3.
    EXPECT_EQ(PLATFORM_getFrameNumber(), 9);
    EXPECT_EQ(PLATFORM_inputScriptRemaining(), 0);
}

TEST_F(InputScript, WindowAndPadEventsReachTheirTargets) {
    HWND w = makeWindow(0, 0, 320, 200);
    ShowWindow(w, SW_SHOW);
    // Drops the messages of creation and showing, so the list compared below starts with the
    // script's own.
    seen().clear();
    const char* text =
        "0 pad_attach Replay\n"
        "0 pad_axis 0 rz 0\n"
        "0 pad_pov 0 9000\n"
        "1 resize 400 300\n"
        "1 focus 0\n"
        "2 close\n";
    ASSERT_TRUE(PLATFORM_setInputScript(text, std::strlen(text), nullptr, 0));
    PLATFORM_beginFrame();
    IDirectInput8A* input = nullptr;
    static char tag;
    DirectInput8Create(reinterpret_cast<HINSTANCE>(&tag), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                       reinterpret_cast<void**>(&input), nullptr);
    // Looks the pad up by its instance GUID; DI_OK means it is attached, which here can only come
    // from the script's frame 0.
    EXPECT_EQ(input->GetDeviceStatus(GUID{0x56A70000u, 0x7E11, 0x11D9, {'V', 'A', 'N', 'T', 'R', 'E', 'L', 0}}), DI_OK);
    input->Release();
    PLATFORM_beginFrame();
    PLATFORM_beginFrame();
    // The test never pumps the queue, so these reached the window procedure directly while frames
    // 1 and 2 began. The resize gives WM_SIZE and the loss of focus the next two; the procedure
    // hands WM_CLOSE to DefWindowProcA, which destroys the window and so brings the last two.
    EXPECT_THAT(messagesOf(seen()),
                ::testing::ElementsAre(WM_SIZE, WM_ACTIVATE, WM_KILLFOCUS, WM_CLOSE, WM_DESTROY, WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(InputScript, FileFaultsGoToStderrWithFileAndLine) {
    const std::string path = ::testing::TempDir() + "vantrel_bad_script." + std::to_string(getpid()) + ".txt";
    {
        // The enclosing block closes the stream, so the text is written out before the loader
        // opens the file.
        std::ofstream out(path);
        out << "0 key_down a\n1 key_down nothing\n";
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PLATFORM_loadInputScript(path.c_str()), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(path + ":2: unknown key 'nothing'"), std::string::npos) << err;
    EXPECT_EQ(PLATFORM_loadInputScript("/nonexistent/script"), 0);
    std::remove(path.c_str());
}

// Starts the back end as a run given "inputscript=PATH" on its command line does.
void startWithScript(const std::string& path) {
    // The fixture has already started a back end; it must be shut down so that PLATFORM_backend()
    // starts one afresh and takes the new command line into account.
    PLATFORM_shutdownBackend();
    const std::string word = "inputscript=" + path;
    const char* argv[] = {"vantrel", word.c_str()};
    PLATFORM_setCommandLine(2, argv);
    PLATFORM_backend();
    // Reached only if the start did not end the process itself. Status 0 is not the one the death
    // test expects, so a script accepted by mistake fails the test.
    std::exit(0);
}

TEST_F(InputScript, AScriptThatCannotBePlayedStopsTheRunWithItsLine) {
    // Names of this run's own, so that runs of the binary side by side (shuffled under several
    // seeds at once) do not remove each other's: the test's process id, which the death tests'
    // fresh runs of the binary read as their parent's, so that they find the same files.
    const std::string run = std::to_string(::testing::internal::InDeathTestChild() ? static_cast<long>(getppid())
                                                                                   : static_cast<long>(getpid()));
    const std::string folder = ::testing::TempDir() + "vantrel_script_folder." + run;
    const std::string bad = ::testing::TempDir() + "vantrel_typo_script." + run + ".txt";
    std::filesystem::create_directories(folder);
    std::ofstream(bad) << "0 key_down a\n# fine so far\n5 key_dwn a\n";
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {folder, folder + ": a folder, not an input script"},
        {bad, bad + ":3: "},
        {"/nonexistent/script", "/nonexistent/script: cannot read the input script"},
    };
    // Each path is tried twice: by the loader in this process, which returns 0 and carries on, and
    // at start-up in a child process, which has to exit.
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(PLATFORM_loadInputScript(c.path.c_str()), 0) << c.path;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(PLATFORM_inputScriptRemaining(), 0);
        // Given on the command line, the run ends with a non-zero status before any frame.
        EXPECT_EXIT(startWithScript(c.path), ::testing::ExitedWithCode(PLATFORM_BAD_INPUT_EXIT_CODE),
                    "cannot be played")
            << c.path;
    }
    // A death test's child ends inside EXPECT_EXIT, so only the parent gets this far and the files
    // last as long as any child needs them.
    std::filesystem::remove_all(folder);
    std::remove(bad.c_str());
}

// Needs no fixture, as looking up key names works without a back end being selected.
TEST(KeyNames, NamesNumbersAndDigitsResolve) {
    EXPECT_EQ(PLATFORM_keyIndexFromName("DIK_SPACE"), DIK_SPACE);
    EXPECT_EQ(PLATFORM_keyIndexFromName("numpadenter"), DIK_NUMPADENTER);
    EXPECT_EQ(PLATFORM_keyIndexFromName("0"), DIK_0) << "a lone digit is the digit key";
    EXPECT_EQ(PLATFORM_keyIndexFromName("57"), 57);
    // Hexadecimal is accepted for keys, although frame numbers and sizes in a script refuse it.
    EXPECT_EQ(PLATFORM_keyIndexFromName("0xC8"), DIK_UP);
    // Key indexes run from 0 to 255, the size of the keyboard state array, so 256 is the first one
    // out of range.
    EXPECT_EQ(PLATFORM_keyIndexFromName("256"), -1);
    EXPECT_EQ(PLATFORM_keyIndexFromName("DIK_"), -1);
    EXPECT_EQ(PLATFORM_keyIndexFromName(""), -1);
    EXPECT_STREQ(PLATFORM_keyIndexName(DIK_LMENU), "LMENU");
}

}  // namespace
