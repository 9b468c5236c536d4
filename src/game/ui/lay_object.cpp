/*
 * Builds the objects of a UI page from their descriptions and then animates, draws and frees them.
 * LAY_create picks the object type, puts the object into its page and sets up its track of keys.
 * Each frame LayPage_update advances the page's time and lets every object play its keys, and
 * LayPage_draw then draws those not hidden. The page's time, alpha and flags are shared: a key
 * that is reached can freeze or close the whole page, and the page's alpha is multiplied into each
 * colour drawn. Positions are on a 640 x 480 screen, whatever the real resolution.
 */
#include "game/ui/lay_object.h"

#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "game/camera/camera.h"
#include "game/core/call_trace.h"
#include "game/script/script.h"
#include "game/ui/string_db.h"
#include "game/ui/ui_font.h"
#include "game/ui/ui_print.h"
#include "game/view/viewport.h"
#include "lm/camera/lm_camera.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/core/lm_lib.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The place, size and colour a key gives its object; reaching a key and rewinding to the first
// both take them.
void takeKeyPlacement(LayObject* object, const LayKey& key) {
    // Zoom is not taken here: playKeys sets it itself on reaching a key, and restartKeys leaves it
    // as it was.
    object->x = key.x;
    object->y = key.y;
    object->z = key.z;
    object->width = key.width;
    object->height = key.height;
    std::memcpy(object->colour, key.colour, sizeof object->colour);
}

constexpr float kLayVirtualWidth = 640.0f;
constexpr float kLayVirtualHeight = 480.0f;
constexpr float kLayDepth = 1.0f;
// At or below this a view's zoom counts as not given, and a page alpha below it as invisible.
constexpr float kLayMinimum = 1.1920929e-7f;
constexpr float kLayRadiansPerDegree = 0.017453292f;

// Must stay in the order of LayKind: LAY_kindOf casts the index of the matching name straight to
// the enum.
const char* const kLayKindNames[LAYKIND_UNKNOWN] = {"MULT_SHAPES", "SHAPE",    "TEXT_EX",        "RECTANGLE",
                                                    "PIP",         "OBJECT",   "SUBTYPE",        "SUBSHAPE",
                                                    "KEYFRAME",    "TIMELINE", "KEYFRAME_OBJECT"};

// An object without a page draws at full strength.
float layPageAlpha(const LayObject* object) {
    return object->page != nullptr ? object->page->alpha : 1.0f;
}

// Copies the folder and file of a description: a folder starting with '\' lies under the page's
// UI folder; leading "./" and "../" parts are dropped.
void layBuildPath(const LayPage* page, const LayDescription& d, char* out, size_t size) {
    const char* folder = d.folder != nullptr ? d.folder : "";
    const char* file = d.file != nullptr ? d.file : "";
    // With neither part given the path stays empty, which LAY_create takes as having no texture or
    // font to load.
    if (folder[0] == '\0' && file[0] == '\0') {
        out[0] = '\0';
        return;
    }
    if (folder[0] == '.') {
        for (;;) {
            if (std::strncmp(folder, "./", 2) == 0 || std::strncmp(folder, ".\\", 2) == 0) {
                folder += 2;
            } else if (std::strncmp(folder, "../", 3) == 0 || std::strncmp(folder, "..\\", 3) == 0) {
                folder += 3;
            } else {
                break;
            }
        }
    }
    const char* base = folder[0] == '\\' && page != nullptr ? page->folder : "";
    const char* sep = folder[0] != '\0' && file[0] != '\0' ? "\\" : "";
    // Cut to the buffer, as every path of the engine is.
    size_t used = 0;
    for (const char* part : {base, folder, sep, file}) {
        // Stops one short of the size to leave room for the terminator, so size must be at least
        // 1.
        for (; *part != '\0' && used + 1 < size; ++part) out[used++] = *part;
    }
    out[used] = '\0';
}

// Cuts the extension off the file name alone. A dot before the last slash belongs to a folder:
// "ui\bar.wim" becomes "ui\bar", while "ui\v1.2\bar" stays as it is.
void layStripExtension(const char* path, char* out, size_t size) {
    std::snprintf(out, size, "%s", path);
    char* dot = std::strrchr(out, '.');
    const char* slash = std::strrchr(out, '\\');
    const char* forward = std::strrchr(out, '/');
    if (forward > slash) slash = forward;
    if (dot != nullptr && dot > slash) *dot = '\0';
}

// A file named name (and suffix) in the folder of an object's path.
void layBesidePath(const char* path, const char* name, const char* suffix, char* out, size_t size) {
    // From "ui\hud\bar.wim", name "icon" and suffix ".wim" come "ui\hud\icon.wim". A path without
    // a backslash is taken whole as the folder.
    const char* slash = std::strrchr(path, '\\');
    const int folder = slash != nullptr ? static_cast<int>(slash - path) : static_cast<int>(std::strlen(path));
    std::snprintf(out, size, "%.*s\\%s%s", folder, path, name, suffix);
}

// Makes the UI's context current and hands back the id of the one before. Each call needs a
// layRestore with that id on every way out, or later drawing would go to the UI's context.
void laySelectUi(int32_t* previous) {
    *previous = LMCONTEXT_getCurrentId();
    LM_Context* ui = CONTEXT_get(CONTEXT_UI_HUD);
    LMCONTEXT_select(ui != nullptr ? ui->id : ~0u);
}

// A negative id means no context was current, so none is selected again.
void layRestore(int32_t previous) {
    LMCONTEXT_select(previous >= 0 ? static_cast<uint32_t>(previous) : ~0u);
}

// The object's two render-state flags give its quad the depth test (0x80) and depth write
// (0x100), which the UI's own state leaves off.
void layDepthStates(const LayObject* object) {
    if ((object->flags & LAY_STATE_A) != 0) LMRS_enableZ();
    if ((object->flags & LAY_STATE_B) != 0) LMRS_enableZWrite();
}

void layFlatStrip(const LayObject* object, float x0, float y0, float w, float h, uint32_t argb) {
    // The UI's state is set first and the object's depth flags added on top of it.
    UI_setQuadState(nullptr);
    layDepthStates(object);
    if (LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 4, 0, 0, static_cast<int32_t>(object->order), nullptr, 0) == nullptr)
        return;
    // Top left, top right, bottom left, bottom right: the order a strip needs for its two
    // triangles to cover the rectangle.
    const float corners[4][2] = {{x0, y0}, {x0 + w, y0}, {x0, y0 + h}, {x0 + w, y0 + h}};
    for (const auto& corner : corners) {
        LM_immVertex3(UI_clipX(corner[0]), UI_clipY(corner[1]), kLayDepth);
        LM_immColorPacked(argb);
    }
    LM_immEnd();
}

}  // namespace

// Compares name hashes, not strings. An unlisted name gives LAYKIND_UNKNOWN, for which LAY_create
// makes a plain object.
LayKind LAY_kindOf(const char* typeName) {
    const uint32_t id = NAMEHASH_fromString(typeName);
    for (uint32_t i = 0; i < LAYKIND_UNKNOWN; ++i) {
        if (NAMEHASH_fromString(kLayKindNames[i]) == id) return static_cast<LayKind>(i);
    }
    return LAYKIND_UNKNOWN;
}

// The track and its keys belong to the object and come from the memory pool, so they go back
// through MEM_freeMemory rather than delete. The keys go first, since the track holds the pointer
// to them.
LayObject::~LayObject() {
    if (track != nullptr) {
        MEM_freeMemory(track->keys);
        MEM_freeMemory(track);
    }
}

// Keys are timed in frames and the page in seconds, hence the conversion. Without a page the time
// stays 0.
void LayObject::update(int) {
    if (track != nullptr) playKeys((page != nullptr ? page->time : 0.0f) * LAY_FRAMES_PER_SECOND);
}

// Kinds without a class of their own, such as TIMELINE, are plain objects: they play their keys,
// whose commands can run scripts, but show nothing.
void LayObject::draw(uint32_t, uint32_t) {}

// Packs to ARGB with the factor applied to alpha alone; components are expected in 0 to 1 and are
// truncated. Colour (1, 0.5, 0) with alpha 1 and factor 0.5 gives 0x7FFF7F00, as 127.5 becomes
// 127.
void LayObject::packColour(float factor) {
    const auto channel = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 255.0f)) & 0xFFu; };
    packed =
        channel(colour[3] * factor) << 24 | channel(colour[0]) << 16 | channel(colour[1]) << 8 | channel(colour[2]);
}

uint32_t LayObject::getColour() {
    // LAY_REPACK marks the packed value as stale, so the packing waits until a drawing asks for
    // it.
    if (packed == LAY_REPACK) packColour(layPageAlpha(this));
    return packed;
}

// Scales the mouse to the 640 x 480 screen first: 960 on a 1920 wide screen is 320, which lies 20
// inside an object at x 300. The right and bottom edges are outside, so adjoining objects never
// both claim a point. The screen's sizes must not be zero.
bool LayObject::hitTest(float mouseXIn, float mouseYIn, float screenWidth, float screenHeight) const {
    const float mx = mouseXIn * kLayVirtualWidth / screenWidth - x;
    const float my = mouseYIn * kLayVirtualHeight / screenHeight - y;
    return mx >= 0.0f && mx < static_cast<float>(width) && my >= 0.0f && my < static_cast<float>(height);
}

// The distance from the object's left edge in virtual units, not clamped: it is negative to the
// left of the object and may exceed its width.
float LayObject::mouseX(float mouse, float screenWidth) const {
    return mouse * kLayVirtualWidth / screenWidth - x;
}

// Moves the object along the segment between its previous and next key, t being in frames. At most
// one key is taken per call, so a long frame does not skip a key's flags or commands. The track
// must exist; update checks that.
void LayObject::playKeys(float t) {
    LayTrack* k = track;
    if (k->next >= k->capacity) {
        flags |= LAY_FINISHED;
        return;
    }
    flags &= ~LAY_FINISHED;
    // Time counts from when the previous key was actually taken, while the span comes from the key
    // times. With keys at 10 and 25 and the first taken at 10, t = 16 gives 6 / 15 = 0.4, so x
    // going from 100 to 200 stands at 140.
    const float dt = t - k->segmentStart;
    if (dt < 0.0f) return;
    const LayKey& from = k->keys[k->previous];
    const LayKey& to = k->keys[k->next];
    const float span = to.time - from.time;
    const float f = span != 0.0f ? dt / span : dt;
    if (f >= 1.0f) {
        constexpr uint32_t kTaken = LAY_INTERPOLATE | LAY_FREEZE | LAY_CLOSE;
        // The reached key replaces the interpolate, freeze, close and hidden flags; the object's
        // other flags survive. Its interpolate flag therefore governs the segment that starts at
        // this key.
        flags =
            (flags & ~(kTaken | LAY_HIDDEN)) | (to.flags & kTaken) | ((to.flags & LAY_HIDE_AT_KEY) ? LAY_HIDDEN : 0);
        // A key that hides the object leaves its place, zoom and colour untouched.
        if ((flags & LAY_HIDDEN) == 0) {
            takeKeyPlacement(this, to);
            zoom = to.zoom;
            packColour(layPageAlpha(this));
        }
        // The next segment starts now, not at the key's nominal time, so a late frame delays what
        // follows instead of shortening it.
        k->segmentStart = t;
        if (to.commands != nullptr) {
            GAME_noteCall("SCRIPT::RunList");
            SCRIPT::RunList(static_cast<const SCRIPT_LIST*>(to.commands));
        }
        k->previous = k->next;
        k->next += 1;
        // These act on the whole page: a freeze stops its clock, and a close makes the next
        // LayPage_update let go of the views and mark the page closed.
        if (page != nullptr && (flags & LAY_FREEZE) != 0) page->flags |= LAYPAGE_FROZEN;
        if (page != nullptr && (flags & LAY_CLOSE) != 0) page->flags |= LAYPAGE_CLOSING;
    } else if ((flags & LAY_INTERPOLATE) != 0) {
        x = from.x + (to.x - from.x) * f;
        y = from.y + (to.y - from.y) * f;
        z = from.z + (to.z - from.z) * f;
        for (int i = 0; i < 4; ++i) colour[i] = from.colour[i] + (to.colour[i] - from.colour[i]) * f;
        zoom = from.zoom + (to.zoom - from.zoom) * f;
        // The change in size is truncated to whole units: from 10 to 15 at 0.5 adds 2, giving 12.
        // Reaching the key sets the exact size.
        width = from.width + static_cast<int32_t>(static_cast<float>(to.width - from.width) * f);
        height = from.height + static_cast<int32_t>(static_cast<float>(to.height - from.height) * f);
        packColour(layPageAlpha(this));
    }
}

// Goes back to the first key, with frames as the start of the first segment. The flags are
// replaced whole, which also clears LAY_FINISHED, and the colour is left to be packed at the next
// use.
void LayObject::restartKeys(float frames) {
    LayTrack* k = track;
    if (k == nullptr) return;
    const LayKey& first = k->keys[0];
    k->previous = 0;
    k->next = 1;
    k->segmentStart = frames;
    flags = first.flags;
    takeKeyPlacement(this, first);
    packed = LAY_REPACK;
}

// Slot 0 holds the description's own placement and is never overwritten: filling starts at 1 and
// wraps to 1. With a capacity of 4, keys go to 1, 2, 3 and then 1 again. The key's commands
// pointer is copied, not what it points to.
void LayObject::addKey(const LayKey& key) {
    if (track == nullptr || track->capacity < 2) return;
    track->keys[track->fill] = key;
    track->fill = track->fill + 1 >= track->capacity ? 1 : track->fill + 1;
}

LayImage::~LayImage() {
    if (texture != nullptr) LMTEXTURE_release(texture);
}

// Releases the picture held before and takes the new one. With addReference false the new
// texture's reference passes from the caller to the image; with true the caller keeps its own.
// Null leaves the image a flat strip.
void LayImage::setTexture(LM_Texture* newTexture, bool addReference) {
    if (newTexture == texture) return;
    if (texture != nullptr) LMTEXTURE_release(texture);
    texture = newTexture;
    if (texture != nullptr && addReference) LMTEXTURE_addRef(texture);
    uv[0] = uv[1] = 0.0f;
    uv[2] = uv[3] = 1.0f;
    if (texture != nullptr && texture->width > 0 && texture->height > 0) {
        // The picture may fill only part of its texture: 200 of 256 texels give a right edge of
        // 0.78125, so the unused margin is not drawn.
        uv[2] = static_cast<float>(texture->imageWidth) / static_cast<float>(texture->width);
        uv[3] = static_cast<float>(texture->imageHeight) / static_cast<float>(texture->height);
    }
    if ((flags & LAY_MIRROR_X) != 0) std::swap(uv[0], uv[2]);
    if ((flags & LAY_MIRROR_Y) != 0) std::swap(uv[1], uv[3]);
}

// Swaps in a picture from the same folder as the image's own path. The name goes without an
// extension, as in LAY_create, whereas hasTexture looks for the ".wim" file itself.
void LayImage::setTextureByName(const char* name) {
    char full[300];
    layBesidePath(path, name, "", full, sizeof full);
    setTexture(LMTEXTURE_acquire(full), false);
}

bool LayImage::hasTexture(const char* name) const {
    char full[300];
    layBesidePath(path, name, ".wim", full, sizeof full);
    return FILE_exists(full) != 0;
}

void LayImage::draw(uint32_t, uint32_t) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float sw = w * scale[0], sh = h * scale[1];
    // Scaling keeps the centre in place: width 100 at x 10 with scale 0.5 is drawn 50 wide from
    // 35.
    const float x0 = x + (w - sw) * 0.5f, y0 = y + (h - sh) * 0.5f;
    const uint32_t argb = getColour();
    // Returns before any context is switched, and drawnShare keeps its last value.
    if ((argb >> 24) == 0) return;
    int32_t previous = -1;
    laySelectUi(&previous);
    if (texture == nullptr) {
        drawnShare = 1.0f;  // a flat strip is drawn whole
        layFlatStrip(this, x0, y0, sw, sh, argb);
        layRestore(previous);
        return;
    }
    UI_setPictureState(UI_textureFrame(texture));
    layDepthStates(this);
    if (LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 4, 1, 0, static_cast<int32_t>(order), nullptr, 0) != nullptr) {
        const float fx = fill[0], fy = fill[1];
        drawnShare = fx;
        // The fill cuts the quad from the right and bottom while the left and top edges stay put.
        // The texture's far edges shrink by the same share, so where uv starts at 0 the picture is
        // cropped rather than squeezed.
        const float l = UI_clipX(x0), r = UI_clipX(x0 + fx * sw);
        const float t = UI_clipY(y0), b = UI_clipY(y0 + fy * sh);
        const LM_ImmVertex vertices[4] = {{{l, t, kLayDepth}, argb, uv[0], uv[1]},
                                          {{r, t, kLayDepth}, argb, uv[2] * fx, uv[1]},
                                          {{l, b, kLayDepth}, argb, uv[0], uv[3] * fy},
                                          {{r, b, kLayDepth}, argb, uv[2] * fx, uv[3] * fy}};
        LM_immWriteVertices(vertices, 4);
        LM_immEnd();
    }
    layRestore(previous);
}

LayText::~LayText() {
    LMFONT_unref(font);
}

void LayText::draw(uint32_t, uint32_t) {
    // Looks the string up at first use and again when the string tables have changed. A text that
    // other code has put here differs from looked and is left alone.
    if (text == nullptr || (text == looked && lookedGeneration != STRDB_generation())) {
        text = STRDB_get(stringId);
        looked = text;
        lookedGeneration = STRDB_generation();
        // The call log names the words a page shows (ASCII, the rest as '?').
        char words[64];
        size_t n = 0;
        for (; text[n] != 0 && n + 1 < sizeof words; ++n) {
            words[n] = text[n] < 0x80 ? static_cast<char>(text[n]) : '?';
        }
        words[n] = '\0';
        GAME_noteCallf("UI text %u %s", stringId, words);
    }
    // The print style is shared by everything that prints, so it is saved here and put back after
    // the text.
    const LM_PrintStyle saved = LMPRINT_getStyle();
    LMPRINT_setScale(textScale);
    LMPRINT_setColour(colour[0], colour[1], colour[2], colour[3]);
    LMPRINT_setAlign(align);
    LMPRINT_setWrap((flags & LAY_WRAP) != 0 ? 1 : 0);
    LMPRINT_setBox(x, y, static_cast<float>(width), static_cast<float>(height));
    LMPRINT_setLayout(1);
    LMPRINT_setFont(font);
    LMPRINT_setOrder(order);
    // Text is printed from the unpacked colour, so the page's alpha has to be applied separately
    // here.
    LMPRINT_scaleAlpha(layPageAlpha(this));
    // The string comes from the tables: it may print the two integers and nothing else.
    LMPRINT_textChecked(x, y, text, "ii", args[0], args[1]);
    LMPRINT_setStyle(saved);
}

LayPipView::~LayPipView() {
    letGoView(false);
}

// Draws just the flat strip in the object's colour; the camera's picture belongs to the viewport
// that update sets up.
void LayPipView::draw(uint32_t, uint32_t) {
    const uint32_t argb = getColour();
    if (argb == 0) return;
    int32_t previous = -1;
    laySelectUi(&previous);
    layFlatStrip(this, x, y, static_cast<float>(width), static_cast<float>(height), argb);
    layRestore(previous);
}

// Gives the viewport back and forgets it, so a second call does nothing. With closing set, an
// object that had a view is also hidden.
void LayPipView::letGoView(bool closing) {
    if (view == nullptr) return;
    CAMERA* shown = CAMERA::FindById(cameraId);
    // A camera that went with its level is not touched: only the view's link to it is dropped.
    if (view->camera != nullptr && (shown == nullptr || view->camera != &shown->view)) view->camera = nullptr;
    // Player 1's viewport is not destroyed. It gets back the current camera, the default field of
    // view that a zoom may have changed, and its normal rectangle.
    if (view == VIEWPORT::Player1()) {
        CAMERA* current = CAMERA::Current();
        VIEWPORT::AttachCamera(view, current != nullptr ? &current->view : nullptr);
        if (LM_Camera* camera = VIEWPORT::EngineCamera(view)) {
            camera->fieldOfView = VIEWPORT::CameraSettings()->fov * kLayRadiansPerDegree;
            camera->flags |= LM_CAMERA_DIRTY;
        }
        VIEWPORT::ResetPlayer1Rect();
        VIEWPORT::Activate(view);
    } else {
        VIEWPORT::Deactivate(view);
        // A camera still linked here is the one found by id, because the check above dropped any
        // other link; shown is therefore not null.
        if (view->camera != nullptr) {
            shown->cameraFlags &= ~CAMERA_FLAG_ENABLED;
            // The view is about to go: the camera must not keep rendering into it.
            shown->view.view = nullptr;
        }
        VIEWPORT::AttachCamera(view, nullptr);
        VIEWPORT::Destroy(view);
    }
    view = nullptr;
    if (closing) flags |= LAY_HIDDEN;
}

void LayPipView::update(int index) {
    // The keys play first, so the place, zoom and page flags used below are this frame's,
    // including a close that a key has just asked for.
    LayObject::update(index);
    if (page == nullptr) return;
    if ((flags & LAY_FINISHED) == 0) page->flags &= ~LAYPAGE_TRACKS_DONE;
    if ((page->flags & LAYPAGE_CLOSING) != 0) {
        letGoView(true);
        return;
    }
    // Views here are measured on the 640 x 480 virtual screen.
    const float rect[4] = {x, y, std::min(static_cast<float>(width), 640.0f),
                           std::min(static_cast<float>(height), 480.0f)};
    CAMERA* camera = CAMERA::FindById(cameraId);
    if (view == nullptr) {
        // Until there is a view, the hidden and interpolate flags follow the first key.
        if (track != nullptr) {
            const uint32_t first = track->keys[0].flags;
            flags = (flags & ~(LAY_HIDDEN | LAY_INTERPOLATE)) | ((first & LAY_HIDE_AT_KEY) ? LAY_HIDDEN : 0) |
                    (first & LAY_INTERPOLATE);
        }
        // Without its camera the view is not made yet; the next update tries again.
        if (camera == nullptr) return;
        // A camera that already renders into a viewport keeps it and this object adopts it. A new
        // viewport stays inactive until its rectangle is set below.
        if (camera->view.view != nullptr) {
            view = camera->view.view;
        } else {
            view = VIEWPORT::Create("pipVP", rect[0], rect[1], rect[2], rect[3], mode);
            if (view == nullptr) return;
            VIEWPORT::SetCameraFlags(view, VIEWPORT_CAMERA_FLAG_1);
            VIEWPORT::AttachCamera(view, &camera->view);
            VIEWPORT::Deactivate(view);
        }
    }
    // The camera went with its level: the view goes too rather than show a freed camera.
    if (camera == nullptr) {
        letGoView(false);
        return;
    }
    if (track != nullptr) {
        // The key last reached may name another camera by id, and the view then switches to it; 0
        // keeps the present one.
        const uint32_t named = track->keys[track->previous].eventId;
        if (named != 0 && named != cameraId) {
            cameraId = named;
            camera = CAMERA::FindById(cameraId);
            if (camera == nullptr) {
                letGoView(false);
                return;
            }
            VIEWPORT::AttachCamera(view, &camera->view);
        }
    }
    if (zoom > kLayMinimum) {
        if (LM_Camera* engine = VIEWPORT::EngineCamera(view)) {
            // Zoom multiplies the default field of view: 60 degrees at 0.5 gives 30, or about 0.52
            // radians. The dirty flag marks the engine camera as changed.
            engine->fieldOfView = VIEWPORT::CameraSettings()->fov * zoom * kLayRadiansPerDegree;
            engine->flags |= LM_CAMERA_DIRTY;
        }
    }
    camera->cameraFlags |= CAMERA_FLAG_ENABLED;
    VIEWPORT::SetRect(view, rect);
    VIEWPORT::Activate(view);
    // The camera is enabled and its view active for this zero-length update, even if both are
    // switched off again just below.
    camera->Update(0.0f);
    // On a page faded out the view is switched off too, unless it shows the current camera.
    const bool off = (flags & LAY_HIDDEN) != 0 || (page->alpha < kLayMinimum && camera != CAMERA::Current());
    if (off) {
        VIEWPORT::Deactivate(view);
        camera->cameraFlags &= ~CAMERA_FLAG_ENABLED;
    } else {
        VIEWPORT::Activate(view);
        camera->cameraFlags |= CAMERA_FLAG_ENABLED;
    }
}

// Makes an object from its description, or returns null for a bad key count or when memory runs
// out. With a page, the page owns the object and LayPage_destroyAll deletes it; without one, the
// caller does.
LayObject* LAY_create(LayPage* page, const LayDescription& d) {
    if (d.keyCount < 0 || d.keyCount > LAY_MAX_KEYS) {
        DEBUG_printf("[UI] LAY object \"%s\" refused: %d keys\n", d.name != nullptr ? d.name : "", d.keyCount);
        return nullptr;
    }
    if (page != nullptr && page->count >= LAY_MAX_OBJECTS) DEBUG_abortPrintf("[UI] Too may objects in LAY file\n");
    const LayKind kind = LAY_kindOf(d.type);
    LayObject* object = nullptr;
    switch (kind) {
        case LAYKIND_SHAPE:
        case LAYKIND_SUBSHAPE:
        case LAYKIND_KEYFRAME_OBJECT:
        case LAYKIND_RECTANGLE:
            // A shape whose view key names the PIP kind becomes a camera view instead of a
            // picture.
            if (d.viewKey != nullptr && LAY_kindOf(d.viewKey) == LAYKIND_PIP) {
                object = new (std::nothrow) LayPipView();
            } else {
                object = new (std::nothrow) LayImage();
            }
            break;
        case LAYKIND_PIP: object = new (std::nothrow) LayPipView(); break;
        case LAYKIND_TEXT_EX: object = new (std::nothrow) LayText(); break;
        default: object = new (std::nothrow) LayObject(); break;
    }
    if (object == nullptr) return nullptr;
    object->x = d.x;
    object->y = d.y;
    object->z = d.z;
    std::memcpy(object->colour, d.colour, sizeof object->colour);
    object->packed = LAY_REPACK;
    layBuildPath(page, d, object->path, sizeof object->path);
    object->flags = d.flags;
    object->nameId = NAMEHASH_fromString(d.name);
    object->kindId = NAMEHASH_fromString(d.type);
    object->page = page;
    object->width = d.width;
    object->height = d.height;
    object->order = d.layer + LAY_ORDER_BASE;
    object->zoom = d.zoom;
    if (d.keyCount > 0) {
        auto* track = static_cast<LayTrack*>(MEM_allocThreadPoolFlagged(sizeof(LayTrack)));
        // One slot more than the description's keys, for its own placement in slot 0: 3 keys need
        // a capacity of 4.
        const uint32_t capacity = static_cast<uint32_t>(d.keyCount) + 1;
        auto* keys = static_cast<LayKey*>(MEM_allocThreadPoolFlagged(sizeof(LayKey) * capacity));
        if (track == nullptr || keys == nullptr) DEBUG_abortPrintf("[UI] No memory for a LAY object's keys\n");
        track->capacity = capacity;
        track->previous = 0;
        track->next = 1;
        track->fill = 1;
        track->keys = keys;
        LayKey& first = keys[0];
        first.flags = d.flags;
        first.width = d.width;
        first.height = d.height;
        first.x = d.x;
        first.y = d.y;
        first.z = d.z;
        first.zoom = d.zoom;  // its colour stays (0, 0, 0, 0): a restarted object starts clear
        object->track = track;
    }
    if (auto* image = dynamic_cast<LayImage*>(object)) {
        image->fill[0] = image->fill[1] = 1.0f;
        image->scale[0] = image->scale[1] = 1.0f;
        image->uv[2] = image->uv[3] = 1.0f;
        // Textures and fonts need the engine: without it (readers' checks) objects have none.
        if (object->path[0] != '\0' && LMLIB_isOpen()) {
            char name[260];
            layStripExtension(object->path, name, sizeof name);
            image->setTexture(LMTEXTURE_acquire(name), false);
        }
    } else if (auto* pip = dynamic_cast<LayPipView*>(object)) {
        pip->mode = d.viewMode != 0 ? d.viewMode : 1;
        pip->cameraId = NAMEHASH_fromString(d.camera);
    } else if (auto* label = dynamic_cast<LayText*>(object)) {
        label->stringId = d.stringId;
        label->textScale = d.scale[0] * d.scale[1];
        label->align = d.align != 0 ? d.align : LMPRINT_ALIGN_LEFT;
        // Text starts opaque white whatever colour the description gives; keys can change it
        // later.
        for (float& c : object->colour) c = 1.0f;
        const size_t length = std::strlen(object->path);
        // The last four characters are cut as the extension, so a shorter path gets no font.
        if (length >= 4 && LMLIB_isOpen()) {
            char name[260];
            std::snprintf(name, sizeof name, "%.*s", static_cast<int>(length - 4), object->path);
            label->font = LMFONT_acquire(name);
        }
    }
    if (page != nullptr) {
        page->objects[page->count++] = object;
        page->last = object;
    }
    return object;
}

// Overwrites the page without deleting anything, so objects it still holds must go through
// LayPage_destroyAll first.
void LayPage_init(LayPage* page) {
    *page = LayPage{};
    page->alpha = 1.0f;
    page->lastAlpha = 1.0f;
}

void LayPage_update(LayPage* page, float dt) {
    // Closing comes before the stopped check, so a stopped page can still close.
    if ((page->flags & LAYPAGE_CLOSING) != 0) {
        for (uint32_t i = 0; i < page->count; ++i) {
            if (auto* pip = dynamic_cast<LayPipView*>(page->objects[i])) pip->letGoView(true);
        }
        page->closed = 1;
        return;
    }
    if ((page->flags & LAYPAGE_STOPPED) != 0) return;
    // A frozen page keeps updating its objects; only its clock stands still, which holds their
    // keys in place.
    if ((page->flags & LAYPAGE_FROZEN) == 0) page->time += dt;
    // A changed page alpha repacks every object's colour, since objects whose keys are not moving
    // would otherwise keep the old one.
    const bool repack = page->alpha != page->lastAlpha;
    page->lastAlpha = page->alpha;
    for (uint32_t i = 0; i < page->count; ++i) {
        if (repack) page->objects[i]->packColour(page->alpha);
        page->objects[i]->update(static_cast<int>(i));
    }
}

void LayPage_draw(LayPage* page) {
    for (uint32_t i = 0; i < page->count; ++i) {
        LayObject* object = page->objects[i];
        if ((object->flags & LAY_HIDDEN) == 0) object->draw(0, 0);
    }
}

LayObject* LayPage_findObject(LayPage* page, uint32_t nameId) {
    const int index = LayPage_indexOf(page, nameId);
    return index >= 0 ? page->objects[index] : nullptr;
}

LayObject* LayPage_findObjectByName(LayPage* page, const char* name) {
    return LayPage_findObject(page, NAMEHASH_fromString(name));
}

// Returns the first object with the name, in the order they were created, or -1 if there is none;
// LayPage_findObject turns that into null.
int LayPage_indexOf(LayPage* page, uint32_t nameId) {
    for (uint32_t i = 0; i < page->count; ++i) {
        if (page->objects[i]->nameId == nameId) return static_cast<int>(i);
    }
    return -1;
}

// Rewinds objects that have keys and leaves the others as they are. Clearing the page's flags also
// lifts a freeze, a stop or a pending close.
void LayPage_restart(LayPage* page) {
    for (uint32_t i = 0; i < page->count; ++i) {
        LayObject* object = page->objects[i];
        if (object->track != nullptr) object->restartKeys(object->track->keys[0].time);
    }
    page->time = 0.0f;
    page->flags = 0;
}

void LayPage_destroyAll(LayPage* page) {
    // Deleting a view object also lets go of its viewport. The count then drops to 0, so a second
    // call finds nothing to delete.
    for (uint32_t i = 0; i < page->count; ++i) delete page->objects[i];
    page->count = 0;
    page->last = nullptr;
}
