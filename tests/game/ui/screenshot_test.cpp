// Screenshots on the software device: the files a press and a recording write (names, counters,
// sequences), the BMP read back (header, bottom row first, blue-green-red) and the refusal of a
// 16-bit display.
#include "game/ui/screenshot.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/files/file_layer_fixture.h"
#include "base/input/keys.h"
#include "base/input/manager.h"
#include "game/controls/controls.h"
#include "game/core/settings.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_engine_fixture.h"
#include "platform/little_endian.h"
#include "support/file_size_limit.h"

#include <stb_image.h>

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

class Screenshots : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        // The engine on the software device, as the engine tests open it.
        D3D9SIM_resetConfig();
        lmtest::shownBoxes().clear();
        PLATFORM_setMessageBoxHandler(lmtest::recordBox);
        SYS_init();
        SYS_setRenderer("Lumora Engine", LMLIB_getRendererCallbacks());
        lmtest::dropAppWindow();
        CONTROLS::Reset();
        INPUT_reset();
        keyboard_ = SETTINGS_get()->keyboard;
        SETTINGS_get()->keyboard = 1;
        const char controls[] = "[system]\nscreenshot KEY_F12\n";
        CONTROLS::ParseSettings(controls, sizeof controls - 1);
        CONTROLS::EnablePad(0, 1);
        shots_ = SCREENSHOT_create();
    }
    void TearDown() override {
        SCREENSHOT_destroy();
        if (LMLIB_isOpen()) LMLIB_close();
        lmtest::dropAppWindow();
        PLATFORM_setMessageBoxHandler(nullptr);
        D3D9SIM_resetConfig();
        CONTROLS::Reset();
        INPUT_reset();
        SETTINGS_get()->keyboard = keyboard_;
        FileLayerTest::TearDown();
    }

    static void open(int width, int height, int depth, bool windowed) {
        const SYS_VIDEOMODE_VALUES mode{{0, 0}, width, height, depth, windowed ? SYS_VIDEO_ABORT_BOX : 0u};
        SYS_setVideoMode(&mode);
        ASSERT_EQ(LMLIB_open(), 1);
    }

    // A frame of one colour with a marked top-left and bottom-right pixel, presented.
    static void drawFrame(D3DCOLOR background) {
        IDirect3DDevice9* device = LM_getDevice();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
        const D3DRECT topLeft = {0, 0, 1, 1};
        device->Clear(1, &topLeft, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0);
        const D3DRECT bottomRight = {kWidth - 1, kHeight - 1, kWidth, kHeight};
        device->Clear(1, &bottomRight, D3DCLEAR_TARGET, 0xFF445566, 1.0f, 0);
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    // The frame as the game loop sees it: the controls' step, then the shot.
    void frame(bool pressed) {
        INPUT_state().newPress[KEY_F12] = pressed ? 1 : 0;
        INPUT_state().down[KEY_F12] = pressed ? 1 : 0;
        CONTROLS::Update();
        shots_->takeShot();
    }

    std::filesystem::path shotFolder() const { return userFolder() / "SCREENSHOT"; }

    // The names of the files in the shot folder, sorted.
    std::vector<std::string> written() const {
        std::vector<std::string> names;
        if (!std::filesystem::exists(shotFolder())) return names;
        for (const auto& entry : std::filesystem::directory_iterator(shotFolder())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<uint8_t> bytes(const std::string& name) const {
        std::ifstream in(shotFolder() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    SCREENSHOT* shots_ = nullptr;
    int keyboard_ = 1;
};

TEST_F(Screenshots, PressesAndRecordingsNameTheirFilesAndCount) {
    open(kWidth, kHeight, 32, true);
    drawFrame(0xFF0000FF);
    frame(true);
    frame(false);  // held, not pressed again
    frame(true);
    EXPECT_EQ(written(), (std::vector<std::string>{"screen_0000.bmp", "screen_0001.bmp"}));
    EXPECT_EQ(shots_->shotCounter, 2u);

    // A recording writes a frame each step; stopping ends its sequence, and the next recording
    // writes the next sequence with the frame counter going on.
    shots_->setRecording(1);
    shots_->setRecording(1);  // the same value changes nothing
    EXPECT_EQ(SCREENSHOT_isRecording(), 1);
    frame(false);
    frame(true);  // a press while recording: a shot and a recorded frame
    shots_->setRecording(0);
    frame(false);
    shots_->setRecording(1);
    frame(false);
    EXPECT_EQ(written(), (std::vector<std::string>{"screen_0000.bmp", "screen_0001.bmp", "screen_0002.bmp",
                                                   "screen__0000_000000.bmp", "screen__0000_000001.bmp",
                                                   "screen__0001_000002.bmp"}));
    EXPECT_EQ(shots_->sequenceNumber, 1u);
    EXPECT_EQ(shots_->frameCounter, 3u);
    EXPECT_EQ(std::string(shots_->sequenceName), "seq");
}

// What no picture can replace at a picture's name is kept and passed over: the press writes the
// next number. A link that leads nowhere, which the folder's listing does not show, among them.
TEST_F(Screenshots, WhatStandsAtAPicturesNameIsKeptAndTheNextNumberTaken) {
    open(kWidth, kHeight, 32, true);
    drawFrame(0xFF0000FF);
    for (const char* what : {"dangling link", "link loop", "folder", "fifo"}) {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(shotFolder());
        std::filesystem::create_directories(shotFolder());
        shots_->shotCounter = 0;
        shots_->shotsCounted = 0;
        const std::filesystem::path first = shotFolder() / "screen_0000.bmp";
        const std::string kind(what);
        if (kind == "dangling link") {
            std::filesystem::create_symlink("nowhere.bmp", first);
        } else if (kind == "link loop") {
            std::filesystem::create_symlink("screen_0000.bmp", first);
        } else if (kind == "folder") {
            std::filesystem::create_directory(first);
        } else {
            ASSERT_EQ(mkfifo(first.c_str(), 0600), 0);
        }
        const std::filesystem::file_status before = std::filesystem::symlink_status(first);
        testing::internal::CaptureStderr();
        frame(true);
        frame(false);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("cannot write"), std::string::npos) << said;
        EXPECT_EQ(written(), (std::vector<std::string>{"screen_0000.bmp", "screen_0001.bmp"}));
        EXPECT_GT(bytes("screen_0001.bmp").size(), 54u);
        EXPECT_EQ(std::filesystem::symlink_status(first).type(), before.type());
        EXPECT_EQ(shots_->shotCounter, 2u);
    }
}

// A disk too full for the picture leaves no file cut short under its name; the count goes on,
// and the next press on a disk with room writes the next number.
TEST_F(Screenshots, APictureTheDiskCannotHoldLeavesNoFileBehind) {
    open(kWidth, kHeight, 32, true);
    drawFrame(0xFF0000FF);
    std::filesystem::create_directories(shotFolder());
    {
        const test_support::FileSizeLimit full(4096);  // the header fits, the rows do not
        EXPECT_EQ(shots_->writeBitmap((shotFolder() / "cut.bmp").c_str()), 0);
        frame(true);
        frame(false);
    }
    EXPECT_EQ(written(), std::vector<std::string>{});
    EXPECT_EQ(shots_->shotCounter, 1u);
    frame(true);
    EXPECT_EQ(written(), std::vector<std::string>{"screen_0001.bmp"});
}

// Two games on one user folder: a picture the other game wrote at a name after this one looked
// is never replaced, and this one's picture takes the next number. A run killed while it writes
// leaves no picture cut short (or empty) under the name; the next picture of that name clears
// what the killed run left beside it.
TEST_F(Screenshots, APictureAtTheNameIsNeverReplacedAndAKilledWriteLeavesNoneUnderIt) {
    open(kWidth, kHeight, 32, true);
    drawFrame(0xFF0000FF);
    char folder[FILE_PATH_SIZE];
    ASSERT_TRUE(SCREENSHOT_folder(shots_, folder, sizeof folder));
    std::filesystem::create_directories(shotFolder());
    const std::string other = std::string(folder) + "\\screen_0005.bmp";
    std::ofstream(shotFolder() / "screen_0005.bmp", std::ios::binary) << "the other game's picture";
    EXPECT_EQ(shots_->writeBitmap(other.c_str()), 0);
    EXPECT_STREQ(SCREENSHOT_writeProblem(), "something else stands at its name");
    EXPECT_EQ(written(), std::vector<std::string>{"screen_0005.bmp"});
    EXPECT_EQ(bytes("screen_0005.bmp").size(), 24u);
    // The press looked before the other game wrote: the picture goes to the next number.
    shots_->shotCounter = 5;
    shots_->shotsCounted = 1;
    frame(true);
    frame(false);
    EXPECT_EQ(written(), (std::vector<std::string>{"screen_0005.bmp", "screen_0006.bmp"}));
    EXPECT_EQ(bytes("screen_0005.bmp").size(), 24u);

    // Killed at its first write, as a full disk's signal ends a run.
    const std::string killed = std::string(folder) + "\\screen_0007.bmp";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
        signal(SIGXFSZ, SIG_DFL);
        shots_->writeBitmap(killed.c_str());
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the write was killed: " << status;
    EXPECT_FALSE(std::filesystem::exists(shotFolder() / "screen_0007.bmp"));
    EXPECT_EQ(shots_->writeBitmap(killed.c_str()), 1);
    EXPECT_EQ(written(), (std::vector<std::string>{"screen_0005.bmp", "screen_0006.bmp", "screen_0007.bmp"}));
}

// A press that writes nothing says why: what stands at the folder's name (a link that leads
// nowhere or round in a loop, a FIFO, a file), or the disk that cannot hold the picture.
TEST_F(Screenshots, APressThatWritesNothingSaysWhy) {
    open(kWidth, kHeight, 32, true);
    drawFrame(0xFF0000FF);
    char folder[FILE_PATH_SIZE];
    ASSERT_TRUE(SCREENSHOT_folder(shots_, folder, sizeof folder));
    struct Case {
        const char* what;
        std::string reason;
    };
    const std::string at = std::string(folder) + ": ";
    const Case cases[] = {
        {"dangling link", at + "it is a link that leads nowhere"},
        {"link loop", at + "it is a link that leads round in a loop"},
        {"fifo", at + "it is not a regular file"},
        {"file", at + "it is no folder"},
        {"full disk", std::strerror(EFBIG)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(shotFolder());
        shots_->shotCounter = 0;
        shots_->shotsCounted = 0;
        const std::string kind(c.what);
        if (kind == "dangling link") {
            std::filesystem::create_symlink("nowhere", shotFolder());
        } else if (kind == "link loop") {
            std::filesystem::create_symlink("SCREENSHOT", shotFolder());
        } else if (kind == "fifo") {
            ASSERT_EQ(mkfifo(shotFolder().c_str(), 0600), 0);
        } else if (kind == "file") {
            std::ofstream(shotFolder()) << "not a folder";
        }
        testing::internal::CaptureStderr();
        {
            const test_support::FileSizeLimit full(kind == "full disk" ? 4096 : 1u << 30);
            frame(true);
            frame(false);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "screenshot: cannot write " + std::string(folder) + "\\screen_0000.bmp (" + c.reason + ")\n");
        if (kind == "full disk") {
            EXPECT_EQ(written(), std::vector<std::string>{});
        }
    }
}

TEST_F(Screenshots, TheBitmapHoldsTheFrameBottomRowFirstInBlueGreenRed) {
    open(kWidth, kHeight, 32, true);
    drawFrame(0xFF8090A0);
    // An earlier run's picture is kept: the shots go on after it.
    std::filesystem::create_directories(shotFolder());
    std::ofstream(shotFolder() / "screen_0000.bmp", std::ios::binary) << std::string(300000, 'x');
    frame(true);
    EXPECT_EQ(std::filesystem::file_size(shotFolder() / "screen_0000.bmp"), 300000u);
    // A file that turns up under the next shot's name meanwhile (another game's picture) is
    // kept: the shot takes the number after it.
    std::ofstream(shotFolder() / "screen_0002.bmp", std::ios::binary) << std::string(300000, 'x');
    frame(false);
    frame(true);
    EXPECT_EQ(std::filesystem::file_size(shotFolder() / "screen_0002.bmp"), 300000u);
    EXPECT_EQ(bytes("screen_0001.bmp"), bytes("screen_0003.bmp"));
    const std::vector<uint8_t> file = bytes("screen_0003.bmp");
    ASSERT_EQ(file.size(), SCREENSHOT_HEADER_SIZE + kWidth * kHeight * 3);
    const uint8_t* h = file.data();
    EXPECT_EQ(h[0], 'B');
    EXPECT_EQ(h[1], 'M');
    struct Field {
        uint32_t offset;
        uint32_t value;
    } fields[] = {{2, 54 + kWidth * kHeight * 3}, {6, 0}, {10, 54}, {14, 40}, {18, kWidth}, {22, kHeight}, {30, 0},
                  {34, kWidth * kHeight * 3}};
    for (const Field& f : fields) EXPECT_EQ(LE_getU32(h + f.offset), f.value) << "offset " << f.offset;
    EXPECT_EQ(LE_getU16(h + 26), 1u);
    EXPECT_EQ(LE_getU16(h + 28), 24u);

    // Pixel (x, y) of the screen, y from the top, as the file stores it.
    auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = h + SCREENSHOT_HEADER_SIZE + ((kHeight - 1 - y) * kWidth + x) * 3;
        return std::vector<uint8_t>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<uint8_t>{0x33, 0x22, 0x11}));
    EXPECT_EQ(pixel(kWidth - 1, kHeight - 1), (std::vector<uint8_t>{0x66, 0x55, 0x44}));
    EXPECT_EQ(pixel(5, 7), (std::vector<uint8_t>{0xA0, 0x90, 0x80}));
    // The first stored row is the bottom of the screen: it ends in the bottom-right mark.
    const uint8_t* firstRowEnd = h + SCREENSHOT_HEADER_SIZE + (kWidth - 1) * 3;
    EXPECT_EQ(firstRowEnd[0], 0x66);

    // The capture surface is made once and kept for the next shots.
    IDirect3DSurface9* kept = shots_->surface;
    ASSERT_NE(kept, nullptr);
    drawFrame(0xFF000000);
    frame(true);
    EXPECT_EQ(shots_->surface, kept);
    EXPECT_EQ(bytes("screen_0004.bmp")[SCREENSHOT_HEADER_SIZE + 3], 0x00);
}

// A width whose rows are not a multiple of 4 bytes: each row is padded, the sizes count the
// padding, and a common image reader sees the frame's pixels.
TEST_F(Screenshots, RowsArePaddedSoThatAnyReaderOpensEveryWidth) {
    constexpr uint32_t kOddWidth = 642;
    constexpr uint32_t kStride = 1928;  // 642 x 3 = 1926, padded
    open(kWidth, kHeight, 32, true);
    // The frame is drawn into a target of that width, the one the capture reads back.
    IDirect3DDevice9* device = LM_getDevice();
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(
        device->CreateRenderTarget(kOddWidth, 480, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
        D3D_OK);
    IDirect3DSurface9* previous = nullptr;
    device->GetRenderTarget(0, &previous);
    device->SetRenderTarget(0, target);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
    const D3DRECT lastColumn = {kOddWidth - 1, 0, kOddWidth, 480};
    device->Clear(1, &lastColumn, D3DCLEAR_TARGET, 0xFFA0B0C0, 1.0f, 0);
    frame(true);
    device->SetRenderTarget(0, previous);
    if (previous != nullptr) previous->Release();
    target->Release();
    const std::vector<uint8_t> file = bytes("screen_0000.bmp");
    ASSERT_EQ(file.size(), SCREENSHOT_HEADER_SIZE + kStride * 480);
    EXPECT_EQ(LE_getU32(file.data() + 2), file.size());
    EXPECT_EQ(LE_getU32(file.data() + 34), kStride * 480);
    EXPECT_EQ(file[SCREENSHOT_HEADER_SIZE + kStride - 1], 0) << "padding is zero";
    int width = 0, height = 0, channels = 0;
    unsigned char* read =
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 3);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(width, static_cast<int>(kOddWidth));
    EXPECT_EQ(height, 480);
    for (const uint32_t y : {0u, 1u, 240u, 479u}) {
        const unsigned char* first = read + static_cast<size_t>(y) * kOddWidth * 3;
        const unsigned char* last = first + (kOddWidth - 1) * 3;
        EXPECT_EQ(first[0] << 16 | first[1] << 8 | first[2], 0x102030) << y;
        EXPECT_EQ(last[0] << 16 | last[1] << 8 | last[2], 0xA0B0C0) << y;
    }
    stbi_image_free(read);
}

// A frame whose rows take several strips of the writer (a megabyte each), the last one cut short:
// every row of the file is the screen's row it stands for, in order from the bottom.
TEST_F(Screenshots, ATallFrameIsWrittenRowByRowAcrossItsStrips) {
    constexpr uint32_t kTallWidth = 1000;
    constexpr uint32_t kTallHeight = 1500;  // 3000 bytes a row: four full strips and a short one
    open(kWidth, kHeight, 32, true);
    IDirect3DDevice9* device = LM_getDevice();
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(kTallWidth, kTallHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                         &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* previous = nullptr;
    device->GetRenderTarget(0, &previous);
    device->SetRenderTarget(0, target);
    // Each screen row its own colour: its number in red and green, a mark in blue.
    for (uint32_t y = 0; y < kTallHeight; ++y) {
        const D3DRECT row = {0, static_cast<LONG>(y), kTallWidth, static_cast<LONG>(y + 1)};
        device->Clear(1, &row, D3DCLEAR_TARGET, 0xFF000000u | (y & 0xFFu) << 16 | (y >> 8) << 8 | 0x5Au, 1.0f, 0);
    }
    frame(true);
    device->SetRenderTarget(0, previous);
    if (previous != nullptr) previous->Release();
    target->Release();
    const std::vector<uint8_t> file = bytes("screen_0000.bmp");
    ASSERT_EQ(file.size(), SCREENSHOT_HEADER_SIZE + kTallWidth * 3 * kTallHeight);
    int wrong = 0;
    for (uint32_t stored = 0; stored < kTallHeight; ++stored) {
        const uint32_t y = kTallHeight - 1 - stored;
        for (const uint32_t x : {0u, kTallWidth - 1}) {
            const uint8_t* p = file.data() + SCREENSHOT_HEADER_SIZE + (stored * kTallWidth + x) * 3;
            if (p[0] != 0x5A || p[1] != (y >> 8) || p[2] != (y & 0xFFu)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Screenshots, OnlyThirtyTwoBitDisplaysAreCapturedAndNothingIsWrittenWithoutADevice) {
    // Before the engine opens there is no frame to read.
    frame(true);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(shots_->shotCounter, 1u);

    open(640, 480, 16, false);
    drawFrame(0xFF0000FF);
    testing::internal::CaptureStderr();
    frame(true);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("SCREENSHOT::captureImage -> Unsupported video mode (only supports 32bit modes)"),
              std::string::npos)
        << said;
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(shots_->surface, nullptr);
}

}  // namespace
