// vantrel-tool ui-pages <ui-folder>
// Writes the sample tree's pip files and page layout files into the UI folder.
#include "command.h"

#include "lib/ini_text_writer.h"
#include "lib/ui_page_writer.h"

#include <cstdio>

namespace {

int runUiPages(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vantrel-tool ui-pages <ui-folder>\n");
        return 2;
    }
    return tools::writeTextFiles(args[0], tools::sampleUiFiles()) ? 0 : 1;
}

const tools::ToolCommand kUiPagesCommand("ui-pages", tools::ToolGroup::GameData,
                                         "write the sample pip files and page layouts (UI folder)", "<ui-folder>",
                                         runUiPages);

}  // namespace
