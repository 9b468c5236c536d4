// UI shapes on the software device: layers order the shapes whatever their creation order, a
// flat shape blends by its alpha, and a textured shape reads its picture from the folder's
// "shapes" subfolder without the name's extension, clamped at its edges.
#include "game/ui/ui_shape.h"
#include "game/ui/ui_fixture.h"
#include "lm/lm_test_device.h"
#include "lm/state/lm_render_state.h"

namespace {

class ShapeTest : public uitest::UiTest {};

TEST_F(ShapeTest, OverCoversUnderAndHalfAlphaBlendsAtHalfStrength) {
    startImmediate();
    UISHAPE over{}, under{}, half{};
    // "Over" is drawn first: its layer still puts it on top.
    UISHAPE_create(&over, UISHAPE_RECT, "over", nullptr, nullptr);
    UISHAPE_setLayer(&over, UISHAPE_OVER);
    UISHAPE_setColour(&over, 0.0f, 0.0f, 1.0f, 1.0f);
    UISHAPE_setPosition(&over, 100.0f, 100.0f);
    UISHAPE_setSize(&over, 100.0f, 100.0f);
    UISHAPE_draw(&over);
    UISHAPE_create(&under, UISHAPE_RECT, "under", nullptr, nullptr);
    UISHAPE_setLayer(&under, UISHAPE_UNDER);
    UISHAPE_setColour(&under, 1.0f, 0.0f, 0.0f, 1.0f);
    UISHAPE_setPosition(&under, 150.0f, 150.0f);
    UISHAPE_setSize(&under, 100.0f, 100.0f);
    UISHAPE_draw(&under);
    // White at half alpha over the black target.
    UISHAPE_create(&half, UISHAPE_RECT, "half", nullptr, nullptr);
    UISHAPE_setColour(&half, 1.0f, 1.0f, 1.0f, 0.5f);
    UISHAPE_setPosition(&half, 400.0f, 300.0f);
    UISHAPE_setSize(&half, 50.0f, 50.0f);
    UISHAPE_draw(&half);
    // A flat shape leaves the addressing as the reset gives it, and its stage off.
    EXPECT_EQ(LMRS_getStage(0)->addressU, LMRS_ADDRESS_WRAP);
    EXPECT_EQ(LMRS_getStage(0)->addressV, LMRS_ADDRESS_WRAP);
    EXPECT_EQ(LMRS_getStage(0)->blendMode, -1);
    const std::vector<uint32_t> pixels = drawFrame();
    EXPECT_EQ(at(pixels, 175.0f, 175.0f), 0x0000FFu);  // both cover it: Over wins
    EXPECT_EQ(at(pixels, 225.0f, 225.0f), 0xFF0000u);  // Under alone
    EXPECT_EQ(at(pixels, 120.0f, 120.0f), 0x0000FFu);
    EXPECT_EQ(at(pixels, 300.0f, 300.0f), 0u);
    const uint32_t blended = at(pixels, 425.0f, 325.0f);
    EXPECT_TRUE(lmtest::near(blended, 0x808080u, 2)) << lmtest::hex(blended);
    EXPECT_EQ(UISHAPE_order(UISHAPE_UNDER), 118u);
    EXPECT_EQ(UISHAPE_order(UISHAPE_NORMAL), 128u);
    EXPECT_EQ(UISHAPE_order(UISHAPE_OVER), 138u);
}

TEST_F(ShapeTest, ATexturedShapeShowsItsPictureInItsColour) {
    plantSolid("cut/scene1/shapes/panel.wim", 0xFF00FF00u);
    startImmediate();
    UISHAPE shape{};
    UISHAPE_create(&shape, UISHAPE_TEXTURE, "panel", "panel.tga", "cut/scene1");
    ASSERT_NE(shape.texture, nullptr);
    EXPECT_EQ(shape.layer, UISHAPE_NORMAL);
    UISHAPE_setPosition(&shape, 0.0f, 0.0f);
    UISHAPE_setSize(&shape, 64.0f, 64.0f);
    UISHAPE_setColour(&shape, 1.0f, 1.0f, 1.0f, 1.0f);
    UISHAPE_draw(&shape);
    // What the shape's batch took with it: clamped in both directions, the picture modulated.
    EXPECT_EQ(LMRS_getStage(0)->addressU, LMRS_ADDRESS_CLAMP);
    EXPECT_EQ(LMRS_getStage(0)->addressV, LMRS_ADDRESS_CLAMP);
    EXPECT_EQ(LMRS_getStage(0)->blendMode, 1);
    const std::vector<uint32_t> pixels = drawFrame();
    EXPECT_EQ(at(pixels, 32.0f, 32.0f), 0x00FF00u);
    EXPECT_EQ(at(pixels, 100.0f, 32.0f), 0u);
    // The shape held the picture's only reference: it leaves the texture list with it.
    UISHAPE_release(&shape);
    EXPECT_EQ(shape.texture, nullptr);
    EXPECT_EQ(LMTEXTURE_find("cut/scene1/shapes/panel"), nullptr);
}

}  // namespace
