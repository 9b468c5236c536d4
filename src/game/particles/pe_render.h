// Where the render operations put their geometry. Each renderer writes its vertices into a
// scratch array first and hands over exactly the vertices it wrote, so that a batch is always
// sized from what was written. By default the batch goes to the rendering engine's immediate
// mode; tests and tools may install a sink of their own that records it.
#pragma once

#include "base/maths/math_types.h"
#include "lm/immediate/lm_immediate.h"

#include <cstdint>

struct LM_Camera;

// The engine's own vertex of one texture set, so that a batch takes the vertices in one copy.
using PE_VERTEX = LM_ImmVertex;

// kind: LM_IMM_TRIANGLES or LM_IMM_TRIANGLE_STRIP; key: the emitter's render priority; camera:
// the engine camera for the camera-facing renderers, else null.
struct PE_VertexSink {
    void (*write)(void* user, uint32_t kind, int32_t key, LM_Camera* camera, const PE_VERTEX* vertices, uint32_t count);
    void* user;
};

// Null restores immediate mode.
void PE_setVertexSink(const PE_VertexSink* sink);
// Frees the renderers' scratch array (PE_shutdown calls it).
void PE_releaseRenderScratch();
// A colour of the colour array packed as A, R, G, B bytes, each channel truncated.
uint32_t PE_packColour(const VEC4& colour);
