#include "game/cutscene/cutscene_text.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/ini_passed_over.h"
#include "game/cutscene/cutscene.h"
#include "game/cutscene/cutscene_tokens.h"
#include "game/ui/ui_font.h"
#include "game/ui/ui_print.h"
#include "lm/core/lm_lib.h"
#include "platform/ascii_case.h"

namespace {

// The farthest a text's position or box reaches on the 640x480 virtual screen, either way: a text
// past it is never on screen, and the printer's pixel arithmetic has no room for a huge one.
constexpr float CUTSCENE_TEXT_FARTHEST = 8192.0f;
// The longest wait between two letters, in seconds: no cutscene waits a minute for its next one.
constexpr float CUTSCENE_TEXT_LONGEST_LETTER_DELAY = 60.0f;

// The text file of one DisplayText command: each "TeleType" or "Scroll" section makes a new text
// object for it, and the keys fill the latest.
class CutsceneTextFileReader final : public BinifileClass {
public:
    CutsceneTextFileReader(const char* path, CutsceneDisplayText* target)
        : BinifileClass(path, uint32_t{0}), command(target), path(path) {}

    // The line's `count` values into out when each is a number of low to high; otherwise the field
    // keeps what it had and the line is refused, naming the file and line.
    void readNumbers(const INIFILE_TOKENS* line, int count, float low, float high, float* out) const {
        float values[4] = {};
        bool sound = line->count == static_cast<uint32_t>(count) + 1;
        for (int i = 0; sound && i < count; ++i) {
            sound = INIFILE_isFloat(line->tokens[1 + i], &values[i]) && values[i] >= low && values[i] <= high;
        }
        if (sound) {
            std::copy(values, values + count, out);
            return;
        }
        char given[160];
        DEBUG_printf("[CUTSCENE] %s line %u: %s%s is refused: it takes %d number%s of %g to %g\n", path.c_str(),
                     this->line, line->tokens[0], INIFILE_valuesText(line, given, sizeof given), count,
                     count > 1 ? "s" : "", static_cast<double>(low), static_cast<double>(high));
    }

    void onSection(INIFILE_TOKENS* line) override {
        const char* head = line->count > 0 ? line->tokens[0] : "";
        if (PLATFORM_compareIgnoringCase(head, "TeleType") == 0) {
            command->setText(new CutsceneTeleType());
        } else if (PLATFORM_compareIgnoringCase(head, "Scroll") == 0) {
            command->setText(new CutsceneText());
        } else {
            command->setText(nullptr);
        }
    }

    void onKeyLine(INIFILE_TOKENS* line) override {
        CutsceneText* text = command->text;
        if (text == nullptr || line->count == 0) return;
        const char* key = line->tokens[0];
        if (PLATFORM_compareIgnoringCase(key, "Font") == 0) {
            text->setFont(INIFILE_getString(0, line));
            // A font that did not load draws no letter: the text would be missing without a trace.
            if ((text->font == nullptr || text->font->glyphCount == 0) && LMLIB_isOpen()) {
                char given[160];
                DEBUG_printf("[CUTSCENE] %s line %u: Font%s names no font that loads; the text shows nothing\n",
                             path.c_str(), this->line, INIFILE_valuesText(line, given, sizeof given));
            }
        } else if (PLATFORM_compareIgnoringCase(key, "Size") == 0) {
            readNumbers(line, 2, 0.0f, CUTSCENE_TEXT_FARTHEST, text->size);
        } else if (PLATFORM_compareIgnoringCase(key, "StartPos") == 0) {
            readNumbers(line, 2, -CUTSCENE_TEXT_FARTHEST, CUTSCENE_TEXT_FARTHEST, text->startPos);
        } else if (PLATFORM_compareIgnoringCase(key, "Colour") == 0) {
            readNumbers(line, 4, 0.0f, 1.0f, text->colour);
        } else if (PLATFORM_compareIgnoringCase(key, "String") == 0) {
            text->setString(INIFILE_getString(0, line));
        } else if (PLATFORM_compareIgnoringCase(key, "LetterDelay") == 0) {
            if (text->kind == CUTSCENE_TEXT_LETTERS) {
                readNumbers(line, 1, 0.0f, CUTSCENE_TEXT_LONGEST_LETTER_DELAY,
                            &static_cast<CutsceneTeleType*>(text)->letterDelay);
            }
        }
        // "ScrollSpeed" is accepted and has no effect.
    }

    void onEnd(INIFILE_TOKENS*) override {}

    CutsceneDisplayText* command;
    std::string path;
};

}  // namespace

std::u16string CUTSCENE_widen(const std::string& text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (const char c : text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return wide;
}

// --- Text objects ---------------------------------------------------------------------------

CutsceneText::~CutsceneText() {
    if (font != nullptr) LMFONT_unref(font);
}

void CutsceneText::setFont(const char* name) {
    if (font != nullptr) LMFONT_unref(font);
    // Fonts are the engine's textures: without the engine a text has none and draws nothing.
    font = name != nullptr && LMLIB_isOpen() ? LMFONT_acquire(name) : nullptr;
}

void CutsceneText::setString(const char* text) {
    string = text != nullptr ? text : "";
    wideString = CUTSCENE_widen(string);
}

void CutsceneTeleType::setString(const char* text) {
    fullString = text != nullptr ? text : "";
    fullWideString = CUTSCENE_widen(fullString);
    string = fullString;
    wideString = fullWideString;
    count = static_cast<int32_t>(fullString.size());
}

void CutsceneTeleType::showUpTo(int32_t last) {
    const size_t length = last < 0 ? 0 : std::min(static_cast<size_t>(last) + 1, fullString.size());
    string.assign(fullString, 0, length);
    wideString.assign(fullWideString, 0, length);
}

void CutsceneTeleType::start() {
    clock = 0.0f;
    nextLetterAt = 0.0f;
    shown = 0;
    showUpTo(count > 0 ? 0 : -1);
    if (shown >= count - 1) clock = -1.0f;
}

void CutsceneTeleType::update(float dt) {
    if (!(clock > -1.0f)) return;
    clock += dt;
    if (shown < count - 1 && clock > letterDelay + nextLetterAt) {
        shown += 1;
        showUpTo(shown);
        nextLetterAt += letterDelay;
    }
    if (shown >= count - 1) clock = -1.0f;
}

// --- DisplayText ----------------------------------------------------------------------------

CutsceneDisplayText::CutsceneDisplayText(const INIFILE_TOKENS* tokens) : CutsceneCommand(42) {
    duration = CUTSCENE_numberFrom(tokens, 1, 0.0f, CUTSCENE_LONGEST_SECONDS);
    fadeIn = CUTSCENE_number(tokens, 3);
    fadeOut = CUTSCENE_number(tokens, 4);
    const char* file = CUTSCENE_token(tokens, 2);
    if (file == nullptr || CUTSCENE_lineRefused()) return;
    // No longer than the file layer resolves: a longer one would be refused there without a name.
    char path[ENV_PATH_SIZE];
    const int length = std::snprintf(path, sizeof path, "%s/%s", g_cutsceneFolder, file);
    // The step still runs its time, showing nothing, as a text whose file went would.
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
        CUTSCENE_warn("the text file '%.48s...' makes a path longer than %zu characters; no text is shown", file,
                      sizeof path - 1);
        return;
    }
    if (!FILE_exists(path)) {
        CUTSCENE_warn("the text file %s was not found; no text is shown", path);
        return;
    }
    CutsceneTextFileReader reader(path, this);
    INIFILE_PASSED_OVER said{"[CUTSCENE] ", path, 0, false};
    INIFILE_parseVirtualSaying(&reader, &said);
}

CutsceneDisplayText::~CutsceneDisplayText() {
    delete text;
}

void CutsceneDisplayText::setText(CutsceneText* replacement) {
    delete text;
    text = replacement;
}

void CutsceneDisplayText::applyAlpha(float alpha) {
    colour[3] = alpha;
    if (text == nullptr) return;
    for (int i = 0; i < 3; ++i) text->colour[i] = colour[i];
    text->colour[3] = alpha;
}

void CutsceneDisplayText::draw() const {
    if (text == nullptr || text->font == nullptr || text->wideString.empty()) return;
    // Printed as text: every "%" doubled, so that nothing in it reads as a directive.
    WCHAR shown[LMPRINT_TEXT_UNITS];
    size_t used = 0;
    for (const char16_t c : text->wideString) {
        const size_t need = c == u'%' ? 2 : 1;
        if (used + need >= LMPRINT_TEXT_UNITS) break;
        shown[used++] = c;
        if (c == u'%') shown[used++] = c;
    }
    shown[used] = 0;
    const LM_PrintStyle saved = LMPRINT_getStyle();
    LMPRINT_setFont(text->font);
    LMPRINT_setColour(text->colour[0], text->colour[1], text->colour[2], text->colour[3]);
    LMPRINT_setBox(text->startPos[0], text->startPos[1], text->size[0], text->size[1]);
    LMPRINT_setLayout(1);
    LMPRINT_setWrap(1);
    LMPRINT_setScale(1.0f);
    LMPRINT_text(text->startPos[0], text->startPos[1], shown);
    LMPRINT_setStyle(saved);
}

void CutsceneDisplayText::execute(CUTSCENE*, int fired, int forced, float step) {
    if (forced) {
        if (state != 0) {
            timer = -1.0f;
            state = 0;
        }
        return;
    }
    if (state == 0) {
        if (!fired) return;
        state = 1;
        if (text != nullptr) {
            for (int i = 0; i < 4; ++i) colour[i] = text->colour[i];
        }
        applyAlpha(fadeIn > 0.0f ? 0.0f : 1.0f);
        if (text != nullptr) text->start();
        draw();
        timer = duration;
        return;
    }
    if (text != nullptr) text->update(step);
    timer -= step;
    if (timer < 0.0f) {
        timer = -1.0f;
        state = 0;
        return;
    }
    const float left = timer;
    float alpha = 1.0f;
    if (fadeIn > 0.0f) {
        const float elapsed = duration - left;
        if (fadeIn >= elapsed) alpha = elapsed / fadeIn;
    }
    // The fade-out takes over only once its time has come, so that a fade-in still shows with one.
    if (fadeOut > 0.0f && fadeOut >= left) alpha = left / fadeOut;
    applyAlpha(alpha);
    draw();
}

void CutsceneDisplayText::reset() {
    CutsceneCommand::reset();
    timer = -1.0f;
}

void CutsceneDisplayText::signal() {
    CutsceneCommand::signal();
    timer = -1.0f;
}
