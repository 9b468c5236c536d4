// The sample's string sources, for tests that check the sample's pages against them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "lib/tdb_writer.h"

namespace uitest {

// The sample's string sources (data/ui/text), parsed as vantrel-tool tdb parses them: the ids of
// each table.
inline std::map<std::string, std::set<uint32_t>> sampleStringIds(const char* language) {
    std::ifstream in(std::filesystem::path(VANTREL_SOURCE_DIR) / "data" / "ui" / "text" /
                     (std::string(language) + ".txt"));
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const auto tables = tools::parseTdbSource(source, &error);
    EXPECT_TRUE(tables.has_value()) << language << ": " << error;
    std::map<std::string, std::set<uint32_t>> ids;
    if (!tables) return ids;
    for (const auto& [name, strings] : *tables) {
        for (const tools::TdbString& s : strings) ids[name].insert(s.id);
    }
    return ids;
}

}  // namespace uitest
