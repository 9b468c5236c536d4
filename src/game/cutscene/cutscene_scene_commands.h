// Cutscene commands that act on the scene rather than on actors: camera cuts, screen fades,
// voice-overs, sounds and NPC speech, particle effects, debug text and UI pages. Each acts in the
// step in which it fires while idle; timed ones count their own timer down by the step afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "game/cutscene/cutscene_command.h"
#include "game/cutscene/cutscene_tokens.h"

struct INIFILE_TOKENS;
struct PIP_PAGE;
struct VIEWPORT;

// CameraCutTo duration camera: shows the named camera in player 1's view for the duration, then
// gives the view back to the camera it had. The shown camera runs for the cut even where its level
// left it off. Cameras are held by name id and looked up again, so a camera that went with its
// level is never touched.
class CutsceneCameraCutTo final : public CutsceneCommand {
public:
    explicit CutsceneCameraCutTo(const INIFILE_TOKENS* tokens);
    void execute(CUTSCENE* cutscene, int fired, int forced, float step) override;
    void reset() override;
    void signal() override;

    uint32_t cameraId = 0;
    float timer = -1.0f;
    int32_t holding = 0;                    // a view was taken over and is to be given back
    uint32_t savedCameraId = 0;             // the camera the view had (0: none)
    uint32_t shownCameraId = 0;             // the camera put into the view (0: none was found)
    VIEWPORT* shownPreviousView = nullptr;  // the view the shown camera drove before
    uint32_t shownWasEnabled = 0;           // the shown camera's enabled bit before the cut
    // For the line that says a camera the level lacks, once: the name as written and the file
    // and line it stands on (each cut to fit).
    char cameraName[48] = {};
    char file[160] = {};
    uint32_t line = 0;
    int32_t missingSaid = 0;

private:
    void giveBack();
};

// ScreenFade duration r g b kind: with the kind word false the black fade slot runs from covered
// to clear (and the screen is covered on this frame), with it true from clear to covered.
class CutsceneScreenFade final : public CutsceneCommand {
public:
    explicit CutsceneScreenFade(const INIFILE_TOKENS* tokens);
    void execute(CUTSCENE* cutscene, int fired, int forced, float step) override;
    void reset() override;
    void signal() override;

    float colour[3] = {};  // kept with the command; the fade is black
    int32_t kind = 0;
    float timer = -1.0f;
};

// The three sound commands keep the voice they started; a forced call stops it.
class CutsceneSoundCommand : public CutsceneCommand {
public:
    using CutsceneCommand::CutsceneCommand;
    void execute(CUTSCENE* cutscene, int fired, int forced, float step) override;

    int32_t voice = -1;

protected:
    virtual int32_t start() = 0;
};

// PlayVoiceOver sound: a sample of the bank "SPEECH" on a plain voice.
class CutscenePlayVoiceOver final : public CutsceneSoundCommand {
public:
    explicit CutscenePlayVoiceOver(const INIFILE_TOKENS* tokens);
    char sound[CUTSCENE_TEXT_CHARS] = {};

protected:
    int32_t start() override;
};

// PlaySound bank sound [threed x y z]: positional only with the word "threed".
class CutscenePlaySound final : public CutsceneSoundCommand {
public:
    explicit CutscenePlaySound(const INIFILE_TOKENS* tokens);
    char bank[CUTSCENE_TEXT_CHARS] = {};
    char sound[CUTSCENE_TEXT_CHARS] = {};
    int32_t flat = 1;
    float position[3] = {};

protected:
    int32_t start() override;
};

// PlayNPCSpeech npc bank sound: the sample played at the NPC.
class CutscenePlayNPCSpeech final : public CutsceneSoundCommand {
public:
    explicit CutscenePlayNPCSpeech(const INIFILE_TOKENS* tokens);
    uint32_t npcId = 0;
    char bank[CUTSCENE_TEXT_CHARS] = {};
    char sound[CUTSCENE_TEXT_CHARS] = {};

protected:
    int32_t start() override;
};

// PSystemCreate effect duration x y z: a particle effect for the duration. The effect is held by
// its handle, so one that ended or was reclaimed is simply gone and never deleted twice.
class CutscenePSystemCreate final : public CutsceneCommand {
public:
    explicit CutscenePSystemCreate(const INIFILE_TOKENS* tokens);
    void execute(CUTSCENE* cutscene, int fired, int forced, float step) override;
    void reset() override;
    void signal() override;

    char effect[CUTSCENE_TEXT_CHARS] = {};
    float position[3] = {};
    float timer = -1.0f;
    uint32_t handle = 0;

private:
    void release();
};

// DebugText duration x y text: debug output at (x, y) for the duration.
class CutsceneDebugText final : public CutsceneCommand {
public:
    explicit CutsceneDebugText(const INIFILE_TOKENS* tokens);
    void execute(CUTSCENE* cutscene, int fired, int forced, float step) override;

    std::string text;
    int32_t x = 0;
    int32_t y = 0;
    float timer = -1.0f;
};

// PlayScaryPip name: a page of the level's "Pips" folder loaded into the current pip when the line
// is read, shown the first time the command fires (once per loaded cutscene).
class CutscenePlayScaryPip final : public CutsceneCommand {
public:
    explicit CutscenePlayScaryPip(const INIFILE_TOKENS* tokens);
    void execute(CUTSCENE* cutscene, int fired, int forced, float step) override;

    uint32_t pageId = 0;  // 0: no page was loaded
    int32_t shown = 0;
};

// UICreate name keep [page]: opens the pip of "UI/<name>.ini" in the level's "CutScene" folder when
// the line is read and puts its page up when fired. The pip is the command's own: it is found by
// its name whenever it is used, and the command destroys that pip alone.
class CutsceneUICreate final : public CutsceneCommand {
public:
    explicit CutsceneUICreate(const INIFILE_TOKENS* tokens);
    ~CutsceneUICreate() override;
    void execute(CUTSCENE* cutscene, int fired, int forced, float step) override;
    void reset() override;
    void signal() override;

    char uiPath[CUTSCENE_TEXT_CHARS + 3] = {};  // "UI/" and the name
    int32_t keep = 0;
    uint32_t pageId = 0;

private:
    void closePage();
};
