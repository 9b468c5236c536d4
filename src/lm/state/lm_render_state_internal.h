// Shared by the render-state cache's source files.
#pragma once

#include "lm/core/lm_engine.h"
#include "lm/state/lm_render_state.h"

namespace lmrs {

LM_RenderState& record();

inline IDirect3DDevice9* device() {
    return LM_getDevice();
}

inline void renderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (IDirect3DDevice9* d = device()) d->SetRenderState(state, value);
}

inline void samplerState(DWORD stage, D3DSAMPLERSTATETYPE state, DWORD value) {
    if (IDirect3DDevice9* d = device()) d->SetSamplerState(stage, state, value);
}

inline void stageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
    if (IDirect3DDevice9* d = device()) d->SetTextureStageState(stage, state, value);
}

// The device texture-stage state behind a record index.
D3DTEXTURESTAGESTATETYPE stageStateType(LMRS_StageStateIndex index);

// Device values of the mode codes (the stage's table rules; unknown codes answer false).
bool addressValue(uint32_t mode, DWORD* value);
bool cullValue(uint32_t mode, DWORD* value);

// Sends the states behind the recorded values, whatever the device holds.
void forceAddress(uint8_t stage, D3DSAMPLERSTATETYPE state, uint32_t mode);
void forceMinFilter(uint8_t stage, uint32_t mode);
void forceMagFilter(uint8_t stage, uint32_t mode);
// Turns the four colour channels on one by one, sending the mask each time.
void forceColourWrites();

}  // namespace lmrs
