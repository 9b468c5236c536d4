// vantrel-tool ins: writes a furniture instance file (".ins") from its text
// description, or the seed files of its fuzz target into a folder.
#include <string>
#include <vector>

#include "command.h"
#include "lib/cpr_writer.h"
#include "lib/ins_writer.h"

namespace {

bool describeIns(const std::string& text, std::vector<uint8_t>* bytes, std::string* error) {
    std::vector<tools::InsRecord> records;
    if (!tools::parseInsDescription(text, &records, error)) return false;
    *bytes = tools::writeIns(records);
    return true;
}

int runInsCommand(const std::vector<std::string>& args) {
    return tools::runDescriptionCommand("ins", args, describeIns, tools::insFuzzSeeds());
}

const tools::ToolCommand insCommand("ins", tools::ToolGroup::GameData, "write a furniture instance file (.ins)",
                                    "(<description.txt> <out.ins> | --fuzz-seeds <folder>)\n"
                                    "      writes a furniture instance file: lines 'instance <name> <model>'\n"
                                    "      with pos=x,y,z scale=x,y,z rot=x,y,z",
                                    runInsCommand);

}  // namespace
