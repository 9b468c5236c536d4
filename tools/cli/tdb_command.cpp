// vantrel-tool tdb <source.txt> <out-folder> <Language>
// Writes one string table "<NAME>_<Language>.tdb" for each [NAME] of a string source.
#include "command.h"

#include "lib/byte_writer.h"
#include "lib/input_file.h"
#include "lib/tdb_writer.h"

#include <cstdio>
#include <string>

namespace {

// Reads a whole string source, parses it into named tables and writes one file per table. Wrong
// arguments return 2; a source that cannot be read or parsed, or a failed write, returns 1.
int tdbUsage() {
    std::fprintf(stderr, "usage: vantrel-tool tdb <source.txt> <out-folder> <Language>\n");
    return 2;
}

int runTdb(const std::vector<std::string>& args) {
    // The language becomes part of each file name, so an empty one is refused rather than giving
    // names that end in "_.tdb".
    if (args.size() != 3 || args[2].empty()) return tdbUsage();
    std::vector<uint8_t> bytes;
    std::string error;
    if (!tools::readInputFile(args[0], &bytes, &error)) {
        std::fprintf(stderr, "vantrel-tool tdb: %s\n", error.c_str());
        return 1;
    }
    // The full source is parsed before the first write, so a mistake in it leaves no files behind.
    const auto tables = tools::parseTdbSource(std::string(bytes.begin(), bytes.end()), &error);
    if (!tables) {
        std::fprintf(stderr, "vantrel-tool tdb: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    // Table MENU with folder out and language English becomes "out/MENU_English.tdb". The first
    // failed write stops the loop, and the tables already written stay.
    for (const auto& [name, strings] : *tables) {
        if (!tools::writeFile(args[1] + "/" + name + "_" + args[2] + ".tdb", tools::writeTdb(strings))) return 1;
    }
    return 0;
}

const tools::ToolCommand kTdbCommand(
    "tdb", tools::ToolGroup::GameData, "write the UI's string tables of one language",
    "<source.txt> <out-folder> <Language>\n"
    "      \"[NAME]\" starts a table, \"id = text\" (UTF-8, \\n a line feed) adds a string;\n"
    "      each table is written as <out-folder>/<NAME>_<Language>.tdb",
    runTdb);

}  // namespace
