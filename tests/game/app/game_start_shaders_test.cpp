// The game's own start of the engine over a data tree of the test's own: the modifiers' pixel
// shaders are found in the tree's "global/pixel shaders" folder, as the tree writer puts them.
#include "game/app/game_main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/files/environment.h"
#include "lib/cameras_ini_writer.h"
#include "lib/startup_ini_writer.h"
#include "lm/resources/lm_pshader.h"
#include "lm/resources/lm_texture_fixture.h"
#include "platform/d3dx/d3dx_shader.h"

namespace {

std::vector<uint8_t> assemblePixelShader(const char* text) {
    ID3DXBuffer* code = nullptr;
    if (D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr) != D3D_OK) {
        return {};
    }
    const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
    std::vector<uint8_t> out(bytes, bytes + code->GetBufferSize());
    code->Release();
    return out;
}

// What a frame of the running game found when it asked for the shader by the name the
// projector receiver asks for.
struct Found {
    int frames = 0;
    bool shader = false;
};
Found g_found;

void acquireInFrame(float) {
    if (g_found.frames++ != 0) return;
    LM_PShader* record = LMPSHADER_acquire("projrcvr\\projrcvr2_receive0_alpha");
    g_found.shader = record != nullptr && record->shader != nullptr;
    LMPSHADER_release(record);
}

class GameStartShaders : public lmtest::EngineTest {
protected:
    void SetUp() override {
        lmtest::startFileLayerOn(folder.path());
        EngineTest::SetUp();
        ASSERT_EQ(ENV_setValue("GLOBAL", "global"), ENV_DONE);
        ASSERT_EQ(ENV_setValue("INIS", "$(GLOBAL)/inis"), ENV_DONE);
        write("global/inis/constants.ini", tools::writeSectionedIni(tools::sampleConstants()));
        write("global/inis/cameras.ini", tools::writeCamerasIni(tools::sampleCameras()));
        g_found = Found{};
        GAME_setFrameLimit(1);
        GAME_setFrameHook(acquireInFrame);
    }
    void TearDown() override {
        GAME_setFrameHook(nullptr);
        GAME_setFrameLimit(0);
        EngineTest::TearDown();
        lmtest::stopFileLayer();
    }
    void write(const std::string& relative, const std::string& text) const {
        const auto path = folder.path() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    test_support::TempFolder folder;
};

TEST_F(GameStartShaders, TheRunningGameLoadsAReceiverPixelShaderFromTheGlobalPixelShadersFolder) {
    const std::vector<uint8_t> code = assemblePixelShader("ps_1_1\nmov r0, v0\n");
    ASSERT_FALSE(code.empty());
    write("global/pixel shaders/projrcvr/projrcvr2_receive0_alpha_pc.pso", std::string(code.begin(), code.end()));
    GAME_main();
    EXPECT_GT(g_found.frames, 0) << "the game ran no frame";
    EXPECT_TRUE(g_found.shader);
}

}  // namespace
