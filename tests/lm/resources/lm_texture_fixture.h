// An engine opened on the software device over a fresh data root, with helpers to plant
// texture files made by the project's writers and to read a texture's texels back.
#pragma once

#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/system/settings.h"
#include "lib/byte_writer.h"
#include "lib/texture_file_writer.h"
#include "lm/core/lm_lib.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/resources/lm_texture.h"
#include "platform/d3d9/d3d9_sim.h"
#include "platform/kernel/platform_folders.h"
#include "support/temp_folder.h"

#include <string>
#include <vector>

namespace lmtest {

// The data root from before startFileLayerOn, which stopFileLayer puts back: later tests in
// this process resolve names in it, not in a removed test folder.
inline std::string& dataRootBeforeFileLayer() {
    static std::string root;
    return root;
}

// Starts the environment and the file layer on a fresh data root (before the engine opens).
inline void startFileLayerOn(const std::filesystem::path& dataRoot) {
    dataRootBeforeFileLayer() = PLATFORM_getDataRoot();
    ASSERT_TRUE(PLATFORM_setDataRoot(dataRoot.c_str()));
    FILE_clear();
    ENV_close();
    ENV_reset();
    ENV_open();
    FILE_init();
}

inline void stopFileLayer() {
    FILE_clear();
    ENV_close();
    std::string& before = dataRootBeforeFileLayer();
    if (!before.empty()) PLATFORM_setDataRoot(before.c_str());
    before.clear();
}

class TextureEngineTest : public EngineTest {
protected:
    void SetUp() override {
        startFileLayerOn(folder.path());
        EngineTest::SetUp();
        configureAdapter();
        ASSERT_EQ(LMLIB_open(), 1);
        LM_TextureSettings* settings = LMTEXTURE_getSettings();
        settings->mipSkip = 0;
        SYS_setDetailLevel(2);
    }

    void TearDown() override {
        EngineTest::TearDown();
        stopFileLayer();
    }

    // Runs before the engine opens: a test may change the simulated adapter here.
    virtual void configureAdapter() {}

    void plant(const std::string& relative, const std::vector<uint8_t>& bytes) const {
        const auto path = folder / relative;
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(tools::writeFile(path.string(), bytes));
    }

    // A 4 x 4 texture file of one colour (0xAARRGGBB).
    void plantSolid(const std::string& relative, uint32_t colour) const {
        plant(relative,
              tools::writeWim({tools::makeWimImage(tools::WimFormat::A8R8G8B8, 4, 4, false, 1,
                                                   [colour](uint32_t, uint32_t, uint32_t) { return colour; })}));
    }

    // A one-colour image per level: colours[l] for level l.
    static tools::WimImage levelColoured(tools::WimFormat format, uint16_t width, uint16_t height, bool roundUp,
                                         const std::vector<uint32_t>& colours) {
        return tools::makeWimImage(format, width, height, roundUp, static_cast<uint32_t>(colours.size()),
                                   [&](uint32_t level, uint32_t, uint32_t) { return colours[level]; });
    }

    // Texels of one level (or cube face) of a texture as 0xAARRGGBB.
    static std::vector<uint32_t> texels(IDirect3DBaseTexture9* texture, uint32_t level, int face = -1) {
        IDirect3DSurface9* surface = nullptr;
        if (face < 0) {
            static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(level, &surface);
        } else {
            static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), level,
                                                                            &surface);
        }
        std::vector<uint32_t> pixels;
        UINT width = 0, height = 0;
        if (surface) {
            D3D9SIM_readSurface(surface, &pixels, &width, &height);
            surface->Release();
        }
        return pixels;
    }

    static D3DSURFACE_DESC levelDesc(IDirect3DBaseTexture9* texture, uint32_t level) {
        D3DSURFACE_DESC desc{};
        static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(level, &desc);
        return desc;
    }

    test_support::TempFolder folder;
};

}  // namespace lmtest
