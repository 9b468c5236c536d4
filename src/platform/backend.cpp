// Back-end choice, the frame boundary and the host events that feed windows and devices.
#include "platform/backend.h"
#include "platform/ascii_case.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/command_line.h"
#include "platform/dinput/dinput_host.h"
#include "platform/window/backend_ops.h"
#include "platform/window/input_script.h"
#include "platform/window/screenshot.h"
#include "platform/window/window.h"
#include "platform/window/window_host.h"

#if __has_include("platform/kernel/time.h")
#include "platform/kernel/time.h"
// Defined only when the kernel time header is in the tree; PLATFORM_eventTime then reads
// timeGetTime instead of the steady clock.
#define VANTREL_EVENT_TIME_FROM_KERNEL 1
#endif

namespace {

// A null ops means nothing runs, and the next PLATFORM_backend call chooses and starts a back end.
// The kind has a meaning only while ops is set.
struct BackendState {
    const PLATFORM_BackendOps* ops = nullptr;
    PLATFORM_BackendKind kind = PLATFORM_BACKEND_HEADLESS;
    // Starts at -1 because PLATFORM_beginFrame counts up before anything uses the number, so the
    // first frame is 0.
    int frame = -1;
    // The input script's clock: the frames not held (PLATFORM_holdInputScript).
    int scriptFrame = -1;
    int scriptHolds = 0;
    bool polling = false;
    int exclusiveMice = 0;
    bool pointerFree = false;
};

// A function-local static is built on first use, so a call made during another file's static
// initialisation still finds it ready.
BackendState& state() {
    static BackendState s;
    return s;
}

// A variable that is set but empty counts as not set.
bool displayPresent() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// SDL would otherwise find a video driver of its own without a desktop (the
// console's graphics device): a window nobody sees, and a run nobody can end.
// A driver the user names on purpose (SDL_VIDEODRIVER) is theirs to choose.
bool windowCanBeSeen() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return displayPresent() || (driver && *driver);
}

const PLATFORM_BackendOps* opsOf(PLATFORM_BackendKind kind) {
    return kind == PLATFORM_BACKEND_SDL ? PLATFORM_sdlBackend() : PLATFORM_headlessBackend();
}

// Both hosts are reset while ops is still set, so a PLATFORM_backend call made from there gets the
// running back end and does not start another. Does nothing when none runs.
void stopRunning() {
    BackendState& s = state();
    if (!s.ops) return;
    WNDHOST_reset();
    DIHOST_reset();
    s.ops->stop();
    s.ops = nullptr;
    s.frame = -1;
    s.scriptFrame = -1;
    s.scriptHolds = 0;
}

// Stops the running back end first, then returns 1 only when the requested kind started. On
// failure the headless one is put in its place and 0 returned, so ops is set either way.
int start(PLATFORM_BackendKind kind) {
    BackendState& s = state();
    stopRunning();
    const PLATFORM_BackendOps* ops = opsOf(kind);
    if (ops && ops->start()) {
        s.ops = ops;
        s.kind = kind;
        return 1;
    }
    if (kind != PLATFORM_BACKEND_HEADLESS) {
        std::fprintf(stderr, "platform: the %s back end cannot start; running headless\n",
                     kind == PLATFORM_BACKEND_SDL ? "sdl" : "requested");
    }
    s.ops = PLATFORM_headlessBackend();
    s.ops->start();
    s.kind = PLATFORM_BACKEND_HEADLESS;
    return 0;
}

// The command line wins over VANTREL_BACKEND, and that over the default. The text in named repeats
// the setting as the user gave it, for the messages. Bad values end in a headless run, not in an
// error.
void chooseAndStart() {
    std::string choice = PLATFORM_commandLineValue("backend").c_str();
    std::string named = "backend=" + choice;
    if (choice.empty()) {
        const char* env = std::getenv("VANTREL_BACKEND");
        // An empty variable counts as unset. The default then depends on the command line: a
        // process that has one gets auto, one without stays headless.
        choice = env && *env ? env : (GetCommandLineA() && *GetCommandLineA() ? "auto" : "headless");
        named = "VANTREL_BACKEND=" + choice;
    }
    PLATFORM_BackendKind kind = PLATFORM_BACKEND_HEADLESS;
    if (PLATFORM_equalsIgnoringCase(choice.c_str(), "sdl")) {
        if (windowCanBeSeen()) {
            kind = PLATFORM_BACKEND_SDL;
        } else {
            std::fprintf(stderr,
                         "platform: %s: no display (DISPLAY and WAYLAND_DISPLAY are not set); running headless\n",
                         named.c_str());
        }
    } else if (PLATFORM_equalsIgnoringCase(choice.c_str(), "auto")) {
        // Stricter than an explicit sdl: auto needs a display and ignores SDL_VIDEODRIVER. With
        // only that variable set, "sdl" tries SDL while "auto" runs headless, without a message.
        kind = PLATFORM_sdlBackend() && displayPresent() ? PLATFORM_BACKEND_SDL : PLATFORM_BACKEND_HEADLESS;
    } else if (!PLATFORM_equalsIgnoringCase(choice.c_str(), "headless")) {
        std::fprintf(stderr, "platform: %s: not a back end (headless, sdl or auto); running headless\n", named.c_str());
    }
    // The back end starts before the script is read, so ops is already set and a PLATFORM_backend
    // call made while loading does not come back into this choice.
    start(kind);

    std::string scriptPath = PLATFORM_commandLineValue("inputscript").c_str();
    if (scriptPath.empty()) {
        const char* env = std::getenv("VANTREL_INPUT_SCRIPT");
        if (env) scriptPath = env;
    }
    // A replay that cannot be played must not pass as a run: the loader has said which line.
    if (!scriptPath.empty() && !PLATFORM_loadInputScript(scriptPath.c_str()))
        PLATFORM_refuseInput("the input script %s cannot be played", scriptPath.c_str());
}

}  // namespace

// The first call may start a back end and load the input script; later calls only return the
// pointer, until a shutdown clears it.
const PLATFORM_BackendOps* PLATFORM_backend() {
    if (!state().ops) chooseAndStart();
    return state().ops;
}

// Skips the command line and environment choice, and with it the script loading done there; frame
// counts begin again at -1.
int PLATFORM_selectBackend(PLATFORM_BackendKind kind) {
    return start(kind);
}

PLATFORM_BackendKind PLATFORM_getBackendKind() {
    // Starts a back end if none runs, since kind reads headless before any choice was made.
    PLATFORM_backend();
    return state().kind;
}

const char* PLATFORM_getBackendName() {
    return PLATFORM_backend()->name;
}

void PLATFORM_shutdownBackend() {
    stopRunning();
    PLATFORM_clearInputScript();
}

int PLATFORM_hasWindowedBackend() {
    return PLATFORM_sdlBackend() ? 1 : 0;
}

void PLATFORM_beginFrame() {
    // Must come before the counting: a first call here also loads the script that frame 0 plays.
    PLATFORM_backend();
    BackendState& s = state();
    ++s.frame;
    // A held script does not lose frames, it resumes where it stopped: held after script frame 5
    // for three frames, it plays 6 on the first frame after the release. Scripted input goes in
    // before the host's own events of the same frame.
    if (s.scriptHolds == 0) INPUTSCRIPT_play(++s.scriptFrame);
    PLATFORM_pollHost();
}

int PLATFORM_getFrameNumber() {
    return state().frame;
}

void PLATFORM_holdInputScript(int hold) {
    BackendState& s = state();
    // Holds nest, so two holds need two releases. A release too many is dropped by the clamp
    // below; a negative count would keep the script stopped, as only 0 lets it play.
    s.scriptHolds += hold ? 1 : -1;
    if (s.scriptHolds < 0) s.scriptHolds = 0;
}

int PLATFORM_getInputScriptFrame() {
    return state().scriptFrame;
}

void PLATFORM_pollHost() {
    BackendState& s = state();
    const PLATFORM_BackendOps* ops = PLATFORM_backend();
    // A window procedure that reads the queue while the host's events are being
    // delivered must not collect them again.
    if (s.polling) return;
    s.polling = true;
    ops->poll();
    s.polling = false;
}

namespace {
// Read by the drawing thread; set by the program's frame, which may run on another thread than
// a loader that draws into textures.
std::atomic<int> g_frameUnseen{0};
}  // namespace

void PLATFORM_setFrameUnseen(int unseen) {
    const bool headless = PLATFORM_getBackendKind() == PLATFORM_BACKEND_HEADLESS;
    // Only a headless run can have unseen frames; with a window the request is stored as 0.
    // Relaxed order is enough because the flag stands alone and publishes no other data.
    g_frameUnseen.store(unseen != 0 && headless ? 1 : 0, std::memory_order_relaxed);
}

int PLATFORM_isFrameUnseen() {
    return g_frameUnseen.load(std::memory_order_relaxed);
}

// Gives the largest centred rectangle of the picture's shape inside the client; a size of 0 or
// less on either side gives the whole client. Example: 640x480 in 1920x1080 compares 921600 with
// 691200, so the height fits, the width is 1440, and left and right become 240 and 1680.
RECT PLATFORM_pictureInClient(int pictureWidth, int pictureHeight, int clientWidth, int clientHeight) {
    RECT r{0, 0, clientWidth, clientHeight};
    if (pictureWidth <= 0 || pictureHeight <= 0 || clientWidth <= 0 || clientHeight <= 0) return r;
    // 64 bits, because the products of two sizes below can exceed 32.
    const int64_t pw = pictureWidth, ph = pictureHeight, cw = clientWidth, ch = clientHeight;
    // The side that meets the client's edge is the client's exactly; the other rounds to the
    // nearest pixel, so a client of the picture's own shape is filled whole.
    int64_t w = cw, h = ch;
    // Compares cw/pw with ch/ph by cross-multiplying, so no rounding can pick the wrong side. The
    // minimum of 1 keeps an extreme shape visible: a 10000x1 picture in a 100x100 client would
    // otherwise round to height 0.
    if (cw * ph <= ch * pw) {
        h = std::max<int64_t>(1, (cw * ph + pw / 2) / pw);
    } else {
        w = std::max<int64_t>(1, (ch * pw + ph / 2) / ph);
    }
    // An odd spare pixel falls to the right or bottom: 481 spare columns leave 240 on the left and
    // 241 on the right.
    r.left = static_cast<LONG>((cw - w) / 2);
    r.top = static_cast<LONG>((ch - h) / 2);
    r.right = r.left + static_cast<LONG>(w);
    r.bottom = r.top + static_cast<LONG>(h);
    return r;
}

void PLATFORM_presentFrame(HWND window, const uint32_t* pixels, int width, int height, int pitchBytes) {
    HWND__* w = WINDOW_record(window);
    // Pixels take four bytes, and the pitch may be larger than a row but not smaller. A frame that
    // fails any test is dropped silently.
    if (!w || !pixels || width <= 0 || height <= 0 || pitchBytes < width * 4) return;
    // Full screen the frame covers the screen, whatever the window's frame leaves of its client.
    RECT client{};
    // In full screen the rectangle stays zero, so the frame is noted with a client size of 0 by 0.
    if (!w->fullScreen) GetClientRect(window, &client);
    PLATFORM_notePresentedFrame(pixels, width, height, pitchBytes, client.right - client.left,
                                client.bottom - client.top);
    PLATFORM_backend()->present(w, pixels, width, height, pitchBytes);
}

DWORD PLATFORM_eventTime() {
#ifdef VANTREL_EVENT_TIME_FROM_KERNEL
    return timeGetTime();
#else
    using namespace std::chrono;
    // The steady clock does not jump when the wall clock is set. Cut to 32 bits, the milliseconds
    // wrap after about 49.7 days, so compare times by unsigned difference.
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
#endif
}

void PLATFORM_setMouseExclusive(int on) {
    BackendState& s = state();
    const bool before = s.exclusiveMice > 0;
    // Counts the holders, so only the first one in and the last one out reach the host; a second
    // exclusive mouse returns at the comparison below.
    s.exclusiveMice += on ? 1 : -1;
    if (s.exclusiveMice < 0) s.exclusiveMice = 0;
    const bool after = s.exclusiveMice > 0;
    if (before == after) return;
    WNDHOST_setMouseExclusive(after ? 1 : 0);
    // A free pointer keeps the host mouse absolute although the windows are told of the exclusive
    // mode.
    PLATFORM_backend()->setMouseRelative(after && !s.pointerFree ? 1 : 0);
}

void PLATFORM_setPointerFree(int on) {
    BackendState& s = state();
    if (s.pointerFree == (on != 0)) return;
    s.pointerFree = on != 0;
    // With no exclusive mouse only the flag is stored, and PLATFORM_setMouseExclusive applies it
    // when one comes.
    if (s.exclusiveMice > 0) PLATFORM_backend()->setMouseRelative(s.pointerFree ? 0 : 1);
}

// --- Host events --------------------------------------------------------------------------------

void PLATFORM_hostKey(int keyIndex, int down) {
    if (keyIndex < 0 || keyIndex > 255) return;
    PLATFORM_backend();
    // Must be read before DIHOST_key records the new state; the windows need the earlier one to
    // tell a repeat from a first press.
    const int wasDown = DIHOST_keys()[keyIndex] != 0;
    DIHOST_key(keyIndex, down);
    WNDHOST_key(keyIndex, down, wasDown);
}

void PLATFORM_hostMouseMotion(int dx, int dy, const POINT* cursor) {
    PLATFORM_backend();
    DIHOST_mouseMotion(dx, dy);
    WNDHOST_mouseMotion(dx, dy, cursor);
}

void PLATFORM_hostMouseButton(int button, int down) {
    PLATFORM_backend();
    DIHOST_mouseButton(button, down);
    WNDHOST_mouseButton(button, down);
}

void PLATFORM_hostMouseWheel(int delta) {
    PLATFORM_backend();
    DIHOST_mouseWheel(delta);
    WNDHOST_mouseWheel(delta);
}

void PLATFORM_hostFocus(HWND window, int focused) {
    WNDHOST_focus(window, focused);
}

void PLATFORM_hostResize(HWND window, int clientWidth, int clientHeight, int sizeType) {
    WNDHOST_resize(window, clientWidth, clientHeight, sizeType);
}

void PLATFORM_hostMove(HWND window, int clientX, int clientY) {
    WNDHOST_move(window, clientX, clientY);
}

void PLATFORM_hostCloseRequest(HWND window) {
    WNDHOST_closeRequest(window);
}

// The windows learn of a device plugged in or pulled out as the window system tells them.
int PLATFORM_hostPadAttach(const PLATFORM_PadDescription* description) {
    PLATFORM_backend();
    const int slot = DIHOST_padAttach(description);
    // A negative slot means the pad was not taken, so the windows hear nothing.
    if (slot >= 0) WINDOW_postToAll(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    return slot;
}

void PLATFORM_hostPadDetach(int slot) {
    const DIHOST_Pad* pad = DIHOST_pad(slot);
    // A second detach of the same slot, or one never attached, stops here and posts no device
    // change.
    if (pad == nullptr || !pad->attached) return;
    DIHOST_padDetach(slot);
    WINDOW_postToAll(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}

void PLATFORM_hostPadAxis(int slot, int axis, LONG value) {
    // Pad input goes to the device layer alone; unlike keys and mouse, no window call follows.
    DIHOST_padAxis(slot, axis, value);
}

void PLATFORM_hostPadButton(int slot, int button, int down) {
    DIHOST_padButton(slot, button, down);
}

void PLATFORM_hostPadPov(int slot, int pov, DWORD value) {
    DIHOST_padPov(slot, pov, value);
}

float PLATFORM_hostPadRumble(int slot) {
    return DIHOST_padRumble(slot);
}

PLATFORM_PadDescription PLATFORM_standardPadDescription(const char* name) {
    PLATFORM_PadDescription d{};
    d.name = name;
    d.product = GUID{0x56A7FFFFu, 0x7E11, 0x11D9, {'G', 'A', 'M', 'E', 'P', 'A', 'D', 0}};
    d.gamepad = 1;
    d.buttons = 16;
    d.povs = 1;
    // A bit mask: the bit whose number is the axis constant says that the pad has that axis.
    d.axes = (1u << PLATFORM_PAD_X) | (1u << PLATFORM_PAD_Y) | (1u << PLATFORM_PAD_Z) | (1u << PLATFORM_PAD_RZ) |
             (1u << PLATFORM_PAD_SLIDER0) | (1u << PLATFORM_PAD_SLIDER1);
    d.forceFeedback = 1;
    return d;
}
