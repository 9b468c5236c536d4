// Yes/no questions on message boxes: the button text that makes the two buttons, the player's
// mouse on them, and a calling thread with no room for a box.
#pragma once

#include "base/input/mouse.h"
#include "base/memory/memory_pool.h"
#include "base/memory/test_pool.h"
#include "game/controls/controls.h"
#include "game/ui/message_box.h"

#include <gtest/gtest.h>

#include <string>

namespace boxtest {

// Two button icons: "yes" is button 0, "no" button 1.
inline std::u16string yesNo() {
    return std::u16string(1, char16_t(0xE000)) + u" YES " + char16_t(0xE001) + u" NO";
}

// One still frame of the open box (the pips give it no time) with the mouse on the centre of a
// button (-1: on the box's panel, off every button), its left button pressed or not.
inline void mouseOnButton(const MessageBox* box, int button, bool pressed) {
    ASSERT_NE(box, nullptr);
    float x = 100.0f, y = 290.0f;
    if (button >= 0) {
        ASSERT_LT(button, box->buttonCount);
        const float* r = box->rects[button];
        x = r[0] + r[2] * 0.5f;
        y = r[1] + r[3] * 0.5f;
    }
    MOUSE_setPosition(static_cast<int32_t>(x), static_cast<int32_t>(y));
    CONTROLS::CurrentPad()->mousePressed = pressed ? 1u : 0u;
    MSGBOX_update(0.0f);
    CONTROLS::CurrentPad()->mousePressed = 0;
}

class NoRoomForABox {
public:
    NoRoomForABox() {
        EXPECT_NE(pool_.pool(), nullptr);
        EXPECT_EQ(MEM_pushThreadPool(pool_.name()), 1);
    }
    ~NoRoomForABox() { MEM_popThreadPool(); }
    NoRoomForABox(const NoRoomForABox&) = delete;
    NoRoomForABox& operator=(const NoRoomForABox&) = delete;

private:
    // Room for the box record and one of its three text buffers, not for all of them.
    TestPool pool_{"NO ROOM FOR A BOX", sizeof(MEM_POOL) + 1024};
};

}  // namespace boxtest
