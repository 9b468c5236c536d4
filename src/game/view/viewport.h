// Named views: each ties a screen rectangle to an engine viewport and camera, and to the game
// camera that drives it. The main view, "player1", is made with the global game data; UI layouts
// with 3D content, cutscenes and the camera set-up make or attach their own. Views stay in one
// list, newest first, until shutdown.
#pragma once

#include <cstdint>

struct LM_Camera;
struct LM_Context;
struct LM_Viewport;
struct VIEWPORT;

// What a game camera keeps of the view it drives: the view, and its attached bit. The game
// cameras hold one of these.
constexpr uint32_t VIEWCAMERA_ATTACHED = 1;
struct VIEWCAMERA {
    VIEWPORT* view;
    uint32_t flags;
};

// The global camera settings a view gives the engine camera of an attached game camera.
struct VIEWPORT_CAMERA_SETTINGS {
    float fov;  // degrees
    float nearClip;
    float farClip;
};

// Engine-camera flag bits a view sets and clears.
constexpr uint32_t VIEWPORT_CAMERA_FLAG_0 = 1;
constexpr uint32_t VIEWPORT_CAMERA_FLAG_1 = 2;

struct VIEWPORT {
    uint32_t nameId;
    VIEWPORT* next;
    VIEWPORT* overrideView;  // when set, camera operations act on that view's engine camera
    VIEWCAMERA* camera;
    LM_Viewport* engineViewport;  // null while the engine is not open
    LM_Camera* engineCamera;
    float rect[4];  // x, y, width, height in the engine viewport's units
    int32_t active;
    int32_t fullScreen;         // the rectangle is exactly (0, 0, 640, 480)
    LM_Context* activeContext;  // the render context whose camera list holds the engine camera

    // A new inactive view at the head of the list.
    static VIEWPORT* Create(const char* name, float x, float y, float width, float height, uint32_t mode);
    // The newest view of that name, or null.
    static VIEWPORT* Find(const char* name);
    static void SetRect(VIEWPORT* view, const float rect[4]);
    static void SetRect(VIEWPORT* view, float x, float y, float width, float height);
    // Attaches a game camera (null detaches); the previous one loses its attached bit.
    static void AttachCamera(VIEWPORT* view, VIEWCAMERA* camera);
    // Puts the engine camera into the current render context's camera list, once.
    static void Activate(VIEWPORT* view);
    static void Deactivate(VIEWPORT* view);
    static void Destroy(VIEWPORT* view);
    static void DestroyAll();
    // Makes "player1": full rectangle, active.
    static void Init();
    // The "player1" view, or null before Init.
    static VIEWPORT* Player1();
    // The engine camera the view's camera operations act on (the override view's when set).
    static LM_Camera* EngineCamera(VIEWPORT* view);
    static void SetCameraFlags(VIEWPORT* view, uint32_t bits);
    static void ClearCameraFlags(VIEWPORT* view, uint32_t bits);
    // The engine viewport's mode word; its camera is marked changed.
    static void SetViewportMode(VIEWPORT* view, uint32_t mode);
    // A layout mode other than the current one resets "player1" to the full rectangle and
    // activates it.
    static void SetLayoutMode(int32_t mode);
    static void ResetPlayer1Rect();
    static VIEWPORT_CAMERA_SETTINGS* CameraSettings();
};
