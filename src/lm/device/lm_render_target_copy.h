// The pass that puts the texture bound to stage 0 onto a render target: one full-target
// textured quad whose texture coordinates pick a sub-rectangle of the source, drawn with
// fixed-function states and no depth. With the copy switched off the target is only cleared.
#pragma once

#include <cstdint>

struct LM_RenderTarget;

// A rectangle of the source in texture space [0, 1].
struct LMUI_SourceRect {
    float left;
    float top;
    float width;
    float height;
};

// The two words that switch the copy: `copy` 0 clears the target to black instead;
// `deviceCopy` 0 clears it to white instead. Both start at 1.
struct LMUI_DrawPassSwitches {
    uint32_t copy;
    uint32_t deviceCopy;
};

LMUI_DrawPassSwitches* LMUI_getDrawPassSwitches();

// One scene on the device. rect may be null (the whole source).
void LMUI_drawPass(LM_RenderTarget* target, const LMUI_SourceRect* rect);
