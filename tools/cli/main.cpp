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

struct Entry {
    const char* usage;
    CommandFunction run;
};

std::map<std::string, Entry>& commands() {
    static std::map<std::string, Entry> table;
    return table;
}

}  // namespace

ToolCommand::ToolCommand(const char* name, const char* usage, CommandFunction run) {
    commands()[name] = Entry{usage, run};
}

}  // namespace tools

static void printUsage() {
    std::fprintf(stderr, "usage: vantrel-tool <command> [arguments]\ncommands:\n");
    for (const auto& [name, entry] : tools::commands()) std::fprintf(stderr, "  %s %s\n", name.c_str(), entry.usage);
}

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
        printUsage();
        return argc < 2 ? 2 : 0;
    }
    auto it = tools::commands().find(argv[1]);
    if (it == tools::commands().end()) {
        std::fprintf(stderr, "vantrel-tool: unknown command '%s'\n", argv[1]);
        printUsage();
        return 2;
    }
    // Commands report bad input themselves (exit 1, usage mistakes 2); this only
    // keeps a library's exception from ending the tool with an abort.
    try {
        std::vector<std::string> args(argv + 2, argv + argc);
        return it->second.run(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantrel-tool %s: %s\n", argv[1], e.what());
        return 1;
    }
}
