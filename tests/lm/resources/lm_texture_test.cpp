// Textures from files: the "wim" level skip and four-level cap, cube maps, recompression to DXT5,
// "wff" files with every level, the image-file path, the extension order, refused data,
// animation frames, procedural textures, glyph measuring and the size helpers.
#include "lm/resources/lm_texture_fixture.h"

#include "base/system/debug.h"
#include "lib/image_writer.h"
#include "lm/core/lm_clock.h"
#include "lm/device/lm_render_target.h"
#include "lm/resources/lm_texture_file.h"

#include <cstdlib>

namespace {

using namespace lmtest;
using tools::WimFormat;

// Ten colours a DXT1 block keeps; each level of a test image gets its own.
const std::vector<uint32_t> kLevelColours = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u,
                                             0xFFFF00FFu, 0xFF00FFFFu, 0xFFFFFF00u, 0xFF840000u, 0xFF008400u};

// The level of kLevelColours nearest to a texel.
int sourceLevelOf(uint32_t texel) {
    // The starting distance lies above the largest possible one, 3 * 255 = 765, so the first
    // colour always replaces it.
    int best = -1, bestDistance = 1 << 30;
    for (size_t i = 0; i < kLevelColours.size(); ++i) {
        int distance = 0;
        // Shifts 0, 8 and 16 compare blue, green and red. Alpha is left out, so a half-transparent
        // red still counts as red.
        for (int shift = 0; shift < 24; shift += 8) {
            distance += std::abs(static_cast<int>((texel >> shift) & 0xFF) -
                                 static_cast<int>((kLevelColours[i] >> shift) & 0xFF));
        }
        // The strict comparison lets the earlier entry win a tie. For example, 0xFFF80000 is 7
        // away from entry 0 (red) and 116 away from entry 8 (0x84 in red), so the result is 0.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// The count must not exceed the ten colours in the table, since the range is not checked.
// firstColours(3) gives red, green and blue for levels 0, 1 and 2.
std::vector<uint32_t> firstColours(uint32_t count) {
    return std::vector<uint32_t>(kLevelColours.begin(), kLevelColours.begin() + count);
}

class TextureFiles : public TextureEngineTest {};

// One file and the settings it is loaded under, with what must come out. expectFirstSource is the
// file level that becomes level 0 of the texture. The image size is kept apart from the texture
// size because rounding up enlarges only the latter: a 300 x 200 image lies in a 512 x 256
// texture.
struct SkipCase {
    const char* label;
    uint16_t width, height;
    bool roundUp;
    uint32_t fileLevels;
    int32_t mipSkip;
    uint32_t detail;
    uint32_t expectWidth, expectHeight, expectLevels, expectFirstSource;
    uint16_t expectImageWidth, expectImageHeight;
};

// Runs without the engine fixture and reads the process's settings directly, so it relies on other
// tests putting back the names they change.
TEST(TextureSettings, StartWithTheConfiguredDefaultTextures) {
    const LM_TextureSettings* settings = LMTEXTURE_getSettings();
    EXPECT_STREQ(settings->whiteName, "$(LM)/white");
    EXPECT_STREQ(settings->defaultName, "$(LM)/default");
}

TEST_F(TextureFiles, WimLevelSkipAndTheFourLevelCap) {
    // In the first case detail 1 drops one of ten levels; of the nine left, the cap keeps four, so
    // the texture starts at 256 and shows file levels 1 to 4. With skip 2 of four levels, 64
    // becomes 64 >> 2 = 16 and two levels remain. A skip that would leave no level is not applied,
    // as the 8 x 8 case shows.
    const SkipCase cases[] = {
        {"detail 1 drops the top of a 512 texture", 512, 512, false, 10, 0, 1, 256, 256, 4, 1, 256, 256},
        {"detail 2 keeps it", 512, 512, false, 10, 0, 2, 512, 512, 4, 0, 512, 512},
        {"256 wide is never dropped by detail", 256, 256, false, 9, 0, 1, 256, 256, 4, 0, 256, 256},
        {"one level with skip 1 keeps that level", 8, 8, false, 1, 1, 2, 8, 8, 1, 0, 8, 8},
        {"skip 2 of four levels leaves two", 64, 64, false, 4, 2, 2, 16, 16, 2, 2, 16, 16},
        {"rounded 300 x 200 becomes 512 x 256", 300, 200, true, 3, 0, 2, 512, 256, 3, 0, 300, 200},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The skip and the detail level act while a file is loaded, so both must be set before the
        // load below.
        LMTEXTURE_getSettings()->mipSkip = c.mipSkip;
        SYS_setDetailLevel(static_cast<int32_t>(c.detail));
        // Each file level has a colour of its own, so a texel read back tells which level it came
        // from.
        plant("skip.wim", tools::writeWim({levelColoured(WimFormat::DXT1, c.width, c.height, c.roundUp,
                                                         firstColours(c.fileLevels))}));
        LM_Texture* texture = LMTEXTURE_load("skip");
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->textureKind, LM_TEXKIND_2D);
        EXPECT_EQ(texture->width, c.expectWidth);
        EXPECT_EQ(texture->height, c.expectHeight);
        EXPECT_EQ(texture->imageWidth, c.expectImageWidth);
        EXPECT_EQ(texture->imageHeight, c.expectImageHeight);
        auto* d3d = static_cast<IDirect3DTexture9*>(texture->d3dTexture);
        ASSERT_NE(d3d, nullptr);
        EXPECT_EQ(d3d->GetLevelCount(), c.expectLevels);
        EXPECT_EQ(levelDesc(d3d, 0).Width, c.expectWidth);
        EXPECT_EQ(levelDesc(d3d, 0).Format, D3DFMT_DXT1);
        for (uint32_t level = 0; level < c.expectLevels; ++level) {
            const std::vector<uint32_t> pixels = texels(d3d, level);
            ASSERT_FALSE(pixels.empty());
            // In the first case texture levels 0 to 3 must show colours 1 to 4. A wrong starting
            // level or a level copied twice breaks the match.
            EXPECT_EQ(sourceLevelOf(pixels[0]), static_cast<int>(c.expectFirstSource + level)) << "level " << level;
        }
        LMTEXTURE_destroy(texture);
    }
}

TEST_F(TextureFiles, ACubeMapTakesEachFaceAndKeepsItsFormat) {
    std::vector<tools::WimImage> faces;
    for (uint32_t face = 0; face < 6; ++face) {
        // Both levels of a face share its colour and no two faces do, so a swapped face shows at
        // either level.
        faces.push_back(levelColoured(WimFormat::R5G6B5, 16, 16, false, {kLevelColours[face], kLevelColours[face]}));
    }
    plant("sky.wim", tools::writeWim(faces));
    LM_Texture* texture = LMTEXTURE_load("sky");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->textureKind, LM_TEXKIND_CUBE);
    auto* cube = static_cast<IDirect3DCubeTexture9*>(texture->d3dTexture);
    ASSERT_NE(cube, nullptr);
    D3DSURFACE_DESC desc{};
    cube->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);  // cube maps are never recompressed
    EXPECT_EQ(cube->GetLevelCount(), 2u);
    for (int face = 0; face < 6; ++face) {
        for (uint32_t level = 0; level < 2; ++level) {
            const std::vector<uint32_t> pixels = texels(cube, level, face);
            ASSERT_FALSE(pixels.empty());
            // The last texel is compared, not the first, so a level that was copied only in part
            // is noticed.
            EXPECT_EQ(sourceLevelOf(pixels.back()), face) << "face " << face << " level " << level;
        }
    }
    LMTEXTURE_destroy(texture);
}

// The width serves for both sides of the image.
struct RecompressCase {
    const char* label;
    WimFormat format;
    uint16_t width;
    D3DFORMAT expect;
};

TEST_F(TextureFiles, PowerOfTwoImagesAreRecompressedToDXT5) {
    // Recompression needs sides that are powers of two and a format other than DXT1. The side of
    // 12 is a multiple of the 4-texel block but no power of two, and so keeps its format.
    const RecompressCase cases[] = {
        {"R5G6B5 power of two", WimFormat::R5G6B5, 16, D3DFMT_DXT5},
        {"A8R8G8B8 power of two", WimFormat::A8R8G8B8, 16, D3DFMT_DXT5},
        {"DXT1 stays", WimFormat::DXT1, 16, D3DFMT_DXT1},
        {"DXT3 is recompressed", WimFormat::DXT3, 16, D3DFMT_DXT5},
        {"R5G6B5 of 12 is not a power of two", WimFormat::R5G6B5, 12, D3DFMT_R5G6B5},
    };
    for (const RecompressCase& c : cases) {
        SCOPED_TRACE(c.label);
        plant("pack.wim", tools::writeWim({levelColoured(c.format, c.width, c.width, false, {0xFFFF0000u})}));
        LM_Texture* texture = LMTEXTURE_load("pack");
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(levelDesc(texture->d3dTexture, 0).Format, c.expect);
        // Block compression may shift a colour slightly, so the nearest table entry is compared
        // and not the exact value.
        EXPECT_EQ(sourceLevelOf(texels(texture->d3dTexture, 0)[0]), 0);  // still red
        LMTEXTURE_destroy(texture);
    }
}

// Takes DXT5 out of the simulated adapter's texture formats. The same 16 x 16 R5G6B5 image that
// becomes DXT5 in the test above then has no format to be converted to and must load as it is.
class TextureFilesWithoutDXT5 : public TextureEngineTest {
protected:
    void configureAdapter() override {
        auto& formats = D3D9SIM_config().adapters.at(0).textureFormats;
        std::erase(formats, D3DFMT_DXT5);
    }
};

TEST_F(TextureFilesWithoutDXT5, ADeviceWithoutDXT5KeepsTheFileFormat) {
    plant("pack.wim", tools::writeWim({levelColoured(WimFormat::R5G6B5, 16, 16, false, {0xFF00FF00u})}));
    LM_Texture* texture = LMTEXTURE_load("pack");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(levelDesc(texture->d3dTexture, 0).Format, D3DFMT_R5G6B5);
    LMTEXTURE_destroy(texture);
}

TEST_F(TextureFiles, AWffTextureHasEveryLevelAndKeepsItsFile) {
    // Each texel encodes its own level, row and column in red, green and blue, so any misplaced
    // copy gives a value that can be read back. Seven levels take 64 down to 1.
    const tools::WimImage image = tools::makeWimImage(
        WimFormat::A8R8G8B8, 64, 64, false, 7,
        [](uint32_t level, uint32_t x, uint32_t y) { return 0xFF000000u | level << 16 | y << 8 | x; });
    plant("font.wff", tools::writeWff(image, 3));
    LM_Texture* texture = LMTEXTURE_load("font");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->textureKind, LM_TEXKIND_2D);
    EXPECT_NE(texture->keptData, nullptr);
    EXPECT_EQ(texture->width, 64u);
    auto* d3d = static_cast<IDirect3DTexture9*>(texture->d3dTexture);
    // The four-level cap of the "wim" files does not apply here.
    EXPECT_EQ(d3d->GetLevelCount(), 7u);
    EXPECT_EQ(levelDesc(d3d, 0).Format, D3DFMT_A8R8G8B8);
    // The first, a middle and the last level, with sides 64, 8 and 1.
    for (uint32_t level : {0u, 3u, 6u}) {
        const uint32_t side = 64 >> level;
        const std::vector<uint32_t> pixels = texels(d3d, level);
        ASSERT_EQ(pixels.size(), size_t{side} * side);
        // The last texel of the level, compared exactly: at level 3 the side is 8 and the value
        // 0xFF030707. It is only right if both the level's offset and its row pitch were.
        EXPECT_EQ(pixels[size_t{side - 1} * side + side - 1], 0xFF000000u | level << 16 | (side - 1) << 8 | (side - 1));
    }
    LMTEXTURE_destroy(texture);
}

TEST_F(TextureFiles, TheFirstExtensionThatExistsWins) {
    std::vector<uint32_t> blue(8 * 4, 0xFF0000FFu);
    // Files that share a base name have different sizes, so the loaded size tells which extension
    // was taken.
    plant("both.wim", tools::writeWim({levelColoured(WimFormat::DXT1, 16, 16, false, {0xFFFF0000u})}));
    plant("both.tga", tools::writeTga(8, 4, blue, true));
    plant("only.tga", tools::writeTga(8, 4, blue, true));
    plant("only.bmp", tools::writeBmp(4, 4, std::vector<uint32_t>(16, 0xFF00FF00u)));
    plant("bitmap.bmp", tools::writeBmp(4, 4, std::vector<uint32_t>(16, 0xFF00FF00u)));

    LM_Texture* both = LMTEXTURE_load("both");
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->width, 16u);  // the wim, not the 8 x 4 tga
    LM_Texture* only = LMTEXTURE_load("only");
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->width, 8u);  // the tga before the bmp
    EXPECT_EQ(only->height, 4u);
    EXPECT_EQ(sourceLevelOf(texels(only->d3dTexture, 0)[5]), 2);  // blue
    LM_Texture* bitmap = LMTEXTURE_load("bitmap");
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(sourceLevelOf(texels(bitmap->d3dTexture, 0)[5]), 1);  // green
    // Load reports a missing file with null; the default texture stands in only when a texture is
    // acquired.
    EXPECT_EQ(LMTEXTURE_load("nothing"), nullptr);
    for (LM_Texture* t : {both, only, bitmap}) LMTEXTURE_destroy(t);
}

TEST_F(TextureFiles, ImageFilesAreCompressedUnlessTheNameSaysArial) {
    // The alpha of 0x80 lets the uncompressed case check that alpha survives as well.
    std::vector<uint32_t> pixels(16 * 16, 0x80FF0000u);
    plant("plain.tga", tools::writeTga(16, 16, pixels, true));
    // The side of 16 would qualify for DXT5, so only the name keeps this texture uncompressed. It
    // is written with a capital here and in lower case in the next test.
    plant("fonts/Arial.tga", tools::writeTga(16, 16, pixels, true));
    LM_Texture* plain = LMTEXTURE_load("plain");
    LM_Texture* font = LMTEXTURE_load("fonts/Arial");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(levelDesc(plain->d3dTexture, 0).Format, D3DFMT_DXT5);
    EXPECT_EQ(levelDesc(font->d3dTexture, 0).Format, D3DFMT_A8R8G8B8);
    // Texel 17 is row 1, column 1. The exact comparison is possible because nothing was
    // compressed.
    EXPECT_EQ(texels(font->d3dTexture, 0)[17], 0x80FF0000u);
    LMTEXTURE_destroy(plain);
    LMTEXTURE_destroy(font);
}

// TGA and BMP files as another program writes them (netpbm's converters, from a PPM image made
// here), loaded uncompressed ("arial" in the name) so every texel can be compared.
TEST_F(TextureFiles, TgaAndBmpFilesFromAnotherProgramLoad) {
    constexpr int kWidth = 8, kHeight = 4;
    // Red grows with x up to 210, green with y up to 180, and blue falls with x from 255 to 115.
    // No channel overflows and no two texels are equal, so flipped rows, mirrored columns or
    // swapped channels all show.
    auto colourAt = [](int x, int y) { return 0xFF000000u | (x * 30u) << 16 | (y * 60u) << 8 | (255u - x * 20u); };
    // A binary PPM: the "P6" mark, the size and the largest channel value as text, then three raw
    // bytes per texel with the top row first.
    std::string ppm = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t c = colourAt(x, y);
            // PPM stores red, green, blue, whereas the 32-bit value has blue in its lowest byte,
            // so the bytes are taken from the top down.
            ppm += {static_cast<char>(c >> 16 & 0xFF), static_cast<char>(c >> 8 & 0xFF), static_cast<char>(c & 0xFF)};
        }
    }
    plant("source.ppm", std::vector<uint8_t>(ppm.begin(), ppm.end()));
    const std::string source = (folder / "source.ppm").string();
    // Uncompressed TGA, run-length TGA and 24-bit BMP. The commands need a POSIX shell and the
    // netpbm tools on the path.
    const std::string converted[] = {
        "ppmtotga -rgb -norle '" + source + "' > '" + (folder / "arial_tga.tga").string() + "' 2>/dev/null",
        "ppmtotga -rgb '" + source + "' > '" + (folder / "arial_rle.tga").string() + "' 2>/dev/null",
        "ppmtobmp -bpp 24 '" + source + "' > '" + (folder / "arial_bmp.bmp").string() + "' 2>/dev/null",
    };
    // A converter that is absent or fails stops the test here, before an empty file could be taken
    // for a loader error.
    for (const std::string& command : converted) ASSERT_EQ(std::system(command.c_str()), 0) << command;

    for (const char* name : {"arial_tga", "arial_rle", "arial_bmp"}) {
        SCOPED_TRACE(name);
        LM_Texture* texture = LMTEXTURE_load(name);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->width, static_cast<uint32_t>(kWidth));
        EXPECT_EQ(texture->height, static_cast<uint32_t>(kHeight));
        const std::vector<uint32_t> got = texels(texture->d3dTexture, 0);
        ASSERT_EQ(got.size(), static_cast<size_t>(kWidth * kHeight));
        // The source has no alpha, so alpha is forced to opaque before comparing. Row 0 must be
        // the top row whichever way up the file stores its rows.
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x)
                EXPECT_EQ(got[y * kWidth + x] | 0xFF000000u, colourAt(x, y)) << x << "," << y;
        }
        LMTEXTURE_destroy(texture);
    }
}

// Builds a one-face, one-level 8 x 8 A8R8G8B8 "wim" file and lets a case spoil it.
std::vector<uint8_t> spoiledWim(void (*spoil)(std::vector<uint8_t>&)) {
    std::vector<uint8_t> bytes = tools::writeWim({tools::makeWimImage(
        WimFormat::A8R8G8B8, 8, 8, false, 1, [](uint32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; })});
    // The change is made to a complete file, so each refusal is due to that change alone.
    spoil(bytes);
    return bytes;
}

TEST_F(TextureFiles, BadWimDataIsRefusedWithoutReadingPastTheFile) {
    // The image header of the single face starts at 0x18.
    const struct {
        // Each case changes one thing. An 8 x 8 image has at most four levels (8, 4, 2, 1), so 9
        // is impossible. A count of 2 is possible, but the file lacks the second level's 4 * 4 * 4
        // = 64 bytes. The width of 8 fits in its low byte, so clearing that byte gives a width of
        // 0.
        const char* label;
        void (*spoil)(std::vector<uint8_t>&);
    } cases[] = {
        {"cut inside the header", [](std::vector<uint8_t>& b) { b.resize(12); }},
        {"face count 2", [](std::vector<uint8_t>& b) { b[8] = 2; }},
        {"face count 6 without the faces", [](std::vector<uint8_t>& b) { b[8] = 6; }},
        {"face offset past the end", [](std::vector<uint8_t>& b) { b[0x10] = 0xF0; }},
        {"unknown format code", [](std::vector<uint8_t>& b) { b[0x18] = 5; }},
        {"unknown FourCC", [](std::vector<uint8_t>& b) { b[0x18] = 0x80; }},
        {"no width", [](std::vector<uint8_t>& b) { b[0x1A] = 0; }},
        {"more levels than the size has", [](std::vector<uint8_t>& b) { b[0x18 + 0x12] = 9; }},
        {"more levels than the file holds", [](std::vector<uint8_t>& b) { b[0x18 + 0x12] = 2; }},
        {"pixels cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<uint8_t> bytes = spoiledWim(c.spoil);
        LM_TextureCopyPlan plan;
        const char* reason = nullptr;
        // The planner is asked directly first, because it must also give a reason; the load below
        // sends the same bytes through the whole path.
        EXPECT_FALSE(LMTEXFILE_planWim(bytes.data(), bytes.size(), 0, 2, &plan, &reason));
        EXPECT_NE(reason, nullptr);
        plant("bad.wim", bytes);
        // A refused file yields null from load, not the default texture.
        EXPECT_EQ(LMTEXTURE_load("bad"), nullptr);
    }
}

TEST_F(TextureFiles, BadWffDataIsRefused) {
    const tools::WimImage image =
        tools::makeWimImage(WimFormat::DXT5, 8, 8, false, 2, [](uint32_t, uint32_t, uint32_t) { return 0u; });
    std::vector<uint8_t> bytes = tools::writeWff(image, 2);
    LM_TextureCopyPlan plan;
    const char* reason = nullptr;
    // The unspoiled file must pass first; otherwise the refusals below could have some other
    // cause.
    ASSERT_TRUE(LMTEXFILE_planWff(bytes.data(), bytes.size(), &plan, &reason));
    EXPECT_EQ(plan.levels, 2u);
    // The damage goes into a copy, so the truncation below starts from good bytes again.
    std::vector<uint8_t> manyRecords = bytes;
    manyRecords[4] = 0xFF;  // records reach past the end
    EXPECT_FALSE(LMTEXFILE_planWff(manyRecords.data(), manyRecords.size(), &plan, &reason));
    // Four bytes are less than one 16-byte DXT5 block, so even a partly missing block must be
    // refused.
    bytes.resize(bytes.size() - 4);
    EXPECT_FALSE(LMTEXFILE_planWff(bytes.data(), bytes.size(), &plan, &reason));
    plant("bad.wff", bytes);
    EXPECT_EQ(LMTEXTURE_load("bad"), nullptr);
}

TEST_F(TextureFiles, AnimatedFramesFollowTheTimer) {
    LM_Texture* frames[3] = {};
    // Bare records without a file or image are enough, since only the identity of the returned
    // frame is compared.
    for (auto*& frame : frames) frame = LM_allocResourceOf<LM_Texture>(LM_KIND_TEXTURE);
    const float starts[3] = {0.0f, 0.5f, 1.0f};
    LM_Texture* animated = LMTEXTURE_createAnimated("anim", frames, starts, 3, 1.5f);
    ASSERT_NE(animated, nullptr);
    LM_FrameClock* clock = LM_getFrameClock();
    const struct {
        uint32_t ms;
        int frame;
    } cases[] = {{0, 0}, {499, 0}, {500, 1}, {1200, 2}, {1600, 0}, {2100, 1}};
    for (const auto& c : cases) {
        // The chosen frame is kept for the rest of an engine frame, so without this step every
        // case would repeat the first answer.
        clock->frame += 1;
        clock->timers[clock->defaultTimer].milliseconds = c.ms;
        EXPECT_EQ(LMTEXTURE_getFrame(animated), frames[c.frame]) << c.ms << " ms";
    }
    // Within one engine frame the first answer stands.
    clock->timers[clock->defaultTimer].milliseconds = 0;
    // The last case left frame 1 chosen. The timer's 0 ms would select frame 0, but the engine
    // frame has not advanced.
    EXPECT_EQ(LMTEXTURE_getFrame(animated), frames[1]);
    // From here the animation points at freed records, so its count must be cleared before it is
    // destroyed.
    for (LM_Texture* frame : frames) LM_freeResourceOf(frame, LM_KIND_TEXTURE);
    animated->frames->count = 0;  // the frames were never listed: nothing to release
    LMTEXTURE_destroy(animated);
}

TEST_F(TextureFiles, AProceduralTextureShowsItsRenderTarget) {
    LM_RenderTargetDesc desc{LM_RT_COLOUR | LM_RT_TARGET_USAGE, 0.0f, 64, 32, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN};
    LM_RenderTarget* target = LMRT_createSingle(&desc);
    ASSERT_NE(target, nullptr);
    LM_Texture* texture = LMTEXTURE_createProcedural("shadow", target);
    EXPECT_EQ(texture->sourceKind, LM_TEXSOURCE_PROCEDURAL);
    EXPECT_EQ(texture->width, 64u);
    EXPECT_EQ(texture->height, 32u);
    // The texture shows the target's own device texture, not a copy.
    EXPECT_EQ(texture->d3dTexture, target->texture);
    // The link runs both ways: the target also knows its texture.
    EXPECT_EQ(LMRT_getTexture(target), texture);
    // The rebuild keeps the same LM_Texture record and points it at the target's device texture,
    // so pointers to the record stay good.
    EXPECT_EQ(LMTEXTURE_rebuildTarget(target), texture);
    EXPECT_EQ(texture->d3dTexture, target->texture);
    EXPECT_NE(texture->d3dTexture, nullptr);
    // The texture goes first and clears the target's link to it. The target survives this and must
    // be destroyed separately.
    LMTEXTURE_destroy(texture);
    EXPECT_EQ(LMRT_getTexture(target), nullptr);
    LMRT_destroy(target);
}

// Outside the engine fixture: the child that aborts has nothing open to leak.
TEST(TextureDeleteData, DeletingDataOfAProceduralTextureIsFatal) {
    LM_Texture texture{};
    texture.sourceKind = LM_TEXSOURCE_PROCEDURAL;
    // The call ends the process, so it runs in a child process; the exit code and the message on
    // stderr are both compared.
    EXPECT_EXIT(LMTEXTURE_deleteData(&texture), ::testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE),
                "The 'delete data' method is not implemented for this type of texture!");
}

TEST_F(TextureFiles, GlyphEdgesAreMeasuredInsideEachCell) {
    // A 10 x 10 grid of 8-texel cells; glyph i covers columns 2 .. 2 + i % 4 of its cell.
    const tools::WimImage image =
        tools::makeWimImage(WimFormat::A8R8G8B8, 80, 80, false, 1, [](uint32_t, uint32_t x, uint32_t y) {
            // Cells are numbered row by row: texel (26, 11) lies in column 3 of row 1, which is
            // glyph 13.
            const uint32_t glyph = (y / 8) * 10 + x / 8;
            const uint32_t column = x % 8;
            // Only row 3 of each cell is lit, so the measurement must look through the cell's
            // rows. The width varies from one to four columns with the glyph number.
            const bool inside = y % 8 == 3 && column >= 2 && column <= 2 + glyph % 4;
            const bool border = column == 0 || y % 8 == 0;  // the border never counts
            // Lit and empty texels are both white and differ in alpha alone, so the edges can only
            // be found from alpha.
            return inside || border ? 0xFFFFFFFFu : 0x00FFFFFFu;
        });
    // A side of 80 is no power of two, so the image is not recompressed and its alpha reaches the
    // measurement unchanged.
    plant("grid.wim", tools::writeWim({image}));
    LM_FontGlyphs font{};
    font.texture = LMTEXTURE_load("grid");
    ASSERT_NE(font.texture, nullptr);
    font.columns = 10;
    font.rows = 10;
    ASSERT_EQ(LMTEXTURE_measureGlyphs(&font), 1);
    // For glyph 13, x0 is 24, so left is 26 / 80 and right is (26 + 1) / 80. The right edge is the
    // last lit column itself, not the one after it, so glyph 0, one column wide, has equal edges.
    for (uint32_t glyph : {0u, 1u, 13u, 93u}) {
        const float x0 = static_cast<float>((glyph % 10) * 8);
        EXPECT_FLOAT_EQ(font.left[glyph], (x0 + 2.0f) / 80.0f) << glyph;
        EXPECT_FLOAT_EQ(font.right[glyph], (x0 + 2.0f + static_cast<float>(glyph % 4)) / 80.0f) << glyph;
    }
    LMTEXTURE_destroy(font.texture);
}

TEST(TextureSizes, PowersOfTwoRoundingAndReaderKinds) {
    const struct {
        uint32_t n, next;
        // Zero counts as a power of two and stays 0. Above 0x80000000 the next power does not fit
        // in 32 bits and the result is 0x80000000, so callers cannot rely on a result at least as
        // large as the input there.
        int pow2;
    } pow2Cases[] = {{0, 0, 1}, {1, 1, 1}, {3, 4, 0}, {256, 256, 1}, {300, 512, 0}, {0x80000001u, 0x80000000u, 0}};
    for (const auto& c : pow2Cases) {
        EXPECT_EQ(LMTEXTURE_nextPow2(c.n), c.next) << c.n;
        EXPECT_EQ(LMTEXTURE_isPow2(c.n), c.pow2) << c.n;
    }
    // A multiple stays as it is, and 0 stays 0; otherwise the next multiple is taken, such as 9 to
    // 16 for 8.
    const struct { uint32_t n, m, result; } roundCases[] = {{0, 8, 0}, {5, 8, 8}, {8, 8, 8}, {9, 8, 16}, {17, 4, 20}};
    for (const auto& c : roundCases) EXPECT_EQ(LMTEXTURE_roundUp(c.n, c.m), c.result) << c.n << " " << c.m;
    const struct {
        const char* name;
        // Kind 1 is "wim", 2 is "wff" and 0 is anything else, whatever the letter case. A name
        // that consists of the extension alone gives 0, and so does a dot that belongs to a
        // folder.
        int kind;
    } kindCases[] = {{"a\\b.WIM", 1}, {"x.wff", 2}, {"x.tga", 0}, {".wim", 0}, {"dir.wim\\file", 0}, {"plain", 0}};
    for (const auto& c : kindCases) EXPECT_EQ(LMTEXTURE_kindFromExt(c.name), c.kind) << c.name;
}

}  // namespace
