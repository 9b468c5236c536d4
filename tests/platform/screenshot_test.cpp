// The kept frame behind screenshot=FILE: kept only when asked, copied row by row
// whatever the pitch, and written as a PNG whose pixels read back as shown.
#include "platform/window/screenshot.h"
#include "platform/backend.h"
#include "platform/command_line.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace {

class ScreenshotKeep : public ::testing::Test {
protected:
    void TearDown() override { PLATFORM_keepPresentedFrames(0); }
};

TEST_F(ScreenshotKeep, NothingIsKeptUntilAskedAndStoppingDropsTheFrame) {
    const uint32_t pixels[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0x00FFFFFFu};
    PLATFORM_notePresentedFrame(pixels, 2, 2, 8);
    EXPECT_EQ(PLATFORM_getKeptFrameSize(nullptr, nullptr), 0);

    PLATFORM_keepPresentedFrames(1);
    PLATFORM_notePresentedFrame(pixels, 2, 2, 8);
    int width = 0, height = 0;
    EXPECT_EQ(PLATFORM_getKeptFrameSize(&width, &height), 1);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);

    PLATFORM_keepPresentedFrames(0);
    EXPECT_EQ(PLATFORM_getKeptFrameSize(nullptr, nullptr), 0);
    test_support::TempFolder temp;
    EXPECT_EQ(PLATFORM_writeKeptFrame((temp.path() / "none.png").c_str()), 0);
}

TEST_F(ScreenshotKeep, RowsAreTakenByPitchAndTheLatestFrameWins) {
    PLATFORM_keepPresentedFrames(1);
    // Three pixels a row in rows of four words: the fourth word of each row is padding.
    const uint32_t first[8] = {1, 2, 3, 0xDEAD, 4, 5, 6, 0xBEEF};
    PLATFORM_notePresentedFrame(first, 3, 2, 16);
    EXPECT_EQ(PLATFORM_getKeptPixel(0, 1), 4u);
    EXPECT_EQ(PLATFORM_getKeptPixel(2, 1), 6u);
    EXPECT_EQ(PLATFORM_getKeptPixel(3, 0), 0u);   // outside the frame
    EXPECT_EQ(PLATFORM_getKeptPixel(-1, 0), 0u);  // outside the frame

    // A frame with a pitch too small for its width is refused; the old one stays.
    PLATFORM_notePresentedFrame(first, 3, 2, 8);
    EXPECT_EQ(PLATFORM_getKeptPixel(2, 1), 6u);

    const uint32_t second[1] = {9};
    PLATFORM_notePresentedFrame(second, 1, 1, 4);
    int width = 0;
    PLATFORM_getKeptFrameSize(&width, nullptr);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(PLATFORM_getKeptPixel(0, 0), 9u);
}

// A picture is shown as large as its shape allows in a client area of another shape, centred; a
// client of its own shape is filled whole, whatever the rounding.
TEST(PictureInClient, ThePictureKeepsItsShapeCentredWithBarsBesideOrAboveIt) {
    const struct {
        int pictureWidth, pictureHeight, clientWidth, clientHeight;
        RECT at;
    } rows[] = {
        {4, 3, 320, 240, {0, 0, 320, 240}},      // its own shape: the whole client
        {4, 3, 320, 600, {0, 180, 320, 420}},    // tall: bars above and below
        {4, 3, 600, 240, {140, 0, 460, 240}},    // wide: bars beside it
        {4, 3, 1280, 720, {160, 0, 1120, 720}},  // a wide desktop's shape
        {320, 240, 321, 241, {0, 0, 321, 241}},  // rounding keeps the whole of a near shape
        {320, 240, 1, 1, {0, 0, 1, 1}},          // never empty
        {0, 240, 320, 600, {0, 0, 320, 600}},    // no picture: the whole client
        {320, 240, 0, 0, {0, 0, 0, 0}},          // no client
    };
    for (const auto& r : rows) {
        const RECT at = PLATFORM_pictureInClient(r.pictureWidth, r.pictureHeight, r.clientWidth, r.clientHeight);
        EXPECT_EQ(at.left, r.at.left) << r.clientWidth << " x " << r.clientHeight;
        EXPECT_EQ(at.top, r.at.top) << r.clientWidth << " x " << r.clientHeight;
        EXPECT_EQ(at.right, r.at.right) << r.clientWidth << " x " << r.clientHeight;
        EXPECT_EQ(at.bottom, r.at.bottom) << r.clientWidth << " x " << r.clientHeight;
    }
}

// The kept frame is the window's picture: a frame of another shape than the client stands centred
// in it, black around it, and one smaller or larger than the place it is shown in is scaled to it.
TEST_F(ScreenshotKeep, AFrameIsKeptAsAWindowOfAnotherShapeShowsItWithBlackBars) {
    PLATFORM_keepPresentedFrames(1);
    // Two by two, in rows of three words: shown in a client of 2 x 6 it stands at rows 2 and 3.
    const uint32_t frame[6] = {1, 2, 0xDEAD, 3, 4, 0xBEEF};
    PLATFORM_notePresentedFrame(frame, 2, 2, 12, 2, 6);
    int width = 0, height = 0;
    ASSERT_EQ(PLATFORM_getKeptFrameSize(&width, &height), 1);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 6);
    const uint32_t tall[6][2] = {{0, 0}, {0, 0}, {1, 2}, {3, 4}, {0, 0}, {0, 0}};
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 2; ++x) EXPECT_EQ(PLATFORM_getKeptPixel(x, y), tall[y][x]) << x << "," << y;
    }
    // In a client of 8 x 4 it is drawn at 4 x 4, each of its pixels two by two, with bars of two
    // columns either side.
    PLATFORM_notePresentedFrame(frame, 2, 2, 12, 8, 4);
    PLATFORM_getKeptFrameSize(&width, &height);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 4);
    const uint32_t wide[4][8] = {
        {0, 0, 1, 1, 2, 2, 0, 0}, {0, 0, 1, 1, 2, 2, 0, 0}, {0, 0, 3, 3, 4, 4, 0, 0}, {0, 0, 3, 3, 4, 4, 0, 0}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) EXPECT_EQ(PLATFORM_getKeptPixel(x, y), wide[y][x]) << x << "," << y;
    }
}

TEST_F(ScreenshotKeep, ThePngHoldsTheFramesColoursWithoutItsUnusedByte) {
    PLATFORM_keepPresentedFrames(1);
    // The top byte of X8R8G8B8 is undefined and must not reach the picture.
    const uint32_t pixels[6] = {0xFFFF0000u, 0x0000FF00u, 0x120000FFu, 0x00102030u, 0x00FFFFFFu, 0x00000000u};
    PLATFORM_notePresentedFrame(pixels, 3, 2, 12);
    test_support::TempFolder temp;
    const std::string path = (temp.path() / "shot.png").string();
    ASSERT_EQ(PLATFORM_writeKeptFrame(path.c_str()), 1);

    int width = 0, height = 0, channels = 0;
    unsigned char* read = stbi_load(path.c_str(), &width, &height, &channels, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(channels, 3);
    for (int i = 0; i < 6; ++i) {
        const uint32_t rgb = (static_cast<uint32_t>(read[i * 3]) << 16) |
                             (static_cast<uint32_t>(read[i * 3 + 1]) << 8) | read[i * 3 + 2];
        EXPECT_EQ(rgb, pixels[i] & 0x00FFFFFFu) << "pixel " << i;
    }
    stbi_image_free(read);

    // A folder that does not exist cannot take the file.
    EXPECT_EQ(PLATFORM_writeKeptFrame((temp.path() / "missing/shot.png").c_str()), 0);
}

// A disk that fills during the write fails the write and leaves no picture cut short: a new name
// stays free, an older picture stays whole, and nothing is left beside them.
TEST_F(ScreenshotKeep, APictureTheDiskCannotHoldFailsAndLeavesNoFile) {
    PLATFORM_keepPresentedFrames(1);
    std::vector<uint32_t> noise(64 * 64);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint32_t>(i * 2654435761u);
    PLATFORM_notePresentedFrame(noise.data(), 64, 64, 64 * 4);
    test_support::TempFolder temp;
    const std::string fresh = (temp.path() / "fresh.png").string();
    const std::string older = (temp.path() / "older.png").string();
    ASSERT_EQ(PLATFORM_writeKeptFrame(older.c_str()), 1);
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string picture = bytesOf(older);
    {
        const test_support::FileSizeLimit full(100);
        EXPECT_EQ(PLATFORM_writeKeptFrame(fresh.c_str()), 0);
        EXPECT_EQ(PLATFORM_writeKeptFrame(older.c_str()), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(bytesOf(older), picture);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), std::filesystem::directory_iterator()),
              1);
}

TEST(CommandLineValue, FindsAKeyInAnyCaseAndKeepsQuotedBlanks) {
    const char* argv[] = {"vantrel", "backend=headless", "Screenshot=my shot.png", "data=", "screenshots=x"};
    PLATFORM_setCommandLine(5, argv);
    EXPECT_EQ(PLATFORM_commandLineValue("screenshot"), "my shot.png");
    EXPECT_EQ(PLATFORM_commandLineValue("backend"), "headless");
    EXPECT_EQ(PLATFORM_commandLineValue("data"), "");  // given empty
    EXPECT_EQ(PLATFORM_commandLineValue("profile"), "");
}

}  // namespace
