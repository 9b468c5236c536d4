// The text-to-level builder: one description gives a whole loadable level
// folder - CELLPORT.BIN, an empty ".wcd" per cell, each cell's engine scene
// (".lmd" and ".smd": its box's floor and walls with doorways at its portals,
// cell_scene_writer.h) and the two textures they show, COLLISION.BIN (each
// cell collides with that floor and those walls unless told otherwise), level.bin,
// the set-up INI with its sections, entities.ini and audio.ini.
//
// The description, one item a line ("#" starts a comment):
//   every line of the CELLPORT.BIN description (cell, subbox, blockb, grid1,
//     grid2, light, ref, portal, door; see cellport_writer.h). A first cell
//     named "setup" carries the level-wide lights and gets no files.
//   levelpath <folder>         where the level sits in the data tree
//                              ("places/sample/s01"): the scenes name their
//                              textures by it; without it they show the
//                              engine's default texture
//   nocollision <cell>         the cell's COLLISION.BIN entry has no model
//   section <n> [cell=<name>] [pos=x,y,z] [angle=a] [alert=n] [checkpoint=<word>] [skybox=<name>]
//   load <cell>                a cell of the last section
//   objective <name>           an objective of the last section
//   setup <text>               a line of the set-up INI, as it stands ("setup [FOLDERS]")
//   objectives <text>          a line of the level's objective definitions ("objectives.ini",
//                              objectives_ini_writer.h), as it stands; the set-up's
//                              "[FILES]" list names that file
//   timers <text>              a line of the level's named timers ("timers.ini",
//                              script_writer.h), as it stands; the set-up's "[FILES]" list
//                              names it as "timers"
//   speech <text>              a line of the level's speech table (the file "setup" of its
//                              "speech" folder, which the set-up's "[FOLDERS]" list names):
//                              "[logic doubletap]" heads, "<speaker> - <sample of SPEECH>" lines
//   type <name> [options]      a furniture type of level.bin (options as level_bin_writer.h's
//                              type line); the type "default" is always there
//   effect|sound <event> ...   an effect or a sound of the type above it (as level_bin_writer.h's
//                              lines)
//   definition, response, param, placement
//                              the level's NPCs in level.bin, as npc_description.h writes
//                              them
//   model <name> box=x,y,z [at=x,y,z] [colour=AARRGGBB]
//                              a furniture model of one box (full sizes, centred on its
//                              origin or on at=): "furn/<name>.cpr" and "furn/<name>.lmd", found
//                              through the set-up's "furn" folder; its type is the type of
//                              the same name, else "default"
//   furniture <cell> <name> <model> [pos=x,y,z] [rot=x,y,z] [scale=x,y,z]
//                              an instance in the cell's "cells/<cell>.ins"
//   path <file> frames=<n> from=x,y,z to=x,y,z
//                              an animation "<file>" of the level folder: one bone that moves
//                              from one place to the other at an even pace over the frames
//                              (at 30 a second), then stays; for "animate" sections
//   audio <default|cell|swap> [<cell> ...] [misc=<bank>] [speech=<bank>] [ambient=<sample>]
//         [music=<sample>] [reverb=<preset>]
//                              a section of the level's "audio.ini"
//   entities                   every line after it is entities.ini, as it stands
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tools {

// A file of the level folder: its path inside the folder ("cells/hall.wcd") and bytes.
using LevelFile = std::pair<std::string, std::vector<uint8_t>>;

// The files of the level; false with "line N: what is wrong" in error.
bool buildLevelFiles(const std::string& text, const std::string& setupName, std::vector<LevelFile>* files,
                     std::string* error);
// The same, written under folder (made with its "cells" folder when missing).
bool writeLevelFolder(const std::string& folder, const std::string& text, std::string* error);

// A small level of three sections over five cells in a row, for the sample data.
std::string sampleLevelDescription();
// The sample level with a fight in view of its start: a walker who pushes the hall's door open, for
// the runs that show it.
std::string sampleFightLevelDescription();

}  // namespace tools
