/*
 * Turns page layout text into the objects and keyframe tracks of a PIP_PAGE. The INI parser drives
 * it: each section header first makes whatever the description before it gathered, then picks the
 * handler for its own lines, and the end of the text makes the last one. The callbacks share the
 * global g_slf, which slfRead() resets for each read, so one read must end before another starts.
 * Position, size, colour, kind and name carry over from one description to the next, so a keyframe
 * need only state what changes; flags, counts and commands start afresh. LayPage_create() wraps a
 * read with a new page record.
 */
#include "game/ui/lay_page_file.h"

#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/core/settings.h"
#include "game/ui/page_vocab.h"
#include "game/ui/pips.h"
#include "platform/ascii_case.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>

namespace {

// 1 / 255: a channel of 128 becomes about 0.502 and 255 becomes 1.
constexpr float kSlfColourScale = 0.003921569f;
constexpr uint32_t kSlfNameChars = 32;
constexpr uint32_t kSlfTextChars = 64;
// None of the LAY flags in lay_object.h uses this bit, and it must stay clear of them, because it
// travels to the object in the same flags word.
constexpr uint32_t kSlfYesFlag = 0x400;

// One object description as the keys fill it. The fields before viewId carry over to the
// next description; the rest are cleared after each object.
struct SlfDescription {
    float x, y, z;
    int32_t width, height;
    float colour[4];
    float keyTime;
    float zoom;
    char kind[kSlfNameChars];
    char name[kSlfTextChars];
    // The kind that was in force before a first-key header overwrote it with KEYFRAME_OBJECT;
    // slfCreateKind() puts it back.
    char savedKind[kSlfNameChars];
    // --- cleared after each object from here on
    uint32_t viewId;
    uint32_t flags;
    int32_t groups[SLF_INTEGER_GROUPS][SLF_GROUP_VALUES];
    float subOffset[2];
    uint32_t layer;
    char folder[kSlfTextChars];
    char file[kSlfTextChars];
    uint32_t stringId;
    uint32_t align;
    float scale[2];
    int32_t keyCount;
    // Read in two ways: slfKeyOf() hashes it into the key's event id, and slfMake() passes the
    // text as the camera name.
    char event[kSlfTextChars];
    uint32_t viewMode;
    float uv[4];
    char texts[3][kSlfTextChars];
    // Only slfKeyOf() hands this list on, so commands take effect only in a description that
    // becomes a key.
    SCRIPT_LIST* commands;
};

struct SlfReader {
    PIP_PAGE* page;
    PAGE_COMMANDS* arena;
    // Null while the lines of an unknown section are being skipped.
    INIFILE_LINE_HANDLER lineHandler;
    SlfDescription description;
    // The last MULT_SHAPES description; SUBSHAPE descriptions take their origin and draw order
    // from it.
    SlfDescription groupBase;
    // Set by a header that describes something to make, and cleared once slfFlushPending() has
    // made it, so nothing is made twice.
    bool pending;
    bool hasUv;
    bool full;        // the page holds all the objects it can
    bool toldColour;  // a colour out of range was named once for the file
};

SlfReader g_slf;

void slfCopy(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

// Zeroes everything from viewId to the end of the struct, so the place of a field in
// SlfDescription decides whether it carries over. The struct must stay plain data for the memset.
// The scales go back to 1 because the scale keys multiply into them.
void slfClearTail(SlfDescription& d) {
    const size_t offset = offsetof(SlfDescription, viewId);
    std::memset(reinterpret_cast<char*>(&d) + offset, 0, sizeof d - offset);
    d.scale[0] = d.scale[1] = 1.0f;
}

void slfDefaults(SlfDescription& d) {
    d = SlfDescription{};
    for (float& c : d.colour) c = 1.0f;
    d.zoom = 1.0f;
    d.scale[0] = d.scale[1] = 1.0f;
}

bool slfKindIs(const char* kind, const char* name) {
    return PLATFORM_equalsIgnoringCase(kind, name);
}

LayKey slfKeyOf(const SlfDescription& d) {
    LayKey key{};
    key.flags = d.flags;
    key.eventId = NAMEHASH_fromString(d.event);
    key.time = d.keyTime;
    key.width = d.width;
    key.height = d.height;
    key.x = d.x;
    key.y = d.y;
    key.z = d.z;
    std::memcpy(key.colour, d.colour, sizeof key.colour);
    key.zoom = d.zoom;
    key.commands = d.commands;
    return key;
}

LayObject* slfMake(const SlfDescription& d, const char* kind) {
    LayDescription out{};
    out.name = d.name;
    out.type = kind;
    out.folder = d.folder;
    out.file = d.file;
    out.flags = d.flags;
    out.x = d.x;
    out.y = d.y;
    out.z = d.z;
    out.width = d.width;
    out.height = d.height;
    std::memcpy(out.colour, d.colour, sizeof out.colour);
    out.layer = d.layer;
    out.keyCount = d.keyCount;
    out.stringId = d.stringId;
    out.scale[0] = d.scale[0];
    out.scale[1] = d.scale[1];
    out.align = d.align;
    out.zoom = d.zoom;
    out.viewKey = d.viewId == NAMEID("PIP") ? "PIP" : nullptr;
    out.viewMode = d.viewMode;
    out.camera = d.event;
    // LAY_create() ends the program on a full page, so the limit is tested here first and further
    // objects are dropped, with one message per read.
    if (g_slf.page->lay.count >= LAY_MAX_OBJECTS) {
        if (!g_slf.full) DEBUG_printf("[UI] %s: more than %u objects\n", g_slf.page->path, LAY_MAX_OBJECTS);
        g_slf.full = true;
        return nullptr;
    }
    LayObject* object = LAY_create(&g_slf.page->lay, out);
    // LayDescription has no time field, so key 0 gets its time here, after the track exists.
    if (object != nullptr && object->track != nullptr) object->track->keys[0].time = d.keyTime;
    if (object != nullptr && g_slf.hasUv) {
        if (auto* image = dynamic_cast<LayImage*>(object)) std::memcpy(image->uv, d.uv, sizeof image->uv);
    }
    return object;
}

void slfCreate(SlfDescription& d);

void slfCreateKind(SlfDescription& d) {
    const char* kind = d.kind;
    if (slfKindIs(kind, "MULT_SHAPES")) {
        // Only a copy taken now still holds the group's values when its sub-shapes are read,
        // because the shared description is overwritten by then.
        g_slf.groupBase = d;
        slfMake(d, "OBJECT");
    } else if (slfKindIs(kind, "PIP")) {
        LayObject* object = slfMake(d, "PIP");
        if (object != nullptr) {
            object->order = LAY_ORDER_BASE - 1;
            object->packColour(1.0f);
            // A view whose colour packs to 0xFFFFFFFF, such as the default white, gets all four
            // channels set to 0; a view with another colour keeps it. The packed word is then
            // marked for repacking, as the channels may have changed under it.
            if (object->packed == 0xFFFFFFFFu) {
                for (float& c : object->colour) c = 0.0f;
            }
            object->packed = LAY_REPACK;
        }
    } else if (slfKindIs(kind, "SUBTYPE")) {
        // a description only
    } else if (slfKindIs(kind, "SUBSHAPE")) {
        // Works on a copy, so the group's origin doesn't leak into the fields that carry over.
        // With the group at x 100 and an offset of 8, the shape lands at x 108.
        SlfDescription placed = d;
        placed.x = d.subOffset[0] + g_slf.groupBase.x;
        placed.y = d.subOffset[1] + g_slf.groupBase.y;
        // Set even when the four values are all zero, unlike for other kinds, so a sub-shape's
        // rectangle is always copied to its image.
        g_slf.hasUv = true;
        LayObject* object = slfMake(placed, "SUBSHAPE");
        if (object != nullptr) object->order = g_slf.groupBase.layer;
    } else if (slfKindIs(kind, "KEYFRAME")) {
        if (g_slf.page->lay.last != nullptr) g_slf.page->lay.last->addKey(slfKeyOf(d));
    } else if (slfKindIs(kind, "KEYFRAME_OBJECT")) {
        // Without this reset, a first key whose object can't be made, on a full page for instance,
        // would be added to the object before it, and so would the keys that follow.
        g_slf.page->lay.last = nullptr;
        slfCopy(d.kind, sizeof d.kind, d.savedKind);
        // Emptied before the nested slfCreate(), so a saved kind of KEYFRAME_OBJECT can't recurse
        // more than once.
        d.savedKind[0] = '\0';
        slfCreate(d);
        // The same description serves twice: it made the object and now also becomes the first key
        // added to its track.
        if (g_slf.page->lay.last != nullptr) g_slf.page->lay.last->addKey(slfKeyOf(d));
    } else {
        slfMake(d, kind);
    }
}

// Makes what the pending description describes, then clears its tail for the next one.
void slfCreate(SlfDescription& d) {
    if (slfKindIs(d.kind, "SUBSHAPE")) {
        slfCreateKind(d);
    } else {
        g_slf.hasUv = d.uv[0] != 0.0f || d.uv[1] != 0.0f || d.uv[2] != 0.0f || d.uv[3] != 0.0f;
        slfCreateKind(d);
    }
    g_slf.hasUv = false;
}

// Clears the tail even when nothing was pending, so flags or commands from a section that made
// nothing don't reach the next description.
void slfFlushPending() {
    if (g_slf.pending) slfCreate(g_slf.description);
    g_slf.pending = false;
    slfClearTail(g_slf.description);
}

void slfSetFlag(SlfDescription& d, uint32_t flag, const INIFILE_TOKENS* tokens) {
    if (INIFILE_getInt(0, tokens) != 0) {
        d.flags |= flag;
    } else {
        d.flags &= ~flag;
    }
}

void slfScreenLine(INIFILE_TOKENS* tokens) {
    switch (UI_findNameId(SLF_SCREEN_KEY_IDS, NAMEHASH_fromString(tokens->tokens[0]))) {
        case SLFSCREEN_DRAW_WORD0: g_slf.page->drawWords[0] = static_cast<uint32_t>(INIFILE_getInt(0, tokens)); break;
        case SLFSCREEN_DRAW_WORD1: g_slf.page->drawWords[1] = static_cast<uint32_t>(INIFILE_getInt(0, tokens)); break;
        case SLFSCREEN_STYLE: g_slf.page->style = static_cast<uint32_t>(INIFILE_getInt(0, tokens)); break;
        default: break;
    }
}

// A line that is no key: a script command of the key being described.
void slfCommandLine(INIFILE_TOKENS* tokens) {
    // Lines whose first word starts with "outcome" and that matched no key, whatever follows those
    // seven letters, are dropped and don't become commands.
    if (PLATFORM_equalsIgnoringCase(std::string_view(tokens->tokens[0]).substr(0, 7), "outcome")) return;
    if (g_slf.arena == nullptr) return;
    g_slf.description.commands = PAGECMD_add(g_slf.arena, g_slf.description.commands, tokens);
}

void slfObjectLine(INIFILE_TOKENS* tokens) {
    SlfDescription& d = g_slf.description;
    const int32_t key = UI_findNameId(SLF_OBJECT_KEY_IDS, NAMEHASH_fromString(tokens->tokens[0]));
    // A name missing from the key table isn't an error: the whole line is taken as a script
    // command, so a misspelt key ends up there too.
    if (key < 0) {
        slfCommandLine(tokens);
        return;
    }
    const char* text = INIFILE_getString(0, tokens);
    switch (key) {
        case SLFKEY_NAME: slfCopy(d.name, sizeof d.name, text); break;
        case SLFKEY_TYPE: slfCopy(d.kind, sizeof d.kind, text); break;
        case SLFKEY_X: d.x = INIFILE_getFloat(0, tokens); break;
        case SLFKEY_Y: d.y = INIFILE_getFloat(0, tokens); break;
        // Depth is stored with the opposite sign: 5 in the file becomes -5 here and in every later
        // description until another Z line.
        case SLFKEY_Z: d.z = -INIFILE_getFloat(0, tokens); break;
        case SLFKEY_WIDTH: d.width = INIFILE_getInt(0, tokens); break;
        case SLFKEY_HEIGHT: d.height = INIFILE_getInt(0, tokens); break;
        case SLFKEY_LAYER: d.layer = static_cast<uint32_t>(INIFILE_getInt(0, tokens)); break;
        case SLFKEY_COLOUR:
            for (int i = 0; i < 4; ++i) {
                // A channel is a byte: a value past one would reach the colour packing far out of range.
                const int32_t value = INIFILE_getInt(i, tokens);
                // Clamped before scaling: 300 is taken as 255 and gives 1, -4 is taken as 0. The
                // message appears for the first such value of a read only.
                const int32_t channel = value < 0 ? 0 : value > 255 ? 255 : value;
                if (channel != value && !g_slf.toldColour) {
                    DEBUG_printf("[UI] %s: colour value %d is outside 0-255 and is taken as %d\n", g_slf.page->path,
                                 value, channel);
                    g_slf.toldColour = true;
                }
                d.colour[i] = static_cast<float>(channel) * kSlfColourScale;
            }
            break;
        case SLFKEY_KEYTIME: d.keyTime = INIFILE_getFloat(0, tokens); break;
        case SLFKEY_ZOOM: d.zoom = INIFILE_getFloat(0, tokens); break;
        case SLFKEY_OUTCOME:
            if (text != nullptr && PLATFORM_equalsIgnoringCase(text, "PAUSE")) d.flags |= LAY_FREEZE;
            if (text != nullptr && PLATFORM_equalsIgnoringCase(text, "CLOSE")) d.flags |= LAY_CLOSE;
            break;
        case SLFKEY_HIDE: slfSetFlag(d, LAY_HIDE_AT_KEY, tokens); break;
        case SLFKEY_INTERPOLATE: slfSetFlag(d, LAY_INTERPOLATE, tokens); break;
        case SLFKEY_MIRROR_U: slfSetFlag(d, LAY_MIRROR_X, tokens); break;
        case SLFKEY_MIRROR_V: slfSetFlag(d, LAY_MIRROR_Y, tokens); break;
        case SLFKEY_WRAP: slfSetFlag(d, LAY_WRAP, tokens); break;
        case SLFKEY_STRING_ID: d.stringId = static_cast<uint32_t>(INIFILE_getInt(0, tokens)); break;
        case SLFKEY_ALIGN: d.align = static_cast<uint32_t>(INIFILE_getInt(0, tokens)); break;
        // Multiplies, so repeated lines add up: 0.5 twice gives 0.25, starting from the 1 that
        // slfClearTail() leaves.
        case SLFKEY_SCALE_X: d.scale[0] *= INIFILE_getFloat(0, tokens); break;
        case SLFKEY_SCALE_Y: d.scale[1] *= INIFILE_getFloat(0, tokens); break;
        case SLFKEY_UV:
            // Token 0 is the key itself, so value i needs i + 2 tokens. A line with two values
            // sets only the first two and leaves the others as they were.
            for (int i = 0; i < 4 && static_cast<uint32_t>(i + 1) < tokens->count; ++i) {
                d.uv[i] = INIFILE_getFloat(i, tokens);
            }
            break;
        case SLFKEY_NUMKEYS: d.keyCount = INIFILE_getInt(0, tokens); break;
        case SLFKEY_SUB_OFFSET:
            d.subOffset[0] = INIFILE_getFloat(0, tokens);
            d.subOffset[1] = INIFILE_getFloat(1, tokens);
            break;
        case SLFKEY_VIEW: d.viewId = NAMEHASH_fromString(text); break;
        case SLFKEY_FOLDER:
        case SLFKEY_PATH: slfCopy(d.folder, sizeof d.folder, text); break;
        case SLFKEY_FILE:
        case SLFKEY_TEXTURE: slfCopy(d.file, sizeof d.file, text); break;
        case SLFKEY_EVENT: slfCopy(d.event, sizeof d.event, text); break;
        case SLFKEY_VIEW_MODE: {
            const int32_t mode = UI_findNameId(SLF_VIEW_MODE_IDS, NAMEHASH_fromString(text));
            if (mode >= 0) d.viewMode = static_cast<uint32_t>(mode);
            break;
        }
        case SLFKEY_ACTIVE:
            if (text != nullptr && PLATFORM_equalsIgnoringCase(text, "Y")) d.flags |= kSlfYesFlag;
            break;
        case SLFKEY_TEXT1:
        case SLFKEY_TEXT2:
        // The subtraction needs the three text keys to be consecutive in the enum; the group keys
        // below rely on the same.
        case SLFKEY_TEXT3: slfCopy(d.texts[key - SLFKEY_TEXT1], sizeof d.texts[0], text); break;
        default:
            if (key >= static_cast<int32_t>(SLFKEY_GROUP0) && key <= static_cast<int32_t>(SLFKEY_GROUP_LAST)) {
                for (uint32_t i = 0; i < SLF_GROUP_VALUES; ++i) {
                    d.groups[key - SLFKEY_GROUP0][i] = INIFILE_getInt(static_cast<int>(i), tokens);
                }
            }
            break;
    }
}

void slfObjectSection(INIFILE_TOKENS* tokens) {
    SlfDescription& d = g_slf.description;
    g_slf.lineHandler = slfObjectLine;
    // A header with at most a name starts from full defaults, so nothing carries over from the
    // object before. Longer headers take no name from their tokens: the one already held stays
    // unless a name line replaces it.
    if (tokens->count < 3) {
        slfDefaults(d);
        if (tokens->count == 2) slfCopy(d.name, sizeof d.name, tokens->tokens[1]);
        slfCopy(d.kind, sizeof d.kind, "OBJECT");
        g_slf.pending = true;
        return;
    }
    char* const* t = tokens->tokens;
    uint32_t count = tokens->count;
    // Skips two tokens so that t[2] is the word after the timeline's own argument. With five
    // tokens, t[2] is the fifth and count becomes 3, which keeps t[3] from being read below.
    if (PLATFORM_equalsIgnoringCase(t[2], "TIMELINE") && count > 4) {
        t += 2;
        count -= 2;
    }
    if (PLATFORM_equalsIgnoringCase(t[2], "KEYFRAME")) {
        // Key number 1 of a header with at least five tokens also creates the object. Its values
        // start from a full 640 x 480 area with every colour channel 0, not from the previous
        // description; later keys do inherit.
        if (count > 4 && std::strcmp(t[3], "1") == 0) {
            slfCopy(d.savedKind, sizeof d.savedKind, d.kind);
            slfCopy(d.kind, sizeof d.kind, "KEYFRAME_OBJECT");
            d.x = d.y = d.z = 0.0f;
            d.width = 640;
            d.height = 480;
            for (float& c : d.colour) c = 0.0f;
            d.viewMode = 1;
        } else {
            slfCopy(d.kind, sizeof d.kind, t[2]);
            d.savedKind[0] = '\0';
        }
        g_slf.pending = true;
    } else if (PLATFORM_equalsIgnoringCase(t[2], "SUBTYPE")) {
        slfCopy(d.kind, sizeof d.kind, t[2]);
        g_slf.pending = true;
    } else if (PLATFORM_equalsIgnoringCase(t[2], "SHAPE")) {
        slfCopy(d.kind, sizeof d.kind, "SUBSHAPE");
        g_slf.pending = true;
    } else {
        // Nothing is made for such a header, and sub-shapes after it are placed from 0, 0. Its
        // lines are still read into the description, so the carried-over fields may change.
        g_slf.groupBase = SlfDescription{};
    }
}

void slfSection(INIFILE_TOKENS* tokens) {
    // Must come before anything touches the description, which still holds the previous section's
    // values.
    slfFlushPending();
    const char* type = tokens->tokens[0];
    if (PLATFORM_equalsIgnoringCase(type, "screen") || PLATFORM_equalsIgnoringCase(type, "timeline")) {
        g_slf.lineHandler = slfScreenLine;
    } else if (PLATFORM_equalsIgnoringCase(type, "object")) {
        slfObjectSection(tokens);
    } else {
        g_slf.lineHandler = nullptr;
    }
}

void slfLine(INIFILE_TOKENS* tokens) {
    if (g_slf.lineHandler != nullptr) g_slf.lineHandler(tokens);
}

// No header follows the last description, so it is made here.
void slfEnd(INIFILE_TOKENS*) {
    slfFlushPending();
}

}  // namespace

int32_t UI_controlScheme() {
    return SETTINGS_get()->keyboard;
}

namespace {

// Takes ownership of ini and deletes it after parsing. A null ini returns before anything is
// touched, so the page stays as it was.
void slfRead(PIP_PAGE* page, PAGE_COMMANDS* arena, BinifileClass* ini) {
    if (ini == nullptr) return;
    g_slf = SlfReader{};
    g_slf.page = page;
    g_slf.arena = arena;
    slfDefaults(g_slf.description);
    INIFILE_parse(ini, slfSection, slfLine, slfEnd);
    delete ini;
    g_slf.page = nullptr;
}

}  // namespace

void LayPage_load(PIP_PAGE* page, PAGE_COMMANDS* arena) {
    slfRead(page, arena, INIFILE_open(page->path, 0));
}

void LayPage_loadText(PIP_PAGE* page, const char* text, size_t size, PAGE_COMMANDS* arena) {
    slfRead(page, arena, INIFILE_openMemory(text, size));
}

PIP_PAGE* LayPage_create(const char* path, PAGE_COMMANDS* arena) {
    // A name cut to fit the record could open a different file, so the length is tested before
    // anything is allocated.
    if (std::strlen(path) >= PIP_NAME_CHARS) {
        DEBUG_printf("[UI] Page file name too long: %s\n", path);
        return nullptr;
    }
    auto* page = new (std::nothrow) PIP_PAGE{};
    if (page == nullptr) return nullptr;
    LayPage_init(&page->lay);
    // Written after LayPage_init() and before the load, so the folder is in place while objects
    // are being made.
    std::snprintf(page->lay.folder, sizeof page->lay.folder, "%s", PIPS_uiFolder());
    slfCopy(page->path, sizeof page->path, path);
    page->screenId = -1;
    page->timeScale = 1.0f;
    LayPage_load(page, arena);
    LayPage_hideButtons(page);
    return page;
}

// Word 0 hides pc_button0 to pc_button2; any other value hides button0 to button2 and their "text"
// partners. It runs after the load because it looks objects up by name, and skips names the page
// lacks. It only sets the hidden flag and never clears it.
void LayPage_hideButtons(PIP_PAGE* page) {
    char name[32];
    for (int i = 0; i < 3; ++i) {
        if (UI_controlScheme() == 0) {
            std::snprintf(name, sizeof name, "pc_button%d", i);
            if (LayObject* object = LayPage_findObjectByName(&page->lay, name)) object->flags |= LAY_HIDDEN;
        } else {
            for (const char* form : {"button%d", "button%dtext"}) {
                std::snprintf(name, sizeof name, form, i);
                if (LayObject* object = LayPage_findObjectByName(&page->lay, name)) object->flags |= LAY_HIDDEN;
            }
        }
    }
}
