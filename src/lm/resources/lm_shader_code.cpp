#include "lm/resources/lm_shader_code.h"

#include "platform/little_endian.h"
#include "platform/shader/shader_vm.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t kShaderEndToken = 0x0000FFFFu;

// Where the device's scan of a stream stops: it steps over comment blocks by their length and
// over every other token one by one, until the end token. 0 when the scan leaves the stream.
size_t deviceScanLength(const std::vector<uint32_t>& tokens) {
    size_t i = 1;
    while (i < tokens.size()) {
        const uint32_t token = tokens[i];
        if (token == kShaderEndToken) return i + 1;
        if ((token & 0x8000FFFFu) == 0x0000FFFEu) {
            i += 1 + ((token >> 16) & 0x7FFF);
        } else {
            ++i;
        }
    }
    return 0;
}

}  // namespace

int LMSHADER_checkCode(const void* code, size_t size, int pixel) {
    if (!code || size < 8 || size % 4 != 0) return 0;
    const auto* bytes = static_cast<const uint8_t*>(code);
    std::vector<uint32_t> tokens(size / 4);
    for (size_t i = 0; i < tokens.size(); ++i) tokens[i] = LE_getU32(bytes + 4 * i);
    SHADER_Program program;
    if (!SHADERVM_decode(tokens.data(), tokens.size(), &program, nullptr)) return 0;
    if (program.pixel != (pixel != 0)) return 0;
    return deviceScanLength(tokens) != 0 ? 1 : 0;
}
