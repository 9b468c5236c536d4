#include "lib/ui_page_writer.h"

#include "lib/sample_option_pages.h"

#include "game/ui/page_vocab.h"
#include "lib/ini_text_writer.h"

namespace tools {

namespace {

std::string slfKey(SlfObjectKey key) {
    return SLF_OBJECT_KEY_TEXTS[key];
}

std::vector<std::string> colourValues(const int32_t (&colour)[4]) {
    return {iniNumber(colour[0]), iniNumber(colour[1]), iniNumber(colour[2]), iniNumber(colour[3])};
}

void writeKey(IniTextWriter& ini, const std::string& name, const SlfKey& key) {
    ini.raw("[object " + iniToken(name) + " KEYFRAME]");
    ini.line(slfKey(SLFKEY_KEYTIME), {iniNumber(key.time)});
    ini.line(slfKey(SLFKEY_X), {iniNumber(key.x)});
    ini.line(slfKey(SLFKEY_Y), {iniNumber(key.y)});
    ini.line(slfKey(SLFKEY_WIDTH), {iniNumber(key.width)});
    ini.line(slfKey(SLFKEY_HEIGHT), {iniNumber(key.height)});
    ini.line(slfKey(SLFKEY_COLOUR), colourValues(key.colour));
    if (key.hide) ini.line(slfKey(SLFKEY_HIDE), {"1"});
    if (key.interpolate) ini.line(slfKey(SLFKEY_INTERPOLATE), {"1"});
    if (!key.outcome.empty()) ini.line(slfKey(SLFKEY_OUTCOME), {key.outcome});
    for (const std::string& command : key.commands) ini.raw(command);
}

}  // namespace

std::string writePipFile(const PipFile& file) {
    IniTextWriter ini;
    ini.section("frontend");
    const int32_t count = file.numLayFiles >= 0 ? file.numLayFiles : static_cast<int32_t>(file.screens.size());
    ini.line("numlayfiles", {iniNumber(count)});
    if (!file.start.empty()) ini.line("start", {iniToken(file.start)});
    for (const PipScreen& screen : file.screens) {
        ini.blankLine();
        ini.raw(screen.type.empty() ? std::string("[screen]") : "[screen " + iniToken(screen.type) + "]");
        if (!screen.layFile.empty()) ini.line("layfilename", {iniToken(screen.layFile)});
        for (const PipSlider& slider : screen.sliders) {
            ini.line("widget",
                     {"menu", iniToken(slider.name), "slider", iniNumber(slider.values[0]), iniNumber(slider.values[1]),
                      iniNumber(slider.values[2]), iniToken(slider.names[0]), iniToken(slider.names[1])});
        }
        for (const std::string& line : screen.rawLines) ini.raw(line);
    }
    return ini.text();
}

std::string writeSlfPage(const SlfPage& page) {
    IniTextWriter ini;
    ini.section("screen");
    ini.line(SLF_SCREEN_KEY_TEXTS[SLFSCREEN_DRAW_WORD0], {iniNumber(page.drawWords[0])});
    ini.line(SLF_SCREEN_KEY_TEXTS[SLFSCREEN_DRAW_WORD1], {iniNumber(page.drawWords[1])});
    ini.line(SLF_SCREEN_KEY_TEXTS[SLFSCREEN_STYLE], {iniNumber(page.style)});
    for (const SlfObject& object : page.objects) {
        ini.blankLine();
        const bool sub = object.type == "SUBSHAPE";
        ini.raw(sub ? "[object " + iniToken(object.name) + " SHAPE]" : "[object " + iniToken(object.name) + "]");
        ini.line(slfKey(SLFKEY_NAME), {iniToken(object.name)});
        if (!sub) ini.line(slfKey(SLFKEY_TYPE), {iniToken(object.type)});
        ini.line(slfKey(SLFKEY_X), {iniNumber(object.x)});
        ini.line(slfKey(SLFKEY_Y), {iniNumber(object.y)});
        if (object.z != 0.0f) ini.line(slfKey(SLFKEY_Z), {iniNumber(-object.z)});
        ini.line(slfKey(SLFKEY_WIDTH), {iniNumber(object.width)});
        ini.line(slfKey(SLFKEY_HEIGHT), {iniNumber(object.height)});
        ini.line(slfKey(SLFKEY_LAYER), {iniNumber(object.layer)});
        ini.line(slfKey(SLFKEY_COLOUR), colourValues(object.colour));
        if (!object.folder.empty()) ini.line(slfKey(SLFKEY_FOLDER), {iniToken(object.folder)});
        if (!object.file.empty()) ini.line(slfKey(SLFKEY_FILE), {iniToken(object.file)});
        if (object.stringId != 0)
            ini.line(slfKey(SLFKEY_STRING_ID), {iniNumber(static_cast<int32_t>(object.stringId))});
        if (object.align != 0) ini.line(slfKey(SLFKEY_ALIGN), {iniNumber(static_cast<int32_t>(object.align))});
        if (sub) ini.line(slfKey(SLFKEY_SUB_OFFSET), {iniNumber(object.subOffset[0]), iniNumber(object.subOffset[1])});
        if (object.uv[0] != 0.0f || object.uv[1] != 0.0f || object.uv[2] != 0.0f || object.uv[3] != 0.0f) {
            ini.line(slfKey(SLFKEY_UV), {iniNumber(object.uv[0]), iniNumber(object.uv[1]), iniNumber(object.uv[2]),
                                         iniNumber(object.uv[3])});
        }
        if (!object.view.empty()) ini.line(slfKey(SLFKEY_VIEW), {iniToken(object.view)});
        if (!object.event.empty()) ini.line(slfKey(SLFKEY_EVENT), {iniToken(object.event)});
        if (!object.keys.empty()) {
            ini.line(slfKey(SLFKEY_NUMKEYS), {iniNumber(static_cast<int32_t>(object.keys.size()))});
        }
        for (const SlfKey& key : object.keys) writeKey(ini, object.name, key);
    }
    return ini.text();
}

// The boxes: a textured box shows its picture's colour, a flat one the object's colour.
const SampleUiBox SAMPLE_UI_BOXES[] = {
    // The splash: the first legal page (two halves), then the logo on its background.
    {"Orbelle", "leg1", 0, 0, 640, 240, 0xFF602030u},
    {"Orbelle", "leg2", 0, 240, 640, 240, 0xFF306020u},
    {"Orbelle", "background", 0, 0, 640, 480, 0xFF203060u},
    {"Orbelle", "logo", 160, 140, 320, 200, 0xFFE08020u},
    // The main menu's frame lets the background level show around it.
    {"Main", "background", 200, 140, 240, 260, 0xC0203060u},
    // The text language (its three languages are texts).
    {"Language", "background", 0, 0, 640, 480, 0xFF302818u},
    // The level select: the carousel's arrows and the pictures of the level table's rows the
    // sample tree holds (boxes the carousel places and scales); the start and back rows are texts.
    {"LevelSelect", "background", 0, 0, 640, 480, 0xFF182818u},
    {"LevelSelect", "arrowleft", 40, 220, 40, 40, 0xFFFFFFFFu},
    {"LevelSelect", "arrowright", 560, 220, 40, 40, 0xFFFFFFFFu},
    {"LevelSelect", "m02", 256, 196, 128, 96, 0xFF40A0C0u},
    {"LevelSelect", "m19", 256, 196, 128, 96, 0xFFC08040u},
    {"LevelSelect", "m01", 256, 196, 128, 96, 0xFF60B060u},
    {"HUD", "healthframe", 16, 426, 208, 32, 0xFF303030u},
    {"HUD", "health", 20, 430, 200, 24, 0xFFDE0000u},
    // The slow-motion bar ("killrack") over the health bar: empty until kills fill it.
    {"HUD", "killrack", 20, 404, 200, 16, 0xFFF86408u},
    {"HUD", "clipsframe", 536, 426, 88, 32, 0xFF303030u},
    // The reload effect: an amber bar over the rounds' frame while the gun reloads.
    {"HUD", "dual", 536, 412, 88, 10, 0xFFF0B020u},
    // The held item (the grenades beside the guns): its frame and picture left of the rounds'
    // frame; its count is a text over the frame's right part.
    {"HUD", "projectile", 440, 426, 88, 32, 0xFF303030u},
    {"HUD", "projectiletext", 444, 430, 24, 24, 0xFF608040u},
    // The meter group of a marked NPC (hidden until a script marks one): its frame, its health
    // bar, and over the frame's lower half the label with the marker's text.
    {"HUD", "healthframenpc", 216, 4, 208, 44, 0xFF303030u},
    {"HUD", "healthnpc", 220, 8, 200, 8, 0xFF20B020u},
    // The WUMO move's page: cinema bars over the move's own view.
    {"WUMO", "bartop", 0, 0, 640, 56, 0xFF000000u},
    {"WUMO", "barbottom", 0, 424, 640, 56, 0xFF000000u},
    // The pause page dims the level and frames its title, the level's texts and its entries.
    {"PAUSE", "dim", 0, 0, 640, 480, 0x80000000u},
    {"PAUSE", "panel", 200, 140, 240, 264, 0xC0203060u},
};
const size_t SAMPLE_UI_BOX_COUNT = sizeof SAMPLE_UI_BOXES / sizeof SAMPLE_UI_BOXES[0];
const SampleUiText SAMPLE_UI_TEXTS[] = {
    {"Main", "resumegame", 220, 150, 200, 30, 150},
    {"Main", "savegame", 220, 200, 200, 30, 151},
    {"Main", "levelselect", 220, 250, 200, 30, 152},
    {"Main", "options", 220, 300, 200, 30, 153},
    {"Main", "quit", 220, 350, 200, 30, 154},
    {"Language", "english", 220, 160, 200, 30, 155},
    {"Language", "french", 220, 210, 200, 30, 156},
    {"Language", "spanish", 220, 260, 200, 30, 157},
    // The level's name over the carousel, the chosen level's label under it (both set by the
    // screen from the level table), start and back.
    {"LevelSelect", "levelname", 40, 30, 560, 30, 22},
    {"LevelSelect", "leveldate", 40, 64, 560, 26, 23},
    {"LevelSelect", "leveltext", 220, 320, 200, 30, 23},
    {"LevelSelect", "level", 220, 380, 200, 30, 158},
    {"LevelSelect", "pc_button1", 40, 420, 200, 30, 159},
    // The level row's three texts (the screen sets them from the level table, and hides them for a
    // level the table does not hold: they have no bands, which would show empty), then the entries
    // in the pause menu's order: resume, profiles, restart, options, leave.
    {"PAUSE", "title", 220, 150, 200, 24, 175},
    {"PAUSE", "levelname", 220, 176, 200, 22, 22, false},
    {"PAUSE", "leveldate", 220, 199, 200, 22, 23, false},
    {"PAUSE", "levelnum", 220, 222, 200, 22, 23, false},
    {"PAUSE", "resumegame", 220, 250, 200, 24, 160},
    {"PAUSE", "savegame", 220, 280, 200, 24, 151},
    {"PAUSE", "restartgame", 220, 310, 200, 24, 176},
    {"PAUSE", "options", 220, 340, 200, 24, 153},
    {"PAUSE", "quit", 220, 370, 200, 24, 161},
};
const size_t SAMPLE_UI_TEXT_COUNT = sizeof SAMPLE_UI_TEXTS / sizeof SAMPLE_UI_TEXTS[0];

void sampleTextObjects(const SampleUiText& text, int32_t layer, std::vector<SlfObject>* objects) {
    SlfObject band;
    band.name = std::string(text.object) + "_band";
    band.type = "SHAPE";
    band.x = static_cast<float>(text.x);
    band.y = static_cast<float>(text.y);
    band.width = text.width;
    band.height = text.height;
    band.layer = layer;
    band.colour[0] = static_cast<int32_t>((SAMPLE_UI_ROW_BAND >> 16) & 0xFF);
    band.colour[1] = static_cast<int32_t>((SAMPLE_UI_ROW_BAND >> 8) & 0xFF);
    band.colour[2] = static_cast<int32_t>(SAMPLE_UI_ROW_BAND & 0xFF);
    band.colour[3] = static_cast<int32_t>(SAMPLE_UI_ROW_BAND >> 24);
    if (text.band) objects->push_back(band);
    // The words stand in the middle of the band; the text's box is the band's, so that the mouse
    // finds the item anywhere on its band.
    SlfObject words = band;
    words.name = text.object;
    words.type = "TEXT_EX";
    words.layer = layer + 1;
    words.folder = "\\FONTS";
    words.file = "impact.wff";
    words.stringId = text.stringId;
    words.align = 2 | 16;  // centred across and down the box
    for (int32_t& c : words.colour) c = 255;
    objects->push_back(words);
}

const SampleUiBox SAMPLE_HUD_CLIPS = {"HUD", "clips", 544, 430, 72, 24, 0xFFFFFFFFu};
const SampleUiBox SAMPLE_HUD_ITEM_COUNT = {"HUD", "projectiles", 472, 430, 52, 24, 0xFFFFFFFFu};
const SampleUiBox SAMPLE_HUD_MARKER = {"HUD", "healthnamenpc", 220, 20, 200, 24, 0xFFFFFFFFu};

namespace {

// Pictures of the sample boxes, by object name ("UI\textures\<name>"); the others are flat. The
// health and slow-motion bars' pictures are white: the HUD colours them. The marked NPC's bar
// is a picture of its own green: a flat box is drawn whole whatever its fill, and the bar would
// show him unhurt to his death.
bool sampleTextured(const std::string& object) {
    return object == "logo" || object == "health" || object == "killrack" || object == "healthnpc" ||
           object == "leg1" || object == "leg2";
}

// An object of the page where the box lies.
SlfObject sampleObject(const SampleUiBox& box, const char* type, int32_t layer) {
    SlfObject object;
    object.name = box.object;
    object.type = type;
    object.x = static_cast<float>(box.x);
    object.y = static_cast<float>(box.y);
    object.width = box.width;
    object.height = box.height;
    object.layer = layer;
    return object;
}

SlfPage samplePage(const char* page) {
    SlfPage slf;
    int32_t layer = 0;
    for (size_t i = 0; i < SAMPLE_UI_BOX_COUNT; ++i) {
        const SampleUiBox& box = SAMPLE_UI_BOXES[i];
        if (std::string(box.page) != page) continue;
        SlfObject object = sampleObject(box, "SHAPE", layer++);
        if (sampleTextured(box.object)) {
            object.folder = "\\textures";
            object.file = box.object;
        } else {
            object.colour[0] = static_cast<int32_t>((box.argb >> 16) & 0xFF);
            object.colour[1] = static_cast<int32_t>((box.argb >> 8) & 0xFF);
            object.colour[2] = static_cast<int32_t>(box.argb & 0xFF);
            object.colour[3] = static_cast<int32_t>(box.argb >> 24);
        }
        slf.objects.push_back(object);
    }
    // The level select's carousel draws its pictures on layers 150 to 200: its background lies
    // below them.
    if (std::string(page) == "LevelSelect" && !slf.objects.empty()) slf.objects[0].layer = -100;
    for (size_t i = 0; i < SAMPLE_UI_TEXT_COUNT; ++i) {
        if (std::string(SAMPLE_UI_TEXTS[i].page) != page) continue;
        sampleTextObjects(SAMPLE_UI_TEXTS[i], layer, &slf.objects);
        layer += 2;
    }
    if (std::string(page) == "HUD") {
        // The ammunition count over its frame, in the UI font.
        SlfObject clips = sampleObject(SAMPLE_HUD_CLIPS, "TEXT_EX", layer++);
        clips.folder = "\\FONTS";
        clips.file = "impact.wff";
        clips.stringId = SAMPLE_HUD_CLIPS_STRING;
        slf.objects.push_back(clips);
        // The held item's count beside its picture, printed like the rounds.
        SlfObject item = sampleObject(SAMPLE_HUD_ITEM_COUNT, "TEXT_EX", layer++);
        item.folder = "\\FONTS";
        item.file = "impact.wff";
        item.stringId = SAMPLE_HUD_CLIPS_STRING;
        slf.objects.push_back(item);
        // The marked NPC's label: the marker's text, or a number by the count's string.
        SlfObject marker = sampleObject(SAMPLE_HUD_MARKER, "TEXT_EX", layer++);
        marker.folder = "\\FONTS";
        marker.file = "impact.wff";
        marker.stringId = SAMPLE_HUD_CLIPS_STRING;
        slf.objects.push_back(marker);
    }
    return slf;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> sampleUiFiles() {
    PipFile frontEnd;
    frontEnd.start = "Orbelle";
    frontEnd.screens = {{"fe_bootup", "Orbelle", {}, {}},
                        {"fe_mainmenu", "Main", {}, {}},
                        {"fe_levelselect", "LevelSelect", {}, {}},
                        {"fe_language", "Language", {}, {}}};
    for (const PipScreen& screen : sampleOptionScreens()) frontEnd.screens.push_back(screen);
    PipFile inGame;
    inGame.start = "HUD";
    inGame.screens = {{"hud", "HUD", {}, {}}, {"pause", "PAUSE", {}, {}}, {"", "WUMO", {}, {}}};
    inGame.screens.push_back(sampleInGameProfileScreen());
    // The pause page's options row opens the same option pages as the main menu's.
    for (const PipScreen& screen : sampleOptionScreens()) {
        if (screen.layFile != "Profile") inGame.screens.push_back(screen);
    }
    std::vector<std::pair<std::string, std::string>> files = {{"ui.INI", writePipFile(frontEnd)},
                                                              {"ui_InGame.ini", writePipFile(inGame)}};
    for (const char* page : {"Orbelle", "Main", "LevelSelect", "Language", "HUD", "PAUSE", "WUMO"}) {
        files.emplace_back(std::string(page) + ".slf", writeSlfPage(samplePage(page)));
    }
    for (auto& file : sampleOptionPageFiles()) files.push_back(std::move(file));
    return files;
}

}  // namespace tools
