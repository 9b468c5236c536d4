// The saved collision model. All values little-endian, nothing padded.
//
// Grouped form:  "BYHO", u32 remap count, remap count x u32 (when not 0), u32 leaf count,
//                leaf count x u32 leaf words (when above 1), u32 flags, tree record (unless
//                MODEL_SINGLE_LEAF is set).
// Plain form:    "LDMO", u32 flags, tree record (unless MODEL_SINGLE_LEAF is set).
// Tail:          u32 flags, tree record: what both forms end with.
// Tree records exist for the two no-leaf layouts only (collision_tree.h, tree_record.cpp).
//
// Loading checks everything against the data: magic, every count against the bytes left, the
// remap table is a permutation, the leaf runs cover the triangle order exactly once, the flags
// name a saved layout, and the tree's links form one tree over all the leaves. A refused file
// leaves the model empty and the reason in the reader's message.
#pragma once

#include "colltree/model/collision_model.h"
#include "colltree/model/model_stream.h"

bool AABBTREE_saveModel(const GroupedCollisionModel& model, ModelWriter& writer);
bool AABBTREE_loadModel(GroupedCollisionModel& model, ModelReader& reader);
bool AABBTREE_savePlainModel(const PlainCollisionModel& model, ModelWriter& writer);
bool AABBTREE_loadPlainModel(PlainCollisionModel& model, ModelReader& reader);
bool AABBTREE_saveModelTail(const CollisionModel& model, ModelWriter& writer);
