/*
 * Plays Bink movies into a texture and draws them across the whole view once per frame message.
 * The video system is created on first request; start hooks up the decoder's memory and the frame
 * message, and enable lets update do its work. Update then walks a fixed set of slots, stepping
 * and drawing each source that is open and playing. Opening a movie creates a decoder handle, a
 * render target and a texture over that target; each due frame is copied into the target, and
 * closing undoes it all. Sources and system point at each other, and removal clears both sides.
 */
#include "lm/video/lm_video.h"

#include "base/files/environment.h"
#include "base/memory/memory_pool.h"
#include "base/messages/message.h"
#include "base/sound/library.h"
#include "base/system/debug.h"
#include "lm/context/lm_context.h"
#include "lm/context/lm_context_std.h"
#include "lm/device/lm_render_target.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/path_resolver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Null until the first request and again after destruction.
LM_VideoSystem* g_videoSystem = nullptr;

// Together with videoFree this puts the decoder's allocations in the engine's own pool; the two
// have to stay a matching pair.
void* videoAllocate(uint32_t bytes) {
    return MEM_allocThreadPool(bytes);
}

void videoFree(void* block) {
    MEM_freeMemory(block);
}

// A plain function, as the message system calls it without an object; it looks the system up on
// each frame message.
uint32_t videoFrameHandler(MSG_MESSAGE*, const MSG_ARGS&, void*) {
    LM_getVideoSystem()->update();
    return 0;
}

// The movie's host path: macros expanded, ".BIK" appended, matched against the disk. False
// when any step fails.
bool videoHostPath(const char* fileName, PlatformString* host) {
    char expanded[ENV_PATH_SIZE];
    if (ENV_resolvePath(fileName, expanded) == nullptr) return false;
    // The extra eight bytes leave room for the four-character extension, so a path that fills the
    // first array is not cut here.
    char withExtension[ENV_PATH_SIZE + 8];
    std::snprintf(withExtension, sizeof(withExtension), "%s.BIK", expanded);
    ResolvedPath resolved;
    if (PLATFORM_resolvePath(withExtension, PathLeafMode::MustExist, &resolved) != ERROR_SUCCESS) return false;
    *host = resolved.host;
    return true;
}

}  // namespace

// --- Sources ---------------------------------------------------------------------------------

LM_VideoSource::LM_VideoSource(const char* name) {
    // A null name leaves fileName as it was; a name that is too long is cut and still terminated.
    if (name != nullptr) std::snprintf(fileName, sizeof(fileName), "%s", name);
}

LM_VideoSource::~LM_VideoSource() {
    // Leaves the slot, so that update does not call a deleted source. This runs after the derived
    // destructor, whose close still needs the system pointer.
    if (system != nullptr) system->removeSource(this);
}

LM_BinkTexture::~LM_BinkTexture() {
    // An owner that deletes a source without closing it would leave the decoder and the
    // render target behind.
    if (handle != nullptr || target != nullptr) close();
}

// Returns 1 only when this call opened the movie. One that is already open gives 0 and keeps its
// open flag, while a failed open gives 0 and clears it.
int LM_BinkTexture::open() {
    flags |= LM_VIDEO_OPEN;
    if (handle != nullptr) return 0;
    PlatformString host;
    if (!videoHostPath(fileName, &host)) {
        DEBUG_printf("[LM] Movie \"%s.BIK\" not found\n", fileName);
        flags &= ~LM_VIDEO_OPEN;
        return 0;
    }
    // The sound system has to be chosen before BinkOpen, which sets up the movie's sound track.
    BinkSetSoundSystem(BinkOpenDirectSound, reinterpret_cast<uintptr_t>(SOUND_getDirectSound()));
    handle = BinkOpen(host.c_str(), 0);
    if (handle == nullptr) {
        DEBUG_printf("[LM] Movie \"%s.BIK\" cannot be played: %s\n", fileName, BinkGetError());
        flags &= ~LM_VIDEO_OPEN;
        return 0;
    }
    LM_RenderTargetDesc desc{};
    desc.flags = LM_RT_COLOUR | LM_RT_DYNAMIC;
    // The size comes from the decoder handle, so the target can only be described after BinkOpen
    // has succeeded.
    desc.width = static_cast<int16_t>(getWidth());
    desc.height = static_cast<int16_t>(getHeight());
    // Four bytes a texel, matching the 32-bit surface type nextFrame asks the decoder to write.
    desc.colourFormat = D3DFMT_A8R8G8B8;
    desc.depthFormat = D3DFMT_UNKNOWN;
    target = LMRT_createSingle(&desc);
    // Without a target the movie still counts as open: nextFrame decodes without copying, and draw
    // puts nothing on the screen.
    if (target != nullptr) texture = LMTEXTURE_createProcedural(fileName, target);
    return 1;
}

// Every handle is set to null once released, so a second call finds nothing left to free.
int LM_BinkTexture::close() {
    flags &= ~LM_VIDEO_OPEN;
    if (target != nullptr) {
        // The immediate batches that drew the texture go before it does.
        LM_immFlip();
        if (texture != nullptr) LMTEXTURE_destroy(texture);
        texture = nullptr;
        // The texture was created over this target, so it is destroyed first.
        LMRT_destroy(target);
        target = nullptr;
    }
    if (system != nullptr) {
        // The texture is gone: a render-to-texture job the drawing context still has queued
        // could name it, so the context drops its queue.
        LM_Context* context = LMCONTEXT_findById(system->contextId);
        if (context != nullptr && (context->flags & LMCONTEXT_ENABLED) != 0)
            LMCONTEXT_hintContext(context, LM_UIHINT_DROP_JOBS, this);
    }
    if (handle != nullptr) {
        BinkClose(handle);
        handle = nullptr;
    }
    return 1;
}

// The flag keeps update from stepping the movie, while BinkPause halts the decoder itself. Without
// a handle only the flag is set.
void LM_BinkTexture::pause() {
    flags |= LM_VIDEO_PAUSED;
    if (handle != nullptr) BinkPause(handle, 1);
}

void LM_BinkTexture::resume() {
    flags &= ~LM_VIDEO_PAUSED;
    if (handle != nullptr) BinkPause(handle, 0);
}

// A movie without a handle counts as finished. With 300 frames, frame number 299 gives 0 and 300
// gives 1.
int LM_BinkTexture::isFinished() {
    return handle == nullptr || handle->FrameNum >= handle->Frames ? 1 : 0;
}

int LM_BinkTexture::rewind() {
    if (handle == nullptr) return 0;
    BinkGoto(handle, 0, 0);
    return 1;
}

// 0 until the movie is open.
uint32_t LM_BinkTexture::getWidth() {
    return handle != nullptr ? handle->Width : 0;
}

uint32_t LM_BinkTexture::getHeight() {
    return handle != nullptr ? handle->Height : 0;
}

int LM_BinkTexture::nextFrame() {
    // BinkWait returns non-zero while the next frame is not yet due. The target then keeps the
    // previous picture, which can be drawn again.
    if (handle == nullptr || BinkWait(handle) != 0) return 0;
    // The order is fixed: decode the frame, copy it out, then move on to the next one.
    BinkDoFrame(handle);
    if (target != nullptr && target->colour != nullptr) {
        D3DLOCKED_RECT rect{};
        if (SUCCEEDED(target->colour->LockRect(&rect, nullptr, 0))) {
            BinkCopyToBuffer(handle, rect.pBits, rect.Pitch, target->height, 0, 0, BINKSURFACE32);
            target->colour->UnlockRect();
        }
    }
    // Runs even when the copy was skipped, so a failed lock loses one picture but does not stall
    // the movie.
    BinkNextFrame(handle);
    return 1;
}

// Draws the texture as one full-screen strip in the given context. If the id matches no context,
// the current one is used.
int LM_BinkTexture::draw(uint32_t contextId) {
    if (handle == nullptr) return 0;
    LM_Context* previous = LMCONTEXT_getCurrent();
    LM_Context* context = LMCONTEXT_findById(contextId);
    if (context != nullptr) LMCONTEXT_setCurrent(context);
    if (texture != nullptr) {
        LM_resetStateCache();
        // An animated texture stands for a series of frames, so the frame to show is picked first.
        LM_Texture* shown = texture->textureKind == LM_TEXKIND_ANIMATED ? LMTEXTURE_getFrame(texture) : texture;
        LMRS_setTexture(shown, 0);
        LMRS_setStates(0, 1);
        if (LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 4, 1, 0, 0, nullptr, 0) != nullptr) {
            // Position x and y, then u and v. The top left corner (-1, 1) takes (0, 0), since v
            // runs downwards while y runs upwards. The order top left, top right, bottom left,
            // bottom right makes two triangles of the strip.
            const float corners[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
            for (const auto& c : corners) {
                LM_immVertex3(c[0], c[1], 1.0f);
                LM_immColor(1.0f, 1.0f, 1.0f, 1.0f);
                LM_immTexCoord(0, c[2], c[3]);
            }
            LM_immEnd();
        }
    }
    // Puts the caller's context back whether or not it was switched.
    LMCONTEXT_setCurrent(previous);
    return 1;
}

void LM_BinkTexture::setVolume(int32_t volume) {
    // The volume is not remembered: without a handle the call has no effect, so set it after
    // opening.
    if (handle != nullptr) BinkSetVolume(handle, 0, volume);
}

// --- The decoder's memory --------------------------------------------------------------------

int LM_BinkMemory::install() {
    // Has to run before the first movie is opened, so that the decoder's blocks come from the
    // pool.
    BinkSetMemory(videoAllocate, videoFree);
    return 1;
}

int LM_BinkMemory::enable() {
    return 1;
}

void LM_BinkMemory::frame() {}

int LM_BinkMemory::release() {
    BinkSetMemory(nullptr, nullptr);
    return 1;
}

// --- The video system ------------------------------------------------------------------------

LM_VideoSystem::~LM_VideoSystem() {
    // Sources are detached, not deleted. One destroyed later finds a null system pointer and does
    // not call back into this object.
    removeAll();
}

// Empties the slots, so sources have to be added after this call.
void LM_VideoSystem::start() {
    flags |= 2 | 4;
    if (memory.install() == 0) return;
    MSG_addHandler("SYSMSG_FRAMESYNC", videoFrameHandler, MSG_HANDLER_NO_ARGS);
    for (LM_VideoSource*& slot : slots) slot = nullptr;
    count = 0;
}

int LM_VideoSystem::stop() {
    flags |= 2 | 8;
    // The handler goes first, so no frame message reaches update while the system is being taken
    // down.
    MSG_removeHandlerCallback("SYSMSG_FRAMESYNC", videoFrameHandler);
    removeAll();
    const int released = memory.release();
    flags &= ~(1u | 2u | 8u | LM_VIDEOSYS_RUNNING);
    // The result is turned round: 0 means the decoder's memory was released, 1 that it was not.
    return released != 0 ? 0 : 1;
}

void LM_VideoSystem::enable() {
    flags |= 2 | 16;
    memory.enable();
    // Until this flag is set, update returns at once, even though the handler is already
    // registered.
    flags |= LM_VIDEOSYS_RUNNING;
    flags &= ~(2u | 16u);
}

void LM_VideoSystem::update() {
    if ((flags & LM_VIDEOSYS_RUNNING) == 0) return;
    memory.frame();
    for (LM_VideoSource* source : slots) {
        if (source == nullptr) continue;
        // Both flags are needed. Opening sets only the open flag, so a movie that is merely open
        // is neither stepped nor drawn.
        if ((source->flags & (LM_VIDEO_OPEN | LM_VIDEO_PLAYING)) != (LM_VIDEO_OPEN | LM_VIDEO_PLAYING)) continue;
        if ((source->flags & LM_VIDEO_PAUSED) != 0) {
            // A paused movie is still drawn each frame, so its last picture stays on the screen.
            source->draw(contextId);
        } else if ((source->flags & LM_VIDEO_LOOP) != 0) {
            // The result is ignored on purpose of timing: when no new frame is due, the previous
            // picture is drawn again. A looping movie is not asked whether it has finished.
            source->nextFrame();
            source->draw(contextId);
        } else if (source->isFinished() == 0) {
            source->nextFrame();
            source->draw(contextId);
        }
    }
}

// Takes the first free slot. When all are taken it returns 0, and the source's system pointer is
// left unchanged.
int LM_VideoSystem::addSource(LM_VideoSource* source) {
    for (LM_VideoSource*& slot : slots) {
        if (slot == nullptr) {
            slot = source;
            ++count;
            source->system = this;
            return 1;
        }
    }
    return 0;
}

void LM_VideoSystem::removeSource(LM_VideoSource* source) {
    for (LM_VideoSource*& slot : slots) {
        // Goes through all the slots, so a source added twice leaves both and the count drops by
        // two.
        if (slot == source && slot != nullptr) {
            slot = nullptr;
            --count;
            source->system = nullptr;
        }
    }
}

void LM_VideoSystem::removeAll() {
    for (LM_VideoSource* source : slots) {
        // Removal only sets a slot to null and moves nothing, so the loop can go on over the same
        // array.
        if (source != nullptr) removeSource(source);
    }
}

// Applies to every source in a slot, open or not.
void LM_VideoSystem::pauseAll() {
    for (LM_VideoSource* source : slots) {
        if (source != nullptr) source->pause();
    }
}

void LM_VideoSystem::resumeAll() {
    for (LM_VideoSource* source : slots) {
        if (source != nullptr) source->resume();
    }
}

LM_VideoSystem* LM_getVideoSystem() {
    if (g_videoSystem == nullptr) {
        g_videoSystem = new LM_VideoSystem;
        // Registered when the object is created, so the system is destroyed at program exit if
        // nobody did it earlier.
        std::atexit(LM_destroyVideoSystem);
    }
    return g_videoSystem;
}

// Can run twice, by an explicit call and again at exit: the pointer is null by then and deleting
// null does nothing. A later request would create a new system.
void LM_destroyVideoSystem() {
    delete g_videoSystem;
    g_videoSystem = nullptr;
}
