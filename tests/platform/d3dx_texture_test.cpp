// D3DX: textures from generated TGA, BMP and DDS files, the DXT paths, surface loading with
// conversion, error names, and rejection of malformed files.
#include "d3d9_test_device.h"

#include "lib/image_writer.h"
#include "platform/d3d9/pixel_format.h"
#include "platform/d3dx/d3dx9.h"

#include <cstring>

using namespace d3d9test;

namespace {

// 3 x 2 image with distinct texels and alpha.
const std::vector<uint32_t> kImage = {0xFFFF0000u, 0x8000FF00u, 0x400000FFu, 0xFF102030u, 0xC0FFFFFFu, 0x00000000u};

// Helpers shared by the tests below: one loads a file without resizing or filtering it, the other
// reads a level back, so that texels can be compared with the source image exactly.
class D3dxTextureTest : public DeviceTest {
protected:
    // Returns the level's texels as 32-bit ARGB values, row after row from the top, in the same
    // order as the source images. The surface reference taken here is released before returning;
    // the texture stays with the caller.
    std::vector<uint32_t> levelPixels(IDirect3DTexture9* texture, UINT level, UINT* width = nullptr) {
        IDirect3DSurface9* surface = nullptr;
        texture->GetSurfaceLevel(level, &surface);
        std::vector<uint32_t> pixels;
        D3D9SIM_readSurface(surface, &pixels, width, nullptr);
        surface->Release();
        return pixels;
    }
    // Keeps the file's own size and level count and turns filtering off, so nothing is resampled.
    // An unknown format lets the loader choose one from the file. A failed load is recorded but
    // does not stop the test, so callers check the pointer before using it, and they release the
    // texture themselves.
    IDirect3DTexture9* loadExact(const std::vector<uint8_t>& file, D3DXIMAGE_INFO* info = nullptr,
                                 D3DFORMAT format = D3DFMT_UNKNOWN) {
        IDirect3DTexture9* texture = nullptr;
        HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
            device, file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2,
            D3DX_FROM_FILE, 0, format, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, info, nullptr, &texture);
        EXPECT_EQ(hr, D3D_OK) << DXGetErrorString9(hr);
        return texture;
    }
};

}  // namespace

// Loads the same six texels from files with and without alpha and in both row orders. The
// bottom-up and top-down files must give identical textures, because the loader has to undo the
// order in which the rows are stored.
TEST_F(D3dxTextureTest, TgaAndBmpReadBackTheirTexels) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool alpha;
        D3DXIMAGE_FILEFORMAT type;
        D3DFORMAT textureFormat;
    };
    const Case cases[] = {
        {"tga 32 bottom-up", tools::writeTga(3, 2, kImage, true, true), true, D3DXIFF_TGA, D3DFMT_A8R8G8B8},
        {"tga 32 top-down", tools::writeTga(3, 2, kImage, true, false), true, D3DXIFF_TGA, D3DFMT_A8R8G8B8},
        {"tga 24", tools::writeTga(3, 2, kImage, false), false, D3DXIFF_TGA, D3DFMT_X8R8G8B8},
        {"bmp 24", tools::writeBmp(3, 2, kImage), false, D3DXIFF_BMP, D3DFMT_X8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXIMAGE_INFO info;
        IDirect3DTexture9* texture = loadExact(c.file, &info);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(info.Width, 3u);
        EXPECT_EQ(info.Height, 2u);
        EXPECT_EQ(info.ImageFileFormat, c.type);
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, c.textureFormat);
        EXPECT_EQ(desc.Width, 3u);
        const std::vector<uint32_t> pixels = levelPixels(texture, 0);
        for (size_t i = 0; i < kImage.size(); ++i) {
            // A 24-bit file stores no alpha, so its texels must read back opaque: the second one,
            // 0x8000FF00, is expected as 0xFF00FF00.
            const uint32_t expected = c.alpha ? kImage[i] : (kImage[i] | 0xFF000000u);
            EXPECT_EQ(pixels[i], expected) << "texel " << i << " " << hex(pixels[i]);
        }
        texture->Release();
    }
}

// A 16-bit BMP widens its 5- and 6-bit channels as the device's own 16-bit texel formats do
// (by repeating their bits): read into an A8R8G8B8 texture, its texels are those a texture of the
// file's format holding the same words reads back.
TEST_F(D3dxTextureTest, SixteenBitBmpChannelsWidenAsTheDevicesFormatsDo) {
    // 32 x 2: every 5-bit value along a row in red and in blue, every 6-bit value in green.
    std::vector<uint32_t> image;
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            // Green runs through 2, 6, 10 up to 254, the middle of each of the 64 steps that a
            // 6-bit channel can tell apart.
            const uint32_t green = (y * 32 + x) * 4 + 2;
            // Red climbs from 4 to 252 while blue falls from 251 to 3, so exchanged channels
            // cannot go unnoticed. The values lie near the middle of a 5-bit step: 252 becomes 31
            // whether its low bits are cut off or rounded.
            image.push_back(0xFF000000u | (x * 8 + 4) << 16 | green << 8 | (251 - x * 8));
        }
    }
    struct Case {
        const char* name;
        tools::BmpEncoding encoding;
        D3DFORMAT format;
    };
    const Case cases[] = {
        {"5-5-5 without masks", tools::BmpEncoding::Rgb16, D3DFMT_X1R5G5B5},
        {"5-6-5 masks", tools::BmpEncoding::BitFields16, D3DFMT_R5G6B5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same texels in a texture of the file's format, as the device reads them back.
        IDirect3DTexture9* reference = nullptr;
        // The expected texels are not written out by hand: a texture in the 16-bit format is
        // filled and read back, which makes the device's own widening the yardstick for the
        // loader's.
        ASSERT_EQ(device->CreateTexture(32, 2, 1, 0, c.format, D3DPOOL_MANAGED, &reference, nullptr), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(reference->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < 2; ++y) {
            for (UINT x = 0; x < 32; ++x) {
                // Rows are stepped by the locked pitch, which may be larger than the 64 bytes that
                // 32 two-byte texels take.
                uint8_t* texel = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 2;
                d3d9sim::FORMAT_encodePixel(c.format, image[y * 32 + x], texel);
            }
        }
        reference->UnlockRect(0);
        const std::vector<uint32_t> expected = levelPixels(reference, 0);
        reference->Release();

        const std::vector<uint8_t> file = tools::writeBmp(32, 2, image, c.encoding);
        D3DXIMAGE_INFO info;
        // Asking for A8R8G8B8 makes the loader widen the channels itself instead of keeping the
        // 16-bit words.
        IDirect3DTexture9* texture = loadExact(file, &info, D3DFMT_A8R8G8B8);
        ASSERT_NE(texture, nullptr);
        // The image info describes the file, so it still names the 16-bit format although the
        // texture is 32-bit.
        EXPECT_EQ(info.Format, c.format);
        const std::vector<uint32_t> pixels = levelPixels(texture, 0);
        texture->Release();
        // Stops here on a size mismatch, since the loop indexes both vectors with one counter.
        ASSERT_EQ(pixels.size(), expected.size());
        for (size_t i = 0; i < pixels.size(); ++i) {
            EXPECT_EQ(hex(pixels[i]), hex(expected[i])) << "texel " << i;
        }
    }
}

// 5 x 3 with runs and lone texels, so that run-length packets of both kinds appear.
const std::vector<uint32_t> kRuns = {0xFF102030u, 0xFF102030u, 0xFF102030u, 0xFFFF0000u, 0xFF00FF00u,
                                     0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF0000FFu, 0xFF0000FFu,
                                     0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFF808080u};

// Stores one image in many ways and expects the same texels from each. The image is fully opaque,
// so files without alpha compare exactly too, and its seven colours fit the 16 entries a 4-bit
// palette can hold. The odd width also brings in row padding: five 24-bit BMP texels take 15
// bytes, stored as 16.
TEST_F(D3dxTextureTest, EveryRowOrderAndEncodingReadsBackTheSameTexels) {
    using tools::BmpEncoding;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        D3DFORMAT fileFormat;
    };
    // The last column is the format reported for the file. Palette and run-length BMPs count as
    // R8G8B8, because that is what their palette entries expand to.
    const Case cases[] = {
        {"bmp top-down", tools::writeBmp(5, 3, kRuns, BmpEncoding::Rgb24, true), D3DFMT_R8G8B8},
        {"bmp 8-bit palette", tools::writeBmp(5, 3, kRuns, BmpEncoding::Palette8), D3DFMT_R8G8B8},
        {"bmp 8-bit palette top-down", tools::writeBmp(5, 3, kRuns, BmpEncoding::Palette8, true), D3DFMT_R8G8B8},
        {"bmp rle8", tools::writeBmp(5, 3, kRuns, BmpEncoding::Rle8), D3DFMT_R8G8B8},
        {"bmp rle4", tools::writeBmp(5, 3, kRuns, BmpEncoding::Rle4), D3DFMT_R8G8B8},
        {"bmp 32-bit fields", tools::writeBmp(5, 3, kRuns, BmpEncoding::BitFields32, true), D3DFMT_A8R8G8B8},
        {"tga right-to-left bottom-up", tools::writeTga(5, 3, kRuns, true, true, true), D3DFMT_A8R8G8B8},
        {"tga right-to-left top-down", tools::writeTga(5, 3, kRuns, false, false, true), D3DFMT_R8G8B8},
        {"tga run-length", tools::writeTga(5, 3, kRuns, true, true, false, true), D3DFMT_A8R8G8B8},
        {"tga run-length right-to-left", tools::writeTga(5, 3, kRuns, false, false, true, true), D3DFMT_R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXIMAGE_INFO info;
        // The info call needs no device and must recognise the file without creating a texture.
        // The load below fills the same structure again, and the size checks read that second
        // result.
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(c.file.data(), static_cast<UINT>(c.file.size()), &info), D3D_OK);
        EXPECT_EQ(info.Format, c.fileFormat);
        IDirect3DTexture9* texture = loadExact(c.file, &info);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(info.Width, 5u);
        EXPECT_EQ(info.Height, 3u);
        const std::vector<uint32_t> pixels = levelPixels(texture, 0);
        ASSERT_EQ(pixels.size(), kRuns.size());
        for (size_t i = 0; i < kRuns.size(); ++i)
            EXPECT_EQ(pixels[i], kRuns[i]) << "texel " << i << " " << hex(pixels[i]);
        texture->Release();
    }
}

// Damages well-formed files in one respect each and expects a refusal for the right reason. The
// result code is the same for all of them, so the text written to stderr is what tells a size
// check from a truncation check.
TEST_F(D3dxTextureTest, ImagesCutShortOrClaimingMoreThanTheFileAreRefused) {
    using tools::BmpEncoding;
    const std::vector<uint8_t> tga = tools::writeTga(5, 3, kRuns, true);
    const std::vector<uint8_t> tgaRuns = tools::writeTga(5, 3, kRuns, true, true, false, true);
    const std::vector<uint8_t> bmp = tools::writeBmp(5, 3, kRuns);
    const std::vector<uint8_t> rle8 = tools::writeBmp(5, 3, kRuns, BmpEncoding::Rle8);
    // Width and height are little-endian at bytes 12 and 14, so 0x00, 0x40 reads as 0x4000 =
    // 16384. That is exactly the largest size allowed: the limit lets it through, and the lack of
    // pixel data has to be what stops the load.
    std::vector<uint8_t> huge(tga.begin(), tga.begin() + 18);  // the header alone, claiming 16384 x 16384
    huge[12] = 0x00, huge[13] = 0x40, huge[14] = 0x00, huge[15] = 0x40;
    std::vector<uint8_t> hugeBmp = bmp;
    // A BMP keeps its width at byte 18 and its height at byte 22, four bytes each. The upper two
    // bytes are already zero from the 5 x 3 image, so changing the lower two is enough.
    hugeBmp[18] = 0x00, hugeBmp[19] = 0x40, hugeBmp[22] = 0x00, hugeBmp[23] = 0x40;
    // Run-length data may be far shorter than the pixels it describes, so file size alone does not
    // settle this case as it does for plain rows.
    std::vector<uint8_t> hugeRle8 = rle8;
    hugeRle8[18] = 0x00, hugeRle8[19] = 0x40, hugeRle8[22] = 0x00, hugeRle8[23] = 0x40;
    // A 52-byte header holds three masks: alpha bit fields need a fourth.
    std::vector<uint8_t> shortFields = tools::writeBmp(5, 3, kRuns, BmpEncoding::BitFields32);
    // 14 bytes of file header and 52 of info header, with nothing after them. The info header is
    // the basic 40 bytes plus three 4-byte masks, which is why a fourth does not fit.
    shortFields.resize(14 + 52);
    shortFields[14] = 52;
    // Byte 30 is the compression field; 6 selects bit fields with alpha.
    shortFields[30] = 6;
    std::vector<uint8_t> jpegInBmp = bmp;
    // Compression 4 marks the pixel data as an embedded JPEG stream. The rest of the file stays
    // intact, so this field alone must cause the refusal.
    jpegInBmp[30] = 4;
    std::vector<uint8_t> tooWide = tga;
    tooWide[13] = 0x41;  // 16641 texels wide
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;
    };
    const Case cases[] = {
        {"tga header claiming 16384 x 16384", huge, "cut short"},
        {"tga cut by one byte", std::vector<uint8_t>(tga.begin(), tga.end() - 1), "cut short"},
        {"tga run-length cut short", std::vector<uint8_t>(tgaRuns.begin(), tgaRuns.end() - 2), "cut short"},
        {"tga wider than the limit", tooWide, "larger than 16384"},
        {"bmp header claiming 16384 x 16384", hugeBmp, "cut short"},
        {"bmp cut by one byte", std::vector<uint8_t>(bmp.begin(), bmp.end() - 1), "cut short"},
        {"bmp rle8 header claiming 16384 x 16384", hugeRle8, "cut short"},
        {"bmp rle8 without its end", std::vector<uint8_t>(rle8.begin(), rle8.end() - 2), "cut short"},
        {"bmp with JPEG compression", jpegInBmp, "JPEG compression"},
        {"bmp alpha fields in a 52-byte header", shortFields, "no room for an alpha mask"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* texture = nullptr;
        // Only one capture of stderr can be active at a time, so it has to be ended before the
        // next case starts. An ASSERT between here and the matching call would leave the test with
        // the capture still running.
        testing::internal::CaptureStderr();
        EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, c.file.data(), static_cast<UINT>(c.file.size()), &texture),
                  D3DXERR_INVALIDDATA);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(texture, nullptr);
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
}

// The short form of the loader takes its own defaults, unlike loadExact: the width of 3 grows to
// 4, the height of 2 is already a power of two, and levels are made down to 1x1.
TEST_F(D3dxTextureTest, DefaultSizesRoundUpToPowersOfTwoWithAFullMipChain) {
    const std::vector<uint8_t> file = tools::writeTga(3, 2, kImage, true);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, file.data(), static_cast<UINT>(file.size()), &texture), D3D_OK);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(texture->GetLevelCount(), 3u);  // 4x2, 2x1, 1x1
    texture->Release();
}

TEST_F(D3dxTextureTest, DdsUncompressedWithMipsAndCube) {
    std::vector<uint32_t> image(8 * 4);
    // The multiplier gives each texel its own colour without carrying between channels: at the
    // last index, 31, the channels are 217, 155 and 93, all below 256.
    for (size_t i = 0; i < image.size(); ++i) image[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x070503);
    // Halving 8 x 4 down to 1 x 1 gives four levels: 8x4, 4x2, 2x1 and 1x1.
    const auto chain = tools::makeMipChain(8, 4, image);
    const std::vector<uint8_t> file =
        tools::writeDds(tools::DdsFormat::A8R8G8B8, 8, 4, static_cast<uint32_t>(chain.size()), chain);
    D3DXIMAGE_INFO info;
    IDirect3DTexture9* texture = loadExact(file, &info);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    EXPECT_EQ(info.MipLevels, 4u);
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    // Exact equality at each level shows that the stored mips were taken from the file in order.
    for (UINT level = 0; level < 4; ++level) EXPECT_EQ(levelPixels(texture, level), chain[level]) << level;
    texture->Release();

    std::vector<std::vector<uint32_t>> faces;
    for (uint32_t face = 0; face < 6; ++face)
        faces.push_back(std::vector<uint32_t>(4, 0xFF000000u | (face * 0x200000u)));
    const std::vector<uint8_t> cubeFile = tools::writeDds(tools::DdsFormat::A8R8G8B8, 2, 2, 1, faces, 6);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemory(device, cubeFile.data(), static_cast<UINT>(cubeFile.size()), &cube),
              D3D_OK);
    for (UINT face = 0; face < 6; ++face) {
        IDirect3DSurface9* surface = nullptr;
        cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface);
        std::vector<uint32_t> pixels;
        D3D9SIM_readSurface(surface, &pixels, nullptr, nullptr);
        EXPECT_EQ(pixels[3], faces[face][3]) << face;
        surface->Release();
    }
    cube->Release();
    // The plain 2D file from above is a valid DDS but holds no cube faces, so the cube loader must
    // refuse it.
    IDirect3DCubeTexture9* notCube = nullptr;
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemory(device, file.data(), static_cast<UINT>(file.size()), &notCube),
              D3DXERR_INVALIDDATA);
}

// The compressed blocks must reach the texture byte for byte. Decoding and compressing them again
// could give similar colours but different bits, so the raw memory is compared first and the
// decoded texels after it.
TEST_F(D3dxTextureTest, DxtFilesKeepTheirBlocksAndDecodeClose) {
    // Flat 4x4 blocks of one colour each: DXT keeps them nearly exact.
    std::vector<uint32_t> image(8 * 8);
    for (uint32_t y = 0; y < 8; ++y) {
        // Two red and two translucent blue blocks form a checkerboard, so exchanged rows or
        // columns of blocks would change the colours read back.
        for (uint32_t x = 0; x < 8; ++x) image[y * 8 + x] = (x < 4) == (y < 4) ? 0xFFFF0000u : 0x800000FFu;
    }
    for (tools::DdsFormat format : {tools::DdsFormat::DXT1, tools::DdsFormat::DXT5}) {
        const bool dxt5 = format == tools::DdsFormat::DXT5;
        SCOPED_TRACE(dxt5 ? "DXT5" : "DXT1");
        const std::vector<uint8_t> file = tools::writeDds(format, 8, 8, 1, {image});
        IDirect3DTexture9* texture = loadExact(file);
        ASSERT_NE(texture, nullptr);
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, dxt5 ? D3DFMT_DXT5 : D3DFMT_DXT1);
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
        // An 8 x 8 image has four blocks, at 16 bytes each for DXT5 and 8 for DXT1.
        const size_t blockBytes = dxt5 ? 64 : 32;
        // The pixel data of this DDS begins at byte 128, after the 4-byte magic and the 124-byte
        // header.
        EXPECT_EQ(std::memcmp(locked.pBits, file.data() + 128, blockBytes), 0);
        texture->UnlockRect(0);
        const std::vector<uint32_t> pixels = levelPixels(texture, 0);
        // DXT1 has one alpha bit: 0x80 is at the threshold and stays opaque.
        const uint32_t blue = dxt5 ? 0x800000FFu : 0xFF0000FFu;
        // One texel is taken from each of the four blocks, with a small tolerance for the reduced
        // precision of block colours.
        EXPECT_TRUE(near(pixels[0], 0xFFFF0000u, 4)) << hex(pixels[0]);           // (0, 0)
        EXPECT_TRUE(near(pixels[5], blue, 4)) << hex(pixels[5]);                  // (5, 0)
        EXPECT_TRUE(near(pixels[4 * 8 + 1], blue, 4)) << hex(pixels[33]);         // (1, 4)
        EXPECT_TRUE(near(pixels[4 * 8 + 6], 0xFFFF0000u, 4)) << hex(pixels[38]);  // (6, 4)
        texture->Release();
    }
}

// Requests DXT5 for an uncompressed file twice, first on a device that supports it and then on one
// that does not. The second call must still succeed, only with a different texture format.
TEST_F(D3dxTextureTest, ExFormContentsToDxt5AndFallsBackWhenRefused) {
    std::vector<uint32_t> image(4 * 4, 0x80FF8000u);
    const std::vector<uint8_t> file = tools::writeTga(4, 4, image, true);
    IDirect3DTexture9* texture = nullptr;
    // Zero for the level count asks for the full chain, so 4 x 4 gives three levels: 4x4, 2x2 and
    // 1x1.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), static_cast<UINT>(file.size()), 0, 0, 0, 0,
                                                  D3DFMT_DXT5, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                  nullptr, &texture),
              D3D_OK);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_DXT5);
    EXPECT_EQ(texture->GetLevelCount(), 3u);
    // The image has a single colour, so filtering cannot change it and the same value is expected
    // at each level. The last two levels are smaller than a 4 x 4 block and check that partly used
    // blocks decode too.
    for (UINT level = 0; level < 3; ++level) {
        for (uint32_t p : levelPixels(texture, level)) EXPECT_TRUE(near(p, 0x80FF8000u, 4)) << hex(p);
    }
    texture->Release();
    // A device without DXT5 gets the uncompressed format with alpha instead.
    device->Release();
    d3d->Release();
    D3D9SIM_Adapter adapter = D3D9SIM_defaultAdapter();
    // Both an alpha and an opaque format are on offer, so the fallback has a choice to make and
    // must pick the one that keeps the alpha.
    adapter.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    D3D9SIM_config().adapters = {adapter};
    createDevice(kSize, kSize);
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), static_cast<UINT>(file.size()), 0, 0, 1, 0,
                                                  D3DFMT_DXT5, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                  nullptr, &texture),
              D3D_OK);
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    texture->Release();
}

// The key is compared with the opaque form of a texel: red in the 24-bit file becomes 0xFFFF0000,
// matches the key and turns into transparent black. Green does not match and stays opaque.
TEST_F(D3dxTextureTest, ColourKeyMakesTexelsTransparent) {
    const std::vector<uint8_t> file = tools::writeBmp(3, 2, kImage);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        D3DXCreateTextureFromFileInMemoryEx(device, file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT_NONPOW2,
                                            D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                            D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0xFFFF0000, nullptr, nullptr, &texture),
        D3D_OK);
    const std::vector<uint32_t> pixels = levelPixels(texture, 0);
    EXPECT_EQ(pixels[0], 0x00000000u);
    EXPECT_EQ(pixels[1], 0xFF00FF00u);
    texture->Release();
}

// Starts from a valid one-block DXT1 file, 128 bytes of header and 8 of data, and breaks one thing
// at a time. Each variant must be refused with the invalid-data code.
TEST_F(D3dxTextureTest, MalformedFilesAreRejected) {
    std::vector<uint32_t> image(4 * 4, 0xFFFFFFFFu);
    const std::vector<uint8_t> dds = tools::writeDds(tools::DdsFormat::DXT1, 4, 4, 1, {image});
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated data", std::vector<uint8_t>(dds.begin(), dds.end() - 1)});
    // 100 bytes end inside the header, so the loader must check the length before it reads the
    // later header fields.
    cases.push_back({"truncated header", std::vector<uint8_t>(dds.begin(), dds.begin() + 100)});
    std::vector<uint8_t> badSize = dds;
    // Byte 4 starts the header's own size field, which must be 124.
    badSize[4] = 123;
    cases.push_back({"header size", badSize});
    std::vector<uint8_t> tooManyLevels = dds;
    tooManyLevels[8] |= 0x00;
    tooManyLevels[10] |= 0x02;  // DDSD_MIPMAPCOUNT
    tooManyLevels[28] = 9;      // a 4x4 image has 3 levels
    cases.push_back({"mip count", tooManyLevels});
    std::vector<uint8_t> unknownFourCC = dds;
    // The four-character code occupies bytes 84 to 87; replacing its last character turns DXT1
    // into DXTX.
    unknownFourCC[87] = 'X';
    cases.push_back({"fourcc", unknownFourCC});
    std::vector<uint8_t> zeroWidth = dds;
    zeroWidth[16] = zeroWidth[17] = zeroWidth[18] = zeroWidth[19] = 0;
    cases.push_back({"zero width", zeroWidth});
    cases.push_back({"not an image", std::vector<uint8_t>(64, 0x5A)});
    for (const Case& c : cases) {
        // Starts from a non-null dummy value, so the check below proves that a failed load clears
        // the caller's pointer. It must not be dereferenced or released.
        IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
        EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, c.file.data(), static_cast<UINT>(c.file.size()), &texture),
                  D3DXERR_INVALIDDATA)
            << c.name;
        EXPECT_EQ(texture, nullptr) << c.name;
    }
    IDirect3DTexture9* texture = nullptr;
    // A null data pointer is a mistake in the call, not in the file, and has its own error code
    // even though a length is given.
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, nullptr, 10, &texture), D3DERR_INVALIDCALL);
}

// Copies a 2 x 2 checkerboard into a larger surface of another format, so size and format change
// in one call. Null rectangles stand for the whole surface.
TEST_F(D3dxTextureTest, LoadSurfaceFromSurfaceConvertsAndStretches) {
    IDirect3DTexture9* source =
        makeTexture(device, 2, 2, [](UINT x, UINT y, UINT) { return (x + y) % 2 ? 0xFFFFFFFFu : 0xFF8040C0u; });
    IDirect3DSurface9* src = nullptr;
    source->GetSurfaceLevel(0, &src);
    IDirect3DSurface9* dest = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &dest, nullptr), D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, src, nullptr, nullptr, D3DX_FILTER_POINT, 0), D3D_OK);
    D3DLOCKED_RECT locked;
    dest->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    const auto* row = static_cast<const uint16_t*>(locked.pBits);
    // The blue channel tells rounding from truncation: 0xC0 is 192, and 192 * 31 / 255 = 23.3
    // gives 23, while dropping the low three bits would give 24.
    EXPECT_EQ(row[0], (16u << 11) | (16u << 5) | 23u);  // 0x80, 0x40, 0xC0 rounded to 5-6-5
    // Point sampling doubles each source texel, so destination columns 0 and 1 show the first one
    // and columns 2 and 3 the white one beside it.
    EXPECT_EQ(row[2], 0xFFFFu);
    dest->UnlockRect();
    // The rectangle reaches to 3 in a source only 2 texels wide and high, and must be refused, not
    // clipped.
    RECT outside{0, 0, 3, 3};
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, src, nullptr, &outside, D3DX_FILTER_POINT, 0),
              D3DERR_INVALIDCALL);
    // Into DXT5, decoded back close to the source.
    IDirect3DTexture9* compressed = nullptr;
    device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &compressed, nullptr);
    IDirect3DSurface9* block = nullptr;
    compressed->GetSurfaceLevel(0, &block);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(block, nullptr, nullptr, src, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0),
              D3D_OK);
    std::vector<uint32_t> pixels;
    D3D9SIM_readSurface(block, &pixels, nullptr, nullptr);
    // The tolerance is wide because two losses add up: the triangle filter can blend in white
    // neighbours while stretching, and DXT5 then approximates the block's colours.
    EXPECT_TRUE(near(pixels[0], 0xFF8040C0u, 24)) << hex(pixels[0]);
    block->Release();
    compressed->Release();
    dest->Release();
    src->Release();
    source->Release();
}

// An unlisted code still yields a string, which lets loadExact stream the name of whatever it
// gets. Success reads S_OK because D3D_OK has the same value, 0.
TEST(D3dxErrors, NamesOfResultCodes) {
    EXPECT_STREQ(DXGetErrorString9(D3DERR_DEVICELOST), "D3DERR_DEVICELOST");
    EXPECT_STREQ(DXGetErrorString9(D3DERR_DEVICENOTRESET), "D3DERR_DEVICENOTRESET");
    EXPECT_STREQ(DXGetErrorString9(E_FAIL), "E_FAIL");
    EXPECT_STREQ(DXGetErrorString9(D3D_OK), "S_OK");
    EXPECT_STREQ(DXGetErrorString9(static_cast<HRESULT>(0x82000001u)), "Unknown");
    // The numeric values are fixed by the Direct3D 9 interface: a failure bit, facility 0x876 and
    // a code, here 0x86C = 2156.
    EXPECT_EQ(D3DERR_INVALIDCALL, static_cast<HRESULT>(0x8876086Cu));
    EXPECT_EQ(D3DERR_DEVICELOST, static_cast<HRESULT>(0x88760868u));
}
