/*
 * Loads an octree file into one flat node array and, on gather, lists the parts and batches a
 * camera reaches. Loading checks the header, reads the nodes recursively in file order, ties them
 * to the root instance's parts and only then write-protects the array. A gather first strips old
 * visibility bits if the process keeps marks, then descends from node 0, testing boxes until a
 * subtree proves wholly outside or wholly inside. A refused file is torn down by the same code
 * that unloads a tree.
 */
#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "lm/camera/lm_camera.h"
#include "lm/core/lm_pool.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_material.h"
#include "lm/scene/lm_scene.h"
#include "platform/little_endian.h"

#include <cstdio>
#include <cstring>

namespace {

// Four words, 24 floats and a part id make 116 bytes; the eight child slots of 4 bytes are read
// separately and bring a childless node to the 148 bytes of LMOCTREE_FILE_NODE_BYTES.
constexpr uint32_t kNodeBodyBytes = 16 + 96 + 4;

struct TreeReader {
    FILE_RECORD* file;
    LM_Octree* tree;
    const char* why;  // set when the file is refused
};

bool readWords(TreeReader& reader, void* out, uint32_t bytes) {
    if (FILE_read(bytes, out, reader.file) == bytes) return true;
    reader.why = "it ends early";
    return false;
}

// Reads the node at the next free index and its subtree.
LM_OctreeNode* readNode(TreeReader& reader, uint32_t depth) {
    LM_Octree* tree = reader.tree;
    if (depth > LMOCTREE_MAX_DEPTH) {
        reader.why = "its tree is too deep";
        return nullptr;
    }
    if (tree->read >= tree->count) {
        reader.why = "it holds more nodes than it counts";
        return nullptr;
    }
    LM_OctreeNode* node = &tree->nodes[tree->read];
    // The index is taken before the children are read. If the root's first child has one child of
    // its own, the root takes 0, that child 1 and the grandchild 2, so the root's second child
    // must be named 3.
    node->index = tree->read++;
    uint8_t body[kNodeBodyBytes];
    if (!readWords(reader, body, kNodeBodyBytes)) return nullptr;
    for (int i = 0; i < 4; ++i) node->words[i] = LE_getU32(body + 4 * i);
    for (int i = 0; i < 24; ++i) node->corners[i / 3][i % 3] = LE_getF32(body + 16 + 4 * i);
    node->partId = LE_getU32(body + 112);
    for (LM_OctreeNode*& child : node->children) {
        uint8_t slot[4];
        if (!readWords(reader, slot, 4)) return nullptr;
        const uint32_t index = LE_getU32(slot);
        if (index == 0) continue;
        // Children follow in read order: the index names the next free node.
        if (index != tree->read) {
            reader.why = "a child index is out of order";
            return nullptr;
        }
        child = readNode(reader, depth + 1);
        if (!child) return nullptr;
    }
    return node;
}

// Also cleans up refused loads, when the node array may still be null. Protection must come off
// first, over the same byte count protectNodes used, or the memory would go back to the allocator
// still read-only.
void freeTree(LM_Process* process) {
    auto* tree = static_cast<LM_Octree*>(process->data);
    if (!tree) return;
    if (tree->pagesProtected) {
        MEM_protectPages(tree->nodes, size_t{tree->count} * sizeof(LM_OctreeNode), MEM_PROTECT_READWRITE);
    }
    if (tree->nodes) MEM_freeMemory(tree->nodes);
    MEM_freeMemory(tree);
    process->data = nullptr;
    process->size = sizeof(LM_Process);
    process->header.flags &= ~LMPROC_LOADED;
}

// Must run after matchParts, which writes to the nodes. If the call does not report 1, the tree
// works unprotected and freeTree leaves the page access alone.
void protectNodes(LM_Octree* tree) {
    const size_t bytes = size_t{tree->count} * sizeof(LM_OctreeNode);
    tree->pagesProtected = MEM_protectPages(tree->nodes, bytes, MEM_PROTECT_READONLY) == 1 ? 1u : 0u;
}

LM_Object* partAt(const LM_Instance* root, uint32_t index) {
    return index == 0 ? root->firstPart : root->parts[index - 1];
}

// Searches the parts linearly for each node: the first part with the id wins, and several nodes
// may share one part. A node without a match keeps a null part, and the walk still visits its
// children.
void matchParts(LM_Octree* tree, const LM_Instance* root) {
    for (uint32_t i = 0; i < tree->read; ++i) {
        LM_OctreeNode& node = tree->nodes[i];
        node.part = nullptr;
        if (node.partId == LMOCTREE_NO_PART || !root) continue;
        for (uint32_t k = 0; k < root->partCount; ++k) {
            LM_Object* part = partAt(root, k);
            if (part && part->nameHash == node.partId) {
                node.part = part;
                break;
            }
        }
    }
}

// The gather of one process for one view.
struct Walk {
    LM_View* view;
    const LM_Camera* camera;
    uint32_t filter;
    bool marks;
    uint32_t visible[2];
    uint32_t partial[2];
};

// A zero filter passes every batch, even one without a material; otherwise one shared flag bit is
// enough.
bool passesFilter(const Walk& walk, const LM_PBatch& batch) {
    return walk.filter == 0 || (batch.material && (batch.material->flags & walk.filter));
}

// Entered once a box lies inside all six planes, so nothing below is tested again; this relies on
// children's boxes lying within their parent's. A part that gets no view entry is skipped, but its
// children are still visited.
void addSubtree(Walk& walk, LM_OctreeNode* node) {
    if (LM_Object* part = node->part) {
        if (LM_ViewObject* entry = LM_pushViewObject(walk.view, part)) {
            if (walk.marks) {
                part->masks[0] |= walk.visible[0] | walk.partial[0];
                part->masks[1] |= walk.visible[1] | walk.partial[1];
            }
            for (uint32_t i = 0; i < part->batchCount; ++i) {
                LM_PBatch& batch = part->batches[i];
                if (!passesFilter(walk, batch) || !LM_pushViewBatch(entry, &batch)) continue;
                if (walk.marks) {
                    batch.instanceWords[0] |= walk.visible[0];
                    batch.instanceWords[1] |= walk.visible[1];
                }
            }
        }
    }
    for (LM_OctreeNode* child : node->children) {
        if (child) addSubtree(walk, child);
    }
}

void walkNode(Walk& walk, LM_OctreeNode* node) {
    const int test = LMOCTREE_testBox(node->corners, walk.camera);
    if (test == 0) return;
    if (test == 1) {
        addSubtree(walk, node);
        return;
    }
    if (LM_Object* part = node->part) {
        if (LM_ViewObject* entry = LM_pushViewObject(walk.view, part)) {
            for (uint32_t i = 0; i < part->batchCount; ++i) {
                LM_PBatch& batch = part->batches[i];
                if (!passesFilter(walk, batch)) continue;
                const int batchTest = LMOCTREE_testBox(batch.corners, walk.camera);
                if (batchTest == 0 || !LM_pushViewBatch(entry, &batch)) continue;
                if (walk.marks) {
                    // With visible 1 and partial 2, a batch crossing a plane gains 3 and one
                    // wholly inside gains 1.
                    batch.instanceWords[0] |= walk.visible[0] | (batchTest == 2 ? walk.partial[0] : 0);
                    batch.instanceWords[1] |= walk.visible[1] | (batchTest == 2 ? walk.partial[1] : 0);
                }
            }
            // The part is marked even if none of its batches were listed, and takes the partial
            // bits only when its node has no children.
            if (walk.marks) {
                bool leaf = true;
                for (const LM_OctreeNode* child : node->children) leaf = leaf && !child;
                part->masks[0] |= walk.visible[0] | (leaf ? walk.partial[0] : 0);
                part->masks[1] |= walk.visible[1] | (leaf ? walk.partial[1] : 0);
            }
        }
    }
    for (LM_OctreeNode* child : node->children) {
        if (child) walkNode(walk, child);
    }
}

// Clears the bits outside the camera's keep masks, and must run before the walk, whose new bits it
// could otherwise strip. Masking a part again through a second node changes nothing. Only the
// first tied part's owner instance is masked.
void resetMarks(LM_Octree* tree, const LM_Camera* camera) {
    const uint32_t keepA = LMCAMERA_maskA(camera, LM_CAMMASK_KEEP);
    const uint32_t keepB = LMCAMERA_maskB(camera, LM_CAMMASK_KEEP);
    bool first = true;
    for (uint32_t i = 0; i < tree->read; ++i) {
        LM_Object* part = tree->nodes[i].part;
        if (!part) continue;
        part->masks[0] &= keepA;
        part->masks[1] &= keepB;
        for (uint32_t k = 0; k < part->batchCount; ++k) {
            part->batches[k].instanceWords[0] &= keepA;
            part->batches[k].instanceWords[1] &= keepB;
        }
        if (first && part->ownerInstance) part->ownerInstance->viewMask &= camera->masks[LM_CAMMASK_KEEP];
        first = false;
    }
}

}  // namespace

LM_Process* LMOCTREE_createType() {
    auto* process = static_cast<LM_Process*>(LM_alloc(sizeof(LM_Process), MEM_ZERO | 3));
    if (!process) DEBUG_ABORT("[LM_OCTREE] No memory for an octree process");
    process->header.gather = LMPROC_gatherObject;
    process->kind = LMPROC_KIND_OCTREE;
    process->size = sizeof(LM_Process);
    process->load = LMOCTREE_load;
    process->gather = LMOCTREE_gather;
    process->destroy = LMOCTREE_unload;
    return process;
}

int LMOCTREE_load(LM_Process* process, LM_Instance* root, const char* path) {
    if (process->header.flags & LMPROC_LOADED) freeTree(process);
    char resolved[ENV_PATH_SIZE];
    ENV_resolvePath(path, resolved);
    FILE_RECORD* file = FILE_openResolved(resolved, 0);
    if (!file) {
        DEBUG_printf("[LM_OCTREE] Cannot open \"%s\"\n", path);
        return 0;
    }
    auto* tree = static_cast<LM_Octree*>(LM_alloc(sizeof(LM_Octree), MEM_ZERO | 3));
    if (!tree) DEBUG_ABORT("[LM_OCTREE] No memory for an octree");
    // Attached before parsing, so that freeTree can find and release a half-read tree.
    process->data = tree;
    process->size += sizeof(LM_Octree);
    TreeReader reader{file, tree, nullptr};
    uint8_t header[16];
    if (readWords(reader, header, sizeof(header))) {
        const uint32_t count = LE_getU32(header + 12);
        // Bounds the count before it sizes an allocation: a 460-byte file has 444 bytes after the
        // header, room for at most 3 nodes of 148.
        const uint32_t fileBytes = FILE_getSizeOpen(file);
        if (std::memcmp(header, "SCMD", 4) != 0) {
            reader.why = "its tag is not \"SCMD\"";
        } else if (count == 0 || count > LMOCTREE_MAX_NODES || count > (fileBytes - 16) / LMOCTREE_FILE_NODE_BYTES) {
            reader.why = "its node count does not fit the file";
        } else {
            tree->count = count;
            // Allocated whole up front, because child pointers point into this array and it must
            // not move during the read.
            tree->nodes = static_cast<LM_OctreeNode*>(LM_alloc(size_t{count} * sizeof(LM_OctreeNode), MEM_ZERO | 3));
            if (!tree->nodes) DEBUG_ABORT("[LM_OCTREE] No memory for %u octree nodes", count);
            process->size += count * static_cast<uint32_t>(sizeof(LM_OctreeNode));
            // The result can be ignored, since each failure sets why. A tree with fewer nodes than
            // counted is accepted, so later loops run to read, not count.
            readNode(reader, 0);
        }
    }
    FILE_close(file);
    if (reader.why) {
        DEBUG_printf("[LM_OCTREE] \"%s\" refused: %s\n", path, reader.why);
        freeTree(process);
        return 0;
    }
    matchParts(tree, root);
    protectNodes(tree);
    process->header.flags |= LMPROC_LOADED;
    return 1;
}

void LMOCTREE_gather(LM_Process* process, LM_View* view) {
    auto* tree = static_cast<LM_Octree*>(process->data);
    if (!tree || tree->read == 0 || !view->camera) return;
    const LM_Camera* camera = view->camera;
    Walk walk{view,
              camera,
              process->filter,
              (process->header.flags & LMPROC_MARKS) != 0,
              {LMCAMERA_maskA(camera, LM_CAMMASK_VISIBLE), LMCAMERA_maskB(camera, LM_CAMMASK_VISIBLE)},
              {LMCAMERA_maskA(camera, LM_CAMMASK_PARTIAL), LMCAMERA_maskB(camera, LM_CAMMASK_PARTIAL)}};
    if (walk.marks) resetMarks(tree, camera);
    walkNode(walk, &tree->nodes[0]);
}

void LMOCTREE_unload(LM_Process* process) {
    process->header.flags &= ~LMPROC_ENABLED;
    if (process->header.flags & LMPROC_LOADED) freeTree(process);
}

// A corner is beyond a plane when its signed distance is positive; one exactly on it counts as
// inside. For the plane x - 10, a box from x 11 to 13 has 8 corners above and gives 0, one from 8
// to 12 has 4 and gives 2, and one from 2 to 6 leaves the answer at 1. A box outside the volume
// but not wholly beyond any single plane still gives 2.
int LMOCTREE_testBox(const float corners[8][3], const LM_Camera* camera) {
    int answer = 1;
    for (int p = 0; p < 6; ++p) {
        const float* plane = camera->planes[p];
        int above = 0;
        for (int c = 0; c < 8; ++c) {
            const float* v = corners[c];
            if (plane[0] * v[0] + plane[1] * v[1] + plane[2] * v[2] + plane[3] > 0.0f) ++above;
        }
        if (above == 8) return 0;
        if (above > 0) answer = 2;
    }
    return answer;
}
