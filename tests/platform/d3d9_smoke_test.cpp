/*
 * Clears the target, draws one quad and reads pixels just inside and just outside its edges.
 */
#include "d3d9_test_device.h"

using namespace d3d9test;

TEST_F(DeviceTest, ClearAndQuad) {
    clear(0xFF000000);
    EXPECT_PIXEL(10, 10, 0xFF000000u, 0);
    drawQuad(8, 8, 24, 24, 0xFFFF8000);
    EXPECT_PIXEL(8, 8, 0xFFFF8000u, 0);
    EXPECT_PIXEL(23, 23, 0xFFFF8000u, 0);
    EXPECT_PIXEL(24, 23, 0xFF000000u, 0);
    EXPECT_PIXEL(7, 8, 0xFF000000u, 0);
}
