/*
 * Holds one copy of the latest presented frame, laid out as the window's client area, and hands
 * out its size and pixels or encodes it as a PNG. Keeping must be switched on before a frame is
 * presented, or the frame is passed over. Each accepted frame overwrites the one before. All entry
 * points share one mutex, so a save holds up presenting until its file is written.
 */
#include "platform/window/screenshot.h"

#include "platform/backend.h"
#include "platform/kernel/files.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The pixels are width * height values, top row first, with no padding between rows. With no frame
// kept, the vector is empty and both sizes are 0.
struct KeptFrame {
    std::mutex mutex;
    bool keeping = false;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

KeptFrame& keptFrame() {
    static KeptFrame frame;
    return frame;
}

}  // namespace

void PLATFORM_keepPresentedFrames(int keep) {
    KeptFrame& k = keptFrame();
    std::lock_guard<std::mutex> guard(k.mutex);
    k.keeping = keep != 0;
    if (!k.keeping) {
        // The sizes go with the pixels, because PLATFORM_getKeptPixel checks its bounds against
        // them alone.
        k.pixels.clear();
        k.width = k.height = 0;
    }
}

void PLATFORM_notePresentedFrame(const uint32_t* pixels, int width, int height, int pitchBytes, int clientWidth,
                                 int clientHeight) {
    KeptFrame& k = keptFrame();
    std::lock_guard<std::mutex> guard(k.mutex);
    // A frame turned away here leaves the earlier kept one untouched. The pitch must cover a whole
    // row: at least 2560 bytes for a width of 640.
    if (!k.keeping || !pixels || width <= 0 || height <= 0 || pitchBytes < width * 4) return;
    if (clientWidth <= 0 || clientHeight <= 0) {
        clientWidth = width;
        clientHeight = height;
    }
    // Rows are found by byte offset, since the pitch is in bytes and may include padding after the
    // pixels.
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
    const size_t stride = static_cast<size_t>(clientWidth);
    k.pixels.resize(stride * static_cast<size_t>(clientHeight));
    k.width = clientWidth;
    k.height = clientHeight;
    if (clientWidth == width && clientHeight == height) {
        for (int y = 0; y < height; ++y) {
            std::memcpy(&k.pixels[static_cast<size_t>(y) * stride],
                        bytes + static_cast<size_t>(y) * static_cast<size_t>(pitchBytes),
                        static_cast<size_t>(width) * 4);
        }
        return;
    }
    // Another size (a window of another shape, or one resized before the picture followed): the
    // picture at its shape, each pixel of it the frame's nearest, and black around it.
    std::fill(k.pixels.begin(), k.pixels.end(), 0u);
    const RECT at = PLATFORM_pictureInClient(width, height, clientWidth, clientHeight);
    // 64-bit values keep the products of position and frame size below from overflowing.
    const int64_t shownWidth = at.right - at.left, shownHeight = at.bottom - at.top;
    // Row y comes from frame row y * height / shownHeight, rounded down: a 480-row frame shown 720
    // high gives row 479 for y = 719, so the last row is never passed.
    for (int64_t y = 0; y < shownHeight; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(bytes + static_cast<size_t>(y * height / shownHeight) *
                                                                        static_cast<size_t>(pitchBytes));
        uint32_t* out = &k.pixels[static_cast<size_t>(at.top + y) * stride + static_cast<size_t>(at.left)];
        if (shownWidth == width) {
            std::memcpy(out, row, static_cast<size_t>(width) * 4);
            continue;
        }
        // A width of 640 shown at 960 takes columns 0, 0, 1, 2 for x = 0 to 3.
        for (int64_t x = 0; x < shownWidth; ++x) out[x] = row[x * width / shownWidth];
    }
}

int PLATFORM_getKeptFrameSize(int* width, int* height) {
    KeptFrame& k = keptFrame();
    std::lock_guard<std::mutex> guard(k.mutex);
    if (width) *width = k.width;
    if (height) *height = k.height;
    return k.pixels.empty() ? 0 : 1;
}

uint32_t PLATFORM_getKeptPixel(int x, int y) {
    KeptFrame& k = keptFrame();
    std::lock_guard<std::mutex> guard(k.mutex);
    // With nothing kept both sizes are 0, so every point counts as outside and the empty vector is
    // not read.
    if (x < 0 || y < 0 || x >= k.width || y >= k.height) return 0;
    return k.pixels[static_cast<size_t>(y) * static_cast<size_t>(k.width) + static_cast<size_t>(x)];
}

// A return of 0 with *failure also 0 means that there was no path, no frame or no encoded picture;
// a write that failed leaves its error there.
int PLATFORM_writeKeptFrame(const char* hostPath, int* failure) {
    if (failure != nullptr) *failure = 0;
    KeptFrame& k = keptFrame();
    std::lock_guard<std::mutex> guard(k.mutex);
    if (!hostPath || k.pixels.empty()) return 0;
    // The fourth byte of X8R8G8B8 is undefined, so the picture has no alpha.
    std::vector<uint8_t> rgb(k.pixels.size() * 3);
    for (size_t i = 0; i < k.pixels.size(); ++i) {
        const uint32_t p = k.pixels[i];
        // For example, 0x00FF8040 becomes the bytes 255, 128, 64.
        rgb[i * 3 + 0] = static_cast<uint8_t>(p >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(p >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(p);
    }
    // Encoded in memory first: stb's own file writer ignores failed writes, and a full disk
    // must not leave an empty or cut-short picture behind.
    std::vector<uint8_t> png;
    // The encoder may deliver its output in several pieces, so each is added at the end. The
    // lambda captures nothing, as a plain function pointer is needed; the vector arrives through
    // context.
    auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<const uint8_t*>(data);
        static_cast<std::vector<uint8_t>*>(context)->insert(static_cast<std::vector<uint8_t>*>(context)->end(), bytes,
                                                            bytes + size);
    };
    if (stbi_write_png_to_func(append, &png, k.width, k.height, 3, rgb.data(), k.width * 3) == 0) return 0;
    // The piece only points into png, which must stay unchanged until the save returns.
    const PLATFORM_FilePiece piece{png.data(), png.size()};
    const int problem = PLATFORM_saveHostFile(hostPath, &piece, 1);
    if (failure != nullptr) *failure = problem;
    return problem == 0 ? 1 : 0;
}
