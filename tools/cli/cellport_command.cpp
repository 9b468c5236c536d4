// vantrel-tool cellport: writes a CELLPORT.BIN from its text description.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "lib/byte_writer.h"
#include "lib/cellport_writer.h"
#include "lib/input_file.h"

namespace {

// Converts a text description into a binary level file by reading it, parsing it into a
// description and encoding that, with each step run only if the one before succeeded.
int runCellport(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "cellport: expected <description.txt> <out>\n");
        return 2;
    }
    std::string text;
    std::string error;
    if (!tools::readInputText(args[0], &text, &error)) {
        std::fprintf(stderr, "cellport: %s\n", error.c_str());
        return 1;
    }
    tools::CellportDescription level;
    // The parser sees only the text, so the file's path is added to its message here; the reader's
    // message above is printed as it comes.
    if (!tools::parseCellportDescription(text, &level, &error)) {
        std::fprintf(stderr, "cellport: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    // The image is encoded in full before writeFile is called, so a description that fails to
    // parse never reaches the output path.
    return tools::writeFile(args[1], tools::writeCellport(level)) ? 0 : 1;
}

const tools::ToolCommand cellportCommand("cellport", tools::ToolGroup::GameData,
                                         "write a CELLPORT.BIN from its text description",
                                         "<description.txt> <out>\n"
                                         "      writes a CELLPORT.BIN from its text description (cell, subbox,\n"
                                         "      blockb, grid1, grid2, light, ref, portal and door lines)",
                                         runCellport);

}  // namespace
