// Processes: what a render context runs once per view during its gather to list what the view
// sees (a scene octree, the viewport process). A process is a scene object of its context, so it
// joins and leaves the context's lists (and their deferred twins) like any other; its header's
// gather receives the view.
//
// Views and their entries are render cells of the frame (three words each): they live until the
// context's end of frame hands the cells back.
#pragma once

#include "lm/context/lm_render_list.h"

#include <cstdint>

struct LM_Camera;
struct LM_Object;
struct LM_PBatch;
struct LM_Instance;

// Process kinds.
constexpr uint32_t LMPROC_KIND_OCTREE = 0;
constexpr uint32_t LMPROC_KIND_VIEWPORT = 1;

// Process flags: the header's flags word, so enabled and loaded are the scene object's enabled
// and active bits.
constexpr uint32_t LMPROC_ENABLED = LM_CONTEXTOBJECT_ENABLED;
constexpr uint32_t LMPROC_LOADED = LM_CONTEXTOBJECT_ACTIVE;
constexpr uint32_t LMPROC_MARKS = 4;  // this gather accumulates the view's visibility marks

struct LM_ViewBatch {
    LM_PBatch* batch;
    void* spare;
    LM_ViewBatch* next;
};

struct LM_ViewObject {
    LM_Object* object;
    LM_ViewBatch* batches;  // newest first
    LM_ViewObject* next;
};

struct LM_View {
    LM_Camera* camera;
    LM_ViewObject* objects;  // newest first
    LM_View* next;
};

static_assert(sizeof(LM_View) == sizeof(LM_RenderCell) && sizeof(LM_ViewObject) == sizeof(LM_RenderCell) &&
              sizeof(LM_ViewBatch) == sizeof(LM_RenderCell));

struct LM_Process;
using LMPROC_Load = int (*)(LM_Process* process, LM_Instance* root, const char* path);
using LMPROC_Gather = void (*)(LM_Process* process, LM_View* view);
using LMPROC_Destroy = void (*)(LM_Process* process);

struct LM_Process {
    LM_ContextObject header;  // its gather hands the view to `gather`
    uint32_t kind;
    void* data;
    uint32_t size;    // bytes: the record and what it owns
    uint32_t filter;  // material flags a batch must meet to be listed (0: any)
    LMPROC_Load load;
    LMPROC_Gather gather;
    LMPROC_Destroy destroy;
};

// The render cells as views and entries; null when the frame has no cell left.
LM_View* LM_takeView(LM_Camera* camera);
LM_ViewObject* LM_pushViewObject(LM_View* view, LM_Object* object);
LM_ViewBatch* LM_pushViewBatch(LM_ViewObject* entry, LM_PBatch* batch);

// The scene-object gather of every process: runs the process's own gather on the view cell.
void LMPROC_gatherObject(LM_ContextObject* object, LM_Context* context, LM_RenderCell* view);

// The viewport process of a World context: enabled and loaded from the start, it lists the model
// parts on the context's part list whose instance is drawable (flag 1) and whose world bounding
// sphere the view's camera sees, each with all its batches; with the marks bit it also keeps the
// parts', batches' and instances' visibility words for the camera.
LM_Process* LM_createViewportProc(LM_Context* context);
// A context's own viewport process: made and listed among the context's scene objects, so that
// its gather lists the parts added to the context; and taken off the list, destroyed and freed
// (null is allowed).
LM_Process* LM_attachViewportProc(LM_Context* context);
void LM_detachViewportProc(LM_Context* context, LM_Process* process);
int LMVPPROC_enable(LM_Process* process, LM_Instance* root, const char* path);
void LMVPPROC_gather(LM_Process* process, LM_View* view);
void LMVPPROC_destroy(LM_Process* process);

// Set or clear the enabled bit; 1 when it changed, 0 when it was already so.
// The process's own destroy operation, then its record freed.
void LMPROC_destroy(LM_Process* process);
int LMPROC_enable(LM_Process* process);
int LMPROC_disable(LM_Process* process);
