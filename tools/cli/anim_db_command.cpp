// vantrel-tool anim-db: writes an animation database (the .ENT entry table and the .DAT
// animation images) from a text list of animations and placeholders.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "lib/anim_db_writer.h"
#include "lib/byte_writer.h"
#include "lib/input_file.h"

namespace {

// Turns a text list of animations into a pair of files sharing one prefix. The list is read and
// parsed into entries, and one call builds both files' bytes from those entries, so the table and
// the images come from the same list. Nothing is written until both are complete in memory; wrong
// arguments return 2 and later failures 1.
int runAnimDb(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "anim-db: expected <list.txt> <out-prefix>\n");
        return 2;
    }
    std::string text;
    std::string error;
    if (!tools::readInputText(args[0], &text, &error)) {
        std::fprintf(stderr, "anim-db: %s\n", error.c_str());
        return 1;
    }
    std::vector<tools::AnimDbEntry> entries;
    // The parser gets the list's own folder along with the text: "data/list.txt" gives "data",
    // while a bare "list.txt" gives an empty string.
    const std::string folder = std::filesystem::path(args[0]).parent_path().string();
    if (!tools::parseAnimDbList(text, folder, &entries, &error)) {
        std::fprintf(stderr, "anim-db: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    const tools::AnimDbFiles files = tools::writeAnimDb(entries);
    // The extensions are appended, not substituted, so "out/a.b" becomes "out/a.b.ENT". The .DAT
    // is attempted only once the .ENT has been written.
    if (!tools::writeFile(args[1] + ".ENT", files.ent) || !tools::writeFile(args[1] + ".DAT", files.dat)) return 1;
    return 0;
}

const tools::ToolCommand animDbCommand("anim-db", tools::ToolGroup::GameData,
                                       "write an animation database (.ENT and .DAT) from a list",
                                       "<list.txt> <out-prefix>\n"
                                       "      writes <out-prefix>.ENT and <out-prefix>.DAT from lines\n"
                                       "      anim <name> <file.ani> [options], walk <name> [options],\n"
                                       "      placeholder <name> and fill <count>; options flags=,\n"
                                       "      speed=, morph=, vector=x,y,z, word= and, for a walk, travel=x,y",
                                       runAnimDb);

}  // namespace
