/*
 * Holds one renderer registration for the process and forwards calls to it by slot number.
 * Registering fills the name and table and sets the registered bit, which every later call checks
 * first. Clearing zeroes that bit along with the callbacks, so calls answer 0 until the next
 * registration.
 */
#include "base/system/renderer.h"

#include <cstring>

namespace {

SYS_RENDERER g_renderer;

}  // namespace

int SYS_setRenderer(const char* name, const SYS_RENDERER_CALLBACK* callbacks) {
    std::memset(g_renderer.name, 0, sizeof(g_renderer.name));
    if (name != nullptr) {
        // The field was zeroed above and the copy stops one byte short, so a cut name still ends
        // in a null.
        std::strncpy(g_renderer.name, name, sizeof(g_renderer.name) - 1);
    }
    for (int slot = 0; slot < SYS_RENDERER_SLOTS; ++slot) {
        g_renderer.callbacks[slot] = callbacks != nullptr ? callbacks[slot] : nullptr;
    }
    g_renderer.flags |= SYS_RENDERER_REGISTERED;
    return 1;
}

int SYS_callRenderer(int slot, void* record) {
    if (slot < 0 || slot >= SYS_RENDERER_SLOTS || (g_renderer.flags & SYS_RENDERER_REGISTERED) == 0) {
        return 0;
    }
    SYS_RENDERER_CALLBACK callback = g_renderer.callbacks[slot];
    // A 0 may also be the callback's own answer, so callers cannot tell it from an empty slot.
    return callback != nullptr ? callback(record) : 0;
}

void SYS_clearRenderer() {
    std::memset(&g_renderer, 0, sizeof(g_renderer));
}

void SYS_resetRenderer() {
    SYS_clearRenderer();
    g_renderer.flags = SYS_RENDERER_CLEARED;
}

void SYS_setRendererFlag1() {
    g_renderer.flags |= SYS_RENDERER_STARTED;
}

const SYS_RENDERER* SYS_getRenderer() {
    return &g_renderer;
}

bool SYS_isRendererRegistered() {
    return (g_renderer.flags & SYS_RENDERER_REGISTERED) != 0;
}
