// The sample tree's particle effects: scripts/build-data.sh writes them with vantrel-tool pea
// under effects\; each parses without a message, and an instance of it, its emitters restarted
// as the game starts an effect, runs and draws for 30 frames with every live count matching the
// slots in use and no NaN in any vertex.
#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/maths/random.h"
#include "base/system/startup.h"
#include "game/particles/pe_engine.h"
#include "game/particles/pe_parse.h"
#include "game/particles/pe_render.h"
#include "platform/kernel/platform_folders.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct SampleEffectsDraws {
    uint32_t batches = 0;
    bool nan = false;
};

void sampleEffectsRecord(void* user, uint32_t, int32_t, LM_Camera*, const PE_VERTEX* vertices, uint32_t count) {
    auto* draws = static_cast<SampleEffectsDraws*>(user);
    ++draws->batches;
    for (uint32_t i = 0; i < count; ++i) {
        const PE_VERTEX& v = vertices[i];
        if (std::isnan(v.position.x + v.position.y + v.position.z + v.u + v.v)) draws->nan = true;
    }
}

TEST(SampleEffects, EveryEffectOfTheBuiltTreeParsesQuietlyRunsAndDraws) {
    test_support::TempFolder folder;
    std::ostringstream build;
    build << "bash '" << VANTREL_SOURCE_DIR << "/scripts/build-data.sh' '" << VANTREL_TOOL << "' '"
          << (folder / "tree").string() << "'";
    std::string output;
    ASSERT_EQ(test_support::runCommand(build.str(), folder / "build.log", &output), 0) << output;

    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / "tree" / "effects")) {
        if (entry.path().extension() == ".pea") files.push_back(entry.path());
    }
    ASSERT_GE(files.size(), 8u);

    // The files are read as the game reads them: by their names in the data tree.
    SYS_init();
    ASSERT_TRUE(PLATFORM_setDataRoot((folder / "tree").string().c_str()));
    FILE_clear();
    ENV_close();
    ENV_reset();
    ENV_open();
    FILE_init();
    ASSERT_EQ(PE_init(4u << 20, nullptr, 0), 1);
    RAND_seed(30);
    SampleEffectsDraws draws;
    const PE_VertexSink sink{sampleEffectsRecord, &draws};
    PE_setVertexSink(&sink);
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        testing::internal::CaptureStderr();
        const std::string path = "effects\\" + name;
        PE_SYSTEM* effect = PE_parseSystemFile(path.c_str());
        const std::string messages = testing::internal::GetCapturedStderr();
        ASSERT_NE(effect, nullptr) << name;
        EXPECT_EQ(messages, "") << name;
        PE_SYSTEM* instance = PE_createSystem(effect);
        ASSERT_NE(instance, nullptr) << name;
        for (PE_EMITTER* e = instance->firstEmitter; e != nullptr; e = e->next) PE_restartEmitter(e);
        PE_enableSystem(instance);
        PE_disableSystem(effect);
        draws = SampleEffectsDraws{};
        for (int frame = 0; frame < 30; ++frame) {
            PE_update(1.0f);
            for (const PE_EMITTER* e = instance->firstEmitter; e != nullptr; e = e->next) {
                uint32_t live = 0;
                for (uint32_t i = 0; i < e->capacity; ++i) live += PE_lifespans(e)[i] != 0.0f ? 1 : 0;
                ASSERT_EQ(e->liveCount, live) << name << " frame " << frame;
            }
        }
        EXPECT_GT(draws.batches, 0u) << name;
        EXPECT_FALSE(draws.nan) << name;
        PE_destroySystem(instance);
        PE_destroySystem(effect);
    }
    PE_setVertexSink(nullptr);
    PE_shutdown();
}

}  // namespace
