// Cutscene text: the DisplayText command shows one block of text for a time, fading in and out,
// all at once ("Scroll") or letter by letter ("TeleType"). The text, its font, box, place and colour
// come from a small text file beside the cutscene file.
#pragma once

#include <cstdint>
#include <string>

#include "game/cutscene/cutscene_command.h"
#include "platform/win_types.h"

struct INIFILE_TOKENS;
struct LM_Font;

constexpr int32_t CUTSCENE_TEXT_PLAIN = 0;
constexpr int32_t CUTSCENE_TEXT_LETTERS = 1;

// A block of text shown all at once.
class CutsceneText {
public:
    CutsceneText() = default;
    virtual ~CutsceneText();
    CutsceneText(const CutsceneText&) = delete;
    CutsceneText& operator=(const CutsceneText&) = delete;

    virtual void setString(const char* text);
    const char* getString() const { return string.c_str(); }
    virtual void start() {}
    virtual void update(float) {}
    // Takes a counted reference to the named font, giving back the one held.
    void setFont(const char* name);

    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::string string;  // what shows now
    std::u16string wideString;
    LM_Font* font = nullptr;
    float startPos[2] = {};
    float size[2] = {};
    int32_t kind = CUTSCENE_TEXT_PLAIN;
};

// A block of text revealed one letter at a time.
class CutsceneTeleType final : public CutsceneText {
public:
    CutsceneTeleType() { kind = CUTSCENE_TEXT_LETTERS; }
    void setString(const char* text) override;
    void start() override;
    void update(float dt) override;

    float letterDelay = -1.0f;  // -1: a letter every update
    float nextLetterAt = -1.0f;
    float clock = -1.0f;  // -1: not revealing
    int32_t shown = -1;   // index of the last visible character
    int32_t count = -1;
    std::string fullString;
    std::u16string fullWideString;

private:
    void showUpTo(int32_t last);
};

// The text as the fonts read it: every byte one character code (0x80-0xFF stay U+0080-U+00FF).
std::u16string CUTSCENE_widen(const std::string& text);

// DisplayText duration file fadeIn fadeOut.
class CutsceneDisplayText final : public CutsceneCommand {
public:
    explicit CutsceneDisplayText(const INIFILE_TOKENS* tokens);
    ~CutsceneDisplayText() override;
    void execute(CUTSCENE* cutscene, int fired, int forced, float step) override;
    void reset() override;
    void signal() override;

    // Replaces the text object (null: none).
    void setText(CutsceneText* replacement);
    // Prints the text in its style, the printer's own style kept around it.
    void draw() const;

    CutsceneText* text = nullptr;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    float timer = -1.0f;
    float colour[4] = {};

private:
    void applyAlpha(float alpha);
};
