// Templates and instances: making and destroying them, light slots, transforms and bounds.
#include "lm/instance/lm_instance.h"

#include "base/memory/memory_pool.h"

#include <cstring>
#include <new>

namespace {

void* allocRecord() {
    void* record = MEM_allocMemory(MEM_getThreadDefaultPool(), LMINSTANCE_RECORD_SIZE, 0);
    std::memset(record, 0, LMINSTANCE_RECORD_SIZE);
    return record;
}

}  // namespace

static_assert(sizeof(LM_Instance) <= LMINSTANCE_RECORD_SIZE, "the record must fit the bytes it owns");

LM_Instance* LMINSTANCE_createTemplate(uint32_t kind) {
    auto* instance = new (allocRecord()) LM_Instance{};
    if (kind != 0) instance->kind = kind;
    instance->size = LMINSTANCE_RECORD_SIZE;
    instance->flags &= ~(LMINSTANCE_FLAG4 | LMINSTANCE_FLAG8);
    instance->flags |= LMINSTANCE_FLAG1 | LMINSTANCE_TEMPLATE;
    return instance;
}
