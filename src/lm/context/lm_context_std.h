// The "World" render context: scene slots with their octree processes, a light that follows the
// camera, and per view a gather of what the view sees, buckets of batches by material sort key
// (transparent buckets ordered far to near, opaque ones near to far within a key), and the draw loop interleaved with the
// immediate-mode layers. The "UI+HUD" context shares the bucket records and adds a queue of
// render-to-texture jobs.
//
// Per-frame records come from bump scratches rewound as a whole: views and gather entries from
// the frame's render cells, buckets and batch pairs from a fixed bucket scratch. When a scratch
// is full the rest of that view is dropped with one warning, never written past.
//
// Main thread only; scenes may be loaded by a thread that has claimed the World context.
#pragma once

#include "lm/context/lm_context.h"
#include "lm/context/lm_process.h"

#include <cstdint>

struct LM_LIGHT;
struct LM_MATERIAL;
struct LM_Texture;

// One scene a loaded cell: as many as a section holds cells, so that no level a section accepts
// runs out of them while it plays.
constexpr int LM_SCENE_SLOTS = 256;
// Bytes of the World buckets and batch pairs of one view, and of the UI+HUD ones.
constexpr uint32_t LM_WORLD_BUCKET_BYTES = 262144;
constexpr uint32_t LM_UI_BUCKET_BYTES = 16384;
// The depth sort orders at most this many batches of one bucket.
constexpr uint32_t LM_DEPTH_SORT_BATCHES = 256;
constexpr uint32_t LM_UI_JOBS = 8;

// Material flag: the material's buckets are drawn far to near.
constexpr uint32_t LM_MATFLAG_DEPTH_SORTED = 4;

struct LM_SceneSlot {
    LM_Instance* root;  // the scene's database template
    LM_Process* octree;
};

struct LM_BatchPair {
    LM_PBatch* batch;
    LM_BatchPair* next;
};

struct LM_RenderBucket {
    int32_t sortKey;
    float depth;  // set by the depth sort
    LM_RenderBucket* previous;
    LM_RenderBucket* next;
    LM_RenderBucket* nextGroup;  // the first bucket of the next larger key
    LM_MATERIAL* material;
    LM_BatchPair* batches;  // newest first
};

struct LM_StdContextData {
    LM_SceneSlot scenes[LM_SCENE_SLOTS];
    LM_Process* viewportProcess;  // lists the parts added to the context directly
    LM_RenderBucket* buckets;
    LM_LIGHT* followLight;
    float followFactors[3];
    float followOffset[3];
    float followScale[3];
    // The sky: drawn first in every view about the camera's eye, behind everything else. The
    // instance's word counts the scenes that hold it.
    LM_Instance* sky;
    float skyScale[3];
    float skyOffset[3];
    float skyTint[3];
    uint32_t skyHidden;  // the sky stays installed but is not drawn
};

// --- The World context's callbacks ----------------------------------------------------------

void LMCONTEXT_stdCreate(LM_Context* context);
void LMCONTEXT_stdGather(LM_Context* context);
void LMCONTEXT_stdRender(LM_Context* context);
void LMCONTEXT_stdEndFrame(LM_Context* context);
void LMCONTEXT_stdDestroy(LM_Context* context);
int LMCONTEXT_stdHint(LM_Context* context, uint32_t code, void* data);
const LMCONTEXT_Callbacks* LMCONTEXT_stdCallbacks();

LM_StdContextData* LMCONTEXT_stdData(LM_Context* context);
// The first free slot; every slot in use ends the program.
LM_SceneSlot* LMCONTEXT_stdFindSceneSlot(LM_StdContextData* data);
LM_LIGHT* LMCONTEXT_stdGetFollowLight(LM_Context* context);
// Drops the current light's reference; a new light (non-null) is held with the factors, offset
// and scale (three each).
void LMCONTEXT_stdSetFollowLight(LM_Context* context, LM_LIGHT* light, const float factors[3], const float offset[3],
                                 const float scale[3]);
// Installs a sky (scale 1, offset 0, tint 1) in place of the present one, whose hold is dropped;
// null leaves the scene without a sky.
void LMCONTEXT_stdSetSky(LM_Context* context, LM_Instance* sky);
LM_Instance* LMCONTEXT_stdGetSky(LM_Context* context);
// Whether the installed sky is drawn (it is, until hidden).
void LMCONTEXT_stdShowSky(LM_Context* context, int shown);
// The projector-receiver gather: tells the projector receivers what each projector reaches.
void LMCONTEXT_stdGatherProjRcvr(LM_Context* context);

// --- Buckets (shared with the UI+HUD context) -----------------------------------------------

// A bump scratch of buckets and batch pairs.
struct LM_BucketScratch {
    uint8_t* bytes;
    uint32_t capacity;
    uint32_t used;
    bool warned;  // once per frame
};

// The bucket of the batch's material (made and linked in key order on first use) with the
// batch pushed on its pairs; false when the scratch is full (nothing is taken then).
// `head` is the list's head sentinel; new buckets go in front of the first of equal or greater key.
bool LM_bucketBatch(LM_BucketScratch* scratch, LM_RenderBucket* head, LM_PBatch* batch);
// Orders the depth-sorted buckets far to near after the others, using the camera's near plane.
// Returns the new first bucket.
LM_RenderBucket* LM_depthSortBuckets(LM_RenderBucket* first, const float plane[4]);
// The comparison of the depth sort: depths less than 1.0 apart compare equal.
bool LM_depthBefore(float a, float b);

// --- The UI+HUD context ---------------------------------------------------------------------

struct LM_UIRenderJob {
    LM_Texture* target;  // a render-target texture
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    LM_Texture* source;
};

using LM_UIPassDrawer = void (*)(void* first, void* second);

struct LM_UIContextData {
    LM_RenderBucket* buckets;
    LM_Process* viewportProcess;  // lists the model parts added to the context
    uint32_t jobCount;
    LM_UIRenderJob jobs[LM_UI_JOBS];
    void* pendingPass[2];
};

constexpr uint32_t LM_UIHINT_QUEUE_JOB = 5;
constexpr uint32_t LM_UIHINT_DROP_JOBS = 6;

void LMCONTEXT_fernUICreate(LM_Context* context);
void LMCONTEXT_fernUIGather(LM_Context* context);
void LMCONTEXT_fernUIRender(LM_Context* context);
void LMCONTEXT_fernUIEndFrame(LM_Context* context);
void LMCONTEXT_fernUIDestroy(LM_Context* context);
// Code 5 queues the job (a ninth before a render is refused with a warning: 0), code 6 drops
// every queued job; any other code ends the program.
int LMCONTEXT_fernUIHint(LM_Context* context, uint32_t code, void* job);
const LMCONTEXT_Callbacks* LMCONTEXT_fernUICallbacks();
void LMCONTEXT_fernUISetPass(LM_Context* context, void* first, void* second);
void LMCONTEXT_fernUIRunPass(LM_Context* context);
// Where pending UI passes are drawn (null: they are dropped).
void LMCONTEXT_setUIPassDrawer(LM_UIPassDrawer drawer);
// Runs one job: the source texture drawn as a quad onto the target.
void LMCONTEXT_fernUIRunJob(const LM_UIRenderJob* job);

// Hands both callback sets to the game's context slots (before CONTEXT_init).
void LMCONTEXT_registerGameContexts();
