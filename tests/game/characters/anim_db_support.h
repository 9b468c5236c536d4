// Animation databases for tests: ENT/DAT pairs written by the project's writer into the data
// root, and the global table of named placeholders loaded as the level load does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/characters/anim_db.h"
#include "lib/ani_writer.h"
#include "lib/anim_db_writer.h"
#include "lib/byte_writer.h"

namespace animdbtest {

// An entry whose animation is one still bone over `length` frames: what times a sub-state or
// measures a length, with nothing to see.
inline tools::AnimDbEntry stillEntry(const std::string& name, float length) {
    tools::AniDescription d;
    d.length = length;
    tools::AniBone bone;
    bone.rotations = {{0.0f, {0, 0, 0, 1}}, {length, {0, 0, 0, 1}}};
    d.bones.push_back(bone);
    tools::AnimDbEntry e;
    e.name = name;
    e.animation = tools::writeAni(d);
    return e;
}

// "CHARS/ANIM_DB_<name>.ENT" and ".DAT" under the data root.
inline void writeDatabase(const std::filesystem::path& dataRoot, const std::string& name,
                          const std::vector<tools::AnimDbEntry>& entries) {
    const tools::AnimDbFiles files = tools::writeAnimDb(entries);
    std::filesystem::create_directories(dataRoot / "CHARS");
    ASSERT_TRUE(tools::writeFile((dataRoot / ("CHARS/ANIM_DB_" + name + ".ENT")).string(), files.ent));
    ASSERT_TRUE(tools::writeFile((dataRoot / ("CHARS/ANIM_DB_" + name + ".DAT")).string(), files.dat));
}

// The entries as the global table, loaded as the level load does. ANIMDB_shutdown ends it.
inline void loadGlobal(const std::filesystem::path& dataRoot, const std::vector<tools::AnimDbEntry>& entries) {
    writeDatabase(dataRoot, "GLOBAL", entries);
    MORPHMAPS_load();
    ANIMDB_loadGlobal();
}

// A global table whose entry i is a placeholder named names[i], loaded.
inline void loadNames(const std::filesystem::path& dataRoot, const std::vector<std::string>& names) {
    std::vector<tools::AnimDbEntry> entries;
    for (const std::string& name : names) {
        tools::AnimDbEntry entry;
        entry.name = name;
        entries.push_back(entry);
    }
    loadGlobal(dataRoot, entries);
}

}  // namespace animdbtest
