// D3DXAssembleShader: buffers, defines, includes and the error text it hands back.
#include "platform/d3dx/d3dx_shader.h"

#include "shader_test_support.h"

#include <cstring>
#include <map>

namespace {

// Joins the bytes low byte first whatever the host's own order, so 01 01 FF FF becomes 0xFFFF0101.
std::vector<uint32_t> codeOf(ID3DXBuffer* buffer) {
    std::vector<uint32_t> tokens(buffer->GetBufferSize() / 4);
    const auto* bytes = static_cast<const unsigned char*>(buffer->GetBufferPointer());
    // The top byte is widened to unsigned before its shift, since 0x80 or more would otherwise
    // move into the sign bit of an int.
    for (size_t i = 0; i < tokens.size(); ++i)
        tokens[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                    static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    return tokens;
}

class MapInclude final : public ID3DXInclude {
public:
    // Open hands out pointers into these strings, so an entry must stay unchanged while its
    // include is open, and Close has nothing to free.
    std::map<std::string, std::string> files;
    // Rises on a successful Open and falls on Close, so 0 afterwards means the calls were paired.
    int open = 0;
    HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
        auto it = files.find(name);
        if (it == files.end()) return E_FAIL;
        ++open;
        *data = it->second.data();
        *bytes = static_cast<UINT>(it->second.size());
        return S_OK;
    }
    HRESULT Close(LPCVOID) override {
        --open;
        return S_OK;
    }
};

TEST(D3DXAssembleShader, HandsBackTheLittleEndianTokenStreamAndNoErrorText) {
    const char text[] = "ps_1_1\ndef c0, 0.25, 0.25, 0.25, 0\ntex t0\nmul r0, c0, t0\n";
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* sentinel = nullptr;
    ASSERT_EQ(D3DXCreateBuffer(4, &sentinel), S_OK);
    // Starting non-null shows that success clears the pointer; sentinel keeps the address so that
    // the buffer can still be released.
    ID3DXBuffer* errors = sentinel;  // must come back cleared
    ASSERT_EQ(D3DXAssembleShader(text, sizeof text - 1, nullptr, nullptr, 0, &code, &errors), S_OK);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(errors, nullptr);
    sentinel->Release();
    EXPECT_EQ(codeOf(code), assembleOrFail(text));
    // A new buffer holds one reference. These checks come last because the final Release frees it.
    EXPECT_EQ(code->AddRef(), 2u);
    EXPECT_EQ(code->Release(), 1u);
    EXPECT_EQ(code->Release(), 0u);
}

TEST(D3DXAssembleShader, DefinesAndIncludesShapeTheProgram) {
    MapInclude include;
    include.files["out.inc"] = "mov oPos, SOURCE\n";
    const char text[] = "vs_1_1\ndcl_position v0\n#include \"out.inc\"\n";
    // SOURCE appears only in the included file, so the match below shows that defines reach into
    // includes. The null pair ends the list.
    const D3DXMACRO defines[] = {{"SOURCE", "-v0"}, {nullptr, nullptr}};
    ID3DXBuffer* code = nullptr;
    ASSERT_EQ(D3DXAssembleShader(text, sizeof text - 1, defines, &include, 0, &code, nullptr), S_OK);
    EXPECT_EQ(codeOf(code), assembleOrFail("vs_1_1\ndcl_position v0\nmov oPos, -v0\n"));
    EXPECT_EQ(include.open, 0) << "every opened include is closed";
    code->Release();
}

TEST(D3DXAssembleShader, FailureGivesNoCodeAndATerminatedLineNumberedMessage) {
    // ps_1_1 has constants c0 to c7, so c9 on the third line is the error; lines count from 1.
    const char text[] = "ps_1_1\ntex t0\nmul r0, c9, t0\n";
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    EXPECT_TRUE(FAILED(D3DXAssembleShader(text, sizeof text - 1, nullptr, nullptr, 0, &code, &errors)));
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(errors, nullptr);
    const char* message = static_cast<const char*>(errors->GetBufferPointer());
    // The terminator is checked before strstr reads the message as a C string.
    ASSERT_EQ(message[errors->GetBufferSize() - 1], '\0');
    EXPECT_NE(std::strstr(message, "(line 3): error: register c9 does not exist"), nullptr) << message;
    errors->Release();

    // The length bounds the text: a valid program cut short fails, with or without an error pointer.
    EXPECT_TRUE(FAILED(D3DXAssembleShader(text, 3, nullptr, nullptr, 0, &code, nullptr)));
    // Null text and a null code pointer are refused as bad arguments, not reported as assembly
    // errors.
    EXPECT_EQ(D3DXAssembleShader(nullptr, 0, nullptr, nullptr, 0, &code, nullptr), E_INVALIDARG);
    EXPECT_EQ(D3DXAssembleShader(text, sizeof text - 1, nullptr, nullptr, 0, nullptr, nullptr), E_INVALIDARG);
}

TEST(D3DXAssembleShader, SkipValidationAcceptsWhatOnlyValidationRefuses) {
    // r1 is read before anything writes it. The syntax is valid, so only the validator objects,
    // and the flag turns that check off.
    const char text[] = "ps_1_1\nmov r0, r1\n";
    ID3DXBuffer* code = nullptr;
    EXPECT_TRUE(FAILED(D3DXAssembleShader(text, sizeof text - 1, nullptr, nullptr, 0, &code, nullptr)));
    ASSERT_EQ(D3DXAssembleShader(text, sizeof text - 1, nullptr, nullptr, D3DXSHADER_SKIPVALIDATION, &code, nullptr),
              S_OK);
    code->Release();
}

}  // namespace
