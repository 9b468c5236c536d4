// Fuzzes the ".wff" reader's plan (see texture_file_check.h).
#include "texture_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's length, so reading past it is caught.
    const std::vector<uint8_t> file(data, data + size);
    LM_TextureCopyPlan plan;
    const char* reason = nullptr;
    if (LMTEXFILE_planWff(file.data(), file.size(), &plan, &reason)) checkTexturePlan(plan, file.size());
    return 0;
}
