// vantrel-tool cpr: writes a collision primitive image (".cpr") from its text
// description, or the seed files of its fuzz target into a folder.
#include <string>
#include <vector>

#include "command.h"
#include "lib/cpr_writer.h"

namespace {

bool describeCpr(const std::string& text, std::vector<uint8_t>* bytes, std::string* error) {
    tools::CprDescription image;
    if (!tools::parseCprDescription(text, &image, error)) return false;
    *bytes = tools::writeCpr(image);
    return true;
}

int runCprCommand(const std::vector<std::string>& args) {
    return tools::runDescriptionCommand("cpr", args, describeCpr, tools::cprFuzzSeeds());
}

const tools::ToolCommand cprCommand("cpr", tools::ToolGroup::GameData,
                                    "write a furniture collision primitive file (.cpr)",
                                    "(<description.txt> <out.cpr> | --fuzz-seeds <folder>)\n"
                                    "      writes a collision primitive image: lines 'version 1|2', then\n"
                                    "      'box|sphere|capsule|marker <name>' with size=x,y,z radius= length=\n"
                                    "      pos=x,y,z scale=x,y,z rot=x,y,z material= type=",
                                    runCprCommand);

}  // namespace
