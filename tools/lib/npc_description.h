// The NPCs of a level.bin description in named form: definitions with their responses, the
// parameter records of the states they enter, and placements.
//
//   definition <name> [listen=<event>,...]   a kind of NPC; without listen= it listens to the
//                                             events of its responses
//   response <from state> <event> <new state> [<parameter index>]   for the last definition;
//                                             states and events by name or number
//   param anim [loop|looplast|random|single|blend|pin] <animation number> ...
//   param flee <name> | param cower <animation number> | param die [onfire] [delete]
//   param driver <car> <path|nospline> [enter] [exit] [<place>]
//   param passenger <car> [enter] [exit] [<place>]
//   param mental [<group>] [preanim <animation number>] | param gang [boss]
//   param patrol <path> [run|trigger|group|delay|random|cannot_fall|pickuphealth]
//                [anim <list 1-5>] [moveanim <animation>] [navigate <set>] [start <waypoint>]
//   param attack|defend [<group>] [target <node>] [preanim <animation>] [crouch|stay|locked|lock]
//   param attach <entity>
//   param words <word> ...                    any other record, as u32 words
//   placement <name> [key=value ...]          an NPC; keys: model, group, namea, nameb
//                                             (names), pos=x,y,z, heading, side, health, sight,
//                                             view, hearing, shotinterval, burstsize, burstpause,
//                                             shottiming, memory, headmode, propdrop, accuracy,
//                                             idle, value, flags, definition, state (name or -1),
//                                             param, weapon1, weapon2 (names), extra=<count>,<index>
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct NpcResponseText {
    uint16_t fromState = 0;
    uint16_t event = 0;
    uint16_t newState = 0;
    uint16_t parameter = 0xFFFF;
};

struct NpcDefinitionText {
    std::string name;
    bool listenGiven = false;
    uint32_t listenMask = 0;
    std::vector<NpcResponseText> responses;
};

struct NpcLevelText {
    std::vector<NpcDefinitionText> definitions;
    std::vector<std::vector<uint8_t>> parameters;
    std::vector<std::array<uint8_t, 164>> placements;

    bool hasDefinitions() const { return !definitions.empty() || !parameters.empty(); }
};

// One line of the named forms (its first word "definition", "response", "param" or
// "placement"): true when it was one, with *what set when it is faulty.
bool parseNpcLine(const std::vector<std::string>& words, NpcLevelText* npcs, std::string* what);
// Section A's bytes of the definitions and parameter records.
std::vector<uint8_t> writeNpcDefinitions(const NpcLevelText& npcs);
// A placement record with the defaults of a plain NPC (side 2, health 100, sight 30, view 90,
// hearing 30, shots every 0.3 s in bursts of 4 with 0.3 s pauses, accuracy 100, memory 4, no
// state, no parameter, record flags 0x21: enabled and vulnerable).
std::array<uint8_t, 164> defaultNpcPlacement(const std::string& name);

}  // namespace tools
