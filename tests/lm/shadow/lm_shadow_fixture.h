// The engine open over a test folder holding the default and attenuation textures, with the
// frame's shadow casters cleared: what a caster's light and camera are made in.
#pragma once

#include "base/files/environment.h"
#include "lm/resources/lm_texture_fixture.h"
#include "lm/shadow/lm_shadowmap.h"

namespace lmtest {

class ShadowEngineTest : public TextureEngineTest {
protected:
    void SetUp() override {
        TextureEngineTest::SetUp();
        plantSolid("lm/default.wim", 0xFFFFFFFFu);
        plantSolid("lm/attenuation.wim", 0xFFFFFFFFu);
        ENV_setValue("LM", "lm");
        LMSHADOWMAP_clear();
    }
};

}  // namespace lmtest
