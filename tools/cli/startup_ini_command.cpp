// vantrel-tool settings-ini and constants-ini: write the sample data tree's
// start-up settings and tuning numbers.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "lib/ini_text_writer.h"
#include "lib/startup_ini_writer.h"

namespace {

// Two commands that each write one sample ini file to the path given. Both take a table of
// sections from the start-up ini writer, turn it into text with writeSectionedIni under a line of
// description, and pass that to writeTextFile. They differ only in the table, the description and
// the name in their messages.
int runSettings(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "settings-ini: expected <out>\n");
        return 2;
    }
    // writeTextFile returns true on success, which is turned round into exit code 0; a failed
    // write gives 1.
    return tools::writeTextFile(args[0], tools::writeSectionedIni(tools::sampleSettings(),
                                                                  "Start-up settings; the command line overrides "
                                                                  "[options] and [pc] keys (key=value)."))
               ? 0
               : 1;
}

// Follows the same steps as runSettings with the tuning numbers, and keeps the same exit codes: 2
// for a wrong argument count, 1 for a failed write.
int runConstants(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "constants-ini: expected <out>\n");
        return 2;
    }
    return tools::writeTextFile(args[0], tools::writeSectionedIni(tools::sampleConstants(), "Game tuning numbers."))
               ? 0
               : 1;
}

// Each command is registered by an object of its own, so a change to the arguments has to be made
// in the help text here and in the function's check.
const tools::ToolCommand settingsCommand("settings-ini", tools::ToolGroup::GameData, "write the sample settings.ini",
                                         "<out>\n"
                                         "      writes the sample start-up settings (settings.ini of the data tree)",
                                         runSettings);
const tools::ToolCommand constantsCommand("constants-ini", tools::ToolGroup::GameData,
                                          "write the sample tuning numbers (global/inis/constants.ini)",
                                          "<out>\n"
                                          "      writes the sample tuning numbers (global/inis/constants.ini of the "
                                          "data tree)",
                                          runConstants);

}  // namespace
