// How a message line is shown: one "module: text" style for the prefixes the
// modules write, data paths with "/".
#include "base/system/run_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RunLogLines, EveryModulesPrefixBecomesModuleColon) {
    struct Case {
        const char* line;
        const char* shown;
        const char* module;
    };
    const Case cases[] = {
        {"[LM] Texture \"x\" could not be made", "lm: Texture \"x\" could not be made", "lm"},
        {"[LM_OCTREE] Cannot open \"a\"", "lm: Cannot open \"a\"", "lm"},
        {"LEVEL > places\\sample\\s01\\setup running", "level: places/sample/s01/setup running", "level"},
        {"FURNITURE_MODEL > No type 'a'", "furniture_model: No type 'a'", "furniture_model"},
        {"CELL::LoadLevel > Cannot use 'c'", "cell: Cannot use 'c'", "cell"},
        {"ENTITY_MANAGER:CreateEntity -> Cannot allocate entity", "entity_manager: Cannot allocate entity",
         "entity_manager"},
        {"MFS_open(): \"KVT.MFS\" is shorter", "mfs: \"KVT.MFS\" is shorter", "mfs"},
        {"MEM_freeMemory: 0x10 is not a live block", "mem: 0x10 is not a live block", "mem"},
        {"D3DX: image refused: x", "d3dx: image refused: x", "d3dx"},
        {"sound: bank \"A\" refused", "sound: bank \"A\" refused", "sound"},
        {"vantrel: level 'a' is not in the data tree", "vantrel: level 'a' is not in the data tree", "vantrel"},
        // No prefix to go by: the text stays, and names no module.
        {"/tmp/run.txt:2: unknown event 'x'", "/tmp/run.txt:2: unknown event 'x'", ""},
        {"Unsupported Primitive Type! (id:0x00000003)", "Unsupported Primitive Type! (id:0x00000003)", ""},
        {"LM ERROR: Failed", "LM ERROR: Failed", ""},
        {"A > B", "a: B", "a"},
        {"fatal: CELL::LoadLevel > Cannot use 'c' (x.cpp, line 3)", "cell: fatal: Cannot use 'c' (x.cpp, line 3)",
         "cell"},
        {"fatal: worker gave up", "fatal: worker gave up", "fatal"},
        {"a > b", "a > b", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const PlatformString shown = RUNLOG_presentLine(c.line, std::string(c.line).size());
        EXPECT_STREQ(shown.c_str(), c.shown) << c.line;
        EXPECT_STREQ(RUNLOG_moduleOf(shown).c_str(), c.module) << c.line;
    }
}

}  // namespace
