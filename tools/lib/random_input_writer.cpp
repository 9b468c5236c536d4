#include "lib/random_input_writer.h"

#include <algorithm>
#include <random>
#include <sstream>

namespace tools {

namespace {

// The menus' keys and the level's keys of the sample control.ini: moves, fire, reload, throw,
// cover, pick-up, blows, slow motion, weapons and the pause key.
const char* const kDefaultKeys[] = {"DIK_UP", "DIK_DOWN", "DIK_LEFT", "DIK_RIGHT",  "DIK_RETURN",  "DIK_ESCAPE",
                                    "DIK_W",  "DIK_A",    "DIK_S",    "DIK_D",      "DIK_SPACE",   "DIK_R",
                                    "DIK_G",  "DIK_Q",    "DIK_E",    "DIK_V",      "DIK_F",       "DIK_1",
                                    "DIK_2",  "DIK_3",    "DIK_H",    "DIK_LSHIFT", "DIK_LCONTROL"};

// Keys whose press the picture shows at once: a menu cursor or the player moves.
bool movesThePicture(const std::string& key) {
    for (const char* k : {"DIK_UP", "DIK_DOWN", "DIK_LEFT", "DIK_RIGHT", "DIK_W", "DIK_A", "DIK_S", "DIK_D"}) {
        if (key == k) return true;
    }
    return false;
}

}  // namespace

RandomInputScript writeRandomInputScript(uint32_t seed, const RandomInputOptions& options) {
    std::vector<std::string> keys = options.keys;
    if (keys.empty()) keys.assign(std::begin(kDefaultKeys), std::end(kDefaultKeys));
    // The generator's own numbers, reduced by modulo: the standard distributions may differ
    // between libraries, the engine's output may not.
    std::mt19937 random(seed);
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    struct Event {
        int frame;
        int order;
        std::string line;
    };
    std::vector<Event> events;
    RandomInputScript script;
    int order = 0;
    auto add = [&](int frame, const std::string& line) { events.push_back({frame, order++, line}); };
    for (int frame = options.firstFrame; frame < options.frames;) {
        const int kind = below(20);
        if (kind < 10) {
            // A key held from one frame to a second.
            const std::string& key = keys[static_cast<size_t>(below(static_cast<int>(keys.size())))];
            const int held = 1 + (below(4) == 0 ? below(45) : below(4));
            add(frame, "key_down " + key);
            add(std::min(frame + held, options.frames - 1), "key_up " + key);
            if (movesThePicture(key)) script.changes.push_back(frame);
        } else if (kind < 14) {
            // The mouse moved, a little or a long way.
            const int reach = below(3) == 0 ? 200 : 30;
            add(frame, "mouse_move " + std::to_string(below(2 * reach + 1) - reach) + " " +
                           std::to_string(below(2 * reach + 1) - reach));
            script.changes.push_back(frame);
        } else if (kind < 17) {
            // A click at a place of the window.
            add(frame, "mouse_at " + std::to_string(below(options.windowWidth)) + " " +
                           std::to_string(below(options.windowHeight)));
            const char* button = below(4) == 0 ? "right" : "left";
            add(frame + 1, std::string("mouse_down ") + button);
            add(std::min(frame + 1 + below(3), options.frames - 1), std::string("mouse_up ") + button);
            script.changes.push_back(frame);
        } else if (kind < 18) {
            add(frame, "mouse_wheel " + std::to_string(below(2) == 0 ? 120 : -120));
        } else {
            // A pause: the player looks.
            frame += 20 + below(40);
        }
        frame += 2 + below(10);
    }
    if (options.screenshotEvery > 0) {
        for (int frame = options.firstFrame; frame < options.frames; frame += options.screenshotEvery) {
            add(frame, "key_down DIK_F12");
            add(frame + 1, "key_up DIK_F12");
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.order < b.order;
    });
    std::ostringstream text;
    text << "# seeded random play, seed " << seed << "\n";
    for (const Event& e : events) text << e.frame << " " << e.line << "\n";
    script.text = text.str();
    return script;
}

}  // namespace tools
