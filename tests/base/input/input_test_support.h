// A window, the input manager on a test clock, and a recorder of the input
// messages, for the input and window tests (headless back end).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/input/events.h"
#include "base/input/keyboard.h"
#include "base/input/manager.h"
#include "base/input/window.h"
#include "base/messages/message.h"
#include "base/system/app_info.h"
#include "base/system/clock.h"
#include "base/system/library_test_support.h"
#include "base/system/settings.h"
#include "base/system/timer.h"
#include "platform/backend.h"
#include "platform/window/window.h"

namespace input_test {

// One delivered input message, flattened.
struct Event {
    std::string message;
    uint32_t time;
    int code;        // the first argument
    int key;         // keyboard record key, pad number
    uint32_t extra;  // keyboard modifiers, pad mask, stick number
    int x, y, dx, dy, wheel;
    float fx, fy;
    bool hasRecord;
};

inline uint32_t& now() {
    static uint32_t t = 1000;
    return t;
}

// The timer's clock source, in microseconds.
inline uint64_t testClock() {
    return uint64_t{now()} * 1000u;
}

inline std::vector<Event>& events() {
    static std::vector<Event> list;
    return list;
}

inline uint32_t record(MSG_MESSAGE* message, const MSG_ARGS& args, void*) {
    Event e{};
    e.message = message->name;
    e.time = now();
    e.code = args.integer(0);
    const std::string name = message->name;
    if (name == "KEYBOARD_INPUT") {
        const auto* r = static_cast<const INPUT_KEYBOARD_EVENT*>(args.pointer(1));
        e.hasRecord = r != nullptr;
        if (r) {
            e.key = r->key;
            e.extra = r->modifiers;
        }
    } else if (name == "MOUSE_INPUT") {
        const auto* r = static_cast<const INPUT_MOUSE_EVENT*>(args.pointer(1));
        e.hasRecord = r != nullptr;
        if (r) {
            e.key = r->shift;
            e.extra = static_cast<uint32_t>(r->control);
            e.x = r->x;
            e.y = r->y;
            e.dx = r->dx;
            e.dy = r->dy;
            e.wheel = r->wheel;
        }
    } else if (name == "PAD_INPUT") {
        e.hasRecord = args.pointer(1) != nullptr;
        if (e.code == INPUT_PAD_STICK) {
            const auto* r = static_cast<const INPUT_PAD_STICK_EVENT*>(args.pointer(1));
            e.key = r->pad;
            e.extra = static_cast<uint32_t>(r->stick);
            e.fx = r->x;
            e.fy = r->y;
        } else {
            const auto* r = static_cast<const INPUT_PAD_BUTTON_EVENT*>(args.pointer(1));
            e.key = r->pad;
            e.extra = r->mask;
        }
    } else if (name == "PAD_BUTTON_INPUT") {
        e.key = args.integer(0);
        e.extra = static_cast<uint32_t>(args.integer(1));
    } else if (name == "PAD_STICK_INPUT") {
        e.key = args.integer(0);
        e.extra = static_cast<uint32_t>(args.integer(1));
        e.fx = args.real(2);
        e.fy = args.real(3);
    } else {
        e.key = args.integer(0);  // KEYBOARD_ASCII, SYSMSG_* with an integer
    }
    events().push_back(e);
    return 0;
}

inline std::vector<Event> named(const std::string& message) {
    std::vector<Event> out;
    for (const Event& e : events()) {
        if (e.message == message) out.push_back(e);
    }
    return out;
}

// The base library's side of one frame step, as the system core runs it: the
// frame handlers, then the queued messages ("KEYBOARD_ASCII" and the pad
// messages are queued).
inline void frame(uint32_t milliseconds = 10) {
    now() += milliseconds;
    MSG_send("SYSMSG_FRAMESYNC");
    MSG_deliverQueued();
    MSG_releaseRemovedHandlers();
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        closeLibraryIfStarted();  // the messages and input below are this fixture's alone
        ASSERT_TRUE(PLATFORM_selectBackend(PLATFORM_BACKEND_HEADLESS));
        MSG_init();
        MSG_register("SYSMSG_FRAMESYNC", nullptr, MSG_TYPES(), MSG_IMMEDIATE | MSG_KEEP);
        INPUT_reset();
        restoreSettings();
        events().clear();
        TIMER_setClockSource(testClock);
        static char instanceTag;
        SYS_clearAppInfoRecord();
        SYS_getAppInfo()->instance = reinterpret_cast<HINSTANCE>(&instanceTag);
        SYS_resetVideoMode();
        SYS_setQuit(0);  // a closed window asks to quit
        ASSERT_TRUE(WINDOW_ensure());
        INPUT_init();
        for (const char* name :
             {"KEYBOARD_INPUT", "KEYBOARD_ASCII", "MOUSE_INPUT", "PAD_INPUT", "PAD_BUTTON_INPUT", "PAD_STICK_INPUT"}) {
            MSG_addHandler(name, record, 0);
        }
    }

    void TearDown() override {
        INPUT_close();
        restoreSettings();
        // The application record would name the window after its host is gone.
        if (HWND window = WINDOW_getHandle()) DestroyWindow(window);
        SYS_setWindow(nullptr);
        MSG_close();
        TIMER_setClockSource(nullptr);
        PLATFORM_shutdownBackend();
    }

    // The input settings outlive a shutdown: a test that changed them leaves the defaults behind.
    static void restoreSettings() {
        INPUT_setMode(INPUT_MODE_KEYBOARD | INPUT_MODE_MOUSE);
        INPUT_setMouseExclusiveSetting(1);
    }

    // Shows the window (it becomes the active, foreground window).
    void show() { ShowWindow(WINDOW_getHandle(), SW_SHOW); }

    // Adds the window pump to the frame step, after the input poll, as start-up does.
    void pumpEachFrame() { MSG_addHandler("SYSMSG_FRAMESYNC", WINDOW_pumpMessages, MSG_HANDLER_NO_ARGS); }
};

}  // namespace input_test
