// The registry file is outside input (the user may edit it): any text must
// parse without fault, and what the parser keeps must write out and read back
// to the same text.
#include "platform/kernel/registry_text.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegistryTree tree;
    REGTEXT_parse(std::string_view(reinterpret_cast<const char*>(data), size), &tree);
    PlatformString written = REGTEXT_write(tree);
    RegistryTree reread;
    REGTEXT_parse(written, &reread);
    if (REGTEXT_write(reread) != written) {
        std::fputs("registry text does not survive a write and a read\n", stderr);
        std::abort();
    }
    return 0;
}
