// Text of the UI's page files: pip files (the pages of a pip) and page layout files (.slf: the
// objects of a page, their keys and the script lines run at a key). Keys are written with the
// game's own vocabulary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct PipSlider {
    std::string name;
    float values[3] = {0.0f, 1.0f, 0.1f};
    std::string names[2];
};

struct PipScreen {
    std::string type;     // the screen-type name ("hud", "fe_bootup", ...); empty: none
    std::string layFile;  // without extension
    std::vector<PipSlider> sliders;
    std::vector<std::string> rawLines;  // further lines written as given (fixtures)
};

struct PipFile {
    int32_t numLayFiles = -1;  // -1: the number of screens
    std::string start;
    std::vector<PipScreen> screens;
};

std::string writePipFile(const PipFile& file);

// One key of an object: the values that differ from the previous description are written.
struct SlfKey {
    float time = 0.0f;  // frames
    float x = 0.0f, y = 0.0f;
    int32_t width = 0, height = 0;
    int32_t colour[4] = {255, 255, 255, 255};
    bool hide = false;
    bool interpolate = false;
    std::string outcome;                // "PAUSE", "CLOSE" or empty
    std::vector<std::string> commands;  // script lines run at the key
};

struct SlfObject {
    std::string name;
    std::string type = "SHAPE";  // a kind name; "SUBSHAPE" writes a sub-shape of the last group
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int32_t width = 0, height = 0;
    int32_t layer = 0;
    int32_t colour[4] = {255, 255, 255, 255};
    std::string folder;  // texture or font
    std::string file;
    uint32_t stringId = 0;
    uint32_t align = 0;  // a text's alignment flags; 0: not written (left, top)
    float subOffset[2] = {0.0f, 0.0f};
    float uv[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // all 0: not written
    std::string view;                        // "PIP" for a picture-in-picture rectangle
    std::string event;                       // camera name
    std::vector<SlfKey> keys;
};

struct SlfPage {
    int32_t drawWords[2] = {0, 0};
    int32_t style = 0;
    std::vector<SlfObject> objects;
};

std::string writeSlfPage(const SlfPage& page);

}  // namespace tools

namespace tools {

// The sample tree's UI: "ui.INI" (the front end: the splash page "Orbelle", "Main", and the
// profile, options and key redefinition pages of sample_option_pages.h) and
// "ui_InGame.ini" ("HUD", "PAUSE") with one layout file per page, as {file name, text} pairs
// for the "UI" folder. The pictures they name lie in "UI\textures" (scripts/build-data.sh).
std::vector<std::pair<std::string, std::string>> sampleUiFiles();

// Where the sample pages put their coloured boxes on the 640 x 480 UI screen, for the run tests.
struct SampleUiBox {
    const char* page;
    const char* object;
    int32_t x, y, width, height;
    uint32_t argb;  // the colour it shows
};
extern const SampleUiBox SAMPLE_UI_BOXES[];
extern const size_t SAMPLE_UI_BOX_COUNT;
// The texts of the sample pages (menu items, titles, buttons), each on a band of its own (the
// box's colour, SAMPLE_UI_ROW_BAND for a menu row) that shows between its glyphs. A menu item's
// text is the object the menu colours: white, red when selected.
struct SampleUiText {
    const char* page;
    const char* object;
    int32_t x, y, width, height;
    uint32_t stringId;  // in the sample string tables (data/ui/text)
    // The words over a band of their own; without one a text the screen hides leaves nothing.
    bool band = true;
};
extern const SampleUiText SAMPLE_UI_TEXTS[];
extern const size_t SAMPLE_UI_TEXT_COUNT;
constexpr uint32_t SAMPLE_UI_ROW_BAND = 0xFF303848u;
// The text and its band as objects of a page: the band (named "<object>_band") first, when the
// text has one.
void sampleTextObjects(const SampleUiText& text, int32_t layer, std::vector<SlfObject>* objects);

// The HUD's ammunition count: a text of the string below ("%d") in white over "clipsframe".
extern const SampleUiBox SAMPLE_HUD_CLIPS;
constexpr uint32_t SAMPLE_HUD_CLIPS_STRING = 641;
// The HUD's held-item count (the grenades): a text of the same string in white over "projectile".
extern const SampleUiBox SAMPLE_HUD_ITEM_COUNT;
// The label of the meter group that a script's NPC marker shows: the marker's text in white.
extern const SampleUiBox SAMPLE_HUD_MARKER;

}  // namespace tools
