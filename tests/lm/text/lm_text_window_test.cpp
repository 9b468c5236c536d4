// Text windows over a font grid written by the project's own writer: glyph measuring from the
// font's alpha, colour prefixes, the buffer and queue limits, layout (spaces, tabs, lines,
// clipping, wrapping) and the glyph cells as they land in pixels of the software device.
#include "lm/text/lm_text_window.h"

#include "base/system/renderer.h"
#include "lib/font_grid_writer.h"
#include "lm/context/lm_context.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_lib.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture_fixture.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9_test_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace lmtest;

// The font grid is planted 256 texels wide, so this turns a texel count into a texture coordinate,
// the unit of cellWidth, glyphLeft and glyphRight.
constexpr float kFontTexel = 1.0f / 256.0f;

// Gives each test a fresh engine with a planted white default texture and font grid and the
// immediate renderer running. Windows that a test leaves behind are destroyed in TearDown, so only
// extra windows need destroying by hand.
class TextWindowTest : public TextureEngineTest {
protected:
    void SetUp() override {
        TextureEngineTest::SetUp();
        // The windows name their font "$(LM)/arial", and this setting makes that path lead to the
        // planted engine/arial.tga. Both the variable and the files must be in place before a test
        // creates a window.
        ASSERT_EQ(ENV_setValue("LM", "engine"), ENV_DONE);
        plant("engine/default.wim",
              tools::writeWim({tools::makeWimImage(tools::WimFormat::A8R8G8B8, 4, 4, false, 1,
                                                   [](uint32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; })}));
        plant("engine/arial.tga", tools::writeFontGridTga(256));
        LM_immInit(16, 65536, 0, 64, 983040, 0, 16);
        LM_immFlip();
        LM_setImmEnabled(1);
        LM_setRenderThread(0xFFFFFFFF);
        device = LM_getDevice();
    }

    void TearDown() override {
        // Windows go first, while the immediate renderer and the device they were created with
        // still exist.
        LMTEXTWIN_destroyAll();
        // One test sets the address of a local LM_Context, which is gone once its body returns.
        // Clearing the pointer keeps it from reaching the next test.
        LMTEXTWIN_setContext(nullptr);
        LM_immShutdown();
        LM_setImmEnabled(0);
        TextureEngineTest::TearDown();
    }

    // The game's default window: proportional glyphs 0.05 x 0.08, spacing 0.003, space 0.01,
    // tab 5.
    static LM_TextWindow* gameWindow(uint32_t bufferSize = 1024, uint32_t queueSize = 8192) {
        return LMTEXTWIN_init("$(LM)/arial", 10, 10, 0.05f, 0.08f, 0, 0.003f, 0.0f, 0.01f, 5, bufferSize, queueSize, 1,
                              0);
    }

    // Temporary batches of the debug set this frame, in buffer order.
    static std::vector<LM_ImmBatch*> textBatches() {
        std::vector<LM_ImmBatch*> out;
        // No test flips after SetUp, so this list keeps growing through the whole test. Callers
        // therefore compare against an earlier count, or look at the last batch, to see what one
        // draw added.
        for (LM_ImmBatch* b = LM_immGetSet(1)->temporaryFirst[LM_immGetBufferIndex()]; b; b = b->next) {
            out.push_back(b);
        }
        return out;
    }

    // Position (x, y) of vertex i of a batch.
    static std::pair<float, float> vertexAt(const LM_ImmBatch* batch, uint32_t i) {
        IDirect3DVertexBuffer9* buffer = LM_immGetSet(1)->temporary[LM_immGetBufferIndex()];
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
        float xy[2];
        // The batch offset is in bytes and the position is the first two floats of a vertex, so i
        // strides past the offset lands on x and y. They are copied out because the locked pointer
        // is not valid after Unlock.
        std::memcpy(xy, static_cast<const uint8_t*>(data) + batch->offset + size_t{i} * batch->stride, sizeof(xy));
        buffer->Unlock();
        return {xy[0], xy[1]};
    }

    // Draws the camera pass with identity matrices over a black target and reads it back.
    std::vector<uint32_t> drawToPixels(UINT* width, UINT* height) {
        LMRS_beginScene();
        // With a black target, a pixel no glyph covers reads back as 0 once its alpha is masked
        // off.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // Identity matrices make window coordinates clip coordinates: x and y run from -1 to 1, y
        // upwards, and (-1, 1) is the top left of the target.
        const D3DXMATRIX* identity = &LMRS_get()->identity;
        LMRS_setMatrix(LMRS_WORLD, identity, 0);
        LMRS_setMatrix(LMRS_VIEW, identity, 0);
        LMRS_setMatrix(LMRS_PROJECTION, identity, 0);
        LM_immDrawCameraPass(nullptr);
        LMRS_endScene();
        return d3d9test::targetPixels(device, width, height);
    }

    IDirect3DDevice9* device = nullptr;
};

TEST(TextColourPrefix, ComponentsPackAsBytesWithZeroStoredAsOne) {
    struct Case {
        float r, g, b, a;
        uint8_t bytes[5];
    };
    // A component is scaled by 255 and truncated: 0.5 gives 127.5, stored as 127, and 0.25 gives
    // 63.75, stored as 63. A result of 0 becomes 1, as for 0.001, because the prefix sits inside
    // NUL-terminated text and a zero byte would end it. The leading 8 marks the prefix.
    const Case cases[] = {{1.0f, 0.0f, 0.0f, 1.0f, {8, 255, 1, 1, 255}},
                          {0.5f, 0.25f, 1.0f, 0.0f, {8, 127, 63, 255, 1}},
                          {0.001f, 1.0f, 1.0f, 1.0f, {8, 1, 255, 255, 255}}};
    for (const Case& c : cases) {
        uint8_t out[5];
        LMTEXTWIN_encodeColour(c.r, c.g, c.b, c.a, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 5), std::vector<uint8_t>(c.bytes, c.bytes + 5)) << c.r << " " << c.a;
    }
}

TEST_F(TextWindowTest, GlyphsAreMeasuredFromTheFontsAlpha) {
    LM_TextWindow* window = gameWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->font, nullptr);
    EXPECT_EQ(LMTEXTWIN_getList(), window);
    EXPECT_EQ(LMTEXTWIN_getCurrent(), window);
    EXPECT_FLOAT_EQ(window->cellWidth, 24.0f * kFontTexel);
    EXPECT_FLOAT_EQ(window->cellHeight, 24.0f * kFontTexel);
    // Cells 24 texels apart, ink from texel 3 of its cell, 3 texels a font pixel; the measure is
    // widened by one texel on each side.
    struct Case {
        char glyph;
        float left, right;
    };
    // The grid has ten cells a row. 'M' is glyph 77 - 33 = 44, so it sits in column 4, 96 texels
    // in. Its ink covers texels 3 to 17 of the cell, and one more on each side gives 2 and 18. '|'
    // is glyph 91, in column 1, with ink from 9 to 11, hence 8 and 12.
    const Case cases[] = {{'M', 24 * 4 + 2, 24 * 4 + 18},
                          {'|', 24 * 1 + 8, 24 * 1 + 12},
                          {'i', 24 * 2 + 5, 24 * 2 + 15},
                          {'~', 24 * 3 + 2, 24 * 3 + 18}};
    for (const Case& c : cases) {
        // The glyph arrays start at '!', character 33; a space has no entry.
        const int glyph = c.glyph - 33;
        EXPECT_FLOAT_EQ(window->glyphLeft[glyph], c.left * kFontTexel) << c.glyph;
        EXPECT_FLOAT_EQ(window->glyphRight[glyph], c.right * kFontTexel) << c.glyph;
    }
}

TEST_F(TextWindowTest, MeasuringLaysOutAsDrawingWould) {
    LM_TextWindow* window = gameWindow();
    const float m = 16.0f / 24.0f * 0.05f;  // 'M' spans 16 of the cell's 24 texels
    const float bar = 4.0f / 24.0f * 0.05f;
    const float spacing = 0.003f;
    struct Case {
        const char* text;
        float width;
    };
    // The width is that of the widest line, with no spacing after its last glyph. A space adds
    // 0.01 and a tab five spaces, 0.05, neither with spacing of its own. Colour prefixes and
    // characters outside the glyph range add nothing. A hex escape takes in every hex digit that
    // follows, so the text after one must not begin with a digit or a letter from a to f.
    const Case cases[] = {
        {"", 0.0f},
        {"M", m},
        {"M|", m + spacing + bar},
        {"M M", 2 * m + spacing + 0.01f},
        {"M\tM", 2 * m + spacing + 0.05f},
        {"M\nMM", 2 * m + spacing},
        {"MM\nM", 2 * m + spacing},
        {"\x08\xff\x01\x01\xffM", m},
        {"\x01\x7fM", m},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(LMTEXTWIN_measure(window, "%s", c.text), c.width, 1e-6f) << "\"" << c.text << "\"";
    }
    EXPECT_NEAR(LMTEXTWIN_measureCurrent("%d", 7), LMTEXTWIN_measure(window, "7"), 1e-7f);

    // Fixed-width glyphs each advance by the full 0.05 whatever their ink, so three make 0.15.
    LM_TextWindow* fixed =
        LMTEXTWIN_create("$(LM)/arial", 10, 10, 0.05f, 0.08f, 1, 0.0f, 0.0f, 0.01f, 4, 16, -1, 1, 2, 2, 1, 0, 0);
    EXPECT_NEAR(LMTEXTWIN_measure(fixed, "i|M"), 0.15f, 1e-6f);
    LMTEXTWIN_destroy(fixed);
    // With a buffer size of 0 the measure is 0, even for text that has glyphs.
    LM_TextWindow* unbuffered =
        LMTEXTWIN_create("$(LM)/arial", 10, 10, 0.05f, 0.08f, 1, 0.0f, 0.0f, 0.01f, 4, 0, -1, 1, 2, 2, 1, 0, 0);
    EXPECT_EQ(LMTEXTWIN_measure(unbuffered, "M"), 0.0f);
    LMTEXTWIN_destroy(unbuffered);
}

TEST_F(TextWindowTest, ClippingDropsGlyphsAndWrappingMovesThemDown) {
    gameWindow();
    // Three fixed-width glyphs of 0.6 in a window 1.5 wide: the third passes the right edge.
    struct Case {
        uint32_t clip, wrap;
        uint32_t vertices;
        float thirdTop;  // top of the third glyph's quad, when drawn
    };
    // The window runs from -0.5 to 1.0 and the glyphs start at -0.5, 0.1 and 0.7, so the third
    // would end at 1.3. Clipping alone leaves two quads of 6 vertices. Wrapping puts the third at
    // the left edge, one glyph height and one line gap down, at 0.15. With neither it stays at 0.7
    // on the first line.
    const Case cases[] = {{1, 0, 12, 0.0f}, {1, 1, 18, 0.5f - 0.3f - 0.05f}, {0, 0, 18, 0.5f}};
    for (const Case& c : cases) {
        LM_TextWindow* window = LMTEXTWIN_create("$(LM)/arial", 10, 10, 0.6f, 0.3f, 1, 0.0f, 0.05f, 0.01f, 4, 64, -0.5f,
                                                 0.5f, 1.5f, 1.0f, c.clip, c.wrap, 0);
        LMTEXTWIN_printTo(window, "MMM");
        const size_t before = textBatches().size();
        LMTEXTWIN_draw(window);
        const std::vector<LM_ImmBatch*> batches = textBatches();
        ASSERT_EQ(batches.size(), before + 1);
        const LM_ImmBatch* batch = batches.back();
        EXPECT_EQ(batch->vertexCount, c.vertices) << "clip " << c.clip << " wrap " << c.wrap;
        if (c.vertices == 18) {
            // Vertex 12 is the first of the third quad and holds its top left corner.
            EXPECT_NEAR(vertexAt(batch, 12).second, c.thirdTop, 1e-6f);
            EXPECT_NEAR(vertexAt(batch, 12).first, c.wrap ? -0.5f : 0.7f, 1e-6f);
        }
        LMTEXTWIN_destroy(window);
    }
}

TEST_F(TextWindowTest, BufferedTextThatDoesNotFitIsDroppedWhole) {
    gameWindow(8);
    LM_TextWindow* window = LMTEXTWIN_getCurrent();
    LMTEXTWIN_print("abc");
    LMTEXTWIN_print("defgh");  // 3 + 5 + NUL passes 8
    // The refused text left the buffer as it was, so this shorter one still fits: 3 + 2 + NUL is 6
    // of 8.
    LMTEXTWIN_print("de");
    EXPECT_STREQ(window->buffer, "abcde");
    LMTEXTWIN_draw(window);
    EXPECT_STREQ(window->buffer, "");
    // The prefix fits on its own; the text behind it does not.
    LMTEXTWIN_printColourBuffered(1.0f, 0.0f, 0.0f, 1.0f, "abc");
    // The prefix and the text are appended separately: 5 + NUL fits in 8, but 5 + 3 + NUL does
    // not. The colour therefore stays in the buffer without its text.
    EXPECT_EQ(std::string(window->buffer), std::string("\x08\xff\x01\x01\xff"));

    LM_TextWindow* wide =
        LMTEXTWIN_create("$(LM)/arial", 10, 10, 0.05f, 0.08f, 0, 0.0f, 0.0f, 0.01f, 4, 4096, -1, 1, 2, 2, 1, 0, 0);
    const std::string longText(3000, 'x');
    LMTEXTWIN_printTo(wide, "%s", longText.c_str());
    // The 4096-byte buffer could hold all 3000 characters. The limit met here is the formatting
    // step, which cuts the text short instead of dropping it.
    EXPECT_EQ(std::strlen(wide->buffer), LMTEXTWIN_FORMAT_SIZE - 1);
    LMTEXTWIN_destroy(wide);
}

TEST_F(TextWindowTest, QueuedItemsStopAtTheQueuesCapacityAndLastOneFrame) {
    gameWindow(64, 128);
    LM_TextWindow* window = LMTEXTWIN_getCurrent();
    // An item is its 24-byte header, the text and its NUL, then the next starts at an 8-byte
    // boundary (one byte further for a coloured item).
    LMTEXTWIN_printAt(0.0f, 0.0f, "abcdef");  // 24 + 7 = 31 -> 32
    EXPECT_EQ(LMTEXTWIN_getQueueUsed(), 32u);
    // The end at 64 is already a boundary, but the extra byte makes it 65, which rounds up to 72.
    LMTEXTWIN_printColourAt(1, 1, 1, 1, 0.0f, 0.0f, "ab");  // 32 + 24 + 5 + 3 = 64, + 1 -> 72
    EXPECT_EQ(LMTEXTWIN_getQueueUsed(), 72u);
    LMTEXTWIN_printAtTo(window, 0.0f, 0.0f, "%s", std::string(40, 'x').c_str());  // 72 + 24 + 41 passes 128
    EXPECT_EQ(LMTEXTWIN_getQueueUsed(), 72u);
    LMTEXTWIN_printAtTo(window, 0.0f, 0.0f, "%s", std::string(20, 'x').c_str());  // 72 + 24 + 21 = 117
    EXPECT_EQ(LMTEXTWIN_getQueueUsed(), 120u);
    LMTEXTWIN_drawAll();
    EXPECT_EQ(LMTEXTWIN_getQueueUsed(), 0u);
    const std::vector<LM_ImmBatch*> batches = textBatches();
    ASSERT_EQ(batches.size(), 1u);
    // All three accepted items share one batch. The colour prefix yields no quads, and the refused
    // item of 40 characters is absent.
    EXPECT_EQ(batches[0]->vertexCount, 6u * (6 + 2 + 20));
    // Items are not drawn again, and a window drawn after the queue emptied has none left.
    LMTEXTWIN_printAtTo(window, 0.0f, 0.0f, "late");
    LMTEXTWIN_drawAll();
    LMTEXTWIN_draw(window);
    // The second batch comes from drawAll; the draw after it found neither buffered text nor items
    // and added none.
    EXPECT_EQ(textBatches().size(), 2u);
}

TEST_F(TextWindowTest, WithoutAQueuePositionedPrintsDoNothing) {
    LM_TextWindow* window = gameWindow(64, 0);
    LMTEXTWIN_printAt(0.0f, 0.0f, "abc");
    LMTEXTWIN_printColour(window, 1, 1, 1, 1, 0.0f, 0.0f, "abc");
    EXPECT_EQ(window->items, nullptr);
    LMTEXTWIN_draw(window);
    // An empty buffer and no items produce no batch at all, not an empty one.
    EXPECT_TRUE(textBatches().empty());
}

TEST_F(TextWindowTest, DebugTextOfTheVirtualScreenIsQueuedInTheCurrentWindow) {
    LM_TextWindow* window = gameWindow();
    // The expected position fits a 640 x 480 screen mapped to -1..1 with y turned upwards: 480 /
    // 640 * 2 - 1 = 0.5 and 1 - 120 / 480 * 2 = 0.5.
    SYS_DEBUG_TEXT request{480, 120, "fps 60"};
    EXPECT_EQ(LMRENDER_debugText(&request), 1);
    ASSERT_NE(window->items, nullptr);
    EXPECT_FLOAT_EQ(window->items->x, 0.5f);
    EXPECT_FLOAT_EQ(window->items->y, 0.5f);
    EXPECT_STREQ(window->items->text, "fps 60");
}

TEST_F(TextWindowTest, DrawingTwiceInAFrameDrawsTheBufferOnce) {
    LM_TextWindow* window = gameWindow();
    LM_Context context{};
    context.id = 7;
    LMTEXTWIN_print("Hi there");
    LMTEXTWIN_draw(window);
    // Set after the first draw, so the batch already recorded must keep context id -1. Only text
    // drawn from here on carries id 7.
    LMTEXTWIN_setContext(&context);
    LMTEXTWIN_draw(window);
    const std::vector<LM_ImmBatch*> batches = textBatches();
    ASSERT_EQ(batches.size(), 1u);
    const LM_ImmBatch* batch = batches[0];
    EXPECT_EQ(batch->key, LMTEXTWIN_DRAW_KEY);
    EXPECT_EQ(batch->pass, 1u);
    EXPECT_EQ(batch->texCoordSets, 1u);
    EXPECT_EQ(batch->contextId, -1);
    // "Hi there" has eight characters, but the space only moves the pen and gets no quad.
    EXPECT_EQ(batch->vertexCount, 6u * 7);
    EXPECT_EQ(batch->state.blendMode, 8u);
    // Text neither tests nor writes depth, so scene geometry cannot hide it.
    EXPECT_EQ(batch->state.flags & (LMRS_FLAG_ZTEST | LMRS_FLAG_ZWRITE), 0u);
    EXPECT_EQ(batch->state.stages[0].texture, window->font);
    LMTEXTWIN_print("again");
    LMTEXTWIN_draw(window);
    ASSERT_EQ(textBatches().size(), 2u);
    EXPECT_EQ(textBatches()[1]->contextId, 7);
}

TEST_F(TextWindowTest, GlyphCellsLandInPixels) {
    // Fixed-width glyphs over the whole screen, a font texel 4 pixels each way on 320 x 240.
    UINT width = 0, height = 0;
    // A width of 0.6 out of 2 on 320 pixels is 96, and 0.8 out of 2 on 240 is also 96. A 24-texel
    // cell thus gets 4 pixels a texel, and the second glyph starts at x = 96.
    LM_TextWindow* window = LMTEXTWIN_init("$(LM)/arial", 10, 10, 0.6f, 0.8f, 1, 0.0f, 0.0f, 0.01f, 4, 64, 1024, 1, 0);
    LMTEXTWIN_print("M");
    LMTEXTWIN_printColourBuffered(1.0f, 0.0f, 0.0f, 1.0f, "A");
    LMTEXTWIN_printColour(window, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, "g");
    LMTEXTWIN_drawAll();
    // drawAll only records batches; the pixels appear when the camera pass runs here.
    const std::vector<uint32_t> pixels = drawToPixels(&width, &height);
    ASSERT_EQ(width, 320u);
    ASSERT_EQ(height, 240u);
    struct Placed {
        char glyph;
        uint32_t left, top, ink;
    };
    // 'M' from the top left, red 'A' after it, green 'g' queued at the window's centre.
    const Placed placed[] = {{'M', 0, 0, 0xFFFFFF}, {'A', 96, 0, 0xFF0000}, {'g', 160, 120, 0x00FF00}};
    for (const Placed& p : placed) {
        const uint8_t* rows = tools::fontGlyphRows(p.glyph);
        ASSERT_NE(rows, nullptr);
        for (uint32_t row = 0; row < tools::kFontGlyphRows; ++row) {
            for (uint32_t column = 0; column < tools::kFontGlyphColumns; ++column) {
                // The centre of the font pixel's 3 x 3 texels.
                const uint32_t x = p.left + (3 + 3 * column) * 4 + 6;
                const uint32_t y = p.top + (1 + 3 * row) * 4 + 6;
                const uint32_t pixel = pixels[y * width + x] & 0xFFFFFF;
                // A row holds five columns, the leftmost in bit 4.
                const bool inked = rows[row] & (0x10u >> column);
                EXPECT_TRUE(d3d9test::near(pixel, inked ? p.ink : 0u, 8))
                    << p.glyph << " column " << column << " row " << row << " " << d3d9test::hex(pixel);
            }
        }
    }
}

}  // namespace
