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
    // A menu row: white until the menu colours it.
    void row(const std::string& name, float x, float y, int32_t width = 200) {
        box(name, x, y, width, 24, 0xFFFFFFFFu);
    }
};

constexpr uint32_t kBackground = 0xFF181818u;
constexpr uint32_t kBar = 0xFF808080u;

PageMaker startPage(const char* name) {
    PageMaker maker;
    maker.box("background", 0, 0, 640, 480, kBackground);
    for (size_t i = 0; i < SAMPLE_OPTION_UI_BOX_COUNT; ++i) {
        const SampleUiBox& b = SAMPLE_OPTION_UI_BOXES[i];
        if (std::strcmp(b.page, name) != 0 || std::strcmp(b.object, "title") != 0) continue;
        maker.box(b.object, static_cast<float>(b.x), static_cast<float>(b.y), b.width, b.height, b.argb);
    }
    return maker;
}

SlfPage profilePage() {
    PageMaker m = startPage("Profile");
    for (int i = 0; i < 3; ++i) {
        const float x = 40.0f + 200.0f * static_cast<float>(i);
        const std::string n = std::to_string(i + 1);
        m.row("profiledim" + n, x, 120, 160);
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
    m.row("pc_button1", 40, 420);
    return m.page;
}

PageMaker menuPage(const char* name, const std::vector<std::string>& rows) {
    PageMaker m = startPage(name);
    float y = 120.0f;
    for (const std::string& row : rows) {
        m.row(row, 60, y);
        y += 40.0f;
    }
    m.row("pc_button1", 60, 420);
    return m;
}

SlfPage audioPage() {
    PageMaker m = startPage("AudioOptions");
    m.row("musicvolume", 60, 120);
    m.box("musicvolumeframe", 300, 120, 240, 24, kBar);
    m.box("musicvolumevalue", 300, 120, 20, 24, 0xFFFFFFFFu);
    m.row("sfxvolume", 60, 160);
    m.box("sfxvolumeframe", 300, 160, 240, 24, kBar);
    m.box("sfxvolumevalue", 300, 160, 20, 24, 0xFFFFFFFFu);
    m.row("pc_button1", 60, 420);
    return m.page;
}

SlfPage controlPage() {
    PageMaker m = startPage("ControlOptions");
    m.row("inverty", 60, 120);
    m.row("redefinekeys", 60, 160);
    m.row("sensitivity", 60, 200);
    m.box("sensitivityvalueframe", 300, 200, 240, 24, kBar);
    m.box("sensitivityvalue", 300, 200, 20, 24, 0xFFFFFFFFu);
    m.row("pc_button1", 60, 420);
    return m.page;
}

SlfPage choicePage(const char* name, const char* const (&choices)[3]) {
    PageMaker m = startPage(name);
    for (int i = 0; i < 3; ++i) {
        const float y = 120.0f + 40.0f * static_cast<float>(i);
        m.row(choices[i], 60, y);
        m.box(std::string(choices[i]) + "checkbox", 300, y, 24, 24, kBar);
    }
    m.box("check", 300, 120, 16, 16, 0xFF20E020u);
    m.row("pc_button1", 60, 420);
    return m.page;
}

SlfPage redefinePage() {
    static const char* const kLabels[] = {
        "forward_text",     "backward_text",    "left_text",       "right_text",       "walk_shift_text",
        "crouch_text",      "cover_text",       "zoom_text",       "action_text",      "pickup_text",
        "throw_item_text",  "attack_text",      "reload_text",     "next_weapon_text", "previous_weapon_text",
        "weapon_1_text",    "weapon_2_text",    "weapon_3_text",   "dual_weapon_text", "holster_weapon_text",
        "bullet_time_text", "pistol_whip_text", "retort_kill_text"};
    PageMaker m = startPage("ControlRedefine");
    for (size_t i = 0; i < sizeof kLabels / sizeof kLabels[0]; ++i) {
        const float x = i < 12 ? 40.0f : 340.0f;
        const float y = 100.0f + 24.0f * static_cast<float>(i % 12);
        m.row(kLabels[i], x, y, 260);
    }
    m.row("restore", 40, 420);
    m.row("pc_button1", 340, 420);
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
        {"Options.slf",
         writeSlfPage(
             menuPage("Options", {"audiooptions", "controloptions", "difficultyoptions", "performanceoptions"}).page)},
        {"AudioOptions.slf", writeSlfPage(audioPage())},
        {"ControlOptions.slf", writeSlfPage(controlPage())},
        {"DifficultyOptions.slf", writeSlfPage(choicePage("DifficultyOptions", kDifficulty))},
        {"PerformanceOptions.slf", writeSlfPage(choicePage("PerformanceOptions", kPerformance))},
        {"ControlRedefine.slf", writeSlfPage(redefinePage())},
    };
}

}  // namespace tools
