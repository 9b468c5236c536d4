// The loading screen's line of text: the impact font rendered by the font writer from the
// TrueType source the sample tree uses, the line from the main string table, drawn on the
// software device inside its text box.
#include <filesystem>
#include "game/app/loading_screen.h"
#include "game/ui/control_redefine.h"
#include "game/ui/string_db.h"
#include "game/ui/ui_fixture.h"
#include "game/ui/ui_print.h"
#include "lib/input_file.h"
#include "lib/tdb_writer.h"
#include "lm/context/lm_context.h"

namespace {

constexpr const char* kSampleTrueType = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class LoadingTextTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_EQ(ENV_setValue("TEXT", "ui/text"), ENV_DONE);
        STRDB_init();
        STRDB_setDefault();
    }

    void TearDown() override {
        STRDB_shutdown();
        // A language's load names the keys in glyphs every font shares.
        REDEFINE_clearKeyGlyphs();
        UiTest::TearDown();
    }
};

// The line is drawn with the screen's pictures: a loading frame renders the context current
// while they were drawn and no other, whichever context the UI printer keeps for its text. With
// no context at all the line is drawn as well.
TEST_F(LoadingTextTest, TheLineIsPrintedInsideItsBoxInTheImpactFontWithThePictures) {
    if (!std::filesystem::exists(kSampleTrueType)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    std::vector<uint8_t> trueType;
    std::string error;
    ASSERT_TRUE(tools::readInputFile(kSampleTrueType, &trueType, &error)) << error;
    const auto font = tools::renderUiFont(trueType, 18.0f, tools::uiFontDefaultCodes(), 512, 256);
    ASSERT_TRUE(font.has_value());
    plant("ui/fonts/impact.wff", tools::writeWff(font->image, font->table));
    plant("ui/text/GLOBAL_English.tdb", tools::writeTdb({{12, u"Loading..."}}));
    TEXTDB_loadLanguage();
    EXPECT_EQ(std::u16string(STRDB_get(12)), u"Loading...");

    for (const bool contexts : {false, true}) {
        SCOPED_TRACE(contexts ? "the pictures' context current, the printer's another" : "no context");
        startImmediate();
        uint32_t pictures = 0, ui = 0;
        if (contexts) {
            pictures = LMCONTEXT_create("World");
            ui = LMCONTEXT_create("UI+HUD");
            LMPRINT_setContext(ui);
            LMCONTEXT_select(pictures);
        }
        LOADING_SCREEN* screen = LOADSCREEN_create(0);
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(screen->printFont, nullptr);
        EXPECT_GT(screen->printFont->glyphCount, 200u);
        LOADSCREEN_draw(screen, 0.0f);
        if (contexts) {
            EXPECT_EQ(LMPRINT_getContext(), ui) << "the printer keeps its context";
        }
        const std::vector<uint32_t> pixels = drawFrame();
        LOADSCREEN_release(screen);
        EXPECT_EQ(LMFONT_find("UI\\FONTS\\impact"), nullptr);  // the screen gave its font back
        if (contexts) {
            for (const uint32_t id : {pictures, ui}) {
                LMCONTEXT_select(id);
                LMCONTEXT_destroy();
            }
        }
        // Bright pixels (the white text) inside the box (192, 370, 256 x 20) and none below it.
        auto brightIn = [&](float x0, float y0, float x1, float y1) {
            int bright = 0;
            for (UINT y = static_cast<UINT>(y0 / 2); y < static_cast<UINT>(y1 / 2); ++y) {
                for (UINT x = static_cast<UINT>(x0 / 2); x < static_cast<UINT>(x1 / 2); ++x) {
                    if ((pixels[y * 320u + x] & 0xFF) > 0x80) ++bright;
                }
            }
            return bright;
        };
        EXPECT_GT(brightIn(192.0f, 370.0f, 448.0f, 390.0f), 20);
        EXPECT_EQ(brightIn(0.0f, 400.0f, 640.0f, 480.0f), 0);
    }
}

}  // namespace
