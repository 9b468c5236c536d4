// Frame-buffer blend with its fog colour, and the stage blend modes.
#include "base/system/debug.h"
#include "lm/camera/lm_camera.h"
#include "lm/state/lm_render_state_internal.h"

#include <cstring>

namespace {

// Turns engine mode numbers into Direct3D 9 blend, fog and texture-stage states. A frame-buffer
// mode indexes one table row, which gives the blend operation and factors and also the kind of fog
// colour that suits them. The chosen mode is kept in the shared record so that repeated requests
// skip the blend states, while fog is worked out again on each request from the record's flag and
// camera. Stage modes are a separate numbering and go through the stage-state setter.
enum class FogColour { Camera, White, Black, Fatal };

// One frame-buffer blend mode. A row with known false makes LMRS_setBlendMode abort.
struct BlendRow {
    bool known;
    DWORD op;
    DWORD source;
    DWORD destination;
    // Fog is mixed into the source before blending, so it must fade towards a colour that suits
    // the blend. Mode 1 multiplies the frame by the source, and white leaves it unchanged; mode 6
    // adds the source, and black adds nothing.
    FogColour fog;
};

// Indexed by blend mode 0 to 16; modes 2 to 5 are not blend modes.
constexpr BlendRow kBlend[17] = {
    {true, 0, 0, 0, FogColour::Camera},
    {true, D3DBLENDOP_ADD, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, FogColour::White},
    {false, 0, 0, 0, FogColour::Fatal},
    {false, 0, 0, 0, FogColour::Fatal},
    {false, 0, 0, 0, FogColour::Fatal},
    {false, 0, 0, 0, FogColour::Fatal},
    {true, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ONE, FogColour::Black},
    {true, D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE, D3DBLEND_ONE, FogColour::Black},
    {true, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, FogColour::Camera},
    {true, D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, FogColour::Fatal},
    {true, D3DBLENDOP_ADD, D3DBLEND_DESTCOLOR, D3DBLEND_ONE, FogColour::Black},
    {true, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE, FogColour::Black},
    {true, D3DBLENDOP_ADD, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, FogColour::Black},
    {true, D3DBLENDOP_ADD, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCALPHA, FogColour::Black},
    {true, D3DBLENDOP_ADD, D3DBLEND_DESTALPHA, D3DBLEND_ONE, FogColour::Black},
    {true, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ZERO, FogColour::White},
    {true, D3DBLENDOP_REVSUBTRACT, D3DBLEND_DESTALPHA, D3DBLEND_ONE, FogColour::Black},
};

// Expects 0 to 1 and truncates: 1.0 gives 255 and 0.5 gives 127. Values outside that range wrap
// instead of clamping, so 1.5 becomes 382 and then 126.
uint32_t channel(float value) {
    return static_cast<uint32_t>(static_cast<int32_t>(value * 255.0f)) & 0xFF;
}

// SetRenderState takes only DWORDs, and the fog distances must arrive as the float's bit pattern,
// not as a converted integer: 1.0f is sent as 0x3F800000.
DWORD floatBits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Expects a mode already checked against kBlend. A non-zero fogOff returns before any device call,
// so the device's fog states stay as they are.
void setUpFog(uint32_t mode) {
    if (LM_getEngineWords()->fogOff != 0) return;
    const LM_RenderState& rs = lmrs::record();
    const LM_Camera* camera = rs.camera;
    // Fog needs the record's flag, a current camera and that camera's own fog flag; if one is
    // missing it is switched off on the device.
    if (!(rs.flags & LMRS_FLAG_FOG) || !camera || !(camera->projectionFlags & LM_CAMPROJ_FOG)) {
        lmrs::renderState(D3DRS_FOGENABLE, FALSE);
        return;
    }
    DWORD colour = 0;
    switch (kBlend[mode].fog) {
        case FogColour::Camera:
            // Packed as ARGB, with alpha taken from the fourth float: red 1, green 0.5, blue 0 and
            // alpha 1 give 0xFFFF7F00.
            colour = (channel(camera->fogColour[3]) << 24) | (channel(camera->fogColour[0]) << 16) |
                     (channel(camera->fogColour[1]) << 8) | channel(camera->fogColour[2]);
            break;
        case FogColour::White: colour = 0xFFFFFFFF; break;
        case FogColour::Black: colour = 0xFF000000; break;
        case FogColour::Fatal:
            DEBUG_ABORT("[LM] The fog colour modifier has not been implemented for this blend mode!");
    }
    lmrs::renderState(D3DRS_FOGENABLE, TRUE);
    lmrs::renderState(D3DRS_FOGCOLOR, colour);
    lmrs::renderState(D3DRS_FOGSTART, floatBits(camera->fogStart));
    lmrs::renderState(D3DRS_FOGEND, floatBits(camera->fogEnd));
    // Linear is the fog mode that uses the start and end distances sent above.
    lmrs::renderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    lmrs::renderState(D3DRS_RANGEFOGENABLE, FALSE);
}

}  // namespace

void LMRS_setBlendMode(uint32_t mode) {
    // The range test comes first so that a mode above 16 never indexes the table.
    if (mode > 16 || !kBlend[mode].known) DEBUG_ABORT("[LM] Unrecognized blend mode!");
    LM_RenderState& rs = lmrs::record();
    if (rs.blendMode != mode) {
        rs.blendMode = mode;
        // Mode 0 leaves the old operation and factors on the device. That is harmless because
        // leaving mode 0 is a change of mode, which sends all three again.
        if (mode == 0) {
            lmrs::renderState(D3DRS_ALPHABLENDENABLE, FALSE);
        } else {
            lmrs::renderState(D3DRS_ALPHABLENDENABLE, TRUE);
            lmrs::renderState(D3DRS_BLENDOP, kBlend[mode].op);
            lmrs::renderState(D3DRS_SRCBLEND, kBlend[mode].source);
            lmrs::renderState(D3DRS_DESTBLEND, kBlend[mode].destination);
        }
    }
    // Runs even when the mode is unchanged, because the fog flag or the camera may have changed
    // since the last call.
    setUpFog(mode);
}

uint32_t LMRS_getBlendMode() {
    return lmrs::record().blendMode;
}

// Records the mode before looking at it, so an unlisted mode is still recorded and still gets the
// three common arguments, but keeps the stage's earlier operations.
void LMRS_setStates(uint8_t stage, int32_t mode) {
    if (stage >= LMRS_STAGES) return;
    lmrs::record().stages[stage].blendMode = mode;
    constexpr uint32_t T = D3DTA_TEXTURE;
    // D3DTA_CURRENT is the previous stage's result; in stage 0 it is the diffuse colour.
    constexpr uint32_t C = D3DTA_CURRENT;
    auto set = [stage](LMRS_StageStateIndex state, uint32_t value) { LMRS_setStageState(stage, state, value); };
    set(LMRS_TSS_ALPHAARG1, T);
    set(LMRS_TSS_ALPHAARG2, C);
    set(LMRS_TSS_RESULTARG, C);
    switch (mode) {
        // Disabling the colour operation also ends the cascade, so later stages have no effect.
        case -1:
            set(LMRS_TSS_COLOROP, D3DTOP_DISABLE);
            set(LMRS_TSS_ALPHAOP, D3DTOP_DISABLE);
            break;
        // The texture replaces whatever came before, in both colour and alpha.
        case 0:
            set(LMRS_TSS_COLORARG1, T);
            set(LMRS_TSS_COLOROP, D3DTOP_SELECTARG1);
            set(LMRS_TSS_ALPHAOP, D3DTOP_SELECTARG1);
            if (stage == 0) lmrs::renderState(D3DRS_SPECULARENABLE, FALSE);
            break;
        case 1:
        case 2:
        case 3:
        case 16: {
            // Only entries 1 to 3 are read; mode 16 is picked on the next line. Mode 3 gives
            // texture minus current, not the reverse.
            static constexpr DWORD kColourOp[17] = {0, D3DTOP_MODULATE, D3DTOP_ADD, D3DTOP_SUBTRACT};
            const DWORD colourOp = mode == 16 ? D3DTOP_MODULATE2X : kColourOp[mode];
            set(LMRS_TSS_COLORARG1, T);
            set(LMRS_TSS_COLORARG2, C);
            set(LMRS_TSS_COLOROP, colourOp);
            set(LMRS_TSS_ALPHAOP, mode == 16 ? D3DTOP_MODULATE2X : D3DTOP_MODULATE);
            break;
        }
        // The texture's alpha weighs texture against current: at alpha 0.25 the colour is a
        // quarter texture and three quarters current.
        case 4:
            set(LMRS_TSS_COLORARG1, T);
            set(LMRS_TSS_COLORARG2, C);
            set(LMRS_TSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
            set(LMRS_TSS_ALPHAOP, D3DTOP_ADD);
            break;
        // MULTIPLYADD gives ARG0 + ARG1 * ARG2, here current + texture * current: current 0.4 with
        // texture 0.5 gives 0.6.
        case 5:
            set(LMRS_TSS_COLORARG0, C);
            set(LMRS_TSS_COLORARG1, T);
            set(LMRS_TSS_COLORARG2, C);
            set(LMRS_TSS_COLOROP, D3DTOP_MULTIPLYADD);
            set(LMRS_TSS_ALPHAOP, D3DTOP_MODULATE);
            break;
        // Gives the same result as mode 1, since MODULATE does not read ARG0.
        case 6:
            set(LMRS_TSS_COLORARG0, C);
            set(LMRS_TSS_ALPHAARG0, C);
            set(LMRS_TSS_COLOROP, D3DTOP_MODULATE);
            set(LMRS_TSS_COLORARG1, T);
            set(LMRS_TSS_COLORARG2, C);
            set(LMRS_TSS_ALPHAOP, D3DTOP_MODULATE);
            set(LMRS_TSS_ALPHAARG1, T);
            set(LMRS_TSS_ALPHAARG2, C);
            break;
        // Colour comes from the texture while the alpha so far passes through.
        case 7:
            set(LMRS_TSS_COLOROP, D3DTOP_SELECTARG1);
            set(LMRS_TSS_COLORARG1, T);
            set(LMRS_TSS_ALPHAOP, D3DTOP_SELECTARG2);
            set(LMRS_TSS_ALPHAARG2, C);
            break;
        case 8:
        case 10:
        case 9:
        case 11:
        case 13:
        case 14:
        case 15: {
            // colour op, alpha op; arguments T and C throughout.
            DWORD colourOp = D3DTOP_SELECTARG2, alphaOp = D3DTOP_SELECTARG2;
            if (mode == 8 || mode == 10) alphaOp = D3DTOP_SELECTARG1;
            if (mode == 9 || mode == 11) colourOp = D3DTOP_MODULATE;
            if (mode == 14) alphaOp = D3DTOP_MODULATE;
            if (mode == 15) colourOp = D3DTOP_ADD;
            set(LMRS_TSS_COLOROP, colourOp);
            set(LMRS_TSS_COLORARG1, T);
            set(LMRS_TSS_COLORARG2, C);
            set(LMRS_TSS_ALPHAOP, alphaOp);
            set(LMRS_TSS_ALPHAARG1, T);
            set(LMRS_TSS_ALPHAARG2, C);
            break;
        }
        // The colour is computed as in mode 5, but the alpha passes through unchanged.
        case 12:
            set(LMRS_TSS_COLOROP, D3DTOP_MULTIPLYADD);
            set(LMRS_TSS_COLORARG0, C);
            set(LMRS_TSS_COLORARG1, T);
            set(LMRS_TSS_COLORARG2, C);
            set(LMRS_TSS_ALPHAOP, D3DTOP_SELECTARG2);
            set(LMRS_TSS_ALPHAARG1, T);
            set(LMRS_TSS_ALPHAARG2, C);
            break;
        default: break;
    }
}
