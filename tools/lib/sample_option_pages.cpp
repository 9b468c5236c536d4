#include "lib/sample_option_pages.h"

#include <cstring>

namespace tools {

const SampleUiBox SAMPLE_OPTION_UI_BOXES[] = {
    {"Profile", "title", 40, 30, 560, 50, 0xFF604020u},
    {"Options", "title", 40, 30, 560, 50, 0xFF206040u},
    {"AudioOptions", "title", 40, 30, 560, 50, 0xFF204060u},
    {"ControlOptions", "title", 40, 30, 560, 50, 0xFF602040u},
    {"DifficultyOptions", "title", 40, 30, 560, 50, 0xFF406020u},
    {"PerformanceOptions", "title", 40, 30, 560, 50, 0xFF402060u},
    {"ControlRedefine", "title", 40, 30, 560, 50, 0xFF606020u},
    // The first slot's picture once a profile is saved there (the picture's colour).
    {"Profile", "profile1", 40, 160, 160, 120, 0xFF8040C0u},
};
const size_t SAMPLE_OPTION_UI_BOX_COUNT = sizeof SAMPLE_OPTION_UI_BOXES / sizeof SAMPLE_OPTION_UI_BOXES[0];

// Each page's title over its band, its menu rows and its back row.
const SampleUiText SAMPLE_OPTION_UI_TEXTS[] = {
    // The heading the profile screen titles "Save Game" in a level and "Load Game" in the front
    // end (strings 265 and 266).
    {"Profile", SAMPLE_PROFILE_HEADING, 40, 4, 560, 24, 266},
    {"Profile", "profiledim1", 40, 120, 160, 24, 453},
    {"Profile", "profiledim2", 240, 120, 160, 24, 454},
    {"Profile", "profiledim3", 440, 120, 160, 24, 455},
    {"Profile", "pc_button1", 40, 448, 200, 24, 159},
    // Each slot's name under its picture (the screen gives it the slot's string).
    {"Profile", "profiletext1", 40, 282, 160, 20, 453},
    {"Profile", "profiletext2", 240, 282, 160, 20, 454},
    {"Profile", "profiletext3", 440, 282, 160, 20, 455},
    // The slot under the cursor: its saved level's name and the row's two further lines, or the
    // empty slot's text.
    {"Profile", "levelname", 40, 306, 560, 24, 456},
    {"Profile", "leveldate", 40, 334, 560, 24, 456},
    {"Profile", "levelnum", 40, 362, 560, 24, 456},
    // In a level, the level a save takes: its row's three texts (hidden in the front end, so
    // without bands), the name and the number on one line and the longer second line under
    // them, so that a long name or line never runs under its neighbour.
    {"Profile", "levelname2", 40, 392, 270, 24, 22, false},
    {"Profile", "leveldate2", 40, 418, 560, 24, 23, false},
    {"Profile", "levelnum2", 330, 392, 270, 24, 23, false},
    {"Options", "heading", 40, 4, 560, 24, 153},
    {"Options", "audiooptions", 60, 120, 200, 24, 162},
    {"Options", "controloptions", 60, 160, 200, 24, 163},
    {"Options", "difficultyoptions", 60, 200, 200, 24, 164},
    {"Options", "performanceoptions", 60, 240, 200, 24, 165},
    {"Options", "pc_button1", 60, 420, 200, 24, 159},
    {"AudioOptions", "heading", 40, 4, 560, 24, 162},
    {"AudioOptions", "musicvolume", 60, 120, 200, 24, 201},
    {"AudioOptions", "sfxvolume", 60, 160, 200, 24, 200},
    {"AudioOptions", "pc_button1", 60, 420, 200, 24, 159},
    {"ControlOptions", "heading", 40, 4, 560, 24, 163},
    {"ControlOptions", "inverty", 60, 120, 200, 24, 166},
    // Beside it, whether it is on (string 4) or off (5): the screen fills it in.
    {"ControlOptions", "invertyvalue", 300, 120, 120, 24, 5},
    {"ControlOptions", "redefinekeys", 60, 160, 200, 24, 174},
    {"ControlOptions", "sensitivity", 60, 200, 200, 24, 167},
    {"ControlOptions", "pc_button1", 60, 420, 200, 24, 159},
    {"DifficultyOptions", "heading", 40, 4, 560, 24, 164},
    {"DifficultyOptions", "easy", 60, 120, 200, 24, 168},
    {"DifficultyOptions", "medium", 60, 160, 200, 24, 169},
    {"DifficultyOptions", "hard", 60, 200, 200, 24, 170},
    // A level already running keeps the difficulty it started with: the page says so.
    {"DifficultyOptions", "nextstart", 60, 260, 520, 24, 177},
    {"DifficultyOptions", "pc_button1", 60, 420, 200, 24, 159},
    {"PerformanceOptions", "heading", 40, 4, 560, 24, 165},
    {"PerformanceOptions", "low", 60, 120, 200, 24, 171},
    {"PerformanceOptions", "medium", 60, 160, 200, 24, 169},
    {"PerformanceOptions", "high", 60, 200, 200, 24, 172},
    {"PerformanceOptions", "pc_button1", 60, 420, 200, 24, 159},
    {"ControlRedefine", "heading", 40, 4, 560, 24, 174},
    {"ControlRedefine", "restore", 40, 420, 200, 24, 173},
    // Shown only while a row waits after being offered a key the game keeps, or while an action
    // has no key (the page hides it otherwise).
    {"ControlRedefine", "keptkey", 40, 392, 560, 22, 325, false},
    {"ControlRedefine", "pc_button1", 340, 420, 200, 24, 159},
};
const size_t SAMPLE_OPTION_UI_TEXT_COUNT = sizeof SAMPLE_OPTION_UI_TEXTS / sizeof SAMPLE_OPTION_UI_TEXTS[0];

namespace {

struct PageMaker {
    SlfPage page;
    int32_t layer = 0;

    void box(const std::string& name, float x, float y, int32_t width, int32_t height, uint32_t argb) {
        SlfObject object;
        object.name = name;
        object.type = "SHAPE";
        object.x = x;
        object.y = y;
        object.width = width;
        object.height = height;
        object.layer = layer++;
        object.colour[0] = static_cast<int32_t>((argb >> 16) & 0xFF);
        object.colour[1] = static_cast<int32_t>((argb >> 8) & 0xFF);
        object.colour[2] = static_cast<int32_t>(argb & 0xFF);
        object.colour[3] = static_cast<int32_t>(argb >> 24);
        page.objects.push_back(object);
    }
    void text(const SampleUiText& row) {
        sampleTextObjects(row, layer, &page.objects);
        layer += 2;
    }
};

constexpr uint32_t kBackground = 0xFF181818u;
constexpr uint32_t kBar = 0xFF808080u;

// The page's background, the boxes given (under everything else), its title band and the texts
// the table gives it.
PageMaker startPage(const char* name, const std::vector<SampleUiBox>& under = {}) {
    PageMaker maker;
    maker.box("background", 0, 0, 640, 480, kBackground);
    for (const SampleUiBox& b : under) {
        maker.box(b.object, static_cast<float>(b.x), static_cast<float>(b.y), b.width, b.height, b.argb);
    }
    for (size_t i = 0; i < SAMPLE_OPTION_UI_BOX_COUNT; ++i) {
        const SampleUiBox& b = SAMPLE_OPTION_UI_BOXES[i];
        if (std::strcmp(b.page, name) != 0 || std::strcmp(b.object, "title") != 0) continue;
        maker.box(b.object, static_cast<float>(b.x), static_cast<float>(b.y), b.width, b.height, b.argb);
    }
    for (size_t i = 0; i < SAMPLE_OPTION_UI_TEXT_COUNT; ++i) {
        if (std::strcmp(SAMPLE_OPTION_UI_TEXTS[i].page, name) == 0) maker.text(SAMPLE_OPTION_UI_TEXTS[i]);
    }
    return maker;
}

SlfPage profilePage() {
    // The two frames round the slots and round the slot's lines, which the screen makes clear as
    // the page opens.
    PageMaker m = startPage("Profile", {{"Profile", "mcbg", 36, 116, 568, 190, 0xFF283040u},
                                        {"Profile", "mctx", 36, 302, 568, 116, 0xFF283040u}});
    for (int i = 0; i < 3; ++i) {
        const float x = 40.0f + 200.0f * static_cast<float>(i);
        const std::string n = std::to_string(i + 1);
        SlfObject picture;
        picture.name = "profile" + n;
        picture.type = "SHAPE";
        picture.x = x;
        picture.y = 160;
        picture.width = 160;
        picture.height = 120;
        picture.layer = m.layer++;
        picture.folder = "\\textures";
        picture.file = SAMPLE_PROFILE_PICTURE;
        m.page.objects.push_back(picture);
    }
    return m.page;
}

SlfPage audioPage() {
    PageMaker m = startPage("AudioOptions");
    m.box("musicvolumeframe", 300, 120, 240, 24, kBar);
    m.box("musicvolumevalue", 300, 120, 20, 24, 0xFFFFFFFFu);
    m.box("sfxvolumeframe", 300, 160, 240, 24, kBar);
    m.box("sfxvolumevalue", 300, 160, 20, 24, 0xFFFFFFFFu);
    return m.page;
}

SlfPage controlPage() {
    PageMaker m = startPage("ControlOptions");
    m.box("sensitivityvalueframe", 300, 200, 240, 24, kBar);
    m.box("sensitivityvalue", 300, 200, 20, 24, 0xFFFFFFFFu);
    return m.page;
}

SlfPage choicePage(const char* name, const char* const (&choices)[3]) {
    PageMaker m = startPage(name);
    for (int i = 0; i < 3; ++i) {
        const float y = 120.0f + 40.0f * static_cast<float>(i);
        m.box(std::string(choices[i]) + "checkbox", 300, y, 24, 24, kBar);
    }
    m.box("check", 300, 120, 16, 16, 0xFF20E020u);
    return m.page;
}

SlfPage redefinePage() {
    static const char* const kActions[] = {"forward",     "backward",    "left",       "right",       "walk_shift",
                                           "crouch",      "cover",       "zoom",       "action",      "pickup",
                                           "throw_item",  "attack",      "reload",     "next_weapon", "previous_weapon",
                                           "weapon_1",    "weapon_2",    "weapon_3",   "dual_weapon", "holster_weapon",
                                           "bullet_time", "pistol_whip", "retort_kill"};
    PageMaker m = startPage("ControlRedefine");
    // Each row: the action's name ("<action>_text", the menu row, strings 330 on in the controls
    // table) and beside it the name of its key ("<action>"), which the screen fills in ("None"
    // until it does).
    for (size_t i = 0; i < sizeof kActions / sizeof kActions[0]; ++i) {
        const int32_t x = i < 12 ? 40 : 340;
        const int32_t y = 100 + 24 * static_cast<int32_t>(i % 12);
        const std::string label = std::string(kActions[i]) + "_text";
        m.text(
            {"ControlRedefine", label.c_str(), x, y, 150, 22, SAMPLE_REDEFINE_FIRST_LABEL + static_cast<uint32_t>(i)});
        m.text({"ControlRedefine", kActions[i], x + 155, y, 125, 22, SAMPLE_REDEFINE_NO_KEY});
    }
    return m.page;
}

}  // namespace

std::vector<PipScreen> sampleOptionScreens() {
    return {{"fe_profile", "Profile", {}, {}},
            {"fe_options", "Options", {}, {}},
            {"fe_audiooptions", "AudioOptions", {}, {}},
            {"fe_controloptions", "ControlOptions", {}, {}},
            {"fe_difficultyoptions", "DifficultyOptions", {}, {}},
            {"fe_performanceoptions", "PerformanceOptions", {}, {}},
            {"fe_controlredefine", "ControlRedefine", {}, {}}};
}

PipScreen sampleInGameProfileScreen() {
    return {"fe_profile", "Profile", {}, {}};
}

std::vector<std::pair<std::string, std::string>> sampleOptionPageFiles() {
    static const char* const kDifficulty[3] = {"easy", "medium", "hard"};
    static const char* const kPerformance[3] = {"low", "medium", "high"};
    return {
        {"Profile.slf", writeSlfPage(profilePage())},
        {"Options.slf", writeSlfPage(startPage("Options").page)},
        {"AudioOptions.slf", writeSlfPage(audioPage())},
        {"ControlOptions.slf", writeSlfPage(controlPage())},
        {"DifficultyOptions.slf", writeSlfPage(choicePage("DifficultyOptions", kDifficulty))},
        {"PerformanceOptions.slf", writeSlfPage(choicePage("PerformanceOptions", kPerformance))},
        {"ControlRedefine.slf", writeSlfPage(redefinePage())},
    };
}

}  // namespace tools
