/*
 * Runs the cutscene steps that change the view, screen, sound, effects and UI. Constructors parse
 * the line while the cutscene is read, doing the file loading and most of the complaining there;
 * execute then starts the action when fired and, for timed commands, counts the step off a timer
 * on later calls. Cameras, effects, NPCs and pips are kept as ids, handles or names and looked up
 * at each use, since they can vanish in between. The meaning of a forced call differs by command:
 * it starts some, stops others, and a fade ignores it.
 */
#include "game/cutscene/cutscene_scene_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/sound/library.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/camera/camera.h"
#include "game/cutscene/cutscene.h"
#include "game/cutscene/cutscene_actors.h"
#include "game/cutscene/cutscene_tokens.h"
#include "game/effects/particles.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_setup.h"
#include "game/screen/screen_fx.h"
#include "game/script/script.h"
#include "game/ui/pips.h"
#include "game/view/viewport.h"
#include "lm/core/lm_lib.h"

namespace {

// The camera whose view record is this one, or null.
CAMERA* sceneCameraOfView(const VIEWCAMERA* held) {
    // The held pointer is only compared with the address of each camera's embedded view record and
    // never read, so one that belongs to no listed camera just gives null.
    ENTITY_MANAGER* manager = CAMERA::ExistingManager();
    if (manager == nullptr || held == nullptr) return nullptr;
    for (ENTITY* e = ENTITY_MANAGER::First(manager); e != nullptr; e = ENTITY_MANAGER::Next(manager, e)) {
        auto* camera = static_cast<CAMERA*>(e);
        if (&camera->view == held) return camera;
    }
    return nullptr;
}

}  // namespace

// --- CameraCutTo ----------------------------------------------------------------------------

CutsceneCameraCutTo::CutsceneCameraCutTo(const INIFILE_TOKENS* tokens) : CutsceneCommand(43) {
    // A refused line leaves cameraId and duration at 0, so firing shows no other camera and the
    // view is given back on the next positive step.
    if (!CUTSCENE_gives(tokens, 2, "a time and a camera")) return;
    duration = CUTSCENE_number(tokens, 1);
    cameraId = CUTSCENE_nameId(tokens, 2);
    if (const char* name = CUTSCENE_token(tokens, 2)) std::snprintf(cameraName, sizeof cameraName, "%s", name);
    // Copied now because the complaint about a missing camera is printed from execute, when the
    // line is no longer being read.
    const char* path = CUTSCENE_readingPath();
    std::snprintf(file, sizeof file, "%s", path != nullptr ? path : "(no file)");
    line = CUTSCENE_readingLine();
}

void CutsceneCameraCutTo::execute(CUTSCENE*, int fired, int forced, float step) {
    // State 0 waits to fire and state 1 counts down. The firing step is not subtracted: with a
    // duration of 1 and steps of 0.25, the fourth later step reaches exactly 0 and the fifth ends
    // the cut.
    if (state == 0) {
        if (!fired && !forced) return;
        VIEWPORT* view = VIEWPORT::Player1();
        if (view != nullptr) {
            CAMERA* saved = sceneCameraOfView(view->camera);
            savedCameraId = saved != nullptr ? saved->nameId : 0;
            // Set even when no camera is found, so that giveBack always reattaches what the view
            // had.
            holding = 1;
            CAMERA* shown = cameraId != 0 ? CAMERA::FindById(cameraId) : nullptr;
            // A cut to a camera the level lacks keeps the player's view: said the first time (the
            // level's cameras may come after the cutscene is read), so a misspelt name is not a
            // shot lost without a word.
            if (cameraId != 0 && shown == nullptr && missingSaid == 0) {
                missingSaid = 1;
                DEBUG_printf(
                    "[CUTSCENE] %s line %u: camera '%s' is none of the level's; the cut keeps the view it has\n", file,
                    line, cameraName);
            }
            shownCameraId = 0;
            // When the named camera already has the view there is nothing to change, and
            // shownCameraId stays 0 so that giveBack leaves its flags alone.
            if (shown != nullptr && shown != saved) {
                shownCameraId = shown->nameId;
                // The old view and enabled bit must be recorded before the lines below change the
                // camera, or giveBack would restore the cut's own settings.
                shownPreviousView = shown->view.view;
                shownWasEnabled = shown->cameraFlags & CAMERA_FLAG_ENABLED;
                // The camera shown runs while it is shown, whether or not its level enabled it. The
                // one that gave the view up keeps running too, so that it takes the view back
                // settled; the shown camera, made later, has the last word on the view meanwhile.
                shown->cameraFlags |= CAMERA_FLAG_ENABLED;
                VIEWPORT::AttachCamera(view, &shown->view);
            }
        }
        // Without a viewport the cut still runs its time.
        timer = duration;
        state = 1;
        return;
    }
    timer -= step;
    if (timer < 0.0f) {
        timer = -1.0f;
        state = 0;
        giveBack();
    }
}

void CutsceneCameraCutTo::giveBack() {
    if (!holding) return;
    // Cleared first, so the timer running out, reset and signal can each call this and only the
    // first call after a cut acts.
    holding = 0;
    VIEWPORT* view = VIEWPORT::Player1();
    if (view == nullptr) return;
    if (CAMERA* shown = shownCameraId != 0 ? CAMERA::FindById(shownCameraId) : nullptr) {
        shown->view.view = shownPreviousView;
        // Replaces the enabled bit alone; other flags changed during the cut survive.
        shown->cameraFlags = (shown->cameraFlags & ~CAMERA_FLAG_ENABLED) | shownWasEnabled;
    }
    shownCameraId = 0;
    shownPreviousView = nullptr;
    CAMERA* saved = savedCameraId != 0 ? CAMERA::FindById(savedCameraId) : nullptr;
    // A camera that went with its level cannot come back: the game's current camera stands in.
    if (savedCameraId != 0 && saved == nullptr) saved = CAMERA::Current();
    // A saved id of 0 means the view had no camera, so null is attached.
    VIEWPORT::AttachCamera(view, saved != nullptr ? &saved->view : nullptr);
}

void CutsceneCameraCutTo::reset() {
    CutsceneCommand::reset();
    timer = -1.0f;
    // A reset in mid-cut must return the view at once, since the countdown that would do it is
    // abandoned.
    giveBack();
}

void CutsceneCameraCutTo::signal() {
    CutsceneCommand::signal();
    timer = -1.0f;
    giveBack();
}

// --- ScreenFade -----------------------------------------------------------------------------

CutsceneScreenFade::CutsceneScreenFade(const INIFILE_TOKENS* tokens) : CutsceneCommand(9) {
    duration = CUTSCENE_numberFrom(tokens, 1, 0.0f, CUTSCENE_LONGEST_SECONDS);
    for (uint32_t i = 0; i < 3; ++i) colour[i] = CUTSCENE_numberFrom(tokens, 2 + i, 0.0f, 1.0f);
    // INIFILE_getBool counts from the value after the command name, so index 4 is token 5, hence
    // the test for more than 5 tokens. Without that word the screen goes from black to clear.
    kind = tokens != nullptr && tokens->count > 5 ? INIFILE_getBool(4, tokens) : 0;
}

void CutsceneScreenFade::execute(CUTSCENE*, int fired, int forced, float step) {
    // A forced call neither starts a fade nor cuts one short.
    if (forced) return;
    if (state == 0) {
        if (!fired) return;
        state = 1;
        timer = duration;
        // State and timer are already set, so without the engine the command still passes through
        // its duration and becomes idle again.
        if (!LMLIB_isOpen()) return;
        if (kind == 0) {
            // Ramps down from covered; it covers the screen on this frame unless it lasts no time.
            SCREENFX_startRamp(SCREENFX_BLACK, 0, duration, SCREENFX_RAMP_DOWN);
            if (duration > SCREENFX_EPSILON) SCREENFX_draw(SCREENFX_BLACK, 0);
        } else {
            SCREENFX_fadeOut(SCREENFX_BLACK, 0, duration);
        }
        return;
    }
    // This timer only decides when the command may fire again; the ramp was handed its own
    // duration when it started.
    timer -= step;
    if (timer < 0.0f) {
        state = 0;
        timer = 0.0f;
    }
}

void CutsceneScreenFade::reset() {
    CutsceneCommand::reset();
    timer = -1.0f;
}

void CutsceneScreenFade::signal() {
    CutsceneCommand::signal();
    timer = -1.0f;
}

// --- Sounds ---------------------------------------------------------------------------------

void CutsceneSoundCommand::execute(CUTSCENE*, int fired, int forced, float) {
    // A forced call stops the voice and makes the command ready again, and it never starts a
    // sound, even if fired is set too.
    if (forced) {
        if (state != 0) {
            if (voice >= 0) SOUND_stop(voice, 0);
            voice = -1;
            state = 0;
        }
        return;
    }
    if (!fired || state != 0) return;
    voice = start();
    // Set even when start returned -1, so a sound that failed is not tried again at the next
    // firing while the state holds.
    state = 1;
}

CutscenePlayVoiceOver::CutscenePlayVoiceOver(const INIFILE_TOKENS* tokens) : CutsceneSoundCommand(38) {
    // On refusal the name stays empty, which start turns into no voice.
    if (!CUTSCENE_gives(tokens, 1, "the name of a voice-over")) return;
    CUTSCENE_copyText(tokens, 1, sound);
    // Cutscenes are read after the level's banks load, so a name the speech bank lacks is said
    // here, where the file and line are known; at play it would be a silence named nowhere.
    if (sound[0] != '\0' && SOUND_isOpen() && SOUND_findBank("SPEECH") != nullptr) {
        GAMESOUND found;
        AUDIO::FindEffectQuietly("SPEECH", sound, &found);
        if (found.bank == nullptr)
            CUTSCENE_warn("voice-over '%s' is no sound of the bank SPEECH; the step plays nothing", sound);
    }
}

int32_t CutscenePlayVoiceOver::start() {
    return sound[0] != '\0' ? AUDIO::PlayEffect2D("SPEECH", sound) : -1;
}

CutscenePlaySound::CutscenePlaySound(const INIFILE_TOKENS* tokens) : CutsceneSoundCommand(40) {
    CUTSCENE_copyText(tokens, 1, bank);
    CUTSCENE_copyText(tokens, 2, sound);
    flat = CUTSCENE_isWord(tokens, 3, "threed") ? 0 : 1;
    // Read whether or not the sound is positional; start ignores the position of a flat one.
    for (uint32_t i = 0; i < 3; ++i) position[i] = CUTSCENE_number(tokens, 4 + i);
}

int32_t CutscenePlaySound::start() {
    // Returning -1 tells execute there is no voice to stop later.
    if (bank[0] == '\0' || sound[0] == '\0') return -1;
    return flat ? AUDIO::PlayEffect2D(bank, sound) : AUDIO::PlayEffectAt(bank, sound, position);
}

CutscenePlayNPCSpeech::CutscenePlayNPCSpeech(const INIFILE_TOKENS* tokens) : CutsceneSoundCommand(39) {
    npcId = CUTSCENE_nameId(tokens, 1);
    CUTSCENE_copyText(tokens, 2, bank);
    CUTSCENE_copyText(tokens, 3, sound);
}

int32_t CutscenePlayNPCSpeech::start() {
    // Looked up at firing, so the NPC need not exist when the line is read; if it is absent then,
    // nothing plays.
    ENTITY* npc = CUTSCENE_findNpc(npcId);
    if (npc == nullptr || bank[0] == '\0' || sound[0] == '\0') return -1;
    return AUDIO::PlayEffectOnEntity(bank, sound, npc);
}

// --- PSystemCreate --------------------------------------------------------------------------

CutscenePSystemCreate::CutscenePSystemCreate(const INIFILE_TOKENS* tokens) : CutsceneCommand(7) {
    if (!CUTSCENE_gives(tokens, 5, "an effect, a time and a place X Y Z")) return;
    CUTSCENE_copyText(tokens, 1, effect);
    // A negative time counts as 0, which removes the effect on the first later step longer than
    // zero.
    duration = std::max(0.0f, CUTSCENE_number(tokens, 2));
    // Effect files load only while a level loads, which is when cutscenes are read: the definition
    // is made ready now so that firing finds it.
    if (effect[0] != '\0' && PARTICLES_findSystem(effect) == nullptr) {
        PARTICLEDEF* ready = nullptr;
        PARTICLES_getSystem(effect, 0, &ready);
        if (ready == nullptr)
            CUTSCENE_warn("effect '%s' is none the level's effects define; the step shows nothing", effect);
    }
    for (uint32_t i = 0; i < 3; ++i)
        position[i] = CUTSCENE_numberFrom(tokens, 3 + i, -SCRIPT_FARTHEST_POINT, SCRIPT_FARTHEST_POINT);
}

void CutscenePSystemCreate::release() {
    // The lookup gives null for an effect already gone, so repeated calls do nothing more than
    // clear the fields.
    if (PARTICLESYS* live = PARTICLES_fromHandle(handle)) live->RequestDelete();
    handle = 0;
    timer = -1.0f;
}

void CutscenePSystemCreate::execute(CUTSCENE*, int fired, int forced, float step) {
    // The live handle serves as the running state here, in place of state. While the effect lives,
    // fired and forced are both ignored and only the timer advances; once it is gone, either one
    // creates it anew.
    if (PARTICLES_fromHandle(handle) == nullptr) {
        // None made yet, or the effect went on its own before its time was up.
        handle = 0;
        timer = -1.0f;
        if (!fired && !forced) return;
        PARTICLEDEF* definition = nullptr;
        // Only the name is kept from reading, so the definition is fetched again; an empty or
        // undefined name leaves the command idle.
        if (effect[0] != '\0') PARTICLES_getSystem(effect, 0, &definition);
        if (definition == nullptr) return;
        PARTICLESYS* created = PARTICLESYS::CreateAt(&definition, VEC3{position[0], position[1], position[2]});
        if (created == nullptr) return;
        handle = created->handle;
        timer = duration;
        return;
    }
    timer -= step;
    if (timer < 0.0f) release();
}

void CutscenePSystemCreate::reset() {
    CutsceneCommand::reset();
    release();
}

void CutscenePSystemCreate::signal() {
    CutsceneCommand::signal();
    release();
}

// --- DebugText ------------------------------------------------------------------------------

CutsceneDebugText::CutsceneDebugText(const INIFILE_TOKENS* tokens) : CutsceneCommand(5) {
    duration = CUTSCENE_number(tokens, 1);
    x = tokens != nullptr && tokens->count > 2 ? INIFILE_getInt(1, tokens) : 0;
    y = tokens != nullptr && tokens->count > 3 ? INIFILE_getInt(2, tokens) : 0;
    // Copied into the command's own string, since it is printed long after the line's tokens were
    // read.
    if (const char* line = CUTSCENE_token(tokens, 4)) text = line;
}

void CutsceneDebugText::execute(CUTSCENE*, int fired, int forced, float step) {
    if (forced) {
        timer = -1.0f;
        state = 0;
        return;
    }
    if (state == 0) {
        if (!fired) return;
        // Passed as an argument to "%s", so a percent sign in the text prints as written.
        DEBUG_printAt(x, y, "%s", text.c_str());
        state = 1;
        timer = duration;
        return;
    }
    // Printed before the countdown, so the step that ends the text still shows it: a duration of 1
    // with steps of 0.25 prints six times, once on firing and five times after.
    DEBUG_printAt(x, y, "%s", text.c_str());
    timer -= step;
    if (timer < 0.0f) {
        timer = -1.0f;
        state = 0;
    }
}

// --- PlayScaryPip ---------------------------------------------------------------------------

CutscenePlayScaryPip::CutscenePlayScaryPip(const INIFILE_TOKENS* tokens) : CutsceneCommand(10) {
    char name[CUTSCENE_TEXT_CHARS];
    if (!CUTSCENE_copyText(tokens, 1, name)) return;
    char path[LEVEL_FOLDER_PATH_SIZE + CUTSCENE_TEXT_CHARS];
    // Each early return leaves pageId at 0, which execute takes as nothing to show.
    if (!CUTSCENE_findLevelFile("Pips", name, ".slf", path, sizeof path) || PIPS_manager() == nullptr) return;
    PIP_PAGE* page = PIPS_loadPage(PIPS_get(), path, -1);
    if (page != nullptr) pageId = page->nameId;
}

void CutscenePlayScaryPip::execute(CUTSCENE*, int fired, int forced, float) {
    if ((!fired && !forced) || shown || pageId == 0) return;
    PIPS_showPage(pageId, nullptr, nullptr);
    // No method of this class clears this, so firing again, even after a reset, does not bring the
    // page back.
    shown = 1;
}

// --- UICreate -------------------------------------------------------------------------------

CutsceneUICreate::CutsceneUICreate(const INIFILE_TOKENS* tokens) : CutsceneCommand(8) {
    char name[CUTSCENE_TEXT_CHARS];
    if (!CUTSCENE_copyText(tokens, 1, name)) return;
    // This string is both the file's path below the "CutScene" folder and the name the pip is
    // found by later: "menu" gives "UI/menu".
    std::snprintf(uiPath, sizeof uiPath, "UI/%s", name);
    keep = tokens->count > 2 ? INIFILE_getBool(1, tokens) : 0;
    char path[LEVEL_FOLDER_PATH_SIZE + sizeof uiPath];
    PIP* pip = nullptr;
    if (CUTSCENE_findLevelFile("CutScene", uiPath, ".ini", path, sizeof path)) pip = PIPS_open(uiPath, path);
    // The pip is opened with no page up, because execute shows one only when current is null.
    if (pip != nullptr) PIPS_setPageOf(pip, nullptr);
    // Without a page word the pip's own start page is used, or 0 when the pip did not open.
    pageId = CUTSCENE_token(tokens, 3) != nullptr ? CUTSCENE_nameId(tokens, 3) : (pip != nullptr ? pip->startPage : 0);
}

CutsceneUICreate::~CutsceneUICreate() {
    PIP* pip = uiPath[0] != '\0' ? PIPS_find(uiPath) : nullptr;
    if (pip == nullptr) return;
    // The pip is unlinked and dropped as the current one before it is deleted, so that the manager
    // keeps no pointer to freed memory.
    PIPS_unlink(pip);
    if (PIPS_manager()->current == pip) PIPS_setCurrent(nullptr);
    delete pip;
}

void CutsceneUICreate::closePage() {
    // Takes the page down but leaves the pip open, so a later firing can show it again.
    if (PIP* pip = uiPath[0] != '\0' ? PIPS_find(uiPath) : nullptr) PIPS_setPageOf(pip, nullptr);
}

void CutsceneUICreate::execute(CUTSCENE*, int fired, int forced, float) {
    if (forced) {
        // The keep word matters only here: it lets the page outlast a forced call, while reset and
        // signal close it regardless.
        if (!keep) closePage();
        return;
    }
    if (!fired) return;
    PIP* pip = uiPath[0] != '\0' ? PIPS_find(uiPath) : nullptr;
    // A page already up is left as it is, so firing again does not restart it.
    if (pip == nullptr || pip->current != nullptr) return;
    PIPS_setPageOf(pip, PIPS_findPageIn(pip, pageId));
}

void CutsceneUICreate::reset() {
    CutsceneCommand::reset();
    closePage();
}

void CutsceneUICreate::signal() {
    CutsceneCommand::signal();
    closePage();
}
