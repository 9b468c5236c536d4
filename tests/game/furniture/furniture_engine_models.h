// Engine models for the furniture tests, made without a device: a database file that holds
// only the model's name (the model cache reads it into a template of no parts), and a template
// of named node parts placed by their own transforms (a car's wheels and doors, a dispenser's
// lid). Nothing of either draws; the furniture code reads and poses them as it would a model
// that does.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/maths/math_types.h"
#include "base/maths/matrix.h"
#include "base/memory/memory_pool.h"
#include "base/text/name_hash.h"
#include "lib/lmd_writer.h"
#include "lm/core/lm_pool.h"
#include "lm/database/lm_model_cache.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"

namespace furntest {

// The engine's pool and model cache as a level has them, without a device: open before any
// model is made and closed after the last is gone.
inline void openModelCache() {
    LM_getPoolSettings()->poolSize = 0x400000;
    LM_createPool();
    LM_initTables();
}
inline void closeModelCache() {
    LM_shutdownTables();
    LM_destroyPool();
    LM_getPoolSettings()->poolSize = LM_DEFAULT_POOL_SIZE;
}

// The bytes of a ".lmd" file naming the model and holding nothing to draw.
inline std::string namedDatabaseBytes(const std::string& name) {
    tools::LmdMesh mesh;
    mesh.names = {name};
    const std::vector<uint8_t> bytes = tools::lmdDatabaseBytes(tools::buildLmdDatabase(mesh));
    return std::string(bytes.begin(), bytes.end());
}

using NamedNode = std::pair<std::string, VEC3>;

// A template whose parts are the nodes, in order, each at its position; LMINSTANCE_destroy
// frees it once its instances are gone.
inline LM_Instance* nodeTemplate(const std::vector<NamedNode>& nodes) {
    LM_Instance* model = LMINSTANCE_createTemplate(0);
    model->partCount = static_cast<uint32_t>(nodes.size());
    if (nodes.size() > 1)
        model->parts = static_cast<LM_Object**>(LM_alloc(sizeof(LM_Object*) * (nodes.size() - 1), MEM_ZERO | 2));
    for (size_t i = 0; i < nodes.size(); ++i) {
        LM_Object* part = LMOBJECT_createNode();
        part->nameHash = STRING_hashNoCase(0, nodes[i].first.c_str());
        part->local.m[3][0] = nodes[i].second.x;
        part->local.m[3][1] = nodes[i].second.y;
        part->local.m[3][2] = nodes[i].second.z;
        part->ownerInstance = model;
        if (i == 0) {
            model->firstPart = part;
        } else {
            model->parts[i - 1] = part;
        }
    }
    return model;
}

}  // namespace furntest
