/*
 * Parses the INI text of a pip into a file-wide scratch and hands the result to a PIP. Each
 * section line picks the handler that receives the lines after it, and each "screen" section moves
 * the scratch on to its next record. When the text ends, the first numlayfiles records are copied
 * to the pip, which takes over their widgets, and the widgets of the others are freed. The page
 * query runs the same parse but keeps nothing. Because the scratch is shared, one read must end
 * before another begins.
 */
#include "game/ui/pip_file.h"

#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/core/startup_tables.h"
#include "game/ui/pips.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// These values are compared with the index STARTUP_findName returns for
// STARTUP_SCREEN_SCRIPT_KEYS, so their order has to follow that table.
enum PipFileKey : int32_t { kPipLayFileName, kPipNumLayFiles, kPipStart, kPipFrontend, kPipScreen, kPipWidget };
constexpr int32_t kPipWidgetClassMenu = 1;
constexpr int32_t kPipWidgetSlider = 6;

// The parse state of the file being read: one at a time.
struct PipFileScratch {
    const char* path;
    uint32_t count;
    uint32_t startPage;
    int32_t cursor;  // the record being filled; -1 before the first
    bool warned;
    // Null until the first known section, so lines ahead of it are dropped by pipLine.
    INIFILE_LINE_HANDLER lineHandler;
    PIP_SCREEN_RECORD records[PIP_MAX_SCREENS];
};

// Owns the widgets its records count, from the line that makes them until a pip takes them or
// pipFreeWidgets runs.
PipFileScratch g_pipFile;

int32_t pipKeyOf(const char* token) {
    return STARTUP_findName(STARTUP_SCREEN_SCRIPT_KEYS, NAMEHASH_fromString(token));
}

// Null before the first screen section and for screens past the limit, which is how the lines of a
// surplus screen get ignored.
PIP_SCREEN_RECORD* pipRecord() {
    if (g_pipFile.cursor < 0 || g_pipFile.cursor >= static_cast<int32_t>(PIP_MAX_SCREENS)) return nullptr;
    return &g_pipFile.records[g_pipFile.cursor];
}

void pipFrontendLine(INIFILE_TOKENS* tokens) {
    switch (pipKeyOf(tokens->tokens[0])) {
        case kPipNumLayFiles: {
            const int32_t count = INIFILE_getInt(0, tokens);
            if (count < 0 || count > static_cast<int32_t>(PIP_MAX_SCREENS)) {
                DEBUG_printf("[UI] %s: numlayfiles %d is beyond %u screens\n", g_pipFile.path, count, PIP_MAX_SCREENS);
            }
            // Negatives are caught before the cast: -1 as unsigned would be huge and come out of
            // the min as PIP_MAX_SCREENS instead of 0.
            g_pipFile.count = count < 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(count), PIP_MAX_SCREENS);
            break;
        }
        case kPipStart: g_pipFile.startPage = NAMEHASH_fromString(INIFILE_getString(0, tokens)); break;
        default: break;
    }
}

void pipScreenLine(INIFILE_TOKENS* tokens) {
    PIP_SCREEN_RECORD* record = pipRecord();
    if (record == nullptr) return;
    switch (pipKeyOf(tokens->tokens[0])) {
        case kPipLayFileName: {
            const char* name = INIFILE_getString(0, tokens);
            if (name == nullptr) break;
            // An overlong name is refused whole, since a shortened one would point to another
            // layout file and hash to another page id.
            if (std::strlen(name) >= PIP_NAME_CHARS) {
                DEBUG_printf("[UI] %s: layout file name too long: %s\n", g_pipFile.path, name);
                break;
            }
            std::snprintf(record->layFile, sizeof record->layFile, "%s", name);
            break;
        }
        case kPipWidget: {
            if (record->widgetCount >= PIP_MAX_WIDGETS) {
                DEBUG_printf("[UI] %s: more than %u widgets on a screen\n", g_pipFile.path, PIP_MAX_WIDGETS);
                break;
            }
            // The count moves only when a widget was made, so an unsupported widget line leaves no
            // null entry in the array.
            if (PIP_WIDGET* widget = PIPS_makeWidget(tokens)) record->widgets[record->widgetCount++] = widget;
            break;
        }
        default: break;
    }
}

void pipSection(INIFILE_TOKENS* tokens) {
    switch (pipKeyOf(tokens->tokens[0])) {
        case kPipFrontend: g_pipFile.lineHandler = pipFrontendLine; break;
        case kPipScreen: {
            // Goes up even past the limit, so that a surplus screen cannot write over the last
            // record.
            g_pipFile.cursor += 1;
            PIP_SCREEN_RECORD* record = pipRecord();
            if (record == nullptr) {
                if (!g_pipFile.warned) DEBUG_printf("[UI] %s: more than %u screens\n", g_pipFile.path, PIP_MAX_SCREENS);
                g_pipFile.warned = true;
            } else {
                record->nameId = tokens->count > 1 ? NAMEHASH_fromString(tokens->tokens[1]) : 0;
                record->widgetCount = 0;
            }
            // Set for a surplus screen too: its lines then reach pipScreenLine, which drops them,
            // and not the handler of an earlier section.
            g_pipFile.lineHandler = pipScreenLine;
            break;
        }
        default: break;  // lines go on to the handler of the section before
    }
}

void pipLine(INIFILE_TOKENS* tokens) {
    if (g_pipFile.lineHandler != nullptr) g_pipFile.lineHandler(tokens);
}

// Clearing the count makes a repeated call on the same record harmless.
void pipFreeWidgets(PIP_SCREEN_RECORD& record) {
    for (uint32_t i = 0; i < record.widgetCount; ++i) delete record.widgets[i];
    record.widgetCount = 0;
}

}  // namespace

// The caller owns the returned widget. Null covers a short line, another widget kind and failed
// memory alike.
PIP_WIDGET* PIPS_makeWidget(const INIFILE_TOKENS* tokens) {
    // widget menu <name> <type> <numbers...> <names...>
    if (tokens->count < 4) return nullptr;
    if (STARTUP_findName(STARTUP_MENU_ITEM_KINDS, NAMEHASH_fromString(tokens->tokens[1])) != kPipWidgetClassMenu) {
        return nullptr;
    }
    if (STARTUP_findName(STARTUP_MENU_ITEM_KINDS, NAMEHASH_fromString(tokens->tokens[3])) != kPipWidgetSlider) {
        return nullptr;
    }
    auto* widget = new (std::nothrow) PIP_WIDGET{};
    if (widget == nullptr) return nullptr;
    // "widget menu <name> slider <three numbers> <two names>": value index i reads token i + 1.
    widget->nameId = NAMEHASH_fromString(tokens->tokens[2]);
    widget->widgetClass = static_cast<uint16_t>(kPipWidgetClassMenu);
    widget->type = static_cast<uint16_t>(kPipWidgetSlider);
    // In "widget menu volume slider 0 1 0.5 low high" the numbers are tokens 4 to 6, read as
    // values 3 to 5, and the two names are tokens 7 and 8, read as values 6 and 7.
    widget->names[0] = NAMEHASH_fromString(INIFILE_getString(6, tokens));
    widget->names[1] = NAMEHASH_fromString(INIFILE_getString(7, tokens));
    widget->one = 1.0f;
    for (int i = 0; i < 3; ++i) widget->values[i] = INIFILE_getFloat(3 + i, tokens);
    return widget;
}

void PIPS_readPipFile(const char* path, PIP* pip) {
    PIPS_readPipText(path, INIFILE_open(path, 0), pip);
}

void PIPS_readPipText(const char* path, BinifileClass* ini, PIP* pip) {
    // Must come before the scratch is overwritten, or pointers to widgets still held there would
    // be lost.
    for (PIP_SCREEN_RECORD& record : g_pipFile.records) pipFreeWidgets(record);
    g_pipFile = PipFileScratch{};
    g_pipFile.path = path;
    // The fresh scratch has 0 here; without -1 the first screen would land in record 1.
    g_pipFile.cursor = -1;
    if (ini != nullptr) {
        INIFILE_parse(ini, pipSection, pipLine, nullptr);
        delete ini;
    }
    // Three screen sections leave the cursor at 2, which makes 3 filled. A larger numlayfiles is
    // only reported: the pip still gets that many records, the extra ones empty.
    const int32_t filled = g_pipFile.cursor + 1;
    if (static_cast<int32_t>(g_pipFile.count) > filled) {
        DEBUG_printf("[UI] %s: numlayfiles %u but %d screens\n", path, g_pipFile.count, filled);
    }
    // Exactly numlayfiles records: the widgets of those go to the pip, the rest are freed.
    pip->screenCount = g_pipFile.count;
    pip->startPage = g_pipFile.startPage;
    for (uint32_t i = 0; i < PIP_MAX_SCREENS; ++i) {
        if (i < g_pipFile.count) {
            pip->screens[i] = g_pipFile.records[i];
            // The pip's copy owns the widgets now; a count left here would let the next read
            // delete them a second time.
            g_pipFile.records[i].widgetCount = 0;
        } else {
            pipFreeWidgets(g_pipFile.records[i]);
        }
    }
    g_pipFile.path = nullptr;
}

bool PIPS_pipFileHasPage(const char* path, uint32_t pageNameId) {
    BinifileClass* ini = INIFILE_open(path, 0);
    if (ini == nullptr) return false;
    for (PIP_SCREEN_RECORD& record : g_pipFile.records) pipFreeWidgets(record);
    g_pipFile = PipFileScratch{};
    g_pipFile.path = path;
    g_pipFile.cursor = -1;
    INIFILE_parse(ini, pipSection, pipLine, nullptr);
    delete ini;
    bool found = false;
    // Looks only at the records a pip would take, and hashes the layout name just as
    // PIPS_loadSlfPage does for its page ids.
    for (uint32_t i = 0; i < g_pipFile.count && i < PIP_MAX_SCREENS; ++i) {
        if (NAMEHASH_fromString(g_pipFile.records[i].layFile) == pageNameId) found = true;
    }
    // No pip took the widgets this parse built, so they are freed here.
    for (PIP_SCREEN_RECORD& record : g_pipFile.records) pipFreeWidgets(record);
    g_pipFile.path = nullptr;
    return found;
}
