// One frame of 64 NPCs (goal: under 2 ms on one core, no pool allocation after the first frame):
// the stimuli board, then every character's update - animation, brain and state (think),
// actions, motion and model - on a generated level of six rooms in a row, each with a beat of
// three waypoints and a cover node. Even NPCs patrol their room's beat with the sample
// character's walk; odd ones defend at its cover node. The level is made by the tools' text-to-
// level builder and loaded as the game loads it, on the simulated device.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "anim/anm_system.h"
#include "base/memory/memory_pool.h"
#include "base/system/clock.h"
#include "base/system/startup.h"
#include "base/system/thread.h"
#include "bench_data_tree.h"
#include "bench_engine.h"
#include "game/app/game_main.h"
#include "game/characters/character.h"
#include "game/characters/chars_ini.h"
#include "game/core/game_state.h"
#include "game/entities/entity.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_table.h"
#include "game/level/level_load.h"
#include "game/npc/npc_board.h"
#include "lib/anim_db_writer.h"
#include "lib/char_model_writer.h"
#include "lib/collis_ini_writer.h"
#include "lib/cribs_ini_writer.h"
#include "lib/level_builder.h"
#include "physics/collision_material.h"
#include "support/level_load_state.h"

namespace {

constexpr int kRooms = 6;
constexpr int kNpcs = 64;
constexpr float kFrame = 1.0f / 30.0f;
constexpr const char* kLevelFolder = "places/bench/npcs";

// The level's description: rooms 10 units apart along x joined by doorways, every NPC in the
// room of its number modulo six.
std::string npcLevelDescription(int32_t walk) {
    std::string text = "levelpath " + std::string(kLevelFolder) + "\ncell setup\nlight ambient colour=0.3,0.3,0.35\n";
    for (int r = 0; r < kRooms; ++r) {
        const std::string room = "room" + std::to_string(r);
        text += "cell " + room + " centre=" + std::to_string(10 * r) + ",0,2 half=5,5,2\n";
        if (r > 0) text += "ref door" + std::to_string(r - 1) + "\n";
        if (r + 1 < kRooms) text += "ref door" + std::to_string(r) + "\n";
    }
    for (int r = 0; r + 1 < kRooms; ++r) {
        text += "portal door" + std::to_string(r) + " room" + std::to_string(r) + " room" + std::to_string(r + 1) +
                " centre=" + std::to_string(10 * r + 5) + ",0,1.75 half=0.1,1,1.75\n";
    }
    text += "section 1 cell=room0 pos=0,0,0.1 angle=90\n";
    for (int r = 0; r < kRooms; ++r) text += "load room" + std::to_string(r) + "\n";
    // Parameters 0-5: each room's beat; 6: attack at the cover nodes; 7: defend at them.
    text +=
        "definition patroller\nresponse state_patrol event_see_enemy state_attack 6\n"
        "response state_patrol event_arrived state_defend 7\n";
    text += "definition sentry\nresponse state_defend event_see_enemy state_attack 6\n";
    for (int r = 0; r < kRooms; ++r) {
        text += "param patrol beat" + std::to_string(r) + " moveanim " + std::to_string(walk) + "\n";
    }
    text += "param attack post\nparam defend post target post0\n";
    for (int i = 0; i < kNpcs; ++i) {
        const int room = i % kRooms;
        const int slot = i / kRooms;
        const float x = 10.0f * room - 3.5f + 1.4f * static_cast<float>(slot % 6);
        const float y = -3.5f + 1.4f * static_cast<float>(slot / 6);
        const bool patrols = i % 2 == 0;
        text += "placement npc" + std::to_string(i) + " model=" + tools::kSampleCharacterName +
                " pos=" + std::to_string(x) + "," + std::to_string(y) + ",0.1 heading=270 side=2 definition=" +
                (patrols ? "0 state=state_patrol param=" + std::to_string(room) : "1 state=state_defend param=7") +
                "\n";
    }
    text += "entities\n";
    for (int r = 0; r < kRooms; ++r) {
        for (int w = 0; w < 3; ++w) {
            text += "[waypoint beat" + std::to_string(r) + "_" + std::to_string(w) + "]\ngroup beat" +
                    std::to_string(r) + "\npos " + std::to_string(10 * r - 4 + 4 * w) + " " +
                    std::to_string(w == 1 ? 3 : -3) + " 0.1\norder " + std::to_string(w + 1) + "\n";
        }
        text += "[navnode post" + std::to_string(r) + "]\npos " + std::to_string(10 * r) +
                " 4 0.1\nset post\ncover_over 1\ncover_angle 90\ncover_range_minus -179\ncover_range_plus 179\n"
                "cover_width 2\n";
    }
    return text;
}

struct NpcLevel {
    BenchDataTree tree;
    ENTITY_MANAGER* npcs = nullptr;
    int frame = 0;
    std::string problem;

    NpcLevel() {
        SYS_init();
        SYS_setQuit(0);
        if (!tree.open(kLevelFolder)) {
            problem = "no data tree";
            return;
        }
        LEVEL_resetSelection();
        test_support::resetForLevelLoad();
        tree.write("global/inis/collis.ini", tools::writeCollisIni({}));
        COLLISMATERIAL_load();
        if (!BENCH_openEngine()) {
            problem = "the engine did not open";
            return;
        }
        for (const auto& [path, bytes] : tools::sampleCharacterFiles()) {
            tree.write(path, std::string(bytes.begin(), bytes.end()));
        }
        tree.write("chars/global/cribs.ini", tools::writeCribsIni(tools::sampleCribRig()));
        const std::vector<tools::AnimDbEntry> entries = tools::walkAnimDbEntries();
        const tools::AnimDbFiles db = tools::writeAnimDb(entries);
        tree.write("CHARS/ANIM_DB_GLOBAL.ENT", std::string(db.ent.begin(), db.ent.end()));
        tree.write("CHARS/ANIM_DB_GLOBAL.DAT", std::string(db.dat.begin(), db.dat.end()));
        CHARS_load("places/global/", CHARS_GLOBAL_BANK);
        std::vector<tools::LevelFile> files;
        std::string error;
        if (!tools::buildLevelFiles(npcLevelDescription(static_cast<int32_t>(entries.size()) - 1), "setup", &files,
                                    &error)) {
            problem = error;
            return;
        }
        for (const tools::LevelFile& file : files) {
            tree.write(std::string(kLevelFolder) + "/" + file.first,
                       std::string(file.second.begin(), file.second.end()));
        }
        LEVEL::Select(kLevelFolder, 1, LEVEL_MODE_PLAIN);
        for (int call = 0; call < 10 && (LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING) == 0; ++call) {
            LEVEL::Update(0.1f, 0.1f);
        }
        if ((LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING) == 0) {
            problem = "the level did not start";
            return;
        }
        npcs = ENTITY_MANAGER::Find(NPCS_MANAGER_NAME);
        if (npcs == nullptr) problem = "no NPC manager";
    }

    ~NpcLevel() {
        if ((LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING) != 0) LEVEL::Unload();
        CHARS_unloadAll();
        COLLISMATERIAL_free();
        GAME_STATE = GAME_STATE_RECORD{};
    }

    // The NPCs that the update moves and animates: active, with a model.
    int active() const {
        int n = 0;
        for (ENTITY* e = ENTITY_MANAGER::First(npcs); e != nullptr; e = ENTITY_MANAGER::Next(npcs, e)) {
            const auto* c = dynamic_cast<const CHARACTER*>(e);
            n += c != nullptr && (c->characterFlags & CHARACTER_FLAG_ACTIVE) != 0 && c->animation != nullptr ? 1 : 0;
        }
        return n;
    }

    // How far the NPCs have walked in all since the positions were kept.
    float walked(std::vector<VEC3>* kept) const {
        float sum = 0.0f;
        size_t i = 0;
        for (ENTITY* e = ENTITY_MANAGER::First(npcs); e != nullptr; e = ENTITY_MANAGER::Next(npcs, e), ++i) {
            const auto* c = dynamic_cast<const CHARACTER*>(e);
            if (c == nullptr) continue;
            const VEC3 at = CHAR_position(c);
            if (i < kept->size()) {
                const VEC3 d{at.x - (*kept)[i].x, at.y - (*kept)[i].y, 0.0f};
                sum += std::sqrt(d.x * d.x + d.y * d.y);
                (*kept)[i] = at;
            } else {
                kept->push_back(at);
            }
        }
        return sum;
    }

    // The game update's NPC steps for one frame.
    void step() {
        ENTITY_setFrame(ENTITY_getFrameNumber() + 1, kFrame);
        NPC_stepBoard(kFrame);
        ANM_initSystem()->frameTime = kFrame;
        ENTITY_MANAGER::Update(npcs, ENTITY_getFrameNumber(), kFrame);
        ++frame;
    }
};

void BM_NpcFrame(benchmark::State& state) {
    NpcLevel level;
    if (!level.problem.empty()) {
        state.SkipWithError(level.problem.c_str());
        return;
    }
    level.step();  // the first frame makes the work areas and routes
    constexpr int kCounted = 30;
    std::vector<VEC3> places;
    level.walked(&places);
    const size_t before = MEM_getAllocationsMade();
    for (int i = 0; i < kCounted; ++i) level.step();
    state.counters["allocations_per_frame"] = static_cast<double>(MEM_getAllocationsMade() - before) / kCounted;
    state.counters["npcs_active"] = level.active();
    state.counters["walked_per_second"] = level.walked(&places) / (kCounted * kFrame);
    for (auto _ : state) level.step();
}
BENCHMARK(BM_NpcFrame)->Unit(benchmark::kMillisecond);

}  // namespace
