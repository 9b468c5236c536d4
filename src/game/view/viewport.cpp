/*
 * Keeps named screen rectangles in one linked list and, while the engine is open, pairs each with
 * an engine viewport and camera of its own. Init makes "player1", and the layout mode sizes and
 * activates it. AttachCamera links a game camera and passes on the shared lens settings; Activate
 * enters the engine camera in the current context's list. Destroy undoes these links, and
 * DestroyAll also frees the memory. A view made with the engine closed has null engine pointers,
 * which the methods check for.
 */
#include "game/view/viewport.h"

#include "base/memory/memory_pool.h"
#include "base/text/name_hash.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_context.h"
#include "lm/context/lm_render_list.h"
#include "lm/core/lm_lib.h"
#include "platform/d3dx/d3dx9_math.h"

namespace {

constexpr float kViewFieldOfView = 1.1344640f;  // 65 degrees
constexpr float kViewFar = 380.0f;
constexpr float kViewDegreesToRadians = 0.017453292f;

struct ViewState {
    VIEWPORT* head;
    VIEWPORT* player1;
    VIEWPORT* second;
    int32_t layoutMode;
    VIEWPORT_CAMERA_SETTINGS settings{65.0f, 0.1f, 500.0f};
};

ViewState g_views;

void viewTouchCamera(VIEWPORT* view) {
    if (view->engineViewport != nullptr) LMVIEWPORT_touchCamera(view->engineViewport);
}

}  // namespace

// Returns null with the list untouched when the pool gives no memory. Names are not checked for
// duplicates, and fullScreen stays 0 until SetRect works it out.
VIEWPORT* VIEWPORT::Create(const char* name, float x, float y, float width, float height, uint32_t mode) {
    auto* view = static_cast<VIEWPORT*>(MEM_allocThreadPoolFlagged(sizeof(VIEWPORT)));
    if (view == nullptr) return nullptr;
    *view = VIEWPORT{};
    view->rect[0] = x;
    view->rect[1] = y;
    view->rect[2] = width;
    view->rect[3] = height;
    view->nameId = NAMEHASH_fromString(name);
    // Without the engine (tools, tests of the game alone) a view is a named rectangle.
    if (LMLIB_isOpen()) {
        LM_Viewport* viewport = LMVIEWPORT_create();
        viewport->left = x;
        viewport->top = y;
        viewport->width = width;
        viewport->height = height;
        viewport->minZ = 0.0f;
        viewport->maxZ = 1.0f;
        viewport->type = mode;
        LM_Camera* camera = LMCAMERA_create(kViewFieldOfView, 0.0f, 0.0f, kViewFar, 1);
        LMCAMERA_detach(camera);
        LM_attachCamera(viewport, camera);
        camera->viewport = viewport;
        camera->flags |= LM_CAMERA_DIRTY;
        D3DXMatrixIdentity(&camera->world);
        camera->flags &= ~(VIEWPORT_CAMERA_FLAG_0 | VIEWPORT_CAMERA_FLAG_1);
        view->engineViewport = viewport;
        view->engineCamera = camera;
    }
    view->next = g_views.head;
    g_views.head = view;
    return view;
}

// Compares hashes, not text, so two names with one hash count as the same.
VIEWPORT* VIEWPORT::Find(const char* name) {
    const uint32_t id = NAMEHASH_fromString(name);
    for (VIEWPORT* view = g_views.head; view != nullptr; view = view->next) {
        if (view->nameId == id) return view;
    }
    return nullptr;
}

void VIEWPORT::SetRect(VIEWPORT* view, float x, float y, float width, float height) {
    view->rect[0] = x;
    view->rect[1] = y;
    view->rect[2] = width;
    view->rect[3] = height;
    if (view->engineViewport != nullptr) {
        view->engineViewport->left = x;
        view->engineViewport->top = y;
        view->engineViewport->width = width;
        view->engineViewport->height = height;
        viewTouchCamera(view);
    }
    view->fullScreen = x == 0.0f && y == 0.0f && width == 640.0f && height == 480.0f;
}

void VIEWPORT::SetRect(VIEWPORT* view, const float rect[4]) {
    SetRect(view, rect[0], rect[1], rect[2], rect[3]);
}

void VIEWPORT::AttachCamera(VIEWPORT* view, VIEWCAMERA* camera) {
    // The old camera's bit goes first, so attaching the same camera again still ends with the bit
    // set. After a null camera the engine camera keeps its last lens.
    if (view->camera != nullptr) view->camera->flags &= ~VIEWCAMERA_ATTACHED;
    view->camera = camera;
    if (camera == nullptr) return;
    camera->view = view;
    if (LM_Camera* engine = EngineCamera(view)) {
        engine->flags |= LM_CAMERA_DIRTY;
        // 65 degrees become 65 * 0.017453292 = 1.134464 radians. The settings are copied here, so
        // a later change through CameraSettings reaches the view at its next attach.
        engine->fieldOfView = g_views.settings.fov * kViewDegreesToRadians;
        engine->aspect = 0.0f;
        engine->nearDistance = g_views.settings.nearClip;
        engine->farDistance = g_views.settings.farClip;
    }
    camera->flags |= VIEWCAMERA_ATTACHED;
}

// A view activated with the library closed is active with no context, and a further call returns
// at once: it needs Deactivate before it can join a list.
void VIEWPORT::Activate(VIEWPORT* view) {
    if (view->active) return;
    // The context is remembered so that the camera leaves the list it joined.
    view->activeContext = LMLIB_isOpen() ? LMCONTEXT_getCurrent() : nullptr;
    if (view->activeContext != nullptr && view->engineCamera != nullptr &&
        !LM_contextHasCamera(view->activeContext, view->engineCamera)) {
        LM_contextAddCamera(view->activeContext, view->engineCamera);
    }
    view->active = 1;
}

void VIEWPORT::Deactivate(VIEWPORT* view) {
    if (view->active && view->activeContext != nullptr && view->engineCamera != nullptr) {
        LM_contextRemoveCamera(view->activeContext, view->engineCamera);
    }
    view->activeContext = nullptr;
    view->active = 0;
}

// Leaves the VIEWPORT's own memory to the caller. Deactivate has to run while the engine camera
// still exists, since it takes that camera out of the remembered context.
void VIEWPORT::Destroy(VIEWPORT* view) {
    if (view->camera != nullptr) {
        view->camera->view = nullptr;
        view->camera->flags &= ~VIEWCAMERA_ATTACHED;
        view->camera = nullptr;
    }
    Deactivate(view);
    // The camera leaves its viewport and gives back its visibility slot, then the viewport goes.
    if (view->engineCamera != nullptr) LMCAMERA_destroy(view->engineCamera);
    if (view->engineViewport != nullptr) LMVIEWPORT_destroy(view->engineViewport);
    view->engineCamera = nullptr;
    view->engineViewport = nullptr;
    for (VIEWPORT** link = &g_views.head; *link != nullptr; link = &(*link)->next) {
        if (*link == view) {
            *link = view->next;
            break;
        }
    }
    if (g_views.player1 == view) g_views.player1 = nullptr;
}

void VIEWPORT::DestroyAll() {
    // Destroy unlinks the head, which is what ends this loop, and it still reads the view, so the
    // memory is freed afterwards.
    while (VIEWPORT* view = g_views.head) {
        Destroy(view);
        MEM_freeMemory(view);
    }
    g_views.player1 = nullptr;
    g_views.second = nullptr;
    // A later start-up makes and activates "player1" afresh.
    g_views.layoutMode = 0;
}

void VIEWPORT::Init() {
    // Drops the list without freeing it, so a repeated start-up needs DestroyAll first.
    g_views.head = nullptr;
    g_views.player1 = Create("player1", 0.0f, 0.0f, 0.5f, 0.5f, LM_VIEWPORT_NORMAL);
    // From mode 0 this widens the view from 0.5 by 0.5 to the full rectangle and activates it.
    // With mode 1 already stored neither happens, so DestroyAll has to put the mode back to 0.
    if (g_views.layoutMode != 1) SetLayoutMode(1);
}

VIEWPORT* VIEWPORT::Player1() {
    return g_views.player1;
}

LM_Camera* VIEWPORT::EngineCamera(VIEWPORT* view) {
    if (view == nullptr) return nullptr;
    // Follows one override only: an override set on the overriding view is ignored.
    return view->overrideView != nullptr ? view->overrideView->engineCamera : view->engineCamera;
}

// Bits other than these two are masked off: passing 7 sets only 3, and the engine camera's other
// flags stay as they are.
void VIEWPORT::SetCameraFlags(VIEWPORT* view, uint32_t bits) {
    if (LM_Camera* camera = EngineCamera(view))
        camera->flags |= bits & (VIEWPORT_CAMERA_FLAG_0 | VIEWPORT_CAMERA_FLAG_1);
}

void VIEWPORT::ClearCameraFlags(VIEWPORT* view, uint32_t bits) {
    if (LM_Camera* camera = EngineCamera(view))
        camera->flags &= ~(bits & (VIEWPORT_CAMERA_FLAG_0 | VIEWPORT_CAMERA_FLAG_1));
}

// With no engine viewport the mode is dropped, not kept for later.
void VIEWPORT::SetViewportMode(VIEWPORT* view, uint32_t mode) {
    if (view->engineViewport == nullptr) return;
    view->engineViewport->type = mode;
    viewTouchCamera(view);
}

void VIEWPORT::SetLayoutMode(int32_t mode) {
    if (mode == g_views.layoutMode) return;
    g_views.layoutMode = mode;
    ResetPlayer1Rect();
    if (g_views.player1 != nullptr) Activate(g_views.player1);
}

void VIEWPORT::ResetPlayer1Rect() {
    if (g_views.player1 != nullptr) SetRect(g_views.player1, 0.0f, 0.0f, 1.0f, 1.0f);
}

VIEWPORT_CAMERA_SETTINGS* VIEWPORT::CameraSettings() {
    return &g_views.settings;
}
