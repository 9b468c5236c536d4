// The HUD page updated and drawn through the pip update each frame while player1's health,
// ammunition and prompts change (goal: at most 0.1 ms a frame, and no allocation). The page
// holds the HUD's bars, indicators, counts and prompt texts as flat boxes and texts in a font
// held in memory, so no file or texture is read.
#include "game/ui/hud.h"
#include "base/memory/memory_pool.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "bench_engine.h"
#include "game/core/constants.h"
#include "game/player/player.h"
#include "game/player/slow_motion.h"
#include "game/ui/lay_page_file.h"
#include "game/ui/pips.h"
#include "game/ui/ui_print.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"
#include "lib/ui_page_writer.h"
#include "lm/immediate/lm_immediate.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Thirty steps of this length make the half second on which the prompts change.
constexpr float kFrame = 1.0f / 60.0f;

std::string benchHudText() {
    tools::SlfPage page;
    int32_t layer = 0;
    auto add = [&](const char* name, const char* type, float x, float y, int32_t w, int32_t h) {
        tools::SlfObject object;
        object.name = name;
        object.type = type;
        object.x = x;
        object.y = y;
        object.width = w;
        object.height = h;
        object.layer = layer++;
        // The std::string makes this compare the characters; two const char* would be compared by
        // address. Shapes keep string id 0.
        object.stringId = std::string(type) == "TEXT_EX" ? 601 : 0;
        page.objects.push_back(object);
    };
    // Layers follow the order of these calls, so each frame lies one or two layers under its bar.
    // A frame leaves 4 units on each side: healthframe spans x 16 to 224, health 20 to 220.
    add("healthframe", "SHAPE", 16, 426, 208, 32);
    add("health", "SHAPE", 20, 430, 200, 24);
    add("armourframe", "SHAPE", 16, 396, 208, 24);
    add("armour", "SHAPE", 20, 400, 200, 16);
    add("killrackframe", "SHAPE", 16, 16, 208, 24);
    add("killrackframea", "SHAPE", 16, 16, 208, 24);
    add("killrack", "SHAPE", 20, 20, 200, 16);
    for (const char* name : {"hitn", "hits", "hite", "hitw"}) add(name, "SHAPE", 300, 200, 40, 40);
    add("clipsframe", "SHAPE", 536, 426, 88, 32);
    // The three ammo strips are 4 high and stacked 6 apart, which leaves gaps of 2; ammo0 is the
    // topmost.
    add("ammo2", "SHAPE", 540, 410, 80, 4);
    add("ammo1", "SHAPE", 540, 404, 80, 4);
    add("ammo0", "SHAPE", 540, 398, 80, 4);
    add("clips", "TEXT_EX", 544, 430, 72, 24);
    add("weapon", "SHAPE", 540, 340, 80, 40);
    add("weapontext", "TEXT_EX", 540, 380, 80, 16);
    add("pickuptext", "SHAPE", 170, 300, 300, 60);
    add("pickupinfo", "TEXT_EX", 180, 304, 280, 16);
    add("pickupactiontext", "TEXT_EX", 180, 320, 280, 16);
    add("pickupactionbutton", "TEXT_EX", 180, 336, 280, 16);
    add("actiontext", "TEXT_EX", 180, 360, 280, 16);
    add("actionbutton", "TEXT_EX", 180, 376, 280, 16);
    return tools::writeSlfPage(page);
}

void BM_HudFrame(benchmark::State& state) {
    if (!BENCH_openEngine()) {
        state.SkipWithError("the engine does not open on the simulated device");
        return;
    }
    LMPRINT_init(1);
    LMPRINT_allocBuffers();
    PIP_PAGE* page = BENCH_loadPage(benchHudText());
    for (uint32_t i = 0; i < page->lay.count; ++i) {
        // The cast gives null for objects that are not texts, so only labels receive the font.
        if (auto* label = dynamic_cast<LayText*>(page->lay.objects[i])) label->font = BENCH_font();
    }
    page->screen = new HudScreen(page, nullptr);
    BENCH_showPage(page);

    // CONSTANTS is global, so a copy is kept here and put back in the clean-up after the counted
    // frames.
    const CONSTANTS_RECORD savedConstants = CONSTANTS;
    CONSTANTS.healthInitial = 100.0f;
    CONSTANTS.armourInitial = 100.0f;
    static constexpr char kArmoury[] = "[gun Beretta]\nclip_size 30\nclips 3\n";
    // The length leaves out the literal's closing null.
    ARMOURY::LoadText(kArmoury, sizeof kArmoury - 1);
    // player1 as the level's set-up makes it: the head line of its section.
    PLAYER::Register();
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    char head[] = "player player1";
    // The end pointer is one past the last character: sizeof head is 15, so it is head + 14, at
    // the closing null.
    INIFILE_tokenizeLine(head, head + sizeof head - 1, tokens);
    PLAYER::ReadLine(1, tokens);
    INIFILE_freeTokens(tokens);
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr || player->inventory == nullptr) {
        state.SkipWithError("no player1");
        return;
    }
    INVENTORY* inventory = player->inventory;
    // The name must match the gun's heading in kArmoury, which is why the armoury text is loaded
    // first.
    inventory->AddWeapon(0, NAMEID("Beretta"), 3, 0, nullptr);
    inventory->SelectSlot(1, 0);
    GunInstance* gun = WEAPON::AsGun(inventory->InHand(1));
    if (gun == nullptr) {
        state.SkipWithError("no gun in player1's hand");
        return;
    }
    player->armour = 40.0f;
    // The maximum goes up to 100 before the meter is set to 60. The clean-up runs the other way,
    // meter to 0 and then maximum to 1, so the 60 never stands above the smaller maximum.
    SLOWMOTION_setMeterMaximum(100.0f);
    SLOWMOTION_setMeter(60.0f);
    PLAYER_PROMPTS& prompts = player->prompts;
    uint32_t frames = 0;
    // Captures by reference, so the timed loop and the counted loop advance the same frame number
    // and the cycles run on from one to the other. Health goes from 100 down to 11 (frames % 90 =
    // 89), then jumps back to 100.
    const auto frame = [&] {
        LM_immFlip();
        ++frames;
        // Health falls through the blinking range and back; a clip empties and reloads; the
        // prompts change every half second.
        player->health = static_cast<float>(100 - frames % 90);
        // The remainder runs from 0 to 30, so the clip takes each value from 30 to 0 before it is
        // full again at frame 31. lowAmmo is then set for the last 8 of every 31 frames, from a
        // remainder of 23 (clip 7) on.
        gun->clip = 30 - static_cast<int32_t>(frames % 31);
        gun->reserve = 60;
        player->lowAmmo = gun->clip < 8;
        // The prompts cycle through three phases of 30 frames: neither of the two for frames 0 to
        // 29, wordB for 30 to 59, context for 60 to 89. notice1 is set for one frame in 90, the
        // one where health returns to 100.
        prompts.wordB = (frames / 30) % 3 == 1;
        prompts.notice1 = frames % 90 == 0;
        prompts.context = (frames / 30) % 3 == 2 ? 5 : 0;
        if (frames % 120 == 0) HUD_flashDirection(VEC3{0.0f, 1.0f, 0.0f});
        PIPS_update(kFrame);
    };
    for (auto _ : state) frame();
    // Counted after the timed loop, so allocations made by the first frames are left out. The 64
    // frames take in at least two whole clip cycles of 31.
    const size_t before = MEM_getAllocationsMade();
    for (int i = 0; i < 64; ++i) frame();
    state.counters["allocations_per_frame"] = static_cast<double>(MEM_getAllocationsMade() - before) / 64.0;
    state.counters["objects"] = page->lay.count;

    // The font came from BENCH_font and not from the page, so the labels let go of it before the
    // pips are shut down.
    for (uint32_t i = 0; i < page->lay.count; ++i) {
        if (auto* label = dynamic_cast<LayText*>(page->lay.objects[i])) label->font = nullptr;
    }
    // The inventory is reached through the player, so it is cleared while the player still exists.
    // After DestroyAll, player, inventory, gun and prompts must not be used.
    inventory->Clear();
    PLAYER::DestroyAll();
    ARMOURY::Shutdown();
    CONSTANTS = savedConstants;
    SLOWMOTION_setMeter(0.0f);
    SLOWMOTION_setMeterMaximum(1.0f);
    PIPS_shutdown();
    LMPRINT_shutdown();
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
