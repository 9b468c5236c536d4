// The sample tree's profile, options and key redefinition pages: the front-end pip's screens and
// a layout file for each, plain boxes named as the screens look for them, and where their title
// bands lie for the run tests.
#pragma once

#include "lib/ui_page_writer.h"

#include <string>
#include <utility>
#include <vector>

namespace tools {

// The seven screens ("fe_profile" "Profile", ... "fe_controlredefine" "ControlRedefine").
std::vector<PipScreen> sampleOptionScreens();
// The profile page again in the in-game pip, where choosing a slot saves the game.
PipScreen sampleInGameProfileScreen();
// Their layout files as {file name, text} pairs for the "UI" folder.
std::vector<std::pair<std::string, std::string>> sampleOptionPageFiles();

// The band across the top of each page, in the page's own colour ("title"), and the profile
// page's first slot picture as it shows once a profile is saved there ("profile1").
extern const SampleUiBox SAMPLE_OPTION_UI_BOXES[];
extern const size_t SAMPLE_OPTION_UI_BOX_COUNT;
// The pages' texts: titles ("heading"), menu rows and back rows.
extern const SampleUiText SAMPLE_OPTION_UI_TEXTS[];
extern const size_t SAMPLE_OPTION_UI_TEXT_COUNT;
// The key redefinition page's rows: the action names' first string (one a row, in the screen's
// row order) and the text a key-name box shows before the screen names its key.
inline constexpr uint32_t SAMPLE_REDEFINE_FIRST_LABEL = 330;
inline constexpr uint32_t SAMPLE_REDEFINE_NO_KEY = 590;
// The profile page's heading: the object the profile screen titles "Save Game" or "Load Game".
inline constexpr const char* SAMPLE_PROFILE_HEADING = "button0text";
// The picture a profile slot shows when its level has none ("UI\textures\profile_m00_00").
inline constexpr const char* SAMPLE_PROFILE_PICTURE = "profile_m00_00";

}  // namespace tools
