// vantrel-tool: builds the files the game reads (archives, banks, models, ...)
// from plain inputs. Usage: vantrel-tool <command> [arguments]. Exit status: 0 done,
// 1 an input was refused (the message names it), 2 the command line is wrong.
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "command.h"

namespace tools {
namespace {

// Keeps the commands in a table keyed by name and runs the one the command line asks for. The
// static ToolCommand objects of the command files fill the table during static initialisation.
// main then looks up argv[1] and either prints the stored help texts or calls the stored function
// with the arguments after the name, whose result becomes the exit status.
struct Entry {
    ToolGroup group;
    const char* summary;
    const char* usage;
    CommandFunction run;
};

// The local static is made on first use, so the table exists even when a ToolCommand of another
// source file is constructed before this file's statics. A map at namespace scope would depend on
// that order.
std::map<std::string, Entry>& commands() {
    static std::map<std::string, Entry> table;
    return table;
}

}  // namespace

ToolCommand::ToolCommand(const char* name, ToolGroup group, const char* summary, const char* usage,
                         CommandFunction run) {
    // Keeps the text pointers without copying, so the texts must live as long as the table, as
    // string literals do. A second command of the same name replaces the first.
    commands()[name] = Entry{group, summary, usage, run};
}

}  // namespace tools

namespace {

bool isHelpWord(const char* word) {
    return std::strcmp(word, "help") == 0 || std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0;
}

void printOverview(std::FILE* out) {
    struct Group {
        tools::ToolGroup group;
        const char* title;
    };
    // A command is listed only if its group has a row here, so a new ToolGroup value needs one
    // too.
    static const Group groups[] = {
        {tools::ToolGroup::Archives, "archives"},
        {tools::ToolGroup::GameData, "game data (the files of a data tree)"},
        {tools::ToolGroup::TestFixtures, "test fixtures (files for the tests and benchmarks)"},
    };
    std::fprintf(out,
                 "usage: vantrel-tool COMMAND [ARGUMENTS]\n"
                 "       vantrel-tool help COMMAND   the arguments of one command\n");
    for (const Group& g : groups) {
        std::fprintf(out, "\n%s:\n", g.title);
        // The map is ordered by name, which makes each group alphabetical whatever order the
        // commands registered in.
        for (const auto& [name, entry] : tools::commands()) {
            if (entry.group == g.group) std::fprintf(out, "  %-17s %s\n", name.c_str(), entry.summary);
        }
    }
    std::fprintf(out, "\nexit status: 0 done; 1 an input was refused (named on stderr); 2 a wrong command line\n");
}

void printCommandUsage(std::FILE* out, const std::string& name, const tools::Entry& entry) {
    std::fprintf(out, "vantrel-tool %s: %s\nusage: vantrel-tool %s %s\n", name.c_str(), entry.summary, name.c_str(),
                 entry.usage);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printOverview(stderr);
        return 2;
    }
    if (isHelpWord(argv[1])) {
        // Help that was asked for goes to stdout with status 0; the same text for a missing
        // command goes to stderr with 2.
        if (argc == 2) {
            printOverview(stdout);
            return 0;
        }
        const auto it = tools::commands().find(argv[2]);
        if (argc > 3 || it == tools::commands().end()) {
            std::fprintf(stderr, "vantrel-tool: help: no command '%s' (vantrel-tool help lists them)\n", argv[2]);
            return 2;
        }
        printCommandUsage(stdout, it->first, it->second);
        return 0;
    }
    auto it = tools::commands().find(argv[1]);
    if (it == tools::commands().end()) {
        std::fprintf(stderr, "vantrel-tool: unknown command '%s' (vantrel-tool help lists them)\n", argv[1]);
        return 2;
    }
    // Only a lone help word is handled here; with further arguments it is passed on to the
    // command.
    if (argc == 3 && isHelpWord(argv[2])) {
        printCommandUsage(stdout, it->first, it->second);
        return 0;
    }
    // Commands report bad input themselves (exit 1, usage mistakes 2); this only
    // keeps a library's exception from ending the tool with an abort.
    try {
        // With no arguments after the name both pointers are equal and the command gets an empty
        // list.
        std::vector<std::string> args(argv + 2, argv + argc);
        return it->second.run(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantrel-tool %s: %s\n", argv[1], e.what());
        return 1;
    }
}
