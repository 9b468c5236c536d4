// Scenes: static pieces of the world (a cell of a level), each an engine database and an octree
// file ("<name>.smd") that partitions the database's parts in space. A loaded scene sits in a
// scene slot of a World context with its octree as a process of that context; while the process
// is enabled, every World gather walks the tree against each view's frustum and lists the parts
// and batches the view sees, marking them with the view camera's visibility bits.
//
// ".smd" (little-endian): "SCMD", two words not used, the node count N, then the root node and
// its subtree in pre-order. A node: four words kept and not interpreted, the eight corners of its
// box (24 floats), a part id (0xFFFFFFFF none), then eight child slots, each a child index
// (0 none) immediately followed, when non-zero, by that child's record and subtree. Indices are
// read order, the root being 0. A file whose tag, count, indices or depth do not hold, or that
// ends early, is refused.
//
// The node array is write-protected while loaded (whole pages from its second page on), so that
// a stray write into the static tree faults at once.
#pragma once

#include "lm/context/lm_context_std.h"
#include "lm/context/lm_process.h"

#include <cstdint>

struct LM_Camera;

constexpr uint32_t LMOCTREE_NO_PART = 0xFFFFFFFFu;
// Deepest subtree a file may hold, and the most nodes it may count.
constexpr uint32_t LMOCTREE_MAX_DEPTH = 64;
constexpr uint32_t LMOCTREE_MAX_NODES = 1u << 20;
constexpr uint32_t LMOCTREE_FILE_NODE_BYTES = 148;  // a node without children

struct LM_OctreeNode {
    uint32_t index;
    LM_Object* part;  // the database part of the node's part id, or null
    uint32_t partId;
    uint32_t words[4];
    float corners[8][3];
    LM_OctreeNode* children[8];
};

struct LM_Octree {
    LM_OctreeNode* nodes;
    uint32_t count;
    uint32_t read;
    uint32_t pagesProtected;  // 1 while the node array's whole pages after its first are read-only
};

// A new octree process (not enabled, not loaded).
LM_Process* LMOCTREE_createType();
// Reads the octree file at path (macros resolved) and ties its nodes to the root instance's
// parts by part id. A loaded process is unloaded first. 1 loaded; 0 when the file cannot be
// opened or is refused (a message says why; the process stays unloaded).
int LMOCTREE_load(LM_Process* process, LM_Instance* root, const char* path);
void LMOCTREE_gather(LM_Process* process, LM_View* view);
// Disables the process; a loaded tree's pages are made writable again and its memory freed.
void LMOCTREE_unload(LM_Process* process);
// 0 outside one of the camera's first six planes, 1 inside all, 2 partly inside.
int LMOCTREE_testBox(const float corners[8][3], const LM_Camera* camera);

// Loads the database "name" and the octree "name.smd" into a free slot of the World context;
// the scene is not enabled (LMPROC_enable on the slot's octree). Null when the database cannot
// be loaded or the octree is refused, with nothing changed. Every slot in use ends the program.
LM_SceneSlot* LMSCENE_load(const char* name, LM_Context* context);
// Takes the octree out of the context, releases the database, destroys the process and frees
// the slot.
void LMSCENE_unload(LM_Context* context, LM_SceneSlot* slot);
