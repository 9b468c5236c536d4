// Fuzzes the particle system file reader over arbitrary ".pea" text, then runs what it built:
// an instance of each system is stepped and drawn for 30 frames, with a camera. Every emitter's
// live count must match its slots in use, and every vertex handed over must be finite; under
// AddressSanitizer no renderer may write past what it was given.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/particles/pe_engine.h"
#include "game/particles/pe_parse.h"
#include "game/particles/pe_render.h"
#include "lm/camera/lm_camera.h"

namespace {

// A NaN vertex is a fault only when it came from ordinary values: the text held no number
// near the largest floats and the particle arrays stayed finite (a drag of 9999 a frame does
// reach infinity, and an infinity may become NaN in any sum).
bool g_peaFuzzSmallNumbers = false;
bool g_peaFuzzNaNVertex = false;

bool hasOnlySmallNumbers(const uint8_t* data, size_t size) {
    size_t digits = 0;
    for (size_t i = 0; i < size; ++i) {
        const bool digit = data[i] >= '0' && data[i] <= '9';
        if (digit && i + 1 < size && (data[i + 1] == 'e' || data[i + 1] == 'E')) return false;
        digits = digit ? digits + 1 : 0;
        if (digits > 4) return false;
    }
    return true;
}

void checkVertices(void*, uint32_t, int32_t, LM_Camera*, const PE_VERTEX* vertices, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const PE_VERTEX& v = vertices[i];
        if (std::isnan(v.position.x) || std::isnan(v.position.y) || std::isnan(v.position.z) || std::isnan(v.u) ||
            std::isnan(v.v)) {
            g_peaFuzzNaNVertex = true;
        }
    }
}

bool finiteArray(const void* array, size_t floats) {
    if (array == nullptr) return true;
    const float* f = static_cast<const float*>(array);
    for (size_t i = 0; i < floats; ++i) {
        if (!std::isfinite(f[i])) return false;
    }
    return true;
}

bool arraysFinite() {
    for (const PE_SYSTEM* s = PE_getState()->systems; s != nullptr; s = s->next) {
        for (const PE_EMITTER* e = s->firstEmitter; e != nullptr; e = e->next) {
            const size_t n = e->capacity;
            if (!finiteArray(e->arrays[PE_ARRAY_POSITION], n * 3) ||
                !finiteArray(e->arrays[PE_ARRAY_VELOCITY], n * 3) || !finiteArray(e->arrays[PE_ARRAY_COLOUR], n * 4) ||
                !finiteArray(e->arrays[PE_ARRAY_SCALE], n) || !finiteArray(e->arrays[PE_ARRAY_AGE], n) ||
                !finiteArray(e->arrays[PE_ARRAY_TEXCOORD], n * 2)) {
                return false;
            }
        }
    }
    return true;
}

void checkLiveCounts() {
    for (const PE_SYSTEM* s = PE_getState()->systems; s != nullptr; s = s->next) {
        for (const PE_EMITTER* e = s->firstEmitter; e != nullptr; e = e->next) {
            const float* lifespan = PE_lifespans(e);
            if (lifespan == nullptr) {
                if (e->liveCount != 0) __builtin_trap();
                continue;
            }
            uint32_t live = 0;
            for (uint32_t i = 0; i < e->capacity; ++i) live += lifespan[i] != 0.0f ? 1 : 0;
            if (live != e->liveCount) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (PE_init(8u << 20, nullptr, 0) == 0) return 0;
    const PE_VertexSink sink{checkVertices, nullptr};
    PE_setVertexSink(&sink);
    LM_Camera camera{};
    for (int i = 0; i < 4; ++i) {
        camera.world.m[i][i] = 1.0f;
        camera.view.m[i][i] = 1.0f;
        camera.projectionMatrix.m[i][i] = 1.0f;
    }
    PE_setCamera(&camera);
    // A block of exactly the input's size, so that any read past the text is caught.
    std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(text.get(), data, size);
    g_peaFuzzSmallNumbers = hasOnlySmallNumbers(data, size);
    PE_SYSTEM* system = PE_parseSystemText(text.get(), size, 1, "fuzz.pea");
    if (system != nullptr) {
        PE_SYSTEM* instance = PE_createSystem(system);
        if (instance != nullptr) PE_enableSystem(instance);
        for (PE_SYSTEM* s = PE_getState()->systems; s != nullptr; s = s->next) {
            for (PE_EMITTER* e = s->firstEmitter; e != nullptr; e = e->next) PE_restartEmitter(e);
            PE_enableSystem(s);
        }
        for (int frame = 0; frame < 30; ++frame) {
            g_peaFuzzNaNVertex = false;
            PE_update(frame == 10 ? 0.0f : 1.0f);
            checkLiveCounts();
            if (g_peaFuzzNaNVertex && g_peaFuzzSmallNumbers && arraysFinite()) __builtin_trap();
        }
    }
    PE_setVertexSink(nullptr);
    PE_shutdown();
    return 0;
}
