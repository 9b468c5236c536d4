// Fuzzes both INI readers over arbitrary text: the tokenizer with a line table of every process
// type (through INIFILE_parse over memory) and the callback parser.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/text/ini_file.h"
#include "base/text/ini_parse.h"

namespace {

struct Record {
    int32_t ints[4];
    float floats[4];
    int32_t truth;
    uint32_t flags;
    char text[16];
    int32_t choice;
    uint32_t tokenChars;
};

Record g_record;

void touchTokens(void* field, INIFILE_TOKENS* tokens) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < tokens->count; ++i) sum += static_cast<uint32_t>(std::strlen(tokens->tokens[i]));
    std::memcpy(field, &sum, sizeof sum);
}

const INIFILE_ENUM kChoices[] = {{"low", 1}, {"high", 2}, {nullptr, 0}};

const INFILE_LINE_DATA kRows[] = {
    {"ints", INIFILE_INTS, 4, offsetof(Record, ints)},
    {"floats", INIFILE_FLOATS, 4, offsetof(Record, floats)},
    {"truth", INIFILE_BOOL, 0, offsetof(Record, truth)},
    {"flags", INIFILE_FLAGS, 0x30u, offsetof(Record, flags)},
    {"text", INIFILE_TEXT, 16, offsetof(Record, text)},
    {"choice", INIFILE_CHOICE, kChoices, offsetof(Record, choice)},
    {"tokens", INIFILE_CALL, touchTokens, offsetof(Record, tokenChars)},
    {nullptr, 0, 0, 0},
};

void onSection(INIFILE_TOKENS* tokens) {
    // Read every token through the value readers, as section readers do with their names.
    for (uint32_t i = 0; i < tokens->count; ++i) {
        int index = static_cast<int>(i) - 1;
        (void)INIFILE_getInt(index, tokens);
        (void)INIFILE_getFloat(index, tokens);
        (void)INIFILE_getBool(index, tokens);
        const char* text = INIFILE_getString(index, tokens);
        if (text != nullptr) (void)std::strlen(text);
    }
}

void onKey(INIFILE_TOKENS* tokens) {
    INIFILE_processLine(kRows, tokens, &g_record);
    (void)std::strlen(g_record.text);  // text fields always end inside the field
    if (tokens->count > 1) INIFILE_dropTokens(1, tokens);
}

int g_callbackLines = 0;

int onIniLine(INI_WORK* work) {
    for (int i = 0; i < work->count; ++i) (void)std::strlen(work->tokens[i]);
    // End some parses early, decided by the text, to cover the stop path.
    return work->count > 0 && work->tokens[0][0] == '!' ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Copy into a block of exactly the input's size so that any read past the text is caught.
    std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(text.get(), data, size);

    std::memset(&g_record, 0, sizeof g_record);
    std::unique_ptr<BinifileClass> ini(INIFILE_openMemory(text.get(), size));
    uint32_t sections = INIFILE_parse(ini.get(), onSection, onKey, nullptr);
    if (sections != ini->sectionCount) __builtin_trap();

    g_callbackLines = INI_parseBuffer(text.get(), size, onIniLine, onIniLine);
    return 0;
}
