// Seeded random play: an input script of key presses, mouse motion, clicks and wheel steps
// with pauses between them, the same for the same seed on every machine. The screenshot key
// is pressed at a fixed interval, so a run keeps pictures of its way to look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct RandomInputOptions {
    int frames = 3000;         // the script's events fall before this frame
    int firstFrame = 40;       // nothing happens before it (the window settles)
    int screenshotEvery = 20;  // frames between the screenshot key's presses; 0: none
    int windowWidth = 320;     // clicks land inside the window
    int windowHeight = 240;
    // Keys the play presses (input-script names); empty: the menu keys and the level's keys of
    // the sample controls.
    std::vector<std::string> keys;
};

// When the script changes the input in a way the picture shows: the frame of each mouse motion,
// click and press of a key that moves a menu cursor or the player.
struct RandomInputScript {
    std::string text;
    std::vector<int> changes;
};

RandomInputScript writeRandomInputScript(uint32_t seed, const RandomInputOptions& options);

}  // namespace tools
