/*
 * Converts 640 x 480 virtual positions to device units and draws one textured quad as a
 * four-vertex triangle strip. The draw sets its render states before it opens the immediate batch,
 * and leaves them set when it returns.
 */
#include "game/common/screen_quad.h"

#include "lm/immediate/lm_immediate.h"
#include "lm/state/lm_render_state.h"

namespace {

constexpr float kScreenQuadVirtualWidth = 640.0f;
constexpr float kScreenQuadVirtualHeight = 480.0f;
constexpr uint32_t kScreenQuadBlendOver = 8;

}  // namespace

float SCREENQUAD_deviceX(float virtualX) {
    // Virtual x 0 gives -1, 320 gives 0 and 640 gives 1.
    return virtualX * (2.0f / kScreenQuadVirtualWidth) - 1.0f;
}

float SCREENQUAD_deviceY(float virtualY) {
    // Virtual y runs downwards, so it is flipped: 0 gives 1 and 480 gives -1.
    return 1.0f - virtualY * (2.0f / kScreenQuadVirtualHeight);
}

void SCREENQUAD_draw(LM_Texture* texture, float left, float top, float right, float bottom, const float colour[4],
                     float z) {
    if (texture == nullptr) return;
    LM_resetStateCache();
    LMRS_disableZ();
    LMRS_disableZWrite();
    LMRS_disableLighting();
    LMRS_setCullMode(LMRS_CULL_NONE);
    LMRS_setBlendMode(kScreenQuadBlendOver);
    LMRS_setTexture(texture, 0);
    LMRS_setStates(0, 1);
    if (LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 4, 1, 0, 0, nullptr, 0) == nullptr) return;
    // Strip order, not outline order: the second triangle reuses the top right and bottom left
    // corners.
    const float corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    const float uv[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    for (int i = 0; i < 4; ++i) {
        LM_immVertex3(corners[i][0], corners[i][1], z);
        LM_immColor(colour[0], colour[1], colour[2], colour[3]);
        LM_immTexCoord(0, uv[i][0], uv[i][1]);
    }
    LM_immEnd();
}
