// The words of the UI's page files: the keys of page layout files (.slf), their view-mode names,
// and the screen-type names of pip files with the name ids the front-end factory stores.
// The readers compare name ids only; the texts here are what our own files write.
#pragma once

#include "base/text/name_hash.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Roles of the keys of a page layout file's "screen" and "timeline" sections.
enum SlfScreenKey : uint32_t {
    SLFSCREEN_DRAW_WORD0,  // handed to every object draw
    SLFSCREEN_DRAW_WORD1,
    SLFSCREEN_STYLE,  // the page's own word
    SLFSCREEN_IGNORED_NAME,
    SLFSCREEN_IGNORED_LENGTH,
    SLFSCREEN_IGNORED_RATE,
    SLFSCREEN_KEY_COUNT,
};
inline constexpr const char* SLF_SCREEN_KEY_TEXTS[SLFSCREEN_KEY_COUNT] = {"drawarg0", "drawarg1", "style",
                                                                          "name",     "length",   "framerate"};

// Roles of the keys of an "object" section.
enum SlfObjectKey : uint32_t {
    SLFKEY_NAME,
    SLFKEY_TYPE,
    SLFKEY_X,
    SLFKEY_Y,
    SLFKEY_Z,
    SLFKEY_WIDTH,
    SLFKEY_HEIGHT,
    SLFKEY_LAYER,
    SLFKEY_COLOUR,
    SLFKEY_KEYTIME,
    SLFKEY_ZOOM,
    SLFKEY_OUTCOME,
    SLFKEY_HIDE,
    SLFKEY_INTERPOLATE,
    SLFKEY_MIRROR_U,
    SLFKEY_MIRROR_V,
    SLFKEY_WRAP,
    SLFKEY_STRING_ID,
    SLFKEY_ALIGN,
    SLFKEY_SCALE_X,
    SLFKEY_SCALE_Y,
    SLFKEY_UV,
    SLFKEY_NUMKEYS,
    SLFKEY_SUB_OFFSET,
    SLFKEY_VIEW,
    SLFKEY_FOLDER,
    SLFKEY_PATH,  // the folder's synonym
    SLFKEY_FILE,
    SLFKEY_TEXTURE,  // the file's synonym
    SLFKEY_EVENT,
    SLFKEY_VIEW_MODE,
    SLFKEY_ACTIVE,
    SLFKEY_TEXT1,
    SLFKEY_TEXT2,
    SLFKEY_TEXT3,
    SLFKEY_GROUP0,  // twelve integer groups follow
    SLFKEY_GROUP_LAST = SLFKEY_GROUP0 + 11,
    SLFKEY_IGNORED0,  // seven keys accepted and ignored
    SLFKEY_IGNORED_LAST = SLFKEY_IGNORED0 + 6,
    SLFKEY_COUNT,
};
static_assert(SLFKEY_COUNT == 54);
inline constexpr const char* SLF_OBJECT_KEY_TEXTS[SLFKEY_COUNT] = {
    "name",    "type",    "x",       "y",        "z",           "width",     "height",  "layer",  "colour",
    "keytime", "zoom",    "outcome", "hide",     "interpolate", "mirroru",   "mirrorv", "wrap",   "stringid",
    "align",   "scalex",  "scaley",  "uv",       "numkeys",     "suboffset", "view",    "folder", "path",
    "file",    "texture", "event",   "viewmode", "active",      "text1",     "text2",   "text3",  "group0",
    "group1",  "group2",  "group3",  "group4",   "group5",      "group6",    "group7",  "group8", "group9",
    "group10", "group11", "comment", "author",   "created",     "modified",  "editor",  "guid",   "tool"};
inline constexpr uint32_t SLF_INTEGER_GROUPS = SLFKEY_GROUP_LAST - SLFKEY_GROUP0 + 1;
inline constexpr uint32_t SLF_GROUP_VALUES = 4;

// View modes of a picture-in-picture object, values 0 to 3.
inline constexpr const char* SLF_VIEW_MODE_TEXTS[4] = {"none", "full", "letterbox", "overlay"};

// Screen ids of the front-end factory and the screen-type names of pip files that give them.
enum FrontendScreenId : int32_t {
    FRONTEND_SCREEN_NONE = -1,
    FRONTEND_SCREEN_LEGAL = 0,
    FRONTEND_SCREEN_LANGUAGE,
    FRONTEND_SCREEN_MAIN,
    FRONTEND_SCREEN_LEVEL_SELECT,
    FRONTEND_SCREEN_PROFILE,
    FRONTEND_SCREEN_OPTIONS,
    FRONTEND_SCREEN_AUDIO_OPTIONS,
    FRONTEND_SCREEN_CONTROL_OPTIONS,
    FRONTEND_SCREEN_DIFFICULTY_OPTIONS,
    FRONTEND_SCREEN_PERFORMANCE_OPTIONS,
    FRONTEND_SCREEN_CONTROL_REDEFINE,
    FRONTEND_SCREEN_LEVEL_SELECT_PLAIN,
    FRONTEND_SCREEN_HUD,
    FRONTEND_SCREEN_PAUSE,
    FRONTEND_SCREEN_CLOSE,
    FRONTEND_SCREEN_CALLBACK,
    FRONTEND_SCREEN_COUNT,
};
inline constexpr const char* FRONTEND_SCREEN_TYPE_TEXTS[FRONTEND_SCREEN_COUNT] = {"fe_bootup",
                                                                                  "fe_language",
                                                                                  "fe_mainmenu",
                                                                                  "fe_levelselect",
                                                                                  "fe_profile",
                                                                                  "fe_options",
                                                                                  "fe_audiooptions",
                                                                                  "fe_controloptions",
                                                                                  "fe_difficultyoptions",
                                                                                  "fe_performanceoptions",
                                                                                  "fe_controlredefine",
                                                                                  "fe_debuglevelselect",
                                                                                  "hud",
                                                                                  "pause",
                                                                                  "testscreen",
                                                                                  "pip"};
inline constexpr uint32_t FRONTEND_SCREEN_TYPE_IDS[FRONTEND_SCREEN_COUNT] = {
    0x342CD545u, 0x4D3E6AF2u, 0x661BFA68u, 0xB43645F0u, 0x814CFF01u, 0xD8CD7916u, 0x4E30DB3Eu, 0xD72E8AEEu,
    0x12D72C82u, 0x8637FDCDu, 0xEFF3E041u, 0x3A071F35u, 0xFC3A1942u, 0x83DFAF9Eu, 0x2C0DD563u, 0x618B4C34u};

constexpr bool frontendScreenTextsMatch() {
    for (size_t i = 0; i < FRONTEND_SCREEN_COUNT; ++i) {
        if (NAMEID(FRONTEND_SCREEN_TYPE_TEXTS[i]) != FRONTEND_SCREEN_TYPE_IDS[i]) return false;
    }
    return true;
}
static_assert(frontendScreenTextsMatch(), "a screen-type name does not give its stored id");

// The name ids of a table of texts, made at compile time.
template <size_t N>
constexpr std::array<uint32_t, N> UI_nameIdsOf(const char* const (&texts)[N]) {
    std::array<uint32_t, N> ids{};
    for (size_t i = 0; i < N; ++i) ids[i] = NAMEID(texts[i]);
    return ids;
}
inline constexpr auto SLF_SCREEN_KEY_IDS = UI_nameIdsOf(SLF_SCREEN_KEY_TEXTS);
inline constexpr auto SLF_OBJECT_KEY_IDS = UI_nameIdsOf(SLF_OBJECT_KEY_TEXTS);
inline constexpr auto SLF_VIEW_MODE_IDS = UI_nameIdsOf(SLF_VIEW_MODE_TEXTS);

// The index of a name id in a table of ids, or -1.
template <size_t N>
constexpr int32_t UI_findNameId(const std::array<uint32_t, N>& ids, uint32_t id) {
    for (size_t i = 0; i < N; ++i) {
        if (ids[i] == id) return static_cast<int32_t>(i);
    }
    return -1;
}
