/*
 * Adapts the D3DX calling style to SHADERASM_assemble. D3DXAssembleShader turns the macro list
 * into a table, routes includes through readInclude, and packs the resulting tokens or error text
 * into a reference-counted Buffer. The caller owns one reference to each buffer it receives and
 * must release it.
 */
#include "platform/d3dx/d3dx_shader.h"

#include "platform/shader/shader_assembler.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

class Buffer final : public ID3DXBuffer {
public:
    explicit Buffer(size_t size) : bytes_(size, 0) {}
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // The count is kept in a local because the member no longer exists after delete this.
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    LPVOID GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(bytes_.size()); }

private:
    std::vector<unsigned char> bytes_;
    std::atomic<ULONG> references_{1};
};

// Returns null when creation fails. The copy is skipped for size 0, where GetBufferPointer returns
// null.
ID3DXBuffer* bufferWith(const void* data, size_t size) {
    ID3DXBuffer* buffer = nullptr;
    if (FAILED(D3DXCreateBuffer(static_cast<DWORD>(size), &buffer))) return nullptr;
    if (size > 0) std::memcpy(buffer->GetBufferPointer(), data, size);
    return buffer;
}

bool readInclude(void* user, const char* name, std::string* text) {
    auto* include = static_cast<ID3DXInclude*>(user);
    LPCVOID data = nullptr;
    UINT bytes = 0;
    if (FAILED(include->Open(D3DXINC_LOCAL, name, nullptr, &data, &bytes))) return false;
    // Copied before Close, after which the handler's pointer may no longer be valid. A successful
    // Open with null data counts as an empty file.
    text->assign(data != nullptr ? static_cast<const char*>(data) : "", data != nullptr ? bytes : 0);
    include->Close(data);
    return true;
}

}  // namespace

HRESULT D3DXCreateBuffer(DWORD size, LPD3DXBUFFER* buffer) {
    if (buffer == nullptr) return E_POINTER;
    *buffer = new (std::nothrow) Buffer(size);
    return *buffer != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT D3DXAssembleShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                           DWORD flags, LPD3DXBUFFER* shader, LPD3DXBUFFER* errorMsgs) {
    // Both outputs are cleared before the arguments are checked, so no early return leaves a stale
    // pointer behind.
    if (shader != nullptr) *shader = nullptr;
    if (errorMsgs != nullptr) *errorMsgs = nullptr;
    if (srcData == nullptr || shader == nullptr) return E_INVALIDARG;

    std::vector<SHADERPP_Define> table;
    // A null list gives an empty table; otherwise the entry with a null Name ends it.
    for (const D3DXMACRO* m = defines; m != nullptr && m->Name != nullptr; ++m)
        table.push_back({m->Name, m->Definition});
    SHADERASM_Options options;
    // Taken only once the table is complete, since further growth could move its storage.
    options.defines = table.data();
    options.defineCount = table.size();
    options.include = include != nullptr ? readInclude : nullptr;
    options.includeUser = include;
    options.skipValidation = (flags & D3DXSHADER_SKIPVALIDATION) != 0;

    std::vector<uint32_t> tokens;
    std::string errors;
    if (!SHADERASM_assemble(srcData, srcDataLen, &options, &tokens, &errors)) {
        // The extra byte copies the terminating NUL.
        if (errorMsgs != nullptr) *errorMsgs = bufferWith(errors.c_str(), errors.size() + 1);
        return E_FAIL;
    }
    // The code is stored little-endian, DWORD by DWORD.
    std::vector<unsigned char> bytes(tokens.size() * 4);
    // Shifting makes the byte order independent of the host: 0x01020304 is stored as 04 03 02 01.
    for (size_t i = 0; i < tokens.size(); ++i)
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + static_cast<size_t>(b)] = static_cast<unsigned char>(tokens[i] >> (8 * b));
    *shader = bufferWith(bytes.data(), bytes.size());
    return *shader != nullptr ? S_OK : E_OUTOFMEMORY;
}
