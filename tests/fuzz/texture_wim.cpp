// Fuzzes the ".wim" reader's plan under every level-skip setting (see texture_file_check.h).
#include "texture_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's length, so reading past it is caught.
    const std::vector<uint8_t> file(data, data + size);
    for (int32_t skip = -1; skip <= 2; ++skip) {
        for (uint32_t detail = 1; detail <= 2; ++detail) {
            LM_TextureCopyPlan plan;
            const char* reason = nullptr;
            if (!LMTEXFILE_planWim(file.data(), file.size(), skip, detail, &plan, &reason)) continue;
            checkTexturePlan(plan, file.size());
            if (plan.levels > 4) __builtin_trap();
        }
    }
    return 0;
}
