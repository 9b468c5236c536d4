#include "lm/resources/lm_texture.h"

#include "lm/core/lm_clock.h"

LM_Texture* LMTEXTURE_getFrame(LM_Texture* texture) {
    LM_TextureFrameList* list = texture->frames;
    if (!list) return texture;
    const LM_FrameClock* clock = LM_getFrameClock();
    if (list->stamp == clock->frame && list->current) return list->current;
    list->stamp = clock->frame;
    if (list->count == 0) {
        list->current = nullptr;
        return nullptr;
    }
    const uint32_t period = static_cast<uint32_t>(list->length * 1000.0f);
    if (period == 0) {
        list->current = list->frames[0].texture;
        return list->current;
    }
    const float t = static_cast<float>(LM_getTimerMs() % period) * 0.001f;
    uint32_t chosen = list->count - 1;
    for (uint32_t i = 0; i + 1 < list->count; ++i) {
        if (list->frames[i].start <= t && t < list->frames[i + 1].start) {
            chosen = i;
            break;
        }
    }
    list->current = list->frames[chosen].texture;
    return list->current;
}
